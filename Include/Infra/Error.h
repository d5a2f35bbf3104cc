// The error channel: the calling thread's last error code and the process-wide latest text of each code.
#pragma once

#include <string>

#include <Infra/Export.h>

namespace Vorna {
namespace Infra {

// A failing operation records the text first (setErrMsg), then the code (setLastError); a caller reads its
// own thread's code and then that code's text. The two stores are independent: a code is private to its
// thread, a text is shared by every thread. Codes are 32-bit; 0 means no error. All thread-safe.

// False when the thread-specific store cannot be used.
DADAD_API bool setLastError(int code);
// 0 when this thread never set a code.
DADAD_API int getLastError();

// Replaces the code's text with a copy of text (null stores the empty text).
DADAD_API void setErrMsg(int code, const char* text);
DADAD_API void setErrorMessage(int code, const std::string& text);

// The latest text of the code, "" (never null) when it has none; asking creates no entry. The text is
// this thread's own copy: it stays valid, whatever other threads record meanwhile, until this thread asks
// for the same code again or ends.
DADAD_API const char* getErrMsg(int code);
DADAD_API std::string getErrorMessage(int code);

}  // namespace Infra
}  // namespace Vorna
