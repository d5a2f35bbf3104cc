// The GVCP client on loopback against the simulator and, for the corners a device will not produce on
// demand, against a scripted peer: discovery, register and memory commands, retries, PENDING_ACK, the
// status table, the sender check, serial commands from several threads, and the message channel.
#include "GigEStack/Src/GigEProtocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GvcpStatus.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/GvcpPeer.h"
#include "Support/ScriptedDevice.h"

namespace {

using namespace Vorna::QXGenTL;
using Dadad::Gvsim::CSimulator;
using Dadad::Gvsim::SConfig;
using Dadad::Test::Bytes;
using Dadad::Test::CScriptedDevice;
using Dadad::Test::gvcpAck;
using Dadad::Test::SReceived;
namespace Bootstrap = Dadad::Gvsim::Bootstrap;
namespace Feature = Dadad::Gvsim::Feature;
using Clock = std::chrono::steady_clock;

// Drives CGigEProtocol over real loopback sockets and judges it by three things: the acknowledge
// records it fills, the time a call takes, and what the peer at the other end saw. The helpers
// build zeroed command records, send them and hand back success, status and values in host order.
// A test starts its peer first, because the port is known only then, connects the protocol to it,
// sets the time-outs and issues commands. CSimulator answers as a whole device, while a
// CScriptedDevice runs the test's own handler for a received datagram, at the same time as the
// test waits in its call.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Register values stay in the acknowledge record as they came in the datagram, in big-endian
// order: the bytes 00 00 00 2A compare equal to 42 only after this.
uint32_t host(uint32_t wire)
{
    return CGigETools::getInstance()->mbe32toh(wire);
}

// The counterpart for writing: a WRITEREG pair takes its address in host order but its value
// already in network order, as writeRegs shows.
uint32_t wire(uint32_t value)
{
    return CGigETools::getInstance()->mhtobe32(value);
}

// Overrides the address and port of the given config. Port 0 lets the system pick a free one, so
// gvcpPort() must be asked after the start. A function that returns a value cannot use ASSERT, so
// a failed start is recorded and the simulator is returned all the same.
std::unique_ptr<CSimulator> startSim(SConfig config = {})
{
    config.address = "127.0.0.1";
    config.gvcpPort = 0;
    auto sim = std::make_unique<CSimulator>(config);
    std::string error;
    EXPECT_TRUE(sim->start(error)) << error;
    return sim;
}

// A command protocol bound to localIp on an ephemeral port, addressing ip:port.
void connect(CGigEProtocol& protocol, const std::string& ip, uint16_t port, const char* localIp = "127.0.0.1")
{
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // with an unconnected protocol.
    ASSERT_EQ(protocol.setLocalAddr(localIp, 0), 0);
    ASSERT_EQ(protocol.setRemoteAddr(ip.c_str(), port), 0);
}

// The values are filled even when ok is false: a device that fails at one address still returns
// what it read before it.
struct SRead
{
    bool ok = false;
    uint16_t status = 0;
    std::vector<uint32_t> values;  // host order
};

// The addresses are copied into the record's fixed array without a check, so a caller must not
// pass more than it holds.
SRead readRegs(CGigEProtocol& protocol, const std::vector<uint32_t>& addresses)
{
    GvcpReadRegCmd cmd{};
    GvcpReadRegAck ack{};
    cmd.header.flag = kGvcpFlagAck;
    cmd.count = static_cast<uint32_t>(addresses.size());
    std::copy(addresses.begin(), addresses.end(), cmd.address);
    SRead r;
    r.ok = protocol.readReg(cmd, ack);
    r.status = ack.header.status;
    // Follows the count in the acknowledge, not the number asked for, so a short answer shows up
    // as fewer values.
    for (uint32_t i = 0; i < ack.count; ++i)
        r.values.push_back(host(ack.valueBe[i]));
    return r;
}

// On success index is the number of pairs written; on a failure it is the position of the pair
// that failed, counted from 0.
struct SWrite
{
    bool ok = false;
    uint16_t status = 0;
    uint16_t index = 0;
};

SWrite writeRegs(CGigEProtocol& protocol, const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    GvcpWriteRegCmd cmd{};
    GvcpWriteRegAck ack{};
    cmd.header.flag = kGvcpFlagAck;
    cmd.count = static_cast<uint32_t>(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        cmd.pair[i] = {pairs[i].first, wire(pairs[i].second)};
    SWrite w;
    w.ok = protocol.writeReg(cmd, ack);
    w.status = ack.header.status;
    w.index = ack.index;
    return w;
}

// Reads count bytes from address in pieces of at most 536, the way the device layer splits them.
bool readBlock(CGigEProtocol& protocol, uint32_t address, size_t count, Bytes& out, int* pieces = nullptr)
{
    out.clear();
    while (out.size() < count) {
        // The request is rounded up to a multiple of 4 and capped at 536: 1500 bytes go as 536,
        // 536 and 428, and a rest of 5 is asked for as 8.
        const size_t piece = std::min<size_t>(kGvcpMaxMemoryBytes, (count - out.size() + 3) & ~size_t(3));
        GvcpReadMemCmd cmd{};
        GvcpReadMemAck ack{};
        cmd.header.flag = kGvcpFlagAck;
        cmd.address = address + static_cast<uint32_t>(out.size());
        cmd.count = static_cast<uint16_t>(piece);
        // An answer for another address is a failure too; its bytes would otherwise land at the
        // wrong place in out. After a failure out holds the pieces read so far.
        if (!protocol.readMemory(cmd, ack) || ack.address != cmd.address)
            return false;
        // Drops the bytes that were asked for only because of the rounding, so out ends at exactly
        // count bytes.
        const size_t take = std::min(piece, count - out.size());
        out.insert(out.end(), ack.data, ack.data + take);
        if (pieces != nullptr)
            ++*pieces;
    }
    return true;
}

// Unlike readBlock this does not round the last piece up, so the caller chooses a size the device
// accepts. The counter behind pieces is added to, not reset.
bool writeBlock(CGigEProtocol& protocol, uint32_t address, const Bytes& data, int* pieces = nullptr)
{
    for (size_t done = 0; done < data.size();) {
        const size_t piece = std::min(kGvcpMaxMemoryBytes, data.size() - done);
        GvcpWriteMemCmd cmd{};
        GvcpWriteMemAck ack{};
        cmd.header.flag = kGvcpFlagAck;
        // The length covers the 4 address bytes and the data: 540 for a full piece, 432 for the
        // last 428 bytes of a 1500-byte block.
        cmd.header.length = static_cast<uint16_t>(4 + piece);
        cmd.address = address + static_cast<uint32_t>(done);
        std::memcpy(cmd.data, data.data() + done, piece);
        if (!protocol.writeMemory(cmd, ack))
            return false;
        done += piece;
        if (pieces != nullptr)
            ++*pieces;
    }
    return true;
}

std::string meta(const CTLInfo& info, const char* name)
{
    std::string value;
    info.getMetaValue(name, value);
    return value;
}

TEST(CGigEProtocolTest, RequestIdsRunInTwoRangesThatNeverMeet)
{
    CGigEProtocol protocol;
    EXPECT_EQ(protocol.increaseID(false), 4097);
    EXPECT_EQ(protocol.increaseID(false), 4098);
    unsigned short id = 0;
    // Two ids are already taken, so the loop asks for 4099 to 59999 and the next one wraps to
    // 4097. The second range keeps its own counter, 60001 to 65535, and its wrap skips the 0 that
    // a 16-bit overflow would give. Id 60000 belongs to neither.
    for (int i = 4099; i <= 59999; ++i)
        id = protocol.increaseID(false);
    EXPECT_EQ(id, 59999);
    EXPECT_EQ(protocol.increaseID(false), 4097);

    EXPECT_EQ(protocol.increaseID(true), 60001);
    for (int i = 60002; i <= 65535; ++i)
        id = protocol.increaseID(true);
    EXPECT_EQ(id, 65535);
    EXPECT_EQ(protocol.increaseID(true), 60001);
}

TEST(CGigEProtocolTest, UnicastDiscoveryListsTheDeviceOnceWithItsIdentity)
{
    SConfig config;
    config.serial = "SN42";
    config.userName = "left";
    config.mac = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
    auto sim = startSim(config);
    CGigEProtocol protocol;
    connect(protocol, sim->address(), sim->gvcpPort());
    protocol.setTimeout(50000);

    std::vector<CTLInfo> list;
    const auto start = Clock::now();
    EXPECT_TRUE(protocol.discoveryDeviceList(50000, list, GVCP_DISCOVERY_UNICAST));
    // The window is 50 + 50 = 100 ms; the bound leaves 5 ms for timer granularity.
    EXPECT_GE(msSince(start), 95) << "the unicast window is the given one plus 50 ms";
    // The same list goes in again, so the answer is matched against records from the earlier call
    // as well as against those of its own.
    EXPECT_TRUE(protocol.discoveryDeviceList(50000, list, GVCP_DISCOVERY_UNICAST));
    ASSERT_EQ(list.size(), 1u) << "the same answer twice is one device";
    const CTLInfo& device = list[0];
    EXPECT_EQ(meta(device, "MAC"), "02:11:22:33:44:55");
    EXPECT_EQ(meta(device, "IP Address"), "127.0.0.1");
    EXPECT_EQ(meta(device, "Subnet Mask"), "255.255.255.0");
    EXPECT_EQ(meta(device, "Vendor"), config.manufacturer);
    EXPECT_EQ(meta(device, "Model"), config.model);
    EXPECT_EQ(meta(device, "Serial Number"), "SN42");
    EXPECT_EQ(meta(device, "User Defined Name"), "left");
    EXPECT_EQ(meta(device, "DeviceClass"), "Transmitter");
    EXPECT_EQ(device.getMetaCount(), 14);

    // Mode 2 is neither unicast nor broadcast; the call still reports success, with the list left
    // empty.
    std::vector<CTLInfo> none;
    EXPECT_TRUE(protocol.discoveryDeviceList(50000, none, 2)) << "other modes send nothing";
    EXPECT_TRUE(none.empty());
}

// Discovery answers that are short, failed or for another request add nothing.
TEST(CGigEProtocolTest, DiscoveryTakesOnlyWholeSuccessfulAnswersToItsRequest)
{
    CScriptedDevice device([](const SReceived& command, CScriptedDevice& self) {
        const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
        // The payload starts after the 8-byte header, so an index here is the datagram's offset
        // less 8: the address at 36 is datagram offset 44, and the serial number at 216 is offset
        // 224.
        Bytes info(248, 0);
        info[1] = 2;     // version 2.0
        info[36] = 127;  // current IP 127.0.0.1 (offset 44 of the datagram)
        info[39] = 1;
        const std::string serial = "GOOD";
        std::copy(serial.begin(), serial.end(), info.begin() + 216);
        self.reply(gvcpAck(0, GVCP_DISCOVERY_ACK, id, Bytes(info.begin(), info.begin() + 100)), command);  // short
        self.reply(gvcpAck(0x8001, GVCP_DISCOVERY_ACK, id, info), command);                                // failed
        self.reply(gvcpAck(0, GVCP_DISCOVERY_ACK, static_cast<uint16_t>(id + 1), info), command);          // other id
        // The whole answer comes last, so the three before it must not end the listening early.
        self.reply(gvcpAck(0, GVCP_DISCOVERY_ACK, id, info), command);
    });
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    protocol.setTimeout(50000);
    std::vector<CTLInfo> list;
    protocol.discoveryDeviceList(50000, list, GVCP_DISCOVERY_UNICAST);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(meta(list[0], "Serial Number"), "GOOD");
}

TEST(CGigEProtocolTest, SingleAndMultiAddressRegisters)
{
    auto sim = startSim();
    CGigEProtocol protocol;
    connect(protocol, sim->address(), sim->gvcpPort());

    SRead one = readRegs(protocol, {Bootstrap::HeartbeatTimeout});
    EXPECT_TRUE(one.ok);
    EXPECT_EQ(one.values, (std::vector<uint32_t>{3000}));
    SRead three = readRegs(protocol, {Feature::Width, Feature::Height, Bootstrap::StreamChannels});
    EXPECT_TRUE(three.ok);
    EXPECT_EQ(three.values, (std::vector<uint32_t>{640, 480, 1}));
    // The middle address does not exist. The device stops there, so only the width comes back and
    // the height after it is never read.
    SRead failing = readRegs(protocol, {Feature::Width, 0x00080000, Feature::Height});
    EXPECT_FALSE(failing.ok);
    EXPECT_EQ(failing.status, 0x8003);
    EXPECT_EQ(failing.values, (std::vector<uint32_t>{640})) << "the values read before the failure";

    // Writing needs control of the device; without this the writes below would come back with
    // 0x8006.
    ASSERT_TRUE(writeRegs(protocol, {{Bootstrap::Ccp, Bootstrap::CcpControl}}).ok);
    const SWrite two = writeRegs(protocol, {{Feature::Width, 320}, {Feature::Height, 240}});
    EXPECT_TRUE(two.ok);
    EXPECT_EQ(two.index, 2);
    EXPECT_EQ(sim->registerValue(Feature::Width), 320u);
    EXPECT_EQ(sim->registerValue(Feature::Height), 240u);
    // The pairs are carried out in order: the width is accepted, the version register at position
    // 1 is write-protected, and the height at position 2 is not reached, so it keeps its 240.
    const SWrite stopped = writeRegs(protocol, {{Feature::Width, 256}, {Bootstrap::Version, 1}, {Feature::Height, 8}});
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.status, 0x8004);
    EXPECT_EQ(stopped.index, 1);
    EXPECT_EQ(sim->registerValue(Feature::Height), 240u);
}

TEST(CGigEProtocolTest, MemoryMovesInPiecesOfAtMost536Bytes)
{
    auto sim = startSim();
    CGigEProtocol protocol;
    connect(protocol, sim->address(), sim->gvcpPort());

    Bytes url;
    ASSERT_TRUE(readBlock(protocol, Bootstrap::FirstUrl, 512, url));
    // The string may fill the whole 512 bytes without a terminator, so its length is bounded by
    // strnlen.
    const std::string urlText(reinterpret_cast<const char*>(url.data()),
                              strnlen(reinterpret_cast<char*>(url.data()), 512));
    EXPECT_EQ(urlText, sim->firstUrl());
    char file[128] = {};
    unsigned int address = 0, length = 0;
    // The URL has the form Local:name;address;length with both numbers in hexadecimal. Skipping 5
    // characters leaves the colon the pattern starts with, and %127 leaves room in file for the
    // terminator.
    ASSERT_EQ(std::sscanf(urlText.c_str() + 5, ":%127[^;];%x;%x", file, &address, &length), 3) << urlText;
    Bytes xml;
    int pieces = 0;
    ASSERT_TRUE(readBlock(protocol, address, length, xml, &pieces));
    EXPECT_EQ(xml, sim->servedXml());
    // Division rounded up: 1072 bytes make 2 pieces, 1073 make 3.
    EXPECT_EQ(pieces, static_cast<int>((length + 535) / 536));

    ASSERT_TRUE(writeRegs(protocol, {{Bootstrap::Ccp, Bootstrap::CcpControl}}).ok);
    Bytes data(1500);
    // The pattern repeats after 256 bytes, which does not divide 536, so the three pieces start
    // with 0, 168 and 80; a swapped or misplaced piece cannot match.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    pieces = 0;
    ASSERT_TRUE(writeBlock(protocol, Feature::UserDataBase, data, &pieces));
    EXPECT_EQ(pieces, 3);
    Bytes back;
    ASSERT_TRUE(readBlock(protocol, Feature::UserDataBase, data.size(), back));
    EXPECT_EQ(back, data);
}

// The device announces a slow answer: the wait grows for that command only, and without the
// announcement the same slow answer is a time-out.
TEST(CGigEProtocolTest, PendingAckExtendsTheWaitOfOneCommand)
{
    SConfig config;
    // The answer takes 1200 ms against a time-out of 200 ms. Even three plain tries end after
    // about 600 ms, so only the extended wait can reach it.
    config.pendingMs = 1200;
    config.slowAll = true;
    auto sim = startSim(config);
    CGigEProtocol protocol;
    connect(protocol, sim->address(), sim->gvcpPort());
    protocol.setTimeout(200000);

    auto start = Clock::now();
    SRead slow = readRegs(protocol, {Feature::Width});
    EXPECT_TRUE(slow.ok);
    EXPECT_EQ(slow.values, (std::vector<uint32_t>{640}));
    EXPECT_GE(msSince(start), 1100);
    EXPECT_EQ(protocol.getTimeout(), 200000u) << "the longer wait ends with the command";
    EXPECT_EQ(sim->stats().pendingAcks, 1u);

    // Only the announcement is switched off; the answer is as slow as before. The call must then
    // end with its plain tries, well before the 1100 ms checked below.
    config.pendingAck = false;
    auto silentSim = startSim(config);
    CGigEProtocol unannounced;
    connect(unannounced, silentSim->address(), silentSim->gvcpPort());
    unannounced.setTimeout(200000);
    start = Clock::now();
    SRead late = readRegs(unannounced, {Feature::Width});
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.status, kGvcpStatusNoAnswer);
    EXPECT_LT(msSince(start), 1100);
}

