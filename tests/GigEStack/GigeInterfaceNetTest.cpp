// The GigE Vision network-card interface in the test network: each PC card's broadcast discovery lists
// exactly the fake cameras and simulators behind it, with their IP configuration judged against the card,
// and unicast discovery finds each device at its address.
#include "GigEStack/Src/GigeInterface.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/GigeTestCards.h"
#include "Support/TestNet.h"

namespace {

using namespace Vorna::QXGenTL;
using Dadad::Test::CTestNet;
using Vorna::Component::TComPtr;
using Modes = Vorna::GenICam::CInternalSystemDiscovery;

// A meta the record lacks comes back as an empty text, so a comparison with a real value fails.
std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

struct SDevice
{
    std::string serial;
    std::string ip;
    std::string card;
    bool simulator;  // reports a proper subnet mask; the fake camera reports 0.0.0.0
};

// The net keeps serials, addresses and cards in parallel lists, so entry i of each describes one
// device.
std::vector<SDevice> devices()
{
    const CTestNet& net = CTestNet::instance();
    std::vector<SDevice> all;
    for (size_t i = 0; i < net.cameraIps().size(); ++i)
        all.push_back({net.cameraSerials()[i], net.cameraIps()[i], net.hostCards()[i], false});
    for (size_t i = 0; i < net.simIps().size(); ++i)
        all.push_back({net.simSerials()[i], net.simIps()[i], net.simHostCards()[i], true});
    return all;
}

TEST(CGigeInterfaceNetTest, EachCardListsExactlyTheDevicesBehindIt)
{
    DADAD_REQUIRE_TESTNET();
    const std::vector<SDevice> all = devices();
    std::map<std::string, std::set<std::string>> behind;  // card -> serials
    for (const SDevice& d : all)
        behind[d.card].insert(d.serial);
    // With a single card a list of every device in the network would pass; two are needed to show
    // that each card sees only its own.
    ASSERT_GE(behind.size(), 2u);
    for (const auto& card : behind) {
        SCOPED_TRACE(card.first);
        TComPtr<ITLInterface> owner = Dadad::Test::gigeCard(card.first);
        ASSERT_TRUE(owner->discoveryDeviceList());
        std::vector<CTLInfo> list;
        ASSERT_TRUE(owner->getDeviceList(list));
        std::set<std::string> found;
        for (const CTLInfo& record : list) {
            const std::string serial = meta(record, "Serial Number");
            found.insert(serial);
            const auto device =
                std::find_if(all.begin(), all.end(), [&serial](const SDevice& d) { return d.serial == serial; });
            // Must stop the test here: device is dereferenced on the next line, and an unknown
            // serial leaves it at the end.
            ASSERT_NE(device, all.end()) << serial;
            EXPECT_EQ(meta(record, "IP Configuration"), device->simulator ? "Valid" : "Invalid On This Interface")
                << serial << ": a mask of 0.0.0.0 is no subnet";
            // the two metas of the interface come last, in this order
            std::string name, value;
            const uint16_t n = record.getMetaCount();
            // Guards the two indices below: with fewer than 2 metas n - 2 would be negative and
            // wrap in uint16_t, 0 - 2 to 65534.
            ASSERT_GE(n, 2);
            record.getMeta(static_cast<uint16_t>(n - 2), name, value);
            EXPECT_EQ(name, "IP Configuration");
            record.getMeta(static_cast<uint16_t>(n - 1), name, value);
            EXPECT_EQ(name, "Interface Name");
            EXPECT_EQ(value, owner->getName());
        }
        // The set drops repeats, so it shows missing and foreign devices but not one listed twice;
        // the list's size shows that.
        EXPECT_EQ(found, card.second);
        EXPECT_EQ(list.size(), card.second.size()) << "each device once";
    }
}

TEST(CGigeInterfaceNetTest, UnicastFindsEachDeviceAtItsAddressAsValid)
{
    DADAD_REQUIRE_TESTNET();
    for (const SDevice& d : devices()) {
        SCOPED_TRACE(d.serial);
        TComPtr<ITLInterface> owner = Dadad::Test::gigeCard(d.card);
        CTLInfo record;
        ASSERT_TRUE(Dadad::Test::gigeUnicastRecord(owner, d.ip, record));
        EXPECT_EQ(meta(record, "Serial Number"), d.serial);
        EXPECT_EQ(meta(record, "IP Address"), d.ip);
        EXPECT_EQ(meta(record, "IP Configuration"), "Valid");

        // a refused discovery afterwards leaves that list in place
        auto* gige = dynamic_cast<CGigeInterface*>(owner.get());
        // Extended mode is refused before the list is touched, so the one record of the unicast
        // discovery must still be there.
        gige->setDiscoveryMode(Modes::eDiscoveryExtended, {});
        EXPECT_FALSE(owner->discoveryDeviceList());
        std::vector<CTLInfo> list;
        owner->getDeviceList(list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(meta(list[0], "Serial Number"), d.serial);
    }
}

TEST(CGigeInterfaceNetTest, UnicastToAnAddressWithoutDeviceFindsNothing)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    TComPtr<ITLInterface> owner = Dadad::Test::gigeCard(net.hostCards()[0]);
    std::string unused = net.hostIps()[0];
    unused = unused.substr(0, unused.rfind('.')) + ".200";
    CTLInfo record;
    EXPECT_FALSE(Dadad::Test::gigeUnicastRecord(owner, unused, record));
    // The failure leaves no record behind, not even one with empty fields.
    std::vector<CTLInfo> list;
    owner->getDeviceList(list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
