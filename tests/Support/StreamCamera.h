// A fake camera filed in the process-wide camera system, serving Fixture.xml (or a variant) from a
// register map, connected, with the fake stream its channels open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/FakeTransport.h"

namespace Dadad::Test {

// Fixture registers the stream source reads.
constexpr uint64_t kWidthRegister = 0x0104;
constexpr uint64_t kHeightRegister = 0x0108;
constexpr uint64_t kPixelFormatRegister = 0x010C;

// The camera system must exist, and the fake transport of the type must be registered, before one is
// made (the system registers the real factories over any other when it starts). Gone: the camera is
// disconnected and taken out of the system.
class CStreamCamera
{
public:
    // Connected unless the XML cannot be loaded (then camera() is null). USB3 Vision and GigE Vision
    // types only.
    CStreamCamera(Vorna::GenICam::CInternalSystem::EInterfaceType type, const std::string& serial,
                  const std::string& xml);
    CStreamCamera(const CStreamCamera&) = delete;
    CStreamCamera& operator=(const CStreamCamera&) = delete;
    ~CStreamCamera();

    const Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera>& camera() const { return m_camera; }
    SFakeDeviceState& state() { return *m_state; }
    // The fake stream of the channel as the stream registry opened it; null when none is open.
    CFakeStream* stream(uint16_t channel = 0) const;
    // A 32-bit big-endian register of the fixture, as the device holds it.
    void setRegister(uint64_t address, uint32_t value);
    uint32_t reg(uint64_t address);
    // Drops the camera: the stream sources' weak references expire.
    void drop();

private:
    std::string m_key;
    std::shared_ptr<SFakeDeviceState> m_state;
    Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera> m_camera;
};

}  // namespace Dadad::Test
