// Datagrams the kernel coalesced into one receive (UDP generic receive offload): consecutive datagrams
// of one flow and one size, the last one maybe shorter, handed over as one run of bytes with the size
// of each. Free of sockets: the receive thread passes what one receive gave.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vorna {
namespace QXGenTL {

// Calls handle(datagram, bytes) for each datagram in the length bytes received into head (its first
// headBytes) and on into tail. segmentBytes is the size the kernel reported, 0 when it reported none
// (one datagram). cut: the buffers were too small for all the kernel had; the last datagram of a run,
// when shorter than segmentBytes, is then a cut one and left out. A datagram across the two buffers is copied
// whole into scratch (room for length bytes) first.
template <class THandler>
void forEachCoalesced(const uint8_t* head, size_t headBytes, const uint8_t* tail, size_t length, size_t segmentBytes,
                      bool cut, uint8_t* scratch, THandler&& handle)
{
    auto hand = [&](size_t at, size_t bytes) {
        if (at + bytes <= headBytes) {
            handle(head + at, bytes);
        } else if (at >= headBytes) {
            handle(tail + (at - headBytes), bytes);
        } else {
            std::memcpy(scratch, head + at, headBytes - at);
            std::memcpy(scratch + (headBytes - at), tail, at + bytes - headBytes);
            handle(static_cast<const uint8_t*>(scratch), bytes);
        }
    };
    if (segmentBytes == 0 || segmentBytes >= length) {
        hand(0, length);
        return;
    }
    for (size_t at = 0; at < length; at += segmentBytes) {
        const size_t bytes = std::min(segmentBytes, length - at);
        if (cut && bytes < segmentBytes)
            return;
        hand(at, bytes);
    }
}

}  // namespace QXGenTL
}  // namespace Vorna
