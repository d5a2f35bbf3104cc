// The device configuration file on a filed Camera Link camera over the fake transport that serves the
// fixture description (and variants of it made here), and the nesting measure that guards the loader.
// No scan of any network runs in this program.
#include "GenICam/Src/DeviceConfig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/XmlNesting.h"
#include "Support/ConfigDocument.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::childNames;
using Dadad::Test::childText;
using Dadad::Test::CLogCapture;
using Dadad::Test::EFakeAccess;
using Dadad::Test::listedNames;
using Dadad::Test::SFakeDeviceState;
using Vorna::GenICam::CDeviceConfig;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;
namespace Fixture = Dadad::Test::Fixture;

using Node = CInternalParameterNode;
using Names = std::vector<std::string>;

// The vendor and serial number that fileCamera() gives the device, joined by a colon. The two must
// stay in step, since the device state is looked up and the camera removed by this key.
const char* const kKey = "Dadad:FX0001";
constexpr int kUntouched = 0x7777;  // a last error no operation records

// The description with one piece of text replaced; the piece must be there.
std::string replaced(std::string xml, const std::string& from, const std::string& to)
{
    // Only the first match is replaced, so a pattern that occurs more than once must be long
    // enough to hit the right place. A missing piece fails the test and returns the text
    // unchanged, so the test does not go on silently with the wrong description.
    const size_t at = xml.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        xml.replace(at, from.size(), to);
    return xml;
}

// The four features that point a camera's data at a host, writable, in the transport category.
std::string withHostAddressFeatures()
{
    std::string features;
    std::string members;
    // The registers follow each other in steps of 4: 0x01C0, 0x01C4, 0x01C8 and 0x01CC. The test
    // that counts writes to them relies on this range.
    uint32_t address = 0x01C0;
    for (const char* name : {"GevSCDA", "GevSCPHostPort", "GevMCDA", "GevMCPHostPort"}) {
        members += std::string("<pFeature>") + name + "</pFeature>\n";
        // A fresh stream for each feature; std::hex is needed for the address, which is written
        // after a literal 0x.
        std::ostringstream node;
        node << "<IntReg Name=\"" << name << "\"><Address>0x" << std::hex << address
             << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
                "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
        features += node.str();
        address += 4;
    }
    // A feature needs two entries: its name in a category, so that a walk from Root reaches it,
    // and its node, put in front of the port it reads through.
    std::string xml = replaced(Fixture::xml(), "<pFeature>GevMACAddress</pFeature>",
                               "<pFeature>GevMACAddress</pFeature>\n" + members);
    return replaced(xml, "<Port Name=\"Device\"", features + "<Port Name=\"Device\"");
}

// Tests only that the path is there, not that it can be read.
bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Sets the last error to a value the operations do not use, so a test can tell an error recorded
// by the call from one left by an earlier call.
void presetLastError()
{
    Vorna::Infra::setErrMsg(kUntouched, "untouched");
    Vorna::Infra::setLastError(kUntouched);
}

