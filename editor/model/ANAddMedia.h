// Adding media files to the project: each file is probed as a video, a sound
// and an image in turn, its derived files are made through the media cache,
// and the file is held open so that no other program changes it while the
// project uses it. Files that can't be added get a message each.
#pragma once

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LFileList.h"
#include "gen/LResult.h"

class ANMediaCache;
class ANMediaItem;
class ANProject;
class LCancelCheck;
class LVideoPacketIndex;


// The files that could not be added, each with its message; the newest first.
class MediaErrorList {
 public:
  MediaErrorList() = default;
  ~MediaErrorList() { Clear(); }
  MediaErrorList(const MediaErrorList&) = delete;
  MediaErrorList& operator=(const MediaErrorList&) = delete;

  // Replaces the message of a path already listed.
  void Set(const wchar_t* path, const wchar_t* message);
  // The message of the path (compared exactly), else the default.
  const wchar_t* Find(const wchar_t* path, const wchar_t* fallback) const;
  void Clear();
  int Count() const;

  struct Entry {
    Entry* next;
    wchar_t path[260];
    wchar_t message[260];
  };
  const Entry* First() const { return first_; }

 private:
  Entry* first_ = nullptr;
};

// What a probe works with.
struct ANMediaContext {
  MediaErrorList* errors;
  ANMediaCache* cache;
  // Where a video that can't be indexed is converted to (the setting
  // "ConvertedVideoFolder"); none: the cache folder.
  const wchar_t* convertedFolder = nullptr;
};

// The frame size of an image item: fitted into 1280 x 720 keeping the aspect.
void FitImageFrame(int width, int height, int* fittedWidth, int* fittedHeight);

// The item of the file, held open against writers; null (with a message,
// unless the user cancelled) when it can't be added.
ANMediaItem* OpenMediaFile(LCancelCheck& progress, ANMediaContext& context, const wchar_t* path);

struct ANAddMediaJob {
  MediaErrorList* errors;
  ANMediaCache* cache;
  const FileListNode* files;
  LArray<ANMediaItem*>* added;               // the items made, which the caller owns
  const wchar_t* convertedFolder = nullptr;  // as ANMediaContext's
};
// L_DONE, or L_CANCELLED when the user cancelled.
LResult AddMediaFiles(LCancelCheck& progress, const ANAddMediaJob& job);

// After a project was loaded: lists its media files that can't be added
// and holds the others open; the holds of files no item uses any more go.
// The project's video items get their packet index (built into the cache
// when it had none). L_DONE, or L_CANCELLED.
LResult CheckProjectMedia(MediaErrorList* errors, ANMediaCache* cache, const ANProject& project, LCancelCheck& progress,
                          const wchar_t* convertedFolder = nullptr);

// The packet index the cache keeps for a video file and the file it belongs
// to (the video itself, or its converted copy) into mediaPath260. False when
// the cache has none that loads (a damaged index file counts as none, so
// that the index is built again).
bool FindCachedVideoIndex(ANMediaCache& cache, const wchar_t* path, LCancelCheck& progress, LVideoPacketIndex* index,
                          wchar_t* mediaPath260);
