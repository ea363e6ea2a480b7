// The HTML5 site's files: index.html with the canvas and the media
// elements, script.js assembled from the player's script resources, and the
// whole export that runs the conversion and the writers.
#include <windows.h>

#include <cwchar>
#include <string>

#include "export/Html5DataJs.h"
#include "export/Html5Export.h"
#include "export/html5/Html5PlayerResources.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LTextFile.h"
#include "image/LImageFile.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"

namespace {

// Writes an exported composition as a web page: index.html, copies of its media files, data.js and
// script.js, all in the settings' output folder. WriteHtml5Site drives the work: it prepares the
// compositions, scans them for the features they use, then writes the index, the data and the
// script, stopping at the first failure or cancellation. The feature flags in the job link the
// steps, since they choose both the page's start function and the script parts to include. Files
// already written stay in the folder when a later step fails.
bool WriteLine(LFile& file, const wchar_t* text) { return WriteLineUtf8(file, text); }

bool WriteLine(LFile& file, const std::wstring& text) { return WriteLineUtf8(file, text.c_str()); }

// Fails for an empty folder and for a path that would not fit in 260 units with a separator and
// the terminating zero.
bool MakeOutputPath(const Html5ExportJob& job, const wchar_t* name, wchar_t* out260) {
  const wchar_t* folder = job.settings->outputFolder;
  if (!folder[0] || wcslen(folder) + wcslen(name) + 2 > 260) return false;
  JoinPath(out260, folder, name);
  return true;
}

// Only ever sets flags, so the caller must clear them first. The depth limit ends the recursion
// even if compositions contain each other.
void ScanComposition(Html5ExportJob& job, ANComposition* composition, int depth) {
  if (!composition || depth > 64) return;
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    const int32_t t = o->type;
    if (t == AN_TYPE_OBJECT_IMAGE || t == AN_TYPE_OBJECT_VIDEO) job.hasBitmaps = true;
    if (t == AN_TYPE_OBJECT_VIDEO || t == AN_TYPE_OBJECT_SOUND) job.hasMedia = true;
    if (t == AN_TYPE_OBJECT_SHAPE) job.hasShapes = true;
    if (t == AN_TYPE_OBJECT_TEXT) job.hasText = true;
    ANPropertyNode* effects = ANPropertyNode::FindById(o, anprop::kEffectList);
    // The node's type is checked before the cast, because the lookup returns a general property
    // node.
    if (effects && effects->type == AN_TYPE_PROPERTY_EFFECT_LIST &&
        HasEnabledEffect(static_cast<ANEffectList*>(effects)))
      job.hasEffects = true;
    // An enabled mask asks for the shapes script even when the composition has no shape object.
    ANPropertyNode* masks = ANPropertyNode::FindById(o, anprop::kMaskList);
    if (masks && masks->type == AN_TYPE_PROPERTY_MASK_LIST && static_cast<ANMaskList*>(masks)->HasEnabledMask())
      job.hasShapes = true;
    if (t == AN_TYPE_OBJECT_COMPOSITION)
      ScanComposition(job, static_cast<ANObjectComposition*>(o)->composition, depth + 1);
  }
}

// The outlines of shapes as the player draws them: plain Bezier control
// points; a shape without fill keeps whether its outline was open.
void NormaliseShapeOutlines(Html5CompositionList& list) {
  // Changes the listed compositions in place, so it has to run before data.js is written from
  // them.
  for (uint32_t i = 0; i < list.items.count; ++i)
    for (ANObject* o = list.items[i]->objects; o; o = o->NextObject()) {
      if (o->type != AN_TYPE_OBJECT_SHAPE) continue;
      ANPropertyNode* node = ANPropertyNode::FindById(o, anprop::kShapePath);
      if (!node || node->type != AN_TYPE_PROPERTY_SHAPE_PATH) continue;
      ANPropertyShapePath* path = static_cast<ANPropertyShapePath*>(node);
      // Read before the conversion so that shapes without fill can get this value back; for filled
      // shapes the conversion's result stands.
      const uint8_t wasOpen = path->openFigure;
      if (path->segmentFlags && path->segmentCount > 0) path->ConvertToBezierForm();
      if (static_cast<ANObjectShape*>(o)->fillKind == AN_SHAPE_FILL_NONE) path->openFigure = wasOpen;
    }
}

