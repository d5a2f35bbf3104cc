// The integrated camera over cameras of the fake transport: the registry, the core's answers without
// stream source or GigE Vision information, the failure patterns of every feature operation, the
// symbol tables both ways, and the configuration file's failures. Descriptions are made per test, with
// or without the features a case needs; cameras are filed in the process-wide system and no scan runs
// in this program.
#include <GenICam/IntegratedCamera.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/ParamerterNode.h>
#include <Infra/Error.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/Interface/IntegratedCamera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureCameras.h"
#include "Support/IntegratedDescription.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CIntegratedDescription;
using Dadad::Test::CLogCapture;
using Dadad::Test::deviceRecord;
using Dadad::Test::EDescribedKind;
using Dadad::Test::EFakeAccess;
using Dadad::Test::SDescribedFeature;
using Dadad::Test::SFakeAccess;
using Dadad::Test::SFakeDeviceState;
using Vorna::GenICam::CBoolNode;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CDoubleNode;
using Vorna::GenICam::CEnumNode;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CIntegratedCamera;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CIntNode;
using Vorna::GenICam::CStringNode;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;
using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::SParamUpdataArg;
using Vorna::GenICam::SStreamArg;
using Vorna::Infra::CString;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Vorna::Infra::TFunction1;
using Vorna::Memory::TSharedPtr;

using IntegratedPtr = TSharedPtr<CIntegratedCamera>;
using Integrated = CIntegratedCamera;

// The codes are spelled as literal numbers instead of through the library's own names, so a code
// that changes its value in the library makes these tests fail. They are what callers of
// getLastError see.
constexpr int kUnknownError = 0x10000000;
constexpr int kNotGige = 0x10000003;
constexpr int kCameraOpened = 0x10000005;
constexpr int kNotOpened = 0x10000006;
constexpr int kParamInvalid = 0x10000007;
constexpr int kAttributeInvalid = 0x10000008;
constexpr int kCreateFail = 0x1000000E;
constexpr int kNotCommon = 0x1000000F;
constexpr int kNotExist = 0x10000010;
constexpr int kFormatError = 0x10000011;
constexpr int kLoadFail = 0x10000012;
// A marker that equals none of the codes above. A test stores it with setLastError before a call:
// if it is still there afterwards, the call recorded no error, and if a code replaced it, that
// code comes from this call and not from an earlier one. It also serves once as the start value of
// an output variable that a failed read must leave alone.
constexpr int kUntouched = 0x4242;

// Base of the small builders below. It fills only name, kind and integer start; the entries,
// explicit entry values, text and floating-point start keep their defaults until a builder or
// allFeatures sets them.
SDescribedFeature described(const char* name, EDescribedKind kind, int64_t start = 0)
{
    SDescribedFeature feature;
    feature.name = name;
    feature.kind = kind;
    feature.start = start;
    return feature;
}

SDescribedFeature integer(const char* name, int64_t start)
{
    return described(name, EDescribedKind::kInteger, start);
}

// The start value travels in floatStart, while the integer start stays 0. Passing a fraction
// through described would cut it to an integer: 2.5 would arrive as 2.
SDescribedFeature floating(const char* name, double start)
{
    SDescribedFeature feature = described(name, EDescribedKind::kFloat);
    feature.floatStart = start;
    return feature;
}

// A boolean feature shares the integer start field: true becomes 1 and false 0.
SDescribedFeature boolean(const char* name, bool start)
{
    return described(name, EDescribedKind::kBoolean, start ? 1 : 0);
}

// The start is the integer value of an entry, not its symbol. Without explicit values the entries
// count from 0 in list order: PixelSize below starts at 1 and reads back as "Bpp12", its second
// entry.
SDescribedFeature enumeration(const char* name, std::vector<std::string> entries, int64_t start = 0)
{
    SDescribedFeature feature = described(name, EDescribedKind::kEnumeration, start);
    feature.entries = std::move(entries);
    return feature;
}

// Every feature the integrated camera reaches, enumerations under the names of its tables plus one
// symbol none of them has (the current LineSelector and PixelSize entries among others).
std::vector<SDescribedFeature> allFeatures()
{
    // The pixel format is the one enumeration here with explicit values, because setPixelFormat
    // and getPixelFormat work with the numeric codes and not with positions. It starts at
    // 0x01080001, which is Mono8. Coord3D_C16 is the entry the integrated camera has no table row
    // for.
    SDescribedFeature pixelFormat =
        enumeration("PixelFormat", {"Mono8", "Mono12Packed", "RGB8Packed", "BGR8Packed", "Coord3D_C16"}, 0x01080001);
    // Pairs with the entries by position, so both lists must keep the same length and order: the
    // second value, 0x010C0006, belongs to Mono12Packed.
    pixelFormat.values = {0x01080001, 0x010C0006, 0x02180014, 0x02180015, 0x011000B8};
    SDescribedFeature userId = described("DeviceUserID", EDescribedKind::kString);
    userId.text = "feature-id";
    // Several tests rely on these start values. ReverseX begins true so that a successful read
    // differs from the false of a failure, PixelSize begins at its second entry, and Width 640 and
    // Gamma 1.25 are the values the loading test returns to. Check the tests below before changing
    // one.
    return {
        userId,
        integer("Width", 640),
        integer("Height", 480),
        integer("OffsetX", 0),
        integer("OffsetY", 0),
        pixelFormat,
        enumeration("PixelSize", {"Bpp8", "Bpp12", "Bpp16"}, 1),
        boolean("ReverseX", true),
        boolean("ReverseY", false),
        integer("Brightness", 50),
        integer("Contrast", 60),
        floating("GainRaw", 2.5),
        floating("Gamma", 1.25),
        enumeration("BalanceRatioSelector", {"Red", "Green", "Blue"}),
        floating("BalanceRatio", 1.5),
        floating("ExposureTime", 5000),
        enumeration("AcquisitionMode", {"SingleFrame", "Continuous"}),
        floating("AcquisitionFrameRate", 25),
        boolean("AcquisitionFrameRateEnable", false),
        floating("AcquisitionLineRate", 1000),
        boolean("AcquisitionLineRateEnable", false),
        enumeration("TriggerSelector", {"FrameStart", "AcquisitionStart", "LineStart"}),
        enumeration("TriggerMode", {"Off", "On"}),
        enumeration("TriggerSource", {"Software", "Line1", "Line2", "Line3", "Line4", "Line5", "Line6"}),
        enumeration("TriggerActivation", {"RisingEdge", "FallingEdge"}),
        floating("TriggerDelay", 0),
        described("TriggerSoftware", EDescribedKind::kCommand),
        enumeration("LineSelector", {"Line0", "Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Line7"}, 7),
        enumeration("LineSource", {"ExposureActive", "FrameTriggerWait", "Timer0Active", "UserOutput0",
                                   "AcquisitionTriggerWait", "LightTrigger"}),
        floating("LineDebouncerTimeAbs", 10),
        enumeration("UserOutputSelector", {"UserOutput0", "UserOutput1", "UserOutput2", "UserOutput3", "UserOutput4"}),
        boolean("UserOutputValue", false),
        enumeration("GevGVSPExtendedIDMode", {"Off", "On"}),
    };
}

// A description with one feature the integrated camera does not use, so that it has a root.
CIntegratedDescription noFeatures()
{
    // With this description the operations meet a camera that may be open but has none of the
    // features they look for.
    return CIntegratedDescription({integer("Unrelated", 0)});
}

// Reads the symbol through the enumeration node directly, not through the integrated camera.
// Comparing against it therefore checks what a setter wrote without trusting the integrated
// camera's own symbol tables for the answer.
std::string symbolOf(const ICameraPtr& camera, const char* feature)
{
    CString symbol;
    CEnumNode(camera, feature).getValueSymbol(symbol);
    return symbol.c_str();
}

