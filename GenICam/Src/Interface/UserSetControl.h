// CUserSetControl: IUserSetControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

namespace Vorna {
namespace GenICam {

// "Default", "UserSet1", "UserSet2", indexed by the set number.
extern const char* const g_saconfigStr[3];

class DADAD_API CUserSetControl : public IUserSetControl
{
public:
    explicit CUserSetControl(const ICameraPtr& camera);
    ~CUserSetControl() override;

    bool restoreDefault() override;
    bool setCurrentUserSet(EConfigSet set) override;
    bool saveUserSet(EConfigSet set) override;
    EConfigSet getCurrentUserSet() override;
    bool isAvailable() const override;

    // The set's name; null (logged) for userSetOther and above.
    const char* getConfigStr(EConfigSet set) const;
    // The number of the name; userSetOther for any other name.
    EConfigSet getConfigEnum(const char* name) const;

private:
    // Selects the set, loads it and makes it the start-up set; the failure texts name the set shown.
    bool loadAndMakeStartUp(const ICameraPtr& camera, const char* name, const char* shown, const char* loadShown,
                            const char* function);

    const Memory::TWeakPtr<ICamera> m_camera;
};

}  // namespace GenICam
}  // namespace Vorna
