/*
 * Draws any byte range of the test picture from geometry and block id alone, so ranges can be
 * filled in any order and no image has to be stored. Each fillPicture call builds a short-lived
 * CCanvas, whose constructor settles the pixel layout, the bar's position and the number's box;
 * rowPixels then works out each pixel's colour and encodes it for the format. pictureByte takes
 * the same path for a single byte, so the two agree. The one state kept between calls is a
 * per-thread horizontal ramp.
 */
#include "Picture.h"

#include <algorithm>
#include <vector>

#include "Config.h"

namespace Dadad::Gvsim {
namespace {

// 5 x 7 digits, one row a byte, the leftmost pixel in bit 4
constexpr uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
constexpr uint32_t kGlyphWidth = 5;
constexpr uint32_t kGlyphHeight = 7;
// One blank column follows each digit, so neighbours do not touch.
constexpr uint32_t kCellWidth = kGlyphWidth + 1;
// the digits are about a sixtieth of the picture's smaller side per font pixel, so 640 x 480 reads at 8
constexpr uint32_t kFontPixelsPerSide = 60;

// The four Bayer values share rowPixels' default branch, so a new layout without its own case
// there would be drawn as Bayer.
enum class ELayout
{
    kMono,
    kRgb,
    kBgr,
    kBayerRg,
    kBayerGr,
    kBayerGb,
    kBayerBg
};

struct SRgb
{
    uint8_t r, g, b;
};

// What one call draws: the picture's geometry and the parts that depend on the block id.
class CCanvas
{
public:
    // A width of 0 becomes 1 because the width is a divisor later; a height of 0 stays and makes
    // imageBytes 0, so fillPicture writes only zeros.
    CCanvas(const SPictureGeometry& geometry, uint64_t blockId)
        : m_width(std::max<uint32_t>(1, geometry.width))
        , m_height(geometry.height)
        , m_gradient(gradientOf(m_width))
    {
        layoutOf(geometry.pixelFormat);
        m_barWidth = std::max<uint32_t>(2, m_width / 32);
        // At width 640 the bar moves 10 pixels a block: block 3 puts it at 30, block 65 at 650 %
        // 640 = 10.
        m_barX = static_cast<uint32_t>((blockId * std::max<uint32_t>(1, m_width / 64)) % m_width);
        uint64_t id = blockId;
        // Digits come out lowest first, hence the reverse below; testing at the end gives block 0
        // its one digit.
        do {
            m_text[m_digits++] = static_cast<uint8_t>(id % 10);
            id /= 10;
        } while (id != 0);
        std::reverse(m_text, m_text + m_digits);
        // 640 x 480 gives scale 8: text starts at 16, and the box for three digits spans 8 to 160
        // across and 8 to 80 down, a font pixel of margin on each side.
        m_scale = std::max<uint32_t>(1, std::min(m_width, m_height) / kFontPixelsPerSide);
        m_textX = 2 * m_scale;
        m_textY = 2 * m_scale;
        m_boxLeft = m_textX - m_scale;
        m_boxTop = m_textY - m_scale;
        m_boxRight = m_textX + m_digits * kCellWidth * m_scale;
        m_boxBottom = m_textY + (kGlyphHeight + 1) * m_scale;
    }

    uint32_t bytesPerPixel() const { return m_bytesPerPixel; }
    uint32_t width() const { return m_width; }
    uint64_t imageBytes() const { return uint64_t(m_width) * m_height * m_bytesPerPixel; }

    // The bytes of pixel (x, y) from byte `from` of the pixel on, into out; how many.
    uint32_t pixelBytes(uint32_t x, uint32_t y, uint32_t from, uint8_t* out) const
    {
        // rowPixels writes whole pixels only, so the pixel is drawn here and its tail copied out.
        uint8_t bytes[4] = {};
        rowPixels(y, x, x + 1, bytes);
        std::copy(bytes + from, bytes + m_bytesPerPixel, out);
        return m_bytesPerPixel - from;
    }

