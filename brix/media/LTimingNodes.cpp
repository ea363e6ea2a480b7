/*
 * Filters on a chain of pulled frame sources that change when frames are shown: they thin them to
 * a highest rate, repeat them to hold a lowest rate, put them on an even time grid, or play them
 * faster, slower or backwards. The three rate filters drop or repeat a frame by comparing its time
 * with that of the frame after it. Their builders therefore place a look-ahead source in front,
 * which pulls that next frame early and gives it out on the following call. Kept frames belong to
 * one position, so a Seek has to drop them.
 */
#include "media/LTimingNodes.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LImageCrossFade.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr double kHighestRate = 1000000.0;
constexpr uint64_t kReserveBytes = 104857600;  // 100 MiB left free for everything else

// Casting a double outside the range of int32_t is undefined, so both limits are tested first. The
// negated comparison also catches NaN, which becomes 0. Within the range the value is cut toward
// zero: 33.9 gives 33.
int32_t ClampTimingToInt32(double value) {
  if (!(value > INT32_MIN)) return value != value ? 0 : INT32_MIN;
  if (value >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(value);
}

int32_t ClampTimingToInt32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

bool TimingCancelled(LCancelCheck* cancel) { return cancel && cancel->IsCancelled(); }

// The time of the frame the upstream delivers next, or its length when it
// cannot tell.
int32_t AskNextTime(LFrameSource* upstream, LCancelCheck* cancel, uint32_t waitMs, bool* answered) {
  LFrameTimeQuery query;
  query.cancel = cancel;
  query.waitMs = waitMs;
  // The fallback to the length looks just like the answer for the end of the stream; a caller that
  // has to tell the two apart passes answered.
  const bool ok = upstream->Query(L_QUERY_NEXT_FRAME_TIME, &query);
  if (answered) *answered = ok;
  return ok ? query.time : upstream->GetLength();
}

// Pixels lent by the source (a store that may not be handed over) are
// copied into a store of the frame's own before the frame is kept.
bool MakePixelsOwn(LVideoFrame& frame) {
  LImageStore* store = frame.image.GetStore();
  if (!store || store->mayHandOver) return true;
  LImage copy;
  if (!copy.Assign(frame.image)) return false;
  // The swap replaces the picture alone, so the frame's time stays as it was. When Assign fails
  // the frame still holds the lent pixels, and the caller must not keep it.
  frame.image.Swap(copy);
  return true;
}

bool IsUsableRate(double rate) { return std::isfinite(rate) && rate > kEpsilon; }

bool IsUsableGridRate(double rate) { return IsUsableRate(rate) && rate <= kHighestRate; }

}  // namespace

// Rounds to the nearest millisecond: one frame at 30 per second gives 33, at 24 it gives 42. Above
// 2000 per second a single frame rounds to 0, the same result as for an unusable rate, so the
// callers that need a real period test for less than 1.
int32_t FramesToMs(int64_t frames, double rate) {
  if (!std::isfinite(rate) || rate <= kEpsilon) return 0;
  return ClampTimingToInt32(std::floor(double(frames) * 1000.0 / rate + 0.5));
}

bool TimecodeIsLater(const ANTimecode& a, const ANTimecode& b) {
  if (a.hours != b.hours) return a.hours > b.hours;
  if (a.minutes != b.minutes) return a.minutes > b.minutes;
  if (a.seconds != b.seconds) return a.seconds > b.seconds;
  return a.frames > b.frames;
}

// ---- look-ahead ------------------------------------------------------------

LLookAheadSource::LLookAheadSource(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {}

bool LLookAheadSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  // A frame pulled early by Query has to go out before anything new is pulled, or the order of
  // frames would break.
  if (held_.HasImage()) {
    held_.MoveTo(*frame);
    return true;
  }
  return PullUpstreamFrame(cancel, frame, waitMs);
}

bool LLookAheadSource::Seek(int32_t ms) {
  held_.Clear();
  return upstream_->Seek(ms);
}

