// The bit cache of the FLAC decoder: 32 bytes refilled from a ring buffer,
// read most significant bit first.
#pragma once

#include <cstdint>

#include "gen/LRingBuffer.h"

struct LFlacBitCache {
  uint8_t cache[32];
  // The unread bits are always the last `unread` bits of the 256-bit cache.
  int32_t unread;
  LRingBuffer* ring;
};

// Reads n bits (0..32) most significant first. False for n above 32 (value
// untouched) and when fewer than n bits can be had from the cache and the
// ring (value 0); the unread bits then stay as they were.
bool ReadBitsMsbFirst(LFlacBitCache* cache, uint32_t* value, int n);
