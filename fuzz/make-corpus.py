#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/: well-formed inputs of each parser,
built here from the wire layouts and taken from the test fixtures. With --shared OUT, writes instead the
description files of the shared folder (../shared/genicam-xml beside the main checkout), each plain and
zipped, numbered, into OUT: the campaign script seeds the description target with them (they are not
kept in the repository). Deterministic: a second run writes the same bytes.
Usage: make-corpus.py [--shared OUT_DIR [SHARED_XML_DIR]]"""
import io
import os
import struct
import sys
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(TOP, "fuzz", "corpus")


def write(target, name, data, corpus=CORPUS):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def pieces(*datagrams):
    """The length-prefixed form the stream and event targets read."""
    return b"".join(struct.pack(">H", len(d)) + d for d in datagrams)


def ack(status, code, payload, ack_id=1):
    return struct.pack(">HHHH", status, code, len(payload), ack_id) + payload


def gvcp_acks():
    write("gvcp_ack", "readreg-two", ack(0, 0x81, struct.pack(">II", 0x12345678, 1)))
    write("gvcp_ack", "readreg-error", ack(0x8006, 0x81, b""))
    write("gvcp_ack", "writereg-index", ack(0, 0x83, struct.pack(">HH", 0, 3)))
    write("gvcp_ack", "readmem-16", ack(0, 0x85, struct.pack(">I", 0x10000) + bytes(range(16))))
    write("gvcp_ack", "readmem-length-past-datagram", struct.pack(">HHHH", 0, 0x85, 540, 1) + bytes(12))
    write("gvcp_ack", "pending", ack(0, 0x89, struct.pack(">HH", 0, 250)))
    info = struct.pack(">HHI", 2, 0, 0) + struct.pack(">H6s", 0, bytes([0, 1, 2, 3, 4, 5]))
    info += struct.pack(">II", 7, 5) + bytes(12) + struct.pack(">I", 0x0A000001) + bytes(12)
    info += struct.pack(">I", 0xFFFFFF00) + bytes(12) + struct.pack(">I", 0x0A0000FE)
    for text, size in ((b"Dadad", 32), (b"Model", 32), (b"1.0", 32), (b"info", 48), (b"SN0001", 16), (b"user", 16)):
        info += text.ljust(size, b"\0")
    write("gvcp_ack", "discovery", ack(0, 0x03, info))
    write("gvcp_ack", "discovery-full-texts", ack(0, 0x03, info[:-112] + b"A" * 112))


def gencp(status, command, payload, ack_id, prefix=b"U3VC"):
    """A GenCP acknowledge as a USB3 Vision device sends it (little-endian)."""
    return prefix + struct.pack("<HHHH", status, command, len(payload), ack_id) + payload


def gencp_acks():
    read = gencp(0, 0x0801, bytes(range(4)), 0x1001)
    written = gencp(0, 0x0803, struct.pack("<HH", 0, 8), 0x1002)
    pending = gencp(0, 0x0805, struct.pack("<HH", 0, 8000), 0x1001)
    write("gencp_ack", "read-then-write", pieces(read, written))
    write("gencp_ack", "pending-then-read", pieces(pending, read, written))
    write("gencp_ack", "stale-then-read", pieces(gencp(0, 0x0801, bytes(4), 0x1000), read))
    write("gencp_ack", "status-access-denied", pieces(gencp(0x8006, 0x0801, b"", 0x1001), written))
    write("gencp_ack", "length-past-transfer", pieces(gencp(0, 0x0801, bytes(4), 0x1001)[:14], written))
    write("gencp_ack", "wrong-prefix", pieces(gencp(0, 0x0801, bytes(4), 0x1001, b"U3VX")))
    write("gencp_ack", "write-ack-too-long", pieces(read, gencp(0, 0x0803, bytes(8), 0x1002)))


def client_command(kind, answers, count=0, address=0):
    """One command of the client target: its kind, the answers the peer sends first (flag byte 1: the
    command's request id is written in), then the register count and address bytes."""
    out = bytes([kind, len(answers)])
    for flag, datagram in answers:
        out += struct.pack(">H", len(datagram) + 1) + bytes([flag]) + datagram
    return out + bytes([count, address])


def gvcp_client():
    value = struct.pack(">I", 0x00010203)
    write("gvcp_client", "readreg", client_command(0, [(1, ack(0, 0x81, value))]))
    write("gvcp_client", "readreg-three-short", client_command(0, [(1, ack(0, 0x81, value * 2))], count=2))
    write("gvcp_client", "writereg", client_command(1, [(1, ack(0, 0x83, struct.pack(">HH", 0, 1)))]))
    write("gvcp_client", "readmem", client_command(2, [(1, ack(0, 0x85, struct.pack(">I", 0x0A00) + bytes(64)))]))
    write("gvcp_client", "writemem", client_command(3, [(1, ack(0, 0x87, struct.pack(">HH", 0, 4)))]))
    pending = ack(0, 0x89, struct.pack(">HH", 0, 2))
    write("gvcp_client", "pending-then-answer", client_command(0, [(1, pending), (1, ack(0, 0x81, value))]))
    write("gvcp_client", "stray-then-answer", client_command(0, [(0, ack(0, 0x81, value)), (1, ack(0, 0x81, value))]))
    write("gvcp_client", "error-status", client_command(1, [(1, ack(0x8006, 0x83, b""))]))
    write("gvcp_client", "silence-then-commands",
          client_command(0, []) + client_command(2, [(1, ack(0, 0x85, struct.pack(">I", 0x0A00) + bytes(64)))]))


def gvsp_header(status, block, fmt, packet, extended):
    if extended:
        return struct.pack(">HHI", status, 0, 0x80000000 | (fmt << 24)) \
            + struct.pack(">Q", block) + struct.pack(">I", packet)
    return struct.pack(">HHI", status, block & 0xFFFF, (fmt << 24) | packet)


def gvsp_block(block, extended=False, payload_type=1, width=100, height=40, data_bytes=1464, tail=b""):
    image = bytes((i * 7 + block) & 0xFF for i in range(width * height)) + tail
    packets = [gvsp_header(0, block, 1, 0, extended) + struct.pack(">HHQIIIIIHH", 0, payload_type, 0x123456789,
                                                                  0x01080001, width, height, 0, 0, 0, 0)]
    packet = 1
    for at in range(0, len(image), data_bytes):
        packets.append(gvsp_header(0, block, 3, packet, extended) + image[at:at + data_bytes])
        packet += 1
    trailer = struct.pack(">HH", 0, payload_type)
    trailer += struct.pack(">I", height) if payload_type & 1 else b""
    trailer += struct.pack(">I", len(tail)) if payload_type in (4, 0x4001) else b""
    packets.append(gvsp_header(0, block, 2, packet, extended) + trailer)
    return packets


def chunk(chunk_id, data, little=False):
    order = "<" if little else ">"
    return data + struct.pack(order + "II", chunk_id, len(data))


def gvsp_streams():
    write("gvsp_stream", "one-frame", pieces(*gvsp_block(7)))
    write("gvsp_stream", "one-frame-extended-ids", pieces(*gvsp_block(7, extended=True)))
    frames = gvsp_block(65535) + gvsp_block(1)
    write("gvsp_stream", "wrap-65535-to-1", pieces(*frames))
    lost = gvsp_block(3)
    write("gvsp_stream", "lost-middle-packet", pieces(*(lost[:2] + lost[3:])))
    reordered = gvsp_block(4)
    write("gvsp_stream", "reordered-duplicated", pieces(*(reordered[::-1] + reordered[1:3])))
    tail = chunk(0x617D18DB, b"") + chunk(0x10001, struct.pack(">Q", 99)) + chunk(0x2A, struct.pack(">I", 5))
    write("gvsp_stream", "image-with-extended-chunks", pieces(*gvsp_block(9, payload_type=0x4001, tail=tail,
                                                                          width=10, height=10)))
    write("gvsp_stream", "chunk-payload", pieces(*gvsp_block(10, payload_type=4, width=0, height=0, tail=tail)))
    write("gvsp_stream", "interleaved-blocks", pieces(*[p for pair in zip(gvsp_block(20), gvsp_block(21)) for p in pair]))


def descriptions():
    fixture = open(os.path.join(TOP, "tests", "Support", "Fixture.xml"), "rb").read()
    simulator = open(os.path.join(TOP, "tools", "gvsim", "Gvsim.xml"), "rb").read()
    write("genicam_xml", "fixture.xml", fixture)
    write("genicam_xml", "simulator.xml", simulator)
    write("genicam_xml", "fixture.zip", zipped("fixture.xml", fixture))
    # a node name of printf conversions, defined twice: the refusal's log line names it
    twice = b'<Integer Name="N%n%s%s%s"><Value>1</Value></Integer>'
    write("genicam_xml", "conversion-name-twice", fixture.replace(b"<Integer ", twice * 2 + b"<Integer ", 1))


def zipped(name, content):
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as archive:
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, content)
    return packed.getvalue()


