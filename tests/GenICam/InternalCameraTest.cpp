// The internal camera's connection over the fake transport: the XML's kind by its file name, the
// failed-open budget, the chunk-id mapping (also behind parents that many paths share), chunk and
// event data reaching the node map, cameras without adapters, node maps across connects, and a camera
// whose device is gone, which leaves no node map behind. Cameras are filed in the process-wide
// system; no scan runs in this program.
#include "GenICam/Src/InternalCamera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ParameterManager.h"
#include "GenICam/Src/ParameterNodeImpl.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/ChunkMapping.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/InternalCameraTestPeer.h"
#include "Support/LogCapture.h"

namespace {

namespace Fixture = Dadad::Test::Fixture;
using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::deviceRecord;
using Dadad::Test::eventually;
using Dadad::Test::SFakeDeviceState;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalCameraTestPeer;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CParameterManager;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;

using Impl = CInternalCamera::Impl;
using NodeMapPtr = TSharedPtr<GenApi::CNodeMapRef>;

constexpr int kError = KXlog4cpp::PRIORITY_ERROR;
constexpr int kDetail = KXlog4cpp::PRIORITY_DETAIL;
constexpr auto kPermission = CInternalCamera::accessPermissionControl;

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Builds a transport record from name and value pairs, added in the order given. A vector of pairs
// is used instead of a map, so the order and repeated names reach addMeta just as the caller wrote
// them.
CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& [name, value] : metas)
        info.addMeta(name, value);
    return info;
}

// Appends four bytes, highest first, because the chunk trailers built below are big-endian: the
// shifts 24, 16, 8 and 0 turn 0x2000 into 00 00 20 00.
void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A GigE Vision chunk area of `bytes` bytes: a filler chunk of 0xAB bytes, then the frame counter.
std::vector<uint8_t> chunkArea(uint32_t bytes, uint32_t frameCounter)
{
    // The 12 bytes are the frame counter's 4 data bytes plus its 8-byte trailer, and the 8 are the
    // filler's own trailer. For 200 bytes the filler is 180, and 180 + 8 + 4 + 8 gives 200 again.
    // The subtraction is unsigned, so bytes must be at least 20 or the filler size wraps to a huge
    // number.
    const uint32_t filler = bytes - 8 - 12;
    std::vector<uint8_t> area(filler, 0xAB);
    put32(area, 0x2000);
    // A trailer is the chunk id followed by the data length, and it stands behind its data. A
    // reader therefore starts at the end of the area and steps backwards, which is why the exact
    // total size matters as much as the content.
    put32(area, filler);
    put32(area, frameCounter);
    put32(area, Fixture::kFrameCounterChunkId);
    put32(area, 4);
    return area;
}

// Returns -1 both when the map has no node of that name and when the node is not an integer, so
// expected values should never be -1. The map itself is not checked: pass one taken from a
// connected camera.
int64_t intValue(const NodeMapPtr& nodeMap, const char* name)
{
    GenApi::CIntegerPtr node = nodeMap->_GetNode(name);
    return node ? node->GetValue() : -1;
}

// Rebuilds the error text that the chunk mapping logs for a node it rejects. The text holds the
// node's address, so a match ties the log line to one particular node, and it has to be built
// while the node map is still alive.
std::string nodeText(GenApi::INode* node)
{
    char text[64] = {};
    std::snprintf(text, sizeof(text), "invalid portPtr(%p).", static_cast<void*>(node));
    return text;
}

// Fake transports registered after the system exists (which registers the real factories over any
// other), and cameras filed on them with the fixture description.
class CInternalCameraTest : public ::testing::Test
{
protected:
    CInternalCameraTest() { m_network.clear(); }
    ~CInternalCameraTest() override
    {
        // The system outlives each test, so a camera left in it would still be filed when the next
        // test starts. Disconnecting comes first because removal drops the device wrapper, after
        // which disConnect fails as offline and getKey returns an empty key. This runs in the
        // destructor body, while the fake transports still exist as members.
        for (const TSharedPtr<CInternalCamera>& camera : m_cameras) {
            camera->disConnect();
            m_system.removeCamera(camera->getKey());
        }
        m_cameras.clear();
        m_network.clear();
    }

