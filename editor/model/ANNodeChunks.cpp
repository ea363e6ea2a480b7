// The chunks of media items, compositions, objects and effects in project
// files, and the construction of nodes from item wrappers.
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "gen/LPath.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "image/LPngCodec.h"
#include "model/ANFileTags.h"
#include "model/ANLegacy.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"

namespace {

// The address serves purely as an identity inside the file: a node writes its own, a reference
// writes its target's, and loading matches the two through the registry. Null becomes 0, which
// resolves to null again.
int64_t NodeAddress(const void* node) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(node)); }

// Items embedded in objects and audio tracks of videos are loaded through
// this: nothing points to them, and a later chunk may replace them, so their
// saved addresses are not entered in the reference table.
class UnregisteredLoad : public ANNodeRegistry {
 public:
  // The outer registry is borrowed and may be null; the wrapper lives on the stack while one
  // embedded item is read.
  explicit UnregisteredLoad(ANNodeRegistry* outer) : outer_(outer) {}
  void RegisterSavedAddress(uint64_t, ANNode*) override {}
  // Lookups and the media folder still pass through, so an embedded item resolves its references
  // and relative path exactly as a top-level one does.
  ANNode* ResolveSavedAddress(uint64_t saved) override {
    return outer_ ? outer_->ResolveSavedAddress(saved) : nullptr;
  }
  const wchar_t* MediaFolder() const override { return outer_ ? outer_->MediaFolder() : L""; }

 private:
  ANNodeRegistry* outer_;
};

// Calls f for each direct child in file order. A chunk that is no group, or has no reader, counts
// as having no children, so the loaders below need no test of their own for it. The answer of a
// LoadChunk called inside f is ignored, which is how unknown tags get skipped.
template <class F>
void ForEachChild(LSdfChunk& group, F&& f) {
  if (group.type != L_SDF_GROUP || !group.reader) return;
  for (LSdfChildIterator it(*group.reader, group); it.IsValid(); it.Next()) f(it.chunk);
}

// Maps the address the node had when it was saved to the node that now stands for it, so that
// later references can find it. Nothing is registered when the read fails.
void RegisterSelf(LSdfChunk& chunk, ANNodeRegistry* registry, ANNode* node) {
  uint64_t saved = 0;
  if (chunk.Read64(&saved) && registry) registry->RegisterSavedAddress(saved, node);
}

// Gives null for a failed read, a missing registry or an unknown address. The node found may be of
// any type and from any part of the project, so callers check its type or its place before they
// cast or keep it.
ANNode* ResolveRef(LSdfChunk& chunk, ANNodeRegistry* registry) {
  uint64_t saved = 0;
  return chunk.Read64(&saved) && registry ? registry->ResolveSavedAddress(saved) : nullptr;
}

// The filter for a composition's object list: codes 1000 to 1006.
bool IsObjectType(int32_t type) { return type >= AN_TYPE_OBJECT_COMPOSITION && type <= AN_TYPE_OBJECT_DUMMY; }

// Not a range test: point (10001), text (10003) and shape path (10004) lie between the accepted
// codes, and NewNode has no case for them. The gradient (10011) stands apart from the other value
// properties and must be named.
bool IsEffectParamType(int32_t type) {
  return type == AN_TYPE_PROPERTY_NUMBER || type == AN_TYPE_PROPERTY_COLOR || type == AN_TYPE_PROPERTY_PARAM ||
         type == AN_TYPE_PROPERTY_GRADIENT;
}

// True when target is root or lies anywhere in root's property tree.
bool TreeHolds(ANNode* root, const ANNode* target) {
  // Just addresses are compared, so target's type does not matter here.
  if (root == target) return true;
  ANNode** list = ANPropertyContainer::ChildList(root);
  // No child list means a leaf, where this branch of the search ends.
  if (!list) return false;
  for (ANNode* c = *list; c; c = c->next)
    if (TreeHolds(c, target)) return true;
  return false;
}

