#include "render/ANFrameCache.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

constexpr int64_t kMB = int64_t(1) << 20;

TEST(ComputeCacheLimits, SettingsBoundedByPhysicalMemory) {
  struct Case {
    int64_t previewMB, cacheMB;
    uint64_t physical;
    int64_t preview, cache;
    const char* what;
  } cases[] = {
      {1000, 1000, uint64_t(2048) * kMB, 512 * kMB, 512 * kMB, "2 GB machine, defaults"},
      {1000, 1000, ~uint64_t(0), 1000 * kMB, 1000 * kMB, "memory unknown: settings stand"},
      {1000000, 1000000, uint64_t(64) << 30, int64_t(16) << 30, int64_t(16) << 30,
       "largest setting needs 64-bit products"},
      {100, 1000, uint64_t(2048) * kMB, 100 * kMB, 924 * kMB, "cache gets half less preview"},
      {0, 0, uint64_t(2048) * kMB, 0, 0, "zero"},
      {-5, -1, uint64_t(2048) * kMB, 0, 0, "negative settings count as 0"},
  };
  for (const Case& c : cases) {
    int64_t preview = -1, cache = -1;
    ComputeCacheLimits(c.previewMB, c.cacheMB, c.physical, &preview, &cache);
    EXPECT_EQ(preview, c.preview) << c.what;
    EXPECT_EQ(cache, c.cache) << c.what;
  }
}

TEST(FitSizeTo720p, KeepsAspectTruncating) {
  struct Case {
    int w, h, fw, fh;
  } cases[] = {
      {640, 480, 640, 480}, {1280, 720, 1280, 720}, {1920, 1080, 1280, 720},
      {2000, 1000, 1280, 640}, {1000, 2000, 360, 720}, {1281, 3, 1280, 2},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    FitSizeTo720p(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fh) << c.w << "x" << c.h;
  }
}

// A BGRA32 image of w x h (4 w h bytes) filled with one colour.
void MakeCachedImage(LImage* image, int w, int h, uint32_t bgra) {
  ASSERT_TRUE(image->Allocate(L_PIXEL_FORMAT_BGRA32, w, h));
  image->Fill(bgra);
}

ANComposition* NewCachedComposition() { return new ANComposition(L"C", 10000, 16, 9, 30); }

// Image entries named "a", "b", ... of 4,000 bytes each (10 x 100 BGRA32).
LImage* StoreNamed(ANFrameCache& cache, const wchar_t* name) {
  LImage image;
  MakeCachedImage(&image, 10, 100, 0xFF0000FF);
  return cache.StoreImage(image, name, 0, false);
}

bool Holds(ANFrameCache& cache, const wchar_t* name) {
  for (ANFrameCacheEntry* e = cache.FirstEntry(); e; e = e->next)
    if (e->kind == AN_CACHED_IMAGE && wcscmp(static_cast<ANCachedImage*>(e)->path, name) == 0)
      return true;
  return false;
}

