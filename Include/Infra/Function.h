// TFunction1 ... TFunction6: copyable delegates holding nothing, a free function, or a member function bound
// to an object by raw pointer or by TSharedPtr.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include <Infra/SharedPtr.h>

namespace Vorna {
namespace Infra {
namespace Detail {

// The two machine words of a member-function pointer (function word: address, or vtable offset + 1 for a
// virtual function; adjustment word: bytes added to the object address), or a free function's address.
struct SCallable
{
    uintptr_t function;
    intptr_t adjust;
};

// The delegate behind every TFunctionN. A delegate bound through a TSharedPtr holds a strong reference:
// the object lives as long as any copy of the delegate. Copies and assignments copy exactly what the
// source holds (an earlier shared reference of the target is released).
// Equality, as signals and print hooks judge it, follows the kind of the delegate already stored (this):
// shared/raw kinds compare the object pointer and the member-function words, free functions their address,
// an empty delegate equals nothing. So a delegate built anew from the same function and object matches.
template <class R, class... A>
class TFunctionBase
{
    class X  // placeholder type of the bound object
    {};

public:
    enum EKind : uint32_t
    {
        kindSharedObject = 0,
        kindRawObject = 1,
        kindFreeFunction = 2,
        kindEmpty = 3,
    };
    using FreeFunction = R (*)(A...);

    TFunctionBase()
        : m_kind(kindEmpty)
        , m_callable{0, 0}
        , m_object(nullptr)
        , m_shared()
        , m_invoke(nullptr)
    {}

    TFunctionBase(FreeFunction f)  // NOLINT: implicit, a function converts to its delegate
        : m_kind(kindFreeFunction)
        , m_callable{reinterpret_cast<uintptr_t>(f), 0}
        , m_object(nullptr)
        , m_shared()
        , m_invoke(nullptr)
    {}

    // The object is borrowed: it must outlive every call.
    template <class Y, class O>
    TFunctionBase(R (Y::*f)(A...), O* object)
        : m_kind(kindRawObject)
        , m_callable(toCallable(f))
        , m_object(toX(static_cast<Y*>(object)))
        , m_shared()
        , m_invoke(&invokeMember<Y, R (Y::*)(A...)>)
    {}

    template <class Y, class O>
    TFunctionBase(R (Y::*f)(A...) const, O* object)
        : m_kind(kindRawObject)
        , m_callable(toCallable(f))
        , m_object(toX(static_cast<const Y*>(object)))
        , m_shared()
        , m_invoke(&invokeConstMember<Y, R (Y::*)(A...) const>)
    {}

    // Keeps the object alive through a strong reference.
    template <class Y, class O>
    TFunctionBase(R (Y::*f)(A...), const Memory::TSharedPtr<O>& object)
        : m_kind(kindSharedObject)
        , m_callable(toCallable(f))
        , m_object(nullptr)
        , m_shared(object, toX(static_cast<Y*>(object.get())))
        , m_invoke(&invokeMember<Y, R (Y::*)(A...)>)
    {}

    template <class Y, class O>
    TFunctionBase(R (Y::*f)(A...) const, const Memory::TSharedPtr<O>& object)
        : m_kind(kindSharedObject)
        , m_callable(toCallable(f))
        , m_object(nullptr)
        , m_shared(object, toX(static_cast<const Y*>(object.get())))
        , m_invoke(&invokeConstMember<Y, R (Y::*)(A...) const>)
    {}

    // Calls the target. An empty delegate throws the int -1; the call does not check for a null function
    // or object, so callers holding possibly incomplete delegates test valid() first.
    R operator()(A... a) const
    {
        switch (m_kind) {
        case kindFreeFunction:
            return reinterpret_cast<FreeFunction>(m_callable.function)(std::forward<A>(a)...);
        case kindRawObject:
            return m_invoke(m_callable, m_object, std::forward<A>(a)...);
        case kindSharedObject:
            return m_invoke(m_callable, m_shared.get(), std::forward<A>(a)...);
        default:
            throw int(-1);
        }
    }

