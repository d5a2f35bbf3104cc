/*
 * Runs one camera's connection: opens the device, turns its XML into a node map wired to the
 * camera's port, and takes it all apart again. connect clears what an earlier connection left,
 * opens the device and lets finishConnectLocked load the XML and make the channel 0 stream; a
 * failure there goes back through disConnect. A timer run then gives the port its chunk table, and
 * must have ended before the map is dropped. m_connectMutex orders connecting and closing;
 * m_stateMutex guards the map and XML, and m_chunkMutex and m_eventMutex the two adapters.
 */
#include "GenICam/Src/InternalCameraImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "GenApi/GCException.h"
#include "GenApi/NodeMapFactory.h"
#include "GenApi/Pointer.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ParameterManager.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenICam/Src/Tools.h"
#include "GenICam/Src/TransportLayer.h"
#include "GigEStack/Src/GigeInterface.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kUnknownError = 0x10000000;
constexpr int kCameraOffline = 0x10000002;
constexpr int kCameraOpened = 0x10000005;
constexpr int kNodeRefused = 0x10000004;
constexpr int kInvalidParam = 0x10000007;
constexpr int kException = 8;
// The transport's code for a device whose control channel another host holds.
constexpr int kControlHeldElsewhere = 0x20000015;
// Only these two interface types get a chunk and an event adapter; cameras of other types work
// without them.
constexpr int kInterfaceGigE = 0;
constexpr int kInterfaceU3V = 1;
// GenApi's interface-type code of a port node.
constexpr GenApi::EInterfaceType kPortInterface = GenApi::intfIPort;
// The mapping may walk a large description; its worker's watchdog allows this long.
constexpr unsigned int kMappingTimeoutMs = 60000;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using RecursiveGuard = Infra::Detail::TScopedLock<Infra::CRecursiveMutex>;

// Asked by connect before it fetches the description texts, so that they are not read for a line
// that would not be printed.
bool isTraceEnabled()
{
    return KXlog4cpp::CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_TRACE);
}

// The name's last "."-separated piece is exactly "zip".
bool isZipped(const Infra::CString& fileName)
{
    // The comparison is case-sensitive: "cam.zip" is parsed as zipped, "cam.ZIP" as plain XML.
    std::vector<std::string> pieces;
    CTools::splitStr(std::string(fileName.data(), fileName.length()), ".", pieces);
    return !pieces.empty() && pieces.back() == "zip";
}

}  // namespace

// One lock for all cameras: buildNodeMap holds it while parsing, so cameras connecting at the same
// time build their maps one after another.
Infra::CMutex CInternalCamera::Impl::s_XmlLoadGuard;

void CInternalCamera::Impl::report(int code, const char* text)
{
    // The text goes in as an argument and not as the format, so a percent sign in a device's or
    // exception's message is printed as it stands.
    KXLOG_ERROR("%s", text);
    Detail::recordError(code, text);
}

void CInternalCamera::Impl::reportOffline()
{
    report(kCameraOffline, "camera offline");
}

void CInternalCamera::Impl::reportException(const char* what)
{
    // snprintf cuts to 511 characters and always ends the text. The frame takes 12 of them, so a
    // message of up to 499 characters fits whole; a longer one loses its tail and the closing
    // bracket.
    char text[512] = {};
    std::snprintf(text, sizeof(text), "exception:[%s]", what);
    report(kException, text);
}

