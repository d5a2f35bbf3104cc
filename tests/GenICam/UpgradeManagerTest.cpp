// The firmware upgrade against fake cameras: the manager's answers, the command sequence, the TFTP server
// in a network namespace of the test's own (it binds 0.0.0.0:69), and the memory push.
#include <GenICam/InternalUpgradeManager.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/UpgradeManager.h"
#include "Support/Eventually.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureCameras.h"
#include "Support/FixtureXml.h"
#include "Support/TestNamespace.h"
#include "Support/TestNet.h"
#include "Support/UpgradeLog.h"

namespace {

using Dadad::Test::CFakeTransport;
using Dadad::Test::CFixtureCameras;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::countOf;
using Dadad::Test::CTestNamespace;
using Dadad::Test::EFakeAccess;
using Dadad::Test::eventually;
using Dadad::Test::SFakeDeviceState;
using Dadad::Test::SFakeFault;
using Dadad::Test::upgradeLog;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::CInternalUpgradeManager;
using Vorna::GenICam::CUpgradeManager;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using namespace std::chrono_literals;

// Device addresses used by the upgrade sequence. The tests look for them in the fake's access
// record and plant faults at them, so they have to agree with the addresses the manager really
// uses.
constexpr uint64_t kHandshake = 0xEFFFFFE4;
constexpr uint64_t kServer = 0xEFFFFFEC;
constexpr uint64_t kCommand = 0xEFFFFFFC;
constexpr uint64_t kDone = 0xEFFFFFC4;
constexpr uint64_t kProgress = 0xEFFFFFE8;
// Serves both as the address of the device ID read and as the offset of the same bytes in the
// fake's memory.
constexpr uint64_t kDeviceId = 0xD8;
constexpr const char* kCameraIp = "10.77.0.1";  // the fixture cameras' address
constexpr const char* kCardIp = "10.77.0.254";  // and their card's
constexpr const char* kStrangerIp = "10.77.0.2";

// The process value packs two numbers: the state in the low 32 bits and the percentage above them.
// 0x3200000002 is state 2 at 50 percent.
uint32_t publicState(uint64_t process)
{
    return static_cast<uint32_t>(process & 0xFFFFFFFF);
}
uint32_t percent(uint64_t process)
{
    return static_cast<uint32_t>(process >> 32);
}

// Steps by 7 and wraps at 256, so seed 1 gives 1, 8, 15 and so on. The sequence repeats after 256
// bytes, so full 512-byte blocks carry equal data and are told apart by their block numbers.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A device's side of TFTP: one UDP socket bound to an address of the namespace.
class CTftpPeer
{
public:
    // Port 0 lets the system choose a free port, while the address is fixed because the server
    // tells cameras apart by it. The bind needs that address in the current network namespace, so
    // a peer can be made only after SetUp has entered it.
    explicit CTftpPeer(const char* ip)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = address(ip, 0);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    }
    ~CTftpPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CTftpPeer(const CTftpPeer&) = delete;
    CTftpPeer& operator=(const CTftpPeer&) = delete;

    bool bound() const { return m_bound; }

    void send(const std::vector<uint8_t>& datagram, uint16_t port, const char* ip = kCardIp)
    {
        const sockaddr_in to = address(ip, port);
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    // A request goes to the well-known port 69. The rest of a transfer runs on the port the server
    // answered from, which is why reply uses m_from.
    void request(const std::string& name) { send(readRequest(name), 69); }
    // to the transfer socket that sent the last datagram
    void reply(const std::vector<uint8_t>& datagram) { send(datagram, m_from); }
    // An ACK is opcode 4 followed by the block number, high byte first: block 258 is sent as 0, 4,
    // 1, 2.
    void ack(uint16_t block) { reply({0, 4, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)}); }