// 0xRRGGBB in the file, red in the low byte in memory.
int32_t FileColor(const ANColor& c) {
  // Swaps the outer bytes and keeps the middle one. Red 0x12, green 0x34, blue 0x56 is 0x563412 in
  // memory; 0x12 moves up to 0x120000, 0x3400 stays, 0x56 comes down, giving 0x123456.
  const uint32_t ref = c.ToColorRef();
  return static_cast<int32_t>(((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF));
}

ANColor ColorFromFile(uint32_t v) {
  // The same swap backwards: 0x123456 becomes 0x563412. Bits above the low 24 are masked away.
  return ANColor::FromColorRef(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}

// The stroke of a shape (group 77) and the outline of a text (group 94): the
// colour and width groups at tag + 2 and tag + 3. Tag + 1, from older files,
// switches the line off when 0: the width becomes 0 without keys.
bool SaveOutlineGroup(LSdfWriter& w, uint16_t tag, ANObject* o) {
  // The group's own tag is the base of its children's tags: a shape's group 77 holds the colour in
  // 79 and the width in 80, a text's group 94 holds them in 96 and 97. The older switch at tag + 1
  // is read but not written.
  return w.BeginGroup(tag) && SavePropertyGroup(w, tag + antag::outline::kColor, o->GetStrokeColor()) &&
         SavePropertyGroup(w, tag + antag::outline::kWidth, o->GetStrokeWidth()) && w.EndChunk();
}

void LoadOutlineGroup(LSdfChunk& group, ANObject* o, ANNodeRegistry* registry) {
  // Taken from the group itself, so one function serves shapes and texts; the children are
  // compared relative to it.
  const uint16_t tag = group.tag;
  ForEachChild(group, [&](LSdfChunk& c) {
    uint8_t drawn = 1;
    if (c.tag == tag + antag::outline::kColor) LoadPropertyGroup(c, o->GetStrokeColor(), registry);
    if (c.tag == tag + antag::outline::kWidth) LoadPropertyGroup(c, o->GetStrokeWidth(), registry);
    // Just a switch that was read and is 0 counts; a failed read or a nonzero value leaves the
    // width alone.
    const bool off = c.tag == tag + antag::outline::kOlderDrawn && c.ReadByte(&drawn) && !drawn;
    ANPropertyNumber* width = off ? o->GetStrokeWidth() : nullptr;
    if (width) {
      // The keys go as well as the value, so that an animated width cannot bring the line back.
      width->ClearKeys();
      width->track.value = 0;
    }
  });
}

// Makes an empty item for the chunks to fill. The empty paths and zero sizes are placeholders, and
// a field the file leaves out keeps them.
ANMediaItem* NewMediaItem(int32_t type) {
  switch (type) {
    case AN_TYPE_MEDIA_COMPOSITION: return ANComposition::CreateForLoading();
    case AN_TYPE_MEDIA_IMAGE: return new ANMediaImage(L"", 0, 0);
    case AN_TYPE_MEDIA_VIDEO: return new ANMediaVideo(L"", 0, 0, 0);
    case AN_TYPE_MEDIA_SOUND: return new ANMediaSound(L"", 0, 0, 0);
    default: return nullptr;
  }
}

// The list of types that can come out of an item wrapper. A code without a case here gives null
// even when the caller's filter accepts it, so a new storable type needs a case here as well as in
// the filter. Masks, lists and transforms have none, because objects load those into lists and
// slots of their own.
ANNode* NewNode(int32_t type) {
  switch (type) {
    case AN_TYPE_MEDIA_COMPOSITION:
    case AN_TYPE_MEDIA_IMAGE:
    case AN_TYPE_MEDIA_VIDEO:
    case AN_TYPE_MEDIA_SOUND: return NewMediaItem(type);
    case AN_TYPE_OBJECT_COMPOSITION: return new ANObjectComposition(nullptr);
    case AN_TYPE_OBJECT_IMAGE:
    case AN_TYPE_OBJECT_VIDEO: return new ANObjectMedia(type, nullptr);
    case AN_TYPE_OBJECT_SOUND: {
      // A sound object starts with a sound of 44,100 Hz and 2 channels,
      // which the file's own values then replace.
      ANObjectMedia* o = new ANObjectMedia(type, nullptr);
      // ANObjectMedia::LoadChunk fills an item that is already there, so these values also remain
      // when the file holds no embedded sound or leaves out one of the fields.
      if (o) o->item = new ANMediaSound(L"", 44100, 2, 0);
      return o;
    }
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

// Chooses the cast by type code, which is sound because NewNode picked the class from that same
// code. Media items must be handled first: they are not property nodes, and the last branch treats
// whatever remains, objects and effects, as ANPropertyNode.
void LoadNodeBody(ANNode* node, LSdfChunk& body, ANNodeRegistry* registry) {
  if (node->type >= AN_TYPE_MEDIA_COMPOSITION && node->type <= AN_TYPE_MEDIA_SOUND) {
    ANMediaItem* item = static_cast<ANMediaItem*>(node);
    ForEachChild(body, [&](LSdfChunk& c) { item->LoadChunk(c, registry); });
    return;
  }
  // The gradient is named separately because IsValueProperty stops at 10005 and the gradient is
  // 10011.
  if (ANNode::IsValueProperty(node) || node->type == AN_TYPE_PROPERTY_GRADIENT) {
    LoadPropertyGroupTakingId(body, static_cast<ANProperty*>(node), registry);
    return;
  }
  ANPropertyNode* p = static_cast<ANPropertyNode*>(node);
  ForEachChild(body, [&](LSdfChunk& c) { p->LoadChunk(c, registry); });
}

// Like the other save functions here, one chain that stops at the first failed write. The false
// result travels up through the callers, and a group that was open at that moment is not closed.
bool SaveVideoFormat(LSdfWriter& w, const ANVideoFormat& f) {
  const LImageInfo& i = f.frameFormat;
  return w.BeginGroup(antag::media::kVideoFormat) && w.WriteInt32(antag::videoformat::kPixelFormat, i.format) &&
         w.WriteInt32(antag::videoformat::kWidth, i.width) && w.WriteInt32(antag::videoformat::kHeight, i.height) &&
         w.WriteInt32(antag::videoformat::kStride0, i.stride0) &&
         w.WriteInt32(antag::videoformat::kStride1, i.stride1) &&
         w.WriteInt32(antag::videoformat::kStride2, i.stride2) &&
         w.WriteDouble(antag::videoformat::kFrameRate, f.frameRate) &&
         w.WriteInt32(antag::videoformat::kAspectNumerator, i.aspectNumerator) &&
         w.WriteInt32(antag::videoformat::kAspectDenominator, i.aspectDenominator) && w.EndChunk();
}

void LoadVideoFormat(LSdfChunk& group, ANVideoFormat* f) {
  *f = ANVideoFormat();
  // The format was reset just above, so a field missing from the group has its default, not a
  // value left from before.
  LImageInfo& i = f->frameFormat;
  ForEachChild(group, [&](LSdfChunk& c) {
    switch (c.tag) {
      case antag::videoformat::kPixelFormat: c.ReadInt32(&i.format); break;
      case antag::videoformat::kWidth: c.ReadInt32(&i.width); break;
      case antag::videoformat::kHeight: c.ReadInt32(&i.height); break;
      case antag::videoformat::kStride0: c.ReadInt32(&i.stride0); break;
      case antag::videoformat::kStride1: c.ReadInt32(&i.stride1); break;
      case antag::videoformat::kStride2: c.ReadInt32(&i.stride2); break;
      case antag::videoformat::kFrameRate: c.Read64(&f->frameRate); break;
      case antag::videoformat::kAspectNumerator: c.ReadInt32(&i.aspectNumerator); break;
      case antag::videoformat::kAspectDenominator: c.ReadInt32(&i.aspectDenominator); break;
      default: break;
    }
  });
}

// Channels are written as doubles and so keep their full precision, while gradient stops go
// through FileColor and keep 8 bits per channel.
bool SaveColorGroup(LSdfWriter& w, uint16_t tag, const ANColor& c) {
  return w.BeginGroup(tag) && w.WriteDouble(antag::color::kRed, c.red) &&
         w.WriteDouble(antag::color::kGreen, c.green) && w.WriteDouble(antag::color::kBlue, c.blue) && w.EndChunk();
}

bool SavePoint(LSdfWriter& w, uint16_t tag, double x, double y) {
  return w.BeginGroup(tag) && w.WriteDouble(antag::point::kX, x) && w.WriteDouble(antag::point::kY, y) && w.EndChunk();
}

// A coordinate the group leaves out keeps the value the caller passed in.
void LoadPoint(LSdfChunk& group, double* x, double* y) {
  ForEachChild(group, [&](LSdfChunk& c) {
    if (c.tag == antag::point::kX) c.Read64(x);
    if (c.tag == antag::point::kY) c.Read64(y);
  });
}

// Each child of a list group: one kListItem group per node.
template <class List>
bool SaveGroupList(LSdfWriter& w, uint16_t tag, List* list) {
  // A missing list is a failure, not an empty one, and makes the save of the whole object fail. An
  // empty list still writes its group, without items.
  if (!list || !w.BeginGroup(tag)) return false;
  for (ANNode* n = list->children; n; n = n->next)
    if (!w.BeginGroup(antag::kListItem) || !static_cast<ANPropertyNode*>(n)->Save(w) || !w.EndChunk()) return false;
  return w.EndChunk();
}

// Items here carry no type code, unlike item wrappers: the tag of the group implies the type, and
// make supplies the node. Loaded nodes are added behind whatever the list already holds, in file
// order.
template <class Node, class List, class Make>
void LoadGroupList(LSdfChunk& group, List* list, ANNodeRegistry* registry, Make make) {
  if (!list) return;
  ForEachChild(group, [&](LSdfChunk& item) {
    // Tested before make, so a foreign chunk creates no node that would then have to be freed.
    if (item.tag != antag::kListItem || item.type != L_SDF_GROUP) return;
    Node* node = make();
    if (!node) return;
    ForEachChild(item, [&](LSdfChunk& c) { node->LoadChunk(c, registry); });
    // From here on the list holds the node; AppendChild clears its link first.
    ANPropertyNode::AppendChild(node, &list->children);
  });
}

}  // namespace

// ---------------------------------------------------------- item wrappers

ANNode* ANNode::CreateFromChunk(LSdfChunk& wrapper, ANNodeRegistry* registry, ANNodeTypeFilter accept) {
  // Reads the wrapper in one pass: the type code creates the node, then the body fills it. The
  // result stays null when no usable type code came first.
  ANNode* node = nullptr;
  bool decided = false;  // a type code or a body has been met
  ForEachChild(wrapper, [&](LSdfChunk& c) {
    if (c.tag == antag::wrapper::kTypeCode && !decided) {
      // Set before the code is read and judged, so after a refused or unreadable code a second one
      // is ignored, and a node already made is not replaced and lost.
      decided = true;
      int32_t type = 0;
      if (c.ReadInt32(&type) && (!accept || accept(type))) node = NewNode(type);
    } else if (c.tag == antag::wrapper::kBody) {
      decided = true;  // a body before the type code leaves the wrapper empty
      if (node) LoadNodeBody(node, c, registry);
    }
  });
  // Must wait until the body is complete: an object may name as its parent the transform of an
  // object stored after it.
  if (node && node->type == AN_TYPE_MEDIA_COMPOSITION) static_cast<ANComposition*>(node)->LinkSavedParents(registry);
  return node;
}

// ------------------------------------------------------------ media items

bool ANMediaItem::Save(LSdfWriter& w, ANSaveContext*) const {
  // The fields common to all media items; the derived classes call this first and add their own
  // chunks behind it. The unsigned id is stored with its bits unchanged and read back with Read32.
  return w.WriteInt32(antag::media::kId, static_cast<int32_t>(itemId)) && w.WriteString(antag::media::kName, name) &&
         w.WriteInt32(antag::media::kDuration, duration) && SaveVideoFormat(w, format) &&
         w.WriteInt64(antag::media::kOwnAddress, NodeAddress(this));
}

// True means that the tag is known, not that its value could be read; after a failed read the
// loader still moves on. Derived classes try their own tags first and pass the rest down to here.
bool ANMediaItem::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::media::kId: chunk.Read32(&itemId); return true;
    case antag::media::kName: chunk.ReadString(name); return true;
    case antag::media::kDuration: chunk.ReadInt32(&duration); return true;
    case antag::media::kVideoFormat: LoadVideoFormat(chunk, &format); return true;
    case antag::media::kOwnAddress: RegisterSelf(chunk, registry, this); return true;
    default: return false;
  }
}

bool ANMediaFile::Save(LSdfWriter& w, ANSaveContext* context) const {
  if (!ANMediaItem::Save(w, context)) return false;
  // Without a save context there is no folder, and the path is written as it stands.
  const wchar_t* folder = context ? context->MediaFolder() : L"";
  wchar_t relative[L_PATH_UNITS];
  // When no relative path can be made, the line below stores the full path instead.
  if (folder[0] && MakeRelativePath(folder, relative, path)) return w.WriteString(antag::mediafile::kPath, relative);
  return w.WriteString(antag::mediafile::kPath, path);
}

bool ANMediaFile::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != antag::mediafile::kPath) return ANMediaItem::LoadChunk(chunk, registry);
  wchar_t text[L_PATH_UNITS];
  chunk.ReadString(text);
  const wchar_t* folder = registry ? registry->MediaFolder() : L"";
  // An empty text is copied, not resolved, so that an item without a path does not receive one
  // built from the folder.
  if (folder[0] && text[0])
    ResolveRelativePath(text, path, folder);
  else
    CopyStringBoundedW260(text, path);
  return true;
}

