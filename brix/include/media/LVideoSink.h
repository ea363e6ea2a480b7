// The pushed side of the pipeline: a video sink takes rendered frames one
// after the other (an encoder, an image-sequence writer) and is finished at
// the end. Sinks are reference counted and owned through handles
// (LVideoSinkRef) that are never empty: a handle without a sink holds a null
// sink, which accepts and discards frames. A sink filter adapts frames for
// the sink below it (its downstream).
//
// A sink is used on the one thread that runs the encode (LEncodeJob::Run):
// it is told the expected duration once (SetDuration), then takes frames in
// increasing time order, then is finished: by Finish, whose answer tells
// whether the file is complete, or at the latest when its last handle is
// released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "media/LFrameSource.h"

class LCancelCheck;

// Status codes of sinks besides the frame sources' ones (L_SOURCE_...; 2
// means not set up or failed).
enum : uint8_t {
  L_SINK_OUT_OF_MEMORY = 8,
  L_SINK_COMPONENT_UNUSABLE = 9,  // the H.264 encoder component would not start
};

// Bit of LVideoFrame::aux on the frame an encode writes once more after its
// last one (LEncodeJob::repeatLastFrame).
constexpr int32_t L_FRAME_FLAG_REPEATED = 0x10000;

class LVideoSink {
 public:
  virtual bool HasFailed();
  virtual uint8_t GetStatus();
  virtual ~LVideoSink();
  // Takes one frame in the sink's format (GetFormat); the sink may change
  // the frame's image. False when the frame could not be taken.
  virtual bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) = 0;
  // Ends the stream (an encoder flushes, a container writes its index); true
  // here. False when the output could not be completed: the file is not
  // usable. Called at most once; a sink that was never finished finishes
  // when its last handle is released.
  virtual bool Finish(LCancelCheck* cancel);
  // The expected length of the video in ms, told once before the first
  // frame; nothing here.
  virtual void SetDuration(int32_t ms);

  // Stores a failure code (L_SOURCE_...); it stays.
  void SetStatus(uint8_t code) { status_ = code; }
  // The frames the sink accepts.
  const LVideoFormat& GetFormat() const { return format_; }
  // Written length in ms, as far as the sink counts it.
  int32_t GetLength() const { return length_; }
  // The time of the last frame the sink accepted, 0 before the first.
  int32_t GetLastFrameTime() const { return lastFrameTime_; }
  int32_t GetReferenceCount() const { return references_.load(); }

  LVideoSink(const LVideoSink&) = delete;
  LVideoSink& operator=(const LVideoSink&) = delete;

 protected:
  LVideoSink() = default;

  uint8_t status_ = L_SOURCE_GOOD;
  LVideoFormat format_;
  int32_t length_ = 0;
  int32_t lastFrameTime_ = 0;

 private:
  friend class LVideoSinkRef;
  std::atomic<int32_t> references_{0};
};

// Accepts and discards frames; a null sink with a status set refuses them
// (a job whose sink was never set up fails on its first frame).
class LNullVideoSink : public LVideoSink {
 public:
  explicit LNullVideoSink(uint8_t status) { status_ = status; }
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
};

// A handle on a sink; never empty. Copying takes a reference, the release
// that brings the count to 0 deletes the sink.
class LVideoSinkRef {
 public:
  // A new null sink in that status.
  explicit LVideoSinkRef(uint8_t status = L_SOURCE_GOOD);
  // Takes over a new sink (a null sink with status 2 when sink is null).
  explicit LVideoSinkRef(LVideoSink* sink);
  LVideoSinkRef(const LVideoSinkRef& other);
  LVideoSinkRef& operator=(const LVideoSinkRef& other);
  ~LVideoSinkRef();

  // The new reference is taken before the old one is released.
  void Assign(const LVideoSinkRef& other);
  // Holds a new sink (a factory hands it out this way), or a null sink with
  // status 2 for null; then releases what was held.
  void Attach(LVideoSink* sink);
  // Releases the sink and holds a new null sink with status 2.
  void Reset();
  void SetDuration(int32_t ms) { sink_->SetDuration(ms); }
  bool IsGood() const { return !sink_->HasFailed(); }
  LVideoSink* Get() const { return sink_; }
  LVideoSink* operator->() const { return sink_; }

 private:
  static void Release(LVideoSink* sink);

  LVideoSink* sink_;
};

// A sink over a downstream sink. Takes the downstream's format when built;
// answers the failure questions, Finish and SetDuration from the downstream
// (its own status first); a write passes the frame on and takes over the
// downstream's length and last frame time.
class LVideoSinkFilter : public LVideoSink {
 public:
  bool HasFailed() override;
  uint8_t GetStatus() override;
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  bool Finish(LCancelCheck* cancel) override;
  void SetDuration(int32_t ms) override;

  const LVideoSinkRef& Downstream() const { return downstream_; }

 protected:
  explicit LVideoSinkFilter(const LVideoSinkRef& downstream);

  LVideoSinkRef downstream_;
};

// The text (at most units - 1 characters, cut and terminated) a caller shows
// for a failed sink's status: out of memory, an unusable encoder component
// (named by its path), else "Unknown error.".
void GetVideoSinkStatusMessage(uint8_t status, wchar_t* text, size_t units);
