// CBlock: a reference-shared view of memory someone else owns, with a small extra byte area.
#pragma once

#include <Infra/Export.h>
#include <Infra/Function.h>

namespace Vorna {
namespace Memory {

// Copies share one implementation with an atomic count. When the last copy goes, the extra area's release
// delegate is called with the extra area, then the data's with the data pointer (each only when valid), on
// the thread that dropped the last copy. Copies may be made and dropped on any threads; one CBlock object
// must not be assigned by one thread while another uses it.
class DADAD_API CBlock
{
public:
    using ReleaseFunction = Infra::TFunction1<void, unsigned char*>;
    using FillFunction = Infra::TFunction2<void, unsigned char*, unsigned int>;

    // An invalid block.
    CBlock();
    // Borrows data until the data delegate is called; the extra area holds extraSize zero bytes.
    CBlock(unsigned char* data, unsigned int size, unsigned int extraSize, ReleaseFunction freeFunc,
           ReleaseFunction extraFreeFunc);
    CBlock(const CBlock& other);
    CBlock& operator=(const CBlock& other);
    virtual ~CBlock();

    void reset();
    void reset(const CBlock& other);

    // True with an implementation whose data pointer is not null.
    bool valid() const;
    unsigned char* data() const;
    unsigned int size() const;
    unsigned char* extraData() const;
    unsigned int extraSize() const;

    // An independent block owning a heap copy of the data (freed with free) and a copy of the extra area,
    // keeping this block's extra-area delegate; invalid when this block is, or the copy cannot be made.
    CBlock clone() const;
    // The same, with a zero-filled extra area handed to fill(area, size) instead of the copied one; invalid
    // also when fill is not valid.
    CBlock clone(FillFunction fill) const;

private:
    class Impl;
    explicit CBlock(Impl* impl);
    Impl* m_impl;
};

}  // namespace Memory
}  // namespace Vorna
