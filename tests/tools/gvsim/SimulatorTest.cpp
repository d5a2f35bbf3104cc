// The simulator's GVCP server on loopback: discovery, register and memory access with their statuses,
// privilege, duplicates, pending acknowledges, FORCEIP, events and the GenICam file.
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Protocol.h"
#include "Simulator.h"
#include "Support/GvcpPeer.h"

namespace {

using namespace Dadad::Gvsim;
using namespace Dadad::Test;

// Each test starts its own simulator in-process on a free loopback port, talks to it over real UDP
// sockets through CGvcpClient and CUdpPeer, and checks both the bytes that come back and the
// registers read directly from the simulator. Tests that write first take control through the CCP
// register, since writes are otherwise refused. Some requests are built by hand so that the test
// fixes the request id, the length or the number of sends. The constant below stands for silence,
// in the case table of bad commands and as the status a client read gives when no matching
// acknowledge arrives.
constexpr uint16_t kNoAnswer = 0x9000;

// The configuration is taken by value, so a test can pass its own and have only address and port
// overridden. Port 0 lets the system pick a free one, which is why clients ask sim->gvcpPort()
// instead of using a fixed number. The check is an EXPECT because gtest's ASSERT macros need a
// function returning void; after a failed start the object is still returned.
std::unique_ptr<CSimulator> startSim(SConfig config = {})
{
    config.address = "127.0.0.1";
    config.gvcpPort = 0;
    auto sim = std::make_unique<CSimulator>(config);
    std::string error;
    EXPECT_TRUE(sim->start(error)) << error;
    return sim;
}

// Reads a fixed-size, NUL-padded field. Without a NUL, find gives npos and the whole field is
// kept, so a completely filled field also works. The caller must make sure that at + size lies
// within bytes.
std::string text(const Bytes& bytes, size_t at, size_t size)
{
    std::string s(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return s.substr(0, s.find('\0'));
}

TEST(CSimulatorTest, DiscoveryAnswersWithTheDeviceIdentity)
{
    SConfig config;
    config.serial = "SN42";
    config.userName = "left";
    config.mac = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
    auto sim = startSim(config);
    CGvcpClient client(sim->address(), sim->gvcpPort());
    // The arguments are flags, command, request id and payload; a discovery command has no
    // payload.
    const Bytes ack = client.transact(gvcpCommand(0x01, 0x0002, 7, {}));
    // 8 header bytes plus the 248 of payload. It is an ASSERT because the fixed offsets below
    // would read outside a shorter answer. Those offsets count from the start of the datagram, so
    // they are 8 more than the offset in the payload.
    ASSERT_EQ(ack.size(), 256u);
    EXPECT_EQ(readU16(ack, 0), 0x0000);   // status
    EXPECT_EQ(readU16(ack, 2), 0x0003);   // DISCOVERY_ACK
    EXPECT_EQ(readU16(ack, 4), 248);      // length
    EXPECT_EQ(readU16(ack, 8), 2);        // version major
    EXPECT_EQ(readU16(ack, 18), 0x0211);  // MAC bytes 0-1
    EXPECT_EQ(readU32(ack, 20), 0x22334455u);
    EXPECT_EQ(readU32(ack, 44), 0x7F000001u);  // current IP
    EXPECT_EQ(readU32(ack, 60), 0xFFFFFF00u);  // mask
    EXPECT_EQ(text(ack, 80, 32), "Dadad");
    EXPECT_EQ(text(ack, 224, 16), "SN42");
    EXPECT_EQ(text(ack, 240, 16), "left");
}

// The values hold what was read before the failing address, and nothing after it: with Width, a
// hole and Height, the client gets InvalidAddress and just {640}.
TEST(CSimulatorTest, MultiAddressReadAnswersEveryAddressUpToAFailure)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    struct SCase
    {
        std::vector<uint32_t> addresses;
        uint16_t status;
        std::vector<uint32_t> values;
    };
    // Taken from the simulator rather than written out, so the table does not depend on which
    // capability bits are set.
    const uint32_t cap = sim->registerValue(Bootstrap::GvcpCapability);
    const SCase cases[] = {
        {{Bootstrap::GvcpCapability, Bootstrap::MessageChannels, Bootstrap::StreamChannels}, 0, {cap, 1, 1}},
        {{Feature::Width, Feature::Height, Bootstrap::HeartbeatTimeout}, 0, {640, 480, 3000}},
        {{Feature::Width, 0x00080000, Feature::Height}, Gvcp::InvalidAddress, {640}},  // hole in the map
        {{Feature::Width, 0x00000002}, Gvcp::BadAlignment, {640}},
        {{Feature::AcquisitionStart}, Gvcp::InvalidAddress, {}},  // write-only
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.addresses));
        std::vector<uint32_t> values;
        EXPECT_EQ(client.readRegs(c.addresses, values), c.status);
        EXPECT_EQ(values, c.values);
    }
    // the most a datagram carries, and one more
    std::vector<uint32_t> many(135, Bootstrap::Version), values;
    EXPECT_EQ(client.readRegs(many, values), Gvcp::Success);
    EXPECT_EQ(values.size(), 135u);
    many.push_back(Bootstrap::Version);
    EXPECT_EQ(client.readRegs(many, values), Gvcp::InvalidParameter);
}

