/*
 * Answers reads, writes and attribute queries on one camera feature by way of its GenApi node, and
 * turns failures into a log line plus a recorded error code instead of letting exceptions out. A
 * constructor takes over the camera's handles, finds or accepts the node and classifies it once;
 * the value methods then check node, type and access in that order, take a typed view and call
 * GenApi through it. The camera is held weakly, so an object can outlive it and then stops being
 * valid. An object built from a feature name also registers itself for change notices, which it
 * passes to the event factory until its destructor deregisters it.
 */
#include "GenICam/Src/ParameterNodeImpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include <Infra/Mutex.h>
#include <Infra/Time.h>

#include "GenApi/GCException.h"
#include "GenApi/NodeCallback.h"
#include "GenApi/Pointer.h"
#include "GenICam/Src/EventFactory.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/Tools.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Recorded when there is no node to ask. isDone is the exception: it reports a missing node as
// kRefused.
constexpr int kNoNode = 1;
// Recorded when a node exists but its type, its access mode or its missing typed interface rules
// out the request.
constexpr int kRefused = 0x10000004;
// Recorded for exceptions caught around GenApi calls, so a value that GenApi itself rejects ends
// up here and not under kRefused.
constexpr int kException = 8;
// Keeps the top four bits of an inner type, which is the part getType hands out: 0x70000001 &
// 0xF0000000 gives 0x70000000.
constexpr uint32_t kTypeMask = 0xF0000000;
// Compared with the full inner type, before masking, to decide that a node gets no change
// callback.
constexpr uint32_t kCategoryCode = 0x70000001;
// Size of the stack buffers for formatted text, terminator included: longer text is cut to 511
// characters, not refused.
constexpr size_t kMessageBytes = 512;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// The features the library reads itself; a camera without them is only warned about.
const Infra::CString InternalUsedParamName[] = {"FrameTriggerCount", "FrameTriggerLostCount", "LineTriggerCount",
                                                "LineTriggerLostCount", "Compress"};

// Writes of these are routine in a grab loop, so their timing goes to the trace level.
bool isFrequentCommand(const std::string& name)
{
    // Exact, case-sensitive comparison against the node's own name; execute uses it to pick the
    // log level and nothing else depends on it.
    return name == "TriggerSoftware" || name == "AcquisitionStart" || name == "AcquisitionStop";
}

std::string text(const GenICam_3_0::gcstring& value)
{
    // The size is passed along with the pointer, so the copy does not stop at an embedded zero
    // byte.
    return std::string(value.c_str(), value.size());
}

Infra::CString cstring(const GenICam_3_0::gcstring& value)
{
    // Same rule as text(), for results handed to callers as the library's own string type.
    return Infra::CString(value.c_str(), value.size());
}

bool readableMode(GenApi::EAccessMode mode)
{
    // WO counts as unreadable, just like NI (not implemented) and NA (not available).
    return mode == GenApi::RO || mode == GenApi::RW;
}

bool writeableMode(GenApi::EAccessMode mode)
{
    // RO counts as unwriteable, just like NI and NA; only RW passes both this test and
    // readableMode.
    return mode == GenApi::WO || mode == GenApi::RW;
}

uint64_t elapsedMicros(uint64_t start)
{
    // start must come from the same microsecond clock: a start of 1000 read again at 1250 gives
    // 250. The result is unsigned, so a start later than now would wrap to a huge number.
    return Infra::CTime::getCurrentMicroSecond() - start;
}

}  // namespace

namespace Detail {

// The common end of the error path: message is finished text and is logged through "%s", so a
// percent sign in it is not read as a format. warn changes the log level only; the code is
// recorded either way.
void reportNode(int code, const char* message, bool warn)
{
    if (warn)
        KXLOG_WARN("%s", message);
    else
        KXLOG_ERROR("%s", message);
    // Recorded for warnings too, so a caller that got false can find the reason whichever level
    // was logged.
    recordError(code, message);
}

void reportNodef(int code, bool warn, const char* format, ...)
{
    // Formatted into a local buffer, so concurrent reports from several threads do not share
    // state; vsnprintf bounds the write and terminates the text.
    char message[kMessageBytes] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    reportNode(code, message, warn);
}

void reportNodeException(const char* what)
{
    // The exception text goes in as an argument, not as the format, because it can contain percent
    // signs of its own.
    reportNodef(kException, false, "exception:[%s]", what);
}

}  // namespace Detail

