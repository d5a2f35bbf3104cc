// The integrated camera against the in-process simulator, each test in a network namespace of its own
// that its thread enters: objects by index after a discovery of every type, frames by fetch and by
// callback, the features on a camera that has them all, and the configuration file the simulator
// saves (compared with a golden file) and loads back.
#include <GenICam/IntegratedCamera.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>
#include <Infra/Error.h>

#include "GenICam/Src/Interface/IntegratedCamera.h"
#include "Support/Eventually.h"
#include "Support/NamespaceSimulator.h"

namespace {

using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::eventually;
using Vorna::GenICam::CBoolNode;
using Vorna::GenICam::CDoubleNode;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CIntegratedCamera;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CStringNode;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::SConnectArg;
using Vorna::Infra::CString;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Vorna::Infra::TFunction1;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using Integrated = CIntegratedCamera;
using IntegratedPtr = TSharedPtr<CIntegratedCamera>;

// Runs a simulator in a network namespace, moves the test's thread into it and drives the
// integrated camera over that network. start() makes both, opened() discovers the one address and
// opens the camera, and TearDown closes it, clears the registry and leaves the namespace before
// the simulator goes. The tests write through the integrated camera and mostly read back through
// plain feature nodes or saved files. Temporary paths are collected in the fixture and removed at
// the end.
constexpr const char* kAddress = "10.79.0.1";
constexpr int kUnknownError = 0x10000000;
constexpr int kNotOpened = 0x10000006;
constexpr int kAttributeInvalid = 0x10000008;
constexpr int kUntouched = 0x4242;
// With the ten tries below, a missing stream costs a test about ten seconds at most if each call
// uses up its timeout.
constexpr uint32_t kFrameTimeoutMs = 1000;
constexpr int kFetchTries = 10;  // getFrame calls before a test gives up on a frame

Dadad::Gvsim::SConfig simulatorConfig(const std::string& userName = "line-3")
{
    // The user name becomes the name found at discovery, so a test that needs another one has to
    // start another simulator.
    Dadad::Gvsim::SConfig config;
    config.listenBroadcast = true;
    config.userName = userName;
    return config;
}

std::string symbolOf(const ICameraPtr& camera, const char* feature)
{
    CString symbol;
    CEnumNode(camera, feature).getValueSymbol(symbol);
    return symbol.c_str();
}

std::string textFile(const std::string& path)
{
    // Binary, so that comparisons see the exact bytes. A file that cannot be opened gives an empty
    // string and no error, which is why the golden text is checked for content before it is
    // compared.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts valid frames without keeping them.
struct SFrameCounter
{
    void on(const CFrame& frame)
    {
        if (frame.valid())
            ++count;
    }
    // Atomic because the test polls it while frame callbacks may be raising it on another thread.
    std::atomic<int> count{0};
};

// The simulator in a namespace of its own, entered by the test's thread, and its integrated camera as
// a unicast discovery gives it, not yet opened.
class CIntegratedCameraSimulatorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Closing needs the simulator and the namespace, so it comes before both are dropped. The
        // null checks and resets also let this run twice in a row, as the user id test does.
        if (m_object)
            m_object->close();
        m_object.reset();
        Vorna::GenICam::Detail::forgetIntegratedCameras();
        // The thread leaves the namespace before the simulator that made it is destroyed.
        m_inside.reset();
        m_sim.reset();
        for (const std::string& path : m_files)
            std::remove(path.c_str());
    }

