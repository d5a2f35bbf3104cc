// The C interface's feature functions: one feature of a handle's camera by name, with the type,
// validity, access, range and increment checks in a fixed order and fixed status codes.
#include <cstdint>
#include <cstring>
#include <optional>

#include <GenICam/PYXApi.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXEntry.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using Node = CInternalParameterNode;
using HandlePtr = Memory::TSharedPtr<CPYXHandle>;
using EntryList = Infra::TVector<Node::SEnumEntry>;

// Marks an unused second type in SFeatureSpec. check skips the second comparison when it finds
// this value, so a node whose type reads 0 does not slip through an empty slot.
constexpr uint32_t kNoType = 0;

// Chooses the one access test that check makes after type and validity. kNone leaves it out;
// kWrite does not ask for readability as well, so a write-only feature can still be set.
enum class EAccess
{
    kNone,
    kRead,
    kWrite
};

// What a typed function demands of its node before its own work.
struct SFeatureSpec
{
    // The constants further down are filled by position, so the order of these members matters: a
    // member inserted or moved here silently shifts what their initialisers mean.
    uint32_t type = kNoType;
    uint32_t otherType = kNoType;  // a second type accepted (the string functions take integers too)
    EAccess access = EAccess::kNone;
    // the entry functions and the string getter word their validity line so
    bool invalidWording = false;
    // set to 0 once the node is built, so that every later failure leaves 0 there
    uint32_t* clearedCount = nullptr;
};

// One call of a feature function: the exported function's name for the log lines, the feature name,
// the reference to the handle object and the node, both held for the call only.
class CFeatureCall
{
public:
    // Keeps both pointers without copying the text, so the strings must outlive the object. That
    // holds for __func__ and for a name owned by the caller of the exported function.
    CFeatureCall(const char* function, const char* name)
        : function(function)
        , name(name)
    {}

    // Lookup (-102), begin's trace (given the call), the strict and the re-grab gates (-101), the camera (-106), its
    // internal camera (-106), then the node: 0 when the node is built.
    template <class Begin>
    int32_t open(void* handle, Begin begin)
    {
        // The reference goes into the member before anything else runs, because begin and the
        // later log lines call serial(), which dereferences m_handle.
        m_handle = CPYXCCommon::getInstance().lookup(handle, function);
        if (!m_handle)
            return PYX_STATUS_NO_SUCH_HANDLE;
        // begin gets a const reference: it can read function, name and serial(), but the compiler
        // refuses node(), which does not exist yet at this point. The trace comes before the
        // gates, so a call they refuse still leaves its begin line.
        begin(static_cast<const CFeatureCall&>(*this));
        // Whatever status passGates gives on refusal, the caller sees PYX_STATUS_FAILED.
        if (m_handle->passGates(true) != PYX_STATUS_OK)
            return PYX_STATUS_FAILED;
        const ICameraPtr camera = m_handle->getCameraSptr();
        if (!camera) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The cameraSptr is NULL!");
            return PYX_STATUS_NO_RESOURCE;
        }
        const Memory::TSharedPtr<CInternalCamera> internal = Detail::internalCameraOf(camera, function);
        if (!internal) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The sptrInternalCamera is NULL!");
            return PYX_STATUS_NO_RESOURCE;
        }
        // The node needs the internal camera, so it can only be built here, in the optional's own
        // storage. The name is not examined: open reports success once the node is built, and
        // judging the feature is left to check or to the query.
        m_node.emplace(internal, Infra::CString(name));
        return PYX_STATUS_OK;
    }

    // Type (-110), validity (-111), access (-111), in this order.
    int32_t check(const SFeatureSpec& spec)
    {
        // Runs before the type test, so a wrong type, an invalid node or missing access all leave
        // 0 in the caller's count. A failure in open comes earlier and leaves the old value: a
        // count of 7 stays 7 on an unknown handle and becomes 0 on a wrong type.
        if (spec.clearedCount != nullptr)
            *spec.clearedCount = 0;
        const uint32_t type = static_cast<uint32_t>(node().getType());
        // With kReadInt only FEATURE_INT passes, since its second slot is kNoType; with kReadText
        // both FEATURE_STRING and FEATURE_INT pass. As this test comes first, a node that is both
        // of the wrong type and invalid is reported as wrong type.
        if (type != spec.type && (spec.otherType == kNoType || type != spec.otherType))
            return wrongType(type);
        // The two wordings differ in the log text only; the status is the same, and it is also the
        // one for missing access, so a caller cannot tell these cases apart by the code.
        if (!node().isValid()) {
            if (spec.invalidWording)
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s node is invalid! SerialNumber=[%s]", name, serial());
            else
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s node is not invalid! SerialNumber=[%s]", name,
                       serial());
            return PYX_STATUS_NOT_ACCESSIBLE;
        }
        if (spec.access == EAccess::kRead && !node().isReadable()) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s node is not readable! SerialNumber=[%s]", name, serial());
            return PYX_STATUS_NOT_ACCESSIBLE;
        }
        if (spec.access == EAccess::kWrite && !node().isWriteable()) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s node is not writeable! SerialNumber=[%s]", name,
                   serial());
            return PYX_STATUS_NOT_ACCESSIBLE;
        }
        return PYX_STATUS_OK;
    }

    // Also used by the string functions after check has passed: they accept integers by type, then
    // refuse those whose representation has no address text, with this same line and status.
    int32_t wrongType(uint32_t type) const
    {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s node feature type=[%d] is error! SerialNumber=[%s]", name,
               static_cast<int>(type), serial());
        return PYX_STATUS_WRONG_FEATURE_TYPE;
    }
    // The step-8 failure line "<what> <name> node <tail>! SerialNumber=[...]" and status.
    int32_t failed(const char* what, const char* tail, int32_t status) const
    {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s %s node %s failed! SerialNumber=[%s]", what, name, tail,
               serial());
        return status;
    }
    // Closes a successful call that has no value to report. It returns PYX_STATUS_OK so that a
    // work function can finish with it; functions that read a value write their own end trace to
    // include it.
    int32_t end() const
    {
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s], FeatureName=[%s]", serial(), name);
        return PYX_STATUS_OK;
    }

    // Needs a successful lookup, since m_handle is dereferenced unchecked. The pointer belongs to
    // the handle object and is used only while this call holds its reference.
    const char* serial() const { return m_handle->getSerialNumber(); }
    // Usable only after open has returned PYX_STATUS_OK; before that the optional is empty and
    // dereferencing it is undefined behaviour.
    Node& node() { return *m_node; }

    // Public so that the work and trace callbacks can log under the exported function's name.
    const char* const function;
    const char* const name;

