// The Java bindings' C++ side inside a Java virtual machine this program makes itself (the jar on the class path
// of DADAD_JAVA_CLASSPATH, -Xcheck:jni, one machine per process), with the natives of the program's own copy of
// the library bound by calling the load hook: the class cache, the handle registry and handle objects, and
// enumeration over fake USB3 Vision cameras.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jni.h>

#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>

#include "EmbeddedJvm.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/JNIAPI/JniClassManager.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniHandle.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/StreamCamera.h"

namespace {

using Dadad::Test::CAttached;
using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLocalFrame;
using Dadad::Test::CLogCapture;
using Dadad::Test::CStreamCamera;
using Dadad::Test::eventually;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CJniClassManager;
using Vorna::GenICam::CJniCommon;
using Vorna::GenICam::CJniHandle;
using Vorna::GenICam::CSystem;
using Vorna::GenICam::ICameraPtr;
using Vorna::Memory::TSharedPtr;
using EKind = CJniClassManager::EKind;

// A JNIEnv pointer belongs to one thread, so this serves the thread that runs the tests. Worker
// threads must attach themselves and use their own pointer, as the users in the destroy race do
// with CAttached.
JNIEnv* env()
{
    return Dadad::Test::jniEnv();
}

// The class and the object are both local references, so the caller needs a local frame around the
// call. A bare Object is enough for a callback here because these tests register and compare the
// objects without having a callback method called on them.
jobject newObject(JNIEnv* env)
{
    jclass object = env->FindClass("java/lang/Object");
    return env->NewObject(object, env->GetMethodID(object, "<init>", "()V"));
}

// The long is stored through the Java constructor and need not name a registered handle. Two calls
// with the same value give two separate objects, which the identity checks below depend on.
jobject newCamera(JNIEnv* env, jlong handle)
{
    jclass camera = env->FindClass("com/company/dadad/impl/CameraImpl");
    return env->NewObject(camera, env->GetMethodID(camera, "<init>", "(J)V"), handle);
}

// Calls System.gc until the weak reference is cleared or the bound passes.
bool collected(JNIEnv* env, jweak weak)
{
    // The class and method are looked up once, before polling starts. System.gc is a request and
    // not a command, so a single call would prove nothing and the check has to be repeated.
    jclass system = env->FindClass("java/lang/System");
    const jmethodID gc = env->GetStaticMethodID(system, "gc", "()V");
    return eventually([&] {
        env->CallStaticVoidMethod(system, gc);
        // Comparing a weak global reference with null is the JNI way to ask whether its object is
        // gone. The exception check comes first because most JNI calls are not allowed while an
        // exception is pending, and a round with one counts as not collected.
        return !env->ExceptionCheck() && env->IsSameObject(weak, nullptr) == JNI_TRUE;
    });
}

// A public camera over a fixture camera of the fake transport: enough for a handle, which reads only the key.
class CJniFixture : public ::testing::Test
{
protected:
    // A destructor body runs before the members are destroyed, so the network shared by the tests
    // is emptied while the transport and the fixture cameras still exist.
    ~CJniFixture() override { CFakeNetwork::instance().clear(); }

    // Gives an empty pointer when the fixture camera could not be added, so a test must assert on
    // the result before it uses it. The serial should differ between cameras of one test, since
    // handles are shared per camera key.
    ICameraPtr camera(const std::string& serial)
    {
        const TSharedPtr<CInternalCamera> internal = m_cameras.add(serial);
        return internal ? ICameraPtr(new CCamera(internal)) : ICameraPtr();
    }

