// The GigE Vision stream on its own receiver against the simulator over loopback, through a device
// that opens the channel: whole frames, loss recovered by resend (also while the control channel waits
// for late answers), duplicates and reordering, error status, a camera that lies in every frame, 64-bit
// block ids, chunk payloads, the stream events, a restart, and a stream that outlives its channel or
// its device.
#include "GigEStack/Src/GigeStream.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Infra/Function.h>

#include "Config.h"
#include "GigEStack/Src/GigeDevice.h"
#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeInterface.h"
#include "GigEStack/Src/GvspCodec.h"
#include "Gvsp.h"
#include "Picture.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/Eventually.h"
#include "Support/GigeDeviceTestPeer.h"
#include "Support/GigeStreamTestPeer.h"
#include "Support/LogCapture.h"
#include "Support/StreamLoss.h"
#include "Support/TestNamespace.h"
#include "Support/TestNet.h"

namespace Vorna {
namespace QXGenTL {
namespace {

using Component::TComPtr;
using Dadad::Gvsim::CSimulator;
using Dadad::Gvsim::SConfig;
namespace Bootstrap = Dadad::Gvsim::Bootstrap;
namespace Feature = Dadad::Gvsim::Feature;

using Dadad::Test::eventually;

// Whether a Mono8 image holds the picture the simulator sent for the block, byte for byte.
bool sameAsSent(const unsigned char* image, uint64_t blockId, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> sent(size_t(width) * height);
    Dadad::Gvsim::fillPicture({width, height, 0x01080001}, blockId, 0, sent.data(), sent.size());
    return image != nullptr && std::memcmp(image, sent.data(), sent.size()) == 0;
}

CTLInfo record(const std::vector<std::pair<std::string, std::string>>& metas)
{
    CTLInfo info;
    for (const auto& m : metas)
        info.addMeta(m.first, m.second);
    return info;
}

// The stream events the device hands on, as its delegate receives them.
class CEventLog
{
public:
    struct SEvent
    {
        unsigned int frameStatus;
        unsigned int channel;
        EStackEventType type;
        EStackStreamEventStatus status;
        unsigned long blockId;
    };
    void onEvent(unsigned int frameStatus, unsigned int channel, EStackEventType type, EStackStreamEventStatus status,
                 unsigned long blockId, unsigned long /*timestamp*/)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(SEvent{frameStatus, channel, type, status, blockId});
    }
    std::vector<SEvent> events()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    size_t count(EStackEventType type, EStackStreamEventStatus status)
    {
        size_t n = 0;
        for (const SEvent& e : events())
            n += e.type == type && e.status == status ? 1 : 0;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<SEvent> m_events;
};

// Clears one capability from the calling thread's effective set while it lives (capabilities belong
// to threads: the rest of the process keeps it); it comes back from the permitted set.
class CWithoutCapability
{
public:
    explicit CWithoutCapability(int capability)
        : m_capability(capability)
    {
        m_dropped = change(false);
    }
    ~CWithoutCapability()
    {
        if (m_dropped)
            change(true);
    }
    CWithoutCapability(const CWithoutCapability&) = delete;
    CWithoutCapability& operator=(const CWithoutCapability&) = delete;

    static bool held(int capability)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        return ::syscall(SYS_capget, &header, data) == 0 &&
               (data[capability / 32].effective & (1u << (capability % 32)));
    }

private:
    bool change(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const uint32_t bit = 1u << (m_capability % 32);
        if (on)
            data[m_capability / 32].effective |= bit;
        else
            data[m_capability / 32].effective &= ~bit;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    const int m_capability;
    bool m_dropped = false;
};

class CGigeStreamSimulatorTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;

