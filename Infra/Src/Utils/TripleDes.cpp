/*
 * Runs whole blocks through DES in ECB or CBC mode with key schedules fixed at construction. The
 * constructor clips the key, picks the block function and block size from its length, stores the
 * initial value and prepares the schedules of both directions. After that encrypt and decrypt only
 * read this state: they round the length down to whole blocks and hand them to one shared loop,
 * differing in the schedules and the chaining order they ask for.
 */
#include "Infra/Src/Utils/TripleDes.h"

#include <algorithm>
#include <cstring>

#include "Infra/Src/PrintLogDetail.h"
#include "Infra/Src/Utils/Des.h"

namespace Vorna {
namespace Utils {

namespace {

constexpr const char* kSource = "Infra/Src/Utils/Des";

using Detail::SDesSchedules;
using BlockFunction = void (*)(const SDesSchedules&, const uint8_t*, uint8_t*);

template <unsigned long Bytes>
void XorOp(uint8_t* target, const uint8_t* with)
{
    for (unsigned long i = 0; i < Bytes; ++i)
        target[i] ^= with[i];
}

// The schedules of one direction from the stored key.
void init_key(const uint8_t* key, unsigned long keyLength, int mode, SDesSchedules& schedules)
{
    // Without a key the schedules keep their zero fill; encrypt and decrypt refuse to run in that
    // case.
    if (keyLength == 0)
        return;
    // A key between two sizes counts as the larger one, filled up with the zeros of Impl::key: 10
    // bytes take the two-key form, 17 the three-key form.
    if (keyLength <= 8)
        Detail::desKey(key, mode, schedules.schedule[0]);
    else if (keyLength <= 16)
        Detail::des2Key(key, mode, schedules);
    else
        Detail::des3Key(key, mode, schedules);
}

// length must be a multiple of BlockBytes, because the loop reads a full block at each step; both
// callers pass the rounded length.
template <unsigned long BlockBytes>
void do_en_de_crypt(BlockFunction function, const SDesSchedules& schedules, const uint8_t* iv, bool cbc,
                    bool encrypting, uint8_t* out, const uint8_t* in, unsigned long length)
{
    uint8_t chain[BlockBytes];
    std::memcpy(chain, iv, BlockBytes);
    for (unsigned long at = 0; at < length; at += BlockBytes) {
        uint8_t block[BlockBytes];
        std::memcpy(block, in + at, BlockBytes);  // a copy, so that out may be in
        if (!cbc) {
            function(schedules, block, out + at);
        } else if (encrypting) {
            // CBC encryption mixes in the previous ciphertext before the cipher runs, and the
            // block just written becomes the next chain value.
            XorOp<BlockBytes>(block, chain);
            function(schedules, block, out + at);
            std::memcpy(chain, out + at, BlockBytes);
        } else {
            // Decryption mixes after the cipher. The next chain value comes from the saved
            // ciphertext in block, since in + at is already overwritten when out is in.
            uint8_t plain[BlockBytes];
            function(schedules, block, plain);
            XorOp<BlockBytes>(plain, chain);
            std::memcpy(out + at, plain, BlockBytes);
            std::memcpy(chain, block, BlockBytes);
        }
    }
}

}  // namespace

struct CTripleDes::Impl
{
    uint8_t key[24] = {};
    unsigned long keyLength = 0;
    uint8_t iv[16] = {};
    bool cbc = false;
    BlockFunction function = nullptr;
    unsigned long blockBytes = 8;
    SDesSchedules encryptSchedules = {};
    SDesSchedules decryptSchedules = {};
};

CTripleDes::CTripleDes(unsigned char const* key, unsigned long keyLength, BlockType blockType, unsigned char const* iv)
    : m_impl(new Impl())
{
    // A null key counts as length 0 whatever keyLength says.
    m_impl->keyLength = key == nullptr ? 0 : std::min(keyLength, 24ul);
    if (m_impl->keyLength > 0)
        std::memcpy(m_impl->key, key, m_impl->keyLength);
    // Key length is tested before blockType, so a key of up to 8 bytes keeps 8-byte blocks even
    // when eBlock16 was asked for.
    if (m_impl->keyLength <= 8) {
        m_impl->function = Detail::desBlock;
    } else if (blockType == eBlock16) {
        m_impl->function = Detail::d2desBlock;
        m_impl->blockBytes = 16;
    } else {
        m_impl->function = Detail::ddesBlock;
    }
    // This must follow the choice of block size, which decides whether 8 or 16 bytes are read from
    // iv.
    if (iv != nullptr) {
        m_impl->cbc = true;
        std::memcpy(m_impl->iv, iv, m_impl->blockBytes);
    }
    init_key(m_impl->key, m_impl->keyLength, DADAD_DES_ENCRYPT, m_impl->encryptSchedules);
    init_key(m_impl->key, m_impl->keyLength, DADAD_DES_DECRYPT, m_impl->decryptSchedules);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
CTripleDes::~CTripleDes() = default;

unsigned long CTripleDes::blockSize() const
{
    return m_impl->blockBytes;
}

bool CTripleDes::encrypt(unsigned char* out, unsigned char const* in, unsigned long length) const
{
    // With 8-byte blocks a length of 20 gives 16: two blocks are processed, the last 4 bytes are
    // left alone and the result is false.
    const unsigned long whole = length - length % m_impl->blockBytes;
    if (whole != length)
        INFRA_PRINT_THIS(Infra::logLevelError, kSource,
                         "CTripleDes::encrypt(): size is not the multiple of the 'BlockSize'!!! size(%zu), "
                         "real_size(%zu)\n",
                         size_t(length), size_t(whole));
    // Null buffers are refused only when there is a whole block to process, so length 0 succeeds
    // with any non-empty key.
    if (m_impl->keyLength == 0 || (whole > 0 && (out == nullptr || in == nullptr)))
        return false;
    if (m_impl->blockBytes == 16)
        do_en_de_crypt<16>(m_impl->function, m_impl->encryptSchedules, m_impl->iv, m_impl->cbc, true, out, in, whole);
    else
        do_en_de_crypt<8>(m_impl->function, m_impl->encryptSchedules, m_impl->iv, m_impl->cbc, true, out, in, whole);
    return whole == length;
}

bool CTripleDes::decrypt(unsigned char* out, unsigned char const* in, unsigned long length) const
{
    const unsigned long whole = length - length % m_impl->blockBytes;
    if (whole != length)
        INFRA_PRINT_THIS(Infra::logLevelError, kSource,
                         "CTripleDes::decrypt(): size is not the multiple of the 'BlockSize'!!! size(%zu), "
                         "real_size(%zu)\n",
                         size_t(length), size_t(whole));
    if (m_impl->keyLength == 0 || (whole > 0 && (out == nullptr || in == nullptr)))
        return false;
    if (m_impl->blockBytes == 16)
        do_en_de_crypt<16>(m_impl->function, m_impl->decryptSchedules, m_impl->iv, m_impl->cbc, false, out, in, whole);
    else
        do_en_de_crypt<8>(m_impl->function, m_impl->decryptSchedules, m_impl->iv, m_impl->cbc, false, out, in, whole);
    return whole == length;
}

}  // namespace Utils
}  // namespace Vorna
