// The discovery mode and its record as the system object hands them to a host interface.
#pragma once

#include <cstdint>

namespace Vorna {
namespace GenICam {

// The system object's discovery types, kept apart from the system object so that a transport layer can
// name them without it: CInternalSystem derives from this record (or aliases its two members), so
// CInternalSystem::EDiscoveryMode and CInternalSystem::_DiscoveryModeInfo are these types.
struct CInternalSystemDiscovery
{
    // Any other value is handed on unchanged; the GigE Vision interface refuses 2 and 255.
    enum EDiscoveryMode : int32_t
    {
        eDiscoveryBroadcast = 0,
        eDiscoveryUnicast = 1,
        eDiscoveryExtended = 2,
        eDiscoveryUndefined = 255,
    };

    // Passed by value beside the mode. For unicast it begins with the target's dotted IPv4 address, ended
    // by a zero byte within the record; the discovery calls that take no mode pass 40 zero bytes.
    struct _DiscoveryModeInfo
    {
        char data[40];
    };
};
static_assert(sizeof(CInternalSystemDiscovery::_DiscoveryModeInfo) == 40, "discovery mode record layout");
static_assert(sizeof(CInternalSystemDiscovery::EDiscoveryMode) == 4, "discovery mode is 32 bits");

}  // namespace GenICam
}  // namespace Vorna
