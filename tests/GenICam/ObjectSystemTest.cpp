// The object C interface's system structure and device records: refusals and their lines, enumerations
// of fake USB3 Vision cameras over a fixture USB tree, of a simulator and of no camera in namespaces of
// the test's own, and the record of a filed Camera Link camera. No scan leaves the machine.
#include <GenICam/ObjectApi.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ObjectAPI/ObjectDeviceInfo.h"
#include "Support/FakeTransport.h"
#include "Support/LogCapture.h"
#include "Support/NamespaceSimulator.h"
#include "Support/ObjectTestBed.h"
#include "Support/TestNamespace.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::CObjectUsbBed;
using Dadad::Test::CTestNamespace;
using Dadad::Test::deviceRecord;
using Vorna::GenICam::CCamera;
using Vorna::GenICam::CInternalSystem;
using Vorna::GenICam::ICameraPtr;

// Held by the five words from 4128 in a slot without a camera and in a Camera Link record;
// distinct from the 0 that means no in a USB record.
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;

// Reads a word by its byte offset rather than by field name, so the tests pin the layout that C
// callers depend on. The copy avoids a misaligned or aliased access.
uint32_t wordAt(const DeviceInfo& record, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof(word));
    return word;
}

// Points into the record, so it is valid while the record is and shows whatever a later
// enumeration writes there.
const char* textAt(const DeviceInfo& record, size_t offset)
{
    return reinterpret_cast<const char*>(&record) + offset;
}

// The values of an empty record, field by field: the type, the five words from 4128 and all 15 texts.
void expectEmpty(const DeviceInfo& record)
{
    EXPECT_EQ(record.cameraType, 255u);
    for (size_t offset = 4128; offset < 4148; offset += 4)
        EXPECT_EQ(wordAt(record, offset), kNoAnswer) << "offset " << offset;
    // Seven texts of 256 bytes, at 32 to 1568, ahead of the part that differs by transport; the
    // loop from 4160 adds eight, at 4160 to 5952, which makes the 15.
    for (size_t offset = 32; offset < 1824; offset += 256)
        EXPECT_STREQ(textAt(record, offset), "") << "offset " << offset;
    for (size_t offset = 4160; offset < 6208; offset += 256)
        EXPECT_STREQ(textAt(record, offset), "") << "offset " << offset;
}

GENICAM_System* systemStructure()
{
    GENICAM_System* system = nullptr;
    EXPECT_EQ(GENICAM_getSystemInstance(&system), 0);
    return system;
}

TEST(CObjectSystemTest, TheSystemsRefusalsAnswerTheirFailureWithTheirLine)
{
    GENICAM_System* const system = systemStructure();
    ASSERT_NE(system, nullptr);
    DeviceInfo* records = nullptr;
    GENICAM_Camera* camera = nullptr;
    uint32_t count = 0;
    // Each row is one refused call and the one log line it owes. The lambdas share the variables
    // above by reference, so a write by a refused call would show in the checks after the loop.
    const struct
    {
        const char* what;
        std::function<bool()> refused;
        const char* line;
    } rows[] = {
        {"no system address", [] { return GENICAM_getSystemInstance(nullptr) == -1; }, "ppSystem is null."},
        {"version of no system", [&] { return system->getVersion(nullptr) == nullptr; }, "thiz is null."},
        {"discovery without list",
         [&] { return system->discovery(system, nullptr, &count, GENICAM_PROTOCOL_TYPE_USB3) == -1; },
         "input param is invalid."},
        {"discovery without count",
         [&] { return system->discovery(system, &camera, nullptr, GENICAM_PROTOCOL_TYPE_USB3) == -1; },
         "input param is invalid."},
        {"enumeration without count",
         [&] { return system->enumDevicesInfo(system, &records, nullptr, GENICAM_PROTOCOL_TYPE_USB3) == -1; },
         "input param is invalid."},
        {"unicast without system",
         [&] {
             return system->enumDevicesInfoEx(nullptr, &records, &count, GENICAM_DISCOVERY_MODE_UNICAST,
                                              GENICAM_DiscoveryModeInfo()) == -1;
         },
         "input param is invalid."},
        {"createDevice without record", [&] { return system->createDevice(system, nullptr, &camera) == -1; },
         "input param is invalid."},
        {"getCamera without key", [&] { return system->getCamera(system, nullptr) == nullptr; },
         "input param is invalid."},
        {"getCameraByDeviceUserID without system",
         [&] { return system->getCameraByDeviceUserID(nullptr, "x") == nullptr; }, "input param is invalid."},
        {"getCameraByIP without address", [&] { return system->getCameraByIP(system, nullptr) == nullptr; },
         "input param is invalid."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new capture for each row, so the count covers that call alone. The check on the number
        // of lines also rules out an extra line from a layer below.
        CLogCapture log;
        EXPECT_TRUE(row.refused());
        EXPECT_EQ(log.count(300, row.line), 1u) << log.dump();
        EXPECT_EQ(log.lines().size(), 1u) << log.dump();
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(records, nullptr);
    // Unlike the calls in the table, these two accept null, since there is no count to change.
    EXPECT_EQ(system->addRef(nullptr), 0) << "the system is not counted";
    EXPECT_EQ(system->release(nullptr), 0);
}

// The records of fake USB3 Vision cameras, which only a fixture tree shows.
class CObjectRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_bed.ok()); }

    // enumDevicesInfo of type 1, expecting success.
    DeviceInfo* enumerate(uint32_t& count)
    {
        DeviceInfo* records = nullptr;
        count = 0;
        EXPECT_EQ(m_bed.system()->enumDevicesInfo(m_bed.system(), &records, &count, GENICAM_PROTOCOL_TYPE_USB3), 0);
        return records;
    }

    CObjectUsbBed m_bed;
};

