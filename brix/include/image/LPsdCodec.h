// Layered image documents (.psd): the merged picture of grey, indexed, RGB
// and CMYK documents of 8 or 16 bits per sample is read into BGR24 (BGRA32
// with an alpha channel); pictures are written as 8-bit RGB documents with
// an alpha channel, one layer and the merged picture, PackBits-coded where
// that is smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gen/LArray.h"
#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// *bits (may be null) gets the file's channels x bits per sample.
LResult DecodePsdFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);

// PackBits-codes rowCount rows of rowLength bytes each, row by row, into
// out (taken under the large-block rule; L_FAILED when refused): the rows' byte counts (16-bit big-endian) and then the
// packets. L_DONE with *size the bytes made; L_FAILED when coding would not make the data smaller (rows of 4 bytes or
// less are never coded); L_CANCELLED.
LResult PackBitsRows(const uint8_t* plane, size_t rowLength, size_t rowCount, LArray<uint8_t>* out, size_t* size,
                     LCancelCheck& cancel);

// Writes a document of layers of one size: AddLayer for each layer first,
// then WriteLayer with each picture again in the same order (the first
// writes the header and the layer records), then WriteMergedImage.
class PsdWriter {
 public:
  PsdWriter(IStream* sink, int32_t width, int32_t height) : sink_(sink), width_(width), height_(height) {}

  LResult AddLayer(LImage& image, LCancelCheck& cancel);
  LResult WriteLayer(LImage& image, LCancelCheck& cancel);
  LResult WriteMergedImage(LImage& image, LCancelCheck& cancel);

 private:
  struct Layer {
    uint32_t sizes[4] = {};  // red, green, blue, alpha data as written
    int32_t width = 0;
    int32_t height = 0;
    std::string name;
  };
  bool WriteHeader();

  IStream* sink_;
  int32_t width_;
  int32_t height_;
  std::vector<Layer> layers_;
  size_t written_ = 0;
  bool headerWritten_ = false;
  bool mergedWritten_ = false;
};

// One layer named "Layer 0" holding the picture, and the merged picture;
// sides above 30,000 pixels are refused.
LResult EncodePsdFile(LImage& image, IStream* sink, LCancelCheck& cancel);
