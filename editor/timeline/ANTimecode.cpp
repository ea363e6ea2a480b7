/*
 * Converts between milliseconds, frame numbers and timecode fields, and reads typed timecode back.
 * Formatting goes from milliseconds to a rounded frame number, then to fields, then to text;
 * parsing runs the other way and hands out milliseconds. Both directions take the nominal rate and
 * the drop count from the same two helpers, so a change to either must keep them inverse to each
 * other.
 */
#include "ANTimecode.h"

#include <cwchar>

#include "gen/LNumbers.h"
#include "model/ANValueTypes.h"
#include "ui/controls/LTooltips.h"

// The product is rounded: 29.97 * 0.066666 is about 1.998 and gives 2, 59.94 gives 4.
int32_t DropFramesPerMinute(double rate) {
  if (NearlyEqualDouble(rate, 29.97) || NearlyEqualDouble(rate, 59.94)) return int32_t(RoundDouble(rate * 0.066666));
  return 0;
}

int32_t NominalFrameRate(double rate) { return int32_t(RoundDouble(rate)); }

// Drop-frame counting skips frame numbers, not frames: the skipped numbers are added back to the
// count, and the plain division by n below then yields the fields. At 29.97, frame 1800 becomes
// 1802 and reads 00:01:00.02.
ANTimecode TimecodeFromFrames(int32_t frames, double rate) {
  ANTimecode tc;
  const int32_t n = NominalFrameRate(rate);
  // A rate that rounds to zero or less would divide by zero below.
  if (n <= 0) return tc;
  const int32_t d = DropFramesPerMinute(rate);
  int64_t f = frames;
  if (d > 0) {
    const int64_t day = int64_t(RoundDouble(rate * 3600)) * 24;
    const int64_t tenMinutes = int64_t(RoundDouble(rate * 600));
    const int64_t perMinute = 60 * int64_t(n) - d;
    if (f < 0) f += day;
    // Drop-frame times wrap at 24 hours, so frame -1 becomes the last frame of the day; without
    // drop-frame the hours simply keep growing.
    const int64_t r = ((f % day) + day) % day;
    // Nine of every ten minutes skip d numbers, so each full block of ten adds 9 * d.
    f = r + 9 * d * (r / tenMinutes);
    // The first minute of a block skips nothing and is d frames longer than the others. Taking d
    // off first puts the step at frame 1800 rather than 1798: (1800 - 2) / 1798 is 1.
    if (r % tenMinutes > d) f += d * ((r % tenMinutes - d) / perMinute);
  }
  tc.frames = int32_t(f % n);
  tc.seconds = int32_t((f / n) % 60);
  tc.minutes = int32_t((f / n / 60) % 60);
  tc.hours = int32_t(f / n / 3600);
  return tc;
}

int32_t FramesFromTimecode(const ANTimecode& tc, double rate) {
  const int64_t n = NominalFrameRate(rate);
  const int64_t d = DropFramesPerMinute(rate);
  const int64_t m = 60 * int64_t(tc.hours) + tc.minutes;
  int64_t frames = n * (60 * m + tc.seconds) + tc.frames;
  // Takes out d numbers for each minute except every tenth: 00:01:00.02 counts 1802 - 2 = 1800,
  // and 00:10:00.00 counts 18000 - 18 = 17982.
  if (d >= 1) frames -= d * (m - m / 10);
  return int32_t(frames);
}

wchar_t* FormatTimecodeFields(const ANTimecode& tc, wchar_t* text) {
  swprintf(text, 260, L"%02d:%02d:%02d.%02d", int(tc.hours), int(tc.minutes), int(tc.seconds), int(tc.frames));
  return text;
}

wchar_t* FormatTimecode(wchar_t* text, int32_t ms, double rate) {
  if (ms < 0) ms = 0;
  const int32_t frames = int32_t(RoundDouble(ms * 0.001 * rate));
  return FormatTimecodeFields(TimecodeFromFrames(frames, rate), text);
}

