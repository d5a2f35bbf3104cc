/*
 * Puts a whole fake transport layer behind the library's factory registry, so tests can run
 * against invented cards and devices. Constructing a CFakeTransport registers five factories under
 * one class id, and destroying it takes them out again. What they create draws on a single
 * CFakeNetwork: tests add device records to its cards, an interface copies its card's records at
 * discovery, and a new device is given the shared state stored under its vendor and serial number.
 * The network also counts creations and discoveries. Its recursive mutex guards all this,
 * interface records included.
 */
#include "FakeTransport.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Support/FakeVersion.h"

namespace Dadad::Test {
namespace {

using Vorna::Component::TComPtr;
using Vorna::QXGenTL::CTLInfo;
using Vorna::QXGenTL::ITLDevice;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::ITLInterface;
using Vorna::QXGenTL::ITLStream;
using Vorna::QXGenTL::ITLSystem;

std::atomic<int> g_interfaces{0};

// The lookup's result is ignored: a name that leaves value unset yields an empty string, which
// callers treat as missing.
std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

// The key that ties a device record to its state: vendor "V" and serial "7" give "V:7". Callers of
// removeDevice and state must spell it the same way.
std::string keyOf(const CTLInfo& record)
{
    return meta(record, "Vendor") + ":" + meta(record, "Serial Number");
}

struct SInterfaceTag
{};

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

Vorna::Infra::CVersion CFakeSystem::getVersion()
{
    return fakeVersion();
}

bool CFakeSystem::initSystem()
{
    CFakeNetwork& network = CFakeNetwork::instance();
    Guard guard(network.mutex);
    ++network.systemInits;
    return true;
}

// Counted apart from the inits and not checked against them, so a test can compare the two numbers
// itself.
bool CFakeSystem::unInitSystem()
{
    CFakeNetwork& network = CFakeNetwork::instance();
    Guard guard(network.mutex);
    ++network.systemUninits;
    return true;
}

CFakeInterface::CFakeInterface(const CTLInfo& info)
    : m_info(info)
{
    ++g_interfaces;
}

CFakeInterface::~CFakeInterface()
{
    --g_interfaces;
}

int CFakeInterface::liveCount()
{
    return g_interfaces;
}

Vorna::Infra::CVersion CFakeInterface::getVersion()
{
    return fakeVersion();
}

// Takes a snapshot: devices added or removed later show up in getDeviceList only after another
// discovery.
bool CFakeInterface::discoveryDeviceList()
{
    CFakeNetwork& network = CFakeNetwork::instance();
    Guard guard(network.mutex);
    ++network.discoveries;
    // The card is looked up by its IP address, or by its DriverKey when it has none.
    std::string card = meta(m_info, "IP Address");
    if (card.empty())
        card = meta(m_info, "DriverKey");
    // An unknown card gets an empty entry here, so discovery still succeeds and finds no devices.
    m_devices = network.cards[card];
    return true;
}

bool CFakeInterface::getInformation(CTLInfo& info)
{
    Guard guard(CFakeNetwork::instance().mutex);
    info = m_info;
    return true;
}

bool CFakeInterface::getDeviceList(std::vector<CTLInfo>& list)
{
    Guard guard(CFakeNetwork::instance().mutex);
    list = m_devices;
    return true;
}

std::string CFakeInterface::getName()
{
    Guard guard(CFakeNetwork::instance().mutex);
    return "fake interface " + meta(m_info, "IP Address");
}

// Replaces the whole record, so a changed address also changes the card the next discovery looks
// up.
bool CFakeInterface::setInformation(const CTLInfo& info)
{
    Guard guard(CFakeNetwork::instance().mutex);
    m_info = info;
    return true;
}

// Built on first use and shared by the whole process, so state carries over from one test to the
// next until clear() is called.
CFakeNetwork& CFakeNetwork::instance()
{
    static CFakeNetwork s_network;
    return s_network;
}

// Forgets the device states but does not invalidate them: a test that still holds one keeps it,
// while a later state() with the same key makes a new one. Live interfaces keep their device list
// until they discover again.
void CFakeNetwork::clear()
{
    Guard guard(mutex);
    cards.clear();
    devices.clear();
    discoveries = 0;
    devicesCreated = 0;
    streamsCreated = 0;
    buffersCreated = 0;
    systemInits = 0;
    systemUninits = 0;
    streamFactoryRefuses = false;
}

// Returns the state that the device factory will pass to a device with this record's key. Adding a
// record twice lists it twice, with one state for both.
std::shared_ptr<SFakeDeviceState> CFakeNetwork::addDevice(const std::string& card, const CTLInfo& device)
{
    Guard guard(mutex);
    cards[card].push_back(device);
    // state() locks the same mutex again, which works only because it is recursive.
    return state(keyOf(device));
}

// Drops the records with this key from one card only. The state stays in devices, so a device
// added again under the same key gets its earlier state back.
void CFakeNetwork::removeDevice(const std::string& card, const std::string& key)
{
    Guard guard(mutex);
    std::vector<CTLInfo>& records = cards[card];
    records.erase(
        std::remove_if(records.begin(), records.end(), [&key](const CTLInfo& record) { return keyOf(record) == key; }),
        records.end());
}

// Makes the state on first request, so a test can prepare it before the device is added; the
// result is not null.
std::shared_ptr<SFakeDeviceState> CFakeNetwork::state(const std::string& key)
{
    Guard guard(mutex);
    std::shared_ptr<SFakeDeviceState>& found = devices[key];
    if (!found)
        found = std::make_shared<SFakeDeviceState>();
    return found;
}

// Keeps the factories together so that they live exactly as long as the transport. Each stores the
// clsid pointer, not a copy, so the string must outlive the transport.
struct CFakeTransport::SFactories
{
    class CInterfaceFactory final : public ITLInterface::IFactory
    {
    public:
        explicit CInterfaceFactory(const char* clsid)
            : m_clsid(clsid)
        {}
        const char* clsid() override { return m_clsid; }
        ITLInterface* instance(const CTLInfo& info) override
        {
            // Goes through the singleton factory instead of a plain new, and leaves the network's
            // counters alone; CFakeInterface::liveCount is the number to check.
            return Vorna::Component::TSingletonFactory<SInterfaceTag, CFakeInterface, CTLInfo>::instance(info);
        }

