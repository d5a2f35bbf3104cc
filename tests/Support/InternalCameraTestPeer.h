// Private state of an internal camera's implementation for tests: the chunk copy buffer and whether
// the adapters stand.
#pragma once

#include <cstdint>
#include <vector>

#include "GenICam/Src/InternalCameraImpl.h"

namespace Vorna::GenICam {

class CInternalCameraTestPeer
{
public:
    static std::vector<uint8_t> chunkCopy(CInternalCamera::Impl& impl)
    {
        Guard lock(impl.m_chunkMutex);
        return impl.m_chunkCopy;
    }
    static bool hasChunkAdapter(CInternalCamera::Impl& impl)
    {
        Guard lock(impl.m_chunkMutex);
        return impl.m_chunkAdapter != nullptr;
    }
    static bool hasEventAdapter(CInternalCamera::Impl& impl)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> lock(impl.m_eventMutex);
        return impl.m_eventAdapter != nullptr;
    }

private:
    using Guard = Infra::Detail::TScopedLock<Infra::CRecursiveMutex>;
};

}  // namespace Vorna::GenICam
