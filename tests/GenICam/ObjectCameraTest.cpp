// The object C interface's camera structures and camera table: discovery into the table over fake
// USB3 Vision cameras of a fixture USB tree and a simulator in a namespace of the test's own, the
// lookups, createDevice and the releases, the forwarders of a connected camera, and the camera checks
// of the later structures' constructors. Every scan runs inside the namespace or over the fixture tree.
#include <GenICam/ObjectApi.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenICam/Src/ObjectAPI/ObjectCameraTable.h"
#include "Support/LogCapture.h"
#include "Support/NamespaceSimulator.h"
#include "Support/ObjectTestBed.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CNamespaceScope;
using Dadad::Test::CNamespaceSimulator;
using Dadad::Test::CObjectUsbBed;
using Vorna::GenICam::SCameraBody;

constexpr const char* kSimulatorAddress = "10.77.0.1";
constexpr const char* kSimulatorKey = "Dadad:GVSIM0001";
constexpr const char* kSimulatorName = "line-3";

// Turns a null key into text, since building a std::string from a null pointer is undefined. An
// emptied slot thus fails a comparison readably.
std::string keyOf(GENICAM_Camera* camera)
{
    const char* key = camera->getKey(camera);
    return key == nullptr ? "(none)" : key;
}

// The bytes the program's allocations hold; 0 under AddressSanitizer, whose allocator the C library
// does not see.
size_t heapInUse()
{
#ifdef __SANITIZE_ADDRESS__
    // Both readings are then 0, so the growth check passes without measuring anything, and the
    // count of live bodies is what remains of the test.
    return 0;
#else
    // uordblks counts the bytes in allocated blocks, so memory that was freed but is still kept by
    // the allocator does not count as growth.
    return mallinfo2().uordblks;
#endif
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The simulator answers broadcasts in a namespace the test thread enters; the fixture tree gives fake
// USB3 Vision cameras.
class CObjectCameraTest : public ::testing::Test
{
protected:
    static Dadad::Gvsim::SConfig simulatorConfig()
    {
        Dadad::Gvsim::SConfig config;
        // Discovery by type finds the simulator by broadcast, so without this the GigE Vision
        // counts would be 0. The user name is what the lookups by device user ID and the record's
        // name check compare.
        config.listenBroadcast = true;
        config.userName = kSimulatorName;
        return config;
    }

    void SetUp() override
    {
        if (!m_sim.ok())
            GTEST_SKIP() << "no simulator in a namespace of our own: " << m_sim.error();
        // Made here and not as a plain member, because the namespace name is valid only once the
        // simulator is known to be running.
        m_inside.reset(new CNamespaceScope(m_sim.namespaceName()));
        ASSERT_TRUE(m_inside->entered());
        ASSERT_TRUE(m_bed.ok());
        m_system = m_bed.system();
    }
    void TearDown() override
    {
        // Names are listed before their files exist, so some may not be there. remove then just
        // fails, which does no harm.
        for (const std::string& path : m_files)
            std::remove(path.c_str());
    }

    // Returns the table's address so that cases can compare it between calls. The count is cleared
    // first, so a failed discovery cannot leave the previous number behind.
    GENICAM_Camera* discover(GENICAM_EProtocolType type, uint32_t& count)
    {
        GENICAM_Camera* table = nullptr;
        count = 0;
        EXPECT_EQ(m_system->discovery(m_system, &table, &count, type), 0);
        return table;
    }
    // The simulator's record of a GigE Vision enumeration.
    DeviceInfo simulatorRecord()
    {
        DeviceInfo* records = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(m_system->enumDevicesInfo(m_system, &records, &count, GENICAM_PROTOCOL_TYPE_GIGE), 0);
        EXPECT_EQ(count, 1u);
        // An empty record stands in when the count is wrong, so a failed enumeration does not lead
        // to a read through a null list.
        return count == 1 ? records[0] : DeviceInfo();
    }
    // The enumeration comes first because createDevice looks the record's key up among the cameras
    // the system knows. The structure returned is already counted, so the caller owes it one
    // release.
    GENICAM_Camera* createSimulator()
    {
        const DeviceInfo record = simulatorRecord();
        GENICAM_Camera* camera = nullptr;
        EXPECT_EQ(m_system->createDevice(m_system, &record, &camera), 0);
        return camera;
    }
    // Every slot of the table rewritten with cameras that are gone afterwards: nothing of earlier cases
    // stays findable.
    void wipeTable()
    {
        // Starting at 100 gives W100 to W199 for the 100 slots, keys of equal length that no case
        // uses.
        for (int i = 0; i < GENICAM_MAX_CAMERA_NUM; ++i)
            m_bed.add("W" + std::to_string(100 + i));
        uint32_t count = 0;
        discover(GENICAM_PROTOCOL_TYPE_USB3, count);
        EXPECT_EQ(count, 100u);
        // Two steps are needed: the full discovery overwrites the slots, then the one after
        // clearing makes the system forget those cameras. Clearing alone would not do, because a
        // discovery with fewer cameras leaves the higher slots as they were.
        Dadad::Test::CFakeNetwork::instance().clear();
        discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    }
    std::string path(const std::string& name)
    {
        m_files.push_back("/tmp/object-" + std::to_string(getpid()) + "-" + name);
        return m_files.back();
    }

    // Members are destroyed in reverse order, so the fixture tree goes first, then the scope
    // leaves the namespace, and the simulator that owns the namespace ends last. Reordering these
    // declarations changes that.
    CNamespaceSimulator m_sim{kSimulatorAddress, simulatorConfig()};
    std::unique_ptr<CNamespaceScope> m_inside;
    CObjectUsbBed m_bed;
    GENICAM_System* m_system = nullptr;
    std::vector<std::string> m_files;
};

TEST_F(CObjectCameraTest, TheTablesEdgeCasesHold)
{
    const struct
    {
        const char* what;
        // A failed ASSERT returns from the row's own function only, so the rows after it still
        // run.
        std::function<void()> run;
    } rows[] = {
        {"two discoveries of the same cameras give one address and new bodies",
         [&] {
             m_bed.add("A1");
             m_bed.add("A2");
             uint32_t first = 0;
             GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_USB3, first);
             ASSERT_EQ(first, 2u);
             // The addresses are saved now because the next discovery rewrites these same slots in
             // place.
             const void* bodies[2] = {table[0].priv, table[1].priv};
             const int live = SCameraBody::liveCount();
             uint32_t second = 0;
             EXPECT_EQ(discover(GENICAM_PROTOCOL_TYPE_USB3, second), table);
             ASSERT_EQ(second, 2u);
             for (int i = 0; i < 2; ++i) {
                 // The addresses are sure to differ only while the old body still exists when the
                 // new one is allocated, since a freed block may be handed out again.
                 EXPECT_NE(table[i].priv, bodies[i]) << i;
                 EXPECT_EQ(keyOf(&table[i]), "Maker:A" + std::to_string(i + 1));
             }
             // Two bodies were made and two went, so the number is the same as before the second
             // discovery.
             EXPECT_EQ(SCameraBody::liveCount(), live) << "the replaced bodies are gone";
         }},
        {"a connected camera keeps its body and count at its new index",
         [&] {
             m_bed.add("A1");
             m_bed.add("A2");
             m_bed.add("A3");
             uint32_t count = 0;
             GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_USB3, count);
             ASSERT_EQ(count, 3u);
             // Index 2 is Maker:A3, the camera whose index will change.
             ASSERT_EQ(table[2].connect(&table[2], GENICAM_ACCESS_PERMISSION_CONTROL), 0);
             // A structure from a discovery starts at count 0, so this makes it 1, and a single
             // release later must end it.
             ASSERT_EQ(table[2].addRef(&table[2]), 0);
             const void* const body = table[2].priv;
             // Without A1 the list is A2, A3, so A3 moves from index 2 to index 1 while slot 2 is
             // left unwritten.
             m_bed.remove("A1");
             ASSERT_EQ(discover(GENICAM_PROTOCOL_TYPE_USB3, count), table);
             ASSERT_EQ(count, 2u);
             EXPECT_EQ(table[1].priv, body);
             EXPECT_EQ(keyOf(&table[1]), "Maker:A3");
             EXPECT_EQ(table[1].isConnected(&table[1]), 0);
             EXPECT_NE(table[0].priv, body);
             EXPECT_EQ(table[1].disConnect(&table[1]), 0);
             EXPECT_EQ(table[1].release(&table[1]), 0) << "the count of one came along";
             EXPECT_EQ(table[1].priv, nullptr);
             // Slots 1 and 2 shared one body after the move. Releasing through slot 1 has to empty
             // slot 2 as well, or it would keep a pointer to a freed body.
             EXPECT_EQ(table[2].priv, nullptr) << "the higher slot held the same body";
         }},
        {"fewer cameras leave the higher slots, which the lookups still find",
         [&] {
             m_bed.add("A1");
             m_bed.add("A2");
             uint32_t count = 0;
             GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_ALL, count);
             // The simulator comes first and the two fake cameras follow, so A1 is at index 1 and
             // A2 at index 2.
             ASSERT_EQ(count, 3u);
             ASSERT_EQ(keyOf(&table[0]), kSimulatorKey);
             const void* const kept = table[2].priv;
             // Only the simulator answers this type, so slot 0 is rewritten and slots 1 and 2 keep
             // their bodies.
             ASSERT_EQ(discover(GENICAM_PROTOCOL_TYPE_GIGE, count), table);
             ASSERT_EQ(count, 1u);
             EXPECT_EQ(table[2].priv, kept);
             EXPECT_EQ(m_system->getCamera(m_system, "Maker:A2"), &table[2]);
             EXPECT_EQ(m_system->getCamera(m_system, "Maker:A1"), &table[1]);
         }},
        {"a fresh release keeps the camera; addRef and release empty its slot",
         [&] {
             m_bed.add("A1");
             uint32_t count = 0;
             GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_USB3, count);
             ASSERT_EQ(count, 1u);
             GENICAM_Camera* const camera = &table[0];
             // The count is already 0 here, and a release at 0 succeeds without freeing. Only a
             // release that brings the count down from 1 to 0 empties the slot.
             EXPECT_EQ(camera->release(camera), 0);
             EXPECT_EQ(keyOf(camera), "Maker:A1") << "count 0 stays 0, the camera usable";
             const int live = SCameraBody::liveCount();
             EXPECT_EQ(camera->addRef(camera), 0);
             EXPECT_EQ(camera->release(camera), 0);
             EXPECT_EQ(camera->priv, nullptr);
             EXPECT_EQ(SCameraBody::liveCount(), live - 1);
             EXPECT_EQ(m_system->getCamera(m_system, "Maker:A1"), nullptr);
             // The capture starts here, so the line counts below cover just the calls on the
             // emptied slot.
             CLogCapture log;
             EXPECT_EQ(camera->getKey(camera), nullptr);
             EXPECT_EQ(camera->getType(camera), -1);
             EXPECT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), -1);
             // The configuration calls answer 1 for success and 0 for failure, so this 0 reports a
             // failure, unlike the -1 of the calls around it.
             EXPECT_EQ(camera->saveDeviceCfg(camera, "/tmp/nowhere.xml"), 0);
             // The four calls above leave four lines in two spellings, three in lower case and one
             // in capitals, so the texts cannot be merged without changing these checks.
             EXPECT_EQ(log.count(300, "pCameraBody is null."), 3u) << log.dump();
             EXPECT_EQ(log.count(300, "pCameraBody is NULL."), 1u) << log.dump();
             EXPECT_EQ(camera->addRef(camera), -1);
             EXPECT_EQ(camera->release(camera), -1);
             EXPECT_EQ(camera->downLoadGenICamXML(camera, "/tmp/nowhere.xml"), -1);
             // One line each for addRef, release and downLoadGenICamXML, which reject an emptied
             // structure as a bad parameter.
             EXPECT_EQ(log.count(300, "input param is invalid."), 3u) << log.dump();
             // Emptying a slot clears its body but not the structure itself, so the same pointer
             // becomes usable again once a discovery refills it.
             ASSERT_EQ(discover(GENICAM_PROTOCOL_TYPE_USB3, count), table);
             EXPECT_EQ(keyOf(camera), "Maker:A1") << "a later discovery fills the slot again";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The table outlives a row, and cameras a row added stay in the fixture tree, so both are
        // cleared before the next one. Otherwise the exact counts in the rows would be off.
        wipeTable();
        row.run();
    }
}

