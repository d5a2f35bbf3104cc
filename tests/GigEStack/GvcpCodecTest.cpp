/*
 * Checks how GVCP, the control protocol of GigE Vision, is turned into bytes and back. Commands
 * are filled in as records, encoded into a buffer and compared with hand-written datagrams;
 * answers and events take the other way, from bytes through the decoders into records. The
 * decoding tests concentrate on datagrams whose length field disagrees with what arrived, and
 * mostly feed them from heap blocks of the exact size. The discovery answer built here serves both
 * its own test and the fuzz run, which sends mutated datagrams through the decoders. The tests
 * share no mutable state, so their order does not matter.
 */
#include "GigEStack/Src/GvcpCodec.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GvcpReader.h"

namespace {

using namespace Vorna::QXGenTL;
using Bytes = std::vector<uint8_t>;

// A heap copy of exactly the given bytes, so that the sanitizers see any read past its end.
std::unique_ptr<uint8_t[]> exactCopy(const Bytes& bytes)
{
    // Empty input still yields a valid pointer, to one byte, while the callers pass on a size of
    // 0. The memcpy is skipped then because data() of an empty vector may be null.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

TEST(CGvcpReaderTest, ShortHeaderFailsAndStaysFailed)
{
    const uint8_t header[] = {0x00, 0x00,   // status
                              0x00, 0x81,   // acknowledge code
                              0x00, 0x04,   // length
                              0x12, 0x34};  // acknowledge id
    // Four 16-bit reads need eight bytes, so with 0 to 7 available at least one must fail. With a
    // cut of 5, two reads succeed and the third finds a single byte.
    for (size_t cut = 0; cut < sizeof(header); ++cut) {
        SCOPED_TRACE(cut);
        Detail::CGvcpReader in(header, cut);
        uint16_t field = 0;
        in.readU16(field);
        in.readU16(field);
        in.readU16(field);
        in.readU16(field);
        EXPECT_TRUE(in.failed());
        // The failure is sticky: a further read is refused too, so a decoder may read several
        // fields in a row and ask once at the end.
        EXPECT_FALSE(in.readU16(field));
    }
    Detail::CGvcpReader whole(header, sizeof(header));
    uint32_t first = 0, second = 0;
    // The && fixes the order of the two reads. Each joins two neighbouring 16-bit fields in
    // big-endian order: 0x0000 and 0x0081 give 0x00000081, 0x0004 and 0x1234 give 0x00041234.
    EXPECT_TRUE(whole.readU32(first) && whole.readU32(second));
    EXPECT_EQ(first, 0x00000081u);
    EXPECT_EQ(second, 0x00041234u);
    EXPECT_EQ(whole.remaining(), 0u);
}

TEST(GvcpCodecTest, CommandsEncodeFieldByFieldInWireOrder)
{
    uint8_t out[600];

    GvcpReadRegCmd readReg{};
    // The count and the header length must agree: 2 registers of 4 bytes make a length of 8, and
    // with the 8 header bytes the datagram has 16.
    readReg.count = 2;
    readReg.header = {kGvcpKey, kGvcpFlagAck, GVCP_READREG_CMD, 8, 0x1001};
    readReg.address[0] = 0x0934;
    readReg.address[1] = 0x0A00;
    ASSERT_EQ(gvcpEncode(readReg, out, sizeof(out)), 16u);
    const Bytes readRegBytes = {0x42, 0x01,               // key, flag
                                0x00, 0x80,               // READREG
                                0x00, 0x08,               // length
                                0x10, 0x01,               // request id
                                0x00, 0x00, 0x09, 0x34,   // address 0
                                0x00, 0x00, 0x0A, 0x00};  // address 1
    EXPECT_EQ(Bytes(out, out + 16), readRegBytes);

    GvcpWriteRegCmd writeReg{};
    writeReg.count = 1;
    writeReg.header = {kGvcpKey, 0, GVCP_WRITEREG_CMD, 8, 60001};
    // The encoder swaps the address but copies the value as it lies in memory. A little-endian
    // host stores 0x02000000 as 00 00 00 02, which is what the expected bytes show, so this
    // expectation depends on the byte order of the host.
    writeReg.pair[0] = {0x0A00, 0x02000000};  // value 2 already in wire order on this host
    ASSERT_EQ(gvcpEncode(writeReg, out, sizeof(out)), 16u);
    const Bytes writeRegBytes = {0x42, 0x00,               // key, no acknowledge
                                 0x00, 0x82,               // WRITEREG
                                 0x00, 0x08,               // length
                                 0xEA, 0x61,               // request id 60001
                                 0x00, 0x00, 0x0A, 0x00,   // address
                                 0x00, 0x00, 0x00, 0x02};  // value, sent as given
    EXPECT_EQ(Bytes(out, out + 16), writeRegBytes);

    // The length of 8 covers the address, the reserved field and the count. The 512 bytes asked
    // for are not part of it, since they travel in the answer.
    GvcpReadMemCmd readMem{{kGvcpKey, kGvcpFlagAck, GVCP_READMEM_CMD, 8, 7}, 0x0200, 0, 512};
    ASSERT_EQ(gvcpEncode(readMem, out, sizeof(out)), 16u);
    const Bytes readMemBytes = {0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x07,  // header
                                0x00, 0x00, 0x02, 0x00,                          // address
                                0x00, 0x00,                                      // reserved
                                0x02, 0x00};                                     // count 512
    EXPECT_EQ(Bytes(out, out + 16), readMemBytes);

    GvcpWriteMemCmd writeMem{};
    // For a memory write the length decides how much of the data array is sent: 8 is the 4-byte
    // address plus 4 data bytes, and the rest of the array stays behind.
    writeMem.header = {kGvcpKey, kGvcpFlagAck, GVCP_WRITEMEM_CMD, 8, 9};
    writeMem.address = 0xEFFF4000;
    std::memcpy(writeMem.data, "\x01\x02\x03\x04", 4);
    ASSERT_EQ(gvcpEncode(writeMem, out, sizeof(out)), 16u);
    EXPECT_EQ(Bytes(out + 8, out + 16), (Bytes{0xEF, 0xFF, 0x40, 0x00, 1, 2, 3, 4}));

    // The length of 20 is the sum of the fields after the header: 2 for the channel, 2 for the
    // short block id, 4 for each packet number and 8 for the long block id.
    GvcpResendPacketCmd resend{
        {kGvcpKey, kGvcpFlagExtendedIds, GVCP_PACKETRESEND_CMD, 20, 11}, 0, 0, 5, 9, 0x0102030405060708ul};
    ASSERT_EQ(gvcpEncode(resend, out, sizeof(out)), 28u);
    const Bytes resendBytes = {0x00, 0x00,                                       // channel
                               0x00, 0x00,                                       // 16-bit block id
                               0x00, 0x00, 0x00, 0x05,                           // first packet
                               0x00, 0x00, 0x00, 0x09,                           // last packet
                               0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};  // 64-bit block id
    EXPECT_EQ(Bytes(out + 8, out + 28), resendBytes);
    // A length of 12 leaves out the 64-bit block id, so 8 + 12 = 20 bytes result. The extended-id
    // flag is still set in the header, so the size follows the length and not the flag.
    resend.header.length = 12;
    EXPECT_EQ(gvcpEncode(resend, out, sizeof(out)), 20u);

    GvcpForceIpCmd force{};
    force.header = {kGvcpKey, kGvcpFlagBroadcast, GVCP_FORCEIP_CMD, 56, 12};
    // The 48-bit MAC is split into its upper 16 and lower 32 bits; on the wire the two parts join
    // to 02 11 22 33 44 55 at offset 10.
    force.macHigh = 0x0211;
    force.macLow = 0x22334455;
    force.staticIp = 0x0A000002;
    force.subnetMask = 0xFFFFFF00;
    force.gateway = 0x0A000001;
    ASSERT_EQ(gvcpEncode(force, out, sizeof(out)), 64u);
    EXPECT_EQ(Bytes(out + 10, out + 16), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));  // MAC
    EXPECT_EQ(Bytes(out + 28, out + 32), (Bytes{10, 0, 0, 2}));                         // static IP
    EXPECT_EQ(Bytes(out + 44, out + 48), (Bytes{255, 255, 255, 0}));                    // mask
    EXPECT_EQ(Bytes(out + 60, out + 64), (Bytes{10, 0, 0, 1}));                         // gateway
    // The buffer is reused, and the resend command left non-zero bytes at these offsets, such as
    // 01 to 08 at 20 to 27. The check therefore holds only if the encoder writes the reserved gap
    // as zeros instead of skipping it.
    EXPECT_EQ(Bytes(out + 16, out + 28), Bytes(12, 0));

    GvcpCmdHeader eventCmd{kGvcpKey, kGvcpFlagAck, GVCP_EVENTDATA_CMD, 40, 0xBEEF};
    // The acknowledgement is a bare header: status 0, length 0 whatever the command announced, and
    // the request id repeated so that the sender can match the two.
    ASSERT_EQ(gvcpEncodeEventAck(eventCmd, out, sizeof(out)), 8u);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0, 0, 0x00, 0xC3, 0, 0, 0xBE, 0xEF}));
}

