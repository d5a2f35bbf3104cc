/*
 * Sets up a connected camera on the fake network: the constructor fills the device's state, files
 * the camera in the internal system and connects it, and drop() takes it out again on a failed
 * connect or at destruction. One key, "Maker:" plus the serial, both finds the state and removes
 * the camera. Register access goes straight to that state under its mutex.
 */
#include "Support/StreamCamera.h"

#include <cstring>

#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/FixtureXml.h"

namespace Dadad::Test {
namespace {

using Vorna::GenICam::CInternalSystem;
using Vorna::QXGenTL::CTLInfo;

CTLInfo hostRecord(CInternalSystem::EInterfaceType type)
{
    CTLInfo info;
    if (type == CInternalSystem::typeGige) {
        info.addMeta("MAC", "02:00:00:00:00:01");
        info.addMeta("IP Address", "10.9.0.254");
        info.addMeta("Default Gateway", "0.0.0.0");
        info.addMeta("Subnet Mask", "255.255.255.0");
    } else {
        info.addMeta("DriverKey", "usb-stream");
    }
    return info;
}

// The value's bytes lie big-endian at the start of the result's memory, whatever the host's order;
// on a little-endian host 0x01020304 becomes 0x04030201 as a number.
uint64_t bigEndian32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint64_t stored = 0;
    std::memcpy(&stored, bytes, sizeof(bytes));
    return stored;
}

}  // namespace

CStreamCamera::CStreamCamera(CInternalSystem::EInterfaceType type, const std::string& serial, const std::string& xml)
    : m_key("Maker:" + serial)
{
    m_state = CFakeNetwork::instance().state(m_key);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->registers = Fixture::registerValues();
        m_state->memory = Fixture::memory();
        m_state->xml.assign(xml.begin(), xml.end());
        m_state->xmlName = "Fixture.xml";
    }
    CTLInfo device = deviceRecord("Maker", serial, {{"IP Address", "10.9.0.1"}, {"IP Configuration", "Valid"}});
    m_camera = CInternalSystem::getInstance().fileCamera(type, hostRecord(type), device);
    // After a failed connect m_camera is empty, and the drop() in the destructor just repeats the
    // removal by key.
    if (m_camera && !m_camera->connect(Vorna::GenICam::CInternalCamera::accessPermissionControl))
        drop();
}

CStreamCamera::~CStreamCamera()
{
    drop();
}

void CStreamCamera::drop()
{
    if (m_camera)
        m_camera->disConnect();
    m_camera.reset();
    CInternalSystem::getInstance().removeCamera(Vorna::Infra::CString(m_key.c_str()));
}

// Null without a camera, when no stream is found, or when it is not a CFakeStream. The pointer
// does not keep the stream alive, as the reference taken from the weak pointer ends on return.
CFakeStream* CStreamCamera::stream(uint16_t channel) const
{
    Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLStreamWrap> wrap;
    if (!m_camera || !Vorna::GenICam::CStreamSourceManager::getInstance().getTLStream(m_camera, wrap, channel))
        return nullptr;
    const auto locked = wrap.lock();
    return locked ? dynamic_cast<CFakeStream*>(locked->getTLStream().get()) : nullptr;
}

void CStreamCamera::setRegister(uint64_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->registers[address] = bigEndian32(value);
}

uint32_t CStreamCamera::reg(uint64_t address)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // An address not set before reads 0 and gains an entry in the map.
    const uint64_t stored = m_state->registers[address];
    uint8_t bytes[4];
    std::memcpy(bytes, &stored, sizeof(bytes));
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace Dadad::Test
