// The object C interface's feature controls and user-set control, over the simulator in a namespace of
// the test's own and over fake USB3 Vision cameras serving the fixture description (and variants of it):
// every accessor against the description, the nodes they hand out, their refusals and the user sets
// against what the devices were asked.
#include <GenICam/ObjectApi.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "Support/FakeDevice.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/ObjectControlTable.h"
#include "Support/ObjectSimulatorCamera.h"
#include "Support/ObjectTestBed.h"
#include "Support/PublicFixtureCameras.h"

namespace {

namespace Fixture = Dadad::Test::Fixture;
using Dadad::Test::CLogCapture;
using Dadad::Test::CObjectControls;
using Dadad::Test::CObjectSimulatorCamera;
using Dadad::Test::CObjectUsbBed;
using Dadad::Test::EFakeAccess;
using Dadad::Test::expectControlsFollowDescription;
using Dadad::Test::replacedAfter;
using Dadad::Test::SFakeDeviceState;

// The fixture tests count register writes here through writesAt, to tell whether a user set load
// ever reached the fake camera.
constexpr uint64_t kUserSetLoadRegister = 0x18C;  // of the fixture
// The last error that triggerMode is expected to leave once the camera object behind its control
// is gone.
constexpr int kCameraNotFound = 0x1000000B;

// The description the camera serves, as it downloads it.
std::string downloaded(GENICAM_Camera* camera)
{
    // The process id keeps test programs that run at the same time from writing over each other's
    // file; calls within one process reuse the name, as each call that gets the file removes it
    // before returning.
    const std::string path = "/tmp/object-control-" + std::to_string(getpid()) + ".xml";
    // A refused download gives an empty text rather than a failure here, so it is up to the
    // callers' checks to notice it.
    if (camera->downLoadGenICamXML(camera, path.c_str()) != 0)
        return std::string();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The whole text is already in memory, so the file can go although the stream is still open.
    std::remove(path.c_str());
    return text.str();
}

// The current symbol of a constructed node, which goes.
std::string takeSymbol(GENICAM_EnumNode* node)
{
    // The buffer starts zeroed and the offered length is one short of it, so the last byte stays
    // zero and the text is terminated even if the getter fills all it was offered.
    char symbol[GENICAM_TEXT_SIZE] = {};
    uint32_t length = sizeof(symbol) - 1;
    const bool read = node->getValueSymbol(node, symbol, &length) == 0;
    node->release(node);
    // A failed read gives a text of its own, so a comparison with the expected symbol fails and
    // shows why. The symbol lies in the local buffer and outlives the release above.
    return read ? std::string(symbol) : "(none)";
}

// Both types are deduced from the create function, so a call names just that function and the
// camera. It fits any info structure with a pCamera field. The caller owns the result and must
// release it; a refusal comes back as null.
template <class Info, class Structure>
Structure* construct(int32_t (*create)(const Info*, Structure**), GENICAM_Camera* camera)
{
    Info info = {};
    info.pCamera = camera;
    Structure* made = nullptr;
    return create(&info, &made) == 0 ? made : nullptr;
}

// Fake USB3 Vision cameras of the fixture tree, connected, each serving a description of the test's choice.
class CObjectParamControlTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_bed.ok()); }
    // Runs while m_bed still exists, and also after a failed SetUp, when the list is simply empty.
    void TearDown() override
    {
        for (GENICAM_Camera* camera : m_connected)
            camera->disConnect(camera);
    }

    // The order matters: the device is added, given its description, discovered and only then
    // connected, so the connection is made with the wanted description in place. Null means a step
    // failed; a camera that did not connect is not listed for TearDown.
    GENICAM_Camera* fixtureCamera(const std::string& serial, const std::string& xml = Fixture::xml())
    {
        // Each call replaces m_state, so with two cameras in one test writesAt looks at the one
        // added last.
        m_state = m_bed.add(serial);
        {
            // The state is shared with the fake device, so its description is replaced under the
            // state's own mutex.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->xml.assign(xml.begin(), xml.end());
        }
        uint32_t count = 0;
        if (m_bed.discover(count) == nullptr)
            return nullptr;
        GENICAM_System* const system = m_bed.system();
        GENICAM_Camera* const camera = system->getCamera(system, CObjectUsbBed::key(serial).c_str());
        if (camera == nullptr || camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL) != 0)
            return nullptr;
        m_connected.push_back(camera);
        return camera;
    }
    size_t writesAt(uint64_t address) { return m_state->accessesAt(EFakeAccess::kWriteRegister, address).size(); }

    CObjectUsbBed m_bed;
    std::shared_ptr<SFakeDeviceState> m_state;
    // Plain pointers to connected cameras, none of them released here. A test that disconnects a
    // camera itself must also take it off this list, or TearDown would disconnect it again.
    std::vector<GENICAM_Camera*> m_connected;
};