// Runs body; a GenApi or standard exception is reported as error 8 and gives fallback.
#define DADAD_NODE_TRY(fallback, ...)                                                                                  \
    try {                                                                                                              \
        __VA_ARGS__                                                                                                    \
    } catch (const GenICam_3_0::GenericException& e) {                                                                 \
        Detail::reportNodeException(e.what());                                                                         \
        return fallback;                                                                                               \
    } catch (const std::exception& e) {                                                                                \
        Detail::reportNodeException(e.what());                                                                         \
        return fallback;                                                                                               \
    }

// Lookup by feature name. It does not throw for a failed lookup: the object is left without a
// node, isValid() answers false, and the parameter manager then does not cache it.
CInternalParameterNode::Impl::Impl(const Memory::TSharedPtr<CInternalCamera>& camera, const Infra::CString& name)
{
    adoptCamera(camera);
    // A null camera ends here as well, because adoptCamera returns before it fetches a node map.
    if (!m_nodeMap) {
        KXLOG_ERROR("CNodeMapRefSptr is invalid");
        return;
    }
    try {
        // The guard covers the node lookup alone. It is released at the end of this try block,
        // before the callback is registered, since registering waits for the node map's own lock
        // and the two should not be held together.
        Guard lock(CInternalCamera::Impl::s_XmlLoadGuard);
        m_pNode = m_nodeMap->_GetNode(GenICam_3_0::gcstring(name.data(), name.length()));
    } catch (const GenICam_3_0::GenericException& e) {
        Detail::reportNodeException(e.what());
        // After an exception the object is treated exactly like one whose name the node map does
        // not know.
        m_pNode = nullptr;
    } catch (const std::exception& e) {
        Detail::reportNodeException(e.what());
        m_pNode = nullptr;
    }
    Infra::CString nameText = name;
    if (m_pNode == nullptr) {
        // A camera may lack the features the library reads on its own behalf, so their absence is
        // a warning; for other names it is an error. No error code is recorded in either case.
        if (isInternalUsedParamName(name))
            KXLOG_WARN("device is not support paramName:[%s]", nameText.c_str());
        else
            KXLOG_ERROR("m_pNode is invalid, paramName:[%s]", nameText.c_str());
        return;
    }
    // A failure in this block leaves m_pNode set, so the object still counts as valid. If
    // classify() threw, the type was not assigned and no callback is registered; if only the
    // registration threw, values still work but changes are not announced.
    try {
        classify();
        // Categories group features and have no value whose change could be announced. For other
        // nodes GenApi keeps a pointer to this object and calls updateCallback after a change,
        // while still inside the node map's lock.
        if (m_innerType != kCategoryCode)
            m_callback = GenApi::Register(m_pNode, *this, &Impl::updateCallback, GenApi::cbPostInsideLock);
    } catch (const GenICam_3_0::GenericException& e) {
        Detail::reportNodeException(e.what());
    } catch (const std::exception& e) {
        Detail::reportNodeException(e.what());
    }
}

// For a node the caller already has, so neither the name lookup nor its guard is needed. No
// callback is registered here: objects built this way do not announce changes. The node must
// belong to this camera's node map, which is what keeps it alive.
CInternalParameterNode::Impl::Impl(const Memory::TSharedPtr<CInternalCamera>& camera, GenApi::INode* node)
{
    adoptCamera(camera);
    m_pNode = node;
    if (m_pNode == nullptr) {
        KXLOG_ERROR("m_pNode is invalid");
        return;
    }
    try {
        classify();
    } catch (const GenICam_3_0::GenericException& e) {
        Detail::reportNodeException(e.what());
    } catch (const std::exception& e) {
        Detail::reportNodeException(e.what());
    }
}

