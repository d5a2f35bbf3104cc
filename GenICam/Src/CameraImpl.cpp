#include "GenICam/Src/InternalCamera.h"

#include "GenICam/Src/InternalCameraImpl.h"

namespace Vorna {
namespace GenICam {

CInternalCamera::CInternalCamera(Impl* impl)
    : m_impl(impl)
{}

CInternalCamera::~CInternalCamera()
{
    delete m_impl;
}

int CInternalCamera::getType() const
{
    return m_impl->getType();
}

int CInternalCamera::getInterfaceType() const
{
    return m_impl->getInterfaceType();
}

Infra::CString CInternalCamera::getKey() const
{
    return m_impl->getKey();
}

bool CInternalCamera::isConnected(bool withLink) const
{
    return m_impl->isConnected(withLink);
}

Infra::CString CInternalCamera::getName() const
{
    return m_impl->getName();
}

Infra::CString CInternalCamera::getVendorName() const
{
    return m_impl->getVendorName();
}

Infra::CString CInternalCamera::getModelName() const
{
    return m_impl->getModelName();
}

Infra::CString CInternalCamera::getSerialNumber() const
{
    return m_impl->getSerialNumber();
}

Infra::CString CInternalCamera::getDeviceVersion() const
{
    return m_impl->getDeviceVersion();
}

Infra::CString CInternalCamera::getManufactureInfo() const
{
    return m_impl->getManufactureInfo();
}

Infra::CString CInternalCamera::getInterfaceName() const
{
    return m_impl->getInterfaceName();
}

bool CInternalCamera::isDriverInstalled(bool& installed)
{
    return m_impl->isDriverInstalled(installed);
}

bool CInternalCamera::connect(ECameraAccessPermission permission)
{
    return m_impl->connect(permission);
}

bool CInternalCamera::disConnect()
{
    return m_impl->disConnect();
}

void CInternalCamera::setPollingTimeUpdateParamSwitch(bool on)
{
    m_impl->setPollingTimeUpdateParamSwitch(on);
}

bool CInternalCamera::getDefXMLFilename(Infra::CString& name)
{
    return m_impl->getDefXMLFilename(name);
}

}  // namespace GenICam
}  // namespace Vorna
