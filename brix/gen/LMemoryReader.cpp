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

uint64_t LMemoryReader::Take(unsigned n, bool bigEndian) {
  if (failed_ || n > remaining) {
    failed_ = true;
    return 0;
  }
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned shift = bigEndian ? 8 * (n - 1 - i) : 8 * i;
    v |= uint64_t(current[i]) << shift;
  }
  current += n;
  remaining -= n;
  return v;
}

uint8_t LMemoryReader::ReadU8() { return static_cast<uint8_t>(Take(1, false)); }
uint16_t LMemoryReader::ReadU16LE() { return static_cast<uint16_t>(Take(2, false)); }
uint16_t LMemoryReader::ReadU16BE() { return static_cast<uint16_t>(Take(2, true)); }
uint32_t LMemoryReader::ReadU32LE() { return static_cast<uint32_t>(Take(4, false)); }
uint32_t LMemoryReader::ReadU32BE() { return static_cast<uint32_t>(Take(4, true)); }
uint64_t LMemoryReader::ReadU64LE() { return Take(8, false); }
uint64_t LMemoryReader::ReadU64BE() { return Take(8, true); }

namespace {

float FloatFromBits(uint32_t bits) {
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

double DoubleFromBits(uint64_t bits) {
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

float LMemoryReader::ReadF32LE() { return FloatFromBits(ReadU32LE()); }
float LMemoryReader::ReadF32BE() { return FloatFromBits(ReadU32BE()); }
double LMemoryReader::ReadF64LE() { return DoubleFromBits(ReadU64LE()); }
double LMemoryReader::ReadF64BE() { return DoubleFromBits(ReadU64BE()); }
