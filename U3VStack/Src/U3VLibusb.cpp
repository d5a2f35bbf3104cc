/*
 * Finds one USB device by its serial-number string through libusb, claims its control interface,
 * moves bytes over its bulk control endpoints and watches whether it stays listed. An open walks
 * the device list with examine, reads the endpoint addresses with parseDescriptor and hands the
 * handle to takeDevice. The control transfers then use that handle and those endpoints. The
 * presence thread shares only the searched serial and the last location with them, and opens a
 * handle of its own for each check. A close ends the stream before the handle, and the handle
 * before the watch.
 */
#include "U3VStack/Src/U3VLibusb.h"

#include <algorithm>
#include <climits>
#include <new>

#include "Log/KxLog.h"
#include "U3VStack/Src/U3VLibusbStream.h"

namespace Vorna {
namespace QXGenTL {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Bit 7 of an endpoint address gives the direction: 0x81 & 0x80 is 0x80, an IN endpoint, while
// 0x01 & 0x80 is 0, an OUT endpoint.
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kProtocolControl = 0;
constexpr uint8_t kProtocolStream = 2;
// Semaphore units left by closes that found the watch not waiting, taken before a new run starts; more
// than a watch can have been posted.
constexpr int kMaxStalePosts = 1024;

// Negative timeouts become 0, which libusb takes as no time limit: -1 gives 0 and waits for as
// long as the transfer lasts, while 500 stays 500. Without the clamp, -1 would turn into a huge
// unsigned value.
unsigned int transferTimeout(int timeoutMs)
{
    return static_cast<unsigned int>(std::max(timeoutMs, 0));
}

}  // namespace

CU3VLibusb::CU3VLibusb(const char* serialNumber)
    : m_serialNumber(serialNumber != nullptr ? serialNumber : "")
{
    m_initResult = libusb_init(&m_context);
    if (m_initResult != LIBUSB_SUCCESS) {
        m_context = nullptr;
        KXLOG_ERROR("libusb_init failed.(%s), SerialNumber=[%s]", libusb_error_name(m_initResult),
                    m_serialNumber.c_str());
    }
    // Made even when libusb_init failed, so the forwarding calls can use m_stream without a null
    // check. It gets the context by value, so it has to come after libusb_init.
    m_stream = std::make_unique<CU3VLibusbStream>(this, m_context, m_serialNumber);
}

CU3VLibusb::~CU3VLibusb()
{
    // The order matters: the watch and the stream both call libusb, so they end before the handle
    // is closed and the context is freed.
    stopWatch();
    m_stream.reset();
    std::vector<std::unique_ptr<Infra::CThreadLite>> retired;
    {
        Guard watch(m_watchMutex);
        // Swapped out so that the threads are waited for without m_watchMutex. A retired thread
        // may still be inside its callback, and a call from there into startWatch or stopWatch
        // needs that mutex.
        retired.swap(m_retiredThreads);
    }
    for (std::unique_ptr<Infra::CThreadLite>& thread : retired)
        thread->destroyThread();
    {
        Guard device(m_deviceMutex);
        closeHandleLocked();
    }
    // every thread that calls libusb has ended
    if (m_context != nullptr)
        libusb_exit(m_context);
}

// Opens the device and compares its serial string with the searched one. Only kMatch returns an
// open handle, which the caller must then close or keep; the other results leave handle null. It
// takes m_deviceMutex itself, so callers come here without it.
CU3VLibusb::EExamine CU3VLibusb::examine(libusb_device* device, const std::string& serial, int openFailPriority,
                                         libusb_device_handle*& handle)
{
    handle = nullptr;
    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(device, &descriptor);
    if (result != LIBUSB_SUCCESS) {
        KXLOG_ERROR("Failed to get device descriptor.(%s), busnum[%d] devnum[%d], SerialNumber=[%s]",
                    libusb_error_name(result), libusb_get_bus_number(device), libusb_get_device_address(device),
                    m_serialNumber.c_str());
        return EExamine::kNoMatch;
    }
    result = libusb_open(device, &handle);
    if (result != LIBUSB_SUCCESS || handle == nullptr) {
        handle = nullptr;
        if (openFailPriority == KXlog4cpp::PRIORITY_ERROR)
            KXLOG_ERROR("connect fail, fail to open device by libusb.(%s), SerialNumber=[%s]",
                        libusb_error_name(result), m_serialNumber.c_str());
        else
            KXLOG_TRACE("Failed to open device.(%s), SerialNumber=[%s]", libusb_error_name(result),
                        m_serialNumber.c_str());
        return EExamine::kOpenFail;
    }
    unsigned char text[kSerialChars + 1] = {};
    {
        Guard transfers(m_deviceMutex);
        // The return value is the text length, or a negative error. A device without a serial
        // string has index 0, which libusb refuses, so such a device ends as kNoMatch.
        result = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof(text));
    }
    if (result < 0) {
        KXLOG_TRACE("Failed to get SerialNumber from string descriptor.(%s), SerialNumber=[%s]",
                    libusb_error_name(result), m_serialNumber.c_str());
    } else if (std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(result)) == serial) {
        return EExamine::kMatch;
    }
    libusb_close(handle);
    handle = nullptr;
    return EExamine::kNoMatch;
}