    // Members are initialised in this order: the system is obtained first, then the transport is
    // made, then the cameras that need both. Reordering them would change what exists when a
    // camera is added.
    CSystem& m_system = CSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CFixtureCameras m_cameras;
};

// ---- the load hook

TEST(CJniLoadHookTest, BindsTheNativesOfBothClasses)
{
    // No class cache or camera is needed here: the test checks just that Java declarations and C++
    // functions are joined, by calling one native of each class through Java.
    JNIEnv* const e = env();
    CLocalFrame frame(e);
    // The hook has already run once for this virtual machine, so this second call checks that
    // registering the same natives again still reports the JNI version and not an error.
    EXPECT_EQ(JNI_OnLoad(Dadad::Test::embeddedVm(), nullptr), JNI_VERSION_1_6) << "binding again is harmless";
    jclass api = e->FindClass("com/company/dadad/impl/JniApi");
    ASSERT_NE(api, nullptr);
    // Going through the Java method is the point: calling the C++ function directly would succeed
    // even if the binding were absent. An unbound native throws UnsatisfiedLinkError, which the
    // next check would show.
    jstring version = static_cast<jstring>(
        e->CallStaticObjectMethod(api, e->GetStaticMethodID(api, "getVersion", "()Ljava/lang/String;")));
    ASSERT_FALSE(e->ExceptionCheck());
    ASSERT_NE(version, nullptr);
    // The characters belong to the virtual machine until they are released, so the comparison has
    // to come before ReleaseStringUTFChars.
    const char* text = e->GetStringUTFChars(version, nullptr);
    EXPECT_STREQ(text, "V2.3.2.194984");
    e->ReleaseStringUTFChars(version, text);
    jclass internal = e->FindClass("com/company/dadad/internal/impl/JniInternalApi");
    ASSERT_NE(internal, nullptr);
    const jint moved = e->CallStaticIntMethod(internal, e->GetStaticMethodID(internal, "writeReg", "(JJJI)I"), jlong(0),
                                              jlong(0x938), jlong(0), jint(4));
    EXPECT_FALSE(e->ExceptionCheck()) << "bound";
    // The first argument is 0, a value the registry does not hold, so the native is expected to
    // move nothing and to return normally. The call therefore tests the binding without needing a
    // camera.
    EXPECT_EQ(moved, 0);
}

// ---- the class cache

TEST(CJniClassManagerTest, InitialisationSetsEveryIdentifier)
{
    // The variable marks a run whose class path is incomplete on purpose. Initialisation has to
    // fail there, which has a test of its own further down, so the tests that need a full cache
    // step aside.
    if (std::getenv("DADAD_JAVA_MISSING_CLASS") != nullptr)
        GTEST_SKIP() << "the class path lacks a class";
    JNIEnv* const e = env();
    // A cache of the test's own, apart from those that handles carry, so clearing it at the end
    // cannot disturb another test.
    CJniClassManager cache;
    ASSERT_TRUE(cache.initClassManager(e));
    EXPECT_FALSE(e->ExceptionCheck());
    // Plain auto drops references, so these are copies of the groups as they stand now. They keep
    // their old values after uninitClassManager, which is why the last two checks ask the cache
    // again and do not look at the copies.
    const auto string = cache.getJniString();
    const auto list = cache.getJniArrayList();
    const auto frame = cache.getJniFrameData();
    const auto chunk = cache.getJniFrameChunkData();
    const auto statistics = cache.getJniStreamStatisticsInfo();
    const auto pcie = cache.getJniPCIEStatisticsInfo();
    const auto u3v = cache.getJniU3VStatisticsInfo();
    const auto gige = cache.getJniGigEStatisticsInfo();
    const auto streamArg = cache.getJniSStreamArg();
    const auto paramArg = cache.getJniSParamUpdataArg();
    const auto msgArg = cache.getJniSMsgChannelArg();
    const auto calls = cache.getJniEventCallBack();
    // Classes, method identifiers and field identifiers are all pointer types in JNI, so each
    // converts to const void* and one loop can test them. An identifier added to the cache needs a
    // row here, or a failed lookup of it goes unnoticed.
    const std::pair<const char*, const void*> identifiers[] = {
        {"String", string.clazz},
        {"String charset", string.charsetName},
        {"String <init>", string.init},
        {"String getBytes", string.getBytes},
        {"ArrayList", list.clazz},
        {"ArrayList <init>", list.init},
        {"ArrayList add", list.add},
        {"FrameData", frame.clazz},
        {"FrameData <init>", frame.init},
        {"FrameData valid", frame.valid},
        {"FrameData image", frame.image},
        {"FrameData imageSize", frame.imageSize},
        {"FrameData frameStatus", frame.frameStatus},
        {"FrameData imageWidth", frame.imageWidth},
        {"FrameData imageHeight", frame.imageHeight},
        {"FrameData imagePixelFormat", frame.imagePixelFormat},
        {"FrameData blockID", frame.blockID},
        {"FrameData imageTimeStamp", frame.imageTimeStamp},
        {"FrameData imagePaddingX", frame.imagePaddingX},
        {"FrameData imagePaddingY", frame.imagePaddingY},
        {"FrameData payLoadTypesList", frame.payLoadTypesList},
        {"FrameData chunkCount", frame.chunkCount},
        {"FrameData chunkDataList", frame.chunkDataList},
        {"FrameChunkData", chunk.clazz},
        {"FrameChunkData <init>", chunk.init},
        {"FrameChunkData chunkID", chunk.chunkID},
        {"FrameChunkData chunkNameList", chunk.chunkNameList},
        {"StreamStatisticsInfo", statistics.clazz},
        {"StreamStatisticsInfo <init>", statistics.init},
        {"StreamStatisticsInfo cameraType", statistics.cameraType},
        {"StreamStatisticsInfo pcie", statistics.pcieStatisticsInfo},
        {"StreamStatisticsInfo u3v", statistics.u3vStatisticsInfo},
        {"StreamStatisticsInfo gige", statistics.gigeStatisticsInfo},
        {"PCIE", pcie.clazz},
        {"PCIE <init>", pcie.init},
        {"PCIE imageError", pcie.imageError},
        {"PCIE lostPacketBlock", pcie.lostPacketBlock},
        {"PCIE missingBlockID", pcie.missingBlockID},
        {"PCIE imageReceived", pcie.imageReceived},
        {"PCIE fps", pcie.fps},
        {"PCIE bandwidth", pcie.bandwidth},
        {"U3V", u3v.clazz},
        {"U3V <init>", u3v.init},
        {"U3V imageError", u3v.imageError},
        {"U3V lostPacketBlock", u3v.lostPacketBlock},
        {"U3V missingBlockID", u3v.missingBlockID},
        {"U3V imageReceived", u3v.imageReceived},
        {"U3V fps", u3v.fps},
        {"U3V bandwidth", u3v.bandwidth},
        {"GigE", gige.clazz},
        {"GigE <init>", gige.init},
        {"GigE lostPacket", gige.lostPacket},
        {"GigE resendPacket", gige.resendPacket},
        {"GigE resendRequest", gige.resendRequest},
        {"GigE redundantPacket", gige.redundantPacket},
        {"GigE recoveredPacket", gige.recoveredPacket},
        {"GigE invalidFormatPacket", gige.invalidFormatPacket},
        {"GigE imageError", gige.imageError},
        {"GigE lostPacketBlock", gige.lostPacketBlock},
        {"GigE tooManyConsecutiveResendsBlock", gige.tooManyConsecutiveResendsBlock},
        {"GigE tooManyLostPacketBlock", gige.tooManyLostPacketBlock},
        {"GigE missingBlockID", gige.missingBlockID},
        {"GigE imageReceived", gige.imageReceived},
        {"GigE fps", gige.fps},
        {"GigE bandwidth", gige.bandwidth},
        {"SStreamArg", streamArg.clazz},
        {"SStreamArg <init>", streamArg.init},
        {"SStreamArg channel", streamArg.channel},
        {"SStreamArg blockID", streamArg.blockID},
        {"SStreamArg timestamp", streamArg.timestamp},
        {"SStreamArg streamEventStatus", streamArg.streamEventStatus},
        {"SStreamArg status", streamArg.status},
        {"SParamUpdataArg", paramArg.clazz},
        {"SParamUpdataArg <init>", paramArg.init},
        {"SParamUpdataArg isPoll", paramArg.isPoll},
        {"SParamUpdataArg paramNamesList", paramArg.paramNamesList},
        {"SMsgChannelArg", msgArg.clazz},
        {"SMsgChannelArg <init>", msgArg.init},
        {"SMsgChannelArg eventID", msgArg.eventID},
        {"SMsgChannelArg channelID", msgArg.channelID},
        {"SMsgChannelArg blockID", msgArg.blockID},
        {"SMsgChannelArg timestamp", msgArg.timestamp},
        {"SMsgChannelArg paramNamesList", msgArg.paramNamesList},
        {"frameArgProc", calls.frameArgProc},
        {"frameArgProcEx", calls.frameArgProcEx},
        {"connectArgProc", calls.connectArgProc},
        {"connectArgProcEx", calls.connectArgProcEx},
        {"streamArgProc", calls.streamArgProc},
        {"streamArgProcEx", calls.streamArgProcEx},
        {"paramUpdataProc", calls.paramUpdataProc},
        {"paramUpdataProcEx", calls.paramUpdataProcEx},
        {"msgChannelProc", calls.msgChannelProc},
        {"msgChannelProcEx", calls.msgChannelProcEx},
        {"EPixelType", cache.getJniEPixelType().clazz},
        {"EPixelType getEnumByValue", cache.getJniEPixelType().getEnumByValue},
        {"EPayloadType", cache.getJniEPayloadType().clazz},
        {"EPayloadType getEnumByValue", cache.getJniEPayloadType().getEnumByValue},
        {"EConnectStatus", cache.getJniEConnectStatus().clazz},
        {"EConnectStatus getEnumByValue", cache.getJniEConnectStatus().getEnumByValue},
        {"EStreamEvent", cache.getJniEStreamEvent().clazz},
        {"EStreamEvent getEnumByValue", cache.getJniEStreamEvent().getEnumByValue},
        {"EMsgEventID", cache.getJniEMsgEventID().clazz},
        {"EMsgEventID getEnumByValue", cache.getJniEMsgEventID().getEnumByValue},
        {"ECameraType", cache.getJniECameraType().clazz},
        {"ECameraType getEnumByValue", cache.getJniECameraType().getEnumByValue},
    };
    // EXPECT in place of ASSERT lets the loop go on after a null, so one run names each identifier
    // that was not found.
    for (const auto& [name, identifier] : identifiers) {
        SCOPED_TRACE(name);
        EXPECT_NE(identifier, nullptr);
    }
    // Registered callbacks sit in the same group as the callback method identifiers, but
    // initialisation fills in just the identifiers. The objects come from the register operations.
    EXPECT_EQ(calls.frameCallback, nullptr) << "nothing registered yet";
    // The class references must be given back with a valid JNIEnv, so this is an explicit call.
    // The checks that follow sample two groups, String and ECameraType, to see that the pointers
    // are set to null as well and cannot be used by mistake.
    cache.uninitClassManager(e);
    EXPECT_EQ(cache.getJniString().clazz, nullptr);
    EXPECT_EQ(cache.getJniECameraType().clazz, nullptr);
}

// The register and unregister operations of one kind, and where the cache holds its objects.
struct SKindOperations
{
    // Label for SCOPED_TRACE, so that a failure inside a loop over the table says which kind it
    // concerns.
    const char* name;
    // Both operations take the callback object first and then the camera object. A null camera
    // object means the plain form of the registration, a non-null one the Ex form.
    bool (CJniClassManager::*reg)(JNIEnv*, jobject, jobject);
    bool (CJniClassManager::*unreg)(JNIEnv*, jobject, jobject);
    // Pointers to data members of the callback group, applied as
    // cache.getJniEventCallBack().*kind.callback. They let a test look at the slot of one kind
    // without a switch.
    jobject CJniClassManager::SJniEventCallBack::*callback;
    jobject CJniClassManager::SJniEventCallBack::*camera;
};

// Each test that loops over this table holds the five kinds to the same rules. In a row the
// register and unregister functions and the two slots must belong to the same kind, otherwise a
// test would look at a slot the operation does not touch.
const SKindOperations kKindOperations[] = {
    {"frame", &CJniClassManager::jniAttachFrameArgProc, &CJniClassManager::jniDetchFrameArgProc,
     &CJniClassManager::SJniEventCallBack::frameCallback, &CJniClassManager::SJniEventCallBack::frameCamera},
    {"connection", &CJniClassManager::jniSubscribeConnectArgProc, &CJniClassManager::jniUnsubscribeConnectArgProc,
     &CJniClassManager::SJniEventCallBack::connectCallback, &CJniClassManager::SJniEventCallBack::connectCamera},
    {"stream", &CJniClassManager::jniSubscribeStreamArgProc, &CJniClassManager::jniUnsubscribeStreamArgProc,
     &CJniClassManager::SJniEventCallBack::streamCallback, &CJniClassManager::SJniEventCallBack::streamCamera},
    {"parameter update", &CJniClassManager::jniSubscribeParamUpdataArgProc,
     &CJniClassManager::jniUnsubscribeParamUpdataArgProc, &CJniClassManager::SJniEventCallBack::paramUpdateCallback,
     &CJniClassManager::SJniEventCallBack::paramUpdateCamera},
    {"message channel", &CJniClassManager::jniSubscribeMsgChannelArgProc,
     &CJniClassManager::jniUnsubscribeMsgChannelArgProc, &CJniClassManager::SJniEventCallBack::msgChannelCallback,
     &CJniClassManager::SJniEventCallBack::msgChannelCamera},
};

// Supplies two callback objects and two camera objects for tests that compare by identity. The
// tests make a new cache for each kind or each test, so a registration does not carry over from
// one to the next.
class CJniClassManagerKindsTest : public ::testing::Test
{
protected:
    void SetUp() override { CSystem::getInstance(); }  // its start loads a log configuration: before the capture