TEST(ANFrameCache, EvictsLeastRecentlyUsedWithinTheLimit) {
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  ANFrameCache cache;
  cache.SetLimits(100 * kMB, 12000);  // room for three entries
  ASSERT_EQ(cache.Find(comp.get(), 0, 64, 36), nullptr);
  for (const wchar_t* name : {L"a", L"b", L"c"}) StoreNamed(cache, name);
  EXPECT_EQ(cache.BytesHeld(), 12000u);

  // Next frame: "a" is used again, so "b" is now the oldest.
  ASSERT_EQ(cache.Find(comp.get(), 33, 64, 36), nullptr);
  EXPECT_EQ(cache.BytesUsedThisFrame(), 0u);
  ASSERT_NE(cache.FindImage(L"A", 0), nullptr);  // paths compare without case
  LImage* stored = StoreNamed(cache, L"d");
  EXPECT_TRUE(Holds(cache, L"a"));
  EXPECT_FALSE(Holds(cache, L"b"));
  EXPECT_TRUE(Holds(cache, L"c"));
  EXPECT_TRUE(Holds(cache, L"d"));
  EXPECT_EQ(stored->width, 10);
  EXPECT_FALSE(cache.IsOverBudget());

  // One frame's own entries over the limit: the frame still gets its images
  // (from the scratch image), nothing of it is evicted, over budget is set.
  ASSERT_EQ(cache.Find(comp.get(), 66, 64, 36), nullptr);
  for (const wchar_t* name : {L"a", L"c", L"d"}) ASSERT_NE(cache.FindImage(name, 0), nullptr);
  LImage* scratch = StoreNamed(cache, L"e");
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(scratch->width, 10);
  EXPECT_TRUE(cache.IsOverBudget());
  EXPECT_FALSE(Holds(cache, L"e"));
  EXPECT_TRUE(Holds(cache, L"a") && Holds(cache, L"c") && Holds(cache, L"d"));
  // Over budget stops eviction for the rest of the frame, also for entries
  // this frame did not use.
  EXPECT_FALSE(cache.MakeRoom(1));
  ASSERT_EQ(cache.Find(comp.get(), 99, 64, 36), nullptr);
  EXPECT_FALSE(cache.IsOverBudget());
  EXPECT_TRUE(cache.MakeRoom(4000));
}

TEST(ANFrameCache, OneVideoFramePerPathAndStillsReducedTo720p) {
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  ANFrameCache cache;
  cache.SetLimits(100 * kMB, 100 * kMB);
  cache.Find(comp.get(), 0, 64, 36);
  LImage frame;
  MakeCachedImage(&frame, 8, 8, 0xFF00FF00);
  cache.StoreImage(frame, L"v.mp4", 40, false);
  EXPECT_NE(cache.FindImage(L"v.mp4", 40), nullptr);
  EXPECT_EQ(cache.FindImage(L"v.mp4", 80), nullptr);  // another time drops the one held
  EXPECT_EQ(cache.FindImage(L"v.mp4", 40), nullptr);
  EXPECT_EQ(cache.BytesHeld(), 0u);

  LImage big;
  MakeCachedImage(&big, 1920, 1080, 0xFF123456);
  LImage* stored = cache.StoreImage(big, L"big.png", 0, true);
  EXPECT_EQ(stored->width, 1280);
  EXPECT_EQ(stored->height, 720);
}

TEST(ANFrameCache, NewFrameSizeOrViewDropsRendersAndFramesOnly) {
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  ANFrameCache cache;
  cache.SetLimits(100 * kMB, 100 * kMB);
  cache.fullFrameCaching = 1;
  ANMatrix m;
  struct Change {
    int width, height;
    double zoom, offsetX;
    bool drops;
  } changes[] = {
      {64, 36, 1.0, 0, false}, {65, 36, 1.0, 0, true}, {65, 37, 1.0, 0, true},
      {65, 37, 2.0, 0, true},  {65, 37, 2.0, 3, true}, {65, 37, 2.0, 3, false},
  };
  LImage finished;
  MakeCachedImage(&finished, 4, 4, 0);
  cache.Find(comp.get(), 0, 64, 36);
  StoreNamed(cache, L"still");
  for (const Change& c : changes) {
    LImage layer;
    MakeCachedImage(&layer, 4, 4, 0x80808080);
    cache.StoreObjectRender(layer, 7, 0, m, 0);
    cache.CommitPending(comp.get(), 500, finished);
    comp->viewZoom = c.zoom;
    comp->viewOffsetX = c.offsetX;
    cache.Find(comp.get(), 1000, c.width, c.height);
    bool exact = false;
    EXPECT_EQ(cache.FindObjectRender(&exact, 7, 0, m, 0) == nullptr, c.drops) << c.width;
    EXPECT_EQ(cache.FirstFrame() == nullptr, c.drops) << c.width;
    EXPECT_TRUE(Holds(cache, L"still"));
    cache.DropObjectRenders(7);
    cache.DropCompositionFrames(comp.get());
  }
}

