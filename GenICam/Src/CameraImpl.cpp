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

}  // namespace GenICam
}  // namespace Vorna
