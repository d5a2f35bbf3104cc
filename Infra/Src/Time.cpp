/*
 * Does the calendar arithmetic, reads the clocks and sets the system clock. Broken-down times are
 * local and are converted through a count of seconds from 1970-01-01; the zone offset is applied
 * only on the way to or from UTC. Out-of-range fields are clamped, not carried over. Setting the
 * clock follows a fixed order: clamp, compare with the tolerance, set the system clock, write the
 * hardware clock, then call the attached hook. The print-time cache, the hook and the zone data
 * have a mutex each, while the shared flags, the tick counter and the replaceable functions are
 * atomic.
 */
#include <Infra/Time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <sys/time.h>
#include <unistd.h>

#include <Infra/Error.h>
#include <Infra/Version.h>

#include "Infra/Src/PrintLogDetail.h"

namespace Vorna {
namespace Infra {

namespace {

const char* const kSource = "Infra/Src/Time";

const int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Indexed by month - 1 this gives the days before a month in a common year; indexed by month it
// gives the first day after it.
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr int kErrorSetClock = 0x1000000E;
constexpr int kErrorModifyHook = 0x1000000F;

// Nothing here sets this back to true once disable_timezone() has cleared it.
std::atomic<bool> s_timezoneOn{true};
std::mutex s_zoneMutex;

// The counter's last value in ticks. Readings start above its initial value, so that 0 stays free to mean
// "no deadline" for callers and every reading keeps the range the clock has always had.
constexpr uint64_t kTickBase = 1ULL << 31;
std::atomic<uint64_t> s_lastTicks{2147483647ULL};

std::atomic<bool> s_timeUpdated{false};
std::mutex s_printTimeMutex;
bool s_printTimeFilled = false;        // guarded by s_printTimeMutex
unsigned long s_printTimeStampUs = 0;  // guarded by s_printTimeMutex
CTime s_printTime;                     // guarded by s_printTimeMutex

std::mutex s_modifyProcMutex;
TFunction1<bool, SystemTime> s_proc;  // guarded by s_modifyProcMutex

int realSetClock(long seconds)
{
    struct timeval tv;
    tv.tv_sec = seconds;
    tv.tv_usec = 0;
    return ::settimeofday(&tv, nullptr);
}

std::atomic<Detail::SetClockFunction> s_setClock{&realSetClock};
std::atomic<Detail::ShellFunction> s_shell{&systemCall};

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int leapBeforeMarch(int year, int month)
{
    return isLeap(year) && month < 3 ? 1 : 0;
}

int monthLength(int year, int month)
{
    return month == 2 && isLeap(year) ? 29 : kDaysPerMonth[month - 1];
}

// The year and month are clamped first because monthLength() needs both in range. 31 February 2023
// becomes the 28th.
void normalize_date(int& year, int& month, int& day)
{
    year = year < 1970 ? 1970 : (year > 2038 ? 2038 : year);
    month = month < 1 ? 1 : (month > 12 ? 12 : month);
    if (day < 1)
        day = 1;
    else if (day > monthLength(year, month))
        day = monthLength(year, month);
}

// Day 0 is 1970-01-01: 1970 * 365 + 0 - 719051 + 1 + 0 = 0. The term (year - 1968) / 4 counts leap
// days including this year's, which leapBeforeMarch() takes back in January and February. Dividing
// by four is enough because 2000 is a leap year and the years stay within 1970 to 2038.
long date_to_days(int year, int month, int day)
{
    return static_cast<long>(year) * 365 + (year - 1968) / 4 - 719051 + day + kDaysBeforeMonth[month - 1] -
           leapBeforeMarch(year, month);
}

int date_to_weekday(int year, int month, int day)
{
    // A year counts as one day here because 365 % 7 is 1. 1970-01-01 gives 1970 + 0 - 1967 + 1 =
    // 4, a Thursday with Sunday as 0.
    const long days = static_cast<long>(year) + (year - 1968) / 4 - 1967 + day + kDaysBeforeMonth[month - 1] -
                      leapBeforeMarch(year, month);
    return static_cast<int>(days % 7);
}

void days_to_date(unsigned long days, int& year, int& month, int& day)
{
    const unsigned long q = days / 365;
    unsigned long r = days % 365;
    year = static_cast<int>(1970 + q);
    const unsigned long leapDays = (q + 1) / 4;
    // The division takes years of 365 days, so the leap days of earlier years must come off the
    // remainder; if it is too small, the date lies in the year before. Day 1460 gives q = 4, r = 0
    // and one leap day, so the year becomes 1973, r becomes 365 and the day of the year 364, which
    // is 31 December.
    if (r < leapDays) {
        year = static_cast<int>(1969 + q);
        r += isLeap(year) ? 366 : 365;
    }
    long dayOfYear = static_cast<long>(r - leapDays);
    const bool leap = isLeap(year);
    month = 1;
    while (month <= 11) {
        // In a leap year, days from March on are one ahead of the table. Day 59 is 29 February
        // itself, so the month goes back to 2 and the day is 59 - 31 + 1 = 29; later days are
        // lowered by one.
        if (month == 3 && leap) {
            if (dayOfYear == 59) {
                month = 2;
                break;
            }
            --dayOfYear;
        }
        if (dayOfYear < kDaysBeforeMonth[month])
            break;
        ++month;
    }
    day = static_cast<int>(dayOfYear - kDaysBeforeMonth[month - 1] + 1);
}

long zoneOffset()
{
    if (!s_timezoneOn.load())
        return 0;
    // tzset() rewrites process-wide variables, so refreshing and reading them share one lock. The
    // value is in seconds west of UTC, for example -28800 for UTC+8.
    std::lock_guard<std::mutex> guard(s_zoneMutex);
    ::tzset();
    return ::timezone;
}

long ticksPerSecond()
{
    // Asked of the system once; 100 is used when sysconf() gives no positive answer.
    static const long s_ticks = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    return s_ticks;
}

CTime localNow()
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    struct tm parts;
    const time_t seconds = tv.tv_sec;
    ::localtime_r(&seconds, &parts);
    CTime t;
    // struct tm counts years from 1900 and months from 0.
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.weekday = parts.tm_wday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    return t;
}

bool hookCallable(const TFunction1<bool, SystemTime>& proc)
{
    return proc.valid();
}

}  // namespace

const CTime CTime::minTime(2000, 1, 1, 0, 0, 0);
const CTime CTime::maxTime(2038, 1, 1, 0, 0, 0);

// All zeros is not a calendar date; arithmetic on it starts from 1970-01-01 00:00:00 because
// time_to_seconds() clamps.
CTime::CTime()
    : SystemTime{0, 0, 0, 0, 0, 0, 0, 0}
{}

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
    : SystemTime{0, 0, 0, 0, 0, 0, 0, 0}
{
    this->year = year;
    this->month = month;
    this->day = day;
    this->hour = hour;
    this->minute = minute;
    this->second = second;
    normalize_time(*this);
}

CTime::CTime(unsigned long utcSeconds)
    : SystemTime{0, 0, 0, 0, 0, 0, 0, 0}
{
    breakTime(utcSeconds);
}

bool CTime::operator==(const CTime& t) const
{
    return year == t.year && month == t.month && day == t.day && hour == t.hour && minute == t.minute &&
           second == t.second;
}

bool CTime::operator!=(const CTime& t) const
{
    return !(*this == t);
}

bool CTime::operator<(const CTime& t) const
{
    // The first field that differs decides, from the year down; the weekday plays no part.
    const int mine[6] = {year, month, day, hour, minute, second};
    const int theirs[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i];
    }
    return false;
}

