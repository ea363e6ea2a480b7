// Byte I/O shared by the image codecs: fixed-width integers in either byte
// order on the two byte sinks (a growing memory block and a file), a peek at
// a file, large blocks written in chunks with progress, the stream objects
// handed to the PGF codec library, and the in-place mirrors of 16-bit images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LResult.h"

class LBufferedFileReader;
class LByteWriter;
class LCancelCheck;
class LFile;
class LImage;
class LMemoryReader;

// Integer writers: true when every byte was written.
bool WriteUInt32LE(LByteWriter& writer, uint32_t value);
bool WriteUInt16BE(LByteWriter& writer, uint16_t value);
bool WriteUInt32BE(LByteWriter& writer, uint32_t value);
bool WriteUInt16LE(LFile& file, uint16_t value);
bool WriteUInt16BE(LFile& file, uint16_t value);
bool WriteUInt32BE(LFile& file, uint32_t value);

// True when 4 bytes were read; the value in host order.
bool ReadUInt32BE(LBufferedFileReader& reader, uint32_t* value);
// Reads up to n bytes and puts the position back (emptying the read buffer);
// the count read.
size_t PeekFileBytes(LBufferedFileReader& reader, void* buffer, size_t n);

// Writes the data in chunks of 8,192 bytes; after each chunk the progress is
// 1 - left / size and a cancel answers L_CANCELLED. A short write: L_FAILED.
LResult WriteBlockChunked(const void* data, size_t size, LByteWriter& writer, LCancelCheck& cancel);
LResult WriteBlockChunked(const void* data, size_t size, LFile& file, LCancelCheck& cancel);

// Images of 2 bytes a pixel, in place: every row mirrored; turned by half a
// turn. Both answer L_DONE; other images are left alone (L_FAILED).
LResult MirrorRows16(LImage& image);
LResult Rotate180InPlace16(LImage& image);

// The stream the PGF codec library calls; its slot order is fixed by the
// library: destructor, Write, Read, SetPosition, GetPosition, IsValid.
// Positions set with mode 0 from the start, 1 from the current position, 2
// back from the end; another mode changes nothing.
class PgfStream {
 public:
  virtual ~PgfStream() = default;
  // Writes *count bytes; *count becomes the number written.
  virtual void Write(uint32_t* count, const void* buffer) = 0;
  // Reads up to *count bytes; *count becomes the number read.
  virtual void Read(uint32_t* count, void* buffer) = 0;
  virtual void SetPosition(int mode, int64_t offset) = 0;
  virtual uint64_t GetPosition() = 0;
  virtual bool IsValid() = 0;
};

// Reads a memory block; positions are clamped to the block.
class PgfMemoryReadStream : public PgfStream {
 public:
  explicit PgfMemoryReadStream(LMemoryReader& reader) : reader_(reader) {}
  void Write(uint32_t* count, const void*) override { *count = 0; }
  void Read(uint32_t* count, void* buffer) override;
  void SetPosition(int mode, int64_t offset) override;
  uint64_t GetPosition() override;
  bool IsValid() override;

 private:
  LMemoryReader& reader_;
};

// Writes into a growing block; positions stay within the written length.
class PgfMemoryWriteStream : public PgfStream {
 public:
  explicit PgfMemoryWriteStream(LByteWriter& writer) : writer_(writer) {}
  void Write(uint32_t* count, const void* buffer) override;
  void Read(uint32_t* count, void*) override { *count = 0; }
  void SetPosition(int mode, int64_t offset) override;
  uint64_t GetPosition() override;
  bool IsValid() override;

 private:
  LByteWriter& writer_;
};

// Reads a file through its buffer; the position counts the buffered bytes.
class PgfFileReadStream : public PgfStream {
 public:
  explicit PgfFileReadStream(LBufferedFileReader& reader) : reader_(reader) {}
  void Write(uint32_t* count, const void*) override { *count = 0; }
  void Read(uint32_t* count, void* buffer) override;
  void SetPosition(int mode, int64_t offset) override;
  uint64_t GetPosition() override;
  bool IsValid() override;

 private:
  LBufferedFileReader& reader_;
};

class PgfFileWriteStream : public PgfStream {
 public:
  explicit PgfFileWriteStream(LFile& file) : file_(file) {}
  void Write(uint32_t* count, const void* buffer) override;
  void Read(uint32_t* count, void*) override { *count = 0; }
  void SetPosition(int mode, int64_t offset) override;
  uint64_t GetPosition() override;
  bool IsValid() override;

 private:
  LFile& file_;
};