TEST(GvcpCodecTest, InconsistentCommandsOrSmallBuffersEncodeNothing)
{
    uint8_t out[600];
    GvcpReadRegCmd readReg{};
    readReg.count = kGvcpMaxRegisters + 1;
    // The length is made to fit the count, so that the excess register alone is the reason for the
    // refusal.
    readReg.header.length = static_cast<uint16_t>(4 * readReg.count);
    EXPECT_EQ(gvcpEncode(readReg, out, sizeof(out)), 0u);
    readReg.count = 2;
    readReg.header.length = 4;  // does not match the count
    EXPECT_EQ(gvcpEncode(readReg, out, sizeof(out)), 0u);
    readReg.header.length = 8;
    // The command needs 16 bytes, so a buffer of 15 is one too small; the encoder returns 0 rather
    // than a truncated datagram.
    EXPECT_EQ(gvcpEncode(readReg, out, 15), 0u);

    GvcpWriteRegCmd writeReg{};
    // Three address and value pairs take 24 bytes, while a length of 16 covers only two.
    writeReg.count = 3;
    writeReg.header.length = 16;
    EXPECT_EQ(gvcpEncode(writeReg, out, sizeof(out)), 0u);

    GvcpWriteMemCmd writeMem{};
    // 0 and 3 cannot hold even the 4-byte address; 541 is one more than the 540 accepted below,
    // and 65535 is the largest value the field can take.
    for (uint16_t length : {0, 3, 541, 65535}) {
        SCOPED_TRACE(length);
        writeMem.header.length = length;
        EXPECT_EQ(gvcpEncode(writeMem, out, sizeof(out)), 0u);
    }
    writeMem.header.length = 540;
    EXPECT_EQ(gvcpEncode(writeMem, out, sizeof(out)), 548u);

    GvcpResendPacketCmd resend{};
    // Only the short form of 12 and the long form of 20 bytes are encoded above; 16 lies between
    // them and would cut the 64-bit block id in half.
    resend.header.length = 16;
    EXPECT_EQ(gvcpEncode(resend, out, sizeof(out)), 0u);
}

