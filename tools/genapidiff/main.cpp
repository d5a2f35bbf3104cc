// genapidiff: loads GenICam description files into our GenApi layer and into an independent
// evaluator (the Debian GenICam library, through its public API), both over the same register
// memory, and compares every readable Integer, Float, Boolean, Enumeration and String node. Then a
// write pass: every entry of each writable Enumeration, both values of each writable Boolean, each
// writable Command and both ends and the middle of each writable Integer, written on both sides
// over the same fresh memory (ours with Verify, as the SDK writes), compared by whether it was
// taken, by the bytes that reached the memory and by what the node reads back from the device.
//
//   genapidiff [--seed N] [--details FILE] DESCRIPTION.xml...
//
// Prints two lines per file, reads and writes: cases compared, equal, different, untraced, and for
// the reads those neither side can read; each difference is put in a class when it is one of the
// traced differences between the two implementations (kTraced below) and written to the details
// file. Exits 0 when every file loaded on both sides and every difference is traced, 1 otherwise, 2
// on bad arguments.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "ArvSide.h"
#include "GenApi/GenApi.h"
#include "Pattern.h"

namespace {

using namespace GenApi;

// The pattern, with the bytes written since the last forgetWrites over it.
class CPatternPort final : public IPort
{
public:
    explicit CPatternPort(uint32_t seed)
        : m_seed(seed)
    {}
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k) {
            const auto it = m_written.find(static_cast<uint64_t>(address + k));
            bytes[k] = it != m_written.end() ? it->second : genapidiffPatternByte(m_seed, uint64_t(address + k));
        }
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        for (int64_t k = 0; k < length; ++k)
            m_written[static_cast<uint64_t>(address + k)] = bytes[k];
    }
    void forgetWrites() { m_written.clear(); }
    const std::map<uint64_t, uint8_t>& writes() const { return m_written; }

private:
    uint32_t m_seed;
    std::map<uint64_t, uint8_t> m_written;
};

enum class EState
{
    kValue,
    kUnreadable,
    kError
};

struct SReading
{
    EState state = EState::kError;
    int64_t integer = 0;
    double number = 0.0;
    std::string text;
    std::string message;

    std::string show(char kind) const
    {
        if (state == EState::kUnreadable)
            return "(unreadable" + (message.empty() ? std::string() : ": " + message) + ")";
        if (state == EState::kError)
            return "(error: " + message + ")";
        char buffer[64];
        switch (kind) {
        case 'i':
        case 'b':
        case 'E':
            std::snprintf(buffer, sizeof(buffer), "%" PRId64, integer);
            return buffer;
        case 'f':
            std::snprintf(buffer, sizeof(buffer), "%.17g", number);
            return buffer;
        default:
            break;
        }
        // patterned memory makes texts of any bytes: shown escaped and cut, one line each
        std::string out = "\"";
        for (size_t k = 0; k < text.size() && k < 48; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[k]);
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
                out += static_cast<char>(c);
            } else {
                std::snprintf(buffer, sizeof(buffer), "\\x%02X", c);
                out += buffer;
            }
        }
        return out + (text.size() > 48 ? "\"..." : "\"");
    }
};

// The description's elements by name, to find the formulas behind a node.
class CDescription
{
public:
    explicit CDescription(const std::string& xml)
    {
        m_document.load_buffer(xml.data(), xml.size());
        collect(m_document.document_element());
    }
    pugi::xml_node element(const std::string& name) const
    {
        const auto it = m_byName.find(name);
        return it != m_byName.end() ? it->second : pugi::xml_node();
    }

private:
    void collect(const pugi::xml_node& parent)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const pugi::xml_attribute name = child.attribute("Name");
            if (name && std::strcmp(child.name(), "EnumEntry") != 0)
                m_byName.emplace(name.value(), child);
            collect(child);
        }
    }

    pugi::xml_document m_document;
    std::unordered_map<std::string, pugi::xml_node> m_byName;
};

char kindOf(INode* node)
{
    switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger:
        return 'i';
    case intfIFloat:
        return 'f';
    case intfIBoolean:
        return 'b';
    case intfIEnumeration:
        return 'e';
    case intfIString:
        return 's';
    default:
        return 0;
    }
}

SReading readOurs(INode* node, char kind)
{
    SReading out;
    try {
        if (!IsReadable(node->GetAccessMode())) {
            out.state = EState::kUnreadable;
            return out;
        }
        switch (kind) {
        case 'i':
            out.integer = CIntegerPtr(node)->GetValue();
            break;
        case 'f':
            out.number = CFloatPtr(node)->GetValue();
            break;
        case 'b':
            out.integer = CBooleanPtr(node)->GetValue() ? 1 : 0;
            break;
        case 'e':
            out.text = CEnumerationPtr(node)->ToString().str();
            break;
        case 'E':
            out.integer = CEnumerationPtr(node)->GetIntValue();
            break;
        default:
            out.text = CStringPtr(node)->GetValue().str();
            break;
        }
        out.state = EState::kValue;
    } catch (const GenICam::GenericException& e) {
        out.state = EState::kError;
        out.message = e.GetDescription();
    }
    return out;
}

