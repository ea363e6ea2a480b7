/*
 * Keeps decoded images, frame sources and rendered object layers in one list, most recently used
 * first, and finished whole frames in a second list with its own limit. Find opens a pass: it
 * returns a kept frame or resets the pass counters that MakeRoom relies on. Lookups and stores
 * follow, and CommitPending starts the queued jobs and may keep the frame. A job renders on a pool
 * thread, puts its result on the delivered list and posts a message; the window's thread then
 * moves it into the entry list. Only the delivered list is guarded by the lock.
 */
#include "render/ANFrameCache.h"

#include <cwchar>

#include "gen/LMemory.h"
#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "render/ANEffectPass.h"

namespace {

const wchar_t kFrameCacheWindowClass[] = L"ANFrameCacheNotify";
constexpr int64_t kMegabyte = int64_t(1) << 20;

void RegisterCacheWindowClass(WNDPROC procedure) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kFrameCacheWindowClass;
  RegisterClassW(&windowClass);  // a second registration fails harmlessly
}

// Windows file names ignore case, so C:\A.PNG and c:\a.png match. Nothing else is normalised: a
// relative and a full path to one file count as different.
bool SamePath(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b) == 0; }

// A deep copy of a property list, or null when there is none or no memory.
template <class T>
T* CopyList(T* list) {
  return list ? static_cast<T*>(ANNode::Clone(list)) : nullptr;
}

}  // namespace

ANCachedImage::ANCachedImage(const wchar_t* imagePath, int32_t imageKey)
    : ANFrameCacheEntry(AN_CACHED_IMAGE),
      key(imageKey) {
  CopyStringBoundedW(imagePath, path, 260);
}

ANCachedFrameSource::ANCachedFrameSource(const wchar_t* sourcePath, const LFrameSourceRef& handle)
    : ANFrameCacheEntry(AN_CACHED_FRAME_SOURCE),
      source(handle) {
  CopyStringBoundedW(sourcePath, path, 260);
}

ANCachedObjectRender::ANCachedObjectRender(uint32_t object, uint32_t enclosing, int32_t renderTime,
                                           const ANMatrix& placement)
    : ANFrameCacheEntry(AN_CACHED_OBJECT_RENDER),
      objectId(object),
      enclosingId(enclosing),
      matrix(placement),
      time(renderTime) {}

// Takes a snapshot of all that Run needs, with the bounds already worked out for the time and the
// lists cloned, because the object may be edited while the job's thread is drawing.
ANEffectRenderJob* ANEffectRenderJob::Create(HWND notifyWindow, const LImage& layer, ANObject* object,
                                             int32_t time, const ANMatrix& matrix,
                                             uint32_t enclosingId) {
  ANEffectRenderJob* job = new ANEffectRenderJob();
  if (!job) return nullptr;
  job->window = notifyWindow;
  job->time = time;
  job->objectId = object->objectId;
  job->matrix = matrix;
  job->enclosingId = enclosingId;
  job->bounds = object->GetBoundsAt(time);
  ANEffectList* effects = object->GetEffects();
  ANMaskList* masks = object->GetMasks();
  job->effects = CopyList(effects);
  job->masks = CopyList(masks);
  // A null list is a valid "none", so a clone counts as failed only when its original exists.
  // Deleting the job frees whichever clone was made.
  if (!job->layer.Assign(layer) || (effects && !job->effects) || (masks && !job->masks)) {
    delete job;
    return nullptr;
  }
  return job;
}

ANEffectRenderJob::~ANEffectRenderJob() {
  // The pool deletes a job only after its thread has left Run.
  delete effects;
  delete masks;
}