// Registers are written in order and earlier writes are not rolled back. Here entry 0 sets Width,
// entry 1 hits the read-only Version, and entry 2 is not reached, so Height keeps 480.
TEST(CSimulatorTest, MultiAddressWriteStopsAtTheFailingRegister)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    // 99 is no possible result here, so the check on index shows that the acknowledge really
    // filled it in.
    uint16_t index = 99;
    EXPECT_EQ(client.writeRegs({{Feature::Width, 320}, {Bootstrap::Version, 1}, {Feature::Height, 100}}, &index),
              Gvcp::WriteProtect);
    // On failure the index names the entry that failed, counted from 0; on full success, as below,
    // it equals the number of entries written.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(sim->registerValue(Feature::Width), 320u);
    EXPECT_EQ(sim->registerValue(Feature::Height), 480u);
    EXPECT_EQ(client.writeRegs({{Feature::Width, 322}}, &index), Gvcp::InvalidParameter);  // not a multiple of 4
    EXPECT_EQ(client.writeRegs({{Feature::Width, 256}, {Feature::Height, 100}}, &index), Gvcp::Success);
    EXPECT_EQ(index, 2);
    // The payload size follows the two writes: 256 x 100 pixels at one byte each.
    EXPECT_EQ(sim->registerValue(Feature::PayloadSize), 25600u);
}

TEST(CSimulatorTest, WithoutConcatenationOnlySingleAddressesAreServed)
{
    SConfig config;
    config.concatenation = false;
    auto sim = startSim(config);
    CGvcpClient client(sim->address(), sim->gvcpPort());
    std::vector<uint32_t> values;
    EXPECT_EQ(client.readRegs({Feature::Width}, values), Gvcp::Success);
    // The same Width address that just succeeded alone is refused in company, so the status comes
    // from the count of addresses and not from the register.
    EXPECT_EQ(client.readRegs({Feature::Width, Feature::Height}, values), Gvcp::NotImplemented);
    uint32_t cap = 0;
    ASSERT_EQ(client.readReg(Bootstrap::GvcpCapability, cap), Gvcp::Success);
    // The capability bit must agree with the behaviour, because a client decides by it whether to
    // send several addresses at once.
    EXPECT_EQ(cap & Bootstrap::CapConcatenation, 0u);
}

TEST(CSimulatorTest, BadCommandsGetAnErrorStatusOrNoAnswer)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    // With control held, the malformed writes below are judged by their form; without it
    // AccessDenied could hide the status under test.
    ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    struct SCase
    {
        const char* what;
        Bytes datagram;
        uint16_t status;  // kNoAnswer: nothing comes back
    };
    // Every datagram with a full header has its own request id, 0x10 to 0x19, so a late answer to
    // one case cannot pass for the answer to the next. In the case past the end of the map,
    // 0xFFFFFFF0 + 0x200 does not fit 32 bits and would wrap to 0x1F0, a low address, so the range
    // check must not be made on a wrapped sum.
    const SCase cases[] = {
        {"shorter than a header", {0x42, 0x01, 0x00, 0x80, 0x00}, kNoAnswer},
        {"wrong key", {0x43, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x10, 0, 0, 0, 0}, kNoAnswer},
        {"READREG length not a multiple of 4",
         {0x42, 0x01,  // key, flags
          0x00, 0x80,  // READREG
          0x00, 0x06,  // length 6
          0x00, 0x11,  // request id
          0, 0, 0, 0, 0, 0},
         Gvcp::InvalidParameter},
        {"READREG length past the datagram",
         {0x42, 0x01, 0x00, 0x80, 0x00, 0x08,   // says two addresses
          0x00, 0x12, 0x00, 0x00, 0x00, 0x00},  // carries one
         Gvcp::InvalidParameter},
        {"READREG without addresses", {0x42, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x13}, Gvcp::InvalidParameter},
        {"READMEM of 3 bytes",
         {0x42, 0x01, 0x00, 0x84,                          // READMEM
          0x00, 0x08, 0x00, 0x14, 0x00, 0x00, 0x00, 0x48,  // address
          0x00, 0x00,                                      // reserved
          0x00, 0x03},                                     // count
         Gvcp::InvalidParameter},
        {"READMEM of 600 bytes",
         {0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x15, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x02, 0x58},
         Gvcp::InvalidParameter},
        {"READMEM past the end of the map",
         {0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x16, 0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x02, 0x00},
         Gvcp::InvalidAddress},
        {"WRITEMEM of 2 data bytes",
         {0x42, 0x01, 0x00, 0x86, 0x00, 0x06, 0x00, 0x17, 0x00, 0x00, 0x00, 0xE8, 0x41, 0x42},
         Gvcp::InvalidParameter},
        {"WRITEREG of half a pair",
         {0x42, 0x01, 0x00, 0x82, 0x00, 0x04, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00},
         Gvcp::InvalidParameter},
        {"unknown command", {0x42, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x19}, Gvcp::NotImplemented},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.send(c.datagram));
        // Expected silence always costs the full wait, so it gets the shorter one; a real answer
        // returns as soon as it arrives.
        const Bytes answer = client.receive(c.status == kNoAnswer ? 200 : 1000);
        if (c.status == kNoAnswer) {
            EXPECT_TRUE(answer.empty());
        } else {
            ASSERT_GE(answer.size(), 8u);
            EXPECT_EQ(readU16(answer, 0), c.status);
            EXPECT_EQ(readU16(answer, 6), readU16(c.datagram, 6));  // acknowledge id
        }
    }
}

