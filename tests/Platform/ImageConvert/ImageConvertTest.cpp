// The conversions: every source to each destination on small images, the packed layouts, paddings, the
// Bayer row count, and every refused argument.
#include "ImageConvert/ImageConvert.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ImageReference.h"

namespace {

using namespace Dadad::Test::Image;

using FConvert = IMGCNV_EErr (*)(const unsigned char*, IMGCNV_SImageDesc*, unsigned char*, uint32_t*, uint32_t);

// One conversion entry point with the name its failures are reported under. The tests loop over
// these so that a rule is checked for the four output formats through the same code.
struct SDest
{
    const char* name;
    FConvert convert;
};

// The position in this table is also the destination number handed to the reference function
// expected(): 0 is Mono8, 1 RGB24, 2 BGR24 and 3 BGRA32. Reordering or inserting entries without
// changing that function compares outputs of one format with references of another.
const SDest kDests[] = {{"Mono8", &IMGCNV_ConvertToMono8_Ex},
                        {"RGB24", &IMGCNV_ConvertToRGB24_Ex},
                        {"BGR24", &IMGCNV_ConvertToBGR24_Ex},
                        {"BGRA32", &IMGCNV_ConvertToBGRA32_Ex}};

struct SSize
{
    uint32_t width, height;
};

// even and odd widths and heights, 2 x 2 to 8 x 6; lines of 41 and 50 also pass through the 16-pixel loops
const SSize kSizes[] = {{2, 2}, {3, 3}, {4, 5}, {5, 2}, {7, 3}, {8, 6}, {6, 1}, {1, 4}, {41, 3}, {50, 2}};

// Converts into a buffer with a guard area after the expected length; fails the test when the guard changed.
std::vector<uint8_t> run(FConvert convert, SImage image, uint32_t method, size_t expectedLength, IMGCNV_EErr& status)
{
    // The guard lies inside the allocation, so a conversion that writes up to 64 bytes too far is
    // reported as a test failure instead of corrupting the heap.
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> out(expectedLength + kGuard, 0xA5);
    // A value that is neither 0 nor a length expected here shows whether the conversion really
    // stored its result, on success as well as on failure.
    uint32_t length = 77;
    status = convert(image.bytes.data(), &image.desc, out.data(), &length, method);
    for (size_t i = expectedLength; i < out.size(); ++i) {
        if (out[i] != 0xA5) {
            ADD_FAILURE() << "byte " << i << " written past the output length " << expectedLength;
            // One report is enough, since a single overrun usually changes many guard bytes.
            break;
        }
    }
    // The length must be the exact byte count on success and 0 on refusal, so callers of this
    // helper need to check only the status.
    EXPECT_EQ(length, status == IMGCNV_OK ? expectedLength : 0u);
    // Dropping the guard leaves a vector that can be compared directly with another result or with
    // the reference.
    out.resize(expectedLength);
    return out;
}

// Compares bytes with the reference values, which are doubles, so a tolerance of 0 demands that
// the reference is a whole number and equal. It stops at the first mismatch to keep the output
// short.
void expectNear(const std::vector<uint8_t>& actual, const std::vector<double>& wanted, double tolerance)
{
    // The loop indexes both vectors with one counter, so the sizes must agree first. A failed
    // assertion leaves only this function, and the calling test goes on.
    ASSERT_EQ(actual.size(), wanted.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - wanted[i]) > tolerance) {
            ADD_FAILURE() << "byte " << i << ": " << int{actual[i]} << ", expected " << wanted[i];
            return;
        }
    }
}

