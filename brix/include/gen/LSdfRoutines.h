// Small readers over tagged-chunk groups shared by the loaders.
#pragma once

#include "gen/LGeometry.h"
#include "gen/LSdf.h"

// Reads a point from a group: tag 37 is x, tag 38 is y, other tags are
// skipped; a coordinate that is absent keeps its value. False when a
// coordinate chunk does not hold a double or the file cannot be read.
bool ReadPoint2D(const LSdfChunk& group, LPointD* point);

// Offers every child of the group to handler(LSdfChunk&); children the
// handler leaves unread are skipped. False when the file cannot be read.
template <typename Handler>
bool DispatchChildChunks(const LSdfChunk& group, Handler handler) {
  if (!group.reader) return false;
  for (LSdfChildIterator it(*group.reader, group); it.IsValid(); it.Next()) handler(it.chunk);
  return group.reader->IsOk();
}