TEST(ANFrameCache, ObjectRenderLookup) {
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  ANFrameCache cache;
  cache.SetLimits(100 * kMB, 100 * kMB);
  cache.Find(comp.get(), 0, 64, 36);
  ANMatrix m, moved;
  moved.Translate(1, 0);
  LImage layer;
  MakeCachedImage(&layer, 4, 4, 0x80808080);
  cache.StoreObjectRender(layer, 7, 100, m, 3);
  struct Case {
    uint32_t object, enclosing;
    int32_t time;
    const ANMatrix* matrix;
    bool found, exact;
  } cases[] = {
      {7, 3, 100, &m, true, true},      {7, 3, 200, &m, true, false},
      {7, 3, 100, &moved, true, false}, {7, 0, 100, &m, false, false},
      {8, 3, 100, &m, false, false},
  };
  for (const Case& c : cases) {
    bool exact = !c.exact;
    EXPECT_EQ(cache.FindObjectRender(&exact, c.object, c.time, *c.matrix, c.enclosing) != nullptr,
              c.found);
    EXPECT_EQ(exact, c.exact);
  }
  cache.MarkObjectRendersStale(7);
  bool exact = true;
  EXPECT_NE(cache.FindObjectRender(&exact, 7, 100, m, 3), nullptr);
  EXPECT_FALSE(exact);
  // Clear without "all" keeps renders (not current) and drops the rest.
  StoreNamed(cache, L"still");
  cache.Clear(false);
  EXPECT_FALSE(Holds(cache, L"still"));
  EXPECT_NE(cache.FindObjectRender(&exact, 7, 100, m, 3), nullptr);
  cache.Clear(true);
  EXPECT_EQ(cache.FirstEntry(), nullptr);
}

TEST(ANFrameCache, FullFrameCachingKeepsFramesWithinThePreviewLimit) {
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  ANFrameCache cache;
  // Frames of 64 x 36 hold 9,216 bytes; the preview limit holds two.
  cache.SetLimits(2 * 9216, 100 * kMB);
  cache.fullFrameCaching = 1;
  EXPECT_EQ(cache.GetPreviewFrameCapacity(comp.get()), 0);
  for (int32_t t : {0, 33, 66}) {
    ASSERT_EQ(cache.Find(comp.get(), t, 64, 36), nullptr);
    LImage frame;
    MakeCachedImage(&frame, 64, 36, 0xFF000000 | uint32_t(t));
    cache.CommitPending(comp.get(), t, frame);
  }
  EXPECT_EQ(cache.Find(comp.get(), 0, 64, 36), nullptr);  // the oldest went
  LImage* again = cache.Find(comp.get(), 33, 64, 36);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetBits()[0], 33);
  EXPECT_EQ(cache.FirstFrame()->time, 33);  // a hit moves to the front
  EXPECT_EQ(cache.GetPreviewFrameCapacity(comp.get()), 1);  // 2 frames' room, less one
  cache.KeepCompositionFrames(comp.get(), 60, 100);
  ASSERT_NE(cache.FirstFrame(), nullptr);
  EXPECT_EQ(cache.FirstFrame()->time, 66);
  EXPECT_EQ(cache.FirstFrame()->next, nullptr);
}

// The frames the preview limit holds, from the frame size and the rate; a
// limit far beyond a tiny frame, or a rate that is not a number, stays within
// the count's range instead of wrapping round.
TEST(ANFrameCache, PreviewFrameCapacityStaysInRange) {
  struct Case {
    int64_t preview;
    int w, h;
    double rate;
    int want;
  } cases[] = {
      {10 * 9216, 64, 36, 25, 9},
      {9216, 64, 36, 25, 0},
      {9216 - 1, 64, 36, 25, 0},
      {10 * 9216, 64, 36, 0, 0},
      {int64_t(1) << 40, 1, 1, 30, INT32_MAX - 1},
      {10 * 9216, 64, 36, std::nan(""), 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ANComposition> comp(NewCachedComposition());
    comp->format.frameRate = c.rate;
    ANFrameCache cache;
    cache.SetLimits(c.preview, 100 * kMB);
    cache.Find(comp.get(), 0, c.w, c.h);
    EXPECT_EQ(cache.GetPreviewFrameCapacity(comp.get()), c.want) << c.preview << " " << c.rate;
  }
}

// A hidden top-level window that counts the cache's notifications.
struct OwnerWindow {
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == AN_FRAME_CACHE_MESSAGE) {
      OwnerWindow* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
      if (self && wp == 1 && lp == 0) ++self->notified;
      return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
  }
  OwnerWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KFrameCacheOwner";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~OwnerWindow() { DestroyWindow(window); }
  // Pumps the thread's messages until told or a minute passed.
  bool WaitForNotice() {
    const DWORD start = GetTickCount();
    while (notified == 0 && GetTickCount() - start < 60000) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return notified > 0;
  }
  HWND window = nullptr;
  int notified = 0;
};

