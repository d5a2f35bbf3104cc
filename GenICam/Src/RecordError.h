// Detail::recordError: a failure's text and code on the calling thread's error channel, in that order;
// Detail::reportNoImpl: the report of an information object that lost its implementation.
#pragma once

#include <Infra/Error.h>

namespace Vorna {
namespace GenICam {
namespace Detail {

inline void recordError(int code, const char* text)
{
    Infra::setErrMsg(code, text);
    Infra::setLastError(code);
}

// Logs "m_impl is null" (priority 300), records it with 0x10000007 and answers false.
bool reportNoImpl();

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
