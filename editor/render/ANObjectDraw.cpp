/*
 * Draws single objects into a render target: shapes and texts through free functions, pictures,
 * video frames and nested compositions through the composition renderer and its caches. A path or
 * picture is mirrored before it goes to the target with its alpha and its matrix to the frame.
 * Shapes and texts meet in one switch on the fill kind, while shapes with eraser dabs take a
 * second one. Pictures come from the cache or a decoder and are flipped and erased on copies, so
 * cached pixels stay as they were.
 */
#include "render/ANObjectDraw.h"

#include <cmath>
#include <memory>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LMatrix4F.h"
#include "gen/LNumbers.h"
#include "image/LImageConvert.h"
#include "image/LImageFlip.h"
#include "media/LIndexedVideo.h"
#include "media/LFrameNodes.h"
#include "media/LTimingNodes.h"
#include "media/LVideoInput.h"
#include "media/LVideoPacketIndex.h"
#include "model/ANAddMedia.h"
#include "model/ANFileTags.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderTarget.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

// The type check makes the cast valid: a property with the right id but another type counts as
// missing. A null node gives null, so another lookup's result can be passed in unchecked.
template <class T>
T* FindDrawnChild(ANNode* node, int32_t id, int32_t type) {
  ANPropertyNode* found = node ? ANPropertyNode::FindById(node, id) : nullptr;
  return found && found->type == type ? static_cast<T*>(found) : nullptr;
}

COLORREF ColourAt(ANObject* object, int32_t id, double time, const ANColor& fallback) {
  ANPropertyColor* p = FindDrawnChild<ANPropertyColor>(object, id, AN_TYPE_PROPERTY_COLOR);
  return (p ? p->ValueAt(time) : fallback).ToColorRef();
}

double WidthAt(ANObject* object, double time) {
  ANPropertyNumber* p = FindDrawnChild<ANPropertyNumber>(object, anprop::kStrokeWidth, AN_TYPE_PROPERTY_NUMBER);
  return p ? p->ValueAt(time) : 0;
}

// An object at 0.5 given an opacity of 0.5 is drawn at 0.25. Without applyOpacity the passed
// opacity is dropped along with the object's own.
double OpacityFor(ANObject* object, double time, bool applyOpacity, double opacity) {
  return applyOpacity ? ReadObjectOpacity(object, time) * opacity : 1.0;
}

// Borrows the object's arrays without copying, so the dabs are good only while those arrays stay
// unchanged. A reader must check an index against radiusCount before using radii.
ANEraserDabs DabsOf(const ANObject* object) {
  ANEraserDabs dabs;
  dabs.centres = object->eraserCentres.data;
  dabs.count = object->eraserCentres.count;
  dabs.radii = object->eraserRadii.data;
  dabs.radiusCount = object->eraserRadii.count;
  return dabs;
}

// The object's erase path: one circle per eraser dab, filled by the winding
// rule so that overlapping dabs stay removed.
void BuildErasePath(const ANObject* object, const ANEraserDabs& dabs, LGraphicsPath* path) {
  path->Reset();
  if (dabs.count == 0) return;
  path->SetFillMode(true);
  for (uint32_t i = 0; i < dabs.count; ++i) {
    // Dabs past the end of the radii take the object's one eraser size: with 5 centres and 3
    // radii, dabs 3 and 4 (from 0) use eraserSize.
    const float r = i < dabs.radiusCount ? dabs.radii[i] : float(object->eraserSize);
    path->AddEllipseCentre(float(dabs.centres[i].x), float(dabs.centres[i].y), r, r);
  }
}

// Fills and outlines by fill kind.
void DrawPathByFill(ANRenderTarget& target, ANObject* object, const LGraphicsPath& path, const ANMatrix& matrix,
                    int fillKind, COLORREF fill, COLORREF stroke, double time, double opacity) {
  const LPenStyle style;
  const double width = WidthAt(object, time);
  switch (fillKind) {
    case AN_FILL_OUTLINE: target.StrokeShape(path, matrix, stroke, style, opacity, width); return;
    case AN_FILL_SOLID: target.DrawShape(path, matrix, fill, stroke, style, opacity, width); return;
    case AN_FILL_GRADIENT: {
      ANPropertyGradient* g = FindDrawnChild<ANPropertyGradient>(object, anprop::kFillGradient,
                                                                 AN_TYPE_PROPERTY_GRADIENT);
      const ANGradient gradient = g ? g->ValueAt(time) : ANGradient();
      target.DrawShapeGradient(path, matrix, gradient, stroke, style, path.GetBounds(), opacity, width);
      return;
    }
    default:
      return;
  }
}

