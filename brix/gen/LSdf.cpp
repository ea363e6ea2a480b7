/*
 * Writes and reads a tree of tagged, sized chunks on an IStream. The writer's Open puts down a
 * header and the root group; BeginChunk and EndChunk nest groups on the stack at top_, and Close
 * ends the file with the same four bytes that begin it. The reader's Open checks the header and
 * the root, then an iterator walks a group's children while each chunk fetches its data through
 * the shared reader. A failure on either side clears ok_, which stops further transfers until the
 * next Open. Chunks kept from a reader can be written back at their old places among new ones.
 */
#include "gen/LSdf.h"

#include "gen/LMemory.h"
#include "gen/LMemoryReader.h"
#include "gen/LStream.h"
#include "gen/LString.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t kMagic[4] = {'l', 's', 'd', 'f'};
// Large enough that the size fields of most groups are still in the buffer
// when the groups end (a size patched on the stream costs a flush and two
// seeks), and that a large document takes few writes.
constexpr size_t kWriteBuffer = 262144;
// Forward moves of the reader up to this many bytes read and drop the bytes
// instead of seeking, which would empty the stream's buffer.
constexpr uint64_t kReadToSkip = 4096;
constexpr uint16_t kContainerVersion = 1;
// The reader reads the stream ahead in pieces of this size; larger requests
// go to the stream whole.
constexpr size_t kReadAhead = 65536;

void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Shifting fixes the byte order whatever the machine uses: 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The size comes last and takes 8 bytes, so it starts exactly 8 bytes before the data.
// CloseTopChunk relies on this to find it again.
void PutChunkHeader(uint8_t* at, uint16_t tag, uint16_t type, uint64_t size) {
  PutU16(at, tag);
  PutU16(at + 2, type);
  PutU64(at + 4, size);
}

bool SeekStream(IStream* stream, uint64_t position) {
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(position);
  ULARGE_INTEGER now;
  now.QuadPart = 0;
  return SUCCEEDED(stream->Seek(offset, STREAM_SEEK_SET, &now)) && now.QuadPart == position;
}

// Moves n bytes through the stream's Read or Write in pieces that fit its
// 32-bit counts; false as soon as a piece is short.
template <class Transfer>
bool TransferWhole(uint8_t* bytes, size_t n, Transfer transfer) {
  while (n > 0) {
    // A request of 2.5 GiB becomes pieces of 1, 1 and 0.5 GiB. With n at 0 the stream is not
    // called and the result is true.
    const ULONG piece = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    ULONG done = 0;
    if (FAILED(transfer(bytes, piece, &done)) || done != piece) return false;
    bytes += piece;
    n -= piece;
  }
  return true;
}

bool TellStream(IStream* stream, uint64_t* position) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER now;
  now.QuadPart = 0;
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &now))) return false;
  *position = now.QuadPart;
  return true;
}

// A fixed value from its little-endian bytes.
void TakeValue(LMemoryReader& in, uint8_t* value) { *value = in.ReadU8(); }
void TakeValue(LMemoryReader& in, int32_t* value) { *value = in.ReadI32LE(); }
void TakeValue(LMemoryReader& in, uint32_t* value) { *value = in.ReadU32LE(); }
void TakeValue(LMemoryReader& in, float* value) { *value = in.ReadF32LE(); }
void TakeValue(LMemoryReader& in, int64_t* value) { *value = in.ReadI64LE(); }
void TakeValue(LMemoryReader& in, uint64_t* value) { *value = in.ReadU64LE(); }
void TakeValue(LMemoryReader& in, double* value) { *value = in.ReadF64LE(); }

}  // namespace

// ------------------------------------------------------------- kept chunks

LSdfRawChunk::~LSdfRawChunk() { free(data); }

