// The device configuration file against the fake camera of the test network, found by unicast: the
// saved layout with its GigE Vision fields, a restore, the files that must change nothing, and the
// writes a load sends, counted on the wire. Prints the wall time and GVCP commands of a save and a load.
#include "GenICam/Src/InternalCamera.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <Infra/Error.h>

#include "GenICam/Src/InternalParameterNode.h"
#include "Support/ConfigDocument.h"
#include "Support/LogCapture.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::childNames;
using Dadad::Test::childText;
using Dadad::Test::CLogCapture;
using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Dadad::Test::listedNames;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using Node = CInternalParameterNode;
using Names = std::vector<std::string>;

// Both counting rules match this as the destination port on outgoing UDP, so commands sent are
// counted and the cameras' replies are not.
constexpr uint16_t kGvcpPort = 3956;

// Counts the GVCP commands this namespace sends to the cameras, all of them and the WRITEREG ones,
// with nftables counters in a table of its own, removed at the end.
class CGvcpCounter
{
public:
    // Builds the table step by step, each command depending on the one before: counters and chain
    // need the table, and the rules need the chain and the named counters. The first failure stops
    // the rest and leaves ready() false. The process id in the name keeps two runs from sharing a
    // table.
    CGvcpCounter()
        : m_table("dadadcfg" + std::to_string(getpid()))
    {
        const std::string port = std::to_string(kGvcpPort);
        // In the second rule, @th,80,16 reads 16 bits at bit 80 of the transport header: 64 bits
        // of UDP header, then 16 bits of key and flag. The value 0x0082 there is WRITEREG. Neither
        // rule gives a verdict, so a register write goes through both and adds to both counters.
        m_ready = nft({"add", "table", "inet", m_table}) && nft({"add", "counter", "inet", m_table, "commands"}) &&
                  nft({"add", "counter", "inet", m_table, "writes"}) &&
                  nft({"add", "chain", "inet", m_table, "out", "{ type filter hook output priority 0; }"}) &&
                  nft({"add", "rule", "inet", m_table, "out", "udp", "dport", port, "counter", "name", "commands"}) &&
                  // the command word follows the key and flag bytes of the header
                  nft({"add", "rule", "inet", m_table, "out", "udp", "dport", port, "@th,80,16", "0x0082", "counter",
                       "name", "writes"});
    }
    // Deleting the table takes its chain, rules and counters along. The result is ignored, as the
    // table may not exist when the constructor failed.
    ~CGvcpCounter() { nft({"delete", "table", "inet", m_table}); }

    bool ready() const { return m_ready; }
    long commands() const { return packets("commands"); }
    long writes() const { return packets("writes"); }

private:
    // Takes the arguments by value because it puts the program name in front of them.
    static bool nft(std::vector<std::string> args)
    {
        args.insert(args.begin(), "nft");
        return runCommand(args, 30).status == 0;
    }
    // Asks nft for one named counter and reads the number after "packets ", which is 8 characters
    // long. Output with "packets 12 bytes 900" gives 12, as atol stops at the blank. A failed
    // command or other output gives -1.
    long packets(const char* counter) const
    {
        const auto run = runCommand({"nft", "list", "counter", "inet", m_table, counter}, 30);
        const size_t at = run.output.find("packets ");
        return run.status == 0 && at != std::string::npos ? std::atol(run.output.c_str() + at + 8) : -1;
    }

    std::string m_table;
    bool m_ready = false;
};

