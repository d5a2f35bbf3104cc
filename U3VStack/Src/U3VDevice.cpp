#include "U3VStack/Src/U3VDevice.h"

#include <new>

#include "GenTL/TLCommon.h"

namespace Vorna {
namespace QXGenTL {

CU3VDevice::CFactory::~CFactory()
{
    unregisterFactory(ITLDevice::interfaceName());
}

const char* CU3VDevice::CFactory::clsid()
{
    return "USB3Vision";
}

ITLDevice* CU3VDevice::CFactory::create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& /*owner*/)
{
    return new (std::nothrow) CU3VDevice(info);
}

CU3VDevice::CU3VDevice(const CTLInfo& info)
    : m_info(info)
{}

CU3VDevice::~CU3VDevice() = default;

void CU3VDevice::destroy()
{
    delete this;
}

Infra::CVersion CU3VDevice::getVersion()
{
    return Infra::CVersion("USB3VisionDevice", 0, 0, 1, "", "Mar 31 2022");
}

std::string CU3VDevice::getName()
{
    Detail::tlNotSupported();
    return std::string();
}

bool CU3VDevice::getInformation(CTLInfo& info)
{
    info = m_info;
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
