// GIF89a writer: one image for the still-image encoders, or a sequence of
// images for an animation, written through one GifWriter from Start to
// Finish. Every image is reduced to at most 256 colours with its own local
// colour table.
//
// The still encoder: Start(sink, width, height, -1), WriteFrame(image, 100,
// 0, cancel), Finish(). An animation: Start with loop count 0 (endless) or
// -1 (none), then WriteFrame per frame with its display time and disposal 2.
#pragma once

#include "image/LPalette.h"

#include "gen/LResult.h"

#include <cstddef>
#include <cstdint>

class LByteWriter;
class LCancelCheck;
class LFile;
class LFileWriteStream;
class LImage;
class LMemoryWriteStream;

// Where the bytes go: a growable memory block or a file; both get the same
// bytes. The writer or file is the caller's and must outlive the sink.
class GifByteSink {
 public:
  GifByteSink() = default;
  explicit GifByteSink(LByteWriter* writer);
  explicit GifByteSink(LFile* file);
  explicit GifByteSink(LMemoryWriteStream* stream);
  explicit GifByteSink(LFileWriteStream* stream);

  // The memory writer has a target block; the file handle is valid.
  bool IsOpen() const;
  // The bytes written (fewer when a write fell short).
  size_t Write(const void* data, size_t n);
  uint64_t Tell();
  bool SeekTo(uint64_t position);

 private:
  LByteWriter* writer_ = nullptr;
  LFile* file_ = nullptr;
};

class GifWriter {
 public:
  GifWriter() = default;
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Palette methods of GeneratePalette.
  static constexpr int32_t kOctree = 0;
  static constexpr int32_t kMedianCut = 1;

  // Fills the record for a screen of the first image's size (a side above
  // 65,535 is left 0 and taken from the images at Finish) and the loop count
  // (-1 writes no loop block). Answers whether the sink is open.
  bool Start(const GifByteSink& sink, uint32_t width, uint32_t height, int32_t loopCount);
  // Writes one image with its graphic control block (delay in milliseconds,
  // disposal method). L_DONE, L_CANCELLED or L_FAILED; the file then holds
  // the blocks written so far.
  LResult WriteFrame(LImage& image, uint32_t delayMs, uint32_t disposal, LCancelCheck& cancel);
  // Writes the trailer (and the screen descriptor again when a side was
  // left 0); the writer is then unusable. Whether the last write succeeded.
  bool Finish();

  bool IsUsable() const { return usable; }

  GifByteSink sink;
  uint32_t imagesWritten = 0;
  int32_t version = 2;  // 2 writes "89a", 1 "87a"
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  uint8_t screenFlags = 0;
  uint8_t backgroundIndex = 0;
  uint8_t pixelAspect = 0;
  uint32_t runningWidth = 0;  // the largest image sides written, for a side left 0
  uint32_t runningHeight = 0;
  int32_t loopCount = -1;
  uint8_t globalColours[768] = {};  // blue, green, red; none written while the count is 0
  uint32_t globalCount = 0;
  int32_t dither = 1;
  int32_t paletteMethod = kMedianCut;
  bool usable = false;
  // The nearest-colour answers of the last image's palette, kept for the
  // next image while its palette is the same.
  PaletteLookupCache lookup;
};
