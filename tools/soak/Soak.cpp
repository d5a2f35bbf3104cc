// The camera core's main road run for a long time under loss, pauses and reopenings.
#include "tools/soak/Soak.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalStreamSource.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace Dadad::Soak {
namespace {

using Clock = std::chrono::steady_clock;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalStreamSource;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::StreamStatisticsInfo;
using Guard = std::lock_guard<std::mutex>;

// Also bounds how long a grab loop can go without looking at the stop flag, the link and the
// reopening time.
constexpr uint32_t kFrameWaitMs = 1000;
// Small frames (a few packets each, so that 5 % loss hits many frames and resend has work on them) at
// the fake camera's own rate: the stream assembles four frames at once, so a resend must come back
// within four frame times, which at 100 frames/s a loaded machine does not always manage.
constexpr int64_t kWidth = 64;
constexpr int64_t kHeight = 32;
// One frame takes 40 ms, so a resend has about 160 ms to come back, against 40 ms at 100 frames/s.
constexpr double kFrameRate = 25;
// AddressSanitizer keeps freed memory in quarantine (up to 256 MiB): resident memory grows there
// whatever the library does, so only the descriptors are judged in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif
// Waits bounded generously: a loaded machine under the sanitizers must still get there.
constexpr auto kFirstFramesBound = std::chrono::seconds(60);
// Counted from the start of a pause, this caps how long a camera is held when the host never
// reports the link as gone.
constexpr auto kLinkLostBound = std::chrono::seconds(30);
// Counted from the moment the camera is resumed.
constexpr auto kRecoveryBound = std::chrono::seconds(60);
constexpr auto kRetryStep = std::chrono::milliseconds(500);
constexpr auto kSlice = std::chrono::milliseconds(50);
constexpr auto kFeatureRoundPause = std::chrono::milliseconds(20);
// A frame cut by a pause is abandoned some time after the camera stopped; losses counted that close
// to a pause are the pause's, not resend's.
constexpr auto kPauseGrace = std::chrono::milliseconds(1500);
// Picks the typed getter that readFeature calls for a feature.
enum class EKind
{
    kInt,
    kFloat,
    kEnum,
    kString,
};
struct SFeature
{
    const char* name;
    EKind kind;
};
// Features both kinds of camera have.
constexpr SFeature kFeatures[] = {{"Width", EKind::kInt},
                                  {"Height", EKind::kInt},
                                  {"PixelFormat", EKind::kEnum},
                                  {"AcquisitionFrameRate", EKind::kFloat},
                                  {"DeviceModelName", EKind::kString}};

// Returns the number after a field of the process status, or -1 when the field is not found. The
// colon is part of the prefix, so a longer name that starts alike does not match. For "VmRSS:
// 51200 kB" stol skips the blanks, stops at the unit and gives 51200.
long statusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Counts the entries of the descriptor directory, or returns -1 when it cannot be opened. With 10
// descriptors open the loop sees 13 entries.
long openDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    long count = 0;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count - 3;  // ".", ".." and the directory's own descriptor
}

// The first operand is widened, so the whole sum is formed in 64 bits. Frames dropped for want of
// a buffer are left out on purpose: they are no loss on the link and are reported on their own.
uint64_t lostOf(const StreamStatisticsInfo& info)
{
    return uint64_t{info.resultLostPacket} + info.resultImageError + info.resultMissingBlockID +
           info.resultTooManyConsecutiveResends + info.resultTooManyLostPacket +
           info.resultTooManyResendRequestRetryByPacket;
}

void setUp(const TSharedPtr<CInternalCamera>& camera)
{
    // a camera that lost its controller while paused may still be acquiring for the old session: it
    // refuses the geometry then, and a start changes nothing
    CInternalParameterNode(camera, CString("AcquisitionStop")).execute();
    CInternalParameterNode(camera, CString("Width")).setIntValue(kWidth);
    CInternalParameterNode(camera, CString("Height")).setIntValue(kHeight);
    CInternalParameterNode(camera, CString("AcquisitionFrameRate")).setFloatValue(kFrameRate);
}

