// Feature nodes of connected fake cameras: typed reads and writes with their type, access and GenApi
// refusals, attribute queries, the handle without implementation, the lookup's log lines, change
// callbacks and a node that outlives its camera.
#include "GenICam/Src/InternalParameterNode.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "Support/EventFactoryTestPeer.h"
#include "Support/FixtureCameras.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFixtureCameras;
using Dadad::Test::CLogCapture;
using Dadad::Test::hostValue32;
using Vorna::GenICam::CEventFactoryTestPeer;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;
using CameraPtr = TSharedPtr<CInternalCamera>;

// These codes are compared with Vorna::Infra::getLastError(). Zero also serves as the reset value
// written before a call, so a code found afterwards must come from that call and not from an
// earlier row.
constexpr int kNoError = 0;
constexpr int kNoNode = 1;
constexpr int kException = 8;
// One code covers a wrong type, a missing access right and a missing unit, so a row that expects
// it proves little by code alone. The message text tells the causes apart, which is why the tables
// give both.
constexpr int kRefused = 0x10000004;
constexpr int kError = KXlog4cpp::PRIORITY_ERROR;
constexpr int kWarn = KXlog4cpp::PRIORITY_WARN;

// Fixture.xml with "Compress", one of the features the library reads itself, renamed, and a
// write-only integer added.
std::string derivedXml()
{
    std::string xml = Dadad::Test::Fixture::xml();
    // The search resumes behind the inserted text, at + to.size(), so a replacement is never
    // scanned again, even if it contains the pattern. For the first call below, the next search
    // starts 18 characters further on, the length of Name="Compression".
    const auto replaceAll = [&xml](const std::string& from, const std::string& to) {
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
    };
    // The definition and the category's reference must be renamed together, or the category would
    // point to a node that no longer exists. The closing quote and the closing tag in the patterns
    // keep longer names that merely begin with Compress unchanged.
    replaceAll("Name=\"Compress\"", "Name=\"Compression\"");
    replaceAll("<pFeature>Compress</pFeature>", "<pFeature>Compression</pFeature>");
    // The integer states no access mode itself. It gets its write-only access through pValue from
    // the register behind it, and that is what the "int read of a write-only" row relies on.
    // Nothing lists StrobeDelay under a category, so it is reachable by name only.
    const std::string added = R"(<Integer Name="StrobeDelay"><pValue>StrobeDelayReg</pValue></Integer>
<IntReg Name="StrobeDelayReg"><Address>0x01A0</Address><Length>4</Length><AccessMode>WO</AccessMode>
<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
)";
    // The new nodes go in directly before the port element. If the fixture had no port of that
    // name, find would give npos and insert would throw std::out_of_range, so the setup would fail
    // loudly instead of testing the wrong XML.
    xml.insert(xml.find("<Port Name=\"Device\""), added);
    return xml;
}

std::string text(const CString& value)
{
    // Pointer and length are both passed, so the copy does not depend on a terminating zero and
    // would keep zeros inside the value.
    return std::string(value.data(), value.length());
}

// Cameras "FIX" (Fixture.xml) and "DER" (derivedXml), connected for each test. The camera system is
// made first, so that its log configuration does not detach the capture.
class CParameterNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture = m_cameras.add("FIX");
        m_derived = m_cameras.add("DER", derivedXml());
        // A fatal failure here leaves SetUp before the pointers are dereferenced. GoogleTest then
        // skips the test body but still runs TearDown, so TearDown has to cope with null cameras.
        ASSERT_TRUE(m_fixture && m_derived);
        ASSERT_TRUE(m_fixture->connect(CInternalCamera::accessPermissionControl));
        ASSERT_TRUE(m_derived->connect(CInternalCamera::accessPermissionControl));
        // Adding and connecting the cameras may already have logged something. Clearing last means
        // that each test counts only the lines that it causes itself.
        m_log.clear();
    }
    void TearDown() override
    {
        // The pointer is null when SetUp failed early, and also after the test that drops its
        // camera on purpose, so disconnecting has to be conditional.
        if (m_fixture)
            m_fixture->disConnect();
        if (m_derived)
            m_derived->disConnect();
    }

    // The last error and its text; a message ending in '*' is a prefix. Zero code: nothing recorded.
    static void expectRecorded(int code, const std::string& message)
    {
        EXPECT_EQ(Vorna::Infra::getLastError(), code);
        // With code zero the message argument is ignored. The success rows can therefore leave it
        // empty.
        if (code == kNoError)
            return;
        const std::string recorded = Vorna::Infra::getErrorMessage(code);
        // The star is cut off and both sides are compared over the remaining length. For
        // "exception:[*" this means the first 11 characters, so the varying GenApi text behind the
        // bracket does not matter. A recorded text shorter than that still fails the comparison.
        if (!message.empty() && message.back() == '*')
            EXPECT_EQ(recorded.substr(0, message.size() - 1), message.substr(0, message.size() - 1));
        else
            EXPECT_EQ(recorded, message);
    }

    // Members are built in this order and destroyed in reverse. The capture goes first, then the
    // two camera handles, then the fixture cameras they came from. Moving a member changes both
    // sequences.
    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFixtureCameras m_cameras;
    CameraPtr m_fixture;
    CameraPtr m_derived;
    // 800 is log4cpp's "not set": a capture at 700 shows that the trace lines are not written at 700
    CLogCapture m_log{KXlog4cpp::PRIORITY_DETAIL};
};