TEST_F(CObjectParamControlTest, EveryAccessorFollowsTheFixtureDescription)
{
    GENICAM_Camera* const camera = fixtureCamera("P1");
    ASSERT_NE(camera, nullptr);
    // The lower bound on the result keeps the test from passing on a description that gave next to
    // nothing to compare.
    EXPECT_GT(expectControlsFollowDescription(camera, downloaded(camera)), 5);
}

TEST(CObjectParamControlSimulatorTest, EveryAccessorFollowsTheSimulatorDescription)
{
    CObjectSimulatorCamera bed;
    // A simulator that cannot start skips the test, but one that runs without offering its camera
    // fails it.
    if (!bed.started())
        GTEST_SKIP() << bed.error();
    ASSERT_NE(bed.camera(), nullptr) << bed.error();
    ASSERT_TRUE(bed.connect());
    EXPECT_GT(expectControlsFollowDescription(bed.camera(), downloaded(bed.camera())), 35);

    // sharpnessEnable reaches "SharpnessEnabled", an enumeration
    GENICAM_ISPControl* const isp = construct(GENICAM_createISPControl, bed.camera());
    ASSERT_NE(isp, nullptr);
    // Accessors return the node structure by value, so it lives on the stack and its address is
    // passed to its own functions; it still has to be released. GENICAM_createEnumNode below hands
    // out a pointer instead.
    GENICAM_EnumNode enabled = isp->sharpnessEnable(isp);
    ASSERT_NE(enabled.priv, nullptr);
    EXPECT_EQ(enabled.setValueBySymbol(&enabled, "On"), 0);
    EXPECT_EQ(enabled.release(&enabled), 0);
    GENICAM_EnumNodeInfo info = {};
    info.pCamera = bed.camera();
    std::strcpy(info.attrName, "SharpnessEnabled");
    GENICAM_EnumNode* byName = nullptr;
    ASSERT_EQ(GENICAM_createEnumNode(&info, &byName), 0);
    // The value written through the accessor's node is read back through a node made by name,
    // which shows that both reach the same feature. takeSymbol releases byName.
    EXPECT_EQ(takeSymbol(byName), "On");
    EXPECT_EQ(isp->release(isp), 0);
}

TEST_F(CObjectParamControlTest, TwoCallsOfAnAccessorGiveIndependentNodes)
{
    GENICAM_Camera* const camera = fixtureCamera("P2");
    ASSERT_NE(camera, nullptr);
    GENICAM_ImageFormatControl* const format = construct(GENICAM_createImageFormatControl, camera);
    ASSERT_NE(format, nullptr);
    GENICAM_IntNode first = format->width(format);
    GENICAM_IntNode second = format->width(format);
    ASSERT_NE(first.priv, nullptr);
    // Different bodies mean that releasing one node cannot take the other's away: 320 is written
    // through the first, the first is released, and the second still reads 320.
    EXPECT_NE(first.priv, second.priv);
    EXPECT_EQ(first.setValue(&first, 320), 0);
    EXPECT_EQ(first.release(&first), 0);
    int64_t width = 0;
    EXPECT_EQ(second.getValue(&second, &width), 0) << "the second lives on";
    EXPECT_EQ(width, 320) << "over the same feature";
    EXPECT_EQ(second.release(&second), 0);
    // The control starts with one reference; addRef makes it two and the release after it one, so
    // height still works. The release at the end of the test drops the last.
    EXPECT_EQ(format->addRef(format), 0);
    EXPECT_EQ(format->release(format), 0);
    GENICAM_IntNode last = format->height(format);
    EXPECT_EQ(last.isValid(&last), 0) << "one reference is left";
    EXPECT_EQ(last.release(&last), 0);
    EXPECT_EQ(format->release(format), 0);
}

