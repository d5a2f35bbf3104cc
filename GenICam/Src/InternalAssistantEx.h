// CInternalAssistantEx: the register and memory assistant over a public camera.
#pragma once

#include <cstdint>

#include <GenICam/Assistant.h>
#include <GenICam/Camera.h>
#include <Infra/Export.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// Reaches the camera's port through the CCamera it was made for, holding the internal camera only for
// one call; IAssistant's rules otherwise. Without a live internal camera (no camera, not a CCamera,
// camera gone: "camera offline" 0x10000002 recorded by the camera) every operation answers false
// without touching a device.
class DADAD_API CInternalAssistantEx : public IAssistant
{
public:
    // A new assistant on every call, never cached.
    static Memory::TSharedPtr<IAssistant> getInstance(const ICameraPtr& camera);

    explicit CInternalAssistantEx(const ICameraPtr& camera);
    CInternalAssistantEx(const CInternalAssistantEx&) = delete;
    CInternalAssistantEx& operator=(const CInternalAssistantEx&) = delete;
    ~CInternalAssistantEx() override;

    bool readReg(uint64_t address, unsigned long* value, uint32_t& length) override;
    bool writeReg(uint64_t address, uint64_t value, uint32_t& length) override;
    bool readMemory(uint64_t address, uint8_t* buffer, uint32_t& length) override;
    bool writeMemory(uint64_t address, uint8_t* buffer, uint32_t& length) override;

    class Impl;

private:
    Impl* m_impl;
};

}  // namespace GenICam
}  // namespace Vorna