TEST(ImageConvertTest, EverySourceConvertsToEachDestinationAsDefined)
{
    std::mt19937 random(7);
    for (const SFormat& format : conversionSources()) {
        // Bayer sources are run with the demosaicing methods 0 to 2. For the others one pass with
        // method 0 is enough, as there is nothing to demosaic.
        const uint32_t methods = format.kind == EKind::kBayer ? 3 : 1;
        for (const SSize& size : kSizes) {
            // The content is drawn once per size and then shared by the destinations and methods,
            // so the reference and the encoded source in the loops below describe the same
            // picture.
            const SContent content = randomContent(format, size.width, size.height, random);
            for (uint32_t dest = 0; dest < 4; ++dest) {
                for (uint32_t method = 0; method < methods; ++method) {
                    SCOPED_TRACE(std::string(format.name) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " to " + kDests[dest].name + " method " +
                                 std::to_string(method));
                    const std::vector<double> wanted = expected(format, content, dest, method);
                    IMGCNV_EErr status = IMGCNV_FAILED;
                    const std::vector<uint8_t> out =
                        run(kDests[dest].convert, encode(format, content, 0, 0, random), method, wanted.size(), status);
                    // Without a successful status the output holds only the fill bytes, so the
                    // test ends here instead of reporting a meaningless pixel difference.
                    ASSERT_EQ(status, IMGCNV_OK);
                    // YUV results may differ by one from the reference computed in double, which
                    // leaves room for integer arithmetic and rounding. The other sources must
                    // match exactly.
                    expectNear(out, wanted, isYuv(format.kind) ? 1.0 : 0.0);
                }
            }
        }
    }
}

TEST(ImageConvertTest, PaddingsChangeNothingButWhereTheLinesLie)
{
    std::mt19937 random(11);
    for (const SFormat& format : conversionSources()) {
        SCOPED_TRACE(format.name);
        // An odd width and height make lines end inside a pixel group or packed pair in the
        // formats that have them, where a wrong line step shows first.
        const SContent content = randomContent(format, 5, 3, random);
        for (const SDest& dest : kDests) {
            SCOPED_TRACE(dest.name);
            // The index comes from the address of the entry, so the loop must bind by reference.
            // With a copy of the entry the subtraction would not give a table position.
            const size_t length = expected(format, content, static_cast<uint32_t>(&dest - kDests), 0).size();
            IMGCNV_EErr plainStatus = IMGCNV_FAILED, paddedStatus = IMGCNV_FAILED;
            // encoding draws the unused low bits: the same seed gives the same samples in both
            std::mt19937 same1(3), same2(3);
            const std::vector<uint8_t> plain =
                run(dest.convert, encode(format, content, 0, 0, same1), 0, length, plainStatus);
            const std::vector<uint8_t> padded =
                run(dest.convert, encode(format, content, 3, 5, same2), 0, length, paddedStatus);
            EXPECT_EQ(plainStatus, IMGCNV_OK);
            EXPECT_EQ(paddedStatus, IMGCNV_OK);
            // Both outputs must be identical byte for byte, even for YUV, because the same samples
            // go through the same arithmetic and only their positions differ.
            EXPECT_EQ(plain, padded);
        }
    }
}

