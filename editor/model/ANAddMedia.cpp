#include "model/ANAddMedia.h"

#include <cwchar>

#include "audio/LAudioFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "media/LVideoInput.h"
#include "model/ANMediaCache.h"
#include "model/ANModelHooks.h"
#include "model/ANProject.h"

namespace {

const wchar_t* const kSoundExtensions[] = {
    L".wav", L".cda", L".mp3", L".mid", L".ogg", L".flac", L".aac", L".m4a", L".caf", L".shn",
    L".mpc", L".wma", L".aifc", L".moh", L".qcp", L".mp2", L".aif", L".aiff", L".au", L".ra",
    L".ram", L".rmj", L".spx", L".voc", L".wv", L".gsm", L".amr", L".ape",
};

bool HasExtension(const wchar_t* path, const wchar_t* extension) {
  wchar_t own[L_TEXT_BUFFER];
  GetFileExtension(own, path);
  return _wcsicmp(own, extension) == 0;
}

bool IsSoundFileExtension(const wchar_t* path) {
  for (const wchar_t* extension : kSoundExtensions) {
    if (HasExtension(path, extension)) return true;
  }
  return false;
}

// Makes the thumbnail of the item's file unless the cache has it.
void MakeThumbnail(ANMediaCache& cache, const wchar_t* path, const ANMediaItem& item) {
  if (cache.IsCached(path, AN_CACHE_THUMBNAIL)) return;
  ANMediaCacheEntry* entry = cache.MakeEntry(path, AN_CACHE_THUMBNAIL);
  if (!entry) return;
  if (MakeMediaThumbnail(path, item, entry->cached)) {
    cache.AddEntry(*entry);
  } else {
    RemoveFile(entry->cached);
  }
  delete entry;
}

// Videos and sounds: the rest of each probe (index file, decoded sound,
// thumbnail, the item) waits for the video input, the readers of sound
// formats other than WAV and the media bin's sound items; no such file is
// accepted yet.
ANMediaItem* ProbeVideoFile(LCancelCheck& progress, const wchar_t* path) {
  if (!IsVideoFileExtension(path)) return nullptr;
  LVideoIndexInfo info;
  if (!OpenVideoForIndex(path, progress, &info)) return nullptr;
  return nullptr;
}

ANMediaItem* ProbeSoundFile(LCancelCheck& progress, ANMediaCache& cache, const wchar_t* path) {
  if (!IsSoundFileExtension(path)) return nullptr;
  wchar_t wav[L_TEXT_BUFFER];
  const bool decoded = cache.FindEntry(path, AN_CACHE_SOUND, wav) && PathExists(wav);
  const LSampleStreamRef sound = decoded ? OpenWavFile(wav) : OpenAudioFile(path, progress);
  if (sound.IsBad()) return nullptr;
  return nullptr;
}

ANMediaItem* ProbeImageFile(LCancelCheck& progress, ANMediaCache& cache, const wchar_t* path) {
  LImage image;
  LImageLoadRequest request;
  InitImageLoadRequest(&request, path, 0, nullptr, &image);
  if (LoadImageFileWithProgress(request, progress) != L_DONE || image.width <= 0 || image.height <= 0) {
    return nullptr;
  }
  int width = 0, height = 0;
  FitImageFrame(image.width, image.height, &width, &height);
  ANMediaImage* item = new ANMediaImage(path, width, height);
  if (!item) return nullptr;
  MakeThumbnail(cache, path, *item);
  return item;
}

}  // namespace

FileListNode::FileListNode(const wchar_t* filePath) { CopyStringBoundedW260(filePath ? filePath : L"", path); }

void MediaErrorList::Set(const wchar_t* path, const wchar_t* message) {
  if (!path) return;
  for (Entry* e = first_; e; e = e->next) {
    if (wcscmp(e->path, path) == 0) {
      CopyStringBoundedW260(message ? message : L"", e->message);
      return;
    }
  }
  Entry* e = new Entry;
  if (!e) return;
  CopyStringBoundedW260(path, e->path);
  CopyStringBoundedW260(message ? message : L"", e->message);
  e->next = first_;
  first_ = e;
}

