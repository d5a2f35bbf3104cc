// The C interface's image functions on a handle over a connected fake camera: the destination-size
// rule that bounds what the conversion layer writes, the refusals before and after the layer, rotation
// and flip of a small image, and the entry path (argument checks, unknown handle, closed camera).
#include <GenICam/PYXApi.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"
#include "Support/LogCapture.h"
#include "Support/PyxOpenCamera.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CPyxOpenCamera;
using Vorna::GenICam::CInternalSystem;

// The tests call the image functions on a handle opened over a fake USB transport and judge them
// by three things: the status, the reported length and which destination bytes changed. Buffers
// are filled with a marker and made larger than the size announced, so a write past the limit
// lands in memory the test owns and can be seen. Together the cases pin the order of the checks:
// null pointers first, then the handle, then the camera's connection, and the buffer size before
// the destination format. Sizes and sources are chosen so that just the check under test can
// refuse the call.
constexpr uint8_t kUntouched = 0xAB;
// Put into nDstDataLen before a call, so a refused call that still wrote a length is noticed.
constexpr uint32_t kLengthSentinel = 0x5A5A5A5A;
constexpr size_t kSlack = 16;  // bytes past the allowed size that must stay untouched
constexpr uint32_t kMono1c = 0x012000FF;
constexpr uint32_t kMono16 = 0x01100007;

// True also when from equals the buffer's size, as nothing is left to check. A stray write of the
// marker value itself would go unseen.
bool untouchedFrom(const std::vector<uint8_t>& buffer, size_t from)
{
    for (size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != kUntouched)
            return false;
    }
    return true;
}

// A conversion of a width x height source of sourceBytes bytes into a buffer of capacity bytes, of which
// nDstBufSize announces bufSize.
struct SConversion
{
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
    // Points into the two vectors above, so a copy of this struct would still refer to the buffers
    // of the original.
    _PYX_PixelConvertParam param = {};

    // capacity is what is really allocated and bufSize what the call is told; keeping them apart
    // lets a test announce too little, or far too much, without changing the memory behind it.
    SConversion(uint32_t width, uint32_t height, uint32_t format, size_t sourceBytes, uint32_t dstFormat,
                size_t capacity, uint32_t bufSize)
        : source(sourceBytes, 0x40)
        , destination(capacity, kUntouched)
    {
        // A ramp that wraps at 256 (index 37 gives 259, stored as 3), so neighbouring pixels
        // differ and the image is not flat.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i * 7);
        param.nWidth = width;
        param.nHeight = height;
        param.ePixelFormat = format;
        param.pSrcData = source.data();
        param.nSrcDataLen = static_cast<uint32_t>(source.size());
        param.eBayerDemosaic = 0;
        param.eDstPixelFormat = dstFormat;
        param.pDstBuf = destination.data();
        param.nDstBufSize = bufSize;
        param.nDstDataLen = kLengthSentinel;
    }
};

class CPYXImageProcessTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running on a handle that never opened.
    void SetUp() override { ASSERT_TRUE(m_handle.opened()); }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    // Members are built in this order and destroyed in reverse: the transport is there before the
    // handle opens its camera and outlives it.
    CFakeTransport m_usb{"USB3Vision"};
    CPyxOpenCamera m_handle{CInternalSystem::typeUsb3, "PYXIMG"};
};

// One conversion and the destination size it calls for. The source has no padding, so its length
// is width * height * sourceBytesPerPixel.
struct SSizeCase
{
    const char* name;
    uint32_t width, height, format, sourceBytesPerPixel, dstFormat;
    // Destination bytes the call must ask for; the overflow cases leave it at 0 because they never
    // use it.
    uint32_t needed;
};

