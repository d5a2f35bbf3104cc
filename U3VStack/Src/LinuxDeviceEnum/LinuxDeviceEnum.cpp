/*
 * Finds the devices below one USB root hub by reading sysfs and keeps one record for each
 * configuration of those whose device class is 0xEF. A scan first matches the driver key to a root
 * hub to get its bus number, then takes the device directories of that bus one after the other.
 * For each device the usbfs node is opened first, then the raw descriptors are read into a buffer,
 * and the parser gets both through a usb_device that is valid only for that step. The records
 * collect in a member list, which a successful hub match empties and callers copy afterwards.
 */
#include "U3VStack/Src/LinuxDeviceEnum/LinuxDeviceEnum.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "Log/KxLog.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"
#include "U3VStack/Src/LinuxDeviceEnum/LinuxDevParse.h"
#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace QXGenTL {

namespace {

const char* const kDevices = "/sys/bus/usb/devices";
constexpr size_t kPathBytes = 4096;
constexpr size_t kTextBytes = 256;  // a sysfs text attribute: one line of at most 255 characters
constexpr int kDeviceDescriptorBytes = 18;
constexpr int kConfigHeaderBytes = 9;
constexpr uint8_t kTypeDevice = 1;
constexpr uint8_t kClassMiscellaneous = 0xEF;
// Bus number and device address are stored in one byte each, so larger values are refused before
// the cast.
constexpr int kMostByteValue = 255;
// sysfs holds a few configurations of at most 64 KiB each
constexpr size_t kFirstDescriptorsBytes = 1024;
constexpr size_t kMostDescriptorsBytes = size_t(1) << 20;
// a node udev has not made yet is tried once more after this
constexpr std::chrono::milliseconds kNodeRetry{10};

// Negative so that callers need only test for less than zero; a usable descriptor is zero or more.
constexpr int kErrorIo = -1;
constexpr int kErrorAccess = -3;
constexpr int kErrorNoDevice = -4;

constexpr uint8_t kSpeedHigh = 2;
constexpr uint8_t kSpeedSuper = 3;
constexpr uint8_t kSpeedOther = 4;

// Closes a usbfs node through the system-call table.
struct SNodeCloser
{
    // Gets a pointer to the fd, not its value, and reads it at destruction, so an fd stored after
    // the guard was made is still closed. -1 means that no node was opened.
    void operator()(const int* fd) const
    {
        if (*fd != -1)
            CU3VSettings::sysCalls().close(*fd);
    }
};

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct SFileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<FILE, SFileCloser>;

// Like fscanf(file, "%d"): 1 with value set, 0 when the text is no number, EOF when there is none.
// Values past the int range become INT_MIN or INT_MAX, never undefined.
int scanDecimal(FILE* file, int& value)
{
    char text[kTextBytes];
    if (std::fgets(text, sizeof(text), file) == nullptr)
        return EOF;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    // strtoll leaves end at the start when it finds no digits; value is then untouched. Text after
    // the number is ignored, so "12abc" gives 12.
    if (end == text)
        return 0;
    // strtoll itself saturates at the long long limits, so the clamp covers any length of digits:
    // "4294967296" becomes INT_MAX.
    value = parsed > INT_MAX ? INT_MAX : (parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed));
    return 1;
}

// Maps the sysfs speed in Mbit/s to a code: "480" gives 2, "5000" gives 3, and the rest, such as
// "12", "10000" or an empty text (read as 0), gives 4.
uint8_t speedCode(const char* text)
{
    const long speed = std::strtol(text, nullptr, 10);
    return speed == 480 ? kSpeedHigh : (speed == 5000 ? kSpeedSuper : kSpeedOther);
}

}  // namespace

CLinuxDeviceEnum* CLinuxDeviceEnum::createLinuxlDeviceEnum()
{
    return new (std::nothrow) CLinuxDeviceEnum();
}

bool CLinuxDeviceEnum::destoryLinuxDeviceEnum(CLinuxDeviceEnum** enumerator)
{
    if (enumerator == nullptr || *enumerator == nullptr)
        return false;
    delete *enumerator;
    *enumerator = nullptr;
    return true;
}

// The parser pointer is tested again before use, so with a null one a scan still adds records,
// filled only with speed, bus position and driver state.
CLinuxDeviceEnum::CLinuxDeviceEnum()
    : m_devParse(CLinuxDevParse::createLinuxDevParse())
{}

CLinuxDeviceEnum::~CLinuxDeviceEnum()
{
    CLinuxDevParse::destoryLinuxDevParse(&m_devParse);
}

