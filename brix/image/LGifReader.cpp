/*
 * Parses a GIF stream into a GifDocument and paints its first frame into a 32-bit image.
 * GifByteSource gives four kinds of reader one interface by tagging an untyped pointer. ParseGif
 * has to run first: it reads strictly forward, checks the header, then walks the blocks and joins
 * each image's compressed data in memory. DrawGifFirstFrame then has DecodeGifFrameData expand
 * that data to one index byte per pixel and maps the indexes through a colour table. The document
 * owns the frames, tables and graphic controls linked to it.
 */
#include "image/LGifReader.h"

#include "image/LGifBlocks.h"
#include "image/LImage.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LLzw.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The methods cast source_ back by kind_, so the two have to be set together. Just the pointer is
// stored: the reader has to stay alive for as long as the source is used.
GifByteSource::GifByteSource(LMemoryReader* reader) : kind_(Kind::kMemoryReader), source_(reader) {}
GifByteSource::GifByteSource(LBufferedFileReader* reader) : kind_(Kind::kFileReader), source_(reader) {}
GifByteSource::GifByteSource(LMemoryReadStream* stream) : kind_(Kind::kMemoryStream), source_(stream) {}
GifByteSource::GifByteSource(LFileReadStream* stream) : kind_(Kind::kFileStream), source_(stream) {}

bool GifByteSource::IsOpen() const {
  if (!source_) return false;
  switch (kind_) {
    case Kind::kMemoryReader: return static_cast<LMemoryReader*>(source_)->data != nullptr;
    case Kind::kFileReader: return static_cast<LBufferedFileReader*>(source_)->IsOpen();
    case Kind::kMemoryStream: return true;
    case Kind::kFileStream: return static_cast<LFileReadStream*>(source_)->IsOpen();
    case Kind::kNone: break;
  }
  return false;
}

// Returns the bytes delivered, so a caller that needs all n has to compare the count, as ReadExact
// does. Zero also stands for no source or an empty request.
size_t GifByteSource::Read(void* buffer, size_t n) {
  if (!source_ || !n) return 0;
  switch (kind_) {
    case Kind::kMemoryReader: return static_cast<LMemoryReader*>(source_)->Read(buffer, n);
    case Kind::kFileReader: return static_cast<LBufferedFileReader*>(source_)->Read(buffer, n);
    case Kind::kMemoryStream: return static_cast<LMemoryReadStream*>(source_)->Read(buffer, n);
    case Kind::kFileStream: return static_cast<LFileReadStream*>(source_)->Read(buffer, n);
    case Kind::kNone: break;
  }
  return 0;
}

uint64_t GifByteSource::Tell() {
  if (!source_) return 0;
  switch (kind_) {
    case Kind::kMemoryReader: return static_cast<LMemoryReader*>(source_)->GetPosition();
    case Kind::kFileReader: return static_cast<LBufferedFileReader*>(source_)->Tell();
    case Kind::kMemoryStream: return static_cast<LMemoryReadStream*>(source_)->Tell();
    case Kind::kFileStream: return static_cast<LFileReadStream*>(source_)->Tell();
    case Kind::kNone: break;
  }
  return 0;
}

// For the two memory kinds success is judged by reading the position back, so a seek that lands
// anywhere but on the target counts as failed.
bool GifByteSource::SeekTo(uint64_t position) {
  if (!source_) return false;
  switch (kind_) {
    case Kind::kMemoryReader: {
      LMemoryReader* reader = static_cast<LMemoryReader*>(source_);
      reader->SetPosition(position);
      return reader->GetPosition() == position;
    }
    case Kind::kFileReader: return static_cast<LBufferedFileReader*>(source_)->SeekTo(position);
    case Kind::kMemoryStream: {
      LMemoryReadStream* stream = static_cast<LMemoryReadStream*>(source_);
      stream->SeekTo(position);
      return stream->Tell() == position;
    }
    case Kind::kFileStream: return static_cast<LFileReadStream*>(source_)->SeekTo(position);
    case Kind::kNone: break;
  }
  return false;
}

GifColorTable::~GifColorTable() { free(entries); }

// The table and the joined data belong to the frame. Its graphicControl is only borrowed from the
// document's list, which frees it.
GifFrame::~GifFrame() {
  delete localTable;
  free(data);
}

