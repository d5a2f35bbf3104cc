// CU3VStreamBed: one emulated camera (tools/u3vsim) on the libusb stand-in's bus, opened by the
// user-space USB3 Vision backend, its stream interface programmed for width x height Mono8 in payload
// transfers of a given size and the two final transfers of the rest, and frame buffers of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "U3VStack/Src/U3VFrameBuffer.h"
#include "U3VStack/Src/U3VLibusb.h"
#include "U3VStack/Src/U3VProtocol.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/StreamBlocks.h"
#include "u3vsim/Wire.h"
#include "usbsim/UsbSim.h"

namespace Dadad::Test {

struct SU3VStreamBedOptions
{
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t transferBytes = 65536;
    std::string serial = "STREAM1";
};

class CU3VStreamBed
{
public:
    using SOptions = SU3VStreamBedOptions;

    // Attaches the camera to the stand-in's bus (which is emptied first) and opens it; ok() tells.
    explicit CU3VStreamBed(const SOptions& options = SOptions())
        : m_options(options)
    {
        UsbSim::detachAll();
        U3vsim::SConfig config;
        config.identity.serial = options.serial;
        config.identity.bus = 2;
        config.identity.address = 5;
        config.width = options.width;
        config.height = options.height;
        m_camera = std::make_shared<U3vsim::CCamera>(config);
        UsbSim::attach(m_camera);
        m_usb = std::make_unique<Vorna::QXGenTL::CU3VLibusb>(options.serial.c_str());
        if (!m_usb->U3V_libusb_openDevice(2, 5, options.serial.c_str()))
            return;
        m_protocol = std::make_unique<Vorna::QXGenTL::CU3VProtocol>();
        m_protocol->setDevHandle(m_usb.get(), false);
        m_payload = options.width * options.height;
        m_info.PayloadTransferSize = options.transferBytes;
        m_info.PayloadTransferCount = m_payload / options.transferBytes;
        const uint32_t rest = m_payload % options.transferBytes;
        m_info.PayloadFinalTransfer1Size = rest / 1024 * 1024;
        m_info.PayloadFinalTransfer2Size = rest % 1024;
        namespace Sirm = U3vsim::Sirm;
        const uint64_t sirm = U3vsim::Map::Sirm;
        m_ok = write32(sirm + Sirm::PayloadTransferSize, m_info.PayloadTransferSize) &&
               write32(sirm + Sirm::PayloadTransferCount, m_info.PayloadTransferCount) &&
               write32(sirm + Sirm::FinalTransfer1Size, m_info.PayloadFinalTransfer1Size) &&
               write32(sirm + Sirm::FinalTransfer2Size, m_info.PayloadFinalTransfer2Size) &&
               write32(sirm + Sirm::Control, Sirm::ControlEnable);
    }
    CU3VStreamBed(const CU3VStreamBed&) = delete;
    CU3VStreamBed& operator=(const CU3VStreamBed&) = delete;
    ~CU3VStreamBed()
    {
        m_protocol.reset();
        m_usb.reset();
        m_buffers.clear();
        UsbSim::detachAll();
    }

    bool ok() const { return m_ok; }
    U3vsim::CCamera& camera() { return *m_camera; }
    Vorna::QXGenTL::CU3VLibusb& usb() { return *m_usb; }
    const U3VStreamInfo& info() const { return m_info; }
    uint32_t payload() const { return m_payload; }
    const std::vector<Vorna::Component::TComPtr<Vorna::QXGenTL::ITLFrameBuffer>>& buffers() const { return m_buffers; }

    bool write32(uint64_t address, uint32_t value)
    {
        Vorna::QXGenTL::U3VWriteMemCmd write{};
        write.header.flags = Vorna::QXGenTL::kU3vFlagAck;
        write.header.length = 12;
        write.address = address;
        U3vsim::putLe32(write.data, value);
        Vorna::QXGenTL::U3VWriteMemAck ack{};
        return m_protocol->writeMemory(write, ack);
    }

    // Empties the queues, queues `count` frame buffers of its own (made on first use), gives them
    // blocks and starts the stream.
    bool start(unsigned count, EGrabStrategy strategy = grabStrartegySequential)
    {
        uint32_t max = 0;
        m_usb->U3V_libusb_getQueuedBufferMax(&max);
        m_usb->U3V_libusb_setQueueCount(count);
        while (m_buffers.size() < count)
            m_buffers.emplace_back(new Vorna::QXGenTL::CU3VFrameBuffer(), nullptr);
        for (unsigned i = 0; i < count; ++i) {
            if (!m_usb->U3V_libusb_queueBuffer(m_buffers[i]))
                return false;
        }
        m_usb->U3V_libusb_setPayloadSize(m_payload);
        return m_usb->U3V_libusb_requestBuffers(m_info) && m_usb->U3V_libusb_startStream(&m_info, strategy);
    }

    // Whether the buffer holds a whole frame of the generator's pattern.
    bool whole(Vorna::QXGenTL::ITLFrameBuffer& buffer) const
    {
        unsigned long id = 0;
        unsigned char* image = nullptr;
        unsigned int size = 0;
        buffer.getBlockId(&id);
        return buffer.getImage(image) && buffer.getImageSize(size) && size == m_payload &&
               U3vsim::patternMismatch(id, 0, image, size) == size;
    }

private:
    const SOptions m_options;
    std::shared_ptr<U3vsim::CCamera> m_camera;
    std::unique_ptr<Vorna::QXGenTL::CU3VLibusb> m_usb;
    std::unique_ptr<Vorna::QXGenTL::CU3VProtocol> m_protocol;
    U3VStreamInfo m_info = {};
    uint32_t m_payload = 0;
    bool m_ok = false;
    std::vector<Vorna::Component::TComPtr<Vorna::QXGenTL::ITLFrameBuffer>> m_buffers;
};

}  // namespace Dadad::Test
