/*
 * Fills a 2D point from a group's child chunks; a coordinate with no chunk keeps the value it had.
 */
#include "gen/LSdfRoutines.h"

namespace {
constexpr uint16_t kTagX = 37;
constexpr uint16_t kTagY = 38;
}  // namespace

bool ReadPoint2D(const LSdfChunk& group, LPointD* point) {
  bool ok = true;
  const bool read = DispatchChildChunks(group, [&](LSdfChunk& chunk) {
    if (chunk.tag == kTagX) ok = chunk.Read64(&point->x) && ok;
    if (chunk.tag == kTagY) ok = chunk.Read64(&point->y) && ok;
  });
  return read && ok;
}
