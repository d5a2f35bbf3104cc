/*
 * Serves information on the GenTL interface a camera belongs to, through a map and mutex separate
 * from those of the GenTL cameras. getInstance has the shared helper find or make the object for a
 * camera; the text getters then read the weakly held interface record through
 * Detail::interfaceText, each into its own slot.
 */
#include "GenICam/Src/Interface/GenTLCameraInterface.h"

#include <Infra/Mutex.h>

#include "GenICam/Src/InternalGenTLInterfaceInfo.h"

namespace Vorna {
namespace GenICam {
namespace {

Infra::CMutex g_mutexGenTLInterface;
Detail::TInformationMap<IGenTLInterface> g_GenTLInterfaceMap;  // guarded by g_mutexGenTLInterface

}  // namespace

namespace Detail {

// Clears both GenTL maps, cameras first. The two calls run one after the other with different
// mutexes, so this is not one atomic step.
void forgetGenTLInformation()
{
    forgetGenTLCameraInformation();
    forgetInformation(g_GenTLInterfaceMap, g_mutexGenTLInterface);
}

}  // namespace Detail

IGenTLInterface::~IGenTLInterface() = default;

Memory::TSharedPtr<IGenTLInterface> IGenTLInterface::getInstance(const ICameraPtr& camera)
{
    return Detail::findOrMakeInformation(
        g_GenTLInterfaceMap, g_mutexGenTLInterface, camera, CInternalSystem::typeGenTL,
        [&camera](const Memory::TSharedPtr<CInternalCamera>& internal) {
            // The record is looked up from the internal camera, while the public camera is stored
            // beside it. camera is captured by reference, so the lambda must run before
            // getInstance returns.
            return new CGenTLInterface(CInternalSystem::getInstance().getGenTLInterfaceInfoByCamera(internal), camera);
        });
}

CGenTLInterface::CGenTLInterface(const Memory::TSharedPtr<CInternalGenTLInterfaceInfo>& info, const ICameraPtr& camera)
    : m_info(info)
    , m_camera(camera)
{}

CGenTLInterface::~CGenTLInterface() = default;

const char* CGenTLInterface::getDescription()
{
    return Detail::interfaceText(m_info, m_texts[slotDescription], __func__, "getDescription",
                                 &CInternalGenTLInterfaceInfo::getDescription);
}

const char* CGenTLInterface::getVendorName()
{
    return Detail::interfaceText(m_info, m_texts[slotVendorName], __func__, "getVendorName",
                                 &CInternalGenTLInterfaceInfo::getVendorName);
}

const char* CGenTLInterface::getInterfaceID()
{
    return Detail::interfaceText(m_info, m_texts[slotInterfaceId], __func__, "getInterfaceID",
                                 &CInternalGenTLInterfaceInfo::getInterfaceID);
}

}  // namespace GenICam
}  // namespace Vorna
