// The GenCP protocol over a scripted pipe: request ids, retries, pending acknowledges and the timeout
// they lend, stray answers of every kind, the bounds of one transaction, writes without answer, the
// handle references, and the status table.
#include "U3VStack/Src/U3VProtocol.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/ScriptedGencpPipe.h"
#include "U3VStack/Src/U3VProtocolStatus.h"
#include "u3vsim/Gencp.h"
#include "u3vsim/Wire.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CScriptedGencpPipe;
using Dadad::U3vsim::makeAck;
using Dadad::U3vsim::makePendingAck;
using Dadad::U3vsim::makeWriteMemAck;
using Vorna::QXGenTL::CU3VProtocol;
using Vorna::QXGenTL::U3VReadMemAck;
using Vorna::QXGenTL::U3VReadMemCmd;
using Vorna::QXGenTL::U3VWriteMemAck;
using Vorna::QXGenTL::U3VWriteMemCmd;
using Bytes = std::vector<uint8_t>;
using Peer = Vorna::QXGenTL::Detail::CU3VProtocolTestPeer;

constexpr uint16_t kReadMemAck = 0x0801;
constexpr uint16_t kWriteMemAck = 0x0803;
// 4097 in decimal, which is how the log lines print it.
constexpr uint16_t kFirstId = 0x1001;

U3VReadMemCmd readCmd(uint64_t address, uint16_t length)
{
    U3VReadMemCmd cmd{};
    cmd.header.flags = Vorna::QXGenTL::kU3vFlagAck;
    cmd.address = address;
    cmd.readLength = length;
    return cmd;
}

// By default the command asks for an acknowledge; tests of writes without answer pass 0. With
// empty data the length is 8, the address alone.
U3VWriteMemCmd writeCmd(uint64_t address, const Bytes& data, uint16_t flags = Vorna::QXGenTL::kU3vFlagAck)
{
    U3VWriteMemCmd cmd{};
    cmd.header.flags = flags;
    cmd.header.length = static_cast<uint16_t>(8 + data.size());
    cmd.address = address;
    std::copy(data.begin(), data.end(), cmd.data);
    return cmd;
}

// The data size becomes the length in the header, so an answer shorter than the request is made
// simply by passing fewer bytes.
Bytes readAck(uint16_t id, const Bytes& data, uint16_t status = 0)
{
    return makeAck(status, kReadMemAck, id, data.data(), data.size());
}

// The id is the last two bytes, little-endian, of the 12-byte command header. The command must be
// at least that long; nothing here checks it.
uint16_t requestIdOf(const Bytes& command)
{
    return Dadad::U3vsim::getLe16(command.data() + 10);
}

class CU3VProtocolTest : public ::testing::Test
{
protected:
    // Clears ack first, so whatever a test finds in it afterwards was put there by this
    // transaction.
    bool read(uint64_t address, uint16_t length, U3VReadMemAck& ack)
    {
        U3VReadMemCmd cmd = readCmd(address, length);
        ack = {};
        return m_pipe.readMemory(cmd, ack);
    }
    bool read() { return read(0x100, 4, m_ack); }

    // The pipe is a protocol and its own handle in one object, and it starts out connected with a
    // reference count of 1.
    CScriptedGencpPipe m_pipe;
    U3VReadMemAck m_ack{};
};

