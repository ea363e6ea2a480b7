// The conversion of the active composition for the HTML5 player: what the
// player draws is copied, what it cannot draw is rendered into pictures and
// videos, sounds become MP3 files, and full-canvas videos cover the times in
// which blending modes or moving full-canvas effects are shown.
#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cwchar>

#include "audio/ANSoundMix.h"
#include "audio/LMp3File.h"
#include "effects/ANEffectCatalogue.h"
#include "export/Html5Export.h"
#include "gen/LPath.h"
#include "image/LImageFile.h"
#include "media/LEncodeJob.h"
#include "model/ANFileTags.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANCompositionSource.h"

namespace {

// The part of an object that falls into the range being exported. first and last are times of the
// outermost composition; inPoint counts from the object's own start. The window is empty when
// first is not below last.
struct Html5Window {
  int32_t first = 0;
  int32_t last = 0;
  int32_t inPoint = 0;
};

// Example: offset 0, start 1000, in point 500, duration 4000, range 2000 to 10000. The object
// begins at 1500, so first is 2000, last is 5500 and inPoint is 2000 - 0 - 1000 = 1000. The sums
// are made in 64 bits, so large times cannot overflow before they are cut to the range. Callers
// have to test for an empty window themselves.
Html5Window ComputeWindow(const Html5ExportJob& job, const ANObject* object) {
  const int64_t begin = int64_t(job.timeOffset) + object->start + object->inPoint;
  Html5Window w;
  w.first = static_cast<int32_t>(std::max<int64_t>(job.rangeStart, begin));
  w.last = static_cast<int32_t>(std::min<int64_t>(job.rangeEnd, begin + object->duration));
  w.inPoint = w.first - job.timeOffset - object->start;
  return w;
}

ANObject* CloneObject(const ANObject* object) { return static_cast<ANObject*>(ANNode::Clone(object)); }

// The type is compared as well as the id, because the cast below is unchecked; a property with the
// right id but another type answers null.
template <class T>
T* FindChild(ANNode* node, int32_t id, int32_t type) {
  ANPropertyNode* found = ANPropertyNode::FindById(node, id);
  return found && found->type == type ? static_cast<T*>(found) : nullptr;
}

ANEffectList* FindEffects(ANObject* object) {
  return FindChild<ANEffectList>(object, anprop::kEffectList, AN_TYPE_PROPERTY_EFFECT_LIST);
}
ANMaskList* FindMasks(ANObject* object) {
  return FindChild<ANMaskList>(object, anprop::kMaskList, AN_TYPE_PROPERTY_MASK_LIST);
}

// Replaces the object's child of that id (appends when there is none).
void ReplaceChild(ANObject* object, int32_t id, ANNode* replacement) {
  ANNode** list = ANPropertyContainer::ChildList(object);
  // Without a child list or a replacement the object stays as it is.
  if (!list || !replacement) return;
  for (ANNode** p = list; *p; p = &(*p)->next) {
    if (static_cast<ANPropertyNode*>(*p)->id != id) continue;
    ANNode* old = *p;
    // The replacement takes the old node's place in the order and belongs to the object from now
    // on; the old node is cut off from its siblings before it is deleted.
    replacement->next = old->next;
    *p = replacement;
    old->next = nullptr;
    delete old;
    return;
  }
  ANPropertyNode::AppendChild(replacement, list);
}

// Unlinks the object's child of that id and hands it over; null when none.
ANNode* TakeChild(ANObject* object, int32_t id) {
  ANNode** list = ANPropertyContainer::ChildList(object);
  if (!list) return nullptr;
  for (ANNode** p = list; *p; p = &(*p)->next) {
    if (static_cast<ANPropertyNode*>(*p)->id != id) continue;
    ANNode* taken = *p;
    *p = taken->next;
    // The node leaves without a link to its former siblings, and the caller has to delete it or
    // attach it elsewhere.
    taken->next = nullptr;
    return taken;
  }
  return nullptr;
}

bool HasAnimatedParameter(ANEffect* effect) {
  return AnyValueProperty(effect, [](ANProperty* p) { return ANProperty::HasKeys(p); });
}

// An effect that is switched off never counts as unsupported, so it does not force an object to be
// rendered.
bool IsUnsupportedEffect(const ANEffect* effect) {
  return effect->enabled && !IsHtml5SupportedEffect(effect->effectId);
}

template <class F>
bool AnyEffect(ANObject* object, F&& f) {
  ANEffectList* list = FindEffects(object);
  if (!list) return false;
  for (ANNode* n = list->children; n; n = n->next)
    if (n->type == AN_TYPE_PROPERTY_EFFECT && f(static_cast<ANEffect*>(n))) return true;
  return false;
}

bool HasUnsupportedEffect(ANObject* object) {
  return AnyEffect(object, [](ANEffect* e) { return IsUnsupportedEffect(e); });
}

bool ObjectHasEnabledMask(ANObject* object) {
  ANMaskList* masks = FindMasks(object);
  return masks && masks->HasEnabledMask();
}

// Each new object goes to the head of the list. As ConvertCompositionForHtml5 walks the source
// from its head, the converted list ends up in reverse order, and the full-canvas videos added
// last stand before everything else.
void PrependObject(ANComposition* composition, ANObject* object) {
  object->next = composition->objects;
  composition->objects = object;
}

// True when another object of the composition has the object's transform as
// its parent.
bool IsParentOfAnother(ANComposition* composition, ANObject* object) {
  // Parents are linked by transform, not by object, so an object without a transform cannot be
  // one.
  ANTransform* t = FindTransform(object);
  if (!t) return false;
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    ANTransform* other = FindTransform(o);
    if (o != object && other && other->parent == t) return true;
  }
  return false;
}

// Remembers which converted transform stands for which source transform. PrepareHtml5Compositions
// needs the pair to turn parent links to the converted objects, so each object put into a
// converted composition that may be a parent has to pass through here.
void MapTransforms(Html5ExportJob& job, ANObject* source, ANObject* converted) {
  job.AddTransformPair(FindTransform(source), FindTransform(converted));
}

ANPropertyPoint* FindPoint(ANTransform* t, int32_t id) {
  return t ? FindChild<ANPropertyPoint>(t, id, AN_TYPE_PROPERTY_POINT) : nullptr;
}
ANPropertyNumber* FindNumber(ANNode* node, int32_t id) {
  return node ? FindChild<ANPropertyNumber>(node, id, AN_TYPE_PROPERTY_NUMBER) : nullptr;
}

// True when the object can move on the canvas: keys on anchor, position, scale or rotation, its
// own or those of any ancestor. Keys of other transform properties do not count.
bool TransformChainHasPlacementKeys(ANTransform* t) {
  auto has = [](ANTransform* g) {
    const int32_t ids[] = {anprop::kAnchor, anprop::kPosition, anprop::kScale};
    for (int32_t id : ids) {
      ANPropertyPoint* p = FindPoint(g, id);
      if (p && p->HasKeys()) return true;
    }
    ANPropertyNumber* r = FindNumber(g, anprop::kRotation);
    return r && r->HasKeys();
  };
  if (!t) return false;
  if (has(t)) return true;
  bool found = false;
  // The walk over the ancestors is not cut short; once found is true the remaining ones are merely
  // not examined.
  ForEachAncestor(t, [&](ANTransform* p) { found = found || has(p); });
  return found;
}

}  // namespace

// The list steers the whole conversion: an enabled effect missing from it makes its object a
// picture or a video, or is discarded when videos are not saved.
bool IsHtml5SupportedEffect(int32_t effectId) {
  return effectId == 1 || effectId == 2 || effectId == 3 || effectId == 6;
}

