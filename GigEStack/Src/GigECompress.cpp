/*
 * Decodes a compressed 8-bit image whose payload is a header followed by the code of two halves.
 * getRealPayloadSize checks the header against the expected frame, enlarges the flag table for a
 * taller one and returns the bytes needed, or 0; compressDecode checks again and decodes. The
 * halves share no pixels or flags, so the worker thread takes the first while the calling thread
 * takes the second. The work is handed over through m_busy and reported back through m_done, with
 * the geometry held in members, so one object decodes one frame at a time.
 */
#include "GigEStack/Src/GigECompress.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "GigEStack/Src/GigETools.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

constexpr uint32_t kMaxK = 12;
// Indexed by the field width k, this keeps the magnitude bits below the sign bit: k = 4 gives 7.
// With k = 1 the single bit is both sign and magnitude, so 1 stands for -1.
constexpr int32_t kMask[kMaxK + 1] = {1, 1, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047};
constexpr int kWorkerPauseMs = 1;
constexpr unsigned int kDoneCheckMs = 1000;
// each half needs a line: fewer leave the destination as it was and report success
constexpr uint32_t kMinHeight = 2;

// Most significant bit first over one half's code, never past its end: bits beyond read as 0 and
// mark the reader overrun.
class CBitReader
{
public:
    CBitReader(const unsigned char* code, size_t bytes)
        : m_code(code)
        , m_bits(uint64_t(bytes) * 8)
        , m_position(0)
        , m_overrun(false)
    {}

    // Takes at most 16 bits. A field that does not fit whole before the end reads as 0, yet the
    // position still moves on.
    uint32_t read(uint32_t count)
    {
        if (count == 0)
            return 0;
        // Aligning or an earlier overrun can leave the position past the end, so it is cut to the
        // end first; the unsigned subtraction would wrap otherwise.
        if (count > m_bits - std::min(m_position, m_bits)) {
            m_overrun = true;
            m_position += count;
            return 0;
        }
        // count <= 16 and a bit offset below 8 fit in the three bytes from the first
        const size_t first = static_cast<size_t>(m_position >> 3);
        uint32_t window = 0;
        for (size_t i = 0; i < 3; ++i) {
            window <<= 8;
            if (first + i < m_bits / 8)
                window |= m_code[first + i];
        }
        // For position 13 and count 4 the window starts at byte 1, the field begins 5 bits into
        // it, and the shift is 24 - 5 - 4 = 15.
        const uint32_t shift = 24 - static_cast<uint32_t>(m_position & 7) - count;
        m_position += count;
        return (window >> shift) & ((1u << count) - 1);
    }
    // Rounds up to a multiple of 32 bits from the start of the half: 33 becomes 64, and 64 stays.
    // This does not mark an overrun, so the last line's code may end without its padding.
    void alignTo32() { m_position = (m_position + 31) & ~uint64_t(31); }
    bool overrun() const { return m_overrun; }

private:
    const unsigned char* m_code;
    uint64_t m_bits;
    uint64_t m_position;
    bool m_overrun;
};

// Reads a sign-and-magnitude field, not two's complement: with k = 4 the value 13 (binary 1101)
// has the sign bit set and magnitude 5, which gives -5.
int32_t signedField(uint32_t value, uint32_t k)
{
    if (k == 0)
        return 0;
    const int32_t magnitude = static_cast<int32_t>(value) & kMask[k];
    return ((value >> (k - 1)) & 1) != 0 ? -magnitude : magnitude;
}

// Group starts are found with x & (size - 1), which works only for powers of two; 0 is refused as
// well.
bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

// A payload too short for the header is treated as null, so word() gives 0 and setHeight() does
// nothing.
CompressHeader::CompressHeader(unsigned char* payload, size_t payloadBytes)
    : m_payload(payload != nullptr && payloadBytes >= kBytes ? payload : nullptr)
{}

uint32_t CompressHeader::word(size_t offset) const
{
    if (m_payload == nullptr)
        return 0;
    uint32_t raw = 0;
    // Copied by bytes, as the payload need not be aligned for a 32-bit read.
    std::memcpy(&raw, m_payload + offset, sizeof(raw));
    return CGigETools::getInstance()->mle32toh(raw);
}

