// The GigE Vision device on loopback: connection with control privilege and heartbeat against the
// simulator, and register access against a scripted camera for the answers a simulator will not give on
// demand (short multi-register answers, partial writes, chosen statuses, silence, a lost privilege).
#include "GigEStack/Src/GigeDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GigeInterface.h"
#include "GigEStack/Src/GvcpCodec.h"
#include "Simulator.h"
#include "Support/Eventually.h"
#include "Support/GigeDeviceTestPeer.h"
#include "Support/RegisterCamera.h"
#include "Support/StateLog.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Dadad::Gvsim::CSimulator;
using Dadad::Gvsim::SConfig;
using Dadad::Test::CRegisterCamera;
using Dadad::Test::CStateLog;
using Dadad::Test::readU16;
using Dadad::Test::readU32;
using Dadad::Test::SReceived;

// The control privilege register. The tests read it at the camera to see who holds control: 2
// after a connect, 0 once released.
constexpr uint32_t kCcp = 0x0A00;

// Converts a host value to the big-endian form that setRegister and setRegisterMulti take; the
// FromStack calls take host order. On a little-endian host wire(1) is 0x01000000, or 16777216,
// which is the number that shows up in the expected error texts.
uint32_t wire(uint32_t value)
{
    return CGigETools::getInstance()->mhtobe32(value);
}

CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& m : metas)
        info.addMeta(m.first, m.second);
    return info;
}

// The message-channel entries a device hands to its event delegate, copied out of the call.
class CEventLog
{
public:
    struct SEntry
    {
        uint16_t eventId;
        uint16_t channel;
        // Wide enough for both packet forms: the 16-bit id of a standard entry and the 64-bit id
        // of an extended one.
        uint64_t blockId;
        uint64_t timestamp;
        // Nonzero on the first entry of a packet only, where it covers the whole packet; later
        // entries carry 0.
        uint32_t totalLength;
        uint32_t entryLength;
        std::vector<uint8_t> bytes;  // totalLength bytes from the entry on (the first entry), else entryLength
    };
    // Called by the device for one entry at a time. eventData points into memory the device owns,
    // so the bytes are copied here and stay readable after the call has returned.
    void onEvent(SEventParam& event)
    {
        // For a packet of three 16-byte entries the first call has totalLength 48 and copies 48
        // bytes; the next two have 0 and fall back to their entryLength of 16.
        const uint32_t size = event.totalLength != 0 ? event.totalLength : event.entryLength;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.push_back({event.eventId, event.channel, event.blockId, event.timestamp, event.totalLength,
                             event.entryLength, std::vector<uint8_t>(event.eventData, event.eventData + size)});
        m_changed.notify_all();
    }
    // Waits for a total of count entries since construction, so earlier arrivals count. The
    // predicate is checked again under the lock after each wake-up, which makes spurious ones
    // harmless; false means the time ran out.
    bool waitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this, count] { return m_entries.size() >= count; });
    }
    // Returns a copy, so a test can index it without the lock while further events may still
    // arrive.
    std::vector<SEntry> entries()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SEntry> m_entries;
};

// The stream events a device's "StreamEvent" thread forwards.
class CStreamEventLog
{
public:
    struct SEvent
    {
        unsigned int frameStatus, channel;
        EStackEventType type;
        EStackStreamEventStatus status;
        unsigned long blockId, timestamp;
    };
    // Runs on the device's forwarding thread while the test waits on its own, hence the lock. The
    // arguments are plain values and are stored as they come, with no filtering, so what is
    // missing from the log was dropped by the device.
    void onStreamEvent(unsigned int frameStatus, unsigned int channel, EStackEventType type,
                       EStackStreamEventStatus status, unsigned long blockId, unsigned long timestamp)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back({frameStatus, channel, type, status, blockId, timestamp});
        m_changed.notify_all();
    }
    // Same contract as the wait of the event log: a running total, and false on time-out.
    bool waitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this, count] { return m_events.size() >= count; });
    }
    std::vector<SEvent> events()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SEvent> m_events;
};

// A loopback card and devices on it, each aimed at a peer's port.
class CGigeDeviceTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own loopback card and
    // no device state carried over.
    CGigeDeviceTest()
        : m_card(CGigeInterface::create(record({{"IP Address", "127.0.0.1"}, {"Subnet Mask", "255.0.0.0"}})), nullptr)
    {}

    // A device of the card whose commands go to 127.0.0.1:port; answers are awaited answerMs at most.
    TComPtr<CGigeDevice> makeDevice(uint16_t port, const char* ipConfiguration = "Valid", unsigned short answerMs = 200)
    {
        // Stands in for the record that discovery would deliver. The name is returned by getName,
        // and the IP configuration text decides whether connect will try the camera at all.
        const CTLInfo info = record({{"MAC", "02:00:5e:10:00:01"},
                                     {"IP Address", "127.0.0.1"},
                                     {"Subnet Mask", "255.0.0.0"},
                                     {"Serial Number", "UNIT"},
                                     {"User Defined Name", "bench"},
                                     {"IP Configuration", ipConfiguration}});
        TComPtr<CGigeDevice> device(new CGigeDevice(info, m_card), nullptr);
        // The record has no place for a port, so the command protocol is pointed at the peer's
        // after construction. Each peer can then listen on whichever port it got.
        EXPECT_EQ(CGigeDeviceTestPeer::commandProtocol(*device).setRemoteAddr("127.0.0.1", port), 0);
        device->setAnswerTimeout(answerMs);
        return device;
    }

    // Port 0 lets the system choose; passing an earlier port brings a simulator back where a
    // device still expects it. config is taken by value, so the caller can start another with the
    // same settings.
    static std::unique_ptr<CSimulator> startSim(SConfig config, uint16_t port = 0)
    {
        config.address = "127.0.0.1";
        config.gvcpPort = port;
        auto sim = std::make_unique<CSimulator>(config);
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(sim->start(error)) << error;
        return sim;
    }

    TComPtr<ITLInterface> m_card;
};

// Takes control, lets a second client fail, and releases. The simulator's registers are checked
// along with the device's answers, so local state that disagrees with the camera would show.
TEST_F(CGigeDeviceTest, ConnectTakesControlThatAnotherClientCannotHaveUntilDisconnect)
{
    SConfig config;
    config.heartbeatTimeoutMs = 5000;
    auto sim = startSim(config);
    TComPtr<CGigeDevice> device = makeDevice(sim->gvcpPort());
    EXPECT_EQ(device->getName(), "bench");
    ITLDevice::ECameraType type = ITLDevice::eCameraTypeUndefined;
    EXPECT_TRUE(device->getType(type));
    EXPECT_EQ(type, ITLDevice::eCameraTypeGigE);

    ASSERT_TRUE(device->connect());
    ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
    EXPECT_TRUE(device->getAccessPermission(permission));
    EXPECT_EQ(permission, ITLDevice::eAccessPermissionControl);
    EXPECT_EQ(CGigeDeviceTestPeer::heartbeatTimeoutMs(*device), 5000u);
    // The call succeeds but cuts the value: with a timeout of 5000 ms the interval may be 2500 at
    // most, so 4000 is stored as 2500. This leaves room for a second heartbeat before the camera's
    // timeout runs out.
    EXPECT_TRUE(device->setHeartbeatIntervel(4000));
    unsigned short interval = 0;
    EXPECT_TRUE(device->getHeartbeatIntervel(interval));
    EXPECT_EQ(interval, 2500) << "half the camera's heartbeat timeout at most";
    EXPECT_FALSE(device->isConnected(false)) << "not before the XML download";

    TComPtr<CGigeDevice> other = makeDevice(sim->gvcpPort());
    EXPECT_FALSE(other->connect());
    EXPECT_EQ(Infra::getLastError(), 0x20000015);
    EXPECT_STREQ(Infra::getErrMsg(0x20000015),
                 "connect fail, fail to open control channel. the device may be already in use");

    EXPECT_TRUE(device->disConnect());
    // Zero at the camera itself: the release went out and was carried out, which is why the other
    // client can connect next.
    EXPECT_EQ(sim->registerValue(kCcp), 0u);
    EXPECT_FALSE(device->disConnect()) << "control is not open any more";
    EXPECT_TRUE(other->connect());
    EXPECT_TRUE(other->disConnect());
}

