// The GenCP protocol over the kernel module's pipe, against an emulated camera behind the in-process
// stand-in module: transactions through the module's send and receive calls with the protocol's timeout
// in each record, writes without answer through its send without answer, pending acknowledges, and
// four threads sharing one device.
#include "U3VStack/Src/U3VProtocol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Eventually.h"
#include "Support/FakeU3vModule.h"
#include "Support/LogCapture.h"
#include "Support/UsbFixture.h"
#include "U3VDriver_Linux/Src/Linux/drivers_2.0/UserMode/U3VDriverInternal.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"
#include "u3vsim/Wire.h"

namespace {

using Dadad::Test::CFakeU3vModule;
using Dadad::Test::CLogCapture;
using Dadad::Test::CUsbFixture;
using Dadad::U3vsim::CCamera;
using Dadad::U3vsim::EAckFault;
using Dadad::U3vsim::SAckFault;
using Dadad::U3vsim::SConfig;
using Vorna::QXGenTL::CU3VProtocol;
using Vorna::QXGenTL::U3VReadMemAck;
using Vorna::QXGenTL::U3VReadMemCmd;
using Vorna::QXGenTL::U3VWriteMemAck;
using Vorna::QXGenTL::U3VWriteMemCmd;
namespace Map = Dadad::U3vsim::Map;
using Bytes = std::vector<uint8_t>;

// The size of out on entry is the number of bytes asked for. An acknowledge of any other length
// counts as a failure, and out is then left unchanged.
bool readBytes(CU3VProtocol& protocol, uint64_t address, Bytes& out)
{
    U3VReadMemCmd cmd{};
    cmd.header.flags = Vorna::QXGenTL::kU3vFlagAck;
    cmd.address = address;
    cmd.readLength = static_cast<uint16_t>(out.size());
    U3VReadMemAck ack{};
    if (!protocol.readMemory(cmd, ack) || ack.header.length != out.size())
        return false;
    std::copy_n(ack.data, out.size(), out.begin());
    return true;
}

// The header length covers the 8 address bytes and the data, so 16 data bytes give 24. The copy
// has no bounds check: data must fit the record's data array.
U3VWriteMemCmd writeCmd(uint64_t address, const Bytes& data, uint16_t flags)
{
    U3VWriteMemCmd cmd{};
    cmd.header.flags = flags;
    cmd.header.length = static_cast<uint16_t>(8 + data.size());
    cmd.address = address;
    std::copy(data.begin(), data.end(), cmd.data);
    return cmd;
}

// A write the camera only partly carried out counts as a failure too, since the acknowledged byte
// count must match.
bool writeBytes(CU3VProtocol& protocol, uint64_t address, const Bytes& data)
{
    U3VWriteMemCmd cmd = writeCmd(address, data, Vorna::QXGenTL::kU3vFlagAck);
    U3VWriteMemAck ack{};
    return protocol.writeMemory(cmd, ack) && ack.bytesWritten == data.size();
}

// One emulated camera behind the stand-in module, opened, its handle given to a protocol.
class CU3VProtocolModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but not TearDown, which is why TearDown
        // checks the handle for null.
        ASSERT_TRUE(m_tree.ok());
        CUsbFixture::SRootHub hub;
        hub.bus = 2;
        m_tree.rootHub(hub);
        SConfig config;
        config.identity.serial = "SN1";
        // Bus, address and serial have to agree in three places: the root hub, the camera's
        // identity and the info record passed to the open below.
        config.identity.bus = 2;
        config.identity.address = 5;
        m_camera = std::make_shared<CCamera>(config);
        m_module.attach(m_camera, 0);
        // The record carries a raw pointer into m_serial. A member string keeps those characters
        // alive for the whole test.
        U3VDeviceInfo info{2, 5, reinterpret_cast<uint8_t*>(m_serial.data())};
        ::testing::internal::CaptureStdout();
        m_handle = Vorna::U3VDriver::U3V_openDevice(&info);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(m_handle, nullptr);
        m_protocol.setDevHandle(m_handle, true);
    }
    void TearDown() override
    {
        if (m_handle != nullptr)
            Vorna::U3VDriver::U3V_closeDevice(m_handle);
    }
    // Keeps just the control transfers, in the order the module recorded them, so that requests
    // with other codes do not disturb the counts and indexes in the tests.
    std::vector<CFakeU3vModule::SRequest> controls() const
    {
        std::vector<CFakeU3vModule::SRequest> out;
        for (const CFakeU3vModule::SRequest& r : m_module.requests())
            if (r.code == U3V_IOC_CONTROL)
                out.push_back(r);
        return out;
    }

    // The order of these members matters: m_module is constructed from m_tree, so m_tree must come
    // first, and it is destroyed after it.
    CUsbFixture m_tree;
    CFakeU3vModule m_module{m_tree};
    std::shared_ptr<CCamera> m_camera;
    std::string m_serial = "SN1";
    HANDLE m_handle = nullptr;
    CU3VProtocol m_protocol;
};