// The root is refreshed before anything builds a path from it, and the old list is dropped only
// once the hub is found. True therefore means that the hub exists; the list may still be empty.
bool CLinuxDeviceEnum::DiscoveryU3VDeviceList(unsigned vendorId, unsigned deviceId, const std::string& driverKey)
{
    m_root = CU3VSettings::hostRoot();
    int busnum = -1;
    if (!GetUSBRootHubNameAndBusNum(driverKey, busnum)) {
        KXLOG_TRACE("GetUSBRootHubNameAndBusNum fail. uVID:[%u]  uPID:[%u]  busnum:[%d]  driverKey:[%s]", vendorId,
                    deviceId, busnum, driverKey.c_str());
        return false;
    }
    m_U3VDeviceInfolist.clear();
    Scan_Device_Info(busnum);
    return true;
}

int CLinuxDeviceEnum::GetU3VDeviceList(std::vector<_USB_U3VDEVICE_INFO>& list) const
{
    list = m_U3VDeviceInfolist;
    return static_cast<int>(list.size());
}

// Rebuilds the key of each "usb*" entry from four sysfs texts and compares it as a whole, so case
// and leading zeros must agree, as in "[1d6b:0003]-[2:1]". An attribute that can't be read counts
// as an empty text and leaves a gap in the key.
bool CLinuxDeviceEnum::GetUSBRootHubNameAndBusNum(const std::string& driverKey, int& busnum) const
{
    DIR* devices = ::opendir(m_root.path(kDevices).c_str());
    if (devices == nullptr) {
        std::printf("opendir devices failed errno=%d\n", errno);
        return false;
    }
    bool found = false;
    for (const dirent* entry = ::readdir(devices); entry != nullptr && !found; entry = ::readdir(devices)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "usb", 3) != 0)
            continue;
        const std::pair<const char*, const char*> parts[] = {{"idVendor", "Get idVendor Fail"},
                                                             {"idProduct", "Get idProduct Fail"},
                                                             {"busnum", "Get busnum Fail"},
                                                             {"devnum", "Get devnum Fail"}};
        char texts[4][kTextBytes];
        for (size_t i = 0; i < 4; ++i) {
            if (read_sysfs_str(name, parts[i].first, texts[i]) != 0) {
                std::printf("%s", parts[i].second);
                texts[i][0] = '\0';
            }
        }
        const std::string key = std::string("[") + texts[0] + ":" + texts[1] + "]-[" + texts[2] + ":" + texts[3] + "]";
        if (key == driverKey) {
            busnum = read_sysfs_attr(name, "busnum");
            found = true;
        }
    }
    ::closedir(devices);
    return found;
}

void CLinuxDeviceEnum::Scan_Device_Info(int busnum)
{
    DIR* devices = ::opendir(m_root.path(kDevices).c_str());
    if (devices == nullptr) {
        const int error = errno;
        std::printf("opendir devices failed errno=%d\n", error);
        KXLOG_DETAIL("opendir devices failed errno=[%d]\n", error);
        return;
    }
    // The dash keeps buses apart: "1-" matches "1-4" but not "11-4". Root hubs, named "usb1",
    // don't match either.
    const std::string prefix = std::to_string(busnum) + "-";
    // the names first: a scan step must not run while the directory is open
    std::vector<std::string> names;
    for (const dirent* entry = ::readdir(devices); entry != nullptr; entry = ::readdir(devices)) {
        const char* name = entry->d_name;
        // Names with a colon, such as "2-1:1.0", are interfaces of a device and not devices.
        // Devices behind further hubs, such as "2-1.4", have none and are kept.
        if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0 && std::strchr(name, ':') == nullptr)
            names.emplace_back(name);
    }
    ::closedir(devices);
    for (const std::string& name : names) {
        KXLOG_TRACE("Scan_Device_Info(int busnum):[%s]", name.c_str());
        sysfs_get_deviceinfo(name.c_str());
    }
}

void CLinuxDeviceEnum::sysfs_get_deviceinfo(const char* devname)
{
    usb_device device;
    const int result = get_device(device, devname);
    // Declared after device so that it is destroyed first, while the fd it points to still exists.
    // It covers both the failure return and the normal end.
    const std::unique_ptr<const int, SNodeCloser> node(&device.fd);
    if (result < 0) {
        KXLOG_TRACE("get_device fail.  devname:[%s]", devname);
        return;
    }
    get_descriptorsInfo(device, devname);
}

