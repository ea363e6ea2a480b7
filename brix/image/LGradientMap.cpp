/*
 * Turns a linked list of colour stops into a 256-entry lookup table, blending linearly between
 * neighbouring stops. It works on a sorted copy, so the caller's list stays as it was.
 */
#include "image/LGradientMap.h"

#include <cmath>
#include <cstring>

ANGradientStop::ANGradientStop(uint32_t c, float p)
    : colour(c), position(p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p) {}

bool ANGradientStop::IsAfter(const ANGradientStop& a, const ANGradientStop& b) {
  return a.position > b.position;
}

bool ANGradientStop::Differs(const ANGradientStop& a, const ANGradientStop& b) {
  const float tolerance = 1.0f / 8388608.0f;  // 2^-23
  return a.colour != b.colour || std::fabs(a.position - b.position) > tolerance;
}

bool BuildGradientColourTable(const ANGradientStop* stops, uint32_t table[256]) {
  // With no stops the table stays all zero and the result is still true.
  memset(table, 0, 256 * sizeof(uint32_t));
  // Sorted copy: each stop goes before the first one that lies after it.
  ANGradientStop* sorted = nullptr;
  bool complete = true;
  for (const ANGradientStop* s = stops; s; s = s->next) {
    auto* copy = new ANGradientStop(s->colour, s->position);
    if (!copy) {
      complete = false;
      break;
    }
    // Stops at equal positions keep their list order, because a copy is placed behind them.
    ANGradientStop** link = &sorted;
    while (*link && !ANGradientStop::IsAfter(**link, *copy)) link = &(*link)->next;
    copy->next = *link;
    *link = copy;
  }
  if (complete && sorted) {
    const ANGradientStop* current = sorted;
    // A single stop is its own neighbour: the distance is 0, so its colour fills the table.
    const ANGradientStop* next = sorted->next ? sorted->next : sorted;
    for (int i = 0; i < 256; ++i) {
      // t ends at 255/256. With black at 0 and white at 1, entry 128 is 0xFF808080 and entry 255
      // is 0xFFFEFEFE.
      const double t = i / 256.0;
      if (t > next->position && next->next) {
        current = next;
        next = next->next;
      }
      const double distance = double(next->position) - current->position;
      double f = distance > 0 ? (t - current->position) / distance : 0.0;
      // Beyond the last stop the map keeps the last colour instead of
      // extrapolating channels past 255 into their neighbours.
      if (f < 0) f = 0;
      if (f > 1) f = 1;
      uint32_t entry = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const double a = (current->colour >> shift) & 0xFF, b = (next->colour >> shift) & 0xFF;
        entry |= uint32_t(std::floor(a * (1 - f) + b * f + 0.5)) << shift;
      }
      table[i] = entry;
    }
  }
  while (sorted) {
    ANGradientStop* next = sorted->next;
    delete sorted;
    sorted = next;
  }
  return complete;
}