TEST(ImageConvertTest, PackedAndWideSamplesKeepTheirTopEightBits)
{
    struct SCase
    {
        const char* name;
        uint32_t format;
        uint32_t width;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> mono;
    };
    // Each case is a single line with its expected Mono8 bytes. Mono10 stores 0x2AB as AB 02, and
    // 0x2AB >> 2 gives 0xAA. Mono12 stores 0xABC as BC 0A, and 0xABC >> 4 gives 0xAB. A Mono4p
    // nibble is repeated, so 0xF1 gives 0x11 and then 0xFF. Three Mono12Packed pixels take five
    // bytes, the third pixel having its high bits in the fourth byte.
    const SCase kCases[] = {
        // 0xABC and 0x123: high bytes first and last, the low nibbles between, the first pixel's low
        {"Mono12Packed pair", IMGCNV_PIXEL_MONO12_PACKED, 2, {0xAB, 0x3C, 0x12}, {0xAB, 0x12}},
        // 0x2AB and 0x156: bits 9..2 in bytes 0 and 2, bits 1..0 in bits 0-1 and 4-5 of byte 1
        {"Mono10Packed pair", IMGCNV_PIXEL_MONO10_PACKED, 2, {0xAA, 0x23, 0x55}, {0xAA, 0x55}},
        {"Mono12Packed odd width", IMGCNV_PIXEL_MONO12_PACKED, 3, {0x10, 0x00, 0x20, 0x30, 0x0F}, {0x10, 0x20, 0x30}},
        {"Mono12 top bits", IMGCNV_PIXEL_MONO12, 2, {0xBC, 0x0A, 0xFF, 0x0F}, {0xAB, 0xFF}},
        {"Mono10 top bits", IMGCNV_PIXEL_MONO10, 2, {0xAB, 0x02, 0x03, 0x00}, {0xAA, 0x00}},
        {"Mono12 above its range saturates", IMGCNV_PIXEL_MONO12, 1, {0x00, 0xF0}, {0xFF}},
        {"Mono4p low nibble first", IMGCNV_PIXEL_MONO4P, 3, {0xF1, 0x08}, {0x11, 0xFF, 0x88}},
        {"UYVY white and black", IMGCNV_PIXEL_YUV422_8_UYVY, 2, {128, 235, 128, 16}, {255, 0}},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        IMGCNV_SImageDesc desc{c.width, 1, 0, 0, static_cast<uint32_t>(bytes.size()), c.format};
        std::vector<uint8_t> out(c.mono.size());
        uint32_t length = 0;
        ASSERT_EQ(IMGCNV_ConvertToMono8_Ex(bytes.data(), &desc, out.data(), &length, 0), IMGCNV_OK);
        EXPECT_EQ(out, c.mono);
    }
}

TEST(ImageConvertTest, StudioRangeYuvGivesTheBt601Primaries)
{
    // BT.601 studio-range red, green and blue, as U Y V
    std::vector<uint8_t> uyv = {90, 81, 240, 54, 145, 34, 240, 41, 110};
    IMGCNV_SImageDesc desc{3, 1, 0, 0, 9, IMGCNV_PIXEL_YUV8_UYV};
    std::vector<uint8_t> rgb(9);
    uint32_t length = 0;
    ASSERT_EQ(IMGCNV_ConvertToRGB24_Ex(uyv.data(), &desc, rgb.data(), &length, 0), IMGCNV_OK);
    // The 8-bit YUV inputs are already rounded, so the primaries are not hit exactly. Red with Y
    // 81 and V 240 gives about 1.164 * 65 + 1.596 * 112 = 254.4, hence the tolerance of 2.
    const uint8_t wanted[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(rgb[i], wanted[i], 2) << "byte " << i;
}

TEST(ImageConvertTest, OddBayerHeightRepeatsTheLastLineAndOtherSourcesDoNot)
{
    struct SCase
    {
        uint32_t format, height, rows;
    };
    // Odd Bayer heights are rounded up to even, 3 to 4 and 5 to 6, but a single line stays a
    // single line. Even Bayer heights and the Mono8 source keep their count.
    const SCase kCases[] = {{IMGCNV_PIXEL_BAYER_RG8, 3, 4},
                            {IMGCNV_PIXEL_BAYER_BG12_PACKED, 5, 6},
                            {IMGCNV_PIXEL_BAYER_GB10, 1, 1},
                            {IMGCNV_PIXEL_BAYER_RG8, 4, 4},
                            {IMGCNV_PIXEL_MONO8, 3, 3}};
    // Room for five lines of four two-byte samples, which covers the largest source below. The
    // uniform value means this test checks the number of rows and not their content.
    std::vector<uint8_t> src(4 * 5 * 2, 0x40);
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.format) + " height " + std::to_string(c.height));
        IMGCNV_SImageDesc desc{4, c.height, 0, 0, static_cast<uint32_t>(src.size()), c.format};
        // Six rows of four BGRA pixels are the most a case produces, and the 16 extra bytes keep
        // the check just after the output inside the buffer.
        std::vector<uint8_t> out(4 * 4 * 6 + 16, 0xA5);
        uint32_t length = 0;
        ASSERT_EQ(IMGCNV_ConvertToBGRA32_Ex(src.data(), &desc, out.data(), &length, 0), IMGCNV_OK);
        EXPECT_EQ(length, 4 * 4 * c.rows);
        EXPECT_EQ(out[length], 0xA5);
    }
}

