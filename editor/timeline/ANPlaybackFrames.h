// The frames preview playback shows. The timeline decides which frame is
// due; the application installs the maker of those frames, which pulls them
// through the same chain as export (the composition source behind the
// render-ahead node), so that preview and export draw with one road. The
// base class is the stand-in while none is installed: it makes no frame
// and says so.
#pragma once

#include <cstdint>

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
  // Ends the chain.
  virtual void End() {}
};
