/*
 * Gives the object structures their text row copies, their exception report and the way from a
 * camera structure to the public camera. The lookup checks a constructor's arguments first, then
 * takes the key from the structure's own getKey slot and asks the system for the camera of that
 * key.
 */
#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

#include <cstring>
#include <exception>

#include <GenICam/System.h>
#include <Infra/Error.h>

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

constexpr int kExceptionCode = 8;

}  // namespace

void copyObjectText(char (&row)[GENICAM_TEXT_SIZE], const char* text)
{
    // A text of 300 characters is cut to 255, so the last byte keeps the zero from memset.
    const size_t length = text == nullptr ? 0 : strnlen(text, GENICAM_TEXT_SIZE - 1);
    std::memset(row, 0, sizeof(row));
    // memcpy must not get a null pointer even for length 0, hence the empty literal.
    std::memcpy(row, text == nullptr ? "" : text, length);
}

void fillObjectRow(char (&row)[GENICAM_TEXT_SIZE], const char* text)
{
    std::memset(row, 0, sizeof(row));
    if (text != nullptr)
        std::memcpy(row, text, strnlen(text, GENICAM_TEXT_SIZE));
}

bool rowEquals(const char (&row)[GENICAM_TEXT_SIZE], const char* text)
{
    const size_t length = strnlen(row, GENICAM_TEXT_SIZE);
    return text != nullptr && std::strlen(text) == length && std::memcmp(row, text, length) == 0;
}

void reportCurrentException(const char* function) noexcept
{
    const char* what = "unknown";
    try {
        // Rethrows the exception that the caller's handler is treating, so this may run only
        // inside a handler; that handler also keeps the text behind what alive for the lines
        // below.
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "exception:[%s]", what);
    Infra::setErrMsg(kExceptionCode, what);
    Infra::setLastError(kExceptionCode);
}

ICameraPtr knownCamera(GENICAM_Camera& camera)
{
    if (camera.getKey == nullptr)
        return ICameraPtr();
    const char* const key = camera.getKey(&camera);
    return key == nullptr ? ICameraPtr() : CSystem::getInstance().getCameraPtr(key);
}

int32_t lookUpConstructorCamera(const char* function, bool outputGiven, const void* record, GENICAM_Camera* pCamera,
                                ICameraPtr& camera)
{
    if (!outputGiven || record == nullptr || pCamera == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "input param is invalid.");
        return kObjectFailure;
    }
    camera = knownCamera(*pCamera);
    if (!camera) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "getCameraPtr fail.");
        return kObjectFailure;
    }
    return kObjectSuccess;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