// The system exists before the fake transport, which then stands over the real Camera Link factories.
class DeviceConfigTest : public ::testing::Test
{
protected:
    // The work is done here and not in SetUp so that a derived fixture can choose the model name.
    // GoogleTest's ASSERT macros cannot be used in a constructor, so SetUp checks the camera
    // before it connects.
    explicit DeviceConfigTest(const std::string& model = "Fixture")
    {
        // The fake network is shared by the tests in this program, so what an earlier one left is
        // dropped first. The state is then filled completely before the camera is filed over it.
        m_network.clear();
        m_state = m_network.state(kKey);
        m_state->registers = Fixture::registerValues();
        m_state->memory = Fixture::memory();
        setXml(Fixture::xml());
        m_state->xmlName = "Fixture.xml";
        m_camera = fileCamera(model);
    }
    // Undoes the set-up in reverse: disconnect while the fake device still has its state, remove
    // the camera from the system, release it, then clear the network. The system outlives the
    // fixture, so the key must be freed for the next test. Results are ignored, as a test may
    // already have disconnected or removed the camera.
    ~DeviceConfigTest() override
    {
        if (m_camera)
            m_camera->disConnect();
        m_system.removeCamera(CString(kKey));
        m_camera.reset();
        m_network.clear();
        for (const std::string& path : m_files)
            std::remove(path.c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    }

    // Files the camera through the system with a host record and a device record. The key is made
    // of vendor and serial number and not of the model, which is why refileAs() can change the
    // model and still use kKey.
    TSharedPtr<CInternalCamera> fileCamera(const std::string& model)
    {
        CTLInfo host;
        host.addMeta("DriverKey", "cl0");
        host.addMeta("board type", "base");
        CTLInfo device;
        device.addMeta("Vendor", "Dadad");
        device.addMeta("Model", model);
        device.addMeta("Serial Number", "FX0001");
        return m_system.fileCamera(CInternalSystem::typeCL, host, device);
    }
    // Files the camera anew under another model name, over the same device state, and connects it.
    void refileAs(const std::string& model)
    {
        // The old camera must be out of the system before another is filed under the same key. The
        // device state is not touched, so registers and memory keep what the test wrote.
        ASSERT_TRUE(m_camera->disConnect());
        m_system.removeCamera(CString(kKey));
        m_camera = fileCamera(model);
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    }
    void setXml(const std::string& xml)
    {
        // The fake device reads the same state, so the text is replaced under its mutex.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->xml.assign(xml.begin(), xml.end());
    }
    // Reconnects over another description.
    void reconnectWith(const std::string& xml)
    {
        // The description is changed while the camera is closed, and the connect that follows
        // reads the new one.
        ASSERT_TRUE(m_camera->disConnect());
        setXml(xml);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    }
    // A path of this test's own, removed at the end.
    std::string path(const std::string& name)
    {
        // The name is noted for removal before a file exists. A second call with the same name
        // deletes the earlier file, so a loop can use one name for each of its rows.
        m_files.push_back(::testing::TempDir() + "dadad-cfg-" + std::to_string(getpid()) + "-" + name);
        std::remove(m_files.back().c_str());
        return m_files.back();
    }
    std::string writeFile(const std::string& name, const std::string& content)
    {
        // The stream is a temporary that closes at the end of its statement, so the content is on
        // disk before a load opens the file.
        const std::string file = path(name);
        std::ofstream(file) << content;
        return file;
    }
    // A file as saved from this camera, with the given Property content.
    std::string configFile(const std::string& name, const std::string& property, const std::string& model = "Fixture")
    {
        // The property text is inserted as it stands: callers pass ready XML and escape special
        // characters themselves.
        return writeFile(name, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><device><DeviceInfo><DeviceModelName>" +
                                   model + "</DeviceModelName></DeviceInfo><Property>" + property +
                                   "</Property></device>");
    }
    // Saves, expecting success, and parses the file.
    void saveAndParse(TiXmlDocument& document)
    {
        const std::string file = path("saved.xml");
        ASSERT_EQ(m_camera->saveDeviceCfg(file.c_str()), 0);
        ASSERT_TRUE(document.LoadFile(file.c_str())) << document.ErrorDesc();
    }

    Node node(const char* name) const { return Node(m_camera, CString(name)); }
    // The result starts at -1 so that a failed read does not look like a plausible value; the
    // failure itself is reported with the feature's name.
    int64_t intValue(const char* name) const
    {
        int64_t value = -1;
        EXPECT_TRUE(node(name).getIntValue(value)) << name;
        return value;
    }
    uint64_t enumValue(const char* name) const
    {
        uint64_t value = 99;
        EXPECT_TRUE(node(name).getEnumValue(value)) << name;
        return value;
    }
    // A feature may reach the device as a memory or as a register write, so both kinds are added
    // up.
    size_t writesAt(uint64_t address)
    {
        return m_state->accessesAt(EFakeAccess::kWriteMemory, address).size() +
               m_state->accessesAt(EFakeAccess::kWriteRegister, address).size();
    }
    // Counts the writes to the device at whatever address; each comparison adds 0 or 1. Tests
    // clear the access list first, so the count covers just the call they look at.
    size_t writes()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        size_t count = 0;
        for (const auto& access : m_state->accesses)
            count += access.kind == EFakeAccess::kWriteMemory || access.kind == EFakeAccess::kWriteRegister;
        return count;
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    // Declared after m_system and so built after it and destroyed before it, which keeps the
    // system in place for the whole life of the fake factories.
    CFakeTransport m_cl{"CLVision"};
    CFakeNetwork& m_network = CFakeNetwork::instance();
    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CInternalCamera> m_camera;
    std::vector<std::string> m_files;
};

// Checks a saved file from its declaration down to the single values. A selector is not saved as a
// plain feature but as one group per entry, each holding the selector's value and the features it
// selects as they are at that entry.
TEST_F(DeviceConfigTest, ASaveHoldsTheDeviceInfoThenEveryWritableFeatureWithSelectorGroupsCurrentEntryLast)
{
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(1));  // LineStart of FrameStart, LineStart, AcquisitionStart
    // The text has characters that XML must escape. The parsed value below has to equal it, so the
    // escaping is undone exactly once.
    ASSERT_TRUE(node("DeviceUserID").setStringValue(CString("cam <1> & more")));
    TiXmlDocument document;
    saveAndParse(document);

