// Text form of CTime: format and parse by field letters, and the process-wide time-format settings.
#include <Infra/Time.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Infra {

namespace {

const char* const kSource = "Infra/Src/Time";
constexpr size_t kMissing = ~size_t(0);

// The other fields follow from the format; setFormatString() updates them together under the lock.
struct SFormatSettings
{
    std::string format = "yyyy-MM-dd HH:mm:ss";
    int dateOrder = 0;  // 0 year-month-day, 1 month-day-year, 2 day-month-year
    bool twelveHour = false;
    char separator = '-';
};

std::mutex s_settingsMutex;
SFormatSettings& settings()  // guarded by s_settingsMutex
{
    // Allocated once and never freed, so it stays usable while static objects are destroyed at
    // exit.
    static SFormatSettings* s_settings = new SFormatSettings();
    return *s_settings;
}

// Returns a copy, so a caller formats from one consistent set without holding the lock.
SFormatSettings currentSettings()
{
    std::lock_guard<std::mutex> guard(s_settingsMutex);
    return settings();
}

size_t firstPosition(const char* format, char letter)
{
    const char* found = std::strchr(format, letter);
    return found == nullptr ? kMissing : static_cast<size_t>(found - format);
}

// The date order the letters' first positions spell; a missing letter lies after all others.
int dateOrderOf(const char* format, int fallback)
{
    const size_t y = firstPosition(format, 'y');
    const size_t m = firstPosition(format, 'M');
    const size_t d = firstPosition(format, 'd');
    // The comparisons are strict, so one missing letter still gives an order but two do not:
    // "MM-dd" gives 1, while "yyyy" gives the fallback, as does the unlisted order "yyyy-dd-MM".
    if (y < m && m < d)
        return 0;
    if (m < d && d < y)
        return 1;
    if (d < m && m < y)
        return 2;
    return fallback;
}

size_t countOf(const char* format, char letter)
{
    size_t n = 0;
    for (const char* p = format; *p != '\0'; ++p)
        n += *p == letter ? 1 : 0;
    return n;
}

// Writes into a caller buffer, never past its size, always terminated.
class CTextOut
{
public:
    CTextOut(char* buffer, size_t size)
        : m_buffer(buffer)
        , m_size(size)
        , m_length(0)
        , m_cut(false)
    {
        if (m_size != 0)
            m_buffer[0] = '\0';
    }

