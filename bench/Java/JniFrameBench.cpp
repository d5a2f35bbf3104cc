// The Java frame path inside a Java virtual machine of the program's own (no JNI checks), over the fake transport,
// which always has a frame ready, and over the in-process simulator's stream in a network namespace of its own
// (root): 640 x 480 and 2048 x 2048, raw Mono8 and BGR24 and Mono8 from BayerRG8.
//   BM_GetFrame: JniApi.getFrame against IStreamSource::getFrame plus the layer's conversion, alternating frame by
//     frame on the same stream: wall and CPU microseconds per frame of each, frames per second, the ratio, the
//     Java bytes allocated per frame.
//   BM_Delivery: the frame callback's delivery of a fetched frame (FrameData and the call of frameArgProc) on a
//     thread attached for it, as the library's threads are, and on a thread attached before, against a C++
//     callback's conversion of the same frame: the share of the attach and detach, the Java bytes per delivery.
//   BM_CallbackStream: frames per second reaching a Java callback from the library's delivery thread, against a
//     C++ callback converting them, in alternating windows.
//   BM_HandleCheck: isGrabbing calls per second from 1, 4 and 16 Java threads on one handle.
// Run it on an otherwise idle machine (the load average is printed with the context).
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <jni.h>

#include <GenICam/Frame.h>
#include <GenICam/StreamSource.h>

#include "Config.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniHandle.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "ImageConvert/ImageConvert.h"
#include "Java/EmbeddedJvm.h"
#include "Support/FakeStream.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/NamespaceSimulator.h"
#include "Support/StreamCamera.h"
#include "Support/SystemCameras.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CLocalFrame;
using Dadad::Test::CStreamCamera;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CJniClassManager;
using Vorna::GenICam::CJniCommon;
using Vorna::GenICam::CJniHandle;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IStreamSourcePtr;
using Vorna::Memory::TSharedPtr;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr jint kWaitMs = 2000;
constexpr auto kStreamWindow = std::chrono::milliseconds(200);
constexpr jlong kHandleCheckMs = 200;

enum ESource
{
    kFake = 0,
    kSimulator = 1,
};

// What a case converts: the camera's pixel format and the handle's output format.
struct SLayout
{
    const char* name;
    uint32_t pixelFormat;
    const char* outFormat;  // EImageOutFormat constant
    uint32_t layerOutput;   // CImageConvert output; 0 for raw
};

const SLayout kLayouts[] = {
    {"raw Mono8", kMono8, "RAW", 0},
    {"BGR24 from BayerRG8", kBayerRG8, "BGR24", 1},
    {"Mono8 from BayerRG8", kBayerRG8, "MONO8", 3},
};

double threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Wall and CPU time of one step, summed over the frames.
struct SMeter
{
    double wallUs = 0;
    double cpuUs = 0;
    int64_t frames = 0;

    template <class Step>
    bool measure(Step step)
    {
        const auto wall = Clock::now();
        const double cpu = threadCpuUs();
        const bool done = step();
        cpuUs += threadCpuUs() - cpu;
        wallUs += std::chrono::duration<double, std::micro>(Clock::now() - wall).count();
        frames += done ? 1 : 0;
        return done;
    }
    double wallPerFrame() const { return frames > 0 ? wallUs / static_cast<double>(frames) : 0; }
    double cpuPerFrame() const { return frames > 0 ? cpuUs / static_cast<double>(frames) : 0; }
};

// The layer's conversion of frame into target, as a C++ caller makes it; the raw layout needs none.
bool convertInCpp(const CFrame& frame, uint32_t layerOutput, std::vector<unsigned char>& target)
{
    if (layerOutput == 0)
        return frame.valid();
    IMGCNV_SImageDesc desc = {frame.getImageWidth(),     frame.getImageHeight(), frame.getImagePadddingX(),
                              frame.getImagePadddingY(), frame.getImageSize(),   frame.getImagePixelFormat()};
    const uint32_t rows = desc.nHeight % 2 != 0 && desc.nHeight > 1 ? desc.nHeight + 1 : desc.nHeight;
    target.resize(size_t{desc.nWidth} * rows * (layerOutput == 3 ? 1 : 3));
    uint32_t length = 0;
    const auto* source = static_cast<const unsigned char*>(frame.getImage());
    const IMGCNV_EErr status = layerOutput == 3 ? IMGCNV_ConvertToMono8_Ex(source, &desc, target.data(), &length, 0)
                                                : IMGCNV_ConvertToBGR24_Ex(source, &desc, target.data(), &length, 0);
    benchmark::DoNotOptimize(target.data());
    return status == IMGCNV_OK;
}