    // The next datagram within the limit, empty when none came; its sender's port is kept.
    std::vector<uint8_t> receive(std::chrono::milliseconds limit = 5000ms)
    {
        pollfd watched{m_fd, POLLIN, 0};
        // Timeout and poll error both end as an empty result, which the tests read as "no answer".
        if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0)
            return {};
        // A full TFTP block takes 516 bytes with its header, so 2048 leaves room to notice one
        // that is too long.
        std::vector<uint8_t> datagram(2048);
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got =
            ::recvfrom(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0)
            return {};
        datagram.resize(static_cast<size_t>(got));
        // Updated with each datagram, so once a transfer is started anew, replies go to the new
        // sender and no longer to the old one.
        m_from = ntohs(from.sin_port);
        return datagram;
    }

    // Lays out opcode 1, the name, a zero byte, the mode "octet" and a final zero byte.
    static std::vector<uint8_t> readRequest(const std::string& name)
    {
        std::vector<uint8_t> datagram = {0, 1};
        datagram.insert(datagram.end(), name.begin(), name.end());
        // The zero bytes are added as counted strings, since a plain literal would end at the
        // first of them.
        const std::string mode = std::string(1, '\0') + "octet" + std::string(1, '\0');
        datagram.insert(datagram.end(), mode.begin(), mode.end());
        return datagram;
    }
    // Too short a datagram, including the empty one of a timeout, gives 0. DATA blocks start at 1,
    // so comparing the result with an expected block also catches a missing answer.
    static uint16_t blockOf(const std::vector<uint8_t>& datagram)
    {
        return datagram.size() < 4 ? 0 : static_cast<uint16_t>((datagram[2] << 8) | datagram[3]);
    }

    // Acknowledges block after block from the first DATA on; the bytes of the file, or false when a block
    // is missing or out of order.
    bool fetch(std::vector<uint8_t>& file, std::vector<size_t>& blockSizes)
    {
        for (uint32_t expected = 1; expected <= 65535; ++expected) {
            const std::vector<uint8_t> data = receive();
            // Opcode 3 is DATA. The check demands the exact next number, so a repeated or skipped
            // block ends the fetch as well.
            if (data.size() < 4 || data[1] != 3 || blockOf(data) != static_cast<uint16_t>(expected))
                return false;
            file.insert(file.end(), data.begin() + 4, data.end());
            blockSizes.push_back(data.size() - 4);
            // Acknowledged before the length is looked at, so the final short block gets its ACK
            // too and the server can finish.
            ack(static_cast<uint16_t>(expected));
            // A block with fewer than 512 bytes ends the file. A file of 1024 bytes therefore
            // needs a third, empty block.
            if (data.size() < 4 + 512)
                return true;
        }
        // Reached when all 65535 block numbers came with full blocks, so no short one ever marked
        // the end.
        return false;
    }

private:
    static sockaddr_in address(const char* ip, uint16_t port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &addr.sin_addr);
        return addr;
    }

    int m_fd = -1;
    bool m_bound = false;
    // Stays 0 until the first datagram arrives, so reply and ack make sense only after a
    // successful receive.
    uint16_t m_from = 0;
};

