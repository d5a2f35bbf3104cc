// The Camera Link grabber structure over a grabber object, one step below its constructor's camera
// lookup: the public system files no Camera Link camera, so tests reach fake grabbers through this.
#pragma once

#include <cstdint>

#include <GenICam/CLCameraInterface.h>
#include <GenICam/ObjectApi.h>

namespace Vorna {
namespace GenICam {
namespace Detail {

// A structure of count 1 over the grabber object of the public camera through output, also when the
// camera has none (every operation then refuses); -1 after "alloc memory fail." with output untouched.
int32_t makeCLInterface(const ICameraPtr& camera, GENICAM_CLInterface** output, const char* function);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
