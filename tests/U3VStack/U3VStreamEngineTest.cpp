// The user-space stream engine fed transfer by transfer with blocks the emulated camera's generator
// makes: reassembly and its faults, the slots' cycle, the grab strategies, the fetch's deadline, the
// frame blocks' lifetime across a change of size, and the counters.
#include "U3VStack/Src/U3VStreamEngine.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"

namespace Vorna {
namespace QXGenTL {
namespace {

namespace Sim = Dadad::U3vsim;
using Bytes = std::vector<uint8_t>;
using Component::TComPtr;

// Three payload transfers of 1024 bytes and a final one of 512: the frame size of every test here.
constexpr uint32_t kTransfer = 1024;
// Half of kTransfer, so the last payload block of a default frame has a length of its own and a
// mix-up of the two sizes shows.
constexpr uint32_t kFinal = 512;
// 3 * 1024 + 512 = 3584 bytes. It divides evenly by the 64 pixels leader() uses as width, which
// gives a height of 56.
constexpr uint32_t kPayload = 3 * kTransfer + kFinal;

// The defaults add up to kPayload. A final size of 0 means that transfer is not part of the frame:
// streamInfo(8, 0) describes 8 * 1024 = 8192 bytes without a short end, streamInfo(3, 512, 1024)
// describes 3072 + 512 + 1024 = 4608.
U3VStreamInfo streamInfo(uint32_t transferCount = 3, uint32_t final1 = kFinal, uint32_t final2 = 0)
{
    U3VStreamInfo info = {};
    info.PayloadTransferSize = kTransfer;
    info.PayloadTransferCount = transferCount;
    info.PayloadFinalTransfer1Size = final1;
    info.PayloadFinalTransfer2Size = final2;
    return info;
}

// SIZE_MAX leaves the leader at its full length; a smaller number, such as the 27 in the table
// below, gives a cut one.
Bytes leader(uint64_t blockId, size_t bytes = SIZE_MAX)
{
    Sim::SLeader l;
    l.blockId = blockId;
    l.payloadType = Sim::Stream::Image;
    l.timestamp = 1000 + blockId;
    l.pixelFormat = Sim::Pixel::Mono8;
    l.width = 64;
    // The height stays 56 when frame() builds 4608 or 8192 bytes, so those cases rest on the
    // transfer sizes and the trailer's valid size, not on the geometry.
    l.height = kPayload / 64;
    return Sim::makeLeader(l, bytes);
}

// validSize is what the trailer claims, independent of the bytes really sent. Rows of the table
// make the two disagree to see which frames the engine refuses.
Bytes trailer(uint64_t blockId, uint64_t validSize = kPayload)
{
    Sim::STrailer t;
    t.blockId = blockId;
    t.validPayloadSize = validSize;
    return Sim::makeTrailer(t);
}

// The bytes depend on the block id and the offset in the frame, so data from another frame or at a
// wrong position fails the check in fetchAll().
Bytes payload(uint64_t blockId, uint64_t offset, size_t bytes)
{
    Bytes out(bytes);
    Sim::fillPattern(blockId, offset, out.data(), bytes);
    return out;
}

// The block comes by value, so the caller's copy keeps its length.
Bytes cut(Bytes block, size_t bytes)
{
    block.resize(bytes);
    return block;
}

Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The transfers of one whole frame as the camera sends them.
std::vector<Bytes> frame(uint64_t blockId, uint32_t bytes = kPayload)
{
    std::vector<Bytes> out{leader(blockId)};
    // For 3584 bytes this gives offsets 0, 1024 and 2048 with 1024 bytes and 3072 with the
    // remaining 512. For 8192 it gives eight full transfers and no short one.
    for (uint32_t at = 0; at < bytes; at += kTransfer)
        out.push_back(payload(blockId, at, std::min(kTransfer, bytes - at)));
    // The trailer claims exactly the bytes sent, which makes the frame complete for an engine set
    // to that size.
    out.push_back(trailer(blockId, bytes));
    return out;
}

// A test calls start(), pushes transfers in with feed() on its own thread, then looks at frames,
// counters and events. Nothing waits between feeding and looking, so the tests rely on
// decodeBulk() having done its work, the event callback included, when it returns.
class CEngineTest : public ::testing::Test
{
protected:
    // The fixture's address serves twice: as the engine's handle, which onEvent() compares, and as
    // the callback's user data, from which onEvent() finds the fixture.
    CEngineTest()
        : m_engine(this, "ENGINE-TEST")
    {
        m_engine.setStreamEventCallback(&CEngineTest::onEvent, this);
    }

