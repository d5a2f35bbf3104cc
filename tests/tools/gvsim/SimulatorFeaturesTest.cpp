// The simulator's common features through its own description and a node map over GVCP on loopback:
// the node type each feature control builds, initial values and new ones read back, one value per
// selector entry, PixelSize following PixelFormat, the extended-id mode's bit and stream, and the frame
// rate the device itself refuses although the node layer lets it pass.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Support/GvcpPeer.h"

namespace {

using namespace Dadad::Gvsim;
using namespace Dadad::Test;
using namespace GenApi;

// The device port over GVCP: one aligned word as a register, the rest as memory. The status of the
// last access is kept, so that a test sees what the device answered to a write that threw.
class CGvcpPort final : public IPort
{
public:
    // Keeps only a reference, so the client must outlive the port.
    explicit CGvcpPort(CGvcpClient& client)
        : m_client(client)
    {}

    EAccessMode GetAccessMode() const override { return RW; }
    // GenApi hands over a raw byte buffer in the device's big-endian order, while readReg returns
    // a host integer, so a register value is split into bytes again. A failure leaves as an
    // exception, which is how the node map learns of it.
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        if (length == 4 && address % 4 == 0) {
            uint32_t value = 0;
            m_status = m_client.readReg(static_cast<uint32_t>(address), value);
            putWord(out, value);
        } else {
            Bytes data;
            m_status = m_client.readMem(static_cast<uint32_t>(address), static_cast<uint16_t>(length), data);
            // A reply of another length than asked for counts as GenericError and is not copied,
            // so the caller never takes a partly filled buffer for a good read.
            if (m_status == Gvcp::Success && data.size() == static_cast<size_t>(length))
                std::copy(data.begin(), data.end(), out);
            else if (m_status == Gvcp::Success)
                m_status = Gvcp::GenericError;
        }
        throwOnFailure("read", address, length);
    }
    // Mirrors Read: an aligned word goes out as a register write, its bytes joined most
    // significant first, so C0 A8 01 64 becomes 0xC0A80164. Other lengths and addresses go out as
    // a memory write with the bytes unchanged.
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* in = static_cast<const uint8_t*>(buffer);
        if (length == 4 && address % 4 == 0)
            m_status = m_client.writeReg(static_cast<uint32_t>(address),
                                         uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3]);
        else
            m_status = m_client.writeMem(static_cast<uint32_t>(address), Bytes(in, in + length));
        throwOnFailure("write", address, length);
    }

    // Reads replace this status as well as writes, so a test has to ask for it before the node map
    // touches the device again.
    uint16_t lastStatus() const { return m_status; }

private:
    static void putWord(uint8_t* out, uint32_t value)
    {
        // The shift falls from 24 to 0, which puts the most significant byte first: 0x12345678 is
        // stored as 12 34 56 78 on a host of either byte order.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    // The status is stored before this is called, so it is still there once the exception has been
    // caught.
    void throwOnFailure(const char* what, int64_t address, int64_t length) const
    {
        if (m_status != Gvcp::Success)
            throw GENERIC_EXCEPTION("%s of %lld bytes at 0x%llx: status 0x%04x", what, static_cast<long long>(length),
                                    static_cast<long long>(address), m_status);
    }

    CGvcpClient& m_client;
    // Starts as Success, so before the first access lastStatus() reports no error.
    uint16_t m_status = Gvcp::Success;
};

// The simulator on loopback with control taken, and its description's node map over GVCP.
class CSimulatorFeaturesTest : public ::testing::Test
{
protected:
    // Gives each test a simulator with the default configuration; a test that needs another one
    // calls start again.
    void SetUp() override { start(SConfig{}); }

