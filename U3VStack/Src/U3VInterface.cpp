#include "U3VStack/Src/U3VInterface.h"

#include <Infra/Component/ObjectTable.h>

#include "GenTL/TLCommon.h"

namespace Vorna {
namespace QXGenTL {

namespace {

struct SFactoryTag
{};

}  // namespace

CU3VInterface::CFactory::~CFactory()
{
    unregisterFactory(ITLInterface::interfaceName());
}

const char* CU3VInterface::CFactory::clsid()
{
    return "USB3Vision";
}

ITLInterface* CU3VInterface::CFactory::instance(const CTLInfo& info)
{
    return Component::TSingletonFactory<SFactoryTag, CU3VInterface, CTLInfo>::instance(info);
}

CU3VInterface::CU3VInterface(const CTLInfo& info)
    : m_version("USB3VisionInterface", 0, 0, 1, "", "Mar 31 2022")
    , m_info(info)
{}

CU3VInterface::~CU3VInterface() = default;

CTLInfo CU3VInterface::key(CU3VInterface* object)
{
    return object->m_info;
}

void CU3VInterface::destroy()
{
    delete this;
}

Infra::CVersion CU3VInterface::getVersion()
{
    return m_version;
}

bool CU3VInterface::discoveryDeviceList()
{
    return Detail::tlNotSupported();
}

bool CU3VInterface::getInformation(CTLInfo& /*info*/)
{
    return Detail::tlNotSupported();
}

bool CU3VInterface::getDeviceList(std::vector<CTLInfo>& /*list*/)
{
    return Detail::tlNotSupported();
}

std::string CU3VInterface::getName()
{
    Detail::tlNotSupported();
    return std::string();
}

bool CU3VInterface::setInformation(const CTLInfo& /*info*/)
{
    return Detail::tlNotSupported();
}

}  // namespace QXGenTL
}  // namespace Vorna
