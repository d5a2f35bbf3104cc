// The integrated camera's symbol tables: each value of an enumerated feature with the entry symbol the
// camera uses for it, and the lookups both ways.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorna {
namespace GenICam {
namespace Detail {

struct SSymbolEntry
{
    uint64_t value;
    const char* symbol;
};

// Searched in entry order; no two entries share a value or a symbol.
struct SSymbolTable
{
    const SSymbolEntry* entries;
    size_t count;
};

// GigE Vision pixel-format codes under their GigE Vision 1.x names.
extern const SSymbolTable kPixelFormatTable;
extern const SSymbolTable kGevGVSPExtendedIDModeTable;
extern const SSymbolTable kTriggerSelectorTable;
extern const SSymbolTable kTriggerModeTable;
extern const SSymbolTable kTriggerSourceTable;
extern const SSymbolTable kTriggerActivationTable;
extern const SSymbolTable kLineSelectorTable;
extern const SSymbolTable kLineSourceTable;
extern const SSymbolTable kUserOutputSelectorTable;

// The symbol of the first entry of the value; null when the table lacks it.
const char* symbolOf(const SSymbolTable& table, uint64_t value);
// The value of the first entry whose symbol equals symbol exactly; false, value untouched, when none does.
bool valueOf(const SSymbolTable& table, const char* symbol, uint64_t& value);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
