// The tagged-chunk container ("lsdf") in which the project file, the media
// cache list and other structured documents are stored.
//
// A file is a 12-byte header (magic "lsdf", container version 1, a signed
// 32-bit format id, a 16-bit document version), one root chunk (tag 0,
// group) and the trailer "lsdf". Every chunk is a 16-bit tag, a 16-bit value
// type and a 64-bit data size followed by its data; a group's data is its
// children back to back. All integers are little-endian, nothing is padded.
// The container knows nothing about tags: each format gives them meaning per
// parent.
//
// The writer writes in one forward pass and patches each group's size when
// the group closes (the stream must be seekable). It gathers its output in a
// 64 KB buffer: a size that still lies in the buffer is patched there, only
// an older one costs a seek pair on the stream. A failed write may therefore
// be reported by a later operation (at the latest by Close). The reader treats the file
// as hostile: a chunk that does not fit inside its parent and the file, a
// value read with the wrong type or width, or a file cut short is a clear
// failure, and the reader never allocates more than the file holds.
#pragma once

#include <objidl.h>

#include <cstddef>
#include <cstdint>

struct LByteBlock;
class LString;
class LStringA;
struct LSdfChunk;
class LSdfReader;

// Value types of a chunk.
constexpr uint16_t L_SDF_GROUP = 0;   // child chunks
constexpr uint16_t L_SDF_BYTE = 1;    // one byte (booleans: nonzero is true)
constexpr uint16_t L_SDF_INT32 = 2;   // signed 32-bit integer
constexpr uint16_t L_SDF_INT64 = 3;   // signed 64-bit integer, saved object references
constexpr uint16_t L_SDF_FLOAT = 4;   // 32-bit IEEE float
constexpr uint16_t L_SDF_DOUBLE = 5;  // 64-bit IEEE double
constexpr uint16_t L_SDF_TEXT = 6;    // UTF-8 bytes and one NUL; "" has size 1
constexpr uint16_t L_SDF_BLOB = 7;    // raw bytes

constexpr uint32_t L_SDF_HEADER_BYTES = 12;
constexpr uint32_t L_SDF_CHUNK_HEADER_BYTES = 12;
// The longest text that LSdfChunk::ReadString looks at, in UTF-8 bytes.
constexpr uint32_t L_SDF_FIXED_TEXT_BYTES = 1560;

// A chunk kept whole by a reader that does not understand it, to be written
// back unchanged (LSdfWriter::WriteRawChunk). Kept chunks form a list through
// `next`; the list's owner deletes it with DeleteSdfRawChunks.
struct LSdfRawChunk {
  LSdfRawChunk* next = nullptr;
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t size = 0;
  uint8_t* data = nullptr;  // owned, size bytes; null when size is 0
  int32_t order = -1;

  LSdfRawChunk() = default;
  // Keeps the current child of an iterator whole: copies its tag, type and
  // order and reads its data. When the data cannot be read the kept chunk
  // has no data (size 0) and is dropped when written back.
  explicit LSdfRawChunk(LSdfChunk& chunk);
  LSdfRawChunk(const LSdfRawChunk&) = delete;
  LSdfRawChunk& operator=(const LSdfRawChunk&) = delete;
  ~LSdfRawChunk();
};

// Deletes a list of kept chunks and clears the head.
void DeleteSdfRawChunks(LSdfRawChunk** head);

class LSdfWriter {
 public:
  LSdfWriter() = default;
  LSdfWriter(const LSdfWriter&) = delete;
  LSdfWriter& operator=(const LSdfWriter&) = delete;
  ~LSdfWriter();

  // Writes the header and opens the root. The stream's current position is
  // where the file begins. False when the stream is null or a write fails.
  bool Open(IStream* stream, int32_t formatId, uint16_t documentVersion);
  // Opens the root (tag 0, group) and takes the list of kept chunks as its
  // pending chunks; those with the orders 0, 1, 2 ... in unbroken sequence at
  // the head of the list are written at once, the rest when a later chunk
  // with a higher order begins or when the root closes.
  bool BeginRoot(LSdfRawChunk* kept);

