// Host enumeration in the test network's PC namespace: exactly its cards, as the kernel knows them.
#include "GenICam/Src/SystemImplLinux.h"

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Vorna::GenICam::CSystemImplLinux;

// The lookup's result is dropped here, so a name the record lacks shows up in the comparison of
// its value, not in this helper.
std::string meta(const Vorna::QXGenTL::CTLInfo& record, const char* name)
{
    std::string value;
    record.getMetaValue(name, value);
    return value;
}

TEST(CSystemImplLinuxNetTest, ListsExactlyTheCardsOfThePcNamespace)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    std::set<std::string> expected;  // "card ip"
    for (size_t i = 0; i < net.hostCards().size(); ++i)
        expected.insert(net.hostCards()[i] + " " + net.hostIps()[i]);
    for (size_t i = 0; i < net.simHostCards().size(); ++i)
        expected.insert(net.simHostCards()[i] + " " + net.simHostIps()[i]);

    CSystemImplLinux system;
    CSystemImplLinux::RecordList records;
    // The count is checked first: together with the set comparison at the end it also rules out a
    // card listed twice.
    ASSERT_EQ(system.getNetInterfaceInfo(records), static_cast<int>(expected.size()));
    std::set<std::string> found;
    std::string previousKey;
    for (const auto& record : records) {
        const std::string ip = meta(record, "IP Address");
        const std::string mac = meta(record, "MAC");
        std::string card;
        // Finds the card by its address, the part of the entry after the blank; an address from
        // outside the test network leaves card empty.
        for (const std::string& entry : expected) {
            if (entry.substr(entry.find(' ') + 1) == ip)
                card = entry.substr(0, entry.find(' '));
        }
        SCOPED_TRACE(card + " " + ip);
        ASSERT_FALSE(card.empty()) << "a card of another namespace";
        found.insert(card + " " + ip);
        std::string address;
        std::getline(std::ifstream("/sys/class/net/" + card + "/address"), address);
        EXPECT_EQ(mac, address);
        EXPECT_EQ(meta(record, "Subnet Mask"), "255.255.255.0");
        EXPECT_FALSE(meta(record, "Default Gateway").empty());
        const std::string key = mac + "&" + ip;
        // Strictly less, so two records with the same MAC and address would fail as well; the
        // empty start value comes before the first key.
        EXPECT_LT(previousKey, key) << "in key order";
        previousKey = key;
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