bool LLookAheadSource::Query(int32_t kind, void* record) {
  if (kind == L_QUERY_LOOKS_AHEAD) return true;
  if (kind != L_QUERY_NEXT_FRAME_TIME) return upstream_->Query(kind, record);
  auto* query = static_cast<LFrameTimeQuery*>(record);
  if (!query) return false;
  // The held frame outlives the call that pulled it, so lent pixels are
  // copied: the lender may reuse its buffer.
  if (held_.HasImage() || (PullUpstreamFrame(query->cancel, &held_, query->waitMs) && MakePixelsOwn(held_))) {
    // The frame stays held, so repeated queries give the same time until GetFrame takes it or Seek
    // drops it.
    query->time = held_.time;
    return true;
  }
  held_.Clear();
  // A failed upstream gives no answer. Otherwise the length stands for "no further frame", and the
  // rate filters compare the answer with GetLength to notice the end.
  if (upstream_->HasFailed()) return false;
  query->time = upstream_->GetLength();
  return true;
}

LFrameSourceRef EnsureLookAheadSource(const LFrameSourceRef& source) {
  int32_t word = 0;
  // The filters here pass on query kinds they don't handle, so a look-ahead further up the chain
  // answers as well and no second one is added. The source must not be null; the result has to be
  // tested, since the allocation below may fail.
  if (source->Query(L_QUERY_LOOKS_AHEAD, &word)) return source;
  return LFrameSourceRef(new (std::nothrow) LLookAheadSource(source));
}

// ---- upper rate limit ------------------------------------------------------

LMaxFrameRateSource::LMaxFrameRateSource(const LFrameSourceRef& upstream, double rate) : LFrameFilter(upstream) {
  // A constructor can't return an error, so the status carries it and GetFrame then refuses to
  // deliver.
  if (!IsUsableRate(rate)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return;
  }
  if (rate > kHighestRate) rate = kHighestRate;
  period_ = FramesToMs(1, rate);
  format_.frameRate = rate;
}

bool LMaxFrameRateSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (status_ != L_SOURCE_GOOD) return false;
  if (first_) {
    first_ = false;
    return PullUpstreamFrame(cancel, frame, waitMs);
  }
  // Summed in 64 bits, as last_ plus a period could pass the int32_t limit near the end of the
  // range. With last_ at 0, a period of 33 and upstream times 17, 33, 50 and 67, the frame at 17
  // is dropped, 33 goes out at 33, and 50 goes out at 66.
  const int64_t due = int64_t(last_) + period_;
  LVideoFrame pulled;
  for (;;) {
    if (TimingCancelled(cancel)) return false;
    if (!PullUpstreamFrame(cancel, &pulled, waitMs)) return false;
    pulled.MoveTo(*frame);
    const int32_t next = AskNextTime(upstream_.Get(), cancel, waitMs, nullptr);
    // Stops at the latest frame that is not followed by another one in time for the due point. The
    // test for the length keeps the last frame: without it the loop would pull once more, fail and
    // lose that frame.
    if (next > due || next == upstream_->GetLength()) break;
    if (TimingCancelled(cancel)) return false;
  }
  // A frame from before the due time is moved onto it, so that two outputs are at least one period
  // apart.
  if (frame->time < due) frame->time = ClampTimingToInt32(due);
  last_ = frame->time;
  return true;
}

bool LMaxFrameRateSource::Seek(int32_t ms) {
  first_ = true;
  last_ = ms;
  return upstream_->Seek(ms);
}

bool LMaxFrameRateSource::Query(int32_t kind, void* record) {
  if (kind != L_QUERY_NEXT_FRAME_TIME) return upstream_->Query(kind, record);
  auto* query = static_cast<LFrameTimeQuery*>(record);
  if (!query || !upstream_->Query(kind, record)) return false;
  // GetFrame won't give out a time before last_ plus one period, so the upstream's answer is
  // raised to that.
  query->time = ClampTimingToInt32(std::max<int64_t>(query->time, int64_t(last_) + period_));
  return true;
}

// ---- lower rate limit ------------------------------------------------------

LMinFrameRateSource::LMinFrameRateSource(const LFrameSourceRef& upstream, int32_t rangeEnd, double rate)
    : LFrameFilter(upstream),
      rangeEnd_(rangeEnd) {
  period_ = FramesToMs(1, rate);
  // A period of 0 would repeat one frame at one time without end.
  if (period_ < 1) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return;
  }
  // Repeating frames can raise the rate but not lower it, so a smaller limit leaves the upstream's
  // rate in the format.
  if (rate >= upstream->GetFormat().frameRate) format_.frameRate = rate;
}

int32_t LMinFrameRateSource::NextTime(LCancelCheck* cancel, uint32_t waitMs) {
  return AskNextTime(upstream_.Get(), cancel, waitMs, nullptr);
}

