// The fuzz targets: each feeds one input to a parser's entry point, the way the unit tests reach it.
// The libFuzzer programs (FuzzMain.cpp) and the regression test that replays kept inputs share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dadad::Fuzz {

// Two little-endian 16-bit words, the leader's width and height, then a compressed payload, decoded the
// way the stream's driver path does by a decoder configured for 64 x 64.
int compressedPayload(const uint8_t* data, size_t size);
// One message-channel datagram: the EVENT or EVENTDATA command, its acknowledge, every entry.
int gvcpEvent(const uint8_t* data, size_t size);
// One control-channel datagram read as every acknowledge the client decodes.
int gvcpAck(const uint8_t* data, size_t size);
// Commands of the control client, each answered by the datagrams the input has a loopback peer send.
int gvcpClient(const uint8_t* data, size_t size);
// Stream datagrams, each a 16-bit big-endian length and its bytes, through the codec and frame assembly.
int gvspStream(const uint8_t* data, size_t size);
// A camera description, plain or zipped, loaded, then every node read, written and read again.
int genicamXml(const uint8_t* data, size_t size);
// A mode byte (bit 0: floating) and a formula, compiled and evaluated.
int formula(const uint8_t* data, size_t size);
// A byte-order byte (bit 0: little-endian) and a chunk area, attached and its features read.
int chunkAdapter(const uint8_t* data, size_t size);
// Message-channel messages, each a 16-bit big-endian length and its bytes, delivered by the event adapter.
int eventAdapter(const uint8_t* data, size_t size);
// A device configuration file loaded into a fixture camera of the fake transport.
int deviceConfig(const uint8_t* data, size_t size);
// TFTP datagrams of a camera, each a route byte (bit 0: to the transfer socket, else to the server's;
// bit 1: to the transfer socket from another address; bit 2: from another port) and a 16-bit big-endian
// length and its bytes, handed to an armed upgrade task that serves files of its own root.
int tftpRequest(const uint8_t* data, size_t size);
// Acknowledge transfers of a USB3 Vision control channel, each a 16-bit big-endian length and its bytes,
// answered to READMEM and WRITEMEM transactions of the GenCP protocol.
int gencpAck(const uint8_t* data, size_t size);
// USB3 Vision stream transfers, each a 16-bit big-endian length and its bytes, decoded into a small ring
// of frame blocks; every completed frame's chunks read.
int u3vStream(const uint8_t* data, size_t size);
// A device's descriptors file with scripted string answers, every configuration parsed.
int usbDescriptors(const uint8_t* data, size_t size);
// A codec byte and text: Base64, time text, dotted quads, Unicode and code page conversions.
int text(const uint8_t* data, size_t size);

struct STarget
{
    const char* name;  // the program is fuzz_<name>; fuzz/corpus/<name>, fuzz/regressions/<name>
    int (*run)(const uint8_t* data, size_t size);
};

inline constexpr STarget kTargets[] = {
    {"compressed_payload", compressedPayload},
    {"gvcp_event", gvcpEvent},
    {"gvcp_ack", gvcpAck},
    {"gvcp_client", gvcpClient},
    {"gvsp_stream", gvspStream},
    {"genicam_xml", genicamXml},
    {"formula", formula},
    {"chunk_adapter", chunkAdapter},
    {"event_adapter", eventAdapter},
    {"text", text},
    {"device_config", deviceConfig},
    {"tftp_request", tftpRequest},
    {"gencp_ack", gencpAck},
    {"usb_descriptors", usbDescriptors},
    {"u3v_stream", u3vStream},
};

}  // namespace Dadad::Fuzz
