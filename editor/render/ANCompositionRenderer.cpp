/*
 * Draws a frame of a composition on the processor and keeps finished frames and effect layers in a
 * cache. RenderFrame asks the cache first; on a miss DrawFrame opens frameTarget_, and
 * DrawCompositionFrame lays down the background and then the objects bottom-up, either straight
 * into the target or through CompositeWithBlendMode, which calls back into PaintObjectLayer. An
 * object with enabled effects or masks goes through RenderEffectLayer: a plain layer first, then
 * the effect pass, at once or as a background job. The targets, layerImage_ and compositing_
 * belong to the renderer, and drawing re-enters itself for nested compositions, so this state is
 * restored, or a fresh target used, around such draws.
 */
#include "render/ANCompositionRenderer.h"

#include <cmath>
#include <cstring>

#include "gen/LCancelCheck.h"
#include "gen/LMatrix4F.h"
#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "image/LImageConvert.h"
#include "model/ANFileTags.h"
#include "model/ANMask.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "ui/draw/LGraphicsPath.h"
#include "render/ANEffectPass.h"
#include "render/ANFrameRaster.h"
#include "render/ANObjectDraw.h"

namespace {

// Effects whose picture changes with time even when nothing is keyed:
// Raindrops, Balloons, Snowflakes, Snow, Pixie Dust, Fireworks, Petals,
// Stars, Fire.
bool IsTimeDrivenEffect(int32_t id) {
  static const int32_t kIds[] = {12, 82, 83, 84, 92, 93, 98, 114, 115};
  for (int32_t k : kIds)
    if (k == id) return true;
  return false;
}

// The type is compared before the cast, so a node that carries the id but is of another kind
// counts as absent. A null node is allowed and gives null, which lets callers chain lookups
// without checks of their own.
template <class T>
T* FindRenderedChild(ANNode* node, int32_t id, int32_t type) {
  ANPropertyNode* found = node ? ANPropertyNode::FindById(node, id) : nullptr;
  return found && found->type == type ? static_cast<T*>(found) : nullptr;
}

ANEffectList* FindEffects(ANObject* object) {
  return FindRenderedChild<ANEffectList>(object, anprop::kEffectList, AN_TYPE_PROPERTY_EFFECT_LIST);
}

ANMaskList* FindMasks(ANObject* object) {
  return FindRenderedChild<ANMaskList>(object, anprop::kMaskList, AN_TYPE_PROPERTY_MASK_LIST);
}

// The fallback stands in for a missing node as well as a missing property, so an object without a
// transform still gets usable values.
double NumberAt(ANNode* node, int32_t id, double time, double fallback) {
  ANPropertyNumber* p = FindRenderedChild<ANPropertyNumber>(node, id, AN_TYPE_PROPERTY_NUMBER);
  return p ? p->ValueAt(time) : fallback;
}

ANPoint PointAt(ANNode* node, int32_t id, double time, ANPoint fallback) {
  ANPropertyPoint* p = FindRenderedChild<ANPropertyPoint>(node, id, AN_TYPE_PROPERTY_POINT);
  return p ? p->ValueAt(time) : fallback;
}

// Scales about the anchor, then rotates, then moves to the position. The anchor offset is
// multiplied by the scale because it is applied after scaling: with anchor x 10, scale 2 and
// position x 100, m[12] is -20, so the anchor goes to 10 x 2 - 20 = 0, stays there under rotation
// and ends at 100.
void ReadLocalMatrix(ANTransform* t, double time, ANMatrix* out) {
  const ANPoint anchor = PointAt(t, anprop::kAnchor, time, ANPoint{0, 0});
  const ANPoint position = PointAt(t, anprop::kPosition, time, ANPoint{0, 0});
  const ANPoint scale = PointAt(t, anprop::kScale, time, ANPoint{1, 1});
  const double rotation = NumberAt(t, anprop::kRotation, time, 0);
  out->SetIdentity();
  out->m[0] = scale.x;
  out->m[5] = scale.y;
  out->m[12] = -anchor.x * scale.x;
  out->m[13] = -anchor.y * scale.y;
  out->Rotate(rotation * AN_DEGREES_TO_RADIANS);
  out->Translate(position.x, position.y);
}

bool HasEnabledEffectOrMask(ANObject* object) {
  return HasEnabledEffect(FindEffects(object)) || HasEnabledMask(FindMasks(object));
}

// Keeps the cache's background-job switch for the rest of a call.
class JobSwitchRestore {
 public:
  explicit JobSwitchRestore(ANFrameCache& cache) : cache_(cache), saved_(cache.backgroundJobs) {}
  // Runs on every way out of RenderEffectLayer, so switching jobs off for one object's first
  // appearance does not outlast that call.
  ~JobSwitchRestore() { cache_.backgroundJobs = saved_; }
  uint8_t Saved() const { return saved_; }

