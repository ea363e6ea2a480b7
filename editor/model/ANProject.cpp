/*
 * Builds and edits the in-memory project: a linked list of media items, in which each composition
 * holds a linked list of objects of its own. An object made from a media file carries a copy of
 * that item, while an object made from a composition points at the composition itself.
 * ObjectShowsItem therefore matches files by kind and path but compositions by identity, and the
 * project-wide duration limit, usage count and removal all rest on it. Lists own their members, so
 * an object or item is unlinked before it is destroyed on its own.
 */
#include "model/ANProject.h"

#include <cwchar>

#include "gen/LPath.h"
#include "gen/LString.h"
#include "media/LMediaFormat.h"

ANMediaItem::ANMediaItem(int32_t kind) : ANNode(kind), itemId(NextNodeId()) { name[0] = 0; }

ANMediaItem::ANMediaItem(const ANMediaItem& other)
    : ANNode(other),
      itemId(NextNodeId()),
      duration(other.duration),
      format(other.format) {
  CopyStringBoundedW260(other.name, name);
}

void ANMediaItem::SetName(const wchar_t* text) { CopyStringBoundedW260(text, name); }

ANMediaFile::ANMediaFile(int32_t kind, const wchar_t* filePath) : ANMediaItem(kind) {
  CopyStringBoundedW260(filePath, path);
  // Taken from the stored path rather than the argument, so the path must be filled first.
  GetFileBaseName(path, name);
}

ANMediaFile::ANMediaFile(const ANMediaFile& other) : ANMediaItem(other) {
  CopyStringBoundedW260(other.path, path);
}

ANObject* ANMediaFile::CreateObject() {
  // The new object gets its own copy, so later changes to this item don't reach it. The copy is
  // deleted here only when no object could take it over.
  ANMediaItem* copy = Copy();
  if (!copy) return nullptr;
  const int32_t kind = type == AN_TYPE_MEDIA_IMAGE   ? AN_TYPE_OBJECT_IMAGE
                       : type == AN_TYPE_MEDIA_VIDEO ? AN_TYPE_OBJECT_VIDEO
                                                     : AN_TYPE_OBJECT_SOUND;
  ANObjectMedia* o = new ANObjectMedia(kind, copy);
  if (!o) delete copy;
  return o;
}

ANMediaImage::ANMediaImage(const wchar_t* filePath, int width, int height)
    : ANMediaFile(AN_TYPE_MEDIA_IMAGE, filePath) {
  // A still picture has no length of its own; 5000 ms is also the shortest duration MakeForMedia
  // gives a composition.
  duration = 5000;
  LImageInfo frame;
  frame.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  format.InitFromFrameFormat(frame, 30);
}