// Walks libusb's list in its own order and takes the first device whose serial matches. The
// location does not change that order; it decides only whether a failed open ends the search and
// how loudly that failure is logged.
bool CU3VLibusb::U3V_libusb_openDevice(uint8_t busNumber, uint8_t deviceAddress, const char* serialNumber)
{
    if (m_context == nullptr) {
        KXLOG_ERROR("libusb is not initialized.(%s), SerialNumber=[%s]", libusb_error_name(m_initResult),
                    m_serialNumber.c_str());
        return false;
    }
    std::string serial;
    uint8_t lastBus = 0;
    uint8_t lastAddress = 0;
    {
        Guard state(m_stateMutex);
        // The given location is used only while none is stored. With 0/0 stored and 2/5 given, 2/5
        // becomes the remembered place; once a device was found at 2/7, a later call with 2/5
        // still compares against 2/7.
        if (m_busNumber == 0 && m_deviceAddress == 0) {
            m_busNumber = busNumber;
            m_deviceAddress = deviceAddress;
        }
        try {
            m_deviceId = serialNumber != nullptr ? serialNumber : "";
            serial = m_deviceId;
        } catch (const std::bad_alloc&) {
            KXLOG_ERROR("Failed to alloc deviceId memory! SerialNumber=[%s]", m_serialNumber.c_str());
            return false;
        }
        lastBus = m_busNumber;
        lastAddress = m_deviceAddress;
    }
    {
        // an open after the device was lost: the earlier handle goes first
        Guard device(m_deviceMutex);
        closeHandleLocked();
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count <= 0) {
        // An empty list is still an allocated array and has to be freed; a negative count is an
        // error and leaves no list.
        if (count == 0)
            libusb_free_device_list(list, 1);
        KXLOG_ERROR("No device is found by libusb! SerialNumber=[%s]", m_serialNumber.c_str());
        return false;
    }
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* const device = list[i];
        const uint8_t bus = libusb_get_bus_number(device);
        const uint8_t address = libusb_get_device_address(device);
        KXLOG_TRACE("bus_number=[%u], port_number=[%u], SerialNumber=[%s]", bus, address, m_serialNumber.c_str());
        // the device where it was found last: a failed open ends the search
        const bool remembered = bus == lastBus && address == lastAddress;
        libusb_device_handle* handle = nullptr;
        const EExamine found =
            examine(device, serial, remembered ? KXlog4cpp::PRIORITY_ERROR : KXlog4cpp::PRIORITY_TRACE, handle);
        if (found == EExamine::kOpenFail && remembered) {
            libusb_free_device_list(list, 1);
            return false;
        }
        if (found != EExamine::kMatch)
            continue;
        // Runs before takeDevice, because takeDevice claims the control interface number that
        // parsing stores in m_endpoints.
        if (!parseDescriptor(device)) {
            libusb_close(handle);
            libusb_free_device_list(list, 1);
            return false;
        }
        {
            Guard state(m_stateMutex);
            m_busNumber = bus;
            m_deviceAddress = address;
        }
        return takeDevice(device, handle, list);
    }
    libusb_free_device_list(list, 1);
    int priority = KXlog4cpp::PRIORITY_TRACE;
    {
        Guard state(m_stateMutex);
        // Only a search that reaches the end of the list uses up the budget; the failures that
        // return earlier log on their own and leave it alone.
        if (m_openLogBudget > 0) {
            --m_openLogBudget;
            priority = KXlog4cpp::PRIORITY_DETAIL;
        }
    }
    KXLOG(priority, "busNum(%d) or devNum(%d) or deviceId(%s) is not found., SerialNumber=[%s]", busNumber,
          deviceAddress, serial.c_str(), m_serialNumber.c_str());
    return false;
}