    // The order of these members matters: the frame needs the environment, and the objects must be
    // created after the frame so that their local references belong to it. Destruction runs
    // backwards, so the frame outlasts the members that point into it.
    JNIEnv* const m_env = env();
    CLocalFrame m_frame{m_env};
    jobject m_a = newObject(m_env);
    jobject m_b = newObject(m_env);
    // This camera object and the next are built with the same value, 1, so they agree in content
    // and differ in identity alone. That separates a comparison by IsSameObject from one by handle
    // value.
    jobject m_camera = newCamera(m_env, 1);
    jobject m_otherCamera = newCamera(m_env, 1);
};

TEST_F(CJniClassManagerKindsTest, ALaterRegistrationReplacesTheEarlierOne)
{
    for (const SKindOperations& kind : kKindOperations) {
        SCOPED_TRACE(kind.name);
        // initClassManager is not called on this cache: registering and unregistering work on the
        // objects passed in and do not depend on the class identifiers.
        CJniClassManager cache;
        // Made anew in each round, so the counts below concern one kind and start from zero.
        CLogCapture log;
        EXPECT_TRUE((cache.*kind.reg)(m_env, m_a, nullptr));
        // The second registration succeeds without an unregistration in between. The slot holds
        // one callback, so A is given up at this moment and B takes its place.
        EXPECT_TRUE((cache.*kind.reg)(m_env, m_b, nullptr));
        // A is no longer the callback held, so the request is treated like one for a callback that
        // was not registered. It must fail without removing B, which the identity check two lines
        // on confirms.
        EXPECT_FALSE((cache.*kind.unreg)(m_env, m_a, nullptr));
        EXPECT_EQ(log.count("[JNI] Proc is not attached!"), 1u);
        EXPECT_TRUE(m_env->IsSameObject(cache.getJniEventCallBack().*kind.callback, m_b)) << "B stays held";
        // Naming the callback that is held succeeds and empties the slot, which also releases the
        // object before the cache of this round ends.
        EXPECT_TRUE((cache.*kind.unreg)(m_env, m_b, nullptr));
        EXPECT_EQ(cache.getJniEventCallBack().*kind.callback, nullptr);
    }
}

TEST_F(CJniClassManagerKindsTest, AnUnregistrationMustNameTheCameraObjectOfTheRegistration)
{
    for (const SKindOperations& kind : kKindOperations) {
        SCOPED_TRACE(kind.name);
        CJniClassManager cache;
        CLogCapture log;
        // First half: a registration without a camera object. The callback matches in the refused
        // call that follows, so the refusal can come from the camera object alone.
        EXPECT_TRUE((cache.*kind.reg)(m_env, m_a, nullptr));
        EXPECT_FALSE((cache.*kind.unreg)(m_env, m_a, m_camera)) << "a plain registration, an Ex unregistration";
        EXPECT_EQ(log.count("[JNI] extraData is different!"), 1u);
        EXPECT_TRUE(m_env->IsSameObject(cache.getJniEventCallBack().*kind.callback, m_a)) << "kept";
        EXPECT_TRUE((cache.*kind.unreg)(m_env, m_a, nullptr)) << "the plain unregistration";

        // Second half: the same callback with a camera object. Neither the plain form nor an Ex
        // form with another object of equal content may remove it.
        EXPECT_TRUE((cache.*kind.reg)(m_env, m_a, m_camera));
        EXPECT_FALSE((cache.*kind.unreg)(m_env, m_a, nullptr));
        EXPECT_FALSE((cache.*kind.unreg)(m_env, m_a, m_otherCamera)) << "an equal camera object is not the one";
        // The capture covers both halves of the round: one refusal from the plain registration
        // plus two from the Ex registration make 3.
        EXPECT_EQ(log.count("[JNI] extraData is different!"), 3u);
        EXPECT_TRUE((cache.*kind.unreg)(m_env, m_a, m_camera));
        // The camera slot is checked here, as its reference has to be given up together with that
        // of the callback.
        EXPECT_EQ(cache.getJniEventCallBack().*kind.camera, nullptr);
    }
}

TEST_F(CJniClassManagerKindsTest, UnregisteringAKindWithNothingRegisteredIsRefused)
{
    for (const SKindOperations& kind : kKindOperations) {
        SCOPED_TRACE(kind.name);
        CJniClassManager cache;
        CLogCapture log;
        // The callback is a valid object, so the empty slot is the sole ground for refusal. It
        // logs the same text as a callback that does not match.
        EXPECT_FALSE((cache.*kind.unreg)(m_env, m_a, nullptr));
        EXPECT_EQ(log.count("[JNI] Proc is not attached!"), 1u);
    }
}

// Class references and registered objects have separate lifetimes: uninitClassManager gives up the
// first and must leave the second in place.
TEST_F(CJniClassManagerKindsTest, TheRegisteredObjectsOutliveTheClassReferences)
{
    CJniClassManager cache;
    ASSERT_TRUE(cache.initClassManager(m_env));
    // Registers one callback and one camera object for the five kinds at once, so the same Java
    // object is held in several slots. Each slot must be released on its own later.
    for (const SKindOperations& kind : kKindOperations)
        (cache.*kind.reg)(m_env, m_a, m_camera);
    cache.uninitClassManager(m_env);
    for (const SKindOperations& kind : kKindOperations) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(m_env->IsSameObject(cache.getJniEventCallBack().*kind.callback, m_a));
        // Unregistering still works after the class references are gone, and it is also the
        // clean-up: without it the registered objects would stay referenced after the test.
        EXPECT_TRUE((cache.*kind.unreg)(m_env, m_a, m_camera));
    }
}

