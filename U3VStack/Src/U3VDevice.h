// CU3VDevice: the USB3 Vision component of one camera. It answers the metas it was made with; every
// other operation keeps the interface's default (last error 0x10030010) until the device's connection
// is built.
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

    explicit CU3VDevice(const CTLInfo& info);
    ~CU3VDevice() override;

    void destroy() override;
    // Made anew on each call.
    Infra::CVersion getVersion() override;
    std::string getName() override;
    // A copy of the device's metas; true.
    bool getInformation(CTLInfo& info) override;

private:
    const CTLInfo m_info;
};

}  // namespace QXGenTL
}  // namespace Vorna
