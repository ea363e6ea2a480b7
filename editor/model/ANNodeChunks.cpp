// The chunks of media items, compositions, objects and effects in project
// files, and the construction of nodes from item wrappers.
#include <cmath>
#include <cstring>

#include "gen/LPath.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "image/LPngCodec.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANLegacy.h"

namespace {

int64_t Identity(const void* node) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(node)); }

// Items embedded in objects and audio tracks of videos are loaded through
// this: nothing points to them, and a later chunk may replace them, so their
// saved addresses are not entered in the reference table.
class UnregisteredLoad : public ANNodeRegistry {
 public:
  explicit UnregisteredLoad(ANNodeRegistry* outer) : outer_(outer) {}
  void RegisterSavedAddress(uint64_t, ANNode*) override {}
  ANNode* ResolveSavedAddress(uint64_t saved) override {
    return outer_ ? outer_->ResolveSavedAddress(saved) : nullptr;
  }
  const wchar_t* MediaFolder() const override { return outer_ ? outer_->MediaFolder() : L""; }

 private:
  ANNodeRegistry* outer_;
};

template <class F>
void ForEachChild(LSdfChunk& group, F&& f) {
  if (group.type != L_SDF_GROUP || !group.reader) return;
  for (LSdfChildIterator it(*group.reader, group); it.IsValid(); it.Next()) f(it.chunk);
}

void RegisterSelf(LSdfChunk& chunk, ANNodeRegistry* registry, ANNode* node) {
  uint64_t saved = 0;
  if (chunk.Read64(&saved) && registry) registry->RegisterSavedAddress(saved, node);
}

ANNode* ResolveRef(LSdfChunk& chunk, ANNodeRegistry* registry) {
  uint64_t saved = 0;
  return chunk.Read64(&saved) && registry ? registry->ResolveSavedAddress(saved) : nullptr;
}

bool IsObjectType(int32_t type) { return type >= AN_TYPE_OBJECT_COMPOSITION && type <= AN_TYPE_OBJECT_DUMMY; }

bool IsEffectParamType(int32_t type) {
  return type == AN_TYPE_PROPERTY_NUMBER || type == AN_TYPE_PROPERTY_COLOR || type == AN_TYPE_PROPERTY_PARAM ||
         type == AN_TYPE_PROPERTY_GRADIENT;
}

// True when target is root or lies anywhere in root's property tree.
bool TreeHolds(ANNode* root, const ANNode* target) {
  if (root == target) return true;
  ANNode** list = ANPropertyContainer::ChildList(root);
  if (!list) return false;
  for (ANNode* c = *list; c; c = c->next)
    if (TreeHolds(c, target)) return true;
  return false;
}

// The nearest fraction to x with a denominator of at most limit (continued
// fractions with the best semiconvergent), reduced; 0:0 for a value that is
// not a usable aspect.
void NearestFraction(double x, int32_t limit, int32_t* numerator, int32_t* denominator) {
  *numerator = 0;
  *denominator = 0;
  if (!(x > 0) || x > 1e6) return;
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;  // convergents h/k: previous (h0/k0) and last (h1/k1)
  double rest = x;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(rest);
    const int64_t a = static_cast<int64_t>(whole);
    if (k0 + a * k1 > limit) {
      // The best semiconvergent that still fits, against the last convergent.
      const int64_t m = k1 ? (limit - k0) / k1 : 0;
      const int64_t hs = h0 + m * h1, ks = k0 + m * k1;
      if (ks > 0 && (k1 == 0 || std::fabs(x - double(hs) / ks) < std::fabs(x - double(h1) / k1))) {
        h1 = hs;
        k1 = ks;
      }
      break;
    }
    const int64_t h2 = h0 + a * h1, k2 = k0 + a * k1;
    h0 = h1;
    k0 = k1;
    h1 = h2;
    k1 = k2;
    const double frac = rest - whole;
    if (frac < 1e-12) break;
    rest = 1 / frac;
  }
  if (k1 <= 0 || h1 <= 0 || h1 > INT32_MAX) return;
  *numerator = static_cast<int32_t>(h1);
  *denominator = static_cast<int32_t>(k1);
}

