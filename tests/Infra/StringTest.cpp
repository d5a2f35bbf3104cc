/*
 * Tests a string that keeps up to 31 characters inline and longer texts in a heap block, comparing
 * content, capacity and allocation counts with fixed expectations. Replaced global operators count
 * allocations, which separates the two storage modes. Tables cover growth, searching and
 * comparing, further tests cover bad positions and edits that read from the string's own text, and
 * a random run checks the edits against std::string. Contents are mostly read through text, which
 * goes by length and so keeps embedded zero characters.
 */
#include <Infra/String.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

// Counts the global allocations of this program, so the tests can tell inline texts from heap blocks.
namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    // Relaxed order is enough, as the counter is only a number and no other data depends on it.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer null for zero bytes, while operator new must return a usable pointer, so
    // at least one byte is requested.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Both forms of delete are replaced along with new, so that memory from malloc is handed back to
// free.
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using Vorna::Infra::CString;

// Takes a plain function pointer, so the callers' lambdas cannot capture anything and passing them
// allocates nothing that would distort the count.
long allocationsDuring(void (*work)())
{
    const long before = g_allocations.load();
    work();
    return g_allocations.load() - before;
}

std::string text(const CString& s)
{
    return std::string(s.data(), s.length());
}

TEST(CStringTest, InlineCapacityAndHeapGrowth)
{
    struct SCase
    {
        const char* what;
        // Each case builds its string in a function, so the steps that lead to a capacity stand
        // next to the expected numbers.
        CString (*make)();
        unsigned long length;
        unsigned long capacity;
    };
    const SCase cases[] = {
        {"default", [] { return CString(); }, 0, 31},
        {"31 characters stay inline", [] { return CString('a', 31); }, 31, 31},
        {"32 characters go to the heap", [] { return CString(std::string(32, 'a').c_str()); }, 32, 32},
        {"push_back on 31 doubles",
         [] {
             CString s('a', 31);
             // Single-character growth doubles the capacity: 31 becomes 62 although 32 would do,
             // which spares repeated push_back calls from reallocating each time.
             s.push_back('b');
             return s;
         },
         32, 62},
        {"operator+= char on 31 doubles",
         [] {
             CString s('a', 31);
             s += 'b';
             return s;
         },
         32, 62},
        {"append of one on 31 is exact",
         [] {
             CString s('a', 31);
             // Appending a text reserves just what is needed, so the same one-character growth
             // ends at 32 here.
             s.append("b");
             return s;
         },
         32, 32},
        {"reserve 100 on empty",
         [] {
             CString s;
             s.reserve(100);
             return s;
         },
         0, 100},
        {"clear returns to inline",
         [] {
             CString s;
             s.reserve(100);
             s.clear();
             return s;
         },
         0, 31},
        {"reserve never shrinks",
         [] {
             CString s;
             s.reserve(100);
             s.reserve(40);
             return s;
         },
         0, 100},
        {"erase to 31 returns to inline",
         [] {
             CString s('a', 40);
             // Removes everything from position 31 on, 9 of the 40 characters; what is left fits
             // inline again and the capacity drops to 31.
             s.erase(31);
             return s;
         },
         31, 31},
        {"shorter assign returns to inline",
         [] {
             CString s('a', 40);
             s.assign("abc");
             return s;
         },
         3, 31},
        {"resize above 31 is exact",
         [] {
             CString s("ab");
             // The fill character comes before the length, the reverse of std::string::resize.
             s.resize('x', 40);
             return s;
         },
         40, 40},
        {"copy of a heap string is exact",
         [] {
             CString s('a', 40);
             s.reserve(100);
             // The copy is sized by the 40 characters in use, not by the 100 reserved in the
             // source.
             return CString(s);
         },
         40, 40},
        {"operator+ reserves the sum once", [] { return CString('a', 20) + CString('b', 20); }, 40, 40},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CString s = c.make();
        EXPECT_EQ(c.length, s.length());
        EXPECT_EQ(c.capacity, s.capacity());
        // The terminator must stand at the length in both storage modes, whichever edit came last.
        EXPECT_EQ('\0', s.c_str()[s.length()]);
    }
}

