// The emulated camera's stream generator through its stream endpoint: frames cut as the SIRM was
// programmed, the payload pattern, chunk payloads, where frames come from, and the stream faults.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GencpHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"
#include "u3vsim/Wire.h"

namespace {

using namespace Dadad::U3vsim;
using Dadad::Test::CGencpHost;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// An upper bound for data that should come, so a passing run seldom waits this long; five seconds
// leave room for a loaded machine.
constexpr milliseconds kFrameWait{5000};
// The price of checking that nothing comes: such a check sits out the whole wait, so it is kept
// short.
constexpr milliseconds kNoFrameWait{50};
// 3424256 bytes, which is 3344 whole packets of 1024. A full payload transfer therefore ends on a
// packet boundary and contains no short packet; the tests that count host transfers rely on this.
constexpr uint32_t kTransferSize = 0x344000;

struct SSirm
{
    // Number of whole transfers of kTransferSize; 0 for the 1000-byte frames used in most tests.
    uint32_t count = 0;
    // The part of the remainder that is a multiple of the alignment.
    uint32_t final1 = 0;
    // What is left below one alignment unit, so that count * kTransferSize + final1 + final2 is
    // exactly the payload.
    uint32_t final2 = 0;
};

// The host's stream set-up: the transfer sizes for the payload and the alignment the SIRM asks for,
// then the stream enabled.
SSirm programSirm(CGencpHost& host, uint64_t payload)
{
    // The top byte of the Info register is an exponent, not a size: 9 there means an alignment of
    // 512, the value that the sizes expected in these tests correspond to.
    const uint64_t alignment = uint64_t(1) << (host.read32(Map::Sirm + Sirm::Info) >> 24);
    SSirm sirm;
    // Worked for 10000000 bytes and an alignment of 512: two transfers take 6848512, the rest is
    // 3151488, of which 128 go to final transfer 2 and 3151360 to final transfer 1. For 1000 bytes
    // the split is 0, 512 and 488.
    sirm.count = static_cast<uint32_t>(payload / kTransferSize);
    const uint64_t rest = payload % kTransferSize;
    sirm.final2 = static_cast<uint32_t>(rest % alignment);
    sirm.final1 = static_cast<uint32_t>(rest - sirm.final2);
    // Control comes last because frames already asked for start to flow once the stream is
    // enabled, and they must find their sizes in place. The 512 bytes for leader and trailer are
    // room enough for the 52 and 32 bytes sent.
    const std::pair<uint64_t, uint32_t> writes[] = {{Sirm::MaxLeaderSize, 512},
                                                    {Sirm::PayloadTransferSize, kTransferSize},
                                                    {Sirm::PayloadTransferCount, sirm.count},
                                                    {Sirm::FinalTransfer1Size, sirm.final1},
                                                    {Sirm::FinalTransfer2Size, sirm.final2},
                                                    {Sirm::MaxTrailerSize, 512},
                                                    {Sirm::Control, 1}};
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // refused write is reported with its offset and the set-up goes on.
    for (const auto& [offset, value] : writes)
        EXPECT_TRUE(host.write32(Map::Sirm + offset, value)) << std::hex << offset;
    return sirm;
}

// One host transfer of at most `bytes`, checked against the status the caller expects. The result
// is shrunk to what arrived, so its size shows where a short packet ended the transfer. With the
// default status a timeout fails the test and yields whatever byte count the camera reported.
Bytes transfer(CCamera& camera, size_t bytes, ETransferStatus expected = ETransferStatus::Ok,
               milliseconds wait = kFrameWait)
{
    Bytes out(bytes);
    const STransfer got = camera.streamIn(out.data(), out.size(), wait);
    EXPECT_EQ(got.status, expected);
    out.resize(got.bytes);
    return out;
}

bool isLeader(const Bytes& block)
{
    // The size check comes first because a timed-out read gives an empty block and getLe32 needs
    // four bytes.
    return block.size() >= 4 && getLe32(block.data()) == Stream::kLeaderMagic;
}

bool isTrailer(const Bytes& block)
{
    return block.size() >= 4 && getLe32(block.data()) == Stream::kTrailerMagic;
}

// One frame as a host with large transfers sees it (each transfer ends at a short packet): leader,
// payload, trailer. A leader that turns up where a trailer was due is kept for the next frame.
class CFrameReader
{
public:
    // The camera is held by reference and has to outlive the reader.
    explicit CFrameReader(CCamera& camera)
        : m_camera(camera)
    {}
    struct SFrame
    {
        Bytes leader;
        Bytes payload;
        Bytes trailer;
    };
    // Collects blocks until a trailer, the next leader or a read without data. If the first block
    // is no leader, the frame comes back with that block in `leader` and the other two parts
    // empty, so callers check isLeader before they read offsets. A missing trailer shows as an
    // empty `trailer`.
    SFrame next(milliseconds wait = kFrameWait)
    {
        SFrame frame;
        // A leader kept by the previous call belongs to this frame and has already left the
        // camera; reading again here would skip it.
        frame.leader = m_kept.empty() ? read(wait) : m_kept;
        m_kept.clear();
        if (!isLeader(frame.leader))
            return frame;
        // after a frame without trailer nothing may come: a timeout ends it then
        const milliseconds rest = wait < kNoFrameWait * 4 ? wait : kNoFrameWait * 4;
        // Later blocks are awaited for 200 ms at most, or for `wait` if that is shorter. A
        // 1000-byte frame passes here three times: 512 bytes, 488 bytes, then the trailer.
        for (;;) {
            Bytes got = read(rest);
            if (got.empty() || isTrailer(got)) {
                frame.trailer = got;
                return frame;
            }
            // The frame lost its trailer and the next one has begun. Its leader can't be put back
            // into the camera, so it is stored for the next call.
            if (isLeader(got)) {
                m_kept = got;
                return frame;
            }
            // Appending makes the payload independent of how many transfers carried it.
            frame.payload.insert(frame.payload.end(), got.begin(), got.end());
        }
    }

private:
    Bytes read(milliseconds wait)
    {
        Bytes out(kTransfer);
        const STransfer got = m_camera.streamIn(out.data(), out.size(), wait);
        // A timeout and every other failure become an empty block, which next() takes as the end
        // of the frame.
        out.resize(got.status == ETransferStatus::Ok ? got.bytes : 0);
        return out;
    }
    // 1 MiB, far more than a block of the small frames read here, so a transfer ends at a short
    // packet and not because the buffer is full.
    static constexpr size_t kTransfer = 1 << 20;
    CCamera& m_camera;
    Bytes m_kept;
};

TEST(CCameraStreamTest, TenMegabytesComeCutAsTheSirmWasProgrammedAndFollowThePattern)
{
    SConfig config;
    config.width = 4000;
    config.height = 2500;
    CCamera camera(config);
    CGencpHost host(camera);
    // 4000 * 2500 pixels of one byte each in Mono8.
    ASSERT_EQ(host.read32(Map::PayloadSize), 10000000u);
    const SSirm sirm = programSirm(host, 10000000);
    EXPECT_EQ(sirm.count, 2u);
    EXPECT_EQ(sirm.final1, 3151360u);
    EXPECT_EQ(sirm.final2, 128u);
    ASSERT_TRUE(host.write32(Map::AcquisitionStart, 1));

    // the host asks for each transfer with the size the SIRM says, as the kernel module does
    const Bytes leader = transfer(camera, 512);
    // An ASSERT, because the fixed offsets read below would lie outside a shorter leader.
    ASSERT_EQ(leader.size(), 52u);
    EXPECT_EQ(getLe32(&leader[0]), Stream::kLeaderMagic);
    EXPECT_EQ(getLe16(&leader[6]), 52);
    // Taken from the leader because the trailer must repeat it and the payload pattern is computed
    // from it.
    const uint64_t blockId = getLe64(&leader[8]);
    EXPECT_EQ(blockId, 1u);
    EXPECT_EQ(getLe16(&leader[18]), Stream::Image);
    EXPECT_EQ(getLe32(&leader[28]), Pixel::Mono8);
    EXPECT_EQ(getLe32(&leader[32]), 4000u);
    EXPECT_EQ(getLe32(&leader[36]), 2500u);
    Bytes payload;
    // The SIRM's order: both whole transfers, then final transfer 1 and final transfer 2. Each
    // request is filled exactly, so these reads do not depend on a short packet to end.
    const size_t sizes[] = {kTransferSize, kTransferSize, 3151360, 128};
    for (const size_t size : sizes) {
        const Bytes part = transfer(camera, size);
        EXPECT_EQ(part.size(), size);
        payload.insert(payload.end(), part.begin(), part.end());
    }
    const Bytes trailer = transfer(camera, 512);
    ASSERT_EQ(trailer.size(), 32u);
    EXPECT_EQ(getLe32(&trailer[0]), Stream::kTrailerMagic);
    EXPECT_EQ(getLe64(&trailer[8]), blockId);
    EXPECT_EQ(getLe16(&trailer[16]), 0) << "status";
    EXPECT_EQ(getLe64(&trailer[20]), 10000000u) << "valid payload size";
    EXPECT_EQ(getLe32(&trailer[28]), 2500u);
    ASSERT_EQ(payload.size(), 10000000u);
    // patternMismatch gives the index of the first wrong byte, or the length if all match;
    // equality with the size therefore means that the whole payload is right.
    EXPECT_EQ(patternMismatch(blockId, 0, payload.data(), payload.size()), payload.size()) << "every byte";
    EXPECT_EQ(camera.streamStats().trailers, 1u);
}

TEST(CCameraStreamTest, SixtyFourKibibyteTransfersEndAtTheShortPacketsOfTheFinalTransfersAndBlocks)
{
    SConfig config;
    config.width = 4000;
    config.height = 2500;
    CCamera camera(config);
    CGencpHost host(camera);
    programSirm(host, 10000000);
    camera.sendFrames(1);
    std::vector<size_t> sizes;
    // The buffer no longer matches the SIRM's sizes, so only short packets and full buffers decide
    // where a transfer ends. An empty result stops the loop if the trailer fails to come.
    for (Bytes got = transfer(camera, 65536); !got.empty(); got = transfer(camera, 65536)) {
        sizes.push_back(got.size());
        if (isTrailer(got))
            break;
    }
    // The whole transfers and final transfer 1 run together as 9999872 bytes, since there is no
    // short packet between them: 152 buffers of 65536 and 38400 left over. 38400 is 37 packets of
    // 1024 and one of 512, and that short one ends the transfer.
    const size_t full = (2 * kTransferSize + 3151360) / 65536;
    std::vector<size_t> expected{52};
    expected.insert(expected.end(), full, 65536);
    expected.push_back((2 * kTransferSize + 3151360) % 65536);  // where final transfer 1 ends
    expected.push_back(128);
    expected.push_back(32);
    EXPECT_EQ(sizes, expected);
}

TEST(CCameraStreamTest, AChunkPayloadWalksBackFromItsEndToItsChunksAndItsImage)
{
    // Both payload types carry the same chunks; they differ in the leader.
    for (const uint16_t payloadType : {Stream::ImageExtendedChunk, Stream::Chunk}) {
        SCOPED_TRACE(payloadType);
        SConfig config;
        config.width = 100;
        config.height = 10;
        config.chunkPayloadType = payloadType;
        CCamera camera(config);
        CGencpHost host(camera);
        ASSERT_TRUE(host.write32(Map::ChunkModeActive, 1));
        ASSERT_TRUE(host.write32(Map::ChunkEnableBase + 4 * Map::ChunkTimestamp, 1));
        ASSERT_TRUE(host.write32(Map::ChunkEnableBase + 4 * Map::ChunkFrameId, 1));
        // Read after the chunks are enabled, because they count towards the size: 1000 image
        // bytes, 8 for the image chunk's id and length, and 8 + 8 each for timestamp and frame id,
        // 1040 in all.
        const uint32_t payloadSize = host.read32(Map::PayloadSize);
        ASSERT_EQ(payloadSize, 1000u + 8 + 16 + 16);
        programSirm(host, payloadSize);
        camera.sendFrames(1);
        CFrameReader reader(camera);
        const CFrameReader::SFrame frame = reader.next();
        ASSERT_TRUE(isLeader(frame.leader));
        EXPECT_EQ(getLe16(&frame.leader[18]), payloadType);
        // A Chunk leader stops after the timestamp at offset 20, hence 20 + 8 = 28 bytes. The
        // longer leader goes on with the pixel format and the image's dimensions.
        EXPECT_EQ(frame.leader.size(), payloadType == Stream::Chunk ? 28u : 52u);
        const uint64_t blockId = getLe64(&frame.leader[8]);
        const uint64_t timestamp = getLe64(&frame.leader[20]);
        ASSERT_EQ(frame.payload.size(), payloadSize);
        EXPECT_EQ(getLe64(&frame.trailer[20]), payloadSize);

        struct SChunkSeen
        {
            uint32_t id;
            size_t at;
            uint32_t length;
        };
        std::vector<SChunkSeen> seen;
        // Each chunk is its data followed by a 4-byte id and a 4-byte length, so it can be found
        // only from behind. From 1040 the walk finds length 8 and data at 1024, from 1024 length 8
        // and data at 1008, from 1008 length 1000 and data at 0. The limit of 10 keeps wrong
        // lengths from filling the list.
        for (size_t end = frame.payload.size(); end >= 8 && seen.size() < 10;) {
            const uint32_t length = getLe32(&frame.payload[end - 4]);
            const uint32_t id = getLe32(&frame.payload[end - 8]);
            ASSERT_LE(length + 8, end);
            seen.push_back({id, end - 8 - length, length});
            end -= 8 + length;
        }
        // The walk runs backwards, so `seen` starts with the last chunk of the payload and ends
        // with the image.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].id, Map::FrameIdChunkId);
        EXPECT_EQ(seen[0].length, 8u);
        EXPECT_EQ(getLe64(&frame.payload[seen[0].at]), blockId);
        EXPECT_EQ(seen[1].id, Map::TimestampChunkId);
        EXPECT_EQ(getLe64(&frame.payload[seen[1].at]), timestamp);
        EXPECT_EQ(seen[2].id, Map::ImageChunkId);
        EXPECT_EQ(seen[2].at, 0u) << "the image opens the payload";
        EXPECT_EQ(seen[2].length, 1000u);
        EXPECT_EQ(patternMismatch(blockId, 0, frame.payload.data(), 1000), 1000u);
    }
}

TEST(CCameraStreamTest, FramesComeOnlyWhileTheStreamIsEnabledFromTheirSource)
{
    SConfig config;
    config.width = 100;
    config.height = 10;
    CCamera camera(config);
    CGencpHost host(camera);
    // Tells whether a frame starts within `wait`, and drains it if so. Without the three extra
    // reads the next call would meet the remains of this frame and report no leader. Three is
    // right for 1000 bytes only: 512, 488 and the trailer.
    auto leaderComes = [&camera](milliseconds wait) {
        Bytes out(512);
        const STransfer got = camera.streamIn(out.data(), out.size(), wait);
        out.resize(got.bytes);
        const bool leader = got.status == ETransferStatus::Ok && isLeader(out);
        for (int i = 0; leader && i < 3; ++i)  // the rest of the frame: final 1, final 2, trailer
            camera.streamIn(out.data(), 512, wait);
        return leader;
    };
    // Asked for before the stream is enabled: the request is kept, and the frame goes out once
    // programSirm has set Control.
    camera.sendFrames(1);
    EXPECT_FALSE(leaderComes(kNoFrameWait)) << "the stream is not enabled";
    programSirm(host, 1000);
    EXPECT_TRUE(leaderComes(kFrameWait)) << "the frame asked for, now sent";
    EXPECT_FALSE(leaderComes(kNoFrameWait)) << "no acquisition";

    ASSERT_TRUE(host.write32(Map::TriggerMode, 1));
    ASSERT_TRUE(host.write32(Map::AcquisitionStart, 1));
    EXPECT_FALSE(leaderComes(kNoFrameWait)) << "waiting for a trigger";
    // The last argument 0 asks for no acknowledge, so the command can go straight to controlOut
    // with no answer to collect. The data is the value 1 in little-endian order.
    const Bytes trigger = makeWriteMem(host.nextId(), Map::SoftwareTrigger, {1, 0, 0, 0}, 0);
    camera.controlOut(trigger.data(), trigger.size());
    EXPECT_TRUE(leaderComes(kFrameWait));
    EXPECT_FALSE(leaderComes(kNoFrameWait)) << "one frame per trigger";

    // Acquisition is still running, so leaving trigger mode is enough to start the free run.
    ASSERT_TRUE(host.write32(Map::TriggerMode, 0));
    EXPECT_TRUE(leaderComes(kFrameWait)) << "free run";
    EXPECT_TRUE(leaderComes(kFrameWait));
    ASSERT_TRUE(host.write32(Map::AcquisitionStop, 1));
    EXPECT_FALSE(leaderComes(kNoFrameWait));
    // One frame asked for, one triggered and two from the free run.
    EXPECT_EQ(camera.streamStats().frames, 4u);
}

TEST(CCameraStreamTest, FreeRunKeepsToItsRate)
{
    SConfig config;
    config.width = 100;
    config.height = 10;
    config.frameRate = 50;
    CCamera camera(config);
    CGencpHost host(camera);
    programSirm(host, 1000);
    ASSERT_TRUE(host.write32(Map::AcquisitionStart, 1));
    CFrameReader reader(camera);
    const auto start = std::chrono::steady_clock::now();
    // Six frames span five periods of 20 ms. Only a lower bound is checked, so a slow machine
    // cannot fail the test.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(isTrailer(reader.next().trailer));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(100)) << "5 periods of 20 ms at least";
}

TEST(CCameraStreamTest, EachStreamFaultShowsInTheFramesItTouches)
{
    struct SSeen
    {
        uint64_t blockId;
        size_t leaderBytes;
        size_t payloadBytes;
        bool trailer;
        // Compared only where a trailer is expected, as is validSize; the rows without a trailer
        // leave both 0.
        uint16_t status;
        uint64_t validSize;
    };
    SStreamFault second(EStreamFault::NoTrailer);
    // The fault passes over one frame and strikes the second.
    second.after = 1;
    const struct
    {
        const char* what;
        std::optional<SStreamFault> fault;
        // Two frames per row, to show whether a fault lasts. A gap of 3 makes the first block 1 +
        // 3 = 4 and numbering goes on at 5, likewise 100 is followed by 101; the other faults
        // leave the untouched frame normal. A short payload of 600 still has 1000 in its trailer,
        // so a host can see the difference.
        std::vector<SSeen> frames;
    } rows[] = {
        {"none", std::nullopt, {{1, 52, 1000, true, 0, 1000}, {2, 52, 1000, true, 0, 1000}}},
        {"a block-id gap",
         SStreamFault(EStreamFault::BlockIdGap, 3),
         {{4, 52, 1000, true, 0, 1000}, {5, 52, 1000, true, 0, 1000}}},
        {"a restart",
         SStreamFault(EStreamFault::BlockIdRestart, 100),
         {{100, 52, 1000, true, 0, 1000}, {101, 52, 1000, true, 0, 1000}}},
        {"no trailer",
         SStreamFault(EStreamFault::NoTrailer),
         {{1, 52, 1000, false, 0, 0}, {2, 52, 1000, true, 0, 1000}}},
        {"no trailer on the second frame", second, {{1, 52, 1000, true, 0, 1000}, {2, 52, 1000, false, 0, 0}}},
        {"a short payload",
         SStreamFault(EStreamFault::ShortPayload, 600),
         {{1, 52, 600, true, 0, 1000}, {2, 52, 1000, true, 0, 1000}}},
        {"another valid size",
         SStreamFault(EStreamFault::OtherValidSize, 77),
         {{1, 52, 1000, true, 0, 77}, {2, 52, 1000, true, 0, 1000}}},
        {"an error status",
         SStreamFault(EStreamFault::ErrorStatus, 0xA100),
         {{1, 52, 1000, true, 0xA100, 1000}, {2, 52, 1000, true, 0, 1000}}},
        {"a short leader",
         SStreamFault(EStreamFault::ShortLeader, 40),
         {{1, 40, 1000, true, 0, 1000}, {2, 52, 1000, true, 0, 1000}}},
    };
    // A fresh camera per row, so that block ids start at 1 and no fault carries over.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SConfig config;
        config.width = 100;
        config.height = 10;
        CCamera camera(config);
        CGencpHost host(camera);
        programSirm(host, 1000);
        if (row.fault)
            camera.addStreamFault(*row.fault);
        // Asked for after the fault is in place, so that the first frame already meets it.
        camera.sendFrames(2);
        CFrameReader reader(camera);
        for (size_t i = 0; i < row.frames.size(); ++i) {
            SCOPED_TRACE(i);
            // Without a trailer the frame ends in one of two ways: the first frame when the second
            // leader turns up, the second frame when the read times out.
            const CFrameReader::SFrame frame = reader.next();
            const SSeen& want = row.frames[i];
            ASSERT_TRUE(isLeader(frame.leader));
            EXPECT_EQ(getLe64(&frame.leader[8]), want.blockId);
            EXPECT_EQ(frame.leader.size(), want.leaderBytes);
            EXPECT_EQ(getLe16(&frame.leader[6]), want.leaderBytes) << "the size field follows";
            EXPECT_EQ(frame.payload.size(), want.payloadBytes);
            EXPECT_EQ(patternMismatch(want.blockId, 0, frame.payload.data(), frame.payload.size()),
                      frame.payload.size());
            // An ASSERT, since the trailer's offsets below may be read only if there is one.
            ASSERT_EQ(isTrailer(frame.trailer), want.trailer);
            if (want.trailer) {
                EXPECT_EQ(getLe64(&frame.trailer[8]), want.blockId);
                EXPECT_EQ(getLe16(&frame.trailer[16]), want.status);
                EXPECT_EQ(getLe64(&frame.trailer[20]), want.validSize);
            }
        }
    }
}

