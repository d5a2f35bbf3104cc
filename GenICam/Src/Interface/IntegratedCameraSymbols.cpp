/*
 * Translates between numeric codes and the symbol names of camera features, in both directions.
 * Each feature has a constant array of pairs, and an exported table holds a pointer to that array
 * with its length. symbolOf and valueOf take such a table and search it from the front, so one
 * pair of functions serves every feature, and a code or name has meaning only together with its
 * table.
 */
#include "GenICam/Src/Interface/IntegratedCameraSymbols.h"

#include <cstring>
#include <iterator>

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

constexpr SSymbolEntry kPixelFormats[] = {
    {0x01010037, "Mono1p"},          {0x01020038, "Mono2p"},          {0x01040039, "Mono4p"},
    {0x01080001, "Mono8"},           {0x01080002, "Mono8S"},          {0x01100003, "Mono10"},
    {0x010C0004, "Mono10Packed"},    {0x01100005, "Mono12"},          {0x010C0006, "Mono12Packed"},
    {0x01100025, "Mono14"},          {0x01100007, "Mono16"},          {0x01080008, "BayerGR8"},
    {0x01080009, "BayerRG8"},        {0x0108000A, "BayerGB8"},        {0x0108000B, "BayerBG8"},
    {0x0110000C, "BayerGR10"},       {0x0110000D, "BayerRG10"},       {0x0110000E, "BayerGB10"},
    {0x0110000F, "BayerBG10"},       {0x01100010, "BayerGR12"},       {0x01100011, "BayerRG12"},
    {0x01100012, "BayerGB12"},       {0x01100013, "BayerBG12"},       {0x010C0026, "BayerGR10Packed"},
    {0x010C0027, "BayerRG10Packed"}, {0x010C0028, "BayerGB10Packed"}, {0x010C0029, "BayerBG10Packed"},
    {0x010C002A, "BayerGR12Packed"}, {0x010C002B, "BayerRG12Packed"}, {0x010C002C, "BayerGB12Packed"},
    {0x010C002D, "BayerBG12Packed"}, {0x0110002E, "BayerGR16"},       {0x0110002F, "BayerRG16"},
    {0x01100030, "BayerGB16"},       {0x01100031, "BayerBG16"},       {0x012000FF, "Mono1c"},
    {0x02180014, "RGB8Packed"},      {0x02180015, "BGR8Packed"},      {0x02200016, "RGBA8Packed"},
    {0x02200017, "BGRA8Packed"},     {0x02300018, "RGB10Packed"},     {0x02300019, "BGR10Packed"},
    {0x0230001A, "RGB12Packed"},     {0x0230001B, "BGR12Packed"},     {0x020C001E, "YUV411Packed"},
    {0x0210001F, "YUV422Packed"},    {0x02180021, "RGB8Planar"},      {0x02300022, "RGB10Planar"},
    {0x02300023, "RGB12Planar"},     {0x02300024, "RGB16Planar"},
};
// Adding or removing a format stops the build until this count is changed with it.
static_assert(std::size(kPixelFormats) == 50, "the pixel formats named");

// Shared by the trigger mode and extended ID mode tables below, so a change here reaches both
// features.
constexpr SSymbolEntry kOffOn[] = {{0, "Off"}, {1, "On"}};
constexpr SSymbolEntry kTriggerSelectors[] = {{0, "FrameStart"}, {1, "AcquisitionStart"}, {2, "LineStart"}};
// Here 0 is "Software", while in kLineSelectors 0 is "Line0"; from 1 to 6 both give the line of
// that number.
constexpr SSymbolEntry kTriggerSources[] = {{0, "Software"}, {1, "Line1"}, {2, "Line2"}, {3, "Line3"},
                                            {4, "Line4"},    {5, "Line5"}, {6, "Line6"}};
constexpr SSymbolEntry kTriggerActivations[] = {{0, "RisingEdge"}, {1, "FallingEdge"}};
constexpr SSymbolEntry kLineSelectors[] = {{0, "Line0"}, {1, "Line1"}, {2, "Line2"}, {3, "Line3"},
                                           {4, "Line4"}, {5, "Line5"}, {6, "Line6"}};
// The same name can have another number elsewhere: "UserOutput0" is 3 here and 0 in
// kUserOutputSelectors.
constexpr SSymbolEntry kLineSources[] = {{0, "ExposureActive"}, {1, "FrameTriggerWait"},       {2, "Timer0Active"},
                                         {3, "UserOutput0"},    {4, "AcquisitionTriggerWait"}, {5, "LightTrigger"}};
constexpr SSymbolEntry kUserOutputSelectors[] = {
    {0, "UserOutput0"}, {1, "UserOutput1"}, {2, "UserOutput2"}, {3, "UserOutput3"}, {4, "UserOutput4"}};

// Taking the array by reference lets N be deduced, so the count follows the array. The result
// points into the array and copies nothing, which holds because the arrays last as long as the
// program.
template <size_t N>
constexpr SSymbolTable table(const SSymbolEntry (&entries)[N])
{
    return {entries, N};
}

}  // namespace

const SSymbolTable kPixelFormatTable = table(kPixelFormats);
const SSymbolTable kGevGVSPExtendedIDModeTable = table(kOffOn);
const SSymbolTable kTriggerSelectorTable = table(kTriggerSelectors);
const SSymbolTable kTriggerModeTable = table(kOffOn);
const SSymbolTable kTriggerSourceTable = table(kTriggerSources);
const SSymbolTable kTriggerActivationTable = table(kTriggerActivations);
const SSymbolTable kLineSelectorTable = table(kLineSelectors);
const SSymbolTable kLineSourceTable = table(kLineSources);
const SSymbolTable kUserOutputSelectorTable = table(kUserOutputSelectors);

// Compares the whole value and returns the first match. With kTriggerSourceTable, 2 gives "Line2"
// and 7 runs past the last entry and gives a null pointer, which the caller has to test for. The
// text is a literal and must not be freed.
const char* symbolOf(const SSymbolTable& table, uint64_t value)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.entries[i].value == value)
            return table.entries[i].symbol;
    }
    return nullptr;
}

bool valueOf(const SSymbolTable& table, const char* symbol, uint64_t& value)
{
    // The null test sits in the loop condition, so strcmp is never reached with a null symbol and
    // the function answers false.
    for (size_t i = 0; i < table.count && symbol != nullptr; ++i) {
        // The match is exact, including case: with kTriggerModeTable "On" gives 1, but "on" is not
        // found.
        if (std::strcmp(table.entries[i].symbol, symbol) == 0) {
            value = table.entries[i].value;
            return true;
        }
    }
    // value is left as it was. The separate bool is needed because 0 is a real code, such as
    // "Off".
    return false;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