    // Starts the simulator, connects a device of a loopback card to it and opens channel 0.
    void open(SConfig config)
    {
        startSimulator(config, "127.0.0.1");
        connectTo("127.0.0.1", "127.0.0.1", "255.0.0.0");
    }
    // The simulator at address, its sockets in the calling thread's namespace.
    void startSimulator(SConfig config, const std::string& address)
    {
        config.address = address;
        config.gvcpPort = 0;
        config.width = kWidth;
        config.height = kHeight;
        config.frameRate = m_frameRate;
        m_sim = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(m_sim->start(error)) << error;
    }
    // A device of a card at cardIp connected to the simulator at cameraIp, with channel 0 open.
    void connectTo(const std::string& cameraIp, const std::string& cardIp, const std::string& mask)
    {
        m_card =
            TComPtr<ITLInterface>(CGigeInterface::create(record(
                                      {{"MAC", "02:00:00:00:00:99"}, {"IP Address", cardIp}, {"Subnet Mask", mask}})),
                                  nullptr);
        const CTLInfo info = record({{"IP Address", cameraIp},
                                     {"Subnet Mask", mask},
                                     {"Serial Number", "SIMSTREAM"},
                                     {"IP Configuration", "Valid"}});
        m_device = TComPtr<CGigeDevice>(new CGigeDevice(info, m_card), nullptr);
        ASSERT_EQ(CGigeDeviceTestPeer::commandProtocol(*m_device).setRemoteAddr(cameraIp.c_str(), m_sim->gvcpPort()),
                  0);
        ASSERT_TRUE(m_device->connect());
        ASSERT_TRUE(m_device->attachStreamEvent(ITLDevice::StreamEventProc(&CEventLog::onEvent, &m_events)));
        m_stream = TComPtr<ITLStream>(new CGigeStream(0), nullptr);
        ASSERT_TRUE(m_device->openStreamChannel(m_stream, 0));
        m_stream->setInterPacketTimeout(50);
    }

    // Moves the peer v1 of the camera namespace's card into the PC's namespace, as c1 with address cidr.
    static void linkNamespaces(const Dadad::Test::CTestNamespace& camera, const Dadad::Test::CTestNamespace& pc,
                               const std::string& cidr)
    {
        const std::vector<std::vector<std::string>> commands = {
            {"ip", "-n", camera.name(), "link", "set", "v1", "netns", pc.name(), "name", "c1"},
            {"ip", "-n", pc.name(), "addr", "add", cidr, "dev", "c1"},
            {"ip", "-n", pc.name(), "link", "set", "c1", "up"},
        };
        for (const std::vector<std::string>& command : commands) {
            const Dadad::Test::SCommandResult result = Dadad::Test::runCommand(command, 20);
            ASSERT_EQ(result.status, 0) << command[3] << " " << command[4] << ": " << result.output;
        }
    }

    void TearDown() override
    {
        if (m_stream && m_device) {
            m_stream->acquisitionStop();
            m_device->closeStreamChannel(m_stream);
        }
        if (m_device)
            m_device->disConnect();
    }

    uint32_t reg(uint32_t address)
    {
        unsigned long value = 0;
        unsigned int status = 0;
        EXPECT_TRUE(m_device->getRegisterFromStack(address, &value, status, true));
        return static_cast<uint32_t>(value);
    }
    void setReg(uint32_t address, uint32_t value)
    {
        unsigned int status = 0;
        EXPECT_TRUE(m_device->setRegisterFromStack(address, value, status, true));
    }

    // Queues buffers of the camera's payload size and starts both ends. Sixteen hold a third of a second
    // at 50 frames/s: a test thread that a loaded host starves under the sanitizers still takes every
    // frame before the stream has to overwrite one.
    void start(int buffers = 16)
    {
        m_payloadSize = reg(Feature::PayloadSize);
        ASSERT_TRUE(m_stream->setPayloadSize(m_payloadSize));
        ASSERT_TRUE(m_stream->setBufferCount(static_cast<unsigned int>(buffers)));
        for (int i = 0; i < buffers; ++i) {
            auto* buffer = new CGigeFrameBuffer(m_card);
            ASSERT_TRUE(buffer->allocDataMem(m_payloadSize));
            ASSERT_TRUE(m_stream->queueBuffer(TComPtr<ITLFrameBuffer>(buffer, nullptr)));
        }
        ASSERT_TRUE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));
        setReg(Feature::AcquisitionStart, 1);
    }

