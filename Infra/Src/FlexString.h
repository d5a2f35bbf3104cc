// Storage of CString: a 32-byte object holding up to 31 characters inline, longer texts in one heap block.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace Vorna {
namespace Infra {

// The shared empty heap block: end and capacity end point at its own zero character. Constant-initialised,
// never freed, never written.
template <typename E>
class SimpleStringStorage
{
public:
    struct Data
    {
        E* pEnd_;
        E* pEndOfMem_;
        // the characters follow the two pointers in the same allocation
    };
    struct EmptyBlock
    {
        Data header;
        E zero;
    };
    static EmptyBlock emptyString_;

    static E* chars(Data* p) { return reinterpret_cast<E*>(p + 1); }
    static const E* chars(const Data* p) { return reinterpret_cast<const E*>(p + 1); }
};

template <typename E>
typename SimpleStringStorage<E>::EmptyBlock SimpleStringStorage<E>::emptyString_ = {
    {&emptyString_.zero, &emptyString_.zero}, E()};

// One heap block: end pointer, capacity-end pointer, then the characters and room for a terminating zero.
// A block of capacity c takes c + 24 bytes; capacity 0 is the shared empty block.
template <typename E>
class AllocatorStringStorage
{
    using Simple = SimpleStringStorage<E>;
    using Data = typename Simple::Data;

public:
    using value_type = E;

    AllocatorStringStorage()
        : pData_(emptyBlock())
    {}
    // The characters [b, e) in a block of exactly `capacity` (at least e - b).
    AllocatorStringStorage(const E* b, const E* e, size_t capacity)
        : pData_(allocate(capacity))
    {
        const size_t n = static_cast<size_t>(e - b);
        if (n != 0) {
            std::memcpy(Simple::chars(pData_), b, n * sizeof(E));
            pData_->pEnd_ = Simple::chars(pData_) + n;
        }
    }
    // A copy's capacity is exactly the source's length.
    AllocatorStringStorage(const AllocatorStringStorage& rhs)
        : AllocatorStringStorage(rhs.begin(), rhs.end(), rhs.size())
    {}
    AllocatorStringStorage& operator=(const AllocatorStringStorage&) = delete;
    ~AllocatorStringStorage() { release(pData_); }

    E* begin() { return Simple::chars(pData_); }
    const E* begin() const { return Simple::chars(pData_); }
    E* end() { return pData_->pEnd_; }
    const E* end() const { return pData_->pEnd_; }
    size_t size() const { return static_cast<size_t>(pData_->pEnd_ - begin()); }
    size_t capacity() const { return static_cast<size_t>(pData_->pEndOfMem_ - begin()); }

    // Never shrinks; grows to exactly `res`.
    void reserve(size_t res)
    {
        if (res <= capacity())
            return;
        Data* grown = allocate(res);
        const size_t n = size();
        if (n != 0)
            std::memcpy(Simple::chars(grown), begin(), n * sizeof(E));
        grown->pEnd_ = Simple::chars(grown) + n;
        release(pData_);
        pData_ = grown;
    }

    // Grows exactly to the need; a source inside the own characters is found again after a move.
    void append(const E* b, const E* e)
    {
        const size_t n = static_cast<size_t>(e - b);
        if (n == 0)
            return;
        const size_t sz = size();
        if (capacity() - sz < n) {
            const bool inside = std::greater_equal<const E*>()(b, begin()) && std::less<const E*>()(b, end());
            const size_t offset = inside ? static_cast<size_t>(b - begin()) : 0;
            reserve(sz + n);
            if (inside)
                b = begin() + offset;
        }
        std::memmove(pData_->pEnd_, b, n * sizeof(E));
        pData_->pEnd_ += n;
    }

    void resize(size_t n, E c)
    {
        const size_t sz = size();
        if (n > sz) {
            reserve(n);
            for (E* p = end(); p != begin() + n; ++p)
                *p = c;
        }
        if (pData_ != emptyBlock())
            pData_->pEnd_ = begin() + n;
    }

    const E* c_str() const
    {
        if (pData_ != emptyBlock())
            *pData_->pEnd_ = E();
        return begin();
    }

    void swap(AllocatorStringStorage& rhs) { std::swap(pData_, rhs.pData_); }

private:
    static Data* emptyBlock() { return &Simple::emptyString_.header; }
    static Data* allocate(size_t capacity)
    {
        if (capacity == 0)
            return emptyBlock();
        // the two pointers, the characters and the terminator, rounded up to the pointer size
        void* raw = ::operator new(sizeof(Data) + capacity * sizeof(E) + sizeof(void*));
        Data* p = static_cast<Data*>(raw);
        p->pEnd_ = Simple::chars(p);
        p->pEndOfMem_ = Simple::chars(p) + capacity;
        return p;
    }
    static void release(Data* p)
    {
        if (p != emptyBlock())
            ::operator delete(p);
    }

