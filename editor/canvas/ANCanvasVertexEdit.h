// Vertex, path and mask editing on the canvas: in edit mode 2 the vertices
// and control points of a shape's path, in edit mode 4 those of the
// object's open masks (the selected ones). The gestures and commands are
// ANCanvas operations (ANCanvasVertexEdit.cpp); the mask removal, which
// needs no window, is here.
#pragma once

class ANMaskList;

// Commands of the vertex menu (the canvas's own commands use 5 to 8).
enum : unsigned {
  kVertexCommandAdd = 1,
  kVertexCommandRemove = 2,
  kVertexCommandDefaultControlPoints = 3,
  kVertexCommandRemoveControlPoints = 4,
  kVertexCommandConvertToCurve = 9,
  kVertexCommandConvertToAngle = 10,
  kVertexCommandClosePath = 11,
};

// The most entries the vertex menu has.
constexpr int kVertexMenuMax = 6;
// The menu text of a vertex command.
const wchar_t* VertexCommandName(unsigned command);

// Removes the selected vertices of every open mask; a mask left without
// vertices is removed from the list. Afterwards vertex max(k - 1, 0) of the
// last mask that kept vertices (k its first selected vertex) is selected.
// Answers whether any vertex was removed; *removedMasks counts the masks
// that went.
bool RemoveSelectedMaskVertices(ANMaskList* masks, int* removedMasks);
