// The object C interface's stream source and frame structures: frames fetched and delivered to C
// callbacks from fake USB3 Vision cameras of a fixture USB tree (whose fake stream always has a frame
// ready) and from the simulator in a namespace of the test's own, the adapters behind the callbacks,
// the statistics records and the setters.
#include <GenICam/ObjectApi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/ObjectAPI/ObjectFrame.h"
#include "GenICam/Src/ObjectAPI/ObjectStreamSource.h"
#include "GenICam/Src/ObjectAPI/StreamSourceCallBack.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/NamespaceSimulator.h"
#include "Support/ObjectTestBed.h"

namespace {

using Dadad::Test::CFakeStream;
using Dadad::Test::CLogCapture;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::CObjectUsbBed;
using Dadad::Test::eventually;
using Dadad::Test::SFakeStreamState;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CStreamSourceCallBack;
using Vorna::GenICam::SFrameBody;
using Vorna::GenICam::SStreamSourceBody;

constexpr int kError = KXlog4cpp::PRIORITY_ERROR;
// A wait for frames that should come, long enough for a slow machine. Fetches that are expected to
// fail use shorter waits of their own.
constexpr uint32_t kWaitMs = 5000;
// The full number of stream buffers. When the fake stream has this many queued, no frame holds
// one, which is how the tests see that a buffer was given back.
constexpr uint32_t kBuffers = 4;

// The internal camera of a key the system knows.
Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> internalCamera(const std::string& key)
{
    return Vorna::GenICam::Detail::internalCameraOf(Vorna::GenICam::CSystem::getInstance().getCameraPtr(key.c_str()),
                                                    "test");
}

// The reference points into the body behind the structure and is good until the frame's last
// release. The frame must have a body, since priv is not checked.
const CFrame& frameOf(GENICAM_Frame* frame)
{
    return static_cast<SFrameBody*>(frame->priv)->frame;
}

// The image bytes of the transport buffer behind a frame; null without one.
const void* transportImage(GENICAM_Frame* frame)
{
    const CFrame& shared = frameOf(frame);
    // The descriptor travels in the frame's extra data. A missing descriptor, a missing buffer or
    // a failed getImage all end in null below.
    const auto* desc = Vorna::GenICam::frameDescOf(shared.extraData(), shared.extraSize());
    unsigned char* image = nullptr;
    return desc != nullptr && desc->tlFrameBufferPtr && desc->tlFrameBufferPtr->getImage(image) ? image : nullptr;
}

// Fixture.xml with one more frame-counter chunk feature whose name is `nameLength` characters long.
std::string xmlWithLongChunkFeature(size_t nameLength)
{
    std::string xml = Dadad::Test::Fixture::xml();
    // "ChunkLong" has 9 characters, so a length of 300 adds 291 times 'N'. The length must be at
    // least 9, or the unsigned subtraction wraps round.
    const std::string name = "ChunkLong" + std::string(nameLength - 9, 'N');
    // The node reads through the same port as the frame counter, so both features show the same
    // four bytes of one chunk.
    const std::string node = "<IntReg Name=\"" + name +
                             "\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                             "<pPort>ChunkPortFrameCounter</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign>"
                             "<Endianess>BigEndian</Endianess></IntReg>\n";
    // The feature needs two places in the description: its definition, put before the port, and a
    // mention in the list that already names ChunkFrameCounter.
    xml.insert(xml.find("<Port Name=\"ChunkPortFrameCounter\">"), node);
    const std::string listed = "<pFeature>ChunkFrameCounter</pFeature>";
    xml.insert(xml.find(listed) + listed.size(), "<pFeature>" + name + "</pFeature>");
    return xml;
}

// A fake USB3 Vision camera of the fixture tree, connected through its camera structure, and a stream
// source of channel 0 made by the constructor.
class CObjectStreamSourceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The stream source is released before its camera is disconnected. EXPECT rather than
        // ASSERT lets the disconnection follow even when the release fails.
        if (m_stream != nullptr) {
            EXPECT_EQ(m_stream->release(m_stream), 0);
        }
        if (m_camera != nullptr)
            m_camera->disConnect(m_camera);
    }

    // The camera's structure from a discovery of the tree; null when it is not there.
    GENICAM_Camera* discovered(const std::string& serial)
    {
        // The result points into the table that the discovery returned and is not a copy. A
        // structure without a key is passed over, since comparing a string with null is undefined.
        uint32_t count = 0;
        GENICAM_Camera* const table = m_bed.discover(count);
        for (uint32_t i = 0; table != nullptr && i < count; ++i) {
            const char* key = table[i].getKey(&table[i]);
            if (key != nullptr && CObjectUsbBed::key(serial) == key)
                return &table[i];
        }
        return nullptr;
    }
    // The camera added, discovered and connected, and m_stream made for it (with kBuffers buffers).
    void open(const std::string& serial, const std::string& xml = Dadad::Test::Fixture::xml())
    {
        // Callers wrap open in ASSERT_NO_FATAL_FAILURE because a failed ASSERT in here leaves only
        // this function. Without the wrapper a test would go on with null pointers.
        const auto state = m_bed.add(serial);
        {
            // The description is replaced under the state's lock, and before the discovery and
            // connection that follow, so that the camera is opened with the wanted features.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->xml.assign(xml.begin(), xml.end());
        }
        m_key = CObjectUsbBed::key(serial);
        m_camera = discovered(serial);
        ASSERT_NE(m_camera, nullptr);
        ASSERT_EQ(m_camera->connect(m_camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
        // The fake stream is asked for once the camera is connected. It serves as the tests' view
        // of the device side: buffers queued, frames delivered and settings received.
        m_fake = CObjectUsbBed::stream(serial);
        ASSERT_NE(m_fake, nullptr);
        m_stream = create(0);
        ASSERT_NE(m_stream, nullptr);
        ASSERT_EQ(m_stream->setBufferCount(m_stream, kBuffers), 0);
    }
    // Returns null on failure and records it with EXPECT, as a function with a result cannot use
    // ASSERT. A stream source not stored in m_stream must be released by the test.
    GENICAM_StreamSource* create(uint32_t channelId)
    {
        GENICAM_StreamSourceInfo info = {};
        info.pCamera = m_camera;
        info.channelId = channelId;
        GENICAM_StreamSource* made = nullptr;
        EXPECT_EQ(GENICAM_createStreamSource(&info, &made), 0);
        return made;
    }
    // A count of 0 sets no limit, so frames come until the stop. Sequential is the strategy under
    // which the tests expect frames in order.
    void start() { ASSERT_EQ(m_stream->startGrabbing(m_stream, 0, GENICAM_GRAB_STRATEGY_SEQUENTIAL), 0); }

    CObjectUsbBed m_bed;
    std::string m_key;
    GENICAM_Camera* m_camera = nullptr;
    GENICAM_StreamSource* m_stream = nullptr;
    // Borrowed from the bed. It is set after the connection, and a test that disconnects the
    // camera clears it.
    CFakeStream* m_fake = nullptr;
};

// Follows one buffer by its references. Of 4 queued buffers the fetch takes one, leaving 3. addRef
// makes two references, the first release leaves one and the buffer stays out, and the second
// release brings the queue back to 4.
TEST_F(CObjectStreamSourceTest, AFrameIsTheTransportBufferUntilItsLastRelease)
{
    ASSERT_NO_FATAL_FAILURE(open("SHARE"));
    start();
    // Waiting for all buffers to be queued first gives the exact counts below a known start.
    ASSERT_TRUE(eventually([&] { return m_fake->queued() == kBuffers; }));
    GENICAM_Frame* frame = nullptr;
    ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(m_fake->queued(), kBuffers - 1);
    ASSERT_NE(transportImage(frame), nullptr);
    EXPECT_EQ(frame->getImage(frame), transportImage(frame)) << "no copy of the image";
    EXPECT_EQ(frame->valid(frame), 0);
    EXPECT_EQ(frame->getImageSize(frame), 32u);
    EXPECT_EQ(frame->getImagePixelFormat(frame), 0x01080001u);
    EXPECT_GT(frame->getBlockId(frame), 0u);

    EXPECT_EQ(frame->addRef(frame), 0);
    EXPECT_EQ(frame->release(frame), 0);
    EXPECT_EQ(m_fake->queued(), kBuffers - 1) << "one reference is left";
    EXPECT_EQ(frame->valid(frame), 0);
    // Read just before the last release, so that the difference of one can come from this frame's
    // body alone.
    const int bodies = SFrameBody::liveCount();
    EXPECT_EQ(frame->release(frame), 0);
    // Checked without waiting: the buffer must be back by the time release returns.
    EXPECT_EQ(m_fake->queued(), kBuffers) << "the last release gives the buffer back";
    EXPECT_EQ(SFrameBody::liveCount(), bodies - 1);
}

// A clone copies the image instead of sharing the transport buffer, so it needs its own release
// and keeps its content after the source has gone.
TEST_F(CObjectStreamSourceTest, ACloneHoldsItsOwnCopyAndOutlivesItsSource)
{
    ASSERT_NO_FATAL_FAILURE(open("CLONE"));
    start();
    GENICAM_Frame* frame = nullptr;
    ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
    GENICAM_Frame* const copy = frame->clone(frame);
    ASSERT_NE(copy, nullptr);
    // Block id and bytes are saved while the source is alive, since its structure may not be read
    // after its last release.
    const uint64_t blockId = frame->getBlockId(frame);
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(frame->getImage(frame)),
                                     static_cast<const uint8_t*>(frame->getImage(frame)) + frame->getImageSize(frame));
    EXPECT_NE(copy->getImage(copy), frame->getImage(frame));
    EXPECT_EQ(frame->release(frame), 0);
    ASSERT_TRUE(eventually([&] { return m_fake->queued() == kBuffers; })) << "the clone holds no stream buffer";
    // the source's buffer is refilled by later frames
    for (int i = 0; i < static_cast<int>(kBuffers); ++i) {
        // The pointer is used again here, which is fine because the frame it named has been
        // released. As many fetches as there are buffers give the source's buffer the chance to be
        // overwritten.
        ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
        EXPECT_EQ(frame->release(frame), 0);
    }
    EXPECT_EQ(copy->valid(copy), 0);
    EXPECT_EQ(copy->getBlockId(copy), blockId);
    // The sizes must agree before memcmp runs, or the comparison could read past the shorter
    // block.
    ASSERT_EQ(copy->getImageSize(copy), bytes.size());
    EXPECT_EQ(std::memcmp(copy->getImage(copy), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(copy->release(copy), 0);
}

// A held frame keeps its buffer out of the queue. With 2 buffers and 2 held frames the stream has
// nothing to fill, so a third fetch times out, and one release is enough to get frames flowing
// again.
TEST_F(CObjectStreamSourceTest, HoldingMoreFramesThanBuffersStarvesTheStreamUntilOneIsReleased)
{
    ASSERT_NO_FATAL_FAILURE(open("STARVE"));
    // Replaces the count that open has set. It is done before the start so that the stream begins
    // with two buffers.
    ASSERT_EQ(m_stream->setBufferCount(m_stream, 2), 0);
    start();
    GENICAM_Frame* held[2] = {};
    for (GENICAM_Frame*& frame : held)
        ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
    // A mark that is not a usable address and is never dereferenced. It tells an output left alone
    // from one set to null.
    GENICAM_Frame* const untouched = reinterpret_cast<GENICAM_Frame*>(0x1);
    GENICAM_Frame* next = untouched;
    // This fetch has to run out of time, so the wait is short.
    EXPECT_EQ(m_stream->getFrame(m_stream, &next, 300), -1) << "every buffer is held";
    EXPECT_EQ(next, untouched);
    EXPECT_EQ(held[0]->release(held[0]), 0);
    ASSERT_EQ(m_stream->getFrame(m_stream, &next, kWaitMs), 0);
    EXPECT_GT(next->getBlockId(next), held[1]->getBlockId(held[1]));
    EXPECT_EQ(next->release(next), 0);
    EXPECT_EQ(held[1]->release(held[1]), 0);
}

// Covers two kinds of failure: a stream that is not grabbing, before the start and after the stop,
// and calls with missing parts. None of them may write to the output pointer.
TEST_F(CObjectStreamSourceTest, AFetchThatCannotBeMadeFailsAndLeavesThePointer)
{
    ASSERT_NO_FATAL_FAILURE(open("NOFETCH"));
    GENICAM_Frame* const untouched = reinterpret_cast<GENICAM_Frame*>(0x1);
    GENICAM_Frame* frame = untouched;
    {
        CLogCapture log;
        // The arguments are valid here, so the failure must not be reported as a bad parameter.
        EXPECT_EQ(m_stream->getFrame(m_stream, &frame, 0), -1) << "not grabbing";
        EXPECT_EQ(log.count(kError, "input param is invalid."), 0u);
    }
    EXPECT_EQ(m_stream->isGrabbing(m_stream), -1);
    start();
    EXPECT_EQ(m_stream->isGrabbing(m_stream), 0);
    EXPECT_EQ(m_stream->stopGrabbing(m_stream), 0);
    EXPECT_EQ(m_stream->getFrame(m_stream, &frame, 0), -1) << "stopped";
    EXPECT_EQ(frame, untouched);

    // A plain copy of the structure with its body taken away. The original still owns the body, so
    // the copy needs no release.
    GENICAM_StreamSource emptied = *m_stream;
    emptied.priv = nullptr;
    const struct
    {
        const char* name;
        GENICAM_StreamSource* thiz;
        GENICAM_Frame** output;
        const char* line;
    } rows[] = {{"no structure", nullptr, &frame, "input param is invalid."},
                {"no output", m_stream, nullptr, "input param is invalid."},
                {"no body", &emptied, &frame, "pStreamSourceBody is null."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLogCapture log;
        // The function is taken from m_stream in every row because a null structure has no
        // function pointers.
        EXPECT_EQ(m_stream->getFrame(row.thiz, row.output, 0), -1);
        EXPECT_EQ(log.count(kError, row.line), 1u) << log.dump();
    }
    EXPECT_EQ(frame, untouched);
}

// Getters have no error code, so each has a value that stands for failure: 0 for numbers, null for
// pointers, -1 for valid and 0xFFFFFFFF for the pixel format. The log line tells a missing
// structure from a missing body.
TEST_F(CObjectStreamSourceTest, AMissingOrEmptyFrameAnswersTheFailureValues)
{
    ASSERT_NO_FATAL_FAILURE(open("NULLFRAME"));
    start();
    GENICAM_Frame* frame = nullptr;
    ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
    // The copy shares nothing that needs freeing once its body pointer is null. The real frame
    // keeps its buffer and serves the calls.
    GENICAM_Frame emptied = *frame;
    emptied.priv = nullptr;
    const struct
    {
        const char* name;
        GENICAM_Frame* thiz;
        const char* line;
    } rows[] = {{"no structure", nullptr, "thiz is null."}, {"no body", &emptied, "pFrameBody is null."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLogCapture log;
        GENICAM_Frame* const f = row.thiz;
        EXPECT_EQ(frame->getImagePixelFormat(f), 0xFFFFFFFFu);
        EXPECT_EQ(frame->getImageWidth(f), 0u);
        EXPECT_EQ(frame->getImageHeight(f), 0u);
        EXPECT_EQ(frame->getImageSize(f), 0u);
        EXPECT_EQ(frame->getFrameStatus(f), 0u);
        EXPECT_EQ(frame->getImageTimeStamp(f), 0u);
        EXPECT_EQ(frame->getBlockId(f), 0u);
        EXPECT_EQ(frame->getChunkCount(f), 0u);
        EXPECT_EQ(frame->getImagePaddingX(f), 0u);
        EXPECT_EQ(frame->getImagePaddingY(f), 0u);
        EXPECT_EQ(frame->getImage(f), nullptr);
        EXPECT_EQ(frame->valid(f), -1);
        EXPECT_EQ(frame->clone(f), nullptr);
        frame->reset(f);
        // Ten numeric getters, getImage, valid, clone and reset make 14 calls, and each logs the
        // row's line once.
        EXPECT_EQ(log.count(kError, row.line), 14u) << log.dump();
        EXPECT_EQ(frame->addRef(f), -1);
        EXPECT_EQ(frame->release(f), -1);
        // addRef and release are counted apart because their wording differs: a missing structure
        // gives a text with two blanks after "thiz", and a missing body is reported as an invalid
        // parameter.
        EXPECT_EQ(log.count(kError, row.thiz == nullptr ? "thiz  is null." : "input param is invalid."), 2u);
    }
    // reset empties the frame and gives its buffer back; the structure still needs its release
    frame->reset(frame);
    EXPECT_TRUE(eventually([&] { return m_fake->queued() == kBuffers; }));
    EXPECT_EQ(frame->valid(frame), -1);
    EXPECT_EQ(frame->getImagePixelFormat(frame), 0xFFFFFFFFu);
    EXPECT_EQ(frame->getImageWidth(frame), 0u);
    // The reset took away the content but not the body, so the release still finds something to
    // free and answers 0. Another release would use freed memory.
    EXPECT_EQ(frame->release(frame), 0);
}

// Payload types and chunk rows both use a count that is room on input and entries written on
// output. The chunk with the long feature shows what happens to a text that does not fit its row.
TEST_F(CObjectStreamSourceTest, ChunkFramesListTheirPayloadTypesAndFillChunkRowsUpTo256Characters)
{
    // Longer than a row of 256 characters even before the value is appended.
    constexpr size_t kLongName = 300;
    ASSERT_NO_FATAL_FAILURE(open("CHUNKS", xmlWithLongChunkFeature(kLongName)));
    ASSERT_TRUE(Dadad::Test::chunksMapped(*internalCamera(m_key)));
    // The script is set before the start so that the very first frame already carries chunks.
    m_fake->script([](SFakeStreamState& s) {
        s.frame.payloadType = 4;
        s.frame.bigEndianTrailers = false;
        s.frame.otherChunks = 2;  // 0x1000 timestamp, 0x1001 frame counter and the long one
    });
    start();
    GENICAM_Frame* frame = nullptr;
    ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);

    GENICAM_EPayloadType types[4] = {};
    uint32_t typeCount = 4;
    ASSERT_EQ(frame->getPayLoadTypes(frame, types, &typeCount), 0);
    ASSERT_EQ(typeCount, 2u);
    // Compared as sets, because this check is about which types are present. Their order is
    // compared with the C++ frame just below.
    EXPECT_EQ(std::set<int>(types, types + 2), (std::set<int>{GENICAM_PAYLOAD_TYPE_IMAGE, GENICAM_PAYLOAD_TYPE_CHUNK}));
    Vorna::Infra::TVector<CFrame::EPayloadType> publicTypes;
    ASSERT_TRUE(frameOf(frame).getPayLoadTypes(publicTypes));
    ASSERT_EQ(publicTypes.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(types[0]), static_cast<uint32_t>(publicTypes[0])) << "in the frame's order";
    // The second slot lies beyond the room of 1 that is offered. It must keep its value.
    GENICAM_EPayloadType first[2] = {GENICAM_PAYLOAD_TYPE_UNDEFINED, GENICAM_PAYLOAD_TYPE_UNDEFINED};
    typeCount = 1;
    ASSERT_EQ(frame->getPayLoadTypes(frame, first, &typeCount), 0);
    EXPECT_EQ(typeCount, 1u) << "no more than the caller's room";
    EXPECT_EQ(first[0], types[0]);
    EXPECT_EQ(first[1], GENICAM_PAYLOAD_TYPE_UNDEFINED);
    // A missing array is refused and leaves the count alone, so the 1 from the call before is
    // still there.
    EXPECT_EQ(frame->getPayLoadTypes(frame, nullptr, &typeCount), -1);
    EXPECT_EQ(typeCount, 1u);

    ASSERT_EQ(frame->getChunkCount(frame), 2u);
    // 16843009 is 0x01010101, four equal bytes, so the expected number does not depend on byte
    // order. With 300 characters of name and 15 of " Value:16843009" the text comes to 315 and has
    // to be cut.
    const std::string longText = "ChunkLong" + std::string(kLongName - 9, 'N') + " Value:16843009";
    char rows[3][GENICAM_TEXT_SIZE] = {};
    // Three rows are offered for a chunk with two features. The filled third row shows whether the
    // call writes more than it reports.
    std::memset(rows[2], 'x', sizeof(rows[2]));
    uint32_t chunkId = 0;
    uint32_t rowCount = 3;
    ASSERT_EQ(frame->getChunkDataByIndex(frame, 1, &chunkId, rows, &rowCount), 0);
    EXPECT_EQ(chunkId, 0x1001u);
    ASSERT_EQ(rowCount, 2u);
    // The first 256 of the 315 characters fill the row completely, so the string is built with an
    // explicit length. Reading such a row as a C string would run into the next one.
    EXPECT_EQ(std::string(rows[0], GENICAM_TEXT_SIZE), longText.substr(0, GENICAM_TEXT_SIZE))
        << "a full row has no terminating zero";
    EXPECT_STREQ(rows[1], "ChunkFrameCounter Value:16843009");
    EXPECT_EQ(rows[2][0], 'x') << "only the rows written";

    chunkId = 0;
    // Offering no rows is a way to ask for the chunk id alone.
    rowCount = 0;
    ASSERT_EQ(frame->getChunkDataByIndex(frame, 0, &chunkId, rows, &rowCount), 0);
    EXPECT_EQ(chunkId, 0x1000u) << "a row count of 0 still gives the id";
    EXPECT_EQ(rowCount, 0u);

    rowCount = 3;
    CLogCapture log;
    // Indexes start at 0 and the frame has two chunks, so 2 is the first one out of range.
    EXPECT_EQ(frame->getChunkDataByIndex(frame, 2, &chunkId, rows, &rowCount), -1);
    EXPECT_EQ(log.count(kError, "getChunkDataByIndex fail."), 1u) << log.dump();
    EXPECT_EQ(frame->getChunkDataByIndex(frame, 0, nullptr, rows, &rowCount), -1);
    EXPECT_EQ(log.count(kError, "input param is null."), 1u) << log.dump();
    // Neither of the two failed calls changed the row count.
    EXPECT_EQ(rowCount, 3u);
    EXPECT_EQ(frame->release(frame), 0);
}

// ---- callbacks ----

// What the callbacks of a test saw; reached through the user pointer, or through s_plain for the plain
// callbacks.
struct SCalls
{
    // Guards blockIds and threads, which the delivery thread fills while the test may read them.
    // The other results are atomics, so a test can poll them without the lock.
    std::mutex mutex;
    std::vector<uint64_t> blockIds;  // by mutex
    std::set<std::thread::id> threads;
    std::atomic<int> calls{0};
    std::atomic<int> afterDetach{0};
    // Set by a test once a detach or a replacement has returned. From then on a recorded call also
    // raises afterDetach, which must stay 0.
    std::atomic<bool> detached{false};
    GENICAM_StreamSource* stream = nullptr;
    // for the callback that detaches itself
    std::atomic<int> detachResult{1};
    // -1 means not yet written, as a count of adapters cannot be negative.
    std::atomic<int> adaptersDuringCall{-1};
    std::atomic<int> adaptersBeforeDetach{-1};

    void record(GENICAM_Frame* frame)
    {
        if (detached.load())
            ++afterDetach;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The id has to be read here because the callbacks release the frame right after
            // record returns.
            blockIds.push_back(frame->getBlockId(frame));
            threads.insert(std::this_thread::get_id());
        }
        // Raised last, so a test that sees a count of 50 also finds at least 50 block ids stored.
        ++calls;
    }
};

// Plain callbacks get no user pointer, so their record is reached through these globals. The
// fixture points them at its members before a test and clears them once the stream source is gone.
SCalls* s_plain = nullptr;
SCalls* s_other = nullptr;

void plainCallBack(GENICAM_Frame* frame)
{
    s_plain->record(frame);
    // The callback owns the frame it is given. Without this release its buffer would stay out of
    // the queue and the stream would starve after kBuffers calls.
    frame->release(frame);
}

void otherPlainCallBack(GENICAM_Frame* frame)
{
    s_other->record(frame);
    frame->release(frame);
}

void callBackEx(GENICAM_Frame* frame, void* user)
{
    static_cast<SCalls*>(user)->record(frame);
    frame->release(frame);
}

// Serves as a function that was not attached, for the refused detach. It has the right signature
// and still releases its frame should it ever be called.
void otherCallBackEx(GENICAM_Frame* frame, void* /*user*/)
{
    frame->release(frame);
}

// Detaches itself once; reads what it needs after the detach from the adapter it runs in.
void selfDetachingCallBack(GENICAM_Frame* frame, void* user)
{
    auto* calls = static_cast<SCalls*>(user);
    // The frame is released before the detach, so no buffer is held while the adapter is being
    // removed.
    frame->release(frame);
    // fetch_add gives the value before the addition, so the first call sees 0 and goes on. A later
    // call sees 1 or more and returns without a second detach.
    if (calls->calls.fetch_add(1) != 0)
        return;
    // Adapters are counted before and after the detach, both within this call. Equal counts mean
    // that the adapter running this code was not freed beneath it.
    calls->adaptersBeforeDetach = CStreamSourceCallBack::liveCount();
    calls->detachResult = calls->stream->detachGrabbingEx(calls->stream, selfDetachingCallBack, user);
    calls->adaptersDuringCall = CStreamSourceCallBack::liveCount();
}

// Adds two call records to the camera and stream source of the base fixture. A test attaches,
// starts and waits on the records.
class CObjectStreamSourceCallBackTest : public CObjectStreamSourceTest
{
protected:
    void SetUp() override
    {
        s_plain = &m_plain;
        s_other = &m_other;
    }
    void TearDown() override
    {
        // Delivery is stopped before the base fixture releases the stream source, and the globals
        // are cleared last, so no callback can find them null.
        if (m_stream != nullptr)
            m_stream->stopGrabbing(m_stream);
        CObjectStreamSourceTest::TearDown();
        s_plain = nullptr;
        s_other = nullptr;
    }

    SCalls m_plain;
    SCalls m_other;
};

// A callback that releases its frames must see the whole stream: no gap, no repetition, a single
// delivery thread that is not the test's, and finally every buffer back in the queue.
TEST_F(CObjectStreamSourceCallBackTest, ACallbackThatReleasesGetsEveryFrameOnceOnAnotherThread)
{
    ASSERT_NO_FATAL_FAILURE(open("EACHONCE"));
    ASSERT_EQ(m_stream->attachGrabbing(m_stream, plainCallBack), 0);
    start();
    ASSERT_TRUE(eventually([&] { return m_plain.calls.load() >= 50; }));
    // Detached before the ids are examined, so that the list no longer grows.
    ASSERT_EQ(m_stream->detachGrabbing(m_stream, plainCallBack), 0);
    std::lock_guard<std::mutex> lock(m_plain.mutex);
    // Neighbouring ids must differ by exactly one, for example 7 and then 8. A lost frame and a
    // repeated frame both break this.
    for (size_t i = 1; i < m_plain.blockIds.size(); ++i)
        ASSERT_EQ(m_plain.blockIds[i], m_plain.blockIds[i - 1] + 1) << "every frame once, in order";
    ASSERT_EQ(m_plain.threads.size(), 1u);
    EXPECT_NE(*m_plain.threads.begin(), std::this_thread::get_id());
    EXPECT_TRUE(eventually([&] { return m_fake->queued() == kBuffers; })) << "every frame released";
}

// A detach succeeds only when the kind of callback, the function and, for the Ex form, the user
// pointer match the attached ones. A refused detach leaves the adapter in place, which the number
// of living adapters shows.
TEST_F(CObjectStreamSourceCallBackTest, DetachesMustNameTheAttachedCallbackAndUser)
{
    ASSERT_NO_FATAL_FAILURE(open("DETACHES"));
    // The number of adapters is kept for the whole process, so the test compares with its value at
    // the start and not with 0.
    const int adapters = CStreamSourceCallBack::liveCount();
    int user = 0;
    int otherUser = 0;
    ASSERT_EQ(m_stream->attachGrabbingEx(m_stream, callBackEx, &user), 0);
    {
        CLogCapture log;
        // The adapter was attached through the Ex form, so its plain function is null and
        // plainCallBack cannot match it.
        EXPECT_EQ(m_stream->detachGrabbing(m_stream, plainCallBack), -1);
        EXPECT_EQ(log.count(kError, "proc is not attached."), 1u) << log.dump();
        const struct
        {
            const char* name;
            GENICAM_FrameCallBackEx proc;
            void* user;
        } rows[] = {{"another user", callBackEx, &otherUser}, {"another function", otherCallBackEx, &user}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            log.clear();
            EXPECT_EQ(m_stream->detachGrabbingEx(m_stream, row.proc, row.user), -1);
            EXPECT_EQ(log.count(kError, "proc is not attached Or pUser is different."), 1u) << log.dump();
        }
    }
    EXPECT_EQ(CStreamSourceCallBack::liveCount(), adapters + 1) << "the refusals kept the adapter";
    // By the same comparison null matches the empty plain function, so this call does detach the
    // Ex adapter and the count falls back to its start.
    EXPECT_EQ(m_stream->detachGrabbing(m_stream, nullptr), 0) << "an Ex adapter has no plain callback";
    EXPECT_EQ(CStreamSourceCallBack::liveCount(), adapters);

    CLogCapture log;
    EXPECT_EQ(m_stream->detachGrabbingEx(m_stream, callBackEx, &user), -1) << "nothing filed";
    EXPECT_EQ(m_stream->detachGrabbing(m_stream, nullptr), -1) << "nothing attached";
    EXPECT_EQ(log.count(kError, "detachGrabbing fail."), 1u) << log.dump();
    ASSERT_EQ(m_stream->attachGrabbing(m_stream, plainCallBack), 0);
    // The mirror case: a plain adapter holds no Ex function, so naming one fails even with a null
    // user.
    EXPECT_EQ(m_stream->detachGrabbingEx(m_stream, callBackEx, nullptr), -1) << "a plain adapter has no Ex callback";
    EXPECT_EQ(m_stream->detachGrabbing(m_stream, plainCallBack), 0);
    EXPECT_EQ(CStreamSourceCallBack::liveCount(), adapters);

    // Attaching and detaching check the structure first and its body second, each with a log line
    // of its own.
    GENICAM_StreamSource emptied = *m_stream;
    emptied.priv = nullptr;
    log.clear();
    EXPECT_EQ(m_stream->attachGrabbing(nullptr, plainCallBack), -1);
    EXPECT_EQ(m_stream->detachGrabbingEx(nullptr, callBackEx, &user), -1);
    EXPECT_EQ(log.count(kError, "thiz is invalid."), 2u) << log.dump();
    EXPECT_EQ(m_stream->attachGrabbingEx(&emptied, callBackEx, &user), -1);
    EXPECT_EQ(m_stream->detachGrabbing(&emptied, plainCallBack), -1);
    EXPECT_EQ(log.count(kError, "pStreamSourceBody is null."), 2u) << log.dump();
}

// Once a detach has returned, the caller may free what the user pointer refers to. The stream
// keeps running afterwards, so a late delivery would have frames to bring.
TEST_F(CObjectStreamSourceCallBackTest, NoCallArrivesAfterADetachReturns)
{
    ASSERT_NO_FATAL_FAILURE(open("AFTER"));
    ASSERT_EQ(m_stream->attachGrabbingEx(m_stream, callBackEx, &m_plain), 0);
    start();
    ASSERT_TRUE(eventually([&] { return m_plain.calls.load() >= 20; }));
    ASSERT_EQ(m_stream->detachGrabbingEx(m_stream, callBackEx, &m_plain), 0);
    // Set after the detach has returned, so that a call which was still finishing during the
    // detach is not counted as late.
    m_plain.detached = true;
    const int calls = m_plain.calls.load();
    // the stream goes on: the fetches get what the delivery no longer takes
    for (int i = 0; i < 20; ++i) {
        GENICAM_Frame* frame = nullptr;
        // Twenty more frames give a late callback time to show itself. Their success also proves
        // that the detach did not stop the stream.
        ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
        frame->release(frame);
    }
    EXPECT_EQ(m_plain.afterDetach.load(), 0);
    EXPECT_EQ(m_plain.calls.load(), calls);
}

// The adapter is filed per camera, not per stream source. Attaching through a second stream source
// therefore evicts the adapter attached through the first one, and the number of living adapters
// stays at one above the start.
TEST_F(CObjectStreamSourceCallBackTest, ASecondAttachReplacesTheFirstWhichGetsNothingMoreAndIsFreed)
{
    ASSERT_NO_FATAL_FAILURE(open("REPLACE"));
    const int adapters = CStreamSourceCallBack::liveCount();
    ASSERT_EQ(m_stream->attachGrabbing(m_stream, plainCallBack), 0);
    start();
    ASSERT_TRUE(eventually([&] { return m_plain.calls.load() >= 10; }));
    // a second stream source of the camera shares its map entry: the first adapter is detached from the
    // stream source it was attached to
    GENICAM_StreamSource* const second = create(0);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->attachGrabbing(second, otherPlainCallBack), 0);
    // Set once the second attach has returned, since from that moment the first callback must stay
    // silent.
    m_plain.detached = true;
    EXPECT_EQ(CStreamSourceCallBack::liveCount(), adapters + 1) << "the first adapter is freed";
    // The second stream source was not started. Attaching the callback again through m_stream,
    // which is grabbing, moves the entry there, and frames begin to reach it.
    ASSERT_EQ(m_stream->attachGrabbing(m_stream, otherPlainCallBack), 0);
    ASSERT_TRUE(eventually([&] { return m_other.calls.load() >= 20; }));
    EXPECT_EQ(m_plain.afterDetach.load(), 0);
    EXPECT_EQ(CStreamSourceCallBack::liveCount(), adapters + 1);
    // The replacement has removed this callback, so naming it is refused although it was once
    // attached to this very stream source.
    EXPECT_EQ(m_stream->detachGrabbing(m_stream, plainCallBack), -1) << "no longer filed";
    EXPECT_EQ(m_stream->detachGrabbing(m_stream, otherPlainCallBack), 0);
    EXPECT_EQ(CStreamSourceCallBack::liveCount(), adapters);
    EXPECT_EQ(second->release(second), 0);
}

// A detach from within the callback cannot free the adapter at once, because its code is still on
// the stack. The detach answers 0, the adapter lives on until the call returns, and no second call
// follows.
TEST_F(CObjectStreamSourceCallBackTest, ACallbackThatDetachesItselfKeepsItsAdapterUntilItReturns)
{
    ASSERT_NO_FATAL_FAILURE(open("SELF"));
    const int adapters = CStreamSourceCallBack::liveCount();
    // The stream pointer is set before the attach, as the callback may need it on the first frame.
    m_plain.stream = m_stream;
    ASSERT_EQ(m_stream->attachGrabbingEx(m_stream, selfDetachingCallBack, &m_plain), 0);
    start();
    // The result starts at 1, which is neither success nor failure, so any other value means that
    // the detach has returned.
    ASSERT_TRUE(eventually([&] { return m_plain.detachResult.load() != 1; }));
    EXPECT_EQ(m_plain.detachResult.load(), 0);
    EXPECT_EQ(m_plain.adaptersDuringCall.load(), m_plain.adaptersBeforeDetach.load())
        << "not freed inside its own call";
    // The delivery thread frees the adapter after the callback, at a moment the test cannot know,
    // so this has to wait.
    EXPECT_TRUE(eventually([&] { return CStreamSourceCallBack::liveCount() == adapters; }))
        << "freed once the call returned";
    // The stream was not stopped, so a count of 1 shows that the detach alone ended the delivery.
    EXPECT_EQ(m_plain.calls.load(), 1);
}

// ---- statistics and settings ----

TEST_F(CObjectStreamSourceTest, StatisticsComeInOneRecordPerCameraThatOutlivesItsStreamSource)
{
    // Repeated reads return the same record, so a new read overwrites what an earlier one showed.
    // The record belongs to the interface, not to the caller, and remains readable after the
    // stream source has been released.
    ASSERT_NO_FATAL_FAILURE(open("STATREC"));
    Vorna::QXGenTL::StreamStatisticsInfo scripted{};
    scripted.lostPacket = 3;
    m_fake->script([&](SFakeStreamState& s) { s.statistics[GENICAM_PROTOCOL_TYPE_USB3] = scripted; });
    GENICAM_StreamStatisticsInfo* first = nullptr;
    ASSERT_EQ(m_stream->getStatisticsInfo(m_stream, &first), 0);
    ASSERT_NE(first, nullptr);
    GENICAM_StreamStatisticsInfo* again = nullptr;
    ASSERT_EQ(m_stream->getStatisticsInfo(m_stream, &again), 0);
    EXPECT_EQ(again, first);

    // A pattern in every byte makes any write visible. The call with a null output must fail
    // before it touches the record.
    std::memset(first, 0xAB, sizeof(*first));
    CLogCapture log;
    EXPECT_EQ(m_stream->getStatisticsInfo(m_stream, nullptr), -1);
    EXPECT_EQ(log.count(kError, "pStreamStatsInfo is null."), 1u) << log.dump();
    for (size_t i = 0; i < sizeof(*first); ++i)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(first)[i], 0xAB) << "byte " << i;

    const int bodies = SStreamSourceBody::liveCount();
    ASSERT_EQ(m_stream->release(m_stream), 0);
    EXPECT_EQ(SStreamSourceBody::liveCount(), bodies - 1);
    // The new stream source goes into m_stream so that TearDown releases it.
    m_stream = create(0);
    ASSERT_NE(m_stream, nullptr);
    GENICAM_StreamStatisticsInfo* remade = nullptr;
    ASSERT_EQ(m_stream->getStatisticsInfo(m_stream, &remade), 0);
    // A new stream source gets a new record. The addresses differ because the old record still
    // exists.
    EXPECT_NE(remade, first);
    EXPECT_EQ(remade->cameraType, static_cast<uint32_t>(GENICAM_PROTOCOL_TYPE_USB3));
    EXPECT_EQ(first->cameraType, 0xABABABABu) << "the earlier record stays readable";

    // With no statistics for this protocol the read fails, and the caller's pointer keeps the
    // value it had.
    m_fake->script([](SFakeStreamState& s) { s.statistics.clear(); });
    log.clear();
    EXPECT_EQ(m_stream->getStatisticsInfo(m_stream, &again), -1);
    EXPECT_EQ(log.count(kError, "getStatisticsInfo is failed."), 1u) << log.dump();
    EXPECT_EQ(again, first);
}

