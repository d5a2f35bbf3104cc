/*
 * Forwards each feature operation to an implementation object that is fetched once, at
 * construction, from the parameter manager. Both constructors end in the same lookup by camera and
 * feature name; the one taking a public camera first resolves it to its internal camera. After
 * that the members share one path: test m_impl, report and return a fixed fallback if it is empty,
 * otherwise pass the arguments on and return the implementation's answer unchanged. Nothing is
 * cached or locked here, so the pointer is the only state of a node, and copying a node copies
 * just that pointer.
 */
#include "GenICam/Src/InternalParameterNode.h"

#include <GenICam/Camera.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/ParameterManager.h"
#include "GenICam/Src/ParameterNodeImpl.h"
#include "GenICam/Src/RecordError.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// The implementation records this code too when it has no node, so the number alone does not tell
// the two cases apart; the message text does.
constexpr int kNoImpl = 1;

// The report of a node made without implementation.
void reportNoImpl()
{
    // Several getters fall back to values that look ordinary, such as an empty name, so the log
    // line and the recorded error are what tell a caller that the answer is a fallback.
    KXLOG_ERROR("m_impl is null");
    Detail::recordError(kNoImpl, "m_impl is null");
}

}  // namespace

// The camera is not tested here: an empty one goes to getNode as it is and yields no
// implementation. Construction then still succeeds, and the first operation on the node reports
// the error.
CInternalParameterNode::CInternalParameterNode(const Memory::TSharedPtr<CInternalCamera>& camera,
                                               const Infra::CString& name)
{
    // The character pointer passed below belongs to this local copy and is good only until the
    // constructor returns.
    Infra::CString nameText = name;
    m_impl = CParameterManager::getInstance()->getNode(camera, nameText.c_str());
}

CInternalParameterNode::CInternalParameterNode(const Memory::TSharedPtr<ICamera>& camera, const Infra::CString& name)
{
    // This test has to come before getKey, which would otherwise be called through an empty
    // pointer. Returning early leaves m_impl empty, a state the other members handle.
    if (!camera)
        return;
    // A camera without a key is treated like an empty one, before its internal camera is looked
    // up.
    if (camera->getKey() == nullptr)
        return;
    // the camera's own internal camera: a later scan may point its key at an unconnected twin
    const Memory::TSharedPtr<CInternalCamera> internal = Detail::internalCameraOf(camera, __func__);
    Infra::CString nameText = name;
    // The lookup goes through the same manager call as in the other constructor, so nodes built
    // from either kind of camera behave alike afterwards.
    m_impl = CParameterManager::getInstance()->getNode(internal, nameText.c_str());
}

// Gives up this node's share only; the implementation lives on while a copy of the node still
// holds it.
CInternalParameterNode::~CInternalParameterNode() = default;

// A missing implementation is an ordinary answer here, not an error: the && stops before the call
// and reportNoImpl is not run. Use this test first when the fallback reports of the other members
// are unwanted.
bool CInternalParameterNode::isValid() const
{
    return m_impl && m_impl->isValid();
}

// Compares the whole 32-bit code, not just its top four bits: 0x10000000 gives "Int", but
// 0x10000001 falls through to "Undefined". The 0 that getType gives for a feature not found ends
// there as well.
Infra::CString getFeatureTypeName(CInternalParameterNode::EFeatureType type)
{
    switch (type) {
    case CInternalParameterNode::FEATURE_INT:
        return "Int";
    case CInternalParameterNode::FEATURE_FLOAT:
        return "Float";
    case CInternalParameterNode::FEATURE_ENUM:
        return "Enum";
    case CInternalParameterNode::FEATURE_BOOL:
        return "Bool";
    case CInternalParameterNode::FEATURE_STRING:
        return "String";
    case CInternalParameterNode::FEATURE_COMMAND:
        return "Command";
    case CInternalParameterNode::FEATURE_GROUP:
        return "Group";
    case CInternalParameterNode::FEATURE_REG:
        return "Reg";
    default:
        return "Undefined";
    }
}

// The fallback 0x90000000 differs from the 0 of an implementation whose feature was not found, so
// a caller can tell the two apart, although getFeatureTypeName prints both as "Undefined".
CInternalParameterNode::EFeatureType CInternalParameterNode::getType() const
{
    if (!m_impl) {
        reportNoImpl();
        return FEATURE_UNDEFINED;
    }
    return m_impl->getType();
}

Infra::CString CInternalParameterNode::getName() const
{
    if (!m_impl) {
        reportNoImpl();
        return Infra::CString();
    }
    return m_impl->getName();
}

// The fallback 2 comes back as a plain int like a real answer, so only the recorded error marks
// it.
int CInternalParameterNode::getNameSpace() const
{
    if (!m_impl) {
        reportNoImpl();
        return 2;
    }
    return m_impl->getNameSpace();
}

Infra::CString CInternalParameterNode::getToolTip() const
{
    if (!m_impl) {
        reportNoImpl();
        return Infra::CString();
    }
    return m_impl->getToolTip();
}

Infra::CString CInternalParameterNode::getDisplayName() const
{
    if (!m_impl) {
        reportNoImpl();
        return Infra::CString();
    }
    return m_impl->getDisplayName();
}

Infra::CString CInternalParameterNode::getDescription() const
{
    if (!m_impl) {
        reportNoImpl();
        return Infra::CString();
    }
    return m_impl->getDescription();
}

// As with getNameSpace, the fallback 99 is an ordinary int to the caller; code that compares
// visibility levels should expect it.
int CInternalParameterNode::getVisibility() const
{
    if (!m_impl) {
        reportNoImpl();
        return 99;
    }
    return m_impl->getVisibility();
}

