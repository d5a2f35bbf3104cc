// The receiving side of bench/GigEStack/cameras-bench.sh: several GigE Vision cameras in one process,
// each with the same frame-buffer count, socket buffer and frame check, either through this library's
// C interface (--mode dadad) or through the independent library the benchmarks compare with (--mode
// peer). Frames are taken on one thread per camera as an application does (this library's frame
// callback thread, the peer's pop), checked at a few places against the simulator's pattern, and their
// arrival time is written down. After --seconds it prints one line per camera and one for the process:
// frames, frames lost (block ids never delivered), CPU per frame, latency from the simulator's frame end
// (its --frame-end-log files) to the application, p50 and p99, resident memory per camera, and the
// threads' wake-ups per second (voluntary context switches from /proc), all and outside the threads that
// receive packets and take frames.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <GenICam/PYXApi.h>
#include <arv.h>

#include "Gvsp.h"

namespace {

// Control runs one way in main: options are parsed, openDadad or openPeer sets every camera
// streaming, the warm-up passes, counters are read, the measuring flags are raised for the timed
// stretch, and the counters are read again. Both libraries deliver into taken(), which fills one
// SCamera per camera, so checks and loss counting are the same code in either mode. Latency is
// worked out only after the timed stretch, by matching stored arrivals to the logs. The SCamera
// vector must keep its size while streams run, since callbacks and taker threads refer to its
// elements.
struct SOptions
{
    std::string mode = "dadad";
    std::vector<std::string> cameras;
    std::vector<std::string> frameEndLogs;  // one per camera, in order
    double seconds = 10;
    // Seconds between opening and measuring; frames of this time are checked but not counted.
    double warmup = 2;
    uint32_t width = 1280;
    uint32_t height = 1024;
    uint32_t packetSize = 1400;
    uint32_t buffers = 16;
    // 8 MiB. Only openPeer applies it, so in dadad mode the value changes nothing.
    int socketBytes = 8 << 20;
    bool ring = false;  // this library's packet ring, the peer's packet socket
};

// Splits at commas and drops empty parts, so "a,,b" gives two entries. Logs are paired with
// cameras by position, so a gap in the log list moves the later logs up by one camera.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

bool parse(int argc, char** argv, SOptions& o)
{
    // Options come strictly as key and value, hence the step of two; an unknown key fails the
    // whole parse.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--mode")
            o.mode = value;
        else if (key == "--cameras")
            o.cameras = split(value);
        else if (key == "--frame-end-logs")
            o.frameEndLogs = split(value);
        else if (key == "--seconds")
            o.seconds = std::atof(value);
        else if (key == "--warmup")
            o.warmup = std::atof(value);
        else if (key == "--width")
            o.width = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--height")
            o.height = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--packet-size")
            o.packetSize = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--buffers")
            o.buffers = static_cast<uint32_t>(std::atoi(value));
        else if (key == "--socket-buffer")
            o.socketBytes = std::atoi(value);
        else if (key == "--ring")
            o.ring = std::atoi(value) != 0;
        else
            return false;
    }
    // atof and atoi give 0 for text that is no number, so "--seconds x" or "--buffers x" is turned
    // down here by the lower bounds.
    return !o.cameras.empty() && o.seconds > 0 && o.seconds <= 600 && o.buffers >= 1 && o.buffers <= 199;
}

// Arrival times are subtracted from the logged frame ends, so those logs must hold nanoseconds of
// this same monotonic clock.
uint64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// CPU time of the whole process in clock ticks.
uint64_t processTicks()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses and may itself hold spaces or
    // parentheses, so counting starts after the last ')'. Skipping two characters lands on field
    // 3, the process state, which is why the loop starts at 3.
    const size_t close = text.rfind(')');
    std::stringstream rest(close == std::string::npos ? std::string() : text.substr(close + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        // Fields 14 and 15 are user and system time, summed over all threads. If the file can't be
        // read the loop never runs and the result is 0.
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return utime + stime;
}

// Takes the VmRSS line of the status file; atol skips the blanks before the number and stops at
// the unit. Gives 0 when the line isn't found.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Voluntary context switches per thread name.
std::map<std::string, int64_t> wakeUpsByName()
{
    std::map<std::string, int64_t> sums;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return sums;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        // A thread may end between the directory read and these opens; its status then yields no
        // lines and nothing is added.
        std::getline(std::ifstream(dir + "/comm"), comm);
        std::ifstream status(dir + "/status");
        // Comparing from the start of the line keeps "nonvoluntary_ctxt_switches:" out. Threads
        // that share a name are added together.
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
                sums[comm] += std::atoll(line.c_str() + 24);
    }
    ::closedir(tasks);
    return sums;
}

