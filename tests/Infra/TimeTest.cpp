/*
 * Checks the calendar arithmetic between date fields and seconds since 1970, the behaviour of
 * CTime built on it, the running clocks, and the setting of the system clock. The conversions are
 * compared with the C library and with tables of clamped input. Tests that change the time zone
 * restore it or run in a child process, because it belongs to the whole process. The clock-setting
 * tests use a fixture that swaps in fake functions and reads their calls back from static members.
 */
#include <Infra/Time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Error.h>

namespace {

using namespace Vorna::Infra;

CTime make(int y, int mo, int d, int h, int mi, int s)
{
    return CTime(y, mo, d, h, mi, s);
}

// Puts all fields and the weekday (0 is Sunday) into one string, so a test can compare a whole
// time at once and a failure shows it.
std::string show(const SystemTime& t)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d w%d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.weekday);
    return text;
}

// Every day from 1970 to 2037 against the C library's UTC calendar, both ways.
TEST(CTimeTest, CalendarMatchesTheCLibraryForEveryDay)
{
    // 1970 to 2037 are 68 years, 17 of them leap years (1972 to 2036), which makes 24837 days.
    const long lastDay = 68 * 365 + 17;  // 1970-01-01 to 2038-01-01
    for (long day = 0; day < lastDay; ++day) {
        // The second term moves the time of day around from one day to the next: day 0 is tested
        // at 00:00:00 and day 1 at 7919 seconds, 02:11:59.
        const time_t seconds = static_cast<time_t>(day * 86400 + (day * 7919) % 86400);
        struct tm expected;
        gmtime_r(&seconds, &expected);
        SystemTime t{};
        seconds_to_time(static_cast<unsigned long>(seconds), t);
        const bool same = t.year == expected.tm_year + 1900 && t.month == expected.tm_mon + 1 &&
                          t.day == expected.tm_mday && t.hour == expected.tm_hour && t.minute == expected.tm_min &&
                          t.second == expected.tm_sec && t.weekday == expected.tm_wday;
        // Stops at the first wrong day, since one calendar error would otherwise repeat for
        // thousands of days.
        ASSERT_TRUE(same) << "day " << day << ": " << show(t);
        ASSERT_EQ(static_cast<unsigned long>(timegm(&expected)), time_to_seconds(t)) << show(t);
    }
}

TEST(CTimeTest, NormalisationTable)
{
    struct SCase
    {
        int in[6];
        int out[6];
        int weekday;
    };
    // Each field is limited on its own and nothing carries into the next: minute -3 becomes 0 and
    // second 61 becomes 59 while hour 10 stays. An hour above 23 is the exception and sets minute
    // and second to 59 as well. The day is limited last by the resulting month and year, so 29
    // February survives in 2020 but not in 2021. The weekday belongs to the corrected date.
    const SCase cases[] = {
        {{2021, 2, 29, 0, 0, 0}, {2021, 2, 28, 0, 0, 0}, 0},
        {{2020, 2, 29, 0, 0, 0}, {2020, 2, 29, 0, 0, 0}, 6},
        {{1960, 13, 0, 25, 70, -1}, {1970, 12, 1, 23, 59, 59}, 2},
        {{2045, 6, 31, 10, -3, 61}, {2038, 6, 30, 10, 0, 59}, 3},
        {{1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 0}, 4},
        {{2000, 1, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}, 6},
        {{2000, 4, 31, -4, 5, 5}, {2000, 4, 30, 0, 5, 5}, 0},
    };
    for (const SCase& c : cases) {
        const CTime t = make(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]);
        SCOPED_TRACE(show(t));
        EXPECT_EQ(c.out[0], t.year);
        EXPECT_EQ(c.out[1], t.month);
        EXPECT_EQ(c.out[2], t.day);
        EXPECT_EQ(c.out[3], t.hour);
        EXPECT_EQ(c.out[4], t.minute);
        EXPECT_EQ(c.out[5], t.second);
        EXPECT_EQ(c.weekday, t.weekday);
    }
}