// Gives the whole file as bytes, without line end conversion. A file that cannot be opened gives
// an empty text, which the saving test uses to check that nothing was written.
std::string textFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shared ground of the tests: it makes cameras over fake devices, gives access to what those
// devices saw, and hands out temporary paths. The integrated cameras live in a process-wide
// registry, so they are cleared around each test, while the public cameras and the paths are
// recorded here for cleaning up.
class CIntegratedCameraTest : public ::testing::Test
{
protected:
    // An entry left by an earlier test would be found again under the same key and would answer
    // for a camera that test had made.
    void SetUp() override { Vorna::GenICam::Detail::forgetIntegratedCameras(); }
    void TearDown() override
    {
        // The registry lets go of its integrated cameras first. Only then are the public cameras
        // disconnected, which m_cameras still keeps alive at this point, and last the files go.
        // Paths that were handed out but not created are in the list too, so the result of the
        // removal is ignored.
        Vorna::GenICam::Detail::forgetIntegratedCameras();
        for (const ICameraPtr& camera : m_cameras)
            camera->disConnect();
        for (const std::string& path : m_files)
            std::remove(path.c_str());
    }

    // A public camera "Dadad:<serial>" over the description, connected unless asked otherwise; empty when
    // that failed.
    ICameraPtr camera(const std::string& serial, const CIntegratedDescription& description, bool connect = true)
    {
        // Files an internal camera with the description's XML. The XML alone is not enough: the
        // registers and the memory that its addresses point to are filled in below.
        const TSharedPtr<CInternalCamera> internal = m_fixture.add(serial, description.xml());
        if (!internal)
            return ICameraPtr();
        {
            // The device state is shared with the fake transport, so it is changed under its
            // mutex. The block ends the lock before connect is called further down, which works on
            // that same device.
            const std::shared_ptr<SFakeDeviceState> device = CFixtureCameras::state(serial);
            std::lock_guard<std::mutex> lock(device->mutex);
            device->registers = description.registers();
            device->memory = description.memory();
        }
        const ICameraPtr made(new CCamera(internal));
        // Recorded before the connect, so that TearDown handles the camera even when the connect
        // fails and the caller gives up.
        m_cameras.push_back(made);
        // A refused connect gives an empty pointer, the same answer as a camera that could not be
        // filed. Tests therefore check the pointer with ASSERT_TRUE before using it. Those that
        // pass false for connect get a camera that was filed but not connected.
        if (connect && !made->connect(ICamera::accessPermissionControl))
            return ICameraPtr();
        return made;
    }
    static std::shared_ptr<SFakeDeviceState> device(const std::string& serial)
    {
        return CFixtureCameras::state(serial);
    }
    // Runs the change while the device's mutex is held. The mutex is not recursive, so the change
    // must not call writes, clearAccesses or withDevice for the same serial, nor an operation of
    // the camera that would reach the device.
    static void withDevice(const std::string& serial, const std::function<void(SFakeDeviceState&)>& change)
    {
        const std::shared_ptr<SFakeDeviceState> state = device(serial);
        std::lock_guard<std::mutex> lock(state->mutex);
        change(*state);
    }
    // The register and memory writes the device saw, in order.
    static std::vector<SFakeAccess> writes(const std::string& serial)
    {
        // The list is copied under the lock and returned by value, so a test can go through it
        // while the device goes on recording. Reads are left out: a setter that looks at the
        // feature before writing, or a symbolOf in between, does not change the result.
        const std::shared_ptr<SFakeDeviceState> state = device(serial);
        std::lock_guard<std::mutex> lock(state->mutex);
        std::vector<SFakeAccess> out;
        for (const SFakeAccess& access : state->accesses) {
            if (access.kind == EFakeAccess::kWriteRegister || access.kind == EFakeAccess::kWriteMemory)
                out.push_back(access);
        }
        return out;
    }
    // Called just before the operation under test, so that writes afterwards shows only what that
    // operation caused and not the traffic of connecting or of earlier steps.
    static void clearAccesses(const std::string& serial)
    {
        withDevice(serial, [](SFakeDeviceState& state) { state.accesses.clear(); });
    }
    // Only makes up a name and notes it for removal; the file itself is the caller's to create.
    // The process id keeps two runs of this program at the same time apart, so the name needs to
    // be unique only within one test.
    std::string tempPath(const std::string& name)
    {
        const std::string path = "/tmp/dadad-integrated-" + std::to_string(::getpid()) + "-" + name;
        m_files.push_back(path);
        return path;
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    // Declared before m_cameras, so it is destroyed after it: the public cameras are released
    // while the fixture that filed their internal cameras still exists.
    CFixtureCameras m_fixture;
    std::vector<ICameraPtr> m_cameras;
    std::vector<std::string> m_files;
};

// The registry goes by the camera's key text, not by the pointer of the public camera, and holds a
// reference to what it made. The test follows one key through a first request, a second public
// camera, a camera without key, and the emptied registry.
TEST_F(CIntegratedCameraTest, OneObjectPerKeyUntilTheRegistryIsEmptied)
{
    const CIntegratedDescription description(allFeatures());
    const ICameraPtr first = camera("R1", description, false);
    ASSERT_TRUE(first);
    // The camera was not connected: getting the object needs only a key.
    const IntegratedPtr object = CIntegratedCamera::getInstance(first);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->getCamera(), first);
    EXPECT_EQ(CIntegratedCamera::getInstance(first), object);

    // a second public camera of the same key finds the object of the first
    const ICameraPtr twin(new CCamera(m_system.getCameraPtr(CString("Dadad:R1"))));
    // Makes sure the two public cameras really share a key; otherwise the comparison below would
    // say nothing about the registry.
    ASSERT_STREQ(twin->getKey(), "Dadad:R1");
    EXPECT_EQ(CIntegratedCamera::getInstance(twin), object);
    EXPECT_EQ(CIntegratedCamera::getInstance(twin)->getCamera(), first) << "one entry, made for the first";

    EXPECT_FALSE(CIntegratedCamera::getInstance(ICameraPtr()));
    // A public camera over no internal camera. Unlike the empty pointer before it, this is an
    // object that can be called but has no key to register under.
    const ICameraPtr dead(new CCamera(TSharedPtr<CInternalCamera>()));
    EXPECT_FALSE(CIntegratedCamera::getInstance(dead)) << "no key, nothing registered";

    // Emptying drops only the registry's reference. The variable object still holds its own, so
    // that integrated camera lives on beside the renewed one, and the same key now leads to a
    // different object.
    Vorna::GenICam::Detail::forgetIntegratedCameras();
    const IntegratedPtr renewed = CIntegratedCamera::getInstance(first);
    EXPECT_NE(renewed, object);
    EXPECT_STREQ(object->getKey(), "Dadad:R1") << "the old object keeps working";
}

// The registry's lock is held while an object is made, so that first requests racing for one key
// still get one object.
TEST_F(CIntegratedCameraTest, FirstRequestsFromSeveralThreadsGetOneObject)
{
    const ICameraPtr plain = camera("Q1", CIntegratedDescription(allFeatures()), false);
    ASSERT_TRUE(plain);
    // The race is a matter of chance, so it is run 20 times with 4 threads. The registry is
    // emptied at the start of each round; without that only the first round would make an object
    // and the others would merely find it.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Vorna::GenICam::Detail::forgetIntegratedCameras();
        // Start gate of a round: each thread counts itself in and then yields until the count
        // reaches 4. The limit on the spins lets a thread go on alone if another fails to start.
        std::atomic<int> ready{0};
        IntegratedPtr objects[kThreads];
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is captured by value, because the loop changes it while the threads
            // already run. The rest is captured by reference, so the threads must be joined before
            // ready and objects go out of scope at the end of the round.
            threads.emplace_back([&, i] {
                ++ready;
                // all start together, but none waits for ever
                for (int spin = 0; spin < 100000000 && ready.load() < kThreads; ++spin)
                    std::this_thread::yield();
                // Each thread writes its own slot, so the array needs no lock; the join below
                // makes the results visible to the checking loop.
                objects[i] = CIntegratedCamera::getInstance(plain);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const IntegratedPtr& object : objects) {
            ASSERT_TRUE(object);
            EXPECT_EQ(object, objects[0]);
        }
    }
}