// Takes over both the list and the handle: the list is freed on every path, and the handle is
// either stored or closed. Freeing the list first is possible because an open libusb handle holds
// its own reference to the device.
bool CU3VLibusb::takeDevice(libusb_device* /*device*/, libusb_device_handle* handle, libusb_device** list)
{
    libusb_free_device_list(list, 1);
    int interfaceNumber = 0;
    {
        Guard state(m_stateMutex);
        interfaceNumber = m_endpoints.controlInterface;
    }
    const int claimed = libusb_claim_interface(handle, interfaceNumber);
    if (claimed != LIBUSB_SUCCESS) {
        KXLOG_ERROR("Failed to claim interface %d.(%s), SerialNumber=[%s]", interfaceNumber, libusb_error_name(claimed),
                    m_serialNumber.c_str());
        libusb_close(handle);
        return false;
    }
    // The handle is stored only after the claim succeeded, so a control transfer finds either null
    // or a handle whose control interface is claimed.
    Guard device(m_deviceMutex);
    m_devHandle = handle;
    m_claimedInterface = interfaceNumber;
    return true;
}

void CU3VLibusb::closeHandleLocked()
{
    if (m_devHandle == nullptr)
        return;
    // Released before the close, while the handle is still valid. Resetting both members
    // afterwards makes a second call do nothing, as when the destructor follows a close.
    if (m_claimedInterface >= 0)
        libusb_release_interface(m_devHandle, m_claimedInterface);
    libusb_close(m_devHandle);
    m_devHandle = nullptr;
    m_claimedInterface = -1;
}

void CU3VLibusb::U3V_libusb_closDevice()
{
    {
        Guard state(m_stateMutex);
        m_openLogBudget = kOpenLogBudget;
    }
    // The stream's transfers and its claimed interface belong to the device handle, so the stream
    // has to be finished before that handle is closed.
    m_stream->close();
    {
        Guard device(m_deviceMutex);
        closeHandleLocked();
    }
    stopWatch();
    // Cleared only after the watch was told to stop. An empty serial makes isDevExist return
    // false, and a watch still running would take that for a lost device.
    Guard state(m_stateMutex);
    m_deviceId.clear();
}

bool CU3VLibusb::parseDescriptor(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(device, &descriptor);
    if (result != LIBUSB_SUCCESS) {
        KXLOG_ERROR("Failed to get device descriptor.(%s), SerialNumber=[%s]", libusb_error_name(result),
                    m_serialNumber.c_str());
        return false;
    }
    libusb_config_descriptor* config = nullptr;
    result = libusb_get_config_descriptor(device, 0, &config);
    if (result != LIBUSB_SUCCESS || config == nullptr) {
        KXLOG_ERROR("Failed to get config descriptor.(%s), SerialNumber=[%s]", libusb_error_name(result),
                    m_serialNumber.c_str());
        return false;
    }
    // Works on a copy of the current values, so anything the descriptor lacks keeps its earlier
    // value, and a parse that fails leaves m_endpoints as it was.
    SEndpoints found;
    {
        Guard state(m_stateMutex);
        found = m_endpoints;
    }
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                const bool in = (endpoint.bEndpointAddress & kDirectionIn) != 0;
                if (setting.bInterfaceProtocol == kProtocolControl) {
                    (in ? found.controlIn : found.controlOut) = endpoint.bEndpointAddress;
                } else if (setting.bInterfaceProtocol == kProtocolStream && in) {
                    found.streamIn = endpoint.bEndpointAddress;
                    found.maxPacketSize = endpoint.wMaxPacketSize;
                }
            }
            if (setting.bInterfaceProtocol == kProtocolControl)
                found.controlInterface = setting.bInterfaceNumber;
            else if (setting.bInterfaceProtocol == kProtocolStream)
                found.streamInterface = setting.bInterfaceNumber;
        }
    }
    libusb_free_config_descriptor(config);
    if (found.controlIn == 0 || found.controlOut == 0 || found.streamIn == 0) {
        KXLOG_ERROR("Failed to get endpoint address! SerialNumber=[%s]", m_serialNumber.c_str());
        return false;
    }
    // the stream engine sizes its transfers in packets of this size
    if (found.maxPacketSize == 0) {
        KXLOG_ERROR("Stream endpoint 0x%02x has wMaxPacketSize 0! SerialNumber=[%s]", found.streamIn,
                    m_serialNumber.c_str());
        return false;
    }
    Guard state(m_stateMutex);
    m_endpoints = found;
    return true;
}