TEST_F(CU3VProtocolModuleTest, TransactionsGoThroughTheModulesSendAndReceiveWithTheProtocolsTimeout)
{
    // 7000 lies above the protocol's floor of 5000, so it is stored unchanged and can be told from
    // the default in the records.
    m_protocol.setTimeout(7000);
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(writeBytes(m_protocol, Map::UserData, data));
    Bytes back(data.size());
    ASSERT_TRUE(readBytes(m_protocol, Map::UserData, back));
    EXPECT_EQ(back, data);
    Bytes device(data.size());
    // Looks into the camera's memory without the protocol, so that a write and a read that go
    // wrong in the same way cannot hide each other.
    ASSERT_TRUE(m_camera->peek(Map::UserData, device.data(), device.size()));
    EXPECT_EQ(device, data);

    const std::vector<CFakeU3vModule::SRequest> requests = controls();
    // One send and one receive for the write, then the same for the read.
    ASSERT_EQ(requests.size(), 4u);
    const u3v_control_type send = U3V_CONTROL_SEND_DATA;
    const u3v_control_type receive = U3V_CONTROL_RECV_DATA;
    // The write command is a 12-byte header, 8 address bytes and 16 data bytes, 36 in all. The
    // read command is always 24 bytes, however much it asks for.
    const struct
    {
        u3v_control_type type;
        uint32_t length;
    } expected[] = {{send, 12 + 8 + 16}, {receive, 1024}, {send, 24}, {receive, 1024}};
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].controlType, expected[i].type);
        EXPECT_EQ(requests[i].controlLength, expected[i].length) << "a receive asks for what the module carries";
        EXPECT_EQ(requests[i].controlTimeoutMs, 7000u);
    }
    const std::vector<Dadad::U3vsim::STransaction> seen = m_camera->transactions();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].requestId, 0x1001);
    EXPECT_EQ(seen[1].requestId, 0x1002);
    EXPECT_EQ(m_protocol.getHandleCnt(), 1u);
}

TEST_F(CU3VProtocolModuleTest, APendingAcknowledgeLendsItsTimeoutToTheNextReceive)
{
    // The acknowledge announces 8000 ms while the delay set here is 20 ms, so the long wait can be
    // checked without being sat through.
    SAckFault pending(EAckFault::Pending, 8000);
    pending.delay = std::chrono::milliseconds(20);
    m_camera->addAckFault(pending);
    Bytes value(4);
    ASSERT_TRUE(readBytes(m_protocol, Map::Width, value));
    // The value has to come from the final answer, not from the pending acknowledge before it.
    EXPECT_EQ(Dadad::U3vsim::getLe32(value.data()), 640u);
    std::vector<uint32_t> waits;
    for (const CFakeU3vModule::SRequest& r : controls())
        if (r.controlType == U3V_CONTROL_RECV_DATA)
            waits.push_back(r.controlTimeoutMs);
    // The first receive waits the protocol's own 5000 ms, the second the announced 8000 plus 10.
    // The stored timeout stays at 5000, so the next transaction starts from there again.
    EXPECT_EQ(waits, (std::vector<uint32_t>{5000, 8010}));
    EXPECT_EQ(m_protocol.getTimeout(), 5000u);
}

