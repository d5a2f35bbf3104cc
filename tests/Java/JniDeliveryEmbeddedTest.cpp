// Frames and events reaching Java, inside a Java virtual machine this program makes itself (EmbeddedJvm.h): the
// image output conversion and its sizes, FrameData and event records, the deliveries' steps, the camera and
// stream natives over the fake transport's cameras, and real Bayer frames of the in-process simulator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jni.h>

#include <GenICam/System.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "Config.h"
#include "EmbeddedJvm.h"
#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/JNIAPI/JniCommon.h"
#include "GenICam/Src/JNIAPI/JniHandle.h"
#include "GenICam/Src/JNIAPI/JniImageConvert.h"
#include "GenICam/Src/JNIAPI/JniNatives.h"
#include "ImageConvert/ImageConvert.h"
#include "Support/Eventually.h"
#include "Support/FakeStream.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"
#include "Support/NamespaceSimulator.h"
#include "Support/StreamCamera.h"
#include "Support/SystemCameras.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLocalFrame;
using Dadad::Test::CLogCapture;
using Dadad::Test::CStreamCamera;
using Dadad::Test::eventually;
using Dadad::Test::javaText;
using Dadad::Test::SFakeStreamState;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CImageConvert;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CJniClassManager;
using Vorna::GenICam::CJniCommon;
using Vorna::GenICam::CJniHandle;
using Vorna::GenICam::ICameraPtr;
using Vorna::Memory::TSharedPtr;
using EKind = CJniClassManager::EKind;

constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kBayerRG8 = 0x01080009;
// Appears in the expected log lines in decimal, as 17301512.
constexpr uint32_t kBayerGR8 = 0x01080008;
constexpr uint32_t kMono1c = 0x012000FF;
// An upper limit for fetches that should succeed, not a fixed delay.
constexpr jint kWaitMs = 5000;
// an absence is watched this long: many frames of a fake stream that always has one ready
constexpr auto kQuiet = std::chrono::milliseconds(300);

// A JNI environment belongs to one thread, so it is looked up for the calling thread and must not
// be handed to another.
JNIEnv* env()
{
    return Dadad::Test::jniEnv();
}

// value, after the check that the JNI call which gave it raised nothing (a raised exception fails the test and is
// cleared).
template <class T>
T checked(JNIEnv* e, T value)
{
    // The JNI call is an argument, so it has finished by the time this check runs. The exception
    // is printed before it is cleared, because afterwards nothing would be left to print, and most
    // further JNI calls are not allowed while it is pending.
    if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        e->ExceptionClear();
        ADD_FAILURE() << "a Java exception was raised";
    }
    return value;
}

// The constant `name` of a Java enumeration class (a class with static fields of its own type).
jobject constant(JNIEnv* e, const char* className, const char* name)
{
    jclass type = e->FindClass(className);
    // A field is looked up by name and type descriptor together, for example
    // "Lcom/company/dadad/enumeration/EPixelType;" for a constant of EPixelType.
    const std::string signature = std::string("L") + className + ";";
    return e->GetStaticObjectField(type, e->GetStaticFieldID(type, name, signature.c_str()));
}

jobject outFormat(JNIEnv* e, const char* name)
{
    return constant(e, "com/company/dadad/enumeration/EImageOutFormat", name);
}

jobject sequential(JNIEnv* e)
{
    return constant(e, "com/company/dadad/enumeration/EGrabStrategy", "SEQUENTIAL");
}

// Needs a class with a constructor without arguments. The returned object and the class are local
// references, which last until the caller's local frame ends.
jobject newObject(JNIEnv* e, const char* className)
{
    jclass type = e->FindClass(className);
    return e->NewObject(type, e->GetMethodID(type, "<init>", "()V"));
}

jobject newFrameData(JNIEnv* e)
{
    return newObject(e, "com/company/dadad/api/FrameData");
}

jobject newRecorder(JNIEnv* e)
{
    return newObject(e, "com/company/dadad/test/RecordingCallBack");
}

// Uses the constructor that takes a long, the form in which Java carries the native handle. The
// constructor is Java code and may raise, hence the check.
jobject newCamera(JNIEnv* e, jlong handle)
{
    jclass camera = e->FindClass("com/company/dadad/impl/CameraImpl");
    return checked(e, e->NewObject(camera, e->GetMethodID(camera, "<init>", "(J)V"), handle));
}

// The identifiers of an object's field and method; the class's local reference goes at once, as the helpers run in
// polling loops.
jfieldID fieldOf(JNIEnv* e, jobject object, const char* name, const char* signature)
{
    jclass type = e->GetObjectClass(object);
    // The identifier outlives the class reference deleted next: it stays valid while the class is
    // loaded, and the object itself keeps its class loaded.
    const jfieldID field = e->GetFieldID(type, name, signature);
    e->DeleteLocalRef(type);
    return field;
}

jmethodID methodOf(JNIEnv* e, jobject object, const char* name, const char* signature)
{
    jclass type = e->GetObjectClass(object);
    const jmethodID method = e->GetMethodID(type, name, signature);
    e->DeleteLocalRef(type);
    return method;
}

// "I" is the descriptor of a Java int, as "D" is of a double and "Z" of a boolean in the helpers
// below. A field of another type is not found even when its name matches.
jint intField(JNIEnv* e, jobject object, const char* name)
{
    return e->GetIntField(object, fieldOf(e, object, name, "I"));
}

double doubleField(JNIEnv* e, jobject object, const char* name)
{
    return e->GetDoubleField(object, fieldOf(e, object, name, "D"));
}

bool boolField(JNIEnv* e, jobject object, const char* name)
{
    return e->GetBooleanField(object, fieldOf(e, object, name, "Z")) == JNI_TRUE;
}

jobject objectField(JNIEnv* e, jobject object, const char* name, const char* signature)
{
    return e->GetObjectField(object, fieldOf(e, object, name, signature));
}

// A null field reads as "(null)" here, so tests that must tell null from text use objectField
// instead.
std::string textField(JNIEnv* e, jobject object, const char* name)
{
    return javaText(e, static_cast<jstring>(objectField(e, object, name, "Ljava/lang/String;")));
}

// Looks the method up on ArrayList itself, so the object passed has to be an ArrayList. The class
// reference is left to the caller's local frame.
jint listSize(JNIEnv* e, jobject list)
{
    return checked(e, e->CallIntMethod(list, e->GetMethodID(e->FindClass("java/util/ArrayList"), "size", "()I")));
}

// The list has to hold strings, since the item is cast without a check. An index out of range
// raises in Java, which checked turns into a test failure.
std::string listText(JNIEnv* e, jobject list, jint index)
{
    jobject item = checked(
        e, e->CallObjectMethod(
               list, e->GetMethodID(e->FindClass("java/util/ArrayList"), "get", "(I)Ljava/lang/Object;"), index));
    return javaText(e, static_cast<jstring>(item));
}

