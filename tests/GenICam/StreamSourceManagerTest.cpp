/*
 * Drives the process-wide stream registry against a fake device and checks when streams are
 * opened, shared, closed and dropped. The fixture keeps the owning pointer to the device wrapper
 * and gives the camera a weak one, so a test makes the device vanish by resetting m_device. The
 * fake device and the test share one state record, through which a test refuses channels or cuts
 * the link and reads how often streams were opened and closed. Since the registry outlives a test,
 * tear-down closes the device's streams. A separate test checks the key order that lets entries of
 * vanished devices still be found.
 */
#include "GenICam/Src/StreamSourceManager.h"

#include <map>

#include <gtest/gtest.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "Support/FakeTransport.h"

namespace {

using Dadad::Test::CFakeDevice;
using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeStream;
using Dadad::Test::CFakeTransport;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CStreamSourceManager;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::GenICam::SConnectArg;
using Vorna::GenICam::WeakPtrCmp;
using Vorna::Infra::getLastError;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

class CStreamSourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake network is one instance for the whole process, and the tests compare absolute
        // counts such as streamsCreated == 2, so what an earlier test left there has to go first.
        CFakeNetwork::instance().clear();
        m_state = std::make_shared<SFakeDeviceState>();
        m_state->connected = true;
        m_device = TSharedPtr<CTLDeviceWrap>(new CTLDeviceWrap(
            TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(deviceRecord("Aravis", "GV01"), m_state), nullptr)));
        m_camera = TSharedPtr<CInternalCamera>(new CInternalCamera(
            new CInternalCamera::Impl(0, TComPtr<Vorna::QXGenTL::ITLInterface>(), TWeakPtr<CTLDeviceWrap>(m_device))));
    }
    // After the test that resets m_device this passes an empty pointer; that test has already seen
    // its entry removed.
    void TearDown() override { registry().CloseCameraAllStream(m_device); }

    static CStreamSourceManager& registry() { return CStreamSourceManager::getInstance(); }

    CFakeTransport m_transport{"GigeVision"};
    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CTLDeviceWrap> m_device;
    TSharedPtr<CInternalCamera> m_camera;
};

TEST_F(CStreamSourceManagerTest, OneStreamPerDeviceAndChannelOpenedOnce)
{
    TWeakPtr<CTLStreamWrap> first;
    TWeakPtr<CTLStreamWrap> again;
    TWeakPtr<CTLStreamWrap> other;
    ASSERT_TRUE(registry().getTLStream(m_camera, first, 0));
    ASSERT_TRUE(registry().getTLStream(m_camera, again, 0));
    ASSERT_TRUE(registry().getTLStream(m_camera, other, 1));
    EXPECT_EQ(first.lock(), again.lock());
    EXPECT_NE(first.lock(), other.lock());
    // Three requests name two channels, and the repeated one for channel 0 reuses the open stream,
    // so both counts stop at 2.
    EXPECT_EQ(m_state->opens, 2);
    EXPECT_EQ(CFakeNetwork::instance().streamsCreated, 2);
    // The cast reaches the fake behind the stream interface, to show that the requested channel
    // number got as far as the transport.
    const auto* stream = dynamic_cast<CFakeStream*>(other.lock()->getTLStream().get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->channel(), 1);

    registry().CloseCameraAllStream(m_device);
    EXPECT_EQ(m_state->closes, 2);
    EXPECT_TRUE(first.expired()) << "the registry held the only reference";
    EXPECT_TRUE(other.expired());
    registry().CloseCameraAllStream(m_device);
    EXPECT_EQ(m_state->closes, 2) << "a device without entry is left alone";
}

TEST_F(CStreamSourceManagerTest, FailedOpensLeaveOnlyWhatWasOpenBefore)
{
    m_state->refusedChannels = {0};
    TWeakPtr<CTLStreamWrap> stream;
    // Clears the code first, so that the one checked below stems from this refused open.
    Vorna::Infra::setLastError(0);
    EXPECT_FALSE(registry().getTLStream(m_camera, stream, 0));
    EXPECT_EQ(getLastError(), 0x2000000F);
    EXPECT_EQ(m_state->closes, 1) << "a refused open is closed again";
    EXPECT_EQ(CFakeStream::liveCount(), 0);
    registry().CloseCameraAllStream(m_device);
    EXPECT_EQ(m_state->closes, 1) << "no entry was left for the device";

    m_state->refusedChannels = {1};
    ASSERT_TRUE(registry().getTLStream(m_camera, stream, 0));
    TWeakPtr<CTLStreamWrap> second;
    EXPECT_FALSE(registry().getTLStream(m_camera, second, 1));
    EXPECT_FALSE(stream.expired()) << "the first channel keeps its entry";

    // Here the stream cannot even be created, whereas above it existed and its open was refused;
    // callers see the same code for both.
    CFakeNetwork::instance().streamFactoryRefuses = true;
    EXPECT_FALSE(registry().getTLStream(m_camera, second, 2));
    EXPECT_EQ(getLastError(), 0x2000000F);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(0x2000000F), "create TLStream failed, interfaceType=GigeVision\n");
    EXPECT_FALSE(stream.expired());
}

