// Test access to the user-space stream's URB ring (the buffer size and the transfers' lengths) and to the
// payload bytes its engine copied.
#pragma once

#include <cstdint>
#include <vector>

#include "U3VStack/Src/U3VLibusb.h"
#include "U3VStack/Src/U3VLibusbStream.h"

namespace Vorna {
namespace QXGenTL {
namespace Detail {

class CU3VLibusbStreamTestPeer
{
public:
    static uint32_t urbBufferSize(CU3VLibusb& usb)
    {
        Infra::Detail::TScopedLock<Infra::CMutex> guard(usb.m_stream->m_controlMutex);
        return usb.m_stream->m_urbBufferSize;
    }
    static uint64_t copiedBytes(CU3VLibusb& usb) { return usb.m_stream->engine().copiedBytes(); }
    // The length each transfer of the ring was filled with.
    static std::vector<int> transferLengths(CU3VLibusb& usb)
    {
        CU3VLibusbStream& stream = *usb.m_stream;
        Infra::Detail::TScopedLock<Infra::CMutex> guard(stream.m_urbMutex);
        std::vector<int> lengths;
        for (const CU3VLibusbStream::SUrb& urb : stream.m_pUrbInfo)
            lengths.push_back(urb.transfer != nullptr ? urb.transfer->length : -1);
        return lengths;
    }
};

}  // namespace Detail
}  // namespace QXGenTL
}  // namespace Vorna