    // False (the test skips) when no namespace can be made here.
    bool start(const Dadad::Gvsim::SConfig& config, const std::function<void(Dadad::Gvsim::CSimulator&)>& prepare = {})
    {
        // The simulated camera has the same key in each test, so a registered object from the last
        // one would otherwise be handed out again.
        Vorna::GenICam::Detail::forgetIntegratedCameras();
        m_sim = std::make_unique<CNamespaceSimulator>(kAddress, config, prepare);
        // m_sim is kept after a failure because the skip message asks it for the reason.
        if (!m_sim->ok())
            return false;
        m_inside = std::make_unique<CNamespaceScope>(m_sim->namespaceName());
        return m_inside->entered();
    }
    ICameraPtr unicastCamera()
    {
        CSystem::_DiscoveryModeInfo info = {};
        // 15 characters are enough for a dotted IPv4 address; the zeroed structure ends the
        // string.
        std::strncpy(info.data, kAddress, 15);
        TVector<ICameraPtr> list;
        // More than one answer counts as a failure as well, because the caller could not tell
        // which camera it got.
        if (!CSystem::getInstance().discoveryEx(list, CSystem::eDiscoveryUnicast, info) || list.size() != 1)
            return ICameraPtr();
        return list[0];
    }
    // The simulator's integrated camera, opened.
    IntegratedPtr opened()
    {
        const ICameraPtr camera = unicastCamera();
        if (!camera)
            return IntegratedPtr();
        // Stored in the member before the open is tried, so TearDown also finds an object whose
        // open failed.
        m_object = CIntegratedCamera::getInstance(camera);
        if (!m_object || !m_object->open(Integrated::accessPermissionControl))
            return IntegratedPtr();
        return m_object;
    }
    std::string tempPath(const std::string& name)
    {
        const std::string path = "/tmp/dadad-integrated-sim-" + std::to_string(::getpid()) + "-" + name;
        // Noted before the file exists, so it is removed even when the test stops halfway through
        // writing it.
        m_files.push_back(path);
        return path;
    }

    std::unique_ptr<CNamespaceSimulator> m_sim;
    // Declared after the simulator and so destroyed before it, the same order that TearDown keeps.
    std::unique_ptr<CNamespaceScope> m_inside;
    IntegratedPtr m_object;
    std::vector<std::string> m_files;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// leave the test body itself. The do-while makes it one statement.
#define DADAD_START_SIMULATOR(config)                                                                                  \
    do {                                                                                                               \
        if (!start(config))                                                                                            \
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_sim->error();                              \
    } while (0)

TEST_F(CIntegratedCameraSimulatorTest, ByIndexEveryCallMakesANewObjectWhichTheRegistryKeeps)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    TVector<ICameraPtr> all;
    ASSERT_TRUE(CSystem::getInstance().discovery(all, CSystem::typeAll));
    // With one camera found, 0 is the single valid index for the calls below.
    ASSERT_EQ(all.size(), 1u) << "the simulator alone";

    const IntegratedPtr first = CIntegratedCamera::getInstanceByIndex(0);
    const IntegratedPtr second = CIntegratedCamera::getInstanceByIndex(0);
    ASSERT_TRUE(first && second);
    // Both objects stand for the same device and share its key, so the registry has one place for
    // the two.
    EXPECT_NE(first, second);
    EXPECT_STREQ(second->getKey(), "Dadad:GVSIM0001");
    EXPECT_EQ(CIntegratedCamera::getInstance(second->getCamera()), second) << "the registry holds the second";
    // Asking with the first object's camera still gives the second, since the later object took
    // the place under the key.
    EXPECT_EQ(CIntegratedCamera::getInstance(first->getCamera()), second) << "by key";
    EXPECT_STREQ(first->getKey(), "Dadad:GVSIM0001") << "the first keeps working";

    // One index on each side of the valid 0.
    for (const int index : {-1, 1}) {
        SCOPED_TRACE(index);
        // Read before the call, so a higher count afterwards shows that commands reached the
        // simulator although the index leads nowhere.
        const uint64_t commands = m_sim->simulator().stats().commands;
        EXPECT_FALSE(CIntegratedCamera::getInstanceByIndex(index));
        EXPECT_GT(m_sim->simulator().stats().commands, commands) << "after a discovery";
    }
}

