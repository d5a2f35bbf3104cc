/*
 * Lays out a USB host's files, links and directories below a temporary root. New content is built
 * under a hidden, numbered name in the target's own directory and then renamed into place; whole
 * entries go through entry(), single files through file(). attach() registers a plug listener that
 * calls writeCamera() or removeCamera() as the camera comes and goes, and detach() or the
 * destructor takes that listener off. m_mutex guards just the list of attached cameras and is
 * released before a camera is called.
 */
#include "Support/UsbFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dadad::Test {

namespace fs = std::filesystem;
using U3vsim::CCamera;
using U3vsim::SIdentity;

namespace {

// Four lower-case digits without a prefix: 3 gives "0003". The mask keeps the value to 16 bits, so
// the text fits the buffer.
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", value & 0xFFFF);
    return text;
}

// Bus 2 and port "1" give "2-1"; the interface entry adds ":1.0" to it.
std::string entryName(const SIdentity& identity)
{
    return std::to_string(identity.bus) + "-" + identity.port;
}

// bMaxPower counts 8 mA on SuperSpeed, 2 mA below
std::string maxPower(const SIdentity& identity)
{
    return std::to_string(identity.maxPower * (U3vsim::isSuperSpeed(identity) ? 8 : 2)) + "mA";
}

}  // namespace

CUsbFixture::CUsbFixture()
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. On failure
    // m_root stays empty, which ok() reports.
    char pattern[] = "/tmp/usbfixture.XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
        m_root = pattern;
}

CUsbFixture::~CUsbFixture()
{
    // The list is swapped out under the lock, so that the listeners are removed without holding
    // it.
    std::vector<SAttached> attached;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        attached.swap(m_attached);
    }
    // The listeners hold this fixture's address, so they go before the tree and the members do.
    for (const SAttached& camera : attached)
        camera.camera->removePlugListener(camera.listener);
    if (!m_root.empty()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
}

// Bus 2 and address 5 give "/dev/bus/usb/002/005" in the padded forms and "/dev/usbdev2.5" in the
// last. None gives an empty text, so callers test for it before they use the path.
std::string CUsbFixture::usbfsNode(EUsbfs usbfs, unsigned bus, unsigned address)
{
    char node[64];
    switch (usbfs) {
    case EUsbfs::DevBusUsb:
        std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", bus, address);
        return node;
    case EUsbfs::ProcBusUsb:
        std::snprintf(node, sizeof(node), "/proc/bus/usb/%03u/%03u", bus, address);
        return node;
    case EUsbfs::DevUsbdev:
        std::snprintf(node, sizeof(node), "/dev/usbdev%u.%u", bus, address);
        return node;
    case EUsbfs::None:
        break;
    }
    return {};
}

void CUsbFixture::file(const std::string& absolute, const std::string& text, mode_t mode) const
{
    const fs::path target = path(absolute);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    // The hidden file lies in the target's directory because rename replaces a name in one step
    // just within a file system. The atomic counter gives concurrent writers different names.
    const fs::path aside = target.parent_path() / (".u3vfixture-" + std::to_string(m_sequence++));
    {
        // The inner scope closes the stream, so the text is written out before the rename shows
        // the file.
        std::ofstream out(aside, std::ios::binary);
        out << text;
    }
    ::chmod(aside.c_str(), mode);
    ::rename(aside.c_str(), target.c_str());
}

void CUsbFixture::link(const std::string& absolute, const std::string& target) const
{
    const fs::path at = path(absolute);
    std::error_code error;
    fs::create_directories(at.parent_path(), error);
    const fs::path aside = at.parent_path() / (".u3vfixture-" + std::to_string(m_sequence++));
    // Symlink creation fails on a name that exists; the rename replaces an older link instead. The
    // target is stored as given, without the root, so a relative one counts from the link's
    // directory.
    fs::create_symlink(target, aside, error);
    ::rename(aside.c_str(), at.c_str());
}

void CUsbFixture::directory(const std::string& absolute) const
{
    std::error_code error;
    fs::create_directories(path(absolute), error);
}