TEST_F(CU3VProtocolModuleTest, AWriteWithoutAnswerTakesTheModulesSendWithoutAnswer)
{
    // Flags of 0 ask for no acknowledge, so nothing tells the caller when the camera has acted;
    // the test has to poll the trigger count.
    U3VWriteMemCmd trigger = writeCmd(Map::SoftwareTrigger, {1, 0, 0, 0}, 0);
    ASSERT_TRUE(m_protocol.writeMemoryWithoutResp(trigger));
    EXPECT_TRUE(Dadad::Test::eventually([this] { return m_camera->softwareTriggers() == 1; }));
    const std::vector<CFakeU3vModule::SRequest> requests = controls();
    ASSERT_EQ(requests.size(), 1u) << "nothing received";
    EXPECT_EQ(requests[0].controlType, U3V_CONTROL_SEND_DATA);
    EXPECT_EQ(requests[0].controlLength, 12u + 8 + 4);

    // the module's two sends differ only in what a failure prints
    m_module.failRequest(U3V_IOC_CONTROL);
    CLogCapture log(KXlog4cpp::PRIORITY_ERROR);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(m_protocol.writeMemoryWithoutResp(trigger));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("error:U3V_controlSendDataAsync("), std::string::npos) << printed;
    EXPECT_EQ(log.count(300, "write Memory(0x4e05c188) failed."), 1u);
}

TEST_F(CU3VProtocolModuleTest, FourThreadsOfRandomTransactionsEachGetTheirOwnAnswers)
{
    constexpr int kThreads = 4;
    constexpr int kTransactions = 1000;
    // Each thread works in the first kMaxPiece bytes of its own span. The span must be at least
    // that long, or the threads would overwrite each other's data.
    constexpr size_t kSpan = Map::kUserDataBytes / kThreads;
    constexpr size_t kMaxPiece = 500;
    std::vector<std::thread> threads;
    // Each thread touches only its own element, so no lock is needed; the main thread reads them
    // after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &failures] {
            // Fixed seeds, 1 to 4, give each thread the same sequence of transactions in every
            // run.
            std::mt19937 random(static_cast<unsigned>(t + 1));
            const uint64_t base = Map::UserData + static_cast<uint64_t>(t) * kSpan;
            Bytes shadow(kSpan, 0);
            // Brings the camera's memory in line with the zeros in shadow before the first read. A
            // failed assertion here leaves the lambda, so it ends this thread alone.
            ASSERT_TRUE(writeBytes(m_protocol, base, Bytes(kMaxPiece, 0)));
            for (int i = 0; i < kTransactions; ++i) {
                const size_t length = 1 + random() % kMaxPiece;
                // Keeps offset + length within kMaxPiece: a length of 500 allows offset 0 only, a
                // length of 1 allows 0 to 499.
                const size_t offset = random() % (kMaxPiece - length + 1);
                if (random() % 2 == 0) {
                    Bytes data(length);
                    for (uint8_t& b : data)
                        b = static_cast<uint8_t>(random());
                    if (!writeBytes(m_protocol, base + offset, data))
                        ++failures[t];
                    std::copy(data.begin(), data.end(), shadow.begin() + static_cast<std::ptrdiff_t>(offset));
                } else {
                    Bytes read(length);
                    // shadow holds what this thread wrote last to each byte, so an answer meant
                    // for another thread shows as a difference.
                    if (!readBytes(m_protocol, base + offset, read) ||
                        !std::equal(read.begin(), read.end(), shadow.begin() + static_cast<std::ptrdiff_t>(offset)))
                        ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(m_protocol.getHandleCnt(), 1u);
}

}  // namespace
