// The GigE Vision network-card interface without a camera network: its name, its factory's one object
// per record, the refusals of a discovery before anything is sent, the subnet check, the device-list
// look-ups and the MTU query (against a veth card in a namespace of the test's own).
#include "GigEStack/Src/GigeInterface.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>
#include <Infra/Error.h>

#include "Support/FakeFilterDriver.h"
#include "Support/GigeDeviceTestPeer.h"
#include "Support/TestNamespace.h"

namespace {

using namespace Vorna::QXGenTL;
using Vorna::Component::TComPtr;
using Vorna::Component::Detail::CComponentHelper;
using Modes = Vorna::GenICam::CInternalSystemDiscovery;

CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& m : metas)
        info.addMeta(m.first, m.second);
    return info;
}

std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

// Null when the created object isn't an ITLInterface, as the cast then fails; the caller checks
// the pointer before use.
TComPtr<ITLInterface> lookUp(CGigeInterface::CFactory& factory, const CTLInfo& info)
{
    return TComPtr<ITLInterface>(
        dynamic_cast<ITLInterface*>(CComponentHelper::makeComponentInstance(factory.instance(info))), nullptr);
}

// The zeroed record and the copy limit of one less than its size keep the text ended by a zero
// byte, even when it is too long and gets cut.
Modes::_DiscoveryModeInfo target(const char* text)
{
    Modes::_DiscoveryModeInfo info{};
    std::strncpy(info.data, text, sizeof(info.data) - 1);
    return info;
}

TEST(CGigeInterfaceTest, NameShowsMacAndAddressAsFarAsTheRecordHasThem)
{
    // The MAC follows a space and the address stands in brackets, each only if the record has it.
    // With no MAC the bracket comes straight after the word Interface; a subnet mask adds nothing.
    const struct
    {
        CTLInfo card;
        const char* name;
    } rows[] = {
        {record({{"MAC", "00:1c:42:0a:0b:0c"}, {"IP Address", "192.168.10.2"}}),
         "Network Card Interface 00:1c:42:0a:0b:0c[192.168.10.2]"},
        {record({{"IP Address", "192.168.10.2"}}), "Network Card Interface[192.168.10.2]"},
        {record({{"Subnet Mask", "255.255.255.0"}}), "Network Card Interface"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TComPtr<ITLInterface> card(CGigeInterface::create(row.card), nullptr);
        EXPECT_EQ(card->getName(), row.name);
        EXPECT_STREQ(card->getVersion().getName(), "GigeVisionInterface");
    }
}

TEST(CGigeInterfaceTest, FactoryKeepsOneObjectPerEqualRecord)
{
    CGigeInterface::CFactory factory;
    EXPECT_STREQ(factory.clsid(), "GigeVision");
    // The second record has the same metas in another order and must count as equal. The third
    // shares the MAC and differs in the last number of the address, so the MAC alone doesn't
    // decide.
    const CTLInfo card = record({{"MAC", "02:00:00:00:00:01"}, {"IP Address", "10.1.0.1"}});
    const CTLInfo reordered = record({{"IP Address", "10.1.0.1"}, {"MAC", "02:00:00:00:00:01"}});
    const CTLInfo other = record({{"MAC", "02:00:00:00:00:01"}, {"IP Address", "10.1.0.2"}});
    TComPtr<ITLInterface> first = lookUp(factory, card);
    TComPtr<ITLInterface> again = lookUp(factory, reordered);
    TComPtr<ITLInterface> second = lookUp(factory, other);
    // All three are still held while the pointers are compared, so a different pointer truly means
    // a different object and not memory used again.
    ASSERT_TRUE(first && again && second);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->getName(), "Network Card Interface 02:00:00:00:00:01[10.1.0.2]");
}