// ---- the handle registry

using CJniCommonTest = CJniFixture;

TEST_F(CJniCommonTest, AHandleValueIsGivenOutOnceAndNamesItsCameraUntilDestroyed)
{
    if (std::getenv("DADAD_JAVA_MISSING_CLASS") != nullptr)
        GTEST_SKIP() << "the class path lacks a class";
    JNIEnv* const e = env();
    // The registry is one object for the whole process, so what a test creates in it stays there
    // until the test destroys it.
    CJniCommon& registry = CJniCommon::getInstance();
    const ICameraPtr first = camera("JNIONCE1");
    const ICameraPtr second = camera("JNIONCE2");
    ASSERT_TRUE(first && second);

    const jlong handle = registry.createHandle(e, first);
    ASSERT_NE(handle, 0);
    // Creation looks for the camera's key first and gives back the existing value. One destroy
    // therefore ends the handle for both callers, as there is no count of how often it was given
    // out.
    EXPECT_EQ(registry.createHandle(e, first), handle) << "one handle per camera key";
    const jlong other = registry.createHandle(e, second);
    // Two cameras with different serials have different keys and must not share a value, or calls
    // for one would reach the other.
    EXPECT_NE(other, handle);
    EXPECT_TRUE(registry.isInvalidHandle(handle)) << "the name says the opposite: registered";
    // Compares the pointers, so the handle must carry the very camera object it was created with
    // and not an equal one built anew.
    EXPECT_EQ(registry.getHandle(handle)->getHandleCameraSptr(), first);

    registry.destroyHandle(e, handle);
    EXPECT_FALSE(registry.isInvalidHandle(handle));
    // An unknown value gives an empty pointer, so a caller has to test the result of getHandle
    // before using it.
    EXPECT_FALSE(registry.getHandle(handle));
    // The capture starts after the valid destroy, so it counts just the two refused calls: the
    // value already destroyed and 0.
    CLogCapture log;
    registry.destroyHandle(e, handle);
    registry.destroyHandle(e, 0);
    EXPECT_EQ(log.count("[JNI] The handle is invalid!"), 2u);

    // The same camera can be registered again after a destroy. It must get a new value, so that a
    // Java object still holding the old number cannot reach the new handle.
    const jlong again = registry.createHandle(e, first);
    EXPECT_NE(again, 0);
    EXPECT_NE(again, handle) << "a destroyed value is never given out again";
    EXPECT_NE(again, other);
    // Zero is the failure result of createHandle, so it must not count as registered at any time.
    EXPECT_FALSE(registry.isInvalidHandle(0));
    // Leaves the shared registry as it was found, so a later test does not meet these keys again.
    registry.destroyHandle(e, again);
    registry.destroyHandle(e, other);
}

TEST_F(CJniCommonTest, CreationRefusesAnEmptyCameraAndOneWithoutKey)
{
    JNIEnv* const e = env();
    CLogCapture log;
    // An empty pointer is turned away before the key is asked for, so this case and the next leave
    // different log texts and can be told apart.
    EXPECT_EQ(CJniCommon::getInstance().createHandle(e, ICameraPtr()), 0);
    EXPECT_EQ(log.count("[JNI] The cameraSptr is null."), 1u);
    // a public camera over no camera of the library: what a camera the system no longer knows looks like
    EXPECT_EQ(CJniCommon::getInstance().createHandle(e, ICameraPtr(new CCamera(TSharedPtr<CInternalCamera>()))), 0);
    EXPECT_EQ(log.count("[JNI] getKey return NULL"), 1u);
}

// With DADAD_JAVA_MISSING_CLASS the class path lacks PCIEStreamStatisticsInfo: handle creation reports it and
// fails cleanly; otherwise the same camera gets a handle.
TEST_F(CJniCommonTest, AClassPathLackingAClassMakesHandleCreationFailWithNothingPending)
{
    // One test for both kinds of run, so it does not skip. It holds creation to the outcome that
    // fits the class path in use.
    JNIEnv* const e = env();
    const ICameraPtr missing = camera("JNIMISS");
    ASSERT_TRUE(missing);
    CLogCapture log;
    const jlong handle = CJniCommon::getInstance().createHandle(e, missing);
    // FindClass leaves a NoClassDefFoundError pending when a class cannot be found. Creation has
    // to clear it, because a native that returned with it pending would throw in the Java caller.
    EXPECT_FALSE(e->ExceptionCheck());
    if (std::getenv("DADAD_JAVA_MISSING_CLASS") == nullptr) {
        EXPECT_NE(handle, 0);
        // The successful branch has to give the handle back, as no fixture of this test destroys
        // it.
        CJniCommon::getInstance().destroyHandle(e, handle);
        return;
    }
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(log.count("[JNI] Class [com/company/dadad/api/PCIEStreamStatisticsInfo] is not found!"), 1u)
        << log.dump();
    // The shorter text also matches the full message counted just before, so a total of 1 means
    // that no further lookup failed. Looking up members of a class that is null would add
    // messages, or fail under -Xcheck:jni.
    EXPECT_EQ(log.count("is not found!"), 1u) << "its members are not looked up";
    // Creation gives back the existing value for a known key, so a half-made entry left by the
    // first attempt would show here as a result other than 0.
    EXPECT_EQ(CJniCommon::getInstance().createHandle(e, missing), 0) << "nothing was registered";
}

// ---- the handle object

// A handle over a connected fake camera with its stream source and event subscriber made, as an open makes them.
class CJniOpenHandleTest : public ::testing::Test
{
protected:
    // When this skips or an assertion fails, GoogleTest leaves out the test body but still runs
    // TearDown, so TearDown must cope with m_value at 0 and an empty m_handle.
    void SetUp() override
    {
        if (std::getenv("DADAD_JAVA_MISSING_CLASS") != nullptr)
            GTEST_SKIP() << "the class path lacks a class";
        ASSERT_TRUE(m_fake.camera());
        m_value = CJniCommon::getInstance().createHandle(m_env, ICameraPtr(new CCamera(m_fake.camera())));
        ASSERT_NE(m_value, 0);
        // A second owner beside the registry. It lets a test look at the handle object after
        // destroyHandle has removed it from the registry.
        m_handle = CJniCommon::getInstance().getHandle(m_value);
        // The event subscriber and the stream source must exist before subscribe and
        // attachFrameProc are used, since those hand the handle's delegates to them.
        ASSERT_TRUE(m_handle->createCameraEventSubscribe());
        ASSERT_TRUE(m_handle->createCameraStreamSource());
    }
    void TearDown() override
    {
        // The fixture gives up its share first, so it does not prolong the handle object beyond
        // the destroy. A value that is 0 or already destroyed is just logged by the registry,
        // which lets tests destroy the handle themselves.
        m_handle.reset();
        CJniCommon::getInstance().destroyHandle(m_env, m_value);
    }
    ~CJniOpenHandleTest() override { CFakeNetwork::instance().clear(); }

