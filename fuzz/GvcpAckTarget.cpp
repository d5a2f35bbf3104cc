// Fuzz target: one datagram on the control channel, read as every acknowledge the client decodes, and a
// discovery answer turned into the device record and added to a device list.
#include "fuzz/FuzzTargets.h"

#include <vector>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GvcpCodec.h"

namespace Dadad::Fuzz {

int gvcpAck(const uint8_t* data, size_t size)
{
    using namespace Vorna::QXGenTL;
    // every field read, so that a read past the datagram or an unset field shows under the sanitizers
    volatile uint64_t sink = 0;
    GvcpAckHeader header{};
    if (gvcpDecode(data, size, header))
        sink = sink + header.status + header.ackCode + header.length + header.ackId;
    GvcpReadRegAck readReg{};
    if (gvcpDecode(data, size, readReg))
        for (uint32_t i = 0; i < readReg.count; ++i)
            sink = sink + readReg.valueBe[i];
    GvcpWriteRegAck writeReg{};
    if (gvcpDecode(data, size, writeReg))
        sink = sink + writeReg.index;
    GvcpReadMemAck readMem{};
    if (gvcpDecode(data, size, readMem) && readMem.header.length >= 4)
        for (uint32_t i = 0; i + 4 < readMem.header.length; ++i)
            sink = sink + readMem.data[i];
    GvcpPendingACK pending{};
    if (gvcpDecode(data, size, pending))
        sink = sink + pending.timeToCompletion;
    GvcpDiscoveryAck discovery{};
    if (gvcpDecode(data, size, discovery)) {
        CTLInfo record;
        gvcpDeviceInfo(discovery, record);
        std::vector<CTLInfo> list;
        gvcpAddDistinctDevice(list, record);
        gvcpAddDistinctDevice(list, record);
    }
    return 0;
}

}  // namespace Dadad::Fuzz
