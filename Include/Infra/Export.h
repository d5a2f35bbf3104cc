// Marks the documented interfaces that libdadad.so exports; everything else is hidden.
#pragma once

#define DADAD_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define DADAD_EXTERN_C extern "C"
#else
#define DADAD_EXTERN_C
#endif
