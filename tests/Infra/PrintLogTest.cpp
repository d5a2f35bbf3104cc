/*
 * Checks the process-wide print log: level and module filters, the pieces of the line prefix,
 * hooks, the replaceable printer, log files and a hex dump. Most tests send lines through a
 * capture or a printer of their own and compare the text that arrives. Settings go in through the
 * same option words a command line would carry. As they outlive a test, the fixture's TearDown
 * puts them back, and the file fixture adds a temporary directory on top.
 */
#include <Infra/PrintLog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/Thread.h>

#include "Support/PrintCapture.h"

namespace {

using namespace Vorna::Infra;

// setLogFilter with words given as text.
void option(std::vector<std::string> words)
{
    // The pointers lead into words, which is passed by value and lives until this function
    // returns. &w[0] is valid for an empty string too, which "-logpath" needs when it is cleared.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    setLogFilter(static_cast<int>(argv.size()), argv.data());
}

// What a call writes to standard output.
template <class TFn>
std::string standardOutputOf(TFn fn)
{
    // Text already buffered has to leave before the descriptor is swapped, or it would end up in
    // the file and be taken for output of fn.
    std::fflush(stdout);
    char path[] = "/tmp/printlogtest.stdout.XXXXXX";
    const int file = mkstemp(path);
    // Keeps the real standard output open while descriptor 1 points at the file.
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    fn();
    // Flushed while descriptor 1 still points at the file; after the swap back, the buffered text
    // would go to the real output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Opened by name, so reading starts at the beginning and not where the writing stopped. The
    // name must therefore exist until the unlink below.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    close(file);
    unlink(path);
    return text.str();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

PrintOptions bare()
{
    // The braces zero the members that are not set here.
    PrintOptions options{};
    options.hideTime = options.hideColor = options.hideLibName = options.hideLevel = true;
    return options;
}

// The print log is process-wide: every test leaves it as it was at load.
class PrintLogTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A test that changes a switch not listed here has to restore it itself, as ModuleFilter
        // does with its module levels.
        setPrintLogLevel(logLevelWarn);
        setPrintOptions(PrintOptions{});
        option({"-logtime", "on"});
        option({"-logthread", "on"});
        option({"-logversion", "off"});
        option({"-logfunction", "off"});
        option({"-logpath", ""});
        option({"-logsize", "0"});
        option({"-lognum", "1"});
        // An empty function takes the printer away, which sends lines to standard output again.
        setLogPrinter(TFunction1<void, const char*>());
    }
};

TEST_F(PrintLogTest, LevelsDecideWhatIsWritten)
{
    Dadad::Test::CPrintCapture capture(logLevelWarn);  // the level at load
    struct SCase
    {
        int level;
        bool written;
    };
    // Lower numbers are more severe, and the warn level lets 1 to 3 through. -1 would pass a plain
    // "not above the level" comparison, so it needs a check of its own.
    const SCase cases[] = {{1, true},  {2, true},  {3, true},  {4, false},
                           {5, false}, {6, false}, {7, false}, {-1, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.level);
        capture.clear();
        const int n = logFilter(c.level, "DADAD", "Infra/Src/Here", "fn", 12, "Unknown", "level %d", c.level);
        EXPECT_EQ(c.written, n > 0);
        EXPECT_EQ(c.written ? 1u : 0u, capture.lines().size());
    }
    // At level 0 even level 1, the most severe, is silent.
    setPrintLogLevel(0);
    for (int level = 1; level <= 6; ++level)
        EXPECT_EQ(0, logFilter(level, "DADAD", "f", "fn", 1, "", "x"));
}

TEST_F(PrintLogTest, PrefixPieces)
{
    Dadad::Test::CPrintCapture capture;
    option({"-logversion", "on"});
    option({"-logfunction", "on"});
    // Of the path only the last part, Semaphore, reaches the line. The return value is the length
    // of the whole line, with its newline.
    const int n = logFilter(logLevelError, "DADAD", "Infra/Src/Semaphore", "pend", 77, "1.2", "[%s:%d] text", "s", 1);
    ASSERT_EQ(1u, capture.lines().size());
    const std::string line = capture.lines()[0];
    EXPECT_EQ(static_cast<int>(line.size()), n);
    const std::string expected =
        "[DADAD] [ver:1.2] error Semaphore pend 77 tid:" + std::to_string(CThread::getCurrentThreadID()) +
        " [s:1] text\n";
    // hh:mm:ss| in front
    ASSERT_GE(line.size(), 9u);
    // The time takes the eight characters 0 to 7 and the bar is at 8. The comparison starts at 9,
    // so it does not depend on the clock.
    EXPECT_EQ('|', line[8]);
    EXPECT_EQ(expected, line.substr(9));

    capture.clear();
    // These calls pass no version, file or function, and the first two no library name either, so
    // the brackets in the prefix stay empty.
    Vorna::Infra::logWarn("fixed %d", 3);
    ::logInfo("global");
    Vorna::Infra::logLibName(logLevelError, "LIB", "tagged");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[] [ver:] warn   tid:"));  // fixed-level words and pieces
    EXPECT_NE(std::string::npos, lines[1].find("info  "));
    EXPECT_NE(std::string::npos, lines[2].find("[LIB] [ver:] error  tid:"));
}

