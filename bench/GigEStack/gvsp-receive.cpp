// The receiving side of the GVSP receive benchmark (bench/GigEStack/receive-bench.sh runs it inside the
// PC namespace it makes). Two receivers of one stream from a camera at --camera:
//   --mode bare   a recvmmsg loop that only counts packets: the limit of any socket receiver;
//   --mode floor  the least a socket receiver that writes frames does: recvmmsg, a nap that adapts to
//                 the arrival rate, and a streamed copy of each payload into a frame on huge pages;
//   --mode dadad  this library's receiver: network-card interface, device, stream channel and stream,
//                 frames fetched and queued again by one delivery thread as an application does;
//   --mode src-fetch, --mode src-callback  the same receiver under the camera core: the camera found by
//                 unicast and connected, a stream source whose frames an application thread fetches, or
//                 that hands them to a frame callback.
// Both write the camera's stream-channel registers so that the stream has --packet-size (SCPS, IP and
// UDP headers included), run --seconds, then stop the camera and print one line of key=value figures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <Infra/Component/ComPtr.h>
#include <Infra/Time.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalStreamSource.h"
#include "GenTL/StreamRecords.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeStream.h"
#include "GigEStack/Src/StreamCopy.h"
#include "Gvsp.h"
#include "Protocol.h"
#include "Support/GigeStreamTestPeer.h"
#include "Support/GigeTestCards.h"
#include "Support/GvcpTestClient.h"
#include "Support/SystemCameras.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace Bootstrap = Dadad::Gvsim::Bootstrap;
namespace Feature = Dadad::Gvsim::Feature;

// One set of settings serves all the modes, and each mode reads the ones it needs. The bare loop,
// for example, has no use for buffers, starts or frameEndLog, and the source modes leave out local
// and card.
struct SOptions
{
    std::string mode = "bare";
    std::string camera;
    std::string local;
    std::string card;  // the PC card's interface name (dadad mode)
    double seconds = 5;
    uint32_t width = 2048;
    uint32_t height = 2048;
    // The size counts the IP and UDP headers, so the image bytes in one packet are fewer: 1400 -
    // 28 - 8 = 1364 in the floor's reckoning.
    uint32_t packetSize = 1400;
    uint32_t buffers = 8;     // the capacity of the stream's rings before setBufferCount
    int receiveBytes = 0;     // the stream socket's receive buffer when not 0 (SO_RCVBUFFORCE); else as opened
    uint32_t starts = 1;      // dadad mode: acquisitions in turn, seconds / starts each
    bool verify = false;      // dadad mode: every frame compared with the simulator's pattern
    bool ring = true;         // dadad mode: the packet ring where the process may open one
    std::string frameEndLog;  // the simulator's frame ends: the latency of each frame taken is measured
};

// Arguments are read in pairs of key and value. An unknown key ends the parse with false, upon
// which main prints the usage and leaves with 2.
bool parse(int argc, char** argv, SOptions& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--mode")
            o.mode = value;
        else if (key == "--camera")
            o.camera = value;
        else if (key == "--local")
            o.local = value;
        else if (key == "--card")
            o.card = value;
        else if (key == "--seconds")
            o.seconds = std::atof(value);
        else if (key == "--width")
            o.width = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--height")
            o.height = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--packet-size")
            o.packetSize = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--buffers")
            o.buffers = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--rcvbuf")
            o.receiveBytes = std::atoi(value);
        else if (key == "--starts")
            o.starts = static_cast<uint32_t>(std::max(1, std::atoi(value)));
        else if (key == "--verify")
            o.verify = std::atoi(value) != 0;
        else if (key == "--ring")
            o.ring = std::atoi(value) != 0;
        else if (key == "--frame-end-log")
            o.frameEndLog = value;
        else
            return false;
    }
    // The local address is asked for in every mode, also where the receiver does not use it. The
    // starts were raised to at least 1 above, so seconds / starts has no zero divisor.
    return !o.camera.empty() && !o.local.empty() && o.seconds > 0 && o.seconds <= 600 && o.starts <= 1000;
}