// Deregistering has to happen before the object goes, as GenApi would otherwise call
// updateCallback on freed memory. The body runs before the members are destroyed, so m_nodeMap
// still exists at this point.
CInternalParameterNode::Impl::~Impl()
{
    // Zero means that nothing was registered: no node, a category, a failed registration or the
    // constructor that takes a node.
    if (m_callback == 0)
        return;
    try {
        GenApi::Deregister(m_callback);
    } catch (const std::exception& e) {
        // Reported and swallowed, because an exception leaving a destructor would end the process.
        Detail::reportNodeException(e.what());
    }
}

// Shared first step of both constructors. The serial number, device, port and node map are taken
// once here, so that later calls can use them without locking the camera again.
void CInternalParameterNode::Impl::adoptCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    // A weak reference: cached implementations must not keep a camera alive after its users have
    // let go of it.
    m_camera = camera;
    if (!camera) {
        KXLOG_ERROR("camera ptr is invalid");
        return;
    }
    m_serialNumber = camera->getSerialNumber();
    m_device = camera->getImpl()->getTLDeviceWrapWptr();
    m_port = camera->getImpl()->getPort();
    m_nodeMap = camera->getImpl()->getNodeMap();
}

void CInternalParameterNode::Impl::classify()
{
    // Derived from the node's principal interface and stored, so the type check before each access
    // costs a mask and a compare, not a GenApi call. May throw; both constructors call it inside a
    // try block.
    m_innerType = CTools::strToInnerType(m_pNode->GetPrincipalInterfaceType());
}

Memory::TSharedPtr<CInternalCamera> CInternalParameterNode::Impl::lockCamera() const
{
    // Empty once the camera object is gone. The caller should keep the returned pointer for as
    // long as it uses the camera.
    return m_camera.lock();
}

bool CInternalParameterNode::Impl::isValid() const
{
    // Both halves are needed: a node that was found stops being valid when its camera is
    // destroyed. The answer can be outdated right after the call if another thread drops the
    // camera.
    return m_pNode != nullptr && static_cast<bool>(m_camera.lock());
}

CInternalParameterNode::EFeatureType CInternalParameterNode::Impl::getType() const
{
    // Only the group in the top bits is returned; finer distinctions in the low bits stay in
    // m_innerType.
    return static_cast<EFeatureType>(m_innerType & kTypeMask);
}

bool CInternalParameterNode::Impl::isInternalUsedParamName(const Infra::CString& name)
{
    for (const Infra::CString& used : InternalUsedParamName) {
        if (used == name)
            return true;
    }
    return false;
}

// The gate in front of value access. requiredType 0 skips the type test and EAccess::kNone skips
// the access test, so getUnit, which passes both, checks for a node only. An integer read of a
// float feature records 0x10000004, a missing node records 1, and an exception from GenApi records
// 8; all of them return false.
bool CInternalParameterNode::Impl::checkNode(uint32_t requiredType, const char* kind, EAccess access) const
{
    if (m_pNode == nullptr) {
        Detail::reportNodef(kNoNode, false, "m_pNode(%p) is null", static_cast<void*>(m_pNode));
        return false;
    }
    // the name is read only for a message: a read on the hot path copies no text
    DADAD_NODE_TRY(false, {
        if (requiredType != 0 && getType() != requiredType) {
            const std::string name = text(m_pNode->GetName());
            Infra::CString typeName = getFeatureTypeName(getType());
            Detail::reportNodef(kRefused, false, "param is not %s. paramName:[%s], paramType:[%s]", kind, name.c_str(),
                                typeName.c_str());
            return false;
        }
        // asked of GenApi directly, so that a failing access shows as its exception, not as a refusal
        if (access == EAccess::kRead && !readableMode(m_pNode->GetAccessMode())) {
            const std::string name = text(m_pNode->GetName());
            Detail::reportNodef(kRefused, false, "param is unreadable. paramName:[%s]", name.c_str());
            return false;
        }
        if (access == EAccess::kWrite && !writeableMode(m_pNode->GetAccessMode())) {
            const std::string name = text(m_pNode->GetName());
            Detail::reportNodef(kRefused, false, "param is unwriteable. paramName:[%s]", name.c_str());
            return false;
        }
    })
    return true;
}

