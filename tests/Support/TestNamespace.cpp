/*
 * Builds a throwaway network namespace by running the ip tool, and switches single threads into it
 * with setns. Creation first deletes namespaces whose owner process is gone, then runs the set-up
 * commands in order, stops at the first that fails and keeps that command and its output as the
 * error. A scope finds the namespace through its name under /var/run/netns, so it must begin while
 * the namespace object still lives.
 */
#include "TestNamespace.h"

#include <atomic>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "TestNet.h"

namespace Dadad::Test {
namespace {

const char* const kPrefix = "ddk";
constexpr unsigned kCommandSeconds = 20;

bool run(const std::vector<std::string>& argv, std::string& error)
{
    const SCommandResult result = runCommand(argv, kCommandSeconds);
    if (result.status == 0)
        return true;
    std::ostringstream text;
    for (const std::string& word : argv)
        text << word << ' ';
    text << "-> " << result.status << ": " << result.output;
    error = text.str();
    return false;
}

// Namespaces "ddk<pid>-<n>" of processes that no longer run.
void removeStale()
{
    const SCommandResult listed = runCommand({"ip", "netns", "list"}, kCommandSeconds);
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.compare(0, 3, kPrefix) != 0)
            continue;
        // For "ddk4312-0" the dash is at 7, so the pid text is the 4 characters from index 3,
        // "4312". A dash at 3 would leave it empty, and std::stol would throw.
        const size_t dash = name.find('-');
        if (dash == std::string::npos || dash <= 3)
            continue;
        const std::string pidText = name.substr(3, dash - 3);
        if (pidText.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(pidText));
        // Signal 0 delivers nothing and just tests whether the pid exists. This process's own
        // namespaces are kept, since a test program may hold several at once.
        if (pid != ::getpid() && ::kill(pid, 0) != 0)
            runCommand({"ip", "netns", "del", name}, kCommandSeconds);
    }
}

}  // namespace

CTestNamespace::CTestNamespace(const std::string& cardCidr)
{
    // Tells apart the namespaces of one process, also when several threads make them; the pid
    // tells apart processes.
    static std::atomic<int> s_sequence{0};
    removeStale();
    m_name = kPrefix + std::to_string(::getpid()) + "-" + std::to_string(s_sequence++);
    if (!run({"ip", "netns", "add", m_name}, m_error))
        return;
    // veth ends are made inside the namespace: nothing appears in the machine's own
    m_ok = run({"ip", "-n", m_name, "link", "set", "lo", "up"}, m_error) &&
           run({"ip", "-n", m_name, "link", "add", "v0", "type", "veth", "peer", "name", "v1"}, m_error) &&
           run({"ip", "-n", m_name, "addr", "add", cardCidr, "dev", "v0"}, m_error) &&
           run({"ip", "-n", m_name, "addr", "add", "fd77::1/64", "dev", "v0", "nodad"}, m_error) &&
           run({"ip", "-n", m_name, "link", "set", "v0", "up"}, m_error) &&
           run({"ip", "-n", m_name, "link", "set", "v1", "up"}, m_error) &&
           run({"ip", "-n", m_name, "route", "add", "224.0.0.0/4", "dev", "v0"}, m_error) &&
           run({"ip", "-n", m_name, "route", "add", "default", "dev", "v0"}, m_error);
}

CTestNamespace::~CTestNamespace()
{
    if (!m_name.empty())
        runCommand({"ip", "netns", "del", m_name}, kCommandSeconds);
}

CNamespaceScope::CNamespaceScope(const std::string& name)
{
    // thread-self rather than self: a network namespace belongs to a thread, and /proc/self would
    // show the main thread's.
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_original >= 0 && target >= 0)
        m_entered = ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

CNamespaceScope::~CNamespaceScope()
{
    // setns acts on the calling thread, so the scope must end on the thread that began it.
    if (m_entered)
        ::setns(m_original, CLONE_NEWNET);
    if (m_original >= 0)
        ::close(m_original);
}

}  // namespace Dadad::Test