TEST(CTimeTest, SecondsConversions)
{
    SystemTime t{};
    t.year = 1970;
    t.month = 1;
    t.day = 1;
    EXPECT_EQ(0UL, time_to_seconds(t));
    t.year = 2000;
    t.month = 3;
    EXPECT_EQ(951868800UL, time_to_seconds(t));
    // One second before 1 March 2000. The year is divisible by 100 but also by 400, so 29 February
    // exists.
    seconds_to_time(951868799UL, t);
    EXPECT_EQ("2000-02-29 23:59:59 w2", show(t));

    // the calendar stops at 2038 going in, not coming out
    SystemTime late{2045, 1, 1, 0, 0, 0, 0, 0};
    SystemTime clamped{2038, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(time_to_seconds(clamped), time_to_seconds(late));
    seconds_to_time(2524608000UL, t);  // 2050-01-01
    EXPECT_EQ(2050, t.year);

    // an hour above 23 is the day's last second whatever minute and second say
    SystemTime overHour{2001, 1, 1, 0, 30, 5, 5, 0};
    // The hour is the fifth member, so the values 30, 5, 5 above stand for hour, minute and
    // second.
    SystemTime lastSecond{2001, 1, 1, 0, 23, 59, 59, 0};
    EXPECT_EQ(time_to_seconds(lastSecond), time_to_seconds(overHour));
}

TEST(CTimeTest, ComparisonAndArithmetic)
{
    CTime a = make(2022, 3, 4, 5, 6, 7);
    CTime b = a;
    // A wrong weekday on purpose: comparison must look at date and time and ignore it.
    b.weekday = (a.weekday + 3) % 7;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a == b);
    // Thirty days are 2592000 seconds, which takes 4 March to 3 April across the end of the month.
    const CTime later = a + 3600L * 24 * 30;
    EXPECT_TRUE(later > a);
    EXPECT_TRUE(a <= later);
    EXPECT_TRUE(later >= a);
    EXPECT_NE(a, later);
    EXPECT_EQ(3600L * 24 * 30, later - a);
    EXPECT_EQ("2022-04-03 05:06:07 w0", show(later));
    CTime back = later;
    back -= 3600L * 24 * 30;
    EXPECT_EQ(a, back);
    back += 1;
    EXPECT_EQ(7 + 1, back.second);
    EXPECT_EQ(a, back - 1L);
}

// The zone offset of the C library applies between local time and seconds since 1970 in UTC.
TEST(CTimeTest, MakeTimeAndBreakTimeApplyTheZone)
{
    const char* before = std::getenv("TZ");
    // Copied before TZ is changed, because setenv may invalidate the pointer returned by getenv.
    const std::string saved = before == nullptr ? "" : before;
    setenv("TZ", "UTC-8", 1);  // eight hours east of UTC
    const CTime local = make(2022, 3, 4, 8, 0, 0);
    // 08:00 local time less the eight hours is midnight UTC; the constructor taking seconds must
    // add them again.
    EXPECT_EQ(1646352000UL, local.makeTime());  // 2022-03-04 00:00:00 UTC
    CTime back(1646352000UL);
    EXPECT_EQ(local, back);
    // An unset TZ and an empty one mean different zones to the C library, so a variable that was
    // absent is removed again.
    if (before == nullptr)
        unsetenv("TZ");
    else
        setenv("TZ", saved.c_str(), 1);
}