 private:
  ANFrameCache& cache_;
  uint8_t saved_;
};

}  // namespace

// Starts with the object's own matrix and multiplies each ancestor's on the right, so a child is
// placed in its parent's space first. Ancestors are read at the same time value as the object.
// Without a transform the result is the identity. The product is written over its own left
// operand, so Multiply must allow that.
void ReadObjectMatrix(ANObject* object, double time, ANMatrix* out) {
  ANTransform* t = FindTransform(object);
  out->SetIdentity();
  if (!t) return;
  ReadLocalMatrix(t, time, out);
  ForEachAncestor(t, [&](ANTransform* p) {
    ANMatrix pm;
    ReadLocalMatrix(p, time, &pm);
    ANMatrix::Multiply(*out, pm, out);
  });
}

// Only the object's own opacity is read; unlike the matrix, it takes nothing from the ancestors.
// Without the property the object is fully opaque (1.0).
double ReadObjectOpacity(ANObject* object, double time) {
  return NumberAt(FindTransform(object), anprop::kOpacity, time, 1.0);
}

// A speed of 1 or 0 leaves the time as it is, and a negative speed counts back from the end: speed
// -2, duration 10000 and local time 1000 give 8000. The result is not clamped, so local time 6000
// would give -2000 there.
double NestedCompositionTime(double localTime, double speed, int32_t nestedDuration) {
  if (NearlyEqualDouble(speed, 1.0) || NearlyEqualDouble(speed, 0)) return localTime;
  if (speed > 0) return localTime * speed;
  return nestedDuration - std::fabs(speed) * localTime;
}

// Turns the straight alpha a target delivers into the premultiplied form the blend kernels take.
// It works in place and must run once per image, since a second run would darken translucent
// pixels again.
void PremultiplyImage(LImage& image) {
  if (image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits()) return;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const uint32_t a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        // Divides by 255 in integers, rounding down: colour 200 at alpha 128 gives v = 25600, and
        // (25600 + 100 + 1) >> 8 = 100. Colour 255 gives the alpha itself, so no colour comes out
        // above its alpha.
        const uint32_t v = p[c] * a;
        p[c] = static_cast<uint8_t>((v + (v >> 8) + 1) >> 8);
      }
    }
  }
}

