/*
 * Turns a raw handle value into a counted reference to its handle object and stops at the first
 * step that fails: lookup, gates, then the camera or stream check. An empty result means that
 * status holds the code the exported function has to return.
 */
#include "GenICam/Src/PYXAPI/PYXEntry.h"

#include "GenICam/Src/PYXAPI/PYXCommon.h"

namespace Vorna {
namespace GenICam {

Memory::TSharedPtr<CPYXHandle> pyxEnter(void* handle, const char* function, EPyxGate gate, EPyxNeed need, int& status,
                                        IStreamSourcePtr* stream, int lookupPriority)
{
    Memory::TSharedPtr<CPYXHandle> found = CPYXCCommon::getInstance().lookup(handle, function, lookupPriority);
    if (!found) {
        status = PYX_STATUS_NO_SUCH_HANDLE;
        return found;
    }
    if (gate != EPyxGate::kNone && found->passGates(gate == EPyxGate::kStrict) != PYX_STATUS_OK) {
        status = PYX_STATUS_FAILED;
        return Memory::TSharedPtr<CPYXHandle>();
    }
    if (need == EPyxNeed::kCamera && !found->getCameraSptr()) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The cameraSptr is NULL!");
        status = PYX_STATUS_NO_RESOURCE;
        return Memory::TSharedPtr<CPYXHandle>();
    }
    if (need == EPyxNeed::kStream) {
        IStreamSourcePtr source = found->getStreamSptr();
        if (!source) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The streamSptr is NULL!");
            status = PYX_STATUS_NO_RESOURCE;
            return Memory::TSharedPtr<CPYXHandle>();
        }
        // The source that passed the check is the one handed out, so a reconnection that replaces
        // the handle's stream meanwhile cannot leave the caller with an empty one.
        if (stream != nullptr)
            *stream = source;
    }
    status = PYX_STATUS_OK;
    return found;
}

}  // namespace GenICam
}  // namespace Vorna
