// Enumerations, node relations and value text of feature nodes, on a filed Camera Link camera over the
// fake transport that serves the fixture description. No scan of any network runs in this program.
#include "GenICam/Src/InternalParameterNode.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/ParameterNodeImpl.h"
#include "Support/FakeTransport.h"
#include "Support/FixtureXml.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFakeNetwork;
using Dadad::Test::CFakeTransport;
using Dadad::Test::CLogCapture;
using Dadad::Test::deviceRecord;
using Dadad::Test::SFakeDeviceState;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::GenICam::CInternalSystem;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::CTLInfo;
namespace Fixture = Dadad::Test::Fixture;

using Node = CInternalParameterNode;
using EntryList = TVector<Node::SEnumEntry>;
using NodeList = TVector<TSharedPtr<Node>>;

// Last-error codes the tests expect: kNoNode for a feature that does not exist, kRefused when the
// node turns a call down itself, kException when the failure comes out of GenApi.
constexpr int kNoNode = 1;
constexpr int kRefused = 0x10000004;
constexpr int kException = 8;
constexpr int kUntouched = 0x7777;  // a last error no operation records
// Vendor and serial number joined by a colon. It has to match the deviceRecord call in the
// fixture, since the device state is fetched and the camera removed under this key.
const char* const kKey = "Dadad:FX0001";

std::vector<std::string> symbols(const EntryList& entries)
{
    std::vector<std::string> out;
    for (const Node::SEnumEntry& entry : entries)
        out.emplace_back(entry.symbol);
    return out;
}

// Keeps the list order, so comparing the result checks the order of the nodes as well as their
// names.
std::vector<std::string> names(const NodeList& nodes)
{
    std::vector<std::string> out;
    for (const TSharedPtr<Node>& node : nodes)
        out.emplace_back(node->getName().c_str());
    return out;
}

// Stores a code no operation records, so a test can tell "recorded nothing" from "recorded the
// same error as before". Call it right before the operation in question, as earlier failures leave
// their own code behind.
void presetLastError()
{
    Vorna::Infra::setErrMsg(kUntouched, "untouched");
    Vorna::Infra::setLastError(kUntouched);
}

// The system exists before the fake transport, which then stands over the real Camera Link factories.
class ParameterNodeEnumTest : public ::testing::Test
{
protected:
    // Registers, memory and description are put into the device state before the camera is filed
    // and before SetUp connects, so they are in place when the connection needs them.
    ParameterNodeEnumTest()
    {
        m_network.clear();
        m_state = m_network.state(kKey);
        m_state->registers = Fixture::registerValues();
        m_state->memory = Fixture::memory();
        const std::string xml = Fixture::xml();
        m_state->xml.assign(xml.begin(), xml.end());
        m_state->xmlName = "Fixture.xml";
        CTLInfo host;
        host.addMeta("DriverKey", "cl0");
        host.addMeta("board type", "base");
        m_camera = m_system.fileCamera(CInternalSystem::typeCL, host, deviceRecord("Dadad", "FX0001"));
    }
    // Disconnects first, then takes the camera out of the system, then drops the last reference
    // held here. The null check also serves the test that releases the camera itself; the removal
    // by key then runs a second time.
    ~ParameterNodeEnumTest() override
    {
        if (m_camera)
            m_camera->disConnect();
        m_system.removeCamera(CString(kKey));
        m_camera.reset();
        m_network.clear();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    }

    // Builds a new node object on each call, so two calls with one name share nothing but the
    // camera behind them.
    Node node(const char* name) const { return Node(m_camera, CString(name)); }
    // The register as the device holds it, in host order.
    uint32_t reg(uint64_t address)
    {
        // The same mutex is taken further down to make register reads fail.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return Dadad::Test::hostValue32(m_state->registers[address]);
    }

    CInternalSystem& m_system = CInternalSystem::getInstance();
    CFakeTransport m_cl{"CLVision"};
    CFakeNetwork& m_network = CFakeNetwork::instance();
    std::shared_ptr<SFakeDeviceState> m_state;
    TSharedPtr<CInternalCamera> m_camera;
};