bool CTime::operator>(const CTime& t) const
{
    return t < *this;
}

bool CTime::operator<=(const CTime& t) const
{
    return !(t < *this);
}

bool CTime::operator>=(const CTime& t) const
{
    return !(*this < t);
}

long CTime::operator-(const CTime& t) const
{
    // Signed, so that an earlier left side gives a negative result instead of wrapping.
    return static_cast<long>(time_to_seconds(*this)) - static_cast<long>(time_to_seconds(t));
}

CTime CTime::operator+(long seconds) const
{
    CTime result;
    // Going through the seconds count carries across days, months and years: 23:59:30 plus 45 is
    // 00:00:15 on the next day.
    seconds_to_time(static_cast<unsigned long>(static_cast<long>(time_to_seconds(*this)) + seconds), result);
    return result;
}

CTime CTime::operator-(long seconds) const
{
    return *this + (-seconds);
}

CTime& CTime::operator+=(long seconds)
{
    *this = *this + seconds;
    return *this;
}

CTime& CTime::operator-=(long seconds)
{
    *this = *this - seconds;
    return *this;
}

unsigned long CTime::makeTime() const
{
    return time_to_utc(*this);
}

void CTime::breakTime(unsigned long utcSeconds)
{
    utc_to_time(utcSeconds, *this);
}

