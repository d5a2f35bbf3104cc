/*
 * Opens one camera over the kernel module or libusb, learns where its registers lie, and turns
 * register calls into byte transfers through the protocol object. connect looks up the camera's
 * bus position in the owner's device list, opens a backend, marks the device open and only then
 * reads the bootstrap registers, because register access is refused on a closed device. The open
 * and connected flags are atomics, as register callers and the backend's presence thread use them
 * beside connect and disConnect. Every close goes through releaseAndClose, which waits for running
 * transactions before the backend handle goes.
 */
#include "U3VStack/Src/U3VDevice.h"

#include <new>
#include <vector>

#include <Infra/Error.h>
#include <Infra/Thread.h>

#include "GenTL/TLCommon.h"
#include "Log/KxLog.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"
#include "U3VStack/Src/U3VDeviceError.h"
#include "U3VStack/Src/U3VInterface.h"
#include "U3VStack/Src/U3VLibusb.h"
#include "U3VStack/Src/U3VTools.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Bootstrap registers read at connect (little-endian).
constexpr uint64_t kAbrmDeviceCapability = 0x1C4;
constexpr uint64_t kAbrmMaxResponseTime = 0x1CC;
constexpr uint64_t kAbrmSbrmAddress = 0x1D8;
// The SBRM constants are offsets from the address read at kAbrmSbrmAddress, not absolute
// addresses: with the SBRM at 0x10000, the capability is read at 0x10004. kSirmControl is likewise
// relative to one channel's SIRM address.
constexpr uint64_t kSbrmCapability = 0x04;
constexpr uint64_t kSbrmStreamChannels = 0x1C;
constexpr uint64_t kSbrmSirmAddress = 0x20;
constexpr uint64_t kSbrmSirmLength = 0x28;
constexpr uint64_t kSbrmEirmAddress = 0x2C;
constexpr uint64_t kSirmControl = 0x04;
constexpr uint64_t kCapabilitySirm = 1u << 0;
constexpr uint64_t kCapabilityEirm = 1u << 1;
constexpr unsigned kMaxRegisterBytes = 8;

constexpr int kErrorInvalidParam = 1;
constexpr uint32_t kErrorSpeed = 0x10000005;
constexpr uint32_t kErrorNoRecord = 0x20000014;
constexpr uint32_t kErrorModuleOpen = 0x20000012;
constexpr uint32_t kErrorSbrm = 0x20000006;
constexpr uint32_t kErrorStreamIndex = 0x2000000F;

uint64_t lowBytesMask(unsigned bytes)
{
    // Two bytes give (1 << 16) - 1 = 0xFFFF. Eight bytes need their own case, because shifting a
    // 64-bit value by 64 is undefined.
    return bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
}

// Keeps lengths within the 8-byte stack buffers of setRegister and readValue; a longer one would
// run past them.
bool registerLengthValid(unsigned int length)
{
    if (length >= 1 && length <= kMaxRegisterBytes)
        return true;
    U3V_DEVICE_ERROR(kErrorInvalidParam, "register length %u is not 1 to 8 bytes.", length);
    return false;
}

}  // namespace

CU3VDevice::CFactory::~CFactory()
{
    unregisterFactory(ITLDevice::interfaceName());
}

const char* CU3VDevice::CFactory::clsid()
{
    return "USB3Vision";
}

ITLDevice* CU3VDevice::CFactory::create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner)
{
    return new (std::nothrow) CU3VDevice(info, owner);
}

namespace {

std::string serialOf(const CTLInfo& info)
{
    std::string serial;
    info.getMetaValue("Serial Number", serial);
    return serial;
}

}  // namespace

// The initialisers rely on the declaration order in the class: m_serialNumber must come before
// m_libusb, which is built from its text. The serial number is fixed here, so a later
// setInformation does not change which camera connect looks for.
CU3VDevice::CU3VDevice(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner)
    : m_info(info)
    , m_owner(owner)
    , m_serialNumber(serialOf(info))
    , m_protocol(std::make_unique<CU3VProtocol>())
    , m_libusb(std::make_unique<CU3VLibusb>(m_serialNumber.c_str()))
{}

// disConnect acts only on a connected device, so a camera that was opened but whose GenICam file
// was not downloaded still has its handle afterwards, and the last check closes it. That has to
// happen in this body, because m_devHandle may point at m_libusb, which is destroyed right after
// it.
CU3VDevice::~CU3VDevice()
{
    if (m_stream)
        m_stream = Component::TComPtr<ITLStream>();
    if (m_connected)
        disConnect();
    if (m_devHandle != nullptr)
        releaseAndClose();
}