// Uses the steady clock, so a change of the system time during a save or load does not distort the
// result.
double millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class DeviceConfigNetTest : public ::testing::Test
{
protected:
    // Takes control of the camera, since the tests write features, and then notes the four values
    // they change. TearDown writes these back, so a test that changes another feature has to add
    // it here and there.
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(m_net.cameraIps().empty());
        m_camera = findByUnicast(m_net.cameraIps()[0]);
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
        ASSERT_TRUE(m_counter.ready()) << "nftables counters";
        // what the tests change, so that each starts where the camera started
        ASSERT_TRUE(intValue("Width", m_width));
        ASSERT_TRUE(intValue("GainRaw", m_gain));
        ASSERT_TRUE(node("PixelFormat").getEnumValue(m_pixelFormat));
        ASSERT_TRUE(node("ExposureTimeAbs").getFloatValue(m_exposure));
    }
    // GoogleTest runs this after a failed SetUp as well, hence the checks for a camera and for a
    // present network. The values are written back before the disconnect, while the control
    // connection still allows it.
    void TearDown() override
    {
        if (m_camera && m_camera->isConnected(true)) {
            node("Width").setIntValue(m_width);
            node("GainRaw").setIntValue(m_gain);
            node("PixelFormat").setEnumValue(m_pixelFormat);
            node("ExposureTimeAbs").setFloatValue(m_exposure);
            m_camera->disConnect();
        }
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        // Asked last, after the restore and the disconnect, so a crash caused by either is also
        // blamed on the test that ran.
        if (m_net.present()) {
            EXPECT_TRUE(m_net.cameraAlive(0)) << "the fake camera crashes on reads past its description";
        }
    }

    Node node(const char* name) const { return Node(m_camera, CString(name)); }
    bool intValue(const char* name, int64_t& value) const { return node(name).getIntValue(value); }
    // Notes the name for removal in TearDown before anything is written, and deletes a leftover of
    // that name. The path a test gets therefore names no file yet.
    std::string path(const std::string& name)
    {
        m_files.push_back(::testing::TempDir() + "dadad-cfgnet-" + std::to_string(getpid()) + "-" + name);
        std::remove(m_files.back().c_str());
        return m_files.back();
    }
    // Writes a minimal file that a load accepts when the model is the camera's own. The property
    // text goes in as it stands, so it must already be XML. The stream is a temporary and closes
    // at the end of its statement, so the file is complete on return.
    std::string configFile(const std::string& name, const std::string& property, const std::string& model = "Fake")
    {
        const std::string file = path(name);
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><device><DeviceInfo><DeviceModelName>"
                            << model << "</DeviceModelName></DeviceInfo><Property>" << property
                            << "</Property></device>";
        return file;
    }

    const CTestNet& m_net = CTestNet::instance();
    // A member of the fixture, so each test gets its own table and counts from zero; it is removed
    // after TearDown.
    CGvcpCounter m_counter;
    TSharedPtr<CInternalCamera> m_camera;
    int64_t m_width = 0;
    int64_t m_gain = 0;
    uint64_t m_pixelFormat = 0;
    double m_exposure = 0;
    std::vector<std::string> m_files;
};

