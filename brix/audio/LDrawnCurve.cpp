/*
 * Compares editor points exactly and in order; different counts settle it before any point is
 * read.
 */
#include "audio/LDrawnCurve.h"

bool LDrawnCurve::SameEditorPoints(const LDrawnCurve& other) const {
  if (pointCount != other.pointCount) return false;
  for (int i = 0; i < Points(); ++i)
    if (editorPoints[i].x != other.editorPoints[i].x || editorPoints[i].y != other.editorPoints[i].y) return false;
  return true;
}