TEST_F(CObjectStreamSourceTest, AUsbStreamsCountersReadThroughTheUsbView)
{
    ASSERT_NO_FATAL_FAILURE(open("USBSTAT"));
    // the stream's record as a USB3 Vision stream lays it out
    constexpr double kFps = 123.5;
    Vorna::QXGenTL::StreamStatisticsInfo scripted{};
    auto* const bytes = reinterpret_cast<uint8_t*>(&scripted);
    const uint32_t counters[] = {11, 12, 13, 14};
    // The four counters of 4 bytes fill offsets 8 to 23. The received images follow at 56 to 59
    // and the frame rate at 64 to 71. memcpy writes them without treating the record as another
    // type.
    std::memcpy(bytes + 8, counters, sizeof(counters));
    const uint32_t received = 77;
    std::memcpy(bytes + 56, &received, sizeof(received));
    std::memcpy(bytes + 64, &kFps, sizeof(kFps));
    m_fake->script([&](SFakeStreamState& s) { s.statistics[GENICAM_PROTOCOL_TYPE_USB3] = scripted; });
    GENICAM_StreamStatisticsInfo* record = nullptr;
    ASSERT_EQ(m_stream->getStatisticsInfo(m_stream, &record), 0);
    EXPECT_EQ(record->cameraType, static_cast<uint32_t>(GENICAM_PROTOCOL_TYPE_USB3));
    const GENICAM_UsbStreamStatisticsInfo& usb = record->statisticsInfo.usbStatisticsInfo;
    EXPECT_EQ(usb.imageError, 11u);
    EXPECT_EQ(usb.lostPacketBlock, 12u);
    EXPECT_EQ(usb.overrideImage, 13u);
    EXPECT_EQ(usb.missingBlockID, 14u);
    EXPECT_EQ(usb.imageReceived, 77u);
    // An exact comparison is right here: 123.5 has an exact binary form and the eight bytes are
    // passed on unchanged.
    EXPECT_EQ(usb.fps, kFps);
    CLogCapture log;
    EXPECT_EQ(m_stream->resetStatisticsInfo(m_stream), 0);
    // The last setting that the fake stream recorded shows that the reset reached the device side
    // and did not end in the interface.
    EXPECT_EQ(m_fake->settings().back().first, "resetStatisticsInfo");
}

