// Nodes that change which frames come out of a chain and with which times:
// one frame of look-ahead, upper and lower frame-rate limits, an exact
// constant-rate grid, and speed changes (faster, slower, backwards).
//
// The rate nodes are sequential: every GetFrame delivers the next frame in
// order, they pass the caller's wait limit on and never pick frames by time
// (a consumer seeks first). Their builders always give a usable handle: a
// failed upstream or a rate the node cannot work with (0, negative, not a
// number, or too high to give a period in ms) gives the shared null source,
// never a node that loops or streams without end.
#pragma once

#include <cstdint>

#include "media/LFrameSource.h"

// n frames at rate r last floor(n x 1000 / r + 0.5) ms; 0 when r is 0 (within
// 2^-52), negative or not a number; INT32_MAX when the time does not fit.
int32_t FramesToMs(int64_t frames, double rate);

// A time as hours, minutes, seconds and frames within the second. Fields
// are not held to their usual ranges: "0:90" is 0 minutes and 90 seconds.
struct ANTimecode {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t frames = 0;
};

// True when a is strictly later than b, field by field from the hours down.
bool TimecodeIsLater(const ANTimecode& a, const ANTimecode& b);

// Pulls one frame ahead so that it can tell when the next frame starts
// (query kind 4) and says so (query kind 3).
class LLookAheadSource : public LFrameFilter {
 public:
  explicit LLookAheadSource(const LFrameSourceRef& upstream);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Query(int32_t kind, void* record) override;

 private:
  LVideoFrame held_;
};

// Drops frames that come closer together than one period; a kept frame
// that is still early is moved to one period after the last.
class LMaxFrameRateSource : public LFrameFilter {
 public:
  LMaxFrameRateSource(const LFrameSourceRef& upstream, double rate);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Query(int32_t kind, void* record) override;
  int32_t Period() const { return period_; }

 private:
  int32_t period_ = 0;
  int32_t last_ = 0;
  bool first_ = true;
};

// Repeats frames so that no gap up to the end of the filled range exceeds
// one period.
class LMinFrameRateSource : public LFrameFilter {
 public:
  LMinFrameRateSource(const LFrameSourceRef& upstream, int32_t rangeEnd, double rate);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Query(int32_t kind, void* record) override;
  int32_t Period() const { return period_; }

 private:
  int32_t NextTime(LCancelCheck* cancel, uint32_t waitMs);

  int32_t period_ = 0;
  int32_t current_ = 0;
  int32_t rangeStart_ = 0;
  int32_t rangeEnd_ = 0;
  LVideoFrame kept_;
};

// Puts frames on the exact grid of a rate, frame k at FramesToMs(k, rate),
// repeating or dropping upstream frames as needed.
class LConstantFrameRateSource : public LFrameFilter {
 public:
  LConstantFrameRateSource(const LFrameSourceRef& upstream, double rate);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Query(int32_t kind, void* record) override;
  uint32_t NextFrameNumber() const { return next_; }

 private:
  int32_t GridTime(uint32_t k) const { return FramesToMs(k, rate_); }
  int32_t NextTime(LCancelCheck* cancel, uint32_t waitMs, bool* answered);

  uint32_t next_ = 0;
  LVideoFrame kept_;
  double rate_ = 0;
};

// One decoded frame of a backward-play window; lists run latest first.
struct LFrameListNode {
  LFrameListNode* next = nullptr;
  LVideoFrame frame;
};

// Deletes every node and its image; the head ends empty.
void FreeFrameList(LFrameListNode** head);

// Plays its upstream faster (speed above 1), slower (below 1; at 0.6 or
// slower a half-and-half mix is put between neighbouring frames) or
// backwards (negative: decodes forwards in windows and hands the frames out
// latest first). Speed 0 counts as 1.
class LSpeedSource : public LFrameFilter {
 public:
  LSpeedSource(const LFrameSourceRef& upstream, double speed);
  ~LSpeedSource() override;
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Query(int32_t kind, void* record) override;

  // Output time of upstream time u.
  int32_t MapTime(int32_t u) const;
  double Speed() const { return speed_; }
  // Free memory (bytes) at or below which backward play shrinks its window
  // from 120 to 60 frames' time: 100 MiB plus one window of frames.
  uint64_t MemoryThreshold() const { return memoryThreshold_; }
  int32_t WindowLength() const { return windowLength_; }
  // For tests: where the free memory comes from (GetAvailableMemory unless
  // set).
  void SetAvailableMemoryProbe(uint64_t (*probe)()) { availableMemory_ = probe; }

 private:
  bool GetFrameForward(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);
  bool GetFrameBlended(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);
  bool GetFrameBackward(LVideoFrame* frame);
  bool FillReverseWindow(int64_t from, int64_t to);

  LFrameListNode* frames_ = nullptr;
  int64_t position_ = 0;
  int32_t windowLength_ = 4000;
  int64_t windowStart_ = 0;
  LVideoFrame previous_;
  LVideoFrame pending_;
  double speed_ = 1;
  double rate_ = 30;
  int32_t upstreamLength_ = 0;
  bool blend_ = false;
  uint64_t memoryThreshold_ = 0;
  uint64_t (*availableMemory_)() = nullptr;
};

// source itself when it already looks ahead (query kind 3), else a new
// LLookAheadSource over it.
LFrameSourceRef EnsureLookAheadSource(const LFrameSourceRef& source);
// Rate nodes over EnsureLookAheadSource(upstream); the null source for a
// failed upstream or a refused rate (see the top of this file). The upper
// limit takes rates above 0 (above 1,000,000 counts as 1,000,000); the lower
// limit rates whose period is at least 1 ms (up to 2,000); the grid rates
// above 0 up to 1,000,000.
LFrameSourceRef CreateMaxFrameRateSource(const LFrameSourceRef& upstream, double rate);
LFrameSourceRef CreateMinFrameRateSource(const LFrameSourceRef& upstream, int32_t rangeEnd, double rate);
LFrameSourceRef CreateConstantFrameRateSource(const LFrameSourceRef& upstream, double rate);
// A new LSpeedSource (whatever the upstream's state); the null source for a
// speed that is not a finite number.
LFrameSourceRef CreateSpeedSource(const LFrameSourceRef& upstream, double speed);