  // Every operation below returns the writer's success flag afterwards: once
  // anything failed, nothing more is written and all report false.
  bool BeginGroup(uint16_t tag) { return BeginChunk(tag, L_SDF_GROUP, -1); }
  // Writes a header with size 0 and opens the chunk. An order other than -1
  // first writes the innermost open chunk's pending kept chunks whose order
  // is lower.
  bool BeginChunk(uint16_t tag, uint16_t type, int32_t order = -1);
  // Writes the pending kept chunks of the innermost open chunk and closes it
  // (its size is patched); false when no chunk is open.
  bool EndChunk();
  // Closes the innermost open chunk: seeks back to its size field, writes
  // the size and returns to the end.
  bool CloseTopChunk();

  bool WriteBool(uint16_t tag, bool value);
  bool WriteByte(uint16_t tag, uint8_t value);
  bool WriteInt32(uint16_t tag, int32_t value);
  bool WriteInt64(uint16_t tag, int64_t value);
  bool WriteFloat(uint16_t tag, float value);
  bool WriteDouble(uint16_t tag, double value);
  // A UTF-16 text converted to UTF-8, or a UTF-8 text; null counts as "".
  // Written with its terminating NUL.
  bool WriteString(uint16_t tag, const wchar_t* text);
  bool WriteStringUtf8(uint16_t tag, const char* text);
  bool WriteBlob(uint16_t tag, const void* data, size_t n);
  // Raw bytes into the current chunk.
  bool WriteRaw(const void* data, size_t n);
  // Writes a kept chunk back with its tag, type and bytes; a kept chunk
  // without data is dropped.
  bool WriteRawChunk(const LSdfRawChunk& chunk);
  bool WriteByteRaw(uint8_t b) { return WriteRaw(&b, 1); }
  bool WriteUInt32Raw(uint32_t value);

  // Closes the root and writes the trailer. After an earlier failure it
  // writes nothing and returns true: the chunk operation that failed has
  // already reported it.
  bool Close();

  bool IsOk() const { return ok_; }
  uint16_t DocumentVersion() const { return version_; }

 private:
  struct OpenChunk;
  bool WriteValue(uint16_t tag, uint16_t type, const void* data, size_t n);
  // Writes the chunk's pending kept chunks from the head of its list while
  // due(order of the head) answers true; the one loop for the root's opening
  // run, the chunks before a new order and the rest at the close.
  template <class Due>
  bool WritePendingWhile(OpenChunk* chunk, Due due);
  bool Put(const void* data, size_t n);
  bool Flush();
  void Fail();
  void FreeStack();

  IStream* stream_ = nullptr;
  bool ok_ = false;
  uint16_t version_ = 0;
  uint64_t position_ = 0;    // where the next byte goes
  uint8_t* buffer_ = nullptr;  // bytes not yet handed to the stream
  size_t buffered_ = 0;        // they end at position_
  OpenChunk* top_ = nullptr;
};

// One chunk as read: its header and where its data lies in the stream. An
// empty record has tag and type 0xFFFF, order -1, position and size 0.
//
// The value readers check the chunk's type and size before they read and
// return true only when the whole value came; they never read beyond the
// chunk. A value read that fails leaves the reader usable: the iterator
// always continues at the end of the current child.
struct LSdfChunk {
  uint16_t tag = 0xFFFF;
  uint16_t type = 0xFFFF;
  uint64_t position = 0;  // stream position of the data
  uint64_t size = 0;      // data bytes
  int32_t order = -1;     // index among its siblings
  LSdfReader* reader = nullptr;

  uint64_t End() const { return position + size; }