// Answers the object's bounding box in the frame, clipped to the frame, and separately the margin
// that blur and feather need around it. The margin is written only when the box is not empty, so
// the caller must set it beforehand.
ANLayerRect ComputeLayerBounds(ANObject* object, double localTime, const ANMatrix& objectToFrame,
                               int frameWidth, int frameHeight, int* margin) {
  double blur = 0;
  if (ANEffectList* effects = FindEffects(object)) {
    for (ANNode* n = effects->children; n; n = n->next) {
      if (n->type != AN_TYPE_PROPERTY_EFFECT) continue;
      ANEffect* e = static_cast<ANEffect*>(n);
      if (!e->enabled || e->effectId != AN_EFFECT_BLUR) continue;
      ANPropertyNumber* p = FindRenderedChild<ANPropertyNumber>(e, anprop::kBlurRadius, AN_TYPE_PROPERTY_NUMBER);
      // Dividing by the property's factor takes the value back to its unscaled size; a factor of 0
      // is skipped as it cannot be divided by. The largest blur or feather decides the margin;
      // they are not added up.
      if (p && p->factor != 0) blur = std::fmax(blur, p->ValueAt(localTime) / p->factor);
    }
  }
  if (ANMaskList* masks = FindMasks(object)) {
    for (ANNode* n = masks->children; n; n = n->next) {
      if (n->type != AN_TYPE_PROPERTY_MASK || !static_cast<ANMask*>(n)->enabled) continue;
      ANPropertyNumber* f = FindRenderedChild<ANPropertyNumber>(n, anprop::kMaskFeather, AN_TYPE_PROPERTY_NUMBER);
      if (f && f->factor != 0) blur = std::fmax(blur, f->ValueAt(localTime) / f->factor);
    }
  }
  const LRectD b = object->GetBoundsAt(localTime);
  ANPoint quad[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
  objectToFrame.TransformQuad(quad);
  double m = 0;
  // The margin grows with the transformed, unclipped edges, so a scaled-up object gets a wider
  // one. For a quad of 400 x 200 and blur 0.1, size is 600 x 0.00005 = 0.03, s is 0.03 x 0.1 x
  // 2048 = 6.144 and m is sqrt(4 x 6.144 x 6.144 + 1), about 12.33, which is rounded up to 13
  // below.
  if (blur > 0) {
    const double size = (std::hypot(quad[3].x - quad[0].x, quad[3].y - quad[0].y) +
                         std::hypot(quad[1].x - quad[0].x, quad[1].y - quad[0].y)) *
                        0.00005;
    const double s = size * blur * 2048;
    m = 2 * (0.5 * std::sqrt(4 * s * s + 1));
  }
  double left = quad[0].x, right = quad[0].x, top = quad[0].y, bottom = quad[0].y;
  for (const ANPoint& q : quad) {
    left = std::fmin(left, q.x);
    right = std::fmax(right, q.x);
    top = std::fmin(top, q.y);
    bottom = std::fmax(bottom, q.y);
  }
  left = std::fmax(left, 0);
  top = std::fmax(top, 0);
  right = std::fmin(right, frameWidth);
  bottom = std::fmin(bottom, frameHeight);
  ANLayerRect r;
  // Bounds far outside the frame stay empty instead of overflowing.
  if (!(right > left) || !(bottom > top)) return r;
  // Rounds outwards so that partly covered edge pixels belong to the layer: 10.2 to 20.1 becomes
  // 10 to 21.
  r.left = static_cast<int>(std::floor(left));
  r.top = static_cast<int>(std::floor(top));
  r.right = static_cast<int>(std::ceil(right));
  r.bottom = static_cast<int>(std::ceil(bottom));
  *margin = static_cast<int>(std::ceil(std::fmin(m, 1 << 16)));
  return r;
}

ANCompositionRenderer::ANCompositionRenderer(ANProject* owner)
    : owner_(owner),
      compositingTarget_(AN_RENDER_PROCESSOR),
      layerTarget_(AN_RENDER_PROCESSOR),
      frameTarget_(AN_RENDER_PROCESSOR) {
  interpolationMode = ReadSettingInt(L"Settings", L"InterpolationModePreview", 0);
}

// The saved Snowflakes sprites are shared by every renderer; a renderer
// going away frees them.
ANCompositionRenderer::~ANCompositionRenderer() { ReleaseSnowflakeSprites(); }

// Layers handed out earlier point into the cache or at layerImage_, so none of them may be used
// after this call.
void ANCompositionRenderer::Invalidate(bool all) {
  cache_.Clear(all);
  layerImage_.Clear();
}

void ANCompositionRenderer::DrawBackground(ANRenderTarget& target, ANComposition* composition,
                                           double opacity) {
  switch (composition->backgroundKind) {
    case 3:
      target.Clear(LColourAlpha{0, 0});
      return;
    case 0:
      target.Clear(LColourAlpha{composition->backgroundColor.ToColorRef(), 255});
      return;
    case 2: {
      LImage& picture = composition->backgroundImage;
      const int w = target.GetWidth(), h = target.GetHeight();
      LImage tiled, converted;
      LImage* source = &picture;
      // A picture in another pixel format is converted into a local copy, because the rows below
      // are copied as four bytes per pixel; the composition's own picture stays as it is.
      if (picture.IsValid() && picture.format != L_PIXEL_FORMAT_BGRA32) {
        converted.SetInfo(picture.Info());
        converted.SetFormat(L_PIXEL_FORMAT_BGRA32, picture.width, picture.height);
        source = ConvertImage(picture, converted) ? &converted : nullptr;
      }
      if (!source || !source->IsValid() || source->width <= 0 || source->height <= 0 ||
          !tiled.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !tiled.GetBits())
        return;
      // Tiles at the picture's own size from the top-left corner; a picture
      // at least the target's size gives its top-left part.
      for (int y = 0; y < h; ++y) {
        const uint8_t* from = source->GetBits() + intptr_t(y % source->height) * source->stride0;
        uint8_t* to = tiled.GetBits() + intptr_t(y) * tiled.stride0;
        // The last tile of a row is cut at the target's edge: a picture 100 wide in a target 250
        // wide is copied as 100, 100 and 50 pixels.
        for (int x = 0; x < w; x += source->width) {
          const int n = (w - x < source->width ? w - x : source->width);
          memcpy(to + intptr_t(x) * 4, from, size_t(n) * 4);
        }
      }
      ANMatrix identity;
      target.DrawImage(tiled, identity, true, opacity);
      return;
    }
    default:
      target.DrawBackgroundGradient(composition->backgroundGradient);
      return;
  }
}

// Gives no result: a refusal, a failed allocation and a cancel all just return, perhaps with the
// target partly drawn. A caller that keeps the picture must ask the cancel check afterwards, as
// RenderFrame does.
void ANCompositionRenderer::DrawCompositionFrame(LCancelCheck& cancel, ANRenderTarget& target,
                                                 ANComposition* composition, double time,
                                                 const ANMatrix& matrix, uint32_t enclosingId,
                                                 double opacity, int frameWidth, int frameHeight,
                                                 bool skipBackground) {
  if (!composition) return;
  // A composition inside itself would be drawn without end: refused, as is
  // nesting deeper than any real project goes.
  for (uint32_t i = 0; i < drawing_.count; ++i)
    if (drawing_[i] == composition) return;
  if (drawing_.count >= AN_MAX_NESTING_DEPTH || !drawing_.PushBack(composition)) return;
  // Takes the composition off the drawing_ list on every return below. An entry left behind would
  // make later draws of the same composition be refused as self-nesting.
  struct Pop {
    LArray<const ANComposition*>& list;
    ~Pop() { list.SetCount(list.count - 1); }
  } pop{drawing_};

  if (!skipBackground) {
    if (cancel.IsCancelled()) return;
    DrawBackground(target, composition, opacity);
  }
  if (composition->HasBlendingAt(time)) {
    if (cancel.IsCancelled()) return;
    LImage frame;
    if (!frame.Allocate(L_PIXEL_FORMAT_BGRA32, target.GetWidth(), target.GetHeight())) return;
    // PaintObjectLayer receives only the object, its time and the layer, so the rest travels in
    // compositing_. A nested composition may come through here while an outer one is still
    // compositing, hence the outer values are put back before any return.
    const Compositing saved = compositing_;
    compositing_.cancel = &cancel;
    compositing_.matrix = matrix;
    compositing_.enclosingId = enclosingId;
    compositing_.width = frameWidth;
    compositing_.height = frameHeight;
    // A nested composition draws no background, so nothing of it may cover
    // what lies under its objects.
    const LResult result = CompositeWithBlendMode(*this, cancel, frame, *composition, time, target.GetWidth(),
                                                  target.GetHeight(),
                                                  skipBackground || composition->backgroundKind == 3);
    compositing_ = saved;
    if (result != L_DONE) return;
    // The kernels work on premultiplied colour; the target takes straight.
    UnpremultiplyImage(frame);
    // The matrix was already applied when each object was painted into its layer, so the combined
    // frame has the target's pixels and goes in unmoved. The enclosing opacity is applied here,
    // once for the whole group.
    ANMatrix identity;
    target.DrawImage(frame, identity, false, opacity);
    return;
  }
  // The object list runs from top to bottom, so it is collected first and drawn from its end; the
  // first object is painted last and covers the others. If the list cannot grow, no object is
  // drawn rather than a part of them.
  LArray<ANObject*> order;
  for (ANObject* o = composition->FirstObject(); o; o = o->NextObject())
    if (!order.PushBack(o)) return;
  for (uint32_t i = order.count; i-- > 0;) {
    if (cancel.IsCancelled()) return;
    ANObject* o = order[i];
    // Objects are drawn in their own time, counted from their start: an object starting at 2000 is
    // drawn at 3000 when the composition is at 5000.
    if (o->IsActiveAt(time) && composition->IsObjectVisible(o))
      DrawObject(o, cancel, target, time - o->start, matrix, enclosingId, frameWidth, frameHeight,
                 opacity);
  }
}

// Works only while CompositeWithBlendMode is running from DrawCompositionFrame; at other times
// there is no cancel check in compositing_ and nothing is painted.
bool ANCompositionRenderer::PaintObjectLayer(ANObject* object, double localTime, LImage& layer) {
  if (!compositing_.cancel) return false;
  // A nested composition may composite its own objects, which binds the
  // shared compositing target again in the middle of this layer: it gets a
  // target of its own.
  ANRenderTarget fresh(AN_RENDER_PROCESSOR);
  ANRenderTarget& target = object->type == AN_TYPE_OBJECT_COMPOSITION ? fresh : compositingTarget_;
  if (!target.BeginFrame(layer.Info())) return false;
  // Passes 1.0 because DrawCompositionFrame applies the enclosing opacity to the combined frame;
  // passing it here too would count it twice. The object's own opacity is still applied inside
  // DrawObject.
  DrawObject(object, *compositing_.cancel, target, localTime, compositing_.matrix, compositing_.enclosingId,
             compositing_.width, compositing_.height, 1.0);
  // Handed straight into the layer, whose pixel memory serves every layer
  // of the frame.
  const int width = layer.width, height = layer.height;
  // The loops combine layer and frame pixel by pixel and need equal sizes, so a layer that came
  // back with another size counts as not drawn.
  if (!target.EndFrame(&layer) || !layer.IsValid() || layer.width != width || layer.height != height) return false;
  PremultiplyImage(layer);
  return true;
}

void ANCompositionRenderer::DrawObject(ANObject* object, LCancelCheck& cancel, ANRenderTarget& target,
                                       double localTime, const ANMatrix& matrix, uint32_t enclosingId,
                                       int frameWidth, int frameHeight, double opacity) {
  if (object->type == AN_TYPE_OBJECT_SOUND || object->type == AN_TYPE_OBJECT_DUMMY) return;
  // The layer is rendered without the object's opacity, which is multiplied in when the finished
  // layer is drawn. Changing only the opacity therefore leaves the layer's content as it was.
  if (HasEnabledEffectOrMask(object)) {
    ANMatrix placement;
    LImage* layer = RenderEffectLayer(cancel, &placement, object, localTime, matrix, enclosingId,
                                      frameWidth, frameHeight);
    if (layer && layer->IsValid())
      target.DrawImage(*layer, placement, false, ReadObjectOpacity(object, localTime) * opacity);
    return;
  }
  if (cancel.IsCancelled()) return;
  ANMatrix objectToFrame;
  ReadObjectMatrix(object, localTime, &objectToFrame);
  ANMatrix::Multiply(objectToFrame, matrix, &objectToFrame);
  DrawByKind(cancel, target, object, localTime, objectToFrame, true, opacity, frameWidth, frameHeight);
}

// The returned image belongs to the cache or is layerImage_: the caller must not free it and
// should draw it before rendering another layer. The placement always fits the image returned, be
// it a fresh layer or an older one. Null means there is nothing to draw.
LImage* ANCompositionRenderer::RenderEffectLayer(LCancelCheck& cancel, ANMatrix* placement,
                                                 ANObject* object, double localTime,
                                                 const ANMatrix& matrix, uint32_t enclosingId,
                                                 int frameWidth, int frameHeight) {
  if (object->type == 0 || object->type == AN_TYPE_OBJECT_SOUND) return nullptr;
  ANMatrix m;
  ReadObjectMatrix(object, localTime, &m);
  ANMatrix::Multiply(m, matrix, &m);
  int margin = 0;
  ANLayerRect rect = ComputeLayerBounds(object, localTime, m, frameWidth, frameHeight, &margin);
  if (!rect.IsEmpty()) {
    rect.right += 2 * margin;
    rect.bottom += 2 * margin;
  }
  // Shifts the object into the layer, while placement holds the opposite shift. With a box from
  // 100 to 300 and margin 13, the layer is 226 wide, the object's left edge moves by -87 to layer
  // x 13, and placement moves the layer to frame x 87, which brings that edge back to 100.
  m.Translate(margin - rect.left, margin - rect.top);
  placement->SetIdentity();
  placement->Translate(rect.left - margin, rect.top - margin);
  // An object the same at every time keeps one layer: its key is time 0.
  bool timeDriven = false;
  ANEffectList* effects = FindEffects(object);
  for (ANNode* n = effects ? effects->children : nullptr; n; n = n->next)
    if (n->type == AN_TYPE_PROPERTY_EFFECT && IsTimeDrivenEffect(static_cast<ANEffect*>(n)->effectId))
      timeDriven = true;
  // Comes after the matrix and bounds were taken at the real time; from here on the time serves
  // the drawing, the effects and the cache key. An effect that changes by itself keeps the real
  // time, or its picture would stand still.
  if (!timeDriven && !object->IsAnimated()) localTime = 0;
  const bool withMasks = HasEnabledMask(FindMasks(object));
  const bool withEffects = HasEnabledEffect(effects);
  JobSwitchRestore restore(cache_);
  LImage* fallback = nullptr;
  if (restore.Saved()) {
    if (!withMasks && !withEffects) {
      cache_.DropObjectRenders(object->objectId);
    } else {
      bool exact = false;
      ANCachedObjectRender* hit = cache_.FindObjectRender(&exact, object->objectId,
                                                          static_cast<int32_t>(localTime), m, enclosingId);
      // Needs no plain layer at all, and placement already holds the right shift for it.
      if (hit && exact) return &hit->image;
      if (hit) {
        // The old result, moved to where the object is now.
        fallback = &hit->image;
        // The inverse leads from the old layer's pixels back to the object, m on to the present
        // layer, and the translation to the frame. If the object merely moved from x 100 to 150
        // with margin 13, inverse and m cancel out and the old layer is drawn at 137.
        ANMatrix inverse = hit->matrix;
        inverse.Invert();
        ANMatrix::Multiply(inverse, m, placement);
        placement->Translate(rect.left - margin, rect.top - margin);
      } else {
        // The first appearance already shows its effects.
        cache_.JoinJobs();
        // With the switch off, FinishEffectLayer runs the effect pass within this call instead of
        // queueing it and showing the bare object meanwhile.
        cache_.backgroundJobs = 0;
      }
    }
  }
  // The layer rectangle in frame pixels, grown by the margin on every side.
  ANLayerRect grown{0, 0, rect.IsEmpty() ? 0 : rect.right - rect.left,
                    rect.IsEmpty() ? 0 : rect.bottom - rect.top};
  LImage* plain = RenderPlainLayer(cancel, object, localTime, m, grown, frameWidth, frameHeight);
  if (!plain) return nullptr;
  if (!withMasks && !withEffects) return plain;
  if (!fallback) fallback = plain;
  // The plain layer is cleared when the object lies outside the frame or when jobs inside a nested
  // composition are still pending. Effects are not run on it; an older result is shown if there is
  // one, otherwise the invalid image goes back and DrawObject skips it.
  if (!plain->IsValid()) return fallback;
  LImage* result = FinishEffectLayer(object, cancel, fallback, plain, localTime, m, enclosingId);
  if (!restore.Saved()) cache_.JoinJobs();
  return result;
}

// With jobs on, queues the effect pass and answers the fallback for this frame, even when no job
// could be created. With jobs off, runs the pass here and answers the stored result, which is
// filed under the same object, time, matrix and enclosing id that RenderEffectLayer looks up.
LImage* ANCompositionRenderer::FinishEffectLayer(ANObject* object, LCancelCheck& cancel, LImage* fallback,
                                                 LImage* plain, double localTime, const ANMatrix& matrix,
                                                 uint32_t enclosingId) {
  const int32_t time = static_cast<int32_t>(localTime);
  if (cache_.backgroundJobs) {
    ANEffectRenderJob* job =
        ANEffectRenderJob::Create(cache_.NotifyWindow(), *plain, object, time, matrix, enclosingId);
    if (job) cache_.QueueJob(job);
    return fallback;
  }
  LImage result;
  switch (RunObjectEffectPass(*plain, cancel, &result, localTime, FindEffects(object), FindMasks(object), matrix,
                              object->GetBoundsAt(localTime))) {
    case AN_EFFECT_PASS_DONE:
      return cache_.StoreObjectRender(result, object->objectId, time, matrix, enclosingId);
    case AN_EFFECT_PASS_NOTHING:
      return fallback;
    default:
      // A failed or cancelled chain has no layer: the plain one would show
      // the object without the effects it carries.
      return nullptr;
  }
}

// The result is always layerImage_ or null, so the next plain layer overwrites it. Null means
// failure; an empty rectangle is no failure and gives a cleared, invalid image.
LImage* ANCompositionRenderer::RenderPlainLayer(LCancelCheck& cancel, ANObject* object, double localTime,
                                                const ANMatrix& objectToLayer, const ANLayerRect& rect,
                                                int frameWidth, int frameHeight) {
  if (rect.IsEmpty()) {
    layerImage_.Clear();
    return &layerImage_;
  }
  const int32_t kind = object->type;
  // Relies on the drawable kinds lying between composition and text in the numbering; a new kind
  // outside that range would get no layer.
  if (kind < AN_TYPE_OBJECT_COMPOSITION || kind > AN_TYPE_OBJECT_TEXT) return nullptr;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, rect.right - rect.left, rect.bottom - rect.top);
  if (kind == AN_TYPE_OBJECT_COMPOSITION) {
    // Objects inside the composition may need plain layers of their own, which take layerTarget_
    // and layerImage_. The composition is therefore drawn into a separate target and image, and
    // moved to layerImage_ only when all of it is drawn.
    ANRenderTarget fresh(AN_RENDER_PROCESSOR);
    if (!fresh.BeginFrame(header)) return nullptr;
    const int before = cache_.PendingJobCount();
    DrawNestedComposition(cancel, fresh, object, localTime, objectToLayer, false, 1.0, frameWidth,
                          frameHeight);
    LImage drawn;
    if (!fresh.EndFrame(&drawn)) return nullptr;
    // A layer waiting for its inner jobs would be cached half made.
    if (cache_.PendingJobCount() > before)
      layerImage_.Clear();
    else
      drawn.MoveTo(layerImage_);
    return &layerImage_;
  }
  if (!layerTarget_.BeginFrame(header)) return nullptr;
  // The object's opacity is left out here because DrawObject applies it to the finished layer.
  DrawByKind(cancel, layerTarget_, object, localTime, objectToLayer, false, 1.0, frameWidth,
             frameHeight);
  if (!layerTarget_.EndFrame(&layerImage_)) return nullptr;
  return &layerImage_;
}

