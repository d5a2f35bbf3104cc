// Outside text holding printf conversions ("%n%s%s%s"), from the camera (serial, vendor, model, node
// names) and from the caller (feature names, values, file paths, keys, user ids), through the log lines
// that name it, on the in-process simulator in a namespace of the test's own: nothing crashes, and each
// line holds the text as it came. Also through a link pause and lost frames, whose lines name the serial.
#include <GenICam/PYXApi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Simulator.h"
#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/PYXSimulatorHandle.h"
#include "Support/PacketDrop.h"

namespace {

using Dadad::Test::CLogCapture;
using Dadad::Test::CPacketDrop;
using Dadad::Test::CPYXSimulatorHandle;
using Dadad::Test::eventually;
using Dadad::Test::SLogLine;

// The tests plant printf conversions in outside text, call the C interface and search the captured
// log for the exact text. The first walks two tables on one handle: calls with the line each must
// log, then the feature functions with a name the camera lacks. The second has the camera serve a
// description with a doubled node, so that the open is refused. The third streams with lost
// packets, drops the control traffic for a while and waits for frames again. Each fills its
// simulator configuration before the simulator starts, and skips when it cannot start.
const std::string kText = "%n%s%s%s";
// a letter in front tells the fields apart in the lines
const std::string kSerial = "S" + kText;
const std::string kVendor = "V" + kText;
const std::string kModel = "M" + kText;
const std::string kFeature = "F" + kText;
const std::string kValue = "U" + kText;
// An upper limit for each wait on the log or the stream in the link test.
constexpr auto kLongBound = std::chrono::seconds(30);

// The identity shared by all the tests here; the link test then replaces the serial with its own.
Dadad::Gvsim::SConfig formatTexts()
{
    Dadad::Gvsim::SConfig config;
    config.serial = kSerial;
    config.manufacturer = kVendor;
    config.model = kModel;
    return config;
}

// A file that cannot be opened gives an empty string, which the callers' replaceOnce then reports
// as text not found.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the first occurrence changes. When there is none, the text stays as it was and the result
// is false, so a caller can assert that its edit took place.
bool replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// A directory of the test's own whose name holds the text too; removed with what is in it.
class CTextDirectory
{
public:
    // The process id keeps test processes running at the same time out of each other's directory.
    CTextDirectory()
        : m_path("/tmp/pyxtext." + std::to_string(::getpid()) + "-P" + kText)
    {
        ::mkdir(m_path.c_str(), 0700);
    }
    // The files go first, since rmdir removes only an empty directory. Only names handed out by
    // file() are known here, so a file made in any other way would keep the directory in place.
    ~CTextDirectory()
    {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        ::rmdir(m_path.c_str());
    }
    // A copy would delete the directory and its files while the original still uses them.
    CTextDirectory(const CTextDirectory&) = delete;
    CTextDirectory& operator=(const CTextDirectory&) = delete;

