// CU3VInterface: the USB3 Vision component of one USB host controller. Every operation keeps the
// interface's default (last error 0x10030010) until the controller's device scan is built.
#pragma once

#include <string>
#include <vector>

#include <Infra/Version.h>

#include "GenTL/TLInfo.h"
#include "GenTL/TLInterface.h"

namespace Vorna {
namespace QXGenTL {

class CU3VInterface : public ITLInterface
{
public:
    // Registered under "QXGenTL::Interface" with the class id "USB3Vision"; unregisters itself at exit.
    class CFactory : public ITLInterface::IFactory
    {
    public:
        ~CFactory() override;
        const char* clsid() override;
        // The one object kept for an equal controller record, made when none is kept; one reference for
        // the caller.
        ITLInterface* instance(const CTLInfo& info) override;
    };

    explicit CU3VInterface(const CTLInfo& info);
    ~CU3VInterface() override;

    // The controller record the object was made for (the object table's key).
    static CTLInfo key(CU3VInterface* object);

    void destroy() override;
    Infra::CVersion getVersion() override;
    bool discoveryDeviceList() override;
    bool getInformation(CTLInfo& info) override;
    bool getDeviceList(std::vector<CTLInfo>& list) override;
    std::string getName() override;
    bool setInformation(const CTLInfo& info) override;

private:
    const Infra::CVersion m_version;
    const CTLInfo m_info;
};

}  // namespace QXGenTL
}  // namespace Vorna