    // Takes frames until count arrived or nothing came for a second; each buffer is queued again.
    std::vector<TComPtr<ITLFrameBuffer>> collect(size_t count, bool keep = false)
    {
        std::vector<TComPtr<ITLFrameBuffer>> frames;
        while (frames.size() < count) {
            TComPtr<ITLFrameBuffer> buffer;
            if (!m_stream->getNextBuffer(buffer, 1000))
                break;
            frames.push_back(buffer);
            m_received.push_back(describe(buffer));
            if (!keep)
                m_stream->queueBuffer(buffer);
        }
        return frames;
    }

    struct SFrame
    {
        uint64_t blockId;
        bool exact;  // width, height, format and every image byte as the simulator sent them
    };
    SFrame describe(const TComPtr<ITLFrameBuffer>& buffer) const
    {
        auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
        unsigned long blockId = 0;
        unsigned int width = 0, height = 0, format = 0;
        unsigned char* image = nullptr;
        gige->getBlockId(&blockId);
        bool exact = gige->getImageWidth(width) && gige->getImageHeight(height) && gige->getImageFormat(format) &&
                     gige->getImage(image) && width == kWidth && height == kHeight && format == 0x01080001;
        return SFrame{blockId, exact && sameAsSent(image, blockId, kWidth, kHeight)};
    }

    // Every frame the simulator sent arrived whole, and each packet it dropped came back by resend once.
    void expectEveryFrameExactAndEveryDropRecovered(size_t frames)
    {
        const StreamStatisticsInfo info = stats();
        const Dadad::Gvsim::SStats sent = m_sim->stats();
        std::string blocks;
        for (const SFrame& f : m_received)
            blocks += std::to_string(f.blockId) + " ";
        ASSERT_EQ(m_received.size(), frames)
            << "blocks " << blocks << "; lost " << info.resultLostPacket << ", overwritten " << info.resultDropFrame
            << ", missing blocks " << info.resultMissingBlockID << ", dropped " << sent.droppedPackets << ", recovered "
            << info.recoveredPacket << ", requests " << info.resendRequest;
        for (const SFrame& f : m_received)
            EXPECT_TRUE(f.exact) << f.blockId;
        ASSERT_GT(sent.droppedPackets, 0u);
        EXPECT_EQ(info.recoveredPacket, sent.droppedPackets) << "every dropped packet came back once";
        EXPECT_GE(info.resendPacket, sent.droppedPackets);
        EXPECT_GT(info.resendRequest, 0u);
        EXPECT_EQ(info.resultLostPacket + info.resultImageError, 0u);
    }

    StreamStatisticsInfo stats()
    {
        StreamStatisticsInfo info;
        std::memset(&info, 0, sizeof(info));
        EXPECT_TRUE(m_stream->getStatisticsInfo(info));
        return info;
    }

    double m_frameRate = 50;  // room for resends under the sanitizers
    std::unique_ptr<CSimulator> m_sim;
    TComPtr<ITLInterface> m_card;
    TComPtr<CGigeDevice> m_device;
    TComPtr<ITLStream> m_stream;
    CEventLog m_events;
    uint32_t m_payloadSize = 0;
    std::vector<SFrame> m_received;
};

TEST_F(CGigeStreamSimulatorTest, FramesArriveWholeInOrderWithTheirEvents)
{
    SConfig config;
    config.frames = 20;
    open(config);
    EXPECT_EQ(m_sim->registerValue(Bootstrap::Scps) & 0xFFFF, 1444u) << "negotiated on a 1500-byte MTU";
    start();
    collect(20);
    ASSERT_EQ(m_received.size(), 20u);
    for (size_t i = 0; i < m_received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m_received[i].exact);
        EXPECT_EQ(m_received[i].blockId, i + 1);
    }
    const StreamStatisticsInfo info = stats();
    EXPECT_EQ(info.resultReceived, 20u);
    EXPECT_EQ(info.resultLostPacket + info.resultImageError + info.lostPacket, 0u);
    EXPECT_GT(info.fps, 0.0);
    for (int i = 0; i < 100 && m_events.count(STACK_EVENT_FRAME, STACK_STREAM_FRAME_DELIVERED) < 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_events.count(STACK_EVENT_FRAME, STACK_STREAM_FRAME_DELIVERED), 20u);
}

