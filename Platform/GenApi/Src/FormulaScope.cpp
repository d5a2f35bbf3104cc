/*
 * Keeps the named inputs of a formula and turns its numeric variable indices back into values.
 * Control runs from parseProperty, which stores names and texts, to resolve, which links the
 * pVariables and compiles the Expressions, then to compile for the owner's own formulas and last
 * to evaluate. A compiled program holds indices rather than names, so lookup, slotOf and the key
 * built in compileOnce have to number the inputs in the same order. Adding an input after
 * compiling would shift the indices that existing programs use.
 */
#include "GenApi/Src/FormulaScope.h"

#include "GenApi/GCException.h"
#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

// Supplies the values for a single evaluation. It holds references and the caller's extras
// pointer, so it must not outlive the evaluate call that creates it.
class CFormulaScope::CBinding final : public IFormulaVariables
{
public:
    CBinding(const CNodeMap& map, const CFormulaScope& scope, bool ignoreCache, const SNumber* extras)
        : m_map(map)
        , m_scope(scope)
        , m_ignoreCache(ignoreCache)
        , m_extras(extras)
    {}

    SNumber variable(int index) const override
    {
        size_t at = 0;
        switch (m_scope.slotOf(index, at)) {
        case ESlot::kVariable: {
            const SLink& link = m_scope.m_variables[at].second;
            // Only float nodes are read as floating point. The other kinds go through readInt,
            // which keeps all 64 bits where a double would hold 53.
            if (link.asFloat() != nullptr)
                return SNumber::ofFloat(readFloat(link, false, m_ignoreCache));
            return SNumber::ofInt(readInt(link, false, m_ignoreCache));
        }
        case ESlot::kConstant:
            return m_scope.m_constants[at].second;
        case ESlot::kExpression: {
            // The nested formula runs with this same binding, so the extras and the cache choice
            // reach it too. Its result is not stored here: a formula that asks for an Expression
            // twice evaluates it twice.
            CNodeMap::CDepthGuard guard(m_map);
            return m_scope.m_expressions[at].formula.evaluate(*this);
        }
        case ESlot::kExtra:
            break;
        }
        if (m_extras == nullptr)
            throw LOGICAL_ERROR_EXCEPTION("formula: no value for variable %d", index);
        // Here at is the position among the extra names, so the array must follow the order of the
        // names given to compile.
        return m_extras[at];
    }

private:
    const CNodeMap& m_map;
    const CFormulaScope& m_scope;
    bool m_ignoreCache;
    const SNumber* m_extras;
};

bool CFormulaScope::parseProperty(CNodeImpl& owner, std::string_view tag, const pugi::xml_node& property)
{
    const std::string name = property.attribute("Name").value();
    const CPropertyText text(property);
    if (tag != "pVariable" && tag != "Constant" && tag != "Expression")
        return false;
    // The tag counts as handled even without a name; the fault is recorded on the owner instead.
    if (name.empty()) {
        owner.markDefective(std::string(tag) + " without a Name");
        return true;
    }
    if (tag == "pVariable") {
        m_variables.emplace_back(name, SLink{text.take()});
    } else if (tag == "Constant") {
        SNumber value;
        int64_t integer = 0;
        double floating = 0.0;
        // Integer parsing comes first, so a text that both parsers accept stays an exact integer.
        if (parseInt64(text, integer))
            value = SNumber::ofInt(integer);
        else if (parseDouble(text, floating))
            value = SNumber::ofFloat(floating);
        else
            owner.markDefective("Constant " + name + " is not a number");
        // A constant that does not parse is added as well, so formulas using its name still
        // compile and the defect reported is the constant's own.
        m_constants.emplace_back(name, value);
    } else {
        m_expressions.push_back(SExpression{name, text, CFormula()});
    }
    return true;
}

// Gives the index of a name, or -1 when the formula cannot see it. With two pVariables, one
// Constant and two Expressions, the indices are 0-1, 2 and 3-4, and a first extra name gets 5.
int CFormulaScope::lookup(std::string_view name, size_t expressionLimit,
                          const std::vector<std::string>& extraNames) const
{
    // later definitions of a name do not hide earlier ones: the first wins, as for nodes
    int index = 0;
    for (const auto& variable : m_variables) {
        if (variable.first == name)
            return index;
        ++index;
    }
    for (const auto& constant : m_constants) {
        if (constant.first == name)
            return index;
        ++index;
    }
    // The index also advances past Expressions that are hidden by the limit, because slotOf counts
    // all of them.
    for (size_t k = 0; k < m_expressions.size(); ++k, ++index) {
        // an expression sees only those before it, so expressions cannot recurse
        if (k < expressionLimit && m_expressions[k].name == name)
            return index;
    }
    for (const std::string& extra : extraNames) {
        if (extra == name)
            return index;
        ++index;
    }
    return -1;
}

