// How the USB3 Vision device records a failure: one 512-byte text, logged at 300, then the error channel.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include <Infra/Error.h>

#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

// Texts longer than the buffer are cut on purpose (a camera's serial number or model may fill it).
inline void formatU3vDeviceError(char* text, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline void formatU3vDeviceError(char* text, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, size, format, args);
    va_end(args);
}

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna

// Formats the text, logs it at 300 with the caller's place, records it as code's text and sets code as
// the calling thread's last error.
#define U3V_DEVICE_ERROR(code, ...)                                                                                    \
    do {                                                                                                               \
        char u3vErrorText_[512];                                                                                       \
        ::Vorna::QXGenTL::Detail::formatU3vDeviceError(u3vErrorText_, sizeof(u3vErrorText_), __VA_ARGS__);             \
        KXLOG_ERROR("%s", u3vErrorText_);                                                                              \
        ::Vorna::Infra::setErrMsg(static_cast<int>(code), u3vErrorText_);                                              \
        ::Vorna::Infra::setLastError(static_cast<int>(code));                                                          \
    } while (0)
