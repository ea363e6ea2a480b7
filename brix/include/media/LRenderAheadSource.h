// The last node of an export's source chain: a worker thread ("tvst") pulls
// the wrapped source's next frames while the encoder works on the current
// one, so that rendering and encoding overlap. At most two rendered frames
// wait. Frames go round: a pull swaps the waiting frame's pixels with the
// consumer's frame, and the consumer's old pixel memory goes back to the
// worker, which has the chain draw the next frame into it; at most
// kRingSlots such spare frames are kept. Once the worker runs, the wrapped source (and the whole render chain
// behind it) is used on the worker thread only: seeks and queries are handed
// to it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gen/LThread.h"
#include "media/LFrameSource.h"

class LRenderAheadThread : public LThread {
 public:
  static constexpr int kRingSlots = 3;  // one slot stays free: at most two frames wait

  explicit LRenderAheadThread(const LFrameSourceRef& wrapped);
  // Stops the worker (waiting without limit), frees the buffered frames and
  // releases the wrapped source.
  ~LRenderAheadThread();

  void Run() override;

  // The consumer's side (see LRenderAheadSource).
  bool TakeFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);
  bool Seek(int32_t ms);
  bool Query(int32_t kind, void* record);
  // Starts the worker once; false when it cannot run (the consumer then
  // pulls the wrapped source itself).
  bool EnsureStarted();
  // The wrapped source's status once the worker saw it fail, else 0.
  uint8_t FailedStatus();
  // True while the worker thread is alive and pulling the frame the
  // consumer waits for (nothing waits in the ring, the stream has not
  // ended).
  bool IsPreparing();

 private:
  enum : int32_t { kCommandNone = 0, kCommandSeek = 1, kCommandQuery = 2 };

  // The cancel check the worker hands the chain: the renderer asks it for
  // every object it draws, so it reads a flag that the stop sets instead of
  // testing the stop event (a call into the system each time, a round trip
  // to the server under Wine). Its waits are the thread's own.
  class LChainCancel : public LCancelCheck {
   public:
    using LCancelCheck::Wait;
    using LCancelCheck::WaitFor;
    using LCancelCheck::WaitForAny;
    explicit LChainCancel(LRenderAheadThread* owner) : owner_(owner) {}
    bool IsCancelled() override;
    int Wait(DWORD ms) override;
    int WaitFor(HANDLE handle, DWORD ms) override;
    int WaitForAny(LWaitHandleSet& set, DWORD ms) override;

   private:
    LRenderAheadThread* owner_;
  };

  // Hands a command to the paused worker and waits for its answer.
  bool RunCommand(int32_t command, int32_t seekMs, int32_t kind, void* record);
  void DoCommand();
  void DropFrames();
  // Puts a frame, or the end marker for null, into the ring.
  void Push(LVideoFrame* frame);
  // A spare frame for the worker to pull into (a new, empty one when none
  // is kept); GiveSpare keeps a frame for that, or deletes it when enough
  // are kept.
  LVideoFrame* TakeSpare();
  void GiveSpare(LVideoFrame* frame);
  bool RingFull() const;

  LFrameSourceRef wrapped_;
  LChainCancel chainCancel_{this};
  // Set before the worker is stopped: the only stop request it gets.
  std::atomic<bool> stopping_{false};
  HANDLE pauseRequest_ = nullptr;
  HANDLE paused_ = nullptr;
  HANDLE commandReady_ = nullptr;
  HANDLE commandDone_ = nullptr;
  HANDLE frameReady_ = nullptr;
  HANDLE ringHasRoom_ = nullptr;
  CRITICAL_SECTION lock_;
  int32_t command_ = kCommandNone;
  int32_t seekMs_ = 0;
  int32_t queryKind_ = 0;
  void* queryRecord_ = nullptr;
  bool seekResult_ = false;
  bool queryResult_ = false;
  // null entries mark the end of the stream
  LVideoFrame* ring_[kRingSlots] = {};
  LVideoFrame* spares_[kRingSlots] = {};
  int32_t spareCount_ = 0;
  int32_t read_ = 0;
  int32_t write_ = 0;
  bool ended_ = false;
  uint8_t failedStatus_ = L_SOURCE_GOOD;
  bool started_ = false;
};

class LRenderAheadSource : public LFrameSource {
 public:
  // Takes the wrapped source's status, format and length.
  explicit LRenderAheadSource(const LFrameSourceRef& wrapped);
  ~LRenderAheadSource() override;

  // Starts the worker on first use. False at once after the end of the
  // stream (also with an unlimited wait) and after the wrapped source
  // failed; false after waitMs without a frame, or on Cancel.
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  // Drops the waiting frames; the next pull gives the frame for ms.
  bool Seek(int32_t ms) override;
  // Kind L_QUERY_NEXT_FRAME_TIME answers false; L_QUERY_PREPARING_FRAME
  // whether the worker is alive and pulling the frame a pull waits for;
  // other kinds are the wrapped source's answer, asked on the worker thread.
  bool Query(int32_t kind, void* record) override;
  bool Hint(int32_t value) override;
  // Also the wrapped source's failure, once the worker saw it.
  bool HasFailed() override;
  uint8_t GetStatus() override;

 private:
  LRenderAheadThread thread_;
};

// Fills *out with a render-ahead node over upstream (the upstream itself
// when it has failed, or is already one).
void CreateRenderAheadSource(LFrameSourceRef* out, const LFrameSourceRef& upstream);