std::vector<uint8_t> imageBytes(JNIEnv* e, jobject frameData)
{
    // "[B" is the descriptor of a byte array. A null array gives an empty vector, so callers that
    // care about the difference look at the field itself.
    auto image = static_cast<jbyteArray>(objectField(e, frameData, "image", "[B"));
    if (image == nullptr)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(e->GetArrayLength(image)));
    e->GetByteArrayRegion(image, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

// Leaves no local reference behind, which matters because it is called repeatedly inside polling
// conditions.
jint recorded(JNIEnv* e, jobject recorder)
{
    return checked(e, e->CallIntMethod(recorder, methodOf(e, recorder, "count", "()I")));
}

// The calls of the Ex methods a RecordingCallBack received.
jint exRecorded(JNIEnv* e, jobject recorder)
{
    jobject calls = objectField(e, recorder, "exCalls", "Ljava/util/concurrent/atomic/AtomicInteger;");
    const jint count = checked(e, e->CallIntMethod(calls, methodOf(e, calls, "get", "()I")));
    // Freed at once for the same reason: a polling caller would otherwise pile up references in
    // its frame.
    e->DeleteLocalRef(calls);
    return count;
}

// Gives null when the recorder has not stored anything in that field, which the plain registration
// test relies on for lastCamera.
jobject lastOf(JNIEnv* e, jobject recorder, const char* field, const char* signature)
{
    return objectField(e, recorder, field, signature);
}

// ---- the size rule

TEST(CImageConvertTest, TheBufferSizeIsWhatTheLayerWritesForThatOutput)
{
    // The expected size is width times rows times output bytes per pixel, where an odd Bayer
    // height above 1 is raised to the next even one: 961 rows become 962, so Mono8 takes 1280 *
    // 962 = 1231360 bytes. 8 x 4 pixels take 96 bytes as BGR24 and 128 as BGRA32. Mono1c gives 640
    // * 480 = 307200 although the output asked for is BGR24. For 40000 x 30000 as BGRA32 the
    // product is 4800000000, which a 32-bit size cannot hold, so the result is 0.
    const struct
    {
        const char* what;
        uint32_t width;
        uint32_t height;
        uint32_t pixelFormat;
        uint32_t outFormat;
        uint32_t size;
        const char* line;  // logged, or null
    } rows[] = {
        {"an odd Bayer height gives one row more", 1280, 961, kBayerRG8, CImageConvert::kMono8, 1280 * 962, nullptr},
        {"a Bayer height of 1 keeps its row", 1280, 1, kBayerRG8, CImageConvert::kMono8, 1280, nullptr},
        {"Bayer to BGR24", 8, 4, kBayerRG8, CImageConvert::kBGR24, 96, nullptr},
        {"Bayer to BGRA32", 8, 4, kBayerRG8, CImageConvert::kBGRA32, 128, nullptr},
        {"Mono1c counts one byte a pixel", 640, 480, kMono1c, CImageConvert::kBGR24, 640 * 480, nullptr},
        {"the GR order has no size", 8, 4, kBayerGR8, CImageConvert::kRGB24, 0,
         "[JNI] srcPixelFormat [17301512] is unknown!"},
        {"a size past the cap is refused", 40000, 30000, kMono8, CImageConvert::kBGRA32, 0, nullptr},
        // 4 × W × H is 3873672 past a multiple of 2^64
        {"a product past 64 bits is refused, not wrapped", 2147437318u, 2147529979u, kMono8, CImageConvert::kBGRA32, 0,
         nullptr},
        {"an output of none of the four", 640, 480, kMono8, 7, 0, "[JNI] imageOutFormat [7] is unknown!"},
        {"the raw output is no conversion", 640, 480, kMono8, CImageConvert::kRaw, 0,
         "[JNI] imageOutFormat [0] is unknown!"},
    };
    // Makes sure that the system exists before the rows start, so that its creation does not fall
    // into one of their log captures.
    Vorna::GenICam::CSystem::getInstance();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CLogCapture log;
        EXPECT_EQ(CImageConvert::getBufferSize(row.width, row.height, row.pixelFormat, row.outFormat), row.size);
        // For rows without a line the log is not examined at all; their size alone is compared.
        if (row.line != nullptr) {
            EXPECT_EQ(log.count(row.line), 1u) << log.dump();
        }
    }
}

// ---- frames through the natives over a fake camera

// A handle over a connected fake GigE Vision camera with its stream source and event subscriber made as an open
// makes them. The camera's registers size its buffers for every frame the tests script.
class CJniGrabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.camera());
        // An image of 64 x 512 at one byte a pixel takes 32768 bytes, well above the 8 * 481 =
        // 3848 of the tallest scripted frame. The registers are written before the stream source
        // is made, since it takes its buffer size from them.
        m_fake.setRegister(Dadad::Test::kWidthRegister, 64);
        m_fake.setRegister(Dadad::Test::kHeightRegister, 512);
        m_fake.setRegister(Dadad::Test::kPixelFormatRegister, kMono8);
        m_value = CJniCommon::getInstance().createHandle(m_env, ICameraPtr(new CCamera(m_fake.camera())));
        ASSERT_NE(m_value, 0);
        // A shared pointer to the handle behind the number, so a test can look inside while the
        // natives are given the number alone.
        m_handle = CJniCommon::getInstance().getHandle(m_value);
        ASSERT_TRUE(m_handle->createCameraEventSubscribe());
        ASSERT_TRUE(m_handle->createCameraStreamSource());
        // The fake's stream exists from the creation of the stream source on. The tests script it
        // without checking again, so a null one stops the test here.
        ASSERT_NE(m_fake.stream(), nullptr);
    }
    void TearDown() override
    {
        // The test that destroys its handle itself sets the value to 0, and then there is nothing
        // left to stop.
        if (m_value != 0)
            JNI_stopGrabbing(m_env, nullptr, m_value);
        // The fixture's own reference goes first, so that it does not keep the handle alive past
        // the destroy.
        m_handle.reset();
        CJniCommon::getInstance().destroyHandle(m_env, m_value);
    }
    // A destructor body runs before the members are destroyed, so the network is cleared while the
    // fake camera and transport still exist.
    ~CJniGrabTest() override { CFakeNetwork::instance().clear(); }

    // From now on the stream sends frames of width × height in pixelFormat, which reach Java in the layout of
    // outFormat: the stream stopped, the fake scripted, the layout set and grabbing started through the natives.
    bool grabAs(uint32_t width, uint32_t height, uint32_t pixelFormat, const char* outFormat)
    {
        // The result is ignored because on the first call of a test nothing is grabbing yet.
        JNI_stopGrabbing(m_env, nullptr, m_value);
        // Changes just these three values; what a test scripted earlier, such as a frame status,
        // stays in force.
        m_fake.stream()->script([&](SFakeStreamState& s) {
            s.frame.width = width;
            s.frame.height = height;
            s.frame.pixelFormat = pixelFormat;
        });
        CLocalFrame frame(m_env);
        // The leading :: reaches the helper function, which the parameter of the same name hides.
        // The && keeps the order: grabbing does not start when the layout was refused.
        return JNI_setImageOutFormat(m_env, nullptr, m_value, ::outFormat(m_env, outFormat)) == JNI_TRUE &&
               JNI_startGrabbing(m_env, nullptr, m_value, sequential(m_env)) == JNI_TRUE;
    }

    // Members are made in this order and destroyed in reverse, so the system is there before the
    // fake transport, and the transport outlives the camera that runs over it.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CStreamCamera m_fake{CInternalSystem::typeGige, "JNIGRAB", Dadad::Test::Fixture::xml()};
    JNIEnv* const m_env = env();
    jlong m_value = 0;
    TSharedPtr<CJniHandle> m_handle;
};

