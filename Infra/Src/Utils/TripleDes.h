// Block cipher object: single, two-key or three-key DES in ECB or CBC mode over whole blocks.
#pragma once

#include <memory>

namespace Vorna {
namespace Utils {

// Legacy cipher, kept for peers and files that need it; never use it to protect secrets.
// Thread-safe: the object's key schedules are its own and fixed at construction, so encrypt and
// decrypt may run at once on several threads, on one object or on several; the exported DES routines'
// process-wide schedules are never touched.
class CTripleDes
{
public:
    // eBlock16 asks for 16-byte blocks (the D2des form, with a key longer than 8 bytes); every other
    // value for 8-byte blocks.
    enum BlockType
    {
        eBlock8 = 0,
        eBlock16 = 1,
    };

    // Copies at most 24 key bytes (the rest of the 24 stay zero): up to 8 bytes is single DES, 9 to 16
    // two-key and 17 to 24 three-key triple DES. With an initial value (block-size bytes, copied) the
    // mode is CBC, without one ECB. A key length of 0 makes every encrypt and decrypt fail.
    CTripleDes(unsigned char const* key, unsigned long keyLength, BlockType blockType, unsigned char const* iv);
    ~CTripleDes();
    CTripleDes(const CTripleDes&) = delete;
    CTripleDes& operator=(const CTripleDes&) = delete;

    // Block size in bytes: 16 for eBlock16 with a key longer than 8 bytes, otherwise 8.
    unsigned long blockSize() const;

    // Processes the whole blocks of length bytes from in into out (CBC restarts from the initial value
    // at every call). out may be in itself. Returns false, writing no byte past the whole blocks and
    // logging the sizes, when length is not a multiple of the block size; false with nothing written
    // when the key length was 0.
    bool encrypt(unsigned char* out, unsigned char const* in, unsigned long length) const;
    bool decrypt(unsigned char* out, unsigned char const* in, unsigned long length) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Utils
}  // namespace Vorna
