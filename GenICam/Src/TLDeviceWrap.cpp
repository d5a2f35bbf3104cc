/*
 * Puts a null check in front of one transport-layer device, so camera code can call it without
 * testing the pointer itself. A forwarding call first asks hasDevice, which logs when the pointer
 * is empty, and then passes its arguments and the device's answer through. The text getters take
 * another path: metaText copies the device's description and picks one meta from it, and getKey
 * joins several metas into the camera key, neither of them logging. The device pointer is the only
 * state; it is set in the constructor and never replaced, so a wrapper made without a device stays
 * that way.
 */
#include "GenICam/Src/TLDeviceWrap.h"

#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {

// A null device is accepted here and shows up only when an operation is called.
CTLDeviceWrap::CTLDeviceWrap(const Component::TComPtr<QXGenTL::ITLDevice>& device)
    : m_device(device)
{}

// Only drops the counted reference. Nothing is disconnected, closed or detached here, so an owner
// that needs this must call those operations first.
CTLDeviceWrap::~CTLDeviceWrap() = default;

bool CTLDeviceWrap::hasDevice() const
{
    if (m_device)
        return true;
    // Logged once per failing call, so a caller that polls without a device adds a line each time.
    KXLOG_ERROR("m_pTLDevice is NULL.");
    return false;
}

std::string CTLDeviceWrap::getName()
{
    // This text is the device's own name, not a meta of the description as in the getters built on
    // metaText.
    return hasDevice() ? m_device->getName() : std::string();
}

void CTLDeviceWrap::getInformation(QXGenTL::CTLInfo& info)
{
    if (hasDevice())
        m_device->getInformation(info);
}

bool CTLDeviceWrap::setInformation(const QXGenTL::CTLInfo& info)
{
    // The && stops at a false hasDevice, so the null pointer is never dereferenced. The other bool
    // forwarders rely on the same order of operands.
    return hasDevice() && m_device->setInformation(info);
}

bool CTLDeviceWrap::forceIpAddress(const char* ip, const char* subnetMask, const char* gateway)
{
    return hasDevice() && m_device->forceIpAddress(ip, subnetMask, gateway);
}

bool CTLDeviceWrap::openMessageChannel(uint16_t channel)
{
    return hasDevice() && m_device->openMessageChannel(channel);
}

bool CTLDeviceWrap::closeMessageChannel(uint16_t channel)
{
    return hasDevice() && m_device->closeMessageChannel(channel);
}

bool CTLDeviceWrap::connect()
{
    return hasDevice() && m_device->connect();
}

bool CTLDeviceWrap::disConnect()
{
    return hasDevice() && m_device->disConnect();
}

bool CTLDeviceWrap::isConnected(bool withLink)
{
    // False has two meanings, no device at all or a device that is not connected; only the log
    // line tells them apart.
    return hasDevice() && m_device->isConnected(withLink);
}

bool CTLDeviceWrap::setHeartbeatIntervel(uint16_t ms)
{
    return hasDevice() && m_device->setHeartbeatIntervel(ms);
}

bool CTLDeviceWrap::getHeartbeatIntervel(uint16_t& ms)
{
    return hasDevice() && m_device->getHeartbeatIntervel(ms);
}

bool CTLDeviceWrap::setAnswerTimeout(uint16_t ms)
{
    return hasDevice() && m_device->setAnswerTimeout(ms);
}

bool CTLDeviceWrap::getAnswerTimeout(uint16_t& ms)
{
    return hasDevice() && m_device->getAnswerTimeout(ms);
}

bool CTLDeviceWrap::setRegister(uint64_t address, uint64_t value, uint32_t& length, bool ack)
{
    return hasDevice() && m_device->setRegister(address, value, length, ack);
}

// Without a device neither value nor length is written, so a caller must look at the result before
// using them.
bool CTLDeviceWrap::getRegister(uint64_t address, uint64_t* value, uint32_t& length, bool ack)
{
    return hasDevice() && m_device->getRegister(address, value, length, ack);
}

