// Timecode text: times in milliseconds and frame numbers as two-digit
// hours, minutes, seconds and frames ("%02d:%02d:%02d.%02d") at a frame
// rate, with drop-frame counting at 29.97 and 59.94 frames per second. The
// ruler's labels, the view bar's time and the duration dialogs share them.
#pragma once

#include <cstdint>

#include "media/LTimingNodes.h"  // ANTimecode

class LWindow;

// 2 at exactly 29.97, 4 at exactly 59.94 (within 2^-52), else 0.
int32_t DropFramesPerMinute(double rate);
// The frame rate rounded half away from zero: 30 for 29.97.
int32_t NominalFrameRate(double rate);
ANTimecode TimecodeFromFrames(int32_t frames, double rate);
int32_t FramesFromTimecode(const ANTimecode& timecode, double rate);
// "%02d:%02d:%02d.%02d" into a buffer of 260 units; answers the buffer.
wchar_t* FormatTimecodeFields(const ANTimecode& timecode, wchar_t* text260);
// The frame nearest to ms (negative times count as 0) as timecode text.
wchar_t* FormatTimecode(wchar_t* text260, int32_t ms, double rate);

enum ANTimecodeParse : int { kTimecodeParsed = 0, kTimecodeInvalidFormat = 1, kTimecodeInvalidCharacters = 2 };
// Reads "h:m:s.f", "h:m:s", "m:s.f", "m:s", "s.f" or "s" (leading and
// trailing spaces allowed); *ms is the frame's start, truncated. *ms is
// left alone on failure.
int ParseTimecode(const wchar_t* text, int32_t* ms, double rate);
// ParseTimecode with the failure shown as a balloon at the dialog's
// control: "Input time format is invalid" or "Invalid character/s found".
bool ValidateTimecodeText(const wchar_t* text, LWindow* dialog, unsigned controlId, int32_t* ms, double rate);