// The whole face name is compared without case: "ARIAL" is safe, "Arial Narrow" is not in the list
// and counts as unsafe. Objects other than text are never unsafe.
bool IsUnsafeWebFont(ANObject* object) {
  if (!object || object->type != AN_TYPE_OBJECT_TEXT) return false;
  static const wchar_t* const kSafe[] = {L"arial",       L"arial black",     L"comic sans ms", L"courier",
                                         L"courier new", L"georgia",         L"helvetica",     L"impact",
                                         L"palatino",    L"times new roman", L"trebuchet ms",  L"verdana"};
  const wchar_t* face = static_cast<ANObjectText*>(object)->font.face;
  for (const wchar_t* safe : kSafe)
    if (_wcsicmp(face, safe) == 0) return false;
  return true;
}

// Images are cached even without effects. For the rest it takes an unsafe font, if the settings
// ask for that, or an enabled effect the player does not support.
bool NeedsImageCache(const Html5ExportSettings& settings, ANObject* object) {
  if (object->type == AN_TYPE_OBJECT_IMAGE) return true;
  if (settings.cacheUnsafeFonts && IsUnsafeWebFont(object)) return true;
  return HasUnsupportedEffect(object);
}

// Tells when one still picture is not enough. A text in an unsafe font becomes a picture while it
// stands still and a video once it is animated. An image with an unsupported effect stays a
// picture as long as the effect's parameters have no keys, even if the image itself moves, because
// the transform is kept on the replacement.
bool NeedsVideoCache(const Html5ExportSettings& settings, ANObject* object) {
  const int32_t type = object->type;
  if (type == AN_TYPE_OBJECT_VIDEO) return true;
  if (type == AN_TYPE_OBJECT_COMPOSITION && object->speed != 1.0) return true;
  if (type == AN_TYPE_OBJECT_TEXT && NeedsImageCache(settings, object) && object->IsAnimated()) return true;
  if (AnyEffect(object, [](ANEffect* e) { return IsUnsupportedEffect(e) && HasAnimatedParameter(e); })) return true;
  const bool drawnKind = type == AN_TYPE_OBJECT_COMPOSITION || type == AN_TYPE_OBJECT_SHAPE ||
                         type == AN_TYPE_OBJECT_TEXT;
  return drawnKind && HasUnsupportedEffect(object) && object->IsAnimated();
}

// Effects with these ids need a full-canvas video only when their look changes over time, through
// keys of their own or through movement of the object or its ancestors.
bool HasFullscreenEffect(ANObject* object) {
  const bool moving = TransformChainHasPlacementKeys(FindTransform(object));
  return AnyEffect(object, [&](ANEffect* e) {
    if (!IsUnsupportedEffect(e)) return false;
    if (e->effectId != 15 && e->effectId != 16 && e->effectId != 40) return false;
    return moving || HasAnimatedParameter(e);
  });
}

// One interval has to cover the whole span alone, which is enough because MergeFullscreenIntervals
// has joined the touching ones. An interval from 1000 with duration 3000 covers 1500 to 4000, but
// not 1500 to 4001.
bool IsCoveredByFullscreen(const Html5ExportJob& job, int32_t first, int32_t last) {
  for (uint32_t i = 0; i < job.fullscreen.count; ++i) {
    const Html5Interval& v = job.fullscreen[i];
    if (v.start <= first && int64_t(v.start) + v.duration >= last) return true;
  }
  return false;
}

// Multiplies the scales along the parent chain at each key time and keeps the largest factor of
// either axis. With an own scale of 2 and a parent keyed 0.5 at 0 and 3 at 1000, the products are
// 1 and 6, and the answer is 6. A missing transform answers -DBL_MAX, which callers must turn into
// 1 before they multiply by it.
double GetMaxObjectScale(ANTransform* transform) {
  if (!transform) return -DBL_MAX;
  LArray<double> times;
  auto addTimes = [&](ANTransform* t) {
    ANPropertyPoint* scale = FindPoint(t, anprop::kScale);
    if (!scale) return;
    for (auto* k = scale->track.keys; k; k = k->next) times.PushBack(k->time);
  };
  ANPropertyPoint* own = FindPoint(transform, anprop::kScale);
  // An own scale without keys adds no time of its own, so time 0 makes sure that at least one
  // product is taken.
  if (!own || !own->HasKeys()) times.PushBack(0);
  addTimes(transform);
  ForEachAncestor(transform, [&](ANTransform* p) { addTimes(p); });
  double best = -DBL_MAX;
  for (uint32_t i = 0; i < times.count; ++i) {
    double sx = 1, sy = 1;
    auto multiply = [&](ANTransform* t) {
      ANPropertyPoint* scale = FindPoint(t, anprop::kScale);
      if (!scale) return;
      const ANPoint v = scale->ValueAt(times[i]);
      sx *= v.x;
      sy *= v.y;
    };
    multiply(transform);
    ForEachAncestor(transform, [&](ANTransform* p) { multiply(p); });
    best = std::max(best, std::max(sx, sy));
  }
  return best;
}

namespace {

// All four corners are mapped, since a matrix that turns or flips may make any of them the
// outermost.
LRectD MapRect(const ANMatrix& m, const LRectD& r) {
  ANPoint corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  m.TransformQuad(corners);
  return GetCornerBounds(corners);
}

void FitRect(ANObject* object, const ANMatrix& baseMatrix, double scale, LRectD* rect) {
  ANMatrix m = baseMatrix;
  m.PreScale(scale, scale);
  const LRectD mapped = MapRect(m, object->GetBounds());
  // Only the size is wanted here; CacheMatrix does the matching shift of the drawing to the
  // origin.
  rect->left = 0;
  rect->top = 0;
  rect->right = mapped.right - mapped.left;
  rect->bottom = mapped.bottom - mapped.top;
}

}  // namespace

// Lowers the scale until an image or video is not drawn larger than its own pixels; it never
// raises it. Media of 1000 x 500 that would be drawn at 2000 x 1000 gives k = 2, the scale is
// halved, the rectangle is measured again and k = 1 ends the loop. Objects without a sized media
// file keep their scale and answer canvasHeight times the scale, for example 720 * 1.5 = 1080.
void FitCacheScale(ANObject* object, const ANMatrix& baseMatrix, int32_t canvasHeight, double* scale, LRectD* rect,
                   double* pixelScale) {
  FitRect(object, baseMatrix, *scale, rect);
  ANMediaItem* media = object->GetMediaItem();
  const bool hasMediaFile = media && (object->type == AN_TYPE_OBJECT_IMAGE || object->type == AN_TYPE_OBJECT_VIDEO);
  if (!hasMediaFile || media->format.frameFormat.width <= 0 || media->format.frameFormat.height <= 0) {
    *pixelScale = canvasHeight * *scale;
    return;
  }
  const double mw = media->format.frameFormat.width, mh = media->format.frameFormat.height;
  double k = (rect->right / mw + rect->bottom / mh) / 2;
  // The bound of 64 rounds ends the loop even if rounding keeps k a trace above 1.
  for (int round = 0; k > 1 && round < 64; ++round) {
    *scale /= k;
    FitRect(object, baseMatrix, *scale, rect);
    k = (rect->right / mw + rect->bottom / mh) / 2;
  }
  *pixelScale = k;
}