// The typed view of the node, or "invalid valuePtr(%p)." and 0x10000004 and return false.
#define DADAD_NODE_VIEW(type, view)                                                                                    \
    GenApi::CPointer<type> view(m_pNode);                                                                              \
    if (!view.IsValid()) {                                                                                             \
        Detail::reportNodef(kRefused, false, "invalid valuePtr(%p).", static_cast<void*>(m_pNode));                    \
        return false;                                                                                                  \
    }

// The range queries name their own mismatch and log it as a warning.
#define DADAD_NODE_RANGE_TYPE(required, message)                                                                       \
    if (m_pNode == nullptr) {                                                                                          \
        Detail::reportNodef(kNoNode, false, "m_pNode(%p) is null", static_cast<void*>(m_pNode));                       \
        return false;                                                                                                  \
    }                                                                                                                  \
    if (getType() != (required)) {                                                                                     \
        std::string name_;                                                                                             \
        DADAD_NODE_TRY(false, name_ = text(m_pNode->GetName());)                                                       \
        Infra::CString typeName_ = getFeatureTypeName(getType());                                                      \
        Detail::reportNodef(kRefused, true, message, name_.c_str(), typeName_.c_str());                                \
        return false;                                                                                                  \
    }

// Called right after a successful write. The elapsed time is read first, so that neither the level
// test nor the formatting is counted in it, and the variable arguments are not touched unless the
// line will be written.
void CInternalParameterNode::Impl::logWrite(uint64_t start, const char* valueFormat, ...) const
{
    const uint64_t micros = elapsedMicros(start);
    if (!KXlog4cpp::CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_DETAIL))
        return;
    char value[kMessageBytes] = {};
    va_list args;
    va_start(args, valueFormat);
    std::vsnprintf(value, sizeof(value), valueFormat, args);
    va_end(args);
    const std::string name = text(m_pNode->GetName());
    Infra::CString serial = m_serialNumber;
    KXLOG_DETAIL("paramName=[%s], value=[%s], Elapsed-time=[%lu]us, SerialNumber=[%s]", name.c_str(), value,
                 static_cast<unsigned long>(micros), serial.c_str());
}

// Like the other value getters, it assigns only after GenApi has returned, so on failure the
// caller's variable keeps its old content. The two false arguments ask for no verification and
// allow a cached value, which can spare a round trip to the device.
bool CInternalParameterNode::Impl::getIntValue(int64_t& value) const
{
    if (!checkNode(FEATURE_INT, "IntNode", EAccess::kRead))
        return false;
    DADAD_NODE_VIEW(GenApi::IInteger, view)
    DADAD_NODE_TRY(false, value = view->GetValue(false, false);)
    return true;
}

// The true argument makes GenApi verify the value: writing 2000 to a feature whose maximum is 1000
// throws, which is recorded as error 8 and returned as false. Nothing is logged as written in that
// case.
bool CInternalParameterNode::Impl::setIntValue(int64_t value)
{
    if (!checkNode(FEATURE_INT, "IntNode", EAccess::kWrite))
        return false;
    DADAD_NODE_VIEW(GenApi::IInteger, view)
    DADAD_NODE_TRY(false, {
        const uint64_t start = Infra::CTime::getCurrentMicroSecond();
        view->SetValue(value, true);
        logWrite(start, "%ld", static_cast<long>(value));
    })
    return true;
}

// Asks for no access mode, so the increment can be read while the value itself is not readable. A
// wrong type is logged as a warning here, yet still records 0x10000004 and returns false.
bool CInternalParameterNode::Impl::getIntIncrement(int64_t& increment) const
{
    DADAD_NODE_RANGE_TYPE(FEATURE_INT, "only FEATURE_INT parameter has increment. paramName:[%s], paramType:[%s]")
    DADAD_NODE_VIEW(GenApi::IInteger, view)
    DADAD_NODE_TRY(false, increment = view->GetInc();)
    return true;
}

// Both limits go into locals first: if the second query throws, neither output has changed and the
// caller never sees a new maximum beside an old minimum.
bool CInternalParameterNode::Impl::getIntMaxMin(int64_t& maximum, int64_t& minimum) const
{
    DADAD_NODE_RANGE_TYPE(FEATURE_INT, "only FEATURE_INT/FEATURE_FLOAT parameter has max & min limit. paramName:[%s], "
                                       "paramType:[%s]")
    DADAD_NODE_VIEW(GenApi::IInteger, view)
    DADAD_NODE_TRY(false, {
        const int64_t max = view->GetMax();
        const int64_t min = view->GetMin();
        maximum = max;
        minimum = min;
    })
    return true;
}