// 0xRRGGBB in the file, red in the low byte in memory.
int32_t FileColor(const ANColor& c) {
  const uint32_t ref = c.ToColorRef();
  return static_cast<int32_t>(((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF));
}

ANColor ColorFromFile(uint32_t v) {
  return ANColor::FromColorRef(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

// The stroke of a shape (group 77) and the outline of a text (group 94): the
// colour and width groups at tag + 2 and tag + 3. Tag + 1, from older files,
// switches the line off when 0: the width becomes 0 without keys.
bool SaveOutlineGroup(LSdfWriter& w, uint16_t tag, ANObject* o) {
  return w.BeginGroup(tag) && SavePropertyGroup(w, tag + 2, o->GetStrokeColor()) &&
         SavePropertyGroup(w, tag + 3, o->GetStrokeWidth()) && w.EndChunk();
}

void LoadOutlineGroup(LSdfChunk& group, ANObject* o, ANNodeRegistry* registry) {
  const uint16_t tag = group.tag;
  ForEachChild(group, [&](LSdfChunk& c) {
    uint8_t drawn = 1;
    if (c.tag == tag + 2) LoadPropertyGroup(c, o->GetStrokeColor(), registry);
    if (c.tag == tag + 3) LoadPropertyGroup(c, o->GetStrokeWidth(), registry);
    ANPropertyNumber* width = c.tag == tag + 1 && c.ReadByte(&drawn) && !drawn ? o->GetStrokeWidth() : nullptr;
    if (width) {
      width->ClearKeys();
      width->track.value = 0;
    }
  });
}

ANMediaItem* NewMediaItem(int32_t type) {
  switch (type) {
    case AN_TYPE_MEDIA_COMPOSITION: return ANComposition::CreateForLoading();
    case AN_TYPE_MEDIA_IMAGE: return new ANMediaImage(L"", 0, 0);
    case AN_TYPE_MEDIA_VIDEO: return new ANMediaVideo(L"", 0, 0, 0);
    case AN_TYPE_MEDIA_SOUND: return new ANMediaSound(L"", 0, 0, 0);
    default: return nullptr;
  }
}

ANNode* NewNode(int32_t type) {
  switch (type) {
    case AN_TYPE_MEDIA_COMPOSITION:
    case AN_TYPE_MEDIA_IMAGE:
    case AN_TYPE_MEDIA_VIDEO:
    case AN_TYPE_MEDIA_SOUND: return NewMediaItem(type);
    case AN_TYPE_OBJECT_COMPOSITION: return new ANObjectComposition(nullptr);
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO:
    case AN_TYPE_OBJECT_SOUND: return new ANObjectMedia(type, nullptr);
    case AN_TYPE_OBJECT_SHAPE: return new ANObjectShape(L"");
    case AN_TYPE_OBJECT_TEXT: return new ANObjectText(L"", ANPoint{0, 0});
    case AN_TYPE_OBJECT_DUMMY: return new ANObjectDummy(ANPoint{0, 0});
    case AN_TYPE_PROPERTY_NUMBER: return new ANPropertyNumber(0, 1, 0, 0, 100, 1);
    case AN_TYPE_PROPERTY_COLOR: return new ANPropertyColor(0, 1, ANColor{0, 0, 0}, 0, 1, 1);
    case AN_TYPE_PROPERTY_PARAM: return new ANPropertyParam(0, 0, 0);
    case AN_TYPE_PROPERTY_EFFECT: return new ANEffect(0);
    case AN_TYPE_PROPERTY_GRADIENT: return new ANPropertyGradient();
    default: return nullptr;
  }
}

void LoadNodeBody(ANNode* node, LSdfChunk& body, ANNodeRegistry* registry) {
  if (node->type >= AN_TYPE_MEDIA_COMPOSITION && node->type <= AN_TYPE_MEDIA_SOUND) {
    ANMediaItem* item = static_cast<ANMediaItem*>(node);
    ForEachChild(body, [&](LSdfChunk& c) { item->LoadChunk(c, registry); });
    return;
  }
  if (ANNode::IsValueProperty(node) || node->type == AN_TYPE_PROPERTY_GRADIENT) {
    LoadPropertyGroup(body, static_cast<ANProperty*>(node), registry);
    return;
  }
  ANPropertyNode* p = static_cast<ANPropertyNode*>(node);
  ForEachChild(body, [&](LSdfChunk& c) { p->LoadChunk(c, registry); });
}

bool SaveVideoFormat(LSdfWriter& w, const ANVideoFormat& f) {
  const LImageInfo& i = f.frameFormat;
  return w.BeginGroup(10) && w.WriteInt32(12, i.format) && w.WriteInt32(13, i.width) && w.WriteInt32(14, i.height) &&
         w.WriteInt32(15, i.stride0) && w.WriteInt32(16, i.stride1) && w.WriteInt32(17, i.stride2) &&
         w.WriteDouble(18, f.frameRate) && w.WriteInt32(19, i.aspectNumerator) &&
         w.WriteInt32(20, i.aspectDenominator) && w.EndChunk();
}

void LoadVideoFormat(LSdfChunk& group, ANVideoFormat* f) {
  *f = ANVideoFormat();
  LImageInfo& i = f->frameFormat;
  ForEachChild(group, [&](LSdfChunk& c) {
    switch (c.tag) {
      case 12: c.ReadInt32(&i.format); break;
      case 13: c.ReadInt32(&i.width); break;
      case 14: c.ReadInt32(&i.height); break;
      case 15: c.ReadInt32(&i.stride0); break;
      case 16: c.ReadInt32(&i.stride1); break;
      case 17: c.ReadInt32(&i.stride2); break;
      case 18: c.Read64(&f->frameRate); break;
      case 19: c.ReadInt32(&i.aspectNumerator); break;
      case 20: c.ReadInt32(&i.aspectDenominator); break;
      default: break;
    }
  });
}

bool SaveColorGroup(LSdfWriter& w, uint16_t tag, const ANColor& c) {
  return w.BeginGroup(tag) && w.WriteDouble(33, c.red) && w.WriteDouble(34, c.green) && w.WriteDouble(35, c.blue) &&
         w.EndChunk();
}

bool SavePoint(LSdfWriter& w, uint16_t tag, double x, double y) {
  return w.BeginGroup(tag) && w.WriteDouble(37, x) && w.WriteDouble(38, y) && w.EndChunk();
}

void LoadPoint(LSdfChunk& group, double* x, double* y) {
  ForEachChild(group, [&](LSdfChunk& c) {
    if (c.tag == 37) c.Read64(x);
    if (c.tag == 38) c.Read64(y);
  });
}

// Each child of a list group: one group 4 per node.
template <class List>
bool SaveGroupList(LSdfWriter& w, uint16_t tag, List* list) {
  if (!list || !w.BeginGroup(tag)) return false;
  for (ANNode* n = list->children; n; n = n->next)
    if (!w.BeginGroup(4) || !static_cast<ANPropertyNode*>(n)->Save(w) || !w.EndChunk()) return false;
  return w.EndChunk();
}

template <class Node, class List, class Make>
void LoadGroupList(LSdfChunk& group, List* list, ANNodeRegistry* registry, Make make) {
  if (!list) return;
  ForEachChild(group, [&](LSdfChunk& item) {
    if (item.tag != 4 || item.type != L_SDF_GROUP) return;
    Node* node = make();
    if (!node) return;
    ForEachChild(item, [&](LSdfChunk& c) { node->LoadChunk(c, registry); });
    ANPropertyNode::AppendChild(node, &list->children);
  });
}

}  // namespace

// ---------------------------------------------------------- item wrappers

ANNode* ANNode::CreateFromChunk(LSdfChunk& wrapper, ANNodeRegistry* registry, ANNodeTypeFilter accept) {
  ANNode* node = nullptr;
  bool decided = false;  // a type code or a body has been met
  ForEachChild(wrapper, [&](LSdfChunk& c) {
    if (c.tag == 2 && !decided) {
      decided = true;
      int32_t type = 0;
      if (c.ReadInt32(&type) && (!accept || accept(type))) node = NewNode(type);
    } else if (c.tag == 3) {
      decided = true;  // a body before the type code leaves the wrapper empty
      if (node) LoadNodeBody(node, c, registry);
    }
  });
  if (node && node->type == AN_TYPE_MEDIA_COMPOSITION) static_cast<ANComposition*>(node)->LinkSavedParents(registry);
  return node;
}

// ------------------------------------------------------------ media items

bool ANMediaItem::Save(LSdfWriter& w, ANSaveContext*) const {
  return w.WriteInt32(142, static_cast<int32_t>(itemId)) && w.WriteString(8, name) && w.WriteInt32(9, duration) &&
         SaveVideoFormat(w, format) && w.WriteInt64(11, Identity(this));
}

bool ANMediaItem::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case 142: chunk.Read32(&itemId); return true;
    case 8: chunk.ReadString(name); return true;
    case 9: chunk.ReadInt32(&duration); return true;
    case 10: LoadVideoFormat(chunk, &format); return true;
    case 11: RegisterSelf(chunk, registry, this); return true;
    default: return false;
  }
}

