// Reference-counted COM IStream objects over memory, through which the
// chunk files and the image codecs read and write the same way they do on
// files (the file streams are in gen/LFileStream.h).
//
// Every stream starts with a reference count of 1 that belongs to its
// creator; the last Release deletes it. Results follow IStream: S_OK, S_FALSE
// for a short read or write, E_NOTIMPL for what a stream does not offer, and
// an error for a seek that could not be applied.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "gen/LComPtr.h"

// The common part of the streams: QueryInterface, AddRef, Release and the
// slots no stream here supports.
class LStreamBase : public IStream {
 public:
  LStreamBase() = default;
  LStreamBase(const LStreamBase&) = delete;
  LStreamBase& operator=(const LStreamBase&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER n, DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER n, DWORD type) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;

  // The current reference count, for tests and diagnostics.
  LONG RefCount() const { return refs_; }

 protected:
  virtual ~LStreamBase() = default;
  // The size that Stat reports.
  virtual uint64_t StatSize() = 0;
  // CopyTo for the read streams: up to n bytes in pieces of at most 8,192
  // bytes, each read with Read and written with the target's Write.
  HRESULT CopyToByPieces(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                         ULARGE_INTEGER* written);

 private:
  volatile LONG refs_ = 1;
};

// A caller's memory block read as a stream. The block must outlive the
// stream; the stream never frees it.
class LMemoryReadStream : public LStreamBase {
 public:
  LMemoryReadStream() = default;
  LMemoryReadStream(const void* data, uint64_t size) { Attach(data, size); }

  void Attach(const void* data, uint64_t size);
  // Copies up to n bytes from the position and advances; returns the count.
  size_t Read(void* buffer, size_t n);
  // Moves to the position, clamped to the size.
  void SeekTo(uint64_t position);
  uint64_t Tell() const { return size_ - remaining_; }
  uint64_t Size() const { return size_; }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;

 protected:
  uint64_t StatSize() override { return size_; }

 private:
  const uint8_t* start_ = nullptr;
  uint64_t size_ = 0;
  const uint8_t* current_ = nullptr;
  uint64_t remaining_ = 0;
};

// A growable byte block owned by the caller: data from malloc (or
// AllocGuarded), length in bytes. Free the data with free().
struct LByteBlock {
  uint8_t* data = nullptr;
  size_t length = 0;
};

// A write cursor over an LByteBlock that grows the block as it writes.
class LByteWriter {
 public:
  // Takes the block as the target: frees its data and empties it.
  bool Attach(LByteBlock* block);
  // Writes n bytes at the position and returns n; 0 when there is no target,
  // no data, or the block could not grow (the block is then unchanged).
  size_t Write(const void* data, size_t n);
  // The value's two bytes, low byte first; true when both were written.
  bool WriteUInt16(uint16_t value);
  uint64_t Tell() const { return block_ ? position_ : 0; }
  // Moves to a position that lies within the written length; false otherwise.
  bool SeekTo(uint64_t position);
  // Moves by a signed offset within the written length; false otherwise.
  bool Skip(int64_t offset);
  size_t Capacity() const { return capacity_; }
  LByteBlock* Block() const { return block_; }

 private:
  LByteBlock* block_ = nullptr;
  size_t capacity_ = 0;
  size_t position_ = 0;
};

// A stream that writes into a caller's LByteBlock. The block stays the
// caller's when the stream is deleted.
class LMemoryWriteStream : public LStreamBase {
 public:
  LMemoryWriteStream() = default;
  explicit LMemoryWriteStream(LByteBlock* block) { writer_.Attach(block); }

  LByteWriter& Writer() { return writer_; }

  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) override;

 protected:
  uint64_t StatSize() override;

 private:
  LByteWriter writer_;
};

namespace lstream_detail {
// The absolute position a Seek asks for, from its origin; false for an
// origin other than 0, 1 and 2 or a result outside 0..2^63-1.
bool SeekTarget(int64_t offset, DWORD origin, uint64_t current, uint64_t size, uint64_t* target);

// The common course of the Seek slot: the target from the origin, then
// apply(target); a target that cannot be computed or applied is an error and
// the position stays. The position reported is tell() afterwards.
template <class Apply, class Tell>
HRESULT Seek(LARGE_INTEGER offset, DWORD origin, uint64_t current, uint64_t size, Apply apply, Tell tell,
             ULARGE_INTEGER* position) {
  uint64_t target = 0;
  HRESULT result = S_OK;
  if (!SeekTarget(offset.QuadPart, origin, current, size, &target))
    result = origin <= STREAM_SEEK_END ? STG_E_SEEKERROR : STG_E_INVALIDFUNCTION;
  else if (!apply(target))
    result = STG_E_SEEKERROR;
  if (position) position->QuadPart = tell();
  return result;
}
}  // namespace lstream_detail
