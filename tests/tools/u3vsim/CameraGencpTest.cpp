// The emulated camera's GenCP server, through its byte-level control interface: acknowledges built
// by hand against the wire layout, the manifest's file, statuses, the transaction log and every fault.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "GencpHost.h"
#include "gvsim/Zip.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Gencp.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace {

using namespace Dadad::U3vsim;
using Dadad::Test::CGencpHost;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Long enough for no acknowledge to be due in it, short enough for a test of absence.
constexpr milliseconds kNoAnswerWait{50};

// Asks for an acknowledge unless other flags are given, so most tests need to name only the id,
// the address and the count.
Bytes readMem(uint16_t id, uint64_t address, uint16_t length, uint16_t flags = Gencp::kFlagAck)
{
    return makeReadMem(id, address, length, flags);
}

// The raw deflate data of the one file of a zip made as a device serves it, inflated.
std::string unzipOne(const Bytes& zip)
{
    // The fixed part of a zip local header is 30 bytes. The size is tested first, so none of the
    // field reads below can leave the buffer.
    if (zip.size() < 30 || getLe32(zip.data()) != 0x04034B50)
        return "(no local header)";
    // The header holds the packed size at 18, the unpacked size at 22, and the lengths of the name
    // and the extra field at 26 and 28. The data follows both: with a 16-character name and no
    // extra field it starts at 30 + 16 = 46.
    const size_t packed = getLe32(zip.data() + 18);
    const size_t size = getLe32(zip.data() + 22);
    const size_t at = 30 + getLe16(zip.data() + 26) + getLe16(zip.data() + 28);
    if (at + packed > zip.size())
        return "(cut)";
    // The output is exactly as long as the header says. A stream that holds more cannot reach
    // Z_STREAM_END, and one that holds less leaves zero bytes at the end, so either way the
    // caller's comparison fails.
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate data, without the zlib header and
    // checksum, which is how a zip stores it.
    if (inflateInit2(&z, -15) != Z_OK)
        return "(zlib)";
    // The cast is needed because zlib declares its input pointer without const by default; inflate
    // does not write through it.
    z.next_in = const_cast<Bytef*>(zip.data() + at);
    z.avail_in = static_cast<uInt>(packed);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // One call has the whole input and the whole output, so Z_FINISH must end in Z_STREAM_END.
    // inflateEnd runs before the result is judged, so the state is freed on failure too.
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // A failure comes back as text, so the caller's EXPECT_EQ prints the zlib code in place of a
    // file.
    return rc == Z_STREAM_END ? out : "(inflate " + std::to_string(rc) + ")";
}