// Replaces each mask's feather by its width in canvas pixels. That width depends on how large the
// object is drawn, so even a constant feather gets keys when the object's position, scale or
// rotation has some. The values are overwritten in place, so this may run only once per object,
// and only on a converted copy with its transform and masks already attached.
void ConvertMaskFeathers(ANObject* object, const ANMatrix& baseMatrix) {
  ANMaskList* masks = FindMasks(object);
  if (!masks) return;
  ANTransform* transform = FindTransform(object);
  for (ANNode* n = masks->children; n; n = n->next) {
    if (n->type != AN_TYPE_PROPERTY_MASK) continue;
    ANMask* mask = static_cast<ANMask*>(n);
    ANPropertyNumber* feather = FindNumber(mask, anprop::kMaskFeather);
    if (!feather) continue;
    LArray<double> times;
    auto add = [&](ANProperty* p) {
      if (!p) return;
      ANKeyRef* refs = nullptr;
      ANProperty::CollectKeys(p, &refs);
      for (ANKeyRef* r = refs; r; r = r->next) {
        bool known = false;
        // A time shared by several properties is taken once, so the feather does not get two keys
        // at the same time.
        for (uint32_t i = 0; i < times.count && !known; ++i) known = times[i] == r->key->time;
        if (!known) times.PushBack(r->key->time);
      }
      ANKeyRef::DeleteList(&refs);
    };
    add(FindPoint(transform, anprop::kPosition));
    add(FindPoint(transform, anprop::kScale));
    add(FindNumber(transform, anprop::kRotation));
    add(feather);
    std::sort(times.data, times.data + times.count);
    // Example: an object drawn 1280 by 720 pixels with a feather of 10 gives x = 2000 * 0.00005 *
    // 0.1 * 2048 = 20.48 and a result of about 41. A feather of 0 or less stays 0, while any
    // positive one answers at least 1.
    auto pixels = [&](double time) {
      const double value = feather->ValueAt(time);
      if (value <= 0) return 0.0;
      ANMatrix m;
      ReadObjectMatrix(object, time, &m);
      ANMatrix::Multiply(m, baseMatrix, &m);
      const LRectD b = object->GetBoundsAt(time);
      // Three corners are enough to measure the drawn width and height along the object's own
      // edges, so a rotation does not enlarge them as a bounding box would.
      ANPoint tl{b.left, b.top}, tr{b.right, b.top}, bl{b.left, b.bottom};
      m.TransformPoint(&tl);
      m.TransformPoint(&tr);
      m.TransformPoint(&bl);
      const double w = std::hypot(tr.x - tl.x, tr.y - tl.y);
      const double h = std::hypot(bl.x - tl.x, bl.y - tl.y);
      const double x = (w + h) * 0.00005 * (value / 100.0) * 2048;
      return std::sqrt(4 * x * x + 1);
    };
    if (times.count == 0) {
      // The value is read before the keys are cleared and the track is overwritten, because the
      // calculation asks the feather itself.
      const double value = pixels(0);
      feather->ClearKeys();
      feather->track.value = value;
      continue;
    }
    // All values are computed before ClearKeys for the same reason: each one reads the old feather
    // curve.
    LArray<double> values;
    for (uint32_t i = 0; i < times.count; ++i) values.PushBack(pixels(times[i]));
    feather->ClearKeys();
    for (uint32_t i = 0; i < times.count; ++i) feather->AddKey(times[i], values[i]);
  }
}

// Cuts the intervals to the composition, sorts them and joins those that overlap or touch. With a
// composition of 5000, the intervals (-500, 1500), (800, 700) and (1500, 500) are cut to 0-1000,
// 800-1500 and 1500-2000 and end as the single interval 0-2000. The result is sorted and has gaps
// between its entries, which IsCoveredByFullscreen and the file names of the videos rely on.
void MergeFullscreenIntervals(LArray<Html5Interval>* intervals, int32_t compositionDuration) {
  LArray<Html5Interval> kept;
  for (uint32_t i = 0; i < intervals->count; ++i) {
    Html5Interval v = (*intervals)[i];
    if (v.start < 0) {
      // The part before 0 is taken off the duration first, while the negative start is still
      // known.
      v.duration += v.start;
      v.start = 0;
    }
    v.duration = std::min(v.duration, compositionDuration - v.start);
    // An interval wholly outside the composition has nothing left and is dropped.
    if (v.duration > 0) kept.PushBack(v);
  }
  std::stable_sort(kept.data, kept.data + kept.count,
                   [](const Html5Interval& a, const Html5Interval& b) { return a.start < b.start; });
  intervals->SetCount(0);
  for (uint32_t i = 0; i < kept.count; ++i) {
    if (intervals->count) {
      Html5Interval& last = (*intervals)[intervals->count - 1];
      const int64_t end = int64_t(last.start) + last.duration;
      if (end >= kept[i].start) {
        const int64_t next = int64_t(kept[i].start) + kept[i].duration;
        // An interval that ends inside the previous one adds nothing; the previous one must not
        // become shorter.
        if (next > end) last.duration = static_cast<int32_t>(next - last.start);
        continue;
      }
    }
    intervals->PushBack(kept[i]);
  }
}

namespace {

void AddIntervals(ANComposition* composition, LArray<Html5Interval>* out, int depth) {
  // The depth limit ends the recursion even if compositions are nested very deeply.
  if (!composition || depth > AN_MAX_NESTING_DEPTH) return;
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    if (o->blendMode != 0 || HasFullscreenEffect(o)) out->PushBack(Html5Interval{o->start + o->inPoint, o->duration});
    if (o->type == AN_TYPE_OBJECT_COMPOSITION)
      AddIntervals(static_cast<ANObjectComposition*>(o)->composition, out, depth + 1);
  }
}

}  // namespace

// Starts from an empty list, so it can be called again for another export. Without an active
// composition the list stays empty.
void CollectFullscreenIntervals(ANComposition* active, LArray<Html5Interval>* out) {
  out->SetCount(0);
  if (!active) return;
  AddIntervals(active, out, 0);
  MergeFullscreenIntervals(out, active->duration);
}

// ---------------------------------------------------------------------------
// Rendering one object alone.

void StackHtml5Alpha(const LImage& source, LImage& out) {
  // The output must be as wide as the source and twice as high, in four bytes per pixel. With a
  // height of 360, row 10 of the source gives its colours to row 10 and its alpha, as grey, to row
  // 370.
  const int w = source.width, h = source.height;
  const uint8_t* src = const_cast<LImage&>(source).GetBits();
  uint8_t* dst = out.GetBits();
  if (!src || !dst) return;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + intptr_t(y) * source.stride0;
    uint8_t* top = dst + intptr_t(y) * out.stride0;
    uint8_t* bottom = dst + intptr_t(y + h) * out.stride0;
    for (int x = 0; x < w; ++x, s += 4, top += 4, bottom += 4) {
      const uint8_t a = s[3];
      // Colour under an alpha of 0 is never seen; black gives it one defined value instead of
      // whatever was left there.
      if (a == 0) {
        top[0] = top[1] = top[2] = 0;
      } else {
        top[0] = s[0];
        top[1] = s[1];
        top[2] = s[2];
      }
      // Both halves are opaque, since the alpha is now carried by the lower half's brightness.
      top[3] = 255;
      bottom[0] = bottom[1] = bottom[2] = a;
      bottom[3] = 255;
    }
  }
}