    private:
        const char* m_clsid;
    };

    class CDeviceFactory final : public ITLDevice::IFactory
    {
    public:
        explicit CDeviceFactory(const char* clsid)
            : m_clsid(clsid)
        {}
        const char* clsid() override { return m_clsid; }
        ITLDevice* create(const CTLInfo& info, const TComPtr<ITLInterface>& /*owner*/) override
        {
            CFakeNetwork& network = CFakeNetwork::instance();
            // Held across the lookup in state(), which takes it once more. The factory keeps no
            // reference to the device it returns.
            Guard guard(network.mutex);
            ++network.devicesCreated;
            return new CFakeDevice(info, network.state(keyOf(info)));
        }

    private:
        const char* m_clsid;
    };

    class CStreamFactory final : public ITLStream::IFactory
    {
    public:
        explicit CStreamFactory(const char* clsid)
            : m_clsid(clsid)
        {}
        const char* clsid() override { return m_clsid; }
        ITLStream* create(unsigned short channel) override
        {
            CFakeNetwork& network = CFakeNetwork::instance();
            Guard guard(network.mutex);
            // Lets a test play a transport that cannot open a stream. The check precedes the
            // count, so streamsCreated holds only streams really made.
            if (network.streamFactoryRefuses)
                return nullptr;
            ++network.streamsCreated;
            return new CFakeStream(channel);
        }

    private:
        const char* m_clsid;
    };

    class CSystemFactory final : public ITLSystem::IFactory
    {
    public:
        explicit CSystemFactory(const char* clsid)
            : m_clsid(clsid)
        {}
        const char* clsid() override { return m_clsid; }
        // The system is a member of its factory, so repeated calls give the same object, and the
        // pointer is good only while the transport lives.
        ITLSystem* instance() override { return &m_system; }

    private:
        const char* m_clsid;
        CFakeSystem m_system;
    };

    class CFrameBufferFactory final : public ITLFrameBuffer::IFactory
    {
    public:
        explicit CFrameBufferFactory(const char* clsid)
            : m_clsid(clsid)
        {}
        const char* clsid() override { return m_clsid; }
        ITLFrameBuffer* create(const TComPtr<ITLInterface>& /*owner*/) override
        {
            CFakeNetwork& network = CFakeNetwork::instance();
            Guard guard(network.mutex);
            ++network.buffersCreated;
            // The buffer starts without memory; allocDataMem has to supply it before a frame's
            // bytes can be kept.
            return new CFakeFrameBuffer();
        }

    private:
        const char* m_clsid;
    };

    explicit SFactories(const char* clsid)
        : systems(clsid)
        , interfaces(clsid)
        , devices(clsid)
        , streams(clsid)
        , buffers(clsid)
    {}

    CSystemFactory systems;
    CInterfaceFactory interfaces;
    CDeviceFactory devices;
    CStreamFactory streams;
    CFrameBufferFactory buffers;
};

CFakeTransport::CFakeTransport(const char* clsid)
    : m_factories(std::make_unique<SFactories>(clsid))
{
    // Runs after all five factories are built, so none is registered before it can be used.
    m_factories->systems.registerFactory(ITLSystem::interfaceName());
    m_factories->interfaces.registerFactory(ITLInterface::interfaceName());
    m_factories->devices.registerFactory(ITLDevice::interfaceName());
    m_factories->streams.registerFactory(ITLStream::interfaceName());
    m_factories->buffers.registerFactory(ITLFrameBuffer::interfaceName());
}

// The body runs before m_factories is destroyed, so the factories are unregistered while they
// still exist.
CFakeTransport::~CFakeTransport()
{
    m_factories->systems.unregisterFactory(ITLSystem::interfaceName());
    m_factories->interfaces.unregisterFactory(ITLInterface::interfaceName());
    m_factories->devices.unregisterFactory(ITLDevice::interfaceName());
    m_factories->streams.unregisterFactory(ITLStream::interfaceName());
    m_factories->buffers.unregisterFactory(ITLFrameBuffer::interfaceName());
}

// Builds a record with the vendor and serial number that keyOf needs. Details such as an address
// go into more, which is added last.
CTLInfo deviceRecord(const std::string& vendor, const std::string& serial,
                     const std::vector<std::pair<std::string, std::string>>& more)
{
    CTLInfo info;
    info.addMeta("Vendor", vendor);
    info.addMeta("Model", "Fake");
    info.addMeta("Serial Number", serial);
    for (const auto& [name, value] : more)
        info.addMeta(name, value);
    return info;
}

}  // namespace Dadad::Test
