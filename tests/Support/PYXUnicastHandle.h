// A handle of the C interface as a C caller makes one: a unicast enumeration of one address, then the
// handle by index 0. Header-only, so that the benchmarks share it.
#pragma once

#include <string>

#include <GenICam/PYXApi.h>

namespace Dadad::Test {

// Closed and destroyed at the end; value() is null when the enumeration found not exactly one camera
// or the handle could not be made.
class CPYXUnicastHandle
{
public:
    explicit CPYXUnicastHandle(const std::string& address)
    {
        _PYX_DeviceList list;
        if (PYX_EnumDevicesByUnicast(&list, address.c_str()) != PYX_STATUS_OK || list.nDevNum != 1)
            return;
        uint32_t index = 0;
        void* made = nullptr;
        if (PYX_CreateHandle(&made, PYX_MODE_BY_INDEX, &index) == PYX_STATUS_OK)
            m_value = made;
    }
    CPYXUnicastHandle(const CPYXUnicastHandle&) = delete;
    CPYXUnicastHandle& operator=(const CPYXUnicastHandle&) = delete;
    ~CPYXUnicastHandle()
    {
        if (m_value != nullptr) {
            PYX_Close(m_value);
            PYX_DestroyHandle(m_value);
        }
    }

    void* value() const { return m_value; }

private:
    void* m_value = nullptr;
};

}  // namespace Dadad::Test