bool ANMediaFile::Save(LSdfWriter& w, ANSaveContext* context) const {
  if (!ANMediaItem::Save(w, context)) return false;
  const wchar_t* folder = context ? context->MediaFolder() : L"";
  wchar_t relative[L_PATH_UNITS];
  if (folder[0] && MakeRelativePath(folder, relative, path)) return w.WriteString(21, relative);
  return w.WriteString(21, path);
}

bool ANMediaFile::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != 21) return ANMediaItem::LoadChunk(chunk, registry);
  wchar_t text[L_PATH_UNITS];
  chunk.ReadString(text);
  const wchar_t* folder = registry ? registry->MediaFolder() : L"";
  if (folder[0] && text[0])
    ResolveRelativePath(text, path, folder);
  else
    CopyStringBoundedW260(text, path);
  return true;
}

bool ANMediaSound::Save(LSdfWriter& w, ANSaveContext* context) const {
  return ANMediaFile::Save(w, context) && w.WriteInt32(23, sampleRate) && w.WriteInt32(24, channels) &&
         w.WriteInt32(25, static_cast<int32_t>(length));
}

bool ANMediaSound::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  int32_t v = 0;
  switch (chunk.tag) {
    case 23: chunk.ReadInt32(&sampleRate); return true;
    case 24:
      if (chunk.ReadInt32(&v)) channels = static_cast<uint8_t>(v);
      return true;
    case 25:
      if (chunk.ReadInt32(&v)) length = v;
      return true;
    default: return ANMediaFile::LoadChunk(chunk, registry);
  }
}

