// A growable byte buffer whose capacity can grow in fixed steps.
#pragma once

namespace Vorna {
namespace Memory {

// Owns:     one block from malloc (a 32-byte header, then the data), made by the first operation that
//           needs storage and freed by reset() and the destructor. Not copyable: the block has one owner.
// Threads:  reentrant, no lock.
// Failures: a block that cannot be allocated leaves the buffer as it was and writes a print-log line;
//           so do sizes whose block would not fit the address space.
class CBuffer
{
public:
    CBuffer();
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Start of the data; null without a block or while the size is 0. Valid until the next operation
    // that can move the block (setIncreasedSize, reserve, resize, putBuffer, reset).
    unsigned char* getBuffer() const;
    // Bytes in use and bytes of data room; 0 without a block.
    unsigned long size() const;
    unsigned long capacity() const;

    // Makes later growth go in multiples of step (0: exactly to the need). Without a block it first
    // creates one of capacity step. False when that block cannot be allocated (the step is not set).
    bool setIncreasedSize(unsigned long step);
    // Room for at least n bytes: without a block one of capacity n; a smaller block moves to one of
    // capacity exactly n. False when the block cannot be allocated.
    bool reserve(unsigned long n);
    // Sets the size to n: without a block creates one of capacity and size n; a block too small moves
    // to one of n rounded up to the step. False when the block cannot be allocated (size unchanged).
    bool resize(unsigned long n);
    // Appends n bytes from p, growing to size + n rounded up to the step when the room is short.
    // Returns n, or 0 when nothing was appended (no room could be allocated, or p is null).
    unsigned long putBuffer(unsigned char* p, unsigned long n);
    // Frees the block; the buffer is as new.
    void reset();

private:
    struct SHeader;
    SHeader* m_block;
};

}  // namespace Memory
}  // namespace Vorna
