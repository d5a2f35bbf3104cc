// CUSBHCIEnumerated: the USB host controllers of this host, from the root-hub entries of sysfs.
#pragma once

#include <string>
#include <vector>

#include <HostFs/HostRoot.h>

namespace Vorna {
namespace GenICam {

// One root hub, as its record's texts.
struct _USB_HOSTCONTROLLER_INFO
{
    std::string vendorId;     // "0x" and "idVendor"
    std::string deviceId;     // "0x" and "idProduct"
    std::string subSystemId;  // "0x00000000"
    std::string revision;     // "0"
    std::string speed;        // "High" (480), "Super" (5000), "Unkown" (any other of 480 or more)
    std::string description;  // "product [idVendor:idProduct]"
    std::string driverKey;    // "[idVendor:idProduct]-[busnum:devnum]"
};

// No state; reentrant. Reads "<root>/sys/bus/usb/devices". Failures are printed to standard output,
// as the USB layer below it does.
class CUSBHCIEnumerated
{
public:
    static CUSBHCIEnumerated& getInstance();

    // Appends one record per high-speed or faster root hub ("usbN") whose attributes all read; the
    // number of records in the list afterwards (0 when the directory cannot be opened).
    int GetHostControllers(std::vector<_USB_HOSTCONTROLLER_INFO>& list,
                           const HostFs::CHostRoot& root = HostFs::CHostRoot()) const;

    // The attribute's non-negative decimal value, or -1.
    int read_sysfs_attr(const HostFs::CHostRoot& root, const char* hub, const char* attribute) const;
    // The attribute's first line without its last character, into a 256-byte buffer; 0, or -1.
    int read_sysfs_desc(const HostFs::CHostRoot& root, const char* hub, const char* attribute, char* buffer) const;

private:
    CUSBHCIEnumerated() = default;
    void scan_HostController(const HostFs::CHostRoot& root, const char* hub,
                             std::vector<_USB_HOSTCONTROLLER_INFO>& list) const;
};

}  // namespace GenICam
}  // namespace Vorna