bool ANMediaVideo::Save(LSdfWriter& w, ANSaveContext* context) const {
  if (!ANMediaFile::Save(w, context)) return false;
  return !audio || (w.BeginGroup(22) && audio->Save(w, context) && w.EndChunk());
}

bool ANMediaVideo::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != 22) return ANMediaFile::LoadChunk(chunk, registry);
  ANMediaSound* sound = new ANMediaSound(L"", 0, 0, 0);
  if (!sound) return true;
  UnregisteredLoad inner(registry);
  ForEachChild(chunk, [&](LSdfChunk& c) { sound->LoadChunk(c, &inner); });
  SetAudioTrack(sound);
  return true;
}

// ----------------------------------------------------------- compositions

ANComposition* ANComposition::CreateForLoading() {
  ANComposition* c = new ANComposition(L"", 0, 0, 0, 30);
  if (c) c->backgroundColor = ANColor{0, 0, 0};
  return c;
}

bool ANComposition::Save(LSdfWriter& w, ANSaveContext* context) const {
  const double aspect = Aspect();
  double time = std::floor(currentTime + 0.5);
  if (!(time >= INT32_MIN && time <= INT32_MAX)) time = 0;
  bool ok = ANMediaItem::Save(w, context) && w.WriteDouble(144, aspect) && SaveNodeList(w, 29, objects, context) &&
            w.WriteInt64(30, Identity(editTarget)) && w.WriteInt32(31, editMode) &&
            w.WriteInt64(131, Identity(editProperty)) && w.WriteInt32(140, static_cast<int32_t>(time)) &&
            w.WriteInt32(159, backgroundKind) && SaveColorGroup(w, 32, backgroundColor) && w.BeginGroup(160) &&
            SaveGradientChunks(w, backgroundGradient) && w.EndChunk() && SavePoint(w, 36, viewOffsetX, viewOffsetY) &&
            w.WriteDouble(40, viewZoom) && w.WriteDouble(41, quality) && w.WriteByte(179, onionSkin);
  if (!ok || backgroundKind != 2) return ok;
  LByteBlock png;
  if (!EncodePngImage(backgroundImage, &png)) {
    if (context) {
      wchar_t text[512];
      FormatStringW(512, text, L"Can't encode the background image of the composition \"%s\" as PNG.", name);
      context->ReportSaveError(text);
    }
    return false;
  }
  ok = w.WriteBlob(175, png.data, png.length);
  free(png.data);
  return ok;
}