    // Whole pixels [xFrom, xTo) of row y into out.
    void rowPixels(uint32_t y, uint32_t xFrom, uint32_t xTo, uint8_t* out) const
    {
        const uint32_t gy = rowRamp(y);
        switch (m_layout) {
        case ELayout::kMono:
            if (m_bytesPerPixel == 2) {
                for (uint32_t x = xFrom; x < xTo; ++x, out += 2) {
                    // Grey 128 in Mono10 gives 128 * 1023 / 255 = 513, or 0x0201, stored low byte
                    // first as 01 02.
                    const uint32_t v = grey(colour(x, y, gy)) * m_maxValue / 255;
                    out[0] = static_cast<uint8_t>(v & 0xFF);
                    out[1] = static_cast<uint8_t>(v >> 8);
                }
            } else if (m_bytesPerPixel == 1) {
                for (uint32_t x = xFrom; x < xTo; ++x)
                    *out++ = static_cast<uint8_t>(grey(colour(x, y, gy)));
            } else {
                for (uint32_t x = xFrom; x < xTo; ++x, out += m_bytesPerPixel)
                    std::fill(out, out + m_bytesPerPixel, static_cast<uint8_t>(grey(colour(x, y, gy))));
            }
            return;
        case ELayout::kRgb:
        case ELayout::kBgr: {
            const bool rgb = m_layout == ELayout::kRgb;
            // Three bytes are written per pixel whatever m_bytesPerPixel holds, so bitsPerPixel
            // must give 24 for both formats or fillPicture's offsets would disagree.
            for (uint32_t x = xFrom; x < xTo; ++x, out += 3) {
                const SRgb c = colour(x, y, gy);
                out[0] = rgb ? c.r : c.b;
                out[1] = c.g;
                out[2] = rgb ? c.b : c.r;
            }
            return;
        }
        default:
            for (uint32_t x = xFrom; x < xTo; ++x)
                *out++ = bayerSample(colour(x, y, gy), x, y);
            return;
        }
    }

private:
    void layoutOf(uint32_t pixelFormat)
    {
        // The lower bound keeps fillPicture from dividing by zero; the upper one keeps a pixel
        // within the 4-byte buffers used for cut pixels.
        m_bytesPerPixel = std::max<uint32_t>(1, std::min<uint32_t>(4, bitsPerPixel(pixelFormat) / 8));
        switch (pixelFormat) {
        case 0x02180014:
            m_layout = ELayout::kRgb;
            return;
        case 0x02180015:
            m_layout = ELayout::kBgr;
            return;
        case 0x01080008:
            m_layout = ELayout::kBayerGr;
            return;
        case 0x01080009:
            m_layout = ELayout::kBayerRg;
            return;
        case 0x0108000A:
            m_layout = ELayout::kBayerGb;
            return;
        case 0x0108000B:
            m_layout = ELayout::kBayerBg;
            return;
        case 0x01100003:
            m_maxValue = 1023;  // Mono10
            break;
        case 0x01100005:
            m_maxValue = 4095;  // Mono12
            break;
        default:
            break;
        }
        // Only the cases that break get here; the colour formats have returned with their own
        // layout.
        m_layout = ELayout::kMono;
    }

    // The 0..255 ramp across a picture of this width; kept per thread for the last width, since every
    // packet of a frame draws with the same one.
    static const std::vector<uint8_t>& gradientOf(uint32_t width)
    {
        // A canvas holds a reference to this vector, so two canvases of different widths must not
        // be alive on one thread: the second would refill the ramp under the first.
        thread_local std::vector<uint8_t> ramp;
        if (ramp.size() != width) {
            ramp.resize(width);
            for (uint32_t x = 0; x < width; ++x)
                ramp[x] = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
        }
        return ramp;
    }

    uint32_t rowRamp(uint32_t y) const { return m_height > 1 ? y * 255 / (m_height - 1) : 0; }

    // Blue is ignored. Red 100 and green 200 give 125, and the weights sum to 4, so the number's
    // white box stays 255.
    static uint32_t grey(const SRgb& c) { return (3u * c.r + c.g) / 4; }  // the gradient's weighting: a diagonal

    SRgb colour(uint32_t x, uint32_t y, uint32_t gy) const
    {
        // The box is decided before the bar, so the bar passes behind the number and never inverts
        // it.
        if (y < m_boxBottom && x < m_boxRight && x >= m_boxLeft && y >= m_boxTop)
            return inText(x, y) ? SRgb{0, 0, 0} : SRgb{255, 255, 255};
        const uint32_t gx = m_gradient[x];
        SRgb c{static_cast<uint8_t>(gx), static_cast<uint8_t>(gy), static_cast<uint8_t>(255 - (gx + gy) / 2)};
        // Distance rightwards from the bar's left edge, wrapping at the picture's side: at width
        // 640 with the bar at 630, x = 5 gives 15, inside the 20-pixel bar.
        const uint32_t fromBar = x >= m_barX ? x - m_barX : x + m_width - m_barX;
        if (fromBar < m_barWidth)
            c = SRgb{static_cast<uint8_t>(255 - c.r), static_cast<uint8_t>(255 - c.g), static_cast<uint8_t>(255 - c.b)};
        return c;
    }

    bool inText(uint32_t x, uint32_t y) const
    {
        // Left and top margin of the box; without this test the unsigned subtractions below would
        // wrap.
        if (x < m_textX || y < m_textY)
            return false;
        // With scale 8 and text at 16, x = 70 gives column 6: digit 1, inCell 0, read from bit 4.
        const uint32_t column = (x - m_textX) / m_scale;
        const uint32_t row = (y - m_textY) / m_scale;
        const uint32_t digit = column / kCellWidth;
        const uint32_t inCell = column % kCellWidth;
        // Also turns away the gap column and the bottom margin row, which keeps the kDigits index
        // in range.
        if (digit >= m_digits || inCell >= kGlyphWidth || row >= kGlyphHeight)
            return false;
        return (kDigits[m_text[digit]][row] >> (kGlyphWidth - 1 - inCell)) & 1;
    }

