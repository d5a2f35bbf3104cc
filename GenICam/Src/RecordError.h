// Detail::recordError: a failure's text and code on the calling thread's error channel, in that order.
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

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