TEST(CCameraGencpTest, AHandBuiltReadOfTheSbrmAddressGetsItsTwentyByteAcknowledge)
{
    CCamera camera;
    // Little-endian fields after the prefix: flags 0x4000, command 0x0800, length 12, id 0x1001.
    // The 12 payload bytes are the address 0x1D8 in eight bytes, two reserved bytes and the count
    // 8, which makes 24 in all. Writing them out keeps the library's own command builder out of
    // this test.
    const Bytes command{'U',  '3',  'V',  'C',  0x00, 0x40, 0x00, 0x08, 0x0C, 0x00, 0x01, 0x10,
                        0xD8, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
    ASSERT_EQ(camera.controlOut(command.data(), command.size()), ETransferStatus::Ok);
    // 1036 bytes hold the largest regular acknowledge: a 12-byte header and 1024 bytes of data.
    uint8_t ack[1036] = {};
    const STransfer got = camera.controlIn(ack, sizeof(ack), milliseconds(5000));
    ASSERT_EQ(got.status, ETransferStatus::Ok);
    const Bytes expected{'U',  '3',  'V',  'C',  0x00, 0x00, 0x01, 0x08, 0x08, 0x00,
                         0x01, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(ack, ack + got.bytes), expected) << "status 0, READMEM_ACK, 8 bytes, id 0x1001, SBRM 0x10000";
    EXPECT_EQ(getLe64(ack + 12), Map::Sbrm);
}

TEST(CCameraGencpTest, APendingFaultSendsASixteenBytePendingAcknowledgeFirst)
{
    CCamera camera;
    // Two separate times: 8000 is the number announced inside the pending acknowledge, while delay
    // is how long the camera really holds the answer back. 8000 is 0x1F40, hence the bytes 40 1F.
    SAckFault fault(EAckFault::Pending, 8000);
    fault.delay = milliseconds(30);
    camera.addAckFault(fault);
    CGencpHost host(camera);
    // The clock starts before the command is sent and only a lower bound is checked, so a slow
    // machine cannot make the test fail.
    const auto sent = std::chrono::steady_clock::now();
    const Bytes pending = host.transact(readMem(0x1001, Abrm::SbrmAddress, 8));
    const Bytes expected{'U', '3', 'V', 'C', 0x00, 0x00, 0x05, 0x08, 0x04, 0x00, 0x01, 0x10, 0x00, 0x00, 0x40, 0x1F};
    EXPECT_EQ(pending, expected) << "PENDING_ACK, 4 bytes: reserved, then 8000 ms";
    // transact took the first transfer, the pending acknowledge, so the real answer has to be
    // fetched by a receive of its own. It still carries the id of the command.
    const Bytes answer = host.receive();
    EXPECT_GE(std::chrono::steady_clock::now() - sent, fault.delay) << "the acknowledge waits for its delay";
    SAck ack;
    ASSERT_TRUE(parseAck(answer.data(), answer.size(), ack));
    EXPECT_EQ(ack.command, Gencp::ReadMemAck);
    EXPECT_EQ(ack.ackId, 0x1001);
    ASSERT_EQ(ack.payloadBytes, 8u);
    EXPECT_EQ(getLe64(ack.payload), Map::Sbrm);
}

TEST(CCameraGencpTest, AWriteWithoutTheAcknowledgeFlagTakesEffectAndGetsNoAnswer)
{
    CCamera camera;
    // The data bytes 20 03 00 00 are 0x0320, so 800 is the width to look for. The last argument
    // leaves the flags at 0, which asks for no acknowledge.
    const Bytes command = makeWriteMem(0x1001, Map::Width, {0x20, 0x03, 0, 0}, 0);
    ASSERT_EQ(camera.controlOut(command.data(), command.size()), ETransferStatus::Ok);
    uint8_t ack[1036];
    // A timeout is the passing result here. The register and the log are then read straight from
    // the camera, since a GenCP read would add a transaction to the log.
    EXPECT_EQ(camera.controlIn(ack, sizeof(ack), kNoAnswerWait).status, ETransferStatus::Timeout);
    EXPECT_EQ(camera.peek32(Map::Width), 800u);
    const std::vector<STransaction> log = camera.transactions();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].answered);
    EXPECT_EQ(log[0].flags, 0);
}

TEST(CCameraGencpTest, TheManifestEntryGivesTheFileByteForByte)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The size is not a multiple of 1024, the most one read may ask: 3072 full blocks leave a last
    // one of 333 bytes, so the short final read is covered as well.
    Bytes large(3 * 1024 * 1024 + 333);
    for (uint8_t& byte : large)
        byte = static_cast<uint8_t>(random());
    const Bytes builtin(builtinXml().begin(), builtinXml().end());
    // An empty given file makes the camera serve its built-in one. The zipped row packs the same
    // bytes under the same entry name, because the name is part of the zip and a different one
    // would break the byte comparison.
    const struct
    {
        const char* what;
        bool zip;
        Bytes given;
        Bytes served;
    } rows[] = {
        {"built-in, plain", false, {}, builtin},
        {"built-in, zipped", true, {}, Dadad::Gvsim::zipOneFile("U3VSimulator.xml", builtin)},
        {"given, plain", false, large, large},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SConfig config;
        config.zipXml = row.zip;
        config.xmlFile = row.given;
        CCamera camera(config);
        CGencpHost host(camera);
        // The manifest table starts with an eight-byte count of entries, so the fields of the
        // first entry are found from manifest + 8 on.
        const uint64_t manifest = host.read64(Abrm::ManifestTableAddress);
        EXPECT_EQ(host.read64(manifest), 1u) << "entries";
        const uint32_t info = host.read32(manifest + 8 + Manifest::FileInfo);
        EXPECT_EQ((info & Manifest::InfoZipped) != 0, row.zip) << "bit 10: zipped";
        const uint64_t address = host.read64(manifest + 8 + Manifest::RegisterAddress);
        const uint64_t size = host.read64(manifest + 8 + Manifest::FileSize);
        // Fatal on purpose of order: the size read here is what the next read asks for, so a wrong
        // one must stop the test first.
        ASSERT_EQ(size, row.served.size());
        const Bytes file = host.read(address, size);
        EXPECT_TRUE(file == row.served) << "the file as read over GenCP";
        if (row.zip) {
            EXPECT_EQ(unzipOne(file), builtinXml()) << "a zip any client unpacks";
        }
    }
}

