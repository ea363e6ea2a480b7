/*
 * Draws 32-bit numbers from a xorshift generator whose whole state is the four words x, y, z and
 * w.
 */
#include "image/LRandom.h"

#include "gen/LSystemInfo.h"

void LRandom::SeedRandom() {
  x = static_cast<uint32_t>(RandomInt()) + 1;
  y = static_cast<uint32_t>(RandomInt());
  z = static_cast<uint32_t>(RandomInt());
  w = static_cast<uint32_t>(RandomInt());
}

void LRandom::Seed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // An all-zero state would yield 0 forever, so x becomes 1 then.
  x = (a | b | c | d) ? a : 1;
  y = b;
  z = c;
  w = d;
}

uint32_t LRandom::Next() {
  const uint32_t t = x ^ (x << 11);
  x = y;
  y = z;
  z = w;
  w = w ^ (w >> 19) ^ t ^ (t >> 8);
  return w;
}
