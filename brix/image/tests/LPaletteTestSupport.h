// Small helpers shared by the palette, octree and indexing tests.
#pragma once

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace palette_test {

// Records the texts and cancels after a given number of checks (-1 never).
class RecordingCancel : public LNeverCancel {
 public:
  explicit RecordingCancel(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
  bool IsCancelled() override { return cancelAfter_ >= 0 && checks_++ >= cancelAfter_; }
  void ReportError(const wchar_t* text) override { error = text; }
  void SetText(const wchar_t* text, int level) override {
    if (level == 0) status = text;
  }
  std::wstring error;
  std::wstring status;

 private:
  int cancelAfter_;
  int checks_ = 0;
};

inline uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// A BGRA32 image of width x height from row-major words.
inline bool MakeImage(LImage& image, int width, int height, const std::vector<uint32_t>& words) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  uint8_t* bits = image.GetBits();
  if (!bits) return false;
  for (int y = 0; y < height; ++y) {
    memcpy(bits + intptr_t(y) * image.stride0, &words[size_t(y) * width], size_t(width) * 4);
  }
  return true;
}

inline std::vector<uint8_t> IndexRows(LImage& image) {
  std::vector<uint8_t> out;
  uint8_t* bits = image.GetBits();
  for (int y = 0; y < image.height; ++y) {
    out.insert(out.end(), bits + intptr_t(y) * image.stride0, bits + intptr_t(y) * image.stride0 + image.width);
  }
  return out;
}

}  // namespace palette_test
