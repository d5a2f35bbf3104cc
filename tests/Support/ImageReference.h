// Test images for the image conversion layer: camera formats built from known pixel values, and the
// expected output written straight from the definitions (not from the layer's loops).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ImageConvert/ImageConvert.h"

namespace Dadad::Test::Image {

enum class EKind
{
    kMono,
    kMono4p,
    kRgb,
    kUyv,
    kUyvy,
    kYuyv,
    kYuv411,
    kBayer
};

// The colours of the first two pixels of the first line.
enum class EPhase
{
    kRG,
    kGB,
    kBG
};

struct SFormat
{
    const char* name;
    uint32_t code;
    EKind kind;
    int bits = 8;         // bits per sample of mono and Bayer formats
    bool packed = false;  // two samples in three bytes
    EPhase phase = EPhase::kRG;
};

inline const std::vector<SFormat>& conversionSources()
{
    static const std::vector<SFormat> kFormats = {
        {"Mono8", IMGCNV_PIXEL_MONO8, EKind::kMono},
        {"Mono10", IMGCNV_PIXEL_MONO10, EKind::kMono, 10},
        {"Mono12", IMGCNV_PIXEL_MONO12, EKind::kMono, 12},
        {"Mono10Packed", IMGCNV_PIXEL_MONO10_PACKED, EKind::kMono, 10, true},
        {"Mono12Packed", IMGCNV_PIXEL_MONO12_PACKED, EKind::kMono, 12, true},
        {"Mono4p", IMGCNV_PIXEL_MONO4P, EKind::kMono4p, 4},
        {"RGB8", IMGCNV_PIXEL_RGB8, EKind::kRgb},
        {"YUV8_UYV", IMGCNV_PIXEL_YUV8_UYV, EKind::kUyv},
        {"YUV422_8_UYVY", IMGCNV_PIXEL_YUV422_8_UYVY, EKind::kUyvy},
        {"YUV422_8", IMGCNV_PIXEL_YUV422_8, EKind::kYuyv},
        {"YUV411_8_UYYVYY", IMGCNV_PIXEL_YUV411_8_UYYVYY, EKind::kYuv411},
        {"BayerRG8", IMGCNV_PIXEL_BAYER_RG8, EKind::kBayer, 8, false, EPhase::kRG},
        {"BayerGB8", IMGCNV_PIXEL_BAYER_GB8, EKind::kBayer, 8, false, EPhase::kGB},
        {"BayerBG8", IMGCNV_PIXEL_BAYER_BG8, EKind::kBayer, 8, false, EPhase::kBG},
        {"BayerRG10", IMGCNV_PIXEL_BAYER_RG10, EKind::kBayer, 10, false, EPhase::kRG},
        {"BayerGB10", IMGCNV_PIXEL_BAYER_GB10, EKind::kBayer, 10, false, EPhase::kGB},
        {"BayerBG10", IMGCNV_PIXEL_BAYER_BG10, EKind::kBayer, 10, false, EPhase::kBG},
        {"BayerRG12", IMGCNV_PIXEL_BAYER_RG12, EKind::kBayer, 12, false, EPhase::kRG},
        {"BayerGB12", IMGCNV_PIXEL_BAYER_GB12, EKind::kBayer, 12, false, EPhase::kGB},
        {"BayerBG12", IMGCNV_PIXEL_BAYER_BG12, EKind::kBayer, 12, false, EPhase::kBG},
        {"BayerRG10Packed", IMGCNV_PIXEL_BAYER_RG10_PACKED, EKind::kBayer, 10, true, EPhase::kRG},
        {"BayerGB10Packed", IMGCNV_PIXEL_BAYER_GB10_PACKED, EKind::kBayer, 10, true, EPhase::kGB},
        {"BayerBG10Packed", IMGCNV_PIXEL_BAYER_BG10_PACKED, EKind::kBayer, 10, true, EPhase::kBG},
        {"BayerRG12Packed", IMGCNV_PIXEL_BAYER_RG12_PACKED, EKind::kBayer, 12, true, EPhase::kRG},
        {"BayerGB12Packed", IMGCNV_PIXEL_BAYER_GB12_PACKED, EKind::kBayer, 12, true, EPhase::kGB},
        {"BayerBG12Packed", IMGCNV_PIXEL_BAYER_BG12_PACKED, EKind::kBayer, 12, true, EPhase::kBG},
    };
    return kFormats;
}

// What an image holds, per pixel, before it is encoded: the 8-bit sample (mono, Bayer), the colour (RGB), or
// Y, U, V (U and V equal across the pixels that share them).
struct SContent
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> a, b, c;  // sample or R or Y; G or U; B or V
};