// Each row runs one operation on a fresh handle and checks four things: the returned bool, the
// last error code, its message, and that the message was logged exactly once at the expected
// priority.
TEST_F(CParameterNodeTest, TypedOperationsReadWriteOrRefuseWithTheirCodeAndMessage)
{
    const auto state = CFixtureCameras::state("FIX");
    // Looks into the fake camera's registers without going through a node, so a write row can show
    // that the value reached the device. It always reads "FIX", even if a row uses the derived
    // camera.
    const auto registerValue = [&state](uint64_t address) { return hostValue32(state->registers[address]); };
    using Call = std::function<bool(CInternalParameterNode&)>;
    struct SCase
    {
        const char* what;
        const char* feature;
        Call call;
        // The expected outcome of the whole lambda, not just of the operation. In the success rows
        // the lambda joins the call and the check of its output with &&, so a wrong value shows up
        // as a false result.
        bool result;
        int code;
        std::string message;  // a trailing '*' makes it a prefix
        // Zero switches the log check off, as in the success rows. Any other value requires a
        // message that is not empty, because the loop looks at its last character.
        int priority;
        bool derived = false;
    };
    // The lambdas capture these by reference, so all rows share them and a later row sees what an
    // earlier one left behind. A row that checks an output does so right after its own call.
    int64_t i = 0;
    int64_t j = 0;
    double d = 0;
    double e = 0;
    bool b = false;
    CString s;
    uint32_t u = 0;
    // Exactly the 64 bytes that LUTValueAll reports as its length. The read row fills the buffer
    // and the write row sends the same bytes back, while asking for only 4 bytes is refused.
    std::vector<uint8_t> reg(64);
    // Rows run in order on the same cameras, so the reads of Width (640) and PayloadSize (640 *
    // 480 = 307200) must precede the write of 800. Width runs from 16 to 4096 in steps of 16: 800
    // = 16 + 49 * 16 is accepted, 801 falls between two steps, and 8192 is on a step but above the
    // maximum. The refused string has 19 characters where 16 are allowed, and the refused exposure
    // of 1.0 lies below the minimum of 10.
    const SCase cases[] = {
        // what succeeds, each typed view once
        {"int read", "Width", [&](auto& n) { return n.getIntValue(i) && i == 640; }, true, kNoError, "", 0},
        {"formula read", "PayloadSize", [&](auto& n) { return n.getIntValue(i) && i == 640 * 480; }, true, kNoError, "",
         0},
        {"internal feature read", "FrameTriggerCount", [&](auto& n) { return n.getIntValue(i) && i == 1200; }, true,
         kNoError, "", 0},
        {"int range", "Width", [&](auto& n) { return n.getIntMaxMin(i, j) && i == 4096 && j == 16; }, true, kNoError,
         "", 0},
        {"int increment", "Width", [&](auto& n) { return n.getIntIncrement(i) && i == 16; }, true, kNoError, "", 0},
        {"int write", "Width", [&](auto& n) { return n.setIntValue(800) && registerValue(0x104) == 800; }, true,
         kNoError, "", 0},
        {"float read", "ExposureTime", [&](auto& n) { return n.getFloatValue(d) && d == 5000.0; }, true, kNoError, "",
         0},
        {"float write", "ExposureTime", [&](auto& n) { return n.setFloatValue(12.5); }, true, kNoError, "", 0},
        {"float range", "ExposureTime", [&](auto& n) { return n.getFloatMaxMin(d, e) && d == 1e6 && e == 10.0; }, true,
         kNoError, "", 0},
        {"unit", "ExposureTime", [&](auto& n) { return n.getUnit(s) && text(s) == "us"; }, true, kNoError, "", 0},
        {"bool read", "ReverseX", [&](auto& n) { return n.getBoolValue(b) && !b; }, true, kNoError, "", 0},
        {"bool write", "ReverseX", [&](auto& n) { return n.setBoolValue(true) && registerValue(0x178) == 1; }, true,
         kNoError, "", 0},
        {"string read", "DeviceVendorName", [&](auto& n) { return n.getStringValue(s) && text(s) == "Dadad"; }, true,
         kNoError, "", 0},
        {"string write", "DeviceUserID", [&](auto& n) { return n.setStringValue("cam-1"); }, true, kNoError, "", 0},
        {"string length", "DeviceUserID", [&](auto& n) { return n.getMaxStringLen(u) && u == 16; }, true, kNoError, "",
         0},
        {"command", "TriggerSoftware", [&](auto& n) { return n.execute() && registerValue(0x160) == 1; }, true,
         kNoError, "", 0},
        {"register length", "LUTValueAll", [&](auto& n) { return n.getRegLength(i) && i == 64; }, true, kNoError, "",
         0},
        {"register read", "LUTValueAll", [&](auto& n) { return n.getRegBuffer(reg.data(), 64) && reg[5] == 20; }, true,
         kNoError, "", 0},
        {"register write", "LUTValueAll", [&](auto& n) { return n.setRegBuffer(reg.data(), 64); }, true, kNoError, "",
         0},

        // GenApi refuses what breaks range, increment or length
        {"int off the increment", "Width", [](auto& n) { return n.setIntValue(801); }, false, kException,
         "exception:[*", kError},
        {"int past the maximum", "Width", [](auto& n) { return n.setIntValue(8192); }, false, kException,
         "exception:[*", kError},
        {"float below the minimum", "ExposureTime", [](auto& n) { return n.setFloatValue(1.0); }, false, kException,
         "exception:[*", kError},
        {"register read of another length", "LUTValueAll", [&](auto& n) { return n.getRegBuffer(reg.data(), 4); },
         false, kException, "exception:[*", kError},
        {"string too long", "DeviceUserID", [](auto& n) { return n.setStringValue("0123456789abcdefXYZ"); }, false,
         kException, "exception:[*", kError},

        // the wrong type
        {"int read of a float", "ExposureTime", [&](auto& n) { return n.getIntValue(i); }, false, kRefused,
         "param is not IntNode. paramName:[ExposureTime], paramType:[Float]", kError},
        {"int write of a float", "ExposureTime", [](auto& n) { return n.setIntValue(1); }, false, kRefused,
         "param is not IntNode. paramName:[ExposureTime], paramType:[Float]", kError},
        {"int read of a category", "Root", [&](auto& n) { return n.getIntValue(i); }, false, kRefused,
         "param is not IntNode. paramName:[Root], paramType:[Group]", kError},
        {"float read of an int", "Width", [&](auto& n) { return n.getFloatValue(d); }, false, kRefused,
         "param is not FloatNode. paramName:[Width], paramType:[Int]", kError},
        {"float write of an int", "Width", [](auto& n) { return n.setFloatValue(1.0); }, false, kRefused,
         "param is not FloatNode. paramName:[Width], paramType:[Int]", kError},
        {"bool read of an int", "Width", [&](auto& n) { return n.getBoolValue(b); }, false, kRefused,
         "param is not BoolNode. paramName:[Width], paramType:[Int]", kError},
        {"bool write of an enum", "PixelFormat", [](auto& n) { return n.setBoolValue(true); }, false, kRefused,
         "param is not BoolNode. paramName:[PixelFormat], paramType:[Enum]", kError},
        {"string read of an int", "Width", [&](auto& n) { return n.getStringValue(s); }, false, kRefused,
         "param is not StringNode. paramName:[Width], paramType:[Int]", kError},
        {"string write of a command", "TriggerSoftware", [](auto& n) { return n.setStringValue("x"); }, false, kRefused,
         "param is not StringNode. paramName:[TriggerSoftware], paramType:[Command]", kError},
        {"string length of a register", "LUTValueAll", [&](auto& n) { return n.getMaxStringLen(u); }, false, kRefused,
         "param is not StringNode. paramName:[LUTValueAll], paramType:[Reg]", kError},
        {"execute of an int", "Width", [](auto& n) { return n.execute(); }, false, kRefused,
         "param is not CommandNode. paramName:[Width], paramType:[Int]", kError},
        {"isDone of a float answers true", "ExposureTime", [](auto& n) { return n.isDone(); }, true, kRefused,
         "param is not CommandNode. paramName:[ExposureTime], paramType:[Float]", kError},
        {"register length of an int", "Width", [&](auto& n) { return n.getRegLength(i); }, false, kRefused,
         "param is not RegNode. paramName:[Width], paramType:[Int]", kError},
        {"register read of a string", "DeviceVendorName", [&](auto& n) { return n.getRegBuffer(reg.data(), 64); },
         false, kRefused, "param is not RegNode. paramName:[DeviceVendorName], paramType:[String]", kError},
        {"register write of a bool", "ReverseX", [&](auto& n) { return n.setRegBuffer(reg.data(), 4); }, false,
         kRefused, "param is not RegNode. paramName:[ReverseX], paramType:[Bool]", kError},
        {"increment of a float", "ExposureTime", [&](auto& n) { return n.getIntIncrement(i); }, false, kRefused,
         "only FEATURE_INT parameter has increment. paramName:[ExposureTime], paramType:[Float]", kWarn},
        {"int range of a float", "ExposureTime", [&](auto& n) { return n.getIntMaxMin(i, j); }, false, kRefused,
         "only FEATURE_INT/FEATURE_FLOAT parameter has max & min limit. paramName:[ExposureTime], paramType:[Float]",
         kWarn},
        {"float range of an int", "Width", [&](auto& n) { return n.getFloatMaxMin(d, e); }, false, kRefused,
         "only FEATURE_INT/FEATURE_FLOAT parameter has max & min limit. paramName:[Width], paramType:[Int]", kWarn},
        {"unit of an int", "Width", [&](auto& n) { return n.getUnit(s); }, false, kRefused, "invalid valuePtr(0x*",
         kError},

        // not readable or not writable now
        {"int write of a read-only", "GevCurrentIPAddress", [](auto& n) { return n.setIntValue(1); }, false, kRefused,
         "param is unwriteable. paramName:[GevCurrentIPAddress]", kError},
        {"string write of a read-only", "DeviceVendorName", [](auto& n) { return n.setStringValue("x"); }, false,
         kRefused, "param is unwriteable. paramName:[DeviceVendorName]", kError},
        {"int write while locked", "Width",
         [this](auto& n) {
             // The lock is a second handle on the same camera. Setting it to 1 takes away write
             // access to Width, so writing 640, a value in range and on a step, can fail only
             // because of the lock.
             CInternalParameterNode lock(m_fixture, "TLParamsLocked");
             const bool locked = lock.setIntValue(1);
             const bool written = n.setIntValue(640);
             // The code has to be saved before the lock is released, because the unlocking write
             // is another operation that could change the last error. It is put back below, so
             // that the loop sees the outcome of the refused write.
             const int code = Vorna::Infra::getLastError();
             // Without this release Width would stay locked for whatever follows in the test.
             lock.setIntValue(0);
             Vorna::Infra::setLastError(code);
             // A failed lock would give false here as well. The expected message, which names
             // Width and not TLParamsLocked, keeps that from passing as the intended refusal.
             return locked && written;
         },
         false, kRefused, "param is unwriteable. paramName:[Width]", kError},
        {"int read of a write-only", "StrobeDelay", [&](auto& n) { return n.getIntValue(i); }, false, kRefused,
         "param is unreadable. paramName:[StrobeDelay]", kError, true},

        // no node
        {"int read without node", "NoSuchFeature", [&](auto& n) { return n.getIntValue(i); }, false, kNoNode,
         "m_pNode((nil)) is null", kError},
        {"float write without node", "NoSuchFeature", [](auto& n) { return n.setFloatValue(1); }, false, kNoNode,
         "m_pNode((nil)) is null", kError},
        {"range without node", "NoSuchFeature", [&](auto& n) { return n.getIntMaxMin(i, j); }, false, kNoNode,
         "m_pNode((nil)) is null", kError},
        {"unit without node", "NoSuchFeature", [&](auto& n) { return n.getUnit(s); }, false, kNoNode,
         "m_pNode((nil)) is null", kError},
        {"execute without node", "NoSuchFeature", [](auto& n) { return n.execute(); }, false, kNoNode,
         "m_pNode((nil)) is null", kError},
        {"isDone without node answers true", "NoSuchFeature", [](auto& n) { return n.isDone(); }, true, kRefused,
         "param is not CommandNode. paramName:[], paramType:[Undefined]", kError},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CInternalParameterNode node(c.derived ? m_derived : m_fixture, c.feature);
        // Constructing the node performs the lookup, which logs a line of its own when the feature
        // is missing. Clearing after the constructor leaves only what the operation writes, so the
        // count of one below is meaningful for the NoSuchFeature rows too.
        m_log.clear();
        Vorna::Infra::setLastError(kNoError);
        EXPECT_EQ(c.call(node), c.result);
        expectRecorded(c.code, c.message);
        if (c.priority != 0) {
            // The star is a convention of this table and would never be found in the log, so it is
            // removed before the search.
            const std::string logged = c.message.back() == '*' ? c.message.substr(0, c.message.size() - 1) : c.message;
            EXPECT_EQ(m_log.count(c.priority, logged), 1u) << m_log.dump();
        }
    }
}