TEST(CCameraGencpTest, CommandsTheCameraCannotTakeGetTheirStatuses)
{
    CCamera camera;
    // The added byte makes the transfer 25 bytes long while its header still announces 12 bytes
    // after the 12 of the header.
    Bytes wrongLength = readMem(1, Abrm::SbrmAddress, 8);
    wrongLength.push_back(0);
    Bytes unknown = readMem(1, 0, 4);
    // Offset 6 is the command field, after four bytes of prefix and two of flags. The acknowledge
    // of a command is its number plus one, so 0x0806 is to be answered with 0x0807.
    putLe16(unknown.data() + 6, 0x0806);
    // Several rows sit right at a limit: a read starting two bytes before the end of the ABRM
    // crosses it by two, and 1025 bytes are one more than a read may ask.
    const struct
    {
        const char* what;
        Bytes command;
        uint16_t status;
        uint16_t ackCommand;
    } rows[] = {
        {"a hole in the map", readMem(1, 0x7F000000, 4), Gencp::InvalidAddress, Gencp::ReadMemAck},
        {"past the end of the ABRM", readMem(1, Abrm::kBytes - 2, 4), Gencp::InvalidAddress, Gencp::ReadMemAck},
        {"a read-only register", makeWriteMem(1, Map::PayloadSize, {1, 0, 0, 0}, Gencp::kFlagAck), Gencp::WriteProtect,
         Gencp::WriteMemAck},
        {"a write-only register read", readMem(1, Map::AcquisitionStart, 4), Gencp::AccessDenied, Gencp::ReadMemAck},
        {"half a feature register", makeWriteMem(1, Map::Width, {1, 0}, Gencp::kFlagAck), Gencp::BadAlignment,
         Gencp::WriteMemAck},
        {"a width out of range", makeWriteMem(1, Map::Width, {0, 0, 0, 0}, Gencp::kFlagAck), Gencp::InvalidParameter,
         Gencp::WriteMemAck},
        {"more than 1024 bytes asked", readMem(1, Map::Xml, 1025), Gencp::InvalidParameter, Gencp::ReadMemAck},
        {"a length field that is not the transfer's", wrongLength, Gencp::InvalidHeader, Gencp::ReadMemAck},
        {"an unknown command", unknown, Gencp::NotImplemented, 0x0807},
    };
    // One camera takes the rows one after another, so each row also shows that the refusal before
    // it did not disturb the next command.
    CGencpHost host(camera);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes answer = host.transact(row.command);
        SAck ack;
        ASSERT_TRUE(parseAck(answer.data(), answer.size(), ack));
        EXPECT_EQ(ack.status, row.status);
        EXPECT_EQ(ack.command, row.ackCommand);
        // A failed read has an empty payload, and so does the unknown command, but a write
        // acknowledge keeps its four-byte payload even when the write is refused.
        EXPECT_EQ(ack.command == Gencp::WriteMemAck ? 4u : 0u, ack.length) << "no data with an error";
    }
    // Two of the rows aimed at Width, one with half a register and one with 0; the value from
    // power-up must have outlived both.
    EXPECT_EQ(camera.peek32(Map::Width), 640u) << "no failed write took effect";

    // A complete 24-byte read command but for the last prefix letter, so the prefix alone is what
    // makes the camera drop it. The other dropped transfer is shorter than a prefix.
    const Bytes noPrefix{'U',  '3',  'V', 'X', 0x00, 0x40, 0x00, 0x08, 0x0C, 0x00, 0x01, 0x10,
                         0xD8, 0x01, 0,   0,   0,    0,    0,    0,    0,    0,    0x08, 0x00};
    for (const Bytes& dropped : {Bytes{'U', '3', 'V'}, noPrefix}) {
        // The log is emptied first, so the one entry found afterwards must belong to this
        // transfer.
        camera.clearTransactions();
        EXPECT_TRUE(host.transact(dropped, kNoAnswerWait).empty()) << "no request id to answer";
        ASSERT_EQ(camera.transactions().size(), 1u);
        EXPECT_TRUE(camera.transactions()[0].malformed);
    }
}