    const TiXmlDeclaration* declaration = document.FirstChild()->ToDeclaration();
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(std::string(declaration->Version()), "1.0");
    EXPECT_EQ(std::string(declaration->Encoding()), "UTF-8");
    EXPECT_EQ(std::string(declaration->Standalone()), "");
    const TiXmlElement* device = document.RootElement();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::string(device->Value()), "device");
    ASSERT_EQ(childNames(device), (Names{"DeviceInfo", "Property"}));
    const TiXmlElement* info = device->FirstChildElement("DeviceInfo");
    EXPECT_EQ(childNames(info), (Names{"DeviceKey", "DeviceModelName", "DeviceVersion"}))
        << "nothing more for Camera Link";
    EXPECT_EQ(childText(info, "DeviceKey"), kKey);
    EXPECT_EQ(childText(info, "DeviceModelName"), m_camera->getModelName().c_str());

    // category order; no categories, no read-only, invisible, command or register features, each once
    const TiXmlElement* property = device->FirstChildElement("Property");
    // Three entries of TriggerSelector give three groups, and so do the three of UserSetSelector,
    // each set standing where its selector comes in its category. TriggerMode and TriggerSource
    // are found inside the groups and not beside them.
    EXPECT_EQ(childNames(property),
              (Names{"DeviceUserID", "DeviceScanType", "Width", "Height", "PixelFormat", "ReverseX", "Compress",
                     "ExposureTime", "selectingname", "selectingname", "selectingname", "GainRaw", "selectingname",
                     "selectingname", "selectingname", "UserSetDefault", "ChunkModeActive"}));
    EXPECT_EQ(childText(property, "DeviceUserID"), "cam <1> & more");
    EXPECT_EQ(childText(property, "Width"), "640");
    // Enumerations are saved as the decimal value of the entry and not by name: 0x01080001 becomes
    // 17301505.
    EXPECT_EQ(childText(property, "PixelFormat"), std::to_string(0x01080001));
    EXPECT_EQ(childText(property, "ReverseX"), "0");
    // Floats are written with five decimals.
    EXPECT_EQ(childText(property, "ExposureTime"), "5000.00000");

    const TiXmlElement* group = property->FirstChildElement("selectingname");
    // The current entry goes last: with TriggerSelector at 1 the order is 0, 2, 1, and with
    // UserSetSelector at 0 it is 1, 2, 0. A load works through the file in order and so ends with
    // each selector where it was at the save.
    const struct
    {
        const char* selector;
        const char* value;
        Names children;
    } groups[] = {
        {"TriggerSelector", "0", {"TriggerSelector", "TriggerMode", "TriggerSource"}},
        {"TriggerSelector", "2", {"TriggerSelector", "TriggerMode", "TriggerSource"}},
        {"TriggerSelector", "1", {"TriggerSelector", "TriggerMode", "TriggerSource"}},
        {"UserSetSelector", "1", {"UserSetSelector"}},
        {"UserSetSelector", "2", {"UserSetSelector"}},
        {"UserSetSelector", "0", {"UserSetSelector"}},
    };
    for (const auto& expected : groups) {
        SCOPED_TRACE(std::string(expected.selector) + "=" + expected.value);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(childNames(group), expected.children);
        EXPECT_EQ(childText(group, expected.selector), expected.value);
        group = group->NextSiblingElement("selectingname");
    }
    // the register table: TriggerMode On, Off, Off and TriggerSource Line0, Software, Software
    const TiXmlElement* first = property->FirstChildElement("selectingname");
    EXPECT_EQ(childText(first, "TriggerMode"), "1");
    EXPECT_EQ(childText(first, "TriggerSource"), "1");
    // Saving has to move the selectors to read the values at each entry, so it must also put them
    // back; otherwise a save would change the camera.
    EXPECT_EQ(enumValue("TriggerSelector"), 1u) << "back at the entry it was at";
    EXPECT_EQ(enumValue("UserSetSelector"), 0u);
}

// Changes one feature of each kind after the save, and TriggerMode at two different selector
// entries, then loads. This shows that selected features go back to the entry they were read at
// and not just to the current one.
TEST_F(DeviceConfigTest, ALoadRestoresWhatWasSavedSelectedFeaturesPerEntryAndWritesOnlyWhatDiffers)
{
    ASSERT_TRUE(node("DeviceUserID").setStringValue(CString("saved")));
    const std::string file = path("restore.xml");
    ASSERT_EQ(m_camera->saveDeviceCfg(file.c_str()), 0);

    ASSERT_TRUE(node("Width").setIntValue(320));
    ASSERT_TRUE(node("PixelFormat").setEnumValue(0x01100007));
    ASSERT_TRUE(node("ExposureTime").setFloatValue(1234.5));
    ASSERT_TRUE(node("ReverseX").setBoolValue(true));
    ASSERT_TRUE(node("DeviceUserID").setStringValue(CString("changed")));
    // At entry 2 the mode goes from 0 to 1, and at entry 0 from 1 to 0. The load has to reverse
    // both, which it can do only by setting the selector before each group's features.
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(2));
    ASSERT_TRUE(node("TriggerMode").setEnumValue(1));
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(0));
    ASSERT_TRUE(node("TriggerMode").setEnumValue(0));
    // Drops the writes made by the lines above, so the counts at the end belong to the load alone.
    m_state->accesses.clear();

    TVector<CString> failed;
    // A name left in the caller's list must be gone after the load, as the list is started afresh.
    failed.push_back(CString("stale"));
    ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
    EXPECT_EQ(listedNames(failed), Names{});
    EXPECT_EQ(intValue("Width"), 640);
    EXPECT_EQ(enumValue("PixelFormat"), 0x01080001u);
    double exposure = 0;
    EXPECT_TRUE(node("ExposureTime").getFloatValue(exposure));
    EXPECT_DOUBLE_EQ(exposure, 5000.0);
    bool reverse = true;
    EXPECT_TRUE(node("ReverseX").getBoolValue(reverse));
    EXPECT_FALSE(reverse);
    CString user;
    EXPECT_TRUE(node("DeviceUserID").getStringValue(user));
    EXPECT_EQ(std::string(user.c_str()), "saved");
    EXPECT_EQ(enumValue("TriggerSelector"), 0u) << "the current entry's group came last";
    EXPECT_EQ(enumValue("TriggerMode"), 1u);
    // Entry 2 was not current after the load, so the selector is moved there to see that its own
    // mode is back at 0.
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(2));
    EXPECT_EQ(enumValue("TriggerMode"), 0u);

    EXPECT_EQ(writesAt(0x0108), 0u) << "Height kept its value: not written";
    EXPECT_EQ(writesAt(0x0194), 0u) << "UserSetDefault kept its value: not written";
}

