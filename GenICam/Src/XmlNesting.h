// Detail::xmlElementDepth: how deep the elements of an XML text nest, found without parsing it, so
// that a file can be refused before a recursive parser descends into it.
#pragma once

#include <cstddef>
#include <string_view>

namespace Vorna {
namespace GenICam {
namespace Detail {

// The deepest nesting of elements in text, at most limit + 1 (the scan stops there). Every start tag
// opens a level, which "/>" or an end tag closes; comments and CDATA sections are
// skipped to their ends, declarations and processing instructions to the next '>', and a '>' inside
// a quoted attribute value ends no tag. A tag cut off at the end of text counts as opened. Never
// below what a parser nests for the same text.
size_t xmlElementDepth(std::string_view text, size_t limit);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
