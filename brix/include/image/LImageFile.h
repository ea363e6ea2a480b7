// The still-image file front end: the file types with their extensions and
// codec components, the encoder settings, and the loads and saves of files
// and memory blocks that pick a type's handler (image/LImageHandlers.h) and
// run it over a stream with the caller's cancel check. Every operation
// answers L_DONE, L_CANCELLED or L_FAILED; failures are reported through the
// check's ReportError with one of the texts below.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;
class LFileReadStream;
class LFileWriteStream;
class LMemoryReadStream;
class LMemoryWriteStream;
struct LByteBlock;

// The file types; the value is the row of the type table.
enum LImageFileType : int {
  L_IMAGE_FILE_NONE = -1,
  L_IMAGE_FILE_BMP = 0,
  L_IMAGE_FILE_GIF = 1,
  L_IMAGE_FILE_JPEG = 2,
  L_IMAGE_FILE_JPEG2000 = 3,
  L_IMAGE_FILE_PCX = 4,
  L_IMAGE_FILE_PGF = 5,
  L_IMAGE_FILE_APNG = 6,
  L_IMAGE_FILE_PNG = 7,
  L_IMAGE_FILE_PNM = 8,
  L_IMAGE_FILE_PBM = 9,
  L_IMAGE_FILE_PGM = 10,
  L_IMAGE_FILE_PPM = 11,
  L_IMAGE_FILE_PSD = 12,
  L_IMAGE_FILE_RAS = 13,
  L_IMAGE_FILE_SVG = 14,
  L_IMAGE_FILE_TGA = 15,
  L_IMAGE_FILE_TIFF = 16,
  L_IMAGE_FILE_WBMP = 17,
  L_IMAGE_FILE_WEBP = 18,
};
constexpr int L_IMAGE_FILE_TYPE_COUNT = 19;

// Modes of the type questions and of type filters.
enum : int { L_IMAGE_MODE_READ = 2, L_IMAGE_MODE_WRITE = 3 };

struct LImageFileTypeInfo {
  const wchar_t* shortName;
  const wchar_t* displayName;
  const wchar_t* longName;
  bool canRead;
  bool canWrite;
  bool hasSettings;
  bool multiFrame;
  int component;  // index into the codec components, -1 for none
};

// The row of a type; null outside 0..18.
const LImageFileTypeInfo* GetImageFileTypeInfo(int type);
// The codec components by index: "openjpeg3", "libpgf3", "dcraw",
// "libtiff4", "winwebp"; null outside 0..4.
const wchar_t* GetImageCodecComponentName(int index);

// The type named by the path's extension (case folded); false and -1 when
// none is (".apng" among them).
bool GetImageFileTypeFromExtension(const wchar_t* path, int* type);
// Mode 2: can read; mode 3: can write; anything else false.
bool IsImageFileTypeSupported(int type, int mode);
// As supported, but SVG is never a raster file and WebP needs Windows XP SP3.
bool IsImageFileTypeAvailable(int type, int mode);

// Kinds of memory blocks and resources: 0 JPEG, 1 BMP, 2 GIF, 3 PCX, 4 PNG,
// 5 PNM, 6 PBM, 7 PGM, 8 PPM, 9 PSD, 10 RAS, 11 SVG, 12 TGA, 13 TIFF,
// 14 WEBP, 15 WBMP; their file type, -1 for another kind.
enum : int { L_IMAGE_MEMORY_JPEG = 0, L_IMAGE_MEMORY_BMP = 1, L_IMAGE_MEMORY_PNG = 4, L_IMAGE_MEMORY_WEBP = 14 };
int GetImageFileTypeFromMemoryKind(int kind);

// The type that the first bytes of a file show, -1 when none is known.
int GetImageFileTypeFromContent(const void* bytes, size_t size);

// The codec component of a type, installed or updated once per run through
// the updater (see SetImageComponentUpdater) and then looked up: true with
// its path (or "" for a type without a component). Never runs during a load:
// loads only look the component up (FindImageCodecComponent).
bool EnsureImageCodecComponent(int type, LCancelCheck& cancel, wchar_t* path);
// The installed component of a type, looked up without installing or
// updating anything: true with its path ("" for none); false, after
// reporting its name through the check, when it is missing.
bool FindImageCodecComponent(int type, LCancelCheck& cancel, wchar_t* path);
// The routine that installs or updates a component by name (it may ask a
// server); null, the start state, means nothing can be installed. Answers
// the routine it replaces.
using LImageComponentUpdater = bool (*)(LCancelCheck& cancel, const wchar_t* name);
LImageComponentUpdater SetImageComponentUpdater(LImageComponentUpdater updater);

// A job that loads pictures inside the progress window "Loading Images...":
// Run gets the window's cancel check and answers L_DONE, L_CANCELLED or
// L_FAILED.
class LImageLoadingJob {
 public:
  virtual LResult Run(LCancelCheck& cancel) = 0;