TEST_F(CIntegratedCameraSimulatorTest, OpenGrabsByFetchAndByCallbackAndCloseThenOpenMakesNewOnes)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->isOpen());
    EXPECT_STREQ(camera->getName(), "line-3");
    EXPECT_STREQ(camera->getDeviceUserID(), "line-3");
    EXPECT_STREQ(camera->getIpAddress(), kAddress);
    EXPECT_EQ(camera->getInterfaceType(), 1);
    EXPECT_EQ(camera->getAccessPermission(), Integrated::accessPermissionControl);

    ASSERT_TRUE(camera->startGrabbing(0, Integrated::grabStrategySequential));
    EXPECT_TRUE(camera->isGrabbing());
    CFrame frame;
    bool fetched = false;
    // Ends at the first frame; a single timeout is not yet a failure.
    for (int i = 0; i < kFetchTries && !fetched; ++i)
        fetched = camera->getFrame(frame, kFrameTimeoutMs);
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(frame.valid());
    EXPECT_EQ(frame.getImageWidth(), 640u);
    // Gives up this test's share of the frame before delivery changes from fetching to callbacks.
    frame.reset();

    // shared with the delegate, so that a late callback after a failed assertion still finds it
    const TSharedPtr<SFrameCounter> counter(new SFrameCounter);
    const TFunction1<void, const CFrame&> onFrame(&SFrameCounter::on, counter);
    const TFunction1<void, const SConnectArg&> onConnect([](const SConnectArg&) {});
    ASSERT_TRUE(camera->attachGrabbing(onFrame));
    ASSERT_TRUE(camera->subscribeConnectArgs(onConnect));
    // Three frames, not one, so that a delivery which stops after the first is noticed.
    EXPECT_TRUE(eventually([&] { return counter->count.load() >= 3; }, std::chrono::seconds(20)));
    EXPECT_TRUE(camera->stopGrabbing());

    ASSERT_TRUE(camera->close());
    EXPECT_FALSE(camera->isOpen());
    setLastError(kUntouched);
    EXPECT_FALSE(camera->startGrabbing(0, Integrated::grabStrategySequential));
    // This code differs from kNotOpened, which the continuous mode call gives on a closed camera.
    EXPECT_EQ(getLastError(), 0x10000007) << "no stream source after close";

    // the same frame delegate attaches again: a new stream source; and a subscriber again
    ASSERT_TRUE(camera->open(Integrated::accessPermissionControl));
    EXPECT_TRUE(camera->attachGrabbing(onFrame));
    EXPECT_TRUE(camera->subscribeConnectArgs(onConnect));
    // Taken after the stop and before the new start, so the next three have to come from the
    // reopened camera and not from the first run.
    const int before = counter->count.load();
    ASSERT_TRUE(camera->startGrabbing(0, Integrated::grabStrategySequential));
    EXPECT_TRUE(eventually([&] { return counter->count.load() >= before + 3; }, std::chrono::seconds(20)));
    EXPECT_TRUE(camera->stopGrabbing());
    // Detaching and unsubscribing take the same delegate objects that were attached, so these must
    // be kept until here.
    EXPECT_TRUE(camera->detachGrabbing(onFrame));
    EXPECT_TRUE(camera->unsubscribeConnectArgs(onConnect));
}

TEST_F(CIntegratedCameraSimulatorTest, TheDeviceUserIdIsTheNameFoundAtDiscoveryNotTheFeature)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->setDeviceUserID("station-9"));
    // Read through a node, since the object's own getter does not show what was written.
    CString feature;
    ASSERT_TRUE(CStringNode(camera->getCamera(), "DeviceUserID").getValue(feature));
    EXPECT_STREQ(feature.c_str(), "station-9");
    EXPECT_STREQ(camera->getDeviceUserID(), "line-3");
    EXPECT_STREQ(camera->getName(), camera->getDeviceUserID());
}

