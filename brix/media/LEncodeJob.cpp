#include "media/LEncodeJob.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <new>

#include "gen/LTextFormat.h"
#include "image/LImageConvert.h"

namespace {

constexpr int32_t kDefaultRate = 44100;

// The loop's working state, one per Run.
class LEncodeRun {
 public:
  LEncodeRun(LEncodeJob& job, LCancelCheck& progress) : job_(job), progress_(progress) {}

  LResult Run(const wchar_t* statusText);

 private:
  enum class Next { kPass, kTail, kFinish };

  bool AllocateAudio();
  // The audio written this pass; false when the sample sink failed.
  bool AudioStep();
  // One block of at most L_SAMPLE_BLOCK_FRAMES frames; false when the sink
  // went bad.
  bool WriteAudioBlock(int frames);
  Next FrameSteps();
  // Whether the frames written reach the length the source promised (within
  // half a frame); a source of unknown length is taken at its word.
  bool VideoComplete() const;
  // The source has no more frames for us: complete, or failed as stopped.
  Next EndOfVideo();
  bool WriteFrame();
  void AudioTail();
  LResult Finish();

  int64_t FramesLeft() const { return GetAudioFramesLeft(job_); }
  int64_t AudioTimeMs() const { return SamplesToMs(audioWritten_, rate_); }