// A text object keeps its laid-out outline in a cache of its own, which
// building fills: renderers on other threads take their copies in turn.
class OutlineLock {
 public:
  OutlineLock() { EnterCriticalSection(Section()); }
  ~OutlineLock() { LeaveCriticalSection(Section()); }

 private:
  static CRITICAL_SECTION* Section() {
    // A function's static is initialised once even when several threads arrive together. The
    // section is not deleted, so it stays usable while the program shuts down.
    static CRITICAL_SECTION* section = [] {
      static CRITICAL_SECTION s;
      InitializeCriticalSection(&s);
      return &s;
    }();
    return section;
  }
};

// Tests the determinant of the 2x2 part. A quarter turn with m[0] = m[5] = 0, m[1] = 1 and m[4] =
// -1 gives 1 and is drawn; a width scaled to 0 gives 0 and is not.
bool IsDegenerate(const ANMatrix& m) {
  // A turned picture has zeros on the diagonal yet is drawn; only a matrix
  // that flattens the picture to a line or a point is not.
  return std::fabs(m.m[0] * m.m[5] - m.m[1] * m.m[4]) < 1e-12;
}

}  // namespace

// Builds the path for the time, mirrors it about the anchor and picks the plain or the erased
// drawing. Only the path is mirrored: the matrix and the stored eraser dabs keep their own
// orientation.
void DrawShapeObject(ANRenderTarget& target, ANObject* object, double localTime, const ANMatrix& matrix,
                     bool applyOpacity, double opacity) {
  ANPropertyShapePath* shape = FindDrawnChild<ANPropertyShapePath>(object, anprop::kShapePath,
                                                                   AN_TYPE_PROPERTY_SHAPE_PATH);
  if (!shape) return;
  LGraphicsPath path;
  shape->MakeGraphicsPath(&path, localTime);
  const double alpha = OpacityFor(object, localTime, applyOpacity, opacity);
  if (object->flipFlags & (AN_FLIP_HORIZONTAL | AN_FLIP_VERTICAL)) {
    ANTransform* t = FindTransform(object);
    ANPropertyPoint* a = FindDrawnChild<ANPropertyPoint>(t, anprop::kAnchor, AN_TYPE_PROPERTY_POINT);
    const ANPoint anchor = a ? a->ValueAt(localTime) : ANPoint{0, 0};
    LMatrix4F flip;
    flip.SetIdentity();
    if (object->flipFlags & AN_FLIP_HORIZONTAL) {
      // x becomes 2 * anchor.x - x, which leaves the anchor in place: with the anchor at 10, a
      // point at 12 moves to 8. The vertical flip does the same for y.
      flip.m[0] = -1;
      flip.m[12] = float(2 * anchor.x);
    }
    if (object->flipFlags & AN_FLIP_VERTICAL) {
      flip.m[5] = -1;
      flip.m[13] = float(2 * anchor.y);
    }
    path.Transform(flip);
  }
  const ANObjectShape* shapeObject = static_cast<ANObjectShape*>(object);
  const int32_t kind = shapeObject->shapeKind == AN_SHAPE_PENCIL ? AN_FILL_OUTLINE : shapeObject->fillKind;
  const COLORREF fill = ColourAt(object, anprop::kFillColor, localTime, DefaultShapeFillColor());
  const COLORREF stroke = ColourAt(object, anprop::kStrokeColor, localTime, ANColor{0, 0, 0});
  if (object->eraserCentres.count > 0)
    DrawErasedShapeObject(target, object, path, matrix, kind, fill, stroke, localTime, alpha);
  else
    DrawPathByFill(target, object, path, matrix, kind, fill, stroke, localTime, alpha);
}

void DrawErasedShapeObject(ANRenderTarget& target, ANObject* object, const LGraphicsPath& path, const ANMatrix& matrix,
                           int fillKind, COLORREF fill, COLORREF stroke, double time, double opacity) {
  const LPenStyle style;
  const double width = WidthAt(object, time);
  const ANEraserDabs dabs = DabsOf(object);
  switch (fillKind) {
    case AN_FILL_OUTLINE: {
      LGraphicsPath erasePath;
      BuildErasePath(object, dabs, &erasePath);
      target.StrokeOutside(path, erasePath, matrix, stroke, style, opacity, width);
      return;
    }
    case AN_FILL_SOLID: target.DrawErasedShape(path, dabs, matrix, fill, stroke, style, opacity, width); return;
    case AN_FILL_GRADIENT: {
      ANPropertyGradient* g = FindDrawnChild<ANPropertyGradient>(object, anprop::kFillGradient,
                                                                 AN_TYPE_PROPERTY_GRADIENT);
      const ANGradient gradient = g ? g->ValueAt(time) : ANGradient();
      // The gradient spans the bounds of the whole path, not of what is left after erasing, so its
      // colours do not shift as dabs are added.
      target.DrawErasedShapeGradient(path, dabs, matrix, gradient, stroke, style, path.GetBounds(), opacity, width);
      return;
    }
    default: return;
  }
}