    // A camera of the type with the fixture's XML under xmlName and its registers.
    TSharedPtr<CInternalCamera> file(CInternalSystem::EInterfaceType type, const std::string& serial,
                                     const std::string& xmlName = "Fixture.xml")
    {
        // The two interface kinds describe their host differently: a network adapter by its MAC
        // and IP settings, any other type here by driver key and board type.
        const CTLInfo host = type == CInternalSystem::typeGige ? record({{"MAC", "02:00:00:00:00:01"},
                                                                         {"IP Address", "10.9.0.254"},
                                                                         {"Default Gateway", "0.0.0.0"},
                                                                         {"Subnet Mask", "255.255.255.0"}})
                                                               : record({{"DriverKey", "cl0"}, {"board type", "base"}});
        // The state is looked up by the same "Maker:serial" text that serves as the camera's key,
        // and it is filled before the camera is filed. Each call points m_state at the newest
        // device, so after filing a second camera deviceOpen and m_state no longer speak about the
        // first. Tests may still replace the XML or add failures until they connect.
        m_state = m_network.state("Maker:" + serial);
        m_state->xml = bytesOf(Fixture::xml());
        m_state->xmlName = xmlName;
        m_state->registers = Fixture::registerValues();
        const TSharedPtr<CInternalCamera> camera = m_system.fileCamera(
            type, host, deviceRecord("Maker", serial, {{"IP Address", "10.9.0.1"}, {"IP Configuration", "Valid"}}));
        // A camera that could not be filed is returned as null and not remembered, so teardown
        // never meets a null entry. Callers check the result themselves.
        if (camera)
            m_cameras.push_back(camera);
        return camera;
    }
    // Asks the fake device, not the camera, whether it is open, so a camera that merely forgot its
    // connection would be noticed. The lock is needed because connects and disconnects may run on
    // other threads.
    bool deviceOpen()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->connected;
    }

    // Members are built in declaration order, so this line has to stay above the two transports.
    // Moved below them, fetching the instance for the first time would register the real factories
    // over the fakes.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFakeTransport m_cameraLink{"CLVision"};
    CFakeNetwork& m_network = CFakeNetwork::instance();
    std::shared_ptr<SFakeDeviceState> m_state;
    // These are owning references. A test that wants a camera destroyed, or that has already
    // removed it from the system, must clear this list as well, otherwise the object lives on
    // until teardown.
    std::vector<TSharedPtr<CInternalCamera>> m_cameras;
};

// The rows pair a name with the real form of the bytes. Plain XML under x.ZIP loads while zipped
// bytes under the same name fail, which shows that the name alone decides, that its case counts
// and that the suffix must be at the very end (x.zip.bak is read as plain text).
TEST_F(CInternalCameraTest, OnlyALowerCaseZipNameLoadsZippedBytesAndAFailedLoadClosesTheDevice)
{
    const struct
    {
        const char* name;
        bool zipped;
        bool loads;
    } rows[] = {
        {"x.zip", true, true},  {"Fixture.xml", false, true}, {"x.ZIP", false, true},
        {"x.ZIP", true, false}, {"x", true, false},           {"x.zip.bak", true, false},
    };
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.zipped ? " zipped" : " plain"));
        const TSharedPtr<CInternalCamera> camera =
            file(CInternalSystem::typeGige, "Z" + std::to_string(serial++), row.name);
        ASSERT_TRUE(camera);
        // Replaces the plain XML that file() stored. It has to happen before connect, which
        // downloads the description.
        m_state->xml = bytesOf(row.zipped ? Fixture::zippedXml() : Fixture::xml());
        CLogCapture log;
        EXPECT_EQ(camera->connect(kPermission), row.loads) << log.dump();
        Impl& impl = *camera->getImpl();
        EXPECT_EQ(deviceOpen(), row.loads);
        EXPECT_EQ(static_cast<bool>(impl.getNodeMap()), row.loads);
        if (row.loads) {
            EXPECT_EQ(intValue(impl.getNodeMap(), "Width"), 640) << "read through the port";
            std::vector<uint8_t> copy;
            CString name;
            EXPECT_TRUE(impl.getXml(copy, name));
            EXPECT_EQ(copy, m_state->xml) << "the camera's own copy";
            EXPECT_STREQ(name.c_str(), row.name);
            // its lines and its error text would reach the next row
            EXPECT_TRUE(Dadad::Test::chunksMapped(*camera));
        } else {
            // A failed load shows on several sides at once: connect returns false, the device is
            // closed again, no node map is left, and the last error names the XML and not the
            // connection.
            EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000004);
            EXPECT_STREQ(Vorna::Infra::getErrMsg(0x10000004), "load xml fail");
            EXPECT_EQ(log.count(kError, "load xml fail"), 1u) << log.dump();
            EXPECT_EQ(log.count(kError, "load device XML fail"), 1u) << "an empty node map, not an exception";
        }
    }
}