// The port is made once and serves every later connection; dropping a node map only resets it.
// Code below therefore uses m_port without a null check.
CInternalCamera::Impl::Impl(int interfaceType, const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                            const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_interfaceType(interfaceType)
    , m_tlInterface(tlInterface)
    , m_device(device)
    , m_port(new CTransportLayer(device.lock()))
{}

// The timer calls mapChunkIds on this object, so no run may still be going when the members are
// destroyed.
CInternalCamera::Impl::~Impl()
{
    disConnect();
    // a device that refused to close leaves the mapping's run to be waited for here
    m_timer.stopAndWait();
}

// Each getter holds a strong reference for the whole call, so the wrapper cannot go away between
// the check and the read. The macro's argument names both this method and the wrapper's.
#define DADAD_CAMERA_TEXT_GETTER(name)                                                                                 \
    Infra::CString CInternalCamera::Impl::name() const                                                                 \
    {                                                                                                                  \
        const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();                                              \
        if (!device) {                                                                                                 \
            reportOffline();                                                                                           \
            return Infra::CString();                                                                                   \
        }                                                                                                              \
        return device->name();                                                                                         \
    }

DADAD_CAMERA_TEXT_GETTER(getKey)
DADAD_CAMERA_TEXT_GETTER(getVendorName)
DADAD_CAMERA_TEXT_GETTER(getModelName)
DADAD_CAMERA_TEXT_GETTER(getSerialNumber)
DADAD_CAMERA_TEXT_GETTER(getDeviceVersion)
DADAD_CAMERA_TEXT_GETTER(getManufactureInfo)
#undef DADAD_CAMERA_TEXT_GETTER

Infra::CString CInternalCamera::Impl::getName() const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        reportOffline();
        return Infra::CString();
    }
    const std::string name = device->getName();
    return Infra::CString(name.c_str(), name.size());
}

Infra::CString CInternalCamera::Impl::getInterfaceName() const
{
    // A missing interface gives empty text and records no error, unlike a missing device.
    if (!m_tlInterface)
        return Infra::CString();
    const std::string name = m_tlInterface->getName();
    return Infra::CString(name.c_str(), name.size());
}

bool CInternalCamera::Impl::isDriverInstalled(bool& installed) const
{
    // An empty interface pointer and an interface of another kind both give null here.
    auto* gige = dynamic_cast<QXGenTL::CGigeInterface*>(m_tlInterface.get());
    if (gige == nullptr)
        return false;
    installed = gige->isGigEDriverInstalled();
    return true;
}

bool CInternalCamera::Impl::isConnected(bool withLink) const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        reportOffline();
        return false;
    }
    return device->isConnected(withLink);
}

// The name outlives the connection: dropNodeMapLocked clears the XML bytes but not the name, so
// this still answers after a close, when getXml already gives false.
bool CInternalCamera::Impl::getDefXMLFilename(Infra::CString& name) const
{
    Guard lock(m_stateMutex);
    if (m_xmlFileName.empty()) {
        report(kNodeRefused, "m_defXmlFileName is empty");
        return false;
    }
    name = m_xmlFileName;
    return true;
}

bool CInternalCamera::Impl::getXml(std::vector<uint8_t>& bytes, Infra::CString& fileName) const
{
    // Bytes and name are copied under one lock, so they belong to the same download. Both outputs
    // are overwritten even when the answer is false.
    Guard lock(m_stateMutex);
    bytes = m_xml;
    fileName = m_xmlFileName;
    return !m_xml.empty();
}

void CInternalCamera::Impl::setPollingTimeUpdateParamSwitch(bool on)
{
    Guard lock(m_stateMutex);
    m_pollingSwitch = on;
}

bool CInternalCamera::Impl::getPollingTimeUpdateParamSwitch() const
{
    Guard lock(m_stateMutex);
    return m_pollingSwitch;
}

Memory::TSharedPtr<GenApi::CNodeMapRef> CInternalCamera::Impl::getNodeMap() const
{
    // The caller gets a strong reference and may keep the map past a disconnect; its nodes have
    // then been invalidated.
    Guard lock(m_stateMutex);
    return m_nodeMap;
}