void DrawTextObject(ANRenderTarget& target, ANObject* object, double localTime, const ANMatrix& matrix,
                    bool applyOpacity, double opacity) {
  ANObjectText* text = static_cast<ANObjectText*>(object);
  const double alpha = OpacityFor(object, localTime, applyOpacity, opacity);
  ANMatrix m;
  // Held as a float, as the outline is.
  const double scale = static_cast<float>(AN_TEXT_OBJECT_SCALE);
  m.Scale(scale, scale);
  ANMatrix::Multiply(m, matrix, &m);
  std::unique_ptr<LGraphicsPath> path;
  {
    // Held over both the layout and the clone, because the outline belongs to the text object and
    // another thread's build may change it. The early return unlocks through the destructor.
    OutlineLock lock;
    LGraphicsPath* outline = text->GetOutlinePathAt(localTime);
    if (!outline) return;
    path.reset(outline->Clone());
  }
  if (!path) return;
  if (object->flipFlags & (AN_FLIP_HORIZONTAL | AN_FLIP_VERTICAL)) {
    // Texts mirror by their own width and height, not about the anchor as shapes do. For an
    // outline from 0 to 20, x becomes 20 - x, so a point at 3 moves to 17.
    const LRectF b = path->GetBounds();
    LMatrix4F flip;
    flip.SetIdentity();
    if (object->flipFlags & AN_FLIP_HORIZONTAL) {
      flip.m[0] = -1;
      flip.m[12] = b.right - b.left;
    }
    if (object->flipFlags & AN_FLIP_VERTICAL) {
      flip.m[5] = -1;
      flip.m[13] = b.bottom - b.top;
    }
    path->Transform(flip);
  }
  DrawPathByFill(target, object, *path, m, text->fillKind,
                 ColourAt(object, anprop::kFillColor, localTime, ANColor{0, 0, 0}),
                 ColourAt(object, anprop::kStrokeColor, localTime, ANColor{0, 128.0 / 255.0, 0}), localTime,
                 alpha);  // texts ignore eraser dabs
}

// The picture returned belongs to the cache, so callers must neither free nor change it. A failed
// load is not stored, and the next draw tries again.
LImage* ANCompositionRenderer::GetMediaImage(ANMediaItem* item) {
  const wchar_t* path = static_cast<ANMediaFile*>(item)->path;
  if (LImage* cached = cache_.FindImage(path, 0)) return cached;
  LImage loaded;
  if (!LImage::LoadFile(path, &loaded, 0) || !loaded.IsValid()) return nullptr;
  return cache_.StoreImage(loaded, path, 0, true);
}

// The frames of a video item: through its packet index (the item's own, or
// the one the project's media cache keeps), frame-exact; without an index,
// through the video input directly.
bool ANCompositionRenderer::OpenVideoFrames(LCancelCheck& cancel, ANMediaVideo& video, LFrameSourceRef* opened) {
  if (!PathExists(video.path)) return false;
  std::shared_ptr<const LVideoPacketIndex> index = video.index;
  const wchar_t* mediaPath = video.DecodePath();
  // Declared outside the block that fills it because mediaPath may point into it until the source
  // is made below.
  wchar_t cachedMedia[L_TEXT_BUFFER];
  if (!index && owner_ && owner_->mediaCache) {
    auto loaded = std::make_shared<LVideoPacketIndex>();
    if (FindCachedVideoIndex(*owner_->mediaCache, video.path, cancel, loaded.get(), cachedMedia)) {
      index = loaded;
      mediaPath = cachedMedia;
    }
  }
  // With an index at hand its result is final: a failure here does not fall back to opening the
  // file directly.
  if (index) return CreateIndexedVideoSource(*index, opened, mediaPath) && opened->IsGood();
  LSampleStreamRef unused;
  OpenVideoFile(&cancel, video.path, opened, &unused);
  return opened->IsGood();
}

// Looks for the finished frame first, then for an open source, and opens the file only when both
// are missing. Fractions are cut off, so times 40.2 and 40.9 share the frame stored under 40.
LImage* ANCompositionRenderer::GetVideoFrameImage(LCancelCheck& cancel, ANMediaItem* item, double time,
                                                  double speed) {
  const wchar_t* path = static_cast<ANMediaFile*>(item)->path;
  const int32_t ms = static_cast<int32_t>(time);
  if (LImage* cached = cache_.FindImage(path, ms)) return cached;
  LFrameSourceRef source;
  if (!cache_.FindFrameSource(&source, path) || !source.IsGood()) {
    LFrameSourceRef opened;
    if (!OpenVideoFrames(cancel, *static_cast<ANMediaVideo*>(item), &opened)) return nullptr;
    source = CreateFormatConverterSource(opened, L_PIXEL_FORMAT_BGRA32);
    cache_.StoreFrameSource(source, path);
  }
  // Wraps only the local reference. The cached source stays at normal speed and can serve objects
  // that play the same file at different speeds.
  if (!NearlyEqualDouble(speed, 1.0)) source = CreateSpeedSource(source, speed);
  LVideoFrame frame;
  if (!source->Seek(ms) || !source->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT) || !frame.image.IsValid())
    return nullptr;
  return cache_.StoreImage(frame.image, path, ms, false);
}

