// CLibusbHost: a USB3 Vision host on the libusb API, for the tests and the benchmark of the libusb
// stand-in (tools/usbsim): a context, an emulated camera's device found by bus and address, opened and
// its control and stream interfaces claimed, GenCP register access over synchronous bulk transfers,
// and the stream set up as the camera's SIRM asks. Header only; the program links the stand-in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <libusb.h>

#include "u3vsim/Camera.h"
#include "u3vsim/Gencp.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace Dadad::Test {

class CLibusbHost
{
public:
    static constexpr unsigned kTimeoutMs = 5000;
    static constexpr int kControlInterface = 0;
    static constexpr int kStreamInterface = 2;

    CLibusbHost() { m_initResult = libusb_init(&m_context); }
    ~CLibusbHost()
    {
        close();
        if (m_context != nullptr)
            libusb_exit(m_context);
    }
    CLibusbHost(const CLibusbHost&) = delete;
    CLibusbHost& operator=(const CLibusbHost&) = delete;

    int initResult() const { return m_initResult; }
    libusb_context* context() const { return m_context; }
    libusb_device_handle* handle() const { return m_handle; }

    // The listed device at the camera's bus and address; null when none is (one reference, the caller's).
    libusb_device* find(const U3vsim::CCamera& camera) const
    {
        const U3vsim::SIdentity id = camera.identity();
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context, &list);
        libusb_device* found = nullptr;
        for (ssize_t i = 0; i < count; ++i)
            if (found == nullptr && libusb_get_bus_number(list[i]) == id.bus &&
                libusb_get_device_address(list[i]) == id.address)
                found = libusb_ref_device(list[i]);
        if (count >= 0)
            libusb_free_device_list(list, 1);
        return found;
    }

    // Opens the camera's device and claims its control and stream interfaces.
    bool open(const U3vsim::CCamera& camera)
    {
        libusb_device* device = find(camera);
        if (device == nullptr)
            return false;
        const int opened = libusb_open(device, &m_handle);
        libusb_unref_device(device);
        if (opened != LIBUSB_SUCCESS)
            return false;
        return libusb_claim_interface(m_handle, kControlInterface) == LIBUSB_SUCCESS &&
               libusb_claim_interface(m_handle, kStreamInterface) == LIBUSB_SUCCESS;
    }

    void close()
    {
        if (m_handle == nullptr)
            return;
        libusb_release_interface(m_handle, kStreamInterface);
        libusb_release_interface(m_handle, kControlInterface);
        libusb_close(m_handle);
        m_handle = nullptr;
    }

    // ---- GenCP over the control channel's bulk endpoints
    // The first acknowledge transfer of a command; empty when none came.
    std::vector<uint8_t> transact(const std::vector<uint8_t>& command)
    {
        int moved = 0;
        auto* out = const_cast<unsigned char*>(command.data());
        if (libusb_bulk_transfer(m_handle, U3vsim::Usb::EndpointControlOut, out, static_cast<int>(command.size()),
                                 &moved, kTimeoutMs) != LIBUSB_SUCCESS)
            return {};
        std::vector<uint8_t> ack(U3vsim::Gencp::kMaxAckBytes);
        if (libusb_bulk_transfer(m_handle, U3vsim::Usb::EndpointControlIn, ack.data(), static_cast<int>(ack.size()),
                                 &moved, kTimeoutMs) != LIBUSB_SUCCESS)
            return {};
        ack.resize(static_cast<size_t>(moved));
        return ack;
    }
    bool read(uint64_t address, uint8_t* out, uint16_t bytes)
    {
        const std::vector<uint8_t> ack = transact(U3vsim::makeReadMem(m_id++, address, bytes, U3vsim::Gencp::kFlagAck));
        U3vsim::SAck parsed;
        if (!U3vsim::parseAck(ack.data(), ack.size(), parsed) || parsed.status != 0 || parsed.payloadBytes != bytes)
            return false;
        std::copy_n(parsed.payload, bytes, out);
        return true;
    }
    uint32_t read32(uint64_t address)
    {
        uint8_t bytes[4] = {};
        read(address, bytes, sizeof(bytes));
        return U3vsim::getLe32(bytes);
    }
    bool write32(uint64_t address, uint32_t value)
    {
        std::vector<uint8_t> data(4);
        U3vsim::putLe32(data.data(), value);
        const std::vector<uint8_t> ack = transact(U3vsim::makeWriteMem(m_id++, address, data, U3vsim::Gencp::kFlagAck));
        U3vsim::SAck parsed;
        return U3vsim::parseAck(ack.data(), ack.size(), parsed) && parsed.status == 0;
    }

    // ---- the stream
    struct SSirm
    {
        uint32_t transferSize = 0;
        uint32_t count = 0;
        uint32_t final1 = 0;
        uint32_t final2 = 0;
    };
    // Payload transfers of `transferSize`, the rest cut at the SIRM's alignment into the two final
    // transfers; the stream enabled. An empty record when a write failed.
    SSirm programStream(uint64_t payload, uint32_t transferSize)
    {
        const uint64_t alignment = uint64_t(1) << (read32(kSirm + U3vsim::Sirm::Info) >> U3vsim::Sirm::kAlignmentShift);
        SSirm sirm;
        sirm.transferSize = transferSize;
        sirm.count = static_cast<uint32_t>(payload / transferSize);
        const uint64_t rest = payload % transferSize;
        sirm.final2 = static_cast<uint32_t>(rest % alignment);
        sirm.final1 = static_cast<uint32_t>(rest - sirm.final2);
        const std::pair<uint64_t, uint32_t> writes[] = {
            {U3vsim::Sirm::MaxLeaderSize, kBlockBytes},          {U3vsim::Sirm::PayloadTransferSize, sirm.transferSize},
            {U3vsim::Sirm::PayloadTransferCount, sirm.count},    {U3vsim::Sirm::FinalTransfer1Size, sirm.final1},
            {U3vsim::Sirm::FinalTransfer2Size, sirm.final2},     {U3vsim::Sirm::MaxTrailerSize, kBlockBytes},
            {U3vsim::Sirm::Control, U3vsim::Sirm::ControlEnable}};
        for (const auto& [offset, value] : writes)
            if (!write32(kSirm + offset, value))
                return {};
        return sirm;
    }
    bool startAcquisition() { return write32(U3vsim::Map::AcquisitionStart, 1); }

private:
    static constexpr uint64_t kSirm = U3vsim::Map::Sirm;
    static constexpr uint32_t kBlockBytes = 512;  // the largest leader and trailer the host takes

    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    int m_initResult = LIBUSB_ERROR_OTHER;
    uint16_t m_id = 1;
};

}  // namespace Dadad::Test