bool ANMediaSound::Save(LSdfWriter& w, ANSaveContext* context) const {
  return ANMediaFile::Save(w, context) && w.WriteInt32(antag::sound::kSampleRate, sampleRate) &&
         w.WriteInt32(antag::sound::kChannels, channels) &&
         w.WriteInt32(antag::sound::kLength, static_cast<int32_t>(length));
}

bool ANMediaSound::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  // The channel count is a single byte in memory but 32 bits in the file. Reading into a temporary
  // keeps the read from running over the neighbouring fields, and a failed read leaves the old
  // value.
  int32_t v = 0;
  switch (chunk.tag) {
    case antag::sound::kSampleRate: chunk.ReadInt32(&sampleRate); return true;
    case antag::sound::kChannels:
      if (chunk.ReadInt32(&v)) channels = static_cast<uint8_t>(v);
      return true;
    case antag::sound::kLength:
      if (chunk.ReadInt32(&v)) length = v;
      return true;
    default: return ANMediaFile::LoadChunk(chunk, registry);
  }
}

bool ANMediaVideo::Save(LSdfWriter& w, ANSaveContext* context) const {
  if (!ANMediaFile::Save(w, context)) return false;
  // The sound track is written as a complete media item inside its own group. A video without one
  // writes no group and still counts as saved.
  return !audio || (w.BeginGroup(antag::video::kAudioTrack) && audio->Save(w, context) && w.EndChunk());
}

