// Long audio jobs that pump a sample stream into a sample sink under a
// progress interface: decoding into a cache file, encoding, extracting sound.
//
// Tasks never show messages: they answer L_FAILED and the caller reports.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

struct LAudioTask {
  // The first line of the progress texts.
  const wchar_t* message = L"Process Audio";
  LSampleStreamRef source;
  LSampleSinkRef target;  // a null sink unless set
  // With crossfade set, the source fades against this second stream.
  LSampleStreamRef crossfadeWith;
  uint8_t crossfade = 0;
};

struct LStreamCopyTask {
  const wchar_t* name = L"";  // what is read, shown shortened
  LSampleStreamRef source;
  LSampleSinkRef target;
  int64_t expectedMs = 0;  // 0: the bar shows activity only
};

// Pumps the task's source into its target in batches of up to ten blocks.
LResult RunAudioTask(LCancelCheck& progress, LAudioTask& task);
// Copies a stream that may still be growing (open-ended) into the target,
// reporting "Read <position> of <name>".
LResult RunStreamCopyTask(LCancelCheck& progress, LStreamCopyTask& task);

// The source at the sink's rate and channel count, limited so that it never
// exceeds 16-bit full scale (32767/32768). A source that cannot be brought to
// that format answers an error stream (status 7).
LSampleStreamRef PrepareStreamForSink(const LSampleStreamRef& source, int32_t rate, int channels);

// "h:mm:ss" of a position in milliseconds, "-" before negatives; a buffer of
// at least 32 units.
void FormatStreamTime(int64_t ms, wchar_t* destination);
