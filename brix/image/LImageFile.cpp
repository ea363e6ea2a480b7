/*
 * Loads and saves pictures in the supported formats, from files, memory blocks and resources. The
 * type is settled first, by extension for files and by a kind number for memory. The stream and
 * the image then go into a job, and Decode or Encode finds the codec component for the type and
 * runs its handler. Decoding only looks for components, while encoding may call the installed
 * updater. Files are written to a temporary path and moved into place at the end. The updater and
 * the per-component flags are shared state under one lock.
 */
#include "image/LImageFile.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <cwctype>

#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LStream.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "image/LImage.h"
#include "image/LImageHandlers.h"
#include "image/LPngReader.h"
#include "product/LComponents.h"

// SettingsSlice hands encoders a pointer into the middle of this record, so the byte offsets are a
// contract with the code that reads the slices; moving or widening a field breaks it.
static_assert(offsetof(LImageEncoderSettings, BMPPixelFormat) == 12, "BMP settings at byte 12");
static_assert(offsetof(LImageEncoderSettings, pngPaletteSize) == 20, "PNG settings at byte 20");
static_assert(offsetof(LImageEncoderSettings, PNMType) == 39, "PNM settings at byte 39");
static_assert(offsetof(LImageEncoderSettings, webpReserved) == 47, "WebP settings at byte 47");
static_assert(offsetof(LImageEncoderSettings, PGFMode) == 55, "PGF settings at byte 55");
static_assert(sizeof(LImageEncoderSettings) == 63, "the settings record is byte-packed");
static_assert(sizeof(LPngSettings) == 9 || sizeof(LPngSettings) == 12, "the PNG slice");

