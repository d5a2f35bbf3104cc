/*
 * Stands for one USB host controller and reports the USB3 Vision cameras behind it. The search
 * passes the controller's ids and driver key to an enumerator; listing fetches the enumerator's
 * records, keeps them raw for later queries and turns those with a model name into descriptions
 * made of texts. One mutex guards the controller's description and the kept records, and it is
 * released before the enumerator is called. The name is taken from the description at construction
 * and does not follow later changes to it.
 */
#include "U3VStack/Src/U3VInterface.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <Infra/Component/ObjectTable.h>

#include "Log/KxLog.h"
#include "U3VStack/Src/LinuxDeviceEnum/U3VDeviceEnum.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

constexpr uint8_t kSpeedSuper = 3;
// USB descriptors give the maximum current in units of 8 mA at SuperSpeed and 2 mA at lower
// speeds.
constexpr unsigned kSuperSpeedPowerUnitMa = 8;
constexpr unsigned kPowerUnitMa = 2;

// Carries no data; as a template argument it makes the TSingletonFactory used below a type of its
// own.
struct SFactoryTag
{};

// The default is put in first for a controller without a "Description"; this counts on
// getMetaValue leaving name alone when it finds nothing.
std::string nameOf(const CTLInfo& info)
{
    std::string name = "USB HCI Interface";
    info.getMetaValue("Description", name);
    return name;
}

const char* flag(bool set)
{
    return set ? "True" : "False";
}

const char* speedText(uint8_t code)
{
    static const char* const kTexts[] = {"Low", "Full", "High", "Super"};
    // The table is indexed by the speed code, so its order is fixed; codes from 4 up must not
    // reach it.
    return code < 4 ? kTexts[code] : "Unknown";
}

// The controller's "DriverKey" after its first backslash, or all of it.
std::string portBase(const std::string& driverKey)
{
    // "root\0003" gives "0003"; "a\b\c" gives "b\c", because only the first backslash counts.
    const size_t backslash = driverKey.find('\\');
    return backslash == std::string::npos ? driverKey : driverKey.substr(backslash + 1);
}

}  // namespace

CU3VInterface::CFactory::~CFactory()
{
    unregisterFactory(ITLInterface::interfaceName());
}

const char* CU3VInterface::CFactory::clsid()
{
    return "USB3Vision";
}

ITLInterface* CU3VInterface::CFactory::instance(const CTLInfo& info)
{
    return Component::TSingletonFactory<SFactoryTag, CU3VInterface, CTLInfo>::instance(info);
}

CU3VInterface::CU3VInterface(const CTLInfo& info)
    : m_version("USB3VisionInterface", 0, 0, 1, "", "Mar 31 2022")
    , m_info(info)
    , m_name(nameOf(info))
    , m_enumerator(CU3VDeviceEnum::createDeviceEnum())
{}

CU3VInterface::~CU3VInterface()
{
    CU3VDeviceEnum::destoryDeviceEnum(&m_enumerator);
}

// Takes the object's lock because setInformation can replace m_info at any time; the copy returned
// reflects the latest description.
CTLInfo CU3VInterface::key(CU3VInterface* object)
{
    Guard guard(object->m_mutex);
    return object->m_info;
}

CU3VInterface* CU3VInterface::create(const CTLInfo& info)
{
    return new (std::nothrow) CU3VInterface(info);
}

void CU3VInterface::destroy()
{
    // Valid only for objects made with new, as create does; nothing may touch the object
    // afterwards.
    delete this;
}

Infra::CVersion CU3VInterface::getVersion()
{
    return m_version;
}

// Needs all three entries in the description: if one is missing the result is false and no search
// starts. The texts are copied under the lock, so other callers are not held up while the
// enumerator searches.
bool CU3VInterface::discoveryDeviceList()
{
    KXLOG_TRACE("Begin");
    std::string deviceId;
    std::string vendorId;
    std::string driverKey;
    bool result = false;
    {
        Guard guard(m_mutex);
        result = m_info.getMetaValue("Device ID", deviceId) && m_info.getMetaValue("Vendor ID", vendorId) &&
                 m_info.getMetaValue("DriverKey", driverKey);
    }
    if (result) {
        // "%x" of the texts ("0x1d6b"); a value past 32 bits is cut, never undefined
        const auto vendor = static_cast<unsigned>(std::strtoull(vendorId.c_str(), nullptr, 16));
        // Base 16 accepts the text with or without "0x": "0x0003" and "0003" both give 3. A text
        // without hex digits gives 0.
        const auto device = static_cast<unsigned>(std::strtoull(deviceId.c_str(), nullptr, 16));
        result = m_enumerator != nullptr && m_enumerator->discoveryDeviceList(vendor, device, driverKey);
    }
    KXLOG_TRACE("End");
    return result;
}

bool CU3VInterface::getInformation(CTLInfo& info)
{
    Guard guard(m_mutex);
    info = m_info;
    return true;
}

bool CU3VInterface::setInformation(const CTLInfo& info)
{
    Guard guard(m_mutex);
    m_info = info;
    return true;
}

std::string CU3VInterface::getName()
{
    return m_name;
}