bool ANMediaVideo::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != antag::video::kAudioTrack) return ANMediaFile::LoadChunk(chunk, registry);
  ANMediaSound* sound = new ANMediaSound(L"", 0, 0, 0);
  if (!sound) return true;
  // The track carries its own saved address like any media item; this wrapper keeps it out of the
  // reference table.
  UnregisteredLoad inner(registry);
  ForEachChild(chunk, [&](LSdfChunk& c) { sound->LoadChunk(c, &inner); });
  // Handed over after its chunks are read, so the video receives a track with its final rate,
  // channels and length.
  SetAudioTrack(sound);
  return true;
}

// ----------------------------------------------------------- compositions

ANComposition* ANComposition::CreateForLoading() {
  ANComposition* c = new ANComposition(L"", 0, 0, 0, 30);
  // Set explicitly, so a file without a background colour, or with a channel missing, loads with
  // black there whatever the constructor chose.
  if (c) c->backgroundColor = ANColor{0, 0, 0};
  return c;
}

bool ANComposition::Save(LSdfWriter& w, ANSaveContext* context) const {
  const double aspect = Aspect();
  // The time is stored as a whole number, rounded to the nearest: 41.7 becomes floor(42.2) = 42.
  double time = std::floor(currentTime + 0.5);
  // Written as a negated range test so that NaN, which fails every comparison, also becomes 0.
  // Converting NaN or a value out of range to int32_t would be undefined.
  if (!(time >= INT32_MIN && time <= INT32_MAX)) time = 0;
  // The objects must come before the edit target and the edit property: loading resolves those two
  // references as it meets them, and then searches the objects loaded so far. Swapped, both would
  // load as null.
  bool ok = ANMediaItem::Save(w, context) && w.WriteDouble(antag::composition::kAspect, aspect) &&
            SaveNodeList(w, antag::composition::kObjects, objects, context) &&
            w.WriteInt64(antag::composition::kEditTarget, NodeAddress(editTarget)) &&
            w.WriteInt32(antag::composition::kEditMode, editMode) &&
            w.WriteInt64(antag::composition::kEditProperty, NodeAddress(editProperty)) &&
            w.WriteInt32(antag::composition::kCurrentTime, static_cast<int32_t>(time)) &&
            w.WriteInt32(antag::composition::kBackgroundKind, backgroundKind) &&
            SaveColorGroup(w, antag::composition::kBackgroundColor, backgroundColor) &&
            w.BeginGroup(antag::composition::kBackgroundGradient) && SaveGradientChunks(w, backgroundGradient) &&
            w.EndChunk() && SavePoint(w, antag::composition::kViewOffset, viewOffsetX, viewOffsetY) &&
            w.WriteDouble(antag::composition::kViewZoom, viewZoom) &&
            w.WriteDouble(antag::composition::kQuality, quality) &&
            w.WriteByte(antag::composition::kOnionSkin, onionSkin);
  // Kind 2 is the one background with an image; for other kinds no image is written, even if one
  // is set.
  if (!ok || backgroundKind != 2) return ok;
  LByteBlock png;
  // A failed encoding fails the whole save instead of dropping the image silently, and leaves the
  // reason with the context when there is one.
  if (!EncodePngImage(backgroundImage, &png)) {
    if (context) {
      wchar_t text[512];
      FormatStringW(512, text, L"Can't encode the background image of the composition \"%s\" as PNG.", name);
      context->ReportSaveError(text);
    }
    return false;
  }
  ok = w.WriteBlob(antag::composition::kBackgroundImage, png.data, png.length);
  // Freed before the result is returned, so a failed write does not leak the buffer.
  free(png.data);
  return ok;
}

