/*
 * Converts between host-order records and datagram bytes. Each encoder checks that the record's
 * length and count agree, writes header and fields in wire order, and lets finish() turn an
 * overrun into 0. Each acknowledge decoder starts with readAckHeader, which cuts the length to
 * what arrived, and sizes its later reads by that length. Event commands take a separate path: the
 * command decoder leaves a pointer into the datagram, from which entries are decoded one by one.
 * Discovery answers finally become text records, and duplicates are dropped.
 */
#include "GigEStack/Src/GvcpCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "GenTL/TLInfo.h"
#include "GigEStack/Src/GigETools.h"
#include "GigEStack/Src/GvcpReader.h"

namespace Vorna {
namespace QXGenTL {

using Detail::CGvcpReader;
using Detail::CGvcpWriter;

namespace {

void writeHeader(CGvcpWriter& out, const GvcpCmdHeader& header)
{
    out.writeU8(header.key);
    out.writeU8(header.flag);
    out.writeU16(header.command);
    out.writeU16(header.length);
    out.writeU16(header.reqId);
}

// The encoders write on without testing each step, so this one check at the end has to cover every
// earlier write.
size_t finish(const CGvcpWriter& out)
{
    return out.failed() ? 0 : out.size();
}

// Reads the header and limits the reader's view of the payload to what both the length field and the
// datagram allow; header.length becomes that payload size.
bool readAckHeader(CGvcpReader& in, GvcpAckHeader& header)
{
    in.readU16(header.status);
    in.readU16(header.ackCode);
    in.readU16(header.length);
    in.readU16(header.ackId);
    if (in.failed())
        return false;
    // A 20-byte datagram that announces 40 payload bytes gets length 12. The cast loses nothing,
    // since the minimum is at most the 16-bit field.
    header.length = static_cast<uint16_t>(std::min<size_t>(header.length, in.remaining()));
    return true;
}

// A text field as a string that ends at its first zero byte or at the field's end.
std::string fieldText(const char* field, size_t size)
{
    // The search is bounded because a text that fills its field has no zero byte: a 16-character
    // serial number yields all 16 characters.
    const void* zero = std::memchr(field, 0, size);
    return std::string(field, zero != nullptr ? static_cast<const char*>(zero) - field : size);
}

std::string dotted(uint32_t ip)
{
    char text[64] = {};
    CGigETools::netip_ntoa(ip, text, sizeof(text));
    return text;
}

}  // namespace

size_t gvcpEncode(const GvcpCmdHeader& header, uint8_t* out, size_t capacity)
{
    CGvcpWriter w(out, capacity);
    writeHeader(w, header);
    return finish(w);
}

size_t gvcpEncode(const GvcpReadRegCmd& cmd, uint8_t* out, size_t capacity)
{
    // The count is tested first, which keeps the loop inside address[]; 3 registers need a length
    // of exactly 12.
    if (cmd.count > kGvcpMaxRegisters || cmd.header.length != 4 * cmd.count)
        return 0;
    CGvcpWriter w(out, capacity);
    writeHeader(w, cmd.header);
    for (uint32_t i = 0; i < cmd.count; ++i)
        w.writeU32(cmd.address[i]);
    return finish(w);
}

size_t gvcpEncode(const GvcpWriteRegCmd& cmd, uint8_t* out, size_t capacity)
{
    if (cmd.count > kGvcpMaxRegisters || cmd.header.length != 8 * cmd.count)
        return 0;
    CGvcpWriter w(out, capacity);
    writeHeader(w, cmd.header);
    for (uint32_t i = 0; i < cmd.count; ++i) {
        w.writeU32(cmd.pair[i].address);
        // The value is in wire order already, unlike the address beside it; writeU32 would swap
        // its bytes on a little-endian host.
        w.writeU32Be(cmd.pair[i].valueBe);
    }
    return finish(w);
}

size_t gvcpEncode(const GvcpReadMemCmd& cmd, uint8_t* out, size_t capacity)
{
    CGvcpWriter w(out, capacity);
    writeHeader(w, cmd.header);
    w.writeU32(cmd.address);
    w.writeU16(cmd.reserved);
    w.writeU16(cmd.count);
    return finish(w);
}

size_t gvcpEncode(const GvcpWriteMemCmd& cmd, uint8_t* out, size_t capacity)
{
    // The lower bound keeps length - 4 from wrapping to a huge size, the upper one keeps the copy
    // inside data[]: 540 - 4 = 536, the whole array.
    if (cmd.header.length < 4 || cmd.header.length > 4 + kGvcpMaxMemoryBytes)
        return 0;
    CGvcpWriter w(out, capacity);
    writeHeader(w, cmd.header);
    w.writeU32(cmd.address);
    w.writeBytes(cmd.data, cmd.header.length - 4u);
    return finish(w);
}

size_t gvcpEncode(const GvcpResendPacketCmd& cmd, uint8_t* out, size_t capacity)
{
    // The length alone selects the form: 2 + 2 + 4 + 4 = 12 bytes, plus 8 for the 64-bit block id.
    // The flag byte is not compared with it, so the caller must set both to match.
    if (cmd.header.length != 12 && cmd.header.length != 20)
        return 0;
    CGvcpWriter w(out, capacity);
    writeHeader(w, cmd.header);
    w.writeU16(cmd.channel);
    w.writeU16(cmd.blockId16);
    w.writeU32(cmd.firstPacketId);
    w.writeU32(cmd.lastPacketId);
    if (cmd.header.length == 20)
        w.writeU64(cmd.blockId64);
    return finish(w);
}

size_t gvcpEncode(const GvcpForceIpCmd& cmd, uint8_t* out, size_t capacity)
{
    CGvcpWriter w(out, capacity);
    writeHeader(w, cmd.header);
    w.writeU16(cmd.reserved0);
    w.writeU16(cmd.macHigh);
    w.writeU32(cmd.macLow);
    // The three reserved gaps go out as zeros whatever the record holds in them. They bring the
    // payload to 56 bytes, which the caller's header.length must state, as it is not checked here.
    w.writeZeros(12);
    w.writeU32(cmd.staticIp);
    w.writeZeros(12);
    w.writeU32(cmd.subnetMask);
    w.writeZeros(12);
    w.writeU32(cmd.gateway);
    return finish(w);
}

size_t gvcpEncodeEventAck(const GvcpCmdHeader& command, uint8_t* out, size_t capacity)
{
    CGvcpWriter w(out, capacity);
    w.writeU16(0);
    // Acknowledge codes follow their command's code: 0x00C0 is answered with 0x00C1, 0x00C2 with
    // 0x00C3.
    w.writeU16(static_cast<uint16_t>(command.command + 1));
    w.writeU16(0);
    w.writeU16(command.reqId);
    return finish(w);
}

// Neither this nor the other acknowledge decoders compare ackCode or ackId with what was asked;
// the caller has to match the answer and choose the overload.
bool gvcpDecode(const uint8_t* data, size_t size, GvcpAckHeader& header)
{
    CGvcpReader in(data, size);
    return readAckHeader(in, header);
}

bool gvcpAckComplete(const uint8_t* data, size_t size)
{
    CGvcpReader in(data, size);
    uint16_t length = 0;
    // Reads the length field as sent, since readAckHeader would already have cut it. Twelve bytes
    // that announce 4 are complete, twelve that announce 8 are not; surplus bytes are accepted.
    in.skip(4);
    in.readU16(length);
    in.skip(2);
    return !in.failed() && in.remaining() >= length;
}

bool gvcpDecode(const uint8_t* data, size_t size, GvcpReadRegAck& ack)
{
    CGvcpReader in(data, size);
    if (!readAckHeader(in, ack.header))
        return false;
    ack.count = static_cast<uint32_t>(std::min<size_t>(ack.header.length / 4, kGvcpMaxRegisters));
    // The length is rewritten to match the whole values kept: 10 payload bytes give count 2 and
    // length 8.
    ack.header.length = static_cast<uint16_t>(4 * ack.count);
    for (uint32_t i = 0; i < ack.count; ++i)
        in.readU32Be(ack.valueBe[i]);
    return !in.failed();
}

bool gvcpDecode(const uint8_t* data, size_t size, GvcpWriteRegAck& ack)
{
    CGvcpReader in(data, size);
    if (!readAckHeader(in, ack.header))
        return false;
    ack.reserved = 0;
    ack.index = 0;
    // An answer without these four bytes is still accepted and leaves index 0, so callers must
    // look at the status before using the index.
    if (ack.header.length >= 4) {
        in.readU16(ack.reserved);
        in.readU16(ack.index);
    }
    return !in.failed();
}

bool gvcpDecode(const uint8_t* data, size_t size, GvcpReadMemAck& ack)
{
    CGvcpReader in(data, size);
    if (!readAckHeader(in, ack.header))
        return false;
    ack.address = 0;
    // An error answer passes with length 0, so callers must check the status before they take
    // length - 4 as the data size.
    if (ack.header.length < 4) {
        ack.header.length = 0;
        return ack.header.status != 0;  // a successful answer without its address is malformed
    }
    const size_t dataBytes = std::min<size_t>(ack.header.length - 4u, kGvcpMaxMemoryBytes);
    ack.header.length = static_cast<uint16_t>(4 + dataBytes);
    in.readU32(ack.address);
    in.readBytes(ack.data, dataBytes);
    return !in.failed();
}

bool gvcpDecode(const uint8_t* data, size_t size, GvcpPendingACK& ack)
{
    CGvcpReader in(data, size);
    if (!readAckHeader(in, ack.header) || ack.header.length < 4)
        return false;
    in.readU16(ack.reserved);
    in.readU16(ack.timeToCompletion);
    return !in.failed();
}

bool gvcpDecode(const uint8_t* data, size_t size, GvcpDiscoveryAck& ack)
{
    CGvcpReader in(data, size);
    // The whole 256 - 8 = 248 bytes must be there; a longer answer is accepted and its tail
    // ignored.
    if (!readAckHeader(in, ack.header) || ack.header.length < kGvcpDiscoveryAckBytes - kGvcpHeaderBytes)
        return false;
    // The order of these reads is the wire layout. Reserved fields are read too, because leaving
    // one out would shift every field after it.
    in.readU16(ack.specVersionMajor);
    in.readU16(ack.specVersionMinor);
    in.readU32(ack.deviceMode);
    in.readU16(ack.reserved0);
    in.readBytes(ack.mac, sizeof(ack.mac));
    in.readU32(ack.ipConfigOptions);
    in.readU32(ack.ipConfigCurrent);
    in.readBytes(ack.reserved1, sizeof(ack.reserved1));
    in.readU32(ack.currentIp);
    in.readBytes(ack.reserved2, sizeof(ack.reserved2));
    in.readU32(ack.subnetMask);
    in.readBytes(ack.reserved3, sizeof(ack.reserved3));
    in.readU32(ack.defaultGateway);
    in.readBytes(ack.manufacturerName, sizeof(ack.manufacturerName));
    in.readBytes(ack.modelName, sizeof(ack.modelName));
    in.readBytes(ack.deviceVersion, sizeof(ack.deviceVersion));
    in.readBytes(ack.manufacturerInfo, sizeof(ack.manufacturerInfo));
    in.readBytes(ack.serialNumber, sizeof(ack.serialNumber));
    in.readBytes(ack.userDefinedName, sizeof(ack.userDefinedName));
    return !in.failed();
}

bool gvcpDecodeEventCommand(const uint8_t* data, size_t size, SGvcpEventCommand& command)
{
    CGvcpReader in(data, size);
    GvcpCmdHeader& h = command.header;
    in.readU8(h.key);
    in.readU8(h.flag);
    in.readU16(h.command);
    in.readU16(h.length);
    in.readU16(h.reqId);
    if (in.failed() || h.key != kGvcpKey)
        return false;
    command.extended = (h.flag & kGvcpFlagExtendedIds) != 0;
    command.payload = in.current();
    // Clamped for the entry count below: a length field of 48 with 20 bytes present counts one
    // 16-byte entry, not three.
    command.payloadBytes = std::min<size_t>(h.length, in.remaining());
    const size_t entryBytes = gvcpEventEntryBytes(command.extended);
    // An EVENTDATA carries one entry followed by its data, so dividing would count data as
    // entries: 40 bytes are one entry here, but two in a plain EVENT.
    if (h.command == GVCP_EVENTDATA_CMD)
        command.entryCount = command.payloadBytes >= entryBytes ? 1 : 0;
    else
        command.entryCount = static_cast<uint32_t>(command.payloadBytes / entryBytes);
    return true;
}

size_t gvcpEventEntryBytes(bool extended)
{
    return extended ? 24 : 16;
}

bool gvcpDecodeEventEntry(const uint8_t* payload, size_t size, bool extended, uint32_t index, SGvcpEventEntry& entry)
{
    const size_t entryBytes = gvcpEventEntryBytes(extended);
    // index < 2^32 and entryBytes <= 24: the offset cannot overflow
    const uint64_t offset = uint64_t(index) * entryBytes;
    // Testing offset > size first keeps size - offset from wrapping. With 40 bytes and 16-byte
    // entries, index 1 leaves 24 and passes, index 2 leaves 8 and fails.
    if (payload == nullptr || offset > size || size - offset < entryBytes)
        return false;
    entry.bytes = payload + offset;
    CGvcpReader in(entry.bytes, entryBytes);
    uint16_t block16 = 0;
    in.skip(2);  // reserved
    in.readU16(entry.eventId);
    in.readU16(entry.channel);
    // The two forms differ from here on: the short one has its block id where the extended one has
    // reserved bytes, and the timestamp starts at byte 8 or 16.
    if (extended) {
        in.skip(2);  // reserved
        in.readU64(entry.blockId);
    } else {
        in.readU16(block16);
        entry.blockId = block16;
    }
    in.readU64(entry.timestamp);
    return !in.failed();
}

void gvcpDeviceInfo(const GvcpDiscoveryAck& ack, CTLInfo& info)
{
    char mac[32];
    std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", ack.mac[0], ack.mac[1], ack.mac[2], ack.mac[3],
                  ack.mac[4], ack.mac[5]);
    char version[32];
    std::snprintf(version, sizeof(version), "%d.%d", ack.specVersionMajor, ack.specVersionMinor);
    info.addMeta("MAC", mac);
    info.addMeta("IP Address", dotted(ack.currentIp));
    info.addMeta("Subnet Mask", dotted(ack.subnetMask));
    info.addMeta("Default Gateway", dotted(ack.defaultGateway));
    info.addMeta("Vendor", fieldText(ack.manufacturerName, sizeof(ack.manufacturerName)));
    info.addMeta("Model", fieldText(ack.modelName, sizeof(ack.modelName)));
    info.addMeta("Manufacture Info", fieldText(ack.manufacturerInfo, sizeof(ack.manufacturerInfo)));
    info.addMeta("Version", fieldText(ack.deviceVersion, sizeof(ack.deviceVersion)));
    info.addMeta("Serial Number", fieldText(ack.serialNumber, sizeof(ack.serialNumber)));
    info.addMeta("User Defined Name", fieldText(ack.userDefinedName, sizeof(ack.userDefinedName)));
    info.addMeta("Protocal Version", version);
    info.addMeta("DeviceClass", "Transmitter");
    info.addMeta("IP Config Options", std::to_string(static_cast<int>(ack.ipConfigOptions)));
    info.addMeta("IP Config Current", std::to_string(static_cast<int>(ack.ipConfigCurrent)));
}

bool gvcpAddDistinctDevice(std::vector<CTLInfo>& list, const CTLInfo& record)
{
    // A device that answers twice with equal data is kept once, in the order of first arrival; a
    // changed value, such as another IP address, makes a separate record.
    for (const CTLInfo& known : list) {
        if (known == record)
            return false;
    }
    list.push_back(record);
    return true;
}

}  // namespace QXGenTL
}  // namespace Vorna
