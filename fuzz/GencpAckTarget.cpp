// Fuzz target: acknowledge transfers of a USB3 Vision control channel, each a 16-bit big-endian length
// and its bytes, answered in turn to READMEM and WRITEMEM transactions of the GenCP protocol through a
// scripted pipe, until every transfer is taken.
#include "fuzz/FuzzTargets.h"

#include <cstdlib>
#include <cstring>

#include "Support/ScriptedGencpPipe.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {

int gencpAck(const uint8_t* data, size_t size)
{
    using namespace Vorna::QXGenTL;
    Dadad::Test::CScriptedGencpPipe pipe;
    CFuzzInput input(data, size);
    size_t transfers = 0;
    while (!input.empty()) {
        pipe.queue(input.piece());
        ++transfers;
    }
    // every transaction takes at least one transfer
    for (size_t i = 0; i < transfers && pipe.queued() > 0; ++i) {
        if (i % 2 == 0) {
            U3VReadMemCmd cmd{};
            cmd.header.flags = kU3vFlagAck;
            cmd.address = 0x1000 + i;
            cmd.readLength = static_cast<uint16_t>(4 << (i % 8));
            U3VReadMemAck ack{};
            std::memset(&ack, 0xA5, sizeof(ack));  // what a caller forgot to clear must not leak through
            // a success carries its own whole acknowledge: no more data than the record holds
            if (pipe.readMemory(cmd, ack) && (ack.header.status != 0 || ack.header.length > kU3vMaxDataBytes))
                std::abort();
        } else {
            U3VWriteMemCmd cmd{};
            cmd.header.flags = kU3vFlagAck;
            cmd.header.length = static_cast<uint16_t>(8 + i % 16);
            cmd.address = 0x2000 + i;
            U3VWriteMemAck ack{};
            if (pipe.writeMemory(cmd, ack) && (ack.header.status != 0 || ack.header.length > 4))
                std::abort();
        }
    }
    if (pipe.getHandleCnt() != 1 || pipe.getTimeout() != CU3VProtocol::kMinTimeoutMs)
        std::abort();
    return 0;
}

}  // namespace Dadad::Fuzz
