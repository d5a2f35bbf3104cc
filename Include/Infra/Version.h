// CVersion: the version record every component reports; and the shell-command runner.
#pragma once

#include <Infra/Time.h>

namespace Vorna {
namespace Infra {

class CVersion
{
public:
    // name: its first 31 characters; revision: a leading number, or the number after a keyword such as
    // "$Revision: 1234 $"; date: the compiler's date text ("Mar 31 2022"), month 13 when unknown.
    CVersion(const char* name, int major, int minor, int revision, const char* revisionText, const char* dateText);

    // One print-log line at level 4.
    void print() const;

    // Applies a date text as the constructor does to appDate; the number of values read (day and year).
    static int setAppDate(const char* date);

    const char* getName() const { return m_name; }
    int getMajor() const { return m_major; }
    int getMinor() const { return m_minor; }
    int getRevision() const { return m_revision; }
    int getSvn() const { return m_svn; }
    // Year, month and day; every other field 0.
    const CTime& getDate() const { return m_date; }

    static CTime appDate;

private:
    char m_name[32];
    int m_major;
    int m_minor;
    int m_revision;
    int m_svn;
    CTime m_date;
};

// Runs a shell command line with "/bin/sh -c", through the launcher "/usr/bin/VornaExec" when that exists.
// The child inherits no descriptors but standard input, output and error. Returns the raw wait status
// (exit code x 256 for a normal exit; 127 x 256 when the shell cannot be run), 1 for a null command, -1
// when no child could be made or waited for. Thread-safe.
int systemCall(const char* command);

int getCurrectProcessID();

}  // namespace Infra
}  // namespace Vorna
