#include <Infra/Block.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vorna {
namespace Memory {

class CBlock::Impl
{
public:
    unsigned char* data = nullptr;
    unsigned int size = 0;
    ReleaseFunction freeFunc;
    ReleaseFunction extraFreeFunc;
    std::vector<unsigned char> extra;  // zero-filled when made
    std::atomic<int32_t> count{1};

    // Drops one share; the last one calls the delegates, extra area first, and frees the implementation.
    static void release(Impl* impl)
    {
        if (impl == nullptr || impl->count.fetch_sub(1) != 1)
            return;
        // no exception leaves a destructor; a failing owner's hook is its own affair
        try {
            if (impl->extraFreeFunc.valid())
                impl->extraFreeFunc(impl->extra.data());
        } catch (...) {
        }
        try {
            if (impl->freeFunc.valid())
                impl->freeFunc(impl->data);
        } catch (...) {
        }
        impl->data = nullptr;
        impl->size = 0;
        delete impl;
    }

    // What both clones start from: a share of its own with a copy of source's bytes, freed with
    // free(), and source's extra-area delegate; the caller fills the extra area. Null when the copy
    // cannot be allocated.
    static Impl* copyOf(const Impl& source);
};

namespace {

void freeCopy(unsigned char* data)
{
    std::free(data);
}

}  // namespace

CBlock::Impl* CBlock::Impl::copyOf(const Impl& source)
{
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(source.size == 0 ? 1 : source.size));
    if (copy == nullptr)
        return nullptr;
    Impl* impl = new Impl();
    if (source.size != 0)
        std::memcpy(copy, source.data, source.size);
    impl->data = copy;
    impl->size = source.size;
    impl->freeFunc = ReleaseFunction(&freeCopy);
    impl->extraFreeFunc = source.extraFreeFunc;
    return impl;
}

CBlock::CBlock()
    : m_impl(nullptr)
{}

CBlock::CBlock(Impl* impl)
    : m_impl(impl)
{}

CBlock::CBlock(unsigned char* data, unsigned int size, unsigned int extraSize, ReleaseFunction freeFunc,
               ReleaseFunction extraFreeFunc)
    : m_impl(new Impl())
{
    m_impl->data = data;
    m_impl->size = size;
    m_impl->freeFunc = freeFunc;
    m_impl->extraFreeFunc = extraFreeFunc;
    m_impl->extra.assign(extraSize, 0);
}

CBlock::CBlock(const CBlock& other)
    : m_impl(other.m_impl)
{
    if (m_impl != nullptr)
        m_impl->count.fetch_add(1);
}

CBlock& CBlock::operator=(const CBlock& other)
{
    if (this != &other) {
        Impl* taken = other.m_impl;
        if (taken != nullptr)
            taken->count.fetch_add(1);
        Impl::release(m_impl);
        m_impl = taken;
    }
    return *this;
}

CBlock::~CBlock()
{
    Impl::release(m_impl);
    m_impl = nullptr;
}

void CBlock::reset()
{
    Impl* former = m_impl;
    m_impl = nullptr;
    Impl::release(former);
}

void CBlock::reset(const CBlock& other)
{
    if (m_impl == other.m_impl)
        return;
    *this = other;
}

bool CBlock::valid() const
{
    return m_impl != nullptr && m_impl->data != nullptr;
}

unsigned char* CBlock::data() const
{
    return m_impl == nullptr ? nullptr : m_impl->data;
}

unsigned int CBlock::size() const
{
    return m_impl == nullptr ? 0 : m_impl->size;
}

unsigned char* CBlock::extraData() const
{
    return m_impl == nullptr || m_impl->extra.empty() ? nullptr : m_impl->extra.data();
}

unsigned int CBlock::extraSize() const
{
    return m_impl == nullptr ? 0 : static_cast<unsigned int>(m_impl->extra.size());
}

CBlock CBlock::clone() const
{
    if (!valid())
        return CBlock();
    Impl* impl = Impl::copyOf(*m_impl);
    if (impl == nullptr)
        return CBlock();
    impl->extra = m_impl->extra;
    return CBlock(impl);
}

CBlock CBlock::clone(FillFunction fill) const
{
    if (!fill.valid() || !valid())
        return CBlock();
    Impl* impl = Impl::copyOf(*m_impl);
    if (impl == nullptr)
        return CBlock();
    impl->extra.assign(m_impl->extra.size(), 0);
    CBlock result(impl);
    try {
        fill(result.extraData(), result.extraSize());
    } catch (...) {  // nothing thrown leaves the interface
        return CBlock();
    }
    return result;
}

}  // namespace Memory
}  // namespace Vorna
