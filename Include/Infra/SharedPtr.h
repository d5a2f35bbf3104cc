// TSharedPtr, TWeakPtr and TEnableSharedFromThis: reference-counted ownership with atomic use and weak counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>

namespace Vorna {
namespace Memory {

template <class T>
class TSharedPtr;
template <class T>
class TWeakPtr;
template <class T>
class TEnableSharedFromThis;

namespace Detail {

// Control block: owns the object. Starts with use 1 and weak 1; the weak count includes one reference
// held jointly by all strong owners. Every change is an atomic read-modify-write with full ordering.
class sp_counted_base
{
public:
    sp_counted_base()
        : m_useCount(1)
        , m_weakCount(1)
    {}
    sp_counted_base(const sp_counted_base&) = delete;
    sp_counted_base& operator=(const sp_counted_base&) = delete;
    virtual ~sp_counted_base() = default;

    // Destroys the owned object.
    virtual void dispose() = 0;
    // Deletes the control block itself.
    virtual void destroy() { delete this; }
    virtual void* get_untyped_deleter() = 0;
    virtual void* get_deleter(const std::type_info& ti) = 0;

    void add_ref_copy() { m_useCount.fetch_add(1); }

    // A strong copy from a weak reference: fails once the use count has reached 0.
    bool add_ref_lock()
    {
        int32_t count = m_useCount.load();
        while (count != 0) {
            if (m_useCount.compare_exchange_weak(count, count + 1))
                return true;
        }
        return false;
    }

    void release()
    {
        if (m_useCount.fetch_sub(1) == 1) {
            dispose();
            weak_release();
        }
    }

    void weak_add_ref() { m_weakCount.fetch_add(1); }

    void weak_release()
    {
        if (m_weakCount.fetch_sub(1) == 1)
            destroy();
    }

    int32_t use_count() const { return m_useCount.load(); }

private:
    std::atomic<int32_t> m_useCount;
    std::atomic<int32_t> m_weakCount;
};

// Null is ignored; otherwise deleted through the type the pointer had when the first owner took it.
template <class T>
inline void checked_delete(T* p)
{
    static_assert(sizeof(T) > 0, "cannot delete an incomplete type");
    delete p;
}

template <class T>
class sp_counted_impl_p final : public sp_counted_base
{
public:
    explicit sp_counted_impl_p(T* p)
        : m_p(p)
    {}
    void dispose() override { checked_delete(m_p); }
    void* get_untyped_deleter() override { return nullptr; }
    void* get_deleter(const std::type_info&) override { return nullptr; }

private:
    T* m_p;
};

template <class P, class D>
class sp_counted_impl_pd final : public sp_counted_base
{
public:
    sp_counted_impl_pd(P p, const D& d)
        : m_p(p)
        , m_d(d)
    {}
    void dispose() override { m_d(m_p); }
    void* get_untyped_deleter() override { return &m_d; }
    void* get_deleter(const std::type_info& ti) override { return ti == typeid(D) ? &m_d : nullptr; }

private:
    P m_p;
    D m_d;
};

class weak_count;

// One pointer to a control block, counting in the use count; null for an empty shared pointer.
class shared_count
{
public:
    shared_count()
        : m_pi(nullptr)
    {}

    template <class Y>
    explicit shared_count(Y* p)
        : m_pi(nullptr)
    {
        try {
            m_pi = new sp_counted_impl_p<Y>(p);
        } catch (...) {
            checked_delete(p);
            throw;
        }
    }

    template <class P, class D>
    shared_count(P p, const D& d)
        : m_pi(nullptr)
    {
        try {
            m_pi = new sp_counted_impl_pd<P, D>(p, d);
        } catch (...) {
            D copy(d);
            copy(p);
            throw;
        }
    }

    // From a weak reference: empty when the object is gone.
    inline explicit shared_count(const weak_count& r);

    shared_count(const shared_count& r)
        : m_pi(r.m_pi)
    {
        if (m_pi != nullptr)
            m_pi->add_ref_copy();
    }

    shared_count& operator=(const shared_count& r)
    {
        sp_counted_base* other = r.m_pi;
        if (other != m_pi) {
            if (other != nullptr)
                other->add_ref_copy();
            if (m_pi != nullptr)
                m_pi->release();
            m_pi = other;
        }
        return *this;
    }

    ~shared_count()
    {
        if (m_pi != nullptr)
            m_pi->release();
    }