bool ANComposition::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case 144: {
      double aspect = 0;
      int32_t n = 0, d = 0;
      if (chunk.Read64(&aspect)) NearestFraction(aspect, 10000, &n, &d);
      SetAspectRatio(n, d);
      return true;
    }
    case 29:
      LoadNodeList(chunk, reinterpret_cast<ANNode**>(&objects), registry, IsObjectType);
      return true;
    case 30: {
      ANNode* n = ResolveRef(chunk, registry);
      editTarget = nullptr;
      for (ANObject* o = objects; o; o = o->NextObject())
        if (o == n) editTarget = o;
      return true;
    }
    case 31: chunk.ReadInt32(&editMode); return true;
    case 131: {
      ANNode* n = ResolveRef(chunk, registry);
      editProperty = nullptr;
      if (n && n->type >= AN_TYPE_PROPERTY_NUMBER && n->type <= AN_TYPE_PROPERTY_GRADIENT)
        for (ANObject* o = objects; o && !editProperty; o = o->NextObject())
          if (TreeHolds(o, n)) editProperty = static_cast<ANPropertyNode*>(n);
      return true;
    }
    case 140: {
      int32_t ms = 0;
      if (chunk.ReadInt32(&ms)) currentTime = ms;
      return true;
    }
    case 159: chunk.ReadInt32(&backgroundKind); return true;
    case 32:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == 33) c.Read64(&backgroundColor.red);
        if (c.tag == 34) c.Read64(&backgroundColor.green);
        if (c.tag == 35) c.Read64(&backgroundColor.blue);
      });
      return true;
    case 160:
      ForEachChild(chunk, [&](LSdfChunk& c) { LoadGradientChunk(c, &backgroundGradient); });
      return true;
    case 36: LoadPoint(chunk, &viewOffsetX, &viewOffsetY); return true;
    case 40: chunk.Read64(&viewZoom); return true;
    case 41: chunk.Read64(&quality); return true;
    case 179: chunk.ReadByte(&onionSkin); return true;
    case 39: {
      uint8_t fit = 0;
      if (chunk.ReadByte(&fit) && fit) viewZoom = 1.0;
      return true;
    }
    case 175: {
      LByteBlock png;
      if (chunk.ReadBlob(&png)) DecodePngImage(png.data, png.length, &backgroundImage);
      free(png.data);
      return true;
    }
    default: return ANMediaItem::LoadChunk(chunk, registry);
  }
}

void ANComposition::LinkSavedParents(ANNodeRegistry* registry) {
  for (ANObject* o = objects; o; o = o->NextObject()) {
    ANTransform* t = o->GetTransform();
    if (!t || !t->savedParent) continue;
    ANNode* target = registry ? registry->ResolveSavedAddress(static_cast<uint64_t>(t->savedParent)) : nullptr;
    t->parent = nullptr;
    t->savedParent = 0;
    if (!target || target->type != AN_TYPE_PROPERTY_TRANSFORM) continue;
    for (ANObject* q = objects; q; q = q->NextObject())
      if (q->GetTransform() == target) t->parent = static_cast<ANTransform*>(target);
  }
}

// ---------------------------------------------------------------- objects

