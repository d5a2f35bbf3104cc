// The steps of the C interface's common entry path that the camera, stream and event functions share:
// lookup, the gates, the camera or stream check, and logging under the exported function's name.
#pragma once

#include <memory>

#include <Infra/SharedPtr.h>

#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Log/KxLog.h"

// KXLOG under the name of the exported function a helper works for.
#define PYXLOG(priority, function, format, ...)                                                                        \
    do {                                                                                                               \
        ::KXlog4cpp::CKxLog& pyxLogger_ = ::KXlog4cpp::CKxLog::Logger_dadad();                                         \
        if (pyxLogger_.isLevelEnabled(priority))                                                                       \
            pyxLogger_.Log((priority), "[%s(%d) %s] " format, ::KXlog4cpp::Detail::baseName(__FILE__), __LINE__,       \
                           (function), ##__VA_ARGS__);                                                                 \
    } while (0)

namespace Vorna {
namespace GenICam {

enum class EPyxGate
{
    kNone,
    kStrict,
    kLoose,
};

enum class EPyxNeed
{
    kNothing,
    kCamera,
    kStream,
};

// Lookup (-102, its line at lookupPriority: trace level for the functions callers poll), the gates (-101)
// and the check (-106, "The cameraSptr is NULL!" or "The streamSptr is NULL!"): the handle object, or
// empty with status set. The stream source, when asked for, goes to stream.
Memory::TSharedPtr<CPYXHandle> pyxEnter(void* handle, const char* function, EPyxGate gate, EPyxNeed need, int& status,
                                        IStreamSourcePtr* stream = nullptr,
                                        int lookupPriority = ::KXlog4cpp::PRIORITY_ERROR);

}  // namespace GenICam
}  // namespace Vorna