// TinyXML by default trims text and joins runs of blanks into one, which would change both the
// value and the model name that a load compares. The rows cover inner runs, leading and trailing
// blanks, a tab and text of blanks only.
TEST_F(DeviceConfigTest, BlanksInValuesAndModelNamesLoadExactlyAsTheyWereSaved)
{
    const struct
    {
        const char* model;
        const char* value;
    } rows[] = {
        {"Cam  1300 ", " a  b "},
        {"  Leading", "  leading"},
        {"Trailing  ", "trailing   "},
        {"Dou  bled", "a \t  b"},
        {" ", "    "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("[") + row.model + "] [" + row.value + "]");
        refileAs(row.model);
        const CString model = m_camera->getModelName();
        // Compares with the stored length, so that trailing blanks take part in the check.
        ASSERT_EQ(std::string(model.c_str(), model.length()), row.model);
        ASSERT_TRUE(node("DeviceUserID").setStringValue(CString(row.value)));
        const std::string file = path("blanks.xml");
        ASSERT_EQ(m_camera->saveDeviceCfg(file.c_str()), 0);
        // The device must hold another text before the load, or a value that was never written
        // would also pass.
        ASSERT_TRUE(node("DeviceUserID").setStringValue(CString("changed")));

        TVector<CString> failed;
        EXPECT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0) << "the padded model name is the camera's own";
        EXPECT_EQ(listedNames(failed), Names{});
        CString user;
        ASSERT_TRUE(node("DeviceUserID").getStringValue(user));
        EXPECT_EQ(std::string(user.c_str(), user.length()), row.value);
    }
}

TEST_F(DeviceConfigTest, ACategoryTreeOfThirtySharedLevelsSavesWithinABound)
{
    // Root holds Shared1a and Shared1b; each level's two categories hold both of the next level's, the
    // last ones one feature: 2^30 paths down to it
    constexpr int kLevels = 30;
    // The description stays small: 60 categories with about 120 links, although the number of
    // paths doubles with each level. A save that visits a category once ends at once; one that
    // follows each path would go down more than a thousand million of them.
    std::string categories;
    for (int level = 1; level <= kLevels; ++level) {
        const std::string next = "Shared" + std::to_string(level + 1);
        const std::string below = level < kLevels
                                      ? "<pFeature>" + next + "a</pFeature><pFeature>" + next + "b</pFeature>"
                                      : std::string("<pFeature>SharedLeaf</pFeature>");
        for (const char* side : {"a", "b"})
            categories += "<Category Name=\"Shared" + std::to_string(level) + side + "\">" + below + "</Category>\n";
    }
    categories += "<Integer Name=\"SharedLeaf\"><Value>7</Value></Integer>\n";
    // The shared categories are hung behind the last existing one in Root, so their leaf must come
    // last in the saved file.
    std::string xml =
        replaced(Fixture::xml(), "<pFeature>EventControl</pFeature>",
                 "<pFeature>EventControl</pFeature><pFeature>Shared1a</pFeature><pFeature>Shared1b</pFeature>");
    reconnectWith(replaced(xml, "<Port Name=\"Device\"", categories + "<Port Name=\"Device\""));

    const auto start = std::chrono::steady_clock::now();
    TiXmlDocument document;
    saveAndParse(document);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(20)) << "a walk once per path would not end";
    const TiXmlElement* property = document.RootElement()->FirstChildElement("Property");
    ASSERT_NE(property, nullptr);
    const Names names = childNames(property);
    // Both categories of the last level name the leaf, and it is still saved once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "SharedLeaf"), 1);
    EXPECT_EQ(names.back(), "SharedLeaf") << "after the features of the earlier categories";
    EXPECT_EQ(childText(property, "SharedLeaf"), "7");
}

// A file is checked before a feature is touched. A missing part gives 0x100 and a model name that
// differs gives 0x101. An absent DeviceModelName is a missing part, while one without text is an
// empty name, which differs from "Fixture".
TEST_F(DeviceConfigTest, FilesThatAreMissingPartsOrFromAnotherModelWriteNothing)
{
    // The rows with a Property ask for Width 320 while the device has 640, so a load that went on
    // would write. "Fixture2" shows that the whole name is compared and not its beginning, and the
    // row with the word as text that only an element counts as the Property.
    const struct
    {
        const char* name;
        std::string content;
        int status;
    } rows[] = {
        {"no Property", "<device><DeviceInfo><DeviceModelName>Fixture</DeviceModelName></DeviceInfo></device>", 0x100},
        {"Property only as text",
         "<device><DeviceInfo><DeviceModelName>Fixture</DeviceModelName><x>Property</x></DeviceInfo></device>", 0x100},
        {"no DeviceInfo", "<device><Property><Width>320</Width></Property></device>", 0x100},
        {"no model name", "<device><DeviceInfo/><Property><Width>320</Width></Property></device>", 0x100},
        {"another model",
         "<device><DeviceInfo><DeviceModelName>Fake</DeviceModelName></DeviceInfo>"
         "<Property><Width>320</Width></Property></device>",
         0x101},
        {"a longer model name",
         "<device><DeviceInfo><DeviceModelName>Fixture2</DeviceModelName></DeviceInfo>"
         "<Property><Width>320</Width></Property></device>",
         0x101},
        {"a model name without text",
         "<device><DeviceInfo><DeviceModelName/></DeviceInfo><Property><Width>320</Width></Property></device>", 0x101},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = writeFile("part.xml", row.content);
        m_state->accesses.clear();
        presetLastError();
        TVector<CString> failed;
        // The list is emptied even when the file is refused, so a caller does not see names from
        // an earlier load.
        failed.push_back(CString("stale"));
        EXPECT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), row.status);
        EXPECT_EQ(listedNames(failed), Names{});
        EXPECT_EQ(writes(), 0u);
        EXPECT_NE(Vorna::Infra::getLastError(), 0x10000007) << "only an invalid name or file is recorded";
    }
}