TEST_F(CU3VProtocolTest, RequestIdsCountFrom0x1001AndWrapBackToIt)
{
    // each kind of transaction takes the next id
    m_pipe.queue(readAck(kFirstId, {1, 2, 3, 4}));
    // The scripted answer must carry the id the write will get, one above the read's, or it would
    // be taken for a stray.
    m_pipe.queue(makeWriteMemAck(0, kFirstId + 1, 4));
    ASSERT_TRUE(read());
    U3VWriteMemCmd write = writeCmd(0x200, {9, 9, 9, 9});
    U3VWriteMemAck writeAck{};
    ASSERT_TRUE(m_pipe.writeMemory(write, writeAck));
    U3VWriteMemCmd trigger = writeCmd(0x300, {1, 0, 0, 0}, 0);
    ASSERT_TRUE(m_pipe.writeMemoryWithoutResp(trigger));
    std::vector<uint16_t> ids;
    for (const CScriptedGencpPipe::STransfer& t : m_pipe.transfers())
        if (!t.receive)
            ids.push_back(requestIdOf(t.bytes));
    EXPECT_EQ(ids, (std::vector<uint16_t>{0x1001, 0x1002, 0x1003}));

    // A second protocol without any handle, since counting ids needs no connection.
    CU3VProtocol protocol;
    uint16_t last = 0;
    // Runs through all 61439 ids from 0x1001 to 0xFFFF. The counter is wider than 16 bits because
    // a uint16_t could never exceed 0xFFFF and the loop would not end.
    for (unsigned i = 0x1001; i <= 0xFFFF; ++i)
        last = protocol.increaseID();
    EXPECT_EQ(last, 0xFFFF);
    EXPECT_EQ(protocol.increaseID(), kFirstId);
    EXPECT_EQ(protocol.increaseID(), kFirstId + 1);
}

TEST_F(CU3VProtocolTest, ASilentDeviceGetsThreeSendsAndThreeReceivesThenCommandTimeout)
{
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    m_ack.header.status = 0x1234;
    // Nothing is queued, so each receive fails. Without any answer the command is sent again for
    // each of the three attempts.
    EXPECT_FALSE(read(0xABC, 4, m_ack));
    EXPECT_EQ(m_pipe.sends(), 3u);
    EXPECT_EQ(m_pipe.receives(), 3u);
    // No answer brought this status; the protocol sets it itself, and the status table translates
    // it as Command Timeout.
    EXPECT_EQ(m_ack.header.status, 0x9000);
    // Three attempts make two retries. Each logs two lines, one for the failed receive and one for
    // the failed attempt, and the last failure announces no further retry.
    for (int retry : {1, 2}) {
        SCOPED_TRACE(retry);
        const std::string n = std::to_string(retry);
        EXPECT_EQ(log.count(400, "receive read Memory(0xabc) answer failed! Retry (" + n + ") times."), 1u)
            << log.dump();
        EXPECT_EQ(log.count(400, "] read Memory(0xabc) failed! Retry (" + n + ") times."), 1u);
    }
    EXPECT_EQ(m_pipe.getHandleCnt(), 1u);
}

TEST_F(CU3VProtocolTest, AStaleAnswerStopsResendingAndTheNextAttemptOnlyReceives)
{
    m_pipe.queue(readAck(kFirstId - 1, {7, 7, 7, 7}));  // the answer to an earlier request
    m_pipe.queue(readAck(kFirstId, {1, 2, 3, 4}));
    ASSERT_TRUE(read());
    // Any answer, even one with the wrong id, shows that the device is talking. The second attempt
    // therefore only listens, and the command is not carried out twice.
    EXPECT_EQ(m_pipe.sends(), 1u);
    EXPECT_EQ(m_pipe.receives(), 2u);
    EXPECT_EQ(m_ack.data[0], 1);
    EXPECT_EQ(m_ack.header.ackId, kFirstId);
    EXPECT_EQ(m_ack.header.length, 4);
}

TEST_F(CU3VProtocolTest, APendingAcknowledgeLendsItsLongerTimeoutToThisTransactionOnly)
{
    struct SCase
    {
        uint16_t pendingMs;
        uint64_t secondWaitMs;
    };
    // Only an announced time above the current timeout is lent, and 10 ms are added after that
    // comparison: 8000 gives 8010, while 3000 and 5000 both leave 5000, not 5010.
    for (const SCase& c : {SCase{8000, 8010}, SCase{3000, 5000}, SCase{5000, 5000}}) {
        SCOPED_TRACE(c.pendingMs);
        // A new pipe for each case, so that its first request has kFirstId again and the scripted
        // ids fit.
        CScriptedGencpPipe pipe;
        CLogCapture log(KXlog4cpp::PRIORITY_WARN);
        pipe.queue(makePendingAck(kFirstId, c.pendingMs));
        pipe.queue(readAck(kFirstId, {1, 2, 3, 4}));
        U3VReadMemCmd cmd = readCmd(0x100, 4);
        U3VReadMemAck ack{};
        EXPECT_TRUE(pipe.readMemory(cmd, ack));
        EXPECT_EQ(pipe.sends(), 1u);
        EXPECT_EQ(pipe.receiveTimeouts(), (std::vector<uint64_t>{5000, c.secondWaitMs}));
        EXPECT_EQ(pipe.getTimeout(), 5000u);
        EXPECT_EQ(log.count(400, "receive panding timeout:5000, reqID:4097"), 1u) << log.dump();
    }
}

