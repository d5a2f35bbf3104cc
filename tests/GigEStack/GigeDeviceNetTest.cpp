// The GigE Vision device in the test network: control privilege on fake cameras and the simulator
// (another client is refused while we hold it), and the heartbeat's loss and return when the simulator's
// GVCP is dropped and let through again.
#include "GigEStack/Src/GigeDevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "Support/GigeDeviceTestPeer.h"
#include "Support/GigeTestCards.h"
#include "Support/PacketDrop.h"
#include "Support/StateLog.h"
#include "Support/TestNet.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Dadad::Test::CPacketDrop;
using Dadad::Test::CStateLog;
using Dadad::Test::CTestNet;
using Dadad::Test::gigeCard;
using Dadad::Test::gigeDevice;
using Dadad::Test::runCommand;

// Two device objects on the same card contend for one peer. The first connects and must hold
// control, the second must fail while it does, and after the first disconnects the second must
// succeed. The sequence is repeated for each fake camera and each simulator of the network.
TEST(CGigeDeviceNetTest, ControlIsOursUntilDisconnectOnEveryDevice)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    struct SPeer
    {
        std::string ip, card;
        // Selects the error code expected from the refused connect, since the two kinds of peer
        // turn a second client away differently.
        bool simulator;
    };
    std::vector<SPeer> peers;
    // The address and card lists run in parallel: entry i of one belongs to entry i of the other,
    // so the card list must be at least as long as the address list that bounds the loop.
    for (size_t i = 0; i < net.cameraIps().size(); ++i)
        peers.push_back({net.cameraIps()[i], net.hostCards()[i], false});
    for (size_t i = 0; i < net.simIps().size(); ++i)
        peers.push_back({net.simIps()[i], net.simHostCards()[i], true});
    for (const SPeer& peer : peers) {
        SCOPED_TRACE(peer.ip);
        TComPtr<ITLInterface> card = gigeCard(peer.card);
        TComPtr<CGigeDevice> device = gigeDevice(card, peer.ip);
        TComPtr<CGigeDevice> other = gigeDevice(card, peer.ip);
        ASSERT_TRUE(device && other);
        // A fake camera leaves the refused write unanswered, so this connect ends by time-out; a
        // short limit keeps the loop quick.
        other->setAnswerTimeout(200);
        ASSERT_TRUE(device->connect());
        ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
        EXPECT_TRUE(device->getAccessPermission(permission));
        EXPECT_EQ(permission, ITLDevice::eAccessPermissionControl);

        // the fake camera ignores a write from another client, the simulator refuses it
        EXPECT_FALSE(other->connect());
        // 0x20000015 means the control channel could not be opened, 0x20000011 that the command
        // timed out.
        EXPECT_EQ(Infra::getLastError(), peer.simulator ? 0x20000015 : 0x20000011);

        // The second client's success shows that the release reached the peer and did not just
        // clear local state. Its own disconnect then leaves the peer free for the next user of the
        // shared network.
        EXPECT_TRUE(device->disConnect());
        EXPECT_TRUE(other->connect()) << "free again";
        EXPECT_TRUE(other->disConnect());
    }
}

TEST(CGigeDeviceNetTest, DroppedGvcpIsALossAndLettingItThroughItsReturn)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.simIps().empty());
    TComPtr<ITLInterface> card = gigeCard(net.simHostCards()[0]);
    TComPtr<CGigeDevice> device = gigeDevice(card, net.simIps()[0]);
    ASSERT_TRUE(device);
    device->setAnswerTimeout(200);
    CStateLog log;
    // Attached before connect, so that no state change of the connection can be missed.
    ASSERT_TRUE(device->attachState(ITLDevice::StateProc(&CStateLog::onState, &log)));
    ASSERT_TRUE(device->connect());
    const unsigned int timeoutMs = CGigeDeviceTestPeer::heartbeatTimeoutMs(*device);

    {
        // The drop lasts as long as this object lives, so the end of the block is what lets GVCP
        // through again. The clock starts only once the drop is known to work.
        const CPacketDrop drop = CPacketDrop::gvcp(net.simNamespaces()[0]);
        ASSERT_TRUE(drop.ok());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(log.waitFor(1, static_cast<int>(timeoutMs) + 3000));
        const auto lostAfter =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The clock starts at the drop, while the silence may already count from an earlier
        // answered heartbeat, hence the margin. With a timeout of 3000 ms the loss must come no
        // sooner than 1400 ms and within about 6000 ms.
        EXPECT_GE(lostAfter, static_cast<long>(timeoutMs) - 1600)
            << "not before a heartbeat timeout's worth of silence";
        EXPECT_EQ(log.states(), std::vector<std::string>{"disconnected"});
        EXPECT_FALSE(device->isConnected(true));
    }
    // The count is the total since the log was made, so 2 means the loss plus the return.
    ASSERT_TRUE(log.waitFor(2, 5000));
    EXPECT_EQ(log.states(), (std::vector<std::string>{"disconnected", "connected"}));
    // The reported return says only that the camera answers again; control has to be taken anew by
    // a connect.
    ASSERT_TRUE(device->connect()) << "connectable again";
    ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
    EXPECT_TRUE(device->getAccessPermission(permission));
    EXPECT_EQ(permission, ITLDevice::eAccessPermissionControl);
    EXPECT_TRUE(device->disConnect());
}

// Strips zero bytes, line ends and blanks from the end only; "a b\r\n" becomes "a b". The
// emptiness test must stay first, because back() on an empty string is undefined. The parameter is
// a copy, so the caller's text is untouched.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