def shared_descriptions(out, shared):
    """Numbered, so that no file name of the shared folder travels along."""
    names = sorted(n for n in os.listdir(shared) if n.endswith(".xml"))
    for number, name in enumerate(names):
        content = open(os.path.join(shared, name), "rb").read()
        write("", "description-%02d.xml" % number, content, out)
        write("", "description-%02d.zip" % number, zipped("description.xml", content), out)


def formulas():
    rows = {
        "int-arithmetic": (0, "(VAR7 + 3) * 2 - VAR1 / 3 % 5"),
        "int-min-over-minus-one": (0, "VAR2 / VAR1 + VAR2 % VAR1"),
        "shifts": (0, "(VAR3 << 65) | (VAR2 >> VAR7) ^ ~VAR0"),
        "conditional": (0, "VAR0 ? 1 / VAR0 : VAR7 >= 64 && VAR1 <> 0 || !VAR0"),
        "float-functions": (1, "SQRT(ABS(VAR6)) + ROUND(PI * E, 3) + ATAN(VAR5) + LN(VAR4) ** 2"),
        "float-trunc": (1, "TRUNC(VAR6) + FLOOR(0x10) + CEIL(1.5e3) + SGN(NEG(VAR3)) + ASIN(2) + LG(0)"),
        "power-right": (1, "2 ** 3 ** 2 - -VAR7 ** 0.5"),
        "mixed-int": (0, "VAR7 * 1.5 + COS(VAR0) + (VAR3 + 1) = VAR2"),
    }
    for name, (mode, text) in rows.items():
        write("formula", name, bytes([mode]) + text.encode())


