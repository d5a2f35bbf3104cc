// The control face of UsbSim.h over the bus.
#include "UsbSim.h"

#include "Api.h"

namespace Dadad::UsbSim {

using Detail::bus;
using Detail::Guard;

void attach(std::shared_ptr<U3vsim::CCamera> camera)
{
    bus().attach(std::move(camera));
}

void detach(const U3vsim::CCamera& camera)
{
    bus().detach(&camera);
}

void detachAll()
{
    // A null pointer makes the bus drop all its cameras, where detach hands over the address of
    // one.
    bus().detach(nullptr);
}

std::vector<std::shared_ptr<U3vsim::CCamera>> cameras()
{
    return bus().cameras();
}

void readdress(U3vsim::CCamera& camera, uint8_t address)
{
    // The unplug comes first, so the camera leaves under its old address before the new one takes
    // effect; the camera object stays the same.
    camera.unplug();
    camera.replug(address);
}

bool inject(const U3vsim::CCamera& camera, uint8_t endpoint, const SInjection& injection)
{
    // Lookup, queueing and both wake-ups run under this one lock, so the session found is the one
    // that gets the injection.
    Guard guard(bus().mutex());
    const std::shared_ptr<Detail::SSession> session = bus().sessionOfLocked(camera);
    if (!session)
        return false;
    // Injections queue per endpoint, behind those already waiting there.
    session->injections[endpoint].push_back(injection);
    session->changed.notify_all();
    bus().wakeContextsLocked();
    return true;
}

void failInit(int error, unsigned calls)
{
    bus().failInit(error, calls);
}

void setTimeCompression(bool on)
{
    bus().setTimeCompression(on);
}

void setBenchmark(bool on)
{
    bus().setBenchmark(on);
}

void reset()
{
    bus().reset();
}

SCounters counters()
{
    return bus().counters();
}

std::vector<STimeout> timeouts()
{
    return bus().timeouts();
}

std::chrono::nanoseconds cpuTime()
{
    return bus().cpu();
}

}  // namespace Dadad::UsbSim
