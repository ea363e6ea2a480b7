// The raster image every part of the program passes around: a fifteen-word
// header (LImageInfo) and the store that owns the pixel memory
// (LImageStore). Rows are top-down; pixels are made on first access.
#pragma once

#include "image/LPixelFormat.h"

#include "gen/LComPtr.h"
#include "gen/LResult.h"

#include <cstddef>
#include <cstdint>

struct IUnknown;
class LCancelCheck;

// The image header: fifteen signed 32-bit words in this order.
struct LImageInfo {
  int32_t format = L_PIXEL_FORMAT_NONE;
  int32_t width = 0;
  int32_t height = 0;
  int32_t aspectNumerator = 1;    // pixel width : pixel height, reduced
  int32_t aspectDenominator = 1;
  int32_t resolutionX = 0;        // pixels per metre, 0 = not given
  int32_t resolutionY = 0;
  int32_t stride0 = 0;            // bytes per row of plane 0
  int32_t stride1 = 0;            // plane 1 (U of formats 8/9, U,V pairs of NV12)
  int32_t stride2 = 0;            // plane 2 (V of formats 8/9)
  int32_t chromaWidth1 = 0;       // 0 = default
  int32_t chromaWidth2 = 0;
  int32_t chromaHeight1 = 0;      // 0 = default; the row count of both chroma planes
  int32_t chromaHeight2 = 0;
  int32_t layout = 0;             // 0 contiguous planes, 1 table of three plane addresses

  // Format -1 and every word but the aspect zero.
  void Reset();
  // Aspect 1:1, words 6..15 zero, then the default strides.
  void Init(int format, int width, int height);
  // As Init without computing strides.
  void InitPlain(int format, int width, int height);
  // Format and size with default strides; aspect and resolution kept.
  void SetFormat(int format, int width, int height);
  void UpdateStrides();
  // Formats 8 and 9 only (else as ClearPlaneStrides): chroma words from the
  // size, a stride of 0 takes its default.
  void SetPlaneStrides(int s0, int s1, int s2);
  void ClearPlaneStrides();
  // Ignored unless both terms are positive; stored reduced.
  void SetPixelAspect(int numerator, int denominator);

  bool IsValid() const;
  // Every stride the format uses is positive and holds one row of its plane:
  // plane 0 the packed pixels of a row (YUY2 a whole number of pairs, formats
  // 8..10 the luma), the chroma planes (width + 1) / 2 samples (U,V pairs for
  // NV12), and the chroma rows cover the height. Row loops walk a row's
  // pixels, not its stride, so only such headers keep them inside the store.
  bool StridesHoldRows() const;
  bool IsSameSize(const LImageInfo& other) const {
    return width == other.width && height == other.height;
  }
  int GetDisplayWidth() const;
  int GetDisplayHeight() const;
  // Width x pixel-aspect numerator : height x denominator, reduced (width :
  // height without a pixel aspect); 0:0 when width or height is 0.
  LAspectRatio GetDisplayAspectRatio() const;

  int GetChromaWidth1() const;
  int GetChromaWidth2() const;
  int GetChromaHeight() const;
  // Rows of plane 0: the height, rounded up to even for NV12.
  int GetLumaRows() const;

  int GetDefaultStride0() const;
  int GetDefaultStride1() const;
  int GetDefaultStride2() const;

  uint64_t GetDataSize64() const;
  uint64_t GetDefaultDataSize() const;
  // 0 when the size needs more than 32 bits.
  uint32_t GetDataSize() const;
};

static_assert(sizeof(LImageInfo) == 60, "the image header is fifteen 32-bit words");

enum LImageStoreKind : int32_t {
  L_IMAGE_STORE_HEAP = 1,
  L_IMAGE_STORE_COM = 2,
  L_IMAGE_STORE_BORROWED = 3,
  L_IMAGE_STORE_PLACEHOLDER = 10,
};

// Owner of one image's pixel memory. A store of kind 10 stands for pixels
// not made yet; EnsureBits replaces it by a zero-filled heap store.
class LImageStore {
 public:
  explicit LImageStore(int32_t kind, bool mayHandOver = true)
      : kind(kind), mayHandOver(mayHandOver ? 1 : 0) {}
  virtual ~LImageStore() = default;
  LImageStore(const LImageStore&) = delete;
  LImageStore& operator=(const LImageStore&) = delete;

  // Whether this store may serve a request of that kind and value.
  virtual bool CanReuse(int32_t, uintptr_t) const { return false; }

  uint8_t* data = nullptr;  // plane 0, or the three-entry plane table (layout 1)
  int32_t kind;
  uint8_t mayHandOver;      // 1: moves with the header; 0: its pixels are copied
};

