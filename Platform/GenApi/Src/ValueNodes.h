// The value nodes that hold or forward one value: Integer, Float, Boolean, Command and String.
#pragma once

#include <string_view>

#include "GenApi/Src/Node.h"
#include "GenApi/Src/ValueSource.h"

namespace GenApi_3_0::Detail {

// What Integer and Float share: where the value lives, Min, Max and Inc, Representation and Unit,
// and the write and read that check a value when Verify is set. TNode is the node kind itself; its
// verify(value) is that check.
template <typename T, class TInterface, class TNode>
class TNumberNode : public CNodeImpl, public virtual TInterface
{
public:
    using CNodeImpl::CNodeImpl;

    void resolve() override
    {
        CNodeImpl::resolve();
        m_source.resolve(*this, ELinkNeed::kNumber);
        m_min.resolve(*this);
        m_max.resolve(*this);
        m_inc.resolve(*this);
    }
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override
    {
        m_source.collect(reading, writing);
        m_min.collect(reading);
        m_max.collect(reading);
        m_inc.collect(reading);
    }

    void SetValue(T Value, bool Verify = true) override
    {
        CNodeMap::CLock lock(m_map);
        requireWritable();
        if (Verify)
            static_cast<TNode*>(this)->verify(Value);
        m_source.write(Value, Verify);
        written();
    }
    T GetValue(bool Verify = false, bool IgnoreCache = false) override
    {
        CNodeMap::CLock lock(m_map);
        requireReadable();
        const T value = m_source.read(Verify, IgnoreCache);
        if (Verify)
            static_cast<TNode*>(this)->verify(value);
        return value;
    }
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return gcstring(m_unit); }
    bool IsValueCacheValid() const override
    {
        CNodeMap::CLock lock(m_map);
        return m_source.cacheValid();
    }

protected:
    // The value source, Min/pMin, Max/pMax, Inc/pInc, Representation and Unit; true when the tag was
    // one of them.
    bool parseNumberProperty(std::string_view tag, const pugi::xml_node& property);

    TValueSource<T> m_source;
    TNumberProperty<T> m_min;
    TNumberProperty<T> m_max;
    TNumberProperty<T> m_inc;
    ERepresentation m_representation = PureNumber;
    std::string m_unit;

private:
    EAccessMode ownAccessMode() const override { return m_source.accessMode(); }
};

class CIntegerNode final : public TNumberNode<int64_t, IInteger, CIntegerNode>
{
public:
    using TNumberNode::TNumberNode;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

    // Min, pMin, or without them the range of the node named by pValue. A pMin, pMax or pInc whose
    // node cannot be read now bounds nothing (the type's extreme, an increment of 1), so that a
    // writable node is not refused by a bound it cannot know.
    int64_t GetMin() override;
    int64_t GetMax() override;
    EIncMode GetIncMode() override { return fixedIncrement; }
    int64_t GetInc() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

private:
    friend TNumberNode;
    void verify(int64_t value);
};

class CFloatNode final : public TNumberNode<double, IFloat, CFloatNode>
{
public:
    using TNumberNode::TNumberNode;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

    // As the Integer's; a pInc that cannot be read now gives no increment.
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
    double GetInc() override;
    EDisplayNotation GetDisplayNotation() const override { return m_notation; }
    int64_t GetDisplayPrecision() const override { return m_precision; }
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;

private:
    friend TNumberNode;
    void verify(double value);

    EDisplayNotation m_notation = fnAutomatic;
    int64_t m_precision = 6;
};

class CBooleanNode final : public CNodeImpl, public virtual IBoolean
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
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

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }

    void Execute(bool Verify = true) override;
    bool IsDone(bool Verify = true) override;

private:
    EAccessMode ownAccessMode() const override { return m_commandValue.readable() ? m_source.accessMode() : NA; }

    TValueSource<int64_t> m_source;
    TNumberProperty<int64_t> m_commandValue;
};

class CStringNode final : public CNodeImpl, public virtual IString
{
public:
    // Bound on a String node holding its own value, which no register limits.
    static constexpr int64_t kMaxHeldLength = 64 * 1024;

    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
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
