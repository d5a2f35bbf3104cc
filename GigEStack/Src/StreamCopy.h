// Copies into frame memory that is written once and not read again by the copying thread: whole cache
// lines go out with non-temporal stores, which neither read a line before writing it nor evict what
// the receive keeps hot (a frame is larger than the caches); the ragged ends are copied as usual.
// The streamed stores are weakly ordered: streamFence before another thread may read what was copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vorna {
namespace QXGenTL {

constexpr size_t kStreamCacheLine = 64;
constexpr size_t kStreamMinBytes = 4 * kStreamCacheLine;  // below, the plain copy is as quick

inline void streamCopy(uint8_t* to, const uint8_t* from, size_t bytes)
{
#if defined(__SSE2__)
    if (bytes >= kStreamMinBytes) {
        const size_t misalign = reinterpret_cast<uintptr_t>(to) & (kStreamCacheLine - 1);
        const size_t head = misalign == 0 ? 0 : kStreamCacheLine - misalign;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        bytes -= head;
        for (; bytes >= kStreamCacheLine; to += kStreamCacheLine, from += kStreamCacheLine, bytes -= kStreamCacheLine) {
            const __m128i* in = reinterpret_cast<const __m128i*>(from);
            __m128i* out = reinterpret_cast<__m128i*>(to);
            const __m128i a = _mm_loadu_si128(in);
            const __m128i b = _mm_loadu_si128(in + 1);
            const __m128i c = _mm_loadu_si128(in + 2);
            const __m128i d = _mm_loadu_si128(in + 3);
            _mm_stream_si128(out, a);
            _mm_stream_si128(out + 1, b);
            _mm_stream_si128(out + 2, c);
            _mm_stream_si128(out + 3, d);
        }
    }
#endif
    std::memcpy(to, from, bytes);
}

// Every streamed store before it is seen before any store after it.
inline void streamFence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace QXGenTL
}  // namespace Vorna
