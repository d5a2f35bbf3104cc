// The fuzz targets: each feeds one input to a parser's entry point, the way the unit tests reach it.
// The libFuzzer programs (FuzzMain.cpp) and the regression test that replays kept inputs share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::Fuzz {

// Two little-endian 16-bit words, the leader's width and height, then a compressed payload, decoded the
// way the stream's driver path does by a decoder configured for 64 x 64.
int compressedPayload(const uint8_t* data, size_t size);
// One message-channel datagram: the EVENT or EVENTDATA command, its acknowledge, every entry.
int gvcpEvent(const uint8_t* data, size_t size);

struct STarget
{
    const char* name;  // the program is fuzz_<name>; fuzz/corpus/<name>, fuzz/regressions/<name>
    int (*run)(const uint8_t* data, size_t size);
};

inline constexpr STarget kTargets[] = {
    {"compressed_payload", compressedPayload},
    {"gvcp_event", gvcpEvent},
};

}  // namespace Dadad::Fuzz
