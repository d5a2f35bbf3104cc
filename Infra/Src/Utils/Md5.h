// MD5 digest (RFC 1321) of a byte stream fed in pieces.
#pragma once

#include <memory>

namespace Vorna {
namespace Utils {

// Reentrant: one object per digest in progress; different objects may be used on different threads.
class CMd5
{
public:
    static constexpr unsigned long kDigestBytes = 16;
    static constexpr unsigned long kHexChars = 32;

    CMd5();
    ~CMd5();
    CMd5(const CMd5&) = delete;
    CMd5& operator=(const CMd5&) = delete;

    // Starts a new digest; whatever was fed before is forgotten.
    void init();

    // Feeds n bytes; a null pointer or n == 0 does nothing. After final() or hex() it first starts a
    // new digest, so a finished object can be reused.
    void update(unsigned char const* data, unsigned long n);

    // Finishes the digest once (later calls give the same digest until the next update) and copies
    // min(16, outBytes) digest bytes to out.
    void final(unsigned char* out, unsigned long outBytes);

    // Finishes like final() and writes min(32, outBytes) lower-case hexadecimal characters of the
    // digest to out, then a terminating zero when outBytes is above 32.
    void hex(char* out, unsigned long outBytes);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Utils
}  // namespace Vorna