    // Builds the chain from simulator to client to port to node map, in that order, because each
    // link needs the one before it. It may be called repeatedly: what a former call built is torn
    // down first. Address and port of the given configuration are overwritten.
    void start(SConfig config)
    {
        // Released from the user down to the used: the map is connected to the port, the port
        // refers to the client, and the client talks to the simulator.
        m_map.reset();
        m_port.reset();
        m_client.reset();
        m_sim.reset();
        config.address = "127.0.0.1";
        // Port 0 lets the system pick a free one, so runs side by side do not collide. The real
        // number is known only after start and is asked for below.
        config.gvcpPort = 0;
        m_sim = std::make_unique<CSimulator>(config);
        std::string error;
        ASSERT_TRUE(m_sim->start(error)) << error;
        m_client = std::make_unique<CGvcpClient>(m_sim->address(), m_sim->gvcpPort());
        // A GigE Vision device takes writes only from the application that holds control, so this
        // comes before the tests set features.
        ASSERT_EQ(m_client->writeReg(Bootstrap::Ccp, Bootstrap::CcpControl), Gvcp::Success);
        m_port = std::make_unique<CGvcpPort>(*m_client);
        const std::string& xml = builtinXml();
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        m_map = std::make_unique<CNodeMapRef>();
        m_map->_Attach(factory.CreateNodeMap());
        // The factory's error text tells why a description did not load, and the check stops here
        // before _Connect would use a null map.
        ASSERT_NE(m_map->_Ptr, nullptr) << factory.GetLastError();
        m_map->_Connect(m_port.get());
    }

    INode* node(const std::string& name) const { return m_map->_GetNode(name.c_str()); }

    // The value as text: an enumeration's symbol, a Boolean's 0 or 1, a number as "%g" makes it.
    std::string value(const std::string& name) const
    {
        // Reads a node through the interface its type calls for. Problems come back as text in
        // parentheses, so a comparison fails with the reason in its message instead of an
        // exception ending the test.
        INode* n = node(name);
        if (n == nullptr)
            return "(missing)";
        try {
            char text[64];
            switch (n->GetPrincipalInterfaceType()) {
            case intfIEnumeration:
                return CEnumerationPtr(n)->GetCurrentEntry()->GetSymbolic().c_str();
            case intfIBoolean:
                return CBooleanPtr(n)->GetValue() ? "1" : "0";
            case intfIInteger:
                std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(CIntegerPtr(n)->GetValue()));
                return text;
            case intfIFloat:
                // The %g form keeps six significant digits and drops trailing zeros, so expected
                // texts are written as 2500.5, 10000 or 2, not 2.0.
                std::snprintf(text, sizeof(text), "%g", CFloatPtr(n)->GetValue());
                return text;
            default:
                return "(no value)";
            }
        } catch (const GenICam::GenericException& e) {
            return std::string("(") + e.what() + ")";
        }
    }

    // Empty on success, else why it failed.
    std::string setValue(const std::string& name, const std::string& text) const
    {
        // Counterpart of value(): it takes the same text form and returns the reason for a
        // failure, so a test can compare with an empty string for success or expect any text for a
        // refusal.
        INode* n = node(name);
        if (n == nullptr)
            return "missing";
        try {
            switch (n->GetPrincipalInterfaceType()) {
            case intfIEnumeration:
                CEnumerationPtr(n)->FromString(text.c_str());
                break;
            case intfIBoolean:
                // Only the text 1 means true; anything else sets false.
                CBooleanPtr(n)->SetValue(text == "1");
                break;
            case intfIInteger:
                // The text has to be a number here and for a float, because the handler below
                // catches GenICam exceptions only.
                CIntegerPtr(n)->SetValue(std::stoll(text));
                break;
            case intfIFloat:
                CFloatPtr(n)->SetValue(std::stod(text));
                break;
            default:
                return "no value";
            }
        } catch (const GenICam::GenericException& e) {
            // A write the device refuses arrives here as the exception thrown by CGvcpPort::Write.
            return e.what();
        }
        return "";
    }

    // Members are destroyed in reverse order of declaration, so the simulator goes last, after the
    // client, port and map that depend on it.
    std::unique_ptr<CSimulator> m_sim;
    std::unique_ptr<CGvcpClient> m_client;
    std::unique_ptr<CGvcpPort> m_port;
    // declared last: it goes before the port it is connected to
    std::unique_ptr<CNodeMapRef> m_map;
};

// One row of the feature table. The values are texts in the form value() returns, so one table
// serves enumerations, Booleans and numbers alike.
struct SFeature
{
    const char* name;
    EInterfaceType type;
    const char* initial;
    const char* next;  // null: read-only
};

