#include "gen/LMediaRoutines.h"

#include <cstring>

LRatio32 ReduceRational64(int64_t num, int64_t den, int64_t max) {
  const bool negative = (num < 0) != (den < 0);
  uint64_t n = num < 0 ? 0 - static_cast<uint64_t>(num) : static_cast<uint64_t>(num);
  uint64_t d = den < 0 ? 0 - static_cast<uint64_t>(den) : static_cast<uint64_t>(den);
  uint64_t a = n, b = d;
  while (b) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  if (a) {
    n /= a;
    d /= a;
  }
  // Convergents of the continued fraction of n/d: the last that fits, or
  // the best semiconvergent after it.
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  if (n <= static_cast<uint64_t>(max) && d <= static_cast<uint64_t>(max)) {
    p1 = static_cast<int64_t>(n);
    q1 = static_cast<int64_t>(d);
    d = 0;
  }
  while (d) {
    const uint64_t x = n / d;
    const uint64_t rest = n - d * x;
    // A term above max already makes the next convergent too large (and
    // its products could wrap).
    const bool tooLarge = x > static_cast<uint64_t>(max);
    const uint64_t p2 = tooLarge ? 0 : x * static_cast<uint64_t>(p1) + static_cast<uint64_t>(p0);
    const uint64_t q2 = tooLarge ? 0 : x * static_cast<uint64_t>(q1) + static_cast<uint64_t>(q0);
    if (tooLarge || p2 > static_cast<uint64_t>(max) || q2 > static_cast<uint64_t>(max)) {
      uint64_t k = x;
      if (p1) k = (static_cast<uint64_t>(max) - static_cast<uint64_t>(p0)) / static_cast<uint64_t>(p1);
      if (q1) {
        const uint64_t kq = (static_cast<uint64_t>(max) - static_cast<uint64_t>(q0)) / static_cast<uint64_t>(q1);
        if (kq < k) k = kq;
      }
      // The semiconvergent is closer than the last convergent when k is at
      // least half of the next term (exactly: 2k q1 + q0 against n/d).
      if (static_cast<long double>(d) * (2.0L * k * q1 + q0) > static_cast<long double>(n) * q1) {
        p1 = static_cast<int64_t>(k * p1 + p0);
        q1 = static_cast<int64_t>(k * q1 + q0);
      }
      break;
    }
    p0 = p1;
    q0 = q1;
    p1 = static_cast<int64_t>(p2);
    q1 = static_cast<int64_t>(q2);
    n = d;
    d = rest;
  }
  return LRatio32{static_cast<int32_t>(negative ? -p1 : p1), static_cast<int32_t>(q1)};
}

LRatio32 GetPixelAspectFromDisplay(int height, int width, int darNum, int darDen) {
  if (height == 0 || width == 0 || darNum == 0 || darDen == 0) return LRatio32{1, 1};
  return ReduceRational64(static_cast<int64_t>(darNum) * height, static_cast<int64_t>(darDen) * width, 2147483647);
}

void SwapFrameControlChunk(LApngFrameControl* chunk) {
  if (!chunk) return;
  for (uint32_t* field : {&chunk->length, &chunk->sequence, &chunk->width, &chunk->height, &chunk->xOffset,
                          &chunk->yOffset, &chunk->crc}) {
    uint32_t v;
    std::memcpy(&v, field, 4);
    v = __builtin_bswap32(v);
    std::memcpy(field, &v, 4);
  }
  for (uint16_t* field : {&chunk->delayNum, &chunk->delayDen}) {
    uint16_t v;
    std::memcpy(&v, field, 2);
    v = __builtin_bswap16(v);
    std::memcpy(field, &v, 2);
  }
}

bool DeinterleaveSamples(float* scratch, int samplesPerChannel, float* data, int bytes, int channels) {
  if (!scratch || !data || channels < 1 || channels > 8 || samplesPerChannel < 0 || bytes < 0) return false;
  // Every sample the layout names must lie within the bytes given.
  if (static_cast<int64_t>(samplesPerChannel) * channels * 4 > bytes) return false;
  std::memcpy(scratch, data, static_cast<size_t>(bytes));
  for (int k = 0; k < channels; ++k)
    for (int i = 0; i < samplesPerChannel; ++i) data[k * samplesPerChannel + i] = scratch[i * channels + k];
  return true;
}