bool LMinFrameRateSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (status_ != L_SOURCE_GOOD) return false;
  // Outside the range from rangeStart_ up to, but not including, rangeEnd_, frames pass without
  // repeats. Their times are held at current_ or later, so time doesn't run backwards at the
  // border.
  if (current_ < rangeStart_ || current_ >= rangeEnd_) {
    if (kept_.HasImage()) kept_.Clear();
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    if (frame->time > current_)
      current_ = frame->time;
    else
      frame->time = current_;
    return true;
  }
  if (!kept_.HasImage()) {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    // A frame that comes more than one period after the last output is shown early, at the
    // period's end, so no gap opens before it.
    if (int64_t(frame->time) > int64_t(current_) + period_) frame->time = ClampTimingToInt32(int64_t(current_) + period_);
    kept_.CopyFrom(*frame);
  }
  const int32_t next = NextTime(cancel, waitMs);
  // The copy into kept_ may have failed, and what follows reads kept_.time and hands its picture
  // out.
  if (!kept_.HasImage()) return false;
  if (next <= rangeStart_) {
    kept_.MoveTo(*frame);
    current_ = frame->time;
    return true;
  }
  // With a period of 100, a frame at 0 and the next at 250, the frame goes out at 0, 100 and 200:
  // two copies, then the kept frame itself, since 250 - 200 is within a period. Moving it out
  // empties kept_, which makes the next call pull.
  if (int64_t(next) - kept_.time > period_) {
    // Shown again one period later.
    if (!frame->CopyFrom(kept_)) return false;
    kept_.time = ClampTimingToInt32(int64_t(kept_.time) + period_);
  } else {
    kept_.MoveTo(*frame);
  }
  // A frame lying a period or more behind current_, as can happen after a seek, is brought forward
  // in whole periods until it is less than one behind.
  while (int64_t(current_) - frame->time >= period_) {
    frame->time = ClampTimingToInt32(int64_t(frame->time) + period_);
    if (kept_.HasImage()) kept_.time = frame->time;
  }
  current_ = frame->time;
  return true;
}

bool LMinFrameRateSource::Seek(int32_t ms) {
  kept_.Clear();
  current_ = ms;
  return upstream_->Seek(ms);
}

bool LMinFrameRateSource::Query(int32_t kind, void* record) {
  if (kind != L_QUERY_NEXT_FRAME_TIME) return upstream_->Query(kind, record);
  auto* query = static_cast<LFrameTimeQuery*>(record);
  if (!query || !upstream_->Query(kind, record)) return false;
  int64_t answer = query->time;
  const int64_t current = current_;
  // GetFrame would insert a repeat here, so its time is the answer: with current_ at 100, a period
  // of 100 and the upstream's next frame at 450, the reply is 200.
  if (current + period_ <= rangeEnd_ && answer - current > period_) answer = current + period_;
  while (current - answer > period_) answer += period_;
  query->time = ClampTimingToInt32(answer);
  return true;
}

// ---- constant rate ---------------------------------------------------------

LConstantFrameRateSource::LConstantFrameRateSource(const LFrameSourceRef& upstream, double rate)
    : LFrameFilter(upstream),
      rate_(rate) {
  // At rate 0 every grid time is 0 and the grid never passes the end.
  if (!IsUsableGridRate(rate)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    // Seek and Query don't look at the status and still reckon with rate_, so it needs a usable
    // value even in a failed source.
    rate_ = 30;
    return;
  }
  format_.frameRate = rate;
}

int32_t LConstantFrameRateSource::NextTime(LCancelCheck* cancel, uint32_t waitMs, bool* answered) {
  return AskNextTime(upstream_.Get(), cancel, waitMs, answered);
}

