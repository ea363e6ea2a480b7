// Drawing one object of a kind into a target with a ready object-to-frame
// matrix: shapes and texts here; images, videos and nested compositions
// through the renderer (ANCompositionRenderer), which owns their caches.
// With applyOpacity the object's opacity at the time times the given one is
// used, else 1.
#pragma once

#include <windows.h>

class ANMatrix;
class ANObject;
class ANRenderTarget;
class LGraphicsPath;

// Fill kinds of shapes and texts: 0 solid fill with outline, 1 gradient fill
// with outline, 3 outline only; others draw nothing. Shapes of the pencil
// kind draw their outline only, whatever their fill kind. Pictures of image
// and video objects with the high-quality flag are sampled with high-quality
// bicubic interpolation, unless they carry eraser dots.
constexpr int AN_FILL_SOLID = 0;
constexpr int AN_FILL_GRADIENT = 1;
constexpr int AN_FILL_OUTLINE = 3;
constexpr int AN_SHAPE_PENCIL = 3;

// A shape object with eraser dabs goes through DrawErasedShapeObject.
void DrawShapeObject(ANRenderTarget& target, ANObject* object, double localTime, const ANMatrix& matrix,
                     bool applyOpacity, double opacity);
// The object's path (already built and flipped) drawn by fill kind with the
// object's eraser dabs removed: an outline is stroked outside the dabs'
// circles, a solid or gradient fill and its outline fade out within them.
void DrawErasedShapeObject(ANRenderTarget& target, ANObject* object, const LGraphicsPath& path, const ANMatrix& matrix,
                           int fillKind, COLORREF fill, COLORREF stroke, double time, double opacity);
void DrawTextObject(ANRenderTarget& target, ANObject* object, double localTime, const ANMatrix& matrix,
                    bool applyOpacity, double opacity);