// The budget is three reported failures. Attempts 1 to 3 each log the failure and set the camera's
// own error code; the fourth still reaches the transport but logs nothing and leaves the
// transport's code standing. A disconnect refills the budget, even though this camera was never
// open.
TEST_F(CInternalCameraTest, FourFailedOpensFollowTheBudgetAndDisconnectRestoresIt)
{
    const struct
    {
        bool refused;
        int code;
        const char* message;
        int transportCode;
    } rows[] = {
        {true, 0x10000005, "the camera has been opened", 0x20000015},
        {false, 0x10000000, "unknow error", 0x20000006},
    };
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const std::string key = "Maker:B" + std::to_string(serial);
        const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "B" + std::to_string(serial++));
        ASSERT_TRUE(camera);
        m_state->openRefused = row.refused;
        // A row makes at most eight failing attempts (three, one, one after the disconnect, then
        // three), so 100 failures cannot run out before the test lifts them itself.
        m_state->openFailures = row.refused ? 0 : 100;
        const std::string failLine = "connect fail! camera key : [" + key + "]";
        // log4cpp cannot enable priority 800 (it means "inherit"), so trace lines never show
        CLogCapture log(kDetail);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            // Clears the code left by the attempt before, so that each pass proves its own attempt
            // set it.
            Vorna::Infra::setLastError(0);
            EXPECT_FALSE(camera->connect(kPermission));
            EXPECT_EQ(Vorna::Infra::getLastError(), row.code);
            EXPECT_STREQ(Vorna::Infra::getErrMsg(row.code), row.message);
        }
        EXPECT_EQ(log.count(kError, failLine), 3u) << log.dump();
        EXPECT_EQ(log.count(kError, row.message), 3u);
        EXPECT_EQ(log.count(kDetail, "begin! Vendor=[Maker], Model=[Fake], SerialNumber=[B"), 3u) << log.dump();

        log.clear();
        EXPECT_FALSE(camera->connect(kPermission));
        // With the budget spent the code is, for the refused row, 0x20000015 from the transport,
        // where the first three attempts gave 0x10000005.
        EXPECT_EQ(Vorna::Infra::getLastError(), row.transportCode) << "the transport's error stays";
        EXPECT_TRUE(log.lines().empty()) << log.dump();

        camera->disConnect();
        log.clear();
        EXPECT_FALSE(camera->connect(kPermission));
        EXPECT_EQ(Vorna::Infra::getLastError(), row.code) << "the budget is full again";
        EXPECT_EQ(log.count(kError, failLine), 1u) << log.dump();

        // an open once the device lets it, from a spent budget: the opening line comes late, at 700
        for (int attempt = 0; attempt < 3; ++attempt)
            camera->connect(kPermission);
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->openRefused = false;
            m_state->openFailures = 0;
        }
        log.clear();
        EXPECT_TRUE(camera->connect(kPermission)) << log.dump();
        EXPECT_EQ(log.count(kDetail, "begin! Vendor="), 1u) << log.dump();
        EXPECT_EQ(log.count(kDetail, "end, SerialNumber=[B"), 1u);
        // its lines would land in the next row's captures
        EXPECT_TRUE(Dadad::Test::chunksMapped(*camera));
    }
}

