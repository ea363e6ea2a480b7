// Fakes for the tests of the encode loop and the render-ahead source: a
// video sink and a sample sink that note what reaches them in one shared
// log (so that a test sees how audio and video interleave), a progress check
// whose waits take no time, and a guard for operations that might hang.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "KNumberedFrames.h"
#include "KRecordingCheck.h"
#include "audio/LSampleStream.h"
#include "media/LVideoSink.h"

namespace ktest {

// One write, in the order the sinks saw them: a video frame (its time) or a
// block of audio (the audio's end in ms after it).
struct EncodeEvent {
  bool video;
  int64_t ms;
};

// What the sinks saw; kept by the test, so that it outlives the sinks.
struct SinkRecord {
  std::vector<EncodeEvent> log;
  std::vector<int32_t> times, auxes, formats, indexes;
  std::vector<int32_t> colourIndexes;  // of the first pixel of row 1, -1 where unreadable
  int finishes = 0;
  int32_t duration = -1;
  int videoGone = 0;
  int64_t audioFrames = 0;
  int audioGone = 0;
};

// The frame index a numbered frame's colour tells, read from the first
// pixel of row 1 (clear of the stamp) of a BGRA32 or BGR24 image; -1 else.
inline int32_t ColourIndex(LImage& image) {
  if (!image.IsValid() || image.height < 2) return -1;
  if (image.format != L_PIXEL_FORMAT_BGRA32 && image.format != L_PIXEL_FORMAT_BGR24) return -1;
  const uint8_t* pixel = image.GetBits() + image.stride0;
  return IndexOfColour(uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16);
}

class FakeVideoSink : public LVideoSink {
 public:
  explicit FakeVideoSink(SinkRecord* record, int format = L_PIXEL_FORMAT_BGRA32) : record_(record) {
    format_.frameFormat.Init(format, 4, 2);
  }
  ~FakeVideoSink() override { ++record_->videoGone; }
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    if (refuseFrom >= 0 && int32_t(record_->times.size()) >= refuseFrom) {
      SetStatus(refuseStatus);
      return false;
    }
    record_->times.push_back(frame->time);
    record_->auxes.push_back(frame->aux);
    record_->formats.push_back(frame->image.format);
    record_->indexes.push_back(StampIndex(*frame));
    record_->colourIndexes.push_back(ColourIndex(frame->image));
    record_->log.push_back({true, frame->time});
    lastFrameTime_ = frame->time;
    if (onFrame) onFrame(int32_t(record_->times.size()));
    return true;
  }
  bool Finish(LCancelCheck*) override {
    ++record_->finishes;
    return finishAnswer;
  }
  void SetDuration(int32_t ms) override { record_->duration = ms; }

  int32_t refuseFrom = -1;  // the frame index from which writes are refused
  uint8_t refuseStatus = L_SOURCE_UPSTREAM_FAILED;
  bool finishAnswer = true;
  std::function<void(int32_t)> onFrame;  // with the count of frames taken

 private:
  SinkRecord* record_;
};

// Counts what it is given; goes bad at the write that would pass failAt
// frames.
class LoggingSampleSink : public LSampleSink {
 public:
  LoggingSampleSink(int32_t rate, int channels, SinkRecord* record) : LSampleSink(rate, channels), record_(record) {}
  ~LoggingSampleSink() override { ++record_->audioGone; }
  void Write(const float*, int frames) override {
    if (failAt >= 0 && framesWritten_ + frames > failAt) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    framesWritten_ += frames;
    record_->audioFrames = framesWritten_;
    record_->log.push_back({false, SamplesToMs(framesWritten_, Rate())});
    if (onWrite) onWrite(framesWritten_);
  }
  int32_t failAt = -1;
  std::function<void(int32_t)> onWrite;  // with the frames taken so far

 private:
  SinkRecord* record_;
};

// A silent stream of a given length; open-ended ones grow by `growth`
// frames each time the check below waits, `growSteps` times.
class SilentStream : public LSampleStream {
 public:
  SilentStream(int32_t rate, int channels, int32_t length)
      : LSampleStream(rate, channels, L_PEAK_16_BIT),
        length_(length) {}
  void Read(float* dst, int frames) override {
    ZeroSampleFrames(Channels(), dst, frames);
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }
  bool IsOpenEnded() override { return openEnded; }
  void Grow() {
    if (growSteps > 0) {
      --growSteps;
      length_ += growth;
    }
  }

  bool openEnded = false;
  int32_t growth = 0;
  int growSteps = 0;

 private:
  int32_t position_ = 0;
  int32_t length_;
};

// A recording check whose timed waits return at once (counted), so that the
// loop's waits cost no wall time.
class QuickCheck : public RecordingCheck {
 public:
  using RecordingCheck::Wait;
  int Wait(DWORD ms) override {
    ++waits;
    waitedMs += ms;
    if (onWait) onWait();
    return cancelled ? L_WAIT_CANCELLED : L_WAIT_SIGNALLED;
  }
  int waits = 0;
  int64_t waitedMs = 0;
  std::function<void()> onWait;
};

// A check that waits for real and is cancelled by the guard below.
class AbortableCheck : public LNeverCancel {
 public:
  using LNeverCancel::Wait;
  using LNeverCancel::WaitFor;
  AbortableCheck() : abort_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~AbortableCheck() { CloseHandle(abort_); }
  bool IsCancelled() override { return WaitForSingleObject(abort_, 0) == WAIT_OBJECT_0; }
  int Wait(DWORD ms) override {
    return WaitForSingleObject(abort_, ms) == WAIT_OBJECT_0 ? L_WAIT_CANCELLED : L_WAIT_SIGNALLED;
  }
  int WaitFor(HANDLE handle, DWORD ms) override {
    HANDLE both[2] = {handle, abort_};
    const DWORD got = WaitForMultipleObjects(2, both, FALSE, ms);
    if (got == WAIT_OBJECT_0) return L_WAIT_SIGNALLED;
    return got == WAIT_OBJECT_0 + 1 ? L_WAIT_CANCELLED : L_WAIT_TIMEOUT;
  }
  void Abort() { SetEvent(abort_); }

 private:
  HANDLE abort_;
};

// Runs work on a thread of its own; when it has not returned within ms the
// check is aborted (so that work which waits through it comes back) and
// false is answered: the test fails instead of hanging.
inline bool FinishesWithin(DWORD ms, AbortableCheck& check, const std::function<void()>& work) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    work();
    SetEvent(done);
  });
  const bool finished = WaitForSingleObject(done, ms) == WAIT_OBJECT_0;
  if (!finished) check.Abort();
  worker.join();
  CloseHandle(done);
  return finished;
}

}  // namespace ktest
