// The system object's start-up (logger configuration, banner, version) and the operations that scan
// nothing. No test here discovers GigE Vision or USB3 Vision cameras: that runs only in the test network.
#include "GenICam/Src/InternalSystem.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <HostFs/HostRoot.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenTL/TLSystem.h"
#include "Log/KxLog.h"
#include "U3VStack/Src/U3VSettings.h"

namespace {

using Vorna::GenICam::CInternalSystem;

// A file that cannot be opened gives an empty string and no error, so a missing log shows up as
// text that fails to match.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory to start the library in; false when it cannot be made.
bool enterFreshDirectory(std::string& directory)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/systemstart.XXXXXX";
    // The order matters: chdir takes the name that mkdtemp has just put into the array, and is
    // skipped when no directory was made.
    if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0)
        return false;
    directory = pattern;
    return true;
}

// Runs in a child process of its own: the first getInstance there starts the library.
[[noreturn]] void startWithConfigurationFile()
{
    std::string directory;
    if (!enterFreshDirectory(directory))
        std::exit(2);
    // The stream is a temporary that closes at the end of this statement, so the properties are on
    // disk before getInstance reads them. The relative name lands in the fresh directory because
    // enterFreshDirectory has already changed into it.
    std::ofstream("SDKLOG_default.properties") << "log4cpp.rootCategory=ERROR\n"
                                                  "log4cpp.category.dadad=DEBUG, F\n"
                                                  "log4cpp.appender.F=FileAppender\n"
                                                  "log4cpp.appender.F.fileName="
                                               << directory
                                               << "/dadad.log\n"
                                                  "log4cpp.appender.F.layout=PatternLayout\n"
                                                  "log4cpp.appender.F.layout.ConversionPattern=%m%n\n";
    CInternalSystem::getInstance();
    // EXPECT_EXIT matches its pattern against the child's standard error, so the log file is
    // copied there to be checked.
    std::fprintf(stderr, "%s", readFile(directory + "/dadad.log").c_str());
    std::exit(0);
}

[[noreturn]] void startWithoutConfigurationFile()
{
    std::string directory;
    if (!enterFreshDirectory(directory))
        std::exit(2);
    CInternalSystem& system = CInternalSystem::getInstance();
    KXlog4cpp::CKxLog& logger = KXlog4cpp::CKxLog::Logger_dadad();
    // Exit code 3 keeps a wrong default level apart from a directory that could not be made, which
    // ends with 2.
    if (logger.isLevelEnabled(KXlog4cpp::PRIORITY_DETAIL) || !logger.isLevelEnabled(KXlog4cpp::PRIORITY_ERROR))
        std::exit(3);
    // the default writes errors to standard error, and only errors
    CInternalSystem::CameraList cameras;
    // The cast makes a value that discovery refuses with an error line. That line is the proof
    // that errors reach standard error under the default configuration.
    system.discovery(cameras, static_cast<CInternalSystem::EInterfaceType>(5));
    std::exit(0);
}

TEST(CInternalSystemTest, StartUpUsesTheConfigurationFileOfTheWorkingDirectory)
{
    // The threadsafe style runs the test program again for the child instead of only forking. A
    // plain fork would inherit a system that an earlier test in this process had already started,
    // and no start-up would be logged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string edge(75, '#');
    // The pattern is searched for, not matched against the whole text, so it may begin after any
    // line prefix. Between the version line and the driver line, (.*\n)* lets further lines pass.
    EXPECT_EXIT(
        startWithConfigurationFile(), ::testing::ExitedWithCode(0),
        "\\] " + edge + "\n" + ".*\\] #                                 GenICamAPI                              #\n" +
            ".*\\] " + edge + "\n" + ".*\\] use log configuration file\n" +
            ".*\\] DADAD initializes on linux, DADAD verison:\\[V2\\.3\\.2\\.194984\\]\n" +
            "(.*\n)*.*\\] u3v driver initializes, u3v user:\\[2\\.0\\.0\\.157609\\], u3v kernel:\\[not loaded\\]\n");
}

TEST(CInternalSystemTest, StartUpFallsBackToTheDefaultConfiguration)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With [^#]* up to both ends, a single # anywhere fails the match, so this also proves that
    // the banner stays out of standard error.
    EXPECT_EXIT(startWithoutConfigurationFile(), ::testing::ExitedWithCode(0),
                "^[^#]*Invalid interface type\\(5\\)![^#]*$");
}

TEST(CInternalSystemTest, VersionAndTheKindsWithoutTransport)
{
    CInternalSystem& system = CInternalSystem::getInstance();
    EXPECT_EQ(&system, &CInternalSystem::getInstance());
    EXPECT_STREQ(system.getVersion().c_str(), "V2.3.2.194984");

    CInternalSystem::CameraList cameras;
    // One null entry marks the list: the size check after the refused calls shows that none of
    // them cleared or extended it.
    cameras.push_back(Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera>());
    EXPECT_FALSE(system.discovery(cameras, CInternalSystem::typeCL));
    EXPECT_FALSE(system.discovery(cameras, CInternalSystem::typePCIe));
    EXPECT_FALSE(system.discovery(cameras, static_cast<CInternalSystem::EInterfaceType>(5)));
    // A bit shifted by the enumerator is passed here instead of the enumerator itself, and it is
    // refused too.
    EXPECT_FALSE(system.discovery(cameras, 1 << CInternalSystem::typeCL));
    EXPECT_FALSE(system.discoveryByGenTL(cameras, "/opt/producer.cti"));
    EXPECT_FALSE(system.discoveryByGenTL(cameras, nullptr));
    EXPECT_EQ(cameras.size(), 1u) << "the caller's entries stay";
    EXPECT_FALSE(system.getCameraPtr("Aravis:none"));

    // both transports started with the system
    EXPECT_TRUE(Vorna::Component::getComponentInstance<Vorna::QXGenTL::ITLSystem>("GigeVision", ""));
    const auto usb = Vorna::Component::getComponentInstance<Vorna::QXGenTL::ITLSystem>("USB3Vision", "");
    // This has to be an ASSERT, since the next line goes through the pointer.
    ASSERT_TRUE(usb);
    EXPECT_STREQ(usb->getVersion().getName(), "USB3VisionSystem");
}

TEST(CInternalSystemTest, TheHostRootMovesHostEnumerationAndTheUsb3VisionTransportTogether)
{
    CInternalSystem& system = CInternalSystem::getInstance();
    system.setHostRoot(Vorna::HostFs::CHostRoot("/tmp/hostroot/"));
    // The trailing slash is dropped, so joining "/tmp/hostroot/" with "/proc/modules" gives one
    // slash between them and not two.
    EXPECT_EQ(Vorna::QXGenTL::CU3VSettings::hostRoot().root(), "/tmp/hostroot");
    EXPECT_EQ(Vorna::QXGenTL::CU3VSettings::hostRoot().path("/proc/modules"), "/tmp/hostroot/proc/modules");
    // The root is read through a static function and outlives this test, so the default is put
    // back for whatever runs next in the process.
    system.setHostRoot(Vorna::HostFs::CHostRoot());
    EXPECT_EQ(Vorna::QXGenTL::CU3VSettings::hostRoot().root(), "");
}

}  // namespace