TEST(CTimeTest, DisabledZoneIsUtc)
{
    // Disabling the zone affects the whole process, so it happens in a child that then exits. The
    // expected value is 28800 seconds more than in the test above: 08:00 now counts as 08:00 UTC.
    EXPECT_EXIT(
        {
            setenv("TZ", "UTC-8", 1);
            CTime::disableTimezone();
            const bool ok = make(2022, 3, 4, 8, 0, 0).makeTime() == 1646380800UL;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CTimeTest, MillisecondClockStepsAndNeverGoesBack)
{
    const unsigned long first = CTime::getCurrentMilliSecond();
    // The bound is 2147483647 ticks of ten milliseconds, so the clock does not start near zero.
    EXPECT_GE(first, 21474836470UL);
    EXPECT_EQ(0UL, first % 10);
    std::atomic<bool> backwards{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&backwards] {
            unsigned long last = CTime::getCurrentMilliSecond();
            unsigned long lastUs = CTime::getCurrentMicroSecond();
            for (int i = 0; i < 20000; ++i) {
                const unsigned long now = CTime::getCurrentMilliSecond();
                const unsigned long nowUs = CTime::getCurrentMicroSecond();
                // Equal readings are fine, as many of them fall into one tick. Each thread
                // compares with its own previous reading, so no order between threads is assumed.
                if (now < last || nowUs < lastUs)
                    backwards = true;
                last = now;
                lastUs = nowUs;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(backwards.load());
    // ten milliseconds per tick at 100 ticks per second
    const unsigned long a = CTime::getCurrentMilliSecond();
    // 55 ms cover at least five ticks. The lower bound leaves room for rounding and the upper one
    // for a late wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
    const unsigned long b = CTime::getCurrentMilliSecond();
    EXPECT_GE(b - a, 40UL);
    EXPECT_LE(b - a, 200UL);
}

// Readers racing on the millisecond clock once lifted it by 2^32 ticks (about 497 days): against the
// microsecond clock read beside it, it must keep pace on every thread. Each reading is bracketed by two
// microsecond readings, so a thread that is preempted between them cannot pass for a clock that drifts.
TEST(CTimeTest, MillisecondClockKeepsPaceWithTheMicrosecondClockUnderManyReaders)
{
    constexpr int kThreads = 8;
    // Ten seconds, which is also how long this test takes. The slack below is two ticks of the
    // millisecond clock.
    constexpr unsigned long kRunUs = 10000000UL;
    constexpr long kSlackMs = 20;
    std::atomic<long> worstMs{0};
    std::atomic<long> readings{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&worstMs, &readings] {
            const long startBeforeUs = static_cast<long>(CTime::getCurrentMicroSecond());
            const unsigned long startMs = CTime::getCurrentMilliSecond();
            const long startAfterUs = static_cast<long>(CTime::getCurrentMicroSecond());
            long worst = 0;
            long count = 0;
            for (long afterUs = startAfterUs; afterUs - startBeforeUs < static_cast<long>(kRunUs); ++count) {
                const long beforeUs = static_cast<long>(CTime::getCurrentMicroSecond());
                const long ms = static_cast<long>(CTime::getCurrentMilliSecond() - startMs);
                afterUs = static_cast<long>(CTime::getCurrentMicroSecond());
                // The true elapsed time lies between the inner and the outer pair of microsecond
                // readings. With start readings at 1000 and 3000 and later ones at 53000 and
                // 60000, it is 50 to 59 ms: a reading of 30 is 20 behind, 70 is 11 ahead, and 55
                // adds no error.
                const long earliest = (beforeUs - startAfterUs) / 1000;
                const long latest = (afterUs - startBeforeUs) / 1000;
                worst = std::max({worst, earliest - ms, ms - latest});
            }
            readings += count;
            long seen = worstMs.load();
            // Keeps the largest error of all threads. A failed exchange reloads seen, so the loop
            // ends once another thread has stored a value at least as large.
            while (worst > seen && !worstMs.compare_exchange_weak(seen, worst)) {
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_GT(readings.load(), 0);
    EXPECT_LE(worstMs.load(), kSlackMs);
}

// The machine's clock is never set from a test: the clock setter and the hardware-clock command are
// replaced.
class CTimeSetClockTest : public ::testing::Test
{
protected:
    // Static because the replacements are passed as plain function pointers and have no object to
    // store into.
    static long s_setSeconds;
    static int s_setCalls;
    static int s_setResult;
    static int s_shellCalls;
    static int s_shellResult;
    static bool s_hookResult;
    static int s_hookCalls;
    static SystemTime s_hookTime;

    static int fakeSetClock(long seconds)
    {
        s_setSeconds = seconds;
        ++s_setCalls;
        return s_setResult;
    }
    static int fakeShell(const char* command)
    {
        EXPECT_STREQ("hwclock -w", command);
        ++s_shellCalls;
        return s_shellResult;
    }
    static bool hook(SystemTime t)
    {
        s_hookTime = t;
        ++s_hookCalls;
        return s_hookResult;
    }

    // Also called by hand between the rows of a table, so it resets counters, results, hook and
    // last error. s_hookTime keeps its old value.
    void SetUp() override
    {
        s_setSeconds = -1;
        s_setCalls = s_shellCalls = s_hookCalls = 0;
        s_setResult = s_shellResult = 0;
        s_hookResult = true;
        Detail::setClockSeams(&fakeSetClock, &fakeShell);
        CTime::attachModifyProc(TFunction1<bool, SystemTime>());
        setLastError(0);
    }
    // Takes out the fakes and the hook, so that later tests in the process do not call them.
    void TearDown() override
    {
        Detail::setClockSeams(nullptr, nullptr);
        CTime::attachModifyProc(TFunction1<bool, SystemTime>());
    }
};
long CTimeSetClockTest::s_setSeconds = -1;
int CTimeSetClockTest::s_setCalls = 0;
int CTimeSetClockTest::s_setResult = 0;
int CTimeSetClockTest::s_shellCalls = 0;
int CTimeSetClockTest::s_shellResult = 0;
bool CTimeSetClockTest::s_hookResult = true;
int CTimeSetClockTest::s_hookCalls = 0;
SystemTime CTimeSetClockTest::s_hookTime{};

TEST_F(CTimeSetClockTest, ClampsToTheSupportedRange)
{
    // A tolerance of 0 means the clock is set whatever the difference. The year 1999 is below the
    // range, so minTime is what reaches the setter.
    EXPECT_EQ(0, setSysCurrentTime(make(1999, 5, 5, 5, 5, 5), 0));
    EXPECT_EQ(static_cast<long>(CTime::minTime.makeTime()), s_setSeconds);
    EXPECT_EQ(1, s_shellCalls);
    // a time after maxTime counts as maxTime
    SystemTime late{};
    seconds_to_time(2524608000UL, late);  // 2050
    CTime lateTime;
    // Written through the base class because the constructor of CTime would already have limited
    // the year to 2038.
    static_cast<SystemTime&>(lateTime) = late;
    setSysCurrentTime(lateTime, 0);
    EXPECT_EQ(static_cast<long>(CTime::maxTime.makeTime()), s_setSeconds);
}

TEST_F(CTimeSetClockTest, WithinToleranceNothingHappens)
{
    // Three seconds ahead is inside the tolerance of five, so neither the setter nor the command
    // runs; thirty seconds is outside it.
    const CTime soon = CTime::getCurrentTime() + 3L;
    EXPECT_EQ(0, setSysCurrentTime(soon, 5));
    EXPECT_EQ(0, s_setCalls);
    EXPECT_EQ(0, s_shellCalls);
    setSysCurrentTime(CTime::getCurrentTime() + 30L, 5);
    EXPECT_EQ(1, s_setCalls);
}

TEST_F(CTimeSetClockTest, FailuresAndHookResults)
{
    const CTime t = make(2022, 3, 4, 5, 6, 7);
    struct SCase
    {
        const char* what;
        int setResult;
        int shellResult;
        int hook;  // -1 none, 0 refuses, 1 accepts
        int code;
        int shellCalls;
    };
    // A failing setter ends the sequence before the command, hence no shell call. Otherwise an
    // attached hook has the last word: it can refuse after a success or accept after the command
    // failed. 256 is the status that system() returns for exit code 1.
    const SCase cases[] = {
        {"clock setter fails", -1, 0, 1, 0x1000000E, 0},           {"all well, no hook", 0, 0, -1, 0, 1},
        {"hwclock fails, no hook", 0, 256, -1, 0x1000000F, 1},     {"hook refuses", 0, 0, 0, 0x1000000F, 1},
        {"hook accepts although hwclock failed", 0, 256, 1, 0, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the counters and the hook left by the previous row.
        SetUp();
        s_setResult = c.setResult;
        s_shellResult = c.shellResult;
        s_hookResult = c.hook == 1;
        if (c.hook >= 0) {
            EXPECT_TRUE(CTime::attachModifyProc(TFunction1<bool, SystemTime>(&CTimeSetClockTest::hook)));
        }
        EXPECT_EQ(c.code, setSysCurrentTime(t, 0));
        EXPECT_EQ(c.code, getLastError());
        EXPECT_EQ(c.shellCalls, s_shellCalls);
        // Runs the whole sequence a second time, so the shell calls have to be compared before
        // this line.
        EXPECT_EQ(c.code == 0, CTime::setCurrentTimeEx(t, 0));
        // Without a successful setter the hook is not reached, and s_hookTime could still hold a
        // value from elsewhere.
        if (c.hook >= 0 && c.setResult == 0) {
            EXPECT_EQ(2022, s_hookTime.year);
            EXPECT_EQ(7, s_hookTime.second);
        }
    }
    EXPECT_FALSE(CTime::attachModifyProc(TFunction1<bool, SystemTime>()));
}

TEST_F(CTimeSetClockTest, PrintTimeFollowsTheClock)
{
    const CTime now = CTime::getCurrentTime();
    const CTime cached = CTime::getCurTimeForPrint();
    // The time for printing comes from a cache and may lag a little, so two seconds are allowed
    // here and one after the refresh. The setter is a fake, so the machine's clock does not jump
    // in between.
    EXPECT_LE(std::labs(cached - now), 2L);
    CTime::setCurrentTime(now, 0);  // marks the time updated: the next read refreshes the cache
    EXPECT_LE(std::labs(CTime::getCurTimeForPrint() - CTime::getCurrentTime()), 1L);
}

}  // namespace
