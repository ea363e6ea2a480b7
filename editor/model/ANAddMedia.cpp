#include "model/ANAddMedia.h"

#include <cwchar>
#include <memory>
#include <new>

#include "audio/LAudioFile.h"
#include "audio/LAudioTask.h"
#include "audio/LSampleConvert.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LStringArray.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "media/LAudioTransfer.h"
#include "media/LIndexedVideo.h"
#include "media/LVideoInput.h"
#include "media/LVideoOutputSettings.h"
#include "media/LVideoPacketIndex.h"
#include "model/ANMediaCache.h"
#include "model/ANModelHooks.h"
#include "model/ANProject.h"

namespace {

const wchar_t* const kSoundExtensions[] = {
    L".wav", L".cda", L".mp3",  L".mid", L".ogg", L".flac", L".aac", L".m4a",  L".caf", L".shn",
    L".mpc", L".wma", L".aifc", L".moh", L".qcp", L".mp2",  L".aif", L".aiff", L".au",  L".ra",
    L".ram", L".rmj", L".spx",  L".voc", L".wv",  L".gsm",  L".amr", L".ape",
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

// A cache entry of the kind for source whose file write() fills: added
// when write succeeds, its file deleted otherwise.
template <class Write>
bool WriteCacheEntry(ANMediaCache& cache, const wchar_t* source, int32_t kind, Write&& write, wchar_t* cached260) {
  ANMediaCacheEntry* entry = cache.MakeEntry(source, kind);
  if (!entry) return false;
  const bool written = write(entry->cached) && cache.AddEntry(*entry);
  if (written && cached260) CopyStringBoundedW260(entry->cached, cached260);
  if (!written) RemoveFile(entry->cached);
  delete entry;
  return written;
}

// Builds the packet index of a video (converting it first when it can't be
// indexed) and keeps it, and the converted copy, in the cache.
bool BuildVideoIndex(LCancelCheck& progress, ANMediaContext& context, const wchar_t* path, LVideoPacketIndex* index,
                     wchar_t* mediaPath260) {
  ANMediaCache& cache = *context.cache;
  const wchar_t* folder = context.convertedFolder && context.convertedFolder[0] ? context.convertedFolder
                                                                                : cache.Folder();
  LVideoOutputSettings settings(L_OUTPUT_MP4, L_VIDEO_OUTPUT_SECTION);
  LIndexOrConvertRequest request;
  request.sourcePath = path;
  request.folder = folder;
  request.settings = &settings;
  request.index = index;
  if (IndexOrConvertVideo(progress, request) != L_DONE) return false;
  CopyStringBoundedW260(request.mediaPath[0] ? request.mediaPath : path, mediaPath260);
  if (_wcsicmp(mediaPath260, path) != 0) {
    ANMediaCacheEntry converted;
    CopyStringBoundedW260(path, converted.source);
    CopyStringBoundedW260(mediaPath260, converted.cached);
    converted.kind = AN_CACHE_CONVERTED_VIDEO;
    cache.AddEntry(converted);
  }
  return WriteCacheEntry(
      cache, mediaPath260, AN_CACHE_VIDEO_INDEX,
      [&](const wchar_t* file) { return SaveVideoPacketIndex(*index, progress, file) == L_DONE; }, nullptr);
}

// A video's sound, ended where it may last at most: a decoder that keeps
// reporting more sound past the end of its file (silence it still owes, a
// length that never settles) would otherwise fill the disk with it.
class CappedSoundStream : public LSampleFilter {
 public:
  CappedSoundStream(const LSampleStreamRef& upstream, int32_t maxFrames)
      : LSampleFilter(upstream),
        maxFrames_(maxFrames) {}
  void Read(float* dst, int frames) override { upstream_->Read(dst, frames); }
  int32_t GetLength() override {
    const int32_t length = LSampleFilter::GetLength();
    return length < maxFrames_ ? length : maxFrames_;
  }
  bool IsOpenEnded() override { return LSampleFilter::IsOpenEnded() && GetPosition() < maxFrames_; }

 private:
  int32_t maxFrames_;
};

// The video's sound as a 16-bit stereo (or mono) WAV file in the cache;
// false when there is no sound or it could not be written. *cancelled tells
// a cancel apart.
bool CacheVideoSound(LCancelCheck& progress, ANMediaCache& cache, const wchar_t* path, int32_t videoMs, wchar_t* wav260,
                     bool* cancelled) {
  *cancelled = false;
  if (cache.FindEntry(path, AN_CACHE_SOUND, wav260) && PathExists(wav260)) return true;
  LSampleStreamRef sound = OpenVideoFileAudio(&progress, path);
  if (progress.IsCancelled()) {
    *cancelled = true;
    return false;
  }
  if (sound.IsBad()) return false;
  // A mono sound becomes stereo, more than two channels are mixed down.
  if (sound->Channels() != 2) {
    LChannelMapEffect stereo(2);
    sound = stereo.CreateStream(sound);
    if (sound.IsBad()) return false;
  }
  const int32_t rate = sound->Rate() > 0 ? sound->Rate() : 44100;
  // The sound may outlast the pictures by a second at most.
  const int64_t maxFrames = (int64_t(videoMs) + 1000) * rate / 1000;
  sound = LSampleStreamRef::FromPointer(
      new (std::nothrow) CappedSoundStream(sound, maxFrames < INT32_MAX ? int32_t(maxFrames) : INT32_MAX));
  if (sound.IsBad()) return false;
  LResult result = L_FAILED;
  const bool written = WriteCacheEntry(
      cache, path, AN_CACHE_SOUND,
      [&](const wchar_t* file) {
        LAudioTransferRequest request(path, sound, CreateWavFileSink(file, rate, 2));
        if (request.target.IsBad()) return false;
        result = TransferAudioToSink(progress, request);
        return result == L_DONE;
      },
      wav260);
  *cancelled = result == L_CANCELLED;
  return written;
}

ANMediaItem* ProbeVideoFile(LCancelCheck& progress, ANMediaContext& context, const wchar_t* path) {
  if (!IsVideoFileExtension(path) || !context.cache) return nullptr;
  ANMediaCache& cache = *context.cache;
  auto index = std::make_shared<LVideoPacketIndex>();
  wchar_t mediaPath[L_TEXT_BUFFER];
  if (!FindCachedVideoIndex(cache, path, progress, index.get(), mediaPath)) {
    if (progress.IsCancelled() || !BuildVideoIndex(progress, context, path, index.get(), mediaPath)) return nullptr;
  }
  const int32_t duration = index->durationMs >= 1 ? index->durationMs : 5000;
  LFrameSourceRef frames;
  if (!CreateIndexedVideoSource(*index, &frames, mediaPath) || !frames.IsGood()) return nullptr;
  const int width = frames->GetFormat().frameFormat.width;
  const int height = frames->GetFormat().frameFormat.height;
  frames.Reset();
  if (width <= 0 || height <= 0) return nullptr;

  wchar_t wav[L_TEXT_BUFFER];
  bool cancelled = false;
  const bool withSound = CacheVideoSound(progress, cache, path, duration, wav, &cancelled);
  if (cancelled) return nullptr;
  ANMediaVideo* item = new ANMediaVideo(path, width, height, duration);
  if (!item) return nullptr;
  if (withSound) {
    const LSampleStreamRef decoded = OpenWavFile(wav);
    if (!decoded.IsBad()) {
      item->SetAudioTrack(new ANMediaSound(path, decoded->Rate() > 0 ? decoded->Rate() : 44100,
                                           static_cast<uint8_t>(decoded->Channels()), decoded->GetLength()));
    }
  }
  item->index = std::move(index);
  if (_wcsicmp(mediaPath, path) != 0) CopyStringBoundedW260(mediaPath, item->mediaPath);
  MakeThumbnail(cache, path, *item);
  return item;
}

// The file's sound decoded into a 16-bit WAV file of the cache, at its own
// rate (44,100 Hz when unknown) and channel count.
bool CacheDecodedSound(LCancelCheck& progress, ANMediaCache& cache, const wchar_t* path, wchar_t* wav260) {
  LAudioImportContext context(progress);
  LResult opened = L_FAILED;
  LSampleStreamRef sound;
  OpenAudioFile(&opened, &sound, path, context);
  if (opened != L_DONE || sound.IsBad()) return false;
  const int32_t rate = sound->Rate() > 0 ? sound->Rate() : 44100;
  return WriteCacheEntry(
      cache, path, AN_CACHE_SOUND,
      [&](const wchar_t* file) {
        LStreamCopyTask task;
        task.name = path;
        task.source = sound;
        task.target = CreateWavFileSink(file, rate, sound->Channels());
        task.expectedMs = sound.GetLengthMs();
        if (task.target.IsBad()) return false;
        const LResult copied = RunStreamCopyTask(progress, task);
        // The sink writes the file's final sizes when it goes.
        task.target.Release();
        return copied == L_DONE;
      },
      wav260);
}

ANMediaItem* ProbeSoundFile(LCancelCheck& progress, ANMediaCache& cache, const wchar_t* path) {
  if (!IsSoundFileExtension(path)) return nullptr;
  wchar_t wav[L_TEXT_BUFFER];
  const bool cached = cache.FindEntry(path, AN_CACHE_SOUND, wav) && PathExists(wav);
  if (!cached && !CacheDecodedSound(progress, cache, path, wav)) return nullptr;
  const LSampleStreamRef decoded = OpenWavFile(wav);
  if (decoded.IsBad()) return nullptr;
  ANMediaSound* item = new (std::nothrow) ANMediaSound(path, decoded->Rate() > 0 ? decoded->Rate() : 44100,
                                                       static_cast<uint8_t>(decoded->Channels()), decoded->GetLength());
  if (!item) return nullptr;
  MakeThumbnail(cache, path, *item);
  return item;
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

// One probe's error reports, held back from the progress until the file's
// probes are done; everything else goes on to the progress at once.
class HeldReports : public LCancelCheckForwarder {
 public:
  explicit HeldReports(LCancelCheck& parent) : LCancelCheckForwarder(parent) {}

  void ReportError(const wchar_t* text) override {
    ++count_;
    if (text && !texts_.Add(text)) Target().ReportError(text);
  }

  // Reports what was held to the progress; false when nothing was.
  bool Release() {
    for (int32_t i = 0; i < texts_.count; ++i) Target().ReportError(texts_.items[i]);
    return count_ > 0;
  }

 private:
  LStringArray texts_;
  int count_ = 0;
};

}  // namespace

bool FindCachedVideoIndex(ANMediaCache& cache, const wchar_t* path, LCancelCheck& progress, LVideoPacketIndex* index,
                          wchar_t* mediaPath260) {
  wchar_t converted[L_TEXT_BUFFER];
  const bool isConverted = cache.FindEntry(path, AN_CACHE_CONVERTED_VIDEO, converted) && PathExists(converted);
  const wchar_t* media = isConverted ? converted : path;
  wchar_t file[L_TEXT_BUFFER];
  if (!cache.FindEntry(media, AN_CACHE_VIDEO_INDEX, file) || !PathExists(file)) return false;
  if (LoadVideoPacketIndex(index, progress, file) != L_DONE) return false;
  CopyStringBoundedW260(media, mediaPath260);
  return true;
}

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
  // The file is tried as a video, a sound and a picture. A file that one of
  // them adds shows no error of the others, and one that none adds shows
  // the errors of the first that had any (the component it misses, say),
  // not "The file type is not recognized." of the picture's after it.
  HeldReports asVideo(progress), asSound(progress), asImage(progress);
  ANMediaItem* item = ProbeVideoFile(asVideo, context, path);
  if (!item && !progress.IsCancelled()) item = ProbeSoundFile(asSound, *context.cache, path);
  if (!item && !progress.IsCancelled()) item = ProbeImageFile(asImage, *context.cache, path);
  if (!item) {
    if (progress.IsCancelled()) return nullptr;
    if (!asVideo.Release() && !asSound.Release()) asImage.Release();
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
  ANMediaContext context = {job.errors, job.cache, job.convertedFolder};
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

LResult CheckProjectMedia(MediaErrorList* errors, ANMediaCache* cache, const ANProject& project, LCancelCheck& progress,
                          const wchar_t* convertedFolder) {
  if (errors) errors->Clear();
  if (cache) cache->ReleaseUnusedFiles(project);
  LArray<ANMediaItem*> used;
  project.CollectUsedMedia(&used);
  ANMediaContext context = {errors, cache, convertedFolder};
  for (uint32_t i = 0; i < used.count; ++i) {
    ANMediaItem* m = used[i];
    if (m->type != AN_TYPE_MEDIA_IMAGE && m->type != AN_TYPE_MEDIA_VIDEO && m->type != AN_TYPE_MEDIA_SOUND) continue;
    ANMediaItem* probed = OpenMediaFile(progress, context, static_cast<const ANMediaFile*>(m)->path);
    // The project's video items take the index the probe found or built, so
    // that their objects draw through it.
    if (probed && m->type == AN_TYPE_MEDIA_VIDEO && probed->type == AN_TYPE_MEDIA_VIDEO) {
      ANMediaVideo* video = static_cast<ANMediaVideo*>(m);
      ANMediaVideo* found = static_cast<ANMediaVideo*>(probed);
      video->index = found->index;
      CopyStringBoundedW260(found->mediaPath, video->mediaPath);
    }
    delete probed;
    if (progress.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}