// A short PENDING_ACK inside the answer timeout changes nothing.
TEST(CGigEProtocolTest, PendingAckWithinTheTimeoutKeepsIt)
{
    CScriptedDevice device([](const SReceived& command, CScriptedDevice& self) {
        const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
        self.reply(gvcpAck(0, GVCP_PENDING_ACK, id, {0, 0, 0x00, 0x64}), command);  // 100 ms
        // The answer comes at about the end of the announced 100 ms. If the announcement replaced
        // the 500 ms time-out instead of leaving it, the wait could run out just before the answer
        // and cause a second send.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        self.reply(gvcpAck(0, GVCP_READREG_ACK, id, {0, 0, 0, 9}), command);
    });
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    protocol.setTimeout(500000);
    SRead r = readRegs(protocol, {Bootstrap::Version});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.values, (std::vector<uint32_t>{9}));
    EXPECT_EQ(protocol.getTimeout(), 500000u);
    EXPECT_EQ(device.received().size(), 1u);
}

// A device that keeps every command pending: the command is sent once and given up after a few times
// the device's pending time-out, never before its plain tries and never past the ceiling (the only bound
// while the time-out is unknown), however long each PENDING_ACK announces.
TEST(CGigEProtocolTest, EndlessPendingIsGivenUpWithinItsBound)
{
    SConfig config;
    // hostile is a bit mask with one bit for each EHostile mode, so modes could be combined; here
    // one is set.
    config.hostile = 1u << static_cast<uint32_t>(Dadad::Gvsim::EHostile::kPendingForever);
    const struct
    {
        unsigned long pendingTimeoutMs;  // as the device's register says; 0 unknown
        // The bound is three pending time-outs, raised to the three plain tries of 100 ms and cut
        // at 10 s: 400 gives 1200, 50 would give 150 and is raised to 300, and 65535 would give
        // 196605 and is cut to 10000.
        long long boundMs;
    } rows[] = {{0, 10000}, {400, 1200}, {50, 300}, {65535, 10000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pendingTimeoutMs);
        auto sim = startSim(config);
        CGigEProtocol protocol;
        connect(protocol, sim->address(), sim->gvcpPort());
        protocol.setTimeout(100000);
        // This one is in milliseconds, while setTimeout takes microseconds.
        protocol.setPendingTimeout(row.pendingTimeoutMs);
        const auto start = Clock::now();
        const SRead r = readRegs(protocol, {Feature::Width});
        const long long elapsed = msSince(start);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, kGvcpStatusNoAnswer);
        // The lower bound shows that the command was not given up early, with 50 ms for timer
        // granularity; the 2 s above are room for a loaded machine.
        EXPECT_GE(elapsed, row.boundMs - 50);
        EXPECT_LT(elapsed, row.boundMs + 2000);
        EXPECT_EQ(sim->stats().commands, 1u) << "a pending command is not sent again";
        EXPECT_EQ(protocol.getTimeout(), 100000u);
    }
}