// The flag applyOpacity says whether the object's own opacity counts, while opacity is that of the
// enclosing drawing. Kinds not listed draw nothing.
void ANCompositionRenderer::DrawByKind(LCancelCheck& cancel, ANRenderTarget& target, ANObject* object,
                                       double localTime, const ANMatrix& matrix, bool applyOpacity,
                                       double opacity, int frameWidth, int frameHeight) {
  switch (object->type) {
    case AN_TYPE_OBJECT_COMPOSITION:
      DrawNestedComposition(cancel, target, object, localTime, matrix, applyOpacity, opacity,
                            frameWidth, frameHeight);
      return;
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO:
      DrawImageObject(cancel, target, object, localTime, matrix, applyOpacity, opacity);
      return;
    case AN_TYPE_OBJECT_SHAPE:
      DrawShapeObject(target, object, localTime, matrix, applyOpacity, opacity);
      return;
    case AN_TYPE_OBJECT_TEXT:
      DrawTextObject(target, object, localTime, matrix, applyOpacity, opacity);
      return;
    default:
      return;
  }
}

// True only if everything visible at this time is a plain, solid-filled shape over a colour, a
// linear gradient or no background. One object with a stroke, effect, mask, eraser marks or flip
// is enough to refuse the frame. The answer holds for the given time only, as activity, blending
// and stroke width are tested at it.
bool ANCompositionRenderer::CanRasterFrame(ANComposition* composition, double time) {
  const int32_t kind = composition->backgroundKind;
  if (kind == 2 || (kind == 1 && composition->backgroundGradient.type != AN_GRADIENT_TYPE_LINEAR)) return false;
  if (kind != 0 && kind != 1 && kind != 3) return false;
  if (composition->HasBlendingAt(time)) return false;
  for (ANObject* o = composition->FirstObject(); o; o = o->NextObject()) {
    if (!o->IsActiveAt(time) || !composition->IsObjectVisible(o)) continue;
    if (o->type == AN_TYPE_OBJECT_DUMMY) continue;
    if (o->type != AN_TYPE_OBJECT_SHAPE || static_cast<ANObjectShape*>(o)->shapeKind == 3 ||
        static_cast<ANObjectShape*>(o)->fillKind != AN_SHAPE_FILL_SOLID || HasEnabledEffectOrMask(o) ||
        o->eraserCentres.count || o->flipFlags)
      return false;
    const double local = time - o->start;
    if (NumberAt(o, anprop::kStrokeWidth, local, 0) > 0) return false;
    if (!FindRenderedChild<ANPropertyShapePath>(o, anprop::kShapePath, AN_TYPE_PROPERTY_SHAPE_PATH)) return false;
  }
  return true;
}

