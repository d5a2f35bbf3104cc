// A GenCP host over a handle of the kernel module's user-mode interface: register access through its
// control transfers, and the stream set-up of an emulated camera's SIRM, for the interface's tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/interface.h"
#include "u3vsim/Gencp.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace Dadad::Test {

class CU3vModuleHost
{
public:
    explicit CU3vModuleHost(HANDLE handle)
        : m_handle(handle)
    {}

    // Sends the command and returns its acknowledge; empty when either transfer failed.
    std::vector<uint8_t> transact(std::vector<uint8_t> command)
    {
        U3VControlData out{static_cast<uint32_t>(command.size()), kTimeoutMs, command.data()};
        if (U3V_controlSendData(m_handle, &out) != 0)
            return {};
        std::vector<uint8_t> ack(U3V_CONTROL_MAX_BYTES);
        U3VControlData in{static_cast<uint32_t>(ack.size()), kTimeoutMs, ack.data()};
        if (U3V_controlRecvData(m_handle, &in) != 0)
            return {};
        ack.resize(in.length);
        return ack;
    }
    bool write32(uint64_t address, uint32_t value)
    {
        std::vector<uint8_t> bytes(4);
        U3vsim::putLe32(bytes.data(), value);
        const std::vector<uint8_t> ack =
            transact(U3vsim::makeWriteMem(m_id++, address, bytes, U3vsim::Gencp::kFlagAck));
        U3vsim::SAck parsed;
        return U3vsim::parseAck(ack.data(), ack.size(), parsed) && parsed.status == U3vsim::Gencp::Success;
    }
    bool read32(uint64_t address, uint32_t& value)
    {
        const std::vector<uint8_t> ack = transact(U3vsim::makeReadMem(m_id++, address, 4, U3vsim::Gencp::kFlagAck));
        U3vsim::SAck parsed;
        if (!U3vsim::parseAck(ack.data(), ack.size(), parsed) || parsed.status != U3vsim::Gencp::Success ||
            parsed.payloadBytes != 4)
            return false;
        value = U3vsim::getLe32(parsed.payload);
        return true;
    }
    // The camera's stream channel set up for payloads of `payload` bytes in one transfer, and enabled;
    // the stream record that asks the module for such buffers.
    bool programStream(uint32_t payload, U3VStreamInfo& info, uint32_t buffers)
    {
        namespace Sirm = U3vsim::Sirm;
        const std::pair<uint64_t, uint32_t> writes[] = {
            {Sirm::MaxLeaderSize, 1024},         {Sirm::PayloadTransferSize, payload}, {Sirm::PayloadTransferCount, 1},
            {Sirm::FinalTransfer1Size, 0},       {Sirm::FinalTransfer2Size, 0},        {Sirm::MaxTrailerSize, 1024},
            {Sirm::Control, Sirm::ControlEnable}};
        for (const auto& [offset, value] : writes) {
            if (!write32(U3vsim::Map::Sirm + offset, value))
                return false;
        }
        info = U3VStreamInfo{buffers, payload, 1, 0, 0};
        return true;
    }

private:
    static constexpr uint32_t kTimeoutMs = 2000;
    HANDLE m_handle;
    uint16_t m_id = 0x0100;
};

}  // namespace Dadad::Test