// The result is in host order: register writes take it as it is, while a socket address needs
// htonl around it. Text that is no IPv4 address gives 0.
uint32_t hostOrderIp(const std::string& text)
{
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

// Latencies are differences between this clock and the times in the simulator's log, so both must
// come from CLOCK_MONOTONIC, which processes on one machine share. The wall clock could step
// during a run.
uint64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// A sparse check of a frame against the simulator's pattern: 8 bytes at 16 places, cheap enough for
// every frame of every receiver.
bool frameLooksRight(uint64_t blockId, const uint8_t* data, size_t size)
{
    constexpr size_t kPlaces = 16;
    constexpr size_t kBytes = 8;
    // Below 128 bytes the frame is refused. The test also keeps size - kBytes from wrapping around
    // in the loop.
    if (data == nullptr || size < kPlaces * kBytes)
        return false;
    uint8_t expected[kBytes];
    for (size_t i = 0; i < kPlaces; ++i) {
        // The places run evenly from the first byte to the last eight. With 4194304 bytes, i = 1
        // gives 279619 and i = 15 gives 4194296, so a frame whose tail was not written is noticed
        // too.
        const size_t at = (size - kBytes) * i / (kPlaces - 1);
        Dadad::Gvsim::fillPattern(blockId, at, expected, kBytes);
        if (std::memcmp(expected, data + at, kBytes) != 0)
            return false;
    }
    return true;
}

// The arrivals of frames (block id, CLOCK_MONOTONIC ns) against the simulator's frame ends: p50 and p99
// in milliseconds, -1 without a log.
std::pair<double, double> latencyMs(const std::vector<std::pair<uint64_t, uint64_t>>& arrivals, const std::string& log)
{
    // A block id may stand in the log more than once, so all its end times are kept, in the order
    // of the log. The search below needs them ascending.
    std::map<uint64_t, std::vector<uint64_t>> ends;
    // A log that cannot be opened yields no pairs, which leads to the same -1 results as having no
    // log.
    std::ifstream in(log);
    uint64_t blockId = 0, ns = 0;
    while (in >> blockId >> ns)
        ends[blockId].push_back(ns);
    std::vector<double> ms;
    for (const auto& [block, arrived] : arrivals) {
        const auto found = ends.find(block);
        if (found == ends.end())
            continue;
        // The latest end at or before the arrival is the one that belongs to it. With ends at 100
        // and 900, an arrival at 950 counts 50 ns, one at 500 counts 400 ns, and one at 50 has no
        // end before it and is left out.
        const auto after = std::upper_bound(found->second.begin(), found->second.end(), arrived);
        if (after != found->second.begin())
            ms.push_back(double(arrived - *(after - 1)) / 1e6);
    }
    if (ms.empty())
        return {-1, -1};
    std::sort(ms.begin(), ms.end());
    // The percentiles are plain picks from the sorted list, without interpolation: of 200 samples,
    // p50 is ms[100] and p99 is ms[198].
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// The socket is bound and sized before the camera hears of it, so that the first packets after
// AcquisitionStart already have a place to go. The result is 0 even when no packet came; the
// figures then show zeros.
int runBare(const SOptions& o)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(hostOrderIp(o.local));
    socklen_t length = sizeof(local);
    // The default is 2 MiB, asked for with SO_RCVBUF, which the kernel limits to its configured
    // maximum. A size given by --rcvbuf goes through SO_RCVBUFFORCE, which passes that limit but
    // needs CAP_NET_ADMIN.
    const int receiveBytes = o.receiveBytes != 0 ? o.receiveBytes : 0x200000;  // as the library's stream channel
    // Port 0 in the bind lets the kernel choose a free port. getsockname then writes the chosen
    // port back into local, from where it goes into the camera's Scp register.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, o.receiveBytes != 0 ? SO_RCVBUFFORCE : SO_RCVBUF, &receiveBytes,
                     sizeof(receiveBytes)) != 0) {
        std::fprintf(stderr, "gvsp-receive: cannot open the stream socket on %s\n", o.local.c_str());
        return 1;
    }
    Dadad::Test::CGvcpTestClient camera(o.camera);
    // Control comes first, as the register writes depend on it, and AcquisitionStart comes last,
    // when frame size, packet size, address and port are set. The port is turned to host order
    // because writeRegister takes plain values. The chain stops at the first write that fails.
    if (!camera.open() || !camera.takeControl() || !camera.writeRegister(Feature::Width, o.width) ||
        !camera.writeRegister(Feature::Height, o.height) ||
        !camera.writeRegister(Bootstrap::Scps, o.packetSize | Bootstrap::ScpsDoNotFragment) ||
        !camera.writeRegister(Bootstrap::Scda, hostOrderIp(o.local)) ||
        !camera.writeRegister(Bootstrap::Scp, ntohs(local.sin_port)) ||
        !camera.writeRegister(Feature::AcquisitionStart, 1)) {
        std::fprintf(stderr, "gvsp-receive: the camera at %s does not take the stream settings\n", o.camera.c_str());
        ::close(fd);
        return 1;
    }
    constexpr unsigned kBatch = 64;
    // A slot must hold the largest datagram expected, since recvmmsg cuts off what does not fit.
    // 9216 bytes leave room for jumbo frames of 9000, and the 64 slots together take 589824 bytes.
    constexpr size_t kSlot = 9216;
    std::vector<uint8_t> slots(kBatch * kSlot);
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    // Zeroed headers ask for neither sender address nor control data. The buffer pointers set
    // below stay valid from call to call, so the loop need not set them again.
    std::memset(messages, 0, sizeof(messages));
    for (unsigned i = 0; i < kBatch; ++i) {
        vectors[i] = iovec{slots.data() + i * kSlot, kSlot};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    uint64_t packets = 0;
    uint64_t bytes = 0;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end) {
        // The call takes what is queued, up to 64 datagrams, and does not wait. When there is
        // nothing, the poll sleeps for at most 30 ms, so the end time is still looked at when the
        // camera is silent.
        const int n = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 30);
            continue;
        }
        packets += static_cast<uint64_t>(n);
        // msg_len is the UDP payload: the GVSP header is counted in the bytes, the IP and UDP
        // headers are not.
        for (int i = 0; i < n; ++i)
            bytes += messages[i].msg_len;
    }
    // The camera is stopped and its stream port set to 0 while control is still held; releasing
    // control first would leave these writes without the right to be made.
    camera.writeRegister(Feature::AcquisitionStop, 1);
    camera.writeRegister(Bootstrap::Scp, 0);
    camera.releaseControl();
    ::close(fd);
    std::printf("receiver=bare packets=%llu bytes=%llu\n", static_cast<unsigned long long>(packets),
                static_cast<unsigned long long>(bytes));
    return 0;
}

