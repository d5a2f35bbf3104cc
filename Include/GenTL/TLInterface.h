// ITLInterface: the transport-layer component of one host interface (a network card, a USB host
// controller) and the devices found on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Infra/Component/Component.h>
#include <Infra/Component/Unknown.h>

#include "GenTL/TLCommon.h"
#include "GenTL/TLInfo.h"

namespace Vorna {
namespace QXGenTL {

// Virtual operations are declared in slot order (slots 0 to 5 are IUnknown's). Every operation that is
// not pure fails with last error 0x10030010.
class ITLInterface : public Component::IUnknown
{
public:
    static const char* interfaceName() { return "QXGenTL::Interface"; }

    // The frame-grabber board type the Camera Link interface information hands to a stream; no
    // technology of this library interprets it.
    enum EInterfaceType : uint32_t
    {
        eInterfaceTypeUndefined = 0,
    };

    // Board settings handed with EInterfaceType; zeroed by the caller, read by no technology here.
    struct _InterfaceInfo
    {
        uint16_t value1;
        uint16_t value2;
        uint64_t value3;
        uint8_t reserved[16];
    };

    class IFactory : public Component::IFactoryUnknown
    {
    public:
        // The one object the factory keeps for an equal record, created when it keeps none; the caller
        // marks it with makeComponentInstance.
        virtual ITLInterface* instance(const CTLInfo& info) = 0;
    };

    ~ITLInterface() override = default;

    // Own operations from slot 6 on, in slot order; reserved slots last, counted down to rev_func1.

    // Scans this host interface for devices.
    virtual bool discoveryDeviceList() = 0;
    // A copy of this interface's record.
    virtual bool getInformation(CTLInfo& info) = 0;
    // The device records of the last scan.
    virtual bool getDeviceList(std::vector<CTLInfo>& list) = 0;
    virtual std::string getName() = 0;
    // Replaces this interface's record.
    virtual bool setInformation(const CTLInfo& info) = 0;

    // Reserved, slots 11 to 36.
    virtual bool rev_func26() { return Detail::tlNotSupported(); }
    virtual bool rev_func25() { return Detail::tlNotSupported(); }
    virtual bool rev_func24() { return Detail::tlNotSupported(); }
    virtual bool rev_func23() { return Detail::tlNotSupported(); }
    virtual bool rev_func22() { return Detail::tlNotSupported(); }
    virtual bool rev_func21() { return Detail::tlNotSupported(); }
    virtual bool rev_func20() { return Detail::tlNotSupported(); }
    virtual bool rev_func19() { return Detail::tlNotSupported(); }
    virtual bool rev_func18() { return Detail::tlNotSupported(); }
    virtual bool rev_func17() { return Detail::tlNotSupported(); }
    virtual bool rev_func16() { return Detail::tlNotSupported(); }
    virtual bool rev_func15() { return Detail::tlNotSupported(); }
    virtual bool rev_func14() { return Detail::tlNotSupported(); }
    virtual bool rev_func13() { return Detail::tlNotSupported(); }
    virtual bool rev_func12() { return Detail::tlNotSupported(); }
    virtual bool rev_func11() { return Detail::tlNotSupported(); }
    virtual bool rev_func10() { return Detail::tlNotSupported(); }
    virtual bool rev_func9() { return Detail::tlNotSupported(); }
    virtual bool rev_func8() { return Detail::tlNotSupported(); }
    virtual bool rev_func7() { return Detail::tlNotSupported(); }
    virtual bool rev_func6() { return Detail::tlNotSupported(); }
    virtual bool rev_func5() { return Detail::tlNotSupported(); }
    virtual bool rev_func4() { return Detail::tlNotSupported(); }
    virtual bool rev_func3() { return Detail::tlNotSupported(); }
    virtual bool rev_func2() { return Detail::tlNotSupported(); }
    virtual bool rev_func1() { return Detail::tlNotSupported(); }
};
static_assert(sizeof(ITLInterface::_InterfaceInfo) == 32, "interface settings layout");

}  // namespace QXGenTL
}  // namespace Vorna
