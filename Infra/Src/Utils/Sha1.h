// SHA-1 digest object over the exported C routines, and the library's own entry points to them.
#pragma once

#include <memory>

#include <Infra/Sha1.h>

namespace Vorna {
namespace Utils {

// Reentrant: one object per digest in progress; different objects may be used on different threads.
class CSha1
{
public:
    static constexpr unsigned long kDigestBytes = 20;
    static constexpr unsigned long kHexChars = 40;

    CSha1();
    ~CSha1();
    CSha1(const CSha1&) = delete;
    CSha1& operator=(const CSha1&) = delete;

    // Feeds n bytes; a null pointer or n == 0 does nothing. After final() or hex() it first starts a
    // new digest, so a finished object can be reused.
    void update(unsigned char const* data, unsigned long n);

    // Finishes the digest once (later calls give the same digest until the next update) and copies
    // min(20, outBytes) digest bytes to out.
    void final(unsigned char* out, unsigned long outBytes);

    // Finishes like final() and writes min(40, outBytes) lower-case hexadecimal characters of the
    // digest to out, then a terminating zero when outBytes is above 40.
    void hex(char* out, unsigned long outBytes);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

namespace Detail {
// What the exported SHA1* functions run. The library calls these, never the exported names, so that an
// application defining a function of the same name cannot replace the library's digest.
void sha1Init(SHA1Context* context);
void sha1Update(SHA1Context* context, const uint8_t* data, uint32_t length);
void sha1Final(SHA1Context* context, uint8_t* digest);
void burnStack(int byteCount);
}  // namespace Detail

}  // namespace Utils
}  // namespace Vorna
