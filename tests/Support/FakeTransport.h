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

namespace Dadad::Test {

// What one fake device does and what was done to it; shared by the device objects made for it.
struct SFakeDeviceState
{
    bool connected = false;  // this host holds the device open
    bool linkAlive = true;   // the device answers
    bool answersType = false;
    Vorna::QXGenTL::ITLDevice::ECameraType type = Vorna::QXGenTL::ITLDevice::eCameraTypeUndefined;
    bool answersPermission = true;
    Vorna::QXGenTL::ITLDevice::ECameraAccessPermission permission = Vorna::QXGenTL::ITLDevice::eAccessPermissionControl;
    // Register values as the device hands them over (the port never reorders them).
    std::map<uint64_t, uint64_t> registers;
    bool failRegisters = false;
    // Memory from address 0.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100, 0);
    bool failMemory = false;
    std::vector<uint16_t> refusedChannels;  // openStreamChannel fails for these
    int opens = 0;
    int closes = 0;
    std::vector<uint32_t> badPointValues;  // the three values of every record handed over
    std::vector<Vorna::QXGenTL::CTLInfo> informationWrites;
};

class CFakeDevice final : public Vorna::QXGenTL::ITLDevice
{
public:
    CFakeDevice(const Vorna::QXGenTL::CTLInfo& info, std::shared_ptr<SFakeDeviceState> state);
    ~CFakeDevice() override;

    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override;
    std::string getName() override { return "fake device"; }
    bool getInformation(Vorna::QXGenTL::CTLInfo& info) override;
    bool setInformation(const Vorna::QXGenTL::CTLInfo& info) override;
    bool isConnected(bool withLink) override;
    bool connect() override;
    bool disConnect() override;
    bool getType(ECameraType& type) override;
    bool getAccessPermission(ECameraAccessPermission& permission) override;
    bool setRegister(unsigned long address, unsigned long value, unsigned int& length, bool ack) override;
    bool getRegister(unsigned long address, unsigned long* value, unsigned int& length, bool ack) override;
    bool readMemory(unsigned char* buffer, unsigned long address, unsigned int& length) override;
    bool writeMemory(unsigned char* data, unsigned long address, unsigned int& length) override;
    bool openStreamChannel(Vorna::Component::TComPtr<Vorna::QXGenTL::ITLStream>& stream,
                           unsigned short channel) override;
    bool closeStreamChannel(const Vorna::Component::TComPtr<Vorna::QXGenTL::ITLStream>& stream) override;
    bool setBadPointInfo(const Vorna::Infra::TVector<SBadPointInfo>& points) override;

    // Fake devices alive in the process.
    static int liveCount();

private:
    Vorna::QXGenTL::CTLInfo m_info;
    std::shared_ptr<SFakeDeviceState> m_state;
};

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