// Gives each test its own temporary directory contents, fake cameras and manager, all inside one
// network namespace shared by the suite. Tests that need a different server path or several
// servers create managers of their own instead of calling started.
class CUpgradeManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_namespace = new CTestNamespace(std::string(kCardIp) + "/24");
        // The namespace starts with the card's address alone. These two are added so that a peer
        // can bind to the camera's address, or to one the server does not expect.
        for (const char* ip : {kCameraIp, kStrangerIp})
            Dadad::Test::runCommand(
                {"ip", "-n", s_namespace->name(), "addr", "add", std::string(ip) + "/24", "dev", "v0"}, 20);
    }
    static void TearDownTestSuite()
    {
        delete s_namespace;
        s_namespace = nullptr;
    }

    // The order counts: a socket belongs to the namespace its thread is in when it is made, so the
    // scope is entered before any manager or peer exists.
    void SetUp() override
    {
        ASSERT_TRUE(s_namespace->ok()) << s_namespace->error();
        // the manager's sockets and the reactor threads it starts are made in the namespace
        m_scope = std::make_unique<CNamespaceScope>(s_namespace->name());
        ASSERT_TRUE(m_scope->entered());
        m_root = "/tmp/dadad-upgrade-" + std::to_string(::getpid());
        ::mkdir(m_root.c_str(), 0700);
    }
    void TearDown() override
    {
        // The manager goes first, while its files and the namespace are still there. Removing the
        // directory or leaving the namespace earlier would pull them away from a running server.
        m_manager.reset();
        std::system(("rm -rf " + m_root).c_str());
        m_scope.reset();
    }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_root + "/" + name;
        // The stream is a temporary that is destroyed at the end of the statement, so the data is
        // flushed and the file closed before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string sparse(const std::string& name, uint64_t size)
    {
        const std::string path = write(name, {});
        // Extends the empty file without writing data, so even the files of about 32 MB used below
        // are made at once. They read as zeros.
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    }
    // The returned reference belongs to the fixture and is valid until the next call of started or
    // the end of the test.
    CInternalUpgradeManager& started(const std::string& path)
    {
        m_manager = std::make_unique<CInternalUpgradeManager>();
        EXPECT_TRUE(m_manager->startServer(path.c_str()));
        return *m_manager;
    }
    TSharedPtr<CInternalCamera> usbCamera(const std::string& serial)
    {
        const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state(serial);
        const std::string xml = Dadad::Test::Fixture::xml();
        // The description, registers and memory are filled in before fileCamera is called, so the
        // camera finds them in place as soon as it asks.
        state->xml.assign(xml.begin(), xml.end());
        state->xmlName = "Fixture.xml";
        state->registers = Dadad::Test::Fixture::registerValues();
        state->memory = Dadad::Test::Fixture::memory();
        Vorna::QXGenTL::CTLInfo card;
        card.addMeta("DriverKey", "usb0");
        const TSharedPtr<CInternalCamera> camera = m_system.fileCamera(
            CInternalSystem::typeUsb3, card, Dadad::Test::deviceRecord(CFixtureCameras::kVendor, serial));
        // Uses the "vendor:serial" form of the camera key, by which the destructor removes the
        // camera again. A camera that was not created leaves no key.
        if (camera)
            m_usbKeys.push_back(std::string(CFixtureCameras::kVendor) + ":" + serial);
        return camera;
    }
    // The system object is a singleton and outlives the test, so the USB cameras have to be taken
    // out by hand or the next test would find them. This runs after TearDown, when the fixture's
    // manager is already gone.
    ~CUpgradeManagerTest() override
    {
        for (const std::string& key : m_usbKeys)
            m_system.removeCamera(CString(key.c_str()));
    }

    static CTestNamespace* s_namespace;
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFixtureCameras m_gige;
    CFakeTransport m_usb{"USB3Vision"};
    std::vector<std::string> m_usbKeys;
    std::unique_ptr<CNamespaceScope> m_scope;
    std::unique_ptr<CInternalUpgradeManager> m_manager;
    std::string m_root;
};

CTestNamespace* CUpgradeManagerTest::s_namespace = nullptr;

