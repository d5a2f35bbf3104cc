// CGigeInterface: IGigEInterface over the camera system's record of a network card.
#pragma once

#include <GenICam/GigECameraInterface.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

class CInternalGigEInterfaceInfo;

// Holds the card's record weakly: the camera system owns it until a discovery replaces it.
class CGigeInterface : public IGigEInterface
{
public:
    explicit CGigeInterface(const Memory::TSharedPtr<CInternalGigEInterfaceInfo>& info);
    CGigeInterface(const CGigeInterface&) = delete;
    CGigeInterface& operator=(const CGigeInterface&) = delete;
    ~CGigeInterface() override;

    Infra::CString getDescription() const override;
    Infra::CString getIpAddress() const override;
    Infra::CString getSubnetMask() const override;
    Infra::CString getGateway() const override;
    Infra::CString getMacAddress() const override;

private:
    template <class Read>
    Infra::CString text(const char* function, Read read) const;

    const Memory::TWeakPtr<CInternalGigEInterfaceInfo> m_info;
};

}  // namespace GenICam
}  // namespace Vorna
