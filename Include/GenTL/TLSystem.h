// ITLSystem: the transport-layer component of one technology as a whole, one per process.
#pragma once

#include <Infra/Component/Component.h>
#include <Infra/Component/Unknown.h>

#include "GenTL/TLCommon.h"

namespace Vorna {
namespace QXGenTL {

// Virtual operations are declared in slot order (slots 0 to 5 are IUnknown's), so that technologies
// built apart agree on them. Every operation that is not pure fails with last error 0x10030010.
class ITLSystem : public Component::IUnknown
{
public:
    // "QXGenTL::System": the interface name of the component registry.
    static const char* interfaceName() { return "QXGenTL::System"; }

    class IFactory : public Component::IFactoryUnknown
    {
    public:
        // The technology's one system object, created on the first call; the caller marks it with
        // makeComponentInstance.
        virtual ITLSystem* instance() = 0;
    };

    ~ITLSystem() override = default;

    // Own operations from slot 6 on, in slot order; reserved slots last, counted down to rev_func1.

    virtual bool initSystem() { return Detail::tlNotSupported(); }
    virtual bool unInitSystem() { return Detail::tlNotSupported(); }

    // Reserved, slots 8 to 37.
    virtual bool rev_func30() { return Detail::tlNotSupported(); }
    virtual bool rev_func29() { return Detail::tlNotSupported(); }
    virtual bool rev_func28() { return Detail::tlNotSupported(); }
    virtual bool rev_func27() { return Detail::tlNotSupported(); }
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

}  // namespace QXGenTL
}  // namespace Vorna