// main stands before these definitions, so they are declared here. The unnamed namespace opened
// again below is the same one within this source file, and the definitions there match.
int runDadad(const SOptions& o);
int runFloor(const SOptions& o);
int runSource(const SOptions& o, bool callback);

}  // namespace

// The exit status is 2 for wrong usage or an unknown mode and 1 for a run that failed. Except in
// bare mode, a run in which no frame was completed or delivered also ends with 1.
int main(int argc, char** argv)
{
    SOptions options;
    if (!parse(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: gvsp-receive --mode bare|floor|dadad|src-fetch|src-callback --camera IP --local IP [--card NAME] "
            "[--seconds S]\n"
            "                    [--width W] [--height H] [--packet-size SCPS] [--buffers N] [--rcvbuf BYTES]\n"
            "                    [--starts N] [--verify 0|1] [--ring 0|1] [--frame-end-log FILE]\n");
        return 2;
    }
    if (options.mode == "bare")
        return runBare(options);
    if (options.mode == "dadad")
        return runDadad(options);
    if (options.mode == "floor")
        return runFloor(options);
    if (options.mode == "src-fetch" || options.mode == "src-callback")
        return runSource(options, options.mode == "src-callback");
    std::fprintf(stderr, "gvsp-receive: unknown mode %s\n", options.mode.c_str());
    return 2;
}

namespace {

using Vorna::Component::TComPtr;
using namespace Vorna::QXGenTL;

// The process's minor page faults so far.
long minorFaults()
{
    // The count grows over the life of the process, so callers take the difference of two
    // readings. A failed call reads as 0.
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

// UDP datagrams this network namespace dropped for a full receive buffer so far.
long udpBufferDrops()
{
    // The counter belongs to the whole network namespace, not to one socket. Drops of other UDP
    // sockets there are in it as well, and a run's share is the difference of two readings.
    std::FILE* file = std::fopen("/proc/self/net/snmp", "r");
    if (file == nullptr)
        return 0;
    char line[1024];
    long drops = 0;
    int udpLines = 0;
    // the second "Udp:" line holds the values; RcvbufErrors is its fifth field
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        // The colon in the prefix keeps the UdpLite lines out. The counter is raised only on lines
        // that match, because the right side of || is evaluated only then.
        if (std::strncmp(line, "Udp:", 4) != 0 || ++udpLines != 2)
            continue;
        long fields[5] = {};
        if (std::sscanf(line + 4, "%ld %ld %ld %ld %ld", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4]) ==
            5)
            drops = fields[4];
    }
    std::fclose(file);
    return drops;
}

