// The frames preview playback shows. The timeline decides which frame is
// due; the application installs the maker of those frames, which pulls them
// through the same chain as export (the composition source behind the
// render-ahead node), so that preview and export draw with one road. The
// base class is the stand-in while none is installed: it makes no frame
// and says so.
#pragma once

#include <cstdint>
#include <vector>

class ANComposition;

class ANPlaybackFrames {
 public:
  virtual ~ANPlaybackFrames() = default;
  // Builds the chain for the composition from the time; false when it
  // cannot be made (playback then runs on the clock with no frames).
  virtual bool Begin(ANComposition* composition, int32_t startMs) {
    (void)composition, (void)startMs;
    return false;
  }
  // The frame due at ms: pulled through the chain (frames before it that
  // came too late are passed over); false when none came.
  virtual bool ShowFrameAt(int32_t ms) {
    (void)ms;
    return false;
  }
  // Takes from the chain, without waiting, the frames it has drawn up to
  // the one due at ms, letting go of those due before it, so that showing
  // that frame when its time comes finds it drawn. Playback calls it while
  // it waits for the frame's time.
  virtual void PrepareFrameAt(int32_t ms) { (void)ms; }
  // Ends the chain (the cached frames stay).
  virtual void End() {}

  // The preview cache of cached playback (play mode 2): frames the chain
  // drew, kept by their time for the composition at the size drawn. How
  // many frames it can take (the preview memory limit over a frame's
  // bytes, less one); -1 when there is no cache.
  virtual int32_t CacheCapacity() { return -1; }
  // Drops the kept frames whose time is outside [startMs, endMs).
  virtual void KeepCachedFrames(int32_t startMs, int32_t endMs) { (void)startMs, (void)endMs; }
  virtual bool IsFrameCached(int32_t ms) const {
    (void)ms;
    return false;
  }
  // Draws the frame at ms through the chain, keeps it and shows it; false
  // when none came or the cache is full.
  virtual bool CacheFrameAt(int32_t ms) {
    (void)ms;
    return false;
  }
  // Appends the times of the kept frames of the composition, ascending
  // (none when the cache holds another composition's): the ruler marks
  // them.
  virtual void CachedFrameTimes(const ANComposition* composition, std::vector<int32_t>* times) const {
    (void)composition, (void)times;
  }
};