TEST_F(CGigeStreamSimulatorTest, RandomLossIsRecoveredByResendExactly)
{
    for (uint32_t permille : {10u, 50u}) {
        SCOPED_TRACE(permille);
        SConfig config;
        config.frames = 30;
        config.dropPermille = permille;
        config.seed = permille;
        open(config);
        start();
        collect(30);
        expectEveryFrameExactAndEveryDropRecovered(30);
        TearDown();
        m_received.clear();
    }
}

// The stream takes the packet ring where the process may open raw packet sockets, else its socket, and
// says which in its log; either way every frame arrives exact and lost packets come back by resend.
TEST_F(CGigeStreamSimulatorTest, TheStreamTakesThePacketRingWherePermittedElseItsSocketAndSaysWhich)
{
    if (!CWithoutCapability::held(CAP_NET_RAW))
        GTEST_SKIP() << "needs CAP_NET_RAW (run as root)";
    struct SCase
    {
        bool rawSockets;
        const char* logged;
    };
    for (const SCase& c :
         {SCase{true, "receives through a packet ring on lo"}, SCase{false, "receives through its UDP socket"}}) {
        SCOPED_TRACE(c.logged);
        SConfig config;
        config.frames = 20;
        config.dropPermille = 20;
        open(config);
        Dadad::Test::CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
        {
            std::unique_ptr<CWithoutCapability> without;
            if (!c.rawSockets)
                without = std::make_unique<CWithoutCapability>(CAP_NET_RAW);
            start();
        }
        collect(20);
        expectEveryFrameExactAndEveryDropRecovered(20);
        EXPECT_EQ(CGigeStreamTestPeer(dynamic_cast<CGigeStream&>(*m_stream)).usesPacketRing(), c.rawSockets);
        EXPECT_EQ(log.count(c.logged), 1u) << log.dump();
        TearDown();
        m_received.clear();
    }
}

// Over a card that coalesces on receive (as physical cards do), the socket takes runs of datagrams in
// one receive: every frame still arrives exact and lost packets come back by resend. The simulator and
// the stream are in two namespaces of the test's own, joined by a veth pair.
TEST_F(CGigeStreamSimulatorTest, DatagramsTheCardCoalescedAreTakenApartExactly)
{
    if (!CWithoutCapability::held(CAP_NET_ADMIN))
        GTEST_SKIP() << "needs CAP_NET_ADMIN (run as root)";
    Dadad::Test::CTestNamespace camera("10.79.0.1/24");
    Dadad::Test::CTestNamespace pc("10.80.0.1/24");
    ASSERT_TRUE(camera.ok()) << camera.error();
    ASSERT_TRUE(pc.ok()) << pc.error();
    // the camera's card v0 keeps its peer in the PC's namespace, as c1 with coalescing on
    linkNamespaces(camera, pc, "10.79.0.2/24");
    // a veth coalesces datagrams from a socket only with UDP forwarding offload on as well
    const Dadad::Test::SCommandResult offload = Dadad::Test::runCommand(
        {"ip", "netns", "exec", pc.name(), "ethtool", "-K", "c1", "gro", "on", "rx-udp-gro-forwarding", "on"}, 20);
    if (offload.status != 0)
        GTEST_SKIP() << "no receive offload on a veth here (ethtool): " << offload.output;
    // polled by a thread of its own, the card gathers what a burst brings instead of taking each packet
    // as it is sent (then runs form only now and then): runs form whatever the timing
    const Dadad::Test::SCommandResult threaded = Dadad::Test::runCommand(
        {"ip", "netns", "exec", pc.name(), "sh", "-c", "echo 1 > /sys/class/net/c1/threaded"}, 20);
    if (threaded.status != 0)
        GTEST_SKIP() << "no threaded polling of a veth here: " << threaded.output;
    SConfig config;
    config.frames = 30;
    config.dropPermille = 20;
    {
        Dadad::Test::CNamespaceScope inCamera(camera.name());
        ASSERT_TRUE(inCamera.entered());
        startSimulator(config, "10.79.0.1");
    }
    Dadad::Test::CNamespaceScope inPc(pc.name());
    ASSERT_TRUE(inPc.entered());
    connectTo("10.79.0.1", "10.79.0.2", "255.255.255.0");
    {
        CWithoutCapability socketOnly(CAP_NET_RAW);
        start();
    }
    collect(30);
    expectEveryFrameExactAndEveryDropRecovered(30);
    CGigeStreamTestPeer peer(dynamic_cast<CGigeStream&>(*m_stream));
    EXPECT_FALSE(peer.usesPacketRing());
    EXPECT_GT(peer.coalescedReceives(), 0u) << "the card coalesced nothing: the case shows nothing";
    TearDown();
    m_sim.reset();
}