    // The fake camera comes after the system and the transport it is built on, as members are
    // initialised in the order written. The handle is left empty until SetUp, where a failure can
    // be reported.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CStreamCamera m_fake{CInternalSystem::typeGige, "JNIOPEN", Dadad::Test::Fixture::xml()};
    JNIEnv* const m_env = env();
    jlong m_value = 0;
    TSharedPtr<CJniHandle> m_handle;
};

TEST_F(CJniOpenHandleTest, DestroyingTakesBackTheDelegatesAndDeletesTheRegisteredObjects)
{
    CLocalFrame frame(m_env);
    // The test keeps the stream source and the subscriber alive itself, so it can ask them after
    // the destroy whether any delegate of the handle is still attached.
    const auto stream = m_handle->getHandleStreamSptr();
    const auto events = m_handle->getHandleEventSubscribeSptr();
    ASSERT_TRUE(m_handle->attachFrameProc());
    // The frame delegate is attached by a call of its own above; these four values cover the other
    // kinds that an event subscriber serves.
    for (EKind kind : {EKind::kConnect, EKind::kStream, EKind::kParamUpdate, EKind::kMsgChannel})
        ASSERT_TRUE(m_handle->subscribe(kind)) << static_cast<int>(kind);
    jobject callback = newObject(m_env);
    jobject cameraObject = newCamera(m_env, m_value);
    // A weak reference does not keep its object alive, so it can watch whether some other
    // reference does. It has to be made while the local reference still exists.
    jweak callbackWeak = m_env->NewWeakGlobalRef(callback);
    jweak cameraWeak = m_env->NewWeakGlobalRef(cameraObject);
    // The camera object is passed for the five kinds, so the callback slot and the camera slot of
    // each are filled and both have to be emptied by the destroy.
    for (const SKindOperations& kind : kKindOperations)
        (m_handle->classManager().*kind.reg)(m_env, callback, cameraObject);
    // Local references keep an object alive until the frame ends. Deleting them leaves the
    // registered references as the ones under test; otherwise the objects would not be collected
    // whatever the destroy did.
    m_env->DeleteLocalRef(callback);
    m_env->DeleteLocalRef(cameraObject);

    // The registry drops its entry while m_handle still owns the object, so the object is not
    // destroyed here. The clean-up must therefore happen as part of destroyHandle and not wait for
    // the destructor.
    CJniCommon::getInstance().destroyHandle(m_env, m_value);
    for (const SKindOperations& kind : kKindOperations) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(m_handle->classManager().getJniEventCallBack().*kind.callback, nullptr);
        EXPECT_EQ(m_handle->classManager().getJniEventCallBack().*kind.camera, nullptr);
    }
    // The null slots checked above do not prove that the references were deleted: a slot can be
    // cleared and its reference leaked. Collection of the object shows that.
    EXPECT_TRUE(collected(m_env, callbackWeak)) << "no global reference keeps the callback object";
    EXPECT_TRUE(collected(m_env, cameraWeak));
    m_env->DeleteWeakGlobalRef(callbackWeak);
    m_env->DeleteWeakGlobalRef(cameraWeak);

    // equal delegates find nothing left to take back
    CLogCapture log;
    // Delegates are compared by value, so a newly made frameProc would match one still attached.
    // False means that the stream source no longer holds it.
    EXPECT_FALSE(stream->detachGrabbing(m_handle->frameProc()));
    EXPECT_FALSE(events->unsubscribeConnectArgs(m_handle->connectProc()));
    EXPECT_FALSE(events->unsubscribeStreamArg(m_handle->streamProc()));
    EXPECT_FALSE(events->unsubscribeParamUpdate(m_handle->paramUpdateProc()));
    EXPECT_FALSE(events->unsubscribeMsgChannel(m_handle->msgChannelProc()));
    // The handle object still exists and so do its stream source and subscriber, so the refusal
    // comes from its ended state. Without it a native in progress could attach a delegate again
    // after the clean-up.
    EXPECT_FALSE(m_handle->attachFrameProc()) << "an ended handle takes no subscription";
    EXPECT_FALSE(m_handle->subscribe(EKind::kConnect));
}

TEST_F(CJniOpenHandleTest, ADelegateKeptPastTheHandleReachesNothing)
{
    // Copies taken while the handle is registered stand for delegates that the library still
    // holds, or is about to call, when Java destroys the handle.
    const Vorna::GenICam::IStreamSource::FrameProc frame = m_handle->frameProc();
    const Vorna::GenICam::IEventSubscribe::ConnectProc connect = m_handle->connectProc();
    const Vorna::Memory::TWeakPtr<CJniHandle> weak(m_handle);
    CJniCommon::getInstance().destroyHandle(m_env, m_value);
    // The registry has let go already and this drops the fixture's share. If a delegate held a
    // strong reference, the handle would stay alive and the weak pointer below could still be
    // locked.
    m_handle.reset();
    EXPECT_FALSE(weak.lock()) << "the delegates do not keep the handle";
    // There is no result to check: the calls pass if they return. Each delegate must find its
    // handle gone and do nothing, instead of using freed memory.
    frame(Vorna::GenICam::CFrame());
    connect(Vorna::GenICam::SConnectArg{});
}

TEST_F(CJniOpenHandleTest, ReplacingTheStreamSourceDetachesTheFrameDelegateFromTheOldOne)
{
    // Keeps the first stream source alive past its replacement, so it can be asked afterwards and
    // its address cannot be reused by the new one, which would spoil the comparison.
    const auto old = m_handle->getHandleStreamSptr();
    ASSERT_TRUE(m_handle->attachFrameProc());
    // The handle is still attached to the old source at this point, so the replacement has to
    // detach before it swaps. Otherwise frames of the old source would still reach the handle.
    ASSERT_TRUE(m_handle->createCameraStreamSource());
    EXPECT_NE(m_handle->getHandleStreamSptr(), old);
    CLogCapture log;
    EXPECT_FALSE(old->detachGrabbing(m_handle->frameProc()));
    // Attaching again must succeed, so the handle's record of being attached has to be reset along
    // with the source.
    EXPECT_TRUE(m_handle->attachFrameProc()) << "the new stream source takes it";
}