  LEncodeJob& job_;
  LCancelCheck& progress_;
  LResult result_ = L_DONE;
  int32_t rate_ = kDefaultRate;
  int channels_ = 1;
  int64_t lead_ = 0;
  std::unique_ptr<float[]> buffer_;
  int64_t audioWritten_ = 0;
  int32_t length_ = 0;
  int32_t total_ = 0;
  bool determinate_ = false;
  double fraction_ = 0;
  uint64_t nextTick_ = 0;
  uint32_t wait_ = L_ENCODE_FRAME_WAIT_MS;
  int32_t failures_ = 0;
  int32_t videoTimeMs_ = 0;
  bool havePrevious_ = false;
  int32_t previousTime_ = 0;
  // The spacing of the last two frames written: a source slower than the
  // chain's nominal rate (a 10 fps composition under a 30 fps limit) shows
  // its last frame for that long.
  int32_t lastSpacing_ = 0;
  bool audioFlowing_ = false;
  LVideoFrame frame_;
  LVideoFrame lastFrame_;
  LImage scratch_;
};

bool LEncodeRun::AllocateAudio() {
  LSampleStream* stream = job_.audioStream.Get();
  if (stream && stream != GetNullSampleStream()) {
    rate_ = stream->Rate() > 0 ? stream->Rate() : kDefaultRate;
    channels_ = std::max(1, stream->Channels());
  }
  lead_ = MsToSamples(L_ENCODE_AUDIO_LEAD_MS, rate_);
  buffer_.reset(new (std::nothrow) float[size_t(channels_) * L_SAMPLE_BLOCK_FRAMES]);
  return buffer_ != nullptr;
}

LResult LEncodeRun::Run(const wchar_t* statusText) {
  progress_.SetText(statusText ? statusText : L"Converting video file...", 0);
  fraction_ = ReportVideoPosition(progress_, 0, 100);
  length_ = job_.frameSource->GetLength();
  const int32_t end = job_.endTimeMs;
  if (end > 0 && end < length_) {
    total_ = end;
  } else if (length_ > 0) {
    total_ = length_;
  } else {
    total_ = end > 0 ? end : 0;
  }
  if (length_ > 0 && length_ != L_LENGTH_UNKNOWN) job_.expectedVideoMs = end > 0 ? std::min(end, length_) : length_;
  determinate_ = total_ != 0 && length_ != L_LENGTH_UNKNOWN;
  if (determinate_) {
    progress_.EndIndeterminate();
  } else {
    progress_.BeginIndeterminate();
  }
  if (!AllocateAudio()) return L_FAILED;
  wait_ = job_.waitForFrames ? L_NO_WAIT_LIMIT : L_ENCODE_FRAME_WAIT_MS;

  for (;;) {
    if (progress_.IsCancelled()) {
      result_ = L_CANCELLED;
      break;
    }
    if (job_.frameSource->HasFailed()) {
      job_.frameSourceFailed = true;
      result_ = L_FAILED;
      break;
    }
    if (failures_ >= L_ENCODE_EMPTY_PASSES) {
      if (EndOfVideo() == Next::kFinish) break;
      result_ = L_DONE;
      AudioTail();
      break;
    }
    if (!AudioStep()) {
      result_ = L_FAILED;
      break;
    }
    const Next next = FrameSteps();
    if (next == Next::kFinish) break;
    if (next == Next::kTail) {
      result_ = L_DONE;
      AudioTail();
      break;
    }
  }
  return Finish();
}

bool LEncodeRun::VideoComplete() const {
  const int32_t expected = job_.expectedVideoMs;
  if (expected <= 0) return true;
  if (!havePrevious_) return false;
  const double rate = job_.frameSource->GetFormat().frameRate;
  const double frameMs = std::max(1000.0 / (rate > 0 ? rate : 30.0), double(lastSpacing_));
  return double(expected) - double(previousTime_) <= 1.5 * frameMs + 1.0;
}

LEncodeRun::Next LEncodeRun::EndOfVideo() {
  if (VideoComplete()) return Next::kTail;
  // A file cut short is not an export: the caller must learn of it.
  job_.frameSourceStopped = true;
  result_ = L_FAILED;
  return Next::kFinish;
}

bool LEncodeRun::WriteAudioBlock(int frames) {
  job_.audioStream->Read(buffer_.get(), frames);
  const bool wasGood = !job_.audioSink.IsBad();
  job_.audioSink->Write(buffer_.get(), frames);
  if (wasGood && job_.audioSink.IsBad()) {
    job_.audioWriteFailed = true;
    return false;
  }
  // Counted only once written: the sound's time decides the interleaving
  // and where the tail stops.
  audioWritten_ += frames;
  return true;
}

bool LEncodeRun::AudioStep() {
  audioFlowing_ = false;
  LSampleStream* stream = job_.audioStream.Get();
  if (!job_.audioStream.IsBad() && (stream->IsOpenEnded() || !job_.audioStream.IsAtEnd())) {
    int64_t n = FramesLeft();
    audioFlowing_ = n > 0;
    // At most one lead past the last frame: a pass that found no frame (a
    // source still rendering) adds no sound, and only sound written counts
    // as progress, so that a stalled source is noticed while sound is left.
    const int64_t ahead = MsToSamples(int64_t(videoTimeMs_) + L_ENCODE_AUDIO_LEAD_MS, rate_) - audioWritten_;
    n = std::clamp<int64_t>(std::min(n, ahead), 0, lead_);
    if (n > 0) failures_ = 0;
    while (n > 0 && !progress_.IsCancelled()) {
      const int block = int(std::min<int64_t>(n, L_SAMPLE_BLOCK_FRAMES));
      if (!WriteAudioBlock(block)) return false;
      n -= block;
    }
  }
  return true;
}

bool LEncodeRun::WriteFrame() {
  const LImageInfo& want = job_.videoSink->GetFormat().frameFormat;
  if (want.format >= 0 && frame_.image.format != want.format) {
    scratch_.SetInfo(want);
    if (!ConvertImage(frame_.image, scratch_)) {
      job_.frameConvertFailed = true;
      return false;
    }
    frame_.image.Swap(scratch_);
  }
  if (!job_.videoSink->WriteFrame(&progress_, &frame_)) {
    job_.videoWriteFailed = true;
    job_.videoSinkStatus = job_.videoSink->GetStatus();
    job_.videoSinkOutOfMemory = job_.videoSinkStatus == L_SINK_OUT_OF_MEMORY;
    return false;
  }
  ++job_.framesWritten;
  // The kept frame's store goes back to the source for the next pull.
  frame_.image.Swap(lastFrame_.image);
  std::swap(frame_.time, lastFrame_.time);
  std::swap(frame_.aux, lastFrame_.aux);
  return true;
}

LEncodeRun::Next LEncodeRun::FrameSteps() {
  const int64_t audioTimeMs = AudioTimeMs();
  while (!progress_.IsCancelled()) {
    if (audioFlowing_ && videoTimeMs_ >= audioTimeMs) return Next::kPass;
    if (!audioFlowing_) audioFlowing_ = FramesLeft() > 0;
    LProgressRange range(progress_, fraction_, 0);
    if (job_.frameSource->GetFrame(&range, &frame_, wait_)) {
      videoTimeMs_ = frame_.time;
      failures_ = 0;
      if (havePrevious_ && frame_.time <= previousTime_) {
        job_.sawNonIncreasingTime = true;
        continue;
      }
      if (havePrevious_) lastSpacing_ = frame_.time - previousTime_;
      havePrevious_ = true;
      previousTime_ = frame_.time;
      if (!WriteFrame()) {
        result_ = L_FAILED;
        return Next::kFinish;
      }
    } else if (job_.waitForFrames) {
      if (job_.frameSource->HasFailed()) {
        job_.frameSourceFailed = true;
        result_ = L_FAILED;
        return Next::kFinish;
      }
      if (progress_.IsCancelled()) {
        result_ = L_CANCELLED;
        return Next::kFinish;
      }
      return EndOfVideo();
    } else {
      // Sound that reached the video's length ends the encode only when the
      // frames did too; a source that is merely late gets more passes. A
      // frame that a live renderer still works on is waited for however
      // long it takes (the user may cancel): only passes without that count.
      if (audioTimeMs >= length_ && job_.cutAudioAtVideoEnd && VideoComplete()) return Next::kTail;
      if (!job_.frameSource->Query(L_QUERY_PREPARING_FRAME, nullptr)) ++failures_;
      return Next::kPass;
    }
    const uint64_t now = GetTickCount64();
    if (now >= nextTick_) {
      fraction_ = ReportVideoPosition(progress_, videoTimeMs_, total_);
      nextTick_ = now + L_ENCODE_PROGRESS_STEP_MS;
    }
    if (job_.endTimeMs > 0 && job_.endTimeMs <= videoTimeMs_) return Next::kTail;
  }
  return Next::kPass;  // the next pass sees the cancel
}

void LEncodeRun::AudioTail() {
  const int64_t target = MsToSamples(videoTimeMs_, rate_);
  int32_t idleMs = 0;
  for (;;) {
    if (job_.audioStream.IsBad()) break;
    if (!job_.audioStream->IsOpenEnded() && job_.audioStream.IsAtEnd()) break;
    if (job_.cutAudioAtVideoEnd && audioWritten_ >= target) break;
    // Sound the caller asked for and did not get: the run was cancelled.
    if (progress_.IsCancelled()) {
      result_ = L_CANCELLED;
      break;
    }
    const int64_t left = FramesLeft();
    if (left > 0) {
      const int block = int(std::min<int64_t>(left, L_SAMPLE_BLOCK_FRAMES));
      if (!WriteAudioBlock(block)) {
        result_ = L_FAILED;
        break;
      }
      idleMs = 0;
    } else {
      if (progress_.Wait(DWORD(L_ENCODE_TAIL_STEP_MS)) == L_WAIT_CANCELLED) {
        result_ = L_CANCELLED;
        break;
      }
      idleMs += L_ENCODE_TAIL_STEP_MS;
      if (idleMs >= L_ENCODE_TAIL_IDLE_MS) break;
    }
  }
  if (determinate_ && result_ == L_DONE) progress_.SetProgress(1.0);
}

LResult LEncodeRun::Finish() {
  if (job_.repeatLastFrame && lastFrame_.HasImage()) {
    lastFrame_.time += L_ENCODE_REPEAT_AFTER_MS;
    lastFrame_.aux |= L_FRAME_FLAG_REPEATED;
    job_.videoSink->WriteFrame(&progress_, &lastFrame_);
  }
  job_.lastVideoTimeMs = job_.videoSink->GetLastFrameTime();
  job_.audioFramesWritten = audioWritten_;
  job_.audioStream.Reset();
  job_.audioSink.Reset();
  job_.frameSource.Reset();
  if (result_ == L_DONE && !job_.videoSink->Finish(&progress_)) {
    job_.finishFailed = true;
    result_ = L_FAILED;
  }
  job_.videoSink.Reset();
  progress_.SetText(L"", 1);
  if (!determinate_) progress_.EndIndeterminate();
  return result_;
}

}  // namespace

