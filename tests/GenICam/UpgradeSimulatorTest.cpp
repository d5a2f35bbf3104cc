// The firmware upgrade of a GigE Vision camera against the in-process simulator in a network namespace of
// the test's own (the server binds 0.0.0.0:69 there): the register sequence the device checks, the TFTP
// transfer as the device's client sees it, its faults, the progress polling and a device that falls silent.
#include <GenICam/InternalUpgradeManager.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/UpgradeManager.h"
#include "SimulatorUpgrade.h"
#include "Support/Eventually.h"
#include "Support/NamespaceSimulator.h"
#include "Support/PacketDrop.h"
#include "Support/SystemCameras.h"
#include "Support/UpgradeLog.h"

namespace {

using Dadad::Gvsim::CSimulatorUpgrade;
using Dadad::Gvsim::ETransferEnd;
using Dadad::Gvsim::SUpgradeFaults;
using Dadad::Gvsim::SUpgradeRecord;
using Dadad::Gvsim::SUpgradeTransfer;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::countOf;
using Dadad::Test::CPacketDrop;
using Dadad::Test::eventually;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalUpgradeManager;
using Vorna::GenICam::CUpgradeManager;
using Vorna::Memory::TSharedPtr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace Upgrade = Dadad::Gvsim::Upgrade;

constexpr const char* kAddress = "10.77.0.1";
constexpr const char* kFileName = "firmware.bin";
constexpr auto kTransferBound = 30s;
constexpr uint32_t kHeartbeatMs = 2000;

// The state is the lower half of the progress value; the percent above it is dropped, for waits
// that care about the state alone.
uint32_t publicState(uint64_t process)
{
    return static_cast<uint32_t>(process & 0xFFFFFFFF);
}

// Builds the value getUpgradeProcess is compared with: process(100, 3) is 0x6400000003.
uint64_t process(uint32_t percent, uint32_t state)
{
    return (uint64_t{percent} << 32) | state;
}

// i * 13 repeats every 256 bytes in its low byte, so i >> 9 adds one per 512-byte block: a block
// that is swapped with its neighbour or written twice then shows when the files are compared. The
// seed sets the contents of different tests apart.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return bytes;
}

// The block sizes a TFTP transfer of this size must have. The last is always shorter than 512,
// since that is what ends a transfer: 1000 gives 512 and 488, 1024 gives 512, 512 and 0, and 0
// gives a single empty block.
std::vector<size_t> blocksOf(size_t size)
{
    std::vector<size_t> blocks(size / 512, 512);
    blocks.push_back(size % 512);
    return blocks;
}

// The complement differs from the placeholder in every bit, so it can never equal it, whatever the
// device id.
uint32_t wrongHandshake(const uint8_t* deviceId)
{
    return ~CUpgradeManager::placeholderHandshake(deviceId);
}

