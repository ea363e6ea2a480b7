// The Blu-ray authoring job: the titles' clips encoded into M2TS streams in
// the work folder, the playlist and template added, and the disc volume's
// BDMV and CERTIFICATE trees built from the folder's files.
#include "media/LBluRayAuthoring.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettingsStore.h"
#include "gen/LString.h"
#include "media/LBurnDisc.h"
#include "media/LEncodeJob.h"
#include "media/LM2tsWriter.h"
#include "media/LTimingNodes.h"
#include "media/LVideoInput.h"
#include "media/LVideoOutputSettings.h"

namespace {

// Below this much free space a failed encode is reported as a full disk rather than as an encoding
// error.
constexpr uint64_t kBdLowDiskBytes = 100 * 1024;

const wchar_t kAuthoringFailedText[] = L"Blu-ray authoring failed, please check the video files and free space";

// Returns false when the joined path does not fit 260 characters with its terminator; the buffer
// must not be used then.
bool BdJoinPath(const wchar_t* folder, const wchar_t* name, wchar_t* out260) {
  const int n = swprintf(out260, 260, L"%ls\\%ls", folder, name);
  return n > 0 && n < 260;
}

// Records the outcome for the caller to read and hands the result back unchanged, so that a
// failing step can record and return in one statement.
LResult SetBdBurnResult(LBluRayAuthoring& a, int32_t code, const wchar_t* text, LResult result) {
  a.burnCode = code;
  CopyStringBoundedW(text, a.burnText, 260);
  return result;
}

// COM for the length of the job (the encoders may need it).
class LBdComScope {
 public:
  // CoInitializeEx also succeeds when the thread already has COM in this mode, and that call needs
  // its own CoUninitialize. If the thread is in another mode the call fails and must not be
  // balanced.
  LBdComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~LBdComScope() {
    if (ok_) CoUninitialize();
  }
  LBdComScope(const LBdComScope&) = delete;
  LBdComScope& operator=(const LBdComScope&) = delete;

 private:
  bool ok_;
};

// A folder the job may empty: not empty, not a drive or share root.
bool IsUsableBdWorkFolder(const wchar_t* folder) {
  if (!folder || !folder[0]) return false;
  std::wstring f = folder;
  while (!f.empty() && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
  if (f.size() <= 2) return false;  // "C:" or nothing
  const size_t slash = f.find_last_of(L"\\/");
  return slash != std::wstring::npos && slash + 1 < f.size();
}

// Writes the text as UTF-8 with a CRLF. The conversion may use all but two bytes of the buffer,
// which leaves room for the line end. "ab" converts to 3 bytes with its terminator, which is
// dropped, and 4 bytes are written. Text too long for the buffer makes the conversion return 0,
// and nothing is written.
bool WriteBdTitleLine(LFile& file, const wchar_t* text) {
  char bytes[1100];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, int(sizeof bytes) - 2, nullptr, nullptr);
  if (n <= 0) return false;
  uint32_t length = uint32_t(n - 1);
  bytes[length++] = '\r';
  bytes[length++] = '\n';
  return file.Write(bytes, length) == length;
}

// Walks one path component at a time, so "BDMV\BACKUP\CLIPINF" takes three lookups. Nothing is
// created: a missing component gives null, and an empty path gives the root.
LDiscFileNode* FindBdDiscFolder(LDiscFileNode* root, const wchar_t* path) {
  LDiscFileNode* node = root;
  std::wstring rest = path;
  while (node && !rest.empty()) {
    const size_t slash = rest.find(L'\\');
    const std::wstring name = rest.substr(0, slash);
    rest = slash == std::wstring::npos ? L"" : rest.substr(slash + 1);
    auto it = node->children.find(name);
    node = it == node->children.end() ? nullptr : it->second;
  }
  return node;
}

// The stream file's name without folder and extension, for the status.
void BdClipDisplayName(const wchar_t* path, wchar_t* out260) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  CopyStringBoundedW(name, out260, 260);
  wchar_t* dot = wcsrchr(out260, L'.');
  if (dot) *dot = 0;
}

}  // namespace