bool CInternalCamera::Impl::connect(ECameraAccessPermission /*permission*/)
{
    // Must be recursive: a failure in finishConnectLocked calls disConnect, which takes the same
    // mutex again on this thread.
    RecursiveGuard lock(m_connectMutex);
    // The budget keeps a host that retries in a loop from flooding the log. Each failed open
    // spends one and disConnect refills it. With 1 left, a failure is still logged as an error;
    // the next attempt appears at trace level only, and without tracing the texts are not even
    // fetched.
    if (m_logBudget > 0 || isTraceEnabled()) {
        const Infra::CString vendor = getVendorName();
        const Infra::CString model = getModelName();
        const Infra::CString serial = getSerialNumber();
        const Infra::CString version = getDeviceVersion();
        if (m_logBudget > 0) {
            KXLOG_DETAIL("begin! Vendor=[%s], Model=[%s], SerialNumber=[%s], Version=[%s]", vendor.c_str(),
                         model.c_str(), serial.c_str(), version.c_str());
        } else {
            KXLOG_TRACE("begin! Vendor=[%s], Model=[%s], SerialNumber=[%s], Version=[%s]", vendor.c_str(),
                        model.c_str(), serial.c_str(), version.c_str());
        }
    }
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        reportOffline();
        return false;
    }
    // Asks for the link too: a device that is held open but no longer answers is not taken as
    // connected and goes through the full rebuild below.
    if (device->isConnected(true))
        return true;

    CStreamSourceManager::getInstance().CloseCameraAllStream(m_device);
    // a mapping still running from a connection the device lost would refill the port from that map
    m_timer.stopAndWait();
    dropNodeMapLocked();
    const Infra::CString key = device->getKey();
    CParameterManager::getInstance()->remove(key.c_str());
    // Kept for dropOfflineConnectionLocked, which has no device left to ask for the key.
    m_cacheKey = key;

    if (!device->connect()) {
        logOpenFailure(key);
        return false;
    }
    // With the budget spent, the start was not logged at detail level; the open has succeeded, so
    // the line is made up for here.
    if (m_logBudget == 0) {
        const Infra::CString vendor = getVendorName();
        const Infra::CString model = getModelName();
        const Infra::CString serial = getSerialNumber();
        const Infra::CString version = getDeviceVersion();
        KXLOG_DETAIL("begin! Vendor=[%s], Model=[%s], SerialNumber=[%s], Version=[%s]", vendor.c_str(), model.c_str(),
                     serial.c_str(), version.c_str());
    }
    return finishConnectLocked();
}

void CInternalCamera::Impl::logOpenFailure(const Infra::CString& key)
{
    // the key comes from before the open: asking the device now would replace the transport's error
    const int transportError = Infra::getLastError();
    // With the budget at 0 this returns before report, so no library code is recorded over the
    // transport's own error.
    if (m_logBudget == 0) {
        KXLOG_TRACE("connect fail! camera key : [%s]", key.c_str());
        return;
    }
    --m_logBudget;
    KXLOG_ERROR("connect fail! camera key : [%s]", key.c_str());
    // A transport code of 0x20000015 becomes 0x10000005; any other becomes 0x10000000.
    if (transportError == kControlHeldElsewhere)
        report(kCameraOpened, "the camera has been opened");
    else
        report(kUnknownError, "unknow error");
}

// Runs with m_connectMutex held and the device just opened. Every failure goes through disConnect,
// so that a false from connect does not leave a half-made connection in use.
bool CInternalCamera::Impl::finishConnectLocked()
{
    if (!loadGenICamXML())
        return failClosingLocked(kNodeRefused, "load xml fail");
    const Infra::CString key = getKey();
    const Memory::TSharedPtr<CInternalCamera> registered = CInternalSystem::getInstance().getCameraPtr(key);
    if (!registered)
        return failClosingLocked(kCameraOffline, "The camera could not be found by camera key.\n");
    // the key names the last scan's entry, which may be another object over another device wrapper
    // (a broadcast twin that cannot open): the stream is this camera's own, and without the self
    // reference there is none to make
    const Memory::TSharedPtr<CInternalCamera> self = m_self.lock();
    Memory::TWeakPtr<CTLStreamWrap> stream;
    const bool streamMade = CStreamSourceManager::getInstance().getTLStream(self, stream, 0);
    if (!streamMade) {
        KXLOG_ERROR("get stream failed, disconnect camera!");
        disConnect();
    }
    const Infra::CString serial = getSerialNumber();
    KXLOG_DETAIL("end, SerialNumber=[%s]!", serial.c_str());
    return streamMade;
}