// Resent packets are lost as often as first ones: nftables drops 5 % of every stream packet leaving the
// camera's namespace, resends included. What a frame still misses is asked for again, and the frames
// arrive exact: all of them, or on a host that stalls the receiver for longer than the working ring
// lets a frame wait, all but one (with each resend asked for once, about 12 of these 100 were lost).
TEST_F(CGigeStreamSimulatorTest, ResentPacketsLostTooAreAskedAgainAndEveryFrameArrivesExact)
{
    if (!CWithoutCapability::held(CAP_NET_ADMIN))
        GTEST_SKIP() << "needs CAP_NET_ADMIN (run as root)";
    constexpr size_t kFrames = 100;
    Dadad::Test::CTestNamespace camera("10.81.0.1/24");
    Dadad::Test::CTestNamespace pc("10.82.0.1/24");
    ASSERT_TRUE(camera.ok()) << camera.error();
    ASSERT_TRUE(pc.ok()) << pc.error();
    linkNamespaces(camera, pc, "10.81.0.2/24");
    SConfig config;
    config.frames = kFrames;
    {
        Dadad::Test::CNamespaceScope inCamera(camera.name());
        ASSERT_TRUE(inCamera.entered());
        startSimulator(config, "10.81.0.1");
    }
    Dadad::Test::CNamespaceScope inPc(pc.name());
    ASSERT_TRUE(inPc.entered());
    connectTo("10.81.0.1", "10.81.0.2", "255.255.255.0");
    // once the channel is open: its size negotiation is no stream
    const Dadad::Test::CStreamLoss loss(camera.name(), 50);
    ASSERT_TRUE(loss.ok()) << "no nftables rule in the camera's namespace";
    // a buffer per frame: a test thread that a loaded host starves never makes the stream overwrite one
    start(static_cast<int>(kFrames));
    collect(kFrames);
    const StreamStatisticsInfo info = stats();
    const Dadad::Gvsim::SStats sent = m_sim->stats();
    EXPECT_GE(m_received.size(), kFrames - 1)
        << "lost " << info.resultLostPacket << " (" << info.lostPacket << " packets), overwritten "
        << info.resultDropFrame << ", missing blocks " << info.resultMissingBlockID << ", requests "
        << info.resendRequest << ", resent " << sent.resentPackets << ", recovered " << info.recoveredPacket
        << ", redundant " << info.redundantPacket;
    for (const SFrame& f : m_received)
        EXPECT_TRUE(f.exact) << f.blockId;
    EXPECT_LE(info.resultLostPacket, 1u);
    EXPECT_EQ(info.resultImageError + info.resultDropFrame, 0u);
    // no packet comes twice but by resend: each resend that neither filled a packet nor came again was lost
    EXPECT_GT(sent.resentPackets, uint64_t(info.recoveredPacket) + info.redundantPacket)
        << "no resend was lost: the case shows nothing";
    TearDown();
    m_sim.reset();
}

