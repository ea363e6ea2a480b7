// Windows Media output (WMV and ASF files through the Windows Media Format
// runtime): a writer that owns the runtime's writer and profile, with a
// video sink and a sample sink that each add a stream.
//
// Stand-in: the writer over the runtime is not built. Opening one reports
// that Windows Media output is not available and gives bad sinks; nothing
// is written.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LVideoSink.h"

class LCancelCheck;
class LVideoOutputSettings;

extern const wchar_t kWmWriterNotAvailable[];  // "Windows Media output is not available."

// True once the writer over the runtime exists; false in the stand-in.
constexpr bool L_WM_WRITER_STAND_IN = true;

// Opens a Windows Media writer for path with a video stream of the format
// and, with sampleRate and channels not 0, an audio stream. False with the
// sinks reset (bad) and the reason told to progress.
bool OpenWmWriter(LCancelCheck& progress, const wchar_t* path, const LVideoOutputSettings& settings,
                  const LVideoFormat& format, int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink,
                  LSampleSinkRef* audioSink);