inline bool isYuv(EKind kind)
{
    return kind == EKind::kUyv || kind == EKind::kUyvy || kind == EKind::kYuyv || kind == EKind::kYuv411;
}

inline SContent randomContent(const SFormat& format, uint32_t width, uint32_t height, std::mt19937& random)
{
    SContent content{width, height, {}, {}, {}};
    const size_t n = size_t{width} * height;
    content.a.resize(n);
    content.b.resize(n);
    content.c.resize(n);
    const uint32_t maxSample = format.kind == EKind::kMono4p ? 15 : 255;
    const uint32_t chromaGroup = format.kind == EKind::kUyvy || format.kind == EKind::kYuyv ? 2
                                 : format.kind == EKind::kYuv411                            ? 4
                                                                                            : 1;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = size_t{y} * width + x;
            content.a[i] = random() % (maxSample + 1);
            if (x % chromaGroup == 0) {
                content.b[i] = random() % 256;
                content.c[i] = random() % 256;
            } else {
                content.b[i] = content.b[i - 1];
                content.c[i] = content.c[i - 1];
            }
        }
    }
    return content;
}

// A sample of bits width whose top 8 bits are top8, the rest drawn at random.
inline uint32_t widen(uint32_t top8, int bits, std::mt19937& random)
{
    const int low = bits - 8;
    return top8 << low | (random() & ((1u << low) - 1));
}

// The GigE Vision packing of two samples: byte 0 and 2 the high bits, byte 1 the low bits, first in the low nibble.
inline void packPair(std::vector<uint8_t>& out, uint32_t p0, uint32_t p1, int bits, bool second)
{
    const int low = bits - 8;
    out.push_back(static_cast<uint8_t>(p0 >> low));
    const uint32_t mask = (1u << low) - 1;
    out.push_back(static_cast<uint8_t>((p0 & mask) | (second ? (p1 & mask) << 4 : 0)));
    if (second)
        out.push_back(static_cast<uint8_t>(p1 >> low));
}

struct SImage
{
    IMGCNV_SImageDesc desc{};
    std::vector<uint8_t> bytes;
};

