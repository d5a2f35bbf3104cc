// The object C interface against the fake camera of the test network: broadcast records and camera
// structures of a camera outside the card's subnet, and the second camera object that a unicast
// enumeration files, which createDevice opens. A later broadcast points the camera's key back at the
// invalid one, so each case makes its own enumerations in the order it needs.
#include <GenICam/ObjectApi.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;

// The exact size of the saved description. It is checked before the trimmed comparison, which
// would hide surplus bytes at the end.
constexpr size_t kFakeXmlBytes = 15975;

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a command prints on standard output, bounded in time by the command itself.
std::string commandOutput(const std::string& command)
{
    std::string output;
    // The deleter runs pclose on each way out, and unique_ptr does not call it for a null pointer,
    // so a failed popen needs no clean-up.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    std::array<char, 4096> chunk{};
    size_t got = 0;
    // Only the bytes actually read are appended, by count, so zeros in the output survive and a
    // short last chunk adds nothing stale.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
        output.append(chunk.data(), got);
    return output;
}

// Drops newlines, zeros and spaces from the end only, so two copies of a description that differ
// just in their padding compare equal.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

class CObjectCameraNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        ASSERT_EQ(GENICAM_getSystemInstance(&m_system), 0);
        m_ip = m_net.cameraIps()[0];
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp has skipped the test, so the camera is asked for only
        // where the network exists.
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "no read went past the camera's description";
        }
    }

    // The fake camera's record of the enumeration, or null.
    const DeviceInfo* recordOf(const DeviceInfo* records, uint32_t count) const
    {
        // The type is tested first, so gigeInfo is read only from GigE Vision records. The match
        // is by address, which the test network supplies.
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].cameraType == GENICAM_PROTOCOL_TYPE_GIGE &&
                m_ip == records[i].transportInfo.gigeInfo.ipAddress)
                return &records[i];
        }
        return nullptr;
    }
    // Hands back the whole list besides the match, so that a caller can also look at the slots
    // past count.
    const DeviceInfo* broadcastRecord(uint32_t& count, const DeviceInfo*& records)
    {
        DeviceInfo* list = nullptr;
        EXPECT_EQ(m_system->enumDevicesInfo(m_system, &list, &count, GENICAM_PROTOCOL_TYPE_GIGE), 0);
        records = list;
        return recordOf(list, count);
    }
    const DeviceInfo* unicastRecord()
    {
        // The structure starts zeroed and the copy stops one byte short of the field, so the
        // address stays terminated whatever its length.
        GENICAM_DiscoveryModeInfo target = {};
        std::strncpy(target.ipAddress, m_ip.c_str(), sizeof(target.ipAddress) - 1);
        DeviceInfo* list = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(m_system->enumDevicesInfoEx(m_system, &list, &count, GENICAM_DISCOVERY_MODE_UNICAST, target), 0);
        return recordOf(list, count);
    }

    const CTestNet& m_net = CTestNet::instance();
    GENICAM_System* m_system = nullptr;
    std::string m_ip;
};

TEST_F(CObjectCameraNetTest, ABroadcastRecordShowsTheFakeCameraInvalidOnThisInterface)
{
    uint32_t count = 0;
    const DeviceInfo* records = nullptr;
    const DeviceInfo* const record = broadcastRecord(count, records);
    ASSERT_NE(record, nullptr);
    // Reading the address at byte 4416 and the permission at byte 4128 pins the binary layout of
    // the record, which a check by field name would not notice changing. memcpy avoids any demand
    // on alignment.
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    EXPECT_EQ(record->cameraType, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4416), m_ip.c_str()) << "ipAddress";
    uint32_t permission = 0;
    std::memcpy(&permission, bytes + 4128, sizeof(permission));
    EXPECT_EQ(permission, 254u) << "accessPermission: not readable from outside the subnet";
    EXPECT_STREQ(record->serialNumber, m_net.cameraSerials()[0].c_str());
    EXPECT_STREQ(record->vendorName, "Aravis");
    EXPECT_STREQ(record->transportInfo.gigeInfo.subnetMask, "0.0.0.0");
    EXPECT_STREQ(record->transportInfo.gigeInfo.ipConfiguration, "Invalid On This Interface");
    // The slots past count must hold their unused marks up to GENICAM_MAX_CAMERA_NUM. With one
    // camera found, that covers index 1 onwards.
    for (uint32_t i = count; i < GENICAM_MAX_CAMERA_NUM; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(records[i].cameraType, 255u);
        ASSERT_EQ(records[i].transportInfo.usbInfo.driverInstalled, 0xFFFFFFFFu);
        ASSERT_STREQ(records[i].cameraKey, "");
    }
}