// The job passes itself as the cancel check. The entry belongs to this method until Deliver, and a
// pass that ends in anything but a finished layer delivers nothing.
void ANEffectRenderJob::Run() {
  ANCachedObjectRender* entry = new ANCachedObjectRender(objectId, enclosingId, time, matrix);
  if (!entry) return;
  // The cache outlives its jobs (it joins them before it goes), so its
  // window still names it here.
  ANFrameCache* cache = ANFrameCache::FromWindow(window);
  if (!cache || !ApplyObjectEffectsAndMasks(layer, *this, &entry->image, time, effects, masks, matrix, bounds)) {
    delete entry;
    return;
  }
  cache->Deliver(entry);
}

// Both limits together stay within half of the physical memory, and the preview within a quarter.
// With 2048 MB of memory and 1000 MB asked for each, half is 1024, so the preview gets 512 and the
// cache the remaining 512.
void ComputeCacheLimits(int64_t previewMegabytes, int64_t cacheMegabytes, uint64_t totalPhysical,
                        int64_t* previewLimit, int64_t* cacheLimit) {
  // The options accept up to 1,000,000 MB: the products need 64 bits.
  int64_t preview = (previewMegabytes > 0 ? previewMegabytes : 0) * kMegabyte;
  int64_t cache = (cacheMegabytes > 0 ? cacheMegabytes : 0) * kMegabyte;
  const int64_t half = static_cast<int64_t>(totalPhysical / 2);
  if (preview > half / 2) preview = half / 2;
  if (cache > half - preview) cache = half - preview;
  *previewLimit = preview;
  *cacheLimit = cache;
}

// Shrinks to fit 1280 x 720 and never enlarges. The height is tested after the width step has
// changed it: 1600 x 1600 becomes 1280 x 1280, then 720 x 720. A height of 0 takes aspect 1 to
// avoid the division.
void FitSizeTo720p(int width, int height, int* fittedWidth, int* fittedHeight) {
  const double aspect = height > 0 ? double(width) / height : 1.0;
  if (width > 1280) {
    width = 1280;
    height = static_cast<int>(width / aspect);
  }
  if (height > 720) {
    height = 720;
    width = static_cast<int>(aspect * 720);
  }
  *fittedWidth = width;
  *fittedHeight = height;
}

ANFrameCache::ANFrameCache() {
  ComputeCacheLimits(ReadSettingInt(L"Settings", L"PreviewRAMLimit", 1000),
                     ReadSettingInt(L"Settings", L"CacheRAMLimit", 1000), GetTotalPhysicalMemory(),
                     &previewLimit_, &cacheLimit_);
  RegisterCacheWindowClass(WindowProc);
  // A message-only window: it is never shown and serves to bring job results over to the thread
  // that creates it, which must therefore run a message loop.
  window_ = CreateWindowExW(0, kFrameCacheWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ANFrameCache::~ANFrameCache() {
  // Must come first: a running job looks the cache up through the window and adds to the delivered
  // list, so no worker may be left when these are taken down.
  pool_.JoinAll();
  DropPending();
  // Results whose messages are still on their way are freed here, on
  // whatever thread the cache goes: the messages then name nobody.
  while (ANFrameCacheEntry* entry = delivered_) {
    delivered_ = entry->next;
    delete entry;
  }
  if (window_) {
    // Cleared before the window goes, so that a message handled later finds no cache instead of a
    // dead pointer.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    // Only the window's own thread may destroy it; any other asks it to.
    if (GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId())
      DestroyWindow(window_);
    else
      PostMessageW(window_, WM_CLOSE, 0, 0);
  }
  while (ANCachedFrame* frame = frames_) {
    frames_ = frame->next;
    delete frame;
  }
  while (ANFrameCacheEntry* entry = entries_) {
    entries_ = entry->next;
    delete entry;
  }
}

LRESULT CALLBACK ANFrameCache::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != AN_FRAME_CACHE_MESSAGE) return DefWindowProcW(window, message, wParam, lParam);
  ANFrameCache* self = FromWindow(window);
  // Only a cast; nothing is read through the pointer until TakeDelivered has found the same
  // address in the list.
  ANCachedObjectRender* entry = reinterpret_cast<ANCachedObjectRender*>(lParam);
  // Only a result still waiting in the cache is taken; a message that names
  // nothing (its cache has gone, or its result was freed) is passed over.
  if (self && wParam == 1 && self->TakeDelivered(entry)) self->OnJobFinished(1, 0, entry);
  return 0;
}

