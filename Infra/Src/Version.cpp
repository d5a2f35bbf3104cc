/*
 * Holds a component's version numbers and build date, and runs shell commands in a child process.
 * A CVersion parses its revision and date texts once, at construction; setAppDate uses the same
 * date parser on the shared appDate. systemCall stands apart from both: it spawns the shell,
 * through the launcher when that is installed, and blocks until the child ends.
 */
#include <Infra/Version.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Infra/File.h>

#include "Infra/Src/PrintLogDetail.h"

// POSIX leaves this declaration to the program; systemCall passes it on so that the child inherits
// the environment.
extern char** environ;

namespace Vorna {
namespace Infra {

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLauncher = "/usr/bin/VornaExec";
const char* const kShell = "/bin/sh";
const char* const kSource = "Infra/Src/SystemCall";

#define SYSTEMCALL_PRINT(format, ...)                                                                                  \
    ::Vorna::Infra::logFilter(logLevelError, "DADAD", kSource, "linux_system", __LINE__, "Unknown", format,            \
                              ##__VA_ARGS__)

// Month 1-12 from the first three characters, 13 when none matches.
int monthOf(const char* date)
{
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, kMonths[i], 3) == 0)
            return i + 1;
    }
    return 13;
}

// The date fields from a compiler date text ("Mar 31 2022"); every other field 0. The number of values read.
int applyDate(CTime& date, const char* text)
{
    // Reset first, so that nothing of an earlier date survives a null or short text.
    date = CTime();
    if (text == nullptr)
        return 0;
    // This may run before the length test because strncmp stops at the terminator: "Ma" just gives
    // month 13.
    date.month = monthOf(text);
    if (std::strlen(text) < 4)
        return 0;
    // %d skips leading blanks, so a padded day as in "Jan  5 2022" is read too. A complete date
    // returns 2; the month is not counted.
    const int n = std::sscanf(text + 3, "%d %d", &date.day, &date.year);
    return n < 0 ? 0 : n;
}

int revisionOf(const char* text)
{
    if (text == nullptr)
        return 0;
    if (std::isdigit(static_cast<unsigned char>(text[0])))
        return std::atoi(text);
    int number = 0;
    // For "$Rev: 1234 $" the set takes "$Rev:", %d skips the blank and reads 1234. The suppressed
    // part is not counted, so success is 1.
    if (std::sscanf(text, "%*[$a-zA-Z:]%d", &number) != 1)
        number = 0;
    return number;
}

}  // namespace

CTime CVersion::appDate(2000, 1, 1, 0, 0, 0);

CVersion::CVersion(const char* name, int major, int minor, int revision, const char* revisionText, const char* dateText)
    : m_name{}
    , m_major(major)
    , m_minor(minor)
    , m_revision(revision)
    , m_svn(revisionOf(revisionText))
    , m_date()
{
    std::snprintf(m_name, sizeof(m_name), "%s", name == nullptr ? "" : name);
    applyDate(m_date, dateText);
}

void CVersion::print() const
{
    INFRA_PRINT(logLevelInfo, "Infra/Src/Version", "[*] %s %d.%d.%d.%d Built in %d/%2d/%2d [*]\n", m_name, m_major,
                m_minor, m_revision, m_svn, m_date.year, m_date.month, m_date.day);
}

int CVersion::setAppDate(const char* date)
{
    // A null date also replaces the previous appDate, with an empty one, and returns 0.
    return applyDate(appDate, date);
}

// Returns 1 for a null command, -1 when no child could be made or waited for, otherwise the raw
// wait status: exit code 3 comes back as 3 << 8.
int systemCall(const char* command)
{
    if (command == nullptr)
        return 1;
    // Only the installed launcher: one found relative to the working directory could be planted there.
    const bool launcher = CFile::access(kLauncher, 0);
    if (!launcher) {
        SYSTEMCALL_PRINT("linux_system %s don't exsit, use standard exec, risk : inherited fd not closed, please "
                         "contact component developer, line : %d\n",
                         kLauncher, __LINE__);
    }

    // The child keeps standard input, output and error only.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        SYSTEMCALL_PRINT("vfork() failed>>>>\n");
        return -1;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    char shellPath[] = "/bin/sh";
    char shellName[] = "sh";
    char dashC[] = "-c";
    char* text = ::strdup(command);
    if (text == nullptr) {
        posix_spawn_file_actions_destroy(&actions);
        SYSTEMCALL_PRINT("vfork() failed>>>>\n");
        return -1;
    }
    // The launcher's list carries the shell's path ahead of the arguments that the shell gets when
    // it is spawned directly.
    char* launcherArgs[] = {shellPath, shellName, dashC, text, nullptr};
    char* shellArgs[] = {shellName, dashC, text, nullptr};
    pid_t child = -1;
    const int rc = posix_spawn(&child, launcher ? kLauncher : kShell, &actions, nullptr,
                               launcher ? launcherArgs : shellArgs, environ);
    // The child no longer needs the actions or the command text once posix_spawn has returned, so
    // both go before the result is examined.
    posix_spawn_file_actions_destroy(&actions);
    std::free(text);
    if (rc != 0) {
        // the program could not be run: as a child that failed to execute it
        if (rc == ENOENT || rc == EACCES || rc == ENOEXEC || rc == ENOTDIR || rc == ELOOP)
            return 127 << 8;
        SYSTEMCALL_PRINT("vfork() failed>>>>\n");
        return -1;
    }

    int status = -1;
    for (;;) {
        if (::waitpid(child, &status, 0) >= 0)
            return status;
        // A signal only interrupts the wait, which is then repeated; other errors, such as ECHILD
        // when SIGCHLD is ignored, end it.
        if (errno != EINTR)
            return -1;
    }
}

int getCurrectProcessID()
{
    return static_cast<int>(::getpid());
}

}  // namespace Infra
}  // namespace Vorna