TEST_F(CJniGrabTest, EachOutputFormatSizesTheImageByTheLayersRule)
{
    // The size follows the output and not the source: 32 Bayer bytes become 96 as BGR24. For 481
    // Bayer rows the layer writes 482, so Mono8 takes 8 * 482 = 3856 bytes and BGR24 three times
    // that, 11568. The undefined layout behaves like RAW and keeps the 32 source bytes.
    const struct
    {
        const char* what;
        uint32_t width;
        uint32_t height;
        uint32_t pixelFormat;
        const char* outFormat;
        jint size;  // 0: no frame
    } rows[] = {
        {"raw Mono8", 8, 4, kMono8, "RAW", 32},
        {"BayerRG8 as BGR24", 8, 4, kBayerRG8, "BGR24", 96},
        {"BayerRG8 as RGB24", 8, 4, kBayerRG8, "RGB24", 96},
        {"BayerRG8 as Mono8", 8, 4, kBayerRG8, "MONO8", 32},
        {"BayerRG8 as BGRA32", 8, 4, kBayerRG8, "BGRA32", 128},
        {"an odd Bayer height as Mono8", 8, 481, kBayerRG8, "MONO8", 8 * 482},
        {"an odd Bayer height as BGR24", 8, 481, kBayerRG8, "BGR24", 3 * 8 * 482},
        {"Mono8 as BGRA32", 8, 4, kMono8, "BGRA32", 128},
        {"the undefined layout is raw", 8, 4, kBayerRG8, "UNDEFINED", 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Releases the Java references of a row before the next one, so the table can grow without
        // filling the thread's reference space.
        CLocalFrame frame(m_env);
        ASSERT_TRUE(grabAs(row.width, row.height, row.pixelFormat, row.outFormat));
        jobject data = newFrameData(m_env);
        ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
        EXPECT_TRUE(boolField(m_env, data, "valid"));
        EXPECT_EQ(intField(m_env, data, "imageSize"), row.size);
        // Compared separately from imageSize, because the field and the length of the array are
        // two values that have to agree.
        EXPECT_EQ(imageBytes(m_env, data).size(), static_cast<size_t>(row.size));
        EXPECT_EQ(intField(m_env, data, "imageWidth"), static_cast<jint>(row.width));
        // Stays the height of the source: a frame of 481 rows reports 481 although its converted
        // image has 482.
        EXPECT_EQ(intField(m_env, data, "imageHeight"), static_cast<jint>(row.height));
    }
}

// The Java bytes are the layer's conversion of the very frame: the description, the demosaic method and the whole
// buffer reach the layer, and all it wrote reaches Java.
TEST_F(CJniGrabTest, TheConvertedBytesAreTheLayersConversionOfTheFrame)
{
    constexpr uint32_t kWidth = 8;
    constexpr uint32_t kHeight = 5;
    // Has to name the same method as the direct library call below, or the two results could
    // differ for a correct frame.
    ASSERT_TRUE(JNI_setImageBayerDemosaic(m_env, nullptr, m_value,
                                          constant(m_env, "com/company/dadad/enumeration/EBayerDemosaic", "NEAREST")));
    ASSERT_TRUE(grabAs(kWidth, kHeight, kBayerRG8, "BGR24"));
    CLocalFrame frame(m_env);
    jobject data = newFrameData(m_env);
    ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
    // The frame that arrives is not known in advance. Its block ID, carried as decimal text, tells
    // which one it was, and framePattern then rebuilds the source bytes of exactly that frame.
    const uint64_t blockId = std::stoull(textField(m_env, data, "blockID"));
    std::vector<uint8_t> source(kWidth * kHeight);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = Dadad::Test::framePattern(blockId, i);
    IMGCNV_SImageDesc desc = {kWidth, kHeight, 0, 0, static_cast<uint32_t>(source.size()), kBayerRG8};
    // Five Bayer rows give six output rows, so the image takes 3 * 8 * 6 = 144 bytes. The final
    // comparison covers this length as well as the contents.
    std::vector<uint8_t> expected(3 * kWidth * (kHeight + 1));
    uint32_t length = 0;
    ASSERT_EQ(IMGCNV_ConvertToBGR24_Ex(source.data(), &desc, expected.data(), &length, IMGCNV_BAYER_NEAREST),
              IMGCNV_OK);
    EXPECT_EQ(imageBytes(m_env, data), expected);
}

TEST_F(CJniGrabTest, ASourceTheLayerRefusesGivesNoFrameAndStoresNothing)
{
    // The refusal comes at two different stages. The GR order has no output size, so no buffer is
    // made and two lines are logged. For the other two rows the buffer exists and the conversion
    // call itself fails, which gives one line.
    const struct
    {
        const char* what;
        uint32_t pixelFormat;
        uint32_t demosaic;
        std::vector<const char*> lines;
    } rows[] = {
        {"the GR order",
         kBayerGR8,
         0,
         {"[JNI] srcPixelFormat [17301512] is unknown!", "[JNI] imageConvertBuffer is null!"}},
        {"a demosaic method of 3", kBayerRG8, 3, {"[JNI] Image convert is failed!"}},
        {"Mono1c, which the layer does not convert", kMono1c, 0, {"[JNI] Image convert is failed!"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CLocalFrame frame(m_env);
        // Set on the handle directly, because the native takes an enumeration object while this
        // takes a plain number such as 3. It is set in each row, so the 3 of one row does not stay
        // for the next.
        m_handle->setImageBayerDemosaic(row.demosaic);
        ASSERT_TRUE(grabAs(8, 4, row.pixelFormat, "RGB24"));
        jobject data = newFrameData(m_env);
        // Starts after grabbing has begun, so the counts cover the fetch alone.
        CLogCapture log;
        EXPECT_FALSE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
        for (const char* line : row.lines)
            EXPECT_EQ(log.count(line), 1u) << log.dump();
        // The FrameData is new, so a null image and a size of 0 are its initial values: the
        // refused conversion wrote neither.
        EXPECT_EQ(objectField(m_env, data, "image", "[B"), nullptr);
        EXPECT_EQ(intField(m_env, data, "imageSize"), 0);
        EXPECT_FALSE(m_env->ExceptionCheck());
    }
}

TEST_F(CJniGrabTest, AnotherFrameSizeRemakesTheConverterAndTheSameSizeKeepsIt)
{
    CLocalFrame frame(m_env);
    jobject data = newFrameData(m_env);
    ASSERT_TRUE(grabAs(8, 4, kBayerRG8, "MONO8"));
    ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
    // Holding this pointer keeps the first converter alive. A later one can therefore not be
    // placed at the same address, and the comparison of the two pointers is reliable.
    const TSharedPtr<CImageConvert> first = m_handle->getImageConvertSptr();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 8u);
    EXPECT_EQ(first->size(), 32u);
    ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
    EXPECT_EQ(m_handle->getImageConvertSptr(), first) << "reused for frames of its size";

    // Doubling the width changes the output from 8 * 4 = 32 to 16 * 4 = 64 bytes, so the old
    // converter no longer fits.
    ASSERT_TRUE(grabAs(16, 4, kBayerRG8, "MONO8"));
    ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
    const TSharedPtr<CImageConvert> second = m_handle->getImageConvertSptr();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->width(), 16u);
    EXPECT_EQ(second->size(), 64u);
    EXPECT_EQ(intField(m_env, data, "imageSize"), 64);

    // A raw frame needs no conversion. The converter is neither replaced nor released, so going
    // back to a converted layout can find it again.
    ASSERT_TRUE(grabAs(16, 4, kBayerRG8, "RAW"));
    ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
    EXPECT_EQ(m_handle->getImageConvertSptr(), second) << "the raw layout leaves the converter idle";
}

TEST_F(CJniGrabTest, AFetchFillsEveryFieldOfTheFrameData)
{
    CLocalFrame frame(m_env);
    // Scripted before grabAs, which changes the size and pixel format but leaves these two values
    // as they are.
    m_fake.stream()->script([](SFakeStreamState& s) {
        s.frame.paddingX = 0;
        s.frame.frameStatus = 3;
    });
    ASSERT_TRUE(grabAs(8, 4, kMono8, "RAW"));
    jobject data = newFrameData(m_env);
    ASSERT_TRUE(JNI_getFrame(m_env, nullptr, m_value, data, kWaitMs));
    EXPECT_EQ(intField(m_env, data, "frameStatus"), 3);
    jobject pixelFormat = objectField(m_env, data, "imagePixelFormat", "Lcom/company/dadad/enumeration/EPixelType;");
    // A Java enumeration constant exists once, so identity is the right comparison.
    EXPECT_TRUE(m_env->IsSameObject(pixelFormat, constant(m_env, "com/company/dadad/enumeration/EPixelType", "MONO8")));
    const uint64_t blockId = std::stoull(textField(m_env, data, "blockID"));
    // The fake derives the time stamp from the block ID, so block 7 would carry 7000. Matching the
    // two shows that both texts come from the same frame.
    EXPECT_EQ(textField(m_env, data, "imageTimeStamp"), std::to_string(blockId * 1000)) << "the fake's time stamp";
    jobject types = objectField(m_env, data, "payLoadTypesList", "Ljava/util/ArrayList;");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(listSize(m_env, types), 1) << "an image payload";
    jobject chunks = objectField(m_env, data, "chunkDataList", "Ljava/util/ArrayList;");
    ASSERT_NE(chunks, nullptr);
    // The list exists even when the frame has no chunks; its length then equals a chunkCount of 0.
    EXPECT_EQ(listSize(m_env, chunks), intField(m_env, data, "chunkCount"));
    EXPECT_FALSE(m_env->ExceptionCheck());
}

TEST_F(CJniGrabTest, AFailedFetchLeavesTheFrameDataUntouched)
{
    CLocalFrame frame(m_env);
    jobject data = newFrameData(m_env);
    // 77 is a marker: a fetch that wrote to the object before it failed would overwrite it,
    // whereas an untouched 0 could not be told from a written one.
    m_env->SetIntField(data, fieldOf(m_env, data, "imageSize", "I"), 77);
    CLogCapture log;
    EXPECT_FALSE(JNI_getFrame(m_env, nullptr, m_value, data, 10)) << "not grabbing";
    // A value of 0 stands for no handle. The native has to answer with false instead of reaching
    // for a stream.
    EXPECT_FALSE(JNI_getFrame(m_env, nullptr, 0, data, 10));
    EXPECT_EQ(log.count("[JNI] The stream point check is null."), 1u);
    // Here the stream is not the problem: the null target alone has to be refused, with a line of
    // its own.
    EXPECT_FALSE(JNI_getFrame(m_env, nullptr, m_value, nullptr, 10)) << "no FrameData";
    EXPECT_EQ(log.count("[JNI] The frameData is null."), 1u);
    EXPECT_FALSE(boolField(m_env, data, "valid"));
    EXPECT_EQ(intField(m_env, data, "imageSize"), 77);
}

// A null object from Java must end in a false result and not in a pending Java exception, since
// the caller checks the result. The last line makes sure that the refused start had no side
// effect.
TEST_F(CJniGrabTest, NullEnumerationsAndCallbacksGiveTheFailureResult)
{
    CLogCapture log;
    EXPECT_FALSE(JNI_startGrabbing(m_env, nullptr, m_value, nullptr));
    EXPECT_FALSE(JNI_setImageOutFormat(m_env, nullptr, m_value, nullptr));
    EXPECT_FALSE(JNI_setImageBayerDemosaic(m_env, nullptr, m_value, nullptr));
    EXPECT_FALSE(JNI_attachGrabbing(m_env, nullptr, m_value, nullptr));
    EXPECT_FALSE(JNI_attachGrabbingEx(m_env, nullptr, m_value, nullptr, nullptr));
    EXPECT_FALSE(JNI_detachGrabbing(m_env, nullptr, m_value, nullptr));
    EXPECT_FALSE(m_env->ExceptionCheck());
    EXPECT_FALSE(m_handle->getHandleStreamSptr()->isGrabbing());
}

TEST_F(CJniGrabTest, StreamSettingsPassTheJavaIntsThirtyTwoBitsUnchanged)
{
    // The Java int -1 has all 32 bits set and must arrive as 4294967295. Widening it with its sign
    // to 64 bits would give 18446744073709551615 instead.
    ASSERT_TRUE(JNI_setBufferCount(m_env, nullptr, m_value, -1));
    EXPECT_TRUE(JNI_setInterPacketTimeout(m_env, nullptr, m_value, 40));
    EXPECT_TRUE(JNI_setSingleResendMaxPacketNum(m_env, nullptr, m_value, 7));
    EXPECT_TRUE(JNI_setMaxLostPacketNum(m_env, nullptr, m_value, 9));
    EXPECT_TRUE(JNI_clearFrameBuffer(m_env, nullptr, m_value));
    EXPECT_TRUE(JNI_resetStatisticsInfo(m_env, nullptr, m_value));
    // The fake records each setting as a name and a value, and calls without an argument appear
    // with 0. The search does not depend on their order, so other settings may stand between them.
    const auto settings = m_fake.stream()->settings();
    const std::pair<std::string, uint64_t> expected[] = {
        {"setBufferCount", 4294967295u}, {"setInterPacketTimeout", 40}, {"setSingleResendMaxPacketNum", 7},
        {"setMaxLostPacketNum", 9},      {"clearFrameBuffer", 0},       {"resetStatisticsInfo", 0}};
    for (const auto& setting : expected) {
        SCOPED_TRACE(setting.first);
        EXPECT_NE(std::find(settings.begin(), settings.end(), setting), settings.end());
    }
    // Replaces the extreme count with a small one before the fixture is torn down.
    EXPECT_TRUE(JNI_setBufferCount(m_env, nullptr, m_value, 8));
}

TEST_F(CJniGrabTest, DestroyingTheHandleWhileItsCallbackReceivesEndsTheDeliveries)
{
    CLocalFrame frame(m_env);
    jobject recorder = newRecorder(m_env);
    ASSERT_TRUE(grabAs(8, 4, kMono8, "RAW"));
    ASSERT_TRUE(JNI_attachGrabbing(m_env, nullptr, m_value, recorder));
    // Waits until frames are arriving steadily, so that the destroy below meets deliveries in
    // progress and not an idle stream.
    ASSERT_TRUE(eventually([&] { return recorded(m_env, recorder) >= 5; }));
    // The stream is kept through its own pointer so that its state can still be read once the
    // handle is gone.
    const auto stream = m_handle->getHandleStreamSptr();
    // Without this the test would itself keep the handle alive, and the destroy would not be the
    // end of it.
    m_handle.reset();
    JNI_destroyCameraHandle(m_env, nullptr, m_value);
    // Counted after the destroy has returned. From here on the number must stand still, so a
    // delivery that was running has to be finished by then.
    const jint left = recorded(m_env, recorder);
    // The condition is meant to time out: false after 300 ms means that the count did not move.
    EXPECT_FALSE(eventually([&] { return recorded(m_env, recorder) != left; }, kQuiet)) << "no delivery follows";
    EXPECT_TRUE(stream->isGrabbing()) << "a destroy leaves the camera grabbing";
    EXPECT_FALSE(JNI_isGrabbing(m_env, nullptr, m_value));
    // Tells TearDown that the handle has already been destroyed.
    m_value = 0;
}

// ---- statistics of each transport

TEST(CJniStatisticsTest, TheCountersReachTheirTransportsPartOnly)
{
    JNIEnv* const e = env();
    CInternalSystem::getInstance();
    // The transport type decides which part of the Java object is filled. CL has none, so for it
    // the camera type is set and the three parts stay null.
    const struct
    {
        const char* clsid;
        CInternalSystem::EInterfaceType type;
        const char* serial;
        const char* cameraType;
        const char* part;  // the field set, or null
    } rows[] = {
        {"GigeVision", CInternalSystem::typeGige, "JNISTATG", "GIGE", "gigeStatisticsInfo"},
        {"USB3Vision", CInternalSystem::typeUsb3, "JNISTATU", "U3V", "u3vStatisticsInfo"},
        {"CLVision", CInternalSystem::typeCL, "JNISTATC", "CL", nullptr},
    };
    const std::pair<const char*, const char*> parts[] = {
        {"gigeStatisticsInfo", "Lcom/company/dadad/api/GigEStreamStatisticsInfo;"},
        {"u3vStatisticsInfo", "Lcom/company/dadad/api/U3VStreamStatisticsInfo;"},
        {"pcieStatisticsInfo", "Lcom/company/dadad/api/PCIEStreamStatisticsInfo;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        CLocalFrame frame(e);
        CFakeTransport transport(row.clsid);
        CStreamCamera fake(row.type, row.serial, Dadad::Test::Fixture::xml());
        ASSERT_TRUE(fake.camera());
        const jlong value = CJniCommon::getInstance().createHandle(e, ICameraPtr(new CCamera(fake.camera())));
        ASSERT_NE(value, 0);
        ASSERT_TRUE(CJniCommon::getInstance().getHandle(value)->createCameraStreamSource());
        // every 32-bit word of the transport's record numbered by its offset
        Vorna::QXGenTL::StreamStatisticsInfo counters = {};
        auto* words = reinterpret_cast<uint32_t*>(&counters);
        // A word holds its own byte offset: the one at offset 8 holds 8. An expected value further
        // down is therefore the place in the record from which the field must be read, and a field
        // read from a wrong place shows a different number. The first two words stay 0.
        for (size_t i = 2; i < sizeof(counters) / 4; ++i)
            words[i] = static_cast<uint32_t>(i * 4);
        ASSERT_NE(fake.stream(), nullptr);
        fake.stream()->script([&](SFakeStreamState& s) { s.statistics[row.type] = counters; });
        // what the record holds after the fake filled it: its own received count, no reserved words
        Vorna::QXGenTL::StreamStatisticsInfo record = counters;
        std::fill(std::begin(record.reserved2), std::end(record.reserved2), 0u);
        record.resultReceived = 0;
        // A double covers two of the numbered words, so its value is not a plain offset. It is
        // taken from the same bytes that the native should read, and memcpy does this without an
        // aliasing or alignment problem.
        const auto doubleAt = [&record](size_t offset) {
            double value = 0;
            std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof(value));
            return value;
        };

        jobject info = JNI_getStatisticsInfo(e, nullptr, value);
        ASSERT_NE(info, nullptr);
        jobject type = objectField(e, info, "cameraType", "Lcom/company/dadad/enumeration/ECameraType;");
        EXPECT_TRUE(e->IsSameObject(type, constant(e, "com/company/dadad/enumeration/ECameraType", row.cameraType)));
        for (const auto& [field, signature] : parts) {
            SCOPED_TRACE(field);
            jobject part = objectField(e, info, field, signature);
            // Compares two truths: the part is there, and the row names it. The null test of
            // row.part comes first because strcmp must not be given null.
            EXPECT_EQ(part != nullptr, row.part != nullptr && std::strcmp(row.part, field) == 0);
        }
        if (row.type == CInternalSystem::typeGige) {
            jobject gige = objectField(e, info, parts[0].first, parts[0].second);
            ASSERT_NE(gige, nullptr);
            // Numbers are offsets, as explained above, except for imageReceived: the fake reports
            // its own received count there, which is 0 as no frame was fetched.
            const std::pair<const char*, jint> fields[] = {{"lostPacket", 8},
                                                           {"resendPacket", 12},
                                                           {"resendRequest", 16},
                                                           {"redundantPacket", 20},
                                                           {"recoveredPacket", 24},
                                                           {"invalidFormatPacket", 28},
                                                           {"imageError", 48},
                                                           {"lostPacketBlock", 52},
                                                           {"tooManyConsecutiveResendsBlock", 60},
                                                           {"tooManyLostPacketBlock", 64},
                                                           {"missingBlockID", 72},
                                                           {"imageReceived", 0}};
            for (const auto& [field, expected] : fields)
                EXPECT_EQ(intField(e, gige, field), expected) << field;
            EXPECT_EQ(doubleField(e, gige, "fps"), doubleAt(96));
            EXPECT_EQ(doubleField(e, gige, "bandwidth"), doubleAt(104));
        }
        if (row.type == CInternalSystem::typeUsb3) {
            jobject usb = objectField(e, info, parts[1].first, parts[1].second);
            ASSERT_NE(usb, nullptr);
            // Offset 8 is lostPacket for the GigE type but imageError here. The same bytes have a
            // different meaning for each transport, so reading them with the wrong layout would
            // show.
            EXPECT_EQ(intField(e, usb, "imageError"), 8);
            EXPECT_EQ(intField(e, usb, "lostPacketBlock"), 12);
            EXPECT_EQ(intField(e, usb, "missingBlockID"), 20);
            EXPECT_EQ(intField(e, usb, "imageReceived"), 56);
            EXPECT_EQ(doubleField(e, usb, "fps"), doubleAt(64));
            EXPECT_EQ(doubleField(e, usb, "bandwidth"), doubleAt(72));
        }
        CJniCommon::getInstance().destroyHandle(e, value);
    }
}

// ---- deliveries and their records

// A handle over a fixture camera of the fake transport, with nothing open: the deliveries are called as the
// library's threads call them.
class CJniDeliveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The camera is added but not opened. No stream or event thread runs, so a delivery
        // happens just when a test calls it.
        const TSharedPtr<CInternalCamera> internal = m_cameras.add("JNIDELIVER");
        ASSERT_TRUE(internal);
        m_value = CJniCommon::getInstance().createHandle(m_env, ICameraPtr(new CCamera(internal)));
        ASSERT_NE(m_value, 0);
        m_handle = CJniCommon::getInstance().getHandle(m_value);
    }
    void TearDown() override
    {
        m_handle.reset();
        CJniCommon::getInstance().destroyHandle(m_env, m_value);
    }
    ~CJniDeliveryTest() override { CFakeNetwork::instance().clear(); }

    // Registers callback (and camera) for kind, as the natives do, under the kind's mutex.
    void registerFor(EKind kind, jobject callback, jobject camera = nullptr)
    {
        // Held until the function returns, so a delivery of the same kind cannot see a half-made
        // registration.
        const Vorna::Infra::Detail::TScopedLock<Vorna::GenICam::CJniKindMutex> lock(m_handle->kindMutex(kind));
        CJniClassManager& cache = m_handle->classManager();
        // A null camera gives a plain registration, and a camera object gives an Ex one, whose
        // callback receives that object as well.
        switch (kind) {
        case EKind::kFrame:
            cache.jniAttachFrameArgProc(m_env, callback, camera);
            break;
        case EKind::kConnect:
            cache.jniSubscribeConnectArgProc(m_env, callback, camera);
            break;
        case EKind::kStream:
            cache.jniSubscribeStreamArgProc(m_env, callback, camera);
            break;
        case EKind::kParamUpdate:
            cache.jniSubscribeParamUpdataArgProc(m_env, callback, camera);
            break;
        case EKind::kMsgChannel:
            cache.jniSubscribeMsgChannelArgProc(m_env, callback, camera);
            break;
        }
    }

    CFixtureCameras m_cameras;
    JNIEnv* const m_env = env();
    jlong m_value = 0;
    TSharedPtr<CJniHandle> m_handle;
};