// The size is width * height * destination bytes per pixel, with an odd Bayer height above one
// rounded up to even. BayerBG12 at 6 x 3 to BGR8 needs 6 * 4 * 3 = 72 bytes, not 54, while Mono10
// at 5 x 3 keeps its three rows and needs 60.
TEST_F(CPYXImageProcessTest, TheBufferMustHoldTheComputedSizeAndNothingPastItIsWritten)
{
    const SSizeCase cases[] = {
        {"BayerRG8 to RGB8", 640, 480, PYX_PIXEL_TYPE_BAYER_RG8, 1, PYX_PIXEL_TYPE_RGB8, 640 * 480 * 3},
        {"odd-height Bayer gets one more row", 640, 481, PYX_PIXEL_TYPE_BAYER_RG8, 1, PYX_PIXEL_TYPE_BGRA8,
         640 * 4 * 482},
        {"one-row Bayer stays one row", 640, 1, PYX_PIXEL_TYPE_BAYER_RG8, 1, PYX_PIXEL_TYPE_MONO8, 640},
        {"BayerBG12 odd height", 6, 3, PYX_PIXEL_TYPE_BAYER_BG12, 2, PYX_PIXEL_TYPE_BGR8, 6 * 4 * 3},
        {"Mono10 odd height is not rounded", 5, 3, PYX_PIXEL_TYPE_MONO10, 2, PYX_PIXEL_TYPE_BGRA8, 5 * 3 * 4},
        {"UYVY to Mono8", 4, 2, PYX_PIXEL_TYPE_YUV422_8_UYVY, 2, PYX_PIXEL_TYPE_MONO8, 8},
        {"RGB8 to Mono8", 3, 3, PYX_PIXEL_TYPE_RGB8, 3, PYX_PIXEL_TYPE_MONO8, 9},
    };
    for (const SSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t sourceBytes = size_t{c.width} * c.height * c.sourceBytesPerPixel;
        // One byte less than needed is announced although the memory is there, so the refusal
        // rests on nDstBufSize alone.
        SConversion tooSmall(c.width, c.height, c.format, sourceBytes, c.dstFormat, c.needed + kSlack, c.needed - 1);
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &tooSmall.param), PYX_STATUS_BUFFER_TOO_SMALL);
        EXPECT_TRUE(untouchedFrom(tooSmall.destination, 0));
        // A refusal leaves the length field as the caller set it.
        EXPECT_EQ(tooSmall.param.nDstDataLen, kLengthSentinel);

        SConversion exact(c.width, c.height, c.format, sourceBytes, c.dstFormat, c.needed + kSlack, c.needed);
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &exact.param), PYX_STATUS_OK);
        // The reported length includes the extra Bayer row, so it can exceed the bytes of the
        // visible image.
        EXPECT_EQ(exact.param.nDstDataLen, c.needed);
        EXPECT_TRUE(untouchedFrom(exact.destination, c.needed));
    }
}

// The sizes must be computed in more than 32 bits. 65536 * 21846 * 3 is 2^32 + 131072, which would
// pass as 131072. 65536 * 16383 * 4 still fits, but the row added for the odd Bayer height makes
// it exactly 2^32, which would wrap to 0.
TEST_F(CPYXImageProcessTest, SizesPastThirtyTwoBitsAreRefusedInsteadOfWrapping)
{
    const SSizeCase cases[] = {
        {"65536 x 65536 Mono8 (2^32 would wrap to 0)", 65536, 65536, PYX_PIXEL_TYPE_MONO8, 1, PYX_PIXEL_TYPE_MONO8, 0},
        {"65536 x 21846 to BGR8 (would wrap to 131072)", 65536, 21846, PYX_PIXEL_TYPE_MONO8, 1, PYX_PIXEL_TYPE_BGR8, 0},
        {"odd-height Bayer row pushes past 32 bits", 65536, 16383, PYX_PIXEL_TYPE_BAYER_RG8, 1, PYX_PIXEL_TYPE_BGRA8,
         0},
    };
    for (const SSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // the source and buffer are small: a call that got past the size test would read and write far out
        SConversion huge(c.width, c.height, c.format, 64, c.dstFormat, kSlack, UINT32_MAX);
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &huge.param), PYX_STATUS_BUFFER_TOO_SMALL);
        EXPECT_TRUE(untouchedFrom(huge.destination, 0));
    }
}

