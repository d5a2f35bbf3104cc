// The object C interface's nodes, controls, user sets, events and GigE Vision information against the
// test network's peers: the fake camera opened through a unicast record, the fake camera paused past
// its heartbeat and a simulator moved to another address, the last two in a network of their own
// (tests/CMakeLists.txt).
#include <GenICam/ObjectApi.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "Support/Eventually.h"
#include "Support/ObjectControlTable.h"
#include "Support/PausedCamera.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CPausedCamera;
using Dadad::Test::CTestNet;
using Dadad::Test::eventually;
using Dadad::Test::expectControlsFollowDescription;
using Clock = std::chrono::steady_clock;

// Limit of each polled wait. It has to stay above the heartbeat time-out plus its margin, 3 s + 12
// s = 15 s: an offline event after 20 s then still ends the wait and fails on the time check, with
// both spans shown.
constexpr auto kBound = std::chrono::seconds(30);
// The fake camera's heartbeat time-out; the margin is generous for a loaded machine.
constexpr auto kHeartbeatTimeout = std::chrono::milliseconds(3000);
constexpr auto kMargin = std::chrono::seconds(12);
constexpr int kTypeMismatch = 0x10000004;

// Fetches the camera's description by way of a file, as the call takes a path, and returns its
// text. The process id in the name keeps test processes that run side by side off each other's
// file. A refused download gives an empty string.
std::string downloaded(GENICAM_Camera* camera)
{
    const std::string path = "/tmp/object-structures-" + std::to_string(getpid()) + ".xml";
    if (camera->downLoadGenICamXML(camera, path.c_str()) != 0)
        return std::string();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Makes a node for one named feature. Info and Node are deduced from the create function, so one
// helper serves the integer, enumeration, string, boolean and command creators. A refusal becomes
// null, and the caller releases what it gets.
template <class Info, class Node>
Node* node(int32_t (*create)(const Info*, Node**), GENICAM_Camera* camera, const char* name)
{
    Info info = {};
    info.pCamera = camera;
    std::strncpy(info.attrName, name, sizeof(info.attrName) - 1);
    Node* made = nullptr;
    return create(&info, &made) == 0 ? made : nullptr;
}

template <class Info, class Structure>
Structure* construct(int32_t (*create)(const Info*, Structure**), GENICAM_Camera* camera)
{
    Info info = {};
    info.pCamera = camera;
    Structure* made = nullptr;
    return create(&info, &made) == 0 ? made : nullptr;
}

// The first fake camera of the network, opened through the record of a unicast enumeration (a
// broadcast finds it outside the card's subnet).
class CObjectFakeCameraNetTest : public ::testing::Test
{
protected:
    // A failed assertion here ends the set-up and skips the test body, but TearDown still runs;
    // m_camera is then null or a camera that did not connect.
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        ASSERT_EQ(GENICAM_getSystemInstance(&m_system), 0);
        GENICAM_DiscoveryModeInfo target = {};
        std::strncpy(target.ipAddress, m_net.cameraIps()[0].c_str(), sizeof(target.ipAddress) - 1);
        DeviceInfo* records = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(m_system->enumDevicesInfoEx(m_system, &records, &count, GENICAM_DISCOVERY_MODE_UNICAST, target), 0);
        ASSERT_EQ(count, 1u);
        const DeviceInfo record = records[0];
        ASSERT_EQ(m_system->createDevice(m_system, &record, &m_camera), 0);
        ASSERT_EQ(m_camera->connect(m_camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    }
    void TearDown() override
    {
        if (m_camera != nullptr) {
            m_camera->disConnect(m_camera);
            m_camera->release(m_camera);
        }
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "no read went past the camera's description";
        }
    }

    const CTestNet& m_net = CTestNet::instance();
    GENICAM_System* m_system = nullptr;
    GENICAM_Camera* m_camera = nullptr;
};

// The calls answer 0 for success and for yes, so isWriteable giving 0 means the width can be
// written. The original width is read under an assertion before the first write, since the last
// write puts it back.
TEST_F(CObjectFakeCameraNetTest, IntegerNodesReadWriteAndTellTheirRange)
{
    GENICAM_IntNode* const width = node(GENICAM_createIntNode, m_camera, "Width");
    ASSERT_NE(width, nullptr);
    int64_t original = 0;
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t increment = 0;
    ASSERT_EQ(width->getValue(width, &original), 0);
    EXPECT_EQ(width->getMinVal(width, &minimum), 0);
    EXPECT_EQ(width->getMaxVal(width, &maximum), 0);
    EXPECT_EQ(width->getIncrement(width, &increment), 0);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 2048);
    EXPECT_EQ(increment, 1);
    EXPECT_EQ(width->isWriteable(width), 0);
    EXPECT_EQ(width->setValue(width, 256), 0);
    int64_t value = 0;
    EXPECT_EQ(width->getValue(width, &value), 0);
    EXPECT_EQ(value, 256);
    EXPECT_EQ(width->setValue(width, maximum + 1), -1) << "out of range";
    EXPECT_EQ(width->setValue(width, original), 0);
    EXPECT_EQ(width->release(width), 0);
}

