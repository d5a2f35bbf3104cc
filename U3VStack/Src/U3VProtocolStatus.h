// Translation of a GenCP acknowledge status into the library's error code and text, through the device
// status table the GigE Vision transport answers with too (GenTL/DeviceStatus.h).
#pragma once

#include <cstdint>

namespace Vorna {
namespace QXGenTL {

// The error code of the first row whose device status equals status; 0x20000009 (generic) for a status
// the table lacks, 0 included (a failed transaction whose answers were all stray). 0x9000, the
// protocol's "no answer at all", gives 0x20000011.
uint32_t u3vStatusToErrorCode(uint32_t status);

// The text of the row whose error code equals errorCode; "Generic Error" for a code the table lacks.
// The text is static.
const char* u3vErrorText(uint32_t errorCode);

// Both steps: the code of status and the text of that code.
void translateU3vStatus(uint32_t status, uint32_t& errorCode, const char*& text);

}  // namespace QXGenTL
}  // namespace Vorna
