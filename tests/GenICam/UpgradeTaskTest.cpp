// An upgrade task on its own, without a camera: its log stays bounded over a long transfer yet keeps
// the start, the end and the count of what it left out; and a failed receive on its transfer socket
// reports the errno of the receive itself.
#include "GenICam/Src/UpgradeTask.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include <KXNet/NetThread.h>
#include <KXNet/SockAddrIPv4.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/TftpSocket.h"
#include "GenICam/Src/UpgradeLog.h"
#include "Support/LogCapture.h"
#include "Support/TftpSocketTestPeer.h"
#include "Support/UpgradeLog.h"

namespace {

using Dadad::Test::countOf;
using Dadad::Test::entriesOf;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CTftpSocket;
using Vorna::GenICam::CTftpSocketTestPeer;
using Vorna::GenICam::CUpgradeLog;
using Vorna::GenICam::CUpgradeTask;
using Vorna::Memory::TSharedPtr;

uint32_t noHandshake(const uint8_t*)
{
    return 0;
}

// An entry is at most a 256-byte line and its "\r\n"; its message starts after the time stamp.
constexpr size_t kEntryBytes = 258;
constexpr size_t kMessageColumn = 30;

TEST(CUpgradeTaskTest, TheLogKeepsItsFirstAndLastEntriesAndCountsEachKindItLeftOut)
{
    const Dadad::Test::CLogCapture quiet(0);
    CUpgradeTask task(TSharedPtr<CInternalCamera>(), &noHandshake);
    constexpr int kBlocks = 65535;  // a whole TFTP transfer
    constexpr int kRequests = 500;  // a device asking again and again
    task.logProc("start upgrade...\n");
    task.logProc("%s", "ready for file sending.\n");
    for (int request = 0; request < kRequests; ++request)
        task.logProc("receive file request %s from ip = %s.\n", "firmware.bin", "10.77.0.1");
    for (int block = 1; block <= kBlocks; ++block)
        task.logProc("sending block %d -> remoteAddr=%x:%u\n", block, 0x0A4D0001u, 50000u);
    task.logProc("last packet send out\n");
    task.logProc("file send finish\n");

    const std::string log = task.getLogMemo();
    const size_t kinds = 2;
    EXPECT_LE(log.size(), (CUpgradeLog::kHeadEntries + CUpgradeLog::kTailEntries + kinds) * kEntryBytes);
    EXPECT_EQ(log.find("start upgrade...\n\r\n"), kMessageColumn) << "the first entry comes first";
    EXPECT_EQ(countOf(log, "ready for file sending.\n\r\n"), 1u) << "the start is kept whole";
    EXPECT_NE(log.find("sending block 65535 -> remoteAddr=a4d0001:50000\n"), std::string::npos) << "the end stays";
    const std::string last = "file send finish\n\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.compare(log.size() - last.size(), last.size(), last), 0) << "the last entry comes last";
    EXPECT_LT(log.rfind("last packet send out\n\r\n"), log.rfind(last));

    EXPECT_EQ(entriesOf(log, "receive file request"), static_cast<size_t>(kRequests));
    EXPECT_EQ(entriesOf(log, "sending block"), static_cast<size_t>(kBlocks));
    EXPECT_EQ(countOf(log, " left out)\n\r\n"), kinds) << "one count per kind";
    EXPECT_LT(log.find("\"receive file request\" left out"), log.find("\"sending block\" left out"))
        << "the kinds in the order they were left out";
}

// Sets errno whenever the library logs, as a logger whose file write fails does.
class CErrnoChangingAppender final : public log4cpp::AppenderSkeleton
{
public:
    CErrnoChangingAppender()
        : AppenderSkeleton("dadad-test-errno")
    {}
    bool reopen() override { return true; }
    void close() override {}
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
    void _append(const log4cpp::LoggingEvent&) override { errno = EDOM; }
};

TEST(CUpgradeTaskTest, AFailedReceiveOnTheTransferSocketLogsTheErrnoOfTheReceive)
{
    ASSERT_EQ(RQN::CNetThread::CreateThreadPool(1, false), 0);
    {
        Dadad::Test::CLogCapture captured;
        CUpgradeTask task(TSharedPtr<CInternalCamera>(), &noHandshake);
        CTftpSocket socket(&task);
        RQN::CSockAddrIPv4 local("127.0.0.1", 0);
        ASSERT_TRUE(socket.openSocket(&local));
        // a pipe in the socket's place: the receive fails with ENOTSOCK, and nothing is ever readable
        int pipeEnds[2] = {-1, -1};
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const int fd = CTftpSocketTestPeer::descriptor(socket);
        ASSERT_EQ(::dup2(pipeEnds[0], fd), fd);

        log4cpp::Category& category = log4cpp::Category::getInstance("dadad");
        auto* changing = new CErrnoChangingAppender();
        category.addAppender(changing);
        EXPECT_EQ(socket.handle_input(fd), -1);
        category.removeAppender(changing);

        const std::string expected = "data socket recv fail.., errNo=" + std::to_string(ENOTSOCK) + "\n";
        EXPECT_NE(task.getLogMemo().find(expected), std::string::npos) << task.getLogMemo();
        EXPECT_EQ(captured.count(KXlog4cpp::PRIORITY_ERROR, "errornum:[" + std::to_string(ENOTSOCK) + "]"), 1u)
            << captured.dump();
        EXPECT_FALSE(socket.isOpen()) << "the failed socket is closed";
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
    RQN::CNetThread::DestroyThreadPool();
}

}  // namespace
