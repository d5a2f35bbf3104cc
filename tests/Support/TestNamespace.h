// A network namespace of one test's own, with one veth pair, that single threads of the test enter.
#pragma once

#include <string>

namespace Dadad::Test {

// Makes "ddk<pid>-<n>" with lo up and a veth pair v0/v1 (both up; v0 with the given IPv4 address and
// fd77::1/64, routes for IPv4 multicast and a default route over v0), so that broadcast and multicast
// stay inside it. Removed by the
// destructor; namespaces of earlier runs whose process is gone are removed on creation. Needs root.
class CTestNamespace
{
public:
    explicit CTestNamespace(const std::string& cardCidr = "10.77.0.1/24");
    ~CTestNamespace();
    CTestNamespace(const CTestNamespace&) = delete;
    CTestNamespace& operator=(const CTestNamespace&) = delete;

    // False (with the reason in error()) when the namespace could not be made.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::string m_error;
    bool m_ok = false;
};

// Moves the calling thread into a namespace for its lifetime and back out at the end. Sockets keep the
// namespace they were made in, so a test makes its sockets inside the scope and may use them after it.
// Threads started inside the scope inherit the namespace.
class CNamespaceScope
{
public:
    explicit CNamespaceScope(const std::string& name);
    ~CNamespaceScope();
    CNamespaceScope(const CNamespaceScope&) = delete;
    CNamespaceScope& operator=(const CNamespaceScope&) = delete;

    bool entered() const { return m_entered; }

private:
    int m_original = -1;
    bool m_entered = false;
};

}  // namespace Dadad::Test
