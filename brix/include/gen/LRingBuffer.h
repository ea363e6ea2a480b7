// Circular byte buffer owned by its user: reads and writes wrap at the size
// and positions advance modulo the size. The caller keeps each amount within
// the free or filled space.
#pragma once

#include <cstdint>

struct LRingBuffer {
  int32_t size;
  uint8_t* data;
  int32_t readPosition;
  int32_t writePosition;

  // Copies n bytes in at the write position.
  void Write(const void* source, int32_t n);
  // Copies n bytes out from the read position.
  void Read(void* target, int32_t n);
};
