/*
 * Finds the network interface that carries a given MAC address by asking the kernel over a
 * short-lived IPv4 datagram socket. One SIOCGIFCONF request lists the interfaces, then a
 * SIOCGIFHWADDR request for each IPv4 entry fetches the hardware address to compare. The first
 * match fills the result and ends the search. Once opened, the socket is closed on every way out.
 * The exported C function only forwards to the namespaced one.
 */
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"

namespace Vorna {
namespace GigEDriver {

namespace {

constexpr int kInterfaceRecords = 16;
static_assert(sizeof(struct ifreq) == 40, "interface request record");

}  // namespace

bool findNetCard(uint8_t* pu8MacAddr, NetCard_Info* ptNetCardInfo)
{
    if (ptNetCardInfo == nullptr || pu8MacAddr == nullptr)
        return false;
    std::memset(ptNetCardInfo, 0, sizeof(*ptNetCardInfo));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FILTER_LOG("Create socket failed! errno %d", errno);
        return false;
    }
    // one byte more than the 16 records, as the length the system reports is cut to it
    alignas(struct ifreq) char buffer[kInterfaceRecords * sizeof(struct ifreq) + 1] = {};
    struct ifconf list;
    std::memset(&list, 0, sizeof(list));
    list.ifc_len = sizeof(buffer);
    list.ifc_buf = buffer;
    if (::ioctl(fd, SIOCGIFCONF, &list) < 0) {
        FILTER_LOG("ioctl SIOCGIFCONF failed! errno %d", errno);
        ::close(fd);
        return false;
    }
    const size_t length = std::min<size_t>(static_cast<size_t>(std::max(list.ifc_len, 0)), sizeof(buffer));
    // A record counts only when it fits whole: a length of 641 gives 16 rounds, at offsets 0 to
    // 600, and the odd byte is left over.
    for (size_t at = 0; at + sizeof(struct ifreq) <= length; at += sizeof(struct ifreq)) {
        struct ifreq record;
        std::memcpy(&record, buffer + at, sizeof(record));
        if (record.ifr_name[0] == '\0' || record.ifr_addr.sa_family != AF_INET)
            continue;
        sockaddr_in address;
        std::memcpy(&address, &record.ifr_addr, sizeof(address));
        struct ifreq hardware;
        std::memset(&hardware, 0, sizeof(hardware));
        std::memcpy(hardware.ifr_name, record.ifr_name, IFNAMSIZ);
        // An interface whose hardware address cannot be read is passed over like one with another
        // MAC, so it does not end the search.
        if (::ioctl(fd, SIOCGIFHWADDR, &hardware) < 0 || std::memcmp(hardware.ifr_hwaddr.sa_data, pu8MacAddr, 6) != 0)
            continue;
        // At most 15 bytes are copied, which leaves the last of the 16 for the terminator.
        std::memcpy(ptNetCardInfo->etherName, record.ifr_name, std::min<size_t>(IFNAMSIZ, 15));
        ptNetCardInfo->etherName[15] = '\0';
        ptNetCardInfo->etherIpAddr = address.sin_addr.s_addr;
        std::memcpy(ptNetCardInfo->etherMacAddr, pu8MacAddr, 6);
        ::close(fd);
        return true;
    }
    ::close(fd);
    return false;
}

}  // namespace GigEDriver
}  // namespace Vorna

extern "C" {

DADAD_API bool findNetCard(uint8_t* pu8MacAddr, NetCard_Info* ptNetCardInfo)
{
    return Vorna::GigEDriver::findNetCard(pu8MacAddr, ptNetCardInfo);
}

}  // extern "C"