bool ANComposition::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::composition::kAspect: {
      // The file holds the ratio as one double, which is turned back into a fraction with a limit
      // of 10000: 1.7777... stands for 16 to 9. After a failed read SetAspectRatio receives 0 and
      // 0.
      double aspect = 0;
      int32_t n = 0, d = 0;
      if (chunk.Read64(&aspect)) NearestFraction(aspect, 10000, &n, &d);
      SetAspectRatio(n, d);
      return true;
    }
    case antag::composition::kObjects:
      // The cast lets the general node loader fill a list typed as objects. It relies on
      // IsObjectType, which refuses every other type; a looser filter would put nodes in the list
      // that are not ANObject.
      LoadNodeList(chunk, reinterpret_cast<ANNode**>(&objects), registry, IsObjectType);
      return true;
    case antag::composition::kEditTarget: {
      ANNode* n = ResolveRef(chunk, registry);
      // The reference is kept only if it is one of this composition's own objects. The search
      // compares addresses, so a node of another type or from another composition leaves the
      // target null.
      editTarget = nullptr;
      for (ANObject* o = objects; o; o = o->NextObject())
        if (o == n) editTarget = o;
      return true;
    }
    case antag::composition::kEditMode: chunk.ReadInt32(&editMode); return true;
    case antag::composition::kEditProperty: {
      ANNode* n = ResolveRef(chunk, registry);
      editProperty = nullptr;
      // The codes 10000 to 10011 are the property nodes, which makes the cast below valid.
      // TreeHolds then confirms that the property belongs to an object of this composition, and
      // the loop stops at the first object that holds it.
      if (n && n->type >= AN_TYPE_PROPERTY_NUMBER && n->type <= AN_TYPE_PROPERTY_GRADIENT)
        for (ANObject* o = objects; o && !editProperty; o = o->NextObject())
          if (TreeHolds(o, n)) editProperty = static_cast<ANPropertyNode*>(n);
      return true;
    }
    case antag::composition::kCurrentTime: {
      int32_t ms = 0;
      if (chunk.ReadInt32(&ms)) currentTime = ms;
      return true;
    }
    case antag::composition::kBackgroundKind: chunk.ReadInt32(&backgroundKind); return true;
    case antag::composition::kBackgroundColor:
      // Channels are read one by one; a missing one keeps its present value.
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == antag::color::kRed) c.Read64(&backgroundColor.red);
        if (c.tag == antag::color::kGreen) c.Read64(&backgroundColor.green);
        if (c.tag == antag::color::kBlue) c.Read64(&backgroundColor.blue);
      });
      return true;
    case antag::composition::kBackgroundGradient:
      ForEachChild(chunk, [&](LSdfChunk& c) { LoadGradientChunk(c, &backgroundGradient); });
      return true;
    case antag::composition::kViewOffset: LoadPoint(chunk, &viewOffsetX, &viewOffsetY); return true;
    case antag::composition::kViewZoom: chunk.Read64(&viewZoom); return true;
    case antag::composition::kQuality: chunk.Read64(&quality); return true;
    case antag::composition::kOnionSkin: chunk.ReadByte(&onionSkin); return true;
    case antag::composition::kOlderZoomToFit: {
      uint8_t fit = 0;
      // The older flag can just set the zoom to 1.0; when it is 0, the zoom read so far stays.
      if (chunk.ReadByte(&fit) && fit) viewZoom = 1.0;
      return true;
    }
    case antag::composition::kBackgroundImage: {
      LByteBlock png;
      // The image is replaced from the PNG bytes only when the blob could be read.
      if (chunk.ReadBlob(&png)) DecodePngImage(png.data, png.length, &backgroundImage);
      free(png.data);
      return true;
    }
    default: return ANMediaItem::LoadChunk(chunk, registry);
  }
}

// Turns the parent addresses kept by the transforms into pointers, once all objects of this
// composition are loaded. A parent may only be the transform of an object in the same composition;
// any other reference leaves the object without a parent.
void ANComposition::LinkSavedParents(ANNodeRegistry* registry) {
  // The transforms of this composition's objects, looked up once each (a
  // scan of the objects per parented object made loading quadratic).
  std::unordered_set<const ANTransform*> own;
  // This pass must finish before the next begins, since a parent may stand later in the list than
  // its child.
  for (ANObject* o = objects; o; o = o->NextObject())
    if (const ANTransform* t = o->GetTransform()) own.insert(t);
  for (ANObject* o = objects; o; o = o->NextObject()) {
    ANTransform* t = o->GetTransform();
    // A saved parent of 0 means there is nothing to link, and the present parent is left alone.
    if (!t || !t->savedParent) continue;
    ANNode* target = registry ? registry->ResolveSavedAddress(static_cast<uint64_t>(t->savedParent)) : nullptr;
    // Cleared before the target is judged, so a refused reference leaves no parent behind, and a
    // second call finds nothing more to do.
    t->parent = nullptr;
    t->savedParent = 0;
    // The type is tested before the cast; the address alone could belong to any registered node.
    if (!target || target->type != AN_TYPE_PROPERTY_TRANSFORM) continue;
    if (own.count(static_cast<ANTransform*>(target))) t->parent = static_cast<ANTransform*>(target);
  }
}

// ---------------------------------------------------------------- objects

bool ANObject::SaveObject(LSdfWriter& w, ANSaveContext* context) const {
  // The cast is there to reach getters that are not const.
  ANObject* self = const_cast<ANObject*>(this);
  ANTransform* transform = self->GetTransform();
  // One chain in which any failed write, or a missing transform, ends the save with false. The
  // object's own address goes in too, so that an edit target or another reference can find it
  // after loading.
  if (!transform || !w.WriteInt32(antag::object::kId, static_cast<int32_t>(objectId)) ||
      !w.WriteString(antag::object::kName, name) || !w.WriteInt32(antag::object::kInPoint, inPoint) ||
      !w.WriteInt32(antag::object::kStart, start) || !w.WriteInt32(antag::object::kDuration, duration) ||
      !w.BeginGroup(antag::object::kTransform) || !transform->Save(w) || !w.EndChunk() ||
      !SaveGroupList(w, antag::object::kEffects, self->GetEffects()) ||
      !SaveGroupList(w, antag::object::kMasks, self->GetMasks()) ||
      !SavePropertyGroup(w, antag::object::kVolume, self->GetVolume()) ||
      !w.WriteInt32(antag::object::kBlendMode, blendMode) || !w.WriteDouble(antag::object::kSpeed, speed) ||
      !w.WriteByte(antag::object::kSelected, isSelected) ||
      !w.WriteInt32(antag::object::kFlags, static_cast<int32_t>(flags)) ||
      !w.WriteInt64(antag::object::kOwnAddress, NodeAddress(this)) || !w.BeginGroup(antag::object::kEraserCentres))
    return false;
  // Centres and radii are written as two separate lists in index order and loaded by appending, so
  // the third centre and the third radius are again at the same index.
  for (uint32_t i = 0; i < eraserCentres.count; ++i)
    if (!SavePoint(w, antag::kListItem, eraserCentres[i].x, eraserCentres[i].y)) return false;
  if (!w.EndChunk() || !w.BeginGroup(antag::object::kEraserRadii)) return false;
  for (uint32_t i = 0; i < eraserRadii.count; ++i)
    if (!w.WriteFloat(antag::kListItem, eraserRadii[i])) return false;
  // The high-quality flag only when set, so that files of objects without it
  // keep the layout older readers know.
  return w.EndChunk() && w.WriteInt32(antag::object::kFlips, static_cast<int32_t>(flipFlags)) &&
         (!highQuality || w.WriteByte(antag::object::kHighQuality, highQuality)) && SaveOwnChunks(w, context);
}

