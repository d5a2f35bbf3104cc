/*
 * Looks up a camera's description texts by fixed meta names through the base's text(), converting
 * only the access status to a number.
 */
#include "GenICam/Src/InternalGenTLCameraInfo.h"

#include <cstdlib>

namespace Vorna {
namespace GenICam {

bool CInternalGenTLCameraInfo::getDisplayName(Infra::CString& value) const
{
    return text("Display Name", value);
}

bool CInternalGenTLCameraInfo::getTLType(Infra::CString& value) const
{
    return text("TL Type", value);
}

bool CInternalGenTLCameraInfo::getDeviceID(Infra::CString& value) const
{
    return text("Device ID", value);
}

bool CInternalGenTLCameraInfo::getAccessStatus(int& value) const
{
    Infra::CString read;
    if (!text("Access Status", read))
        return false;
    // Reached only after a successful read; "4" gives 4, text without leading digits gives 0.
    value = std::atoi(read.c_str());
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