    void put(char c)
    {
        // One place is kept for the terminator, so a size of 4 holds three characters. The cut
        // mark stays set even if trimming later makes room.
        if (m_length + 1 >= m_size) {
            m_cut = true;
            return;
        }
        m_buffer[m_length++] = c;
        m_buffer[m_length] = '\0';
    }
    void put(const char* text)
    {
        for (; *text != '\0'; ++text)
            put(*text);
    }
    void trimTrailingSpaces()
    {
        while (m_length > 0 && m_buffer[m_length - 1] == ' ')
            m_buffer[--m_length] = '\0';
    }
    // With size 0 not even the terminator fits, so that counts as cut too.
    bool cut() const { return m_cut || m_size == 0; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length;
    bool m_cut;
};

// One field's text: at most four characters, two digits when asked or when the value needs them.
void fieldText(char (&text)[8], int value, bool twoDigits)
{
    // A negative value shows as 0, and the remainder keeps the digits within the eight bytes.
    const unsigned int v = static_cast<unsigned int>(value < 0 ? 0 : value) % 10000U;
    std::snprintf(text, sizeof(text), (twoDigits || v > 9) ? "%02u" : "%u", v);
}

bool isDateLetter(char c)
{
    return c == 'y' || c == 'M' || c == 'd';
}

}  // namespace

// Null acts as an empty format. A separator or date order that the text does not settle keeps its
// former value, while the 12-hour setting is decided anew by the presence of 'h'.
void CTime::setFormatString(const char* format)
{
    const char* text = format == nullptr ? "" : format;
    std::lock_guard<std::mutex> guard(s_settingsMutex);
    SFormatSettings& s = settings();
    s.format = text;
    // In a mixed format a dot wins over a slash and a slash over a dash, wherever they stand.
    if (std::strchr(text, '.') != nullptr)
        s.separator = '.';
    else if (std::strchr(text, '/') != nullptr)
        s.separator = '/';
    else if (std::strchr(text, '-') != nullptr)
        s.separator = '-';
    s.twelveHour = std::strchr(text, 'h') != nullptr;
    s.dateOrder = dateOrderOf(text, s.dateOrder);
}

void CTime::setFormat(const std::string& format)
{
    setFormatString(format.c_str());
}

std::string CTime::getFormat()
{
    return currentSettings().format;
}

int CTime::getDateFormat()
{
    return currentSettings().dateOrder;
}

bool CTime::get12Hour()
{
    return currentSettings().twelveHour;
}

char CTime::getSeparator()
{
    return currentSettings().separator;
}

// Gives an upper bound, with four bytes for a run of field letters, one for another character and
// one for the terminator. "yyyy-MM-dd HH:mm:ss" has six runs and five other characters: 24 + 5 + 1
// = 30.
unsigned long CTime::formatBytes(const char* format)
{
    if (format == nullptr)
        return 1;
    unsigned long bytes = 1;
    for (const char* p = format; *p != '\0';) {
        const char c = *p;
        const bool hour = c == 'H' || c == 'h';
        if (isDateLetter(c) || hour || c == 'm' || c == 's' || c == 't') {
            // H and h mixed form one run, as they do in format().
            while (*p == c || (hour && (*p == 'H' || *p == 'h')))
                ++p;
            bytes += 4;
        } else {
            ++p;
            bytes += 1;
        }
    }
    return bytes;
}

void CTime::format(char* buffer, const char* format, int flags) const
{
    // The size passed on is computed, not known: the caller's buffer must really have
    // formatBytes(format) bytes.
    this->format(buffer, formatBytes(format), format, flags);
}

bool CTime::format(char* buffer, unsigned long size, const char* format, int flags) const
{
    if (buffer == nullptr)
        return false;
    CTextOut out(buffer, size);
    const char* fmt = format == nullptr ? "" : format;
    const SFormatSettings s = currentSettings();

    char yearText[8] = "";
    char monthText[8] = "";
    char dayText[8] = "";
    // Letters are counted over the whole format, not per run. Three or more give a four-digit
    // year, one or two its last two digits, so 2024 becomes "24".
    const size_t years = countOf(fmt, 'y');
    const unsigned int y = static_cast<unsigned int>(year < 0 ? 0 : year);
    if (years >= 3)
        std::snprintf(yearText, sizeof(yearText), "%u%u%u%u", y / 1000 % 10, y / 100 % 10, y / 10 % 10, y % 10);
    else if (years >= 1)
        std::snprintf(yearText, sizeof(yearText), "%u%u", y / 10 % 10, y % 10);
    const size_t months = countOf(fmt, 'M');
    if (months != 0)
        fieldText(monthText, month, months >= 2);
    const size_t days = countOf(fmt, 'd');
    if (days != 0)
        fieldText(dayText, day, days >= 2);

    // Texts go into the date runs by position, not by letter. With order 2 and separator '-',
    // "yyyy-MM-dd" prints 5 March 2024 as 05-03-2024, unless formatOwnDateOrder takes the order
    // from fmt.
    const int order = (flags & formatOwnDateOrder) != 0 ? dateOrderOf(fmt, s.dateOrder) : s.dateOrder;
    const char* parts[3] = {yearText, monthText, dayText};
    if (order == 1) {
        parts[0] = monthText;
        parts[1] = dayText;
        parts[2] = yearText;
    } else if (order == 2) {
        parts[0] = dayText;
        parts[1] = monthText;
        parts[2] = yearText;
    }
    // When the format leaves out one field, the texts behind the gap move up. "MM-dd" in order 0
    // starts as "", "03", "05" and prints 03 and 05.
    if (parts[0][0] == '\0') {
        parts[0] = parts[1];
        parts[1] = parts[2];
    } else if (parts[1][0] == '\0') {
        parts[1] = parts[2];
    }

    const bool twelve = (flags & formatOwn12Hour) != 0 ? std::strchr(fmt, 'h') != nullptr : s.twelveHour;
    int shownHour = hour;
    if (twelve) {
        // Midnight shows as 12 and 13 to 23 as 1 to 11. The member hour stays unchanged because
        // the AM/PM choice below needs it.
        if (hour == 0)
            shownHour = 12;
        else if (hour >= 13 && hour <= 23)
            shownHour = hour - 12;
    }

    size_t dateRuns = 0;
    for (const char* p = fmt; *p != '\0';) {
        const char c = *p;
        if (isDateLetter(c)) {
            while (*p == c)
                ++p;
            // There are only three texts, so a fourth date run prints nothing.
            if (dateRuns < 3)
                out.put(parts[dateRuns]);
            ++dateRuns;
        } else if (c == 'H' || c == 'h' || c == 'm' || c == 's') {
            const char* start = p;
            if (c == 'H' || c == 'h') {
                while (*p == 'H' || *p == 'h')
                    ++p;
            } else {
                while (*p == c)
                    ++p;
            }
            const int value = (c == 'm') ? minute : (c == 's') ? second : shownHour;
            char text[8];
            fieldText(text, value, p - start > 1);
            out.put(text);
        } else if (c == 't') {
            while (*p == 't')
                ++p;
            // In 24-hour mode the marker is dropped along with the spaces written before it, so
            // "HH:mm tt" gives "13:05".
            if (twelve)
                out.put(hour <= 11 ? "AM" : "PM");
            else
                out.trimTrailingSpaces();
        } else {
            ++p;
            // The process-wide separator replaces these characters anywhere in the format unless
            // formatKeepSeparators is set.
            const bool separator = c == '-' || c == '.' || c == '/';
            out.put(separator && (flags & formatKeepSeparators) == 0 ? s.separator : c);
        }
    }
    return !out.cut();
}

bool CTime::parse(const char* text, const char* format, int /*unused*/)
{
    const char* in = text == nullptr ? "" : text;
    const char* fmt = format == nullptr ? "" : format;

    // Up to six numbers; a digit run saturates instead of overflowing on long outside text.
    int numbers[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    const char* p = in;
    // Any run of other characters separates two numbers, whatever the format holds there:
    // "2024/3/5 7-08-09" gives 2024, 3, 5, 7, 8, 9. A minus sign is therefore a separator too.
    while (count < 6) {
        long long value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            if (value > INT_MAX)
                value = INT_MAX;
            ++p;
        }
        numbers[count++] = static_cast<int>(value);
        if (*p == '\0')
            break;
        while (*p != '\0' && !(*p >= '0' && *p <= '9'))
            ++p;
        if (*p == '\0')
            break;
    }

    switch (dateOrderOf(fmt, -1)) {
    case 0:
        year = numbers[0];
        month = numbers[1];
        day = numbers[2];
        break;
    case 1:
        month = numbers[0];
        day = numbers[1];
        year = numbers[2];
        break;
    case 2:
        day = numbers[0];
        month = numbers[1];
        year = numbers[2];
        break;
    // Without a recognised order the object keeps its date, and the first three numbers are
    // ignored.
    default:
        break;
    }
    hour = numbers[3];
    minute = numbers[4];
    second = numbers[5];

    // Failure clears the six fields, including a date kept from before, so no half-parsed value
    // remains; the weekday is not touched.
    const auto fail = [this] {
        year = month = day = hour = minute = second = 0;
        return false;
    };
    // Six numbers are required even when the format names fewer fields.
    if (count < 6) {
        INFRA_PRINT_THIS(logLevelError, kSource, "CTime parser input information is not enough.\n");
        return fail();
    }
    if (std::strchr(fmt, 'h') != nullptr) {
        if (hour > 12) {
            INFRA_PRINT_THIS(logLevelError, kSource,
                             "CTime parser input hour format is not accord with real value format.\n");
            return fail();
        }
        // 12 PM stays 12, 1 to 11 PM gain 12, and 12 AM becomes 0. The marker may stand anywhere
        // in the text but must be in capitals.
        if (std::strstr(in, "PM") != nullptr) {
            if (hour != 12)
                hour += 12;
        } else if (std::strstr(in, "AM") != nullptr) {
            if (hour == 12)
                hour = 0;
        } else {
            INFRA_PRINT_THIS(logLevelError, kSource, "12 hours time point is unclear.\n");
            return fail();
        }
    }
    // Out-of-range numbers do not fail the parse: month 13 becomes 12. This also fills in the
    // weekday.
    normalize_time(*this);
    return true;
}

}  // namespace Infra
}  // namespace Vorna
