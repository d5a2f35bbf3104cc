// The text type of the GenApi layer's interface (GenICam's gcstring) and its vector.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace GenICam_3_0 {

// A value-semantic string. It converts to const char* implicitly, as callers of this interface
// expect; the pointer lives as long as the string and is invalidated by any change of it.
class gcstring
{
public:
    // Equal to std::string's value, because the find methods hand back its results unchanged.
    static constexpr size_t npos = std::string::npos;

    gcstring() = default;
    // Null becomes an empty string, since building a std::string from null is undefined. The
    // constructor is implicit, so literals can be passed wherever a gcstring is expected.
    gcstring(const char* text)
        : m_text(text != nullptr ? text : "")
    {}
    // Copies exactly count bytes, embedded zeros included, so count must not exceed the readable
    // buffer. With a null text the count is ignored.
    gcstring(const char* text, size_t count)
        : m_text(text != nullptr ? std::string(text, count) : std::string())
    {}
    gcstring(size_t count, char ch)
        : m_text(count, ch)
    {}
    gcstring(const std::string& text)
        : m_text(text)
    {}
    gcstring(std::string&& text)
        : m_text(std::move(text))
    {}

    // A reader of the bare pointer stops at the first zero byte, while size() counts them all:
    // gcstring("a\0b", 3) has size 3 but reads as "a" through this pointer.
    operator const char*() const { return m_text.c_str(); }
    const char* c_str() const { return m_text.c_str(); }
    size_t size() const { return m_text.size(); }
    size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    void clear() { m_text.clear(); }
    // Growing with the default fill adds zero bytes that count towards the size: "abc" resized to
    // 5 has size 5 and no longer equals "abc".
    void resize(size_t count, char ch = '\0') { m_text.resize(count, ch); }

    // Unchecked: index size() yields the terminating zero and anything beyond is undefined,
    // whereas at() throws std::out_of_range. Both return a copy, so characters cannot be changed
    // through them.
    char operator[](size_t index) const { return m_text[index]; }
    char at(size_t index) const { return m_text.at(index); }

    gcstring& operator+=(const gcstring& other)
    {
        m_text += other.m_text;
        return *this;
    }
    gcstring& operator+=(const char* text)
    {
        if (text != nullptr)
            m_text += text;
        return *this;
    }
    gcstring& operator+=(char ch)
    {
        m_text += ch;
        return *this;
    }
    gcstring& append(const gcstring& other) { return *this += other; }
    gcstring& append(const char* text, size_t count)
    {
        if (text != nullptr)
            m_text.append(text, count);
        return *this;
    }

    // An empty search text, which a null pointer also converts to, matches at pos as long as pos
    // is not past the end.
    size_t find(const gcstring& what, size_t pos = 0) const { return m_text.find(what.m_text, pos); }
    size_t find(char ch, size_t pos = 0) const { return m_text.find(ch, pos); }
    size_t rfind(const gcstring& what, size_t pos = npos) const { return m_text.rfind(what.m_text, pos); }
    // Throws std::out_of_range for a start beyond the end, as std::string does.
    gcstring substr(size_t pos = 0, size_t count = npos) const { return gcstring(m_text.substr(pos, count)); }
    int compare(const gcstring& other) const { return m_text.compare(other.m_text); }

    const std::string& str() const { return m_text; }

    friend bool operator==(const gcstring& a, const gcstring& b) { return a.m_text == b.m_text; }
    // Null equals no string, not even an empty one, although gcstring(nullptr) is itself empty.
    // The operators != build on this, so comparing with null through them yields true.
    friend bool operator==(const gcstring& a, const char* b) { return b != nullptr && a.m_text == b; }
    friend bool operator==(const char* a, const gcstring& b) { return b == a; }
    friend bool operator!=(const gcstring& a, const gcstring& b) { return !(a == b); }
    friend bool operator!=(const gcstring& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const gcstring& b) { return !(b == a); }
    friend bool operator<(const gcstring& a, const gcstring& b) { return a.m_text < b.m_text; }
    friend bool operator>(const gcstring& a, const gcstring& b) { return a.m_text > b.m_text; }
    friend gcstring operator+(const gcstring& a, const gcstring& b) { return gcstring(a.m_text + b.m_text); }
    friend gcstring operator+(const gcstring& a, const char* b)
    {
        // Works on a copy so that a stays unchanged; a null b adds nothing, as in operator+=.
        gcstring result(a);
        result += b;
        return result;
    }
    friend gcstring operator+(const char* a, const gcstring& b)
    {
        gcstring result(a);
        result += b;
        return result;
    }

private:
    // The only state, so the implicit copy and move are those of std::string and each copy owns
    // its text.
    std::string m_text;
};

using gcstring_vector = std::vector<gcstring>;

}  // namespace GenICam_3_0

namespace GenICam = GenICam_3_0;
