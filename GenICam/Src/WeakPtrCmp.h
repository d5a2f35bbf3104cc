// WeakPtrCmp: the order of weak pointers used as map keys, fixed for the life of the map.
#pragma once

#include <functional>

#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// Orders by the control block a weak pointer was made from: that identity stays when the object is
// gone, so an entry keeps its place and any weak pointer to the same object finds it. (Comparing the
// objects through lock() would move every expired key to the front and break the map.) A weak pointer
// made from nothing orders first.
template <class T>
struct WeakPtrCmp
{
    bool operator()(const Memory::TWeakPtr<T>& a, const Memory::TWeakPtr<T>& b) const
    {
        return std::less<const void*>()(a.ownerId(), b.ownerId());
    }
};

}  // namespace GenICam
}  // namespace Vorna
