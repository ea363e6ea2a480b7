// The project: its media items (compositions and media files) and the
// active composition.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "gen/LArray.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANVideoFormat.h"

class ANMediaCache;
class ANObject;
class LVideoPacketIndex;
class LSdfWriter;
struct LSdfChunk;

// A media item: a composition or a media file that objects show.
class ANMediaItem : public ANNode {
 public:
  // Takes the next node id; empty name, duration 0, no frame.
  explicit ANMediaItem(int32_t kind);
  // New id; kind, name, duration and frame copied.
  ANMediaItem(const ANMediaItem& other);

  // A new object that shows this item; null when out of memory.
  virtual ANObject* CreateObject() = 0;
  // A copy of the item under a new id; null when out of memory.
  virtual ANMediaItem* Copy() const = 0;

  ANMediaItem* NextItem() const { return static_cast<ANMediaItem*>(next); }
  void SetName(const wchar_t* text);

  // The item's chunks: 142 id, 8 name, 9 duration, 10 video format, 11 the
  // item's own address (for references to it), then each kind's own.
  virtual bool Save(LSdfWriter& writer, ANSaveContext* context) const;
  // Takes one child chunk of the item's body; false for a tag it does not
  // know (the caller skips it). 11 is registered with the registry.
  virtual bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry);

  uint32_t itemId;
  wchar_t name[260];
  int32_t duration = 0;
  // The frame format and rate (an empty frame for sound).
  ANVideoFormat format;
};

class ANMediaSound;

class ANMediaFile : public ANMediaItem {
 public:
  // The name becomes the file's base name.
  ANMediaFile(int32_t kind, const wchar_t* filePath);
  ANMediaFile(const ANMediaFile& other);
  ANObject* CreateObject() override;
  // Adds 21 the path, relative to the context's media folder when it has one.
  bool Save(LSdfWriter& writer, ANSaveContext* context) const override;
  // 21 is resolved against the registry's media folder.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  wchar_t path[260];
};

class ANMediaImage : public ANMediaFile {
 public:
  ANMediaImage(const wchar_t* filePath, int width, int height);
  ANMediaImage(const ANMediaImage& other) = default;
  ANMediaItem* Copy() const override { return new ANMediaImage(*this); }
};

class ANMediaSound : public ANMediaFile {
 public:
  ANMediaSound(const wchar_t* filePath, int32_t rate, uint8_t channelCount, int64_t frames);
  ANMediaSound(const ANMediaSound& other) = default;
  ANMediaItem* Copy() const override { return new ANMediaSound(*this); }
  // length / rate x 1000 + (length mod rate) x 1000 / rate, 0 for a rate not positive.
  static int32_t FramesToMs(int64_t frames, int32_t rate);
  // Adds 23 sample rate, 24 channels, 25 length in sample frames.
  bool Save(LSdfWriter& writer, ANSaveContext* context) const override;
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  int32_t sampleRate;
  uint8_t channels;
  int64_t length;
};

class ANMediaVideo : public ANMediaFile {
 public:
  ANMediaVideo(const wchar_t* filePath, int width, int height, int32_t durationMs);
  // The audio track is copied too (missing when out of memory).
  ANMediaVideo(const ANMediaVideo& other);
  ~ANMediaVideo() override;
  ANMediaItem* Copy() const override { return new ANMediaVideo(*this); }
  // Takes ownership (replacing and deleting an earlier track).
  void SetAudioTrack(ANMediaSound* sound);
  // Adds 22, the audio track's chunks, when there is one; loading replaces
  // the track.
  bool Save(LSdfWriter& writer, ANSaveContext* context) const override;
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  ANMediaSound* audio = nullptr;
  // The packet index of the file whose frames the item shows, and that file
  // when it is not the item's own (its converted copy; "" otherwise). Set by
  // the import and by the check of a loaded project's media; kept in memory
  // only, since the media cache keeps the index across runs. Copies of the
  // item share the index.
  std::shared_ptr<const LVideoPacketIndex> index;
  wchar_t mediaPath[260] = {};
  // The file frames are read from: mediaPath when set, else the item's own.
  const wchar_t* DecodePath() const { return mediaPath[0] ? mediaPath : path; }
};

class ANComposition : public ANMediaItem {
 public:
  ANComposition(const wchar_t* compositionName, int32_t durationMs, int32_t aspectNumerator,
                int32_t aspectDenominator, double rate);
  // New id; objects cloned with their parent links re-pointed to the clones
  // (links to objects outside are cleared); edit state cleared.
  ANComposition(const ANComposition& other);
  ~ANComposition() override;
  ANObject* CreateObject() override;
  ANMediaItem* Copy() const override { return new ANComposition(*this); }

  // The composition for dropped media: "%s Composition", the longest
  // duration but at least 5000 ms, 16:9, 30 fps; null for an empty list.
  static ANComposition* MakeForMedia(ANMediaItem* const* items, int count);

