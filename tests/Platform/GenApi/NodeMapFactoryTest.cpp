// Loading descriptions: plain and zipped, the node map reference, and descriptions that are
// broken, hostile or oversized, which must leave an empty reference and never throw.
#include "GenApi/NodeMapFactory.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace GenApi_3_0 {
namespace {

using Dadad::Test::CMemoryPort;
using Dadad::Test::registerDescription;
using Dadad::Test::zipArchive;

// The body names Device as its port but does not define it; registerDescription has to supply that
// node, which is why the node count below is 4 and not 3.
const char* const kSmallBody = R"(
  <Category Name="Root" NameSpace="Standard"><pFeature>Width</pFeature></Category>
  <Integer Name="Width" NameSpace="Standard"><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>)";

// The reference a factory gives, empty when the description did not load.
CNodeMapRef load(EContentType type, const std::string& data)
{
    // The factory lives only for this call, so a map that comes back has to work after its factory
    // is gone.
    CNodeMapFactory factory(type, data.data(), data.size(), CacheUsage_Automatic);
    CNodeMapRef ref;
    // The device name is asked of a reference that holds no map yet, and the map made with it is
    // expected to report "Device".
    ref._Attach(factory.CreateNodeMap(ref._GetDeviceName()));
    // This reads as an implication: it fails only when the factory says it is loaded and yet no
    // map was created. A failed load passes here and the caller judges the empty reference.
    EXPECT_EQ(factory.IsLoaded() || ref._Ptr != nullptr, ref._Ptr != nullptr);
    return ref;
}

TEST(CNodeMapFactoryTest, PlainAndZippedDescriptionsGiveTheSameNodeMap)
{
    // One text feeds all three inputs, so any difference between the maps comes from the way the
    // description was packed.
    const std::string xml = registerDescription(kSmallBody);
    // The description is the second entry and its extension is in capitals, so neither taking the
    // first entry nor a case-sensitive match on ".xml" would find it.
    const std::string zipped = zipArchive({{"readme.txt", "not the description"}, {"Camera.XML", xml}});
    // A single entry with no extension at all must still be taken as the description.
    const std::string onlyEntry = zipArchive({{"description", xml}});
    for (const auto& input : {std::make_pair(ContentType_Xml, xml), std::make_pair(ContentType_ZippedXml, zipped),
                              std::make_pair(ContentType_ZippedXml, onlyEntry)}) {
        SCOPED_TRACE(input.first);
        CNodeMapRef ref = load(input.first, input.second);
        ASSERT_NE(ref._Ptr, nullptr);
        EXPECT_EQ(ref._Ptr->GetNumNodes(), 4U);  // Device, Root, Width, WidthReg
        EXPECT_EQ(ref._Ptr->GetDeviceName(), "Device");
        CMemoryPort port(0x200);
        // In big-endian order 640 is stored as the bytes 00 00 02 80 at 0x100, the address of
        // WidthReg; Width reaches them through its pValue.
        port.setU32Be(0x100, 640);
        EXPECT_TRUE(ref._Connect(&port));
        EXPECT_EQ(CIntegerPtr(ref._GetNode("Width"))->GetValue(), 640);
        // A name with the Std:: prefix must resolve to the very same node object, while an unknown
        // name gives a null pointer instead of an exception.
        EXPECT_EQ(ref._GetNode("Std::Width"), ref._GetNode("Width"));
        EXPECT_EQ(ref._GetNode("Height"), nullptr);
    }
    // the gcstring form takes exactly the bytes it holds
    CNodeMapFactory fromText(ContentType_Xml, gcstring(xml.data(), xml.size()));
    EXPECT_TRUE(fromText.IsLoaded());
}

