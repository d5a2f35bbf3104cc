// CGigeSystem: the GigE Vision transport as a whole; and initGigeVisionComponentLibrary, which makes
// the transport reachable by registering its five factories.
#pragma once

#include <Infra/Export.h>
#include <Infra/Version.h>

#include "GenTL/TLSystem.h"

// Registers the GigE Vision factories of "QXGenTL::System", "QXGenTL::Interface", "QXGenTL::Device",
// "QXGenTL::Stream" and "QXGenTL::FrameBuffer" under the class id "GigeVision", once per process: a later
// call finds them registered and does nothing. They unregister themselves at exit. Thread-safe.
DADAD_EXTERN_C DADAD_API void initGigeVisionComponentLibrary();

namespace Vorna {
namespace QXGenTL {

// The one GigE Vision system object of the process, a function-local static that lives until exit; its
// reference count never deletes it.
class CGigeSystem : public ITLSystem
{
public:
    class CFactory : public ITLSystem::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // The process's system object, made on the first call; no reference is added here.
        ITLSystem* instance() override;
    };

    CGigeSystem();
    ~CGigeSystem() override;

    void destroy() override;
    Infra::CVersion getVersion() override;
    // Logs the versions of the filter driver's user-mode library and kernel driver; always true.
    bool initSystem() override;
    bool unInitSystem() override;

private:
    const Infra::CVersion m_version;
};

}  // namespace QXGenTL
}  // namespace Vorna