// Copies the chunk's bytes out of the reader so that they outlive it. data and size are set only
// after the whole read has succeeded, so a failed copy never looks like a chunk with content;
// WriteRawChunk writes nothing for one without data.
LSdfRawChunk::LSdfRawChunk(LSdfChunk& chunk) : tag(chunk.tag), type(chunk.type), order(chunk.order) {
  LSdfReader* reader = chunk.reader;
  if (!reader || !reader->IsOk() || chunk.size == 0) return;
  if (chunk.size > SIZE_MAX || !reader->MoveTo(chunk.position)) return;
  uint8_t* bytes = static_cast<uint8_t*>(AllocGuarded(static_cast<size_t>(chunk.size), 1));
  if (!bytes) return;
  if (!reader->ReadExact(bytes, static_cast<size_t>(chunk.size))) {
    free(bytes);
    return;
  }
  data = bytes;
  size = chunk.size;
}

// Frees the whole list and leaves *head null, so calling it again on the same head does nothing.
void DeleteSdfRawChunks(LSdfRawChunk** head) {
  while (*head) {
    LSdfRawChunk* next = (*head)->next;
    delete *head;
    *head = next;
  }
}

// ------------------------------------------------------------------ writer

struct LSdfWriter::OpenChunk {
  OpenChunk* next;  // the enclosing chunk
  uint16_t tag;
  uint16_t type;
  uint64_t dataStart;
  LSdfRawChunk* pending;  // kept chunks still to be written, owned
};

// Writes kept chunks from the front of the list for as long as due accepts their order, and stops
// at the first one it refuses. The list therefore has to be in ascending order for chunks to
// return to their places.
template <class Due>
bool LSdfWriter::WritePendingWhile(OpenChunk* chunk, Due due) {
  while (ok_ && chunk->pending && due(chunk->pending->order)) {
    LSdfRawChunk* head = chunk->pending;
    // Unlink before writing: WriteRawChunk goes through BeginChunk, which looks at this same
    // pending list again and must not find the chunk being written.
    chunk->pending = head->next;
    WriteRawChunk(*head);
    delete head;
  }
  return ok_;
}

// Nothing is flushed or patched here. Bytes still in the buffer are dropped, so a complete file
// needs Close first.
LSdfWriter::~LSdfWriter() {
  FreeStack();
  free(buffer_);
}

void LSdfWriter::FreeStack() {
  while (top_) {
    OpenChunk* next = top_->next;
    DeleteSdfRawChunks(&top_->pending);
    delete top_;
    top_ = next;
  }
}

void LSdfWriter::Fail() {
  ok_ = false;
  buffered_ = 0;  // what failed is not written later
}

bool LSdfWriter::Open(IStream* stream, int32_t formatId, uint16_t documentVersion) {
  FreeStack();
  stream_ = stream;
  version_ = documentVersion;
  buffered_ = 0;
  // The file starts wherever the stream stands now, not necessarily at 0; all positions the writer
  // keeps are absolute stream positions.
  ok_ = stream_ && TellStream(stream_, &position_);
  if (!ok_) return false;
  // Without a buffer every piece goes to the stream at once.
  if (!buffer_) buffer_ = static_cast<uint8_t*>(malloc(kWriteBuffer));
  uint8_t header[L_SDF_HEADER_BYTES];
  memcpy(header, kMagic, 4);
  PutU16(header + 4, kContainerVersion);
  PutU32(header + 6, static_cast<uint32_t>(formatId));
  PutU16(header + 10, documentVersion);
  return WriteRaw(header, sizeof header) && BeginRoot(nullptr);
}

// Takes ownership of kept in every case: the list is freed if the root can't be begun, otherwise
// it belongs to the root's stack entry.
bool LSdfWriter::BeginRoot(LSdfRawChunk* kept) {
  if (!BeginChunk(0, L_SDF_GROUP, -1)) {
    DeleteSdfRawChunks(&kept);
    return false;
  }
  top_->pending = kept;
  int32_t expected = 0;
  // Only an unbroken run starting at order 0 is written at once. With orders 0, 1 and 4, the first
  // two go out; 4 is compared with 2 and waits for a later BeginChunk or for EndChunk.
  return WritePendingWhile(top_, [&expected](int32_t order) { return order == expected++; });
}

