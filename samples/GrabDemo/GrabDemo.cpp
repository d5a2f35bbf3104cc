// Sample: what a camera application does on this host. It starts the library, discovers the GigE Vision
// cameras on every network card and prints each one's key, model, IP address and the card it was found
// on. Then it opens the first camera that lets it, reads the image format through the camera's own
// GenICam description, grabs a few frames on stream channel 0 and closes the camera again.
//
// Until the library's public classes exist, the sample reaches the camera system directly and links
// the library's objects statically.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <Infra/Component/Component.h>
#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenICam/Src/Tools.h"
#include "GenICam/Src/TransportLayer.h"
#include "GenTL/TLFrameBuffer.h"

using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalGigECameraInfo;
using Vorna::GenICam::CInternalGigEInterfaceInfo;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::GenICam::CTools;
using Vorna::GenICam::CTransportLayer;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::ITLInterface;

namespace {

constexpr uint16_t kChannel = 0;
constexpr int kBuffers = 4;
constexpr uint32_t kFrames = 10;
constexpr uint32_t kFrameTimeoutMs = 1000;
constexpr std::chrono::milliseconds kGrabBudget(10000);  // the whole grab, however the frames come
// A description asking for more per frame is not believed: the sample would only allocate in vain.
constexpr int64_t kMaxPayloadBytes = int64_t(256) << 20;

// Runs an undo step when the scope ends, unless dismissed.
template <typename TUndo>
class CScopeExit
{
public:
    explicit CScopeExit(TUndo undo)
        : m_undo(std::move(undo))
    {}
    CScopeExit(const CScopeExit&) = delete;
    CScopeExit& operator=(const CScopeExit&) = delete;
    ~CScopeExit() { m_undo(); }

private:
    TUndo m_undo;
};

// "error 0x...: text" of this thread's last library error.
std::string lastError()
{
    const int code = Vorna::Infra::getLastError();
    char text[32];
    std::snprintf(text, sizeof(text), "error 0x%08X", static_cast<unsigned>(code));
    return std::string(text) + ": " + Vorna::Infra::getErrorMessage(code);
}

void printCameras(CInternalSystem& system, const CInternalSystem::CameraList& cameras)
{
    std::printf("%zu camera(s) found\n", cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        const CInternalGigECameraInfo info(cameras[i]);
        CString model;
        CString ip;
        info.getModelName(model);
        info.getIpAddress(ip);
        CString cardIp;
        CString cardMac;
        const TSharedPtr<CInternalGigEInterfaceInfo> card = system.getGigEInterfaceInfoByCamera(cameras[i]);
        if (card) {
            card->getIpAddress(cardIp);
            card->getMacAddress(cardMac);
        }
        const auto tlInterface = cameras[i]->getImpl()->getTlInterfacePtr();
        const std::string interfaceName = tlInterface ? tlInterface->getName() : std::string("-");
        std::printf("camera %zu: key %s, model %s, ip %s\n", i, cameras[i]->getKey().c_str(), model.c_str(),
                    ip.c_str());
        std::printf("          interface %s (card %s, %s)\n", interfaceName.c_str(), cardMac.c_str(), cardIp.c_str());
    }
}

// A frame buffer from the camera's transport, for a camera of that interface; empty when the
// transport has none.
TComPtr<ITLFrameBuffer> makeFrameBuffer(int interfaceType, const TComPtr<ITLInterface>& owner)
{
    namespace Component = Vorna::Component;
    Component::IClient* client = nullptr;
    auto* factory = dynamic_cast<ITLFrameBuffer::IFactory*>(Component::Detail::CComponentHelper::getComponentFactory(
        ITLFrameBuffer::interfaceName(), CTools::getClassId(interfaceType), CString(), client));
    ITLFrameBuffer* buffer = nullptr;
    if (factory != nullptr)
        buffer = dynamic_cast<ITLFrameBuffer*>(
            Component::Detail::CComponentHelper::makeComponentObject(factory->create(owner)));
    if (buffer == nullptr) {
        Component::Detail::releaseClient(client);
        return TComPtr<ITLFrameBuffer>();
    }
    return TComPtr<ITLFrameBuffer>(buffer, client);
}

// The camera's node map, built from the GenICam description it serves; empty (with the reason
// printed) when the description cannot be read or used.
GenApi::CNodeMapRef loadNodeMap(CTLDeviceWrap& device)
{
    uint8_t* xml = nullptr;
    uint32_t length = 0;
    CString fileName;
    if (!device.downLoadXML(&xml, length, fileName)) {
        std::printf("cannot read the camera's GenICam description (%s)\n", lastError().c_str());
        return GenApi::CNodeMapRef();
    }
    std::vector<std::string> pieces;
    CTools::splitStr(fileName.c_str(), ".", pieces);
    const bool zipped = !pieces.empty() && pieces.back() == "zip";
    GenApi::CNodeMapFactory factory(zipped ? GenApi::ContentType_ZippedXml : GenApi::ContentType_Xml, xml, length);
    GenApi::CNodeMapRef map(factory.CreateNodeMap());
    if (map._Ptr == nullptr)
        std::printf("cannot use the camera's GenICam description %s: %s\n", fileName.c_str(),
                    factory.GetLastError().c_str());
    else
        std::printf("GenICam description %s (%u bytes)\n", fileName.c_str(), length);
    return map;
}

// The symbolic name of a pixel format code in the camera's PixelFormat enumeration, else the code.
std::string pixelFormatName(const GenApi::CEnumerationPtr& formats, uint32_t code)
{
    if (formats) {
        GenApi::IEnumEntry* entry = formats->GetEntry(code);
        if (entry != nullptr)
            return entry->GetSymbolic().c_str();
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", code);
    return text;
}

// Sets an integer feature when the camera has it writable; a camera without it needs nothing.
void setIfWritable(const GenApi::CNodeMapRef& map, const char* feature, int64_t value)
{
    GenApi::CIntegerPtr node = map._GetNode(feature);
    if (node && GenApi::IsWritable(node))
        node->SetValue(value);
}

// Grabs up to kFrames frames from an opened camera and prints them; the number of frames that arrived.
// The node map's calls throw on a failed access; the caller catches.
uint32_t grab(const TSharedPtr<CInternalCamera>& camera, const GenApi::CNodeMapRef& map)
{
    GenApi::CIntegerPtr width = map._GetNode("Width");
    GenApi::CIntegerPtr height = map._GetNode("Height");
    GenApi::CIntegerPtr payloadSize = map._GetNode("PayloadSize");
    GenApi::CEnumerationPtr pixelFormat = map._GetNode("PixelFormat");
    GenApi::CCommandPtr start = map._GetNode("AcquisitionStart");
    GenApi::CCommandPtr stop = map._GetNode("AcquisitionStop");
    if (!width || !height || !payloadSize || !pixelFormat || !start || !stop) {
        std::printf(
            "the camera's description lacks Width, Height, PayloadSize, PixelFormat or AcquisitionStart/Stop\n");
        return 0;
    }
    const int64_t payload = payloadSize->GetValue();
    std::printf("Width %" PRId64 ", Height %" PRId64 ", PixelFormat %s, PayloadSize %" PRId64 "\n", width->GetValue(),
                height->GetValue(), pixelFormat->ToString().c_str(), payload);
    if (payload <= 0 || payload > kMaxPayloadBytes) {
        std::printf("implausible payload size %" PRId64 "\n", payload);
        return 0;
    }

    CStreamSourceManager& streams = CStreamSourceManager::getInstance();
    TWeakPtr<CTLStreamWrap> weakStream;
    if (!streams.getTLStream(camera, weakStream, kChannel)) {
        std::printf("cannot open stream channel %u (%s)\n", kChannel, lastError().c_str());
        return 0;
    }
    CScopeExit closeChannel([&weakStream] { CStreamSourceManager::getInstance().DestroyTLStream(weakStream); });
    const TSharedPtr<CTLStreamWrap> stream = weakStream.lock();
    if (!stream || !stream->setPayloadSize(static_cast<uint32_t>(payload))) {
        std::printf("cannot size the stream (%s)\n", lastError().c_str());
        return 0;
    }
    std::vector<TComPtr<ITLFrameBuffer>> buffers;
    for (int i = 0; i < kBuffers; ++i) {
        TComPtr<ITLFrameBuffer> buffer =
            makeFrameBuffer(camera->getImpl()->getInterfaceType(), camera->getImpl()->getTlInterfacePtr());
        if (!buffer || !buffer->allocDataMem(static_cast<uint32_t>(payload)) || !stream->queueBuffer(buffer)) {
            std::printf("cannot make and queue frame buffer %d (%s)\n", i, lastError().c_str());
            return 0;
        }
        buffers.push_back(buffer);
    }

    // the transport parameters stay fixed while the camera streams
    setIfWritable(map, "TLParamsLocked", 1);
    CScopeExit unlock([&map] {
        try {
            setIfWritable(map, "TLParamsLocked", 0);
        } catch (const std::exception& e) {
            std::printf("cannot unlock the transport parameters: %s\n", e.what());
        }
    });
    if (!stream->acquisitionStart(CTLStreamWrap::grabStrategySequential)) {
        std::printf("cannot start the stream (%s)\n", lastError().c_str());
        return 0;
    }
    CScopeExit stopStream([&stream] { stream->acquisitionStop(); });
    start->Execute();
    CScopeExit stopCamera([&stop] {
        try {
            stop->Execute();
        } catch (const std::exception& e) {
            std::printf("cannot stop the camera: %s\n", e.what());
        }
    });

    uint32_t frames = 0;
    uint32_t timeouts = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    for (uint32_t attempt = 0; attempt < 2 * kFrames && frames < kFrames; ++attempt) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kGrabBudget - (Clock::now() - begin));
        if (left.count() <= 0)
            break;
        const uint32_t wait = static_cast<uint32_t>(std::min<int64_t>(kFrameTimeoutMs, left.count()));
        TComPtr<ITLFrameBuffer> frame;
        if (!stream->getNextBuffer(frame, wait) || !frame) {
            ++timeouts;
            std::printf("no frame within %u ms\n", wait);
            continue;
        }
        unsigned long blockId = 0;
        unsigned int frameWidth = 0;
        unsigned int frameHeight = 0;
        unsigned int format = 0;
        unsigned int bytes = 0;
        frame->getBlockId(&blockId);
        frame->getImageWidth(frameWidth);
        frame->getImageHeight(frameHeight);
        frame->getImageFormat(format);
        frame->getImageSize(bytes);
        ++frames;
        std::printf("frame %2u: block id %lu, %ux%u, %s, %u bytes\n", frames, blockId, frameWidth, frameHeight,
                    pixelFormatName(pixelFormat, format).c_str(), bytes);
        if (!stream->queueBuffer(frame))
            std::printf("cannot queue the buffer again (%s)\n", lastError().c_str());
    }
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();