// The decision is taken from the discovery record alone, so the camera must see no command at all.
TEST_F(CGigeDeviceTest, ConnectRefusesADeviceWithoutValidAddressOnItsCard)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port(), "Invalid On This Interface");
    EXPECT_FALSE(device->connect());
    EXPECT_EQ(Infra::getLastError(), 3);
    EXPECT_STREQ(Infra::getErrMsg(3),
                 "Under the network interface, this device does not have a valid IP configuration");
    ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
    // Returns true although the camera counts as unreachable: the record already gives the answer.
    // A camera that should answer but stays silent makes the same call return false.
    EXPECT_TRUE(device->getAccessPermission(permission));
    EXPECT_EQ(permission, ITLDevice::eAccessPermissionUnreachable);
    EXPECT_TRUE(camera.commands().empty()) << "neither asks the camera";
}

// Connect has to gather its values even when the camera answers a read of several registers with
// the first value alone. Two rows cover the choices it makes: replacing a zero heartbeat timeout,
// and setting up the message channel only where one exists.
TEST_F(CGigeDeviceTest, ConnectReadsCapabilitiesFromAnswersForTheFirstAddressOnly)
{
    const struct
    {
        const char* what;
        uint32_t heartbeatTimeout;  // as the camera reads it
        uint32_t messageChannels;
    } rows[] = {
        {"zero heartbeat timeout gets 3000, no message channel", 0, 0},
        {"heartbeat timeout kept, message channel set up", 2000, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CRegisterCamera camera;
        camera.setFirstAddressOnly(true);
        camera.set(0x0938, row.heartbeatTimeout);
        camera.set(0x0934, 0x12345678);
        camera.set(0x0900, row.messageChannels);
        camera.set(0x0904, 2);
        TComPtr<CGigeDevice> device = makeDevice(camera.port());
        ASSERT_TRUE(device->connect());
        EXPECT_EQ(camera.get(kCcp), 2u);
        // A zero timeout is replaced on both sides: 3000 is written to the camera and used by the
        // device. A nonzero one, here 2000, is left alone at the camera and adopted.
        EXPECT_EQ(camera.get(0x0938), row.heartbeatTimeout == 0 ? 3000u : row.heartbeatTimeout);
        EXPECT_EQ(CGigeDeviceTestPeer::heartbeatTimeoutMs(*device), row.heartbeatTimeout == 0 ? 3000u : 2000u);
        EXPECT_EQ(CGigeDeviceTestPeer::messageChannels(*device), row.messageChannels);
        // Without a message channel these two registers keep the 0 they started with.
        EXPECT_EQ(camera.get(0x0B18), row.messageChannels != 0 ? 3u : 0u);    // MCRC
        EXPECT_EQ(camera.get(0x0B14), row.messageChannels != 0 ? 300u : 0u);  // MCTT
        EXPECT_TRUE(device->disConnect());
        EXPECT_EQ(camera.get(kCcp), 0u);
    }
}

// Each row makes one step of connect fail after control has been taken. Connect must then undo
// that, or the camera would stay closed to other clients until its heartbeat timeout ends the
// privilege.
TEST_F(CGigeDeviceTest, ConnectFailuresGiveControlBack)
{
    const struct
    {
        uint32_t refused;  // the register whose access fails with Invalid Address
        uint32_t heartbeatTimeout;
        const char* text;
    } rows[] = {
        {0x0938, 0, "connect fail, fail to set heartbeat timeout register."},
        {0x0934, 3000, "connect fail, fail to get capability from registers."},
        {0x0B18, 3000, "connect fail, fail to set GevMCRC register."},
        {0x0B14, 3000, "connect fail, fail to set GevMCTT register."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        CRegisterCamera camera;
        // Zero is the value that makes connect write this register, which the first row needs; the
        // other rows use 3000 to get past that step.
        camera.set(0x0938, row.heartbeatTimeout);
        // Announces a message channel, since connect would otherwise never touch the last two
        // registers of the table.
        camera.set(0x0900, 1);
        camera.setStatus(row.refused, 0x8003);
        TComPtr<CGigeDevice> device = makeDevice(camera.port());
        EXPECT_FALSE(device->connect());
        // The four failures share one code, so only the text tells which step went wrong.
        EXPECT_EQ(Infra::getLastError(), 0x20000006);
        EXPECT_STREQ(Infra::getErrMsg(0x20000006), row.text);
        EXPECT_EQ(camera.get(kCcp), 0u) << "control released";
        // The device must not believe it holds control after the failed connect, so there is
        // nothing for it to release.
        EXPECT_FALSE(device->disConnect());
    }
}

// Follows the heartbeat through loss, return, reconnect and a second loss. The log is compared as
// a whole each time, so a state reported twice would fail as surely as a missing one.
TEST_F(CGigeDeviceTest, HeartbeatReportsALostCameraOnceAndItsReturnOnce)
{
    SConfig config;
    config.heartbeatTimeoutMs = 1000;
    auto sim = startSim(config);
    // Kept because the simulator must come back at the same port; the device goes on asking there.
    const uint16_t port = sim->gvcpPort();
    TComPtr<CGigeDevice> device = makeDevice(port, "Valid", 100);
    CStateLog log;
    ASSERT_TRUE(device->attachState(ITLDevice::StateProc(&CStateLog::onState, &log)));
    ASSERT_TRUE(device->connect());
    EXPECT_TRUE(CGigeDeviceTestPeer::linkAlive(*device));

    // Destroys the simulator, so nothing answers at its port from here on.
    sim.reset();  // the camera stops answering
    ASSERT_TRUE(log.waitFor(1, 4000));
    EXPECT_EQ(log.states(), std::vector<std::string>{"disconnected"});
    EXPECT_FALSE(CGigeDeviceTestPeer::linkAlive(*device));
    unsigned int status = 0;
    unsigned long value = 0;
    // With the link lost the read is refused with the lost-control code 0x20000012, not with the
    // time-out code a silent camera gives.
    EXPECT_FALSE(device->getRegister(0x0D00, &value, status, true));
    EXPECT_EQ(Infra::getLastError(), 0x20000012);

    sim = startSim(config, port);  // answering again
    ASSERT_TRUE(log.waitFor(2, 4000));
    EXPECT_EQ(log.states(), (std::vector<std::string>{"disconnected", "connected"}));
    EXPECT_FALSE(CGigeDeviceTestPeer::linkAlive(*device)) << "until the next connect";
    // The restarted simulator knows nothing of the earlier client, so control has to be requested
    // again; the register then reads 2.
    ASSERT_TRUE(device->connect());
    EXPECT_EQ(sim->registerValue(kCcp), 2u);

    sim.reset();
    // The third entry shows that the reconnect started a working heartbeat again and that a new
    // loss is reported like the first.
    ASSERT_TRUE(log.waitFor(3, 4000));
    EXPECT_EQ(log.states(), (std::vector<std::string>{"disconnected", "connected", "disconnected"}));
    EXPECT_TRUE(device->disConnect()) << "nothing to release on a lost camera";
    // The log is declared after the device and so destroyed before it; detaching first ends the
    // device's use of it.
    EXPECT_TRUE(device->detachState(ITLDevice::StateProc(&CStateLog::onState, &log), true));
}

// A camera that never finishes a command, or answers it with another id, cut short or with an error,
// or falls silent: every command ends within its bound and fails, and the heartbeat reports the loss as
// for any silent camera; behaving again, the camera is reachable again.
TEST_F(CGigeDeviceTest, AHostileCameraIsLostLikeASilentOne)
{
    using Dadad::Gvsim::EHostile;
    for (const EHostile mode : {EHostile::kPendingForever, EHostile::kWrongAckId, EHostile::kTruncatedAck,
                                EHostile::kWrongStatus, EHostile::kSilentAfter}) {
        SCOPED_TRACE(Dadad::Gvsim::hostileName(mode));
        SConfig config;
        config.heartbeatTimeoutMs = 1000;
        auto sim = startSim(config);
        TComPtr<CGigeDevice> device = makeDevice(sim->gvcpPort(), "Valid", 100);
        CStateLog log;
        ASSERT_TRUE(device->attachState(ITLDevice::StateProc(&CStateLog::onState, &log)));
        ASSERT_TRUE(device->connect());

        // Each mode is one bit of the mask, and 0 turns them all off. It is set only after
        // connect, which needs proper answers to succeed.
        sim->setControlHostile(1u << static_cast<uint32_t>(mode));
        const auto start = std::chrono::steady_clock::now();
        unsigned int status = 0;
        unsigned long value = 0;
        // May fail in two ways: its own tries run out, or the heartbeat has already marked the
        // link as lost. Either must end well within the limit below.
        EXPECT_FALSE(device->getRegister(0x0D04, &value, status, true));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
            << "its tries, or the heartbeat's before it";
        ASSERT_TRUE(log.waitFor(1, 5000));
        EXPECT_EQ(log.states(), std::vector<std::string>{"disconnected"});

        sim->setControlHostile(0);
        // Waits for the return without a new connect: proper answers to the heartbeat are enough.
        ASSERT_TRUE(log.waitFor(2, 5000));
        EXPECT_EQ(log.states(), (std::vector<std::string>{"disconnected", "connected"}));
        EXPECT_TRUE(device->disConnect());
        EXPECT_TRUE(device->detachState(ITLDevice::StateProc(&CStateLog::onState, &log), true));
    }
}

// Connect adopts the camera's pending time-out, which bounds how long a command it keeps pending waits;
// a camera that announces no PENDING_ACK has none.
TEST_F(CGigeDeviceTest, ConnectAdoptsThePendingTimeoutOfACameraThatAnnouncesPendingAnswers)
{
    // pendingMs is the same in both passes, so only the announced capability can make the
    // difference between the 1500 and the 0 expected.
    for (const bool pendingAck : {true, false}) {
        SCOPED_TRACE(pendingAck);
        SConfig config;
        config.pendingMs = 1500;
        config.pendingAck = pendingAck;
        auto sim = startSim(config);
        TComPtr<CGigeDevice> device = makeDevice(sim->gvcpPort());
        ASSERT_TRUE(device->connect());
        EXPECT_EQ(CGigeDeviceTestPeer::commandProtocol(*device).pendingTimeout(), pendingAck ? 1500u : 0u);
        EXPECT_TRUE(device->disConnect());
    }
}

// Loss without silence: the heartbeat reads the control register and finds the privilege gone. The
// camera still answers, so the following heartbeat already counts as its return.
TEST_F(CGigeDeviceTest, ControlTakenAwayIsALossAndTheNextAnswerItsReturn)
{
    CRegisterCamera camera;
    camera.set(0x0938, 1000);
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    // 200 ms lies below the limit of 500 that goes with the 1000 ms timeout, so it is kept and
    // both states arrive soon.
    device->setHeartbeatIntervel(200);
    CStateLog log;
    ASSERT_TRUE(device->attachState(ITLDevice::StateProc(&CStateLog::onState, &log)));
    ASSERT_TRUE(device->connect());
    camera.set(kCcp, 0);  // the camera gave control up
    // Waits for both states at once, since the return may follow too quickly for the loss to be
    // seen alone.
    ASSERT_TRUE(log.waitFor(2, 3000));
    EXPECT_EQ(log.states(), (std::vector<std::string>{"disconnected", "connected"}));
    EXPECT_TRUE(device->disConnect());
}

TEST_F(CGigeDeviceTest, StateDelegatesTakeTheOneSlot)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    CStateLog first, second;
    const ITLDevice::StateProc proc(&CStateLog::onState, &first);
    EXPECT_TRUE(device->attachState(proc));
    // Equality is by object and method, so a newly built delegate for the same pair counts as the
    // one already attached.
    EXPECT_TRUE(device->attachState(ITLDevice::StateProc(&CStateLog::onState, &first))) << "the same again";
    // Same method but another object: that is a different delegate, and the slot is taken.
    EXPECT_FALSE(device->attachState(ITLDevice::StateProc(&CStateLog::onState, &second)));
    EXPECT_EQ(Infra::getLastError(), 4);
    EXPECT_STREQ(Infra::getErrMsg(4), "attachState fail, recSlot=-3");
    // One detach empties the slot even though attach succeeded twice, so the repeat took no second
    // place; the next detach finds nothing.
    EXPECT_TRUE(device->detachState(proc, true));
    EXPECT_FALSE(device->detachState(proc, true));
    EXPECT_EQ(Infra::getLastError(), 5);
    EXPECT_STREQ(Infra::getErrMsg(5), "detachState fail");
}

TEST_F(CGigeDeviceTest, AccessPermissionFollowsTheControlBits)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    // Bit 0 decides first: with it set the access is exclusive whether or not bit 1 is set, as 0x1
    // and 0x3 show. Otherwise bit 1 means control, and bit 2 beside it, as in 0x6, control with
    // switchover.
    const struct
    {
        uint32_t ccp;
        ITLDevice::ECameraAccessPermission permission;
    } rows[] = {
        {0x0, ITLDevice::eAccessPermissionOpen},
        {0x2, ITLDevice::eAccessPermissionControl},
        {0x6, ITLDevice::eAccessPermissionControlWithSwitchover},
        {0x3, ITLDevice::eAccessPermissionExclusive},
        {0x1, ITLDevice::eAccessPermissionExclusive},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ccp);
        camera.set(kCcp, row.ccp);
        ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
        // Works without a connect; the query reads the register and takes no privilege.
        EXPECT_TRUE(device->getAccessPermission(permission));
        EXPECT_EQ(permission, row.permission);
    }
    camera.setSilent(true);
    ITLDevice::ECameraAccessPermission permission = ITLDevice::eAccessPermissionUndefined;
    // No answer makes the call fail, yet the permission is still set to unreachable instead of
    // keeping its initial value.
    EXPECT_FALSE(device->getAccessPermission(permission));
    EXPECT_EQ(permission, ITLDevice::eAccessPermissionUnreachable);
}