bool ANObject::SaveObject(LSdfWriter& w, ANSaveContext* context) const {
  ANObject* self = const_cast<ANObject*>(this);
  ANTransform* transform = self->GetTransform();
  if (!transform || !w.WriteInt32(142, static_cast<int32_t>(objectId)) || !w.WriteString(43, name) ||
      !w.WriteInt32(44, inPoint) || !w.WriteInt32(45, start) || !w.WriteInt32(46, duration) || !w.BeginGroup(47) ||
      !transform->Save(w) || !w.EndChunk() || !SaveGroupList(w, 158, self->GetEffects()) ||
      !SaveGroupList(w, 49, self->GetMasks()) || !SavePropertyGroup(w, 50, self->GetVolume()) ||
      !w.WriteInt32(143, blendMode) || !w.WriteDouble(152, speed) || !w.WriteByte(51, isSelected) ||
      !w.WriteInt32(52, static_cast<int32_t>(flags)) || !w.WriteInt64(53, Identity(this)) || !w.BeginGroup(177))
    return false;
  for (uint32_t i = 0; i < eraserCentres.count; ++i)
    if (!SavePoint(w, 4, eraserCentres[i].x, eraserCentres[i].y)) return false;
  if (!w.EndChunk() || !w.BeginGroup(178)) return false;
  for (uint32_t i = 0; i < eraserRadii.count; ++i)
    if (!w.WriteFloat(4, eraserRadii[i])) return false;
  return w.EndChunk() && w.WriteInt32(197, static_cast<int32_t>(flipFlags)) && SaveOwnChunks(w, context);
}

bool ANObject::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case 142: chunk.Read32(&objectId); return true;
    case 43: chunk.ReadString(name); return true;
    case 44: chunk.ReadInt32(&inPoint); return true;
    case 45: chunk.ReadInt32(&start); return true;
    case 46: chunk.ReadInt32(&duration); return true;
    case 47: {
      ANTransform* t = GetTransform();
      if (t) ForEachChild(chunk, [&](LSdfChunk& c) { t->LoadChunk(c, registry); });
      return true;
    }
    case 158:
      LoadGroupList<ANEffect>(chunk, GetEffects(), registry, [] { return new ANEffect(0); });
      return true;
    case 49:
      LoadGroupList<ANMask>(chunk, GetMasks(), registry, [] { return new ANMask; });
      return true;
    case 50: LoadPropertyGroup(chunk, GetVolume(), registry); return true;
    case 143: chunk.ReadInt32(&blendMode); return true;
    case 152: chunk.Read64(&speed); return true;
    case 51: chunk.ReadByte(&isSelected); return true;
    case 52: chunk.Read32(&flags); return true;
    case 53: RegisterSelf(chunk, registry, this); return true;
    case 177:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag != 4) return;
        ANPoint p;
        LoadPoint(c, &p.x, &p.y);
        const uint32_t n = eraserCentres.count;
        if (eraserCentres.SetCount(n + 1)) eraserCentres[n] = p;
      });
      return true;
    case 178:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        float r = 0;
        if (c.tag != 4 || !c.Read32(&r)) return;
        const uint32_t n = eraserRadii.count;
        if (eraserRadii.SetCount(n + 1)) eraserRadii[n] = r;
      });
      return true;
    case 197: chunk.Read32(&flipFlags); return true;
    case 42: return true;
    default: return LoadOlderEffectList(this, chunk, registry);
  }
}

bool ANObjectComposition::SaveOwnChunks(LSdfWriter& w, ANSaveContext*) const {
  return w.WriteInt64(100, Identity(composition));
}

bool ANObjectComposition::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != 100) return ANObject::LoadChunk(chunk, registry);
  composition = nullptr;
  savedComposition = 0;
  chunk.Read64(&savedComposition);
  return true;
}

namespace {
uint16_t EmbeddedItemTag(int32_t objectType) {
  switch (objectType) {
    case AN_TYPE_OBJECT_IMAGE: return 146;
    case AN_TYPE_OBJECT_VIDEO: return 148;
    case AN_TYPE_OBJECT_SOUND: return 147;
    default: return 0;
  }
}

int32_t EmbeddedItemType(int32_t objectType) {
  switch (objectType) {
    case AN_TYPE_OBJECT_IMAGE: return AN_TYPE_MEDIA_IMAGE;
    case AN_TYPE_OBJECT_VIDEO: return AN_TYPE_MEDIA_VIDEO;
    default: return AN_TYPE_MEDIA_SOUND;
  }
}
}  // namespace

bool ANObjectMedia::SaveOwnChunks(LSdfWriter& w, ANSaveContext* context) const {
  if (!item) return true;
  return w.BeginGroup(EmbeddedItemTag(type)) && item->Save(w, context) && w.EndChunk();
}