// Saves, checks the file, changes four features, loads the file and checks that the four are back.
// The counters are read right before and after the save and the load, so the writes that the test
// makes itself in between are not counted as theirs.
TEST_F(DeviceConfigNetTest, ASaveHoldsTheCamerasGigEVisionFieldsAndItsFeaturesAndALoadRestoresThem)
{
    const std::string file = path("saved.xml");
    const auto saveStart = std::chrono::steady_clock::now();
    const long saveCommands = m_counter.commands();
    ASSERT_EQ(m_camera->saveDeviceCfg(file.c_str()), 0);
    const double saveMs = millisSince(saveStart);
    const long savedCommands = m_counter.commands() - saveCommands;

    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(file.c_str())) << document.ErrorDesc();
    const TiXmlDeclaration* declaration = document.FirstChild()->ToDeclaration();
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(std::string(declaration->Version()), "1.0");
    EXPECT_EQ(std::string(declaration->Encoding()), "UTF-8");
    TiXmlElement* device = document.RootElement();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::string(device->Value()), "device");
    ASSERT_EQ(childNames(device), (Names{"DeviceInfo", "Property"}));
    const TiXmlElement* info = device->FirstChildElement("DeviceInfo");
    // The first three fields are common to camera types; the four network fields after them are
    // the GigE Vision part. The comparison covers the order as well as the names.
    EXPECT_EQ(childNames(info),
              (Names{"DeviceKey", "DeviceModelName", "DeviceVersion", "ip", "mac", "subnet_mask", "default_gateway"}));
    EXPECT_EQ(childText(info, "DeviceKey"), m_camera->getKey().c_str());
    EXPECT_EQ(childText(info, "DeviceModelName"), "Fake");
    EXPECT_EQ(childText(info, "ip"), m_net.cameraIps()[0]);
    TiXmlElement* property = device->FirstChildElement("Property");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(childText(property, "Width"), std::to_string(m_width));
    EXPECT_NE(property->FirstChildElement("PixelFormat"), nullptr);
    EXPECT_NE(property->FirstChildElement("ExposureTimeAbs"), nullptr);
    // the fake camera's analog category is not below Root, so its gain is not saved; the file is
    // given it here, as a camera that lists it would have saved it
    EXPECT_EQ(property->FirstChildElement("GainRaw"), nullptr);
    // The added gain is the value SetUp read, so the load has to bring the camera back to it like
    // the saved features.
    TiXmlElement gain("GainRaw");
    gain.InsertEndChild(TiXmlText(std::to_string(m_gain).c_str()));
    property->InsertEndChild(gain);
    ASSERT_TRUE(document.SaveFile(file.c_str()));

    // Each new value must differ from the saved one, or the load would have nothing to write for
    // it. A camera at 256 goes to 320 and any other to 256; the pixel format and gain below switch
    // in the same way, and the exposure moves by 1000.
    const int64_t width = m_width == 256 ? 320 : 256;
    const uint64_t pixelFormat = m_pixelFormat == 0x01100007 ? 0x01080001 : 0x01100007;  // Mono16 or Mono8
    ASSERT_TRUE(node("Width").setIntValue(width));
    ASSERT_TRUE(node("GainRaw").setIntValue(m_gain == 3 ? 4 : 3));
    ASSERT_TRUE(node("PixelFormat").setEnumValue(pixelFormat));
    ASSERT_TRUE(node("ExposureTimeAbs").setFloatValue(m_exposure + 1000.0));

    TVector<CString> failed;
    const auto loadStart = std::chrono::steady_clock::now();
    const long loadCommands = m_counter.commands();
    const long loadWrites = m_counter.writes();
    ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
    const double loadMs = millisSince(loadStart);
    const long loadedCommands = m_counter.commands() - loadCommands;
    const long loadedWrites = m_counter.writes() - loadWrites;
    EXPECT_EQ(listedNames(failed), Names{});

    int64_t value = 0;
    EXPECT_TRUE(intValue("Width", value));
    EXPECT_EQ(value, m_width);
    EXPECT_TRUE(intValue("GainRaw", value));
    EXPECT_EQ(value, m_gain);
    uint64_t format = 0;
    EXPECT_TRUE(node("PixelFormat").getEnumValue(format));
    EXPECT_EQ(format, m_pixelFormat);
    double exposure = 0;
    EXPECT_TRUE(node("ExposureTimeAbs").getFloatValue(exposure));
    EXPECT_DOUBLE_EQ(exposure, m_exposure);
    // Width, gain, pixel format and exposure take one register write each. The other features in
    // the file already match the camera, and the load's second pass finds the four set, so neither
    // adds a write.
    EXPECT_EQ(loadedWrites, 4) << "only the four changed features are written";

    std::cout << "save: " << saveMs << " ms, " << savedCommands << " GVCP commands; load: " << loadMs << " ms, "
              << loadedCommands << " GVCP commands (" << loadedWrites << " WRITEREG)" << std::endl;
    // GoogleTest puts these properties into its XML report, where runs can be compared.
    RecordProperty("save_ms", std::to_string(saveMs));
    RecordProperty("save_commands", std::to_string(savedCommands));
    RecordProperty("load_ms", std::to_string(loadMs));
    RecordProperty("load_commands", std::to_string(loadedCommands));
}