TEST_F(CGigeDeviceTest, ASoftwareTriggerGoesOutUnacknowledgedEvenWhenAnAcknowledgeWasAskedFor)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    unsigned int status = 0;
    // The last argument asks for an acknowledge, but for this address the device sends the command
    // without one. The call therefore succeeds without waiting for the camera.
    EXPECT_TRUE(device->setRegister(0x4E05C188, wire(1), status, true));
    // Since the call does not wait, the command may still be on its way and has to be polled for.
    ASSERT_TRUE(Dadad::Test::eventually([&camera] { return !camera.commands().empty(); }));
    const std::vector<SReceived> sent = camera.commands();
    ASSERT_EQ(sent.size(), 1u);
    // Byte 1 of a GVCP command holds the flags, with the acknowledge request in the lowest bit;
    // bytes 6 and 7 hold the request id.
    EXPECT_EQ(sent[0].bytes[1], 0x00) << "no acknowledge requested";
    EXPECT_GE(readU16(sent[0].bytes, 6), 60001) << "an id of the unacknowledged range";
}

TEST_F(CGigeDeviceTest, TheHeartbeatTimeoutRegisterSetsTheDevicesTimeoutAndBoundsItsInterval)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    unsigned int status = 0;
    // A write to this register also updates the device's own copy of the timeout. Without that the
    // heartbeat would go on using the old one.
    EXPECT_TRUE(device->setRegister(0x0938, wire(5000), status, true));
    EXPECT_EQ(CGigeDeviceTestPeer::heartbeatTimeoutMs(*device), 5000u);
    EXPECT_EQ(camera.get(0x0938), 5000u);
    // 4000 is cut to half of 5000, which is 2500.
    device->setHeartbeatIntervel(4000);
    unsigned short interval = 0;
    device->getHeartbeatIntervel(interval);
    EXPECT_EQ(interval, 2500);
    // Lowering the timeout cuts the stored interval without another call to set it: half of 1000
    // is 500.
    EXPECT_TRUE(device->setRegister(0x0938, wire(1000), status, true));
    device->getHeartbeatIntervel(interval);
    EXPECT_EQ(interval, 500) << "cut again with the new timeout";
}

