/*
 * Builds records of name and value pairs and checks lookup, update, comparison and copying. Names
 * may repeat, and lookups by name stop at the first match, which shapes both updates and equality.
 * Failures report through the last error, so the tests reset it before calls whose code they
 * check.
 */
#include "GenTL/TLInfo.h"

#include <gtest/gtest.h>

#include <Infra/Error.h>

#include "Support/PrintCapture.h"

namespace {

using Vorna::Infra::getErrMsg;
using Vorna::Infra::getLastError;
using Vorna::Infra::setLastError;
using Vorna::QXGenTL::CTLInfo;

CTLInfo record(std::initializer_list<std::pair<const char*, const char*>> metas)
{
    CTLInfo info;
    for (const auto& [name, value] : metas)
        info.addMeta(name, value);
    return info;
}

TEST(CTLInfoTest, MetasKeepTheirOrderAndLookUpsFindTheFirstOfAName)
{
    CTLInfo info = record({{"A", "1"}, {"B", "x"}, {"A", "2"}});
    EXPECT_EQ(info.getMetaCount(), 3);
    EXPECT_EQ(info.getMetaNames(), (std::vector<std::string>{"A", "B", "A"}));
    std::string value;
    ASSERT_TRUE(info.getMetaValue("A", value));
    EXPECT_EQ(value, "1");
    // Only the first A changes, at index 0; the one at index 2 keeps its value 2.
    ASSERT_TRUE(info.updateMetaValue("A", "3"));
    std::string name;
    ASSERT_TRUE(info.getMeta(0, name, value));
    EXPECT_EQ(name + "=" + value, "A=3");
    ASSERT_TRUE(info.getMeta(2, name, value));
    EXPECT_EQ(name + "=" + value, "A=2");
    EXPECT_FALSE(info.getMetaValue("a", value)) << "names are compared exactly";
}

TEST(CTLInfoTest, FailedLookUpsLeaveOutputsAndRecordAndSetTheirCode)
{
    Dadad::Test::CPrintCapture print;
    CTLInfo info = record({{"A", "1"}});
    // Both outputs start with a known word, so a failing lookup that cleared or overwrote one
    // would show.
    std::string name = "kept", value = "kept";

    setLastError(0);
    // One entry means index 0 is the only valid one. A bad index sets code 1, while an unknown
    // name sets code 2.
    EXPECT_FALSE(info.getMeta(1, name, value));
    EXPECT_EQ(getLastError(), 1);
    EXPECT_STREQ(getErrMsg(1), "metaIndex(1) invalid\n");
    EXPECT_EQ(name + value, "keptkept");

    setLastError(0);
    EXPECT_FALSE(info.getMetaValue("Missing", value));
    EXPECT_EQ(getLastError(), 2);
    EXPECT_STREQ(getErrMsg(2), "aName(Missing) not exist\n");
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(print.count("aName(Missing) not exist"), 1u);

    setLastError(0);
    EXPECT_FALSE(info.updateMetaValue("Other", "v"));
    EXPECT_EQ(getLastError(), 2);
    EXPECT_EQ(info.getMetaCount(), 1) << "a failed update appends nothing";

    setLastError(0);
    // An empty record fails by the same route as a filled one without the name.
    EXPECT_FALSE(CTLInfo().getMetaValue("A", value));
    EXPECT_EQ(getLastError(), 2);
}

TEST(CTLInfoTest, EqualityLooksThisRecordsNamesUpInTheOther)
{
    const struct
    {
        const char* what;
        CTLInfo left;
        CTLInfo right;
        bool equal;
        // Differing counts or values leave the code at 0; it becomes 2 when a name of the left
        // record isn't found in the right one.
        int error;  // last error after left == right
    } cases[] = {
        {"both empty", {}, {}, true, 0},
        {"other order", record({{"A", "1"}, {"B", "2"}}), record({{"B", "2"}, {"A", "1"}}), true, 0},
        {"one value differs", record({{"A", "1"}, {"B", "2"}}), record({{"A", "1"}, {"B", "3"}}), false, 0},
        {"counts differ", record({{"A", "1"}}), record({{"A", "1"}, {"B", "2"}}), false, 0},
        {"duplicate against a pair", record({{"A", "1"}, {"A", "1"}}), record({{"A", "1"}, {"B", "2"}}), true, 0},
        {"pair against a duplicate", record({{"A", "1"}, {"B", "2"}}), record({{"A", "1"}, {"A", "1"}}), false, 2},
    };
    // Counts are compared first, then each left name is looked up on the right, so the result can
    // depend on the side. A=1 twice against A=1, B=2 finds A both times and is equal. Swapped, B
    // has no match, which gives false and code 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setLastError(0);
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(getLastError(), c.error);
    }
}

TEST(CTLInfoTest, CopiesAreIndependent)
{
    CTLInfo original = record({{"IP Address", "10.0.0.1"}});
    CTLInfo copy(original);
    CTLInfo assigned;
    assigned = original;
    // Each copy is changed in a different way, one by value and one by length, and the original
    // must show neither change.
    ASSERT_TRUE(copy.updateMetaValue("IP Address", "10.0.0.2"));
    assigned.addMeta("MAC", "00:11:22:33:44:55");
    std::string value;
    ASSERT_TRUE(original.getMetaValue("IP Address", value));
    EXPECT_EQ(value, "10.0.0.1");
    EXPECT_EQ(original.getMetaCount(), 1);
    EXPECT_TRUE(original == CTLInfo(original));
}

}  // namespace
