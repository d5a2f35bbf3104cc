/*
 * Makes the transport reachable by name: one registration call puts a static factory per interface
 * type into the component registry, and the system factory then hands out a single static object.
 * Both are built on first use and destroyed at exit, so neither reference counts nor destroy() end
 * their life.
 */
#include "GigEStack/Src/GigeSystem.h"

#include <Infra/Component/Component.h>

#include "GigEDriver_Linux/Src/Linux/drivers_2.0/UserMode/FilterDriverInternal.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeInterface.h"
#include "GigEStack/Src/GigeStream.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// Constructs the factory on the first call (thread-safe) and registers it once; it lives until exit.
template <class TFactory>
void registerOnce(const char* interfaceName)
{
    static TFactory factory;
    // The initializer of this static is what limits registration to one run per factory type;
    // later calls skip it.
    static const bool registered = factory.registerFactory(interfaceName);
    (void)registered;
}

}  // namespace

CGigeSystem::CFactory::~CFactory()
{
    // Must name the interface the factory was registered under; clsid() still resolves to this
    // class here.
    unregisterFactory(ITLSystem::interfaceName());
}

const char* CGigeSystem::CFactory::clsid()
{
    return "GigeVision";
}

ITLSystem* CGigeSystem::CFactory::instance()
{
    static CGigeSystem s_system;
    return &s_system;
}

CGigeSystem::CGigeSystem()
    : m_version("GigeVisionSystem", 0, 0, 1, "", "Mar 31 2022")
{}

CGigeSystem::~CGigeSystem() = default;

void CGigeSystem::destroy()
{
    // a process-wide static: the last release must not delete it
}

Infra::CVersion CGigeSystem::getVersion()
{
    return m_version;
}

bool CGigeSystem::initSystem()
{
    const char* user = GigEDriver::getVersion();
    const char* kernel = GigEDriver::getDriverVersion();
    // Either version may be null, which %s must not receive; a missing kernel driver is logged and
    // does not fail the start.
    KXLOG_DETAIL("gige driver initializes, gige user:[%s], gige kernel:[%s]", user != nullptr ? user : "",
                 kernel != nullptr ? kernel : "not loaded");
    return true;
}

bool CGigeSystem::unInitSystem()
{
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna

void initGigeVisionComponentLibrary()
{
    using namespace Vorna::QXGenTL;
    registerOnce<CGigeSystem::CFactory>(ITLSystem::interfaceName());
    registerOnce<CGigeInterface::CFactory>(ITLInterface::interfaceName());
    registerOnce<CGigeDevice::CFactory>(ITLDevice::interfaceName());
    registerOnce<CGigeStream::CFactory>(ITLStream::interfaceName());
    registerOnce<CGigeFrameBuffer::CFactory>(ITLFrameBuffer::interfaceName());
}