void CU3VDevice::destroy()
{
    delete this;
}

Infra::CVersion CU3VDevice::getVersion()
{
    return Infra::CVersion("USB3VisionDevice", 0, 0, 1, "", "Mar 31 2022");
}

std::string CU3VDevice::meta(const char* name) const
{
    std::string value;
    Guard guard(m_infoMutex);
    // a missing meta logs and sets error 2 in getMetaValue; these are always in the scan's record
    m_info.getMetaValue(name, value);
    return value;
}

std::string CU3VDevice::getName()
{
    return meta("User Defined Name");
}

bool CU3VDevice::getInformation(CTLInfo& info)
{
    Guard guard(m_infoMutex);
    info = m_info;
    return true;
}

bool CU3VDevice::setInformation(const CTLInfo& info)
{
    Guard guard(m_infoMutex);
    // New "Speed" and "Driver Installed" metas take effect at the next connect that has to open
    // the device; an open connection keeps its backend.
    m_info = info;
    return true;
}

bool CU3VDevice::isSupportConnect(const std::string& speed)
{
    const char* supportMeta = nullptr;
    if (speed == "Super")
        supportMeta = "Super Speed Support";
    else if (speed == "High")
        supportMeta = "High Speed Support";
    else if (speed == "Full")
        supportMeta = "Full Speed Support";
    else if (speed == "Low")
        supportMeta = "Low Speed Support";
    if (supportMeta == nullptr) {
        KXLOG_WARN("connect fail, unknow speed ! Device is not support connect");
        return false;
    }
    // Only the exact text "False" refuses the connection; any other text lets it go on.
    if (meta(supportMeta) == "False") {
        KXLOG_WARN("connect fail, Device is not support %s Speed connect", speed.c_str());
        return false;
    }
    return true;
}

bool CU3VDevice::connect()
{
    // Both flags count: an offline report clears m_open but leaves m_connected set, and such a
    // device must be reopened here instead of being reported as ready.
    if (m_connected && m_open)
        return true;
    // what an earlier connect left open (a failed download, an open lost to an offline report) goes
    // first: one handle, one claimed interface, one presence thread at a time
    if (m_devHandle != nullptr)
        releaseAndClose();
    m_connected = false;
    m_open = false;

    // Set only after the old handle is closed, because closeDevice picks the backend's close call
    // by this flag. Changed earlier, it could send a module handle to libusb or the reverse.
    m_useKernelModule = meta("Driver Installed") != "False";
    // The priority is chosen before the budget drops, so with a budget of 3 the first three libusb
    // attempts log at detail and later ones at trace, until disConnect refills it.
    const int priority = m_failureLogBudget != 0 ? KXlog4cpp::PRIORITY_DETAIL : KXlog4cpp::PRIORITY_TRACE;
    if (m_useKernelModule) {
        KXLOG(priority, "***************driver load success.***************");
    } else {
        if (m_failureLogBudget != 0)
            --m_failureLogBudget;
        KXLOG(priority, "***************driver load success (libusb).***************");
    }

    const std::string speed = meta("Speed");
    if (!isSupportConnect(speed)) {
        U3V_DEVICE_ERROR(kErrorSpeed,
                         "connect fail, Device is not support connect with the [%s] Speed!  you must plug in the "
                         "device into suitable PC usb Port!",
                         speed.c_str());
        return false;
    }
    if (!openDevice())
        return false;

    // Has to be set before the reads below, since memory access fails on a device that is not
    // open. The failure path further down clears it again.
    m_open = true;
    uint64_t value = 0;
    // Replaces a timeout set before connect with the camera's own value. If the register cannot be
    // read, the earlier timeout stays.
    if (readValue(kAbrmMaxResponseTime, 4, value))
        setAnswerTimeout(static_cast<unsigned short>(value & 0xFFFF));
    m_bootstrap = SBootstrap();
    // The one bootstrap read that fails the connect: the other SBRM registers are located from
    // this address. By now the backend is open, so the failure path has to close it as well.
    if (!readValue(kAbrmSbrmAddress, 8, m_bootstrap.sbrmAddress)) {
        U3V_DEVICE_ERROR(kErrorSbrm, "connect fail, fail to read ABRM_ADDR_SBRM[0x001D8].");
        KXLOG_DETAIL("U3V closeDevice");
        releaseAndClose();
        m_protocol->setDevHandle(nullptr, m_useKernelModule);
        m_connected = false;
        m_open = false;
        return false;
    }
    readBootstrap();
    // The libusb backend gets its presence callback only once the bootstrap is read; for the
    // kernel module openDevice has already set it.
    if (!m_useKernelModule)
        m_libusb->U3V_libusb_setDeviceStatusCallback(&CU3VDevice::deviceStatusCb, this);
    // TODO(log): clear the device-log stop flag and start "DeviceLog" here
    return true;
}