bool ANObject::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::object::kId: chunk.Read32(&objectId); return true;
    case antag::object::kName: chunk.ReadString(name); return true;
    case antag::object::kInPoint: chunk.ReadInt32(&inPoint); return true;
    case antag::object::kStart: chunk.ReadInt32(&start); return true;
    case antag::object::kDuration: chunk.ReadInt32(&duration); return true;
    case antag::object::kTransform: {
      // Loads into the transform the object already has; no new one is made or linked.
      ANTransform* t = GetTransform();
      if (t) ForEachChild(chunk, [&](LSdfChunk& c) { t->LoadChunk(c, registry); });
      return true;
    }
    case antag::object::kEffects:
      // The new effect starts with id 0, and its own chunks then supply the real one. Masks are
      // handled the same way.
      LoadGroupList<ANEffect>(chunk, GetEffects(), registry, [] { return new ANEffect(0); });
      return true;
    case antag::object::kMasks:
      LoadGroupList<ANMask>(chunk, GetMasks(), registry, [] { return new ANMask; });
      return true;
    case antag::object::kVolume: LoadPropertyGroup(chunk, GetVolume(), registry); return true;
    case antag::object::kBlendMode: chunk.ReadInt32(&blendMode); return true;
    case antag::object::kSpeed: chunk.Read64(&speed); return true;
    case antag::object::kSelected: chunk.ReadByte(&isSelected); return true;
    case antag::object::kFlags: chunk.Read32(&flags); return true;
    case antag::object::kOwnAddress: RegisterSelf(chunk, registry, this); return true;
    case antag::object::kEraserCentres:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag != antag::kListItem) return;
        ANPoint p;
        LoadPoint(c, &p.x, &p.y);
        // The array grows by one before the point is stored. When it cannot grow, the point is
        // dropped and loading goes on.
        const uint32_t n = eraserCentres.count;
        if (eraserCentres.SetCount(n + 1)) eraserCentres[n] = p;
      });
      return true;
    case antag::object::kEraserRadii:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        float r = 0;
        // The tag is tested first, so a foreign child is not read as a radius.
        if (c.tag != antag::kListItem || !c.Read32(&r)) return;
        const uint32_t n = eraserRadii.count;
        if (eraserRadii.SetCount(n + 1)) eraserRadii[n] = r;
      });
      return true;
    case antag::object::kFlips: chunk.Read32(&flipFlags); return true;
    case antag::object::kHighQuality: chunk.ReadByte(&highQuality); return true;
    // Recognised but ignored, so that it does not reach the loader of older effect lists below.
    case antag::object::kOlderDropped: return true;
    // The last stop for tags that neither the derived class nor this one knows; the answer of the
    // older-effect loader tells the caller whether the chunk was taken.
    default: return LoadOlderEffectList(this, chunk, registry);
  }
}

bool ANObjectComposition::SaveOwnChunks(LSdfWriter& w, ANSaveContext*) const {
  // Just the reference is written; the composition itself is saved elsewhere as a media item.
  return w.WriteInt64(antag::compositionobject::kComposition, NodeAddress(composition));
}

bool ANObjectComposition::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != antag::compositionobject::kComposition) return ANObject::LoadChunk(chunk, registry);
  // The address is kept rather than resolved here, so the object may be read before the
  // composition it names. Until it is linked, composition is null; a failed read leaves the saved
  // address at 0, meaning none.
  composition = nullptr;
  savedComposition = 0;
  chunk.Read64(&savedComposition);
  return true;
}

namespace {
// Each kind of media object embeds its item under its own tag; 0 is the answer for types that
// embed nothing.
uint16_t EmbeddedItemTag(int32_t objectType) {
  switch (objectType) {
    case AN_TYPE_OBJECT_IMAGE: return antag::mediaobject::kEmbeddedImage;
    case AN_TYPE_OBJECT_VIDEO: return antag::mediaobject::kEmbeddedVideo;
    case AN_TYPE_OBJECT_SOUND: return antag::mediaobject::kEmbeddedSound;
    default: return 0;
  }
}

// Anything but image and video falls to sound, so this must be called only for the three media
// object types.
int32_t EmbeddedItemType(int32_t objectType) {
  switch (objectType) {
    case AN_TYPE_OBJECT_IMAGE: return AN_TYPE_MEDIA_IMAGE;
    case AN_TYPE_OBJECT_VIDEO: return AN_TYPE_MEDIA_VIDEO;
    default: return AN_TYPE_MEDIA_SOUND;
  }
}
}  // namespace

bool ANObjectMedia::SaveOwnChunks(LSdfWriter& w, ANSaveContext* context) const {
  // An object without an item writes no chunk and still counts as saved.
  if (!item) return true;
  return w.BeginGroup(EmbeddedItemTag(type)) && item->Save(w, context) && w.EndChunk();
}

bool ANObjectMedia::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag == antag::mediaobject::kOlderImage && type == AN_TYPE_OBJECT_IMAGE) {
    // Older files: a reference to a project image whose copy is embedded.
    ANNode* n = ResolveRef(chunk, registry);
    if (n && n->type == AN_TYPE_MEDIA_IMAGE) {
      // The object owns its item, so it takes a copy and leaves the project's image alone. The old
      // item is deleted only once the copy exists; if copying fails, the object keeps what it had.
      ANMediaItem* copy = static_cast<ANMediaItem*>(n)->Copy();
      if (copy) {
        delete item;
        item = copy;
      }
    }
    return true;
  }
  // The expected tag depends on the object's type: a video chunk inside an image object is not
  // taken here but passed to the base class.
  if (chunk.tag != EmbeddedItemTag(type)) return ANObject::LoadChunk(chunk, registry);
  // An existing item is filled further, not replaced, as with the sound that NewNode preset.
  if (!item) item = NewMediaItem(EmbeddedItemType(type));
  if (!item) return true;
  UnregisteredLoad inner(registry);
  ForEachChild(chunk, [&](LSdfChunk& c) { item->LoadChunk(c, &inner); });
  return true;
}

