// The C interface's handle registry, its frame-handle set, its IPv4 text helpers, and what the calls
// that callers poll print for a handle that is gone.
#include "GenICam/Src/PYXAPI/PYXCommon.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CLogCapture;
using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::ICameraPtr;

// Priority passed to log.count together with the message text wherever a test expects error lines.
constexpr int kError = KXlog4cpp::PRIORITY_ERROR;

// Pins the accepted grammar row by row: four numbers from 0 to 255 joined by dots, with leading
// white space and trailing text tolerated. A missing part, a sign, an empty part, a number too
// large for its byte or for an integer, an empty text and a null pointer give -1.
TEST(CPYXCCommonTest, DottedQuadTextsReadAsTheirNumberOrMinusOne)
{
    const struct
    {
        const char* text;
        int64_t value;
    } rows[] = {
        {"192.168.1.10", 0xC0A8010ALL},
        {"255.255.255.255", 0xFFFFFFFFLL},  // a valid result, distinct from -1
        {"0.0.0.0", 0},
        {"  10.0.0.1", 0x0A000001LL},   // white space before a number
        {"10.0.0.1xyz", 0x0A000001LL},  // text after the fourth number
        {"1.2.3", -1},
        {"192.168.1.256", -1},
        {"-1.2.3.4", -1},
        {"1.-2.3.4", -1},
        {"1..2.3", -1},
        {"99999999999999999999.1.1.1", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& row : rows) {
        // The null row needs a printable label of its own, while the other rows are named by their
        // text.
        SCOPED_TRACE(row.text == nullptr ? "(null)" : row.text);
        EXPECT_EQ(CPYXCCommon::ipStrToIntVal(row.text), row.value);
    }
}

// The reverse direction, with the same byte order as the parser. Both ends of the 32-bit range are
// included, so 0 still prints four parts and the top bit is not taken for a sign.
TEST(CPYXCCommonTest, NumbersGiveTheirDottedTextMostSignificantByteFirst)
{
    EXPECT_STREQ(CPYXCCommon::intValToIpStr(0xC0A8010Au).c_str(), "192.168.1.10");
    EXPECT_STREQ(CPYXCCommon::intValToIpStr(0xFFFFFFFFu).c_str(), "255.255.255.255");
    EXPECT_STREQ(CPYXCCommon::intValToIpStr(0).c_str(), "0.0.0.0");
    EXPECT_EQ(CPYXCCommon::ipStrToIntVal(CPYXCCommon::intValToIpStr(0x0A000001u).c_str()), 0x0A000001LL);
}

// A camera whose key the test chooses, nothing else answered.
class CKeyCamera final : public ICamera
{
public:
    // Keeps the key pointer without copying the characters, so the text must outlive the camera.
    // The tests pass string literals, which do, or null. The interface type matters to the mask
    // test alone and defaults to 0 elsewhere.
    explicit CKeyCamera(const char* key, int interfaceType = 0)
        : m_key(key)
        , m_interfaceType(interfaceType)
    {}
    int getType() const override { return 0; }
    const char* getName() override { return nullptr; }
    // Hands back the pointer as given, so a null or empty key reaches the registry unchanged.
    const char* getKey() override { return m_key; }
    bool connect(ECameraAccessPermission) override { return false; }
    bool disConnect() override { return false; }
    bool isConnected() override { return false; }
    const char* getInterfaceName() override { return nullptr; }
    // Not range checked, so that the mask test can pass values such as 5 and -1 through to the
    // code under test.
    int getInterfaceType() const override { return m_interfaceType; }
    bool downLoadGenICamXML(const char*) override { return false; }
    size_t readUserPrivateData(void*, size_t) override { return 0; }
    size_t writeUserPrivateData(const void*, size_t) override { return 0; }
    const char* getVendorName() override { return nullptr; }
    const char* getModelName() override { return nullptr; }
    const char* getSerialNumber() override { return nullptr; }
    const char* getDeviceVersion() override { return nullptr; }
    size_t writeUARTData(const void*, size_t) override { return 0; }
    size_t readUARTData(void*, size_t) override { return 0; }
    const char* getManufactureInfo() override { return nullptr; }
    int saveDeviceCfg(const char*) override { return 0; }
    int loadDeviceCfg(const char*, Vorna::Infra::TVector<Vorna::Infra::CString>&) override { return 0; }

private:
    const char* m_key;
    int m_interfaceType;
};

// Types 0 to 3 become a single bit, 1 shifted left by the type: type 2 gives 4. The values 5 and
// -1 outside that range give all bits set instead of a shifted bit.
TEST(CPYXCCommonTest, InterfaceTypesMapToTheirMaskBits)
{
    const struct
    {
        int interfaceType;
        uint32_t bit;
    } rows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {5, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interfaceType);
        EXPECT_EQ(CPYXCCommon::getInterfaceType(ICameraPtr(new CKeyCamera("K", row.interfaceType))), row.bit);
    }
    // A null camera pointer gets the same all-ones answer as an unknown type, so the pointer has
    // to be checked before the camera is asked for its type.
    EXPECT_EQ(CPYXCCommon::getInterfaceType(ICameraPtr()), 0xFFFFFFFFu);
}

