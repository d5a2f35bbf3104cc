/*
 * Turns host-order records into little-endian transfer bytes and back. Both directions run through
 * a cursor that remembers its first failure, so an encoder answers with one size and a decoder
 * with one flag after a whole run of fields. The acknowledge decoders first pass u3vAckValid, then
 * read the same bytes again from the start with a new cursor. u3vClassifyAnswer builds on both to
 * sort a received transfer for a waiting transaction. Apart from the tools singleton nothing is
 * shared between calls.
 */
#include "U3VStack/Src/U3VProtocolCodec.h"

#include <cstring>

#include "U3VStack/Src/U3VTools.h"

namespace Vorna {
namespace QXGenTL {

namespace {

// Bounded little-endian cursors over one transfer: a read or write that does not fit fails and leaves
// the cursor failed, so a run of them is checked once.
class CLeWriter
{
public:
    // A null buffer counts as one without room, so the first field fails and size() gives 0.
    CLeWriter(uint8_t* out, size_t capacity)
        : m_out(out)
        , m_capacity(out != nullptr ? capacity : 0)
    {}

    void u16(uint16_t value)
    {
        const unsigned short wire = CU3VTools::getInstance()->mhtole16(value);
        raw(&wire, sizeof(wire));
    }
    void u32(uint32_t value)
    {
        const unsigned int wire = CU3VTools::getInstance()->mhtole32(value);
        raw(&wire, sizeof(wire));
    }
    void u64(uint64_t value)
    {
        const unsigned long wire = CU3VTools::getInstance()->mhtole64(value);
        raw(&wire, sizeof(wire));
    }
    void raw(const void* data, size_t count)
    {
        // Compared with the room left, not as m_offset + count, which could wrap. m_offset never
        // passes m_capacity, so the subtraction cannot wrap either: with capacity 24 and 12
        // written, 12 more bytes fit and 13 fail.
        if (m_failed || count > m_capacity - m_offset) {
            m_failed = true;
            return;
        }
        if (count > 0)
            std::memcpy(m_out + m_offset, data, count);
        m_offset += count;
    }
    // The bytes written, 0 after a failure.
    size_t size() const { return m_failed ? 0 : m_offset; }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_offset = 0;
    bool m_failed = false;
};

class CLeReader
{
public:
    CLeReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(data != nullptr ? size : 0)
    {}