// Every setter reaches its feature and every getter reads it back, on a camera that has them all.
TEST_F(CIntegratedCameraSimulatorTest, EachFeatureOperationReachesItsFeature)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    const ICameraPtr plain = camera->getCamera();
    // Each row pairs a setter with a check through the matching getter. The rows run in order on
    // one camera and their values stay in place, so a selector set by one row still holds for the
    // rows after it.
    const struct
    {
        const char* name;
        std::function<bool(Integrated&)> set;
        std::function<bool(Integrated&)> readsBack;
    } rows[] = {
        {"Width", [](Integrated& c) { return c.setWidth(320); }, [](Integrated& c) { return c.getWidth() == 320; }},
        {"Height", [](Integrated& c) { return c.setHeight(200); }, [](Integrated& c) { return c.getHeight() == 200; }},
        {"OffsetX", [](Integrated& c) { return c.setOffsetX(12); },
         [](Integrated& c) {
             // The local starts at a value other than the expected one, here 0 against 12, so a
             // getter that reports success without writing anything fails the row. The other
             // out-parameters below are prepared in the same way.
             long v = 0;
             return c.getOffsetX(v) && v == 12;
         }},
        {"OffsetY", [](Integrated& c) { return c.setOffsetY(5); },
         [](Integrated& c) {
             long v = 0;
             return c.getOffsetY(v) && v == 5;
         }},
        {"PixelFormat", [](Integrated& c) { return c.setPixelFormat(0x01100007); },
         [](Integrated& c) {
             unsigned long v = 0;
             return c.getPixelFormat(v) && v == 0x01100007;
         }},
        {"ReverseX", [](Integrated& c) { return c.setReverseX(true); }, [](Integrated& c) { return c.getReverseX(); }},
        {"ReverseY", [](Integrated& c) { return c.setReverseY(true); }, [](Integrated& c) { return c.getReverseY(); }},
        {"ExposureTime", [](Integrated& c) { return c.setExposureTime(2000); },
         [](Integrated& c) {
             double v = 0;
             return c.getExposureTime(v) && v == 2000;
         }},
        {"GainRaw", [](Integrated& c) { return c.setGain(3); },
         [](Integrated& c) {
             // The gain is passed and returned as a floating-point number; 3 comes back exactly,
             // so a plain comparison is enough.
             double v = 0;
             return c.getGain(v) && v == 3;
         }},
        {"Gamma", [](Integrated& c) { return c.setGamma(1.5); },
         [](Integrated& c) {
             double v = 0;
             return c.getGamma(v) && v == 1.5;
         }},
        {"Brightness", [](Integrated& c) { return c.setBrightness(70); },
         [](Integrated& c) { return c.getBrightness() == 70; }},
        {"Contrast", [](Integrated& c) { return c.setContrast(30); },
         [](Integrated& c) { return c.getContrast() == 30; }},
        {"AcquisitionFrameRate", [](Integrated& c) { return c.setAcquisitionFrameRate(20); },
         [](Integrated& c) {
             double v = 0;
             return c.getAcquisitionFrameRate(v) && v == 20;
         }},
        {"AcquisitionLineRate", [](Integrated& c) { return c.setAcquisitionLineRate(4000); },
         [](Integrated& c) {
             double v = 0;
             return c.getAcquisitionLineRate(v) && v == 4000;
         }},
        {"LineSelector", [](Integrated& c) { return c.setLineSelector(Integrated::lineSelectorLine3); },
         [](Integrated& c) {
             Integrated::ELineSelector v = Integrated::lineSelectorLine0;
             return c.getLineSelector(v) && v == Integrated::lineSelectorLine3;
         }},
        {"LineSource", [](Integrated& c) { return c.setLineSource(Integrated::lineSourceLightTrigger); },
         [](Integrated& c) {
             Integrated::ELineSource v = Integrated::lineSourceExposureActive;
             return c.getLineSource(v) && v == Integrated::lineSourceLightTrigger;
         }},
        {"LineDebouncerTimeAbs", [](Integrated& c) { return c.setLineDebouncerTimeAbs(50); },
         [](Integrated& c) {
             double v = 0;
             return c.getLineDebouncerTimeAbs(v) && v == 50;
         }},
        {"UserOutputSelector",
         [](Integrated& c) { return c.setUserOutputSelector(Integrated::userOutputSelectorUserOutput4); },
         [](Integrated& c) {
             Integrated::EUserOutputSelector v = Integrated::userOutputSelectorUserOutput0;
             return c.getUserOutputSelector(v) && v == Integrated::userOutputSelectorUserOutput4;
         }},
        {"UserOutputValue", [](Integrated& c) { return c.setUserOutputValue(true); },
         [](Integrated& c) {
             // Starts false, so true can come only from the getter.
             bool v = false;
             return c.getUserOutputValue(v) && v;
         }},
        {"GevGVSPExtendedIDMode",
         [](Integrated& c) { return c.setGevGVSPExtendedIDMode(Integrated::gevGVSPExtendedIDModeOn); },
         [](Integrated& c) {
             Integrated::EGevGVSPExtendedIDMode v = Integrated::gevGVSPExtendedIDModeOff;
             return c.getGevGVSPExtendedIDMode(v) && v == Integrated::gevGVSPExtendedIDModeOn;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.set(*camera));
        EXPECT_TRUE(row.readsBack(*camera));
    }
    CString size;
    EXPECT_TRUE(camera->getPixelSize(size));
    // The pixel format row left 0x01100007 in place and later rows do not change the format, so
    // the size is read for that one.
    EXPECT_STREQ(size.c_str(), "Bpp16") << "after Mono16";

    // These settings are checked by reading the feature's symbol, which also shows that each
    // enumerator maps to the right name and not just that setter and getter agree.
    const struct
    {
        const char* feature;
        const char* symbol;
        std::function<bool(Integrated&)> set;
    } triggers[] = {
        {"TriggerSelector", "AcquisitionStart",
         [](Integrated& c) { return c.setTriggerSelector(Integrated::triggerSelectorAcquisitionStart); }},
        {"TriggerMode", "On", [](Integrated& c) { return c.setTriggerMode(Integrated::triggerModeOn); }},
        {"TriggerSource", "Line1", [](Integrated& c) { return c.setTriggerSource(Integrated::triggerSourceLine1); }},
        {"TriggerActivation", "FallingEdge",
         [](Integrated& c) { return c.setTriggerActivation(Integrated::triggerActivationFallingEdge); }},
    };
    for (const auto& row : triggers) {
        SCOPED_TRACE(row.feature);
        EXPECT_TRUE(row.set(*camera));
        EXPECT_EQ(symbolOf(plain, row.feature), row.symbol);
    }
    EXPECT_TRUE(camera->setTriggerDelay(250));
    double delay = 0;
    // The delay is read through its node, as the triggers above are.
    EXPECT_TRUE(CDoubleNode(plain, "TriggerDelay").getValue(delay));
    EXPECT_EQ(delay, 250);
    // The source is Line1 at this point, so this checks that the command is carried out and not
    // that a frame follows.
    EXPECT_TRUE(camera->executeSoftTriggerCmd());
}

