/*
 * Implements a string class as one pointer to a heap-allocated storage object that does the actual
 * text handling. The methods add what callers rely on: null pointers read as empty text in most
 * places, positions past the end raise std::out_of_range, and counts are cut to what is there.
 * Overloads for characters, C strings and other strings mostly reduce to one version taking a
 * pointer and a length. Searches and comparisons are done here, directly on the characters.
 */
#include <Infra/String.h>

#include <cstring>
#include <stdexcept>

#include "Infra/Src/FlexString.h"

namespace Vorna {
namespace Infra {

static_assert(sizeof(CString) == sizeof(void*), "CString is one pointer: TVector moves it by its bytes");
static_assert(sizeof(SmallStringOpt<AllocatorStringStorage<char>, 31>) == 32, "the storage object is 32 bytes");

namespace {

[[noreturn]] void outOfRange()
{
    throw std::out_of_range("");
}

// Together with orEmpty this makes a null pointer behave as "", with a length that matches.
unsigned long lengthOf(const char* s)
{
    return s == nullptr ? 0 : std::strlen(s);
}

const char* orEmpty(const char* s)
{
    return s == nullptr ? "" : s;
}

// Cuts a requested count to the characters left, as in shorter(n, length() - pos). The callers
// check pos against the length first; otherwise the subtraction would wrap to a huge number.
unsigned long shorter(unsigned long a, unsigned long b)
{
    return a < b ? a : b;
}

}  // namespace

CString::CString()
    : m_storage(new Storage())
{}

CString::CString(const char* s)
    : m_storage(new Storage(orEmpty(s), lengthOf(s)))
{}

// Takes n characters as they are, zeros included, so s must have that many. With a null s the
// count is ignored.
CString::CString(const char* s, unsigned long n)
    : m_storage(s == nullptr ? new Storage() : new Storage(s, n))
{}

CString::CString(char c, unsigned long n)
    : m_storage(new Storage())
{
    m_storage->resize(n, c);
}

CString::CString(const CString& other)
    : m_storage(new Storage(*other.m_storage))
{}

// The pointer starts as null and the storage is created only after the check, so nothing is left
// behind when the constructor throws: the destructor does not run in that case.
CString::CString(const CString& s, unsigned long pos, unsigned long n)
    : m_storage(nullptr)
{
    if (pos > s.length())
        outOfRange();
    m_storage = new Storage(s.data() + pos, shorter(n, s.length() - pos));
}

CString::~CString()
{
    delete m_storage;
    m_storage = nullptr;
}

unsigned long CString::size() const
{
    return m_storage->size();
}

unsigned long CString::length() const
{
    return m_storage->size();
}

unsigned long CString::capacity() const
{
    return m_storage->capacity();
}

bool CString::empty() const
{
    return m_storage->size() == 0;
}

void CString::reserve(unsigned long n)
{
    m_storage->reserve(n);
}

void CString::resize(unsigned long n)
{
    m_storage->resize(n, '\0');
}

// The character comes first here, the count first in the storage. Both convert to each other
// silently, so a mix-up would still compile.
void CString::resize(char c, unsigned long n)
{
    m_storage->resize(n, c);
}

void CString::clear()
{
    m_storage->resize(0, '\0');
}

// pos is not checked here; at() is the version that throws.
char& CString::operator[](unsigned long pos)
{
    return m_storage->begin()[pos];
}

const char& CString::operator[](unsigned long pos) const
{
    return m_storage->begin()[pos];
}

// Unlike insert or erase, which accept a position equal to the length, this needs an existing
// character, so pos == length() throws.
char& CString::at(unsigned long pos)
{
    if (pos >= length())
        outOfRange();
    return m_storage->begin()[pos];
}

const char& CString::at(unsigned long pos) const
{
    if (pos >= length())
        outOfRange();
    return m_storage->begin()[pos];
}

const char* CString::c_str() const
{
    return m_storage->c_str();
}

const char* CString::data() const
{
    // In a const method the pointer is const but not the object it points to, so the cast is what
    // selects the const begin().
    return static_cast<const Storage*>(m_storage)->begin();
}

// Returns the number of characters copied and writes no terminator. With pos equal to the length
// it copies nothing and returns 0.
unsigned long CString::copy(char* dst, unsigned long n, unsigned long pos) const
{
    if (pos > length())
        outOfRange();
    const unsigned long count = shorter(n, length() - pos);
    if (count != 0)
        std::memcpy(dst, data() + pos, count);
    return count;
}

// Assigns the storage's value and not the pointer, so each string goes on owning its own storage
// object.
CString& CString::operator=(const CString& s)
{
    *m_storage = *s.m_storage;
    return *this;
}

CString& CString::operator=(const char* s)
{
    return assign(s);
}

CString& CString::operator=(char c)
{
    m_storage->assignChar(c);
    return *this;
}

CString& CString::assign(const char* s)
{
    m_storage->assign(orEmpty(s), lengthOf(s));
    return *this;
}

// A null s assigns empty text whatever n says; otherwise n characters are taken, zeros included.
CString& CString::assign(const char* s, unsigned long n)
{
    if (s == nullptr)
        n = 0;
    m_storage->assign(orEmpty(s), n);
    return *this;
}

CString& CString::assign(const CString& s)
{
    m_storage->assign(s.c_str(), s.length());
    return *this;
}

CString& CString::assign(const CString& s, unsigned long pos, unsigned long n)
{
    if (pos > s.length())
        outOfRange();
    m_storage->assign(s.data() + pos, shorter(n, s.length() - pos));
    return *this;
}

void CString::swap(CString& other)
{
    if (this == &other)
        return;
    const CString former(*this);
    assign(other.c_str());
    other.assign(former.c_str());
}

// Appends up to the terminator of s; a null s adds nothing.
CString& CString::append(const char* s)
{
    m_storage->append(orEmpty(s), lengthOf(s));
    return *this;
}

CString& CString::append(const char* s, unsigned long n)
{
    m_storage->append(s, s == nullptr ? 0 : n);
    return *this;
}

CString& CString::append(const CString& s)
{
    const char* text = s.c_str();
    m_storage->append(text, s.length());
    return *this;
}

CString& CString::append(const CString& s, unsigned long pos, unsigned long n)
{
    if (pos > s.length())
        outOfRange();
    m_storage->append(s.data() + pos, shorter(n, s.length() - pos));
    return *this;
}

CString& CString::operator+=(const char* s)
{
    return append(s);
}

CString& CString::operator+=(const CString& s)
{
    return append(s);
}

CString& CString::operator+=(char c)
{
    m_storage->push_back(c);
    return *this;
}

void CString::push_back(char c)
{
    m_storage->push_back(c);
}

// Reserves the full length first, so that the two appends need not grow the storage. The left side
// is added by length and keeps embedded zeros.
CString CString::operator+(const char* s) const
{
    CString sum;
    const unsigned long n = lengthOf(s);
    sum.reserve(length() + n);
    sum.append(data(), length());
    sum.append(s, n);
    return sum;
}

CString CString::operator+(const CString& s) const
{
    CString sum;
    sum.reserve(length() + s.length());
    sum.append(data(), length());
    sum.append(s.data(), s.length());
    return sum;
}

CString& CString::insert(unsigned long pos, const char* s)
{
    return insert(pos, s, lengthOf(s));
}

// The position is checked even when s is null and nothing gets inserted. pos == length() is
// allowed and appends.
CString& CString::insert(unsigned long pos, const char* s, unsigned long n)
{
    if (pos > length())
        outOfRange();
    if (s != nullptr)
        m_storage->insert(pos, s, n);
    return *this;
}

CString& CString::insert(unsigned long pos, const CString& s)
{
    const char* text = s.c_str();
    return insert(pos, text, s.length());
}

CString& CString::insert(unsigned long pos, const CString& s, unsigned long pos2, unsigned long n)
{
    if (pos2 > s.length())
        outOfRange();
    return insert(pos, s.data() + pos2, shorter(n, s.length() - pos2));
}

CString& CString::insert(unsigned long pos, char c)
{
    // The character has no terminator after it, so its length of 1 must be given. The searches for
    // a single character do the same.
    return insert(pos, &c, 1);
}

CString& CString::insert(unsigned long pos, char c, unsigned long n)
{
    if (pos > length())
        outOfRange();
    // Count and character change places between this method and the storage.
    m_storage->insert(pos, n, c);
    return *this;
}

CString& CString::erase(unsigned long pos, unsigned long n)
{
    if (pos > length())
        outOfRange();
    m_storage->erase(pos, n);
    return *this;
}

// A null s counts as empty text, so nothing takes the place of the range.
CString& CString::replace(unsigned long pos, unsigned long n, const char* s)
{
    if (pos > length())
        outOfRange();
    m_storage->replace(pos, n, orEmpty(s), lengthOf(s));
    return *this;
}

CString& CString::replace(unsigned long pos, unsigned long n, const CString& s)
{
    if (pos > length())
        outOfRange();
    const char* text = s.c_str();
    m_storage->replace(pos, n, text, s.length());
    return *this;
}

CString& CString::replace(unsigned long pos, unsigned long n, const CString& s, unsigned long pos2)
{
    if (pos2 > s.length())
        outOfRange();
    return replace(pos, n, s.c_str() + pos2);
}

unsigned long CString::find(char c, unsigned long pos) const
{
    return find(&c, pos, 1);
}

unsigned long CString::find(const char* s, unsigned long pos) const
{
    return find(s, pos, lengthOf(s));
}

// Returns the first match at or after pos, or npos. Testing n > sz first keeps sz - n from
// wrapping: with sz 5 and n 2 the last possible start is 3, so pos 4 finds nothing. Empty text
// matches at pos itself, and returning there also avoids reading s[0] of a null s.
unsigned long CString::find(const char* s, unsigned long pos, unsigned long n) const
{
    const unsigned long sz = length();
    if (n > sz || pos > sz - n)
        return npos;
    if (n == 0)
        return pos;
    const char* text = data();
    for (unsigned long i = pos; i + n <= sz; ++i) {
        if (text[i] == s[0] && std::memcmp(text + i, s, n) == 0)
            return i;
    }
    return npos;
}

unsigned long CString::find(const CString& s, unsigned long pos) const
{
    const char* text = s.c_str();
    return find(text, pos, s.length());
}

unsigned long CString::rfind(char c, unsigned long pos) const
{
    return rfind(&c, pos, 1);
}

unsigned long CString::rfind(const char* s, unsigned long pos) const
{
    return rfind(s, pos, lengthOf(s));
}

// Returns the last match that starts at or before pos. A larger pos is cut to the last possible
// start: with sz 5, n 2 and pos 100 the search begins at 3. Empty text matches at that start.
unsigned long CString::rfind(const char* s, unsigned long pos, unsigned long n) const
{
    const unsigned long sz = length();
    if (n > sz)
        return npos;
    const unsigned long start = shorter(pos, sz - n);
    if (n == 0)
        return start;
    const char* text = data();
    // Counts down to 0 inclusive with an unsigned index: the test sees the value before the
    // decrement, so i is 0 in the last round and the loop then ends.
    for (unsigned long i = start + 1; i-- > 0;) {
        if (text[i] == s[0] && std::memcmp(text + i, s, n) == 0)
            return i;
    }
    return npos;
}

unsigned long CString::rfind(const CString& s, unsigned long pos) const
{
    const char* text = s.c_str();
    return rfind(text, pos, s.length());
}

unsigned long CString::find_first_of(char c, unsigned long pos) const
{
    return find_first_of(&c, pos, 1);
}

unsigned long CString::find_first_of(const char* s, unsigned long pos) const
{
    return find_first_of(s, pos, lengthOf(s));
}

// Looks for any one of the n characters at s, not for the sequence. An empty set returns before
// memchr, so s may be null then.
unsigned long CString::find_first_of(const char* s, unsigned long pos, unsigned long n) const
{
    const unsigned long sz = length();
    if (pos > sz || n == 0)
        return npos;
    const char* text = data();
    for (unsigned long i = pos; i < sz; ++i) {
        if (std::memchr(s, text[i], n) != nullptr)
            return i;
    }
    return npos;
}

unsigned long CString::find_first_of(const CString& s, unsigned long pos) const
{
    const char* text = s.c_str();
    return find_first_of(text, pos, s.length());
}

unsigned long CString::find_last_of(char c, unsigned long pos) const
{
    return find_last_of(&c, pos, 1);
}

unsigned long CString::find_last_of(const char* s, unsigned long pos) const
{
    return find_last_of(s, pos, lengthOf(s));
}

// Searches backwards from pos, or from the last character if pos is beyond it. The early return
// for an empty string keeps sz - 1 from wrapping.
unsigned long CString::find_last_of(const char* s, unsigned long pos, unsigned long n) const
{
    const unsigned long sz = length();
    if (sz == 0 || n == 0)
        return npos;
    const char* text = data();
    for (unsigned long i = shorter(pos, sz - 1) + 1; i-- > 0;) {
        if (std::memchr(s, text[i], n) != nullptr)
            return i;
    }
    return npos;
}

unsigned long CString::find_last_of(const CString& s, unsigned long pos) const
{
    const char* text = s.c_str();
    return find_last_of(text, pos, s.length());
}

// The result ends at the first zero within the range: from the five characters 'a', 'b', 0, 'c',
// 'd', substr(0, 5) gives "ab". pos == length() gives an empty string; a larger one throws.
CString CString::substr(unsigned long pos, unsigned long n) const
{
    if (pos > length())
        outOfRange();
    const unsigned long count = shorter(n, length() - pos);
    const char* from = data() + pos;
    const void* zero = count == 0 ? nullptr : std::memchr(from, '\0', count);
    const unsigned long kept =
        zero == nullptr ? count : static_cast<unsigned long>(static_cast<const char*>(zero) - from);
    return CString(from, kept);
}

// Compares the common length as unsigned bytes and lets the length decide a tie: "ab" against
// "abc" gives -1. Only the sign of the result has a meaning, since memcmp may return other values
// than -1 and 1.
int CString::compare(const char* s) const
{
    const unsigned long m = lengthOf(s);
    const unsigned long len = length();
    const unsigned long common = shorter(len, m);
    const int r = common == 0 ? 0 : std::memcmp(data(), s, common);
    if (r != 0)
        return r;
    return len < m ? -1 : (len > m ? 1 : 0);
}

int CString::compare(const CString& s) const
{
    return compare(s.c_str());
}

// Compares at most n characters from pos with the count characters at s. For "hello" with pos 1
// and n 3 against "el", the range "ell" agrees in the first 2 characters and is longer, so the
// result is 1.
int CString::compare(unsigned long pos, unsigned long n, const char* s, unsigned long count) const
{
    if (pos > length())
        outOfRange();
    const unsigned long range = shorter(n, length() - pos);
    const unsigned long common = shorter(range, count);
    const int r = common == 0 ? 0 : std::memcmp(data() + pos, s, common);
    if (r != 0)
        return r;
    return range > count ? 1 : (range < count ? -1 : 0);
}

int CString::compare(unsigned long pos, unsigned long n, const char* s) const
{
    return compare(pos, n, orEmpty(s), lengthOf(s));
}

int CString::compare(unsigned long pos, unsigned long n, const CString& s) const
{
    const char* text = s.c_str();
    return compare(pos, n, text, s.length());
}

int CString::compare(unsigned long pos, unsigned long n, const CString& s, unsigned long pos2) const
{
    if (pos2 > s.length())
        outOfRange();
    return compare(pos, n, s.c_str() + pos2);
}

// The operators for C strings rest on compare, so a null s equals an empty string and sorts before
// any other.
bool CString::operator==(const char* s) const
{
    return compare(s) == 0;
}

bool CString::operator!=(const char* s) const
{
    return !(*this == s);
}

bool CString::operator<(const char* s) const
{
    return compare(s) < 0;
}

bool CString::operator>=(const char* s) const
{
    return !(*this < s);
}

bool CString::operator>(const char* s) const
{
    return compare(s) > 0;
}

bool CString::operator<=(const char* s) const
{
    return !(*this > s);
}

bool CString::operator==(const CString& s) const
{
    return compare(s) == 0;
}

bool CString::operator!=(const CString& s) const
{
    return !(*this == s);
}

bool CString::operator<(const CString& s) const
{
    return compare(s) < 0;
}

bool CString::operator>(const CString& s) const
{
    return s < *this;
}

bool CString::operator<=(const CString& s) const
{
    return !(*this > s);
}

bool CString::operator>=(const CString& s) const
{
    return !(*this < s);
}

}  // namespace Infra
}  // namespace Vorna