TEST_F(ParameterNodeEnumTest, EntryListHoldsOnlyListedEntriesCutToTheirFieldsAndIsAppendedTo)
{
    EntryList entries;
    ASSERT_TRUE(node("TriggerSource").getEnumEntry(entries));
    // The symbol field has 64 bytes and the text field 256. Cutting to 63 and 255 characters
    // leaves the last byte, index 63 or 255, for the terminator checked below.
    const std::string cutSymbol(Fixture::kLongSymbol.substr(0, 63));
    // Line1 is invisible, Line2 not available, Line3 not implemented
    ASSERT_EQ(symbols(entries), (std::vector<std::string>{"Software", "Line0", cutSymbol}));
    // Values belong to the entries and are not positions in the list: the third listed entry has
    // value 5 because unlisted ones lie in between, such as Line1 with value 2.
    EXPECT_EQ(entries[0].value, 0u);
    EXPECT_EQ(entries[1].value, 1u);
    EXPECT_EQ(entries[2].value, 5u);
    EXPECT_EQ(std::string(entries[2].text), Fixture::kLongDescription.substr(0, 255));
    EXPECT_EQ(entries[2].symbol[63], '\0');
    EXPECT_EQ(entries[2].text[255], '\0');

    // The second call adds the same three entries behind the first three, so index 3 is "Software"
    // again. A caller reusing a list has to clear it.
    ASSERT_TRUE(node("TriggerSource").getEnumEntry(entries));
    EXPECT_EQ(entries.size(), 6u) << "not cleared first";
    EXPECT_EQ(std::string(entries[3].symbol), "Software");
}

// Stripping the first occurrence of the feature's name would give "Entry_First" and "Entry_Entry".
TEST_F(ParameterNodeEnumTest, EntriesOfAFeatureNamedLikeThePrefixKeepTheirOwnSymbols)
{
    Node entry = node("Entry");
    EntryList entries;
    ASSERT_TRUE(entry.getEnumEntry(entries));
    EXPECT_EQ(symbols(entries), (std::vector<std::string>{"First", "Entry"}));

    CString symbol;
    // Here the symbol equals both the feature's name and the prefix. Value 20 must still give
    // "Entry", and "First" must give 10.
    EXPECT_TRUE(entry.getEnumSymbolByValue(20, symbol));
    EXPECT_EQ(std::string(symbol.c_str()), "Entry");
    uint64_t value = 0;
    EXPECT_TRUE(entry.getEnumValueBySymbol(CString("First"), value));
    EXPECT_EQ(value, 10u);
    ASSERT_TRUE(entry.setEnumValueBySymbol(CString("First")));
    // Read from the fake device, so the write is seen to arrive there and not just in a node's
    // cached value.
    EXPECT_EQ(reg(0x01A0), 10u);
    EXPECT_TRUE(entry.getEnumValue(value));
    EXPECT_EQ(value, 10u);
}

TEST_F(ParameterNodeEnumTest, LookupsAnswerTrueOnlyForAListedMatch)
{
    Node source = node("TriggerSource");
    // Preset to show that a failed lookup leaves the output argument as it was; the value 99 below
    // does the same for the reverse lookup.
    CString symbol("kept");
    EXPECT_FALSE(source.getEnumSymbolByValue(2, symbol)) << "Line1 is invisible";
    EXPECT_FALSE(source.getEnumSymbolByValue(77, symbol));
    EXPECT_EQ(std::string(symbol.c_str()), "kept");
    uint64_t value = 99;
    EXPECT_FALSE(source.getEnumValueBySymbol(CString("Line2"), value)) << "not available";
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(source.getEnumSymbolByValue(1, symbol));
    EXPECT_EQ(std::string(symbol.c_str()), "Line0");
}