// False covers both a feature that cannot be read now and a node without implementation; isValid
// separates the two. The same holds for the four queries that follow.
bool CInternalParameterNode::isReadable() const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->isReadable();
}

bool CInternalParameterNode::isWriteable() const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->isWriteable();
}

bool CInternalParameterNode::isStreamable() const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->isStreamable();
}

bool CInternalParameterNode::isAvailable() const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->isAvailable();
}

bool CInternalParameterNode::isImplemented() const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->isImplemented();
}

int CInternalParameterNode::getCachingMode() const
{
    if (!m_impl) {
        reportNoImpl();
        return 3;
    }
    return m_impl->getCachingMode();
}

// On the fallback path the vector keeps whatever an earlier call left in it, so the return value
// must be checked before the names are used.
bool CInternalParameterNode::getSelectorsName(Infra::TVector<Infra::CString>& names) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getSelectorsName(names);
}

// The fallback is 7, outside the range 0 to 6 of the real representations, so it cannot be
// mistaken for one of them.
CInternalParameterNode::ERepresent CInternalParameterNode::getRepresentation() const
{
    if (!m_impl) {
        reportNoImpl();
        return _UndefinedRepresentation;
    }
    return m_impl->getRepresentation();
}

bool CInternalParameterNode::getParent(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>& parents) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getParent(parents);
}

bool CInternalParameterNode::getChildren(Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>& children) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getChildren(children);
}

// Two booleans are in play: the return value says whether the read worked, the argument carries
// the feature's state. A feature that is off gives true with value set to false.
bool CInternalParameterNode::getBoolValue(bool& value) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getBoolValue(value);
}

// The write goes through the shared implementation, so it is not private to this copy of the node.
bool CInternalParameterNode::setBoolValue(bool value)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setBoolValue(value);
}

bool CInternalParameterNode::getIntValue(int64_t& value) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getIntValue(value);
}

bool CInternalParameterNode::setIntValue(int64_t value)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setIntValue(value);
}

bool CInternalParameterNode::getIntIncrement(int64_t& increment) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getIntIncrement(increment);
}

// Both arguments have the same type, so swapping them compiles without complaint. For a range of 8
// to 4096 the first argument receives 4096 and the second 8.
bool CInternalParameterNode::getIntMaxMin(int64_t& maximum, int64_t& minimum) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getIntMaxMin(maximum, minimum);
}

// Answers false whatever the implementation, as the implementation does.
bool CInternalParameterNode::isUnsigned(bool& isUnsigned) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    // The parameter hides the member function of the same name in this body; the call still
    // reaches the implementation because it is qualified through m_impl.
    return m_impl->isUnsigned(isUnsigned);
}

bool CInternalParameterNode::getFloatValue(double& value) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getFloatValue(value);
}

bool CInternalParameterNode::setFloatValue(double value)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setFloatValue(value);
}

// The maximum comes first here too, as in getIntMaxMin.
bool CInternalParameterNode::getFloatMaxMin(double& maximum, double& minimum) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getFloatMaxMin(maximum, minimum);
}

bool CInternalParameterNode::getUnit(Infra::CString& unit) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getUnit(unit);
}

bool CInternalParameterNode::getEnumValue(uint64_t& value) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getEnumValue(value);
}

bool CInternalParameterNode::setEnumValue(uint64_t value)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setEnumValue(value);
}

// After false the last error may be stale: an unknown symbol leaves it untouched, while a missing
// implementation records a new one.
bool CInternalParameterNode::setEnumValueBySymbol(const Infra::CString& symbol)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setEnumValueBySymbol(symbol);
}

// Since entries are appended, calling this twice with one vector for a feature of three listed
// entries leaves six in it; clear the vector before reusing it.
bool CInternalParameterNode::getEnumEntry(Infra::TVector<SEnumEntry>& entries) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getEnumEntry(entries);
}

bool CInternalParameterNode::getStringValue(Infra::CString& value) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getStringValue(value);
}

bool CInternalParameterNode::setStringValue(const Infra::CString& value)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setStringValue(value);
}

bool CInternalParameterNode::getMaxStringLen(uint32_t& length) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getMaxStringLen(length);
}

bool CInternalParameterNode::execute()
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->execute();
}

// A loop that waits for true would never end on a node without implementation, because m_impl is
// not set again by any operation here. Check the result of execute before polling.
bool CInternalParameterNode::isDone()
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->isDone();
}

// Neither pointer nor length is checked at this level. Ask getRegLength first and size the buffer
// from its answer.
bool CInternalParameterNode::getRegBuffer(uint8_t* buffer, int64_t length) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getRegBuffer(buffer, length);
}

bool CInternalParameterNode::getRegLength(int64_t& length) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getRegLength(length);
}

bool CInternalParameterNode::setRegBuffer(const uint8_t* buffer, int64_t length)
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->setRegBuffer(buffer, length);
}

bool CInternalParameterNode::getValueAsString(Infra::CString& text) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getValueAsString(text);
}

// The inverse of getEnumSymbolByValue; the symbol arrives by value, so the caller's string is not
// touched.
bool CInternalParameterNode::getEnumValueBySymbol(Infra::CString symbol, uint64_t& value) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getEnumValueBySymbol(symbol, value);
}

bool CInternalParameterNode::getEnumSymbolByValue(uint64_t value, Infra::CString& symbol) const
{
    if (!m_impl) {
        reportNoImpl();
        return false;
    }
    return m_impl->getEnumSymbolByValue(value, symbol);
}

}  // namespace GenICam
}  // namespace Vorna