    // buffers frame buffers queued, blocks bound, reception started.
    void start(unsigned buffers, EGrabStrategy strategy = grabStrartegySequential,
               const U3VStreamInfo& info = streamInfo())
    {
        // The slot count comes first, because queueBuffer() refuses buffers beyond it. The payload
        // size and requestBuffers() follow once the buffers are queued, and begin() comes last.
        m_engine.setQueueCount(buffers);
        for (unsigned i = 0; i < buffers; ++i) {
            TComPtr<ITLFrameBuffer> buffer(new CU3VFrameBuffer(), nullptr);
            // The fixture keeps a reference of its own, so that a test can queue the same objects
            // again after end().
            m_buffers.push_back(buffer);
            // A failed ASSERT in this helper leaves start() only; the calling test goes on and
            // fails in its later checks.
            ASSERT_TRUE(m_engine.queueBuffer(buffer));
        }
        // The size is the sum over the transfers: 3 * 1024 + 512 + 0 = 3584 by default, 4608 for
        // the row with a second final transfer.
        m_engine.setPayloadSize(info.PayloadTransferCount * info.PayloadTransferSize + info.PayloadFinalTransfer1Size +
                                info.PayloadFinalTransfer2Size);
        ASSERT_TRUE(m_engine.requestBuffers(info));
        m_engine.begin(strategy);
    }

    // Transfers go in one by one, not as a single run of bytes, because where one ends is part of
    // what the tests vary.
    void feed(const std::vector<Bytes>& transfers)
    {
        for (const Bytes& t : transfers)
            m_engine.decodeBulk(t.data(), static_cast<uint32_t>(t.size()));
    }

    U3VStreamStatisticsInfo stats()
    {
        U3VStreamStatisticsInfo s = {};
        // EXPECT, since an ASSERT does not compile in a function that returns a value. If the call
        // fails, the caller gets the zeros set above.
        EXPECT_TRUE(m_engine.getStreamStatistics(&s));
        return s;
    }

    // Block ids of the frames fetched now, each checked against the pattern.
    std::vector<uint64_t> fetchAll(std::vector<TComPtr<ITLFrameBuffer>>* held = nullptr)
    {
        std::vector<uint64_t> ids;
        // The loop normally ends at the first fetch that finds nothing. The bound of 16, above the
        // number of frames in these tests, keeps an engine that never runs dry from hanging the
        // test.
        for (int i = 0; i < 16; ++i) {
            TComPtr<ITLFrameBuffer> buffer;
            // A timeout of 0 takes what is finished now and does not wait for more.
            if (!m_engine.getNextBuffer(buffer, 0))
                break;
            unsigned long id = 0;
            buffer->getBlockId(&id);
            unsigned char* image = nullptr;
            unsigned int size = 0;
            EXPECT_TRUE(buffer->getImage(image));
            EXPECT_TRUE(buffer->getImageSize(size));
            // A result equal to the size means no byte differed; a smaller one fails and is
            // printed together with the frame's id.
            EXPECT_EQ(Sim::patternMismatch(id, 0, image, size), size) << "frame " << id;
            ids.push_back(id);
            // A caller that passes held keeps the frame referenced after the return. Fetching
            // takes a buffer out of the engine's cycle until queueBuffer() puts it back.
            if (held != nullptr)
                held->push_back(buffer);
        }
        return ids;
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::pair<uint32_t, uint64_t>> events()
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        return m_events;
    }