bool LSdfWriter::BeginChunk(uint16_t tag, uint16_t type, int32_t order) {
  if (!ok_) return false;
  // Kept chunks that stood before this one go first. With 2 and 5 pending, beginning order 4
  // writes 2 and leaves 5. An order of -1 leaves the pending list alone.
  if (order != -1 && top_ && !WritePendingWhile(top_, [order](int32_t pending) { return pending < order; }))
    return false;
  uint8_t header[L_SDF_CHUNK_HEADER_BYTES];
  // The size is not known yet, so 0 holds its place until CloseTopChunk patches it.
  PutChunkHeader(header, tag, type, 0);
  if (!WriteRaw(header, sizeof header)) return false;
  OpenChunk* chunk = new OpenChunk{top_, tag, type, position_, nullptr};
  if (!chunk) {
    Fail();
    return false;
  }
  top_ = chunk;
  return true;
}

bool LSdfWriter::EndChunk() {
  if (!ok_ || !top_) return false;
  // Whatever is still pending belongs after the last new child, and has to be written before the
  // size is taken.
  WritePendingWhile(top_, [](int32_t) { return true; });
  return CloseTopChunk();
}

bool LSdfWriter::CloseTopChunk() {
  if (!ok_ || !top_) return false;
  OpenChunk* chunk = top_;
  top_ = chunk->next;
  const uint64_t end = position_;
  const uint64_t sizeField = chunk->dataStart - 8;
  uint8_t size[8];
  PutU64(size, end - chunk->dataStart);
  bool patched;
  // The buffer holds the stream positions from end - buffered_ up to end. With end 1000, buffered_
  // 300 and the field at 750, it starts at byte 50 of the buffer. Put never splits a header
  // between buffer and stream, so the field is either wholly here or wholly written.
  if (sizeField >= end - buffered_) {
    PutU64(buffer_ + (buffered_ - (end - sizeField)), end - chunk->dataStart);  // still in the buffer
    patched = true;
  } else {
    ULONG written = 0;
    // Flush has to come before the seek, because the buffered bytes belong at the stream's current
    // position. The last seek returns to the end so that the next write appends instead of
    // overwriting.
    patched = Flush() && SeekStream(stream_, sizeField) && SUCCEEDED(stream_->Write(size, sizeof size, &written)) &&
              written == sizeof size && SeekStream(stream_, end);
  }
  DeleteSdfRawChunks(&chunk->pending);
  delete chunk;
  if (!patched) Fail();
  return ok_;
}

bool LSdfWriter::WriteRaw(const void* data, size_t n) {
  if (!ok_) return false;
  if (!Put(data, n)) {
    Fail();
    return false;
  }
  return true;
}

// position_ counts buffered bytes as already written, so it is the logical end of the file and may
// be ahead of the stream's own position.
bool LSdfWriter::Put(const void* data, size_t n) {
  if (buffer_ && n <= kWriteBuffer - buffered_) {
    memcpy(buffer_ + buffered_, data, n);
    buffered_ += n;
    position_ += n;
    return true;
  }
  if (!Flush()) return false;
  // The buffer is empty now and n is smaller than it, so this call takes the first branch and
  // recurses no further. Larger data goes straight to the stream, after the flushed bytes.
  if (buffer_ && n < kWriteBuffer) return Put(data, n);
  // The cast only lets TransferWhole serve reading and writing alike; the bytes are not changed.
  uint8_t* bytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(data));
  if (!TransferWhole(bytes, n, [this](uint8_t* p, ULONG k, ULONG* done) { return stream_->Write(p, k, done); }))
    return false;
  position_ += n;
  return true;
}

bool LSdfWriter::Flush() {
  if (buffered_ == 0) return true;
  const size_t n = buffered_;
  // Cleared before the transfer, so bytes of a failed flush are not sent a second time.
  buffered_ = 0;
  return TransferWhole(buffer_, n, [this](uint8_t* p, ULONG k, ULONG* done) { return stream_->Write(p, k, done); });
}

bool LSdfWriter::WriteUInt32Raw(uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  return WriteRaw(bytes, sizeof bytes);
}