// Only whether the read succeeded is returned; the value itself is thrown away, since the aim is
// to load the feature path beside the stream.
bool readFeature(const TSharedPtr<CInternalCamera>& camera, const SFeature& feature)
{
    CInternalParameterNode node(camera, CString(feature.name));
    int64_t integer = 0;
    double real = 0;
    uint64_t entry = 0;
    CString text;
    switch (feature.kind) {
    case EKind::kInt:
        return node.getIntValue(integer);
    case EKind::kFloat:
        return node.getFloatValue(real);
    case EKind::kEnum:
        return node.getEnumValue(entry);
    default:
        return node.getStringValue(text);
    }
}

}  // namespace

// State shared by the camera's grab thread, the feature thread and the thread in run(). The
// counters that others poll are atomics, so that polling needs no lock; the rest of the results go
// into report under the mutex.
struct CSoak::SCamera
{
    std::string ip;
    size_t index = 0;  // in the network's cameras, or its simulators
    bool simulator = false;

    std::mutex mutex;
    TSharedPtr<CInternalCamera> camera;  // guarded by mutex
    SCameraReport report;                // guarded by mutex

    // grabSession compares this with the value at its start to learn that a pause began during the
    // session, even one that is already over.
    std::atomic<uint64_t> pauseEpoch{0};  // counts pauses begun
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> reconnections{0};

    // index counts within one kind of camera, so the simulator flag must choose the list it
    // belongs to.
    bool pause() const
    {
        const Test::CTestNet& net = Test::CTestNet::instance();
        return simulator ? net.pauseSim(index) : net.pauseCamera(index);
    }
    bool resume() const
    {
        const Test::CTestNet& net = Test::CTestNet::instance();
        return simulator ? net.resumeSim(index) : net.resumeCamera(index);
    }
    // Hands out a copy of the pointer, so the caller keeps the device alive and can make slow
    // calls on it without holding the mutex.
    TSharedPtr<CInternalCamera> current()
    {
        Guard guard(mutex);
        return camera;
    }
};

CSoak::CSoak(const SSoakConfig& config)
    : m_config(config)
{}

