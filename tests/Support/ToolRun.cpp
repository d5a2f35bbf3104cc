/*
 * Feeds a child program from a temporary file, gathers its output through a pipe until end of file
 * or the deadline, and reports success by exit status. The two hexadecimal helpers convert between
 * raw bytes and the text form such tools print.
 */
#include "Support/ToolRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Dadad::Test {

namespace {

// Standard input comes from an unlinked temporary file, so that the tool never blocks on a pipe that
// this process would have to write and read at once.
int inputFile(const std::string& input)
{
    char path[] = "/tmp/dadad-toolrun.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return -1;
    ::unlink(path);
    // write may take fewer bytes than asked, so the loop goes on from what is done. Empty input
    // skips it, and the tool meets end of file at once.
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += size_t(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    // The offset is back at 0 because the child's copy shares it and would otherwise start at the
    // end. The caller owns the descriptor.
    return fd;
}

}  // namespace

bool runTool(const std::vector<std::string>& argv, const std::string& input, std::string& output, int timeoutMs)
{
    output.clear();
    if (argv.empty())
        return false;
    const int in = inputFile(input);
    if (in < 0)
        return false;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in);
        return false;
    }
    // The argument array is made before the fork, so the child does not allocate memory between
    // fork and exec. It points into argv's strings.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out[1]);
    // Reached in the parent alone, since the child either execs or exits with 127, which the final
    // status test reports as false.
    if (pid < 0) {
        ::close(out[0]);
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char chunk[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(out[0], chunk, sizeof(chunk));
        if (n <= 0)
            break;
        // Standard error is not redirected, so messages there stay out of output. On a timeout,
        // output keeps what arrived before it.
        output.append(chunk, size_t(n));
    }
    ::close(out[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string toHex(const void* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: 0x2f gives 2 and then 15, so "2f". Unsigned bytes keep both indexes
        // within 0 to 15.
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0xF]);
    }
    return hex;
}

std::vector<unsigned char> fromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    // Takes two digits a step: "0aff" gives 0x0a and 0xff, and empty text gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

}  // namespace Dadad::Test