TEST(CInternalUpgradeManagerStateTest, EveryStateByteMapsToItsPublicStateAndPercent)
{
    // The low byte of the word selects the state and the next byte is the percentage: 0x2202 gives
    // state 4 at 0x22, which is 34 percent. A low byte of 0 means finished and always reports 100,
    // even for 0x3700. A low byte without a meaning, as in 0x400B, gives state 0 and drops the
    // percentage too.
    const struct
    {
        uint32_t word;
        uint32_t state;
        uint32_t percent;
    } rows[] = {
        {0x0000, 3, 100},  {0x3700, 3, 100}, {0x2101, 5, 0x21}, {0x2202, 4, 0x22}, {0x2303, 5, 0x23},
        {0x2404, 2, 0x24}, {0x0005, 0, 0},   {0x2505, 0, 0x25}, {0x0006, 6, 0},    {0x0007, 7, 0},
        {0x0008, 8, 0},    {0x0009, 1, 0},   {0x400A, 9, 0x40}, {0x400B, 0, 0},    {0xFFFF, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        const uint64_t process = CInternalUpgradeManager::publicProcess(row.word);
        EXPECT_EQ(publicState(process), row.state);
        EXPECT_EQ(percent(process), row.percent);
        // A percentage taken from one byte ends at bit 39, so nothing may be set above it.
        EXPECT_EQ(process >> 40, 0u);
    }
}

// Walks through the refusals in one go, checking after them that the server that was running still
// runs and that a stop really frees the port.
TEST_F(CUpgradeManagerTest, RefusalsLeaveTheRunningServerAndAnswerCamerasWithoutATask)
{
    const TSharedPtr<CInternalCamera> camera = m_gige.add("R1");
    ASSERT_TRUE(camera);
    {
        // This manager lives in its own block, so it is gone before the real server starts.
        CInternalUpgradeManager idle;
        EXPECT_FALSE(idle.upgradeCamera(camera)) << "no server yet";
        EXPECT_FALSE(idle.startServer(nullptr));
        EXPECT_FALSE(idle.isStart());
    }
    CInternalUpgradeManager& manager = started(m_root);
    EXPECT_FALSE(manager.startServer(m_root.c_str()));
    EXPECT_TRUE(manager.isStart());
    EXPECT_TRUE(manager.isIdle());
    // A value of 0 means state 0 at 0 percent, which a caller can tell from the finished state 3.
    EXPECT_EQ(manager.getUpgradeProcess(camera), 0u) << "no task is no finished upgrade";
    CString log("untouched");
    EXPECT_FALSE(manager.getUpgradeLog(camera, log));
    EXPECT_STREQ(log.c_str(), "untouched");
    {
        // a second server cannot have the port
        CInternalUpgradeManager second;
        EXPECT_FALSE(second.startServer(m_root.c_str()));
    }
    CTftpPeer device(kCameraIp);
    ASSERT_TRUE(device.bound());
    write("fw.bin", pattern(10, 1));
    device.request("fw.bin");
    // The file exists and the address is a camera's, so the missing task is the reason for the
    // silence.
    EXPECT_TRUE(device.receive(300ms).empty()) << "no task expects a request";
    manager.stopServer();
    EXPECT_FALSE(manager.isStart());
    EXPECT_TRUE(manager.startServer(m_root.c_str())) << "the port is free again after stop";
}

TEST_F(CUpgradeManagerTest, AGigECameraGetsHandshakeServerAddressAndCommandInOrderAndWaitsForItsFile)
{
    const TSharedPtr<CInternalCamera> camera = m_gige.add("G1");
    ASSERT_TRUE(camera);
    const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state("G1");
    CInternalUpgradeManager& manager = started(m_root);
    // For a GigE camera this call only runs the command sequence. The file is not sent here: the
    // camera has to ask for it afterwards.
    ASSERT_TRUE(manager.upgradeCamera(camera));
    EXPECT_FALSE(manager.upgradeCamera(camera)) << "one task per camera until stop";
    EXPECT_FALSE(manager.isIdle());
    const uint64_t process = manager.getUpgradeProcess(camera);
    EXPECT_TRUE(publicState(process) == 1 || publicState(process) == 0) << "ready, or the device's state 5 polled";
    {
        // The manager's threads use the fake as well, so its record is read under the state's
        // lock.
        std::lock_guard<std::mutex> lock(state->mutex);
        std::vector<uint64_t> order;
        // Keeps the three steps of the sequence and skips other accesses, such as progress polls,
        // which may come in between at any time.
        for (const auto& access : state->accesses)
            if (access.address == kHandshake || access.address == kServer || access.address == kCommand)
                order.push_back(access.address);
        EXPECT_EQ(order, (std::vector<uint64_t>{kHandshake, kServer, kCommand}));
        EXPECT_EQ(state->upgrade.serverAddress, kCardIp);
        EXPECT_EQ(state->upgrade.commands, std::vector<uint32_t>{1});
        ASSERT_EQ(state->upgrade.handshakes.size(), 1u);
        // Computes the expected value from the same device ID bytes the manager read, so the check
        // follows the fixture's memory and needs no fixed number.
        EXPECT_EQ(state->upgrade.handshakes[0],
                  CUpgradeManager::placeholderHandshake(state->memory.data() + kDeviceId));
    }
    const std::string log = upgradeLog(manager, camera);
    // A log line starts with a prefix of 30 characters. rfind with limit 30 looks at that position
    // and before, so the result is 30 only if the text follows the prefix directly. The three
    // character checks below pin the prefix's layout.
    EXPECT_EQ(log.rfind("start upgrade...\n\r\n", 30), 0u + 30) << log;
    EXPECT_NE(log.find("ready for file sending.\n\r\n"), std::string::npos) << log;
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log[13], ':');
    EXPECT_EQ(log[29], ' ');
}