// Holds m_deviceMutex for the whole transfer, so a close waits until the transfer has returned. A
// null data pointer is accepted only with length 0.
int CU3VLibusb::U3V_libusb_controlSendData(const uint8_t* data, uint64_t length, int timeoutMs)
{
    // libusb takes the length as an int, so anything above INT_MAX is refused before the cast
    // below.
    if (length > static_cast<uint64_t>(INT_MAX) || (data == nullptr && length > 0))
        return LIBUSB_ERROR_INVALID_PARAM;
    Guard device(m_deviceMutex);
    if (m_devHandle == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    uint8_t endpoint = 0;
    {
        Guard state(m_stateMutex);
        endpoint = m_endpoints.controlOut;
    }
    int moved = 0;
    // The cast is needed because libusb uses one non-const buffer type for both directions; an OUT
    // transfer only reads from it.
    const int result = libusb_bulk_transfer(m_devHandle, endpoint, const_cast<uint8_t*>(data), static_cast<int>(length),
                                            &moved, transferTimeout(timeoutMs));
    if (result != LIBUSB_SUCCESS)
        return result;
    // libusb can report success for a short transfer: 20 bytes moved out of 24 gives
    // LIBUSB_ERROR_IO here.
    return moved == static_cast<int>(length) ? 0 : LIBUSB_ERROR_IO;
}

int CU3VLibusb::U3V_libusb_controlRecvData(uint8_t* buffer, uint64_t capacity, int timeoutMs, uint64_t* received)
{
    // Zeroed before the first check, so every failure leaves 0 there, also a timeout after part of
    // the data had arrived.
    if (received != nullptr)
        *received = 0;
    if (buffer == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    Guard device(m_deviceMutex);
    if (m_devHandle == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    uint8_t endpoint = 0;
    {
        Guard state(m_stateMutex);
        endpoint = m_endpoints.controlIn;
    }
    int moved = 0;
    // A capacity beyond INT_MAX is cut down, not refused: 4294967296 becomes a room of 2147483647
    // bytes.
    const int room = static_cast<int>(std::min<uint64_t>(capacity, INT_MAX));
    const int result = libusb_bulk_transfer(m_devHandle, endpoint, buffer, room, &moved, transferTimeout(timeoutMs));
    if (result != LIBUSB_SUCCESS)
        return result;
    if (received != nullptr)
        *received = static_cast<uint64_t>(std::clamp(moved, 0, room));
    return 0;
}

// Searches the whole list again by serial with a short-lived handle of its own, so m_devHandle is
// not touched. Since examine has to open a device to read its serial, one that cannot be opened
// counts as absent.
bool CU3VLibusb::isDevExist()
{
    if (m_context == nullptr)
        return false;
    std::string serial;
    {
        Guard state(m_stateMutex);
        serial = m_deviceId;
    }
    if (serial.empty()) {
        KXLOG_ERROR("deviceId length is 0! , SerialNumber=[%s]", m_serialNumber.c_str());
        return false;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count <= 0) {
        if (count == 0)
            libusb_free_device_list(list, 1);
        KXLOG_ERROR("No device is found!, SerialNumber=[%s]", m_serialNumber.c_str());
        return false;
    }
    bool present = false;
    for (ssize_t i = 0; i < count && !present; ++i) {
        libusb_device_handle* handle = nullptr;
        if (examine(list[i], serial, KXlog4cpp::PRIORITY_TRACE, handle) != EExamine::kMatch)
            continue;
        libusb_close(handle);
        present = true;
        Guard state(m_stateMutex);
        // list[i] is still valid after its handle was closed, because the list holds a reference
        // to each device until it is freed below.
        m_busNumber = libusb_get_bus_number(list[i]);
        m_deviceAddress = libusb_get_device_address(list[i]);
    }
    libusb_free_device_list(list, 1);
    return present;
}

// The callback is stored before the watch starts, so the first change already finds it. If the
// watch runs already, the new callback simply serves from the next change on.
void CU3VLibusb::U3V_libusb_setDeviceStatusCallback(DeviceStatusCallback callback, void* userData)
{
    {
        Guard state(m_stateMutex);
        m_deviceStatusCallback = callback;
        m_deviceStatusUserData = userData;
    }
    startWatch();
}

// First drops the retired threads that are over, then keeps a watch that still loops, or replaces
// one that does not. The whole check runs under m_watchMutex, so two callers cannot both start a
// thread.
void CU3VLibusb::startWatch()
{
    Guard watch(m_watchMutex);
    m_retiredThreads.erase(
        std::remove_if(m_retiredThreads.begin(), m_retiredThreads.end(),
                       [](const std::unique_ptr<Infra::CThreadLite>& t) { return t->isThreadOver(); }),
        m_retiredThreads.end());
    if (m_statusThread && m_statusThread->looping())
        return;
    if (m_statusThread && !m_statusThread->isThreadOver())
        m_retiredThreads.push_back(std::move(m_statusThread));
    // Takes leftover units one at a time until none is there; each one left would let the new
    // watch skip a waiting period. A retired thread that loses its post this way still wakes when
    // its period ends.
    for (int i = 0; i < kMaxStalePosts && m_statusSemaphore.tryPend() == 0; ++i) {
    }
    m_statusThread = std::make_unique<Infra::CThreadLite>(
        Infra::TFunction1<void, Infra::CThreadLite&>(&CU3VLibusb::statusThreadProc, this), "deviceStatus", 64, 0, 0);
    m_statusThread->createThread();
}

void CU3VLibusb::stopWatch()
{
    std::unique_ptr<Infra::CThreadLite> thread;
    {
        Guard watch(m_watchMutex);
        // Moved out under the lock so that only one caller gets the thread, and so that the wait
        // below runs without m_watchMutex.
        thread = std::move(m_statusThread);
    }
    if (!thread)
        return;
    // Cancelled before the post: the woken thread then finds looping() false and leaves, where the
    // reverse order could let it start another round.
    thread->cancelThread();
    m_statusSemaphore.post();
    if (thread->getThreadID() == Infra::CThread::getCurrentThreadID()) {
        // asked from its own callback: it ends by itself after the callback, and must not wait for itself
        Guard watch(m_watchMutex);
        m_retiredThreads.push_back(std::move(thread));
        return;
    }
    thread->destroyThread();
}

void CU3VLibusb::statusThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create deviceStatusThread begin., SerialNumber=[%s]", m_serialNumber.c_str());
    bool present = true;
    while (thread.looping()) {
        const bool now = isDevExist();
        if (!thread.looping())
            break;  // closed meanwhile: nothing is reported after a close
        // Reports changes only. Seen as present, present, absent, absent, present, the device
        // causes two calls: offLine at the third round and onLine at the fifth.
        if (now != present) {
            present = now;
            DeviceStatusCallback callback = nullptr;
            void* userData = nullptr;
            {
                // Copied out so that the callback runs without m_stateMutex; it may close this
                // object, and the close takes that mutex.
                Guard state(m_stateMutex);
                callback = m_deviceStatusCallback;
                userData = m_deviceStatusUserData;
            }
            if (callback != nullptr)
                callback(this, now ? onLine : offLine, userData);
        }
        m_statusSemaphore.pend(kStatusPeriodMs);
    }
    KXLOG_DETAIL("deviceStatusThread has been destroyed., SerialNumber=[%s]", m_serialNumber.c_str());
}

}  // namespace QXGenTL
}  // namespace Vorna
