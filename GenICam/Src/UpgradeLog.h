// CUpgradeLog: an upgrade task's log, bounded: its first entries, its last entries, and how many
// entries of each kind were left out between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace Vorna {
namespace GenICam {

// A transfer logs a line per block and per request, which a large file or a chatty device would let
// grow without end. The start of an upgrade (the command sequence, the first request) and its end (the
// last blocks, the progress) are what its reader needs; the lines in between are counted by kind.
//
// No lock of its own: the task guards it.
class CUpgradeLog
{
public:
    // Entries kept from the start, and from the end.
    static constexpr size_t kHeadEntries = 64;
    static constexpr size_t kTailEntries = 192;
    // Kinds of left-out entries counted apart; any further kinds count as the last one.
    static constexpr size_t kMaxKinds = 32;
    // Bytes of a kind's name.
    static constexpr size_t kMaxKindBytes = 64;

    // Appends one entry as the task formats it. Its kind is the literal text the format starts with
    // (up to the first conversion, trailing blanks dropped), or the message itself when the format
    // starts with a conversion.
    void append(const char* format, const char* message, std::string entry);
    void clear();
    // The first entries; then, when entries were left out, one line per kind in the order the kinds
    // were first left out, "(N entries "kind" left out)" at the message column and ended as an entry
    // is; then the last entries.
    std::string text() const;

private:
    size_t kindOf(const char* format, const char* message);

    std::vector<std::string> m_head;
    std::deque<std::pair<size_t, std::string>> m_tail;  // kind, entry
    std::vector<std::string> m_kinds;
    std::vector<uint64_t> m_leftOut;  // by kind
};

}  // namespace GenICam
}  // namespace Vorna
