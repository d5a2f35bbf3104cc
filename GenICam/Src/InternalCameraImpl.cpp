#include "GenICam/Src/InternalCameraImpl.h"

#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kCameraOffline = 0x10000002;

void reportOffline()
{
    KXLOG_ERROR("camera offline");
    Detail::recordError(kCameraOffline, "camera offline");
}

}  // namespace

CInternalCamera::Impl::Impl(int interfaceType, const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface,
                            const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_interfaceType(interfaceType)
    , m_tlInterface(tlInterface)
    , m_device(device)
{}

CInternalCamera::Impl::~Impl() = default;

Infra::CString CInternalCamera::Impl::getKey() const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        reportOffline();
        return Infra::CString();
    }
    return device->getKey();
}

bool CInternalCamera::Impl::isConnected(bool withLink) const
{
    const Memory::TSharedPtr<CTLDeviceWrap> device = m_device.lock();
    if (!device) {
        reportOffline();
        return false;
    }
    return device->isConnected(withLink);
}

}  // namespace GenICam
}  // namespace Vorna
