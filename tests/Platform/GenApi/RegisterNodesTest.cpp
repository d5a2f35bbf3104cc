// Register nodes against a memory port that counts accesses: decoding by length, sign and byte
// order, bit fields and struct entries, floats and strings, addresses, and the cache per caching mode.
#include "GenApi/Src/RegisterNodes.h"

#include <string>

#include <gtest/gtest.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace GenApi_3_0 {
namespace {

using Dadad::Test::CMemoryPort;
using Dadad::Test::CTestNodeMap;
using Bytes = std::vector<uint8_t>;

// Builds the XML for one read-write integer register on the port named Device. The address goes in
// as decimal text, and `sign` and `endianess` are pasted as they come, so callers must pass the
// spellings the schema knows. `extra` lands just before the closing tag, which lets the cache
// tests add elements such as Cachable, pInvalidator or PollingTime.
std::string intReg(const std::string& name, int address, int length, const char* sign, const char* endianess,
                   const std::string& extra = "")
{
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) + "</Address><Length>" +
           std::to_string(length) + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>" + sign +
           "</Sign><Endianess>" + endianess + "</Endianess>" + extra + "</IntReg>\n";
}

TEST(CIntRegNodeTest, DecodesAndEncodesByLengthSignAndByteOrder)
{
    // `bytes` is in ascending address order, as the port stores it, and its size has to match
    // `length` because the checks compare the full array.
    struct SCase
    {
        int length;
        const char* sign;
        const char* endianess;
        Bytes bytes;
        int64_t value;
    };
    // The position of a row is its register name, and the range checks after the loop use R2, R3
    // and R5, so new rows belong at the end. The two FF FE rows share their bytes: 0xFFFE is 65534
    // unsigned and 65534 - 65536 = -2 signed. The last row sets only the byte with weight 2^32,
    // which a conversion cut to 32 bits would lose.
    const SCase cases[] = {
        {4, "Unsigned", "BigEndian", {0x12, 0x34, 0x56, 0x78}, 0x12345678},
        {4, "Unsigned", "LittleEndian", {0x12, 0x34, 0x56, 0x78}, 0x78563412},
        {2, "Signed", "BigEndian", {0xFF, 0xFE}, -2},
        {2, "Unsigned", "BigEndian", {0xFF, 0xFE}, 65534},
        {3, "Unsigned", "BigEndian", {0x01, 0x02, 0x03}, 0x010203},
        {1, "Signed", "LittleEndian", {0x80}, -128},
        {8, "Signed", "LittleEndian", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {8, "Unsigned", "BigEndian", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, int64_t(1) << 32},
    };
    std::string body;
    // Registers sit 0x10 bytes apart, R7 at 0x70 for example, so even the 8-byte ones do not
    // overlap and a write in one case cannot disturb another.
    for (size_t k = 0; k < std::size(cases); ++k)
        body += intReg("R" + std::to_string(k), int(0x10 * k), cases[k].length, cases[k].sign, cases[k].endianess);
    CTestNodeMap map(body);
    ASSERT_TRUE(map.loaded()) << map.error();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const SCase& c = cases[k];
        SCOPED_TRACE(k);
        const std::string name = "R" + std::to_string(k);
        map.port().setBytes(int64_t(0x10 * k), c.bytes);
        CIntegerPtr reg = map.node(name.c_str());
        ASSERT_TRUE(reg.IsValid());
        // The second argument is IgnoreCache, so the value is decoded from the bytes just placed
        // in the port.
        EXPECT_EQ(reg->GetValue(false, true), c.value);
        // writing the value back gives the same bytes
        map.port().setBytes(int64_t(0x10 * k), Bytes(c.bytes.size(), 0xAA));
        // The 0xAA fill went into the port behind the node's back. No expected array contains
        // 0xAA, so the next comparison passes only if SetValue wrote the whole register.
        reg->SetValue(c.value);
        EXPECT_EQ(map.port().bytesAt(int64_t(0x10 * k), c.bytes.size()), c.bytes);
        EXPECT_EQ(CRegisterPtr(map.node(name.c_str()))->GetLength(), c.length);
    }
    // values the register cannot hold are refused before anything is written
    map.port().forgetAccesses();
    // Each value lies one step outside its range: R5 is one signed byte, -128 to 127, and R3 is
    // two unsigned bytes, 0 to 65535.
    EXPECT_THROW(CIntegerPtr(map.node("R5"))->SetValue(-129), GenICam::OutOfRangeException);
    EXPECT_THROW(CIntegerPtr(map.node("R3"))->SetValue(65536), GenICam::OutOfRangeException);
    EXPECT_THROW(CIntegerPtr(map.node("R3"))->SetValue(-1), GenICam::OutOfRangeException);
    EXPECT_EQ(map.port().writes(), 0U);
    // The limits follow from length and sign alone: two signed bytes start at -2^15 = -32768, two
    // unsigned bytes end at 2^16 - 1 = 65535.
    EXPECT_EQ(CIntegerPtr(map.node("R2"))->GetMin(), -32768);
    EXPECT_EQ(CIntegerPtr(map.node("R3"))->GetMax(), 65535);
}