// Checks both outcomes of the mapping: a port with a chunk id leads to the feature that reads it,
// and a port without one is logged by its address. The ids are looked up through the camera's port
// object, which stays usable after the disconnect but then holds no mapping.
TEST_F(CInternalCameraTest, ChunkPortsMapByChunkIdWhileOtherPortsAreReportedInvalid)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "M1");
    ASSERT_TRUE(camera);
    CLogCapture log;
    ASSERT_TRUE(camera->connect(kPermission)) << log.dump();
    Impl& impl = *camera->getImpl();
    const NodeMapPtr nodeMap = impl.getNodeMap();
    ASSERT_TRUE(nodeMap);
    const std::string devicePort = nodeText(nodeMap->_GetNode("Device"));
    const std::string eventPort = nodeText(nodeMap->_GetNode("EventPortExposureEnd"));
    // Waits for the mapping before anything is counted; without the wait the log lines and the ids
    // might not be there yet.
    ASSERT_TRUE(Dadad::Test::chunksMapped(*camera));
    EXPECT_EQ(log.count(kError, devicePort), 1u) << log.dump();
    EXPECT_EQ(log.count(kError, eventPort), 1u) << "an event port is no chunk port";
    // Two lines in total, both accounted for above, so neither chunk port was reported by mistake.
    EXPECT_EQ(log.count(kError, "invalid portPtr("), 2u);

    const struct
    {
        uint32_t chunkId;
        const char* feature;
    } rows[] = {{Fixture::kTimestampChunkId, "ChunkTimestamp"}, {Fixture::kFrameCounterChunkId, "ChunkFrameCounter"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.feature);
        GenApi::node_vector nodes;
        ASSERT_TRUE(impl.getPort()->getRefNodesByChunkID(row.chunkId, nodes));
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0], nodeMap->_GetNode(row.feature));
    }
    GenApi::node_vector none;
    // The event's id belongs to a port that was rejected, so it must not turn up among the chunk
    // ids.
    EXPECT_FALSE(impl.getPort()->getRefNodesByChunkID(Fixture::kExposureEndEventId, none));

    ASSERT_TRUE(camera->disConnect());
    EXPECT_FALSE(impl.getPort()->getRefNodesByChunkID(Fixture::kFrameCounterChunkId, none))
        << "no ids into a dropped node map";
}

TEST_F(CInternalCameraTest, ChunkFeaturesBehindThirtySharedParentLevelsAreListedOnceEachWithinABound)
{
    // Parent1a and Parent1b read the chunk's feature; each later level's two read both of the level
    // below: 2^30 paths from the chunk port up to the last ones
    constexpr int kLevels = 30;
    std::string knives;
    std::string members;
    std::vector<std::string> expected{"ChunkFrameCounter"};
    // Level 1 reads the chunk feature directly, and from level 2 on each node adds up both nodes
    // below, as Parent2a = Parent1a + Parent1b. The number of paths to one node doubles per level:
    // 1 at level 1, 2 at level 2, 2^29 at level 30, and twice that for the level's pair. Only 60
    // nodes are added, so a walk that remembers visited nodes stays short.
    for (int level = 1; level <= kLevels; ++level) {
        const std::string below = "Parent" + std::to_string(level - 1);
        const std::string variables = level == 1
                                          ? "<pVariable Name=\"A\">ChunkFrameCounter</pVariable><Formula>A</Formula>"
                                          : "<pVariable Name=\"A\">" + below + "a</pVariable><pVariable Name=\"B\">" +
                                                below + "b</pVariable><Formula>A+B</Formula>";
        for (const char* side : {"a", "b"}) {
            const std::string name = "Parent" + std::to_string(level) + side;
            knives += "<IntSwissKnife Name=\"" + name + "\">" + variables + "</IntSwissKnife>\n";
            members += "<pFeature>" + name + "</pFeature>";
            expected.push_back(name);
        }
    }
    std::string xml = Fixture::xml();
    const std::string feature = "<pFeature>ChunkFrameCounter</pFeature>";
    // Lists the new nodes as features right behind the chunk's own. If the fixture no longer held
    // this text, find would give npos and replace would throw std::out_of_range, so the test
    // cannot go on with an unchanged description.
    xml.replace(xml.find(feature), feature.size(), feature + members);
    const std::string port = "<Port Name=\"ChunkPortFrameCounter\">";
    // Puts the generated nodes in front of the port element and writes the port's opening tag back
    // after them.
    xml.replace(xml.find(port), port.size(), knives + port);

    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "P30");
    ASSERT_TRUE(camera);
    m_state->xml = bytesOf(xml);
    // The clock starts before connect, so the bound also catches a walk that would hold up the
    // connect itself.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(camera->connect(kPermission));
    ASSERT_TRUE(Dadad::Test::chunksMapped(*camera, Fixture::kFrameCounterChunkId, std::chrono::seconds(20)))
        << "a walk once per path would not end";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    GenApi::node_vector nodes;
    ASSERT_TRUE(camera->getImpl()->getPort()->getRefNodesByChunkID(Fixture::kFrameCounterChunkId, nodes));
    std::vector<std::string> names;
    for (GenApi::INode* node : nodes)
        names.push_back(node->GetName().c_str());
    // The order in which the nodes are listed is not part of the contract, so both sides are
    // sorted. Sorting keeps duplicates, so a feature listed twice still fails the comparison of 61
    // names.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "each feature once";
}

