// The parameter node cache over connected fake cameras: one implementation per camera and feature
// until the camera's record is removed, missing features never cached, and what a lookup without
// camera, name or node map gives.
#include "GenICam/Src/ParameterManager.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ParameterNodeImpl.h"
#include "Support/FixtureCameras.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CParameterManager;
using Vorna::Memory::TSharedPtr;
using CameraPtr = TSharedPtr<CInternalCamera>;
using ImplPtr = TSharedPtr<Vorna::GenICam::CInternalParameterNode::Impl>;

constexpr int kError = KXlog4cpp::PRIORITY_ERROR;

// The manager and the system are process-wide, while the cameras and the log capture are made anew
// for each test. Cached nodes are therefore shared state, and a test should compare against nodes
// it looked up itself, not assume an empty cache.
class CParameterManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_camera = m_cameras.add("CACHE");
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
        // Drops what filing and connecting logged, so the exact counts in the tests start from
        // zero.
        m_log.clear();
    }
    void TearDown() override
    {
        // Null when SetUp failed at adding the camera: GoogleTest still runs TearDown after a
        // fatal failure there.
        if (m_camera)
            m_camera->disConnect();
    }

    ImplPtr lookUp(const char* name) { return m_cache.getNode(m_camera, name); }
    // Dereferences m_camera, so a test that resets the camera has to take the key beforehand.
    std::string key() const { return m_camera->getKey().c_str(); }

    CInternalSystem& m_system = CInternalSystem::getInstance();  // first: its log configuration
    CFixtureCameras m_cameras;
    CameraPtr m_camera;
    CParameterManager& m_cache = *CParameterManager::getInstance();
    CLogCapture m_log{KXlog4cpp::PRIORITY_DETAIL};
};

TEST_F(CParameterManagerTest, AFeatureHasOneImplementationUntilItsCamerasRecordIsRemoved)
{
    // Held to the end of the test on purpose: while first lives, its address cannot be reused, so
    // a different pointer later really means a different implementation.
    const ImplPtr first = lookUp("Width");
    ASSERT_TRUE(first && first->isValid());
    EXPECT_EQ(lookUp("Width").get(), first.get());
    EXPECT_NE(lookUp("Height").get(), first.get());

    // Neither a null key nor the key of another camera may touch this camera's record.
    m_cache.remove(nullptr);
    m_cache.remove("Dadad:OTHER");
    EXPECT_EQ(lookUp("Width").get(), first.get()) << "nothing removed";

    m_cache.remove(key().c_str());
    const ImplPtr second = lookUp("Width");
    ASSERT_TRUE(second && second->isValid());
    EXPECT_NE(second.get(), first.get());
    int64_t width = 0;
    EXPECT_TRUE(first->getIntValue(width)) << "a removed implementation lives on while held";
    EXPECT_EQ(width, 640);

    // No remove() call this time: reconnecting alone has to make the next lookup build a new
    // implementation. The width still holds 640 from above, so the last line proves a successful
    // read, not a new value.
    ASSERT_TRUE(m_camera->disConnect());
    ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    const ImplPtr third = lookUp("Width");
    ASSERT_TRUE(third && third->isValid());
    EXPECT_NE(third.get(), second.get()) << "a new connection, a new node map";
    EXPECT_TRUE(third->getIntValue(width));
}

TEST_F(CParameterManagerTest, AMissingFeatureIsLookedUpAgainEachTimeAndMakesNoRecord)
{
    const ImplPtr missing = lookUp("NoSuchFeature");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->isValid());
    EXPECT_EQ(m_log.count(kError, "m_pNode is invalid, paramName:[NoSuchFeature]"), 1u) << m_log.dump();
    EXPECT_EQ(m_log.count(kError, "get node[NoSuchFeature] fail!"), 1u) << "no record was made";

    // The first result is still held, so the differing address shows a second object was built.
    EXPECT_NE(lookUp("NoSuchFeature").get(), missing.get()) << "not cached";
    // The log was not cleared in between, so 2 is one message from each lookup.
    EXPECT_EQ(m_log.count(kError, "get node[NoSuchFeature] fail!"), 2u) << "still no record";

    // A valid feature makes the camera's record. The failed lookup that follows then finds a
    // record to search, and the "get node[" message disappears while the invalid-node message
    // stays.
    ASSERT_TRUE(lookUp("Width")->isValid());
    m_log.clear();
    EXPECT_FALSE(lookUp("NoSuchFeature")->isValid());
    EXPECT_EQ(m_log.count(kError, "m_pNode is invalid, paramName:[NoSuchFeature]"), 1u);
    EXPECT_EQ(m_log.count("get node["), 0u) << "looked up in the record the valid feature made";
}

TEST_F(CParameterManagerTest, ALookupWithoutCameraNameOrNodeMapGivesNothingCached)
{
    m_log.clear();
    // Without a camera or a name the result is a null pointer. Without a node map, further down,
    // it is an object whose isValid() is false, so callers have to check both.
    EXPECT_FALSE(m_cache.getNode(CameraPtr(), "Width"));
    EXPECT_FALSE(m_cache.getNode(m_camera, nullptr));
    EXPECT_EQ(m_log.count(kError, "device is invalid or paramName("), 2u) << m_log.dump();

    ASSERT_TRUE(m_camera->disConnect());
    m_log.clear();
    const ImplPtr offline = lookUp("Width");
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->isValid());
    EXPECT_EQ(m_log.count(kError, "CNodeMapRefSptr is invalid"), 1u) << m_log.dump();
    ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    EXPECT_FALSE(offline->isValid()) << "made while disconnected, it stays so";
    // Valid again under the same name, which shows the offline result was not kept in the cache.
    EXPECT_TRUE(lookUp("Width")->isValid()) << "the connected camera's node map";
}

TEST_F(CParameterManagerTest, ACameraObjectFiledAnewUnderTheKeyGetsNodesOfItsOwnNodeMap)
{
    const ImplPtr old = lookUp("Width");
    ASSERT_TRUE(old && old->isValid());
    const std::string cameraKey = key();
    // The weak pointer proves the old camera object is really gone once the fixture lets go of it:
    // neither the cache nor the implementation held in old may own it, or expired() would fail.
    const Vorna::Memory::TWeakPtr<CInternalCamera> gone(m_camera);
    m_camera.reset();
    ASSERT_TRUE(m_cameras.remove("CACHE"));
    ASSERT_TRUE(gone.expired());
    m_camera = m_cameras.add("CACHE");
    ASSERT_TRUE(m_camera);
    ASSERT_EQ(key(), cameraKey);

    // Looked up before connecting, because a reconnect renews the nodes by itself and would hide a
    // stale one left under the same key.
    const ImplPtr offline = lookUp("Width");
    ASSERT_TRUE(offline);
    EXPECT_NE(offline.get(), old.get()) << "not the gone camera's";
    EXPECT_FALSE(offline->isValid());
    ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    EXPECT_TRUE(lookUp("Width")->isValid());
}

}  // namespace
