// The emulated camera's own GenICam file, loaded by the project's GenApi layer and connected to the
// camera over GenCP: its features reach the registers the camera acts on, in little-endian order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GCException.h"
#include "GenApi/GenApi.h"
#include "GencpHost.h"
#include "u3vsim/Camera.h"
#include "u3vsim/Protocol.h"

namespace {

using namespace GenApi;
using namespace Dadad::U3vsim;
using Dadad::Test::CGencpHost;

// The device port of the node map: every access one GenCP transaction (or several of 1024 bytes).
class CGencpPort final : public IPort
{
public:
    // The host is built over the same camera object the test inspects with peek, so a write
    // through a feature shows up in its registers at once.
    explicit CGencpPort(CCamera& camera)
        : m_host(camera)
    {}
    // The port itself grants both directions; what a single feature allows comes from the access
    // modes and locks in the description.
    EAccessMode GetAccessMode() const override { return RW; }
    // The IPort interface returns nothing, so a failed transaction can reach the feature's caller
    // only as an exception. Its message carries the GenCP status, the one clue to why the camera
    // refused.
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (!m_host.read(static_cast<uint64_t>(address), static_cast<uint8_t*>(buffer), static_cast<size_t>(length)))
            throw GENERIC_EXCEPTION("read of %lld bytes at 0x%llx: status 0x%x", static_cast<long long>(length),
                                    static_cast<long long>(address), m_host.status());
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        // The host takes its data as a vector, so the caller's raw bytes are copied from bytes up
        // to bytes + length before the transaction.
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (!m_host.write(static_cast<uint64_t>(address), std::vector<uint8_t>(bytes, bytes + length)))
            throw GENERIC_EXCEPTION("write of %lld bytes at 0x%llx: status 0x%x", static_cast<long long>(length),
                                    static_cast<long long>(address), m_host.status());
    }

private:
    CGencpHost m_host;
};

class CCameraDescriptionTest : public ::testing::Test
{
protected:
    // The order matters: the map is attached, checked for null, and only then connected through
    // its pointer. A failed ASSERT here also keeps the test body from running, so the tests may
    // use the map without checking it.
    void SetUp() override
    {
        CNodeMapFactory factory(ContentType_Xml, builtinXml());
        m_map._Attach(factory.CreateNodeMap());
        ASSERT_NE(m_map._Ptr, nullptr) << factory.GetLastError().str();
        m_map._Connect(&m_port);
    }
    // Looks a feature up by name and asks for its interface T, so a test must name the interface
    // that fits the node: IInteger for Width, IEnumeration for PixelFormat.
    template <class T>
    CPointer<T> get(const char* name)
    {
        return CPointer<T>(m_map._GetNode(name));
    }

    // The order of declaration is needed: the port is built from the camera, and the map, declared
    // last, is destroyed first, while the port it is connected to still exists.
    CCamera m_camera;
    CGencpPort m_port{m_camera};
    CNodeMapRef m_map;
};

TEST_F(CCameraDescriptionTest, TheIdentityFeaturesReadTheBootstrapTexts)
{
    EXPECT_EQ(std::string(get<IString>("DeviceVendorName")->GetValue().c_str()), "Dadad");
    EXPECT_EQ(std::string(get<IString>("DeviceModelName")->GetValue().c_str()), "U3VSimulator");
    EXPECT_EQ(std::string(get<IString>("DeviceSerialNumber")->GetValue().c_str()), "U3VSIM0001");
    get<IString>("DeviceUserID")->SetValue("left");
    // The register is peeked past GenCP, so the write is proved by the camera's memory and not by
    // a value the node map may have cached. The comparison stops at the first zero byte of the 64.
    std::vector<uint8_t> name(64);
    m_camera.peek(Abrm::UserDefinedName, name.data(), name.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "left");
}

