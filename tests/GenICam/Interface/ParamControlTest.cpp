// The feature controls over public cameras of the fake transport: handles of the fixed feature names,
// controls whose camera object is gone, and the user-set sequences against the fake's register log.
// Cameras are filed in the process-wide system; no scan runs in this program.
#include <GenICam/ParamControl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenICam/Src/Interface/AcquisitionControl.h"
#include "GenICam/Src/Interface/AnalogControl.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/Interface/ISPControl.h"
#include "GenICam/Src/Interface/ImageFormatControl.h"
#include "GenICam/Src/Interface/UserSetControl.h"
#include "GenICam/Src/InternalCamera.h"
#include "Support/FixtureXml.h"
#include "Support/PublicFixtureCameras.h"

namespace {

namespace Fixture = Dadad::Test::Fixture;
using Dadad::Test::CPublicFixtureCameras;
using Dadad::Test::replacedAfter;
using namespace Vorna::GenICam;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;

constexpr int kCameraNotFound = 0x1000000B;
// Both addresses have to agree with the registers that the load and save commands write in the
// fixture. With a wrong save address the count of 0 after the refused save would pass for no
// reason; only the later count of 1 would expose it.
constexpr uint64_t kUserSetLoadRegister = 0x18C;
constexpr uint64_t kUserSetSaveRegister = 0x190;

// GoogleTest builds a new fixture object for each test, so m_cameras is not carried from one test
// to the next. Each camera still gets a serial of its own.
class CParamControlTest : public ::testing::Test
{
protected:
    ICameraPtr connected(const std::string& serial, const std::string& xml = Fixture::xml())
    {
        return m_cameras.connected(serial, xml);
    }
    // Gives the number of logged writes to the address, not the values written. It takes no
    // serial, and the tests use it only while U1 is the sole connected camera.
    size_t writesAt(uint64_t address) { return m_cameras.writesAt(address).size(); }

    CPublicFixtureCameras m_cameras;
};

TEST_F(CParamControlTest, AccessorsBuildHandlesOfTheirFixedFeatureAndType)
{
    const ICameraPtr camera = connected("F1");
    ASSERT_TRUE(camera);
    CImageFormatControl format(camera);
    int64_t value = 0;
    // width() is called anew for the write and for the read, so 320 has to come back through the
    // camera and not from state kept in one handle. With value starting at 0, a getter that
    // succeeds without filling it fails the comparison.
    EXPECT_TRUE(format.width().setValue(320));
    EXPECT_TRUE(format.width().getValue(value));
    EXPECT_EQ(value, 320);
    EXPECT_TRUE(format.height().getValue(value));
    EXPECT_TRUE(format.pixelFormat().setValueBySymbol("Mono16"));
    CString symbol;
    EXPECT_TRUE(format.pixelFormat().getValueSymbol(symbol));
    EXPECT_STREQ(symbol.c_str(), "Mono16");

    // the fixture's gain is an integer: the floating-point handle is valid and its read refused
    CAnalogControl analog(camera);
    CDoubleNode gain = analog.gainRaw();
    ASSERT_TRUE(gain.isValid());
    // A refused read must leave its output alone: -1 goes in and -1 is expected back.
    double gainValue = -1;
    Vorna::Infra::setLastError(0);
    EXPECT_FALSE(gain.getValue(gainValue));
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000004);
    EXPECT_EQ(gainValue, -1);

    EXPECT_FALSE(CISPControl(camera).sharpnessEnable().isValid()) << "the fixture has no SharpnessEnabled";
    Vorna::Infra::setLastError(0);
    EXPECT_FALSE(CAcquisitionControl(camera).acquisitionLineRate().isValid());
    EXPECT_EQ(Vorna::Infra::getLastError(), 0) << "a missing feature records nothing";
}