GifDocument::~GifDocument() {
  delete globalTable;
  while (frames) {
    // Saved first, because the link lives inside the node about to be deleted.
    GifFrame* next = frames->next;
    delete frames;
    frames = next;
  }
  while (graphicControls) {
    GifGraphicControl* next = graphicControls->next;
    delete graphicControls;
    graphicControls = next;
  }
}

namespace {

bool ReadExact(GifByteSource& source, void* buffer, size_t n) { return source.Read(buffer, n) == n; }

// GIF stores 16-bit fields low byte first: the bytes 0x40 0x01 give 0x0140, which is 320, whatever
// the host's own byte order.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Folds only the file's bytes to lower case, so an upper-case letter in expected could never
// match.
bool SameLetters(const uint8_t* bytes, const char* expected, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + ('a' - 'A'));
    if (c != uint8_t(expected[i])) return false;
  }
  return true;
}

// A table of 2^(sizeField + 1) entries read from the source; null on a short
// read or no memory.
GifColorTable* ReadColorTable(GifByteSource& source, int sizeField) {
  GifColorTable* table = new (std::nothrow) GifColorTable;
  if (!table) return nullptr;
  // The masked field is 0 to 7, so a table has 2 to 256 entries. A field of 3 gives 2 << 3 = 16
  // entries, or 48 bytes.
  table->count = 2u << (sizeField & 7);
  table->entries = static_cast<uint8_t*>(malloc(3 * table->count));
  if (!table->entries || !ReadExact(source, table->entries, 3 * table->count)) {
    delete table;
    return nullptr;
  }
  return table;
}

// Reads data sub-blocks up to the terminator without keeping them.
LResult SkipSubBlocks(GifByteSource& source, LCancelCheck& cancel) {
  // A sub-block's length is a single byte, so 255 bytes hold the largest one.
  uint8_t skipped[255];
  for (;;) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    uint8_t length = 0;
    if (!ReadExact(source, &length, 1)) return L_FAILED;
    if (!length) return L_DONE;
    if (!ReadExact(source, skipped, length)) return L_FAILED;
  }
}

// Expects the introducer byte to be consumed already and, on success, leaves the source just past
// the block's terminator. Only graphic controls are kept; the other known kinds are read over. An
// unknown label fails the whole parse.
LResult ParseExtension(GifDocument* document, LCancelCheck& cancel) {
  GifByteSource& source = document->source;
  uint8_t label = 0;
  if (!ReadExact(source, &label, 1)) return L_FAILED;
  uint8_t fixed[12];
  uint8_t blockSize = 0;
  switch (label) {
    case L_GIF_LABEL_GRAPHIC_CONTROL: {
      // The fifth byte read is the terminator that follows the four-byte block, so it has to be
      // zero.
      if (!ReadExact(source, &blockSize, 1) || blockSize != 4 || !ReadExact(source, fixed, 5) || fixed[4] != 0) {
        return L_FAILED;
      }
      GifGraphicControl* control = new (std::nothrow) GifGraphicControl;
      if (!control) return L_FAILED;
      control->flags = fixed[0];
      control->delay = U16(fixed + 1);
      control->transparentIndex = fixed[3];
      // The most recent control is the list's last: appending there keeps
      // a file of many controls linear.
      if (document->currentControl)
        document->currentControl->next = control;
      else
        document->graphicControls = control;
      document->currentControl = control;
      return L_DONE;
    }
    case L_GIF_LABEL_PLAIN_TEXT:
      if (!ReadExact(source, &blockSize, 1) || blockSize != 12 || !ReadExact(source, fixed, 12)) return L_FAILED;
      return SkipSubBlocks(source, cancel);
    case L_GIF_LABEL_APPLICATION:
      if (!ReadExact(source, &blockSize, 1) || blockSize != 11 || !ReadExact(source, fixed, 11)) return L_FAILED;
      return SkipSubBlocks(source, cancel);
    case L_GIF_LABEL_COMMENT: return SkipSubBlocks(source, cancel);
    default: return L_FAILED;
  }
}

