// The filter driver's card list and card look-up: the list idiom's links, the process-wide list of bound
// cards (whatever the order of calls), and finding a card by its MAC in a namespace of the test's own.
#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardList.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/netCardInfo.h"
#include "Support/TestNamespace.h"

namespace {

// The size is ten times the descriptor, a mark by which a test can tell whose entry it got back:
// 502 gives 5020.
NetCard_List node(int32_t fd)
{
    NetCard_List n;
    std::memset(&n, 0, sizeof(n));
    n.handleFd = fd;
    n.tFrameInfo.size = static_cast<uint32_t>(fd) * 10;
    return n;
}

TEST(NetCardListTest, LinksFollowTheListIdiom)
{
    list_head head;
    INIT_LIST_HEAD(&head);
    EXPECT_NE(list_empty(&head), 0);
    // Left uninitialised on purpose of the idiom: list_add_tail sets both links of a new entry,
    // and only the head needs INIT_LIST_HEAD.
    list_head a, b;
    list_add_tail(&a, &head);
    list_add_tail(&b, &head);
    EXPECT_EQ(list_empty(&head), 0);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &head);
    EXPECT_EQ(head.prev, &b);
    // Removing the first entry has to join its neighbours in both directions, so head and b now
    // point at each other.
    list_del(&a);
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.prev, &head);
    // A removed entry gets fixed marker values instead of its old neighbours or null, so a later
    // walk through it does not quietly continue in the list.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.next), 0x100100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.prev), 0x200200u);
    list_del(&b);
    EXPECT_NE(list_empty(&head), 0);
}

// The list is shared by the whole process, so this test ends by destroying it and leaves no
// entries to later tests.
TEST(NetCardListTest, BoundCardsAreFoundByDescriptorWhateverRanFirst)
{
    // used before anything initialised it, as a bind without an install check does
    NetCard_List first = node(501);
    ASSERT_TRUE(NetCard_AddNetCardNode(&first));
    NetCard_List second = node(502);
    ASSERT_TRUE(NetCard_AddNetCardNode(&second));
    NetCard_creatCardList();  // late initialisation keeps the cards bound meanwhile
    NetCard_List* found = NetCard_FindDeviceByHandleFd(502);
    ASSERT_NE(found, nullptr);
    // Because of the copy, the caller's node may go out of scope after adding. Changes to the
    // local node do not reach the list.
    EXPECT_NE(found, &second) << "the list keeps a copy";
    EXPECT_EQ(found->tFrameInfo.size, 5020u);
    EXPECT_FALSE(NetCard_AddNetCardNode(nullptr));

    EXPECT_FALSE(NetCard_DelNetCardNode(999));
    EXPECT_NE(NetCard_FindDeviceByHandleFd(501), nullptr) << "a miss changes nothing";
    EXPECT_TRUE(NetCard_DelNetCardNode(501));
    EXPECT_EQ(NetCard_FindDeviceByHandleFd(501), nullptr);
    EXPECT_FALSE(NetCard_DelNetCardNode(501));
    // Card 502 is still listed here, so this call has a real entry to drop, while the second one
    // meets an empty list.
    EXPECT_TRUE(NetCard_DestroyCardList());
    EXPECT_EQ(NetCard_FindDeviceByHandleFd(502), nullptr);
    EXPECT_TRUE(NetCard_DestroyCardList()) << "also when empty";
    EXPECT_FALSE(NetCard_DelNetCardNode(502));
}

// Looks in the calling thread's network namespace, so it has to run after the scope is entered.
bool macOf(const char* card, uint8_t mac[6])
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq query{};
    std::strncpy(query.ifr_name, card, IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFHWADDR, &query) == 0;
    if (fd >= 0)
        ::close(fd);
    if (ok)
        std::memcpy(mac, query.ifr_hwaddr.sa_data, 6);
    return ok;
}

// Both cards exist and have a hardware address, but only v0 has an IPv4 address, so the address
// alone decides the result.
TEST(NetCardInfoTest, CardIsFoundByMacOnlyWithAnIpv4Address)
{
    Dadad::Test::CTestNamespace net;
    if (!net.ok())
        GTEST_SKIP() << "no test namespace: " << net.error();
    // Declared after net and so destroyed before it: the thread is out of the namespace when that
    // is taken down.
    Dadad::Test::CNamespaceScope scope(net.name());
    ASSERT_TRUE(scope.entered());
    uint8_t v0[6], v1[6];
    ASSERT_TRUE(macOf("v0", v0));
    ASSERT_TRUE(macOf("v1", v1));

    NetCard_Info info;
    // The filler makes unwritten fields visible: spare address bytes left alone would give 0x5A
    // below instead of 0.
    std::memset(&info, 0x5A, sizeof(info));
    ASSERT_TRUE(findNetCard(v0, &info));
    EXPECT_STREQ(info.etherName, "v0");
    EXPECT_EQ(info.etherIpAddr, htonl(0x0A4D0001u));
    EXPECT_EQ(std::memcmp(info.etherMacAddr, v0, 6), 0);
    EXPECT_EQ(info.etherMacAddr[6] | info.etherMacAddr[7], 0);

    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_FALSE(findNetCard(v1, &info)) << "v1 has no IPv4 address";
    EXPECT_EQ(info.etherName[0], '\0') << "the result is zeroed first";
    uint8_t unknown[6] = {0x02, 0xde, 0xad, 0xbe, 0xef, 0x00};
    EXPECT_FALSE(findNetCard(unknown, &info));
}

}  // namespace