private:
    // Declared before m_node, so it is destroyed after it: the handle object is still referenced
    // while the node is torn down.
    HandlePtr m_handle;
    std::optional<Node> m_node;
};

// The common sequence of the typed functions; work is step 8 and writes the end trace.
template <class Begin, class Work>
int32_t typedCall(const char* function, void* handle, const char* name, const SFeatureSpec& spec, Begin begin,
                  Work work)
{
    // The guard is given the same fallback status that a refused gate produces. Everything the
    // call acquires lives inside this body and is released when the body is left.
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        CFeatureCall call(function, name);
        int32_t status = call.open(handle, begin);
        // Each stage runs only if the one before it succeeded, and the first failing status is
        // returned unchanged. work can therefore rely on a built node that has passed the type,
        // validity and access tests of its spec.
        if (status == PYX_STATUS_OK)
            status = call.check(spec);
        return status == PYX_STATUS_OK ? work(call) : status;
    });
}

// typedCall with the plain begin trace.
template <class Work>
int32_t typedCall(const char* function, void* handle, const char* name, const SFeatureSpec& spec, Work work)
{
    // Used where there is no new value to show. The setters that take a value call the longer
    // overload with their own begin trace, which adds that value to the line.
    return typedCall(
        function, handle, name, spec,
        [](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "begin, SerialNumber=[%s], FeatureName=[%s]",
                   call.serial(), call.name);
        },
        work);
}

// The availability queries: no type or access check; false at every failed step.
template <class Query>
bool featureQuery(const char* function, void* handle, const char* name, const char* label, Query query)
{
    // The result has room for yes or no only, so the fallback is false as well.
    return pyxGuarded<bool>(false, function, [&] {
        CFeatureCall call(function, name);
        // The status from open is dropped here: an unknown handle, a refused gate and a missing
        // camera all look like a plain "no" to the caller, and only the log tells them apart.
        if (call.open(handle, [](const CFeatureCall& opened) {
                PYXLOG(::KXlog4cpp::PRIORITY_TRACE, opened.function, "begin, SerialNumber=[%s], FeatureName=[%s]",
                       opened.serial(), opened.name);
            }) != PYX_STATUS_OK)
            return false;
        // Asked directly of the node without check, so the question can be put to a feature of any
        // type and an invalid node still gets its own answer.
        const bool answer = query(call.node());
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s], FeatureName=[%s], %s = [%d]",
               call.serial(), name, label, answer ? 1 : 0);
        return answer;
    });
}

