// GIF reader (87a and 89a): the whole file is parsed into a GifDocument
// (block structure, colour tables, compressed data kept in memory), then the
// first image is decoded and drawn on the logical screen. Animated files are
// parsed whole; the still-image decoder draws only their first image.
//
// A decode over a stream runs, as the GIF handler does:
//   GifDocument document(GifByteSource(&stream));
//   ParseGif(&document, LProgressRange(cancel, 0, 0.5))  -> non-zero ends
//   DrawGifFirstFrame(&document, LProgressRange(cancel, 0.5, 0.5), &image, &depth)
#pragma once

#include "gen/LResult.h"

#include <cstddef>
#include <cstdint>

class LBufferedFileReader;
class LCancelCheck;
class LFileReadStream;
class LImage;
class LMemoryReadStream;
class LMemoryReader;
struct LByteBlock;

// The bytes of a GIF file from a memory block or a file; every kind reads
// the same way. The reader or stream is the caller's and must outlive the
// source.
class GifByteSource {
 public:
  GifByteSource() = default;
  explicit GifByteSource(LMemoryReader* reader);
  explicit GifByteSource(LBufferedFileReader* reader);
  explicit GifByteSource(LMemoryReadStream* stream);
  explicit GifByteSource(LFileReadStream* stream);

  bool IsOpen() const;
  // The bytes delivered (fewer at the end).
  size_t Read(void* buffer, size_t n);
  uint64_t Tell();
  bool SeekTo(uint64_t position);

 private:
  enum class Kind { kNone, kMemoryReader, kFileReader, kMemoryStream, kFileStream };
  Kind kind_ = Kind::kNone;
  void* source_ = nullptr;
};

// Colour entries as in the file: red, green, blue.
struct GifColorTable {
  GifColorTable() = default;
  ~GifColorTable();
  GifColorTable(const GifColorTable&) = delete;
  GifColorTable& operator=(const GifColorTable&) = delete;

  uint8_t* entries = nullptr;  // 3 x count bytes
  uint32_t count = 0;
};

struct GifGraphicControl {
  GifGraphicControl* next = nullptr;  // the document's list
  uint8_t flags = 0;                  // bits 2-4 disposal, bit 0 transparent index given
  uint16_t delay = 0;                 // hundredths of a second
  uint8_t transparentIndex = 0;

  int Disposal() const { return (flags >> 2) & 7; }
  bool HasTransparency() const { return (flags & 1) != 0; }
};

struct GifFrame {
  GifFrame() = default;
  ~GifFrame();
  GifFrame(const GifFrame&) = delete;
  GifFrame& operator=(const GifFrame&) = delete;

  bool HasLocalTable() const { return (flags & 0x80) != 0; }
  bool IsInterlaced() const { return (flags & 0x40) != 0; }

  GifFrame* next = nullptr;
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t flags = 0;                    // bit 7 local table, bit 6 interlaced, bits 0-2 table size
  GifColorTable* localTable = nullptr;  // owned
  uint8_t minimumCodeSize = 0;
  uint64_t dataPosition = 0;  // the first data sub-block's length byte
  uint32_t dataBytes = 0;     // compressed bytes in all sub-blocks
  // Those bytes joined in file order (owned, free()); null when not kept.
  // One block grown by doubling, so memory stays within twice the file's
  // bytes however short the sub-blocks are.
  uint8_t* data = nullptr;
  uint32_t dataCapacity = 0;
  GifGraphicControl* graphicControl = nullptr;  // in force for this image; the document's
};

// One decode: owns everything it parsed.
struct GifDocument {
  GifDocument() = default;
  explicit GifDocument(const GifByteSource& byteSource) : source(byteSource) {}
  ~GifDocument();
  GifDocument(const GifDocument&) = delete;
  GifDocument& operator=(const GifDocument&) = delete;

  bool HasGlobalTable() const { return (screenFlags & 0x80) != 0; }

  GifByteSource source;
  int version = 0;  // 1 "87a", 2 "89a"
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  uint8_t screenFlags = 0;  // bit 7 global table, bits 0-2 table size
  uint8_t backgroundIndex = 0;
  uint8_t pixelAspect = 0;
  GifColorTable* globalTable = nullptr;  // owned
  GifFrame* frames = nullptr;            // owned, in file order
  uint32_t frameCount = 0;
  GifGraphicControl* graphicControls = nullptr;  // owned, in file order
  GifGraphicControl* currentControl = nullptr;   // the most recent one
};

// Parses the whole file: L_DONE, L_CANCELLED or L_FAILED (not a GIF, a
// malformed block, a file cut inside a block). A file that ends after a
// complete image without the trailer counts as ended.
LResult ParseGif(GifDocument* document, LCancelCheck& cancel);

// Draws the first image on a transparent BGRA32 canvas of the logical
// screen's size. *bitsPerPixel: the bits needed for the image's colour table
// (0 without a table). L_DONE, L_CANCELLED or L_FAILED.
LResult DrawGifFirstFrame(GifDocument* document, LCancelCheck& cancel, LImage* destination, int* bitsPerPixel);

// Decompresses one image's data into width x height palette indexes (rows in
// the file's order, interlaced or not) in *indexes (free with free()). The
// data comes from the kept blocks, else again from the source.
LResult DecodeGifFrameData(const GifFrame& frame, LCancelCheck& cancel, GifByteSource& source, LByteBlock* indexes);

// Where image row r is held in the decoded buffer of an image of the given
// height: r itself, or its place among the four interlace passes.
uint32_t GifBufferRow(uint32_t r, uint32_t height, bool interlaced);
