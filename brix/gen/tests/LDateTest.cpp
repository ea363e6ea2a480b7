/*
 * Checks conversions between time values, calendar parts and text. Times are both built and
 * printed as local time through the two helpers below, so the expected texts do not hang on the
 * machine's time zone. A time value of 0 stands for "no date" in formatting and in parsing alike.
 * Durations are separate: they are plain signed millisecond counts with no calendar behind them.
 */
#include "gen/LDate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts the arguments in calendar order; MakeTime itself takes the day before the result pointer
// and the month after it.
time_t Local(int year, int month, int day, int h = 0, int m = 0, int s = 0) {
  time_t t = 0;
  EXPECT_TRUE(MakeTime(year, day, &t, month, h, m, s));
  return t;
}

std::wstring DateTimeText(time_t t) {
  wchar_t text[L_DATE_TEXT_UNITS];
  FormatDateTimeText(t, text);
  return text;
}

}  // namespace

TEST(LDate, FixedFormsAndNoDate) {
  const time_t t = Local(2024, 3, 9, 14, 5, 9);
  wchar_t a[L_DATE_TEXT_UNITS], b[L_DATE_TEXT_UNITS];
  FormatDate(t, a);
  EXPECT_STREQ(a, L"2024-03-09");
  FormatDateTime(t, a, b);
  EXPECT_STREQ(a, L"14:05:09");
  EXPECT_STREQ(b, L"2024-03-09");
  EXPECT_EQ(DateTimeText(t), L"2024-03-09 14:05:09");
  FormatTimeOfDay(t, a);
  EXPECT_STREQ(a, L"14-05-09");

  // 0 is "no date": every form is empty.
  wchar_t long1[260] = L"x", long2[260] = L"x";
  // The buffers still hold earlier text here, so an empty result proves that the call wrote a
  // terminator.
  FormatDate(0, a);
  EXPECT_STREQ(a, L"");
  FormatDateTime(0, a, b);
  EXPECT_STREQ(a, L"");
  EXPECT_STREQ(b, L"");
  FormatLocaleDate(0, long1);
  FormatLocaleTime(0, long2);
  EXPECT_STREQ(long1, L"");
  EXPECT_STREQ(long2, L"");
  FormatLocaleDate(t, long1);
  FormatLocaleTime(t, long2);
  // These texts follow the user's regional settings, so all that can be checked is that there is
  // some text.
  EXPECT_NE(long1[0], 0);
  EXPECT_NE(long2[0], 0);
}

TEST(LDate, ParseNormalisesYearsAndDefaults) {
  struct Case {
    const wchar_t* date;
    const wchar_t* time;
    const wchar_t* expected;
  };
  // Years below 70 count from 2000 and those from 70 to 99 from 1900, so 69 is 2069 and 70 is
  // 1970. A missing month or day becomes 1, and missing time parts become 0.
  const Case cases[] = {
      {L"5-3-9", nullptr, L"2005-03-09 00:00:00"},
      {L"99-1-1", nullptr, L"1999-01-01 00:00:00"},
      {L"69-12-31", L"23:59:58", L"2069-12-31 23:59:58"},
      {L"70-6-1", nullptr, L"1970-06-01 00:00:00"},
      {L"2023", L"7", L"2023-01-01 07:00:00"},
      {L"2024-2", L"12:30", L"2024-02-01 12:30:00"},
      {L"124-2-29", nullptr, L"2024-02-29 00:00:00"},  // years since 1900
  };
  for (const Case& c : cases) {
    // The odd starting value exposes a call that reports success without storing a time.
    time_t t = 12345;
    EXPECT_TRUE(ParseDateTime(c.date, &t, c.time)) << c.date;
    EXPECT_EQ(DateTimeText(t), c.expected) << c.date;
  }
  time_t t = 12345;
  // An empty date is accepted as "no date", and the time given with it is ignored.
  EXPECT_TRUE(ParseDateTime(L"", &t, L"10:00:00"));
  EXPECT_EQ(t, 0);
}

