// The integrated-camera registry as the system object empties it.
#pragma once

namespace Vorna {
namespace GenICam {
namespace Detail {

// Empties g_integratedCameraMap under g_mutexIntegratedCamera; the objects only the registry held are
// destroyed after the mutex.
void forgetIntegratedCameras();

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
