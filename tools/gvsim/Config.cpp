/*
 * Turns textual key=value settings into fields of an SConfig. loadConfigFile cuts a file into
 * trimmed pairs and passes each to applyOption, which finds the key, checks the value with the
 * small parsers above it and stores the result. Failure travels back as false plus an error text,
 * to which the file loader adds path and line. Options are checked one at a time and never against
 * each other, and nothing is rolled back, so settings accepted before a failure stay in the
 * config.
 */
#include "Config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include <arpa/inet.h>

namespace Dadad::Gvsim {
namespace {

struct SPixelFormat
{
    const char* name;
    uint32_t value;
};
// No value here may be 0, because pixelFormatValue returns 0 for an unknown name. bitsPerPixel
// reads the pixel size out of bits 16 to 23, so a new entry needs them right.
constexpr SPixelFormat kPixelFormats[] = {
    {"Mono8", 0x01080001},    {"Mono10", 0x01100003},   {"Mono12", 0x01100005},   {"Mono16", 0x01100007},
    {"BayerGR8", 0x01080008}, {"BayerRG8", 0x01080009}, {"BayerGB8", 0x0108000A}, {"BayerBG8", 0x0108000B},
    {"RGB8", 0x02180014},     {"BGR8", 0x02180015},
};

// Base 0 lets the prefix choose the notation: "0x10" is 16, and "010" is octal 8, not ten. out
// changes only on success.
bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    // strtoull does not fail on a minus sign but wraps the result, so "-18446744073709551615"
    // would come out as 1 and pass the range check.
    if (text.empty() || text[0] == '-')
        return false;
    // strtoull sets errno on overflow but never clears it, so an error left by an earlier call
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Rejects, in order: overflow of 64 bits, text without digits, trailing text as in "12x", and
    // values above the limit.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// Matching is exact and case-sensitive, so "True" fails. out keeps its value on failure.
bool parseBool(const std::string& text, bool& out)
{
    if (text == "1" || text == "true" || text == "on" || text == "yes") {
        out = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "off" || text == "no") {
        out = false;
        return true;
    }
    return false;
}

bool parseMac(const std::string& text, std::array<uint8_t, 6>& mac)
{
    unsigned v[6];
    char tail = 0;
    // The final %c matches only if something follows the sixth pair, which raises the count to 7;
    // demanding exactly 6 therefore rejects "aa:bb:cc:dd:ee:ff0". Scanning into v first keeps mac
    // unchanged when the match is partial.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// The limit counts bytes, not characters, and empty text passes.
bool printable(const std::string& text, size_t maxBytes)
{
    if (text.size() > maxBytes)
        return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The position of a name is its EHostile value and also its bit number in the mask built by
// parseHostile, so the order must follow the enum. The assertion below compares only the counts
// and would not notice two swapped names.
constexpr const char* kHostileNames[] = {
    "pending-forever", "stale-ack-id", "wrong-ack-id",       "truncated-ack",     "wrong-status",    "silent-after",
    "leader-huge",     "leader-tiny",  "leader-zero",        "leader-format",     "unknown-payload", "trailer-size-y",
    "short-packet",    "long-packet",  "header-only-packet", "id-beyond-trailer", "id-huge",         "wrong-block-id",
};
static_assert(std::size(kHostileNames) == static_cast<size_t>(EHostile::kCount), "a name per hostile mode");

// Builds the mask from a comma-separated list: "stale-ack-id,truncated-ack" sets bits 1 and 3,
// giving 0xA. Repeats change nothing, and an empty text or "none" gives 0. The mask is cleared
// first, so a later list replaces an earlier one; after an unknown name it holds the bits gathered
// so far.
bool parseHostile(const std::string& text, uint32_t& modes)
{
    modes = 0;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item.empty() || item == "none")
            continue;
        size_t i = 0;
        while (i < std::size(kHostileNames) && item != kHostileNames[i])
            ++i;
        if (i == std::size(kHostileNames))
            return false;
        modes |= 1u << i;
    }
    return true;
}

}  // namespace

// Returns null for a value past the table, kCount included, so a caller looping over modes has to
// stop or check there.
const char* hostileName(EHostile mode)
{
    const auto i = static_cast<size_t>(mode);
    return i < std::size(kHostileNames) ? kHostileNames[i] : nullptr;
}

// The name must match exactly, case included; 0 means not found.
uint32_t pixelFormatValue(const std::string& name)
{
    for (const SPixelFormat& f : kPixelFormats)
        if (name == f.name)
            return f.value;
    return 0;
}

// For RGB8, 0x02180014 shifted right by 16 is 0x0218, and the low byte 0x18 is 24 bits. Mono10
// yields 16, the space a pixel takes up, not the 10 in its name.
uint32_t bitsPerPixel(uint32_t pixelFormat)
{
    return (pixelFormat >> 16) & 0xFF;
}

bool parseIpv4(const std::string& text, uint32_t& address)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    address = ntohl(a.s_addr);
    return true;
}

