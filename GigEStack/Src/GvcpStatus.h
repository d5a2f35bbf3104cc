// Translation of a GVCP acknowledge status into the library's error code and text.
#pragma once

#include <cstdint>

namespace Vorna {
namespace QXGenTL {

// The error code of the first row of the fixed table whose status equals status; 0x20000009 (generic)
// for a status the table lacks. 0x9000, the client's "no answer at all", gives 0x20000011.
uint32_t gvcpStatusToErrorCode(uint32_t status);

// The text of the row whose error code equals errorCode; "Generic Error" for a code the table lacks.
// The text is static.
const char* gvcpErrorText(uint32_t errorCode);

// Both steps: the code of status and the text of that code.
void translateGvcpStatus(uint32_t status, uint32_t& errorCode, const char*& text);

}  // namespace QXGenTL
}  // namespace Vorna