LEncodeJob::LEncodeJob() : videoSink(uint8_t(L_SOURCE_UPSTREAM_FAILED)) {}

LResult LEncodeJob::Run(LCancelCheck& progress, const wchar_t* statusText) {
  LEncodeRun run(*this, progress);
  return run.Run(statusText);
}

void FormatVideoPosition(int32_t ms, wchar_t* text, size_t units) {
  if (!text || units == 0) return;
  const uint32_t t = uint32_t(std::max(ms, 0));
  FormatStringW(int(std::min<size_t>(units, 0x7FFFFFFF)), text, L"%.2d:%.2d:%.2d.%.3d", int(t / 3600000),
                int(t / 60000 % 60), int(t / 1000 % 60), int(t % 1000));
}

double ReportVideoPosition(LCancelCheck& progress, int32_t timeMs, int32_t totalMs) {
  wchar_t position[64];
  FormatVideoPosition(timeMs, position, 64);
  wchar_t line[128];
  FormatStringW(128, line, L"%s %s", L"Video position:", position);
  progress.SetText(line, 1);
  if (totalMs == 0) return 0;
  const double fraction = std::min(double(timeMs) / double(totalMs), 1.0);
  progress.SetProgress(fraction);
  return fraction;
}

int64_t GetAudioFramesLeft(const LEncodeJob& job) {
  if (job.audioStream.IsBad()) return 0;
  return std::max<int64_t>(0, int64_t(job.audioStream->GetLength()) - job.audioStream->GetPosition());
}