// Uses a different number for channel, event and status, so that fields swapped on the way to Java
// are noticed. The status 0x8001 is 32769 and must arrive positive, not as a negative 16-bit
// number.
Vorna::GenICam::SStreamArg streamArg(uint64_t blockId, uint64_t timestamp)
{
    Vorna::GenICam::SStreamArg arg{};
    arg.channel = 2;
    arg.blockID = blockId;
    arg.timestamp = timestamp;
    arg.streamEventStatus = 1;
    arg.status = 0x8001;
    return arg;
}

TEST_F(CJniDeliveryTest, StreamEventsCarryTheirSixtyFourBitValuesAsUnsignedDecimals)
{
    CLocalFrame frame(m_env);
    jobject recorder = newRecorder(m_env);
    registerFor(EKind::kStream, recorder);
    // The largest 64-bit value would read as -1 in a Java long, which has no unsigned form. This
    // is why these values travel as text.
    m_handle->CB_streamArgProc(streamArg(std::numeric_limits<uint64_t>::max(), 0));
    jobject arg = lastOf(m_env, recorder, "lastStream", "Lcom/company/dadad/api/SStreamArg;");
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(textField(m_env, arg, "blockID"), "18446744073709551615");
    EXPECT_EQ(textField(m_env, arg, "timestamp"), "0");
    EXPECT_EQ(intField(m_env, arg, "channel"), 2);
    EXPECT_EQ(intField(m_env, arg, "status"), 0x8001);
    // The event number has to map to a constant of the enumeration; an unknown one would leave
    // null here.
    EXPECT_NE(objectField(m_env, arg, "streamEventStatus", "Lcom/company/dadad/enumeration/EStreamEvent;"), nullptr);
}