SReading readTheirs(SArvSide* side, const std::string& name, char kind)
{
    SReading out;
    char* text = nullptr;
    char* message = nullptr;
    const int result = arvSideRead(side, name.c_str(), kind, &out.integer, &out.number, &text, &message);
    if (text != nullptr)
        out.text = text;
    if (message != nullptr)
        out.message = message;
    arvSideFree(text);
    arvSideFree(message);
    switch (result) {
    case ARV_SIDE_VALUE:
        out.state = EState::kValue;
        break;
    case ARV_SIDE_UNREADABLE:
        out.state = EState::kUnreadable;
        break;
    case ARV_SIDE_NO_NODE:
        out.state = EState::kError;
        out.message = "no node of this kind";
        break;
    default:
        out.state = EState::kError;
        break;
    }
    return out;
}

bool sameValue(const SReading& a, const SReading& b, char kind)
{
    switch (kind) {
    case 'i':
    case 'b':
    case 'E':
        return a.integer == b.integer;
    case 'f':
        if (std::isnan(a.number) || std::isnan(b.number))
            return std::isnan(a.number) && std::isnan(b.number);
        // the relative tolerance of an infinity is infinite: it would take any finite value
        if (a.number == b.number || std::isinf(a.number) || std::isinf(b.number))
            return a.number == b.number;
        // formulas evaluated in another order may differ in the last bits
        return std::fabs(a.number - b.number) <= 1e-9 * std::max(std::fabs(a.number), std::fabs(b.number));
    default:
        return a.text == b.text;
    }
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool addressRefused(const std::string& message)
{
    return contains(message, "the address overflows") ||
           (contains(message, "the address") && contains(message, "is negative"));
}

// The differences traced to a known difference between the two implementations, by what shows.
struct STraced
{
    const char* id;
    const char* why;
};
const STraced kTraced[] = {
    {"enum-no-entry", "an enumeration value no entry has: ours refuses the read, the other gives an empty symbol"},
    {"bool-neither", "a Boolean value that is neither OnValue nor OffValue: ours refuses, the other gives a value"},
    {"float-div-zero", "float division by zero: ours gives the IEEE result (inf, NaN), the other refuses the read "
                       "or gives 0"},
    {"length-bound", "a register length read from the device outside 1 byte to 1 MiB: ours refuses it, the other "
                     "reads it (not asked when the length would exhaust memory)"},
    {"read-node-na", "a node its value reads (through pValue, pVariable, pIndex, pAddress or pLength) is not "
                     "implemented or not available: ours refuses the read, the other looks at the node's own "
                     "pIsImplemented and pIsAvailable only"},
    {"condition-unreadable", "the node's own pIsImplemented or pIsAvailable cannot be read (a node it reads is not "
                             "available): ours counts the node as not implemented or not available, the other "
                             "evaluates the condition through those nodes"},
    {"shift-count", "a formula its value evaluates shifts by a right operand outside 0..63: ours gives 0 (or the "
                    "sign for >>), the other shifts by the count modulo 64"},
    {"float-to-int", "an integer taken from a float value: ours rounds to the nearest, the other truncates"},
    {"int-div-zero", "integer division or modulo by zero: ours refuses the read, the other gives 0"},
    {"int64-wrap", "a float formula multiplies integers past 2^63: ours computes it in floating point, the other "
                   "in 64-bit integers, which wrap"},
    {"function-name", "a formula variable named like a built-in function (EXP, LN, ...): the other reads the "
                      "name as the function and fails the formula"},
    {"structreg-condition", "a StructEntry whose StructReg's pIsImplemented or pIsAvailable is off: ours counts "
                            "the entry as not implemented or not available, the other ignores the StructReg's "
                            "conditions"},
    {"bool-variable", "a formula with a Boolean as a variable: the other cannot read it and gives 0 for the "
                      "formula"},
    {"int64-converter", "an IntConverter's 64-bit value: the other computes it in floating point and loses the "
                        "low bits past 2^53"},
    {"abs-zero", "an integer formula with ABS(): the other gives 0 for it"},
    {"address-wrap", "a register address past 2^63 or below 0: ours refuses the read or write, the other takes "
                     "the address modulo 2^64"},
    {"range-unchecked", "an integer written at an end of its range that a register below cannot take (its "
                        "width, its bounds): ours refuses, the other checks no range and writes what fits"},
    {"value-copy-ignored", "a write with pValueCopy: the other writes the pValue only, not the copies"},
    {"held-int64-max", "an Integer holding its value written with 2^63-1: the other reads back -2^63"},
    {"error-unchecked", "a write whose node's pError reads non-zero afterwards: ours reports the error, the "
                        "other does not look at pError"},
};

// The functions of the formula language; a variable may carry one of these names.
const char* const kFunctionNames[] = {"SGN",  "NEG",   "ATAN",  "COS",  "SIN",   "TAN",  "ABS",  "EXP", "LN", "LG",
                                      "SQRT", "TRUNC", "FLOOR", "CEIL", "ROUND", "ASIN", "ACOS", "E",   "PI"};

// The formula elements of the node and of the nodes it reads.
std::vector<pugi::xml_node> formulasBelow(INode* node, const CDescription& description)
{
    node_vector tree;
    node->GetChildren(tree, ctAllDependingNodes);
    tree.push_back(node);
    std::vector<pugi::xml_node> out;
    for (INode* member : tree) {
        const pugi::xml_node element = description.element(member->GetName().str());
        if (element.child("Formula") || element.child("FormulaFrom") || element.child("FormulaTo"))
            out.push_back(element);
    }
    return out;
}

bool formulaHas(const pugi::xml_node& element, const char* part)
{
    for (const char* tag : {"Formula", "FormulaTo", "FormulaFrom"}) {
        if (contains(element.child_value(tag), part))
            return true;
    }
    return false;
}

bool variableNamedLikeAFunction(INode* node, const CDescription& description)
{
    for (const pugi::xml_node& element : formulasBelow(node, description)) {
        for (pugi::xml_node child = element.child("pVariable"); child; child = child.next_sibling("pVariable")) {
            for (const char* function : kFunctionNames) {
                if (std::strcmp(child.attribute("Name").value(), function) == 0)
                    return true;
            }
        }
    }
    return false;
}

// True when a formula below multiplies and two of its variables read (in our layer) as integers whose
// product leaves the 64-bit range.
bool integerProductWraps(INode* node, const CDescription& description, INodeMap& map)
{
    for (const pugi::xml_node& element : formulasBelow(node, description)) {
        // a formula that also shifts may differ by its shifts: that is the shift class's to tell
        if (!formulaHas(element, "*") || formulaHas(element, "<<") || formulaHas(element, ">>"))
            continue;
        std::vector<double> magnitudes;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            // the variables, and a converter's TO (its pValue)
            if (std::strcmp(child.name(), "pVariable") != 0 && std::strcmp(child.name(), "pValue") != 0)
                continue;
            INode* variable = map.GetNode(child.child_value());
            if (variable == nullptr || variable->GetPrincipalInterfaceType() != intfIInteger)
                continue;
            try {
                magnitudes.push_back(std::fabs(static_cast<double>(CIntegerPtr(variable)->GetValue())));
            } catch (const GenICam::GenericException&) {
            }
        }
        std::sort(magnitudes.rbegin(), magnitudes.rend());
        if (magnitudes.size() >= 2 && magnitudes[0] * magnitudes[1] > 9.2e18)
            return true;
    }
    return false;
}