    void swap(shared_count& r)
    {
        sp_counted_base* tmp = r.m_pi;
        r.m_pi = m_pi;
        m_pi = tmp;
    }

    bool empty() const { return m_pi == nullptr; }
    long use_count() const { return m_pi == nullptr ? 0 : m_pi->use_count(); }
    sp_counted_base* base() const { return m_pi; }

private:
    friend class weak_count;
    sp_counted_base* m_pi;
};

// The same control-block pointer, counting in the weak count.
class weak_count
{
public:
    weak_count()
        : m_pi(nullptr)
    {}
    weak_count(const shared_count& r)
        : m_pi(r.m_pi)  // NOLINT: implicit, as a shared owner converts
    {
        if (m_pi != nullptr)
            m_pi->weak_add_ref();
    }
    weak_count(const weak_count& r)
        : m_pi(r.m_pi)
    {
        if (m_pi != nullptr)
            m_pi->weak_add_ref();
    }
    weak_count& operator=(const weak_count& r)
    {
        sp_counted_base* other = r.m_pi;
        if (other != m_pi) {
            if (other != nullptr)
                other->weak_add_ref();
            if (m_pi != nullptr)
                m_pi->weak_release();
            m_pi = other;
        }
        return *this;
    }
    weak_count& operator=(const shared_count& r) { return *this = weak_count(r); }
    ~weak_count()
    {
        if (m_pi != nullptr)
            m_pi->weak_release();
    }

    long use_count() const { return m_pi == nullptr ? 0 : m_pi->use_count(); }
    sp_counted_base* base() const { return m_pi; }

private:
    friend class shared_count;
    sp_counted_base* m_pi;
};

inline shared_count::shared_count(const weak_count& r)
    : m_pi(r.m_pi)
{
    if (m_pi != nullptr && !m_pi->add_ref_lock())
        m_pi = nullptr;
}

// Sets the object's own weak reference when it derives from TEnableSharedFromThis and that reference is
// empty or expired; a no-op for other types.
template <class X, class Y>
inline void sp_enable_shared_from_this(const shared_count* pn, const TEnableSharedFromThis<X>* pe, const Y* px);
inline void sp_enable_shared_from_this(...)
{}

}  // namespace Detail

// Object pointer plus control block. Copies and releases of pointers to one object may run concurrently on
// any threads; one TSharedPtr object must not be written by one thread while another reads or writes it.
template <class T>
class TSharedPtr
{
public:
    using element_type = T;

    TSharedPtr()
        : m_px(nullptr)
        , m_pn()
    {}

    // Takes ownership of p (deleted as Y). If the control block cannot be allocated, p is deleted and the
    // exception propagates.
    template <class Y>
    explicit TSharedPtr(Y* p)
        : m_px(p)
        , m_pn(p)
    {
        Detail::sp_enable_shared_from_this(&m_pn, p, p);
    }

    // Takes ownership of p; d(p) destroys it. If the control block cannot be allocated, d(p) is called and
    // the exception propagates.
    template <class Y, class D>
    TSharedPtr(Y* p, D d)
        : m_px(p)
        , m_pn(p, d)
    {
        Detail::sp_enable_shared_from_this(&m_pn, p, p);
    }

    TSharedPtr(const TSharedPtr& r)
        : m_px(r.m_px)
        , m_pn(r.m_pn)
    {}

    template <class Y>
    TSharedPtr(const TSharedPtr<Y>& r)
        : m_px(r.m_px)
        , m_pn(r.m_pn)  // NOLINT: derived to base converts
    {}

    // Shares r's control block but points at p (an object that r's owner keeps alive).
    template <class Y>
    TSharedPtr(const TSharedPtr<Y>& r, T* p)
        : m_px(p)
        , m_pn(r.m_pn)
    {}

    TSharedPtr& operator=(const TSharedPtr& r)
    {
        m_px = r.m_px;
        m_pn = r.m_pn;
        return *this;
    }

    template <class Y>
    TSharedPtr& operator=(const TSharedPtr<Y>& r)
    {
        m_px = r.m_px;
        m_pn = r.m_pn;
        return *this;
    }

    ~TSharedPtr() = default;

    // Empties this pointer, then releases the former control block.
    void reset()
    {
        Detail::shared_count former;
        former.swap(m_pn);
        m_px = nullptr;
    }

    T* get() const { return m_px; }
    T* operator->() const { return m_px; }
    T& operator*() const { return *m_px; }
    explicit operator bool() const { return m_px != nullptr; }
    bool operator!() const { return m_px == nullptr; }
    long use_count() const { return m_pn.use_count(); }