namespace {

// Indexed by the L_IMAGE_FILE values, so the order of the rows is fixed. The last column is an
// index into kComponents, or -1 for a format that needs no separate component: PGF has 1, which is
// libpgf3.
const LImageFileTypeInfo kTypes[L_IMAGE_FILE_TYPE_COUNT] = {
    {L"BMP", L"BMP", L"Microsoft Bitmap", true, true, true, false, -1},
    {L"GIF", L"GIF", L"Graphics Interchange Format", true, true, false, true, -1},
    {L"JPEG", L"JPEG", L"Joint Photographic Experts Group", true, true, true, false, -1},
    {L"JPEG2000", L"JPEG 2000", L"JPEG 2000", true, true, true, false, 0},
    {L"PCX", L"PCX", L"Personal Computer Exchange", true, true, false, false, -1},
    {L"PGF", L"PGF", L"Progressive Graphics File", true, true, true, false, 1},
    {L"APNG", L"APNG", L"Animated Portable Network Graphics", true, true, false, true, -1},
    {L"PNG", L"PNG", L"Portable Network Graphics", true, true, false, false, -1},
    {L"PNM", L"PNM", L"Portable Anymap", true, true, true, false, -1},
    {L"PBM", L"PBM", L"Portable Anymap", true, true, true, false, -1},
    {L"PGM", L"PGM", L"Portable Anymap", true, true, true, false, -1},
    {L"PPM", L"PPM", L"Portable Anymap", true, true, true, false, -1},
    {L"PSD", L"PSD", L"Adobe Photoshop Document", true, true, false, false, -1},
    {L"RAS", L"RAS", L"Sun Raster", true, true, false, false, -1},
    {L"SVG", L"SVG", L"Scalable Vector Graphics", true, true, false, false, -1},
    {L"TGA", L"TGA", L"Avid TARGA", true, true, false, false, -1},
    {L"TIFF", L"TIFF", L"Tagged Image File Format", true, true, false, true, -1},
    {L"WBMP", L"WBMP", L"Wireless Bitmap", true, true, false, false, -1},
    {L"WEBP", L"WEBP", L"WebP", true, true, true, false, 4},
};

const wchar_t* const kComponents[] = {L"openjpeg3", L"libpgf3", L"dcraw", L"libtiff4", L"winwebp"};
constexpr int kComponentCount = 5;

struct Extension {
  const wchar_t* text;
  int type;
};
// The numbers are rows of kTypes. The text must be lower case and carry the dot, as the path's
// extension is lowered before the comparison. The .png entry names row 7, plain PNG, since Decode
// and Encode refuse APNG in row 6.
const Extension kExtensions[] = {
    {L".bmp", 0},  {L".gif", 1},  {L".jpg", 2},   {L".jpeg", 2},  {L".jpe", 2},   {L".jfif", 2},
    {L".jp2", 3},  {L".jpf", 3},  {L".pcx", 4},   {L".pgf", 5},   {L".png", 7},   {L".pnm", 8},
    {L".pbm", 9},  {L".pgm", 10}, {L".ppm", 11},  {L".psd", 12},  {L".ras", 13},  {L".svg", 14},
    {L".tga", 15}, {L".tif", 16}, {L".tiff", 16}, {L".wbmp", 17}, {L".webp", 18},
};

// Maps the kind numbers of pictures in memory to rows of kTypes; the two orders differ. Kind 0
// gives 2, JPEG, and kind 4 gives 7, PNG. JPEG 2000, PGF and APNG have no kind.
const int kMemoryKinds[] = {2, 0, 1, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 17};

// The updater and, per component, whether it was already asked during this
// run; one lock over both.
CRITICAL_SECTION* ComponentLock() {
  static CRITICAL_SECTION lock;
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  // One thread initializes the lock while others wait for it, so ComponentLock can be called from
  // any thread with no setup before it. The section is never deleted.
  InitOnceExecuteOnce(
      &once,
      [](INIT_ONCE*, void*, void**) -> BOOL {
        InitializeCriticalSection(&lock);
        return TRUE;
      },
      nullptr, nullptr);
  return &lock;
}
LImageComponentUpdater g_updater = nullptr;
// Set at the first EnsureImageCodecComponent call for a component and cleared when an updater is
// installed.
bool g_componentHandled[kComponentCount] = {};

bool Starts(const uint8_t* bytes, size_t size, const char* magic, size_t n) {
  // The size test comes first so that memcmp cannot read past a short block. n is passed in
  // because some signatures contain zero bytes.
  return size >= n && std::memcmp(bytes, magic, n) == 0;
}

// The encoder's slice of the settings record, by type.
const void* SettingsSlice(int type, const LImageEncoderSettings* s) {
  // The result points into the caller's record, which must outlive the encoding. Null means that
  // no settings were given or that the type has none.
  if (!s) return nullptr;
  switch (type) {
    case L_IMAGE_FILE_BMP: return &s->BMPPixelFormat;
    case L_IMAGE_FILE_JPEG: return &s->JPEGQuality;
    case L_IMAGE_FILE_JPEG2000: return &s->JPEG2000Mode;
    case L_IMAGE_FILE_PGF: return &s->PGFMode;
    case L_IMAGE_FILE_PNG: return &s->pngPaletteSize;
    case L_IMAGE_FILE_PNM:
    case L_IMAGE_FILE_PBM:
    case L_IMAGE_FILE_PGM:
    case L_IMAGE_FILE_PPM: return &s->PNMType;
    case L_IMAGE_FILE_WEBP: return &s->webpReserved;
    default: return nullptr;
  }
}

// The decoder and encoder course shared by the memory and the file forms.
LResult Decode(LImageDecodeJob& job, int type, uint32_t* depth, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!job.Stream()) return L_FAILED;
  if (depth) *depth = 0;
  if (type == L_IMAGE_FILE_APNG || type < 0 || type >= L_IMAGE_FILE_TYPE_COUNT) return L_FAILED;
  // Only a look-up: nothing is installed or asked of a server while a file is read.
  wchar_t component[L_PATH_UNITS] = L"";
  if (!FindImageCodecComponent(type, cancel, component)) return L_FAILED;
  // The path lives in this stack frame, so the job may hold it only while the handler runs. It is
  // empty for types with no component.
  job.componentPath = component;
  // SVG has no raster decoder here (drawings are read as documents): it
  // fails whatever picture the image already holds.
  const LImageDecodeHandler handler = type == L_IMAGE_FILE_SVG ? nullptr : GetImageDecodeHandler(type);
  LResult status = handler ? handler(job, cancel) : L_FAILED;
  job.componentPath = nullptr;
  // A handler that reports success without a valid picture counts as failed, so callers can rely
  // on the image after L_DONE.
  if (status == L_DONE && (!job.image || !job.image->IsValid())) status = L_FAILED;
  if (status == L_DONE && depth) *depth = uint32_t(job.sourceDepth);
  if (status == L_FAILED) cancel.ReportError(L"The image could not be loaded.");
  return status;
}

