#include "U3VStack/Src/U3VProtocolStatus.h"

namespace Vorna {
namespace QXGenTL {

namespace {

struct SDevError
{
    uint32_t errorCode;
    uint32_t deviceStatus;
    const char* text;
};

// Order matters: look-ups take the first match.
const SDevError gDevErrorTable[] = {
    {0x20000004, 0x0100, "Resend packet"},
    {0x20000001, 0x8001, "Not Support By The Device"},
    {0x00000001, 0x8002, "Invalid Parameter"},
    {0x20000002, 0x8003, "Invalid Address"},
    {0x20000005, 0x8004, "Address Register Write Protect"},
    {0x20000006, 0x8006, "Access Denied"},
    {0x20000007, 0x8005, "Bad Aligned Address"},
    {0x20000008, 0x8007, "A Required Resource Is Not Currently Available"},
    {0x20000003, 0x800C, "The Request Packet Is Not Available Anymore"},
    {0x20000009, 0x8FFF, "Generic Error"},
    {0x20000011, 0x9000, "Command Timeout"},
};

constexpr uint32_t kGenericErrorCode = 0x20000009;

}  // namespace

uint32_t u3vStatusToErrorCode(uint32_t status)
{
    for (const SDevError& row : gDevErrorTable) {
        if (row.deviceStatus == status)
            return row.errorCode;
    }
    return kGenericErrorCode;
}

const char* u3vErrorText(uint32_t errorCode)
{
    for (const SDevError& row : gDevErrorTable) {
        if (row.errorCode == errorCode)
            return row.text;
    }
    return "Generic Error";
}

void translateU3vStatus(uint32_t status, uint32_t& errorCode, const char*& text)
{
    errorCode = u3vStatusToErrorCode(status);
    text = u3vErrorText(errorCode);
}

}  // namespace QXGenTL
}  // namespace Vorna