// Against the simulator in each hostile control mode every command ends within its bound, a failure is
// never reported as success, and stale answers from a backlog do not stop the right one being taken.
TEST(CGigEProtocolTest, HostileDeviceNeverTurnsAFailureIntoSuccess)
{
    using Dadad::Gvsim::EHostile;
    // Only the stale mode lets commands succeed, because there the right answer does follow. A
    // wrong status reaches the caller as it came, while answers that cannot be used end as no
    // answer at all.
    const struct
    {
        EHostile mode;
        bool ok;
        uint16_t status;  // of every command when it fails
    } rows[] = {
        {EHostile::kPendingForever, false, kGvcpStatusNoAnswer},
        {EHostile::kStaleAckId, true, 0},
        {EHostile::kWrongAckId, false, kGvcpStatusNoAnswer},
        {EHostile::kTruncatedAck, false, kGvcpStatusNoAnswer},
        {EHostile::kWrongStatus, false, 0x8FFF},
        {EHostile::kSilentAfter, false, kGvcpStatusNoAnswer},
    };
    const Bytes userData = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& row : rows) {
        SCOPED_TRACE(Dadad::Gvsim::hostileName(row.mode));
        SConfig config;
        config.hostile = 1u << static_cast<uint32_t>(row.mode);
        auto sim = startSim(config);
        CGigEProtocol protocol;
        connect(protocol, sim->address(), sim->gvcpPort());
        protocol.setTimeout(100000);
        protocol.setPendingTimeout(100);

        // The order matters where the commands succeed: the register write takes control, which
        // the memory write after it relies on.
        const struct
        {
            const char* what;
            std::function<std::pair<bool, uint16_t>()> run;
        } commands[] = {
            {"read register",
             [&protocol] {
                 const SRead r = readRegs(protocol, {Feature::Width, Feature::Height});
                 // Either the call failed or its values are exactly right; a success with wrong
                 // values is what this must catch.
                 EXPECT_TRUE(!r.ok || r.values == (std::vector<uint32_t>{640, 480}));
                 return std::make_pair(r.ok, r.status);
             }},
            {"write register",
             [&protocol] {
                 const SWrite w = writeRegs(protocol, {{Bootstrap::Ccp, Bootstrap::CcpControl}});
                 return std::make_pair(w.ok, w.status);
             }},
            {"read memory",
             [&protocol] {
                 GvcpReadMemCmd cmd{};
                 GvcpReadMemAck ack{};
                 cmd.header.flag = kGvcpFlagAck;
                 cmd.address = Bootstrap::FirstUrl;
                 cmd.count = 64;
                 const bool ok = protocol.readMemory(cmd, ack);
                 EXPECT_TRUE(!ok || std::string(reinterpret_cast<const char*>(ack.data), 6) == "Local:");
                 return std::make_pair(ok, ack.header.status);
             }},
            {"write memory",
             [&protocol, &userData] {
                 GvcpWriteMemCmd cmd{};
                 GvcpWriteMemAck ack{};
                 cmd.header.flag = kGvcpFlagAck;
                 cmd.header.length = static_cast<uint16_t>(4 + userData.size());
                 cmd.address = Feature::UserDataBase;
                 std::copy(userData.begin(), userData.end(), cmd.data);
                 const bool ok = protocol.writeMemory(cmd, ack);
                 return std::make_pair(ok, ack.header.status);
             }},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.what);
            const auto start = Clock::now();
            const auto [ok, status] = c.run();
            EXPECT_LT(msSince(start), 2000) << "three tries of 100 ms, or three pending time-outs";
            EXPECT_EQ(ok, row.ok);
            if (!ok) {
                EXPECT_EQ(status, row.status);
            }
        }
        if (row.mode == EHostile::kStaleAckId) {
            EXPECT_GT(protocol.droppedAnswers(), 0u);
        }
    }
}

