/*
 * Drives the library's one logger through its configurations and checks what reaches standard
 * error, a log file or a CLogCapture. Level and appenders are process-wide state, so the fixture
 * loads the default before and after each test, and a test that loads a file or makes a capture
 * changes what later lines do until the default returns. Standard error is caught with
 * GoogleTest's capture, the file is read back from the fixture's directory, and a CLogCapture
 * hands over lines with their priority. The exit test stands outside the fixture, as its logging
 * happens in a child process that ends with it.
 */
#include "Log/KxLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::SLogLine;
using KXlog4cpp::CKxLog;

// A file that can't be opened gives an empty string, so a search for an expected line then fails
// instead of throwing.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CKxLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's files.
        m_dir = "/tmp/kxlogtest." + std::to_string(::getpid());
        ::mkdir(m_dir.c_str(), 0700);
        CKxLog::LoadDefault();
    }
    void TearDown() override
    {
        // The default comes first so that a file appender set up by the test is replaced before
        // its file is deleted. Both files have to go before rmdir, which removes only an empty
        // directory.
        CKxLog::LoadDefault();
        std::remove((m_dir + "/dadad.log").c_str());
        std::remove((m_dir + "/log.properties").c_str());
        ::rmdir(m_dir.c_str());
    }
    // A properties file that sends the library's category to a file at warning level.
    std::string writeWarnToFileConfig()
    {
        const std::string path = m_dir + "/log.properties";
        std::ofstream out(path);
        // The category gets level WARN and appender F, while the root stays at ERROR. The pattern
        // writes priority, space, message and newline, hence lines such as "WARN a warning".
        out << "log4cpp.rootCategory=ERROR\n"
               "log4cpp.category.dadad=WARN, F\n"
               "log4cpp.appender.F=FileAppender\n"
               "log4cpp.appender.F.fileName="
            << m_dir
            << "/dadad.log\n"
               "log4cpp.appender.F.layout=PatternLayout\n"
               "log4cpp.appender.F.layout.ConversionPattern=%p %m%n\n";
        // The stream is closed when the function returns, so the whole text is on disk before the
        // caller loads it.
        return path;
    }
    std::string m_dir;
};

TEST_F(CKxLogTest, DefaultWritesOnlyErrorsToStandardError)
{
    CKxLog& log = CKxLog::Logger_dadad();
    // Lower numbers are more urgent: a line passes when its number is at most the level of the
    // category, so 300 passes here and 400 does not.
    EXPECT_TRUE(log.isLevelEnabled(300));
    EXPECT_FALSE(log.isLevelEnabled(400));
    EXPECT_FALSE(log.isLevelEnabled(700));
    EXPECT_FALSE(log.isLevelEnabled(800));

    ::testing::internal::CaptureStderr();
    log.Log(300, "error %d", 1);
    log.Log(400, "warning %d", 2);
    log.Log(800, "trace %d", 3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error 1"), std::string::npos) << err;
    EXPECT_EQ(err.find("warning 2"), std::string::npos) << err;
    EXPECT_EQ(err.find("trace 3"), std::string::npos) << err;
}

TEST_F(CKxLogTest, PropertiesFileRoutesCategoryToFileAtItsLevel)
{
    // After a failed load the default would still be active and the checks below would mislead, so
    // the test stops here.
    ASSERT_TRUE(CKxLog::LoadConfig(writeWarnToFileConfig().c_str()));
    CKxLog& log = CKxLog::Logger_dadad();
    EXPECT_TRUE(log.isLevelEnabled(400));
    EXPECT_FALSE(log.isLevelEnabled(700));

    ::testing::internal::CaptureStderr();
    log.Log(300, "an error");
    log.Log(400, "a warning");
    log.Log(700, "a detail");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The appender still has the file open, so this also relies on each line being written out at
    // once.
    const std::string file = readFile(m_dir + "/dadad.log");
    EXPECT_NE(file.find("ERROR an error"), std::string::npos) << file;
    EXPECT_NE(file.find("WARN a warning"), std::string::npos) << file;
    EXPECT_EQ(file.find("a detail"), std::string::npos) << file;
    EXPECT_EQ(err.find("a warning"), std::string::npos) << "the default's stderr appender survived the load";
}

TEST_F(CKxLogTest, MissingOrInvalidFileFailsAndKeepsDefault)
{
    struct SCase
    {
        const char* what;
        std::string content;  // empty: the file does not exist
    };
    // The two files that exist ask for DEBUG on the category. Had a refused file been applied in
    // part, level 700 would be enabled, which the check in the loop would catch.
    const SCase cases[] = {
        {"absent", ""},
        {"unknown appender class", "log4cpp.category.dadad=DEBUG, X\nlog4cpp.appender.X=NoSuchAppender\n"},
        {"appender without a class", "log4cpp.category.dadad=DEBUG, Y\n"},
    };
    const std::string path = m_dir + "/log.properties";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the previous case; the "absent" case then writes none.
        std::remove(path.c_str());
        if (!c.content.empty())
            std::ofstream(path) << c.content;
        EXPECT_FALSE(CKxLog::LoadConfig(path.c_str()));
        EXPECT_TRUE(CKxLog::Logger_dadad().isLevelEnabled(300));
        EXPECT_FALSE(CKxLog::Logger_dadad().isLevelEnabled(700));
    }
    EXPECT_FALSE(CKxLog::LoadConfig(nullptr));
    EXPECT_FALSE(CKxLog::LoadConfig(""));
}