int32_t ANMediaSound::FramesToMs(int64_t frames, int32_t rate) {
  if (rate <= 0 || frames <= 0) return 0;
  // A length beyond what a 32-bit duration holds (a damaged file) gives the
  // longest duration instead of a wrapped one.
  const int64_t seconds = frames / rate;
  // The whole seconds are checked before they are multiplied. At exactly 2147483 seconds the
  // remainder can still push the sum past the 32-bit limit, hence the second check on the result.
  if (seconds > INT32_MAX / 1000) return INT32_MAX;
  // Splitting off whole seconds avoids multiplying the full frame count by 1000. 100000 frames at
  // 44100 give 2 seconds and 11800 frames left over, which is 2000 + 267 = 2267 ms, rounded down.
  const int64_t ms = seconds * 1000 + (frames % rate) * 1000 / rate;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

ANMediaSound::ANMediaSound(const wchar_t* filePath, int32_t rate, uint8_t channelCount,
                           int64_t frames)
    : ANMediaFile(AN_TYPE_MEDIA_SOUND, filePath), sampleRate(rate), channels(channelCount),
      length(frames) {
  duration = FramesToMs(frames, rate);
}

ANMediaVideo::ANMediaVideo(const wchar_t* filePath, int width, int height, int32_t durationMs)
    : ANMediaFile(AN_TYPE_MEDIA_VIDEO, filePath) {
  LImageInfo frame;
  frame.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  format.InitFromFrameFormat(frame, 30);
  duration = durationMs;
}

ANMediaVideo::ANMediaVideo(const ANMediaVideo& other) : ANMediaFile(other), index(other.index) {
  // The destructor deletes the track, so two items must not hold the same one; the packet index is
  // shared instead.
  if (other.audio) audio = new ANMediaSound(*other.audio);
  CopyStringBoundedW260(other.mediaPath, mediaPath);
}

ANMediaVideo::~ANMediaVideo() { delete audio; }

void ANMediaVideo::SetAudioTrack(ANMediaSound* sound) {
  // Setting the current track again must do nothing, or the track would be deleted and then kept.
  if (sound == audio) return;
  delete audio;
  audio = sound;
}

// Compositions.

ANComposition::ANComposition(const wchar_t* compositionName, int32_t durationMs,
                             int32_t aspectNum, int32_t aspectDen, double rate)
    : ANMediaItem(AN_TYPE_MEDIA_COMPOSITION) {
  SetName(compositionName);
  duration = durationMs;
  format.frameRate = rate;
  SetAspectRatio(aspectNum, aspectDen);
}

ANComposition::ANComposition(const ANComposition& other)
    : ANMediaItem(other),
      aspectNumerator(other.aspectNumerator),
      aspectDenominator(other.aspectDenominator),
      backgroundKind(other.backgroundKind),
      backgroundColor(other.backgroundColor),
      backgroundGradient(other.backgroundGradient),
      currentTime(other.currentTime),
      viewOffsetX(other.viewOffsetX),
      viewOffsetY(other.viewOffsetY),
      viewZoom(other.viewZoom),
      quality(other.quality),
      onionSkin(other.onionSkin) {
  // The background picture's pixels, when it has any (a failed copy leaves
  // the copy without a picture).
  backgroundImage.Assign(other.backgroundImage);
  // Clone every object, remembering which clone stands for which original.
  const int n = other.ObjectCount();
  // Parallel arrays: a clone stands at the same position as its original. If either can't be
  // allocated, the copy is left without objects.
  LArray<ANObject*> originals;
  LArray<ANObject*> clones;
  if (!originals.SetCount(n) || !clones.SetCount(n)) return;
  int made = 0;
  for (ANObject* o = other.objects; o; o = o->NextObject()) {
    ANObject* c = static_cast<ANObject*>(ANNode::Clone(o));
    // An object that can't be cloned is left out, and made does not advance, so the pairs stay
    // aligned.
    if (!c) continue;
    originals[made] = o;
    clones[made] = c;
    ++made;
    AppendObject(c);
  }
  // Runs after the loop because a parent may stand later in the list than its child, so its clone
  // might not exist earlier.
  RepointParentLinks(originals.data, clones.data, static_cast<uint32_t>(made), [](ANTransform*) {});
}

ANComposition::~ANComposition() {
  while (objects) {
    ANObject* o = objects;
    objects = o->NextObject();
    delete o;
  }
}

ANObject* ANComposition::CreateObject() { return new ANObjectComposition(this); }

ANComposition* ANComposition::MakeForMedia(ANMediaItem* const* items, int count) {
  // Only the first item must exist, since it gives the name; null entries after it are skipped.
  if (!items || count <= 0 || !items[0]) return nullptr;
  wchar_t text[260];
  swprintf(text, 260, L"%ls Composition", items[0]->name);
  int32_t longest = 5000;
  for (int i = 0; i < count; ++i)
    if (items[i] && items[i]->duration > longest) longest = items[i]->duration;
  return new ANComposition(text, longest, 16, 9, 30);
}

void ANComposition::SetAspectRatio(int32_t numerator, int32_t denominator) {
  LRational r{numerator, denominator};
  ReduceFraction(&r);
  aspectNumerator = r.num;
  aspectDenominator = r.den;
}

void ANComposition::SetViewZoom(double zoom) {
  // Offsets grow with the zoom: going from 1 to 2 turns an offset of 30 into 60. With a current
  // zoom of 0 there is no ratio, so they stay as they are.
  if (viewZoom != 0) {
    viewOffsetX *= zoom / viewZoom;
    viewOffsetY *= zoom / viewZoom;
  }
  viewZoom = zoom;
}

void ANComposition::SetDuration(int32_t ms) {
  duration = ms;
  // Only shortens: a longer composition leaves its objects' durations alone.
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o->duration > ms) o->duration = ms;
}

void ANComposition::AppendObject(ANObject* object) {
  ANPropertyNode::AppendChild(object, reinterpret_cast<ANNode**>(&objects));
}

bool ANComposition::UnlinkObject(ANObject* object) {
  // Points at the pointer that leads to the object, so the head needs no case of its own.
  ANObject** link = &objects;
  while (*link && *link != object) link = reinterpret_cast<ANObject**>(&(*link)->next);
  if (!*link) return false;
  *link = object->NextObject();
  // Cut off from the rest of the list, so the object can be appended elsewhere without bringing
  // its old followers along.
  object->next = nullptr;
  ForgetObject(object);
  return true;
}

int ANComposition::ObjectCount() const {
  int n = 0;
  for (ANObject* o = objects; o; o = o->NextObject()) ++n;
  return n;
}

// The project.

ANProject::~ANProject() {
  while (items) {
    ANMediaItem* i = items;
    items = i->NextItem();
    delete i;
  }
}

void ANProject::AppendItem(ANMediaItem* item) { ANPropertyNode::AppendChild(item, reinterpret_cast<ANNode**>(&items)); }