TEST(CCameraStreamTest, APayloadLargerThanTheProgrammedTransfersIsCutAndSaysSo)
{
    SConfig config;
    config.width = 100;
    config.height = 10;
    CCamera camera(config);
    CGencpHost host(camera);
    programSirm(host, 1000);
    // Written after the stream was enabled and before a frame is asked for; the frame is cut by
    // the new value. 512 + 0 bytes are now programmed for a payload of 1000, so 488 are not sent.
    ASSERT_TRUE(host.write32(Map::Sirm + Sirm::FinalTransfer2Size, 0));
    camera.sendFrames(1);
    CFrameReader reader(camera);
    const CFrameReader::SFrame frame = reader.next();
    EXPECT_EQ(frame.payload.size(), 512u) << "final transfer 1 only";
    ASSERT_TRUE(isTrailer(frame.trailer));
    // The trailer gives the bytes that were sent, not the size of the image.
    EXPECT_EQ(getLe64(&frame.trailer[20]), 512u);
    EXPECT_EQ(getLe16(&frame.trailer[16]), Stream::StatusDataOverrun);
}

TEST(CCameraStreamTest, ATransferSmallerThanAPacketOverflowsAndLosesThePacketsRest)
{
    SConfig config;
    config.width = 100;
    config.height = 10;
    CCamera camera(config);
    CGencpHost host(camera);
    programSirm(host, 1000);
    camera.sendFrames(1);
    // The leader is a single packet of 52 bytes: 20 fit and the other 32 are dropped instead of
    // being served to the next transfer.
    const Bytes cut = transfer(camera, 20, ETransferStatus::Overflow);
    EXPECT_EQ(cut.size(), 20u);
    EXPECT_EQ(getLe32(cut.data()), Stream::kLeaderMagic);
    const Bytes next = transfer(camera, 4096);
    // The 4096-byte transfer ends after 512 bytes because that packet is shorter than 1024.
    EXPECT_EQ(next.size(), 512u) << "final transfer 1; the leader's rest is gone";
}