def chunk_areas():
    for little, prefix in ((False, "gev"), (True, "u3v")):
        order = "<" if little else ">"
        area = chunk(0x617D18DB, bytes(range(64)), little)
        area += chunk(0x10001, struct.pack(order + "Q", 0x1122334455667788), little)
        area += chunk(0x2A, struct.pack(order + "I", 7), little)
        write("chunk_adapter", prefix + "-frame", bytes([1 if little else 0]) + area)
        write("chunk_adapter", prefix + "-short-counter", bytes([1 if little else 0]) + chunk(0x2A, b"\x01", little))
        write("chunk_adapter", prefix + "-length-past-start",
              bytes([1 if little else 0]) + b"\0" * 4 + struct.pack(order + "II", 0x2A, 100))


def entry(event_id, block, data=b""):
    return struct.pack(">HHHHQ", 0, event_id, 0, block, 0x1000 + block) + data


def command(flags, code, payload):
    return struct.pack(">BBHHH", 0x42, flags, code, len(payload), 0x1234) + payload


def events():
    write("event_adapter", "event-two-entries", pieces(command(1, 0xC0, entry(0x9001, 1) + entry(0x9002, 2))))
    extended = struct.pack(">HHHHQQ", 0, 0x9001, 0, 0, 77, 0x2000)
    write("event_adapter", "event-extended", pieces(command(0x11, 0xC0, extended)))
    data = entry(0x9003, 3, struct.pack(">II", 0, 0) + b"text in the event".ljust(32, b"\0") + struct.pack(">d", 2.5))
    write("event_adapter", "eventdata", pieces(command(1, 0xC2, data)))
    write("event_adapter", "bare-entries", pieces(entry(0x9001, 4, struct.pack(">I", 9)), entry(0x9003, 5)))
    write("gvcp_event", "event-and-eventdata", command(1, 0xC0, entry(0x9001, 1)))


def texts():
    rows = {
        "base64": (0, b"SGVsbG8sIHdvcmxkIQ=="),
        "base64-cut": (0, b"SGVsbG8sIHdvcmxk=Q"),
        "time-ymd": (1, b"yyyy-MM-dd HH:mm:ss\x002026-12-28 03:04:05"),
        "time-12-hour": (1, b"MM/dd/yyyy hh:mm:ss tt\x0012/28/2026 11:59:59 PM"),
        "dotted-quad": (2, b"192.168.1.10"),
        "dotted-quad-odd": (2, b"256.-1.0x10.077"),
        "utf8": (3, "camera über 相机 \U0001F4F7".encode()),
        "utf8-overlong": (3, b"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80"),
        "cp936": (4, "相机".encode("gb2312") + b"\x81\x30"),
        "cp1252": (4, b"caf\xe9 \x80 \x8d"),
    }
    for name, (codec, text) in rows.items():
        write("text", name, bytes([codec]) + text)