TEST(CGigEProtocolTest, SilentDeviceGetsThreeSendsAndTheCommandTimesOut)
{
    // Without a handler the device records what it receives and stays silent.
    CScriptedDevice silent(nullptr);
    CGigEProtocol protocol;
    connect(protocol, silent.address(), silent.port());
    protocol.setTimeout(100000);

    const struct
    {
        const char* what;
        uint16_t command;
        std::function<std::pair<bool, uint16_t>()> run;
    } commands[] = {
        {"READREG", GVCP_READREG_CMD,
         [&protocol] {
             SRead r = readRegs(protocol, {Bootstrap::Version});
             return std::make_pair(r.ok, r.status);
         }},
        {"WRITEREG", GVCP_WRITEREG_CMD,
         [&protocol] {
             SWrite w = writeRegs(protocol, {{Bootstrap::Ccp, 2}});
             return std::make_pair(w.ok, w.status);
         }},
        {"READMEM", GVCP_READMEM_CMD,
         [&protocol] {
             GvcpReadMemCmd cmd{};
             GvcpReadMemAck ack{};
             cmd.address = Bootstrap::FirstUrl;
             cmd.count = 512;
             const bool ok = protocol.readMemory(cmd, ack);
             return std::make_pair(ok, ack.header.status);
         }},
        {"WRITEMEM", GVCP_WRITEMEM_CMD,
         [&protocol] {
             GvcpWriteMemCmd cmd{};
             GvcpWriteMemAck ack{};
             // 4 address bytes and 4 data bytes, the latter left at zero.
             cmd.header.length = 8;
             const bool ok = protocol.writeMemory(cmd, ack);
             return std::make_pair(ok, ack.header.status);
         }},
    };
    // received() returns the whole history of the device, so seen marks where the current
    // command's three datagrams begin.
    size_t seen = 0;
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        const auto [ok, status] = c.run();
        const long long elapsed = msSince(start);
        EXPECT_FALSE(ok);
        EXPECT_EQ(status, kGvcpStatusNoAnswer);
        // Three waits of 100 ms, less 10 ms for timer granularity: the last try gets its full wait
        // as well.
        EXPECT_GE(elapsed, 290);
        EXPECT_LT(elapsed, 1500);
        // The call may return before the peer has recorded the last datagram, so the test waits
        // for it; the exact count after that rules out a fourth send.
        ASSERT_TRUE(silent.waitReceived(seen + 3, 1000));
        const std::vector<SReceived> got = silent.received();
        ASSERT_EQ(got.size(), seen + 3);
        for (size_t i = seen; i < seen + 3; ++i) {
            EXPECT_EQ(Dadad::Test::readU16(got[i].bytes, 2), c.command);
            EXPECT_EQ(got[i].bytes, got[seen].bytes) << "a retry repeats the command, request id included";
        }
        seen += 3;
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(status, code, text);
        EXPECT_EQ(code, 0x20000011u);
        EXPECT_STREQ(text, "Command Timeout");
    }
}