bool CInternalParameterNode::Impl::isUnsigned(bool& /*isUnsigned*/) const
{
    return false;
}

bool CInternalParameterNode::Impl::getFloatValue(double& value) const
{
    if (!checkNode(FEATURE_FLOAT, "FloatNode", EAccess::kRead))
        return false;
    DADAD_NODE_VIEW(GenApi::IFloat, view)
    DADAD_NODE_TRY(false, value = view->GetValue(false, false);)
    return true;
}

// The device is given the full value; only the log rounds to two decimals, so 1234.5678 is shown
// as 1234.57.
bool CInternalParameterNode::Impl::setFloatValue(double value)
{
    if (!checkNode(FEATURE_FLOAT, "FloatNode", EAccess::kWrite))
        return false;
    DADAD_NODE_VIEW(GenApi::IFloat, view)
    DADAD_NODE_TRY(false, {
        const uint64_t start = Infra::CTime::getCurrentMicroSecond();
        view->SetValue(value, true);
        logWrite(start, "%0.2f", value);
    })
    return true;
}

// Keeps the same both-or-neither rule for its outputs as the integer version.
bool CInternalParameterNode::Impl::getFloatMaxMin(double& maximum, double& minimum) const
{
    DADAD_NODE_RANGE_TYPE(FEATURE_FLOAT,
                          "only FEATURE_INT/FEATURE_FLOAT parameter has max & min limit. paramName:[%s], "
                          "paramType:[%s]")
    DADAD_NODE_VIEW(GenApi::IFloat, view)
    DADAD_NODE_TRY(false, {
        const double max = view->GetMax();
        const double min = view->GetMin();
        maximum = max;
        minimum = min;
    })
    return true;
}

// The type is not tested up front; the IFloat view decides. A node without that interface is
// refused with 0x10000004 and the "invalid valuePtr" text, not with a message naming its type.
bool CInternalParameterNode::Impl::getUnit(Infra::CString& unit) const
{
    if (!checkNode(0, "", EAccess::kNone))
        return false;
    DADAD_NODE_VIEW(GenApi::IFloat, view)
    DADAD_NODE_TRY(false, unit = cstring(view->GetUnit());)
    return true;
}

bool CInternalParameterNode::Impl::getBoolValue(bool& value) const
{
    if (!checkNode(FEATURE_BOOL, "BoolNode", EAccess::kRead))
        return false;
    DADAD_NODE_VIEW(GenApi::IBoolean, view)
    DADAD_NODE_TRY(false, value = view->GetValue(false, false);)
    return true;
}

bool CInternalParameterNode::Impl::setBoolValue(bool value)
{
    if (!checkNode(FEATURE_BOOL, "BoolNode", EAccess::kWrite))
        return false;
    DADAD_NODE_VIEW(GenApi::IBoolean, view)
    DADAD_NODE_TRY(false, {
        const uint64_t start = Infra::CTime::getCurrentMicroSecond();
        view->SetValue(value, true);
        logWrite(start, "%d", value ? 1 : 0);
    })
    return true;
}

bool CInternalParameterNode::Impl::getStringValue(Infra::CString& value) const
{
    if (!checkNode(FEATURE_STRING, "StringNode", EAccess::kRead))
        return false;
    DADAD_NODE_VIEW(GenApi::IString, view)
    DADAD_NODE_TRY(false, value = cstring(view->GetValue(false, false));)
    return true;
}

// The text is copied once and that copy serves both the write and the log line. The full length is
// written, while the log shows at most 511 characters of it.
bool CInternalParameterNode::Impl::setStringValue(const Infra::CString& value)
{
    if (!checkNode(FEATURE_STRING, "StringNode", EAccess::kWrite))
        return false;
    DADAD_NODE_VIEW(GenApi::IString, view)
    DADAD_NODE_TRY(false, {
        const std::string written(value.data(), value.length());
        const uint64_t start = Infra::CTime::getCurrentMicroSecond();
        view->SetValue(GenICam_3_0::gcstring(written.c_str(), written.size()), true);
        logWrite(start, "%s", written.c_str());
    })
    return true;
}

