/*
 * Carries codec data between memory, files and images: integers in fixed byte order, large blocks
 * written in chunks, 16-bit images turned in place, and PGF stream adapters. The two WriteAll
 * overloads hide the difference between a memory writer and a file, which lets one WriteChunks
 * serve both. The four PGF streams forward to a reader, writer or file and share SeekTarget, so
 * they clamp positions by the same rules.
 */
#include "image/LCodecIo.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"
#include "image/LImage.h"

#include <algorithm>
#include <cstring>

namespace {

template <unsigned N>
void PutLE(uint8_t* bytes, uint32_t value) {
  // Shifting the value instead of copying its memory makes the result independent of the host's
  // byte order: 0x01020304 becomes 04 03 02 01.
  for (unsigned i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
template <unsigned N>
void PutBE(uint8_t* bytes, uint32_t value) {
  // Byte 0 takes the highest of the N bytes: with N = 2, 0x1234 is shifted by 8 and then by 0,
  // giving 12 34.
  for (unsigned i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (N - 1 - i)));
}

// A short write counts as failure, though some of the bytes may already have gone out.
bool WriteAll(LByteWriter& writer, const uint8_t* bytes, size_t n) { return writer.Write(bytes, n) == n; }
// The count is narrowed to 32 bits; the callers here pass at most one chunk of 8192 bytes.
bool WriteAll(LFile& file, const uint8_t* bytes, size_t n) { return file.Write(bytes, uint32_t(n)) == n; }

template <class Sink>
LResult WriteChunks(const void* data, size_t size, Sink& sink, LCancelCheck& cancel) {
  constexpr size_t kChunk = 8192;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t left = size;
  // A size of 0 skips the loop, so nothing is written or polled and the division by size below is
  // not reached.
  while (left > 0) {
    const size_t n = std::min(left, kChunk);
    if (!WriteAll(sink, bytes, n)) return L_FAILED;
    bytes += n;
    left -= n;
    cancel.SetProgress(1.0 - double(left) / double(size));
    // The poll follows the write, so a cancel seen after the last chunk returns L_CANCELLED
    // although all the bytes are out.
    if (cancel.IsCancelled()) return L_CANCELLED;
  }
  return L_DONE;
}

// A 16-bit image whose rows each fit their stride, so that moving a whole
// row never reaches into the next or past the last.
bool Is16Bit(LImage& image) {
  return image.IsValid() &&
         (image.format == L_PIXEL_FORMAT_RGB565 || image.format == L_PIXEL_FORMAT_ARGB1555 ||
          image.format == L_PIXEL_FORMAT_RGB555) &&
         image.StridesHoldRows() && image.GetBits();
}

uint16_t* Row16(LImage& image, int y) {
  return reinterpret_cast<uint16_t*>(image.GetBits() + ptrdiff_t(y) * image.stride0);
}

void MirrorRow(uint16_t* row, int width) { std::reverse(row, row + width); }

// The target of a seek from mode and offset, clamped to 0..end; false for an
// unknown mode.
bool SeekTarget(int mode, int64_t offset, uint64_t current, uint64_t end, uint64_t* target) {
  int64_t base = 0;
  if (mode == 0)
    base = 0;
  else if (mode == 1)
    base = int64_t(current);
  else if (mode == 2)
    base = int64_t(end);
  else
    return false;
  // Mode 2 counts the offset back from the end: with end 100, an offset of 10 gives 90, and -10
  // gives 110, which is clamped to 100.
  const int64_t wanted = mode == 2 ? base - offset : base + offset;
  *target = wanted < 0 ? 0 : std::min<uint64_t>(uint64_t(wanted), end);
  return true;
}

}  // namespace

bool WriteUInt32LE(LByteWriter& writer, uint32_t value) {
  uint8_t b[4];
  PutLE<4>(b, value);
  return WriteAll(writer, b, 4);
}
bool WriteUInt16BE(LByteWriter& writer, uint16_t value) {
  uint8_t b[2];
  PutBE<2>(b, value);
  return WriteAll(writer, b, 2);
}
bool WriteUInt32BE(LByteWriter& writer, uint32_t value) {
  uint8_t b[4];
  PutBE<4>(b, value);
  return WriteAll(writer, b, 4);
}
bool WriteUInt16LE(LFile& file, uint16_t value) {
  uint8_t b[2];
  PutLE<2>(b, value);
  return WriteAll(file, b, 2);
}
bool WriteUInt16BE(LFile& file, uint16_t value) {
  uint8_t b[2];
  PutBE<2>(b, value);
  return WriteAll(file, b, 2);
}
bool WriteUInt32BE(LFile& file, uint32_t value) {
  uint8_t b[4];
  PutBE<4>(b, value);
  return WriteAll(file, b, 4);
}

bool ReadUInt32BE(LBufferedFileReader& reader, uint32_t* value) {
  uint8_t b[4];
  // A short read leaves *value unset, and the reader is not moved back.
  if (reader.Read(b, 4) != 4) return false;
  *value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return true;
}

// Reads ahead and then seeks back, so the next read starts at the same position. Near the end of
// the file the result can be less than n.
size_t PeekFileBytes(LBufferedFileReader& reader, void* buffer, size_t n) {
  const uint64_t position = reader.Tell();
  const size_t read = reader.Read(buffer, n);
  reader.SeekTo(position);
  return read;
}

LResult WriteBlockChunked(const void* data, size_t size, LByteWriter& writer, LCancelCheck& cancel) {
  return WriteChunks(data, size, writer, cancel);
}
LResult WriteBlockChunked(const void* data, size_t size, LFile& file, LCancelCheck& cancel) {
  return WriteChunks(data, size, file, cancel);
}

LResult MirrorRows16(LImage& image) {
  if (!Is16Bit(image)) return L_FAILED;
  for (int y = 0; y < image.height; ++y) MirrorRow(Row16(image, y), image.width);
  return L_DONE;
}

LResult Rotate180InPlace16(LImage& image) {
  if (!Is16Bit(image)) return L_FAILED;
  const int w = image.width, h = image.height;
  for (int r = 0; r < h / 2; ++r) {
    uint16_t* top = Row16(image, r);
    uint16_t* bottom = Row16(image, h - 1 - r);
    // Each pixel trades places with its mirror image through the centre. In a 4 x 3 image, column
    // 0 of row 0 swaps with column 3 of row 2.
    for (int j = 0; j < w; ++j) std::swap(top[j], bottom[w - 1 - j]);
  }
  // The middle row of an odd height is its own partner, so reversing it once completes the turn.
  if (h % 2) MirrorRow(Row16(image, h / 2), w);
  return L_DONE;
}

// --- PGF streams -------------------------------------------------------------

void PgfMemoryReadStream::Read(uint32_t* count, void* buffer) { *count = uint32_t(reader_.Read(buffer, *count)); }
void PgfMemoryReadStream::SetPosition(int mode, int64_t offset) {
  uint64_t target = 0;
  if (SeekTarget(mode, offset, reader_.GetPosition(), reader_.size, &target)) reader_.SetPosition(target);
}
uint64_t PgfMemoryReadStream::GetPosition() { return reader_.GetPosition(); }
bool PgfMemoryReadStream::IsValid() { return reader_.data && reader_.size > 0; }

// count goes in as the number of bytes wanted and comes back as the number written.
void PgfMemoryWriteStream::Write(uint32_t* count, const void* buffer) {
  *count = uint32_t(writer_.Write(buffer, *count));
}
void PgfMemoryWriteStream::SetPosition(int mode, int64_t offset) {
  // Until the writer has a block the length is 0, so a seek in a known mode goes to 0.
  const uint64_t length = writer_.Block() ? writer_.Block()->length : 0;
  uint64_t target = 0;
  if (SeekTarget(mode, offset, writer_.Tell(), length, &target)) writer_.SeekTo(target);
}
uint64_t PgfMemoryWriteStream::GetPosition() { return writer_.Tell(); }
bool PgfMemoryWriteStream::IsValid() { return writer_.Block() != nullptr; }

void PgfFileReadStream::Read(uint32_t* count, void* buffer) { *count = uint32_t(reader_.Read(buffer, *count)); }
void PgfFileReadStream::SetPosition(int mode, int64_t offset) {
  uint64_t target = 0;
  // The end comes from the underlying file, but the current position from the buffered reader,
  // whose own reading position is the one that counts.
  if (SeekTarget(mode, offset, reader_.Tell(), reader_.File().GetSize(), &target)) reader_.SeekTo(target);
}
uint64_t PgfFileReadStream::GetPosition() { return reader_.Tell(); }
bool PgfFileReadStream::IsValid() { return reader_.IsOpen(); }

void PgfFileWriteStream::Write(uint32_t* count, const void* buffer) { *count = file_.Write(buffer, *count); }
void PgfFileWriteStream::SetPosition(int mode, int64_t offset) {
  uint64_t target = 0;
  // The file's present size is the upper limit, so a seek cannot go past the end and leave a gap.
  if (SeekTarget(mode, offset, file_.Tell(), file_.GetSize(), &target)) file_.SeekTo(target);
}
uint64_t PgfFileWriteStream::GetPosition() { return file_.Tell(); }
bool PgfFileWriteStream::IsValid() { return file_.IsOpen(); }
