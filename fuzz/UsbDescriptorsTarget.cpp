// Fuzz target: a device's sysfs descriptors file walked for each of its configurations, with the string
// descriptors it names answered from a script: a count byte (its low 3 bits; 0: every request fails as
// for a device gone), that many answers as 16-bit big-endian pieces taken in turn, then the file. The
// seeds are the emulated camera's descriptor variants (u3vsim seeds) behind a script of five answers:
// two strings, one with characters past ASCII, one whose bLength overclaims, one of another type.
#include "fuzz/FuzzTargets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "U3VStack/Src/LinuxDeviceEnum/LinuxDevParse.h"
#include "U3VStack/Src/U3VSettings.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {

namespace {

using Vorna::QXGenTL::CU3VSettings;

constexpr int kScriptFd = 1000;  // never a real descriptor here: only the script answers it
constexpr unsigned kMostConfigurations = 8;

struct SScript
{
    std::vector<std::vector<uint8_t>> answers;
    size_t next = 0;
};
SScript* g_script = nullptr;  // the one running; fuzz inputs run one at a time

int scriptOpen(const char* /*path*/, int /*flags*/)
{
    errno = ENOENT;
    return -1;
}

int scriptClose(int /*fd*/)
{
    return 0;
}

int scriptIoctl(int fd, unsigned long request, void* argument)
{
    if (fd != kScriptFd || request != USBDEVFS_CONTROL || g_script == nullptr || g_script->answers.empty()) {
        errno = ENODEV;
        return -1;
    }
    usbdevfs_ctrltransfer transfer;
    std::memcpy(&transfer, argument, sizeof(transfer));
    const std::vector<uint8_t>& answer = g_script->answers[g_script->next++ % g_script->answers.size()];
    const size_t bytes = std::min<size_t>(answer.size(), transfer.wLength);
    if (bytes > 0)
        std::memcpy(transfer.data, answer.data(), bytes);
    return static_cast<int>(bytes);
}

void* scriptMmap(void* /*address*/, size_t /*length*/, int /*protection*/, int /*flags*/, int /*fd*/, off_t /*offset*/)
{
    errno = ENODEV;
    return MAP_FAILED;
}

int scriptMunmap(void* /*address*/, size_t /*length*/)
{
    return 0;
}

const Vorna::QXGenTL::SU3VSysCalls kScriptCalls = {scriptOpen, scriptClose, scriptIoctl, scriptMmap, scriptMunmap};

}  // namespace

int usbDescriptors(const uint8_t* data, size_t size)
{
    using namespace Vorna::QXGenTL;
    CFuzzInput input(data, size);
    SScript script;
    const unsigned answers = input.u8() & 7u;
    for (unsigned i = 0; i < answers; ++i)
        script.answers.push_back(input.piece());
    // an exact-size copy, so that a read past the file shows under the sanitizers
    const std::vector<uint8_t> file = input.rest();

    usb_device device;
    device.descriptors = file.data();
    device.descriptors_len = file.size();
    device.device_descriptor.iSerialNumber = file.size() > 16 ? file[16] : 0;
    device.num_configurations = file.size() > 17 ? file[17] : 0;
    device.fd = kScriptFd;

    g_script = &script;
    CU3VSettings::setSysCalls(&kScriptCalls);
    CLinuxDevParse* parse = CLinuxDevParse::createLinuxDevParse();
    volatile size_t sink = 0;
    const unsigned configurations = std::min<unsigned>(device.num_configurations, kMostConfigurations);
    for (unsigned config = 0; config <= configurations; ++config) {
        _USB_U3VDEVICE_INFO info;
        parse->GetDeviceInfo(&device, static_cast<unsigned char>(config), info);
        sink = sink + info.VendorName.size() + info.ModelName.size() + info.SerialNumber.size() + info.MaxPower +
               info.SpeedSupport + info.GenCPVersion.size();
    }
    CLinuxDevParse::destoryLinuxDevParse(&parse);
    CU3VSettings::setSysCalls(nullptr);
    g_script = nullptr;
    (void)sink;
    return 0;
}

}  // namespace Dadad::Fuzz
