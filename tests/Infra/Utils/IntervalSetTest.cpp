/*
 * Checks a container of half-open integer intervals by flattening it to a vector of pairs and
 * comparing that with an expected list. The expected lists are written by hand in the first tests
 * and derived from a std::set of integers in the last one. The comparison is exact, so the
 * container has to keep its intervals in ascending order, apart from each other, and merged as
 * soon as they touch. Fixtures are built with insert and read back with count and get, so a fault
 * in those calls shows up in tests of other operations too.
 */
#include "Infra/Src/Utils/IntervalSet.h"

#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Vorna::Utils::CIntervalSet;
using Intervals = std::vector<std::pair<int, int>>;

Intervals intervalsOf(const CIntervalSet& set)
{
    Intervals out;
    for (int i = 0; i < set.count(); ++i)
        out.push_back(set.get(i));
    return out;
}

CIntervalSet makeSet(const Intervals& intervals)
{
    CIntervalSet set;
    for (const auto& range : intervals)
        set.insert(range);
    return set;
}

// The intervals a plain set of integers forms.
Intervals intervalsOf(const std::set<int>& model)
{
    Intervals out;
    for (int v : model) {
        // second is exclusive, so a value equal to it extends the last interval: {0, 1, 2, 5}
        // becomes [0,3) and [5,6). Looking at the last interval is enough because std::set
        // iterates in ascending order.
        if (!out.empty() && out.back().second == v)
            ++out.back().second;
        else
            out.push_back({v, v + 1});
    }
    return out;
}

TEST(CIntervalSetTest, InsertAndEraseAgainstOneInterval)
{
    const struct
    {
        bool erase;
        std::pair<int, int> range;
        Intervals expected;
    } cases[] = {
        {false, {10, 20}, {{0, 20}}},  // touching: merged
        {false, {11, 20}, {{0, 10}, {11, 20}}},
        {false, {-5, 0}, {{-5, 10}}},
        {false, {2, 5}, {{0, 10}}},         // already inside
        {false, {-5, 15}, {{-5, 15}}},      // covers it
        {false, {5, 5}, {{0, 10}}},         // empty range
        {false, {7, 3}, {{0, 10}}},         // inverted range
        {true, {2, 5}, {{0, 2}, {5, 10}}},  // a hole
        {true, {5, 10}, {{0, 5}}},
        {true, {0, 10}, {}},
        {true, {-5, 5}, {{5, 10}}},
        {true, {-5, 15}, {}},
        {true, {10, 20}, {{0, 10}}},  // outside
        {true, {7, 3}, {{0, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.erase) + " [" + std::to_string(c.range.first) + "," +
                     std::to_string(c.range.second) + ")");
        // Each row starts from a fresh [0,10), so the rows do not depend on their order.
        CIntervalSet set = makeSet({{0, 10}});
        if (c.erase)
            set.erase(c.range);
        else
            set.insert(c.range);
        EXPECT_EQ(intervalsOf(set), c.expected);
        EXPECT_EQ(set.empty(), c.expected.empty());
    }
}

TEST(CIntervalSetTest, FindAndUnion)
{
    const CIntervalSet set = makeSet({{0, 10}, {20, 30}});
    // find gives the index of the first interval whose end is at or after the value. The exclusive
    // end counts as a hit, so 10 gives 0; 15 lies in the gap and gives 1; 31 is past the last end
    // and gives -1.
    const std::pair<int, int> finds[] = {{-3, 0}, {5, 0}, {10, 0}, {15, 1}, {20, 1}, {30, 1}, {31, -1}};
    for (const auto& f : finds) {
        SCOPED_TRACE(f.first);
        EXPECT_EQ(set.find(f.first), f.second);
    }
    EXPECT_EQ(CIntervalSet().find(0), -1);

    CIntervalSet u = makeSet({{0, 10}});
    u += makeSet({{10, 20}, {25, 30}});
    EXPECT_EQ(intervalsOf(u), (Intervals{{0, 20}, {25, 30}}));
    u += CIntervalSet();
    EXPECT_EQ(intervalsOf(u), (Intervals{{0, 20}, {25, 30}}));
    CIntervalSet fromEmpty;
    fromEmpty += u;
    EXPECT_EQ(intervalsOf(fromEmpty), intervalsOf(u));
    // Here the right side is the object being changed, so the union must cope with reading from
    // itself.
    u += u;
    EXPECT_EQ(intervalsOf(u), (Intervals{{0, 20}, {25, 30}}));
}

TEST(CIntervalSetTest, CopySwapAndClearAreIndependent)
{
    CIntervalSet a = makeSet({{0, 5}});
    CIntervalSet b = a;
    b.insert({7, 9});
    EXPECT_EQ(intervalsOf(a), (Intervals{{0, 5}}));
    a = b;
    b.clear();
    EXPECT_EQ(a.count(), 2);
    EXPECT_TRUE(b.empty());
    a.swap(b);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(intervalsOf(b), (Intervals{{0, 5}, {7, 9}}));
}

// Random operations against a plain set of integers: the intervals, and find, always agree.
TEST(CIntervalSetTest, MatchesSetModelOverRandomOperations)
{
    // The fixed seed replays the same operations on each run, so a reported operation number can
    // be reproduced.
    std::mt19937 rng(156);
    const int lowest = -40, highest = 160;
    auto value = [&] { return int(rng() % unsigned(highest - lowest)) + lowest; };
    CIntervalSet set;
    std::set<int> model;
    for (int op = 0; op < 100000; ++op) {
        const int kind = int(rng() % 10);
        const int a = value();
        // About a third of the draws give a length of 0 to 3. The others take b independently, so
        // it may lie below a; the model loops then do nothing, just as the container must ignore
        // an inverted range.
        const int b = kind == 9 ? a : value() % 3 == 0 ? a + int(rng() % 4) : value();  // short and empty ranges too
        if (kind < 5) {
            set.insert({a, b});
            for (int v = a; v < b; ++v)
                model.insert(v);
        } else if (kind < 9) {
            set.erase({a, b});
            for (int v = a; v < b; ++v)
                model.erase(v);
        } else {
            CIntervalSet other;
            std::set<int> otherModel;
            for (int k = int(rng() % 4); k > 0; --k) {
                const int lo = value(), hi = lo + int(rng() % 12);
                other.insert({lo, hi});
                for (int v = lo; v < hi; ++v)
                    otherModel.insert(v);
            }
            set += other;
            model.insert(otherModel.begin(), otherModel.end());
        }
        const Intervals expected = intervalsOf(model);
        // Stops at the first mismatch, since later operations would build on a state that already
        // differs.
        ASSERT_EQ(intervalsOf(set), expected) << "operation " << op;
        const int probe = value();
        int expectedFind = -1;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i].second >= probe) {
                expectedFind = int(i);
                break;
            }
        }
        ASSERT_EQ(set.find(probe), expectedFind) << "operation " << op << " probe " << probe;
    }
}

}  // namespace