TEST_F(CUpgradeManagerTest, EachFailedStepGivesItsStateAndLogLineAndClosesTheCamera)
{
    // One camera per step, each failing one step later than the one before. Reaching a later row's
    // fault needs the earlier steps to succeed, so the table also confirms their order. States 6
    // and 7 belong to connecting and the device ID; the three writes share state 8 and differ in
    // their log line.
    const struct
    {
        const char* serial;
        EFakeAccess kind;
        uint64_t address;
        uint32_t state;
        const char* line;
        // When false, the camera cannot even be opened: the row uses the fake's open failures, and
        // its kind and address are ignored.
        bool opened;
    } rows[] = {
        {"F1", EFakeAccess::kReadRegister, 0, 6, "connect fail...\n", false},
        {"F2", EFakeAccess::kReadMemory, kDeviceId, 7, "read device ID fail...\n", true},
        {"F3", EFakeAccess::kWriteRegister, kHandshake, 8, "password error...\n", true},
        {"F4", EFakeAccess::kWriteMemory, kServer, 8, "set tftp server IP fail...\n", true},
        {"F5", EFakeAccess::kWriteRegister, kCommand, 8, "send upgrade command fail...\n", true},
    };
    CInternalUpgradeManager& manager = started(m_root);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        const TSharedPtr<CInternalCamera> camera = m_gige.add(row.serial);
        ASSERT_TRUE(camera);
        const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state(row.serial);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (row.opened)
                state->faults.push_back(SFakeFault{row.kind, row.address});
            else
                state->openFailures = 1000;
        }
        EXPECT_FALSE(manager.upgradeCamera(camera));
        EXPECT_EQ(publicState(manager.getUpgradeProcess(camera)), row.state);
        EXPECT_NE(upgradeLog(manager, camera).find(row.line), std::string::npos) << upgradeLog(manager, camera);
        // Whatever step failed, the connection opened for the upgrade must not stay behind.
        EXPECT_FALSE(camera->isConnected(false));
        EXPECT_FALSE(manager.upgradeCamera(camera)) << "a failed task stays until stop";
    }
    // Five failed tasks are still held, yet the manager counts as idle: only upgrades in progress
    // make it busy.
    EXPECT_TRUE(manager.isIdle());
}

TEST_F(CUpgradeManagerTest, FilesArriveBlockExactFromTheServedCamera)
{
    // Covers the ends of files. 1000 bytes are 512 and 488; 1024 bytes fill two blocks and need an
    // empty third to mark the end; an empty file is one empty block.
    const struct
    {
        size_t size;
        std::vector<size_t> blocks;
    } rows[] = {{1000, {512, 488}}, {1024, {512, 512, 0}}, {0, {0}}};
    CInternalUpgradeManager& manager = started(m_root);
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string name = "fw" + std::to_string(row.size) + ".bin";
        const std::vector<uint8_t> content = pattern(row.size, 3);
        write(name, content);
        const TSharedPtr<CInternalCamera> camera = m_gige.add("T" + std::to_string(serial++));
        ASSERT_TRUE(camera);
        // The task has to exist before the request goes out, because a request without one is
        // dropped.
        ASSERT_TRUE(manager.upgradeCamera(camera));
        CTftpPeer device(kCameraIp);
        device.request(name);
        std::vector<uint8_t> got;
        std::vector<size_t> sizes;
        EXPECT_TRUE(device.fetch(got, sizes));
        EXPECT_EQ(sizes, row.blocks);
        EXPECT_EQ(got, content);
        // The server writes this line after it has handled the last ACK, on its own thread, so the
        // test waits for it before counting lines.
        ASSERT_TRUE(
            eventually([&] { return upgradeLog(manager, camera).find("file send finish\n") != std::string::npos; }));
        const std::string log = upgradeLog(manager, camera);
        EXPECT_EQ(countOf(log, "last packet send out\n"), 1u) << log;
        // One line for each block, the empty one included, which also shows that nothing was
        // resent.
        EXPECT_EQ(countOf(log, "sending block"), row.blocks.size());
        // the next camera has the same address: this one must not take its request
        manager.stopServer();
        ASSERT_TRUE(manager.startServer(m_root.c_str()));
    }
}

