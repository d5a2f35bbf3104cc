#include "Description.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "u3vsim/Protocol.h"

namespace Dadad::UsbSim::Detail {
namespace {

constexpr uint64_t kMax8 = 0xFF;
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;
// a payload alignment past 2^31 bytes no host programs
constexpr uint64_t kMaxAlignmentExponent = 31;
constexpr double kMaxFrameRate = 1e6;

bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    // strtoull accepts a minus sign and negates in unsigned arithmetic, so "-18446744073709551615"
    // would come back as 1 and pass the range check.
    if (text.empty() || text[0] == '-')
        return false;
    // strtoull sets errno on overflow but does not clear it, so an older error would look like a
    // failure here.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "16" and "0x10" both give 16, while "010" is octal and gives
    // 8.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // An end equal to the start means no digits were found, and anything left over, as in "12ms",
    // is refused too. The output is written only after all the checks.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max)
        return false;
    out = value;
    return true;
}

bool parseBool(const std::string& text, bool& out)
{
    // The match is exact and in lower case: "True" is refused and leaves the output as it was.
    if (text == "1" || text == "true" || text == "on" || text == "yes")
        out = true;
    else if (text == "0" || text == "false" || text == "off" || text == "no")
        out = false;
    else
        return false;
    return true;
}

bool pixelFormat(const std::string& name, uint32_t& out)
{
    const std::pair<const char*, uint32_t> formats[] = {{"Mono8", U3vsim::Pixel::Mono8},
                                                        {"Mono16", U3vsim::Pixel::Mono16},
                                                        {"BayerRG8", U3vsim::Pixel::BayerRG8},
                                                        {"RGB8", U3vsim::Pixel::RGB8}};
    for (const auto& [text, value] : formats) {
        if (name == text) {
            out = value;
            return true;
        }
    }
    return false;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Reading stops at the end of the file, which is no error; an empty file therefore succeeds
    // with no bytes, and a caller that needs content must check for it.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string trim(const std::string& text)
{
    // The carriage return counts as blank because getline leaves it on lines that end in CR LF.
    // For " a b " the bounds are 1 and 3, which gives "a b"; text of blanks alone has no first
    // position and gives an empty string.
    const size_t first = text.find_first_not_of(" \t\r");
    const size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool applyGlobal(SDescription& out, const std::string& key, const std::string& value, std::string& error)
{
    // The key picks the flag to write, so parsing and the error message are shared; a new global
    // key needs only another arm here.
    bool* flag = key == "time-compression" ? &out.timeCompression
                 : key == "benchmark"      ? &out.benchmark
                 : key == "trace"          ? &out.trace
                 : key == "report"         ? &out.report
                 : key == "file-reads"     ? &out.fileReads
                                           : nullptr;
    if (flag == nullptr) {
        error = "unknown key '" + key + "' (camera keys follow a [camera] line)";
        return false;
    }
    if (!parseBool(value, *flag)) {
        error = key + " takes 0 or 1";
        return false;
    }
    return true;
}

bool applyCamera(U3vsim::SConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    U3vsim::SIdentity& id = c.identity;
    // The table points into this camera's identity and is rebuilt on each call. Texts are taken as
    // they stand, an empty value included.
    const std::map<std::string, std::string*> texts = {
        {"serial", &id.serial}, {"vendor", &id.vendor},   {"model", &id.model},
        {"family", &id.family}, {"version", &id.version}, {"user-name", &id.userName},
        {"guid", &id.guid},     {"port", &id.port},       {"speed", &id.speed}};
    if (const auto it = texts.find(key); it != texts.end()) {
        *it->second = value;
        return true;
    }
    // The setter runs only once the value is within the limit, so the narrowing casts below lose
    // nothing for the 8 and 16 bit limits.
    const auto number = [&](uint64_t max, const std::function<void(uint64_t)>& set) {
        uint64_t v = 0;
        if (!parseUnsigned(value, max, v)) {
            error = key + " takes a number up to " + std::to_string(max);
            return false;
        }
        set(v);
        return true;
    };
    if (key == "bus")
        return number(kMax8, [&](uint64_t v) { id.bus = static_cast<uint8_t>(v); });
    if (key == "address")
        return number(kMax8, [&](uint64_t v) { id.address = static_cast<uint8_t>(v); });
    if (key == "vendor-id")
        return number(kMax16, [&](uint64_t v) { id.idVendor = static_cast<uint16_t>(v); });
    if (key == "product-id")
        return number(kMax16, [&](uint64_t v) { id.idProduct = static_cast<uint16_t>(v); });
    // The limit is the configuration's own maximum, which the error message then quotes.
    if (key == "width")
        return number(c.widthMax, [&](uint64_t v) { c.width = static_cast<uint32_t>(v); });
    if (key == "height")
        return number(c.heightMax, [&](uint64_t v) { c.height = static_cast<uint32_t>(v); });
    if (key == "chunk-payload-type")
        return number(kMax16, [&](uint64_t v) { c.chunkPayloadType = static_cast<uint16_t>(v); });
    // The value is a power of two: 4 asks for 16 byte alignment.
    if (key == "alignment")
        return number(kMaxAlignmentExponent, [&](uint64_t v) { c.alignmentExponent = static_cast<uint32_t>(v); });
    if (key == "max-response-time-ms")
        return number(kMax32, [&](uint64_t v) { c.maxResponseTimeMs = static_cast<uint32_t>(v); });
    if (key == "pixel-format") {
        if (pixelFormat(value, c.pixelFormat))
            return true;
        error = "pixel-format takes Mono8, Mono16, BayerRG8 or RGB8";
        return false;
    }
    if (key == "frame-rate") {
        char* end = nullptr;
        const double rate = std::strtod(value.c_str(), &end);
        // strtod also reads "nan" and "inf". The range test is negated so that NaN, which fails
        // both comparisons, is refused; an empty value needs its own test because it would parse
        // as 0.
        if (value.empty() || *end != '\0' || !(rate >= 0 && rate <= kMaxFrameRate)) {
            error = "frame-rate takes frames per second, 0 for as fast as read";
            return false;
        }
        c.frameRate = rate;
        return true;
    }
    if (key == "xml") {
        // The content is loaded now, so a later change to the file has no effect; an empty file is
        // refused with the same message as an unreadable one.
        if (readFile(value, c.xmlFile) && !c.xmlFile.empty())
            return true;
        error = "cannot read the file '" + value + "'";
        return false;
    }
    if (key == "zip-xml") {
        if (parseBool(value, c.zipXml))
            return true;
        error = "zip-xml takes 0 or 1";
        return false;
    }
    error = "unknown camera key '" + key + "'";
    return false;
}

}  // namespace

bool parseDescription(const std::string& text, SDescription& out, std::string& error)
{
    std::istringstream in(text);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // The lambda prefixes the text already in error, so the reason must be set before it is
        // called.
        const auto fail = [&] {
            error = "line " + std::to_string(lineNumber) + ": " + error;
            return false;
        };
        // The cut comes before any other parsing, so a value cannot hold a '#': "xml = a#b.xml"
        // becomes "xml = a".
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        if (line == "[camera]") {
            // The camera and its latency are added together, which keeps both vectors the same
            // length and lets one index serve both.
            out.cameras.emplace_back();
            out.latenciesMs.push_back(0);
            continue;
        }
        // Only the first '=' splits the line, so "model = a=b" gives the value "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = "expected key = value or [camera]";
            return fail();
        }
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        // the latency is the camera's setting, not part of its make-up
        if (!out.cameras.empty() && key == "latency-ms") {
            uint64_t ms = 0;
            if (!parseUnsigned(value, kMax32, ms)) {
                error = key + " takes a number up to " + std::to_string(kMax32);
                return fail();
            }
            out.latenciesMs.back() = static_cast<uint32_t>(ms);
            continue;
        }
        // Once a camera section has opened there is no way back to the global keys. A latency-ms
        // line above the first section also lands in applyGlobal, which refuses it as unknown.
        const bool applied = out.cameras.empty() ? applyGlobal(out, key, value, error)
                                                 : applyCamera(out.cameras.back(), key, value, error);
        if (!applied)
            return fail();
    }
    return true;
}

bool loadDescriptionFile(const std::string& path, SDescription& out, std::string& error)
{
    std::vector<uint8_t> bytes;
    // This reason carries no line number, unlike those from the parser.
    if (!readFile(path, bytes)) {
        error = "cannot read the description";
        return false;
    }
    return parseDescription(std::string(bytes.begin(), bytes.end()), out, error);
}

}  // namespace Dadad::UsbSim::Detail