TEST_F(CGigeDeviceTest, AFailedRegisterWriteRecordsTheCodeAndTextOfItsCause)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    unsigned int status = 0;
    // The code depends on the status and on the register. Access denied (0x8006) on the control
    // register means another client may hold it and has a code of its own; on another register the
    // same status gives 0x20000006. The value in the texts is wire(1), printed as it was passed.
    const struct
    {
        uint32_t address;
        uint16_t gvcpStatus;
        bool silent;
        int code;
        const char* text;
    } failures[] = {
        {kCcp, 0x8006, false, 0x20000015,
         "connect fail, fail to open control channel. the device may be already in use"},
        {0x0D00, 0x8006, false, 0x20000006, "set register(0xd00) value 16777216 fail, [Access Denied]"},
        {0x0D04, 0x8003, false, 0x20000002, "set register(0xd04) value 16777216 fail, [Invalid Address]"},
        {0x0D08, 0, true, 0x20000011, "set register(0xd08) value 16777216 fail, [Command Timeout]"},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.text);
        // Both settings are applied per row, so the last row combines status 0 with silence and
        // can only end by time-out.
        camera.setStatus(row.address, row.gvcpStatus);
        camera.setSilent(row.silent);
        EXPECT_FALSE(device->setRegister(row.address, wire(1), status, true));
        EXPECT_EQ(Infra::getLastError(), row.code);
        EXPECT_STREQ(Infra::getErrMsg(row.code), row.text);
    }
}

// This device has never connected, so its link counts as lost. The control and heartbeat timeout
// registers must stay readable all the same, because connect itself needs them before there is a
// link.
TEST_F(CGigeDeviceTest, RegisterReadsWhileLostOnlyReachTheControlRegisters)
{
    CRegisterCamera camera;
    camera.set(kCcp, 0x2);
    camera.set(0x0938, 3000);
    camera.set(0x0D00, 7);
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    unsigned int status = 0;
    unsigned long value = 0;
    EXPECT_TRUE(device->getRegisterFromStack(kCcp, &value, status, true));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(device->getRegisterFromStack(0x0938, &value, status, true));
    EXPECT_EQ(value, 3000u);
    EXPECT_FALSE(device->getRegister(0x0D00, &value, status, true));
    EXPECT_EQ(Infra::getLastError(), 0x20000012);
    EXPECT_STREQ(Infra::getErrMsg(0x20000012), "get register(0xd00) fail, device lost control");

    // 0x0D00 is the register the single read has just refused; here its value 7 arrives.
    unsigned long addresses[2] = {0x0D00, kCcp};
    unsigned long values[2] = {0, 0};
    EXPECT_TRUE(device->getRegisterMultiFromStack(2, addresses, values, status, nullptr, true))
        << "the multiple read does not look at the link";
    EXPECT_EQ(values[0], 7u);
    EXPECT_FALSE(device->getRegisterMulti(2, nullptr, values, status, nullptr, true));
    EXPECT_EQ(Infra::getLastError(), 1);
}

// GVCP carries 32-bit addresses: a register or memory range reaching 2^32 or beyond is refused as an
// invalid parameter and nothing goes out, where a cast would reach the register its low bits name
// (0x1000000E8 is the user name at 0xE8). Up to the last byte below 2^32 everything goes out.
TEST_F(CGigeDeviceTest, AddressesBeyond32BitsAreRefusedAndNeverCutToTheirLowBits)
{
    CRegisterCamera camera;
    camera.set(0x0938, 60000);
    camera.setMemory(0xFFFFFF00u, Dadad::Test::Bytes(256));  // the top of the address space, so writes there fit
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    ASSERT_TRUE(device->connect());  // reads need the link

    enum EOperation
    {
        kGetRegister,
        kSetRegister,
        kReadMemory,
        kWriteMemory
    };
    // Indexed by the operation, so the order must match the enumeration. The names are also the
    // opening words of the expected error texts.
    const char* const names[] = {"get register", "set register", "readMemory", "writeMemory"};
    // The rule is address plus length at most 2^32. 0xFFFFFFF0 with 16 bytes ends exactly there
    // and is sent; with 17 it is one too far. A register counts as 4 bytes, so 0xFFFFFFFC is the
    // last one allowed. A start at 2^32 is refused even for length 0.
    const struct
    {
        EOperation operation;
        unsigned long address;
        unsigned int length;  // of a memory range
        // Says that a command goes out, not that the camera accepts it.
        bool sent;
    } rows[] = {
        {kGetRegister, 0xFFFFFFFCul, 4, true},
        {kGetRegister, 0xFFFFFFFDul, 4, false},
        {kGetRegister, 0x100000000ul, 4, false},
        {kGetRegister, 0x1000000E8ul, 4, false},
        {kGetRegister, ~0ul, 4, false},
        {kSetRegister, 0xFFFFFFFCul, 4, true},
        {kSetRegister, 0xFFFFFFFFul, 4, false},
        {kSetRegister, 0x1000000E8ul, 4, false},
        {kSetRegister, 0x8000000000000D00ul, 4, false},
        {kReadMemory, 0xFFFFFFF0ul, 16, true},
        {kReadMemory, 0xFFFFFFFFul, 1, true},
        {kReadMemory, 0xFFFFFFF0ul, 17, false},
        {kReadMemory, 0x100000000ul, 0, false},
        {kReadMemory, 0x1000000E8ul, 16, false},
        {kWriteMemory, 0xFFFFFFF0ul, 16, true},
        {kWriteMemory, 0xFFFFFFF8ul, 9, false},
        {kWriteMemory, 0x1000000E8ul, 16, false},
        {kWriteMemory, 0xFFFFFFFF000000E8ul, 4, false},
    };
    // every command carries its (first) address at byte 8; the heartbeat's reads of the CCP do not count
    const auto carried = [&camera](uint32_t address) {
        size_t n = 0;
        // The size is tested first, because reading the address takes the bytes 8 to 11.
        for (const SReceived& command : camera.commands())
            n += command.bytes.size() >= 12 && readU32(command.bytes, 8) == address ? 1 : 0;
        return n;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << names[row.operation] << " 0x" << std::hex << row.address << " +" << std::dec
                                        << row.length);
        camera.clearCommands();
        Infra::setLastError(0);
        unsigned int status = 0;
        unsigned long value = 0;
        // The 4 extra bytes keep the vector from being empty in the row with length 0, so data()
        // points to real storage.
        std::vector<unsigned char> bytes(row.length + 4, 0x5A);
        // A copy, because readMemory takes the length by reference and the table is constant.
        unsigned int length = row.length;
        bool done = false;
        switch (row.operation) {
        case kGetRegister:
            done = device->getRegister(row.address, &value, status, true);
            break;
        case kSetRegister:
            done = device->setRegister(row.address, wire(7), status, true);
            break;
        case kReadMemory:
            done = device->readMemory(bytes.data(), row.address, length);
            break;
        case kWriteMemory:
            done = device->writeMemory(bytes.data(), row.address, length);
            break;
        }
        const auto low = static_cast<uint32_t>(row.address);
        // Searches for the low 32 bits: for 0x1000000E8 that is 0xE8, the register a cast would
        // have reached. A refused row must show no such command.
        EXPECT_EQ(carried(low), row.sent ? 1u : 0u);
        // The result of a sent command is left unchecked; only its going out matters here.
        if (row.sent)
            continue;
        EXPECT_FALSE(done);
        EXPECT_EQ(Infra::getLastError(), 1) << "invalid parameter";
        char text[128];
        // The text for a register write includes the value, as passed in wire order; the other
        // three operations name just the address.
        if (row.operation == kSetRegister)
            std::snprintf(text, sizeof(text), "set register(0x%lx) value %lu fail, [Invalid Parameter]", row.address,
                          static_cast<unsigned long>(wire(7)));
        else
            std::snprintf(text, sizeof(text), "%s(0x%lx) fail, [Invalid Parameter]", names[row.operation], row.address);
        EXPECT_STREQ(Infra::getErrMsg(1), text);
    }
    EXPECT_TRUE(device->disConnect());
}