    // Whether a call can reach its target: a function, and for member functions a live object.
    bool valid() const
    {
        switch (m_kind) {
        case kindSharedObject:
            return m_callable.function != 0 && m_shared.use_count() != 0;
        case kindRawObject:
            return m_callable.function != 0 && m_object != nullptr;
        case kindFreeFunction:
            return m_callable.function != 0;
        default:
            return false;
        }
    }

    // Judged by this delegate's kind (see the class comment); probe is the delegate looked for.
    bool operator==(const TFunctionBase& probe) const
    {
        switch (m_kind) {
        case kindSharedObject:
            return m_shared.get() == probe.m_shared.get() && sameMember(probe);
        case kindRawObject:
            return m_object == probe.m_object && sameMember(probe);
        case kindFreeFunction:
            return m_callable.function == probe.m_callable.function;
        default:
            return false;
        }
    }
    bool operator!=(const TFunctionBase& probe) const { return !(*this == probe); }

private:
    using Invoker = R (*)(const SCallable&, X*, A&&...);

    template <class PMF>
    static SCallable toCallable(PMF f)
    {
        static_assert(sizeof(PMF) == sizeof(SCallable), "a member-function pointer is two machine words");
        SCallable c;
        std::memcpy(&c, &f, sizeof(c));
        return c;
    }
    template <class Y>
    static X* toX(Y* object)
    {
        return reinterpret_cast<X*>(object);
    }
    template <class Y>
    static X* toX(const Y* object)
    {
        return reinterpret_cast<X*>(const_cast<Y*>(object));
    }
    template <class Y, class PMF>
    static R invokeMember(const SCallable& c, X* object, A&&... a)
    {
        PMF f;
        std::memcpy(&f, &c, sizeof(f));
        return (reinterpret_cast<Y*>(object)->*f)(std::forward<A>(a)...);
    }
    template <class Y, class PMF>
    static R invokeConstMember(const SCallable& c, X* object, A&&... a)
    {
        PMF f;
        std::memcpy(&f, &c, sizeof(f));
        return (reinterpret_cast<const Y*>(object)->*f)(std::forward<A>(a)...);
    }

    bool sameMember(const TFunctionBase& probe) const
    {
        return m_callable.function == probe.m_callable.function &&
               (m_callable.adjust == probe.m_callable.adjust || m_callable.function == 0);
    }

    uint32_t m_kind;
    SCallable m_callable;
    X* m_object;                     // kind 1
    Memory::TSharedPtr<X> m_shared;  // kind 0
    Invoker m_invoke;                // restores the member-function type for kinds 0 and 1
};

}  // namespace Detail

// The digit is the number of call arguments.
template <class R, class A1>
class TFunction1 : public Detail::TFunctionBase<R, A1>
{
public:
    using Detail::TFunctionBase<R, A1>::TFunctionBase;
    TFunction1() = default;
};

template <class R, class A1, class A2>
class TFunction2 : public Detail::TFunctionBase<R, A1, A2>
{
public:
    using Detail::TFunctionBase<R, A1, A2>::TFunctionBase;
    TFunction2() = default;
};

template <class R, class A1, class A2, class A3>
class TFunction3 : public Detail::TFunctionBase<R, A1, A2, A3>
{
public:
    using Detail::TFunctionBase<R, A1, A2, A3>::TFunctionBase;
    TFunction3() = default;
};

template <class R, class A1, class A2, class A3, class A4>
class TFunction4 : public Detail::TFunctionBase<R, A1, A2, A3, A4>
{
public:
    using Detail::TFunctionBase<R, A1, A2, A3, A4>::TFunctionBase;
    TFunction4() = default;
};

template <class R, class A1, class A2, class A3, class A4, class A5>
class TFunction5 : public Detail::TFunctionBase<R, A1, A2, A3, A4, A5>
{
public:
    using Detail::TFunctionBase<R, A1, A2, A3, A4, A5>::TFunctionBase;
    TFunction5() = default;
};

template <class R, class A1, class A2, class A3, class A4, class A5, class A6>
class TFunction6 : public Detail::TFunctionBase<R, A1, A2, A3, A4, A5, A6>
{
public:
    using Detail::TFunctionBase<R, A1, A2, A3, A4, A5, A6>::TFunctionBase;
    TFunction6() = default;
};

}  // namespace Infra
}  // namespace Vorna
