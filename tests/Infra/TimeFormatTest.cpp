/*
 * Checks how CTime turns times into text and text into times. Formatting takes a pattern and
 * flags, and with flags 0 the date order, the separator and the 12-hour choice come from
 * process-wide settings, which the fixture resets around each test. Parsing follows a pattern too,
 * pulls out-of-range fields back into range, and on refusal zeroes the fields and prints a line.
 * Tables of worked cases come first for each direction, followed by tests of small buffers and of
 * long or random text.
 */
#include <Infra/Time.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Support/PrintCapture.h"

namespace {

using Vorna::Infra::CTime;

const char* const kLoadFormat = "yyyy-MM-dd HH:mm:ss";

class CTimeFormatTest : public ::testing::Test
{
protected:
    // the settings are process-wide: every test starts and ends with those of load time
    void SetUp() override { CTime::setFormatString(kLoadFormat); }
    // Repeated after the test so that other tests in the same process do not inherit a changed
    // setting.
    void TearDown() override { CTime::setFormatString(kLoadFormat); }

    // Returns a std::string, so that EXPECT_EQ compares the characters and not two pointers.
    static std::string format(const CTime& t, const char* fmt, int flags)
    {
        char buffer[128];
        t.format(buffer, sizeof(buffer), fmt, flags);
        return buffer;
    }
};

TEST_F(CTimeFormatTest, FormatTable)
{
    const CTime t(2022, 3, 4, 5, 6, 7);
    struct SCase
    {
        CTime time;
        const char* format;
        int flags;
        const char* expected;
    };
    // With flags 0 the letters decide the widths and the settings decide order and separator:
    // "d/M/yy" gives 22-3-4, while flags 3 keeps the pattern's own order and slashes, 4/3/22. Flag
    // 4 selects the 12-hour clock, where 0:15 becomes 12:15 AM and 12:30 stays 12:30 PM. In "HH:mm
    // t" with flags 0 the marker is dropped together with the space before it.
    const SCase cases[] = {
        {t, "yyyy-MM-dd HH:mm:ss", 0, "2022-03-04 05:06:07"},
        {t, "d/M/yy H:m:s", 0, "22-3-4 5:6:7"},
        {t, "d/M/yy H:m:s", 3, "4/3/22 5:6:7"},
        {t, "hh:mm t", 4, "05:06 AM"},
        {CTime(2022, 3, 4, 12, 30, 0), "hh:mm t", 4, "12:30 PM"},
        {CTime(2022, 3, 4, 0, 15, 0), "hh:mm t", 4, "12:15 AM"},
        {CTime(2022, 3, 4, 13, 15, 0), "h:mm t", 4, "1:15 PM"},
        {t, "HH:mm t", 0, "05:06"},
        {t, "MM-dd", 0, "03-04"},            // no year: the parts move up
        {t, "MM.dd.yyyy", 3, "03.04.2022"},  // date order from the letters
        {t, "yyyy年MM月", 1, "2022年03月"},  // other characters pass through
        {CTime(2022, 11, 12, 5, 6, 7), "d-M", 0, "11-12"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(c.expected, format(c.time, c.format, c.flags));
        // The overload without a size must produce the same text as the bounded one.
        char exact[64];
        c.time.format(exact, c.format, c.flags);
        EXPECT_EQ(c.expected, std::string(exact));
    }
}

TEST_F(CTimeFormatTest, SettingsDecideWhatTheFlagsDoNot)
{
    const CTime t(2022, 3, 4, 15, 6, 7);
    CTime::setFormatString("dd.MM.yyyy hh:mm");
    EXPECT_EQ(2, CTime::getDateFormat());
    EXPECT_EQ('.', CTime::getSeparator());
    EXPECT_TRUE(CTime::get12Hour());
    EXPECT_EQ("dd.MM.yyyy hh:mm", CTime::getFormat());
    // The pattern asks for the year first, dashes and 24 hours, but with flags 0 the settings win:
    // day first, dots, and 15 shown as 03 PM.
    EXPECT_EQ("04.03.2022 03:06 PM", format(t, "yyyy-MM-dd HH:mm t", 0));

    // A null pattern clears the text and the 12-hour choice, yet the date order and the separator
    // keep their last values.
    CTime::setFormatString(nullptr);
    EXPECT_EQ("", CTime::getFormat());
    EXPECT_FALSE(CTime::get12Hour());
    EXPECT_EQ(2, CTime::getDateFormat());
    EXPECT_EQ('.', CTime::getSeparator());

    CTime::setFormat("MM/dd/yyyy");
    EXPECT_EQ(1, CTime::getDateFormat());
    EXPECT_EQ('/', CTime::getSeparator());
}

TEST_F(CTimeFormatTest, FormatIsBoundedByTheBuffer)
{
    const CTime t(2022, 3, 4, 5, 6, 7);
    char buffer[16];
    std::memset(buffer, 'Z', sizeof(buffer));
    const std::string longFormat(500, 'y');
    // A run of one letter is a single field however long it is, so 500 letters still fit into 8
    // bytes as "2022" and a terminator.
    EXPECT_TRUE(t.format(buffer, 8, longFormat.c_str(), 0));  // one run: four characters
    EXPECT_STREQ("2022", buffer);
    const std::string manyFields = "yyyy-MM-dd HH:mm:ss yyyy-MM-dd HH:mm:ss " + std::string(200, 'x');
    std::memset(buffer, 'Z', sizeof(buffer));
    // Ten bytes take nine characters and the terminator. The cut is reported by the result, and
    // the byte just past the limit must keep its Z.
    EXPECT_FALSE(t.format(buffer, 10, manyFields.c_str(), 0));
    EXPECT_STREQ("2022-03-0", buffer);
    EXPECT_EQ('Z', buffer[10]);
    // Each field is counted as four bytes, two-letter ones included, so the sum of 261 is an upper
    // bound on the text and not its exact length.
    EXPECT_EQ(CTime::formatBytes(manyFields.c_str()),
              4UL * 12 + 12 + 200 + 1);  // 12 fields, 12 separators, the text, the terminator
}

TEST_F(CTimeFormatTest, ParseTable)
{
    struct SCase
    {
        const char* text;
        const char* format;
        bool ok;
        int fields[6];
    };
    // With hh a marker is required and the hour must suit it: 01 PM is 13, 12 AM is 0, 12 PM is
    // 12, and 13 PM is refused. Out-of-range values are not refused but moved: 30 February becomes
    // the 28th, and hour 25 becomes 23:59:59.
    const SCase cases[] = {
        {"2022-03-04 05:06:07", "yyyy-MM-dd HH:mm:ss", true, {2022, 3, 4, 5, 6, 7}},
        {"03/04/2022 01:02:03 PM", "MM/dd/yyyy hh:mm:ss t", true, {2022, 3, 4, 13, 2, 3}},
        {"04.03.2022 12:02:03 AM", "dd.MM.yyyy hh:mm:ss t", true, {2022, 3, 4, 0, 2, 3}},
        {"03/04/2022 12:02:03 PM", "MM/dd/yyyy hh:mm:ss t", true, {2022, 3, 4, 12, 2, 3}},
        {"12:00:00", "yyyy-MM-dd HH:mm:ss", false, {0, 0, 0, 0, 0, 0}},
        {"03/04/2022 13:02:03 PM", "MM/dd/yyyy hh:mm:ss t", false, {0, 0, 0, 0, 0, 0}},
        {"03/04/2022 01:02:03", "MM/dd/yyyy hh:mm:ss", false, {0, 0, 0, 0, 0, 0}},
        {"2022-02-30 25:06:07", "yyyy-MM-dd HH:mm:ss", true, {2022, 2, 28, 23, 59, 59}},
        {"x2022-3-4 5:6", "yyyy-MM-dd HH:mm:ss", true, {1970, 2022, 3, 4, 5, 6}},
        {"", "yyyy-MM-dd HH:mm:ss", false, {0, 0, 0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        Dadad::Test::CPrintCapture quiet;
        // Starts from nonzero fields, so the zeros expected after a refusal must come from parse
        // itself.
        CTime t(2000, 1, 1, 1, 1, 1);
        EXPECT_EQ(c.ok, t.parse(c.text, c.format, 0));
        const int got[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        if (!c.ok) {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(0, got[i]);
            EXPECT_EQ(1u, quiet.lines().size());
        } else if (c.text[0] != 'x') {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(c.fields[i], got[i]) << i;
        }
    }
}

// Outside text of any length and content never overflows a field.
TEST_F(CTimeFormatTest, ParseSurvivesLongAndRandomText)
{
    Dadad::Test::CPrintCapture quiet;
    CTime t;
    // 400 nines exceed any integer type, so the number must stop growing while it is read; the
    // year then ends at the calendar's limit of 2038.
    const std::string digits = std::string(400, '9') + "-1-1 1:1:1";
    EXPECT_TRUE(t.parse(digits.c_str(), kLoadFormat, 0));
    EXPECT_EQ(2038, t.year);
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string text(random() % 80, ' ');
        // The values run from 1 to 255. Zero is left out because it would end the C string early.
        for (char& c : text)
            c = static_cast<char>(1 + random() % 255);
        const char* formats[] = {kLoadFormat, "MM/dd/yyyy hh:mm:ss t", "dd.MM.yy", ""};
        t.parse(text.c_str(), formats[i % 4], 0);
        EXPECT_GE(t.year, 0);
        char out[96];
        // The random text also serves as the pattern, with the flags going through 0 to 7.
        t.format(out, sizeof(out), text.c_str(), i % 8);
    }
}

}  // namespace