TEST_F(CU3VProtocolTest, AFailedReceiveAfterAPendingAcknowledgeEndsTheAttemptWithoutResending)
{
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    m_pipe.queue(makePendingAck(kFirstId, 8000));
    // An empty entry makes that receive fail. The first attempt ends there, and the second takes
    // the answer queued next without sending.
    m_pipe.queue(std::nullopt);
    m_pipe.queue(readAck(kFirstId, {1, 2, 3, 4}));
    ASSERT_TRUE(read());
    EXPECT_EQ(m_pipe.sends(), 1u);
    // the lent time is kept for the rest of the transaction
    EXPECT_EQ(m_pipe.receiveTimeouts(), (std::vector<uint64_t>{5000, 8010, 8010}));
    EXPECT_EQ(log.count(400, "Already receive padding. Then recvData fail, and break the circle"), 1u);
}

TEST_F(CU3VProtocolTest, StrayAnswersNeverCompleteATransaction)
{
    // a whole answer first, so that its bytes stay in the receive buffer behind every cut one
    m_pipe.queue(readAck(kFirstId, {0xAA, 0xBB, 0xCC, 0xDD}));
    ASSERT_TRUE(read());

    // each made from the transaction's own acknowledge (its id, 4 data bytes)
    struct SCase
    {
        const char* name;
        // Gets the correct acknowledge and the request id, and returns the bytes the pipe delivers
        // instead.
        std::function<Bytes(Bytes own, uint16_t id)> change;
    };
    // The whole answer is 16 bytes, 12 of header and 4 of data. Cut to 8 it lacks part of the
    // header, to 12 all the data it announces, to 14 half of them. The last two are well formed
    // and carry the right id, but do not fit the request.
    const SCase cases[] = {
        {"cut in its header", [](Bytes own, uint16_t) { return Bytes(own.begin(), own.begin() + 8); }},
        {"cut before its data", [](Bytes own, uint16_t) { return Bytes(own.begin(), own.begin() + 12); }},
        {"cut in its data", [](Bytes own, uint16_t) { return Bytes(own.begin(), own.begin() + 14); }},
        {"wrong prefix",
         [](Bytes own, uint16_t) {
             own[3] = 'X';
             return own;
         }},
        {"another command's acknowledge", [](Bytes, uint16_t id) { return makeWriteMemAck(0, id, 4); }},
        {"a pending acknowledge without its fields",
         [](Bytes, uint16_t id) { return makeAck(0, 0x0805, id, nullptr, 0); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_pipe.clear();
        // The answer takes its id from the command, because the ids run on from case to case. It
        // is given for every receive, so all three attempts meet the same stray.
        m_pipe.respond([&c](const Bytes& cmd) {
            const uint16_t id = requestIdOf(cmd);
            return CScriptedGencpPipe::Answer(c.change(readAck(id, {1, 2, 3, 4}), id));
        });
        U3VReadMemAck ack{};
        EXPECT_FALSE(read(0x100, 4, ack));
        EXPECT_EQ(m_pipe.sends(), 1u) << "an answer came: the command is not sent again";
        EXPECT_EQ(m_pipe.receives(), 3u);
        EXPECT_EQ(ack.header.status, 0) << "an answer came: no command timeout";
        EXPECT_EQ(ack.data[0], 0) << "nothing of an earlier answer";
    }

    // Both have the right id: one carries 8 bytes, more than the write acknowledge record takes,
    // the other is for a different command. The temporary buffer lives until makeAck has returned,
    // so passing its pointer is valid.
    const SCase writeCases[] = {
        {"longer than its record",
         [](Bytes, uint16_t id) { return makeAck(0, kWriteMemAck, id, Bytes(8, 0).data(), 8); }},
        {"a read acknowledge",
         [](Bytes, uint16_t id) {
             return readAck(id, {1, 2, 3, 4});
         }},
    };
    for (const SCase& c : writeCases) {
        SCOPED_TRACE(c.name);
        m_pipe.respond([&c](const Bytes& cmd) { return CScriptedGencpPipe::Answer(c.change({}, requestIdOf(cmd))); });
        U3VWriteMemCmd write = writeCmd(0x200, {1, 2, 3, 4});
        U3VWriteMemAck ack{};
        EXPECT_FALSE(m_pipe.writeMemory(write, ack));
    }
}

TEST_F(CU3VProtocolTest, AShortReadAcknowledgeLeavesZerosAfterItsData)
{
    // Fills the receive buffer with 0xEE, so that bytes copied beyond the next, shorter answer
    // would show.
    m_pipe.queue(readAck(kFirstId, Bytes(16, 0xEE)));
    ASSERT_TRUE(read(0x100, 16, m_ack));
    m_pipe.queue(readAck(kFirstId + 1, {1, 2}));
    // Two bytes for a request of 16 still count as success. The caller has to look at
    // header.length to learn how many bytes are valid.
    ASSERT_TRUE(read(0x100, 16, m_ack));
    EXPECT_EQ(m_ack.header.length, 2);
    EXPECT_EQ(m_ack.data[1], 2);
    EXPECT_EQ(m_ack.data[2], 0) << "not the earlier answer's byte";
}

TEST_F(CU3VProtocolTest, AChatteringDeviceIsGivenUpWithinTheBoundsOfOneTransaction)
{
    // endless pending acknowledges; a pending one followed by endless stale answers
    using Chatter = std::function<Bytes(uint16_t id)>;
    const Chatter chatter[] = {
        [](uint16_t id) { return makePendingAck(id, 100); },
        [](uint16_t id) {
            return readAck(static_cast<uint16_t>(id - 1), {1, 2, 3, 4});
        },
    };
    for (const Chatter& answer : chatter) {
        SCOPED_TRACE(&answer - chatter);
        CScriptedGencpPipe pipe;
        // The queued answer goes out before those of the responder, which gives the second chatter
        // its pending acknowledge at the start.
        pipe.queue(makePendingAck(kFirstId, 100));
        pipe.respond([&answer](const Bytes& cmd) { return CScriptedGencpPipe::Answer(answer(requestIdOf(cmd))); });
        U3VReadMemCmd cmd = readCmd(0x100, 4);
        U3VReadMemAck ack{};
        EXPECT_FALSE(pipe.readMemory(cmd, ack));
        // The cap holds for the whole transaction, not for each attempt, so a device that keeps
        // talking cannot hold the caller for ever.
        EXPECT_EQ(pipe.receives(), CU3VProtocol::kMaxAnswers);
        EXPECT_EQ(pipe.sends(), 1u);
        EXPECT_EQ(pipe.getHandleCnt(), 1u);
        EXPECT_EQ(pipe.getTimeout(), 5000u);
    }

    // slow chatter meets the time budget before the count; every receive waits at most what is left
    CScriptedGencpPipe pipe;
    constexpr uint64_t kBudgetMs = 300;
    // Each answer takes at least 20 ms, so about 15 of them use up the 300 ms. That is below the
    // answer cap, so the budget is what ends the transaction.
    Peer::setBounds(pipe, CU3VProtocol::kMaxAnswers, kBudgetMs, 0);
    pipe.respond([](const Bytes& cmd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return CScriptedGencpPipe::Answer(makePendingAck(requestIdOf(cmd), 8000));
    });
    U3VReadMemCmd cmd = readCmd(0x100, 4);
    U3VReadMemAck ack{};
    EXPECT_FALSE(pipe.readMemory(cmd, ack));
    const std::vector<uint64_t> waits = pipe.receiveTimeouts();
    // With two receives or more, at least one wait follows a pending acknowledge. That wait would
    // be 8010 ms if the budget did not cut it down.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_LT(waits.size(), CU3VProtocol::kMaxAnswers);
    for (uint64_t wait : waits)
        EXPECT_LE(wait, kBudgetMs);
    EXPECT_EQ(pipe.getTimeout(), 5000u);
}

TEST_F(CU3VProtocolTest, TheTimeoutNeverGoesBelowFiveSeconds)
{
    // Requests below 5000 are raised to it, 5000 itself is kept, and a longer time is stored as
    // asked.
    for (const auto& [asked, stored] :
         {std::pair<uint64_t, uint64_t>{100, 5000}, {0, 5000}, {5000, 5000}, {20000, 20000}}) {
        SCOPED_TRACE(asked);
        m_pipe.setTimeout(asked);
        EXPECT_EQ(m_pipe.getTimeout(), stored);
    }
}

TEST_F(CU3VProtocolTest, AWriteWithoutAnswerGoesOutWholeAndNeverWaitsForATransaction)
{
    // a transaction stuck in its receive on another thread
    std::mutex mutex;
    std::condition_variable changed;
    bool inReceive = false;
    bool release = false;
    // Holds the reader inside its receive until release is set. The wait gives up the mutex
    // meanwhile, so the test body can take it.
    m_pipe.respond([&](const Bytes& cmd) {
        std::unique_lock<std::mutex> lock(mutex);
        inReceive = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return CScriptedGencpPipe::Answer(readAck(requestIdOf(cmd), {1, 2, 3, 4}));
    });
    std::thread reader([this] { EXPECT_TRUE(read()); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Makes sure the reader is really in its receive before the trigger goes out. The
        // predicate also covers a notification that came before this wait began.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inReceive; }));
    }
    U3VWriteMemCmd trigger = writeCmd(0x4E05C188, {1, 0, 0, 0}, 0);
    // The reader is still held at this point. If this call waited for the transaction to end, the
    // test would hang here, since release is set only afterwards.
    EXPECT_TRUE(m_pipe.writeMemoryWithoutResp(trigger));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    reader.join();

    std::vector<CScriptedGencpPipe::STransfer> async;
    for (const CScriptedGencpPipe::STransfer& t : m_pipe.transfers())
        if (t.async)
            async.push_back(t);
    ASSERT_EQ(async.size(), 1u);
    // The trigger takes the id after the reader's, so both draw on one counter even while a
    // transaction is open.
    EXPECT_EQ(async[0].bytes, Dadad::U3vsim::makeWriteMem(kFirstId + 1, 0x4E05C188, {1, 0, 0, 0}, 0));
    EXPECT_EQ(m_pipe.receives(), 1u) << "the reader's only";
    EXPECT_EQ(m_pipe.getHandleCnt(), 1u);

    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    m_pipe.failSends(true);
    EXPECT_FALSE(m_pipe.writeMemoryWithoutResp(trigger));
    EXPECT_EQ(log.count(300, "write Memory(0x4e05c188) failed."), 1u);
    EXPECT_EQ(m_pipe.getHandleCnt(), 1u);
}

TEST_F(CU3VProtocolTest, AWriteSendsItsLengthAndTakesTheBytesWritten)
{
    m_pipe.respond(
        [](const Bytes& cmd) { return CScriptedGencpPipe::Answer(makeWriteMemAck(0, requestIdOf(cmd), 3)); });
    U3VWriteMemCmd write = writeCmd(0xEFFF4000, {1, 2, 3});
    U3VWriteMemAck ack{};
    ASSERT_TRUE(m_pipe.writeMemory(write, ack));
    // The header length is 8 + 3 = 11, and 0x4000 is the flag that asks for an acknowledge.
    EXPECT_EQ(m_pipe.transfers().front().bytes, Dadad::U3vsim::makeWriteMem(kFirstId, 0xEFFF4000, {1, 2, 3}, 0x4000));
    EXPECT_EQ(ack.bytesWritten, 3);
    EXPECT_EQ(ack.header.command, kWriteMemAck);

    // a length the record cannot hold sends nothing
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    // 7 is too short for the address, 1033 is one byte more than the 1024 data bytes a record
    // holds, and 0xFFFF is the largest value the field can take.
    for (uint16_t length : {uint16_t(7), uint16_t(8 + 1024 + 1), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(length);
        m_pipe.clear();
        U3VWriteMemCmd bad = writeCmd(0x100, {});
        bad.header.length = length;
        U3VWriteMemAck badAck{};
        EXPECT_FALSE(m_pipe.writeMemory(bad, badAck));
        // The protocol sets this status itself, as nothing was sent; the table translates it as
        // Invalid Parameter.
        EXPECT_EQ(badAck.header.status, 0x8002);
        bad.header.length = length;
        EXPECT_FALSE(m_pipe.writeMemoryWithoutResp(bad));
        EXPECT_TRUE(m_pipe.transfers().empty());
    }
}

TEST_F(CU3VProtocolTest, NoHandleIsHandedOutOnceTheConnectionsReferenceIsGone)
{
    CLogCapture log;
    EXPECT_EQ(m_pipe.getHandleCnt(), 1u);
    // A successful getDevHandle also takes a reference, so it has to be paired with a
    // releaseHandleCnt.
    void* handle = m_pipe.getDevHandle();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(m_pipe.getHandleCnt(), 2u);
    m_pipe.releaseHandleCnt();
    m_pipe.releaseDevHandle();  // the disconnect's
    EXPECT_EQ(m_pipe.getHandleCnt(), 0u);

    // At a count of 0 neither call may bring the handle back, or a late user could hold a device
    // that is already being closed.
    EXPECT_EQ(m_pipe.getDevHandle(), nullptr);
    EXPECT_FALSE(m_pipe.AddHandleCnt());
    m_pipe.releaseHandleCnt();
    EXPECT_EQ(m_pipe.getHandleCnt(), 0u) << "never below 0";
    EXPECT_FALSE(read());
    U3VWriteMemCmd trigger = writeCmd(0x300, {1, 0, 0, 0}, 0);
    EXPECT_FALSE(m_pipe.writeMemoryWithoutResp(trigger));
    EXPECT_TRUE(m_pipe.transfers().empty()) << "a late transaction reaches no pipe";
    // Left by the failed read above: without a handle the status is the same as for a silent
    // device, so it does not tell the two apart.
    EXPECT_EQ(m_ack.header.status, 0x9000);

    // a handle reset to none after a failed connect: the count is 1, no handle either
    m_pipe.setDevHandle(nullptr, false);
    // setDevHandle starts the count at 1 even for a null handle, so a count above 0 does not prove
    // that there is a handle.
    EXPECT_EQ(m_pipe.getHandleCnt(), 1u);
    EXPECT_EQ(m_pipe.getDevHandle(), nullptr);
    EXPECT_FALSE(read());

    // the next open
    m_pipe.setDevHandle(&m_pipe, false);
    m_pipe.respond([](const Bytes& cmd) {
        return CScriptedGencpPipe::Answer(readAck(requestIdOf(cmd), {1, 2, 3, 4}));
    });
    EXPECT_TRUE(read());
    EXPECT_TRUE(m_pipe.AddHandleCnt());
    EXPECT_EQ(m_pipe.getHandleCnt(), 2u);
}

TEST_F(CU3VProtocolTest, AFailureStatusStaysInTheRecordAndTranslatesThroughTheTable)
{
    // A failure status with the right id is a full answer: the transaction ends at once with no
    // retry, and the status stays for the caller to translate.
    m_pipe.queue(readAck(kFirstId, {}, 0x8006));
    EXPECT_FALSE(read());
    EXPECT_EQ(m_ack.header.status, 0x8006);
    EXPECT_EQ(m_pipe.sends(), 1u);

    struct SCase
    {
        uint32_t status;
        uint32_t code;
        const char* text;
    };
    // 0x8FFF, 0x800E and 0x0000 all come out as Generic Error. Status 0 has no success text, so a
    // translation says something useful only after a failure.
    const SCase cases[] = {
        {0x8006, 0x20000006, "Access Denied"},     {0x9000, 0x20000011, "Command Timeout"},
        {0x8002, 0x00000001, "Invalid Parameter"}, {0x800C, 0x20000003, "The Request Packet Is Not Available Anymore"},
        {0x8FFF, 0x20000009, "Generic Error"},     {0x800E, 0x20000009, "Generic Error"},
        {0x0000, 0x20000009, "Generic Error"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.status);
        // Both start with values that no case expects, so an output the function left unset would
        // fail the comparison.
        uint32_t code = 0;
        const char* text = nullptr;
        Vorna::QXGenTL::translateU3vStatus(c.status, code, text);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
