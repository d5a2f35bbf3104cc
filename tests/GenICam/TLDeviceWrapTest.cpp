/*
 * Checks how CTLDeviceWrap passes calls on to an ITLDevice and what it answers when it holds none.
 * Behind the wrap stands a fake device that takes its answers from a shared SFakeDeviceState, so a
 * test can change that state after the wrap is built and see the next call follow it. Device
 * descriptions travel separately as CTLInfo records, from which the text getters and the key are
 * derived. Output arguments are preset to recognisable values, so an unwanted write shows up.
 */
#include "GenICam/Src/TLDeviceWrap.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/FakeTransport.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::CLogCapture;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::Infra::CString;
using Vorna::QXGenTL::CTLInfo;
using Vorna::QXGenTL::ITLDevice;
using Vorna::QXGenTL::ITLStream;

// The caller keeps its own reference to the state. That is what lets a test change an answer, or
// look at what the device received, while the wrap owns the device itself.
TComPtr<ITLDevice> fakeDevice(const CTLInfo& info, const std::shared_ptr<SFakeDeviceState>& state)
{
    return TComPtr<ITLDevice>(new CFakeDevice(info, state), nullptr);
}

// Runs the wrap on an empty pointer. The calls fall into two groups with different logging: the
// forwards, getInformation and getName write one error line apiece, while the key, vendor and
// serial getters return empty text without logging.
TEST(CTLDeviceWrapTest, WithoutDeviceEveryForwardFailsWithOneLineAndEveryTextIsEmpty)
{
    CTLDeviceWrap wrap{TComPtr<ITLDevice>()};
    // These values are sentinels: after all the failed calls they must read the same, which proves
    // that a failing getter leaves its output argument alone.
    uint16_t ms = 7;
    uint32_t length = 4;
    uint64_t value = 9;
    uint8_t bytes[4] = {1, 2, 3, 4};
    CString name("file");
    TComPtr<ITLStream> stream;
    CTLDeviceWrap::ECameraAccessPermission permission = CTLDeviceWrap::accessPermissionExclusive;
    CTLInfo info;
    info.addMeta("kept", "yes");
    // Wrapping the calls as bool lambdas lets one loop check them and tie the expected number of
    // log lines to the size of the list. A forward added here raises that number by itself.
    const std::vector<std::function<bool()>> forwards = {
        [&] { return wrap.setInformation(info); },
        [&] { return wrap.forceIpAddress("1.2.3.4", "255.0.0.0", "0.0.0.0"); },
        [&] { return wrap.openMessageChannel(0); },
        [&] { return wrap.closeMessageChannel(0); },
        [&] { return wrap.connect(); },
        [&] { return wrap.disConnect(); },
        [&] { return wrap.isConnected(true); },
        [&] { return wrap.setHeartbeatIntervel(1000); },
        [&] { return wrap.getHeartbeatIntervel(ms); },
        [&] { return wrap.setAnswerTimeout(100); },
        [&] { return wrap.getAnswerTimeout(ms); },
        [&] { return wrap.setRegister(0x100, 1, length, true); },
        [&] { return wrap.getRegister(0x100, &value, length, true); },
        [&] { return wrap.readMemory(bytes, 0, length); },
        [&] { return wrap.writeMemory(bytes, 0, length); },
        [&] { return wrap.attachState(ITLDevice::StateProc()); },
        [&] { return wrap.openStreamChannel(stream, 0); },
        [&] { return wrap.closeStreamChannel(stream); },
        [&] { return wrap.downLoadXML(nullptr, length, name); },
        [&] { return wrap.readUserPrivateData(bytes, 4) != 0; },
        [&] { return wrap.recordLogSwitch(1); },
        [&] { return wrap.recordLogCmd("cmd"); },
        [&] { return wrap.getAccessPermission(permission); },
        [&] { return wrap.setBadPointInfo(Vorna::Infra::TVector<CInternalCamera::SBadPointInfo>()); },
    };
    // Capture starts just before the loop, so the lines counted below come from these calls alone.
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    for (size_t i = 0; i < forwards.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(forwards[i]());
    }
    // These two calls have no bool result to put in the list, yet they log as well. They are the 2
    // added to the size below: 24 forwards give 26 lines.
    wrap.getInformation(info);
    EXPECT_TRUE(wrap.getName().empty());
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "m_pTLDevice is NULL."), forwards.size() + 2) << log.dump();
    // The count above covers lines with the expected text and this one covers every captured line.
    // Both being equal rules out an additional error line with some other wording.
    EXPECT_EQ(log.lines().size(), forwards.size() + 2) << log.dump();

    // Without clearing, the 26 lines from above would still be there and the check for silence
    // could not pass.
    log.clear();
    EXPECT_TRUE(wrap.getKey().empty());
    EXPECT_TRUE(wrap.getVendorName().empty());
    EXPECT_TRUE(wrap.getSerialNumber().empty());
    EXPECT_TRUE(log.lines().empty()) << "the text getters fail quietly: " << log.dump();
    EXPECT_EQ(ms, 7);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(permission, CTLDeviceWrap::accessPermissionExclusive);
    // The single entry is "kept", added before the calls: getInformation neither emptied the
    // record nor added to it.
    EXPECT_EQ(info.getMetaCount(), 1);
    // With no device to ask, the type is the fixed value 255.
    EXPECT_EQ(wrap.getType(), 255);
}

