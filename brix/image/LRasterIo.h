// Byte reading and writing over the streams the image handlers are given,
// shared by the small raster codecs (PCX, PSD, Sun raster, TGA, WBMP, PNM).
// Reads go through a buffer and answer false past the end; the reader knows
// how many bytes the stream still holds, so that a decoder can refuse a
// header whose picture the file could never fill before it allocates it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

class LRasterReader {
 public:
  explicit LRasterReader(IStream* stream);
  LRasterReader(const LRasterReader&) = delete;
  LRasterReader& operator=(const LRasterReader&) = delete;

  bool Byte(uint8_t* value);
  // The next byte without reading it.
  bool Peek(uint8_t* value);
  bool Read(void* data, size_t n);
  bool Skip(uint64_t n);
  bool U16LE(uint32_t* value);
  bool U16BE(uint32_t* value);
  bool U32BE(uint32_t* value);
  // Bytes between the read position and the stream's end.
  uint64_t Left() const { return left_ + (end_ - at_); }

 private:
  bool Fill();
  IStream* stream_;
  uint64_t left_ = 0;  // in the stream, after the buffer
  size_t at_ = 0;
  size_t end_ = 0;
  uint8_t buffer_[8192];
};

// Collects written bytes and hands them to the stream in blocks; once a
// write falls short every later call answers false.
class LRasterWriter {
 public:
  explicit LRasterWriter(IStream* stream) : stream_(stream) {}
  LRasterWriter(const LRasterWriter&) = delete;
  LRasterWriter& operator=(const LRasterWriter&) = delete;
  ~LRasterWriter() { Flush(); }

  bool Byte(uint8_t value);
  bool Write(const void* data, size_t n);
  bool U16LE(uint32_t value);
  bool U16BE(uint32_t value);
  bool U32BE(uint32_t value);
  // Hands the buffered bytes on; false when any write so far fell short.
  bool Flush();

 private:
  IStream* stream_;
  bool ok_ = true;
  size_t used_ = 0;
  uint8_t buffer_[8192];
};

// Row progress of the decoders: after each row the fraction grows by
// 1 / rows; when it has grown by 0.01 since the last report the cancel check
// is asked and the fraction reported. Row answers false when cancelled.
class LRowProgress {
 public:
  LRowProgress(LCancelCheck& cancel, double rows) : cancel_(cancel), step_(rows > 0 ? 1.0 / rows : 1.0) {}
  bool Row();

 private:
  LCancelCheck& cancel_;
  double step_;
  double done_ = 0;
  double reported_ = 0;
};

// "Decoding %s image" or "Encoding %s image" with the format's short name.
void SetRasterStatus(LCancelCheck& cancel, bool encoding, const wchar_t* name);

// The image readable pixel by pixel as BGRA words: itself for the packed
// RGB formats (0..6), else a BGRA32 copy made in scratch. Null when it has
// no pixels or cannot be converted.
LImage* PackedRgbView(LImage& image, LImage& scratch);
// A BGR24 image of the same pixels: the image itself when it is one, else a
// copy in scratch (alpha dropped). Null when no copy can be made.
LImage* Bgr24View(LImage& image, LImage& scratch);