TEST_F(CObjectRecordsTest, UsbRecordsCarryTheirFlagsAsOneOrZeroAndTheRestStayEmpty)
{
    const std::string longName(300, 'n');
    // The five support metas become the five words from 4128 in this order. True gives 1; False
    // and the lower-case true give 0, hence 1, 0, 0, 1, 1.
    m_bed.add("U1", {{"Low Speed Support", "True"},
                     {"Full Speed Support", "False"},
                     {"High Speed Support", "true"},
                     {"Super Speed Support", "True"},
                     {"Driver Installed", "True"},
                     {"Family Name", "FamilyOne"},
                     {"Speed", "Super"},
                     {"Manufacture Info", longName}});
    m_bed.add("U2");
    uint32_t count = 0;
    DeviceInfo* const records = enumerate(count);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(count, 2u);

    const DeviceInfo& first = records[0];
    EXPECT_EQ(first.cameraType, 1u);
    EXPECT_STREQ(first.cameraKey, "Maker:U1");
    EXPECT_STREQ(first.serialNumber, "U1");
    EXPECT_STREQ(first.vendorName, "Maker");
    EXPECT_STREQ(first.modelName, "Fake");
    EXPECT_STREQ(first.cameraName, "fake device") << "the device's own name";
    EXPECT_EQ(std::string(first.manufactureInfo), longName.substr(0, 255)) << "cut to 255 characters and a zero";
    const uint32_t flags[5] = {1, 0, 0, 1, 1};  // "true" is not "True"
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(wordAt(first, 4128 + 4 * i), flags[i]) << "flag " << i;
    EXPECT_STREQ(first.transportInfo.usbInfo.familyName, "FamilyOne");
    // Offset 5696 is 4160 + 6 * 256, the seventh text of the transport part.
    EXPECT_STREQ(textAt(first, 5696), "Super") << "speed";
    // A USB record answers 0 for a missing meta, not the no-answer word that an unused slot holds.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(wordAt(records[1], 4128 + 4 * i), 0u) << "a camera without the metas answers no, flag " << i;
    // The table has GENICAM_MAX_CAMERA_NUM slots whatever the count, and those past the count read
    // as empty records.
    for (uint32_t i = count; i < GENICAM_MAX_CAMERA_NUM; ++i) {
        SCOPED_TRACE(i);
        expectEmpty(records[i]);
    }

    uint32_t cameras = 0;
    GENICAM_Camera* const table = m_bed.discover(cameras);
    ASSERT_EQ(cameras, 2u);
    const char* const info = table[0].getManufactureInfo(&table[0]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info), longName.substr(0, 255)) << "the camera's own text, cut likewise";

    m_bed.remove("U1");
    uint32_t again = 0;
    // The same table is filled again: U2 moves from slot 1 to slot 0, and slot 1, which held it,
    // must be emptied. The reference first stands for slot 0, so from here on it shows U2.
    EXPECT_EQ(enumerate(again), records) << "one table";
    ASSERT_EQ(again, 1u);
    EXPECT_STREQ(records[0].cameraKey, "Maker:U2");
    expectEmpty(records[1]);
}