bool dividesBelow(INode* node, const CDescription& description)
{
    for (const pugi::xml_node& element : formulasBelow(node, description)) {
        if (formulaHas(element, "/") || formulaHas(element, "%"))
            return true;
    }
    return false;
}

// The links a read of a node's value follows (not its conditions, range or invalidators).
const char* const kValueLinks[] = {"pValue", "pVariable", "pIndex", "pAddress", "pLength"};

bool isValueLink(const pugi::xml_node& child)
{
    for (const char* tag : kValueLinks) {
        if (std::strcmp(child.name(), tag) == 0)
            return true;
    }
    return false;
}

// Appends the names the element's value links give, those of a register's inline address formula
// included; a StructEntry reads through its StructReg's links too.
void valueLinksOf(const pugi::xml_node& element, std::vector<std::string>& out)
{
    std::vector<pugi::xml_node> holders{element};
    if (std::strcmp(element.name(), "StructEntry") == 0)
        holders.push_back(element.parent());
    for (const pugi::xml_node& holder : holders) {
        for (pugi::xml_node child = holder.first_child(); child; child = child.next_sibling()) {
            if (isValueLink(child))
                out.emplace_back(child.child_value());
            else if (std::strcmp(child.name(), "IntSwissKnife") == 0)
                valueLinksOf(child, out);
        }
    }
}

// The nodes a read of the node's value reaches through value links, the node itself first.
std::vector<INode*> valueChain(INode* node, const CDescription& description, INodeMap& map)
{
    std::vector<INode*> chain{node};
    for (size_t k = 0; k < chain.size(); ++k) {
        std::vector<std::string> names;
        valueLinksOf(description.element(chain[k]->GetName().str()), names);
        for (const std::string& name : names) {
            INode* next = map.GetNode(name.c_str());
            if (next != nullptr && std::find(chain.begin(), chain.end(), next) == chain.end())
                chain.push_back(next);
        }
    }
    return chain;
}

bool valueChainUnavailable(INode* node, const CDescription& description, INodeMap& map)
{
    const std::vector<INode*> chain = valueChain(node, description, map);
    for (size_t k = 1; k < chain.size(); ++k) {
        const EAccessMode mode = chain[k]->GetAccessMode();
        if (mode == NI || mode == NA)
            return true;
    }
    return false;
}

bool conditionUnreadable(INode* node, const CDescription& description, INodeMap& map)
{
    const pugi::xml_node element = description.element(node->GetName().str());
    for (const char* tag : {"pIsImplemented", "pIsAvailable"}) {
        INode* condition = map.GetNode(element.child_value(tag));
        if (condition != nullptr && !IsReadable(condition->GetAccessMode()))
            return true;
    }
    return false;
}

