#include "image/LImage.h"

#include "gen/LMemory.h"
#include "image/LYuv.h"

#include <windows.h>
#include <unknwn.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// ---------------------------------------------------------------------------
// Header

namespace {

int32_t Gcd(int32_t a, int32_t b) {
  while (b) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

void LImageInfo::Reset() {
  const int32_t numerator = aspectNumerator, denominator = aspectDenominator;
  *this = LImageInfo();
  aspectNumerator = numerator;
  aspectDenominator = denominator;
}

void LImageInfo::InitPlain(int f, int w, int h) {
  *this = LImageInfo();
  format = f;
  width = w;
  height = h;
}

void LImageInfo::Init(int f, int w, int h) {
  InitPlain(f, w, h);
  UpdateStrides();
}

void LImageInfo::SetFormat(int f, int w, int h) {
  format = f;
  width = w;
  height = h;
  UpdateStrides();
}

void LImageInfo::UpdateStrides() {
  if (IsPlanarYuvFormat(format)) {
    SetPlaneStrides(0, 0, 0);
    return;
  }
  ClearPlaneStrides();
  stride0 = GetDefaultStride0();
}

void LImageInfo::ClearPlaneStrides() {
  stride1 = stride2 = 0;
  chromaWidth1 = chromaWidth2 = chromaHeight1 = chromaHeight2 = 0;
}

void LImageInfo::SetPlaneStrides(int s0, int s1, int s2) {
  if (width == 0 || height == 0 || !IsPlanarYuvFormat(format)) {
    ClearPlaneStrides();
    return;
  }
  chromaWidth1 = chromaWidth2 = (width + 1) / 2;
  chromaHeight1 = chromaHeight2 = (height + 1) / 2;
  stride0 = s0 ? s0 : width;
  stride1 = s1 ? s1 : chromaWidth1;
  stride2 = s2 ? s2 : chromaWidth2;
}

void LImageInfo::SetPixelAspect(int numerator, int denominator) {
  if (numerator <= 0 || denominator <= 0) return;
  const int32_t divisor = Gcd(numerator, denominator);
  aspectNumerator = numerator / divisor;
  aspectDenominator = denominator / divisor;
}

bool LImageInfo::IsValid() const {
  if (format == L_PIXEL_FORMAT_NONE || width <= 0 || height <= 0 || stride0 == 0) return false;
  if (IsPlanarYuvFormat(format) && (stride1 == 0 || stride2 == 0)) return false;
  return true;
}

int LImageInfo::GetDisplayWidth() const {
  if (aspectDenominator == 0) return width;
  if (aspectNumerator != 0 && aspectDenominator < aspectNumerator)
    return static_cast<int>(int64_t(aspectNumerator) * width / aspectDenominator);
  return width;
}

int LImageInfo::GetDisplayHeight() const {
  if (aspectDenominator == 0) return height;
  if (aspectNumerator != 0 && aspectDenominator >= aspectNumerator)
    return static_cast<int>(int64_t(aspectDenominator) * height / aspectNumerator);
  return height;
}

LAspectRatio LImageInfo::GetDisplayAspectRatio() const {
  LAspectRatio r;
  if (width == 0 || height == 0) return r;
  bool aspect = aspectNumerator != 0 && aspectDenominator != 0;
  int64_t n = int64_t(width) * (aspect ? aspectNumerator : 1);
  int64_t d = int64_t(height) * (aspect ? aspectDenominator : 1);
  int64_t a = n < 0 ? -n : n, b = d < 0 ? -d : d;
  while (b) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  if (a == 0) return r;
  r.numerator = static_cast<int32_t>(n / a);
  r.denominator = static_cast<int32_t>(d / a);
  return r;
}

int LImageInfo::GetChromaWidth1() const {
  if (chromaWidth1) return chromaWidth1;
  return width == 0 ? 0 : (width + 1) / 2;
}

int LImageInfo::GetChromaWidth2() const {
  if (chromaWidth2) return chromaWidth2;
  return width == 0 ? 0 : (width + 1) / 2;
}

int LImageInfo::GetChromaHeight() const {
  if (chromaHeight1) return chromaHeight1;
  return height == 0 ? 0 : (height + 1) / 2;
}

int LImageInfo::GetLumaRows() const {
  return format == L_PIXEL_FORMAT_NV12 ? height + (height & 1) : height;
}

int LImageInfo::GetDefaultStride0() const {
  if (IsPlanarYuvFormat(format)) return width;
  if (format < 0 || format >= L_PIXEL_FORMAT_COUNT) return 0;
  const int64_t bytes = (int64_t(width) * GetPixelFormatBits(format) + 7) / 8;
  return static_cast<int>((bytes + 3) & ~int64_t(3));
}

int LImageInfo::GetDefaultStride1() const {
  if (!IsPlanarYuvFormat(format) || width == 0) return 0;
  return (width + 1) / 2;
}

int LImageInfo::GetDefaultStride2() const { return GetDefaultStride1(); }

namespace {
uint64_t PlaneBytes(int64_t stride, int64_t rows) {
  if (stride < 0) stride = -stride;
  if (rows < 0) rows = 0;
  return uint64_t(stride) * uint64_t(rows);
}
}  // namespace

uint64_t LImageInfo::GetDataSize64() const {
  const int chroma = GetChromaHeight();
  return PlaneBytes(stride0, GetLumaRows()) + PlaneBytes(stride1, chroma) +
         PlaneBytes(stride2, chroma);
}

uint64_t LImageInfo::GetDefaultDataSize() const {
  const int chroma = GetChromaHeight();
  return PlaneBytes(GetDefaultStride0(), GetLumaRows()) +
         PlaneBytes(GetDefaultStride1(), chroma) + PlaneBytes(GetDefaultStride2(), chroma);
}

uint32_t LImageInfo::GetDataSize() const {
  const uint64_t size = GetDataSize64();
  return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

// ---------------------------------------------------------------------------
// Stores

LHeapImageStore::LHeapImageStore(size_t size) : LImageStore(L_IMAGE_STORE_HEAP, true) {
  if (size == 0 || size > UINT32_MAX) return;
  raw = AllocGuarded(size + 64, 1);
  if (!raw) return;
  // Fresh pixels are cleared on every system, not left to whatever the
  // allocator hands back.
  memset(raw, 0, size + 64);
  capacity = static_cast<uint32_t>(size);
  data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t(63));
}

LHeapImageStore::~LHeapImageStore() { free(raw); }

bool LHeapImageStore::CanReuse(int32_t k, uintptr_t n) const {
  return k == L_IMAGE_STORE_HEAP && capacity / 2 <= n && n <= capacity;
}

LComImageStore::LComImageStore(IUnknown* object, void* address)
    : LImageStore(L_IMAGE_STORE_COM, true) {
  data = static_cast<uint8_t*>(address);
  if (object) {
    void* unknown = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IUnknown, &unknown)))
      held = static_cast<IUnknown*>(unknown);
  }
}