// The camera's buffer grows to the largest area seen and does not shrink. After a 100-byte frame
// the other 100 bytes must be zero, or remains of the 200-byte frame could be taken for chunk
// data.
TEST_F(CInternalCameraTest, ChunkDataOf200Then100BytesLeavesA200ByteBufferZeroedPast100)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "C1");
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->connect(kPermission));
    Impl& impl = *camera->getImpl();
    const NodeMapPtr nodeMap = impl.getNodeMap();

    const std::vector<uint8_t> large = chunkArea(200, 7);
    const std::vector<uint8_t> small = chunkArea(100, 9);
    {
        // Keeps attach and read together, so no other frame can replace the data in between. The
        // mutex is recursive, so the same thread may take it again further down the call.
        Vorna::Infra::Detail::TScopedLock<Vorna::Infra::CRecursiveMutex> lock(impl.getChunkMutex());
        impl.attachExtendBuffer(Impl::chunkData, large.data(), large.size());
        EXPECT_EQ(intValue(nodeMap, "ChunkFrameCounter"), 7);
        EXPECT_EQ(CInternalCameraTestPeer::chunkCopy(impl), large);
        impl.attachExtendBuffer(Impl::chunkData, small.data(), small.size());
        EXPECT_EQ(intValue(nodeMap, "ChunkFrameCounter"), 9);
    }
    std::vector<uint8_t> expected = small;
    // The 100 new bytes are followed by 100 zeros: the size stays at 200 from the first attach.
    expected.resize(200, 0);
    EXPECT_EQ(CInternalCameraTestPeer::chunkCopy(impl), expected);

    // A null pointer with a length and a valid pointer with length zero are both ignored: the
    // buffer keeps the last frame and is neither cleared nor resized.
    impl.attachExtendBuffer(Impl::chunkData, nullptr, 50);
    impl.attachExtendBuffer(Impl::chunkData, large.data(), 0);
    EXPECT_EQ(CInternalCameraTestPeer::chunkCopy(impl), expected) << "nothing to attach";
}

TEST_F(CInternalCameraTest, TwoThreadsFetchingFramesOfOneCameraEachReadTheirOwnChunkValues)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "T1");
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->connect(kPermission));
    Impl& impl = *camera->getImpl();
    const NodeMapPtr nodeMap = impl.getNodeMap();
    constexpr int kFrames = 200;
    // The threads only count mismatches, and the single check follows the joins, so a failure
    // gives one number instead of up to 400 messages.
    std::atomic<int> mismatches{0};
    // as a stream source does: the lock from the attach until the frame's chunk values are read
    auto fetch = [&impl, &nodeMap, &mismatches](uint32_t bytes, uint32_t base) {
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::vector<uint8_t> area = chunkArea(bytes, base + static_cast<uint32_t>(frame));
            // Declared after the area, so the lock is released before the area's memory is freed
            // at the end of each pass.
            Vorna::Infra::Detail::TScopedLock<Vorna::Infra::CRecursiveMutex> lock(impl.getChunkMutex());
            impl.attachExtendBuffer(Impl::chunkData, area.data(), area.size());
            if (intValue(nodeMap, "ChunkFrameCounter") != base + frame)
                ++mismatches;
        }
    };
    // The value ranges do not overlap, 1000 to 1199 here and 5000 to 5199 below, so reading the
    // other thread's frame always shows as a mismatch. The different sizes make the buffer go
    // between a short and a full frame whenever the threads alternate.
    std::thread small(fetch, 100, 1000);
    std::thread large(fetch, 300, 5000);
    small.join();
    large.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The size is 300 whichever thread finished last, because a shorter frame does not shrink the
    // buffer.
    EXPECT_EQ(CInternalCameraTestPeer::chunkCopy(impl).size(), 300u);
}