TEST(ImageConvertTest, RefusedArgumentsWriteNothingAndReportZeroLength)
{
    std::vector<uint8_t> src(64, 0x10);
    uint8_t* const s = src.data();
    // The flags replace one pointer argument by null at the call, so the case can still carry
    // otherwise valid values and the refusal has a single cause.
    struct SCase
    {
        const char* name;
        const uint8_t* src;
        IMGCNV_SImageDesc desc;
        bool nullDesc, nullDst, nullLength;
        uint32_t method;
        IMGCNV_EErr status;
    };
    const uint32_t kRg8 = IMGCNV_PIXEL_BAYER_RG8;
    // The short sizes are one byte below the need. Bayer 4 x 3 with padding x 2 needs (4 + 2) * 3
    // = 18, so the last line's padding counts too. Packed lines start on whole bytes: Mono12Packed
    // of width 3 takes 5 bytes a line, 10 in all, although 9 would hold the bits. A product of
    // 65536 * 65536 wraps to 0 in 32 bits and would seem to fit.
    const SCase kCases[] = {
        {"null source", nullptr, {2, 2, 0, 0, 4, kRg8}, false, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"null description", s, {}, true, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"null destination", s, {2, 2, 0, 0, 4, kRg8}, false, true, false, 0, IMGCNV_BAD_ARGUMENT},
        {"null length", s, {2, 2, 0, 0, 4, kRg8}, false, false, true, 0, IMGCNV_BAD_ARGUMENT},
        {"zero width", s, {0, 2, 0, 0, 4, kRg8}, false, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"zero height", s, {2, 0, 0, 0, 4, kRg8}, false, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"unknown demosaic method", s, {2, 2, 0, 0, 4, kRg8}, false, false, false, 3, IMGCNV_BAD_ARGUMENT},
        {"unknown method, mono source",
         s,
         {2, 2, 0, 0, 4, IMGCNV_PIXEL_MONO8},
         false,
         false,
         false,
         7,
         IMGCNV_BAD_ARGUMENT},
        {"Bayer one byte short", s, {4, 3, 0, 0, 11, kRg8}, false, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"padding x of the last line missing", s, {4, 3, 2, 0, 17, kRg8}, false, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"padding y missing", s, {4, 3, 0, 9, 20, kRg8}, false, false, false, 0, IMGCNV_BAD_ARGUMENT},
        {"Mono12 one byte short",
         s,
         {3, 2, 0, 0, 11, IMGCNV_PIXEL_MONO12},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        {"Mono12Packed odd width short",
         s,
         {3, 2, 0, 0, 9, IMGCNV_PIXEL_MONO12_PACKED},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        {"Mono4p odd width short",
         s,
         {3, 2, 0, 0, 3, IMGCNV_PIXEL_MONO4P},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        {"UYVY odd width needs a whole pair",
         s,
         {3, 2, 0, 0, 15, IMGCNV_PIXEL_YUV422_8_UYVY},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        {"YUV411 needs a whole group",
         s,
         {5, 1, 0, 0, 11, IMGCNV_PIXEL_YUV411_8_UYYVYY},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        // sizes whose products wrap 32 bits, with a data size that could never hold them
        {"65536 x 65536",
         s,
         {65536, 65536, 0, 0, 0xFFFFFFFF, IMGCNV_PIXEL_MONO8},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        {"paddings near 2^32",
         s,
         {1, 2, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFFF, IMGCNV_PIXEL_MONO8},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        // a source that fits (half a byte a pixel) but an output length beyond 32 bits
        {"output length beyond 32 bits",
         s,
         {0x80000000, 3, 0, 0, 0xC0000000, IMGCNV_PIXEL_MONO4P},
         false,
         false,
         false,
         0,
         IMGCNV_BAD_ARGUMENT},
        {"BayerGR8", s, {2, 2, 0, 0, 4, 0x01080008}, false, false, false, 0, IMGCNV_UNSUPPORTED},
        {"Mono1c", s, {2, 2, 0, 0, 4, 0x012000FF}, false, false, false, 0, IMGCNV_UNSUPPORTED},
        {"BGR8 is no conversion source",
         s,
         {2, 2, 0, 0, 12, IMGCNV_PIXEL_BGR8},
         false,
         false,
         false,
         0,
         IMGCNV_UNSUPPORTED},
        {"Mono16", s, {2, 2, 0, 0, 8, 0x01100007}, false, false, false, 0, IMGCNV_UNSUPPORTED},
    };
    for (const SCase& c : kCases) {
        for (const SDest& dest : kDests) {
            SCOPED_TRACE(std::string(c.name) + " to " + dest.name);
            // The conversion takes a pointer to a mutable description, so each call gets its own
            // copy and the table stays unchanged for the next destination.
            IMGCNV_SImageDesc desc = c.desc;
            std::vector<uint8_t> out(64, 0xA5);
            uint32_t length = 77;
            const IMGCNV_EErr status =
                dest.convert(c.src, c.nullDesc ? nullptr : &desc, c.nullDst ? nullptr : out.data(),
                             c.nullLength ? nullptr : &length, c.method);
            EXPECT_EQ(status, c.status);
            // Comparing the whole buffer shows a partial write as well, such as lines converted
            // before the refusal.
            EXPECT_EQ(out, std::vector<uint8_t>(64, 0xA5));
            // With a null length the local variable is never passed and keeps its 77, so there is
            // nothing to check.
            if (!c.nullLength) {
                EXPECT_EQ(length, 0u);
            }
        }
    }
}

// The counterpart of the short sizes refused above: one byte more and the same layouts are
// accepted. Together the two tests fix the limit from both sides.
TEST(ImageConvertTest, ExactlyFittingSourcesAreAccepted)
{
    std::vector<uint8_t> src(64, 0x10);
    std::vector<uint8_t> out(4 * 6 * 4);
    struct SCase
    {
        IMGCNV_SImageDesc desc;
    };
    // The data sizes are the exact needs: 4 * 3 = 12, (4 + 2) * 3 + 9 = 27 with paddings, 5 * 2 =
    // 10 for packed lines, 8 * 2 = 16 for two UYVY pairs a line, and 12 for the two YUV411 groups
    // that five pixels occupy.
    const SCase kCases[] = {{{4, 3, 0, 0, 12, IMGCNV_PIXEL_BAYER_RG8}},
                            {{4, 3, 2, 9, 27, IMGCNV_PIXEL_BAYER_RG8}},
                            {{3, 2, 0, 0, 10, IMGCNV_PIXEL_MONO12_PACKED}},
                            {{3, 2, 0, 0, 16, IMGCNV_PIXEL_YUV422_8_UYVY}},
                            {{5, 1, 0, 0, 12, IMGCNV_PIXEL_YUV411_8_UYYVYY}}};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.desc.nPixelFormat) + " " + std::to_string(c.desc.nDataSize));
        IMGCNV_SImageDesc desc = c.desc;
        uint32_t length = 0;
        EXPECT_EQ(IMGCNV_ConvertToRGB24_Ex(src.data(), &desc, out.data(), &length, 0), IMGCNV_OK);
    }
}

}  // namespace