// Plays a device that loses data, sends stale ACKs, starts over and gives up, all against one
// task. 1300 bytes make three blocks, so blocks 1 and 2 are both full and the transfer is still
// open while the odd datagrams arrive.
TEST_F(CUpgradeManagerTest, RepeatedAcksResendLostBlocksRestartsAndErrorsEndTheTransfer)
{
    const std::vector<uint8_t> content = pattern(1300, 9);
    write("fw.bin", content);
    CInternalUpgradeManager& manager = started(m_root);
    const TSharedPtr<CInternalCamera> camera = m_gige.add("A1");
    ASSERT_TRUE(manager.upgradeCamera(camera));
    CTftpPeer device(kCameraIp);
    device.request("fw.bin");
    const std::vector<uint8_t> first = device.receive();
    ASSERT_EQ(CTftpPeer::blockOf(first), 1);
    device.ack(1);
    const std::vector<uint8_t> second = device.receive();
    ASSERT_EQ(CTftpPeer::blockOf(second), 2);
    device.ack(1);  // block 2 was lost
    EXPECT_EQ(device.receive(), second) << "resent unchanged";
    device.ack(7);  // stale: ignored
    device.ack(1);
    EXPECT_EQ(device.receive(), second);
    // Three datagrams have been answered wrongly if anything is left here: ACK 7 must give nothing
    // and the repeated ACK 1 exactly one block.
    EXPECT_TRUE(device.receive(300ms).empty()) << "one answer per repeated ACK";

    device.request("fw.bin");
    // Compares the whole datagram, so both the block number and the data have to be those of the
    // first answer.
    EXPECT_EQ(device.receive(), first) << "a second request starts again from block 1";
    // Opcode 5 is an error report, here with code 0 and the message "x". It is sent to the port of
    // the running transfer.
    device.reply({0, 5, 0, 0, 'x', 0});
    ASSERT_TRUE(eventually([&] {
        return upgradeLog(manager, camera).find("device ending send, because of error\n") != std::string::npos;
    }));
    // Goes to the port of the ended transfer, as no newer datagram has changed m_from.
    device.ack(1);
    EXPECT_TRUE(device.receive(300ms).empty()) << "the transfer ended";
    device.request("fw.bin");
    std::vector<uint8_t> got;
    std::vector<size_t> sizes;
    // The error ended the transfer but not the task, so the camera may ask again without another
    // upgradeCamera call.
    EXPECT_TRUE(device.fetch(got, sizes)) << "a later request is served anew";
    EXPECT_EQ(got, content);
}

