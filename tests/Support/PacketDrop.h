// Drops GVCP datagrams reaching a device's network namespace while it lives, through an nftables table
// of its own in that namespace.
#pragma once

#include <string>
#include <vector>

namespace Dadad::Test {

class CPacketDrop
{
public:
    // Every GVCP datagram: the device falls silent, heartbeat included.
    static CPacketDrop gvcp(const std::string& deviceNamespace);
    // Only broadcast discovery commands: the device's unicast traffic (heartbeat, register access)
    // still passes, so a scan misses it while a connection holds.
    static CPacketDrop discovery(const std::string& deviceNamespace);

    ~CPacketDrop();
    // returned by value only through guaranteed elision
    CPacketDrop(const CPacketDrop&) = delete;
    CPacketDrop& operator=(const CPacketDrop&) = delete;

    // False when the rule could not be installed.
    bool ok() const { return m_ok; }
    // Lets the traffic through again before the end of the scope; idempotent.
    void remove();

private:
    CPacketDrop(const std::string& deviceNamespace, const std::string& table, const std::vector<std::string>& match);
    bool nft(const std::vector<std::string>& args) const;

    std::string m_namespace;
    std::string m_table;
    bool m_ok = false;
};

}  // namespace Dadad::Test