    // The filter's colour at (x, y): even rows and columns as the format's name says
    uint8_t bayerSample(const SRgb& c, uint32_t x, uint32_t y) const
    {
        const bool oddX = x & 1;
        const bool oddY = y & 1;
        const bool green = oddX != oddY;
        const bool gFirst = m_layout == ELayout::kBayerGr || m_layout == ELayout::kBayerGb;
        if (green != gFirst)  // a site of green where the pattern starts with green, and the reverse
            return c.g;
        const bool redRow = m_layout == ELayout::kBayerRg || m_layout == ELayout::kBayerGr;
        // Odd rows swap red and blue: kBayerGb at (0, 1) is not a green site, its even rows hold
        // blue, so it takes red.
        return (oddY ? !redRow : redRow) ? c.r : c.b;
    }

    // Must stay declared ahead of m_gradient: members are initialised in declaration order and
    // gradientOf is given m_width.
    uint32_t m_width;
    uint32_t m_height;
    const std::vector<uint8_t>& m_gradient;
    uint32_t m_bytesPerPixel = 1;
    // Full scale for two-byte grey formats that layoutOf does not name; one-byte formats do not
    // use it.
    uint32_t m_maxValue = 65535;
    ELayout m_layout = ELayout::kMono;
    uint32_t m_barWidth = 2;
    uint32_t m_barX = 0;
    uint8_t m_text[20] = {};  // the block id's decimal digits; 2^64 has 20
    uint32_t m_digits = 0;
    uint32_t m_scale = 1;
    uint32_t m_textX = 0, m_textY = 0;
    uint32_t m_boxLeft = 0, m_boxTop = 0, m_boxRight = 0, m_boxBottom = 0;
};

}  // namespace

void fillPicture(const SPictureGeometry& geometry, uint64_t blockId, uint64_t offset, uint8_t* out, size_t bytes)
{
    const CCanvas canvas(geometry, blockId);
    const uint64_t image = canvas.imageBytes();
    const uint32_t perPixel = canvas.bytesPerPixel();
    const uint32_t width = canvas.width();
    size_t done = 0;
    // The comparison keeps image - offset from wrapping; at or past the image's end this is 0 and
    // only the zero fill at the bottom writes.
    const size_t inImage = offset < image ? static_cast<size_t>(std::min<uint64_t>(bytes, image - offset)) : 0;
    // With 3-byte pixels, offset 4 and 7 bytes: pixel 1 gives its last 2 bytes, pixel 2 all 3, and
    // pixel 3 its first 2.
    uint64_t pixel = offset / perPixel;
    // a pixel cut at the start, then whole pixels row by row, then a pixel cut at the end
    if (const uint32_t from = static_cast<uint32_t>(offset % perPixel); from != 0 && done < inImage) {
        uint8_t cut[4];
        const uint32_t n =
            canvas.pixelBytes(static_cast<uint32_t>(pixel % width), static_cast<uint32_t>(pixel / width), from, cut);
        // The range may end inside the same pixel it starts in, as a one-byte call does.
        const size_t take = std::min<size_t>(n, inImage);
        std::copy(cut, cut + take, out);
        done = take;
        ++pixel;
    }
    while (inImage - done >= perPixel) {
        const uint32_t x = static_cast<uint32_t>(pixel % width);
        const uint32_t y = static_cast<uint32_t>(pixel / width);
        // Stops at the row's end, since rowPixels draws one row; both terms are at least 1 here,
        // so the loop always advances.
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(width - x, (inImage - done) / perPixel));
        canvas.rowPixels(y, x, x + count, out + done);
        done += size_t(count) * perPixel;
        pixel += count;
    }
    if (done < inImage) {
        uint8_t cut[4];
        canvas.pixelBytes(static_cast<uint32_t>(pixel % width), static_cast<uint32_t>(pixel / width), 0, cut);
        std::copy(cut, cut + (inImage - done), out + done);
        done = inImage;
    }
    // Whatever lies beyond the image is zeroed, so out is written in full for any offset.
    std::fill(out + done, out + bytes, uint8_t{0});
}

// Builds a whole canvas for one byte, so longer ranges are better asked of fillPicture.
uint8_t pictureByte(const SPictureGeometry& geometry, uint64_t blockId, uint64_t offset)
{
    uint8_t byte = 0;
    fillPicture(geometry, blockId, offset, &byte, 1);
    return byte;
}

}  // namespace Dadad::Gvsim
