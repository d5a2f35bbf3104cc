// The GigE Vision objects of the test network's PC cards, as the host enumeration would describe them:
// card records read from the calling thread's namespace, interface objects and unicast-found devices.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Infra/Component/ComPtr.h>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeInterface.h"

namespace Dadad::Test {

// "MAC", "IP Address" and "Subnet Mask" of a card; an empty record when the card is not there.
inline Vorna::QXGenTL::CTLInfo gigeCardRecord(const std::string& card)
{
    Vorna::QXGenTL::CTLInfo info;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return info;
    ifreq hw{}, ip{}, mask{};
    std::strncpy(hw.ifr_name, card.c_str(), IFNAMSIZ - 1);
    std::memcpy(ip.ifr_name, hw.ifr_name, IFNAMSIZ);
    std::memcpy(mask.ifr_name, hw.ifr_name, IFNAMSIZ);
    const bool ok = ::ioctl(fd, SIOCGIFHWADDR, &hw) == 0 && ::ioctl(fd, SIOCGIFADDR, &ip) == 0 &&
                    ::ioctl(fd, SIOCGIFNETMASK, &mask) == 0;
    ::close(fd);
    if (!ok)
        return info;
    const auto* b = reinterpret_cast<const unsigned char*>(hw.ifr_hwaddr.sa_data);
    char mac[18];
    std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    char text[INET_ADDRSTRLEN];
    info.addMeta("MAC", mac);
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ip.ifr_addr)->sin_addr, text, sizeof(text));
    info.addMeta("IP Address", text);
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&mask.ifr_netmask)->sin_addr, text, sizeof(text));
    info.addMeta("Subnet Mask", text);
    info.addMeta("Default Gateway", "0.0.0.0");
    return info;
}

inline Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface> gigeCard(const std::string& card)
{
    return Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface>(
        Vorna::QXGenTL::CGigeInterface::create(gigeCardRecord(card)), nullptr);
}

// The record of the device at ip, found by unicast discovery on the card; false when it did not answer.
inline bool gigeUnicastRecord(const Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface>& card,
                              const std::string& ip, Vorna::QXGenTL::CTLInfo& device)
{
    auto* gige = dynamic_cast<Vorna::QXGenTL::CGigeInterface*>(card.get());
    if (gige == nullptr)
        return false;
    Vorna::GenICam::CInternalSystemDiscovery::_DiscoveryModeInfo target{};
    std::strncpy(target.data, ip.c_str(), sizeof(target.data) - 1);
    gige->setDiscoveryMode(Vorna::GenICam::CInternalSystemDiscovery::eDiscoveryUnicast, target);
    std::vector<Vorna::QXGenTL::CTLInfo> list;
    if (!gige->discoveryDeviceList() || !gige->getDeviceList(list) || list.size() != 1)
        return false;
    device = list[0];
    return true;
}

// A device object of the card for the device at ip (unicast discovery); empty when it did not answer.
inline Vorna::Component::TComPtr<Vorna::QXGenTL::CGigeDevice>
gigeDevice(const Vorna::Component::TComPtr<Vorna::QXGenTL::ITLInterface>& card, const std::string& ip)
{
    Vorna::QXGenTL::CTLInfo record;
    if (!gigeUnicastRecord(card, ip, record))
        return {};
    return Vorna::Component::TComPtr<Vorna::QXGenTL::CGigeDevice>(new Vorna::QXGenTL::CGigeDevice(record, card),
                                                                  nullptr);
}

}  // namespace Dadad::Test
