/*
 * Gives one reading interface over either a file or a private memory copy, with inMemory_ choosing
 * the path; Close returns the object to the file path. For memory, at_ acts like a file pointer
 * and may lie past size_.
 */
#include "gen/LByteSource.h"

#include <algorithm>
#include <cstring>
#include <new>

LByteSource LByteSource::CopyOf(const void* data, size_t size) {
  LByteSource bytes;
  if (!data) size = 0;
  if (size) {
    bytes.memory_.reset(new (std::nothrow) uint8_t[size]);
    // A failed allocation returns a source without inMemory_ set, while an empty copy is a valid
    // memory source of size 0.
    if (!bytes.memory_) return bytes;
    memcpy(bytes.memory_.get(), data, size);
  }
  bytes.inMemory_ = true;
  bytes.size_ = size;
  return bytes;
}

void LByteSource::Close() {
  file_.Close();
  memory_.reset();
  inMemory_ = false;
  size_ = at_ = 0;
}

uint32_t LByteSource::Read(void* buffer, uint32_t n) {
  if (!inMemory_) return file_.Read(buffer, n);
  // A position at or past the end reads 0 bytes; the test also keeps size_ - at_ from wrapping.
  const uint32_t got = at_ < size_ ? uint32_t(std::min<uint64_t>(n, size_ - at_)) : 0;
  if (got) memcpy(buffer, memory_.get() + at_, got);
  at_ += got;
  return got;
}

bool LByteSource::ReadExactly(void* buffer, uint32_t n) {
  if (!inMemory_) return file_.ReadExactly(buffer, n);
  // As a file does: what is there is read even when it falls short.
  return Read(buffer, n) == n;
}

bool LByteSource::SeekTo(uint64_t position) {
  if (!inMemory_) return file_.SeekTo(position);
  if (position > uint64_t(INT64_MAX)) return false;
  at_ = position;
  return true;
}

bool LByteSource::Skip(int64_t offset) {
  if (!inMemory_) return file_.Skip(offset);
  // Adding 1 before negating avoids overflow at INT64_MIN: for -5 it gives 4 + 1 = 5, which must
  // not exceed at_.
  if (offset < 0 ? uint64_t(-(offset + 1)) + 1 > at_ : uint64_t(offset) > uint64_t(INT64_MAX) - at_) return false;
  at_ = uint64_t(int64_t(at_) + offset);
  return true;
}

uint64_t LByteSource::Tell() { return inMemory_ ? at_ : file_.Tell(); }

uint64_t LByteSource::GetSize() { return inMemory_ ? size_ : file_.GetSize(); }