LResult Encode(LImageEncodeJob& job, int type, const LImageEncoderSettings* settings, LCancelCheck& cancel) {
  if (!job.image || !job.image->IsValid() || !job.Stream()) return L_FAILED;
  if (type == L_IMAGE_FILE_APNG || type < 0 || type >= L_IMAGE_FILE_TYPE_COUNT) return L_FAILED;
  job.settings = SettingsSlice(type, settings);
  wchar_t component[L_PATH_UNITS] = L"";
  LResult status = L_FAILED;
  // Unlike the look-up in Decode, this may install a missing component. If it stays missing, its
  // name is reported and the general message below follows.
  if (EnsureImageCodecComponent(type, cancel, component)) {
    job.componentPath = component;
    const LImageEncodeHandler handler = GetImageEncodeHandler(type);
    status = handler ? handler(job, cancel) : L_FAILED;
    job.componentPath = nullptr;
  } else {
    ReportComponentNotAvailable(cancel, GetImageCodecComponentName(GetImageFileTypeInfo(type)->component));
  }
  if (status == L_FAILED) cancel.ReportError(L"The image could not be saved");
  return status;
}

}  // namespace

const LImageFileTypeInfo* GetImageFileTypeInfo(int type) {
  return type >= 0 && type < L_IMAGE_FILE_TYPE_COUNT ? &kTypes[type] : nullptr;
}

const wchar_t* GetImageCodecComponentName(int index) {
  return index >= 0 && index < kComponentCount ? kComponents[index] : nullptr;
}

// Only the name counts; the content is not read. On failure *type is -1, and type itself must not
// be null.
bool GetImageFileTypeFromExtension(const wchar_t* path, int* type) {
  *type = -1;
  if (!path) return false;
  wchar_t extension[L_PATH_UNITS];
  GetFileExtension(extension, path);
  for (wchar_t* c = extension; *c; ++c) *c = wchar_t(towlower(*c));
  for (const Extension& e : kExtensions)
    if (wcscmp(extension, e.text) == 0) {
      *type = e.type;
      return true;
    }
  return false;
}

bool IsImageFileTypeSupported(int type, int mode) {
  const LImageFileTypeInfo* info = GetImageFileTypeInfo(type);
  if (!info) return false;
  if (mode == L_IMAGE_MODE_READ) return info->canRead;
  if (mode == L_IMAGE_MODE_WRITE) return info->canWrite;
  return false;
}

// Narrower than IsImageFileTypeSupported, which goes by the table alone: SVG has no raster codec
// here, and WebP needs XP SP3 or later.
bool IsImageFileTypeAvailable(int type, int mode) {
  if (type == L_IMAGE_FILE_SVG) return false;
  if (type == L_IMAGE_FILE_WEBP && !IsXPSP3OrLater()) return false;
  return IsImageFileTypeSupported(type, mode);
}

int GetImageFileTypeFromMemoryKind(int kind) {
  return kind >= 0 && kind < int(sizeof kMemoryKinds / sizeof kMemoryKinds[0]) ? kMemoryKinds[kind] : -1;
}