// An application's feature reads hold the control channel while each waits for a late answer; packets
// are received and lost ones asked for again meanwhile.
TEST_F(CGigeStreamSimulatorTest, LossIsRecoveredWhileFeatureReadsAwaitLateAnswers)
{
    SConfig config;
    config.frames = 30;
    config.dropPermille = 10;
    config.seed = 3;
    config.pendingMs = 100;  // five frames' time, for every command
    config.slowAll = true;
    open(config);
    start();
    std::atomic<bool> grabbing{true};
    std::atomic<int> reads{0};
    std::thread reader([this, &grabbing, &reads] {
        for (int i = 0; i < 1000 && grabbing.load(); ++i) {
            unsigned long value = 0;
            unsigned int status = 0;
            if (m_device->getRegisterFromStack(Feature::Width, &value, status, true))
                ++reads;
        }
    });
    collect(30);
    grabbing = false;
    reader.join();
    EXPECT_GT(reads.load(), 0) << "no read overlapped the grab";
    expectEveryFrameExactAndEveryDropRecovered(30);
}

TEST_F(CGigeStreamSimulatorTest, DuplicatesAndReorderingStillGiveExactFrames)
{
    SConfig config;
    config.frames = 20;
    config.duplicatePermille = 30;
    config.reorderWindow = 16;
    open(config);
    start();
    collect(20);
    ASSERT_EQ(m_received.size(), 20u);
    for (const SFrame& f : m_received)
        EXPECT_TRUE(f.exact) << f.blockId;
    EXPECT_GT(stats().redundantPacket, 0u);
}

TEST_F(CGigeStreamSimulatorTest, ErrorStatusFramesAreAbandonedAndReported)
{
    SConfig config;
    config.frames = 9;
    config.errorEvery = 3;
    open(config);
    start();
    collect(9);
    ASSERT_EQ(m_received.size(), 6u);
    for (const SFrame& f : m_received)
        EXPECT_NE(f.blockId % 3, 0u) << "frames 3, 6 and 9 carry 0x8001";
    EXPECT_EQ(stats().resultImageError, 3u);
    std::vector<CEventLog::SEvent> errors;
    for (int i = 0; i < 100 && errors.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        errors.clear();
        for (const CEventLog::SEvent& e : m_events.events())
            if (e.type == STACK_EVENT_STREAM_ERROR)
                errors.push_back(e);
    }
    ASSERT_EQ(errors.size(), 3u);
    for (const CEventLog::SEvent& e : errors) {
        EXPECT_EQ(e.status, STACK_STREAM_IMAGE_ERROR);
        EXPECT_EQ(e.frameStatus, 0x8001u);
        EXPECT_EQ(e.blockId % 3, 0u);
    }
}

