/*
 * Answers queries about the network card through which a GigE Vision camera is reached.
 * getInstance caches one object per camera key and builds it from the card record that the camera
 * system finds for the internal camera. Each getter hands a reader lambda to text, which locks the
 * weakly held record for the length of one read.
 */
#include "GenICam/Src/Interface/GigECameraInterface.h"

#include <Infra/Mutex.h>

#include "GenICam/Src/Interface/InformationCache.h"
#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/InternalGigEInterfaceInfo.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CMutex g_mutexGigEInterface;
Detail::TInformationMap<IGigEInterface> g_gigeInterfaceMap;  // guarded by g_mutexGigEInterface

}  // namespace

namespace Detail {

// The two caches are emptied one after the other, each under its own mutex, so the two mutexes are
// not held together here.
void forgetGigEInformation()
{
    forgetGigECameraInformation();
    forgetInformation(g_gigeInterfaceMap, g_mutexGigEInterface);
}

}  // namespace Detail

IGigEInterface::~IGigEInterface() = default;

Memory::TSharedPtr<IGigEInterface> IGigEInterface::getInstance(const ICameraPtr& camera)
{
    return Detail::findOrMakeInformation(g_gigeInterfaceMap, g_mutexGigEInterface, camera, CInternalSystem::typeGige,
                                         [](const Memory::TSharedPtr<CInternalCamera>& internal) {
                                             // The constructor keeps just a weak reference to the
                                             // record found here. If that reference is empty or
                                             // expires later, the getters report it, not
                                             // getInstance.
                                             return new CGigeInterface(
                                                 CInternalSystem::getInstance().getGigEInterfaceInfoByCamera(internal));
                                         });
}

CGigeInterface::CGigeInterface(const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info)
    : m_info(info)
{}

CGigeInterface::~CGigeInterface() = default;

// Returns an empty string in two cases: the record is gone, which is reported, or the read fails,
// which adds no report here.
template <class Read>
Infra::CString CGigeInterface::text(const char* function, Read read) const
{
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "begin!");
    // Held until the read is over, so a discovery that replaces the record meanwhile cannot
    // destroy it under the reader.
    const Memory::TSharedPtr<CInternalGigEInterfaceInfo> info = m_info.lock();
    if (!info) {
        Detail::reportCameraNotFound(function);
        return Infra::CString();
    }
    Infra::CString value;
    if (!read(*info, value))
        return Infra::CString();
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end:[%s]!", value.c_str());
    return value;
}

Infra::CString CGigeInterface::getDescription() const
{
    return text(__func__,
                [](const CInternalGigEInterfaceInfo& info, Infra::CString& v) { return info.getDescription(v); });
}

Infra::CString CGigeInterface::getIpAddress() const
{
    return text(__func__,
                [](const CInternalGigEInterfaceInfo& info, Infra::CString& v) { return info.getIpAddress(v); });
}

Infra::CString CGigeInterface::getSubnetMask() const
{
    return text(__func__,
                [](const CInternalGigEInterfaceInfo& info, Infra::CString& v) { return info.getSubnetMask(v); });
}

Infra::CString CGigeInterface::getGateway() const
{
    return text(__func__, [](const CInternalGigEInterfaceInfo& info, Infra::CString& v) { return info.getGateway(v); });
}

Infra::CString CGigeInterface::getMacAddress() const
{
    return text(__func__,
                [](const CInternalGigEInterfaceInfo& info, Infra::CString& v) { return info.getMacAddress(v); });
}

}  // namespace GenICam
}  // namespace Vorna