 protected:
  ~LImageLoadingJob() = default;
};
// The progress window belongs to the UI toolkit, which installs the routine
// that runs a job inside a window of that title on the parent and answers
// the job's status, L_FAILED when the job did not run. Null, the start
// state, means no window can be shown. Answers the routine it replaces.
using LProgressJobRunner = LResult (*)(HWND parent, const wchar_t* title, LImageLoadingJob& job);
LProgressJobRunner SetLoadingImagesRunner(LProgressJobRunner runner);
// Runs the job in the window "Loading Images..." on the parent: the job's
// status, or L_FAILED when it did not run (no routine installed, or no
// window).
LResult RunLoadingImagesDialog(HWND parent, LImageLoadingJob& job);

#pragma pack(push, 1)
// The encoder settings, byte-packed: each encoder is handed the address of
// its own first field, so the order is fixed.
struct LImageEncoderSettings {
  int32_t JPEGQuality = 100;
  int32_t JPEG2000Mode = 1;
  int32_t JPEG2000Quality = 90;
  int32_t BMPPixelFormat = 1;
  uint8_t bmpBackground[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // B, G, R, A
  int32_t pngPaletteSize = 0;                           // 0: no palette
  uint8_t pngKeepAlpha = 1;
  uint8_t pngBackground[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t spareFlag1 = 1;
  int32_t spareCount = 0;
  uint8_t spareFlag2 = 1;
  uint8_t spareColour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  int32_t PNMType = 5;
  int32_t PNMBinThreshold = 32;
  int32_t webpReserved = 0;
  int32_t WebPQuality = 90;
  int32_t PGFMode = 0;
  int32_t PGFQuality = 1;

  // Nine values of the section; missing ones and ones out of range give the
  // defaults.
  void Load(const wchar_t* section);
  // The same nine values into "HTML5ImageSettings".
  void Save() const;
};
#pragma pack(pop)

// The PNG slice of the settings, at the PNG palette size.
struct LPngSettings {
  int32_t paletteSize;
  uint8_t keepAlpha;
  uint8_t background[4];
};

// What a decoder handler is given: the input stream at the file's first
// byte (a memory or a file read stream, whichever of the two pointers is
// set), the image to fill and, out, the file's bits per pixel.
struct LImageDecodeJob {
  LMemoryReadStream* memory = nullptr;
  LFileReadStream* file = nullptr;
  LImage* image = nullptr;
  int32_t sourceDepth = 0;
  // The type's codec component, looked up before the file was opened.
  const wchar_t* componentPath = nullptr;

  IStream* Stream() const;
};

// What an encoder handler is given: the image, the address of its first
// settings field (or null) and the output stream (memory or file).
struct LImageEncodeJob {
  LImage* image = nullptr;
  const void* settings = nullptr;
  LMemoryWriteStream* memory = nullptr;
  LFileWriteStream* file = nullptr;
  const wchar_t* componentPath = nullptr;

  IStream* Stream() const;
};

// The dispatchers: the type's handler with the general checks and the error
// texts "The image could not be loaded." and "The image could not be saved".
// *depth (the file's bits per pixel) is 0 unless the decode succeeded.
LResult DecodeImageFromMemory(LMemoryReadStream* stream, int type, LImage* image, uint32_t* depth,
                              LCancelCheck& cancel);
LResult DecodeImageFile(LFileReadStream* stream, int type, LImage* image, uint32_t* depth, LCancelCheck& cancel);
LResult EncodeImageToMemory(LMemoryWriteStream* stream, int type, LImage& image, const LImageEncoderSettings* settings,
                            LCancelCheck& cancel);
LResult EncodeImageFile(LFileWriteStream* stream, int type, LImage& image, const LImageEncoderSettings* settings,
                        LCancelCheck& cancel);

// Decides which types a load or save may use.
class LImageTypeFilter {
 public:
  virtual bool Accepts(int type, int mode) = 0;

 protected:
  ~LImageTypeFilter() = default;
};

struct LImageLoadRequest {
  wchar_t path[260] = {};
  uint32_t retryBudgetMs = 0;
  LImageTypeFilter* filter = nullptr;  // null: every type
  LImage* image = nullptr;
  uint32_t result = 0;  // the file's bits per pixel after a load
};
struct LImageSaveRequest {
  LImage* image = nullptr;
  wchar_t path[260] = {};
  const LImageEncoderSettings* settings = nullptr;
  uint32_t retryBudgetMs = 3000;
  LImageTypeFilter* filter = nullptr;
  uint32_t result = 0;
};
void InitImageLoadRequest(LImageLoadRequest* request, const wchar_t* path, uint32_t retryBudgetMs,
                          LImageTypeFilter* filter, LImage* image);
void InitImageSaveRequest(LImageSaveRequest* request, LImage* image, const wchar_t* path,
                          const LImageEncoderSettings* settings, LImageTypeFilter* filter);

// Loads and saves of files, by the path's extension. A save writes a
// temporary file that replaces the target only when it is complete.
LResult LoadImageFileWithProgress(LImageLoadRequest& request, LCancelCheck& cancel);
LResult SaveImageFileWithProgress(LImageSaveRequest& request, LCancelCheck& cancel);

// Memory blocks by kind: the file's bits per pixel (0 on failure); true
// when the bytes were made (the block's previous content is freed).
uint32_t LoadImageFromMemory(int kind, LImage* image, const void* data, size_t size);
bool SaveImageToMemory(LImage& image, LByteBlock* bytes, int kind, const LImageEncoderSettings* settings);
bool SaveImageToMemoryAsPng(LImage& image, LByteBlock* bytes);