TEST(GvcpCodecTest, ReadRegisterAnswerYieldsWhatArrivedAndFitsNeverTheLengthField)
{
    const Bytes header = {0x00, 0x00,   // status
                          0x00, 0x81,   // READREG_ACK
                          0x00, 0x00,   // length, set per case
                          0x10, 0x01};  // acknowledge id
    // The expected count is the smallest of three limits, in whole registers: the length field,
    // the bytes that arrived and the capacity of the record. A length of 7 with two values sent
    // gives 7 / 4 = 1, and 560 bytes carry 140 values, of which kGvcpMaxRegisters are kept.
    const struct
    {
        const char* what;
        uint16_t lengthField;
        size_t valuesSent;
        uint32_t count;
    } cases[] = {
        {"as announced", 8, 2, 2},
        {"length claims more than arrived", 400, 2, 2},
        {"length claims less than arrived", 4, 3, 1},
        {"length not a multiple of four", 7, 2, 1},
        {"more than the record holds", 560, 140, kGvcpMaxRegisters},
        {"header alone", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes datagram = header;
        datagram[4] = static_cast<uint8_t>(c.lengthField >> 8);
        datagram[5] = static_cast<uint8_t>(c.lengthField);
        // Each value is a big-endian number starting at 1, so the first is sent as 00 00 00 01 and
        // a little-endian host that leaves it unswapped sees 0x01000000.
        for (size_t i = 0; i < c.valuesSent; ++i)
            datagram.insert(datagram.end(), {0x00, 0x00, 0x00, static_cast<uint8_t>(i + 1)});
        const auto exact = exactCopy(datagram);
        GvcpReadRegAck ack{};
        ASSERT_TRUE(gvcpDecode(exact.get(), datagram.size(), ack));
        EXPECT_EQ(ack.count, c.count);
        // The decoder replaces the received length with the one it could honour: a claim of 400
        // with two values present becomes 8. Code that reads the record can thus rely on the
        // length and the count agreeing.
        EXPECT_EQ(ack.header.length, 4 * c.count);
        EXPECT_EQ(ack.header.ackId, 0x1001);
        if (c.count > 0) {
            EXPECT_EQ(ack.valueBe[0], 0x01000000u) << "values stay in wire order";
        }
    }
}

// An answer the decoders would clamp is complete only when everything its length field announces came.
TEST(GvcpCodecTest, AnAnswerIsCompleteOnlyWithAllItAnnounces)
{
    // Complete means at least 8 header bytes plus the announced length. A length of 4 needs 12
    // bytes, so 10 fall short and 14 are accepted; a length of 8 with the header alone needs 16.
    const struct
    {
        const char* what;
        uint16_t lengthField;
        size_t sent;  // datagram bytes
        bool complete;
    } cases[] = {
        {"as announced", 4, 12, true},
        {"more than announced", 4, 14, true},
        {"cut short", 4, 10, false},
        {"header alone, nothing announced", 0, 8, true},
        {"header alone, data announced", 8, 8, false},
        {"shorter than a header", 0, 7, false},
        {"nothing", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes datagram(c.sent, 0);
        // The fields up to index 5 are written only if the datagram has them. The 7-byte case gets
        // them as well and must still be refused, because its header is not whole.
        if (c.sent >= 6) {
            datagram[3] = 0x83;  // WRITEREG_ACK
            datagram[4] = static_cast<uint8_t>(c.lengthField >> 8);
            datagram[5] = static_cast<uint8_t>(c.lengthField);
        }
        const auto exact = exactCopy(datagram);
        EXPECT_EQ(gvcpAckComplete(exact.get(), datagram.size()), c.complete);
    }
}

TEST(GvcpCodecTest, MemoryAnswersAreClampedAndSuccessNeedsTheAddress)
{
    Bytes datagram = {0x00, 0x00,               // status
                      0x00, 0x85,               // READMEM_ACK
                      0x02, 0x1C,               // length 540 claimed
                      0x00, 0x05,               // acknowledge id
                      0x00, 0x00, 0x02, 0x00};  // address
    datagram.insert(datagram.end(), {'L', 'o', 'c', 'a', 'l'});
    GvcpReadMemAck ack{};
    {
        const auto exact = exactCopy(datagram);
        ASSERT_TRUE(gvcpDecode(exact.get(), datagram.size(), ack));
    }
    EXPECT_EQ(ack.address, 0x0200u);
    // 540 bytes are claimed, but only the address and five characters came, so the length is cut
    // to 9. It counts the address too, so the data size is the length minus 4.
    EXPECT_EQ(ack.header.length, 4 + 5) << "data length is what arrived";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ack.data), 5), "Local");

    const Bytes bare = {0x00, 0x00, 0x00, 0x85, 0x00, 0x00, 0x00, 0x05};
    EXPECT_FALSE(gvcpDecode(bare.data(), bare.size(), ack)) << "success without an address";
    // With an error status the same bare header is accepted, so the caller gets the device's
    // reason, 0x8006 here, instead of a decoding failure.
    const Bytes denied = {0x80, 0x06, 0x00, 0x85, 0x00, 0x00, 0x00, 0x05};
    ASSERT_TRUE(gvcpDecode(denied.data(), denied.size(), ack));
    EXPECT_EQ(ack.header.status, 0x8006);
    EXPECT_EQ(ack.header.length, 0);

    const Bytes writeAck = {0x80, 0x03, 0x00, 0x83, 0x00, 0x04, 0x00, 0x06,  // header
                            0x00, 0x00,                                      // reserved
                            0x00, 0x01};                                     // index
    GvcpWriteRegAck wack{};
    ASSERT_TRUE(gvcpDecode(writeAck.data(), writeAck.size(), wack));
    EXPECT_EQ(wack.header.status, 0x8003);
    EXPECT_EQ(wack.index, 1);
    // The record is used a second time with a stale index of 77 and a datagram of only 8 bytes.
    // The decoder must write 0 itself, or the caller would take the index of an earlier answer for
    // this one.
    wack.index = 77;
    ASSERT_TRUE(gvcpDecode(writeAck.data(), 8, wack));
    EXPECT_EQ(wack.index, 0) << "an index that did not arrive is not left over";

    const Bytes pending = {0x00, 0x00, 0x00, 0x89, 0x00, 0x04, 0x10, 0x01,  // header
                           0x00, 0x00,                                      // reserved
                           0x13, 0x88};                                     // 5000 ms to completion
    GvcpPendingACK pack{};
    ASSERT_TRUE(gvcpDecode(pending.data(), pending.size(), pack));
    EXPECT_EQ(pack.timeToCompletion, 5000);
    // The completion time sits at offsets 10 and 11, so 10 bytes end just before it. Unlike the
    // write answer, whose missing index becomes 0, this datagram is refused.
    EXPECT_FALSE(gvcpDecode(pending.data(), 10, pack));
}