// A camera that lies in every frame, in each of the simulator's hostile stream modes for 200 frames:
// no frame handed over as good differs from what was sent, the geometry it reports always fits its
// bytes, and the stream goes on. A lie about a packet's place or size costs a resend; a description
// that needs more bytes than came, or a payload type no buffer can hand over, an image error.
TEST_F(CGigeStreamSimulatorTest, AHostileCameraGetsNoBadFrameThroughAndTheStreamGoesOn)
{
    using Dadad::Gvsim::EHostile;
    constexpr uint32_t kFrames = 200;
    constexpr uint32_t kMono8 = 0x01080001;
    struct SCase
    {
        EHostile mode;
        bool good;  // every frame arrives, described as below; else every frame is an image error
        uint32_t width, height;
    };
    const SCase cases[] = {
        {EHostile::kLeaderHuge, false, 0, 0},
        {EHostile::kLeaderTiny, true, 16, kHeight},  // the trailer's size y stands
        {EHostile::kLeaderZero, false, 0, 0},
        {EHostile::kLeaderFormat, false, 0, 0},
        {EHostile::kUnknownPayload, false, 0, 0},
        {EHostile::kTrailerSizeY, false, 0, 0},
        {EHostile::kShortPacket, true, kWidth, kHeight},
        {EHostile::kLongPacket, true, kWidth, kHeight},
        {EHostile::kHeaderOnlyPacket, true, kWidth, kHeight},
        {EHostile::kIdBeyondTrailer, true, kWidth, kHeight},
        {EHostile::kIdHuge, true, kWidth, kHeight},
        {EHostile::kWrongBlockId, true, kWidth, kHeight},
    };
    m_frameRate = 100;
    for (const SCase& c : cases) {
        SCOPED_TRACE(Dadad::Gvsim::hostileName(c.mode));
        SConfig config;
        config.frames = kFrames;
        config.hostile = 1u << static_cast<uint32_t>(c.mode);
        open(config);
        // as many buffers as the stream takes (199 of the 200 frames): a test thread that a loaded host
        // starves does not make the stream overwrite frames
        start(199);
        size_t delivered = 0, bad = 0, unfit = 0;
        StreamStatisticsInfo info{};
        auto accounted = [&info] { return info.resultReceived + info.resultImageError + info.resultLostPacket; };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            TComPtr<ITLFrameBuffer> buffer;
            if (m_stream->getNextBuffer(buffer, 100)) {
                auto* gige = dynamic_cast<CGigeFrameBuffer*>(buffer.get());
                unsigned long blockId = 0;
                unsigned int width = 0, height = 0, format = 0, paddingX = 0, paddingY = 0, size = 0;
                unsigned char* image = nullptr;
                gige->getBlockId(&blockId);
                gige->getImageWidth(width);
                gige->getImageHeight(height);
                gige->getImageFormat(format);
                gige->getPaddingX(paddingX);
                gige->getPaddingY(paddingY);
                gige->getImageSize(size);
                gige->getImage(image);
                unfit += gvspImageFits(width, height, format, paddingX, paddingY, size) ? 0 : 1;
                // what was sent is the picture of the true geometry, whatever the leader said
                const bool exact = image != nullptr && size == m_payloadSize && width == c.width &&
                                   height == c.height && format == kMono8 &&
                                   sameAsSent(image, blockId, kWidth, kHeight);
                bad += exact ? 0 : 1;
                ++delivered;
                m_stream->queueBuffer(buffer);
                continue;
            }
            info = stats();
            if (m_sim->stats().frames == kFrames && accounted() >= kFrames)
                break;
        }
        info = stats();
        EXPECT_EQ(bad, 0u) << "frames handed over that differ from what was sent";
        EXPECT_EQ(unfit, 0u) << "frames whose geometry needs more than their bytes";
        EXPECT_EQ(accounted(), kFrames) << "the stream stopped short";
        EXPECT_EQ(delivered, info.resultReceived);
        EXPECT_EQ(delivered, c.good ? kFrames : 0u);
        EXPECT_EQ(info.resultImageError, c.good ? 0u : kFrames);
        TearDown();
    }
}

TEST_F(CGigeStreamSimulatorTest, ExtendedIdsDeliverSixtyFourBitBlockIds)
{
    SConfig config;
    config.frames = 5;
    config.extendedIds = true;
    config.dropPermille = 20;
    open(config);
    start();
    collect(5);
    ASSERT_EQ(m_received.size(), 5u);
    for (size_t i = 0; i < m_received.size(); ++i) {
        EXPECT_TRUE(m_received[i].exact);
        EXPECT_EQ(m_received[i].blockId, i + 1);
    }
    EXPECT_EQ(stats().resultLostPacket, 0u) << "resend requests carry the 64-bit block id";
}

