/*
 * Keeps a log bounded by holding its first entries for good and its latest ones in a sliding tail.
 * An entry pushed out of the tail survives as a count under its kind, and text() prints those
 * counts between head and tail.
 */
#include "GenICam/Src/UpgradeLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Vorna {
namespace GenICam {
namespace {

// Where the task's entries start their message, after the time stamp.
constexpr size_t kMessageColumn = 30;

// The kind is the format's fixed text before the first %, so "block %u sent" gives "block". A
// format such as "%s" has none, and the message stands in. Trailing white space goes after the cut
// to length, since the cut may expose some.
std::string kindText(const char* format, const char* message)
{
    const char* percent = std::strchr(format, '%');
    std::string kind = percent == nullptr ? std::string(format) : std::string(format, percent);
    if (kind.find_first_not_of(" \t\r\n") == std::string::npos)
        kind = message;
    kind.resize(std::min(kind.size(), CUpgradeLog::kMaxKindBytes));
    const size_t end = kind.find_last_not_of(" \t\r\n");
    kind.resize(end == std::string::npos ? 0 : end + 1);
    return kind;
}

}  // namespace

size_t CUpgradeLog::kindOf(const char* format, const char* message)
{
    const std::string kind = kindText(format, message);
    const auto known = std::find(m_kinds.begin(), m_kinds.end(), kind);
    if (known != m_kinds.end())
        return static_cast<size_t>(known - m_kinds.begin());
    // With the table full, further kinds share the last slot, which bounds the table and keeps the
    // index valid.
    if (m_kinds.size() == kMaxKinds)
        return kMaxKinds - 1;
    m_kinds.push_back(kind);
    m_leftOut.push_back(0);
    return m_kinds.size() - 1;
}

void CUpgradeLog::append(const char* format, const char* message, std::string entry)
{
    if (m_head.size() < kHeadEntries) {
        m_head.push_back(std::move(entry));
        return;
    }
    m_tail.emplace_back(kindOf(format, message), std::move(entry));
    if (m_tail.size() <= kTailEntries)
        return;
    // Counted before the pop, which discards the index of the kind.
    ++m_leftOut[m_tail.front().first];
    m_tail.pop_front();
}

// All four go together: tail entries hold indexes into the kind table, and m_leftOut runs parallel
// to it.
void CUpgradeLog::clear()
{
    m_head.clear();
    m_tail.clear();
    m_kinds.clear();
    m_leftOut.clear();
}

std::string CUpgradeLog::text() const
{
    std::string text;
    for (const std::string& entry : m_head)
        text += entry;
    // entries leave the tail in the order they reached it, and so do their kinds
    for (size_t kind = 0; kind < m_leftOut.size(); ++kind) {
        if (m_leftOut[kind] == 0)
            continue;
        char count[32] = {};
        std::snprintf(count, sizeof(count), "%" PRIu64, m_leftOut[kind]);
        text += std::string(kMessageColumn, ' ') + "(" + count + " entries \"" + m_kinds[kind] + "\" left out)\n\r\n";
    }
    for (const auto& entry : m_tail)
        text += entry.second;
    return text;
}

}  // namespace GenICam
}  // namespace Vorna