// The line of y in the format's layout.
inline void encodeLine(const SFormat& format, const SContent& content, uint32_t y, std::mt19937& random,
                       std::vector<uint8_t>& out)
{
    const size_t base = size_t{y} * content.width;
    const uint32_t w = content.width;
    auto a = [&](uint32_t x) { return content.a[base + (x < w ? x : w - 1)]; };
    auto b = [&](uint32_t x) { return content.b[base + (x < w ? x : w - 1)]; };
    auto c = [&](uint32_t x) { return content.c[base + (x < w ? x : w - 1)]; };
    auto byte = [&out](uint32_t v) { out.push_back(static_cast<uint8_t>(v)); };
    switch (format.kind) {
    case EKind::kMono:
    case EKind::kBayer:
        if (format.packed) {
            for (uint32_t x = 0; x < w; x += 2)
                packPair(out, widen(a(x), format.bits, random), widen(a(x + 1), format.bits, random), format.bits,
                         x + 1 < w);
        } else {
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = format.bits == 8 ? a(x) : widen(a(x), format.bits, random);
                byte(v);
                if (format.bits > 8)
                    byte(v >> 8);
            }
        }
        return;
    case EKind::kMono4p:
        for (uint32_t x = 0; x < w; x += 2)
            byte(a(x) | (x + 1 < w ? a(x + 1) << 4 : 0));
        return;
    case EKind::kRgb:
        for (uint32_t x = 0; x < w; ++x) {
            byte(a(x));
            byte(b(x));
            byte(c(x));
        }
        return;
    case EKind::kUyv:
        for (uint32_t x = 0; x < w; ++x) {
            byte(b(x));
            byte(a(x));
            byte(c(x));
        }
        return;
    case EKind::kUyvy:
    case EKind::kYuyv:
        for (uint32_t x = 0; x < w; x += 2) {
            const bool uyvy = format.kind == EKind::kUyvy;
            for (uint32_t v : uyvy ? std::vector<uint32_t>{b(x), a(x), c(x), a(x + 1)}
                                   : std::vector<uint32_t>{a(x), b(x), a(x + 1), c(x)})
                byte(v);
        }
        return;
    case EKind::kYuv411:
        for (uint32_t x = 0; x < w; x += 4) {
            for (uint32_t v : {b(x), a(x), a(x + 1), c(x), a(x + 2), a(x + 3)})
                byte(v);
        }
        return;
    }
}

// The image in the format's layout, each line followed by paddingX bytes, the image by paddingY, of junk.
inline SImage encode(const SFormat& format, const SContent& content, uint32_t paddingX, uint32_t paddingY,
                     std::mt19937& random)
{
    SImage image;
    for (uint32_t y = 0; y < content.height; ++y) {
        encodeLine(format, content, y, random, image.bytes);
        image.bytes.insert(image.bytes.end(), paddingX, 0xEE);
    }
    image.bytes.insert(image.bytes.end(), paddingY, 0xEE);
    image.desc = {content.width, content.height, paddingX, paddingY, static_cast<uint32_t>(image.bytes.size()),
                  format.code};
    return image;
}

// ---- expected output

struct SRgb
{
    double r, g, b;
};

// Studio-range BT.601, unrounded.
inline SRgb yuvToRgb(uint32_t y, uint32_t u, uint32_t v)
{
    const double luma = 1.164 * (static_cast<double>(y) - 16);
    const double cb = static_cast<double>(u) - 128, cr = static_cast<double>(v) - 128;
    return {luma + 1.596 * cr, luma - 0.813 * cr - 0.391 * cb, luma + 2.018 * cb};
}

// The colour a position stands for (0 R, 1 G, 2 B), also just outside the image; its sample is the mirrored one.
inline int colourAt(EPhase phase, int64_t x, int64_t y)
{
    static const int kCells[3][2][2] = {{{0, 1}, {1, 2}}, {{1, 2}, {0, 1}}, {{2, 1}, {1, 0}}};
    return kCells[static_cast<int>(phase)][(y + 2) % 2][(x + 2) % 2];
}

// Mirrored at the edges; a single line or column stands for itself.
inline uint32_t mirrorIndex(int64_t i, uint32_t n)
{
    if (n == 1)
        return 0;
    if (i < 0)
        return static_cast<uint32_t>(-i);
    if (i >= n)
        return static_cast<uint32_t>(2 * int64_t{n} - 2 - i);
    return static_cast<uint32_t>(i);
}

