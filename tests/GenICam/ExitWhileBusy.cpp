// A camera application that ends in the middle of its work, with nothing stopped or closed, so that the
// library's end meets its threads under way. Usage: ExitWhileBusy CASE ENDING, where CASE is "callback"
// (a C handle grabbing into a frame callback that takes 30 ms), "reconnect" (a C handle in its
// reconnection loop: another client took control once this one had lost it) or "classes" (grabbing
// into a frame callback through the C++ classes), and ENDING is "return" (from main, whose locals go
// first) or "exit" (exit(0) from main, whose locals never go). Exits 0 when the work was under way at
// the end and the end took less than 5 s: an alarm set at the end kills the process otherwise. Runs in
// a test network with a simulator (tools/testnet run --sims 1), whose address it takes from
// TESTNET_SIM_IPS.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <GenICam/PYXApi.h>
#include <GenICam/StreamSource.h>
#include <GenICam/System.h>
#include <Infra/Vector.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/GvcpTestClient.h"

namespace {

using Vorna::GenICam::CFrame;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IStreamSource;
using Clock = std::chrono::steady_clock;

constexpr unsigned kEndBoundSeconds = 5;
constexpr auto kStateBound = std::chrono::seconds(20);
constexpr auto kCallbackMs = std::chrono::milliseconds(30);
constexpr int kFramesFirst = 3;
constexpr uint32_t kControlRegister = 0x0A00;

// Waits for done, polling; false after the bound.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + kStateBound;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string simulatorAddress()
{
    const char* ips = std::getenv("TESTNET_SIM_IPS");
    std::string first = ips == nullptr ? "" : ips;
    return first.substr(0, first.find(' '));
}

// A handle of the simulator, opened as a C caller opens one; null when that fails. The run before may
// have left control behind until the simulator's heartbeat timeout.
void* openHandle(const std::string& address)
{
    _PYX_DeviceList list = {};
    uint32_t index = 0;
    void* handle = nullptr;
    if (PYX_EnumDevicesByUnicast(&list, address.c_str()) != PYX_STATUS_OK || list.nDevNum != 1 ||
        PYX_CreateHandle(&handle, PYX_MODE_BY_INDEX, &index) != PYX_STATUS_OK ||
        !waitFor([handle] { return PYX_Open(handle) == PYX_STATUS_OK; }))
        return nullptr;
    return handle;
}

std::atomic<int> g_frames{0};

void slowFrame(_PYX_Frame* frame, void*)
{
    if (frame->pData != nullptr)
        ++g_frames;
    std::this_thread::sleep_for(kCallbackMs);
}

bool grabIntoCallback(const std::string& address)
{
    void* const handle = openHandle(address);
    if (handle == nullptr || PYX_AttachGrabbing(handle, &slowFrame, nullptr) != PYX_STATUS_OK ||
        PYX_StartGrabbing(handle) != PYX_STATUS_OK)
        return false;
    return waitFor([] { return g_frames.load() >= kFramesFirst; });
}

uint8_t connectState(void* value)
{
    const auto handle = CPYXCCommon::getInstance().getDeviceHandlePtr(value);
    return handle ? handle->connectRecord().state.load() : 0xFF;
}

// What main holds while the work goes on, as an application holds it: gone at a return from main,
// before the statics; never destroyed by exit.
struct SWork
{
    // the other client of the reconnection case, holding control with its heartbeat
    std::unique_ptr<Dadad::Test::CGvcpTestClient> other;
    ICameraPtr camera;
    Vorna::Memory::TSharedPtr<IStreamSource> stream;
};

bool loopReconnecting(const std::string& address, SWork& work)
{
    void* const handle = openHandle(address);
    if (handle == nullptr)
        return false;
    // the handle gives control up; its heartbeat sees the loss and the handle goes off line
    uint32_t length = 4;
    if (PYX_InternalWriteReg(handle, kControlRegister, 0, &length) != PYX_STATUS_OK ||
        !waitFor([handle] { return connectState(handle) == CPYXHandle::kStateOffline; }))
        return false;
    // another client takes control before the handle's heartbeat finds the camera again, so that the
    // reconnection that follows is refused at every attempt
    work.other = std::make_unique<Dadad::Test::CGvcpTestClient>(address);
    if (!work.other->open() || !work.other->takeControl())
        return false;
    return waitFor([handle] { return connectState(handle) == CPYXHandle::kStateReconnecting; });
}

void countFrame(const CFrame& frame)
{
    if (frame.valid())
        ++g_frames;
    std::this_thread::sleep_for(kCallbackMs);
}

bool grabThroughClasses(const std::string& address, SWork& work)
{
    CSystem& system = CSystem::getInstance();
    Vorna::Infra::TVector<ICameraPtr> cameras;
    CSystem::_DiscoveryModeInfo target = {};
    std::snprintf(target.data, sizeof(target.data), "%s", address.c_str());
    if (!system.discoveryEx(cameras, CSystem::eDiscoveryUnicast, target) || cameras.size() != 1)
        return false;
    const ICameraPtr camera = work.camera = cameras[0];
    if (!waitFor([camera] { return camera->connect(Vorna::GenICam::ICamera::accessPermissionControl); }))
        return false;
    work.stream = system.createStreamSource(camera, 0);
    if (!work.stream || !work.stream->attachGrabbing(IStreamSource::FrameProc(&countFrame)) ||
        !work.stream->startGrabbing(0, IStreamSource::grabStrategySequential))
        return false;
    return waitFor([] { return g_frames.load() >= kFramesFirst; });
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 3 ? argv[1] : "";
    const std::string ending = argc == 3 ? argv[2] : "";
    const std::string address = simulatorAddress();
    if ((ending != "return" && ending != "exit") || address.empty()) {
        std::fprintf(stderr, "usage: %s callback|reconnect|classes return|exit (in a test network)\n", argv[0]);
        return 2;
    }
    SWork work;
    bool busy = false;
    if (kind == "callback")
        busy = grabIntoCallback(address);
    else if (kind == "reconnect")
        busy = loopReconnecting(address, work);
    else if (kind == "classes")
        busy = grabThroughClasses(address, work);
    if (!busy) {
        std::printf("%s: the work did not get under way\n", kind.c_str());
        return 1;
    }
    std::printf("%s: ending by %s while the work is under way\n", kind.c_str(), ending.c_str());
    std::fflush(stdout);
    alarm(kEndBoundSeconds);
    if (ending == "exit")
        std::exit(0);
    return 0;
}