// Looks at the leading bytes and returns the first match. Formats with no signature in this list,
// such as TGA or PCX, end at -1, and an animated PNG is reported as PNG.
int GetImageFileTypeFromContent(const void* data, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  if (!b) return -1;
  if (Starts(b, size, "\x89PNG\r\n\x1A\n", 8)) return L_IMAGE_FILE_PNG;
  if (Starts(b, size, "\xFF\xD8\xFF", 3)) return L_IMAGE_FILE_JPEG;
  if (Starts(b, size, "GIF87a", 6) || Starts(b, size, "GIF89a", 6)) return L_IMAGE_FILE_GIF;
  if (Starts(b, size, "BM", 2)) return L_IMAGE_FILE_BMP;
  if (Starts(b, size, "II*\0", 4) || Starts(b, size, "MM\0*", 4)) return L_IMAGE_FILE_TIFF;
  // Bytes 4 to 7 hold the RIFF length and are skipped; the form type at byte 8 separates WebP from
  // other RIFF files such as WAV.
  if (size >= 12 && Starts(b, size, "RIFF", 4) && std::memcmp(b + 8, "WEBP", 4) == 0) return L_IMAGE_FILE_WEBP;
  if (Starts(b, size, "\0\0\0\x0CjP  \r\n\x87\n", 12)) return L_IMAGE_FILE_JPEG2000;
  if (Starts(b, size, "8BPS", 4)) return L_IMAGE_FILE_PSD;
  if (Starts(b, size, "\x59\xA6\x6A\x95", 4)) return L_IMAGE_FILE_RAS;
  if (Starts(b, size, "PGF", 3)) return L_IMAGE_FILE_PGF;
  if (size >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') {
    const int kinds[] = {L_IMAGE_FILE_PBM, L_IMAGE_FILE_PGM, L_IMAGE_FILE_PPM};
    // P1 to P3 are the text forms and P4 to P6 the binary forms of the same three types: '5' gives
    // 4 % 3 = 1, PGM.
    return kinds[(b[1] - '1') % 3];
  }
  return -1;
}

namespace {
// Installed at start-up, before any job runs, and read on the UI thread.
LProgressJobRunner g_loadingImagesRunner = nullptr;
}  // namespace

LProgressJobRunner SetLoadingImagesRunner(LProgressJobRunner runner) {
  const LProgressJobRunner previous = g_loadingImagesRunner;
  g_loadingImagesRunner = runner;
  return previous;
}

LResult RunLoadingImagesDialog(HWND parent, LImageLoadingJob& job) {
  // With no runner installed the job is never started and the call fails.
  return g_loadingImagesRunner ? g_loadingImagesRunner(parent, L"Loading Images...", job) : L_FAILED;
}

LImageComponentUpdater SetImageComponentUpdater(LImageComponentUpdater updater) {
  EnterCriticalSection(ComponentLock());
  const LImageComponentUpdater previous = g_updater;
  g_updater = updater;
  // The new updater has not been asked about anything yet, so every component is offered to it
  // once more.
  for (bool& handled : g_componentHandled) handled = false;
  LeaveCriticalSection(ComponentLock());
  return previous;
}

// path is a buffer of L_PATH_UNITS. It is emptied first, and an empty path with a true result
// means that the type needs no component. A missing component is reported here, so Decode returns
// without a message of its own.
bool FindImageCodecComponent(int type, LCancelCheck& cancel, wchar_t* path) {
  path[0] = 0;
  const LImageFileTypeInfo* info = GetImageFileTypeInfo(type);
  if (!info || info->component < -1 || info->component >= kComponentCount) return false;
  if (info->component < 0) return true;
  if (GetComponentPath(kComponents[info->component], path)) return true;
  ReportComponentNotAvailable(cancel, kComponents[info->component]);
  return false;
}