// Without CAP_NET_RAW in this thread's effective set the stream it starts takes its socket.
bool dropRawSockets()
{
    // Version 3 of the interface spreads the capability bits over two 32-bit words, hence the
    // array of two. The pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The sets are read first and written back with this one bit cleared, so the other
    // capabilities stay. CAP_NET_RAW is 13, which is bit 13 of data[0].
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The device, the stream channel and the stream's settings are set up once; then each acquisition
// queues new buffers, starts the stream, starts the camera, fetches until its time is up and adds
// its statistics to the totals. This thread does the fetching, checking and queuing again.
int runDadad(const SOptions& o)
{
    // This must come before the stream starts its threads, since a new thread takes over the
    // capabilities its creator has at that moment.
    if (!o.ring && !dropRawSockets()) {
        std::fprintf(stderr, "gvsp-receive: cannot give up raw packet sockets\n");
        return 1;
    }
    TComPtr<ITLInterface> card = Dadad::Test::gigeCard(o.card);
    TComPtr<CGigeDevice> device = Dadad::Test::gigeDevice(card, o.camera);
    if (!device || !device->connect()) {
        std::fprintf(stderr, "gvsp-receive: no camera at %s on %s\n", o.camera.c_str(), o.card.c_str());
        return 1;
    }
    unsigned int status = 0;
    auto set = [&device, &status](uint32_t address, uint32_t value) {
        return device->setRegisterFromStack(address, value, status, true);
    };
    TComPtr<ITLStream> stream(new CGigeStream(0), nullptr);
    if (!set(Feature::Width, o.width) || !set(Feature::Height, o.height) || !device->openStreamChannel(stream, 0) ||
        !set(Bootstrap::Scps, o.packetSize | Bootstrap::ScpsDoNotFragment)) {
        std::fprintf(stderr, "gvsp-receive: the stream channel did not open\n");
        return 1;
    }
    // One byte per pixel is assumed: 2048 x 2048 gives 4194304 bytes.
    const uint32_t payloadBytes = o.width * o.height;
    stream->setPayloadSize(payloadBytes);
    stream->setBufferCount(o.buffers);
    stream->setInterPacketTimeout(50);
    std::vector<uint8_t> expected(o.verify ? payloadBytes : 0);
    uint64_t delivered = 0;
    uint64_t mismatched = 0;
    uint64_t checkedBad = 0;  // frames the sparse check refused
    std::vector<std::pair<uint64_t, uint64_t>> arrivals;
    // Room for 65536 arrivals is set aside now, so that the vector does not have to move its
    // contents in the middle of a shorter run.
    arrivals.reserve(1 << 16);
    StreamStatisticsInfo total;
    std::memset(&total, 0, sizeof(total));
    unsigned int lostTotal = 0;
    uint64_t reorderUs = 0;
    uint64_t coalesced = 0;  // receives that held several datagrams
    uint64_t ringNaps = 0;   // naps after packet-ring passes over full blocks
    uint64_t reorderPackets = 0;
    uint64_t reorderBoundUs = 0;
    for (uint32_t run = 0; run < o.starts; ++run) {
        // the rings are emptied by this call: the buffers are queued afresh for each acquisition
        unsigned int queuedMax = 0;
        stream->getQueuedBufferMax(&queuedMax);
        for (uint32_t i = 0; i < o.buffers; ++i) {
            auto* buffer = new CGigeFrameBuffer(card);
            if (!buffer->allocDataMem(payloadBytes) || !stream->queueBuffer(TComPtr<ITLFrameBuffer>(buffer, nullptr))) {
                std::fprintf(stderr, "gvsp-receive: buffer %u refused\n", i);
                return 1;
            }
        }
        // The stream starts before the camera is told to send, further down, so that the receiver
        // is ready for the first packet.
        if (!stream->acquisitionStart(ITLStream::grabStrategySequential)) {
            std::fprintf(stderr, "gvsp-receive: acquisition did not start\n");
            return 1;
        }
        if (o.receiveBytes != 0) {
            // an experiment beside the library's own size: reached through the stream's test peer
            const int fd = CGigeStreamTestPeer(*dynamic_cast<CGigeStream*>(stream.get())).impl().m_socketFd.load();
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &o.receiveBytes, sizeof(o.receiveBytes));
        }
        // Both readings are taken after the buffers are allocated and the stream is started, so
        // the page faults of that preparation stay out of the figures for the acquisition.
        const long faultsBefore = minorFaults();
        const long dropsBefore = udpBufferDrops();
        if (!set(Feature::AcquisitionStart, 1)) {
            std::fprintf(stderr, "gvsp-receive: the camera did not start\n");
            return 1;
        }
        // The time is shared out among the acquisitions: 6 seconds with 3 starts give 2 seconds
        // each, without the time spent on starting and stopping.
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(o.seconds / o.starts));
        while (Clock::now() < end) {
            TComPtr<ITLFrameBuffer> buffer;
            if (!stream->getNextBuffer(buffer, 100))
                continue;
            ++delivered;
            {
                // A frame counts as delivered before it is looked at. One whose block id, data or
                // size cannot be read goes into checkedBad and has no arrival time.
                unsigned long blockId = 0;
                unsigned char* data = nullptr;
                unsigned int size = 0;
                auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
                if (gige != nullptr && gige->getBlockId(&blockId) && gige->getBufferData(data) &&
                    gige->getImageSize(size)) {
                    // The time is taken before the sparse check, so that the check's own cost does
                    // not enter this frame's latency.
                    arrivals.emplace_back(blockId, monotonicNs());
                    checkedBad += frameLooksRight(blockId, data, size) ? 0 : 1;
                } else {
                    ++checkedBad;
                }
            }
            // The full comparison builds the whole pattern for the frame's block id and compares
            // every byte. It runs on the fetching thread while the buffer is still held, so it
            // slows the return of buffers to the stream.
            if (o.verify) {
                auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
                unsigned char* data = nullptr;
                unsigned long blockId = 0;
                if (gige == nullptr || !gige->getBufferData(data) || !gige->getBlockId(&blockId)) {
                    ++mismatched;
                } else {
                    Dadad::Gvsim::fillPattern(blockId, 0, expected.data(), expected.size());
                    mismatched += std::memcmp(data, expected.data(), expected.size()) != 0 ? 1 : 0;
                }
            }
            // The buffer goes back to be filled again. Without this the o.buffers frames queued at
            // the start would be used up after as many deliveries.
            stream->queueBuffer(buffer);
        }
        // what the reorder window learnt
        const CGigeStreamTestPeer::SReorder reorder = CGigeStreamTestPeer(*dynamic_cast<CGigeStream*>(stream.get()))
                                                          .reorder(Vorna::Infra::CTime::getCurrentMicroSecond());
        // These values and the two counts below are assigned, not added up, so the final line
        // shows those of the last acquisition. They are read while the stream is still running.
        reorderUs = reorder.windowUs;
        reorderPackets = reorder.windowPackets;
        reorderBoundUs = reorder.boundUs;
        coalesced = CGigeStreamTestPeer(*dynamic_cast<CGigeStream*>(stream.get())).coalescedReceives();
        ringNaps = CGigeStreamTestPeer(*dynamic_cast<CGigeStream*>(stream.get())).ringNaps();
        set(Feature::AcquisitionStop, 1);
        StreamStatisticsInfo info;
        std::memset(&info, 0, sizeof(info));
        stream->getStatisticsInfo(info);
        unsigned int lost = 0;
        stream->getLostFrameCount(&lost);
        stream->acquisitionStop();
        // Lost frames are the stream's lost count plus the frames it dropped. The final line
        // prints this sum as frames_lost and the dropped part once more by itself.
        lostTotal += lost + info.resultDropFrame;
        if (o.starts > 1)
            std::printf("start=%u lost=%u lost_packet_frames=%u dropped_frames=%u missing_blocks=%u minor_faults=%ld "
                        "udp_drops=%ld\n",
                        run, lost + info.resultDropFrame, info.resultLostPacket, info.resultDropFrame,
                        info.resultMissingBlockID, minorFaults() - faultsBefore, udpBufferDrops() - dropsBefore);
        total.resultReceived += info.resultReceived;
        total.resultLostPacket += info.resultLostPacket;
        total.resultDropFrame += info.resultDropFrame;
        total.resultMissingBlockID += info.resultMissingBlockID;
        total.invalidFormatPacket += info.invalidFormatPacket;
        total.resendRequest += info.resendRequest;
        total.resendPacket += info.resendPacket;
        total.recoveredPacket += info.recoveredPacket;
        total.redundantPacket += info.redundantPacket;
        // The rate is not summed as the counts above are: the figure printed is that of the last
        // acquisition.
        total.fps = info.fps;
    }
    // The stream channel is closed while the device is still connected.
    device->closeStreamChannel(stream);
    device->disConnect();
    if (delivered == 0)
        std::fprintf(stderr, "gvsp-receive: no frame arrived\n");
    // latencyMs gives milliseconds and the line prints microseconds, hence the factor 1000.
    // Without usable log entries its -1 therefore appears as -1000.
    std::printf("receiver=dadad frames_completed=%u frames_lost=%u delivered=%llu lost_packet_frames=%u "
                "dropped_frames=%u missing_blocks=%u invalid_packets=%u resend_requests=%u resend_packets=%u "
                "recovered_packets=%u redundant_packets=%u mismatched_frames=%llu starts=%u fps=%.1f "
                "reorder_window_us=%llu reorder_window_packets=%llu reorder_bound_us=%llu coalesced_receives=%llu "
                "ring_naps=%llu checked_bad=%llu latency_p50_us=%.0f latency_p99_us=%.0f\n",
                total.resultReceived, lostTotal, static_cast<unsigned long long>(delivered), total.resultLostPacket,
                total.resultDropFrame, total.resultMissingBlockID, total.invalidFormatPacket, total.resendRequest,
                total.resendPacket, total.recoveredPacket, total.redundantPacket,
                static_cast<unsigned long long>(mismatched), o.starts, total.fps,
                static_cast<unsigned long long>(reorderUs), static_cast<unsigned long long>(reorderPackets),
                static_cast<unsigned long long>(reorderBoundUs), static_cast<unsigned long long>(coalesced),
                static_cast<unsigned long long>(ringNaps), static_cast<unsigned long long>(checkedBad),
                latencyMs(arrivals, o.frameEndLog).first * 1000, latencyMs(arrivals, o.frameEndLog).second * 1000);
    return delivered != 0 ? 0 : 1;
}