TEST_F(CKxLogTest, LongMessageIsCutAtTheBuffer)
{
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    // The text alone overfills the message buffer, so the "|end" after it has to be lost.
    const std::string longText(3000, 'x');
    CKxLog::Logger_dadad().Log(300, "%s|end", longText.c_str());
    const std::vector<SLogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // One byte of the buffer goes to the terminating zero, so the longest text is kMessageBytes -
    // 1.
    EXPECT_EQ(lines[0].text.size(), size_t(CKxLog::kMessageBytes - 1));
    EXPECT_EQ(lines[0].text.find("|end"), std::string::npos);
}

// Logged texts come from cameras and callers: a conversion in one is text, never a second format.
TEST_F(CKxLogTest, ConversionsInALoggedTextAreWrittenAsTheyStand)
{
    // Used as a format, these would write through %n, read arguments that don't exist, end in the
    // middle of a conversion, shrink "%%" to "%" or pad to a huge width.
    const char* const texts[] = {"%n%s%s%s", "%s%s%s%s%s%s%s%s", "100%", "%%", "%", "%999999999d%x%p%c"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        {
            // The capture lives in a scope of its own because the standard error check below needs
            // the default appender back.
            CLogCapture log(KXlog4cpp::PRIORITY_WARN);
            KXLOG_ERROR("serial [%s]", text);
            CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_WARN, "%s", text);
            const std::vector<SLogLine> lines = log.lines();
            ASSERT_EQ(lines.size(), 2u) << log.dump();
            const std::string tail = std::string(" serial [") + text + "]";
            // The macro puts file, line and function in front, so only the end is compared: for
            // "%" the tail " serial [%]" has 11 characters. std::min covers a line shorter than
            // the tail, where the subtraction would wrap and substr would throw.
            EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - std::min(tail.size(), lines[0].text.size())), tail);
            EXPECT_EQ(lines[1].text, text);
        }
        // through the default's layout to standard error as well
        ::testing::internal::CaptureStderr();
        CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_ERROR, "[%s]", text);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("[") + text + "]\n"), std::string::npos) << err;
    }
}

