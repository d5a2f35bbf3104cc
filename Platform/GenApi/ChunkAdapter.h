// Chunk adapters: the chunk data of a frame made readable through the chunk ports of a node map.
#pragma once

#include <cstdint>
#include <memory>

#include "GenApi/Interfaces.h"

namespace GenApi_3_0 {

// What one AttachBuffer found.
struct AttachStatistics_t
{
    int NumChunkPorts = 0;      // chunk ports of the node map
    int NumChunks = 0;          // chunks in the buffer
    int NumAttachedChunks = 0;  // chunks that a chunk port took
};

// A chunk area is a run of chunks, each its data followed by its chunk id and its data length (two
// 32-bit words), walked from the end of the area towards its start. The adapter copies the data of
// every chunk whose id a chunk port names (ChunkID, hexadecimal) into that port, so the chunk features
// read this frame's values until the next AttachBuffer or DetachBuffer; the caller may reuse its
// buffer at once. A port whose chunk the buffer lacks is detached (its features are NA). When
// several chunks carry one id, the one nearest the end of the area is taken.
//
// Runs under the node map's lock; the callbacks of every chunk port that was attached or detached and
// of the features reading through it fire once per call. Thread-safe like the node map.
class CChunkAdapter
{
public:
    virtual ~CChunkAdapter();
    CChunkAdapter(const CChunkAdapter&) = delete;
    CChunkAdapter& operator=(const CChunkAdapter&) = delete;

    // True when the buffer is a well-formed chunk area (every trailer fits, the walk ends at its start).
    bool CheckBufferLayout(const uint8_t* pBuffer, int64_t BufferLength) const;
    // A malformed area (a trailer or a length that runs past the start, or fewer than 8 bytes left in
    // front of a chunk) detaches every chunk port, attaches nothing and throws RuntimeException; a
    // null buffer or a length of 0 or less throws InvalidArgumentException; an adapter made without
    // a node map of this layer throws LogicalErrorException. Nothing outside the buffer is read.
    void AttachBuffer(const uint8_t* pBuffer, int64_t BufferLength, AttachStatistics_t* pAttachStatistics = nullptr);
    void DetachBuffer();

protected:
    // Chunk ids and lengths little-endian (USB3 Vision) or big-endian (GigE Vision). The node map is
    // borrowed and must outlive the adapter.
    CChunkAdapter(INodeMap* pNodeMap, bool littleEndian);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// GigE Vision: big-endian chunk ids and lengths. MaxChunkCacheSize is accepted and not used: every
// attached chunk is kept whole.
class CChunkAdapterGEV final : public CChunkAdapter
{
public:
    explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
};

// USB3 Vision: little-endian chunk ids and lengths.
class CChunkAdapterU3V final : public CChunkAdapter
{
public:
    explicit CChunkAdapterU3V(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
};

}  // namespace GenApi_3_0