jobject staticConstant(JNIEnv* e, const char* className, const char* name)
{
    jclass type = e->FindClass(className);
    const std::string signature = std::string("L") + className + ";";
    jobject found = e->GetStaticObjectField(type, e->GetStaticFieldID(type, name, signature.c_str()));
    e->DeleteLocalRef(type);
    return found;
}

jclass benchClass(JNIEnv* e)
{
    return e->FindClass("com/company/dadad/bench/JniBench");
}

jlong allocatedBytes(JNIEnv* e)
{
    jclass bench = benchClass(e);
    const jlong bytes = e->CallStaticLongMethod(bench, e->GetStaticMethodID(bench, "allocatedBytes", "()J"));
    e->DeleteLocalRef(bench);
    return bytes;
}

// One grabbing handle per source and image, made at first use and kept for the program.
class CBenchCamera
{
public:
    virtual ~CBenchCamera() = default;
    jlong handle() const { return m_value; }
    const TSharedPtr<CJniHandle>& object() const { return m_handle; }
    IStreamSourcePtr stream() const { return m_handle ? m_handle->getHandleStreamSptr() : IStreamSourcePtr(); }
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

protected:
    // A handle over camera with the output format of layout, grabbing.
    bool grab(const TSharedPtr<CInternalCamera>& camera, const SLayout& layout, bool open)
    {
        JNIEnv* const e = Dadad::Test::jniEnv();
        CLocalFrame frame(e);
        m_value = CJniCommon::getInstance().createHandle(e, ICameraPtr(new CCamera(camera)));
        m_handle = CJniCommon::getInstance().getHandle(m_value);
        if (!m_handle)
            return fail("no handle");
        if (open ? !JNI_open(e, nullptr, m_value)
                 : !(m_handle->createCameraEventSubscribe() && m_handle->createCameraStreamSource()))
            return fail("not opened");
        jobject format = staticConstant(e, "com/company/dadad/enumeration/EImageOutFormat", layout.outFormat);
        jobject strategy = staticConstant(e, "com/company/dadad/enumeration/EGrabStrategy", "SEQUENTIAL");
        if (!JNI_setImageOutFormat(e, nullptr, m_value, format) || !JNI_setBufferCount(e, nullptr, m_value, 8) ||
            !JNI_startGrabbing(e, nullptr, m_value, strategy))
            return fail("not grabbing");
        m_ok = true;
        return true;
    }
    bool fail(const char* why)
    {
        m_error = why;
        return false;
    }

private:
    jlong m_value = 0;
    TSharedPtr<CJniHandle> m_handle;
    bool m_ok = false;
    std::string m_error;
};

class CFakeBenchCamera : public CBenchCamera
{
public:
    CFakeBenchCamera(uint32_t width, uint32_t height, const SLayout& layout, const std::string& serial)
        : m_fake(CInternalSystem::typeGige, serial, Dadad::Test::Fixture::xml())
    {
        if (!m_fake.camera() || !m_fake.stream()) {
            fail("no fake camera");
            return;
        }
        m_fake.setRegister(Dadad::Test::kWidthRegister, width);
        m_fake.setRegister(Dadad::Test::kHeightRegister, height);
        m_fake.setRegister(Dadad::Test::kPixelFormatRegister, kMono8);
        m_fake.stream()->script([&](Dadad::Test::SFakeStreamState& s) {
            s.frame.width = width;
            s.frame.height = height;
            s.frame.pixelFormat = layout.pixelFormat;
        });
        grab(m_fake.camera(), layout, false);
    }

private:
    CStreamCamera m_fake;
};

class CSimulatorBenchCamera : public CBenchCamera
{
public:
    // An address of its own: the camera system keeps the card of an earlier simulator under its address.
    CSimulatorBenchCamera(uint32_t width, uint32_t height, const SLayout& layout, const std::string& serial,
                          const std::string& address)
        : m_sim(address, config(width, height, layout, serial))
    {
        if (!m_sim.ok()) {
            fail("no simulator in a namespace of its own (root?)");
            return;
        }
        // the camera's sockets and the stream's threads are made in the namespace
        const Dadad::Test::CNamespaceScope inside(m_sim.namespaceName());
        const TSharedPtr<CInternalCamera> camera = Dadad::Test::findByUnicast(m_sim.address());
        if (!camera) {
            fail("the simulator is not found");
            return;
        }
        grab(camera, layout, true);
    }

private:
    static Dadad::Gvsim::SConfig config(uint32_t width, uint32_t height, const SLayout& layout,
                                        const std::string& serial)
    {
        Dadad::Gvsim::SConfig made;
        made.width = width;
        made.height = height;
        made.pixelFormat = layout.pixelFormat;
        made.serial = serial;
        // fast enough that the receiving side, not the camera, sets the pace of the small image
        made.frameRate = width * height > 1000000 ? 60 : 500;
        return made;
    }

