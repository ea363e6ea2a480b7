/*
 * Ties an image description to the pixel memory behind it. The LImageInfo base holds format,
 * sides, strides and layout, store_ holds the bytes, and the two have to agree. Create and its
 * variants reuse a store that fits or allocate at once; SetInfo only describes, leaving memory to
 * EnsureBits on first pixel access; the Attach methods adopt a store made by the caller. Layout 1
 * means that the store begins with plane addresses instead of pixels.
 */
#include "image/LImage.h"

#include "LImageInternal.h"

#include <cstring>

using limage_detail::EraseImage;
using limage_detail::FillWithWord;
using limage_detail::PlaneBytes;

// ---------------------------------------------------------------------------
// Image lifetime

LImage::LImage() { Reset(); }

// A failed Create leaves the image cleared, so callers that pass createNow have to test IsValid
// afterwards.
LImage::LImage(const LImageInfo& header, bool createNow) {
  Reset();
  if (createNow)
    Create(header);
  else
    SetInfo(header);
}

LImage::~LImage() { delete store_; }

// The holder owns its image: the old one is deleted, so image must not be the one already held.
// Null just empties the holder.
void ReplaceImage(LImage** holder, LImage* image) {
  delete *holder;
  *holder = image;
}

void LImage::SetStore(LImageStore* store) {
  // Setting the same store again must not free it.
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
  // Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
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

// Tells whether the present store can serve the new header. It reads the image's current
// description, so it has to run before that is overwritten.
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
  // Refuses a store that is too small and also one more than twice as large as needed, which would
  // tie up memory: 40000 bytes serve a need of 20000 but not of 19999.
  if (need0 > have0 || need0 * 2 < have0) return false;
  const int haveRows = GetChromaHeight(), needRows = target.GetChromaHeight();
  // Separately addressed planes each have to fit on their own; in one contiguous block only the
  // sum of both counts.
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
  // A zero stride means unspecified: the header's own value comes next, then the format's default.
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
    // The kept store still has its old arrangement, so its layout stays with it. The old pixels
    // stay too; nothing is erased on reuse.
    layout = previousLayout;
    return true;
  }
  // Frees the old store before the new one is allocated, so both never take up memory together.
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
    // Nothing is allocated here. A store that does not fit is dropped, and EnsureBits makes a new
    // one when pixels are asked for.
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
  // The image owns the store from here on. A heap store whose allocation failed is then deleted
  // again by Clear, which also resets the description.
  SetStore(store);
  if (store && store->kind == L_IMAGE_STORE_HEAP && !store->data) Clear();
}

void LImage::AttachStore(const LImageInfo& header, LImageStore* store) {
  AttachStoreWithStrides(header, store, header.stride0, header.stride1, header.stride2);
}

void LImage::AttachStoreWithStride(const LImageInfo& header, LImageStore* store, int s0) {
  AttachStoreWithStrides(header, store, s0, header.stride1, header.stride2);
}

// Changes the description only; the store is neither checked nor resized.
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
// Pixel access

bool LImage::EnsureBits() {
  if (LImageInfo::IsValid() && (!store_ || store_->kind == L_IMAGE_STORE_PLACEHOLDER)) {
    // Noted before SetStore deletes the placeholder. The flag picks the first content: a replaced
    // placeholder is erased, while an image that had no store is filled with magenta.
    const bool replacingPlaceholder = store_ != nullptr;
    const uint64_t size = GetDataSize64();
    LHeapImageStore* store =
        size > UINT32_MAX ? nullptr : new LHeapImageStore(static_cast<size_t>(size));
    if (!store || !store->data) {
      delete store;
      return false;
    }
    SetStore(store);
    // A new heap store is one contiguous block, so any earlier layout of plane addresses no longer
    // applies.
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
  // Any store with data is used as it is, even a placeholder, whereas LockBits would replace a
  // placeholder with real memory.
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
  // In the contiguous layout the first chroma plane begins right after the luma rows.
  return Plane0Address() + intptr_t(stride0) * GetLumaRows();
}

uint8_t* LImage::GetPlane2() {
  if (!LImageInfo::IsValid() || !EnsureBits()) return nullptr;
  if (layout == 1) return reinterpret_cast<uint8_t**>(store_->data)[2];
  return Plane0Address() + intptr_t(stride0) * height + intptr_t(stride1) * GetChromaHeight();
}

uint8_t* LImage::GetLastRow() {
  // Without a store this returns null instead of allocating one, unlike GetBits.
  if (!store_ || height <= 0) return nullptr;
  uint8_t* bits = GetBits();
  return bits ? bits + intptr_t(stride0) * (height - 1) : nullptr;
}

uint32_t LImage::GetDataSize32() const {
  const uint64_t size = GetDataSize64();
  // Zero stands for a size too large to report, so callers cannot take it for an empty image.
  return size >= 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

bool LImage::DataSizeFits() const { return GetDataSize64() <= 0x7FFFFFFEu; }

namespace {
bool BindChroma(LImage& image, uint8_t* first, int stride, LPixelSpan* span) {
  span->Reset();
  if (!image.IsValid() || !first || stride == 0) return false;
  span->first = span->current = first;
  // This is the start of the last chroma row, not the end of the plane: 120 rows of stride 160 put
  // it 119 x 160 = 19040 bytes after first.
  span->last = first + intptr_t(image.GetChromaHeight() - 1) * stride;
  span->stride = stride;
  return true;
}
}  // namespace

// GetPlane1 runs before the call and may allocate the store, which is why an image that was only
// described can still pass the IsValid test in BindChroma.
bool LImage::GetPlane1Span(LPixelSpan* span) { return BindChroma(*this, GetPlane1(), stride1, span); }
bool LImage::GetPlane2Span(LPixelSpan* span) { return BindChroma(*this, GetPlane2(), stride2, span); }