// Also called on job threads. The answer is null before the constructor has stored the pointer and
// after the destructor has cleared it.
ANFrameCache* ANFrameCache::FromWindow(HWND window) {
  return window ? reinterpret_cast<ANFrameCache*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

// Called on a job's thread; the cache owns the entry from here on. It is linked before the message
// is posted, since the window's thread may handle the message at once and must find it. If posting
// fails, the entry stays in the list until the destructor frees it.
bool ANFrameCache::Deliver(ANCachedObjectRender* entry) {
  AcquireSRWLockExclusive(&deliveredLock_);
  entry->next = delivered_;
  delivered_ = entry;
  ReleaseSRWLockExclusive(&deliveredLock_);
  return PostMessageW(window_, AN_FRAME_CACHE_MESSAGE, 1, reinterpret_cast<LPARAM>(entry)) != FALSE;
}

// Finding the entry passes its ownership to the caller. The link is cleared because the entry list
// uses the same next field.
bool ANFrameCache::TakeDelivered(ANCachedObjectRender* entry) {
  bool found = false;
  AcquireSRWLockExclusive(&deliveredLock_);
  for (ANFrameCacheEntry** link = &delivered_; *link; link = &(*link)->next) {
    if (*link != entry) continue;
    *link = entry->next;
    entry->next = nullptr;
    found = true;
    break;
  }
  ReleaseSRWLockExclusive(&deliveredLock_);
  return found;
}

int ANFrameCache::WaitingResultCount() {
  int n = 0;
  AcquireSRWLockExclusive(&deliveredLock_);
  for (ANFrameCacheEntry* e = delivered_; e; e = e->next) ++n;
  ReleaseSRWLockExclusive(&deliveredLock_);
  return n;
}

// Overwrites the next field, so the entry must not be linked in another list. The byte counters
// are left to the caller.
void ANFrameCache::PushFront(ANFrameCacheEntry* entry) {
  entry->next = entries_;
  entries_ = entry;
}

// The list is singly linked, so the entry before this one is searched for and made to skip it.
void ANFrameCache::MoveToFront(ANFrameCacheEntry* entry) {
  if (entries_ == entry) return;
  for (ANFrameCacheEntry* e = entries_; e; e = e->next) {
    if (e->next == entry) {
      e->next = entry->next;
      break;
    }
  }
  PushFront(entry);
}

void ANFrameCache::DeleteEntry(ANFrameCacheEntry* entry) {
  for (ANFrameCacheEntry** link = &entries_; *link; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      break;
    }
  }
  const uint64_t size = entry->ByteSize();
  // The counter is unsigned: an entry larger than the count leaves 0 instead of wrapping round to
  // a huge number that would block every store.
  bytesHeld_ = bytesHeld_ > size ? bytesHeld_ - size : 0;
  delete entry;
}

// Walks by the address of each link, so removing the first entry needs no case of its own. The
// predicate must not change the list.
template <class Pred>
void ANFrameCache::DeleteEntriesIf(Pred pred) {
  ANFrameCacheEntry** link = &entries_;
  while (ANFrameCacheEntry* e = *link) {
    if (!pred(e)) {
      link = &e->next;
      continue;
    }
    *link = e->next;
    const uint64_t size = e->ByteSize();
    bytesHeld_ = bytesHeld_ > size ? bytesHeld_ - size : 0;
    delete e;
  }
}

void ANFrameCache::ResetForFrameSize(int width, int height) {
  frameWidth_ = width;
  frameHeight_ = height;
  viewZoom_ = 0;
  viewOffsetX_ = 0;
  viewOffsetY_ = 0;
  // Images and frame sources do not depend on the frame size or the view, so they stay.
  DeleteEntriesIf([](ANFrameCacheEntry* e) { return e->kind == AN_CACHED_OBJECT_RENDER; });
  while (ANCachedFrame* frame = frames_) {
    frames_ = frame->next;
    delete frame;
  }
}