// Walks the table twice: first each feature is checked for its type and initial value, then
// written and read back; afterwards the values are read once more to see whether a later write
// disturbed an earlier one.
TEST_F(CSimulatorFeaturesTest, EveryAddedFeatureHasItsControlsTypeReadsItsInitialValueAndKeepsANewOne)
{
    // selectors come before the features they select, which are then at the selector's new entry
    const SFeature features[] = {
        {"AcquisitionFrameRateEnable", intfIBoolean, "0", "1"},
        {"AcquisitionLineRate", intfIFloat, "10000", "2500.5"},
        {"AcquisitionLineRateEnable", intfIBoolean, "0", "1"},
        {"ExposureAuto", intfIEnumeration, "Off", "Continuous"},
        {"ExposureMode", intfIEnumeration, "Timed", "TriggerWidth"},
        {"TriggerSelector", intfIEnumeration, "FrameStart", "LineStart"},
        {"TriggerMode", intfIEnumeration, "Off", "On"},
        {"TriggerSource", intfIEnumeration, "Software", "Line6"},
        {"TriggerActivation", intfIEnumeration, "RisingEdge", "FallingEdge"},
        {"TriggerDelay", intfIFloat, "0", "12.5"},
        {"GainRaw", intfIFloat, "1", "2.5"},
        {"Gamma", intfIFloat, "1", "0.5"},
        {"GainAuto", intfIEnumeration, "Off", "Once"},
        {"BlackLevelSelector", intfIEnumeration, "All", "All"},
        {"BlackLevel", intfIInteger, "0", "17"},
        {"BlackLevelAuto", intfIEnumeration, "Off", "Continuous"},
        {"BalanceWhiteAuto", intfIEnumeration, "Off", "Once"},
        {"BalanceRatioSelector", intfIEnumeration, "Red", "Blue"},
        {"BalanceRatio", intfIFloat, "1", "1.75"},
        {"ReverseX", intfIBoolean, "0", "1"},
        {"ReverseY", intfIBoolean, "0", "1"},
        {"PixelSize", intfIEnumeration, "Bpp8", nullptr},
        {"Brightness", intfIInteger, "50", "70"},
        {"Contrast", intfIInteger, "50", "30"},
        {"Sharpness", intfIInteger, "0", "5"},
        {"SharpnessAuto", intfIBoolean, "0", "1"},
        {"SharpnessEnabled", intfIEnumeration, "Off", "On"},
        {"Hue", intfIInteger, "50", "10"},
        {"Saturation", intfIInteger, "50", "90"},
        {"LineSelector", intfIEnumeration, "Line0", "Line3"},
        {"LineSource", intfIEnumeration, "ExposureActive", "LightTrigger"},
        {"LineDebouncerTimeAbs", intfIFloat, "0", "20"},
        {"UserOutputSelector", intfIEnumeration, "UserOutput0", "UserOutput4"},
        {"UserOutputValue", intfIBoolean, "0", "1"},
        {"GevGVSPExtendedIDMode", intfIEnumeration, "Off", "On"},
        {"GevCurrentIPConfigurationDHCP", intfIBoolean, "1", "0"},
        {"GevCurrentIPConfigurationPersistentIP", intfIBoolean, "0", "1"},
        {"GevGVCPHeartbeatDisable", intfIBoolean, "0", "1"},
        {"GevPersistentIPAddress", intfIInteger, "0", "3232235876"},       // 192.168.1.100
        {"GevPersistentSubnetMask", intfIInteger, "0", "4294967040"},      // 255.255.255.0
        {"GevPersistentDefaultGateway", intfIInteger, "0", "3232235777"},  // 192.168.1.1
    };
    // The order of the rows matters. TriggerSelector has moved to LineStart when TriggerMode is
    // tested, so its initial Off is that of the LineStart entry.
    for (const SFeature& f : features) {
        SCOPED_TRACE(f.name);
        INode* n = node(f.name);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->GetPrincipalInterfaceType(), f.type);
        EXPECT_EQ(value(f.name), f.initial);
        // PixelSize has no new value, so it is only checked for not being writable.
        if (f.next == nullptr) {
            EXPECT_FALSE(IsWritable(n));
            continue;
        }
        EXPECT_EQ(setValue(f.name, f.next), "");
        n->InvalidateNode();  // read back from the device, not from the node's cache
        EXPECT_EQ(value(f.name), f.next);
    }
    // no two of them share a register: every new value is still there
    for (const SFeature& f : features) {
        SCOPED_TRACE(f.name);
        // Without dropping the cached value, the node could answer with what was written to it
        // earlier and hide a change in the device.
        node(f.name)->InvalidateNode();
        EXPECT_EQ(value(f.name), f.next != nullptr ? f.next : f.initial);
    }
}