namespace {

// A never-cancelling check for frame requests without one.
class Html5NoCancel : public LCancelCheck {
 public:
  bool IsCancelled() override { return false; }
  int Wait(DWORD ms) override {
    // Nothing can interrupt the wait, so it runs its full time and counts as signalled.
    Sleep(ms);
    return L_WAIT_SIGNALLED;
  }
  int WaitFor(HANDLE handle, DWORD ms) override {
    return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override {
    const DWORD r = WaitForMultipleObjects(set.Count(), set.Handles(), FALSE, ms);
    // A failed wait gives a value far above the handle range and so answers as a timeout.
    return r < WAIT_OBJECT_0 + DWORD(set.Count()) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
};

}  // namespace

// Puts the object into a private composition and draws that through the cache matrix. The object
// is changed by this, because its transform is reset and its parent link cut, so callers pass a
// clone. It is only borrowed: the destructor gives it back. The composition lasts until
// startOffset plus the duration, at least 1, because frames are drawn at the object's original
// times.
Html5ObjectFrameSource::Html5ObjectFrameSource(ANCompositionRenderer* renderer, ANObject* object,
                                               const ANMatrix& cacheMatrix, int width, int height, double frameRate,
                                               int32_t durationMs, int32_t startOffset, bool alphaStacked)
    : renderer_(renderer),
      object_(object),
      solo_(new ANComposition(L"", std::max(durationMs + startOffset, 1), 16, 9, frameRate)),
      cacheMatrix_(cacheMatrix),
      width_(width),
      height_(height),
      duration_(durationMs),
      startOffset_(startOffset),
      alphaStacked_(alphaStacked) {
  // Stacked frames are announced at double height; GetFrame allocates them with the same rule, and
  // the two must agree.
  format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, alphaStacked ? height * 2 : height);
  format_.frameRate = frameRate > 0 ? frameRate : 30.0;
  format_.nominalRate = format_.frameRate;
  length_ = durationMs;
  // The object is drawn alone in its own space: no transform, no parent,
  // over nothing.
  solo_->backgroundKind = 3;
  solo_->AppendObject(object);
  if (ANTransform* t = FindTransform(object)) {
    t->ResetToDefault();
    t->parent = nullptr;
  }
}

Html5ObjectFrameSource::~Html5ObjectFrameSource() {
  // The object has to leave the private composition before that is deleted, since the caller goes
  // on using the object and deletes it itself.
  solo_->UnlinkObject(object_);
  delete solo_;
}

// The time is one of the private composition, so it already includes the start offset.
bool Html5ObjectFrameSource::RenderAt(LCancelCheck& cancel, double time, LImage* out) {
  return renderer_ && renderer_->RenderFrame(cancel, solo_, time, cacheMatrix_, width_, height_, out);
}

bool Html5ObjectFrameSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t) {
  const int32_t rounded = static_cast<int32_t>(std::lround(time_));
  // time_ keeps its fraction and only the reported time is rounded, so errors do not add up. At 30
  // frames a second the times are 0, 33, 67, 100, and a duration of 100 gives three frames because
  // 100 is no longer inside.
  if (rounded >= duration_) return false;
  Html5NoCancel never;
  LCancelCheck& check = cancel ? *cancel : never;
  if (check.IsCancelled()) return false;
  LImage drawn;
  // Frames are counted from 0, but the object is shown from startOffset_ on.
  if (!RenderAt(check, time_ + startOffset_, &drawn)) return false;
  if (!frame->image.Allocate(L_PIXEL_FORMAT_BGRA32, width_, alphaStacked_ ? height_ * 2 : height_)) return false;
  if (alphaStacked_) {
    StackHtml5Alpha(drawn, frame->image);
  } else if (!LImage::CopyPixels(frame->image, drawn)) {
    return false;
  }
  frame->time = rounded;
  frame->aux = 0;
  // Moves on only after a frame was delivered; after a failure the same time is tried again.
  time_ += 1000.0 / format_.frameRate;
  return true;
}

bool Html5ObjectFrameSource::Seek(int32_t ms) {
  const double step = 1000.0 / format_.frameRate;
  // Snaps back to the start of the frame shown at that time: at 30 frames a second, 50 becomes
  // 33.33.
  time_ = std::floor(ms / step) * step;
  return true;
}

// ---------------------------------------------------------------------------
// Caching objects as media.

namespace {

bool ImageHasAlphaFormat(ANObject* object) {
  if (object->type != AN_TYPE_OBJECT_IMAGE) return false;
  ANMediaItem* item = object->GetMediaItem();
  // An image without a media item gets -1, which matches no format, and counts as opaque.
  const int32_t f = item ? item->format.frameFormat.format : -1;
  return f == L_PIXEL_FORMAT_BGRA32 || f == L_PIXEL_FORMAT_ARGB1555 || f == L_PIXEL_FORMAT_RGBA32;
}

bool HasTransparentPixel(LImage& image) {
  const uint8_t* bits = image.GetBits();
  // Other formats are not searched and count as opaque. The alpha of a BGRA pixel is its fourth
  // byte.
  if (!bits || image.format != L_PIXEL_FORMAT_BGRA32) return false;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = bits + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x)
      if (row[x * 4 + 3] != 255) return true;
  }
  return false;
}

void MoveAnchor(ANObject* object, double dx, double dy) {
  ANTransform* t = FindTransform(object);
  ANPropertyPoint* anchor = FindPoint(t, anprop::kAnchor);
  if (!anchor) {
    // No anchor is needed when there is nothing to shift.
    if (!t || (dx == 0 && dy == 0)) return;
    anchor = t->GetAnchor();
    if (!anchor) return;
  }
  if (anchor->HasKeys()) {
    // All keys move by the same amount, so the anchor's path keeps its shape.
    for (auto* k = anchor->track.keys; k; k = k->next) {
      k->value.x += dx;
      k->value.y += dy;
    }
  } else {
    anchor->track.value.x += dx;
    anchor->track.value.y += dy;
  }
}

// The cache rectangle through the base matrix pre-scaled by the scale, and
// the matrix that maps the object's space into it.
ANMatrix CacheMatrix(ANObject* object, const ANMatrix& baseMatrix, double scale) {
  ANMatrix m = baseMatrix;
  m.PreScale(scale, scale);
  const LRectD mapped = MapRect(m, object->GetBounds());
  // Brings the upper left corner of the mapped bounds to 0, 0, so the drawing fills exactly the
  // rectangle that FitRect measured.
  m.Translate(-mapped.left, -mapped.top);
  return m;
}

// Removes the effects of the copy that are not enabled and supported, with
// a report entry each.
void DiscardUnsupportedEffects(ANObject* copy, const ANObject* source, Html5ReportEntry** report) {
  ANEffectList* list = FindEffects(copy);
  if (!list) return;
  // p points at the link that leads to the current node, so removing a node only rewrites that
  // link. It moves on only past nodes that stay.
  ANNode** p = &list->children;
  while (*p) {
    ANNode* n = *p;
    if (n->type == AN_TYPE_PROPERTY_EFFECT) {
      ANEffect* e = static_cast<ANEffect*>(n);
      if (!(e->enabled && IsHtml5SupportedEffect(e->effectId))) {
        const wchar_t* name = e->effectId == 6 ? L"Brightness" : GetEffectName(e->effectId);
        wchar_t text[400];
        swprintf(text, 400, L"%ls effect is not supported by HTML5 and was discarded.", name);
        AddHtml5Report(report, source->name, source->type, L"Modified", text);
        *p = n->next;
        n->next = nullptr;
        delete n;
        continue;
      }
    }
    p = &n->next;
  }
}

// Moves the effects with animated parameters off the copy into a new list.
ANEffectList* TakeAnimatedEffects(ANObject* copy) {
  // A picture shows a single moment, so effects that change over time are not drawn into it but go
  // onto the replacement object. An enabled effect found here is one the player supports, because
  // an animated unsupported one has already sent the object to video or was discarded. The order
  // is kept, and null means that there was none.
  ANEffectList* list = FindEffects(copy);
  if (!list) return nullptr;
  ANEffectList* taken = new ANEffectList;
  ANNode** p = &list->children;
  while (*p) {
    ANNode* n = *p;
    if (n->type == AN_TYPE_PROPERTY_EFFECT && HasAnimatedParameter(static_cast<ANEffect*>(n))) {
      *p = n->next;
      ANPropertyNode::AppendChild(n, &taken->children);
      continue;
    }
    p = &n->next;
  }
  if (!taken->children) {
    delete taken;
    return nullptr;
  }
  return taken;
}

