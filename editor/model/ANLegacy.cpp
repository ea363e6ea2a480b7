#include "model/ANLegacy.h"

#include "gen/LPath.h"
#include "gen/LSdfRoutines.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

#include "model/ANFileTags.h"
#include "model/ANMatrix.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

// The node of that id and type in the object's tree, never created.
template <class T>
T* FindTyped(ANNode* root, int32_t id, int32_t type) {
  ANPropertyNode* found = root ? ANPropertyNode::FindById(root, id) : nullptr;
  return found && found->type == type ? static_cast<T*>(found) : nullptr;
}

bool IsMediaFrameKind(const ANObject* o) {
  return o->type == AN_TYPE_OBJECT_IMAGE || o->type == AN_TYPE_OBJECT_VIDEO;
}

// The pixel size of an image or video object's embedded item, or of the
// composition a composition object shows; false when there is none.
bool FrameSize(ANObject* o, double* w, double* h) {
  const ANMediaItem* item = nullptr;
  if (IsMediaFrameKind(o))
    item = static_cast<ANObjectMedia*>(o)->item;
  else if (o->type == AN_TYPE_OBJECT_COMPOSITION)
    item = static_cast<ANObjectComposition*>(o)->composition;
  if (!item || item->format.frameFormat.width <= 0 || item->format.frameFormat.height <= 0)
    return false;
  *w = item->format.frameFormat.width;
  *h = item->format.frameFormat.height;
  return true;
}

double Max(double a, double b) { return a > b ? a : b; }

// The box of a nested composition's aspect whose longer side is 1.
void NestedBox(double l, double m, double* boxW, double* boxH) {
  const double u = l / m;
  *boxW = u >= 1 ? 1 : u;
  *boxH = u >= 1 ? 1 / u : 1;
}

// The factor by which the object's scale grows so that it keeps its size on
// screen, before any parent is taken into account.
double OwnScaleFactor(ANObject* o, double H) {
  double w, h;
  if (!FrameSize(o, &w, &h)) return 1;
  if (IsMediaFrameKind(o)) {
    const double r = (w < 1280 && h < 720) ? Max(w / 1280, h / 720) : 1;
    return Max(w / H, h / H) / r;
  }
  double boxW, boxH;
  NestedBox(w, h, &boxW, &boxH);
  return ((w / H) / boxW + (h / H) / boxH) / 2;
}

// The matrix from the object's former pixel content space to its own space.
void ContentMatrix(ANObject* o, double A, double W, double H, ANMatrix* out) {
  out->SetIdentity();
  double w, h;
  switch (o->type) {
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO:
      if (FrameSize(o, &w, &h)) BuildMediaMatrix(static_cast<int>(w), static_cast<int>(h), out);
      return;
    case AN_TYPE_OBJECT_TEXT:
      out->Scale(0.01, 0.01);
      return;
    case AN_TYPE_OBJECT_DUMMY:
      out->Scale(1 / H, 1 / H);
      return;
    case AN_TYPE_OBJECT_COMPOSITION:
      if (FrameSize(o, &w, &h)) {
        double boxW, boxH;
        NestedBox(w, h, &boxW, &boxH);
        out->Scale(1 / Max(w, h), 1 / Max(w, h));
        out->Translate(-boxW / 2, -boxH / 2);
      }
      return;
    default:  // shapes and sounds: frame pixels back to composition units
      out->TransformCompositionToFrame(A, W, H);
      out->Invert();
      return;
  }
}

// The object whose transform group the object's transform names as parent,
// among the composition's objects; null for none.
ANObject* FindParentObject(ANComposition* c, ANObject* o) {
  ANTransform* t = FindTransform(o);
  if (!t || !t->parent) return nullptr;
  for (ANObject* p = c->FirstObject(); p; p = p->NextObject())
    if (p != o && FindTransform(p) == t->parent) return p;
  return nullptr;
}

// Maps the constant and every key value with map, and the handle value
// offsets with offset (the linear part of the same mapping), so that the
// curves between keys keep their shape.
template <class V, class Map, class Offset>
void MapTrack(ANKeyTrack<V>& track, Map map, Offset offset) {
  track.value = map(track.value);
  for (ANKey<V>* k = track.keys; k; k = k->next) {
    k->value = map(k->value);
    k->prevHandleValue = offset(k->prevHandleValue);
    k->nextHandleValue = offset(k->nextHandleValue);
  }
}

void MapPoints(ANPropertyPoint* p, const ANMatrix& m) {
  if (!p) return;
  MapTrack(
      p->track, [&](ANPoint v) { m.TransformPoint(&v); return v; },
      [&](const ANPoint& d) { return ANPoint{m.m[0] * d.x + m.m[4] * d.y, m.m[1] * d.x + m.m[5] * d.y}; });
}

void ScaleNumber(ANPropertyNumber* p, double k) {
  if (!p) return;
  auto times = [k](double v) { return v * k; };
  MapTrack(p->track, times, times);
}

