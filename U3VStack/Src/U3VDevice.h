// CU3VDevice: the USB3 Vision component of one camera. Every operation keeps the interface's default
// (last error 0x10030010) until the device's connection is built.
#pragma once

#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/Version.h>

#include "GenTL/TLDevice.h"
#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace QXGenTL {

class CU3VDevice : public ITLDevice
{
public:
    // Registered under "QXGenTL::Device" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLDevice::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // A new device on each call; the caller marks it with makeComponentObject.
        ITLDevice* create(const CTLInfo& info, const Component::TComPtr<ITLInterface>& owner) override;
    };

    CU3VDevice() = default;
    ~CU3VDevice() override;

    void destroy() override;
    // Made anew on each call.
    Infra::CVersion getVersion() override;
    std::string getName() override;
    bool getInformation(CTLInfo& info) override;
};

}  // namespace QXGenTL
}  // namespace Vorna