TEST_F(CJniDeliveryTest, FeatureNamesBecomeAListInOrderAndNoneAnEmptyOne)
{
    CLocalFrame frame(m_env);
    jobject recorder = newRecorder(m_env);
    registerFor(EKind::kParamUpdate, recorder);
    // Value-initialised, so the list of names is empty. Java code that loops over the result must
    // not meet a null.
    Vorna::GenICam::SParamUpdataArg none{};
    m_handle->CB_paramUpdateProc(none);
    jobject arg = lastOf(m_env, recorder, "lastParamUpdate", "Lcom/company/dadad/api/SParamUpdataArg;");
    ASSERT_NE(arg, nullptr);
    jobject names = objectField(m_env, arg, "paramNamesList", "Ljava/util/ArrayList;");
    ASSERT_NE(names, nullptr) << "an empty list, not null";
    EXPECT_EQ(listSize(m_env, names), 0);

    Vorna::GenICam::SParamUpdataArg two{};
    two.isPoll = true;
    two.names.push_back(Vorna::Infra::CString("Width"));
    two.names.push_back(Vorna::Infra::CString("Height"));
    m_handle->CB_paramUpdateProc(two);
    // Has to be fetched again: the delivery stored a new record in the recorder, while the old
    // reference still names the first one.
    arg = lastOf(m_env, recorder, "lastParamUpdate", "Lcom/company/dadad/api/SParamUpdataArg;");
    EXPECT_TRUE(boolField(m_env, arg, "isPoll"));
    names = objectField(m_env, arg, "paramNamesList", "Ljava/util/ArrayList;");
    ASSERT_EQ(listSize(m_env, names), 2);
    EXPECT_EQ(listText(m_env, names, 0), "Width");
    EXPECT_EQ(listText(m_env, names, 1), "Height");

    // A recorder of its own keeps this kind apart from the parameter updates already recorded.
    jobject msgRecorder = newRecorder(m_env);
    registerFor(EKind::kMsgChannel, msgRecorder);
    Vorna::GenICam::SMsgChannelArg message{};
    message.eventID = 0x9001;
    message.channelID = 3;
    // The message record follows the same rules as the other two: 64-bit values as unsigned text,
    // here with the untouched time stamp as "0", and an empty list when there are no names.
    message.blockID = std::numeric_limits<uint64_t>::max();
    m_handle->CB_msgChannelProc(message);
    arg = lastOf(m_env, msgRecorder, "lastMsgChannel", "Lcom/company/dadad/api/SMsgChannelArg;");
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(intField(m_env, arg, "channelID"), 3);
    EXPECT_EQ(textField(m_env, arg, "blockID"), "18446744073709551615");
    EXPECT_EQ(textField(m_env, arg, "timestamp"), "0");
    names = objectField(m_env, arg, "paramNamesList", "Ljava/util/ArrayList;");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(listSize(m_env, names), 0);
}

