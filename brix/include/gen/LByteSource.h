// The bytes a reader of outside data takes in: a file, or a copy of bytes in
// memory, read through the same calls with the same answers, so that one
// decoding serves a file on disk and bytes that never were a file.
//
// The calls are LFile's reading ones: a read gives what is there up to n and
// advances; a position may be set past the end (a read there gives nothing);
// a skip before the start fails and leaves the position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gen/LFile.h"

class LByteSource {
 public:
  LByteSource() = default;
  // Takes the file over (the caller's object is left closed).
  explicit LByteSource(LFile& file) : file_(std::move(file)) {}
  LByteSource(LByteSource&&) noexcept = default;
  LByteSource& operator=(LByteSource&&) noexcept = default;
  LByteSource(const LByteSource&) = delete;
  LByteSource& operator=(const LByteSource&) = delete;

  // A copy of size bytes (none for null data), at position 0; not open when
  // the copy cannot be made.
  static LByteSource CopyOf(const void* data, size_t size);

  bool IsOpen() const { return inMemory_ || file_.IsOpen(); }
  void Close();

  uint32_t Read(void* buffer, uint32_t n);
  // All n bytes or false.
  bool ReadExactly(void* buffer, uint32_t n);
  bool SeekTo(uint64_t position);
  bool Skip(int64_t offset);
  uint64_t Tell();     // 0 when not open
  uint64_t GetSize();  // 0 when not open

 private:
  LFile file_;
  bool inMemory_ = false;
  std::unique_ptr<uint8_t[]> memory_;
  uint64_t size_ = 0;
  uint64_t at_ = 0;
};