// Starts a pass. A returned image still belongs to the cache and lasts until its frame is dropped;
// null means that the frame has to be drawn, with the counters ready for it.
LImage* ANFrameCache::Find(const ANComposition* composition, int32_t time, int frameWidth,
                           int frameHeight) {
  if (!backgroundJobs) pool_.JoinAll();
  jobsStarted_ = 0;
  jobsFinished_ = 0;
  // Object renders and whole frames are pictures of one size, zoom and offset, so a change in any
  // of these drops them all.
  if (frameWidth != frameWidth_ || frameHeight != frameHeight_ ||
      !NearlyEqualDouble(composition->viewZoom, viewZoom_) ||
      !NearlyEqualDouble(composition->viewOffsetX, viewOffsetX_) ||
      !NearlyEqualDouble(composition->viewOffsetY, viewOffsetY_)) {
    ResetForFrameSize(frameWidth, frameHeight);
    viewZoom_ = composition->viewZoom;
    viewOffsetX_ = composition->viewOffsetX;
    viewOffsetY_ = composition->viewOffsetY;
  }
  if (fullFrameCaching) {
    for (ANCachedFrame** link = &frames_; *link; link = &(*link)->next) {
      ANCachedFrame* frame = *link;
      if (frame->composition != composition || frame->time != time) continue;
      *link = frame->next;
      // Moved to the front because CommitPending drops frames from the end.
      frame->next = frames_;
      frames_ = frame;
      return &frame->image;
    }
  }
  bytesUsed_ = 0;
  // Counted afresh from the entries, which also drops what was charged for jobs whose results are
  // not in the list.
  bytesHeld_ = 0;
  overBudget_ = 0;
  withoutRoom_.SetCount(0);
  for (ANFrameCacheEntry* e = entries_; e; e = e->next) {
    e->used = 0;
    bytesHeld_ += e->ByteSize();
  }
  return nullptr;
}

// Makes n bytes fit by evicting from the end of the list. With limit 100, held 90, used 30 and n =
// 40, the entries this pass uses leave room (30 + 40), so eviction runs until at most 60 are held.
// With used 70 it could not succeed without evicting entries in use, so nothing is evicted.
bool ANFrameCache::MakeRoom(uint64_t n) {
  const uint64_t limit = cacheLimit_ > 0 ? uint64_t(cacheLimit_) : 0;
  if (bytesHeld_ + n <= limit) return true;
  // Once set, the flag lasts until Find clears it: later requests get room only if they fit
  // without eviction.
  if (overBudget_) return false;
  if (bytesUsed_ + n > limit) {
    overBudget_ = 1;
    return false;
  }
  // The least recently used entry is last. The list can run out before there is room, since jobs
  // already started are charged without having an entry.
  while (entries_) {
    ANFrameCacheEntry* last = entries_;
    while (last->next) last = last->next;
    DeleteEntry(last);
    if (bytesHeld_ + n <= limit) return true;
  }
  return false;
}

LImage* ANFrameCache::FindImage(const wchar_t* path, int32_t key) {
  for (ANFrameCacheEntry* e = entries_; e; e = e->next) {
    if (e->kind != AN_CACHED_IMAGE) continue;
    ANCachedImage* image = static_cast<ANCachedImage*>(e);
    if (!SamePath(image->path, path)) continue;
    // One path with another key is an outdated picture, so it is removed at once. Returning right
    // away matters, as the loop's entry is gone.
    if (image->key != key) {
      DeleteEntry(e);
      return nullptr;
    }
    MoveToFront(e);
    bytesUsed_ += e->ByteSize();
    e->used = 1;
    return &image->image;
  }
  return nullptr;
}

