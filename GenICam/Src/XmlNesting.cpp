#include "GenICam/Src/XmlNesting.h"

#include <algorithm>

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

constexpr std::string_view::size_type kNone = std::string_view::npos;

// Where the construct that starts at `at` ends (one past its closing text); kNone when it runs to the
// end of text.
std::string_view::size_type skipPast(std::string_view text, std::string_view::size_type at, std::string_view close)
{
    const std::string_view::size_type found = text.find(close, at);
    return found == kNone ? kNone : found + close.size();
}

// The '>' that ends the start tag opened at `at`. A quote opens a value only right after '=' (blanks
// between allowed), as a parser reads attributes; an unquoted value ends at '>' like the tag.
std::string_view::size_type startTagEnd(std::string_view text, std::string_view::size_type at)
{
    char quote = 0;
    char previous = 0;
    for (std::string_view::size_type i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if ((c == '"' || c == '\'') && previous == '=')
            quote = c;
        else if (c == '>')
            return i;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            previous = c;
    }
    return kNone;
}

bool startsWith(std::string_view text, std::string_view::size_type at, std::string_view prefix)
{
    return text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

size_t xmlElementDepth(std::string_view text, size_t limit)
{
    size_t depth = 0;
    size_t deepest = 0;
    std::string_view::size_type at = text.find('<');
    while (at != kNone && deepest <= limit) {
        std::string_view::size_type next = kNone;
        if (startsWith(text, at, "<!--")) {
            next = skipPast(text, at + 4, "-->");
        } else if (startsWith(text, at, "<![CDATA[")) {
            next = skipPast(text, at + 9, "]]>");
        } else if (startsWith(text, at, "<!") || startsWith(text, at, "<?")) {
            next = skipPast(text, at + 2, ">");
        } else if (startsWith(text, at, "</")) {
            depth -= std::min<size_t>(depth, 1);
            next = skipPast(text, at + 2, ">");
        } else {
            const std::string_view::size_type end = startTagEnd(text, at);
            // an empty element is a level too, one that closes at once
            deepest = std::max(deepest, depth + 1);
            if (end == kNone || text[end - 1] != '/')
                ++depth;
            next = end == kNone ? kNone : end + 1;
        }
        at = next == kNone ? kNone : text.find('<', next);
    }
    return std::min(deepest, limit + 1);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
