// The register nodes: bytes at an address of a port. Register (raw bytes), IntReg, MaskedIntReg
// and StructEntry (integers, the last two of some bits only), FloatReg and StringReg.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "GenApi/Src/FormulaScope.h"
#include "GenApi/Src/Node.h"
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

class CPortNode;

// The address is the sum of every Address, pAddress, inline IntSwissKnife and pIndex times its
// Offset (the register's length when none is given); sums and products that overflow, negative
// addresses and lengths outside 1 .. kMaxLength are refused when the register is used.
class CRegisterNode : public CNodeImpl, public virtual IRegister
{
public:
    static constexpr int64_t kMaxLength = 1024 * 1024;

    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
    ECachingMode GetCachingMode() const override { return m_cachable; }
    bool IsValueCacheValid() const override
    {
        CNodeMap::CLock lock(m_map);
        return m_cacheValid;
    }
    bool dropCache() override
    {
        const bool held = m_cacheValid;
        m_cacheValid = false;
        return held;
    }

    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetLength() override
    {
        CNodeMap::CLock lock(m_map);
        return length();
    }
    int64_t GetAddress() override
    {
        CNodeMap::CLock lock(m_map);
        return address();
    }
    // Hexadecimal bytes in register order, "0x" first.
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

    // For the node map: whether the cached bytes overlap a written range of the same port.
    bool cacheOverlaps(const CPortNode* port, int64_t address, int64_t length) const;

protected:
    int64_t address() const;
    int64_t length() const;
    // The register's bytes, from the cache when allowed and valid; the caller checked access.
    void readBytes(uint8_t* out, int64_t count, bool ignoreCache);
    void writeBytes(const uint8_t* in, int64_t count);
    // Which lengths a kind takes (an integer register at most 8 bytes, say).
    virtual bool lengthAllowed(int64_t count) const { return count >= 1 && count <= kMaxLength; }

    EEndianess m_endianess = LittleEndian;

private:
    EAccessMode ownAccessMode() const override;
    // True when every node the address and the length read can be read now.
    bool placeReadable() const;

    struct SIndex
    {
        SLink index;
        bool hasOffset = false;
        int64_t offset = 0;
        SLink offsetLink;
    };
    struct SAddressFormula
    {
        CFormulaScope scope;
        std::string text;
        CFormula formula;
    };

    std::vector<int64_t> m_addresses;
    int64_t m_fixedAddress = -1;  // the address when it is constant and valid
    std::vector<SLink> m_addressLinks;
    std::vector<std::unique_ptr<SAddressFormula>> m_addressFormulas;
    std::vector<SIndex> m_indexes;
    bool m_hasLength = false;
    int64_t m_length = 0;
    SLink m_lengthLink;
    SLink m_portLink;
    CPortNode* m_port = nullptr;
    EAccessMode m_access = RO;
    ECachingMode m_cachable = WriteThrough;
    bool m_cacheValid = false;
    int64_t m_cacheAddress = 0;
    std::vector<uint8_t> m_cache;
};

// IntReg, and with a bit range (LSB/MSB or Bit) MaskedIntReg and StructEntry. Bits are numbered
// from the least significant bit of the whole register for LittleEndian and from the most
// significant one for BigEndian; a write of some bits reads the register and writes it back with
// only those bits changed.
class CIntRegNode final : public CRegisterNode, public CIntegerDisplay
{
public:
    CIntRegNode(CNodeMap& map, std::string name, ENameSpace nameSpace, bool masked)
        : CRegisterNode(map, std::move(name), nameSpace)
        , m_masked(masked)
    {}

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    void SetValue(int64_t Value, bool Verify = true) override;
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    // The range the sign and the number of bits can hold.
    int64_t GetMin() override;
    int64_t GetMax() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

private:
    bool lengthAllowed(int64_t count) const override { return count >= 1 && count <= 8; }
    // Least significant and most significant bit of the field, counted from the register's
    // least significant bit; throws when the bits do not fit the register.
    void field(int64_t count, unsigned& low, unsigned& width) const;

    bool m_masked;
    bool m_signed = false;
    int64_t m_lsb = -1;
    int64_t m_msb = -1;
};

class CFloatRegNode final : public CRegisterNode, public CFloatDisplay
{
public:
    using CRegisterNode::CRegisterNode;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    void SetValue(double Value, bool Verify = true) override;
    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

private:
    bool lengthAllowed(int64_t count) const override { return count == 4 || count == 8; }
};

// Text up to the first zero byte; a write fills the rest of the register with zeros.
class CStringRegNode final : public CRegisterNode, public virtual IString
{
public:
    using CRegisterNode::CRegisterNode;

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }

    void SetValue(const gcstring& Value, bool Verify = true) override;
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMaxLength() override
    {
        CNodeMap::CLock lock(m_map);
        return length();
    }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override { return GetValue(Verify, IgnoreCache); }
    void FromString(const gcstring& ValueStr, bool Verify = true) override { SetValue(ValueStr, Verify); }
};

}  // namespace GenApi_3_0::Detail
