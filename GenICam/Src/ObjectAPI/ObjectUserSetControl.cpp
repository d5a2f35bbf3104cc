// The user-set structure: its constructor and its five operations over the public user-set control.
#include <GenICam/ObjectApi.h>
#include <GenICam/ParamControl.h>
#include <GenICam/System.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectCounted.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using SUserSetBody = TCountedBody<IUserSetControl>;

// Only the last number is checked at compile time. The casts in setCurrentUserSet, saveUserSet and
// getCurrentUserSet need the other numbers to agree too.
static_assert(static_cast<int>(GENICAM_CONFIG_SET_NONE) == static_cast<int>(IUserSetControl::userSetOther),
              "the set numbers are handed on unchanged");

constexpr const char* kBadArguments = "input param is invalid.";

// The control of thiz's body for the call, or empty after "thiz is null." or "input param is invalid.".
IUserSetControlPtr controlFor(GENICAM_UserSetControl* thiz, const char* function)
{
    // Only the body is tested, not its object; an empty object is returned as it is and without a
    // log line, which is why the operations test the pointer again.
    const SUserSetBody* const body = bodyOf<SUserSetBody>(thiz);
    if (body == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", thiz == nullptr ? "thiz is null." : kBadArguments);
        return IUserSetControlPtr();
    }
    // Returned by value, so the operation holds a reference of its own until it ends.
    return body->object;
}

// Turns true into 0 and false into -1.
int32_t status(bool done)
{
    return done ? kObjectSuccess : kObjectFailure;
}

// A null structure is logged here with kBadArguments, not with the "thiz  is null." of the
// transport structures.
int32_t addRef(GENICAM_UserSetControl* thiz) noexcept
try {
    return addRefCounted<SUserSetBody>(thiz, __func__, kBadArguments);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t release(GENICAM_UserSetControl* thiz) noexcept
try {
    return releaseCounted<SUserSetBody>(thiz, __func__, kBadArguments);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t restoreDefault(GENICAM_UserSetControl* thiz) noexcept
try {
    const IUserSetControlPtr control = controlFor(thiz, __func__);
    // The && skips the call on an empty control. A bad structure and a refusal by the control both
    // give -1.
    return status(control && control->restoreDefault());
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setCurrentUserSet(GENICAM_UserSetControl* thiz, GENICAM_EConfigSet userSet) noexcept
try {
    const IUserSetControlPtr control = controlFor(thiz, __func__);
    // The set number is cast without a range check; the control's answer decides.
    return status(control && control->setCurrentUserSet(static_cast<IUserSetControl::EConfigSet>(userSet)));
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t saveUserSet(GENICAM_UserSetControl* thiz, GENICAM_EConfigSet userSet) noexcept
try {
    const IUserSetControlPtr control = controlFor(thiz, __func__);
    return status(control && control->saveUserSet(static_cast<IUserSetControl::EConfigSet>(userSet)));
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

GENICAM_EConfigSet getCurrentUserSet(GENICAM_UserSetControl* thiz) noexcept
try {
    const IUserSetControlPtr control = controlFor(thiz, __func__);
    // GENICAM_CONFIG_SET_NONE is ambiguous: it stands for a bad structure or an exception, but
    // equals userSetOther, which the control itself may answer.
    return control ? static_cast<GENICAM_EConfigSet>(control->getCurrentUserSet()) : GENICAM_CONFIG_SET_NONE;
} catch (...) {
    return failAfterException(__func__, GENICAM_CONFIG_SET_NONE);
}

// 3, not -1, for a bad structure.
int32_t isAvailable(GENICAM_UserSetControl* thiz) noexcept
try {
    const IUserSetControlPtr control = controlFor(thiz, __func__);
    // So 0 means available, -1 not available and 3 no control or an exception; comparing with 0 is
    // right for all three.
    return control ? status(control->isAvailable()) : static_cast<int32_t>(GENICAM_CONFIG_SET_NONE);
} catch (...) {
    return failAfterException(__func__, static_cast<int32_t>(GENICAM_CONFIG_SET_NONE));
}

// Handed to constructCounted, which needs it to connect a new structure with the operations above.
void fill(GENICAM_UserSetControl& s)
{
    s.addRef = addRef;
    s.release = release;
    s.restoreDefault = restoreDefault;
    s.setCurrentUserSet = setCurrentUserSet;
    s.saveUserSet = saveUserSet;
    s.getCurrentUserSet = getCurrentUserSet;
    s.isAvailable = isAvailable;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

int32_t GENICAM_createUserSetControl(const GENICAM_UserSetControlInfo* pUserSetControlInfo,
                                     GENICAM_UserSetControl** ppUserSetControl)
try {
    namespace UserSet = Vorna::GenICam::Detail;
    // Must come first, because the call below dereferences pUserSetControlInfo.
    if (!UserSet::argumentsGiven(__func__, UserSet::kBadArguments, pUserSetControlInfo, ppUserSetControl))
        return UserSet::kObjectFailure;
    return UserSet::constructCounted<UserSet::SUserSetBody>(
        __func__, "alloc memory fail.", *pUserSetControlInfo->pCamera, ppUserSetControl,
        [](const Vorna::GenICam::ICameraPtr& camera) {
            // The control is made by the CSystem singleton, not by a getInstance of its class as
            // for the transport structures.
            return Vorna::GenICam::CSystem::getInstance().createUserSetControl(camera);
        },
        UserSet::fill);
} catch (...) {
    return Vorna::GenICam::Detail::failAfterException(__func__, Vorna::GenICam::Detail::kObjectFailure);
}
