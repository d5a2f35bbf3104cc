// CGigeInterface: the GigE Vision transport-layer interface of one network card: discovery of the devices
// behind the card, and what devices and streams ask about their card.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Infra/Mutex.h>
#include <Infra/Version.h>

#include "GenTL/DiscoveryMode.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace QXGenTL {

class CGigEProtocol;

// One object per card record, handed out by CFactory::instance (equal records give the same object).
// Owns:      its discovery client (a CGigEProtocol), created closed by the constructor.
// Calls in:  every operation is thread-safe. discoveryDeviceList holds m_listMutex for the whole scan
//            (about 100 ms plus the per-record work), so list readers on other threads wait for it.
//            setDiscoveryMode takes no lock: the system layer calls it and discoveryDeviceList on one
//            thread under its own lock.
// Locks:     m_listMutex guards the device list and the three address vectors; m_infoMutex guards the card
//            record. Where both are held (the subnet test of a discovery) m_listMutex comes first.
class CGigeInterface : public ITLInterface
{
public:
    using EDiscoveryMode = GenICam::CInternalSystemDiscovery::EDiscoveryMode;
    using _DiscoveryModeInfo = GenICam::CInternalSystemDiscovery::_DiscoveryModeInfo;

    // Registered under "QXGenTL::Interface" with the class id "GigeVision"; unregisters itself at exit.
    class CFactory : public ITLInterface::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // The one object kept for an equal record, created when the table holds none; one reference for
        // the caller.
        ITLInterface* instance(const CTLInfo& info) override;
    };

    // The card's record as the host enumeration made it ("MAC", "IP Address", "Subnet Mask", ...).
    explicit CGigeInterface(const CTLInfo& info);
    ~CGigeInterface() override;

    void destroy() override;
    Infra::CVersion getVersion() override;

    // Broadcast (mode 0) or unicast (mode 1) discovery on this card: empties and refills the device
    // list. Refused modes (2, 255), a card address that cannot be bound, an invalid unicast target and a
    // remote that cannot be set give false with the list left as it was.
    bool discoveryDeviceList() override;
    bool getInformation(CTLInfo& info) override;
    bool getDeviceList(std::vector<CTLInfo>& list) override;
    // "Network Card Interface", then " MAC" and "[IP]" as far as the card record has them.
    std::string getName() override;
    bool setInformation(const CTLInfo& info) override;

    // Stored for the next discoveryDeviceList; the record is copied whole.
    void setDiscoveryMode(EDiscoveryMode mode, _DiscoveryModeInfo info);
    // True when the device lies in the card's subnet and the card in the device's; false (with a log
    // line) when either subnet mask is not valid.
    bool checkDeviceIPAddr(const CTLInfo& device) const;
    // The device's entry in the list: the first equal record, else the entry with the same "MAC" (narrowed
    // by "Serial Number" when several share it) or, without a MAC, the same "Serial Number"; null when none.
    // The pointer lies in the list and stays valid only until the next discovery of this card.
    CTLInfo* getDevInfoFromList(const CTLInfo& device);
    // True when some entry of the list has exactly these address texts.
    bool checkDeviceInfo(std::string& ip, std::string& mask, std::string& gateway);
    // Whether the GigE filter driver serves this card.
    bool isGigEDriverInstalled();
    // The MTU of the host card whose hardware address is the record's "MAC" (lower-case text); false, mtu
    // untouched, when no card other than "lo" and aliases has it or a query fails.
    bool getMTUValue(unsigned int& mtu);
    // A copy of the card record (the object table's key).
    CTLInfo key() const;
    static CTLInfo key(CGigeInterface* object);
    static CGigeInterface* create(const CTLInfo& info);

    // Finds the device's entry as getDevInfoFromList does and, under the list lock, sets its "IP Address",
    // "Subnet Mask", "Default Gateway" and "IP Configuration" metas; false when there is no entry.
    bool updateDevInfoInList(const CTLInfo& device, const std::string& ip, const std::string& mask,
                             const std::string& gateway, const std::string& ipConfiguration);

private:
    friend class CGigeInterfaceTestPeer;

    std::string cardMeta(const char* name) const;
    CTLInfo* findDevice(const CTLInfo& device);  // m_listMutex held

    const Infra::CVersion m_version;
    std::unique_ptr<CGigEProtocol> m_protocol;  // used under m_listMutex only
    CTLInfo m_info;                             // guarded by m_infoMutex
    std::vector<CTLInfo> m_deviceList;          // guarded by m_listMutex
    const std::string m_name;
    std::vector<std::string> m_discoveredIps;       // guarded by m_listMutex
    std::vector<std::string> m_discoveredMasks;     // guarded by m_listMutex
    std::vector<std::string> m_discoveredGateways;  // guarded by m_listMutex
    mutable Infra::CMutex m_listMutex;
    mutable Infra::CMutex m_infoMutex;
    EDiscoveryMode m_mode;
    _DiscoveryModeInfo m_modeInfo;
};

}  // namespace QXGenTL
}  // namespace Vorna
