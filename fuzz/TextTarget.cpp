// Fuzz target: caller and device text through the text codecs: Base64 both ways, time text parsed and
// formatted, dotted quads, and the UTF-8, UCS-2, code page 936 and code page 1252 conversions. The
// first byte picks the codec, so that each input stays on one.
#include "fuzz/FuzzTargets.h"

#include <string>
#include <vector>

#include <Infra/Time.h>

#include "GigEStack/Src/GigETools.h"
#include "Infra/Src/Utils/Base64.h"
#include "Infra/Src/Utils/TextUtils.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {
namespace {

namespace Utils = Vorna::Utils;

// Buffers of the input's size and a little room, so that a write past what a codec promised shows.
constexpr size_t kRoom = 16;

void base64(const std::string& text)
{
    std::vector<char> decoded(static_cast<size_t>(Utils::base64DecodeLen(text.c_str())));
    Utils::base64Decode(decoded.data(), text.c_str());
    const int n = static_cast<int>(text.size());
    std::vector<char> encoded(static_cast<size_t>(Utils::base64EncodeLen(n)));
    if (!encoded.empty())
        Utils::base64Encode(encoded.data(), text.data(), n);
}

// The text holds the format, a zero byte, then the time text.
void timeText(const std::string& text)
{
    const size_t zero = text.find('\0');
    const std::string format = text.substr(0, zero);
    const std::string value = zero == std::string::npos ? std::string() : text.substr(zero + 1);
    Vorna::Infra::CTime time;
    time.parse(value.c_str(), format.c_str());
    std::vector<char> out(Vorna::Infra::CTime::formatBytes(format.c_str()));
    time.format(out.data(), format.c_str(), 0);
    char small[8];
    time.format(small, sizeof(small), format.c_str(), 0);
    time.breakTime(time.makeTime());
}

void dottedQuad(const std::string& text)
{
    using Vorna::QXGenTL::CGigETools;
    const Utils::tagKxSIpAddress address = Utils::stringToIp(text.c_str());
    char buffer[16];
    Utils::ipToString(address, buffer, sizeof(buffer));
    CGigETools::isValidIP(text.c_str(), true);
    CGigETools::isValidIP(text.c_str(), false);
    CGigETools::isValidRange(text);
    CGigETools::isNotLookBackIP(text);
    CGigETools::netip_ntoa(CGigETools::ipToUint32(text.c_str()), buffer, sizeof(buffer));
    std::vector<std::string> pieces;
    CGigETools::splitStr(text.c_str(), ".", pieces);
}

void unicode(const std::string& text)
{
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(text.c_str()));
    const int n = static_cast<int>(text.size());
    std::vector<unsigned short> units(text.size() + kRoom);
    const int count = Utils::utf8_mbstowcs(units.data(), bytes, n);
    units[static_cast<size_t>(count)] = 0;
    std::vector<unsigned char> utf8(text.size() * 3 + kRoom);
    Utils::utf8_wcstombs(utf8.data(), units.data(), static_cast<int>(utf8.size()));
    std::vector<char> gb(text.size() * 2 + kRoom);
    Utils::UniTGb2312(units.data(), count, gb.data(), static_cast<int>(gb.size()));
    Utils::utf8TGb2312(bytes, gb.data(), n, static_cast<int>(gb.size()));
    int length = 0;
    Utils::GetUnicodeFromUtf8(text.c_str(), &length);
    unsigned short unit = 0;
    Utils::utf8_mbtowc(&unit, bytes, n);
}

void codePages(const std::string& text)
{
    std::string copy = text;
    std::vector<unsigned short> units(text.size() + kRoom);
    Utils::Gb2312ToUni(&copy[0], units.data(), static_cast<int>(units.size()));
    std::vector<unsigned char> utf8(text.size() * 3 + kRoom);
    Utils::Gb2312TUtf8(&copy[0], utf8.data(), static_cast<int>(utf8.size()));
    unsigned short unit = 0;
    Utils::char2uni(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), &unit);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const int n = static_cast<int>(text.size());
    const int needed = Utils::cp1252_to_utf8(utf8.data(), 0, bytes, n);
    if (needed > 0) {
        std::vector<unsigned char> out(static_cast<size_t>(needed));
        Utils::cp1252_to_utf8(out.data(), needed, bytes, n);
    }
}

}  // namespace

int text(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const uint8_t codec = input.u8();
    // the codecs take terminated text: the input ends at its first zero for them (the time text keeps
    // its separator)
    const std::string text = input.restText();
    switch (codec % 5) {
    case 0:
        base64(text.c_str());
        break;
    case 1:
        timeText(text);
        break;
    case 2:
        dottedQuad(text.c_str());
        break;
    case 3:
        unicode(text.c_str());
        break;
    default:
        codePages(text.c_str());
        break;
    }
    return 0;
}

}  // namespace Dadad::Fuzz