bool ANObjectMedia::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag == 74 && type == AN_TYPE_OBJECT_IMAGE) {
    // Older files: a reference to a project image whose copy is embedded.
    ANNode* n = ResolveRef(chunk, registry);
    if (n && n->type == AN_TYPE_MEDIA_IMAGE) {
      ANMediaItem* copy = static_cast<ANMediaItem*>(n)->Copy();
      if (copy) {
        delete item;
        item = copy;
      }
    }
    return true;
  }
  if (chunk.tag != EmbeddedItemTag(type)) return ANObject::LoadChunk(chunk, registry);
  if (!item) item = NewMediaItem(EmbeddedItemType(type));
  if (!item) return true;
  UnregisteredLoad inner(registry);
  ForEachChild(chunk, [&](LSdfChunk& c) { item->LoadChunk(c, &inner); });
  return true;
}

bool ANObjectShape::SaveOwnChunks(LSdfWriter& w, ANSaveContext*) const {
  ANObjectShape* self = const_cast<ANObjectShape*>(this);
  ANPropertyGradient* gradient = self->GetFillGradient();
  return gradient && w.WriteInt32(168, shapeKind) && SavePropertyGroup(w, 75, self->GetFillColor()) &&
         SavePropertyGroup(w, 169, gradient) && SaveGradientStops(w, gradient->track.value) &&
         SavePropertyGroup(w, 76, self->GetShapePath()) && SaveOutlineGroup(w, 77, self);
}

bool ANObjectShape::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case 168: chunk.ReadInt32(&shapeKind); return true;
    case 75: LoadPropertyGroup(chunk, GetFillColor(), registry); return true;
    case 169: LoadPropertyGroup(chunk, GetFillGradient(), registry); return true;
    case 165:
      if (ANPropertyGradient* g = GetFillGradient()) LoadGradientStops(chunk, &g->track.value);
      return true;
    case 76: LoadPropertyGroup(chunk, GetShapePath(), registry); return true;
    case 77: LoadOutlineGroup(chunk, this, registry); return true;
    default: return ANObject::LoadChunk(chunk, registry);
  }
}

// ----------------------------------------------------------- text objects

namespace {
// The text animation's values by chunk tag, for each kind: 1 spacing
// (125, 128, 129), 2 (125), 3 wave (125, 126, 127).
struct AnimationValue {
  uint16_t tag;
  int32_t id;
  int32_t kinds;  // bit k: written for kind k
};
const AnimationValue kAnimationValues[] = {
    {192, 125, 2 | 4 | 8}, {193, 128, 2}, {194, 129, 2}, {195, 126, 8}, {196, 127, 8}};

}  // namespace

bool ANObjectText::SaveOwnChunks(LSdfWriter& w, ANSaveContext*) const {
  ANObjectText* self = const_cast<ANObjectText*>(this);
  ANPropertyText* text = self->GetText();
  if (!text || !w.WriteByte(141, nameFixed) || !w.BeginGroup(82) || !text->SaveText(w) || !w.EndChunk() ||
      !w.WriteInt32(170, fillKind) || !SavePropertyGroup(w, 83, self->GetTextColor()) ||
      !SavePropertyGroup(w, 171, self->GetFillGradient()) || !w.BeginGroup(84) || !w.WriteString(85, font.face) ||
      !w.WriteFloat(86, font.size) || !w.WriteInt32(87, font.style) || !w.EndChunk() || !w.BeginGroup(88) ||
      !w.WriteInt32(89, paragraph.alignment) || !w.WriteInt32(90, paragraph.values[0]) ||
      !w.WriteInt32(91, paragraph.values[1]) || !w.WriteInt32(92, paragraph.values[2]) ||
      !w.WriteByte(93, paragraph.flag) || !w.EndChunk() || !SaveOutlineGroup(w, 94, self) || !w.BeginGroup(190) ||
      !w.WriteInt32(191, animationKind))
    return false;
  for (const AnimationValue& v : kAnimationValues) {
    if (animationKind < 0 || animationKind > 3 || !(v.kinds & (1 << animationKind))) continue;
    if (!SavePropertyGroup(w, v.tag, self->GetTextAnimationValue(v.id))) return false;
  }
  return w.EndChunk();
}