// Hands out the records of the last getDeviceList call; empty before the first.
bool CU3VInterface::getDeviceDetail(std::vector<_USB_U3VDEVICE_INFO>& details) const
{
    Guard guard(m_mutex);
    details = m_deviceDetails;
    return true;
}

// Appends to list without clearing it, so a caller that uses the same vector again must empty it.
// The result is true even when no camera was found.
bool CU3VInterface::getDeviceList(std::vector<CTLInfo>& list)
{
    KXLOG_TRACE("Begin");
    std::vector<_USB_U3VDEVICE_INFO> records;
    if (m_enumerator != nullptr)
        m_enumerator->GetU3VDeviceList(records);
    std::string driverKey;
    {
        Guard guard(m_mutex);
        // Every record is kept, also those skipped below for want of a model name, so positions
        // here and in list can differ.
        m_deviceDetails = records;
        m_info.getMetaValue("DriverKey", driverKey);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const _USB_U3VDEVICE_INFO& record = records[i];
        if (record.ModelName.empty())
            continue;
        const CTLInfo info = deviceInfo(record, driverKey);
        list.push_back(info);
        // These three texts are derived in deviceInfo, so they are read back from its result to
        // log what callers will see.
        std::string portId;
        std::string speed;
        std::string maxPower;
        info.getMetaValue("Port ID", portId);
        info.getMetaValue("Speed", speed);
        info.getMetaValue("Max Power", maxPower);
        KXLOG_TRACE("m_U3VDeviceDetail[%d]:", static_cast<int>(i));
        KXLOG_TRACE("\tModelName:[%s]", record.ModelName.c_str());
        KXLOG_TRACE("\tSerialNumber:[%s]", record.SerialNumber.c_str());
        KXLOG_TRACE("\tUserDefinedName:[%s]", record.UserDefinedName.c_str());
        KXLOG_TRACE("\tConfigurationValid:[%s]", record.ConfigurationValid.c_str());
        KXLOG_TRACE("\tGenCPVersion:[%s]", record.GenCPVersion.c_str());
        KXLOG_TRACE("\tU3VVersion:[%s]", record.U3VVersion.c_str());
        KXLOG_TRACE("\tDeviceGUID:[%s]", record.DeviceGUID.c_str());
        KXLOG_TRACE("\tPortID:[%s]", portId.c_str());
        KXLOG_TRACE("\tSpeedSupport:[%u]", static_cast<unsigned>(record.SpeedSupport));
        KXLOG_TRACE("\tSpeed:[%s]", speed.c_str());
        KXLOG_TRACE("\tMaxPower:[%s]", maxPower.c_str());
        KXLOG_TRACE("\tDriverInstalled:[%u]", static_cast<unsigned>(record.DriverInstalled));
        KXLOG_TRACE("\tName:[%s]", m_name.c_str());
    }
    KXLOG_TRACE("End");
    return true;
}

// Builds the description from one record without locking; the driver key is passed in because
// m_info may only be read under the mutex. The key texts are a contract: CU3VDevice looks up
// "Vendor", "Model" and "Speed" by these exact words.
CTLInfo CU3VInterface::deviceInfo(const _USB_U3VDEVICE_INFO& record, const std::string& driverKey) const
{
    // A record with MaxPower 50 reads "400 mA" at SuperSpeed and "100 mA" at any other speed.
    const unsigned unit = record.Speed == kSpeedSuper ? kSuperSpeedPowerUnitMa : kPowerUnitMa;
    char maxPower[32];
    std::snprintf(maxPower, sizeof(maxPower), "%d mA", static_cast<int>(record.MaxPower * unit));
    CTLInfo info;
    info.addMeta("Vendor", record.VendorName);
    info.addMeta("Model", record.ModelName);
    info.addMeta("Version", record.DeviceVersion);
    info.addMeta("Manufacture Info", record.ManufacturerInfo);
    info.addMeta("Serial Number", record.SerialNumber);
    info.addMeta("User Defined Name", record.UserDefinedName);
    info.addMeta("Configuration Valid", record.ConfigurationValid);
    info.addMeta("GenCP Version", record.GenCPVersion);
    info.addMeta("U3V Version", record.U3VVersion);
    info.addMeta("Device GUID", record.DeviceGUID);
    info.addMeta("Family Name", record.FamilyName);
    info.addMeta("U3V Serial Number", record.U3VSerialNumber);
    // Driver key "root\0003" and bus address "4" give "0003-4".
    info.addMeta("Port ID", portBase(driverKey) + "-" + record.BusAddress);
    // SpeedSupport is a bit mask of what the device can do, while Speed further down is a single
    // code. A mask of 0x0E gives "False" for low and "True" for full, high and super.
    info.addMeta("Low Speed Support", flag((record.SpeedSupport & 0x01) != 0));
    info.addMeta("Full Speed Support", flag((record.SpeedSupport & 0x02) != 0));
    info.addMeta("High Speed Support", flag((record.SpeedSupport & 0x04) != 0));
    info.addMeta("Super Speed Support", flag((record.SpeedSupport & 0x08) != 0));
    info.addMeta("Speed", speedText(record.Speed));
    info.addMeta("Max Power", maxPower);
    info.addMeta("Driver Installed", flag(record.DriverInstalled != 0));
    info.addMeta("Interface Name", m_name);
    return info;
}

}  // namespace QXGenTL
}  // namespace Vorna