TEST(CNodeMapFactoryTest, FailedLoadsLeaveAnEmptyReferenceWithAReason)
{
    const std::string xml = registerDescription(kSmallBody);
    struct SCase
    {
        const char* what;
        EContentType type;
        std::string data;
        const char* reason;  // part of the text GetLastError gives
    };
    // Each case pairs an input with a fragment of the expected error text, so a load that fails
    // for some other reason does not pass. The duplicate case works because kSmallBody already
    // defines Width.
    const SCase cases[] = {
        {"empty", ContentType_Xml, "", "no description data"},
        {"not XML", ContentType_Xml, "this is not a description", "XML:"},
        {"truncated", ContentType_Xml, xml.substr(0, xml.size() / 2), "XML:"},
        {"other root", ContentType_Xml, "<?xml version=\"1.0\"?><Settings/>", "not a register description"},
        {"duplicate name", ContentType_Xml,
         registerDescription(std::string(kSmallBody) + R"(<Integer Name="Width"><Value>1</Value></Integer>)"),
         "defined twice"},
        {"document type", ContentType_Xml,
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + registerDescription(""),
         "document type"},
        {"document type after a comment", ContentType_Xml,
         "<?xml version=\"1.0\"?><!-- a <tag> in a comment --><!DOCTYPE r [<!ENTITY x \"y\">]>" +
             registerDescription(""),
         "document type"},
        {"groups too deep", ContentType_Xml,
         registerDescription(std::string(40, ' ') +
                             [] {
                                 // The lambda opens 20 groups and closes all 20, so the XML is
                                 // well formed and only the depth can be the reason for refusal.
                                 std::string nested;
                                 for (int k = 0; k < 20; ++k)
                                     nested += "<Group Comment=\"g\">";
                                 for (int k = 0; k < 20; ++k)
                                     nested += "</Group>";
                                 return nested;
                             }()),
         "nested"},
        {"plain data as zip", ContentType_ZippedXml, xml, "zip:"},
        {"zip without XML", ContentType_ZippedXml, zipArchive({{"a.txt", "x"}, {"b.txt", "y"}}),
         "no entry ends in .xml"},
        {"zip of no description", ContentType_ZippedXml, zipArchive({{"a.xml", "<nothing/>"}}),
         "not a register description"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CNodeMapFactory factory(c.type, c.data.data(), c.data.size());
        EXPECT_FALSE(factory.IsLoaded());
        EXPECT_NE(factory.GetLastError().find(c.reason), gcstring::npos) << factory.GetLastError();
        CNodeMapRef ref;
        // A failed factory hands out null, and attaching null must leave the reference empty.
        ref._Attach(factory.CreateNodeMap());
        EXPECT_EQ(ref._Ptr, nullptr);
        node_vector nodes;
        // Using an empty reference has to end in an AccessException, not in a null dereference.
        EXPECT_THROW(ref._GetNodes(nodes), GenICam::AccessException);
    }
    // The size says 10 but there is no data, so the pointer has to be tested before the size is
    // believed.
    CNodeMapFactory nothing(ContentType_Xml, nullptr, 10);
    EXPECT_EQ(nothing.CreateNodeMap(), nullptr);
}

TEST(CNodeMapFactoryTest, ZipInflatingPastTheLimitIsRefused)
{
    // 17 MiB of spaces inside a valid description compress to a few kilobytes
    const std::string bomb = registerDescription(std::string(17 * 1024 * 1024, ' '));
    const std::string zipped = zipArchive({{"bomb.xml", bomb}});
    // This checks the test itself: the archive must be small, so that a refusal can only come from
    // the inflated size and not from the size of the input.
    ASSERT_LT(zipped.size(), 100U * 1024);
    CNodeMapFactory factory(ContentType_ZippedXml, zipped.data(), zipped.size());
    EXPECT_FALSE(factory.IsLoaded());
    // The text must say "larger"; a plain parse error would mean that the data had been inflated
    // in full first.
    EXPECT_NE(factory.GetLastError().find("larger"), gcstring::npos) << factory.GetLastError();
}

TEST(CNodeMapFactoryTest, TruncatedAndRandomBytesNeverThrow)
{
    const std::string xml = registerDescription(kSmallBody);
    const std::string zipped = zipArchive({{"camera.xml", xml}});
    // The fixed seed gives the same mangled inputs on every run, so a failure can be repeated.
    std::mt19937 random(99);
    for (const auto& input : {std::make_pair(ContentType_Xml, xml), std::make_pair(ContentType_ZippedXml, zipped)}) {
        // Prefixes of 0, 7, 14 and so on bytes are tried, beginning with empty input. An exception
        // from any of them would escape and fail the test.
        for (size_t cut = 0; cut < input.second.size(); cut += 7) {
            CNodeMapFactory factory(input.first, input.second.data(), cut);
            // Deleting null does nothing, so the result needs no test whether the cut input loaded
            // or not.
            delete factory.CreateNodeMap();
        }
        for (int round = 0; round < 300; ++round) {
            std::string mangled = input.second;
            // Eight positions are drawn with repetition, and a drawn byte may equal the old one,
            // so up to eight bytes change and some rounds may stay loadable.
            for (int k = 0; k < 8; ++k)
                mangled[random() % mangled.size()] = static_cast<char>(random());
            CNodeMapFactory factory(input.first, mangled.data(), mangled.size());
            INodeMap* map = factory.CreateNodeMap();
            if (map != nullptr) {
                // whatever survived must still be safe to use
                CMemoryPort port(0x200);
                map->Connect(&port);
                node_vector nodes;
                map->GetNodes(nodes);
                for (INode* node : nodes) {
                    // The try sits inside the loop, so one node that refuses its value does not
                    // keep the rest from being read.
                    try {
                        if (CValuePtr value = node)
                            value->ToString();
                    } catch (const GenICam::GenericException&) {
                    }
                }
                // The map belongs to the caller. It is deleted while port is still in scope, so it
                // is never left connected to a port that is gone.
                delete map;
            }
        }
    }
}

TEST(CNodeMapFactoryTest, OneFactoryMakesIndependentMapsUntilReleased)
{
    const std::string xml = registerDescription(R"(<Integer Name="Gain"><Value>3</Value></Integer>)");
    CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
    // The second argument says whether the call releases the description: false keeps it for the
    // next map, and true below makes this the last one.
    CNodeMapRef first(factory.CreateNodeMap("Device", false));
    CNodeMapRef second(factory.CreateNodeMap("Other", true));
    ASSERT_NE(first._Ptr, nullptr);
    ASSERT_NE(second._Ptr, nullptr);
    EXPECT_EQ(second._Ptr->GetDeviceName(), "Other");
    // Gain holds its value in the node, with no register behind it, so writing 9 in the first map
    // must leave the 3 in the second.
    CIntegerPtr(first._GetNode("Gain"))->SetValue(9);
    EXPECT_EQ(CIntegerPtr(second._GetNode("Gain"))->GetValue(), 3);
    EXPECT_EQ(factory.CreateNodeMap(), nullptr);  // released by the second call

    CNodeMapRef copy = first;
    // Only this reference lets go of the map; copy still shares it.
    first._Destroy();
    EXPECT_EQ(first._Ptr, nullptr);
    EXPECT_EQ(CIntegerPtr(copy._GetNode("Gain"))->GetValue(), 9);  // the copy keeps the map alive
}

TEST(CNodeMapFactoryTest, NullViewsThrowWhenUsed)
{
    Dadad::Test::CTestNodeMap map(kSmallBody);
    ASSERT_TRUE(map.loaded()) << map.error();
    // Width exists but is an integer, so the float view comes out empty; the mismatch shows at the
    // first use and not at the conversion.
    const CFloatPtr notFloat = map.node("Width");
    EXPECT_FALSE(notFloat.IsValid());
    EXPECT_TRUE(notFloat == nullptr);
    EXPECT_THROW(notFloat->GetValue(), GenICam::LogicalErrorException);
    // Here the node itself is absent. The view made from null is just as empty, and using it must
    // throw as well.
    const CIntegerPtr missing = map.node("Missing");
    EXPECT_THROW(missing->GetValue(), GenICam::GenericException);
    EXPECT_TRUE(map.get<IInteger>("Width").IsValid());
}

}  // namespace
}  // namespace GenApi_3_0
