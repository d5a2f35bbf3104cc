// DADAD_LOG_IN: a log line of the public classes' helpers in the name of the operation they serve.
#pragma once

#include "Log/KxLog.h"

#define DADAD_LOG_IN(priority, function, format, ...)                                                                  \
    do {                                                                                                               \
        ::KXlog4cpp::CKxLog& interfaceLogger_ = ::KXlog4cpp::CKxLog::Logger_dadad();                                   \
        if (interfaceLogger_.isLevelEnabled(priority))                                                                 \
            interfaceLogger_.Log((priority), "[%s(%d) %s] " format, ::KXlog4cpp::Detail::baseName(__FILE__), __LINE__, \
                                 (function), ##__VA_ARGS__);                                                           \
    } while (0)
