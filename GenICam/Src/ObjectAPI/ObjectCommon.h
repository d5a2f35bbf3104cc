// What every structure of the object C interface shares: log lines under the operation's name, text
// copies into 256-byte rows, the guard against exceptions and the camera a camera structure names.
#pragma once

#include <cstdint>

#include <GenICam/Camera.h>
#include <GenICam/ObjectApi.h>

#include "Log/KxLog.h"

// KXLOG under the name of the operation a helper works for.
#define OBJLOG(priority, function, format, ...)                                                                        \
    do {                                                                                                               \
        ::KXlog4cpp::CKxLog& objLogger_ = ::KXlog4cpp::CKxLog::Logger_dadad();                                         \
        if (objLogger_.isLevelEnabled(priority))                                                                       \
            objLogger_.Log((priority), "[%s(%d) %s] " format, ::KXlog4cpp::Detail::baseName(__FILE__), __LINE__,       \
                           (function), ##__VA_ARGS__);                                                                 \
    } while (0)

namespace Vorna {
namespace GenICam {
namespace Detail {

// The results of the operations that succeed or fail, and of the yes/no queries.
constexpr int32_t kObjectSuccess = 0;
constexpr int32_t kObjectFailure = -1;

// At most 255 characters of text (null: none) and a terminating zero.
void copyObjectText(char (&row)[GENICAM_TEXT_SIZE], const char* text);
// The text zero-padded to the row; a text of 256 characters or more fills it without a terminating zero.
void fillObjectRow(char (&row)[GENICAM_TEXT_SIZE], const char* text);
// The text of a caller's row, which need not end in a zero byte.
bool rowEquals(const char (&row)[GENICAM_TEXT_SIZE], const char* text);

// Called from a handler: logs the exception being handled as "exception:[%s]" under function, records
// it as error 8 and answers failure, so that nothing thrown leaves an operation.
template <class R>
R failAfterException(const char* function, R failure) noexcept;
void reportCurrentException(const char* function) noexcept;

template <class R>
R failAfterException(const char* function, R failure) noexcept
{
    reportCurrentException(function);
    return failure;
}

// The public camera of the key that the structure's getKey slot gives, as the system knows it now;
// empty when the slot is missing, the key null or no camera has it.
ICameraPtr knownCamera(GENICAM_Camera& camera);

// Step 1 and the camera lookup of a constructor: -1 after "input param is invalid." when the output,
// the record or its camera is missing, or after "getCameraPtr fail." when the system does not know the
// camera; 0 with camera set otherwise.
int32_t lookUpConstructorCamera(const char* function, bool outputGiven, const void* record, GENICAM_Camera* pCamera,
                                ICameraPtr& camera);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