// Writes through the nodes and looks at the simulator's registers directly, which catches a node
// placed on a wrong address that would still read back its own value.
TEST_F(CSimulatorFeaturesTest, TransportFeaturesSitOnTheBootstrapRegisters)
{
    for (const char* name : {"GevPersistentIPAddress", "GevPersistentSubnetMask", "GevPersistentDefaultGateway"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CIntegerPtr(node(name))->GetRepresentation(), IPV4Address) << "a text node reads it dotted";
    }
    ASSERT_EQ(setValue("GevPersistentIPAddress", "3232235876"), "");
    ASSERT_EQ(setValue("GevPersistentSubnetMask", "4294967040"), "");
    ASSERT_EQ(setValue("GevPersistentDefaultGateway", "3232235777"), "");
    // 3232235876 is 0xC0A80164, whose bytes are 192, 168, 1 and 100.
    EXPECT_EQ(m_sim->registerValue(Bootstrap::PersistentIp), 0xC0A80164u);
    EXPECT_EQ(m_sim->registerValue(Bootstrap::PersistentMask), 0xFFFFFF00u);
    EXPECT_EQ(m_sim->registerValue(Bootstrap::PersistentGateway), 0xC0A80101u);

    // the current configuration starts as link-local and DHCP; each flag is one bit of it
    ASSERT_EQ(m_sim->registerValue(Bootstrap::IpConfigCurrent), 0x6u);
    ASSERT_EQ(setValue("GevCurrentIPConfigurationPersistentIP", "1"), "");
    EXPECT_EQ(m_sim->registerValue(Bootstrap::IpConfigCurrent), 0x7u);
    ASSERT_EQ(setValue("GevCurrentIPConfigurationDHCP", "0"), "");
    EXPECT_EQ(m_sim->registerValue(Bootstrap::IpConfigCurrent), 0x5u);
    ASSERT_EQ(setValue("GevGVCPHeartbeatDisable", "1"), "");
    // The whole register is compared, so the write may set no other bit.
    EXPECT_EQ(m_sim->registerValue(Bootstrap::GvcpConfiguration), Bootstrap::GvcpConfigHeartbeatDisable);
}

// Features the controls reach that the simulator had before: the types the controls build.
TEST_F(CSimulatorFeaturesTest, FeaturesItHadBeforeHaveTheTypesTheControlsBuild)
{
    // Only the types are compared; nothing is read or written, so listing the commands here does
    // not execute them.
    const std::pair<const char*, EInterfaceType> features[] = {
        {"AcquisitionFrameCount", intfIInteger},
        {"AcquisitionFrameRate", intfIFloat},
        {"AcquisitionMode", intfIEnumeration},
        {"ExposureTime", intfIFloat},
        {"TriggerSoftware", intfICommand},
        {"DeviceUserID", intfIString},
        {"DeviceVersion", intfIString},
        {"Width", intfIInteger},
        {"Height", intfIInteger},
        {"OffsetX", intfIInteger},
        {"OffsetY", intfIInteger},
        {"PixelFormat", intfIEnumeration},
        {"GevSCPD", intfIInteger},
        {"UserSetSelector", intfIEnumeration},
        {"UserSetLoad", intfICommand},
        {"UserSetSave", intfICommand},
        {"UserSetDefault", intfIEnumeration},
    };
    for (const auto& [name, type] : features) {
        SCOPED_TRACE(name);
        ASSERT_NE(node(name), nullptr);
        EXPECT_EQ(node(name)->GetPrincipalInterfaceType(), type);
    }
}