// The values are, in order, first type, second type, access and, where given, the validity
// wording. This spec also serves the limit and increment getters, so those need a readable node
// just as the value getter does.
const SFeatureSpec kReadInt{Node::FEATURE_INT, kNoType, EAccess::kRead};
const SFeatureSpec kWriteInt{Node::FEATURE_INT, kNoType, EAccess::kWrite};
const SFeatureSpec kReadFloat{Node::FEATURE_FLOAT, kNoType, EAccess::kRead};
const SFeatureSpec kWriteFloat{Node::FEATURE_FLOAT, kNoType, EAccess::kWrite};
const SFeatureSpec kReadBool{Node::FEATURE_BOOL, kNoType, EAccess::kRead};
const SFeatureSpec kWriteBool{Node::FEATURE_BOOL, kNoType, EAccess::kWrite};
const SFeatureSpec kReadEnum{Node::FEATURE_ENUM, kNoType, EAccess::kRead};
const SFeatureSpec kWriteEnum{Node::FEATURE_ENUM, kNoType, EAccess::kWrite};
// Same demands as kReadEnum; only the wording of the validity line differs.
const SFeatureSpec kListEnum{Node::FEATURE_ENUM, kNoType, EAccess::kRead, true};
// FEATURE_INT is let through here for address values only. The type alone cannot show that, so
// getStringValue and setStringValue test the representation afterwards.
const SFeatureSpec kReadText{Node::FEATURE_STRING, Node::FEATURE_INT, EAccess::kRead, true};
const SFeatureSpec kWriteText{Node::FEATURE_STRING, Node::FEATURE_INT, EAccess::kWrite};
// Running a command counts as a write, so the node must be writeable.
const SFeatureSpec kRunCommand{Node::FEATURE_COMMAND, kNoType, EAccess::kWrite};

// The integer representations that the string functions show as dotted IPv4 text.
bool isAddressLike(const Node& node)
{
    // An integer with another representation, such as a plain decimal one, is refused by both
    // string functions with the wrong-type status, although check accepted its type.
    const Node::ERepresent represent = node.getRepresentation();
    return represent == Node::HexNumber || represent == Node::IPV4Address || represent == Node::MACAddress;
}

// A limit getter: both limits in one read, into the caller's variable and a local preset to 0.
template <class T, class Read, class End>
int32_t limitCall(const char* function, void* handle, const char* name, const SFeatureSpec& spec, T& asked,
                  bool maximumAsked, Read read, End end)
{
    // The node gives both limits at once, while the caller wants one. The two references steer the
    // wanted limit into asked and the other into a local that is thrown away: with a range of 8 to
    // 4096 and maximumAsked true, asked becomes 4096 and the 8 is dropped.
    return typedCall(function, handle, name, spec, [&](CFeatureCall& call) -> int32_t {
        T other = 0;
        T& maximum = maximumAsked ? asked : other;
        T& minimum = maximumAsked ? other : asked;
        // read takes the maximum first and the minimum second; both lambdas passed in must keep
        // that order, since the two arguments have the same type and a swap would still compile.
        if (!read(call.node(), maximum, minimum))
            return call.failed("get", "MaxMinVal", PYX_STATUS_NOT_ACCESSIBLE);
        // Must follow the read: the callbacks log asked through their own capture, so it has to
        // hold the new limit by now.
        end(call);
        return PYX_STATUS_OK;
    });
}

// Supplies limitCall with the integer read and trace. The minimum and maximum getters differ only
// in maximumAsked, which picks both the output and the label in the log.
int32_t intLimit(const char* function, void* handle, const char* name, int64_t& asked, bool maximumAsked)
{
    return limitCall(
        function, handle, name, kReadInt, asked, maximumAsked,
        [](Node& node, int64_t& maximum, int64_t& minimum) { return node.getIntMaxMin(maximum, minimum); },
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s], FeatureName=[%s], %s[%ld]",
                   call.serial(), name, maximumAsked ? "maxValue" : "minValue", asked);
        });
}

// The double counterpart of intLimit. The trace shows two decimals, but the caller's variable
// keeps the full value.
int32_t floatLimit(const char* function, void* handle, const char* name, double& asked, bool maximumAsked)
{
    return limitCall(
        function, handle, name, kReadFloat, asked, maximumAsked,
        [](Node& node, double& maximum, double& minimum) { return node.getFloatMaxMin(maximum, minimum); },
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s], FeatureName=[%s], %s=[%0.2f]",
                   call.serial(), name, maximumAsked ? "maxValue" : "minValue", asked);
        });
}