// A shape with one rectangular mask over its left half.
ANObjectShape* MaskedShape() {
  ANObjectShape* shape = new ANObjectShape(L"Shape");
  shape->GetShapePath()->SetRectangle(0, 0, 16, 16);
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 8, 16});
  ANPropertyNode::AppendChild(mask, &shape->GetMasks()->children);
  return shape;
}

TEST(ANFrameCache, JobsDeliverToTheirWindowAndTellTheOwner) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  std::unique_ptr<ANObjectShape> shape(MaskedShape());
  OwnerWindow owner;
  ASSERT_NE(owner.window, nullptr);
  ANFrameCache cache;
  cache.SetLimits(100 * kMB, 100 * kMB);
  cache.ownerWindow = owner.window;
  ANMatrix m;
  LImage layer, finished;
  MakeCachedImage(&layer, 16, 16, 0xFFFFFFFF);
  MakeCachedImage(&finished, 64, 36, 0);

  cache.Find(comp.get(), 0, 64, 36);
  ANEffectRenderJob* job =
      ANEffectRenderJob::Create(cache.NotifyWindow(), layer, shape.get(), 0, m, 5);
  ASSERT_NE(job, nullptr);
  cache.QueueJob(job);
  cache.fullFrameCaching = 1;
  cache.CommitPending(comp.get(), 0, finished);
  EXPECT_EQ(cache.JobsStarted(), 1);
  EXPECT_EQ(cache.FirstFrame(), nullptr);  // a frame with started jobs is not kept
  ASSERT_TRUE(owner.WaitForNotice());
  EXPECT_EQ(cache.JobsFinished(), 1);

  bool exact = false;
  ANCachedObjectRender* render = cache.FindObjectRender(&exact, shape->objectId, 0, m, 5);
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(exact);
  ASSERT_EQ(render->image.width, 16);
  // Masked: the left half keeps its alpha, the right half is cleared.
  EXPECT_EQ(render->image.GetBits()[4 * 2 + 3], 255);
  EXPECT_EQ(render->image.GetBits()[4 * 12 + 3], 0);

  // A second delivery for the same object replaces the first.
  cache.Find(comp.get(), 33, 64, 36);
  cache.QueueJob(ANEffectRenderJob::Create(cache.NotifyWindow(), layer, shape.get(), 33, m, 5));
  cache.CommitPending(comp.get(), 33, finished);
  owner.notified = 0;
  ASSERT_TRUE(owner.WaitForNotice());
  int renders = 0;
  for (ANFrameCacheEntry* e = cache.FirstEntry(); e; e = e->next)
    if (e->kind == AN_CACHED_OBJECT_RENDER) ++renders;
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(cache.FindObjectRender(&exact, shape->objectId, 33, m, 5)->time, 33);
}

// A cache made on a thread of its own, which runs one job of a 1 MB layer,
// waits for it and ends before the result's message is read.
struct CacheOnAThread {
  ANComposition* comp = nullptr;
  ANObjectShape* shape = nullptr;
  ANFrameCache* cache = nullptr;
  int started = 0;

