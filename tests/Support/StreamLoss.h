// Drops a share of the stream packets leaving a device's network namespace while it lives, through an
// nftables table of its own there; GVCP (port 3956) passes. Header-only.
#pragma once

#include <string>
#include <vector>

#include "Support/TestNet.h"

namespace Dadad::Test {

class CStreamLoss
{
public:
    CStreamLoss(const std::string& deviceNamespace, int perThousand)
        : m_namespace(deviceNamespace)
    {
        remove();  // a table left by an interrupted run would hold a second rule
        m_ok = nft({"add", "table", "inet", kTable}) &&
               nft({"add", "chain", "inet", kTable, "out", "{ type filter hook output priority 0; }"}) &&
               nft({"add", "rule", "inet", kTable, "out", "udp", "sport", "!=", "3956", "numgen", "random", "mod",
                    "1000", "<", std::to_string(perThousand), "counter", "drop"});
    }
    ~CStreamLoss() { remove(); }
    CStreamLoss(const CStreamLoss&) = delete;
    CStreamLoss& operator=(const CStreamLoss&) = delete;

    bool ok() const { return m_ok; }

private:
    static constexpr const char* kTable = "ddstreamloss";
    static constexpr unsigned kNftSeconds = 20;

    void remove() { nft({"delete", "table", "inet", kTable}); }
    bool nft(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"ip", "netns", "exec", m_namespace, "nft"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, kNftSeconds).status == 0;
    }

    std::string m_namespace;
    bool m_ok = false;
};

}  // namespace Dadad::Test
