/*
 * Keeps the record of one network card, scans for GigE Vision devices behind it and answers
 * questions about both. The factory hands out one object per equal record from a locked table. A
 * scan binds the protocol client to the card's address, picks a broadcast or unicast target,
 * refills the device list and marks the entries by subnet; lookups and updates then work on that
 * list. Set the discovery mode before the scan. Two mutexes split the state: one for the list, one
 * for the card record, the list's taken first where both are held.
 */
#include "GigEStack/Src/GigeInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Infra/Component/Component.h>
#include <Infra/Component/ObjectTable.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"
#include "GigEStack/Src/GigEProtocol.h"
#include "GigEStack/Src/GigETools.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// 50 ms, given to the protocol client both as its timeout and as the length of the scan.
constexpr unsigned long kDiscoveryWindowUs = 50000;
constexpr int kIfconfRecords = 16;  // the interface list asked for: 16 records of 40 bytes
// getMTUValue turns the returned byte length into a record count by this size; a platform with
// another layout stops the build.
static_assert(sizeof(struct ifreq) == 40, "interface request record");

struct SFactoryTag
{};

// The lookup result is dropped on purpose: callers see a missing entry as empty text.
std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

std::string makeName(const CTLInfo& info)
{
    std::string name = "Network Card Interface";
    std::string value;
    if (info.getMetaValue("MAC", value))
        name += " " + value;
    if (info.getMetaValue("IP Address", value))
        name += "[" + value + "]";
    return name;
}

// A card's or device's MAC text into six bytes; the fields that do not parse stay 0.
int parseMac(const std::string& text, unsigned char mac[6])
{
    // Cleared first because sscanf stops at the first field that fails and leaves the rest
    // unwritten.
    std::memset(mac, 0, 6);
    return std::sscanf(text.c_str(), "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &mac[0], &mac[1], &mac[2], &mac[3],
                       &mac[4], &mac[5]);
}

// Owns one descriptor, closed on every path.
class CSocketFd
{
public:
    CSocketFd()
        : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {}
    // A copy would close the same descriptor a second time.
    CSocketFd(const CSocketFd&) = delete;
    CSocketFd& operator=(const CSocketFd&) = delete;
    ~CSocketFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    // Negative when socket() failed; users check get() before any ioctl.
    const int m_fd;
};

}  // namespace

CGigeInterface::CFactory::~CFactory()
{
    unregisterFactory(ITLInterface::interfaceName());
}

const char* CGigeInterface::CFactory::clsid()
{
    return "GigeVision";
}

ITLInterface* CGigeInterface::CFactory::instance(const CTLInfo& info)
{
    Component::Detail::CObjectTable& table =
        Component::TSingletonFactory<SFactoryTag, CGigeInterface, CTLInfo>::table();
    // Held from the search to the insert, so two threads asking for an equal record cannot both
    // create an object.
    table.lock();
    CGigeInterface* found =
        dynamic_cast<CGigeInterface*>(table.find(Component::Detail::key_wrapper<CGigeInterface, CTLInfo>(info)));
    if (found == nullptr) {
        found = create(info);
        // A failed allocation is not entered in the table; the caller gets null and a later call
        // tries again.
        if (found != nullptr)
            table.insert(found);
    }
    table.unlock();
    return found;
}

// The name is built once from the record passed here, so a later setInformation does not change
// it.
CGigeInterface::CGigeInterface(const CTLInfo& info)
    : m_version("GigeVisionInterface", 0, 0, 1, "", "Mar 31 2022")
    , m_protocol(new CGigEProtocol())
    , m_info(info)
    , m_deviceList()
    , m_name(makeName(info))
    , m_discoveredIps()
    , m_discoveredMasks()
    , m_discoveredGateways()
    , m_listMutex()
    , m_infoMutex()
    , m_mode(GenICam::CInternalSystemDiscovery::eDiscoveryBroadcast)
    , m_modeInfo()
{}

CGigeInterface::~CGigeInterface() = default;

void CGigeInterface::destroy()
{
    delete this;
}

Infra::CVersion CGigeInterface::getVersion()
{
    return m_version;
}

CGigeInterface* CGigeInterface::create(const CTLInfo& info)
{
    return new (std::nothrow) CGigeInterface(info);
}

CTLInfo CGigeInterface::key() const
{
    Guard guard(m_infoMutex);
    return m_info;
}

CTLInfo CGigeInterface::key(CGigeInterface* object)
{
    return object->key();
}

std::string CGigeInterface::cardMeta(const char* name) const
{
    Guard guard(m_infoMutex);
    return meta(m_info, name);
}

bool CGigeInterface::getInformation(CTLInfo& info)
{
    Guard guard(m_infoMutex);
    info = m_info;
    return true;
}

// Replaces the whole record, so the next scan binds to the new address and key() returns the new
// record.
bool CGigeInterface::setInformation(const CTLInfo& info)
{
    Guard guard(m_infoMutex);
    m_info = info;
    return true;
}

bool CGigeInterface::getDeviceList(std::vector<CTLInfo>& list)
{
    Guard guard(m_listMutex);
    list = m_deviceList;
    return true;
}