TEST_F(CObjectCameraTest, CreateDeviceGivesACountedStructureThatTheLookupsAnswerUntilItsLastRelease)
{
    // The table is shared by the whole process, and other cases use the same simulator key.
    // Left-over structures could answer the lookups below.
    wipeTable();
    uint32_t count = 0;
    GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_GIGE, count);
    ASSERT_EQ(count, 1u);
    GENICAM_Camera* const camera = createSimulator();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera, &table[0]);
    // Two structures now share one body: the one returned and the one in slot 0. What happens to
    // the body must therefore reach both.
    EXPECT_EQ(table[0].priv, camera->priv) << "its copy replaced the discovery's structure of that key";
    EXPECT_EQ(keyOf(camera), kSimulatorKey);
    EXPECT_EQ(m_system->getCamera(m_system, kSimulatorKey), camera) << "that very structure, not the copy";
    EXPECT_EQ(m_system->getCameraByIP(m_system, kSimulatorAddress), camera);
    EXPECT_EQ(m_system->getCameraByDeviceUserID(m_system, kSimulatorName), camera);

    const int live = SCameraBody::liveCount();
    // The count goes from 1 to 2 here, back to 1 with the first release and to 0 with the second,
    // which frees the body. A structure from a discovery starts at 0 instead, so there one addRef
    // is undone by one release.
    EXPECT_EQ(camera->addRef(camera), 0);
    EXPECT_EQ(camera->release(camera), 0);
    EXPECT_EQ(m_system->getCamera(m_system, kSimulatorKey), camera) << "one addRef needs two releases";
    EXPECT_EQ(camera->release(camera), 0);
    // From here on only the table is examined, because the returned structure ended with its last
    // release.
    EXPECT_EQ(table[0].priv, nullptr) << "the copy is emptied";
    EXPECT_EQ(SCameraBody::liveCount(), live - 1);
    EXPECT_EQ(m_system->getCamera(m_system, kSimulatorKey), nullptr);
}