// The registry looks cameras up by key text, not by object address. Two creates for one key share
// one handle, and they are not counted: a single destroy ends it for both callers.
TEST(CPYXCCommonTest, OneHandlePerCameraKeyUntilItIsDestroyed)
{
    // One registry serves the whole process, so its entries outlive a test. Each test that creates
    // device handles therefore uses keys of its own and destroys the handles again; with a
    // leftover entry, a later create for the same key would return the old handle.
    CPYXCCommon& registry = CPYXCCommon::getInstance();
    const ICameraPtr camera(new CKeyCamera("Registry:ONE"));
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(registry.createHandle(&first, camera), PYX_STATUS_OK);
    // another object for the same key is the same handle
    ASSERT_EQ(registry.createHandle(&second, ICameraPtr(new CKeyCamera("Registry:ONE"))), PYX_STATUS_OK);
    EXPECT_EQ(first, second);
    // The second create passed a different camera object with an equal key. The handle must still
    // lead to the first one, so the later object is not swapped in under callers already using the
    // handle.
    EXPECT_EQ(registry.getDeviceHandlePtr(first)->getCameraSptr().get(), camera.get()) << "the first camera is kept";

    EXPECT_EQ(registry.destroyHandle(first), PYX_STATUS_OK);
    EXPECT_FALSE(registry.getDeviceHandlePtr(second)) << "gone for every holder of the value";
    // The second variable holds the same value as the first, so destroying through it is a
    // repeated destroy and must be reported as an unknown handle.
    EXPECT_EQ(registry.destroyHandle(second), PYX_STATUS_NO_SUCH_HANDLE);
}

