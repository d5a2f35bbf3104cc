/*
 * Turns a feature name into a typed node handle for a camera that may already be gone. The public
 * create functions all run through one template, which locks the weak camera reference, builds the
 * handle, checks it and logs under the calling function's name. The two Detail functions serve the
 * header's directNode, which takes a similar path but reports a missing camera as an error.
 */
#include "GenICam/Src/Interface/ParamControlBase.h"

#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/RecordError.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kCameraNotFound = 0x1000000B;

}  // namespace

namespace Detail {

void reportCameraNotFound(const char* function)
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s", "The camera could not be found...");
    recordError(kCameraNotFound, "The camera could not be found...");
}

void traceIn(const char* function, const char* text)
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "%s", text);
}

}  // namespace Detail

CParamControlBase::CParamControlBase(const ICameraPtr& camera)
    : m_camera(camera)
{}

template <class Node>
Node CParamControlBase::create(const char* name, const char* function, SMarks marks)
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "begin! node:[%s]%s", name != nullptr ? name : "", marks.begin);
    // The strong reference is held until return, so the camera cannot be destroyed between this
    // check and the building of the handle.
    const ICameraPtr camera = m_camera.lock();
    if (!camera) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "camera is invalid%s", marks.warning);
        return Node(ICameraPtr(), name);
    }
    Node node(camera, name);
    // An invalid handle is swapped for one built without a camera. CNodeBase gives that one no
    // internal node, so it stays invalid even if the feature turns valid later.
    if (!node.isValid()) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "node is invalid%s", marks.warning);
        return Node(ICameraPtr(), name);
    }
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end!");
    return node;
}

CStringNode CParamControlBase::createStringNode(const char* name)
{
    return create<CStringNode>(name, __func__, {"", "!"});
}

CCmdNode CParamControlBase::createCmdNode(const char* name)
{
    return create<CCmdNode>(name, __func__, {"", ""});
}

CBoolNode CParamControlBase::createBoolNode(const char* name)
{
    return create<CBoolNode>(name, __func__, {"", "!"});
}

CEnumNode CParamControlBase::createEnumNode(const char* name)
{
    return create<CEnumNode>(name, __func__, {"", "!"});
}

CDoubleNode CParamControlBase::createDoubleNode(const char* name)
{
    return create<CDoubleNode>(name, __func__, {"", "!"});
}

CIntNode CParamControlBase::createIntNode(const char* name)
{
    return create<CIntNode>(name, __func__, {"!", "!"});
}

}  // namespace GenICam
}  // namespace Vorna