// What caching leaves for CacheObjectAsMedia. The picture path alone fills masks and effects, the
// video path alone sets stacked. The receiver owns the three pointers, also after a failure, and
// has to attach or delete them.
struct Html5CacheResult {
  ANMediaItem* item = nullptr;  // owned until the replacement is made
  // The video is twice as high as the object's drawing, with the alpha in its lower half.
  bool stacked = false;
  // The factor answered by FitCacheScale; its inverse goes into the replacement's source matrix.
  double pixelScale = 1;
  ANMaskList* masks = nullptr;
  ANEffectList* effects = nullptr;
};

// The scale a cached copy is drawn at: the object's largest scale (1 when it
// has none) times the export's time scale, fitted by FitCacheScale, which also
// answers the drawn rectangle and its factor.
double CacheScale(const Html5ExportJob& job, ANObject* source, ANObject* copy, const ANMatrix& baseMatrix, LRectD* rect,
                  double* k) {
  double scale = GetMaxObjectScale(FindTransform(source));
  // No transform is replaced by 1 before the multiplication, as -DBL_MAX would ruin the scale.
  if (scale == -DBL_MAX) scale = 1;
  scale *= job.timeScale;
  FitCacheScale(copy, baseMatrix, job.settings->canvasHeight, &scale, rect, k);
  return scale;
}

// Draws the copy with its masks and effects into an MP4 named after the source's object id, with
// its sound when it has one to be heard. out is filled only when the encoding is done.
LResult CacheAsVideo(Html5ExportJob& job, LCancelCheck& cancel, ANObject* source, ANObject* copy,
                     const ANMatrix& baseMatrix, const Html5Window& w, bool audible, Html5CacheResult* out) {
  const Html5ExportSettings& settings = *job.settings;
  // Alpha can be left out only for an image in a format without alpha or a video, and for these
  // only without an enabled mask. Anything else may have see-through parts.
  const bool stacked = ObjectHasEnabledMask(copy) || ImageHasAlphaFormat(copy) ||
                       (copy->type != AN_TYPE_OBJECT_IMAGE && copy->type != AN_TYPE_OBJECT_VIDEO);
  // A stacked frame holds two pictures one above the other, so each may use only half of the
  // height limit.
  const int f = stacked ? 2 : 1;
  LRectD rect;
  double k = 1;
  double scale = CacheScale(job, source, copy, baseMatrix, &rect, &k);
  const double maxW = AN_HTML5_MAX_VIDEO_WIDTH, maxH = double(AN_HTML5_MAX_VIDEO_HEIGHT / f);
  if (rect.right > maxW || rect.bottom > maxH) {
    // The tighter limit decides for both sides, which keeps the proportions. A rectangle twice as
    // wide as allowed gives a fit of 0.5 and half the scale; rectangle and factor are then
    // measured again for the new scale.
    const double fit = std::min(maxW / rect.right, maxH / rect.bottom);
    const double fittedW = rect.right * fit, fittedH = rect.bottom * fit;
    scale *= (fittedW / rect.right + fittedH / rect.bottom) / 2;
    FitCacheScale(copy, baseMatrix, settings.canvasHeight, &scale, &rect, &k);
  }
  // Rounding may still pass the limit by a pixel or give 0 for a very thin object, so the size is
  // held between 1 and the limit.
  const int width = std::max(1, std::min(AN_HTML5_MAX_VIDEO_WIDTH, int(std::lround(rect.right))));
  const int height = std::max(1, std::min(AN_HTML5_MAX_VIDEO_HEIGHT / f, int(std::lround(rect.bottom))));
  const ANMatrix cacheMatrix = CacheMatrix(copy, baseMatrix, scale);
  const int32_t length = w.last - w.first;
  // The window is in times of the outermost composition; less the offset it is a time of the
  // composition the object lies in, which the renderer and the sound need.
  const int32_t localStart = w.first - job.timeOffset;
  const double rate = settings.project && settings.project->active ? settings.project->active->format.frameRate : 30.0;

  LEncodeJob encode;
  Html5ObjectFrameSource* frames = new Html5ObjectFrameSource(job.renderer, copy, cacheMatrix, width, height,
                                                              rate > 0 ? rate : 30.0, length, localStart, stacked);
  encode.frameSource.Attach(frames);
  ANObject* soundCopy = nullptr;
  if (audible && (source->type == AN_TYPE_OBJECT_VIDEO || source->type == AN_TYPE_OBJECT_COMPOSITION)) {
    // The sound needs a clone of its own, since the copy now belongs to the frame source and its
    // times must not change while it is drawn. The clone is trimmed to the window.
    soundCopy = CloneObject(source);
    if (soundCopy) {
      soundCopy->inPoint = w.inPoint;
      soundCopy->duration = length;
      LSampleStreamRef sound = CreateObjectSoundStream(settings.project, soundCopy);
      if (sound->Status() == 0 && sound->GetLength() > 0) {
        // The trimmed clone begins at its start plus inPoint, which is localStart, so the stream
        // is moved there before it is encoded.
        sound->Seek(static_cast<int32_t>(MsToSamples(localStart, sound->Rate())));
        encode.audioStream = sound;
      }
    }
  }
  wchar_t name[40], path[260];
  swprintf(name, 40, L"%u.mp4", source->objectId);
  LResult result = L_FAILED;
  if (job.TempPath(name, path) && encode.OpenOutput(cancel, path, settings.videoSettings)) {
    const bool withAudio = encode.audioStream->Status() == 0 && encode.audioStream->GetLength() > 0;
    result = encode.Run(cancel, L"Saving video");
    if (result == L_DONE) {
      // The media item gets the height of the file as encoded, both halves included.
      ANMediaVideo* video = new ANMediaVideo(path, width, height * f, length);
      if (withAudio && encode.audioFramesWritten > 0)
        video->SetAudioTrack(new ANMediaSound(path, 44100, 2, encode.audioFramesWritten));
      out->item = video;
      out->stacked = stacked;
      out->pixelScale = k;
    }
  }
  encode.frameSource.Reset();  // the source hands the copy back before it goes
  delete soundCopy;
  return result;
}

// Draws one frame at the window's start and saves it as a picture. Masks and animated effects are
// taken off the copy first; otherwise they would be fixed in the picture and then applied again by
// the replacement.
LResult CacheAsPicture(Html5ExportJob& job, LCancelCheck& cancel, ANObject* source, ANObject* copy,
                       const ANMatrix& baseMatrix, const Html5Window& w, Html5CacheResult* out) {
  const Html5ExportSettings& settings = *job.settings;
  out->masks = static_cast<ANMaskList*>(TakeChild(copy, anprop::kMaskList));
  // Masks that are all switched off would change nothing and are not handed on.
  if (out->masks && !out->masks->HasEnabledMask()) {
    delete out->masks;
    out->masks = nullptr;
  }
  out->effects = TakeAnimatedEffects(copy);
  LRectD rect;
  double k = 1;
  double scale = CacheScale(job, source, copy, baseMatrix, &rect, &k);
  const int width = int(std::lround(rect.right)), height = int(std::lround(rect.bottom));
  // There is no fitting as for videos: a size of 0 or above 16384 fails, and
  // ConvertCompositionForHtml5 then copies the object itself.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return L_FAILED;
  const ANMatrix cacheMatrix = CacheMatrix(copy, baseMatrix, scale);
  const int32_t localStart = w.first - job.timeOffset;
  LImage picture;
  bool drawn;
  {
    // The block ends the frame source, and with it the loan of the copy, right after drawing. The
    // rate of 30 has no effect here, because RenderAt is given its time directly.
    Html5ObjectFrameSource frames(job.renderer, copy, cacheMatrix, width, height, 30.0, w.last - w.first, localStart,
                                  false);
    drawn = frames.RenderAt(cancel, localStart, &picture);
  }
  // An interrupted drawing has to be told from a failed one, since only a cancel stops the whole
  // conversion.
  if (!drawn || !picture.IsValid()) return cancel.IsCancelled() ? L_CANCELLED : L_FAILED;
  wchar_t name[40], path[260];
  // JPEG holds no alpha, so a single pixel that is not fully opaque makes the file a PNG.
  swprintf(name, 40, L"%u.%ls", source->objectId, HasTransparentPixel(picture) ? L"png" : L"jpg");
  if (!job.TempPath(name, path)) return L_FAILED;
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &picture, path, &settings.imageSettings, nullptr);
  const LResult saved = SaveImageFileWithProgress(request, cancel);
  if (saved != L_DONE) return saved;
  out->item = new ANMediaImage(path, width, height);
  out->pixelScale = k;
  return L_DONE;
}

}  // namespace

