/*
 * Lists the host's network interfaces and USB host controllers as records of named text values.
 * For network cards it walks the kernel's interface list over one socket, adds a gateway from the
 * route table and a description found by matching the card's sysfs device link against lspci
 * output. USB controllers come from the enumerator and are sorted by device ID. Files and programs
 * are looked up below the host root given at construction, while the socket calls ask the running
 * kernel directly. The remaining interface kinds report nothing.
 */
#include "GenICam/Src/SystemImplLinux.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Infra/Time.h>

#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/Tools.h"
#include "GenICam/Src/USBHCIEnumerated.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr size_t kLineBytes = 1024;
constexpr size_t kInterfaceListBytes = 640;  // 16 ifreq records
// lspci's output is small; more than this, or a slower answer, is not a working lspci
constexpr size_t kMaxProgramOutput = 1 << 20;
constexpr unsigned long kProgramTimeoutMs = 5000;

// Where Debian and others install lspci; found below the host root, never through a search path.
const char* const kLspciPaths[] = {"/usr/bin/lspci", "/usr/sbin/lspci", "/bin/lspci", "/sbin/lspci"};

// Owns one descriptor.
class CFd
{
public:
    explicit CFd(int fd = -1)
        : m_fd(fd)
    {}
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd() { close(); }
    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // The reset keeps the destructor from closing the number again after an explicit close,
        // when it may already belong to another file.
        m_fd = -1;
    }

private:
    int m_fd;
};

// Runs program with no arguments, no shell and no descriptor but a pipe for its standard output
// (standard input and error on /dev/null) and collects that output; bounded in time and size. True
// when it ran and exited with status 0.
bool runForOutput(const std::string& program, std::string& output)
{
    int ends[2];
    // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile; the dup2 below
    // gives the child a copy on descriptor 1 without that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    CFd readEnd(ends[0]);
    CFd writeEnd(ends[1]);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The actions run in the child in this order: the pipe must be on descriptor 1 before
    // everything from 3 up is closed.
    bool prepared = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1) == 0 &&
                    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t child = -1;
    if (prepared) {
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        char* const envp[] = {const_cast<char*>("LC_ALL=C"), nullptr};
        prepared = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp) == 0;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent's copy has to go before reading starts, otherwise the pipe would not report end
    // of file when the child exits.
    writeEnd.close();
    if (!prepared)
        return false;

    // One deadline covers the whole run: each pass waits for what is left of it, so a program that
    // trickles output cannot stretch it. After 1200 ms, for example, poll gets 3800.
    const unsigned long deadline = Infra::CTime::getCurrentMilliSecond() + kProgramTimeoutMs;
    bool complete = false;
    // The size is tested before each read, so output can end up to 4096 bytes above the limit
    // before the loop gives up.
    while (output.size() <= kMaxProgramOutput) {
        const unsigned long now = Infra::CTime::getCurrentMilliSecond();
        if (now >= deadline)
            break;
        pollfd ready{readEnd.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(deadline - now));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char chunk[4096];
        const ssize_t got = ::read(readEnd.get(), chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A read of 0 is end of file and counts as complete; a time-out, a read error or too
            // much output leaves the flag false and gets the child killed.
            complete = got == 0;
            break;
        }
        output.append(chunk, static_cast<size_t>(got));
    }
    if (!complete)
        ::kill(child, SIGKILL);  // our own child, by its id
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ipText(const sockaddr& address)
{
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof(in));
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
    return text;
}

}  // namespace

CSystemImplLinux::CSystemImplLinux(const HostFs::CHostRoot& root)
    : m_root(root)
{}