// The integrated camera opened the connection here, yet its end must not close it: the public
// camera is still held by others. Only an explicit close disconnects.
TEST_F(CIntegratedCameraTest, DroppingTheLastReferenceToAnOpenedObjectLeavesTheCameraConnected)
{
    const ICameraPtr plain = camera("L1", CIntegratedDescription(allFeatures()), false);
    ASSERT_TRUE(plain);
    IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    ASSERT_TRUE(object->open(Integrated::accessPermissionControl));
    ASSERT_TRUE(plain->isConnected());
    // Taken after the open and before the references are dropped, so that the comparison at the
    // end covers only what the destruction does.
    const int disconnects = device("L1")->disconnects;

    // The registry's reference has to go first. Otherwise the reset below would not drop the last
    // reference, the object would live on, and the test would pass without having tested its
    // destruction.
    Vorna::GenICam::Detail::forgetIntegratedCameras();
    object.reset();
    EXPECT_TRUE(plain->isConnected());
    EXPECT_EQ(device("L1")->disconnects, disconnects);
}

// These operations need the stream source that open makes. Before that they answer false with the
// parameter code, the queries such as isGrabbing included, so there the false alone does not tell
// "not grabbing" from "not opened": the recorded error does.
TEST_F(CIntegratedCameraTest, GrabbingAndSubscribingBeforeOpenFailWithParamInvalid)
{
    const ICameraPtr plain = camera("B1", CIntegratedDescription(allFeatures()), false);
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // The handlers do nothing, since no event is expected. They exist so that the calls get valid
    // arguments and the parameter code can only come from the missing stream source.
    const TFunction1<void, const CFrame&> onFrame([](const CFrame&) {});
    const TFunction1<void, const SConnectArg&> onConnect([](const SConnectArg&) {});
    const TFunction1<void, const SParamUpdataArg&> onUpdate([](const SParamUpdataArg&) {});
    const TFunction1<void, const SStreamArg&> onStream([](const SStreamArg&) {});
    const struct
    {
        const char* name;
        // The operations have different signatures, so each is wrapped in a call without
        // arguments. The wrappers refer to object and the handlers by reference and are run while
        // those still exist.
        std::function<bool()> call;
    } rows[] = {
        {"startGrabbing", [&] { return object->startGrabbing(0, Integrated::grabStrategySequential); }},
        {"stopGrabbing", [&] { return object->stopGrabbing(); }},
        {"isGrabbing", [&] { return object->isGrabbing(); }},
        {"getFrame",
         [&] {
             CFrame frame;
             return object->getFrame(frame, 10);
         }},
        {"attachGrabbing", [&] { return object->attachGrabbing(onFrame); }},
        {"detachGrabbing", [&] { return object->detachGrabbing(onFrame); }},
        {"setBufferCount", [&] { return object->setBufferCount(4); }},
        {"subscribeConnectArgs", [&] { return object->subscribeConnectArgs(onConnect); }},
        {"unsubscribeConnectArgs", [&] { return object->unsubscribeConnectArgs(onConnect); }},
        {"subscribeParamUpdate", [&] { return object->subscribeParamUpdate(onUpdate); }},
        {"unsubscribeParamUpdate", [&] { return object->unsubscribeParamUpdate(onUpdate); }},
        {"subscribeStreamArg", [&] { return object->subscribeStreamArg(onStream); }},
        {"unsubscribeStreamArg", [&] { return object->unsubscribeStreamArg(onStream); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row, as the expected code is the same throughout: without this, a row
        // that records nothing would pass on the code of the row before.
        setLastError(kUntouched);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(getLastError(), kParamInvalid);
    }
}

// The stream source is made only when the integrated camera does the connecting itself. If the
// camera is already connected, open answers true at once, and grabbing fails afterwards just as it
// does before any open.
TEST_F(CIntegratedCameraTest, OpenOnACameraConnectedElsewhereAnswersTrueButMakesNoStreamSource)
{
    const ICameraPtr plain = camera("E1", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain) << "connected by the public camera, not by the integrated one";
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // The public camera has already connected once, so the test compares with this count instead
    // of with zero.
    const int connects = device("E1")->connects;
    EXPECT_TRUE(object->open(Integrated::accessPermissionControl));
    EXPECT_EQ(device("E1")->connects, connects) << "no second connect";
    setLastError(kUntouched);
    EXPECT_FALSE(object->startGrabbing(0, Integrated::grabStrategySequential));
    EXPECT_EQ(getLastError(), kParamInvalid);

    // only close and a new open repair it
    ASSERT_TRUE(object->close());
    EXPECT_FALSE(plain->isConnected());
    ASSERT_TRUE(object->open(Integrated::accessPermissionControl));
    // Setting the buffer count stands in for grabbing: it is one of the operations that fail
    // without a stream source, and it starts no stream.
    EXPECT_TRUE(object->setBufferCount(4)) << "a stream source now";
}

// Here the code comes from the camera's connect. The integrated camera must hand it on as it is
// and not replace it with its general unknown error, since the caller learns from it why the
// device refused.
TEST_F(CIntegratedCameraTest, ARefusedConnectFailsWithTheCamerasOwnError)
{
    const ICameraPtr plain = camera("C1", CIntegratedDescription(allFeatures()), false);
    ASSERT_TRUE(plain);
    withDevice("C1", [](SFakeDeviceState& state) { state.openRefused = true; });
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    setLastError(kUntouched);
    EXPECT_FALSE(object->open(Integrated::accessPermissionControl));
    EXPECT_EQ(getLastError(), kCameraOpened);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(kCameraOpened), "the camera has been opened");
    EXPECT_FALSE(object->isOpen());
}

// Three cameras, one for each kind of interface, go through the same questions. The type is a
// number, the interface type a bit mask; the operations on addresses belong to GigE Vision, and
// the other kinds must refuse them with their own code instead of a made-up value.
TEST_F(CIntegratedCameraTest, InterfaceTypesAreBitsAndOnlyGigECamerasAnswerTheAddressOperations)
{
    // Fake transports for the two other interfaces. They are local, so they exist for the whole
    // test, and cameras of these kinds are made only here.
    CFakeTransport usb("USB3Vision");
    CFakeTransport genTL("GenTLVision");
    const std::string xml = noFeatures().xml();
    // Files a camera of another interface, which the fixture's camera function does not do. The
    // device state is filled before fileCamera is called, so that the description and the type are
    // in place when the camera is made. The device is addressed by "Maker:" and the serial, and
    // this is the key under which the camera is removed at the end.
    const auto file = [&](CInternalSystem::EInterfaceType type, const char* serial, const char* driverKey) {
        const std::shared_ptr<SFakeDeviceState> state = CFakeNetwork::instance().state(std::string("Maker:") + serial);
        state->xml.assign(xml.begin(), xml.end());
        state->xmlName = "Generated.xml";
        // A device behind a GenTL producer reports its own type, so the fake is told to answer the
        // question and what to answer.
        if (type == CInternalSystem::typeGenTL) {
            state->answersType = true;
            state->type = Vorna::QXGenTL::ITLDevice::eCameraTypeGenTL;
        }
        Vorna::QXGenTL::CTLInfo card;
        card.addMeta("DriverKey", driverKey);
        const TSharedPtr<CInternalCamera> internal = m_system.fileCamera(type, card, deviceRecord("Maker", serial));
        // A camera that could not be filed becomes an empty pointer, which the common assertion on
        // all three catches.
        return internal ? ICameraPtr(new CCamera(internal)) : ICameraPtr();
    };
    const ICameraPtr gige = camera("G1", noFeatures(), false);
    const ICameraPtr usbCamera = file(CInternalSystem::typeUsb3, "U1", "usb0");
    const ICameraPtr producerCamera = file(CInternalSystem::typeGenTL, "T1", "tl0");
    ASSERT_TRUE(gige && usbCamera && producerCamera);
    // For the first two rows the interface type is the bit at the position of the type: type 0
    // gives 1 << 0 = 1 and type 1 gives 1 << 1 = 2. The producer's type 5 has no such bit and
    // answers -1, so a caller must not use that value as a mask.
    const struct
    {
        const char* name;
        ICameraPtr camera;
        int type;
        int interfaceType;
    } rows[] = {
        {"GigE Vision", gige, 0, 1},
        {"USB3 Vision", usbCamera, 1, 2},
        {"GenTL producer", producerCamera, 5, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const IntegratedPtr object = CIntegratedCamera::getInstance(row.camera);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->getType(), row.type);
        EXPECT_EQ(object->getInterfaceType(), row.interfaceType);
        EXPECT_STREQ(object->getKey(), row.camera->getKey());
        // The GigE Vision camera is the one kind these operations are meant for, so the refusals
        // below do not apply to it.
        if (row.type == 0)
            continue;
        const struct
        {
            const char* name;
            // True when the operation gave its answer for "not available": an empty text for the
            // address getters, 254 for the access permission, false for forcing an address.
            std::function<bool()> empty;
        } gigeOnly[] = {
            {"getIpAddress", [&] { return std::string(object->getIpAddress()).empty(); }},
            {"getSubnetMask", [&] { return std::string(object->getSubnetMask()).empty(); }},
            {"getGateway", [&] { return std::string(object->getGateway()).empty(); }},
            {"getMacAddress", [&] { return std::string(object->getMacAddress()).empty(); }},
            {"getAccessPermission", [&] { return object->getAccessPermission() == 254; }},
            {"forceIpAddress", [&] { return !object->forceIpAddress("10.0.0.9", "255.0.0.0", "0.0.0.0"); }},
        };
        for (const auto& operation : gigeOnly) {
            SCOPED_TRACE(operation.name);
            // The six operations share one expected code, so the marker is set before each to show
            // that this very call recorded it.
            setLastError(kUntouched);
            EXPECT_TRUE(operation.empty());
            EXPECT_EQ(getLastError(), kNotGige);
        }
    }
    // The system outlives the test and these two cameras are not in m_cameras, so TearDown does
    // not know them. They are taken out here by key.
    m_system.removeCamera(CString("Maker:U1"));
    m_system.removeCamera(CString("Maker:T1"));
}

// One common-pattern operation as a row: true when it succeeded (a long getter: answered other than -1).
struct SCommonRow
{
    const char* name;
    // Takes the integrated camera as an argument instead of capturing one, so the same rows serve
    // the working camera and each of the failing ones.
    std::function<bool(Integrated&)> call;
};

// The rows are used twice: once on a camera that has the features, where they must succeed, and
// once under three kinds of failure, where they must answer false. A getter that returns its value
// directly counts as failed at -1.
std::vector<SCommonRow> commonRows()
{
    // The rows run in this order on one camera, and some depend on it. getReverseX returns the
    // value itself, so it stands before the row that sets ReverseX to false; after it, a good read
    // would look like a failure. LineSelector starts at an entry outside the integrated camera's
    // table, and its setter comes before its getter.
    return {
        {"setWidth", [](Integrated& c) { return c.setWidth(320); }},
        {"getWidth", [](Integrated& c) { return c.getWidth() != -1; }},
        {"setHeight", [](Integrated& c) { return c.setHeight(240); }},
        {"getHeight", [](Integrated& c) { return c.getHeight() != -1; }},
        {"setOffsetX", [](Integrated& c) { return c.setOffsetX(8); }},
        {"getOffsetX",
         [](Integrated& c) {
             // The variable starts with the marker, so the check below can tell whether a failed
             // read wrote to it: it may differ from the marker only when the call answered true.
             long value = kUntouched;
             const bool read = c.getOffsetX(value);
             EXPECT_TRUE(read || value == kUntouched);
             return read;
         }},
        {"setOffsetY", [](Integrated& c) { return c.setOffsetY(8); }},
        {"getOffsetY",
         [](Integrated& c) {
             long value = 0;
             return c.getOffsetY(value);
         }},
        {"setROI", [](Integrated& c) { return c.setROI(8, 8, 320, 240); }},
        {"setPixelFormat", [](Integrated& c) { return c.setPixelFormat(0x010C0006); }},
        {"getPixelFormat",
         [](Integrated& c) {
             unsigned long value = 0;
             return c.getPixelFormat(value);
         }},
        {"getPixelSize",
         [](Integrated& c) {
             CString value;
             return c.getPixelSize(value);
         }},
        // its start value is true: false tells the failure
        {"getReverseX", [](Integrated& c) { return c.getReverseX(); }},
        {"setReverseX", [](Integrated& c) { return c.setReverseX(false); }},
        {"setReverseY", [](Integrated& c) { return c.setReverseY(true); }},
        {"setExposureTime", [](Integrated& c) { return c.setExposureTime(2000); }},
        {"getExposureTime",
         [](Integrated& c) {
             double value = 0;
             return c.getExposureTime(value);
         }},
        {"setGain", [](Integrated& c) { return c.setGain(3); }},
        {"getGain",
         [](Integrated& c) {
             double value = 0;
             return c.getGain(value);
         }},
        {"setGamma", [](Integrated& c) { return c.setGamma(2); }},
        {"getGamma",
         [](Integrated& c) {
             double value = 0;
             return c.getGamma(value);
         }},
        {"setBrightness", [](Integrated& c) { return c.setBrightness(10); }},
        {"getBrightness", [](Integrated& c) { return c.getBrightness() != -1; }},
        {"setContrast", [](Integrated& c) { return c.setContrast(10); }},
        {"getContrast", [](Integrated& c) { return c.getContrast() != -1; }},
        {"setBalanceRatioSelector",
         [](Integrated& c) { return c.setBalanceRatioSelector(Integrated::balanceRatioBlue, 2); }},
        {"getBalanceRatioSelector",
         [](Integrated& c) {
             double value = 0;
             return c.getBalanceRatioSelector(Integrated::balanceRatioRed, value);
         }},
        {"setAcquisitionFrameRate", [](Integrated& c) { return c.setAcquisitionFrameRate(10); }},
        {"getAcquisitionFrameRate",
         [](Integrated& c) {
             double value = 0;
             return c.getAcquisitionFrameRate(value);
         }},
        {"setAcquisitionFrameRateEnable", [](Integrated& c) { return c.setAcquisitionFrameRateEnable(true); }},
        {"setAcquisitionLineRate", [](Integrated& c) { return c.setAcquisitionLineRate(500); }},
        {"getAcquisitionLineRate",
         [](Integrated& c) {
             double value = 0;
             return c.getAcquisitionLineRate(value);
         }},
        {"setAcquisitionLineRateEnable", [](Integrated& c) { return c.setAcquisitionLineRateEnable(true); }},
        {"setLineSelector", [](Integrated& c) { return c.setLineSelector(Integrated::lineSelectorLine2); }},
        {"getLineSelector",
         [](Integrated& c) {
             Integrated::ELineSelector value = Integrated::lineSelectorLine0;
             return c.getLineSelector(value);
         }},
        {"setLineSource", [](Integrated& c) { return c.setLineSource(Integrated::lineSourceUserOutput0); }},
        {"getLineSource",
         [](Integrated& c) {
             Integrated::ELineSource value = Integrated::lineSourceExposureActive;
             return c.getLineSource(value);
         }},
        {"setLineDebouncerTimeAbs", [](Integrated& c) { return c.setLineDebouncerTimeAbs(20); }},
        {"getLineDebouncerTimeAbs",
         [](Integrated& c) {
             double value = 0;
             return c.getLineDebouncerTimeAbs(value);
         }},
        {"setUserOutputSelector",
         [](Integrated& c) { return c.setUserOutputSelector(Integrated::userOutputSelectorUserOutput1); }},
        {"getUserOutputSelector",
         [](Integrated& c) {
             Integrated::EUserOutputSelector value = Integrated::userOutputSelectorUserOutput0;
             return c.getUserOutputSelector(value);
         }},
        {"setUserOutputValue", [](Integrated& c) { return c.setUserOutputValue(true); }},
        {"getUserOutputValue",
         [](Integrated& c) {
             bool value = false;
             return c.getUserOutputValue(value);
         }},
        {"setGevGVSPExtendedIDMode",
         [](Integrated& c) { return c.setGevGVSPExtendedIDMode(Integrated::gevGVSPExtendedIDModeOn); }},
        {"getGevGVSPExtendedIDMode",
         [](Integrated& c) {
             Integrated::EGevGVSPExtendedIDMode value = Integrated::gevGVSPExtendedIDModeOff;
             return c.getGevGVSPExtendedIDMode(value);
         }},
    };
}

// Success must leave the last error alone. The marker is expected to survive each call, which also
// shows that no inner step failed and was then covered up by a later one.
TEST_F(CIntegratedCameraTest, EveryCommonOperationWorksOnADescriptionWithItsFeatures)
{
    const ICameraPtr plain = camera("W1", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    for (const SCommonRow& row : commonRows()) {
        SCOPED_TRACE(row.name);
        setLastError(kUntouched);
        EXPECT_TRUE(row.call(*object));
        EXPECT_EQ(getLastError(), kUntouched) << Vorna::Infra::getErrMsg(getLastError());
    }
}

// The codes of the common pattern: a missing feature, a refused node operation on an open camera, and
// the same on a camera that is not open (it stopped answering; its node map stays).
TEST_F(CIntegratedCameraTest, EveryCommonOperationFailsWithThePatternsCodeNeverTheNodeLayers)
{
    // The fault is a function on the device state and is applied after connecting, so each
    // scenario starts from a camera that opened normally. The first scenario needs no fault,
    // because its description already lacks the features.
    const struct
    {
        const char* name;
        std::vector<SDescribedFeature> features;
        std::function<void(SFakeDeviceState&)> fault;
        // One code for the whole table of operations. A failure of the node layer has a code of
        // its own, and a caller of the integrated camera must see this one instead.
        int code;
    } cases[] = {
        {"feature missing", {integer("Unrelated", 0)}, [](SFakeDeviceState&) {}, kAttributeInvalid},
        {"refused while open", allFeatures(),
         [](SFakeDeviceState& state) {
             // Registers and memory are refused together, so an operation fails whichever of the
             // two its feature is kept in.
             state.failRegisters = true;
             state.failMemory = true;
         },
         kUnknownError},
        {"camera not open", allFeatures(), [](SFakeDeviceState& state) { state.linkAlive = false; }, kNotOpened},
    };
    int serial = 0;
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // The serials P1, P2 and P3 give each scenario its own camera, device and registry entry.
        // Under one serial the second scenario would find the integrated camera of the first.
        const std::string name = "P" + std::to_string(++serial);
        const ICameraPtr plain = camera(name, CIntegratedDescription(scenario.features));
        ASSERT_TRUE(plain);
        const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
        // Must come after the camera was made: with the link down or the registers refused, the
        // connect itself could not do its work, and the node map the operations look into would be
        // missing.
        withDevice(name, scenario.fault);
        for (const SCommonRow& row : commonRows()) {
            SCOPED_TRACE(row.name);
            // A new capture for each row, so the count below covers only the lines of this call.
            CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
            setLastError(kUntouched);
            EXPECT_FALSE(row.call(*object));
            EXPECT_EQ(getLastError(), scenario.code);
            // On a camera that is not open, the common pattern logs the general text as well as
            // the specific one, and the specific code is what remains as the last error. The
            // trigger setters differ here, as the next test shows.
            if (scenario.code == kNotOpened) {
                EXPECT_GE(log.count(300, "unknow error"), 1u) << "both texts logged: " << log.dump();
            }
        }
        // Undoes the fault so that the disconnect in TearDown meets a device that answers again.
        withDevice(name, [](SFakeDeviceState& state) {
            state.failRegisters = false;
            state.failMemory = false;
            state.linkAlive = true;
        });
    }
}

// The trigger operations follow a pattern of their own. They choose one code by whether the camera
// is open, so a missing feature on an open camera gives the unknown error and not the attribute
// code of the common pattern, and only one of the two general texts is logged.
TEST_F(CIntegratedCameraTest, TriggerSettersRecordUnknownErrorOpenAndNotOpenedOtherwiseNeverBoth)
{
    const struct
    {
        const char* name;
        // The line the operation logs about itself. Where it carries the value, it is the number
        // and not the symbol: Line6 shows as 6, FallingEdge as 1, and the delay 12.5 with six
        // decimals as 12.500000. The spelling is compared as it stands.
        const char* ownLine;
        std::function<bool(Integrated&)> call;
    } rows[] = {
        {"setTriggerSelector", "TriggerSelector set failed.",
         [](Integrated& c) { return c.setTriggerSelector(Integrated::triggerSelectorLineStart); }},
        {"setTriggerMode", "TriggerMode set failed.",
         [](Integrated& c) { return c.setTriggerMode(Integrated::triggerModeOn); }},
        {"setTriggerSource", "TriggerSource set failed, triggerSource:6.",
         [](Integrated& c) { return c.setTriggerSource(Integrated::triggerSourceLine6); }},
        {"setTriggerActivation", "TriggerActivation set failed, triggerActivation:1.",
         [](Integrated& c) { return c.setTriggerActivation(Integrated::triggerActivationFallingEdge); }},
        {"setTriggerDelay", "TriggerDelay set failed, triggerDalay:12.500000.",
         [](Integrated& c) { return c.setTriggerDelay(12.5); }},
        {"executeSoftTriggerCmd", "Software Trigger is failed.",
         [](Integrated& c) { return c.executeSoftTriggerCmd(); }},
    };
    // One camera for each case: one that works, one that refuses its registers, one whose
    // description lacks the trigger features, and one that was filed but not connected.
    const ICameraPtr working = camera("T1", CIntegratedDescription(allFeatures()));
    const ICameraPtr refusing = camera("T2", CIntegratedDescription(allFeatures()));
    const ICameraPtr lacking = camera("T3", noFeatures());
    const ICameraPtr closed = camera("T4", CIntegratedDescription(allFeatures()), false);
    ASSERT_TRUE(working && refusing && lacking && closed);
    // Done after the connect, so the camera counts as open while its registers refuse the trigger
    // writes.
    withDevice("T2", [](SFakeDeviceState& state) { state.failRegisters = true; });
    const struct
    {
        const char* name;
        ICameraPtr camera;
        int code;  // 0: succeeds
    } cases[] = {
        {"open", working, 0},
        {"refused while open", refusing, kUnknownError},
        {"feature missing, open", lacking, kUnknownError},
        {"not open", closed, kNotOpened},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const IntegratedPtr object = CIntegratedCamera::getInstance(scenario.camera);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
            setLastError(kUntouched);
            // The expected answer, the last error and the three log counts below all follow from
            // the one code of the scenario, with 0 for success.
            EXPECT_EQ(row.call(*object), scenario.code == 0);
            EXPECT_EQ(getLastError(), scenario.code == 0 ? kUntouched : scenario.code);
            // The log lines carry the operation's name before a bracket. Searching with this
            // prefix counts only lines written in the operation's own name, not those of the
            // layers beneath with the same text.
            const std::string ownPrefix = std::string(row.name) + "] ";
            // Exact counts, where the common pattern is checked only for at least one line. On
            // failure there is one own line and one general text that fits the code; on success
            // there is none of them.
            EXPECT_EQ(log.count(300, ownPrefix + row.ownLine), scenario.code == 0 ? 0u : 1u) << log.dump();
            EXPECT_EQ(log.count(300, ownPrefix + "unknow error"), scenario.code == kUnknownError ? 1u : 0u);
            EXPECT_EQ(log.count(300, ownPrefix + "the camera has not been opened"),
                      scenario.code == kNotOpened ? 1u : 0u);
        }
    }
}