// Replaces the source by a picture or video object in the converted composition. L_FAILED also
// means that nothing had to be cached; the caller then copies the object as it is, so only L_DONE
// and L_CANCELLED are final. On each failure everything made so far is freed and converted stays
// unchanged.
LResult CacheObjectAsMedia(Html5ExportJob& job, LCancelCheck& cancel, ANObject* source, const ANMatrix& baseMatrix,
                           ANComposition* converted, bool audible) {
  const Html5ExportSettings& settings = *job.settings;
  ANObject* copy = CloneObject(source);
  if (!copy) return L_FAILED;
  Html5ReportEntry* report = nullptr;
  bool video = NeedsVideoCache(settings, copy);
  // Without videos the unsupported effects are dropped, which may be enough to make a picture do.
  // The report entries stay in a list of their own until the replacement is in place; when caching
  // is given up they are freed, because the copy they tell about is not used.
  if (video && !settings.saveVideo) {
    DiscardUnsupportedEffects(copy, source, &report);
    if (NeedsVideoCache(settings, copy)) {
      FreeHtml5Report(&report);
      delete copy;
      return L_FAILED;
    }
    video = false;
  }
  if (!video && !NeedsImageCache(settings, copy)) {
    FreeHtml5Report(&report);
    delete copy;
    return L_FAILED;
  }
  const Html5Window w = ComputeWindow(job, source);
  Html5CacheResult cached;
  const LResult result = video ? CacheAsVideo(job, cancel, source, copy, baseMatrix, w, audible, &cached)
                               : CacheAsPicture(job, cancel, source, copy, baseMatrix, w, &cached);
  delete copy;
  if (result != L_DONE || !cached.item) {
    FreeHtml5Report(&report);
    delete cached.masks;
    delete cached.effects;
    delete cached.item;
    // A finished run without a media item must not look like success to the caller.
    return result == L_DONE ? L_FAILED : result;
  }

  ANObject* replacement = cached.item->CreateObject();
  delete cached.item;
  if (!replacement) {
    FreeHtml5Report(&report);
    delete cached.masks;
    delete cached.effects;
    return L_FAILED;
  }
  replacement->SetName(source->name);
  replacement->inPoint = 0;
  // The file already begins at the window, so the in point is 0 and only the start carries the
  // position. A window from 2000 to 5500 with offset 0 gives start 2000 and duration 3500.
  replacement->start = w.first - job.timeOffset;
  replacement->duration = w.last - w.first;
  // The transform comes from the source, because the copy's was reset for drawing. Position, scale
  // and their keys stay live in the player.
  if (ANTransform* t = FindTransform(source)) ReplaceChild(replacement, anprop::kTransform, ANNode::Clone(t));
  if (cached.masks) ReplaceChild(replacement, anprop::kMaskList, cached.masks);
  if (cached.effects) ReplaceChild(replacement, anprop::kEffectList, cached.effects);
  MapTransforms(job, source, replacement);
  // The cloned keys were not rewritten, though the replacement may start later than the source.
  // With starts of 1000 and 2000 the recorded offset is -1000.
  job.SetKeyTimeOffset(replacement->objectId, source->start - replacement->start);
  if (cached.stacked) job.SetHtml5ObjectFlags(replacement->objectId, AN_HTML5_ALPHA_STACKED);
  if (source->type == AN_TYPE_OBJECT_TEXT || source->type == AN_TYPE_OBJECT_SHAPE) {
    const LRectD bounds = source->GetBounds();
    // The cached drawing begins at 0, 0, while the bounds of a text or shape may begin elsewhere.
    // With a left edge at -20 the anchor moves by +20, so the same point of the drawing stays
    // fixed.
    MoveAnchor(replacement, -bounds.left, -bounds.top);
  }
  ANMatrix sourceMatrix;
  if (source->type == AN_TYPE_OBJECT_COMPOSITION) {
    ANComposition* nested = static_cast<ANObjectComposition*>(source)->composition;
    // Moves the origin to the middle of a composition whose longer side measures 1: at 16:9 the
    // shift is 0.5 across and 0.28125 down. Without a nested composition the aspect is 0, and only
    // the second branch applies.
    const double a = nested ? nested->Aspect() : 0;
    if (a >= 1)
      sourceMatrix.Translate(-0.5, -0.5 / a);
    else
      sourceMatrix.Translate(-a / 2, -0.5);
  } else if (source->type == AN_TYPE_OBJECT_IMAGE || source->type == AN_TYPE_OBJECT_VIDEO) {
    ANMediaItem* media = source->GetMediaItem();
    if (media) BuildMediaMatrix(media->format.frameFormat.width, media->format.frameFormat.height, &sourceMatrix);
  }
  // Undoes the size at which the file was drawn: a factor of 0.5 gives a scale of 2. The test
  // avoids a division by 0.
  if (cached.pixelScale > 0) sourceMatrix.PreScale(1 / cached.pixelScale, 1 / cached.pixelScale);
  job.SetHtml5SourceMatrix(replacement->objectId, sourceMatrix);
  // Has to follow the ReplaceChild calls, since it reads the new transform and changes the masks
  // just attached.
  ConvertMaskFeathers(replacement, baseMatrix);
  PrependObject(converted, replacement);
  JoinHtml5Report(job.settings, report);
  return L_DONE;
}

// Writes the audible part inside the export range to an MP3 named after the object id and adds a
// sound object for it. An empty window, a source without sound or a failed file answers L_FAILED,
// which ConvertCompositionForHtml5 passes over; only a cancel stops it.
LResult SaveObjectSound(Html5ExportJob& job, LCancelCheck& cancel, ANObject* source, ANComposition* converted) {
  const Html5Window w = ComputeWindow(job, source);
  if (w.first >= w.last) return L_FAILED;
  ANObject* copy = CloneObject(source);
  if (!copy) return L_FAILED;
  copy->inPoint = w.inPoint;
  copy->duration = w.last - w.first;
  LSampleStreamRef stream = CreateObjectSoundStream(job.settings->project, copy);
  LResult result = L_FAILED;
  wchar_t name[40], path[260];
  swprintf(name, 40, L"%u.mp3", source->objectId);
  if (stream->Status() == 0 && stream->GetLength() > 0 && job.TempPath(name, path)) {
    // The trimmed copy begins at start plus in point, which equals this time, so no silence before
    // it is encoded.
    stream->Seek(static_cast<int32_t>(MsToSamples(w.first - job.timeOffset, stream->Rate())));
    result = EncodeMp3File(cancel, stream, path, job.settings->mp3Settings);
  }
  // The stream was made from the copy, so it is released before the copy is deleted.
  stream = LSampleStreamRef();
  delete copy;
  if (result != L_DONE) return result;
  // The finished file is opened again to take rate, channels and length from what was really
  // written.
  LSampleStreamRef mp3 = OpenMp3File(path);
  if (mp3->Status() != 0) return L_FAILED;
  ANMediaSound sound(path, mp3->Rate(), static_cast<uint8_t>(mp3->Channels()), mp3->GetLength());
  ANObject* object = sound.CreateObject();
  if (!object) return L_FAILED;
  object->SetName(source->name);
  object->inPoint = 0;
  object->start = w.first - job.timeOffset;
  object->duration = w.last - w.first;
  PrependObject(converted, object);
  return L_DONE;
}

