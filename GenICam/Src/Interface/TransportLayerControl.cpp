/*
 * Hands out typed handles to a camera's transport-layer features, mostly GigE Vision settings for
 * addressing and streaming. Each getter passes one fixed feature name to a factory inherited from
 * CParamControlBase and returns the node by value. The getters keep no state and depend on no call
 * order.
 */
#include "GenICam/Src/Interface/TransportLayerControl.h"

namespace Vorna {
namespace GenICam {

ITransportLayerControl::~ITransportLayerControl() = default;

CTransportLayerControl::CTransportLayerControl(const ICameraPtr& camera)
    : CParamControlBase(camera)
{}

CTransportLayerControl::~CTransportLayerControl() = default;

CIntNode CTransportLayerControl::gevSCPD()
{
    return createIntNode("GevSCPD");
}

CBoolNode CTransportLayerControl::gevCurrentIPConfigurationDHCP()
{
    return createBoolNode("GevCurrentIPConfigurationDHCP");
}

CBoolNode CTransportLayerControl::gevCurrentIPConfigurationPersistentIP()
{
    return createBoolNode("GevCurrentIPConfigurationPersistentIP");
}

CStringNode CTransportLayerControl::gevPersistentIPAddress()
{
    return createStringNode("GevPersistentIPAddress");
}

CStringNode CTransportLayerControl::gevPersistentSubnetMask()
{
    return createStringNode("GevPersistentSubnetMask");
}

CStringNode CTransportLayerControl::gevPersistentDefaultGateway()
{
    return createStringNode("GevPersistentDefaultGateway");
}

CBoolNode CTransportLayerControl::gevGVCPHeartbeatDisable()
{
    return createBoolNode("GevGVCPHeartbeatDisable");
}

// The name must match the camera's feature exactly, and the factory must suit its kind: this one
// is an enumeration, not a Boolean.
CEnumNode CTransportLayerControl::gevGVSPExtendedIDMode()
{
    return createEnumNode("GevGVSPExtendedIDMode");
}

}  // namespace GenICam
}  // namespace Vorna