// A heap block of n bytes whose data starts on a 64-byte boundary. The
// block is cleared when made, so new pixels never show stale memory.
class LHeapImageStore : public LImageStore {
 public:
  explicit LHeapImageStore(size_t size);
  ~LHeapImageStore() override;
  // Kind 1 and capacity / 2 <= n <= capacity.
  bool CanReuse(int32_t kind, uintptr_t n) const override;

  void* raw = nullptr;
  uint32_t capacity = 0;
};

// Memory kept alive by a COM object.
class LComImageStore : public LImageStore {
 public:
  LComImageStore(IUnknown* object, void* data);
  ~LComImageStore() override;
  bool CanReuse(int32_t kind, uintptr_t object) const override;

  LComPtr<IUnknown> held;
};

// Memory owned by someone else (a decoder's frame buffer): never freed,
// never handed to another image.
class LBorrowedImageStore : public LImageStore {
 public:
  explicit LBorrowedImageStore(void* data);
  bool CanReuse(int32_t kind, uintptr_t address) const override;
};

class LImage;

// Row walker over one plane.
struct LPixelSpan {
  uint8_t* current = nullptr;
  uint8_t* last = nullptr;
  uint8_t* first = nullptr;
  intptr_t stride = 0;

  bool IsInRange() const { return current && current >= first && current <= last; }
  void Advance() { current += stride; }
  // Plane 0 through GetBits / LockBits (the writable form may add a byte
  // offset to both ends). All fields zero when the image is invalid, has no
  // pixels or a zero stride; false then.
  bool AttachReadOnly(LImage& image);
  bool AttachWritable(LImage& image, intptr_t offset = 0);
  void Reset() { *this = LPixelSpan(); }
};

using LPixelReadFn = uint32_t (*)(const uint8_t* pixel);
using LPixelWriteFn = void (*)(uint8_t* pixel, uint32_t bgra);

// The per-format readers and writers of pixels as BGRA words (blue in the
// low byte). Formats without one read opaque magenta and write nothing.
LPixelReadFn SelectPixelReader(int format);
LPixelWriteFn SelectPixelWriter(int format);

constexpr uint32_t L_OPAQUE_MAGENTA = 0xFFFF00FFu;

// Per-pixel walker in one of eight orientations (0 rows top-down left to
// right; 1 a quarter turn; 2 a half turn; 3 three quarters; 4 transposed;
// 5 vertical flip; 6 columns right to left bottom-up; 7 mirror).
class LPixelIterator {
 public:
  LPixelIterator();

  bool AttachForRead(LImage& image, int orientation);
  bool AttachRectForRead(LImage& image, int x, int y, int width, int height, int orientation);
  bool Attach(LImage& image, int orientation);
  bool AttachRect(LImage& image, int x, int y, int width, int height);

  // Sets the walk over an area of W x H pixels at start with the stride
  // and pixel step given.
  void Orient(uint8_t* origin, int width, int height, intptr_t stride, int step, int orientation);

  void Next();
  void Prev();
  void MoveTo(int x, int y);
  bool AtEnd() const { return index >= total; }
  uint32_t Read() const { return read(current); }
  void Write(uint32_t bgra) const {
    if (write && index >= 0 && index < total) write(current, bgra);
  }
  // Reads up to n pixels from the current one on, advancing; the count read.
  int ReadPixels(uint32_t* words, int n);

  int64_t total = 0;
  int64_t runLength = 0;
  intptr_t runSkip = 0;
  intptr_t stepInRun = 0;
  intptr_t stepBetweenRuns = 0;
  int64_t index = 0;
  uint8_t* current = nullptr;
  int64_t position = 0;
  LPixelReadFn read;
  uint8_t* start = nullptr;
  LPixelWriteFn write = nullptr;

 private:
  void Unbind();
};

// The image: a header followed by the pointer to the store that owns its
// pixels. One holder at a time: ownership moves with MoveTo and Swap.
class LImage : public LImageInfo {
 public:
  LImage();
  // LImageFromInfo: the header, and the pixels at once when createNow is set
  // (else on first access).
  LImage(const LImageInfo& header, bool createNow);
  ~LImage();
  LImage(const LImage&) = delete;
  LImage& operator=(const LImage&) = delete;

  const LImageInfo& Info() const { return *this; }
  LImageStore* GetStore() const { return store_; }

  void Clear();
  // A store is present and the header is valid.
  bool IsValid() const;

