// The HTML5 site export: the active composition written as a folder that a
// web browser plays without a plug-in. "index.html" holds the canvas and one
// hidden media element per media file, "data.js" describes the converted
// compositions (Html5DataJs.h) and "script.js" is the player, assembled from
// the program's script resources.
//
// The exporter works on a converted copy of the composition tree and never
// changes the project: objects the player cannot draw become pictures or MP4
// videos rendered by the composition renderer, sounds become MP3 files, and
// time ranges with blending modes or moving full-canvas effects become
// full-canvas videos. What was changed or dropped goes into the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/LMp3Encoder.h"
#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "media/LFrameSource.h"
#include "media/LVideoOutputSettings.h"
#include "model/ANMatrix.h"
#include "model/ANVideoFormat.h"
#include "render/ANCompositionRenderer.h"

class ANComposition;
class ANMediaItem;
class ANObject;
class ANProject;
class ANTransform;
class LFile;

// Settings sections and values.
extern const wchar_t kHtml5ExportSection[];         // "HTML5Export"
extern const wchar_t kHtml5ImageSettingsSection[];  // "HTML5ImageSettings"
extern const wchar_t kHtml5VideoSettingsSection[];  // "HTML5VideoSettings"

// The output format of the site's videos (MP4).
constexpr int32_t AN_HTML5_VIDEO_FORMAT = 4;
// Cached videos are fitted into this size (the height halved when the alpha
// is stacked under the colours).
constexpr int AN_HTML5_MAX_VIDEO_WIDTH = 1276;
constexpr int AN_HTML5_MAX_VIDEO_HEIGHT = 716;

// One line of the export report.
struct Html5ReportEntry {
  Html5ReportEntry* next = nullptr;
  wchar_t objectName[260] = {};
  int32_t objectKind = 0;    // the object type code (1000..1006)
  wchar_t status[260] = {};  // "Modified" or "Skipped"
  std::wstring details;
};

// "Composition", "Image", "Video", "Shape", "Text", "Sound", "Dummy"; "" for
// any other code.
const wchar_t* GetHtml5ObjectKindName(int32_t objectKind);

struct Html5ExportSettings {
  Html5ExportSettings() = default;
  Html5ExportSettings(const Html5ExportSettings&) = delete;
  Html5ExportSettings& operator=(const Html5ExportSettings&) = delete;
  // Frees the report.
  ~Html5ExportSettings();

  ANProject* project = nullptr;
  wchar_t outputFolder[260] = {};
  ANMediaItem* mediaList = nullptr;  // the project's items
  int32_t canvasWidth = 1024;
  int32_t canvasHeight = 576;
  int32_t loopCount = 0;  // 0: for ever
  LImageEncoderSettings imageSettings;
  LVideoOutputSettings videoSettings;
  LMp3Settings mp3Settings;
  bool saveVideo = false;        // "SaveVideo"
  bool cacheUnsafeFonts = true;  // "CacheUnsafeFonts"
  bool usePressToPlay = true;    // "UsePressToPlay"
  Html5ReportEntry* report = nullptr;
};

// Fills the settings: the arguments, the image settings of
// "HTML5ImageSettings" (JPEG quality 80 when the section does not exist),
// the MP4 settings of "HTML5VideoSettings", the MP3 settings and the three
// flags of "HTML5Export". The report is emptied.
void LoadHtml5ExportSettings(Html5ExportSettings* settings, ANProject* project, const wchar_t* outputFolder,
                             ANMediaItem* mediaList, int32_t canvasWidth, int32_t canvasHeight, int32_t loopCount);
// Appends an entry (the details may be null).
void AddHtml5Report(Html5ReportEntry** list, const wchar_t* objectName, int32_t objectKind, const wchar_t* status,
                    const wchar_t* details);
// Appends the list to the end of the settings' report, which takes it.
void JoinHtml5Report(Html5ExportSettings* settings, Html5ReportEntry* list);
void FreeHtml5Report(Html5ReportEntry** list);
inline void FreeHtml5Report(Html5ExportSettings* settings) { FreeHtml5Report(&settings->report); }

