/*
 * Checks the parsing and printing of version records, and the status and isolation of commands run
 * through the shell helper. The version cases feed revision and date texts and read back the
 * parsed parts. The command cases compare raw wait statuses, then plant a decoy program and an
 * open descriptor to show that neither reaches the child.
 */
#include <Infra/Version.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Infra;

TEST(CVersionTest, RevisionAndDateTexts)
{
    struct SCase
    {
        const char* revision;
        int svn;
    };
    // The number is the first run of digits: "$Rev: 77 $" gives 77, "12abc" stops at the letter
    // and gives 12, and a text without digits gives 0.
    const SCase revisions[] = {{"1234", 1234}, {"$Rev: 77 $", 77}, {"$Revision: 1234 $", 1234},
                               {"", 0},        {"no number", 0},   {"12abc", 12}};
    for (const SCase& c : revisions) {
        SCOPED_TRACE(c.revision);
        EXPECT_EQ(c.svn, CVersion("m", 1, 2, 3, c.revision, "Mar 31 2022").getSvn());
    }
    // The name has 40 characters, of which the first 31 are kept.
    const CVersion v("0123456789012345678901234567890123456789", 1, 0, 0, "", "Mar 31 2022");
    EXPECT_EQ(std::string("0123456789012345678901234567890"), v.getName());
    EXPECT_EQ(2022, v.getDate().year);
    EXPECT_EQ(3, v.getDate().month);
    EXPECT_EQ(31, v.getDate().day);
    EXPECT_EQ(0, v.getDate().hour);
    // An unknown month name gives 13, one past December.
    EXPECT_EQ(13, CVersion("m", 1, 0, 0, "", "Xyz  1 2000").getDate().month);
    // The compiler's __DATE__ pads a one-digit day with a space, so two spaces before the day must
    // parse.
    EXPECT_EQ(1, CVersion("m", 1, 0, 0, "", "Dec  1 2000").getDate().day);

    EXPECT_EQ(2, CVersion::setAppDate("Feb  3 2021"));
    EXPECT_EQ(2021, CVersion::appDate.year);
    EXPECT_EQ(2, CVersion::appDate.month);
    EXPECT_EQ(3, CVersion::appDate.day);

    Dadad::Test::CPrintCapture capture;
    CVersion("Infra", 1, 0, 0, "$Rev: 9 $", "Mar  5 2022").print();
    // The revision becomes the fourth part of the version, and month and day are padded to two
    // places.
    EXPECT_EQ(1u, capture.count("[*] Infra 1.0.0.9 Built in 2022/ 3/ 5 [*]"));
}

TEST(SystemCallTest, ExitStatuses)
{
    Dadad::Test::CPrintCapture quiet;
    EXPECT_EQ(1, systemCall(nullptr));
    EXPECT_EQ(0, systemCall("true"));
    // The result is the raw wait status, with the exit code in the second byte: exit 3 gives 3 *
    // 256 = 768.
    EXPECT_EQ(3 * 256, systemCall("exit 3"));
    // 127 is the shell's exit code for a command it cannot find.
    EXPECT_EQ(127 * 256, systemCall("no-such-command-anywhere-here 2>/dev/null"));
    EXPECT_EQ(0, systemCall("test \"$(echo a b)\" = 'a b'"));  // a whole shell command line
}

// A launcher planted in the working directory is not run, and the child inherits no descriptors.
TEST(SystemCallTest, NoLauncherFromTheWorkingDirectoryAndNoInheritedDescriptors)
{
    Dadad::Test::CPrintCapture quiet;
    char dir[] = "/tmp/systemcalltest.XXXXXX";
    // mkdtemp writes the final name over the X characters, so dir has to be a writable array.
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string launcher = std::string(dir) + "/VornaExec";
    const std::string marker = std::string(dir) + "/ran";
    {
        FILE* script = std::fopen(launcher.c_str(), "w");
        ASSERT_NE(nullptr, script);
        // If the script ran, it would show twice: through its exit status of 9 and through the
        // marker file.
        std::fprintf(script, "#!/bin/sh\ntouch '%s'\nexit 9\n", marker.c_str());
        std::fclose(script);
        chmod(launcher.c_str(), 0755);
    }
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
    ASSERT_EQ(0, chdir(dir));
    const int status = systemCall("exit 0");
    // The working directory belongs to the whole process, so it is restored before the results are
    // checked and before the directory is removed.
    ASSERT_EQ(0, chdir(previous));
    EXPECT_EQ(0, status);
    EXPECT_NE(0, access(marker.c_str(), F_OK));

    const int inherited = open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(inherited, 3);
    // $$ is the process ID of the shell itself, so the command looks for the number among the
    // shell's own descriptors and exits 0 when it is not there.
    const std::string check = "test ! -e /proc/$$/fd/" + std::to_string(inherited);
    EXPECT_EQ(0, systemCall(check.c_str()));
    close(inherited);
    // rmdir takes only an empty directory, so the files go first.
    unlink(launcher.c_str());
    unlink(marker.c_str());
    rmdir(dir);
    EXPECT_GT(getCurrectProcessID(), 0);
}

}  // namespace
