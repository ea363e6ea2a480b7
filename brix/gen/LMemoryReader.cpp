/*
 * Reads a caller's memory block as a stream that can seek. After Init, every move and read is
 * clamped to the block, so current and remaining change together and a short count from Read means
 * the end was reached. The block is pointed to, not copied, so it must outlive the reader.
 */
#include "gen/LMemoryReader.h"

#include <cstring>

bool LMemoryReader::Init(const void* block, uint64_t blockSize) {
  if (!block || blockSize == 0) return false;
  data = current = static_cast<const uint8_t*>(block);
  size = remaining = blockSize;
  failed_ = false;
  return true;
}

void LMemoryReader::SetPosition(uint64_t offset) {
  if (offset > size) offset = size;
  current = data + offset;
  remaining = size - offset;
}

void LMemoryReader::Skip(int64_t delta) {
  const uint64_t position = GetPosition();
  if (delta < 0) {
    // Negating as unsigned keeps INT64_MIN defined. A delta of -5 at position 3 gives back = 5 and
    // lands on 0.
    const uint64_t back = uint64_t(0) - uint64_t(delta);
    SetPosition(back > position ? 0 : position - back);
  } else {
    SetPosition(uint64_t(delta) > remaining ? size : position + uint64_t(delta));
  }
}

size_t LMemoryReader::Read(void* target, size_t n) {
  if (n > remaining) n = size_t(remaining);
  // Small fixed sizes are copied directly: the image codecs read bytes,
  // words and double words in their inner loops.
  switch (n) {
    case 0:
      return 0;
    case 1:
      *static_cast<uint8_t*>(target) = *current;
      break;
    case 2:
      memcpy(target, current, 2);
      break;
    case 4:
      memcpy(target, current, 4);
      break;
    case 8:
      memcpy(target, current, 8);
      break;
    default:
      memcpy(target, current, n);
  }
  current += n;
  remaining -= n;
  return n;
}
