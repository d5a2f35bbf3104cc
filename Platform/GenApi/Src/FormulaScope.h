// CFormulaScope: the named inputs of formulas (pVariable, Constant, Expression) and their evaluation.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/Src/Formula.h"
#include "GenApi/Src/Node.h"

namespace GenApi_3_0::Detail {

// Variables are numbered: pVariables, then Constants, then Expressions, then the extra names a
// formula kind brings (a converter's FROM or TO), in that order.
class CFormulaScope
{
public:
    // pVariable, Constant and Expression; true when the tag was one of them.
    bool parseProperty(CNodeImpl& owner, std::string_view tag, const pugi::xml_node& property);
    // Resolves the pVariables and compiles the Expressions; failures make the owner defective.
    void resolve(CNodeImpl& owner, CFormula::EMode mode);
    // Compiles a formula of the owner over this scope and the extra names; false (owner defective) on error.
    bool compile(CNodeImpl& owner, const std::string& text, CFormula::EMode mode,
                 const std::vector<std::string>& extraNames, CFormula& formula) const;
    void collect(std::vector<CNodeImpl*>& reading) const;
    // True when every pVariable the formula uses, itself or through an Expression, can be read now.
    // Each counts, also one that a branch not taken would skip: the answer needs no evaluation.
    bool readable(const CFormula& formula) const;

    // Evaluates formula with the extra names bound to extras (as many as compile was given); each
    // expression evaluated counts as a hop of map's depth guard.
    SNumber evaluate(const CNodeMap& map, const CFormula& formula, bool ignoreCache,
                     const SNumber* extras = nullptr) const;

private:
    class CBinding;
    // Where a variable index of a formula points: into m_variables, m_constants, m_expressions or
    // the extra names, and the position there.
    enum class ESlot
    {
        kVariable,
        kConstant,
        kExpression,
        kExtra
    };
    ESlot slotOf(int index, size_t& at) const;
    // Compiles with the names the formula sees, or takes what the map compiled for the same text
    // over the same names.
    bool compileOnce(CNodeImpl& owner, const std::string& text, CFormula::EMode mode, size_t expressionLimit,
                     const std::vector<std::string>& extraNames, CFormula& formula, std::string& error) const;
    int lookup(std::string_view name, size_t expressionLimit, const std::vector<std::string>& extraNames) const;

    struct SExpression
    {
        std::string name;
        std::string text;
        CFormula formula;
    };

    std::vector<std::pair<std::string, SLink>> m_variables;
    std::vector<std::pair<std::string, SNumber>> m_constants;
    std::vector<SExpression> m_expressions;
};

}  // namespace GenApi_3_0::Detail