// With nothing at the path the first rename fails and nothing else happens, so callers may name
// entries that were not made.
void CUsbFixture::remove(const std::string& absolute) const
{
    const fs::path at = path(absolute);
    const fs::path gone = at.parent_path() / (".u3vfixture-" + std::to_string(m_sequence++));
    // the name goes at once; what was below it goes after
    if (::rename(at.c_str(), gone.c_str()) == 0) {
        std::error_code error;
        fs::remove_all(gone, error);
    }
}

void CUsbFixture::attribute(const std::string& entry, const std::string& name, const std::string& text) const
{
    file(std::string(kDevices) + "/" + entry + "/" + name, text);
}

// `absolute` and the name given to `fill` are both without the root, which file() and directory()
// add. "/sys/bus/usb/devices/2-1" is filled as "/sys/bus/usb/devices/.u3vfixture-7" when the
// counter stands at 7. The old entry is removed before the rename, since a directory cannot be
// renamed over one that has content.
template <class TFill>
void CUsbFixture::entry(const std::string& absolute, TFill fill) const
{
    const std::string aside =
        absolute.substr(0, absolute.rfind('/') + 1) + ".u3vfixture-" + std::to_string(m_sequence++);
    directory(aside);
    fill(aside);
    remove(absolute);
    ::rename(path(aside).c_str(), path(absolute).c_str());
}

void CUsbFixture::rootHub(const SRootHub& hub)
{
    const std::string name = "usb" + std::to_string(hub.bus);
    auto fill = [this, &hub](const std::string& at) {
        file(at + "/bDeviceClass", hub.deviceClass + "\n");
        file(at + "/speed", hub.speed + "\n");
        file(at + "/idVendor", hub.idVendor + "\n");
        file(at + "/idProduct", hub.idProduct + "\n");
        // An unset product leaves the file out altogether, which differs from an empty one.
        if (hub.product)
            file(at + "/product", *hub.product + "\n");
        file(at + "/busnum", std::to_string(hub.bus) + "\n");
        file(at + "/devnum", hub.devnum + "\n");
    };
    if (!hub.asLink) {
        entry(std::string(kDevices) + "/" + name, fill);
        return;
    }
    // The tree entry comes first, so that the link has something to point at once it shows.
    entry(std::string(kDeviceTree) + "/" + name, fill);
    link(std::string(kDevices) + "/" + name, std::string(kDevicesToTree) + "/" + name);
}

// Tries both layouts, as it is not told whether the hub was written as a link; the missing one is
// passed over.
void CUsbFixture::removeRootHub(unsigned bus) const
{
    const std::string name = "/usb" + std::to_string(bus);
    remove(kDevices + name);
    remove(kDeviceTree + name);
}

void CUsbFixture::writeCamera(const CCamera& camera, const SIdentity& identity, const SAttach& how) const
{
    // the nodes first, so that a scan that sees the entry can open them
    if (how.usbfs != EUsbfs::None)
        file(usbfsNode(how.usbfs, identity.bus, identity.address), "");
    if (how.video)
        file("/dev/video" + std::to_string(*how.video), "");

    const std::vector<uint8_t> descriptors = camera.descriptorsFile();
    const std::string name = entryName(identity);
    const std::string interface = name + ":1.0";
    auto fill = [&](const std::string& at) {
        // Byte 17 is the last of the 18-byte USB device descriptor, bNumConfigurations; shorter
        // data is written as 0.
        const std::pair<const char*, std::string> attributes[] = {
            {"busnum", std::to_string(identity.bus)},
            {"devnum", std::to_string(identity.address)},
            {"speed", identity.speed},
            {"idVendor", hex4(identity.idVendor)},
            {"idProduct", hex4(identity.idProduct)},
            {"serial", identity.serial},
            {"manufacturer", identity.vendor},
            {"product", identity.model},
            {"bDeviceClass", "ef"},
            {"bNumConfigurations", std::to_string(descriptors.size() > 17 ? descriptors[17] : 0)},
            {"bMaxPower", maxPower(identity)},
            {"devpath", identity.port},
        };
        for (const auto& [attribute, value] : attributes)
            file(at + "/" + attribute, value + "\n");
        // Binary data: the iterators keep its zero bytes, and no newline is added as for the
        // attributes.
        file(at + "/descriptors", std::string(descriptors.begin(), descriptors.end()));
        if (how.video)
            directory(at + "/" + interface + "/video4linux/video" + std::to_string(*how.video));
    };
    const std::string hub = "/usb" + std::to_string(identity.bus);
    // Without links the interface needs a directory of its own beside the camera's entry, holding
    // the same video4linux name as the one inside it.
    if (!how.asLink) {
        entry(std::string(kDevices) + "/" + name, fill);
        if (how.video)
            entry(std::string(kDevices) + "/" + interface,
                  [&](const std::string& at) { directory(at + "/video4linux/video" + std::to_string(*how.video)); });
        return;
    }
    entry(kDeviceTree + hub + "/" + name, fill);
    // For bus 2 and port "1" this is "../../../devices/pci0000:00/0000:00:14.0/usb2/2-1", which
    // leads from sys/bus/usb/devices up to sys and down again.
    const std::string up = kDevicesToTree + hub + "/" + name;
    link(std::string(kDevices) + "/" + name, up);
    if (how.video)
        link(std::string(kDevices) + "/" + interface, up + "/" + interface);
}

