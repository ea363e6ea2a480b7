// The renderer's frame cache: decoded pictures and video frames, open video
// decoders, the effect-and-mask layers of objects and, while the transport
// plays, whole finished frames, all inside a memory budget. Layers that
// change while the user edits are recomputed by render jobs on a thread pool;
// a job leaves its result with the cache (Deliver) and tells the cache's own
// hidden window as WM_USER + 1 (wParam 1, lParam the new entry), so the lists
// are only ever touched on the thread that made the cache. Results not yet
// taken belong to the cache, which frees them when it goes, on any thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LGeometry.h"
#include "gen/LThread.h"
#include "image/LImage.h"
#include "media/LFrameSource.h"
#include "model/ANMatrix.h"

class ANComposition;
class ANEffectList;
class ANMaskList;
class ANObject;

// The message a job posts to the cache's window and the cache to its owner.
constexpr UINT AN_FRAME_CACHE_MESSAGE = WM_USER + 1;

enum ANFrameCacheEntryKind : int32_t {
  AN_CACHED_IMAGE = 0,
  AN_CACHED_FRAME_SOURCE = 1,
  AN_CACHED_OBJECT_RENDER = 2,
};

class ANFrameCacheEntry {
 public:
  explicit ANFrameCacheEntry(int32_t entryKind) : kind(entryKind) {}
  virtual ~ANFrameCacheEntry() = default;
  ANFrameCacheEntry(const ANFrameCacheEntry&) = delete;
  ANFrameCacheEntry& operator=(const ANFrameCacheEntry&) = delete;
  virtual uint64_t ByteSize() const = 0;

  ANFrameCacheEntry* next = nullptr;
  int32_t kind;
  uint8_t used = 0;
};

// A still picture (key 0) or one video frame (key = its time in ms).
class ANCachedImage : public ANFrameCacheEntry {
 public:
  ANCachedImage(const wchar_t* imagePath, int32_t imageKey);
  uint64_t ByteSize() const override { return image.GetDataSize64(); }

  wchar_t path[260];
  int32_t key;
  LImage image;
};

// An open video decoder; it counts as three frames of its output.
class ANCachedFrameSource : public ANFrameCacheEntry {
 public:
  ANCachedFrameSource(const wchar_t* sourcePath, const LFrameSourceRef& handle);
  uint64_t ByteSize() const override { return 3 * source->GetFormat().frameFormat.GetDataSize64(); }

  wchar_t path[260];
  LFrameSourceRef source;
};

// An object's layer with its effects and masks applied, as placed by the
// object-to-layer matrix at the time.
class ANCachedObjectRender : public ANFrameCacheEntry {
 public:
  ANCachedObjectRender(uint32_t object, uint32_t enclosing, int32_t renderTime,
                       const ANMatrix& placement);
  uint64_t ByteSize() const override { return image.GetDataSize64(); }

  uint32_t objectId;
  uint32_t enclosingId;
  ANMatrix matrix;
  int32_t time;
  LImage image;
  uint8_t current = 1;
};

struct ANCachedFrame {
  ANCachedFrame* next = nullptr;
  const ANComposition* composition = nullptr;
  int32_t time = 0;
  LImage image;
};

class ANFrameCache;

// Applies an object's effects and masks to a copy of its plain layer on a
// pool thread. It works on its own copies of the layer and of the object's
// effect and mask lists, so that editing goes on meanwhile.
class ANEffectRenderJob : public LThreadPoolWorker {
 public:
  // Null when the copies cannot be made.
  static ANEffectRenderJob* Create(HWND notifyWindow, const LImage& layer, ANObject* object,
                                   int32_t time, const ANMatrix& matrix, uint32_t enclosingId);
  ~ANEffectRenderJob() override;
  void Run() override;

  ANEffectRenderJob* nextPending = nullptr;
  HWND window = nullptr;
  LImage layer;
  ANEffectList* effects = nullptr;
  ANMaskList* masks = nullptr;
  int32_t time = 0;
  uint32_t objectId = 0;
  ANMatrix matrix;
  uint32_t enclosingId = 0;
  LRectD bounds{0, 0, 0, 0};

 private:
  ANEffectRenderJob() : LThreadPoolWorker(L"rjob") {}
};

// The two memory limits in bytes from the settings in megabytes and the
// machine's physical memory (all bits set when unknown): the preview limit
// at most a quarter of the memory, the cache limit at most half of it less
// the preview limit. Negative settings count as 0.
void ComputeCacheLimits(int64_t previewMegabytes, int64_t cacheMegabytes, uint64_t totalPhysical,
                        int64_t* previewLimit, int64_t* cacheLimit);

// Width over height held to 1280 x 720: a wider picture becomes 1280 wide, a
// higher one 720 high, the other side following the aspect (truncated).
void FitSizeTo720p(int width, int height, int* fittedWidth, int* fittedHeight);

class ANFrameCache {
 public:
  // Limits from "PreviewRAMLimit" and "CacheRAMLimit" (section "Settings",
  // megabytes, default 1000); background jobs on.
  ANFrameCache();
  // Joins the jobs, then drops everything, also results still on their way.
  ~ANFrameCache();
  ANFrameCache(const ANFrameCache&) = delete;
  ANFrameCache& operator=(const ANFrameCache&) = delete;

  // Begins a frame: the kept finished frame of the composition at the time
  // when full-frame caching is on and it has one, else null (and the frame's
  // counters start again). A new frame size, view zoom or view offset drops
  // every object render and finished frame.
  LImage* Find(const ANComposition* composition, int32_t time, int frameWidth, int frameHeight);
  // Ends a frame: starts the queued jobs that have room (an object that
  // already has a render always does) and drops the others, listing their
  // objects as without room; keeps a copy of the finished frame when
  // full-frame caching is on and no job was started.
  void CommitPending(const ANComposition* composition, int32_t time, const LImage& frame);