// Writes the values for the entries of a selector first and reads them back only afterwards. If
// the entries shared one register, the last write would show everywhere: BalanceRatio would read 2
// at Green instead of 1.25.
TEST_F(CSimulatorFeaturesTest, SelectedFeaturesKeepOneValuePerEntry)
{
    struct SCase
    {
        const char* selector;
        const char* feature;
        // The order of the entries is the order of writing, and the values are in the text form of
        // value(), so a ratio of two is written as 2.
        std::vector<std::pair<const char*, const char*>> entries;  // entry of the selector, value there
    };
    const SCase cases[] = {
        {"TriggerSelector", "TriggerMode", {{"FrameStart", "Off"}, {"AcquisitionStart", "On"}, {"LineStart", "On"}}},
        {"TriggerSelector",
         "TriggerSource",
         {{"FrameStart", "Line0"}, {"AcquisitionStart", "Software"}, {"LineStart", "Line4"}}},
        {"TriggerSelector",
         "TriggerActivation",
         {{"FrameStart", "FallingEdge"}, {"AcquisitionStart", "RisingEdge"}, {"LineStart", "FallingEdge"}}},
        {"BalanceRatioSelector", "BalanceRatio", {{"Red", "0.5"}, {"Green", "1.25"}, {"Blue", "2"}}},
        {"LineSelector",
         "LineSource",
         {{"Line0", "ExposureActive"},
          {"Line1", "FrameTriggerWait"},
          {"Line2", "Timer0Active"},
          {"Line3", "UserOutput0"},
          {"Line4", "AcquisitionTriggerWait"},
          {"Line5", "LightTrigger"},
          {"Line6", "FrameTriggerWait"}}},
        {"UserOutputSelector",
         "UserOutputValue",
         {{"UserOutput0", "1"},
          {"UserOutput1", "0"},
          {"UserOutput2", "1"},
          {"UserOutput3", "1"},
          {"UserOutput4", "0"}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.feature);
        for (const auto& [entry, v] : c.entries) {
            // The selector has to be set before the feature, as it decides which entry's value the
            // next write reaches.
            ASSERT_EQ(setValue(c.selector, entry), "") << entry;
            ASSERT_EQ(setValue(c.feature, v), "") << entry;
        }
        // the last entry first, so that each read moves the selector
        for (auto it = c.entries.rbegin(); it != c.entries.rend(); ++it) {
            SCOPED_TRACE(it->first);
            ASSERT_EQ(setValue(c.selector, it->first), "");
            // The node may still hold the value of the entry selected before, so it is made to ask
            // the device again.
            node(c.feature)->InvalidateNode();
            EXPECT_EQ(value(c.feature), it->second);
        }
    }
    // the symbols offered are exactly the integrated camera's, the trigger sources with Line0 besides
    std::vector<std::string> sources;
    NodeList_t entries;
    CEnumerationPtr(node("TriggerSource"))->GetEntries(entries);
    for (INode* e : entries)
        sources.push_back(CEnumEntryPtr(e)->GetSymbolic().c_str());
    // The comparison includes the order, so a source added to the description, removed from it or
    // moved within it fails here.
    EXPECT_EQ(sources,
              (std::vector<std::string>{"Software", "Line0", "Line1", "Line2", "Line3", "Line4", "Line5", "Line6"}));
}

// Streams to a local UDP socket twice: with only the AcquisitionStart trigger on, packets must
// come at once; with the FrameStart trigger on, they must wait for a software trigger.
TEST_F(CSimulatorFeaturesTest, OnlyTheFrameStartTriggerHoldsFramesBack)
{
    CUdpPeer sink;
    // The stream's destination address and port must be set before the acquisition starts, or the
    // packets would not reach this socket.
    ASSERT_EQ(m_client->writeRegs({{Bootstrap::Scda, sink.ip()}, {Bootstrap::Scp, sink.port()}}), Gvcp::Success);
    ASSERT_EQ(setValue("TriggerSelector", "AcquisitionStart"), "");
    ASSERT_EQ(setValue("TriggerMode", "On"), "");
    ASSERT_EQ(m_client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    EXPECT_FALSE(sink.receive(2000).empty()) << "frames come with only the acquisition start trigger on";
    ASSERT_EQ(m_client->writeReg(Feature::AcquisitionStop, 1), Gvcp::Success);
    // Empties the socket of packets sent before the stop, which would otherwise be taken for new
    // frames in the silence check below. It ends after 100 ms of silence, or after 1000 packets so
    // that a stream that does not stop cannot hang the test.
    for (int i = 0; i < 1000 && !sink.receive(100).empty(); ++i) {
    }

    // TriggerMode is kept per selector entry, so the selector has to move first; otherwise the
    // write would only repeat On for AcquisitionStart.
    ASSERT_EQ(setValue("TriggerSelector", "FrameStart"), "");
    ASSERT_EQ(setValue("TriggerMode", "On"), "");
    ASSERT_EQ(m_client->writeReg(Feature::AcquisitionStart, 1), Gvcp::Success);
    // Half a second without a packet counts as held back.
    EXPECT_TRUE(sink.receive(500).empty()) << "the frame start trigger holds them back";
    // TriggerSource was not touched and is still at its initial Software, so the command releases
    // a frame.
    CCommandPtr(node("TriggerSoftware"))->Execute();
    EXPECT_FALSE(sink.receive(2000).empty());
    ASSERT_EQ(m_client->writeReg(Feature::AcquisitionStop, 1), Gvcp::Success);
}

// PixelSize is derived by the device from PixelFormat, so the test writes one and reads the other,
// then tries to write PixelSize on both paths.
TEST_F(CSimulatorFeaturesTest, PixelSizeFollowsPixelFormatAndCannotBeWritten)
{
    // Mono10 and Mono12 take 16 bits because each sample fills two bytes. The list ends on Mono8
    // again, which shows the size going back down and leaves Bpp8 for the last check.
    const std::pair<const char*, const char*> cases[] = {
        {"Mono8", "Bpp8"}, {"Mono10", "Bpp16"}, {"Mono12", "Bpp16"},  {"Mono16", "Bpp16"}, {"BayerRG8", "Bpp8"},
        {"RGB8", "Bpp24"}, {"BGR8", "Bpp24"},   {"BayerBG8", "Bpp8"}, {"Mono8", "Bpp8"},
    };
    for (const auto& [format, size] : cases) {
        SCOPED_TRACE(format);
        // PixelSize is not invalidated by hand here, so its node has to notice by itself that
        // PixelFormat has changed.
        ASSERT_EQ(setValue("PixelFormat", format), "");
        EXPECT_EQ(value("PixelSize"), size);
    }
    // The direct register write goes past the node map and shows the device's own refusal; the
    // next line shows that the write through the node fails too.
    EXPECT_EQ(m_client->writeReg(Feature::PixelSize, 16), Gvcp::WriteProtect);
    EXPECT_NE(setValue("PixelSize", "Bpp16"), "");
    EXPECT_EQ(value("PixelSize"), "Bpp8");
}

// Runs with the mode on and then off, so the second round also proves that the bit is cleared and
// the stream returns to the short header.
TEST_F(CSimulatorFeaturesTest, ExtendedIdModeOnSetsItsBitAndTheStreamSendsExtendedIds)
{
    for (const char* mode : {"On", "Off"}) {
        SCOPED_TRACE(mode);
        const bool on = std::string(mode) == "On";
        ASSERT_EQ(setValue("GevGVSPExtendedIDMode", mode), "");
        EXPECT_EQ(m_sim->registerValue(Bootstrap::GvspConfiguration),
                  on ? Bootstrap::GvspConfigExtendedIds : 0u);  // bit 1, counted from the most significant

        CUdpPeer sink;
        // One command sets the destination and starts the acquisition, with the start last, so the
        // first packet already goes to this round's socket.
        ASSERT_EQ(m_client->writeRegs(
                      {{Bootstrap::Scda, sink.ip()}, {Bootstrap::Scp, sink.port()}, {Feature::AcquisitionStart, 1}}),
                  Gvcp::Success);
        // The socket is new, so the first packet it receives is the leader of the first block.
        const Bytes leader = sink.receive(2000);
        ASSERT_EQ(m_client->writeReg(Feature::AcquisitionStop, 1), Gvcp::Success);
        // The extended header alone is 20 bytes, so the reads up to offset 16 stay within the
        // packet; a standard leader is longer than that as well.
        ASSERT_GE(leader.size(), 20u);
        // Byte 4 holds the flag in its top bit and the packet format in its low four bits, so the
        // two are masked apart.
        EXPECT_EQ((leader[4] & 0x80) != 0, on) << "the EI flag";
        EXPECT_EQ(leader[4] & 0x0F, Gvsp::Leader);
        if (on) {
            EXPECT_EQ(readU16(leader, 2), 0u) << "flags in place of the 16-bit block id";
            EXPECT_NE(readU64(leader, 8), 0u) << "the 64-bit block id";
            EXPECT_EQ(readU32(leader, 16), 0u) << "the leader is packet 0";
        } else {
            // In the standard header, bytes 2 and 3 are the block id itself, which must not be 0.
            EXPECT_NE(readU16(leader, 2), 0u);
        }
        // Waits until the stream has been silent for 300 ms, so the next mode is set with nothing
        // left on its way to this socket.
        while (!sink.receive(300).empty()) {
        }
    }
}

// The exposure of 20000 us allows at most 1000000 / 20000 = 50 frames per second. The rates are
// first written to the register directly to see the device's status, then through the node map to
// see that status turn into a failed write.
TEST_F(CSimulatorFeaturesTest, FrameRateShorterThanTheExposureIsRefusedByTheCameraNotTheNodeLayer)
{
    ASSERT_EQ(setValue("ExposureTime", "20000"), "");
    struct SCase
    {
        float rate;
        uint16_t status;
    };
    const SCase cases[] = {
        {50.0f, Gvcp::Success},           // a period of exactly the exposure
        {50.5f, Gvcp::InvalidParameter},  // 19802 us
        {1000.0f, Gvcp::InvalidParameter},
        {0.1f, Gvcp::Success},
        {100001.0f, Gvcp::InvalidParameter},  // beyond the range as well
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.rate);
        uint32_t bits = 0;
        // The register holds the bits of a 32-bit float, so they are copied as they are; a
        // conversion would write the integer 50 instead.
        std::memcpy(&bits, &c.rate, sizeof(bits));
        // A refused write must leave the old value in place: after 50.5 is turned down, the
        // register still holds the bits of 50.
        const uint32_t before = m_sim->registerValue(Feature::AcquisitionFrameRate);
        EXPECT_EQ(m_client->writeReg(Feature::AcquisitionFrameRate, bits), c.status);
        EXPECT_EQ(m_sim->registerValue(Feature::AcquisitionFrameRate), c.status == Gvcp::Success ? bits : before);
    }

    // through the node map: the value is in the node's range, the device's answer makes the write fail
    CFloatPtr rate(node("AcquisitionFrameRate"));
    ASSERT_EQ(setValue("AcquisitionFrameRate", "25"), "");
    // Makes sure that 200 lies within the node's own range, so the refusal that follows can only
    // come from the device.
    ASSERT_LE(200.0, rate->GetMax());
    EXPECT_NE(setValue("AcquisitionFrameRate", "200"), "");
    // Read right after the failed write, before another access through the port replaces it.
    EXPECT_EQ(m_port->lastStatus(), Gvcp::InvalidParameter);
    // Drops what the node remembers of the refused 200, so the next line shows that the device
    // still has 25.
    rate->GetNode()->InvalidateNode();
    EXPECT_EQ(value("AcquisitionFrameRate"), "25");
    // a shorter exposure lets it pass
    ASSERT_EQ(setValue("ExposureTime", "5000"), "");
    // At 5000 us the limit is exactly 200, so the rate refused above is now accepted.
    EXPECT_EQ(setValue("AcquisitionFrameRate", "200"), "");
}

// The simulator has to start with an exposure that fits its configured rate; otherwise it would
// refuse its own frame rate when a client writes it back.
TEST_F(CSimulatorFeaturesTest, ConfiguredFrameRateCanBeWrittenBack)
{
    // The rates lie on both sides of 100 frames per second, where the period equals the 10000 us
    // cap. At 101 the exposure may be at most about 9901 us, at 200 it is 5000 and at 100000 only
    // 10, while 25 and 7 are held by the cap.
    for (const double configured : {25.0, 101.0, 200.0, 7.0, 100000.0}) {
        SCOPED_TRACE(configured);
        SConfig config;
        config.frameRate = configured;
        // Replaces the simulator that SetUp started and the former round's, together with their
        // clients and node maps.
        start(config);
        // The bits are read from the register and sent back unchanged, so the check includes any
        // rounding to a 32-bit float.
        const uint32_t bits = m_sim->registerValue(Feature::AcquisitionFrameRate);
        EXPECT_EQ(m_client->writeReg(Feature::AcquisitionFrameRate, bits), Gvcp::Success);
        // This pointer refers to a node of the current map, so it must not outlive the round: the
        // next start destroys that map.
        CFloatPtr exposure(node("ExposureTime"));
        EXPECT_LE(exposure->GetValue(), 1e6 / configured);
        EXPECT_LE(exposure->GetValue(), 10000.0) << "ten milliseconds at most, as before";
    }
}

}  // namespace