TEST_F(CIntegratedCameraSimulatorTest, TheRoiWritesAllFourInOrderEvenAfterARefusal)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    const auto roi = [&] {
        // -1 is no valid offset here, so a failed read shows in the comparison.
        long x = -1;
        long y = -1;
        camera->getOffsetX(x);
        camera->getOffsetY(y);
        return std::vector<long>{x, y, camera->getWidth(), camera->getHeight()};
    };
    // Full width and height with non-zero offsets are accepted, so the offsets do not limit the
    // size on this camera.
    EXPECT_TRUE(camera->setROI(16, 8, 640, 480));
    EXPECT_EQ(roi(), (std::vector<long>{16, 8, 640, 480}));

    // OffsetX moves in steps of 4: 18 is refused, the other three are still written
    setLastError(kUntouched);
    EXPECT_FALSE(camera->setROI(18, 4, 320, 240));
    EXPECT_EQ(getLastError(), kUnknownError);
    // Only the refused 18 leaves its old 16 behind. Y, width and height have the new values, so
    // one failure makes the result false without stopping the remaining writes.
    EXPECT_EQ(roi(), (std::vector<long>{16, 4, 320, 240}));
}

TEST_F(CIntegratedCameraSimulatorTest, WithoutHeightTheRoiWritesNothing)
{
    // the built-in description with its Height under another name
    std::string xml = Dadad::Gvsim::builtinXml();
    // The reference and the definition have to be renamed together, or the description would point
    // at a feature that does not exist.
    for (const std::string& from :
         {std::string("<pFeature>Height</pFeature>"), std::string("<Integer Name=\"Height\"")}) {
        // Only the first match is replaced, and a missing one stops the test, so a changed
        // built-in description cannot quietly leave Height in place.
        const size_t at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(),
                    from == "<Integer Name=\"Height\"" ? "<Integer Name=\"LinesTall\""
                                                       : "<pFeature>LinesTall</pFeature>");
    }
    const std::string path = tempPath("no-height.xml");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the simulator is given its path.
    std::ofstream(path) << xml;
    Dadad::Gvsim::SConfig config = simulatorConfig();
    config.xmlFile = path;
    DADAD_START_SIMULATOR(config);
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    // -1 is how the getter reports that the feature cannot be read, which confirms that the
    // renaming worked.
    ASSERT_EQ(camera->getHeight(), -1);
    setLastError(kUntouched);
    EXPECT_FALSE(camera->setROI(16, 8, 320, 240));
    EXPECT_EQ(getLastError(), kAttributeInvalid);
    long x = -1;
    EXPECT_TRUE(camera->getOffsetX(x));
    // The offset is still 0 and not 16, although it would be written before the height. The
    // missing feature is therefore noticed before the first write, unlike a refused value.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(camera->getWidth(), 640);
}