// Failures here do not stop the connect: the fields keep their defaults.
void CU3VDevice::readBootstrap()
{
    SBootstrap& boot = m_bootstrap;
    readValue(boot.sbrmAddress + kSbrmCapability, 8, boot.sbrmCapability);
    uint64_t channels = 0;
    if (!readValue(boot.sbrmAddress + kSbrmStreamChannels, 4, channels))
        channels = 1;
    // Limited before the cast to 16 bits, so that a large count cannot wrap to a small one:
    // 0x10001 becomes 16, not 1. The limit also keeps the loop below inside sirmAddresses.
    boot.streamChannels = static_cast<uint16_t>(std::min<uint64_t>(channels, kMaxStreamChannels));
    if ((boot.sbrmCapability & kCapabilitySirm) != 0 && boot.streamChannels != 0) {
        readValue(boot.sbrmAddress + kSbrmSirmAddress, 8, boot.sirmAddresses[0]);
        uint64_t sirmLength = 0;
        if (!readValue(boot.sbrmAddress + kSbrmSirmLength, 4, sirmLength))
            sirmLength = 0;
        // Channel registers lie one SIRM length apart: with the first at 0x20000 and a length of
        // 0x1000, channel 2 is at 0x22000. If the length could not be read it is 0, and the
        // channels share the first address.
        for (uint16_t i = 1; i < boot.streamChannels; ++i)
            boot.sirmAddresses[i] = boot.sirmAddresses[i - 1] + sirmLength;
    }
    if ((boot.sbrmCapability & kCapabilityEirm) != 0)
        readValue(boot.sbrmAddress + kSbrmEirmAddress, 8, boot.eirmAddress);
    uint64_t capability = 0;
    boot.deviceCapability = readValue(kAbrmDeviceCapability, 8, capability) ? static_cast<uint32_t>(capability) : 0;
}

// Reads up to 8 bytes and builds the number from the last byte down, as the camera sends the
// lowest byte first: 34 12 becomes 0x1234. On failure value is left untouched, which is how the
// defaults in readBootstrap survive.
bool CU3VDevice::readValue(uint64_t address, uint32_t bytes, uint64_t& value)
{
    uint8_t raw[8] = {};
    unsigned int length = bytes;
    if (!readMemory(raw, address, length))
        return false;
    value = 0;
    for (uint32_t i = bytes; i > 0; --i)
        value = (value << 8) | raw[i - 1];
    return true;
}

bool CU3VDevice::openDevice()
{
    std::vector<_USB_U3VDEVICE_INFO> details;
    // An owner of another type leaves the list empty, which ends in the missing-record error
    // below.
    auto* const owner = dynamic_cast<CU3VInterface*>(m_owner.get());
    if (owner != nullptr)
        owner->getDeviceDetail(details);
    const _USB_U3VDEVICE_INFO* record = nullptr;
    // Matches by serial number, since the bus address can change when a camera is plugged in
    // again. A device with several configurations can have several records; the first one wins.
    for (const _USB_U3VDEVICE_INFO& candidate : details) {
        if (candidate.SerialNumber == m_serialNumber) {
            record = &candidate;
            break;
        }
    }
    if (record == nullptr) {
        U3V_DEVICE_ERROR(kErrorNoRecord, "connect fail, Get devNum and busNum failed");
        return false;
    }
    // Copied into a member because the module's open record carries a pointer to this text, while
    // the records themselves vanish when this method returns.
    m_openSerial = record->OpenSerialNumber;
    if (!m_useKernelModule) {
        if (!m_libusb->U3V_libusb_openDevice(record->BusNumber, record->DeviceAddress, m_openSerial.c_str()))
            return false;
        // m_devHandle only borrows the object here; m_libusb keeps owning it. Being non-null is
        // what marks a backend as open for connect, closeDevice and the destructor.
        m_devHandle = m_libusb.get();
        m_protocol->setDevHandle(m_devHandle, false);
        return true;
    }
    U3VDeviceInfo open{record->BusNumber, record->DeviceAddress, reinterpret_cast<uint8_t*>(m_openSerial.data())};
    HANDLE handle = U3VDriver::U3V_openDevice(&open);
    if (handle == nullptr) {
        const char* const text = "connect fail, fail to open control channel. the device may be already in lost";
        const int priority = m_failureLogBudget != 0 ? KXlog4cpp::PRIORITY_ERROR : KXlog4cpp::PRIORITY_TRACE;
        if (m_failureLogBudget != 0)
            --m_failureLogBudget;
        KXLOG(priority, "%s", text);
        Infra::setErrMsg(static_cast<int>(kErrorModuleOpen), text);
        Infra::setLastError(static_cast<int>(kErrorModuleOpen));
        return false;
    }
    m_devHandle = handle;
    m_protocol->setDevHandle(handle, true);
    U3VDriver::U3V_setDeviceStatusCallback(handle, &CU3VDevice::deviceStatusCb, this);
    return true;
}