TEST_F(ParameterNodeEnumTest, WritesAreRefusedByTheNodeBeforeGenApiOrByGenApi)
{
    Node source = node("TriggerSource");
    CLogCapture log(KXlog4cpp::PRIORITY_DETAIL);
    presetLastError();
    // Value 2 is the invisible Line1. The node refuses it itself, and the register keeps 1, the
    // value of Line0 it started with.
    EXPECT_FALSE(source.setEnumValue(2));
    EXPECT_EQ(Vorna::Infra::getLastError(), kRefused);
    EXPECT_EQ(log.count(300, "value:[2] is invisibility. paramName:[TriggerSource]"), 1u) << log.dump();
    EXPECT_EQ(reg(0x0150), 1u) << "GenApi was not asked";

    // 77 belongs to no entry, and unlike 2 it is passed on to GenApi, whose exception becomes the
    // last error.
    EXPECT_FALSE(source.setEnumValue(77));
    EXPECT_EQ(Vorna::Infra::getLastError(), kException);
    EXPECT_EQ(log.count(300, "exception:["), 1u) << log.dump();

    // Needed again, since the failed write of 77 left kException behind.
    presetLastError();
    EXPECT_FALSE(source.setEnumValueBySymbol(CString("Line7")));
    EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched) << "an unmatched symbol records nothing";

    // a symbol that is not listed still writes when GenApi accepts it
    EXPECT_FALSE(source.setEnumValueBySymbol(CString("Line2"))) << "not available: GenApi refuses";
    EXPECT_EQ(Vorna::Infra::getLastError(), kException);
    // The one successful write of this test, so the elapsed-time line is counted once although the
    // log is never cleared.
    ASSERT_TRUE(source.setEnumValueBySymbol(CString("Software")));
    EXPECT_EQ(reg(0x0150), 0u);
    EXPECT_EQ(log.count(700, "paramName=[TriggerSource], value=[0], Elapsed-time=["), 1u) << log.dump();
}

TEST_F(ParameterNodeEnumTest, EnumerationOperationsRefuseOtherNodesAndMissingOnes)
{
    const struct
    {
        const char* feature;
        int code;
        const char* message;
    } rows[] = {
        {"Width", kRefused, "param is not EnumNode. paramName:[Width], paramType:[Int]"},
        {"NoSuchFeature", kNoNode, "is null"},
        {"GevCurrentIPAddress", kRefused, "param is not EnumNode"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.feature);
        Node feature = node(row.feature);
        uint64_t value = 3;
        EntryList entries;
        // A new capture for each row, so the count of 4 below is one message from each of the four
        // calls.
        CLogCapture log;
        EXPECT_FALSE(feature.getEnumValue(value));
        EXPECT_FALSE(feature.setEnumValue(1));
        EXPECT_FALSE(feature.setEnumValueBySymbol(CString("On")));
        EXPECT_FALSE(feature.getEnumEntry(entries));
        // Covers the last of the four calls only, as each failure may overwrite the code. That the
        // others failed for the same reason is seen from the message count.
        EXPECT_EQ(Vorna::Infra::getLastError(), row.code);
        EXPECT_EQ(log.count(300, row.message), 4u) << log.dump();
        EXPECT_EQ(value, 3u);
        EXPECT_TRUE(entries.empty());
    }
}

TEST_F(ParameterNodeEnumTest, ChildrenOfACategoryAreItsImplementedFeaturesAndALeafHasNone)
{
    NodeList children;
    ASSERT_TRUE(node("Root").getChildren(children));
    EXPECT_EQ(names(children), (std::vector<std::string>{"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                                         "AnalogControl", "TransportLayerControl", "UserSetControl",
                                                         "ChunkDataControl", "EventControl"}));
    // Copied out of the list before the same list is passed as output: appending may move the
    // elements, and a reference into it would dangle.
    const TSharedPtr<Node> imageFormat = children[1];
    ASSERT_TRUE(imageFormat->getChildren(children));
    // Root gave 8 children and ImageFormatControl adds 5, so 13 in all, the last at index 12.
    EXPECT_EQ(children.size(), 13u) << "appended after Root's";
    EXPECT_EQ(names(children).back(), "Compress");
    EXPECT_EQ(children[12]->getType(), Node::FEATURE_ENUM);

    NodeList extras;
    ASSERT_TRUE(node("Extras").getChildren(extras));
    EXPECT_EQ(names(extras), (std::vector<std::string>{"Entry", "Gamma"})) << "Unimplemented is left out";

    // Unlike a category, which appends, a leaf clears the list it is given and still returns true.
    // The 13 nodes collected above are gone afterwards.
    ASSERT_TRUE(node("Width").getChildren(children));
    EXPECT_TRUE(children.empty()) << "a leaf empties the list";
}