// The range check, then the step counted from the minimum. value - minimum is taken in unsigned 64
// bits: exact once the range check passed, so the default 64-bit limits never overflow. An increment
// of 0 or less has no step to check.
int32_t checkIntValue(const CFeatureCall& call, int64_t value, int64_t minimum, int64_t maximum, int64_t increment)
{
    // Both limits are themselves allowed. This test has to come before the subtraction below: with
    // a minimum of 16 and a step of 8, a value of 8 would wrap to 2^64 - 8, which is a multiple of
    // 8 and would pass.
    if (value > maximum || value < minimum) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function,
               "value=[%ld] is out of range! MinVal=[%ld], MaxVal=[%ld], FeatureName=[%s], SerialNumber=[%s]", value,
               minimum, maximum, call.name, call.serial());
        return PYX_STATUS_OUT_OF_RANGE;
    }
    // Also protects the remainder below, where a step of 0 would be a division by zero and a
    // negative one would turn into a huge unsigned number.
    if (increment <= 0)
        return PYX_STATUS_OK;
    // With minimum 4 and step 8, the value 12 gives 8 and is accepted although 12 is no multiple
    // of 8, while 16 gives 12, leaves 4 and is refused. At the extremes, the largest int64_t less
    // the smallest gives 2^64 - 1, which still fits.
    const uint64_t fromMinimum = static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum);
    if (fromMinimum % static_cast<uint64_t>(increment) != 0) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function,
               "value=[%ld] is not integer multiple of the step=[%ld], FeatureName=[%s], SerialNumber=[%s]", value,
               increment, call.name, call.serial());
        return PYX_STATUS_OUT_OF_RANGE;
    }
    return PYX_STATUS_OK;
}

// Logs its own failure, so callers only return. They test for PYX_STATUS_OK and then return
// PYX_STATUS_NOT_ACCESSIBLE themselves; a different status given here would not reach the user
// unless they are changed too.
int32_t readEntries(CFeatureCall& call, EntryList& entries)
{
    return call.node().getEnumEntry(entries) ? PYX_STATUS_OK
                                             : call.failed("get", "enumEntry", PYX_STATUS_NOT_ACCESSIBLE);
}

// Finds the symbol in two reads: first the current numeric value, then the entry list, which is
// searched for that value.
int32_t getEnumSymbol(CFeatureCall& call, _PYX_String& symbol)
{
    // Clearing the whole record first means that a failure from here on leaves an empty text
    // rather than an old symbol. Failures in open or check come earlier and leave the record
    // untouched.
    std::memset(symbol.str, 0, sizeof(symbol.str));
    uint64_t value = 0;
    if (!call.node().getEnumValue(value))
        return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
    EntryList entries;
    if (readEntries(call, entries) != PYX_STATUS_OK)
        return PYX_STATUS_NOT_ACCESSIBLE;
    const char* found = nullptr;
    // Stops at the first match, so if two entries share a value the earlier one names it.
    for (size_t i = 0; i < entries.size() && found == nullptr; ++i) {
        // found refers to text reached through entries, so the list must stay alive and unchanged
        // until the copy below.
        if (entries[i].value == value)
            found = entries[i].symbol;
    }
    // A value without an entry, or an entry with an empty symbol, counts as a failed read, so
    // success means a non-empty symbol was found.
    if (found == nullptr || *found == '\0')
        return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
    copyPyxText(symbol.str, found);
    PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], curEnumSymbol=[%s]",
           call.serial(), call.name, symbol.str);
    return PYX_STATUS_OK;
}

// nEnumEntryBufferSize works in both directions and counts bytes, not rows: the caller offers a
// size, and gets back the size needed whether or not the rows fitted.
int32_t getEnumEntries(CFeatureCall& call, _PYX_EnumEntryList& list)
{
    EntryList entries;
    if (readEntries(call, entries) != PYX_STATUS_OK)
        return PYX_STATUS_NOT_ACCESSIBLE;
    // a node map's entry count is far below what 264-byte rows could overflow in 32 bits
    const uint32_t needed = static_cast<uint32_t>(entries.size() * sizeof(_PYX_EnumEntryInfo));
    // Tested before any row is written, so a short buffer is left as it was. Three entries need 3
    // * 264 = 792 bytes: an offer of 500 returns PYX_STATUS_BUFFER_TOO_SMALL with 792 in the
    // field, and a second call with that much room succeeds if the list has not grown.
    if (needed > list.nEnumEntryBufferSize) {
        // Saved because the next line overwrites the field, while the log line shows both sizes.
        const uint32_t offered = list.nEnumEntryBufferSize;
        list.nEnumEntryBufferSize = needed;
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function,
               "Insufficient memory! actualBufferSize(%u) > nEnumEntryBufferSize(%u), SerialNumber=[%s]", needed,
               offered, call.serial());
        return PYX_STATUS_BUFFER_TOO_SMALL;
    }
    // The size test above bounds this loop. An empty list needs 0 bytes, writes no row and
    // succeeds.
    for (size_t i = 0; i < entries.size(); ++i) {
        _PYX_EnumEntryInfo& row = list.pEnumEntryInfo[i];
        row.value = entries[i].value;
        // Clears the full name field, so that no bytes from the caller's earlier use remain behind
        // a shorter symbol.
        std::memset(row.name, 0, sizeof(row.name));
        copyPyxText(row.name, entries[i].symbol);
    }
    // From here the field tells the bytes used, not the capacity. A caller that reuses the record
    // must set its real buffer size again, or a longer list later is refused.
    list.nEnumEntryBufferSize = needed;
    return call.end();
}