std::string CGigeInterface::getName()
{
    return m_name;
}

void CGigeInterface::setDiscoveryMode(EDiscoveryMode mode, _DiscoveryModeInfo info)
{
    m_mode = mode;
    m_modeInfo = info;
}

bool CGigeInterface::discoveryDeviceList()
{
    if (m_mode == GenICam::CInternalSystemDiscovery::eDiscoveryExtended) {
        KXLOG_ERROR("not support Extended mode");
        return false;
    }
    if (m_mode == GenICam::CInternalSystemDiscovery::eDiscoveryUndefined) {
        KXLOG_ERROR("Undefined Discovery Mode");
        return false;
    }
    const bool unicast = m_mode == GenICam::CInternalSystemDiscovery::eDiscoveryUnicast;

    // Taken before cardMeta locks the record; taking the two in the opposite order elsewhere could
    // deadlock.
    Guard guard(m_listMutex);
    const std::string cardIp = cardMeta("IP Address");
    // without the card's own address the socket would be bound to any card, and a broadcast leave by any
    if (cardIp.empty() || m_protocol->setLocalAddr(cardIp.c_str(), 0) != 0) {
        KXLOG_ERROR("set local address [%s] error", cardIp.c_str());
        return false;
    }
    // The limited broadcast also reaches devices configured for another subnet, which is why their
    // addresses are tested after the scan.
    std::string target = "255.255.255.255";
    if (unicast) {
        // a text without its zero byte inside the record is no address
        const void* end = std::memchr(m_modeInfo.data, '\0', sizeof(m_modeInfo.data));
        const std::string text =
            end != nullptr ? std::string(m_modeInfo.data) : std::string(m_modeInfo.data, sizeof(m_modeInfo.data));
        if (end == nullptr || !CGigETools::isValidIP(text.c_str(), false) || !CGigETools::isValidRange(text) ||
            !CGigETools::isNotLookBackIP(text)) {
            KXLOG_ERROR("invalid ip [%s]", text.c_str());
            return false;
        }
        target = text;
    }
    if (m_protocol->setRemoteAddr(target.c_str(), kGvcpPort) != 0) {
        KXLOG_ERROR("set remote address [%s] error", target.c_str());
        return false;
    }

    // Cleared only once nothing can refuse the scan any more, so an early false keeps the earlier
    // results.
    m_deviceList.clear();
    m_discoveredIps.clear();
    m_discoveredMasks.clear();
    m_discoveredGateways.clear();
    m_protocol->setTimeout(kDiscoveryWindowUs);
    const bool result = m_protocol->discoveryDeviceList(kDiscoveryWindowUs, m_deviceList, m_mode);
    KXLOG_TRACE("cam count:[%d]", static_cast<int>(m_deviceList.size()));
    // Runs whatever the scan returned, so devices found before a failure are labelled too.
    for (CTLInfo& device : m_deviceList) {
        const char* status = "Valid";
        // A unicast target was named by the caller and may lie behind a router, so it stays
        // "Valid" without the subnet test.
        if (!unicast && !checkDeviceIPAddr(device))
            status = "Invalid On This Interface";
        device.addMeta("IP Configuration", status);
        device.addMeta("Interface Name", m_name);
        // One push per device into each vector, empty text included, keeps their indexes in step
        // with the device list.
        m_discoveredIps.push_back(meta(device, "IP Address"));
        m_discoveredMasks.push_back(meta(device, "Subnet Mask"));
        m_discoveredGateways.push_back(meta(device, "Default Gateway"));
    }
    return result;
}

bool CGigeInterface::checkDeviceIPAddr(const CTLInfo& device) const
{
    std::string cardIp;
    std::string cardMask;
    {
        // Both texts come from one locked read, so a concurrent setInformation cannot mix an old
        // address with a new mask.
        Guard guard(m_infoMutex);
        cardIp = meta(m_info, "IP Address");
        cardMask = meta(m_info, "Subnet Mask");
    }
    // network order, as inet_addr gives them; a missing text converts to 255.255.255.255
    const in_addr_t hostIp = ::inet_addr(cardIp.c_str());
    const in_addr_t hostMask = ::inet_addr(cardMask.c_str());
    const in_addr_t deviceIp = ::inet_addr(meta(device, "IP Address").c_str());
    const in_addr_t deviceMask = ::inet_addr(meta(device, "Subnet Mask").c_str());
    const CGigETools* tools = CGigETools::getInstance();
    if (!tools->isValidNetMask(hostMask) || !tools->isValidNetMask(deviceMask)) {
        KXLOG_ERROR("interface NetMask Addr or device NetMask Addr is Invalid");
        return false;
    }
    return ((hostIp ^ deviceIp) & hostMask) == 0 && ((hostIp ^ deviceIp) & deviceMask) == 0;
}