TEST_F(CIntegratedCameraSimulatorTest, ARefusedRateLeavesTheEnableAsItWas)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    const ICameraPtr plain = camera->getCamera();
    // a frame lasts at least its exposure: 100 ms allows at most 10 frames per second
    ASSERT_TRUE(camera->setExposureTime(100000));
    const struct
    {
        const char* name;
        const char* enableFeature;
        std::function<bool(Integrated&, bool)> setEnable;
        std::function<bool(Integrated&)> accepted;
        std::function<bool(Integrated&)> refused;
    } rows[] = {
        {"frame rate", "AcquisitionFrameRateEnable",
         [](Integrated& c, bool on) { return c.setAcquisitionFrameRateEnable(on); },
         [](Integrated& c) { return c.setAcquisitionFrameRate(5); },
         [](Integrated& c) { return c.setAcquisitionFrameRate(50); }},
        {"line rate", "AcquisitionLineRateEnable",
         [](Integrated& c, bool on) { return c.setAcquisitionLineRateEnable(on); },
         [](Integrated& c) { return c.setAcquisitionLineRate(2000); },
         [](Integrated& c) { return c.setAcquisitionLineRate(0.5); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto enabled = [&] {
            bool on = false;
            // EXPECT because the lambda returns a value, which a fatal assertion does not allow.
            EXPECT_TRUE(CBoolNode(plain, row.enableFeature).getValue(on));
            return on;
        };
        // Switched off first, so finding it on afterwards is the work of the rate setter.
        ASSERT_TRUE(row.setEnable(*camera, false));
        EXPECT_TRUE(row.accepted(*camera));
        EXPECT_TRUE(enabled()) << "turned on for the rate";

        // Both starting states are needed: from false, a setter that leaves the enable on would be
        // caught, and from true, one that always switches it off after a refusal.
        for (const bool before : {false, true}) {
            SCOPED_TRACE(before);
            ASSERT_TRUE(row.setEnable(*camera, before));
            setLastError(kUntouched);
            EXPECT_FALSE(row.refused(*camera));
            EXPECT_EQ(getLastError(), kUnknownError);
            // Compared with the state before the call, not with a fixed value.
            EXPECT_EQ(enabled(), before);
        }
    }
}

TEST_F(CIntegratedCameraSimulatorTest, TheBalanceRatioOperationsLeaveTheSelectorOnTheirChannel)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    const ICameraPtr plain = camera->getCamera();
    // Selects the channel and writes its ratio in one call. 1.75 and 1.0 are exact in binary, so
    // the comparisons below need no tolerance.
    EXPECT_TRUE(camera->setBalanceRatioSelector(Integrated::balanceRatioBlue, 1.75));
    EXPECT_EQ(symbolOf(plain, "BalanceRatioSelector"), "Blue");
    // Moved by hand to a channel that no later call asks for, so the getter has to move the
    // selector itself.
    ASSERT_TRUE(CEnumNode(plain, "BalanceRatioSelector").setValueBySymbol("Red"));
    double ratio = 0;
    EXPECT_TRUE(camera->getBalanceRatioSelector(Integrated::balanceRatioGreen, ratio));
    // Blue was set to 1.75, so 1.0 shows that the ratio was read after the selector had moved.
    EXPECT_EQ(ratio, 1.0) << "green's own ratio";
    EXPECT_EQ(symbolOf(plain, "BalanceRatioSelector"), "Green");
    EXPECT_TRUE(camera->getBalanceRatioSelector(Integrated::balanceRatioBlue, ratio));
    // The variable still held green's 1.0, so blue's ratio was kept and freshly read.
    EXPECT_EQ(ratio, 1.75);
}