// Fills the bus position and opens the node. The fd is stored only on success, so after a failure
// it keeps the value the structure was built with.
int CLinuxDeviceEnum::get_device(usb_device& device, const char* devname) const
{
    const int bus = read_sysfs_attr(devname, "busnum");
    if (bus < 0 || bus > kMostByteValue)
        return kErrorIo;
    const int address = read_sysfs_attr(devname, "devnum");
    if (address < 0 || address > kMostByteValue)
        return kErrorIo;
    device.bus_number = static_cast<uint8_t>(bus);
    device.device_address = static_cast<uint8_t>(address);
    // usbfs accepts control transfers only on a node opened for writing, and the parser asks for
    // strings through this fd.
    const int fd = get_usbfs_fd(bus, address, O_RDWR);
    if (fd < 0)
        return fd;
    device.fd = fd;
    return 0;
}

// Returns an open fd that the caller must close, or a negative code. Numbers are padded to three
// digits: bus 2, address 7 below /dev/bus/usb is /dev/bus/usb/002/007.
int CLinuxDeviceEnum::get_usbfs_fd(int bus, int address, int mode) const
{
    const std::string root = find_usbfs_path();
    if (root.empty())
        return kErrorNoDevice;  // as for a missing node
    char path[kPathBytes];
    std::snprintf(path, sizeof(path), "%s/%03d/%03d", root.c_str(), bus, address);
    const SU3VSysCalls& calls = CU3VSettings::sysCalls();
    int fd = calls.open(path, mode);
    // Only a missing node is worth a second try; other errors, such as denied access, are reported
    // at once.
    if (fd < 0 && errno == ENOENT) {
        std::this_thread::sleep_for(kNodeRetry);
        fd = calls.open(path, mode);
    }
    if (fd >= 0)
        return fd;
    // errno belongs to the last open made, so after a retry the second result decides the code.
    return errno == EACCES ? kErrorAccess : (errno == ENOENT ? kErrorNoDevice : kErrorIo);
}

// Tries the places in a fixed order and takes the first that qualifies. An empty result means none
// did, which get_usbfs_fd reports as a missing device.
std::string CLinuxDeviceEnum::find_usbfs_path() const
{
    const std::string devBus = m_root.path("/dev/bus/usb");
    if (check_usb_vfs(devBus))
        return devBus;
    const std::string procBus = m_root.path("/proc/bus/usb");
    if (check_usb_vfs(procBus))
        return procBus;
    const std::string dev = m_root.path("/dev");
    DIR* directory = ::opendir(dev.c_str());
    if (directory == nullptr)
        return std::string();
    bool found = false;
    for (const dirent* entry = ::readdir(directory); entry != nullptr && !found; entry = ::readdir(directory))
        found = is_usbdev_entry(entry->d_name);
    ::closedir(directory);
    return found ? dev : std::string();
}

// A directory that exists but is empty doesn't count: it needs at least one entry whose name
// doesn't start with a dot.
bool CLinuxDeviceEnum::check_usb_vfs(const std::string& directory)
{
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    for (const dirent* entry = ::readdir(dir); entry != nullptr && !found; entry = ::readdir(dir))
        found = entry->d_name[0] != '.';
    ::closedir(dir);
    return found;
}

// Both numbers need at least one digit: "usbdev1.12" passes, "usbdev1" and "usbdev.3" fail. What
// follows the second number isn't looked at.
bool CLinuxDeviceEnum::is_usbdev_entry(const char* name)
{
    // "usbdev%d.%d", digits read as text: a name of any length parses without overflow
    auto digits = [](const char*& at) {
        const char* start = at;
        while (*at >= '0' && *at <= '9')
            ++at;
        return at != start;
    };
    if (std::strncmp(name, "usbdev", 6) != 0)
        return false;
    const char* at = name + 6;
    if (!digits(at) || *at != '.')
        return false;
    ++at;
    return digits(at);
}