TEST_F(CStreamSourceManagerTest, AGoneOrDisconnectedDeviceLosesItsEntryWithoutClosing)
{
    TWeakPtr<CTLStreamWrap> stream;
    ASSERT_TRUE(registry().getTLStream(m_camera, stream, 0));
    // The wrapper still exists but its link is dead, so asking for the open channel 0 again must
    // fail and drop the entry instead of returning the old stream.
    m_state->linkAlive = false;
    TWeakPtr<CTLStreamWrap> again;
    EXPECT_FALSE(registry().getTLStream(m_camera, again, 0));
    EXPECT_EQ(getLastError(), 0x10000002);
    EXPECT_TRUE(stream.expired());
    EXPECT_EQ(m_state->closes, 0);

    m_state->linkAlive = true;
    ASSERT_TRUE(registry().getTLStream(m_camera, stream, 0));
    const TWeakPtr<CTLDeviceWrap> weakDevice(m_device);
    m_device.reset();  // the registries dropped the wrapper
    // The camera's weak pointer has expired by now, so finding the entry depends on a key order
    // that does not need the device alive.
    EXPECT_FALSE(registry().getTLStream(m_camera, again, 0));
    EXPECT_EQ(getLastError(), 0x10000002);
    EXPECT_TRUE(stream.expired()) << "found through the expired weak pointer and removed";
}

TEST_F(CStreamSourceManagerTest, DestroyAndDisconnectEventCloseStreams)
{
    TWeakPtr<CTLStreamWrap> zero;
    TWeakPtr<CTLStreamWrap> one;
    ASSERT_TRUE(registry().getTLStream(m_camera, zero, 0));
    ASSERT_TRUE(registry().getTLStream(m_camera, one, 1));
    registry().DestroyTLStream(one);
    EXPECT_TRUE(one.expired());
    EXPECT_FALSE(zero.expired());
    EXPECT_EQ(m_state->closes, 1);

    CStreamSourceManager::LinkEvtHandle handle{TWeakPtr<CTLDeviceWrap>(m_device)};
    // An event of 1 must leave the streams alone; the argument below, which keeps its initial
    // value, must close them.
    SConnectArg online{};
    online.event = 1;
    handle.onDeviceDisconnect(online);
    EXPECT_FALSE(zero.expired());
    SConnectArg offline{};
    handle.onDeviceDisconnect(offline);
    EXPECT_TRUE(zero.expired());
    EXPECT_EQ(m_state->closes, 2);
}

TEST_F(CStreamSourceManagerTest, CloseAllClosesTheChannelsOfLiveDevicesAndForgetsEveryEntry)
{
    auto goneState = std::make_shared<SFakeDeviceState>();
    goneState->connected = true;
    TSharedPtr<CTLDeviceWrap> goneDevice(new CTLDeviceWrap(
        TComPtr<Vorna::QXGenTL::ITLDevice>(new CFakeDevice(deviceRecord("Aravis", "GV02"), goneState), nullptr)));
    const TSharedPtr<CInternalCamera> goneCamera(new CInternalCamera(
        new CInternalCamera::Impl(0, TComPtr<Vorna::QXGenTL::ITLInterface>(), TWeakPtr<CTLDeviceWrap>(goneDevice))));
    TWeakPtr<CTLStreamWrap> zero;
    TWeakPtr<CTLStreamWrap> one;
    TWeakPtr<CTLStreamWrap> other;
    ASSERT_TRUE(registry().getTLStream(m_camera, zero, 0));
    ASSERT_TRUE(registry().getTLStream(m_camera, one, 1));
    ASSERT_TRUE(registry().getTLStream(goneCamera, other, 0));
    // This drops the owning pointer while the registry still has channel 0 of the device on
    // record.
    goneDevice.reset();

    registry().closeAll();
    EXPECT_EQ(m_state->closes, 2);
    EXPECT_EQ(goneState->closes, 0) << "a device that is gone is not closed";
    EXPECT_TRUE(zero.expired());
    EXPECT_TRUE(one.expired());
    EXPECT_TRUE(other.expired());
    EXPECT_EQ(CFakeStream::liveCount(), 0);
    registry().CloseCameraAllStream(m_device);
    EXPECT_EQ(m_state->closes, 2) << "no entry was left";
}

TEST(WeakPtrCmpTest, KeysKeepTheirPlaceAfterTheirObjectsAreGone)
{
    // A map breaks if a key's place changes while it is stored. Were expired pointers compared as
    // null, a and b would fall together with the empty key and lookups would go astray.
    std::map<TWeakPtr<int>, int, WeakPtrCmp<int>> map;
    TSharedPtr<int> a(new int(1));
    TSharedPtr<int> b(new int(2));
    TSharedPtr<int> c(new int(3));
    map[TWeakPtr<int>(a)] = 1;
    map[TWeakPtr<int>(b)] = 2;
    map[TWeakPtr<int>(c)] = 3;
    map[TWeakPtr<int>()] = 0;
    const TWeakPtr<int> weakB(b);
    b.reset();
    a.reset();
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.begin()->second, 0) << "a pointer made from nothing orders first";
    ASSERT_NE(map.find(weakB), map.end());
    EXPECT_EQ(map.find(weakB)->second, 2);
    EXPECT_EQ(map.find(TWeakPtr<int>(c))->second, 3);
    map.erase(weakB);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(TWeakPtr<int>(c))->second, 3);
}

}  // namespace