// Turns the stored rate code into a rate and returns the code that stands for it. Code 5 chooses
// by the source: 23.976 stays there with code 1, 24 and 25 go to 25 with code 3, and 29.97 or 60
// go to 30000/1001 with code 4. An unlisted code comes back as it is and leaves *rate untouched,
// so the caller must have a value in it already.
int32_t ResolveBluRayFrameRate(int32_t code, double sourceRate, double* rate) {
  switch (code) {
    case 1: *rate = 24000.0 / 1001.0; return 1;
    case 3: *rate = 25.0; return 3;
    case 4: *rate = 30000.0 / 1001.0; return 4;
    case 5:
      // The small margins keep a source that is a rounding error above a rate from being moved up
      // to the next one.
      if (sourceRate > 25.0 + 1e-6) {
        *rate = 30000.0 / 1001.0;
        return 4;
      }
      if (sourceRate > 24000.0 / 1001.0 + 1e-3) {
        *rate = 25.0;
        return 3;
      }
      *rate = 24000.0 / 1001.0;
      return 1;
    default: return code;
  }
}

// Fills in the disc folders for a file and returns how many there are. With 1, folders[1] is null;
// with 0, the file has no place on the disc and AuthorBluRay skips it.
int32_t BluRayDiscFolders(const wchar_t* fileName, const wchar_t* folders[2]) {
  if (!fileName) return 0;
  // This name has to be tested before the table, where its extension would send it to the BDMV
  // folder.
  if (!wcscmp(fileName, L"id.bdmv")) {
    folders[0] = L"CERTIFICATE";
    folders[1] = L"CERTIFICATE\\BACKUP";
    return 2;
  }
  const wchar_t* dot = wcsrchr(fileName, L'.');
  if (!dot) return 0;
  wchar_t ext[16] = {};
  // Stops at 15 characters, so the zero at the end of the array remains. A longer extension is
  // cut, but it cannot match, as the longest in the table has 10.
  for (size_t i = 0; i + 1 < 16 && dot[i]; ++i) ext[i] = wchar_t(towlower(dot[i]));
  struct Place {
    const wchar_t* ext;
    const wchar_t* first;
    const wchar_t* second;
  };
  static const Place kPlaces[] = {
      {L".bdmv", L"BDMV", L"BDMV\\BACKUP"},
      {L".clpi", L"BDMV\\CLIPINF", L"BDMV\\BACKUP\\CLIPINF"},
      {L".mpls", L"BDMV\\PLAYLIST", L"BDMV\\BACKUP\\PLAYLIST"},
      {L".m2ts", L"BDMV\\STREAM", nullptr},
      {L".jar", L"BDMV\\JAR", L"BDMV\\BACKUP\\JAR"},
      {L".bdjo", L"BDMV\\BDJO", L"BDMV\\BACKUP\\BDJO"},
      {L".crt", L"CERTIFICATE", L"CERTIFICATE\\BACKUP"},
      {L".jpg", L"BDMV\\AUXDATA", nullptr},
      {L".txt", L"BDMV\\AUXDATA", nullptr},
      {L".ttf", L"BDMV\\AUXDATA", nullptr},
      {L".fontindex", L"BDMV\\AUXDATA", nullptr},
  };
  for (const Place& p : kPlaces)
    if (!wcscmp(ext, p.ext)) {
      folders[0] = p.first;
      folders[1] = p.second;
      return p.second ? 2 : 1;
    }
  return 0;
}

// ---- the authoring object ----------------------------------------------------

LBluRayAuthoring::LBluRayAuthoring() = default;