int CLinuxDeviceEnum::get_descriptorsInfo(usb_device& device, const char* devname)
{
    if (devname == nullptr) {
        KXLOG_TRACE("devname is NULL");
        return kErrorIo;
    }
    const int fd = open_sysfs_attr(devname, "descriptors");
    if (fd < 0) {
        KXLOG_TRACE("open_sysfs_attr fail.  devname:[%s]", devname);
        return kErrorIo;
    }
    std::vector<uint8_t> buffer;
    size_t length = 0;
    // Doubles the buffer until a read leaves room in it, which marks the end of the file. With
    // 1500 bytes the first read fills 1024, the second adds 476 and 1500 < 2048 stops the loop. A
    // file of exactly 1024 bytes needs a second read that returns 0. At 1 MiB the loop ends with
    // what it has.
    for (size_t size = kFirstDescriptorsBytes; size <= kMostDescriptorsBytes; size *= 2) {
        try {
            // Growing may move the bytes, so the device gets its pointer to them only after the
            // loop.
            buffer.resize(size, 0);  // what is added is zeroed
        } catch (const std::bad_alloc&) {
            ::close(fd);
            KXLOG_TRACE("realloc fail.  devname:[%s], descriptors_size=[%d]", devname, static_cast<int>(size));
            return kErrorIo;
        }
        const ssize_t got = ::read(fd, buffer.data() + length, size - length);
        if (got < 0) {
            const int error = errno;
            std::printf("read descriptor failed ret=%d errno=%d", fd, error);
            KXLOG_TRACE("read descriptor failed ret=[%d] errno=[%d]", fd, error);
            ::close(fd);
            return kErrorIo;
        }
        length += static_cast<size_t>(got);
        if (length < size)
            break;
    }
    ::close(fd);
    device.descriptors = buffer.data();
    device.descriptors_len = length;
    if (length >= size_t(kDeviceDescriptorBytes))
        get_device_descriptor(device);
    const int result = get_DeviceInfoFromDesc(&device, devname);
    // The buffer is local and freed on return, so the borrowed pointer is cleared before the
    // device goes back to the caller.
    device.descriptors = nullptr;
    device.descriptors_len = 0;
    return result;
}

// Needs at least 18 bytes, which the caller checks. Two-byte fields are stored low byte first, so
// the bytes 00 03 at offset 2 give 0x0300; assembling them by hand works on any host byte order
// and alignment.
void CLinuxDeviceEnum::get_device_descriptor(usb_device& device)
{
    const uint8_t* d = device.descriptors;
    auto word = [d](int at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); };
    _USB_DEVICE_DESCRIPTOR& out = device.device_descriptor;
    out.bLength = d[0];
    out.bDescriptorType = d[1];
    out.bcdUSB = word(2);
    out.bDeviceClass = d[4];
    out.bDeviceSubClass = d[5];
    out.bDeviceProtocol = d[6];
    out.bMaxPacketSize0 = d[7];
    out.idVendor = word(8);
    out.idProduct = word(10);
    out.bcdDevice = word(12);
    out.iManufacturer = d[14];
    out.iProduct = d[15];
    out.iSerialNumber = d[16];
    out.bNumConfigurations = d[17];
}

// Appends one record per configuration. Devices that are filtered out or have too little data
// return 0 as well, so the result doesn't tell whether a record was added.
int CLinuxDeviceEnum::get_DeviceInfoFromDesc(usb_device* device, const char* devname)
{
    if (device == nullptr || devname == nullptr) {
        KXLOG_TRACE("device or devname is NULL");
        return kErrorIo;
    }
    const _USB_DEVICE_DESCRIPTOR& descriptor = device->device_descriptor;
    if (descriptor.bDescriptorType != kTypeDevice || descriptor.bDeviceClass != kClassMiscellaneous) {
        KXLOG_TRACE("DescriptorType:[0x%x] != [0x%x],  DeviceClass:[0x%x] != 0XEF", descriptor.bDescriptorType,
                    kTypeDevice, descriptor.bDeviceClass);
        return 0;
    }
    device->num_configurations = descriptor.bNumConfigurations;
    // A device descriptor and one configuration header take 18 + 9 = 27 bytes; with less there is
    // no configuration to parse.
    if (device->descriptors_len < size_t(kDeviceDescriptorBytes + kConfigHeaderBytes)) {
        KXLOG_TRACE("TotallLen:[%u] < [%u] + [%u]", static_cast<unsigned>(device->descriptors_len),
                    kDeviceDescriptorBytes, kConfigHeaderBytes);
        return 0;
    }
    // The parser's result is ignored on purpose of keeping partial data: info holds what was read
    // before a fault and is still appended. A device with two configurations yields two records
    // with the same bus address.
    for (unsigned config = 0; config < device->num_configurations; ++config) {
        _USB_U3VDEVICE_INFO info;
        // a configuration without a device-information descriptor is kept with empty texts; the
        // interface leaves out records without a model name
        if (m_devParse != nullptr)
            m_devParse->GetDeviceInfo(device, static_cast<unsigned char>(config), info);
        char speed[kTextBytes];
        if (read_sysfs_str(devname, "speed", speed) != 0) {
            std::printf("Get Device current speed Fail");
            speed[0] = '\0';
        }
        info.Speed = speedCode(speed);
        info.BusNumber = device->bus_number;
        info.DeviceAddress = device->device_address;
        info.BusAddress = "[" + std::to_string(device->bus_number) + ":" + std::to_string(device->device_address) + "]";
        // The query's result is inverted here: 0 from it is stored as 1, and any other value as 0.
        info.DriverInstalled = U3VDriver::U3V_isDriverInstalled() == 0 ? 1 : 0;
        m_U3VDeviceInfolist.push_back(info);
        KXLOG_TRACE("m_U3VDeviceInfolist adds new item:");
        KXLOG_TRACE("\tModelName:[%s]", info.ModelName.c_str());
        KXLOG_TRACE("\tSerialNumber:[%s]", info.SerialNumber.c_str());
        KXLOG_TRACE("\tUserDefinedName:[%s]", info.UserDefinedName.c_str());
        KXLOG_TRACE("\tDeviceGUID:[%s]", info.DeviceGUID.c_str());
        KXLOG_TRACE("\tMaxPower:[%u]", static_cast<unsigned>(info.MaxPower));
        KXLOG_TRACE("\tSpeedSupport:[%u]", static_cast<unsigned>(info.SpeedSupport));
        KXLOG_TRACE("\tSpeed:[%u]", static_cast<unsigned>(info.Speed));
    }
    return 0;
}

