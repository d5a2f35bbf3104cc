// Paths that look like FFmpeg protocols stay local file paths: nothing reaches standard output or the
// network. The recording runs in a network namespace of the test's own, where a listener waits on the port.
#include "VideoRecord/VideoRecord.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/VideoRecord/VideoFile.h"
#include "Support/TestNamespace.h"

namespace {

using namespace Dadad::Test::Video;

constexpr uint32_t kWidth = 64, kHeight = 48, kFrames = 3;
constexpr uint16_t kPort = 9;

// A socket of the given type bound to 127.0.0.1:kPort (listening for TCP), non-blocking; -1 on failure.
int boundSocket(int type)
{
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(fd, 4) != 0)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Runs in the working directory given while it lives.
class CWorkingDir
{
public:
    explicit CWorkingDir(const std::string& path)
    {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr)
            m_previous = here;
        m_entered = chdir(path.c_str()) == 0;
    }
    ~CWorkingDir()
    {
        if (m_entered && !m_previous.empty()) {
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
    }
    CWorkingDir(const CWorkingDir&) = delete;
    CWorkingDir& operator=(const CWorkingDir&) = delete;
    bool entered() const { return m_entered; }

private:
    std::string m_previous;
    bool m_entered = false;
};

struct SPathCase
{
    const char* path;
    RECORD_EErr wanted;
};
// "pipe:1" is a file name here; the others name a directory "tcp:", "http:" or "udp:" that does not exist
const SPathCase kCases[] = {
    {"pipe:1", RECORD_OK},
    {"tcp://127.0.0.1:9", RECORD_FAILED},
    {"http://127.0.0.1:9/v.mp4", RECORD_FAILED},
    {"udp://127.0.0.1:9", RECORD_FAILED},
};

RECORD_EErr recordThreeFrames(const char* path)
{
    RECORD_HANDLE handle = nullptr;
    const RECORD_EErr status = openVideo(path, kWidth, kHeight, RECORD_FORMAT_MP4, handle);
    if (status != RECORD_OK)
        return status;
    const std::vector<uint8_t> frame = gradient(kWidth, kHeight, 1, 0);
    for (uint32_t n = 0; n < kFrames; ++n)
        EXPECT_EQ(inputFrame(handle, frame, kMono8), RECORD_OK);
    return closeRecord(handle);
}

TEST(VideoRecordPathTest, ProtocolLikePathsAreLocalFilesAndReachNeitherStandardOutputNorTheNetwork)
{
    Dadad::Test::CTestNamespace space;
    ASSERT_TRUE(space.ok()) << space.error();
    CTempDir dir;
    CWorkingDir workingDir(dir.path());
    ASSERT_TRUE(workingDir.entered());
    std::vector<RECORD_EErr> statuses;
    bool listening = false;
    int connections = 0, datagrams = 0;
    std::string written;
    std::thread inside([&] {
        Dadad::Test::CNamespaceScope scope(space.name());
        if (!scope.entered())
            return;
        const int listener = boundSocket(SOCK_STREAM), receiver = boundSocket(SOCK_DGRAM);
        listening = listener >= 0 && receiver >= 0;
        CFdCapture standardOutput(1, dir.file("stdout"));
        for (const SPathCase& c : kCases)
            statuses.push_back(recordThreeFrames(c.path));
        standardOutput.restore();
        written = standardOutput.text();
        // everything the recordings did is done: a connection or datagram would be queued by now
        const int accepted = accept(listener, nullptr, nullptr);
        connections = accepted >= 0 || errno != EAGAIN ? 1 : 0;
        if (accepted >= 0)
            close(accepted);
        char byte = 0;
        datagrams = recv(receiver, &byte, 1, 0) >= 0 || errno != EAGAIN ? 1 : 0;
        close(listener);
        close(receiver);
    });
    inside.join();
    ASSERT_TRUE(listening);
    ASSERT_EQ(statuses.size(), std::size(kCases));
    for (size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE(kCases[i].path);
        EXPECT_EQ(statuses[i], kCases[i].wanted);
    }
    EXPECT_EQ(written, "");
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(datagrams, 0);
    // the literal name is a whole video in the working directory; no directory was made for the others
    EXPECT_EQ(readVideo(dir.file("pipe:1")).seconds.size(), size_t{kFrames});
    struct stat info = {};
    for (const char* made : {"tcp:", "http:", "udp:"})
        EXPECT_NE(stat(dir.file(made).c_str(), &info), 0) << made;
}

}  // namespace