TEST_F(CJniDeliveryTest, AnExRegistrationPassesItsCameraObjectAndAPlainOneTheRecordOnly)
{
    CLocalFrame frame(m_env);
    // The callback must later receive this very object. A second Java camera made for the same
    // handle would fail the identity check.
    jobject camera = newCamera(m_env, m_value);
    jobject ex = newRecorder(m_env);
    registerFor(EKind::kConnect, ex, camera);
    Vorna::GenICam::SConnectArg online{};
    // An event of 1 has to reach Java as the constant ONLINE.
    online.event = 1;
    m_handle->CB_connectArgProc(online);
    EXPECT_EQ(exRecorded(m_env, ex), 1);
    EXPECT_TRUE(m_env->IsSameObject(lastOf(m_env, ex, "lastCamera", "Lcom/company/dadad/api/ICamera;"), camera));
    EXPECT_TRUE(m_env->IsSameObject(lastOf(m_env, ex, "lastConnect", "Lcom/company/dadad/enumeration/EConnectStatus;"),
                                    constant(m_env, "com/company/dadad/enumeration/EConnectStatus", "ONLINE")));

    // Registered without a camera, so the same event has to take the plain method: it is counted
    // once, the Ex counter stays 0 and no camera is stored.
    jobject plain = newRecorder(m_env);
    registerFor(EKind::kConnect, plain);
    m_handle->CB_connectArgProc(online);
    EXPECT_EQ(recorded(m_env, plain), 1);
    EXPECT_EQ(exRecorded(m_env, plain), 0);
    EXPECT_EQ(lastOf(m_env, plain, "lastCamera", "Lcom/company/dadad/api/ICamera;"), nullptr);
}

TEST_F(CJniDeliveryTest, AFrameThatIsNotValidGivesValidFalseAndNothingElse)
{
    CLocalFrame frame(m_env);
    // FrameData objects are made in two ways, by a direct call and by a delivery to a callback.
    // Both get a default-made, invalid frame, and the loop below holds them to the same result.
    jobject made = m_handle->createFrameDataObject(m_env, CFrame());
    ASSERT_NE(made, nullptr);
    jobject recorder = newRecorder(m_env);
    registerFor(EKind::kFrame, recorder);
    m_handle->CB_frameArgProc(CFrame());
    jobject delivered = lastOf(m_env, recorder, "lastFrame", "Lcom/company/dadad/api/FrameData;");
    ASSERT_NE(delivered, nullptr);
    for (jobject data : {made, delivered}) {
        EXPECT_FALSE(boolField(m_env, data, "valid"));
        EXPECT_EQ(objectField(m_env, data, "image", "[B"), nullptr);
        EXPECT_EQ(intField(m_env, data, "imageSize"), 0);
        EXPECT_EQ(intField(m_env, data, "imageWidth"), 0);
        // Read as an object because null is required here; textField would turn it into the text
        // "(null)".
        EXPECT_EQ(objectField(m_env, data, "blockID", "Ljava/lang/String;"), nullptr);
        EXPECT_EQ(objectField(m_env, data, "payLoadTypesList", "Ljava/util/ArrayList;"), nullptr);
        EXPECT_EQ(objectField(m_env, data, "chunkDataList", "Ljava/util/ArrayList;"), nullptr);
    }
}

TEST_F(CJniDeliveryTest, ACallbackThatThrowsIsClearedAndTheNextDeliveryFollows)
{
    CLocalFrame frame(m_env);
    jobject recorder = newRecorder(m_env);
    // Makes the recorder's callback throw. The call is still counted, as the total of 2 below
    // shows.
    m_env->SetBooleanField(recorder, fieldOf(m_env, recorder, "throwing", "Z"), JNI_TRUE);
    registerFor(EKind::kStream, recorder);
    CLogCapture log;
    m_handle->CB_streamArgProc(streamArg(1, 1));
    // An exception left pending would make most of the JNI calls of the next delivery invalid, so
    // the delivery has to clear it before it returns.
    EXPECT_FALSE(m_env->ExceptionCheck());
    m_handle->CB_streamArgProc(streamArg(2, 2));
    EXPECT_FALSE(m_env->ExceptionCheck());
    EXPECT_EQ(recorded(m_env, recorder), 2);
    EXPECT_EQ(log.count("[JNI] The Java callback raised an exception!"), 2u);
}

TEST_F(CJniDeliveryTest, ALibraryThreadIsAttachedForOneDeliveryOnly)
{
    CLocalFrame frame(m_env);
    jobject recorder = newRecorder(m_env);
    registerFor(EKind::kStream, recorder);
    // Starts as true, so the test fails if the thread does not get as far as its check.
    bool attachedAfter = true;
    std::thread library([&] {
        // A new std::thread is unknown to the machine, so the delivery has to attach it before it
        // can call Java.
        m_handle->CB_streamArgProc(streamArg(5, 5));
        JNIEnv* after = nullptr;
        // GetEnv reports the state without attaching, so the check does not change what it
        // measures.
        attachedAfter =
            Dadad::Test::embeddedVm()->GetEnv(reinterpret_cast<void**>(&after), JNI_VERSION_1_6) != JNI_EDETACHED;
    });
    // attachedAfter is a plain bool written by the other thread; the join is what makes reading it
    // here correct.
    library.join();
    EXPECT_EQ(recorded(m_env, recorder), 1);
    EXPECT_FALSE(attachedAfter) << "detached after its delivery";
    jobject thread = lastOf(m_env, recorder, "lastThread", "Ljava/lang/Thread;");
    jclass threads = m_env->FindClass("java/lang/Thread");
    jobject current =
        checked(m_env, m_env->CallStaticObjectMethod(
                           threads, m_env->GetStaticMethodID(threads, "currentThread", "()Ljava/lang/Thread;")));
    // The recorder noted the thread it was called on. That it differs from this one shows that the
    // callback ran on the library thread itself and was not passed to another.
    EXPECT_FALSE(m_env->IsSameObject(thread, current));
}

// The five kinds, and how a delivery of each is made.
struct SDeliveryKind
{
    const char* name;
    EKind kind;
    // The exact line a delivery logs when nothing is registered for its kind.
    const char* missing;
    void (*deliver)(CJniHandle&);
};

