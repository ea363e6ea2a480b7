#include "ANBackgroundRender.h"

#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <cwctype>
#include <memory>

#include "AppMediaCache.h"
#include "AppSettings.h"
#include "audio/ANSoundMix.h"
#include "audio/LWavFile.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "image/LImageFit.h"
#include "media/LEncodeJob.h"
#include "media/LFrameNodes.h"
#include "media/LRenderAheadSource.h"
#include "media/LVideoOutputSettings.h"
#include "model/ANAddMedia.h"
#include "model/ANMediaCache.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "render/ANCompositionSource.h"

namespace {

constexpr int32_t kMixRate = 44100;
constexpr int kMixChannels = 2;

// An output is written under a name of its own beside the target and takes
// the target's name only when the whole render succeeded: a failed or
// stopped render leaves nothing of its own behind, and a file that was at
// the target before is left as it was.
class StagedOutput {
 public:
  // False for a target that is a folder: it is never replaced.
  bool Prepare(const wchar_t* target) {
    if (IsFolder(target)) return false;
    wcsncpy(target_, target, MAX_PATH - 1);
    GetParentFolder(folder_, target);
    if (!folder_[0]) wcscpy(folder_, L".");
    return MakeUniqueFilePath(folder_, staged_, L".part");
  }
  bool IsPrepared() const { return staged_[0] != 0; }
  const wchar_t* Path() const { return staged_; }
  ~StagedOutput() { Remove(staged_); }

 private:
  friend bool CommitOutputs(StagedOutput** outputs, int count);
  static void Remove(wchar_t* path) {
    if (path[0] && PathExists(path)) DeleteFileRetry(1000, path);
    path[0] = 0;
  }

  wchar_t target_[MAX_PATH] = {};
  wchar_t folder_[MAX_PATH] = {};
  wchar_t staged_[MAX_PATH] = {};
  wchar_t kept_[MAX_PATH] = {};  // the earlier file while the outputs are placed
};

// Places every prepared output at its target, or none: earlier files are
// first moved aside, and put back when any output cannot take its place.
bool CommitOutputs(StagedOutput** outputs, int count) {
  int moved = 0, placed = 0;
  bool ok = true;
  for (; ok && moved < count; ++moved) {
    StagedOutput& o = *outputs[moved];
    if (!o.IsPrepared() || !PathExists(o.target_)) continue;
    ok = MakeUniqueFilePath(o.folder_, o.kept_, L".kept") && MoveFileExW(o.target_, o.kept_, 0);
    if (!ok) o.kept_[0] = 0;
  }
  for (; ok && placed < count; ++placed) {
    StagedOutput& o = *outputs[placed];
    if (o.IsPrepared()) ok = MoveFileExW(o.staged_, o.target_, 0) != 0;
  }
  for (int i = 0; i < count; ++i) {
    StagedOutput& o = *outputs[i];
    if (!ok && i < placed - 1 && o.IsPrepared()) MoveFileExW(o.target_, o.staged_, 0);
    if (!ok && o.kept_[0]) MoveFileExW(o.kept_, o.target_, 0);
    if (ok) {
      StagedOutput::Remove(o.kept_);
      o.staged_[0] = 0;
    }
    o.kept_[0] = 0;
  }
  return ok;
}

// A decimal integer; text that is not one reads as 0.
int ParseInt(const wchar_t* text) {
  wchar_t* end = nullptr;
  const long value = wcstol(text, &end, 10);
  return end && end != text && value > 0 && value < 0x7FFFFFFF ? int(value) : 0;
}

double ParseRate(const wchar_t* text) {
  wchar_t* end = nullptr;
  const double value = wcstod(text, &end);
  return end && end != text && value > 0 && value < 1000 ? value : 0;
}

}  // namespace

LResult RunBackgroundRender(LCancelCheck& progress, const wchar_t* const* args, int count) {
  if (count < 2 || !args[1] || _wcsicmp(args[1], L"-render_apng") != 0) return L_FAILED;
  if (count < 7) return L_FAILED;

  ANProject project;
  {
    ANProjectFile loader;
    const LResult loaded = loader.Load(&progress, args[5], &project, nullptr, nullptr);
    if (loaded != L_DONE) return loaded;
  }
  ANComposition* composition = project.active;
  if (!composition) return L_FAILED;
  // The render's own media cache: the check of the project's media finds
  // (or builds) the packet indexes and decoded sound of its videos there.
  std::unique_ptr<ANMediaCache> cache(CreateMediaCache());
  if (!cache) return L_FAILED;
  project.mediaCache = cache.get();
  {
    wchar_t convertedFolder[L_TEXT_BUFFER];
    GetConvertedVideoFolder(convertedFolder);
    MediaErrorList unusable;
    const LResult checked = CheckProjectMedia(&unusable, cache.get(), project, progress, convertedFolder);
    if (checked != L_DONE) return checked;
  }
  const int width = ParseInt(args[2]);
  const int height = ParseInt(args[3]);
  const double rate = ParseRate(args[4]);
  if (width <= 0 || height <= 0 || rate <= 0) return L_FAILED;

  int fitHeight = 0, fitWidth = 0;
  FitSizeToAspect(&fitHeight, &fitWidth, composition->aspectNumerator, composition->aspectDenominator, width, height);
  if (fitWidth < 1) fitWidth = 1;
  if (fitHeight < 1) fitHeight = 1;

  // Declared before the job, so that the job has closed the files when an
  // unfinished one is removed.
  StagedOutput video;
  StagedOutput sound;
  LEncodeJob job;
  const int32_t contentMs = composition->GetContentDuration();
  job.endTimeMs = contentMs;
  // The render-ahead thread may take as long as a frame needs.
  job.waitForFrames = true;

  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, fitWidth, fitHeight);
  format.frameRate = rate;
  format.nominalRate = rate;
  LFrameSourceRef rendered;
  CreateCompositionSource(&rendered, &project, composition, format, GetInterpolationModeExport());
  LFrameSourceRef converted = rendered;
  if (fitWidth != width || fitHeight != height) converted = CreateLetterboxSource(rendered, width, height);
  CreateRenderAheadSource(&job.frameSource, converted);

  LVideoOutputSettings settings(L_OUTPUT_APNG, L_VIDEO_OUTPUT_SECTION);
  settings.Load(L_OUTPUT_APNG);
  settings.frameRate = rate;
  settings.width = width;
  settings.height = height;

  if (!video.Prepare(args[6])) return L_FAILED;
  if (!job.OpenOutput(progress, video.Path(), settings)) return L_FAILED;
  job.videoSink.SetDuration(contentMs);

  const bool withSound = count >= 8 && args[7] && args[7][0];
  if (withSound) {
    if (!sound.Prepare(args[7])) return L_FAILED;
    job.audioStream = CreateCompositionSoundMix(&project, composition, kMixRate, kMixChannels);
    const bool hasStream = !job.audioStream.IsBad();
    job.audioSink = CreateWavFileSink(sound.Path(), hasStream ? job.audioStream->Rate() : kMixRate,
                                      hasStream ? job.audioStream->Channels() : 1);
    // Sound that was asked for and cannot be written fails the render.
    if (job.audioSink.IsBad()) return L_FAILED;
  }

  const LResult result = job.Run(progress, L"Exporting Video...");
  if (result != L_DONE) return result;
  StagedOutput* outputs[] = {&video, &sound};
  return CommitOutputs(outputs, 2) ? L_DONE : L_FAILED;
}