void CompressHeader::setHeight(uint32_t height)
{
    if (m_payload == nullptr)
        return;
    const uint32_t raw = CGigETools::getInstance()->mhtole32(height);
    std::memcpy(m_payload + 12, &raw, sizeof(raw));
}

CGigECompress::CGigECompress(uint32_t height, uint32_t width)
    : m_bitDepth(8)
    , m_width(width)
    , m_height(height)
    , m_rowCapacity(height)
    , m_groupSize(width)
    , m_halfPixels(static_cast<uint32_t>(uint64_t(height) * width / 2))
    , m_secondHalfOffset(0)
    , m_maxPixels(kFrameLimitFactor * height * width)
    , m_busy(false)
    , m_flags()
    , m_firstHalf{nullptr, 0, nullptr, nullptr}
    , m_firstHalfOk(false)
    , m_done(0)
    , m_worker(Infra::TFunction1<void, Infra::CThreadLite&>(&CGigECompress::decodeThreadProc, this), "decodeThread")
{
    try {
        m_flags.assign(size_t(height) * width, 0);
    } catch (const std::bad_alloc&) {
        // With a capacity of 0 every usable height counts as taller than the table, so
        // getRealPayloadSize tries the allocation again.
        m_rowCapacity = 0;
        KXLOG_ERROR("Malloc opflag failed!");
    }
    if (m_worker.isThreadOver())
        m_worker.createThread();
}

CGigECompress::~CGigECompress()
{
    // The worker uses this object's members, so it is ended before they are destroyed. Clearing
    // busy first keeps it from taking up another half.
    m_busy.store(false);
    m_worker.cancelThread();
    if (!m_worker.isThreadOver())
        m_worker.destroyThread();
    m_done.post();
}

uint32_t CGigECompress::convertFormat2Bit(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 0x01080001:  // Mono8
    case 0x01080002:  // Mono8s
    case 0x01080008:  // BayerGR8
    case 0x01080009:  // BayerRG8
    case 0x0108000A:  // BayerGB8
    case 0x0108000B:  // BayerBG8
        return 8;
    case 0x01100003:  // Mono10
    case 0x0110000C:  // BayerGR10 ... BayerBG10
    case 0x0110000D:
    case 0x0110000E:
    case 0x0110000F:
        return 10;
    case 0x01100005:  // Mono12
    case 0x01100010:  // BayerGR12 ... BayerBG12
    case 0x01100011:
    case 0x01100012:
    case 0x01100013:
        return 12;
    case 0x01100025:  // Mono14
        return 14;
    case 0x01100007:  // Mono16
    case 0x0110002E:  // BayerGR16 ... BayerBG16
    case 0x0110002F:
    case 0x01100030:
    case 0x01100031:
        return 16;
    default:
        KXLOG_ERROR("Decode is not support format [%d]", static_cast<int>(pixelFormat));
        return 0;
    }
}

bool CGigECompress::fitsLimit(uint64_t bytes, uint32_t width, uint32_t height) const
{
    if (bytes <= m_maxPixels)
        return true;
    KXLOG_ERROR("compress frame [%u x %u] is beyond the configured frame, limit [%llu] bytes", width, height,
                static_cast<unsigned long long>(m_maxPixels));
    return false;
}

