// Opening an encode job's output: the frames are fitted to the output
// format (the EditOutput_* choices, disc picture sizes, the sink's format and
// frame rate), the writers are chosen by the output format id, and the
// sound is adapted to what the audio writer takes (rate, channel layout, a
// limiter to the 16-bit range). LEncodeJob::OpenOutput runs these steps;
// they are public so that each can be tested as a table.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LCancelCheck.h"
#include "media/LFrameSource.h"
#include "media/LVideoSink.h"

class LEncodeJob;
class LVideoOutputSettings;
class LSubtitleSource;
class LDvdTitleSet;

// The EditOutput_* values of a settings record.
struct LEditOutput {
  bool resize = false;
  bool changeFramerate = false;
  bool forceFixedFramerate = false;
  int32_t resizeType = 0;  // 0 scale (and any value above 2), 1 centred window after conversion, 2 centred window
  int32_t width = 768;
  int32_t height = 576;
  double framerate = 30.0;
};
LEditOutput GetEditOutput(const LVideoOutputSettings& settings);

// The resize and frame-rate nodes of the EditOutput_* values; the null
// source for a failed source or a display aspect with a zero side.
LFrameSourceRef AdaptFrameSource(const LFrameSourceRef& source, const LEditOutput& edit);
// AdaptVideoSink, the sink-side adapters of the image-sequence export, is in
// media/LImageSequenceSink.h.

// The picture of the disc and DV formats (7 DVD, 12 DV, 13 M2TS): the source
// is scaled to displayWidth x height, then stretched to the frame, whose
// pixels show it at the display aspect. False for other formats.
struct LDiscPicture {
  int32_t displayWidth = 0;
  int32_t height = 0;
  int32_t frameWidth = 0;
  int32_t pixelAspectNum = 1;
  int32_t pixelAspectDen = 1;
};
bool GetDiscPicture(const LVideoOutputSettings& settings, LDiscPicture* picture);

// The sink-side frame rate rule after the writers exist: 2 the constant-rate
// grid at the sink's rate, 1 the frame-rate node at it, 0 none.
int32_t ChooseOutputRateNode(const LVideoOutputSettings& settings);

// Adapts the job's frame source, creates the writers and fits the frames to
// the video sink's format and rate. sampleRate and channels 0: no audio.
bool FitFramesToOutput(LEncodeJob& job, LCancelCheck& progress, const wchar_t* path,
                       const LVideoOutputSettings& settings, int32_t sampleRate, int32_t channels,
                       const LDvdTitleSet* titleTable, LSubtitleSource* subtitleSource, bool allowVariableRate);

// The dispatch by output format id. On false the sinks are null sinks (or
// the writer's bad sink) and, where the reason is known, the progress
// object was told (ReportError).
bool CreateOutputWriters(LVideoSinkRef& videoSink, LCancelCheck& progress, const LVideoFormat& videoFormat,
                         int32_t sampleRate, int32_t channels, const wchar_t* path, LSampleSinkRef& audioSink,
                         const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                         LSubtitleSource* subtitleSource);

// The container path (the mux output) with its fallback to the FFmpeg
// encoder; the audio form adds the audio stream.
bool CreateVideoOutput(LVideoSinkRef& videoSink, LCancelCheck& progress, const LVideoFormat& videoFormat,
                       const wchar_t* path, const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                       LSubtitleSource* subtitleSource);
bool CreateVideoAudioOutput(LVideoSinkRef& videoSink, LSampleSinkRef& audioSink, LCancelCheck& progress,
                            const LVideoFormat& videoFormat, int32_t sampleRate, int32_t channels, const wchar_t* path,
                            const LVideoOutputSettings& settings, const LDvdTitleSet* titleTable,
                            LSubtitleSource* subtitleSource);

// Whether the encoder components of one kind (0 video, 1 audio) are there.
bool CheckEncoderComponents(const LVideoOutputSettings& settings, int32_t kind);

// Flags of an encoder component request.
enum : uint32_t {
  L_ENCODER_COMPONENTS_VIDEO = 1,
  L_ENCODER_COMPONENTS_AUDIO = 2,
  L_ENCODER_COMPONENTS_FFMPEG = 4,
};
struct LEncoderComponentRequest {
  const LVideoOutputSettings* settings = nullptr;
  uint32_t flags = 0;
};
// Makes sure the encoder programs the format needs are installed
// (installing them on demand where the installer exists): 0 ready,
// 1 cancelled, 2 failed.
int32_t GetEncoderComponentsForFormat(const LEncoderComponentRequest& request, LCancelCheck& cancel);
// The encoder components a format needs for the kinds asked (the flags
// above), as a list of names separated by single zero characters and ended
// by two (at most units characters); the count of names.
int32_t ListEncoderComponentsForFormat(const LVideoOutputSettings& settings, uint32_t flags, wchar_t* names,
                                       size_t units);

// OpenOutput's audio steps: resampled to the sink's rate, mapped to its
// channel count (through the FFmpeg resampler's layouts when ffmpeg is set
// and both layouts are known, else the program's own channel mapper),
// limited to the 16-bit range when its peak is above it. A null sink (no
// audio output) leaves the stream untouched.
void AdaptAudioStream(LSampleStreamRef& stream, const LSampleSinkRef& sink, bool ffmpeg);
