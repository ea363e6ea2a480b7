/*
 * Converts between time_t and local calendar time, as text, parts or shifted months. A time of 0
 * stands for no date in most of it: LocalParts refuses it, so the formatters built on it leave
 * empty text, and ParseDateTime turns empty text back into 0. Times are built through mktime with
 * the daylight-saving flag at -1, which lets the runtime decide whether it applies.
 */
#include "gen/LDate.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

bool LocalParts(time_t time, tm* out) {
  if (time == 0) return false;
  __time64_t t = time;
  return _localtime64_s(out, &t) == 0;
}

bool LocalSystemTime(time_t time, SYSTEMTIME* st) {
  tm parts;
  if (!LocalParts(time, &parts)) return false;
  *st = SYSTEMTIME{};
  // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and counts
  // months from 1.
  st->wYear = static_cast<WORD>(parts.tm_year + 1900);
  st->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  st->wDay = static_cast<WORD>(parts.tm_mday);
  st->wHour = static_cast<WORD>(parts.tm_hour);
  st->wMinute = static_cast<WORD>(parts.tm_min);
  st->wSecond = static_cast<WORD>(parts.tm_sec);
  return true;
}

// Yields tm_year from several spellings: 24 and 2024 both become 124, while 99 and 1999 both give
// 99. Values from 70 to 1899 pass unchanged.
int NormaliseYear(int year) {
  if (year < 70) return year + 100;    // 2000 + year
  if (year >= 1900) return year - 1900;
  return year;                         // already counted from 1900
}

bool MakeLocal(int year, int month, int day, int hours, int minutes, int seconds, time_t* out) {
  tm parts = {};
  parts.tm_year = NormaliseYear(year);
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hours;
  parts.tm_min = minutes;
  parts.tm_sec = seconds;
  parts.tm_isdst = -1;
  // mktime also carries out-of-range parts, so 31 April becomes 1 May instead of failing.
  const time_t t = mktime(&parts);
  if (t == static_cast<time_t>(-1)) return false;
  *out = t;
  return true;
}

}  // namespace

void FormatDate(time_t time, wchar_t* destination) {
  tm p;
  destination[0] = 0;
  if (!LocalParts(time, &p)) return;
  swprintf(destination, L_DATE_TEXT_UNITS, L"%.4d-%.2d-%.2d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
}

void FormatDateTime(time_t time, wchar_t* timeText, wchar_t* dateText) {
  tm p;
  timeText[0] = 0;
  dateText[0] = 0;
  if (!LocalParts(time, &p)) return;
  swprintf(dateText, L_DATE_TEXT_UNITS, L"%.4d-%.2d-%.2d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
  swprintf(timeText, L_DATE_TEXT_UNITS, L"%.2d:%.2d:%.2d", p.tm_hour, p.tm_min, p.tm_sec);
}

void FormatDateTimeText(time_t time, wchar_t* destination) {
  tm p;
  destination[0] = 0;
  if (!LocalParts(time, &p)) return;
  swprintf(destination, L_DATE_TEXT_UNITS, L"%.4d-%.2d-%.2d %.2d:%.2d:%.2d", p.tm_year + 1900, p.tm_mon + 1,
           p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
}

void FormatTimeOfDay(time_t time, wchar_t* destination) {
  tm p;
  destination[0] = 0;
  if (!LocalParts(time, &p)) return;
  swprintf(destination, L_DATE_TEXT_UNITS, L"%.2d-%.2d-%.2d", p.tm_hour, p.tm_min, p.tm_sec);
}

void FormatLocaleDate(time_t time, wchar_t* destination260) {
  SYSTEMTIME st;
  destination260[0] = 0;
  if (!LocalSystemTime(time, &st)) return;
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, destination260, 260)) destination260[0] = 0;
}

void FormatLocaleTime(time_t time, wchar_t* destination260) {
  SYSTEMTIME st;
  destination260[0] = 0;
  if (!LocalSystemTime(time, &st)) return;
  if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, destination260, 260)) destination260[0] = 0;
}

