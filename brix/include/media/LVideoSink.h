// The pushed side of the pipeline: a video sink takes rendered frames one
// after the other (an encoder, an image-sequence writer) and is finished at
// the end. Sinks are reference counted and owned through handles
// (LVideoSinkRef) that are never empty: a handle without a sink holds a null
// sink, which accepts and discards frames. A sink filter adapts frames for
// the sink below it (its downstream).
#pragma once

#include <atomic>
#include <cstdint>

#include "media/LFrameSource.h"

class LCancelCheck;

class LVideoSink {
 public:
  virtual bool HasFailed();
  virtual uint8_t GetStatus();
  virtual ~LVideoSink();
  // Takes one frame in the sink's format (GetFormat); the sink may change
  // the frame's image. False when the frame could not be taken.
  virtual bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) = 0;
  // Ends the stream (an encoder flushes); true here.
  virtual bool Finish(LCancelCheck* cancel);

  // Stores a failure code (L_SOURCE_...); it stays.
  void SetStatus(uint8_t code) { status_ = code; }
  // The frames the sink accepts.
  const LVideoFormat& GetFormat() const { return format_; }
  // Written length in ms, as far as the sink counts it.
  int32_t GetLength() const { return length_; }
  int32_t GetReferenceCount() const { return references_.load(); }

  LVideoSink(const LVideoSink&) = delete;
  LVideoSink& operator=(const LVideoSink&) = delete;

 protected:
  LVideoSink() = default;

  uint8_t status_ = L_SOURCE_GOOD;
  LVideoFormat format_;
  int32_t length_ = 0;

 private:
  friend class LVideoSinkRef;
  std::atomic<int32_t> references_{0};
};

// Accepts and discards frames; a null sink with a status set refuses them.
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
  bool IsGood() const { return !sink_->HasFailed(); }
  LVideoSink* Get() const { return sink_; }
  LVideoSink* operator->() const { return sink_; }

 private:
  static void Release(LVideoSink* sink);

  LVideoSink* sink_;
};

// A sink over a downstream sink. Takes the downstream's format when built;
// answers the failure questions and Finish from the downstream (its own
// status first); a write passes the frame on and takes over the
// downstream's length.
class LVideoSinkFilter : public LVideoSink {
 public:
  bool HasFailed() override;
  uint8_t GetStatus() override;
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  bool Finish(LCancelCheck* cancel) override;

  const LVideoSinkRef& Downstream() const { return downstream_; }

 protected:
  explicit LVideoSinkFilter(const LVideoSinkRef& downstream);

  LVideoSinkRef downstream_;
};