  // Width over height; 0 while the composition has no aspect (0:0, as a file
  // without a usable one leaves it).
  double Aspect() const {
    return aspectDenominator ? static_cast<double>(aspectNumerator) / aspectDenominator : 0;
  }
  void SetAspectRatio(int32_t numerator, int32_t denominator);
  void SetViewZoom(double zoom);
  // Sets the duration and limits every object's duration to it.
  void SetDuration(int32_t ms);
  ANObject* FirstObject() const { return objects; }
  void AppendObject(ANObject* object);
  // Unlinks the object (and forgets it in the edit state) without destroying
  // it; false when absent.
  bool UnlinkObject(ANObject* object);
  int ObjectCount() const;

  // Selection and editing state (ANCompositionEdit.cpp). Edit modes: 0 none,
  // 1 effects, 2 shape path, 4 masks, 8 text, 16 edit without selecting.
  int CountSelectedObjects() const;
  ANObject* GetFirstSelectedObject() const;
  bool HasSelectedObject() const { return GetFirstSelectedObject() != nullptr; }
  // False when the object is not selected or another one is.
  bool IsOnlySelectedObject(const ANObject* object) const;
  // False while there is an edit target; true for an empty composition.
  bool AreAllObjectsSelected() const;
  // Selects only the object (not in mode 16); a non-zero mode makes it the
  // edit target, mode 0 clears target and mode. Modes 2 and 8 record the
  // shape path or the text as the edited property unless one is recorded.
  void SetEditMode(ANObject* object, int32_t mode);
  // The recorded edited property; else in mode 1 the target's selected effect
  // (or its effect list), in mode 4 its mask list when every mask is
  // selected, else its first selected mask; else null.
  ANPropertyNode* GetEditedNode();
  // Deselects every key and object and clears the edit target, mode and
  // edited property.
  void ClearSelection();
  // True when an object was highlighted.
  bool ClearHighlightedObject();
  // The recorded current object, else the first selected one (recorded).
  ANObject* GetCurrentObject();
  // Clears the edited property, and every link that names the object.
  void ForgetObject(const ANObject* object);

  // Keys of every object's property tree.
  bool HasSelectedKey();
  // True when any key was selected.
  bool DeselectAllKeys();
  // Selects the key alone; false (changing nothing) when it already was
  // selected or is no key of this composition.
  bool SelectOnlyKey(ANKeyBase* key);
  bool RemoveSelectedKeys();
  // Moves the key to the time (relative to its object's start) snapped to
  // the frame grid and limited to the composition's span.
  bool MoveKey(ANKeyBase* key, double time);
  // A selected vertex in a shape object's path or in any mask path.
  bool HasSelectedVertex();
  bool DeselectAllVertices();

  // Timing. Refuses a factor of 0 (or not a number), changing nothing.
  bool ScaleSpeed(double factor);
  // The largest in-point + start + duration, at most the duration.
  int32_t GetContentDuration() const;
  // The box around the corners of all objects; empty box for no objects.
  LRectD GetObjectsBoundsAt(double time);

  // Hidden and sound objects are never visible; when any other object is
  // solo, only solo objects are.
  bool IsObjectVisible(ANObject* object) const;
  // Muted objects and those without sound are never audible; when any
  // object with sound is solo, only solo objects are.
  bool IsObjectAudible(ANObject* object) const;
  // An object with a blending mode other than Normal is active and visible.
  bool HasBlendingAt(double time) const;

  // Order, parents and removal. The list runs from front to back.
  ANObject* FindParentObject(ANObject* object) const;
  // Every object with the same parent link as the object (itself included).
  bool CollectSiblings(ANObject* object, LArray<ANObject*>* out) const;
  bool MoveObjectForward(ANObject* object, bool skipSelected);
  bool MoveObjectBackward(ANObject* object, bool skipSelected);
  // The commands of the same names; locked objects are never moved.
  void MoveSelectedForward();
  void MoveSelectedBackward();
  void BringSelectedToFront();
  void SendSelectedToBack();
  // One place towards the head or the tail of the whole list.
  bool MoveUp(ANObject* object);
  bool MoveDown(ANObject* object);
  // Hands the object's children to its own parent (or to none) so that they
  // stay where they are, forgets it, unlinks and destroys it. False (and
  // nothing done) when the object is not in the composition.
  bool RemoveObject(ANObject* object);
  // RemoveObject for every selected, unlocked object.
  void RemoveSelectedObjects();
  void FlipSelected(bool horizontal);
  // True when other is this composition or is shown by one of its objects,
  // directly or through nested compositions.
  bool ContainsComposition(const ANComposition* other) const;
  // An object shows the item, or a video object's sound track is that file.
  bool UsesMediaItem(const ANMediaItem* item) const;
  // Adds a default effect, at the head of the composition's own list, for
  // every effect type of the list that the composition's list lacks.
  void StoreEffectTypes(const ANEffectList* effects);
  // Appends (and selects) a default effect for every type of the
  // composition's list that the object lacks, then edits its effects.
  void PasteEffectTypes(ANObject* object);
  // Copies the image into the background image; false when the copy fails.
  bool SetBackgroundImage(const LImage& image) { return backgroundImage.Assign(image); }
  // The first "<base> <n>" (n = 1, 2, ...) no object is named exactly; the
  // base is cut (never inside a surrogate pair) so that the name fits in 259
  // units with its number.
  void MakeUniqueObjectName(wchar_t* out260, const wchar_t* base) const;

