// How the GigE Vision device records a failure: one 512-byte text, logged at 300, then the error channel.
#pragma once

#include <cstdio>

#include <Infra/Error.h>

#include "Log/KxLog.h"

// Formats the text, logs it with the caller's place, records it as code's text and sets code as the
// calling thread's last error.
#define GIGE_DEVICE_ERROR(code, ...)                                                                                   \
    do {                                                                                                               \
        char gigeErrorText_[512];                                                                                      \
        std::snprintf(gigeErrorText_, sizeof(gigeErrorText_), __VA_ARGS__);                                            \
        KXLOG_ERROR("%s", gigeErrorText_);                                                                             \
        ::Vorna::Infra::setErrMsg(static_cast<int>(code), gigeErrorText_);                                             \
        ::Vorna::Infra::setLastError(static_cast<int>(code));                                                          \
    } while (0)