LComImageStore::~LComImageStore() {
  if (held) held->Release();
}

bool LComImageStore::CanReuse(int32_t k, uintptr_t object) const {
  return k == L_IMAGE_STORE_COM && object == reinterpret_cast<uintptr_t>(held);
}

LBorrowedImageStore::LBorrowedImageStore(void* address)
    : LImageStore(L_IMAGE_STORE_BORROWED, false) {
  data = static_cast<uint8_t*>(address);
}

bool LBorrowedImageStore::CanReuse(int32_t k, uintptr_t address) const {
  return k == L_IMAGE_STORE_BORROWED && address == reinterpret_cast<uintptr_t>(data);
}

// ---------------------------------------------------------------------------
// Per-format pixel readers and writers

namespace {

uint32_t Word(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return b | (g << 8) | (r << 16) | (a << 24);
}

// Widen 5- and 6-bit fields to the nearest of v x 255 / 31 (or 63).
uint32_t Expand5Nearest(uint32_t v) {
  const uint32_t x = (v << 3) | (v >> 2);
  switch (x) {
    case 24: return 25;
    case 57: return 58;
    case 198: return 197;
    case 231: return 230;
    default: return x;
  }
}

uint32_t Expand6Nearest(uint32_t v) {
  const uint32_t x = (v << 2) | (v >> 4);
  if (x >= 44 && x <= 60) return x + 1;
  if (x >= 195 && x <= 211) return x - 1;
  return x;
}

uint32_t Load16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
void Store16(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

uint32_t ReadBgra32(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }
uint32_t ReadBgr24(const uint8_t* p) { return Word(p[0], p[1], p[2], 255); }
uint32_t ReadRgb565(const uint8_t* p) {
  const uint32_t w = Load16(p);
  return Word(Expand5Nearest(w & 31), Expand6Nearest((w >> 5) & 63), Expand5Nearest(w >> 11), 255);
}
uint32_t ReadArgb1555(const uint8_t* p) {
  const uint32_t w = Load16(p);
  return Word(Expand5Nearest(w & 31), Expand5Nearest((w >> 5) & 31),
              Expand5Nearest((w >> 10) & 31), (w & 0x8000) ? 255 : 0);
}
uint32_t ReadRgb555(const uint8_t* p) { return ReadArgb1555(p) | 0xFF000000u; }
uint32_t ReadRgba32(const uint8_t* p) { return Word(p[2], p[1], p[0], p[3]); }
uint32_t ReadRgb24(const uint8_t* p) { return Word(p[2], p[1], p[0], 255); }
uint32_t ReadIndex8(const uint8_t* p) { return Word(p[0], 0, 0, 255); }
uint32_t ReadNothing(const uint8_t*) { return L_OPAQUE_MAGENTA; }

uint8_t B(uint32_t w) { return static_cast<uint8_t>(w); }
uint8_t G(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
uint8_t R(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
uint8_t A(uint32_t w) { return static_cast<uint8_t>(w >> 24); }

void WriteBgra32(uint8_t* p, uint32_t w) { p[0] = B(w); p[1] = G(w); p[2] = R(w); p[3] = A(w); }
void WriteBgr24(uint8_t* p, uint32_t w) { p[0] = B(w); p[1] = G(w); p[2] = R(w); }
void WriteRgb565(uint8_t* p, uint32_t w) {
  Store16(p, (uint32_t(R(w) >> 3) << 11) | (uint32_t(G(w) >> 2) << 5) | (B(w) >> 3));
}
void WriteArgb1555(uint8_t* p, uint32_t w) {
  Store16(p, (uint32_t(A(w) >> 7) << 15) | (uint32_t(R(w) >> 3) << 10) |
                 (uint32_t(G(w) >> 3) << 5) | (B(w) >> 3));
}
void WriteRgba32(uint8_t* p, uint32_t w) { p[0] = R(w); p[1] = G(w); p[2] = B(w); p[3] = A(w); }
void WriteRgb24(uint8_t* p, uint32_t w) { p[0] = R(w); p[1] = G(w); p[2] = B(w); }
void WriteIndex8(uint8_t* p, uint32_t w) { p[0] = B(w); }

}  // namespace

LPixelReadFn SelectPixelReader(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: return ReadBgra32;
    case L_PIXEL_FORMAT_BGR24: return ReadBgr24;
    case L_PIXEL_FORMAT_RGB565: return ReadRgb565;
    case L_PIXEL_FORMAT_ARGB1555: return ReadArgb1555;
    case L_PIXEL_FORMAT_RGB555: return ReadRgb555;
    case L_PIXEL_FORMAT_RGBA32: return ReadRgba32;
    case L_PIXEL_FORMAT_RGB24: return ReadRgb24;
    case L_PIXEL_FORMAT_INDEX8: return ReadIndex8;
    default: return ReadNothing;
  }
}

LPixelWriteFn SelectPixelWriter(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: return WriteBgra32;
    case L_PIXEL_FORMAT_BGR24: return WriteBgr24;
    case L_PIXEL_FORMAT_RGB565: return WriteRgb565;
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555: return WriteArgb1555;
    case L_PIXEL_FORMAT_RGBA32: return WriteRgba32;
    case L_PIXEL_FORMAT_RGB24: return WriteRgb24;
    case L_PIXEL_FORMAT_INDEX8: return WriteIndex8;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Filling new pixels: one colour in the image's own format.

namespace {

void FillPlane(uint8_t* plane, intptr_t stride, int rows, uint8_t value) {
  if (!plane || stride <= 0 || rows <= 0) return;
  memset(plane, value, size_t(stride) * size_t(rows));
}

void FillWithWord(LImage& image, uint32_t bgra) {
  if (!image.IsValid()) return;
  uint8_t* bits = image.GetBits();
  if (!bits) return;
  const int format = image.format;
  const int r = R(bgra), g = G(bgra), b = B(bgra);
  if (IsYuvPixelFormat(format)) {
    const bool full = format == L_PIXEL_FORMAT_I420_FULL;
    const uint8_t y = full ? RgbToYFull(r, g, b) : RgbToY601(r, g, b);
    const uint8_t u = full ? RgbToCbFull(r, g, b, 0) : RgbToCb601(r, g, b, 0);
    const uint8_t v = full ? RgbToCrFull(r, g, b, 0) : RgbToCr601(r, g, b, 0);
    if (format == L_PIXEL_FORMAT_YUY2) {
      for (int row = 0; row < image.height; ++row) {
        uint8_t* p = bits + intptr_t(row) * image.stride0;
        for (int pair = 0; pair < image.width / 2; ++pair, p += 4) {
          p[0] = y; p[1] = u; p[2] = y; p[3] = v;
        }
      }
    } else if (format == L_PIXEL_FORMAT_NV12) {
      FillPlane(bits, image.stride0, image.height, y);
      uint8_t* chroma = image.GetPlane1();
      for (int row = 0; chroma && row < image.GetChromaHeight(); ++row) {
        uint8_t* p = chroma + intptr_t(row) * image.stride1;
        for (int i = 0; i < image.GetChromaWidth1(); ++i, p += 2) {
          p[0] = u; p[1] = v;
        }
      }
    } else {
      FillPlane(bits, image.stride0, image.height, y);
      FillPlane(image.GetPlane1(), image.stride1, image.GetChromaHeight(), u);
      FillPlane(image.GetPlane2(), image.stride2, image.GetChromaHeight(), v);
    }
    return;
  }
  if (IsRgbPixelFormat(format) &&
      (bgra == 0 || (!HasAlphaPixelFormat(format) && (bgra & 0xFFFFFF) == 0))) {
    FillPlane(bits, image.stride0, image.height, 0);
    return;
  }
  LPixelWriteFn write = SelectPixelWriter(format);
  if (!write || image.stride0 <= 0) return;
  const int step = GetPixelStep(format);
  for (int x = 0; x < image.width; ++x) write(bits + intptr_t(x) * step, bgra);
  for (int row = 1; row < image.height; ++row)
    memcpy(bits + intptr_t(row) * image.stride0, bits, size_t(image.stride0));
}

void EraseImage(LImage& image) {
  if (IsRgbPixelFormat(image.format)) {
    if (uint8_t* bits = image.GetBits()) memset(bits, 0, image.GetDataSize32());
  } else {
    FillWithWord(image, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Image lifetime

LImage::LImage() { Reset(); }

LImage::LImage(const LImageInfo& header, bool createNow) {
  Reset();
  if (createNow)
    Create(header);
  else
    SetInfo(header);
}

LImage::~LImage() { delete store_; }

void LImage::SetStore(LImageStore* store) {
  if (store_ == store) return;
  delete store_;
  store_ = store;
}

void LImage::Clear() {
  Reset();
  SetStore(nullptr);
}

bool LImage::IsValid() const { return store_ && LImageInfo::IsValid(); }

bool LImage::Allocate(int f, int w, int h) {
  LImageInfo header;
  header.Init(f, w, h);
  return Create(header);
}

bool LImage::Create(const LImageInfo& header) { return CreateWithStrides(header, 0, 0, 0); }

bool LImage::CreateAligned16(const LImageInfo& header) {
  LImageInfo aligned = header;
  aligned.UpdateStrides();
  const auto round16 = [](int s) { return (s + 15) & ~15; };
  return CreateWithStrides(aligned, round16(aligned.GetDefaultStride0()),
                           round16(aligned.GetDefaultStride1()),
                           round16(aligned.GetDefaultStride2()));
}

void LImage::ApplyStrides(int s0, int s1, int s2) {
  if (IsPlanarYuvFormat(format)) {
    SetPlaneStrides(s0, s1, s2);
  } else if (format == L_PIXEL_FORMAT_NV12) {
    stride0 = s0;
    stride1 = s1;
    stride2 = s2;
  } else {
    stride0 = s0;
  }
}

bool LImage::StoreFits(const LImageInfo& header, int s0, int s1, int s2) const {
  if (!IsValid()) return false;
  if (!IsPlanarYuvFormat(header.format) && layout == 1) return false;
  if (layout != header.layout) return false;
  LImageInfo target = header;
  // Strides as ApplyStrides would set them, so the sizes compare like for like.
  if (IsPlanarYuvFormat(target.format)) {
    target.SetPlaneStrides(s0, s1, s2);
  } else {
    target.stride0 = s0;
    if (target.format == L_PIXEL_FORMAT_NV12) {
      target.stride1 = s1;
      target.stride2 = s2;
    }
  }
  const uint64_t have0 = PlaneBytes(stride0, GetLumaRows());
  const uint64_t need0 = PlaneBytes(target.stride0, target.GetLumaRows());
  if (need0 > have0 || need0 * 2 < have0) return false;
  const int haveRows = GetChromaHeight(), needRows = target.GetChromaHeight();
  if (layout == 1) {
    return PlaneBytes(stride1, haveRows) >= PlaneBytes(target.stride1, needRows) &&
           PlaneBytes(stride2, haveRows) >= PlaneBytes(target.stride2, needRows);
  }
  return PlaneBytes(stride1, haveRows) + PlaneBytes(stride2, haveRows) >=
         PlaneBytes(target.stride1, needRows) + PlaneBytes(target.stride2, needRows);
}

bool LImage::CreateWithStrides(const LImageInfo& header, int s0, int s1, int s2) {
  if (!header.IsValid()) {
    Clear();
    return false;
  }
  if (!s0) s0 = header.stride0;
  if (!s1) s1 = header.stride1;
  if (!s2) s2 = header.stride2;
  if (!s0) s0 = header.GetDefaultStride0();
  if (IsPlanarYuvFormat(header.format)) {
    if (!s1) s1 = header.GetDefaultStride1();
    if (!s2) s2 = header.GetDefaultStride2();
  }
  const bool fits = StoreFits(header, s0, s1, s2);
  const int32_t previousLayout = layout;
  static_cast<LImageInfo&>(*this) = header;
  ApplyStrides(s0, s1, s2);
  if (fits) {
    layout = previousLayout;
    return true;
  }
  SetStore(nullptr);
  const uint64_t size = GetDataSize64();
  if (size > UINT32_MAX || !LImageInfo::IsValid()) {
    Clear();
    return false;
  }
  auto* store = new LHeapImageStore(static_cast<size_t>(size));
  if (!store || !store->data) {
    delete store;
    Clear();
    return false;
  }
  store_ = store;
  layout = 0;
  return true;
}

void LImage::SetInfo(const LImageInfo& header) {
  if (header.IsValid() && header.layout == layout) {
    if (header.format == format && header.IsSameSize(*this) && store_ &&
        GetDataSize32() >= header.GetDataSize()) {
      static_cast<LImageInfo&>(*this) = header;
      return;
    }
    if (!StoreFits(header, header.stride0, header.stride1, header.stride2)) SetStore(nullptr);
  } else {
    SetStore(nullptr);
  }
  static_cast<LImageInfo&>(*this) = header;
}

void LImage::AttachStoreWithStrides(const LImageInfo& header, LImageStore* store, int s0, int s1,
                                    int s2) {
  static_cast<LImageInfo&>(*this) = header;
  if (IsPlanarYuvFormat(format))
    SetPlaneStrides(s0, s1, s2);
  else if (s0)
    stride0 = s0;
  SetStore(store);
  if (store && store->kind == L_IMAGE_STORE_HEAP && !store->data) Clear();
}

void LImage::AttachStore(const LImageInfo& header, LImageStore* store) {
  AttachStoreWithStrides(header, store, header.stride0, header.stride1, header.stride2);
}

void LImage::AttachStoreWithStride(const LImageInfo& header, LImageStore* store, int s0) {
  AttachStoreWithStrides(header, store, s0, header.stride1, header.stride2);
}

void LImage::SetRowStride(int f, int w, int h, int s0) {
  format = f;
  width = w;
  height = h;
  ClearPlaneStrides();
  if (IsPlanarYuvFormat(f))
    SetPlaneStrides(s0, 0, 0);
  else
    stride0 = s0;
}

void LImage::SetLayout(int f, int w, int h, int s0, int s1, int s2, int l) {
  format = f;
  width = w;
  height = h;
  ClearPlaneStrides();
  ApplyStrides(s0, s1, s2);
  layout = l;
}

// ---------------------------------------------------------------------------
// Moving and copying

void LImage::MoveTo(LImage& destination) {
  if (&destination == this) return;
  if (IsValid() && store_->mayHandOver) {
    static_cast<LImageInfo&>(destination) = *this;
    destination.SetStore(store_);
    store_ = nullptr;
    Reset();
    return;
  }
  if (IsValid()) destination.Assign(*this);
  Clear();
}

void LImage::Swap(LImage& other) {
  if (&other == this) return;
  const bool mineMoves = !store_ || store_->mayHandOver;
  const bool otherMoves = !other.store_ || other.store_->mayHandOver;
  if ((!store_ && !other.store_) || (mineMoves && otherMoves)) {
    LImageInfo header = *this;
    static_cast<LImageInfo&>(*this) = other;
    static_cast<LImageInfo&>(other) = header;
    LImageStore* store = store_;
    store_ = other.store_;
    other.store_ = store;
    return;
  }
  LImage& stuck = mineMoves ? other : *this;
  LImage& rest = mineMoves ? *this : other;
  // The contents of the image whose store must stay go into a fresh heap copy.
  LImage temporary;
  LImageInfo header = stuck;
  header.layout = 0;
  const uint64_t size = header.GetDataSize64();
  auto* store = size > UINT32_MAX ? nullptr : new LHeapImageStore(static_cast<size_t>(size));
  if (!store || !store->data) {
    delete store;  // no memory for the copy: both images stay as they are
    return;
  }
  temporary.AttachStoreWithStrides(header, store, stuck.stride0, stuck.stride1, stuck.stride2);
  if (!CopyPixels(temporary, stuck)) return;
  rest.MoveTo(stuck);
  temporary.MoveTo(rest);
}

bool LImage::Assign(const LImage& source) {
  if (!source.store_) return false;
  if (&source == this) return true;
  if (!IsValid() || format != source.format || !IsSameSize(source) || layout == 1) {
    Create(source);
    if (!IsValid()) return false;
  }
  return CopyPixels(*this, source);
}

bool LImage::CopyPixels(LImage& destination, const LImage& source) {
  if (destination.store_ && destination.store_ == source.store_) return true;
  if (!destination.store_ || !source.store_ || destination.format != source.format ||
      !destination.IsSameSize(source))
    return false;
  LImage& src = const_cast<LImage&>(source);
  uint8_t* to = destination.GetBits();
  const uint8_t* from = src.GetBits();
  if (!to || !from) return false;
  if (destination.layout == 0 && source.layout == 0 && destination.stride0 == source.stride0 &&
      destination.stride1 == source.stride1 && destination.stride2 == source.stride2) {
    memcpy(to, from, source.GetDataSize32());
    return true;
  }
  const int width = source.width, height = source.height;
  const auto copyRows = [](uint8_t* d, intptr_t ds, const uint8_t* s, intptr_t ss, size_t bytes,
                           int rows) {
    for (int row = 0; row < rows; ++row) memcpy(d + row * ds, s + row * ss, bytes);
  };
  if (!IsPlanarYuvFormat(source.format)) {
    const int bytes = source.stride0 < destination.stride0 ? source.stride0 : destination.stride0;
    if (bytes <= 0) return false;
    if (source.format == L_PIXEL_FORMAT_NV12) {
      // The interleaved chroma plane follows its own rows.
      const int pairBytes = 2 * ((width + 1) / 2);
      if (source.stride1 < pairBytes || destination.stride1 < pairBytes) return false;
      copyRows(to, destination.stride0, from, source.stride0, size_t(bytes), height);
      copyRows(destination.GetPlane1(), destination.stride1, src.GetPlane1(), source.stride1,
               size_t(pairBytes), (height + 1) / 2);
      return true;
    }
    copyRows(to, destination.stride0, from, source.stride0, size_t(bytes), height);
    return true;
  }
  const int chromaWidth = (width + 1) / 2;
  for (const LImage* image : {static_cast<const LImage*>(&destination), &source}) {
    if (image->stride0 < width || image->stride1 < chromaWidth || image->stride2 < chromaWidth)
      return false;
  }
  copyRows(to, destination.stride0, from, source.stride0, size_t(width), height);
  const int chromaRows = source.GetChromaHeight();
  copyRows(destination.GetPlane1(), destination.stride1, src.GetPlane1(), source.stride1,
           size_t(chromaWidth), chromaRows);
  copyRows(destination.GetPlane2(), destination.stride2, src.GetPlane2(), source.stride2,
           size_t(chromaWidth), chromaRows);
  return true;
}

// ---------------------------------------------------------------------------
// Pixel access

bool LImage::EnsureBits() {
  if (LImageInfo::IsValid() && (!store_ || store_->kind == L_IMAGE_STORE_PLACEHOLDER)) {
    const bool replacingPlaceholder = store_ != nullptr;
    const uint64_t size = GetDataSize64();
    LHeapImageStore* store =
        size > UINT32_MAX ? nullptr : new LHeapImageStore(static_cast<size_t>(size));
    if (!store || !store->data) {
      delete store;
      return false;
    }
    SetStore(store);
    layout = 0;
    if (replacingPlaceholder)
      EraseImage(*this);
    else
      FillWithWord(*this, L_OPAQUE_MAGENTA);
  }
  return store_ && store_->data;
}

uint8_t* LImage::Plane0Address() const {
  if (!store_ || !store_->data) return nullptr;
  if (layout == 1) return reinterpret_cast<uint8_t**>(store_->data)[0];
  return store_->data;
}

uint8_t* LImage::GetBits() {
  if (!store_ || !store_->data) {
    if (!EnsureBits()) return nullptr;
  }
  return Plane0Address();
}

uint8_t* LImage::LockBits() {
  if (!EnsureBits()) return nullptr;
  return Plane0Address();
}

uint8_t* LImage::GetPlane1() {
  if (!LImageInfo::IsValid() || !EnsureBits()) return nullptr;
  if (layout == 1) return reinterpret_cast<uint8_t**>(store_->data)[1];
  return Plane0Address() + intptr_t(stride0) * GetLumaRows();
}

uint8_t* LImage::GetPlane2() {
  if (!LImageInfo::IsValid() || !EnsureBits()) return nullptr;
  if (layout == 1) return reinterpret_cast<uint8_t**>(store_->data)[2];
  return Plane0Address() + intptr_t(stride0) * height + intptr_t(stride1) * GetChromaHeight();
}

uint8_t* LImage::GetLastRow() {
  if (!store_ || height <= 0) return nullptr;
  uint8_t* bits = GetBits();
  return bits ? bits + intptr_t(stride0) * (height - 1) : nullptr;
}

uint32_t LImage::GetDataSize32() const {
  const uint64_t size = GetDataSize64();
  return size >= 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

bool LImage::DataSizeFits() const { return GetDataSize64() <= 0x7FFFFFFEu; }

namespace {
bool BindChroma(LImage& image, uint8_t* first, int stride, LPixelSpan* span) {
  span->Reset();
  if (!image.IsValid() || !first || stride == 0) return false;
  span->first = span->current = first;
  span->last = first + intptr_t(image.GetChromaHeight() - 1) * stride;
  span->stride = stride;
  return true;
}
}  // namespace

bool LImage::GetPlane1Span(LPixelSpan* span) { return BindChroma(*this, GetPlane1(), stride1, span); }
bool LImage::GetPlane2Span(LPixelSpan* span) { return BindChroma(*this, GetPlane2(), stride2, span); }

bool LPixelSpan::AttachReadOnly(LImage& image) {
  Reset();
  if (!image.IsValid() || image.stride0 == 0) return false;
  uint8_t* bits = image.GetBits();
  uint8_t* lastRow = image.GetLastRow();
  if (!bits || !lastRow) return false;
  first = current = bits;
  last = lastRow;
  stride = image.stride0;
  return true;
}

bool LPixelSpan::AttachWritable(LImage& image, intptr_t offset) {
  Reset();
  if (!image.IsValid() || image.stride0 == 0) return false;
  uint8_t* bits = image.LockBits();
  uint8_t* lastRow = image.GetLastRow();
  if (!bits || !lastRow) return false;
  first = current = bits + offset;
  last = lastRow + offset;
  stride = image.stride0;
  return true;
}

// ---------------------------------------------------------------------------
// Pixel iterators

LPixelIterator::LPixelIterator() : read(ReadNothing) {}

void LPixelIterator::Unbind() {
  *this = LPixelIterator();
}

void LPixelIterator::Orient(uint8_t* origin, int w, int h, intptr_t s, int b, int orientation) {
  const int64_t W = w < 0 ? -int64_t(w) : w;
  const int64_t H = h < 0 ? -int64_t(h) : h;
  const intptr_t S = s < 0 ? -s : s;
  const intptr_t B = b;
  total = (W == 0 || H == 0 || S == 0) ? 0 : W * H;
  const intptr_t lastColumn = W > 0 ? intptr_t(W - 1) * B : 0;
  const intptr_t lastRow = H > 0 ? intptr_t(H - 1) * S : 0;
  switch (orientation & 7) {
    case 0: stepInRun = B;  stepBetweenRuns = S;  runLength = W; start = origin; break;
    case 1: stepInRun = S;  stepBetweenRuns = -B; runLength = H; start = origin + lastColumn; break;
    case 2: stepInRun = -B; stepBetweenRuns = -S; runLength = W; start = origin + lastRow + lastColumn; break;
    case 3: stepInRun = -S; stepBetweenRuns = B;  runLength = H; start = origin + lastRow; break;
    case 4: stepInRun = S;  stepBetweenRuns = B;  runLength = H; start = origin; break;
    case 5: stepInRun = B;  stepBetweenRuns = -S; runLength = W; start = origin + lastRow; break;
    case 6: stepInRun = -S; stepBetweenRuns = -B; runLength = H; start = origin + lastRow + lastColumn; break;
    default: stepInRun = -B; stepBetweenRuns = S; runLength = W; start = origin + lastColumn; break;
  }
  runSkip = stepBetweenRuns - stepInRun * intptr_t(runLength);
  current = start;
  index = 0;
  position = 0;
}

void LPixelIterator::Next() {
  if (index >= total) return;
  current += stepInRun;
  ++index;
  if (++position == runLength) {
    position = 0;
    current += runSkip;
  }
}

void LPixelIterator::Prev() {
  if (index <= 0) {
    index = -1;
    return;
  }
  if (position == 0) {
    position = runLength;
    current -= runSkip;
  }
  current -= stepInRun;
  --position;
  --index;
}

void LPixelIterator::MoveTo(int x, int y) {
  position = x;
  current = start + intptr_t(x) * stepInRun + intptr_t(y) * stepBetweenRuns;
  index = x + int64_t(y) * runLength;
}

int LPixelIterator::ReadPixels(uint32_t* words, int n) {
  int count = 0;
  while (count < n && index >= 0 && index < total) {
    words[count++] = read(current);
    Next();
  }
  return count;
}

namespace {
bool CanWalkWhole(LImage& image) {
  return image.IsValid() && image.GetBits() && image.stride0 < 0x7FFFFFFF;
}
bool CanWalkRect(LImage& image, int x, int y, int w, int h) {
  if (!image.IsValid() || !image.GetBits() || !image.DataSizeFits()) return false;
  if (w <= 0 || h <= 0 || x < 0 || y < 0) return false;
  return int64_t(x) + w <= image.width && int64_t(y) + h <= image.height;
}
}  // namespace

bool LPixelIterator::AttachForRead(LImage& image, int orientation) {
  Unbind();
  if (!CanWalkWhole(image)) return false;
  Orient(image.GetBits(), image.width, image.height, image.stride0, GetPixelStep(image.format),
         orientation);
  read = SelectPixelReader(image.format);
  return true;
}

bool LPixelIterator::AttachRectForRead(LImage& image, int x, int y, int w, int h,
                                       int orientation) {
  Unbind();
  if (!CanWalkRect(image, x, y, w, h)) return false;
  const int step = GetPixelStep(image.format);
  Orient(image.GetBits() + intptr_t(y) * image.stride0 + intptr_t(x) * step, w, h,
         image.stride0, step, orientation);
  read = SelectPixelReader(image.format);
  return true;
}

bool LPixelIterator::Attach(LImage& image, int orientation) {
  Unbind();
  if (!image.IsValid() || !image.LockBits() || image.stride0 >= 0x7FFFFFFF) return false;
  if (!AttachForRead(image, orientation)) return false;
  write = SelectPixelWriter(image.format);
  return true;
}

bool LPixelIterator::AttachRect(LImage& image, int x, int y, int w, int h) {
  Unbind();
  if (!image.IsValid() || !image.LockBits()) return false;
  if (!AttachRectForRead(image, x, y, w, h, 0)) return false;
  write = SelectPixelWriter(image.format);
  return true;
}