// Titles count from 1, and a number outside 1 to 99 means title 1. If the title does not exist
// yet, one is appended and returned, whatever the gap: with two titles, asking for 5 adds the
// third. Titles are held by pointer, so references to earlier ones stay valid when the list grows.
LBluRayTitle& LBluRayAuthoring::GetTitle(int32_t n) {
  if (n < 1 || n > 99) n = 1;
  if (titles_.size() < size_t(n)) {
    titles_.push_back(std::make_unique<LBluRayTitle>());
    return *titles_.back();
  }
  return *titles_[size_t(n - 1)];
}

void LBluRayAuthoring::CopyTitlesFrom(LBluRayAuthoring& other) {
  titles_.clear();
  mainMenu_.clips.clear();
  const int32_t count = int32_t(other.titles_.size());
  // The count was taken before the loop, so GetTitle finds each title and never adds one to the
  // other object.
  for (int32_t n = 1; n <= count && n <= 99; ++n)
    titles_.push_back(std::make_unique<LBluRayTitle>(other.GetTitle(n)));
}

// ---- encoding ------------------------------------------------------------------

LResult EncodeBluRayClip(LBluRayTitle& title, LCancelCheck& progress, const LFrameSourceRef& video,
                         const LSampleStreamRef& audio, const wchar_t* folder, const wchar_t* clipPath,
                         const wchar_t* text, const wchar_t* section, LSettingsStore& store) {
  LEncodeJob job;
  job.audioStream = audio;
  LVideoOutputSettings s(L_OUTPUT_M2TS, section);
  s.Load(L_OUTPUT_M2TS, store);
  s.m2tsFrameRate = ResolveBluRayFrameRate(s.m2tsFrameRate, video->GetFormat().frameRate, &s.frameRate);
  // BuildBluRayPlaylist later derives the title's video format byte from this rate.
  title.frameRate = s.frameRate;
  // A disc plays at one fixed rate: every frame slot is filled (the output's
  // frame-rate change alone only caps the rate).
  job.frameSource = CreateConstantFrameRateSource(video, s.frameRate);
  if (!job.frameSource.IsGood()) {
    progress.ReportError(L"Error encoding video");
    return L_FAILED;
  }
  s.resize = true;
  s.changeFrameRate = true;
  s.resizeType = 0;
  s.width = s.m2tsWideScreen ? 1920 : 1440;
  s.height = 1080;
  CopyStringBoundedW(clipPath, s.m2tsPath, 260);
  if (!job.OpenOutput(progress, clipPath, s)) return L_FAILED;
  progress.SetProgress(0);
  const LResult r = job.Run(progress, text);
  // A cancel returns before the checks below, so that the unfinished stream is not reported as an
  // encoding error.
  if (r == L_CANCELLED) return L_CANCELLED;
  // The writer leaves the clip information beside the stream when it
  // finishes; a stream without it is no usable clip.
  const bool clipInfo = PathExists(ClipInfoPathOf(clipPath).c_str());
  if (r != L_DONE || !clipInfo) {
    // The free space only chooses the message. If it cannot be read, the general one is used.
    ULARGE_INTEGER freeBytes = {};
    const bool known = GetDiskFreeSpaceExW(folder, &freeBytes, nullptr, nullptr);
    progress.ReportError(known && freeBytes.QuadPart < kBdLowDiskBytes ? L"Insufficient free space to encode video"
                                                                     : L"Error encoding video");
    return L_FAILED;
  }
  title.frameCount = job.framesWritten;
  return L_DONE;
}

