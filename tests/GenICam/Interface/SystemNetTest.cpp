// The public system object in the test network: discovery into public cameras, the lookups and the
// GigE Vision information of fake cameras and simulators. The simulator cases with a user name run in
// a network of their own (tests/CMakeLists.txt), since they move the simulator's address.
#include <GenICam/System.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/GigECamera.h>
#include <GenICam/GigECameraInterface.h>

#include "Support/Eventually.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::eventually;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::IGigECamera;
using Vorna::GenICam::IGigEInterface;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using CameraList = TVector<ICameraPtr>;

// An empty camera or a null key becomes "(none)", so a bad entry shows up as a difference in the
// comparison; building a std::string from a null pointer would be undefined.
std::vector<std::string> keys(const CameraList& cameras)
{
    std::vector<std::string> out;
    for (const ICameraPtr& camera : cameras)
        out.push_back(camera && camera->getKey() ? camera->getKey() : "(none)");
    return out;
}

CSystem::_DiscoveryModeInfo unicastTo(const std::string& address)
{
    CSystem::_DiscoveryModeInfo info = {};
    std::snprintf(info.data, 16, "%s", address.c_str());
    return info;
}

// The address's first three parts and a last part of our choice.
std::string inSubnetOf(const std::string& address, int last)
{
    return address.substr(0, address.rfind('.') + 1) + std::to_string(last);
}

class CSystemNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        // Serials and addresses are paired by index, and the prefix makes the serial the key under
        // which the system lists the camera.
        for (size_t i = 0; i < m_net.cameraSerials().size(); ++i)
            m_expected["Aravis:" + m_net.cameraSerials()[i]] = m_net.cameraIps()[i];
        for (size_t i = 0; i < m_net.simSerials().size(); ++i)
            m_expected["Dadad:" + m_net.simSerials()[i]] = m_net.simIps()[i];
        // The unicast case works on the camera at index 1, so one fake camera is not enough.
        ASSERT_GE(m_net.cameraIps().size(), 2u);
    }

    // The map iterates in key order, so the result is sorted. It can be compared directly with
    // getCameraPtrAll, while a discovery list is sorted first.
    std::vector<std::string> expectedKeys() const
    {
        std::vector<std::string> out;
        for (const auto& entry : m_expected)
            out.push_back(entry.first);
        return out;
    }

    const CTestNet& m_net = CTestNet::instance();
    CSystem& m_system = CSystem::getInstance();
    std::map<std::string, std::string> m_expected;  // key to address
};

TEST_F(CSystemNetTest, ABroadcastListsEveryCameraInNewObjectsAndTheLookupsGiveTheLatest)
{
    CameraList first;
    ASSERT_TRUE(m_system.discovery(first, CSystem::typeGige));
    std::vector<std::string> found = keys(first);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, expectedKeys());

    CameraList second;
    ASSERT_TRUE(m_system.discovery(second, CSystem::typeGige));
    ASSERT_EQ(second.size(), first.size());
    for (const ICameraPtr& camera : second) {
        SCOPED_TRACE(camera->getKey());
        // Compares the pointers, not the keys: the lookup must hand out the very object of the
        // second scan.
        EXPECT_EQ(m_system.getCameraPtr(camera->getKey()), camera);
        // The first list is still alive here, so a new object cannot have been given the address
        // of a freed one, and unequal pointers really mean new objects.
        for (const ICameraPtr& earlier : first)
            EXPECT_NE(earlier.get(), camera.get());
    }
    CameraList all;
    m_system.getCameraPtrAll(all);
    EXPECT_EQ(keys(all), expectedKeys()) << "in key order";

    for (const auto& [key, address] : m_expected) {
        SCOPED_TRACE(key);
        const ICameraPtr byIp = m_system.getCameraPtrByIP(address.c_str());
        ASSERT_TRUE(byIp);
        EXPECT_STREQ(byIp->getKey(), key.c_str());
        // Both lookups must lead to one object, not to two objects with the same key.
        EXPECT_EQ(byIp, m_system.getCameraPtr(key.c_str()));
    }
    const std::string& address = m_net.cameraIps()[0];
    EXPECT_FALSE(m_system.getCameraPtrByIP(address.substr(0, address.size() - 1).c_str())) << "a prefix is no match";
}