    Dadad::Test::CNamespaceSimulator m_sim;
};

CBenchCamera& benchCamera(int source, int size, int layout)
{
    // kept to the end: the library's threads use them until the process ends
    static auto* const cameras = new std::map<std::tuple<int, int, int>, std::unique_ptr<CBenchCamera>>;
    static CFakeTransport* transport = nullptr;
    auto& made = (*cameras)[std::make_tuple(source, size, layout)];
    if (!made) {
        const uint32_t width = size == 0 ? 640 : 2048;
        const uint32_t height = size == 0 ? 480 : 2048;
        const std::string serial = "JNIBENCH" + std::to_string(source) + std::to_string(size) + std::to_string(layout);
        if (source == kFake) {
            // the fake transport takes the real one's place for good: the simulator cases run before
            if (transport == nullptr)
                transport = new CFakeTransport("GigeVision");
            made = std::make_unique<CFakeBenchCamera>(width, height, kLayouts[layout], serial);
        } else {
            const std::string address = "10.79." + std::to_string(1 + size * 3 + layout) + ".1";
            made = std::make_unique<CSimulatorBenchCamera>(width, height, kLayouts[layout], serial, address);
        }
    }
    return *made;
}

std::string label(const benchmark::State& state)
{
    return std::string(state.range(0) == kFake ? "fake transport" : "simulator") + ", " +
           (state.range(1) == 0 ? "640x480" : "2048x2048") + ", " + kLayouts[state.range(2)].name;
}

void BM_GetFrame(benchmark::State& state)
{
    CBenchCamera& camera = benchCamera(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                       static_cast<int>(state.range(2)));
    if (!camera.ok()) {
        state.SkipWithError(camera.error().c_str());
        return;
    }
    JNIEnv* const e = Dadad::Test::jniEnv();
    CLocalFrame frame(e);
    jclass frames = e->FindClass("com/company/dadad/api/FrameData");
    jobject data = e->NewObject(frames, e->GetMethodID(frames, "<init>", "()V"));
    const IStreamSourcePtr stream = camera.stream();
    const uint32_t layerOutput = kLayouts[state.range(2)].layerOutput;
    std::vector<unsigned char> converted;
    SMeter java;
    SMeter fetch;
    SMeter cpp;
    jlong javaBytes = 0;
    for (auto _ : state) {
        const jlong before = allocatedBytes(e);
        java.measure([&] { return JNI_getFrame(e, nullptr, camera.handle(), data, kWaitMs) == JNI_TRUE; });
        javaBytes += allocatedBytes(e) - before;
        CFrame fetched;
        cpp.measure([&] {
            return fetch.measure([&] { return stream->getFrame(fetched, kWaitMs); }) &&
                   convertInCpp(fetched, layerOutput, converted);
        });
    }
    state.SetLabel(label(state));
    state.counters["java_fps"] = java.wallUs > 0 ? 1e6 * static_cast<double>(java.frames) / java.wallUs : 0;
    state.counters["cpp_fps"] = cpp.wallUs > 0 ? 1e6 * static_cast<double>(cpp.frames) / cpp.wallUs : 0;
    state.counters["java_us"] = java.wallPerFrame();
    state.counters["cpp_us"] = cpp.wallPerFrame();
    state.counters["java_cpu_us"] = java.cpuPerFrame();
    state.counters["cpp_cpu_us"] = cpp.cpuPerFrame();
    state.counters["fetch_cpu_us"] = fetch.cpuPerFrame();
    state.counters["ratio_wall"] = cpp.wallPerFrame() > 0 ? java.wallPerFrame() / cpp.wallPerFrame() : 0;
    state.counters["ratio_cpu"] = cpp.cpuPerFrame() > 0 ? java.cpuPerFrame() / cpp.cpuPerFrame() : 0;
    state.counters["java_bytes"] =
        java.frames > 0 ? static_cast<double>(javaBytes) / static_cast<double>(java.frames) : 0;
    state.counters["lost"] = static_cast<double>(state.iterations() * 2 - java.frames - cpp.frames);
}