TEST_F(CIntegratedCameraSimulatorTest, ContinuousModeTurnsEveryTriggerSelectorsModeOff)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    const ICameraPtr plain = camera->getCamera();
    const char* selectors[] = {"FrameStart", "AcquisitionStart", "LineStart"};
    // The mode belongs to the selected trigger, so the selector is written first in each round and
    // the three modes end up on.
    for (const char* selector : selectors) {
        ASSERT_TRUE(CEnumNode(plain, "TriggerSelector").setValueBySymbol(selector));
        ASSERT_TRUE(CEnumNode(plain, "TriggerMode").setValueBySymbol("On"));
    }
    // Something other than the expected Continuous, so that the change can be seen.
    ASSERT_TRUE(CEnumNode(plain, "AcquisitionMode").setValueBySymbol("SingleFrame"));

    EXPECT_TRUE(camera->setContinuousModeOn());
    EXPECT_EQ(symbolOf(plain, "AcquisitionMode"), "Continuous");
    EXPECT_EQ(symbolOf(plain, "TriggerSelector"), "LineStart") << "left on the last entry";
    for (const char* selector : selectors) {
        SCOPED_TRACE(selector);
        // The call left the selector on LineStart; each mode can be read only after its own
        // trigger is selected again.
        ASSERT_TRUE(CEnumNode(plain, "TriggerSelector").setValueBySymbol(selector));
        EXPECT_EQ(symbolOf(plain, "TriggerMode"), "Off");
    }

    ASSERT_TRUE(camera->close());
    setLastError(kUntouched);
    EXPECT_FALSE(camera->setContinuousModeOn());
    // A closed camera is reported as not opened, not as a failed feature access.
    EXPECT_EQ(getLastError(), kNotOpened);
}

TEST_F(CIntegratedCameraSimulatorTest, ASavedFileEqualsTheGoldenOneAndLoadsBackAllTen)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    const std::string path = tempPath("saved.xml");
    ASSERT_TRUE(camera->saveConfigFile(path.c_str()));
    // the simulator's starting values, as the file's layout has them
    const std::string golden =
        textFile(std::string(DADAD_SOURCE_DIR) + "/tests/GenICam/Interface/IntegratedCamera.golden.xml");
    // A golden file that cannot be read gives an empty text; this stops the test with a clear
    // cause instead of a confusing difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(textFile(path), golden);

    // Ten settings are moved away from their saved values, so a value the load leaves out would
    // show as a difference in the second file.
    ASSERT_TRUE(camera->setDeviceUserID("other"));
    ASSERT_TRUE(camera->setWidth(320));
    ASSERT_TRUE(camera->setHeight(200));
    ASSERT_TRUE(camera->setBrightness(10));
    ASSERT_TRUE(camera->setContrast(20));
    ASSERT_TRUE(camera->setGain(4));
    ASSERT_TRUE(camera->setExposureTime(3000));
    ASSERT_TRUE(camera->setGamma(2));
    ASSERT_TRUE(camera->setReverseX(true));
    ASSERT_TRUE(camera->setReverseY(true));

    ASSERT_TRUE(camera->loadConfigFile(path.c_str()));
    const std::string reloaded = tempPath("reloaded.xml");
    // Saving again compares the settings through one text instead of ten separate getters.
    ASSERT_TRUE(camera->saveConfigFile(reloaded.c_str()));
    EXPECT_EQ(textFile(reloaded), golden) << "every value back";
    CString userId;
    // The user id is also read from the feature, because the object's getter keeps the name from
    // discovery whatever the load wrote.
    ASSERT_TRUE(CStringNode(camera->getCamera(), "DeviceUserID").getValue(userId));
    EXPECT_STREQ(userId.c_str(), "line-3");
}