unsigned long CTime::getCurrentMilliSecond()
{
    // Ticks of the monotonic clock, which is 64 bits wide and never wraps: extending a 32-bit tick counter
    // across its wrap raced between readers (one holding an older reading lifted it by 2^32 ticks).
    struct timespec now;
    uint64_t stored = s_lastTicks.load();
    // Without a reading the last published value is returned, so callers still see no step back.
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return static_cast<unsigned long>(1000 / ticksPerSecond()) * static_cast<unsigned long>(stored);
    const uint64_t perSecond = static_cast<uint64_t>(ticksPerSecond());
    // At 100 ticks per second, 5.25 s on the clock gives 2147483648 + 500 + 25 ticks, and each
    // tick counts as 10 ms in the result.
    const uint64_t ticks = kTickBase + static_cast<uint64_t>(now.tv_sec) * perSecond +
                           static_cast<uint64_t>(now.tv_nsec) / (1000000000ULL / perSecond);
    // readers racing only ever raise the value, so no caller sees it go back
    while (ticks > stored && !s_lastTicks.compare_exchange_weak(stored, ticks)) {
    }
    // A failed exchange reloads stored, so a thread that lost to a newer reading returns that
    // larger value.
    return static_cast<unsigned long>(1000 / ticksPerSecond()) * static_cast<unsigned long>(std::max(ticks, stored));
}

// Does not use the tick base, so its values cannot be compared with those of
// getCurrentMilliSecond().
unsigned long CTime::getCurrentMicroSecond()
{
    struct timespec now;
    const int rc = ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (rc != 0) {
        INFRA_PRINT_TID(logLevelError, kSource, "CTime::getCurrentMicroSecond, sys_clock_gettime failed, error : %ld\n",
                        static_cast<long>(rc));
        return 0;
    }
    return static_cast<unsigned long>(now.tv_sec) * 1000000UL + static_cast<unsigned long>(now.tv_nsec) / 1000UL;
}

unsigned long CTime::getCurrentUTCtime()
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    return static_cast<unsigned long>(tv.tv_sec);
}

CTime CTime::getCurrentTime()
{
    return localNow();
}

CTime CTime::getCurTimeForPrint()
{
    // read before the lock: a failing clock writes to the print log, which asks for this time
    const unsigned long now = getCurrentMicroSecond();
    std::lock_guard<std::mutex> guard(s_printTimeMutex);
    // The difference is unsigned: a stored stamp later than now, from a racing thread or because
    // the clock failed and gave 0, wraps to a huge value and forces a refresh. The flag is tested
    // last, so it stays set when an earlier condition already holds and causes one more refresh
    // later.
    if (!s_printTimeFilled || now - s_printTimeStampUs >= 400000UL || s_timeUpdated.exchange(false)) {
        s_printTime = localNow();
        s_printTimeStampUs = now;
        s_printTimeFilled = true;
    }
    return s_printTime;
}

int CTime::disableTimezone()
{
    disable_timezone();
    return 0;
}

void CTime::setCurrentTime(const CTime& time, int toleranceSeconds)
{
    // Rebuilding from the six fields clamps them and computes the weekday afresh.
    setSysCurrentTime(CTime(time.year, time.month, time.day, time.hour, time.minute, time.second), toleranceSeconds);
    s_timeUpdated.store(true);
}

bool CTime::setCurrentTimeEx(const CTime& time, int toleranceSeconds)
{
    const int code = setSysCurrentTime(CTime(time.year, time.month, time.day, time.hour, time.minute, time.second),
                                       toleranceSeconds);
    return code != kErrorSetClock && code != kErrorModifyHook;
}

bool CTime::attachModifyProc(TFunction1<bool, SystemTime> proc)
{
    // Declared before the guard because locals are destroyed in reverse order.
    TFunction1<bool, SystemTime> former;
    std::lock_guard<std::mutex> guard(s_modifyProcMutex);
    former = s_proc;  // released after the lock
    s_proc = proc;
    return hookCallable(s_proc);
}

SystemTime get_current_local_time()
{
    return localNow();
}

void normalize_time(SystemTime& t)
{
    normalize_date(t.year, t.month, t.day);
    t.weekday = date_to_weekday(t.year, t.month, t.day);
    // An hour past 23 means the end of the day, so 24:10:00 becomes 23:59:59. A minute or second
    // out of range is clamped alone: 10:75:20 becomes 10:59:20.
    if (t.hour < 0) {
        t.hour = 0;
    } else if (t.hour > 23) {
        t.hour = 23;
        t.minute = 59;
        t.second = 59;
    }
    t.minute = t.minute < 0 ? 0 : (t.minute > 59 ? 59 : t.minute);
    t.second = t.second < 0 ? 0 : (t.second > 59 ? 59 : t.second);
}