// A canvas-sized picture tiled with the background from the top-left
// corner, or the background itself when it covers the canvas.
bool WriteBackgroundPicture(Html5ExportJob& job, LCancelCheck& cancel, LImage& background) {
  // The name 0.png and the element id 0 written by WriteHtml5Index belong together.
  wchar_t path[260];
  if (!MakeOutputPath(job, L"0.png", path)) return false;
  const int cw = job.settings->canvasWidth, ch = job.settings->canvasHeight;
  LImage converted;
  LImage* source = &background;
  // The tiling below copies 4 bytes per pixel, so other formats are converted first.
  if (background.format != L_PIXEL_FORMAT_BGRA32) {
    if (!converted.Allocate(L_PIXEL_FORMAT_BGRA32, background.width, background.height)) return false;
    if (!LImage::CopyPixels(converted, background)) return false;
    source = &converted;
  }
  LImage tiled;
  LImage* picture = source;
  // Being smaller in one direction is enough for tiling. A background at least as large as the
  // canvas both ways is saved at its own size, without cropping.
  if (source->width < cw || source->height < ch) {
    if (source->width <= 0 || source->height <= 0) return false;
    if (!tiled.Allocate(L_PIXEL_FORMAT_BGRA32, cw, ch)) return false;
    const uint8_t* from = source->GetBits();
    uint8_t* to = tiled.GetBits();
    if (!from || !to) return false;
    for (int y = 0; y < ch; ++y) {
      // Remainders repeat the picture: with a 100 x 50 background, canvas pixel (230, 110) comes
      // from (30, 10). The row offset is widened before the multiplication so that large pictures
      // do not overflow an int.
      const uint8_t* row = from + intptr_t(y % source->height) * source->stride0;
      uint8_t* out = to + intptr_t(y) * tiled.stride0;
      for (int x = 0; x < cw; ++x) memcpy(out + x * 4, row + (x % source->width) * 4, 4);
    }
    picture = &tiled;
  }
  LImageSaveRequest request;
  InitImageSaveRequest(&request, picture, path, &job.settings->imageSettings, nullptr);
  return SaveImageFileWithProgress(request, cancel) == L_DONE;
}

bool LoadCanvasBackground(LCancelCheck& cancel, LImage* out) {
  wchar_t path[260];
  // A missing or empty setting means there is no canvas picture, which the caller treats as no
  // background and not as an error.
  if (!ReadSetting(L"Settings", L"CanvasBackground", L"", path) || !path[0]) return false;
  LImageLoadRequest request;
  InitImageLoadRequest(&request, path, 3000, nullptr, out);
  return LoadImageFileWithProgress(request, cancel) == L_DONE && out->IsValid();
}

// The job's tables and report as the data.js writer asks for them.
class Html5JobTables : public Html5DataJsTables {
 public:
  // Holds a reference to the job, so the adapter must not outlive it.
  explicit Html5JobTables(Html5ExportJob& job) : job_(job) {}
  uint16_t GetObjectFlags(uint32_t id) const override { return job_.GetObjectFlags(id); }
  bool GetSourceMatrix(uint32_t id, ANMatrix* out) const override { return job_.GetSourceMatrix(id, out); }
  double GetKeyTimeOffset(uint32_t id) const override { return job_.GetKeyTimeOffset(id); }
  void AddReportEntry(const wchar_t* name, int32_t kind, const wchar_t* status, const wchar_t* details) override {
    // Entries go straight into the settings' report, so whatever the data.js writer reports shows
    // up in the report dialog.
    AddHtml5Report(&job_.settings->report, name, kind, status, details);
  }

 private:
  Html5ExportJob& job_;
};

}  // namespace

// Packs the job into the plain input of the data.js writer. The input only points at the tables
// object and the composition array, and both live until the call returns.
LResult WriteHtml5DataJs(Html5ExportJob& job, LCancelCheck& cancel, const Html5CompositionList& compositions) {
  Html5JobTables tables(job);
  Html5DataJsInput input;
  input.outputFolder = job.settings->outputFolder;
  input.compositions = compositions.items.data;
  input.compositionCount = static_cast<int>(compositions.items.count);
  input.active = compositions.active;
  input.canvasWidth = job.settings->canvasWidth;
  input.canvasHeight = job.settings->canvasHeight;
  input.loops = job.settings->loopCount;
  input.tables = &tables;
  const int result = WriteHtml5DataJs(input, cancel);
  // The writer's codes are translated here: 0 is done, 1 is cancelled, and anything else is a
  // failure.
  return result == 0 ? L_DONE : result == 1 ? L_CANCELLED : L_FAILED;
}

// Handles each source character once, so the ampersands it inserts are not escaped again. Both
// quote characters are replaced, which keeps the result valid inside either kind of quoted
// attribute. Null gives an empty string.
std::wstring EscapeHtml5Text(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* p = text ? text : L""; *p; ++p) {
    switch (*p) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&#39;"; break;
      default: out += *p;
    }
  }
  return out;
}