def config_document(model, info, prop):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><device><DeviceInfo><DeviceKey>Dadad:FZ0001</DeviceKey>"
            "<DeviceModelName>%s</DeviceModelName><DeviceVersion>1.0</DeviceVersion>%s</DeviceInfo>"
            "<Property>%s</Property></device>" % (model, info, prop)).encode()


def device_configs():
    """Documents as a save of the fixture camera (model "Fake") writes them: its features, selector groups."""
    gige = "<ip>10.0.0.1</ip><mac>00:01:02:03:04:05</mac><subnet_mask>255.255.255.0</subnet_mask>" \
           "<default_gateway>0.0.0.0</default_gateway>"
    plain = "<Width>320</Width><Height>240</Height><PixelFormat>Mono8</PixelFormat><ReverseX>1</ReverseX>" \
            "<ExposureTime>1000.5</ExposureTime><GainRaw>7</GainRaw><DeviceUserID>camera one</DeviceUserID>" \
            "<Gamma>0.45</Gamma>"
    groups = "".join("<selectingname><TriggerSelector>%s</TriggerSelector><TriggerMode>On</TriggerMode>"
                     "<TriggerSource>Software</TriggerSource></selectingname>" % entry
                     for entry in ("LineStart", "AcquisitionStart", "FrameStart"))
    write("device_config", "features", config_document("Fake", gige, plain))
    write("device_config", "selector-groups", config_document("Fake", "", plain + groups))
    write("device_config", "other-model", config_document("Other", "", plain))
    write("device_config", "bad-values", config_document("Fake", "", "<Width>-5</Width><Height>huge</Height>"
                                                         "<PixelFormat>NoSuch</PixelFormat><Unimplemented>1"
                                                         "</Unimplemented><GevSCDA>1</GevSCDA>"))
    # values of printf conversions: the log line of a value that cannot be set holds it
    write("device_config", "conversion-values", config_document("Fake", "", "<Width>%n%s%s%s</Width>"
                                                                "<DeviceUserID>%s%s%s%s%s%s%s%s</DeviceUserID>"))
    write("device_config", "nested", config_document("Fake", "", "<selectingname>" * 70 + "<Width>64</Width>"
                                                     + "</selectingname>" * 70))


def tftp(route, datagram):
    """One datagram of the TFTP target: route 0 to the server socket, 1 to the transfer socket, plus 2 from
    another address, plus 4 from another port."""
    return bytes([route]) + pieces(datagram)


def read_request(name, mode=b"octet"):
    return struct.pack(">H", 1) + name + b"\0" + mode + b"\0"


def tftp_ack(block, route=1):
    return tftp(route, struct.pack(">HH", 4, block))


def tftp_requests():
    """A served file of 1300 bytes (fw.bin), one of 1024 (even.bin), sub/in linking to fw.bin, out linking
    out of the root."""
    fetch = tftp(0, read_request(b"fw.bin")) + b"".join(tftp_ack(n) for n in (1, 2, 3, 3))
    write("tftp_request", "fetch-partial-last-block", fetch)
    write("tftp_request", "fetch-empty-last-block",
          tftp(0, read_request(b"even.bin")) + b"".join(tftp_ack(n) for n in (1, 2, 3)))
    write("tftp_request", "repeated-and-stale-acks", tftp(0, read_request(b"fw.bin"))
          + b"".join(tftp_ack(n) for n in (1, 1, 7, 0, 65535, 2, 1)))
    write("tftp_request", "error-then-request-again", tftp(0, read_request(b"fw.bin")) + tftp_ack(1)
          + tftp(1, struct.pack(">HH", 5, 0) + b"x\0") + tftp_ack(2) + tftp(0, read_request(b"sub/in")) + tftp_ack(1))
    write("tftp_request", "refused-names", b"".join(tftp(0, read_request(n)) for n in
                                                    (b"/etc/passwd", b"../fw.bin", b"out", b"missing", b"sub", b"")))
    write("tftp_request", "other-peers", tftp(0, read_request(b"fw.bin")) + tftp_ack(1, 3) + tftp_ack(1, 5)
          + tftp(4, read_request(b"fw.bin", b"netascii")) + tftp_ack(1) + tftp_ack(1, 5))
    junk = [tftp(0, struct.pack(">H", 2) + b"fw.bin\0octet\0"), tftp(0, b"\0\1fw.bin"), tftp(0, b"\0"),
            tftp(0, read_request(b"fw.bin"))]
    junk += [tftp(1, struct.pack(">HH", op, 1) + b"data") for op in (2, 3, 6, 9)]
    junk += [tftp(1, b"\0\4\0"), tftp_ack(1)]
    write("tftp_request", "junk-opcodes-and-cut-datagrams", b"".join(junk))
    write("tftp_request", "name-past-the-datagram-bound", tftp(0, read_request(b"a" * 1100)))


