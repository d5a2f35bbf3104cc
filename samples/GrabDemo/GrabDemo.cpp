// Sample: what a camera application sees on this host. For now it lists the network cards that a
// GigE Vision camera can be found on (a MAC and an IPv4 address); discovery, open and grab follow.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

namespace {

struct SCard
{
    std::string mac;
    std::string ip;
    std::string mask;
    unsigned flags = 0;
};

std::string formatMac(const sockaddr_ll* link)
{
    if (link->sll_halen != 6)
        return "";
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0], link->sll_addr[1],
                  link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    return text;
}

std::string formatIp(const sockaddr* address)
{
    char text[INET_ADDRSTRLEN] = "";
    if (address != nullptr && address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
    return text;
}

}  // namespace

int main()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        std::perror("getifaddrs");
        return 1;
    }
    std::map<std::string, SCard> cards;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr)
            continue;
        SCard& card = cards[a->ifa_name];
        card.flags = a->ifa_flags;
        if (a->ifa_addr->sa_family == AF_PACKET)
            card.mac = formatMac(reinterpret_cast<const sockaddr_ll*>(a->ifa_addr));
        else if (a->ifa_addr->sa_family == AF_INET && card.ip.empty()) {
            card.ip = formatIp(a->ifa_addr);
            card.mask = formatIp(a->ifa_netmask);
        }
    }
    freeifaddrs(list);

    int usable = 0;
    std::printf("network cards:\n");
    for (const auto& [name, card] : cards) {
        const bool gige = !card.mac.empty() && card.mac != "00:00:00:00:00:00" && !card.ip.empty() &&
                          (card.flags & IFF_UP) != 0 && (card.flags & IFF_LOOPBACK) == 0;
        usable += gige ? 1 : 0;
        std::printf("  %-10s mac %-17s ip %-15s mask %-15s %s\n", name.c_str(),
                    card.mac.empty() ? "-" : card.mac.c_str(), card.ip.empty() ? "-" : card.ip.c_str(),
                    card.mask.empty() ? "-" : card.mask.c_str(), gige ? "usable for GigE Vision" : "not usable");
    }
    std::printf("%d card(s) usable for GigE Vision discovery\n", usable);
    return usable > 0 ? 0 : 1;
}