// ---------------------------------------------------------------------------
// Full-canvas videos.

namespace {

// The frames of one interval of the composition source, timed from the
// interval's start.
class Html5IntervalSource : public LFrameSource {
 public:
  Html5IntervalSource(const LFrameSourceRef& inner, int32_t start, int32_t duration)
      : inner_(inner),
        start_(start),
        duration_(duration) {
    format_ = inner->GetFormat();
    length_ = duration;
  }
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    // Once the end was reached, the inner source is not asked again until a Seek, so no frame of a
    // later time is drawn for nothing.
    if (ended_) return false;
    if (!inner_->GetFrame(cancel, frame, waitMs)) {
      ended_ = true;
      return false;
    }
    frame->time -= start_;
    // The end itself is outside: for an interval from 2000 with duration 3000, the frame at 5000
    // becomes 3000 and ends the video.
    if (frame->time >= duration_) {
      ended_ = true;
      return false;
    }
    if (cancel) cancel->SetProgress(double(frame->time) / duration_);
    return true;
  }
  bool Seek(int32_t ms) override {
    ended_ = false;
    return inner_->Seek(start_ + ms);
  }

 private:
  LFrameSourceRef inner_;
  int32_t start_;
  int32_t duration_;
  bool ended_ = false;
};

}  // namespace

// Renders the source composition once per collected interval and lays the videos over the
// converted one. All intervals share one composition source, which is moved to each start in turn.
// No sound is attached here; covered objects had theirs saved by SaveObjectSound during the
// conversion.
LResult SaveFullscreenVideos(Html5ExportJob& job, LCancelCheck& cancel, ANComposition* convertedActive,
                             ANComposition* source) {
  if (job.fullscreen.count == 0) return L_DONE;
  if (!convertedActive || !source) return L_FAILED;
  const Html5ExportSettings& settings = *job.settings;
  cancel.SetText(L"Saving fullscreen video", 0);
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, settings.canvasWidth, settings.canvasHeight);
  format.frameRate = source->format.frameRate > 0 ? source->format.frameRate : 30.0;
  format.nominalRate = format.frameRate;
  LFrameSourceRef whole;
  CreateCompositionSource(&whole, settings.project, source, format, job.interpolationMode);
  if (!whole.IsGood()) return L_FAILED;
  for (uint32_t i = 0; i < job.fullscreen.count; ++i) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    const Html5Interval v = job.fullscreen[i];
    wchar_t name[40], path[260];
    // The start names the file, for example i0050.mp4 for 50. The merged intervals all have
    // different starts, so no file is written twice.
    swprintf(name, 40, L"i%04d.mp4", v.start);
    if (!job.TempPath(name, path)) return L_FAILED;
    if (!whole->Seek(v.start)) return L_FAILED;
    LEncodeJob encode;
    encode.frameSource.Attach(new Html5IntervalSource(whole, v.start, v.duration));
    if (!encode.OpenOutput(cancel, path, settings.videoSettings)) return L_FAILED;
    const LResult result = encode.Run(cancel, L"Saving fullscreen video");
    if (result != L_DONE) return result;
    ANMediaVideo item(path, settings.canvasWidth, settings.canvasHeight, v.duration);
    ANObject* object = item.CreateObject();
    if (!object) return L_FAILED;
    object->inPoint = 0;
    object->start = v.start;
    object->duration = v.duration;
    // This runs after the conversion, so the videos come to stand at the head of the object list.
    PrependObject(convertedActive, object);
    job.SetHtml5ObjectFlags(object->objectId, AN_HTML5_FULLSCREEN);
  }
  return L_DONE;
}

// ---------------------------------------------------------------------------
// The conversion.

