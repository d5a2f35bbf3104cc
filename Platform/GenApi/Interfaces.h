// The node interfaces of the GenApi layer: the base, the node, and one typed view per feature kind.
// A node offers each view it supports; callers reach a view with CPointer (Pointer.h) or dynamic_cast.
//
// Common rules for every operation below:
// - Failures throw GenICam::GenericException or a type derived from it (GCException.h).
// - Reads check that the node is readable and writes that it is writable, whatever Verify says; a
//   refused write reaches no register.
// - Verify true on a write also checks the value against the node's range, increment, length or
//   entries before anything is written; a Converter or IntConverter leaves that to its pValue node,
//   so that a formula that is not monotonic refuses nothing its pValue node takes. Verify true on a
//   read of an Integer, Float, integer register or Enumeration checks the value read against its
//   range or entries.
// - A bound (pMin, pMax, pInc) through a node that cannot be read now bounds nothing: GetMin and
//   GetMax give the type's extremes and GetInc 1 (a Float has no increment then), and a write is not
//   refused by it, so that a writable node can be written.
// - IgnoreCache true on a read goes to the port even where a cached value is valid.
// - Node pointers stay valid as long as their node map lives.
// - A node map and its nodes are thread-safe: every operation runs under the map's one recursive
//   lock, so a read or write and the callbacks it fires see no other thread's half-done change.
// - A successful write, a poll that sees a new value, and the chunk and event adapters change nodes.
//   The changed node and every node that reads it, transitively, have new values. The nodes that
//   name one of those as pInvalidator, and the features one of them selects, may have been changed
//   by the device: what they read (their conditions included) is read afresh, but being only
//   invalidated they pass nothing on through their own pInvalidator or selections. All these drop
//   their cached values, and their callbacks (and those of the nodes reading them) fire once per
//   outermost operation (NodeCallback.h).
// - Access modes are kept from one operation to the next and dropped by the same changes, for every
//   node whose mode may depend on what changed; a mode computed from something that can change
//   unseen (a NoCache register, a read that failed) is not kept. The application's ports are asked
//   for their own modes at every outermost operation, so a port that changes its mode is seen at once.
#pragma once

#include <cstdint>

#include "GenApi/GCString.h"
#include "GenApi/Types.h"

namespace GenApi_3_0 {

using GenICam_3_0::gcstring;
using GenICam_3_0::gcstring_vector;

class CNodeCallback;
class INodeMap;

class IBase
{
public:
    virtual ~IBase() = default;
    // NI, NA, WO, RO or RW, derived from the node's own mode and from pIsImplemented, pIsAvailable,
    // pIsLocked, ImposedAccessMode and the nodes it reads: NA while a node its value needs (a
    // variable, an index, an address) cannot be read, so a readable node reads without an access
    // error. A condition that cannot be evaluated counts as not implemented, not available, locked.
    virtual EAccessMode GetAccessMode() const = 0;
};

class INode : public virtual IBase
{
public:
    // The node's name; with FullQualified the name space prefix ("Std::" or "Cust::") comes first.
    virtual gcstring GetName(bool FullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    virtual bool IsCachable() const = 0;
    // Milliseconds between re-reads by INodeMap::Poll; -1 when the node is not polled.
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    // The display name, or the name when the node has none.
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    // The hexadecimal event id of an event port, else empty.
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    // True when the node is reachable from the category "Root" through pFeature links.
    virtual bool IsFeature() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    virtual INode* GetAlias() const = 0;
    virtual INode* GetCastAlias() const = 0;
    // Appends the nodes this node links to, or that link to it, by the given kind of link.
    virtual void GetChildren(node_vector& Children, ELinkType LinkType = ctReadingChildren) const = 0;
    virtual void GetParents(node_vector& Parents, ELinkType LinkType = ctReadingChildren) const = 0;
    // Drops the cached value of this node and of the registers it reads, and the access modes of
    // those and of the nodes reading any of them.
    virtual void InvalidateNode() = 0;
    // Takes ownership of the callback (also when it throws) and returns its handle.
    virtual CallbackHandleType RegisterCallback(CNodeCallback* pCallback) = 0;
    // Deletes the callback with that handle; false when this node has none with it.
    virtual bool DeregisterCallback(CallbackHandleType hCallback) = 0;
};

class IValue : public virtual IBase
{
public:
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
    // True when a read would be served from the cache.
    virtual bool IsValueCacheValid() const = 0;
};

// Every node is a selector view; a node selects the features named by its pSelected links.
class ISelector : public virtual IBase
{
public:
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

class IInteger : public virtual IValue
{
public:
    // GetMin and GetMax of a Converter or IntConverter: FormulaFrom's images of its pValue node's
    // range when they rise or fall steadily and FormulaTo gives both back, else (and always for Slope
    // Varying) the type's whole range.
    virtual void SetValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;

    IInteger& operator=(int64_t Value)
    {
        SetValue(Value);
        return *this;
    }
    int64_t operator()() { return GetValue(); }
};

class IFloat : public virtual IValue
{
public:
    virtual void SetValue(double Value, bool Verify = true) = 0;
    virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual double GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual EDisplayNotation GetDisplayNotation() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;