TEST_F(CObjectCameraTest, AReleaseThroughTheTablesCopyFreesTheStructureCreateDeviceReturned)
{
    GENICAM_Camera* const camera = createSimulator();
    ASSERT_NE(camera, nullptr);
    uint32_t count = 0;
    // This discovery serves to get the table's address. It asks for USB3 Vision only, so the
    // simulator is not discovered again and its copy is left in place.
    GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    GENICAM_Camera* copy = nullptr;
    // The search covers the full table and not just count entries, because the copy may sit in a
    // slot past those the discovery filled.
    for (int i = 0; i < GENICAM_MAX_CAMERA_NUM && copy == nullptr; ++i)
        copy = table[i].priv == camera->priv ? &table[i] : nullptr;
    ASSERT_NE(copy, nullptr);
    const int live = SCameraBody::liveCount();
    // The count belongs to the shared body, so a release through the copy ends the returned
    // structure too. That pointer must not be used after this line.
    EXPECT_EQ(copy->release(copy), 0);
    EXPECT_EQ(copy->priv, nullptr);
    EXPECT_EQ(SCameraBody::liveCount(), live - 1);
    EXPECT_EQ(m_system->getCamera(m_system, kSimulatorKey), nullptr) << "nothing names the freed structure";
}

TEST_F(CObjectCameraTest, ARecordThatNoLongerMatchesItsCameraCreatesNothing)
{
    const DeviceInfo record = simulatorRecord();
    const struct
    {
        const char* what;
        // Alters one field of a good record, so a refusal can come only from that field. A
        // shortened address must not pass as a match, and a key filled to its last byte must not
        // be read past its end.
        std::function<void(DeviceInfo&)> change;
        // The expected log text tells the two stages apart. A key that finds no camera stops at
        // the first, while a known key whose address or name differs gets as far as the
        // comparison.
        const char* line;
    } rows[] = {
        {"another address", [](DeviceInfo& r) { std::strcpy(r.transportInfo.gigeInfo.ipAddress, "10.77.0.9"); },
         "can't find camera"},
        {"a prefix of the address", [](DeviceInfo& r) { std::strcpy(r.transportInfo.gigeInfo.ipAddress, "10.77.0."); },
         "can't find camera"},
        {"another name", [](DeviceInfo& r) { std::strcpy(r.cameraName, "line-4"); }, "can't find camera"},
        {"an unknown key", [](DeviceInfo& r) { std::strcpy(r.cameraKey, "Dadad:NOSUCH"); },
         "fail to get camera by key"},
        {"a key without terminating zero", [](DeviceInfo& r) { std::memset(r.cameraKey, 'k', sizeof(r.cameraKey)); },
         "fail to get camera by key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Altered on a copy, so the changes of one row do not carry over into the next.
        DeviceInfo changed = record;
        row.change(changed);
        GENICAM_Camera untouched;
        // The output points at a local structure beforehand, which shows that a failed call leaves
        // the caller's pointer as it was instead of setting it to null.
        GENICAM_Camera* camera = &untouched;
        CLogCapture log;
        EXPECT_EQ(m_system->createDevice(m_system, &changed, &camera), -1);
        EXPECT_EQ(camera, &untouched);
        EXPECT_EQ(log.count(300, row.line), 1u) << log.dump();
    }
    // The lookups by address and name search the table, so it is filled first. Otherwise the null
    // answers below would prove nothing.
    uint32_t count = 0;
    GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_GIGE, count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(m_system->getCameraByIP(m_system, kSimulatorAddress), &table[0]) << "the whole text";
    EXPECT_EQ(m_system->getCameraByIP(m_system, "10.77.0."), nullptr);
    EXPECT_EQ(m_system->getCameraByIP(m_system, "10.77.0.1 "), nullptr);
    EXPECT_EQ(m_system->getCameraByDeviceUserID(m_system, "line-"), nullptr);
}

TEST_F(CObjectCameraTest, CreateDeviceIntoAFullTableIsReturnedButNotFound)
{
    // Taken before the table is filled. The system still knows the simulator after a USB3 Vision
    // discovery, so the record remains good for createDevice.
    const DeviceInfo record = simulatorRecord();
    // F100 to F199 take all 100 slots, which leaves no room for a copy of the structure made
    // below.
    for (int i = 0; i < GENICAM_MAX_CAMERA_NUM; ++i)
        m_bed.add("F" + std::to_string(100 + i));
    uint32_t count = 0;
    discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    ASSERT_EQ(count, 100u);
    GENICAM_Camera* camera = nullptr;
    ASSERT_EQ(m_system->createDevice(m_system, &record, &camera), 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(keyOf(camera), kSimulatorKey);
    EXPECT_EQ(m_system->getCamera(m_system, kSimulatorKey), nullptr);
    // The lookup does not find this structure, so the returned pointer is what the caller must
    // keep to release it.
    EXPECT_EQ(camera->release(camera), 0);
}

TEST_F(CObjectCameraTest, ConfigurationFilesAnswerOneForSuccessAndListTheirFailuresInRows)
{
    GENICAM_Camera* const camera = createSimulator();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    const std::string saved = path("saved.xml");
    EXPECT_EQ(camera->saveDeviceCfg(camera, saved.c_str()), 1);
    // The saved file serves as a template, so the failing file differs from a loadable one only in
    // its list of properties.
    const std::string document = readFile(saved);
    const size_t open = document.find("<Property>");
    const size_t close = document.find("</Property>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    // Exactly as long as a row, so the name fills it and leaves no room for a terminating zero.
    // The 300 characters of the next name must be cut to the first 256.
    const std::string exact(256, 'A');
    const std::string longer(300, 'B');
    // Replaces what stands between the property tags: the text before the opening tag is kept,
    // five names the camera does not have are put in, and the rest continues from the closing tag.
    const std::string failing = document.substr(0, open) + "<Property><" + exact + ">1</" + exact + "><" + longer +
                                ">2</" + longer +
                                "><NoSuchFeatureC>3</NoSuchFeatureC><NoSuchFeatureD>4</NoSuchFeatureD>"
                                "<NoSuchFeatureE>5</NoSuchFeatureE>" +
                                document.substr(close);
    const std::string file = path("failing.xml");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(file) << failing;

    char rows[3][GENICAM_TEXT_SIZE];
    // The filler makes an untouched row visible: the third one must still begin with x after the
    // call.
    std::memset(rows, 'x', sizeof(rows));
    // On input the count is the room in rows, on output the number of rows written. Five
    // properties fail but there is room for two, so 2 comes back and the other failures are
    // dropped.
    uint32_t count = 2;
    // Properties that cannot be set do not make the call fail. It still answers 1, and the rows
    // are the only sign of them.
    EXPECT_EQ(camera->loadDeviceCfg(camera, file.c_str(), rows, &count), 1);
    EXPECT_EQ(count, 2u);
    // Rows may lack a terminating zero, so they are read by their fixed size. Treating such a row
    // as a C string would run on into the next one.
    EXPECT_EQ(std::string(rows[0], GENICAM_TEXT_SIZE), exact) << "a full row without terminating zero";
    EXPECT_EQ(std::string(rows[1], GENICAM_TEXT_SIZE), longer.substr(0, GENICAM_TEXT_SIZE));
    EXPECT_EQ(rows[2][0], 'x') << "rows past the count are not written";

    // Starts at 7 so that the 0 afterwards must have been written by the call.
    count = 7;
    EXPECT_EQ(camera->loadDeviceCfg(camera, file.c_str(), nullptr, &count), 1);
    EXPECT_EQ(count, 0u) << "no rows reported";
    // A null count is accepted even though rows are given.
    EXPECT_EQ(camera->loadDeviceCfg(camera, saved.c_str(), rows, nullptr), 1);
    EXPECT_EQ(camera->loadDeviceCfg(camera, "/nonexistent/none.xml", rows, &count), 0);
    EXPECT_EQ(camera->saveDeviceCfg(camera, "/nonexistent/none.xml"), 0);
    EXPECT_EQ(camera->disConnect(camera), 0);
    EXPECT_EQ(camera->release(camera), 0);
}

TEST_F(CObjectCameraTest, TheSerialBridgeAnswersTheBytesMoved)
{
    m_bed.add("S1");
    uint32_t count = 0;
    GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    ASSERT_EQ(count, 1u);
    GENICAM_Camera* const camera = &table[0];
    ASSERT_EQ(camera->connect(camera, GENICAM_ACCESS_PERMISSION_CONTROL), 0);
    const char data[] = "hello, bridge";
    // The 13 characters go without the terminating zero, and the answer is the number of bytes
    // moved, not a status.
    EXPECT_EQ(camera->writeUARTData(camera, data, 13), 13u);
    // Zeroed beforehand, because the 13 bytes read back bring no terminator and the string
    // comparison needs one.
    char back[64] = {};
    // The buffer has room for 64 bytes, but the answer is the 13 that were waiting.
    EXPECT_EQ(camera->readUARTData(camera, back, sizeof(back)), 13u);
    EXPECT_STREQ(back, data);
    EXPECT_EQ(camera->readUARTData(camera, nullptr, 8), 0u);
    EXPECT_EQ(camera->disConnect(camera), 0);
    EXPECT_EQ(camera->isConnected(camera), -1);
}

TEST_F(CObjectCameraTest, FiftyRediscoveriesKeepTheBodiesTheTableHolds)
{
    for (int i = 0; i < 8; ++i)
        m_bed.add("R" + std::to_string(i));
    uint32_t count = 0;
    // A few rounds come before the measurement, so that what the first discoveries allocate once
    // and keep is already part of the starting figure.
    for (int i = 0; i < 5; ++i)
        discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    ASSERT_EQ(count, 8u);
    const int live = SCameraBody::liveCount();
    const size_t heap = heapInUse();
    // Fifty rounds over 8 cameras make 400 bodies, and as many must go again for the live count to
    // stay level.
    for (int i = 0; i < 50; ++i)
        discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    EXPECT_EQ(SCameraBody::liveCount(), live);
    // 400 bodies kept, with their public cameras, would hold about a megabyte
    const size_t now = heapInUse();
    // The sizes are unsigned, so a heap that shrank would wrap round to a huge number. The
    // condition turns that case into 0. The limit is 131072 bytes, well below what 400 kept bodies
    // would need.
    EXPECT_LT(now > heap ? now - heap : 0, 128u * 1024u);
}

TEST_F(CObjectCameraTest, ConstructorsCheckTheirCameraAndItsTransport)
{
    m_bed.add("C1");
    uint32_t count = 0;
    GENICAM_Camera* const table = discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    ASSERT_EQ(count, 1u);
    GENICAM_Camera* const camera = &table[0];
    GENICAM_GigECameraInfo info = {};
    info.pCamera = camera;
    // Its address is the marker for both failures below: made must still point here after each of
    // them.
    GENICAM_GigECamera untouched;
    GENICAM_GigECamera* made = &untouched;
    {
        // The block ends this capture before the second one begins, so the lines of the two
        // failures are counted apart.
        CLogCapture log;
        EXPECT_EQ(GENICAM_createGigECamera(&info, &made), -1) << "a USB3 Vision camera";
        EXPECT_EQ(log.count(300, "IGigECamera::getInstance fail!"), 1u) << log.dump();
        EXPECT_EQ(made, &untouched);
    }
    // the camera leaves: the system no longer knows the camera of the slot
    const DeviceInfo* records = nullptr;
    DeviceInfo* list = nullptr;
    ASSERT_EQ(m_system->enumDevicesInfo(m_system, &list, &count, GENICAM_PROTOCOL_TYPE_USB3), 0);
    records = list;
    // Copied while the camera is still there, so that createDevice can later be tried with a
    // record that was once valid.
    const DeviceInfo record = records[0];
    m_bed.remove("C1");
    // With no camera left, no slot is rewritten and slot 0 keeps the body of C1, but the system
    // drops the camera. The constructor therefore fails one step earlier than before, at finding
    // the camera and not at its transport.
    discover(GENICAM_PROTOCOL_TYPE_USB3, count);
    ASSERT_EQ(count, 0u);
    CLogCapture log;
    EXPECT_EQ(GENICAM_createGigECamera(&info, &made), -1);
    EXPECT_EQ(log.count(300, "getCameraPtr fail."), 1u) << log.dump();
    EXPECT_EQ(made, &untouched);
    GENICAM_Camera* created = nullptr;
    EXPECT_EQ(m_system->createDevice(m_system, &record, &created), -1);
    EXPECT_EQ(log.count(300, "fail to get camera by key"), 1u) << log.dump();
    // It was null before the call, so this shows that a refused createDevice hands out no
    // structure.
    EXPECT_EQ(created, nullptr);
}

}  // namespace
