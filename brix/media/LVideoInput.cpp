#include "media/LVideoInput.h"

#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "media/LDirectShowDecodeGraph.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFrameNodes.h"
#include "media/LMediaFormat.h"
#include "media/LWmReader.h"

const wchar_t kProtectedFileMessage[] = L"Could not open protected file.";

namespace {

const wchar_t* const kVideoExtensions[] = {
    L"264", L"3g2",  L"3gp",  L"3gpp",   L"apng", L"amv",  L"asf", L"asx", L"avi",   L"bik",  L"dat",  L"dav",
    L"div", L"divx", L"dv",   L"dvr-ms", L"evo",  L"f4v",  L"flc", L"flv", L"gif",   L"h264", L"hevc", L"hdmov",
    L"k3g", L"kmv",  L"m1v",  L"m2p",    L"m2t",  L"m2ts", L"m2v", L"m4v", L"mjpeg", L"mkv",  L"mod",  L"moov",
    L"mov", L"mp4",  L"mp4v", L"mpe",    L"mpeg", L"mpg",  L"mqv", L"mts", L"mtv",   L"mxf",  L"nsv",  L"nut",
    L"ogg", L"ogm",  L"ogv",  L"rm",     L"rmvb", L"rv",   L"swf", L"thp", L"tod",   L"ts",   L"ts4",  L"vob",
    L"vro", L"webm", L"wmv",  L"wtv",    L"xmv",  L"xvid", L"y4m",
};

const wchar_t* const kRefusedExtensions[] = {L"com", L"dll", L"exe", L"pdf", L"txt", L"mtlp", L"pnvp"};

// The extension of a path (after the last dot of its name, without the dot)
// or an extension given alone; null when there is none.
const wchar_t* ExtensionOf(const wchar_t* pathOrExtension) {
  if (!pathOrExtension) return nullptr;
  const wchar_t* dot = wcsrchr(pathOrExtension, L'.');
  const wchar_t* slash = wcsrchr(pathOrExtension, L'\\');
  const wchar_t* forward = wcsrchr(pathOrExtension, L'/');
  if (forward > slash) slash = forward;
  const wchar_t* extension = dot && dot > slash ? dot + 1 : (slash ? nullptr : pathOrExtension);
  return extension && extension[0] ? extension : nullptr;
}

template <size_t N>
bool ExtensionIn(const wchar_t* pathOrExtension, const wchar_t* const (&list)[N]) {
  const wchar_t* extension = ExtensionOf(pathOrExtension);
  if (!extension) return false;
  for (const wchar_t* known : list) {
    if (_wcsicmp(extension, known) == 0) return true;
  }
  return false;
}

bool HasVideoExtension(const wchar_t* path, const wchar_t* extension) {
  const wchar_t* own = ExtensionOf(path);
  return own && _wcsicmp(own, extension) == 0;
}

bool IsWindowsMediaFile(const wchar_t* path) { return HasVideoExtension(path, L"asf") || HasVideoExtension(path, L"wmv"); }

const LVideoInputBackends* g_testBackends = nullptr;

const LVideoInputBackends& Backends() { return g_testBackends ? *g_testBackends : GetRealVideoInputBackends(); }

// Refused or empty (also missing) files reach no back end.
bool IsOpenable(const wchar_t* path) {
  if (!path || !path[0] || IsRefusedMediaExtension(path)) return false;
  return GetFileSizeByName(path) > 0;
}

bool IsNoAudio(const LSampleStreamRef& audio) { return audio.Get() && audio->Status() == L_STREAM_NO_AUDIO; }

void ResetBoth(LFrameSourceRef* video, LSampleStreamRef* audio) {
  video->Reset();
  audio->Reset();
}

}  // namespace

bool IsVideoFileExtension(const wchar_t* pathOrExtension) { return ExtensionIn(pathOrExtension, kVideoExtensions); }

bool IsRefusedMediaExtension(const wchar_t* pathOrExtension) {
  return ExtensionIn(pathOrExtension, kRefusedExtensions);
}