void CU3VDevice::closeDevice()
{
    if (m_devHandle == nullptr)
        return;
    if (m_useKernelModule)
        U3VDriver::U3V_closeDevice(m_devHandle);
    else
        m_libusb->U3V_libusb_closDevice();
    m_devHandle = nullptr;
}

// The order matters: giving up the connection's reference stops new transactions, the loop lets
// running ones finish, and only then does the backend close. Closing first could pull the handle
// from under a transfer.
void CU3VDevice::releaseAndClose()
{
    m_protocol->releaseDevHandle();
    // each transaction is bounded in count and time by the protocol, and from 0 on none starts
    while (m_protocol->getHandleCnt() != 0)
        Infra::CThread::sleep(1);
    closeDevice();
}

bool CU3VDevice::disConnect()
{
    // These two steps run even when the device is not connected, so a buffer handed out by
    // downLoadXML is invalid after this call whatever it returns.
    m_failureLogBudget = kFailureLogBudget;
    freeXml();
    // TODO(log): free the record-log buffer
    if (!m_connected)
        return false;
    unsigned int length = 4;
    // Must come before m_open is cleared, because setRegister refuses a closed device. If the
    // camera is already offline, the write fails, is logged, and the close goes on.
    if (!setRegister(kDeviceLogControlAddress, 0, length, true))
        KXLOG_DETAIL("Failed to close deviceLogControl.");
    m_connected = false;
    m_open = false;
    // TODO(log): set the device-log stop flag, stop "DeviceLog" and the channel threads
    KXLOG_DETAIL("deviceLog thread is over!");
    releaseAndClose();
    return true;
}

bool CU3VDevice::isConnected(bool withLink)
{
    return withLink ? m_connected && m_open : m_connected.load();
}

bool CU3VDevice::setHeartbeatIntervel(unsigned short ms)
{
    m_heartbeatMs = ms;
    return true;
}

bool CU3VDevice::getHeartbeatIntervel(unsigned short& ms)
{
    ms = static_cast<unsigned short>(m_heartbeatMs.load());
    return true;
}

bool CU3VDevice::setAnswerTimeout(unsigned short ms)
{
    m_answerTimeoutMs = ms;
    m_protocol->setTimeout(ms);
    return true;
}

bool CU3VDevice::getAnswerTimeout(unsigned short& ms)
{
    ms = m_answerTimeoutMs;
    return true;
}

