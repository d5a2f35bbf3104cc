// An upgrade task on its own, without a camera: its log stays bounded over a long transfer yet keeps
// the start, the end and the count of what it left out.
#include "GenICam/Src/UpgradeTask.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/UpgradeLog.h"
#include "Support/LogCapture.h"
#include "Support/UpgradeLog.h"

namespace {

using Dadad::Test::countOf;
using Dadad::Test::entriesOf;
using Vorna::GenICam::CInternalCamera;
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

}  // namespace