  // A composition as the project file reader starts it: aspect 0:0, black
  // background, everything else at its default.
  static ANComposition* CreateForLoading();
  // Adds 144 aspect, 29 the objects, 30 edit target, 31 edit mode, 131 bound
  // property, 140 time, 159 background kind, 32 colour, 160 gradient, 36 view
  // offset, 40 zoom, 41 quality, 179 onion skin, 175 the background image
  // (kind 2 only).
  bool Save(LSdfWriter& writer, ANSaveContext* context) const override;
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;
  // After the composition's chunks: every object whose transform carries a
  // saved parent reference is linked to the transform of that object when it
  // is one of this composition's objects, else left without parent.
  void LinkSavedParents(ANNodeRegistry* registry);

  int32_t aspectNumerator = 16;
  int32_t aspectDenominator = 9;
  ANObject* objects = nullptr;
  int32_t backgroundKind = 0;
  ANColor backgroundColor{1, 1, 1};
  ANGradient backgroundGradient;
  // Used when the background kind is 2; empty otherwise.
  LImage backgroundImage;
  ANObject* highlighted = nullptr;
  ANObject* editTarget = nullptr;
  int32_t editMode = 0;
  ANPropertyNode* editProperty = nullptr;
  ANObject* currentObject = nullptr;
  double currentTime = 0;
  double viewOffsetX = 0;
  double viewOffsetY = 0;
  double viewZoom = 1.0;
  double quality = 1.0;
  uint8_t onionSkin = 0;
  ANEffectList copiedEffects;
  // A character was built into the composition (or it came with the
  // character sample): the next character goes into a new composition. Not
  // kept in project files.
  uint8_t holdsCharacter = 0;

  bool HoldsCharacter() const { return holdsCharacter != 0; }
};

class ANProject {
 public:
  ANProject() = default;
  ANProject(const ANProject&) = delete;
  ANProject& operator=(const ANProject&) = delete;
  ~ANProject();

  void AppendItem(ANMediaItem* item);
  bool Contains(const ANMediaItem* item) const;
  // The item when it is in the list, else none.
  void SetActiveComposition(ANMediaItem* item);
  // The first "Composition %d" that no item is named exactly.
  void MakeCompositionName(wchar_t* out260) const;
  // Sets the duration; when shorter, every composition object showing the
  // composition is limited to the new duration minus its in-point.
  void SetCompositionDuration(ANComposition* composition, int32_t ms);
  // Calls f(object) for every object of every composition, compositions in
  // item order and each one's objects in list order. When f answers a bool,
  // false stops the walk; ForEachObject answers false when it was stopped.
  // f must not add or remove objects.
  template <class F>
  bool ForEachObject(F&& f) const {
    for (ANMediaItem* i = items; i; i = i->NextItem()) {
      if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
      for (ANObject* o = static_cast<ANComposition*>(i)->objects; o; o = o->NextObject()) {
        if constexpr (std::is_void_v<decltype(f(o))>)
          f(o);
        else if (!f(o))
          return false;
      }
    }
    return true;
  }
  // The media items (kinds 2-4) embedded in every object, in list order.
  bool CollectUsedMedia(LArray<ANMediaItem*>* out) const;
  int CountCompositionsUsing(const ANMediaItem* item) const;
  // Removes and destroys every object that shows the item as
  // ANComposition::RemoveObject does; a composition is then removed from the
  // list and destroyed.
  void RemoveItem(ANMediaItem* item);

  // Exchanges the whole content (items and active composition) with other.
  void Swap(ANProject& other);
  // Deletes every item; no active composition.
  void Clear();

  // The project group's children: 26 the item list, 27 the active
  // composition's address, 28 the node id counter.
  bool Save(LSdfWriter& writer, ANSaveContext* context) const;
  // Reads a project group (tag 6) into the emptied project, by the
  // reader's document version: 3 and 4 directly, 1 and 2 through
  // LoadLegacy. False when the content cannot be taken (the message goes to
  // error, a buffer of 512 units, when given).
  bool Load(LSdfChunk& group, ANNodeRegistry* registry, wchar_t* error);
  // One child of the project group; false for a tag it does not know.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry);
  // The reader of document versions 1 and 2 (positions in pixels).
  bool LoadLegacy(LSdfChunk& group, ANNodeRegistry* registry, wchar_t* error);

  ANMediaItem* items = nullptr;
  ANComposition* active = nullptr;
  // The media cache the renderer looks video indexes up in; not owned, not
  // part of the content (Swap and Clear leave it). May be none.
  ANMediaCache* mediaCache = nullptr;
};

// True when the object shows the item: a composition object nesting it, or
// a media object whose embedded copy is of the same kind and file.
bool ObjectShowsItem(ANObject* object, const ANMediaItem* item);