// The converted compositions: owned, in the order they were made; active is
// the converted active composition (null until it was converted).
struct Html5CompositionList {
  LArray<ANComposition*> items;
  ANComposition* active = nullptr;
};
// The index of the composition in the list; -1 when absent.
int FindCompositionIndex(const Html5CompositionList& list, const ANComposition* composition);

// Flags of converted objects.
constexpr uint16_t AN_HTML5_ALPHA_STACKED = 0x0001;
constexpr uint16_t AN_HTML5_FULLSCREEN = 0x0100;

// A {start, duration} in ms of the active composition.
struct Html5Interval {
  int32_t start = 0;
  int32_t duration = 0;
};

// The working state of one export.
class Html5ExportJob {
 public:
  // Reads the export interpolation mode ("InterpolationModeExport"); makes
  // no folder yet.
  explicit Html5ExportJob(Html5ExportSettings* settings);
  // Deletes the temporary folder's files and the folder, and the converted
  // compositions.
  ~Html5ExportJob();
  Html5ExportJob(const Html5ExportJob&) = delete;
  Html5ExportJob& operator=(const Html5ExportJob&) = delete;

  // The tables keyed by a converted object's id. Setting replaces an
  // existing value.
  void SetHtml5ObjectFlags(uint32_t id, uint16_t flags);
  void SetHtml5SourceMatrix(uint32_t id, const ANMatrix& matrix);
  void SetKeyTimeOffset(uint32_t id, int32_t ms);
  // 0 / false / 0 when the id has no entry.
  uint16_t GetObjectFlags(uint32_t id) const;
  bool GetSourceMatrix(uint32_t id, ANMatrix* out) const;
  int32_t GetKeyTimeOffset(uint32_t id) const;

  // The converted transform of a source transform; null when none.
  ANTransform* MapTransform(const ANTransform* source) const;
  void AddTransformPair(ANTransform* source, ANTransform* converted);

  // The path of a file in the temporary folder; false when it does not fit.
  bool TempPath(const wchar_t* name, wchar_t* out260) const;

  Html5ExportSettings* settings;
  wchar_t tempFolder[260] = {};
  Html5CompositionList compositions;
  LArray<Html5Interval> fullscreen;
  double timeScale = 1.0;
  int32_t timeOffset = 0;
  int32_t rangeStart = 0;
  int32_t rangeEnd = 0;
  ANMatrix baseMatrix;
  ANCompositionRenderer* renderer = nullptr;
  int32_t interpolationMode = 1;
  // What the player script needs.
  bool hasBitmaps = false;
  bool hasEffects = false;
  bool hasMedia = false;
  bool hasShapes = false;
  bool hasText = false;

 private:
  struct FlagEntry {
    uint32_t id;
    uint16_t flags;
  };
  struct MatrixEntry {
    uint32_t id;
    ANMatrix matrix;
  };
  struct OffsetEntry {
    uint32_t id;
    int32_t ms;
  };
  struct TransformPair {
    const ANTransform* source;
    ANTransform* converted;
  };
  LArray<FlagEntry> flags_;
  LArray<MatrixEntry> matrices_;
  LArray<OffsetEntry> offsets_;
  LArray<TransformPair> transforms_;
  std::optional<ANCompositionRenderer> ownRenderer_;
};

// Renders one object alone through the composition renderer: the cache
// frame size, its height doubled when the alpha is stacked under the
// colours (upper half: colour with alpha 255, lower half: alpha as grey).
class Html5ObjectFrameSource : public LFrameSource {
 public:
  // object is a copy the source draws alone in its own space (its
  // transform is reset); it must outlive the source. cacheMatrix maps the
  // object's space into the cache rectangle; startOffset is added to the
  // frame time when the object is drawn.
  Html5ObjectFrameSource(ANCompositionRenderer* renderer, ANObject* object, const ANMatrix& cacheMatrix, int width,
                         int height, double frameRate, int32_t durationMs, int32_t startOffset, bool alphaStacked);
  ~Html5ObjectFrameSource() override;
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  // The object at the time of its composition, unstacked, cache-sized.
  bool RenderAt(LCancelCheck& cancel, double time, LImage* out);

