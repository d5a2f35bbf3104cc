/*
 * Lists the USB root hubs of high speed or above by reading small text files in sysfs.
 * GetHostControllers walks the device directory and passes each root hub to scan_HostController,
 * which checks class and speed first and then gathers the texts of the record. The two readers
 * turn one attribute file into a number or a string and report trouble as -1, upon which the scan
 * drops that hub and the walk goes on.
 */
#include "GenICam/Src/USBHCIEnumerated.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>

namespace Vorna {
namespace GenICam {
namespace {

const char* const kDevices = "/sys/bus/usb/devices";

std::string attributePath(const HostFs::CHostRoot& root, const char* hub, const char* attribute)
{
    return root.path(kDevices) + "/" + hub + "/" + attribute;
}

}  // namespace

CUSBHCIEnumerated& CUSBHCIEnumerated::getInstance()
{
    static CUSBHCIEnumerated s_instance;
    return s_instance;
}

int CUSBHCIEnumerated::GetHostControllers(std::vector<_USB_HOSTCONTROLLER_INFO>& list,
                                          const HostFs::CHostRoot& root) const
{
    const std::string directory = root.path(kDevices);
    DIR* devices = ::opendir(directory.c_str());
    if (devices == nullptr) {
        std::printf("opendir devices failed errno=%d\n", errno);
        return 0;
    }
    for (const dirent* entry = ::readdir(devices); entry != nullptr; entry = ::readdir(devices)) {
        // Root hubs are named usb1, usb2 and so on. Ordinary devices such as 1-2 and interfaces
        // such as 1-0:1.0 fail the prefix test.
        if (std::strncmp(entry->d_name, "usb", 3) == 0 && std::strchr(entry->d_name, ':') == nullptr)
            scan_HostController(root, entry->d_name, list);
    }
    ::closedir(devices);
    // The scan only appends, so records the list already held are counted too.
    return static_cast<int>(list.size());
}

void CUSBHCIEnumerated::scan_HostController(const HostFs::CHostRoot& root, const char* hub,
                                            std::vector<_USB_HOSTCONTROLLER_INFO>& list) const
{
    // Class 9 is the USB hub class. sysfs shows it as the hexadecimal text 09, which reads as 9 in
    // decimal as well; a failed read gives -1 and also ends here.
    if (read_sysfs_attr(root, hub, "bDeviceClass") != 9)
        return;
    const int speed = read_sysfs_attr(root, hub, "speed");
    // Drops the slower hubs and, through the -1 of a failed read, those without a readable speed.
    if (speed < 480)
        return;
    char vendor[256];
    char product[256];
    char name[256];
    char bus[256];
    char device[256];
    // The chain stops at the first attribute that fails, and the hub then gets no record, so the
    // buffers are used only when all five were filled.
    if (read_sysfs_desc(root, hub, "idVendor", vendor) != 0 || read_sysfs_desc(root, hub, "idProduct", product) != 0 ||
        read_sysfs_desc(root, hub, "product", name) != 0 || read_sysfs_desc(root, hub, "busnum", bus) != 0 ||
        read_sysfs_desc(root, hub, "devnum", device) != 0)
        return;
    _USB_HOSTCONTROLLER_INFO info;
    info.vendorId = std::string("0x") + vendor;
    info.deviceId = std::string("0x") + product;
    info.subSystemId = "0x00000000";
    info.revision = "0";
    info.speed = speed == 480 ? "High" : (speed == 5000 ? "Super" : "Unkown");
    info.description = std::string(name) + " [" + vendor + ":" + product + "]";
    // Vendor 1234, product abcd, bus 2 and device 1 give [1234:abcd]-[2:1].
    info.driverKey = std::string("[") + vendor + ":" + product + "]-[" + bus + ":" + device + "]";
    list.push_back(info);
}

int CUSBHCIEnumerated::read_sysfs_attr(const HostFs::CHostRoot& root, const char* hub, const char* attribute) const
{
    const std::string path = attributePath(root, hub, attribute);
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        // An attribute that does not exist gives -1 without a message; other open failures are
        // printed.
        if (errno != ENOENT)
            std::printf("open %s failed errno=%d\n", path.c_str(), errno);
        return -1;
    }
    int value = 0;
    const int read = std::fscanf(file, "%d", &value);
    // Saved before fclose, which may change errno.
    const int readErrno = errno;
    std::fclose(file);
    if (read != 1) {
        std::printf("fscanf %s returned %d, errno=%d\n", attribute, read, readErrno);
        return -1;
    }
    if (value < 0) {
        std::printf("%s contains a negative value\n", path.c_str());
        return -1;
    }
    return value;
}

int CUSBHCIEnumerated::read_sysfs_desc(const HostFs::CHostRoot& root, const char* hub, const char* attribute,
                                       char* buffer) const
{
    const std::string path = attributePath(root, hub, attribute);
    if (buffer == nullptr) {
        std::printf("%s contains a negative value\n", path.c_str());
        return -1;
    }
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        if (errno != ENOENT)
            std::printf("open %s failed errno=%d\n", path.c_str(), errno);
        return -1;
    }
    buffer[0] = '\0';
    // The limit of 256 is the size of the caller's buffer, so the two must change together. An
    // empty file leaves an empty text and still returns 0.
    if (std::fgets(buffer, 256, file) == nullptr)
        buffer[0] = '\0';
    std::fclose(file);
    const size_t length = std::strlen(buffer);
    // Takes off the newline that ends a sysfs value: "1234\n" becomes "1234". The length test
    // keeps an empty text from being indexed at -1.
    if (length > 0)
        buffer[length - 1] = '\0';
    return 0;
}

}  // namespace GenICam
}  // namespace Vorna