TEST(CIntRegNodeTest, BitFieldsCountFromTheByteOrdersOwnEndAndWriteOnlyTheirBits)
{
    // In a big-endian register bit 0 is the top bit, so LSB carries the larger number there (23
    // against 16); in the little-endian one bit 0 is the lowest and LSB is the smaller. The struct
    // entries take address, length and port from the enclosing StructReg, and each adds its own
    // bits, sign or access mode.
    const std::string body = R"(
      <MaskedIntReg Name="BigField"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><LSB>23</LSB><MSB>16</MSB><Endianess>BigEndian</Endianess></MaskedIntReg>
      <MaskedIntReg Name="BigBit"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Bit>31</Bit><Endianess>BigEndian</Endianess></MaskedIntReg>
      <MaskedIntReg Name="LittleField"><Address>0x20</Address><Length>2</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><LSB>4</LSB><MSB>7</MSB><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></MaskedIntReg>
      <StructReg Comment="Pair"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess>
        <StructEntry Name="High"><LSB>15</LSB><MSB>0</MSB></StructEntry>
        <StructEntry Name="Low"><LSB>31</LSB><MSB>16</MSB><Sign>Signed</Sign></StructEntry>
        <StructEntry Name="Flag"><Bit>15</Bit><AccessMode>RO</AccessMode></StructEntry>
      </StructReg>)";
    CTestNodeMap map(body);
    ASSERT_TRUE(map.loaded()) << map.error();
    CMemoryPort& port = map.port();
    port.setBytes(0x10, {0xA0, 0xB1, 0xC2, 0xD3});
    port.setBytes(0x20, {0xA5, 0x00});  // bits 4..7 hold 0xA: -6 as 4 signed bits
    port.setBytes(0x30, {0x12, 0x35, 0xFF, 0xFE});

    EXPECT_EQ(map.get<IInteger>("BigField")->GetValue(), 0xC2);  // big-endian bits 16..23: the third byte
    EXPECT_EQ(map.get<IInteger>("BigBit")->GetValue(), 1);       // big-endian bit 31: the lowest bit
    EXPECT_EQ(map.get<IInteger>("LittleField")->GetValue(), -6);
    // Big-endian bits 0 to 15 are the first two bytes, 12 35. Low takes the other two, FF FE, and
    // reads them as signed.
    EXPECT_EQ(map.get<IInteger>("High")->GetValue(), 0x1235);
    EXPECT_EQ(map.get<IInteger>("Low")->GetValue(), -2);
    EXPECT_EQ(map.get<IInteger>("Flag")->GetValue(), 1);  // bit 15 from the top: the low bit of 0x35
    // The range comes from the field's width and not the register's: 8 unsigned bits end at 255, 4
    // signed bits run from -8 to 7.
    EXPECT_EQ(map.get<IInteger>("BigField")->GetMax(), 255);
    EXPECT_EQ(map.get<IInteger>("LittleField")->GetMin(), -8);

    // A field write has to merge with what the register holds: only the third byte changes from C2
    // to 5A, and its three neighbours keep their values.
    map.get<IInteger>("BigField")->SetValue(0x5A);
    EXPECT_EQ(port.bytesAt(0x10, 4), (Bytes{0xA0, 0xB1, 0x5A, 0xD3}));
    // Clearing the lowest bit turns D3 into D2.
    map.get<IInteger>("BigBit")->SetValue(0);
    EXPECT_EQ(port.bytesAt(0x10, 4), (Bytes{0xA0, 0xB1, 0x5A, 0xD2}));
    // 3 goes into bits 4 to 7, so A5 becomes 35 and the low four bits keep their 5.
    map.get<IInteger>("LittleField")->SetValue(3);
    EXPECT_EQ(port.bytesAt(0x20, 2), (Bytes{0x35, 0x00}));
    // High covers bits 0 to 15 and Flag is bit 15, so the two entries overlap and this write also
    // decides what Flag reads.
    map.get<IInteger>("High")->SetValue(0xBEEF);
    EXPECT_EQ(port.bytesAt(0x30, 4), (Bytes{0xBE, 0xEF, 0xFF, 0xFE}));
    EXPECT_EQ(map.get<IInteger>("Low")->GetValue(), -2);
    EXPECT_EQ(map.get<IInteger>("Flag")->GetValue(), 1);  // 0xEF: the entry sees its sibling's write

    port.forgetAccesses();
    // 8 is one more than 4 signed bits can hold.
    EXPECT_THROW(map.get<IInteger>("LittleField")->SetValue(8), GenICam::OutOfRangeException);
    EXPECT_THROW(map.get<IInteger>("Flag")->SetValue(0), GenICam::AccessException);  // the entry's own RO
    EXPECT_EQ(port.writes(), 0U);
}