// Finds a free name but does not create the folder, so another program could still take it before
// it is used.
bool MakeHtml5FolderName(const wchar_t* parent, wchar_t* out260) {
  for (int n = 0; n < 100000; ++n) {
    // The time is read again on each try, so the seconds may move on while the counter grows.
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t name[80];
    int written = swprintf(name, 80, L"html5 %.4d-%.2d-%.2d %.2d-%.2d-%.2d", t.wYear, t.wMonth, t.wDay, t.wHour,
                           t.wMinute, t.wSecond);
    // The first try has no suffix; if that name is taken, the next one ends in " 1", then " 2".
    if (n > 0) written = swprintf(name + written, 80 - written, L" %d", n);
    if (written < 0 || wcslen(parent) + wcslen(name) + 2 > 260) return false;
    JoinPath(out260, parent, name);
    // Attributes that cannot be read are taken to mean that the name is free.
    if (GetFileAttributesW(out260) == INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

void ScanHtml5Features(Html5ExportJob& job, ANComposition* composition) {
  // ScanComposition never clears a flag, so results of an earlier scan would otherwise remain.
  job.hasBitmaps = job.hasEffects = job.hasMedia = job.hasShapes = job.hasText = false;
  ScanComposition(job, composition, 0);
}

// Copies each media file into the output folder and writes its element, descending into nested
// compositions in object order. A cancellation or failure inside a nested composition is passed
// straight up.
LResult WriteHtml5MediaElements(Html5ExportJob& job, LCancelCheck& cancel, LFile& file, ANComposition* composition) {
  if (!composition) return L_DONE;
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    if (o->type == AN_TYPE_OBJECT_COMPOSITION) {
      const LResult r = WriteHtml5MediaElements(job, cancel, file, static_cast<ANObjectComposition*>(o)->composition);
      if (r != L_DONE) return r;
      continue;
    }
    if (o->type != AN_TYPE_OBJECT_IMAGE && o->type != AN_TYPE_OBJECT_VIDEO && o->type != AN_TYPE_OBJECT_SOUND) continue;
    ANMediaItem* item = o->GetMediaItem();
    // An object without a media item is skipped and does not fail the export.
    if (!item) continue;
    const wchar_t* sourcePath = static_cast<ANMediaFile*>(item)->path;
    wchar_t extension[260], name[300], target[260];
    GetFileExtension(extension, sourcePath);
    // Files are named after the object id, which is also the element's id. Two objects that share
    // a source therefore get separate copies, and equal source names from different folders do not
    // collide.
    swprintf(name, 300, L"%u%ls", o->objectId, extension);
    // FALSE lets the copy replace a file left from an earlier export into the same folder.
    if (!MakeOutputPath(job, name, target) || !CopyFileW(sourcePath, target, FALSE)) return L_FAILED;
    const std::wstring id = std::to_wstring(o->objectId);
    // The extension comes from the user's file name and may hold characters with a meaning in
    // HTML.
    const std::wstring src = EscapeHtml5Text(name);
    bool ok;
    if (o->type == AN_TYPE_OBJECT_IMAGE) {
      // Zero width and height keep the elements from showing in the page beside the canvas.
      ok = WriteLine(file, L"<img id=\"" + id + L"\" width=\"0\" height=\"0\" src=\"" + src + L"\">");
    } else if (o->type == AN_TYPE_OBJECT_VIDEO) {
      ok = WriteLine(file, L"<video id=\"" + id + L"\" width=\"0\" height=\"0\" >") &&
           WriteLine(file, L"   <source src=\"" + src + L"\" type='video/mp4'>") && WriteLine(file, L"</video>");
    } else {
      ok = WriteLine(file, L"<audio id=\"" + id + L"\" width=\"0\" height=\"0\" >") &&
           WriteLine(file, L"   <source src=\"" + src + L"\" type='audio/mpeg'>") && WriteLine(file, L"</audio>");
    }
    if (!ok) return L_FAILED;
  }
  return L_DONE;
}

// Needs the flags from ScanHtml5Features, as hasMedia decides how the page starts. A null
// background simply leaves out the picture with id 0.
LResult WriteHtml5Index(Html5ExportJob& job, LCancelCheck& cancel, LImage* background) {
  wchar_t path[260];
  if (!MakeOutputPath(job, L"index.html", path)) return L_FAILED;
  LFile file;
  if (!file.RecreateWithRetry(path, 3000)) return L_FAILED;
  wchar_t canvas[200];
  swprintf(canvas, 200, L"<canvas id=\"mainCanvas\" width=\"%d\" height=\"%d\" style = \"border:1px solid #d3d3d3;\">",
           job.settings->canvasWidth, job.settings->canvasHeight);
  bool ok = WriteLine(file, L"<!DOCTYPE html>") && WriteLine(file, L"<html>") && WriteLine(file, L"<body>") &&
            WriteLine(file, canvas) && WriteLine(file, L"Your browser does not support the HTML5 canvas tag.") &&
            WriteLine(file, L"</canvas>");
  if (ok && background) {
    if (!WriteBackgroundPicture(job, cancel, *background)) return L_FAILED;
    ok = WriteLine(file, L"<img id=\"0\" width=\"0\" height=\"0\" src=\"0.png\">");
  }
  if (!ok) return L_FAILED;
  const LResult media = WriteHtml5MediaElements(job, cancel, file, job.compositions.active);
  if (media != L_DONE) return media;
  // The intro is used only when the setting is on and a video or sound exists; with images alone
  // the page goes straight to loadMedia.
  const wchar_t* onload = job.settings->usePressToPlay && job.hasMedia
                              ? L"   window.onload = function() { displayIntro(); }"
                              : L"   window.onload = function() { loadMedia(); }";
  // Browsers run these scripts in the order written, so data.js is evaluated before script.js, and
  // the onload handler fires after both.
  ok = WriteLine(file, L"<script src=\"data.js\"></script>") &&
       WriteLine(file, L"<script src=\"script.js\"></script>") && WriteLine(file, L"<script>") &&
       WriteLine(file, onload) && WriteLine(file, L"</script>") && WriteLine(file, L"</body>") &&
       WriteLine(file, L"</html>");
  return ok ? L_DONE : L_FAILED;
}

// Copies the resource bytes unchanged. Resource memory belongs to the loaded module, so there is
// nothing to free.
bool AppendScriptResource(LFile& file, int resourceId) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return false;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  // A short write counts as a failure.
  return file.Write(bytes, size) == size;
}

// Builds the script from parts: the core comes first, the loader and frame loop last, and between
// them only the parts that the scan flagged. The flags must therefore be set before this call.
bool WriteHtml5ScriptJs(Html5ExportJob& job) {
  wchar_t path[260];
  if (!MakeOutputPath(job, L"script.js", path)) return false;
  LFile file;
  if (!file.RecreateWithRetry(path, 3000)) return false;
  if (!AppendScriptResource(file, IDR_HTML5_CORE)) return false;
  // Without an active composition the script consists of just the core, the loader and the frame
  // loop.
  if (job.compositions.active) {
    if (job.hasBitmaps && !AppendScriptResource(file, IDR_HTML5_BITMAPS)) return false;
    if (job.hasEffects && !AppendScriptResource(file, IDR_HTML5_EFFECTS)) return false;
    if (job.hasShapes && !AppendScriptResource(file, IDR_HTML5_SHAPES)) return false;
    if (job.hasText && !AppendScriptResource(file, IDR_HTML5_TEXT)) return false;
    // One of the two media parts is always included here, so a site without video or sound gets
    // the no-media part.
    if (!AppendScriptResource(file, job.hasMedia ? IDR_HTML5_MEDIA : IDR_HTML5_NO_MEDIA)) return false;
  }
  return AppendScriptResource(file, IDR_HTML5_LOADER) && AppendScriptResource(file, IDR_HTML5_FRAME_LOOP);
}

LResult WriteHtml5Site(Html5ExportJob& job, LCancelCheck& cancel) {
  // Comes first because the later steps all work on the job's compositions.
  LResult result = PrepareHtml5Compositions(job, cancel);
  if (result != L_DONE) return result;
  ANComposition* active = job.compositions.active;
  if (active) {
    const wchar_t* folder = job.settings->outputFolder;
    // An existing folder is reused, and its files of the same names are replaced.
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES && !CreateFolderTree(folder)) return L_FAILED;
    if (!IsFolderWritable(folder)) return L_FAILED;
  }
  // Has to precede both the index and the script, which read the flags it sets.
  ScanHtml5Features(job, active);
  // Declared at this level because background may point to it until the index has been written.
  LImage loaded;
  LImage* background = nullptr;
  if (active && active->backgroundKind == 2) {
    // The composition's own picture takes precedence over the CanvasBackground setting. If neither
    // can be used, the export goes on without a background.
    if (active->backgroundImage.IsValid())
      background = &active->backgroundImage;
    else if (LoadCanvasBackground(cancel, &loaded))
      background = &loaded;
  }
  result = WriteHtml5Index(job, cancel, background);
  if (result != L_DONE) return result;
  // Placed before the data.js step, so that the file receives the converted outlines.
  NormaliseShapeOutlines(job.compositions);
  result = WriteHtml5DataJs(job, cancel, job.compositions);
  if (result != L_DONE) return result;
  return WriteHtml5ScriptJs(job) ? L_DONE : L_FAILED;
}