CTLInfo* CGigeInterface::findDevice(const CTLInfo& device)
{
    if (m_deviceList.empty())
        return nullptr;
    for (CTLInfo& entry : m_deviceList) {
        if (entry == device)
            return &entry;
    }
    // The record may have changed since the scan (a forced address); match the device itself, never an
    // entry for its addresses alone, which could be another camera.
    std::string mac;
    std::string serial;
    const bool hasMac = device.getMetaValue("MAC", mac) && !mac.empty();
    const bool hasSerial = device.getMetaValue("Serial Number", serial) && !serial.empty();
    CTLInfo* byMac = nullptr;
    // Counted rather than stopping at the first hit, because a shared MAC does not identify a
    // device.
    int macMatches = 0;
    for (CTLInfo& entry : m_deviceList) {
        if (hasMac && meta(entry, "MAC") == mac) {
            ++macMatches;
            if (byMac == nullptr)
                byMac = &entry;
        }
    }
    // A single MAC match wins without looking at the serial number.
    if (macMatches == 1)
        return byMac;
    if (!hasSerial)
        return nullptr;
    // Reached with several MAC matches, none, or no MAC given. Two entries sharing a MAC with
    // serials A1 and B2 are told apart here; a given MAC that matched nothing still ends in null.
    for (CTLInfo& entry : m_deviceList) {
        if ((!hasMac || meta(entry, "MAC") == mac) && meta(entry, "Serial Number") == serial)
            return &entry;
    }
    return nullptr;
}

// The lock ends with the return, so changes to the address entries belong in updateDevInfoInList,
// which holds it while writing.
CTLInfo* CGigeInterface::getDevInfoFromList(const CTLInfo& device)
{
    Guard guard(m_listMutex);
    return findDevice(device);
}

bool CGigeInterface::updateDevInfoInList(const CTLInfo& device, const std::string& ip, const std::string& mask,
                                         const std::string& gateway, const std::string& ipConfiguration)
{
    // Covers search and writes together, so a scan cannot replace the list while the entry is in
    // use.
    Guard guard(m_listMutex);
    CTLInfo* entry = findDevice(device);
    if (entry == nullptr)
        return false;
    entry->updateMetaValue("IP Address", ip);
    entry->updateMetaValue("Subnet Mask", mask);
    entry->updateMetaValue("Default Gateway", gateway);
    entry->updateMetaValue("IP Configuration", ipConfiguration);
    return true;
}

bool CGigeInterface::checkDeviceInfo(std::string& ip, std::string& mask, std::string& gateway)
{
    Guard guard(m_listMutex);
    for (const CTLInfo& entry : m_deviceList) {
        if (meta(entry, "IP Address") == ip && meta(entry, "Subnet Mask") == mask &&
            meta(entry, "Default Gateway") == gateway)
            return true;
    }
    return false;
}

bool CGigeInterface::isGigEDriverInstalled()
{
    std::string mac;
    {
        // The record is locked only for the copy, not during the driver query.
        Guard guard(m_infoMutex);
        if (!m_info.getMetaValue("MAC", mac))
            return false;
    }
    unsigned char bytes[6];
    if (parseMac(mac, bytes) < 6)
        KXLOG_ERROR("device mac address error [%s]", mac.c_str());
    return GigEDriver::isDriverInstalled(bytes);
}

bool CGigeInterface::getMTUValue(unsigned int& mtu)
{
    const std::string mac = cardMeta("MAC");
    CSocketFd fd;
    if (fd.get() < 0)
        return false;
    struct ifreq records[kIfconfRecords];
    std::memset(records, 0, sizeof(records));
    struct ifconf list;
    std::memset(&list, 0, sizeof(list));
    // Capacity on the way in, bytes filled on the way out: three cards return 120, and 120 / 40
    // gives 3.
    list.ifc_len = sizeof(records);
    list.ifc_req = records;
    if (::ioctl(fd.get(), SIOCGIFCONF, &list) < 0)
        return false;
    const int count = std::min<int>(list.ifc_len / static_cast<int>(sizeof(struct ifreq)), kIfconfRecords);
    for (int i = 0; i < count; ++i) {
        // A name may fill all IFNAMSIZ bytes without a terminator; the extra zero byte ends it for
        // the string calls.
        char name[IFNAMSIZ + 1] = {};
        std::memcpy(name, records[i].ifr_name, IFNAMSIZ);
        // An alias such as "eth0:1" carries the hardware address of its card and would match as
        // well.
        if (std::strcmp(name, "lo") == 0 || std::strchr(name, ':') != nullptr)
            continue;
        struct ifreq query;
        std::memset(&query, 0, sizeof(query));
        std::memcpy(query.ifr_name, name, IFNAMSIZ);
        if (::ioctl(fd.get(), SIOCGIFHWADDR, &query) < 0)
            return false;
        const unsigned char* hw = reinterpret_cast<const unsigned char*>(query.ifr_hwaddr.sa_data);
        char text[18];
        std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
        if (mac != text)
            continue;
        // The request's results share one union, so the hardware address is wiped and the name set
        // again before the MTU query.
        std::memset(&query, 0, sizeof(query));
        std::memcpy(query.ifr_name, name, IFNAMSIZ);
        if (::ioctl(fd.get(), SIOCGIFMTU, &query) < 0)
            return false;
        mtu = static_cast<unsigned int>(query.ifr_mtu);
        return true;
    }
    return false;
}

}  // namespace QXGenTL
}  // namespace Vorna
