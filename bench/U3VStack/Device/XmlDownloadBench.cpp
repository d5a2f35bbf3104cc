// The GenICam file download of a USB3 Vision device over the user-space backend and the libusb stand-in:
// a real camera's large little-endian description (from ../shared/genicam-xml; skipped when absent)
// served by an emulated camera that answers each transaction after a fixed latency. Timed from the
// camera's transaction log, first to last read of the file, as well as by the clock around the call;
// transactions and file reads per download beside them. bench/U3VStack/Device/xml-download-bench.sh sets
// it beside an independent client over the same stand-in.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Log/KxLog.h"
#include "Support/U3VDeviceBed.h"
#include "U3VStack/Src/U3VDevice.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "usbsim/UsbSim.h"

namespace {

using Dadad::Test::CU3VDeviceBed;
using Dadad::Test::EBackend;
using Dadad::U3vsim::STransaction;
namespace UsbSim = Dadad::UsbSim;
using Clock = std::chrono::steady_clock;

// About 300 KB, little-endian registers.
const char* const kDescription = "PGR_GS3_U3_51S5M.xml";

std::vector<uint8_t> description()
{
    std::ifstream file(std::string(DADAD_SOURCE_DIR) + "/../shared/genicam-xml/" + kDescription, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void BM_XmlDownload(benchmark::State& state)
{
    const std::vector<uint8_t> xml = description();
    if (xml.empty()) {
        state.SkipWithError("no description file in ../shared/genicam-xml");
        return;
    }
    CU3VDeviceBed bed(EBackend::kLibusb);
    // the camera's latency is real time: the stand-in's timeouts must not expire at once
    UsbSim::setTimeCompression(false);
    Dadad::U3vsim::SConfig config;
    config.xmlFile = xml;
    const auto camera = bed.plug(config);
    auto device = bed.device(bed.scan());
    if (!CU3VDeviceBed::connect(*device)) {
        state.SkipWithError("the emulated camera did not connect");
        return;
    }
    camera->setLatency(std::chrono::milliseconds(state.range(0)));
    const uint64_t fileAddress = Dadad::U3vsim::Map::Xml;
    double logMs = 0;
    double transactions = 0;
    double fileReads = 0;
    uint64_t failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        camera->clearTransactions();
        state.ResumeTiming();
        uint8_t* bytes = nullptr;
        unsigned length = 0;
        if (!CU3VDeviceBed::download(*device, bytes, length) || length != xml.size())
            ++failures;
        benchmark::DoNotOptimize(bytes);
        state.PauseTiming();
        const std::vector<STransaction> seen = camera->transactions();
        transactions += static_cast<double>(seen.size());
        Clock::time_point first{};
        Clock::time_point last{};
        for (const STransaction& t : seen) {
            if (t.address < fileAddress || t.address >= fileAddress + xml.size())
                continue;
            if (first == Clock::time_point{})
                first = t.time;
            ++fileReads;
            last = t.time;
        }
        logMs += std::chrono::duration<double, std::milli>(last - first).count();
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["file_bytes"] = static_cast<double>(xml.size());
    state.counters["transactions"] = transactions / iterations;
    state.counters["file_reads"] = fileReads / iterations;
    state.counters["log_ms"] = logMs / iterations;
    state.counters["failures"] = static_cast<double>(failures);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
    CU3VDeviceBed::disConnect(*device);
}

BENCHMARK(BM_XmlDownload)
    ->ArgName("latency_ms")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