TEST(CStringTest, ShortTextsCostOneAllocationLongOnesTwo)
{
    // The single allocation is the storage object itself, because a CString holds no more than a
    // pointer; a text above 31 characters adds a second one.
    EXPECT_EQ(1, allocationsDuring([] { CString s('a', 31); }));
    EXPECT_EQ(1, allocationsDuring([] { CString s("exactly thirty-one characters!!"); }));
    EXPECT_EQ(2, allocationsDuring([] { CString s("thirty-two characters of text!!!"); }));
    // 5 plus 16 characters make 21, so the append stays inline and costs no further allocation.
    EXPECT_EQ(1, allocationsDuring([] {
                  CString s("short");
                  s.append(" and still short");
              }));
    // 5 plus 28 characters make 33, which is past the inline limit, so the append adds a heap
    // block.
    EXPECT_EQ(2, allocationsDuring([] {
                  CString s("short");
                  s.append(" and now too long for inline");
              }));
    // copying an inline string copies its storage object only
    static CString s_inline("inline");
    // s_inline is static because a lambda without captures can still use it, and it is built
    // before the counting starts.
    EXPECT_EQ(1, allocationsDuring([] { CString copy(s_inline); }));
    EXPECT_EQ(sizeof(void*), sizeof(CString));
}

TEST(CStringTest, CopyAssignmentReusesOnlyALargerBlock)
{
    CString target('t', 50);
    target.reserve(100);
    const CString longSource('s', 40);
    // The block of 100 is larger than the 40 characters need, so it is kept and the capacity does
    // not shrink.
    target = longSource;
    EXPECT_EQ(100UL, target.capacity());
    EXPECT_EQ(std::string(40, 's'), text(target));

    const CString shortSource("short");
    // A source that fits inline gives up the heap block, however large it is, and the capacity
    // falls from 100 to 31.
    target = shortSource;
    EXPECT_EQ(31UL, target.capacity());
    EXPECT_EQ("short", text(target));

    CString exact('e', 40);  // capacity 40 is not strictly larger than 40
    exact = longSource;
    EXPECT_EQ(40UL, exact.capacity());
    target = target;
    EXPECT_EQ("short", text(target));
}

TEST(CStringTest, ResizeAssignAndSingleCharacter)
{
    CString s("ab");
    s.resize('x', 40);
    EXPECT_EQ("ab" + std::string(38, 'x'), text(s));
    // Shrinking keeps the first character and ignores the fill; the string also leaves its heap
    // block.
    s.resize('x', 1);
    EXPECT_EQ("a", text(s));
    EXPECT_EQ(31UL, s.capacity());
    // Without a fill character the new places hold zeros, which count towards the length.
    s.resize(3);
    EXPECT_EQ(std::string("a\0\0", 3), text(s));

    CString c('z', 45);
    c = 'q';
    EXPECT_EQ("q", text(c));
    c = CString();
    c = 'r';
    EXPECT_EQ("r", text(c));

    CString n("kept");
    // The cast selects the const char* overload. A null text is taken as an empty one, and so is a
    // null with a count of 5 below.
    n = static_cast<const char*>(nullptr);
    EXPECT_TRUE(n.empty());
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(CString(nullptr, 5).empty());
}

TEST(CStringTest, SearchEdgeCases)
{
    const unsigned long npos = CString::npos;
    const CString abc("abc");
    const CString abcabc("abcabc");
    const CString empty;
    struct SCase
    {
        const char* what;
        unsigned long got;
        unsigned long expected;
    };
    // An empty text is found at any start up to the length, 3 here, but not at 4. For rfind the
    // start limits where a match may begin: "bc" from 4 is found at 4, while from 3 the match at 4
    // is too late and the one at 1 is taken.
    const SCase cases[] = {
        {"find empty at the end", abc.find("", 3), 3},
        {"find empty past the end", abc.find("", 4), npos},
        {"find from npos", abc.find("a", npos), npos},
        {"rfind c from npos", abcabc.rfind('c', npos), 5},
        {"rfind bc from 4", abcabc.rfind("bc", 4), 4},
        {"rfind bc from 3", abcabc.rfind("bc", 3), 1},
        {"rfind empty", abc.rfind("", npos), 3},
        {"rfind longer than text", abc.rfind("abcd"), npos},
        {"find_last_of on empty", empty.find_last_of("abc"), npos},
        {"find_first_of past the end", abc.find_first_of("a", 4), npos},
        {"find_first_of of nothing", abc.find_first_of(""), npos},
        {"find_first_of at the end", abc.find_first_of("c", 3), npos},
        {"find_last_of from 1", abcabc.find_last_of("c", 1), npos},
        {"find_last_of cb", abcabc.find_last_of("cb"), 5},
        {"find CString", abcabc.find(CString("ca")), 2},
        {"find counted", abcabc.find("bcx", 0, 2), 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.got);
    }
}

