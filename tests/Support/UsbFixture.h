// CUsbFixture: the kernel's USB file systems below a root directory of the test's own, as host
// enumeration and the USB3 Vision transport read them through HostFs::CHostRoot: root hubs, the
// device entries of emulated cameras (tools/u3vsim) with their usbfs and video nodes, and the module
// list. A camera's entries follow it: an unplug removes them, a replug writes them again.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <HostFs/HostRoot.h>

#include "u3vsim/Camera.h"

namespace Dadad::Test {

// Every file appears whole (written beside it, then renamed) and every entry directory at once, so
// that a reader running meanwhile sees it or not, never half of it; a removal is as sudden.
// Owns:      the root directory and everything below it (removed at the end); a plug listener per
//            attached camera.
// Calls in:  any thread; the camera's listener runs on the thread that unplugs or replugs it.
// Locks:     one mutex for the list of attached cameras, never held while a camera is called.
class CUsbFixture
{
public:
    CUsbFixture();
    ~CUsbFixture();
    CUsbFixture(const CUsbFixture&) = delete;
    CUsbFixture& operator=(const CUsbFixture&) = delete;

    // False when no root directory could be made.
    bool ok() const { return !m_root.empty(); }
    const std::string& root() const { return m_root; }
    Vorna::HostFs::CHostRoot hostRoot() const { return Vorna::HostFs::CHostRoot(m_root); }

    // A root hub "usbB" with the attributes host enumeration reads (each as its file holds it, a line).
    struct SRootHub
    {
        unsigned bus = 1;
        std::string speed = "5000";
        std::string idVendor = "1d6b";
        std::string idProduct = "0003";
        std::optional<std::string> product = std::string("xHCI Host Controller");
        std::string deviceClass = "09";
        std::string devnum = "1";
        bool asLink = false;  // the entry a symbolic link into sys/devices, as sysfs has it
    };
    void rootHub(const SRootHub& hub);
    void removeRootHub(unsigned bus) const;

    enum class EUsbfs
    {
        DevBusUsb,   // dev/bus/usb/BBB/DDD
        ProcBusUsb,  // proc/bus/usb/BBB/DDD
        DevUsbdev,   // dev/usbdevB.D
        None,
    };
    struct SAttach
    {
        bool asLink = false;
        std::optional<unsigned> video;  // "B-P:1.0/video4linux/videoN" and its node dev/videoN
        EUsbfs usbfs = EUsbfs::DevBusUsb;
    };
    // Writes the camera's entries (when it is plugged) and follows its unplug and replug until
    // detach() or the fixture's end.
    void attach(const std::shared_ptr<U3vsim::CCamera>& camera, const SAttach& how);
    void attach(const std::shared_ptr<U3vsim::CCamera>& camera);  // a directory entry and its dev/bus/usb node
    // Stops following it and removes its entries.
    void detach(const U3vsim::CCamera& camera);

    // "/proc/modules" with a few modules, "u3v_drv" among them when asked.
    void modules(bool withU3vDriver) const;

    // Below the root: the path, and writers of what else a test lays out there.
    std::string path(const std::string& absolute) const { return m_root + absolute; }
    void file(const std::string& absolute, const std::string& text, mode_t mode = 0644) const;
    void link(const std::string& absolute, const std::string& target) const;
    void directory(const std::string& absolute) const;
    void remove(const std::string& absolute) const;  // a file, a link or a whole tree; at once
    // An attribute of a sysfs entry ("2-1", "speed", "480\n"), changed while the test runs.
    void attribute(const std::string& entry, const std::string& name, const std::string& text) const;

    static constexpr const char* kDevices = "/sys/bus/usb/devices";
    // Where sysfs keeps the entries that kDevices lists as links, and the way there from kDevices.
    static constexpr const char* kDeviceTree = "/sys/devices/pci0000:00/0000:00:14.0";
    static constexpr const char* kDevicesToTree = "../../../devices/pci0000:00/0000:00:14.0";
    static std::string usbfsNode(EUsbfs usbfs, unsigned bus, unsigned address);

private:
    struct SAttached
    {
        std::shared_ptr<U3vsim::CCamera> camera;
        int listener = 0;
        SAttach how;
    };
    void writeCamera(const U3vsim::CCamera& camera, const U3vsim::SIdentity& identity, const SAttach& how) const;
    void removeCamera(const U3vsim::SIdentity& identity, const SAttach& how) const;
    // Fills the directory made by `fill` under a hidden name beside `absolute`, then renames it there.
    template <class TFill>
    void entry(const std::string& absolute, TFill fill) const;

    std::string m_root;
    mutable std::atomic<unsigned> m_sequence{0};  // for hidden names
    mutable std::mutex m_mutex;
    std::vector<SAttached> m_attached;  // guarded by m_mutex
};

}  // namespace Dadad::Test