TEST(LDate, AddMonthsKeepsTheDayWhereItCan) {
  struct Case {
    int y, m, d, months;
    const wchar_t* expected;
  };
  // A day the target month lacks is cut to that month's last: 31 January 2023 plus one month is 28
  // February. Thirteen months back from January 2024 crosses two year ends to December 2022. The
  // time of day stays.
  const Case cases[] = {
      {2023, 1, 31, 1, L"2023-02-28 10:20:30"},
      {2024, 3, 31, -1, L"2024-02-29 10:20:30"},
      {2024, 1, 15, -13, L"2022-12-15 10:20:30"},
      {2023, 11, 30, 3, L"2024-02-29 10:20:30"},
      {2024, 5, 31, 0, L"2024-05-31 10:20:30"},
      {2024, 12, 31, 1, L"2025-01-31 10:20:30"},
      {2024, 1, 1, -1, L"2023-12-01 10:20:30"},
      {2024, 6, 30, 24, L"2026-06-30 10:20:30"},
  };
  for (const Case& c : cases) {
    time_t out = 0;
    ASSERT_TRUE(AddMonths(Local(c.y, c.m, c.d, 10, 20, 30), &out, c.months));
    EXPECT_EQ(DateTimeText(out), c.expected) << c.y << "-" << c.m << "-" << c.d << " " << c.months;
  }
}

TEST(LDate, DaysInMonth) {
  struct Case {
    int month, year, days;
  };
  // 1900 is divisible by 100 but not by 400, so it is no leap year, while 2000 is one. Months
  // outside 1 to 12 give 0 days.
  const Case cases[] = {{1, 2023, 31}, {2, 2023, 28}, {2, 2024, 29}, {2, 1900, 28}, {2, 2000, 29},
                        {4, 2024, 30}, {6, 2024, 30}, {9, 2024, 30}, {11, 2024, 30}, {12, 2024, 31},
                        {0, 2024, 0},  {13, 2024, 0}, {-1, 2024, 0}};
  for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(LDate, BuildDateAndSameDay) {
  int y, m, d;
  // The text has the form of the __DATE__ macro, which pads a one-digit day with a space.
  ASSERT_TRUE(ldate_detail::ParseBuildDateText("Feb  9 2025", &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20250209);
  EXPECT_FALSE(ldate_detail::ParseBuildDateText("Foo  9 2025", &y, &m, &d));
  EXPECT_FALSE(ldate_detail::ParseBuildDateText("Feb", &y, &m, &d));

  time_t built = 0;
  ASSERT_TRUE(GetBuildDate(&built));
  tm parts;
  ASSERT_TRUE(ToLocalTime(built, &parts));
  // None of the three parts can be negative, so a sum of 0 means midnight.
  EXPECT_EQ(parts.tm_hour + parts.tm_min + parts.tm_sec, 0);
  EXPECT_LE(built, time(nullptr));

  tm a, b;
  ASSERT_TRUE(ToLocalTime(Local(2024, 3, 9, 0, 0, 1), &a));
  ASSERT_TRUE(ToLocalTime(Local(2024, 3, 9, 23, 59, 59), &b));
  EXPECT_TRUE(IsSameDay(a, b));
  ASSERT_TRUE(ToLocalTime(Local(2024, 4, 9), &b));
  EXPECT_FALSE(IsSameDay(a, b));
}

TEST(LDate, DurationTexts) {
  struct Case {
    int64_t ms;
    const wchar_t* full;
    const wchar_t* short_;
  };
  // The short form drops hours and milliseconds without rounding, so 59999 stays 00:59 and 100
  // hours show as 00:00. A minus sign is kept in both forms. The last case is 7.2e12 ms, two
  // million hours, far more than 32 bits can count.
  const Case cases[] = {
      {0, L"0:00:00.000", L"00:00"},
      {-3723004, L"-1:02:03.004", L"-02:03"},
      {3723004, L"1:02:03.004", L"02:03"},
      {59999, L"0:00:59.999", L"00:59"},
      {100LL * 3600000 + 1, L"100:00:00.001", L"00:00"},
      {7200000LL * 1000000, L"2000000:00:00.000", L"00:00"},
  };
  for (const Case& c : cases) {
    wchar_t text[L_DATE_TEXT_UNITS];
    FormatMilliseconds(c.ms, text);
    EXPECT_STREQ(text, c.full) << c.ms;
    FormatMinutesSeconds(c.ms, text);
    EXPECT_STREQ(text, c.short_) << c.ms;
  }
}