// All cases go to one server instance, so damage done by an early datagram would still show in the
// final read.
TEST(CSimulatorTest, RandomAndTruncatedDatagramsNeverStopTheServer)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    // A well-formed READMEM of 16 bytes: 8 of header, then the address 0x200 and the count 0x200.
    const Bytes valid = gvcpCommand(0x01, 0x0084, 1, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00});
    for (int i = 0; i < 3000; ++i) {
        Bytes junk;
        // Even rounds send 0 to 599 random bytes, and every fourth round gets the right key so
        // that it reaches the command parsing. Odd rounds send the first 0 to 15 bytes of the
        // valid command, so it is always cut short.
        if (i % 2 == 0) {
            junk.resize(rng() % 600);
            for (uint8_t& b : junk)
                b = static_cast<uint8_t>(rng());
            if (!junk.empty() && i % 4 == 0)
                junk[0] = 0x42;  // past the key check
        } else {
            junk.assign(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(rng() % valid.size()));
        }
        client.send(junk);
    }
    // drain what came back; the server still serves
    for (int i = 0; i < 5000 && !client.receive(20).empty(); ++i) {
    }
    uint32_t width = 0;
    EXPECT_EQ(client.readReg(Feature::Width, width), Gvcp::Success);
    EXPECT_EQ(width, 640u);
}

// The two clients stand for two applications. The steps build on each other: no control, first
// holds control, first releases it, second holds exclusive access.
TEST(CSimulatorTest, WritesNeedControlAndOnlyOneApplicationHoldsIt)
{
    auto sim = startSim();
    CGvcpClient first(sim->address(), sim->gvcpPort());
    CGvcpClient second(sim->address(), sim->gvcpPort());
    Bytes data;
    EXPECT_EQ(first.writeReg(Feature::Width, 320), Gvcp::AccessDenied);
    EXPECT_EQ(first.writeMem(Bootstrap::UserName, {'a', 'b', 0, 0}), Gvcp::AccessDenied);
    EXPECT_EQ(first.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    EXPECT_EQ(first.writeReg(Feature::Width, 320), Gvcp::Success);
    EXPECT_EQ(first.writeMem(Bootstrap::UserName, {'a', 'b', 0, 0}), Gvcp::Success);

    // A refused request for control must leave the holder's privilege as it was, which the reads
    // of Width and CCP below confirm.
    EXPECT_EQ(second.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::AccessDenied);
    EXPECT_EQ(second.writeReg(Feature::Width, 256), Gvcp::AccessDenied);
    uint32_t value = 0;
    EXPECT_EQ(second.readReg(Feature::Width, value), Gvcp::Success);  // control leaves reading open
    EXPECT_EQ(value, 320u);
    EXPECT_EQ(second.readReg(Bootstrap::Ccp, value), Gvcp::Success);
    EXPECT_EQ(value, Bootstrap::CcpControl);

    // Without this release the exclusive request that follows would be refused like the earlier
    // one.
    EXPECT_EQ(first.writeReg(Bootstrap::Ccp, 0), Gvcp::Success);  // released
    EXPECT_EQ(second.writeReg(Bootstrap::Ccp, Bootstrap::CcpExclusive), Gvcp::Success);
    EXPECT_EQ(first.readReg(Feature::Width, value), Gvcp::AccessDenied);  // exclusive hides the device
    EXPECT_EQ(first.readMem(Bootstrap::ManufacturerName, 32, data), Gvcp::AccessDenied);
    EXPECT_EQ(second.readReg(Feature::Width, value), Gvcp::Success);
}

TEST(CSimulatorTest, ControlExpiresWhenTheHeartbeatStops)
{
    SConfig config;
    // Shorter than the default of 3000 ms so that the test need not wait long; the sleeps below
    // are chosen around it.
    config.heartbeatTimeoutMs = 500;
    auto sim = startSim(config);
    CGvcpClient first(sim->address(), sim->gvcpPort());
    CGvcpClient second(sim->address(), sim->gvcpPort());
    ASSERT_EQ(first.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    // heartbeats keep it
    for (int i = 0; i < 4; ++i) {
        // Each gap of 200 ms is below the 500 ms timeout, but the four together make 800 ms, so
        // control would be lost if the reads did not renew it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        uint32_t ccp = 0;
        ASSERT_EQ(first.readReg(Bootstrap::Ccp, ccp), Gvcp::Success);
        ASSERT_EQ(ccp, Bootstrap::CcpControl);
    }
    EXPECT_EQ(second.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::AccessDenied);
    // Now 800 ms pass without any command from the holder, well over the timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Read from the simulator itself, so no GVCP command takes part: the privilege must have been
    // cleared by the timeout alone.
    EXPECT_EQ(sim->registerValue(Bootstrap::Ccp), 0u);
    EXPECT_EQ(second.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    EXPECT_EQ(first.writeReg(Feature::Width, 320), Gvcp::AccessDenied);
}

// Opens the message channel of `client`'s device towards `events`.
void openMessageChannel(CGvcpClient& client, const CUdpPeer& events, uint32_t timeoutMs, uint32_t retries)
{
    // The client must already hold control. The port comes last because entries are written in
    // order: the destination address, timeout and retry count are in place once the port is set. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(client.writeRegs({{Bootstrap::Mcda, events.ip()},
                                {Bootstrap::Mctt, timeoutMs},
                                {Bootstrap::Mcrc, retries},
                                {Bootstrap::Mcp, events.port()}}),
              Gvcp::Success);
}