// Two tests walk this table, one with a virtual machine and one without. The records are empty
// because neither test looks at what arrives, just at whether it does. The lambdas capture
// nothing, which lets them convert to the plain function pointer.
const SDeliveryKind kDeliveryKinds[] = {
    {"frame", EKind::kFrame, "[JNI] JobjectFrameCallbackKey jobject not found!",
     [](CJniHandle& h) { h.CB_frameArgProc(CFrame()); }},
    {"connection", EKind::kConnect, "[JNI] g_connectCallbackJobject jobject not found!",
     [](CJniHandle& h) { h.CB_connectArgProc(Vorna::GenICam::SConnectArg{}); }},
    {"stream", EKind::kStream, "[JNI] g_streamCallbackJobject jobject not found!",
     [](CJniHandle& h) { h.CB_streamArgProc(Vorna::GenICam::SStreamArg{}); }},
    {"parameter update", EKind::kParamUpdate, "[JNI] g_paramUpdataCallbackJobject jobject not found!",
     [](CJniHandle& h) { h.CB_paramUpdateProc(Vorna::GenICam::SParamUpdataArg{}); }},
    {"message channel", EKind::kMsgChannel, "[JNI] g_msgChannelCallbackJobject jobject not found!",
     [](CJniHandle& h) { h.CB_msgChannelProc(Vorna::GenICam::SMsgChannelArg{}); }},
};

TEST_F(CJniDeliveryTest, ADeliveryOfAKindWithNothingRegisteredLogsItsKindAndLeavesTheMutex)
{
    for (const SDeliveryKind& kind : kDeliveryKinds) {
        SCOPED_TRACE(kind.name);
        CLogCapture log;
        kind.deliver(*m_handle);
        EXPECT_EQ(log.count(kind.missing), 1u);
        // The mark that a delivery is running must also be removed when the delivery gives up
        // early for want of a callback.
        EXPECT_FALSE(m_handle->inOwnDelivery(kind.kind));
        CLocalFrame frame(m_env);
        jobject recorder = newRecorder(m_env);
        registerFor(kind.kind, recorder);
        // The early return above must leave the kind usable: registerFor has just taken the same
        // mutex, and this delivery has to get through.
        kind.deliver(*m_handle);
        EXPECT_EQ(recorded(m_env, recorder), 1) << "the next delivery, after a registration, arrives";
    }
}

TEST(CJniHandleWithoutMachineTest, EachDeliveryLogsThatTheMachineIsMissing)
{
    CFixtureCameras cameras;
    const TSharedPtr<CInternalCamera> internal = cameras.add("JNINOVM");
    ASSERT_TRUE(internal);
    // made, never initialised: no virtual machine
    const TSharedPtr<CJniHandle> handle = CJniHandle::create(ICameraPtr(new CCamera(internal)));
    for (const SDeliveryKind& kind : kDeliveryKinds) {
        SCOPED_TRACE(kind.name);
        CLogCapture log;
        kind.deliver(*handle);
        // The second call shows that the first returned cleanly although it could not deliver,
        // hence two lines for one kind.
        kind.deliver(*handle);
        EXPECT_EQ(log.count("[JNI] The vm is null."), 2u);
    }
}

TEST_F(CJniDeliveryTest, TheTextConversionsGiveNullForNothing)
{
    CLocalFrame frame(m_env);
    EXPECT_EQ(m_handle->cstringTojstring(m_env, nullptr), nullptr);
    // An empty Java string gives null just as a null one does, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(m_handle->jstringTocstring(m_env, checked(m_env, m_env->NewStringUTF(""))), nullptr);
    EXPECT_EQ(m_handle->jstringTocstring(m_env, nullptr), nullptr);
    // The returned array belongs to the caller and is freed with delete[], which
    // unique_ptr<char[]> takes over.
    const std::unique_ptr<char[]> text(
        m_handle->jstringTocstring(m_env, m_handle->cstringTojstring(m_env, "W\xC3\xA4rme")));
    ASSERT_NE(text, nullptr);
    // The two bytes C3 A4 are one character in UTF-8. Getting them back unchanged shows that the
    // round trip does not treat the text as single-byte characters.
    EXPECT_STREQ(text.get(), "W\xC3\xA4rme");
    EXPECT_FALSE(m_env->ExceptionCheck());
}

// ---- camera natives over the fake transport

class CJniCameraNativesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unlike the grabbing fixture, this one makes no stream source and no event subscriber.
        // They come into being through JNI_open in the test that needs them.
        ASSERT_TRUE(m_fake.camera());
        m_value = CJniCommon::getInstance().createHandle(m_env, ICameraPtr(new CCamera(m_fake.camera())));
        ASSERT_NE(m_value, 0);
        m_handle = CJniCommon::getInstance().getHandle(m_value);
    }
    void TearDown() override
    {
        m_handle.reset();
        CJniCommon::getInstance().destroyHandle(m_env, m_value);
    }
    ~CJniCameraNativesTest() override { CFakeNetwork::instance().clear(); }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_gige{"GigeVision"};
    CStreamCamera m_fake{CInternalSystem::typeGige, "JNICAMERA", Dadad::Test::Fixture::xml()};
    JNIEnv* const m_env = env();
    jlong m_value = 0;
    TSharedPtr<CJniHandle> m_handle;
};

TEST_F(CJniCameraNativesTest, AFailedOpenKeepsWhatTheHandleHeldAndAnOpenAfterCloseMakesBothAgain)
{
    // The camera is closed first so that the open that follows does the complete work, including
    // the stream and the event subscriber.
    ASSERT_TRUE(JNI_close(m_env, nullptr, m_value)) << "the fixture connected it";
    ASSERT_TRUE(JNI_open(m_env, nullptr, m_value));
    EXPECT_TRUE(JNI_isOpen(m_env, nullptr, m_value));
    // Held to the end of the test, so the objects made by the last open cannot reuse these
    // addresses and the comparisons stay meaningful.
    const auto stream = m_handle->getHandleStreamSptr();
    const auto events = m_handle->getHandleEventSubscribeSptr();
    ASSERT_TRUE(stream && events);

    EXPECT_TRUE(JNI_close(m_env, nullptr, m_value));
    EXPECT_FALSE(JNI_isOpen(m_env, nullptr, m_value));
    EXPECT_EQ(m_handle->getHandleStreamSptr(), stream) << "close keeps them";
    // Makes the fake device turn down the next open, which is how the failing path is reached.
    m_fake.state().openRefused = true;
    CLogCapture log;
    EXPECT_FALSE(JNI_open(m_env, nullptr, m_value));
    EXPECT_EQ(log.count("[JNI] Connect fail."), 1u);
    // A failed open must not replace or drop what the earlier successful one made.
    EXPECT_EQ(m_handle->getHandleStreamSptr(), stream);
    EXPECT_EQ(m_handle->getHandleEventSubscribeSptr(), events);

    m_fake.state().openRefused = false;
    ASSERT_TRUE(JNI_open(m_env, nullptr, m_value));
    EXPECT_TRUE(m_handle->getHandleStreamSptr());
    EXPECT_NE(m_handle->getHandleStreamSptr(), stream) << "made again";
    EXPECT_NE(m_handle->getHandleEventSubscribeSptr(), events);
}

TEST_F(CJniCameraNativesTest, TheTextsOfACameraNoLongerKnownAreNull)
{
    CLocalFrame frame(m_env);
    EXPECT_EQ(javaText(m_env, JNI_getSerialNumber(m_env, nullptr, m_value)), "JNICAMERA");
    jstring name = JNI_getName(m_env, nullptr, m_value);
    // Shows that the name is there while the camera is known, so the null further down is the
    // effect of the drop.
    EXPECT_NE(name, nullptr);
    m_fake.drop();
    CLogCapture log;
    EXPECT_EQ(JNI_getName(m_env, nullptr, m_value), nullptr);
    EXPECT_EQ(JNI_getKey(m_env, nullptr, m_value), nullptr);
    EXPECT_EQ(JNI_getInterfaceName(m_env, nullptr, m_value), nullptr);
    // Three getters were called, so at least three lines are expected; more do no harm.
    EXPECT_GE(log.count("camera offline"), 3u);
    EXPECT_FALSE(JNI_isOpen(m_env, nullptr, m_value));
    // Java sees a null string for an unknown camera, not an exception.
    EXPECT_FALSE(m_env->ExceptionCheck());
}