// Builds a complete discovery answer of 256 bytes, 8 for the header and 248 (0x00F8) for the
// device information. Offsets count from the start of the datagram, header included. Whatever is
// not set stays zero, so the text fields left out decode as empty strings.
Bytes discoveryAnswer()
{
    Bytes a(256, 0);
    const Bytes header = {0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x10, 0x02};  // status, ack, length 248, id
    std::copy(header.begin(), header.end(), a.begin());
    a[9] = 2;   // version major
    a[11] = 1;  // version minor
    const uint8_t mac[] = {0x02, 0x00, 0x5E, 0x10, 0xAB, 0xCD};
    std::copy(mac, mac + 6, a.begin() + 18);
    a[27] = 0x07;  // IP config options
    a[31] = 0x06;  // IP config current
    const uint8_t ip[] = {192, 168, 0, 1}, mask[] = {255, 255, 255, 0}, gw[] = {192, 168, 0, 254};
    std::copy(ip, ip + 4, a.begin() + 44);
    std::copy(mask, mask + 4, a.begin() + 60);
    std::copy(gw, gw + 4, a.begin() + 76);
    const std::string vendor = "Dadad", model(32, 'M'), serial = "SN0001";
    std::copy(vendor.begin(), vendor.end(), a.begin() + 80);
    // All 32 bytes from 112 to 143 are used, so a decoder that searched for a terminator without a
    // limit would run on into the next field.
    std::copy(model.begin(), model.end(), a.begin() + 112);  // fills its field: no terminator
    std::copy(serial.begin(), serial.end(), a.begin() + 224);
    return a;
}

