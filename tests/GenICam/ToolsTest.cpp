/*
 * Checks the static helpers of CTools: lookups by interface or node type, byte order conversion,
 * address formatting, string splitting and temporary file names. The helpers take plain values, so
 * most tests are tables of input and expected output. The last two tests work on real files in
 * /tmp and remove what they create, because the file name helper also creates the file it names.
 */
#include "GenICam/Src/Tools.h"

#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Vorna::GenICam::CTools;

TEST(CToolsTest, ClassIdsOfTheInterfaceTypes)
{
    // Types 0, 1, 2, 3 and 5 have ids of their own. Type 4 and the numbers outside the range,
    // including -1, end at "Local", so the lookup has to cope with any int and never index past a
    // table.
    const struct
    {
        int type;
        const char* clsid;
    } rows[] = {{0, "GigeVision"},  {1, "USB3Vision"}, {2, "CLVision"}, {3, "PCIeVision"}, {4, "Local"},
                {5, "GenTLVision"}, {6, "Local"},      {255, "Local"},  {-1, "Local"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(CTools::getClassId(row.type), row.clsid);
    }
    // Types 0 and 3 start at 0x200, while 2 and 5 give all bits set.
    EXPECT_EQ(CTools::getFirstURLAddr(0), 0x200u);
    EXPECT_EQ(CTools::getFirstURLAddr(3), 0x200u);
    EXPECT_EQ(CTools::getFirstURLAddr(2), 0xFFFFFFFFu);
    EXPECT_EQ(CTools::getFirstURLAddr(5), 0xFFFFFFFFu);
}

TEST(CToolsTest, ByteOrderOnThisLittleEndianHost)
{
    // The expected values below hold only on a little-endian host, so the test stops here on any
    // other.
    ASSERT_FALSE(CTools::isHostOrderBigEndian());
    // Big-endian conversions swap the bytes here, 12 34 becoming 34 12. The little-endian ones
    // further down must return their input unchanged.
    EXPECT_EQ(CTools::bigEndianToHost16(0x1234), 0x3412);
    EXPECT_EQ(CTools::hostToBigEndian32(0x11223344u), 0x44332211u);
    EXPECT_EQ(CTools::bigEndianToHost64(0x0102030405060708ul), 0x0807060504030201ul);
    EXPECT_EQ(CTools::littleEndianToHost32(0x11223344u), 0x11223344u);
    EXPECT_EQ(CTools::hostToLittleEndian64(0x0102030405060708ul), 0x0102030405060708ul);
}

TEST(CToolsTest, NetipNtoaTakesTheFirstOctetFromTheLowestByte)
{
    char text[16] = "untouched";
    // Puts 192 in the lowest byte and 10 in the highest, 0x0A01A8C0 as a number, which must print
    // as 192.168.1.10.
    const uint32_t stored = 192u | (168u << 8) | (1u << 16) | (10u << 24);
    // The limit is the longest possible text, 15 characters plus the terminator. A size of 15 is
    // therefore refused even though this address needs just 13 bytes, and a refusal must not touch
    // the buffer.
    EXPECT_EQ(CTools::netip_ntoa(stored, text, 15), nullptr);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(CTools::netip_ntoa(stored, text, sizeof(text)), text);
    EXPECT_STREQ(text, "192.168.1.10");
    EXPECT_STREQ(CTools::netip_ntoa(0xFFFFFFFFu, text, sizeof(text)), "255.255.255.255");
    EXPECT_EQ(CTools::netip_ntoa(stored, nullptr, 16), nullptr);
}

TEST(CToolsTest, SplitStrKeepsEmptyPieces)
{
    // Each separator yields a piece on both of its sides, even an empty one: "a..b" gives three
    // pieces and "a." gives two. The empty text is the exception and gives none.
    const struct
    {
        const char* text;
        std::vector<std::string> pieces;
    } rows[] = {{"", {}},          {"a..b", {"a", "", "b"}}, {"abc", {"abc"}},
                {"a.", {"a", ""}}, {".a", {"", "a"}},        {"file.xml.zip", {"file", "xml", "zip"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The entry already present shows that splitStr appends to the vector and does not clear
        // it.
        std::vector<std::string> pieces{"kept"};
        CTools::splitStr(row.text, ".", pieces);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), row.pieces.begin(), row.pieces.end());
        EXPECT_EQ(pieces, expected);
    }
}

TEST(CToolsTest, InnerTypesOfTheNodeInterfaces)
{
    // Integer, float, enumeration, boolean, string, command, category and register nodes have
    // codes of their own. The last three rows have none and give 0.
    const struct
    {
        GenApi::EInterfaceType type;
        uint32_t code;
    } rows[] = {{GenApi::intfIInteger, 0x10000004},
                {GenApi::intfIFloat, 0x20000001},
                {GenApi::intfIEnumeration, 0x30000001},
                {GenApi::intfIBoolean, 0x40000001},
                {GenApi::intfIString, 0x50000002},
                {GenApi::intfICommand, 0x60000001},
                {GenApi::intfICategory, 0x70000001},
                {GenApi::intfIRegister, 0x80000001},
                {GenApi::intfIPort, 0},
                {GenApi::intfIValue, 0},
                {GenApi::intfIEnumEntry, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(CTools::strToInnerType(row.type), row.code);
    }
}

TEST(CToolsTest, GeneratedFileNamesAreFreshFilesOfTheCaller)
{
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const std::string name = CTools::generateFileName();
        // Stops before an empty name is used as a path below.
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.compare(0, 12, "/tmp/tmpXML_"), 0) << name;
        EXPECT_NE(name.find("_" + std::to_string(::getpid()) + "_"), std::string::npos) << name;
        struct stat info
        {};
        // lstat does not follow links, so a symbolic link at this name would fail the regular-file
        // check.
        ASSERT_EQ(::lstat(name.c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
        // The file is deleted after each round, so distinct names cannot come from the helper
        // merely stepping around files that still exist.
        names.insert(name);
        ::unlink(name.c_str());
    }
    EXPECT_EQ(names.size(), 3u);
}

TEST(CToolsTest, APlantedLinkAtTheNextNameIsNotFollowed)
{
    // the name after this one differs only in its sequence number: plant links at the next few
    const std::string first = CTools::generateFileName();
    ASSERT_FALSE(first.empty());
    ::unlink(first.c_str());
    const size_t cut = first.rfind('_');
    const unsigned long sequence = std::stoul(first.substr(cut + 1));
    // This path is never created. A link to it dangles, so opening the link with creation and
    // following it would bring the file into being, which the access check would then find.
    const std::string victim = "/tmp/toolstest-victim." + std::to_string(::getpid());
    std::vector<std::string> planted;
    // With a sequence of 5, links are planted at 6, 7 and 8, so the next call meets one even if a
    // few numbers are used up.
    for (unsigned long next = sequence + 1; next <= sequence + 3; ++next) {
        planted.push_back(first.substr(0, cut + 1) + std::to_string(next));
        ASSERT_EQ(::symlink(victim.c_str(), planted.back().c_str()), 0);
    }
    const std::string name = CTools::generateFileName();
    // The links go before the next assertion, so a failure there leaves none of them in /tmp.
    for (const std::string& link : planted)
        ::unlink(link.c_str());
    ASSERT_FALSE(name.empty());
    // a clock tick between the two calls changes the name anyway; either way the victim stays absent
    EXPECT_EQ(::access(victim.c_str(), F_OK), -1);
    struct stat info
    {};
    ASSERT_EQ(::lstat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    ::unlink(name.c_str());
}

}  // namespace