bool ANProject::Contains(const ANMediaItem* item) const {
  for (ANMediaItem* i = items; i; i = i->NextItem())
    if (i == item) return true;
  return false;
}

void ANProject::SetActiveComposition(ANMediaItem* item) {
  // The type is read before the list is searched, so the item must be null or still alive. An item
  // that doesn't qualify clears the active composition instead of keeping the previous one.
  active = (item && item->type == AN_TYPE_MEDIA_COMPOSITION && Contains(item))
               ? static_cast<ANComposition*>(item)
               : nullptr;
}

void ANProject::MakeCompositionName(wchar_t* out) const {
  // Tries numbers upwards and so fills gaps: with "Composition 1" and "Composition 3" present the
  // result is "Composition 2". The comparison is case-sensitive.
  for (int n = 1;; ++n) {
    swprintf(out, 260, L"Composition %d", n);
    bool used = false;
    for (ANMediaItem* i = items; i && !used; i = i->NextItem()) used = wcscmp(i->name, out) == 0;
    if (!used) return;
  }
}

bool ObjectShowsItem(ANObject* object, const ANMediaItem* item) {
  if (!object || !item) return false;
  if (object->type == AN_TYPE_OBJECT_COMPOSITION)
    return static_cast<ANObjectComposition*>(object)->composition == item;
  ANMediaItem* embedded = object->GetMediaItem();
  // Equal kinds other than composition are what allow both casts to a media file below.
  if (!embedded || embedded->type != item->type || item->type == AN_TYPE_MEDIA_COMPOSITION)
    return false;
  // Paths are compared without regard to case.
  return _wcsicmp(static_cast<ANMediaFile*>(embedded)->path,
                  static_cast<const ANMediaFile*>(item)->path) == 0;
}

void ANProject::SetCompositionDuration(ANComposition* c, int32_t ms) {
  if (!c || !Contains(c)) return;
  // Read before SetDuration overwrites it.
  const int32_t old = c->duration;
  c->SetDuration(ms);
  if (ms >= old) return;
  // Every object that shows the composition, in every composition.
  ForEachObject([&](ANObject* o) {
    if (!ObjectShowsItem(o, c)) return;
    // An in-point past the new end leaves no content: duration 0, never
    // a negative one.
    const int64_t left = int64_t(ms) - o->inPoint;
    // With a new duration of 4000, an in-point of 1500 allows 2500 ms. The difference is taken in
    // 64 bits because a negative in-point could carry it past the 32-bit range.
    const int32_t limit = left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : int32_t(left);
    if (o->duration > limit) o->duration = limit;
  });
}

bool ANProject::CollectUsedMedia(LArray<ANMediaItem*>* out) const {
  // The pointers still belong to the objects, and a file shown by several objects appears once for
  // each. When memory runs out, the result is false and the list keeps what was gathered so far.
  out->SetCount(0);
  return ForEachObject([out](ANObject* o) {
    ANMediaItem* m = o->type == AN_TYPE_OBJECT_COMPOSITION ? nullptr : o->GetMediaItem();
    if (!m) return true;
    const uint32_t n = out->count;
    if (!out->SetCount(n + 1)) return false;
    (*out)[n] = m;
    return true;
  });
}

int ANProject::CountCompositionsUsing(const ANMediaItem* item) const {
  int n = 0;
  for (ANMediaItem* i = items; i; i = i->NextItem()) {
    if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    for (ANObject* o = static_cast<ANComposition*>(i)->objects; o; o = o->NextObject())
      if (ObjectShowsItem(o, item)) {
        ++n;
        // One match is enough: a composition counts once however many of its objects show the
        // item.
        break;
      }
  }
  return n;
}

void ANProject::RemoveItem(ANMediaItem* item) {
  if (!item) return;
  for (ANMediaItem* i = items; i; i = i->NextItem()) {
    if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    ANComposition* c = static_cast<ANComposition*>(i);
    ANObject* o = c->objects;
    while (o) {
      // Read first, because removing the object destroys it.
      ANObject* following = o->NextObject();
      // Its children go to its own parent and keep their place.
      if (ObjectShowsItem(o, item)) c->RemoveObject(o);
      o = following;
    }
  }
  // For a media file the work ends with its objects. A composition goes on to be destroyed, which
  // has to come after the loop because the objects showing it hold its address.
  if (item->type != AN_TYPE_MEDIA_COMPOSITION) return;
  ANMediaItem** link = &items;
  while (*link && *link != item) link = reinterpret_cast<ANMediaItem**>(&(*link)->next);
  if (!*link) return;
  *link = item->NextItem();
  // Cleared before the deletion so that active never points at a destroyed composition.
  if (active == item) active = nullptr;
  delete item;
}