    // This only builds the path and notes it for removal; the caller creates the file. Asking
    // twice for one name, as the camera.xml case does, lists it twice, and the second removal
    // merely finds nothing.
    std::string file(const std::string& name)
    {
        m_files.push_back(m_path + "/" + name);
        return m_files.back();
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

TEST(CPYXOutsideTextSimulatorTest, EveryLineFedFromOutsideTextHoldsItAsGiven)
{
    CPYXSimulatorHandle target(formatTexts());
    if (!target.started())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << target.error();
    void* const h = target.value();
    ASSERT_NE(h, nullptr);
    CTextDirectory directory;
    // The parent directory does not exist, so opening a file below it fails and the failure line
    // has to name the path.
    const std::string missing = "/nonexistent-P" + kText;
    const std::string config = directory.file("config.xml");
    // The capture starts before the first PYX_Open, whose connect lines are among those checked.
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);

    struct SCase
    {
        const char* what;
        std::function<void()> call;
        // The exact piece of a log line that must appear after the call, conversions included.
        std::string logged;
    };
    // The order of the rows matters: the first opens the camera that the feature and file cases
    // below work on. Most calls leave their status unchecked, as only the logged text counts.
    const SCase cases[] = {
        {"serial, vendor and model at the connect", [h] { ASSERT_EQ(PYX_Open(h), PYX_STATUS_OK); },
         "Vendor=[" + kVendor + "], Model=[" + kModel + "], SerialNumber=[" + kSerial + "]"},
        {"serial in the C interface's lines", [h] { PYX_Open(h); },
         "device has been connected! SerialNumber=[" + kSerial + "]"},
        {"camera key",
         [h] {
             void* made = nullptr;
             std::string key = kVendor + ":" + kSerial;
             EXPECT_EQ(PYX_CreateHandle(&made, PYX_MODE_BY_CAMERA_KEY, key.data()), PYX_STATUS_OK);
             EXPECT_EQ(made, h) << "one handle per camera";
         },
         "identifier=[" + kVendor + ":" + kSerial + "]"},
        {"device user id",
         [] {
             void* made = nullptr;
             std::string id = kValue;
             PYX_CreateHandle(&made, PYX_MODE_BY_DEVICE_USERID, id.data());
         },
         "identifier=[" + kValue + "]"},
        {"feature value", [h] { PYX_SetStringFeatureValue(h, "DeviceUserID", kValue.c_str()); },
         "paramName=[DeviceUserID], value=[" + kValue + "]"},
        {"description file path", [&] { PYX_DownLoadGenICamXML(h, directory.file("camera.xml").c_str()); },
         "end! filename:[" + directory.file("camera.xml") + "]"},
        {"unwritable description path", [&] { PYX_DownLoadGenICamXML(h, (missing + "/camera.xml").c_str()); },
         "open destFile [" + missing + "/camera.xml] fail."},
        {"unwritable configuration path", [&] { PYX_SaveDeviceCfg(h, (missing + "/config.xml").c_str()); },
         "save file failed.[" + missing + "/config.xml]"},
        {"value read from a configuration file",
         [&] {
             // The camera's own settings are saved, one value is spoiled and the file is loaded
             // again. The file is thus well formed except for a Width that is no number, and the
             // load gets as far as setting it.
             ASSERT_EQ(PYX_SaveDeviceCfg(h, config.c_str()), PYX_STATUS_OK);
             std::string text = readFile(config);
             ASSERT_TRUE(replaceOnce(text, "<Width>640</Width>", "<Width>" + kValue + "</Width>")) << text;
             // The temporary stream closes at the end of this statement, so the whole text is on
             // disk before the load reads it.
             std::ofstream(config) << text;
             _PYX_ErrorList failed = {};
             PYX_LoadDeviceCfg(h, config.c_str(), &failed);
         },
         "set param[Width] failed, param value[" + kValue + "]"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a line left by an earlier case could satisfy the check.
        log.clear();
        c.call();
        EXPECT_GE(log.count(c.logged), 1u) << log.dump();
    }

    // a feature name through each of the feature functions
    int64_t integer = 0;
    double real = 0;
    bool flag = false;
    uint64_t entry = 0;
    uint32_t count = 0;
    _PYX_String text = {};
    std::vector<_PYX_EnumEntryInfo> rows(4);
    // The size is given in bytes, not in rows.
    _PYX_EnumEntryList list = {static_cast<uint32_t>(rows.size() * sizeof(rows[0])), rows.data()};
    struct SFeatureCall
    {
        const char* function;
        std::function<void(const char*)> call;
    };
    // The calls may fail, since the name belongs to no feature; what counts is that each logs it.
    // The two setters that take text get the same string as their value too.
    const SFeatureCall calls[] = {
        {"PYX_FeatureIsAvailable", [h](const char* name) { PYX_FeatureIsAvailable(h, name); }},
        {"PYX_FeatureIsReadable", [h](const char* name) { PYX_FeatureIsReadable(h, name); }},
        {"PYX_FeatureIsWriteable", [h](const char* name) { PYX_FeatureIsWriteable(h, name); }},
        {"PYX_FeatureIsStreamable", [h](const char* name) { PYX_FeatureIsStreamable(h, name); }},
        {"PYX_FeatureIsValid", [h](const char* name) { PYX_FeatureIsValid(h, name); }},
        {"PYX_GetIntFeatureValue", [&](const char* name) { PYX_GetIntFeatureValue(h, name, &integer); }},
        {"PYX_GetIntFeatureMin", [&](const char* name) { PYX_GetIntFeatureMin(h, name, &integer); }},
        {"PYX_GetIntFeatureMax", [&](const char* name) { PYX_GetIntFeatureMax(h, name, &integer); }},
        {"PYX_GetIntFeatureInc", [&](const char* name) { PYX_GetIntFeatureInc(h, name, &integer); }},
        {"PYX_SetIntFeatureValue", [h](const char* name) { PYX_SetIntFeatureValue(h, name, 1); }},
        {"PYX_GetDoubleFeatureValue", [&](const char* name) { PYX_GetDoubleFeatureValue(h, name, &real); }},
        {"PYX_GetDoubleFeatureMin", [&](const char* name) { PYX_GetDoubleFeatureMin(h, name, &real); }},
        {"PYX_GetDoubleFeatureMax", [&](const char* name) { PYX_GetDoubleFeatureMax(h, name, &real); }},
        {"PYX_SetDoubleFeatureValue", [h](const char* name) { PYX_SetDoubleFeatureValue(h, name, 1.0); }},
        {"PYX_GetBoolFeatureValue", [&](const char* name) { PYX_GetBoolFeatureValue(h, name, &flag); }},
        {"PYX_SetBoolFeatureValue", [h](const char* name) { PYX_SetBoolFeatureValue(h, name, true); }},
        {"PYX_GetEnumFeatureValue", [&](const char* name) { PYX_GetEnumFeatureValue(h, name, &entry); }},
        {"PYX_SetEnumFeatureValue", [h](const char* name) { PYX_SetEnumFeatureValue(h, name, 1); }},
        {"PYX_GetEnumFeatureSymbol", [&](const char* name) { PYX_GetEnumFeatureSymbol(h, name, &text); }},
        {"PYX_SetEnumFeatureSymbol", [h](const char* name) { PYX_SetEnumFeatureSymbol(h, name, name); }},
        {"PYX_GetEnumFeatureEntryNum", [&](const char* name) { PYX_GetEnumFeatureEntryNum(h, name, &count); }},
        {"PYX_GetEnumFeatureEntrys", [&](const char* name) { PYX_GetEnumFeatureEntrys(h, name, &list); }},
        {"PYX_GetStringFeatureValue", [&](const char* name) { PYX_GetStringFeatureValue(h, name, &text); }},
        {"PYX_SetStringFeatureValue", [h](const char* name) { PYX_SetStringFeatureValue(h, name, name); }},
        {"PYX_ExecuteCommandFeature", [h](const char* name) { PYX_ExecuteCommandFeature(h, name); }},
    };
    for (const SFeatureCall& c : calls) {
        SCOPED_TRACE(c.function);
        log.clear();
        c.call(kFeature.c_str());
        // The name follows a colon here, while the line of the feature value case above has an
        // equals sign, so the two patterns do not match each other's lines.
        EXPECT_GE(log.count("paramName:[" + kFeature + "]"), 1u) << log.dump();
    }
    EXPECT_EQ(PYX_Close(h), PYX_STATUS_OK);
}

// A node name of the camera's description in the reason the description is refused.
TEST(CPYXOutsideTextSimulatorTest, ANodeNameOfARefusedDescriptionIsLoggedAsGiven)
{
    const std::string name = "N" + kText;
    std::string xml = Dadad::Gvsim::builtinXml();
    const std::string node = "<Integer Name=\"" + name + "\"><Value>1</Value></Integer>\n";
    // The anchor is replaced by two copies of the node and the anchor itself, which puts the
    // duplicates right before Width and leaves the rest of the description intact.
    ASSERT_TRUE(replaceOnce(xml, "<Integer Name=\"Width\"", node + node + "<Integer Name=\"Width\""));
    CTextDirectory directory;
    Dadad::Gvsim::SConfig config = formatTexts();
    config.xmlFile = directory.file("twice.xml");
    // The file is complete and closed before the simulator is started with its path.
    std::ofstream(config.xmlFile) << xml;

    CPYXSimulatorHandle target(config);
    if (!target.started())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << target.error();
    void* const h = target.value();
    ASSERT_NE(h, nullptr);
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    EXPECT_NE(PYX_Open(h), PYX_STATUS_OK);
    EXPECT_GE(log.count("the node name '" + name + "' is defined twice"), 1u) << log.dump();
}

// How many lines hold both texts.
size_t linesWith(const CLogCapture& log, const std::string& first, const std::string& second)
{
    size_t n = 0;
    // The conditional covers the whole && expression, so a line adds one only when it holds both
    // texts. Two separate counts could not show that they stand in the same line.
    for (const SLogLine& line : log.lines())
        n += line.text.find(first) != std::string::npos && line.text.find(second) != std::string::npos ? 1 : 0;
    return n;
}

// The serial in every line that names it, as the camera gave it.
void expectSerialAsGiven(const CLogCapture& log, const std::string& serial)
{
    const std::string field = "SerialNumber=[";
    for (const SLogLine& line : log.lines()) {
        const size_t at = line.text.find(field);
        if (at != std::string::npos) {
            // The closing bracket is compared as well: for a serial of 16 characters, 17 are
            // taken. A serial that was cut, expanded or followed by more text therefore fails.
            // Lines without the field are passed over.
            EXPECT_EQ(line.text.substr(at + field.size(), serial.size() + 1), serial + "]") << line.text;
        }
    }
}

// The error lines of a lost frame (half a second after it) and of a link pause (a second into it) name
// the serial; they are the first lines formatted at the warning level. The camera comes back and streams
// on.
TEST(CPYXOutsideTextSimulatorTest, ASerialOfConversionsGoesThroughLostFramesAndALinkPause)
{
    // Here the serial has no letter in front; it consists of conversions alone.
    const std::string serial = "%s%s%s%s%s%s%s%s";
    Dadad::Gvsim::SConfig config = formatTexts();
    config.serial = serial;
    config.frameRate = 50;
    // without resends a dropped packet loses its frame; two per thousand keep most frames whole
    config.resend = false;
    config.dropPermille = 2;
    CPYXSimulatorHandle target(config);
    if (!target.started())
        GTEST_SKIP() << "no simulator in a namespace of our own: " << target.error();
    void* const h = target.value();
    ASSERT_NE(h, nullptr);
    CLogCapture log(KXlog4cpp::PRIORITY_WARN);
    ASSERT_EQ(PYX_Open(h), PYX_STATUS_OK);
    ASSERT_EQ(PYX_StartGrabbing(h), PYX_STATUS_OK);
    const std::string named = "SerialNumber=[" + serial + "]";

    // Frames are fetched and given back while waiting, so that the stream keeps moving. Whether a
    // fetch succeeds does not matter here; only the logged error ends the wait.
    EXPECT_TRUE(eventually(
        [&] {
            _PYX_Frame frame = {};
            if (PYX_GetFrame(h, &frame, 1000) == PYX_STATUS_OK)
                PYX_ReleaseFrame(h, &frame);
            return log.count(KXlog4cpp::PRIORITY_ERROR, "ERROR_PACKET_LOST") >= 1;
        },
        kLongBound))
        << log.dump();
    // The wait looked for the error alone; this ties the serial to the same line.
    EXPECT_GE(linesWith(log, "ERROR_PACKET_LOST", named), 1u) << log.dump();

    {
        // The drop object lives only in this block, so the pause ends before the wait for new
        // frames begins.
        const CPacketDrop pause = CPacketDrop::gvcp(target.namespaceName());
        ASSERT_TRUE(pause.ok());
        EXPECT_TRUE(eventually(
            [&] { return log.count(KXlog4cpp::PRIORITY_ERROR, "device lost control CCP Register Value") >= 1; },
            kLongBound))
            << log.dump();
        EXPECT_GE(linesWith(log, "device heartbeat timeout:", named), 1u) << log.dump();
    }
    // Unlike the first wait, this one ends only with a delivered frame; a failed fetch means
    // trying again.
    EXPECT_TRUE(eventually(
        [&] {
            _PYX_Frame frame = {};
            if (PYX_GetFrame(h, &frame, 1000) != PYX_STATUS_OK)
                return false;
            PYX_ReleaseFrame(h, &frame);
            return true;
        },
        kLongBound))
        << "streaming again after the pause";
    EXPECT_EQ(PYX_StopGrabbing(h), PYX_STATUS_OK);
    // Checked last, so that the lines of the loss, the pause, the return and the stop are all
    // covered.
    expectSerialAsGiven(log, serial);
}

}  // namespace
