// The DVD sub-picture encoder: 2-bit run-length coded fields and one
// control sequence per unit.
#include "media/LDvdSubpicture.h"

#include <algorithm>
#include <vector>

namespace {

// The control sequence with its padding byte.
constexpr size_t kSpuControlBytes = 25;

// Nibbles appended to a byte buffer that never grows past its capacity.
class SpuNibbleWriter {
 public:
  SpuNibbleWriter(uint8_t* out, size_t capacity, size_t at) : out_(out), capacity_(capacity), at_(at) {}
  void Put(uint32_t nibble) {
    if (at_ >= capacity_) {
      overflow_ = true;
      return;
    }
    if (!high_) {
      out_[at_] = uint8_t((nibble & 0xF) << 4);
      high_ = true;
    } else {
      out_[at_++] |= uint8_t(nibble & 0xF);
      high_ = false;
    }
  }
  // Pads the row to a whole byte with a 0 nibble.
  void Align() {
    if (high_) {
      ++at_;
      high_ = false;
    }
  }
  size_t Position() const { return at_; }
  bool Overflow() const { return overflow_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t at_;
  bool high_ = false;
  bool overflow_ = false;
};

uint32_t SpuCodeOf(uint8_t value) { return 3 - (value <= 3 ? value : 0); }

void SpuPutRun(SpuNibbleWriter& w, uint32_t length, uint32_t code, bool toEnd) {
  if (toEnd && length >= 64) {
    for (int i = 0; i < 3; ++i) w.Put(0);
    w.Put(code);
    return;
  }
  // 1-3 pixels: LLCC; 4-15: 00LL LLCC; 16-63: 0000 LLLL LLCC; 64-255:
  // 0000 00LL LLLL LLCC.
  const uint32_t v = length << 2 | code;
  if (length >= 64) w.Put(0);
  if (length >= 16) w.Put(v >> 8);
  if (length >= 4) w.Put(v >> 4);
  w.Put(v);
}

void SpuPutRow(SpuNibbleWriter& w, const uint8_t* row, int32_t width) {
  int32_t x = 0;
  while (x < width) {
    const uint32_t code = SpuCodeOf(row[x]);
    int32_t run = 1;
    while (x + run < width && SpuCodeOf(row[x + run]) == code) ++run;
    const bool toEnd = x + run == width;
    if (toEnd && run >= 64) {
      SpuPutRun(w, uint32_t(run), code, true);
      x += run;
      continue;
    }
    // Longer runs that stop inside the row go out in pieces of 255.
    while (run > 0) {
      const int32_t piece = std::min(run, 255);
      SpuPutRun(w, uint32_t(piece), code, false);
      run -= piece;
      x += piece;
    }
  }
  w.Align();
}

}  // namespace

int EncodeDvdSpu(uint8_t* out, size_t capacity, const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                 int32_t width, int32_t height) {
  if (!out || !pixels || width <= 0 || height < 2 || x < 0 || y < 0 || stride < width) return -1;
  const int32_t fieldRows = height / 2;
  const int32_t x2 = x + width - 1, y2 = y + 2 * fieldRows - 1;
  if (x2 > 0xFFF || y2 > 0xFFF) return -1;
  // Room for the worst case: four nibbles a pixel would not fit; the
  // caller's buffer is sized for half a byte a pixel plus the control bytes.
  const uint64_t pixelCount = uint64_t(width) * uint64_t(2 * fieldRows);
  if (capacity < 4 + kSpuControlBytes || pixelCount / 2 + 21 > capacity) return -1;

  SpuNibbleWriter w(out, capacity - kSpuControlBytes, 4);
  for (int32_t r = 0; r < height - 1; r += 2) SpuPutRow(w, pixels + size_t(r) * size_t(stride), width);
  const size_t bottom = w.Position();
  for (int32_t r = 1; r < height; r += 2) SpuPutRow(w, pixels + size_t(r) * size_t(stride), width);
  if (w.Overflow() || w.Position() > 0xFFFF - kSpuControlBytes) return -1;

  size_t at = w.Position();
  const size_t control = at;
  auto put = [&](uint8_t b) { out[at++] = b; };
  put(0x00);  // delay
  put(0x00);
  put(uint8_t(control >> 8));  // the next sequence: itself
  put(uint8_t(control));
  put(0x00);  // forced display
  put(0x03);  // colours
  put(0x00);
  put(0x00);
  put(0x04);  // contrasts: transparent outside the highlights
  put(0x00);
  put(0x00);
  put(0x05);  // display area
  put(uint8_t(x >> 4));
  put(uint8_t((x & 0xF) << 4 | x2 >> 8));
  put(uint8_t(x2));
  put(uint8_t(y >> 4));
  put(uint8_t((y & 0xF) << 4 | y2 >> 8));
  put(uint8_t(y2));
  put(0x06);  // field offsets
  put(0x00);
  put(0x04);
  put(uint8_t(bottom >> 8));
  put(uint8_t(bottom));
  put(0xFF);
  if (control & 1) put(0xFF);
  out[0] = uint8_t(at >> 8);
  out[1] = uint8_t(at);
  out[2] = uint8_t(control >> 8);
  out[3] = uint8_t(control);
  return int(at);
}

int EncodeDvdSubpicture(uint8_t* buffer, const AVSubtitle* description) {
  if (!buffer || !description || description->num_rects != 1 || !description->rects ||
      !description->rects[0])
    return -1;
  const AVSubtitleRect& r = *description->rects[0];
  if (r.type != SUBTITLE_BITMAP || !r.data[0]) return -1;
  return EncodeDvdSpu(buffer, L_SUBPICTURE_BUFFER_BYTES, r.data[0], r.linesize[0], r.x, r.y, r.w, r.h);
}
