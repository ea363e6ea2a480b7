// One encode: a frame source and a sample stream moved into a video sink and
// a sample sink. Every export (video files, disc titles, the HTML5 site's
// media, the command-line render, the conversion of imported video) fills
// an LEncodeJob and runs it through the one loop, Run.
//
// OpenOutput fills the four handles from a settings record (choosing the
// writer, fitting the frames, adapting the audio); callers may also fill
// them themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "media/LFrameSource.h"
#include "media/LVideoSink.h"

// The loop's constants.
constexpr int32_t L_ENCODE_AUDIO_LEAD_MS = 500;     // the most audio written ahead of the video
constexpr uint32_t L_ENCODE_FRAME_WAIT_MS = 100;    // a frame request's wait without waitForFrames
constexpr int32_t L_ENCODE_PROGRESS_STEP_MS = 100;  // progress at most this often
constexpr int32_t L_ENCODE_EMPTY_PASSES = 300;      // passes without a frame that end the video
                                                    // (not counted while the source is preparing one)
constexpr int32_t L_ENCODE_TAIL_STEP_MS = 30;       // audio tail: wait per step for an open-ended stream
constexpr int32_t L_ENCODE_TAIL_IDLE_MS = 3000;     // audio tail: the longest wait in all
constexpr int32_t L_ENCODE_REPEAT_AFTER_MS = 45;    // the repeated last frame comes this much later

class LVideoOutputSettings;
class LSubtitleSource;
class LDvdTitleSet;

// Single use: after Run the four handles hold null objects (the writers have
// finished their files) and the output fields describe the run.
class LEncodeJob {
 public:
  LEncodeJob();
  ~LEncodeJob() = default;
  LEncodeJob(const LEncodeJob&) = delete;
  LEncodeJob& operator=(const LEncodeJob&) = delete;

  // Moves frames and samples until the source ends, endTimeMs is reached,
  // the user cancels or something fails: L_DONE, L_CANCELLED or L_FAILED
  // (the output fields say why; GetEncodeJobFailureMessage words it).
  // statusText is the main progress line ("Converting video file..." when
  // null). Every outcome releases the four handles, so the files are closed
  // when Run returns, except when the audio buffer cannot be allocated (then
  // L_FAILED at once with the handles untouched).
  LResult Run(LCancelCheck& progress, const wchar_t* statusText = nullptr);

  // Opens the output at path for the settings' output format id: fits
  // frameSource to the format, creates videoSink and audioSink, and adapts
  // audioStream to the audio sink (rate, channel layout, a limiter to the
  // 16-bit range). A bad or empty audioStream opens a video-only output.
  // False when the output could not be opened: the sinks are then null
  // sinks and, where a reason is known, progress was told (ReportError).
  // titleTable and subtitleSource are disc authoring's (may be null);
  // allowVariableRate lets formats that do not need a constant rate keep
  // the source's timing (at least 10 frames per second).
  bool OpenOutput(LCancelCheck& progress, const wchar_t* path, const LVideoOutputSettings& settings,
                  const LDvdTitleSet* titleTable = nullptr, LSubtitleSource* subtitleSource = nullptr,
                  bool allowVariableRate = false);

  LFrameSourceRef frameSource;   // the shared null source until set
  LVideoSinkRef videoSink;       // a null sink with status 2 until set
  LSampleStreamRef audioStream;  // the shared null stream until set
  LSampleSinkRef audioSink;      // a null sample sink until set

  // 0 or less: to the end of the source; otherwise the encode stops once a
  // frame at or past this time was written.
  int32_t endTimeMs = 0;

  // Options.
  // The audio stops where the video stops (cleared: the whole sound is
  // written, the image-sequence export).
  bool cutAudioAtVideoEnd = true;
  // The source may block without limit; a failed request ends the video.
  bool waitForFrames = false;
  // After the last frame the same frame is written once more, 45 ms later,
  // with L_FRAME_FLAG_REPEATED.
  bool repeatLastFrame = false;

  // Output.
  // A frame whose time was not later than the previous one's came (and was
  // skipped).
  bool sawNonIncreasingTime = false;
  // The video sink refused a frame; with its status 8 at that moment.
  bool videoWriteFailed = false;
  bool videoSinkOutOfMemory = false;
  uint8_t videoSinkStatus = 0;  // the sink's status when it refused
  // The frame source reported a failure.
  bool frameSourceFailed = false;
  // The frame source stopped delivering before its end: the video would be
  // truncated, so the run failed.
  bool frameSourceStopped = false;
  // A frame could not be converted into the sink's pixel format.
  bool frameConvertFailed = false;
  // The sample sink went bad while being written (a full disk).
  bool audioWriteFailed = false;
  // The video sink could not complete its file (Finish answered false).
  bool finishFailed = false;
  // The sink's last frame time when the job ended.
  int32_t lastVideoTimeMs = 0;
  // Frames the sink accepted (the repeated last frame not counted) and
  // audio frames the sample sink took.
  int32_t framesWritten = 0;
  int64_t audioFramesWritten = 0;
  // The length the video should have reached (the source's length, or the
  // end time when earlier; 0 when the source does not know its length).
  int32_t expectedVideoMs = 0;

  // The frames of the job's sample stream not read yet: its length minus
  // its position (0 for the null or a bad stream). A joined stream's length
  // grows item by item, so this is asked again as the encode goes on.
  int64_t GetRemainingAudioFrames() const;
};

// Sets the detail line to "Video position: " and the time as
// hh:mm:ss.mmm; with totalMs not 0 sets the bar to min(timeMs / totalMs, 1)
// and answers that fraction, else answers 0 and leaves the bar.
double ReportVideoPosition(LCancelCheck& progress, int32_t timeMs, int32_t totalMs);

// Writes "00:01:05.250" style text for ms (hours unbounded) into text.
void FormatVideoPosition(int32_t ms, wchar_t* text, size_t units);

// Frames of the job's sound not read yet (0 for the null or a bad stream).
int64_t GetAudioFramesLeft(const LEncodeJob& job);

// The text a caller shows for a job whose Run answered L_FAILED (at most
// units - 1 characters, cut and terminated): the first cause the output
// fields record; "" when none is recorded.
void GetEncodeJobFailureMessage(const LEncodeJob& job, wchar_t* text, size_t units);