int64_t LEncodeJob::GetRemainingAudioFrames() const { return GetAudioFramesLeft(*this); }

void GetEncodeJobFailureMessage(const LEncodeJob& job, wchar_t* text, size_t units) {
  if (!text || units == 0) return;
  const int n = int(std::min<size_t>(units, 0x7FFFFFFF));
  wchar_t at[64];
  FormatVideoPosition(job.lastVideoTimeMs, at, 64);
  text[0] = 0;
  if (job.frameSourceFailed) {
    FormatStringW(n, text, L"The video could not be made: its frames failed after %s.", at);
  } else if (job.frameSourceStopped) {
    wchar_t expected[64];
    FormatVideoPosition(job.expectedVideoMs, expected, 64);
    FormatStringW(n, text, L"The video stopped coming after %s of %s; the file would be incomplete.", at, expected);
  } else if (job.frameConvertFailed) {
    FormatStringW(n, text, L"A frame could not be converted for the video file after %s.", at);
  } else if (job.videoWriteFailed) {
    if (job.videoSinkStatus == L_SINK_OUT_OF_MEMORY || job.videoSinkStatus == L_SINK_COMPONENT_UNUSABLE) {
      GetVideoSinkStatusMessage(job.videoSinkStatus, text, units);
    } else {
      FormatStringW(n, text, L"Writing the video failed after %s (error %d).", at, int(job.videoSinkStatus));
    }
  } else if (job.audioWriteFailed) {
    FormatStringW(n, text, L"Writing the sound failed after %s of video.", at);
  } else if (job.finishFailed) {
    FormatStringW(n, text, L"The video file could not be completed.");
  }
}
