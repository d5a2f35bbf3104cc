// The registration entry of the USB3 Vision transport's components.
#pragma once

#include <Infra/Export.h>

// Registers the USB3 Vision factories with the component registry under the class id "USB3Vision",
// once per process; a later call does nothing. Thread-safe.
DADAD_EXTERN_C DADAD_API void initUSB3VisionComponentLibrary();
