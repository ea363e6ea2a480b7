// AVI output through DirectShow: the encode graph with a video compressor
// of the system's compressor category (LDirectShowCompressorGraph) and the
// DV graph (LDirectShowDvGraph), each with push-source filters fed by a
// video sink and a sample sink.
//
// Stand-in: the graphs are not built. Opening one reports that DirectShow
// output is not available and gives bad sinks; nothing is written.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LVideoSink.h"

class LCancelCheck;

extern const wchar_t kDirectShowOutputNotAvailable[];  // "DirectShow video output is not available."

constexpr bool L_DIRECTSHOW_OUTPUT_STAND_IN = true;

// The compressor graph for the compressor's moniker display name; audio
// 16-bit PCM at sampleRate and channels (0: none). False with the sinks
// reset and the reason told to progress.
bool OpenDirectShowCompressorGraph(LCancelCheck& progress, const wchar_t* path, const wchar_t* moniker,
                                   const LVideoFormat& format, int32_t sampleRate, int32_t channels,
                                   LVideoSinkRef* videoSink, LSampleSinkRef* audioSink);
// The DV graph: PAL 720 x 576 at 25 fps (dvType 0) or NTSC 640 x 480 at
// 30000/1001 fps (1). As above.
bool OpenDirectShowDvGraph(LCancelCheck& progress, const wchar_t* path, int32_t dvType, const LVideoFormat& format,
                           int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink, LSampleSinkRef* audioSink);
