// Gradient maps: colour stops and the 256-entry colour table built from them.
#pragma once

#include <cstdint>

// One colour stop of a gradient map: colour 0xAARRGGBB at a position
// clamped to 0..1. A map's stops form a singly linked list.
struct ANGradientStop {
  ANGradientStop(uint32_t colour, float position);

  // a lies after b (the order used when inserting stops).
  static bool IsAfter(const ANGradientStop& a, const ANGradientStop& b);
  // False only when the colours are equal and the positions equal within 2^-23.
  static bool Differs(const ANGradientStop& a, const ANGradientStop& b);

  ANGradientStop* next = nullptr;
  uint32_t colour;
  float position;
};

// The 256 opaque colours (0xFFRRGGBB) of a gradient map, entry i at
// position i / 256; zeros for an empty list. False when the stops cannot be
// copied for sorting (out of memory); the table is zeros then.
bool BuildGradientColourTable(const ANGradientStop* stops, uint32_t table[256]);