// Builds the 8-byte acknowledge for an event: status 0, the command number plus one (0x00C2
// becomes 0x00C3), no payload, and the event's own request id, by which the device matches it. The
// event must hold at least a header.
Bytes eventAck(const Bytes& event)
{
    Bytes ack;
    appendU16(ack, 0);
    appendU16(ack, static_cast<uint16_t>(readU16(event, 2) + 1));
    appendU16(ack, 0);
    appendU16(ack, readU16(event, 6));
    return ack;
}

TEST(CSimulatorTest, DuplicateRequestIsAnsweredWithoutActingTwice)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    CUdpPeer events;
    ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    // With 0 retries the device does not resend an event, so a second one could only come from
    // acting on the command twice.
    openMessageChannel(client, events, 200, 0);

    // every write of this register sends one event
    Bytes payload;
    appendU32(payload, Feature::TestEventGenerate);
    appendU32(payload, 0x9123);
    // Built once and sent twice byte for byte, since the repeated request id is what marks a
    // duplicate.
    const Bytes command = gvcpCommand(0x01, 0x0082, 0x0777, payload);
    const Bytes first = client.transact(command);
    const Bytes again = client.transact(command);
    // 8 header bytes and 4 of payload. The repeat must get exactly the same acknowledge, so the
    // client cannot tell which of its sends was answered.
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(sim->stats().duplicates, 1u);

    int received = 0;
    for (Bytes e = events.receive(500); !e.empty(); e = events.receive(400)) {
        EXPECT_EQ(readU16(e, 10), 0x9123);  // event id
        // The acknowledge goes to the source port the device publishes for its message channel,
        // held in the low 16 bits of the register.
        events.sendTo(eventAck(e), "127.0.0.1", sim->registerValue(Bootstrap::Mcsp) & 0xFFFF);
        ++received;
    }
    EXPECT_EQ(received, 1);

    // the same bytes with a new request id act again
    Bytes next = command;
    // Byte 7 is the low half of the request id, so 0x0777 becomes 0x0778 while the payload stays
    // the same.
    next[7] = 0x78;
    EXPECT_EQ(readU16(client.transact(next), 0), Gvcp::Success);
    EXPECT_FALSE(events.receive(500).empty());
}

TEST(CSimulatorTest, SlowCommandIsAnnouncedByPendingAck)
{
    struct SCase
    {
        bool pendingAck;
        bool slowAll;
        uint32_t address;  // what is written
    };
    // Saving a user set is slow by itself; a plain register such as Width is slow only with
    // slowAll. The last case is slow without any announcement.
    const SCase cases[] = {
        {true, false, Feature::UserSetSave}, {true, true, Feature::Width}, {false, false, Feature::UserSetSave}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pending " << c.pendingAck << " all " << c.slowAll);
        SConfig config;
        config.pendingMs = 400;
        config.pendingAck = c.pendingAck;
        config.slowAll = c.slowAll;
        auto sim = startSim(config);
        CGvcpClient client(sim->address(), sim->gvcpPort());
        ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
        // Set 0 is the factory set and refuses a save, so the slow save needs another one
        // selected.
        ASSERT_EQ(client.writeReg(Feature::UserSetSelector, 1), Gvcp::Success);

        Bytes payload;
        appendU32(payload, c.address);
        // Each value must be valid for its register: Width takes multiples of 4, the save command
        // takes 1.
        appendU32(payload, c.address == Feature::Width ? 320 : 1);
        const auto sent = std::chrono::steady_clock::now();
        // Sent by hand instead of through writeReg so that the pending acknowledge can be looked
        // at as a datagram of its own.
        ASSERT_TRUE(client.send(gvcpCommand(0x01, 0x0082, 0x0500, payload)));
        const Bytes firstAnswer = client.receive(1500);
        ASSERT_GE(firstAnswer.size(), 8u);
        if (c.pendingAck) {
            EXPECT_EQ(readU16(firstAnswer, 2), 0x0089);  // PENDING_ACK
            EXPECT_EQ(readU16(firstAnswer, 6), 0x0500);
            EXPECT_EQ(readU16(firstAnswer, 10), 400);  // time to completion, ms
            // The pending acknowledge only buys time; the real one follows under its own command
            // number and carries the status.
            const Bytes ack = client.receive(1500);
            ASSERT_GE(ack.size(), 8u);
            EXPECT_EQ(readU16(ack, 2), 0x0083);
            EXPECT_EQ(readU16(ack, 0), Gvcp::Success);
        } else {
            EXPECT_EQ(readU16(firstAnswer, 2), 0x0083);
        }
        // Holds for all three cases, as the delay is there whether it is announced or not. The
        // limit is 50 ms below the configured 400 to leave room for timing differences.
        EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(350));
    }
}