TEST_F(ParameterNodeEnumTest, ParentsAndSelectorsAreAppendedByName)
{
    NodeList parents;
    ASSERT_TRUE(node("Width").getParent(parents));
    EXPECT_EQ(names(parents), (std::vector<std::string>{"ImageFormatControl"}));
    // Reuses the list, so the parent of Width stays in front.
    ASSERT_TRUE(node("TriggerMode").getParent(parents));
    EXPECT_EQ(names(parents), (std::vector<std::string>{"ImageFormatControl", "TriggerControl"}));

    TVector<CString> selectors;
    selectors.push_back(CString("kept"));
    ASSERT_TRUE(node("TriggerSource").getSelectorsName(selectors));
    ASSERT_EQ(selectors.size(), 2u);
    EXPECT_EQ(std::string(selectors[1].c_str()), "TriggerSelector");
    // True means the question could be answered, not that a selector was found: the list keeps its
    // two names.
    ASSERT_TRUE(node("Width").getSelectorsName(selectors));
    EXPECT_EQ(selectors.size(), 2u) << "a feature nothing selects adds none";

    Node missing = node("NoSuchFeature");
    // All three walks fail on a missing feature; the last error is read once, after the third.
    EXPECT_FALSE(missing.getParent(parents));
    EXPECT_FALSE(missing.getSelectorsName(selectors));
    EXPECT_FALSE(missing.getChildren(parents));
    EXPECT_EQ(Vorna::Infra::getLastError(), kNoNode);
}

TEST_F(ParameterNodeEnumTest, RepresentationsNameAddressesFromHexNumbersAndOthersAreUndefined)
{
    const struct
    {
        const char* feature;
        Node::ERepresent represent;
    } rows[] = {
        {"GevCurrentIPAddress", Node::IPV4Address},
        {"GevMACAddress", Node::MACAddress},
        {"Width", Node::PureNumber},
        {"ReverseX", Node::_UndefinedRepresentation},
        {"Root", Node::_UndefinedRepresentation},
        {"NoSuchFeature", Node::_UndefinedRepresentation},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.feature);
        EXPECT_EQ(node(row.feature).getRepresentation(), row.represent);
    }
    Node boolean = node("ReverseX");
    presetLastError();
    EXPECT_EQ(boolean.getRepresentation(), Node::_UndefinedRepresentation);
    EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched) << "a type without representation is no error";

    // Only HexNumber is reinterpreted by name here. "StationMAC" becomes a MAC address,
    // "MACIPPair" holds both marks and comes out as IPV4, lower-case "ip" stays HexNumber, and
    // "DeviceIP" stays Linear because it was not hexadecimal to begin with.
    const struct
    {
        const char* name;
        Node::ERepresent in;
        Node::ERepresent out;
    } names[] = {
        {"GevPersistentGateway", Node::HexNumber, Node::IPV4Address},
        {"GevSCDA", Node::HexNumber, Node::IPV4Address},
        {"GevMCDA", Node::HexNumber, Node::IPV4Address},
        {"PersistentSubnetMask", Node::HexNumber, Node::IPV4Address},
        {"StationMAC", Node::HexNumber, Node::MACAddress},
        {"MACIPPair", Node::HexNumber, Node::IPV4Address},
        {"ip", Node::HexNumber, Node::HexNumber},
        {"DeviceIP", Node::Linear, Node::Linear},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Vorna::GenICam::specConvertForERepresentation(CString(row.name), row.in), row.out);
    }
}

