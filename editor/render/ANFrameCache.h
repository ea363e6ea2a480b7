// The editor's cache of rendered frames.
//
// Not yet built: the composition renderer does not exist, so no frame is ever
// rendered or cached. The cache is empty by construction and Clear has
// nothing to drop; it is here so that the code that must empty the cache
// (reloading an undo snapshot) already does so.
#pragma once

class ANFrameCache {
 public:
  // Drops the cached frames and the held preview image; flag 0 keeps the
  // entries of kind 2, flag 1 drops everything. Nothing is cached yet.
  void Clear(int /*flag*/) {}
};

// The editor's one frame cache.
inline ANFrameCache& GetEditorFrameCache() {
  static ANFrameCache cache;
  return cache;
}