// Every datagram that comes within waitMs after a command goes out.
std::vector<Bytes> answersTo(const CGvcpClient& client, const Bytes& command, int waitMs = 300)
{
    std::vector<Bytes> answers;
    EXPECT_TRUE(client.send(command));
    // The wait starts anew after each answer, so collecting ends after waitMs of quiet. At most 32
    // answers are kept, which ends the loop against a device that keeps sending.
    for (Bytes answer = client.receive(waitMs); !answer.empty() && answers.size() < 32; answer = client.receive(waitMs))
        answers.push_back(answer);
    return answers;
}

// Only builds the WRITEREG datagram, so the caller chooses the request id and sends it as it
// likes.
Bytes writeRegCommand(uint16_t id, uint32_t address, uint32_t value)
{
    Bytes payload;
    appendU32(payload, address);
    appendU32(payload, value);
    return gvcpCommand(0x01, 0x0082, id, payload);
}

// The enumerator's value is the bit position, so several modes can be combined with a bitwise or.
uint32_t hostileBit(EHostile mode)
{
    return 1u << static_cast<uint32_t>(mode);
}

// Each control mode misbehaves as it says on register and memory commands, and keeps the device
// discoverable (but silent-after, which falls silent to everything).
TEST(CSimulatorTest, HostileControlModesMisbehaveAsNamed)
{
    struct SCase
    {
        // The checks are lambdas returning void so that ASSERT can guard the indexing; a failure
        // leaves the lambda, and the checks after the call still run.
        EHostile mode;
        // the answers to the sixth command, a WRITEREG taking control, and whether it took effect
        std::function<void(const std::vector<Bytes>&, uint16_t id)> check;
        // Tells apart a device that did the work but answered badly from one that did nothing. A
        // wrong status, for example, comes with acted true: the error is reported although control
        // was taken.
        bool acted;
        bool discoverable;
    };
    const SCase cases[] = {
        {EHostile::kPendingForever,
         [](const std::vector<Bytes>& answers, uint16_t id) {
             ASSERT_EQ(answers.size(), 1u);
             EXPECT_EQ(readU16(answers[0], 2), 0x0089);
             EXPECT_EQ(readU16(answers[0], 6), id);
             EXPECT_EQ(readU16(answers[0], 10), 0xFFFF);
         },
         false, true},
        {EHostile::kStaleAckId,
         [](const std::vector<Bytes>& answers, uint16_t id) {
             ASSERT_EQ(answers.size(), 5u) << "four earlier acknowledges, then its own";
             for (size_t i = 0; i < 4; ++i)
                 EXPECT_EQ(readU16(answers[i], 6), id - 4 + i);
             EXPECT_EQ(readU16(answers[4], 6), id);
             EXPECT_EQ(readU16(answers[4], 0), Gvcp::Success);
         },
         true, true},
        {EHostile::kWrongAckId,
         [](const std::vector<Bytes>& answers, uint16_t) {
             ASSERT_EQ(answers.size(), 1u);
             EXPECT_EQ(readU16(answers[0], 2), 0x0083);
             EXPECT_EQ(readU16(answers[0], 6), 0);
         },
         true, true},
        {EHostile::kTruncatedAck,
         [](const std::vector<Bytes>& answers, uint16_t id) {
             ASSERT_EQ(answers.size(), 1u);
             EXPECT_EQ(readU16(answers[0], 6), id);
             EXPECT_EQ(readU16(answers[0], 4), 4) << "the length still says all";
             // 8 header bytes and only 2 of the 4 payload bytes that the length field announces.
             EXPECT_EQ(answers[0].size(), 10u);
         },
         true, true},
        {EHostile::kWrongStatus,
         [](const std::vector<Bytes>& answers, uint16_t id) {
             ASSERT_EQ(answers.size(), 1u);
             EXPECT_EQ(readU16(answers[0], 6), id);
             EXPECT_EQ(readU16(answers[0], 0), Gvcp::GenericError);
         },
         true, true},
        {EHostile::kSilentAfter, [](const std::vector<Bytes>& answers, uint16_t) { EXPECT_TRUE(answers.empty()); },
         false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(hostileName(c.mode));
        SConfig config;
        config.hostile = hostileBit(c.mode);
        // The first five commands are answered normally, so the loop below uses them up and the
        // sixth is the first to meet the mode.
        config.hostileAfter = 5;
        auto sim = startSim(config);
        CGvcpClient client(sim->address(), sim->gvcpPort());
        for (uint16_t id = 1; id <= 5; ++id)  // reads of the user name, which answer the same in every mode
            answersTo(client, gvcpCommand(0x01, 0x0080, id, Bytes{0x00, 0x00, 0x00, 0xE8}), 100);
        c.check(answersTo(client, writeRegCommand(6, Bootstrap::Ccp, Bootstrap::CcpControl)), 6);
        // Asked of the simulator directly, because the answers on the wire are what is being
        // distorted.
        EXPECT_EQ(sim->registerValue(Bootstrap::Ccp) != 0, c.acted);
        EXPECT_EQ(!answersTo(client, gvcpCommand(0x01, 0x0002, 7, {})).empty(), c.discoverable);
    }
}

// The modes can be switched while the device runs; off, it answers as ever.
TEST(CSimulatorTest, HostileControlModesSwitchWhileRunning)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    uint32_t value = 0;
    ASSERT_EQ(client.readReg(Feature::Width, value), Gvcp::Success);
    // The second bit makes this a combined mask; what the read below notices is the wrong
    // acknowledge id, which the client does not accept as its answer.
    sim->setControlHostile(hostileBit(EHostile::kWrongAckId) | hostileBit(EHostile::kLeaderHuge));
    EXPECT_EQ(client.readReg(Feature::Width, value), kNoAnswer) << "answered with another id only";
    sim->setControlHostile(0);
    EXPECT_EQ(client.readReg(Feature::Width, value), Gvcp::Success);
    EXPECT_EQ(value, 640u);
}

