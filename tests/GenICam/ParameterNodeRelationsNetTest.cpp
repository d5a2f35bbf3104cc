// Feature nodes of the fake camera in the test network, found by unicast and connected: the category
// tree and the entry lists agree with the description an independent client downloads.
#include "GenICam/Src/InternalParameterNode.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "GenICam/Src/InternalCamera.h"
#include "Support/SystemCameras.h"
#include "Support/TestNet.h"

namespace {

using Dadad::Test::CTestNet;
using Dadad::Test::findByUnicast;
using Dadad::Test::runCommand;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::CInternalParameterNode;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

using Node = CInternalParameterNode;
using NodeList = TVector<TSharedPtr<Node>>;

// Far more than the fake camera's tree; ends the walk should a category ever contain itself.
constexpr size_t kMaxCategories = 200;

struct SDescription
{
    std::map<std::string, std::vector<std::string>> categories;  // name to its pFeature names, in order
    std::map<std::string, std::vector<std::string>> entries;     // enumeration to its entry names
};

SDescription describe(const std::string& xml)
{
    SDescription out;
    pugi::xml_document document;
    if (!document.load_string(xml.c_str()))
        return out;
    for (const pugi::xml_node& node : document.document_element().children()) {
        const std::string kind = node.name();
        const std::string name = node.attribute("Name").value();
        if (kind == "Category") {
            for (const pugi::xml_node& feature : node.children("pFeature"))
                out.categories[name].push_back(feature.text().get());
        } else if (kind == "Enumeration") {
            for (const pugi::xml_node& entry : node.children("EnumEntry"))
                out.entries[name].push_back(entry.attribute("Name").value());
        }
    }
    return out;
}

// The value arv-tool's control command printed for a feature ("Name = value ..."); empty when absent.
std::string reported(const std::string& output, const std::string& feature)
{
    const std::string key = feature + " = ";
    const size_t at = output.find(key);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + key.size();
    return output.substr(begin, output.find_first_of(" \n", begin) - begin);
}

std::vector<std::string> names(const NodeList& nodes)
{
    std::vector<std::string> out;
    for (const TSharedPtr<Node>& node : nodes)
        out.emplace_back(node->getName().c_str());
    return out;
}

class ParameterNodeRelationsNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DADAD_REQUIRE_TESTNET();
        const CTestNet& net = CTestNet::instance();
        ASSERT_FALSE(net.cameraIps().empty());
        m_ip = net.cameraIps()[0];
        const auto theirs = runCommand({"arv-tool-0.8", "-a", m_ip, "genicam"}, 60);
        ASSERT_EQ(theirs.status, 0) << theirs.output.substr(0, 200);
        m_description = describe(theirs.output);
        ASSERT_FALSE(m_description.categories.empty());
        // the unicast scan comes last: the key then names the entry that opens
        m_camera = findByUnicast(m_ip);
        ASSERT_TRUE(m_camera);
        ASSERT_TRUE(m_camera->connect(CInternalCamera::accessPermissionControl));
    }
    void TearDown() override
    {
        if (m_camera)
            m_camera->disConnect();
        if (!m_ip.empty()) {
            EXPECT_TRUE(CTestNet::instance().cameraAlive(0));
        }
    }

    Node node(const std::string& name) const { return Node(m_camera, CString(name.c_str())); }

    std::string m_ip;
    SDescription m_description;
    TSharedPtr<CInternalCamera> m_camera;
};

// Depth first from Root, as a caller walks the tree: each category's children are its pFeature
// features in document order, and every category reached from Root is reached once.
TEST_F(ParameterNodeRelationsNetTest, TheCategoryTreeFromRootIsTheDescriptionsOne)
{
    std::set<std::string> expectedReached;
    std::vector<std::string> pending{"Root"};
    while (!pending.empty() && expectedReached.size() < kMaxCategories) {
        const std::string category = pending.back();
        pending.pop_back();
        if (!expectedReached.insert(category).second)
            continue;
        for (const std::string& feature : m_description.categories[category]) {
            if (m_description.categories.count(feature) != 0)
                pending.push_back(feature);
        }
    }

    std::set<std::string> reached;
    std::vector<TSharedPtr<Node>> walk{TSharedPtr<Node>(new Node(node("Root")))};
    while (!walk.empty() && reached.size() < kMaxCategories) {
        const TSharedPtr<Node> category = walk.back();
        walk.pop_back();
        const std::string name = category->getName().c_str();
        SCOPED_TRACE(name);
        ASSERT_EQ(category->getType(), Node::FEATURE_GROUP);
        ASSERT_TRUE(reached.insert(name).second) << "reached twice";
        NodeList children;
        ASSERT_TRUE(category->getChildren(children));
        EXPECT_EQ(names(children), m_description.categories[name]);
        for (const TSharedPtr<Node>& child : children) {
            if (child->getType() == Node::FEATURE_GROUP)
                walk.push_back(child);
        }
    }
    EXPECT_EQ(reached, expectedReached);
    EXPECT_EQ(reached.count("AnalogControl"), 0u) << "a category outside Root's tree";
}

TEST_F(ParameterNodeRelationsNetTest, EntriesParentsAndValueTextsMatchTheCamera)
{
    Node pixelFormat = node("PixelFormat");
    TVector<Node::SEnumEntry> entries;
    ASSERT_TRUE(pixelFormat.getEnumEntry(entries));
    std::vector<std::string> symbols;
    for (const Node::SEnumEntry& entry : entries)
        symbols.emplace_back(entry.symbol);
    EXPECT_EQ(symbols, m_description.entries["PixelFormat"]);

    NodeList parents;
    ASSERT_TRUE(node("Width").getParent(parents));
    // its category, and the formula that reads it; in GenApi's order
    const std::vector<std::string> found = names(parents);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"ImageFormatControl", "PayloadSize"}));

    const auto control = runCommand({"arv-tool-0.8", "-a", m_ip, "control", "Width", "PixelFormat"}, 60);
    ASSERT_EQ(control.status, 0) << control.output.substr(0, 200);
    for (const char* feature : {"Width", "PixelFormat"}) {
        SCOPED_TRACE(feature);
        CString text;
        ASSERT_TRUE(node(feature).getValueAsString(text));
        EXPECT_EQ(reported(control.output, feature), text.c_str()) << control.output;
    }
}

}  // namespace
