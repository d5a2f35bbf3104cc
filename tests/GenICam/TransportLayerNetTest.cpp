// The register port over a real GigE Vision device: a node map of the fake camera's own description,
// downloaded through the device and connected through the port, reads what an independent client
// reports.
#include "GenICam/Src/TransportLayer.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/Tools.h"
#include "Support/GigeTestCards.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::gigeCard;
using Dadad::Test::gigeDevice;
using Dadad::Test::runCommand;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CTLDeviceWrap;
using Vorna::GenICam::CTools;
using Vorna::GenICam::CTransportLayer;
using Vorna::Memory::TSharedPtr;

// The value arv-tool reports for a feature ("Name = value ..."); empty when absent.
std::string reported(const std::string& ip, const std::string& feature)
{
    const auto result = runCommand({"arv-tool-0.8", "-a", ip, "control", feature}, 60);
    // Including " = " in the key ties the match to the printed value and passes over a mere
    // mention of the feature name.
    const std::string key = feature + " = ";
    const size_t at = result.output.find(key);
    if (result.status != 0 || at == std::string::npos)
        return "";
    const size_t begin = at + key.size();
    // The value ends at the first space or newline, so "Width = 512 more" gives "512". With
    // neither present, the length becomes huge and substr takes the rest of the output.
    return result.output.substr(begin, result.output.find_first_of(" \n", begin) - begin);
}

// The camera's own description decides which registers are read and how, so agreement with
// arv-tool covers the download, the node map and the port together.
TEST(CTransportLayerNetTest, ANodeMapOverThePortReadsTheFakeCameraAsAnIndependentClientDoes)
{
    DADAD_REQUIRE_TESTNET();
    const CTestNet& net = CTestNet::instance();
    ASSERT_FALSE(net.cameraIps().empty());
    const std::string ip = net.cameraIps()[0];
    const std::string width = reported(ip, "Width");
    // An empty reading would turn into 0 in the comparison below, so the test stops here when the
    // client reports nothing.
    ASSERT_FALSE(width.empty());

    const auto card = gigeCard(net.hostCards()[0]);
    const TComPtr<Vorna::QXGenTL::CGigeDevice> device = gigeDevice(card, ip);
    ASSERT_TRUE(device);
    const TSharedPtr<CTLDeviceWrap> wrapper(new CTLDeviceWrap(device));
    ASSERT_TRUE(wrapper->connect());
    // Disconnects on every way out, including the early returns of the assertions below. It is
    // declared after wrapper, so it is destroyed first and its reference is still valid.
    struct SClose
    {
        ~SClose() { wrapper->disConnect(); }
        const TSharedPtr<CTLDeviceWrap>& wrapper;
    } close{wrapper};

    uint8_t* xml = nullptr;
    uint32_t length = 0;
    Vorna::Infra::CString fileName;
    ASSERT_TRUE(wrapper->downLoadXML(&xml, length, fileName));
    ASSERT_NE(xml, nullptr);
    std::vector<std::string> pieces;
    CTools::splitStr(fileName.c_str(), ".", pieces);
    // The download hands over bytes and a file name, and the name's last piece alone tells the
    // format: "a.xml.zip" ends in "zip" and is opened as an archive, anything else as plain XML.
    const bool zipped = !pieces.empty() && pieces.back() == "zip";
    GenApi::CNodeMapFactory factory(zipped ? GenApi::ContentType_ZippedXml : GenApi::ContentType_Xml, xml, length);
    GenApi::CNodeMapRef map(factory.CreateNodeMap());
    ASSERT_NE(map._Ptr, nullptr) << factory.GetLastError();

    CTransportLayer port(wrapper);
    // The nodes need a connected port before any of them can read a register, so this comes ahead
    // of the value checks.
    map._Connect(&port);
    GenApi::CIntegerPtr widthNode = map._GetNode("Width");
    ASSERT_TRUE(widthNode);
    // The second argument skips the node's cache, so the number comes from the device.
    EXPECT_EQ(widthNode->GetValue(false, true), std::strtoll(width.c_str(), nullptr, 10)) << "a 4-byte register";
    GenApi::CStringPtr vendor = map._GetNode("DeviceVendorName");
    ASSERT_TRUE(vendor);
    EXPECT_EQ(std::string(vendor->GetValue().c_str()), "Aravis") << "a 32-byte memory read";
    // Compares the entry's symbolic name as text, since that is what the client prints.
    EXPECT_EQ(std::string(GenApi::CEnumerationPtr(map._GetNode("PixelFormat"))->ToString().c_str()),
              reported(ip, "PixelFormat"));
    // The camera has to survive the session: it must still answer once the reads are done.
    EXPECT_TRUE(net.cameraAlive(0));
}

}  // namespace
