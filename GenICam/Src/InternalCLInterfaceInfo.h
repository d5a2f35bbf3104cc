// CInternalCLInterfaceInfo: the description of one Camera Link frame grabber, its board selection and
// topology, and the grabber settings reached through a camera's stream channel 0.
#pragma once

#include <GenICam/CLCameraInterface.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/InternalInterfaceInfoBase.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Getters as CInternalGenTLInterfaceInfo. m_boardMutex guards only the selected board type; it is
// never held across a meta write, the stream registry or a stream call.
class CInternalCLInterfaceInfo : public CInternalInterfaceInfoBase
{
public:
    // Takes ownership of impl; the selected board type starts at 50 (none).
    explicit CInternalCLInterfaceInfo(InterfaceInfoImpl* impl);

    bool getPortId(Infra::CString& value) const;       // "Port ID"
    bool getVendorName(Infra::CString& value) const;   // "Vendor Name"
    bool getDescription(Infra::CString& value) const;  // "Description"

    ICLInterface::EInterfaceType getInterfaceType() const;
    // Writes the board's name (empty for a type without one, logged) to the meta "board type" and
    // selects the type; always true. The camera is not used.
    bool setInterfaceType(const Memory::TSharedPtr<CInternalCamera>& camera, ICLInterface::EInterfaceType type);
    // Writes the topology's name to "euresys board topology"; false, nothing written, for 5 and above
    // or a negative value. The camera is not used.
    bool setEuresysTopology(const Memory::TSharedPtr<CInternalCamera>& camera, ICLInterface::EEuresysTopology topology);

    // The grabber settings go to the camera's stream channel 0, which the stream registry opens when
    // needed and keeps open. False without an implementation (0x10000007), without a stream (the
    // registry's error, then "cTlStreamSptr is NULL"), or when the stream refuses.
    bool setBoardConfig(const Memory::TSharedPtr<CInternalCamera>& camera, unsigned short first, unsigned short second,
                        Infra::CString& configFile);
    // Hands the stream the selected board type and a zeroed record carrying the fields that board
    // uses (none, logged, for a board without a name).
    bool setBoardConfigEx(const Memory::TSharedPtr<CInternalCamera>& camera, ICLInterface::_InterfaceInfo& info);
    bool getParamValue(const Memory::TSharedPtr<CInternalCamera>& camera, ICLInterface::EParamName parameter,
                       unsigned int& value) const;
    bool setParamValue(const Memory::TSharedPtr<CInternalCamera>& camera, ICLInterface::EParamName parameter,
                       unsigned int value);

private:
    ICLInterface::EInterfaceType m_boardType;  // guarded by m_boardMutex
    mutable Infra::CMutex m_boardMutex;
};

}  // namespace GenICam
}  // namespace Vorna