// The arrays and count go on as given; nothing here compares count with the array sizes.
bool CTLDeviceWrap::setRegisterMulti(uint16_t count, uint64_t* addresses, uint64_t* values, uint32_t& length,
                                     uint16_t* status, bool ack)
{
    return hasDevice() && m_device->setRegisterMulti(count, addresses, values, length, status, ack);
}

bool CTLDeviceWrap::getRegisterMulti(uint16_t count, uint64_t* addresses, uint64_t* values, uint32_t& length,
                                     uint16_t* status, bool ack)
{
    return hasDevice() && m_device->getRegisterMulti(count, addresses, values, length, status, ack);
}

bool CTLDeviceWrap::readMemory(uint8_t* buffer, uint64_t address, uint32_t& length)
{
    return hasDevice() && m_device->readMemory(buffer, address, length);
}

bool CTLDeviceWrap::writeMemory(uint8_t* buffer, uint64_t address, uint32_t& length)
{
    return hasDevice() && m_device->writeMemory(buffer, address, length);
}

bool CTLDeviceWrap::attachState(const QXGenTL::ITLDevice::StateProc& proc)
{
    return hasDevice() && m_device->attachState(proc);
}

bool CTLDeviceWrap::detachState(const QXGenTL::ITLDevice::StateProc& proc, bool wait)
{
    return hasDevice() && m_device->detachState(proc, wait);
}

bool CTLDeviceWrap::attachEvent(const QXGenTL::ITLDevice::EventProc& proc)
{
    return hasDevice() && m_device->attachEvent(proc);
}

// The one forwarder declared virtual: a derived class may replace it, and calls through a base
// pointer then reach the replacement.
bool CTLDeviceWrap::detachEvent(const QXGenTL::ITLDevice::EventProc& proc, bool wait)
{
    return hasDevice() && m_device->detachEvent(proc, wait);
}

bool CTLDeviceWrap::attachStreamEvent(const QXGenTL::ITLDevice::StreamEventProc& proc)
{
    return hasDevice() && m_device->attachStreamEvent(proc);
}

bool CTLDeviceWrap::detachStreamEvent(const QXGenTL::ITLDevice::StreamEventProc& proc, bool wait)
{
    return hasDevice() && m_device->detachStreamEvent(proc, wait);
}

// Without a device stream keeps what it held before the call, so only a true result says that it
// was filled.
bool CTLDeviceWrap::openStreamChannel(Component::TComPtr<QXGenTL::ITLStream>& stream, uint16_t channel)
{
    return hasDevice() && m_device->openStreamChannel(stream, channel);
}

bool CTLDeviceWrap::closeStreamChannel(const Component::TComPtr<QXGenTL::ITLStream>& stream)
{
    return hasDevice() && m_device->closeStreamChannel(stream);
}

bool CTLDeviceWrap::downLoadXML(uint8_t** buffer, uint32_t& length, Infra::CString& fileName)
{
    return hasDevice() && m_device->downLoadXML(buffer, length, fileName);
}

uint64_t CTLDeviceWrap::readUserPrivateData(void* buffer, uint64_t size)
{
    // A result of 0 also stands for a missing device, so it cannot be told from a transfer of no
    // bytes except by the log.
    return hasDevice() ? m_device->readUserPrivateData(buffer, size) : 0;
}

uint64_t CTLDeviceWrap::writeUserPrivateData(const void* buffer, uint64_t size)
{
    return hasDevice() ? m_device->writeUserPrivateData(buffer, size) : 0;
}

bool CTLDeviceWrap::recordLogSwitch(uint8_t on)
{
    return hasDevice() && m_device->recordLogSwitch(on);
}

bool CTLDeviceWrap::getRecordLogInfo(uint32_t size, uint8_t** buffer, uint32_t& length)
{
    return hasDevice() && m_device->getRecordLogInfo(size, buffer, length);
}