// First a read too large for one packet, then one that the camera answers only in part, then one
// where a single register fails.
TEST_F(CGigeDeviceTest, MultipleReadsSplitPerPacketAndCompleteShortAnswers)
{
    CRegisterCamera camera;
    std::vector<unsigned long> addresses;
    for (uint32_t i = 0; i < 200; ++i) {
        addresses.push_back(0x10000 + 4 * i);
        camera.set(0x10000 + 4 * i, 1000 + i);
    }
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    unsigned int status = 0;

    std::vector<unsigned long> values(200, 0);
    ASSERT_TRUE(device->getRegisterMultiFromStack(200, addresses.data(), values.data(), status, nullptr, true));
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(values[i], 1000 + i) << i;
    const std::vector<SReceived> reads = camera.commands();
    ASSERT_EQ(reads.size(), 2u);
    // Bytes 4 and 5 hold the payload length at 4 bytes an address. 135 addresses make 540 bytes,
    // 548 with the 8-byte header; the remaining 65 of the 200 go in a second command.
    EXPECT_EQ(readU16(reads[0].bytes, 4), 4 * 135) << "one packet's worth";
    EXPECT_EQ(readU16(reads[1].bytes, 4), 4 * 65);

    camera.clearCommands();
    camera.setFirstAddressOnly(true);
    // Cleared, so that values left from the first read cannot pass for new ones.
    std::fill(values.begin(), values.end(), 0);
    ASSERT_TRUE(device->getRegisterMultiFromStack(3, addresses.data(), values.data(), status, nullptr, true));
    EXPECT_EQ(values[0], 1000u);
    EXPECT_EQ(values[1], 1001u);
    EXPECT_EQ(values[2], 1002u);
    // One command for three addresses brings the first value, then two single reads follow, which
    // makes three.
    EXPECT_EQ(camera.count(0x0080), 3u) << "the two values missing were read one at a time";

    // One unreadable register fails the whole call, with the code for an invalid address.
    camera.setStatus(addresses[1], 0x8003);
    EXPECT_FALSE(device->getRegisterMultiFromStack(3, addresses.data(), values.data(), status, nullptr, true));
    EXPECT_EQ(Infra::getLastError(), 0x20000002);
}

// Follows the same plan for writes: splitting, completing a partial write, naming the pair that
// failed, and writing without an acknowledge.
TEST_F(CGigeDeviceTest, MultipleWritesSplitPerPacketAndCompletePartialWrites)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    unsigned int status = 0;
    std::vector<unsigned long> addresses;
    std::vector<unsigned long> values;
    for (uint32_t i = 0; i < 70; ++i) {
        addresses.push_back(0x20000 + 4 * i);
        values.push_back(500 + i);
    }
    // The FromStack form takes host order, so the camera holds 500 to 569 without any conversion
    // here.
    ASSERT_TRUE(device->setRegisterMultiFromStack(70, addresses.data(), values.data(), status, nullptr, true));
    for (uint32_t i = 0; i < 70; ++i)
        ASSERT_EQ(camera.get(0x20000 + 4 * i), 500 + i) << i;
    // A pair takes 8 bytes, so 67 of them fill 536 bytes; with 70 pairs 3 are left over.
    EXPECT_EQ(camera.count(0x0082), 2u) << "67 pairs, then 3";

    // acknowledged with status 0, but only the first pair written
    camera.clearCommands();
    camera.setFirstAddressOnly(true);
    // This form takes wire order, and the camera must end up with plain 7, 8 and 9.
    unsigned long few[3] = {wire(7), wire(8), wire(9)};
    ASSERT_TRUE(device->setRegisterMulti(3, addresses.data(), few, status, nullptr, true));
    EXPECT_EQ(camera.get(0x20000), 7u);
    EXPECT_EQ(camera.get(0x20004), 8u);
    EXPECT_EQ(camera.get(0x20008), 9u);
    // The first command writes one pair; the other two pairs follow in a command each.
    EXPECT_EQ(camera.count(0x0082), 3u);

    // Whole writes again, so the failure below comes from the refused address and not from a
    // partial write.
    camera.setFirstAddressOnly(false);
    camera.setStatus(0x20008, 0x8003);
    // A value no index here can have, so finding 2 afterwards proves the call has set it.
    unsigned short failing = 0xFFFF;
    EXPECT_FALSE(device->setRegisterMulti(3, addresses.data(), few, status, &failing, true));
    EXPECT_EQ(failing, 2);
    EXPECT_EQ(Infra::getLastError(), 0x20000002);
    // The value appears as 9, in host order, although wire(9) was passed; the single write prints
    // the value as passed instead.
    EXPECT_STREQ(Infra::getErrMsg(0x20000002),
                 "setRegisterMulti(index=2 address 0x20008 value 9) fail, [Invalid Address]");

    // without acknowledge: one command that asks for none
    camera.clearCommands();
    EXPECT_TRUE(device->setRegisterMulti(2, addresses.data(), few, status, nullptr, false));
    // The call returns without waiting, so the command needs a moment to arrive. The pause would
    // also reveal an unwanted second one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<SReceived> sent = camera.commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[1], 0x00);
    EXPECT_EQ(readU32(sent[0].bytes, 8), 0x20000u);

    EXPECT_FALSE(device->setRegisterMulti(2, addresses.data(), nullptr, status, nullptr, true));
    EXPECT_EQ(Infra::getLastError(), 1);
}

// Memory moves in pieces whose size is rounded up to a multiple of 4. The caller's buffer must see
// none of the rounding: guard bytes check reads, and the raw command checks writes.
TEST_F(CGigeDeviceTest, MemoryGoesInRoundedPiecesAndNoMoreIsCopiedThanAsked)
{
    CRegisterCamera camera;
    Dadad::Test::Bytes area(2000);
    // The pattern repeats after 256 bytes, while a full piece has 536. A second piece taken from
    // the wrong place, such as the start of the area, would therefore not match.
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(i * 7 + 1);
    camera.setMemory(0x30000, area);
    TComPtr<CGigeDevice> device = makeDevice(camera.port());

    // One byte more than is read; the 0xEE at index 1000 must survive.
    std::vector<unsigned char> buffer(1001, 0xEE);
    unsigned int length = 1000;
    ASSERT_TRUE(device->readMemory(buffer.data(), 0x30000, length));
    EXPECT_EQ(length, 1000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000, area.begin()));
    EXPECT_EQ(buffer[1000], 0xEE);
    std::vector<SReceived> sent = camera.commands();
    ASSERT_EQ(sent.size(), 2u);
    // Bytes 14 and 15 hold the count. 1000 bytes go as 536 and 464, both multiples of 4, and the
    // second piece starts 536 bytes further on.
    EXPECT_EQ(readU16(sent[0].bytes, 14), 536);
    EXPECT_EQ(readU32(sent[1].bytes, 8), 0x30000u + 536);
    EXPECT_EQ(readU16(sent[1].bytes, 14), 464);

    camera.clearCommands();
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // 5 bytes are requested from the camera as 8, but only 5 may reach the buffer. The start
    // address 0x30001 is odd, and the data must still begin at the area's second byte.
    length = 5;
    ASSERT_TRUE(device->readMemory(buffer.data(), 0x30001, length));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5, area.begin() + 1));
    EXPECT_EQ(buffer[5], 0xEE) << "the rounded piece's other bytes are not copied";
    sent = camera.commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(readU16(sent[0].bytes, 14), 8);

    camera.clearCommands();
    length = 0;
    EXPECT_TRUE(device->readMemory(buffer.data(), 0x30000, length));
    ASSERT_EQ(camera.count(0x0084), 1u) << "one READMEM even for nothing";
    EXPECT_EQ(readU16(camera.commands()[0].bytes, 14), 0);

    camera.clearCommands();
    // 6 bytes are padded with zeros to 8. The command is 8 bytes of header, 4 of address and 8 of
    // data, 20 in all, while the length field counts the 12 after the header.
    unsigned char six[6] = {1, 2, 3, 4, 5, 6};
    length = 6;
    ASSERT_TRUE(device->writeMemory(six, 0x30100, length));
    sent = camera.commands();
    ASSERT_EQ(sent.size(), 1u);
    const Dadad::Test::Bytes& write = sent[0].bytes;
    ASSERT_EQ(write.size(), 20u);
    EXPECT_EQ(readU16(write, 4), 12) << "address and 8 data bytes";
    EXPECT_EQ(readU32(write, 8), 0x30100u);
    EXPECT_EQ(Dadad::Test::Bytes(write.begin() + 12, write.end()), (Dadad::Test::Bytes{1, 2, 3, 4, 5, 6, 0, 0}));

    // Silence makes both directions end with the time-out code, and the text names the operation
    // and the address.
    camera.setSilent(true);
    length = 4;
    EXPECT_FALSE(device->readMemory(buffer.data(), 0x30004, length));
    EXPECT_EQ(Infra::getLastError(), 0x20000011);
    EXPECT_STREQ(Infra::getErrMsg(0x20000011), "readMemory(0x30004) fail, [Command Timeout]");
    EXPECT_FALSE(device->writeMemory(six, 0x30008, length));
    EXPECT_STREQ(Infra::getErrMsg(0x20000011), "writeMemory(0x30008) fail, [Command Timeout]");
}