bool LConstantFrameRateSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (status_ != L_SOURCE_GOOD) return false;
  const int32_t t0 = GridTime(next_);
  const int32_t length = upstream_->GetLength();
  if (length < t0) return false;
  ++next_;
  const int32_t t1 = GridTime(next_);
  // The kept frame covers this grid time too. If the upstream's next frame is due by t1, this is
  // its last showing and it is moved out, so the next call pulls; otherwise a copy goes out and
  // the frame stays.
  if (kept_.HasImage()) {
    const int32_t next = NextTime(cancel, waitMs, nullptr);
    if (next <= t1) {
      kept_.MoveTo(*frame);
    } else if (!frame->CopyFrom(kept_)) {
      return false;
    }
    frame->time = t0;
    return true;
  }
  int32_t next = 0;
  for (;;) {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    // This must come before NextTime: asking for the next time makes the look-ahead pull another
    // frame, and the lender may then reuse the buffer behind these pixels.
    if (!MakePixelsOwn(*frame)) return false;
    bool answered = false;
    next = NextTime(cancel, waitMs, &answered);
    if (!answered) break;
    // The frame to show at t0 is the last one whose successor comes after t0, so earlier ones are
    // passed over. A frame already more than 1 ms past t0 also ends the search, except on grid
    // slot 0.
    if ((int64_t(frame->time) > int64_t(t0) + 1 && next_ > 1) || next > t0) break;
  }
  // A frame is current until 1 ms before its successor, and the last frame until the length
  // itself. With t1 at 100 and the next frame at 250, lastShown is 249, so a copy is kept for the
  // coming slot.
  const int64_t lastShown = next == upstream_->GetLength() ? next : int64_t(next) - 1;
  if (lastShown > t1) kept_.CopyFrom(*frame);
  frame->time = t0;
  return true;
}

bool LConstantFrameRateSource::Seek(int32_t ms) {
  const int32_t length = upstream_->GetLength();
  const int32_t a = std::max(0, std::min(ms, length));
  // The limit below UINT32_MAX leaves room for n + 1 further down without wrapping to 0.
  const double top = std::min(std::trunc(double(length) * rate_ * 0.001), double(UINT32_MAX - 1));
  uint32_t n = uint32_t(std::min(std::trunc(double(a) * rate_ * 0.001), top));
  int32_t t = GridTime(n);
  if (t >= length) {
    if (n > 0) --n;
    t = GridTime(n);
  } else if (t < a && GridTime(n + 1) == a) {
    // Truncation can pick the slot before the one asked for: ms 33 at 30 per second gives 0.99, so
    // slot 0. If slot 1 has the time 33, it is the exact match and is taken.
    ++n;
    t = GridTime(n);
  }
  // The grid position and the kept frame change after the upstream has accepted the seek; a
  // refused seek leaves both as they were.
  if (!upstream_->Seek(t)) return false;
  next_ = n;
  kept_.Clear();
  return true;
}

bool LConstantFrameRateSource::Query(int32_t kind, void* record) {
  if (kind != L_QUERY_NEXT_FRAME_TIME) return upstream_->Query(kind, record);
  auto* query = static_cast<LFrameTimeQuery*>(record);
  if (!query) return false;
  // The grid alone gives the answer, the same t0 that the next GetFrame will stamp on its frame;
  // the upstream isn't asked.
  query->time = GridTime(next_);
  return true;
}

// ---- builders --------------------------------------------------------------

namespace {

// Shared by the three rate builders: an empty reference comes back for a bad upstream or a failed
// look-ahead. make receives the source that can look ahead, which the new filter then uses as its
// upstream.
template <typename Make>
LFrameSourceRef BuildRateNode(const LFrameSourceRef& upstream, Make make) {
  if (!upstream.IsGood()) return LFrameSourceRef();
  const LFrameSourceRef ahead = EnsureLookAheadSource(upstream);
  if (!ahead.IsGood()) return LFrameSourceRef();
  return LFrameSourceRef(make(ahead));
}

}  // namespace

LFrameSourceRef CreateMaxFrameRateSource(const LFrameSourceRef& upstream, double rate) {
  if (!IsUsableRate(rate)) return LFrameSourceRef();
  return BuildRateNode(upstream, [rate](const LFrameSourceRef& ahead) {
    return new (std::nothrow) LMaxFrameRateSource(ahead, rate);
  });
}

LFrameSourceRef CreateMinFrameRateSource(const LFrameSourceRef& upstream, int32_t rangeEnd, double rate) {
  if (FramesToMs(1, rate) < 1) return LFrameSourceRef();
  return BuildRateNode(upstream, [rangeEnd, rate](const LFrameSourceRef& ahead) {
    return new (std::nothrow) LMinFrameRateSource(ahead, rangeEnd, rate);
  });
}

LFrameSourceRef CreateConstantFrameRateSource(const LFrameSourceRef& upstream, double rate) {
  if (!IsUsableGridRate(rate)) return LFrameSourceRef();
  return BuildRateNode(upstream, [rate](const LFrameSourceRef& ahead) {
    return new (std::nothrow) LConstantFrameRateSource(ahead, rate);
  });
}

// ---- speed -----------------------------------------------------------------

