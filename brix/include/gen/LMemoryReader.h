// Read cursor over a caller's memory block (not owned). Reads past the end
// are cut to what remains.
//
// The typed reads are for outside bytes: each reads a whole value or
// nothing. One that does not fit in what remains answers 0, leaves the
// cursor where it was and marks the reader failed; from then on every typed
// read answers 0 and reads nothing, so a format reader may read a whole
// record and check Failed() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class LMemoryReader {
 public:
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  const uint8_t* current = nullptr;
  uint64_t remaining = 0;

  // False for null data or size 0; otherwise the cursor is at the start and
  // the failed mark is cleared.
  bool Init(const void* block, uint64_t blockSize);
  // Moves to min(offset, size) from the start.
  void SetPosition(uint64_t offset);
  // Moves by a signed count, clamped to the block.
  void Skip(int64_t delta);
  uint64_t GetPosition() const { return size - remaining; }
  // Copies min(n, remaining) bytes, advances and returns the count.
  size_t Read(void* target, size_t n);

  // Typed reads: LE little-endian, BE big-endian; floats are IEEE bit
  // patterns. Inline, since format readers call them for every field.
  uint8_t ReadU8() { return static_cast<uint8_t>(Take<1, false>()); }
  uint16_t ReadU16LE() { return static_cast<uint16_t>(Take<2, false>()); }
  uint16_t ReadU16BE() { return static_cast<uint16_t>(Take<2, true>()); }
  uint32_t ReadU32LE() { return static_cast<uint32_t>(Take<4, false>()); }
  uint32_t ReadU32BE() { return static_cast<uint32_t>(Take<4, true>()); }
  uint64_t ReadU64LE() { return Take<8, false>(); }
  uint64_t ReadU64BE() { return Take<8, true>(); }
  int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
  int16_t ReadI16LE() { return static_cast<int16_t>(ReadU16LE()); }
  int16_t ReadI16BE() { return static_cast<int16_t>(ReadU16BE()); }
  int32_t ReadI32LE() { return static_cast<int32_t>(ReadU32LE()); }
  int32_t ReadI32BE() { return static_cast<int32_t>(ReadU32BE()); }
  int64_t ReadI64LE() { return static_cast<int64_t>(ReadU64LE()); }
  int64_t ReadI64BE() { return static_cast<int64_t>(ReadU64BE()); }
  float ReadF32LE() { return FromBits<float>(ReadU32LE()); }
  float ReadF32BE() { return FromBits<float>(ReadU32BE()); }
  double ReadF64LE() { return FromBits<double>(ReadU64LE()); }
  double ReadF64BE() { return FromBits<double>(ReadU64BE()); }

  // True once a typed read did not fit.
  bool Failed() const { return failed_; }
  bool IsOk() const { return !failed_; }

 private:
  // The next N bytes as an unsigned number in the given order; 0, nothing
  // read and failed when they are not all there.
  template <unsigned N, bool kBigEndian>
  uint64_t Take() {
    if (failed_ || N > remaining) {
      failed_ = true;
      return 0;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < N; ++i) v |= uint64_t(current[i]) << (kBigEndian ? 8 * (N - 1 - i) : 8 * i);
    current += N;
    remaining -= N;
    return v;
  }
  template <class T, class Bits>
  static T FromBits(Bits bits) {
    static_assert(sizeof(T) == sizeof(Bits), "a float's bits are as wide as the float");
    T v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }

  bool failed_ = false;
};