    // Static, because the engine takes a plain function pointer. The pair of type and block id is
    // stored in order of arrival, which the comparisons with expected lists depend on.
    static void onEvent(HANDLE handle, StreamEventInfo* event, void* userData)
    {
        auto* self = static_cast<CEngineTest*>(userData);
        EXPECT_EQ(handle, self);
        EXPECT_EQ(event->channel, 0u);
        std::lock_guard<std::mutex> lock(self->m_eventMutex);
        self->m_events.emplace_back(event->type, event->blockId);
    }

    CU3VStreamEngine m_engine;
    std::vector<TComPtr<ITLFrameBuffer>> m_buffers;
    std::mutex m_eventMutex;
    std::vector<std::pair<uint32_t, uint64_t>> m_events;
};

// The rows share one engine, each after a fresh stop and start, so the table also checks that
// nothing of one row's frames, events or counters reaches the next.
TEST_F(CEngineTest, InjectedTransfers)
{
    using Events = std::vector<std::pair<uint32_t, uint64_t>>;
    // The last payload transfer of frame 1 carries the trailer behind it.
    std::vector<Bytes> trailerInLast = frame(1);
    // Drops the separate trailer and appends the same bytes to the 512-byte payload end: six
    // transfers become five, and the engine has to find the trailer inside the last one.
    trailerInLast.pop_back();
    trailerInLast.back() = join(trailerInLast.back(), trailer(1));
    // A payload sent with a final transfer 1 that ends in a short packet and a final transfer 2 after it.
    const std::vector<Bytes> shortFinal1 = {leader(1),
                                            payload(1, 0, 1024),
                                            payload(1, 1024, 1024),
                                            payload(1, 2048, 1024),
                                            payload(1, 3072, 512),
                                            payload(1, 3584, 1024),
                                            trailer(1, 4608)};
    // The row with 2^32 + 3584 has the same low 32 bits as the right size, so a valid size
    // narrowed to 32 bits before the comparison would wrongly accept the frame. The 1u << 20 row
    // claims far more than the block holds; its second frame also sends 5 * 1024 = 5120 bytes for
    // a block of 3584.
    struct SRow
    {
        const char* name;
        std::vector<std::vector<Bytes>> frames;
        U3VStreamInfo info;
        std::vector<uint64_t> fetched;
        uint32_t lost, missing, received;
        // In the row of short blocks, the 27-byte leader opens no frame, so its payload belongs to
        // none and causes no event. Frame 2 did open, but its cut trailer does not close it, so it
        // counts as lost and is reported as {3, 2}.
        Events events;
    };
    // Missing ids are the gap between neighbours: from 5 to 8 the ids 6 and 7 are absent, so 2.
    // From 5 back to 2 the id falls, which is taken as a restart and adds 0. In the row with valid
    // size 3072, frame 1 is lost because 3584 bytes came, and frame 2 with 3072 bytes is then
    // whole.
    const SRow rows[] = {
        {"one whole frame", {frame(1)}, streamInfo(), {1}, 0, 0, 1, {}},
        {"payload end and trailer in one transfer", {trailerInLast}, streamInfo(), {1}, 0, 0, 1, {}},
        {"a short final transfer 1 inside the payload is taken",
         {shortFinal1, frame(2, 4608)},
         streamInfo(3, 512, 1024),
         {1, 2},
         0,
         0,
         2,
         {}},
        {"a leader without trailer",
         {{leader(1), payload(1, 0, 1024)}, frame(2)},
         streamInfo(),
         {2},
         1,
         0,
         1,
         {{3, 1}}},
        {"block ids 5 then 8", {frame(5), frame(8)}, streamInfo(), {5, 8}, 0, 2, 2, {}},
        {"a restart counts no gap", {frame(5), frame(2), frame(3)}, streamInfo(), {5, 2, 3}, 0, 0, 3, {}},
        {"short leaders and trailers are ignored",
         {{leader(1, 27), payload(1, 0, 1024)}, {leader(2), payload(2, 0, 1024), cut(trailer(2), 27)}, frame(3)},
         streamInfo(),
         {3},
         1,
         0,
         1,
         {{3, 2}}},
        {"a trailer before any payload is ignored",
         {{leader(1), trailer(1)}, frame(2)},
         streamInfo(),
         {2},
         1,
         0,
         1,
         {{3, 1}}},
        {"a smaller valid size ends that frame incomplete and sizes the next",
         {{leader(1), payload(1, 0, 1024), payload(1, 1024, 1024), payload(1, 2048, 1024), payload(1, 3072, 512),
           trailer(1, 3072)},
          frame(2, 3072)},
         streamInfo(),
         {2},
         1,
         0,
         1,
         {{3, 1}}},
        {"a valid size past the block never grows the payload past it",
         {{leader(1), payload(1, 0, 1024), payload(1, 1024, 1024), payload(1, 2048, 1024), payload(1, 3072, 512),
           trailer(1, 1u << 20)},
          {leader(2), payload(2, 0, 1024), payload(2, 1024, 1024), payload(2, 2048, 1024), payload(2, 3072, 1024),
           payload(2, 4096, 1024), trailer(2, 1u << 20)},
          frame(3)},
         streamInfo(),
         {3},
         2,
         0,
         1,
         {{3, 1}, {3, 2}}},
        {"a valid size of 2^32 and the payload size is not that size",
         {{leader(1), payload(1, 0, 1024), payload(1, 1024, 1024), payload(1, 2048, 1024), payload(1, 3072, 512),
           trailer(1, (uint64_t(1) << 32) + kPayload)},
          frame(2)},
         streamInfo(),
         {2},
         1,
         0,
         1,
         {{3, 1}}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Lets go of the previous row's buffers; start() fills the list anew.
        m_buffers.clear();
        {
            // The lock ends with this block. Held across end() or start(), it would deadlock if an
            // event were delivered there on this thread, since onEvent() takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_eventMutex);
            m_events.clear();
        }
        m_engine.end();
        // Four slots are more than the three frames of the longest rows, so no row loses a frame
        // to overwriting. The counters are compared with this row's numbers alone, so the restart
        // has to begin them at zero.
        start(4, grabStrartegySequential, row.info);
        for (const auto& f : row.frames)
            feed(f);
        EXPECT_EQ(fetchAll(), row.fetched);
        const U3VStreamStatisticsInfo s = stats();
        EXPECT_EQ(s.lostPacketBlock, row.lost);
        EXPECT_EQ(s.missingBlockID, row.missing);
        EXPECT_EQ(s.imageReceived, row.received);
        EXPECT_EQ(s.overrideImage, 0u);
        EXPECT_EQ(events(), row.events);
        uint32_t lost = 0;
        EXPECT_TRUE(m_engine.getLostFrameCount(&lost));
        // The total has to be the sum of the four causes: for ids 5 then 8 it is 0 + 0 + 0 + 2 =
        // 2.
        EXPECT_EQ(lost, s.imageError + s.lostPacketBlock + s.overrideImage + s.missingBlockID);
    }
}

TEST_F(CEngineTest, WithoutAFreeSlotTheOlderFinishedFrameIsOverwritten)
{
    // Frames 1 and 2 fill both slots and nobody fetches them. Frame 3 then finds no free slot and
    // takes that of frame 1, the older one.
    start(2);
    feed(frame(1));
    feed(frame(2));
    feed(frame(3));
    EXPECT_EQ(fetchAll(), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(stats().overrideImage, 1u);
    // The event names the frame that was destroyed, 1, not frame 3 that took its place.
    EXPECT_EQ(events(), (std::vector<std::pair<uint32_t, uint64_t>>{{2, 1}}));
    uint32_t lost = 0;
    EXPECT_TRUE(m_engine.getLostFrameCount(&lost));
    EXPECT_EQ(lost, 1u);
}

TEST_F(CEngineTest, LatestImageReturnsTheNewestAndGivesTheOthersBack)
{
    start(3, grabStrartegyLatestImage);
    feed(frame(1));
    feed(frame(2));
    feed(frame(3));
    std::vector<TComPtr<ITLFrameBuffer>> held;
    // The second fetch already finds nothing: returning 3 released 1 and 2. Frame 3 stays in held
    // and is not queued back, so two slots remain for what follows.
    EXPECT_EQ(fetchAll(&held), (std::vector<uint64_t>{3}));
    // the two older slots take the next two frames without overwriting anything
    feed(frame(4));
    feed(frame(5));
    // Had frames 1 and 2 still counted as finished, 4 and 5 would have had to overwrite them and
    // this would be 2.
    EXPECT_EQ(stats().overrideImage, 0u);
    EXPECT_EQ(fetchAll(), (std::vector<uint64_t>{5}));
}

TEST_F(CEngineTest, ClearFrameBufferGivesFinishedSlotsBack)
{
    start(2);
    feed(frame(1));
    feed(frame(2));
    // Both slots are finished here. Without this call frames 3 and 4 would overwrite 1 and 2, and
    // the counter at the end would show 2.
    EXPECT_TRUE(m_engine.clearFrameBuffer());
    feed(frame(3));
    feed(frame(4));
    EXPECT_EQ(fetchAll(), (std::vector<uint64_t>{3, 4}));
    EXPECT_EQ(stats().overrideImage, 0u);
}

TEST_F(CEngineTest, FetchTimesOutAndEndsWhenReceptionStops)
{
    start(2);
    TComPtr<ITLFrameBuffer> buffer;
    const auto quiet = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_engine.getNextBuffer(buffer, 200));
    const auto waited = std::chrono::steady_clock::now() - quiet;
    // The lower bound leaves 50 ms of tolerance below the requested 200.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LE(waited, std::chrono::milliseconds(200 + 150)) << "a loaded machine wakes a little late";

    // Stops reception from a second thread while this one is blocked in the fetch below, whose 10
    // s timeout is far beyond the 1150 ms allowed for it to return.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_engine.end();
    });
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_engine.getNextBuffer(buffer, 10000));
    const auto ended = std::chrono::steady_clock::now() - stopping;
    // The join comes before the remaining checks, since destroying a thread that is still joinable
    // ends the whole process.
    stopper.join();
    EXPECT_LT(ended, std::chrono::milliseconds(100 + 50 + 1000)) << "woken by the end, not the timeout";
    EXPECT_FALSE(m_engine.getNextBuffer(buffer, 0)) << "nothing after the end";
}

TEST_F(CEngineTest, AFrameHeldAcrossAChangeOfSizeStaysReadable)
{
    start(3);
    feed(frame(1));
    std::vector<TComPtr<ITLFrameBuffer>> held;
    ASSERT_EQ(fetchAll(&held), (std::vector<uint64_t>{1}));
    // a restart with a larger frame: the other two buffers are queued afresh
    m_engine.end();
    for (const auto& buffer : m_buffers) {
        // The held frame is left out: the engine gets two of its three buffers back, while the
        // third still refers to its block of 3584 bytes.
        if (buffer.get() != held[0].get()) {
            ASSERT_TRUE(m_engine.queueBuffer(buffer));
        }
    }
    // 8 * 1024 + 0 = 8192 bytes, more than twice the old block.
    const U3VStreamInfo larger = streamInfo(8, 0);
    m_engine.setPayloadSize(8 * kTransfer);
    ASSERT_TRUE(m_engine.requestBuffers(larger));
    m_engine.begin(grabStrartegySequential);
    unsigned char* image = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(held[0]->getImage(image));
    ASSERT_TRUE(held[0]->getImageSize(size));
    EXPECT_EQ(Sim::patternMismatch(1, 0, image, size), size) << "the old block lives while its frame is held";

    // queued back, it is given a block of the new size and takes a whole larger frame
    ASSERT_TRUE(m_engine.queueBuffer(held[0]));
    held.clear();
    // Three frames for three slots, so the returned buffer has to take one. With its old 3584-byte
    // block that frame could not be whole, and the ids or the lost count would show it.
    for (uint64_t id = 2; id <= 4; ++id)
        feed(frame(id, 8 * kTransfer));
    EXPECT_EQ(fetchAll(), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(stats().lostPacketBlock, 0u);
}

TEST_F(CEngineTest, ARestartOfTheSameSizeLeavesAHeldFrameItsBlock)
{
    start(3);
    feed(frame(1));
    std::vector<TComPtr<ITLFrameBuffer>> held;
    ASSERT_EQ(fetchAll(&held), (std::vector<uint64_t>{1}));
    // the same size and as many buffers as before, one of them new: the held frame's block is not
    // handed to any of them
    m_engine.end();
    for (const auto& buffer : m_buffers) {
        if (buffer.get() != held[0].get()) {
            ASSERT_TRUE(m_engine.queueBuffer(buffer));
        }
    }
    // Takes the held buffer's place, so the engine again has three buffers of 3584 bytes. An
    // engine that reused its old blocks by count and size alone would hand out the held one here.
    ASSERT_TRUE(m_engine.queueBuffer(TComPtr<ITLFrameBuffer>(new CU3VFrameBuffer(), nullptr)));
    ASSERT_TRUE(m_engine.requestBuffers(streamInfo()));
    m_engine.begin(grabStrartegySequential);
    // Fills the three slots before the held image is looked at. Were its block shared, the pattern
    // of frame 2, 3 or 4 would now stand in it.
    for (uint64_t id = 2; id <= 4; ++id)
        feed(frame(id));
    unsigned char* image = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(held[0]->getImage(image));
    ASSERT_TRUE(held[0]->getImageSize(size));
    EXPECT_EQ(Dadad::U3vsim::patternMismatch(1, 0, image, size), size) << "frame 1 is intact";
    EXPECT_EQ(fetchAll(), (std::vector<uint64_t>{2, 3, 4}));
}

TEST_F(CEngineTest, ChannelErrorReportsTheFrameBeingFilled)
{
    start(2);
    // A leader and the first of four payload transfers leave frame 7 open when the error comes.
    feed({leader(7), payload(7, 0, 1024)});
    m_engine.reportChannelError();
    // Type 5 carries the id of the open frame, which ties the channel error to the image it cost.
    EXPECT_EQ(events(), (std::vector<std::pair<uint32_t, uint64_t>>{{5, 7}}));
    feed({payload(7, 1024, 1024)});  // its reception was cleared: ignored
    feed(frame(8));
    EXPECT_EQ(fetchAll(), (std::vector<uint64_t>{8}));
}

TEST_F(CEngineTest, QueueLimitsAndNullTargets)
{
    uint32_t max = 0;
    EXPECT_TRUE(m_engine.getQueuedBufferMax(&max));
    EXPECT_EQ(max, 200u);
    // eight slots at construction; a larger count makes room for more
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(m_engine.queueBuffer(TComPtr<ITLFrameBuffer>(new CU3VFrameBuffer(), nullptr)));
    EXPECT_FALSE(m_engine.queueBuffer(TComPtr<ITLFrameBuffer>(new CU3VFrameBuffer(), nullptr)));
    m_engine.setQueueCount(0xFFFFFFFFu);  // -1 as a signed count: 200
    // The full 200 go in although eight were accepted before the new count, so the test expects
    // those eight to take no room from it.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(m_engine.queueBuffer(TComPtr<ITLFrameBuffer>(new CU3VFrameBuffer(), nullptr)));
    EXPECT_FALSE(m_engine.queueBuffer(TComPtr<ITLFrameBuffer>(new CU3VFrameBuffer(), nullptr)));
    EXPECT_FALSE(m_engine.getLostFrameCount(nullptr));
    EXPECT_FALSE(m_engine.getStreamStatistics(nullptr));
    EXPECT_FALSE(m_engine.requestBuffers(streamInfo(0, 0))) << "size 0";
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