uint32_t CGigECompress::getRealPayloadSize(CompressHeader* header, uint32_t width, uint32_t height)
{
    if (header == nullptr || !header->valid()) {
        KXLOG_ERROR("pCompressHeader is NULL!");
        return 0;
    }
    m_bitDepth = convertFormat2Bit(header->pixelFormat());
    if (m_bitDepth != 8) {
        KXLOG_ERROR("Support 8 bit only! bit [%u]", m_bitDepth);
        return 0;
    }
    if (!isPowerOfTwo(header->groupSize())) {
        KXLOG_ERROR("compress group size [%u] is invalid", header->groupSize());
        return 0;
    }
    // a header for another image than the frame's would decode a part of it, or past it
    if (header->width() != width || width == 0 || height < kMinHeight ||
        (height <= m_rowCapacity && header->height() != height)) {
        KXLOG_ERROR("compress header [%u x %u] does not fit the frame [%u x %u]", header->width(), header->height(),
                    width, height);
        return 0;
    }
    const uint64_t frameBytes = uint64_t(width) * height;
    if (height <= m_rowCapacity)
        return fitsLimit(frameBytes, width, height) ? static_cast<uint32_t>(frameBytes) : 0;
    // 64-bit products of 32-bit fields cannot overflow
    const uint64_t entries = uint64_t(height) * width;
    // The rows beyond the table's capacity are counted once more: with capacity 1000, width 100
    // and height 1200 this is 120000 + 200 * 100 = 140000.
    const uint64_t realBytes = frameBytes + uint64_t(height - m_rowCapacity) * width;
    if (!fitsLimit(realBytes, width, height))
        return 0;
    try {
        m_flags.assign(static_cast<size_t>(entries), 0);
    } catch (const std::bad_alloc&) {
        m_flags.clear();
        m_rowCapacity = 0;
        KXLOG_ERROR("Malloc opflag failed!");
        return 0;
    }
    m_rowCapacity = height;
    // compressDecode takes its height from the header, so the frame's height is written there.
    header->setHeight(height);
    return static_cast<uint32_t>(realBytes);
}

bool CGigECompress::compressDecode(unsigned char* payload, uint32_t payloadBytes, unsigned char* destination,
                                   uint32_t destinationBytes, uint32_t secondHalfOffset)
{
    const CompressHeader header(payload, payloadBytes);
    if (!header.valid() || destination == nullptr)
        return false;
    const uint32_t width = header.width();
    const uint32_t height = header.height();
    const uint32_t groupSize = header.groupSize();
    const uint64_t pixels = uint64_t(width) * height;
    // the checks that keep every read in the payload and every write in destination and the table
    if (convertFormat2Bit(header.pixelFormat()) != 8 || !isPowerOfTwo(groupSize) || width == 0 || height < kMinHeight ||
        pixels > destinationBytes || pixels > m_maxPixels ||
        uint64_t(secondHalfOffset) > payloadBytes - CompressHeader::kBytes) {
        KXLOG_ERROR("compress header is invalid, width [%u] height [%u] group [%u] second half [%u]", width, height,
                    groupSize, secondHalfOffset);
        return false;
    }
    // Flags of an earlier frame may stay in the table, because decodeHalf writes each flag before
    // it reads it.
    if (pixels > m_flags.size()) {
        try {
            m_flags.assign(static_cast<size_t>(pixels), 0);
        } catch (const std::bad_alloc&) {
            KXLOG_ERROR("Malloc opflag failed!");
            return false;
        }
    }
    m_width = width;
    m_height = height;
    m_groupSize = groupSize;
    m_halfPixels = static_cast<uint32_t>(pixels / 2);
    m_secondHalfOffset = secondHalfOffset;
    const unsigned char* code = payload + CompressHeader::kBytes;
    const size_t codeBytes = payloadBytes - CompressHeader::kBytes;
    // Everything the worker reads, the geometry above included, must be set before the release
    // store to m_busy; the worker's acquire load then sees it.
    m_firstHalf = SHalf{code, codeBytes, destination, m_flags.data()};
    // The offset counts from the end of the header, not from the start of the payload.
    const SHalf second{code + secondHalfOffset, codeBytes - secondHalfOffset, destination + m_halfPixels,
                       m_flags.data() + m_halfPixels};
    m_firstHalfOk = false;
    const bool parallel = !m_worker.isThreadOver();
    if (parallel)
        m_busy.store(true, std::memory_order_release);
    else
        m_firstHalfOk = decodeHalf(m_firstHalf);
    // Even when this half fails, the wait below must run: the worker may still be writing to the
    // destination and the flag table.
    const bool secondOk = decodeHalf(second);
    if (parallel) {
        // the worker clears busy after its half; should it have ended meanwhile, finish its half here
        while (m_done.pend(kDoneCheckMs) < 0) {
            // A time-out alone is no failure, as a running worker is simply waited for again. Busy
            // still set after the thread has ended means the first half was not finished, and the
            // exchange claims it for this thread.
            if (m_worker.isThreadOver() && m_busy.exchange(false)) {
                m_firstHalfOk = decodeHalf(m_firstHalf);
                break;
            }
        }
        m_busy.store(false);
    }
    return m_firstHalfOk && secondOk;
}