void ScalePoint(ANPropertyPoint* p, double k) {
  if (!p) return;
  auto times = [k](const ANPoint& v) { return ANPoint{v.x * k, v.y * k}; };
  MapTrack(p->track, times, times);
}

// A former pixel size held as a fraction of the property's maximum, in units.
void ConvertRadius(ANPropertyNumber* p, double H, double f, double extra) {
  if (p) ScaleNumber(p, p->maximum / (H * f) * extra);
}

void ConvertObject(ANComposition* c, ANObject* o, double A, double W, double H) {
  double unusedW, unusedH;
  if (o->type == AN_TYPE_OBJECT_COMPOSITION && !FrameSize(o, &unusedW, &unusedH)) return;

  ANObject* parent = FindParentObject(c, o);
  ANMatrix parentMatrix;
  if (parent) {
    double pw, ph;
    if (IsMediaFrameKind(parent) && FrameSize(parent, &pw, &ph))
      BuildMediaMatrix(static_cast<int>(pw), static_cast<int>(ph), &parentMatrix);
    else
      parentMatrix.Scale(1 / H, 1 / H);
  } else {
    parentMatrix.Translate(-W / 2, -H / 2);
    parentMatrix.Scale(1 / H, 1 / H);
  }
  ANMatrix content;
  ContentMatrix(o, A, W, H, &content);

  double f = OwnScaleFactor(o, H);
  if (parent) f /= OwnScaleFactor(parent, H);

  ANTransform* t = FindTransform(o);
  if (t) {
    MapPoints(FindTyped<ANPropertyPoint>(t, anprop::kPosition, AN_TYPE_PROPERTY_POINT), parentMatrix);
    MapPoints(FindTyped<ANPropertyPoint>(t, anprop::kAnchor, AN_TYPE_PROPERTY_POINT), content);
  }

  if (ANMaskList* masks = FindTyped<ANMaskList>(o, anprop::kMaskList, AN_TYPE_PROPERTY_MASK_LIST)) {
    for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next)) {
      if (m->type != AN_TYPE_PROPERTY_MASK) continue;
      if (auto* path = FindTyped<ANPropertyShapePath>(m, anprop::kMaskPath, AN_TYPE_PROPERTY_SHAPE_PATH))
        path->Transform(content);
      if (o->type != AN_TYPE_OBJECT_TEXT)
        ConvertRadius(FindTyped<ANPropertyNumber>(m, anprop::kMaskExpansion, AN_TYPE_PROPERTY_NUMBER), H, f, 1);
      ConvertRadius(FindTyped<ANPropertyNumber>(m, anprop::kMaskFeather, AN_TYPE_PROPERTY_NUMBER), H, f, 1.5);
    }
  }

  if (ANEffectList* effects = FindTyped<ANEffectList>(o, anprop::kEffectList, AN_TYPE_PROPERTY_EFFECT_LIST)) {
    for (ANNode* e = effects->children; e; e = e->next) {
      if (e->type != AN_TYPE_PROPERTY_EFFECT || static_cast<ANEffect*>(e)->effectId != AN_EFFECT_BLUR) continue;
      ConvertRadius(FindTyped<ANPropertyNumber>(e, anprop::kBlurRadius, AN_TYPE_PROPERTY_NUMBER), H, f, 1.5);
    }
  }

  if (o->type == AN_TYPE_OBJECT_SHAPE) {
    if (auto* path = FindTyped<ANPropertyShapePath>(o, anprop::kShapePath, AN_TYPE_PROPERTY_SHAPE_PATH))
      path->Transform(content);
    ScaleNumber(FindTyped<ANPropertyNumber>(o, anprop::kStrokeWidth, AN_TYPE_PROPERTY_NUMBER), 1 / H);
  } else if (o->type == AN_TYPE_OBJECT_TEXT) {
    f /= H * 0.01;
  }

  if (t) ScalePoint(FindTyped<ANPropertyPoint>(t, anprop::kScale, AN_TYPE_PROPERTY_POINT), f);
}

}  // namespace

void ConvertLegacyComposition(ANComposition* c) {
  if (!c) return;
  const int32_t W = c->format.frameFormat.width;
  const int32_t H = c->format.frameFormat.height;
  if (W <= 0 || H <= 0) return;
  const double A = static_cast<double>(W) / H;
  c->SetAspectRatio(W, H);
  c->SetViewZoom(1.0);
  c->viewOffsetX = 0;
  c->viewOffsetY = 0;
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) ConvertObject(c, o, A, W, H);
}

