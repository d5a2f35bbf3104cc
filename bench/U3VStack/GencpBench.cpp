// GenCP over the user-space backend and the libusb stand-in, its emulated camera answering without
// latency: READMEM and WRITEMEM transactions per second, and the latency of 4-byte register reads
// (p50, p99) while the presence watch probes every 500 ms, as it does for an open device.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Log/KxLog.h"
#include "Support/Percentile.h"
#include "U3VStack/Src/U3VLibusb.h"
#include "U3VStack/Src/U3VProtocol.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "usbsim/UsbSim.h"

namespace {

using namespace Vorna::QXGenTL;
namespace UsbSim = Dadad::UsbSim;
namespace Map = Dadad::U3vsim::Map;
using Clock = std::chrono::steady_clock;

// Does nothing with the status it is given; open() registers it so that the presence watch has a
// callback to report to.
void ignoreStatus(HANDLE, EDeviceStatusType, void*)
{}

// One emulated camera on the stand-in's bus, opened through the backend, a protocol over it.
struct SBench
{
    std::shared_ptr<Dadad::U3vsim::CCamera> camera;
    std::unique_ptr<CU3VLibusb> usb;
    // Holds the plain pointer open() hands it, so it can run transactions only while usb is alive.
    CU3VProtocol protocol;

    // Must succeed before protocol is used. On failure usb is already set, so the destructor still
    // closes and frees it.
    bool open(bool watch)
    {
        UsbSim::detachAll();
        UsbSim::reset();
        Dadad::U3vsim::SConfig config;
        config.identity.serial = "BENCH1";
        camera = std::make_shared<Dadad::U3vsim::CCamera>(config);
        UsbSim::attach(camera);
        usb = std::make_unique<CU3VLibusb>("BENCH1");
        if (!usb->U3V_libusb_openDevice(config.identity.bus, config.identity.address, "BENCH1"))
            return false;
        if (watch)
            usb->U3V_libusb_setDeviceStatusCallback(&ignoreStatus, nullptr);
        protocol.setDevHandle(usb.get(), false);
        return true;
    }
    ~SBench()
    {
        // usb is null only if open() never got as far as creating it. The device is closed and the
        // backend freed before the camera leaves the bus.
        if (usb)
            usb->U3V_libusb_closDevice();
        usb.reset();
        UsbSim::detachAll();
    }
};

// The first argument picks the direction (0 reads, otherwise writes), the second the data bytes
// per transaction. Both commands are built once, before timing, and reused for each iteration.
void BM_GencpTransactions(benchmark::State& state)
{
    const bool write = state.range(0) != 0;
    const auto bytes = static_cast<uint16_t>(state.range(1));
    SBench bench;
    if (!bench.open(false)) {
        state.SkipWithError("the emulated camera did not open");
        return;
    }
    U3VReadMemCmd read{};
    read.header.flags = kU3vFlagAck;
    read.address = Map::UserData;
    read.readLength = bytes;
    U3VWriteMemCmd written{};
    written.header.flags = kU3vFlagAck;
    // The command's data part is the 8-byte address followed by the data, so 4 bytes give 12 and
    // 500 give 508.
    written.header.length = static_cast<uint16_t>(8 + bytes);
    written.address = Map::UserData;
    U3VReadMemAck readAck{};
    U3VWriteMemAck writeAck{};
    uint64_t failures = 0;
    for (auto _ : state) {
        const bool ok =
            write ? bench.protocol.writeMemory(written, writeAck) : bench.protocol.readMemory(read, readAck);
        // Failures are only counted inside the loop; a single one marks the whole run as an error
        // afterwards.
        failures += ok ? 0 : 1;
        benchmark::DoNotOptimize(readAck.data[0]);
    }
    if (failures > 0)
        state.SkipWithError("a transaction failed");
    state.counters["transactions_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Counts register data only, without headers or acknowledges.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_RegisterReadLatencyWhileProbing(benchmark::State& state)
{
    SBench bench;
    if (!bench.open(state.range(0) != 0)) {
        state.SkipWithError("the emulated camera did not open");
        return;
    }
    U3VReadMemCmd read{};
    read.header.flags = kU3vFlagAck;
    read.address = Map::Width;
    read.readLength = 4;
    U3VReadMemAck ack{};
    std::vector<double> micros;
    // Room for 1,048,576 samples up front. Growth beyond that would still fall outside each
    // sample, since the clock is read before push_back runs.
    micros.reserve(1 << 20);
    uint64_t failures = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        failures += bench.protocol.readMemory(read, ack) ? 0 : 1;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        benchmark::DoNotOptimize(ack.data[0]);
    }
    if (failures > 0)
        state.SkipWithError("a read failed");
    state.counters["p50_us"] = Dadad::Test::percentile(micros, 0.50);
    state.counters["p99_us"] = Dadad::Test::percentile(micros, 0.99);
    // The top percentile is the slowest read, which shows a rare stall that p99 can hide.
    state.counters["max_us"] = Dadad::Test::percentile(micros, 1.0);
}

}  // namespace

// read/write, bytes per transaction
BENCHMARK(BM_GencpTransactions)
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({0, 500})
    ->Args({1, 500})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
// without and with the presence watch; at least a few probe periods each
BENCHMARK(BM_RegisterReadLatencyWhileProbing)
    ->Arg(0)
    ->Arg(1)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

BENCHMARK_MAIN();