bool ANObjectShape::SaveOwnChunks(LSdfWriter& w, ANSaveContext*) const {
  ANObjectShape* self = const_cast<ANObjectShape*>(this);
  ANPropertyGradient* gradient = self->GetFillGradient();
  // The null test comes first because the stops are read through the gradient further on. A solid
  // fill writes no fill kind, so a missing chunk stands for solid. The stops follow in a group of
  // their own, beside the gradient property's group.
  return gradient && w.WriteInt32(antag::shape::kShapeKind, shapeKind) &&
         (fillKind == AN_SHAPE_FILL_SOLID || w.WriteInt32(antag::shape::kFillKind, fillKind)) &&
         SavePropertyGroup(w, antag::shape::kFillColor, self->GetFillColor()) &&
         SavePropertyGroup(w, antag::shape::kFillGradient, gradient) && SaveGradientStops(w, gradient->track.value) &&
         SavePropertyGroup(w, antag::shape::kPath, self->GetShapePath()) &&
         SaveOutlineGroup(w, antag::shape::kStroke, self);
}

bool ANObjectShape::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::shape::kShapeKind: chunk.ReadInt32(&shapeKind); return true;
    case antag::shape::kFillKind: chunk.ReadInt32(&fillKind); return true;
    case antag::shape::kFillColor: LoadPropertyGroup(chunk, GetFillColor(), registry); return true;
    case antag::shape::kFillGradient: LoadPropertyGroup(chunk, GetFillGradient(), registry); return true;
    case antag::shape::kFillGradientStops:
      // Goes straight into the property's unkeyed value, replacing the stops it had.
      if (ANPropertyGradient* g = GetFillGradient()) LoadGradientStops(chunk, &g->track.value);
      return true;
    case antag::shape::kPath: LoadPropertyGroup(chunk, GetShapePath(), registry); return true;
    case antag::shape::kStroke: LoadOutlineGroup(chunk, this, registry); return true;
    default: return ANObject::LoadChunk(chunk, registry);
  }
}

// ----------------------------------------------------------- text objects

namespace {
// The text animation's values by chunk tag, for each kind: 1 spacing
// (125, 128, 129), 2 (125), 3 wave (125, 126, 127).
struct AnimationValue {
  // The chunk tag under which the value is written inside the animation group.
  uint16_t tag;
  // The id by which the text object is asked for the property.
  int32_t id;
  int32_t kinds;  // bit k: written for kind k
};
// The masks add up bits by kind: 2 is kind 1, 4 is kind 2, 8 is kind 3. The amount's 2 | 4 | 8 =
// 14 covers all three, the two spacings belong to kind 1 alone and the two wave sizes to kind 3.
const AnimationValue kAnimationValues[] = {{antag::textanimation::kAmount, anprop::kTextAnimation, 2 | 4 | 8},
                                           {antag::textanimation::kMinimumSpacing, anprop::kMinimumSpacing, 2},
                                           {antag::textanimation::kMaximumSpacing, anprop::kMaximumSpacing, 2},
                                           {antag::textanimation::kWaveWidth, anprop::kWaveWidth, 8},
                                           {antag::textanimation::kWaveHeight, anprop::kWaveHeight, 8}};

}  // namespace

bool ANObjectText::SaveOwnChunks(LSdfWriter& w, ANSaveContext*) const {
  ANObjectText* self = const_cast<ANObjectText*>(this);
  ANPropertyText* text = self->GetText();
  // Ends with the animation group still open and its kind written; the loop below adds the values
  // and the last line closes the group.
  if (!text || !w.WriteByte(antag::text::kNameFixed, nameFixed) || !w.BeginGroup(antag::text::kText) ||
      !text->SaveText(w) || !w.EndChunk() || !w.WriteInt32(antag::text::kFillKind, fillKind) ||
      !SavePropertyGroup(w, antag::text::kTextColor, self->GetTextColor()) ||
      !SavePropertyGroup(w, antag::text::kFillGradient, self->GetFillGradient()) || !w.BeginGroup(antag::text::kFont) ||
      !w.WriteString(antag::font::kFace, font.face) || !w.WriteFloat(antag::font::kSize, font.size) ||
      !w.WriteInt32(antag::font::kStyle, font.style) || !w.EndChunk() || !w.BeginGroup(antag::text::kParagraph) ||
      !w.WriteInt32(antag::paragraph::kAlignment, paragraph.alignment) ||
      !w.WriteInt32(antag::paragraph::kValue0, paragraph.values[0]) ||
      !w.WriteInt32(antag::paragraph::kValue1, paragraph.values[1]) ||
      !w.WriteInt32(antag::paragraph::kValue2, paragraph.values[2]) ||
      !w.WriteByte(antag::paragraph::kFlag, paragraph.flag) || !w.EndChunk() ||
      !SaveOutlineGroup(w, antag::text::kOutline, self) || !w.BeginGroup(antag::text::kAnimation) ||
      !w.WriteInt32(antag::textanimation::kKind, animationKind))
    return false;
  for (const AnimationValue& v : kAnimationValues) {
    // The range is tested before the shift, so the shift count stays within 0 to 3. Kind 3 gives 1
    // << 3 = 8 and selects the amount, the wave width and the wave height. Kind 0 gives 1, which
    // no entry has, so just the kind is written.
    if (animationKind < 0 || animationKind > 3 || !(v.kinds & (1 << animationKind))) continue;
    if (!SavePropertyGroup(w, v.tag, self->GetTextAnimationValue(v.id))) return false;
  }
  return w.EndChunk();
}