TEST(CFloatRegNodeTest, ReadsAndWritesIeeeValuesInEitherByteOrder)
{
    const std::string body = R"(
      <FloatReg Name="Single"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>BigEndian</Endianess><Unit>us</Unit></FloatReg>
      <FloatReg Name="Double"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
      <FloatReg Name="Odd"><Address>0x30</Address><Length>3</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort></FloatReg>)";
    CTestNodeMap map(body);
    ASSERT_TRUE(map.loaded()) << map.error();
    // 0x3FC00000 is 1.5 in single precision. The double below is stored lowest byte first, so it
    // reads as 0xC004000000000000, which is -2.5.
    map.port().setBytes(0x10, {0x3F, 0xC0, 0x00, 0x00});
    map.port().setBytes(0x20, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0});
    // Exact comparison is fine here because 1.5, -2.5 and -0.25 are all exact in binary.
    EXPECT_EQ(map.get<IFloat>("Single")->GetValue(), 1.5);
    EXPECT_EQ(map.get<IFloat>("Double")->GetValue(), -2.5);
    EXPECT_EQ(map.get<IFloat>("Single")->GetUnit(), "us");
    map.get<IFloat>("Single")->SetValue(-0.25);
    EXPECT_EQ(map.port().bytesAt(0x10, 4), (Bytes{0xBE, 0x80, 0x00, 0x00}));
    map.port().forgetAccesses();
    // 1e39 fits in the double that SetValue takes but exceeds the single precision maximum of
    // about 3.4e38.
    EXPECT_THROW(map.get<IFloat>("Single")->SetValue(1e39), GenICam::OutOfRangeException);
    EXPECT_EQ(map.port().writes(), 0U);
    // a float register of three bytes cannot be read: not implemented
    EXPECT_EQ(map.node("Odd")->GetAccessMode(), NI);
    // The odd length does not stop the map from loading; it shows up in the node's access mode and
    // as an exception on reading.
    EXPECT_THROW(map.get<IFloat>("Odd")->GetValue(), GenICam::AccessException);
}

