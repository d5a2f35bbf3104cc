/*
 * Builds, recognises and destroys the FrameDesc that lives in a frame's raw extra bytes.
 * Construction records the area's address in home, and lookup accepts an area only if home matches
 * it, so a byte copy's pointers are never released a second time.
 */
#include "GenICam/Src/Interface/FrameDesc.h"

#include <new>

namespace Vorna {
namespace GenICam {

FrameDesc* frameDescOf(unsigned char* area, unsigned int size)
{
    if (area == nullptr || size < sizeof(FrameDesc))
        return nullptr;
    FrameDesc* desc = std::launder(reinterpret_cast<FrameDesc*>(area));
    return desc->home == area ? desc : nullptr;
}

FrameDesc* constructFrameDesc(unsigned char* area, unsigned int size)
{
    if (area == nullptr || size < sizeof(FrameDesc))
        return nullptr;
    FrameDesc* desc = new (area) FrameDesc();
    desc->home = area;
    return desc;
}

void unInitExtraData(unsigned char* area)
{
    FrameDesc* desc = frameDescOf(area, sizeof(FrameDesc));
    if (desc == nullptr)
        return;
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
    FrameDesc* desc = new (area) FrameDesc(*m_source);
    // The copy constructor has just brought over the source's home; without this line frameDescOf
    // would reject the clone's description.
    desc->home = area;
}

}  // namespace GenICam
}  // namespace Vorna
