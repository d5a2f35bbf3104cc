// The device status table both transports answer with: a GVCP or GenCP acknowledge status turned into the
// library's error code and text. The two protocols share their status values, so they share one table.
#pragma once

#include <cstdint>

namespace Vorna {
namespace QXGenTL {
namespace DeviceStatus {

struct SRow
{
    uint32_t errorCode;
    uint32_t deviceStatus;
    const char* text;
};

// Order matters: look-ups take the first match.
inline constexpr SRow kTable[] = {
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

inline constexpr uint32_t kGenericErrorCode = 0x20000009;

// The error code of the first row whose device status equals status; generic for one the table lacks.
inline uint32_t toErrorCode(uint32_t status)
{
    for (const SRow& row : kTable) {
        if (row.deviceStatus == status)
            return row.errorCode;
    }
    return kGenericErrorCode;
}

// The text of the first row whose error code equals errorCode; "Generic Error" for one the table lacks.
inline const char* errorText(uint32_t errorCode)
{
    for (const SRow& row : kTable) {
        if (row.errorCode == errorCode)
            return row.text;
    }
    return "Generic Error";
}

}  // namespace DeviceStatus
}  // namespace QXGenTL
}  // namespace Vorna
