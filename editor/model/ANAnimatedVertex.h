// The older form of a shape's outline, as files of earlier versions keep it:
// one record per vertex with three animated points (the vertex and its two
// control points). Loading turns a list of them into a shape path.
#pragma once

#include <cstdint>

#include "model/ANProperty.h"

struct LSdfChunk;

// The most vertex points (vertices times key times) an older outline may
// spell out; a list that asks for more is refused as damaged.
constexpr int64_t AN_ANIMATED_VERTEX_LIMIT = 1 << 20;

struct ANAnimatedVertex {
  // The three points: id 0, (0, 0), -10,000 .. 10,000, factor 1.
  ANAnimatedVertex();

  ANAnimatedVertex* next = nullptr;
  ANPropertyPoint vertex;
  ANPropertyPoint previousControl;
  ANPropertyPoint nextControl;
  uint8_t flag = 0;
};

// Deletes a whole list and clears the head.
void DeleteAnimatedVertexList(ANAnimatedVertex** head);

// Reads a list chunk of records (item groups tag 4 holding 70 vertex, 71
// previous and 72 next control point, 73 flag byte; other tags skipped)
// into a new list in file order. False, with the list empty, when the chunk
// is not a group, holds more than AN_ANIMATED_VERTEX_LIMIT records, the
// file is damaged or memory runs out.
bool LoadAnimatedVertexList(LSdfChunk& list, ANAnimatedVertex** head, ANNodeRegistry* registry);