// snprintf cuts a path that is too long at 4095 characters and still terminates it, so the result
// is then a different path and not an overrun.
std::string CLinuxDeviceEnum::attributePath(const char* devname, const char* attribute) const
{
    char path[kPathBytes];
    std::snprintf(path, sizeof(path), "%s/%s/%s", m_root.path(kDevices).c_str(), devname, attribute);
    return path;
}

// Returns an fd the caller must close, or -1. O_CLOEXEC keeps it from leaking into programs
// started meanwhile.
int CLinuxDeviceEnum::open_sysfs_attr(const char* devname, const char* attribute) const
{
    const std::string path = attributePath(devname, attribute);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("open %s  ret=%d errno=failed%d\n", path.c_str(), fd, errno);
        return -1;
    }
    return fd;
}

// Gives a value of zero or more, or -1 for a missing file, text that is no number or a negative
// number, so callers can test the sign alone. A missing attribute is not printed, since devices
// can vanish during a scan.
int CLinuxDeviceEnum::read_sysfs_attr(const char* devname, const char* attribute) const
{
    const std::string path = attributePath(devname, attribute);
    const CFile file(std::fopen(path.c_str(), "re"));
    if (!file) {
        if (errno != ENOENT)
            std::printf("open %s failed errno=%d\n", path.c_str(), errno);
        return -1;
    }
    int value = 0;
    const int scanned = scanDecimal(file.get(), value);
    if (scanned != 1) {
        std::printf("fscanf %s returned %d, errno=%d\n", attribute, scanned, errno);
        return -1;
    }
    if (value < 0) {
        std::printf("%s contains a negative value\n", path.c_str());
        return -1;
    }
    return value;
}

// buffer must hold kTextBytes bytes. Returns 0 once the file is open, even when it is empty and
// buffer becomes "", and -1 when it can't be opened; buffer is then left untouched, so callers set
// it to empty themselves.
int CLinuxDeviceEnum::read_sysfs_str(const char* devname, const char* attribute, char* buffer) const
{
    const std::string path = attributePath(devname, attribute);
    if (buffer == nullptr) {
        std::printf("%s contains a negative value\n", path.c_str());
        return -1;
    }
    const CFile file(std::fopen(path.c_str(), "re"));
    if (!file) {
        if (errno != ENOENT)
            std::printf("open %s failed errno=%d\n", path.c_str(), errno);
        return -1;
    }
    // the first line without its last character (the line end), as the host-controller scan reads it
    buffer[0] = '\0';
    if (std::fgets(buffer, kTextBytes, file.get()) == nullptr)
        buffer[0] = '\0';
    // "5000" plus line end becomes "5000". The last character is removed without a look at it,
    // which relies on the attribute ending in a line end; the length test keeps an empty text from
    // writing before the buffer.
    const size_t length = std::strlen(buffer);
    if (length > 0)
        buffer[length - 1] = '\0';
    return 0;
}

}  // namespace QXGenTL
}  // namespace Vorna
