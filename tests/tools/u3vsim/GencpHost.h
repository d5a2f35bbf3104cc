// A GenCP host over an emulated camera's byte-level interface, for the camera's own tests: whole
// transactions, and register and memory access in 1024-byte pieces.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "u3vsim/Camera.h"
#include "u3vsim/Gencp.h"
#include "u3vsim/Wire.h"

namespace Dadad::Test {

// Turns register and memory accesses into GenCP commands, hands their bytes to the camera and
// waits for the acknowledge. Reads and writes of more than one piece become a series of
// transactions, each sent after the one before was answered, and the first failure ends the
// series. Each access leaves its outcome in a status shared by reads and writes, so it has to be
// looked at before the next access. The host holds the camera by reference, so the camera must
// outlive it.
class CGencpHost
{
public:
    // `timeout`: how long an access waits for each acknowledge.
    explicit CGencpHost(U3vsim::CCamera& camera, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
        : m_camera(camera)
        , m_timeout(timeout)
    {}

    // Sends the command and returns the first acknowledge transfer; empty when none came in time.
    std::vector<uint8_t> transact(const std::vector<uint8_t>& command) { return transact(command, m_timeout); }
    std::vector<uint8_t> transact(const std::vector<uint8_t>& command, std::chrono::milliseconds timeout)
    {
        m_camera.controlOut(command.data(), command.size());
        return receive(timeout);
    }
    std::vector<uint8_t> receive() { return receive(m_timeout); }
    std::vector<uint8_t> receive(std::chrono::milliseconds timeout)
    {
        std::vector<uint8_t> buffer(U3vsim::Gencp::kMaxAckBytes + 512);
        const U3vsim::STransfer got = m_camera.controlIn(buffer.data(), buffer.size(), timeout);
        // An empty vector stands for every status but Ok; read() and write() then find no
        // acknowledge in it and set kNoAnswer.
        buffer.resize(got.status == U3vsim::ETransferStatus::Ok ? got.bytes : 0);
        return buffer;
    }
    uint16_t nextId() { return m_id++; }

    // The status of the last access (0x9000 when no acknowledge came).
    uint16_t status() const { return m_status; }

    bool read(uint64_t address, uint8_t* out, size_t bytes)
    {
        for (size_t done = 0; done < bytes;) {
            // 2500 bytes go as pieces of 1024, 1024 and 452. Pieces copied before a failure stay
            // in `out`, and zero bytes succeed with nothing sent.
            const size_t piece = std::min<size_t>(bytes - done, U3vsim::Gencp::kMaxDataBytes);
            const std::vector<uint8_t> ack = transact(
                U3vsim::makeReadMem(nextId(), address + done, static_cast<uint16_t>(piece), U3vsim::Gencp::kFlagAck));
            U3vsim::SAck parsed;
            if (!U3vsim::parseAck(ack.data(), ack.size(), parsed)) {
                m_status = kNoAnswer;
                return false;
            }
            m_status = parsed.status;
            // A payload of another length fails the read although m_status may be 0, so the return
            // value decides.
            if (parsed.status != 0 || parsed.payloadBytes != piece)
                return false;
            std::copy_n(parsed.payload, piece, out + done);
            done += piece;
        }
        return true;
    }
    std::vector<uint8_t> read(uint64_t address, size_t bytes)
    {
        std::vector<uint8_t> out(bytes);
        return read(address, out.data(), bytes) ? out : std::vector<uint8_t>{};
    }
    uint32_t read32(uint64_t address)
    {
        // The zeros are what a failed read returns, the same as a register holding 0.
        uint8_t bytes[4] = {};
        read(address, bytes, 4);
        return U3vsim::getLe32(bytes);
    }
    uint64_t read64(uint64_t address)
    {
        uint8_t bytes[8] = {};
        read(address, bytes, 8);
        return U3vsim::getLe64(bytes);
    }
    bool write(uint64_t address, const std::vector<uint8_t>& data)
    {
        // Pieces acknowledged before a failure are not undone. Empty data sends nothing and
        // returns true.
        for (size_t done = 0; done < data.size();) {
            const size_t piece = std::min<size_t>(data.size() - done, U3vsim::Gencp::kMaxDataBytes);
            const std::vector<uint8_t> part(data.begin() + static_cast<std::ptrdiff_t>(done),
                                            data.begin() + static_cast<std::ptrdiff_t>(done + piece));
            const std::vector<uint8_t> ack =
                transact(U3vsim::makeWriteMem(nextId(), address + done, part, U3vsim::Gencp::kFlagAck));
            U3vsim::SAck parsed;
            if (!U3vsim::parseAck(ack.data(), ack.size(), parsed)) {
                m_status = kNoAnswer;
                return false;
            }
            m_status = parsed.status;
            if (parsed.status != 0)
                return false;
            done += piece;
        }
        return true;
    }
    bool write32(uint64_t address, uint32_t value)
    {
        std::vector<uint8_t> bytes(4);
        U3vsim::putLe32(bytes.data(), value);
        return write(address, bytes);
    }

    static constexpr uint16_t kNoAnswer = 0x9000;

private:
    U3vsim::CCamera& m_camera;
    std::chrono::milliseconds m_timeout;
    // Counts up for each command and wraps to 0 after 0xFFFF.
    uint16_t m_id = 0x1001;
    uint16_t m_status = 0;
};

}  // namespace Dadad::Test
