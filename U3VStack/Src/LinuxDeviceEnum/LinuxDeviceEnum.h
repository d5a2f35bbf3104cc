// CLinuxDeviceEnum: the USB3 Vision devices below one USB host controller, from sysfs and the usbfs
// nodes (no kernel module, no libusb), each configuration described in a _USB_U3VDEVICE_INFO.
#pragma once

#include <string>
#include <vector>

#include <HostFs/HostRoot.h>

#include "U3VStack/Src/LinuxDeviceEnum/UsbDeviceInfo.h"

namespace Vorna {
namespace QXGenTL {

class CLinuxDevParse;

// Owns:      its parser; during a scan one usbfs node and one descriptor buffer at a time, both gone
//            before the scan moves to the next device.
// Calls in:  one call at a time (the system's discovery lock serialises scans and list copies).
// Paths:     below the host root of CU3VSettings, read once per scan; usbfs nodes are opened and closed
//            through its system-call table. Low-level faults are printed on standard output, summaries
//            logged at priority 800.
class CLinuxDeviceEnum
{
public:
    static CLinuxDeviceEnum* createLinuxlDeviceEnum();
    // Deletes it and nulls the pointer; false for a null pointer or object.
    static bool destoryLinuxDeviceEnum(CLinuxDeviceEnum** enumerator);

    ~CLinuxDeviceEnum();
    CLinuxDeviceEnum(const CLinuxDeviceEnum&) = delete;
    CLinuxDeviceEnum& operator=(const CLinuxDeviceEnum&) = delete;

    // Rescans the bus of the root hub whose "[idVendor:idProduct]-[busnum:devnum]" is driverKey; false,
    // the last list kept, when no root hub has it. The ids serve only the failure log.
    bool DiscoveryU3VDeviceList(unsigned vendorId, unsigned deviceId, const std::string& driverKey);
    // list becomes a copy of the last list; its size.
    int GetU3VDeviceList(std::vector<_USB_U3VDEVICE_INFO>& list) const;

private:
    CLinuxDeviceEnum();

    bool GetUSBRootHubNameAndBusNum(const std::string& driverKey, int& busnum) const;
    void Scan_Device_Info(int busnum);
    void sysfs_get_deviceinfo(const char* devname);
    int get_device(usb_device& device, const char* devname) const;
    int get_usbfs_fd(int bus, int address, int mode) const;
    std::string find_usbfs_path() const;
    static bool check_usb_vfs(const std::string& directory);
    static bool is_usbdev_entry(const char* name);
    int get_descriptorsInfo(usb_device& device, const char* devname);
    static void get_device_descriptor(usb_device& device);
    int get_DeviceInfoFromDesc(usb_device* device, const char* devname);

    std::string attributePath(const char* devname, const char* attribute) const;
    int open_sysfs_attr(const char* devname, const char* attribute) const;
    int read_sysfs_attr(const char* devname, const char* attribute) const;
    int read_sysfs_str(const char* devname, const char* attribute, char* buffer) const;

    std::vector<_USB_U3VDEVICE_INFO> m_U3VDeviceInfolist;  // of the last successful scan
    CLinuxDevParse* m_devParse = nullptr;
    HostFs::CHostRoot m_root;  // of the scan running
};

}  // namespace QXGenTL
}  // namespace Vorna
