// CString: the text type of every interface of the library; one pointer to a 32-byte storage object.
#pragma once

#include <Infra/Export.h>

namespace Vorna {
namespace Infra {

template <typename E, class Storage>
class flex_string;
template <class Storage, unsigned int Threshold>
class SmallStringOpt;
template <typename E>
class AllocatorStringStorage;

// Texts of up to 31 characters live inside the storage object; longer ones in one heap block whose
// capacity grows exactly to the need (only push_back doubles). Callers rely on capacity() and on the
// object staying one pointer, so that TVector may move it by copying its bytes.
//
// Positions and counts are characters. A position beyond the length throws std::out_of_range in at(),
// the substring constructor, substr, copy, erase, replace, the position forms of insert and compare
// (and, here, when the second position given with another string exceeds that string's length).
// operator[] is unchecked. Forms taking a const char* without a count measure it with strlen; a null
// pointer counts as the empty text in the constructors, assign and operator=.
//
// No lock: distinct objects may be used from different threads; one object may be read from several
// threads only while none of them mutates it or calls c_str() (which writes the terminating zero).
class DADAD_API CString
{
public:
    static constexpr unsigned long npos = ~0UL;

    CString();
    CString(const char* s);  // NOLINT: implicit, as the interfaces pass literals
    CString(const char* s, unsigned long n);
    CString(char c, unsigned long n);
    CString(const CString& other);
    CString(const CString& s, unsigned long pos, unsigned long n);
    ~CString();

    unsigned long size() const;
    unsigned long length() const;
    unsigned long capacity() const;
    bool empty() const;
    void reserve(unsigned long n);
    void resize(unsigned long n);
    void resize(char c, unsigned long n);
    void clear();

    char& operator[](unsigned long pos);
    const char& operator[](unsigned long pos) const;
    char& at(unsigned long pos);
    const char& at(unsigned long pos) const;
    // Writes the terminating zero, hence not const-safe across threads (see the class comment).
    const char* c_str() const;
    const char* data() const;
    // Copies min(n, length() - pos) characters to dst, without a terminating zero; returns the count.
    unsigned long copy(char* dst, unsigned long n, unsigned long pos) const;

    CString& operator=(const CString& s);
    CString& operator=(const char* s);
    CString& operator=(char c);
    CString& assign(const char* s);
    CString& assign(const char* s, unsigned long n);
    CString& assign(const CString& s);
    CString& assign(const CString& s, unsigned long pos, unsigned long n);
    // Exchanges the texts by copying them through c_str(): a zero character ends each text.
    void swap(CString& other);

    CString& append(const char* s);
    CString& append(const char* s, unsigned long n);
    CString& append(const CString& s);
    CString& append(const CString& s, unsigned long pos, unsigned long n);
    CString& operator+=(const char* s);
    CString& operator+=(const CString& s);
    CString& operator+=(char c);
    void push_back(char c);
    CString operator+(const char* s) const;
    CString operator+(const CString& s) const;

    CString& insert(unsigned long pos, const char* s);
    CString& insert(unsigned long pos, const char* s, unsigned long n);
    CString& insert(unsigned long pos, const CString& s);
    CString& insert(unsigned long pos, const CString& s, unsigned long pos2, unsigned long n);
    CString& insert(unsigned long pos, char c);
    CString& insert(unsigned long pos, char c, unsigned long n);
    CString& erase(unsigned long pos = 0, unsigned long n = npos);
    CString& replace(unsigned long pos, unsigned long n, const char* s);
    CString& replace(unsigned long pos, unsigned long n, const CString& s);
    // Replaces with the zero-terminated text starting pos2 characters into s.c_str().
    CString& replace(unsigned long pos, unsigned long n, const CString& s, unsigned long pos2);

    // Searches return npos when nothing is found.
    unsigned long find(char c, unsigned long pos = 0) const;
    unsigned long find(const char* s, unsigned long pos = 0) const;
    unsigned long find(const char* s, unsigned long pos, unsigned long n) const;
    unsigned long find(const CString& s, unsigned long pos = 0) const;
    unsigned long rfind(char c, unsigned long pos = npos) const;
    unsigned long rfind(const char* s, unsigned long pos = npos) const;
    unsigned long rfind(const char* s, unsigned long pos, unsigned long n) const;
    unsigned long rfind(const CString& s, unsigned long pos = npos) const;
    unsigned long find_first_of(char c, unsigned long pos = 0) const;
    unsigned long find_first_of(const char* s, unsigned long pos = 0) const;
    unsigned long find_first_of(const char* s, unsigned long pos, unsigned long n) const;
    unsigned long find_first_of(const CString& s, unsigned long pos = 0) const;
    unsigned long find_last_of(char c, unsigned long pos = npos) const;
    unsigned long find_last_of(const char* s, unsigned long pos = npos) const;
    unsigned long find_last_of(const char* s, unsigned long pos, unsigned long n) const;
    unsigned long find_last_of(const CString& s, unsigned long pos = npos) const;
    // A zero character inside the range ends the result.
    CString substr(unsigned long pos = 0, unsigned long n = npos) const;

    // Byte order of memcmp; of two texts with a common prefix the shorter orders first. The forms
    // with a whole CString measure it with strlen of its c_str().
    int compare(const char* s) const;
    int compare(const CString& s) const;
    int compare(unsigned long pos, unsigned long n, const char* s, unsigned long count) const;
    int compare(unsigned long pos, unsigned long n, const char* s) const;
    int compare(unsigned long pos, unsigned long n, const CString& s) const;
    int compare(unsigned long pos, unsigned long n, const CString& s, unsigned long pos2) const;

    bool operator==(const char* s) const;
    bool operator!=(const char* s) const;
    bool operator<(const char* s) const;
    bool operator<=(const char* s) const;
    bool operator>(const char* s) const;
    bool operator>=(const char* s) const;
    bool operator==(const CString& s) const;
    bool operator!=(const CString& s) const;
    bool operator<(const CString& s) const;
    bool operator<=(const CString& s) const;
    bool operator>(const CString& s) const;
    bool operator>=(const CString& s) const;

private:
    using Storage = flex_string<char, SmallStringOpt<AllocatorStringStorage<char>, 31>>;
    Storage* m_storage;
};

}  // namespace Infra
}  // namespace Vorna