TEST_F(CKxLogTest, MacroPrefixesFileLineFunctionAndSkipsDisabledArguments)
{
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    int evaluated = 0;
    auto sideEffect = [&evaluated] { return ++evaluated; };
    // The capture's level disables this line, and the macro must find that out before it evaluates
    // its arguments; otherwise the counter would be 1.
    KXLOG_DETAIL("detail %d", sideEffect());
    EXPECT_EQ(evaluated, 0);
    // The macro call has to stay on the very next line, as the expected prefix contains its line
    // number.
    const int line = __LINE__ + 1;
    KXLOG_WARN("camera %s offline", "CAM0");
    // TestBody is the member function that TEST_F generates around this body, so it is what the
    // macro sees as the current function.
    const std::string expected = "[KxLogTest.cpp(" + std::to_string(line) + ") TestBody] camera CAM0 offline";
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, expected), 1u) << log.dump();
    EXPECT_EQ(log.lines().size(), 1u) << log.dump();
}

// The capture is what the other tests read the library's lines through: it must see each line once,
// with its priority, from any thread, keep standard error quiet and leave the default behind.
TEST_F(CKxLogTest, CaptureRecordsEachLineWithItsPriorityFromAnyThreadAndRestoresTheDefault)
{
    ::testing::internal::CaptureStderr();
    {
        CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
        EXPECT_TRUE(CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_DETAIL));
        EXPECT_FALSE(CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_TRACE));
        CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_ERROR, "an error %d", 1);
        // Joining at once fixes the order of the lines, so the thread's line is surely the second.
        std::thread([] { CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_DETAIL, "a detail from a thread"); }).join();
        CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_TRACE, "a trace");
        const std::vector<SLogLine> lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << log.dump();
        EXPECT_EQ(lines[0].priority, KXlog4cpp::PRIORITY_ERROR);
        EXPECT_EQ(lines[0].text, "an error 1");
        EXPECT_EQ(lines[1].priority, KXlog4cpp::PRIORITY_DETAIL);
        EXPECT_EQ(lines[1].text, "a detail from a thread");
        EXPECT_EQ(log.count("an error"), 1u);
        // The text matches but the priority does not, so this count has to be 0.
        EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_WARN, "an error"), 0u);
        log.clear();
        EXPECT_TRUE(log.lines().empty());
    }
    // Read after the capture is gone, so its destructor has to be quiet too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_WARN));
    ::testing::internal::CaptureStderr();
    // The level alone doesn't show that the default is back; this line proves that its standard
    // error appender is attached again.
    CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_ERROR, "after the capture");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("after the capture"), std::string::npos);
}

// A configuration loaded while a capture lives takes its appender away; the capture goes quietly.
TEST_F(CKxLogTest, CaptureSurvivesAConfigurationLoadedWhileItLives)
{
    // Held by pointer so that the capture can be destroyed in the middle of the test, after the
    // new configuration has replaced its appender.
    auto log = std::make_unique<CLogCapture>();
    ASSERT_TRUE(CKxLog::LoadConfig(writeWarnToFileConfig().c_str()));
    CKxLog::Logger_dadad().Log(KXlog4cpp::PRIORITY_WARN, "to the file");
    EXPECT_EQ(log->count("to the file"), 0u);
    log.reset();
    // The loaded file had enabled WARN. That it is off now shows that the end of the capture loads
    // the default and doesn't keep the file's settings.
    EXPECT_FALSE(CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_WARN));
}

// A detached library thread may still log while the process exits and log4cpp deletes its
// categories; the line must be dropped, not written through a freed category.
TEST(CKxLogExitTest, AThreadLoggingThroughExitDoesNotTouchTheDeletedCategory)
{
    // The threadsafe style runs the test program afresh for the child instead of only forking,
    // which would carry over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CKxLog& logger = CKxLog::Logger_dadad();
            std::atomic<bool> started{false};
            std::thread([&logger, &started] {
                // The deadline lets the thread keep logging all through the exit, yet bounds it
                // should the exit hang.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                // Set before the loop, so the main thread calls std::exit only once this thread is
                // running. std::exit does not unwind the stack, so the captured locals stay valid
                // for the detached thread.
                started = true;
                while (std::chrono::steady_clock::now() < end)
                    logger.Log(KXlog4cpp::PRIORITY_DETAIL, "exit %d", 1);  // below the default level
            }).detach();
            while (!started.load())
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