bool ANObjectText::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case 141: chunk.ReadByte(&nameFixed); return true;
    case 82: {
      ANPropertyText* text = GetText();
      if (!text) return true;
      if (chunk.type == L_SDF_GROUP)
        ForEachChild(chunk, [&](LSdfChunk& c) { text->LoadChunkText(c, registry); });
      else
        LoadPropertyGroup(chunk, text, registry);
      return true;
    }
    case 170: chunk.ReadInt32(&fillKind); return true;
    case 83: LoadPropertyGroup(chunk, GetTextColor(), registry); return true;
    case 171: LoadPropertyGroup(chunk, GetFillGradient(), registry); return true;
    case 84:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == 85) c.ReadString(font.face);
        if (c.tag == 86) c.Read32(&font.size);
        if (c.tag == 87) c.ReadInt32(&font.style);
      });
      return true;
    case 88:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == 89) c.ReadInt32(&paragraph.alignment);
        if (c.tag >= 90 && c.tag <= 92) c.ReadInt32(&paragraph.values[c.tag - 90]);
        if (c.tag == 93) c.ReadByte(&paragraph.flag);
      });
      return true;
    case 94: LoadOutlineGroup(chunk, this, registry); return true;
    case 190:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == 191) c.ReadInt32(&animationKind);
        for (const AnimationValue& v : kAnimationValues)
          if (c.tag == v.tag) LoadPropertyGroup(c, GetTextAnimationValue(v.id), registry);
      });
      return true;
    default: return ANObject::LoadChunk(chunk, registry);
  }
}

// ---------------------------------------------------------------- effects

// The effect's own property id (157) goes first, so that the node keeps its
// identity within the object across saves and undo snapshots; readers that
// know only 134, 135, 151 and 136 skip it.
bool ANEffect::Save(LSdfWriter& w) const {
  return ANPropertyNode::Save(w) && w.WriteInt32(134, effectId) && w.WriteByte(135, selected) &&
         w.WriteByte(151, enabled) && SaveNodeList(w, 136, children, nullptr);
}

bool ANEffect::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case 134: chunk.ReadInt32(&effectId); return true;
    case 135: chunk.ReadByte(&selected); return true;
    case 151: chunk.ReadByte(&enabled); return true;
    case 136: LoadNodeList(chunk, &children, registry, IsEffectParamType); return true;
    default: return ANPropertyNode::LoadChunk(chunk, registry);
  }
}

// -------------------------------------------------------------- gradients

bool SaveGradientStops(LSdfWriter& w, const ANGradient& g) {
  if (!w.BeginGroup(165)) return false;
  for (const ANGradientColorStop* s = g.stops; s; s = s->next)
    if (!w.BeginGroup(4) || !w.WriteFloat(166, s->position) || !w.WriteInt32(167, FileColor(s->color)) ||
        !w.EndChunk())
      return false;
  return w.EndChunk();
}

bool SaveGradientChunks(LSdfWriter& w, const ANGradient& g) {
  return w.WriteFloat(161, g.fromX) && w.WriteFloat(162, g.fromY) && w.WriteFloat(163, g.toX) &&
         w.WriteFloat(164, g.toY) && w.WriteInt32(172, g.type) && SaveGradientStops(w, g);
}

void LoadGradientStops(LSdfChunk& group, ANGradient* g) {
  g->ClearStops();
  ForEachChild(group, [&](LSdfChunk& item) {
    if (item.tag != 4) return;
    float position = 0.5f;
    uint32_t color = 0;
    ForEachChild(item, [&](LSdfChunk& c) {
      if (c.tag == 166) c.Read32(&position);
      if (c.tag == 167) c.Read32(&color);
    });
    g->AppendStop(ColorFromFile(color), position);
  });
}

bool LoadGradientChunk(LSdfChunk& chunk, ANGradient* g) {
  switch (chunk.tag) {
    case 161: chunk.Read32(&g->fromX); return true;
    case 162: chunk.Read32(&g->fromY); return true;
    case 163: chunk.Read32(&g->toX); return true;
    case 164: chunk.Read32(&g->toY); return true;
    case 172: chunk.ReadInt32(&g->type); return true;
    case 165: LoadGradientStops(chunk, g); return true;
    default: return false;
  }
}