// One file mixes usable and unusable elements at odd depths. The load goes on past each element it
// cannot set and still returns 0, so a caller has to look at the list to learn that something was
// left out.
TEST_F(DeviceConfigTest, PartsAreFoundAtAnyDepthAndUnusableElementsAreListedOnceAfterBothPasses)
{
    // The lower threshold is needed to catch the begin and end lines at level 700, which are
    // checked below.
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    const std::string file =
        writeFile("odd.xml",
                  "<?xml version=\"1.0\"?><outer><!-- c --><wrap><DeviceInfo><DeviceModelName>Fixture</DeviceModelName>"
                  "</DeviceInfo></wrap><more><Property>"
                  "<NoSuchFeature>1</NoSuchFeature><Width/><GainRaw><!-- first -->10</GainRaw><DeviceVendorName>x"
                  "</DeviceVendorName><Height>240</Height><GainRaw>7</GainRaw><ExposureTime>abc</ExposureTime>"
                  "</Property></more></outer>");
    TVector<CString> failed;
    ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
    // Names come in the order in which they first fail in the file. Each failing element is tried
    // in both passes, yet its name is listed once.
    EXPECT_EQ(listedNames(failed), (Names{"NoSuchFeature", "Width", "GainRaw", "DeviceVendorName", "ExposureTime"}))
        << "GainRaw 7 is off its increment; no number is 0, below ExposureTime's minimum";
    EXPECT_EQ(intValue("Height"), 240);
    EXPECT_EQ(intValue("Width"), 640) << "an element without text is not a value";
    // One element tried in two passes gives two lines. The begin and end lines come once per load
    // and not once per pass.
    EXPECT_EQ(log.count(300, "set param[NoSuchFeature] failed, param value[1]"), 2u) << log.dump();
    EXPECT_EQ(log.count(300, "set param[Width] failed, param value[]"), 2u) << log.dump();
    EXPECT_EQ(log.count(700, "loadDeviceCfg Begin!"), 1u);
    EXPECT_EQ(log.count(700, "loadDeviceCfg End!"), 1u);
}