// A component that is present is still offered to the updater at the first request; later calls
// then return its path at once. A missing one is offered at each call.
bool EnsureImageCodecComponent(int type, LCancelCheck& cancel, wchar_t* path) {
  path[0] = 0;
  const LImageFileTypeInfo* info = GetImageFileTypeInfo(type);
  if (!info || info->component < -1 || info->component >= kComponentCount) return false;
  if (info->component < 0) return true;
  const int index = info->component;
  const bool found = GetComponentPath(kComponents[index], path);
  EnterCriticalSection(ComponentLock());
  const bool handled = g_componentHandled[index];
  // Read and set under one lock, so of two threads that ask at the same time only one finds the
  // flag clear.
  g_componentHandled[index] = true;
  const LImageComponentUpdater updater = g_updater;
  LeaveCriticalSection(ComponentLock());
  if (found && handled) return true;
  // The installer runs outside the lock: it may download for a while.
  if (updater) updater(cancel, kComponents[index]);
  // Looked up again because the updater may have put the component in place meanwhile.
  if (GetComponentPath(kComponents[index], path)) return true;
  path[0] = 0;
  return false;
}

void LImageEncoderSettings::Load(const wchar_t* section) {
  // A value out of range is replaced by the fallback, not clamped: a JPEG2000Quality of 150
  // becomes 90, not 100.
  auto in = [&](const wchar_t* name, int low, int high, int fallback) {
    const int v = ReadSettingInt(section, name, fallback);
    return v < low || v > high ? fallback : v;
  };
  JPEGQuality = in(L"JPEGQuality", 0, 100, 100);
  JPEG2000Mode = in(L"JPEG2000Mode", 0, 1, 1);
  JPEG2000Quality = in(L"JPEG2000Quality", 0, 100, 90);
  PGFMode = in(L"PGFMode", 0, 1, 0);
  PGFQuality = in(L"PGFQuality", 1, 15, 1);
  BMPPixelFormat = ReadSettingInt(section, L"BMPPixelFormat", 1);
  PNMType = ReadSettingInt(section, L"PNMType", 5);
  PNMBinThreshold = ReadSettingInt(section, L"PNMBinThreshold", 32);
  WebPQuality = ReadSettingInt(section, L"WebPQuality", 90);
}

void LImageEncoderSettings::Save() const {
  // The section is fixed here, while Load takes its name from the caller; the saved values come
  // back only through a Load of this same section.
  const wchar_t* section = L"HTML5ImageSettings";
  WriteSettingInt(section, L"JPEGQuality", JPEGQuality);
  WriteSettingInt(section, L"JPEG2000Mode", JPEG2000Mode);
  WriteSettingInt(section, L"JPEG2000Quality", JPEG2000Quality);
  WriteSettingInt(section, L"PGFMode", PGFMode);
  WriteSettingInt(section, L"PGFQuality", PGFQuality);
  WriteSettingInt(section, L"BMPPixelFormat", BMPPixelFormat);
  WriteSettingInt(section, L"PNMType", PNMType);
  WriteSettingInt(section, L"PNMBinThreshold", PNMBinThreshold);
  WriteSettingInt(section, L"WebPQuality", WebPQuality);
}

IStream* LImageDecodeJob::Stream() const {
  // Memory wins over the file: a memory stream that is set but empty gives null even when a file
  // is open.
  if (memory) return memory->Size() > 0 ? memory : nullptr;
  return file && file->IsOpen() ? file : nullptr;
}

IStream* LImageEncodeJob::Stream() const {
  if (memory) return memory->Writer().Block() ? memory : nullptr;
  return file && file->File().IsOpen() ? file : nullptr;
}

LResult DecodeImageFromMemory(LMemoryReadStream* stream, int type, LImage* image, uint32_t* depth,
                              LCancelCheck& cancel) {
  LImageDecodeJob job;
  job.memory = stream;
  job.image = image;
  return Decode(job, type, depth, cancel);
}

LResult DecodeImageFile(LFileReadStream* stream, int type, LImage* image, uint32_t* depth, LCancelCheck& cancel) {
  LImageDecodeJob job;
  job.file = stream;
  job.image = image;
  return Decode(job, type, depth, cancel);
}

LResult EncodeImageToMemory(LMemoryWriteStream* stream, int type, LImage& image, const LImageEncoderSettings* settings,
                            LCancelCheck& cancel) {
  LImageEncodeJob job;
  job.image = &image;
  job.memory = stream;
  return Encode(job, type, settings, cancel);
}

