#include "GenICam/Src/RecordError.h"

#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace Detail {

bool reportNoImpl()
{
    KXLOG_ERROR("%s", "m_impl is null");
    recordError(0x10000007, "m_impl is null");
    return false;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