// Handles two kinds of node: string features are copied as text, address-like integers are
// formatted. check has already ruled out other types, so the else branch means FEATURE_INT.
int32_t getStringValue(CFeatureCall& call, _PYX_String& text)
{
    if (call.node().getType() == Node::FEATURE_STRING) {
        std::memset(text.str, 0, sizeof(text.str));
        Infra::CString value;
        if (!call.node().getStringValue(value))
            return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
        copyPyxText(text.str, value.c_str());
    } else {
        // Refused before anything is written, so the caller's record keeps its content in this
        // case.
        if (!isAddressLike(call.node()))
            return call.wrongType(Node::FEATURE_INT);
        int64_t value = 0;
        // The failure status depends on the branch: a failed integer read gives PYX_STATUS_FAILED,
        // a failed string read PYX_STATUS_NOT_ACCESSIBLE.
        if (!call.node().getIntValue(value))
            return call.failed("get", "value", PYX_STATUS_FAILED);
        // the rest of the record after the zero is left as it was
        copyPyxText(text.str, CPYXCCommon::intValToIpStr(static_cast<uint32_t>(value)).c_str());
    }
    PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], curValue=[%s]",
           call.serial(), call.name, text.str);
    return PYX_STATUS_OK;
}

// The writing side of getStringValue, with the same split: string nodes take the text as it is,
// address-like integers take the number parsed from it.
int32_t setStringValue(CFeatureCall& call, const char* text)
{
    if (call.node().getType() == Node::FEATURE_STRING) {
        // No length or content test is made here; the node's answer decides. The log line is
        // written out in place because failed() has no room for the rejected text.
        if (!call.node().setStringValue(Infra::CString(text))) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function, "set %s node value=[%s] failed! SerialNumber=[%s]",
                   call.name, text, call.serial());
            return PYX_STATUS_FAILED;
        }
        return call.end();
    }
    if (!isAddressLike(call.node()))
        return call.wrongType(Node::FEATURE_INT);
    // Held in 64 signed bits so that a negative result can mean unusable text: even the highest
    // 32-bit address, 4294967295, stays positive.
    const int64_t value = CPYXCCommon::ipStrToIntVal(text);
    // Nothing has been sent to the node at this point, so bad text leaves the feature unchanged.
    // No log line is written here.
    if (value < 0)
        return PYX_STATUS_BAD_ARGUMENT;
    // Unlike PYX_SetIntFeatureValue, this path compares the number with neither the limits nor the
    // increment before handing it over.
    if (!call.node().setIntValue(value))
        return call.failed("set", "value", PYX_STATUS_FAILED);
    return call.end();
}

}  // namespace

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::Detail::CFeatureCall;
using Vorna::GenICam::Detail::featureQuery;
using Vorna::GenICam::Detail::typedCall;
namespace Feature = Vorna::GenICam::Detail;

bool PYX_FeatureIsAvailable(void* handle, const char* pFeatureName)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, false);
    // __func__ has to be taken here, in the exported function's own body: inside a lambda it would
    // name the lambda's call operator, which is why the callbacks log through call.function.
    return featureQuery(__func__, handle, pFeatureName, "isAvailable",
                        [](const auto& node) { return node.isAvailable(); });
}

// Puts the same question to the node as check does for the read specs. A true answer says nothing
// about the type, so a getter for another type can still refuse the feature.
bool PYX_FeatureIsReadable(void* handle, const char* pFeatureName)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, false);
    return featureQuery(__func__, handle, pFeatureName, "isReadable",
                        [](const auto& node) { return node.isReadable(); });
}

// The question that the setters and PYX_ExecuteCommandFeature depend on, so it applies to commands
// too.
bool PYX_FeatureIsWriteable(void* handle, const char* pFeatureName)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, false);
    return featureQuery(__func__, handle, pFeatureName, "isWriteable",
                        [](const auto& node) { return node.isWriteable(); });
}

