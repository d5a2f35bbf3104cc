// The constructor of the stream source structure; its body is built in ObjectStreamSource.cpp, the other
// structures' constructors beside their own bodies.
#include <GenICam/ObjectApi.h>

#include "GenICam/Src/ObjectAPI/ObjectStreamSource.h"

int32_t GENICAM_createStreamSource(const GENICAM_StreamSourceInfo* pStreamSourceInfo,
                                   GENICAM_StreamSource** ppStreamSource)
{
    return Vorna::GenICam::Detail::createStreamSourceStructure(pStreamSourceInfo, ppStreamSource, __func__);
}