TEST(CCameraGencpTest, TheTransactionLogHasEveryCommandWithItsFields)
{
    CCamera camera;
    CGencpHost host(camera);
    host.transact(readMem(0x2001, Abrm::ModelName, 64));
    host.transact(makeWriteMem(0x2002, Map::Height, {0x10, 0, 0, 0}, Gencp::kFlagAck));
    // With flags 0 no answer will come, so this command goes straight to controlOut rather than
    // through transact, which waits for one.
    const Bytes trigger = makeWriteMem(0x2003, Map::SoftwareTrigger, {1, 0, 0, 0}, 0);
    camera.controlOut(trigger.data(), trigger.size());
    const std::vector<STransaction> log = camera.transactions();
    ASSERT_EQ(log.size(), 3u);
    // The length column is the count asked for in a read, 64, and the number of data bytes in a
    // write, 4, not the size of the transfer.
    const struct
    {
        uint16_t command;
        uint16_t flags;
        uint16_t id;
        uint64_t address;
        uint32_t length;
        bool answered;
    } rows[] = {{Gencp::ReadMem, Gencp::kFlagAck, 0x2001, Abrm::ModelName, 64, true},
                {Gencp::WriteMem, Gencp::kFlagAck, 0x2002, Map::Height, 4, true},
                {Gencp::WriteMem, 0, 0x2003, Map::SoftwareTrigger, 4, false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].command, rows[i].command);
        EXPECT_EQ(log[i].flags, rows[i].flags);
        EXPECT_EQ(log[i].requestId, rows[i].id);
        EXPECT_EQ(log[i].address, rows[i].address);
        EXPECT_EQ(log[i].length, rows[i].length);
        EXPECT_EQ(log[i].answered, rows[i].answered);
        // The status is 0 for the unanswered write too, as it was carried out like the others.
        EXPECT_EQ(log[i].status, 0);
        // Equal times are allowed: two commands may fall within one tick of the clock.
        if (i > 0) {
            EXPECT_LE(log[i - 1].time, log[i].time);
        }
    }
    EXPECT_EQ(camera.softwareTriggers(), 1u);
}

// What reaches the host for one READMEM of the SBRM address under each fault: the transfers in order
// (their command, id and length, or "cut"), while no more came within a short wait.
struct SHeard
{
    // The first three fields are 0 for a transfer that does not parse as an acknowledge, which
    // leaves bytes as the only thing to compare.
    uint32_t prefix;
    uint16_t command;
    uint16_t id;
    size_t bytes;
};

// Sends one command and collects transfers until one is not Ok or there are enough. The cap is
// what ends the loop under endless pending, where a further acknowledge would keep coming. The
// first wait is longer than the later ones, and silence costs just that first wait.
std::vector<SHeard> hear(CCamera& camera, uint16_t id, size_t most = 4)
{
    const Bytes command = readMem(id, Abrm::SbrmAddress, 8);
    camera.controlOut(command.data(), command.size());
    std::vector<SHeard> heard;
    for (size_t i = 0; i < most; ++i) {
        uint8_t buffer[1100];
        const STransfer got = camera.controlIn(buffer, sizeof(buffer), milliseconds(i == 0 ? 200 : 100));
        if (got.status != ETransferStatus::Ok)
            break;
        SAck ack;
        // The ids and prefixes are recorded as they came, without rejecting a wrong one, because
        // wrong ones are what several faults produce.
        if (parseAck(buffer, got.bytes, ack))
            heard.push_back({ack.prefix, ack.command, ack.ackId, got.bytes});
        else
            heard.push_back({0, 0, 0, got.bytes});
    }
    return heard;
}