TEST_F(CInternalCameraTest, ConnectsAndDisconnectsOfTwoThreadsMeetChunkAndEventDataWithoutHarm)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "P1");
    ASSERT_TRUE(camera);
    Impl& impl = *camera->getImpl();
    constexpr int kRounds = 30;
    // Starts at the number of cycle threads. Each takes one off when its rounds are done, and the
    // feeding thread stops at zero, so a thread added here must be counted too.
    std::atomic<int> cycling{2};
    auto cycle = [&camera, &cycling] {
        for (int round = 0; round < kRounds; ++round) {
            // The results are left unchecked on purpose: the other thread may connect or
            // disconnect between these two calls, so neither outcome is fixed.
            camera->connect(kPermission);
            camera->disConnect();
        }
        --cycling;
    };
    // frames and events keep arriving whatever the connection does; bounded by the cycles' end
    auto feed = [&impl, &cycling] {
        const std::vector<uint8_t> area = chunkArea(100, 1);
        const std::vector<uint8_t> entry = {0x00, 0x00, 0x90, 0x01, 0x00, 0x00, 0x00, 0x01,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
        while (cycling.load() > 0) {
            // Taken anew in each pass and released at its end, which gives the connecting threads
            // a chance to get in between two frames.
            Vorna::Infra::Detail::TScopedLock<Vorna::Infra::CRecursiveMutex> lock(impl.getChunkMutex());
            impl.attachExtendBuffer(Impl::chunkData, area.data(), area.size());
            impl.attachExtendBuffer(Impl::eventData, entry.data(), entry.size());
            impl.getNodeMap();
        }
    };
    std::thread first(cycle);
    std::thread second(cycle);
    std::thread data(feed);
    first.join();
    second.join();
    data.join();
    // Each cycle ends with a disconnect, so whichever thread comes last, the final operation on
    // the camera is a disconnect. That makes the closed device and the missing node map certain
    // despite the unordered rounds.
    EXPECT_FALSE(deviceOpen());
    EXPECT_FALSE(impl.getNodeMap());
    GenApi::node_vector nodes;
    EXPECT_FALSE(impl.getPort()->getRefNodesByChunkID(Fixture::kFrameCounterChunkId, nodes)) << "no stale mapping";
    // The camera must still be usable after the race, not just closed: a fresh connect has to load
    // a node map that reads through the port again.
    ASSERT_TRUE(camera->connect(kPermission));
    EXPECT_EQ(intValue(impl.getNodeMap(), "Width"), 640);
}

TEST_F(CInternalCameraTest, AnEventEntryAsTheTransportHandsItChangesItsEventFeatures)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "E1");
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->connect(kPermission));
    Impl& impl = *camera->getImpl();
    // reserved, event id, stream channel, block id, timestamp: a standard entry starts with zero
    const std::vector<uint8_t> entry = {0x00, 0x00, 0x90, 0x01, 0x00, 0x00, 0x12, 0x34,
                                        0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    impl.attachExtendBuffer(Impl::eventData, entry.data(), entry.size());
    const NodeMapPtr nodeMap = impl.getNodeMap();
    // Bytes 6 and 7 of the entry, 12 34, are the block id, read big-endian as 0x1234. Bytes 8 to
    // 15 are the timestamp, whose three leading zero bytes drop out and leave 0x0102030405.
    EXPECT_EQ(intValue(nodeMap, "EventExposureEndFrameID"), 0x1234);
    EXPECT_EQ(intValue(nodeMap, "EventExposureEndTimestamp"), 0x0102030405);
}