TEST_F(CObjectStreamSourceTest, TheSettersPassTheirValuesOnAndLogTheValuesRefused)
{
    ASSERT_NO_FATAL_FAILURE(open("SETTERS"));
    using Setter = int32_t (*)(GENICAM_StreamSource*, uint32_t);
    // The setters share one signature, so a table of function pointers can run them twice: with a
    // connected camera, where they must succeed, and without one, where each must log its value.
    const struct
    {
        Setter setter;
        const char* recorded;
        uint32_t value;
        const char* refusal;
    } rows[] = {
        {m_stream->setBufferCount, "setBufferCount", 7, "set bufferCount(7) is failed."},
        {m_stream->setInterPacketTimeout, "setInterPacketTimeout", 1234, "set InterPacketTimeout(1234) is failed."},
        {m_stream->setSingleResendMaxPacketNum, "setSingleResendMaxPacketNum", 55,
         "set SingleResendMaximumPacketNum(55) is failed."},
        {m_stream->setMaxLostPacketNum, "setMaxLostPacketNum", 66, "set MaximumLostPacketNum(66) is failed."}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recorded);
        ASSERT_EQ(row.setter(m_stream, row.value), 0);
        const auto settings = m_fake->settings();
        ASSERT_FALSE(settings.empty());
        // The last entry must be this setter's own, so the values differ from row to row and
        // cannot be mistaken for one another.
        EXPECT_EQ(settings.back().first, row.recorded);
        EXPECT_EQ(settings.back().second, row.value);
    }
    // a camera that is not connected has no stream to take them
    m_camera->disConnect(m_camera);
    // Cleared because the fake stream belongs to the connection that has just ended. The rest of
    // the test relies on results and log lines.
    m_fake = nullptr;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recorded);
        CLogCapture log;
        EXPECT_EQ(row.setter(m_stream, row.value), -1);
        EXPECT_EQ(log.count(kError, row.refusal), 1u) << log.dump();
    }
    CLogCapture log;
    EXPECT_EQ(m_stream->resetStatisticsInfo(m_stream), -1);
    EXPECT_EQ(log.count(kError, "resetStatisticsInfo is failed."), 1u) << log.dump();
    // The missing structure is noticed before the stream is looked for, so the line is about the
    // structure and quotes no value.
    EXPECT_EQ(m_stream->setBufferCount(nullptr, 1), -1);
    EXPECT_EQ(log.count(kError, "thiz is invalid."), 1u) << log.dump();
}