TEST_F(CUpgradeManagerTest, RequestsThatMustNotBeServedGetNoAnswerAndBlockNothing)
{
    write("fw.bin", pattern(700, 5));
    ::symlink("/etc/passwd", (m_root + "/out").c_str());
    ::mkfifo((m_root + "/fifo").c_str(), 0600);
    ::mkdir((m_root + "/sub").c_str(), 0700);
    ::symlink("../fw.bin", (m_root + "/sub/in").c_str());
    // Block numbers have 16 bits. 65535 full blocks would need an empty block 65536 to end the
    // file, so this size is the first that cannot be sent. One byte less makes block 65535 a short
    // one with 511 bytes, which still works.
    sparse("limit.bin", uint64_t{65535} * 512);
    sparse("below.bin", uint64_t{65535} * 512 - 1);
    CInternalUpgradeManager& manager = started(m_root);
    const TSharedPtr<CInternalCamera> camera = m_gige.add("Q1");
    ASSERT_TRUE(manager.upgradeCamera(camera));
    const std::vector<uint8_t> unterminated = {0, 1, 'f', 'w', '.', 'b', 'i', 'n'};
    // A row with a line is a request that was understood and refused, and the log says why. A row
    // with nullptr is dropped before anything is logged: a foreign address or a datagram that is
    // not a complete request.
    const struct
    {
        const char* what;
        const char* from;
        std::vector<uint8_t> datagram;
        const char* line;
    } rows[] = {
        {"another address", kStrangerIp, CTftpPeer::readRequest("fw.bin"), nullptr},
        {"absolute name", kCameraIp, CTftpPeer::readRequest("/etc/passwd"), "con't open send file"},
        {"parent", kCameraIp, CTftpPeer::readRequest("../x"), "con't open send file"},
        {"link out of the root", kCameraIp, CTftpPeer::readRequest("out"), "con't open send file"},
        {"fifo", kCameraIp, CTftpPeer::readRequest("fifo"), "con't open send file"},
        {"truncated", kCameraIp, {0}, nullptr},
        {"unterminated", kCameraIp, unterminated, nullptr},
        {"above the block limit", kCameraIp, CTftpPeer::readRequest("limit.bin"), "file too large for tftp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CTftpPeer device(row.from);
        ASSERT_TRUE(device.bound());
        // The log grows from row to row. Searching from the old end keeps a line of an earlier row
        // from satisfying this one.
        const size_t before = upgradeLog(manager, camera).size();
        device.send(row.datagram, 69);
        EXPECT_TRUE(device.receive(300ms).empty());
        if (row.line != nullptr)
            EXPECT_NE(upgradeLog(manager, camera).find(row.line, before), std::string::npos)
                << upgradeLog(manager, camera);
        else
            EXPECT_EQ(upgradeLog(manager, camera).find("receive file request", before), std::string::npos)
                << "dropped before the log";
    }
    // After all the refusals the same task still serves files. "sub/in" is a link with ".." in its
    // target, but it ends inside the root, so it is allowed, unlike the link that leads out. Only
    // block 1 is fetched, which is enough to show that the file was accepted.
    for (const char* name : {"fw.bin", "sub/in", "below.bin"}) {
        SCOPED_TRACE(name);
        CTftpPeer device(kCameraIp);
        device.request(name);
        EXPECT_EQ(CTftpPeer::blockOf(device.receive()), 1) << "still served";
    }
}

TEST_F(CUpgradeManagerTest, PushedFilesGoIn512ByteWritesToTheWindowWithoutABlockLimit)
{
    // A pushed file ends by its size and needs no empty last write: 1024 bytes are two writes,
    // where TFTP sends three blocks. The third row takes 65536 writes, one more than TFTP block
    // numbers could count.
    const struct
    {
        const char* name;
        uint64_t size;
        int chunks;
    } rows[] = {{"a.bin", 1000, 2}, {"b.bin", 1024, 2}, {"c.bin", uint64_t{65535} * 512 + 1, 65536}};
    int serial = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = sparse(row.name, row.size);
        CInternalUpgradeManager manager;
        // For a push the server is started with the path of the file itself and not with its
        // directory.
        ASSERT_TRUE(manager.startServer(path.c_str()));
        const TSharedPtr<CInternalCamera> camera = usbCamera("U" + std::to_string(serial++));
        ASSERT_TRUE(camera);
        const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state("U" + std::to_string(serial - 1));
        ASSERT_TRUE(manager.upgradeCamera(camera));
        // The push runs on after upgradeCamera has returned. The long limit is for the row with
        // 65536 writes.
        ASSERT_TRUE(eventually(
            [&] { return upgradeLog(manager, camera).find("file send finish\n") != std::string::npos; }, 120s));
        std::lock_guard<std::mutex> lock(state->mutex);
        EXPECT_EQ(state->upgrade.pushed.size(), row.size);
        EXPECT_EQ(state->upgrade.pushChunks, row.chunks);
        EXPECT_TRUE(state->upgrade.serverAddress.empty()) << "no server address for a pushed file";
    }
}

TEST_F(CUpgradeManagerTest, AFailedPushGivesState8AndAClosedCameraAndADirectoryPushesNothing)
{
    const std::string path = write("fw.bin", pattern(2000, 1));
    {
        CInternalUpgradeManager manager;
        ASSERT_TRUE(manager.startServer(path.c_str()));
        const TSharedPtr<CInternalCamera> camera = usbCamera("P1");
        const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state("P1");
        // The fault lies in the window the file is written to, so the command sequence succeeds
        // and upgradeCamera returns true. The failure can only be seen later, in the state and the
        // log.
        state->faults.push_back(SFakeFault{EFakeAccess::kWriteMemory, 0xEFFFFC80, 1});
        ASSERT_TRUE(manager.upgradeCamera(camera));
        ASSERT_TRUE(eventually([&] { return publicState(manager.getUpgradeProcess(camera)) == 8; }));
        EXPECT_NE(upgradeLog(manager, camera).find("writeMemory fail(sending file)...\n"), std::string::npos);
        // Waited for separately, as the state may be visible before the camera is closed.
        EXPECT_TRUE(eventually([&] { return !camera->isConnected(false); }));
        EXPECT_TRUE(manager.isIdle());
    }
    CInternalUpgradeManager manager;
    // A directory is a valid path for the server but names no file to push. The task is accepted,
    // and the log then reports the empty name.
    ASSERT_TRUE(manager.startServer(m_root.c_str()));
    const TSharedPtr<CInternalCamera> camera = usbCamera("P2");
    ASSERT_TRUE(manager.upgradeCamera(camera));
    ASSERT_TRUE(eventually(
        [&] { return upgradeLog(manager, camera).find("upgrade file name is empty...\n") != std::string::npos; }));
    std::lock_guard<std::mutex> lock(CFixtureCameras::state("P2")->mutex);
    EXPECT_EQ(CFixtureCameras::state("P2")->upgrade.pushChunks, 0);
}