    uint16_t u16()
    {
        // Stays 0 when the read fails, so the caller gets a defined value and learns of the
        // failure from failed().
        unsigned short wire = 0;
        raw(&wire, sizeof(wire));
        return CU3VTools::getInstance()->mle16toh(wire);
    }
    uint32_t u32()
    {
        unsigned int wire = 0;
        raw(&wire, sizeof(wire));
        return CU3VTools::getInstance()->mle32toh(wire);
    }
    void raw(void* out, size_t count)
    {
        if (m_failed || count > m_size - m_offset) {
            m_failed = true;
            return;
        }
        // memcpy may not be given a null pointer even for 0 bytes, and m_data can be null here.
        if (count > 0)
            std::memcpy(out, m_data + m_offset, count);
        m_offset += count;
    }
    bool failed() const { return m_failed; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_failed = false;
};

// The order is the wire order: 4 + 2 + 2 + 2 + 2 bytes make the 12 of kU3vHeaderBytes.
void writeHeader(CLeWriter& writer, const U3VComCmdData& header)
{
    writer.u32(header.prefix);
    writer.u16(header.flags);
    writer.u16(header.command);
    writer.u16(header.length);
    writer.u16(header.requestId);
}

// Holds zeros from the first field that did not fit; the caller has to ask reader.failed() before
// using it.
U3VComAckData readHeader(CLeReader& reader)
{
    U3VComAckData header{};
    header.prefix = reader.u32();
    header.status = reader.u16();
    header.command = reader.u16();
    header.length = reader.u16();
    header.ackId = reader.u16();
    return header;
}

// The length of the fields PENDING_ACK and WRITEMEM_ACK carry after their header.
constexpr uint16_t kAckFieldBytes = 4;
// A WRITEMEM's fields before its data: the address.
constexpr uint16_t kWriteMemAddressBytes = 8;

}  // namespace

// 12 header bytes, 8 of address and two 2-byte fields give 24. With less room the result is 0,
// though the fields that did fit are already in out.
size_t u3vEncode(const U3VReadMemCmd& cmd, uint8_t* out, size_t capacity)
{
    CLeWriter writer(out, capacity);
    writeHeader(writer, cmd.header);
    writer.u64(cmd.address);
    writer.u16(cmd.reserved);
    writer.u16(cmd.readLength);
    return writer.size();
}

size_t u3vEncode(const U3VWriteMemCmd& cmd, uint8_t* out, size_t capacity)
{
    // the length decides how much of the record goes out: never past its data
    if (cmd.header.length < kWriteMemAddressBytes || cmd.header.length > kWriteMemAddressBytes + kU3vMaxDataBytes)
        return 0;
    CLeWriter writer(out, capacity);
    writeHeader(writer, cmd.header);
    writer.u64(cmd.address);
    // The check above keeps this count within 0 to 1024. A header length of 12 sends 4 data bytes,
    // 24 bytes in all.
    writer.raw(cmd.data, cmd.header.length - kWriteMemAddressBytes);
    return writer.size();
}

bool u3vDecode(const uint8_t* data, size_t size, U3VComAckData& header)
{
    CLeReader reader(data, size);
    // Read into a local first, so the caller's header stays as it was when the transfer is too
    // short.
    const U3VComAckData read = readHeader(reader);
    if (reader.failed())
        return false;
    header = read;
    return true;
}

// Judges the framing only: the status is not looked at, so an acknowledge that reports a device
// error passes too.
bool u3vAckValid(const uint8_t* data, size_t size, uint16_t command, size_t recordBytes)
{
    U3VComAckData header{};
    if (!u3vDecode(data, size, header) || header.prefix != kU3vPrefix || header.command != command)
        return false;
    // A header length of 4 makes 16 bytes, which must have arrived and must fit the record; bytes
    // beyond them are tolerated.
    const size_t ackBytes = kU3vHeaderBytes + header.length;
    return ackBytes <= size && ackBytes <= recordBytes;
}

bool u3vDecode(const uint8_t* data, size_t size, U3VReadMemAck& ack)
{
    // Besides the framing this bounds header.length to 1024, which the copy into ack.data relies
    // on.
    if (!u3vAckValid(data, size, U3V_READMEM_ACK, kU3vReadMemAckBytes))
        return false;
    CLeReader reader(data, size);
    ack.header = readHeader(reader);
    // Clears what an earlier answer may have left in a reused record.
    std::memset(ack.data, 0, sizeof(ack.data));
    reader.raw(ack.data, ack.header.length);
    return !reader.failed();
}

bool u3vDecode(const uint8_t* data, size_t size, U3VWriteMemAck& ack)
{
    if (!u3vAckValid(data, size, U3V_WRITEMEM_ACK, kU3vWriteMemAckBytes))
        return false;
    CLeReader reader(data, size);
    ack.header = readHeader(reader);
    ack.reserved = 0;
    ack.bytesWritten = 0;
    // a device without the written-length capability may answer with the header alone
    if (ack.header.length >= kAckFieldBytes) {
        ack.reserved = reader.u16();
        ack.bytesWritten = reader.u16();
    }
    return !reader.failed();
}

bool u3vDecode(const uint8_t* data, size_t size, U3VPendingAck& ack)
{
    if (!u3vAckValid(data, size, U3V_PENDING_ACK, kU3vPendingAckBytes))
        return false;
    CLeReader reader(data, size);
    const U3VComAckData header = readHeader(reader);
    // Checked on the local header, so a refused transfer leaves ack untouched.
    if (header.length != kAckFieldBytes)
        return false;
    ack.header = header;
    ack.reserved = reader.u16();
    ack.timeoutMs = reader.u16();
    return !reader.failed();
}

EU3vAnswer u3vClassifyAnswer(const uint8_t* data, size_t size, uint16_t requestId, uint16_t ackCommand,
                             uint16_t& pendingTimeoutMs)
{
    U3VComAckData header{};
    // The id comes before the command, so a late answer to an earlier request is stray even if it
    // is a PENDING_ACK.
    if (!u3vDecode(data, size, header) || header.ackId != requestId)
        return EU3vAnswer::kStray;
    if (header.command == U3V_PENDING_ACK) {
        U3VPendingAck pending{};
        if (!u3vDecode(data, size, pending))
            return EU3vAnswer::kStray;
        pendingTimeoutMs = pending.timeoutMs;
        return EU3vAnswer::kPending;
    }
    // Any command but the read acknowledge is measured against the 16 bytes of a write
    // acknowledge.
    const size_t recordBytes = ackCommand == U3V_READMEM_ACK ? kU3vReadMemAckBytes : kU3vWriteMemAckBytes;
    // kOwn does not mean success: the caller still has to read the status in the header.
    return u3vAckValid(data, size, ackCommand, recordBytes) ? EU3vAnswer::kOwn : EU3vAnswer::kStray;
}

}  // namespace QXGenTL
}  // namespace Vorna
