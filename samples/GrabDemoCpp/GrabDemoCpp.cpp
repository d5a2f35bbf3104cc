// Sample: the same camera application in C++ over the library's public classes. It discovers the GigE
// Vision cameras, connects to the first one that lets it, reads and sets a few features, takes frames
// through a frame callback, prints the stream's statistics, and stops and disconnects. It exits 0 only
// when frames arrived.
#include <GenICam/Camera.h>
#include <GenICam/Frame.h>
#include <GenICam/ParamControl.h>
#include <GenICam/StreamSource.h>
#include <GenICam/System.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

using Vorna::GenICam::CFrame;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IStreamSource;
using Vorna::GenICam::IStreamSourcePtr;

constexpr int kFrames = 10;
constexpr auto kGrabBudget = std::chrono::seconds(10);  // the whole grab, however the frames come

// What the frame callback saw; the callback runs on the library's delivery thread.
struct SGrabbed
{
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
};
SGrabbed g_grabbed;

// Frames given to a callback belong to the library: the callback reads them and returns, and the buffer
// goes back to the stream when the last copy of the frame is dropped.
void onFrame(const CFrame& frame)
{
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(g_grabbed.mutex);
        if (g_grabbed.frames >= kFrames)
            return;
        number = ++g_grabbed.frames;
    }
    std::printf("frame %2d: block id %llu, %ux%u, %u bytes\n", number,
                static_cast<unsigned long long>(frame.getBlockId()), frame.getImageWidth(), frame.getImageHeight(),
                frame.getImageSize());
    g_grabbed.changed.notify_all();
}

void printFeatures(const ICameraPtr& camera)
{
    const auto format = CSystem::getInstance().createImageFormatControl(camera);
    const auto acquisition = CSystem::getInstance().createAcquisitionControl(camera);
    int64_t width = 0;
    int64_t height = 0;
    Vorna::Infra::CString pixelFormat;
    if (format && format->width().getValue(width) && format->height().getValue(height) &&
        format->pixelFormat().getValueSymbol(pixelFormat))
        std::printf("image %lldx%lld, %s\n", static_cast<long long>(width), static_cast<long long>(height),
                    pixelFormat.c_str());
    double rate = 0.0;
    if (acquisition && acquisition->acquisitionFrameRate().setValue(20.0) &&
        acquisition->acquisitionFrameRate().getValue(rate))
        std::printf("frame rate set to %.1f fps\n", rate);
}

// Frames by callback until kFrames came or the budget is spent; the number that came.
int grab(const IStreamSourcePtr& stream)
{
    if (!stream->attachGrabbing(IStreamSource::FrameProc(&onFrame)) ||
        !stream->startGrabbing(0, IStreamSource::grabStrategySequential)) {
        std::printf("cannot start grabbing\n");
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    {
        std::unique_lock<std::mutex> lock(g_grabbed.mutex);
        g_grabbed.changed.wait_until(lock, start + kGrabBudget, [] { return g_grabbed.frames >= kFrames; });
        frames = g_grabbed.frames;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // stop first: a callback may still be running until then
    stream->stopGrabbing();
    stream->detachGrabbing(IStreamSource::FrameProc(&onFrame));
    std::printf("grabbed %d frame(s) in %lld ms", frames, static_cast<long long>(elapsed));
    Vorna::QXGenTL::StreamStatisticsInfo statistics{};
    if (stream->getStatisticsInfo(statistics))
        std::printf("; stream: %u received, %u packets resent, %u lost packets, %.1f fps", statistics.resultReceived,
                    statistics.resendPacket, statistics.lostPacket, statistics.fps);
    std::printf("\n");
    return frames;
}

// Connects, grabs and disconnects; the number of frames, -1 when the camera cannot be opened.
int useCamera(size_t index, const ICameraPtr& camera)
{
    if (!camera->connect(ICamera::accessPermissionControl)) {
        std::printf("camera %zu: cannot open it\n", index);
        return -1;
    }
    std::printf("camera %zu: opened %s\n", index, camera->getKey());
    printFeatures(camera);
    int frames = 0;
    if (const IStreamSourcePtr stream = CSystem::getInstance().createStreamSource(camera, 0))
        frames = grab(stream);
    camera->disConnect();
    return frames;
}

}  // namespace

int main()
{
    CSystem& system = CSystem::getInstance();
    std::printf("library version %s\n", system.getVersion());
    Vorna::Infra::TVector<ICameraPtr> cameras;
    if (!system.discovery(cameras, CSystem::typeGige)) {
        std::printf("discovery failed\n");
        return 1;
    }
    std::printf("%zu camera(s) found\n", cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i)
        std::printf("camera %zu: key %s, model %s\n", i, cameras[i]->getKey(), cameras[i]->getModelName());
    for (size_t i = 0; i < cameras.size(); ++i) {
        const int frames = useCamera(i, cameras[i]);
        if (frames >= 0)
            return frames > 0 ? 0 : 1;
    }
    std::printf("no camera could be opened\n");
    return 1;
}