// Natives hold the handle object while they run: its class references stay usable across a destroy on another
// thread, which -Xcheck:jni and the sanitizers would catch otherwise.
TEST_F(CJniOpenHandleTest, NativesRunningOnAHandleKeepItsClassReferencesAcrossADestroy)
{
    // Carries the newest handle value from this thread, which keeps replacing it, to the users. A
    // user may read a value that has just been destroyed, which is the case the test wants to
    // provoke.
    std::atomic<jlong> current{m_value};
    std::atomic<bool> stop{false};
    std::atomic<int> uses{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 3; ++i) {
        // The lambda captures the atomics by reference, which is sound because the threads are
        // joined before these locals go out of scope.
        users.emplace_back([&] {
            // A native thread has no JNIEnv until it is attached to the virtual machine. The
            // attachment is scoped to the lambda, so it lasts as long as the loop that uses it.
            CAttached attached;
            JNIEnv* const e = attached.env();
            while (!stop.load()) {
                // The shared pointer is the protection under test: once it is held, a destroy on
                // the main thread removes the entry but cannot free the object. An empty result
                // falls between a destroy and the next store, and the user tries again.
                const TSharedPtr<CJniHandle> handle = CJniCommon::getInstance().getHandle(current.load());
                if (!handle)
                    continue;
                // An attached thread does not return to Java between rounds, so its local
                // references would pile up. A frame in each round releases the two objects made in
                // it.
                CLocalFrame frame(e);
                const auto type = handle->classManager().getJniECameraType();
                // The class reference and method identifier come from the handle's cache and are
                // used after the main thread may have destroyed that handle. If the destroy
                // deleted the class references at once, this call would use a dead one.
                jobject constant = e->CallStaticObjectMethod(type.clazz, type.getEnumByValue, jint(0));
                if (e->ExceptionCheck())
                    break;
                const auto data = handle->classManager().getJniFrameData();
                jobject made = e->NewObject(data.clazz, data.init);
                if (e->ExceptionCheck())
                    break;
                // Counts complete rounds alone, in which both cached classes yielded an object, so
                // a count above zero shows that the cache was really used.
                if (constant != nullptr && made != nullptr)
                    uses.fetch_add(1);
            }
        });
    }
    // The camera is taken out before the handle is released, because each round needs it to create
    // the next handle with the same key.
    const ICameraPtr camera = m_handle->getHandleCameraSptr();
    // Without this the fixture would keep the first handle alive, and no user could be the last
    // owner of it.
    m_handle.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // the users may start late on a busy machine: the rounds go on until one of them has used a handle
    for (int round = 0; (round < 2000 || uses.load() == 0) && std::chrono::steady_clock::now() < deadline; ++round) {
        CJniCommon::getInstance().destroyHandle(m_env, current.load());
        // The destroy came first, so creation cannot find the key and has to make a new handle
        // with a new value. In the other order it would give back the value about to be destroyed.
        current.store(CJniCommon::getInstance().createHandle(m_env, camera));
    }
    // The users loop until they see this flag, so it must be set before the joins or the test
    // would wait without end.
    stop.store(true);
    for (std::thread& user : users)
        user.join();
    // The value from SetUp was destroyed in the first round. TearDown has to be given the last
    // one, or that handle would remain in the registry.
    m_value = current.load();
    EXPECT_GT(uses.load(), 0);
}

// ---- the parameter natives

// An enumeration with an entry past 32 bits and one with every bit set, over a value node of its own.
constexpr const char* kWideEnumeration = R"(<Enumeration Name="WideEnum" NameSpace="Custom">
  <EnumEntry Name="Small" NameSpace="Custom"><Value>1</Value></EnumEntry>
  <EnumEntry Name="Wide" NameSpace="Custom"><Value>0x100000005</Value></EnumEntry>
  <EnumEntry Name="AllBits" NameSpace="Custom"><Value>-1</Value></EnumEntry>
  <pValue>WideEnumValue</pValue>
</Enumeration>
<Integer Name="WideEnumValue" NameSpace="Custom"><Value>0x100000005</Value></Integer>
)";

// A handle over a connected fake camera whose description has the wide enumeration.
class CJniParameterTest : public ::testing::Test
{
protected:
    // Static, because it is called to initialise m_fake before the fixture is complete. The
    // enumeration goes in front of the last closing tag, inside the description; if that tag were
    // absent, insert would throw on the position npos.
    static std::string xml()
    {
        std::string text = Dadad::Test::Fixture::xml();
        text.insert(text.rfind("</RegisterDescription>"), kWideEnumeration);
        return text;
    }
    void SetUp() override
    {
        if (std::getenv("DADAD_JAVA_MISSING_CLASS") != nullptr)
            GTEST_SKIP() << "the class path lacks a class";
        ASSERT_TRUE(m_fake.camera());
        // Kept so a test can read nodes through the C++ interface and compare them with what the
        // natives report.
        m_camera = ICameraPtr(new CCamera(m_fake.camera()));
        m_value = CJniCommon::getInstance().createHandle(m_env, m_camera);
        ASSERT_NE(m_value, 0);
    }
    // Runs even when SetUp skips. The value is then 0, which the registry logs and otherwise
    // ignores.
    void TearDown() override { CJniCommon::getInstance().destroyHandle(m_env, m_value); }
    ~CJniParameterTest() override { CFakeNetwork::instance().clear(); }

    // The constructor gives a new Integer on purpose. Integer.valueOf shares its objects from -128
    // to 127, and the natives write their result into the box, so a shared one would change that
    // number for the whole virtual machine.
    jobject integerBox(jint value)
    {
        jclass integers = m_env->FindClass("java/lang/Integer");
        return m_env->NewObject(integers, m_env->GetMethodID(integers, "<init>", "(I)V"), value);
    }
    // Reads the private field of the box directly, the place where the native leaves its result.
    // JNI field access takes no account of Java's private.
    jint integerValue(jobject box)
    {
        jclass integers = m_env->FindClass("java/lang/Integer");
        return m_env->GetIntField(box, m_env->GetFieldID(integers, "value", "I"));
    }
    // Each call makes a new local reference, so the test that uses it needs a local frame.
    jstring name(const char* text) { return m_env->NewStringUTF(text); }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CStreamCamera m_fake{CInternalSystem::typeGige, "JNIPARAM", xml()};
    JNIEnv* const m_env = env();
    ICameraPtr m_camera;
    jlong m_value = 0;
};

TEST_F(CJniParameterTest, AnEntryPastThirtyTwoBitsReadsItsLowBitsAndMinusOneIsEveryBit)
{
    CLocalFrame frame(m_env);
    // -7 is none of the expected results, so a native that reported success without writing to the
    // box would be noticed.
    jobject box = integerBox(-7);
    // The natives are called as plain C++ functions here, with null in place of the Java class
    // argument. The node starts at 0x100000005, which is 2^32 + 5, and a Java int keeps the 5.
    ASSERT_EQ(JNI_enumParamGetValue(m_env, nullptr, m_value, name("WideEnum"), box), JNI_TRUE);
    EXPECT_EQ(integerValue(box), 5) << "the low 32 bits of 0x100000005";
    jobject bySymbol = integerBox(-7);
    // Looks up the value of the entry Wide by name, not the node's current value. Both are
    // 0x100000005 at this point, so the result is 5 again.
    ASSERT_EQ(JNI_enumParamGetValueBySymbol(m_env, nullptr, m_value, name("WideEnum"), name("Wide"), bySymbol),
              JNI_TRUE);
    EXPECT_EQ(integerValue(bySymbol), 5);

    // As a 64-bit value the int -1 becomes 0xFFFFFFFFFFFFFFFF, which is the entry AllBits. Widened
    // without its sign it would be 4294967295, which no entry has.
    ASSERT_EQ(JNI_enumParamSetValue(m_env, nullptr, m_value, name("WideEnum"), -1), JNI_TRUE);
    uint64_t value = 0;
    // Read through the C++ node and not the native, since the native cuts the value to 32 bits and
    // would give -1 for both ways of widening.
    ASSERT_TRUE(Vorna::GenICam::CEnumNode(m_camera, "WideEnum").getValue(value));
    EXPECT_EQ(value, UINT64_MAX) << "sign-extended, not the 32-bit 0xFFFFFFFF";
    EXPECT_FALSE(m_env->ExceptionCheck());
}

TEST_F(CJniParameterTest, ANodeTypeOutsideZeroToFiveIsRefused)
{
    CLocalFrame frame(m_env);
    // A real Java enum has constants for its valid values alone. This class of the test jar takes
    // any int, so numbers outside the range can be handed to the native.
    jclass standIns = m_env->FindClass("com/company/dadad/test/NodeTypeStandIn");
    ASSERT_NE(standIns, nullptr);
    const jmethodID make = m_env->GetMethodID(standIns, "<init>", "(I)V");
    // The two values just outside the range and the two at its ends, so a limit that is off by one
    // fails on either side.
    for (const jint type : {6, -1, 0, 5}) {
        SCOPED_TRACE(type);
        CLogCapture log;
        const bool expected = type == 0 || type == 5;
        // Width is a readable node, so with a type in range the answer is true. False for 6 and -1
        // therefore comes from the check of the type and not from the node.
        EXPECT_EQ(JNI_paramIsReadable(m_env, nullptr, m_value, m_env->NewObject(standIns, make, type), name("Width")),
                  expected ? JNI_TRUE : JNI_FALSE);
        // The message must contain the number as received, so it is built from the loop value. For
        // the accepted types the same text must be absent.
        EXPECT_EQ(log.count("[JNI] The paramType [" + std::to_string(type) + "] is not expected."), expected ? 0u : 1u)
            << log.dump();
    }
    EXPECT_FALSE(m_env->ExceptionCheck());
}

