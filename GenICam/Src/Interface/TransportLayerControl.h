// CTransportLayerControl: ITransportLayerControl over a weakly held public camera.
#pragma once

#include <GenICam/ParamControl.h>

#include "GenICam/Src/Interface/ParamControlBase.h"

namespace Vorna {
namespace GenICam {

// Joins the public transport-layer interface to the shared node-making base.
// ITransportLayerControl supplies the virtual getters callers see, while CParamControlBase
// receives the camera and builds the nodes. The class adds no data members, so its state is
// whatever the base holds.
class DADAD_API CTransportLayerControl : public ITransportLayerControl, public CParamControlBase
{
public:
    explicit CTransportLayerControl(const ICameraPtr& camera);
    ~CTransportLayerControl() override;

    CIntNode gevSCPD() override;
    CBoolNode gevCurrentIPConfigurationDHCP() override;
    CBoolNode gevCurrentIPConfigurationPersistentIP() override;
    CStringNode gevPersistentIPAddress() override;
    CStringNode gevPersistentSubnetMask() override;
    CStringNode gevPersistentDefaultGateway() override;
    CBoolNode gevGVCPHeartbeatDisable() override;
    CEnumNode gevGVSPExtendedIDMode() override;
};

}  // namespace GenICam
}  // namespace Vorna