TEST(CSimulatorTest, ForceIpMovesTheDeviceToTheNewAddress)
{
    SConfig config;
    config.mac = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x07}};
    auto sim = startSim(config);
    CGvcpClient client(sim->address(), sim->gvcpPort());
    // Fills the 56-byte payload in network byte order. The MAC is split into its upper 2 and lower
    // 4 bytes: 0x020000000007 gives 02 00 at offsets 2 and 3, then 00 00 00 07 from 4 on. Payload
    // offsets are 8 less than the datagram offsets named at the lines.
    auto forceIp = [&](uint64_t mac, uint32_t ip, uint16_t id) {
        Bytes payload(56, 0);
        payload[2] = static_cast<uint8_t>(mac >> 40);
        payload[3] = static_cast<uint8_t>(mac >> 32);
        for (int i = 0; i < 4; ++i)
            payload[4 + i] = static_cast<uint8_t>(mac >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) {
            payload[20 + i] = static_cast<uint8_t>(ip >> (24 - 8 * i));           // static IP at 28
            payload[36 + i] = static_cast<uint8_t>(0xFFFFFF00u >> (24 - 8 * i));  // mask at 44
        }
        return gvcpCommand(0x01, 0x0004, id, payload);
    };
    // another device's MAC: silence
    ASSERT_TRUE(client.send(forceIp(0x020000000008, 0x7F000002, 1)));
    EXPECT_TRUE(client.receive(300).empty());

    // not while an application holds control
    CGvcpClient owner(sim->address(), sim->gvcpPort());
    ASSERT_EQ(owner.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    // The refusal needs another client to hold control; it is released right after, or the next
    // two commands would be refused for the same reason.
    EXPECT_EQ(readU16(client.transact(forceIp(0x020000000007, 0x7F000002, 2)), 0), Gvcp::AccessDenied);
    ASSERT_EQ(owner.writeReg(Bootstrap::Ccp, 0), Gvcp::Success);

    EXPECT_EQ(readU16(client.transact(forceIp(0x020000000007, 0xE0000001, 3)), 0), Gvcp::InvalidParameter);
    const Bytes ack = client.transact(forceIp(0x020000000007, 0x7F000002, 4));
    ASSERT_EQ(ack.size(), 8u);
    EXPECT_EQ(readU16(ack, 0), Gvcp::Success);
    EXPECT_EQ(readU16(ack, 2), 0x0005);
    EXPECT_EQ(sim->address(), "127.0.0.2");

    client.retarget("127.0.0.2");
    uint32_t ip = 0;
    EXPECT_EQ(client.readReg(Bootstrap::CurrentIp, ip), Gvcp::Success);
    EXPECT_EQ(ip, 0x7F000002u);
    CGvcpClient old("127.0.0.1", sim->gvcpPort());
    EXPECT_EQ(old.readReg(Bootstrap::CurrentIp, ip), kNoAnswer);  // the old address is left
}