TEST(CCameraStreamTest, DisablingTheStreamAbandonsTheFrameAndEnablingStartsAgainAtBlockOne)
{
    SConfig config;
    config.width = 100;
    config.height = 10;
    CCamera camera(config);
    CGencpHost host(camera);
    programSirm(host, 1000);
    // Two frames, so that one is left to send after the first is abandoned.
    camera.sendFrames(2);
    // Takes the leader alone, which leaves the frame unfinished when the stream is disabled.
    EXPECT_TRUE(isLeader(transfer(camera, 512)));
    ASSERT_TRUE(host.write32(Map::Sirm + Sirm::Control, 0));
    EXPECT_EQ(camera.streamStats().abandoned, 1u);
    ASSERT_TRUE(host.write32(Map::Sirm + Sirm::Control, 1));
    const Bytes leader = transfer(camera, 512);
    ASSERT_TRUE(isLeader(leader));
    // Without the restart of the numbering the second frame would be block 2.
    EXPECT_EQ(getLe64(&leader[8]), 1u);
}

TEST(CCameraStreamTest, ThePatternDependsOnBlockAndOffsetAndShowsAnyChangedByte)
{
    Bytes a(1000);
    // Block 5 from payload offset 3, so a[i] is the pattern byte at offset 3 + i. A start other
    // than 0 shows that the offset is counted in.
    fillPattern(5, 3, a.data(), a.size());
    for (size_t i = 0; i < a.size(); i += 97)
        EXPECT_EQ(a[i], patternByte(5, 3 + i)) << i;
    EXPECT_EQ(patternMismatch(5, 3, a.data(), a.size()), a.size());
    EXPECT_NE(patternMismatch(6, 3, a.data(), a.size()), a.size()) << "another block";
    EXPECT_NE(patternMismatch(5, 4, a.data(), a.size()), a.size()) << "shifted by a byte";
    a[611] ^= 0x10;
    // The index is counted from the start of the buffer, not of the payload: 611, not 3 + 611 =
    // 614.
    EXPECT_EQ(patternMismatch(5, 3, a.data(), a.size()), 611u);
}

}  // namespace
