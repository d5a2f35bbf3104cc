// What a net test knows of the private test network it runs in (tools/testnet), and helpers to
// drive the network's fake cameras from inside it.
#pragma once

#include <string>
#include <vector>

namespace Dadad::Test {

// Reads the TESTNET_* variables that `testnet exec` sets. Every accessor is empty when the program
// does not run inside a test network; tests then GTEST_SKIP through requireTestNet().
class CTestNet
{
public:
    static const CTestNet& instance();

    bool present() const { return !m_pcNamespace.empty(); }
    const std::string& pcNamespace() const { return m_pcNamespace; }
    const std::vector<std::string>& cameraIps() const { return m_cameraIps; }
    const std::vector<std::string>& cameraSerials() const { return m_cameraSerials; }
    const std::vector<std::string>& cameraNamespaces() const { return m_cameraNamespaces; }
    // The PC card and its address that reach camera i.
    const std::vector<std::string>& hostCards() const { return m_hostCards; }
    const std::vector<std::string>& hostIps() const { return m_hostIps; }

    // True while camera i runs (the fake camera crashes on some reads); a stopped one runs.
    bool cameraAlive(size_t i) const;
    // Stops camera i (SIGSTOP) or lets it go on (SIGCONT): a camera that falls silent without a word
    // and comes back. Only the process the network recorded is signalled, its start time checked as
    // the network's own tool does, so a reused pid never is; false when that process is gone.
    bool pauseCamera(size_t i) const;
    bool resumeCamera(size_t i) const;
    // Drops permille/1000 stream packets leaving camera i; 0 removes the rule.
    bool setLoss(size_t i, unsigned permille) const;

    // The simulators (tools/gvsim) of the network, in their own namespaces; empty without any.
    const std::vector<std::string>& simIps() const { return m_simIps; }
    const std::vector<std::string>& simSerials() const { return m_simSerials; }
    const std::vector<std::string>& simNamespaces() const { return m_simNamespaces; }
    // The PC card that reaches simulator i, and its address.
    const std::vector<std::string>& simHostCards() const { return m_simHostCards; }
    const std::vector<std::string>& simHostIps() const { return m_simHostIps; }
    const std::string& gvsimPath() const { return m_gvsim; }
    bool simAlive(size_t i) const;
    // As pauseCamera and resumeCamera, for simulator i.
    bool pauseSim(size_t i) const;
    bool resumeSim(size_t i) const;
    bool setSimLoss(size_t i, unsigned permille) const;

private:
    CTestNet();
    // Signals the process on line `line` of the network's pid record (cameras, then simulators); signal
    // 0 only asks whether it still runs.
    bool signalRecorded(size_t line, int signal) const;

    std::string m_tool;
    std::string m_state;
    std::string m_pcNamespace;
    std::vector<std::string> m_cameraIps;
    std::vector<std::string> m_cameraSerials;
    std::vector<std::string> m_cameraNamespaces;
    std::vector<std::string> m_cameraPids;
    std::vector<std::string> m_hostCards;
    std::vector<std::string> m_hostIps;
    std::vector<std::string> m_simIps;
    std::vector<std::string> m_simSerials;
    std::vector<std::string> m_simNamespaces;
    std::vector<std::string> m_simPids;
    std::vector<std::string> m_simHostCards;
    std::vector<std::string> m_simHostIps;
    std::string m_gvsim;
};

// Result of a child program run by runCommand.
struct SCommandResult
{
    int status = -1;     // exit status, or -1 when it could not run or was killed
    std::string output;  // standard output and standard error, interleaved
};

// Runs argv (no shell) with a time limit in seconds; output is capped at 1 MiB.
SCommandResult runCommand(const std::vector<std::string>& argv, unsigned timeoutSeconds);

}  // namespace Dadad::Test

// Skips the test when it does not run inside the test network.
#define DADAD_REQUIRE_TESTNET()                                                                                        \
    do {                                                                                                               \
        if (!::Dadad::Test::CTestNet::instance().present())                                                            \
            GTEST_SKIP() << "not inside the test network (run through tools/testnet exec)";                            \
    } while (0)