// Answers that are not the command's own (an earlier command's, as a device answering its backlog after
// a pause sends them, or one of the wrong kind) are dropped and counted: they neither stop the command
// being sent again nor end the wait for its own answer.
TEST(CGigEProtocolTest, StaleAnswersAreDroppedAndNeitherStopRetriesNorEndTheWait)
{
    struct SCase
    {
        const char* what;
        int stale;       // answers with an earlier id before each own one (or instead)
        bool wrongCode;  // one more with the command's id but another command's code
        bool ownAnswer;  // then the command's own acknowledge
        bool ok;
        size_t sends;
        uint64_t dropped;  // per send
    };
    // Stale answers alone leave the command at three sends with one drop each, 3 in all. Five
    // stale answers exceed the number of tries, so a drop must not use one up: one send, 5 drops,
    // success.
    const SCase cases[] = {
        {"stale answers only", 1, false, false, false, 3, 1},
        {"a backlog longer than the tries, then the answer", 5, false, true, true, 1, 5},
        {"an answer of another command's kind, then the answer", 0, true, true, true, 1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedDevice device([&c](const SReceived& command, CScriptedDevice& self) {
            const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
            // The ids run from the oldest, id - 5 for five answers, up to id - 1, as a backlog
            // would. They carry the value 1 and the own answer 42, so taking the wrong one shows
            // in the result.
            for (int i = c.stale; i > 0; --i)
                self.reply(gvcpAck(0, GVCP_READREG_ACK, static_cast<uint16_t>(id - i), {0, 0, 0, 1}), command);
            if (c.wrongCode)
                self.reply(gvcpAck(0, GVCP_WRITEREG_ACK, id, {0, 0, 0, 1}), command);
            if (c.ownAnswer)
                self.reply(gvcpAck(0, GVCP_READREG_ACK, id, {0, 0, 0, 42}), command);
        });
        CGigEProtocol protocol;
        connect(protocol, device.address(), device.port());
        protocol.setTimeout(100000);
        const SRead r = readRegs(protocol, {Bootstrap::Version});
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.values, (std::vector<uint32_t>{42}));
        } else {
            EXPECT_EQ(r.status, kGvcpStatusNoAnswer) << "no answer of its own came";
        }
        EXPECT_EQ(device.received().size(), c.sends);
        EXPECT_EQ(protocol.droppedAnswers(), c.dropped * c.sends);
    }
}

// Every status of the table comes back in the acknowledge record and translates to its code and text.
TEST(CGigEProtocolTest, EachAcknowledgeStatusMapsThroughTheTable)
{
    // Atomic because the handler reads it while the test thread sets it for the next row.
    std::atomic<uint16_t> answerStatus{0};
    CScriptedDevice device([&answerStatus](const SReceived& command, CScriptedDevice& self) {
        // The acknowledge is a header without values; the status has to come through although
        // nothing follows it.
        self.reply(gvcpAck(answerStatus.load(), GVCP_READREG_ACK, Dadad::Test::readU16(command.bytes, 6)), command);
    });
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    // 0x0100 lacks the high bit the other codes have and is still no success for a register read.
    // 0x8010 translates to the same generic error as 0x8FFF.
    const struct
    {
        uint16_t status;
        uint32_t code;
        const char* text;
    } rows[] = {
        {0x0100, 0x20000004, "Resend packet"},
        {0x8001, 0x20000001, "Not Support By The Device"},
        {0x8002, 0x00000001, "Invalid Parameter"},
        {0x8003, 0x20000002, "Invalid Address"},
        {0x8004, 0x20000005, "Address Register Write Protect"},
        {0x8006, 0x20000006, "Access Denied"},
        {0x8005, 0x20000007, "Bad Aligned Address"},
        {0x8007, 0x20000008, "A Required Resource Is Not Currently Available"},
        {0x800C, 0x20000003, "The Request Packet Is Not Available Anymore"},
        {0x8FFF, 0x20000009, "Generic Error"},
        {0x8010, 0x20000009, "Generic Error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        answerStatus = row.status;
        const SRead r = readRegs(protocol, {Bootstrap::Version});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, row.status);
        uint32_t code = 0;
        const char* text = nullptr;
        translateGvcpStatus(r.status, code, text);
        EXPECT_EQ(code, row.code);
        EXPECT_STREQ(text, row.text);
    }

    // and the statuses a real device gives
    auto sim = startSim();
    CGigEProtocol simProtocol;
    connect(simProtocol, sim->address(), sim->gvcpPort());
    // A fresh simulator that nobody controls: an address without a register, an address that is
    // not a multiple of 4, and a write to a valid register that fails only for want of control.
    EXPECT_EQ(readRegs(simProtocol, {0x00080000}).status, 0x8003);
    EXPECT_EQ(readRegs(simProtocol, {0x00000002}).status, 0x8005);
    EXPECT_EQ(writeRegs(simProtocol, {{Feature::Width, 320}}).status, 0x8006) << "written without control";
}