// Each refused file is checked twice: no WRITEREG goes out on the wire, and Width reads the same
// before and after. A wrong model gives 0x101, a missing part 0x100, and a null name 0x10000007.
TEST_F(DeviceConfigNetTest, FilesFromAnotherModelOrWithoutPropertyOrNamedByNullWriteNothing)
{
    // Moves Width away from m_width, the value in the other model's file, so that a load which
    // applied that file would be seen.
    ASSERT_TRUE(node("Width").setIntValue(m_width == 256 ? 320 : 256));
    int64_t before = 0;
    ASSERT_TRUE(intValue("Width", before));
    const struct
    {
        const char* name;
        std::string file;
        int status;
    } rows[] = {
        {"another model", configFile("model.xml", "<Width>" + std::to_string(m_width) + "</Width>", "Fixture"), 0x101},
        {"no Property at any depth",
         [this] {
             // The model name matches and is found although it lies deeper, so the missing
             // Property is the reason for the refusal. The Width outside a Property must not be
             // taken for a feature.
             const std::string file = path("noproperty.xml");
             std::ofstream(file) << "<device><a><b><DeviceInfo><DeviceModelName>Fake</DeviceModelName></DeviceInfo>"
                                    "</b><Width>64</Width></a></device>";
             return file;
         }(),
         0x100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const long writes = m_counter.writes();
        TVector<CString> failed;
        EXPECT_EQ(m_camera->loadDeviceCfg(row.file.c_str(), failed), row.status);
        EXPECT_EQ(listedNames(failed), Names{});
        EXPECT_EQ(m_counter.writes(), writes) << "nothing written";
    }
    int64_t after = 0;
    EXPECT_TRUE(intValue("Width", after));
    EXPECT_EQ(after, before);

    // The last error is cleared before each call, so the value read afterwards was recorded by
    // that call. A null name is both returned and recorded.
    Vorna::Infra::setLastError(0);
    TVector<CString> failed;
    EXPECT_EQ(m_camera->loadDeviceCfg(nullptr, failed), 0x10000007);
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000007);
    Vorna::Infra::setLastError(0);
    EXPECT_EQ(m_camera->saveDeviceCfg(nullptr), 0x10000007);
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10000007);
}

// The device stands at 10000.0 before each row. A file value of 10000.0005 is 0.0005 away and
// stays unwritten; 10000.5 is 0.5 away and is written.
TEST_F(DeviceConfigNetTest, UnknownFeaturesAreListedOnceAndFloatsWithinAThousandthAreNotWritten)
{
    ASSERT_TRUE(node("ExposureTimeAbs").setFloatValue(10000.0));
    const struct
    {
        const char* value;
        bool written;
    } rows[] = {
        {"10000.0005", false},
        {"9999.9995", false},
        {"10000.5", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        CLogCapture log;
        const std::string file =
            configFile("float.xml", std::string("<NoSuchFeature>1</NoSuchFeature><ExposureTimeAbs>") + row.value +
                                        "</ExposureTimeAbs><NoSuchFeature>2</NoSuchFeature>");
        const long writes = m_counter.writes();
        TVector<CString> failed;
        ASSERT_EQ(m_camera->loadDeviceCfg(file.c_str(), failed), 0);
        EXPECT_EQ(listedNames(failed), Names{"NoSuchFeature"});
        // Two elements fail in each of two passes, which makes four log lines, while the list of
        // failed names holds the name once.
        EXPECT_EQ(log.count(300, "set param[NoSuchFeature] failed"), 4u)
            << "each element in both passes: " << log.dump();
        EXPECT_EQ(m_counter.writes() > writes, row.written) << m_counter.writes() - writes << " writes";
        // Puts the starting value back for the next row, after the writes of this one were
        // counted.
        ASSERT_TRUE(node("ExposureTimeAbs").setFloatValue(10000.0));
    }
}

}  // namespace