  bool Allocate(int format, int width, int height);
  bool Create(const LImageInfo& header);
  bool CreateWithStrides(const LImageInfo& header, int s0, int s1, int s2);
  // Default strides rounded up to multiples of 16.
  bool CreateAligned16(const LImageInfo& header);
  void SetInfo(const LImageInfo& header);

  // Headers for memory a decoder brings; s1 and s2 count for formats 8 and 9
  // only. A heap store without data clears the image.
  void AttachStore(const LImageInfo& header, LImageStore* store);
  void AttachStoreWithStride(const LImageInfo& header, LImageStore* store, int s0);
  void AttachStoreWithStrides(const LImageInfo& header, LImageStore* store, int s0, int s1, int s2);

  // Replaces the store, deleting the old one.
  void SetStore(LImageStore* store);
  void SetRowStride(int format, int width, int height, int s0);
  void SetLayout(int format, int width, int height, int s0, int s1, int s2, int layout);

  void MoveTo(LImage& destination);
  void Swap(LImage& other);
  bool Assign(const LImage& source);
  static bool CopyPixels(LImage& destination, const LImage& source);

  bool EnsureBits();
  uint8_t* GetBits();
  uint8_t* LockBits();
  uint8_t* GetPlane1();
  uint8_t* GetPlane2();
  uint8_t* GetLastRow();
  bool GetPlane1Span(LPixelSpan* span);
  bool GetPlane2Span(LPixelSpan* span);

  // 0 when the size is 0xFFFFFFFF or more.
  uint32_t GetDataSize32() const;
  bool DataSizeFits() const;
  bool StoreFits(const LImageInfo& header, int s0, int s1, int s2) const;
  // Copies strides into the header: stride 0 for every format, the chroma
  // planes through SetPlaneStrides for formats 8 and 9, as given for NV12.
  void ApplyStrides(int s0, int s1, int s2);

 private:
  uint8_t* Plane0Address() const;
  LImageStore* store_ = nullptr;

 public:
  // Every pixel set to one BGRA colour (blue in the low byte) in the
  // image's own format; YUV formats get the colour's Y, U and V. L_FAILED
  // for an invalid image; when cancelled the image stays partly filled.
  LResult FillWithProgress(uint32_t bgra, LCancelCheck& cancel);
  LResult Fill(uint32_t bgra);
  LResult FillBlack();
  // Every byte zero for RGB formats, else the fill with colour 0.
  void Erase();

  // Draws the image's rows to the device context with its top-left at (x, y).
  static void DrawToDC(HDC dc, LImage& image, int x, int y);
  // Draws with the image's alpha over what the device context already
  // shows; formats 0, 1, 2, 3, 5 and 6 (others are drawn as DrawToDC).
  static void DrawToDCBlended(HDC dc, LImage& image, int x, int y);

  // Resizes source into destination at width x height, or, with fit, at the
  // largest size of the source's aspect that fits that box. The destination
  // takes the source's format, resolution and pixel aspect. Method 0 samples
  // the nearest pixel, method 1 scales bicubically; formats 0..6. A size
  // below 1 clears the destination and answers L_DONE; an unknown method, a
  // format the method cannot scale or a failure answers L_FAILED with the
  // destination cleared, never unscaled pixels.
  static LResult ScaleTo(LImage& source, LImage& destination, int width, int height, bool fit, int method);

  // Loads an image file by its extension (image/LImageFile.h), never
  // cancelled: the file's bits per pixel, 0 on failure.
  static uint32_t LoadFile(const wchar_t* path, LImage* image, uint32_t retryBudgetMs);
  // Saves the image by the path's extension with the default settings.
  static bool SaveFile(LImage& image, const wchar_t* path);
  // Decodes a resource of the program's own module (found by the caller)
  // as a memory block of the kind (image/LImageFile.h); false when it cannot
  // be loaded or decoded.
  static bool LoadFromResource(LImage* image, int kind, HRSRC resource);
};

// Holder replacer: deletes the image in the holder, then stores the new one.
void ReplaceImage(LImage** holder, LImage* image);

// A copy of a BGRA32 image with every alpha set to 255 into a BGRA32 image
// of the same size; a destination without pixels gets them for its own
// header first. L_DONE, or L_FAILED when the formats or sizes differ, the
// source has no pixels or a stride does not hold its row.
LResult CopyBGRA32Opaque(LImage& source, LImage& destination);
// The copy the export's frame savers take: BGRA32 through CopyBGRA32Opaque,
// formats 1..5 copied as they are (LImage::CopyPixels). Both images must be
// valid; other formats fail. Cancelled only before any work; reports the
// progress 1 when done.
LResult MakeOpaqueCopy(LImage& source, LCancelCheck& cancel, LImage& destination);