// The device is at 5000.0 for each row. A difference of 0.0005 causes no write and 0.5 causes one:
// the first pass writes 5000.5, and the second compares with that new value and finds nothing to
// do.
TEST_F(DeviceConfigTest, FloatValuesWithinAThousandthOfTheDevicesAreNotWritten)
{
    const struct
    {
        const char* value;
        size_t writes;
        double after;
    } rows[] = {
        {"5000.0005", 0, 5000.0},
        {"4999.9995", 0, 5000.0},
        {"5000.5", 1, 5000.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        ASSERT_TRUE(node("ExposureTime").setFloatValue(5000.0));
        // Cleared after the starting value is set, since that write goes to the same register and
        // would be counted.
        m_state->accesses.clear();
        const std::string file = configFile("float.xml", std::string("<ExposureTime>") + row.value + "</ExposureTime>");
        TVector<CString> failed;
        ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
        EXPECT_EQ(writesAt(0x0180), row.writes) << "the second pass finds the value set";
        double value = 0;
        EXPECT_TRUE(node("ExposureTime").getFloatValue(value));
        EXPECT_DOUBLE_EQ(value, row.after);
    }
}

// These features are left out on both sides: a save does not record them, and a load passes over
// them even when a file names them. A file taken from one place thus cannot redirect a camera's
// data elsewhere.
TEST_F(DeviceConfigTest, FeaturesThatAimTheCameraAtAHostAreNeitherSavedNorLoaded)
{
    reconnectWith(withHostAddressFeatures());
    // The feature must be writable here, or its absence from the file could be due to its access
    // mode alone.
    ASSERT_TRUE(node("GevSCDA").isWriteable());
    TiXmlDocument document;
    saveAndParse(document);
    const TiXmlElement* property = document.RootElement()->FirstChildElement("Property");
    ASSERT_NE(property, nullptr);
    for (const char* name : {"GevSCDA", "GevSCPHostPort", "GevMCDA", "GevMCPHostPort"})
        EXPECT_EQ(property->FirstChildElement(name), nullptr) << name;

    const std::string file = configFile("host.xml", "<GevSCDA>167772161</GevSCDA><GevSCPHostPort>4000</GevSCPHostPort>"
                                                    "<GevMCDA>167772161</GevMCDA><GevMCPHostPort>4001</GevMCPHostPort>"
                                                    "<Height>240</Height>");
    m_state->accesses.clear();
    TVector<CString> failed;
    ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
    EXPECT_EQ(listedNames(failed), Names{}) << "skipped, not failed";
    for (uint64_t address = 0x01C0; address < 0x01D0; address += 4)
        EXPECT_EQ(writesAt(address), 0u) << std::hex << address;
    // Height stands after the skipped elements and is still set, so skipping does not end the
    // load.
    EXPECT_EQ(intValue("Height"), 240);
}

TEST_F(DeviceConfigTest, SelectorsWithOneEntryOrSelectingEachOtherAreSavedAndLoadedToAnEnd)
{
    // UserSetSelector lists only Default; TriggerMode selects TriggerSelector, which selects it
    std::string xml = replaced(Fixture::xml(), "<EnumEntry Name=\"UserSet1\" NameSpace=\"Standard\"><Value>1",
                               "<EnumEntry Name=\"UserSet1\" NameSpace=\"Standard\"><Visibility>Invisible</Visibility>"
                               "<Value>1");
    // With entries 1 and 2 invisible, one entry is left. There is nothing to switch between, so
    // the selector is expected as a plain element without groups.
    xml = replaced(xml, "<EnumEntry Name=\"UserSet2\" NameSpace=\"Standard\"><Value>2",
                   "<EnumEntry Name=\"UserSet2\" NameSpace=\"Standard\"><Visibility>Invisible</Visibility><Value>2");
    // Closes a circle: TriggerSelector selects TriggerMode, which now selects TriggerSelector. A
    // walk that followed each selection without remembering where it is would not end.
    xml = replaced(xml, "<pValue>TriggerModeReg</pValue>",
                   "<pValue>TriggerModeReg</pValue>\n    <pSelected>TriggerSelector</pSelected>");
    reconnectWith(xml);
    TiXmlDocument document;
    saveAndParse(document);
    const TiXmlElement* property = document.RootElement()->FirstChildElement("Property");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(childText(property, "UserSetSelector"), "0") << "a plain element";

    // each TriggerSelector group nests TriggerMode's groups, which hold TriggerSelector as it stands
    const TiXmlElement* group = property->FirstChildElement("selectingname");
    ASSERT_NE(group, nullptr);
    // TriggerMode has two entries and is now a selector itself, so it appears as two nested groups
    // in place of one plain element. Inside them TriggerSelector is already being handled and is
    // saved as a simple value, which is where the nesting stops.
    EXPECT_EQ(childNames(group), (Names{"TriggerSelector", "selectingname", "selectingname", "TriggerSource"}));
    const TiXmlElement* inner = group->FirstChildElement("selectingname");
    EXPECT_EQ(childNames(inner), (Names{"TriggerMode", "TriggerSelector"}));
    EXPECT_EQ(childText(group, "TriggerSelector"), "1") << "FrameStart is current: its group is last";
    EXPECT_EQ(childText(inner, "TriggerSelector"), "1");
    EXPECT_EQ(enumValue("TriggerSelector"), 0u);
    EXPECT_EQ(enumValue("TriggerMode"), 1u);

    const std::string file = path("cycle.xml");
    ASSERT_TRUE(document.SaveFile(file.c_str()));
    // Moves the camera away from the saved state: the selector to 1 and the mode at that entry
    // from 0 to 1. The load must bring back both, with the selector ending at 0.
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(1));
    ASSERT_TRUE(node("TriggerMode").setEnumValue(1));
    TVector<CString> failed;
    ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
    EXPECT_EQ(enumValue("TriggerSelector"), 0u);
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(1));
    EXPECT_EQ(enumValue("TriggerMode"), 0u);
}

// The order of the categories decides how a feature is saved. TriggerMode comes up before its
// selector and is saved alone, then again in each group, as the groups need it. Width is listed in
// two categories and is saved at the first one only.
TEST_F(DeviceConfigTest, AFeatureMetTwiceIsWrittenOnceAndOneMetBeforeItsSelectorAlsoStandsAlone)
{
    // TriggerMode in the image format category, before TriggerSelector; Width in the analog one too
    std::string xml = replaced(Fixture::xml(), "<pFeature>Compress</pFeature>",
                               "<pFeature>Compress</pFeature>\n    <pFeature>TriggerMode</pFeature>");
    xml = replaced(xml, "<pFeature>GainRaw</pFeature>", "<pFeature>GainRaw</pFeature>\n    <pFeature>Width</pFeature>");
    reconnectWith(xml);
    TiXmlDocument document;
    saveAndParse(document);
    const TiXmlElement* property = document.RootElement()->FirstChildElement("Property");
    ASSERT_NE(property, nullptr);
    // DeviceUserID is not among the names here; unlike the first test, this one never gives it a
    // text.
    EXPECT_EQ(childNames(property),
              (Names{"DeviceScanType", "Width", "Height", "PixelFormat", "ReverseX", "Compress", "TriggerMode",
                     "ExposureTime", "selectingname", "selectingname", "selectingname", "GainRaw", "selectingname",
                     "selectingname", "selectingname", "UserSetDefault", "ChunkModeActive"}));
    EXPECT_EQ(childText(property, "TriggerMode"), "1") << "with the selector at FrameStart";
    const TiXmlElement* group = property->FirstChildElement("selectingname");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(childNames(group), (Names{"TriggerSelector", "TriggerMode", "TriggerSource"}));
}