// Encodes a title's clips in order, each into the first unused number in the folder. AuthorBluRay
// empties the folder beforehand, so the files run 00001.m2ts, 00002.m2ts and so on across all
// titles. BuildBluRayPlaylist numbers its items the same way without looking at the files, so the
// two orders must stay equal.
LResult EncodeBluRayTitle(LBluRayTitle& title, LCancelCheck& progress, const wchar_t* folder, const wchar_t* section,
                          LSettingsStore& store) {
  LVideoOutputSettings s(L_OUTPUT_M2TS, section);
  s.Load(L_OUTPUT_M2TS, store);
  // An empty title is no error; it adds no stream and no playlist item.
  if (title.clips.empty()) return L_DONE;
  int64_t titleMs = 0;
  for (LDiscClip& clip : title.clips) {
    if (progress.IsCancelled()) return L_CANCELLED;
    wchar_t path[260] = {};
    bool found = false;
    for (int32_t k = 1; k <= 99999 && !found; ++k) {
      wchar_t name[16];
      swprintf(name, 16, L"%05d.m2ts", int(k));
      found = BdJoinPath(folder, name, path) && !PathExists(path);
    }
    if (!found) return L_FAILED;
    wchar_t shown[260], text[300];
    BdClipDisplayName(clip.path[0] ? clip.path : path, shown);
    swprintf(text, 300, L"Encoding %ls", shown);
    progress.SetText(text, 0);
    CopyStringBoundedW(path, s.m2tsPath, 260);
    s.Save(L_OUTPUT_M2TS, store);

    // A source already attached to the clip is used before its path; the file is opened only when
    // there is none.
    LFrameSourceRef video = clip.video;
    LSampleStreamRef audio = clip.audio;
    if (!video.IsGood()) {
      if (!clip.path[0]) {
        progress.ReportError(L"Error encoding video");
        return L_FAILED;
      }
      OpenVideoFile(&progress, clip.path, &video, &audio);
      if (!video.IsGood()) {
        progress.ReportError(L"Error encoding video");
        return L_FAILED;
      }
    }
    const LResult r = EncodeBluRayClip(title, progress, video, audio, folder, path, text, section, store);
    // A clip that did not encode ends the title: the playlist must not name
    // a stream that is not there.
    if (r != L_DONE) return r;
    // The playlist takes its out times and the starts of later clips from this length, so it can
    // only be built after encoding.
    clip.durationMs = video->GetLength();
    titleMs += clip.durationMs;
  }
  // The offset lives in the settings store, where the next title's encoding loads it. A first
  // title of 60000 ms runs at offset 0, the second at 60000. It is raised only after the last
  // clip, so a title that fails leaves it alone.
  s.Load(L_OUTPUT_M2TS, store);
  s.m2tsPtsOffset += titleMs;
  s.Save(L_OUTPUT_M2TS, store);
  return L_DONE;
}

// ---- the job ----------------------------------------------------------------------

