/*
 * Copies bytes through a circular block, Write and Read each wrapping their own position at size
 * without comparing it to the other.
 */
#include "gen/LRingBuffer.h"

#include <cstring>

void LRingBuffer::Write(const void* source, int32_t n) {
  if (n <= 0 || size <= 0) return;
  if (n > size) n = size;  // never write past the block, whatever the caller asks
  const uint8_t* from = static_cast<const uint8_t*>(source);
  // With size 8, writePosition 6 and n 5, first is 2 and the remaining 3 bytes land at the start.
  const int32_t first = n < size - writePosition ? n : size - writePosition;
  memcpy(data + writePosition, from, size_t(first));
  memcpy(data, from + first, size_t(n - first));
  writePosition = (writePosition + n) % size;
}

void LRingBuffer::Read(void* target, int32_t n) {
  if (n <= 0 || size <= 0) return;
  if (n > size) n = size;
  uint8_t* to = static_cast<uint8_t*>(target);
  const int32_t first = n < size - readPosition ? n : size - readPosition;
  memcpy(to, data + readPosition, size_t(first));
  memcpy(to + first, data, size_t(n - first));
  readPosition = (readPosition + n) % size;
}