void CGigECompress::decodeThreadProc(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create decodeThread begin.");
    while (thread.looping()) {
        if (!m_busy.load(std::memory_order_acquire)) {
            Infra::CThread::sleep(kWorkerPauseMs);
            continue;
        }
        m_firstHalfOk = decodeHalf(m_firstHalf);
        // Busy is cleared before the post. The other way round, the caller could already have set
        // it for the next frame, and this store would wipe out that request.
        m_busy.store(false, std::memory_order_release);
        m_done.post();
    }
    KXLOG_DETAIL("decodeThread has been destroyed!");
}

// Decodes height / 2 lines in one pass, finishing each line only after the line two below has been
// predicted from it. Returns false when a width field is above 12 or the code runs out, and the
// lines decoded so far stay in the output.
bool CGigECompress::decodeHalf(const SHalf& half) const
{
    const uint32_t width = m_width;
    const uint32_t lines = m_height / 2;
    const uint32_t groupMask = m_groupSize - 1;
    constexpr int32_t mid = 128;  // 2 ^ (bitDepth - 1)
    CBitReader in(half.code, half.codeBytes);
    // finalises one pixel of a line; `a` runs along the line and restarts at every group
    auto finalise = [groupMask](unsigned char* line, const uint32_t* flags, uint32_t x, int32_t& a) {
        // The sum starts from 128 and gains twice each pixel's distance from 128, so it stays even
        // and the flag supplies the lowest bit. At a group start, t = 160 gives 192, stored as 193
        // with flag 1; a following t = 130 gives 196. The flag is not carried into the sum.
        const int32_t t = line[x];
        if ((x & groupMask) == 0)
            a = 2 * t - mid;
        else
            a += 2 * (t - mid);
        line[x] = static_cast<unsigned char>((a + static_cast<int32_t>(flags[x])) & 0xFF);
    };
    for (uint32_t y = 0; y < lines; ++y) {
        unsigned char* line = half.output + size_t(y) * width;
        uint32_t* flags = half.flags + size_t(y) * width;
        unsigned char* above = y >= 2 ? line - 2 * size_t(width) : nullptr;
        const uint32_t* aboveFlags = y >= 2 ? flags - 2 * size_t(width) : nullptr;
        int32_t running = 0;
        uint32_t k = 0;
        int32_t d0 = 0;
        for (uint32_t x = 0; x < width; ++x) {
            // Each group opens with a 4-bit field width k and a k-bit offset d0; each of its
            // pixels then has one flag bit and k value bits. The limit on k keeps the index into
            // kMask in range.
            if ((x & groupMask) == 0) {
                k = in.read(4);
                if (k > kMaxK)
                    return false;
                d0 = signedField(in.read(k), k);
            }
            const uint32_t flag = in.read(1);
            const uint32_t b = in.read(k);
            if (above == nullptr) {
                line[x] = static_cast<unsigned char>(b & 0xFF);
            } else {
                // Predicted from the unfinished pixel two lines up: 130 there, d0 = 3 and a field
                // of -5 give 122. The first two lines have no such pixel and take the low 8 bits
                // of the field as they are.
                line[x] = static_cast<unsigned char>((above[x] - d0 + signedField(b, k)) & 0xFF);
                // Must follow the prediction, since it overwrites the unfinished value in
                // above[x].
                finalise(above, aboveFlags, x, running);
            }
            flags[x] = flag;
        }
        // The code of each line starts on a 32-bit boundary.
        in.alignTo32();
        if (in.overrun())
            return false;
    }
    // The last two lines have no line two below to finish them in the loop above: with 5 lines it
    // finished 0 to 2, and 3 and 4 are done here. A half of one line starts at 0.
    for (uint32_t y = lines >= 2 ? lines - 2 : 0; y < lines; ++y) {
        int32_t running = 0;
        for (uint32_t x = 0; x < width; ++x)
            finalise(half.output + size_t(y) * width, half.flags + size_t(y) * width, x, running);
    }
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
