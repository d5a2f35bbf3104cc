// CHostRoot: where host enumeration reads the kernel's file systems (sysfs, procfs, usbfs) and finds
// the programs it runs; the machine's own root, or a fixture tree that tests lay out like it.
#pragma once

#include <string>
#include <utility>

namespace Vorna {
namespace HostFs {

// A plain value. The library itself always uses the machine's root; only tests pass another.
class CHostRoot
{
public:
    // "" (or "/") is the machine's root; anything else is a directory standing in for "/".
    explicit CHostRoot(std::string root = "")
        : m_root(std::move(root))
    {
        while (!m_root.empty() && m_root.back() == '/')
            m_root.pop_back();
    }

    // absolute ("/sys/bus/usb/devices") below this root.
    std::string path(const std::string& absolute) const { return m_root + absolute; }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

}  // namespace HostFs
}  // namespace Vorna
