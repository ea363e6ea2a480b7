// Read cursor over a caller's memory block (not owned). Reads past the end
// are cut to what remains.
#pragma once

#include <cstddef>
#include <cstdint>

class LMemoryReader {
 public:
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  const uint8_t* current = nullptr;
  uint64_t remaining = 0;

  // False for null data or size 0; otherwise the cursor is at the start.
  bool Init(const void* block, uint64_t blockSize);
  // Moves to min(offset, size) from the start.
  void SetPosition(uint64_t offset);
  // Moves by a signed count, clamped to the block.
  void Skip(int64_t delta);
  uint64_t GetPosition() const { return size - remaining; }
  // Copies min(n, remaining) bytes, advances and returns the count.
  size_t Read(void* target, size_t n);
};
