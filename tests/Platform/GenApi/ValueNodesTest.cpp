// Value, computed and structure nodes over a memory port: verification refusing bad writes before
// anything reaches a register, enumerations and their entries, converters both ways, categories,
// access modes from locks and availability, node attributes, and unusable definitions.
#include "GenApi/Src/ValueNodes.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace GenApi_3_0 {
namespace {

using Dadad::Test::CTestNodeMap;

// Shared register map, put in front of most tests' own definitions. The registers lie between 0x10
// and 0x33 on the Device port, so registers a test adds on that port start at 0x40. RawReg is 2
// bytes and signed, the rest are 4 bytes. TriggerReg can't be read and ErrorReg can't be written,
// which the access mode tests rely on.
const char* const kRegisters = R"(
  <IntReg Name="WidthReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="RawReg"><Address>0x14</Address><Length>2</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ModeReg"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="CommandReg"><Address>0x1C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="TriggerReg"><Address>0x20</Address><Length>4</Length><AccessMode>WO</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="PeriodReg"><Address>0x24</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ErrorReg"><Address>0x28</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess><Cachable>NoCache</Cachable></IntReg>
  <FloatReg Name="GainReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>)";

// Range and increment are checked on the node the caller writes to. The test proves the order of
// check and write by counting port writes, since an exception alone would not show that the
// register was spared.
TEST(CIntegerNodeTest, VerifiedWritesOutsideRangeOrIncrementLeaveTheRegisterUntouched)
{
    // Width accepts 16, 24, 32 and so on up to whatever MaxWidth holds at that moment. 640 fits
    // because (640 - 16) / 8 = 78. Raw declares no limits at all, so its bounds have to come from
    // the 2-byte signed RawReg.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><pMax>MaxWidth</pMax><Inc>8</Inc></Integer>
      <Integer Name="MaxWidth"><Value>1024</Value></Integer>
      <Integer Name="Raw"><pValue>RawReg</pValue></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CIntegerPtr width = map.node("Width");
    width->SetValue(640);
    EXPECT_EQ(map.port().u32Be(0x10), 640U);
    struct SCase
    {
        const char* node;
        int64_t value;
    };
    // 8 is below Min. 1032 sits on the increment grid, (1032 - 16) / 8 = 127, but exceeds the
    // maximum of 1024. 644 is in range but off the grid, (644 - 16) / 8 = 78.5. The Raw values do
    // not fit 16 signed bits.
    const SCase refused[] = {{"Width", 8}, {"Width", 1032}, {"Width", 644}, {"Raw", 40000}, {"Raw", -40000}};
    for (const SCase& c : refused) {
        SCOPED_TRACE(std::string(c.node) + " " + std::to_string(c.value));
        // The earlier write of 640 and the previous cases must not count, so the access record is
        // cleared before each attempt.
        map.port().forgetAccesses();
        EXPECT_THROW(map.get<IInteger>(c.node)->SetValue(c.value), GenICam::OutOfRangeException);
        EXPECT_EQ(map.port().writes(), 0U);
    }
    // The second argument asks for a read past the cache, so this proves the register itself still
    // holds 640 after the refused writes.
    EXPECT_EQ(width->GetValue(false, true), 640);
    EXPECT_EQ(width->GetMax(), 1024);
    EXPECT_EQ(width->GetInc(), 8);
    // without its own range an integer has the range of its register
    EXPECT_EQ(map.get<IInteger>("Raw")->GetMin(), -32768);
    EXPECT_EQ(map.get<IInteger>("Raw")->GetMax(), 32767);
    // Verify false skips the range, not the access rules
    width->SetValue(644, false);
    // 644 was refused above as off the grid; unverified, it goes through unchanged and is not
    // rounded to 640 or 648.
    EXPECT_EQ(map.port().u32Be(0x10), 644U);
    // Width has already reported 1024 as its maximum. Writing MaxWidth has to invalidate what
    // depends on it, or the next GetMax would still answer 1024.
    map.get<IInteger>("MaxWidth")->SetValue(2048);
    EXPECT_EQ(width->GetMax(), 2048);
}

// An integer can hold its value, pick one by index, or forward to a register and a copy. The
// selector is moved back and forth to show that a write lands in the entry selected at that time
// and leaves the others alone.
TEST(CIntegerNodeTest, HeldIndexedAndCopiedValues)
{
    // Indexed mixes the three sources: index 0 is a held number, index 1 is WidthReg, and any
    // other index falls back to ValueDefault. Strict has no default, so an index other than 0
    // leaves it without a value.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Selector"><Value>0</Value></Integer>
      <Integer Name="Indexed"><pIndex>Selector</pIndex><ValueIndexed Index="0">10</ValueIndexed>
        <pValueIndexed Index="1">WidthReg</pValueIndexed><ValueDefault>99</ValueDefault></Integer>
      <Integer Name="Strict"><pIndex>Selector</pIndex><ValueIndexed Index="0">5</ValueIndexed></Integer>
      <Integer Name="Mirrored"><pValue>WidthReg</pValue><pValueCopy>ModeReg</pValueCopy></Integer>
      <Integer Name="Address"><Value>0xC0A80001</Value><Representation>IPV4Address</Representation></Integer>
      <Integer Name="Mac"><Value>0x0011223344AB</Value><Representation>MACAddress</Representation></Integer>
      <Integer Name="Mask"><Value>255</Value><Representation>HexNumber</Representation></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CIntegerPtr indexed = map.node("Indexed");
    CIntegerPtr selector = map.node("Selector");
    EXPECT_EQ(indexed->GetValue(), 10);
    // The entry for index 0 is a held number, so writing replaces 10 by 11 inside the node and
    // needs no register.
    indexed->SetValue(11);
    EXPECT_EQ(indexed->GetValue(), 11);
    // From here the same node forwards to WidthReg, so 300 appears at 0x10. The held entry for
    // index 0 keeps 11, which is checked further down.
    selector->SetValue(1);
    indexed->SetValue(300);
    EXPECT_EQ(map.port().u32Be(0x10), 300U);
    // No entry has index 7, so the default 99 is read. It is neither the last selected entry nor
    // an error.
    selector->SetValue(7);
    EXPECT_EQ(indexed->GetValue(), 99);
    selector->SetValue(0);
    EXPECT_EQ(indexed->GetValue(), 11);
    selector->SetValue(3);
    EXPECT_THROW(map.get<IInteger>("Strict")->GetValue(), GenICam::AccessException);  // no value for index 3

    // One write must reach the pValue register at 0x10 and the pValueCopy register at 0x18, both
    // with the same number.
    map.get<IInteger>("Mirrored")->SetValue(42);
    EXPECT_EQ(map.port().u32Be(0x10), 42U);
    EXPECT_EQ(map.port().u32Be(0x18), 42U);

    EXPECT_EQ(map.get<IValue>("Address")->ToString(), "192.168.0.1");
    EXPECT_EQ(map.get<IValue>("Mac")->ToString(), "00:11:22:33:44:AB");
    EXPECT_EQ(map.get<IValue>("Mask")->ToString(), "0xFF");
    map.get<IValue>("Address")->FromString("10.0.0.2");
    EXPECT_EQ(map.get<IInteger>("Address")->GetValue(), 0x0A000002);
    // The prefix makes this hexadecimal, so the result is 16 and not 10.
    map.get<IValue>("Mask")->FromString("0x10");
    EXPECT_EQ(map.get<IInteger>("Mask")->GetValue(), 16);
    EXPECT_THROW(map.get<IValue>("Mask")->FromString("twelve"), GenICam::InvalidArgumentException);
    EXPECT_EQ(map.get<IInteger>("Mask")->GetRepresentation(), HexNumber);
}

// The float counterpart of the integer range test. Values that are exact in a 4-byte float are
// used for the round trip, so the comparisons with 12.5 need no tolerance.
TEST(CFloatNodeTest, RangeAndIncrementAreVerified)
{
    // Gain accepts 0.5, 1.0, 1.5 and so on up to 24, counted from Min in steps of 0.5. Free holds
    // its own value and declares neither limits nor an increment.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Float Name="Gain"><pValue>GainReg</pValue><Min>0.5</Min><Max>24</Max><Inc>0.5</Inc><Unit>dB</Unit>
        <DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>2</DisplayPrecision></Float>
      <Float Name="Free"><Value>1.25</Value></Float>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CFloatPtr gain = map.node("Gain");
    gain->SetValue(12.5);
    EXPECT_EQ(gain->GetValue(), 12.5);
    // Fixed notation with precision 2 pads to two decimals, so the text is "12.50" although the
    // value needs one.
    EXPECT_EQ(gain->ToString(), "12.50");
    // 0.25 is below Min. 24.5 is on the grid but above Max. 12.3 is in range but (12.3 - 0.5) /
    // 0.5 = 23.6 is no whole number of steps.
    for (double bad : {0.25, 24.5, 12.3}) {
        SCOPED_TRACE(bad);
        map.port().forgetAccesses();
        EXPECT_THROW(gain->SetValue(bad), GenICam::OutOfRangeException);
        EXPECT_EQ(map.port().writes(), 0U);
    }
    EXPECT_TRUE(gain->HasInc());
    EXPECT_EQ(gain->GetUnit(), "dB");
    EXPECT_FALSE(map.get<IFloat>("Free")->HasInc());
    // Exponent notation and a sign are accepted: -3.5e2 is -350. Without declared limits a
    // negative value passes the verified write.
    map.get<IValue>("Free")->FromString("-3.5e2");
    EXPECT_EQ(map.get<IFloat>("Free")->GetValue(), -350.0);
}

// The register holds OnValue or OffValue and not 1 or 0, so both directions need the mapping. Any
// third number in the register has no boolean meaning and makes the read fail.
TEST(CBooleanNodeTest, OnAndOffValuesMapBothWays)
{
    // 321 and 123 are both nonzero, so a node that treated every nonzero register value as true
    // would read 123 wrongly as on.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Boolean Name="Enable"><pValue>ModeReg</pValue><OnValue>321</OnValue><OffValue>123</OffValue></Boolean>
      <Boolean Name="Flag"><Value>true</Value></Boolean>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CBooleanPtr enable = map.node("Enable");
    enable->SetValue(true);
    EXPECT_EQ(map.port().u32Be(0x18), 321U);
    EXPECT_TRUE(enable->GetValue());
    enable->SetValue(false);
    EXPECT_EQ(map.port().u32Be(0x18), 123U);
    // The text is that of the boolean, "0" for off, and not the 123 stored in the register.
    EXPECT_EQ(map.get<IValue>("Enable")->ToString(), "0");
    // This changes the port's memory behind the node's back, so the read below has to ignore the
    // cache to see the 7 instead of the 123 written before.
    map.port().setU32Be(0x18, 7);
    EXPECT_THROW(enable->GetValue(false, true), GenICam::OutOfRangeException);  // neither on nor off
    EXPECT_TRUE(map.get<IBoolean>("Flag")->GetValue());
    // Capitalised "False" is accepted here just as lower-case "true" is in the definition above.
    map.get<IValue>("Flag")->FromString("False");
    EXPECT_FALSE(map.get<IBoolean>("Flag")->GetValue());
}

// Execute writes the command value through pValue. IsDone compares what the register holds with
// that value: still equal means the command is running, changed means it has finished.
TEST(CCommandNodeTest, ExecuteWritesTheCommandValueAndIsDoneReadsItBack)
{
    // The command value may be a constant, as in Start, or come from another node, as in Trigger.
    // Broken has a target register but nothing to write to it, which makes the whole node
    // unusable.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Command Name="Start"><pValue>CommandReg</pValue><CommandValue>1</CommandValue></Command>
      <Command Name="Trigger"><pValue>TriggerReg</pValue><pCommandValue>TriggerCode</pCommandValue></Command>
      <Integer Name="TriggerCode"><Value>0xA5</Value></Integer>
      <Command Name="Broken"><pValue>CommandReg</pValue></Command>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CCommandPtr start = map.node("Start");
    start->Execute();
    EXPECT_EQ(map.port().u32Be(0x1C), 1U);
    // The register still holds the 1 that Execute wrote, so the command counts as running.
    EXPECT_FALSE(start->IsDone());
    map.port().setU32Be(0x1C, 0);  // the device clears it when done
    EXPECT_TRUE(start->IsDone());
    CCommandPtr trigger = map.node("Trigger");
    // The value written is read from TriggerCode at the time of the call, hence 0xA5 at 0x20.
    trigger->Execute();
    EXPECT_EQ(map.port().u32Be(0x20), 0xA5U);
    EXPECT_TRUE(trigger->IsDone());  // a write-only command is done once written
    EXPECT_EQ(map.node("Trigger")->GetAccessMode(), WO);
    EXPECT_EQ(map.node("Broken")->GetAccessMode(), NI);  // no command value
}

// A String node either forwards to a StringReg, whose byte length limits the text, or holds its
// text itself.
TEST(CStringNodeTest, HeldAndForwardedTextsKeepTheirLength)
{
    // NameReg has room for exactly 4 bytes, and Name declares no limit, so its maximum length has
    // to come from the register.
    CTestNodeMap map(R"(<StringReg Name="NameReg"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort></StringReg>
      <String Name="Name"><pValue>NameReg</pValue></String>
      <String Name="Note"><Value>hello</Value></String>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CStringPtr name = map.node("Name");
    // Four characters fill the register completely, leaving no byte for a terminator. The read has
    // to stop at the register's length instead of searching for a zero byte.
    name->SetValue("abcd");
    EXPECT_EQ(name->GetValue(), "abcd");
    EXPECT_EQ(name->GetMaxLength(), 4);
    map.port().forgetAccesses();
    // Five characters are refused outright. Truncating to "abcd" would also fit the register, so
    // the absence of a write is checked too.
    EXPECT_THROW(name->SetValue("abcde"), GenICam::OutOfRangeException);
    EXPECT_EQ(map.port().writes(), 0U);
    EXPECT_EQ(map.get<IString>("Note")->GetValue(), "hello");
    map.get<IString>("Note")->SetValue("world");
    EXPECT_EQ(map.get<IValue>("Note")->ToString(), "world");
}

// Each entry is a node with its own access mode, and the enumeration consults it before it lists
// or writes the entry. Looking an entry up or reading its value from the device is less strict
// than setting it.
TEST(CEnumerationNodeTest, EntriesAreNodesAndOnlyAvailableOnesCanBeSet)
{
    // The four entries cover the cases: Mono8 usable, Mono16 implemented but not available while
    // HasMono16 is 0, Raw not implemented while HasRaw is 0, and RGB8 usable with a NumericValue
    // that differs from its Value.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="HasMono16"><Value>0</Value></Integer>
      <Integer Name="HasRaw"><Value>0</Value></Integer>
      <Enumeration Name="PixelFormat" NameSpace="Standard">
        <EnumEntry Name="Mono8" NameSpace="Standard"><Description>8 bits</Description><Value>17301505</Value></EnumEntry>
        <EnumEntry Name="Mono16" NameSpace="Standard"><pIsAvailable>HasMono16</pIsAvailable><Value>17825799</Value></EnumEntry>
        <EnumEntry Name="Raw"><pIsImplemented>HasRaw</pIsImplemented><Value>5</Value></EnumEntry>
        <EnumEntry Name="RGB8" NameSpace="Standard"><Value>35127316</Value><NumericValue>2.5</NumericValue></EnumEntry>
        <pValue>ModeReg</pValue>
      </Enumeration>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CEnumerationPtr format = map.node("PixelFormat");
    node_vector entries;
    format->GetEntries(entries);
    // The entry list is complete, including the two entries that can't be used now; it keeps
    // document order, so the indices below are fixed.
    ASSERT_EQ(entries.size(), 4U);
    // Entry names such as Mono8 may recur in other enumerations, so the node name carries the
    // enumeration's name in front to stay unique in the map.
    EXPECT_EQ(entries[0]->GetName(), "EnumEntry_PixelFormat_Mono8");
    EXPECT_EQ(entries[0]->GetDescription(), "8 bits");
    EXPECT_EQ(entries[1]->GetPrincipalInterfaceType(), intfIEnumEntry);
    // The map and the enumeration hand out the same node object, so a pointer comparison is
    // enough.
    EXPECT_EQ(map.node("EnumEntry_PixelFormat_RGB8"), entries[3]);
    EXPECT_EQ(CEnumEntryPtr(entries[3])->GetSymbolic(), "RGB8");
    EXPECT_EQ(CEnumEntryPtr(entries[3])->GetNumericValue(), 2.5);
    EXPECT_EQ(entries[1]->GetAccessMode(), NA);
    EXPECT_EQ(entries[2]->GetAccessMode(), NI);

    // Unlike the entry list, the symbolic names leave out entries that are not available or not
    // implemented.
    gcstring_vector symbols;
    format->GetSymbolics(symbols);
    EXPECT_EQ(symbols, (gcstring_vector{"Mono8", "RGB8"}));

    // Selecting by name writes the entry's Value, 35127316. The NumericValue 2.5 plays no part in
    // what reaches the register.
    format->FromString("RGB8");
    EXPECT_EQ(map.port().u32Be(0x18), 35127316U);
    EXPECT_EQ(format->ToString(), "RGB8");
    EXPECT_EQ(format->GetCurrentEntry()->GetSymbolic(), "RGB8");
    // The first two numbers belong to Mono16 and Raw, which exist but can't be used; 12345 belongs
    // to no entry. The exception types may differ, so the common base class is expected.
    for (int64_t refused : {int64_t(17825799), int64_t(5), int64_t(12345)}) {
        SCOPED_TRACE(refused);
        map.port().forgetAccesses();
        EXPECT_THROW(format->SetIntValue(refused), GenICam::GenericException);
        EXPECT_EQ(map.port().writes(), 0U);
    }
    // A known name that is not available is an access error, while an unknown name is a bad
    // argument. Callers can tell the two apart by type.
    EXPECT_THROW(format->FromString("Mono16"), GenICam::AccessException);
    EXPECT_THROW(format->FromString("Bayer"), GenICam::InvalidArgumentException);
    // Availability is evaluated again after HasMono16 changes, so the name refused two lines
    // earlier is accepted without reloading the map.
    map.get<IInteger>("HasMono16")->SetValue(1);
    format->FromString("Mono16");
    EXPECT_EQ(format->GetIntValue(), 17825799);

    map.port().setU32Be(0x18, 99);  // a value the device gives that no entry has
    // Reading as an integer stays possible for an unknown number. What needs an entry can't
    // answer: the current entry is null and the text conversion throws.
    EXPECT_EQ(format->GetIntValue(false, true), 99);
    EXPECT_EQ(format->GetCurrentEntry(), nullptr);
    EXPECT_THROW(format->ToString(), GenICam::OutOfRangeException);
    EXPECT_EQ(format->GetEntryByName("Nothing"), nullptr);
    // Lookup by value also finds an entry that is not implemented, so a caller has to check the
    // entry's access mode before using it.
    EXPECT_EQ(format->GetEntry(5)->GetSymbolic(), "Raw");
}

// FormulaTo turns the value seen by the user, FROM, into the one written to pValue. FormulaFrom
// turns the value read, TO, back. The converter's range is the pValue node's range sent through
// FormulaFrom.
TEST(CConverterNodeTest, ConvertersRoundTripAndTakeTheirRangeThroughFormulaFrom)
{
    // Rate reaches PeriodReg through three nodes: Rate, RateConverter, then Period, which holds
    // the limits. Quarter takes its factor from a variable node, and Db combines rounding with a
    // logarithm on a signed 2-byte register.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Period"><pValue>PeriodReg</pValue><Min>1000</Min><Max>10000000</Max></Integer>
      <Converter Name="RateConverter"><FormulaTo>1000000 / FROM</FormulaTo><FormulaFrom>1000000 / TO</FormulaFrom>
        <pValue>Period</pValue><Slope>Decreasing</Slope></Converter>
      <Float Name="Rate"><pValue>RateConverter</pValue></Float>
      <IntConverter Name="Quarter"><pVariable Name="K">Factor</pVariable><FormulaTo>FROM * K</FormulaTo>
        <FormulaFrom>TO / K</FormulaFrom><pValue>WidthReg</pValue></IntConverter>
      <Integer Name="Factor"><Value>4</Value></Integer>
      <Converter Name="Db"><FormulaTo>ROUND(10 ** (FROM / 20) * 100)</FormulaTo>
        <FormulaFrom>20 * LG(TO / 100)</FormulaFrom><pValue>RawReg</pValue></Converter>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CFloatPtr rate = map.node("Rate");
    // 1000000 / 25 = 40000 is written, and 1000000 / 40000 gives 25 again.
    rate->SetValue(25.0);
    EXPECT_EQ(map.port().u32Be(0x24), 40000U);
    EXPECT_DOUBLE_EQ(rate->GetValue(), 25.0);
    rate->SetValue(30.0);  // 33333.3 us: the nearest integer is written
    EXPECT_EQ(map.port().u32Be(0x24), 33333U);
    // The slope is decreasing, so the ends swap: Period's maximum gives 1000000 / 10000000 = 0.1
    // as the minimum, and its minimum gives 1000000 / 1000 = 1000 as the maximum.
    EXPECT_DOUBLE_EQ(rate->GetMin(), 0.1);
    EXPECT_DOUBLE_EQ(rate->GetMax(), 1000.0);
    map.port().forgetAccesses();
    // 1000000 / 2000 = 500 lies below Period's minimum of 1000. The refusal must come before the
    // write travels down the chain.
    EXPECT_THROW(rate->SetValue(2000.0), GenICam::OutOfRangeException);
    EXPECT_EQ(map.port().writes(), 0U);

    CIntegerPtr quarter = map.node("Quarter");
    // 100 * 4 = 400 is written. The factor is read from another node, so Quarter's value depends
    // on Factor as well as on WidthReg.
    quarter->SetValue(100);
    EXPECT_EQ(map.port().u32Be(0x10), 400U);
    EXPECT_EQ(quarter->GetValue(), 100);
    // WidthReg is unsigned with 4 bytes, so the top is 4294967295 / 4 in whole numbers,
    // 1073741823.
    EXPECT_EQ(quarter->GetMax(), 0xFFFFFFFF / 4);

    CFloatPtr db = map.node("Db");
    db->SetValue(6.0);
    EXPECT_EQ(map.port().bytesAt(0x14, 2), (std::vector<uint8_t>{0x00, 0xC8}));  // ROUND(199.53)
    // The register holds the rounded 200, and 20 * LG(200 / 100) is about 6.02, so the value read
    // back differs slightly from the 6.0 written and needs a tolerance.
    EXPECT_NEAR(db->GetValue(), 6.0, 0.05);
}

// When the formulas divide, the ends of the pValue range rarely map to whole numbers. Rounding
// must go inward: minimum up, maximum down. Otherwise the node would report a limit that its own
// verified write then refuses.
TEST(CIntConverterNodeTest, MinAndMaxAreTheIntegersInsideTheRangeAndWriteAndReadBack)
{
    // RawReg holds -32768..32767, WidthReg 0..0xFFFFFFFF, Limited 1..10
    CTestNodeMap map(std::string(kRegisters) + R"(
      <IntConverter Name="Increasing"><FormulaTo>FROM * 4.0</FormulaTo><FormulaFrom>TO / 4.0</FormulaFrom>
        <pValue>WidthReg</pValue></IntConverter>
      <IntConverter Name="Decreasing"><FormulaTo>1001 - FROM * 3.0</FormulaTo><FormulaFrom>(1001 - TO) / 3.0</FormulaFrom>
        <pValue>RawReg</pValue><Slope>Decreasing</Slope></IntConverter>
      <Integer Name="Limited"><pValue>ModeReg</pValue><Min>1</Min><Max>10</Max></Integer>
      <IntConverter Name="Fractional"><FormulaTo>FROM * 2.5</FormulaTo><FormulaFrom>TO / 2.5</FormulaFrom>
        <pValue>Limited</pValue></IntConverter>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    struct SCase
    {
        const char* node;
        int64_t min;
        int64_t max;
    };
    // The exact ends are 0 and 1073741823.75, -10588.67 and 11256.33, 0.4 and 4. Rounding inward
    // gives the numbers here. For Decreasing the minimum comes from the register's maximum 32767.
    const SCase cases[] = {
        {"Increasing", 0, 1073741823},  // 4294967295 / 4 = 1073741823.75
        {"Decreasing", -10588, 11256},  // (1001 - 32767) / 3 = -10588.67, (1001 + 32768) / 3 = 11256.33
        {"Fractional", 1, 4},           // 1 / 2.5 = 0.4, 10 / 2.5 = 4
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.node);
        CIntegerPtr node = map.node(c.node);
        EXPECT_EQ(node->GetMin(), c.min);
        EXPECT_EQ(node->GetMax(), c.max);
        // Each reported limit must be usable, verified or not, and survive the round trip. For
        // Decreasing, -10588 becomes 1001 + 31764 = 32765, which fits RawReg, and (1001 - 32765) /
        // 3 is -10588 again.
        for (const int64_t end : {node->GetMin(), node->GetMax()}) {
            EXPECT_NO_THROW(node->SetValue(end)) << end;
            EXPECT_EQ(node->GetValue(), end);
            EXPECT_NO_THROW(node->SetValue(end, false)) << end;
            EXPECT_EQ(node->GetValue(), end);
        }
        // One step outside must not fit. For Increasing, 1073741824 * 4 = 4294967296 is one more
        // than WidthReg holds. For Fractional, 5 * 2.5 = 12.5 is above 10, and 0 is below 1.
        EXPECT_THROW(node->SetValue(c.max + 1), GenICam::OutOfRangeException);
        EXPECT_THROW(node->SetValue(c.min - 1), GenICam::OutOfRangeException);
    }
}

// What a converter's formulas are (a lookup table, a constant, one that ignores TO, a slope declared
// the wrong way, no number at one end) decides its reported range, never what can be written: a
// verified write takes every value its pValue node takes. A bound that cannot be read (chunk data
// not attached, a register whose condition is off) bounds nothing.
TEST(CConverterNodeTest, VerifiedWritesThroughAnyFormulaOrUnreadableBoundReadBackAsWritten)
{
    // The blank lines separate the groups: enumerations over lookup tables, a command with a
    // converter as copy target, converters that read the register they write, a slope that
    // contradicts the formula, a formula without a result at 0, and bounds that can't be read. The
    // added registers start at 0x100, clear of the shared ones.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <IntReg Name="CodeReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="StreamReg"><Address>0x104</Address><Length>4</Length><AccessMode>WO</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="FlagsReg"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="ShutterReg"><Address>0x10C</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="IndexReg"><Address>0x110</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <Integer Name="Zero"><Value>0</Value></Integer>

      <Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
        <EnumEntry Name="Mono16"><Value>0x01100007</Value></EnumEntry>
        <EnumEntry Name="RGB8"><Value>0x02180014</Value></EnumEntry><pValue>PixelCode</pValue></Enumeration>
      <IntConverter Name="PixelCode"><FormulaTo>(FROM = 0x01100007) ? 5 : ((FROM = 0x02180014) ? 4 : 0)</FormulaTo>
        <FormulaFrom>(TO = 5) ? 0x01100007 : ((TO = 4) ? 0x02180014 : 0x01080001)</FormulaFrom>
        <pValue>CodeReg</pValue><Slope>Varying</Slope></IntConverter>
      <Enumeration Name="PixelFormatNoSlope"><EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
        <EnumEntry Name="Mono16"><Value>0x01100007</Value></EnumEntry><pValue>PixelCodeNoSlope</pValue></Enumeration>
      <IntConverter Name="PixelCodeNoSlope"><FormulaTo>(FROM = 0x01100007) ? 5 : 0</FormulaTo>
        <FormulaFrom>(TO = 5) ? 0x01100007 : 0x01080001</FormulaFrom><pValue>CodeReg</pValue></IntConverter>

      <Command Name="StreamingStart"><pValue>Splitter</pValue><CommandValue>16</CommandValue></Command>
      <Integer Name="Splitter"><pValue>StreamReg</pValue><pValueCopy>OffsetConverter</pValueCopy></Integer>
      <IntConverter Name="OffsetConverter"><FormulaTo>(FROM = 16) ? 0 : 12</FormulaTo><FormulaFrom>1</FormulaFrom>
        <pValue>Offset</pValue><Slope>Varying</Slope></IntConverter>
      <Integer Name="Offset"><Value>12</Value></Integer>

      <Boolean Name="ReverseX"><pValue>ReverseXBit</pValue></Boolean>
      <IntConverter Name="ReverseXBit"><pVariable Name="OLD">FlagsReg</pVariable><pVariable Name="SEL">Three</pVariable>
        <FormulaTo>(OLD &amp; ~(1 &lt;&lt; SEL)) | (FROM &lt;&lt; SEL)</FormulaTo><FormulaFrom>(OLD &gt;&gt; SEL) &amp; 1</FormulaFrom>
        <pValue>FlagsReg</pValue></IntConverter>
      <Integer Name="Three"><Value>3</Value></Integer>
      <Integer Name="Shutter"><pValue>ShutterConverter</pValue></Integer>
      <IntConverter Name="ShutterConverter"><pVariable Name="OLD">ShutterReg</pVariable><FormulaTo>FROM</FormulaTo>
        <FormulaFrom>OLD</FormulaFrom><pValue>ShutterReg</pValue><Slope>Increasing</Slope></IntConverter>

      <Integer Name="Percent"><pValue>WidthReg</pValue><Min>0</Min><Max>100</Max></Integer>
      <IntConverter Name="Reversed"><FormulaTo>100 - FROM</FormulaTo><FormulaFrom>100 - TO</FormulaFrom>
        <pValue>Percent</pValue><Slope>Increasing</Slope></IntConverter>

      <Integer Name="Period"><pValue>PeriodReg</pValue><Min>0</Min><Max>1000000</Max></Integer>
      <Converter Name="Rate"><FormulaTo>1000000 / FROM</FormulaTo><FormulaFrom>1000000 * TO / (TO * TO)</FormulaFrom>
        <pValue>Period</pValue><Slope>Decreasing</Slope></Converter>

      <Port Name="ChunkPort"><ChunkID>1234</ChunkID></Port>
      <IntReg Name="ChunkCount"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>ChunkPort</pPort><Endianess>BigEndian</Endianess></IntReg>
      <Integer Name="ChunkIndex"><pValue>IndexReg</pValue><Min>0</Min><pMax>ChunkCount</pMax></Integer>
      <FloatReg Name="GainMaxReg"><pIsAvailable>Zero</pIsAvailable><Address>0x40</Address><Length>4</Length>
        <AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
      <Float Name="Gain"><pValue>GainReg</pValue><Min>0</Min><pMax>GainMaxReg</pMax><pInc>GainMaxReg</pInc></Float>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    // One row drives features of several interface types, so the values are kept as double. The
    // integers used are far below the size where a double loses whole numbers.
    struct SCase
    {
        const char* feature;
        // Written one after another into the same map, so each write starts from the register
        // content the previous one left. That matters for ReverseX, whose formula merges the new
        // bit into the old register value.
        std::vector<double> values;
        // what to read back, when not the feature itself, and what it then holds
        const char* readBack;
        double expected;
    };
    // Examples: Mono16 is written as code 5 and mapped back. ReverseX sets bit 3, so true is
    // stored as 8 and read as (8 >> 3) & 1 = 1. StreamingStart writes 16, which OffsetConverter
    // turns into 0, so Offset goes from 12 to 0. Rate 25 becomes 40000, and 1000000 * 40000 /
    // 40000² is 25.
    const SCase cases[] = {
        {"PixelFormat", {0x01100007, 0x02180014, 0x01080001}, nullptr, 0},
        {"PixelFormatNoSlope", {0x01100007, 0x01080001}, nullptr, 0},
        {"StreamingStart", {1}, "Offset", 0},
        {"ReverseX", {1, 0, 1}, nullptr, 0},
        {"Shutter", {2, 7}, nullptr, 0},
        {"Reversed", {30, 0, 100}, nullptr, 0},
        {"Rate", {25.0, 1.0}, nullptr, 0},
        {"ChunkIndex", {3, 100}, nullptr, 0},
        {"Gain", {12.25, 0.5}, nullptr, 0},
    };
    for (const SCase& c : cases) {
        INode* node = map.node(c.feature);
        for (const double value : c.values) {
            SCOPED_TRACE(std::string(c.feature) + " " + std::to_string(value));
            // A bound that can't be read must not spill over into the access mode, or ChunkIndex
            // and Gain would already fail here, before any value is tried.
            ASSERT_TRUE(IsWritable(node));
            double back = 0.0;
            // An exception is recorded as a failure under the current trace, and the loop goes on,
            // so one bad feature does not hide the results of the others.
            try {
                // The setter is chosen by interface type so that every value takes the same route
                // as a caller's would, including the checks made by the enumeration, boolean or
                // command itself.
                switch (node->GetPrincipalInterfaceType()) {
                case intfIEnumeration:
                    CEnumerationPtr(node)->SetIntValue(static_cast<int64_t>(value));
                    back = static_cast<double>(CEnumerationPtr(node)->GetIntValue());
                    break;
                case intfIBoolean:
                    CBooleanPtr(node)->SetValue(value != 0);
                    back = CBooleanPtr(node)->GetValue() ? 1 : 0;
                    break;
                // The value in the table is not passed on here; Execute writes the CommandValue
                // 16. StreamReg is write-only, so the port's memory is inspected and Offset is
                // read in its place.
                case intfICommand:
                    CCommandPtr(node)->Execute();
                    back = static_cast<double>(map.get<IInteger>(c.readBack)->GetValue());
                    EXPECT_EQ(map.port().u32Be(0x104), 16U);
                    break;
                case intfIFloat:
                    CFloatPtr(node)->SetValue(value);
                    back = CFloatPtr(node)->GetValue();
                    break;
                default:
                    CIntegerPtr(node)->SetValue(static_cast<int64_t>(value));
                    back = static_cast<double>(CIntegerPtr(node)->GetValue());
                    break;
                }
            } catch (const GenICam::GenericException& e) {
                ADD_FAILURE() << e.GetDescription();
            }
            // Without a readBack node the feature must return exactly what was written; with one,
            // that node must hold the expected value.
            EXPECT_DOUBLE_EQ(back, c.readBack != nullptr ? c.expected : value);
        }
    }

    // the ranges: the type's whole range where the images say nothing, open where there is no number
    CIntegerPtr shutter = map.node("Shutter");
    EXPECT_EQ(shutter->GetMin(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(shutter->GetMax(), std::numeric_limits<int64_t>::max());
    // The declared slope would make 100 - 0 = 100 the minimum and 100 - 100 = 0 the maximum, an
    // empty range. The reported range must at least cover 0 to 100; how much wider it is stays
    // open.
    CIntegerPtr reversed = map.node("Reversed");
    EXPECT_LE(reversed->GetMin(), 0);
    EXPECT_GE(reversed->GetMax(), 100);
    // Period's maximum 1000000 maps to 1, the lower limit. Its minimum 0 gives 0 / 0, which is no
    // number, so the upper end stays open.
    CFloatPtr rate = map.node("Rate");
    EXPECT_DOUBLE_EQ(rate->GetMin(), 1.0);
    EXPECT_EQ(rate->GetMax(), std::numeric_limits<double>::max());
    // ChunkCount lies in chunk data that no one attached, so pMax can't be read and the maximum is
    // left open.
    EXPECT_EQ(map.get<IInteger>("ChunkIndex")->GetMax(), std::numeric_limits<int64_t>::max());
    // The increment comes from the same unavailable register as the maximum, and it is treated as
    // not declared.
    EXPECT_FALSE(map.get<IFloat>("Gain")->HasInc());

    // the pValue node still refuses what it cannot take, before anything is written
    map.port().forgetAccesses();
    // 100 - 101 = -1 is below Percent's minimum of 0, so the refusal comes from the node behind
    // the converter, not from the converter's reported range.
    EXPECT_THROW(reversed->SetValue(101), GenICam::OutOfRangeException);
    EXPECT_THROW(map.get<IInteger>("ChunkIndex")->SetValue(-1), GenICam::OutOfRangeException);
    // FormulaTo maps any unknown number to 0, the code for Mono8. The enumeration has to refuse 7
    // itself, or the device would silently be switched to Mono8.
    EXPECT_THROW(map.get<IEnumeration>("PixelFormat")->SetIntValue(7), GenICam::OutOfRangeException);
    EXPECT_EQ(map.port().writes(), 0U);
}

// A formula node computes its value from variable nodes when read. It has no target for a write,
// and a changed variable must show up at the next read.
TEST(CSwissKnifeNodeTest, FormulasReadTheirVariablesAndAreReadOnly)
{
    // The formula for PayloadSize takes bits 16 to 23 of the pixel format as bits per pixel:
    // 0x01100007 gives 0x10, or 16, hence 2 bytes. The ampersand has to be escaped because the
    // formula is XML text. Megapixels goes through a named expression.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Width"><pValue>WidthReg</pValue></Integer>
      <Integer Name="Height"><Value>480</Value></Integer>
      <Enumeration Name="PixelFormat"><EnumEntry Name="Mono16"><Value>0x01100007</Value></EnumEntry>
        <Value>0x01100007</Value></Enumeration>
      <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><pVariable Name="H">Height</pVariable>
        <pVariable Name="PF">PixelFormat</pVariable><Formula>W * H * ((PF >> 16) &amp; 0xFF) / 8</Formula></IntSwissKnife>
      <SwissKnife Name="Megapixels"><pVariable Name="W">Width</pVariable><pVariable Name="H">Height</pVariable>
        <Expression Name="PIXELS">W * H</Expression><Formula>PIXELS / 1e6</Formula></SwissKnife>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    map.get<IInteger>("Width")->SetValue(640);
    EXPECT_EQ(map.get<IInteger>("PayloadSize")->GetValue(), 640 * 480 * 2);
    EXPECT_DOUBLE_EQ(map.get<IFloat>("Megapixels")->GetValue(), 0.3072);
    // PayloadSize was already computed for 640, so this write has to invalidate it through the
    // variable link; a cached result would still be twice as large.
    map.get<IInteger>("Width")->SetValue(320);
    EXPECT_EQ(map.get<IInteger>("PayloadSize")->GetValue(), 320 * 480 * 2);
    EXPECT_EQ(map.node("PayloadSize")->GetAccessMode(), RO);
    EXPECT_THROW(map.get<IInteger>("PayloadSize")->SetValue(1), GenICam::AccessException);
}

// The parser of each kind and the shared display getters must see the same properties.
TEST(CNumberDisplayTest, ComputedAndRegisterKindsReportTheDisplayTheyWereGiven)
{
    // Each node gets its own mix of unit, representation and notation, so a parser that drops a
    // property, or a getter that answers with a default, shows up in at least one row.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <SwissKnife Name="Knife"><Formula>1.25</Formula><Unit>ms</Unit><Representation>Linear</Representation>
        <DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>3</DisplayPrecision></SwissKnife>
      <Converter Name="Conv"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>WidthReg</pValue>
        <Unit>Hz</Unit><Representation>Logarithmic</Representation><DisplayNotation>Scientific</DisplayNotation>
        <DisplayPrecision>2</DisplayPrecision></Converter>
      <FloatReg Name="FReg"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess><Unit>dB</Unit><Representation>Linear</Representation>
        <DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>1</DisplayPrecision></FloatReg>
      <IntSwissKnife Name="IntKnife"><Formula>7</Formula><Unit>px</Unit><Representation>HexNumber</Representation>
        </IntSwissKnife>
      <IntConverter Name="IntConv"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>WidthReg</pValue>
        <Unit>lines</Unit><Representation>Linear</Representation></IntConverter>
      <IntReg Name="IReg"><Address>0x44</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess><Unit>B</Unit><Representation>HexNumber</Representation>
        </IntReg>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    // Conv passes WidthReg through unchanged, so 1500 becomes the number it formats. FReg has a
    // register of its own at 0x40, and 0.5 is exact in 4 bytes.
    map.get<IInteger>("WidthReg")->SetValue(1500);
    map.get<IFloat>("FReg")->SetValue(0.5);

    struct SFloatCase
    {
        const char* node;
        const char* unit;
        ERepresentation representation;
        EDisplayNotation notation;
        int64_t precision;
        const char* text;
    };
    // The text column checks that notation and precision are applied and not just stored: 1.25
    // with three fixed decimals is "1.250", and 1500 in scientific notation with two is
    // "1.50e+03".
    const SFloatCase floats[] = {{"Knife", "ms", Linear, fnFixed, 3, "1.250"},
                                 {"Conv", "Hz", Logarithmic, fnScientific, 2, "1.50e+03"},
                                 {"FReg", "dB", Linear, fnFixed, 1, "0.5"}};
    for (const SFloatCase& c : floats) {
        SCOPED_TRACE(c.node);
        auto node = map.get<IFloat>(c.node);
        EXPECT_EQ(node->GetUnit(), c.unit);
        EXPECT_EQ(node->GetRepresentation(), c.representation);
        EXPECT_EQ(node->GetDisplayNotation(), c.notation);
        EXPECT_EQ(node->GetDisplayPrecision(), c.precision);
        EXPECT_EQ(node->ToString(), c.text);
        // None of the three declares an increment, and a float without one has no step at all.
        EXPECT_FALSE(node->HasInc());
        EXPECT_EQ(node->GetIncMode(), noIncrement);
    }

    struct SIntegerCase
    {
        const char* node;
        const char* unit;
        ERepresentation representation;
    };
    const SIntegerCase integers[] = {
        {"IntKnife", "px", HexNumber}, {"IntConv", "lines", Linear}, {"IReg", "B", HexNumber}};
    for (const SIntegerCase& c : integers) {
        SCOPED_TRACE(c.node);
        auto node = map.get<IInteger>(c.node);
        EXPECT_EQ(node->GetUnit(), c.unit);
        EXPECT_EQ(node->GetRepresentation(), c.representation);
        // An integer without a declared increment still has one, the fixed step 1, unlike the
        // floats above.
        EXPECT_EQ(node->GetIncMode(), fixedIncrement);
        EXPECT_EQ(node->GetInc(), 1);
    }
}

// Category membership works in both directions: the category lists its features, and each listed
// node knows that it is a feature and which category refers to it.
TEST(CCategoryNodeTest, FeaturesComeInDocumentOrderAndMarkFeatures)
{
    // Zeta comes before Alpha so that sorting by name would be noticed. Gone is listed but not
    // defined, and Hidden is defined but listed nowhere.
    CTestNodeMap map(R"(
      <Category Name="Root" NameSpace="Standard"><pFeature>Zeta</pFeature><pFeature>Gone</pFeature>
        <pFeature>Alpha</pFeature><pFeature>Sub</pFeature></Category>
      <Category Name="Sub"><pFeature>Mid</pFeature></Category>
      <Integer Name="Zeta"><Value>1</Value></Integer>
      <Integer Name="Alpha"><Value>2</Value></Integer>
      <Integer Name="Mid"><Value>3</Value></Integer>
      <Integer Name="Hidden"><Value>4</Value></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    FeatureList_t features;
    map.get<ICategory>("Root")->GetFeatures(features);
    ASSERT_EQ(features.size(), 3U);  // the missing "Gone" is left out
    EXPECT_EQ(features[0]->GetNode()->GetName(), "Zeta");
    EXPECT_EQ(features[1]->GetNode()->GetName(), "Alpha");
    EXPECT_EQ(features[2]->GetNode()->GetName(), "Sub");
    // Mid is listed by Sub and not by Root directly; membership in any category is enough to make
    // it a feature.
    EXPECT_TRUE(map.node("Mid")->IsFeature());
    EXPECT_FALSE(map.node("Hidden")->IsFeature());
    node_vector parents;
    map.node("Mid")->GetParents(parents);
    EXPECT_EQ(parents, node_vector{map.node("Sub")});
    // A category has no value to write, so read-only is the most it can offer.
    EXPECT_EQ(map.node("Root")->GetAccessMode(), RO);
}

// The access mode starts from the node behind pValue, and each condition can take rights away but
// not add any. Not implemented outranks not available, which outranks the lock.
TEST(CNodeImplTest, AccessModesCombineImplementedAvailableLockedAndImposed)
{
    // Nearly every node stands over the same WidthReg, which is RW, so a difference in mode comes
    // from the node's own conditions. The exceptions use TriggerReg, which can only be written,
    // and ErrorReg, which can only be read.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Yes"><Value>1</Value></Integer>
      <Integer Name="No"><Value>0</Value></Integer>
      <IntReg Name="NotReadable"><Address>0x60</Address><Length>4</Length><AccessMode>WO</AccessMode>
        <pPort>Device</pPort></IntReg>
      <Integer Name="Free"><pValue>WidthReg</pValue></Integer>
      <Integer Name="Absent"><pIsImplemented>No</pIsImplemented><pValue>WidthReg</pValue></Integer>
      <Integer Name="Away"><pIsAvailable>No</pIsAvailable><pValue>WidthReg</pValue></Integer>
      <Integer Name="Unknowable"><pIsAvailable>NotReadable</pIsAvailable><pValue>WidthReg</pValue></Integer>
      <Integer Name="Locked"><pIsLocked>Yes</pIsLocked><pValue>WidthReg</pValue></Integer>
      <Integer Name="LockedWriteOnly"><pIsLocked>Yes</pIsLocked><pValue>TriggerReg</pValue></Integer>
      <Integer Name="Unlocked"><pIsLocked>No</pIsLocked><pValue>WidthReg</pValue></Integer>
      <Integer Name="ImposedRO"><ImposedAccessMode>RO</ImposedAccessMode><pValue>WidthReg</pValue></Integer>
      <Integer Name="ImposedWO"><ImposedAccessMode>WO</ImposedAccessMode><pValue>WidthReg</pValue></Integer>
      <Integer Name="ImposedWOOnRO"><ImposedAccessMode>WO</ImposedAccessMode><pValue>ErrorReg</pValue></Integer>
      <Integer Name="OverReadOnly"><pValue>ErrorReg</pValue></Integer>
      <Integer Name="AbsentBeatsLocked"><pIsImplemented>No</pIsImplemented><pIsLocked>Yes</pIsLocked>
        <pValue>WidthReg</pValue></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    struct SCase
    {
        const char* node;
        EAccessMode mode;
    };
    // A lock removes writing: RW becomes RO, and WO has nothing left and becomes NA. An imposed
    // mode keeps what both sides allow, so WO over a read-only register is NA too. Unknowable is
    // NA because its availability node can't be read.
    const SCase cases[] = {
        {"Free", RW},      {"Absent", NI},          {"Away", NA},         {"Unknowable", NA},
        {"Locked", RO},    {"LockedWriteOnly", NA}, {"Unlocked", RW},     {"ImposedRO", RO},
        {"ImposedWO", WO}, {"ImposedWOOnRO", NA},   {"OverReadOnly", RO}, {"AbsentBeatsLocked", NI},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(map.node(c.node)->GetAccessMode(), c.mode);
    }
    map.port().forgetAccesses();
    // The calls must enforce the same modes that GetAccessMode reports, in both directions: no
    // writing when locked or away, no reading when write-only.
    EXPECT_THROW(map.get<IInteger>("Locked")->SetValue(3), GenICam::AccessException);
    EXPECT_THROW(map.get<IInteger>("Away")->SetValue(3), GenICam::AccessException);
    EXPECT_THROW(map.get<IInteger>("ImposedWO")->GetValue(), GenICam::AccessException);
    EXPECT_EQ(map.port().writes(), 0U);
    map.get<IInteger>("Yes")->SetValue(0);  // unlocking takes effect at once
    EXPECT_EQ(map.node("Locked")->GetAccessMode(), RW);
}

// A node is readable exactly when the nodes its value needs can be read: the variables of a
// formula (but those a branch taken skips), a register's index, address and length.
TEST(CNodeImplTest, ReadableWhenEveryNodeTheValueNeedsIsReadable)
{
    // Absent is not implemented and Away is not available; the other nodes depend on one of them
    // by a different route, such as a variable, an expression, an index, an address or a length.
    // PlacedByOne is the control case whose dependencies can all be read.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Zero"><Value>0</Value></Integer>
      <Integer Name="One"><Value>1</Value></Integer>
      <Integer Name="Absent"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>
      <Integer Name="Away"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>
      <IntSwissKnife Name="OverAbsent"><pVariable Name="V">Absent</pVariable><Formula>V + 1</Formula></IntSwissKnife>
      <SwissKnife Name="OverAway"><pVariable Name="V">Away</pVariable><Formula>V * 0.5</Formula></SwissKnife>
      <IntSwissKnife Name="ThroughExpression"><pVariable Name="V">Away</pVariable><Expression Name="E">V + 1</Expression>
        <Formula>E</Formula></IntSwissKnife>
      <IntSwissKnife Name="SkipsAway"><pVariable Name="S">Zero</pVariable><pVariable Name="V">Away</pVariable>
        <Formula>S ? V : 7</Formula></IntSwissKnife>
      <IntSwissKnife Name="TakesAway"><pVariable Name="S">One</pVariable><pVariable Name="V">Away</pVariable>
        <Formula>S ? V : 7</Formula></IntSwissKnife>
      <IntConverter Name="ConvertsByAway"><pVariable Name="K">Away</pVariable><FormulaTo>FROM * K</FormulaTo>
        <FormulaFrom>TO / K</FormulaFrom><pValue>WidthReg</pValue></IntConverter>
      <IntReg Name="IndexedByAbsent"><Address>0x40</Address><pIndex Offset="4">Absent</pIndex><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="IndexedByAway"><Address>0x40</Address><pIndex Offset="4">Away</pIndex><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="PlacedByAbsent"><Address>0x40</Address><pAddress>Absent</pAddress><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="PlacedByAway"><Address>0x40</Address><pAddress>Away</pAddress><Length>4</Length>
        <AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="PlacedByFormula"><IntSwissKnife><pVariable Name="V">Away</pVariable><Formula>0x40 + V</Formula>
        </IntSwissKnife><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <StringReg Name="SizedByAway"><Address>0x80</Address><pLength>Away</pLength><AccessMode>RW</AccessMode>
        <pPort>Device</pPort></StringReg>
      <IntReg Name="PlacedByOne"><Address>0x40</Address><pAddress>One</pAddress><pIndex Offset="4">One</pIndex>
        <Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntSwissKnife Name="Inverse"><pVariable Name="X">Zero</pVariable><Formula>1 / X</Formula></IntSwissKnife>
      <Integer Name="AvailableByInverse"><pIsAvailable>Inverse</pIsAvailable><pValue>WidthReg</pValue></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    struct SCase
    {
        const char* node;
        EAccessMode mode;
    };
    // A missing dependency makes the dependent NA and not NI, even when the dependency itself is
    // NI. SkipsAway stays readable because S is 0 and the branch with V is not taken; TakesAway
    // has S = 1 and needs V. AvailableByInverse fails on 1 / 0.
    const SCase cases[] = {
        {"OverAbsent", NA},     {"OverAway", NA},           {"ThroughExpression", NA}, {"SkipsAway", RO},
        {"TakesAway", NA},      {"ConvertsByAway", NA},     {"IndexedByAbsent", NA},   {"IndexedByAway", NA},
        {"PlacedByAbsent", NA}, {"PlacedByAway", NA},       {"PlacedByFormula", NA},   {"SizedByAway", NA},
        {"PlacedByOne", RW},    {"AvailableByInverse", NA},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.node);
        EAccessMode mode = NI;
        // Asking for the mode must not throw, even when finding it means evaluating a formula that
        // fails.
        ASSERT_NO_THROW(mode = map.node(c.node)->GetAccessMode());
        EXPECT_EQ(mode, c.mode);
        // The reported mode is checked against a real read: ToString has to succeed exactly when
        // the mode says readable. This catches a mode and a read path that drift apart.
        bool read = true;
        try {
            CValuePtr(map.node(c.node))->ToString();
        } catch (const GenICam::GenericException&) {
            read = false;
        }
        EXPECT_EQ(read, IsReadable(mode));
    }
    EXPECT_EQ(map.get<IInteger>("SkipsAway")->GetValue(), 7);
}

// A lock that cannot be evaluated keeps the node locked.
TEST(CNodeImplTest, ALockOverAnUnreadableNodeRefusesTheWrite)
{
    // Absent holds 0, which would mean unlocked if its value were used regardless of its access
    // mode. Inverse divides by 0 and gives no value at all.
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Zero"><Value>0</Value></Integer>
      <Integer Name="Absent"><pIsImplemented>Zero</pIsImplemented><Value>0</Value></Integer>
      <IntSwissKnife Name="Inverse"><pVariable Name="X">Zero</pVariable><Formula>1 / X</Formula></IntSwissKnife>
      <Integer Name="LockedByAbsent"><pIsLocked>Absent</pIsLocked><pValue>WidthReg</pValue></Integer>
      <Integer Name="LockedByInverse"><pIsLocked>Inverse</pIsLocked><pValue>WidthReg</pValue></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    for (const char* name : {"LockedByAbsent", "LockedByInverse"}) {
        SCOPED_TRACE(name);
        // The lock takes away writing alone, so the node stays readable and is RO, not NA.
        EXPECT_EQ(map.node(name)->GetAccessMode(), RO);
        map.port().forgetAccesses();
        EXPECT_THROW(map.get<IInteger>(name)->SetValue(5), GenICam::AccessException);
        EXPECT_EQ(map.port().writes(), 0U);
        // Reading still works, and WidthReg is at its initial 0, so the refused 5 did not get
        // through.
        EXPECT_EQ(map.get<IInteger>(name)->GetValue(), 0);
    }
}

// Covers the descriptive attributes, given and defaulted, and the links the map builds between
// nodes from their references.
TEST(CNodeImplTest, AttributesSelectorsAndParents)
{
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Integer Name="Width" NameSpace="Standard"><ToolTip>Image width</ToolTip><Description>Width in pixels</Description>
        <DisplayName>Image Width</DisplayName><Visibility>Expert</Visibility><Streamable>Yes</Streamable>
        <pValue>WidthReg</pValue></Integer>
      <Integer Name="Bare"><Value>0</Value></Integer>
      <Enumeration Name="LineSelector"><EnumEntry Name="Line0"><Value>0</Value></EnumEntry><Value>0</Value>
        <pSelected>LineMode</pSelected><pSelected>Bare</pSelected></Enumeration>
      <Integer Name="LineMode"><Value>0</Value></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    INode* width = map.node("Width");
    EXPECT_EQ(width->GetName(), "Width");
    // The qualified name puts the namespace in front in its short form, "Std::" for Standard.
    EXPECT_EQ(width->GetName(true), "Std::Width");
    EXPECT_EQ(width->GetNameSpace(), Standard);
    EXPECT_EQ(width->GetToolTip(), "Image width");
    EXPECT_EQ(width->GetDescription(), "Width in pixels");
    EXPECT_EQ(width->GetDisplayName(), "Image Width");
    EXPECT_EQ(width->GetVisibility(), Expert);
    EXPECT_TRUE(width->IsStreamable());
    EXPECT_EQ(width->GetPrincipalInterfaceType(), intfIInteger);
    EXPECT_EQ(width->GetDeviceName(), "Device");
    // Bare declares none of the optional attributes, so these are the defaults: custom namespace,
    // display name equal to the name, visible to beginners, not streamable.
    INode* bare = map.node("Bare");
    EXPECT_EQ(bare->GetNameSpace(), Custom);
    EXPECT_EQ(bare->GetDisplayName(), "Bare");
    EXPECT_EQ(bare->GetVisibility(), Beginner);
    EXPECT_FALSE(bare->IsStreamable());

    // Any node with pSelected entries acts as a selector. The link is stated once, at
    // LineSelector, and has to be found from LineMode too.
    CSelectorPtr selector = map.node("LineSelector");
    EXPECT_TRUE(selector->IsSelector());
    FeatureList_t selected;
    selector->GetSelectedFeatures(selected);
    ASSERT_EQ(selected.size(), 2U);
    EXPECT_EQ(selected[0]->GetNode()->GetName(), "LineMode");
    FeatureList_t selecting;
    CSelectorPtr(map.node("LineMode"))->GetSelectingFeatures(selecting);
    ASSERT_EQ(selecting.size(), 1U);
    EXPECT_EQ(selecting[0]->GetNode()->GetName(), "LineSelector");

    // Parents are the nodes that refer to this one and children the nodes it refers to. In this
    // map Width is the single user of WidthReg, so each list has one member.
    node_vector parents;
    map.node("WidthReg")->GetParents(parents);
    ASSERT_EQ(parents.size(), 1U);
    EXPECT_EQ(parents[0], width);
    node_vector children;
    width->GetChildren(children);
    ASSERT_EQ(children.size(), 1U);
    EXPECT_EQ(children[0]->GetName(), "WidthReg");
}

// A faulty definition must not stop the map from loading. It turns that node into NI, and access
// to it ends in an exception instead of endless recursion or a crash.
TEST(CNodeImplTest, UnusableDefinitionsAreNotImplementedAndHarmless)
{
    // Builds 201 integers in a row, each forwarding to the next, with the value 5 held by
    // Chain200. There is no loop here, just depth, so loop detection alone does not catch it.
    std::string chain;
    for (int k = 0; k < 200; ++k)
        chain += "<Integer Name=\"Chain" + std::to_string(k) + "\"><pValue>Chain" + std::to_string(k + 1) +
                 "</pValue></Integer>";
    chain += "<Integer Name=\"Chain200\"><Value>5</Value></Integer>";
    // Three kinds of fault: references that lead nowhere or to a node of the wrong kind, loops
    // through values, locks or categories, and text that can't be parsed or a node type that isn't
    // supported. Fine is a valid node listed by a faulty category.
    CTestNodeMap map(std::string(kRegisters) + chain + R"(
      <Integer Name="Dangling"><pValue>Nowhere</pValue></Integer>
      <Integer Name="LoopA"><pValue>LoopB</pValue></Integer>
      <IntSwissKnife Name="LoopB"><pVariable Name="A">LoopA</pVariable><Formula>A + 1</Formula></IntSwissKnife>
      <Integer Name="SelfLocked"><pIsLocked>SelfLocked</pIsLocked><Value>1</Value></Integer>
      <Integer Name="AfterLoop"><pValue>LoopA</pValue></Integer>
      <IntSwissKnife Name="BadFormula"><Formula>1 +</Formula></IntSwissKnife>
      <IntReg Name="NoPort"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>WidthReg</pPort></IntReg>
      <Integer Name="BadNumber"><Value>12abc</Value></Integer>
      <SmartFeature Name="Legacy"><FeatureID>1234</FeatureID></SmartFeature>
      <Category Name="CatA"><pFeature>CatB</pFeature></Category>
      <Category Name="CatB"><pFeature>CatA</pFeature><pFeature>Fine</pFeature></Category>
      <Integer Name="Fine"><Value>7</Value></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    // a loop of categories would send a walk of the feature tree round forever
    for (const char* name :
         {"Dangling", "LoopA", "LoopB", "SelfLocked", "BadFormula", "NoPort", "BadNumber", "Legacy", "CatA", "CatB"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(map.node(name)->GetAccessMode(), NI);
        // The pointer is null for a node without a value interface, and then there is no read to
        // try.
        if (CValuePtr value = map.node(name)) {
            EXPECT_THROW(value->ToString(), GenICam::GenericException);
        }
    }
    // a node that only reads an unusable one is not implemented either, through the access rules
    EXPECT_THROW(map.get<IInteger>("AfterLoop")->GetValue(), GenICam::AccessException);
    // Fine is listed by CatB, which is unusable because of the loop, but the fault does not pass
    // from a category to its features.
    EXPECT_EQ(map.get<IInteger>("Fine")->GetValue(), 7);
    // a chain deeper than the evaluation bound is refused, not followed off the stack
    EXPECT_THROW(map.get<IInteger>("Chain0")->GetValue(), GenICam::GenericException);
    // From Chain150 there are 50 links to the value, which stays within the bound; from Chain0
    // there are 200, which does not.
    EXPECT_EQ(map.get<IInteger>("Chain150")->GetValue(), 5);
}

// After a write the node named by pError is read, and a code other than the good one becomes an
// exception. The check comes after the register write, so the exception reports a failed operation
// and does not prevent it.
TEST(CNodeImplTest, ErrorNodeIsCheckedAfterAWrite)
{
    CTestNodeMap map(std::string(kRegisters) + R"(
      <Enumeration Name="ErrorCode"><EnumEntry Name="None"><Value>0</Value></EnumEntry>
        <EnumEntry Name="Busy"><Value>3</Value></EnumEntry><pValue>ErrorReg</pValue></Enumeration>
      <Integer Name="Width"><pValue>WidthReg</pValue><pError>ErrorCode</pError></Integer>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    // ErrorReg is still 0, the entry None, so this write passes without an exception.
    map.get<IInteger>("Width")->SetValue(10);
    // The device raises its error. ErrorReg is not cached, so the check after the next write sees
    // the 3 even though 0 was read before.
    map.port().setU32Be(0x28, 3);
    // EXPECT_THROW would discard the exception, and the message matters here: it has to name the
    // entry, Busy, and not just the number 3.
    try {
        map.get<IInteger>("Width")->SetValue(20);
        ADD_FAILURE() << "the error was not reported";
    } catch (const GenICam::GenericException& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("Busy"), std::string::npos) << e.GetDescription();
    }
}

// Target for callbacks bound to a member function. The callback refers to this object, so the
// client has to outlive its registrations.
struct SCallbackClient
{
    void onChange(INode*) { ++calls; }
    int calls = 0;
};

// A handle belongs to the node it was registered on and is valid until it is deregistered or the
// node map is destroyed. Using it later must answer false without touching the destroyed node.
TEST(CNodeImplTest, CallbacksRegisterAndDeregisterByHandle)
{
    // Declared outside the inner scope so that both outlive the map: the client because callbacks
    // point to it, the handle because it is tried again after the map is gone.
    SCallbackClient client;
    CallbackHandleType handle = 0;
    {
        CTestNodeMap map(std::string(kRegisters) + R"(<Integer Name="Width"><pValue>WidthReg</pValue></Integer>)");
        ASSERT_TRUE(map.loaded()) << map.error();
        INode* width = map.node("Width");
        // The first callback is registered through the node with an explicit callback type and
        // stays registered until the map is destroyed, which hands its cleanup to the map.
        handle =
            width->RegisterCallback(make_NodeCallback(width, client, &SCallbackClient::onChange, cbPostInsideLock));
        EXPECT_NE(handle, 0);
        // The same client and method may be registered twice; each registration gets its own
        // handle, so one can be removed without the other.
        const CallbackHandleType other = Register(width, client, &SCallbackClient::onChange);
        EXPECT_NE(other, handle);
        // The wrong node refuses the handle and leaves the registration in place, which is why the
        // next call still succeeds. The second removal then finds nothing.
        EXPECT_FALSE(map.node("WidthReg")->DeregisterCallback(other));  // registered on another node
        EXPECT_TRUE(Deregister(other));
        EXPECT_FALSE(Deregister(other));
        EXPECT_THROW(width->RegisterCallback(nullptr), GenICam::InvalidArgumentException);
    }
    // the node map is gone and took its callbacks with it
    EXPECT_FALSE(Deregister(handle));
    // 0 is not a valid handle, so an initialised but unused handle can be passed without harm.
    EXPECT_FALSE(Deregister(0));
}

}  // namespace
}  // namespace GenApi_3_0