TEST_F(CObjectCameraNetTest, ABroadcastCameraRefusesToConnect)
{
    GENICAM_Camera* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(m_system->discovery(m_system, &table, &count, GENICAM_PROTOCOL_TYPE_GIGE), 0);
    GENICAM_Camera* const camera = m_system->getCameraByIP(m_system, m_ip.c_str());
    ASSERT_NE(camera, nullptr);
    // The pointer must lie in the range from table to table + count, so the lookup answers with
    // the table's own structure and not a copy.
    EXPECT_GE(camera, table);
    EXPECT_LT(camera, table + count);
    EXPECT_EQ(camera->getType(camera), 0);
    EXPECT_STREQ(camera->getVendorName(camera), "Aravis");
    EXPECT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), -1);
    // isConnected answers 0 for connected and -1 for not connected, so it must not be read as a
    // boolean.
    EXPECT_EQ(camera->isConnected(camera), -1);
}

TEST_F(CObjectCameraNetTest, AUnicastRecordOpensThroughCreateDeviceAndSavesWhatThePeerFetches)
{
    const DeviceInfo* const found = unicastRecord();
    ASSERT_NE(found, nullptr);
    // Copied by value because the record is used again at the end, after a broadcast has produced
    // another list.
    const DeviceInfo record = *found;
    EXPECT_STREQ(record.transportInfo.gigeInfo.ipConfiguration, "Valid");
    GENICAM_Camera* camera = nullptr;
    ASSERT_EQ(m_system->createDevice(m_system, &record, &camera), 0);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    EXPECT_EQ(camera->isConnected(camera), 0);
    // The process number in the name keeps test runs going on at the same time from overwriting
    // each other's file.
    const std::string path = "/tmp/object-description-" + std::to_string(getpid()) + ".xml";
    EXPECT_EQ(camera->downLoadGenICamXML(camera, path.c_str()), 0);
    // A path that cannot be written fails with -1 but leaves the connection intact, as the
    // successful disConnect after it shows.
    EXPECT_EQ(camera->downLoadGenICamXML(camera, "/nonexistent-dir/x.xml"), -1);
    EXPECT_EQ(camera->disConnect(camera), 0);
    const std::string saved = fileText(path);
    std::remove(path.c_str());
    EXPECT_EQ(saved.size(), kFakeXmlBytes);
    // The peer reads after disConnect, so the camera is not held by two clients at once. The
    // timeout ends a peer that hangs.
    const std::string fetched = commandOutput("timeout 30 arv-tool-0.8 -a " + m_ip + " genicam 2>/dev/null");
    ASSERT_FALSE(fetched.empty()) << "the peer fetched nothing";
    EXPECT_EQ(trimmed(saved), trimmed(fetched));
    EXPECT_EQ(camera->release(camera), 0);

    // a broadcast makes the key name the camera object outside the subnet again
    uint32_t count = 0;
    const DeviceInfo* records = nullptr;
    ASSERT_NE(broadcastRecord(count, records), nullptr);
    // The old record is still accepted, because its key, name and address match the camera now
    // filed under the key. That camera is the one outside the subnet, so the connect that follows
    // is refused.
    ASSERT_EQ(m_system->createDevice(m_system, &record, &camera), 0) << "same key, name and address";
    EXPECT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), -1);
    EXPECT_EQ(camera->release(camera), 0);
}

}  // namespace