TEST(CStringRegNodeTest, TextEndsAtTheFirstZeroAndWritesFillTheRegister)
{
    CTestNodeMap map(R"(<StringReg Name="Name"><Address>0x40</Address><Length>8</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort></StringReg>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    // The x and y after the zero stand for leftovers in the register, which must not appear in the
    // text.
    map.port().setBytes(0x40, {'H', 'e', 'l', 'l', 'o', 0, 'x', 'y'});
    CStringPtr text = map.node("Name");
    EXPECT_EQ(text->GetValue(), "Hello");
    EXPECT_EQ(text->GetMaxLength(), 8);
    // The remaining six bytes are filled with zeros, so nothing of Hello or of the leftovers
    // survives a shorter text.
    text->SetValue("Hi");
    EXPECT_EQ(map.port().bytesAt(0x40, 8), (Bytes{'H', 'i', 0, 0, 0, 0, 0, 0}));
    text->SetValue("12345678");  // exactly the length: no terminating zero needed
    // Ignoring the cache makes the text come back from the port, which shows that a full register
    // without a zero is read up to its length and no further.
    EXPECT_EQ(text->GetValue(false, true), "12345678");
    map.port().forgetAccesses();
    // Nine characters are refused as a whole instead of being cut to eight.
    EXPECT_THROW(text->SetValue("123456789"), GenICam::OutOfRangeException);
    EXPECT_EQ(map.port().writes(), 0U);
}

TEST(CRegisterNodeTest, GetAndSetRefuseAnyLengthButTheRegisters)
{
    CTestNodeMap map(R"(<Register Name="Block"><Address>0x80</Address><Length>6</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort></Register>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    CRegisterPtr block = map.node("Block");
    EXPECT_EQ(map.node("Block")->GetPrincipalInterfaceType(), intfIRegister);
    // Two bytes larger than the register, so the buffer itself has room for the length of 7 tried
    // below.
    uint8_t buffer[8] = {};
    for (int64_t length : {0, 5, 7, -1}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(block->Get(buffer, length), GenICam::InvalidArgumentException);
        EXPECT_THROW(block->Set(buffer, length), GenICam::InvalidArgumentException);
    }
    EXPECT_THROW(block->Get(nullptr, 6), GenICam::InvalidArgumentException);
    // Arguments are checked before the port is touched. The access list was not reset in this
    // test, so this also shows that loading the map made no access.
    EXPECT_TRUE(map.port().accesses().empty());
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    block->Set(data, 6);
    // IgnoreCache is set, so the bytes come from the port and not from what Set may have left in
    // the cache.
    block->Get(buffer, 6, false, true);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(data, data + 6));
    EXPECT_EQ(block->GetAddress(), 0x80);
    // The text form is 0x followed by two hex digits per byte, in address order.
    EXPECT_EQ(CValuePtr(map.node("Block"))->ToString(), "0x010203040506");
}

TEST(CRegisterNodeTest, AddressesAddUpEveryFormAndRefuseOverflow)
{
    const std::string body = R"(
      <Integer Name="Base"><Value>0x100</Value></Integer>
      <Integer Name="Selector"><Value>2</Value></Integer>
      <IntReg Name="Summed"><Address>0x10</Address><Address>0x4</Address><pAddress>Base</pAddress><Length>4</Length>
        <AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="Indexed"><Address>0x200</Address><pIndex Offset="0x20">Selector</pIndex><Length>4</Length>
        <AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="IndexedByLength"><Address>0x300</Address><pIndex>Selector</pIndex><Length>2</Length>
        <AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="Computed"><IntSwissKnife><pVariable Name="S">Selector</pVariable><Constant Name="STEP">8</Constant>
        <Formula>0x400 + S * STEP</Formula></IntSwissKnife><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>Device</pPort></IntReg>
      <Integer Name="Huge"><Value>0x7FFFFFFFFFFFFFF0</Value></Integer>
      <IntReg Name="Overflowing"><Address>0x20</Address><pAddress>Huge</pAddress><Length>4</Length>
        <AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="Negative"><Address>-8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>)";
    CTestNodeMap map(body);
    ASSERT_TRUE(map.loaded()) << map.error();
    // Literal addresses and pAddress values are summed: 0x10 + 0x4 + 0x100 = 0x114.
    EXPECT_EQ(map.get<IRegister>("Summed")->GetAddress(), 0x114);
    // The index is multiplied by Offset: 0x200 + 2 * 0x20 = 0x240.
    EXPECT_EQ(map.get<IRegister>("Indexed")->GetAddress(), 0x240);
    // Without an Offset the register's own length is the step: 0x300 + 2 * 2 = 0x304.
    EXPECT_EQ(map.get<IRegister>("IndexedByLength")->GetAddress(), 0x304);
    // The embedded formula gives 0x400 + 2 * 8 = 0x410.
    EXPECT_EQ(map.get<IRegister>("Computed")->GetAddress(), 0x410);
    // The address must follow the selector after it has been computed once: 0x200 + 3 * 0x20 =
    // 0x260.
    map.get<IInteger>("Selector")->SetValue(3);
    EXPECT_EQ(map.get<IRegister>("Indexed")->GetAddress(), 0x260);
    // 0x7FFFFFFFFFFFFFF0 + 0x20 exceeds the largest int64_t, so the sum is refused instead of
    // wrapping to a negative address.
    EXPECT_THROW(map.get<IRegister>("Overflowing")->GetAddress(), GenICam::OutOfRangeException);
    EXPECT_THROW(map.get<IInteger>("Overflowing")->GetValue(), GenICam::OutOfRangeException);
    // A negative address loads without error and is refused only when the register is used.
    EXPECT_THROW(map.get<IInteger>("Negative")->GetValue(), GenICam::OutOfRangeException);
    EXPECT_TRUE(map.port().accesses().empty());
}

