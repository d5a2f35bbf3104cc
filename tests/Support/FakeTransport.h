// In-test transport components: system, interfaces, devices, streams and frame buffers over scripted state, their
// factories registered under a class id of the test's choice, and the "network" of cards and devices they read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Infra/Component/Component.h>
#include <Infra/Component/ObjectTable.h>
#include <Infra/Version.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"
#include "GenTL/TLStream.h"
#include "GenTL/TLSystem.h"
#include "Support/FakeDevice.h"
#include "Support/FakeStream.h"

namespace Dadad::Test {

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

// The transport's one system object; counts its calls.
class CFakeSystem final : public Vorna::QXGenTL::ITLSystem
{
public:
    void destroy() override {}  // owned by its registration
    Vorna::Infra::CVersion getVersion() override;
    bool initSystem() override;
    bool unInitSystem() override;
};

// The scripted world: cards by id and their device records, device states by camera key. The fakes
// take `mutex` for each call; a test changes fields while no fake runs on another thread, or holding it.
// Records may change between scans: an interface reads its card's list at each discovery.
class CFakeNetwork
{
public:
    static CFakeNetwork& instance();

    void clear();
    // Adds a device record to a card and returns the device's state (one state per "Vendor:Serial").
    std::shared_ptr<SFakeDeviceState> addDevice(const std::string& card, const Vorna::QXGenTL::CTLInfo& device);
    // Takes the records of that key off the card; its state stays for objects already made.
    void removeDevice(const std::string& card, const std::string& key);
    std::shared_ptr<SFakeDeviceState> state(const std::string& key);

    std::recursive_mutex mutex;
    std::map<std::string, std::vector<Vorna::QXGenTL::CTLInfo>> cards;
    std::map<std::string, std::shared_ptr<SFakeDeviceState>> devices;
    int discoveries = 0;
    int devicesCreated = 0;
    int streamsCreated = 0;
    int buffersCreated = 0;
    int systemInits = 0;
    int systemUninits = 0;
    bool streamFactoryRefuses = false;
};

// Registers the fake system, interface, device, stream and frame-buffer factories under clsid while it
// lives. A registration replaces whatever factory the class id had; unregistering leaves none under it
// (the real one does not come back). Making the process-wide camera system registers the real GigE
// Vision factories over whatever stands, so a fake "GigeVision" is registered after that system exists,
// in a program that no longer needs the real one, and never where a scan could broadcast from the
// machine's own network namespace. In the process-wide system, "USB3Vision" fakes come through its
// discovery once CInternalSystem::setHostRoot points it at a fixture USB tree (the card id is the
// controller's "DriverKey"); cameras of other types are filed with CInternalSystem::fileCamera.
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
