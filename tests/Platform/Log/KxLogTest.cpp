#include "Log/KxLog.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using KXlog4cpp::CKxLog;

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
        m_dir = "/tmp/kxlogtest." + std::to_string(::getpid());
        ::mkdir(m_dir.c_str(), 0700);
        CKxLog::LoadDefault();
    }
    void TearDown() override
    {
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
        out << "log4cpp.rootCategory=ERROR\n"
               "log4cpp.category.dadad=WARN, F\n"
               "log4cpp.appender.F=FileAppender\n"
               "log4cpp.appender.F.fileName="
            << m_dir
            << "/dadad.log\n"
               "log4cpp.appender.F.layout=PatternLayout\n"
               "log4cpp.appender.F.layout.ConversionPattern=%p %m%n\n";
        return path;
    }
    std::string m_dir;
};

TEST_F(CKxLogTest, DefaultWritesOnlyErrorsToStandardError)
{
    CKxLog& log = CKxLog::Logger_dadad();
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
    ASSERT_TRUE(CKxLog::LoadConfig(writeWarnToFileConfig().c_str()));
    CKxLog& log = CKxLog::Logger_dadad();
    EXPECT_TRUE(log.isLevelEnabled(400));
    EXPECT_FALSE(log.isLevelEnabled(700));

    ::testing::internal::CaptureStderr();
    log.Log(300, "an error");
    log.Log(400, "a warning");
    log.Log(700, "a detail");
    const std::string err = ::testing::internal::GetCapturedStderr();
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
    const SCase cases[] = {
        {"absent", ""},
        {"unknown appender class", "log4cpp.category.dadad=DEBUG, X\nlog4cpp.appender.X=NoSuchAppender\n"},
        {"appender without a class", "log4cpp.category.dadad=DEBUG, Y\n"},
    };
    const std::string path = m_dir + "/log.properties";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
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
    ASSERT_TRUE(CKxLog::LoadConfig(writeWarnToFileConfig().c_str()));
    const std::string longText(3000, 'x');
    CKxLog::Logger_dadad().Log(300, "%s|end", longText.c_str());
    const std::string file = readFile(m_dir + "/dadad.log");
    // "ERROR " + 511 characters of the message + newline
    const size_t start = file.find("ERROR ");
    ASSERT_NE(start, std::string::npos);
    const size_t end = file.find('\n', start);
    EXPECT_EQ(end - start - 6, size_t(CKxLog::kMessageBytes - 1));
    EXPECT_EQ(file.find("|end"), std::string::npos);
}

TEST_F(CKxLogTest, MacroPrefixesFileLineFunctionAndSkipsDisabledArguments)
{
    ASSERT_TRUE(CKxLog::LoadConfig(writeWarnToFileConfig().c_str()));
    int evaluated = 0;
    auto sideEffect = [&evaluated] { return ++evaluated; };
    KXLOG_DETAIL("detail %d", sideEffect());
    EXPECT_EQ(evaluated, 0);
    const int line = __LINE__ + 1;
    KXLOG_WARN("camera %s offline", "CAM0");
    const std::string file = readFile(m_dir + "/dadad.log");
    const std::string expected = "[KxLogTest.cpp(" + std::to_string(line) + ") TestBody] camera CAM0 offline";
    EXPECT_NE(file.find(expected), std::string::npos) << file;
}

}  // namespace
