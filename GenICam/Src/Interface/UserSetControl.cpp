/*
 * Loads, saves and reports a camera's user sets by driving four features: UserSetSelector,
 * UserSetLoad, UserSetSave and UserSetDefault. Each public operation first locks the weak camera
 * pointer, then obtains its feature handles, and only then reads or writes. Set numbers and
 * symbols are translated through one name table by getConfigStr and getConfigEnum. Failures are
 * logged and come back as false or userSetOther.
 */
#include "GenICam/Src/Interface/UserSetControl.h"

#include <cstring>
#include <string>

#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kConfigSets = 3;

// The handle of a user-set feature, or an invalid one with the feature's "is not support!" line.
template <class Node>
Node supported(const ICameraPtr& camera, const char* name, const char* function)
{
    // The node is returned even when invalid; logging is all that happens here, so callers must
    // test isValid() themselves before using it.
    Node node(camera, name);
    if (!node.isValid())
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "%s is not support!", name);
    return node;
}

}  // namespace

// The order must follow EConfigSet, since getConfigStr indexes by the number and getConfigEnum
// casts the index back. The header's extern declaration gives this const array external linkage
// and repeats its size of 3.
const char* const g_saconfigStr[kConfigSets] = {"Default", "UserSet1", "UserSet2"};

IUserSetControl::~IUserSetControl() = default;

CUserSetControl::CUserSetControl(const ICameraPtr& camera)
    : m_camera(camera)
{}

CUserSetControl::~CUserSetControl() = default;

const char* CUserSetControl::getConfigStr(EConfigSet set) const
{
    // Valid indexes are 0 to 2, so 3 already takes the error path instead of reading past the
    // table.
    if (set >= kConfigSets) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, __func__, "invalid configSet %d.", static_cast<int>(set));
        return nullptr;
    }
    return g_saconfigStr[set];
}

IUserSetControl::EConfigSet CUserSetControl::getConfigEnum(const char* name) const
{
    // The null test sits in the loop condition, so a null name skips strcmp entirely and falls
    // through to userSetOther. "UserSet2" matches at index 2.
    for (int set = 0; set < kConfigSets && name != nullptr; ++set) {
        if (std::strcmp(g_saconfigStr[set], name) == 0)
            return static_cast<EConfigSet>(set);
    }
    return userSetOther;
}

bool CUserSetControl::loadAndMakeStartUp(const ICameraPtr& camera, const char* name, const char* shown,
                                         const char* loadShown, const char* function)
{
    // All three handles are obtained before the first write, so a camera lacking any of these
    // features is refused with its settings unchanged.
    CEnumNode selector = supported<CEnumNode>(camera, "UserSetSelector", function);
    if (!selector.isValid())
        return false;
    CCmdNode load = supported<CCmdNode>(camera, "UserSetLoad", function);
    if (!load.isValid())
        return false;
    CEnumNode startUp = supported<CEnumNode>(camera, "UserSetDefault", function);
    if (!startUp.isValid())
        return false;
    // The selector must be written before the load command, because UserSetLoad acts on whichever
    // set is selected.
    if (!selector.setValueBySymbol(name)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "set property %s fail.", shown);
        return false;
    }
    if (!load.execute()) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "set property %s fail.", loadShown);
        return false;
    }
    // The start-up set changes only after the load has succeeded. If this write fails, the set
    // stays selected and loaded, as nothing is rolled back.
    if (!startUp.setValueBySymbol(name)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, function, "set property %s fail.", shown);
        return false;
    }
    return true;
}

bool CUserSetControl::restoreDefault()
{
    // The locked pointer keeps the camera alive until the whole sequence ends, even if its other
    // owners let go meanwhile.
    const ICameraPtr camera = m_camera.lock();
    if (!camera) {
        Detail::reportCameraNotFound(__func__);
        return false;
    }
    return loadAndMakeStartUp(camera, "Default", "<Default>", "<UserSetLoad>", __func__);
}

bool CUserSetControl::setCurrentUserSet(EConfigSet set)
{
    const ICameraPtr camera = m_camera.lock();
    if (!camera) {
        Detail::reportCameraNotFound(__func__);
        return false;
    }
    // a number without name writes an empty symbol, which the selector refuses
    const char* name = getConfigStr(set);
    // Builds the log label with brackets: set 1 gives "[UserSet1]", and a number without a name
    // gives "[]".
    const std::string shown = std::string("[") + (name != nullptr ? name : "") + "]";
    return loadAndMakeStartUp(camera, name != nullptr ? name : "", shown.c_str(), "UserSetLoad", __func__);
}

bool CUserSetControl::saveUserSet(EConfigSet set)
{
    const ICameraPtr camera = m_camera.lock();
    if (!camera) {
        Detail::reportCameraNotFound(__func__);
        return false;
    }
    CEnumNode selector = supported<CEnumNode>(camera, "UserSetSelector", __func__);
    if (!selector.isValid())
        return false;
    CCmdNode save = supported<CCmdNode>(camera, "UserSetSave", __func__);
    if (!save.isValid())
        return false;
    const char* name = getConfigStr(set);
    // Selecting comes before UserSetSave so the command stores into the requested set. A null name
    // becomes an empty symbol, since the node is to receive a real string.
    if (!selector.setValueBySymbol(name != nullptr ? name : "")) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, __func__, "set property [%s] fail.", name != nullptr ? name : "");
        return false;
    }
    if (!save.execute()) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, __func__, "set property UserSetSave fail.");
        return false;
    }
    return true;
}

// userSetOther stands for several outcomes: no camera, no selector feature, a failed read, or a
// symbol outside the table. Only the first three are logged as errors.
IUserSetControl::EConfigSet CUserSetControl::getCurrentUserSet()
{
    const ICameraPtr camera = m_camera.lock();
    if (!camera) {
        Detail::reportCameraNotFound(__func__);
        return userSetOther;
    }
    const CEnumNode selector = supported<CEnumNode>(camera, "UserSetSelector", __func__);
    if (!selector.isValid())
        return userSetOther;
    Infra::CString symbol;
    if (!selector.getValueSymbol(symbol)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_ERROR, __func__, "get property UserSetSelector fail.");
        return userSetOther;
    }
    return getConfigEnum(symbol.c_str());
}

bool CUserSetControl::isAvailable() const
{
    const ICameraPtr camera = m_camera.lock();
    if (!camera) {
        Detail::reportCameraNotFound(__func__);
        return false;
    }
    const CEnumNode selector = supported<CEnumNode>(camera, "UserSetSelector", __func__);
    if (!selector.isValid())
        return false;
    const CCmdNode load = supported<CCmdNode>(camera, "UserSetLoad", __func__);
    if (!load.isValid())
        return false;
    const CCmdNode save = supported<CCmdNode>(camera, "UserSetSave", __func__);
    if (!save.isValid())
        return false;
    const CEnumNode startUp = supported<CEnumNode>(camera, "UserSetDefault", __func__);
    if (!startUp.isValid())
        return false;
    // All four features must exist, but one being available at the moment is enough; a true result
    // therefore doesn't promise that every operation will work.
    return selector.isAvailable() || load.isAvailable() || save.isAvailable() || startUp.isAvailable();
}

}  // namespace GenICam
}  // namespace Vorna
