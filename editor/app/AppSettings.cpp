/*
 * Reads and writes the editor's settings, supplying a default where nothing is stored, and tests
 * for OpenGL 1.3. The folder getters fill a caller's buffer with the stored folder or a fallback;
 * apart from the snapping switch, values are read anew at each call.
 */
#include "AppSettings.h"

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "render/LGLContext.h"

#include <shlobj.h>

#include <cwchar>

namespace {

// 1.2 fails, 1.3 and 2.0 pass, and the 0.0 that callers start from fails.
bool ReachesOpenGl13(int major, int minor) { return major > 1 || (major == 1 && minor > 2); }

const wchar_t* const kSettings = L"Settings";

// Leaves an empty string on failure, which GetProjectsFolder tests before it creates anything.
void GetDocumentsFolder(wchar_t* folder260) {
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder260))) folder260[0] = 0;
}

// The stored text, or "" when missing.
bool ReadStoredFolder(const wchar_t* section, const wchar_t* name, wchar_t* folder260) {
  return ReadSetting(section, name, L"", folder260) && folder260[0];
}

}  // namespace

// A stored folder that cannot be written to is passed over for the temporary folder, but the
// setting itself is kept.
void GetDefaultCacheFolder(wchar_t* folder260) {
  if (ReadStoredFolder(kSettings, L"DefaultCacheFolder", folder260) && IsFolderWritable(folder260)) return;
  GetLongTempFolder(folder260);
}

// Returns whether the text differs from the folder in effect before, which may be the temporary
// one. The comparison is case-sensitive, and null counts as empty.
bool SetDefaultCacheFolder(const wchar_t* folder) {
  wchar_t before[L_TEXT_BUFFER];
  GetDefaultCacheFolder(before);
  WriteSetting(kSettings, L"DefaultCacheFolder", folder);
  return wcscmp(before, folder ? folder : L"") != 0;
}

int GetKeptCacheSize() { return ReadSettingInt(kSettings, L"KeptCacheSize", 1000); }
int GetPreviewRamLimit() { return ReadSettingInt(kSettings, L"PreviewRAMLimit", 1000); }
int GetCacheRamLimit() { return ReadSettingInt(kSettings, L"CacheRAMLimit", 1000); }

void GetConvertedVideoFolder(wchar_t* folder260) {
  if (ReadStoredFolder(kSettings, L"ConvertedVideoFolder", folder260)) return;
  wchar_t videos[L_TEXT_BUFFER];
  GetVideosFolder(videos);
  JoinPath(folder260, videos, L"Kestrova");
}

void GetProjectsFolder(wchar_t* folder260) {
  if (ReadStoredFolder(kSettings, L"ProjectsFolder", folder260)) return;
  wchar_t documents[L_TEXT_BUFFER];
  GetDocumentsFolder(documents);
  JoinPath(folder260, documents, L"Kestrova Animation Software Projects");
  // Without a documents folder the joined path would have no proper root, so nothing is created
  // then.
  if (documents[0] && !IsFolder(folder260)) CreateFolderTree(folder260);
}

int GetRenderMode() { return ReadSettingInt(kSettings, L"RenderMode", 2); }

// True when the mode changed. An unset mode counts as 2, so setting 2 for the first time returns
// false.
bool SetRenderMode(int mode) {
  const int before = GetRenderMode();
  WriteSettingInt(kSettings, L"RenderMode", mode);
  return before != mode;
}

int GetInterpolationModePreview() { return ReadSettingInt(kSettings, L"InterpolationModePreview", 0); }
int GetInterpolationModeExport() { return ReadSettingInt(kSettings, L"InterpolationModeExport", 1); }

bool IsSnappingEnabled() {
  // Read once per run: a change to the setting takes effect at the next start.
  static const bool enabled = ReadSettingBool(kSettings, L"EnableSnapping", true);
  return enabled;
}

int GetSnappingGridCellSize() { return ReadSettingInt(kSettings, L"SnappingGridCellSize", 50); }
bool IsCanvasSnappingEnabled() { return ReadSettingBool(kSettings, L"EnableCanvasSnapping", false); }
bool IsWelcomeDialogEnabled() { return ReadSettingBool(kSettings, L"EnableWelcomeDialog", true); }
bool SetWelcomeDialogEnabled(bool enabled) { return WriteSettingBool(kSettings, L"EnableWelcomeDialog", enabled); }

void GetHtml5OutputFolder(wchar_t* folder260) {
  if (ReadStoredFolder(L"HTML5Export", L"OutputFolder", folder260)) return;
  GetDocumentsFolder(folder260);
}

bool HasOpenGl13() {
  int major = 0, minor = 0, release = 0;
  GetOpenGlVersion(&major, &minor, &release);
  return ReachesOpenGl13(major, minor);
}

bool IsOpenGl13VersionText(const char* version) {
  int major = 0, minor = 0, release = 0;
  ParseOpenGLVersion(version, &major, &minor, &release);
  return ReachesOpenGl13(major, minor);
}