  static DWORD WINAPI Run(void* parameter) {
    CacheOnAThread& self = *static_cast<CacheOnAThread*>(parameter);
    self.cache = new ANFrameCache();
    self.cache->SetLimits(1024 * kMB, 1024 * kMB);
    self.cache->Find(self.comp, 0, 64, 36);
    LImage layer, finished;
    if (!layer.Allocate(L_PIXEL_FORMAT_BGRA32, 512, 512) || !finished.Allocate(L_PIXEL_FORMAT_BGRA32, 64, 36)) return 1;
    layer.Fill(0xFFFFFFFFu);
    ANMatrix m;
    self.cache->QueueJob(ANEffectRenderJob::Create(self.cache->NotifyWindow(), layer, self.shape, 0, m, 0));
    self.cache->CommitPending(self.comp, 0, finished);
    self.started = self.cache->JobsStarted();
    // Waits until the result's message is in this thread's queue, without
    // taking it (joining at once would cancel the job).
    const DWORD wait = MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_POSTMESSAGE);
    self.cache->JoinJobs();
    return wait == WAIT_OBJECT_0 ? 0 : 2;
  }
};

// A cache that goes on another thread than its own still frees the results
// whose messages nobody will read.
TEST(ANFrameCache, ResultsOnTheirWayAreFreedOnAnyThread) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  std::unique_ptr<ANObjectShape> shape(MaskedShape());
  // The first run makes what a process makes once (window class, thread
  // slots); the others are measured. Other threads of the process (GDI+,
  // the system's own) may commit memory meanwhile, so the least growth of
  // three runs counts: a result that is never freed grows every run.
  int64_t lost = INT64_MAX;
  for (int run = 0; run < 4; ++run) {
    CacheOnAThread work;
    work.comp = comp.get();
    work.shape = shape.get();
    const uint64_t before = ktest::CommittedPrivateBytes();
    HANDLE thread = CreateThread(nullptr, 0, CacheOnAThread::Run, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(work.started, 1);
    delete work.cache;
    if (run > 0) lost = std::min(lost, int64_t(ktest::CommittedPrivateBytes()) - int64_t(before));
  }
  // The result holds 1 MB.
  EXPECT_LT(lost, 512 * 1024) << "lost " << lost << " bytes";
}

TEST(ANFrameCache, JobsWithoutRoomAreDroppedUnlessTheObjectHasARender) {
  std::unique_ptr<ANComposition> comp(NewCachedComposition());
  std::unique_ptr<ANObjectShape> shape(MaskedShape());
  ANFrameCache cache;
  cache.SetLimits(100 * kMB, 1000);  // less than one 16 x 16 layer
  ANMatrix m;
  LImage layer, finished;
  MakeCachedImage(&layer, 16, 16, 0xFFFFFFFF);
  MakeCachedImage(&finished, 64, 36, 0);
  cache.Find(comp.get(), 0, 64, 36);
  cache.QueueJob(ANEffectRenderJob::Create(cache.NotifyWindow(), layer, shape.get(), 0, m, 0));
  cache.CommitPending(comp.get(), 0, finished);
  EXPECT_EQ(cache.JobsStarted(), 0);
  EXPECT_EQ(cache.PendingJobCount(), 0);
  EXPECT_TRUE(cache.IsObjectWithoutRoom(shape->objectId));
  cache.Find(comp.get(), 33, 64, 36);
  EXPECT_FALSE(cache.IsObjectWithoutRoom(shape->objectId));  // until the next frame begins

  // With a render already held (for any enclosing object) the job starts.
  cache.SetLimits(100 * kMB, 100 * kMB);
  LImage old;
  MakeCachedImage(&old, 2, 2, 0);
  cache.StoreObjectRender(old, shape->objectId, 0, m, 9);
  cache.SetLimits(100 * kMB, 1000);
  cache.QueueJob(ANEffectRenderJob::Create(cache.NotifyWindow(), layer, shape.get(), 0, m, 0));
  cache.CommitPending(comp.get(), 33, finished);
  EXPECT_EQ(cache.JobsStarted(), 1);
  EXPECT_FALSE(cache.IsObjectWithoutRoom(shape->objectId));
  cache.JoinJobs();
}

}  // namespace