// Takes over the entry and the pixels of image; into must be the entry's own image. Without room
// the pixels go to the one scratch image, so that the caller can still draw, but that pointer
// holds good only until the next store that finds no room.
LImage* ANFrameCache::StoreOrScratch(ANFrameCacheEntry* entry, LImage& into, LImage& image) {
  // Read before the move, which takes the pixels away.
  const uint64_t size = image.GetDataSize64();
  if (!entry || !MakeRoom(size)) {
    delete entry;
    image.MoveTo(scratch_);
    return &scratch_;
  }
  image.MoveTo(into);
  entry->used = 1;
  bytesHeld_ += size;
  bytesUsed_ += size;
  PushFront(entry);
  return &into;
}

// With fit the image is reduced before its size is counted against the limit; if scaling fails, it
// is kept at full size.
LImage* ANFrameCache::StoreImage(LImage& image, const wchar_t* path, int32_t key, bool fit) {
  if (fit && image.IsValid()) {
    int width = 0, height = 0;
    FitSizeTo720p(image.width, image.height, &width, &height);
    if (width != image.width || height != image.height) {
      LImage reduced;
      if (LImage::ScaleTo(image, reduced, width, height, false, 1) == L_DONE) reduced.MoveTo(image);
    }
  }
  ANCachedImage* entry = new ANCachedImage(path, key);
  // Without an entry the reference still has to name something; StoreOrScratch does not use it in
  // that case.
  return StoreOrScratch(entry, entry ? entry->image : scratch_, image);
}

bool ANFrameCache::FindFrameSource(LFrameSourceRef* handle, const wchar_t* path) {
  for (ANFrameCacheEntry* e = entries_; e; e = e->next) {
    if (e->kind != AN_CACHED_FRAME_SOURCE) continue;
    ANCachedFrameSource* source = static_cast<ANCachedFrameSource*>(e);
    if (!SamePath(source->path, path)) continue;
    MoveToFront(e);
    bytesUsed_ += e->ByteSize();
    e->used = 1;
    handle->Assign(source->source);
    return true;
  }
  handle->Reset();
  return false;
}

// There is no scratch for sources: false means that the cache kept nothing and the caller has just
// its own handle.
bool ANFrameCache::StoreFrameSource(const LFrameSourceRef& handle, const wchar_t* path) {
  ANCachedFrameSource* entry = new ANCachedFrameSource(path, handle);
  if (!entry) return false;
  const uint64_t size = entry->ByteSize();
  if (!MakeRoom(size)) {
    delete entry;
    return false;
  }
  entry->used = 1;
  bytesHeld_ += size;
  bytesUsed_ += size;
  PushFront(entry);
  return true;
}

// Looks up by object and enclosing id alone and reports the rest in exact. A render made for time
// 500 is returned when 540 is asked for, with exact false, so the caller must check exact before
// taking it as up to date.
ANCachedObjectRender* ANFrameCache::FindObjectRender(bool* exact, uint32_t objectId, int32_t time,
                                                     const ANMatrix& matrix, uint32_t enclosingId) {
  *exact = false;
  for (ANFrameCacheEntry* e = entries_; e; e = e->next) {
    if (e->kind != AN_CACHED_OBJECT_RENDER) continue;
    ANCachedObjectRender* render = static_cast<ANCachedObjectRender*>(e);
    if (render->objectId != objectId || render->enclosingId != enclosingId) continue;
    MoveToFront(e);
    bytesUsed_ += e->ByteSize();
    e->used = 1;
    *exact = render->current && render->time == time && render->matrix.IsEqual(matrix);
    return render;
  }
  return nullptr;
}

LImage* ANFrameCache::StoreObjectRender(LImage& image, uint32_t objectId, int32_t time,
                                        const ANMatrix& matrix, uint32_t enclosingId) {
  ANCachedObjectRender* entry = new ANCachedObjectRender(objectId, enclosingId, time, matrix);
  return StoreOrScratch(entry, entry ? entry->image : scratch_, image);
}