bool CU3VDevice::setRegister(unsigned long address, unsigned long value, unsigned int& length, bool /*ack*/)
{
    if (!m_open)
        return false;
    if (!registerLengthValid(length))
        return false;
    uint8_t bytes[8];
    // Lays the value out lowest byte first whatever the host's byte order: 0x1234 with length 2
    // sends 34 12. The bytes above length are filled but not sent.
    for (unsigned i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    // A copy, so that writeMemory cannot change the caller's length, which setRegisterMulti uses
    // again for its next item.
    unsigned int written = length;
    return writeMemory(bytes, address, written);
}

bool CU3VDevice::getRegister(unsigned long address, unsigned long* value, unsigned int& length, bool /*ack*/)
{
    if (!m_open)
        return false;
    if (value == nullptr) {
        U3V_DEVICE_ERROR(kErrorInvalidParam, "!value(%p)", static_cast<void*>(value));
        return false;
    }
    if (!registerLengthValid(length))
        return false;
    uint64_t read = 0;
    if (!readValue(address, length, read))
        return false;
    // With length 2, a caller's 0xAABBCCDD and a register value of 0x1234 give 0xAABB1234.
    const uint64_t mask = lowBytesMask(length);
    *value = (*value & ~mask) | (read & mask);
    return true;
}

bool CU3VDevice::setRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values,
                                  unsigned int& length, unsigned short* /*itemLengths*/, bool ack)
{
    if (!m_open)
        return false;
    if (addresses == nullptr || values == nullptr) {
        U3V_DEVICE_ERROR(kErrorInvalidParam, "!regAddress(%p)", static_cast<void*>(addresses));
        return false;
    }
    // Items written before a failure stay written; nothing is rolled back, and the caller is not
    // told which item failed. A count of 0 succeeds.
    for (unsigned short i = 0; i < count; ++i) {
        if (!setRegister(addresses[i], values[i], length, ack))
            return false;
    }
    return true;
}

bool CU3VDevice::getRegisterMulti(unsigned short count, unsigned long* addresses, unsigned long* values,
                                  unsigned int& length, unsigned short* /*itemLengths*/, bool ack)
{
    if (!m_open)
        return false;
    if (addresses == nullptr || values == nullptr) {
        U3V_DEVICE_ERROR(kErrorInvalidParam, "!regAddress(%p)", static_cast<void*>(addresses));
        return false;
    }
    // On a failure the values read so far stay in the caller's array, and the rest keep what they
    // held.
    for (unsigned short i = 0; i < count; ++i) {
        if (!getRegister(addresses[i], &values[i], length, ack))
            return false;
    }
    return true;
}

bool CU3VDevice::openStreamChannel(Component::TComPtr<ITLStream>& stream, unsigned short channel)
{
    // The count is 0 until a bootstrap has been read, so before the first connect each index is
    // refused. It is also at most kMaxStreamChannels, which keeps m_streamIndex valid for
    // sirmAddresses.
    if (channel >= m_bootstrap.streamChannels) {
        U3V_DEVICE_ERROR(kErrorStreamIndex, "not support streamIdx=%d", static_cast<int>(channel));
        return false;
    }
    // TODO(stream): hand the stream this device, the channel's SIRM address and the device handle
    m_stream = stream;
    m_streamIndex = channel;
    return true;
}

bool CU3VDevice::closeStreamChannel(const Component::TComPtr<ITLStream>& /*stream*/)
{
    // TODO(stream): stop "StreamEvent", stop the stream and empty the stream-event queue
    if (m_open) {
        unsigned int length = 4;
        // The result is ignored on purpose: the stream is released whether or not the camera took
        // the write.
        setRegister(m_bootstrap.sirmAddresses[m_streamIndex] + kSirmControl, 0, length, true);
    }
    m_stream = Component::TComPtr<ITLStream>();
    return true;
}

// Runs on the backend's presence thread, so it keeps to the atomic flag and logging, and leaves
// the handle to connect and disConnect.
void CU3VDevice::deviceStatusCb(HANDLE /*handle*/, EDeviceStatusType status, void* userData)
{
    auto* const device = static_cast<CU3VDevice*>(userData);
    if (device == nullptr) {
        KXLOG_ERROR("pUserData is NULL!");
        return;
    }
    CU3VTools& tools = *CU3VTools::getInstance();
    // TODO(channels): emit "disconnected" and "connected" on the state signal
    if (status == offLine) {
        // m_connected stays set, so isConnected(false) still answers true while isConnected(true)
        // turns false. An online report does not set the flag again; that takes a new connect.
        device->m_open = false;
        KXLOG_DETAIL("notify device offline info, oFrequency=[%u], sFrequency=[%u], SerialNumber=[%s]",
                     tools.offLineFrequency(), tools.getStreamErrFrequency(), device->m_serialNumber.c_str());
    } else if (status == onLine) {
        KXLOG_DETAIL("notify device online info, oFrequency=[%u], SerialNumber=[%s]", tools.onLineFrequency(),
                     device->m_serialNumber.c_str());
    } else {
        KXLOG_DETAIL("status is not support, SerialNumber=[%s]", device->m_serialNumber.c_str());
    }
}

}  // namespace QXGenTL
}  // namespace Vorna