TEST(GvcpCodecTest, DiscoveryAnswerBecomesTheDeviceRecord)
{
    const Bytes answer = discoveryAnswer();
    const auto exact = exactCopy(answer);
    GvcpDiscoveryAck ack{};
    ASSERT_TRUE(gvcpDecode(exact.get(), answer.size(), ack));
    CTLInfo info;
    gvcpDeviceInfo(ack, info);
    // Entries are fetched by index, so their order is checked along with their text, and names are
    // compared letter for letter. Fields that are empty in the answer still get an entry with an
    // empty value, which keeps the count at 14.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MAC", "02:00:5e:10:ab:cd"},
        {"IP Address", "192.168.0.1"},
        {"Subnet Mask", "255.255.255.0"},
        {"Default Gateway", "192.168.0.254"},
        {"Vendor", "Dadad"},
        {"Model", std::string(32, 'M')},
        {"Manufacture Info", ""},
        {"Version", ""},
        {"Serial Number", "SN0001"},
        {"User Defined Name", ""},
        {"Protocal Version", "2.1"},
        {"DeviceClass", "Transmitter"},
        {"IP Config Options", "7"},
        {"IP Config Current", "6"},
    };
    ASSERT_EQ(info.getMetaCount(), expected.size());
    for (uint16_t i = 0; i < expected.size(); ++i) {
        std::string name, value;
        ASSERT_TRUE(info.getMeta(i, name, value));
        EXPECT_EQ(name, expected[i].first);
        EXPECT_EQ(value, expected[i].second) << name;
    }

    // Discovery answers are not clamped like register or memory answers: anything below the full
    // 256 bytes is refused, even when only the last byte is missing.
    for (size_t cut : {size_t(0), size_t(8), size_t(100), size_t(255)}) {
        SCOPED_TRACE(cut);
        const auto shorter = exactCopy(Bytes(answer.begin(), answer.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(gvcpDecode(shorter.get(), cut, ack));
    }
    Bytes lying = answer;
    // The high length byte is still 0, so the field now reads 200 instead of 248. All 256 bytes
    // are there, yet the answer is refused, so both the size and the length field have to cover
    // the record.
    lying[5] = 200;  // the length field claims less than the device information
    EXPECT_FALSE(gvcpDecode(lying.data(), lying.size(), ack));
}

TEST(GvcpCodecTest, SameDeviceIsListedOnce)
{
    std::vector<CTLInfo> list;
    CTLInfo a;
    a.addMeta("MAC", "02:00:00:00:00:01");
    a.addMeta("Serial Number", "A");
    // Both records carry the same MAC and differ only in the serial number, yet b must be added as
    // a second device, so a matching MAC alone does not make a duplicate. The repeat of a is
    // passed as a fresh copy, so records are compared by content and not by address.
    CTLInfo b = a;
    b.updateMetaValue("Serial Number", "B");
    EXPECT_TRUE(gvcpAddDistinctDevice(list, a));
    EXPECT_FALSE(gvcpAddDistinctDevice(list, CTLInfo(a)));
    EXPECT_TRUE(gvcpAddDistinctDevice(list, b));
    EXPECT_EQ(list.size(), 2u);
}

TEST(GvcpCodecTest, EventEntriesComeFromTheLengthClampedToWhatArrived)
{
    // The payload is the smaller of the length field and the bytes that arrived, and the entry
    // count follows from it at 16 bytes for a standard and 24 for an extended entry. So 48 bytes
    // hold three or two entries, and 20 hold one with 4 left over. An event data command counts a
    // single entry however long it is: 40 bytes give 1, not 2, and 20 bytes are too few for one
    // extended entry.
    const struct
    {
        const char* what;
        uint8_t flag;
        uint16_t command;
        uint16_t lengthField;
        size_t payloadSent;
        size_t payloadBytes;
        uint32_t entries;
    } cases[] = {
        {"three standard entries", 0x01, GVCP_EVENT_CMD, 48, 48, 48, 3},
        {"two extended entries", 0x11, GVCP_EVENT_CMD, 48, 48, 48, 2},
        {"length beyond the datagram", 0x01, GVCP_EVENT_CMD, 480, 32, 32, 2},
        {"length below the datagram", 0x01, GVCP_EVENT_CMD, 16, 48, 16, 1},
        {"partial entry", 0x01, GVCP_EVENT_CMD, 20, 20, 20, 1},
        {"event data with its entry", 0x01, GVCP_EVENTDATA_CMD, 40, 40, 40, 1},
        {"event data too short", 0x11, GVCP_EVENTDATA_CMD, 20, 20, 20, 0},
        {"header alone", 0x01, GVCP_EVENT_CMD, 16, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes datagram = {kGvcpKey,
                          c.flag,
                          static_cast<uint8_t>(c.command >> 8),
                          static_cast<uint8_t>(c.command),
                          static_cast<uint8_t>(c.lengthField >> 8),
                          static_cast<uint8_t>(c.lengthField),
                          0xAB,
                          0xCD};
        datagram.resize(8 + c.payloadSent, 0x5A);
        const auto exact = exactCopy(datagram);
        SGvcpEventCommand event{};
        ASSERT_TRUE(gvcpDecodeEventCommand(exact.get(), datagram.size(), event));
        EXPECT_EQ(event.payloadBytes, c.payloadBytes);
        EXPECT_EQ(event.entryCount, c.entries);
        EXPECT_EQ(event.header.reqId, 0xABCD);
        // The payload points into the datagram and is not a copy, so the datagram must outlive the
        // event record.
        EXPECT_EQ(event.payload, exact.get() + 8);
    }
    const Bytes shortHeader = {kGvcpKey, 0x01, 0x00, 0xC0, 0x00, 0x10, 0x00};
    SGvcpEventCommand event{};
    EXPECT_FALSE(gvcpDecodeEventCommand(shortHeader.data(), shortHeader.size(), event));
    // The length would fit, but the first byte is 0x43 where the decoder expects kGvcpKey, 0x42.
    const Bytes notGvcp = {0x43, 0x01, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x01};
    EXPECT_FALSE(gvcpDecodeEventCommand(notGvcp.data(), notGvcp.size(), event));
}

TEST(GvcpCodecTest, EventEntriesSitAtTheFixedEntrySizeWhateverFollows)
{
    // The trailing bytes expose an entry size worked out by dividing the payload: 36 bytes shared
    // by two standard entries would put the second at offset 18 instead of 16. With 15 bytes more,
    // the payload ends one byte short of a third entry.
    const struct
    {
        const char* what;
        uint8_t flag;
        size_t trailing;  // bytes after two whole entries
    } cases[] = {
        {"standard, exact", 0x01, 0},
        {"standard, 4 bytes more", 0x01, 4},
        {"standard, 15 bytes more", 0x01, 15},
        {"extended, 4 bytes more", 0x11, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool extended = (c.flag & kGvcpFlagExtendedIds) != 0;
        const size_t entryBytes = extended ? 24 : 16;
        Bytes payload;
        // Appends a value in big-endian order, highest byte first: put(0x9001, 2) adds 90 and then
        // 01.
        const auto put = [&payload](uint64_t value, int bytes) {
            for (int b = bytes - 1; b >= 0; --b)
                payload.push_back(static_cast<uint8_t>(value >> (8 * b)));
        };
        for (uint16_t i = 0; i < 2; ++i) {
            put(0, 2);           // reserved
            put(0x9000 + i, 2);  // event id
            put(1, 2);           // stream channel
            if (extended) {
                put(0, 2);  // reserved
                // The block id lies above 32 bits, so a decoder that kept only the lower half
                // would return 10 instead of 0x10000000A and fail the check below.
                put(0x100000000ull + 10 + i, 8);
            } else {
                put(10 + i, 2);
            }
            put(0x7D0 + i, 8);  // timestamp
        }
        payload.resize(payload.size() + c.trailing, 0xEE);
        // One byte is enough for the length, since the longest payload here is 2 * 24 + 4 = 52
        // bytes.
        Bytes datagram = {kGvcpKey, c.flag, 0x00, 0xC0, 0x00, static_cast<uint8_t>(payload.size()), 0x00, 0x07};
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        const auto exact = exactCopy(datagram);
        SGvcpEventCommand event{};
        ASSERT_TRUE(gvcpDecodeEventCommand(exact.get(), datagram.size(), event));
        ASSERT_EQ(event.entryCount, 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            SGvcpEventEntry entry{};
            ASSERT_TRUE(gvcpDecodeEventEntry(event.payload, event.payloadBytes, extended, i, entry));
            EXPECT_EQ(entry.bytes, event.payload + i * entryBytes);
            EXPECT_EQ(entry.eventId, 0x9000 + i);
            EXPECT_EQ(entry.channel, 1);
            EXPECT_EQ(entry.blockId, (extended ? 0x100000000ull : 0) + 10 + i);
            EXPECT_EQ(entry.timestamp, 0x7D0u + i);
        }
        SGvcpEventEntry entry{};
        EXPECT_FALSE(gvcpDecodeEventEntry(event.payload, event.payloadBytes, extended, 2, entry))
            << "trailing bytes are no entry";
        // The largest index guards against 32-bit arithmetic in the bounds check: index + 1 would
        // wrap to 0 and make the entry seem to fit.
        EXPECT_FALSE(gvcpDecodeEventEntry(event.payload, event.payloadBytes, extended, 0xFFFFFFFF, entry));
    }
}

// Random datagrams and every truncation of valid ones go into each parser from exact-size heap copies:
// under the sanitizers a read past a datagram or a record fails the run.
TEST(GvcpCodecTest, FuzzedDatagramsNeverReadPastTheirEnd)
{
    // The fixed seed makes each run produce the same datagrams, so a failing input can be
    // reproduced.
    std::mt19937 rng(20240611);
    std::vector<Bytes> seeds = {discoveryAnswer()};
    // The length 0x0220 is 544 bytes, or 136 registers. The memory answer below claims 0x021C, 540
    // bytes, of which 4 are the address.
    Bytes readRegAck = {0, 0, 0x00, 0x81, 0x02, 0x20, 0x10, 0x01};
    readRegAck.resize(8 + 544, 0x11);
    seeds.push_back(readRegAck);
    Bytes readMemAck = {0, 0, 0x00, 0x85, 0x02, 0x1C, 0x10, 0x01};
    readMemAck.resize(8 + 540, 0x22);
    seeds.push_back(readMemAck);
    seeds.push_back({0, 0, 0x00, 0x83, 0x00, 0x04, 0x10, 0x01, 0, 0, 0, 1});
    seeds.push_back({0, 0, 0x00, 0x89, 0x00, 0x04, 0x10, 0x01, 0, 0, 0x13, 0x88});
    Bytes event = {kGvcpKey, 0x11, 0x00, 0xC0, 0x00, 0x30, 0x00, 0x01};
    event.resize(8 + 48, 0x33);
    seeds.push_back(event);

    // Each datagram goes to all the decoders, whatever its command code says, so every decoder
    // also meets input meant for another. Where a result is dropped, only the memory accesses
    // matter.
    auto feed = [](const Bytes& datagram) {
        const auto exact = exactCopy(datagram);
        const uint8_t* data = exact.get();
        const size_t size = datagram.size();
        GvcpAckHeader header{};
        GvcpReadRegAck readReg{};
        GvcpWriteRegAck writeReg{};
        GvcpReadMemAck readMem{};
        GvcpPendingACK pending{};
        GvcpDiscoveryAck discovery{};
        SGvcpEventCommand command{};
        // The bound is checked only after a successful decode, because size - kGvcpHeaderBytes is
        // unsigned and would wrap to a huge number for a datagram shorter than a header.
        if (gvcpDecode(data, size, header)) {
            EXPECT_LE(header.length, size - kGvcpHeaderBytes);
        }
        if (gvcpDecode(data, size, readReg)) {
            EXPECT_LE(readReg.count, kGvcpMaxRegisters);
            EXPECT_LE(kGvcpHeaderBytes + 4 * readReg.count, size);
        }
        gvcpDecode(data, size, writeReg);
        if (gvcpDecode(data, size, readMem)) {
            EXPECT_LE(readMem.header.length, 4 + kGvcpMaxMemoryBytes);
        }
        gvcpDecode(data, size, pending);
        if (gvcpDecode(data, size, discovery)) {
            CTLInfo info;
            gvcpDeviceInfo(discovery, info);
            EXPECT_EQ(info.getMetaCount(), 14);
        }
        if (gvcpDecodeEventCommand(data, size, command)) {
            EXPECT_LE(command.payloadBytes, size - kGvcpHeaderBytes);
            SGvcpEventEntry entry{};
            uint32_t entries = 0;
            // Walks the entries until the decoder refuses an index, which also ends the loop. The
            // total is compared with the payload size and not with entryCount, because the entry
            // decoder is not told the command: 40 standard bytes of event data count as one entry
            // there but give two here.
            while (gvcpDecodeEventEntry(command.payload, command.payloadBytes, command.extended, entries, entry))
                ++entries;
            EXPECT_EQ(entries, command.payloadBytes / gvcpEventEntryBytes(command.extended));
        }
    };

    for (const Bytes& seed : seeds) {
        // The cuts run from the empty datagram up to and including the whole seed, so the valid
        // form is tried as well.
        for (size_t cut = 0; cut <= seed.size(); ++cut)
            feed(Bytes(seed.begin(), seed.begin() + static_cast<long>(cut)));
        for (int round = 0; round < 2000; ++round) {
            Bytes mutated = seed;
            // One to six bytes are overwritten at random positions, which may coincide. The modulo
            // by the size needs a seed that is not empty, as all of them are.
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int f = 0; f < flips; ++f)
                mutated[rng() % mutated.size()] = static_cast<uint8_t>(rng());
            // Adding 1 lets the new size be anything from 0 to the full length.
            mutated.resize(rng() % (mutated.size() + 1));
            feed(mutated);
        }
    }
    for (int round = 0; round < 20000; ++round) {
        // Pure noise of 0 to 699 bytes, which goes beyond the longest seed of 552 bytes, so
        // oversized datagrams are covered too.
        Bytes noise(rng() % 700);
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(rng());
        feed(noise);
    }
}

}  // namespace
