/*
 * Hands both lookups to DeviceStatus; the combined call finds the text by the error code it has
 * just derived, not by the raw status.
 */
#include "GigEStack/Src/GvcpStatus.h"

#include "GenTL/DeviceStatus.h"

namespace Vorna {
namespace QXGenTL {

uint32_t gvcpStatusToErrorCode(uint32_t status)
{
    return DeviceStatus::toErrorCode(status);
}

const char* gvcpErrorText(uint32_t errorCode)
{
    return DeviceStatus::errorText(errorCode);
}

void translateGvcpStatus(uint32_t status, uint32_t& errorCode, const char*& text)
{
    errorCode = gvcpStatusToErrorCode(status);
    text = gvcpErrorText(errorCode);
}

}  // namespace QXGenTL
}  // namespace Vorna