TEST_F(PrintLogTest, LinesAreCutAndEnded)
{
    Dadad::Test::CPrintCapture capture;
    // With the thread piece switched off as well, nothing but the message is left of a line.
    setPrintOptions(bare());
    option({"-logthread", "off"});
    Vorna::Infra::logFatal("no newline");
    // The text is cut to 8189 characters and still gets its newline, 8190 in all, which is also
    // what the call returns.
    const std::string huge(10000, 'm');
    const int n = Vorna::Infra::logFatal("%s", huge.c_str());
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("no newline\n", lines[0]);
    EXPECT_EQ(std::string(8189, 'm') + "\n", lines[1]);
    EXPECT_EQ(8190, n);
    // time stays hidden while its switch is off
    setPrintOptions(PrintOptions{});
    option({"-logtime", "off"});
    capture.clear();
    Vorna::Infra::logFatal("x");
    EXPECT_EQ(0u, capture.lines()[0].find("[] fatal "));
}

TEST_F(PrintLogTest, ModuleFilter)
{
    Dadad::Test::CPrintCapture capture;
    option({"-logmodule", "DADAD"});  // three words needed: nothing changes
    option({"-logmodule", "DADAD", "off"});
    EXPECT_EQ(0, logFilter(logLevelError, "DADAD", "f", "fn", 1, "", "hidden"));
    EXPECT_GT(logFilter(logLevelError, "OTHER", "f", "fn", 1, "", "shown"), 0);
    EXPECT_GT(Vorna::Infra::logFatal("not checked"), 0);
    // Level 1 lets only fatal lines of this module through, although the global level would allow
    // an error.
    option({"-logmoduleLevel", "OTHER", "1"});
    EXPECT_EQ(0, logFilter(logLevelError, "OTHER", "f", "fn", 1, "", "too verbose"));
    EXPECT_GT(logFilter(logLevelFatal, "OTHER", "f", "fn", 1, "", "fatal passes"), 0);

    ModulePrintLevel modules[256];
    // Preset to -1 so that the number found afterwards must come from the call.
    int count = -1;
    getLogModules(modules, count);
    ASSERT_EQ(2, count);
    EXPECT_STREQ("DADAD", modules[0].name);
    EXPECT_EQ(logLevelNone, modules[0].level);
    EXPECT_STREQ("OTHER", modules[1].name);
    EXPECT_EQ(logLevelFatal, modules[1].level);
    // a tag first seen now is entered with level 6
    logFilter(logLevelError, "NEWTAG", "f", "fn", 1, "", "x");
    getLogModules(modules, count);
    ASSERT_EQ(3, count);
    // The new tag sits between DADAD and OTHER, so the list is ordered by name and not by time of
    // entry. An index found earlier may be out of date after a new tag.
    EXPECT_STREQ("NEWTAG", modules[1].name);
    EXPECT_EQ(logLevelDebug, modules[1].level);
    // back to letting everything through
    option({"-logmodule", "DADAD", "ON"});
    option({"-logmoduleLevel", "OTHER", "6"});
    // The upper-case ON above counts like the lower-case word.
    EXPECT_GT(logFilter(logLevelError, "DADAD", "f", "fn", 1, "", "shown again"), 0);
}

TEST_F(PrintLogTest, HooksAndPrinter)
{
    struct SHook
    {
        bool onLine(const char* line)
        {
            lines.emplace_back(line);
            return true;
        }
        std::vector<std::string> lines;
    } hook;
    const TFunction1<bool, const char*> h(&SHook::onLine, &hook);
    // Detaching a hook that was never attached reports false.
    EXPECT_FALSE(detachPrint(h));
    EXPECT_TRUE(attachPrint(h));
    // A hook is recognised by its object and method: a delegate built anew from the same pair
    // counts as the same hook and is refused.
    EXPECT_FALSE(attachPrint(TFunction1<bool, const char*>(&SHook::onLine, &hook)));
    {
        // The capture and the hook both get the line, so a hook does not take lines away from the
        // printer.
        Dadad::Test::CPrintCapture capture;
        Vorna::Infra::logFatal("to both");
        EXPECT_EQ(1u, capture.lines().size());
    }
    EXPECT_TRUE(detachPrint(h));
    // With the hook detached, this line must not raise the count of 1 checked next.
    logFilter(logLevelError, "DADAD", "f", "fn", 1, "", "not hooked");
    ASSERT_EQ(1u, hook.lines.size());
    EXPECT_NE(std::string::npos, hook.lines[0].find("to both"));
}