    IFloat& operator=(double Value)
    {
        SetValue(Value);
        return *this;
    }
    double operator()() { return GetValue(); }
};

class IBoolean : public virtual IValue
{
public:
    virtual void SetValue(bool Value, bool Verify = true) = 0;
    // Throws when the value read is neither the on nor the off value.
    virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;

    IBoolean& operator=(bool Value)
    {
        SetValue(Value);
        return *this;
    }
    bool operator()() const { return GetValue(); }
};

class ICommand : public virtual IValue
{
public:
    // Writes the command value; returns once the write is accepted, without waiting for completion.
    virtual void Execute(bool Verify = true) = 0;
    // True once the device no longer reads back the command value (or cannot be read at all).
    virtual bool IsDone(bool Verify = true) = 0;

    void operator()() { Execute(); }
};

class IString : public virtual IValue
{
public:
    // A value longer than GetMaxLength() is refused.
    virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
    virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMaxLength() = 0;

    IString& operator=(const gcstring& Value)
    {
        SetValue(Value);
        return *this;
    }
    gcstring operator()() { return GetValue(); }
};

class IRegister : public virtual IValue
{
public:
    // Length must equal GetLength(); any other length is refused before the port is reached.
    virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
    virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

class IEnumEntry : public virtual IValue
{
public:
    virtual int64_t GetValue() = 0;
    // The entry's symbol (its Name attribute), without the enumeration's prefix.
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
};

class IEnumeration : public virtual IValue
{
public:
    // The symbols of the entries that are implemented and available, in document order.
    virtual void GetSymbolics(gcstring_vector& Symbolics) = 0;
    // Every entry node, in document order.
    virtual void GetEntries(node_vector& Entries) = 0;
    // With Verify, a value without an available entry is refused.
    virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
    // Null when no entry has that symbol or value.
    virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
    virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
    // Null when the current value has no entry.
    virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;

    IEnumeration& operator=(const gcstring& Symbolic)
    {
        FromString(Symbolic);
        return *this;
    }
};

class ICategory : public virtual IValue
{
public:
    // The nodes named by pFeature, in document order; names that do not resolve are left out.
    virtual void GetFeatures(FeatureList_t& Features) const = 0;
};

// What a node map reads and writes registers through; the application implements it for its
// device and the Port nodes of a node map forward to it. Failures are reported by throwing.
class IPort : public virtual IBase
{
public:
    virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

// A Port node fed by chunk data of a frame.
class IChunkPort : public virtual IPort
{
public:
    // The chunk id as hexadecimal text, as the XML gives it.
    virtual gcstring GetChunkID() const = 0;
};

class INodeMap
{
public:
    virtual ~INodeMap() = default;
    // Appends every node, entry nodes of enumerations included.
    virtual void GetNodes(node_vector& Nodes) const = 0;
    // Null when no node has that name (with or without its name space prefix).
    virtual INode* GetNode(const gcstring& Name) const = 0;
    virtual void InvalidateNodes() const = 0;
    // Connects the application's port (kept, not owned) to the Port node of that name; false when
    // there is none. The one-argument form connects the Port node named like the device ("Device")
    // or, without one, every Port node that is neither a chunk nor an event port.
    virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
    virtual bool Connect(IPort* pPort) const = 0;
    virtual gcstring GetDeviceName() const = 0;
    // Re-reads the nodes whose PollingTime has passed since their last poll; their callbacks (and
    // those of the nodes depending on them) fire on the first poll and then only when the value text
    // or the readability differs from what the previous poll saw. Nothing throws for a node that
    // cannot be read.
    virtual void Poll(int64_t ElapsedTime) = 0;
    virtual uint64_t GetNumNodes() const = 0;
};

// Access-mode tests for callers.
inline bool IsReadable(EAccessMode mode)
{
    return mode == RO || mode == RW;
}
inline bool IsWritable(EAccessMode mode)
{
    return mode == WO || mode == RW;
}
inline bool IsImplemented(EAccessMode mode)
{
    return mode != NI;
}
inline bool IsAvailable(EAccessMode mode)
{
    return !(mode == NI || mode == NA);
}
inline bool IsReadable(const IBase* node)
{
    return node != nullptr && IsReadable(node->GetAccessMode());
}
inline bool IsWritable(const IBase* node)
{
    return node != nullptr && IsWritable(node->GetAccessMode());
}
inline bool IsImplemented(const IBase* node)
{
    return node != nullptr && IsImplemented(node->GetAccessMode());
}
inline bool IsAvailable(const IBase* node)
{
    return node != nullptr && IsAvailable(node->GetAccessMode());
}

// The mode of something that needs both: NI before NA, a reader and a writer that cannot meet give NA.
inline EAccessMode Combine(EAccessMode a, EAccessMode b)
{
    if (a == NI || b == NI)
        return NI;
    if (a == NA || b == NA)
        return NA;
    if ((a == RO && b == WO) || (a == WO && b == RO))
        return NA;
    if (a == RO || b == RO)
        return RO;
    if (a == WO || b == WO)
        return WO;
    return RW;
}

}  // namespace GenApi_3_0