bool MergeByteTracksToColor(const ANKeyTrack<double>& red, const ANKeyTrack<double>& green,
                            const ANKeyTrack<double>& blue, ANPropertyColor* color) {
  if (!color) return false;
  color->track.DeleteKeys();
  color->track.value = ANColor{red.value / 255, green.value / 255, blue.value / 255};
  const ANKey<double>* at[3] = {red.keys, green.keys, blue.keys};
  for (;;) {
    // The earliest key time not yet taken; keys at the same time are one.
    const ANKey<double>* first = nullptr;
    for (const ANKey<double>* k : at)
      if (k && (!first || k->time < first->time)) first = k;
    if (!first) return true;
    const double t = first->time;
    for (const ANKey<double>*& k : at)
      while (k && NearlyEqualDouble(k->time, t)) k = k->next;
    const ANColor value{red.ValueAt(t) / 255, green.ValueAt(t) / 255, blue.ValueAt(t) / 255};
    if (!color->track.AddKey(t, value)) return false;
  }
}

// ---------------------------------------------------------------------------
// Older effect lists of objects.

namespace {

// Loads a number track saved as a property group or a bare key text. The
// property read into is gone afterwards, so its saved address is not entered
// in the file's reference table.
void LoadNumberTrack(LSdfChunk& chunk, ANKeyTrack<double>* track) {
  ANPropertyNumber read(0, 0, 0, -1e300, 1e300, 1);
  LoadPropertyGroup(chunk, &read, nullptr);
  track->CopyFrom(read.track);
}

// Fills the effect's parameters in order from the items of an older
// parameter list: a number parameter from the item's number track (139), a
// colour parameter from three byte tracks; other kinds skip their item.
void LoadOlderParameters(LSdfChunk& list, ANEffect* effect) {
  ANNode* param = effect->children;
  DispatchChildChunks(list, [&](LSdfChunk& item) {
    if (item.tag != antag::kListItem || item.type != L_SDF_GROUP || !param) return;
    ANNode* target = param;
    param = param->next;
    if (target->type == AN_TYPE_PROPERTY_NUMBER) {
      DispatchChildChunks(item, [&](LSdfChunk& c) {
        if (c.tag == antag::olderparameter::kNumberTrack)
          LoadNumberTrack(c, &static_cast<ANPropertyNumber*>(target)->track);
      });
    } else if (target->type == AN_TYPE_PROPERTY_COLOR) {
      ANKeyTrack<double> channels[3];
      int n = 0;
      DispatchChildChunks(item, [&](LSdfChunk& c) {
        if (c.tag == antag::olderparameter::kNumberTrack && n < 3) LoadNumberTrack(c, &channels[n++]);
      });
      if (n == 3)
        MergeByteTracksToColor(channels[0], channels[1], channels[2], static_cast<ANPropertyColor*>(target));
    }
  });
}

// 133: group-4 items, each an effect id (134) for which a new effect is
// made, its older parameter list (136) and the effect's own chunks.
void LoadOlderEffectItems(LSdfChunk& list, ANObject* object, ANNodeRegistry* registry) {
  DispatchChildChunks(list, [&](LSdfChunk& item) {
    if (item.tag != antag::kListItem || item.type != L_SDF_GROUP) return;
    ANEffect* effect = nullptr;
    DispatchChildChunks(item, [&](LSdfChunk& c) {
      if (c.tag == antag::effect::kEffectId) {
        int32_t id = 0;
        if (!effect && c.ReadInt32(&id)) effect = MakeEffectNode(nullptr, id);
      } else if (effect && c.tag == antag::effect::kParameters) {
        LoadOlderParameters(c, effect);
      } else if (effect) {
        effect->LoadChunk(c, registry);
      }
    });
    if (!effect) return;
    ANEffectList* effects = object->GetEffects();
    if (effects)
      ANPropertyNode::AppendChild(effect, &effects->children);
    else
      delete effect;
  });
}

// 48: the effects as an effect-chain text (62) and the index of the selected
// one among the nodes made from it (63).
void LoadOlderEffectChain(LSdfChunk& list, ANObject* object) {
  LStringA text;
  int32_t selected = -1;
  DispatchChildChunks(list, [&](LSdfChunk& c) {
    if (c.tag == antag::oldereffectchain::kChainText) c.ReadStringA(&text);
    if (c.tag == antag::oldereffectchain::kSelectedIndex) c.ReadInt32(&selected);
  });
  ANEffectList* effects = object->GetEffects();
  ANNode* made = MakeEffectNodesFromChainText(text.Text());
  for (int index = 0; made; ++index) {
    ANNode* effect = made;
    made = made->next;
    if (!effects) {
      delete effect;
      continue;
    }
    ANPropertyNode::AppendChild(effect, &effects->children);
    if (index == selected) ANPropertyNode::SelectChild(effects, static_cast<ANEffect*>(effect));
  }
}

}  // namespace

bool LoadOlderEffectList(ANObject* object, LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag == antag::object::kOlderEffectChain) {
    LoadOlderEffectChain(chunk, object);
    return true;
  }
  if (chunk.tag == antag::object::kOlderEffectItems) {
    LoadOlderEffectItems(chunk, object, registry);
    return true;
  }
  return false;
}