  // One entry per path: a lookup of another key drops the entry it meets.
  LImage* FindImage(const wchar_t* path, int32_t key);
  // Takes the image (reduced to 1280 x 720 first with fit); answers the
  // stored image, or the scratch image when there is no room.
  LImage* StoreImage(LImage& image, const wchar_t* path, int32_t key, bool fit);
  // The handle holds the cached decoder, or the null source; false on a miss.
  bool FindFrameSource(LFrameSourceRef* handle, const wchar_t* path);
  // Keeps a second handle on the decoder when there is room.
  bool StoreFrameSource(const LFrameSourceRef& handle, const wchar_t* path);
  // The object's render for the enclosing object, or null; exact is set when
  // it is current and made for this time and matrix.
  ANCachedObjectRender* FindObjectRender(bool* exact, uint32_t objectId, int32_t time,
                                         const ANMatrix& matrix, uint32_t enclosingId);
  LImage* StoreObjectRender(LImage& image, uint32_t objectId, int32_t time, const ANMatrix& matrix,
                            uint32_t enclosingId);
  // Frees the least recently used entries until n more bytes fit; never
  // once the frame's own entries alone are over the limit.
  bool MakeRoom(uint64_t n);
  void DropObjectRenders(uint32_t objectId);
  void MarkObjectRendersStale(uint32_t objectId);
  void DropCompositionFrames(const ANComposition* composition);
  // Drops every finished frame except the composition's with from <= time < to.
  void KeepCompositionFrames(const ANComposition* composition, int32_t from, int32_t to);
  // Frames of the current size the preview limit holds, less one, at least 0.
  int GetPreviewFrameCapacity(const ANComposition* composition) const;
  // Joins the jobs and drops every entry; without all, object renders stay
  // (marked not current).
  void Clear(bool all);
  void JoinJobs() { pool_.JoinAll(); }
  // Queues a job made while drawing; it starts or is dropped at the commit.
  void QueueJob(ANEffectRenderJob* job);
  // Deletes the queued jobs of a frame that is given up (cancelled).
  void DropPending();
  int PendingJobCount() const;

  // The delivery of a job's result (code 1; other codes are ignored). Runs
  // on the cache's thread from the window's message handler.
  void OnJobFinished(uint32_t code, uintptr_t unused, ANCachedObjectRender* entry);
  // A job's finished result, handed over on the job's thread: kept until the
  // window's message takes it. False when the window could not be told (the
  // entry stays the cache's).
  bool Deliver(ANCachedObjectRender* entry);
  // The cache whose window this is, or null.
  static ANFrameCache* FromWindow(HWND window);
  // Results delivered and not yet taken.
  int WaitingResultCount();

  bool IsObjectWithoutRoom(uint32_t objectId) const;
  bool IsOverBudget() const { return overBudget_ != 0; }
  int64_t PreviewLimit() const { return previewLimit_; }
  int64_t CacheLimit() const { return cacheLimit_; }
  void SetLimits(int64_t previewLimit, int64_t cacheLimit) {
    previewLimit_ = previewLimit;
    cacheLimit_ = cacheLimit;
  }
  uint64_t BytesHeld() const { return bytesHeld_; }
  uint64_t BytesUsedThisFrame() const { return bytesUsed_; }
  ANFrameCacheEntry* FirstEntry() const { return entries_; }
  ANCachedFrame* FirstFrame() const { return frames_; }
  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }
  HWND NotifyWindow() const { return window_; }
  int JobsStarted() const { return jobsStarted_; }
  int JobsFinished() const { return jobsFinished_; }

  // Receives AN_FRAME_CACHE_MESSAGE (wParam 1) when the last job of a frame
  // has delivered; null tells nobody.
  HWND ownerWindow = nullptr;
  uint8_t fullFrameCaching = 0;
  uint8_t backgroundJobs = 1;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void ResetForFrameSize(int width, int height);
  void PushFront(ANFrameCacheEntry* entry);
  void MoveToFront(ANFrameCacheEntry* entry);
  // Unlinks and deletes, taking its size off the bytes held.
  void DeleteEntry(ANFrameCacheEntry* entry);
  template <class Pred>
  void DeleteEntriesIf(Pred pred);
  LImage* StoreOrScratch(ANFrameCacheEntry* entry, LImage& into, LImage& image);

  HWND window_ = nullptr;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  double viewZoom_ = 1.0;
  double viewOffsetX_ = 0;
  double viewOffsetY_ = 0;
  ANFrameCacheEntry* entries_ = nullptr;
  ANCachedFrame* frames_ = nullptr;
  int64_t previewLimit_ = 0;
  int64_t cacheLimit_ = 0;
  uint64_t bytesUsed_ = 0;
  uint64_t bytesHeld_ = 0;
  uint8_t overBudget_ = 0;
  LArray<uint32_t> withoutRoom_;
  LImage scratch_;
  // Unlinks the entry from the delivered results; false when it is not one.
  bool TakeDelivered(ANCachedObjectRender* entry);

  ANEffectRenderJob* pending_ = nullptr;
  // Results of jobs waiting for their message, linked through next; the
  // lock guards the list against the pool's threads.
  SRWLOCK deliveredLock_ = SRWLOCK_INIT;
  ANFrameCacheEntry* delivered_ = nullptr;
  LThreadPool pool_;
  int jobsStarted_ = 0;
  int jobsFinished_ = 0;
};

// The editor's one frame cache, made on first use on the calling thread.
ANFrameCache& GetEditorFrameCache();