int CSystemImplLinux::getNetInterfaceInfo(RecordList& list)
{
    CFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return -1;
    char buffer[kInterfaceListBytes];
    ifconf conf{};
    conf.ifc_len = sizeof(buffer);
    conf.ifc_buf = buffer;
    if (::ioctl(sock.get(), SIOCGIFCONF, &conf) < 0)
        return -1;
    const size_t entries = std::min<size_t>(static_cast<size_t>(conf.ifc_len), sizeof(buffer)) / sizeof(ifreq);

    // Records gather here first, so an early -1 leaves list untouched; the MAC and IP key also
    // orders them and drops repeats, keeping the first.
    std::map<std::string, QXGenTL::CTLInfo> kept;
    for (size_t i = 0; i < entries; ++i) {
        ifreq listed{};
        std::memcpy(&listed, buffer + i * sizeof(ifreq), sizeof(ifreq));
        // A name may fill all IFNAMSIZ bytes without a terminator, hence the bounded length.
        const std::string name(listed.ifr_name, ::strnlen(listed.ifr_name, IFNAMSIZ));
        if (name == "lo" || name.find(':') != std::string::npos)
            continue;
        ifreq request{};
        std::memcpy(request.ifr_name, name.c_str(), name.size());
        // A failure here abandons the whole listing, unlike the later queries, which skip just
        // this interface.
        if (::ioctl(sock.get(), SIOCGIFFLAGS, &request) < 0)
            return -1;

        QXGenTL::CTLInfo record;
        char description[kLineBytes];
        if (getNetDesc(name.c_str(), description, sizeof(description)) == 0)
            record.addMeta("Description", description);
        if (::ioctl(sock.get(), SIOCGIFHWADDR, &request) < 0)
            continue;
        // The ioctl results share one union inside request, so each must be copied out before the
        // next call overwrites it. Unsigned bytes matter too: a signed 0xa0 would print as
        // ffffffa0.
        unsigned char hw[6];
        std::memcpy(hw, request.ifr_hwaddr.sa_data, sizeof(hw));
        char mac[18];
        std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
        if (::ioctl(sock.get(), SIOCGIFADDR, &request) < 0)
            continue;
        const std::string ip = ipText(request.ifr_addr);
        // Stays 0 when no route with a gateway is found, which does not drop the record.
        uint32_t gateway = 0;
        getNetGateway(name.c_str(), gateway);
        char gatewayText[16];
        CTools::netip_ntoa(gateway, gatewayText, sizeof(gatewayText));
        if (::ioctl(sock.get(), SIOCGIFNETMASK, &request) < 0)
            continue;
        const std::string mask = ipText(request.ifr_netmask);
        record.addMeta("MAC", mac);
        record.addMeta("IP Address", ip);
        record.addMeta("Default Gateway", gatewayText);
        record.addMeta("Subnet Mask", mask);

        const std::string key = std::string(mac) + "&" + ip;
        KXLOG_TRACE("strKey:[%s]", key.c_str());
        kept.emplace(key, record);
    }
    for (const auto& [key, record] : kept)
        list.push_back(record);
    return static_cast<int>(list.size());
}

int CSystemImplLinux::getNetGateway(const char* card, uint32_t& gateway)
{
    const std::string path = m_root.path("/proc/net/route");
    FILE* routes = std::fopen(path.c_str(), "re");
    if (routes == nullptr) {
        KXLOG_ERROR("open file(/proc/net/route) failed");
        return -1;
    }
    int result = -1;
    char line[kLineBytes];
    while (std::fgets(line, sizeof(line), routes) != nullptr) {
        char name[64];
        unsigned int destination = 0;
        unsigned int via = 0;
        // The heading line fails here: of "Destination" the first %x takes "De", the second stops
        // at the "s", so two values are read instead of three.
        if (std::sscanf(line, "%63s %x %x", name, &destination, &via) != 3)
            continue;
        // Routes to directly attached networks show gateway 0 and are passed over; the first other
        // route of the card wins.
        if (std::strcmp(name, card) != 0 || via == 0)
            continue;
        // The kernel prints the address as the 32-bit number it stores, so the value already has
        // network byte order in memory and needs no swap.
        gateway = via;
        result = 0;
        break;
    }
    std::fclose(routes);
    return result;
}