TEST_F(CObjectStreamSourceTest, StartGrabbingHandsCountAndStrategyOn)
{
    ASSERT_NO_FATAL_FAILURE(open("START"));
    const GENICAM_EGrabStrategy strategies[] = {GENICAM_GRAB_STRATEGY_SEQUENTIAL, GENICAM_GRAB_STRATEGY_LATEST_IMAGE,
                                                GENICAM_GRAB_STRATEGY_UPCOMING_IMAGE};
    // Each round ends with a stop so that the next start begins from an idle stream.
    for (const GENICAM_EGrabStrategy strategy : strategies) {
        SCOPED_TRACE(strategy);
        ASSERT_EQ(m_stream->startGrabbing(m_stream, 0, strategy), 0);
        const auto settings = m_fake->settings();
        ASSERT_FALSE(settings.empty());
        EXPECT_EQ(settings.back().first, "acquisitionStart");
        // The strategy reaches the transport layer as the same number. The cast matches the type
        // in which the fake stream records its settings.
        EXPECT_EQ(settings.back().second, static_cast<uint64_t>(strategy));
        ASSERT_EQ(m_stream->stopGrabbing(m_stream), 0);
    }
    // a count: that many frames, then none while still grabbing
    ASSERT_EQ(m_stream->startGrabbing(m_stream, 3, GENICAM_GRAB_STRATEGY_LATEST_IMAGE), 0);
    for (int i = 0; i < 3; ++i) {
        GENICAM_Frame* frame = nullptr;
        ASSERT_EQ(m_stream->getFrame(m_stream, &frame, kWaitMs), 0);
        frame->release(frame);
    }
    GENICAM_Frame* frame = nullptr;
    // The fake stream has a frame ready at any time, so this failure comes from the count of 3
    // being used up. The short wait keeps the test quick.
    EXPECT_EQ(m_stream->getFrame(m_stream, &frame, 200), -1);
    // Reaching the count does not end the grabbing. The caller still has to stop the stream.
    EXPECT_EQ(m_stream->isGrabbing(m_stream), 0);
    EXPECT_EQ(m_stream->stopGrabbing(m_stream), 0);
}

