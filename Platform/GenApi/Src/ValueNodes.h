// The value nodes that hold or forward one value: Integer, Float, Boolean, Command and String.
#pragma once

#include "GenApi/Src/Node.h"
#include "GenApi/Src/ValueSource.h"

namespace GenApi_3_0::Detail {

class CIntegerNode final : public CNodeImpl, public virtual IInteger
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(const std::string& tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    void SetValue(int64_t Value, bool Verify = true) override;
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    // Min, pMin, or without them the range of the node named by pValue.
    int64_t GetMin() override;
    int64_t GetMax() override;
    EIncMode GetIncMode() override { return fixedIncrement; }
    int64_t GetInc() override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return gcstring(m_unit); }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override
    {
        CNodeMap::CLock lock(m_map);
        return m_source.cacheValid();
    }

private:
    EAccessMode ownAccessMode() const override { return m_source.accessMode(); }
    void verify(int64_t value);

    TValueSource<int64_t> m_source;
    TNumberProperty<int64_t> m_min;
    TNumberProperty<int64_t> m_max;
    TNumberProperty<int64_t> m_inc;
    ERepresentation m_representation = PureNumber;
    std::string m_unit;
};

class CFloatNode final : public CNodeImpl, public virtual IFloat
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(const std::string& tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    void SetValue(double Value, bool Verify = true) override;
    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return gcstring(m_unit); }
    EDisplayNotation GetDisplayNotation() const override { return m_notation; }
    int64_t GetDisplayPrecision() const override { return m_precision; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override
    {
        CNodeMap::CLock lock(m_map);
        return m_source.cacheValid();
    }

private:
    EAccessMode ownAccessMode() const override { return m_source.accessMode(); }
    void verify(double value);

    TValueSource<double> m_source;
    TNumberProperty<double> m_min;
    TNumberProperty<double> m_max;
    TNumberProperty<double> m_inc;
    ERepresentation m_representation = PureNumber;
    std::string m_unit;
    EDisplayNotation m_notation = fnAutomatic;
    int64_t m_precision = 6;
};

class CBooleanNode final : public CNodeImpl, public virtual IBoolean
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(const std::string& tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }

    void SetValue(bool Value, bool Verify = true) override;
    bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override
    {
        CNodeMap::CLock lock(m_map);
        return m_source.cacheValid();
    }

private:
    EAccessMode ownAccessMode() const override { return m_source.accessMode(); }

    TValueSource<int64_t> m_source;
    int64_t m_onValue = 1;
    int64_t m_offValue = 0;
};

class CCommandNode final : public CNodeImpl, public virtual ICommand
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(const std::string& tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }

    void Execute(bool Verify = true) override;
    bool IsDone(bool Verify = true) override;

private:
    EAccessMode ownAccessMode() const override { return m_source.accessMode(); }

    TValueSource<int64_t> m_source;
    TNumberProperty<int64_t> m_commandValue;
};

class CStringNode final : public CNodeImpl, public virtual IString
{
public:
    // Bound on a String node holding its own value, which no register limits.
    static constexpr int64_t kMaxHeldLength = 64 * 1024;

    using CNodeImpl::CNodeImpl;

    bool parseProperty(const std::string& tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }

    void SetValue(const gcstring& Value, bool Verify = true) override;
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMaxLength() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override { return GetValue(Verify, IgnoreCache); }
    void FromString(const gcstring& ValueStr, bool Verify = true) override { SetValue(ValueStr, Verify); }
    bool IsValueCacheValid() const override;

private:
    EAccessMode ownAccessMode() const override;

    bool m_hasValue = false;
    std::string m_value;
    SLink m_link;
};

}  // namespace GenApi_3_0::Detail
