/*
 * Three-way comparers of the form qsort takes, each ordering colours by one byte alone: 0 for red,
 * 1 for green, 2 for blue; equal bytes give 0.
 */
#include "image/LColourCompare.h"

#include <cstdint>

namespace {

int CompareChannel(const void* a, const void* b, int channel) {
  const uint8_t x = static_cast<const uint8_t*>(a)[channel];
  const uint8_t y = static_cast<const uint8_t*>(b)[channel];
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

int CompareColorRed(const void* a, const void* b) { return CompareChannel(a, b, 0); }
int CompareColorGreen(const void* a, const void* b) { return CompareChannel(a, b, 1); }
int CompareColorBlue(const void* a, const void* b) { return CompareChannel(a, b, 2); }