TEST_F(CSystemNetTest, TheFakeCameraFoundByBroadcastIsInvalidOnItsCardAndValidByUnicast)
{
    const std::string key = "Aravis:" + m_net.cameraSerials()[1];
    const std::string& address = m_net.cameraIps()[1];
    CameraList broadcast;
    ASSERT_TRUE(m_system.discovery(broadcast, CSystem::typeGige));
    const ICameraPtr viaBroadcast = m_system.getCameraPtr(key.c_str());
    ASSERT_TRUE(viaBroadcast);
    // Kept until the end of the test, so the comparison after the unicast scan sets a live old
    // object against the new one.
    const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(viaBroadcast);
    ASSERT_TRUE(gige);
    EXPECT_STREQ(gige->getIpAddress().c_str(), address.c_str());
    EXPECT_STREQ(gige->getSubnetMask().c_str(), "0.0.0.0");
    EXPECT_STREQ(gige->getMacAddress().c_str(), "00:00:00:00:00:00");
    EXPECT_STREQ(gige->getIPConfiguration().c_str(), "Invalid On This Interface") << "its mask fits no card";
    EXPECT_EQ(gige->getAccessPermission(), ICamera::accessPermissionUnreachable);
    const TSharedPtr<IGigEInterface> card = IGigEInterface::getInstance(viaBroadcast);
    ASSERT_TRUE(card);
    // The second camera is expected behind the second host address, so the two lists of the test
    // network correspond by index.
    EXPECT_STREQ(card->getIpAddress().c_str(), m_net.hostIps()[1].c_str());

    CameraList unicast;
    ASSERT_TRUE(m_system.discoveryEx(unicast, CSystem::eDiscoveryUnicast, unicastTo(address)));
    // A unicast scan lists its target alone, although the system already knows the other cameras.
    // The assertion also guards the index 0 used below.
    ASSERT_EQ(keys(unicast), std::vector<std::string>{key});
    EXPECT_EQ(m_system.getCameraPtr(key.c_str()), unicast[0]) << "the registry this discovery filled wins";
    const TSharedPtr<IGigECamera> direct = IGigECamera::getInstance(unicast[0]);
    ASSERT_TRUE(direct);
    EXPECT_NE(direct, gige) << "a GigE Vision discovery renews the information objects";
    EXPECT_STREQ(direct->getIPConfiguration().c_str(), "Valid");
    EXPECT_EQ(direct->getAccessPermission(), ICamera::accessPermissionOpen);

    CameraList nobody;
    // Nobody is expected to answer at the last part 200. The call still succeeds: finding no
    // camera gives an empty list, not a failure.
    ASSERT_TRUE(m_system.discoveryEx(nobody, CSystem::eDiscoveryUnicast, unicastTo(inSubnetOf(address, 200))));
    EXPECT_TRUE(nobody.empty());
    CameraList all;
    m_system.getCameraPtrAll(all);
    EXPECT_EQ(keys(all), expectedKeys()) << "the earlier cameras stay found, the empty target adds nothing";
    // Still the unicast object, so a later scan that finds nothing does not hand the key back to
    // the broadcast object.
    EXPECT_EQ(m_system.getCameraPtr(key.c_str()), unicast[0]);
}

// In a network of its own: one simulator, started with the user name below.
class CSystemOwnSimulatorNetTest : public CSystemNetTest
{
protected:
    static constexpr const char* kUserName = "line-7";

    // Does not call the base version, which would demand two fake cameras. m_expected therefore
    // stays empty, and cases of this class use m_key instead.
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_EQ(m_net.simIps().size(), 1u);
        m_key = "Dadad:" + m_net.simSerials()[0];
    }

    std::string m_key;
};

TEST_F(CSystemOwnSimulatorNetTest, TheSimulatorIsFoundByItsUserNameAndMovedToANewAddress)
{
    CameraList list;
    ASSERT_TRUE(m_system.discovery(list, CSystem::typeGige));
    const ICameraPtr camera = m_system.getCameraPtrByDeviceUserID(kUserName);
    ASSERT_TRUE(camera);
    EXPECT_STREQ(camera->getKey(), m_key.c_str());
    // The start of "line-7" is not enough; the whole name has to match.
    EXPECT_FALSE(m_system.getCameraPtrByDeviceUserID("line-"));
    EXPECT_FALSE(m_system.getCameraPtrByDeviceUserIDByGenTL(kUserName));

    // Only the last part changes, so the simulator stays in its subnet and later broadcasts can
    // still reach it.
    const std::string moved = inSubnetOf(m_net.simIps()[0], 77);
    const TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    ASSERT_TRUE(gige);
    ASSERT_TRUE(gige->forceIpAddress(moved.c_str(), "255.255.255.0", "0.0.0.0"));
    // the device's information follows at the next discovery that reaches it
    EXPECT_TRUE(eventually(
        [&] {
            CameraList again;
            // The result is ignored on purpose: a scan that fails or misses the simulator during
            // its move just leads to another try, for at most 30 seconds.
            m_system.discovery(again, CSystem::typeGige);
            const ICameraPtr found = m_system.getCameraPtr(m_key.c_str());
            // The camera may be missing from this try, and then an empty pointer stands for its
            // information. It is fetched anew each time because an older object would be the one
            // from an earlier scan.
            const TSharedPtr<IGigECamera> info = found ? IGigECamera::getInstance(found) : TSharedPtr<IGigECamera>();
            return info && info->getIpAddress() == moved.c_str();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(m_system.getCameraPtrByIP(moved.c_str()), m_system.getCameraPtr(m_key.c_str()));
    // The old address must be forgotten, not kept as a second way to the same camera.
    EXPECT_FALSE(m_system.getCameraPtrByIP(m_net.simIps()[0].c_str()));
}

}  // namespace
