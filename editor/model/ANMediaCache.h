// The media cache: files derived from imported media (decoded sound,
// thumbnails, video indexes) kept in a hidden folder, found again by source
// path and kind, and listed across runs in "cachelist.sdf". Alongside it, the
// table of media files held open so that other programs can't change them
// while the project uses them.
#pragma once

#include <windows.h>

#include <cstdint>

class ANProject;
struct IStream;

// The kinds of cached files, with their extensions.
enum : int32_t {
  AN_CACHE_SOUND = 0,        // ".wav": decoded sound
  AN_CACHE_THUMBNAIL = 1,    // ".bmp": thumbnail
  AN_CACHE_VIDEO_INDEX = 2,  // ".sdf": the packet index of a video file (keyed by the file it indexes)
  // A video's converted copy (an intermediate file made where the video
  // itself can't be indexed), which may lie outside the cache folder (the
  // "ConvertedVideoFolder"); the cache never deletes one outside its folder.
  AN_CACHE_CONVERTED_VIDEO = 3,
};

struct ANMediaCacheEntry {
  ANMediaCacheEntry* next = nullptr;
  wchar_t source[260] = {};
  wchar_t cached[260] = {};
  int32_t kind = -1;
};

// What a clean-up reports: the message box text and title.
void FormatCleanCacheMessage(int deleted, wchar_t* text260, wchar_t* title260);

class ANMediaCache {
 public:
  // folder: the "DefaultCacheFolder" setting; keptMB: "KeptCacheSize". When
  // the folder is not writable the temporary folder is used; the cache is
  // its hidden "KestrovaCache" folder. Reads the list.
  ANMediaCache(const wchar_t* folder, int keptMB);
  // Writes the list (trimming the cache to the kept size).
  ~ANMediaCache();
  ANMediaCache(const ANMediaCache&) = delete;
  ANMediaCache& operator=(const ANMediaCache&) = delete;

  const wchar_t* Folder() const { return folder_; }
  // The cached file of (source, kind) into cached260; the entry becomes the
  // most recently used. False when there is none.
  bool FindEntry(const wchar_t* source, int32_t kind, wchar_t* cached260);
  // FindEntry, and the cached file exists.
  bool IsCached(const wchar_t* source, int32_t kind);
  // A new entry with a unique cached file path in the cache folder, not in
  // the list yet; null when no name could be made. The caller deletes it.
  ANMediaCacheEntry* MakeEntry(const wchar_t* source, int32_t kind);
  // Holds the cached file open (shared) and puts a copy of the entry first.
  bool AddEntry(const ANMediaCacheEntry& entry);

  // Holds the file open for reading. Without writers only reading is shared,
  // so no other program can write it; a file held with writers is then held
  // again without. False when it can't be opened so.
  bool HoldFile(const wchar_t* path, bool allowWriters);
  // Lets go of the files held without writers that no media item of the
  // project uses; the cache's own files stay held.
  void ReleaseUnusedFiles(const ANProject& project);
  // Closes every held file.
  void ReleaseFiles();

  bool ReadList();
  // ReadList from a stream holding the list's bytes.
  bool ReadListFrom(IStream* stream);
  // Writes the kept entries, most recently used first, up to the kept size,
  // and deletes the cached files of the rest; frees the entries.
  bool WriteList();
  // Writes an empty list and deletes every file of the cache folder that no
  // entry uses; the number deleted.
  int Clean();

  // For tests: the entries, most recently used first.
  int CountEntries();

 private:
  struct HeldFile;
  bool IsOwnCachedFile(const wchar_t* path) const;
  void FreeEntries();
  bool WriteEntries(ANMediaCacheEntry** stoppedAt);

  wchar_t folder_[260] = {};
  wchar_t listPath_[260] = {};
  wchar_t canonicalFolder_[260] = {};  // full long form, no trailing separator
  int keptMB_ = 1000;
  ANMediaCacheEntry* entries_ = nullptr;
  HeldFile* held_ = nullptr;
  CRITICAL_SECTION entryLock_;
  CRITICAL_SECTION heldLock_;
};
