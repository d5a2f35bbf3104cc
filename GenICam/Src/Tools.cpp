/*
 * Gives the camera core its small helpers; the only state they share is a counter for temporary
 * file names. The byte order functions come down to one probe of the host: each to-host function
 * swaps its value or passes it on, and the host-to functions call those, because a swap undoes
 * itself. The address functions leave their output alone when they refuse the input. The node type
 * codes looked up here are also what the transport layer uses to recognise a category.
 */
#include "GenICam/Src/Tools.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Infra/Thread.h>
#include <Infra/Time.h>

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kQuadFields = 4;
constexpr unsigned long kMaxQuadField = 255;

// The shifts work on an int, so the cast is what drops the byte moved past bit 15: 0x1122 gives
// 0x112200 | 0x11, cut to 0x2211.
uint16_t swap16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// Swaps within each half and exchanges the halves: for 0x11223344 the low half 0x3344 becomes
// 0x4433 on top and the high half becomes 0x2211 below, giving 0x44332211.
uint32_t swap32(uint32_t value)
{
    return (static_cast<uint32_t>(swap16(static_cast<uint16_t>(value))) << 16) |
           swap16(static_cast<uint16_t>(value >> 16));
}

// The swapped low half is widened before the shift, since shifting a 32-bit value by 32 is
// undefined.
uint64_t swap64(uint64_t value)
{
    return (static_cast<uint64_t>(swap32(static_cast<uint32_t>(value))) << 32) |
           swap32(static_cast<uint32_t>(value >> 32));
}

// How often generateFileName tries the next sequence number when a name is taken.
constexpr int kFileNameAttempts = 100;

}  // namespace

const char* CTools::getClassId(int interfaceType)
{
    switch (interfaceType) {
    case 0:
        return "GigeVision";
    case 1:
        return "USB3Vision";
    case 2:
        return "CLVision";
    case 3:
        return "PCIeVision";
    case 5:
        return "GenTLVision";
    default:
        return "Local";
    }
}

uint32_t CTools::getFirstURLAddr(int interfaceType)
{
    return (interfaceType == 0 || interfaceType == 1 || interfaceType == 3) ? 0x200 : 0xFFFFFFFF;
}

// Looks at the byte stored at the lowest address: 0x11 means the high byte comes first, while a
// little-endian host has 0x22 there.
bool CTools::isHostOrderBigEndian()
{
    const uint16_t probe = 0x1122;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0x11;
}

uint16_t CTools::bigEndianToHost16(uint16_t value)
{
    return isHostOrderBigEndian() ? value : swap16(value);
}
uint32_t CTools::bigEndianToHost32(uint32_t value)
{
    return isHostOrderBigEndian() ? value : swap32(value);
}
uint64_t CTools::bigEndianToHost64(uint64_t value)
{
    return isHostOrderBigEndian() ? value : swap64(value);
}
uint16_t CTools::littleEndianToHost16(uint16_t value)
{
    return isHostOrderBigEndian() ? swap16(value) : value;
}
uint32_t CTools::littleEndianToHost32(uint32_t value)
{
    return isHostOrderBigEndian() ? swap32(value) : value;
}
uint64_t CTools::littleEndianToHost64(uint64_t value)
{
    return isHostOrderBigEndian() ? swap64(value) : value;
}
uint16_t CTools::hostToBigEndian16(uint16_t value)
{
    return bigEndianToHost16(value);
}
uint32_t CTools::hostToBigEndian32(uint32_t value)
{
    return bigEndianToHost32(value);
}
uint64_t CTools::hostToBigEndian64(uint64_t value)
{
    return bigEndianToHost64(value);
}
uint16_t CTools::hostToLittleEndian16(uint16_t value)
{
    return littleEndianToHost16(value);
}
uint32_t CTools::hostToLittleEndian32(uint32_t value)
{
    return littleEndianToHost32(value);
}
uint64_t CTools::hostToLittleEndian64(uint64_t value)
{
    return littleEndianToHost64(value);
}

const char* CTools::netip_ntoa(uint32_t ip, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size < 16)
        return nullptr;
    std::snprintf(buffer, size, "%d.%d.%d.%d", static_cast<int>(ip & 0xFF), static_cast<int>((ip >> 8) & 0xFF),
                  static_cast<int>((ip >> 16) & 0xFF), static_cast<int>((ip >> 24) & 0xFF));
    return buffer;
}

