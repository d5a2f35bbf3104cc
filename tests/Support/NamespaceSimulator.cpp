/*
 * Brings the simulator up in one pass through the constructor, where each step needs the one
 * before it and a failure returns early with the reason in m_error and m_ok still false.
 */
#include "NamespaceSimulator.h"

#include <cstdint>

namespace Dadad::Test {
namespace {

constexpr uint16_t kGvcpPort = 3956;  // where discovery asks
constexpr uint32_t kLoopbackNet = 127;

}  // namespace

CNamespaceSimulator::CNamespaceSimulator(const std::string& address, Gvsim::SConfig config,
                                         const std::function<void(Gvsim::CSimulator&)>& prepare)
    : m_address(address)
{
    uint32_t parsed = 0;
    if (!Gvsim::parseIpv4(address, parsed) || (parsed >> 24) == kLoopbackNet) {
        m_error = "not an IPv4 address outside loopback: " + address;
        return;
    }
    m_namespace = std::make_unique<CTestNamespace>(address + "/24");
    if (!m_namespace->ok()) {
        m_error = m_namespace->error();
        return;
    }
    m_namespaceName = m_namespace->name();
    config.address = address;
    config.gvcpPort = kGvcpPort;
    m_simulator = std::make_unique<Gvsim::CSimulator>(config);
    if (prepare)
        prepare(*m_simulator);
    // the simulator's sockets keep the namespace they were made in
    CNamespaceScope inside(m_namespace->name());
    if (!inside.entered()) {
        m_error = "cannot enter " + m_namespace->name();
        return;
    }
    // Only this assignment can make m_ok true.
    m_ok = m_simulator->start(m_error);
}

}  // namespace Dadad::Test
