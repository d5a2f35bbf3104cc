/*
 * Pins down how the vector grows, copies, clears and releases its storage, using element types
 * that reveal mistakes. Plain integers show the capacity steps, strings show that contents
 * survive, and an instance counter and shared pointers show whether elements are constructed and
 * destroyed in balance.
 */
#include <Infra/Vector.h>

#include <string>

#include <gtest/gtest.h>

#include <Infra/SharedPtr.h>
#include <Infra/String.h>

namespace {

using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::TSharedPtr;

// Counts live instances; relocatable by its bytes, as TVector requires.
struct SCounted
{
    // Shared by all instances, so the test that uses it has to bring it back to 0.
    static int s_live;
    explicit SCounted(int v)
        : value(v)
    {
        ++s_live;
    }
    // A copy counts as an instance of its own, since its destructor will subtract one too.
    SCounted(const SCounted& o)
        : value(o.value)
    {
        ++s_live;
    }
    ~SCounted() { --s_live; }
    int value;
};
int SCounted::s_live = 0;

TEST(TVectorTest, CapacityDoublesFromOne)
{
    TVector<int> v;
    EXPECT_EQ(nullptr, v.begin());
    EXPECT_EQ(0u, v.capacity());
    // Capacity after each push. It changes only when the vector is full: the fifth push takes it
    // from 4 to 8, the ninth from 8 to 16.
    const size_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        SCOPED_TRACE(i);
        v.push_back(static_cast<int>(i));
        EXPECT_EQ(i + 1, v.size());
        EXPECT_EQ(expected[i], v.capacity());
    }
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(static_cast<int>(i), v[i]);
}

TEST(TVectorTest, CopyKeepsTheSourceCapacity)
{
    TVector<CString> v;
    v.push_back("a");
    v.push_back("b");
    v.push_back("a string that is too long to be kept inline");
    TVector<CString> copy(v);
    EXPECT_EQ(3u, copy.size());
    EXPECT_EQ(4u, copy.capacity());
    EXPECT_TRUE(copy[2] == v[2]);

    TVector<CString> assigned;
    assigned.push_back("x");
    assigned = v;
    EXPECT_EQ(3u, assigned.size());
    EXPECT_EQ(4u, assigned.capacity());
    // Self-assignment: releasing the old elements before copying would lose the very strings to be
    // copied.
    assigned = assigned;
    EXPECT_TRUE(assigned[0] == "a");
}

TEST(TVectorTest, ClearKeepsStorageDestroyFreesIt)
{
    {
        TVector<SCounted> v;
        for (int i = 0; i < 5; ++i)
            v.push_back(SCounted(i));
        EXPECT_EQ(5, SCounted::s_live);
        v.clear();
        EXPECT_EQ(0, SCounted::s_live);
        EXPECT_EQ(0u, v.size());
        // Five pushes grew the storage through 1, 2 and 4 to 8, and clear leaves it at that.
        EXPECT_EQ(8u, v.capacity());
        v.push_back(SCounted(7));
        v.destroy();
        EXPECT_EQ(0, SCounted::s_live);
        EXPECT_EQ(nullptr, v.begin());
        EXPECT_EQ(nullptr, v.end());
        EXPECT_EQ(0u, v.capacity());
        // A destroyed vector can be filled again. This element is left for the destructor at the
        // end of the scope, which the last check covers.
        v.push_back(SCounted(8));
    }
    EXPECT_EQ(0, SCounted::s_live);
}

TEST(TVectorTest, GrowthLeavesSharedCountsAlone)
{
    TSharedPtr<int> shared(new int(5));
    TVector<TSharedPtr<int>> v;
    for (int i = 0; i < 9; ++i) {
        v.push_back(shared);
        // The local pointer counts as one and the vector holds i + 1 copies, so after the first
        // push the count is 2. Growth that copied elements without destroying the old ones would
        // raise it further.
        EXPECT_EQ(i + 2, shared.use_count());
    }
    v.clear();
    EXPECT_EQ(1, shared.use_count());
}

// A reference to one of the vector's own elements stays usable while the storage moves.
TEST(TVectorTest, PushBackOfOwnElementWhileGrowing)
{
    TVector<CString> v;
    v.push_back("first element, long enough for a heap block");
    for (int i = 0; i < 6; ++i)
        v.push_back(v[0]);  // grows at sizes 1, 2 and 4
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_TRUE(v[i] == "first element, long enough for a heap block");

    TVector<TSharedPtr<int>> shared;
    shared.push_back(TSharedPtr<int>(new int(3)));
    shared.push_back(shared[0]);
    shared.push_back(shared[1]);
    // Three elements share the integer; the temporary that was pushed first is gone.
    EXPECT_EQ(3, shared[0].use_count());
    EXPECT_EQ(3, *shared[2]);
}

}  // namespace