void seconds_to_time(unsigned long seconds, SystemTime& t)
{
    days_to_date(seconds / 86400, t.year, t.month, t.day);
    const unsigned long rest = seconds % 86400;
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    t.weekday = date_to_weekday(t.year, t.month, t.day);
}

// Clamps as normalize_time() does, but on copies. The result counts local seconds without the zone
// offset: 2000-01-01 00:00:00 is day 10957, or 946684800.
unsigned long time_to_seconds(const SystemTime& t)
{
    int year = t.year;
    int month = t.month;
    int day = t.day;
    normalize_date(year, month, day);
    const unsigned long days = static_cast<unsigned long>(date_to_days(year, month, day));
    unsigned long inDay = 0;
    if (t.hour > 23) {
        inDay = 86399;
    } else {
        const int hour = t.hour < 0 ? 0 : t.hour;
        const int minute = t.minute < 0 ? 0 : (t.minute > 59 ? 59 : t.minute);
        const int second = t.second < 0 ? 0 : (t.second > 59 ? 59 : t.second);
        inDay = static_cast<unsigned long>(hour * 3600 + minute * 60 + second);
    }
    return days * 86400 + inDay;
}

unsigned long time_to_utc(const SystemTime& t)
{
    // Signed, because the offset is negative east of UTC: 08:00 at UTC+8 gives 00:00 UTC.
    return static_cast<unsigned long>(static_cast<long>(time_to_seconds(t)) + zoneOffset());
}

void utc_to_time(unsigned long utcSeconds, SystemTime& t)
{
    seconds_to_time(static_cast<unsigned long>(static_cast<long>(utcSeconds) - zoneOffset()), t);
}

void disable_timezone()
{
    s_timezoneOn.store(false);
}

int setSysCurrentTime(const CTime& time, int toleranceSeconds)
{
    CTime target = time;
    if (target < CTime::minTime)
        target = CTime::minTime;
    else if (target > CTime::maxTime)
        target = CTime::maxTime;

    // Zero sets the clock whatever the distance. Otherwise the sign is ignored: with 2 or -2, a
    // clock two seconds off is left alone, with result 0 and no hook call, and one three seconds
    // off is set.
    if (toleranceSeconds != 0) {
        const long distance = std::labs(CTime::getCurrentTime() - target);
        if (distance <= std::labs(static_cast<long>(toleranceSeconds)))
            return 0;
    }
    INFRA_PRINT(logLevelInfo, kSource, "CTime::setCurrentTime to %04d-%02d-%02d %02d:%02d:%02d\n", target.year,
                target.month, target.day, target.hour, target.minute, target.second);

    if (s_setClock.load()(static_cast<long>(target.makeTime())) != 0) {
        setLastError(kErrorSetClock);
        return kErrorSetClock;
    }
    // A failure here decides the result only when there is no callable hook; otherwise the hook's
    // answer does. The system clock is already set by now and is not turned back on a later error.
    const bool hwclockDone = s_shell.load()("hwclock -w") == 0;
    if (!hwclockDone)
        INFRA_PRINT(logLevelWarn, kSource, "CTime::setCurrentTime(): hwclock -w failed\n");

    TFunction1<bool, SystemTime> proc;
    {
        // Copied under the lock and called outside it, so a hook that calls attachModifyProc()
        // does not deadlock.
        std::lock_guard<std::mutex> guard(s_modifyProcMutex);
        proc = s_proc;
    }
    if (hookCallable(proc)) {
        bool done = false;
        try {
            done = proc(target);
        } catch (...) {  // a hook's failure counts as a refusal
            done = false;
        }
        if (!done) {
            INFRA_PRINT(logLevelError, kSource, "CTime::setCurrentTime()  callback function failed\n");
            setLastError(kErrorModifyHook);
            return kErrorModifyHook;
        }
        INFRA_PRINT(logLevelInfo, kSource, "CTime::setCurrentTime() successful\n");
        return 0;
    }
    if (hwclockDone) {
        INFRA_PRINT(logLevelInfo, kSource, "CTime::setCurrentTime() success without callback function\n");
        return 0;
    }
    setLastError(kErrorModifyHook);
    INFRA_PRINT(logLevelError, kSource, "CTime::setCurrentTime()  rtc time set function failed\n");
    return kErrorModifyHook;
}

namespace Detail {

void setClockSeams(SetClockFunction setClock, ShellFunction shell)
{
    // Null restores the default. The two stores are separate, so a concurrent setSysCurrentTime()
    // can meet one new function and one old.
    s_setClock.store(setClock != nullptr ? setClock : &realSetClock);
    s_shell.store(shell != nullptr ? shell : &systemCall);
}

}  // namespace Detail
}  // namespace Infra
}  // namespace Vorna