void FreeFrameList(LFrameListNode** head) {
  if (!head) return;
  // The link is read before its node is deleted, and *head ends as null, so freeing the same list
  // again does nothing.
  while (*head) {
    LFrameListNode* node = *head;
    *head = node->next;
    delete node;
  }
}

LSpeedSource::LSpeedSource(const LFrameSourceRef& upstream, double speed)
    : LFrameFilter(upstream),
      speed_(speed),
      upstreamLength_(upstream->GetLength()) {
  if (!std::isfinite(speed_)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    speed_ = 1;
    return;
  }
  if (std::fabs(speed_) <= kEpsilon) speed_ = 1;
  const double magnitude = std::fabs(speed_);
  // A negative speed can pass this test too, but GetFrame checks for reverse play first, so mixing
  // applies to forward speeds up to 0.6.
  blend_ = magnitude < 1 && speed_ <= 0.6;
  if (upstreamLength_ != L_LENGTH_UNKNOWN) length_ = ClampTimingToInt32(std::trunc(double(upstreamLength_) / magnitude));
  position_ = upstreamLength_;
  // Lies above the start position, so the first backward call finds no valid window and fills one.
  windowStart_ = int64_t(upstreamLength_) + 1;
  if (speed_ < 0) {
    rate_ = format_.frameRate;
    if (std::fabs(rate_) <= kEpsilon || !std::isfinite(rate_)) rate_ = format_.nominalRate;
    if (std::fabs(rate_) <= kEpsilon || !std::isfinite(rate_) || rate_ < 0) rate_ = 30;
    format_.frameRate = rate_;
    // Time span of 120 frames: 4000 ms at 30 per second. The memory threshold below is the reserve
    // plus the pixel data of such a window.
    windowLength_ = ClampTimingToInt32(std::trunc(120000.0 / rate_));
    // A window of large frames needs more than 32 bits.
    const uint64_t frames = uint64_t(std::trunc(double(windowLength_) * rate_ * 0.001));
    memoryThreshold_ = kReserveBytes + format_.frameFormat.GetDataSize64() * frames;
  }
}

LSpeedSource::~LSpeedSource() { FreeFrameList(&frames_); }

// Turns upstream time into output time. At speed 2, 1000 becomes 500; at speed -1 with a length of
// 10000, 4000 becomes 6000.
int32_t LSpeedSource::MapTime(int32_t u) const {
  if (speed_ > 0) return ClampTimingToInt32(std::trunc(double(u) / speed_));
  return ClampTimingToInt32(std::trunc((double(upstreamLength_) - u) / -speed_));
}

bool LSpeedSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (status_ != L_SOURCE_GOOD) return false;
  if (std::fabs(speed_ - 1) <= kEpsilon) return PullUpstreamFrame(cancel, frame, waitMs);
  // Reverse play takes neither the cancel check nor the wait limit, as a window is decoded as a
  // whole.
  if (speed_ < 0) return GetFrameBackward(frame);
  if (blend_) return GetFrameBlended(cancel, frame, waitMs);
  return GetFrameForward(cancel, frame, waitMs);
}

bool LSpeedSource::GetFrameForward(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  frame->time = MapTime(frame->time);
  return true;
}

bool LSpeedSource::GetFrameBlended(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (pending_.HasImage()) {
    // The frame after the mix stays as the first half of the next mix, so
    // that every pair of neighbours gets one and the output step stays even.
    if (!previous_.CopyFrom(pending_)) return false;
    pending_.MoveTo(*frame);
    frame->time = MapTime(frame->time);
    return true;
  }
  // Calls run in a cycle: frames A, B and C come out as A, mix of A and B, B, mix of B and C, C.
  // At speed 0.5 with A at 0 and B at 40, the times are 0, 40 and 80. Clearing previous_ after a
  // mix sends the next call to pending_.
  if (previous_.HasImage()) {
    if (!PullUpstreamFrame(cancel, &pending_, waitMs)) return false;
    LImage mixed(pending_.image.Info(), true);
    if (CrossFadeImages(previous_.image, pending_.image, mixed, 0.5f) != L_DONE) return false;
    mixed.MoveTo(frame->image);
    frame->aux = pending_.aux;
    frame->time = MapTime(ClampTimingToInt32(int64_t(previous_.time) + (int64_t(pending_.time) - previous_.time) / 2));
    previous_.Clear();
    return true;
  }
  if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
  previous_.CopyFrom(*frame);
  frame->time = MapTime(frame->time);
  return true;
}

