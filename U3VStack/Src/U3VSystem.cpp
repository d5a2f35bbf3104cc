/*
 * Supplies the process with one transport object, a function-local static handed out by the nested
 * factory. Start-up only reads and logs two version strings, so starting and stopping acquire and
 * release nothing here.
 */
#include "U3VStack/Src/U3VSystem.h"

#include "Log/KxLog.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"

namespace Vorna {
namespace QXGenTL {

CU3VSystem::CFactory::~CFactory()
{
    unregisterFactory(ITLSystem::interfaceName());
}

const char* CU3VSystem::CFactory::clsid()
{
    return "USB3Vision";
}

ITLSystem* CU3VSystem::CFactory::instance()
{
    static CU3VSystem sUSB3System;
    return &sUSB3System;
}

CU3VSystem::CU3VSystem()
    : m_version("USB3VisionSystem", 0, 0, 1, "", "Mar 31 2022")
{}

CU3VSystem::~CU3VSystem() = default;

void CU3VSystem::destroy()
{
    // a process-wide static: the last release must not delete it
}

Infra::CVersion CU3VSystem::getVersion()
{
    return m_version;
}

bool CU3VSystem::initSystem()
{
    // May come back null, so the log call substitutes text instead of passing a null pointer to
    // %s.
    const char* kernel = U3VDriver::U3V_getDriverVersion();
    const char* user = U3VDriver::U3V_getVersion();
    KXLOG_DETAIL("u3v driver initializes, u3v user:[%s], u3v kernel:[%s]", user,
                 kernel != nullptr ? kernel : "not loaded");
    return true;
}

bool CU3VSystem::unInitSystem()
{
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
