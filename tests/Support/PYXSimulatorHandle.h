// The in-process simulator in a namespace of the test's own and a handle of the C interface to it, made
// as a C caller makes one (a unicast enumeration, then index 0). Header-only.
#pragma once

#include <memory>
#include <string>

#include "Support/NamespaceSimulator.h"
#include "Support/PYXUnicastHandle.h"

namespace Dadad::Test {

// The constructing thread stays in the namespace while this lives; the handle is closed and destroyed
// before the thread leaves and the simulator stops (member order).
class CPYXSimulatorHandle
{
public:
    explicit CPYXSimulatorHandle(const Gvsim::SConfig& config = {})
        : m_sim("10.77.0.1", config)
    {
        if (!m_sim.ok())
            return;
        m_inside = std::make_unique<CNamespaceScope>(m_sim.namespaceName());
        if (m_inside->entered())
            m_made = std::make_unique<CPYXUnicastHandle>(m_sim.address());
    }
    CPYXSimulatorHandle(const CPYXSimulatorHandle&) = delete;
    CPYXSimulatorHandle& operator=(const CPYXSimulatorHandle&) = delete;

    // False when no namespace or simulator could be had (the reason in error()): a case then skips.
    bool started() const { return m_sim.ok(); }
    const std::string& error() const { return m_sim.error(); }
    // Null when the namespace could not be entered or the enumeration found not exactly the simulator.
    void* value() const { return m_made ? m_made->value() : nullptr; }
    Gvsim::CSimulator& simulator() { return m_sim.simulator(); }
    // The simulator's namespace, for faults made there (CPacketDrop, CStreamLoss).
    const std::string& namespaceName() const { return m_sim.namespaceName(); }

private:
    CNamespaceSimulator m_sim;
    std::unique_ptr<CNamespaceScope> m_inside;
    std::unique_ptr<CPYXUnicastHandle> m_made;
};

}  // namespace Dadad::Test