void SetVideoInputBackendsForTest(const LVideoInputBackends* backends) { g_testBackends = backends; }

void OpenVideoFile(LCancelCheck* cancel, const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio) {
  LFrameSourceRef ownVideo;
  LSampleStreamRef ownAudio;
  if (!video) video = &ownVideo;
  if (!audio) audio = &ownAudio;
  ResetBoth(video, audio);
  if (!IsOpenable(path)) return;
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  const LVideoInputBackends& b = Backends();

  if (IsWindowsMediaFile(path)) {
    bool isProtected = false, codecMissing = false;
    b.openWithWindowsMedia(path, video, audio, &isProtected, &codecMissing);
    if (video->IsGood() && !codecMissing) {
      if (!audio->IsBad() || IsNoAudio(*audio)) return;
      audio->Assign(b.openFfmpegAudio(check, path, nullptr));
      return;
    }
    if (isProtected) {
      ResetBoth(video, audio);
      check.ReportError(kProtectedFileMessage);
      return;
    }
    ResetBoth(video, audio);
  }

  // Without the component FFmpeg is left out here silently; an OpenDML AVI
  // goes to FFmpeg once, below.
  const bool installed = b.isFfmpegInstalled();
  if (installed && !b.isOpenDmlAvi(path)) {
    b.openWithFfmpeg(check, path, video, audio, nullptr);
    if (video->IsGood()) return;
    ResetBoth(video, audio);
  }
  if (check.IsCancelled()) return;
  // This call offers the installation when the component is missing.
  b.openWithFfmpeg(check, path, video, audio, nullptr);
  if (video->IsGood()) return;
  ResetBoth(video, audio);
  if (check.IsCancelled()) return;

  b.openWithDirectShow(path, video, audio);
  if (!video->IsGood()) {
    ResetBoth(video, audio);
    return;
  }
  if (!audio->IsBad()) return;
  // A file without sound asks for no installation.
  if (IsNoAudio(*audio) && !b.isFfmpegInstalled()) return;
  audio->Assign(b.openFfmpegAudio(check, path, nullptr));
}

LSampleStreamRef OpenVideoFileAudio(LCancelCheck* cancel, const wchar_t* path) {
  if (!IsOpenable(path)) return LSampleStreamRef();
  LNeverCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  const LVideoInputBackends& b = Backends();
  if (IsWindowsMediaFile(path) || HasVideoExtension(path, L"wma")) {
    bool isProtected = false;
    b.openWindowsMediaAudio(path, &isProtected);
    if (isProtected) {
      check.ReportError(kProtectedFileMessage);
      return LSampleStreamRef();
    }
  }
  if (check.IsCancelled()) return LSampleStreamRef();
  LSampleStreamRef audio = b.openFfmpegAudio(check, path, nullptr);
  if (!audio.IsBad()) return audio;
  if (check.IsCancelled()) return LSampleStreamRef();
  audio = b.openDirectShowAudio(path);
  if (!audio.IsBad() || IsNoAudio(audio)) return audio;
  return LSampleStreamRef();
}

LFrameSourceRef ApplyVideoRotation(const LFrameSourceRef& source, int angle) {
  if (angle != 90 && angle != 180 && angle != 270) return source;
  const LFrameSourceRef square = CreateSquarePixelSource(source, 0, 0);
  return CreateRotateSource(square, angle, LFrameRect{});
}

int32_t ProbeMediaInfo(const wchar_t* path) {
  if (!path || !path[0]) return 0;
  const LVideoInputBackends& b = Backends();
  return b.isFfmpegInstalled() ? b.ffmpegDuration(path) : b.directShowDuration(path);
}

const LVideoInputBackends& GetRealVideoInputBackends() {
  static const LVideoInputBackends real = {
      OpenWithWindowsMedia, OpenWindowsMediaAudio, IsFfmpegComponentInstalled, OpenWithFfmpeg,
      OpenFfmpegAudio,      OpenWithDirectShow,    OpenDirectShowAudio,        IsOpenDmlAvi,
      GetFfmpegDuration,    GetDirectShowDuration,
  };
  return real;
}