TEST_F(CObjectStreamSourceTest, TheConstructorTakesTheLowSixteenBitsOfTheChannelAndChecksItsCamera)
{
    ASSERT_NO_FATAL_FAILURE(open("CHANNEL"));
    // 0x10000 has its low 16 bits clear, so it names channel 0. The fetch below proves it, since
    // it raises the number of frames delivered by the one fake stream.
    GENICAM_StreamSource* const wide = create(0x10000);
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->startGrabbing(wide, 0, GENICAM_GRAB_STRATEGY_SEQUENTIAL), 0);
    const uint64_t delivered = m_fake->delivered();
    GENICAM_Frame* frame = nullptr;
    ASSERT_EQ(wide->getFrame(wide, &frame, kWaitMs), 0) << "channel 0's stream";
    EXPECT_EQ(m_fake->delivered(), delivered + 1);
    frame->release(frame);
    EXPECT_EQ(wide->stopGrabbing(wide), 0);
    EXPECT_EQ(wide->release(wide), 0);

    GENICAM_StreamSourceInfo info = {};
    // A copy of the camera structure whose getKey names a camera the system does not know. It
    // reaches the lookup because the structure itself is complete.
    GENICAM_Camera gone = *m_camera;
    gone.getKey = [](GENICAM_Camera*) -> const char* { return "Maker:NOSUCH"; };
    GENICAM_StreamSource* const untouched = reinterpret_cast<GENICAM_StreamSource*>(0x1);
    GENICAM_StreamSource* made = untouched;
    const struct
    {
        const char* name;
        GENICAM_Camera* camera;
        bool output;
        const char* line;
    } rows[] = {{"no camera", nullptr, true, "input param is invalid."},
                {"no output", m_camera, false, "input param is invalid."},
                {"an unknown camera", &gone, true, "getCameraPtr fail."}};
    // The output flag chooses between a real output pointer and null. The info structure is
    // reused, and the camera in it is set anew for each row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        info.pCamera = row.camera;
        CLogCapture log;
        EXPECT_EQ(GENICAM_createStreamSource(&info, row.output ? &made : nullptr), -1);
        EXPECT_EQ(log.count(kError, row.line), 1u) << log.dump();
    }
    EXPECT_EQ(made, untouched);
    CLogCapture log;
    EXPECT_EQ(m_stream->addRef(nullptr), -1);
    EXPECT_EQ(m_stream->release(nullptr), -1);
    EXPECT_EQ(log.count(kError, "thiz  is null."), 2u) << log.dump();
    // Stream sources are counted, unlike parameter nodes: construction and addRef make 2
    // references and this release leaves 1. TearDown gives back the last one.
    EXPECT_EQ(m_stream->addRef(m_stream), 0);
    EXPECT_EQ(m_stream->release(m_stream), 0);
    EXPECT_EQ(m_stream->isGrabbing(m_stream), -1) << "still alive after one release of two";
}