// The floor: what any socket receiver that writes frames pays. The stream set up as for the bare loop;
// each payload copied (streamed) to its place in a frame of huge pages; after a short batch a nap of
// what the arrival rate needs to fill most of the next one (at most 500 us); a frame taken at its
// trailer when every packet came, checked sparsely and its arrival written down.
int runFloor(const SOptions& o)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(hostOrderIp(o.local));
    socklen_t length = sizeof(local);
    // the library's stream asks for the same
    const int receiveBytes = o.receiveBytes != 0 ? o.receiveBytes : 8 << 20;
    // Unlike the bare loop, this one forces the buffer size for the default of 8 MiB too, so the
    // mode needs CAP_NET_ADMIN even without --rcvbuf.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBytes, sizeof(receiveBytes)) != 0) {
        std::fprintf(stderr, "gvsp-receive: cannot open the stream socket on %s\n", o.local.c_str());
        return 1;
    }
    Dadad::Test::CGvcpTestClient camera(o.camera);
    if (!camera.open() || !camera.takeControl() || !camera.writeRegister(Feature::Width, o.width) ||
        !camera.writeRegister(Feature::Height, o.height) ||
        !camera.writeRegister(Bootstrap::Scps, o.packetSize | Bootstrap::ScpsDoNotFragment) ||
        !camera.writeRegister(Bootstrap::Scda, hostOrderIp(o.local)) ||
        !camera.writeRegister(Bootstrap::Scp, ntohs(local.sin_port)) ||
        !camera.writeRegister(Feature::AcquisitionStart, 1)) {
        std::fprintf(stderr, "gvsp-receive: the camera at %s does not take the stream settings\n", o.camera.c_str());
        ::close(fd);
        return 1;
    }
    const uint32_t payloadBytes = o.width * o.height;
    // Taken off are 20 bytes of IP header, 8 of UDP header and 8 of GVSP header. A packet size of
    // 1400 leaves 1364 bytes, and a frame of 4194304 bytes then needs 3076 payload packets, the
    // last with 4 image bytes.
    const uint32_t dataBytes = o.packetSize - 28 - 8;
    std::vector<TComPtr<ITLFrameBuffer>> frames;
    // There is at least one frame even with --buffers 0, because the step to the next frame takes
    // the remainder by frames.size().
    for (uint32_t i = 0; i < std::max<uint32_t>(o.buffers, 1); ++i) {
        auto* buffer = new CGigeFrameBuffer(TComPtr<ITLInterface>());
        // The room for one more packet lets a last packet that is padded to full size be copied
        // whole.
        if (!buffer->allocDataMem(payloadBytes + dataBytes))
            return 1;
        frames.emplace_back(buffer, nullptr);
    }
    constexpr unsigned kBatch = 64;
    constexpr size_t kSlot = 9216;
    std::vector<uint8_t> slots(kBatch * kSlot);
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    std::memset(messages, 0, sizeof(messages));
    for (unsigned i = 0; i < kBatch; ++i) {
        vectors[i] = iovec{slots.data() + i * kSlot, kSlot};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::vector<std::pair<uint64_t, uint64_t>> arrivals;
    arrivals.reserve(1 << 16);
    uint64_t packets = 0, completed = 0, incomplete = 0, checkedBad = 0;
    // 0 stands for no open frame; GVSP does not use it as a block id.
    uint64_t blockId = 0;
    uint32_t received = 0;
    size_t frame = 0;
    // The smoothed arrival rate is 0 until a first measurement, and no nap is taken before then.
    double packetsPerUs = 0;
    uint64_t lastUs = 0;
    bool lastDrained = false;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end) {
        const int n = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 30);
            // After a wait for a silent socket the time since the last batch says little about the
            // arrival rate, so the next batch is kept out of the estimate.
            lastDrained = false;
            continue;
        }
        const uint64_t nowUs = monotonicNs() / 1000;
        packets += static_cast<uint64_t>(n);
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = slots.data() + size_t(i) * kSlot;
            const size_t size = messages[i].msg_len;
            if (size < 8)
                continue;
            // The header fields are big-endian: bytes 2 and 3 hold the block id, the low half of
            // byte 4 the packet format, and bytes 5 to 7 the packet id. Block bytes 01 02 give
            // 258.
            const uint64_t block = (uint64_t(p[2]) << 8) | p[3];
            const uint32_t id = (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
            const int format = p[4] & 0x0F;
            // A packet of another block opens the next frame in turn. If the block before it was
            // still open, its trailer did not come and it counts as incomplete.
            if (block != blockId) {
                if (blockId != 0 && received != 0)
                    ++incomplete;  // a frame without its trailer
                blockId = block;
                received = 0;
                frame = (frame + 1) % frames.size();
            }
            // Leader and trailer are counted along with the payload packets, which the comparison
            // at the trailer relies on.
            ++received;
            unsigned char* memory = nullptr;
            dynamic_cast<CGigeFrameBuffer*>(frames[frame].get())->getBufferData(memory);
            // Format 3 is a payload packet. The leader has packet id 0, so the image data begins
            // with id 1: id 3 goes to offset 2 x 1364 = 2728.
            if (format == 3 && id >= 1 && size > 8) {
                const uint64_t offset = uint64_t(id - 1) * dataBytes;
                const size_t bytes = std::min<size_t>(size - 8, dataBytes);
                // The packet id comes off the wire and has 24 bits, so the place is checked
                // against the allocated size before the copy.
                if (offset + bytes <= payloadBytes + dataBytes)
                    Vorna::QXGenTL::streamCopy(memory + offset, p + 8, bytes);
            } else if (format == 2) {
                // Streamed stores are weakly ordered, so the fence comes before the frame is taken
                // as finished.
                Vorna::QXGenTL::streamFence();
                // Ids count from the leader's 0, so the trailer's id plus one is the number of
                // packets in the block. With 3076 payload packets the trailer has id 3077, and
                // 3078 packets must have come.
                if (received == id + 1) {
                    ++completed;
                    arrivals.emplace_back(block, monotonicNs());
                    checkedBad += frameLooksRight(block, memory, payloadBytes) ? 0 : 1;
                } else {
                    ++incomplete;
                }
                // With the block closed here, the next one does not find it open and count it a
                // second time.
                received = 0;
                blockId = 0;
            }
        }
        // A batch that is not full means the socket queue was emptied.
        const bool drained = static_cast<unsigned>(n) < kBatch;
        // Only when the batch before emptied the queue did the packets of this one arrive in the
        // time between the two. The estimate then moves a quarter of the way to the new value:
        // from 0, 32 packets in 400 us (0.08 per us) move it to 0.02.
        if (lastDrained && lastUs != 0 && nowUs > lastUs)
            packetsPerUs += (n / double(nowUs - lastUs) - packetsPerUs) / 4;
        lastUs = nowUs;
        lastDrained = drained;
        if (drained && packetsPerUs > 0) {
            // 48 packets are three quarters of a batch, which leaves slots for a nap that runs
            // long. At 0.16 packets per us the nap is 300 us, at 0.08 the 600 us are cut to 500,
            // and above 2.4 it falls under 20 us and is left out.
            const double napUs = std::min(48 / packetsPerUs, 500.0);
            if (napUs >= 20) {
                const timespec pause{0, static_cast<long>(napUs * 1000)};
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    // A frame still open when the time runs out is counted neither as completed nor as incomplete.
    camera.writeRegister(Feature::AcquisitionStop, 1);
    camera.writeRegister(Bootstrap::Scp, 0);
    camera.releaseControl();
    ::close(fd);
    const std::pair<double, double> latency = latencyMs(arrivals, o.frameEndLog);
    std::printf("receiver=floor frames_completed=%llu frames_lost=%llu packets=%llu checked_bad=%llu "
                "latency_p50_us=%.0f latency_p99_us=%.0f\n",
                static_cast<unsigned long long>(completed), static_cast<unsigned long long>(incomplete),
                static_cast<unsigned long long>(packets), static_cast<unsigned long long>(checkedBad),
                latency.first * 1000, latency.second * 1000);
    return completed != 0 ? 0 : 1;
}

// The frame callback and the fetch loop both count here, one or the other in a given run. The
// count is atomic so that a callback on another thread can add while this one reads; relaxed order
// is enough, as no other data depends on it.
std::atomic<uint64_t> g_delivered{0};

void countFrame(const Vorna::GenICam::CFrame& /*frame*/, const void* /*user*/)
{
    g_delivered.fetch_add(1, std::memory_order_relaxed);
}

// The frame settings go through named camera features instead of register addresses. The loop at
// the end either fetches frames itself or just waits while the callback counts them.
int runSource(const SOptions& o, bool callback)
{
    using Vorna::GenICam::CInternalCamera;
    using Vorna::GenICam::CInternalParameterNode;
    using Vorna::GenICam::CInternalStreamSource;
    using Vorna::Infra::CString;
    const Vorna::Memory::TSharedPtr<CInternalCamera> camera = Dadad::Test::findByUnicast(o.camera);
    if (!camera || !camera->connect(CInternalCamera::accessPermissionControl)) {
        std::fprintf(stderr, "gvsp-receive: no camera at %s to connect\n", o.camera.c_str());
        return 1;
    }
    const auto setInt = [&camera](const char* name, int64_t value) {
        return CInternalParameterNode(camera, CString(name)).setIntValue(value);
    };
    if (!setInt("Width", o.width) || !setInt("Height", o.height) || !setInt("GevSCPSPacketSize", o.packetSize)) {
        std::fprintf(stderr, "gvsp-receive: the camera does not take the frame settings\n");
        return 1;
    }
    // The same proc serves to attach and to detach, and it is declared outside the inner block so
    // that it outlives the source.
    const CInternalStreamSource::FrameProcEx proc(&countFrame);
    {
        // The inner block ends the source's life before the camera is disconnected below.
        CInternalStreamSource source(camera, 0);
        source.setBufferCount(o.buffers);
        // The callback is attached before grabbing starts, so that it is in place for the first
        // frame.
        if ((callback && !source.attachGrabbingEx(proc, nullptr)) ||
            !source.startGrabbing(0, CInternalStreamSource::grabStrategySequential)) {
            std::fprintf(stderr, "gvsp-receive: acquisition did not start\n");
            return 1;
        }
        const Clock::time_point end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
        while (Clock::now() < end) {
            if (callback) {
                // In callback mode this thread has no work but to watch the time, so the run may
                // last up to about 50 ms longer than asked.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            Vorna::GenICam::CFrame frame;
            if (source.getFrame(frame, 100))
                g_delivered.fetch_add(1, std::memory_order_relaxed);
        }
        // The statistics and the lost count are read while the source is still grabbing, before
        // the stop below.
        StreamStatisticsInfo info;
        std::memset(&info, 0, sizeof(info));
        source.getStatisticsInfo(info);
        const unsigned int lost = source.getLostFrameCount();
        source.stopGrabbing();
        if (callback)
            source.detachGrabbingEx(proc, nullptr);
        std::printf("receiver=%s frames_completed=%u frames_lost=%u delivered=%llu lost_packet_frames=%u "
                    "dropped_frames=%u fps=%.1f\n",
                    o.mode.c_str(), info.resultReceived, lost + info.resultDropFrame,
                    static_cast<unsigned long long>(g_delivered.load()), info.resultLostPacket, info.resultDropFrame,
                    info.fps);
    }
    camera->disConnect();
    if (g_delivered.load() == 0)
        std::fprintf(stderr, "gvsp-receive: no frame arrived\n");
    return g_delivered.load() != 0 ? 0 : 1;
}

}  // namespace