// The simulator with its upgrade registers, found from inside its namespace, which the test's thread
// stays in; a manager serving a root directory of the test's own.
class CUpgradeSimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dadad::Gvsim::SConfig config;
        // a silent device is found out within about one heartbeat interval and one command's retries
        config.heartbeatTimeoutMs = kHeartbeatMs;
        // The upgrade registers are built on the simulator handed to the callback, so m_device has
        // to be released before m_sim.
        m_sim = std::make_unique<CNamespaceSimulator>(kAddress, config, [this](Dadad::Gvsim::CSimulator& simulator) {
            m_device = std::make_unique<CSimulatorUpgrade>(simulator);
        });
        // The skip leaves SetUp here with the camera, the root and the manager still unset;
        // TearDown runs all the same and checks for that.
        if (!m_sim->ok())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_sim->error();
        // Entered before the camera is looked for and the server started: a socket belongs to the
        // network namespace of the thread that creates it, and threads started later inherit that
        // namespace.
        m_scope = std::make_unique<CNamespaceScope>(m_sim->namespaceName());
        ASSERT_TRUE(m_scope->entered());
        m_camera = Dadad::Test::findByUnicast(m_sim->address());
        ASSERT_TRUE(m_camera);
        m_root = "/tmp/dadad-upgrade-sim-" + std::to_string(::getpid());
        ::mkdir(m_root.c_str(), 0700);
        m_manager = std::make_unique<CInternalUpgradeManager>();
        // The root is still empty at this point. A test that needs a transfer writes the file
        // before it calls upgradeCamera.
        ASSERT_TRUE(m_manager->startServer(m_root.c_str()));
    }
    void TearDown() override
    {
        // The manager goes first, while the camera, the served directory and the namespace it
        // works with are all still there.
        m_manager.reset();
        if (m_camera)
            m_camera->disConnect();
        if (!m_root.empty())
            std::system(("rm -rf " + m_root).c_str());
        m_scope.reset();
        // The explicit order matters: m_device is declared before m_sim, so the members' own
        // destruction would release the simulator first and the registers built on it afterwards.
        m_device.reset();
        m_sim.reset();
    }

    void writeFile(const std::vector<uint8_t>& bytes)
    {
        // Opening for output truncates, so a shorter file fully replaces a longer one. The
        // temporary stream is closed at the end of the statement, which puts the whole content in
        // place before the caller goes on.
        std::ofstream(m_root + "/" + kFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string log() { return Dadad::Test::upgradeLog(*m_manager, m_camera); }
    // Finds the line anywhere in the task's log, not just in its newest part. A test that runs
    // several transfers has to restart the server between them, or a line of an earlier transfer
    // would satisfy the wait.
    bool logShows(const std::string& line)
    {
        return eventually([&] { return log().find(line) != std::string::npos; }, kTransferBound);
    }
    // A new task for the camera: the manager keeps one per camera until stop.
    void restartServer()
    {
        m_manager->stopServer();
        ASSERT_TRUE(m_manager->startServer(m_root.c_str()));
    }
    uint32_t expectedHandshake()
    {
        const std::string serial = m_camera->getSerialNumber().c_str();
        // The id is zero-filled, so a serial shorter than the field is padded with zeros; copy
        // stops at the field's size and adds no terminator.
        uint8_t id[Upgrade::DeviceIdBytes] = {};
        serial.copy(reinterpret_cast<char*>(id), sizeof(id));
        return CSimulatorUpgrade::expectedHandshake(id);
    }

    std::unique_ptr<CSimulatorUpgrade> m_device;
    std::unique_ptr<CNamespaceSimulator> m_sim;
    std::unique_ptr<CNamespaceScope> m_scope;
    TSharedPtr<CInternalCamera> m_camera;
    std::string m_root;
    std::unique_ptr<CInternalUpgradeManager> m_manager;
};

TEST_F(CUpgradeSimulatorTest, HandshakeServerAddressAndCommandGoInOrderAndTheTaskIsReadyForTheFile)
{
    writeFile(pattern(100, 1));
    ASSERT_TRUE(m_manager->upgradeCamera(m_camera));
    // read before the simulator's count: without a poll yet, the task's own state shows
    const uint64_t ready = m_manager->getUpgradeProcess(m_camera);
    // One snapshot serves all the checks below, so they agree with each other even if the device
    // is polled meanwhile.
    const SUpgradeRecord record = m_device->record();
    if (record.progressReads.empty()) {
        EXPECT_EQ(ready, process(0, 1));
    }
    // Compares the whole list, so an additional write, such as an early one to Done, fails as well
    // as a wrong order.
    EXPECT_EQ(record.writes, (std::vector<uint32_t>{Upgrade::Handshake, Upgrade::ServerAddress, Upgrade::Command}));
    ASSERT_EQ(record.handshakes.size(), 1u);
    EXPECT_EQ(record.handshakes[0], expectedHandshake()) << "the placeholder the device accepts";
    // The simulator and the server share one namespace and its address, so the address the device
    // is told to fetch from equals its own.
    EXPECT_EQ(record.serverAddress, kAddress) << "the card the camera is reached through";
    EXPECT_EQ(record.commands, std::vector<uint32_t>{1});
    EXPECT_FALSE(m_manager->isIdle());
    EXPECT_TRUE(m_camera->isConnected(true));
    EXPECT_NE(log().find("ready for file sending.\n\r\n"), std::string::npos) << log();
}

TEST_F(CUpgradeSimulatorTest, FilesArriveBlockExactAndTheTransferEndsWithTheLastAck)
{
    // The three ways a file can end: with a partial block, with an empty block after an exact
    // multiple of 512, and with an empty block alone.
    for (const size_t size : {size_t{1000}, size_t{1024}, size_t{0}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> content = pattern(size, static_cast<uint8_t>(size));
        writeFile(content);
        // The device's record spans the whole test and restartServer does not clear it, so the new
        // transfer is found at the index equal to the earlier count.
        const size_t before = m_device->record().transfers.size();
        ASSERT_TRUE(m_manager->upgradeCamera(m_camera));
        ASSERT_TRUE(m_device->waitTransfers(before + 1, kTransferBound));
        const SUpgradeTransfer transfer = m_device->record().transfers.at(before);
        EXPECT_EQ(transfer.end, ETransferEnd::kComplete);
        EXPECT_EQ(transfer.file, content);
        EXPECT_EQ(std::vector<size_t>(transfer.blockSizes.begin(), transfer.blockSizes.end()), blocksOf(size));
        EXPECT_EQ(transfer.duplicates, 0u);
        EXPECT_EQ(transfer.strayDatagrams, 0u);
        // The device can be finished before the server has logged it, so the counts below wait for
        // the closing line.
        ASSERT_TRUE(logShows("file send finish\n"));
        EXPECT_EQ(countOf(log(), "last packet send out\n"), 1u) << log();
        EXPECT_EQ(countOf(log(), "sending block"), blocksOf(size).size());
        // Gives the next size a fresh log; the single "last packet send out" expected there would
        // otherwise be counted together with this one.
        restartServer();
    }
}

TEST_F(CUpgradeSimulatorTest, RepeatedAndLostDatagramsAreRecoveredARequestRestartsAndAnErrorEnds)
{
    const std::vector<uint8_t> content = pattern(1300, 7);  // blocks of 512, 512 and 276 bytes
    writeFile(content);
    const struct
    {
        const char* what;
        // In the rows the three lists hold the block numbers whose ACK is lost, whose data is lost
        // and whose ACK is repeated; the two numbers after them are the blocks at which the device
        // sends an ERROR or asks for the file again, with 0 for neither.
        SUpgradeFaults faults;
        std::vector<ETransferEnd> ends;
        // Only the repeated ACK makes the server send a block the device already has. After a lost
        // block or a lost ACK the device waits and sends again, and the block it then gets is new
        // to it, so the count stays 0 while repeats is set.
        uint32_t duplicates;  // blocks sent again that the device already had
        bool repeats;         // the device had to send a datagram again after a wait
        const char* line;     // in the library's log once the transfer ended
    } rows[] = {
        {"repeated ACK", {{}, {}, {1}, 0, 0}, {ETransferEnd::kComplete}, 1, false, "file send finish\n"},
        {"lost block", {{}, {2}, {}, 0, 0}, {ETransferEnd::kComplete}, 0, true, "file send finish\n"},
        {"lost ACK", {{1}, {}, {}, 0, 0}, {ETransferEnd::kComplete}, 0, true, "file send finish\n"},
        {"second request",
         {{}, {}, {}, 0, 2},
         {ETransferEnd::kRequestedAgain, ETransferEnd::kComplete},
         0,
         false,
         "file send finish\n"},
        {"ERROR", {{}, {}, {}, 1, 0}, {ETransferEnd::kErrorSent}, 0, false, "device ending send, because of error\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Set before upgradeCamera, which writes the command that makes the device ask for the
        // file. Each row passes a complete set, so nothing of the row before stays active.
        m_device->setFaults(row.faults);
        const size_t before = m_device->record().transfers.size();
        ASSERT_TRUE(m_manager->upgradeCamera(m_camera));
        ASSERT_TRUE(m_device->waitTransfers(before + row.ends.size(), kTransferBound));
        ASSERT_TRUE(logShows(row.line)) << log();
        const std::vector<SUpgradeTransfer> all = m_device->record().transfers;
        // An exact count: a transfer beyond the expected ones, such as an unwanted restart, fails
        // here.
        ASSERT_EQ(all.size(), before + row.ends.size());
        const std::vector<SUpgradeTransfer> transfers(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The counters below are checked on the final transfer only; one that was cut short by a
        // second request is checked for its end, its blocks and its port.
        const SUpgradeTransfer& last = transfers.back();
        for (size_t i = 0; i < transfers.size(); ++i)
            EXPECT_EQ(transfers[i].end, row.ends[i]) << i;
        EXPECT_EQ(last.duplicates, row.duplicates);
        EXPECT_TRUE(last.duplicatesUnchanged) << "a block sent again is the block sent before";
        EXPECT_EQ(last.repeats > 0, row.repeats);
        EXPECT_EQ(last.strayDatagrams, 0u);
        // After an ERROR the device holds only part of the file, so the content is compared for
        // complete transfers alone.
        if (row.ends.back() == ETransferEnd::kComplete) {
            EXPECT_EQ(last.file, content);
        }
        // Only the second request row has two transfers. The first stops after the two blocks it
        // got before the device asked again, and both requests are in one log because they belong
        // to the same task.
        if (transfers.size() == 2) {
            EXPECT_EQ(transfers[0].blockSizes.size(), 2u);
            EXPECT_NE(transfers[1].serverPort, transfers[0].serverPort) << "a new transfer socket";
            EXPECT_EQ(countOf(log(), "receive file request"), 2u);
        }
        if (row.ends.back() == ETransferEnd::kErrorSent) {
            EXPECT_EQ(log().find("file send finish"), std::string::npos);
        }
        restartServer();
    }
}

TEST_F(CUpgradeSimulatorTest, ProgressShowsAtTheNextPollAndDoneIsAcknowledgedOnceWhenPollingStops)
{
    writeFile(pattern(10, 3));
    ASSERT_TRUE(m_manager->upgradeCamera(m_camera));
    // Two reads show that polling is under way and give the loop below at least one gap to
    // measure.
    ASSERT_TRUE(eventually([&] { return m_device->record().progressReads.size() >= 2; }, 20s));
    const Clock::time_point set = Clock::now();
    // The high byte is the percent and the low byte the device's state: 0x32 is 50 %, and 4 is
    // reported as state 2. The log prints the whole register in decimal, 0x3204 = 12804.
    m_device->setProgress(0x3204);
    ASSERT_TRUE(eventually([&] { return m_manager->getUpgradeProcess(m_camera) == process(0x32, 2); }, 20s));
    const double shownAfter = std::chrono::duration<double>(Clock::now() - set).count();
    RecordProperty("progressShownAfterMs", static_cast<int>(shownAfter * 1000));
    EXPECT_LE(shownAfter, 4.0) << "at the next poll";
    const SUpgradeRecord polled = m_device->record();
    for (size_t i = 1; i < polled.progressReads.size(); ++i) {
        const double gap = std::chrono::duration<double>(polled.progressReads[i] - polled.progressReads[i - 1]).count();
        EXPECT_GE(gap, 1.9) << i;
        EXPECT_LE(gap, 4.0) << i;
    }
    EXPECT_NE(log().find("progress.12804..\n"), std::string::npos) << log();
    EXPECT_FALSE(m_manager->isIdle());

    // Zero means done: the manager reports 100 % and state 3, although the percent byte of the
    // register is 0.
    m_device->setProgress(0x0000);
    ASSERT_TRUE(eventually([&] { return m_manager->getUpgradeProcess(m_camera) == process(100, 3); }, 20s));
    EXPECT_TRUE(m_manager->isIdle());
    // The state can show before the acknowledgement has reached the device, so the write is waited
    // for before the reads are counted.
    ASSERT_TRUE(eventually([&] { return !m_device->record().doneWrites.empty(); }));
    const size_t reads = m_device->record().progressReads.size();
    std::this_thread::sleep_for(2500ms);  // one poll interval: no read and no second acknowledgement
    const SUpgradeRecord done = m_device->record();
    EXPECT_EQ(done.progressReads.size(), reads);
    // The device takes the register as big-endian, so the bytes 01 00 00 00 read as 0x01000000 and
    // not as 1.
    EXPECT_EQ(done.doneWrites, std::vector<uint32_t>{0x01000000}) << "the bytes 01 00 00 00, once";
    EXPECT_EQ(done.writes.back(), Upgrade::Done);
}

TEST_F(CUpgradeSimulatorTest, ARefusedHandshakeGivesState8AndAClosedCamera)
{
    // Has to come before upgradeCamera, which sends the handshake. No file is written in this
    // test, since the refusal comes before any transfer.
    m_manager->setHandshake(&wrongHandshake);
    EXPECT_FALSE(m_manager->upgradeCamera(m_camera));
    EXPECT_EQ(m_manager->getUpgradeProcess(m_camera), process(0, 8));
    EXPECT_NE(log().find("password error...\n"), std::string::npos) << log();
    EXPECT_FALSE(m_camera->isConnected(false));
    const SUpgradeRecord record = m_device->record();
    ASSERT_EQ(record.handshakes.size(), 1u);
    EXPECT_NE(record.handshakes[0], expectedHandshake());
    EXPECT_TRUE(record.commands.empty()) << "no command after a refused handshake";
    EXPECT_TRUE(record.transfers.empty());
    // A refused task does not keep the manager busy, unlike one that waits for its file.
    EXPECT_TRUE(m_manager->isIdle());
}

TEST_F(CUpgradeSimulatorTest, ASilentDeviceGivesTheLostStateAndIsReopenedWhenItAnswersAgain)
{
    writeFile(pattern(10, 5));
    ASSERT_TRUE(m_manager->upgradeCamera(m_camera));
    // The 9 in the register's low byte is the device's own code and is reported as state 1; it is
    // not the public state 9 awaited below, which the manager sets itself. The percent is made
    // nonzero so that the check on the lost state can tell a kept percent from a cleared one.
    m_device->setProgress(0x2009);  // still ready, at 32 %
    ASSERT_TRUE(eventually([&] { return m_manager->getUpgradeProcess(m_camera) == process(0x20, 1); }, 20s));
    {
        // Drops the control traffic until the end of this block; closing the brace is what lets
        // the device answer again.
        CPacketDrop silent = CPacketDrop::gvcp(m_sim->namespaceName());
        ASSERT_TRUE(silent.ok());
        const Clock::time_point start = Clock::now();
        // Waits on the state alone, so that a wrong percent fails at its own check below instead
        // of running into the time limit.
        ASSERT_TRUE(eventually([&] { return publicState(m_manager->getUpgradeProcess(m_camera)) == 9; }, 30s));
        const double lostAfter = std::chrono::duration<double>(Clock::now() - start).count();
        RecordProperty("lostAfterMs", static_cast<int>(lostAfter * 1000));
        // a heartbeat interval and one read's three one-second tries, behind a progress read to the
        // silent device that holds the command channel as long: about 4 s, 8 s at worst
        EXPECT_LE(lostAfter, 8.0);
        EXPECT_EQ(m_manager->getUpgradeProcess(m_camera), process(0x20, 9)) << "the percent reached stays";
        // the line follows the state, written once the task's lock is let go
        EXPECT_TRUE(logShows("device lost connection...\n")) << log();
        // Set directly on the simulator, not over the network, while the device is still silent.
        // The manager can learn of it only by a read after the reconnection, which makes 64 % and
        // state 2 proof of a new poll.
        m_device->setProgress(0x4004);
    }
    ASSERT_TRUE(logShows("device reconnected...\n")) << log();
    EXPECT_TRUE(eventually([&] { return m_camera->isConnected(true); }, 20s));
    // The lost state is not final: the same task goes on polling, without a second call of
    // upgradeCamera.
    EXPECT_TRUE(eventually([&] { return m_manager->getUpgradeProcess(m_camera) == process(0x40, 2); }, 20s))
        << "the next poll replaces the lost state";
}

}  // namespace