// For a destination format it cannot produce, the call still asks for four bytes a pixel, here 4 *
// 2 * 4 = 32, and tests that first: 32 bytes reach the format refusal, 31 do not.
TEST_F(CPYXImageProcessTest, AnUnsupportedDestinationIsRefusedOnlyOnceTheBufferHoldsFourBytesAPixel)
{
    constexpr uint32_t kMono10Destination = PYX_PIXEL_TYPE_MONO10;
    SConversion large(4, 2, PYX_PIXEL_TYPE_MONO8, 8, kMono10Destination, 32 + kSlack, 32);
    EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &large.param), PYX_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(untouchedFrom(large.destination, 0));
    SConversion small(4, 2, PYX_PIXEL_TYPE_MONO8, 8, kMono10Destination, 32 + kSlack, 31);
    EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &small.param), PYX_STATUS_BUFFER_TOO_SMALL);
}

// BGR8 and BGRA8 serve as destinations in other tests but are refused as sources here.
TEST_F(CPYXImageProcessTest, SourcesWithoutAKnownSizeAreRefusedAndNothingIsWritten)
{
    const uint32_t formats[] = {PYX_PIXEL_TYPE_BAYER_GR8,
                                PYX_PIXEL_TYPE_BAYER_GR12_PACKED,
                                PYX_PIXEL_TYPE_BGR8,
                                PYX_PIXEL_TYPE_BGRA8,
                                kMono16,
                                kMono1c};
    for (const uint32_t format : formats) {
        SCOPED_TRACE(format);
        // Source and buffer both get four bytes a pixel, so neither can be called too small and
        // the source format alone decides.
        SConversion conversion(4, 2, format, 4 * 2 * 4, PYX_PIXEL_TYPE_BGR8, 4 * 2 * 4 + kSlack, 4 * 2 * 4);
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &conversion.param), PYX_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(untouchedFrom(conversion.destination, 0));
    }
}

// The buffer holds exactly 4 * 4 * 3 = 48 bytes, so the size test passes and the refusal comes
// from the layer behind it. Each short source lacks one byte: 15 of 16, 19 of 20 when every line
// carries a padding byte, and 23 of 24 for packed 12-bit lines of 6 bytes.
TEST_F(CPYXImageProcessTest, TheLayersRefusalsArriveAsBadArguments)
{
    struct SCase
    {
        const char* name;
        uint32_t sourceBytes, paddingX, demosaic, format;
    } const cases[] = {
        {"source one byte short", 15, 0, 0, PYX_PIXEL_TYPE_MONO8},
        {"source short of its line padding", 4 * 5 - 1, 1, 0, PYX_PIXEL_TYPE_MONO8},
        {"packed source one byte short", 6 * 4 - 1, 0, 0, PYX_PIXEL_TYPE_MONO12_PACKED},
        {"unknown demosaic method", 16, 0, 3, PYX_PIXEL_TYPE_BAYER_RG8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SConversion conversion(4, 4, c.format, c.sourceBytes, PYX_PIXEL_TYPE_BGR8, 48 + kSlack, 48);
        // Set after construction, because SConversion leaves the padding at 0 and the demosaic
        // method at 0.
        conversion.param.nPaddingX = c.paddingX;
        conversion.param.eBayerDemosaic = c.demosaic;
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &conversion.param), PYX_STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(untouchedFrom(conversion.destination, 0));
    }
}

TEST_F(CPYXImageProcessTest, MonoToBgrReplicatesGreyAndDropsThePadding)
{
    // Each line takes 2 + 1 bytes, so the second starts at index 3, and one more byte follows the
    // last line: 2 * 3 + 1 = 7. Padding read as pixels would show up as grey 238 or 221 in the
    // output.
    const std::vector<uint8_t> source = {10, 20, 0xEE, 30, 40, 0xEE, 0xDD};  // padding x 1, padding y 1
    std::vector<uint8_t> destination(12 + kSlack, kUntouched);
    _PYX_PixelConvertParam param = {};
    param.nWidth = 2;
    param.nHeight = 2;
    param.ePixelFormat = PYX_PIXEL_TYPE_MONO8;
    param.pSrcData = source.data();
    param.nSrcDataLen = static_cast<uint32_t>(source.size());
    param.nPaddingX = 1;
    param.nPaddingY = 1;
    param.eDstPixelFormat = PYX_PIXEL_TYPE_BGR8;
    param.pDstBuf = destination.data();
    // Exactly 2 * 2 pixels * 3 bytes; the slack behind it is not announced.
    param.nDstBufSize = 12;
    ASSERT_EQ(PYX_PixelConvert(m_handle.handle(), &param), PYX_STATUS_OK);
    EXPECT_EQ(param.nDstDataLen, 12u);
    const std::vector<uint8_t> expected = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 12), expected);
    EXPECT_TRUE(untouchedFrom(destination, 12));
}

