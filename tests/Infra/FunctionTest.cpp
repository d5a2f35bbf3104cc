/*
 * Tests delegates that bind a free function, a member function with a raw object pointer, or a
 * member function with a shared pointer. The small classes return values that reveal which body
 * ran and with which argument. Further tests show when a delegate counts as empty, how long it
 * keeps a shared object alive, and that equality compares the way of binding as well as the
 * target.
 */
#include <Infra/Function.h>

#include <string>

#include <gtest/gtest.h>

#include <Infra/SharedPtr.h>

namespace {

using Vorna::Infra::TFunction1;
using Vorna::Infra::TFunction2;
using Vorna::Infra::TFunction6;
using Vorna::Memory::TSharedPtr;
using Vorna::Memory::TWeakPtr;

int g_freeCalls = 0;
void freeFunction(int v)
{
    // Adds the argument instead of counting, so the total proves both the call and the value
    // passed.
    g_freeCalls += v;
}
void otherFreeFunction(int)
{}

struct SBase
{
    virtual ~SBase() = default;
    virtual int name(int v) { return v; }
    // The added 100, like the 1000 below and the negation in SDerived, marks the result with the
    // method that produced it.
    int plain(int v) { return v + 100; }
    int constant(int v) const { return v + 1000; }
};

struct SDerived : SBase
{
    int name(int v) override { return -v; }
};

// A second base moves SBase inside SMulti, so member calls through it need the this-adjustment.
struct SPadding
{
    virtual ~SPadding() = default;
    long pad[3] = {1, 2, 3};
};
struct SMulti : SPadding, SBase
{};

TEST(TFunctionTest, EmptyDelegateThrowsMinusOne)
{
    TFunction1<void, int> empty;
    EXPECT_FALSE(empty.valid());
    try {
        empty(1);
        FAIL() << "an empty delegate must throw";
    } catch (int code) {
        EXPECT_EQ(-1, code);
    }
    // A null target of whichever kind leaves the delegate as empty as a default-built one, so
    // valid() covers all these cases.
    TFunction1<void, int> nullFree(static_cast<void (*)(int)>(nullptr));
    EXPECT_FALSE(nullFree.valid());
    SBase* nothing = nullptr;
    EXPECT_FALSE((TFunction1<int, int>(&SBase::plain, nothing).valid()));
    EXPECT_FALSE((TFunction1<int, int>(&SBase::plain, TSharedPtr<SBase>()).valid()));
}

TEST(TFunctionTest, CallsEveryKindOfTarget)
{
    g_freeCalls = 0;
    TFunction1<void, int> f(&freeFunction);
    f(3);
    EXPECT_EQ(3, g_freeCalls);

    SDerived derived;
    EXPECT_EQ(-5, (TFunction1<int, int>(&SBase::name, &derived)(5)));  // the override of the dynamic type
    EXPECT_EQ(105, (TFunction1<int, int>(&SBase::plain, &derived)(5)));
    const SBase constant;
    EXPECT_EQ(1005, (TFunction1<int, int>(&SBase::constant, &constant)(5)));

    SMulti multi;
    EXPECT_EQ(7, (TFunction1<int, int>(&SBase::name, &multi)(7)));
    EXPECT_EQ(107, (TFunction1<int, int>(&SBase::plain, &multi)(7)));

    TSharedPtr<SDerived> shared(new SDerived());
    // The shared pointer is to the derived class while the member is named through the base; the
    // virtual call still gives -9.
    EXPECT_EQ(-9, (TFunction1<int, int>(&SBase::name, shared)(9)));

    struct SSix
    {
        int sum(int a, int b, int c, int d, int e, const std::string& f) { return a + b + c + d + e + int(f.size()); }
    } six;
    // 1 + 2 + 3 + 4 + 5 = 15, plus 6 characters, is 21. The temporary string bound to the
    // reference lives until the full expression ends.
    EXPECT_EQ(
        21, (TFunction6<int, int, int, int, int, int, const std::string&>(&SSix::sum, &six)(1, 2, 3, 4, 5, "abcdef")));
}

TEST(TFunctionTest, SharedTargetLivesAsLongAsADelegate)
{
    TSharedPtr<SBase> owner(new SBase());
    // Observes the object without keeping it alive, so expired() tells whether a delegate still
    // owns it.
    TWeakPtr<SBase> watch(owner);
    TFunction1<int, int> first(&SBase::plain, owner);
    // From here the delegate is the only owner.
    owner.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_TRUE(first.valid());
    TFunction1<int, int> copy(first);
    // Drops the first share; the copy must hold one of its own for the object to survive.
    first = TFunction1<int, int>();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(101, copy(1));
    // assigning another kind lets go of the object at once
    copy = TFunction1<int, int>(&SBase::plain, static_cast<SBase*>(nullptr));
    EXPECT_TRUE(watch.expired());
}

TEST(TFunctionTest, EqualityFollowsTheStoredKind)
{
    SBase a;
    SBase b;
    SMulti m;
    TSharedPtr<SBase> shared(new SBase());
    using F = TFunction1<int, int>;
    struct SCase
    {
        const char* what;
        F stored;
        F probe;
        bool equal;
    };
    // The last two rows are the surprising ones: a shared and a raw binding of one object differ,
    // and an empty delegate is not even equal to another empty one.
    const SCase cases[] = {
        {"same member, same object, built apart", F(&SBase::plain, &a), F(&SBase::plain, &a), true},
        {"same member, other object", F(&SBase::plain, &a), F(&SBase::plain, &b), false},
        {"other member, same object", F(&SBase::plain, &a), F(&SBase::name, &a), false},
        {"virtual member, same object", F(&SBase::name, &a), F(&SBase::name, &a), true},
        {"const member", F(&SBase::constant, &a), F(&SBase::constant, &a), true},
        {"through a second base", F(&SBase::plain, &m), F(&SBase::plain, &m), true},
        {"shared, same object", F(&SBase::plain, shared), F(&SBase::plain, shared), true},
        {"shared stored, raw probe of the same object", F(&SBase::plain, shared), F(&SBase::plain, shared.get()),
         false},
        {"empty stored", F(), F(), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.equal, c.stored == c.probe);
        // Checked for each row so that != stays the exact opposite of ==, also for empty
        // delegates.
        EXPECT_EQ(!c.equal, c.stored != c.probe);
    }
    using G = TFunction1<void, int>;
    EXPECT_TRUE(G(&freeFunction) == G(&freeFunction));
    EXPECT_FALSE(G(&freeFunction) == G(&otherFreeFunction));
    EXPECT_FALSE(G() == G(&freeFunction));
}

TEST(TFunctionTest, CopiesHoldTheSameTarget)
{
    SDerived d;
    TFunction2<int, int, int> none;
    struct SAdd
    {
        int add(int x, int y) { return x + y; }
    } adder;
    TFunction2<int, int, int> add(&SAdd::add, &adder);
    none = add;
    EXPECT_TRUE(none == add);
    EXPECT_EQ(5, none(2, 3));
    // Self-assignment must not release the target before copying it; the call below still gives 3
    // + 4 = 7.
    none = none;
    EXPECT_EQ(7, none(3, 4));
}

}  // namespace