// A name or file that cannot be used gives 0x10000007, both returned and recorded, whatever the
// cause. The nesting is measured on the text before parsing, because TinyXML goes one call deeper
// for each level and 200000 levels could exhaust the stack.
TEST_F(DeviceConfigTest, FilesThatCannotBeReadOrNestTooDeeplyAreInvalidParameters)
{
    const std::string nested = [] {
        std::string text = "<device><DeviceInfo><DeviceModelName>Fixture</DeviceModelName></DeviceInfo><Property>";
        for (int i = 0; i < 200000; ++i)
            text += "<selectingname>";
        text += "<Width>320</Width>";
        for (int i = 0; i < 200000; ++i)
            text += "</selectingname>";
        return text + "</Property></device>";
    }();
    const struct
    {
        const char* name;
        std::string file;
    } rows[] = {
        {"missing", path("missing.xml")},
        {"not well-formed", writeFile("broken.xml", "<device><DeviceInfo></device>")},
        {"empty", writeFile("empty.xml", "")},
        {"cut in a multi-byte character", writeFile("cut.xml", "<device><DeviceInfo><DeviceModelName>\xdd")},
        {"a directory", ::testing::TempDir()},
        {"nested 200000 deep", writeFile("deep.xml", nested)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Needed in each round, as the row before leaves the very code that is expected here.
        presetLastError();
        TVector<CString> failed;
        EXPECT_EQ(m_camera->loadDeviceCfg(row.file.c_str(), failed), 0x10000007);
        EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000007);
        EXPECT_EQ(intValue("Width"), 640);
    }
    presetLastError();
    TVector<CString> failed;
    EXPECT_EQ(m_camera->loadDeviceCfg(nullptr, failed), 0x10000007);
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000007);
    presetLastError();
    EXPECT_EQ(m_camera->saveDeviceCfg(nullptr), 0x10000007);
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000007);
    EXPECT_EQ(std::string(Vorna::Infra::getErrMsg(0x10000007)), "param is invalid");

    // a document nesting deeper than the cap, handed over directly, is walked down to the cap only
    TiXmlDocument document;
    // LinkEndChild returns the node it was given and hands its ownership to the parent, so the
    // document frees the whole chain.
    TiXmlNode* parent = document.LinkEndChild(new TiXmlElement("device"));
    TiXmlNode* info = parent->LinkEndChild(new TiXmlElement("DeviceInfo"));
    info->LinkEndChild(new TiXmlElement("DeviceModelName"))->LinkEndChild(new TiXmlText("Fixture"));
    parent = parent->LinkEndChild(new TiXmlElement("Property"));
    // Two levels more than the cap put Width out of reach. The call returns 0 and Width stays at
    // 640, so what lies deeper is passed over and is not an error.
    for (size_t i = 0; i < CDeviceConfig::kMaxFileDepth + 2; ++i)
        parent = parent->LinkEndChild(new TiXmlElement("selectingname"));
    parent->LinkEndChild(new TiXmlElement("Width"))->LinkEndChild(new TiXmlText("320"));
    CDeviceConfig config;
    EXPECT_EQ(config.setConfigXmlDoc(document, m_camera->getKey(), failed), 0);
    EXPECT_EQ(intValue("Width"), 640);
}

// Follows one camera through three conditions: the link lost during the work, disconnected, and
// removed from the system. Save and load do not give the same status in the last two: 0x10000006
// and 2 when disconnected, 2 and 3 when removed.
TEST_F(DeviceConfigTest, ACameraThatIsClosedGoneOrClosesMeanwhileStopsWithItsStatus)
{
    const std::string good = path("good.xml");
    ASSERT_EQ(m_camera->saveDeviceCfg(good.c_str()), 0);

    // the device stops answering once the save or load first moves TriggerSelector
    GenApi::INode* selector = m_camera->getImpl()->getNodeMap()->_GetNode("TriggerSelector");
    ASSERT_NE(selector, nullptr);
    auto state = m_state;
    // The callback runs when the selector node changes, so the link drops in the middle of a save
    // or load and not before it. It holds its own share of the state, which therefore lives as
    // long as the callback.
    const GenApi::CallbackHandleType handle = GenApi::Register(selector, [state](GenApi::INode*) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->linkAlive = false;
    });
    const std::string closing = path("closing.xml");
    // A save that breaks off must not leave a partial file, since a later load could take it for a
    // complete one.
    EXPECT_EQ(m_camera->saveDeviceCfg(closing.c_str()), 2);
    EXPECT_FALSE(exists(closing)) << "no file";
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->linkAlive = true;
    }
    // Puts the selector on another entry, which fires the hook as well, so the link has to be
    // raised once more before the load.
    ASSERT_TRUE(node("TriggerSelector").setEnumValue(1));  // the hook has closed it again
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->linkAlive = true;
    }
    TVector<CString> failed;
    EXPECT_EQ(m_camera->loadDeviceCfg(good.c_str(), failed), 2);
    // A lost device ends the load with its status; the features that could not be set because of
    // it are not listed as failed.
    EXPECT_EQ(listedNames(failed), Names{});
    // Taken off while the camera is still connected, and before the selectors are used again
    // without a broken link.
    GenApi::Deregister(handle);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->linkAlive = true;
    }

    ASSERT_TRUE(m_camera->disConnect());
    EXPECT_EQ(m_camera->saveDeviceCfg(closing.c_str()), 0x10000006);
    EXPECT_EQ(m_camera->loadDeviceCfg(good.c_str(), failed), 2);
    ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    // The test still holds the camera, but the system no longer knows it.
    ASSERT_TRUE(m_system.removeCamera(CString(kKey)));
    EXPECT_EQ(m_camera->saveDeviceCfg(closing.c_str()), 2);
    EXPECT_EQ(m_camera->loadDeviceCfg(good.c_str(), failed), 3);
    EXPECT_FALSE(exists(closing));
}