TEST(CStringTest, CompareOrdersByBytesThenLength)
{
    struct SCase
    {
        const char* left;
        const char* right;
        int sign;
    };
    const SCase cases[] = {
        {"ab", "abc", -1}, {"abcd", "abc", 1}, {"abd", "abc", 1}, {"abc", "abc", 0},
        {"", "", 0},       {"", "a", -1},      {"\xff", "a", 1},  // bytes compare unsigned
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const CString left(c.left);
        const int r = left.compare(c.right);
        // Reduces the result to -1, 0 or 1, as the table fixes only the sign when differing bytes
        // decide.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0));
        // The operators must agree with compare; some take a const char* and others a CString, so
        // both kinds of overload are used.
        EXPECT_EQ(c.sign == 0, left == c.right);
        EXPECT_EQ(c.sign < 0, left < CString(c.right));
        EXPECT_EQ(c.sign > 0, left > CString(c.right));
        EXPECT_EQ(c.sign <= 0, left <= c.right);
        EXPECT_EQ(c.sign >= 0, left >= CString(c.right));
    }
    // When one text is the start of the other, the result is exactly -1 or 1 and not the
    // difference in length.
    EXPECT_EQ(-1, CString("ab").compare("abc"));
    EXPECT_EQ(1, CString("abcd").compare("abc"));
    EXPECT_EQ(0, CString("xabcx").compare(1, 3, "abc"));
    // Position 1 with 4 characters selects "abcx", which is longer than "abc"; with 2 characters,
    // as in the next check, "ab" is shorter.
    EXPECT_EQ(1, CString("xabcx").compare(1, 4, "abc", 3));
    EXPECT_EQ(-1, CString("xabcx").compare(1, 2, "abc", 3));
    // The last argument is a position in the second string: from 2 on, "zzabc" reads "abc".
    EXPECT_EQ(0, CString("xabcx").compare(1, 3, CString("zzabc"), 2));
}

TEST(CStringTest, PositionsBeyondTheLengthThrow)
{
    const CString abc("abc");
    CString s("abc");
    char buffer[8];
    // at needs an existing character, so it already throws at the length.
    EXPECT_THROW(abc.at(3), std::out_of_range);
    EXPECT_NO_THROW(abc.at(2));
    // A position equal to the length is valid for substr and yields an empty text; only the one
    // after it throws.
    EXPECT_EQ("", text(abc.substr(3, 1)));
    EXPECT_THROW(abc.substr(4, 1), std::out_of_range);
    EXPECT_THROW(CString(abc, 4, 1), std::out_of_range);
    EXPECT_THROW(abc.copy(buffer, 1, 4), std::out_of_range);
    EXPECT_THROW(s.erase(4, 1), std::out_of_range);
    EXPECT_THROW(s.replace(4, 1, "x"), std::out_of_range);
    EXPECT_THROW(s.insert(4, "x"), std::out_of_range);
    EXPECT_THROW(s.insert(4, 'x', 2), std::out_of_range);
    EXPECT_THROW(abc.compare(4, 1, "x"), std::out_of_range);
    // the second position, given with another string, is checked as well
    EXPECT_THROW(s.append(abc, 4, 1), std::out_of_range);
    EXPECT_THROW(s.assign(abc, 4, 1), std::out_of_range);
    EXPECT_THROW(s.insert(0, abc, 4, 1), std::out_of_range);
    EXPECT_THROW(s.replace(0, 1, abc, 4), std::out_of_range);
    EXPECT_THROW(abc.compare(0, 1, abc, 4), std::out_of_range);
    // The failed edits above must have left the text alone, so positions have to be checked before
    // anything is changed.
    EXPECT_EQ("abc", text(s));
    // The count of 5 is cut to the 2 characters after position 1. Only those two bytes are
    // compared, as the rest of the buffer is not set.
    EXPECT_EQ(2UL, abc.copy(buffer, 5, 1));
    EXPECT_EQ(0, std::memcmp(buffer, "bc", 2));
}

TEST(CStringTest, EditingItsOwnTextIsSafe)
{
    CString s("0123456789012345678");  // 19 characters: doubling crosses into heap mode
    // The result of 38 characters no longer fits inline, so the source text has to survive the
    // move to a heap block.
    s.append(s);
    EXPECT_EQ("01234567890123456780123456789012345678", text(s));
    // Reads the last 8 of the 38 characters from the string's own block, which the append to 46
    // has to outgrow; the source must be copied before the old block goes.
    s.append(s.c_str() + 30, 8);
    EXPECT_EQ("0123456789012345678012345678901234567812345678", text(s));
    CString t("abcdef");
    t.insert(2, t);
    EXPECT_EQ("ababcdefcdef", text(t));
    // At this point t + 6 reads "efcdef". Putting its 6 characters in place of "bab" shifts the
    // tail that the source lies in, so moving the tail first would spoil the source.
    t.replace(1, 3, t.c_str() + 6);
    EXPECT_EQ("aefcdefcdefcdef", text(t));
    // The source is the end of the string itself, so the characters move to the front within
    // overlapping memory.
    t.assign(t.c_str() + 7);
    EXPECT_EQ("cdefcdef", text(t));
    CString u('u', 31);
    // The character comes from the string that has to grow from 31 to 32, so it must still be
    // readable when it is written.
    u.push_back(u[0]);
    EXPECT_EQ(std::string(32, 'u'), text(u));
}