// ---- enumeration over fake USB3 Vision cameras, through the native as Java calls it

class CJniUsbEnumerationTest : public ::testing::Test
{
protected:
    // Name of the fake controller the devices are added to. Its parts match the sysfs entry
    // written in SetUp: idVendor 1d6b, idProduct 0003, busnum 1 and devnum 1. A change in one
    // place needs the same change in the other.
    static constexpr const char* kController = "[1d6b:0003]-[1:1]";

    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/jniusb.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Set after the directory exists, so TearDown can tell from an empty string that there is
        // nothing to undo.
        m_root = pattern;
        const std::filesystem::path base = std::filesystem::path(m_root) / "sys/bus/usb/devices/usb1";
        std::filesystem::create_directories(base);
        // Content of the controller's entry, in the plain text form of sysfs with a newline at the
        // end. The controller texts expected in the transport test are derived from it, such as
        // Super from the speed 5000.
        const std::pair<const char*, const char*> attributes[] = {
            {"bDeviceClass", "09"}, {"speed", "5000"}, {"idVendor", "1d6b"}, {"idProduct", "0003"},
            {"product", "xHCI"},    {"busnum", "1"},   {"devnum", "1"}};
        // The stream is a temporary, closed and written out at the end of the statement, so the
        // files are complete before the host root is switched to them.
        for (const auto& [attribute, value] : attributes)
            std::ofstream(base / attribute) << value << "\n";
        CFakeNetwork::instance().clear();
        // From here on the system looks for its host files below the temporary directory, so the
        // result does not depend on the USB controllers of the machine that runs the test.
        m_internal.setHostRoot(Vorna::HostFs::CHostRoot(m_root));
    }
    void TearDown() override
    {
        CFakeNetwork::instance().clear();
        if (!m_root.empty()) {
            Vorna::Infra::TVector<ICameraPtr> ignored;
            // The order counts: the network is empty and the fake root still in place, so this
            // discovery finds none of the test's cameras. After that the real root is restored,
            // and the directory is removed last, when it is no longer in use.
            m_system.discovery(ignored, CSystem::typeUsb3);
            m_internal.setHostRoot(Vorna::HostFs::CHostRoot());
            std::error_code error;
            // The overload with an error code does not throw, so a leftover file cannot turn the
            // clean-up into an exception.
            std::filesystem::remove_all(m_root, error);
        }
    }

    // JniApi.enumDevices(EInterfaceType.USB3), as a Java caller makes it.
    jobject enumerateUsb(JNIEnv* e)
    {
        jclass api = e->FindClass("com/company/dadad/impl/JniApi");
        jclass types = e->FindClass("com/company/dadad/enumeration/EInterfaceType");
        // An enum constant is a static field whose type is the enum itself, hence the class name
        // in the signature.
        jobject usb = e->GetStaticObjectField(
            types, e->GetStaticFieldID(types, "USB3", "Lcom/company/dadad/enumeration/EInterfaceType;"));
        // May return with an exception pending, so the caller has to check for one before further
        // JNI calls. The list is a local reference in the caller's frame.
        return e->CallStaticObjectMethod(
            api,
            e->GetStaticMethodID(api, "enumDevices",
                                 "(Lcom/company/dadad/enumeration/EInterfaceType;)Ljava/util/ArrayList;"),
            usb);
    }

    // Looks the field up on the object's own class, so it works for any record with a String field
    // of that name. A null becomes "(null)", which keeps it apart from an empty text.
    static std::string text(JNIEnv* e, jobject record, const char* field)
    {
        jstring value = static_cast<jstring>(
            e->GetObjectField(record, e->GetFieldID(e->GetObjectClass(record), field, "Ljava/lang/String;")));
        if (value == nullptr)
            return "(null)";
        const char* chars = e->GetStringUTFChars(value, nullptr);
        // The copy is made before the release, since the characters may not be read after it.
        const std::string copy(chars);
        e->ReleaseStringUTFChars(value, chars);
        return copy;
    }

    CSystem& m_system = CSystem::getInstance();
    CInternalSystem& m_internal = CInternalSystem::getInstance();
    // A transport named for USB3 Vision, in place of the GigE one that the other fixtures use, so
    // a discovery by interface type reaches it.
    CFakeTransport m_usb{"USB3Vision"};
    std::string m_root;
};

TEST_F(CJniUsbEnumerationTest, GivesADeviceRecordOfTheUsb3VisionTypePerCamera)
{
    // The key expected below, Maker:JU1, is made of the vendor and serial number given here.
    CFakeNetwork::instance().addDevice(kController, Dadad::Test::deviceRecord("Maker", "JU1", {{"Port ID", "p1"}}));
    JNIEnv* const e = env();
    CLocalFrame frame(e);
    jobject list = enumerateUsb(e);
    ASSERT_FALSE(e->ExceptionCheck());
    ASSERT_NE(list, nullptr);
    jclass lists = e->FindClass("java/util/ArrayList");
    const jmethodID size = e->GetMethodID(lists, "size", "()I");
    const jmethodID get = e->GetMethodID(lists, "get", "(I)Ljava/lang/Object;");
    // SetUp emptied the network, so the device added above is the only one and the list has one
    // element.
    ASSERT_EQ(e->CallIntMethod(list, size), 1);
    // Checked after each call into Java, because continuing with a pending exception is an error
    // that -Xcheck:jni reports.
    ASSERT_FALSE(e->ExceptionCheck());
    jobject record = e->CallObjectMethod(list, get, jint(0));
    ASSERT_FALSE(e->ExceptionCheck());
    jclass records = e->FindClass("com/company/dadad/api/DeviceInfo");
    ASSERT_TRUE(e->IsInstanceOf(record, records));

    jclass cameraTypes = e->FindClass("com/company/dadad/enumeration/ECameraType");
    jobject u3v = e->GetStaticObjectField(
        cameraTypes, e->GetStaticFieldID(cameraTypes, "U3V", "Lcom/company/dadad/enumeration/ECameraType;"));
    jobject type =
        e->GetObjectField(record, e->GetFieldID(records, "type", "Lcom/company/dadad/enumeration/ECameraType;"));
    // Enum constants exist once per virtual machine, so comparing identity is enough to compare
    // the values.
    EXPECT_TRUE(e->IsSameObject(type, u3v));
    EXPECT_EQ(text(e, record, "key"), "Maker:JU1");
    EXPECT_EQ(text(e, record, "vendorName"), "Maker");
    EXPECT_EQ(text(e, record, "modelName"), "Fake");
    EXPECT_EQ(text(e, record, "serialNumber"), "JU1");
    // The device record gives no text for some fields. Java code may call methods on them without
    // a null check, so the fields must be set even when there is nothing to say.
    for (const char* field : {"name", "manufactureInfo", "deviceVersion"})
        EXPECT_NE(text(e, record, field), "(null)") << field << ": a camera's missing text is empty";
}

