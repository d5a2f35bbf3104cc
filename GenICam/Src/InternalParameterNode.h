// CInternalParameterNode: the library's handle on one GenICam feature of one internal camera, a facade
// over an implementation that the parameter cache shares per camera and feature name.
#pragma once

#include <cstdint>

#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class ICamera;

// Copies share one implementation. Any thread may call a node; nodes take no lock of their own.
// Without an implementation every operation logs "m_impl is null" (priority 300), records error 1 and
// returns the default given at its declaration, out-arguments untouched. Failures of the
// implementation record 1 (no node), 0x10000004 (wrong type, not readable or writable now, no typed
// GenApi view) or 8 ("exception:[%s]": GenApi refused, range and increment included).
class CInternalParameterNode
{
public:
    // The type sits in the top four bits.
    enum EFeatureType : uint32_t
    {
        FEATURE_INT = 0x10000000,
        FEATURE_FLOAT = 0x20000000,
        FEATURE_ENUM = 0x30000000,
        FEATURE_BOOL = 0x40000000,
        FEATURE_STRING = 0x50000000,
        FEATURE_COMMAND = 0x60000000,
        FEATURE_GROUP = 0x70000000,
        FEATURE_REG = 0x80000000,
        FEATURE_UNDEFINED = 0x90000000,
    };

    // GenApi's number representations.
    enum ERepresent
    {
        Linear = 0,
        Logarithmic = 1,
        Boolean = 2,
        PureNumber = 3,
        HexNumber = 4,
        IPV4Address = 5,
        MACAddress = 6,
        _UndefinedRepresentation = 7,
    };

    // One listed entry of an enumeration.
    struct SEnumEntry
    {
        uint64_t value;
        char symbol[64];  // zero-terminated, at most 63 characters
        char text[256];   // the entry's description, zero-terminated, at most 255 characters
    };

    class Impl;

    // The cache's implementation of the camera's feature; none for an empty camera.
    CInternalParameterNode(const Memory::TSharedPtr<CInternalCamera>& camera, const Infra::CString& name);
    // The same over the internal camera the public camera acts on (Detail::internalCameraOf); none,
    // nothing logged, for an empty public camera or one that no longer has a key.
    CInternalParameterNode(const Memory::TSharedPtr<ICamera>& camera, const Infra::CString& name);
    CInternalParameterNode(const CInternalParameterNode& other) = default;
    CInternalParameterNode& operator=(const CInternalParameterNode& other) = default;
    virtual ~CInternalParameterNode();

    EFeatureType getType() const;           // FEATURE_UNDEFINED; 0 for a feature not found
    Infra::CString getName() const;         // empty
    int getNameSpace() const;               // 2
    Infra::CString getToolTip() const;      // empty
    Infra::CString getDisplayName() const;  // empty
    Infra::CString getDescription() const;  // empty
    int getVisibility() const;              // 99
    bool isReadable() const;                // false
    bool isWriteable() const;               // false
    bool isStreamable() const;              // false
    bool isAvailable() const;               // false
    bool isImplemented() const;             // false
    int getCachingMode() const;             // 3
    bool getSelectorsName(Infra::TVector<Infra::CString>& names) const;
    ERepresent getRepresentation() const;  // 7
    bool getParent(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>& parents) const;
    bool getChildren(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>& children) const;
    bool getBoolValue(bool& value) const;
    bool setBoolValue(bool value);
    bool getIntValue(int64_t& value) const;
    bool setIntValue(int64_t value);
    bool getIntIncrement(int64_t& increment) const;
    // The maximum into the first argument, the minimum into the second; no readability check.
    bool getIntMaxMin(int64_t& maximum, int64_t& minimum) const;
    // Always false, argument untouched, nothing recorded: what it should report is open.
    bool isUnsigned(bool& isUnsigned) const;
    bool getFloatValue(double& value) const;
    bool setFloatValue(double value);
    bool getFloatMaxMin(double& maximum, double& minimum) const;
    bool getUnit(Infra::CString& unit) const;
    bool getEnumValue(uint64_t& value) const;
    bool setEnumValue(uint64_t value);
    // False, last error untouched, when no entry has the symbol.
    bool setEnumValueBySymbol(const Infra::CString& symbol);
    // Appends the listed entries (implemented, available, not invisible); the vector is not cleared.
    bool getEnumEntry(Infra::TVector<SEnumEntry>& entries) const;
    bool getStringValue(Infra::CString& value) const;
    bool setStringValue(const Infra::CString& value);
    bool getMaxStringLen(uint32_t& length) const;
    // True once GenApi accepted the command; does not wait for its completion.
    bool execute();
    // True also when the implementation failed (wrong type, no command view, exception), with the
    // error recorded, so that polling loops end; false only without an implementation.
    bool isDone();
    // The buffer must hold getRegLength bytes.
    bool getRegBuffer(uint8_t* buffer, int64_t length) const;
    bool getRegLength(int64_t& length) const;
    bool setRegBuffer(const uint8_t* buffer, int64_t length);
    // False when the value could not be read, and for commands, categories and registers.
    bool getValueAsString(Infra::CString& text) const;
    bool getEnumValueBySymbol(Infra::CString symbol, uint64_t& value) const;
    // True only when a listed entry has the value.
    bool getEnumSymbolByValue(uint64_t value, Infra::CString& symbol) const;
    // Has an implementation with a node, and its camera still exists; logs nothing.
    bool isValid() const;

private:
    Memory::TSharedPtr<Impl> m_impl;
};

// "Int", "Float", "Enum", "Bool", "String", "Command", "Group", "Reg"; "Undefined" for any other code.
Infra::CString getFeatureTypeName(CInternalParameterNode::EFeatureType type);

}  // namespace GenICam
}  // namespace Vorna
