#include "FakeTransport.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Dadad::Test {
namespace {

using Vorna::Component::TComPtr;
using Vorna::QXGenTL::CTLInfo;
using Vorna::QXGenTL::ITLDevice;
using Vorna::QXGenTL::ITLInterface;
using Vorna::QXGenTL::ITLStream;

std::atomic<int> g_streams{0};
std::atomic<int> g_interfaces{0};

Vorna::Infra::CVersion fakeVersion()
{
    return Vorna::Infra::CVersion("fake", 0, 0, 1, "", "Mar 31 2022");
}

std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

struct SInterfaceTag
{};

}  // namespace

CFakeStream::CFakeStream(unsigned short channel)
    : m_channel(channel)
{
    ++g_streams;
}

CFakeStream::~CFakeStream()
{
    --g_streams;
}

int CFakeStream::liveCount()
{
    return g_streams;
}

Vorna::Infra::CVersion CFakeStream::getVersion()
{
    return fakeVersion();
}

bool CFakeStream::setPayloadSize(unsigned int bytes)
{
    payloadBytes = bytes;
    return true;
}

bool CFakeStream::getParamValue(unsigned short parameter, unsigned int& value) const
{
    const auto found = params.find(parameter);
    if (found == params.end())
        return false;
    value = found->second;
    return true;
}

bool CFakeStream::setParamValue(unsigned short parameter, unsigned int value)
{
    params[parameter] = value;
    return true;
}

bool CFakeStream::setBoardConfigEx(ITLInterface::EInterfaceType type, ITLInterface::_InterfaceInfo& info)
{
    boardType = type;
    boardInfo = info;
    ++boardConfigs;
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

bool CFakeInterface::discoveryDeviceList()
{
    CFakeNetwork& network = CFakeNetwork::instance();
    ++network.discoveries;
    std::string card = meta(m_info, "IP Address");
    if (card.empty())
        card = meta(m_info, "DriverKey");
    m_devices = network.cards[card];
    return true;
}

bool CFakeInterface::getInformation(CTLInfo& info)
{
    info = m_info;
    return true;
}

bool CFakeInterface::getDeviceList(std::vector<CTLInfo>& list)
{
    list = m_devices;
    return true;
}

std::string CFakeInterface::getName()
{
    return "fake interface " + meta(m_info, "IP Address");
}

bool CFakeInterface::setInformation(const CTLInfo& info)
{
    m_info = info;
    return true;
}

CFakeNetwork& CFakeNetwork::instance()
{
    static CFakeNetwork s_network;
    return s_network;
}

void CFakeNetwork::clear()
{
    cards.clear();
    devices.clear();
    discoveries = 0;
    devicesCreated = 0;
    streamsCreated = 0;
    streamFactoryRefuses = false;
}

std::shared_ptr<SFakeDeviceState> CFakeNetwork::addDevice(const std::string& card, const CTLInfo& device)
{
    cards[card].push_back(device);
    return state(meta(device, "Vendor") + ":" + meta(device, "Serial Number"));
}

std::shared_ptr<SFakeDeviceState> CFakeNetwork::state(const std::string& key)
{
    std::shared_ptr<SFakeDeviceState>& found = devices[key];
    if (!found)
        found = std::make_shared<SFakeDeviceState>();
    return found;
}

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
            ++network.devicesCreated;
            return new CFakeDevice(info, network.state(meta(info, "Vendor") + ":" + meta(info, "Serial Number")));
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
            if (network.streamFactoryRefuses)
                return nullptr;
            ++network.streamsCreated;
            return new CFakeStream(channel);
        }

    private:
        const char* m_clsid;
    };

    explicit SFactories(const char* clsid)
        : interfaces(clsid)
        , devices(clsid)
        , streams(clsid)
    {}

    CInterfaceFactory interfaces;
    CDeviceFactory devices;
    CStreamFactory streams;
};

CFakeTransport::CFakeTransport(const char* clsid)
    : m_factories(new SFactories(clsid))
{
    m_factories->interfaces.registerFactory(ITLInterface::interfaceName());
    m_factories->devices.registerFactory(ITLDevice::interfaceName());
    m_factories->streams.registerFactory(ITLStream::interfaceName());
}

CFakeTransport::~CFakeTransport()
{
    m_factories->interfaces.unregisterFactory(ITLInterface::interfaceName());
    m_factories->devices.unregisterFactory(ITLDevice::interfaceName());
    m_factories->streams.unregisterFactory(ITLStream::interfaceName());
}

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