bool CInternalCamera::Impl::failClosingLocked(int code, const char* text)
{
    KXLOG_ERROR("%s", text);
    disConnect();
    // recorded after the close, whose own calls leave codes of their own
    Detail::recordError(code, text);
    return false;
}

// Null means that parsing threw, with code 8 already recorded. A map without content comes back as
// an object whose _Ptr is null, which loadGenICamXML checks and reports itself.
std::unique_ptr<GenApi::CNodeMapRef> CInternalCamera::Impl::buildNodeMap(const std::vector<uint8_t>& xml, bool zipped)
{
    auto nodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
    Guard lock(s_XmlLoadGuard);
    try {
        if (zipped) {
            GenApi::CNodeMapFactory factory(GenApi::ContentType_ZippedXml, xml.data(), xml.size(),
                                            GenApi::CacheUsage_Automatic, false);
            nodeMap->_Attach(factory.CreateNodeMap(nodeMap->_GetDeviceName()));
        } else {
            // Built with an explicit size because the downloaded bytes need not end in a zero.
            const GenICam_3_0::gcstring text(reinterpret_cast<const char*>(xml.data()), xml.size());
            GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, text, GenApi::CacheUsage_Automatic, false);
            nodeMap->_Attach(factory.CreateNodeMap(nodeMap->_GetDeviceName()));
        }
    } catch (const GenICam_3_0::GenericException& e) {
        reportException(e.GetDescription());
        return nullptr;
    } catch (const std::exception& e) {
        reportException(e.what());
        return nullptr;
    }
    return nodeMap;
}

bool CInternalCamera::Impl::loadGenICamXML()
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        reportOffline();
        return false;
    }
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    Infra::CString fileName;
    if (!device->downLoadXML(&bytes, length, fileName)) {
        reportOffline();
        return false;
    }
    // the device replaces or frees its copy at its next download or close, maybe while ours is read
    std::vector<uint8_t> xml;
    // A download can succeed and still give no bytes; xml then stays empty, the stored XML is
    // emptied with it, and the load ends in false below.
    if (bytes != nullptr)
        xml.assign(bytes, bytes + length);
    {
        // Stored before parsing, so the file name can still be asked for when the description
        // turns out to be unusable.
        Guard lock(m_stateMutex);
        m_xmlFileName = fileName;
        m_xml = xml;
    }
    if (bytes == nullptr)
        return false;

    std::unique_ptr<GenApi::CNodeMapRef> built = buildNodeMap(xml, isZipped(fileName));
    if (!built)
        return false;
    if (built->_Ptr == nullptr) {
        report(kInvalidParam, "load device XML fail");
        return false;
    }
    KXLOG_TRACE("load device XML success");
    // Ownership moves to a shared pointer, because callers of getNodeMap and the mapping run hold
    // the map beside this object.
    const Memory::TSharedPtr<GenApi::CNodeMapRef> nodeMap(built.release());
    try {
        nodeMap->_Connect(m_port.get());
    } catch (const GenICam_3_0::GenericException& e) {
        reportException(e.GetDescription());
    }
    {
        // For other interface types the adapter stays empty, and attachExtendBuffer then ignores
        // their chunk data.
        RecursiveGuard chunkLock(m_chunkMutex);
        if (m_interfaceType == kInterfaceGigE)
            m_chunkAdapter = std::make_unique<GenApi::CChunkAdapterGEV>(nodeMap->_Ptr, -1);
        else if (m_interfaceType == kInterfaceU3V)
            m_chunkAdapter = std::make_unique<GenApi::CChunkAdapterU3V>(nodeMap->_Ptr, -1);
    }
    if (m_interfaceType == kInterfaceGigE || m_interfaceType == kInterfaceU3V) {
        Guard eventLock(m_eventMutex);
        m_eventAdapter = std::make_unique<GenApi::CEventAdapterGEV>(nodeMap->_Ptr);
    }
    {
        // Published only after the port and the adapters have been dealt with, so other threads do
        // not meet the map while it is being set up.
        Guard lock(m_stateMutex);
        m_nodeMap = nodeMap;
    }
    // Started after m_nodeMap is set, because mapChunkIds takes its map from there and does
    // nothing when it finds none.
    m_timer.start(Infra::TFunction1<void, unsigned long>(&Impl::mapChunkIds, this), 0, 0, 0, kMappingTimeoutMs);
    KXLOG_TRACE("load device XML success");
    return true;
}