// Inverse of parseIpv4: expects host byte order. INET_ADDRSTRLEN has room for the longest dotted
// address and its terminator.
std::string ipv4Text(uint32_t address)
{
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

// Each branch returns, so the first matching key ends the search. Giving a key again overwrites
// its earlier value, and error is written only on failure.
bool applyOption(SConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    uint64_t n = 0;
    bool b = false;
    // Always returns false, so a branch can set the message and leave in one statement.
    auto bad = [&](const char* what) {
        error = "bad value '" + value + "' for " + key + " (" + what + ")";
        return false;
    };
    // The cast would silently cut off high bits, so max must fit the type of the field. There is
    // no lower limit: options that forbid 0 or small values test n themselves.
    auto number = [&](uint64_t max, auto& field) {
        if (!parseUnsigned(value, max, n))
            return bad("a number in range");
        field = static_cast<std::remove_reference_t<decltype(field)>>(n);
        return true;
    };
    auto flag = [&](bool& field) {
        if (!parseBool(value, b))
            return bad("0 or 1");
        field = b;
        return true;
    };
    auto text = [&](std::string& field, size_t maxBytes) {
        if (!printable(value, maxBytes))
            return bad("printable text of limited length");
        field = value;
        return true;
    };

    if (key == "address") {
        uint32_t a = 0;
        if (!parseIpv4(value, a))
            return bad("dotted IPv4 address");
        // Kept as text, with the parsed number used only as a check; mask and gateway are stored
        // as host-order numbers instead.
        c.address = value;
        return true;
    }
    if (key == "port")
        return number(0xFFFF, c.gvcpPort);
    if (key == "broadcast")
        return flag(c.listenBroadcast);
    if (key == "interface")
        return text(c.interfaceName, 15);
    if (key == "mask" || key == "gateway") {
        uint32_t a = 0;
        if (!parseIpv4(value, a))
            return bad("dotted IPv4 address");
        (key == "mask" ? c.subnetMask : c.gateway) = a;
        return true;
    }
    if (key == "ip-config")
        return number(7, c.ipConfig);
    if (key == "mac")
        return parseMac(value, c.mac) ? true : bad("aa:bb:cc:dd:ee:ff");
    if (key == "manufacturer")
        return text(c.manufacturer, 32);
    if (key == "model")
        return text(c.model, 32);
    if (key == "device-version")
        return text(c.deviceVersion, 32);
    if (key == "manufacturer-info")
        return text(c.manufacturerInfo, 48);
    if (key == "serial")
        return text(c.serial, 16);
    if (key == "user-name")
        return text(c.userName, 16);
    if (key == "width")
        return number(65535, c.width);
    if (key == "height")
        return number(65535, c.height);
    if (key == "sensor-width")
        return number(65535, c.sensorWidth);
    if (key == "sensor-height")
        return number(65535, c.sensorHeight);
    if (key == "pixel-format") {
        const uint32_t pf = pixelFormatValue(value);
        if (pf == 0)
            return bad("Mono8, Mono10, Mono12, Mono16, Bayer..8, RGB8 or BGR8");
        c.pixelFormat = pf;
        return true;
    }
    if (key == "image") {
        if (value != "picture" && value != "pattern")
            return bad("picture or pattern");
        c.picture = value == "picture";
        return true;
    }
    if (key == "packet-size")
        return number(16000, c.packetSize);
    if (key == "frame-rate") {
        char* end = nullptr;
        const double r = std::strtod(value.c_str(), &end);
        // Written as !(r > 0.0) because strtod accepts "nan", and NaN would slip past a test for r
        // <= 0. The upper limit also stops "inf".
        if (end == value.c_str() || *end != '\0' || !(r > 0.0) || r > 100000.0)
            return bad("frames per second, above 0");
        c.frameRate = r;
        return true;
    }
    if (key == "frames")
        return number(0xFFFFFFFF, c.frames);
    if (key == "block-id-start") {
        // n is read only after a successful parse, because || stops at the first true condition.
        if (!parseUnsigned(value, 0xFFFF, n) || n == 0)
            return bad("1..65535");
        c.blockIdStart = static_cast<uint16_t>(n);
        return true;
    }
    if (key == "chunk-type") {
        if (!parseUnsigned(value, 0xFFFF, n) || (n != 4 && n != 0x4001))
            return bad("4 or 0x4001");
        c.chunkPayloadType = static_cast<uint16_t>(n);
        return true;
    }
    if (key == "history")
        return number(100000, c.historyBlocks);
    if (key == "xml")
        return text(c.xmlFile, 4096);
    if (key == "xml-zip")
        return flag(c.xmlZipped);
    if (key == "resend")
        return flag(c.resend);
    if (key == "pending-ack")
        return flag(c.pendingAck);
    if (key == "events")
        return flag(c.events);
    if (key == "extended-ids")
        return flag(c.extendedIds);
    if (key == "writemem")
        return flag(c.writeMem);
    if (key == "concatenation")
        return flag(c.concatenation);
    if (key == "heartbeat-ms") {
        if (!parseUnsigned(value, 0xFFFFFFFF, n) || n < 500)
            return bad("500 or more");
        c.heartbeatTimeoutMs = static_cast<uint32_t>(n);
        return true;
    }
    if (key == "pending-ms")
        return number(65000, c.pendingMs);
    if (key == "slow-all")
        return flag(c.slowAll);
    if (key == "drop-packets") {
        // A new list replaces the old one, and an empty value leaves no ids. "3,,5" fails on its
        // empty middle item, while "3," passes because getline yields nothing after the last
        // comma. On a bad item, the ids before it stay in the set.
        c.dropPacketIds.clear();
        std::stringstream in(value);
        for (std::string item; std::getline(in, item, ',');) {
            if (!parseUnsigned(item, 0xFFFFFF, n))
                return bad("comma-separated packet ids");
            c.dropPacketIds.insert(static_cast<uint32_t>(n));
        }
        return true;
    }
    if (key == "drop-permille")
        return number(1000, c.dropPermille);
    if (key == "duplicate-permille")
        return number(1000, c.duplicatePermille);
    if (key == "reorder-window")
        return number(1024, c.reorderWindow);
    if (key == "error-every")
        return number(0xFFFFFFFF, c.errorEvery);
    if (key == "error-status") {
        if (!parseUnsigned(value, 0xFFFF, n) || n == 0)
            return bad("a GVSP status such as 0x8001");
        c.errorStatus = static_cast<uint16_t>(n);
        return true;
    }
    if (key == "seed")
        return number(0xFFFFFFFF, c.seed);
    if (key == "line-rate")
        return flag(c.lineRate);
    if (key == "frame-end-log") {
        c.frameEndLog = value;
        return true;
    }
    if (key == "threads") {
        if (!parseUnsigned(value, 64, n) || n == 0)
            return bad("1..64");
        c.threads = static_cast<uint32_t>(n);
        return true;
    }
    if (key == "rate")
        return number(100000000, c.ratePps);
    if (key == "hostile")
        return parseHostile(value, c.hostile) ? true : bad("comma-separated hostile modes (see --help)");
    if (key == "hostile-after")
        return number(0xFFFFFFFF, c.hostileAfter);
    if (key == "verbose")
        return flag(c.verbose);
    error = "unknown option '" + key + "'";
    return false;
}

// Applies lines in file order and stops at the first bad one. Fields the file does not mention
// keep the values the caller passed in.
bool loadConfigFile(SConfig& config, const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so that the number in an error
        // matches the line in the file.
        ++lineNo;
        // A # cuts the line wherever it stands, so no value from a file can contain one.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        // Listing \r among the blanks here and in trim lets files with CRLF line ends load.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        // Splits at the first equals sign only: "model=a=b" sets model to "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(lineNo) + ": expected key=value";
            return false;
        }
        auto trim = [](std::string s) {
            const size_t a = s.find_first_not_of(" \t\r");
            const size_t b = s.find_last_not_of(" \t\r");
            // All-blank text needs its own case, since substr throws when the start is npos. For "
            // ab ", a is 1 and b is 2, so two characters are kept.
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        if (!applyOption(config, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), error)) {
            error = path + ":" + std::to_string(lineNo) + ": " + error;
            return false;
        }
    }
    return true;
}