// Informational only: none of the typed functions looks at this property.
bool PYX_FeatureIsStreamable(void* handle, const char* pFeatureName)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, false);
    return featureQuery(__func__, handle, pFeatureName, "isStreamable",
                        [](const auto& node) { return node.isStreamable(); });
}

// Asks for validity alone, which check tests between type and access.
bool PYX_FeatureIsValid(void* handle, const char* pFeatureName)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, false);
    return featureQuery(__func__, handle, pFeatureName, "isValid", [](const auto& node) { return node.isValid(); });
}

// The node writes straight into the caller's variable, and the end trace reads it back from there,
// so it is logged only after a successful read.
int32_t PYX_GetIntFeatureValue(void* handle, const char* pFeatureName, int64_t* pIntValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pIntValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadInt, [&](CFeatureCall& call) -> int32_t {
        if (!call.node().getIntValue(*pIntValue))
            return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], CurValue[%ld]",
               call.serial(), pFeatureName, *pIntValue);
        return PYX_STATUS_OK;
    });
}

// Both limits are read, but only the minimum reaches the caller.
int32_t PYX_GetIntFeatureMin(void* handle, const char* pFeatureName, int64_t* pIntValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pIntValue, PYX_STATUS_BAD_ARGUMENT);
    // Dereferencing pIntValue to bind the reference is what makes the pointer requirement above
    // necessary before this call.
    return Feature::intLimit(__func__, handle, pFeatureName, *pIntValue, false);
}

int32_t PYX_GetIntFeatureMax(void* handle, const char* pFeatureName, int64_t* pIntValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pIntValue, PYX_STATUS_BAD_ARGUMENT);
    return Feature::intLimit(__func__, handle, pFeatureName, *pIntValue, true);
}

// Passes on the node's increment unchanged. A result of 0 or less means that
// PYX_SetIntFeatureValue makes no step test for this feature.
int32_t PYX_GetIntFeatureInc(void* handle, const char* pFeatureName, int64_t* pIntValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pIntValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadInt, [&](CFeatureCall& call) -> int32_t {
        if (!call.node().getIntIncrement(*pIntValue))
            return call.failed("get", "increment value", PYX_STATUS_NOT_ACCESSIBLE);
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], incValue[%ld]",
               call.serial(), pFeatureName, *pIntValue);
        return PYX_STATUS_OK;
    });
}

// Reads the limits and the increment afresh for each call, tests the value against them and only
// then writes, so limits that moved since the last call are respected.
int32_t PYX_SetIntFeatureValue(void* handle, const char* pFeatureName, int64_t intValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(
        __func__, handle, pFeatureName, Feature::kWriteInt,
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function,
                   "begin, SerialNumber=[%s], FeatureName=[%s], setValue=[%ld]", call.serial(), pFeatureName, intValue);
        },
        [&](CFeatureCall& call) -> int32_t {
            int64_t maximum = 0;
            int64_t minimum = 0;
            int64_t increment = 0;
            // Without limits there is nothing to test against, so a failed read ends the call
            // before any write. The same goes for the increment.
            if (!call.node().getIntMaxMin(maximum, minimum))
                return call.failed("get", "MaxMinVal", PYX_STATUS_NOT_ACCESSIBLE);
            if (!call.node().getIntIncrement(increment))
                return call.failed("get", "increment value", PYX_STATUS_NOT_ACCESSIBLE);
            // checkIntValue has already logged the reason, so its status is simply passed on.
            // Range and step errors share PYX_STATUS_OUT_OF_RANGE; only the log separates them.
            const int32_t status = Feature::checkIntValue(call, intValue, minimum, maximum, increment);
            if (status != PYX_STATUS_OK)
                return status;
            if (!call.node().setIntValue(intValue)) {
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function, "set %s node value=[%ld] failed! SerialNumber=[%s]",
                       pFeatureName, intValue, call.serial());
                return PYX_STATUS_NOT_ACCESSIBLE;
            }
            return call.end();
        });
}

// The trace rounds to two decimals, so 0.004 is logged as 0.00 while the caller receives the value
// as read.
int32_t PYX_GetDoubleFeatureValue(void* handle, const char* pFeatureName, double* pDoubleValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pDoubleValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadFloat, [&](CFeatureCall& call) -> int32_t {
        if (!call.node().getFloatValue(*pDoubleValue))
            return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], curValue=[%0.2f]",
               call.serial(), pFeatureName, *pDoubleValue);
        return PYX_STATUS_OK;
    });
}

int32_t PYX_GetDoubleFeatureMin(void* handle, const char* pFeatureName, double* pDoubleValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pDoubleValue, PYX_STATUS_BAD_ARGUMENT);
    return Feature::floatLimit(__func__, handle, pFeatureName, *pDoubleValue, false);
}

