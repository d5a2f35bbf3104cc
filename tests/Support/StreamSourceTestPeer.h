// Private steps of a stream source's implementation for tests: the chunk values of one frame buffer.
#pragma once

#include <Infra/SharedPtr.h>

#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/StreamSourceImpl.h"

namespace Vorna::GenICam {

class CInternalStreamSourceTestPeer
{
public:
    // What a fetch does for a buffer carrying chunks: the camera's chunk adapter reads them and the
    // description gets one text per feature.
    static void fillChunkValues(CInternalStreamSource::Impl& impl, FrameDesc& desc, QXGenTL::ITLFrameBuffer& buffer,
                                const Memory::TSharedPtr<CInternalCamera>& camera)
    {
        impl.fillChunkValues(desc, buffer, camera);
    }
};

}  // namespace Vorna::GenICam