// Expression k is compiled with limit k, so it can use only Expressions 0 to k-1. One that fails
// does not stop the others from being compiled.
void CFormulaScope::resolve(CNodeImpl& owner, CFormula::EMode mode)
{
    for (auto& variable : m_variables)
        owner.resolveLink(variable.second, ELinkNeed::kNumber);
    const std::vector<std::string> none;
    for (size_t k = 0; k < m_expressions.size(); ++k) {
        std::string error;
        if (!compileOnce(owner, m_expressions[k].text, mode, k, none, m_expressions[k].formula, error))
            owner.markDefective("Expression " + m_expressions[k].name + ": " + error);
    }
}

bool CFormulaScope::compile(CNodeImpl& owner, const std::string& text, CFormula::EMode mode,
                            const std::vector<std::string>& extraNames, CFormula& formula) const
{
    std::string error;
    if (compileOnce(owner, text, mode, m_expressions.size(), extraNames, formula, error))
        return true;
    owner.markDefective("formula: " + error);
    return false;
}

bool CFormulaScope::compileOnce(CNodeImpl& owner, const std::string& text, CFormula::EMode mode, size_t expressionLimit,
                                const std::vector<std::string>& extraNames, CFormula& formula, std::string& error) const
{
    // the program depends on the text, the mode and the names in the order they are numbered
    std::string key(1, mode == CFormula::kFloatMode ? 'f' : 'i');
    // The line break after each name keeps lists apart: "a", "bc" and "ab", "c" would otherwise
    // run together into the same key.
    auto name = [&key](const std::string& visible) {
        key += visible;
        key += '\n';
    };
    for (const auto& variable : m_variables)
        name(variable.first);
    for (const auto& constant : m_constants)
        name(constant.first);
    // Leaving out the hidden Expressions is sound only because no extra names follow them in that
    // case. Extra names behind hidden Expressions would have different indices under an equal key.
    for (size_t k = 0; k < expressionLimit && k < m_expressions.size(); ++k)
        name(m_expressions[k].name);
    for (const std::string& extra : extraNames)
        name(extra);
    key += '\0';
    key += text;
    if (const CFormula* compiled = owner.map().compiledFormula(key)) {
        formula = *compiled;
        return true;
    }
    CFormula::TVariableLookup look = [this, expressionLimit, &extraNames](std::string_view visible) {
        return lookup(visible, expressionLimit, extraNames);
    };
    // Only successful programs are kept, so every owner of a faulty text gets its own error
    // message.
    if (!formula.compile(text, mode, look, error))
        return false;
    owner.map().keepCompiledFormula(std::move(key), formula);
    return true;
}

void CFormulaScope::collect(std::vector<CNodeImpl*>& reading) const
{
    for (const auto& variable : m_variables) {
        if (variable.second.node != nullptr)
            reading.push_back(variable.second.node);
    }
}

// Reverses lookup by subtracting the size of each list in turn. With two pVariables, one Constant
// and two Expressions, index 4 becomes 2, then 1, which is the second Expression; index 5 becomes
// extra 0. Anything past the Expressions counts as an extra, so index must come from lookup.
CFormulaScope::ESlot CFormulaScope::slotOf(int index, size_t& at) const
{
    at = static_cast<size_t>(index);
    if (at < m_variables.size())
        return ESlot::kVariable;
    at -= m_variables.size();
    if (at < m_constants.size())
        return ESlot::kConstant;
    at -= m_constants.size();
    if (at < m_expressions.size())
        return ESlot::kExpression;
    at -= m_expressions.size();
    return ESlot::kExtra;
}

// Walks the formulas with a work list instead of recursion and stops at the first pVariable that
// cannot be read. Constants and extras never make a formula unreadable.
bool CFormulaScope::readable(const CFormula& formula) const
{
    // expressions may share expressions: each is looked into once
    std::vector<bool> seen;
    std::vector<const CFormula*> pending{&formula};
    while (!pending.empty()) {
        const CFormula* next = pending.back();
        pending.pop_back();
        for (int index : next->usedVariables()) {
            size_t at = 0;
            const ESlot slot = slotOf(index, at);
            if (slot == ESlot::kVariable && !linkReadable(m_variables[at].second))
                return false;
            if (slot != ESlot::kExpression)
                continue;
            seen.resize(m_expressions.size(), false);
            if (!seen[at]) {
                seen[at] = true;
                pending.push_back(&m_expressions[at].formula);
            }
        }
    }
    return true;
}

SNumber CFormulaScope::evaluate(const CNodeMap& map, const CFormula& formula, bool ignoreCache,
                                const SNumber* extras) const
{
    if (!formula.compiled())
        throw LOGICAL_ERROR_EXCEPTION("formula: not compiled");
    return formula.evaluate(CBinding(map, *this, ignoreCache, extras));
}

}  // namespace GenApi_3_0::Detail
