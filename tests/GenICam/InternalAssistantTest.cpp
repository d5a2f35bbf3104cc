// The register and memory assistant over the fake transport: the byte order of register values against
// the node map, refused lengths and pointers, failures of the port, the caller's length, and one
// assistant per camera key until a discovery, the old one working until its last holder lets go.
// Cameras are filed in the process-wide system; the only discovery run is of a kind that scans nothing.
#include "GenICam/Src/InternalAssistant.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/AssistantCalls.h"
#include "Support/FixtureCameras.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::SFakeDeviceState;
using Dadad::Test::wireValue32;
using Vorna::GenICam::CInternalAssistant;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

constexpr uint64_t kWidthRegister = 0x104;  // Fixture.xml's WidthReg, 4 bytes big-endian
constexpr auto kPermission = CInternalCamera::accessPermissionControl;

using AssistantPtr = TSharedPtr<CInternalAssistant>;

class CInternalAssistantTest : public ::testing::Test
{
protected:
    // This body runs before the members are destroyed, so the cameras are still filed when they
    // are disconnected. Forgetting the assistants first drops the references held by the
    // process-wide map, and the next test cannot be handed one made here.
    ~CInternalAssistantTest() override
    {
        Vorna::GenICam::forgetAssistants();
        for (const TSharedPtr<CInternalCamera>& camera : m_cameras)
            camera->disConnect();
    }

    // Gives a null pointer when the camera cannot be added or connected. The camera is listed
    // before the attempt to connect, so the destructor disconnects it even if that attempt fails.
    // m_state then belongs to the serial number asked for last.
    TSharedPtr<CInternalCamera> connected(const std::string& serial)
    {
        const TSharedPtr<CInternalCamera> camera = m_fixture.add(serial);
        m_state = CFixtureCameras::state(serial);
        if (!camera)
            return camera;
        m_cameras.push_back(camera);
        if (!camera->connect(kPermission))
            return TSharedPtr<CInternalCamera>();
        // Accesses made while connecting are thrown away, so accessCount() counts only what the
        // test itself causes. The device state is shared, hence the lock.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->accesses.clear();
        return camera;
    }
    size_t accessCount()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->accesses.size();
    }

    // Declared before m_fixture, so the system instance is obtained before any camera is filed in
    // it.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFixtureCameras m_fixture;
    std::shared_ptr<SFakeDeviceState> m_state;
    std::vector<TSharedPtr<CInternalCamera>> m_cameras;
};

TEST_F(CInternalAssistantTest, RegisterValuesHoldTheDevicesBytesInMemoryOrder)
{
    const TSharedPtr<CInternalCamera> camera = connected("B1");
    ASSERT_TRUE(camera);
    const AssistantPtr assistant = CInternalAssistant::getInstance(camera);
    ASSERT_TRUE(assistant);
    unsigned long value = 0;
    uint32_t length = 4;
    ASSERT_TRUE(assistant->readReg(kWidthRegister, &value, length));
    // 640 is 0x0280, so the register's bytes are 00 00 02 80, which a little-endian host sees as
    // 0x80020000. All eight bytes are compared, so those beyond the four requested must be zero.
    const uint8_t width640[8] = {0x00, 0x00, 0x02, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&value, width640, sizeof(width640)), 0) << std::hex << value;

    // 320 laid out as the device's bytes: the Width feature reads 320
    ASSERT_TRUE(assistant->writeReg(kWidthRegister, wireValue32(320), length));
    ASSERT_TRUE(assistant->readReg(kWidthRegister, &value, length));
    EXPECT_EQ(value, wireValue32(320));
    GenApi::CIntegerPtr widthNode = camera->getImpl()->getNodeMap()->_GetNode("Width");
    ASSERT_TRUE(widthNode);
    // The node is told to skip its cache, as the assistant changed the register without the node
    // map taking part.
    EXPECT_EQ(widthNode->GetValue(false, true), 320);

    // Eight different bytes make any reordering visible: memory blocks must come back exactly as
    // they were given.
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t back[8] = {};
    length = sizeof(block);
    ASSERT_TRUE(assistant->writeMemory(0x800, block, length));
    ASSERT_TRUE(assistant->readMemory(0x800, back, length));
    EXPECT_EQ(std::memcmp(block, back, sizeof(block)), 0);
    EXPECT_EQ(length, sizeof(block));
}