// Appends a sub-block's bytes to the frame's joined data.
bool AppendData(GifFrame* frame, const uint8_t* bytes, uint32_t n) {
  // Written as a subtraction because adding first could wrap; past this check needed fits in 32
  // bits.
  if (frame->dataBytes > UINT32_MAX - n) return false;
  const uint32_t needed = frame->dataBytes + n;
  if (needed > frame->dataCapacity) {
    // Doubling in 64 bits cannot wrap. With 1020 bytes held in 1024, a 255-byte block needs 1275,
    // so the capacity becomes 2048.
    uint64_t capacity = frame->dataCapacity ? frame->dataCapacity : 1024;
    while (capacity < needed) capacity *= 2;
    // Doubling 2^31 gives 2^32, one more than dataCapacity can hold. The lowered value still
    // covers needed.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    uint8_t* grown = static_cast<uint8_t*>(realloc(frame->data, size_t(capacity)));
    // A failed realloc leaves the old buffer intact, and the frame still owns and frees it.
    if (!grown) return false;
    frame->data = grown;
    frame->dataCapacity = uint32_t(capacity);
  }
  memcpy(frame->data + frame->dataBytes, bytes, n);
  frame->dataBytes = needed;
  return true;
}

// The image after its separator: descriptor, local table, minimum code size
// and the data sub-blocks, which are kept.
LResult ParseImage(GifDocument* document, LCancelCheck& cancel, GifFrame* frame) {
  GifByteSource& source = document->source;
  uint8_t descriptor[9];
  if (!ReadExact(source, descriptor, sizeof descriptor)) return L_FAILED;
  frame->left = U16(descriptor);
  frame->top = U16(descriptor + 2);
  frame->width = U16(descriptor + 4);
  frame->height = U16(descriptor + 6);
  frame->flags = descriptor[8];
  // The local table lies between the descriptor and the code size, so it has to be read at this
  // point. Its size field is the low three bits of the flags.
  if (frame->HasLocalTable() && !(frame->localTable = ReadColorTable(source, frame->flags & 7))) return L_FAILED;
  if (!ReadExact(source, &frame->minimumCodeSize, 1)) return L_FAILED;
  // This is the position of the first length byte, not of the data behind it: DecodeGifFrameData
  // seeks here and reads the lengths again when the joined data is absent.
  frame->dataPosition = source.Tell();
  for (;;) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    uint8_t block[256];
    if (!ReadExact(source, block, 1)) return L_FAILED;
    const uint8_t length = block[0];
    if (!length) return L_DONE;
    if (!ReadExact(source, block + 1, length)) return L_FAILED;
    if (!AppendData(frame, block + 1, length)) return L_FAILED;
  }
}

LResult ParseBlocks(GifDocument* document, LCancelCheck& cancel) {
  GifByteSource& source = document->source;
  // Points at the link to fill next, so appending needs neither a walk through the list nor a
  // special case for the first frame.
  GifFrame** tail = &document->frames;
  for (;;) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    uint8_t introducer = 0;
    if (!ReadExact(source, &introducer, 1)) {
      // A file that ends after a whole image stands for one with a trailer.
      return document->frameCount ? L_DONE : L_FAILED;
    }
    if (introducer == L_GIF_TRAILER) return L_DONE;
    // Stays in force for a byte that introduces neither an image nor an extension, which ends the
    // parse as failed.
    LResult result = L_FAILED;
    if (introducer == L_GIF_IMAGE_SEPARATOR) {
      GifFrame* frame = new (std::nothrow) GifFrame;
      if (!frame) return L_FAILED;
      *tail = frame;
      // The frame is linked before it is parsed, so the document also frees one whose parse fails.
      // frameCount grows only after a whole image and can therefore be one less than the list's
      // length.
      tail = &frame->next;
      frame->graphicControl = document->currentControl;
      result = ParseImage(document, cancel, frame);
      if (result == L_DONE) document->frameCount++;
    } else if (introducer == L_GIF_EXTENSION_INTRODUCER) {
      result = ParseExtension(document, cancel);
    }
    if (result != L_DONE) return result;
  }
}

}  // namespace

// Needs a freshly made document, since the table and list pointers are assigned without freeing
// earlier ones. After a failure the parts already read stay in the document until it is destroyed.
LResult ParseGif(GifDocument* document, LCancelCheck& cancel) {
  if (!document || !document->source.IsOpen()) return L_FAILED;
  GifByteSource& source = document->source;
  uint8_t header[13];
  if (!ReadExact(source, header, sizeof header) || !SameLetters(header, "gif", 3)) return L_FAILED;
  if (SameLetters(header + 3, "87a", 3)) {
    document->version = 1;
  } else if (SameLetters(header + 3, "89a", 3)) {
    document->version = 2;
  } else {
    return L_FAILED;
  }
  document->screenWidth = U16(header + 6);
  document->screenHeight = U16(header + 8);
  document->screenFlags = header[10];
  document->backgroundIndex = header[11];
  document->pixelAspect = header[12];
  if (document->HasGlobalTable() && !(document->globalTable = ReadColorTable(source, document->screenFlags & 7))) {
    return L_FAILED;
  }
  return ParseBlocks(document, cancel);
}

