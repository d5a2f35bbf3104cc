// InterfaceInfoImpl: what every interface-information object shares: a counted reference to the
// transport-layer interface and reads and writes of its record's metas.
#pragma once

#include <string>

#include <Infra/Component/ComPtr.h>
#include <Infra/String.h>

#include "GenTL/TLInterface.h"

namespace Vorna {
namespace GenICam {

// Keeps the interface object alive for its whole life. No lock and no cache: every call copies the
// interface's record through getInformation, which the transport serialises.
class InterfaceInfoImpl
{
public:
    explicit InterfaceInfoImpl(const Component::TComPtr<QXGenTL::ITLInterface>& tlInterface);
    InterfaceInfoImpl(const InterfaceInfoImpl&) = delete;
    InterfaceInfoImpl& operator=(const InterfaceInfoImpl&) = delete;
    ~InterfaceInfoImpl();

    // The meta's text: true; the empty text and false when the record lacks it (error 2); false with
    // value untouched without an interface object.
    bool getInfo(const std::string& name, Infra::CString& value) const;
    // Replaces the meta's text and writes the whole record back (unchanged when it lacks the name);
    // false only without an interface object. Not atomic: two writers at once may lose a change.
    bool setInfo(const std::string& name, const Infra::CString& value);
    // A counted copy.
    Component::TComPtr<QXGenTL::ITLInterface> getITLInterfacePtr() const { return m_tlInterface; }

private:
    Component::TComPtr<QXGenTL::ITLInterface> m_tlInterface;
};

}  // namespace GenICam
}  // namespace Vorna
