// The firmware upgrade of the test network's simulator, a process of its own behind the network's
// switch: files of 1 MiB, 8 MiB and 32,000,000 bytes served over TFTP until the device reports done, with
// the time each takes and the upgrade log's size; a file above the block limit is refused.
#include <GenICam/InternalUpgradeManager.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "Support/Eventually.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"
#include "Support/UpgradeLog.h"

namespace {

using Dadad::Test::countOf;
using Dadad::Test::CTestNet;
using Dadad::Test::entriesOf;
using Dadad::Test::eventually;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalUpgradeManager;
using Vorna::Memory::TSharedPtr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kFileName = "firmware.bin";  // what the simulator asks for
// The largest size is exclusive. TFTP numbers blocks in 16 bits, and a file of exactly 65535 * 512
// = 33,553,920 bytes needs an empty 65536th block to end it. The 32 MiB row, 33,554,432 bytes, is
// just 512 above.
constexpr uint64_t kBlockLimitBytes = uint64_t{65535} * 512;
constexpr auto kServeBound = 240s;

class CUpgradeNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion that fails here leaves SetUp at once and the test body is skipped, but
        // TearDown still runs, so it has to cope with a null camera, an empty root and no manager.
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.simIps().empty());
        m_camera = Dadad::Test::findByUnicast(m_net.simIps()[0]);
        ASSERT_TRUE(m_camera);
        m_root = "/tmp/dadad-upgrade-net-" + std::to_string(::getpid());
        ::mkdir(m_root.c_str(), 0700);
    }
    void TearDown() override
    {
        // The manager goes first, while the camera it upgrades is still connected and the
        // directory it serves still exists.
        m_manager.reset();
        if (m_camera)
            m_camera->disConnect();  // the network's other tests open the simulator too
        // The root is empty when SetUp ended before naming it; there is no directory to remove
        // then.
        if (!m_root.empty())
            std::system(("rm -rf " + m_root).c_str());
    }

    void writeFile(uint64_t size)
    {
        std::vector<char> chunk(1 << 20);
        // i * 31 repeats every 256 bytes in its low byte, so by itself it would make all 512-byte
        // blocks equal; i >> 11 adds one for every 2048 bytes, which sets each group of four
        // blocks apart from the next.
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 31 + (i >> 11));
        std::ofstream out(m_root + "/" + kFileName, std::ios::binary | std::ios::trunc);
        // The last chunk is cut to what is left: 32,000,000 bytes are 30 full chunks and 542,720
        // bytes of a 31st.
        for (uint64_t left = size; left > 0;) {
            const auto part = static_cast<std::streamsize>(std::min<uint64_t>(left, chunk.size()));
            out.write(chunk.data(), part);
            left -= static_cast<uint64_t>(part);
        }
    }
    // Dereferences the manager, so it may be called only while a row's manager exists.
    std::string log() { return Dadad::Test::upgradeLog(*m_manager, m_camera); }

    const CTestNet& m_net = CTestNet::instance();
    TSharedPtr<CInternalCamera> m_camera;
    std::string m_root;
    std::unique_ptr<CInternalUpgradeManager> m_manager;
};

TEST_F(CUpgradeNetTest, FilesUpTo32MillionBytesAreServedUntilTheDeviceIsDoneAndLargerOnesAreRefused)
{
    const struct
    {
        const char* what;
        uint64_t size;
        bool served;
    } rows[] = {
        {"1 MiB", uint64_t{1} << 20, true},
        {"8 MiB", uint64_t{8} << 20, true},
        {"32,000,000 bytes", 32000000, true},
        {"32 MiB, above the block limit", uint64_t{32} << 20, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Checks the table against the limit, so that a changed size cannot silently expect the
        // wrong outcome.
        ASSERT_EQ(row.served, row.size < kBlockLimitBytes);
        writeFile(row.size);
        // A new manager for each row, since the counts below expect the log to hold this row's
        // transfer alone.
        m_manager = std::make_unique<CInternalUpgradeManager>();
        ASSERT_TRUE(m_manager->startServer(m_root.c_str()));
        const Clock::time_point start = Clock::now();
        // True for the file that is too large as well: the refusal shows only in the log.
        ASSERT_TRUE(m_manager->upgradeCamera(m_camera));
        const char* end = row.served ? "file send finish\n" : "file too large for tftp";
        ASSERT_TRUE(eventually([&] { return log().find(end) != std::string::npos; }, kServeBound)) << row.what;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string text = log();
        if (!row.served) {
            EXPECT_EQ(text.find("sending block"), std::string::npos);
            // Skips the reset at the end of the loop; TearDown releases this manager, as the
            // refused row is the last.
            continue;
        }
        const size_t blocks = entriesOf(text, "sending block");
        // The three served sizes are multiples of 512, so an empty block ends each transfer: 1 MiB
        // takes 2048 + 1 blocks, 32,000,000 bytes take 62,500 + 1.
        EXPECT_EQ(blocks, row.size / 512 + 1);
        EXPECT_EQ(countOf(text, "last packet send out\n"), 1u);
        // the simulator's progress follows its transfer: done once the last block arrived
        EXPECT_TRUE(
            eventually([&] { return m_manager->getUpgradeProcess(m_camera) == ((uint64_t{100} << 32) | 3); }, 20s));
        const std::string name = std::to_string(row.size);
        RecordProperty("serve" + name + "Ms", static_cast<int>(seconds * 1000));
        RecordProperty("log" + name + "Bytes", static_cast<int>(text.size()));
        std::printf("upgrade: %llu bytes served in %.2f s (%.1f MB/s, %zu blocks); upgrade log %zu bytes\n",
                    static_cast<unsigned long long>(row.size), seconds, double(row.size) / seconds / 1e6, blocks,
                    text.size());
        m_manager.reset();
    }
}

}  // namespace