// Fetches the picture, mirrors it, erases any dabs and draws it through the media matrix. The
// degenerate matrix is turned away first, which saves decoding a frame that would not show.
void ANCompositionRenderer::DrawImageObject(LCancelCheck& cancel, ANRenderTarget& target, ANObject* object,
                                            double localTime, const ANMatrix& matrix, bool applyOpacity,
                                            double opacity) {
  if (IsDegenerate(matrix)) return;
  ANMediaItem* item = object->GetMediaItem();
  if (!item) return;
  LImage* picture = nullptr;
  if (item->type == AN_TYPE_MEDIA_IMAGE)
    picture = GetMediaImage(item);
  else if (item->type == AN_TYPE_MEDIA_VIDEO)
    picture = GetVideoFrameImage(cancel, item, localTime, object->speed);
  if (!picture || !picture->IsValid()) return;
  const double alpha = OpacityFor(object, localTime, applyOpacity, opacity);
  ANMatrix m;
  BuildMediaMatrix(picture->width, picture->height, &m);
  ANMatrix::Multiply(m, matrix, &m);
  LImage flipped;
  const int flip = int(object->flipFlags & (AN_FLIP_HORIZONTAL | AN_FLIP_VERTICAL));
  // The flip writes to an image of its own because the picture is the cache's. If it fails or is
  // cancelled, the picture is drawn unmirrored.
  if (flip && FlipImage(cancel, *picture, flipped, flip) == L_DONE) picture = &flipped;
  if (object->eraserCentres.count == 0) {
    target.DrawImageWithMode(*picture, m,
                             object->highQuality ? AN_INTERPOLATION_HIGH_QUALITY_BICUBIC : interpolationMode, alpha);
    return;
  }
  // Eraser dabs are in object units: the work copy is reached through the
  // inverse of the media matrix.
  LImage work;
  work.SetInfo(picture->Info());
  work.SetFormat(L_PIXEL_FORMAT_BGRA32, picture->width, picture->height);
  if (!ConvertImage(*picture, work)) return;
  ANMatrix toPixels;
  BuildMediaMatrix(picture->width, picture->height, &toPixels);
  // The media matrix alone is inverted, not m, because the dabs are not in frame pixels. If the
  // inverse or the erasing fails, the object is left out.
  if (!toPixels.Invert() || !EraseDabs(&work, DabsOf(object), toPixels)) return;
  // An erased picture takes the renderer's mode even when it is high quality.
  target.DrawImageWithMode(work, m, interpolationMode, alpha);
}

void ANCompositionRenderer::DrawNestedComposition(LCancelCheck& cancel, ANRenderTarget& target,
                                                  ANObject* object, double localTime, const ANMatrix& matrix,
                                                  bool applyOpacity, double opacity, int frameWidth,
                                                  int frameHeight) {
  const double alpha = OpacityFor(object, localTime, applyOpacity, opacity);
  ANMediaItem* item = object->GetMediaItem();
  if (!item || item->type != AN_TYPE_MEDIA_COMPOSITION) return;
  ANComposition* nested = static_cast<ANComposition*>(item);
  ANMatrix m = matrix;
  const double aspect = nested->Aspect();
  // Brings the longer side to 1. A 16:9 composition is about 1.778 by 1 in its own units and comes
  // out 1 by 0.5625; a 1:2 one is already 0.5 by 1 and is not scaled.
  if (aspect > 1) m.PreScale(1 / aspect, 1 / aspect);
  ANClipRect clip;
  clip.x0 = -aspect / 2;
  clip.y0 = -0.5;
  clip.x1 = aspect / 2;
  clip.y1 = 0.5;
  clip.matrix = m;
  const bool clipped = target.PushClip(clip);
  // The speed maps the time; the nested composition itself is left as it is.
  DrawCompositionFrame(cancel, target, nested, NestedCompositionTime(localTime, object->speed, nested->duration),
                       m, object->objectId, alpha, frameWidth, frameHeight, true);
  // A pop must match a push that succeeded; otherwise it could remove an outer clip.
  if (clipped) target.PopClip();
}