const wchar_t* MediaErrorList::Find(const wchar_t* path, const wchar_t* fallback) const {
  for (const Entry* e = first_; e && path; e = e->next) {
    if (wcscmp(e->path, path) == 0) return e->message;
  }
  return fallback;
}

void MediaErrorList::Clear() {
  while (first_) {
    Entry* next = first_->next;
    delete first_;
    first_ = next;
  }
}

int MediaErrorList::Count() const {
  int n = 0;
  for (const Entry* e = first_; e; e = e->next) ++n;
  return n;
}

void FitImageFrame(int width, int height, int* fittedWidth, int* fittedHeight) {
  int64_t w = width, h = height;
  if (w > 1280 && w > 0) {
    h = (h * 1280 + w / 2) / w;
    w = 1280;
  }
  if (h > 720 && h > 0) {
    w = (w * 720 + h / 2) / h;
    h = 720;
  }
  *fittedWidth = static_cast<int>(w < 1 ? 1 : w);
  *fittedHeight = static_cast<int>(h < 1 ? 1 : h);
}

ANMediaItem* OpenMediaFile(LCancelCheck& progress, ANMediaContext& context, const wchar_t* path) {
  if (!path || !PathExists(path) || IsFolder(path)) {
    if (context.errors) context.errors->Set(path, L"File not found.");
    return nullptr;
  }
  if (HasExtension(path, L".apj")) {
    if (context.errors) context.errors->Set(path, L"Ignored project file.");
    return nullptr;
  }
  ANMediaItem* item = ProbeVideoFile(progress, path);
  if (!item) {
    if (progress.IsCancelled()) return nullptr;
    item = ProbeSoundFile(progress, *context.cache, path);
  }
  if (!item) {
    if (progress.IsCancelled()) return nullptr;
    item = ProbeImageFile(progress, *context.cache, path);
  }
  if (!item) {
    if (progress.IsCancelled()) return nullptr;
    if (context.errors) context.errors->Set(path, L"Failed to load the media file.");
    return nullptr;
  }
  if (!context.cache->HoldFile(path, false)) {
    if (context.errors) context.errors->Set(path, L"Failed to get exclusive read access to the media file.");
    delete item;
    return nullptr;
  }
  return item;
}

LResult AddMediaFiles(LCancelCheck& progress, const ANAddMediaJob& job) {
  if (job.errors) job.errors->Clear();
  if (job.added) job.added->SetCount(0);
  int n = 0;
  for (const FileListNode* f = job.files; f; f = f->next) ++n;
  if (n == 0) return L_DONE;
  ANMediaContext context = {job.errors, job.cache};
  int k = 0;
  for (const FileListNode* f = job.files; f; f = f->next, ++k) {
    if (progress.IsCancelled()) return L_CANCELLED;
    wchar_t name[L_TEXT_BUFFER];
    GetFileBaseName(f->path, name);
    progress.SetText(name, 0);
    progress.SetText(L"", 1);
    progress.SetText(L"", 2);
    ANMediaItem* item = nullptr;
    {
      LProgressRange share(progress, static_cast<double>(k) / n, 1.0 / n);
      item = OpenMediaFile(share, context, f->path);
    }
    progress.SetProgress(static_cast<double>(k + 1) / n);
    if (item && !(job.added && job.added->PushBack(item))) delete item;
  }
  return progress.IsCancelled() ? L_CANCELLED : L_DONE;
}

LResult CheckProjectMedia(MediaErrorList* errors, ANMediaCache* cache, const ANProject& project,
                          LCancelCheck& progress) {
  if (errors) errors->Clear();
  if (cache) cache->ReleaseUnusedFiles(project);
  LArray<ANMediaItem*> used;
  project.CollectUsedMedia(&used);
  ANMediaContext context = {errors, cache};
  for (uint32_t i = 0; i < used.count; ++i) {
    const ANMediaItem* m = used[i];
    if (m->type != AN_TYPE_MEDIA_IMAGE && m->type != AN_TYPE_MEDIA_VIDEO && m->type != AN_TYPE_MEDIA_SOUND) continue;
    delete OpenMediaFile(progress, context, static_cast<const ANMediaFile*>(m)->path);
    if (progress.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}