// Runs on the timer. It collects the port nodes that carry a chunk ID in a local table and hands
// that to the port in one call, so the port is not filled piece by piece during the walk.
void CInternalCamera::Impl::mapChunkIds(unsigned long /*unused*/)
{
    Memory::TSharedPtr<GenApi::CNodeMapRef> nodeMap;
    {
        // Held only for the copy: the walk may be long, and getNodeMap and connect's other steps
        // need this lock meanwhile. The strong reference keeps the nodes alive.
        Guard lock(m_stateMutex);
        nodeMap = m_nodeMap;
    }
    if (!nodeMap)
        return;
    GenApi::node_vector nodes;
    try {
        nodeMap->_GetNodes(nodes);
    } catch (const GenICam_3_0::GenericException& e) {
        reportException(e.GetDescription());
    }
    CTransportLayer::ChunkMap chunks;
    for (GenApi::INode* node : nodes) {
        // The try sits inside the loop, so a node that throws is recorded and skipped while the
        // rest are still mapped.
        try {
            if (node->GetPrincipalInterfaceType() != kPortInterface)
                continue;
            GenApi::CChunkPortPtr chunkPort(node);
            if (!chunkPort.IsValid()) {
                char text[512] = {};
                std::snprintf(text, sizeof(text), "invalid portPtr(%p).", static_cast<void*>(node));
                report(kNodeRefused, text);
                continue;
            }
            // A port without a chunk ID does not describe chunk data and is left out of the table.
            const GenICam_3_0::gcstring idText = chunkPort->GetChunkID();
            if (idText.empty())
                continue;
            // The ID is hexadecimal text: "A001" gives 0xA001, which is 40961. Text that does not
            // start with a hexadecimal number leaves the preset 0xFFFFFFFF in place.
            unsigned int chunkId = 0xFFFFFFFF;
            std::sscanf(idText.c_str(), "%x", &chunkId);
            CTransportLayer::addChunkNodes(chunks, chunkId, node);
        } catch (const GenICam_3_0::GenericException& e) {
            reportException(e.GetDescription());
        } catch (const std::exception& e) {
            reportException(e.what());
        }
    }
    m_port->replaceChunkMap(chunks);
}

// Needs m_connectMutex held and the timer stopped, as its three callers see to. Calling it without
// a map does no harm: the resets then find nothing and the invalidation is skipped.
void CInternalCamera::Impl::dropNodeMapLocked()
{
    {
        // The adapters were given the map's bare pointer and do not keep it alive, so both are
        // destroyed before the map is let go.
        Guard eventLock(m_eventMutex);
        m_eventAdapter.reset();
    }
    // goes after the locks: the last reference may be this one
    Memory::TSharedPtr<GenApi::CNodeMapRef> dropped;
    {
        // a frame's chunk values are read under this lock, holding the map their port nodes belong to:
        // the port never keeps nodes of a map it no longer holds
        RecursiveGuard chunkLock(m_chunkMutex);
        m_chunkAdapter.reset();
        m_port->reset();
        // Taken inside m_chunkMutex. Code that needs both must keep this order, or two threads can
        // block each other.
        Guard lock(m_stateMutex);
        dropped = m_nodeMap;
        m_nodeMap.reset();
        m_xml.clear();
    }
    if (dropped) {
        // nodes that keep this map read through the port from now on, and so fail while it is closed
        try {
            dropped->_InvalidateNodes();
        } catch (const GenICam_3_0::GenericException& e) {
            reportException(e.GetDescription());
        }
    }
}