// ---- the simulator ----

constexpr const char* kSimulatorAddress = "10.79.0.1";
constexpr uint32_t kSimulatorWidth = 320;
constexpr uint32_t kSimulatorHeight = 240;

class CObjectStreamSourceSimulatorTest : public ::testing::Test
{
protected:
    static Dadad::Gvsim::SConfig simulatorConfig()
    {
        Dadad::Gvsim::SConfig config;
        // The discovery below names no address, so the simulator has to answer broadcasts to be
        // found.
        config.listenBroadcast = true;
        config.frameRate = 200;
        config.width = kSimulatorWidth;
        config.height = kSimulatorHeight;
        return config;
    }
    void SetUp() override
    {
        // A skip returns from SetUp but TearDown still runs, which is why it checks both pointers.
        if (!m_sim.ok())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_sim.error();
        // The namespace is entered before the discovery and the connection, so that both happen on
        // the simulator's network.
        m_inside = std::make_unique<CNamespaceScope>(m_sim.namespaceName());
        ASSERT_TRUE(m_inside->entered());
        ASSERT_TRUE(m_bed.ok());
        GENICAM_Camera* table = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(m_bed.system()->discovery(m_bed.system(), &table, &count, GENICAM_PROTOCOL_TYPE_GIGE), 0);
        // The namespace is the test's own, so the simulator must be the one camera found. The
        // first entry of the table can then be used without comparing keys.
        ASSERT_EQ(count, 1u);
        m_camera = &table[0];
        ASSERT_EQ(m_camera->connect(m_camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
        GENICAM_StreamSourceInfo info = {};
        info.pCamera = m_camera;
        ASSERT_EQ(GENICAM_createStreamSource(&info, &m_stream), 0);
    }
    void TearDown() override
    {
        if (m_stream != nullptr) {
            EXPECT_EQ(m_stream->release(m_stream), 0);
        }
        if (m_camera != nullptr)
            m_camera->disConnect(m_camera);
    }

    // Members are destroyed in reverse order: the bed goes while the test is still inside the
    // namespace, then the scope leaves it, and the simulator ends last.
    CNamespaceSimulator m_sim{kSimulatorAddress, simulatorConfig()};
    std::unique_ptr<CNamespaceScope> m_inside;
    CObjectUsbBed m_bed;
    GENICAM_Camera* m_camera = nullptr;
    GENICAM_StreamSource* m_stream = nullptr;
};

TEST_F(CObjectStreamSourceSimulatorTest, AHundredFramesComeInTheCamerasSizeAndAreCounted)
{
    const Vorna::GenICam::ICameraPtr camera =
        Vorna::GenICam::CSystem::getInstance().getCameraPtr(m_camera->getKey(m_camera));
    int64_t width = 0;
    int64_t height = 0;
    // The C++ nodes are temporaries that end with each statement. They give the size the camera
    // itself reports, against which the frames are compared.
    ASSERT_TRUE(Vorna::GenICam::CIntNode(camera, "Width").getValue(width));
    ASSERT_TRUE(Vorna::GenICam::CIntNode(camera, "Height").getValue(height));
    EXPECT_EQ(width, kSimulatorWidth);
    ASSERT_EQ(m_stream->setBufferCount(m_stream, kBuffers), 0);
    ASSERT_EQ(m_stream->startGrabbing(m_stream, 0, GENICAM_GRAB_STRATEGY_SEQUENTIAL), 0);
    // Taken before the loop, so that an equal number afterwards shows that none of the 100 frames
    // left a body behind.
    const int bodies = SFrameBody::liveCount();
    uint64_t lastBlockId = 0;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        GENICAM_Frame* frame = nullptr;
        ASSERT_EQ(m_stream->getFrame(m_stream, &frame, 1000), 0);
        EXPECT_EQ(frame->getImageWidth(frame), static_cast<uint32_t>(width));
        EXPECT_EQ(frame->getImageHeight(frame), static_cast<uint32_t>(height));
        // One byte per pixel: 320 by 240 gives 76800.
        EXPECT_EQ(frame->getImageSize(frame), static_cast<uint32_t>(width * height));
        // Ids must rise but need not be consecutive, so a frame lost on the way is accepted.
        // Starting from 0 also requires the first id to be at least 1.
        EXPECT_GT(frame->getBlockId(frame), lastBlockId);
        lastBlockId = frame->getBlockId(frame);
        ASSERT_EQ(frame->release(frame), 0);
    }
    EXPECT_EQ(SFrameBody::liveCount(), bodies);
    GENICAM_StreamStatisticsInfo* statistics = nullptr;
    ASSERT_EQ(m_stream->getStatisticsInfo(m_stream, &statistics), 0);
    EXPECT_EQ(statistics->cameraType, static_cast<uint32_t>(GENICAM_PROTOCOL_TYPE_GIGE));
    // At least 100 and not exactly, because the camera goes on sending while the test works and
    // more images may have arrived.
    EXPECT_GE(statistics->statisticsInfo.gigeStatisticsInfo.imageReceived, 100u);
    EXPECT_EQ(m_stream->stopGrabbing(m_stream), 0);
}

}  // namespace
