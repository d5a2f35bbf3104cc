// The constructors of the stream, event and information structures. Those structures are not built yet:
// each constructor checks its arguments and its camera as every constructor does, then answers -1 with
// the caller's pointer untouched.
#include <GenICam/ObjectApi.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

template <class Record, class Structure>
int32_t refuseUnbuilt(const Record* record, Structure** output, const char* function) noexcept
{
    try {
        ICameraPtr camera;
        if (lookUpConstructorCamera(function, output != nullptr, record, record == nullptr ? nullptr : record->pCamera,
                                    camera) != kObjectSuccess)
            return kObjectFailure;
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "not available in this version.");
        return kObjectFailure;
    } catch (...) {
        return failAfterException(function, kObjectFailure);
    }
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::Detail::refuseUnbuilt;

int32_t GENICAM_createStreamSource(const GENICAM_StreamSourceInfo* pStreamSourceInfo,
                                   GENICAM_StreamSource** ppStreamSource)
{
    return refuseUnbuilt(pStreamSourceInfo, ppStreamSource, __func__);
}

int32_t GENICAM_createEventSubscribe(const GENICAM_EventSubscribeInfo* pEventSubscribeInfo,
                                     GENICAM_EventSubscribe** ppEventSubscribe)
{
    return refuseUnbuilt(pEventSubscribeInfo, ppEventSubscribe, __func__);
}

int32_t GENICAM_createGigECamera(const GENICAM_GigECameraInfo* pGigECameraInfo, GENICAM_GigECamera** ppGigECamera)
{
    return refuseUnbuilt(pGigECameraInfo, ppGigECamera, __func__);
}

int32_t GENICAM_createGigEInterface(const GENICAM_GigEInterfaceInfo* pGigEInterfaceInfo,
                                    GENICAM_GigEInterface** ppGigEInterface)
{
    return refuseUnbuilt(pGigEInterfaceInfo, ppGigEInterface, __func__);
}

int32_t GENICAM_createUsbCamera(const GENICAM_UsbCameraInfo* pUsbCameraInfo, GENICAM_UsbCamera** ppUsbCamera)
{
    return refuseUnbuilt(pUsbCameraInfo, ppUsbCamera, __func__);
}

int32_t GENICAM_createUsbInterface(const GENICAM_UsbInterfaceInfo* pUsbInterfaceInfo,
                                   GENICAM_UsbInterface** ppUsbInterface)
{
    return refuseUnbuilt(pUsbInterfaceInfo, ppUsbInterface, __func__);
}

int32_t GENICAM_createCLCamera(const GENICAM_CLCameraInfo* pCLCameraInfo, GENICAM_CLCamera** ppCLCamera)
{
    return refuseUnbuilt(pCLCameraInfo, ppCLCamera, __func__);
}

int32_t GENICAM_createCLInterface(const GENICAM_CLInterfaceInfo* pCLInterfaceInfo, GENICAM_CLInterface** ppCLInterface)
{
    return refuseUnbuilt(pCLInterfaceInfo, ppCLInterface, __func__);
}