TEST(CSimulatorTest, EventIsRetransmittedUntilAcknowledged)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    CUdpPeer events;
    ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    // The device waits 150 ms for an acknowledge and resends up to 3 times. The receive timeouts
    // below are longer than that, so an empty result means no further copy was sent.
    openMessageChannel(client, events, 150, 3);

    ASSERT_TRUE(sim->fireEvent(0x9100, {1, 2, 3, 4}));
    std::vector<Bytes> copies;
    for (int i = 0; i < 3; ++i)  // the first two go unanswered
        copies.push_back(events.receive(1000));
    ASSERT_EQ(copies.size(), 3u);
    for (const Bytes& e : copies) {
        // 8 header bytes, 16 describing the event and the 4 data bytes given to fireEvent, which
        // therefore start at offset 24.
        ASSERT_EQ(e.size(), 8u + 16 + 4);
        EXPECT_EQ(e[0], 0x42);
        EXPECT_EQ(readU16(e, 2), 0x00C2);                 // EVENTDATA
        EXPECT_EQ(readU16(e, 6), readU16(copies[0], 6));  // one request id for every copy
        EXPECT_EQ(readU16(e, 10), 0x9100);
        EXPECT_EQ(e[24], 1);
    }
    // Sent after the third copy and before the last allowed retry, so the fourth copy stays away
    // because of the acknowledge and not because the retries ran out.
    ASSERT_TRUE(events.sendTo(eventAck(copies.back()), "127.0.0.1",
                              static_cast<uint16_t>(sim->registerValue(Bootstrap::Mcsp))));
    EXPECT_TRUE(events.receive(500).empty());  // acknowledged: no fourth copy
    // Three copies are one first send and two retries.
    EXPECT_EQ(sim->stats().eventRetries, 2u);
    EXPECT_EQ(sim->stats().eventsAcked, 1u);

    // never acknowledged: the first send and MCRC retries, then it is given up
    ASSERT_TRUE(sim->fireEvent(0x9101));
    int sends = 0;
    // The limit of 10 ends the loop if the device does not give up; the right count is one send
    // plus three retries.
    while (!events.receive(600).empty() && sends < 10)
        ++sends;
    EXPECT_EQ(sends, 4);
    EXPECT_EQ(sim->stats().eventsLost, 1u);
}

// Unpacks just the first entry, reading the little-endian sizes from its local header, and expects
// the data right behind the name. Anything that does not fit gives an empty result, which then
// fails the comparison with the expected XML.
std::vector<uint8_t> inflateZip(const Bytes& zip)
{
    // one entry: local header of 30 bytes, the name, then raw deflate data
    if (zip.size() < 30 || zip[0] != 'P' || zip[1] != 'K')
        return {};
    const size_t nameBytes = zip[26] | zip[27] << 8;
    const size_t packed = zip[18] | zip[19] << 8 | zip[20] << 16 | size_t(zip[21]) << 24;
    const size_t size = zip[22] | zip[23] << 8 | zip[24] << 16 | size_t(zip[25]) << 24;
    // The sizes come from the data itself, so they are checked before zlib gets a pointer and a
    // length built from them.
    if (30 + nameBytes + packed > zip.size())
        return {};
    std::vector<uint8_t> out(size);
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data without its own header and
    // checksum, which is how a zip entry is stored.
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(zip.data() + 30 + nameBytes);
    z.avail_in = static_cast<uInt>(packed);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Z_STREAM_END means that the whole stream fitted into the size given by the header; any other
    // result counts as a failure.
    return rc == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

TEST(CSimulatorTest, GenICamFileIsServedPlainOrZippedFromTheFirstUrl)
{
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        SConfig config;
        config.xmlZipped = zipped;
        auto sim = startSim(config);
        CGvcpClient client(sim->address(), sim->gvcpPort());
        Bytes urlBytes;
        ASSERT_EQ(client.readMem(Bootstrap::FirstUrl, 512, urlBytes), Gvcp::Success);
        const std::string url = text(urlBytes, 0, urlBytes.size());
        char name[64] = {};
        unsigned address = 0, length = 0;
        // The URL carries address and length in hexadecimal. The width of 63 leaves room for the
        // NUL in name, and 3 means that all parts were found.
        ASSERT_EQ(std::sscanf(url.c_str(), "Local:%63[^;];%x;%x", name, &address, &length), 3) << url;
        EXPECT_STREQ(name, zipped ? "gvsim.zip" : "gvsim.xml");

        Bytes file;
        for (unsigned at = 0; at < length; at += 512) {
            Bytes piece;
            // A READMEM count must be a multiple of 4, so the last piece is rounded up: with 10
            // bytes left, (10 + 3) & ~3 is 12. Full pieces stay at 512, as the URL read does.
            const uint16_t count = static_cast<uint16_t>(std::min(512u, (length - at + 3) & ~3u));
            ASSERT_EQ(client.readMem(address + at, count, piece), Gvcp::Success);
            file.insert(file.end(), piece.begin(), piece.end());
        }
        // Cuts off the up to 3 padding bytes that the rounding of the last piece brought in.
        file.resize(length);
        const Bytes xml = zipped ? inflateZip(file) : file;
        EXPECT_EQ(std::string(xml.begin(), xml.end()), builtinXml());
        // past the file's rounded end there is nothing
        Bytes past;
        EXPECT_EQ(client.readMem(address + ((length + 3) & ~3u), 4, past), Gvcp::InvalidAddress);
    }
}