int32_t PYX_GetDoubleFeatureMax(void* handle, const char* pFeatureName, double* pDoubleValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pDoubleValue, PYX_STATUS_BAD_ARGUMENT);
    return Feature::floatLimit(__func__, handle, pFeatureName, *pDoubleValue, true);
}

int32_t PYX_SetDoubleFeatureValue(void* handle, const char* pFeatureName, double doubleValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(
        __func__, handle, pFeatureName, Feature::kWriteFloat,
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function,
                   "begin, SerialNumber=[%s], FeatureName=[%s], setValue=[%0.2f]", call.serial(), pFeatureName,
                   doubleValue);
        },
        [&](CFeatureCall& call) -> int32_t {
            double maximum = 0;
            double minimum = 0;
            // The maximum is the first argument, as in the integer version; swapped arguments
            // would compile and refuse nearly all values.
            if (!call.node().getFloatMaxMin(maximum, minimum))
                return call.failed("get", "MaxMinVal", PYX_STATUS_NOT_ACCESSIBLE);
            // strict comparisons: the limits are accepted, and a NaN goes on to the node
            if (doubleValue > maximum || minimum > doubleValue) {
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function,
                       "value=[%0.2f] is out of range! MaxVal=[%0.2f], MinVal=[%0.2f], FeatureName=[%s], "
                       "SerialNumber=[%s]",
                       doubleValue, maximum, minimum, pFeatureName, call.serial());
                return PYX_STATUS_OUT_OF_RANGE;
            }
            if (!call.node().setFloatValue(doubleValue)) {
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function,
                       "set %s node value=[%0.2f] failed! SerialNumber=[%s]", pFeatureName, doubleValue, call.serial());
                return PYX_STATUS_NOT_ACCESSIBLE;
            }
            return call.end();
        });
}

int32_t PYX_GetBoolFeatureValue(void* handle, const char* pFeatureName, bool* pBoolValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pBoolValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadBool, [&](CFeatureCall& call) -> int32_t {
        if (!call.node().getBoolValue(*pBoolValue))
            return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], curValue=[%d]",
               call.serial(), pFeatureName, *pBoolValue ? 1 : 0);
        return PYX_STATUS_OK;
    });
}

// Both possible values are legal by type, so there is no range to test and the write goes directly
// to the node.
int32_t PYX_SetBoolFeatureValue(void* handle, const char* pFeatureName, bool boolValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(
        __func__, handle, pFeatureName, Feature::kWriteBool,
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function,
                   "begin, SerialNumber=[%s], FeatureName=[%s], setValue=[%d]", call.serial(), pFeatureName,
                   boolValue ? 1 : 0);
        },
        [&](CFeatureCall& call) -> int32_t {
            if (!call.node().setBoolValue(boolValue)) {
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function, "set %s node value=[%d] failed! SerialNumber=[%s]",
                       pFeatureName, boolValue ? 1 : 0, call.serial());
                return PYX_STATUS_NOT_ACCESSIBLE;
            }
            return call.end();
        });
}

// Gives the entry's number, not its position in the list; getEnumSymbol uses the same number to
// find the matching name.
int32_t PYX_GetEnumFeatureValue(void* handle, const char* pFeatureName, uint64_t* pEnumValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pEnumValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadEnum, [&](CFeatureCall& call) -> int32_t {
        if (!call.node().getEnumValue(*pEnumValue))
            return call.failed("get", "value", PYX_STATUS_NOT_ACCESSIBLE);
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], curValue=[%lu]",
               call.serial(), pFeatureName, *pEnumValue);
        return PYX_STATUS_OK;
    });
}

// The number is not compared with the entry list first. If the node refuses it, the caller gets
// PYX_STATUS_NOT_ACCESSIBLE, not the out-of-range status of the numeric setters.
int32_t PYX_SetEnumFeatureValue(void* handle, const char* pFeatureName, uint64_t enumValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(
        __func__, handle, pFeatureName, Feature::kWriteEnum,
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function,
                   "begin, SerialNumber=[%s], FeatureName=[%s], setValue=[%lu]", call.serial(), pFeatureName,
                   enumValue);
        },
        [&](CFeatureCall& call) -> int32_t {
            if (!call.node().setEnumValue(enumValue)) {
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function, "set %s node value=[%lu] failed! SerialNumber=[%s]",
                       pFeatureName, enumValue, call.serial());
                return PYX_STATUS_NOT_ACCESSIBLE;
            }
            return call.end();
        });
}