// Maps a picture row to the row where its indexes are stored; r has to be below height. Interlaced
// data holds every eighth row from 0, then every eighth from 4, every fourth from 2, and last the
// odd rows. pass1 to pass3 count the rows of the first three groups. For height 10 they are 2, 1
// and 2, so row 6 is found at 2 + 1 + 1 = 4 and row 9 at 2 + 1 + 2 + 4 = 9.
uint32_t GifBufferRow(uint32_t r, uint32_t height, bool interlaced) {
  if (!interlaced) return r;
  const uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
  if (r % 8 == 0) return r / 8;
  if (r % 8 == 4) return pass1 + r / 8;
  if (r % 4 == 2) return pass1 + pass2 + r / 4;
  return pass1 + pass2 + pass3 + r / 2;
}

// Leaves rows in stored order; undoing the interlace is up to the reader of the indexes. The
// block's old data is freed first, so it has to be initialised on entry, and it stays empty unless
// L_DONE is returned. The caller frees the new data.
LResult DecodeGifFrameData(const GifFrame& frame, LCancelCheck& cancel, GifByteSource& source, LByteBlock* indexes) {
  if (!indexes) return L_FAILED;
  free(indexes->data);
  *indexes = LByteBlock();
  const int m = frame.minimumCodeSize;
  // GIF has 2 as its smallest code size, and indexes wider than 8 bits would not fit the one byte
  // each gets.
  if (m < 2 || m > 8) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  // An image without pixels needs no indexes (and the decoder's limit 0
  // would mean none).
  if (!frame.width || !frame.height) return L_DONE;
  const uint8_t* data = frame.data;
  uint8_t* reread = nullptr;
  size_t length = frame.data ? frame.dataBytes : 0;
  if (!frame.data && frame.dataBytes) {
    // The data was not kept: read the sub-blocks again from the source.
    reread = static_cast<uint8_t*>(malloc(frame.dataBytes));
    if (!reread || !source.SeekTo(frame.dataPosition)) {
      free(reread);
      return L_FAILED;
    }
    while (length < frame.dataBytes) {
      if (cancel.IsCancelled()) {
        free(reread);
        return L_CANCELLED;
      }
      uint8_t n = 0;
      // The sub-blocks have to add up to exactly dataBytes. n is compared with the room left
      // before its bytes are read, which keeps the read inside reread.
      if (source.Read(&n, 1) != 1 || !n || n > frame.dataBytes - length || source.Read(reread + length, n) != n) {
        free(reread);
        return L_FAILED;
      }
      length += n;
      cancel.SetProgress(double(length) / frame.dataBytes);
    }
    data = reread;
  }
  LLzwParams params;
  // Codes start one bit wider than the indexes to make room for the two special codes: for m = 8
  // the width is 9, clear is 256 and end is 257.
  params.initialWidth = m + 1;
  params.clearCode = 1 << m;
  params.endCode = params.clearCode + 1;
  params.widthOffset = 0;
  // Indexes past the image are never used: decoding stops once it is full.
  params.outputLimit = size_t(frame.width) * frame.height;
  LByteWriter writer;
  LByteBlock out;
  writer.Attach(&out);
  LResult result = L_FAILED;
  size_t consumed = 0;
  LzwDecode(params, &result, cancel, data, length, writer, &consumed);
  free(reread);
  const uint64_t needed = uint64_t(frame.width) * frame.height;
  // DrawGifFirstFrame reads width x height bytes without further checks, so a decode that ends
  // early without an error is refused.
  if (result == L_DONE && out.length < needed) result = L_FAILED;
  if (result != L_DONE) {
    free(out.data);
    return result;
  }
  *indexes = out;
  return L_DONE;
}

namespace {

// Bits needed for count - 1, at least 1; 0 without a table.
int TableBits(const GifColorTable* table) {
  if (!table || !table->count) return 0;
  // Measures the highest index: 256 entries give 255 and so 8 bits, 2 entries give 1 bit.
  int bits = 1;
  while (bits < 32 && ((table->count - 1) >> bits) != 0) ++bits;
  return bits;
}

// Canvases beyond this many pixels must be justified by the first image's
// own size, which its data had to fill: a few bytes of header must not
// allocate gigabytes.
constexpr uint64_t kFreeCanvasPixels = uint64_t(1) << 24;

}  // namespace