LResult EncodeImageFile(LFileWriteStream* stream, int type, LImage& image, const LImageEncoderSettings* settings,
                        LCancelCheck& cancel) {
  LImageEncodeJob job;
  job.image = &image;
  job.file = stream;
  return Encode(job, type, settings, cancel);
}

// The whole request is reset before the arguments are stored, so an old one can be used again. A
// null path becomes an empty one. The filter and the image are kept as pointers and must outlive
// the request.
void InitImageLoadRequest(LImageLoadRequest* request, const wchar_t* path, uint32_t retryBudgetMs,
                          LImageTypeFilter* filter, LImage* image) {
  *request = LImageLoadRequest();
  CopyStringBoundedW(path ? path : L"", request->path, L_PATH_UNITS);
  request->retryBudgetMs = retryBudgetMs;
  request->filter = filter;
  request->image = image;
}

// The retry budget is not a parameter and keeps its default; a caller that wants another sets it
// afterwards. The image, settings and filter are kept as pointers and must outlive the request.
void InitImageSaveRequest(LImageSaveRequest* request, LImage* image, const wchar_t* path,
                          const LImageEncoderSettings* settings, LImageTypeFilter* filter) {
  *request = LImageSaveRequest();
  request->image = image;
  CopyStringBoundedW(path ? path : L"", request->path, L_PATH_UNITS);
  request->settings = settings;
  request->filter = filter;
}

LResult LoadImageFileWithProgress(LImageLoadRequest& request, LCancelCheck& cancel) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  wchar_t name[L_PATH_UNITS], shortName[L_PATH_UNITS] = L"";
  GetFileNameOfPath(name, request.path);
  // The limit of 40 counts the terminating zero, so a compacted name has at most 39 characters.
  if (!PathCompactPathExW(shortName, name, 40, 0)) CopyStringBoundedW(name, shortName, 40);
  SetTextFormat(cancel, 0, L"Loading %s", shortName);
  if (!PathExists(request.path)) {
    cancel.ReportError(L"The file could not be found.");
    return L_FAILED;
  }
  int type = -1;
  // The extension alone decides the type: a PNG file named .jpg goes to the JPEG handler.
  const bool known = GetImageFileTypeFromExtension(request.path, &type);
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!known) {
    cancel.ReportError(L"The file type is not recognized.");
    return L_FAILED;
  }
  if (request.filter && !request.filter->Accepts(type, L_IMAGE_MODE_READ)) {
    cancel.ReportError(L"The file format is not supported.");
    return L_FAILED;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  LComPtr<LFileReadStream> stream(new LFileReadStream());
  if (!stream->Open(request.path, request.retryBudgetMs)) {
    cancel.ReportError(L"The file could not be opened.");
    return L_FAILED;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  cancel.SetProgress(0.1);
  // The decoder reports through this range, which starts at the 0.1 already shown, so the bar does
  // not jump back.
  LProgressRange range(cancel, 0.1, 0.9);
  uint32_t depth = 0;
  const LResult status = DecodeImageFile(stream.Get(), type, request.image, &depth, range);
  request.result = depth;
  return status;
}

// The encoder writes to a temporary file that replaces the target only after success, so a failed
// or cancelled encoding leaves an existing file as it was. request.image must not be null.
LResult SaveImageFileWithProgress(LImageSaveRequest& request, LCancelCheck& cancel) {
  wchar_t name[L_PATH_UNITS];
  GetFileNameOfPath(name, request.path);
  SetTextFormat(cancel, 0, L"Saving %s", name);
  int type = -1;
  if (!GetImageFileTypeFromExtension(request.path, &type) || type >= L_IMAGE_FILE_TYPE_COUNT) {
    cancel.ReportError(L"The file type is not recognized.");
    return L_FAILED;
  }
  if (request.filter && !request.filter->Accepts(type, L_IMAGE_MODE_WRITE)) {
    cancel.ReportError(L"The file format is not supported.");
    return L_FAILED;
  }
  wchar_t temporary[L_PATH_UNITS];
  LComPtr<LFileWriteStream> stream(new LFileWriteStream());
  if (!MakeTempFilePath(temporary) || !stream->File().RecreateWithRetry(temporary, request.retryBudgetMs)) {
    cancel.ReportError(L"The file could not be opened.");
    return L_FAILED;
  }
  LResult status = L_DONE;
  {
    LProgressRange range(cancel, 0.0, 1.0);
    status = EncodeImageFile(stream.Get(), type, *request.image, request.settings, range);
  }
  // Closed before the move, since Windows can refuse to move a file that is still open.
  stream->File().Close();
  if (status == L_DONE && !MoveFileReplaceRetry(temporary, request.path)) {
    cancel.ReportError(L"File could not be written.");
    status = L_FAILED;
  }
  // After a successful move nothing is left at this path; otherwise this removes the unfinished
  // file.
  DeleteFileRetry(500, temporary);
  return status;
}

// Returns the color depth of the source, with 0 for failure.
uint32_t LoadImageFromMemory(int kind, LImage* image, const void* data, size_t size) {
  const int type = GetImageFileTypeFromMemoryKind(kind);
  if (type < 0 || !data || size == 0) return 0;
  // A plain PNG file is read where its bytes are, as the PNG handler reads
  // it from a copy: the copy, a block as large as the file beside the
  // reader's own, made the heap take memory from the system and give it
  // back for every picture (most of the time of decoding small files).
  int32_t plainDepth = 0;
  if (type == L_IMAGE_FILE_PNG && image &&
      DecodePlainPngFile(static_cast<const uint8_t*>(data), size, image, &plainDepth, PlainPngZlib()) &&
      image->IsValid())
    return uint32_t(plainDepth);
  // Other types come here, and so do PNG files that the direct reader turned down.
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(data, size));
  LNeverCancel never;
  uint32_t depth = 0;
  return DecodeImageFromMemory(stream.Get(), type, image, &depth, never) == L_DONE ? depth : 0;
}