// A printer's object may go once it is replaced: the replacement waits for a call of it under way.
TEST_F(PrintLogTest, ReplacingAPrinterWaitsForItsCallUnderWay)
{
    struct SSlowPrinter
    {
        void print(const char*)
        {
            entered = true;
            // The limit of 5000 rounds ends the wait after some seconds, so a failing test
            // finishes and does not hang.
            for (int i = 0; i < 5000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done = true;
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> done{false};
    } printer;
    setLogPrinter(TFunction1<void, const char*>(&SSlowPrinter::print, &printer));
    std::thread writer([] { Vorna::Infra::logFatal("slow line"); });
    // The replacement must start only once the printer is surely inside its call.
    for (int i = 0; i < 5000 && !printer.entered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(printer.entered.load());
    std::atomic<bool> replaced{false};
    std::thread replacer([&replaced] {
        setLogPrinter(TFunction1<void, const char*>());
        replaced = true;
    });
    // Gives the replacer time to return too early. A correct one is still blocked here, because
    // release has not been set.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced.load()) << "returned while the former printer still ran";
    // The printer has to be let go before the joins, as the replacer waits for it to finish.
    printer.release = true;
    replacer.join();
    writer.join();
    EXPECT_TRUE(printer.done.load());
}

// The library installs a printer that discards everything: then nothing at all reaches standard output.
TEST_F(PrintLogTest, StandardOutputOnlyWithoutAPrinter)
{
    const std::string plain =
        standardOutputOf([] { logFilter(logLevelError, "DADAD", "f", "fn", 1, "", "to stdout"); });
    // The line is wrapped in terminal colour sequences: red on black in front, and the reset after
    // the newline.
    EXPECT_NE(std::string::npos, plain.find("\033[31;40m"));
    EXPECT_NE(std::string::npos, plain.find("to stdout\n\033[0m"));

    struct SSilent
    {
        static void discard(const char*) {}
    };
    // A plain static function, so this printer has no object that must outlive it.
    setLogPrinter(TFunction1<void, const char*>(&SSilent::discard));
    const std::string silent = standardOutputOf([] {
        logFilter(logLevelError, "DADAD", "f", "fn", 1, "", "discarded");
        Vorna::Infra::logFatal("discarded too");
    });
    EXPECT_EQ("", silent);
}

// Gives each test a temporary directory for log files and a printer that discards lines, so the
// file is the only place where the text can be checked. Options are stripped down to the bare
// message, which makes file sizes predictable.
class PrintLogFileTest : public PrintLogTest
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char dir[] = "/tmp/printlogtest.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        m_prefix = m_dir + "/log";
        setLogPrinter(TFunction1<void, const char*>(&PrintLogFileTest::discard));
        setPrintOptions(bare());
        option({"-logthread", "off"});
    }
    void TearDown() override
    {
        // The base class clears the log path first, and the log is cleaned up before its files are
        // removed. rmdir works only on an empty directory, so the unlinks come before it.
        PrintLogTest::TearDown();
        logCleanup();
        for (int i = 0; i < 4; ++i)
            unlink(file(i).c_str());
        rmdir(m_dir.c_str());
    }
    // Follows the names the log gives its files: the prefix, the index from 0 and ".log", as in
    // log0.log.
    std::string file(int index) const { return m_prefix + std::to_string(index) + ".log"; }
    static void discard(const char*) {}

    std::string m_dir;
    std::string m_prefix;
};

TEST_F(PrintLogFileTest, ZeroSizeLimitKeepsOnlyTheLastLine)
{
    // The limit is still 0 with a single file, so the file counts as full before each line and is
    // begun again.
    option({"-logpath", m_prefix});
    Vorna::Infra::logFatal("first");
    Vorna::Infra::logFatal("second");
    logCleanup();
    EXPECT_EQ("second\n", readFile(file(0)));
}

TEST_F(PrintLogFileTest, FilesRotateAtTheSizeLimit)
{
    option({"-lognum", "0"});    // becomes 1
    option({"-logsize", "-5"});  // becomes 0
    option({"-lognum", "3"});
    option({"-logsize", "1"});  // 1024 bytes
    option({"-logpath", m_prefix});
    const std::string line(99, 'a');  // 100 bytes with the newline
    // Ten lines make 1000 bytes, still below 1024, so the eleventh goes into the same file and
    // brings it to 1100. The 25 lines thus spread as 11, 11 and 3.
    for (int i = 0; i < 25; ++i)
        Vorna::Infra::logFatal("%s", line.c_str());
    logCleanup();
    struct stat info;
    ASSERT_EQ(0, stat(file(0).c_str(), &info));
    EXPECT_EQ(1100, info.st_size);  // written until it held at least the limit
    ASSERT_EQ(0, stat(file(1).c_str(), &info));
    EXPECT_EQ(1100, info.st_size);
    ASSERT_EQ(0, stat(file(2).c_str(), &info));
    EXPECT_EQ(300, info.st_size);
    // Three files were allowed, so index 3 must not exist.
    EXPECT_NE(0, stat(file(3).c_str(), &info));
}

TEST_F(PrintLogFileTest, ContinuesWithTheNewestFile)
{
    {
        // The unnamed stream closes at the end of the statement, which writes the text and sets
        // the file's time.
        std::ofstream(file(0)) << "old\n";
    }
    sleep(1);  // a later modification time
    {
        std::ofstream(file(1)) << "newer\n";
    }
    option({"-lognum", "3"});
    option({"-logsize", "1"});
    option({"-logpath", m_prefix});
    // The newest file holds 6 bytes, well under the limit of 1024, so the line is added to it and
    // the older file stays untouched.
    Vorna::Infra::logFatal("appended");
    logCleanup();
    EXPECT_EQ("newer\nappended\n", readFile(file(1)));
    EXPECT_EQ("old\n", readFile(file(0)));
}

TEST_F(PrintLogTest, HelpersAndDump)
{
    char out[16];
    std::memset(out, 'Z', sizeof(out));
    // Three characters of the name plus the brackets and a space give 6. No terminator is written,
    // which is why out[6] keeps its Z and the caller has to use the returned length.
    EXPECT_EQ(6u, addLibName("abcdef", out, 3));
    EXPECT_EQ("[abc] ", std::string(out, 6));
    EXPECT_EQ('Z', out[6]);
    EXPECT_EQ(3u, addLibName("", out, 3));
    EXPECT_EQ("[] ", std::string(out, 3));

    Dadad::Test::CPrintCapture capture;
    setPrintOptions(bare());
    // A row shows 16 bytes, so 20 bytes give a full row and one of four.
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<unsigned char>('a' + i);
    bytes[1] = 0x7B;  // shown as '.'
    dumpHex(bytes, sizeof(bytes));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(3u, lines.size());  // row, the blank line after the first row, row
    // The search starts at the colon, so whatever stands before it in the row is left open.
    EXPECT_NE(std::string::npos, lines[0].find(": 61 7b 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70   a.cdefghijklmnop"));
    EXPECT_NE(std::string::npos, lines[2].find(": 71 72 73 74   qrst"));

    capture.clear();
    option({"-h"});
    EXPECT_EQ(0u, capture.lines().size());  // the usage goes to standard output only
}

// Threads writing while others change the settings, the hooks and the log file.
TEST_F(PrintLogFileTest, ConcurrentWritersAndSettings)
{
    struct SHook
    {
        bool onLine(const char*)
        {
            ++lines;
            return true;
        }
        // Atomic because several writers can be inside the hook at the same time.
        std::atomic<int> lines{0};
    } hook;
    // The unit is 1024 bytes, so this allows 1 MiB per file.
    option({"-logsize", "1024"});
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&stop] {
            // Writers end at the flag or after 20000 lines, whichever comes first.
            for (int i = 0; i < 20000 && !stop.load(); ++i)
                logFilter(logLevelError, "DADAD", "f", "fn", 1, "", "line");
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            // The hook comes and goes while lines are being written. The object itself is declared
            // before the threads and outlives them all.
            const TFunction1<bool, const char*> h(&SHook::onLine, &hook);
            attachPrint(h);
            // Odd rounds clear the path and even rounds set it, so the log file is switched on and
            // off under the writers.
            option({"-logpath", i % 2 == 0 ? m_prefix : std::string()});
            option({"-logtime", i % 3 == 0 ? "off" : "on"});
            setPrintOptions(i % 2 == 0 ? bare() : PrintOptions{});
            detachPrint(h);
        }
        stop = true;
    });
    for (std::thread& t : threads)
        t.join();
    // The count may be 0 if no line fell between an attach and its detach. What matters is that
    // all the threads get through.
    EXPECT_GE(hook.lines.load(), 0);
}

}  // namespace