// Three ways to lack a key are refused alike: no camera, a null key and an empty key. An empty key
// must not be registered, or all cameras without a key would share one handle.
TEST(CPYXCCommonTest, CamerasWithoutKeyGetNoHandleAndTheOutValueStays)
{
    CPYXCCommon& registry = CPYXCCommon::getInstance();
    CLogCapture log;
    // The address of a local serves as a marker that is neither null nor a handle from the
    // registry. Both clearing the out value and storing something in it would therefore show up in
    // the comparison below.
    void* const untouched = &log;
    void* handle = untouched;
    EXPECT_EQ(registry.createHandle(&handle, ICameraPtr()), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(registry.createHandle(&handle, ICameraPtr(new CKeyCamera(nullptr))), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(registry.createHandle(&handle, ICameraPtr(new CKeyCamera(""))), PYX_STATUS_NO_RESOURCE);
    EXPECT_EQ(handle, untouched);
    EXPECT_EQ(log.count(kError, "The cameraSptr is NULL!"), 3u);
}

// Callers can pass any pointer-sized value as a handle. The registry must look it up by value
// among those it knows and not follow it, since it may point to memory that holds no handle or is
// no longer allocated.
TEST(CPYXCCommonTest, ValuesNeverCreatedAreComparedNotRead)
{
    CPYXCCommon& registry = CPYXCCommon::getInstance();
    // a local full of garbage and the address of freed memory: the sanitizer build sees any read
    unsigned char garbage[64];
    // A non-zero fill means that code treating the buffer as an object would find wild pointers in
    // it, not nulls that an ordinary check would catch.
    std::memset(garbage, 0xA5, sizeof(garbage));
    void* freed = nullptr;
    {
        // The inner block ends the test's own reference to the camera as well, before the value is
        // tried again in the loop.
        const ICameraPtr camera(new CKeyCamera("Registry:FREED"));
        ASSERT_EQ(registry.createHandle(&freed, camera), PYX_STATUS_OK);
        ASSERT_EQ(registry.destroyHandle(freed), PYX_STATUS_OK);
    }
    // Starts after the create and destroy above, so the count at the end covers the loop alone.
    CLogCapture log;
    for (void* value : {static_cast<void*>(garbage), freed, static_cast<void*>(nullptr)}) {
        EXPECT_FALSE(registry.getDeviceHandlePtr(value));
        EXPECT_EQ(registry.destroyHandle(value), PYX_STATUS_NO_SUCH_HANDLE);
    }
    // The loop makes six calls and three error lines are expected, so the lookup and the destroy
    // do not both report the same value.
    EXPECT_EQ(log.count(kError, "The handleSptr is NULL!"), 3u);
}

// Follows a frame record through its life: adding passes ownership to the registry and yields a
// value, finding leaves the record in place, and taking removes it. Taking the same value again
// gives null, which is what makes a double release harmless to other records.
TEST(CPYXCCommonTest, FrameHandlesAreKnownUntilTakenBack)
{
    CPYXCCommon& registry = CPYXCCommon::getInstance();
    void* const value = registry.addFrameHandle(std::make_unique<Vorna::GenICam::SFrameHandle>());
    EXPECT_NE(registry.findFrameHandle(value), nullptr);
    unsigned char garbage[16] = {};
    // The buffer is a valid address but was never returned by addFrameHandle, so the lookup must
    // miss.
    EXPECT_EQ(registry.findFrameHandle(garbage), nullptr);
    EXPECT_NE(registry.takeFrameHandle(value), nullptr);
    EXPECT_EQ(registry.takeFrameHandle(value), nullptr) << "a second release finds nothing";
}

// Freed objects' addresses come back for the next ones: values must not, or a stale copy of a released
// frame record releases the frame taken after it, and a destroyed handle's value drives the next camera.
TEST(CPYXCCommonTest, AValueTakenBackIsNeverGivenOutAgain)
{
    CPYXCCommon& registry = CPYXCCommon::getInstance();
    void* const stale = registry.addFrameHandle(std::make_unique<Vorna::GenICam::SFrameHandle>());
    ASSERT_NE(registry.takeFrameHandle(stale), nullptr);
    // Added straight after the release, when an allocator is likely to reuse the address just
    // freed. Values derived from object addresses could then be equal here.
    void* const next = registry.addFrameHandle(std::make_unique<Vorna::GenICam::SFrameHandle>());
    EXPECT_NE(next, stale);
    EXPECT_EQ(registry.takeFrameHandle(stale), nullptr) << "the stale copy leaves the newer frame alone";
    // Taking the new record last proves that the attempt with the stale value did not remove it.
    EXPECT_NE(registry.takeFrameHandle(next), nullptr);

    void* destroyed = nullptr;
    ASSERT_EQ(registry.createHandle(&destroyed, ICameraPtr(new CKeyCamera("Registry:STALE"))), PYX_STATUS_OK);
    ASSERT_EQ(registry.destroyHandle(destroyed), PYX_STATUS_OK);
    void* remade = nullptr;
    // The same key is used on purpose. A key leads to one handle only while that handle lives;
    // after a destroy, the next create must produce a different value.
    ASSERT_EQ(registry.createHandle(&remade, ICameraPtr(new CKeyCamera("Registry:STALE"))), PYX_STATUS_OK);
    EXPECT_NE(remade, destroyed);
    // Checked while the remade handle is live, so the old value has a camera with the same key
    // that it could wrongly lead to.
    EXPECT_FALSE(registry.getDeviceHandlePtr(destroyed));
    EXPECT_EQ(registry.destroyHandle(remade), PYX_STATUS_OK);
}

// Collects what the library writes to standard error (its default log configuration's only appender)
// while it lives.
class CStandardErrorCapture
{
public:
    // Swaps the stream's buffer in the initializer and keeps the old one. This relies on m_text
    // being declared before m_previous: members are built in declaration order, and the text
    // stream must exist before its buffer is installed.
    CStandardErrorCapture()
        : m_previous(std::cerr.rdbuf(m_text.rdbuf()))
    {}
    // Puts the old buffer back before m_text is destroyed; otherwise std::cerr would go on writing
    // into a dead buffer. Nested captures have to end in reverse order for the same reason.
    ~CStandardErrorCapture() { std::cerr.rdbuf(m_previous); }
    // A copy would restore the stream a second time, possibly after another capture had been
    // installed.
    CStandardErrorCapture(const CStandardErrorCapture&) = delete;
    CStandardErrorCapture& operator=(const CStandardErrorCapture&) = delete;

    std::string text() const { return m_text.str(); }

private:
    // Must stay above m_previous, whose initializer uses this stream's buffer.
    std::stringstream m_text;
    std::streambuf* m_previous;
};

// A program that polls a handle it closed and destroyed would flood standard error otherwise.
TEST(CPYXCCommonTest, PolledCallsOnADestroyedHandlePrintNothingUnderTheDefaultConfiguration)
{
    // No CLogCapture here, unlike the tests above, because the behaviour under test belongs to the
    // default log configuration.
    CPYXCCommon& registry = CPYXCCommon::getInstance();
    void* handle = nullptr;
    ASSERT_EQ(registry.createHandle(&handle, ICameraPtr(new CKeyCamera("Registry:POLLED"))), PYX_STATUS_OK);
    ASSERT_EQ(registry.destroyHandle(handle), PYX_STATUS_OK);
    unsigned char bytes[16] = {};
    uint32_t length = sizeof(bytes);
    _PYX_Frame frame = {};
    frame.frameHandle = bytes;  // not a frame the library gave out
    _PYX_Frame clone = {};
    _PYX_ChunkDataInfo chunk = {};
    _PYX_StreamStatsInfo statistics = {};
    unsigned char target[16] = {};
    _PYX_RotateImageParam rotate = {};
    // Source and destination are real buffers in the image requests, so a null pointer cannot be
    // the ground for the refusal and the result speaks for the handle.
    rotate.pSrcData = bytes;
    rotate.pDstBuf = target;
    _PYX_FlipImageParam flip = {};
    flip.pSrcData = bytes;
    flip.pDstBuf = target;
    _PYX_PixelConvertParam convert = {};
    convert.pSrcData = bytes;
    convert.pDstBuf = target;
    _PYX_RecordFrameInfoParam record = {};
    record.pData = bytes;
    const struct
    {
        const char* function;
        // Wraps calls of different signatures in one type. The lambdas capture the locals above by
        // reference and run later, in the loop, so those locals must stay in scope until it ends.
        std::function<int()> call;
        // The two calls that answer yes or no are turned into 1 or 0, so that they fit beside the
        // status codes; a handle that is gone counts as not open and not grabbing.
        int result;
    } rows[] = {
        {"PYX_IsOpen", [&] { return PYX_IsOpen(handle) ? 1 : 0; }, 0},
        {"PYX_IsGrabbing", [&] { return PYX_IsGrabbing(handle) ? 1 : 0; }, 0},
        {"PYX_GetFrame", [&] { return PYX_GetFrame(handle, &clone, 0); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_CloneFrame", [&] { return PYX_CloneFrame(handle, &frame, &clone); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_ReleaseFrame", [&] { return PYX_ReleaseFrame(handle, &frame); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_GetChunkDataByIndex", [&] { return PYX_GetChunkDataByIndex(handle, &frame, 0, &chunk); },
         PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_GetStatisticsInfo", [&] { return PYX_GetStatisticsInfo(handle, &statistics); },
         PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_ReadUARTData", [&] { return PYX_ReadUARTData(handle, bytes, &length); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_WriteUARTData", [&] { return PYX_WriteUARTData(handle, bytes, &length); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_ReadUserPrivateData", [&] { return PYX_ReadUserPrivateData(handle, bytes, &length); },
         PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_WriteUserPrivateData", [&] { return PYX_WriteUserPrivateData(handle, bytes, &length); },
         PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_RotateImage", [&] { return PYX_RotateImage(handle, &rotate); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_FlipImage", [&] { return PYX_FlipImage(handle, &flip); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_PixelConvert", [&] { return PYX_PixelConvert(handle, &convert); }, PYX_STATUS_NO_SUCH_HANDLE},
        {"PYX_InputOneFrame", [&] { return PYX_InputOneFrame(handle, &record); }, PYX_STATUS_NO_SUCH_HANDLE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        // A fresh capture for each row ties any output to that row's call, and the stream is
        // restored before the next one starts.
        const CStandardErrorCapture captured;
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(captured.text(), "");
    }
    // the capture sees what the default configuration prints: a call outside the list still reports
    const CStandardErrorCapture captured;
    // The control for the loop above: without a call that does print, empty captures could just as
    // well mean that the capture missed the library's output.
    EXPECT_EQ(PYX_Open(handle), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_NE(captured.text().find("The handleSptr is NULL!"), std::string::npos) << captured.text();
}

}  // namespace