// Without CAP_NET_RAW in this thread's effective set the streams opened take their sockets.
bool dropRawSockets()
{
    // Process id 0 means the calling thread. Threads it starts later inherit the reduced set, so
    // this has to run before any stream is opened.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // capset writes whole sets, so the present ones are read first and just one bit is changed.
    // Version 3 of the interface spreads the bits over two 32-bit words, hence the array of two
    // and the division by 32.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// What one camera's frames showed; written by that camera's delivering thread only.
struct SCamera
{
    std::string ip;
    // Raised and lowered by main, read by the delivering thread for each frame.
    std::atomic<bool> measuring{false};
    uint64_t frames = 0;
    uint64_t lost = 0;  // block ids skipped between delivered frames
    uint64_t mismatched = 0;
    // 0 means no frame has been seen yet; block ids start at 1.
    uint64_t lastBlockId = 0;
    std::vector<std::pair<uint64_t, uint64_t>> arrivals;  // block id, ns
    // Scratch room for the pattern, kept here so that it isn't allocated for every frame.
    std::vector<uint8_t> expected;
};

// A sparse check: 8 bytes at 16 places of the payload, against the simulator's pattern.
bool frameLooksRight(SCamera& camera, uint64_t blockId, const uint8_t* data, size_t size)
{
    constexpr size_t kPlaces = 16;
    constexpr size_t kBytes = 8;
    // At 128 bytes, the least accepted, the 16 places lie exactly side by side; a smaller payload
    // would make them overlap.
    if (data == nullptr || size < kPlaces * kBytes)
        return false;
    camera.expected.resize(kBytes);
    for (size_t i = 0; i < kPlaces; ++i) {
        // Spreads the places evenly from the first byte to the last eight. For 1280 x 1024 bytes,
        // i = 0 gives 0, i = 1 gives 87380 and i = 15 gives 1310712, which is size - 8, so the
        // read never passes the end.
        const size_t at = (size - kBytes) * i / (kPlaces - 1);
        Dadad::Gvsim::fillPattern(blockId, at, camera.expected.data(), kBytes);
        if (std::memcmp(camera.expected.data(), data + at, kBytes) != 0)
            return false;
    }
    return true;
}

// Shared by both modes: stamps, checks and records one delivered frame. A frame that fails the
// check still counts as a frame and still gets an arrival.
void taken(SCamera& camera, uint64_t blockId, const uint8_t* data, size_t size)
{
    // Taken before the check, so that the cost of comparing doesn't enter the latency.
    const uint64_t nowNs = monotonicNs();
    const bool right = frameLooksRight(camera, blockId, data, size);
    if (!camera.measuring.load(std::memory_order_relaxed)) {
        // Keeping the id during warm-up lets the first measured frame show a gap to the frame
        // before it.
        camera.lastBlockId = blockId;
        return;
    }
    ++camera.frames;
    camera.mismatched += right ? 0 : 1;
    if (camera.lastBlockId != 0) {
        // 16-bit block ids run from 65535 to 1
        const uint64_t gap =
            blockId > camera.lastBlockId ? blockId - camera.lastBlockId - 1 : blockId + 65535 - camera.lastBlockId - 1;
        // From 65534 to 2 the gap is 2 + 65535 - 65534 - 1 = 2, the ids 65535 and 1. A repeated id
        // gives 65534 and a step back from 10 to 9 gives 65533; the limit of 60000 turns such
        // values into no loss.
        camera.lost += gap < 60000 ? gap : 0;
    }
    camera.lastBlockId = blockId;
    camera.arrivals.emplace_back(blockId, nowNs);
}

// ---- this library, over its C interface

void onFrame(_PYX_Frame* frame, void* user)
{
    taken(*static_cast<SCamera*>(user), frame->frameInfo.blockId, static_cast<const uint8_t*>(frame->pData),
          frame->frameInfo.size);
}

struct SDadad
{
    std::vector<void*> handles;
};

// Prepares every camera first and starts them in a second loop. The callback receives the address
// of the camera's SCamera as its user pointer.
bool openDadad(const SOptions& o, std::vector<SCamera>& cameras, SDadad& state)
{
    if (!o.ring && !dropRawSockets()) {
        std::fprintf(stderr, "cameras-receive: cannot give up raw packet sockets\n");
        return false;
    }
    for (SCamera& camera : cameras) {
        void* handle = nullptr;
        // A writable copy of the address with its own terminator, for the handle call.
        std::vector<char> ip(camera.ip.begin(), camera.ip.end());
        ip.push_back('\0');
        // each found by unicast right before its handle is made: a broadcast may not reach them
        _PYX_DeviceList list{};
        // The chain stops at the first call that fails, and its order matters: the handle is
        // opened before features are set, and size, packet size, buffer count and callback are in
        // place before grabbing starts.
        if (PYX_EnumDevicesByUnicast(&list, camera.ip.c_str()) != PYX_STATUS_OK ||
            PYX_CreateHandle(&handle, PYX_MODE_BY_IPADDRESS, ip.data()) != PYX_STATUS_OK || PYX_Open(handle) != 0 ||
            PYX_SetIntFeatureValue(handle, "Width", o.width) != 0 ||
            PYX_SetIntFeatureValue(handle, "Height", o.height) != 0 ||
            PYX_SetIntFeatureValue(handle, "GevSCPSPacketSize", o.packetSize) != 0 ||
            PYX_SetBufferCount(handle, o.buffers) != 0 || PYX_AttachGrabbing(handle, &onFrame, &camera) != 0) {
            std::fprintf(stderr, "cameras-receive: camera %s did not open\n", camera.ip.c_str());
            return false;
        }
        state.handles.push_back(handle);
    }
    for (void* handle : state.handles)
        if (PYX_StartGrabbing(handle) != 0)
            return false;
    return true;
}

// Stops grabbing before the callback is detached and the handle closed. It also serves a failed
// start, when some of the handles were never started.
void closeDadad(SDadad& state)
{
    for (void* handle : state.handles) {
        PYX_StopGrabbing(handle);
        PYX_AttachGrabbing(handle, nullptr, nullptr);
        PYX_Close(handle);
        PYX_DestroyHandle(handle);
    }
}

// ---- the peer library

struct SPeer
{
    std::vector<ArvCamera*> cameras;
    std::vector<ArvStream*> streams;
    std::vector<std::thread> takers;
    // Tells the takers to finish; set by closePeer.
    std::atomic<bool> stop{false};
};

// Builds camera, stream and buffers for each address, then starts acquisition with one taker
// thread per camera. On failure it returns early and leaves what it has built in the state for
// closePeer.
bool openPeer(const SOptions& o, std::vector<SCamera>& cameras, SPeer& state)
{
    for (SCamera& camera : cameras) {
        GError* error = nullptr;
        ArvCamera* device = arv_camera_new(camera.ip.c_str(), &error);
        if (device == nullptr) {
            std::fprintf(stderr, "cameras-receive: camera %s did not open\n", camera.ip.c_str());
            return false;
        }
        state.cameras.push_back(device);
        arv_camera_set_region(device, 0, 0, static_cast<gint>(o.width), static_cast<gint>(o.height), &error);
        arv_camera_gv_set_packet_size(device, static_cast<gint>(o.packetSize), &error);
        // Stream options take effect when a stream is created, so this has to come before that
        // call.
        if (!o.ring)
            arv_camera_gv_set_stream_options(device, ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
        ArvStream* stream = arv_camera_create_stream(device, nullptr, nullptr, &error);
        // The same error variable went through the region and packet size calls, so a failure
        // there is also caught here.
        if (stream == nullptr || error != nullptr) {
            std::fprintf(stderr, "cameras-receive: no stream from %s\n", camera.ip.c_str());
            return false;
        }
        // the same socket buffer as this library's stream asks for
        g_object_set(stream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size", o.socketBytes,
                     "packet-resend", ARV_GV_STREAM_PACKET_RESEND_NEVER, nullptr);
        state.streams.push_back(stream);
        // Asked for after the region is set, because the payload size follows from it.
        const gint payload = arv_camera_get_payload(device, &error);
        for (uint32_t i = 0; i < o.buffers; ++i)
            arv_stream_push_buffer(stream, arv_buffer_new(static_cast<size_t>(payload), nullptr));
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        GError* error = nullptr;
        arv_camera_start_acquisition(state.cameras[i], &error);
        // The index is captured by value since the loop goes on; state and cameras are captured by
        // reference and outlive the thread, because closePeer joins it before main returns.
        state.takers.emplace_back([&state, &cameras, i]() {
            while (!state.stop.load()) {
                // Waits at most 100000 microseconds, so a taker notices the stop flag within about
                // 0.1 s even when no frames come.
                ArvBuffer* buffer = arv_stream_timeout_pop_buffer(state.streams[i], 100000);
                if (buffer == nullptr)
                    continue;
                // With resending off, a frame with missing packets isn't repaired and arrives with
                // another status. It is passed over here and shows up as a gap in the block ids of
                // the next good frame.
                if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
                    size_t size = 0;
                    const void* data = arv_buffer_get_data(buffer, &size);
                    taken(cameras[i], arv_buffer_get_frame_id(buffer), static_cast<const uint8_t*>(data), size);
                }
                // A popped buffer belongs to the taker until it is pushed back; without this, good
                // frame or not, the stream would run out of buffers.
                arv_stream_push_buffer(state.streams[i], buffer);
            }
        });
    }
    return true;
}

// The takers are joined first because they use the streams released below. After a failed open
// there may be no takers, and one stream fewer than cameras, hence the bound check in the loop.
void closePeer(SPeer& state)
{
    state.stop = true;
    for (std::thread& t : state.takers)
        t.join();
    for (size_t i = 0; i < state.cameras.size(); ++i) {
        GError* error = nullptr;
        arv_camera_stop_acquisition(state.cameras[i], &error);
        if (i < state.streams.size())
            g_object_unref(state.streams[i]);
        g_object_unref(state.cameras[i]);
    }
}

// ---- figures

// Frame end per block id, from one simulator's log; the latest end before each arrival is its frame's.
std::map<uint64_t, std::vector<uint64_t>> frameEnds(const std::string& path)
{
    // 16-bit block ids come round again in a long run, so each id keeps a list of times. The
    // search in latenciesMs needs that list ascending, which holds when the log is written in time
    // order.
    std::map<uint64_t, std::vector<uint64_t>> ends;
    std::ifstream in(path);
    uint64_t blockId = 0, ns = 0;
    // Reading ends at the first pair that doesn't parse; a file that can't be opened gives an
    // empty map.
    while (in >> blockId >> ns)
        ends[blockId].push_back(ns);
    return ends;
}

std::vector<double> latenciesMs(const SCamera& camera, const std::string& log)
{
    std::vector<double> out;
    const std::map<uint64_t, std::vector<uint64_t>> ends = frameEnds(log);
    for (const auto& [blockId, arrivedNs] : camera.arrivals) {
        const auto found = ends.find(blockId);
        if (found == ends.end())
            continue;
        const std::vector<uint64_t>& times = found->second;
        // Finds the first end later than the arrival, so the element before it is the wanted one.
        // With ends at 1000000 and 9000000 ns and an arrival at 3500000, the result is 2.5 ms. An
        // arrival earlier than all ends of its id is left out.
        const auto after = std::upper_bound(times.begin(), times.end(), arrivedNs);
        if (after != times.begin())
            out.push_back(double(arrivedNs - *(after - 1)) / 1e6);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Needs ascending input. With ten values, p = 0.5 picks index 5 and p = 0.99 picks index 9; the
// min keeps p = 1 inside the vector. Without values the result is -1, which is printed as it is.
double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * double(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    SOptions o;
    if (!parse(argc, argv, o) || (o.mode != "dadad" && o.mode != "peer")) {
        std::fprintf(stderr, "usage: cameras-receive --mode dadad|peer --cameras IP,IP,... [--frame-end-logs F,F,...]\n"
                             "       [--seconds S] [--warmup S] [--width W] [--height H] [--packet-size SCPS]\n"
                             "       [--buffers N] [--socket-buffer BYTES] [--ring 0|1]\n");
        return 2;
    }
    // Sized once and never changed, so the element addresses given to the callbacks stay valid.
    std::vector<SCamera> cameras(o.cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i)
        cameras[i].ip = o.cameras[i];
    // Read before anything is opened, so the difference later covers what the cameras, streams and
    // buffers add.
    const long residentBefore = residentKiB();
    SDadad dadad;
    SPeer peer;
    const bool opened = o.mode == "dadad" ? openDadad(o, cameras, dadad) : openPeer(o, cameras, peer);
    if (opened) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
        const std::map<std::string, int64_t> wakeUpsBefore = wakeUpsByName();
        const uint64_t ticksBefore = processTicks();
        for (SCamera& camera : cameras)
            camera.measuring = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
        for (SCamera& camera : cameras)
            camera.measuring = false;
        // Read before the thread directory is walked again, so that the walk isn't charged to the
        // frames.
        const uint64_t ticks = processTicks() - ticksBefore;
        const long resident = residentKiB();
        const std::map<std::string, int64_t> wakeUpsAfter = wakeUpsByName();
        int64_t wakeUps = 0;
        // Linux keeps at most 15 characters of a thread name, so the names compared below are cut
        // at that length.
        int64_t receiveWakeUps = 0;
        std::string perName;
        for (const auto& [name, count] : wakeUpsAfter) {
            const auto before = wakeUpsBefore.find(name);
            // A name first seen after the stretch counts from 0.
            const int64_t n = count - (before != wakeUpsBefore.end() ? before->second : 0);
            wakeUps += n;
            // packet and frame work: the receive threads, and the threads that take the frames (this
            // library's frame-callback threads, the peer's stream threads and this program's takers)
            if (name == "packetRecvThrea" || name == "frameCallBackPr" || name == "arv_gv_stream" ||
                name == "cameras-receive" || name == "GigEStack.camer")
                receiveWakeUps += n;
            perName += " " + name + ":" + std::to_string(static_cast<long long>(double(n) / o.seconds));
        }
        const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
        uint64_t frames = 0, lost = 0, mismatched = 0;
        std::vector<double> all;
        for (size_t i = 0; i < cameras.size(); ++i) {
            const SCamera& c = cameras[i];
            const std::vector<double> latency =
                i < o.frameEndLogs.size() ? latenciesMs(c, o.frameEndLogs[i]) : std::vector<double>();
            // The process percentiles come from all the values pooled together, since percentiles
            // of single cameras can't be combined.
            all.insert(all.end(), latency.begin(), latency.end());
            frames += c.frames;
            lost += c.lost;
            mismatched += c.mismatched;
            std::printf("camera=%s frames=%llu lost=%llu mismatched=%llu latency_p50_ms=%.3f latency_p99_ms=%.3f\n",
                        c.ip.c_str(), static_cast<unsigned long long>(c.frames),
                        static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.mismatched),
                        percentile(latency, 0.5), percentile(latency, 0.99));
        }
        // Each camera's part is sorted but their joined list isn't, and percentile relies on
        // order.
        std::sort(all.begin(), all.end());
        const double n = double(cameras.size());
        // CPU per frame turns ticks into microseconds: at 100 ticks per second, 250 ticks over
        // 1000 frames are 2.5 s, or 2500 microseconds each. With no frames it prints 0.
        std::printf("receiver=%s%s cameras=%zu frames=%llu lost=%llu mismatched=%llu cpu_us_per_frame=%.1f "
                    "latency_p50_ms=%.3f latency_p99_ms=%.3f resident_mib_per_camera=%.1f "
                    "wakeups_per_s_per_camera=%.0f outside_frames_per_s_per_camera=%.0f\n",
                    o.mode.c_str(), o.ring ? "-ring" : "", cameras.size(), static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(lost), static_cast<unsigned long long>(mismatched),
                    frames != 0 ? double(ticks) / ticksPerSecond * 1e6 / double(frames) : 0.0, percentile(all, 0.5),
                    percentile(all, 0.99), double(resident - residentBefore) / 1024.0 / n,
                    double(wakeUps) / o.seconds / n, double(wakeUps - receiveWakeUps) / o.seconds / n);
        std::printf("threads wake-ups/s:%s\n", perName.c_str());
    }
    // Runs after a failed open too, releasing the cameras recorded up to then.
    if (o.mode == "dadad")
        closeDadad(dadad);
    else
        closePeer(peer);
    return opened ? 0 : 1;
}
