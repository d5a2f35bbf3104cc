// CParamControlBase: the typed handle factory of the feature controls, and the direct path that the
// acquisition and digital I/O controls take.
#pragma once

#include <GenICam/Camera.h>
#include <GenICam/ParamerterNode.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// Holds the public camera weakly. A gone camera or an invalid handle logs a warning and gives an
// invalid handle; no error code is recorded.
class CParamControlBase
{
public:
    explicit CParamControlBase(const ICameraPtr& camera);

    CStringNode createStringNode(const char* name);
    CCmdNode createCmdNode(const char* name);
    CBoolNode createBoolNode(const char* name);
    CEnumNode createEnumNode(const char* name);
    CDoubleNode createDoubleNode(const char* name);
    CIntNode createIntNode(const char* name);

private:
    // The factories' log texts differ in their closing marks.
    struct SMarks
    {
        const char* begin;
        const char* warning;
    };
    template <class Node>
    Node create(const char* name, const char* function, SMarks marks);

    const Memory::TWeakPtr<ICamera> m_camera;
};

namespace Detail {

// Logs and records 0x1000000B "The camera could not be found..." in the accessor's name.
void reportCameraNotFound(const char* function);
void traceIn(const char* function, const char* text);

// The handle of the feature, invalid (nothing logged) when the camera lacks it; invalid with
// 0x1000000B when the camera object is gone.
template <class Node>
Node directNode(const Memory::TWeakPtr<ICamera>& weak, const char* name, const char* function)
{
    traceIn(function, "begin!");
    const ICameraPtr camera = weak.lock();
    if (!camera) {
        reportCameraNotFound(function);
        return Node(ICameraPtr(), name);
    }
    Node node(camera, name);
    if (!node.isValid())
        return Node(ICameraPtr(), name);
    traceIn(function, "end!");
    return node;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