TEST_F(CObjectFakeCameraNetTest, EnumerationTextBooleanAndCommandNodesWorkOnTheFakeCamera)
{
    GENICAM_EnumNode* const format = node(GENICAM_createEnumNode, m_camera, "PixelFormat");
    ASSERT_NE(format, nullptr);
    // One block for 100 rows of GENICAM_TEXT_SIZE characters, viewed as a table. The filler x
    // marks rows the call has not touched.
    std::vector<char> rows(100 * GENICAM_TEXT_SIZE, 'x');
    auto* const table = reinterpret_cast<char(*)[GENICAM_TEXT_SIZE]>(rows.data());
    const struct
    {
        uint32_t given;
        uint32_t filled;
    } counts[] = {{100, 7}, {3, 3}, {0, 0}};
    // The count goes in as the room and comes out as the rows filled: 100 gives 7, the whole list,
    // 3 gives 3 and 0 gives none. The row at the returned count must still hold the filler, which
    // shows that the call wrote no row beyond those it reports.
    for (const auto& row : counts) {
        SCOPED_TRACE(row.given);
        std::fill(rows.begin(), rows.end(), 'x');
        uint32_t count = row.given;
        ASSERT_EQ(format->getEnumSymbolList(format, table, &count), 0);
        EXPECT_EQ(count, row.filled);
        EXPECT_EQ(table[row.filled][0], 'x') << "the row after the last filled";
        if (row.filled == 7) {
            std::vector<std::string> symbols(table, table + row.filled);
            std::sort(symbols.begin(), symbols.end());
            EXPECT_EQ(symbols, (std::vector<std::string>{"BayerBG8", "BayerGB8", "BayerGR8", "BayerRG8", "Mono16",
                                                         "Mono8", "RGB8"}));
        }
    }
    EXPECT_EQ(format->release(format), 0);

    GENICAM_StringNode* const vendor = node(GENICAM_createStringNode, m_camera, "DeviceVendorName");
    ASSERT_NE(vendor, nullptr);
    char text[GENICAM_TEXT_SIZE] = {};
    // Room on entry, length without the closing zero on return: 6 for Aravis. One byte less than
    // the buffer is offered, which leaves space for the terminator.
    uint32_t length = sizeof(text) - 1;
    EXPECT_EQ(vendor->getValue(vendor, text, &length), 0);
    EXPECT_STREQ(text, "Aravis");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(vendor->release(vendor), 0);

    // the boolean lies over the register of "TestRegister", which is put back
    GENICAM_IntNode* const raw = node(GENICAM_createIntNode, m_camera, "TestRegister");
    GENICAM_BoolNode* const flag = node(GENICAM_createBoolNode, m_camera, "TestBoolean");
    ASSERT_TRUE(raw && flag);
    int64_t original = 0;
    ASSERT_EQ(raw->getValue(raw, &original), 0);
    // A 2 written reads back as 1, so the node reduces a nonzero value to true. The 9 put in value
    // beforehand shows that the read wrote it.
    EXPECT_EQ(flag->setValue(flag, 2), 0);
    uint32_t value = 9;
    EXPECT_EQ(flag->getValue(flag, &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(raw->setValue(raw, original), 0);
    EXPECT_EQ(flag->release(flag), 0);
    EXPECT_EQ(raw->release(raw), 0);

    GENICAM_CmdNode* const start = node(GENICAM_createCmdNode, m_camera, "AcquisitionStart");
    GENICAM_CmdNode* const stop = node(GENICAM_createCmdNode, m_camera, "AcquisitionStop");
    ASSERT_TRUE(start && stop);
    EXPECT_EQ(start->isValid(start), 0);
    EXPECT_EQ(start->execute(start), 0);
    EXPECT_EQ(stop->execute(stop), 0);
    EXPECT_EQ(start->release(start), 0);
    EXPECT_EQ(stop->release(stop), 0);
}

TEST_F(CObjectFakeCameraNetTest, EveryAccessorFollowsTheFakeCamerasDescription)
{
    // The result must exceed 10, so a comparison that found next to nothing to compare does not
    // pass.
    EXPECT_GT(expectControlsFollowDescription(m_camera, downloaded(m_camera)), 10);

    // its gain is an integer: the floating-point node of the control is valid and its read refused
    GENICAM_AnalogControl* const analog = construct(GENICAM_createAnalogControl, m_camera);
    ASSERT_NE(analog, nullptr);
    // The accessor returns the node by value: the calls take the address of this local copy, and
    // it has a release of its own beside that of the control.
    GENICAM_DoubleNode gain = analog->gainRaw(analog);
    EXPECT_EQ(gain.isValid(&gain), 0);
    double value = -1;
    // Cleared first, so the code read below can come from this read alone.
    Vorna::Infra::setLastError(0);
    EXPECT_EQ(gain.getValue(&gain, &value), -1);
    EXPECT_EQ(Vorna::Infra::getLastError(), kTypeMismatch);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(gain.release(&gain), 0);
    EXPECT_EQ(analog->release(analog), 0);
}

// Creating the structure succeeds although the camera has no user sets; the refusal comes from the
// calls. The current set reads as NONE, yet writing that same value back is refused too.
TEST_F(CObjectFakeCameraNetTest, ACameraWithoutUserSetsRefusesThem)
{
    GENICAM_UserSetControl* const sets = construct(GENICAM_createUserSetControl, m_camera);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->isAvailable(sets), -1);
    EXPECT_EQ(sets->getCurrentUserSet(sets), GENICAM_CONFIG_SET_NONE);
    EXPECT_EQ(sets->setCurrentUserSet(sets, GENICAM_CONFIG_SET_NONE), -1);
    EXPECT_EQ(sets->setCurrentUserSet(sets, GENICAM_CONFIG_SET_USER_SET1), -1);
    EXPECT_EQ(sets->release(sets), 0);
}

// What the connection function saw, with when.
struct SConnectSeen
{
    // Guards events and first, which the callback writes while the test polls. count takes it
    // itself, so its caller must not already hold it.
    std::mutex mutex;
    std::vector<uint32_t> events;
    Clock::time_point first;

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

// user is the SConnectSeen given at subscription, which therefore has to outlive it. Time and
// event are stored under one lock, so whoever sees a count of 1 can also read the time that goes
// with it.
void onConnect(const GENICAM_SConnectArg* arg, void* user)
{
    auto* const seen = static_cast<SConnectSeen*>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    if (seen->events.empty())
        seen->first = Clock::now();
    seen->events.push_back(arg->event);
}

// In a network of its own: the camera is paused past its heartbeat.
using CObjectPausedNetTest = CObjectFakeCameraNetTest;

TEST_F(CObjectPausedNetTest, APausedCameraGoesOfflineWithinItsHeartbeatAndComesBackOnline)
{
    GENICAM_EventSubscribe* const subscriber = construct(GENICAM_createEventSubscribe, m_camera);
    ASSERT_NE(subscriber, nullptr);
    SConnectSeen seen;
    ASSERT_EQ(subscriber->subscribeConnectArgsEx(subscriber, onConnect, &seen), 0);
    {
        CPausedCamera paused(0);
        ASSERT_TRUE(paused.ok());
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(eventually([&] { return seen.count() == 1; }, kBound));
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            EXPECT_EQ(seen.events[0], 0u);
            EXPECT_LT(seen.first - start, kHeartbeatTimeout + kMargin);
        }
        EXPECT_TRUE(paused.resume());
        // At least 2 rather than exactly 2: a surplus event does not stall the wait but shows in
        // the comparison of the whole list below.
        ASSERT_TRUE(eventually([&] { return seen.count() >= 2; }, kBound));
    }
    // Names the same function and pointer as the subscription, and comes before seen leaves its
    // scope, since the callback writes into it. The lock is taken afterwards, so a callback still
    // under way can finish.
    EXPECT_EQ(subscriber->unsubscribeConnectArgsEx(subscriber, onConnect, &seen), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.events, (std::vector<uint32_t>{0, 1})) << "one event each way";
    EXPECT_EQ(subscriber->release(subscriber), 0);
}

// In a network of its own: one simulator, moved to another address.
class CObjectOwnSimulatorNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_EQ(m_net.simIps().size(), 1u);
        ASSERT_EQ(GENICAM_getSystemInstance(&m_system), 0);
    }

    // Each call runs a new discovery before the lookup, so it can be polled until a moved camera
    // shows up. A failed discovery and an unknown address both give null. table and count are not
    // used here, but the call refuses null for either.
    GENICAM_Camera* discoverAt(const std::string& address)
    {
        GENICAM_Camera* table = nullptr;
        uint32_t count = 0;
        if (m_system->discovery(m_system, &table, &count, GENICAM_PROTOCOL_TYPE_GIGE) != 0)
            return nullptr;
        return m_system->getCameraByIP(m_system, address.c_str());
    }

    const CTestNet& m_net = CTestNet::instance();
    GENICAM_System* m_system = nullptr;
};

TEST_F(CObjectOwnSimulatorNetTest, AForcedAddressMovesTheSimulatorWhereDiscoveryFindsIt)
{
    const std::string& address = m_net.simIps()[0];
    GENICAM_Camera* const camera = discoverAt(address);
    ASSERT_NE(camera, nullptr);
    GENICAM_GigECamera* const gige = construct(GENICAM_createGigECamera, camera);
    ASSERT_NE(gige, nullptr);
    EXPECT_STREQ(gige->getIpAddress(gige), address.c_str());
    // Keeps the text up to and including the last dot: an address ending in .1 becomes one in the
    // same /24 subnet ending in .77.
    const std::string moved = address.substr(0, address.rfind('.') + 1) + "77";
    ASSERT_EQ(gige->forceIpAddress(gige, moved.c_str(), "255.255.255.0", "0.0.0.0"), 0);
    EXPECT_EQ(gige->release(gige), 0);
    EXPECT_TRUE(eventually([&] { return discoverAt(moved) != nullptr; }, kBound));
    EXPECT_EQ(m_system->getCameraByIP(m_system, address.c_str()), nullptr) << "no longer at the old address";
}

}  // namespace
