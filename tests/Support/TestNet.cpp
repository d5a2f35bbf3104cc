/*
 * Turns the environment of the test network into lists indexed by camera or simulator, and acts on
 * those devices in two ways: signals go straight to the recorded process, packet loss goes through
 * the network's tool. A signal is sent after the pid record in the state directory is read afresh
 * and its start time matched against /proc. The tool is started by runCommand, which also serves
 * other helpers that need a child's status and output under a time limit.
 */
#include "TestNet.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Dadad::Test {
namespace {

std::string env(const char* name)
{
    // An unset variable reads as empty text, which leaves present() false and the lists without
    // entries.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

}  // namespace

const CTestNet& CTestNet::instance()
{
    // Built on first use, with initialization that is thread-safe by the language; later changes
    // to the environment go unseen.
    static const CTestNet net;
    return net;
}

CTestNet::CTestNet()
    : m_tool(env("TESTNET_TOOL"))
    , m_state(env("TESTNET_STATE"))
    , m_pcNamespace(env("TESTNET_PC_NS"))
    , m_cameraIps(words(env("TESTNET_CAMERA_IPS")))
    , m_cameraSerials(words(env("TESTNET_CAMERA_SERIALS")))
    , m_cameraNamespaces(words(env("TESTNET_CAMERA_NS")))
    , m_cameraPids(words(env("TESTNET_CAMERA_PIDS")))
    , m_hostCards(words(env("TESTNET_HOST_CARDS")))
    , m_hostIps(words(env("TESTNET_HOST_IPS")))
    , m_simIps(words(env("TESTNET_SIM_IPS")))
    , m_simSerials(words(env("TESTNET_SIM_SERIALS")))
    , m_simNamespaces(words(env("TESTNET_SIM_NS")))
    , m_simPids(words(env("TESTNET_SIM_PIDS")))
    , m_simHostCards(words(env("TESTNET_SIM_HOST_CARDS")))
    , m_simHostIps(words(env("TESTNET_SIM_HOST_IPS")))
    , m_gvsim(env("TESTNET_GVSIM"))
{}

namespace {

// The start time of a live, non-zombie process in clock ticks (field 22 of /proc/PID/stat; the
// command name before it may hold blanks and parentheses); empty when there is none.
std::string processStart(const std::string& pid)
{
    std::ifstream file("/proc/" + pid + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The search runs from the end because the command name may itself contain ") ".
    const size_t nameEnd = stat.rfind(") ");
    if (nameEnd == std::string::npos)
        return "";
    const std::vector<std::string> fields = words(stat.substr(nameEnd + 2));
    // fields[0] is field 3, the state
    if (fields.size() < 20 || fields[0] == "Z")
        return "";
    // Field 22 sits at index 22 - 3 = 19, hence the minimum of 20 fields above.
    return fields[19];
}

}  // namespace

bool CTestNet::cameraAlive(size_t i) const
{
    // The bound keeps a camera index from running on into the simulators' lines of the same
    // record.
    return i < m_cameraPids.size() && signalRecorded(i, 0);
}

bool CTestNet::pauseCamera(size_t i) const
{
    return i < m_cameraPids.size() && signalRecorded(i, SIGSTOP);
}

bool CTestNet::resumeCamera(size_t i) const
{
    return i < m_cameraPids.size() && signalRecorded(i, SIGCONT);
}

bool CTestNet::signalRecorded(size_t line, int signal) const
{
    std::ifstream record(m_state + "/pids");
    std::string text;
    for (size_t n = 0; n <= line; ++n)
        if (!std::getline(record, text))
            return false;
    const std::vector<std::string> fields = words(text);
    // Digits alone pass: atol would turn other text into 0 or a negative pid, which kill takes for
    // a group of processes.
    if (fields.size() < 2 || fields[0].find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string start = processStart(fields[0]);
    if (start.empty() || start != fields[1])
        return false;
    return ::kill(static_cast<pid_t>(std::atol(fields[0].c_str())), signal) == 0;
}

bool CTestNet::simAlive(size_t i) const
{
    return i < m_simPids.size() && signalRecorded(m_cameraPids.size() + i, 0);
}

bool CTestNet::pauseSim(size_t i) const
{
    return i < m_simPids.size() && signalRecorded(m_cameraPids.size() + i, SIGSTOP);
}

bool CTestNet::resumeSim(size_t i) const
{
    return i < m_simPids.size() && signalRecorded(m_cameraPids.size() + i, SIGCONT);
}

bool CTestNet::setLoss(size_t i, unsigned permille) const
{
    if (m_tool.empty() || i >= m_cameraIps.size())
        return false;
    const SCommandResult r = runCommand(
        {m_tool, "loss", "--state", m_state, "--camera", std::to_string(i), "--permille", std::to_string(permille)},
        30);
    return r.status == 0;
}

bool CTestNet::setSimLoss(size_t i, unsigned permille) const
{
    if (m_tool.empty() || i >= m_simIps.size())
        return false;
    const SCommandResult r = runCommand(
        {m_tool, "loss", "--state", m_state, "--sim", std::to_string(i), "--permille", std::to_string(permille)}, 30);
    return r.status == 0;
}

SCommandResult runCommand(const std::vector<std::string>& argv, unsigned timeoutSeconds)
{
    SCommandResult result;
    if (argv.empty())
        return result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's own descriptors are close-on-exec, but the copies on 1 and 2 are not, so those
    // stay open in the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed next; while it stayed open, read would not report the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is taken anew on each pass, so steady output cannot extend the limit. Less
        // than a millisecond rounds down to 0 and counts as expired.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        // Past the cap the data is still read but dropped, so that the child does not block on a
        // full pipe. The size is tested before the append, so the last chunk may end up to 4095
        // bytes beyond 1 MiB.
        if (result.output.size() < (1u << 20))
            result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped after a kill as well, so no zombie is left.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timedOut && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace Dadad::Test
