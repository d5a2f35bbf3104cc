// CU3VSystem: the USB3 Vision transport as a whole, whose start-up reports the versions of the kernel
// module's user-mode interface.
#pragma once

#include <Infra/Version.h>

#include "GenTL/TLSystem.h"

namespace Vorna {
namespace QXGenTL {

// The one USB3 Vision system object of the process, a function-local static that lives until exit; its
// reference count never deletes it. No mutable state.
class CU3VSystem : public ITLSystem
{
public:
    // Registered under "QXGenTL::System" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLSystem::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // The process's system object, made on the first call; no reference is added here.
        ITLSystem* instance() override;
    };

    CU3VSystem();
    ~CU3VSystem() override;

    void destroy() override;
    Infra::CVersion getVersion() override;
    // Logs the versions of the kernel module's user-mode interface and of the module ("not loaded"
    // without it) at priority 700; always true: each device chooses its path at connect.
    bool initSystem() override;
    bool unInitSystem() override;

private:
    const Infra::CVersion m_version;
};

}  // namespace QXGenTL
}  // namespace Vorna