 private:
  ANCompositionRenderer* renderer_;
  ANObject* object_;
  ANComposition* solo_;
  ANMatrix cacheMatrix_;
  int width_;
  int height_;
  double time_ = 0;
  int32_t duration_;
  int32_t startOffset_;
  bool alphaStacked_;
};

// Stacks the alpha under the colours: the upper half of out gets each
// pixel's colour with alpha 255 (transparent pixels black), the lower half
// the alpha as grey. out must be a BGRA32 image of the source's width and
// twice its height.
void StackHtml5Alpha(const LImage& source, LImage& out);

// The whole export: 0 done, 1 cancelled, 2 failed.
LResult WriteHtml5Site(Html5ExportJob& job, LCancelCheck& cancel);
LResult PrepareHtml5Compositions(Html5ExportJob& job, LCancelCheck& cancel);
LResult ConvertCompositionForHtml5(Html5ExportJob& job, LCancelCheck& cancel, ANComposition* source,
                                   const ANMatrix& baseMatrix, ANComposition** converted);
// 0 replaced, 1 cancelled, 2 not cached (the caller keeps the object), any
// other code of a failed encode or save.
LResult CacheObjectAsMedia(Html5ExportJob& job, LCancelCheck& cancel, ANObject* source, const ANMatrix& baseMatrix,
                           ANComposition* converted, bool audible);
// 0 a sound object was added, 1 cancelled, 2 nothing written.
LResult SaveObjectSound(Html5ExportJob& job, LCancelCheck& cancel, ANObject* source, ANComposition* converted);
LResult SaveFullscreenVideos(Html5ExportJob& job, LCancelCheck& cancel, ANComposition* convertedActive,
                             ANComposition* source);
// The sorted, merged intervals of the active composition (only called with
// "SaveVideo" on).
void CollectFullscreenIntervals(ANComposition* active, LArray<Html5Interval>* out);
// Sorts by start, cuts to [0, duration] and merges touching intervals.
void MergeFullscreenIntervals(LArray<Html5Interval>* intervals, int32_t compositionDuration);

// Predicates.
bool IsHtml5SupportedEffect(int32_t effectId);
bool IsUnsafeWebFont(ANObject* object);
bool NeedsImageCache(const Html5ExportSettings& settings, ANObject* object);
bool NeedsVideoCache(const Html5ExportSettings& settings, ANObject* object);
bool HasFullscreenEffect(ANObject* object);
bool IsCoveredByFullscreen(const Html5ExportJob& job, int32_t first, int32_t last);

// Geometry.
double GetMaxObjectScale(ANTransform* transform);
// The cache rectangle (whole pixels, left/top at 0 after the move) of the
// object's bounds through the base matrix pre-scaled by *scale; for a media
// object *scale is reduced until the cache is no larger than the media.
// *pixelScale is k.
void FitCacheScale(ANObject* object, const ANMatrix& baseMatrix, int32_t canvasHeight, double* scale, LRectD* rect,
                   double* pixelScale);
void ConvertMaskFeathers(ANObject* object, const ANMatrix& baseMatrix);

// Writers.
void ScanHtml5Features(Html5ExportJob& job, ANComposition* composition);
// background may be null.
LResult WriteHtml5Index(Html5ExportJob& job, LCancelCheck& cancel, LImage* background);
LResult WriteHtml5MediaElements(Html5ExportJob& job, LCancelCheck& cancel, LFile& file, ANComposition* composition);
// data.js (Html5DataJs.h) from the job's converted compositions, tables and
// canvas: 0 written, 1 cancelled, 2 the file cannot be created.
LResult WriteHtml5DataJs(Html5ExportJob& job, LCancelCheck& cancel, const Html5CompositionList& compositions);
bool WriteHtml5ScriptJs(Html5ExportJob& job);
// Appends the program's RCDATA resource (html5/Html5PlayerResources.h)
// whole; false when it is missing or the write falls short.
bool AppendScriptResource(LFile& file, int resourceId);

// Text written into index.html: &, <, >, " and ' as character references.
std::wstring EscapeHtml5Text(const wchar_t* text);

// "html5 %s" (local date and time) in the folder, with " %d" while that
// name exists. False when the path does not fit.
bool MakeHtml5FolderName(const wchar_t* parent, wchar_t* out260);
