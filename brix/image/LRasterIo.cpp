/*
 * Buffers byte access to an IStream for the raster codecs, and holds their shared progress, status
 * and pixel view helpers. The reader's calls take bytes from one buffer that Fill renews when it
 * is spent; the writer's gather bytes until Flush passes them on. Failure lasts on both sides: a
 * failed Fill leaves the reader with nothing more to give, and a failed write keeps the writer's
 * answers false. The view functions give codecs a known pixel layout, converting into a scratch
 * image only when needed.
 */
#include "LRasterIo.h"

#include <objidl.h>

#include <cstring>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"

// When the size or position cannot be had, left_ stays 0, so every read fails without touching the
// stream, even a null one.
LRasterReader::LRasterReader(IStream* stream) : stream_(stream) {
  STATSTG stat{};
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  if (stream && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
      SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)) && at.QuadPart <= stat.cbSize.QuadPart)
    left_ = stat.cbSize.QuadPart - at.QuadPart;
}

// Call this only with the buffer used up, since it overwrites the contents. A short read is
// accepted and the rest fetched later; an error or an empty read clears left_, so Left then
// answers 0.
bool LRasterReader::Fill() {
  if (left_ == 0) return false;
  const ULONG want = left_ < sizeof buffer_ ? ULONG(left_) : ULONG(sizeof buffer_);
  ULONG got = 0;
  if (FAILED(stream_->Read(buffer_, want, &got)) || got == 0 || got > want) {
    left_ = 0;
    return false;
  }
  left_ -= got;
  at_ = 0;
  end_ = got;
  return true;
}

bool LRasterReader::Byte(uint8_t* value) {
  if (at_ == end_ && !Fill()) return false;
  *value = buffer_[at_++];
  return true;
}

bool LRasterReader::Peek(uint8_t* value) {
  if (at_ == end_ && !Fill()) return false;
  *value = buffer_[at_];
  return true;
}

// On failure, part of data may already be overwritten and those bytes are consumed.
bool LRasterReader::Read(void* data, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(data);
  while (n > 0) {
    if (at_ == end_ && !Fill()) return false;
    // With 100 bytes buffered and 300 wanted, this copies 100, and the next round refills for the
    // other 200.
    const size_t step = end_ - at_ < n ? end_ - at_ : n;
    memcpy(out, buffer_ + at_, step);
    at_ += step;
    out += step;
    n -= step;
  }
  return true;
}

bool LRasterReader::Skip(uint64_t n) {
  // Too long a skip is refused before the position moves.
  if (n > Left()) return false;
  while (n > 0) {
    if (at_ == end_ && !Fill()) return false;
    const uint64_t step = end_ - at_ < n ? end_ - at_ : n;
    at_ += size_t(step);
    n -= step;
  }
  return true;
}

bool LRasterReader::U16LE(uint32_t* value) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  *value = b[0] | uint32_t(b[1]) << 8;
  return true;
}

bool LRasterReader::U16BE(uint32_t* value) {
  uint8_t b[2];
  if (!Read(b, 2)) return false;
  *value = uint32_t(b[0]) << 8 | b[1];
  return true;
}

bool LRasterReader::U32BE(uint32_t* value) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  *value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return true;
}

// Success needs the whole block written. The buffer is emptied even after a failure, so its bytes
// are lost and not retried.
bool LRasterWriter::Flush() {
  if (ok_ && used_ > 0) {
    ULONG put = 0;
    ok_ = stream_ && SUCCEEDED(stream_->Write(buffer_, ULONG(used_), &put)) && put == used_;
  }
  used_ = 0;
  return ok_;
}

bool LRasterWriter::Byte(uint8_t value) {
  // Making room first keeps used_ below the buffer size for the store that follows.
  if (used_ == sizeof buffer_ && !Flush()) return false;
  buffer_[used_++] = value;
  return ok_;
}

bool LRasterWriter::Write(const void* data, size_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (n > 0 && ok_) {
    if (used_ == sizeof buffer_ && !Flush()) return false;
    const size_t step = sizeof buffer_ - used_ < n ? sizeof buffer_ - used_ : n;
    memcpy(buffer_ + used_, in, step);
    used_ += step;
    in += step;
    n -= step;
  }
  return ok_;
}

bool LRasterWriter::U16LE(uint32_t value) { return Byte(uint8_t(value)) && Byte(uint8_t(value >> 8)); }
bool LRasterWriter::U16BE(uint32_t value) { return Byte(uint8_t(value >> 8)) && Byte(uint8_t(value)); }
bool LRasterWriter::U32BE(uint32_t value) { return U16BE(value >> 16) && U16BE(value & 0xFFFF); }

bool LRowProgress::Row() {
  done_ += step_;
  // At 1000 rows this passes about every tenth row, at 50 rows each one; cancelling is noticed
  // only then.
  if (done_ - reported_ < 0.01) return true;
  if (cancel_.IsCancelled()) return false;
  reported_ = done_;
  // Adding up rounded steps can end slightly above 1.
  cancel_.SetProgress(done_ > 1.0 ? 1.0 : done_);
  return true;
}

void SetRasterStatus(LCancelCheck& cancel, bool encoding, const wchar_t* name) {
  SetTextFormat(cancel, 0, L"%s %s image", encoding ? L"Encoding" : L"Decoding", name);
}

// The result may be the image itself, so writing through it would change the source; otherwise
// scratch must outlive it.
LImage* PackedRgbView(LImage& image, LImage& scratch) {
  if (!image.IsValid()) return nullptr;
  if (image.format >= L_PIXEL_FORMAT_BGRA32 && image.format <= L_PIXEL_FORMAT_RGB24)
    return image.GetBits() ? &image : nullptr;
  scratch.Clear();
  scratch.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
  return ConvertImage(image, scratch) && scratch.GetBits() ? &scratch : nullptr;
}

LImage* Bgr24View(LImage& image, LImage& scratch) {
  if (!image.IsValid()) return nullptr;
  if (image.format == L_PIXEL_FORMAT_BGR24) return image.GetBits() ? &image : nullptr;
  scratch.Clear();
  scratch.Init(L_PIXEL_FORMAT_BGR24, image.width, image.height);
  if (ConvertImage(image, scratch) && scratch.GetBits()) return &scratch;
  // Formats without a direct converter go through BGRA32.
  LImage pivot;
  // The pivot may own these pixels, so they are copied into scratch before it goes out of scope.
  LImage* packed = PackedRgbView(image, pivot);
  if (!packed || !scratch.Allocate(L_PIXEL_FORMAT_BGR24, image.width, image.height)) return nullptr;
  const LPixelReadFn read = SelectPixelReader(packed->format);
  const int step = GetPixelStep(packed->format);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* s = packed->GetBits() + ptrdiff_t(y) * packed->stride0;
    uint8_t* t = scratch.GetBits() + ptrdiff_t(y) * scratch.stride0;
    for (int x = 0; x < image.width; ++x, s += step, t += 3) {
      // The word has blue lowest: 0xFF102030 is stored as 30 20 10, and the alpha byte FF is
      // dropped.
      const uint32_t p = read(s);
      t[0] = uint8_t(p);
      t[1] = uint8_t(p >> 8);
      t[2] = uint8_t(p >> 16);
    }
  }
  return &scratch;
}