    Data* pData_;
};

// 32 characters: inline mode while the last one (the control character) is Threshold - length, heap mode
// (a Storage object placed at the front) while it is Threshold + 1. Both modes are plain bytes that may move.
template <class Storage, unsigned int Threshold>
class SmallStringOpt
{
public:
    using E = typename Storage::value_type;
    static constexpr size_t maxSmallString = Threshold;
    static constexpr E magic = static_cast<E>(Threshold + 1);
    static_assert(sizeof(Storage) <= Threshold, "the heap storage must fit before the control character");

    SmallStringOpt() { buf_[maxSmallString] = static_cast<E>(maxSmallString); }
    SmallStringOpt(const E* s, size_t n)
    {
        if (n <= maxSmallString) {
            if (n != 0)
                std::memcpy(buf_, s, n * sizeof(E));
            buf_[maxSmallString] = static_cast<E>(maxSmallString - n);
        } else {
            new (buf_) Storage(s, s + n, n);
            buf_[maxSmallString] = magic;
        }
    }
    SmallStringOpt(const SmallStringOpt& s)
    {
        if (s.Small()) {
            std::memcpy(buf_, s.buf_, sizeof(buf_));
        } else {
            new (buf_) Storage(s.GetStorage());
            buf_[maxSmallString] = magic;
        }
    }
    ~SmallStringOpt()
    {
        if (!Small())
            GetStorage().~Storage();
    }

    bool Small() const { return buf_[maxSmallString] != magic; }

    E* begin() { return Small() ? buf_ : GetStorage().begin(); }
    const E* begin() const { return Small() ? buf_ : GetStorage().begin(); }
    E* end() { return begin() + size(); }
    const E* end() const { return begin() + size(); }
    size_t size() const
    {
        return Small() ? maxSmallString - static_cast<size_t>(buf_[maxSmallString]) : GetStorage().size();
    }
    size_t capacity() const { return Small() ? maxSmallString : GetStorage().capacity(); }

    void reserve(size_t res)
    {
        if (!Small()) {
            GetStorage().reserve(res);
            return;
        }
        if (res <= maxSmallString)
            return;
        Storage grown(buf_, buf_ + size(), res);
        becomeHeap(grown);
    }

    void append(const E* b, const E* e)
    {
        if (!Small()) {
            GetStorage().append(b, e);
            return;
        }
        const size_t n = static_cast<size_t>(e - b);
        const size_t sz = size();
        if (sz + n <= maxSmallString) {
            if (n != 0)
                std::memmove(buf_ + sz, b, n * sizeof(E));
            buf_[maxSmallString] = static_cast<E>(maxSmallString - sz - n);
            return;
        }
        // the source may lie in buf_, which stays intact until the new block holds everything
        Storage grown(buf_, buf_ + sz, sz + n);
        grown.append(b, e);
        becomeHeap(grown);
    }

    void resize(size_t n, E c)
    {
        const size_t sz = size();
        if (Small()) {
            if (n <= maxSmallString) {
                for (size_t i = sz; i < n; ++i)
                    buf_[i] = c;
                buf_[maxSmallString] = static_cast<E>(maxSmallString - n);
            } else {
                Storage grown(buf_, buf_ + sz, n);
                grown.resize(n, c);
                becomeHeap(grown);
            }
            return;
        }
        if (n > maxSmallString) {
            GetStorage().resize(n, c);
            return;
        }
        // back to inline mode: the reserved heap capacity is given up
        E kept[maxSmallString];
        const size_t keep = n < sz ? n : sz;
        if (keep != 0)
            std::memcpy(kept, GetStorage().begin(), keep * sizeof(E));
        for (size_t i = keep; i < n; ++i)
            kept[i] = c;
        GetStorage().~Storage();
        if (n != 0)
            std::memcpy(buf_, kept, n * sizeof(E));
        buf_[maxSmallString] = static_cast<E>(maxSmallString - n);
    }

    const E* c_str() const
    {
        if (!Small())
            return GetStorage().c_str();
        buf_[size()] = E();
        return buf_;
    }

    // Both modes are plain bytes, so exchanging the arrays exchanges the strings.
    void swap(SmallStringOpt& rhs)
    {
        E tmp[maxSmallString + 1];
        std::memcpy(tmp, buf_, sizeof(buf_));
        std::memcpy(buf_, rhs.buf_, sizeof(buf_));
        std::memcpy(rhs.buf_, tmp, sizeof(buf_));
    }

    // Reuses a heap block that is strictly larger than a long source; otherwise copies inline or takes a
    // fresh exact copy.
    SmallStringOpt& operator=(const SmallStringOpt& s)
    {
        if (this == &s)
            return *this;
        const size_t len = s.size();
        if (len > maxSmallString && !Small() && capacity() > len) {
            const size_t cur = size();
            if (cur >= len) {
                std::memcpy(begin(), s.begin(), len * sizeof(E));
                GetStorage().resize(len, E());
            } else {
                std::memcpy(begin(), s.begin(), cur * sizeof(E));
                GetStorage().append(s.begin() + cur, s.end());
            }
            return *this;
        }
        if (s.Small()) {
            if (!Small())
                GetStorage().~Storage();
            std::memcpy(buf_, s.buf_, sizeof(buf_));
            return *this;
        }
        SmallStringOpt copy(s);
        swap(copy);
        return *this;
    }

private:
    Storage& GetStorage() { return *std::launder(reinterpret_cast<Storage*>(buf_)); }
    const Storage& GetStorage() const { return *std::launder(reinterpret_cast<const Storage*>(buf_)); }