bool ParseDateTime(const wchar_t* dateText, time_t* out, const wchar_t* timeText) {
  if (!dateText || !dateText[0]) {
    *out = 0;
    return true;
  }
  // Parts missing from the text keep these defaults: 2024-03 means 1 March 2024 at midnight.
  int year = 0, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0;
  swscanf(dateText, L"%d-%d-%d", &year, &month, &day);
  if (timeText) swscanf(timeText, L"%d:%d:%d", &hours, &minutes, &seconds);
  return MakeLocal(year, month, day, hours, minutes, seconds, out);
}

// Here day comes before month, unlike in MakeLocal.
bool MakeTime(int year, int day, time_t* out, int month, int hours, int minutes, int seconds) {
  return MakeLocal(year, month, day, hours, minutes, seconds, out);
}

int DaysInMonth(int month, int year) {
  switch (month) {
    case 2:
      // By the century rule, February has 29 days in 2000 but 28 in 1900.
      return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    default:
      return 0;
  }
}

bool AddMonths(time_t time, time_t* out, int months) {
  tm p;
  if (!LocalParts(time, &p)) return false;
  // Months counted from year 0 so that negative counts carry correctly.
  const long long index = (p.tm_year + 1900LL) * 12 + p.tm_mon + months;
  // Division truncates toward zero, so a negative index would give a wrong month.
  if (index < 0) return false;
  // For January 2024 plus 1, index is 24289, giving year 2024 and month 2.
  const int year = static_cast<int>(index / 12);
  const int month = static_cast<int>(index % 12) + 1;
  const int last = DaysInMonth(month, year);
  // Cuts the day to the month's end: 31 January 2024 plus one month is 29 February. Without this,
  // mktime would carry it to 2 March.
  const int day = p.tm_mday > last ? last : p.tm_mday;
  tm target = {};
  target.tm_year = year - 1900;
  target.tm_mon = month - 1;
  target.tm_mday = day;
  target.tm_hour = p.tm_hour;
  target.tm_min = p.tm_min;
  target.tm_sec = p.tm_sec;
  target.tm_isdst = -1;
  const time_t t = mktime(&target);
  if (t == static_cast<time_t>(-1)) return false;
  *out = t;
  return true;
}

namespace ldate_detail {

bool ParseBuildDateText(const char* text, int* year, int* month, int* day) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // __DATE__ has the fixed shape Mmm dd yyyy, 11 characters, with a space before a one-digit day,
  // which %d skips.
  if (!text || strlen(text) < 11) return false;
  for (int m = 0; m < 12; m++) {
    if (strncmp(text, months + m * 3, 3) == 0) {
      int d = 0, y = 0;
      if (sscanf(text + 3, "%d %d", &d, &y) != 2 || d < 1 || d > 31) return false;
      *year = y;
      *month = m + 1;
      *day = d;
      return true;
    }
  }
  return false;
}

}  // namespace ldate_detail

bool GetBuildDate(time_t* out) {
  int year, month, day;
  // The date is that of this file's own compilation, so an incremental build can leave it older
  // than the program.
  if (!ldate_detail::ParseBuildDateText(__DATE__, &year, &month, &day)) return false;
  return MakeLocal(year, month, day, 0, 0, 0, out);
}

bool ToLocalTime(time_t time, tm* out) {
  // Unlike LocalParts, this accepts 0 as a real time, and failure leaves out zeroed.
  __time64_t t = time;
  if (_localtime64_s(out, &t) == 0) return true;
  *out = tm{};
  return false;
}

bool IsSameDay(const tm& a, const tm& b) {
  return a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

void FormatMilliseconds(int64_t milliseconds, wchar_t* destination) {
  const bool negative = milliseconds < 0;
  // Negating in unsigned arithmetic also handles INT64_MIN. An input of -3723004 prints as
  // -1:02:03.004, and hours do not wrap at 24.
  const uint64_t ms = negative ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  swprintf(destination, L_DATE_TEXT_UNITS, L"%ls%llu:%.2llu:%.2d.%.3d", negative ? L"-" : L"", ms / 3600000,
           ms / 60000 % 60, static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
}

void FormatMinutesSeconds(int64_t milliseconds, wchar_t* destination) {
  const bool negative = milliseconds < 0;
  const uint64_t ms = negative ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  // Whole hours are dropped: 3723004 prints as 02:03.
  swprintf(destination, L_DATE_TEXT_UNITS, L"%ls%.2d:%.2d", negative ? L"-" : L"", static_cast<int>(ms / 60000 % 60),
           static_cast<int>(ms / 1000 % 60));
}
