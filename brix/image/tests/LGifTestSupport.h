// Helpers of the GIF tests: a builder of GIF bytes block by block, and the
// decode the GIF handler runs (parse, then draw the first image).
#pragma once

#include "image/LGifReader.h"
#include "image/LImage.h"

#include "gen/LCancelCheck.h"
#include "gen/LLzw.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace gif_test {

// Colours as 0xRRGGBB.
class GifBuilder {
 public:
  GifBuilder& Header(const char* signature = "GIF89a") {
    bytes.append(signature, 6);
    return *this;
  }
  GifBuilder& Screen(uint16_t width, uint16_t height, const std::vector<uint32_t>& global, uint8_t background = 0) {
    U16(width);
    U16(height);
    bytes += char(global.empty() ? 0 : 0x80 | SizeField(global.size()));
    bytes += char(background);
    bytes += char(0);
    Table(global);
    return *this;
  }
  GifBuilder& GraphicControl(uint8_t flags, uint16_t delay, uint8_t transparent) {
    bytes += "\x21\xF9\x04";
    bytes += char(flags);
    U16(delay);
    bytes += char(transparent);
    bytes += char(0);
    return *this;
  }
  GifBuilder& Comment(const std::string& text) {
    bytes += "\x21\xFE";
    SubBlocks(text);
    return *this;
  }
  GifBuilder& NetscapeLoop(uint16_t loops) {
    bytes += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    U16(loops);
    bytes += char(0);
    return *this;
  }
  // An image whose indexes are compressed here (rows in file order); local
  // table when given. codeSize 0 takes the smallest that holds the indexes.
  GifBuilder& Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height, const std::vector<uint8_t>& indexes,
                    const std::vector<uint32_t>& local = {}, bool interlaced = false, int codeSize = 0) {
    bytes += char(0x2C);
    U16(left);
    U16(top);
    U16(width);
    U16(height);
    bytes += char((local.empty() ? 0 : 0x80 | SizeField(local.size())) | (interlaced ? 0x40 : 0));
    Table(local);
    int m = codeSize;
    if (!m) {
      uint8_t top = 0;
      for (uint8_t i : indexes) top = i > top ? i : top;
      m = 2;
      while ((1 << m) <= top) ++m;
    }
    bytes += char(m);
    SubBlocks(Compress(indexes, m));
    return *this;
  }
  GifBuilder& Raw(const std::string& raw) {
    bytes += raw;
    return *this;
  }
  GifBuilder& Trailer() {
    bytes += ';';
    return *this;
  }

  static std::string Compress(const std::vector<uint8_t>& indexes, int m) {
    LLzwParams params;
    params.initialWidth = m + 1;
    params.clearCode = 1 << m;
    params.endCode = params.clearCode + 1;
    params.widthOffset = 0;
    LNeverCancel never;
    LByteBlock block;
    LResult result = L_FAILED;
    LzwEncode(params, &result, never, &block, indexes.data(), indexes.size());
    std::string out(reinterpret_cast<const char*>(block.data), result == L_DONE ? block.length : 0);
    free(block.data);
    return out;
  }

  std::string bytes;

 private:
  static int SizeField(size_t n) {
    int k = 0;
    while (k < 7 && (size_t(2) << k) < n) ++k;
    return k;
  }
  void U16(uint16_t v) {
    bytes += char(v & 0xFF);
    bytes += char(v >> 8);
  }
  void Table(const std::vector<uint32_t>& colours) {
    if (colours.empty()) return;
    const size_t entries = size_t(2) << SizeField(colours.size());
    for (size_t i = 0; i < entries; ++i) {
      const uint32_t c = i < colours.size() ? colours[i] : 0;
      bytes += char(c >> 16);
      bytes += char(c >> 8);
      bytes += char(c);
    }
  }
  void SubBlocks(const std::string& data) {
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = data.size() - at < 255 ? data.size() - at : 255;
      bytes += char(n);
      bytes.append(data, at, n);
    }
    bytes += char(0);
  }
};

// What a decode gave: the status of the stage that ended it, and the image.
struct Decoded {
  LResult parsed = L_FAILED;
  LResult drawn = L_FAILED;
  int depth = -1;
  uint32_t frames = 0;
  LImage image;

  LResult Status() const { return parsed != L_DONE ? parsed : drawn; }
};

// Parses and draws as the GIF handler does, from memory.
inline void DecodeGif(const std::string& bytes, Decoded* out, LCancelCheck& cancel) {
  LMemoryReader reader;
  reader.Init(bytes.data(), bytes.size());
  GifDocument document{GifByteSource(&reader)};
  out->parsed = ParseGif(&document, cancel);
  out->frames = document.frameCount;
  if (out->parsed == L_DONE) out->drawn = DrawGifFirstFrame(&document, cancel, &out->image, &out->depth);
}

inline void DecodeGif(const std::string& bytes, Decoded* out) {
  LNeverCancel never;
  DecodeGif(bytes, out, never);
}

// The pixel at (x, y) of a BGRA32 image as a BGRA word.
inline uint32_t PixelAt(LImage& image, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(image.GetBits() + intptr_t(y) * image.stride0 + 4 * x);
}

}  // namespace gif_test
