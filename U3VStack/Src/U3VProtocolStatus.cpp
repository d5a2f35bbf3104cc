/*
 * Hands both lookups to the device status table and chains them, so that a text is found by the
 * translated error code, never by the raw status.
 */
#include "U3VStack/Src/U3VProtocolStatus.h"

#include "GenTL/DeviceStatus.h"

namespace Vorna {
namespace QXGenTL {

uint32_t u3vStatusToErrorCode(uint32_t status)
{
    return DeviceStatus::toErrorCode(status);
}

const char* u3vErrorText(uint32_t errorCode)
{
    return DeviceStatus::errorText(errorCode);
}

void translateU3vStatus(uint32_t status, uint32_t& errorCode, const char*& text)
{
    errorCode = u3vStatusToErrorCode(status);
    text = u3vErrorText(errorCode);
}

}  // namespace QXGenTL
}  // namespace Vorna