namespace {

// The ascent of the face at the size, in the size's units (GDI's text
// metrics of the face at an em of 1000).
double FontAscent(const wchar_t* face, double size) {
  // Measures at an em of 1000 for precision and scales down: a measured ascent of 905 at size 24
  // gives 21.72. Any failure answers 0, and the text is then not shifted.
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  // The negative height asks for an em of 1000 rather than a cell height, which would include the
  // internal leading.
  HFONT font = CreateFontW(-1000, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
  double ascent = 0;
  if (font) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics;
    if (GetTextMetricsW(dc, &metrics)) ascent = metrics.tmAscent * size / 1000.0;
    // A font must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return ascent;
}

// Takes the place of a dropped object whose transform others follow. Times and transform are
// copied, so the children keep moving as before.
ANObject* MakeStandInDummy(ANObject* source) {
  ANObjectDummy* dummy = new ANObjectDummy(ANPoint{0, 0});
  dummy->SetName(source->name);
  dummy->inPoint = source->inPoint;
  dummy->start = source->start;
  dummy->duration = source->duration;
  if (ANTransform* t = FindTransform(source)) ReplaceChild(dummy, anprop::kTransform, ANNode::Clone(t));
  return dummy;
}

// Reached when caching did not replace the object. Anything but a text is a plain clone. A text is
// made slightly smaller and moved up, and the font is settled first because the shift is measured
// with it.
ANObject* CopyForPlayer(Html5ExportJob& job, ANObject* source) {
  ANObject* copy = CloneObject(source);
  if (!copy || copy->type != AN_TYPE_OBJECT_TEXT) return copy;
  const Html5ExportSettings& settings = *job.settings;
  ANObjectText* text = static_cast<ANObjectText*>(copy);
  text->font.size = static_cast<float>(text->font.size * 0.97);
  // The text would have needed a video and did not get one, so its unsafe font is replaced by a
  // safe one and the change is reported.
  if (NeedsVideoCache(settings, source) && settings.cacheUnsafeFonts && IsUnsafeWebFont(source)) {
    wcscpy(text->font.face, L"arial");
    AddHtml5Report(&job.settings->report, source->name, source->type, L"Modified",
                   L"Text object has animated parameters and can't be cached as an image. Font changed to "
                   L"'Arial' to make sure it is supported by HTML5.");
  }
  const double ascent = FontAscent(text->font.face, text->font.size);
  // The ascent is rounded up to whole units and divided by 100: 21.72 becomes 22 and moves the
  // text by -0.22.
  copy->ShiftContent(ANPoint{0, -std::ceil(ascent) * 0.01});
  return copy;
}

}  // namespace

// Builds the player's version of one composition and calls itself for nested ones. *convertedOut
// is set before the first object is handled, so after a cancel or failure the caller still
// receives the unfinished composition and has to take it over.
LResult ConvertCompositionForHtml5(Html5ExportJob& job, LCancelCheck& cancel, ANComposition* source,
                                   const ANMatrix& baseMatrix, ANComposition** convertedOut) {
  *convertedOut = nullptr;
  if (!source) return L_FAILED;
  Html5ExportSettings& settings = *job.settings;
  ANComposition* converted = new ANComposition(source->name, source->duration, source->aspectNumerator,
                                               source->aspectDenominator, source->format.frameRate);
  converted->itemId = source->itemId;
  converted->format = source->format;
  converted->backgroundColor = source->backgroundColor;
  converted->backgroundKind = source->backgroundKind;
  converted->backgroundGradient = source->backgroundGradient;
  if (source->backgroundImage.IsValid()) converted->backgroundImage.Assign(source->backgroundImage);
  *convertedOut = converted;

  for (ANObject* o = source->objects; o; o = o->NextObject()) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    const Html5Window w = ComputeWindow(job, o);
    const bool visible = source->IsObjectVisible(o);
    const bool audible = source->IsObjectAudible(o);
    // A hidden object is kept while it can be heard, because its sound still has to be saved.
    bool dropped = o->type == AN_TYPE_OBJECT_DUMMY || w.first >= w.last || (!visible && !audible);
    // The full-canvas video already shows the object for its whole time, so only its sound is left
    // to save.
    if (!dropped && IsCoveredByFullscreen(job, w.first, w.last)) {
      if (audible) {
        const LResult r = SaveObjectSound(job, cancel, o, converted);
        if (r == L_CANCELLED) return r;
      }
      dropped = true;
    }
    if (!dropped && o->type == AN_TYPE_OBJECT_VIDEO && !settings.saveVideo) {
      AddHtml5Report(&settings.report, o->name, o->type, L"Skipped", L"Video export is disabled");
      dropped = true;
    }
    if (dropped) {
      // Children of a dropped object would lose their parent, so a dummy with the same transform
      // takes its place and is recorded for the later relinking.
      if (IsParentOfAnother(source, o)) {
        ANObject* dummy = MakeStandInDummy(o);
        PrependObject(converted, dummy);
        MapTransforms(job, o, dummy);
      }
      continue;
    }

    if (visible && o->type != AN_TYPE_OBJECT_SOUND) {
      // Objects whose blending is shown by a full-canvas video were dropped above; for those that
      // come here the mode is lost, for instance when videos are not saved and no intervals were
      // collected.
      if (o->blendMode != 0)
        AddHtml5Report(&settings.report, o->name, o->type, L"Modified",
                       L"Blending mode is not supported by HTML5 and was ignored");
      const LResult r = CacheObjectAsMedia(job, cancel, o, baseMatrix, converted, audible);
      // Only a cancel ends the conversion. Any other result but L_DONE goes on below, where the
      // object is copied instead of cached.
      if (r == L_CANCELLED) return r;
      if (r == L_DONE) continue;
    } else {
      if (audible) {
        const LResult r = SaveObjectSound(job, cancel, o, converted);
        if (r == L_CANCELLED) return r;
      }
      continue;
    }

    ANObject* kept = nullptr;
    if (o->type == AN_TYPE_OBJECT_COMPOSITION) {
      const double m = GetMaxObjectScale(FindTransform(o));
      // A largest scale of 0 means that the composition is never seen, so its contents are not
      // converted.
      if (m == 0) continue;
      ANComposition* nested = static_cast<ANObjectComposition*>(o)->composition;
      if (!nested) continue;
      ANMatrix nestedBase = baseMatrix;
      const double a = nested->Aspect();
      // A nested 16:9 composition scales both axes by 0.5625; a portrait one keeps the matrix as
      // it is.
      if (a >= 1) nestedBase.PreScale(1 / a, 1 / a);
      const double savedScale = job.timeScale;
      // The recursion works with the job's range, offset and scale narrowed to the nested
      // composition. They are put back right after the call, before its result is looked at, so an
      // early return leaves the job as it was.
      const int32_t savedStart = job.rangeStart, savedEnd = job.rangeEnd, savedOffset = job.timeOffset;
      job.timeScale *= m == -DBL_MAX ? 1 : m;
      job.rangeStart = w.first;
      job.rangeEnd = w.last;
      // Adding the start keeps nested times convertible to outer ones: with offset 1000 and start
      // 2000, an object at 500 inside is at 3500 outside, the scale in which rangeStart and
      // rangeEnd are given.
      job.timeOffset += o->start;
      ANComposition* nestedConverted = nullptr;
      const LResult r = ConvertCompositionForHtml5(job, cancel, nested, nestedBase, &nestedConverted);
      job.timeScale = savedScale;
      job.rangeStart = savedStart;
      job.rangeEnd = savedEnd;
      job.timeOffset = savedOffset;
      // Goes into the job's list even when the conversion failed, so the unfinished composition is
      // not lost.
      if (nestedConverted) job.compositions.items.PushBack(nestedConverted);
      if (r != L_DONE) return r;
      ANObjectComposition* object = new ANObjectComposition(nestedConverted);
      object->SetName(o->name);
      object->inPoint = w.inPoint;
      object->start = o->start;
      object->duration = o->duration;
      const int32_t ids[] = {anprop::kTransform, anprop::kEffectList, anprop::kMaskList};
      for (int32_t id : ids)
        if (ANPropertyNode* node = ANPropertyNode::FindById(o, id))
          if (node != o) ReplaceChild(object, id, ANNode::Clone(node));
      kept = object;
    } else {
      kept = CopyForPlayer(job, o);
      if (!kept) return L_FAILED;
    }
    // Needs the copied transform and masks in place. For a nested composition this means after the
    // loop above has attached them.
    ConvertMaskFeathers(kept, baseMatrix);
    PrependObject(converted, kept);
    MapTransforms(job, o, kept);
  }
  return L_DONE;
}

// Runs the export's preparation in a fixed order: temp folder, full-canvas intervals, conversion,
// full-canvas videos, parent links. Each step uses what the one before left in the job, and the
// first result other than L_DONE is returned at once.
LResult PrepareHtml5Compositions(Html5ExportJob& job, LCancelCheck& cancel) {
  Html5ExportSettings& settings = *job.settings;
  ANComposition* active = settings.project ? settings.project->active : nullptr;
  if (!active) {
    cancel.ReportError(L"The project has no active composition to save as HTML5.");
    return L_FAILED;
  }
  // A folder already named in the job is used as it is; a failed creation leaves the name empty.
  if (!job.tempFolder[0] && !CreateUniqueTempFolder(job.tempFolder)) {
    job.tempFolder[0] = 0;
    return L_FAILED;
  }
  if (!IsFolderWritable(job.tempFolder)) return L_FAILED;
  // Has to come before the conversion, which asks the intervals to decide which objects need no
  // copy.
  if (settings.saveVideo) CollectFullscreenIntervals(active, &job.fullscreen);

  const double a = active->Aspect();
  const double width = settings.canvasWidth, height = settings.canvasHeight;
  double fittedW = width, fittedH = height;
  // Fits the composition into the canvas without distortion. On 1280 x 720 an aspect of 4:3 is
  // narrower than the canvas and gives 960 x 720; an aspect of 2.4 is wider and gives 1280 x
  // 533.33.
  if (a > 0 && height > 0) {
    if (a >= width / height)
      fittedH = width / a;
    else
      fittedW = height * a;
  }
  job.baseMatrix.TransformCompositionToFrame(a, fittedW, fittedH);
  job.rangeStart = 0;
  job.rangeEnd = active->duration;
  job.timeOffset = 0;
  job.timeScale = 1.0;

  ANComposition* converted = nullptr;
  LResult result = ConvertCompositionForHtml5(job, cancel, active, job.baseMatrix, &converted);
  // Registered before the result is tested, so the job holds the composition even after a failure.
  if (converted) {
    job.compositions.items.PushBack(converted);
    job.compositions.active = converted;
  }
  if (result != L_DONE) return result;
  result = SaveFullscreenVideos(job, cancel, converted, active);
  if (result != L_DONE) return result;

  // The cloned transforms still name their parents in the source. They are turned over only now,
  // when all pairs are recorded, because a child may have been converted before its parent.
  for (uint32_t i = 0; i < job.compositions.items.count; ++i)
    for (ANObject* o = job.compositions.items[i]->objects; o; o = o->NextObject()) {
      ANTransform* t = FindTransform(o);
      if (t && t->parent) t->parent = job.MapTransform(t->parent);
    }
  return L_DONE;
}