CSoak::~CSoak()
{
    // Set before the joins, or the thread loops would never end. After a completed run() the list
    // is already empty.
    m_stop = true;
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

// Runs one stream on a connected camera until the link is lost, the reopening time comes or the
// soak stops, then adds the session's statistics to the report. Returns true only for a lost link;
// a start that failed returns false and adds nothing.
bool CSoak::grabSession(SCamera& camera)
{
    const TSharedPtr<CInternalCamera> device = camera.current();
    setUp(device);
    CInternalStreamSource source(device, 0);
    // The totals are added to the report at the end of each session, so every session has to count
    // from zero or earlier losses would be added twice.
    source.resetStatisticsInfo();
    if (!source.startGrabbing(0, CInternalStreamSource::grabStrategySequential))
        return false;
    const uint64_t epoch = camera.pauseEpoch.load();
    const Clock::time_point started = Clock::now();
    const Clock::time_point reopenAt = Clock::now() + std::chrono::seconds(m_config.reopenEverySeconds);
    // statistics as they stood a grace period ago, so that a pause's cut frame is left out
    std::deque<std::pair<Clock::time_point, StreamStatisticsInfo>> recent;
    StreamStatisticsInfo clean{};
    StreamStatisticsInfo last{};
    bool linkLost = false;
    while (!m_stop.load()) {
        CFrame frame;
        // Only a valid frame with status 0 counts as delivered, and pauseOnce relies on that to
        // tell that the stream works again.
        if (source.getFrame(frame, kFrameWaitMs) && frame.valid() && frame.getFrameStatus() == 0)
            camera.frames.fetch_add(1);
        StreamStatisticsInfo info{};
        if (source.getStatisticsInfo(info)) {
            last = info;
            const Clock::time_point now = Clock::now();
            // Samples stop once a pause begins, which freezes clean at a state more than the grace
            // period old. At 10.0 s the samples older than 8.5 s are popped and the newest of them
            // becomes clean; if a pause begins then, whatever was counted later is not held
            // against resend. A pause in the first 1.5 s leaves clean at zero.
            if (camera.pauseEpoch.load() == epoch) {
                recent.emplace_back(now, info);
                while (!recent.empty() && recent.front().first + kPauseGrace < now) {
                    clean = recent.front().second;
                    recent.pop_front();
                }
            }
        }
        // Looked at on each pass, whether a frame came or not, because a silent camera gives only
        // time-outs.
        if (!device->isConnected(true)) {
            linkLost = true;
            break;
        }
        if (Clock::now() >= reopenAt)
            break;
    }
    source.stopGrabbing();
    // The name can be read without the mutex: run() sets it before the threads start and nothing
    // changes it later.
    std::printf("soak: %s: session of %.1f s ended (%s): %u frames, %llu lost\n", camera.report.name.c_str(),
                std::chrono::duration<double>(Clock::now() - started).count(),
                linkLost ? "link lost" : (m_stop.load() ? "end" : "reopening"), last.resultReceived,
                static_cast<unsigned long long>(lostOf(last)));
    std::fflush(stdout);
    // without a pause every loss counts; with one, those up to a grace period before it
    const StreamStatisticsInfo& counted = camera.pauseEpoch.load() == epoch ? last : clean;
    Guard guard(camera.mutex);
    // The plain totals take everything, pauses included; only recoverableLost uses the filtered
    // statistics, and only for a camera that answers resend requests. That is the figure
    // soakPassed insists on being zero.
    camera.report.lostFrames += lostOf(last);
    camera.report.abandoned += last.resultLostPacket;
    camera.report.missingBlocks += last.resultMissingBlockID;
    camera.report.errorFrames += last.resultImageError;
    camera.report.droppedFrames += last.resultDropFrame;
    camera.report.resentPackets += last.resendPacket;
    if (camera.report.resends)
        camera.report.recoverableLost += lostOf(counted);
    // Neither a lost link nor the end of the run is a scheduled reopening, so what remains is the
    // reopening time having come.
    if (!linkLost && !m_stop.load())
        ++camera.report.reopenings;
    return linkLost;
}

// Thread body for one camera: connect, run a session, disconnect, and again until the soak stops.
// While the camera is paused connect fails and is retried every half second.
void CSoak::grab(SCamera& camera)
{
    bool lost = false;
    while (!m_stop.load()) {
        const TSharedPtr<CInternalCamera> device = camera.current();
        if (!device->connect(CInternalCamera::accessPermissionControl)) {
            // not back yet: the link returns some time after the process goes on
            std::this_thread::sleep_for(kRetryStep);
            continue;
        }
        // lost keeps its value through the failed attempts, so one lost link counts as one
        // reconnection however many tries it took. The atomic is for pauseOnce, which polls it;
        // the report field is for the result.
        if (lost) {
            camera.reconnections.fetch_add(1);
            Guard guard(camera.mutex);
            ++camera.report.reconnections;
        }
        lost = grabSession(camera);
        // Called after a lost link too, so each successful connect is paired with a disconnect
        // before the next attempt.
        device->disConnect();
        if (!lost && !m_stop.load())
            std::this_thread::sleep_for(kRetryStep);  // a start that failed is tried again, not spun on
    }
}

// One thread serves all cameras in turn, reading while their grab threads stream from the same
// devices. A camera without a connection is skipped, so a pause does not pile up failures; reads
// cut off as the link goes still count as failed. soakPassed does not judge these numbers.
void CSoak::readFeatures()
{
    while (!m_stop.load()) {
        for (const std::unique_ptr<SCamera>& camera : m_cameras) {
            const TSharedPtr<CInternalCamera> device = camera->current();
            if (!device->isConnected(false))
                continue;
            uint64_t reads = 0;
            uint64_t failed = 0;
            for (const SFeature& feature : kFeatures) {
                ++reads;
                failed += readFeature(device, feature) ? 0 : 1;
            }
            // Taken only after the reads, so a slow device never holds up the grab thread at the
            // mutex.
            Guard guard(camera->mutex);
            camera->report.featureReads += reads;
            camera->report.featureReadsFailed += failed;
        }
        std::this_thread::sleep_for(kFeatureRoundPause);
    }
}

// Pauses one camera, holds it until the host has lost it, resumes it and waits for proof of
// recovery. It runs on the thread of run(), so no two cameras are paused at once.
void CSoak::pauseOnce(SCamera& camera)
{
    // Read before the pause, so that a reconnection made at any time after it shows as a higher
    // count.
    const uint64_t reconnections = camera.reconnections.load();
    // Raised before the camera is stopped, so the session's samples freeze before the pause can
    // cause losses. It stays raised if the pause fails, which only makes that session's
    // recoverable count stricter about what it includes.
    camera.pauseEpoch.fetch_add(1);
    camera.paused = true;
    if (!camera.pause()) {
        camera.paused = false;
        return;
    }
    const Clock::time_point start = Clock::now();
    const Clock::time_point minimum = start + std::chrono::seconds(m_config.pauseForSeconds);
    // held at least the configured time and until the host has seen the link go
    while (Clock::now() < start + kLinkLostBound && (Clock::now() < minimum || camera.current()->isConnected(true)))
        std::this_thread::sleep_for(kSlice);
    camera.resume();
    camera.paused = false;
    const uint64_t frames = camera.frames.load();
    const Clock::time_point resumed = Clock::now();
    bool recovered = false;
    while (!m_stop.load() && Clock::now() < resumed + kRecoveryBound && !recovered) {
        // Both are needed: a new connection alone does not show that the stream runs, and new
        // frames alone could still belong to the old session.
        recovered = camera.reconnections.load() > reconnections && camera.frames.load() > frames;
        std::this_thread::sleep_for(kSlice);
    }
    Guard guard(camera.mutex);
    // Counted whether or not the camera came back, so a difference between the two counters is a
    // failed recovery.
    ++camera.report.pauses;
    camera.report.pausesRecovered += recovered ? 1 : 0;
    std::printf("soak: %s: paused %.1f s, %s\n", camera.report.name.c_str(),
                std::chrono::duration<double>(resumed - start).count(),
                recovered ? "reconnected with frames again" : "NOT recovered within a minute");
    std::fflush(stdout);
}

// Sets up all cameras, starts the threads, waits for frames from each, then pauses the cameras in
// turn until the time is over. The checks that return early all come before the first thread is
// started.
SSoakReport CSoak::run()
{
    SSoakReport report;
    const Test::CTestNet& net = Test::CTestNet::instance();
    if (!net.present()) {
        report.failure = "not inside the test network (run through tools/testnet run or exec)";
        return report;
    }
    // Fake cameras come first, then simulators, and the index starts again at 0 for each kind.
    for (bool simulator : {false, true}) {
        const std::vector<std::string>& ips = simulator ? net.simIps() : net.cameraIps();
        for (size_t i = 0; i < ips.size(); ++i) {
            auto camera = std::make_unique<SCamera>();
            camera->ip = ips[i];
            camera->index = i;
            camera->simulator = simulator;
            camera->camera = Test::findByUnicast(ips[i]);
            camera->report.name = (simulator ? "simulator " : "fake camera ") + ips[i];
            camera->report.resends = simulator;  // the fake camera answers no PACKETRESEND
            if (!camera->camera) {
                report.failure = "no camera answers at " + ips[i];
                return report;
            }
            // a simulator drops by its own configuration (first transmissions only); a drop rule would
            // take resent packets too
            if (!simulator && !net.setLoss(i, m_config.lossPermille)) {
                report.failure = "the loss rule for " + ips[i] + " was not installed";
                return report;
            }
            // Held by pointer because the mutex and atomics cannot be moved, and because the
            // threads keep the address of their camera.
            m_cameras.push_back(std::move(camera));
        }
    }
    if (m_cameras.empty()) {
        report.failure = "the network has no camera";
        return report;
    }
    // The list is complete here and does not change while the threads run, so they walk it without
    // a lock.
    for (const std::unique_ptr<SCamera>& camera : m_cameras)
        m_threads.emplace_back([this, raw = camera.get()] { grab(*raw); });
    m_threads.emplace_back([this] { readFeatures(); });

    const Clock::time_point begin = Clock::now();
    bool flowing = false;
    while (!flowing && Clock::now() < begin + kFirstFramesBound) {
        flowing = true;
        for (const std::unique_ptr<SCamera>& camera : m_cameras)
            flowing = flowing && camera->frames.load() > 0;
        std::this_thread::sleep_for(kSlice);
    }
    // The baseline is taken with the streams already flowing, so buffers and sockets set up at the
    // start are not taken for growth.
    report.rssKiBStart = statusField("VmRSS");
    report.fdsStart = openDescriptors();
    // No return here: the threads are running and must be stopped and joined below. The pause loop
    // is skipped since flowing is false.
    if (!flowing)
        report.failure = "not every camera delivered a frame within the first minute";

    // Counted from before the wait for first frames: if that took 20 s of a 600 s run, 580 s are
    // left. A pause begun just before the end is still carried through, so the run can last longer
    // than configured.
    const Clock::time_point end = begin + std::chrono::seconds(m_config.seconds);
    Clock::time_point nextPause = begin + std::chrono::seconds(m_config.pauseEverySeconds);
    size_t turn = 0;
    while (flowing && Clock::now() < end) {
        if (m_config.pauseEverySeconds > 0 && Clock::now() >= nextPause) {
            // The turn wraps around: three cameras are paused in the order 0, 1, 2, 0. The next
            // interval starts when this pause is finished, so recovery time adds to the spacing.
            pauseOnce(*m_cameras[turn++ % m_cameras.size()]);
            nextPause = Clock::now() + std::chrono::seconds(m_config.pauseEverySeconds);
        }
        std::this_thread::sleep_for(kSlice);
    }
    // measured while the road still runs, as at the start
    report.rssKiBEnd = statusField("VmRSS");
    report.fdsEnd = openDescriptors();
    m_stop = true;
    for (std::thread& thread : m_threads)
        thread.join();
    // Leaves nothing for the destructor to join.
    m_threads.clear();
    for (const std::unique_ptr<SCamera>& camera : m_cameras) {
        if (!camera->simulator)
            net.setLoss(camera->index, 0);
        Guard guard(camera->mutex);
        // The count lives in the atomic during the run and is copied only now, after the joins,
        // when it is final.
        camera->report.frames = camera->frames.load();
        report.cameras.push_back(camera->report);
    }
    return report;
}

// Checks in a fixed order and keeps the first reason: a failure of the run itself, then the
// cameras one by one, then memory, then descriptors.
bool soakPassed(const SSoakReport& report, std::string& why)
{
    std::ostringstream reason;
    if (!report.failure.empty())
        reason << report.failure;
    for (const SCameraReport& camera : report.cameras) {
        if (!reason.str().empty())
            break;
        if (camera.frames == 0)
            reason << camera.name << ": no frames";
        else if (camera.recoverableLost != 0)
            reason << camera.name << ": " << camera.recoverableLost << " frames lost that resend could recover";
        else if (camera.pausesRecovered != camera.pauses)
            reason << camera.name << ": " << camera.pauses - camera.pausesRecovered
                   << " pauses without a reconnection and frames after";
    }
    // Growth equal to the bound still passes: from 100000 KiB, 132768 is accepted and 132769 is
    // not.
    if (reason.str().empty() && kRssMeaningful && report.rssKiBEnd - report.rssKiBStart > kRssGrowthBoundKiB)
        reason << "resident memory grew from " << report.rssKiBStart << " to " << report.rssKiBEnd << " KiB";
    // Four more descriptors than at the start pass, five do not.
    if (reason.str().empty() && report.fdsEnd - report.fdsStart > kFdGrowthBound)
        reason << "open descriptors grew from " << report.fdsStart << " to " << report.fdsEnd;
    why = reason.str();
    return why.empty();
}

std::string formatReport(const SSoakReport& report)
{
    std::ostringstream out;
    // The causes listed need not add up to the lost total, because lostOf also counts frames given
    // up over too many resends or lost packets, and those have no column here.
    for (const SCameraReport& c : report.cameras)
        out << c.name << ": frames " << c.frames << ", lost " << c.lostFrames << " (recoverable " << c.recoverableLost
            << ": abandoned " << c.abandoned << ", missing blocks " << c.missingBlocks << ", error status "
            << c.errorFrames << "), dropped for want of a buffer " << c.droppedFrames << ", resent packets "
            << c.resentPackets << ", pauses " << c.pauses << " (recovered " << c.pausesRecovered << "), reconnections "
            << c.reconnections << ", reopenings " << c.reopenings << ", feature reads " << c.featureReads << " (failed "
            << c.featureReadsFailed << ")\n";
    out << "resident memory " << report.rssKiBStart << " -> " << report.rssKiBEnd << " KiB, open descriptors "
        << report.fdsStart << " -> " << report.fdsEnd << "\n";
    return out.str();
}

}  // namespace Dadad::Soak
