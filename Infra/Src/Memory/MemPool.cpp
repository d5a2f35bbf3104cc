#include <Infra/PoolAllocator.h>

#include <cstdint>

namespace Vorna {
namespace Memory {
namespace Detail {

namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// A chunk: a header of two pointers (the first block, the next chunk), then the blocks.
struct SChunk
{
    unsigned char* firstBlock;
    SChunk* next;
};
static_assert(sizeof(SChunk) == 16, "a chunk header is two pointers");

}  // namespace

struct CMemPool::SState
{
    SChunk* chunks = nullptr;
    unsigned int blockSize = 8;
    unsigned int blocksPerChunk = 64;
    void* freeList = nullptr;  // a free block's first word links to the next one
    unsigned int chunkCount = 0;
    Infra::CMutex mutex;  // guards every field above
};

CMemPool::CMemPool(unsigned int blockSize, unsigned int blocksPerChunk)
    : m_state(new SState())
{
    const unsigned int size = blockSize < 8 ? 8 : blockSize;
    m_state->blockSize = (size + 7U) & ~7U;  // keeps every block aligned for pointers
    m_state->blocksPerChunk = blocksPerChunk == 0 ? 1 : blocksPerChunk;
}

CMemPool::~CMemPool()
{
    SChunk* chunk = m_state->chunks;
    while (chunk != nullptr) {
        SChunk* next = chunk->next;
        delete[] reinterpret_cast<unsigned char*>(chunk);
        chunk = next;
    }
    delete m_state;
    m_state = nullptr;
}

void* CMemPool::malloc()
{
    Guard guard(m_state->mutex);
    SState& s = *m_state;
    if (s.freeList == nullptr) {
        const size_t bytes = size_t(s.blocksPerChunk) * s.blockSize + sizeof(SChunk);
        unsigned char* raw = new unsigned char[bytes];
        SChunk* chunk = reinterpret_cast<SChunk*>(raw);
        chunk->firstBlock = raw + sizeof(SChunk);
        chunk->next = s.chunks;
        s.chunks = chunk;
        ++s.chunkCount;
        // linked in address order; the last block ends the list
        for (unsigned int i = 0; i < s.blocksPerChunk; ++i) {
            unsigned char* block = chunk->firstBlock + size_t(i) * s.blockSize;
            void* next = i + 1 < s.blocksPerChunk ? block + s.blockSize : nullptr;
            *reinterpret_cast<void**>(block) = next;
        }
        s.freeList = chunk->firstBlock;
    }
    void* block = s.freeList;
    s.freeList = *reinterpret_cast<void**>(block);
    return block;
}

void CMemPool::free(void* p)
{
    if (p == nullptr)
        return;
    Guard guard(m_state->mutex);
    *reinterpret_cast<void**>(p) = m_state->freeList;
    m_state->freeList = p;
}

unsigned int CMemPool::chunkCount() const
{
    Guard guard(m_state->mutex);
    return m_state->chunkCount;
}

}  // namespace Detail
}  // namespace Memory
}  // namespace Vorna