// Creates the destination at the logical screen's size and draws the frame clipped to it. A failed
// decode leaves the destination untouched, a failed creation or lock leaves it cleared.
// *bitsPerPixel is set before decoding, so a value there does not mean success.
LResult DrawGifFirstFrame(GifDocument* document, LCancelCheck& cancel, LImage* destination, int* bitsPerPixel) {
  if (!document || !document->frames || !destination) return L_FAILED;
  const GifFrame& frame = *document->frames;
  const GifColorTable* table = frame.HasLocalTable() ? frame.localTable : document->globalTable;
  // Without any table the indexes' own code size is the depth: callers take
  // a depth of 0 for a failed load.
  if (bitsPerPixel) *bitsPerPixel = table ? TableBits(table) : frame.minimumCodeSize;

  LByteBlock indexes;
  const LResult decoded = DecodeGifFrameData(frame, cancel, document->source, &indexes);
  if (decoded != L_DONE) return decoded;
  if (cancel.IsCancelled()) {
    free(indexes.data);
    return L_CANCELLED;
  }
  const uint32_t screenWidth = document->screenWidth, screenHeight = document->screenHeight;
  const uint64_t canvasPixels = uint64_t(screenWidth) * screenHeight;
  const uint64_t imagePixels = uint64_t(frame.width) * frame.height;
  // The free limit equals 4096 x 4096. A canvas of 5000 x 5000 is above it and needs a first image
  // of at least 25,000,000 pixels.
  if (canvasPixels > kFreeCanvasPixels && canvasPixels > imagePixels) {
    free(indexes.data);
    return L_FAILED;
  }
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, int(screenWidth), int(screenHeight));
  if (!destination->Create(info) || !destination->IsValid()) {
    free(indexes.data);
    destination->Clear();
    return L_FAILED;
  }
  uint8_t* bits = destination->LockBits();
  if (!bits) {
    free(indexes.data);
    destination->Clear();
    return L_FAILED;
  }
  const GifColorTable* global = document->globalTable;
  // The top byte is alpha and stays zero, so uncovered canvas is transparent white or a
  // transparent background colour.
  uint32_t background = 0x00FFFFFFu;
  if (global && document->backgroundIndex < global->count) {
    const uint8_t* rgb = global->entries + 3 * document->backgroundIndex;
    background = uint32_t(rgb[2]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[0]) << 16;
  }
  const intptr_t stride = destination->stride0;
  for (uint32_t y = 0; y < screenHeight; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(bits + intptr_t(y) * stride);
    for (uint32_t x = 0; x < screenWidth; ++x) row[x] = background;
  }

  const bool transparent = frame.graphicControl && frame.graphicControl->HasTransparency();
  const uint8_t transparentIndex = frame.graphicControl ? frame.graphicControl->transparentIndex : 0;
  for (uint32_t r = 0; r < frame.height; ++r) {
    // Offset and row are each at most 16 bits wide, so the sum cannot wrap. Since y only grows,
    // the first row below the screen ends the drawing.
    const uint32_t y = uint32_t(frame.top) + r;
    if (y >= screenHeight) break;
    const uint8_t* source = indexes.data + uint64_t(GifBufferRow(r, frame.height, frame.IsInterlaced())) * frame.width;
    uint32_t* row = reinterpret_cast<uint32_t*>(bits + intptr_t(y) * stride);
    for (uint32_t c = 0; c < frame.width; ++c) {
      const uint32_t x = uint32_t(frame.left) + c;
      if (x >= screenWidth) break;
      const uint8_t i = source[c];
      if (transparent && i == transparentIndex) continue;
      // An index beyond the table draws as with no table: opaque black.
      uint32_t colour = 0xFF000000u;
      if (table && i < table->count) {
        // Table bytes run red, green, blue, while BGRA32 has blue in the lowest byte, hence the
        // reversed order.
        const uint8_t* rgb = table->entries + 3 * i;
        colour |= uint32_t(rgb[2]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[0]) << 16;
      }
      row[x] = colour;
    }
  }
  free(indexes.data);
  cancel.SetProgress(1.0);
  return L_DONE;
}
