// The constructors of the stream, event, node, control and information structures, the node fillers and
// createDoubleNode. The stream source's is built (ObjectStreamSource.cpp); the other structures are not
// built yet: each constructor checks its arguments and its camera as every constructor does, then
// answers -1 with the caller's pointer untouched.
#include <GenICam/ObjectApi.h>

#include <GenICam/ParamerterNode.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectStreamSource.h"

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

// Until the node structures are built a filler takes the handle over and lets it go at once, leaving
// the structure as the caller cleared it: the all-zero structure that callers test before use.
template <class Node>
void takeOver(Node* node) noexcept
{
    delete node;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::Detail::refuseUnbuilt;
using Vorna::GenICam::Detail::takeOver;

int32_t GENICAM_createStreamSource(const GENICAM_StreamSourceInfo* pStreamSourceInfo,
                                   GENICAM_StreamSource** ppStreamSource)
{
    return Vorna::GenICam::Detail::createStreamSourceStructure(pStreamSourceInfo, ppStreamSource, __func__);
}

int32_t GENICAM_createEventSubscribe(const GENICAM_EventSubscribeInfo* pEventSubscribeInfo,
                                     GENICAM_EventSubscribe** ppEventSubscribe)
{
    return refuseUnbuilt(pEventSubscribeInfo, ppEventSubscribe, __func__);
}

int32_t GENICAM_createIntNode(const GENICAM_IntNodeInfo* pIntNodeInfo, GENICAM_IntNode** ppIntNode)
{
    return refuseUnbuilt(pIntNodeInfo, ppIntNode, __func__);
}

int32_t GENICAM_createDoubleNode(const GENICAM_DoubleNodeInfo* pDoubleNodeInfo, GENICAM_DoubleNode** ppDoubleNode)
{
    return refuseUnbuilt(pDoubleNodeInfo, ppDoubleNode, __func__);
}

int32_t GENICAM_createEnumNode(const GENICAM_EnumNodeInfo* pEnumNodeInfo, GENICAM_EnumNode** ppEnumNode)
{
    return refuseUnbuilt(pEnumNodeInfo, ppEnumNode, __func__);
}

int32_t GENICAM_createStringNode(const GENICAM_StringNodeInfo* pStringNodeInfo, GENICAM_StringNode** ppStringNode)
{
    return refuseUnbuilt(pStringNodeInfo, ppStringNode, __func__);
}

int32_t GENICAM_createCmdNode(const GENICAM_CmdNodeInfo* pCmdNodeInfo, GENICAM_CmdNode** ppCmdNode)
{
    return refuseUnbuilt(pCmdNodeInfo, ppCmdNode, __func__);
}

int32_t GENICAM_createBoolNode(const GENICAM_BoolNodeInfo* pBoolNodeInfo, GENICAM_BoolNode** ppBoolNode)
{
    return refuseUnbuilt(pBoolNodeInfo, ppBoolNode, __func__);
}

int32_t GENICAM_createAcquisitionControl(const GENICAM_AcquisitionControlInfo* pAcquisitionControlInfo,
                                         GENICAM_AcquisitionControl** ppAcquisitionControl)
{
    return refuseUnbuilt(pAcquisitionControlInfo, ppAcquisitionControl, __func__);
}

int32_t GENICAM_createAnalogControl(const GENICAM_AnalogControlInfo* pAnalogControlInfo,
                                    GENICAM_AnalogControl** ppAnalogControl)
{
    return refuseUnbuilt(pAnalogControlInfo, ppAnalogControl, __func__);
}

int32_t GENICAM_createDeviceControl(const GENICAM_DeviceControlInfo* pDeviceControlInfo,
                                    GENICAM_DeviceControl** ppDeviceControl)
{
    return refuseUnbuilt(pDeviceControlInfo, ppDeviceControl, __func__);
}

int32_t GENICAM_createDigitalIOControl(const GENICAM_DigitalIOControlInfo* pDigitalIOControlInfo,
                                       GENICAM_DigitalIOControl** ppDigitalIOControl)
{
    return refuseUnbuilt(pDigitalIOControlInfo, ppDigitalIOControl, __func__);
}

int32_t GENICAM_createImageFormatControl(const GENICAM_ImageFormatControlInfo* pImageFormatControlInfo,
                                         GENICAM_ImageFormatControl** ppImageFormatControl)
{
    return refuseUnbuilt(pImageFormatControlInfo, ppImageFormatControl, __func__);
}

int32_t GENICAM_createISPControl(const GENICAM_ISPControlInfo* pISPControlInfo, GENICAM_ISPControl** ppISPControl)
{
    return refuseUnbuilt(pISPControlInfo, ppISPControl, __func__);
}

int32_t GENICAM_createTransportLayerControl(const GENICAM_TransportLayerControlInfo* pTransportLayerControlInfo,
                                            GENICAM_TransportLayerControl** ppTransportLayerControl)
{
    return refuseUnbuilt(pTransportLayerControlInfo, ppTransportLayerControl, __func__);
}

int32_t GENICAM_createUserSetControl(const GENICAM_UserSetControlInfo* pUserSetControlInfo,
                                     GENICAM_UserSetControl** ppUserSetControl)
{
    return refuseUnbuilt(pUserSetControlInfo, ppUserSetControl, __func__);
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

void intNode2CIntNode(Vorna::GenICam::CIntNode* pIntNode, GENICAM_IntNode* /*pNode*/)
{
    takeOver(pIntNode);
}

void doubleNode2CDoubleNode(Vorna::GenICam::CDoubleNode* pDoubleNode, GENICAM_DoubleNode* /*pNode*/)
{
    takeOver(pDoubleNode);
}

void enumNode2CEnumNode(Vorna::GenICam::CEnumNode* pEnumNode, GENICAM_EnumNode* /*pNode*/)
{
    takeOver(pEnumNode);
}

void stringNode2CStringNode(Vorna::GenICam::CStringNode* pStringNode, GENICAM_StringNode* /*pNode*/)
{
    takeOver(pStringNode);
}

void cmdNode2CCmdNode(Vorna::GenICam::CCmdNode* pCmdNode, GENICAM_CmdNode* /*pNode*/)
{
    takeOver(pCmdNode);
}

void boolNode2CBoolNode(Vorna::GenICam::CBoolNode* pBoolNode, GENICAM_BoolNode* /*pNode*/)
{
    takeOver(pBoolNode);
}

Vorna::GenICam::CDoubleNode createDoubleNode(const Vorna::GenICam::ICameraPtr& camera, const char* name)
{
    Vorna::GenICam::CDoubleNode node(camera, name);
    if (node.isValid())
        return node;
    return Vorna::GenICam::CDoubleNode(Vorna::GenICam::ICameraPtr(), name);
}
