/*
 * Makes a network namespace lose chosen UDP packets by installing an nftables table of its own
 * there, which the destructor deletes again; the two factories differ only in table name and
 * match.
 */
#include "PacketDrop.h"

#include "TestNet.h"

namespace Dadad::Test {
namespace {

constexpr unsigned kNftSeconds = 20;
const char* const kGvcpPort = "3956";

}  // namespace

CPacketDrop CPacketDrop::gvcp(const std::string& deviceNamespace)
{
    return CPacketDrop(deviceNamespace, "ddgvcpdrop", {"udp", "dport", kGvcpPort});
}

CPacketDrop CPacketDrop::discovery(const std::string& deviceNamespace)
{
    return CPacketDrop(deviceNamespace, "ddnodiscovery", {"ip", "daddr", "255.255.255.255", "udp", "dport", kGvcpPort});
}

CPacketDrop::CPacketDrop(const std::string& deviceNamespace, const std::string& table,
                         const std::vector<std::string>& match)
    : m_namespace(deviceNamespace)
    , m_table(table)
{
    // a table left by an interrupted run would hold a second rule
    remove();
    // For gvcp() the finished rule reads: add rule inet ddgvcpdrop in udp dport 3956 drop.
    std::vector<std::string> rule = {"add", "rule", "inet", m_table, "in"};
    rule.insert(rule.end(), match.begin(), match.end());
    rule.push_back("drop");
    // The chain needs the table and the rule needs the chain; the first command that fails ends
    // the sequence and leaves m_ok false.
    m_ok = nft({"add", "table", "inet", m_table}) &&
           nft({"add", "chain", "inet", m_table, "in", "{ type filter hook input priority 0; }"}) && nft(rule);
}

CPacketDrop::~CPacketDrop()
{
    remove();
}

void CPacketDrop::remove()
{
    // The result is ignored because on a fresh start there is no table to delete.
    nft({"delete", "table", "inet", m_table});
}

bool CPacketDrop::nft(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"ip", "netns", "exec", m_namespace, "nft"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, kNftSeconds).status == 0;
}

}  // namespace Dadad::Test