// The setters take numbers or enumerators and must write the symbol that the camera's description
// uses. The result is read through the node, so an error in the integrated camera's table shows
// here even if its getter had the same error.
TEST_F(CIntegratedCameraTest, SettersWriteTheirTablesSymbols)
{
    const ICameraPtr plain = camera("S1", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    const struct
    {
        const char* feature;
        const char* symbol;
        std::function<bool(Integrated&)> set;
    } rows[] = {
        {"PixelFormat", "Mono12Packed", [](Integrated& c) { return c.setPixelFormat(0x010C0006); }},
        {"PixelFormat", "Mono8", [](Integrated& c) { return c.setPixelFormat(0x01080001); }},
        {"PixelFormat", "BGR8Packed", [](Integrated& c) { return c.setPixelFormat(0x02180015); }},
        {"PixelFormat", "RGB8Packed", [](Integrated& c) { return c.setPixelFormat(0x02180014); }},
        {"TriggerSource", "Line6", [](Integrated& c) { return c.setTriggerSource(Integrated::triggerSourceLine6); }},
        {"TriggerSource", "Software",
         [](Integrated& c) { return c.setTriggerSource(Integrated::triggerSourceSoftware); }},
        {"TriggerActivation", "FallingEdge",
         [](Integrated& c) { return c.setTriggerActivation(Integrated::triggerActivationFallingEdge); }},
        {"TriggerSelector", "LineStart",
         [](Integrated& c) { return c.setTriggerSelector(Integrated::triggerSelectorLineStart); }},
        {"TriggerMode", "On", [](Integrated& c) { return c.setTriggerMode(Integrated::triggerModeOn); }},
        {"UserOutputSelector", "UserOutput3",
         [](Integrated& c) { return c.setUserOutputSelector(Integrated::userOutputSelectorUserOutput3); }},
        {"LineSource", "LightTrigger",
         [](Integrated& c) { return c.setLineSource(Integrated::lineSourceLightTrigger); }},
        {"LineSelector", "Line4", [](Integrated& c) { return c.setLineSelector(Integrated::lineSelectorLine4); }},
        {"GevGVSPExtendedIDMode", "On",
         [](Integrated& c) { return c.setGevGVSPExtendedIDMode(Integrated::gevGVSPExtendedIDModeOn); }},
    };
    // The rows build on each other. Mono8 and Software are also the start values, so they are set
    // only after another value was written; as first rows they would pass without any write having
    // happened.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.symbol);
        EXPECT_TRUE(row.set(*object));
        EXPECT_EQ(symbolOf(plain, row.feature), row.symbol);
    }
}

