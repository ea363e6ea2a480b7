// The HTML5 export's settings, report and working state.
#include <windows.h>

#include <cwchar>

#include "export/Html5Export.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "model/ANNode.h"
#include "model/ANProject.h"
#include "render/ANCompositionRenderer.h"

// Carries the state of one HTML5 export: settings read from the user's stored sections, a singly
// linked report, and small tables looked up by object id or transform pointer.
// LoadHtml5ExportSettings has to fill the settings before a Html5ExportJob is built on them,
// because the constructor creates its renderer from settings->project. Report rows are appended
// through the settings and freed with them, while the job's destructor removes the temporary
// folder and the compositions. The tables are plain arrays searched from the front, and a missing
// entry yields a neutral result instead of an error.
const wchar_t kHtml5ExportSection[] = L"HTML5Export";
const wchar_t kHtml5ImageSettingsSection[] = L"HTML5ImageSettings";
const wchar_t kHtml5VideoSettingsSection[] = L"HTML5VideoSettings";

namespace {

// Null counts as empty text. wcsncpy writes no terminator when the text has 259 units or more, so
// the last unit is set by hand and longer text is cut.
void CopyText(wchar_t* out260, const wchar_t* text) {
  wcsncpy(out260, text ? text : L"", 259);
  out260[259] = 0;
}

// True when the per-user settings key of the section exists.
bool SettingsSectionExists(const wchar_t* section) {
  wchar_t path[260];
  GetProductKeyPath(path, section);
  HKEY key = nullptr;
  // Any failure to open the key, denied access included, counts as a missing section.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

// The names are indexed by distance from AN_TYPE_OBJECT_COMPOSITION, so their order must follow
// the type constants: a kind two above it gives index 2, "Video". A kind outside the seven gives
// an empty string.
const wchar_t* GetHtml5ObjectKindName(int32_t objectKind) {
  static const wchar_t* const kNames[] = {L"Composition", L"Image", L"Video", L"Shape", L"Text", L"Sound", L"Dummy"};
  const int index = objectKind - AN_TYPE_OBJECT_COMPOSITION;
  return index >= 0 && index < 7 ? kNames[index] : L"";
}

Html5ExportSettings::~Html5ExportSettings() { FreeHtml5Report(&report); }

// The report must be null or a valid list on entry, since the last step frees it. The project and
// media list are kept as pointers and are not released by the settings' destructor.
void LoadHtml5ExportSettings(Html5ExportSettings* settings, ANProject* project, const wchar_t* outputFolder,
                             ANMediaItem* mediaList, int32_t canvasWidth, int32_t canvasHeight, int32_t loopCount) {
  settings->project = project;
  CopyText(settings->outputFolder, outputFolder);
  settings->mediaList = mediaList;
  settings->canvasWidth = canvasWidth;
  settings->canvasHeight = canvasHeight;
  settings->loopCount = loopCount;
  // Reset first, so that values from an earlier load do not survive where the stored section is
  // absent.
  settings->imageSettings = LImageEncoderSettings();
  // JPEG quality 80 applies only while the user has no stored section; once it exists, its values
  // are used instead.
  if (SettingsSectionExists(kHtml5ImageSettingsSection))
    settings->imageSettings.Load(kHtml5ImageSettingsSection);
  else
    settings->imageSettings.JPEGQuality = 80;
  settings->videoSettings.SetFormat(AN_HTML5_VIDEO_FORMAT, kHtml5VideoSettingsSection);
  settings->mp3Settings = LMp3Settings();
  settings->mp3Settings.Load();
  settings->saveVideo = ReadSettingBool(kHtml5ExportSection, L"SaveVideo", false);
  settings->cacheUnsafeFonts = ReadSettingBool(kHtml5ExportSection, L"CacheUnsafeFonts", true);
  settings->usePressToPlay = ReadSettingBool(kHtml5ExportSection, L"UsePressToPlay", true);
  FreeHtml5Report(&settings->report);
}

// Rows go to the end, so the report dialog shows them in the order they were added. Null details
// leave the entry's default text.
void AddHtml5Report(Html5ReportEntry** list, const wchar_t* objectName, int32_t objectKind, const wchar_t* status,
                    const wchar_t* details) {
  Html5ReportEntry* entry = new Html5ReportEntry;
  CopyText(entry->objectName, objectName);
  entry->objectKind = objectKind;
  CopyText(entry->status, status);
  if (details) entry->details = details;
  // Walking the address of each link lets an empty list and a filled one share the same append.
  Html5ReportEntry** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
}

// Splices the nodes in without copying them. The settings own them afterwards, so the caller must
// not free the list.
void JoinHtml5Report(Html5ExportSettings* settings, Html5ReportEntry* list) {
  Html5ReportEntry** tail = &settings->report;
  while (*tail) tail = &(*tail)->next;
  *tail = list;
}

void FreeHtml5Report(Html5ReportEntry** list) {
  // The caller's head is cleared before the nodes go, which makes a second call on the same list
  // harmless.
  Html5ReportEntry* entry = *list;
  *list = nullptr;
  while (entry) {
    Html5ReportEntry* next = entry->next;
    delete entry;
    entry = next;
  }
}

// Compares pointers, not contents; null and unlisted compositions both give -1.
int FindCompositionIndex(const Html5CompositionList& list, const ANComposition* composition) {
  if (!composition) return -1;
  for (uint32_t i = 0; i < list.items.count; ++i)
    if (list.items[i] == composition) return static_cast<int>(i);
  return -1;
}

Html5ExportJob::Html5ExportJob(Html5ExportSettings* exportSettings) : settings(exportSettings) {
  interpolationMode = ReadSettingInt(L"Settings", L"InterpolationModeExport", 1);
  if (settings && settings->project) {
    // The renderer pointer refers to storage inside the job and is valid only as long as the job
    // lives. Without settings or a project no renderer is created here.
    renderer = &ownRenderer_.emplace(settings->project);
    renderer->interpolationMode = interpolationMode;
  }
}

Html5ExportJob::~Html5ExportJob() {
  if (tempFolder[0]) DeleteFolderTree(tempFolder);
  // The job owns the listed compositions, so pointers to them must not outlive it; active is only
  // cleared, with no delete of its own.
  for (uint32_t i = 0; i < compositions.items.count; ++i) delete compositions.items[i];
  compositions.items.Free();
  compositions.active = nullptr;
}

// Overwrites the entry of a known id and appends otherwise, which keeps one entry per id. The two
// setters below work the same way.
void Html5ExportJob::SetHtml5ObjectFlags(uint32_t id, uint16_t value) {
  for (uint32_t i = 0; i < flags_.count; ++i)
    if (flags_[i].id == id) {
      flags_[i].flags = value;
      return;
    }
  flags_.PushBack(FlagEntry{id, value});
}

void Html5ExportJob::SetHtml5SourceMatrix(uint32_t id, const ANMatrix& matrix) {
  for (uint32_t i = 0; i < matrices_.count; ++i)
    if (matrices_[i].id == id) {
      matrices_[i].matrix = matrix;
      return;
    }
  matrices_.PushBack(MatrixEntry{id, matrix});
}

void Html5ExportJob::SetKeyTimeOffset(uint32_t id, int32_t ms) {
  for (uint32_t i = 0; i < offsets_.count; ++i)
    if (offsets_[i].id == id) {
      offsets_[i].ms = ms;
      return;
    }
  offsets_.PushBack(OffsetEntry{id, ms});
}

// Returns 0 for an unknown id, which callers cannot tell from a stored 0.
uint16_t Html5ExportJob::GetObjectFlags(uint32_t id) const {
  for (uint32_t i = 0; i < flags_.count; ++i)
    if (flags_[i].id == id) return flags_[i].flags;
  return 0;
}

// Leaves *out untouched when it returns false.
bool Html5ExportJob::GetSourceMatrix(uint32_t id, ANMatrix* out) const {
  for (uint32_t i = 0; i < matrices_.count; ++i)
    if (matrices_[i].id == id) {
      *out = matrices_[i].matrix;
      return true;
    }
  return false;
}

int32_t Html5ExportJob::GetKeyTimeOffset(uint32_t id) const {
  for (uint32_t i = 0; i < offsets_.count; ++i)
    if (offsets_[i].id == id) return offsets_[i].ms;
  return 0;
}

// The first match wins. AddTransformPair does not look for duplicates, so a later pair with the
// same source is never returned.
ANTransform* Html5ExportJob::MapTransform(const ANTransform* source) const {
  if (!source) return nullptr;
  for (uint32_t i = 0; i < transforms_.count; ++i)
    if (transforms_[i].source == source) return transforms_[i].converted;
  return nullptr;
}

void Html5ExportJob::AddTransformPair(ANTransform* source, ANTransform* converted) {
  if (source && converted) transforms_.PushBack(TransformPair{source, converted});
}

bool Html5ExportJob::TempPath(const wchar_t* name, wchar_t* out260) const {
  // The 2 covers a separator and the terminating zero: a folder of 200 units takes a name of up to
  // 58.
  if (!tempFolder[0] || wcslen(tempFolder) + wcslen(name) + 2 > 260) return false;
  JoinPath(out260, tempFolder, name);
  return true;
}
