/*
 * Forwards register and memory accesses on a public camera to an internal assistant made for that
 * one call. An operation first refuses a null pointer where it takes one, then has Impl turn the
 * public camera into its internal camera, and last runs the same operation on the assistant it got
 * back. The public camera pointer is all that is kept between calls, so the internal camera is
 * looked up anew each time.
 */
#include "GenICam/Src/InternalAssistantEx.h"

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalAssistant.h"
#include "GenICam/Src/InternalCamera.h"

namespace Vorna {
namespace GenICam {

class CInternalAssistantEx::Impl
{
public:
    explicit Impl(const ICameraPtr& camera)
        : m_camera(camera)
    {}

    // An uncached internal assistant over the live internal camera; empty when there is none.
    Memory::TSharedPtr<CInternalAssistant> assistant(const char* function) const
    {
        // A cast of a null pointer gives null, so an empty camera and an ICamera of another class
        // leave by the same branch.
        CCamera* camera = dynamic_cast<CCamera*>(m_camera.get());
        if (camera == nullptr)
            return Memory::TSharedPtr<CInternalAssistant>();
        const Memory::TSharedPtr<CInternalCamera> internal = camera->lockCamera(function);
        if (!internal)
            return Memory::TSharedPtr<CInternalAssistant>();
        // Made directly and not through CInternalAssistant::getInstance, so g_AssistantMap is
        // neither read nor filled; the strong hold on the camera ends with the caller's local
        // pointer.
        return Memory::TSharedPtr<CInternalAssistant>(new CInternalAssistant(internal));
    }

private:
    const ICameraPtr m_camera;
};

Memory::TSharedPtr<IAssistant> CInternalAssistantEx::getInstance(const ICameraPtr& camera)
{
    return Memory::TSharedPtr<IAssistant>(new CInternalAssistantEx(camera));
}

CInternalAssistantEx::CInternalAssistantEx(const ICameraPtr& camera)
    : m_impl(new Impl(camera))
{}

CInternalAssistantEx::~CInternalAssistantEx()
{
    delete m_impl;
}

// The pointers are checked first: a refused argument records nothing, not even a dead camera.
bool CInternalAssistantEx::readReg(uint64_t address, unsigned long* value, uint32_t& length)
{
    if (value == nullptr)
        return false;
    const Memory::TSharedPtr<CInternalAssistant> assistant = m_impl->assistant(__func__);
    return assistant && assistant->readReg(address, value, length);
}

bool CInternalAssistantEx::writeReg(uint64_t address, uint64_t value, uint32_t& length)
{
    // No pointer to check here. A bad length such as 9 is refused only by the internal assistant,
    // after the camera lookup.
    const Memory::TSharedPtr<CInternalAssistant> assistant = m_impl->assistant(__func__);
    return assistant && assistant->writeReg(address, value, length);
}

bool CInternalAssistantEx::readMemory(uint64_t address, uint8_t* buffer, uint32_t& length)
{
    if (buffer == nullptr)
        return false;
    const Memory::TSharedPtr<CInternalAssistant> assistant = m_impl->assistant(__func__);
    return assistant && assistant->readMemory(address, buffer, length);
}

bool CInternalAssistantEx::writeMemory(uint64_t address, uint8_t* buffer, uint32_t& length)
{
    if (buffer == nullptr)
        return false;
    const Memory::TSharedPtr<CInternalAssistant> assistant = m_impl->assistant(__func__);
    return assistant && assistant->writeMemory(address, buffer, length);
}

}  // namespace GenICam
}  // namespace Vorna
