// How the GigE Vision device records a failure: one 512-byte text, logged at 300, then the error channel.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include <Infra/Error.h>

#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

// Texts longer than the buffer are cut on purpose (an outside text such as a URL may fill it).
inline void formatDeviceError(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void formatDeviceError(char* text, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, size, format, args);
    va_end(args);
}

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna

// Formats the text, logs it with the caller's place, records it as code's text and sets code as the
// calling thread's last error.
#define GIGE_DEVICE_ERROR(code, ...)                                                                                   \
    do {                                                                                                               \
        char gigeErrorText_[512];                                                                                      \
        ::Vorna::QXGenTL::Detail::formatDeviceError(gigeErrorText_, sizeof(gigeErrorText_), __VA_ARGS__);              \
        KXLOG_ERROR("%s", gigeErrorText_);                                                                             \
        ::Vorna::Infra::setErrMsg(static_cast<int>(code), gigeErrorText_);                                             \
        ::Vorna::Infra::setLastError(static_cast<int>(code));                                                          \
    } while (0)