// Demosaiced colour of one pixel: the own sample, and for the other colours the rounded mean of their samples
// in the 3 x 3 neighbourhood (edge-aware: green along the flatter direction); nearest: the pixel's 2 x 2 cell.
inline std::vector<uint32_t> demosaicPixel(const SContent& s, EPhase phase, uint32_t method, uint32_t x, uint32_t y)
{
    auto at = [&s](int64_t px, int64_t py) {
        return s.a[size_t{mirrorIndex(py, s.height)} * s.width + mirrorIndex(px, s.width)];
    };
    std::vector<uint32_t> rgb(3);
    const int own = colourAt(phase, x, y);
    if (method == IMGCNV_BAYER_NEAREST) {
        const uint32_t x0 = x & ~1u, y0 = y & ~1u;
        for (int colour = 0; colour < 3; ++colour) {
            if (colour == own) {
                rgb[colour] = at(x, y);
                continue;
            }
            // green from the pixel's own line of the cell
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    if (colourAt(phase, x0 + dx, y0 + dy) == colour && (colour != 1 || y0 + dy == y))
                        rgb[colour] = at(x0 + dx, y0 + dy);
                }
            }
        }
        return rgb;
    }
    for (int colour = 0; colour < 3; ++colour) {
        uint32_t sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (colourAt(phase, int64_t{x} + dx, int64_t{y} + dy) == colour) {
                    sum += at(int64_t{x} + dx, int64_t{y} + dy);
                    ++count;
                }
            }
        }
        rgb[colour] = colour == own ? at(x, y) : (sum + count / 2) / count;
    }
    if (method == IMGCNV_BAYER_EDGE_AWARE && own != 1) {
        const uint32_t l = at(int64_t{x} - 1, y), r = at(int64_t{x} + 1, y);
        const uint32_t u = at(x, int64_t{y} - 1), d = at(x, int64_t{y} + 1);
        const uint32_t dh = l > r ? l - r : r - l, dv = u > d ? u - d : d - u;
        if (dh < dv)
            rgb[1] = (l + r + 1) / 2;
        else if (dv < dh)
            rgb[1] = (u + d + 1) / 2;
    }
    return rgb;
}

inline uint32_t bytesPerPixel(uint32_t dest)  // dest: 0 Mono8, 1 RGB24, 2 BGR24, 3 BGRA32
{
    return dest == 0 ? 1 : dest == 3 ? 4 : 3;
}

inline void putPixel(std::vector<double>& out, uint32_t dest, double r, double g, double b, double mono)
{
    switch (dest) {
    case 0:
        out.push_back(mono);
        return;
    case 1:
        out.insert(out.end(), {r, g, b});
        return;
    default:
        out.insert(out.end(), {b, g, r});
        if (dest == 3)
            out.push_back(255);
    }
}

inline double clamp255(double v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

inline double bt601Luma(double r, double g, double b)
{
    return std::floor((77 * r + 150 * g + 29 * b + 128) / 256);
}

// The expected bytes (unrounded for YUV sources, whose tests allow 1 either way).
inline std::vector<double> expected(const SFormat& format, const SContent& content, uint32_t dest, uint32_t method)
{
    std::vector<double> out;
    const uint32_t rows = format.kind == EKind::kBayer && content.height > 1 && content.height % 2 != 0
                              ? content.height + 1
                              : content.height;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t y = row < content.height ? row : content.height - 1;
        for (uint32_t x = 0; x < content.width; ++x) {
            const size_t i = size_t{y} * content.width + x;
            const double a = content.a[i], b = content.b[i], c = content.c[i];
            switch (format.kind) {
            case EKind::kMono:
                putPixel(out, dest, a, a, a, a);
                break;
            case EKind::kMono4p:
                putPixel(out, dest, a * 17, a * 17, a * 17, a * 17);
                break;
            case EKind::kRgb:
                putPixel(out, dest, a, b, c, bt601Luma(a, b, c));
                break;
            case EKind::kBayer: {
                const std::vector<uint32_t> rgb = demosaicPixel(content, format.phase, method, x, y);
                putPixel(out, dest, rgb[0], rgb[1], rgb[2], bt601Luma(rgb[0], rgb[1], rgb[2]));
                break;
            }
            default: {
                const SRgb rgb = yuvToRgb(content.a[i], content.b[i], content.c[i]);
                putPixel(out, dest, clamp255(rgb.r), clamp255(rgb.g), clamp255(rgb.b), clamp255(1.164 * (a - 16)));
            }
            }
        }
    }
    return out;
}

}  // namespace Dadad::Test::Image