// Registers a counting Java callback for the frame kind of handle, as attachGrabbing does; returns it (a global
// reference).
jobject countingCallback(JNIEnv* e, CJniHandle& handle)
{
    jclass counting = e->FindClass("com/company/dadad/bench/JniBench$Counting");
    jobject made = e->NewObject(counting, e->GetMethodID(counting, "<init>", "()V"));
    jobject global = e->NewGlobalRef(made);
    e->DeleteLocalRef(made);
    e->DeleteLocalRef(counting);
    const Vorna::Infra::Detail::TScopedLock<Vorna::GenICam::CJniKindMutex> lock(
        handle.kindMutex(CJniClassManager::EKind::kFrame));
    handle.classManager().jniAttachFrameArgProc(e, global, nullptr);
    return global;
}

jlong countingField(JNIEnv* e, jobject counting, const char* name)
{
    jclass type = e->GetObjectClass(counting);
    jobject counter =
        e->GetObjectField(counting, e->GetFieldID(type, name, "Ljava/util/concurrent/atomic/AtomicLong;"));
    jclass atomic = e->GetObjectClass(counter);
    const jlong value = e->CallLongMethod(counter, e->GetMethodID(atomic, "get", "()J"));
    e->DeleteLocalRef(atomic);
    e->DeleteLocalRef(counter);
    e->DeleteLocalRef(type);
    return value;
}

void BM_Delivery(benchmark::State& state)
{
    CBenchCamera& camera = benchCamera(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                       static_cast<int>(state.range(2)));
    if (!camera.ok()) {
        state.SkipWithError(camera.error().c_str());
        return;
    }
    JNIEnv* const e = Dadad::Test::jniEnv();
    jobject counting = countingCallback(e, *camera.object());
    const IStreamSourcePtr stream = camera.stream();
    const uint32_t layerOutput = kLayouts[state.range(2)].layerOutput;
    SMeter attaching;
    SMeter attached;
    SMeter cpp;
    // a thread of the library's kind: not attached but for the delivery under way
    std::thread library([&] {
        std::vector<unsigned char> converted;
        JavaVM* const vm = Dadad::Test::embeddedVm();
        for (auto _ : state) {
            CFrame frame;
            if (!stream->getFrame(frame, kWaitMs))
                continue;
            attaching.measure([&] {
                camera.object()->CB_frameArgProc(frame);
                return true;
            });
            JNIEnv* env = nullptr;
            vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
            attached.measure([&] {
                camera.object()->CB_frameArgProc(frame);
                return true;
            });
            vm->DetachCurrentThread();
            cpp.measure([&] { return convertInCpp(frame, layerOutput, converted); });
        }
    });
    library.join();
    const jlong delivered = countingField(e, counting, "frames");
    state.SetLabel(label(state));
    state.counters["java_us"] = attaching.wallPerFrame();
    state.counters["java_attached_us"] = attached.wallPerFrame();
    state.counters["cpp_us"] = cpp.wallPerFrame();
    state.counters["ratio"] = cpp.wallPerFrame() > 0 ? attaching.wallPerFrame() / cpp.wallPerFrame() : 0;
    state.counters["attach_share"] =
        attaching.wallPerFrame() > 0 ? 1 - attached.wallPerFrame() / attaching.wallPerFrame() : 0;
    // only the deliveries on a thread attached for them start counting from nothing
    state.counters["java_bytes"] =
        attaching.frames > 0 ? static_cast<double>(countingField(e, counting, "bytes")) / static_cast<double>(delivered)
                             : 0;
    {
        const Vorna::Infra::Detail::TScopedLock<Vorna::GenICam::CJniKindMutex> lock(
            camera.object()->kindMutex(CJniClassManager::EKind::kFrame));
        camera.object()->classManager().jniDetchFrameArgProc(e, counting, nullptr);
    }
    e->DeleteGlobalRef(counting);
}