TEST_F(ParameterNodeEnumTest, ValueTextsPrintEachTypeAndFailWithoutAValue)
{
    // Set first because the "True" row below depends on it.
    ASSERT_TRUE(node("ReverseX").setBoolValue(true));
    const struct
    {
        const char* feature;
        const char* text;
    } rows[] = {
        {"Gamma", "1.50000"}, {"ReverseX", "True"},           {"Width", "640"},
        {"Entry", "Entry"},   {"DeviceModelName", "Fixture"}, {"ChunkModeActive", "False"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.feature);
        CString text;
        EXPECT_TRUE(node(row.feature).getValueAsString(text));
        EXPECT_EQ(std::string(text.c_str()), row.text);
    }
    // These features have no value to print. The text is emptied and no error is recorded, so the
    // false result is the only sign.
    for (const char* feature : {"TriggerSoftware", "Root", "LUTValueAll"}) {
        SCOPED_TRACE(feature);
        const Node valueless = node(feature);
        CString text("kept");
        presetLastError();
        EXPECT_FALSE(valueless.getValueAsString(text));
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched);
    }
}

TEST_F(ParameterNodeEnumTest, AValueTextIsFalseWhenTheValueCannotBeReadOrIsNotListed)
{
    // Line1 is invisible: written through GenApi itself, which knows no visibility
    GenApi::CEnumerationPtr source(m_camera->getImpl()->getNodeMap()->_GetNode("TriggerSource"));
    // setEnumValue(2) would be refused by the node, so the value is written past it. The device
    // then holds a value that the entry list does not contain.
    source->SetIntValue(2);
    CString text("kept");
    // Contrast with a feature that has no value: here the text keeps its former content, so the
    // caller must look at the result before using it.
    EXPECT_FALSE(node("TriggerSource").getValueAsString(text));
    EXPECT_EQ(std::string(text.c_str()), "kept");

    {
        // Scoped so that the mutex is free again before the next read; a register access that
        // needs it would otherwise wait for this thread.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->failRegisters = true;
    }
    // With register reads failing, the error surfaces as a GenApi exception, and the text is again
    // left alone.
    EXPECT_FALSE(node("FrameTriggerCount").getValueAsString(text));
    EXPECT_EQ(Vorna::Infra::getLastError(), kException);
    EXPECT_EQ(std::string(text.c_str()), "kept");
}

TEST_F(ParameterNodeEnumTest, NodesHeldPastTheirCameraListNoEntriesAndWalkNothing)
{
    // Made while the camera is still connected and filed, since the test is about nodes that
    // outlive it.
    const Node root = node("Root");
    const Node source = node("TriggerSource");
    const Node width = node("Width");
    m_camera->disConnect();
    m_system.removeCamera(CString(kKey));
    // Taken before the reset. If lock() still gave a camera, one of the three nodes or the system
    // would own it, and the calls below would not meet a missing camera at all.
    const Vorna::Memory::TWeakPtr<CInternalCamera> gone = m_camera;
    m_camera.reset();
    ASSERT_FALSE(gone.lock()) << "something still holds the camera";

    presetLastError();
    NodeList nodes;
    // Walking to children or parents without a camera returns false and leaves the last error
    // alone, whereas listing entries, below, records kRefused with its own message.
    EXPECT_FALSE(root.getChildren(nodes));
    EXPECT_FALSE(width.getParent(nodes));
    EXPECT_EQ(Vorna::Infra::getLastError(), kUntouched) << "a camera gone is no error of the walk";
    EntryList entries;
    EXPECT_FALSE(source.getEnumEntry(entries));
    EXPECT_EQ(Vorna::Infra::getLastError(), kRefused);
    EXPECT_STREQ(Vorna::Infra::getErrMsg(kRefused), "cameralSptr is NULL");
    EXPECT_TRUE(entries.empty());
}

}  // namespace
