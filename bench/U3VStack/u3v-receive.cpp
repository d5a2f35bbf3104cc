// The receive side of bench/U3VStack/receive-bench.sh: the user-space USB3 Vision stream over the libusb
// stand-in in benchmark mode, an emulated camera of width x height Mono8 free running as fast as the
// host reads, frames fetched and queued back for the given seconds. Prints on standard output
// "frames=N received=N standin_ns=N copies_per_byte=F": frames fetched, frames the engine completed
// (overwritten ones included), the stand-in's own CPU time, and payload bytes copied per byte sent.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Support/U3VLibusbStreamTestPeer.h"
#include "Support/U3VStreamBed.h"

namespace {

using Dadad::Test::CU3VStreamBed;
using Peer = Vorna::QXGenTL::Detail::CU3VLibusbStreamTestPeer;
namespace UsbSim = Dadad::UsbSim;
namespace Map = Dadad::U3vsim::Map;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBuffers = 8;
constexpr unsigned kFetchTimeoutMs = 5000;

int usage()
{
    std::fprintf(stderr, "usage: u3v-receive SECONDS WIDTH HEIGHT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    const double seconds = std::atof(argv[1]);
    CU3VStreamBed::SOptions options;
    options.serial = "BENCH1";
    options.width = static_cast<uint32_t>(std::atoi(argv[2]));
    options.height = static_cast<uint32_t>(std::atoi(argv[3]));
    if (seconds <= 0 || seconds > 3600 || options.width == 0 || options.height == 0)
        return usage();
    options.transferBytes = std::min<uint32_t>(options.width * options.height, 1u << 20);
    UsbSim::reset();
    UsbSim::setBenchmark(true);
    CU3VStreamBed bed(options);
    if (!bed.ok() || !bed.start(kBuffers) || !bed.write32(Map::AcquisitionStart, 1)) {
        std::fprintf(stderr, "u3v-receive: the stream did not start\n");
        return 1;
    }
    Vorna::Component::TComPtr<Vorna::QXGenTL::ITLFrameBuffer> buffer;
    uint64_t frames = 0;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (!bed.usb().U3V_libusb_getNextBuffer(buffer, kFetchTimeoutMs)) {
            std::fprintf(stderr, "u3v-receive: a fetch timed out\n");
            return 1;
        }
        bed.usb().U3V_libusb_queueBuffer(buffer);
        ++frames;
    }
    bed.write32(Map::AcquisitionStop, 1);
    bed.usb().U3V_libusb_stopStream();
    Vorna::QXGenTL::U3VStreamStatisticsInfo stats = {};
    bed.usb().U3V_libusb_getStreamStatistics(&stats);
    const double sent = double(bed.camera().streamStats().payloadBytes);
    std::printf("frames=%llu received=%u standin_ns=%lld copies_per_byte=%.4f\n",
                static_cast<unsigned long long>(frames), stats.imageReceived,
                static_cast<long long>(UsbSim::cpuTime().count()),
                sent > 0 ? double(Peer::copiedBytes(bed.usb())) / sent : 0.0);
    return 0;
}