// The device hands the file over exactly as the camera stores it. In the zipped pass the bytes
// compared are still those of the archive, so unpacking is left to the caller.
TEST_F(CGigeDeviceTest, XmlArrivesWholeAsTheSimulatorServesItPlainOrZipped)
{
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        SConfig config;
        config.xmlZipped = zipped;
        auto sim = startSim(config);
        TComPtr<CGigeDevice> device = makeDevice(sim->gvcpPort());
        ASSERT_TRUE(device->connect());
        unsigned char* xml = nullptr;
        unsigned int length = 0;
        Infra::CString fileName;
        ASSERT_TRUE(device->downLoadXML(&xml, length, fileName));
        const std::vector<uint8_t> served = sim->servedXml();
        ASSERT_EQ(length, served.size());
        EXPECT_TRUE(std::equal(served.begin(), served.end(), xml));
        const std::string url = sim->firstUrl();
        // The URL has the form "Local:name;address;length"; cutting it at the first semicolon
        // leaves the scheme and the name.
        EXPECT_EQ(std::string("Local:") + fileName.c_str(), url.substr(0, url.find(';')));
        // The size is tested first, because size() - 4 would wrap around for a shorter name.
        EXPECT_EQ(zipped, std::string(fileName.c_str()).size() > 4 &&
                              std::string(fileName.c_str()).substr(std::string(fileName.c_str()).size() - 4) == ".zip");
        // The connection counts as complete only after the download; before it isConnected(false)
        // is false even with control held.
        EXPECT_TRUE(device->isConnected(true));
        EXPECT_TRUE(device->connect()) << "connected with its XML: nothing to do";
        EXPECT_TRUE(device->disConnect());
        EXPECT_FALSE(device->isConnected(false));
    }
}

// Feeds downLoadXML one URL per row from a scripted camera. Address and length are hexadecimal
// without a prefix: "400;2b3c" means 11068 bytes at 0x400. A missing field, a zero or excessive
// length or another scheme must be refused, while the case of "Local" may vary.
TEST_F(CGigeDeviceTest, FirstUrlIsParsedWithinItsBuffersAndSaneLengthsOnly)
{
    const struct
    {
        std::string url;
        bool ok;
        const char* fileName;
    } rows[] = {
        {"Local:camera.zip;400;2b3c", true, "camera.zip"},
        {"local:device.xml;400;10", true, "device.xml"},
        {"Local:camera.zip;400", false, nullptr},
        {"Local:camera.xml;400;0", false, nullptr},        // nothing to download
        {"Local:camera.xml;400;5000000", false, nullptr},  // 80 MiB: no GenICam file is that large
        {"File:camera.xml;400;10", false, nullptr},
        {"Local", false, nullptr},
        {std::string(512, 'A'), false, nullptr},  // fills the register without its zero byte
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url.substr(0, 40));
        CRegisterCamera camera;
        // The area starts at 0x200, where the URL is stored, and runs to the end of the largest
        // file at 0x400 + 0x2b3c. Its zeros also end each URL shorter than 512 bytes.
        Dadad::Test::Bytes area(0x400 - 0x200 + 0x2b3c, 0);
        std::copy(row.url.begin(), row.url.end(), area.begin());
        // Index 0x200 of the area is address 0x400, where the file contents begin.
        for (size_t i = 0x200; i < area.size(); ++i)
            area[i] = static_cast<uint8_t>('a' + i % 26);
        camera.setMemory(0x200, area);
        TComPtr<CGigeDevice> device = makeDevice(camera.port());
        unsigned char* xml = nullptr;
        unsigned int length = 0;
        Infra::CString fileName;
        EXPECT_EQ(device->downLoadXML(&xml, length, fileName), row.ok);
        if (row.ok) {
            EXPECT_STREQ(fileName.c_str(), row.fileName);
            ASSERT_NE(xml, nullptr);
            EXPECT_TRUE(std::equal(xml, xml + length, area.begin() + 0x200));
        } else {
            EXPECT_EQ(Infra::getLastError(), 0x10000004);
            // texts are cut to their 512-byte buffer
            const std::string text = Infra::getErrMsg(0x10000004);
            // 511 characters and the closing zero fill the buffer. For the row of 512 letters the
            // full text would have 19 + 512 + 1 = 532 characters, so its end is cut off.
            EXPECT_EQ(text, ("unknown URL found:[" + row.url + "]").substr(0, 511));
        }
    }

    CRegisterCamera silent;
    silent.setSilent(true);
    TComPtr<CGigeDevice> device = makeDevice(silent.port(), "Valid", 50);
    unsigned char* xml = nullptr;
    unsigned int length = 0;
    Infra::CString fileName;
    EXPECT_FALSE(device->downLoadXML(&xml, length, fileName));
    // The code is the same as for a bad URL; the text tells that the URL could not even be read.
    EXPECT_STREQ(Infra::getErrMsg(0x10000004), "read device XML firstURL fail.");
    EXPECT_FALSE(device->downLoadXML(nullptr, length, fileName));
}

TEST_F(CGigeDeviceTest, UserDataIsWrittenUpTo32KiBAndCommitted)
{
    CRegisterCamera camera;
    // Larger than the 32768 bytes allowed, so a write past the limit would land in this memory and
    // be seen.
    camera.setMemory(0xEFFF4000, Dadad::Test::Bytes(40000, 0));
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    std::vector<unsigned char> data(40000);
    // The period of 251 does not divide the size of a transfer piece, so a piece stored at the
    // wrong offset shows up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i % 251);
    // A longer input is cut, not refused: of 40000 bytes 32768 are written, and the return value
    // says so.
    EXPECT_EQ(device->writeUserPrivateData(data.data(), data.size()), 32768u);
    EXPECT_EQ(camera.get(0xEFFFFC8C), 1u) << "committed";
    const Dadad::Test::Bytes stored = camera.memory();
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, stored.begin()));
    EXPECT_EQ(stored[32768], 0) << "nothing beyond 32 KiB";

    std::vector<unsigned char> back(1000, 0);
    EXPECT_EQ(device->readUserPrivateData(back.data(), back.size()), 1000u);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));

    // The data can still be written, but the commit is refused. The result must be 0, since a
    // count would tell the caller that the data had been kept.
    camera.setStatus(0xEFFFFC8C, 0x8004);
    EXPECT_EQ(device->writeUserPrivateData(data.data(), 10), 0u) << "written but not committed";
    EXPECT_EQ(device->writeUserPrivateData(nullptr, 10), 0u);
    EXPECT_EQ(device->readUserPrivateData(nullptr, 10), 0u);
}

// The last argument picks the form of the request: true for the 64-bit block id, false for the
// 16-bit one. The raw commands are compared field by field.
TEST_F(CGigeDeviceTest, ResendRequestsCarryTheBlockInItsForm)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    EXPECT_TRUE(device->resendPacket(1, 0x0000000100000002ul, 5, 9, true));
    EXPECT_TRUE(device->resendPacket(0, 0x12345, 7, 7, false));
    // Resend requests get no answer that the calls could wait for, so both need time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<SReceived> sent = camera.commands();
    ASSERT_EQ(sent.size(), 2u);
    const Dadad::Test::Bytes& extended = sent[0].bytes;
    // 8 bytes of header and 20 of payload: the extended form leaves the 16-bit id field at 0 and
    // adds the 64-bit id after the packet range.
    ASSERT_EQ(extended.size(), 28u);
    EXPECT_EQ(extended[1], 0x10);                                 // flag: 64-bit block id
    EXPECT_EQ(readU16(extended, 2), 0x0040);                      // PACKETRESEND
    EXPECT_EQ(readU16(extended, 4), 20);                          // length
    EXPECT_EQ(readU16(extended, 8), 1);                           // channel
    EXPECT_EQ(readU16(extended, 10), 0);                          // 16-bit block id unused
    EXPECT_EQ(readU32(extended, 12), 5u);                         // first packet
    EXPECT_EQ(readU32(extended, 16), 9u);                         // last packet
    EXPECT_EQ(Dadad::Test::readU64(extended, 20), 0x100000002u);  // block id
    const Dadad::Test::Bytes& standard = sent[1].bytes;
    ASSERT_EQ(standard.size(), 20u);
    EXPECT_EQ(standard[1], 0x00);
    EXPECT_EQ(readU16(standard, 4), 12);
    // 0x12345 does not fit into 16 bits; its low part 0x2345 is sent.
    EXPECT_EQ(readU16(standard, 10), 0x2345);  // the block id's low 16 bits
    EXPECT_EQ(readU32(standard, 12), 7u);
    EXPECT_EQ(readU32(standard, 16), 7u);
}