// Needs an open chunk to hold the value. It takes no order and leaves kept chunks pending, unlike
// BeginChunk.
bool LSdfWriter::WriteValue(uint16_t tag, uint16_t type, const void* data, size_t n) {
  if (!ok_ || !top_) return false;
  // A value's size is known before it is written, so it needs no patch.
  uint8_t header[L_SDF_CHUNK_HEADER_BYTES];
  PutChunkHeader(header, tag, type, n);
  return WriteRaw(header, sizeof header) && WriteRaw(data, n);
}

bool LSdfWriter::WriteBool(uint16_t tag, bool value) { return WriteByte(tag, value ? 1 : 0); }

bool LSdfWriter::WriteByte(uint16_t tag, uint8_t value) { return WriteValue(tag, L_SDF_BYTE, &value, 1); }

bool LSdfWriter::WriteInt32(uint16_t tag, int32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, static_cast<uint32_t>(value));
  return WriteValue(tag, L_SDF_INT32, bytes, sizeof bytes);
}

bool LSdfWriter::WriteInt64(uint16_t tag, int64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, static_cast<uint64_t>(value));
  return WriteValue(tag, L_SDF_INT64, bytes, sizeof bytes);
}

bool LSdfWriter::WriteFloat(uint16_t tag, float value) {
  uint32_t bits;
  // Copies the bit pattern, so the value is stored exactly, with no conversion to an integer.
  memcpy(&bits, &value, 4);
  uint8_t bytes[4];
  PutU32(bytes, bits);
  return WriteValue(tag, L_SDF_FLOAT, bytes, sizeof bytes);
}

bool LSdfWriter::WriteDouble(uint16_t tag, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  uint8_t bytes[8];
  PutU64(bytes, bits);
  return WriteValue(tag, L_SDF_DOUBLE, bytes, sizeof bytes);
}

bool LSdfWriter::WriteStringUtf8(uint16_t tag, const char* text) {
  if (!text) text = "";
  // The terminating zero is part of the data: "ab" is stored with size 3, and an empty or null
  // text with size 1. ReadStringA refuses text without it.
  return WriteValue(tag, L_SDF_TEXT, text, strlen(text) + 1);
}

bool LSdfWriter::WriteString(uint16_t tag, const wchar_t* text) {
  LUtf8Text utf8(text ? text : L"");
  return WriteStringUtf8(tag, utf8.Text());
}

bool LSdfWriter::WriteBlob(uint16_t tag, const void* data, size_t n) {
  if (n > 0 && !data) {
    Fail();
    return false;
  }
  return WriteValue(tag, L_SDF_BLOB, data, n);
}

bool LSdfWriter::WriteRawChunk(const LSdfRawChunk& chunk) {
  if (!ok_ || !chunk.data || chunk.size == 0) return ok_;
  // Passing the kept order lets pending chunks with lower orders go first. The chunk's own content
  // is written as one run of bytes, so nested chunks inside it come back unchanged.
  return BeginChunk(chunk.tag, chunk.type, chunk.order) && WriteRaw(chunk.data, static_cast<size_t>(chunk.size)) &&
         CloseTopChunk();
}

bool LSdfWriter::Close() {
  if (!ok_) return true;
  // Only the root may still be open: a group left open would leave a size
  // unpatched, so the file is not finished as if it were whole.
  if (!top_ || top_->next) {
    FreeStack();
    Fail();
    return false;
  }
  // Closing the root writes its remaining kept chunks and patches its size, which must not include
  // the trailer written below.
  if (!EndChunk()) {
    Fail();
    return false;
  }
  FreeStack();
  const bool written = WriteRaw(kMagic, sizeof kMagic) && Flush();
  // Writing is over: further writes return false until Open is called again.
  ok_ = false;
  buffered_ = 0;
  return written;
}

// ------------------------------------------------------------------ reader

void LSdfReader::Fail() {
  if (ok_) failed_ = true;
  ok_ = false;
}

LSdfReader::~LSdfReader() { free(ahead_); }