// Needs the string type but no readable value, since it asks for a limit and not for the content.
bool CInternalParameterNode::Impl::getMaxStringLen(uint32_t& length) const
{
    if (!checkNode(FEATURE_STRING, "StringNode", EAccess::kNone))
        return false;
    DADAD_NODE_VIEW(GenApi::IString, view)
    DADAD_NODE_TRY(false, length = static_cast<uint32_t>(view->GetMaxLength());)
    return true;
}

// Access is not tested beforehand; GenApi verifies it in Execute(true), so a command that cannot
// run now shows as error 8 and not as a refusal. Returning true means the command was issued;
// isDone tells whether it has finished.
bool CInternalParameterNode::Impl::execute()
{
    if (!checkNode(FEATURE_COMMAND, "CommandNode", EAccess::kNone))
        return false;
    DADAD_NODE_VIEW(GenApi::ICommand, view)
    DADAD_NODE_TRY(false, {
        const uint64_t start = Infra::CTime::getCurrentMicroSecond();
        view->Execute(true);
        const uint64_t micros = elapsedMicros(start);
        // the grab loop's commands come here often: nothing is formatted for a line nobody writes
        if (!KXlog4cpp::CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_DETAIL))
            return true;
        const std::string name = text(m_pNode->GetName());
        Infra::CString serial = m_serialNumber;
        if (isFrequentCommand(name)) {
            KXLOG_TRACE("paramName=[%s] execute, Elapsed-time=[%lu]us, SerialNumber=[%s]", name.c_str(),
                        static_cast<unsigned long>(micros), serial.c_str());
        } else {
            KXLOG_DETAIL("paramName=[%s] execute, Elapsed-time=[%lu]us, SerialNumber=[%s]", name.c_str(),
                         static_cast<unsigned long>(micros), serial.c_str());
        }
    })
    return true;
}

// Failures answer true (with the error recorded), so that a loop polling for completion ends.
bool CInternalParameterNode::Impl::isDone()
{
    // the type comes first here: a feature that was not found has type 0 and is refused as such
    if (m_pNode == nullptr) {
        // The message is written out in full because there is no node to take a name or type from.
        Detail::reportNodef(kRefused, false, "param is not CommandNode. paramName:[], paramType:[Undefined]");
        return true;
    }
    if (!checkNode(FEATURE_COMMAND, "CommandNode", EAccess::kNone))
        return true;
    // The view is made by hand because DADAD_NODE_VIEW would return false, which a polling caller
    // would read as "still running".
    GenApi::CCommandPtr view(m_pNode);
    if (!view.IsValid()) {
        Detail::reportNodef(kRefused, false, "invalid valuePtr(%p).", static_cast<void*>(m_pNode));
        return true;
    }
    // The fallback is true as well, so a device that stops answering while a command runs also
    // ends the caller's loop.
    DADAD_NODE_TRY(true, return view->IsDone(true);)
    return true;
}

// The register must be readable even for its length, unlike getMaxStringLen, which does without
// that test.
bool CInternalParameterNode::Impl::getRegLength(int64_t& length) const
{
    if (!checkNode(FEATURE_REG, "RegNode", EAccess::kRead))
        return false;
    DADAD_NODE_VIEW(GenApi::IRegister, view)
    DADAD_NODE_TRY(false, length = view->GetLength();)
    return true;
}

// The caller provides at least length bytes, normally the number getRegLength gave. A cached copy
// of the register may be returned.
bool CInternalParameterNode::Impl::getRegBuffer(uint8_t* buffer, int64_t length) const
{
    if (!checkNode(FEATURE_REG, "RegNode", EAccess::kRead))
        return false;
    DADAD_NODE_VIEW(GenApi::IRegister, view)
    DADAD_NODE_TRY(false, view->Get(buffer, length, false, false);)
    return true;
}