// The two rows fail at different moments. In a missing directory the file cannot be opened;
// /dev/full opens normally and then refuses the data with "no space left". The second is noticed
// only if the result of writing is checked and not just that of opening.
TEST_F(DeviceConfigTest, AFileThatCannotBeWrittenGivesItsStatus)
{
    const struct
    {
        const char* name;
        std::string file;
    } rows[] = {
        {"no such directory", ::testing::TempDir() + "no-such-dir-" + std::to_string(getpid()) + "/c.xml"},
        {"a full device", "/dev/full"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_camera->saveDeviceCfg(row.file.c_str()), 0x1000000E);
    }
}

// The measure must never fall below the depth the parser builds, whatever the text.
int parsedDepth(const TiXmlNode* node)
{
    // Counts elements only; text and comments add no level. A document holding <a><b/></a> gives
    // 2. The recursion is harmless here, as the texts it is used on have at most 24 pieces.
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->ToElement() != nullptr)
            deepest = std::max(deepest, 1 + parsedDepth(child));
    }
    return deepest;
}

// The measure works on plain text without parsing it. Tags inside comments, CDATA and quoted
// attribute values do not count, an unfinished tag at the end does, and closing tags without an
// opening one do not push the count below zero.
TEST(XmlElementDepthTest, CountsOpenElementsAndSkipsWhatIsNotATag)
{
    using Vorna::GenICam::Detail::xmlElementDepth;
    const struct
    {
        const char* text;
        size_t depth;
    } rows[] = {
        {"", 0},
        {"plain text", 0},
        {"<a/>", 1},
        {"<a><b/><b/></a>", 2},
        {"<a><b></b><c><d></d></c></a>", 3},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a></a>", 1},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c>]]></a>", 1},
        {"<a x=\"1>2\" y='<b>'></a>", 1},
        {"<a x=1 y=\"v\"><b></b></a>", 2},
        {"<a><b><c", 3},
        {"</a></b><c>", 1},
        {"<a><b><c><d><e><f>", 5},  // stops at limit + 1
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // With a limit of 4 the six open elements of the last row give 5: counting stops as soon
        // as the limit is passed, so a huge file costs no more than needed to refuse it.
        EXPECT_EQ(xmlElementDepth(row.text, 4), row.depth);
    }
}

// The check is one-sided. A measure that is too high would refuse an odd file, but one that is too
// low would let a text through to a parser that goes deeper than the cap allows.
TEST(XmlElementDepthTest, IsNeverBelowTheParsedDepthOfRandomAndCutText)
{
    using Vorna::GenICam::Detail::xmlElementDepth;
    const char* const pieces[] = {"<a>",       "</a>", "<b x=\"", "\">", "/>",        "<!--", "-->",
                                  "<![CDATA[", "]]>",  "<?p ",    "?>",  "'",         "\"",   "=",
                                  " ",         "t",    ">",       "<",   "<c y='>'>", "</c>"};
    // The seed is fixed, so a failing text comes up again on the next run.
    std::mt19937 random(20261228);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))];
        // Half of the text often ends inside a tag, a quote or a comment, which whole pieces alone
        // would rarely give.
        for (size_t cut : {text.size(), text.size() / 2}) {
            const std::string part = text.substr(0, cut);
            TiXmlDocument document;
            document.Parse(part.c_str());
            // What the parser refuses is skipped: a load refuses such a text too, so its depth
            // does not matter.
            if (document.Error())
                continue;
            // A text has at most 24 pieces, each with no more than one opening bracket, so the
            // limit of 64 is not reached and the full depth is compared.
            ASSERT_GE(xmlElementDepth(part, 64), static_cast<size_t>(parsedDepth(&document))) << part;
        }
    }
}

}  // namespace

namespace {

// A camera without a model name saves an element without text, which names the empty model again.
class DeviceConfigEmptyModelTest : public DeviceConfigTest
{
protected:
    // An empty name goes through the same set-up as "Fixture" does, and the key is the same.
    DeviceConfigEmptyModelTest()
        : DeviceConfigTest("")
    {}
};

// An empty DeviceModelName element is not wrong in itself: a camera named "Fixture" refuses it
// with 0x101, and this camera accepts it because its own name is empty too.
TEST_F(DeviceConfigEmptyModelTest, AFileSavedWithoutAModelNameLoadsOnTheSameCamera)
{
    ASSERT_EQ(std::string(m_camera->getModelName().c_str()), "");
    TiXmlDocument document;
    saveAndParse(document);
    const TiXmlElement* info = document.RootElement()->FirstChildElement("DeviceInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(childText(info, "DeviceModelName"), "");
    // Changed after the save, so that the 640 read below proves the load applied the file and did
    // not merely return 0.
    ASSERT_TRUE(node("Width").setIntValue(320));
    const std::string file = path("unnamed.xml");
    ASSERT_TRUE(document.SaveFile(file.c_str()));
    TVector<CString> failed;
    EXPECT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
    EXPECT_EQ(intValue("Width"), 640);
    // The reverse case: a file that names a model does not fit a camera without one, so an empty
    // name does not match everything.
    EXPECT_EQ(m_camera->loadDeviceCfg(configFile("named.xml", "<Width>320</Width>").c_str(), failed), 0x101);
}

}  // namespace