  // Reads the 12-byte header at the reader's position; false (and the
  // reader failed) when it is short.
  bool ReadHeader();
  // Type 1, one byte; nonzero is true.
  bool ReadBool(bool* value);
  bool ReadByte(uint8_t* value);
  // Type 2, four bytes.
  bool ReadInt32(int32_t* value);
  // Any four-byte value: type 2 or 4.
  bool Read32(uint32_t* value);
  bool Read32(float* value);
  // Any eight-byte value: type 3 or 5.
  bool Read64(int64_t* value);
  bool Read64(uint64_t* value);
  bool Read64(double* value);
  // Texts (type 6). ReadString fills a buffer of 260 units from at most the
  // first L_SDF_FIXED_TEXT_BYTES bytes, cut to 259 units, and moves past the
  // rest. ReadStringA takes the whole text: a chunk of size 0, or one whose
  // last byte is not the NUL, is refused (the string is then empty).
  // ReadLString converts that text to UTF-16.
  bool ReadString(wchar_t* text260);
  bool ReadStringA(LStringA* text);
  bool ReadLString(LString* text);
  // A type-7 chunk into a block (its old data freed). A size of 0 leaves the
  // block empty and is true. On failure the block is left empty.
  bool ReadBlob(LByteBlock* block);
  // Moves past the data without reading it; always true.
  bool SkipData();

 private:
  // A value of sizeof(T) bytes in a chunk of type typeA or typeB and exactly
  // that size, read through the memory reader's little-endian reads.
  template <class T>
  bool ReadFixed(T* value, uint16_t typeA, uint16_t typeB);
};

class LSdfReader {
 public:
  LSdfReader() = default;
  ~LSdfReader();
  LSdfReader(const LSdfReader&) = delete;
  LSdfReader& operator=(const LSdfReader&) = delete;

  // Reads and checks the header (magic, container version 1, the expected
  // format id) and the root's header. The stream's current position is where
  // the file begins. The document version is kept for the format to judge.
  bool Open(IStream* stream, int32_t expectedFormatId);
  // Checks the trailer that follows the root and ends the reader. False when
  // the trailer is missing or anything failed while reading; true when the
  // reader was never opened.
  bool Close();

  bool IsOk() const { return ok_; }
  uint16_t ContainerVersion() const { return containerVersion_; }
  uint16_t DocumentVersion() const { return documentVersion_; }
  const LSdfChunk& Root() const { return root_; }

  // Stream access for the chunk readers. Reads exactly n bytes or fails the
  // reader; moves to a position inside the file or fails the reader. The
  // stream is read ahead in large pieces (one call per piece instead of
  // one per chunk); Close leaves it right after the trailer.
  bool ReadExact(void* buffer, size_t n);
  bool MoveTo(uint64_t position);
  uint64_t Position() const { return position_; }
  uint64_t FileEnd() const { return fileEnd_; }
  // Marks the file as unreadable: iteration stops and Close reports false.
  void Fail();

 private:
  IStream* stream_ = nullptr;
  bool ok_ = false;
  bool failed_ = false;
  uint16_t containerVersion_ = 0;
  uint16_t documentVersion_ = 0;
  uint64_t position_ = 0;
  uint64_t fileEnd_ = 0;
  LSdfChunk root_;
  // Bytes read ahead: ahead_[aheadAt_] is the byte at position_, and the
  // stream stands after ahead_[aheadSize_ - 1].
  uint8_t* ahead_ = nullptr;
  size_t aheadSize_ = 0;
  size_t aheadAt_ = 0;
};

// Walks the children of a group: of the root, or of a group chunk that is
// the current child of an enclosing iterator. A value chunk has no children.
//
//   for (LSdfChildIterator it(reader); it.IsValid(); it.Next())
//     switch (it.chunk.tag) { ... }
//
// Each child is read with the value readers, iterated, kept, or skipped;
// whatever the format's code leaves unread, Next moves past.
class LSdfChildIterator {
 public:
  explicit LSdfChildIterator(LSdfReader& reader);
  LSdfChildIterator(LSdfReader& reader, const LSdfChunk& parent);

  bool IsValid() const { return valid_ && reader_->IsOk(); }
  bool Next();

  LSdfChunk chunk;

 private:
  void Begin(const LSdfChunk& parent);
  bool ReadNext();

  LSdfReader* reader_;
  uint64_t next_ = 0;  // where the next child's header begins
  uint64_t end_ = 0;
  bool valid_ = false;
};