namespace {

// Reads a decimal integer like scanf's "%d" (spaces before it allowed, a
// sign, at least one digit); advances *p past it.
bool ReadNumber(const wchar_t** p, int32_t* value) {
  const wchar_t* s = *p;
  while (*s == L' ' || *s == L'\t') ++s;
  bool negative = false;
  if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
  if (*s < L'0' || *s > L'9') return false;
  int64_t v = 0;
  while (*s >= L'0' && *s <= L'9') {
    // Further digits are still consumed but no longer added, so a very long number cannot overflow
    // before it is clamped below.
    if (v < 100000000000LL) v = v * 10 + (*s - L'0');
    ++s;
  }
  if (v > INT32_MAX) v = INT32_MAX;
  *value = int32_t(negative ? -v : v);
  *p = s;
  return true;
}

// One pattern: fields in order, each followed by its separator (0 for the
// last one).
bool MatchPattern(const wchar_t* text, int32_t* const* fields, const wchar_t* separators, int count) {
  const wchar_t* p = text;
  for (int i = 0; i < count; ++i) {
    if (!ReadNumber(&p, fields[i])) return false;
    if (i + 1 < count) {
      if (*p != separators[i]) return false;
      ++p;
    }
  }
  return true;
}

}  // namespace

int ParseTimecode(const wchar_t* text, int32_t* ms, double rate) {
  if (!text) return kTimecodeInvalidFormat;
  while (*text == L' ') ++text;
  size_t length = wcslen(text);
  if (length == 0) return kTimecodeInvalidFormat;
  while (length > 0 && text[length - 1] == L' ') --length;
  // Signs, tabs and inner spaces are refused here, so no field read later can be negative.
  for (size_t i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    if (!((c >= L'0' && c <= L'9') || c == L':' || c == L'.')) return kTimecodeInvalidCharacters;
  }
  wchar_t trimmed[260];
  if (length > 259) length = 259;
  wmemcpy(trimmed, text, length);
  trimmed[length] = 0;

  ANTimecode tc;
  struct Pattern {
    int32_t* fields[4];
    const wchar_t* separators;
    int count;
  } patterns[] = {
      {{&tc.hours, &tc.minutes, &tc.seconds, &tc.frames}, L"::.", 4},
      {{&tc.hours, &tc.minutes, &tc.seconds, nullptr}, L"::", 3},
      {{&tc.minutes, &tc.seconds, &tc.frames, nullptr}, L":.", 3},
      {{&tc.minutes, &tc.seconds, nullptr, nullptr}, L":", 2},
      {{&tc.seconds, &tc.frames, nullptr, nullptr}, L".", 2},
      {{&tc.seconds, nullptr, nullptr, nullptr}, L"", 1},
  };
  // Patterns run from most fields to fewest because a match does not look at what follows its last
  // field: tried first, "s" would read "1:30" as one second.
  for (const Pattern& pattern : patterns) {
    // A failed pattern may already have filled fields: "1:30" puts 1 into the hours before the
    // first pattern gives up.
    tc = ANTimecode();
    if (!MatchPattern(trimmed, pattern.fields, pattern.separators, pattern.count)) continue;
    // A time a millisecond count cannot hold is refused (the frame count
    // would wrap round into a wrong, even negative, time).
    const double n = NominalFrameRate(rate) > 0 ? NominalFrameRate(rate) : 1;
    // Summed in double so that huge fields cannot overflow. Fields are not limited to 59: "0:90"
    // is ninety seconds.
    const double seconds = 3600.0 * tc.hours + 60.0 * tc.minutes + tc.seconds + tc.frames / n;
    // The limit lies between 596:31:23, which passes, and 596:31:24.
    if (seconds * 1000 > 2147483647.0) return kTimecodeInvalidFormat;
    const int32_t frames = FramesFromTimecode(tc, rate);
    *ms = int32_t(frames * FrameDurationMs(rate));
    return kTimecodeParsed;
  }
  return kTimecodeInvalidFormat;
}

bool ValidateTimecodeText(const wchar_t* text, LWindow* dialog, unsigned controlId, int32_t* ms, double rate) {
  const int result = ParseTimecode(text, ms, rate);
  if (result == kTimecodeParsed) return true;
  DlgShowBalloonTip(dialog, controlId,
                    result == kTimecodeInvalidFormat ? L"Input time format is invalid" : L"Invalid character/s found",
                    0, nullptr);
  return false;
}