int32_t PYX_GetEnumFeatureSymbol(void* handle, const char* pFeatureName, _PYX_String* pEnumSymbol)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pEnumSymbol, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadEnum,
                     [&](CFeatureCall& call) -> int32_t { return Feature::getEnumSymbol(call, *pEnumSymbol); });
}

// Leaves the translation from symbol to number to the node. A refused symbol gives the same status
// as a missing write access, so the log is needed to tell them apart.
int32_t PYX_SetEnumFeatureSymbol(void* handle, const char* pFeatureName, const char* pEnumSymbol)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pEnumSymbol, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(
        __func__, handle, pFeatureName, Feature::kWriteEnum,
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function,
                   "begin, SerialNumber=[%s], FeatureName=[%s], setEnumSymbol=[%s]", call.serial(), pFeatureName,
                   pEnumSymbol);
        },
        [&](CFeatureCall& call) -> int32_t {
            if (!call.node().setEnumValueBySymbol(Vorna::Infra::CString(pEnumSymbol))) {
                PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function,
                       "set %s node valueBySymbol=[%s] failed! SerialNumber=[%s]", pFeatureName, pEnumSymbol,
                       call.serial());
                return PYX_STATUS_NOT_ACCESSIBLE;
            }
            return call.end();
        });
}

// Counts by reading the full list. Multiplied by sizeof(_PYX_EnumEntryInfo), the result is the
// buffer size in bytes that PYX_GetEnumFeatureEntrys needs.
int32_t PYX_GetEnumFeatureEntryNum(void* handle, const char* pFeatureName, uint32_t* pEntryNum)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pEntryNum, PYX_STATUS_BAD_ARGUMENT);
    // Works on a copy because the shared spec is const and the address to clear belongs to this
    // one call.
    Feature::SFeatureSpec spec = Feature::kListEnum;
    spec.clearedCount = pEntryNum;
    return typedCall(__func__, handle, pFeatureName, spec, [&](CFeatureCall& call) -> int32_t {
        Feature::EntryList entries;
        if (Feature::readEntries(call, entries) != PYX_STATUS_OK)
            return PYX_STATUS_NOT_ACCESSIBLE;
        *pEntryNum = static_cast<uint32_t>(entries.size());
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function, "end, SerialNumber=[%s], FeatureName=[%s], entryNum=[%u]",
               call.serial(), pFeatureName, *pEntryNum);
        return PYX_STATUS_OK;
    });
}

// A caller can learn the size by offering 0 bytes, but the row pointer is still required to be
// non-null, even though no row is written then.
int32_t PYX_GetEnumFeatureEntrys(void* handle, const char* pFeatureName, _PYX_EnumEntryList* pEnumEntryList)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pEnumEntryList, PYX_STATUS_BAD_ARGUMENT);
    // Reads through pEnumEntryList, so it must stay behind the requirement on that pointer.
    PYX_REQUIRE_ARGUMENT(pEnumEntryList->pEnumEntryInfo, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kListEnum,
                     [&](CFeatureCall& call) -> int32_t { return Feature::getEnumEntries(call, *pEnumEntryList); });
}

// For a string node a failed read leaves the text empty; for an integer node the record is written
// only on success.
int32_t PYX_GetStringFeatureValue(void* handle, const char* pFeatureName, _PYX_String* pStringValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pStringValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kReadText,
                     [&](CFeatureCall& call) -> int32_t { return Feature::getStringValue(call, *pStringValue); });
}

// The begin trace includes the text before it is parsed or checked, so a refused address can still
// be found in the log.
int32_t PYX_SetStringFeatureValue(void* handle, const char* pFeatureName, const char* pStringValue)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pStringValue, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(
        __func__, handle, pFeatureName, Feature::kWriteText,
        [&](const CFeatureCall& call) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, call.function,
                   "begin, SerialNumber=[%s], FeatureName=[%s], setValue=[%s]", call.serial(), pFeatureName,
                   pStringValue);
        },
        [&](CFeatureCall& call) -> int32_t { return Feature::setStringValue(call, pStringValue); });
}

int32_t PYX_ExecuteCommandFeature(void* handle, const char* pFeatureName)
{
    PYX_REQUIRE_ARGUMENT(pFeatureName, PYX_STATUS_BAD_ARGUMENT);
    return typedCall(__func__, handle, pFeatureName, Feature::kRunCommand, [&](CFeatureCall& call) -> int32_t {
        // A refused execution returns PYX_STATUS_FAILED, while missing write access was already
        // answered by check with PYX_STATUS_NOT_ACCESSIBLE.
        if (!call.node().execute()) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, call.function, "%s node execute failed! SerialNumber=[%s]",
                   pFeatureName, call.serial());
            return PYX_STATUS_FAILED;
        }
        return call.end();
    });
}