// The same frames to a Java callback and to a C++ one in turn, a window each.
void BM_CallbackStream(benchmark::State& state)
{
    CBenchCamera& camera = benchCamera(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                       static_cast<int>(state.range(2)));
    if (!camera.ok()) {
        state.SkipWithError(camera.error().c_str());
        return;
    }
    JNIEnv* const e = Dadad::Test::jniEnv();
    CLocalFrame frame(e);
    jclass countingType = e->FindClass("com/company/dadad/bench/JniBench$Counting");
    jobject counting = e->NewObject(countingType, e->GetMethodID(countingType, "<init>", "()V"));
    const IStreamSourcePtr stream = camera.stream();
    const uint32_t layerOutput = kLayouts[state.range(2)].layerOutput;

    struct SCppCallback
    {
        uint32_t layerOutput = 0;
        std::vector<unsigned char> converted;
        std::atomic<int64_t> frames{0};
        void onFrame(const CFrame& frame)
        {
            if (convertInCpp(frame, layerOutput, converted))
                frames.fetch_add(1);
        }
    } cpp;
    cpp.layerOutput = layerOutput;
    const Vorna::GenICam::IStreamSource::FrameProc cppProc(&SCppCallback::onFrame, &cpp);
    double javaSeconds = 0;
    double cppSeconds = 0;
    int64_t cppFrames = 0;
    for (auto _ : state) {
        const auto javaStart = Clock::now();
        JNI_attachGrabbing(e, nullptr, camera.handle(), counting);
        std::this_thread::sleep_for(kStreamWindow);
        JNI_detachGrabbing(e, nullptr, camera.handle(), counting);
        javaSeconds += std::chrono::duration<double>(Clock::now() - javaStart).count();
        const auto cppStart = Clock::now();
        const int64_t before = cpp.frames.load();
        stream->attachGrabbing(cppProc);
        std::this_thread::sleep_for(kStreamWindow);
        stream->detachGrabbing(cppProc);
        cppFrames += cpp.frames.load() - before;
        cppSeconds += std::chrono::duration<double>(Clock::now() - cppStart).count();
    }
    const double javaFrames = static_cast<double>(countingField(e, counting, "frames"));
    state.SetLabel(label(state));
    state.counters["java_fps"] = javaSeconds > 0 ? javaFrames / javaSeconds : 0;
    state.counters["cpp_fps"] = cppSeconds > 0 ? static_cast<double>(cppFrames) / cppSeconds : 0;
    state.counters["ratio_fps"] =
        cppFrames > 0 ? (javaFrames / javaSeconds) / (static_cast<double>(cppFrames) / cppSeconds) : 0;
    state.counters["java_bytes"] =
        javaFrames > 0 ? static_cast<double>(countingField(e, counting, "bytes")) / javaFrames : 0;
}

void BM_HandleCheck(benchmark::State& state)
{
    CBenchCamera& camera = benchCamera(kFake, 0, 0);
    if (!camera.ok()) {
        state.SkipWithError(camera.error().c_str());
        return;
    }
    JNIEnv* const e = Dadad::Test::jniEnv();
    jclass bench = benchClass(e);
    const jmethodID calls = e->GetStaticMethodID(bench, "handleCheckCalls", "(JIJ)J");
    double made = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        made += static_cast<double>(
            e->CallStaticLongMethod(bench, calls, camera.handle(), static_cast<jint>(state.range(0)), kHandleCheckMs));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    e->DeleteLocalRef(bench);
    state.counters["calls_per_s"] = seconds > 0 ? made / seconds : 0;
    state.counters["per_thread_per_s"] = seconds > 0 ? made / seconds / static_cast<double>(state.range(0)) : 0;
}

// Simulator cases first: once the fake transport is registered, the real one is not again.
void cases(benchmark::internal::Benchmark* bench, int source)
{
    for (int size = 0; size < 2; ++size) {
        for (int layout = 0; layout < 3; ++layout)
            bench->Args({source, size, layout});
    }
}

BENCHMARK(BM_GetFrame)->Apply([](benchmark::internal::Benchmark* b) { cases(b, kSimulator); })->UseRealTime();
BENCHMARK(BM_Delivery)->Apply([](benchmark::internal::Benchmark* b) { cases(b, kSimulator); })->UseRealTime();
BENCHMARK(BM_CallbackStream)
    ->Apply([](benchmark::internal::Benchmark* b) { cases(b, kSimulator); })
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_GetFrame)->Apply([](benchmark::internal::Benchmark* b) { cases(b, kFake); })->UseRealTime();
BENCHMARK(BM_Delivery)->Apply([](benchmark::internal::Benchmark* b) { cases(b, kFake); })->UseRealTime();
BENCHMARK(BM_CallbackStream)
    ->Apply([](benchmark::internal::Benchmark* b) { cases(b, kFake); })
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_HandleCheck)->Arg(1)->Arg(4)->Arg(16)->Iterations(5)->UseRealTime();

int runBenchmarks()
{
    CInternalSystem::getInstance();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        benchmark::AddCustomContext("load_average", std::to_string(load[0]) + " " + std::to_string(load[1]) + " " +
                                                        std::to_string(load[2]));
    const char* classPath = std::getenv("DADAD_JAVA_CLASSPATH");
    return Dadad::Test::runInJvm(classPath != nullptr ? classPath : DADAD_JAVA_BENCH_CLASSPATH, false, &runBenchmarks);
}