TEST_F(CInternalCameraTest, ACameraOfTypeTwoConnectsWithoutAdaptersAndIgnoresExtendBuffers)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeCL, "L1");
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->connect(kPermission));
    Impl& impl = *camera->getImpl();
    EXPECT_TRUE(impl.getNodeMap());
    EXPECT_FALSE(CInternalCameraTestPeer::hasChunkAdapter(impl));
    EXPECT_FALSE(CInternalCameraTestPeer::hasEventAdapter(impl));
    const std::vector<uint8_t> chunks = chunkArea(100, 3);
    // Without adapters there is nothing to take the data, so both calls must return without
    // effect. The empty copy below shows that no buffer was even set aside for it.
    impl.attachExtendBuffer(Impl::chunkData, chunks.data(), chunks.size());
    impl.attachExtendBuffer(Impl::eventData, chunks.data(), chunks.size());
    EXPECT_TRUE(CInternalCameraTestPeer::chunkCopy(impl).empty());

    // The counterpart: a GigE camera gets both adapters by connecting and loses both by
    // disconnecting, since they serve the node map of that one connection.
    const TSharedPtr<CInternalCamera> gige = file(CInternalSystem::typeGige, "G1");
    ASSERT_TRUE(gige->connect(kPermission));
    EXPECT_TRUE(CInternalCameraTestPeer::hasChunkAdapter(*gige->getImpl()));
    EXPECT_TRUE(CInternalCameraTestPeer::hasEventAdapter(*gige->getImpl()));
    ASSERT_TRUE(gige->disConnect());
    EXPECT_FALSE(CInternalCameraTestPeer::hasChunkAdapter(*gige->getImpl()));
    EXPECT_FALSE(CInternalCameraTestPeer::hasEventAdapter(*gige->getImpl()));
}

TEST_F(CInternalCameraTest, ASecondConnectKeepsTheNodeMapAndAReconnectMakesANewOne)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "R1");
    ASSERT_TRUE(camera);
    Impl& impl = *camera->getImpl();
    ASSERT_TRUE(camera->connect(kPermission));
    const NodeMapPtr first = impl.getNodeMap();
    ASSERT_TRUE(first);
    // Connecting a connected camera succeeds without doing the work again: the same node map
    // object stays, and the download count is still 1.
    EXPECT_TRUE(camera->connect(kPermission));
    EXPECT_EQ(impl.getNodeMap(), first);
    EXPECT_EQ(m_state->xmlDownloads, 1);

    ASSERT_TRUE(camera->disConnect());
    EXPECT_FALSE(deviceOpen());
    EXPECT_FALSE(impl.getNodeMap());
    std::vector<uint8_t> copy;
    CString name;
    EXPECT_FALSE(impl.getXml(copy, name)) << "the copy goes with the connection";
    EXPECT_TRUE(camera->getDefXMLFilename(name)) << "the name stays";
    EXPECT_STREQ(name.c_str(), "Fixture.xml");

    ASSERT_TRUE(camera->connect(kPermission));
    const NodeMapPtr second = impl.getNodeMap();
    ASSERT_TRUE(second);
    // The test still holds the first map, so its memory cannot be reused. Different pointers
    // therefore prove that a new map was made.
    EXPECT_NE(second, first);
    EXPECT_EQ(intValue(second, "Width"), 640);
}

TEST_F(CInternalCameraTest, AStreamChannelThatWillNotOpenClosesTheDeviceAgain)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "S1");
    ASSERT_TRUE(camera);
    // The device itself opens and only stream channel 0 refuses, so connect fails halfway and has
    // to undo the open it already made.
    m_state->refusedChannels = {0};
    CLogCapture log;
    EXPECT_FALSE(camera->connect(kPermission));
    EXPECT_EQ(log.count(kError, "get stream failed, disconnect camera!"), 1u) << log.dump();
    EXPECT_FALSE(deviceOpen());
    EXPECT_FALSE(camera->getImpl()->getNodeMap());
}

