/*
 * Moves, swaps and copies the pixels of images. An image is a header plus a pointer to a store;
 * where a store may change hands, MoveTo and Swap pass the pointer on, and otherwise they fall
 * back on CopyPixels. Assign gives the target a fitting store before it copies. The two free
 * functions at the end make copies in which BGRA32 alpha is forced to 255.
 */
#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <cstring>
#include <initializer_list>

// ---------------------------------------------------------------------------
// Moving and copying

void LImage::MoveTo(LImage& destination) {
  if (&destination == this) return;
  // A store that may be handed over changes owner without a copy. store_ is set to null before
  // Reset, so that the destination alone holds it.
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
  // If neither store may move, mineMoves is false and this image is the one treated as stuck.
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
  // The copy has to be complete before the next line writes over the stuck pixels; the heap copy
  // then goes to the other image.
  if (!CopyPixels(temporary, stuck)) return;
  rest.MoveTo(stuck);
  temporary.MoveTo(rest);
}

bool LImage::Assign(const LImage& source) {
  if (!source.store_) return false;
  if (&source == this) return true;
  // A store that already fits is written in place, so the two images may keep different strides;
  // CopyPixels allows for that.
  if (!IsValid() || format != source.format || !IsSameSize(source) || layout == 1) {
    Create(source);
    if (!IsValid()) return false;
  }
  return CopyPixels(*this, source);
}

bool LImage::CopyPixels(LImage& destination, const LImage& source) {
  // Two images on one store already share their pixels.
  if (destination.store_ && destination.store_ == source.store_) return true;
  if (!destination.store_ || !source.store_ || destination.format != source.format || !destination.IsSameSize(source))
    return false;
  LImage& src = const_cast<LImage&>(source);
  uint8_t* to = destination.GetBits();
  const uint8_t* from = src.GetBits();
  if (!to || !from) return false;
  // With layout 0 and equal strides on both sides, one memcpy takes all planes, row padding
  // included.
  if (destination.layout == 0 && source.layout == 0 && destination.stride0 == source.stride0 &&
      destination.stride1 == source.stride1 && destination.stride2 == source.stride2) {
    memcpy(to, from, source.GetDataSize32());
    return true;
  }
  const int width = source.width, height = source.height;
  const auto copyRows = [](uint8_t* d, intptr_t ds, const uint8_t* s, intptr_t ss, size_t bytes, int rows) {
    for (int row = 0; row < rows; ++row) memcpy(d + row * ds, s + row * ss, bytes);
  };
  if (!IsPlanarYuvFormat(source.format)) {
    // The shorter stride limits each row: strides of 16 and 20 bytes copy 16, enough for five
    // BGR24 pixels at 15 bytes.
    const int bytes = source.stride0 < destination.stride0 ? source.stride0 : destination.stride0;
    if (bytes <= 0) return false;
    if (source.format == L_PIXEL_FORMAT_NV12) {
      // The interleaved chroma plane follows its own rows.
      const int pairBytes = 2 * ((width + 1) / 2);
      if (source.stride1 < pairBytes || destination.stride1 < pairBytes) return false;
      copyRows(to, destination.stride0, from, source.stride0, size_t(bytes), height);
      copyRows(destination.GetPlane1(), destination.stride1, src.GetPlane1(), source.stride1, size_t(pairBytes),
               (height + 1) / 2);
      return true;
    }
    copyRows(to, destination.stride0, from, source.stride0, size_t(bytes), height);
    return true;
  }
  // Chroma is halved and rounded up, so a width of 5 has 3 samples. The strides of all three
  // planes are tested before the first byte is written, so a refusal leaves no half-copied
  // picture.
  const int chromaWidth = (width + 1) / 2;
  for (const LImage* image : {static_cast<const LImage*>(&destination), &source}) {
    if (image->stride0 < width || image->stride1 < chromaWidth || image->stride2 < chromaWidth) return false;
  }
  copyRows(to, destination.stride0, from, source.stride0, size_t(width), height);
  const int chromaRows = source.GetChromaHeight();
  copyRows(destination.GetPlane1(), destination.stride1, src.GetPlane1(), source.stride1, size_t(chromaWidth),
           chromaRows);
  copyRows(destination.GetPlane2(), destination.stride2, src.GetPlane2(), source.stride2, size_t(chromaWidth),
           chromaRows);
  return true;
}

// ---------------------------------------------------------------------------
// Opaque copies

LResult CopyBGRA32Opaque(LImage& source, LImage& destination) {
  if (!source.IsValid() || source.format != L_PIXEL_FORMAT_BGRA32 || !source.IsSameSize(destination)) return L_FAILED;
  // A destination with no pixels is created from its own header, which must therefore already name
  // BGRA32 and the source's size.
  if (!destination.GetStore()) {
    const LImageInfo header = destination;
    if (!destination.Create(header)) return L_FAILED;
  }
  if (!destination.IsValid() || destination.format != L_PIXEL_FORMAT_BGRA32) return L_FAILED;
  if (!source.StridesHoldRows() || !destination.StridesHoldRows()) return L_FAILED;
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return L_FAILED;
  const int width = source.width;
  for (; from.IsInRange() && to.IsInRange(); from.Advance(), to.Advance()) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      // memcpy moves the word whatever the alignment of the row. A pixel 0x40112233 becomes
      // 0xFF112233.
      memcpy(&pixel, from.current + intptr_t(x) * 4, 4);
      pixel |= 0xFF000000u;  // alpha is the high byte of the little-endian B, G, R, A word
      memcpy(to.current + intptr_t(x) * 4, &pixel, 4);
    }
  }
  return L_DONE;
}

LResult MakeOpaqueCopy(LImage& source, LCancelCheck& cancel, LImage& destination) {
  // A range test on the format codes, so it depends on their order. Only BGRA32 goes through the
  // alpha pass; the other accepted formats are plain copies. Unlike in CopyBGRA32Opaque, the
  // destination must already be valid.
  if (source.format < L_PIXEL_FORMAT_BGRA32 || source.format > L_PIXEL_FORMAT_RGBA32) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  LResult result = L_FAILED;
  if (source.IsValid() && destination.IsValid()) {
    if (source.format == L_PIXEL_FORMAT_BGRA32)
      result = CopyBGRA32Opaque(source, destination);
    else if (&destination == &source || LImage::CopyPixels(destination, source))
      result = L_DONE;
  }
  cancel.SetProgress(1.0);
  return result;
}