bool SaveImageToMemory(LImage& image, LByteBlock* bytes, int kind, const LImageEncoderSettings* settings) {
  const int type = GetImageFileTypeFromMemoryKind(kind);
  if (type < 0 || !bytes) return false;
  LComPtr<LMemoryWriteStream> stream(new LMemoryWriteStream(bytes));
  LNeverCancel never;
  return EncodeImageToMemory(stream.Get(), type, image, settings, never) == L_DONE;
}

bool SaveImageToMemoryAsPng(LImage& image, LByteBlock* bytes) {
  const LImageEncoderSettings settings;
  return SaveImageToMemory(image, bytes, L_IMAGE_MEMORY_PNG, &settings);
}

uint32_t LImage::LoadFile(const wchar_t* path, LImage* image, uint32_t retryBudgetMs) {
  LImageLoadRequest request;
  InitImageLoadRequest(&request, path, retryBudgetMs, nullptr, image);
  LNeverCancel never;
  return LoadImageFileWithProgress(request, never) == L_DONE ? request.result : 0;
}

bool LImage::LoadFromResource(LImage* image, int kind, HRSRC resource) {
  if (!resource) return false;
  // The module of the running program, so a resource that belongs to a DLL is not reached this
  // way.
  const HMODULE module = GetModuleHandleW(nullptr);
  const DWORD size = SizeofResource(module, resource);
  const HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  // Decoding ends before FreeResource, so the bytes stay valid throughout. A depth of 0 means
  // failure.
  const bool loadedImage = bytes && LoadImageFromMemory(kind, image, bytes, size) != 0;
  FreeResource(loaded);
  return loadedImage;
}

bool LImage::SaveFile(LImage& image, const wchar_t* path) {
  const LImageEncoderSettings settings;
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &image, path, &settings, nullptr);
  LNeverCancel never;
  return SaveImageFileWithProgress(request, never) == L_DONE;
}
