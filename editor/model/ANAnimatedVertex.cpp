/*
 * Loads an outline stored as one group per vertex into a linked list that the caller owns, and
 * frees such lists; a load that fails also frees what it had read, so the caller gets a whole list
 * or none.
 */
#include "model/ANAnimatedVertex.h"

#include "gen/LSdf.h"
#include "model/ANFileTags.h"
#include "model/ANPropertyTree.h"

ANAnimatedVertex::ANAnimatedVertex()
    : vertex(0, ANPoint{0, 0}, -10000, 10000, 1),
      previousControl(0, ANPoint{0, 0}, -10000, 10000, 1),
      nextControl(0, ANPoint{0, 0}, -10000, 10000, 1) {}

void DeleteAnimatedVertexList(ANAnimatedVertex** head) {
  while (*head) {
    ANAnimatedVertex* v = *head;
    *head = v->next;
    delete v;
  }
}

bool LoadAnimatedVertexList(LSdfChunk& list, ANAnimatedVertex** head, ANNodeRegistry* registry) {
  *head = nullptr;
  if (list.type != L_SDF_GROUP || !list.reader) return false;
  // tail is the address of the link to fill next, so records join in file order.
  ANAnimatedVertex** tail = head;
  int64_t count = 0;
  for (LSdfChildIterator item(*list.reader, list); item.IsValid(); item.Next()) {
    if (item.chunk.tag != antag::kListItem || item.chunk.type != L_SDF_GROUP) continue;
    // The count rises before the comparison: record 1,048,576 still loads, the next one fails the
    // whole list.
    ANAnimatedVertex* v = ++count > AN_ANIMATED_VERTEX_LIMIT ? nullptr : new ANAnimatedVertex;
    if (!v) {
      DeleteAnimatedVertexList(head);
      return false;
    }
    *tail = v;
    tail = &v->next;
    for (LSdfChildIterator it(*list.reader, item.chunk); it.IsValid(); it.Next()) {
      switch (it.chunk.tag) {
        case antag::vertexrecord::kVertex: LoadPropertyGroup(it.chunk, &v->vertex, registry); break;
        case antag::vertexrecord::kPreviousControl: LoadPropertyGroup(it.chunk, &v->previousControl, registry); break;
        case antag::vertexrecord::kNextControl: LoadPropertyGroup(it.chunk, &v->nextControl, registry); break;
        case antag::vertexrecord::kFlag: it.chunk.ReadByte(&v->flag); break;
        default: break;
      }
    }
  }
  // Checked once after the loops: a read error drops the records read so far.
  if (!list.reader->IsOk()) {
    DeleteAnimatedVertexList(head);
    return false;
  }
  return true;
}