TEST(CGigeDeviceNetTest, FakeCameraXmlIsWhatAnIndependentClientFetches)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.cameraIps().empty());
    const std::string ip = net.cameraIps()[0];
    TComPtr<CGigeDevice> device = gigeDevice(gigeCard(net.hostCards()[0]), ip);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->connect());
    unsigned char* xml = nullptr;
    unsigned int length = 0;
    Infra::CString fileName;
    ASSERT_TRUE(device->downLoadXML(&xml, length, fileName));
    EXPECT_STREQ(fileName.c_str(), "arv-fake-camera.xml");
    // 0x3e67 is 15975 bytes. The name and this length belong to the XML the fake camera serves and
    // have to follow it if that changes.
    EXPECT_EQ(length, 0x3e67u);
    // Copied with its explicit length and before disConnect, so the later comparison does not
    // depend on how long the buffer behind xml lives.
    const std::string ours(reinterpret_cast<const char*>(xml), length);
    EXPECT_TRUE(device->isConnected(true));
    EXPECT_TRUE(device->disConnect());

    const auto theirs = runCommand({"arv-tool-0.8", "-a", ip, "genicam"}, 60);
    ASSERT_EQ(theirs.status, 0) << theirs.output.substr(0, 200);
    // Trailing padding or a final line end may differ between the two clients; the remaining text
    // must match byte for byte.
    EXPECT_EQ(trimmed(ours), trimmed(theirs.output));
    EXPECT_TRUE(net.cameraAlive(0));
}

TEST(CGigeDeviceNetTest, ForcedSimulatorIsFoundAtItsNewAddressAndMovesBack)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.simIps().empty());
    const std::string original = net.simIps()[0];
    const std::string moved = original.substr(0, original.rfind('.')) + ".200";
    TComPtr<ITLInterface> card = gigeCard(net.simHostCards()[0]);
    TComPtr<CGigeDevice> device = gigeDevice(card, original);
    ASSERT_TRUE(device);

    // Runs a fresh broadcast discovery and looks the camera up by serial number, because the
    // address is the very thing that changes. Returns an empty string when discovery fails or no
    // record matches.
    const auto foundAt = [&card](const std::string& serial) {
        auto* gige = dynamic_cast<CGigeInterface*>(card.get());
        gige->setDiscoveryMode(GenICam::CInternalSystemDiscovery::eDiscoveryBroadcast, {});
        std::vector<CTLInfo> list;
        std::string ip;
        if (card->discoveryDeviceList() && card->getDeviceList(list)) {
            for (const CTLInfo& record : list) {
                std::string value;
                if (record.getMetaValue("Serial Number", value) && value == serial)
                    record.getMetaValue("IP Address", ip);
            }
        }
        return ip;
    };

    ASSERT_TRUE(device->forceIpAddress(moved.c_str(), "255.255.255.0", "0.0.0.0"));
    CTLInfo info;
    // The device's own record must have followed the move, not just the camera. A missing entry
    // would leave value empty here, or holding the address below, and fail either comparison.
    device->getInformation(info);
    std::string value;
    info.getMetaValue("IP Address", value);
    EXPECT_EQ(value, moved);
    info.getMetaValue("IP Configuration", value);
    EXPECT_EQ(value, "Valid");
    EXPECT_EQ(foundAt(net.simSerials()[0]), moved);
    ASSERT_TRUE(device->connect()) << "the device now speaks to the new address";
    EXPECT_TRUE(device->disConnect());

    // Other tests reach the simulator through simIps()[0], so it has to end at its original
    // address.
    ASSERT_TRUE(device->forceIpAddress(original.c_str(), "255.255.255.0", "0.0.0.0"));
    EXPECT_EQ(foundAt(net.simSerials()[0]), original);
}

// Collects event ids in order of arrival. The device's callback appends while the test thread
// waits and reads, so the mutex guards the vector and the condition variable announces each
// append.
class CEventIds
{
public:
    void onEvent(SEventParam& event)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_ids.push_back(event.eventId);
        m_changed.notify_all();
    }
    // The count is a total since construction, so ids that arrived before the call count too and
    // may end the wait at once. Returns false if the time runs out first.
    bool waitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this, count] { return m_ids.size() >= count; });
    }
    std::vector<uint16_t> ids()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint16_t> m_ids;
};

TEST(CGigeDeviceNetTest, SimulatorEventsComeThroughTheMessageChannel)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.simIps().empty());
    TComPtr<CGigeDevice> device = gigeDevice(gigeCard(net.simHostCards()[0]), net.simIps()[0]);
    ASSERT_TRUE(device);
    CEventIds log;
    // Attached before the channel opens, so the first event already finds its receiver.
    ASSERT_TRUE(device->attachEvent(ITLDevice::EventProc(&CEventIds::onEvent, &log)));
    ASSERT_TRUE(device->connect());
    unsigned char* xml = nullptr;
    unsigned int length = 0;
    Infra::CString fileName;
    ASSERT_TRUE(device->downLoadXML(&xml, length, fileName));
    ASSERT_TRUE(device->openMessageChannel(0));
    unsigned int status = 0;
    // The value written is the id of the event to send. This call takes it in host order, unlike
    // setRegister, which expects big-endian bytes.
    ASSERT_TRUE(device->setRegisterFromStack(0x000100F0, 0x9077, status, true));  // the simulator's test event
    ASSERT_TRUE(device->setRegisterFromStack(0x000100F0, 0x9078, status, true));
    ASSERT_TRUE(log.waitFor(2, 3000));
    // Compares the order as well as the ids.
    EXPECT_EQ(log.ids(), (std::vector<uint16_t>{0x9077, 0x9078}));
    EXPECT_TRUE(device->closeMessageChannel(0));
    EXPECT_TRUE(device->disConnect());
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