bool ANObjectText::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::text::kNameFixed: chunk.ReadByte(&nameFixed); return true;
    case antag::text::kText: {
      ANPropertyText* text = GetText();
      if (!text) return true;
      // Two forms are accepted: a group, as SaveOwnChunks writes it, whose children go to the text
      // one by one, or a plain chunk, which is handed to the general property loader.
      if (chunk.type == L_SDF_GROUP) {
        ForEachChild(chunk, [&](LSdfChunk& c) { text->LoadChunkText(c, registry); });
        text->id = anprop::kText;  // the slot's id, as LoadPropertyGroup keeps it
      } else {
        LoadPropertyGroup(chunk, text, registry);
      }
      return true;
    }
    case antag::text::kFillKind: chunk.ReadInt32(&fillKind); return true;
    case antag::text::kTextColor: LoadPropertyGroup(chunk, GetTextColor(), registry); return true;
    case antag::text::kFillGradient: LoadPropertyGroup(chunk, GetFillGradient(), registry); return true;
    case antag::text::kFont:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == antag::font::kFace) c.ReadString(font.face);
        if (c.tag == antag::font::kSize) c.Read32(&font.size);
        if (c.tag == antag::font::kStyle) c.ReadInt32(&font.style);
      });
      return true;
    case antag::text::kParagraph:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == antag::paragraph::kAlignment) c.ReadInt32(&paragraph.alignment);
        // The three value tags must stay consecutive, since the index is the distance from the
        // first: kValue0 gives 0 and kValue2 gives 2. The range test keeps the index inside the
        // array.
        if (c.tag >= antag::paragraph::kValue0 && c.tag <= antag::paragraph::kValue2)
          c.ReadInt32(&paragraph.values[c.tag - antag::paragraph::kValue0]);
        if (c.tag == antag::paragraph::kFlag) c.ReadByte(&paragraph.flag);
      });
      return true;
    case antag::text::kOutline: LoadOutlineGroup(chunk, this, registry); return true;
    case antag::text::kAnimation:
      ForEachChild(chunk, [&](LSdfChunk& c) {
        if (c.tag == antag::textanimation::kKind) c.ReadInt32(&animationKind);
        // Values are matched by tag without regard to the kind, so they load correctly whether the
        // kind is read before or after them.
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
  // The parameters are saved without a context, so a failure there returns false without a
  // recorded reason.
  return ANPropertyNode::Save(w) && w.WriteInt32(antag::effect::kEffectId, effectId) &&
         w.WriteByte(antag::effect::kSelected, selected) && w.WriteByte(antag::effect::kEnabled, enabled) &&
         SaveNodeList(w, antag::effect::kParameters, children, nullptr);
}

bool ANEffect::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::effect::kEffectId: chunk.ReadInt32(&effectId); return true;
    case antag::effect::kSelected: chunk.ReadByte(&selected); return true;
    case antag::effect::kEnabled: chunk.ReadByte(&enabled); return true;
    // The filter keeps out types that effects do not hold as parameters, before any node is made
    // for them.
    case antag::effect::kParameters: LoadNodeList(chunk, &children, registry, IsEffectParamType); return true;
    // The property id written by the base class comes back through here.
    default: return ANPropertyNode::LoadChunk(chunk, registry);
  }
}

// -------------------------------------------------------------- gradients

bool SaveGradientStopChunks(const ANGradientColorStop& stop, LSdfWriter& w) {
  // The position is stored as a float and the colour packed into 24 bits.
  return w.WriteFloat(antag::gradientstop::kPosition, stop.position) &&
         w.WriteInt32(antag::gradientstop::kColor, FileColor(stop.color));
}

bool LoadGradientStopChunk(LSdfChunk& chunk, ANGradientColorStop* stop) {
  switch (chunk.tag) {
    case antag::gradientstop::kPosition: chunk.Read32(&stop->position); return true;
    case antag::gradientstop::kColor: {
      uint32_t color = 0;
      // A failed read leaves the stop's colour as it was.
      if (chunk.Read32(&color)) stop->color = ColorFromFile(color);
      return true;
    }
    default: return false;
  }
}

// Writes one list item per stop, in list order. Used both for a shape's separate stops group and
// as the last part of a complete gradient; a gradient without stops writes an empty group.
bool SaveGradientStops(LSdfWriter& w, const ANGradient& g) {
  if (!w.BeginGroup(antag::gradient::kStops)) return false;
  for (const ANGradientColorStop* s = g.stops; s; s = s->next)
    if (!w.BeginGroup(antag::kListItem) || !SaveGradientStopChunks(*s, w) || !w.EndChunk()) return false;
  return w.EndChunk();
}

bool SaveGradientChunks(LSdfWriter& w, const ANGradient& g) {
  return w.WriteFloat(antag::gradient::kFromX, g.fromX) && w.WriteFloat(antag::gradient::kFromY, g.fromY) &&
         w.WriteFloat(antag::gradient::kToX, g.toX) && w.WriteFloat(antag::gradient::kToY, g.toY) &&
         w.WriteInt32(antag::gradient::kType, g.type) && SaveGradientStops(w, g);
}

void LoadGradientStops(LSdfChunk& group, ANGradient* g) {
  // The file's stops replace the present ones; without this, loading into a gradient that already
  // has stops would mix both sets.
  g->ClearStops();
  ForEachChild(group, [&](LSdfChunk& item) {
    if (item.tag != antag::kListItem) return;
    ANGradientColorStop stop;
    // A stop whose chunk names no position lands in the middle.
    stop.position = 0.5f;
    ForEachChild(item, [&](LSdfChunk& c) { LoadGradientStopChunk(c, &stop); });
    g->AppendStop(stop.color, stop.position);
  });
}

// Takes one chunk at a time, so a gradient can be read from any group that holds these tags.
// Fields that do not appear keep their values, and an unknown tag returns false without touching
// the gradient.
bool LoadGradientChunk(LSdfChunk& chunk, ANGradient* g) {
  switch (chunk.tag) {
    case antag::gradient::kFromX: chunk.Read32(&g->fromX); return true;
    case antag::gradient::kFromY: chunk.Read32(&g->fromY); return true;
    case antag::gradient::kToX: chunk.Read32(&g->toX); return true;
    case antag::gradient::kToY: chunk.Read32(&g->toY); return true;
    case antag::gradient::kType: chunk.ReadInt32(&g->type); return true;
    case antag::gradient::kStops: LoadGradientStops(chunk, g); return true;
    default: return false;
  }
}
