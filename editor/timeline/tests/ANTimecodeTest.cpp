#include "ANTimecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Format(int32_t ms, double rate) {
  wchar_t text[260];
  return FormatTimecode(text, ms, rate);
}

std::wstring FormatFrames(int32_t frames, double rate) {
  wchar_t text[260];
  return FormatTimecodeFields(TimecodeFromFrames(frames, rate), text);
}

TEST(ANTimecodeTest, DropFramesOnlyAtTheTwoNtscRates) {
  const struct {
    double rate;
    int32_t drop;
    int32_t nominal;
  } cases[] = {
      {29.97, 2, 30}, {59.94, 4, 60}, {30000.0 / 1001, 0, 30},  // not exactly 29.97: no drop frames
      {25, 0, 25},    {30, 0, 30},    {23.976, 0, 24},          {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DropFramesPerMinute(c.rate), c.drop) << c.rate;
    EXPECT_EQ(NominalFrameRate(c.rate), c.nominal) << c.rate;
  }
}

TEST(ANTimecodeTest, FramesFormatAndCountBackAtEveryRate) {
  const struct {
    int32_t frames;
    double rate;
    const wchar_t* text;
  } cases[] = {
      {0, 25, L"00:00:00.00"},
      {135, 25, L"00:00:05.10"},
      {1800, 29.97, L"00:01:00.02"},     // the first minute skips frames 0 and 1
      {1799, 29.97, L"00:00:59.29"},
      {17982, 29.97, L"00:10:00.00"},    // every tenth minute keeps them
      {17981, 29.97, L"00:09:59.29"},
      {3600, 59.94, L"00:01:00.04"},
      {1800, 30000.0 / 1001, L"00:01:00.00"},
      {108000, 30, L"01:00:00.00"},
      {25 * 3600 * 25, 25, L"25:00:00.00"},  // no wrap at a day without drop frames
      {29, 30, L"00:00:00.29"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFrames(c.frames, c.rate), c.text) << c.frames << " at " << c.rate;
    int32_t ms = -1;
    ASSERT_EQ(ParseTimecode(c.text, &ms, c.rate), kTimecodeParsed) << c.frames;
    EXPECT_EQ(FramesFromTimecode(TimecodeFromFrames(c.frames, c.rate), c.rate), c.frames) << c.frames;
  }
}

TEST(ANTimecodeTest, EveryDropFrameNumberRoundTrips) {
  // Twenty minutes of frames at both drop-frame rates: each label is unique
  // and counts back to its frame, and no label names a dropped frame.
  for (double rate : {29.97, 59.94}) {
    const int32_t d = DropFramesPerMinute(rate);
    for (int32_t f = 0; f < int32_t(rate * 1200); ++f) {
      const ANTimecode tc = TimecodeFromFrames(f, rate);
      ASSERT_EQ(FramesFromTimecode(tc, rate), f) << rate;
      if (tc.seconds == 0 && tc.minutes % 10 != 0) ASSERT_GE(tc.frames, d) << f;
    }
  }
}

TEST(ANTimecodeTest, MillisecondsGoToTheNearestFrame) {
  const struct {
    int32_t ms;
    double rate;
    const wchar_t* text;
  } cases[] = {
      {-5, 25, L"00:00:00.00"},  {0, 25, L"00:00:00.00"},    {19, 25, L"00:00:00.00"},
      {20, 25, L"00:00:00.01"},  {5400, 25, L"00:00:05.10"}, {60060, 29.97, L"00:01:00.02"},
      {999, 30, L"00:00:01.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.ms, c.rate), c.text) << c.ms;
}

TEST(ANTimecodeTest, ParsingTable) {
  const struct {
    const wchar_t* text;
    double rate;
    int result;
    int32_t ms;
  } cases[] = {
      {L"5.10", 25, kTimecodeParsed, 5400},           // seconds and frames
      {L"  5.10  ", 25, kTimecodeParsed, 5400},       // spaces around
      {L"1:30", 25, kTimecodeParsed, 90000},          // minutes and seconds
      {L"0:90", 25, kTimecodeParsed, 90000},          // fields beyond their range
      {L"1:2:3", 25, kTimecodeParsed, 3723000},       // hours, minutes, seconds
      {L"1:2:3:4", 25, kTimecodeParsed, 3723000},     // what follows the pattern is ignored
      {L"1:02.05", 25, kTimecodeParsed, 62200},       // minutes, seconds, frames
      {L"01:00:00.00", 30, kTimecodeParsed, 3600000},
      {L"00:01:00.02", 29.97, kTimecodeParsed, 60060},
      {L"7", 30, kTimecodeParsed, 7000},
      {L"", 25, kTimecodeInvalidFormat, -1},
      {L"    ", 25, kTimecodeInvalidFormat, -1},
      {L"::", 25, kTimecodeInvalidFormat, -1},
      {L".5", 25, kTimecodeInvalidFormat, -1},
      {L"1:2a", 25, kTimecodeInvalidCharacters, -1},
      {L"-1", 25, kTimecodeInvalidCharacters, -1},
      {L"1 2", 25, kTimecodeInvalidCharacters, -1},
      // Times past what a millisecond count holds are refused, not wrapped.
      {L"596:31:23", 25, kTimecodeParsed, 2147483000},
      {L"596:31:24", 25, kTimecodeInvalidFormat, -1},
      {L"99999999999", 25, kTimecodeInvalidFormat, -1},
      {L"0:0:0.4294967295", 25, kTimecodeInvalidFormat, -1},
  };
  for (const auto& c : cases) {
    int32_t ms = -1;
    EXPECT_EQ(ParseTimecode(c.text, &ms, c.rate), c.result) << std::wstring(c.text).size();
    EXPECT_EQ(ms, c.ms) << c.rate;
  }
}

}  // namespace