TEST_F(CInternalAssistantTest, RefusedArgumentsSendNothingRecordNothingAndKeepTheLength)
{
    const TSharedPtr<CInternalCamera> camera = connected("L1");
    ASSERT_TRUE(camera);
    const AssistantPtr assistant = CInternalAssistant::getInstance(camera);
    ASSERT_TRUE(assistant);
    unsigned long value = 0;
    uint8_t bytes[16] = {};
    // One call signature serves all four operations, and each lambda ignores the arguments it has
    // no use for. A length of 9 is one more than an 8-byte value holds, and 0xFFFFFFFF would wrap
    // round to a small number if anything were added to it in 32 bits.
    const struct
    {
        const char* name;
        uint32_t length;
        bool (*call)(CInternalAssistant&, unsigned long*, uint8_t*, uint32_t&);
    } rows[] = {
        {"readReg of 0", 0,
         [](CInternalAssistant& a, unsigned long* v, uint8_t*, uint32_t& n) { return a.readReg(0x104, v, n); }},
        {"readReg of 9", 9,
         [](CInternalAssistant& a, unsigned long* v, uint8_t*, uint32_t& n) { return a.readReg(0x104, v, n); }},
        {"writeReg of 0", 0,
         [](CInternalAssistant& a, unsigned long*, uint8_t*, uint32_t& n) { return a.writeReg(0x104, 1, n); }},
        {"writeReg of 9", 9,
         [](CInternalAssistant& a, unsigned long*, uint8_t*, uint32_t& n) { return a.writeReg(0x104, 1, n); }},
        {"writeReg of 4 GiB - 1", 0xFFFFFFFF,
         [](CInternalAssistant& a, unsigned long*, uint8_t*, uint32_t& n) { return a.writeReg(0x104, 1, n); }},
        {"readReg into null", 4,
         [](CInternalAssistant& a, unsigned long*, uint8_t*, uint32_t& n) { return a.readReg(0x104, nullptr, n); }},
        {"readMemory into null", 16,
         [](CInternalAssistant& a, unsigned long*, uint8_t*, uint32_t& n) { return a.readMemory(0x800, nullptr, n); }},
        {"writeMemory from null", 16,
         [](CInternalAssistant& a, unsigned long*, uint8_t*, uint32_t& n) { return a.writeMemory(0x800, nullptr, n); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The last error tells a refused argument from a port that failed: it stays at 0 here,
        // while a closed camera gives 8 in the next test.
        Vorna::Infra::setLastError(0);
        // The operations take the length by reference, so each row works on a copy that can be
        // compared with the original afterwards.
        uint32_t length = row.length;
        EXPECT_FALSE(row.call(*assistant, &value, bytes, length));
        EXPECT_EQ(length, row.length);
        EXPECT_EQ(Vorna::Infra::getLastError(), 0);
        EXPECT_EQ(accessCount(), 0u);
    }
}

TEST_F(CInternalAssistantTest, APortFailureGivesFalseWithAnExceptionTextAndKeepsTheLength)
{
    const TSharedPtr<CInternalCamera> camera = connected("E1");
    ASSERT_TRUE(camera);
    const AssistantPtr assistant = CInternalAssistant::getInstance(camera);
    ASSERT_TRUE(assistant);
    {
        // The faults are set only after connecting, which needs a working device.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->failRegisters = true;
        m_state->failMemory = true;
    }
    Dadad::Test::expectEveryOperationFailsInThePort(*assistant, kWidthRegister, 0x800);

    ASSERT_TRUE(camera->disConnect());
    {
        // The faults are withdrawn so that the next failure can only be due to the closed camera.
        // The braces release the mutex before accessCount() takes it, since one thread must not
        // lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->failRegisters = false;
        m_state->failMemory = false;
        m_state->accesses.clear();
    }
    unsigned long value = 0;
    uint32_t four = 4;
    EXPECT_FALSE(assistant->readReg(kWidthRegister, &value, four)) << "a closed camera is not reached";
    EXPECT_EQ(Vorna::Infra::getLastError(), 8);
    EXPECT_EQ(accessCount(), 0u);

    // once the device wrapper is gone the port has nothing to reach
    ASSERT_TRUE(m_fixture.remove("E1"));
    // The local pointer still holds the camera, so the read below fails because of the device
    // behind it and not because the camera is gone. With the list empty, the destructor does not
    // disconnect the removed camera again.
    m_cameras.clear();
    uint32_t length = 4;
    Vorna::Infra::setLastError(0);
    EXPECT_FALSE(assistant->readReg(kWidthRegister, &value, length));
    EXPECT_EQ(Vorna::Infra::getLastError(), 8);
}

TEST_F(CInternalAssistantTest, OneAssistantPerCameraUntilADiscoveryAndTheOldOneWorksUntilReleased)
{
    const TSharedPtr<CInternalCamera> camera = connected("M1");
    ASSERT_TRUE(camera);
    AssistantPtr first = CInternalAssistant::getInstance(camera);
    ASSERT_TRUE(first);
    EXPECT_EQ(CInternalAssistant::getInstance(camera), first);
    // Without a camera there is no key to file an assistant under, and the result is null.
    EXPECT_FALSE(CInternalAssistant::getInstance(TSharedPtr<CInternalCamera>()));

    CInternalSystem::CameraList cameras;
    // Run only for its effect on the assistants; the returned list is not looked at.
    m_system.discovery(cameras, CInternalSystem::typeCL);
    const AssistantPtr second = CInternalAssistant::getInstance(camera);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "a discovery forgets the assistants";
    // The replacement is filed in its turn, so later requests share it.
    EXPECT_EQ(CInternalAssistant::getInstance(camera), second);

    unsigned long value = 0;
    uint32_t length = 4;
    // Both assistants now serve the same camera, and being dropped from the map does not cut the
    // first one off from it.
    EXPECT_TRUE(first->readReg(kWidthRegister, &value, length)) << "a holder keeps a working assistant";
    // The weak pointer is taken before the reset and keeps nothing alive. If the map or the system
    // still held the first assistant, the lock below would succeed.
    const TWeakPtr<CInternalAssistant> watch = first;
    first.reset();
    EXPECT_FALSE(watch.lock()) << "freed once its last holder let go";
}

// Runs last in its program: the map still holds this camera's assistant when the process exits, after
// the camera system and its registries are gone.
TEST(CInternalAssistantExitTest, AnAssistantTheMapStillHoldsAtExitIsLeftAlone)
{
    CInternalSystem::getInstance();
    CFixtureCameras fixture;
    const TSharedPtr<CInternalCamera> camera = fixture.add("EXIT1");
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->connect(kPermission));
    // The returned pointer is dropped at once, which leaves the map as the holder. The test stands
    // outside the fixture class because that class's destructor would empty the map.
    ASSERT_TRUE(CInternalAssistant::getInstance(camera));
    // The last check the test can make itself: trouble during the shutdown that follows would show
    // only in how the program ends.
    EXPECT_TRUE(fixture.remove("EXIT1"));
}

}  // namespace
