// In-test transport components: devices, streams and interfaces over scripted state, their factories
// registered under a class id of the test's choice, and the "network" of cards and devices they read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Infra/Component/Component.h>
#include <Infra/Component/ObjectTable.h>
#include <Infra/Version.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "Support/FakeDevice.h"

namespace Dadad::Test {

class CFakeStream final : public Vorna::QXGenTL::ITLStream
{
public:
    explicit CFakeStream(unsigned short channel);
    ~CFakeStream() override;

    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override;
    bool setPayloadSize(unsigned int bytes) override;
    bool getParamValue(unsigned short parameter, unsigned int& value) const override;
    bool setParamValue(unsigned short parameter, unsigned int value) override;
    bool setBoardConfigEx(Vorna::QXGenTL::ITLInterface::EInterfaceType type,
                          Vorna::QXGenTL::ITLInterface::_InterfaceInfo& info) override;

    unsigned short channel() const { return m_channel; }
    static int liveCount();

    unsigned int payloadBytes = 0;
    std::map<unsigned short, unsigned int> params;
    uint32_t boardType = 0;
    Vorna::QXGenTL::ITLInterface::_InterfaceInfo boardInfo{};
    int boardConfigs = 0;

private:
    unsigned short m_channel;
};

// The host interface of one record; finds its devices in CFakeNetwork under the record's card id (its
// "IP Address", else its "DriverKey").
class CFakeInterface final : public Vorna::QXGenTL::ITLInterface
{
public:
    explicit CFakeInterface(const Vorna::QXGenTL::CTLInfo& info);
    ~CFakeInterface() override;
    static Vorna::QXGenTL::CTLInfo key(CFakeInterface* object) { return object->m_info; }

    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override;
    bool discoveryDeviceList() override;
    bool getInformation(Vorna::QXGenTL::CTLInfo& info) override;
    bool getDeviceList(std::vector<Vorna::QXGenTL::CTLInfo>& list) override;
    std::string getName() override;
    bool setInformation(const Vorna::QXGenTL::CTLInfo& info) override;

    static int liveCount();

private:
    Vorna::QXGenTL::CTLInfo m_info;
    std::vector<Vorna::QXGenTL::CTLInfo> m_devices;
};

// The scripted world: cards by id and their device records, device states by camera key.
class CFakeNetwork
{
public:
    static CFakeNetwork& instance();

    void clear();
    // Adds a device record to a card and returns the device's state (one state per "Vendor:Serial").
    std::shared_ptr<SFakeDeviceState> addDevice(const std::string& card, const Vorna::QXGenTL::CTLInfo& device);
    std::shared_ptr<SFakeDeviceState> state(const std::string& key);

    std::map<std::string, std::vector<Vorna::QXGenTL::CTLInfo>> cards;
    std::map<std::string, std::shared_ptr<SFakeDeviceState>> devices;
    int discoveries = 0;
    int devicesCreated = 0;
    int streamsCreated = 0;
    bool streamFactoryRefuses = false;
};

// Registers fake interface, device and stream factories under clsid while it lives.
class CFakeTransport
{
public:
    explicit CFakeTransport(const char* clsid);
    CFakeTransport(const CFakeTransport&) = delete;
    CFakeTransport& operator=(const CFakeTransport&) = delete;
    ~CFakeTransport();

private:
    struct SFactories;
    std::unique_ptr<SFactories> m_factories;
};

// A device record with the metas discovery reads.
Vorna::QXGenTL::CTLInfo deviceRecord(const std::string& vendor, const std::string& serial,
                                     const std::vector<std::pair<std::string, std::string>>& more = {});

}  // namespace Dadad::Test