// Callers may pass variables that already hold a value, and a failed call must not damage them.
// Odd starting values such as -1, -2 and -3 would reveal a write of zero as well as a swap of
// maximum and minimum.
TEST_F(CParameterNodeTest, OutArgumentsStayUntouchedWhenAnOperationFails)
{
    CInternalParameterNode exposure(m_fixture, "ExposureTime");
    int64_t maximum = -1;
    int64_t minimum = -2;
    EXPECT_FALSE(exposure.getIntMaxMin(maximum, minimum));
    EXPECT_EQ(maximum, -1);
    EXPECT_EQ(minimum, -2);
    CInternalParameterNode width(m_fixture, "Width");
    double value = -3;
    EXPECT_FALSE(width.getFloatValue(value));
    EXPECT_EQ(value, -3);
    bool isUnsigned = true;
    // The refused calls above left kRefused behind. Without the reset, the last check could not
    // show that isUnsigned returns false without recording an error.
    Vorna::Infra::setLastError(kNoError);
    EXPECT_FALSE(width.isUnsigned(isUnsigned)) << "answers nothing yet";
    EXPECT_TRUE(isUnsigned);
    EXPECT_EQ(Vorna::Infra::getLastError(), kNoError);
}

// A setter's log line names the feature and its value, and a command's line says execute instead.
// Both end with the duration and the serial number. The duration varies from run to run, so the
// two halves around it are searched for separately.
TEST_F(CParameterNodeTest, WritesAndCommandsLogTheirValueAndDurationAtTheirPriority)
{
    const struct
    {
        const char* feature;
        std::function<bool(CInternalParameterNode&)> call;
        // The text up to the opening bracket of the duration. It also fixes how values are
        // printed: a float with two decimals, so 12.345 appears as 12.35, and a bool as 1.
        std::string line;
        int priority;
    } cases[] = {
        {"Width", [](auto& n) { return n.setIntValue(1024); }, "paramName=[Width], value=[1024], Elapsed-time=[",
         KXlog4cpp::PRIORITY_DETAIL},
        {"ExposureTime", [](auto& n) { return n.setFloatValue(12.345); },
         "paramName=[ExposureTime], value=[12.35], Elapsed-time=[", KXlog4cpp::PRIORITY_DETAIL},
        {"ReverseX", [](auto& n) { return n.setBoolValue(true); }, "paramName=[ReverseX], value=[1], Elapsed-time=[",
         KXlog4cpp::PRIORITY_DETAIL},
        {"DeviceUserID", [](auto& n) { return n.setStringValue("left"); },
         "paramName=[DeviceUserID], value=[left], Elapsed-time=[", KXlog4cpp::PRIORITY_DETAIL},
        {"UserSetSave", [](auto& n) { return n.execute(); }, "paramName=[UserSetSave] execute, Elapsed-time=[",
         KXlog4cpp::PRIORITY_DETAIL},
        {"TriggerSoftware", [](auto& n) { return n.execute(); }, "paramName=[TriggerSoftware] execute, Elapsed-time=[",
         KXlog4cpp::PRIORITY_TRACE},
        {"AcquisitionStart", [](auto& n) { return n.execute(); },
         "paramName=[AcquisitionStart] execute, Elapsed-time=[", KXlog4cpp::PRIORITY_TRACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        CInternalParameterNode node(m_fixture, c.feature);
        m_log.clear();
        EXPECT_TRUE(c.call(node));
        // The capture stops at PRIORITY_DETAIL, so the trace commands TriggerSoftware and
        // AcquisitionStart must leave no line at all, while UserSetSave and the setters leave one.
        // A trace command logged at detail priority by mistake would give 1 instead of 0.
        const size_t written = c.priority == KXlog4cpp::PRIORITY_TRACE ? 0 : 1;
        EXPECT_EQ(m_log.count(KXlog4cpp::PRIORITY_DETAIL, c.line), written) << m_log.dump();
        EXPECT_EQ(m_log.count(KXlog4cpp::PRIORITY_DETAIL, "us, SerialNumber=[FIX]"), written) << m_log.dump();
    }
}

// The same queries are put to integers, an enumeration, a register, a command and a category, and
// each answers instead of refusing by type. The category counts as readable but not writable.
TEST_F(CParameterNodeTest, AttributeQueriesAskTheNodeWithoutTypeCheck)
{
    const struct
    {
        const char* feature;
        int nameSpace;
        int visibility;
        int cachingMode;
        bool readable;
        bool writeable;
        bool available;
        bool implemented;
        CInternalParameterNode::EFeatureType type;
    } cases[] = {
        {"Width", 1, 0, 1, true, true, true, true, CInternalParameterNode::FEATURE_INT},
        {"Compress", 0, 0, 1, true, true, true, true, CInternalParameterNode::FEATURE_ENUM},
        {"TLParamsLocked", 1, 3, 1, true, true, true, true, CInternalParameterNode::FEATURE_INT},
        {"LUTValueAll", 1, 2, 1, true, true, true, true, CInternalParameterNode::FEATURE_REG},
        {"GevCurrentIPAddress", 1, 0, 1, true, false, true, true, CInternalParameterNode::FEATURE_INT},
        {"FrameTriggerCount", 0, 0, 0, true, false, true, true, CInternalParameterNode::FEATURE_INT},
        {"ImageFormatControl", 1, 0, 1, true, false, true, true, CInternalParameterNode::FEATURE_GROUP},
        {"AcquisitionStart", 1, 0, 1, true, true, true, true, CInternalParameterNode::FEATURE_COMMAND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        // The handle is const, so this test also requires that the attribute queries can be called
        // on a const node.
        const CInternalParameterNode node(m_fixture, c.feature);
        EXPECT_TRUE(node.isValid());
        EXPECT_EQ(text(node.getName()), c.feature);
        EXPECT_EQ(node.getType(), c.type);
        EXPECT_EQ(node.getNameSpace(), c.nameSpace);
        EXPECT_EQ(node.getVisibility(), c.visibility);
        EXPECT_EQ(node.getCachingMode(), c.cachingMode);
        EXPECT_EQ(node.isReadable(), c.readable);
        EXPECT_EQ(node.isWriteable(), c.writeable);
        EXPECT_EQ(node.isAvailable(), c.available);
        EXPECT_EQ(node.isImplemented(), c.implemented);
    }
    const CInternalParameterNode compress(m_fixture, "Compress");
    EXPECT_EQ(text(compress.getToolTip()), "Compresses line-scan frames in the camera");
    EXPECT_EQ(text(compress.getDisplayName()), "Compress");
    // An ExposureTime without a description gives an empty string and not a placeholder.
    EXPECT_EQ(text(CInternalParameterNode(m_fixture, "ExposureTime").getDescription()), "");
}

TEST_F(CParameterNodeTest, AHandleWithoutImplementationAnswersTheDefaultsAndRecordsNoImplementation)
{
    // A null camera gives the handle no m_impl. This differs from a feature that is not found,
    // where the implementation exists but its node does not: there the message is about m_pNode
    // and the type is 0, here it is about m_impl and the type is 0x90000000.
    CInternalParameterNode node(CameraPtr(), "Width");
    EXPECT_FALSE(node.isValid());
    EXPECT_EQ(m_log.count("m_impl is null"), 0u) << "isValid logs nothing";
    // The variables start with values other than zero and are passed through the whole table. The
    // checks after the loop then prove that none of the calls wrote to them, not even a default.
    int64_t i = 7;
    double d = 7;
    bool b = true;
    uint64_t u = 7;
    uint32_t len = 7;
    CString s("kept");
    Vorna::Infra::TVector<CString> names;
    Vorna::Infra::TVector<TSharedPtr<CInternalParameterNode>> nodes;
    Vorna::Infra::TVector<CInternalParameterNode::SEnumEntry> entries;
    uint8_t buffer[4] = {};
    const struct
    {
        const char* what;
        // Everything is widened to int64_t so that bools, enum values and string lengths fit one
        // column. The type 0x90000000 stays positive there, 2415919104, whereas it would not fit a
        // 32-bit int.
        std::function<int64_t()> call;
        // isDone is expected to answer 0 here, although it answers true for a handle whose feature
        // was not found or is not a command. The defaults 2, 99 and 3 for name space, visibility
        // and caching mode match none of the real nodes in the attribute test.
        int64_t expected;
    } cases[] = {
        {"getType", [&] { return node.getType(); }, 0x90000000},
        {"getName", [&] { return node.getName().length(); }, 0},
        {"getNameSpace", [&] { return node.getNameSpace(); }, 2},
        {"getToolTip", [&] { return node.getToolTip().length(); }, 0},
        {"getDisplayName", [&] { return node.getDisplayName().length(); }, 0},
        {"getDescription", [&] { return node.getDescription().length(); }, 0},
        {"getVisibility", [&] { return node.getVisibility(); }, 99},
        {"isReadable", [&] { return node.isReadable(); }, 0},
        {"isWriteable", [&] { return node.isWriteable(); }, 0},
        {"isStreamable", [&] { return node.isStreamable(); }, 0},
        {"isAvailable", [&] { return node.isAvailable(); }, 0},
        {"isImplemented", [&] { return node.isImplemented(); }, 0},
        {"getCachingMode", [&] { return node.getCachingMode(); }, 3},
        {"getSelectorsName", [&] { return node.getSelectorsName(names); }, 0},
        {"getRepresentation", [&] { return node.getRepresentation(); }, 7},
        {"getParent", [&] { return node.getParent(nodes); }, 0},
        {"getChildren", [&] { return node.getChildren(nodes); }, 0},
        {"getBoolValue", [&] { return node.getBoolValue(b); }, 0},
        {"setBoolValue", [&] { return node.setBoolValue(true); }, 0},
        {"getIntValue", [&] { return node.getIntValue(i); }, 0},
        {"setIntValue", [&] { return node.setIntValue(1); }, 0},
        {"getIntIncrement", [&] { return node.getIntIncrement(i); }, 0},
        {"getIntMaxMin", [&] { return node.getIntMaxMin(i, i); }, 0},
        {"isUnsigned", [&] { return node.isUnsigned(b); }, 0},
        {"getFloatValue", [&] { return node.getFloatValue(d); }, 0},
        {"setFloatValue", [&] { return node.setFloatValue(1); }, 0},
        {"getFloatMaxMin", [&] { return node.getFloatMaxMin(d, d); }, 0},
        {"getUnit", [&] { return node.getUnit(s); }, 0},
        {"getEnumValue", [&] { return node.getEnumValue(u); }, 0},
        {"setEnumValue", [&] { return node.setEnumValue(1); }, 0},
        {"setEnumValueBySymbol", [&] { return node.setEnumValueBySymbol("On"); }, 0},
        {"getEnumEntry", [&] { return node.getEnumEntry(entries); }, 0},
        {"getStringValue", [&] { return node.getStringValue(s); }, 0},
        {"setStringValue", [&] { return node.setStringValue("x"); }, 0},
        {"getMaxStringLen", [&] { return node.getMaxStringLen(len); }, 0},
        {"execute", [&] { return node.execute(); }, 0},
        {"isDone", [&] { return node.isDone(); }, 0},
        {"getRegBuffer", [&] { return node.getRegBuffer(buffer, 4); }, 0},
        {"getRegLength", [&] { return node.getRegLength(i); }, 0},
        {"setRegBuffer", [&] { return node.setRegBuffer(buffer, 4); }, 0},
        {"getValueAsString", [&] { return node.getValueAsString(s); }, 0},
        {"getEnumValueBySymbol", [&] { return node.getEnumValueBySymbol("On", u); }, 0},
        {"getEnumSymbolByValue", [&] { return node.getEnumSymbolByValue(1, s); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Log and last error are both reset per row, because every row produces the same text and
        // code. Otherwise one silent method would be covered up by the row before it.
        m_log.clear();
        Vorna::Infra::setLastError(kNoError);
        EXPECT_EQ(c.call(), c.expected);
        expectRecorded(kNoNode, "m_impl is null");
        EXPECT_EQ(m_log.count(kError, "m_impl is null"), 1u);
    }
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 7);
    EXPECT_TRUE(b);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(text(s), "kept");
    EXPECT_TRUE(names.empty() && nodes.empty() && entries.empty());
}

TEST_F(CParameterNodeTest, AFeatureNotFoundHasTypeZeroAndOnlyTheLibrarysOwnFeaturesAreWarnedAbout)
{
    // The derived camera lacks "Compress" only because it was renamed there, so that row gets the
    // warning, while a name unknown to the library gets an error. The lower-case "compress" fails
    // on a camera that does have "Compress", which shows that the lookup respects case.
    const struct
    {
        CameraPtr camera;
        const char* feature;
        int priority;
        std::string line;
    } cases[] = {
        {m_derived, "Compress", kWarn, "device is not support paramName:[Compress]"},
        {m_derived, "NoSuchFeature", kError, "m_pNode is invalid, paramName:[NoSuchFeature]"},
        {m_fixture, "compress", kError, "m_pNode is invalid, paramName:[compress]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        m_log.clear();
        Vorna::Infra::setLastError(kNoError);
        // The constructor is the call under test here, so log and error are reset before it and
        // not after it as in the operation tests.
        const CInternalParameterNode node(c.camera, c.feature);
        EXPECT_EQ(m_log.count(c.priority, c.line), 1u) << m_log.dump();
        // This count takes in every priority. Together with the check above it rules out a second
        // line for the same lookup, such as an error in addition to the warning.
        EXPECT_EQ(m_log.count("paramName:["), 1u) << "one line, at one priority";
        EXPECT_EQ(Vorna::Infra::getLastError(), kNoError) << "the lookup records nothing";
        EXPECT_FALSE(node.isValid());
        EXPECT_EQ(node.getType(), 0u);
        EXPECT_EQ(text(Vorna::GenICam::getFeatureTypeName(node.getType())), "Undefined");
    }
    // On the unchanged fixture all five names resolve, which shows that a feature treated
    // specially when missing is still looked up normally when present.
    for (const char* feature :
         {"FrameTriggerCount", "FrameTriggerLostCount", "LineTriggerCount", "LineTriggerLostCount", "Compress"}) {
        SCOPED_TRACE(feature);
        EXPECT_TRUE(CInternalParameterNode(m_fixture, feature).isValid());
    }
}

TEST(CFeatureTypeNameTest, EveryTypeHasItsNameAndAnyOtherCodeIsUndefined)
{
    using Node = CInternalParameterNode;
    const struct
    {
        // Held as a plain integer so that the table can include codes that are no feature type,
        // such as 0, which getType gives for a feature not found, and 0x10000004, which equals
        // kRefused. The loop casts it back to the enum.
        uint32_t type;
        const char* name;
    } cases[] = {
        {Node::FEATURE_INT, "Int"},
        {Node::FEATURE_FLOAT, "Float"},
        {Node::FEATURE_ENUM, "Enum"},
        {Node::FEATURE_BOOL, "Bool"},
        {Node::FEATURE_STRING, "String"},
        {Node::FEATURE_COMMAND, "Command"},
        {Node::FEATURE_GROUP, "Group"},
        {Node::FEATURE_REG, "Reg"},
        {Node::FEATURE_UNDEFINED, "Undefined"},
        {0, "Undefined"},
        {0x10000004, "Undefined"},
        {0xA0000000, "Undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(Vorna::GenICam::getFeatureTypeName(static_cast<Node::EFeatureType>(c.type))), c.name);
    }
}

// The names of the queued parameter updates, in order, all for the camera's device.
std::vector<std::string> takeUpdates(const CameraPtr& camera)
{
    // Taking the updates empties the queue, so each call returns what was queued since the last
    // one. One update may carry several names. They are put into one list, and its length
    // therefore counts names and not updates.
    std::vector<std::string> names;
    for (const auto& update : CEventFactoryTestPeer::takeParamUpdates()) {
        EXPECT_FALSE(update.isPoll);
        // Both sides are weak pointers and are locked for the comparison. Two expired ones would
        // compare equal as null, so the camera passed in must still be connected to its device for
        // this check to mean anything. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(update.device.lock() == camera->getImpl()->getTLDeviceWrapWptr().lock());
        for (const CString& name : update.names)
            names.push_back(text(name));
    }
    return names;
}

TEST_F(CParameterNodeTest, AWriteQueuesOneUpdatePerLookedUpVisibleNodeItChanged)
{
    CInternalParameterNode width(m_fixture, "Width");
    // The handle is never read, but it has to exist: a node takes part in the updates only once it
    // has been looked up. PayloadSize is computed from Width, so a write to Width changes it as
    // well.
    const CInternalParameterNode payload(m_fixture, "PayloadSize");
    CInternalParameterNode locked(m_fixture, "TLParamsLocked");
    const CInternalParameterNode format(m_fixture, "ImageFormatControl");
    const CInternalParameterNode transport(m_fixture, "TransportLayerControl");
    ASSERT_TRUE(width.isValid() && payload.isValid() && locked.isValid() && format.isValid());
    const CInternalParameterNode again(m_fixture, "Width");  // shares the one callback
    // Throws away whatever was queued before the first write, so the lists below start empty.
    CEventFactoryTestPeer::takeParamUpdates();

    ASSERT_TRUE(width.setIntValue(1024));
    std::vector<std::string> names = takeUpdates(m_fixture);
    // The order among the names of one write is not part of what is tested, hence the sort.
    // Comparing the full list still catches duplicates: Width must appear once although two
    // handles for it exist.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PayloadSize", "Width"})) << "no category, no node not looked up";

    ASSERT_TRUE(locked.setIntValue(1));
    names = takeUpdates(m_fixture);
    // Only the absence of this one name is required. Locking can change other nodes that were
    // looked up, so the rest of the list is left open.
    EXPECT_EQ(std::count(names.begin(), names.end(), "TLParamsLocked"), 0) << "invisible";
    // Unlocks the camera again and drops the updates this causes, so that they cannot mix with
    // those of the other camera.
    ASSERT_TRUE(locked.setIntValue(0));
    CEventFactoryTestPeer::takeParamUpdates();

    // Only Width has been looked up on this camera. PayloadSize depends on it here too, but the
    // handle made for the fixture camera does not count, so a single name is expected.
    CInternalParameterNode other(m_derived, "Width");
    ASSERT_TRUE(other.setIntValue(256));
    EXPECT_EQ(takeUpdates(m_derived), (std::vector<std::string>{"Width"})) << "per camera";
}

TEST_F(CParameterNodeTest, ANodeThatOutlivesItsCameraFailsWithAnExceptionAndDoesNotCrash)
{
    // All handles must be made while the camera still exists, because the test is about nodes that
    // were valid once and then lost what lies behind them.
    CInternalParameterNode width(m_fixture, "Width");
    // without a lock: GenApi counts a lock it cannot read as locked, which refuses the write itself
    CInternalParameterNode gain(m_fixture, "GainRaw");
    CInternalParameterNode exposure(m_fixture, "ExposureTime");
    CInternalParameterNode vendor(m_fixture, "DeviceVendorName");
    CInternalParameterNode trigger(m_fixture, "TriggerSoftware");
    ASSERT_TRUE(width.isValid());
    const TWeakPtr<CInternalCamera> weak(m_fixture);
    // Two owners have to let go, this member and the collection of fixture cameras. The weak
    // pointer then shows that no node keeps the camera alive. That check is an ASSERT, because the
    // calls below would prove nothing on a living camera.
    m_fixture.reset();
    ASSERT_TRUE(m_cameras.remove("FIX"));
    ASSERT_TRUE(weak.expired()) << "the node holds no camera";

    int64_t i = -1;
    double d = -1;
    CString s("kept");
    const struct
    {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"int read", [&] { return width.getIntValue(i); }},
        {"int write", [&] { return gain.setIntValue(10); }},
        {"float read", [&] { return exposure.getFloatValue(d); }},
        {"string read", [&] { return vendor.getStringValue(s); }},
        {"command", [&] { return trigger.execute(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vorna::Infra::setLastError(kNoError);
        EXPECT_FALSE(c.call());
        // The code is kException and not kNoNode: the handle still has its node, and the failure
        // arises only when an access can no longer reach the device. GenApi's exception must be
        // caught and turned into a false result.
        expectRecorded(kException, "exception:[*");
    }
    // The same handle was valid before the camera went away, so validity can change during a
    // handle's life and a result of isValid must not be kept for later.
    EXPECT_FALSE(width.isValid());
    EXPECT_EQ(i, -1);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(text(s), "kept");
}

}  // namespace