bool LSdfReader::ReadExact(void* buffer, size_t n) {
  if (!ok_) return false;
  // position_ never passes fileEnd_, so the subtraction can't wrap. Comparing this way also avoids
  // an overflow that position_ + n could have with a huge n.
  if (n > fileEnd_ - position_) {
    Fail();
    return false;
  }
  auto read = [this](uint8_t* to, size_t k) {
    return TransferWhole(to, k, [this](uint8_t* p, ULONG m, ULONG* done) { return stream_->Read(p, m, done); });
  };
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  const size_t buffered = aheadSize_ - aheadAt_;
  const size_t take = n < buffered ? n : buffered;
  if (take) memcpy(bytes, ahead_ + aheadAt_, take);
  aheadAt_ += take;
  const size_t rest = n - take;
  if (rest) {
    if (!ahead_) ahead_ = static_cast<uint8_t*>(malloc(kReadAhead));
    if (rest >= kReadAhead || !ahead_) {
      if (!read(bytes + take, rest)) {
        Fail();
        return false;
      }
    } else {
      // The file holds rest bytes after position_ + take (checked above).
      const uint64_t left = fileEnd_ - (position_ + take);
      // Near the end of the file a full piece would come back short, which TransferWhole treats as
      // a failure. With 1000 bytes left, only 1000 are requested.
      const size_t piece = left < kReadAhead ? static_cast<size_t>(left) : kReadAhead;
      // Emptied before the read, so a failure doesn't leave old counts over a partly overwritten
      // buffer.
      aheadSize_ = aheadAt_ = 0;
      if (!read(ahead_, piece)) {
        Fail();
        return false;
      }
      aheadSize_ = piece;
      memcpy(bytes + take, ahead_, rest);
      aheadAt_ = rest;
    }
  }
  position_ += n;
  return true;
}

bool LSdfReader::MoveTo(uint64_t position) {
  if (!ok_) return false;
  if (position == position_) return true;
  // Inside the bytes read ahead (or just consumed from them): no stream call.
  const uint64_t bufferStart = position_ - aheadAt_;
  if (aheadSize_ && position >= bufferStart && position - bufferStart <= aheadSize_) {
    aheadAt_ = static_cast<size_t>(position - bufferStart);
    position_ = position;
    return true;
  }
  if (position > position_ && position - position_ <= kReadToSkip && position <= fileEnd_) {
    uint8_t dropped[kReadToSkip];
    return ReadExact(dropped, static_cast<size_t>(position - position_));
  }
  if (position > fileEnd_ || !SeekStream(stream_, position)) {
    Fail();
    return false;
  }
  // The bytes read ahead no longer follow the stream's position after a seek.
  aheadSize_ = aheadAt_ = 0;
  position_ = position;
  return true;
}