TEST_F(CParamControlTest, OnceTheCameraObjectIsGoneOnlyTheDirectControlsRecordCameraNotFound)
{
    ICameraPtr camera = connected("G1");
    ASSERT_TRUE(camera);
    CAnalogControl analog(camera);
    CAcquisitionControl acquisition(camera);
    // Shows that the handle is valid while the camera lives, so the failures below come from
    // losing the camera and not from a missing feature.
    ASSERT_TRUE(acquisition.triggerMode().isValid());
    m_cameras.forget();
    // This local pointer is an owner too, so forget() alone would not end the camera's life. A
    // control that held an owning reference would also keep it alive, and the rows below would
    // then fail.
    camera.reset();
    const struct
    {
        const char* name;
        // Deferred so that the accessor runs after the error is cleared; a handle built while
        // filling the table would record its error too early. The lambdas capture the controls by
        // reference and must run within this scope.
        std::function<bool()> valid;
        int error;
    } rows[] = {
        {"blackLevelSelector", [&] { return analog.blackLevelSelector().isValid(); }, 0},
        {"blackLevelAuto", [&] { return analog.blackLevelAuto().isValid(); }, 0},
        {"blackLevel", [&] { return analog.blackLevel().isValid(); }, 0},
        {"gainAuto", [&] { return analog.gainAuto().isValid(); }, 0},
        {"gainRaw", [&] { return analog.gainRaw().isValid(); }, 0},
        {"gamma", [&] { return analog.gamma().isValid(); }, 0},
        {"balanceRatioSelector", [&] { return analog.balanceRatioSelector().isValid(); }, 0},
        {"balanceWhiteAuto", [&] { return analog.balanceWhiteAuto().isValid(); }, 0},
        {"balanceRatio", [&] { return analog.balanceRatio().isValid(); }, 0},
        {"acquisitionFrameCount", [&] { return acquisition.acquisitionFrameCount().isValid(); }, kCameraNotFound},
        {"acquisitionFrameRate", [&] { return acquisition.acquisitionFrameRate().isValid(); }, kCameraNotFound},
        {"acquisitionMode", [&] { return acquisition.acquisitionMode().isValid(); }, kCameraNotFound},
        {"exposureTime", [&] { return acquisition.exposureTime().isValid(); }, kCameraNotFound},
        {"triggerMode", [&] { return acquisition.triggerMode().isValid(); }, kCameraNotFound},
        {"triggerSoftware", [&] { return acquisition.triggerSoftware().isValid(); }, kCameraNotFound},
        {"acquisitionLineRateEnable", [&] { return acquisition.acquisitionLineRateEnable().isValid(); },
         kCameraNotFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for every row, because a kCameraNotFound left by acquisitionFrameCount would let
        // acquisitionFrameRate pass even if it recorded nothing.
        Vorna::Infra::setLastError(0);
        EXPECT_FALSE(row.valid());
        EXPECT_EQ(Vorna::Infra::getLastError(), row.error);
    }
    // Here the camera is null from the start, not lost later. The braces matter: with parentheses
    // the line would declare a function. userSetOther is also the answer on failure, so the error
    // code is what tells the two cases apart.
    CUserSetControl userSets{ICameraPtr()};
    Vorna::Infra::setLastError(0);
    EXPECT_EQ(userSets.getCurrentUserSet(), IUserSetControl::userSetOther);
    EXPECT_EQ(Vorna::Infra::getLastError(), kCameraNotFound);
}

TEST_F(CParamControlTest, UserSetsLoadOnceRefuseUnnamedSetsAndNeedAllFourFeatures)
{
    const ICameraPtr camera = connected("U1");
    ASSERT_TRUE(camera);
    CUserSetControl userSets(camera);
    EXPECT_TRUE(userSets.isAvailable());
    ASSERT_TRUE(userSets.setCurrentUserSet(IUserSetControl::userSet1));
    EXPECT_EQ(writesAt(kUserSetLoadRegister), 1u);
    EXPECT_EQ(userSets.getCurrentUserSet(), IUserSetControl::userSet1);
    CString startUp;
    // Read through a separate node, so the result does not depend on the control's own getter.
    EXPECT_TRUE(CEnumNode(camera, "UserSetDefault").getValueSymbol(startUp));
    EXPECT_STREQ(startUp.c_str(), "UserSet1");

    // userSetOther names no set that could be selected, so the refusal must come before the save
    // command: the count stays 0, and the valid save that follows brings it to exactly 1.
    EXPECT_FALSE(userSets.saveUserSet(IUserSetControl::userSetOther));
    EXPECT_EQ(writesAt(kUserSetSaveRegister), 0u);
    EXPECT_TRUE(userSets.saveUserSet(IUserSetControl::userSet2));
    EXPECT_EQ(writesAt(kUserSetSaveRegister), 1u);
    EXPECT_TRUE(userSets.restoreDefault());
    EXPECT_EQ(userSets.getCurrentUserSet(), IUserSetControl::userSetDefault);

    std::string otherName =
        replacedAfter(Fixture::xml(), "<Enumeration Name=\"UserSetSelector\"", "\"Default\"", "\"Factory\"");
    const ICameraPtr other = connected("U2", otherName);
    ASSERT_TRUE(other);
    // No set is chosen on U2 first, so this reads the selector's initial entry, now called
    // Factory. The name matches no known set and maps to userSetOther, this time with a working
    // camera.
    EXPECT_EQ(CUserSetControl(other).getCurrentUserSet(), IUserSetControl::userSetOther);

    // The feature is renamed in two places, the category's reference and the node's definition.
    // Changing just one would leave the category pointing at a node that does not exist, and the
    // test would no longer be about one absent feature.
    std::string noStartUp = replacedAfter(Fixture::xml(), "<Category Name=\"UserSetControl\"",
                                          "<pFeature>UserSetDefault</pFeature>", "<pFeature>UserSetStartUp</pFeature>");
    noStartUp =
        replacedAfter(noStartUp, "", "<Enumeration Name=\"UserSetDefault\"", "<Enumeration Name=\"UserSetStartUp\"");
    const ICameraPtr lacking = connected("U3", noStartUp);
    ASSERT_TRUE(lacking);
    // The other user-set features keep their names, so one missing feature is enough to turn the
    // true seen on U1 into false.
    EXPECT_FALSE(CUserSetControl(lacking).isAvailable());
}

}  // namespace