// Adjacent literals join into one static string, so the caller must not free it. The list is kept
// by hand: a new key in applyOption or name in kHostileNames has to be added here too.
const char* optionHelp()
{
    return "  address=IP          IPv4 address to bind (default 127.0.0.1); GVCP on port (default 3956)\n"
           "  port=N              GVCP port (0 picks a free one)\n"
           "  broadcast=0|1       also answer broadcast discovery (only inside a test network)\n"
           "  interface=NAME      card whose address FORCEIP changes\n"
           "  mask=IP gateway=IP ip-config=0..7 mac=aa:bb:cc:dd:ee:ff\n"
           "  manufacturer= model= device-version= manufacturer-info= serial= user-name=\n"
           "  width=N height=N sensor-width=N sensor-height=N pixel-format=Mono8|Mono16|RGB8|...\n"
           "  image=picture|pattern  frames carry a readable picture (default) or the checking pattern\n"
           "  packet-size=N       SCPS packet size, IP and UDP headers included (default 1500)\n"
           "  frame-rate=F frames=N (0: until stopped) block-id-start=N chunk-type=4|0x4001 history=N\n"
           "  xml=FILE xml-zip=0|1\n"
           "  resend= pending-ack= events= extended-ids= writemem= concatenation= (0|1 each)\n"
           "  heartbeat-ms=N pending-ms=N slow-all=0|1\n"
           "  drop-packets=ID,.. drop-permille=N duplicate-permille=N reorder-window=N\n"
           "  error-every=N error-status=0x8001 seed=N\n"
           "  line-rate=0|1 threads=N rate=PPS verbose=0|1\n"
           "  frame-end-log=FILE  a line per frame sent: its block id and CLOCK_MONOTONIC nanoseconds\n"
           "  hostile=MODE,..     misbehave: pending-forever stale-ack-id wrong-ack-id truncated-ack wrong-status\n"
           "                      silent-after (after hostile-after=N commands) leader-huge leader-tiny leader-zero\n"
           "                      leader-format unknown-payload trailer-size-y short-packet long-packet\n"
           "                      header-only-packet id-beyond-trailer id-huge wrong-block-id\n";
}

}  // namespace Dadad::Gvsim