// The getters turn the camera's symbol into a value. A symbol the table does not list is not a
// failure: the call answers true, records no error and leaves the caller's variable as it was. A
// caller can notice this only by setting the variable beforehand.
TEST_F(CIntegratedCameraTest, GettersGiveTheValueOfTheCamerasSymbolAndLeaveTheVariableForAnUnlistedOne)
{
    const ICameraPtr plain = camera("S2", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // 77 is the value of none of the symbols in the rows, so finding it after the call means that
    // the getter did not write.
    constexpr uint64_t kSentinel = 77;
    const struct
    {
        const char* feature;
        const char* symbol;
        uint64_t value;  // kSentinel: the variable stays
        // The getters have different output types. Each wrapper copies v into a variable of the
        // right type, calls the getter and copies it back, so an untouched variable comes back as
        // 77 and one comparison serves the codes and the enumerators alike.
        std::function<bool(Integrated&, uint64_t&)> get;
    } rows[] = {
        {"PixelFormat", "Mono12Packed", 0x010C0006,
         [](Integrated& c, uint64_t& v) {
             unsigned long read = v;
             const bool ok = c.getPixelFormat(read);
             v = read;
             return ok;
         }},
        {"PixelFormat", "Coord3D_C16", kSentinel,
         [](Integrated& c, uint64_t& v) {
             unsigned long read = v;
             const bool ok = c.getPixelFormat(read);
             v = read;
             return ok;
         }},
        {"UserOutputSelector", "UserOutput4", 4,
         [](Integrated& c, uint64_t& v) {
             auto read = static_cast<Integrated::EUserOutputSelector>(v);
             const bool ok = c.getUserOutputSelector(read);
             v = static_cast<uint64_t>(read);
             return ok;
         }},
        {"LineSource", "LightTrigger", 5,
         [](Integrated& c, uint64_t& v) {
             auto read = static_cast<Integrated::ELineSource>(v);
             const bool ok = c.getLineSource(read);
             v = static_cast<uint64_t>(read);
             return ok;
         }},
        {"LineSelector", "Line6", 6,
         [](Integrated& c, uint64_t& v) {
             auto read = static_cast<Integrated::ELineSelector>(v);
             const bool ok = c.getLineSelector(read);
             v = static_cast<uint64_t>(read);
             return ok;
         }},
        {"LineSelector", "Line7", kSentinel,
         [](Integrated& c, uint64_t& v) {
             auto read = static_cast<Integrated::ELineSelector>(v);
             const bool ok = c.getLineSelector(read);
             v = static_cast<uint64_t>(read);
             return ok;
         }},
        {"GevGVSPExtendedIDMode", "On", 1,
         [](Integrated& c, uint64_t& v) {
             auto read = static_cast<Integrated::EGevGVSPExtendedIDMode>(v);
             const bool ok = c.getGevGVSPExtendedIDMode(read);
             v = static_cast<uint64_t>(read);
             return ok;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.symbol);
        // The symbol is set through the node and not through the integrated camera, whose setters
        // cannot write Coord3D_C16 or Line7, the two symbols its tables lack.
        ASSERT_TRUE(CEnumNode(plain, row.feature).setValueBySymbol(row.symbol));
        uint64_t value = kSentinel;
        setLastError(kUntouched);
        EXPECT_TRUE(row.get(*object, value));
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(getLastError(), kUntouched);
    }

    // The pixel size is handed out as the camera's symbol, without a table. Nothing has set it in
    // this test, so it still has its start value 1, the second entry.
    CString size;
    EXPECT_TRUE(object->getPixelSize(size));
    EXPECT_STREQ(size.c_str(), "Bpp12");
}

// A value its table lacks reaches a setter only as a converted integer or an unnamed pixel-format code:
// nothing is written and the call fails as a refused write would.
TEST_F(CIntegratedCameraTest, AValueItsTableLacksIsAFailedWrite)
{
    const ICameraPtr plain = camera("V1", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // Most rows take the first number behind the table: 7 after Line6, 5 after UserOutput4, 3
    // after LineStart. The code 0x011000B8 is known to the camera as Coord3D_C16 but not to the
    // setter. The code 0x101080001 has 0x01080001 in its lower 32 bits, so a setter that cut it
    // down would take it for Mono8 and succeed.
    const struct
    {
        const char* name;
        std::function<bool(Integrated&)> set;
    } rows[] = {
        {"setPixelFormat", [](Integrated& c) { return c.setPixelFormat(0x011000B8); }},
        {"setPixelFormat past 32 bits", [](Integrated& c) { return c.setPixelFormat(0x101080001UL); }},
        {"setLineSelector", [](Integrated& c) { return c.setLineSelector(static_cast<Integrated::ELineSelector>(7)); }},
        {"setLineSource", [](Integrated& c) { return c.setLineSource(static_cast<Integrated::ELineSource>(-1)); }},
        {"setUserOutputSelector",
         [](Integrated& c) { return c.setUserOutputSelector(static_cast<Integrated::EUserOutputSelector>(5)); }},
        {"setGevGVSPExtendedIDMode",
         [](Integrated& c) { return c.setGevGVSPExtendedIDMode(static_cast<Integrated::EGevGVSPExtendedIDMode>(2)); }},
        {"setTriggerSource",
         [](Integrated& c) { return c.setTriggerSource(static_cast<Integrated::ETriggerSource>(7)); }},
        {"setTriggerSelector",
         [](Integrated& c) { return c.setTriggerSelector(static_cast<Integrated::ETriggerSelector>(3)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that a write could be put down to the call that caused it. The
        // empty list shows that the value was turned away before reaching the device, not refused
        // by it.
        clearAccesses("V1");
        setLastError(kUntouched);
        EXPECT_FALSE(row.set(*object));
        EXPECT_EQ(getLastError(), kUnknownError);
        EXPECT_TRUE(writes("V1").empty());
    }
}

// Continuous mode deals with the entries of the trigger selector and with the acquisition mode. If
// the selector offers no entry, there is no trigger to deal with, and the call still has to
// succeed with the acquisition mode alone.
TEST_F(CIntegratedCameraTest, ContinuousModeNeedsAnOpenCameraAndSucceedsWithoutSelectorEntries)
{
    std::vector<SDescribedFeature> features = allFeatures();
    for (SDescribedFeature& feature : features) {
        // The feature itself stays in the description; only its entries cannot be chosen. This
        // differs from a missing feature, which is the case of other tests.
        if (feature.name == "TriggerSelector")
            feature.entriesUnavailable = true;
    }
    const CIntegratedDescription description(features);
    const ICameraPtr open = camera("M1", description);
    const ICameraPtr closed = camera("M2", description, false);
    ASSERT_TRUE(open && closed);

    // The check for an open camera comes before the first write, so a refused call leaves the
    // camera's settings as they were.
    clearAccesses("M2");
    setLastError(kUntouched);
    EXPECT_FALSE(CIntegratedCamera::getInstance(closed)->setContinuousModeOn());
    EXPECT_EQ(getLastError(), kNotOpened);
    EXPECT_TRUE(writes("M2").empty());

    clearAccesses("M1");
    EXPECT_TRUE(CIntegratedCamera::getInstance(open)->setContinuousModeOn());
    EXPECT_EQ(symbolOf(open, "AcquisitionMode"), "Continuous");
    // The symbolOf before this read from the device, but writes leaves reads out, so the one
    // access in the list is the setter's.
    const std::vector<SFakeAccess> written = writes("M1");
    ASSERT_EQ(written.size(), 1u) << "only the acquisition mode";
    EXPECT_EQ(written[0].address, description.address("AcquisitionMode"));
}

TEST_F(CIntegratedCameraTest, ABalanceRatioTypeWithoutChannelLogsItWritesNothingAndFails)
{
    const ICameraPtr plain = camera("N1", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // The number 3 comes after the three channels red, green and blue and can reach the setter
    // only by a cast.
    const auto invalid = static_cast<Integrated::EBalanceRatioType>(3);
    const struct
    {
        const char* name;
        bool linkAlive;
        int code;
    } cases[] = {{"open", true, kUnknownError}, {"not open", false, kNotOpened}};
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // The link state and the list of accesses are set in one step under the lock, before the
        // capture begins. Nothing from the first case is therefore counted in the second.
        withDevice("N1", [&](SFakeDeviceState& state) {
            state.linkAlive = scenario.linkAlive;
            state.accesses.clear();
        });
        CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
        setLastError(kUntouched);
        EXPECT_FALSE(object->setBalanceRatioSelector(invalid, 1.75));
        // The wrong type has no code of its own: the last error depends on whether the camera is
        // open, as with the trigger setters. Which type was wrong is told only by the log line,
        // where 1.75 appears as 1.750000.
        EXPECT_EQ(getLastError(), scenario.code);
        EXPECT_EQ(log.count(300, "input balanceRatioType is invalid, balanceRatioType:3, balanceRatioValue:1.750000."),
                  1u)
            << log.dump();
        EXPECT_TRUE(writes("N1").empty());
    }
    // The second case left the link down; TearDown disconnects a device that answers.
    withDevice("N1", [](SFakeDeviceState& state) { state.linkAlive = true; });
}

// The null text is turned away as a wrong parameter, the missing feature with the attribute code.
// The two codes differ, so the second check cannot pass on the error left by the first, although
// the marker is set only once.
TEST_F(CIntegratedCameraTest, TheDeviceUserIdSetterNeedsATextAndTheFeature)
{
    const ICameraPtr plain = camera("D1", CIntegratedDescription(allFeatures()));
    const ICameraPtr lacking = camera("D2", noFeatures());
    ASSERT_TRUE(plain && lacking);
    setLastError(kUntouched);
    EXPECT_FALSE(CIntegratedCamera::getInstance(plain)->setDeviceUserID(nullptr));
    EXPECT_EQ(getLastError(), kParamInvalid);
    EXPECT_FALSE(CIntegratedCamera::getInstance(lacking)->setDeviceUserID("x"));
    EXPECT_EQ(getLastError(), kAttributeInvalid);

    EXPECT_TRUE(CIntegratedCamera::getInstance(plain)->setDeviceUserID("station-7"));
    // The new id is read back through the string node, so the check does not depend on the
    // integrated camera.
    CString written;
    EXPECT_TRUE(CStringNode(plain, "DeviceUserID").getValue(written));
    EXPECT_STREQ(written.c_str(), "station-7");
}

// Each element is written when it is met, not collected and written in a fixed order. The order
// matters to whoever edits such a file, as a later element sees the camera as the earlier ones
// left it.
TEST_F(CIntegratedCameraTest, LoadingAppliesTheElementsInDocumentOrderOneWriteEach)
{
    const CIntegratedDescription description(allFeatures());
    const ICameraPtr plain = camera("O1", description);
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    const std::string path = tempPath("order.xml");
    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before the load opens it. Width stands in it twice, with 320 and later 336, and the
    // user id holds an escaped character.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<common_attribute>\n\t<ReverseY>true</ReverseY>\n"
                           "\t<DeviceUserID>a&lt;b</DeviceUserID>\n\t<Gamma>2.000000</Gamma>\n\t<Width>320</Width>\n"
                           "\t<ExposureTime>100.000000</ExposureTime>\n\t<Contrast>7</Contrast>\n"
                           "\t<ReverseX>false</ReverseX>\n\t<GainRaw>4.000000</GainRaw>\n"
                           "\t<Height>200</Height>\n\t<Brightness>9</Brightness>\n\t<Width>336</Width>\n"
                           "</common_attribute>\n";
    clearAccesses("O1");
    ASSERT_TRUE(object->loadConfigFile(path.c_str()));
    // The addresses of the writes stand for the features. Eleven elements must give eleven writes
    // in the same sequence, so an extra write, such as a value set twice for one element, would
    // show as well.
    std::vector<uint64_t> order;
    for (const SFakeAccess& access : writes("O1"))
        order.push_back(access.address);
    const char* expected[] = {"ReverseY", "DeviceUserID", "Gamma",  "Width",      "ExposureTime", "Contrast",
                              "ReverseX", "GainRaw",      "Height", "Brightness", "Width"};
    std::vector<uint64_t> expectedOrder;
    for (const char* name : expected)
        expectedOrder.push_back(description.address(name));
    EXPECT_EQ(order, expectedOrder) << "document order, a repeated element applied each time";
    // Both widths were written, and the later 336 is what remains.
    EXPECT_EQ(object->getWidth(), 336);
    EXPECT_EQ(object->getHeight(), 200);
    CString userId;
    EXPECT_TRUE(CStringNode(plain, "DeviceUserID").getValue(userId));
    // The escaped character has been turned back, so the device holds the three characters and not
    // the text as it stands in the file.
    EXPECT_STREQ(userId.c_str(), "a<b");
    EXPECT_TRUE(object->getReverseY());
    EXPECT_FALSE(object->getReverseX());
}

// A file is judged as a whole before its first element is applied. Only a path where nothing
// exists gives the "not exist" code; whatever exists but is not a configuration, a directory or a
// pipe included, is a format error.
TEST_F(CIntegratedCameraTest, FilesThatAreNotAConfigurationFailAndApplyNothing)
{
    const ICameraPtr plain = camera("F1", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // The directory is taken away by the test itself at its end, once the row that uses it has
    // run.
    const std::string directory = tempPath("a-directory");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    // opened for reading, a pipe without writer would hold the call for ever
    const std::string fifo = tempPath("a-pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        const char* name;
        // For the directory and the pipe null also means that nothing may be written there: the
        // paths already exist, and opening a pipe for writing would wait for a reader that does
        // not come.
        const char* content;  // null: no file
        std::string path;
        int code;
    } rows[] = {
        {"missing", nullptr, tempPath("missing.xml"), kNotExist},
        {"empty", "", tempPath("empty.xml"), kFormatError},
        {"not XML", "Width=320\n", tempPath("plain.txt"), kFormatError},
        {"cut inside an element", "<?xml version=\"1.0\"?>\n<common_attribute>\n\t<Width>320</Width>\n\t<Height>2",
         tempPath("cut.xml"), kFormatError},
        {"another root", "<config>\n\t<Width>320</Width>\n</config>\n", tempPath("root.xml"), kFormatError},
        {"a directory", nullptr, directory, kFormatError},
        {"a pipe", nullptr, fifo, kFormatError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.content != nullptr)
            std::ofstream(row.path) << row.content;
        clearAccesses("F1");
        setLastError(kUntouched);
        EXPECT_FALSE(object->loadConfigFile(row.path.c_str()));
        EXPECT_EQ(getLastError(), row.code);
        // This tells most in the row that is cut inside an element: a complete Width of 320 stands
        // before the cut, and a loader that applied values while still parsing would have written
        // it.
        EXPECT_TRUE(writes("F1").empty());
    }
    ::rmdir(directory.c_str());
}

// In contrast to a file with a wrong format, a well-formed one is applied element by element, and
// what was written before the stop is not taken back. A caller whose load failed must therefore
// expect a camera with part of the file's settings.
TEST_F(CIntegratedCameraTest, LoadingStopsAtTheFirstElementItCannotApplyKeepingTheOnesBefore)
{
    const ICameraPtr plain = camera("F2", CIntegratedDescription(allFeatures()));
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    const struct
    {
        const char* name;
        const char* body;
        int code;
        // Width stands before the offending element and Gamma behind it or in it. So 320 with 1.25
        // means that the load applied the first, stopped, and did not go on to the rest. The first
        // row shows that a file may leave features out: Width then stays at 640.
        long widthAfter;
        // The start is 1.25 and the files say 2.5. Both have an exact binary form, so the
        // comparison needs no tolerance.
        double gammaAfter;
    } rows[] = {
        {"only Gamma", "<Gamma>2.500000</Gamma>", 0, 640, 2.5},
        {"an extra OffsetX", "<Width>320</Width><OffsetX>8</OffsetX><Gamma>2.500000</Gamma>", kNotCommon, 320, 1.25},
        {"gamma in other letters", "<Width>320</Width><gamma>2.500000</gamma>", kNotCommon, 320, 1.25},
        {"text beside the elements", "<Width>320</Width>stray<Gamma>2.500000</Gamma>", kNotCommon, 320, 1.25},
        {"a value the camera refuses", "<Width>320</Width><Height>-5</Height><Gamma>2.500000</Gamma>", kLoadFail, 320,
         1.25},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one camera, so both values are put back first. Otherwise the Width of 320
        // left by one row would make the next pass without a write.
        ASSERT_TRUE(object->setWidth(640));
        ASSERT_TRUE(object->setGamma(1.25));
        const std::string path = tempPath("stop" + std::to_string(++index) + ".xml");
        std::ofstream(path) << "<common_attribute>" << row.body << "</common_attribute>\n";
        // Set after the two setters and the writing of the file, so that only the load can change
        // it.
        setLastError(kUntouched);
        EXPECT_EQ(object->loadConfigFile(path.c_str()), row.code == 0);
        EXPECT_EQ(getLastError(), row.code == 0 ? kUntouched : row.code);
        EXPECT_EQ(object->getWidth(), row.widthAfter);
        double gamma = 0;
        EXPECT_TRUE(object->getGamma(gamma));
        EXPECT_DOUBLE_EQ(gamma, row.gammaAfter);
    }
}

// Path and camera are checked before a file is touched. When saving, the integer and boolean
// getters have no separate sign of failure, so their substitute values land in the file, while a
// floating-point getter reports its failure and ends the save.
TEST_F(CIntegratedCameraTest, SavingNeedsAPathAnOpenCameraAWritableFileAndEveryFloatingPointValue)
{
    const CIntegratedDescription description(allFeatures());
    const ICameraPtr open = camera("K1", description);
    const ICameraPtr closed = camera("K2", description, false);
    ASSERT_TRUE(open && closed);
    const IntegratedPtr object = CIntegratedCamera::getInstance(open);
    const IntegratedPtr notOpen = CIntegratedCamera::getInstance(closed);
    const std::string path = tempPath("saved.xml");
    const struct
    {
        const char* name;
        std::function<bool()> call;
        int code;
    } rows[] = {
        {"save, null path", [&] { return object->saveConfigFile(nullptr); }, kParamInvalid},
        {"load, null path", [&] { return object->loadConfigFile(nullptr); }, kParamInvalid},
        {"save, camera not open", [&] { return notOpen->saveConfigFile(path.c_str()); }, kNotOpened},
        {"load, camera not open", [&] { return notOpen->loadConfigFile(path.c_str()); }, kNotOpened},
        {"save into a missing directory",
         [&] { return object->saveConfigFile((path + ".missing/config.xml").c_str()); }, kCreateFail},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setLastError(kUntouched);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(getLastError(), row.code);
        // No row may leave a file under the plain path, neither the refused saves nor the one that
        // aimed at the missing directory.
        EXPECT_TRUE(textFile(path).empty());
    }

    // an unreadable integer is saved as -1 and a boolean as false; an unreadable gain ends the save
    withDevice("K1", [&](SFakeDeviceState& state) {
        // Each fault names a kind of access and one address, so only the reading of this feature
        // fails and the other values are still saved properly.
        state.faults.push_back({EFakeAccess::kReadRegister, description.address("Width")});
        state.faults.push_back({EFakeAccess::kReadRegister, description.address("ReverseX")});
    });
    ASSERT_TRUE(object->saveConfigFile(path.c_str()));
    const std::string saved = textFile(path);
    EXPECT_NE(saved.find("\t<Width>-1</Width>\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\t<ReverseX>false</ReverseX>\n"), std::string::npos) << saved;
    // The first save succeeded and left a file. Without removing it, the last check would find the
    // old text and could not tell whether the second save wrote anything.
    std::remove(path.c_str());
    // The two earlier faults remain in the list, but they did not keep the first save from
    // succeeding. The gain is thus the only new reason for this one to fail.
    withDevice("K1", [&](SFakeDeviceState& state) {
        state.faults.push_back({EFakeAccess::kReadRegister, description.address("GainRaw")});
    });
    setLastError(kUntouched);
    EXPECT_FALSE(object->saveConfigFile(path.c_str()));
    EXPECT_EQ(getLastError(), kUnknownError) << "the gain getter's code";
    EXPECT_TRUE(textFile(path).empty()) << "no file";
}

// Guards against an integer being narrowed to 32 signed bits on its way to the file: 0xFFFFFFF0
// would then appear as -16 instead of 4294967280.
TEST_F(CIntegratedCameraTest, IntegersAreSavedWithAllTheirBits)
{
    std::vector<SDescribedFeature> features = allFeatures();
    for (SDescribedFeature& feature : features) {
        // A small value beside the large one, to show that the ordinary case is written as plain
        // digits too.
        if (feature.name == "Contrast")
            feature.start = 12;
    }
    const CIntegratedDescription description(features);
    const ICameraPtr plain = camera("I1", description);
    ASSERT_TRUE(plain);
    const IntegratedPtr object = CIntegratedCamera::getInstance(plain);
    // a 32-bit register reads at most 2^32 - 1: the value past 31 bits shows whether the text was cut
    withDevice("I1", [&](SFakeDeviceState& state) {
        // Put straight into the device's register, in the byte form the device sends, instead of
        // going through a setter. This way the test depends only on reading and saving.
        state.registers[description.address("Brightness")] = Dadad::Test::wireValue32(0xFFFFFFF0u);
    });
    // Checked before the save: if the getter itself lost bits, the test stops here, and a failure
    // further down is left to the writing of the text. The literal needs a long of more than 32
    // bits.
    ASSERT_EQ(object->getBrightness(), 0xFFFFFFF0L);
    const std::string path = tempPath("wide.xml");
    ASSERT_TRUE(object->saveConfigFile(path.c_str()));
    const std::string saved = textFile(path);
    EXPECT_NE(saved.find("\t<Brightness>4294967280</Brightness>\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\t<Contrast>12</Contrast>\n"), std::string::npos) << saved;
}

}  // namespace