// The number a formula name stands for in our layer: a pVariable's node, a Constant, or a
// converter's TO (its pValue); false for any other name or a read that fails.
bool formulaNameValue(const pugi::xml_node& element, const std::string& name, INodeMap& map, double& value)
{
    std::string node;
    if (name == "TO")
        node = element.child_value("pValue");
    for (pugi::xml_node child = element.first_child(); child && node.empty(); child = child.next_sibling()) {
        if (name != child.attribute("Name").value())
            continue;
        if (std::strcmp(child.name(), "Constant") == 0) {
            value = std::strtod(child.child_value(), nullptr);
            return true;
        }
        if (std::strcmp(child.name(), "pVariable") == 0)
            node = child.child_value();
    }
    INode* variable = node.empty() ? nullptr : map.GetNode(node.c_str());
    if (variable == nullptr)
        return false;
    try {
        if (variable->GetPrincipalInterfaceType() == intfIInteger)
            value = static_cast<double>(CIntegerPtr(variable)->GetValue());
        else
            value = std::strtod(CValuePtr(variable)->ToString().c_str(), nullptr);
        return true;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

bool identifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The right operand of the shift whose operator ends at at: a name or a number, or for a bracketed
// operand the names and numbers inside the brackets.
std::vector<std::string> shiftCountTerms(const std::string& formula, size_t at)
{
    while (at < formula.size() && std::isspace(static_cast<unsigned char>(formula[at])) != 0)
        ++at;
    size_t end = at;
    if (at < formula.size() && formula[at] == '(') {
        for (int depth = 0; end < formula.size(); ++end) {
            depth += formula[end] == '(' ? 1 : (formula[end] == ')' ? -1 : 0);
            if (depth == 0)
                break;
        }
    } else {
        while (end < formula.size() && identifierChar(formula[end]))
            ++end;
    }
    std::vector<std::string> terms;
    for (size_t k = at; k < end && k < formula.size();) {
        if (!identifierChar(formula[k])) {
            ++k;
            continue;
        }
        size_t stop = k;
        while (stop < formula.size() && identifierChar(formula[stop]))
            ++stop;
        terms.push_back(formula.substr(k, stop - k));
        k = stop;
    }
    return terms;
}

// True when a formula that a read of the node evaluates shifts by a count that reads (in our layer)
// as a number outside 0..63.
bool shiftsOutOfRange(INode* node, const CDescription& description, INodeMap& map)
{
    for (INode* member : valueChain(node, description, map)) {
        const pugi::xml_node element = description.element(member->GetName().str());
        // FormulaTo runs on writes only
        for (const char* tag : {"Formula", "FormulaFrom"}) {
            const std::string formula = element.child_value(tag);
            for (size_t at = 0; at + 1 < formula.size(); ++at) {
                if ((formula[at] != '<' && formula[at] != '>') || formula[at + 1] != formula[at])
                    continue;
                for (const std::string& term : shiftCountTerms(formula, at + 2)) {
                    char* end = nullptr;
                    double value = std::strtod(term.c_str(), &end);
                    const bool literal = end != term.c_str() && *end == '\0';
                    if ((literal || formulaNameValue(element, term, map, value)) && (value < 0 || value > 63))
                        return true;
                }
                ++at;
            }
        }
    }
    return false;
}

bool readsAFloat(INode* node)
{
    node_vector tree;
    node->GetChildren(tree, ctAllDependingNodes);
    for (INode* child : tree) {
        if (child->GetPrincipalInterfaceType() == intfIFloat)
            return true;
    }
    return false;
}

// The number a node holds in our layer, as a condition reads it; false when it cannot be read.
bool ourNumber(INode* node, int64_t& value)
{
    const char kind = kindOf(node);
    const SReading reading = readOurs(node, kind == 'e' ? 'E' : kind);
    if (reading.state != EState::kValue || (kind != 'i' && kind != 'b' && kind != 'e' && kind != 'f'))
        return false;
    value = kind == 'f' ? static_cast<int64_t>(reading.number) : reading.integer;
    return true;
}

// True when the node is a StructEntry whose StructReg has a pIsImplemented or pIsAvailable that is
// off (or cannot be read) in our layer.
bool structRegConditionOff(INode* node, const CDescription& description, INodeMap& map)
{
    const pugi::xml_node element = description.element(node->GetName().str());
    if (std::strcmp(element.name(), "StructEntry") != 0)
        return false;
    for (const char* tag : {"pIsImplemented", "pIsAvailable"}) {
        INode* condition = map.GetNode(element.parent().child_value(tag));
        int64_t value = 0;
        if (condition != nullptr && (!ourNumber(condition, value) || value == 0))
            return true;
    }
    return false;
}

// The formula elements a read of the node evaluates, through its value links.
std::vector<pugi::xml_node> chainFormulas(INode* node, const CDescription& description, INodeMap& map)
{
    std::vector<pugi::xml_node> out;
    for (INode* member : valueChain(node, description, map)) {
        const pugi::xml_node element = description.element(member->GetName().str());
        if (element.child("Formula") || element.child("FormulaFrom"))
            out.push_back(element);
    }
    return out;
}

bool booleanVariableBelow(INode* node, const CDescription& description, INodeMap& map)
{
    for (const pugi::xml_node& element : chainFormulas(node, description, map)) {
        for (pugi::xml_node child = element.child("pVariable"); child; child = child.next_sibling("pVariable")) {
            INode* variable = map.GetNode(child.child_value());
            if (variable != nullptr && variable->GetPrincipalInterfaceType() == intfIBoolean)
                return true;
        }
    }
    return false;
}

bool integerAbsBelow(INode* node, const CDescription& description, INodeMap& map)
{
    for (const pugi::xml_node& element : chainFormulas(node, description, map)) {
        if (std::strcmp(element.name(), "IntSwissKnife") != 0 && std::strcmp(element.name(), "IntConverter") != 0)
            continue;
        for (const char* tag : {"Formula", "FormulaFrom"}) {
            const std::string formula = element.child_value(tag);
            for (size_t at = formula.find("ABS"); at != std::string::npos; at = formula.find("ABS", at + 3)) {
                size_t next = at + 3;
                while (next < formula.size() && std::isspace(static_cast<unsigned char>(formula[next])) != 0)
                    ++next;
                if (next < formula.size() && formula[next] == '(' && (at == 0 || !identifierChar(formula[at - 1])))
                    return true;
            }
        }
    }
    return false;
}

bool intConverterBelow(INode* node, const CDescription& description, INodeMap& map)
{
    for (INode* member : valueChain(node, description, map)) {
        if (std::strcmp(description.element(member->GetName().str()).name(), "IntConverter") == 0)
            return true;
    }
    return false;
}

bool isZero(const SReading& reading, char kind)
{
    return kind == 'f' ? reading.number == 0.0 : reading.integer == 0;
}

// The traced class of a difference, or null when it is not traced.
const char* classify(INode* node, char kind, const SReading& ours, const SReading& theirs,
                     const CDescription& description, INodeMap& map, SArvSide* side)
{
    const bool oursValue = ours.state == EState::kValue;
    const bool theirsValue = theirs.state == EState::kValue;
    if (kind == 'e' && !oursValue && contains(ours.message, "no entry has the value") && theirsValue &&
        theirs.text.empty()) {
        // the same value underneath, or it is no such case
        try {
            const int64_t value = CEnumerationPtr(node)->GetIntValue();
            const SReading integer = readTheirs(side, node->GetName().str(), 'E');
            if (integer.state == EState::kValue && integer.integer == value)
                return "enum-no-entry";
        } catch (const GenICam::GenericException&) {
        }
        return nullptr;
    }
    if (variableNamedLikeAFunction(node, description))
        return "function-name";
    if (!oursValue && contains(ours.message, "by zero") && theirsValue && theirs.integer == 0 && theirs.number == 0.0)
        return "int-div-zero";
    if (kind == 'b' && !oursValue && contains(ours.message, "is neither the on value") && theirsValue)
        return "bool-neither";
    if (kind == 'f' && oursValue && !std::isfinite(ours.number) &&
        (contains(theirs.message, "division by zero") ||
         (theirsValue && theirs.number == 0.0 && dividesBelow(node, description))))
        return "float-div-zero";
    if (!oursValue && contains(ours.message, "is not one it can take") &&
        (theirsValue || contains(theirs.message, "not asked")))
        return "length-bound";
    if (!oursValue && theirsValue && addressRefused(ours.message))
        return "address-wrap";
    if (ours.state == EState::kUnreadable && theirsValue && structRegConditionOff(node, description, map))
        return "structreg-condition";
    if (!oursValue && theirsValue && (ours.state == EState::kUnreadable || contains(ours.message, "is not readable")) &&
        valueChainUnavailable(node, description, map))
        return "read-node-na";
    if (oursValue && theirsValue && kind != 's' && kind != 'e' && isZero(theirs, kind) && !isZero(ours, kind)) {
        if (booleanVariableBelow(node, description, map))
            return "bool-variable";
        if (integerAbsBelow(node, description, map))
            return "abs-zero";
    }
    constexpr double kExactInDouble = 9007199254740992.0;  // 2^53
    if (oursValue && theirsValue && kind == 'i' && std::fabs(static_cast<double>(ours.integer)) >= kExactInDouble &&
        static_cast<double>(ours.integer) == static_cast<double>(theirs.integer) &&
        intConverterBelow(node, description, map))
        return "int64-converter";
    if (ours.state == EState::kUnreadable && theirsValue && conditionUnreadable(node, description, map))
        return "condition-unreadable";
    if (oursValue && theirsValue && kind != 's' && shiftsOutOfRange(node, description, map))
        return "shift-count";
    if (oursValue && theirsValue && kind == 'f' && integerProductWraps(node, description, map))
        return "int64-wrap";
    if (oursValue && theirsValue && kind == 'i' &&
        (ours.integer - theirs.integer == 1 || theirs.integer - ours.integer == 1) &&
        (readsAFloat(node) || dividesBelow(node, description)))
        return "float-to-int";
    return nullptr;
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One write of the write pass: kind 'E' an enumeration's value, 'b' a Boolean, 'i' an integer, 'c' a
// command (the value is not used).
struct SWriteCase
{
    char kind;
    int64_t value;
};

// What a write did: whether it was taken, the bytes that reached the memory, and what the node
// reads back from the device.
struct SWriteOutcome
{
    bool taken = false;
    std::string message;
    std::map<uint64_t, uint8_t> bytes;
    SReading back;
};

// The writes the write pass makes of a node our layer says is writable.
std::vector<SWriteCase> writeCases(INode* node)
{
    std::vector<SWriteCase> cases;
    if (!IsWritable(node))
        return cases;
    try {
        switch (node->GetPrincipalInterfaceType()) {
        case intfIEnumeration: {
            node_vector entries;
            CEnumerationPtr(node)->GetEntries(entries);
            for (INode* entry : entries) {
                if (IsAvailable(entry))
                    cases.push_back({'E', CEnumEntryPtr(entry)->GetValue()});
            }
            break;
        }
        case intfIBoolean:
            cases = {{'b', 1}, {'b', 0}};
            break;
        case intfICommand:
            cases = {{'c', 0}};
            break;
        case intfIInteger: {
            CIntegerPtr integer(node);
            const int64_t minimum = integer->GetMin();
            const int64_t maximum = integer->GetMax();
            const uint64_t increment = static_cast<uint64_t>(std::max<int64_t>(integer->GetInc(), 1));
            if (minimum > maximum)
                break;
            // both ends and the middle on the increment's grid from the minimum
            const uint64_t span = static_cast<uint64_t>(maximum) - static_cast<uint64_t>(minimum);
            const auto onGrid = [minimum, increment](uint64_t offset) {
                return static_cast<int64_t>(static_cast<uint64_t>(minimum) + offset / increment * increment);
            };
            cases = {{'i', minimum}, {'i', onGrid(span / 2)}, {'i', onGrid(span)}};
            break;
        }
        default:
            break;
        }
    } catch (const GenICam::GenericException&) {
        cases.clear();  // no range to take values from: nothing to write
    }
    return cases;
}

// From a fresh memory, with Verify as the SDK writes; read back from the device afterwards.
SWriteOutcome writeOurs(CNodeMapRef& ref, CPatternPort& port, INode* node, const SWriteCase& c)
{
    SWriteOutcome out;
    port.forgetWrites();
    ref._InvalidateNodes();
    try {
        switch (c.kind) {
        case 'E':
            CEnumerationPtr(node)->SetIntValue(c.value, true);
            break;
        case 'b':
            CBooleanPtr(node)->SetValue(c.value != 0, true);
            break;
        case 'c':
            CCommandPtr(node)->Execute(true);
            break;
        default:
            CIntegerPtr(node)->SetValue(c.value, true);
            break;
        }
        out.taken = true;
    } catch (const GenICam::GenericException& e) {
        out.message = e.GetDescription();
    }
    out.bytes = port.writes();
    if (c.kind != 'c') {
        ref._InvalidateNodes();
        out.back = readOurs(node, c.kind);
    }
    return out;
}

SWriteOutcome writeTheirs(SArvSide* side, const std::string& name, const SWriteCase& c)
{
    SWriteOutcome out;
    arvSideForgetWrites(side);
    char* message = nullptr;
    out.taken = arvSideWrite(side, name.c_str(), c.kind, c.value, 0.0, &message) == ARV_SIDE_VALUE;
    if (message != nullptr)
        out.message = message;
    arvSideFree(message);
    uint64_t* addresses = nullptr;
    uint8_t* bytes = nullptr;
    const size_t count = arvSideWrites(side, &addresses, &bytes);
    for (size_t k = 0; k < count; ++k)
        out.bytes[addresses[k]] = bytes[k];
    arvSideFree(addresses);
    arvSideFree(bytes);
    if (c.kind != 'c')
        out.back = readTheirs(side, name, c.kind);
    return out;
}

std::string showBytes(const std::map<uint64_t, uint8_t>& bytes)
{
    std::string out;
    char buffer[48];
    for (const auto& [address, byte] : bytes) {
        if (out.size() > 200) {
            out += " ...";
            break;
        }
        std::snprintf(buffer, sizeof(buffer), "%s%" PRIX64 ":%02X", out.empty() ? "" : " ", address, byte);
        out += buffer;
    }
    return out.empty() ? "none" : out;
}

std::string showOutcome(const SWriteOutcome& outcome, char kind)
{
    std::string out = outcome.taken ? "taken" : "refused (" + outcome.message + ")";
    out += ", wrote " + showBytes(outcome.bytes);
    if (kind != 'c')
        out += ", reads back " + outcome.back.show(kind);
    return out;
}

// True when the node or a node it reaches has a property with this tag.
bool reachesProperty(INode* node, const CDescription& description, const char* tag)
{
    node_vector reached;
    node->GetChildren(reached, ctAllDependingNodes);
    reached.push_back(node);
    for (INode* member : reached) {
        if (description.element(member->GetName().str()).child(tag))
            return true;
    }
    return false;
}

// The traced class of a write whose outcomes differ, or null when it is not traced.
const char* classifyWrite(INode* node, const SWriteCase& c, const SWriteOutcome& ours, const SWriteOutcome& theirs,
                          const CDescription& description)
{
    if (addressRefused(ours.message) || addressRefused(ours.back.message))
        return "address-wrap";
    if (!ours.taken && theirs.taken && contains(ours.message, "reports the error") && ours.bytes == theirs.bytes &&
        description.element(node->GetName().str()).child("pError"))
        return "error-unchecked";
    // a value that some node below cannot take: an integer written at an end of a range that only the
    // node itself bounds (a register's width or bounds decide below)
    if (c.kind == 'i' && !ours.taken && theirs.taken && contains(ours.message, "Register '") &&
        (contains(ours.message, "does not fit") || contains(ours.message, "outside")))
        return "range-unchecked";
    if (ours.taken && theirs.taken && theirs.bytes.size() < ours.bytes.size() &&
        reachesProperty(node, description, "pValueCopy"))
        return "value-copy-ignored";
    if (c.kind == 'i' && c.value == std::numeric_limits<int64_t>::max() && ours.taken && theirs.taken &&
        ours.bytes == theirs.bytes && theirs.back.state == EState::kValue &&
        theirs.back.integer == std::numeric_limits<int64_t>::min())
        return "held-int64-max";
    return nullptr;
}

// A node that holds its value (Value or ValueIndexed, not pValue) and what it held at the start: a
// write that reaches it through pValue, pValueCopy or a converter changes it for every later case,
// on both sides, so each case puts it back (an indexed one at the index it had, put back first).
struct SHeld
{
    INode* node;
    char kind;
    SReading ours;
    SReading theirs;
};

std::vector<SHeld> heldValues(INodeMap& map, SArvSide* theirs, const CDescription& description)
{
    std::vector<SHeld> held;
    node_vector nodes;
    map.GetNodes(nodes);
    for (INode* node : nodes) {
        char kind = kindOf(node);
        kind = kind == 'e' ? 'E' : kind;
        const pugi::xml_node element = description.element(node->GetName().str());
        if (kind == 0 || kind == 's' || !(element.child("Value") || element.child("ValueIndexed")))
            continue;
        held.push_back({node, kind, readOurs(node, kind), readTheirs(theirs, node->GetName().str(), kind)});
    }
    return held;
}

bool sameReading(const SReading& a, const SReading& b, char kind)
{
    return a.state == b.state && (a.state != EState::kValue || sameValue(a, b, kind));
}

// Puts back what the nodes below node held at the start, on both sides.
void restoreHeld(INode* node, const std::vector<SHeld>& held, SArvSide* theirs)
{
    node_vector below;
    node->GetChildren(below, ctAllDependingNodes);
    below.push_back(node);
    for (const SHeld& h : held) {
        if (std::find(below.begin(), below.end(), h.node) == below.end())
            continue;
        const std::string name = h.node->GetName().str();
        if (h.ours.state == EState::kValue && !sameReading(readOurs(h.node, h.kind), h.ours, h.kind)) {
            try {
                switch (h.kind) {
                case 'f':
                    CFloatPtr(h.node)->SetValue(h.ours.number, false);
                    break;
                case 'b':
                    CBooleanPtr(h.node)->SetValue(h.ours.integer != 0, false);
                    break;
                case 'E':
                    CEnumerationPtr(h.node)->SetIntValue(h.ours.integer, false);
                    break;
                default:
                    CIntegerPtr(h.node)->SetValue(h.ours.integer, false);
                    break;
                }
            } catch (const GenICam::GenericException&) {
            }
        }
        if (h.theirs.state == EState::kValue && !sameReading(readTheirs(theirs, name, h.kind), h.theirs, h.kind)) {
            char* message = nullptr;
            arvSideWrite(theirs, name.c_str(), h.kind, h.theirs.integer, h.theirs.number, &message);
            arvSideFree(message);
        }
    }
}

struct STally
{
    uint64_t compared = 0;
    uint64_t equal = 0;
    uint64_t different = 0;
    uint64_t untraced = 0;
    uint64_t neither = 0;
    std::map<std::string, uint64_t> byClass;

    void add(const STally& other)
    {
        compared += other.compared;
        equal += other.equal;
        different += other.different;
        untraced += other.untraced;
        for (const auto& [id, count] : other.byClass)
            byClass[id] += count;
    }
    void difference(const char* traced)
    {
        ++different;
        if (traced != nullptr)
            ++byClass[traced];
        else
            ++untraced;
    }
    void print(const std::string& label, bool withNeither) const
    {
        std::string classes;
        for (const auto& [id, count] : byClass)
            classes += " " + id + "=" + std::to_string(count);
        std::printf("%-40s %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9s %s\n", label.c_str(), compared,
                    equal, different, untraced, withNeither ? std::to_string(neither).c_str() : "", classes.c_str());
    }
};

STally comparePasses(INodeMap& map, SArvSide* theirs, const CDescription& description, const std::string& file,
                     std::FILE* details)
{
    STally tally;
    node_vector nodes;
    map.GetNodes(nodes);
    for (INode* node : nodes) {
        const char kind = kindOf(node);
        if (kind == 0)
            continue;
        const std::string name = node->GetName().str();
        const SReading a = readOurs(node, kind);
        // the other reads a text register of any length it is given: one of gigabytes from the
        // pattern would exhaust the machine, so it is not asked where ours found the length too long
        SReading b;
        if (kind == 's' && contains(a.message, "is not one it can take")) {
            b.state = EState::kError;
            b.message = "not asked: the register length is beyond what is safe to read";
        } else {
            b = readTheirs(theirs, name, kind);
        }
        const bool notAsked = contains(b.message, "not asked");
        if (a.state != EState::kValue && b.state != EState::kValue && !notAsked) {
            ++tally.neither;
            continue;
        }
        ++tally.compared;
        if (a.state == EState::kValue && b.state == EState::kValue && sameValue(a, b, kind)) {
            ++tally.equal;
            continue;
        }
        const char* traced = classify(node, kind, a, b, description, map, theirs);
        tally.difference(traced);
        if (details != nullptr)
            std::fprintf(details, "%s\t%s\t%c\t%s\tours %s\ttheirs %s\n", file.c_str(), name.c_str(), kind,
                         traced != nullptr ? traced : "UNTRACED", a.show(kind).c_str(), b.show(kind).c_str());
    }
    return tally;
}

STally writePass(CNodeMapRef& ref, CPatternPort& port, SArvSide* theirs, const CDescription& description,
                 const std::string& file, std::FILE* details)
{
    STally tally;
    const std::vector<SHeld> held = heldValues(*ref._Ptr, theirs, description);
    node_vector nodes;
    ref._GetNodes(nodes);
    for (INode* node : nodes) {
        const std::string name = node->GetName().str();
        // the values to write come from the fresh memory too
        port.forgetWrites();
        ref._InvalidateNodes();
        for (const SWriteCase& c : writeCases(node)) {
            const SWriteOutcome a = writeOurs(ref, port, node, c);
            const SWriteOutcome b = writeTheirs(theirs, name, c);
            restoreHeld(node, held, theirs);
            ++tally.compared;
            const bool backSame =
                c.kind == 'c' ||
                (a.back.state == b.back.state && (a.back.state != EState::kValue || sameValue(a.back, b.back, c.kind)));
            if (a.taken == b.taken && a.bytes == b.bytes && backSame) {
                ++tally.equal;
                continue;
            }
            const char* traced = classifyWrite(node, c, a, b, description);
            tally.difference(traced);
            if (details != nullptr)
                std::fprintf(details, "%s\t%s\t%c %" PRId64 "\tWRITE %s\tours %s\ttheirs %s\n", file.c_str(),
                             name.c_str(), c.kind, c.value, traced != nullptr ? traced : "UNTRACED",
                             showOutcome(a, c.kind).c_str(), showOutcome(b, c.kind).c_str());
        }
    }
    port.forgetWrites();
    ref._InvalidateNodes();
    arvSideForgetWrites(theirs);
    return tally;
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t seed = 1;
    std::string detailsPath;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--seed" && k + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++k], nullptr, 0));
        } else if (arg == "--details" && k + 1 < argc) {
            detailsPath = argv[++k];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: genapidiff [--seed N] [--details FILE] DESCRIPTION.xml...\n");
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: genapidiff [--seed N] [--details FILE] DESCRIPTION.xml...\n");
        return 2;
    }
    std::FILE* details = detailsPath.empty() ? nullptr : std::fopen(detailsPath.c_str(), "w");
    if (!detailsPath.empty() && details == nullptr) {
        std::fprintf(stderr, "genapidiff: cannot write %s\n", detailsPath.c_str());
        return 2;
    }

    int rc = 0;
    STally reads;
    STally writes;
    std::printf("%-40s %9s %9s %9s %9s %9s  %s\n", "file (seed) pass", "compared", "equal", "different", "untraced",
                "neither", "traced differences by class");
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        CNodeMapRef ours;
        ours._Attach(factory.CreateNodeMap());
        // a line of text before the XML (some cameras ship their files so) is skipped by ours and
        // refused by the other: it gets the bytes from the first '<'
        const size_t start = std::min(xml.find('<'), xml.size());
        SArvSide* theirs = arvSideOpen(xml.data() + start, xml.size() - start, seed);
        if (ours._Ptr == nullptr || theirs == nullptr) {
            if (ours._Ptr == nullptr)
                std::printf("%-40s not loaded by ours: %s\n", baseName(path).c_str(), factory.GetLastError().c_str());
            if (theirs == nullptr)
                std::printf("%-40s not loaded by theirs, given the %zu bytes from byte %zu on\n",
                            baseName(path).c_str(), xml.size() - start, start);
            arvSideClose(theirs);
            rc = 1;
            continue;
        }
        CPatternPort port(seed);
        ours._Connect(&port);
        const CDescription description(xml);
        const std::string label = baseName(path) + " (" + std::to_string(seed) + ")";
        const STally fileReads = comparePasses(*ours._Ptr, theirs, description, baseName(path), details);
        fileReads.print(label + " reads", true);
        const STally fileWrites = writePass(ours, port, theirs, description, baseName(path), details);
        fileWrites.print(label + " writes", false);
        reads.add(fileReads);
        writes.add(fileWrites);
        arvSideClose(theirs);
    }
    reads.print("all files, reads", false);
    writes.print("all files, writes", false);
    for (const STraced& traced : kTraced)
        std::printf("  %-20s %6" PRIu64 "  %s\n", traced.id, reads.byClass[traced.id] + writes.byClass[traced.id],
                    traced.why);
    if (details != nullptr)
        std::fclose(details);
    return reads.untraced == 0 && writes.untraced == 0 ? rc : 1;
}