// Needs the identity and options the entries were written with, since the names are built from
// them. Both layouts are tried, whatever asLink says.
void CUsbFixture::removeCamera(const SIdentity& identity, const SAttach& how) const
{
    // the entry first, as the kernel takes the device away before its nodes
    const std::string name = entryName(identity);
    remove(std::string(kDevices) + "/" + name);
    remove(std::string(kDevices) + "/" + name + ":1.0");
    remove(std::string(kDeviceTree) + "/usb" + std::to_string(identity.bus) + "/" + name);
    if (how.usbfs != EUsbfs::None)
        remove(usbfsNode(how.usbfs, identity.bus, identity.address));
    if (how.video)
        remove("/dev/video" + std::to_string(*how.video));
}

void CUsbFixture::attach(const std::shared_ptr<CCamera>& camera, const SAttach& how)
{
    // The listener gets a plain pointer: a shared one, kept by the camera itself, would hold the
    // camera alive for good. m_attached keeps it alive while it is followed.
    const CCamera* observed = camera.get();
    const int listener = camera->addPlugListener([this, how, observed](const U3vsim::SPlugEvent& event) {
        if (event.plugged)
            writeCamera(*observed, event.identity, how);
        else
            removeCamera(event.identity, how);
    });
    // Asked after the listener is in place, so that a plug in between is not missed; writing the
    // entries twice just replaces them.
    if (camera->plugged())
        writeCamera(*camera, camera->identity(), how);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attached.push_back({camera, listener, how});
}

void CUsbFixture::attach(const std::shared_ptr<CCamera>& camera)
{
    attach(camera, SAttach());
}

// Finds the camera by object address, not by serial. The record is copied out under the lock and
// used after it; a camera not attached here changes nothing.
void CUsbFixture::detach(const CCamera& camera)
{
    SAttached found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_attached.begin(); it != m_attached.end(); ++it) {
            if (it->camera.get() == &camera) {
                found = *it;
                m_attached.erase(it);
                break;
            }
        }
    }
    if (!found.camera)
        return;
    // The listener goes first, or a replug could write the entries again after their removal. An
    // unplugged camera's entries are already gone.
    found.camera->removePlugListener(found.listener);
    if (found.camera->plugged())
        removeCamera(found.camera->identity(), found.how);
}

void CUsbFixture::modules(bool withU3vDriver) const
{
    std::string text = "snd_hda_intel 57344 0 - Live 0x0000000000000000\n"
                       "xhci_pci 24576 0 - Live 0x0000000000000000\n";
    if (withU3vDriver)
        text += "u3v_drv 90112 0 - Live 0x0000000000000000\n";
    text += "videobuf2_common 86016 1 - Live 0x0000000000000000\n";
    file("/proc/modules", text);
}

}  // namespace Dadad::Test