bool CTLDeviceWrap::recordLogCmd(const Infra::CString& command)
{
    return hasDevice() && m_device->recordLogCmd(command);
}

bool CTLDeviceWrap::getAccessPermission(ECameraAccessPermission& permission)
{
    if (!hasDevice())
        return false;
    // the device writes only when it has an answer; otherwise the caller's value stays
    auto answer = static_cast<QXGenTL::ITLDevice::ECameraAccessPermission>(permission);
    // The result is held back because permission must be written first. It is written even when
    // the device answers false; with a start value of 255 and a device that stores nothing, 255
    // goes out and comes back. The casts go by number, so both enums must keep equal codes.
    const bool result = m_device->getAccessPermission(answer);
    permission = static_cast<ECameraAccessPermission>(answer);
    return result;
}

bool CTLDeviceWrap::setBadPointInfo(const Infra::TVector<CInternalCamera::SBadPointInfo>& points)
{
    if (!hasDevice())
        return false;
    // The two record types are unrelated to the compiler, hence the copy field by field. Order and
    // duplicates are kept, and an empty list still reaches the device as an empty list.
    Infra::TVector<QXGenTL::ITLDevice::SBadPointInfo> converted;
    for (const CInternalCamera::SBadPointInfo& point : points) {
        // The braces zero any field of the record that is not assigned below.
        QXGenTL::ITLDevice::SBadPointInfo record{};
        record.value1 = point.value1;
        record.value2 = point.value2;
        record.value3 = point.value3;
        converted.push_back(record);
    }
    return m_device->setBadPointInfo(converted);
}

int CTLDeviceWrap::getType() const
{
    return 255;
}

// Tests the pointer directly instead of through hasDevice, so a missing device gives empty text
// without a log line. Each call copies the whole description to read one meta.
Infra::CString CTLDeviceWrap::metaText(const char* name)
{
    if (!m_device)
        return Infra::CString();
    QXGenTL::CTLInfo info;
    m_device->getInformation(info);
    std::string value;
    info.getMetaValue(name, value);
    return Infra::CString(value.c_str(), value.size());
}

Infra::CString CTLDeviceWrap::getVendorName()
{
    return metaText("Vendor");
}

Infra::CString CTLDeviceWrap::getModelName()
{
    return metaText("Model");
}

Infra::CString CTLDeviceWrap::getSerialNumber()
{
    return metaText("Serial Number");
}

Infra::CString CTLDeviceWrap::getDeviceVersion()
{
    return metaText("Version");
}

Infra::CString CTLDeviceWrap::getManufactureInfo()
{
    return metaText("Manufacture Info");
}

Infra::CString CTLDeviceWrap::getKey()
{
    if (!m_device)
        return Infra::CString();
    // Vendor and serial number come from one copy of the description, so both belong to the same
    // state of the device.
    QXGenTL::CTLInfo info;
    m_device->getInformation(info);
    std::string vendor;
    std::string serial;
    info.getMetaValue("Vendor", vendor);
    info.getMetaValue("Serial Number", serial);
    // The colon is added even when a meta is empty: vendor "V" and serial "42" give "V:42", while
    // two empty metas give ":", which is not the empty text returned without a device.
    std::string key = vendor + ":" + serial;
    // Starts as undefined because the result of getType is ignored; if the device stores no type,
    // the key keeps its two parts.
    QXGenTL::ITLDevice::ECameraType type = QXGenTL::ITLDevice::eCameraTypeUndefined;
    m_device->getType(type);
    if (type == QXGenTL::ITLDevice::eCameraTypeGenTL) {
        std::string interfaceDeviceId;
        info.getMetaValue("Interface Device ID", interfaceDeviceId);
        // With "V:42" and an interface device ID of "A1" the key becomes "V:42:A1".
        key += ":" + interfaceDeviceId;
    }
    return Infra::CString(key.c_str(), key.size());
}

}  // namespace GenICam
}  // namespace Vorna