TEST_F(CJniUsbEnumerationTest, TransportNativesAnswerTheCamerasMetasAndRefuseTheGigEOnes)
{
    // The texts differ from each other, so a native that read a neighbouring meta would fail. For
    // instance the two versions are 1.3 and 1.1, and two of the flags are False.
    const std::vector<std::pair<std::string, std::string>> metas = {{"Configuration Valid", "Valid"},
                                                                    {"GenCP Version", "1.3"},
                                                                    {"U3V Version", "1.1"},
                                                                    {"Device GUID", "GUID-JU2"},
                                                                    {"Family Name", "Family"},
                                                                    {"U3V Serial Number", "U3V-JU2"},
                                                                    {"Speed", "Super"},
                                                                    {"Max Power", "896"},
                                                                    {"Driver Installed", "False"},
                                                                    {"Low Speed Support", "False"},
                                                                    {"Full Speed Support", "True"},
                                                                    {"High Speed Support", "True"},
                                                                    {"Super Speed Support", "True"},
                                                                    {"Port ID", "p2"}};
    CFakeNetwork::instance().addDevice(kController, Dadad::Test::deviceRecord("Maker", "JU2", metas));
    JNIEnv* const e = env();
    CLocalFrame frame(e);
    // The enumeration has to come first: the index given to the next native counts the cameras
    // found by it.
    ASSERT_NE(enumerateUsb(e), nullptr);
    ASSERT_FALSE(e->ExceptionCheck());
    // Creates the handle as Java does, from a position in the list. With one camera on the
    // network, 0 is the first and last valid index.
    const jlong handle = JNI_createCameraHandleByIndex(e, nullptr, 0);
    ASSERT_NE(handle, 0);

    using Text = jstring (*)(JNIEnv*, jclass, jlong);
    // Pairs each native with its expected text. They share one signature, so a single loop can
    // call them.
    const struct
    {
        const char* name;
        Text native;
        const char* expected;
    } texts[] = {{"ConfigurationValid", JNI_getUsbCameraConfigurationValid, "Valid"},
                 {"GenCPVersion", JNI_getUsbCameraGenCPVersion, "1.3"},
                 {"U3VVersion", JNI_getUsbCameraU3VVersion, "1.1"},
                 {"DeviceGUID", JNI_getUsbCameraDeviceGUID, "GUID-JU2"},
                 {"FamilyName", JNI_getUsbCameraFamilyName, "Family"},
                 {"U3VSerialNumber", JNI_getUsbCameraU3VSerialNumber, "U3V-JU2"},
                 {"Speed", JNI_getUsbCameraSpeed, "Super"},
                 {"MaxPower", JNI_getUsbCameraMaxPower, "896"}};
    for (const auto& row : texts) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Dadad::Test::javaText(e, row.native(e, nullptr, handle)), row.expected);
    }
    using Flag = jboolean (*)(JNIEnv*, jclass, jlong);
    // The flags come from the metas True and False. The native must turn these texts into
    // booleans, so an answer of true for any non-empty text would fail on LowSpeed and
    // DriverInstalled.
    const struct
    {
        const char* name;
        Flag native;
        jboolean expected;
    } flags[] = {{"LowSpeed", JNI_isUsbCameraLowSpeedSupported, JNI_FALSE},
                 {"FullSpeed", JNI_isUsbCameraFullSpeedSupported, JNI_TRUE},
                 {"HighSpeed", JNI_isUsbCameraHighSpeedSupported, JNI_TRUE},
                 {"SuperSpeed", JNI_isUsbCameraSuperSpeedSupported, JNI_TRUE},
                 {"DriverInstalled", JNI_isUsbCameraDriverInstalled, JNI_FALSE}};
    for (const auto& row : flags) {
        SCOPED_TRACE(row.name);
        // The expected values mix true and false, so a native with a fixed answer cannot pass for
        // the whole table.
        EXPECT_EQ(row.native(e, nullptr, handle), row.expected);
    }
    // the host controller's metas, from its sysfs entry
    const struct
    {
        Text native;
        const char* expected;
    } controller[] = {{JNI_getUsbInterfaceDescription, "xHCI [1d6b:0003]"},
                      {JNI_getUsbInterfaceVendorID, "0x1d6b"},
                      {JNI_getUsbInterfaceDeviceID, "0x0003"},
                      {JNI_getUsbInterfaceSubsystemID, "0x00000000"},
                      {JNI_getUsbInterfaceRevision, "0"},
                      {JNI_getUsbInterfaceSpeed, "Super"}};
    for (const auto& row : controller) {
        // The rows have no name, so the expected text serves as the trace.
        SCOPED_TRACE(row.expected);
        // Vendor 1d6b comes back as 0x1d6b, and the speed 5000 as Super. SetUp writes no subsystem
        // and no revision file, so those two show what is given when sysfs has nothing: 0x00000000
        // and 0.
        EXPECT_EQ(Dadad::Test::javaText(e, row.native(e, nullptr, handle)), row.expected);
    }

    // Started after the USB natives, so the total at the end counts the GigE refusals alone.
    CLogCapture log;
    for (const Text native :
         {JNI_getGigECameraIpAddress, JNI_getGigECameraSubnetMask, JNI_getGigECameraGateway,
          JNI_getGigECameraMacAddress, JNI_getGigECameraProtocolVersion, JNI_getGigECameraIPConfiguration,
          JNI_getGigEInterfaceDescription, JNI_getGigEInterfaceIpAddress, JNI_getGigEInterfaceSubnetMask,
          JNI_getGigEInterfaceGateway, JNI_getGigEInterfaceMacAddress})
        EXPECT_EQ(native(e, nullptr, handle), nullptr);
    // The camera type is checked before the addresses are used, so the null mask and gateway do
    // not matter here.
    EXPECT_EQ(JNI_forceGigECameraIpAddress(e, nullptr, handle, e->NewStringUTF("10.0.0.9"), nullptr, nullptr),
              JNI_FALSE);
    EXPECT_EQ(JNI_setGigECameraAnswerTimeout(e, nullptr, handle, 3000), JNI_FALSE);
    // Zero stands for no options, since a number cannot be null. The same holds for the current
    // configuration below.
    EXPECT_EQ(JNI_getGigECameraIpConfigOptions(e, nullptr, handle), 0);
    EXPECT_EQ(JNI_getGigECameraIpConfigCurrent(e, nullptr, handle), 0);
    jobject permission = JNI_getGigECameraAccessPermission(e, nullptr, handle);
    ASSERT_NE(permission, nullptr) << "the constant of 254, not null";
    jclass permissions = e->FindClass("com/company/dadad/enumeration/ECameraAccessPermission");
    // The answer for a refused camera is an enum constant of its own, so its number is read
    // through the Java method getValue.
    EXPECT_EQ(e->CallIntMethod(permission, e->GetMethodID(permissions, "getValue", "()I")), 254);
    // Eleven text natives, plus forcing the address, the timeout, the two configuration queries
    // and the access permission: 11 + 5 = 16. A GigE native added to the test raises this number
    // by one.
    EXPECT_EQ(log.count("[JNI] Camera type is not gige"), 16u) << log.dump();
    EXPECT_FALSE(e->ExceptionCheck());
    // The registry outlives the test and no member of this fixture knows the handle, so it is
    // destroyed here.
    CJniCommon::getInstance().destroyHandle(e, handle);
}

}  // namespace

// The program has its own main in place of the GoogleTest one, because the tests need a running
// virtual machine. The result of the run becomes the exit status.
int main(int argc, char** argv)
{
    return Dadad::Test::runTestsInJvm(argc, argv);
}