// An answer must carry what was asked for: fewer values or bytes than requested are not a success.
TEST(CGigEProtocolTest, ShortSuccessfulAnswerIsNoSuccess)
{
    CScriptedDevice device([](const SReceived& command, CScriptedDevice& self) {
        const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
        if (Dadad::Test::readU16(command.bytes, 2) == GVCP_READREG_CMD)
            self.reply(gvcpAck(0, GVCP_READREG_ACK, id, {0, 0, 0, 1}), command);  // one value for every ask
        else
            self.reply(gvcpAck(0, GVCP_READMEM_ACK, id, {0, 0, 0x02, 0x00, 'L', 'o'}), command);
    });
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    // The same one-value answer is complete for one address and too short for two, so the refusal
    // below depends on what was asked, not on the answer itself.
    EXPECT_TRUE(readRegs(protocol, {Bootstrap::Version}).ok);
    const SRead two = readRegs(protocol, {Bootstrap::Version, Bootstrap::DeviceMode});
    EXPECT_FALSE(two.ok);
    EXPECT_EQ(two.values.size(), 1u);

    GvcpReadMemCmd cmd{};
    GvcpReadMemAck ack{};
    cmd.address = 0x0200;
    // The device sends 2 data bytes either way: enough for a count of 2, a failure for 16. The
    // record then keeps the received length, 4 address bytes and 2 data bytes, not the length
    // requested.
    cmd.count = 2;
    EXPECT_TRUE(protocol.readMemory(cmd, ack));
    cmd.count = 16;
    EXPECT_FALSE(protocol.readMemory(cmd, ack));
    EXPECT_EQ(ack.header.length, 4 + 2);
}

// Where the socket stays unconnected (a destination the socket layer takes for broadcast, here
// 127.0.0.15), anyone can send to the client's port: a forged answer with the right request id from
// another address must not be taken for the device's.
TEST(CGigEProtocolTest, AnswerFromAnotherSenderIsDropped)
{
    Dadad::Test::CUdpPeer intruder("127.0.0.1");
    // The port is known only once the protocol is bound. It is stored before the command goes out,
    // and the handler runs only on a command, so it does not see the initial 0.
    std::atomic<uint16_t> clientPort{0};
    CScriptedDevice device(
        [&intruder, &clientPort](const SReceived& command, CScriptedDevice& self) {
            const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
            intruder.sendTo(gvcpAck(0, GVCP_READREG_ACK, id, {0xDE, 0xAD, 0xBE, 0xEF}), "127.0.0.1", clientPort.load());
            // Gives the forged answer time to arrive first; if the own one were ahead, the test
            // would pass without the sender being checked.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            self.reply(gvcpAck(0, GVCP_READREG_ACK, id, {0, 0, 0, 42}), command);
        },
        "127.0.0.15");
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    clientPort = protocol.getIPPort();
    const SRead r = readRegs(protocol, {Bootstrap::Version});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.values, (std::vector<uint32_t>{42}));
    // One datagram means that the dropped answer neither ended the wait nor caused a retry.
    EXPECT_EQ(device.received().size(), 1u);
}