// 3 x 2 Mono8:  1 2 3
//               4 5 6
const std::vector<uint8_t> kSmallImage = {1, 2, 3, 4, 5, 6};

// At 90 degrees the left column, read upwards, becomes the top row: 4 1, then 5 2, then 6 3. At
// 270 degrees the right column, read downwards, comes first: 3 6, 2 5, 1 4. Both turn 3 x 2 into 2
// x 3, and the call writes the new size over the one passed in.
TEST_F(CPYXImageProcessTest, RotationsTurnClockwiseAndLeaveTheTurnedSizeInTheRecord)
{
    struct SCase
    {
        uint32_t angle, width, height;
        std::vector<uint8_t> expected;
    } const cases[] = {
        {PYX_ROTATION_ANGLE_90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {PYX_ROTATION_ANGLE_180, 3, 2, {6, 5, 4, 3, 2, 1}},
        {PYX_ROTATION_ANGLE_270, 2, 3, {3, 6, 2, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        std::vector<uint8_t> destination(6 + kSlack, kUntouched);
        // Built anew for each case, since the call changes nWidth and nHeight; a reused record
        // would start the next rotation with the turned size.
        _PYX_RotateImageParam param = {
            3, 2, PYX_PIXEL_TYPE_MONO8, c.angle, kSmallImage.data(), 6, destination.data(), 6, kLengthSentinel};
        ASSERT_EQ(PYX_RotateImage(m_handle.handle(), &param), PYX_STATUS_OK);
        EXPECT_EQ(param.nWidth, c.width);
        EXPECT_EQ(param.nHeight, c.height);
        EXPECT_EQ(param.nDstDataLen, 6u);
        EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 6), c.expected);
        EXPECT_TRUE(untouchedFrom(destination, 6));
    }
}

// A vertical flip swaps the two rows and keeps the order inside them; a horizontal one reverses
// each row in place, so 1 2 3 becomes 3 2 1.
TEST_F(CPYXImageProcessTest, FlipsMirrorRowsOrColumnsAndKeepTheSize)
{
    struct SCase
    {
        uint32_t type;
        std::vector<uint8_t> expected;
    } const cases[] = {
        {PYX_FLIP_VERTICAL, {4, 5, 6, 1, 2, 3}},
        {PYX_FLIP_HORIZONTAL, {3, 2, 1, 6, 5, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> destination(6 + kSlack, kUntouched);
        _PYX_FlipImageParam param = {
            3, 2, PYX_PIXEL_TYPE_MONO8, c.type, kSmallImage.data(), 6, destination.data(), 6, kLengthSentinel};
        ASSERT_EQ(PYX_FlipImage(m_handle.handle(), &param), PYX_STATUS_OK);
        // Unlike a rotation by 90 degrees, a flip has no reason to change the size fields.
        EXPECT_EQ(param.nWidth, 3u);
        EXPECT_EQ(param.nHeight, 2u);
        EXPECT_EQ(param.nDstDataLen, 6u);
        EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 6), c.expected);
        EXPECT_TRUE(untouchedFrom(destination, 6));
    }
}

// The source length is compared with the buffer size before the format is looked at: BGRA8 with 7
// bytes for a buffer of 6 reports the small buffer, while with 24 and 24 it reports the format. A
// source shorter than the image, 5 of 6 bytes or 17 of 18 for RGB8, is a bad argument.
TEST_F(CPYXImageProcessTest, RotationAndFlipRefusalsWriteNothingAndKeepTheSize)
{
    struct SCase
    {
        const char* name;
        // Picks the function under test, and with it whether choice is a flip type or a rotation
        // angle.
        bool flip;
        uint32_t format, choice, sourceLength, bufSize;
        int32_t status;
    } const cases[] = {
        {"angle 3", false, PYX_PIXEL_TYPE_MONO8, 3, 6, 6, PYX_STATUS_NOT_SUPPORTED},
        {"flip type 2", true, PYX_PIXEL_TYPE_MONO8, 2, 6, 6, PYX_STATUS_NOT_SUPPORTED},
        {"BGRA8 rotation", false, PYX_PIXEL_TYPE_BGRA8, 0, 24, 24, PYX_STATUS_NOT_SUPPORTED},
        {"BGRA8 flip", true, PYX_PIXEL_TYPE_BGRA8, 0, 24, 24, PYX_STATUS_NOT_SUPPORTED},
        {"source longer than the buffer, before the format", false, PYX_PIXEL_TYPE_BGRA8, 0, 7, 6,
         PYX_STATUS_BUFFER_TOO_SMALL},
        {"flip source longer than the buffer", true, PYX_PIXEL_TYPE_MONO8, 0, 6, 5, PYX_STATUS_BUFFER_TOO_SMALL},
        {"rotation source short of the image", false, PYX_PIXEL_TYPE_MONO8, 0, 5, 6, PYX_STATUS_BAD_ARGUMENT},
        {"RGB8 flip source short of the image", true, PYX_PIXEL_TYPE_RGB8, 1, 17, 18, PYX_STATUS_BAD_ARGUMENT},
    };
    // 24 bytes cover 3 x 2 pixels at four bytes each, the longest source length in the table, so
    // no announced length runs past the real memory.
    const std::vector<uint8_t> source(24, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> destination(24 + kSlack, kUntouched);
        int32_t status = PYX_STATUS_OK;
        // Copied out of the branch's own record, so the checks below serve both functions.
        // Starting at 0 keeps them from passing by accident.
        uint32_t width = 0;
        uint32_t height = 0;
        if (c.flip) {
            _PYX_FlipImageParam param = {
                3, 2, c.format, c.choice, source.data(), c.sourceLength, destination.data(), c.bufSize, 0};
            status = PYX_FlipImage(m_handle.handle(), &param);
            width = param.nWidth;
            height = param.nHeight;
        } else {
            _PYX_RotateImageParam param = {
                3, 2, c.format, c.choice, source.data(), c.sourceLength, destination.data(), c.bufSize, 0};
            status = PYX_RotateImage(m_handle.handle(), &param);
            width = param.nWidth;
            height = param.nHeight;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(width, 3u);
        EXPECT_EQ(height, 2u);
        EXPECT_TRUE(untouchedFrom(destination, 0));
    }
}

// With both the handle and the record null the answer is a bad argument, not an unknown handle,
// which shows which check comes first.
TEST_F(CPYXImageProcessTest, NullPointersAreBadArgumentsBeforeTheHandleIsLookedUp)
{
    std::vector<uint8_t> buffer(64);
    _PYX_PixelConvertParam convert = {};
    _PYX_RotateImageParam rotate = {};
    _PYX_FlipImageParam flip = {};
    _PYX_RecordFrameInfoParam frame = {};
    _PYX_RecordParam record = {};
    EXPECT_EQ(PYX_PixelConvert(nullptr, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_RotateImage(nullptr, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_FlipImage(nullptr, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_InputOneFrame(nullptr, nullptr), PYX_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(PYX_OpenRecord(nullptr, nullptr), PYX_STATUS_BAD_ARGUMENT);
    // Leaves out one pointer at a time, so a function that tests only one of the two is caught.
    for (int missing = 0; missing < 2; ++missing) {
        SCOPED_TRACE(missing == 0 ? "no source" : "no destination");
        void* source = missing == 0 ? nullptr : buffer.data();
        void* destination = missing == 1 ? nullptr : buffer.data();
        convert.pSrcData = rotate.pSrcData = flip.pSrcData = source;
        convert.pDstBuf = rotate.pDstBuf = flip.pDstBuf = destination;
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &convert), PYX_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(PYX_RotateImage(m_handle.handle(), &rotate), PYX_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(PYX_FlipImage(m_handle.handle(), &flip), PYX_STATUS_BAD_ARGUMENT);
    }
    // The zeroed records still hold a null data pointer and a null path here.
    EXPECT_EQ(PYX_InputOneFrame(m_handle.handle(), &frame), PYX_STATUS_BAD_ARGUMENT) << "no data";
    EXPECT_EQ(PYX_OpenRecord(m_handle.handle(), &record), PYX_STATUS_BAD_ARGUMENT) << "no path";

    // The address of a local variable is a non-null pointer that was never handed out as a handle.
    int notAHandle = 0;
    // All pointers are now set, so the null checks pass and the lookup decides. The sizes are
    // still 0, which shows that the lookup also precedes the size checks.
    convert.pSrcData = rotate.pSrcData = flip.pSrcData = frame.pData = buffer.data();
    convert.pDstBuf = rotate.pDstBuf = flip.pDstBuf = buffer.data();
    record.pRecordFilePath = "unused.mp4";
    EXPECT_EQ(PYX_PixelConvert(&notAHandle, &convert), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_EQ(PYX_RotateImage(&notAHandle, &rotate), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_EQ(PYX_FlipImage(&notAHandle, &flip), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_EQ(PYX_InputOneFrame(&notAHandle, &frame), PYX_STATUS_NO_SUCH_HANDLE);
    EXPECT_EQ(PYX_OpenRecord(&notAHandle, &record), PYX_STATUS_NO_SUCH_HANDLE);
    // Closing takes no record, so the lookup is the first thing that can refuse it.
    EXPECT_EQ(PYX_CloseRecord(&notAHandle), PYX_STATUS_NO_SUCH_HANDLE);
}

// Disconnecting the camera underneath leaves the handle known but the camera closed, so the calls
// fail at the connection check and not at the lookup. The error lines draw on one budget that all
// these functions share.
TEST_F(CPYXImageProcessTest, AClosedCameraFailsEveryFunctionWithOnlyFiveErrorLinesAfterAnOpen)
{
    m_handle.fake().camera()->disConnect();  // the open refilled the budget
    std::vector<uint8_t> source(8, 1);
    std::vector<uint8_t> destination(8 * 4, kUntouched);
    _PYX_PixelConvertParam convert = {};
    convert.nWidth = 4;
    convert.nHeight = 2;
    convert.ePixelFormat = PYX_PIXEL_TYPE_MONO8;
    convert.pSrcData = source.data();
    convert.nSrcDataLen = 8;
    convert.eDstPixelFormat = PYX_PIXEL_TYPE_MONO8;
    convert.pDstBuf = destination.data();
    // 4 * 2 * 1 = 8 bytes for both source and destination: the arguments are valid, and the closed
    // camera is the one reason left to fail.
    convert.nDstBufSize = 8;
    // Created after the disconnect, so only lines logged by the calls below are counted.
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    // One call more than the budget of five: the sixth still fails, but no longer logs at error
    // level.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(PYX_PixelConvert(m_handle.handle(), &convert), PYX_STATUS_FAILED);
    const std::string line = "Pixel convert failed because of device is closed or offline! SerialNumber=[PYXIMG]";
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, line), 5u) << log.dump();
    EXPECT_TRUE(untouchedFrom(destination, 0));

    _PYX_RotateImageParam rotate = {4, 2, PYX_PIXEL_TYPE_MONO8, 0, source.data(), 8, destination.data(), 8, 0};
    _PYX_FlipImageParam flip = {4, 2, PYX_PIXEL_TYPE_MONO8, 0, source.data(), 8, destination.data(), 8, 0};
    _PYX_RecordFrameInfoParam frame = {source.data(), 8, 0, 0, PYX_PIXEL_TYPE_MONO8};
    // These arguments are valid too, so the failures come from the connection check.
    EXPECT_EQ(PYX_RotateImage(m_handle.handle(), &rotate), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_FlipImage(m_handle.handle(), &flip), PYX_STATUS_FAILED);
    EXPECT_EQ(PYX_InputOneFrame(m_handle.handle(), &frame), PYX_STATUS_FAILED);
    // the budget is spent: these lines go at trace level, which the capture cannot tell from its own level
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "failed because of device is closed or offline!"), 5u) << log.dump();
    EXPECT_EQ(rotate.nWidth, 4u) << "the gate comes before the rotation";
    EXPECT_TRUE(untouchedFrom(destination, 0));
}

}  // namespace