LResult AuthorBluRay(LCancelCheck& progress, LBluRayAuthoring& a, LSettingsStore* storeOrNull) {
  LSettingsStore& store = storeOrNull ? *storeOrNull : UserSettingsStore();
  if (a.mode == 0 || a.mode == 2) {
    LBdComScope com;
    progress.SetText(L"Authoring Video Blu-ray", 0);
    if (!IsUsableBdWorkFolder(a.workFolder))
      return SetBdBurnResult(a, L_BLURAY_AUTHORING_FAILED, kAuthoringFailedText, L_FAILED);
    // Everything in the work folder is lost here, hence the check just before. The clip numbering
    // relies on starting with an empty folder.
    DeleteFolderTree(a.workFolder);
    CreateFolderTree(a.workFolder);
    wchar_t listPath[260];
    if (!BdJoinPath(a.workFolder, L"titles.txt", listPath))
      return SetBdBurnResult(a, L_BLURAY_AUTHORING_FAILED, kAuthoringFailedText, L_FAILED);
    LFile list = LFile::InitCreateWithRetry(listPath, L_RETRY_COPY_MS);
    wchar_t count[16];
    swprintf(count, 16, L"%d", int(a.Titles().size()));
    if (!list.IsOpen() || !WriteBdTitleLine(list, count))
      return SetBdBurnResult(a, L_BLURAY_AUTHORING_FAILED, kAuthoringFailedText, L_FAILED);

    LVideoOutputSettings s(L_OUTPUT_M2TS, a.settingsSection);
    s.Load(L_OUTPUT_M2TS, store);
    // The stored offset survives a run, so it is cleared before the first title; otherwise the new
    // streams would start where the last job ended.
    s.m2tsPtsOffset = 0;
    s.Save(L_OUTPUT_M2TS, store);

    for (auto& title : a.Titles()) {
      WriteBdTitleLine(list, title->name);
      const LResult r = EncodeBluRayTitle(*title, progress, a.workFolder, a.settingsSection, store);
      if (r == L_CANCELLED) return SetBdBurnResult(a, L_BLURAY_BURN_CANCELLED, L"User canceled the burn", L_CANCELLED);
      if (r != L_DONE) return SetBdBurnResult(a, L_BLURAY_AUTHORING_FAILED, kAuthoringFailedText, L_FAILED);
    }
    list.Close();

    progress.SetText(L"Assembling Blu-ray file system", 0);
    // This has to follow the encoding, which sets the clip lengths and frame rates the playlist is
    // built from.
    if (a.AssembleBluRayFiles(a.workFolder) != L_DONE) {
      progress.ReportError(L"Unable to create Blu-ray files");
      return SetBdBurnResult(a, L_BLURAY_AUTHORING_FAILED, kAuthoringFailedText, L_FAILED);
    }

    // The tree is laid out before any file is added, because FindBdDiscFolder only looks folders
    // up. Each folder that BluRayDiscFolders can name must be created here.
    a.volume.ResetRoot();
    a.volume.SetLabel(a.discName);
    LDiscFileNode* bdmv = a.volume.AddFolder(nullptr, L"BDMV");
    a.volume.AddFolder(bdmv, L"AUXDATA");
    LDiscFileNode* backup = a.volume.AddFolder(bdmv, L"BACKUP");
    for (const wchar_t* name : {L"JAR", L"BDJO", L"CLIPINF", L"PLAYLIST"}) a.volume.AddFolder(backup, name);
    for (const wchar_t* name : {L"BDJO", L"CLIPINF", L"JAR", L"META", L"PLAYLIST", L"STREAM"})
      a.volume.AddFolder(bdmv, name);
    a.volume.AddFolder(a.volume.AddFolder(nullptr, L"CERTIFICATE"), L"BACKUP");

    LFindFile find;
    for (find.First(a.workFolder, L"*"); find.IsOpen(); find.Next()) {
      // Only files directly in the work folder are placed; its subfolders are not entered.
      if (find.IsDotEntry() || find.IsFolder()) continue;
      const wchar_t* folders[2] = {};
      const int32_t n = BluRayDiscFolders(find.Name(), folders);
      wchar_t source[260];
      if (!n || !BdJoinPath(a.workFolder, find.Name(), source)) continue;
      WIN32_FILE_ATTRIBUTE_DATA data;
      const bool known = GetFileAttributesExW(source, GetFileExInfoStandard, &data);
      // A file with a backup place is added once for each folder, both times from the same source
      // path.
      for (int32_t i = 0; i < n; ++i) {
        LDiscFileNode* node = a.volume.AddPath(FindBdDiscFolder(a.volume.Root(), folders[i]), source);
        if (!node) return SetBdBurnResult(a, L_BLURAY_AUTHORING_FAILED, kAuthoringFailedText, L_FAILED);
        if (known) node->lastWrite = data.ftCreationTime;
      }
    }
    // An earlier run may have left a code here, and in mode 0 the return value below depends on
    // it.
    a.burnCode = 0;
    a.burnText[0] = 0;
  }
  if (a.mode == 1 || a.mode == 2) {
    // The authored volume, burned as a Video Blu-ray (layout 2) or written
    // as the image file.
    LBurnRequest request(&a.volume, a.imagePath[0] ? a.imagePath : nullptr, 2);
    BurnDisc(progress, request);
    a.burnCode = request.result.code;
    CopyStringBoundedW(request.result.text, a.burnText, 260);
  }
  // A cancelled or failed burn both come back as L_FAILED if they left a code; burnCode tells them
  // apart.
  return a.burnCode ? L_FAILED : L_DONE;
}
