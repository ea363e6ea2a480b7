// A fast pseudo-random generator for the image code.
#pragma once

#include <cstdint>

// xorshift128 generator; the four words are never all zero.
struct LRandom {
  uint32_t x = 1, y = 0, z = 0, w = 0;

  // x = RandomInt + 1, y, z, w = RandomInt.
  void SeedRandom();
  // Stores the four words; all zero makes x 1.
  void Seed(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
  uint32_t Next();
};
