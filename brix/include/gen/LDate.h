// Conversions between C time values (seconds since 1970, read in local time)
// and texts, and small calendar sums. A time of 0 stands for "no date" and
// gives empty texts.
#pragma once

#include <cstdint>
#include <ctime>

// Units of the destinations of the fixed-form texts below.
constexpr int L_DATE_TEXT_UNITS = 32;

// "2024-03-09" (destination of L_DATE_TEXT_UNITS).
void FormatDate(time_t time, wchar_t* destination);
// The date as FormatDate and the time as "14:05:09".
void FormatDateTime(time_t time, wchar_t* timeText, wchar_t* dateText);
// "2024-03-09 14:05:09".
void FormatDateTimeText(time_t time, wchar_t* destination);
// "14-05-09" (for file names).
void FormatTimeOfDay(time_t time, wchar_t* destination);
// The user's default locale and formats, into 260 units.
void FormatLocaleDate(time_t time, wchar_t* destination260);
void FormatLocaleTime(time_t time, wchar_t* destination260);

// Reads "year-month-day" and "hours:minutes:seconds" (timeText may be null);
// missing parts are month 1, day 1 and 0. Years below 70 are 2000 + year,
// 1900 and above are full years, others count from 1900. An empty date
// stores 0; a date mktime refuses leaves *out unchanged. True when stored.
bool ParseDateTime(const wchar_t* dateText, time_t* out, const wchar_t* timeText);
// The same normalisation from numbers; *out unchanged when mktime fails.
bool MakeTime(int year, int day, time_t* out, int month, int hours, int minutes, int seconds);
// Moves the calendar month by `months` (either way, carrying into the year);
// the day stays unless the target month is shorter (then its last day), and
// so does the time of day.
bool AddMonths(time_t time, time_t* out, int months);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInMonth(int month, int year);
// Midnight local time of the day the program was built.
bool GetBuildDate(time_t* out);
// The broken-down local time; false (and *out cleared) when the value has none.
bool ToLocalTime(time_t time, tm* out);
bool IsSameDay(const tm& a, const tm& b);

// "1:02:03.004" (hours:minutes:seconds.milliseconds), "-" before negatives.
void FormatMilliseconds(int64_t milliseconds, wchar_t* destination);
// "02:03" (minutes modulo 60 : seconds), "-" before negatives.
void FormatMinutesSeconds(int64_t milliseconds, wchar_t* destination);

namespace ldate_detail {
// "Mmm dd yyyy" (the compiler's build-date text) to year, month and day.
bool ParseBuildDateText(const char* text, int* year, int* month, int* day);
}  // namespace ldate_detail
