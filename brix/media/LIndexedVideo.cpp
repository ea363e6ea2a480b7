// Preparing an added video: its index, or first an intermediate copy that
// the FFmpeg libraries can index.
#include "media/LIndexedVideo.h"

#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "media/LEncodeJob.h"
#include "media/LFfmpegLibrary.h"
#include "media/LVideoInput.h"
#include "media/LVideoOutputSettings.h"

bool MakeIntermediateVideoPath(const wchar_t* folder, const wchar_t* sourcePath, const wchar_t* extension,
                               wchar_t* path260) {
  if (!path260) return false;
  path260[0] = 0;
  if (!folder || !sourcePath || !extension) return false;
  wchar_t name[L_PATH_UNITS];
  wchar_t base[L_PATH_UNITS];
  GetFileNameOfPath(name, sourcePath);
  GetFileBaseName(name, base);
  if (!base[0]) return false;
  const size_t folderLength = wcslen(folder);
  const bool separator = folderLength > 0 && folder[folderLength - 1] != L'\\' && folder[folderLength - 1] != L'/';
  // Made in a larger buffer and refused when too long, so that a name is
  // never cut into another file's name.
  wchar_t candidate[3 * L_PATH_UNITS];
  for (int n = 0; n < 100000; ++n) {
    int written;
    if (n == 0)
      written = swprintf(candidate, 3 * L_PATH_UNITS, L"%ls%ls%ls%ls", folder, separator ? L"\\" : L"", base,
                         extension);
    else
      written = swprintf(candidate, 3 * L_PATH_UNITS, L"%ls%ls%ls %d%ls", folder, separator ? L"\\" : L"", base, n,
                         extension);
    if (written < 0 || size_t(written) >= L_PATH_UNITS) return false;
    if (!PathExists(candidate)) {
      wcscpy(path260, candidate);
      return true;
    }
  }
  return false;
}

LResult ConvertToIntermediateVideo(LCancelCheck& cancel, LConvertVideoRequest& request) {
  request.outputPath[0] = 0;
  if (!request.sourcePath || !request.folder || !request.settings) return L_FAILED;
  wchar_t path[L_PATH_UNITS];
  LResult result = L_FAILED;
  {
    LEncodeJob job;
    OpenVideoFile(&cancel, request.sourcePath, &job.frameSource, &job.audioStream);
    if (!job.frameSource.IsGood()) return L_FAILED;
    if (!MakeIntermediateVideoPath(request.folder, request.sourcePath, request.settings->GetExtension(), path))
      return L_FAILED;
    if (job.OpenOutput(cancel, path, *request.settings)) result = job.Run(cancel);
    // Leaving the block releases whatever the job still holds: the file is
    // closed below.
  }
  if (result == L_DONE) {
    wcscpy(request.outputPath, path);
  } else {
    // A cut-short copy would only take the name of the next attempt.
    DeleteFileRetry(L_RETRY_MOVE_MS, path);
  }
  return result;
}

LResult IndexOrConvertVideo(LCancelCheck& cancel, LIndexOrConvertRequest& request) {
  request.mediaPath[0] = 0;
  if (!request.sourcePath || !request.index) return L_FAILED;
  LBuildIndexRequest build;
  build.videoPath = request.sourcePath;
  build.index = request.index;
  LResult result = BuildVideoPacketIndex(cancel, build);
  if (result == L_DONE) {
    if (wcslen(request.sourcePath) >= L_PATH_UNITS) return L_FAILED;
    wcscpy(request.mediaPath, request.sourcePath);
    return L_DONE;
  }
  if (result == L_CANCELLED) return result;
  // The copy is indexed by the same libraries: without them it could not be
  // used either, and making it would only ask for the encoders. The missing
  // component is what is reported.
  if (!EnsureFfmpegComponent(cancel)) return cancel.IsCancelled() ? L_CANCELLED : L_FAILED;
  LConvertVideoRequest convert;
  convert.sourcePath = request.sourcePath;
  convert.folder = request.folder;
  convert.settings = request.settings;
  result = ConvertToIntermediateVideo(cancel, convert);
  if (result != L_DONE) return result;
  build.videoPath = convert.outputPath;
  result = BuildVideoPacketIndex(cancel, build);
  if (result == L_DONE) wcscpy(request.mediaPath, convert.outputPath);
  return result;
}
