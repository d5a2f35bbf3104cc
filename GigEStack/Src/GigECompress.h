// CGigECompress: the decoder of losslessly compressed 8-bit payloads, two halves decoded in parallel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <Infra/Semaphore.h>
#include <Infra/Thread.h>

namespace Vorna {
namespace QXGenTL {

// The header at the start of a compressed payload: little-endian words, read and written in place.
// The view borrows the payload bytes for its lifetime.
class CompressHeader
{
public:
    static constexpr size_t kBytes = 28;  // the first half's code follows

    CompressHeader(unsigned char* payload, size_t payloadBytes);
    // The payload holds a whole header.
    bool valid() const { return m_payload != nullptr; }
    uint32_t width() const { return word(8); }
    uint32_t height() const { return word(12); }
    void setHeight(uint32_t height);
    uint32_t pixelFormat() const { return word(16); }
    uint32_t groupSize() const { return word(24); }

private:
    uint32_t word(size_t offset) const;
    unsigned char* m_payload;
};

// One per driver-path acquisition with compression.
// Owns:      the worker thread "decodeThread" (construction to destruction) and the flag table.
// Calls in:  one decode at a time, from one thread (the stream's delivery, under its ring mutex).
// Threads:   the caller's thread decodes the second half, "decodeThread" the first; they meet only
//            through m_busy (parameters are written before it is set) and m_done (output is read only
//            after it is posted), and touch disjoint code, output and flags.
class CGigECompress
{
public:
    // as the own receive path bounds a frame by twice PayloadSize
    static constexpr uint64_t kFrameLimitFactor = 2;

    // height x width: the frame the stream was configured for; frames of up to kFrameLimitFactor times
    // its pixels are decoded, larger ones refused, so that no header sizes memory beyond that.
    CGigECompress(uint32_t height, uint32_t width);
    ~CGigECompress();
    CGigECompress(const CGigECompress&) = delete;
    CGigECompress& operator=(const CGigECompress&) = delete;

    // Decoded bytes of a payload with this header, for a frame of width x height (the leader's); 0
    // (error logged) for no header, a pixel format that is not 8 bits, an impossible group size, a
    // header whose image is not the frame's, a frame beyond the configured limit, or when a taller
    // frame's flag table cannot be had. A frame taller than the table so far regrows it and writes the
    // frame's height into the header.
    uint32_t getRealPayloadSize(CompressHeader* header, uint32_t width, uint32_t height);
    // Decodes payloadBytes of payload into destination (destinationBytes long); the second half's code
    // starts secondHalfOffset bytes after the header. False, with the output unspecified but nothing
    // written outside destination, for an impossible header (no line in a half, more pixels than the
    // configured limit), code that ends early or codes outside the code table (k above 12).
    bool compressDecode(unsigned char* payload, uint32_t payloadBytes, unsigned char* destination,
                        uint32_t destinationBytes, uint32_t secondHalfOffset);
    // Bits per pixel of a PFNC pixel format; 0 with an error line for formats the table does not know.
    uint32_t convertFormat2Bit(uint32_t pixelFormat);

private:
    struct SHalf
    {
        const unsigned char* code;
        size_t codeBytes;
        unsigned char* output;
        uint32_t* flags;
    };

    // bytes within m_maxPixels; else false with an error line naming the frame
    bool fitsLimit(uint64_t bytes, uint32_t width, uint32_t height) const;
    void decodeThreadProc(Infra::CThreadLite& thread);
    bool decodeHalf(const SHalf& half) const;

    uint32_t m_bitDepth;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_rowCapacity;
    uint32_t m_groupSize;
    uint32_t m_halfPixels;
    uint32_t m_secondHalfOffset;
    uint64_t m_maxPixels;  // kFrameLimitFactor x the configured frame
    std::atomic<bool> m_busy;
    std::vector<uint32_t> m_flags;  // one per pixel
    SHalf m_firstHalf;              // the worker's, written before m_busy is set
    bool m_firstHalfOk;             // the worker's result, read after m_done
    Infra::CSemaphore m_done;
    // last: stops before the members its body reads go
    Infra::CThreadLite m_worker;
};

}  // namespace QXGenTL
}  // namespace Vorna
