// A camera application that returns from main while it streams: it opens the first camera that lets
// it, starts stream channel 0, takes a few frames and leaves with the acquisition running and nothing
// stopped, closed or disconnected. The process must still end with status 0 and nothing used after it
// was freed: the stream registry, made at load, outlives the system object, whose registries let the
// devices go at exit. Runs in a test network with a simulator (tools/testnet run --sims 1).
#include <cstdio>
#include <vector>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "Protocol.h"

namespace {

using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Vorna::QXGenTL::CGigeFrameBuffer;
using Vorna::QXGenTL::CGigETools;
using Vorna::QXGenTL::ITLFrameBuffer;
namespace Feature = Dadad::Gvsim::Feature;

constexpr int kBuffers = 4;
constexpr int kFrames = 3;
constexpr int kAttempts = 20;
constexpr uint32_t kFrameTimeoutMs = 1000;

bool readRegister(CTLDeviceWrap& device, uint32_t address, uint32_t& value)
{
    uint64_t wire = 0;
    uint32_t status = 0;
    if (!device.getRegister(address, &wire, status, true))
        return false;
    value = CGigETools::getInstance()->mbe32toh(static_cast<unsigned int>(wire));
    return true;
}

// True once kFrames frames came; the stream is left running.
bool grabAndLeave(const TSharedPtr<CInternalCamera>& camera)
{
    const TSharedPtr<CTLDeviceWrap> device = camera->getImpl()->getTLDeviceWrapWptr().lock();
    // a device counts as connected for its streams once its description is downloaded
    uint8_t* xml = nullptr;
    uint32_t xmlBytes = 0;
    Vorna::Infra::CString xmlName;
    uint32_t payload = 0;
    if (!device || !device->connect() || !device->downLoadXML(&xml, xmlBytes, xmlName) ||
        !readRegister(*device, Feature::PayloadSize, payload) || payload == 0)
        return false;
    TWeakPtr<CTLStreamWrap> weakStream;
    if (!CStreamSourceManager::getInstance().getTLStream(camera, weakStream, 0))
        return false;
    const TSharedPtr<CTLStreamWrap> stream = weakStream.lock();
    if (!stream || !stream->setPayloadSize(payload))
        return false;
    for (int i = 0; i < kBuffers; ++i) {
        TComPtr<ITLFrameBuffer> buffer(new CGigeFrameBuffer(camera->getImpl()->getTlInterfacePtr()), nullptr);
        if (!buffer->allocDataMem(payload) || !stream->queueBuffer(buffer))
            return false;
    }
    uint32_t status = 0;
    if (!stream->acquisitionStart(CTLStreamWrap::grabStrategySequential) ||
        !device->setRegister(Feature::AcquisitionStart, CGigETools::getInstance()->mhtobe32(1), status, true))
        return false;
    int frames = 0;
    for (int attempt = 0; attempt < kAttempts && frames < kFrames; ++attempt) {
        TComPtr<ITLFrameBuffer> frame;
        if (stream->getNextBuffer(frame, kFrameTimeoutMs) && frame) {
            ++frames;
            stream->queueBuffer(frame);
        }
    }
    std::printf("%d frame(s) grabbed from %s\n", frames, camera->getKey().c_str());
    return frames == kFrames;
}

}  // namespace

int main()
{
    CInternalSystem::CameraList cameras;
    CInternalSystem::getInstance().discovery(cameras, CInternalSystem::typeGige);
    for (const TSharedPtr<CInternalCamera>& camera : cameras) {
        if (grabAndLeave(camera)) {
            std::printf("returning while the camera streams\n");
            return 0;
        }
    }
    std::printf("no camera streamed\n");
    return 1;
}
