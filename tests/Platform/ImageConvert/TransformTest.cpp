// Rotations and flips of a 3 x 2 image in each accepted format, and their refusals.
#include "ImageConvert/ImageConvert.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using FTransform = IMGCNV_EErr (*)(const unsigned char*, IMGCNV_SImageDesc*, unsigned char*, uint32_t*);

// The image   a b c      rotated 90:  d a      180:  f e d      270:  c f      vertical:  d e f
//             d e f                   e b            c b a            b e      horizontal: c b a
//                                     f c                             a d                  f e d
struct STransform
{
    const char* name;
    FTransform transform;
    uint32_t width, height;  // of the result
    const char* order;       // the source pixels in output order
};

const STransform kTransforms[] = {
    {"rotate 90", &IMGCNV_RotationToAngle90, 2, 3, "daebfc"},
    {"rotate 180", &IMGCNV_RotationToAngle180, 3, 2, "fedcba"},
    {"rotate 270", &IMGCNV_RotationToAngle270, 2, 3, "cfbead"},
    {"flip vertical", &IMGCNV_FlipToVertical, 3, 2, "defabc"},
    {"flip horizontal", &IMGCNV_FlipToHorizontal, 3, 2, "cbafed"},
};

// A pixel format under test, with the bytes per pixel from which the tests work out line lengths
// and result sizes.
struct SFormat
{
    const char* name;
    uint32_t code;
    uint32_t pixelBytes;
};

const SFormat kFormats[] = {
    {"Mono8", IMGCNV_PIXEL_MONO8, 1}, {"RGB8", IMGCNV_PIXEL_RGB8, 3}, {"BGR8", IMGCNV_PIXEL_BGR8, 3}};

// Pixel a..f byte k is 16 * (index + 1) + k, so every byte names its pixel and channel.
std::vector<uint8_t> pixels(const char* order, uint32_t pixelBytes)
{
    std::vector<uint8_t> out;
    // The order string ends the loop with its terminator. With 3 bytes per pixel "da" gives 64,
    // 65, 66, 16, 17, 18; the highest value, byte 2 of pixel f, is 98, so neither the 0xEE padding
    // nor the 0xA5 fill can pass for a pixel.
    for (const char* p = order; *p != '\0'; ++p)
        for (uint32_t k = 0; k < pixelBytes; ++k)
            out.push_back(static_cast<uint8_t>(16 * (*p - 'a' + 1) + k));
    return out;
}

TEST(TransformTest, EachTransformMovesThePixelsOfA3x2ImageAndReportsItsSize)
{
    for (const SFormat& format : kFormats) {
        for (const STransform& t : kTransforms) {
            SCOPED_TRACE(std::string(format.name) + " " + t.name);
            // Zero padding covers contiguous lines, and 2 shows that the junk is skipped and that
            // the result comes out without padding.
            for (uint32_t paddingX : {0u, 2u}) {
                // the source lines each carry paddingX junk bytes
                std::vector<uint8_t> src;
                const std::vector<uint8_t> plain = pixels("abcdef", format.pixelBytes);
                for (uint32_t y = 0; y < 2; ++y) {
                    src.insert(src.end(), plain.begin() + y * 3 * format.pixelBytes,
                               plain.begin() + (y + 1) * 3 * format.pixelBytes);
                    src.insert(src.end(), paddingX, 0xEE);
                }
                // The data size counts the padding of both lines: with paddingX 2 it is 2 * (3 +
                // 2) = 10 bytes for Mono8 and 2 * (9 + 2) = 22 for RGB8.
                IMGCNV_SImageDesc desc{3, 2, paddingX, 0, static_cast<uint32_t>(src.size()), format.code};
                // The 8 bytes past the result are a guard: they must still hold 0xA5 afterwards,
                // or the transform wrote beyond its output.
                std::vector<uint8_t> out(6 * format.pixelBytes + 8, 0xA5);
                uint32_t length = 0;
                // The checks below slice out by length, so a failed call has to end the test here.
                ASSERT_EQ(t.transform(src.data(), &desc, out.data(), &length), IMGCNV_OK);
                EXPECT_EQ(length, 6 * format.pixelBytes);
                // The description is input and output at once: it goes in as 3 x 2 and comes back
                // with the size of the result, 2 x 3 after a quarter turn.
                EXPECT_EQ(desc.nWidth, t.width);
                EXPECT_EQ(desc.nHeight, t.height);
                const std::vector<uint8_t> wanted = pixels(t.order, format.pixelBytes);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), wanted);
                EXPECT_EQ(std::vector<uint8_t>(out.begin() + length, out.end()), std::vector<uint8_t>(8, 0xA5));
            }
        }
    }
}

// Where output pixel (x, y) of an image w x h (after the transform) comes from in a source sw pixels wide.
size_t sourceIndex(size_t t, size_t x, size_t y, size_t sw, size_t sh)
{
    // The case numbers are positions in kTransforms, so the two must keep the same order. x and y
    // run over the result, while sw and sh are the size of the source. Rotating the 3 x 2 image by
    // 90 degrees takes output (0, 0) from (2 - 1 - 0) * 3 + 0 = 3, which is d, and output (1, 0)
    // from 0, which is a.
    switch (t) {
    case 0:
        return (sh - 1 - x) * sw + y;
    case 1:
        return (sh - 1 - y) * sw + (sw - 1 - x);
    case 2:
        return x * sw + (sw - 1 - y);
    case 3:
        return (sh - 1 - y) * sw + x;
    default:
        return y * sw + (sw - 1 - x);
    }
}