// Several threads share one protocol, as heartbeat, resend thread and application do: every answer
// belongs to its own command, and each request id is used once.
TEST(CGigEProtocolTest, ConcurrentCommandsStayStrictlySerial)
{
    auto sim = startSim();
    CGigEProtocol protocol;
    connect(protocol, sim->address(), sim->gvcpPort());
    // Each thread reads a register of its own with a value the others do not have, so an answer
    // handed to the wrong thread is noticed by its value.
    const std::pair<uint32_t, uint32_t> registers[] = {{Feature::Width, 640},
                                                       {Feature::Height, 480},
                                                       {Bootstrap::HeartbeatTimeout, 3000},
                                                       {Bootstrap::StreamChannels, 1}};
    constexpr int kEach = 100;
    // Sized before the threads start: each one then appends only to its own list, and no lock is
    // needed.
    std::vector<std::vector<uint16_t>> ids(4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&protocol, &registers, &ids, &wrong, t] {
            for (int i = 0; i < kEach; ++i) {
                GvcpReadRegCmd cmd{};
                GvcpReadRegAck ack{};
                cmd.header.flag = kGvcpFlagAck;
                cmd.count = 1;
                cmd.address[0] = registers[t].first;
                // readReg writes the id it used back into the command, which lets the thread
                // compare it with the id in its acknowledge.
                if (!protocol.readReg(cmd, ack) || ack.header.ackId != cmd.header.reqId ||
                    host(ack.valueBe[0]) != registers[t].second)
                    ++wrong;
                ids[t].push_back(cmd.header.reqId);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    std::set<uint16_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // 400 different ids from 4097 to 4496 leave no gap, so no id was used twice and none was
    // skipped.
    EXPECT_EQ(all.size(), 4u * kEach);
    EXPECT_EQ(*all.begin(), 4097);
    EXPECT_EQ(*all.rbegin(), 4097 + 4 * kEach - 1);
    EXPECT_EQ(sim->stats().duplicates, 0u) << "no command needed a second send";
}

// Commands without acknowledge (the software trigger, PACKETRESEND) go out while another thread waits
// for an answer, with ids of their own range; an acknowledged command waits for that answer.
TEST(CGigEProtocolTest, UnacknowledgedCommandsBypassACommandInFlight)
{
    struct SCase
    {
        const char* what;
        uint16_t code;
        // The protocol writes the id into the command's header as it sends, and the lambdas return
        // it from there.
        std::function<unsigned short(CGigEProtocol&)> send;  // the id it went out with
    };
    const SCase cases[] = {
        {"trigger", GVCP_WRITEREG_CMD,
         [](CGigEProtocol& protocol) {
             GvcpWriteRegCmd trigger{};
             trigger.count = 1;
             trigger.pair[0] = {Feature::TriggerSoftware, wire(1)};
             EXPECT_TRUE(protocol.writeRegWithoutResp(trigger));
             return trigger.header.reqId;
         }},
        {"resend", GVCP_PACKETRESEND_CMD,
         [](CGigEProtocol& protocol) {
             GvcpResendPacketCmd resend{};
             resend.header.length = 12;
             resend.blockId16 = 9;
             resend.firstPacketId = resend.lastPacketId = 4;
             EXPECT_TRUE(protocol.resendPacket(resend));
             return resend.header.reqId;
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the device, so it and the state below outlive the handler that uses
        // them.
        std::mutex mutex;
        std::vector<std::string> order;  // guarded by mutex
        std::atomic<bool> heldReadAnswered{false};
        std::unique_ptr<SReceived> heldRead;
        CScriptedDevice device([&](const SReceived& command, CScriptedDevice& self) {
            const uint16_t code = Dadad::Test::readU16(command.bytes, 2);
            const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
            std::lock_guard<std::mutex> guard(mutex);
            // The first read is kept without an answer. It is released only by the unacknowledged
            // command, so if that one waited for the read, the read would have to time out first.
            if (code == GVCP_READREG_CMD && !heldRead) {
                order.push_back("read");
                heldRead = std::make_unique<SReceived>(command);  // answered once the unanswered one came
            } else if (code == c.code && id >= 60001) {
                order.push_back(c.what);
                if (heldRead) {
                    self.reply(gvcpAck(0, GVCP_READREG_ACK, Dadad::Test::readU16(heldRead->bytes, 6), {0, 0, 0, 7}),
                               *heldRead);
                    heldReadAnswered = true;
                }
            } else if (code == GVCP_WRITEREG_CMD) {
                order.push_back(heldReadAnswered.load() ? "write after the read's answer" : "write too early");
                self.reply(gvcpAck(0, GVCP_WRITEREG_ACK, id, {0, 0, 0, 1}), command);
            }
        });
        CGigEProtocol protocol;
        connect(protocol, device.address(), device.port());
        // Long enough that the held read is not sent again while the other threads get into place.
        protocol.setTimeout(2000000);

        SRead read;
        std::thread reader([&protocol, &read] { read = readRegs(protocol, {Bootstrap::Version}); });
        // The read must be in flight before the writer starts; otherwise the writer could go first
        // and the recorded order would mean nothing.
        ASSERT_TRUE(device.waitReceived(1, 2000));
        SWrite acknowledged;
        std::thread writer([&protocol, &acknowledged] { acknowledged = writeRegs(protocol, {{Feature::Width, 1}}); });
        // Time for the writer to reach the protocol. A write that did not wait its turn would
        // arrive now and be recorded as too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        const auto start = Clock::now();
        EXPECT_GE(c.send(protocol), 60001);
        EXPECT_LT(msSince(start), 1000) << "it waited for the command in flight (answered in 2 s at the earliest)";
        reader.join();
        writer.join();
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.values, (std::vector<uint32_t>{7}));
        EXPECT_TRUE(acknowledged.ok);
        // Both threads are joined, but the device is still running, so the order is read under the
        // lock.
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(order, (std::vector<std::string>{"read", c.what, "write after the read's answer"}));
    }
}

TEST(CGigEProtocolTest, ResendRequestGoesOutOnceWithoutWaiting)
{
    CScriptedDevice device(nullptr);
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    GvcpResendPacketCmd cmd{};
    cmd.header.length = 12;
    cmd.channel = 0;
    cmd.blockId16 = 77;
    cmd.firstPacketId = 3;
    cmd.lastPacketId = 5;
    const auto start = Clock::now();
    EXPECT_TRUE(protocol.resendPacket(cmd));
    EXPECT_LT(msSince(start), 100);
    // resendPacket returns without waiting for the peer, so the datagram may still be on its way.
    ASSERT_TRUE(device.waitReceived(1, 1000));
    const Bytes got = device.received()[0].bytes;
    // An 8-byte header and the 12 bytes given as length; the block id is then at offset 10 and the
    // first and last packet ids at 12 and 16.
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(Dadad::Test::readU16(got, 2), GVCP_PACKETRESEND_CMD);
    EXPECT_EQ(Dadad::Test::readU16(got, 10), 77);
    EXPECT_EQ(Dadad::Test::readU32(got, 12), 3u);
    EXPECT_EQ(Dadad::Test::readU32(got, 16), 5u);
}

// The event protocol acknowledges its device's EVENT and EVENTDATA and drops what others send.
TEST(CGigEProtocolTest, MessageChannelAcceptsEventsOnlyFromItsDevice)
{
    auto sim = startSim();
    CGigEProtocol control;
    connect(control, sim->address(), sim->gvcpPort());
    CGigEProtocol events;
    // Binding comes first: only then does getIPPort() give the port that is written into the
    // device's message channel below.
    ASSERT_EQ(events.setLocalAddr("127.0.0.1", 0), 0);
    events.setEventSource(sim->address().c_str());
    events.setTimeout(500000);
    // The pairs are carried out in order, so control is taken before the two channel registers are
    // written. 0x7F000001 is 127.0.0.1.
    ASSERT_TRUE(writeRegs(control, {{Bootstrap::Ccp, Bootstrap::CcpControl},
                                    {Bootstrap::Mcda, 0x7F000001},
                                    {Bootstrap::Mcp, events.getIPPort()}})
                    .ok);

    char out[568];
    unsigned int dataLength = 0;
    bool extended = true;
    ASSERT_TRUE(sim->fireEvent(0x9001));
    EXPECT_EQ(events.getEventMessage(dataLength, out, extended), 1u);
    // An event without data takes 16 bytes with its id at offset 2; the 4 data bytes of the next
    // event follow them, which makes 20.
    EXPECT_EQ(dataLength, 16u);
    EXPECT_FALSE(extended);
    EXPECT_EQ(Dadad::Test::readU16(Bytes(out, out + 16), 2), 0x9001);

    ASSERT_TRUE(sim->fireEvent(0x9002, Bytes{1, 2, 3, 4}));
    EXPECT_EQ(events.getEventMessage(dataLength, out, extended), 1u);
    EXPECT_EQ(dataLength, 20u);
    EXPECT_EQ(Bytes(out + 16, out + 20), (Bytes{1, 2, 3, 4}));
    // The acknowledges travel back to the simulator by themselves, so its counter may lag behind
    // the call; this waits up to 500 ms for it.
    for (int i = 0; i < 50 && sim->stats().eventsAcked < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim->stats().eventsAcked, 2u);
    EXPECT_EQ(sim->stats().eventRetries, 0u);

    Dadad::Test::CUdpPeer intruder("127.0.0.2");
    Bytes forged = Dadad::Test::gvcpCommand(kGvcpFlagAck, GVCP_EVENT_CMD, 5, Bytes(16, 0));
    ASSERT_TRUE(intruder.sendTo(forged, "127.0.0.1", events.getIPPort()));
    EXPECT_EQ(events.getEventMessage(dataLength, out, extended), 0u);
    EXPECT_TRUE(intruder.receive(200).empty()) << "a foreign event was acknowledged";
}

// Mutated and cut answers carrying the command's own request id, and plain noise, into every command
// and the message channel: under the sanitizers nothing reads past a datagram or a record.
TEST(CGigEProtocolTest, RandomAnswersNeverBreakACommand)
{
    std::mutex rngMutex;
    std::mt19937 rng(7);
    const auto junk = [&rngMutex, &rng](uint16_t code, uint16_t id) {
        std::lock_guard<std::mutex> guard(rngMutex);
        // About half of the answers carry status 0, so that the parsing of successful answers gets
        // its share of the noise.
        Bytes datagram = gvcpAck(static_cast<uint16_t>(rng() % 2 ? 0 : rng()), code, id, Bytes(rng() % 600, 0));
        // Starts after the header: code and id stay right, so the answer is taken for the
        // command's own instead of being dropped at once.
        for (size_t i = 8; i < datagram.size(); ++i)
            datagram[i] = static_cast<uint8_t>(rng());
        if (rng() % 3 == 0)
            datagram[4 + rng() % 2] = static_cast<uint8_t>(rng());  // a lying length field
        // Cuts the datagram anywhere from nothing to its full length, in the header too, so the
        // length field often promises more than arrived.
        datagram.resize(rng() % (datagram.size() + 1));
        return datagram;
    };
    CScriptedDevice device([&junk](const SReceived& command, CScriptedDevice& self) {
        const uint16_t code = Dadad::Test::readU16(command.bytes, 2);
        const uint16_t id = Dadad::Test::readU16(command.bytes, 6);
        // The acknowledge code is the command's code plus 1, which lets one handler serve all the
        // command kinds sent below. The pending answer after the four announces a random delay or
        // is cut itself.
        for (int i = 0; i < 4; ++i)
            self.reply(junk(static_cast<uint16_t>(code + 1), id), command);
        self.reply(junk(GVCP_PENDING_ACK, id), command);
    });
    CGigEProtocol protocol;
    connect(protocol, device.address(), device.port());
    protocol.setTimeout(10000);
    for (int round = 0; round < 30; ++round) {
        GvcpReadRegCmd readReg{};
        GvcpReadRegAck readRegAck{};
        readReg.count = 3;
        protocol.readReg(readReg, readRegAck);
        // The return value is left alone, as noise may pass for an answer. What must hold is that
        // the count never exceeds the record's array, whatever the datagram claimed.
        EXPECT_LE(readRegAck.count, kGvcpMaxRegisters);

        GvcpWriteRegCmd writeReg{};
        GvcpWriteRegAck writeRegAck{};
        writeReg.count = 2;
        protocol.writeReg(writeReg, writeRegAck);

        GvcpReadMemCmd readMem{};
        GvcpReadMemAck readMemAck{};
        readMem.count = 512;
        protocol.readMemory(readMem, readMemAck);
        EXPECT_LE(readMemAck.header.length, 4 + kGvcpMaxMemoryBytes);

        GvcpWriteMemCmd writeMem{};
        GvcpWriteMemAck writeMemAck{};
        writeMem.header.length = 40;
        protocol.writeMemory(writeMem, writeMemAck);

        std::vector<CTLInfo> list;
        protocol.discoveryDeviceList(10000, list, GVCP_DISCOVERY_UNICAST);
        // An answer that gets into the list must have produced a complete record; a partly filled
        // one would have fewer entries.
        for (const CTLInfo& info : list)
            EXPECT_EQ(info.getMetaCount(), 14);
    }

    CGigEProtocol events;
    ASSERT_EQ(events.setLocalAddr("127.0.0.1", 0), 0);
    events.setEventSource("127.0.0.1");
    events.setTimeout(10000);
    Dadad::Test::CUdpPeer source("127.0.0.1");
    // A generator of its own, because the other one is shared with the device's handler and needs
    // the lock.
    std::mt19937 eventRng(11);
    for (int round = 0; round < 300; ++round) {
        Bytes datagram =
            Dadad::Test::gvcpCommand(static_cast<uint8_t>(eventRng()), round % 2 ? GVCP_EVENT_CMD : GVCP_EVENTDATA_CMD,
                                     static_cast<uint16_t>(round), Bytes(eventRng() % 700, 0x5A));
        // Overwrites the high byte of the length, so the field may claim up to about 64 KB for a
        // datagram of at most 707 bytes.
        datagram[4] = static_cast<uint8_t>(eventRng());  // any length field
        datagram.resize(eventRng() % (datagram.size() + 1));
        // Nothing would be sent for it, and the call below would only wait out its time-out.
        if (datagram.empty())
            continue;
        source.sendTo(datagram, "127.0.0.1", events.getIPPort());
        char out[568];
        unsigned int dataLength = 0;
        bool extended = false;
        const unsigned int entries = events.getEventMessage(dataLength, out, extended);
        EXPECT_LE(dataLength, sizeof(out));
        // The entries reported must fit into the bytes delivered, at 16 bytes each or 24 in the
        // extended form: two plain events need a dataLength of at least 32.
        EXPECT_LE(entries * (extended ? 24u : 16u), dataLength);
    }
}

}  // namespace