TEST_F(CInternalCameraTest, ACameraWhoseDeviceIsGoneIsOffline)
{
    const TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, "O1");
    ASSERT_TRUE(camera);
    // Removing the camera from the system takes away the device wrapper, to which the camera holds
    // only a weak pointer. The local reference keeps the camera object alive, and the list is
    // cleared so that teardown does not try to remove a camera that has no key any more.
    ASSERT_TRUE(m_system.removeCamera(CString("Maker:O1")));
    m_cameras.clear();
    ASSERT_FALSE(camera->getImpl()->getTLDeviceWrapWptr().lock()) << "the registries owned the wrapper";

    CLogCapture log;
    EXPECT_FALSE(camera->connect(kPermission));
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000002);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(0x10000002), "camera offline");
    // Resets the code, so that the check after disConnect sees the one disConnect sets and not the
    // one left by connect.
    Vorna::Infra::setLastError(0);
    EXPECT_FALSE(camera->disConnect());
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000002);
    EXPECT_FALSE(camera->isConnected(false));
    EXPECT_TRUE(camera->getKey().empty());
    // A lower bound: four calls above meet the missing device, and the exact number of lines they
    // write is left open.
    EXPECT_GE(log.count(kError, "camera offline"), 3u) << log.dump();
}

TEST_F(CInternalCameraTest, ACameraWhoseDeviceDiedLeavesNoNodeMapBehindButSparesItsSuccessorsNodes)
{
    CLogCapture quiet;  // the gone devices' "camera offline"
    // connected, a node made and let go (its implementation and node map stay cached), then the
    // device goes first: the registries drop its wrapper
    const auto diedWithNodeCached = [this](const std::string& serial) {
        TSharedPtr<CInternalCamera> camera = file(CInternalSystem::typeGige, serial);
        EXPECT_TRUE(camera && camera->connect(kPermission));
        EXPECT_TRUE(camera && Dadad::Test::chunksMapped(*camera));
        // The parameter node is a temporary and is gone at the end of this statement; only what
        // the parameter manager cached for it remains, which is what the test is about.
        EXPECT_TRUE(camera && CInternalParameterNode(camera, "Width").isValid());
        EXPECT_TRUE(m_system.removeCamera(CString(("Maker:" + serial).c_str())));
        m_cameras.clear();
        return camera;
    };

    TSharedPtr<CInternalCamera> alone = diedWithNodeCached("D1");
    ASSERT_TRUE(alone);
    ASSERT_FALSE(alone->getImpl()->getTLDeviceWrapWptr().lock());
    // A weak pointer made from a temporary, so the test itself does not keep the node map alive
    // and the expiry below depends on the camera and the cache alone.
    const Vorna::Memory::TWeakPtr<GenApi::CNodeMapRef> nodeMap(alone->getImpl()->getNodeMap());
    ASSERT_FALSE(nodeMap.expired());
    // The system and the fixture have already let go, so this drops the last reference and
    // destroys the camera while its device no longer exists.
    alone.reset();
    EXPECT_TRUE(nodeMap.expired()) << "the cache let the destroyed camera's node map go";

    // a camera filed anew under the key of one whose device died keeps its own cached nodes when the
    // old one goes
    TSharedPtr<CInternalCamera> old = diedWithNodeCached("D2");
    ASSERT_TRUE(old);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->connected = false;  // back after a restart: open to no one
    }
    const TSharedPtr<CInternalCamera> successor = file(CInternalSystem::typeGige, "D2");
    ASSERT_TRUE(successor);
    ASSERT_TRUE(successor->connect(kPermission));
    ASSERT_TRUE(Dadad::Test::chunksMapped(*successor));
    const TSharedPtr<CInternalParameterNode::Impl> cached =
        CParameterManager::getInstance()->getNode(successor, "Width");
    ASSERT_TRUE(cached && cached->isValid());
    // Destroys the first camera while its successor is filed under the same key. Clearing the
    // cache by key alone would also throw out the successor's nodes.
    old.reset();
    // The cached pointer is still held here, so an entry that had been dropped and built again
    // would have a different address and fail the comparison.
    EXPECT_EQ(CParameterManager::getInstance()->getNode(successor, "Width").get(), cached.get());
}

}  // namespace
