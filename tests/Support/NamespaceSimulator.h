// The in-process simulator (tools/gvsim) at an address of a network namespace of the test's own, so
// that the library's discovery reaches it through a real card.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Config.h"
#include "Simulator.h"
#include "TestNamespace.h"

namespace Dadad::Test {

// Owns:  the namespace (card v0 with the simulator's address, /24) and the simulator started in it.
// Calls in: from the test's thread. A thread that scans for the simulator enters the namespace first
// (CNamespaceScope on namespaceName()): cards are listed in the namespace of the scanning thread.
class CNamespaceSimulator
{
public:
    // Loopback addresses are refused: the library lists no loopback card, so no scan would reach the
    // simulator there. The configuration's address and GVCP port are replaced by `address` and 3956.
    // `prepare` runs before the start, for what must be in place by then (CSimulator::extend).
    explicit CNamespaceSimulator(const std::string& address = "10.77.0.1", Gvsim::SConfig config = {},
                                 const std::function<void(Gvsim::CSimulator&)>& prepare = {});
    CNamespaceSimulator(const CNamespaceSimulator&) = delete;
    CNamespaceSimulator& operator=(const CNamespaceSimulator&) = delete;

    // False (with the reason in error()) when the namespace or the simulator could not be started.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    const std::string& namespaceName() const { return m_namespaceName; }
    const std::string& address() const { return m_address; }
    Gvsim::CSimulator& simulator() { return *m_simulator; }

private:
    std::string m_address;
    std::string m_namespaceName;
    std::string m_error;
    bool m_ok = false;
    std::unique_ptr<CTestNamespace> m_namespace;
    // declared after the namespace: stops before it goes
    std::unique_ptr<Gvsim::CSimulator> m_simulator;
};

}  // namespace Dadad::Test