bool LSpeedSource::GetFrameBackward(LVideoFrame* frame) {
  if (position_ <= 0) return false;
  // Every frame from windowStart_ on has been given out, so an earlier stretch is decoded. Its
  // size follows the free memory: about 120, 60 or 1 frames.
  if (position_ <= windowStart_) {
    const uint64_t available = availableMemory_ ? availableMemory_() : GetAvailableMemory();
    if (available <= kReserveBytes)
      windowLength_ = ClampTimingToInt32(std::trunc(1000.0 / rate_ + 0.5));
    else if (available <= memoryThreshold_)
      windowLength_ = ClampTimingToInt32(std::trunc(60000.0 / rate_));
    else
      windowLength_ = ClampTimingToInt32(std::trunc(120000.0 / rate_));
    windowStart_ = std::max<int64_t>(0, position_ - windowLength_);
    FillReverseWindow(windowStart_, position_);
  }
  // The list runs from late to early, so frames at or after the position stand at its head; they
  // are already shown or lie behind a seek target.
  while (frames_ && frames_->frame.time >= position_) {
    LFrameListNode* later = frames_;
    frames_ = later->next;
    delete later;
  }
  if (!frames_) return false;
  LFrameListNode* node = frames_;
  frames_ = node->next;
  // Backwards, a frame begins where it used to end, so its time comes from the position before it.
  // With length 10000 and speed -1, the frame at 9960 goes out at 0, and the one at 9920 at 40.
  const int64_t before = position_;
  position_ = node->frame.time;
  node->frame.MoveTo(*frame);
  delete node;
  frame->time = ClampTimingToInt32(std::trunc(double(int64_t(upstreamLength_) - before) / -speed_));
  return true;
}

bool LSpeedSource::FillReverseWindow(int64_t from, int64_t to) {
  FreeFrameList(&frames_);
  if (!upstream_->Seek(ClampTimingToInt32(from))) return false;
  LNeverCancel never;
  LFrameListNode* last = nullptr;
  bool complete = true;
  for (;;) {
    auto* node = new (std::nothrow) LFrameListNode;
    if (!node) {
      complete = false;
      break;
    }
    // The first frame is kept even if it lies at or after the end of the window; later ones end
    // the filling there.
    if (!PullUpstreamFrame(&never, &node->frame, L_NO_WAIT_LIMIT) || (node->frame.time >= to && frames_)) {
      delete node;
      break;
    }
    if (!MakePixelsOwn(node->frame)) {
      delete node;
      complete = false;
      break;
    }
    // Appended in the order decoded; reversed below.
    if (last)
      last->next = node;
    else
      frames_ = node;
    last = node;
  }
  // The real time of the first frame replaces the wanted start, so the next window ends exactly
  // where this one begins. It has to be read before the reversal, while that frame is still the
  // head.
  if (frames_) windowStart_ = frames_->frame.time;
  LFrameListNode* reversed = nullptr;
  while (frames_) {
    LFrameListNode* node = frames_;
    frames_ = node->next;
    node->next = reversed;
    reversed = node;
  }
  frames_ = reversed;
  return complete;
}

bool LSpeedSource::Seek(int32_t ms) {
  previous_.Clear();
  pending_.Clear();
  if (speed_ >= 0) {
    position_ = int64_t(std::trunc(double(ms) * speed_));
    upstream_->Seek(ClampTimingToInt32(position_));
  } else {
    // Output time runs against upstream time: with length 10000 and speed -1, 1000 means 9000. The
    // upstream isn't moved here, because filling the window seeks it.
    position_ = int64_t(std::trunc(double(ms) * speed_ + upstreamLength_));
    FreeFrameList(&frames_);
  }
  windowStart_ = int64_t(upstreamLength_) + 1;
  return true;
}

bool LSpeedSource::Query(int32_t kind, void* record) {
  if (kind != L_QUERY_NEXT_FRAME_TIME) return upstream_->Query(kind, record);
  auto* query = static_cast<LFrameTimeQuery*>(record);
  if (!query || !upstream_->Query(kind, record)) return false;
  query->time = MapTime(query->time);
  return true;
}

LFrameSourceRef CreateSpeedSource(const LFrameSourceRef& upstream, double speed) {
  // Speed 0 is let through, as the constructor turns it into 1. The upstream must refer to a
  // source, since the constructor asks it for its length.
  if (!std::isfinite(speed)) return LFrameSourceRef();
  return LFrameSourceRef(new (std::nothrow) LSpeedSource(upstream, speed));
}