    // Same control block (both empty counts as the same).
    template <class Y>
    bool sharesOwnerWith(const TSharedPtr<Y>& r) const
    {
        return m_pn.base() == r.m_pn.base();
    }

private:
    template <class Y>
    friend class TSharedPtr;
    template <class Y>
    friend class TWeakPtr;

    TSharedPtr(T* p, const Detail::weak_count& w)
        : m_px(nullptr)
        , m_pn(w)
    {
        if (!m_pn.empty())
            m_px = p;
    }

    T* m_px;
    Detail::shared_count m_pn;
};

template <class T, class U>
inline bool operator==(const TSharedPtr<T>& a, const TSharedPtr<U>& b)
{
    return a.get() == b.get();
}

template <class T, class U>
inline bool operator!=(const TSharedPtr<T>& a, const TSharedPtr<U>& b)
{
    return a.get() != b.get();
}

// Object pointer plus a weak reference to the control block; lock() before every use.
template <class T>
class TWeakPtr
{
public:
    using element_type = T;

    TWeakPtr()
        : m_px(nullptr)
        , m_pn()
    {}
    TWeakPtr(const TWeakPtr& r)
        : m_px(r.m_px)
        , m_pn(r.m_pn)
    {}
    template <class Y>
    TWeakPtr(const TWeakPtr<Y>& r)
        : m_px(r.lock().get())
        , m_pn(r.m_pn)  // NOLINT: derived to base converts
    {}
    template <class Y>
    TWeakPtr(const TSharedPtr<Y>& r)
        : m_px(r.m_px)
        , m_pn(r.m_pn)  // NOLINT: a shared owner converts
    {}

    TWeakPtr& operator=(const TWeakPtr& r)
    {
        m_px = r.m_px;
        m_pn = r.m_pn;
        return *this;
    }
    template <class Y>
    TWeakPtr& operator=(const TSharedPtr<Y>& r)
    {
        m_px = r.m_px;
        m_pn = r.m_pn;
        return *this;
    }

    ~TWeakPtr() = default;

    // A shared pointer on this control block while the object lives, else an empty one.
    TSharedPtr<T> lock() const { return TSharedPtr<T>(m_px, m_pn); }
    bool expired() const { return m_pn.use_count() == 0; }
    long use_count() const { return m_pn.use_count(); }
    void reset() { *this = TWeakPtr(); }

    // The identity of the control block, fixed for the block's whole life (valid as a map key).
    const void* ownerId() const { return m_pn.base(); }

private:
    template <class Y>
    friend class TWeakPtr;
    template <class X, class Y>
    friend void Detail::sp_enable_shared_from_this(const Detail::shared_count*, const TEnableSharedFromThis<X>*,
                                                   const Y*);

    void assignOwner(T* px, const Detail::shared_count& pn)
    {
        m_px = px;
        m_pn = pn;
    }

    T* m_px;
    Detail::weak_count m_pn;
};

// A base that lets an object held by TSharedPtr obtain a shared pointer to itself.
template <class T>
class TEnableSharedFromThis
{
public:
    // Empty before the first TSharedPtr took the object, and after it is gone.
    TSharedPtr<T> sharedFromThis() { return m_weakThis.lock(); }
    TSharedPtr<const T> sharedFromThis() const { return TSharedPtr<const T>(m_weakThis.lock()); }

protected:
    TEnableSharedFromThis() = default;
    TEnableSharedFromThis(const TEnableSharedFromThis&) {}
    TEnableSharedFromThis& operator=(const TEnableSharedFromThis&) { return *this; }
    ~TEnableSharedFromThis() = default;

private:
    template <class X, class Y>
    friend void Detail::sp_enable_shared_from_this(const Detail::shared_count*, const TEnableSharedFromThis<X>*,
                                                   const Y*);
    mutable TWeakPtr<T> m_weakThis;
};

namespace Detail {

template <class X, class Y>
inline void sp_enable_shared_from_this(const shared_count* pn, const TEnableSharedFromThis<X>* pe, const Y* px)
{
    if (pe == nullptr)
        return;
    if (pe->m_weakThis.use_count() == 0)
        pe->m_weakThis.assignOwner(const_cast<X*>(static_cast<const X*>(px)), *pn);
}

}  // namespace Detail

}  // namespace Memory
}  // namespace Vorna
