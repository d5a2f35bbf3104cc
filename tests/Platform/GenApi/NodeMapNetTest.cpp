// The fake camera's own description, fetched from a running fake camera, loads plain and zipped, and
// over GVCP to that camera the node map reads what an independent client reports and writes Width
// with the effect on PayloadSize that the client sees.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"
#include "Support/GvcpTestClient.h"
#include "Support/TestNet.h"

namespace GenApi_3_0 {
namespace {

using Dadad::Test::CGvcpTestClient;
using Dadad::Test::CTestNet;
using Dadad::Test::runCommand;

// The device port of a node map over the test client: 4-byte aligned accesses as registers, the
// rest as memory. The bytes travel in device order, as the node map lays them out.
class CGvcpPort final : public IPort
{
public:
    explicit CGvcpPort(CGvcpTestClient& client)
        : m_client(client)
    {}

    EAccessMode GetAccessMode() const override { return RW; }
    // A failed exchange can only be reported by throwing, as the interface returns nothing. The
    // length must fit the caller's buffer, since it is not checked here.
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        bool ok = false;
        // Both conditions are needed: 4 bytes at 0x102 or 8 bytes at 0x100 go as a memory read.
        if (length == 4 && address % 4 == 0) {
            uint32_t value = 0;
            ok = m_client.readRegister(uint32_t(address), value);
            // readRegister gives a number in host form, so it is split back with the highest byte
            // first: 640, or 0x00000280, becomes 00 00 02 80 on any host.
            const uint8_t wire[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
            std::memcpy(bytes, wire, sizeof(wire));
        } else {
            // Memory reads already arrive as bytes in device order and go straight into the
            // caller's buffer.
            ok = m_client.readMemory(uint32_t(address), bytes, size_t(length));
        }
        if (!ok)
            throw GENERIC_EXCEPTION("read of %lld bytes at 0x%llx failed", static_cast<long long>(length),
                                    static_cast<long long>(address));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // This is the reverse of Read: the bytes 00 00 02 80 are joined to 640 before the register
        // write. The casts to uint32_t come before the shifts, so a first byte of 0x80 or more
        // does not shift into the sign bit of an int.
        const bool ok =
            (length == 4 && address % 4 == 0)
                ? m_client.writeRegister(uint32_t(address), (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                                                                (uint32_t(bytes[2]) << 8) | bytes[3])
                : m_client.writeMemory(uint32_t(address), bytes, size_t(length));
        if (!ok)
            throw GENERIC_EXCEPTION("write of %lld bytes at 0x%llx failed", static_cast<long long>(length),
                                    static_cast<long long>(address));
    }

private:
    // The client is only borrowed, so it must outlive the port and any map connected to it.
    CGvcpTestClient& m_client;
};

// "Name = value ..." lines of arv-tool's control command, as text; empty when absent.
std::string reported(const std::string& output, const std::string& name)
{
    const std::string key = name + " = ";
    // The newline in the search ties the name to the start of a line, so "Width" does not match
    // inside a longer name that ends in it. Searching from the end takes the last report if there
    // are several.
    size_t at = output.rfind("\n" + key);
    // The very first line has no newline before it and is tested on its own at position 0.
    // Otherwise one is added to step over the newline that was matched.
    at = at == std::string::npos ? (output.compare(0, key.size(), key) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos)
        return "";
    const size_t begin = at + key.size();
    // The value ends at the first space or newline, so "Width = 640 more" gives "640"; with
    // neither, the rest of the output is taken.
    const size_t end = output.find_first_of(" \n", begin);
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Absent names give -1, which no width or size can equal, so a missing report fails the
// comparison. Text that is not a number gives 0, as strtoll does.
int64_t reportedInt(const std::string& output, const std::string& name)
{
    const std::string text = reported(output, name);
    return text.empty() ? -1 : std::strtoll(text.c_str(), nullptr, 10);
}

// Each test gets the description fetched anew from the first camera of the test network; m_ip and
// m_xml are filled in SetUp and only read afterwards.
class CNodeMapNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        ASSERT_FALSE(CTestNet::instance().cameraIps().empty());
        m_ip = CTestNet::instance().cameraIps()[0];
        const auto fetched = runCommand({"arv-tool-0.8", "-a", m_ip, "genicam"}, 60);
        ASSERT_EQ(fetched.status, 0) << fetched.output;
        // The tool's output may hold other text around the XML, so the description is cut from the
        // declaration to the last closing bracket.
        const size_t begin = fetched.output.find("<?xml");
        const size_t end = fetched.output.rfind('>');
        // This has to stop SetUp before the substr below, which throws when it is given npos as
        // its start.
        ASSERT_NE(begin, std::string::npos) << fetched.output.substr(0, 200);
        m_xml = fetched.output.substr(begin, end + 1 - begin);
    }

