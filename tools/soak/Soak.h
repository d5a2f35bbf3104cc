// CSoak: the camera core's main road run for a long time in the test network: every camera (fake
// cameras and simulators) grabbed continuously under stream loss, each paused in turn past its
// heartbeat and resumed, closed and reopened every few minutes, and its features read from another
// thread all along. What it counts says whether the road held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Infra/SharedPtr.h>

namespace Vorna::GenICam {
class CInternalCamera;
}

namespace Dadad::Soak {

struct SSoakConfig
{
    unsigned seconds = 600;
    unsigned pauseEverySeconds = 60;
    // past the heartbeat time-out of both kinds of camera (3 s), so that the host loses them
    unsigned pauseForSeconds = 6;
    // shorter than the time between two pauses of one camera (twice the pause interval with two
    // cameras), so that reopenings happen besides the reconnections
    unsigned reopenEverySeconds = 100;
    unsigned lossPermille = 50;  // stream packets the fake cameras lose; simulators lose by their configuration
};

// What one camera went through.
struct SCameraReport
{
    std::string name;
    bool resends = false;          // the camera answers PACKETRESEND: its losses are recoverable
    uint64_t frames = 0;           // delivered whole
    uint64_t lostFrames = 0;       // abandoned or skipped, as the stream counted them:
    uint64_t abandoned = 0;        //   abandoned with packets missing
    uint64_t missingBlocks = 0;    //   block ids never seen
    uint64_t errorFrames = 0;      //   a packet carried an error status
    uint64_t droppedFrames = 0;    // overwritten for lack of a free buffer (not a loss of the link)
    uint64_t recoverableLost = 0;  // of those, on a camera that resends, outside a pause: must be 0
    uint64_t resentPackets = 0;    // asked for again
    uint64_t reconnections = 0;    // link lost, found again and reopened
    uint64_t reopenings = 0;       // closed and opened again on schedule
    uint64_t pauses = 0;
    uint64_t pausesRecovered = 0;  // pauses after which frames came again
    uint64_t featureReads = 0;
    uint64_t featureReadsFailed = 0;
};

struct SSoakReport
{
    std::vector<SCameraReport> cameras;
    long rssKiBStart = 0;
    long rssKiBEnd = 0;
    long fdsStart = 0;
    long fdsEnd = 0;
    std::string failure;  // empty when the run could go its length
};

// Resident memory may grow by this much over a run (allocator caches, the log's buffers) before it
// counts as growth; descriptors not at all beyond a few a reopening may hold for a moment.
constexpr long kRssGrowthBoundKiB = 32 * 1024;
constexpr long kFdGrowthBound = 4;

// True when the report shows the road held: frames on every camera, no recoverable frame lost, every
// pause recovered, memory (but in the AddressSanitizer build) and descriptors flat. why gets the first
// reason otherwise.
bool soakPassed(const SSoakReport& report, std::string& why);
std::string formatReport(const SSoakReport& report);

// Owns:      one grab thread per camera and one feature-reading thread, from run() until it returns.
// Calls in:  run() from one thread (it pauses and resumes the cameras itself).
// Locks:     each camera's m_mutex guards its camera pointer and report; no lock is held while calling
//            the library except for the short report updates.
class CSoak
{
public:
    explicit CSoak(const SSoakConfig& config);
    ~CSoak();
    CSoak(const CSoak&) = delete;
    CSoak& operator=(const CSoak&) = delete;

    // Needs the test network (TESTNET_* set by tools/testnet exec); fails at once outside it.
    SSoakReport run();

private:
    struct SCamera;

    void grab(SCamera& camera);
    bool grabSession(SCamera& camera);
    void readFeatures();
    void pauseOnce(SCamera& camera);

    const SSoakConfig m_config;
    std::vector<std::unique_ptr<SCamera>> m_cameras;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;  // last: they end first
};

}  // namespace Dadad::Soak