    Vorna::QXGenTL::StreamStatisticsInfo info = {};
    info.type = 0;  // GigE Vision
    unsigned int lost = 0;
    const bool haveStatistics = stream->getStatisticsInfo(info);
    const bool haveLost = stream->getLostFrameCount(&lost);
    std::printf("grabbed %u frame(s) in %" PRId64 " ms, %u timeout(s)", frames, elapsed, timeouts);
    if (haveLost)
        std::printf(", lost %u frame(s)", lost);
    if (haveStatistics)
        std::printf("; stream: %u received, %u packets resent, %u lost packets, %.1f fps", info.resultReceived,
                    info.resendPacket, info.lostPacket, info.fps);
    std::printf("\n");
    return frames;
}

// Connects the camera's device, grabs and disconnects; false when the camera could not be opened.
bool openAndGrab(size_t index, const TSharedPtr<CInternalCamera>& camera, uint32_t& frames)
{
    const TSharedPtr<CTLDeviceWrap> device = camera->getImpl()->getTLDeviceWrapWptr().lock();
    if (!device) {
        std::printf("camera %zu: gone\n", index);
        return false;
    }
    if (!device->connect()) {
        std::printf("camera %zu: cannot open it (%s)\n", index, lastError().c_str());
        return false;
    }
    std::printf("camera %zu: opened %s\n", index, camera->getKey().c_str());
    CScopeExit disconnect([&device, &camera] {
        CStreamSourceManager::getInstance().CloseCameraAllStream(camera->getImpl()->getTLDeviceWrapWptr());
        device->disConnect();
    });
    try {
        // the port is declared first so that it outlives the node map that reads through it
        CTransportLayer port(device);
        GenApi::CNodeMapRef map = loadNodeMap(*device);
        if (map._Ptr == nullptr)
            return true;
        map._Connect(&port);
        frames = grab(camera, map);
    } catch (const std::exception& e) {
        std::printf("camera %zu: %s\n", index, e.what());
    }
    return true;
}

}  // namespace

int main()
{
    CInternalSystem& system = CInternalSystem::getInstance();
    std::printf("library version %s\n", system.getVersion().c_str());

    CInternalSystem::CameraList cameras;
    system.discovery(cameras, CInternalSystem::typeGige);
    printCameras(system, cameras);

    uint32_t frames = 0;
    bool opened = false;
    for (size_t i = 0; i < cameras.size() && !opened; ++i)
        opened = openAndGrab(i, cameras[i], frames);
    if (!opened)
        std::printf("no camera could be opened\n");
    return frames > 0 ? 0 : 1;
}