TEST_F(CObjectRecordsTest, HundredAndOneCamerasGiveAHundredRecordsAndAHundredStructures)
{
    // Serials M1000 to M1100, one more than the table holds. The count reported is 100, that of
    // the records written and not of the cameras present, and discovery stops at the same limit.
    for (int i = 0; i < 101; ++i)
        m_bed.add("M" + std::to_string(1000 + i));
    uint32_t count = 0;
    const DeviceInfo* const records = enumerate(count);
    EXPECT_EQ(count, 100u);
    ASSERT_NE(records, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(records[i].cameraType, 1u) << i;
    uint32_t cameras = 0;
    EXPECT_NE(m_bed.discover(cameras), nullptr);
    EXPECT_EQ(cameras, 100u);
}

TEST_F(CObjectRecordsTest, TransportsWithoutDiscoveryFailAndLeaveTheRecords)
{
    m_bed.add("U1");
    uint32_t count = 0;
    DeviceInfo* const records = enumerate(count);
    ASSERT_EQ(count, 1u);
    for (const GENICAM_EProtocolType type :
         {GENICAM_PROTOCOL_TYPE_GENTL, GENICAM_PROTOCOL_TYPE_CL, GENICAM_PROTOCOL_TYPE_PCIE}) {
        SCOPED_TRACE(type);
        DeviceInfo* list = nullptr;
        // Null in list and 77 here are marks: a refused call must leave both variables alone.
        uint32_t found = 77;
        // One capture covers both calls, so the same line is counted once after the enumeration
        // and twice after the discovery.
        CLogCapture log;
        EXPECT_EQ(m_bed.system()->enumDevicesInfo(m_bed.system(), &list, &found, type), -1);
        EXPECT_EQ(log.count(300, "discovery device fail."), 1u) << log.dump();
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(found, 77u);
        // The table of the earlier USB enumeration still holds its camera, so a refused transport
        // does not clear it.
        EXPECT_STREQ(records[0].cameraKey, "Maker:U1");
        GENICAM_Camera* table = nullptr;
        EXPECT_EQ(m_bed.system()->discovery(m_bed.system(), &table, &found, type), -1);
        EXPECT_EQ(log.count(300, "discovery device fail."), 2u) << log.dump();
        EXPECT_EQ(table, nullptr);
    }
}

TEST(CObjectRecordsCameraLinkTest, ACameraLinkRecordHasTypeTwoAndNoAnswersInTheFiveWords)
{
    CInternalSystem& internal = CInternalSystem::getInstance();
    CFakeTransport cameraLink("CLVision");
    // The fake network is one instance for the whole process; it is cleared before and after so
    // that no camera state carries over.
    CFakeNetwork::instance().clear();
    Vorna::QXGenTL::CTLInfo host;
    host.addMeta("DriverKey", "cl-object");
    // Filed straight into the camera system, since discovery refuses this transport. It stays
    // there until removeCamera at the end.
    const auto filed = internal.fileCamera(CInternalSystem::typeCL, host, deviceRecord("Maker", "CL1"));
    ASSERT_TRUE(filed);
    DeviceInfo record;
    // Filled with 0x5A so that bytes the two calls below do not write can be told apart: the word
    // at offset 4 must still read 0x5A5A5A5A, and a text left unset would not compare as empty.
    std::memset(&record, 0x5A, sizeof(record));
    // Clearing goes first, or it would wipe what the camera fills in.
    Vorna::GenICam::Detail::clearLastCamInfo(record);
    Vorna::GenICam::Detail::getDevicesInfo(ICameraPtr(new CCamera(filed)), record);
    EXPECT_EQ(record.cameraType, 2u);
    EXPECT_STREQ(record.cameraKey, "Maker:CL1");
    EXPECT_STREQ(record.vendorName, "Maker");
    for (size_t offset = 4128; offset < 4148; offset += 4)
        EXPECT_EQ(wordAt(record, offset), kNoAnswer) << "offset " << offset;
    for (size_t offset = 4160; offset < 6208; offset += 256)
        EXPECT_STREQ(textAt(record, offset), "") << "offset " << offset;
    EXPECT_EQ(wordAt(record, 4), 0x5A5A5A5Au) << "reserved bytes are not written";
    EXPECT_TRUE(internal.removeCamera("Maker:CL1"));
    CFakeNetwork::instance().clear();
}

TEST(CObjectRecordsNamespaceTest, ANetworkWithoutCamerasGivesNoRecordAndAHundredEmptyOnes)
{
    GENICAM_System* const system = systemStructure();
    ASSERT_NE(system, nullptr);
    CTestNamespace space("10.78.0.254/24");
    if (!space.ok())
        GTEST_SKIP() << "no namespace of our own: " << space.error();
    // The scope is declared after the namespace and so ends before it; the enumeration below runs
    // inside, where there is no camera to answer.
    CNamespaceScope inside(space.name());
    ASSERT_TRUE(inside.entered());
    DeviceInfo* records = nullptr;
    // 77 is a mark: the call itself has to write the 0. Finding no camera is a success and still
    // hands out the table, with each slot empty.
    uint32_t count = 77;
    ASSERT_EQ(system->enumDevicesInfo(system, &records, &count, GENICAM_PROTOCOL_TYPE_GIGE), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_NE(records, nullptr);
    for (uint32_t i = 0; i < GENICAM_MAX_CAMERA_NUM; ++i) {
        SCOPED_TRACE(i);
        expectEmpty(records[i]);
    }
}

TEST(CObjectRecordsSimulatorTest, AGigEVisionRecordHasItsAddressesAndAccess)
{
    GENICAM_System* const system = systemStructure();
    ASSERT_NE(system, nullptr);
    Dadad::Gvsim::SConfig config;
    // The enumeration by type finds cameras by broadcast, so the simulator has to listen for it.
    config.listenBroadcast = true;
    CNamespaceSimulator simulator("10.77.0.1", config);
    if (!simulator.ok())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << simulator.error();
    CNamespaceScope inside(simulator.namespaceName());
    ASSERT_TRUE(inside.entered());
    DeviceInfo* records = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(system->enumDevicesInfo(system, &records, &count, GENICAM_PROTOCOL_TYPE_GIGE), 0);
    ASSERT_EQ(count, 1u);
    const DeviceInfo& record = records[0];
    EXPECT_EQ(record.cameraType, 0u);
    EXPECT_STREQ(record.cameraKey, "Dadad:GVSIM0001");
    // 4416 is 4160 + 256, the second text of the transport part.
    EXPECT_STREQ(textAt(record, 4416), "10.77.0.1") << "ipAddress";
    EXPECT_STREQ(record.transportInfo.gigeInfo.subnetMask, "255.255.255.0");
    EXPECT_STREQ(record.transportInfo.gigeInfo.ipConfiguration, "Valid");
    EXPECT_NE(record.transportInfo.gigeInfo.macAddress[0], '\0');
    // The word at 4128 is shared between the transports: the access permission here, the first of
    // the five flags in a USB record.
    EXPECT_EQ(wordAt(record, 4128), 0u) << "accessPermission: nobody holds it";
    expectEmpty(records[1]);

    GENICAM_DiscoveryModeInfo target = {};
    std::strcpy(target.ipAddress, "10.77.0.1");
    DeviceInfo* unicast = nullptr;
    // The unicast enumeration writes into the same table, so record and unicast[0] are one slot.
    ASSERT_EQ(system->enumDevicesInfoEx(system, &unicast, &count, GENICAM_DISCOVERY_MODE_UNICAST, target), 0);
    EXPECT_EQ(unicast, records);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(unicast[0].cameraKey, "Dadad:GVSIM0001");
}

}  // namespace