// Verified by GenApi like the other writes, but without a timing line: register content is raw
// bytes that the text log could not show.
bool CInternalParameterNode::Impl::setRegBuffer(const uint8_t* buffer, int64_t length)
{
    if (!checkNode(FEATURE_REG, "RegNode", EAccess::kWrite))
        return false;
    DADAD_NODE_VIEW(GenApi::IRegister, view)
    DADAD_NODE_TRY(false, view->Set(buffer, length, true);)
    return true;
}

// Attribute queries ask the node directly: no type check.
#define DADAD_NODE_ATTRIBUTE(type, fallback, name, expression)                                                         \
    type CInternalParameterNode::Impl::name() const                                                                    \
    {                                                                                                                  \
        if (m_pNode == nullptr) {                                                                                      \
            Detail::reportNodef(kNoNode, false, "m_pNode(%p) is null", static_cast<void*>(m_pNode));                   \
            return fallback;                                                                                           \
        }                                                                                                              \
        DADAD_NODE_TRY(fallback, return expression;)                                                                   \
        return fallback;                                                                                               \
    }

// In each entry the second argument is the answer for a missing node or an exception, so a result
// such as false or an empty string can also mean failure; the recorded error tells them apart.
// isAvailable relies on GenApi ordering NI and NA below the usable modes, so WO, RO and RW count
// as available.
DADAD_NODE_ATTRIBUTE(Infra::CString, Infra::CString(), getName, cstring(m_pNode->GetName()))
DADAD_NODE_ATTRIBUTE(int, 2, getNameSpace, static_cast<int>(m_pNode->GetNameSpace()))
DADAD_NODE_ATTRIBUTE(Infra::CString, Infra::CString(), getToolTip, cstring(m_pNode->GetToolTip()))
DADAD_NODE_ATTRIBUTE(Infra::CString, Infra::CString(), getDisplayName, cstring(m_pNode->GetDisplayName()))
DADAD_NODE_ATTRIBUTE(Infra::CString, Infra::CString(), getDescription, cstring(m_pNode->GetDescription()))
DADAD_NODE_ATTRIBUTE(int, 99, getVisibility, static_cast<int>(m_pNode->GetVisibility()))
DADAD_NODE_ATTRIBUTE(int, 3, getCachingMode, static_cast<int>(m_pNode->GetCachingMode()))
DADAD_NODE_ATTRIBUTE(bool, false, isStreamable, m_pNode->IsStreamable())
DADAD_NODE_ATTRIBUTE(bool, false, isImplemented, m_pNode->GetAccessMode() != GenApi::NI)
DADAD_NODE_ATTRIBUTE(bool, false, isAvailable, m_pNode->GetAccessMode() > GenApi::NA)
DADAD_NODE_ATTRIBUTE(bool, false, isReadable, readableMode(m_pNode->GetAccessMode()))
DADAD_NODE_ATTRIBUTE(bool, false, isWriteable, writeableMode(m_pNode->GetAccessMode()))
#undef DADAD_NODE_ATTRIBUTE

void CInternalParameterNode::Impl::updateCallback(GenApi::INode* node)
{
    // Runs inside GenApi's lock on the thread that caused the change, so work done here delays
    // other users of this node map.
    if (node == nullptr) {
        Detail::reportNodef(kNoNode, false, "pNode(%p) is null", static_cast<void*>(node));
        return;
    }
    // only asked whether the camera lives: a reference taken here could be the last one, and the
    // camera would then be destroyed inside GenApi's lock
    if (m_camera.expired()) {
        KXLOG_WARN("camera ptr is invalid");
        return;
    }
    try {
        // Invisible nodes are not meant for users, so their changes are not announced.
        if (node->GetVisibility() == GenApi::Invisible)
            return;
        // The notification takes a list of names, but each callback concerns one node, so the list
        // holds a single entry.
        Infra::TVector<Infra::CString> names;
        names.push_back(cstring(node->GetName()));
        CEventFactory::instance()->paramUpdateNotify(m_device, names);
    } catch (const GenICam_3_0::GenericException& e) {
        // Caught here so that a failing notification does not travel back through GenApi into the
        // write that triggered it.
        Detail::reportNodeException(e.what());
    } catch (const std::exception& e) {
        Detail::reportNodeException(e.what());
    }
}

}  // namespace GenICam
}  // namespace Vorna
