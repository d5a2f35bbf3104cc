// CTime: calendar time over SystemTime, its text form, and the two monotonic clocks of all time-outs.
#pragma once

#include <string>

#include <Infra/Function.h>

namespace Vorna {
namespace Infra {

struct SystemTime
{
    int year;     // e.g. 2022
    int month;    // 1-12
    int day;      // 1-31
    int weekday;  // 0 Sunday ... 6 Saturday
    int hour;     // 0-23
    int minute;   // 0-59
    int second;   // 0-59
    int reserved;
};

// A broken-down local time. The library's own calendar covers 1970 to 2038 and applies the C library's
// zone offset without daylight saving time. Arithmetic is in seconds and local (no zone).
class CTime : public SystemTime
{
public:
    // Flags of format().
    enum EFormatFlags
    {
        formatKeepSeparators = 1,  // keep the format's own '-', '.' and '/'
        formatOwnDateOrder = 2,    // date order from the format's letters, not the setting
        formatOwn12Hour = 4,       // 12-hour display when the format contains 'h'
    };

    CTime();  // every field 0
    // Normalised: year clamped to 1970-2038, month and day to the calendar, hour above 23 to 23:59:59.
    CTime(int year, int month, int day, int hour, int minute, int second);
    explicit CTime(unsigned long utcSeconds);

    bool operator==(const CTime& t) const;  // the weekday is not compared
    bool operator!=(const CTime& t) const;
    bool operator<(const CTime& t) const;
    bool operator>(const CTime& t) const;
    bool operator<=(const CTime& t) const;
    bool operator>=(const CTime& t) const;
    long operator-(const CTime& t) const;
    CTime operator+(long seconds) const;
    CTime operator-(long seconds) const;
    CTime& operator+=(long seconds);
    CTime& operator-=(long seconds);

    // Seconds since 1970 in UTC.
    unsigned long makeTime() const;
    void breakTime(unsigned long utcSeconds);

    // Text by field letters: y year, M month, d day, H/h hour, m minute, s second, t AM/PM.
    // Writes at most size bytes, always terminated; false when the text was cut.
    bool format(char* buffer, unsigned long size, const char* format, int flags) const;
    // As above into a buffer of at least formatBytes(format) bytes (4 per field, 1 per other character and
    // the terminator), which is all this form writes.
    void format(char* buffer, const char* format, int flags) const;
    static unsigned long formatBytes(const char* format);
    // Six numbers (date in the format's order, then hour, minute, second); false with every field 0 when
    // there are fewer or a 12-hour text is inconsistent. The integer argument has no effect.
    bool parse(const char* text, const char* format, int unused = 0);

    // Process-wide text settings, derived from the format text: separator, 12-hour, date order
    // (0 year-month-day, 1 month-day-year, 2 day-month-year). Thread-safe.
    static void setFormatString(const char* format);
    static void setFormat(const std::string& format);
    static std::string getFormat();
    static int getDateFormat();
    static bool get12Hour();
    static char getSeparator();

    // The monotonic clock in steps of one clock tick (10 ms at 100 ticks per second) with its own base
    // (above 21474836470 ms, never decreasing, never jumping). Does not mix with getCurrentMicroSecond.
    // Lock-free.
    static unsigned long getCurrentMilliSecond();
    // The monotonic clock in microseconds; 0 when it cannot be read.
    static unsigned long getCurrentMicroSecond();
    static unsigned long getCurrentUTCtime();
    static CTime getCurrentTime();
    // The local time, refreshed at most every 400 ms or after the system time was set. Thread-safe.
    static CTime getCurTimeForPrint();
    static int disableTimezone();
    // Sets the system clock and the hardware clock (see setSysCurrentTime) and marks the time updated.
    static void setCurrentTime(const CTime& time, int toleranceSeconds);
    // The same without the mark; false when setting the clock or the hook failed.
    static bool setCurrentTimeEx(const CTime& time, int toleranceSeconds);
    // Replaces the hook called after the system time was set; returns whether it can be called.
    static bool attachModifyProc(TFunction1<bool, SystemTime> proc);

    static const CTime minTime;  // 2000-01-01 00:00:00
    static const CTime maxTime;  // 2038-01-01 00:00:00
};

SystemTime get_current_local_time();
void normalize_time(SystemTime& t);
void seconds_to_time(unsigned long seconds, SystemTime& t);
unsigned long time_to_seconds(const SystemTime& t);
unsigned long time_to_utc(const SystemTime& t);
void utc_to_time(unsigned long utcSeconds, SystemTime& t);
void disable_timezone();
// Clamps the time to [minTime, maxTime]; with a tolerance, does nothing when the current time is at most that
// many seconds away. Sets the system clock (last error 0x1000000E on failure), runs "hwclock -w", then
// calls the modify hook (last error 0x1000000F when it fails, or without a hook when hwclock failed).
// Returns the error code it set, 0 when none.
int setSysCurrentTime(const CTime& time, int toleranceSeconds);

namespace Detail {
// Seams for tests, which must never set the machine's clock: the clock setter (settimeofday's contract)
// and the runner of the "hwclock -w" command (systemCall's contract). Null restores the real ones.
using SetClockFunction = int (*)(long seconds);
using ShellFunction = int (*)(const char* command);
void setClockSeams(SetClockFunction setClock, ShellFunction shell);
}  // namespace Detail

}  // namespace Infra
}  // namespace Vorna
