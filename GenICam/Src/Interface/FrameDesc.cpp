#include "GenICam/Src/Interface/FrameDesc.h"

#include <new>

namespace Vorna {
namespace GenICam {

FrameDesc* frameDescOf(unsigned char* area, unsigned int size)
{
    if (area == nullptr || size < sizeof(FrameDesc))
        return nullptr;
    return std::launder(reinterpret_cast<FrameDesc*>(area));
}

FrameDesc* constructFrameDesc(unsigned char* area, unsigned int size)
{
    if (area == nullptr || size < sizeof(FrameDesc))
        return nullptr;
    return new (area) FrameDesc();
}

void unInitExtraData(unsigned char* area)
{
    if (area == nullptr)
        return;
    FrameDesc* desc = std::launder(reinterpret_cast<FrameDesc*>(area));
    // the map first, then the buffer, then the camera, as the members were taken
    desc->chunkValues.clear();
    desc->tlFrameBufferPtr.reset();
    desc->cameralSptr.reset();
    desc->~FrameDesc();
}

void FrameDescConstruct::constructFunc(unsigned char* area, unsigned int size)
{
    if (m_source == nullptr || area == nullptr || size < sizeof(FrameDesc))
        return;
    new (area) FrameDesc(*m_source);
}

}  // namespace GenICam
}  // namespace Vorna