    // A failed command is recorded but the output is still returned, since a fatal assertion
    // cannot be used in a function that returns a value.
    std::string control(const std::vector<std::string>& features) const
    {
        std::vector<std::string> argv{"arv-tool-0.8", "-a", m_ip, "control"};
        argv.insert(argv.end(), features.begin(), features.end());
        const auto result = runCommand(argv, 60);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    std::string m_ip;
    std::string m_xml;
};

TEST_F(CNodeMapNetTest, FakeCameraDescriptionLoadsPlainAndZipped)
{
    CNodeMapFactory plain(ContentType_Xml, m_xml.data(), m_xml.size());
    ASSERT_TRUE(plain.IsLoaded()) << plain.GetLastError();
    const std::string zipped = Dadad::Test::zipArchive({{"arv-fake-camera.xml", m_xml}});
    CNodeMapFactory packed(ContentType_ZippedXml, zipped.data(), zipped.size());
    ASSERT_TRUE(packed.IsLoaded()) << packed.GetLastError();
    CNodeMapRef fromPlain(plain.CreateNodeMap());
    CNodeMapRef fromZip(packed.CreateNodeMap());
    // Equal node counts show that packing lost nothing; the names below then sample features, an
    // enumeration entry, a struct entry and the port.
    EXPECT_EQ(fromPlain._Ptr->GetNumNodes(), fromZip._Ptr->GetNumNodes());
    for (const char* name : {"Width", "Height", "PixelFormat", "PayloadSize", "EnumEntry_PixelFormat_Mono8",
                             "AcquisitionStart", "StructEntry_0_15", "Device"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(fromPlain._GetNode(name), nullptr);
        EXPECT_NE(fromZip._GetNode(name), nullptr);
    }
}

TEST_F(CNodeMapNetTest, FeaturesReadAndWriteOverGvcpAsTheCameraReports)
{
    CNodeMapFactory factory(ContentType_Xml, m_xml.data(), m_xml.size());
    CNodeMapRef ref(factory.CreateNodeMap());
    ASSERT_NE(ref._Ptr, nullptr) << factory.GetLastError();
    CGvcpTestClient client(m_ip);
    ASSERT_TRUE(client.open());
    CGvcpPort port(client);
    ASSERT_TRUE(ref._Connect(&port));

    // The independent client reports first, before the map has written anything, so both sides
    // describe the same state of the camera.
    const std::string before = control({"Width", "Height", "PixelFormat", "PayloadSize"});
    CIntegerPtr width = ref._GetNode("Width");
    CIntegerPtr height = ref._GetNode("Height");
    CIntegerPtr payload = ref._GetNode("PayloadSize");
    CEnumerationPtr format = ref._GetNode("PixelFormat");
    EXPECT_EQ(width->GetValue(), reportedInt(before, "Width"));
    EXPECT_EQ(height->GetValue(), reportedInt(before, "Height"));
    EXPECT_EQ(format->ToString(), reported(before, "PixelFormat"));
    EXPECT_EQ(payload->GetValue(), reportedInt(before, "PayloadSize"));
    EXPECT_EQ(width->GetMax(), 2048);

    const int64_t original = width->GetValue();
    // The new width must differ from the present one, or the checks on PayloadSize below could not
    // see a change: 256 becomes 320, anything else becomes 256.
    const int64_t changed = original == 256 ? 320 : 256;
    // the network's cameras are shared by the other tests: Width goes back on every way out
    struct SRestore
    {
        // The object is declared after the map, the client and the port, so it is destroyed before
        // them and can still write. This also covers a fatal assertion that leaves the test early.
        ~SRestore()
        {
            // A destructor must not let an exception out, as that would end the program; a failed
            // restore is recorded as a test failure instead.
            try {
                width->SetValue(original);
            } catch (const GenICam::GenericException& e) {
                ADD_FAILURE() << "Width not restored: " << e.what();
            }
        }
        CIntegerPtr width;
        int64_t original;
    } restore{width, original};
    width->SetValue(changed);
    // The second argument asks to pass over the cache, so the value comes from the camera and not
    // from what was just written.
    EXPECT_EQ(width->GetValue(false, true), changed);
    const std::string after = control({"Width", "PayloadSize"});
    EXPECT_EQ(reportedInt(after, "Width"), changed);
    // The payload was read before the write, so this also shows that writing Width made the map
    // drop the old value.
    EXPECT_EQ(payload->GetValue(), reportedInt(after, "PayloadSize"));
    EXPECT_NE(payload->GetValue(), reportedInt(before, "PayloadSize"));
    // The value lies above the maximum of 2048 checked earlier and must be refused by its range.
    EXPECT_THROW(width->SetValue(4096), GenICam::OutOfRangeException);

    EXPECT_TRUE(CTestNet::instance().cameraAlive(0));
}

}  // namespace
}  // namespace GenApi_3_0
