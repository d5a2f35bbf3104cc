// Object tables through which a factory hands out one component object per key.
#pragma once

#include <new>

#include <Infra/Component/Unknown.h>

namespace Vorna {
namespace Component {
namespace Detail {

// Answers whether an object of a table has the key a lookup asks for.
class key_base
{
public:
    virtual ~key_base() = default;
    virtual bool same_as(IUnknown* object) const = 0;
};

// A key of type K for objects of class T, which computes an object's key with `static K T::key(T*)`; keys
// compare by K's equality. Objects of another class never match.
template <class T, class K>
class key_wrapper : public key_base
{
public:
    explicit key_wrapper(const K& key)
        : m_key(key)
    {}
    bool same_as(IUnknown* object) const override
    {
        T* typed = dynamic_cast<T*>(object);
        return typed != nullptr && T::key(typed) == m_key;
    }

private:
    K m_key;
};

// The objects one factory handed out, in insertion order. It holds no reference: an object stays while
// someone refers to it and leaves with its last release, which takes the table's lock.
// Calls in:  insert, find, erase, count and get only between lock() and unlock(); the table's mutex is not
//            recursive. Thread-safe under that rule.
// An object still listed when the table is destroyed (at exit) is detached from it first.
class CObjectTable
{
public:
    CObjectTable();
    CObjectTable(const CObjectTable&) = delete;
    CObjectTable& operator=(const CObjectTable&) = delete;
    ~CObjectTable();

    void lock();
    void unlock();

    // Records the table in the object, takes over its creation reference and appends it.
    void insert(IUnknown* object);
    // The first object, in insertion order, that the key matches, with one reference added for the
    // caller; null when none does.
    IUnknown* find(const key_base& key);
    // Removes the object's occurrence; the others keep their order.
    void erase(IUnknown* object);
    int count();
    // Needs an index below count().
    IUnknown* get(int index);

private:
    struct Impl;
    Impl* m_impl;
};

}  // namespace Detail

// One process-wide object of T per tag, made at first use and destroyed at exit.
template <class T, class Tag>
struct singleton_default
{
    static T& instance()
    {
        static T object;
        return object;
    }
};

// Hands out one object of class T per key K: T is made as `new T(key)` and answers `static K key(T*)`.
// The table is the one of Tag (one per transport technology's interface factory). Thread-safe.
template <class Tag, class T, class K>
class TSingletonFactory
{
public:
    using singleton_tag = Tag;

    static Detail::CObjectTable& table() { return singleton_default<Detail::CObjectTable, singleton_tag>::instance(); }

    // The object for key with one reference for the caller: the listed one, or a new one (its creation
    // reference); null when making it failed.
    static T* instance(const K& key)
    {
        Detail::CObjectTable& objects = table();
        objects.lock();
        T* found = dynamic_cast<T*>(objects.find(Detail::key_wrapper<T, K>(key)));
        if (found == nullptr) {
            found = new (std::nothrow) T(key);
            if (found != nullptr)
                objects.insert(found);
        }
        objects.unlock();
        return found;
    }
};

}  // namespace Component
}  // namespace Vorna