// Each field is read with strtoul, which cannot overflow (a too large number reads as ULONG_MAX) and which
// would wrap a negative number, so a sign is refused before it reads.
bool CTools::readDottedQuad(const char* text, uint32_t& value)
{
    if (text == nullptr)
        return false;
    const char* cursor = text;
    uint32_t result = 0;
    for (int field = 0; field < kQuadFields; ++field) {
        // A dot is required before the second, third and fourth numbers. Text that ends early
        // fails here on its terminator, before anything beyond it is read.
        if (field > 0 && *cursor++ != '.')
            return false;
        // strtoul would skip this white space itself, so it has to be passed before the sign test,
        // or " -1" would slip by that test.
        while (std::isspace(static_cast<unsigned char>(*cursor)))
            ++cursor;
        if (*cursor == '-')
            return false;
        char* end = nullptr;
        const unsigned long number = std::strtoul(cursor, &end, 10);
        if (end == cursor || number > kMaxQuadField)
            return false;
        result = result << 8 | static_cast<uint32_t>(number);
        cursor = end;
    }
    value = result;
    return true;
}

void CTools::splitStr(const std::string& text, const std::string& separator, std::vector<std::string>& pieces)
{
    if (text.empty())
        return;
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    size_t start = 0;
    for (size_t hit = text.find(separator); hit != std::string::npos; hit = text.find(separator, start)) {
        pieces.push_back(text.substr(start, hit - start));
        start = hit + 1;
    }
    // The rest after the last hit is a piece even when it is empty: "a,b," split at "," gives "a",
    // "b" and "".
    pieces.push_back(text.substr(start));
}

uint32_t CTools::strToInnerType(GenApi::EInterfaceType type)
{
    struct SRow
    {
        GenApi::EInterfaceType type;
        uint32_t code;
    };
    // The category row has to agree with kCategoryCode in TransportLayer.cpp, or the climb through
    // a chunk's parents no longer stops at categories.
    static const SRow kTable[] = {
        {GenApi::intfIInteger, 0x10000004},     {GenApi::intfIFloat, 0x20000001},
        {GenApi::intfIEnumeration, 0x30000001}, {GenApi::intfIBoolean, 0x40000001},
        {GenApi::intfIString, 0x50000002},      {GenApi::intfICommand, 0x60000001},
        {GenApi::intfICategory, 0x70000001},    {GenApi::intfIRegister, 0x80000001},
    };
    for (const SRow& row : kTable) {
        if (row.type == type)
            return row.code;
    }
    return 0;
}

void CTools::getEnvValue(const std::string& /*name*/, std::string& /*value*/)
{}

void CTools::setEnvValue(const std::string& /*name*/, const std::string& /*value*/)
{}

std::string CTools::getOutPutPath()
{
    if (::getpwuid(::getuid()) == nullptr)
        return "";
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof(target) - 1);
    if (length <= 0)
        return "";
    // readlink writes no terminator; the byte held back from its size leaves room for this one.
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    if (slash == nullptr)
        return "";
    std::string path = "/var/log/DADAD/";
    ::mkdir(path.c_str(), 0755);
    // Keeps just the name after the last slash, so /opt/cam/viewer leads to
    // /var/log/DADAD/viewer/. The parent is made first because mkdir creates a single level.
    path += slash + 1;
    path += "/";
    ::mkdir(path.c_str(), 0755);
    return path;
}

std::string CTools::generateFileName()
{
    // Shared by all threads of the process. The time is read once per call, so the retries of one
    // call differ in this number alone.
    static std::atomic<unsigned int> s_sequence{0};
    const Infra::CTime now = Infra::CTime::getCurrentTime();
    for (int attempt = 0; attempt < kFileNameAttempts; ++attempt) {
        const unsigned int sequence = ++s_sequence;
        char name[160];
        // The time fields are not padded and can run together: 11 January and 1 November both read
        // 111. The sequence number and the exclusive open keep names apart, not the time.
        std::snprintf(name, sizeof(name), "/tmp/tmpXML_%d_%d_%d%d%d%d%d%d_%u", static_cast<int>(::getpid()),
                      Infra::CThread::getCurrentThreadID(), now.year, now.month, now.day, now.hour, now.minute,
                      now.second, sequence);
        // /tmp is shared: only a name this call created itself is safe to hand out
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays in place after the close, which keeps the name taken until the
            // caller removes it.
            return name;
        }
        // Only a taken name is worth another number; a missing directory or a full disk would fail
        // the next attempt too.
        if (errno != EEXIST)
            return "";
    }
    return "";
}

}  // namespace GenICam
}  // namespace Vorna
