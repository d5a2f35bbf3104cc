// CPointer: a typed view of a node, null when the node lacks the interface.
#pragma once

#include "GenApi/GCException.h"
#include "GenApi/Interfaces.h"

namespace GenApi_3_0 {

// Borrows the node (the node map owns it). Dereferencing a null view throws LogicalErrorException.
template <class T, class B = IBase>
class CPointer
{
public:
    CPointer() = default;
    CPointer(B* pB)
        : m_ptr(pB != nullptr ? dynamic_cast<T*>(pB) : nullptr)
    {}
    // Views another kind of node pointer; null when it lacks T.
    template <class U, class V>
    CPointer(const CPointer<U, V>& other)
        : m_ptr(other.IsValid() ? dynamic_cast<T*>(other.operator->()) : nullptr)
    {}

    CPointer& operator=(B* pB)
    {
        m_ptr = pB != nullptr ? dynamic_cast<T*>(pB) : nullptr;
        return *this;
    }

    bool IsValid() const { return m_ptr != nullptr; }
    operator T*() const { return m_ptr; }
    T* operator->() const
    {
        if (m_ptr == nullptr)
            throw LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
        return m_ptr;
    }
    T& operator*() const { return *operator->(); }

    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }
    bool operator==(const T* other) const { return m_ptr == other; }
    bool operator!=(const T* other) const { return m_ptr != other; }

private:
    T* m_ptr = nullptr;
};

using CBasePtr = CPointer<IBase>;
using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CSelectorPtr = CPointer<ISelector>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CCommandPtr = CPointer<ICommand>;
using CStringPtr = CPointer<IString>;
using CRegisterPtr = CPointer<IRegister>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCategoryPtr = CPointer<ICategory>;
using CPortPtr = CPointer<IPort>;
using CChunkPortPtr = CPointer<IChunkPort>;

}  // namespace GenApi_3_0