int CSystemImplLinux::getNetDesc(const char* card, char* desc, int size)
{
    if (desc == nullptr || size <= 0)
        return -1;
    const std::string link = m_root.path(std::string("/sys/class/net/") + card + "/device");
    char target[128];
    // readlink adds no terminator, so one byte is kept free for it. Interfaces without a device
    // link, such as bridges, end here before lspci is started.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (length < 0) {
        KXLOG_ERROR("readlink error: %s", link.c_str());
        return -1;
    }
    target[length] = '\0';

    std::string program;
    for (const char* candidate : kLspciPaths) {
        const std::string path = m_root.path(candidate);
        if (::access(path.c_str(), X_OK) == 0) {
            program = path;
            break;
        }
    }
    std::string output;
    if (program.empty() || !runForOutput(program, output)) {
        KXLOG_ERROR("run lspci failed");
        return -1;
    }

    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        // lines are read as a 1024-byte line reader would: a longer one is cut there
        const std::string line = output.substr(start, std::min<size_t>(end - start, kLineBytes - 1));
        start = end;
        char slot[64];
        char kind[256];
        // For "02:00.0 Ethernet controller: Some card" slot becomes "02:00.0" and kind "Ethernet
        // controller"; a link target ending in "0000:02:00.0" contains that slot, so "Some card"
        // is the text copied.
        if (std::sscanf(line.c_str(), "%63[^ ] %255[^:]", slot, kind) != 2) {
            KXLOG_ERROR("param error");
            continue;
        }
        if (std::strstr(target, slot) == nullptr)
            continue;
        // The search starts behind the slot, which has colons of its own, and looks past kind
        // because kind may have been cut at 255 characters.
        const char* classText = std::strstr(line.c_str() + std::strlen(slot), kind);
        const char* colon = classText == nullptr ? nullptr : std::strchr(classText + std::strlen(kind), ':');
        if (colon == nullptr) {
            KXLOG_ERROR("Should Not Run Here.");
            Detail::recordError(0x10000004, "Should Not Run Here.");
            continue;
        }
        // the text after ": ", never past the line's end
        const char* text = colon + 1;
        if (*text != '\0')
            ++text;
        // Cut to size and terminated; a newline that ended the line stays in the text.
        std::snprintf(desc, static_cast<size_t>(size), "%s", text);
        return 0;
    }
    return -1;
}

int CSystemImplLinux::getUsbInterfaceInfo(RecordList& list)
{
    std::vector<_USB_HOSTCONTROLLER_INFO> controllers;
    // A result of 0 or less adds nothing, and the function then returns the list's former size,
    // not an error code.
    if (CUSBHCIEnumerated::getInstance().GetHostControllers(controllers, m_root) > 0) {
        std::stable_sort(controllers.begin(), controllers.end(),
                         [](const _USB_HOSTCONTROLLER_INFO& a, const _USB_HOSTCONTROLLER_INFO& b) {
                             return a.deviceId < b.deviceId;
                         });
        for (const _USB_HOSTCONTROLLER_INFO& controller : controllers) {
            QXGenTL::CTLInfo record;
            record.addMeta("Description", controller.description);
            record.addMeta("Vendor ID", controller.vendorId);
            record.addMeta("Device ID", controller.deviceId);
            record.addMeta("Subsystem ID", controller.subSystemId);
            record.addMeta("Revision", controller.revision);
            record.addMeta("Speed", controller.speed);
            record.addMeta("DriverKey", controller.driverKey);
            list.push_back(record);
        }
    }
    return static_cast<int>(list.size());
}

// This and the two lookups below leave the list alone and answer 0, not its size.
int CSystemImplLinux::getCLInterfaceInfo(RecordList& /*list*/)
{
    return 0;
}

int CSystemImplLinux::getPCIeInterfaceInfo(RecordList& /*list*/)
{
    return 0;
}

int CSystemImplLinux::getGenTLInterfaceInfo(RecordList& /*list*/)
{
    return 0;
}

}  // namespace GenICam
}  // namespace Vorna
