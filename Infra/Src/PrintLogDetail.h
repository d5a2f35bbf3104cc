// The foundation's own print-log lines: library tag "DADAD", version text "Unknown", and the leading
// "[source:line] this:%p tid:%d, " or "[source:line] tid:%d, " of its messages.
#pragma once

#include <Infra/PrintLog.h>
#include <Infra/Thread.h>

#define INFRA_PRINT(level, source, format, ...)                                                                        \
    ::Vorna::Infra::logFilter((level), "DADAD", (source), __func__, __LINE__, "Unknown", format, ##__VA_ARGS__)

#define INFRA_PRINT_THIS(level, source, format, ...)                                                                   \
    INFRA_PRINT(level, source, "[%s:%d] this:%p tid:%d, " format, (source), __LINE__, static_cast<const void*>(this),  \
                ::Vorna::Infra::CThread::getCurrentThreadID(), ##__VA_ARGS__)

#define INFRA_PRINT_TID(level, source, format, ...)                                                                    \
    INFRA_PRINT(level, source, "[%s:%d] tid:%d, " format, (source), __LINE__,                                          \
                ::Vorna::Infra::CThread::getCurrentThreadID(), ##__VA_ARGS__)