TEST(CCameraGencpTest, EachAcknowledgeFaultChangesWhatTheHostHears)
{
    // The prefix is a little-endian number, so its top byte is the last letter on the wire:
    // replacing it turns U3VC into U3VX.
    const uint32_t wrong = (Gencp::kPrefix & 0x00FFFFFF) | uint32_t('X') << 24;
    SAckFault staleThenRight(EAckFault::StaleId);
    // Without this flag the bad acknowledge is the whole answer; with it the right one follows, so
    // the host hears two transfers.
    staleThenRight.thenAnswer = true;
    SAckFault wrongThenRight(EAckFault::WrongPrefix);
    wrongThenRight.thenAnswer = true;
    SAckFault endless(EAckFault::EndlessPending, 700);
    // One millisecond between the pending acknowledges keeps the four that hear collects well
    // within its waits.
    endless.delay = milliseconds(1);
    SAckFault delayed(EAckFault::Delay);
    delayed.delay = milliseconds(20);
    // The normal answer is 20 bytes, 12 of header and 8 of data, and the rows vary it: 40 more
    // give 60, an error status leaves the 12 of the header, and a cut to 7 is too short to parse.
    // The stale id is one below the command's, 0x2FFF for 0x3000.
    const struct
    {
        const char* what;
        SAckFault fault;
        std::vector<SHeard> heard;
    } rows[] = {
        {"silence", SAckFault(EAckFault::Silence), {}},
        {"pending",
         SAckFault(EAckFault::Pending, 900),
         {{Gencp::kPrefix, Gencp::PendingAck, 0x3000, 16}, {Gencp::kPrefix, Gencp::ReadMemAck, 0x3000, 20}}},
        {"endless pending",
         endless,
         {{Gencp::kPrefix, Gencp::PendingAck, 0x3000, 16},
          {Gencp::kPrefix, Gencp::PendingAck, 0x3000, 16},
          {Gencp::kPrefix, Gencp::PendingAck, 0x3000, 16},
          {Gencp::kPrefix, Gencp::PendingAck, 0x3000, 16}}},
        {"stale id", SAckFault(EAckFault::StaleId), {{Gencp::kPrefix, Gencp::ReadMemAck, 0x2FFF, 20}}},
        {"stale id, then the answer",
         staleThenRight,
         {{Gencp::kPrefix, Gencp::ReadMemAck, 0x2FFF, 20}, {Gencp::kPrefix, Gencp::ReadMemAck, 0x3000, 20}}},
        {"truncated", SAckFault(EAckFault::Truncate, 7), {{0, 0, 0, 7}}},
        {"wrong prefix", SAckFault(EAckFault::WrongPrefix), {{wrong, Gencp::ReadMemAck, 0x3000, 20}}},
        {"wrong prefix, then the answer",
         wrongThenRight,
         {{wrong, Gencp::ReadMemAck, 0x3000, 20}, {Gencp::kPrefix, Gencp::ReadMemAck, 0x3000, 20}}},
        {"longer", SAckFault(EAckFault::Longer, 40), {{Gencp::kPrefix, Gencp::ReadMemAck, 0x3000, 60}}},
        {"an error status",
         SAckFault(EAckFault::Status, Gencp::Busy),
         {{Gencp::kPrefix, Gencp::ReadMemAck, 0x3000, 12}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh camera for each row, so that neither a fault nor a queued acknowledge can carry
        // over from the row before.
        CCamera camera;
        camera.addAckFault(row.fault);
        const std::vector<SHeard> heard = hear(camera, 0x3000);
        // Fatal, because the loop indexes both lists by the length of the first.
        ASSERT_EQ(heard.size(), row.heard.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(heard[i].prefix, row.heard[i].prefix);
            EXPECT_EQ(heard[i].command, row.heard[i].command);
            EXPECT_EQ(heard[i].id, row.heard[i].id);
            EXPECT_EQ(heard[i].bytes, row.heard[i].bytes);
        }
        // Exactly one transfer shows two things: the fault was used up by the first command, and
        // nothing of its acknowledges, endless pending included, is still queued.
        EXPECT_EQ(hear(camera, 0x3001).size(), 1u) << "the next command is answered plainly";
    }
}

TEST(CCameraGencpTest, FaultsPickTheirCommandsByAddressCountAndThoseLetThrough)
{
    CCamera camera;
    SAckFault fault(EAckFault::Status, Gencp::AccessDenied);
    // Only commands to this address count for the fault. The first Height write passes because
    // after is 1, the next two are refused because count is 2, and the fourth passes again; the
    // Width writes in between use up neither number.
    fault.address = Map::Height;
    fault.after = 1;
    fault.count = 2;
    camera.addAckFault(fault);
    CGencpHost host(camera);
    const struct
    {
        uint64_t address;
        uint16_t status;
    } rows[] = {
        {Map::Width, 0},
        {Map::Height, 0},  // another address; the one let through
        {Map::Height, Gencp::AccessDenied},
        {Map::Width, 0},
        {Map::Height, Gencp::AccessDenied},
        {Map::Height, 0},  // its count is spent
    };
    for (const auto& row : rows) {
        // 100 is a valid value for both registers, so a status other than 0 can come only from the
        // fault. The result of the write is left unused because status() tells more.
        host.write32(row.address, 100);
        EXPECT_EQ(host.status(), row.status) << std::hex << row.address;
    }
    EXPECT_EQ(camera.peek32(Map::Height), 100u);
}

TEST(CCameraGencpTest, LatencyAndDelaysHoldAcknowledgesBackAndANewCommandEndsEndlessPending)
{
    CCamera camera;
    // The latency belongs to the camera and stays until it is set again, unlike the Delay fault
    // below, which holds back one acknowledge.
    camera.setLatency(milliseconds(40));
    CGencpHost host(camera);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(host.read64(Abrm::SbrmAddress), Map::Sbrm);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(40));
    // Must go back to 0 before the next measurement, or the latency alone would account for the 40
    // ms and the fault would go untested.
    camera.setLatency(milliseconds(0));
    SAckFault delayed(EAckFault::Delay);
    delayed.delay = milliseconds(40);
    camera.addAckFault(delayed);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(host.read64(Abrm::SbrmAddress), Map::Sbrm);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, milliseconds(40)) << "this transaction only";

    uint8_t buffer[64];
    // With a minute of latency the command is accepted but its acknowledge cannot be due within
    // the short wait, so the host sees a timeout.
    camera.setLatency(milliseconds(60000));
    const Bytes late = readMem(1, Abrm::SbrmAddress, 8);
    camera.controlOut(late.data(), late.size());
    EXPECT_EQ(camera.controlIn(buffer, sizeof(buffer), kNoAnswerWait).status, ETransferStatus::Timeout)
        << "not due yet";

    // A new camera, since the first still owes an acknowledge that could mix with what is heard
    // here.
    CCamera other;
    SAckFault endless(EAckFault::EndlessPending, 100);
    endless.delay = milliseconds(1);
    other.addAckFault(endless);
    CGencpHost otherHost(other);
    // Stops after three transfers while the camera would go on sending pending acknowledges, so
    // the next command arrives in the middle of them.
    EXPECT_EQ(hear(other, 0x10, 3).size(), 3u);
    // The first transfer after the new command must already be its own answer with id 0x11; a
    // leftover pending acknowledge of 0x10 would be picked up here instead.
    const Bytes next = otherHost.transact(readMem(0x11, Abrm::SbrmAddress, 8));
    SAck ack;
    ASSERT_TRUE(parseAck(next.data(), next.size(), ack));
    EXPECT_EQ(ack.command, Gencp::ReadMemAck);
    EXPECT_EQ(ack.ackId, 0x11);
    EXPECT_TRUE(otherHost.receive(kNoAnswerWait).empty()) << "no more pending acknowledges";
}

TEST(CCameraGencpTest, AnAcknowledgeLargerThanTheHostsBufferOverflowsIt)
{
    CCamera camera;
    // 12 bytes of header, 1024 of data and 100 added make 1136, which is 100 more than the buffer
    // below.
    camera.addAckFault(SAckFault(EAckFault::Longer, 100));
    const Bytes command = readMem(1, Map::Xml, 1024);
    camera.controlOut(command.data(), command.size());
    uint8_t buffer[1036];
    const STransfer got = camera.controlIn(buffer, sizeof(buffer), milliseconds(2000));
    EXPECT_EQ(got.status, ETransferStatus::Overflow);
    // The buffer is filled to its end, so the header is intact and can still be read: its length
    // field says 1024 + 100 = 1124.
    EXPECT_EQ(got.bytes, sizeof(buffer));
    EXPECT_EQ(getLe16(buffer + 8), 1124) << "the length field tells the whole";
}

}  // namespace