bool ANCompositionRenderer::RenderFrame(LCancelCheck& cancel, ANComposition* composition, double time, int width,
                                        int height, LImage* out) {
  if (!composition) return false;
  ANMatrix toFrame;
  toFrame.TransformCompositionToFrame(composition->Aspect(), width, height);
  return RenderFrame(cancel, composition, time, toFrame, width, height, out);
}

// The cache is asked by composition, whole milliseconds and size, so 1000.2 and 1000.7 share one
// frame. The matrix toFrame is not part of that key: for the same composition, time and size it
// must stay the same until Invalidate is called.
bool ANCompositionRenderer::RenderFrame(LCancelCheck& cancel, ANComposition* composition, double time,
                                        const ANMatrix& toFrame, int width, int height, LImage* out) {
  if (!composition || width <= 0 || height <= 0) return false;
  // The frame is bracketed for the cache as the canvas brackets its frames.
  const int32_t ms = static_cast<int32_t>(time);
  if (LImage* kept = cache_.Find(composition, ms, width, height)) return out->Assign(*kept);
  // A frame cancelled half way is no frame: neither it nor the jobs queued
  // for it are kept, so a later call draws it whole.
  if (!DrawFrame(cancel, composition, time, toFrame, width, height, out) || cancel.IsCancelled()) {
    cache_.DropPending();
    return false;
  }
  cache_.CommitPending(composition, ms, *out);
  return true;
}

bool ANCompositionRenderer::DrawFrame(LCancelCheck& cancel, ANComposition* composition, double time,
                                      const ANMatrix& toFrame, int width, int height, LImage* out) {
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  if (!frameTarget_.BeginFrame(header)) return false;
  // The outermost composition has no enclosing object (id 0), full opacity and its background
  // drawn. Because this call reports nothing, a true result here only means that the target
  // delivered an image.
  DrawCompositionFrame(cancel, frameTarget_, composition, time, toFrame, 0, 1.0, width, height, false);
  return frameTarget_.EndFrame(out);
}