// Removes the pictures themselves, whereas MarkObjectRendersStale keeps them.
void ANFrameCache::DropObjectRenders(uint32_t objectId) {
  DeleteEntriesIf([objectId](ANFrameCacheEntry* e) {
    return e->kind == AN_CACHED_OBJECT_RENDER &&
           static_cast<ANCachedObjectRender*>(e)->objectId == objectId;
  });
}

// The renders can still be found afterwards, but FindObjectRender no longer calls them exact, even
// at the same time and matrix.
void ANFrameCache::MarkObjectRendersStale(uint32_t objectId) {
  for (ANFrameCacheEntry* e = entries_; e; e = e->next)
    if (e->kind == AN_CACHED_OBJECT_RENDER &&
        static_cast<ANCachedObjectRender*>(e)->objectId == objectId)
      static_cast<ANCachedObjectRender*>(e)->current = 0;
}

// Frames are matched by the composition's address, so they have to go before another composition
// can be created at that address.
void ANFrameCache::DropCompositionFrames(const ANComposition* composition) {
  for (ANCachedFrame** link = &frames_; *link;) {
    ANCachedFrame* frame = *link;
    if (frame->composition != composition) {
      link = &frame->next;
      continue;
    }
    *link = frame->next;
    delete frame;
  }
}

// The range is half open: from 0 to 1000 keeps time 999 and drops 1000. Frames of every other
// composition are dropped too.
void ANFrameCache::KeepCompositionFrames(const ANComposition* composition, int32_t from, int32_t to) {
  for (ANCachedFrame** link = &frames_; *link;) {
    ANCachedFrame* frame = *link;
    if (frame->composition == composition && from <= frame->time && frame->time < to) {
      link = &frame->next;
      continue;
    }
    *link = frame->next;
    delete frame;
  }
}

// How many whole frames the preview limit holds, less one. With a limit of 1,048,576,000 bytes and
// frames of 8,294,400 bytes, 126.4 fit and the answer is 125. The frame rate cancels out, but a
// rate of 0 gives 0.
int ANFrameCache::GetPreviewFrameCapacity(const ANComposition* composition) const {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, frameWidth_, frameHeight_);
  const double frameBytes = double(info.GetDataSize64());
  const double rate = composition->format.frameRate;
  const double bytesPerSecond = frameBytes * rate;
  if (NearlyEqualDouble(bytesPerSecond, 0)) return 0;
  const double ms = double(previewLimit_) / bytesPerSecond * 1000;
  const double frames = ms / (1000 / rate);
  // A rate that is not a number, or a limit far beyond a tiny frame, would
  // not convert to a count.
  if (!(frames >= 1)) return 0;
  if (frames >= double(INT32_MAX)) return INT32_MAX - 1;
  return static_cast<int>(frames) - 1;
}

void ANFrameCache::Clear(bool all) {
  pool_.JoinAll();
  jobsStarted_ = 0;
  jobsFinished_ = 0;
  DeleteEntriesIf([all](ANFrameCacheEntry* e) { return all || e->kind != AN_CACHED_OBJECT_RENDER; });
  // The cast is valid because the line above has left nothing but object renders in the list.
  for (ANFrameCacheEntry* e = entries_; e; e = e->next) static_cast<ANCachedObjectRender*>(e)->current = 0;
  while (ANCachedFrame* frame = frames_) {
    frames_ = frame->next;
    delete frame;
  }
  scratch_.Clear();
}

// The cache owns the job from here on. Jobs are added in front, so CommitPending starts the last
// one queued first.
void ANFrameCache::QueueJob(ANEffectRenderJob* job) {
  job->nextPending = pending_;
  pending_ = job;
}

void ANFrameCache::DropPending() {
  while (ANEffectRenderJob* job = pending_) {
    pending_ = job->nextPending;
    delete job;
  }
}

int ANFrameCache::PendingJobCount() const {
  int n = 0;
  for (ANEffectRenderJob* job = pending_; job; job = job->nextPending) ++n;
  return n;
}