TEST_F(CUpgradeManagerTest, ProgressIsPolledUntilTheDeviceReportsDoneWhichIsAcknowledgedOnce)
{
    const TSharedPtr<CInternalCamera> camera = m_gige.add("D1");
    const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state("D1");
    // The answers to successive polls: 0x3204 is low byte 4 with 0x32, giving state 2 at 50
    // percent, and 0x0000 is finished, giving state 3 at 100. The first answer comes twice, so it
    // stays in place for more than one poll and the test has time to see it.
    state->upgrade.progress = {0x3204, 0x3204, 0x0000};
    CInternalUpgradeManager& manager = started(m_root);
    ASSERT_TRUE(manager.upgradeCamera(camera));
    ASSERT_TRUE(eventually([&] { return manager.getUpgradeProcess(camera) == ((uint64_t{0x32} << 32) | 2); }, 10s));
    EXPECT_FALSE(manager.isIdle());
    ASSERT_TRUE(eventually([&] { return manager.getUpgradeProcess(camera) == ((uint64_t{100} << 32) | 3); }, 10s));
    EXPECT_TRUE(manager.isIdle());
    // The finished state can be visible before the acknowledgement has reached the device, so the
    // write is waited for as well.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->upgrade.doneWrites.size() == 1;
    }));
    // Counted after the finish, so any later growth would mean that polling goes on.
    const size_t reads = state->accessesAt(EFakeAccess::kReadRegister, kProgress).size();
    Vorna::Infra::CThread::sleep(2500);  // one poll interval: nothing more is read
    EXPECT_EQ(state->accessesAt(EFakeAccess::kReadRegister, kProgress).size(), reads);
    // The log holds the raw word in decimal: 0x3204 is 12804.
    EXPECT_NE(upgradeLog(manager, camera).find("progress.12804..\n"), std::string::npos);
    std::lock_guard<std::mutex> lock(state->mutex);
    EXPECT_EQ(state->upgrade.doneWrites, std::vector<uint32_t>{1}) << "the bytes 01 00 00 00, once";
}

// Sends the connection events a real device would raise, and follows the task from the loss
// through the reopening back to normal polling.
TEST_F(CUpgradeManagerTest, ALostConnectionGivesState9AndTheCameraIsReopenedWhenItReturns)
{
    const TSharedPtr<CInternalCamera> camera = m_gige.add("L1");
    const std::shared_ptr<SFakeDeviceState> state = CFixtureCameras::state("L1");
    CInternalUpgradeManager& manager = started(m_root);
    ASSERT_TRUE(manager.upgradeCamera(camera));
    state->events.sendState("disconnected");
    state->events.join();
    ASSERT_TRUE(eventually([&] { return publicState(manager.getUpgradeProcess(camera)) == 9; }));
    // the line follows the state, written once the task's lock is let go
    EXPECT_TRUE(eventually(
        [&] { return upgradeLog(manager, camera).find("device lost connection...\n") != std::string::npos; }));
    // Remembered before the device reports its return, so a higher number afterwards proves a new
    // connect and not merely a changed flag.
    const int connects = state->connects;
    state->events.sendState("connected");
    state->events.join();
    ASSERT_TRUE(
        eventually([&] { return upgradeLog(manager, camera).find("device reconnected...\n") != std::string::npos; }));
    EXPECT_GT(state->connects, connects);
    EXPECT_TRUE(camera->isConnected(false));
    // the next poll reads the device's state 5 again
    EXPECT_TRUE(eventually([&] { return publicState(manager.getUpgradeProcess(camera)) == 0; }, 10s));
}

}  // namespace