TEST(CTLDeviceWrapTest, KeyIsVendorAndSerialWithTheInterfaceDeviceIdForGenTL)
{
    // The key is vendor, colon, serial. For the GenTL type a further colon and the "Interface
    // Device ID" entry follow, as in "Maker:S1:dev7". Missing entries count as empty text but keep
    // their colon, which gives "Aravis:" without a serial and "Maker:S1:" without an id. A device
    // that does not answer the type question gets the short form.
    const struct
    {
        const char* name;
        CTLInfo info;
        bool answersType;
        ITLDevice::ECameraType type;
        const char* key;
    } rows[] = {
        {"plain", deviceRecord("Aravis", "GV01"), false, ITLDevice::eCameraTypeUndefined, "Aravis:GV01"},
        {"gige type", deviceRecord("Aravis", "GV01"), true, ITLDevice::eCameraTypeGigE, "Aravis:GV01"},
        {"no serial",
         [] {
             // Built by hand because the record must lack the serial entry altogether, not hold
             // one with a test value.
             CTLInfo info;
             info.addMeta("Vendor", "Aravis");
             return info;
         }(),
         false, ITLDevice::eCameraTypeUndefined, "Aravis:"},
        {"genTL", deviceRecord("Maker", "S1", {{"Interface Device ID", "dev7"}}), true, ITLDevice::eCameraTypeGenTL,
         "Maker:S1:dev7"},
        {"genTL without id", deviceRecord("Maker", "S1"), true, ITLDevice::eCameraTypeGenTL, "Maker:S1:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new state for each row keeps one row's type answer from reaching the next.
        auto state = std::make_shared<SFakeDeviceState>();
        state->answersType = row.answersType;
        state->type = row.type;
        CTLDeviceWrap wrap(fakeDevice(row.info, state));
        EXPECT_STREQ(wrap.getKey().c_str(), row.key);
    }
}

// Reads the getters before and after the description is swapped, which shows that they look at the
// current record and keep no text from the first one.
TEST(CTLDeviceWrapTest, TextGettersReadTheCurrentDescription)
{
    auto state = std::make_shared<SFakeDeviceState>();
    CTLDeviceWrap wrap(
        fakeDevice(deviceRecord("Aravis", "GV01", {{"Version", "1.0"}, {"Manufacture Info", "m"}}), state));
    EXPECT_STREQ(wrap.getVendorName().c_str(), "Aravis");
    EXPECT_STREQ(wrap.getModelName().c_str(), "Fake");
    EXPECT_STREQ(wrap.getSerialNumber().c_str(), "GV01");
    EXPECT_STREQ(wrap.getDeviceVersion().c_str(), "1.0");
    EXPECT_STREQ(wrap.getManufactureInfo().c_str(), "m");
    ASSERT_TRUE(wrap.setInformation(deviceRecord("Other", "X")));
    EXPECT_STREQ(wrap.getVendorName().c_str(), "Other");
    // The second record was given no "Version", so the old "1.0" must be gone: setInformation
    // replaces the record and does not merge the two.
    EXPECT_TRUE(wrap.getDeviceVersion().empty());
    EXPECT_STREQ(wrap.getName().c_str(), "fake device");
}

TEST(CTLDeviceWrapTest, ForwardsRegistersPermissionAndBadPoints)
{
    auto state = std::make_shared<SFakeDeviceState>();
    CTLDeviceWrap wrap(fakeDevice(deviceRecord("Aravis", "GV01"), state));
    uint32_t length = 4;
    ASSERT_TRUE(wrap.setRegister(0x104, 0x11223344, length, true));
    uint64_t value = 0;
    ASSERT_TRUE(wrap.getRegister(0x104, &value, length, true));
    EXPECT_EQ(value, 0x11223344u);
    // Nothing was stored at 0x108, so the fake refuses the read and the wrap has to pass that
    // refusal on.
    EXPECT_FALSE(wrap.getRegister(0x108, &value, length, true));

    CTLDeviceWrap::ECameraAccessPermission permission = CTLDeviceWrap::accessPermissionUndefined;
    // Set after the wrap was built; the shared state makes the next query see it.
    state->permission = ITLDevice::eAccessPermissionExclusive;
    EXPECT_TRUE(wrap.getAccessPermission(permission));
    EXPECT_EQ(permission, CTLDeviceWrap::accessPermissionExclusive);
    state->answersPermission = false;
    // Differs from the exclusive permission still held in the state, so a value written despite
    // the missing answer would be noticed.
    permission = CTLDeviceWrap::accessPermissionOpen;
    EXPECT_FALSE(wrap.getAccessPermission(permission));
    EXPECT_EQ(permission, CTLDeviceWrap::accessPermissionOpen) << "no answer leaves the caller's value";

    Vorna::Infra::TVector<CInternalCamera::SBadPointInfo> points;
    CInternalCamera::SBadPointInfo point;
    std::memset(&point, 0xAB, sizeof(point));  // reserved bytes must not reach the device
    point.value1 = 1;
    point.value2 = 2;
    point.value3 = 3;
    points.push_back(point);
    // The same struct is changed and pushed again. The vector holds copies, so the first point
    // keeps value1 = 1 and the second differs from it in value1 alone.
    point.value1 = 4;
    points.push_back(point);
    EXPECT_TRUE(wrap.setBadPointInfo(points));
    // Three 32-bit values per point in field order: 1, 2, 3 for the first, then 4 with the
    // unchanged 2 and 3 for the second. Any 0xAB byte from the memset would spoil one of these
    // numbers or add to the list.
    EXPECT_EQ(state->badPointValues, (std::vector<uint32_t>{1, 2, 3, 4, 2, 3}));
}

}  // namespace
