/*
 * Turns pixels of the packed formats into one 32-bit word (blue in the low byte, then green, red
 * and alpha) and back, and walks image memory with that word as the common currency. Two selectors
 * map a format number to a reader or a writer, which an iterator keeps once it is attached.
 * Attaching drops the old binding, checks the image, works out the start and steps for one of
 * eight orientations, and then picks the accessors. Spans are simpler and hold just the first row,
 * the last row and the stride.
 */
#include "image/LImage.h"

#include "LImageInternal.h"

using limage_detail::A;
using limage_detail::B;
using limage_detail::G;
using limage_detail::R;

// ---------------------------------------------------------------------------
// Per-format pixel readers and writers

namespace {

uint32_t Word(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | (g << 8) | (r << 16) | (a << 24); }

// Widen 5- and 6-bit fields to the nearest of v x 255 / 31 (or 63).
uint32_t Expand5Nearest(uint32_t v) {
  // Copying the top bits into the low ones is exact or one off. The four cases below are those
  // where it misses the nearest value: 3 gives 24, but 3 x 255 / 31 is 24.7, so 25.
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
  // Replication falls one short for fields 11 to 15 and goes one over for 48 to 52. Field 11 gives
  // 44 where 44.5 rounds to 45, and field 48 gives 195 where 194.3 rounds to 194.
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
  return Word(Expand5Nearest(w & 31), Expand5Nearest((w >> 5) & 31), Expand5Nearest((w >> 10) & 31),
              (w & 0x8000) ? 255 : 0);
}
// Bit 15 carries no alpha in this format, so whatever it holds is overridden with full opacity.
uint32_t ReadRgb555(const uint8_t* p) { return ReadArgb1555(p) | 0xFF000000u; }
uint32_t ReadRgba32(const uint8_t* p) { return Word(p[2], p[1], p[0], p[3]); }
uint32_t ReadRgb24(const uint8_t* p) { return Word(p[2], p[1], p[0], 255); }
uint32_t ReadIndex8(const uint8_t* p) { return Word(p[0], 0, 0, 255); }
// Does not touch its pointer, so it can stand in for a reader while an iterator is unbound and its
// position means nothing.
uint32_t ReadNothing(const uint8_t*) { return L_OPAQUE_MAGENTA; }

void WriteBgra32(uint8_t* p, uint32_t w) {
  p[0] = B(w);
  p[1] = G(w);
  p[2] = R(w);
  p[3] = A(w);
}
void WriteBgr24(uint8_t* p, uint32_t w) {
  p[0] = B(w);
  p[1] = G(w);
  p[2] = R(w);
}
void WriteRgb565(uint8_t* p, uint32_t w) {
  // The low bits are cut off, not rounded. Values made by the nearest expansion above still return
  // to their own field: 25 >> 3 is 3 again.
  Store16(p, (uint32_t(R(w) >> 3) << 11) | (uint32_t(G(w) >> 2) << 5) | (B(w) >> 3));
}
void WriteArgb1555(uint8_t* p, uint32_t w) {
  // Alpha shrinks to one bit with its threshold at 128: 127 is stored as clear, 128 as opaque.
  Store16(p, (uint32_t(A(w) >> 7) << 15) | (uint32_t(R(w) >> 3) << 10) | (uint32_t(G(w) >> 3) << 5) | (B(w) >> 3));
}
void WriteRgba32(uint8_t* p, uint32_t w) {
  p[0] = R(w);
  p[1] = G(w);
  p[2] = B(w);
  p[3] = A(w);
}
void WriteRgb24(uint8_t* p, uint32_t w) {
  p[0] = R(w);
  p[1] = G(w);
  p[2] = B(w);
}
// Keeps the blue byte alone, matching ReadIndex8, which puts the index there.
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
// Row walkers

bool LPixelSpan::AttachReadOnly(LImage& image) {
  // Resetting first means a refused image leaves the span empty and not pointing at the previous
  // one.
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

// The offset is in bytes and moves both ends alike, so the walk keeps the same number of rows but
// begins further along each one.
bool LPixelSpan::AttachWritable(LImage& image, intptr_t offset) {
  Reset();
  if (!image.IsValid() || image.stride0 == 0) return false;
  // The lock comes before the last row is asked for, so both pointers are taken after it has done
  // its work.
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

void LPixelIterator::Unbind() { *this = LPixelIterator(); }

// Expresses an orientation as a start address and two byte steps. 0 to 3 walk the picture upright
// or turned by quarter turns, 4 to 7 are the mirrored ones; the odd values below 4 and the even
// ones from 4 up run along columns, so their run length is the height. Negative sizes and strides
// are taken by magnitude, and a zero one gives a total of 0.
void LPixelIterator::Orient(uint8_t* origin, int w, int h, intptr_t s, int b, int orientation) {
  const int64_t W = w < 0 ? -int64_t(w) : w;
  const int64_t H = h < 0 ? -int64_t(h) : h;
  const intptr_t S = s < 0 ? -s : s;
  const intptr_t B = b;
  total = (W == 0 || H == 0 || S == 0) ? 0 : W * H;
  const intptr_t lastColumn = W > 0 ? intptr_t(W - 1) * B : 0;
  const intptr_t lastRow = H > 0 ? intptr_t(H - 1) * S : 0;
  switch (orientation & 7) {
    case 0:
      stepInRun = B;
      stepBetweenRuns = S;
      runLength = W;
      start = origin;
      break;
    case 1:
      stepInRun = S;
      stepBetweenRuns = -B;
      runLength = H;
      start = origin + lastColumn;
      break;
    case 2:
      stepInRun = -B;
      stepBetweenRuns = -S;
      runLength = W;
      start = origin + lastRow + lastColumn;
      break;
    case 3:
      stepInRun = -S;
      stepBetweenRuns = B;
      runLength = H;
      start = origin + lastRow;
      break;
    case 4:
      stepInRun = S;
      stepBetweenRuns = B;
      runLength = H;
      start = origin;
      break;
    case 5:
      stepInRun = B;
      stepBetweenRuns = -S;
      runLength = W;
      start = origin + lastRow;
      break;
    case 6:
      stepInRun = -S;
      stepBetweenRuns = -B;
      runLength = H;
      start = origin + lastRow + lastColumn;
      break;
    default:
      stepInRun = -B;
      stepBetweenRuns = S;
      runLength = W;
      start = origin + lastColumn;
      break;
  }
  // Added after a full run, this undoes the run and moves to the next. With 3 x 2 pixels of 4
  // bytes, stride 16 and orientation 1, the start is at 8; two steps of 16 reach 40, and the skip
  // of -4 - 32 lands on 4, the top of the next column to the left.
  runSkip = stepBetweenRuns - stepInRun * intptr_t(runLength);
  current = start;
  index = 0;
  position = 0;
}

// Stops at total, so further calls past the end leave the state as it is.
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
    // Going back from the first pixel leaves the address alone and marks the iterator as before
    // the start, where ReadPixels delivers nothing.
    index = -1;
    return;
  }
  if (position == 0) {
    position = runLength;
    // The run change is undone before the step, the reverse order of Next, so a step back from
    // just past the end returns to the last pixel.
    current -= runSkip;
  }
  current -= stepInRun;
  --position;
  --index;
}

// Here x counts along a run and y counts runs, so in a column orientation x moves down or up the
// image. Nothing is range checked; x must lie below runLength or the wrap test in Next will not
// fire.
void LPixelIterator::MoveTo(int x, int y) {
  position = x;
  current = start + intptr_t(x) * stepInRun + intptr_t(y) * stepBetweenRuns;
  index = x + int64_t(y) * runLength;
}

// Returns fewer than n words when the walk runs out, and 0 when it is already outside the image.
int LPixelIterator::ReadPixels(uint32_t* words, int n) {
  int count = 0;
  while (count < n && index >= 0 && index < total) {
    words[count++] = read(current);
    Next();
  }
  return count;
}

namespace {
bool CanWalkWhole(LImage& image) { return image.IsValid() && image.GetBits() && image.stride0 < 0x7FFFFFFF; }
bool CanWalkRect(LImage& image, int x, int y, int w, int h) {
  if (!image.IsValid() || !image.GetBits() || !image.DataSizeFits()) return false;
  if (w <= 0 || h <= 0 || x < 0 || y < 0) return false;
  // The sums are made in 64 bits, since a large x plus w could wrap in an int and pass the test.
  return int64_t(x) + w <= image.width && int64_t(y) + h <= image.height;
}
}  // namespace

bool LPixelIterator::AttachForRead(LImage& image, int orientation) {
  Unbind();
  if (!CanWalkWhole(image)) return false;
  Orient(image.GetBits(), image.width, image.height, image.stride0, GetPixelStep(image.format), orientation);
  read = SelectPixelReader(image.format);
  return true;
}

bool LPixelIterator::AttachRectForRead(LImage& image, int x, int y, int w, int h, int orientation) {
  Unbind();
  if (!CanWalkRect(image, x, y, w, h)) return false;
  const int step = GetPixelStep(image.format);
  // The rectangle's corner becomes the origin while the stride stays that of the whole image. At x
  // 2, y 1 with 4-byte pixels and stride 40 the origin lies 40 + 8 = 48 bytes in.
  Orient(image.GetBits() + intptr_t(y) * image.stride0 + intptr_t(x) * step, w, h, image.stride0, step, orientation);
  read = SelectPixelReader(image.format);
  return true;
}

bool LPixelIterator::Attach(LImage& image, int orientation) {
  Unbind();
  if (!image.IsValid() || !image.LockBits() || image.stride0 >= 0x7FFFFFFF) return false;
  if (!AttachForRead(image, orientation)) return false;
  // Must come after AttachForRead, which unbinds the iterator and would wipe a writer set earlier.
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