TEST(CSimulatorTest, LockedParametersAndUserSets)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    ASSERT_EQ(client.writeReg(Feature::Width, 320), Gvcp::Success);
    // Set 2 keeps the Width of 320. The factory set is loaded next, so the final load of set 2 can
    // only bring 320 back from what was saved.
    ASSERT_EQ(client.writeReg(Feature::UserSetSelector, 2), Gvcp::Success);
    ASSERT_EQ(client.writeReg(Feature::UserSetSave, 1), Gvcp::Success);
    ASSERT_EQ(client.writeReg(Feature::UserSetSelector, 0), Gvcp::Success);
    EXPECT_EQ(client.writeReg(Feature::UserSetSave, 1), Gvcp::WriteProtect);  // the factory set
    ASSERT_EQ(client.writeReg(Feature::UserSetLoad, 1), Gvcp::Success);
    EXPECT_EQ(sim->registerValue(Feature::Width), 640u);

    ASSERT_EQ(client.writeReg(Feature::TLParamsLocked, 1), Gvcp::Success);
    EXPECT_EQ(client.writeReg(Feature::Width, 256), Gvcp::WriteProtect);
    // Loading a set would change Width as well, so the lock must cover it and not just direct
    // writes.
    EXPECT_EQ(client.writeReg(Feature::UserSetLoad, 1), Gvcp::WriteProtect);
    EXPECT_EQ(client.writeReg(Feature::ExposureTime, 0x447A0000), Gvcp::Success);  // not a locked one
    ASSERT_EQ(client.writeReg(Feature::TLParamsLocked, 0), Gvcp::Success);
    ASSERT_EQ(client.writeReg(Feature::UserSetSelector, 2), Gvcp::Success);
    ASSERT_EQ(client.writeReg(Feature::UserSetLoad, 1), Gvcp::Success);
    EXPECT_EQ(sim->registerValue(Feature::Width), 320u);
}

// The expected values of SerialAvailable follow the latest access to the window: after a write,
// the bytes taken from it; after a read, the bytes it delivered. That gives 5 and 0 for the two
// writes, then 5 and 0 for the two reads.
TEST(CSimulatorTest, SerialBridgeLoopsBackWhatItAcceptedUpToTheTransfersCount)
{
    auto sim = startSim();
    CGvcpClient client(sim->address(), sim->gvcpPort());
    ASSERT_EQ(client.writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
    uint32_t available = 0;
    Bytes chunk(12, 0xEE);
    ASSERT_EQ(client.writeMem(Feature::SerialWindow, chunk), Gvcp::Success);
    ASSERT_EQ(client.readReg(Feature::SerialAvailable, available), Gvcp::Success);
    EXPECT_EQ(available, 0u) << "nothing is taken before the serial command";

    ASSERT_EQ(client.writeReg(Feature::SerialCommand, Feature::SerialCommandUart), Gvcp::Success);
    // Limits the transfer to 5 bytes although the window is written with 12, the text padded to a
    // multiple of 4.
    ASSERT_EQ(client.writeReg(Feature::SerialCount, 5), Gvcp::Success);
    chunk = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(client.writeMem(Feature::SerialWindow, chunk), Gvcp::Success);
    ASSERT_EQ(client.readReg(Feature::SerialAvailable, available), Gvcp::Success);
    EXPECT_EQ(available, 5u) << "the count bounds what is taken";
    ASSERT_EQ(client.writeMem(Feature::SerialWindow, chunk), Gvcp::Success);
    ASSERT_EQ(client.readReg(Feature::SerialAvailable, available), Gvcp::Success);
    EXPECT_EQ(available, 0u) << "the transfer's count is used up";

    Bytes read;
    ASSERT_EQ(client.readMem(Feature::SerialWindow, 532, read), Gvcp::Success);
    ASSERT_EQ(read.size(), 532u);
    // The length of 6 is given because a string built from the literal alone would end at the NUL,
    // and the byte after the text must be checked to be 0.
    EXPECT_EQ(std::string(read.begin(), read.begin() + 6), std::string("hello\0", 6));
    ASSERT_EQ(client.readReg(Feature::SerialAvailable, available), Gvcp::Success);
    EXPECT_EQ(available, 5u);
    ASSERT_EQ(client.readMem(Feature::SerialWindow, 12, read), Gvcp::Success);
    ASSERT_EQ(client.readReg(Feature::SerialAvailable, available), Gvcp::Success);
    EXPECT_EQ(available, 0u) << "read once";
    // 536 is the next multiple of 4 after the full window of 532. The status is InvalidAddress,
    // unlike the InvalidParameter for a count of 600, so the window's end is what refuses it.
    EXPECT_EQ(client.readMem(Feature::SerialWindow, 536, read), Gvcp::InvalidAddress) << "past the window";
}

}  // namespace