// The refusals of force IP, all before anything is sent (FORCEIP goes by broadcast, so no test here
// may get as far as sending it).
TEST(CGigeDeviceForceIpTest, RefusedOrUnchangedConfigurationsSendNothing)
{
    const CTLInfo cardRecord =
        record({{"IP Address", "10.0.0.1"}, {"Subnet Mask", "255.255.255.0"}, {"Default Gateway", "10.0.0.254"}});
    TComPtr<ITLInterface> card(CGigeInterface::create(cardRecord), nullptr);
    const auto deviceRecord = [](const char* mac) {
        return record({{"MAC", mac},
                       {"IP Address", "10.0.0.5"},
                       {"Subnet Mask", "255.255.255.0"},
                       {"Default Gateway", "10.0.0.254"},
                       {"IP Configuration", "Valid"}});
    };
    // Gives the card its device list directly, so no discovery has to run.
    CGigeInterfaceTestPeer::setDeviceList(*dynamic_cast<CGigeInterface*>(card.get()),
                                          {deviceRecord("02:00:00:00:00:05")});
    TComPtr<CGigeDevice> device(new CGigeDevice(deviceRecord("02:00:00:00:00:05"), card), nullptr);

    const struct
    {
        const char *ip, *mask, *gateway;
        const char* text;  // null: true without sending
    } rows[] = {
        {nullptr, "255.255.255.0", "10.0.0.254", "IpAddress or SubnetMask or Gateway is NULL."},
        {"10.0.0.7", "255.255.255.0", nullptr, "SubnetMask or Gateway is NULL."},
        {"10.0.0.7", nullptr, "10.0.0.254", "SubnetMask or Gateway is NULL."},
        {"10.0.0", "255.255.255.0", "10.0.0.254", "IP address or subnet mask format error."},
        {"10.0.0.7x", "255.255.255.0", "10.0.0.254", "IP address or subnet mask format error."},
        {"10.0.0.7", "255.0.255.0", "10.0.0.254", "IP address or subnet mask format error."},
        {"10.0.0.7", "255.255.255.0", "gateway", "IP address or subnet mask format error."},
        {"192.168.1.0", "255.255.255.0", "192.168.1.1",
         "Cannot assign the device IP Address to be the same as its subnet."},
        {"230.1.1.1", "255.255.255.0", "10.0.0.254",
         "IP addresses in the 224.*.*.* to 255.*.*.* range cannot be assigned to a device."},
        {"10.0.0.1", "255.255.255.0", "10.0.0.254", "Device IP address should differ from Interface IP address."},
        {"10.0.0.5", "255.255.255.0", "10.0.0.254", nullptr},
        {"10.0.0.5", nullptr, nullptr, nullptr},  // the card's mask and gateway
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "unchanged");
        // Cleared, as each refusal sets the same code 3 and one left from an earlier row would
        // hide that a call set none.
        Infra::setLastError(0);
        EXPECT_EQ(device->forceIpAddress(row.ip, row.mask, row.gateway), row.text == nullptr);
        if (row.text != nullptr) {
            EXPECT_EQ(Infra::getLastError(), 3);
            EXPECT_STREQ(Infra::getErrMsg(3), row.text);
        }
    }

    // The address differs from the current one, so the call gets past the unchanged case. The
    // unreadable MAC then stops it, because without one a broadcast command cannot say which
    // camera it is meant for.
    TComPtr<CGigeDevice> noMac(new CGigeDevice(deviceRecord("zz"), card), nullptr);
    EXPECT_FALSE(noMac->forceIpAddress("10.0.0.77", "255.255.255.0", "10.0.0.254"));
    EXPECT_STREQ(Infra::getErrMsg(3), "device mac address error [zz]");
}

TEST(CGigeDeviceForceIpTest, SubnetMasksAreOnesThenZeros)
{
    const struct
    {
        const char* mask;
        bool valid;
    } rows[] = {{"255.255.255.0", true},
                {"255.255.255.252", true},
                {"128.0.0.0", true},
                {"255.255.255.255", false},
                {"0.0.0.0", false},
                {"255.0.255.0", false},
                {"255.255.255", false},
                {"255.255.255.0.0", false},
                {"256.0.0.0", false},
                {"255.255.255.0x", false},
                {"", false},
                {nullptr, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask != nullptr ? row.mask : "null");
        EXPECT_EQ(CGigeDevice::isSubnetMskValid(row.mask), row.valid);
    }
}

// Connects and downloads the XML, as the camera core does before it opens the message channel.
bool connectWithXml(CGigeDevice& device)
{
    unsigned char* xml = nullptr;
    unsigned int length = 0;
    Infra::CString fileName;
    // The download is tried only if connect has succeeded.
    return device.connect() && device.downLoadXML(&xml, length, fileName);
}

// Two refusals that the caller can tell apart: an unconnected device leaves the last error
// untouched, while a connected one without a message channel sets a code and a text.
TEST_F(CGigeDeviceTest, MessageChannelNeedsAConnectedDeviceWithAChannel)
{
    SConfig config;
    // Makes the simulator one without a message channel, so even the completed connection cannot
    // open it.
    config.events = false;
    auto sim = startSim(config);
    TComPtr<CGigeDevice> device = makeDevice(sim->gvcpPort());
    Infra::setLastError(0);
    EXPECT_FALSE(device->openMessageChannel(0));
    EXPECT_EQ(Infra::getLastError(), 0) << "refused with a log line only";
    ASSERT_TRUE(connectWithXml(*device));
    EXPECT_FALSE(device->openMessageChannel(0));
    EXPECT_EQ(Infra::getLastError(), 0x2000000A);
    EXPECT_STREQ(Infra::getErrMsg(0x2000000A), "Device can not support message channel");
    EXPECT_TRUE(device->disConnect());
}

