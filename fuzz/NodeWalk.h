// Every node of a node map read through its principal interface, optionally written with what it read
// (or its minimum) and read again: the way a client explores a camera it does not know.
#pragma once

#include <cstdint>
#include <map>

#include "GenApi/Interfaces.h"

namespace Dadad::Fuzz {

// Device memory that reads a pattern depending only on the address until written; what was written
// reads back. An access longer than kMaxAccessBytes throws, as a device refuses it.
class CPatternMemoryPort final : public GenApi::IPort
{
public:
    static constexpr int64_t kMaxAccessBytes = 1 << 20;
    // Written bytes kept; later writes past this are dropped, so an input cannot grow the map unbounded.
    static constexpr size_t kMaxWrittenBytes = 1 << 16;

    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

private:
    std::map<int64_t, uint8_t> m_written;
};

enum class EWalk
{
    kRead,
    kWriteAndRead,
};

// Visits at most kMaxNodes nodes; only GenericException is expected from a node, anything else escapes.
void walkNodes(GenApi::INodeMap& map, EWalk walk);

}  // namespace Dadad::Fuzz