def u3v_leader(block, payload_type=1, width=32, height=40, short=None):
    data = b"U3VL" + struct.pack("<HHQHHQ", 0, 52, block, 0, payload_type, 1000 + block)
    data += struct.pack("<IIIIIHH", 0x01080001, width, height, 0, 0, 0, 0)
    return data if short is None else data[:short]


def u3v_trailer(block, valid=1280, status=0):
    return b"U3VT" + struct.pack("<HHQHHQI", 0, 32, block, status, 0, valid, 40)


def u3v_frame(block, payload, valid=None, payload_type=1, width=32, height=40):
    """Leader, the payload in transfers of 512 bytes, trailer: the engine's frame of the target is 1280."""
    transfers = [u3v_leader(block, payload_type, width, height)]
    transfers += [payload[at:at + 512] for at in range(0, len(payload), 512)]
    transfers.append(u3v_trailer(block, len(payload) if valid is None else valid))
    return transfers


def u3v_streams():
    image = bytes(i * 7 % 256 for i in range(1280))
    write("u3v_stream", "one-frame", pieces(*u3v_frame(1, image)))
    both = u3v_frame(1, image)
    write("u3v_stream", "payload-end-and-trailer-in-one", pieces(*(both[:-2] + [both[-2] + both[-1]])))
    write("u3v_stream", "leader-without-trailer", pieces(*(u3v_frame(1, image)[:2] + u3v_frame(2, image))))
    write("u3v_stream", "block-gap-and-restart", pieces(*(u3v_frame(5, image) + u3v_frame(8, image) + u3v_frame(2, image))))
    write("u3v_stream", "short-leader-and-trailer", pieces(u3v_leader(1, short=27), image[:512], u3v_trailer(1)[:27]))
    write("u3v_stream", "other-valid-size", pieces(*(u3v_frame(1, image, valid=1024) + u3v_frame(2, image[:1024]))))
    write("u3v_stream", "valid-size-past-the-block", pieces(*(u3v_frame(1, image, valid=1 << 33) + u3v_frame(2, image))))
    write("u3v_stream", "no-free-slot", pieces(*[t for b in range(1, 6) for t in u3v_frame(b, image)]))
    # image of 1240 bytes with its tag, then one chunk of 24 bytes with its tag: 1280 bytes
    chunks = image[:1240] + struct.pack("<II", 0xAABB, 1240) + bytes(range(24)) + struct.pack("<II", 0x1234, 24)
    write("u3v_stream", "image-with-chunks", pieces(*u3v_frame(1, chunks, payload_type=0x4001, width=40, height=31)))
    bad = image[:1272] + struct.pack("<II", 0x1234, 0xFFFFFFF8)
    write("u3v_stream", "chunk-length-past-payload", pieces(*u3v_frame(1, bad, payload_type=0x4001, width=64, height=64)))
    write("u3v_stream", "chunk-data", pieces(*u3v_frame(1, chunks, payload_type=0x4000, width=0, height=0)))


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--shared":
        # the shared folder sits beside the main checkout, two levels up from a worktree
        candidates = [os.path.join(TOP, up, "shared", "genicam-xml") for up in ("..", os.path.join("..", ".."))]
        shared = sys.argv[3] if len(sys.argv) > 3 else next((c for c in candidates if os.path.isdir(c)), None)
        if shared is None:
            sys.exit("make-corpus: no shared description folder")
        shared_descriptions(sys.argv[2], shared)
        return
    gvcp_acks()
    gvcp_client()
    gvsp_streams()
    descriptions()
    formulas()
    chunk_areas()
    events()
    texts()
    device_configs()
    tftp_requests()
    gencp_acks()
    u3v_streams()


if __name__ == "__main__":
    main()