TEST_F(CCameraDescriptionTest, TheImageFormatFeaturesSetTheRegistersThePayloadFollows)
{
    EXPECT_EQ(get<IInteger>("Width")->GetValue(), 640);
    EXPECT_EQ(get<IInteger>("Width")->GetMax(), 8192);
    // At one byte a pixel, 1000 x 10 gives the payload of 10000 expected below.
    get<IInteger>("Width")->SetValue(1000);
    get<IInteger>("Height")->SetValue(10);
    EXPECT_EQ(m_camera.peek32(Map::Width), 1000u);
    EXPECT_EQ(m_camera.peek32(Map::Height), 10u);
    EXPECT_EQ(get<IInteger>("PayloadSize")->GetValue(), 10000);
    get<IEnumeration>("PixelFormat")->FromString("RGB8");
    EXPECT_EQ(m_camera.peek32(Map::PixelFormat), Pixel::RGB8);
    // PayloadSize was read as 10000 just before, so 1000 x 10 x 3 = 30000 also shows that the
    // pixel format write makes the node map read the register again.
    EXPECT_EQ(get<IInteger>("PayloadSize")->GetValue(), 30000);

    // No write to Width is tried here: the lock is seen through the access mode the description
    // works out from TLParamsLocked, and it must be lifted again by writing 0.
    get<IInteger>("TLParamsLocked")->SetValue(1);
    EXPECT_FALSE(IsWritable(get<IInteger>("Width")));
    get<IInteger>("TLParamsLocked")->SetValue(0);
    EXPECT_TRUE(IsWritable(get<IInteger>("Width")));
}

TEST_F(CCameraDescriptionTest, AcquisitionAndTriggerFeaturesDriveTheStream)
{
    get<IEnumeration>("TriggerMode")->FromString("On");
    EXPECT_EQ(m_camera.peek32(Map::TriggerMode), 1u);
    // A second host beside the one inside m_port: the stream registers are written by address, the
    // rest of the test goes through features.
    CGencpHost host(m_camera);
    // The transfer size is written before Control turns the stream on, and both come before
    // AcquisitionStart.
    for (const auto& [offset, value] :
         {std::pair<uint64_t, uint32_t>{Sirm::FinalTransfer1Size, 1024}, {Sirm::Control, 1}})
        ASSERT_TRUE(host.write32(Map::Sirm + offset, value));
    get<ICommand>("AcquisitionStart")->Execute();
    get<ICommand>("TriggerSoftware")->Execute();
    EXPECT_EQ(m_camera.softwareTriggers(), 1u) << "at the software-trigger register";
    // The buffer is larger than a leader, so the byte count of 52 is the camera's own transfer
    // length and not a limit set by the host.
    uint8_t leader[512];
    const STransfer got = m_camera.streamIn(leader, sizeof(leader), std::chrono::milliseconds(5000));
    EXPECT_EQ(got.status, ETransferStatus::Ok);
    EXPECT_EQ(got.bytes, 52u) << "the triggered frame's leader";
    get<ICommand>("AcquisitionStop")->Execute();
}

TEST_F(CCameraDescriptionTest, ChunkFeaturesEnableEachChunkThroughItsSelector)
{
    get<IBoolean>("ChunkModeActive")->SetValue(true);
    // The selector decides which register ChunkEnable stands for, so it must be set first. With
    // FrameID chosen, the write lands at ChunkEnableBase + 4 * ChunkFrameId and the timestamp's
    // register stays 0.
    get<IEnumeration>("ChunkSelector")->FromString("FrameID");
    get<IBoolean>("ChunkEnable")->SetValue(true);
    EXPECT_EQ(m_camera.peek32(Map::ChunkEnableBase + 4 * Map::ChunkFrameId), 1u);
    EXPECT_EQ(m_camera.peek32(Map::ChunkEnableBase + 4 * Map::ChunkTimestamp), 0u);
    // 307200 image bytes, 8 for chunk mode being on and 16 for the one enabled chunk make 307224.
    EXPECT_EQ(get<IInteger>("PayloadSize")->GetValue(), 640 * 480 + 8 + 16);
}

}  // namespace