TEST(CRegisterNodeTest, ReadsHonourTheCachingMode)
{
    std::string body;
    // This register has no Cachable element and so shows the default, WriteThrough.
    body += intReg("Through", 0x10, 4, "Unsigned", "BigEndian");
    body += intReg("Around", 0x20, 4, "Unsigned", "BigEndian", "<Cachable>WriteAround</Cachable>");
    body += intReg("Never", 0x30, 4, "Unsigned", "BigEndian", "<Cachable>NoCache</Cachable>");
    body += R"(<Integer Name="Feature"><pValue>Never</pValue></Integer>
               <Integer Name="CachedFeature"><pValue>Through</pValue></Integer>)";
    CTestNodeMap map(body);
    ASSERT_TRUE(map.loaded()) << map.error();
    struct SCase
    {
        const char* name;
        ECachingMode mode;
        size_t readsForTwoReads;
        size_t readsForReadAfterWrite;
    };
    // Reading twice costs one port read with a cache and two without. After a write, WriteThrough
    // keeps the written value and needs no read, while WriteAround sends it only to the port, so
    // the next read has to fetch it.
    const SCase cases[] = {{"Through", WriteThrough, 1, 0}, {"Around", WriteAround, 1, 1}, {"Never", NoCache, 2, 1}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CIntegerPtr reg = map.node(c.name);
        EXPECT_EQ(map.node(c.name)->GetCachingMode(), c.mode);
        map.port().forgetAccesses();
        reg->GetValue();
        reg->GetValue();
        EXPECT_EQ(map.port().reads(), c.readsForTwoReads);
        reg->SetValue(77);
        // Resetting after SetValue leaves only the read that follows in the count, whatever the
        // write itself did on the port.
        map.port().forgetAccesses();
        EXPECT_EQ(reg->GetValue(), 77);
        EXPECT_EQ(map.port().reads(), c.readsForReadAfterWrite);
        map.port().forgetAccesses();
        reg->GetValue(false, true);  // IgnoreCache always reaches the port
        EXPECT_EQ(map.port().reads(), 1U);
    }
    // a node over registers caches as the registers do
    EXPECT_EQ(map.node("Feature")->GetCachingMode(), NoCache);
    EXPECT_EQ(map.node("CachedFeature")->GetCachingMode(), WriteThrough);
}