TEST_F(CIntegratedCameraSimulatorTest, TheReverseFlagsAreSavedFromTheirOwnFeatures)
{
    DADAD_START_SIMULATOR(simulatorConfig());
    const IntegratedPtr camera = opened();
    ASSERT_TRUE(camera);
    // The two flags get different values, so a save that read one feature for both, or swapped
    // them, would not match.
    ASSERT_TRUE(camera->setReverseX(true));
    ASSERT_TRUE(camera->setReverseY(false));
    const std::string path = tempPath("reverse.xml");
    ASSERT_TRUE(camera->saveConfigFile(path.c_str()));
    const std::string saved = textFile(path);
    // Both elements are searched for as one text, which fixes their order and the tab before each
    // as well.
    EXPECT_NE(saved.find("\t<ReverseX>true</ReverseX>\n\t<ReverseY>false</ReverseY>\n"), std::string::npos) << saved;
}

// A user id is the camera's text: saved escaped, loaded as the same text, never as elements.
TEST_F(CIntegratedCameraSimulatorTest, UserIdsWithMarkupOrNoTextRoundTripAsText)
{
    // userId is the text the camera holds and element is how the file must show it. In the second
    // row the text already contains an entity: its ampersand is escaped once more, giving
    // "&amp;amp;", and the load has to undo exactly one level.
    const struct
    {
        const char* name;
        const char* userId;
        const char* element;
    } rows[] = {
        {"markup", "a<Width>8</Width", "\t<DeviceUserID>a&lt;Width&gt;8&lt;/Width</DeviceUserID>\n"},
        {"entity", "&amp;<x/>", "\t<DeviceUserID>&amp;amp;&lt;x/&gt;</DeviceUserID>\n"},
        {"empty", "", "\t<DeviceUserID />\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own simulator, because the user id is part of the configuration it
        // starts with.
        if (!start(simulatorConfig(row.userId)))
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_sim->error();
        const IntegratedPtr camera = opened();
        ASSERT_TRUE(camera);
        ASSERT_STREQ(camera->getDeviceUserID(), row.userId);
        const std::string path = tempPath(std::string("user-id-") + row.name + ".xml");
        ASSERT_TRUE(camera->saveConfigFile(path.c_str()));
        const std::string saved = textFile(path);
        EXPECT_NE(saved.find(row.element), std::string::npos) << saved;

        // Both values are changed before the load, so finding the old ones again is the work of
        // the load and not left over from the start.
        ASSERT_TRUE(camera->setDeviceUserID("before"));
        ASSERT_TRUE(camera->setWidth(320));
        ASSERT_TRUE(camera->loadConfigFile(path.c_str()));
        CString userId;
        ASSERT_TRUE(CStringNode(camera->getCamera(), "DeviceUserID").getValue(userId));
        EXPECT_STREQ(userId.c_str(), row.userId);
        // In the markup row the id contains a Width of 8; taken for an element, it could set the
        // width to that instead of the saved 640.
        EXPECT_EQ(camera->getWidth(), 640) << "the saved width, nothing else";
        // Run by hand so that the next row starts without the old object, namespace and simulator.
        // GoogleTest calls it once more at the end, and that call also covers a row left early by
        // an assertion. The local pointer still holds the camera here, so the explicit close is
        // what ends its connection.
        TearDown();
    }
}

}  // namespace