TEST(TransformTest, LinesLongerThanTheBlockLoopsMoveLikeTheirDefinition)
{
    constexpr uint32_t kW = 37, kH = 35;  // past the 16-byte and 32-pixel blocks, not a multiple of either
    std::mt19937 random(3);
    for (const SFormat& format : kFormats) {
        std::vector<uint8_t> src(kW * kH * format.pixelBytes);
        for (uint8_t& v : src)
            v = static_cast<uint8_t>(random());
        // The bound is the number of entries in kTransforms, and t also selects the formula in
        // sourceIndex.
        for (size_t t = 0; t < 5; ++t) {
            SCOPED_TRACE(std::string(format.name) + " " + kTransforms[t].name);
            IMGCNV_SImageDesc desc{kW, kH, 0, 0, static_cast<uint32_t>(src.size()), format.code};
            std::vector<uint8_t> out(src.size());
            uint32_t length = 0;
            ASSERT_EQ(kTransforms[t].transform(src.data(), &desc, out.data(), &length), IMGCNV_OK);
            // Differences are counted rather than asserted one by one, so a broken transform
            // reports one number instead of up to 3885 failures.
            size_t wrong = 0;
            // The call has updated desc, so after a quarter turn these loops cover 35 x 37.
            // sourceIndex still gets kW and kH, the size before the transform.
            for (size_t y = 0; y < desc.nHeight; ++y)
                for (size_t x = 0; x < desc.nWidth; ++x)
                    for (size_t k = 0; k < format.pixelBytes; ++k)
                        wrong += out[(y * desc.nWidth + x) * format.pixelBytes + k] !=
                                 src[sourceIndex(t, x, y, kW, kH) * format.pixelBytes + k];
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(TransformTest, RefusedArgumentsWriteNothingAndKeepTheDescription)
{
    // The buffer has more bytes than the small cases declare, but the 65536 x 65536 case claims
    // far more than exist, so its refusal has to come before any pixel is read.
    std::vector<uint8_t> src(32, 0x10);
    struct SCase
    {
        const char* name;
        IMGCNV_SImageDesc desc;
        // Each flag replaces one argument of the call with a null pointer.
        bool nullSrc, nullDesc, nullDst, nullLength;
        IMGCNV_EErr status;
    };
    // Apart from the null cases, each entry breaks one rule. 3 x 2 needs 6 bytes in Mono8 and 18
    // in RGB8, and with one byte of padding 2 * 4 = 8, so 7 is refused although just the last
    // padding byte is lacking. 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would then
    // pass a size check. The last two have enough data, so the format alone decides.
    const SCase kCases[] = {
        {"null source", {3, 2, 0, 0, 6, IMGCNV_PIXEL_MONO8}, true, false, false, false, IMGCNV_BAD_ARGUMENT},
        {"null description", {}, false, true, false, false, IMGCNV_BAD_ARGUMENT},
        {"null destination", {3, 2, 0, 0, 6, IMGCNV_PIXEL_MONO8}, false, false, true, false, IMGCNV_BAD_ARGUMENT},
        {"null length", {3, 2, 0, 0, 6, IMGCNV_PIXEL_MONO8}, false, false, false, true, IMGCNV_BAD_ARGUMENT},
        {"zero width", {0, 2, 0, 0, 6, IMGCNV_PIXEL_MONO8}, false, false, false, false, IMGCNV_BAD_ARGUMENT},
        {"zero height", {3, 0, 0, 0, 6, IMGCNV_PIXEL_MONO8}, false, false, false, false, IMGCNV_BAD_ARGUMENT},
        {"Mono8 one byte short", {3, 2, 0, 0, 5, IMGCNV_PIXEL_MONO8}, false, false, false, false, IMGCNV_BAD_ARGUMENT},
        {"RGB8 one byte short", {3, 2, 0, 0, 17, IMGCNV_PIXEL_RGB8}, false, false, false, false, IMGCNV_BAD_ARGUMENT},
        {"padding not covered", {3, 2, 1, 0, 7, IMGCNV_PIXEL_MONO8}, false, false, false, false, IMGCNV_BAD_ARGUMENT},
        {"65536 x 65536",
         {65536, 65536, 0, 0, 0xFFFFFFFF, IMGCNV_PIXEL_MONO8},
         false,
         false,
         false,
         false,
         IMGCNV_BAD_ARGUMENT},
        {"BGRA8", {3, 2, 0, 0, 24, 0x02200017}, false, false, false, false, IMGCNV_UNSUPPORTED},
        {"BayerRG8", {3, 2, 0, 0, 6, IMGCNV_PIXEL_BAYER_RG8}, false, false, false, false, IMGCNV_UNSUPPORTED},
    };
    for (const SCase& c : kCases) {
        for (const STransform& t : kTransforms) {
            SCOPED_TRACE(std::string(c.name) + " " + t.name);
            // A fresh copy for each transform keeps a description changed by one call from
            // reaching the next.
            IMGCNV_SImageDesc desc = c.desc;
            std::vector<uint8_t> out(32, 0xA5);
            // 77 can't be mistaken for a result: reading 0 afterwards proves that the refused call
            // itself cleared the length.
            uint32_t length = 77;
            EXPECT_EQ(t.transform(c.nullSrc ? nullptr : src.data(), c.nullDesc ? nullptr : &desc,
                                  c.nullDst ? nullptr : out.data(), c.nullLength ? nullptr : &length),
                      c.status);
            EXPECT_EQ(out, std::vector<uint8_t>(32, 0xA5));
            EXPECT_EQ(desc.nWidth, c.desc.nWidth);
            EXPECT_EQ(desc.nHeight, c.desc.nHeight);
            // With a null length pointer the call can't reach the variable, which keeps its 77.
            if (!c.nullLength) {
                EXPECT_EQ(length, 0u);
            }
        }
    }
}

}  // namespace
