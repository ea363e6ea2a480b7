/*
 * Offers memory as COM streams: a reader over a block that it doesn't copy, and a writer that
 * grows a byte block. The common base holds the reference count, answers Stat and refuses the
 * calls that a stream doesn't override. Copying runs through the stream's own Read. Seeking
 * computes a target with SeekTarget, after which each stream decides whether the target lies
 * within its bounds.
 */
#include "gen/LStream.h"

#include "gen/LMemory.h"

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- common part

HRESULT STDMETHODCALLTYPE LStreamBase::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
      IsEqualIID(iid, IID_IStream)) {
    // The reference handed out belongs to the caller, who must release it.
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE LStreamBase::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG STDMETHODCALLTYPE LStreamBase::Release() {
  // The new count is kept in a local because refs_ is gone after the delete. An object whose count
  // can reach zero must have been made with new.
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE LStreamBase::Read(void*, ULONG, ULONG* read) {
  if (read) *read = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE LStreamBase::Write(const void*, ULONG, ULONG* written) {
  if (written) *written = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE LStreamBase::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE LStreamBase::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE LStreamBase::Commit(DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE LStreamBase::Revert() { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE LStreamBase::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE LStreamBase::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE LStreamBase::Clone(IStream** clone) {
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE LStreamBase::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  memset(stat, 0, sizeof *stat);
  // The name is an empty string from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
  // With STATFLAG_NONAME the pointer stays null from the memset.
  if (!(flags & STATFLAG_NONAME)) {
    stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(wchar_t)));
    if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    stat->pwcsName[0] = 0;
  }
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = StatSize();
  return S_OK;
}

// S_OK means that all n bytes were copied; a null target, a failed or short write and a short read
// all end in S_FALSE, with the totals still reported. For n = 20,000 and 10,000 bytes available,
// the first piece takes 8,192 and the second gets 1,808 of 8,192, which ends the loop.
HRESULT LStreamBase::CopyToByPieces(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                                    ULARGE_INTEGER* written) {
  uint64_t totalRead = 0, totalWritten = 0;
  HRESULT result = S_OK;
  if (!target) result = S_FALSE;
  uint8_t piece[8192];
  while (result == S_OK && totalRead < n.QuadPart) {
    const uint64_t left = n.QuadPart - totalRead;
    const ULONG want = left < sizeof piece ? static_cast<ULONG>(left) : static_cast<ULONG>(sizeof piece);
    ULONG got = 0;
    Read(piece, want, &got);
    totalRead += got;
    if (got > 0) {
      ULONG put = 0;
      const HRESULT wrote = target->Write(piece, got, &put);
      totalWritten += put;
      if (FAILED(wrote) || put != got) result = S_FALSE;
    }
    if (got < want) result = S_FALSE;
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return result;
}

namespace lstream_detail {

// Rejects unknown origins and targets below zero or above INT64_MAX; the upper bound of the stream
// is left to the caller. With size 100 and STREAM_SEEK_END, offset -30 gives 70 and offset -101
// fails.
bool SeekTarget(int64_t offset, DWORD origin, uint64_t current, uint64_t size, uint64_t* target) {
  uint64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = current; break;
    case STREAM_SEEK_END: base = size; break;
    default: return false;
  }
  if (base > static_cast<uint64_t>(INT64_MAX)) return false;
  const int64_t from = static_cast<int64_t>(base);
  // A positive offset is compared by subtraction, as the sum itself could overflow. For the others
  // the sum can't overflow, because from is never negative.
  if (offset > 0 ? from > INT64_MAX - offset : from + offset < 0) return false;
  *target = static_cast<uint64_t>(from + offset);
  return true;
}

}  // namespace lstream_detail

// ------------------------------------------------------------ memory reading

void LMemoryReadStream::Attach(const void* data, uint64_t size) {
  start_ = static_cast<const uint8_t*>(data);
  current_ = start_;
  size_ = data ? size : 0;
  remaining_ = size_;
}

size_t LMemoryReadStream::Read(void* buffer, size_t n) {
  const size_t count = remaining_ < n ? static_cast<size_t>(remaining_) : n;
  if (count == 0 || !buffer) return 0;
  memcpy(buffer, current_, count);
  current_ += count;
  remaining_ -= count;
  return count;
}

// Clamps to the end, unlike the COM Seek, which refuses such a position before it gets here.
// current_ and remaining_ must change together, so that the offset plus the remaining bytes equals
// size_.
void LMemoryReadStream::SeekTo(uint64_t position) {
  if (position > size_) position = size_;
  current_ = start_ + position;
  remaining_ = size_ - position;
}

HRESULT STDMETHODCALLTYPE LMemoryReadStream::Read(void* buffer, ULONG n, ULONG* read) {
  const ULONG count = static_cast<ULONG>(Read(buffer, static_cast<size_t>(n)));
  if (read) *read = count;
  // A short read is no error: S_FALSE tells that the end was reached, and read holds the bytes
  // delivered.
  return count < n ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE LMemoryReadStream::Seek(LARGE_INTEGER offset, DWORD origin,
                                                  ULARGE_INTEGER* position) {
  // A position past the block is not applied: the position stays.
  return lstream_detail::Seek(
      offset, origin, Tell(), size_,
      [this](uint64_t target) {
        if (target > size_) return false;
        SeekTo(target);
        return true;
      },
      [this] { return Tell(); }, position);
}

HRESULT STDMETHODCALLTYPE LMemoryReadStream::CopyTo(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                                                    ULARGE_INTEGER* written) {
  return CopyToByPieces(target, n, read, written);
}

// ------------------------------------------------------------ memory writing

bool LByteWriter::Attach(LByteBlock* block) {
  block_ = block;
  if (block_) {
    free(block_->data);
    block_->data = nullptr;
    block_->length = 0;
  }
  capacity_ = 0;
  position_ = 0;
  return true;
}

bool LByteWriter::WriteUInt16(uint16_t value) {
  // Low byte first whatever the machine: 0x1234 is stored as 34 12.
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  return Write(bytes, 2) == 2;
}

// Writes all n bytes or none: on failure the result is 0 and the position stays.
size_t LByteWriter::Write(const void* data, size_t n) {
  if (!block_ || !data) return 0;
  if (n > SIZE_MAX - position_) return 0;
  const size_t end = position_ + n;
  if (end > capacity_) {
    // Grows by half to keep reallocations rare, or straight to the needed end. From capacity 100,
    // an end of 110 gives 150 and an end of 290 gives 290. The first comparison below catches a
    // sum that wrapped around.
    size_t grown = capacity_ + capacity_ / 2;
    if (grown < capacity_ || grown < end) grown = end;
    if (!GrowBlockGuarded(&block_->data, block_->length, grown)) return 0;
    capacity_ = grown;
  }
  memcpy(block_->data + position_, data, n);
  position_ = end;
  // Overwriting inside the block leaves the length alone: 4 bytes written at position 10 of 50
  // keep it at 50.
  if (block_->length < position_) block_->length = position_;
  return n;
}

bool LByteWriter::SeekTo(uint64_t position) {
  // Refusing positions past the length avoids gaps of unwritten bytes and keeps position_ <=
  // length, which Skip relies on in its subtraction.
  if (!block_ || position > block_->length) return false;
  position_ = static_cast<size_t>(position);
  return true;
}

bool LByteWriter::Skip(int64_t offset) {
  if (!block_) return false;
  if (offset < 0) {
    // Negating INT64_MIN would overflow, so 1 is added before negating and again afterwards: -5
    // becomes 4, then 5.
    if (static_cast<uint64_t>(-(offset + 1)) + 1 > position_) return false;
    position_ -= static_cast<size_t>(-(offset + 1)) + 1;
    return true;
  }
  if (static_cast<uint64_t>(offset) > block_->length - position_) return false;
  position_ += static_cast<size_t>(offset);
  return true;
}

HRESULT STDMETHODCALLTYPE LMemoryWriteStream::Write(const void* data, ULONG n, ULONG* written) {
  const ULONG count = static_cast<ULONG>(writer_.Write(data, n));
  if (written) *written = count;
  return count != n ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE LMemoryWriteStream::Seek(LARGE_INTEGER offset, DWORD origin,
                                                   ULARGE_INTEGER* position) {
  // A position beyond the written length (or without a block) is not applied.
  return lstream_detail::Seek(
      offset, origin, writer_.Tell(), StatSize(), [this](uint64_t target) { return writer_.SeekTo(target); },
      [this] { return writer_.Tell(); }, position);
}

// Counts the bytes written, not the capacity, so Stat and seeks from the end ignore the spare
// room.
uint64_t LMemoryWriteStream::StatSize() { return writer_.Block() ? writer_.Block()->length : 0; }