TEST_F(CGigeStreamSimulatorTest, ChunkPayloadsListTheirChunks)
{
    SConfig config;
    config.frames = 3;
    open(config);
    setReg(Feature::ChunkModeActive, 1);
    for (uint32_t c = 0; c < Feature::ChunkCount; ++c)
        setReg(Feature::ChunkEnableBase + 4 * c, 1);
    start();
    const std::vector<TComPtr<ITLFrameBuffer>> frames = collect(3, true);
    ASSERT_EQ(frames.size(), 3u);
    for (const TComPtr<ITLFrameBuffer>& frame : frames) {
        unsigned long blockId = 0;
        frame->getBlockId(&blockId);
        SCOPED_TRACE(blockId);
        unsigned int count = 0;
        ASSERT_TRUE(frame->getChunDataCount(count));
        ASSERT_EQ(count, 3u);
        SChunkDataInfo chunk;
        ASSERT_TRUE(frame->getChunkDataByIndex(0, chunk));  // the last chunk of the payload
        EXPECT_EQ(chunk.chunkId, Feature::FrameIdChunkId);
        ASSERT_EQ(chunk.length, 8u);
        uint64_t frameId = 0;
        for (int i = 0; i < 8; ++i)
            frameId = (frameId << 8) | chunk.data[i];
        EXPECT_EQ(frameId, blockId);
        ASSERT_TRUE(frame->getChunkDataByIndex(1, chunk));
        EXPECT_EQ(chunk.chunkId, Feature::TimestampChunkId);
        EXPECT_EQ(chunk.length, 8u);
        unsigned int imageBytes = 0;
        unsigned char* image = nullptr;
        EXPECT_TRUE(frame->getImageSize(imageBytes) && frame->getImage(image));
        EXPECT_EQ(imageBytes, kWidth * kHeight);
        EXPECT_TRUE(sameAsSent(image, blockId, kWidth, kHeight));
        m_stream->queueBuffer(frame);
    }
}

TEST_F(CGigeStreamSimulatorTest, AStoppedStreamStartsAgain)
{
    SConfig config;
    config.frames = 4;
    open(config);
    start();
    collect(4);
    ASSERT_EQ(m_received.size(), 4u);
    ASSERT_TRUE(m_stream->acquisitionStop());
    m_received.clear();
    start();
    collect(4);
    ASSERT_EQ(m_received.size(), 4u);
    for (const SFrame& f : m_received)
        EXPECT_TRUE(f.exact);
    EXPECT_EQ(stats().resultReceived, 4u) << "counters start again with the acquisition";
}

// The device goes while its stream grabs: the stream stops, its threads end, and everything it is asked
// afterwards fails without touching the device or its socket.
TEST_F(CGigeStreamSimulatorTest, AStreamWhoseDeviceWentFailsCleanly)
{
    open(SConfig());
    start();
    ASSERT_EQ(collect(3).size(), 3u);
    CGigeStreamTestPeer peer(dynamic_cast<CGigeStream&>(*m_stream));
    m_device.reset();
    EXPECT_TRUE(peer.threadsOver()) << "the device's destruction joined the stream's threads";
    TComPtr<ITLFrameBuffer> buffer;
    EXPECT_FALSE(m_stream->getNextBuffer(buffer, 10));
    EXPECT_FALSE(m_stream->acquisitionStop());
    EXPECT_FALSE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));
    EXPECT_FALSE(peer.impl().sendResendRequest(CGigeStream::FrmLostPktInfo{1, 0, 3}));

    // a resend thread that runs again finds no device to send through
    peer.setResendSupported(true);
    peer.addResendRequest(4, 1, 2);
    peer.resumeResendThread();
    EXPECT_TRUE(eventually([&peer] { return peer.resendRequestsWaiting() == 0; }));
}

// Closing the channel stops the acquisition on it; opened again, the same stream grabs again.
TEST_F(CGigeStreamSimulatorTest, AClosedChannelStopsItsStreamWhichOpensAgain)
{
    open(SConfig());
    start();
    ASSERT_EQ(collect(3).size(), 3u);
    CGigeStreamTestPeer peer(dynamic_cast<CGigeStream&>(*m_stream));
    ASSERT_TRUE(m_device->closeStreamChannel(m_stream));
    EXPECT_TRUE(peer.threadsOver());
    EXPECT_EQ(m_sim->registerValue(Bootstrap::Scp), 0u) << "the camera stops sending to the closed socket";
    TComPtr<ITLFrameBuffer> buffer;
    EXPECT_FALSE(m_stream->getNextBuffer(buffer, 10));
    EXPECT_FALSE(m_stream->acquisitionStart(ITLStream::grabStrategySequential));

    ASSERT_TRUE(m_device->openStreamChannel(m_stream, 0));
    m_received.clear();
    start();
    collect(3);
    ASSERT_EQ(m_received.size(), 3u);
    for (const SFrame& f : m_received)
        EXPECT_TRUE(f.exact);
}

}  // namespace
}  // namespace QXGenTL
}  // namespace Vorna