    // Takes over `grown`'s block; buf_ must be in inline mode.
    void becomeHeap(Storage& grown)
    {
        new (buf_) Storage();
        GetStorage().swap(grown);
        buf_[maxSmallString] = magic;
    }

    alignas(Storage) mutable E buf_[maxSmallString + 1];
};

// The editing rules of CString over a storage policy. Positions are checked by the caller.
template <typename E, class Storage>
class flex_string
{
public:
    flex_string() = default;
    flex_string(const E* s, size_t n)
        : s_(s, n)
    {}
    flex_string(const flex_string&) = default;
    flex_string& operator=(const flex_string& s)
    {
        s_ = s.s_;
        return *this;
    }

    size_t size() const { return s_.size(); }
    size_t capacity() const { return s_.capacity(); }
    E* begin() { return s_.begin(); }
    const E* begin() const { return s_.begin(); }
    const E* c_str() const { return s_.c_str(); }
    void reserve(size_t n) { s_.reserve(n); }
    void resize(size_t n, E c) { s_.resize(n, c); }
    void swap(flex_string& other) { s_.swap(other.s_); }

    // Overwrites what is there and appends the rest, or copies and shrinks to the new length.
    void assign(const E* s, size_t m)
    {
        const size_t sz = size();
        if (sz < m) {
            if (sz != 0)
                std::memmove(begin(), s, sz * sizeof(E));
            append(s + sz, m - sz);
        } else {
            if (m != 0)
                std::memmove(begin(), s, m * sizeof(E));
            resize(m, E());
        }
    }

    void assignChar(E c)
    {
        const size_t sz = size();
        if (sz == 0) {
            insert(0, &c, 1);
        } else if (sz == 1) {
            begin()[0] = c;
        } else {
            begin()[0] = c;
            erase(1, sz - 1);
        }
    }

    void append(const E* s, size_t n)
    {
        if (n == 0)
            return;
        if (inside(s)) {
            const size_t offset = static_cast<size_t>(s - begin());
            reserve(size() + n);
            s = begin() + offset;
        }
        s_.append(s, s + n);
    }

    void push_back(E c)
    {
        if (size() == capacity())
            reserve(2 * size());
        s_.append(&c, &c + 1);
    }

    void insert(size_t p, const E* s, size_t n)
    {
        if (n == 0)
            return;
        const size_t sz = size();
        if (inside(s)) {
            flex_string built;
            built.append(begin(), p);
            built.append(s, n);
            built.append(begin() + p, sz - p);
            swap(built);
            return;
        }
        if (capacity() - sz < n)
            reserve(sz + n);
        // capacity suffices from here on, so appending own characters moves nothing
        E* b = begin();
        const size_t tail = sz - p;
        if (n <= tail) {
            s_.append(b + sz - n, b + sz);
            std::memmove(b + p + n, b + p, (tail - n) * sizeof(E));
            std::memcpy(b + p, s, n * sizeof(E));
        } else {
            s_.append(s + tail, s + n);
            s_.append(b + p, b + sz);
            std::memcpy(b + p, s, tail * sizeof(E));
        }
    }

    void insert(size_t p, size_t n, E c)
    {
        const size_t sz = size();
        resize(sz + n, c);
        E* b = begin();
        std::memmove(b + p + n, b + p, (sz - p) * sizeof(E));
        for (size_t i = 0; i < n; ++i)
            b[p + i] = c;
    }

    void erase(size_t pos, size_t n)
    {
        const size_t sz = size();
        if (n > sz - pos)
            n = sz - pos;
        E* b = begin();
        std::memmove(b + pos, b + pos + n, (sz - pos - n) * sizeof(E));
        resize(sz - n, E());
    }

    void replace(size_t pos, size_t n, const E* s, size_t len)
    {
        const size_t sz = size();
        if (n > sz - pos)
            n = sz - pos;
        if (inside(s)) {
            flex_string built;
            built.append(begin(), pos);
            built.append(s, len);
            built.append(begin() + pos + n, sz - pos - n);
            swap(built);
            return;
        }
        if (n > len) {
            if (len != 0)
                std::memcpy(begin() + pos, s, len * sizeof(E));
            erase(pos + len, n - len);
        } else {
            if (n != 0)
                std::memcpy(begin() + pos, s, n * sizeof(E));
            insert(pos + n, s + n, len - n);
        }
    }

private:
    bool inside(const E* s) const
    {
        return std::greater_equal<const E*>()(s, s_.begin()) && std::less<const E*>()(s, s_.end());
    }

    Storage s_;
};

}  // namespace Infra
}  // namespace Vorna