// Follows events over the real socket: the channel registers point at the device, the entries
// arrive with their data, and the simulator counts the acknowledges.
TEST_F(CGigeDeviceTest, SimulatorEventsArriveWithTheirIdsAndDataAndAreAcknowledged)
{
    auto sim = startSim(SConfig{});
    TComPtr<CGigeDevice> device = makeDevice(sim->gvcpPort());
    CEventLog log;
    ASSERT_TRUE(device->attachEvent(ITLDevice::EventProc(&CEventLog::onEvent, &log)));
    ASSERT_TRUE(connectWithXml(*device));
    ASSERT_TRUE(device->openMessageChannel(0));
    // 0x7F000001 is 127.0.0.1. Together with the port below it tells the camera where to send its
    // events, so the port must be that of the device's event socket.
    EXPECT_EQ(sim->registerValue(0x0B10), 0x7F000001u) << "MCDA: the card's address";
    EXPECT_EQ(sim->registerValue(0x0B00), CGigeDeviceTestPeer::eventProtocol(*device).getIPPort()) << "MCP";
    EXPECT_EQ(sim->registerValue(0x0B18), 3u);
    EXPECT_EQ(sim->registerValue(0x0B14), 300u);

    ASSERT_TRUE(sim->fireEvent(0x9055));
    // Five data bytes after the 16-byte entry give a total of 21, and the data starts at offset 16
    // of the copied bytes.
    ASSERT_TRUE(sim->fireEvent(0x9056, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
    ASSERT_TRUE(log.waitFor(2, 3000));
    const std::vector<CEventLog::SEntry> entries = log.entries();
    EXPECT_EQ(entries[0].eventId, 0x9055);
    EXPECT_EQ(entries[0].totalLength, 16u);
    EXPECT_EQ(entries[0].entryLength, 16u);
    EXPECT_EQ(entries[1].eventId, 0x9056);
    EXPECT_EQ(entries[1].totalLength, 21u) << "the entry and its data";
    ASSERT_EQ(entries[1].bytes.size(), 21u);
    EXPECT_EQ(std::vector<uint8_t>(entries[1].bytes.begin() + 16, entries[1].bytes.end()),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
    // The acknowledge may reach the simulator after the delegate has run, so its counter is polled
    // for up to a second.
    for (int i = 0; i < 100 && sim->stats().eventsAcked < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim->stats().eventsAcked, 2u);
    // No event had to be sent twice, so the acknowledges came in time and were accepted.
    EXPECT_EQ(sim->stats().eventRetries, 0u);

    // Comes before disConnect, as closing writes 0 to the channel's port register at the camera.
    EXPECT_TRUE(device->closeMessageChannel(0));
    EXPECT_EQ(sim->registerValue(0x0B00), 0u);
    EXPECT_TRUE(device->detachEvent(ITLDevice::EventProc(&CEventLog::onEvent, &log), true));
    EXPECT_TRUE(device->disConnect());
}

// Hands raw entry bytes straight to the device's splitting code, without a socket. The delegate
// runs before the call returns, so the log is read without waiting.
TEST_F(CGigeDeviceTest, EventPacketsYieldOneCallPerWholeEntry)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    CEventLog log;
    ASSERT_TRUE(device->attachEvent(ITLDevice::EventProc(&CEventLog::onEvent, &log)));
    // Builds a standard entry: four 16-bit fields and a 64-bit timestamp, 16 bytes in network byte
    // order.
    const auto entry = [](Dadad::Test::Bytes& out, uint16_t id, uint16_t block, uint64_t time) {
        Dadad::Test::appendU16(out, 0);      // reserved
        Dadad::Test::appendU16(out, id);     // event id
        Dadad::Test::appendU16(out, 1);      // stream channel
        Dadad::Test::appendU16(out, block);  // block id
        Dadad::Test::appendU64(out, time);   // timestamp
    };
    Dadad::Test::Bytes three;
    entry(three, 0x9001, 10, 1000);
    entry(three, 0x9002, 11, 2000);
    entry(three, 0x9003, 12, 3000);
    // 48 bytes announced as three standard entries, 16 for each.
    CGigeDeviceTestPeer::emitEventEntries(*device, three.data(), 48, 3, false);
    std::vector<CEventLog::SEntry> got = log.entries();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].eventId, 0x9001 + i);
        EXPECT_EQ(got[i].channel, 1);
        EXPECT_EQ(got[i].blockId, 10 + i);
        EXPECT_EQ(got[i].timestamp, 1000 * (i + 1));
        EXPECT_EQ(got[i].totalLength, i == 0 ? 48u : 0u);
        EXPECT_EQ(got[i].entryLength, 16u);
    }

    // The extended form widens the block id to 64 bits and so takes 24 bytes an entry.
    Dadad::Test::Bytes extended;
    Dadad::Test::appendU16(extended, 0);                      // reserved
    Dadad::Test::appendU16(extended, 0x9010);                 // event id
    Dadad::Test::appendU16(extended, 0);                      // stream channel
    Dadad::Test::appendU16(extended, 0);                      // reserved
    Dadad::Test::appendU64(extended, 0x0000000100000002ull);  // block id
    Dadad::Test::appendU64(extended, 77);                     // timestamp
    CGigeDeviceTestPeer::emitEventEntries(*device, extended.data(), 24, 1, true);
    got = log.entries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].blockId, 0x0000000100000002ull);
    EXPECT_EQ(got[3].timestamp, 77u);

    // a length that promises two entries where one and a piece arrived
    CGigeDeviceTestPeer::emitEventEntries(*device, three.data(), 40, 2, false);
    got = log.entries();
    // 40 bytes for two entries would share out as 20 each, and reading the second at offset 20
    // would give a wrong id. It is read at 16 and found whole, so two calls join the earlier four.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[5].eventId, 0x9002) << "entries sit at the fixed size, not at the length shared out";
    EXPECT_EQ(got[5].blockId, 11u);
    EXPECT_EQ(got[5].entryLength, 16u);
    // 16 of the 20 bytes make the first entry; the 4 left cannot hold a second, so a single call
    // is added.
    CGigeDeviceTestPeer::emitEventEntries(*device, three.data(), 20, 2, false);
    EXPECT_EQ(log.entries().size(), 7u) << "the second entry's fixed fields did not arrive";
    // 10 bytes are less than one entry, so the delegate is not called.
    CGigeDeviceTestPeer::emitEventEntries(*device, three.data(), 10, 1, false);
    EXPECT_EQ(log.entries().size(), 7u);
}

// Puts records into the device's queue as a stream would, and checks what its thread passes on to
// the attached delegate.
TEST_F(CGigeDeviceTest, StreamEventThreadForwardsFrameAndErrorRecordsOnly)
{
    CRegisterCamera camera;
    TComPtr<CGigeDevice> device = makeDevice(camera.port());
    CStreamEventLog log;
    const ITLDevice::StreamEventProc proc(&CStreamEventLog::onStreamEvent, &log);
    ASSERT_TRUE(device->attachStreamEvent(proc));
    CStreamEventLog other;
    EXPECT_FALSE(device->attachStreamEvent(ITLDevice::StreamEventProc(&CStreamEventLog::onStreamEvent, &other)));
    EXPECT_STREQ(Infra::getErrMsg(4), "attachStreamEvent fail, recSlot=-3");

    // Value-initialised, so fields not set here are zero. The timestamp is derived from the block
    // and the frame status from the type, which lets the checks below tell the records apart.
    const auto record = [](uint32_t type, uint32_t status, uint64_t block) {
        structStreamEventInfo info{};
        info.eventType = type;
        info.eventStatus = status;
        info.channel = 0;
        info.blockId = block;
        info.timestamp = block * 10;
        info.frameStatus = type == STACK_EVENT_STREAM_ERROR ? 0x8001 : 0;
        return info;
    };
    ASSERT_TRUE(device->startStreamEventThread());
    EXPECT_TRUE(device->startStreamEventThread()) << "already running";
    TMsgQue<structStreamEventInfo>& queue = device->getStreamEventQueue();
    EXPECT_TRUE(queue.sendMessage(record(STACK_EVENT_FRAME, STACK_STREAM_FRAME_DELIVERED, 1)));
    // Queued between the two that count: if it were forwarded, it would stand second in the log
    // and push the error record back.
    EXPECT_TRUE(queue.sendMessage(record(2, STACK_STREAM_FRAME_DELIVERED, 2)));
    EXPECT_TRUE(queue.sendMessage(record(STACK_EVENT_STREAM_ERROR, STACK_STREAM_PACKET_LOST, 3)));
    ASSERT_TRUE(log.waitFor(2, 2000));
    // Leaves time for a call too many to arrive before the exact count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<CStreamEventLog::SEvent> got = log.events();
    ASSERT_EQ(got.size(), 2u) << "type 2 is dropped";
    EXPECT_EQ(got[0].type, STACK_EVENT_FRAME);
    EXPECT_EQ(got[0].status, STACK_STREAM_FRAME_DELIVERED);
    EXPECT_EQ(got[0].blockId, 1u);
    EXPECT_EQ(got[0].timestamp, 10u);
    EXPECT_EQ(got[1].type, STACK_EVENT_STREAM_ERROR);
    EXPECT_EQ(got[1].status, STACK_STREAM_PACKET_LOST);
    EXPECT_EQ(got[1].frameStatus, 0x8001u);
    EXPECT_EQ(got[1].blockId, 3u);
    // The thread is stopped before its delegate is detached, so no record is being forwarded while
    // the slot is emptied.
    device->stopStreamEventThread();
    EXPECT_TRUE(device->detachStreamEvent(proc, true));
    EXPECT_FALSE(device->detachStreamEvent(proc, true));
    EXPECT_STREQ(Infra::getErrMsg(5), "detachStreamEvent fail");
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