bool LSdfReader::Open(IStream* stream, int32_t expectedFormatId) {
  stream_ = stream;
  aheadSize_ = aheadAt_ = 0;
  ok_ = false;
  failed_ = false;
  root_ = LSdfChunk();
  if (!stream_ || !TellStream(stream_, &position_)) return false;
  STATSTG stat;
  // The size reported by the stream bounds every later read, and it must not lie before the
  // starting position or the distance to the end would wrap.
  if (FAILED(stream_->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart < position_) return false;
  fileEnd_ = stat.cbSize.QuadPart;
  ok_ = true;
  uint8_t header[L_SDF_HEADER_BYTES];
  if (!ReadExact(header, sizeof header) || memcmp(header, kMagic, 4) != 0) {
    // A stream that isn't in this format is reported by the result of Open alone. Clearing failed_
    // keeps Close from reporting it again.
    ok_ = failed_ = false;
    return false;
  }
  LMemoryReader in;
  in.Init(header + sizeof kMagic, sizeof header - sizeof kMagic);
  containerVersion_ = in.ReadU16LE();
  const int32_t formatId = in.ReadI32LE();
  documentVersion_ = in.ReadU16LE();
  root_.reader = this;
  // ReadHeader runs only once version and format id match, and it leaves root_ describing the
  // group that holds everything else.
  if (containerVersion_ != kContainerVersion || formatId != expectedFormatId || !root_.ReadHeader() ||
      root_.tag != 0 || root_.type != L_SDF_GROUP) {
    ok_ = failed_ = false;
    return false;
  }
  return true;
}

bool LSdfReader::Close() {
  if (failed_) {
    failed_ = false;
    return false;
  }
  if (!ok_) return true;
  uint8_t trailer[4];
  // Jumps past the root's data whether or not the caller read it all, then expects the closing
  // four bytes right there.
  bool found = MoveTo(root_.End()) && ReadExact(trailer, sizeof trailer) && memcmp(trailer, kMagic, 4) == 0;
  // Whatever follows the file in the stream is the caller's again.
  if (found && aheadAt_ < aheadSize_) found = SeekStream(stream_, position_);
  aheadSize_ = aheadAt_ = 0;
  ok_ = false;
  failed_ = false;
  return found;
}

// ------------------------------------------------------------------ chunks

bool LSdfChunk::ReadHeader() {
  if (!reader || !reader->IsOk()) return false;
  uint8_t header[L_SDF_CHUNK_HEADER_BYTES];
  if (!reader->ReadExact(header, sizeof header)) return false;
  LMemoryReader in;
  in.Init(header, sizeof header);
  tag = in.ReadU16LE();
  type = in.ReadU16LE();
  size = in.ReadU64LE();
  // The data begins where the header ended. Storing this lets the chunk be read later, or
  // repeatedly, after the reader has moved elsewhere.
  position = reader->Position();
  if (size > reader->FileEnd() - position) {
    reader->Fail();  // claims more bytes than the file holds
    return false;
  }
  return true;
}

// A wrong type or size returns false without failing the reader, so the caller can go on with
// other chunks. Only a failed move or read breaks the reader.
template <class T>
bool LSdfChunk::ReadFixed(T* value, uint16_t typeA, uint16_t typeB) {
  if (!reader || !reader->IsOk() || (type != typeA && type != typeB) || size != sizeof(T)) return false;
  uint8_t bytes[sizeof(T)];
  if (!reader->MoveTo(position) || !reader->ReadExact(bytes, sizeof bytes)) return false;
  LMemoryReader in;
  in.Init(bytes, sizeof bytes);
  // The overload is chosen by T alone, not by the chunk's type: where two types are accepted, the
  // stored bytes are taken as T without converting the number.
  TakeValue(in, value);
  return true;
}

bool LSdfChunk::ReadByte(uint8_t* value) { return ReadFixed(value, L_SDF_BYTE, L_SDF_BYTE); }

bool LSdfChunk::ReadBool(bool* value) {
  uint8_t b = 0;
  if (!ReadByte(&b)) return false;
  *value = b != 0;
  return true;
}

bool LSdfChunk::ReadInt32(int32_t* value) { return ReadFixed(value, L_SDF_INT32, L_SDF_INT32); }
bool LSdfChunk::Read32(uint32_t* value) { return ReadFixed(value, L_SDF_INT32, L_SDF_FLOAT); }
bool LSdfChunk::Read32(float* value) { return ReadFixed(value, L_SDF_INT32, L_SDF_FLOAT); }
bool LSdfChunk::Read64(int64_t* value) { return ReadFixed(value, L_SDF_INT64, L_SDF_DOUBLE); }
bool LSdfChunk::Read64(uint64_t* value) { return ReadFixed(value, L_SDF_INT64, L_SDF_DOUBLE); }
bool LSdfChunk::Read64(double* value) { return ReadFixed(value, L_SDF_INT64, L_SDF_DOUBLE); }

// text260 must have room for L_TEXT_BUFFER characters. It is emptied first, so it is a valid
// string even on failure.
bool LSdfChunk::ReadString(wchar_t* text260) {
  text260[0] = 0;
  if (!reader || !reader->IsOk() || type != L_SDF_TEXT) return false;
  char bytes[L_SDF_FIXED_TEXT_BYTES + 1];
  const size_t n = size < L_SDF_FIXED_TEXT_BYTES ? static_cast<size_t>(size) : L_SDF_FIXED_TEXT_BYTES;
  if (!reader->MoveTo(position) || !reader->ReadExact(bytes, n)) return false;
  bytes[n] = 0;  // never convert beyond the bytes read
  Utf8ToWideN(L_TEXT_BUFFER, text260, bytes);
  // Longer text is cut at L_SDF_FIXED_TEXT_BYTES; this passes the bytes left unread.
  return reader->MoveTo(End());
}

bool LSdfChunk::ReadStringA(LStringA* text) {
  text->length = 0;
  if (text->buffer) text->buffer[0] = 0;
  // The limit keeps the size within the int that lengths use. Size 0 is refused because even an
  // empty text has its terminating zero.
  if (!reader || !reader->IsOk() || type != L_SDF_TEXT || size == 0 || size > INT32_MAX - 1) return false;
  // ReadHeader has checked that the file holds size bytes after the header.
  const int n = static_cast<int>(size);
  if (!text->Reserve(n) || !reader->MoveTo(position) || !reader->ReadExact(text->buffer, static_cast<size_t>(n)) ||
      text->buffer[n - 1] != 0) {
    if (text->buffer) text->buffer[0] = 0;
    return false;
  }
  // The length leaves out the terminating zero: 3 stored bytes give a length of 2.
  text->length = n - 1;
  return true;
}

bool LSdfChunk::ReadLString(LString* text) {
  LStringA utf8;
  if (!ReadStringA(&utf8)) {
    text->Assign(L"");
    return false;
  }
  return text->AssignUtf8(utf8.Text());
}

// The old content is freed first, so a failed read leaves an empty block, not the previous data.
// An empty blob succeeds with data null and length 0.
bool LSdfChunk::ReadBlob(LByteBlock* block) {
  free(block->data);
  block->data = nullptr;
  block->length = 0;
  if (!reader || !reader->IsOk() || type != L_SDF_BLOB) return false;
  if (size == 0) return true;
  // ReadHeader has checked that the file holds size bytes after the header.
  if (size > SIZE_MAX || !reader->MoveTo(position)) return false;
  uint8_t* bytes = static_cast<uint8_t*>(AllocGuarded(static_cast<size_t>(size), 1));
  if (!bytes) return false;
  if (!reader->ReadExact(bytes, static_cast<size_t>(size))) {
    free(bytes);
    return false;
  }
  block->data = bytes;
  block->length = static_cast<size_t>(size);
  return true;
}

bool LSdfChunk::SkipData() {
  if (reader) reader->MoveTo(End());
  return true;
}

// --------------------------------------------------------------- iterator

LSdfChildIterator::LSdfChildIterator(LSdfReader& reader) : reader_(&reader) { Begin(reader.Root()); }

LSdfChildIterator::LSdfChildIterator(LSdfReader& reader, const LSdfChunk& parent) : reader_(&reader) {
  Begin(parent);
}

void LSdfChildIterator::Begin(const LSdfChunk& parent) {
  chunk = LSdfChunk();
  chunk.reader = reader_;
  next_ = parent.position;
  end_ = parent.End();
  // Children can be walked only in a group that came from this same reader; for anything else the
  // iterator starts out invalid, without failing the reader.
  valid_ = reader_->IsOk() && parent.reader == reader_ && parent.type == L_SDF_GROUP;
  if (valid_) valid_ = ReadNext();
}

bool LSdfChildIterator::ReadNext() {
  // The regular end of a group, and also the result for an empty one; the reader stays usable.
  if (next_ >= end_) return false;
  if (end_ - next_ < L_SDF_CHUNK_HEADER_BYTES) {
    reader_->Fail();  // bytes inside the group that cannot be a chunk
    return false;
  }
  const int32_t order = chunk.order;
  // Going to next_ explicitly makes the walk independent of how much of the previous child, or of
  // its own children, was read.
  if (!reader_->MoveTo(next_) || !chunk.ReadHeader()) return false;
  // If the parent ends at 100 and a child header starts at 80, the data starts at 92 and may take
  // at most 8 bytes.
  if (chunk.size > end_ - chunk.position) {
    reader_->Fail();  // the child claims more than its parent holds
    return false;
  }
  // Each child gets the order after its predecessor's, whatever its tag, so skipped children are
  // counted too. The writer uses these numbers to put kept chunks back in place.
  chunk.order = order + 1;
  next_ = chunk.End();
  return true;
}

bool LSdfChildIterator::Next() {
  if (!IsValid()) return false;
  valid_ = ReadNext();
  return valid_;
}