TEST_F(CJniCameraNativesTest, TheDeviceConfigurationAppendsTheFailedFeaturesAfterTheListsEntries)
{
    CLocalFrame frame(m_env);
    const std::string path = std::string(::testing::TempDir()) + "jni-device-config.xml";
    jstring file = checked(m_env, m_env->NewStringUTF(path.c_str()));
    // Writes the file that the loads below read, so the test does not depend on a prepared
    // configuration.
    ASSERT_TRUE(JNI_saveDeviceCfg(m_env, nullptr, m_value, file));
    jobject list = newObject(m_env, "java/util/ArrayList");
    jclass lists = m_env->FindClass("java/util/ArrayList");
    jstring kept = checked(m_env, m_env->NewStringUTF("kept"));
    // An entry placed before the load. It has to be still there and still first, which rules out a
    // load that clears the list or inserts at the front.
    checked(m_env, m_env->CallBooleanMethod(list, m_env->GetMethodID(lists, "add", "(Ljava/lang/Object;)Z"), kept));
    EXPECT_TRUE(JNI_loadDeviceCfg(m_env, nullptr, m_value, file, list));
    // The number of features that fail to load is not fixed here, so only a lower limit is
    // checked.
    ASSERT_GE(listSize(m_env, list), 1);
    EXPECT_EQ(listText(m_env, list, 0), "kept");
    const jint before = listSize(m_env, list);
    // No file of this name was saved, so the load fails before there is a feature to report.
    jstring missing = checked(m_env, m_env->NewStringUTF((path + ".none").c_str()));
    EXPECT_FALSE(JNI_loadDeviceCfg(m_env, nullptr, m_value, missing, list));
    EXPECT_EQ(listSize(m_env, list), before) << "a failed load leaves the list";
    CLogCapture log;
    // The file is the good one from above, so the refusal is due to the null list alone.
    EXPECT_FALSE(JNI_loadDeviceCfg(m_env, nullptr, m_value, file, nullptr));
    EXPECT_EQ(log.count("[JNI] The error list is null."), 1u);
    std::remove(path.c_str());
}

// ---- real frames: the in-process simulator's Bayer frames of an odd height. A process of its own: a fake
// transport of the tests above takes the real one's place for good.

TEST(CJniSimulatorTest, BayerFramesOfAnOddHeightConvertWithOneRowMore)
{
    // At 100 frames a second a new frame is due about every 10 ms, far inside the fetch limit. The
    // odd height of 481 is the point of the test.
    Dadad::Gvsim::SConfig config;
    config.width = 64;
    config.height = 481;
    config.pixelFormat = kBayerRG8;
    config.frameRate = 100;
    CInternalSystem::getInstance();
    Dadad::Test::CNamespaceSimulator sim("10.79.0.1", config);
    // Network namespaces depend on the rights of the environment. Without them the test is skipped
    // and does not count as failed.
    if (!sim.ok())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << sim.error();
    // Must last until the end of the test, because the simulator's address is reached from inside
    // its namespace. Declared after the simulator, it is also left before the simulator goes.
    const Dadad::Test::CNamespaceScope inside(sim.namespaceName());
    ASSERT_TRUE(inside.entered());
    const TSharedPtr<CInternalCamera> internal = Dadad::Test::findByUnicast(sim.address());
    ASSERT_TRUE(internal);
    JNIEnv* const e = env();
    CLocalFrame frame(e);
    const jlong value = CJniCommon::getInstance().createHandle(e, ICameraPtr(new CCamera(internal)));
    ASSERT_NE(value, 0);
    // Opening through the native also makes the stream source, which the grabbing below needs.
    ASSERT_TRUE(JNI_open(e, nullptr, value));
    const struct
    {
        const char* outFormat;
        jint size;
    } rows[] = {{"MONO8", 64 * 482}, {"BGR24", 3 * 64 * 482}, {"RAW", 64 * 481}};
    // Converted images have 482 rows and the raw one keeps 481: 64 * 482 = 30848 bytes as MONO8,
    // 92544 as BGR24 and 64 * 481 = 30784 as RAW. Grabbing is stopped at the end of each row, so
    // the next layout is set on a stream at rest.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.outFormat);
        ASSERT_TRUE(JNI_setImageOutFormat(e, nullptr, value, outFormat(e, row.outFormat)));
        ASSERT_TRUE(JNI_startGrabbing(e, nullptr, value, sequential(e)));
        jobject data = newFrameData(e);
        ASSERT_TRUE(JNI_getFrame(e, nullptr, value, data, kWaitMs));
        // Reported as sent by the camera for the converted layouts too.
        EXPECT_EQ(intField(e, data, "imageHeight"), 481);
        EXPECT_EQ(intField(e, data, "imageSize"), row.size);
        EXPECT_EQ(imageBytes(e, data).size(), static_cast<size_t>(row.size));
        EXPECT_TRUE(JNI_stopGrabbing(e, nullptr, value));
    }
    EXPECT_TRUE(JNI_close(e, nullptr, value));
    CJniCommon::getInstance().destroyHandle(e, value);
}

// The transport takes 16 bits: a value past them is refused, not cut (65536 would be 0 ms).
TEST(CJniSimulatorTest, AnAnswerTimeoutPastSixteenBitsIsRefusedAndLeavesTheDevicesOwn)
{
    CInternalSystem::getInstance();
    Dadad::Test::CNamespaceSimulator sim("10.79.0.1", Dadad::Gvsim::SConfig{});
    if (!sim.ok())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << sim.error();
    const Dadad::Test::CNamespaceScope inside(sim.namespaceName());
    ASSERT_TRUE(inside.entered());
    const TSharedPtr<CInternalCamera> internal = Dadad::Test::findByUnicast(sim.address());
    ASSERT_TRUE(internal);
    JNIEnv* const e = env();
    CLocalFrame frame(e);
    const jlong value = CJniCommon::getInstance().createHandle(e, ICameraPtr(new CCamera(internal)));
    ASSERT_NE(value, 0);
    ASSERT_TRUE(JNI_open(e, nullptr, value));
    EXPECT_TRUE(JNI_setGigECameraAnswerTimeout(e, nullptr, value, 3000));
    unsigned short ms = 0;
    // Read back from the camera object below the natives, so the check does not rest on the layer
    // under test.
    ASSERT_TRUE(internal->getAnswerTimeout(ms));
    EXPECT_EQ(ms, 3000);
    // Cut to 16 bits, these would become 0, 4464 and 65535, three values that look valid, which is
    // why the whole number has to be tested before it is narrowed.
    for (const jint refused : {65536, 70000, -1}) {
        SCOPED_TRACE(refused);
        CLogCapture log;
        EXPECT_FALSE(JNI_setGigECameraAnswerTimeout(e, nullptr, value, refused));
        EXPECT_EQ(log.count("[JNI] The answer timeout [" + std::to_string(refused) + "] is not expected"), 1u);
        ASSERT_TRUE(internal->getAnswerTimeout(ms));
        // Still the value set before the loop: a refused call must not change the setting on its
        // way out.
        EXPECT_EQ(ms, 3000);
    }
    EXPECT_TRUE(JNI_setGigECameraAnswerTimeout(e, nullptr, value, 65535)) << "the largest 16-bit value";
    ASSERT_TRUE(internal->getAnswerTimeout(ms));
    EXPECT_EQ(ms, 65535);
    EXPECT_TRUE(JNI_close(e, nullptr, value));
    CJniCommon::getInstance().destroyHandle(e, value);
}

}  // namespace

// The tests run on the thread that made the machine and is attached to it, so the fixtures can
// fetch their environment while their members are being initialised.
int main(int argc, char** argv)
{
    return Dadad::Test::runTestsInJvm(argc, argv);
}
