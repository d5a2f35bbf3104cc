// What the module shows of itself and its devices: "/proc/modules", the version texts, and a device's
// video node found in sysfs.
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include <HostFs/HostRoot.h>

#include "U3VStack/Src/U3VSettings.h"

namespace Vorna {
namespace U3VDriver {

namespace {

using QXGenTL::CU3VSettings;

constexpr const char* kDevices = "/sys/bus/usb/devices";
constexpr const char* kModules = "/proc/modules";
constexpr const char* kModuleName = "u3v_drv";

// Closes the directory on every path.
class CDirectory
{
public:
    explicit CDirectory(const std::string& path)
        : m_dir(::opendir(path.c_str()))
    {}
    CDirectory(const CDirectory&) = delete;
    CDirectory& operator=(const CDirectory&) = delete;
    ~CDirectory()
    {
        if (m_dir != nullptr)
            ::closedir(m_dir);
    }
    bool ok() const { return m_dir != nullptr; }
    const dirent* next() { return ::readdir(m_dir); }

private:
    DIR* const m_dir;
};

// A directory or a symbolic link (sysfs lists devices as links), as the entry says or lstat finds.
bool isDirectoryOrLink(const std::string& parent, const dirent& entry)
{
    if (entry.d_type == DT_DIR || entry.d_type == DT_LNK)
        return true;
    if (entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status = {};
    const std::string path = parent + "/" + entry.d_name;
    return ::lstat(path.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode));
}

// The attribute's text without its line end, at most kSerialChars characters; false when the file
// cannot be opened or read.
bool readAttribute(const std::string& path, std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return false;
    char buffer[Detail::kSerialChars + 2];  // the longest text and its line end
    const size_t bytes = std::fread(buffer, 1, sizeof(buffer), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    text.assign(buffer, bytes);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.size() > Detail::kSerialChars)
        text.resize(Detail::kSerialChars);
    return true;
}

bool readNumber(const std::string& path, int32_t& value)
{
    std::string text;
    if (!readAttribute(path, text) || text.empty())
        return false;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || number < 0 || number > 0x7FFFFFFF)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// A device entry's name: no hidden name, no interface (those hold ":").
bool isDeviceEntry(const std::string& devices, const dirent& entry)
{
    return entry.d_name[0] != '.' && std::strchr(entry.d_name, ':') == nullptr && isDirectoryOrLink(devices, entry);
}

// The first entry anywhere whose serial text is serial (an empty one matches nothing); its bus and
// address replace info's.
int matchDevSerial(const std::string& devices, U3VDeviceInfo* info, const std::string& serial, std::string& name)
{
    CDirectory directory(devices);
    if (!directory.ok()) {
        Detail::print("matchDevSerial failed:no such dir[%s]", devices.c_str());
        return -1;
    }
    if (serial.empty())
        return -1;
    for (const dirent* entry = directory.next(); entry != nullptr; entry = directory.next()) {
        if (!isDeviceEntry(devices, *entry))
            continue;
        const std::string at = devices + "/" + entry->d_name;
        std::string text;
        int32_t bus = 0;
        int32_t address = 0;
        if (!readAttribute(at + "/serial", text) || text != serial || !readNumber(at + "/busnum", bus) ||
            !readNumber(at + "/devnum", address))
            continue;
        name = entry->d_name;
        info->busNum = bus;
        info->devNum = address;
        return 0;
    }
    return -1;
}

// The node of the entry's interface 0: "/dev/" and its first "video..." below "video4linux".
int videoNode(const std::string& devices, const std::string& name, std::string& node)
{
    const std::string video4linux = devices + "/" + name + ":1.0/video4linux";
    CDirectory directory(video4linux);
    if (!directory.ok())
        return -1;
    for (const dirent* entry = directory.next(); entry != nullptr; entry = directory.next()) {
        if (std::strncmp(entry->d_name, "video", 5) == 0 && isDirectoryOrLink(video4linux, *entry)) {
            node = std::string("/dev/") + entry->d_name;
            return 0;
        }
    }
    return -1;
}

}  // namespace

namespace Detail {

int findDevice(U3VDeviceInfo* info, std::string& node, std::string& serial)
{
    const std::string devices = CU3VSettings::hostRoot().path(kDevices);
    const std::string deviceId =
        info->deviceId != nullptr ? std::string(reinterpret_cast<const char*>(info->deviceId),
                                                ::strnlen(reinterpret_cast<const char*>(info->deviceId), kSerialChars))
                                  : std::string();
    // the serial asked for: the device's own, else the text the caller found before
    const std::string& wanted = !deviceId.empty() ? deviceId : serial;
    std::string name;
    {
        CDirectory directory(devices);
        if (!directory.ok()) {
            print("findDevice failed:no such dir[%s]", devices.c_str());
            return -1;
        }
        const std::string bus = std::to_string(info->busNum) + "-";
        for (const dirent* entry = directory.next(); entry != nullptr && !wanted.empty(); entry = directory.next()) {
            if (!isDeviceEntry(devices, *entry) || std::strncmp(entry->d_name, bus.c_str(), bus.size()) != 0)
                continue;
            std::string text;
            if (readAttribute(devices + "/" + entry->d_name + "/serial", text) && text == wanted) {
                name = entry->d_name;
                break;
            }
        }
    }
    if (name.empty() && matchDevSerial(devices, info, wanted, name) != 0)
        return -1;
    serial = wanted;
    return videoNode(devices, name, node);
}

}  // namespace Detail

int U3V_isDriverInstalled()
{
    const std::string path = CU3VSettings::hostRoot().path(kModules);
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        Detail::print("error:fopen /proc/modules");
        return -1;
    }
    char* line = nullptr;
    size_t capacity = 0;
    int result = -1;
    while (result != 0 && ::getline(&line, &capacity, file) >= 0) {
        if (std::strncmp(line, kModuleName, std::strlen(kModuleName)) == 0)
            result = 0;
    }
    std::free(line);
    std::fclose(file);
    return result;
}

const char* U3V_getVersion()
{
    // made once: callers on several threads would race on a buffer written at each call
    static const struct SText
    {
        SText() { std::snprintf(text, sizeof(text), "%s.%d", "2.0.0", 157609); }
        char text[24];
    } s_version;
    return s_version.text;
}

const char* U3V_getDriverVersion()
{
    if (U3V_isDriverInstalled() != 0) {
        Detail::print("/proc/modules u3v_drv not exist");
        return nullptr;
    }
    return U3V_getVersion();
}

}  // namespace U3VDriver
}  // namespace Vorna
