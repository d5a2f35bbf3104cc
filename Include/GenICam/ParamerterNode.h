// CNodeBase and the typed node handles: value handles of one feature of one public camera.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

class CInternalParameterNode;

// Copies share one internal node. A handle is valid when its feature was found as it was made and its
// camera still exists; validity is decided once and can only be lost (a handle made before connect
// stays invalid). An invalid handle answers false (an empty list), leaves out-arguments alone, logs
// nothing and records nothing; a valid one returns what the feature layer returns, with its errors.
// No lock of its own: one handle object must not be assigned while another thread uses it.
class DADAD_API CNodeBase
{
public:
    // Invalid for good with an empty camera, a null name or a camera without key.
    CNodeBase(const ICameraPtr& camera, const char* name);
    CNodeBase(const CNodeBase& other);
    CNodeBase& operator=(const CNodeBase& other);
    virtual ~CNodeBase();

    bool isValid() const;
    bool isAvailable() const;
    bool isReadable() const;
    bool isWriteable() const;
    bool isStreamable() const;

    class Impl;

protected:
    // The internal node when the handle is valid, else empty.
    Memory::TSharedPtr<CInternalParameterNode> validNode() const;

private:
    Impl* m_impl;
};

class DADAD_API CIntNode : public CNodeBase
{
public:
    CIntNode(const ICameraPtr& camera, const char* name);
    CIntNode(const CNodeBase& other);  // NOLINT: implicit, handles of every class share a node
    ~CIntNode() override;

    bool getValue(int64_t& value) const;
    bool setValue(int64_t value);
    bool getMinVal(int64_t& value) const;
    bool getMaxVal(int64_t& value) const;
    bool getIncrement(int64_t& value) const;
};

class DADAD_API CDoubleNode : public CNodeBase
{
public:
    CDoubleNode(const ICameraPtr& camera, const char* name);
    CDoubleNode(const CNodeBase& other);  // NOLINT: implicit, handles of every class share a node
    ~CDoubleNode() override;

    bool getValue(double& value) const;
    bool setValue(double value);
    bool getMinVal(double& value) const;
    bool getMaxVal(double& value) const;
};

class DADAD_API CEnumNode : public CNodeBase
{
public:
    CEnumNode(const ICameraPtr& camera, const char* name);
    CEnumNode(const CNodeBase& other);  // NOLINT: implicit, handles of every class share a node
    ~CEnumNode() override;

    bool getValue(uint64_t& value) const;
    bool setValue(uint64_t value);
    // The symbol of the first listed entry with the current value: false, text unchanged, when none
    // has it; false, text emptied, when that entry's symbol is empty.
    bool getValueSymbol(Infra::CString& symbol) const;
    bool setValueBySymbol(const Infra::CString& symbol);
    // The listed entries' symbols in entry order; empty when they cannot be read.
    Infra::TVector<Infra::CString> getEnumSymbolList() const;
    bool getSymbolByValue(uint64_t value, Infra::CString& symbol) const;
    bool getValueBySymbol(Infra::CString symbol, uint64_t& value) const;
};

class DADAD_API CBoolNode : public CNodeBase
{
public:
    CBoolNode(const ICameraPtr& camera, const char* name);
    CBoolNode(const CNodeBase& other);  // NOLINT: implicit, handles of every class share a node
    ~CBoolNode() override;

    bool getValue(bool& value) const;
    bool setValue(bool value);
};

class DADAD_API CCmdNode : public CNodeBase
{
public:
    CCmdNode(const ICameraPtr& camera, const char* name);
    CCmdNode(const CNodeBase& other);  // NOLINT: implicit, handles of every class share a node
    ~CCmdNode() override;

    // True once the camera accepted the command; does not wait for its completion.
    bool execute();
};

// A string feature's text; an integer feature shown as a hexadecimal number, IPv4 or MAC address reads
// and writes as dotted-quad text of its low 32 bits ("192.168.1.10"). A written text needs four
// numbers of 0 to 255 separated by dots (leading white space skipped, text after the fourth number
// ignored); any other text gives false, writes nothing and records nothing.
class DADAD_API CStringNode : public CNodeBase
{
public:
    CStringNode(const ICameraPtr& camera, const char* name);
    CStringNode(const CNodeBase& other);  // NOLINT: implicit, handles of every class share a node
    ~CStringNode() override;

    bool getValue(Infra::CString& value);
    bool setValue(const Infra::CString& value);
};

}  // namespace GenICam
}  // namespace Vorna