TEST(CGigeInterfaceTest, RefusedDiscoveriesLeaveTheListAsItWas)
{
    // the card is loopback, so binding works and nothing can leave the machine; every refusal comes first
    const CTLInfo device = record({{"Serial Number", "KEPT"}});
    // Each row breaks one condition. The unicast rows use a card address that can be bound, so the
    // refusal must come from the target; the broadcast rows have no target, so it must come from
    // the card's address.
    const struct
    {
        const char* what;
        const char* cardIp;
        Modes::EDiscoveryMode mode;
        Modes::_DiscoveryModeInfo info;
    } rows[] = {
        {"extended mode", "127.0.0.1", Modes::eDiscoveryExtended, {}},
        {"undefined mode", "127.0.0.1", Modes::eDiscoveryUndefined, {}},
        {"card address not on this host", "192.0.2.77", Modes::eDiscoveryBroadcast, {}},
        {"card without address", "", Modes::eDiscoveryBroadcast, {}},
        {"loopback target", "127.0.0.1", Modes::eDiscoveryUnicast, target("127.0.0.1")},
        {"multicast target", "127.0.0.1", Modes::eDiscoveryUnicast, target("224.0.0.1")},
        {"zero first number", "127.0.0.1", Modes::eDiscoveryUnicast, target("0.1.2.3")},
        {"not an address", "127.0.0.1", Modes::eDiscoveryUnicast, target("camera")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TComPtr<ITLInterface> card(CGigeInterface::create(record({{"IP Address", row.cardIp}})), nullptr);
        auto* gige = dynamic_cast<CGigeInterface*>(card.get());
        CGigeInterfaceTestPeer::setDeviceList(*gige, {device});
        gige->setDiscoveryMode(row.mode, row.info);
        EXPECT_FALSE(card->discoveryDeviceList());
        std::vector<CTLInfo> list;
        EXPECT_TRUE(card->getDeviceList(list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(meta(list[0], "Serial Number"), "KEPT");
    }

    // a target that fills the whole record without its zero byte
    Modes::_DiscoveryModeInfo unended;
    // Every byte is the digit 1, so the text has no end inside the record. Reading it must stop at
    // the size of data instead of looking for a zero byte further on.
    std::memset(unended.data, '1', sizeof(unended.data));
    TComPtr<ITLInterface> card(CGigeInterface::create(record({{"IP Address", "127.0.0.1"}})), nullptr);
    dynamic_cast<CGigeInterface*>(card.get())->setDiscoveryMode(Modes::eDiscoveryUnicast, unended);
    EXPECT_FALSE(card->discoveryDeviceList());
}

TEST(CGigeInterfaceTest, SubnetCheckNeedsEachSideInTheOthersSubnet)
{
    TComPtr<ITLInterface> owner(
        CGigeInterface::create(record({{"IP Address", "192.168.1.10"}, {"Subnet Mask", "255.255.255.0"}})), nullptr);
    const CGigeInterface& card = *dynamic_cast<CGigeInterface*>(owner.get());
    const struct
    {
        const char* ip;
        const char* mask;
        bool valid;
    } rows[] = {
        {"192.168.1.20", "255.255.255.0", true},
        {"192.168.1.20", "255.255.0.0", true},  // the card lies in the wider subnet too
        {"192.168.2.20", "255.255.255.0", false},
        {"192.168.2.20", "255.255.0.0", false},  // the device is not in the card's subnet
        {"192.168.1.20", "255.0.255.0", false},  // not a mask
        {"192.168.1.20", "0.0.0.0", false},      // what the fake camera reports
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.ip) + "/" + row.mask);
        EXPECT_EQ(card.checkDeviceIPAddr(record({{"IP Address", row.ip}, {"Subnet Mask", row.mask}})), row.valid);
    }
}

TEST(CGigeInterfaceTest, DeviceLookupFindsTheDeviceNotAnEntryWithItsOldAddresses)
{
    TComPtr<ITLInterface> owner(CGigeInterface::create(record({{"IP Address", "10.0.0.1"}})), nullptr);
    CGigeInterface& card = *dynamic_cast<CGigeInterface*>(owner.get());
    EXPECT_EQ(card.getDevInfoFromList(record({{"MAC", "02:00:00:00:00:01"}})), nullptr) << "empty list";

    const auto device = [](const char* mac, const char* ip, const char* serial) {
        return record({{"MAC", mac}, {"IP Address", ip}, {"Subnet Mask", "255.0.0.0"}, {"Serial Number", serial}});
    };
    // Two entries share the all-zero MAC, so it cannot tell them apart and the serial has to.
    CGigeInterfaceTestPeer::setDeviceList(card, {device("02:00:00:00:00:01", "10.0.0.5", "A"),
                                                 device("00:00:00:00:00:00", "10.0.0.6", "B"),
                                                 device("00:00:00:00:00:00", "10.0.0.7", "C")});
    const struct
    {
        const char* what;
        CTLInfo asked;
        const char* serialFound;  // null: no entry
    } rows[] = {
        {"equal record", device("00:00:00:00:00:00", "10.0.0.7", "C"), "C"},
        {"same MAC, address forced since", device("02:00:00:00:00:01", "10.9.9.9", "A"), "A"},
        {"shared MAC narrowed by serial", device("00:00:00:00:00:00", "10.0.0.99", "C"), "C"},
        {"no MAC, same serial", record({{"Serial Number", "B"}}), "B"},
        {"unknown device with listed addresses", device("02:00:00:00:00:99", "10.0.0.5", "Z"), nullptr},
        {"shared MAC, other serial", device("00:00:00:00:00:00", "10.0.0.6", "Z"), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const CTLInfo* found = card.getDevInfoFromList(row.asked);
        if (row.serialFound == nullptr) {
            EXPECT_EQ(found, nullptr);
            EXPECT_FALSE(card.updateDevInfoInList(row.asked, "1.2.3.4", "255.0.0.0", "0.0.0.0", "Valid"));
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(meta(*found, "Serial Number"), row.serialFound);
        }
    }

    EXPECT_TRUE(card.updateDevInfoInList(device("02:00:00:00:00:01", "10.9.9.9", "A"), "10.0.0.50", "255.255.0.0",
                                         "10.0.0.254", "Invalid On This Interface"));
    std::vector<CTLInfo> list;
    card.getDeviceList(list);
    EXPECT_EQ(meta(list[0], "IP Address"), "10.0.0.50");
    EXPECT_EQ(meta(list[0], "Subnet Mask"), "255.255.0.0");
    EXPECT_EQ(meta(list[0], "Default Gateway"), "");  // a meta the entry lacks is not added
    // The neighbouring entry keeps its address, so neither this update nor the refused ones above
    // wrote to it.
    EXPECT_EQ(meta(list[1], "IP Address"), "10.0.0.6");
}

TEST(CGigeInterfaceTest, CheckDeviceInfoComparesTheTexts)
{
    TComPtr<ITLInterface> owner(CGigeInterface::create(record({{"IP Address", "192.168.1.10"}})), nullptr);
    CGigeInterface& card = *dynamic_cast<CGigeInterface*>(owner.get());
    CGigeInterfaceTestPeer::setDeviceList(
        card,
        {record({{"IP Address", "192.168.1.20"}, {"Subnet Mask", "255.255.255.0"}, {"Default Gateway", "0.0.0.0"}})});
    std::string ip = "192.168.1.20", mask = "255.255.255.0", gateway = "0.0.0.0";
    EXPECT_TRUE(card.checkDeviceInfo(ip, mask, gateway));
    std::string padded = "192.168.001.020";
    EXPECT_FALSE(card.checkDeviceInfo(padded, mask, gateway));
    std::string otherGateway = "192.168.1.1";
    EXPECT_FALSE(card.checkDeviceInfo(ip, mask, otherGateway));
}

// The hardware address of a card as lower-case text, read in the calling thread's namespace.
std::string macOf(const char* name)
{
    // The socket sends nothing; it is only a handle for the request, and it belongs to the
    // namespace the thread was in when it was made.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq query{};
    std::strncpy(query.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFHWADDR, &query) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        return "";
    // sa_data holds plain char, which may be signed; read that way a byte such as 0xfe would be
    // widened and printed as fffffffe.
    const auto* hw = reinterpret_cast<const unsigned char*>(query.ifr_hwaddr.sa_data);
    // Six pairs of digits, five colons and the closing zero: 12 + 5 + 1.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
    return text;
}

TEST(CGigeInterfaceTest, MtuIsTheCardsWhoseMacTheRecordNames)
{
    Dadad::Test::CTestNamespace net;
    if (!net.ok())
        GTEST_SKIP() << "no test namespace: " << net.error();
    // Has to be entered before macOf and the MTU queries, which look for the card in the thread's
    // current namespace.
    Dadad::Test::CNamespaceScope scope(net.name());
    ASSERT_TRUE(scope.entered());
    const std::string mac = macOf("v0");
    ASSERT_FALSE(mac.empty());
    std::string upper = mac;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The MAC is compared as text, case included, so the upper-case form of the card's own MAC
    // finds nothing. The IP address is the same in each row and doesn't help.
    const struct
    {
        std::string mac;
        bool found;
    } rows[] = {{mac, true}, {upper, false}, {"02:de:ad:be:ef:00", false}, {"", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mac);
        TComPtr<ITLInterface> owner(CGigeInterface::create(record({{"MAC", row.mac}, {"IP Address", "10.77.0.1"}})),
                                    nullptr);
        // Set to a value no row expects from the card, to show that a failed query leaves it as it
        // was; 1500 is the usual Ethernet MTU, which the veth card keeps.
        unsigned int mtu = 12345;
        EXPECT_EQ(dynamic_cast<CGigeInterface*>(owner.get())->getMTUValue(mtu), row.found);
        EXPECT_EQ(mtu, row.found ? 1500u : 12345u);
    }
}

TEST(CGigeInterfaceTest, FilterDriverServesTheCardOnlyWhenItIsInstalled)
{
    Dadad::Test::CTestNamespace net;
    if (!net.ok())
        GTEST_SKIP() << "no test namespace: " << net.error();
    Dadad::Test::CNamespaceScope scope(net.name());
    ASSERT_TRUE(scope.entered());
    TComPtr<ITLInterface> card(CGigeInterface::create(record({{"MAC", macOf("v0")}, {"IP Address", "10.77.0.1"}})),
                               nullptr);
    TComPtr<ITLInterface> withoutMac(CGigeInterface::create(record({{"IP Address", "10.77.0.1"}})), nullptr);
    CGigeInterface& gige = *dynamic_cast<CGigeInterface*>(card.get());
    // Checked only where no real driver is present, and before the fake one is created, because
    // from then on the driver counts as installed.
    if (::access("/dev/universalEthernet", F_OK) != 0) {
        EXPECT_FALSE(gige.isGigEDriverInstalled()) << "no driver on this machine";
    }
    Dadad::Test::CFakeFilterDriver driver;
    EXPECT_TRUE(gige.isGigEDriverInstalled());
    // A record without a MAC is told no even while the driver is there.
    EXPECT_FALSE(dynamic_cast<CGigeInterface*>(withoutMac.get())->isGigEDriverInstalled());
}

}  // namespace