void CInternalCamera::Impl::attachExtendBuffer(EExtendType kind, const uint8_t* data, unsigned long length)
{
    // An empty buffer is ignored, so the values of the last attached one stay readable.
    if (length == 0 || data == nullptr)
        return;
    try {
        if (kind == chunkData) {
            RecursiveGuard lock(m_chunkMutex);
            if (!m_chunkAdapter)
                return;
            // The copy is needed because the adapter reads from the attached buffer after this
            // call, when the frame's memory may be in use again. Growing may move the storage;
            // that is harmless only because the new address is attached before the lock is
            // released.
            if (m_chunkCopy.size() < length)
                m_chunkCopy.resize(length);
            std::memcpy(m_chunkCopy.data(), data, length);
            // Clears what a longer frame left behind: when 600 bytes follow 1000, bytes 600 to 999
            // become zero.
            std::fill(m_chunkCopy.begin() + static_cast<std::ptrdiff_t>(length), m_chunkCopy.end(), uint8_t{0});
            m_chunkAdapter->AttachBuffer(m_chunkCopy.data(), static_cast<int64_t>(length), nullptr);
        } else if (kind == eventData) {
            Guard lock(m_eventMutex);
            if (!m_eventAdapter)
                return;
            // The adapter takes a 32-bit length, so a larger value is capped and not wrapped; this
            // matters where unsigned long has 64 bits.
            m_eventAdapter->DeliverMessage(data, static_cast<uint32_t>(std::min<unsigned long>(length, 0xFFFFFFFF)));
        }
    } catch (const GenICam_3_0::GenericException& e) {
        reportException(e.GetDescription());
    }
}

void CInternalCamera::Impl::dropOfflineConnectionLocked()
{
    // the device went first, so there is nothing to close; but what the connection made must go all
    // the same, or the cache keeps this camera's node map for as long as the library lives
    if (!m_cacheKey.empty())
        CParameterManager::getInstance()->remove(m_cacheKey.c_str(), m_self);
    // The same order as in disConnect: the mapping run ends before the map it walks is dropped.
    m_timer.stopAndWait();
    dropNodeMapLocked();
}

// Also cleans up after a connect that failed halfway, so the steps run whether or not the device
// is open; wasOpen decides only about the serial number and the log lines.
bool CInternalCamera::Impl::disConnect()
{
    RecursiveGuard lock(m_connectMutex);
    // Refilled even when the close fails, so the next failed opens are logged in full again.
    m_logBudget = kLogBudget;
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        dropOfflineConnectionLocked();
        // Reported after the cleanup, so that this is the code left as the last error.
        reportOffline();
        return false;
    }
    const bool wasOpen = device->isConnected(true);
    // Read before the close, because the closing log lines need it when the device is no longer
    // open.
    const Infra::CString serial = wasOpen ? device->getSerialNumber() : Infra::CString();
    if (wasOpen)
        KXLOG_DETAIL("begin, SerialNumber=[%s]!", serial.c_str());
    CStreamSourceManager::getInstance().CloseCameraAllStream(m_device);
    // When the device refuses to close, its streams are gone but the node map, the cached
    // parameters and a running mapping stay as they are.
    if (!device->disConnect()) {
        if (wasOpen)
            KXLOG_ERROR("end, SerialNumber=[%s]! (Device disConnect failed!)", serial.c_str());
        return false;
    }
    const Infra::CString key = device->getKey();
    // The cache entry goes before the map itself, so that later lookups under this key do not find
    // the parameters of the closed connection.
    CParameterManager::getInstance()->remove(key.c_str());
    m_timer.stopAndWait();
    dropNodeMapLocked();
    if (wasOpen)
        KXLOG_DETAIL("end, SerialNumber=[%s]!", serial.c_str());
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