// Lists the objects whose jobs CommitPending refused; Find empties it when it opens a new pass.
bool ANFrameCache::IsObjectWithoutRoom(uint32_t objectId) const {
  for (uint32_t i = 0; i < withoutRoom_.count; ++i)
    if (withoutRoom_[i] == objectId) return true;
  return false;
}

// Starts the waiting jobs, then keeps the frame if it is complete. It relies on the byte counters
// of the pass that Find opened.
void ANFrameCache::CommitPending(const ANComposition* composition, int32_t time, const LImage& frame) {
  bool started = false;
  while (ANEffectRenderJob* job = pending_) {
    pending_ = job->nextPending;
    job->nextPending = nullptr;
    bool hasRender = false;
    // An object with a render in the list already takes up part of the limit, so its job starts
    // without asking for more.
    for (ANFrameCacheEntry* e = entries_; e && !hasRender; e = e->next)
      hasRender = e->kind == AN_CACHED_OBJECT_RENDER &&
                  static_cast<ANCachedObjectRender*>(e)->objectId == job->objectId;
    const uint64_t size = job->layer.GetDataSize64();
    if (!hasRender) {
      if (!MakeRoom(size)) {
        withoutRoom_.PushBack(job->objectId);
        delete job;
        continue;
      }
      // Charged when the job starts, by the size of its layer copy, so that stores made while it
      // runs cannot use up the room for its result.
      bytesHeld_ += size;
      bytesUsed_ += size;
    }
    ++jobsStarted_;
    started = true;
    pool_.StartWorker(job);  // a job whose thread cannot start is deleted there
  }
  // A job started now means that the frame was drawn without that job's result, so keeping it
  // would go on showing the old state.
  if (!fullFrameCaching || started) return;
  ANCachedFrame* kept = new ANCachedFrame();
  if (!kept) return;
  if (!kept->image.Assign(frame)) {
    delete kept;
    return;
  }
  kept->composition = composition;
  kept->time = time;
  kept->next = frames_;
  frames_ = kept;
  uint64_t count = 0;
  for (ANCachedFrame* f = frames_; f; f = f->next) ++count;
  // The kept frames share one size, as Find drops them all when it changes. Each commit adds one
  // frame, so dropping one is enough: three of 8,294,400 bytes against a limit of 20,000,000 leave
  // two. If not even one fits, the new frame itself goes.
  if (count * kept->image.GetDataSize64() > uint64_t(previewLimit_ > 0 ? previewLimit_ : 0)) {
    ANCachedFrame** link = &frames_;
    while ((*link)->next) link = &(*link)->next;
    delete *link;
    *link = nullptr;
  }
}

// Runs on the window's thread and takes over the entry, which must not be in the entry list yet,
// or the removal of the older renders would delete it.
void ANFrameCache::OnJobFinished(uint32_t code, uintptr_t, ANCachedObjectRender* entry) {
  if (code != 1) return;
  if (!entry) return;
  DeleteEntriesIf([entry](ANFrameCacheEntry* e) {
    if (e->kind != AN_CACHED_OBJECT_RENDER) return false;
    const ANCachedObjectRender* r = static_cast<const ANCachedObjectRender*>(e);
    return r->objectId == entry->objectId && r->enclosingId == entry->enclosingId;
  });
  entry->used = 1;
  PushFront(entry);
  // Its size was counted when its job started (the layer copy's).
  ++jobsFinished_;
  // The owner is told once, when the last started job is in, and not for every result.
  if (backgroundJobs && jobsFinished_ == jobsStarted_ && ownerWindow)
    PostMessageW(ownerWindow, AN_FRAME_CACHE_MESSAGE, 1, 0);
}

// Built at the first call, so the thread that makes this call owns the window and is the one that
// receives the job results.
ANFrameCache& GetEditorFrameCache() {
  static ANFrameCache cache;
  return cache;
}