TEST(CRegisterNodeTest, CachedValuesGoWhenTheyMayHaveChanged)
{
    std::string body;
    body += intReg("Control", 0x10, 4, "Unsigned", "BigEndian");
    body += intReg("Status", 0x14, 4, "Unsigned", "BigEndian", "<pInvalidator>Control</pInvalidator>");
    body += intReg("Polled", 0x18, 4, "Unsigned", "BigEndian", "<PollingTime>100</PollingTime>");
    body += intReg("Plain", 0x1C, 4, "Unsigned", "BigEndian");
    body += R"(<Integer Name="Selector"><Value>0</Value></Integer>
      <IntReg Name="Selected"><Address>0x40</Address><pIndex Offset="4">Selector</pIndex><Length>4</Length>
        <AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <MaskedIntReg Name="LowHalf"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><LSB>0</LSB><MSB>15</MSB></MaskedIntReg>
      <IntReg Name="Whole"><Address>0x50</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>Device</pPort></IntReg>)";
    CTestNodeMap map(body);
    ASSERT_TRUE(map.loaded()) << map.error();
    CMemoryPort& port = map.port();
    // Returns the value read and the number of port reads it took. The count is reset first, so 0
    // means the cache answered and 1 means the register was fetched.
    auto readsOf = [&](const char* name) {
        port.forgetAccesses();
        const int64_t value = map.get<IInteger>(name)->GetValue();
        return std::make_pair(value, port.reads());
    };

    // pInvalidator: writing Control drops Status
    port.setU32Be(0x14, 1);
    EXPECT_EQ(readsOf("Status"), std::make_pair(int64_t(1), size_t(1)));
    port.setU32Be(0x14, 2);  // the device changes it behind the cache
    // The old value 1 is the expected answer: setU32Be changes the memory without telling the node
    // map.
    EXPECT_EQ(readsOf("Status"), std::make_pair(int64_t(1), size_t(0)));
    map.get<IInteger>("Control")->SetValue(5);
    EXPECT_EQ(readsOf("Status"), std::make_pair(int64_t(2), size_t(1)));

    // PollingTime: re-read by the poll once the time has passed; readers then get that value
    port.setU32Be(0x18, 7);
    // Fills the cache with 7, so that the 8 set next stays unseen until the poll fetches it.
    readsOf("Polled");
    port.setU32Be(0x18, 8);
    port.forgetAccesses();
    // Elapsed times add up over calls: 60 is still below the polling time of 100, and the second
    // call brings it to 120.
    map.ref()._Poll(60);
    EXPECT_EQ(port.reads(), 0U);
    map.ref()._Poll(60);
    EXPECT_EQ(port.reads(), 1U);
    EXPECT_EQ(readsOf("Polled"), std::make_pair(int64_t(8), size_t(0)));

    // a selector change reads the newly selected register
    port.setU32Be(0x40, 10);
    port.setU32Be(0x44, 11);
    EXPECT_EQ(readsOf("Selected").first, 10);
    // The address moves from 0x40 to 0x40 + 1 * 4 = 0x44. The 10 cached for the old address must
    // not be returned.
    map.get<IInteger>("Selector")->SetValue(1);
    EXPECT_EQ(readsOf("Selected"), std::make_pair(int64_t(11), size_t(1)));

    // a write through one node drops what other nodes cached of the same bytes
    EXPECT_EQ(readsOf("Whole").first, 0);
    // LowHalf and Whole are separate nodes on address 0x50. Neither names a byte order, so both
    // use the same default, and 0x1234 in the low half is the whole value while the upper half is
    // 0.
    map.get<IInteger>("LowHalf")->SetValue(0x1234);
    EXPECT_EQ(readsOf("Whole"), std::make_pair(int64_t(0x1234), size_t(1)));

    // and explicit invalidation drops everything
    readsOf("Plain");
    map.node("Plain")->InvalidateNode();
    // This read also refills the cache, so the invalidation of the whole map below has something
    // to drop.
    EXPECT_EQ(readsOf("Plain").second, 1U);
    map.ref()._InvalidateNodes();
    EXPECT_EQ(readsOf("Plain").second, 1U);
    EXPECT_TRUE(map.get<IValue>("Plain")->IsValueCacheValid());
}

TEST(CRegisterNodeTest, PortStateDecidesAccess)
{
    CTestNodeMap map(intReg("Reg", 0x10, 4, "Unsigned", "BigEndian") +
                     R"(<IntReg Name="ReadOnly"><Address>0x20</Address><Length>4</Length><AccessMode>RO</AccessMode>
                        <pPort>Device</pPort></IntReg>)");
    ASSERT_TRUE(map.loaded()) << map.error();
    EXPECT_EQ(map.node("Reg")->GetAccessMode(), RW);
    EXPECT_EQ(map.node("ReadOnly")->GetAccessMode(), RO);
    // The effective mode is what the node and the port both allow: RW on a read-only port gives
    // RO.
    map.port().setAccessMode(RO);
    EXPECT_EQ(map.node("Reg")->GetAccessMode(), RO);
    map.port().setAccessMode(WO);
    // A read-only register on a write-only port has nothing left in common, hence NA.
    EXPECT_EQ(map.node("ReadOnly")->GetAccessMode(), NA);
    EXPECT_THROW(map.get<IInteger>("ReadOnly")->GetValue(), GenICam::AccessException);

    // a node map whose port is not connected reads nothing
    GenApi::CNodeMapFactory factory(ContentType_Xml,
                                    Dadad::Test::registerDescription(intReg("Reg", 0, 4, "Unsigned", "BigEndian")));
    // Made directly from the factory, with no port connected here. The nodes exist and can be
    // looked up, but they report NA and reading one throws.
    CNodeMapRef unconnected(factory.CreateNodeMap());
    EXPECT_EQ(unconnected._GetNode("Reg")->GetAccessMode(), NA);
    EXPECT_THROW(CIntegerPtr(unconnected._GetNode("Reg"))->GetValue(), GenICam::AccessException);
}

}  // namespace
}  // namespace GenApi_3_0