TEST(CStringTest, SubstrAndSwapStopAtZeroCharacters)
{
    const CString withZero("ab\0cd", 5);
    EXPECT_EQ(5UL, withZero.length());
    // The counted constructor kept all 5 characters, but substr ends at the zero and gives "ab";
    // starting behind the zero gives "cd".
    EXPECT_EQ("ab", text(withZero.substr(0, 5)));
    EXPECT_EQ("cd", text(withZero.substr(3)));

    CString left(withZero);
    CString right(std::string(40, 'r').c_str());
    left.swap(right);
    EXPECT_EQ(std::string(40, 'r'), text(left));
    // swap cuts the text at its zero in the same way, so right receives 2 characters and not 5.
    EXPECT_EQ("ab", text(right));
}

// Random edits against std::string: every operation must leave the same text and a sound capacity.
TEST(CStringTest, RandomEditsMatchTheStandardString)
{
    // The fixed seed repeats the same edits in every run, so the round, step and op in a failure
    // message lead back to the same state.
    std::mt19937 random(20240601);
    const char* const pool = "abcdefghij0123456789ABCDEFGHIJabcdefghij0123456789ABCDEFGHIJ0123456789";
    for (int round = 0; round < 200; ++round) {
        CString s;
        std::string expected;
        for (int step = 0; step < 60; ++step) {
            const unsigned long len = expected.size();
            // The position may equal the length but not exceed it, so the edits below do not
            // throw.
            const unsigned long pos = len == 0 ? 0 : random() % (len + 1);
            const unsigned long n = random() % 40;
            // The pool has 70 characters; the largest start, 29, plus the largest count, 39, gives
            // 68 and stays inside it.
            const char* source = pool + random() % 30;
            const int op = static_cast<int>(random() % 9);
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " op " << op);
            switch (op) {
            case 0:
                s.append(source, n);
                expected.append(source, n);
                break;
            case 1:
                s.insert(pos, source, n);
                expected.insert(pos, source, n);
                break;
            case 2:
                s.erase(pos, n);
                expected.erase(pos, n);
                break;
            case 3:
                s.replace(pos, n, CString(source, n % 20));
                expected.replace(pos, n, source, n % 20);
                break;
            case 4:
                s.assign(source, n);
                expected.assign(source, n);
                break;
            case 5:
                s.push_back(source[0]);
                expected.push_back(source[0]);
                break;
            case 6:
                s.insert(pos, 'z', n % 5);
                // The standard string takes the count before the character, CString the other way
                // round.
                expected.insert(pos, n % 5, 'z');
                break;
            case 7: {
                // Gives s a separate source object for the position and count overload, while the
                // standard string appends from itself.
                const CString copy(s);
                s.append(copy, pos, n);
                expected.append(expected, pos, n);
                break;
            }
            default:
                s.resize('r', n * 2);
                expected.resize(n * 2, 'r');
                break;
            }
            ASSERT_EQ(expected, text(s));
            ASSERT_GE(s.capacity(), s.length());
            ASSERT_EQ('\0', s.c_str()[s.length()]);
            // pos was drawn before the edit and may now lie past the end, where substr would
            // throw, so the needle then comes from the start. An empty text gives an empty needle,
            // which both strings must treat alike.
            const std::string needle = expected.substr(pos < expected.size() ? pos : 0, 3);
            // The start positions may lie beyond the text, and a miss is compared directly, so
            // npos must have the same value in both classes.
            ASSERT_EQ(expected.find(needle, n % 7), s.find(needle.c_str(), n % 7));
            ASSERT_EQ(expected.rfind(needle, n), s.rfind(needle.c_str(), n));
            ASSERT_EQ(expected.find_first_of("aZ5", n), s.find_first_of("aZ5", n));
            ASSERT_EQ(expected.find_last_of("aZ5", n), s.find_last_of("aZ5", n));
        }
    }
}

}  // namespace