// An all-zero node, after its line (or none).
template <class Node>
bool allZero(const Node& node)
{
    // Looks at each byte of the structure, so a function pointer left set counts as much as a
    // body.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&node);
    for (size_t i = 0; i < sizeof(node); ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST_F(CObjectParamControlTest, ANullOrBodilessControlGivesAllZeroNodesWithItsLines)
{
    GENICAM_Camera* const camera = fixtureCamera("P3");
    ASSERT_NE(camera, nullptr);
    CObjectControls controls(camera);
    ASSERT_TRUE(controls.ok());
    // Copies of working controls keep their function pointers, so the accessors can still be
    // called once the body pointer is cleared. The originals in controls keep their bodies.
    GENICAM_AcquisitionControl acquisition = *controls.acquisition;
    GENICAM_AnalogControl analog = *controls.analog;
    GENICAM_ImageFormatControl format = *controls.imageFormat;
    GENICAM_ISPControl isp = *controls.isp;
    GENICAM_DeviceControl device = *controls.device;
    acquisition.priv = analog.priv = format.priv = isp.priv = device.priv = nullptr;
    const struct
    {
        const char* what;
        // The calls are wrapped so that each one runs inside the loop, under the log capture of
        // its own row.
        std::function<bool()> zero;
        // The lines differ even within one control: hue and saturation name the ISP body while
        // brightness names the camera body, and the black level selector logs nothing where
        // gainRaw logs a line.
        const char* line;  // null: none at all
    } rows[] = {
        {"null image format", [&] { return allZero(format.width(nullptr)); }, "thiz is null."},
        {"image format", [&] { return allZero(format.width(&format)); }, "pCameraBody is null."},
        {"device", [&] { return allZero(device.deviceUserID(&device)); }, "pCameraBody is null."},
        {"acquisition", [&] { return allZero(acquisition.triggerMode(&acquisition)); },
         "pAcquisitionCtrlBody is null."},
        {"analog", [&] { return allZero(analog.gainRaw(&analog)); }, "pAnalogCtrlBody is null."},
        {"analog black level selector", [&] { return allZero(analog.blackLevelSelector(&analog)); }, nullptr},
        {"ISP hue", [&] { return allZero(isp.hue(&isp)); }, "pISPControlBody is null."},
        {"ISP saturation", [&] { return allZero(isp.saturation(&isp)); }, "pISPControlBody is null."},
        {"ISP brightness", [&] { return allZero(isp.brightness(&isp)); }, "pCameraBody is null."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CLogCapture log;
        EXPECT_TRUE(row.zero());
        if (row.line == nullptr) {
            EXPECT_TRUE(log.lines().empty()) << log.dump();
        } else {
            EXPECT_EQ(log.count(300, row.line), 1u) << log.dump();
        }
    }
    // One capture spans both calls: a control without a body and a null pointer are refused with
    // the same line, hence two.
    CLogCapture log;
    EXPECT_EQ(format.addRef(&format), -1);
    EXPECT_EQ(format.release(nullptr), -1);
    EXPECT_EQ(log.count(300, "input param is invalid."), 2u) << log.dump();
}

TEST_F(CObjectParamControlTest, ConstructorsRefuseWithTheirOwnLines)
{
    GENICAM_Camera* const camera = fixtureCamera("P4");
    ASSERT_NE(camera, nullptr);
    // The info structures stay zeroed, so their pCamera is null. The analog row without an output
    // therefore also shows the order of the checks: the missing output is reported although the
    // camera is missing too.
    GENICAM_AnalogControlInfo analogInfo = {};
    GENICAM_AnalogControl* analog = nullptr;
    GENICAM_DeviceControlInfo deviceInfo = {};
    GENICAM_DeviceControl* device = nullptr;
    GENICAM_DigitalIOControlInfo ioInfo = {};
    GENICAM_DigitalIOControl* io = nullptr;
    GENICAM_ImageFormatControlInfo formatInfo = {};
    GENICAM_ImageFormatControl* format = nullptr;
    // A copy of the real camera whose getKey answers with an unknown key. It passes the null
    // checks, so the creation gets as far as looking the camera up and fails there.
    GENICAM_Camera stranger = *camera;
    stranger.getKey = [](GENICAM_Camera*) -> const char* { return "Maker:NOSUCH"; };
    GENICAM_TransportLayerControlInfo strangerInfo = {};
    strangerInfo.pCamera = &stranger;
    GENICAM_TransportLayerControl* transport = nullptr;
    const struct
    {
        const char* what;
        std::function<int32_t()> create;
        const char* line;
    } rows[] = {
        {"analog without info", [&] { return GENICAM_createAnalogControl(nullptr, &analog); },
         "input pAnalogControlInfo is null."},
        {"analog without output", [&] { return GENICAM_createAnalogControl(&analogInfo, nullptr); },
         "input ppAnalogControl is null."},
        {"analog without camera", [&] { return GENICAM_createAnalogControl(&analogInfo, &analog); },
         "input pAnalogControlInfo pCamera is null."},
        {"device without camera", [&] { return GENICAM_createDeviceControl(&deviceInfo, &device); },
         "input ppSystem is null."},
        {"digital I/O without output", [&] { return GENICAM_createDigitalIOControl(&ioInfo, nullptr); },
         "input ppSystem is null."},
        {"image format without camera", [&] { return GENICAM_createImageFormatControl(&formatInfo, &format); },
         "input param is invalid."},
        {"a key the system does not know",
         [&] { return GENICAM_createTransportLayerControl(&strangerInfo, &transport); }, "getCameraPtr fail."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CLogCapture log;
        EXPECT_EQ(row.create(), -1);
        EXPECT_EQ(log.count(300, row.line), 1u) << log.dump();
    }
    // A refused creation leaves the caller's pointer as it was, here null.
    EXPECT_TRUE(analog == nullptr && device == nullptr && io == nullptr && format == nullptr && transport == nullptr);
}

TEST_F(CObjectParamControlTest, AnAccessorAfterTheCameraObjectIsGoneGivesAnInvalidNode)
{
    GENICAM_Camera* const camera = fixtureCamera("P5");
    ASSERT_NE(camera, nullptr);
    GENICAM_AcquisitionControl* const acquisition = construct(GENICAM_createAcquisitionControl, camera);
    GENICAM_ImageFormatControl* const format = construct(GENICAM_createImageFormatControl, camera);
    ASSERT_TRUE(acquisition && format);
    // Shows that the control gives valid nodes while the camera lives, so the invalid one later is
    // down to the camera's going.
    GENICAM_IntNode before = format->width(format);
    EXPECT_EQ(before.isValid(&before), 0);
    EXPECT_EQ(before.release(&before), 0);
    ASSERT_EQ(camera->disConnect(camera), 0);
    // The camera is already disconnected and about to go, so TearDown must not touch it; P6 puts
    // itself on the list below.
    m_connected.clear();
    // another camera takes the slot: no slot, no registry holds the public camera any more
    m_bed.remove("P5");
    ASSERT_NE(fixtureCamera("P6"), nullptr);

    GENICAM_IntNode after = format->width(format);
    // Unlike a control without a body, this one still hands out a node with a body. The node only
    // reports itself invalid, and it must be released like any other.
    ASSERT_NE(after.priv, nullptr);
    EXPECT_EQ(after.isValid(&after), -1);
    EXPECT_EQ(after.release(&after), 0);
    // Cleared first, so that the code read after the call can only come from triggerMode or later.
    Vorna::Infra::setLastError(0);
    GENICAM_EnumNode trigger = acquisition->triggerMode(acquisition);
    EXPECT_EQ(Vorna::Infra::getLastError(), kCameraNotFound);
    EXPECT_EQ(trigger.isValid(&trigger), -1);
    EXPECT_EQ(trigger.release(&trigger), 0);
    EXPECT_EQ(acquisition->release(acquisition), 0);
    EXPECT_EQ(format->release(format), 0);
}

TEST(CObjectUserSetSimulatorTest, ASetMadeCurrentIsSelectedAndTheStartUpSet)
{
    CObjectSimulatorCamera bed;
    if (!bed.started())
        GTEST_SKIP() << bed.error();
    ASSERT_NE(bed.camera(), nullptr) << bed.error();
    ASSERT_TRUE(bed.connect());
    GENICAM_UserSetControl* const sets = construct(GENICAM_createUserSetControl, bed.camera());
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->isAvailable(sets), 0);
    EXPECT_EQ(sets->getCurrentUserSet(sets), GENICAM_CONFIG_SET_DEFAULT);
    ASSERT_EQ(sets->setCurrentUserSet(sets, GENICAM_CONFIG_SET_USER_SET1), 0);
    EXPECT_EQ(sets->getCurrentUserSet(sets), GENICAM_CONFIG_SET_USER_SET1);
    // getCurrentUserSet follows the selector, so the start-up set is read through a node of its
    // own.
    GENICAM_EnumNodeInfo info = {};
    info.pCamera = bed.camera();
    std::strcpy(info.attrName, "UserSetDefault");
    GENICAM_EnumNode* startUp = nullptr;
    ASSERT_EQ(GENICAM_createEnumNode(&info, &startUp), 0);
    EXPECT_EQ(takeSymbol(startUp), "UserSet1");
    // Saving also moves the selection: UserSet1 was current before, UserSet2 is afterwards, and
    // restoreDefault then brings back the default set.
    EXPECT_EQ(sets->saveUserSet(sets, GENICAM_CONFIG_SET_USER_SET2), 0);
    EXPECT_EQ(sets->getCurrentUserSet(sets), GENICAM_CONFIG_SET_USER_SET2);
    EXPECT_EQ(sets->restoreDefault(sets), 0);
    EXPECT_EQ(sets->getCurrentUserSet(sets), GENICAM_CONFIG_SET_DEFAULT);
    // The value getCurrentUserSet gives when no known set is selected is not one that can be made
    // current.
    EXPECT_EQ(sets->setCurrentUserSet(sets, GENICAM_CONFIG_SET_NONE), -1) << "no such set";
    EXPECT_EQ(sets->release(sets), 0);
}

TEST_F(CObjectParamControlTest, UserSetsOfDescriptionsThatLackAFeatureOrNameAnotherSet)
{
    // Two replacements, one for the category's reference and one for the enumeration itself, so
    // the description stays consistent and merely has no UserSetDefault.
    const std::string noStartUp =
        replacedAfter(replacedAfter(Fixture::xml(), "<Category Name=\"UserSetControl\"",
                                    "<pFeature>UserSetDefault</pFeature>", "<pFeature>UserSetStartUp</pFeature>"),
                      "", "<Enumeration Name=\"UserSetDefault\"", "<Enumeration Name=\"UserSetStartUp\"");
    GENICAM_Camera* const lacking = fixtureCamera("U1", noStartUp);
    ASSERT_NE(lacking, nullptr);
    GENICAM_UserSetControl* const sets = construct(GENICAM_createUserSetControl, lacking);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->isAvailable(sets), -1);
    EXPECT_EQ(sets->restoreDefault(sets), -1);
    EXPECT_EQ(sets->setCurrentUserSet(sets, GENICAM_CONFIG_SET_USER_SET1), -1);
    // Checked before the next camera is added, because fixtureCamera would point m_state, and with
    // it writesAt, at that camera.
    EXPECT_EQ(writesAt(kUserSetLoadRegister), 0u) << "nothing is loaded when the last step cannot follow";
    EXPECT_EQ(sets->release(sets), 0);

    // Only the entry's name changes, so the control can still be created, but the symbol the
    // selector shows matches no set the interface knows.
    const std::string otherName =
        replacedAfter(Fixture::xml(), "<Enumeration Name=\"UserSetSelector\"", "\"Default\"", "\"Factory\"");
    GENICAM_Camera* const other = fixtureCamera("U2", otherName);
    ASSERT_NE(other, nullptr);
    GENICAM_UserSetControl* const otherSets = construct(GENICAM_createUserSetControl, other);
    ASSERT_NE(otherSets, nullptr);
    EXPECT_EQ(otherSets->getCurrentUserSet(otherSets), GENICAM_CONFIG_SET_NONE) << "the selector shows \"Factory\"";
    EXPECT_EQ(otherSets->release(otherSets), 0);
}

TEST_F(CObjectParamControlTest, ANullOrBodilessUserSetControlAnswersThreeForTheQueries)
{
    GENICAM_Camera* const camera = fixtureCamera("U3");
    ASSERT_NE(camera, nullptr);
    GENICAM_UserSetControl* const sets = construct(GENICAM_createUserSetControl, camera);
    ASSERT_NE(sets, nullptr);
    GENICAM_UserSetControl bodiless = *sets;
    bodiless.priv = nullptr;
    // The cast gives both list elements one type, which the braced list needs. The calls go
    // through the intact sets, since a null control has no function pointers to call.
    for (GENICAM_UserSetControl* bad : {static_cast<GENICAM_UserSetControl*>(nullptr), &bodiless}) {
        SCOPED_TRACE(bad == nullptr ? "null" : "without body");
        CLogCapture log;
        // Three is a separate answer for an unusable control: 0 means available and -1 that the
        // camera's description lacks what is needed.
        EXPECT_EQ(sets->isAvailable(bad), 3);
        EXPECT_EQ(sets->getCurrentUserSet(bad), GENICAM_CONFIG_SET_NONE);
        EXPECT_EQ(sets->restoreDefault(bad), -1);
        EXPECT_EQ(sets->setCurrentUserSet(bad, GENICAM_CONFIG_SET_USER_SET1), -1);
        EXPECT_EQ(sets->saveUserSet(bad, GENICAM_CONFIG_SET_USER_SET1), -1);
        // Five calls with one line each; the line tells a null control from one without a body.
        EXPECT_EQ(log.count(300, bad == nullptr ? "thiz is null." : "input param is invalid."), 5u) << log.dump();
    }
    // Neither bad control led to a load on the camera, though both were asked to restore and to
    // set.
    EXPECT_EQ(writesAt(kUserSetLoadRegister), 0u);
    EXPECT_EQ(sets->release(sets), 0);
}

}  // namespace
