// Objects: the elements placed on a composition's stage. ANObject holds
// what all seven kinds share and is the root of the object's property tree.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "gen/LArray.h"
#include "model/ANMask.h"
#include "model/ANTransform.h"
#include "model/ANVideoFormat.h"

class ANComposition;
class ANMediaItem;

constexpr uint32_t AN_OBJECT_HIDDEN = 1;
constexpr uint32_t AN_OBJECT_MUTED = 2;
constexpr uint32_t AN_OBJECT_SOLO = 4;
constexpr uint32_t AN_OBJECT_LOCKED = 8;
constexpr uint32_t AN_OBJECT_EXPANDED = 16;

constexpr uint32_t AN_FLIP_HORIZONTAL = 1;
constexpr uint32_t AN_FLIP_VERTICAL = 2;

class ANObject : public ANPropertyContainer {
 public:
  explicit ANObject(int32_t kind);
  // Clones the property tree under a new id; copies name, timing, blending,
  // speed, flags, eraser dots and flips; not selected.
  ANObject(const ANObject& other);

  // Object-space bounds over the whole life (the base: at time 0).
  virtual LRectD GetBounds();
  virtual LRectD GetBoundsAt(double time);
  // Moves the anchor to the centre of the (mask-clipped) bounds at the time
  // and the position with it, so that nothing moves on screen.
  virtual void CenterAnchorPoint(double time);
  virtual void SetName(const wchar_t* text);
  virtual ANMediaItem* GetMediaItem() { return nullptr; }
  virtual bool IsAnimated();
  virtual bool HasAudio() { return false; }

  ANObject* NextObject() const { return static_cast<ANObject*>(next); }
  // Plays the object at the new speed: key times, in-point and duration are
  // re-timed by old / new speed (a negative speed plays in reverse). A speed
  // of 0, or a current speed of 0, is refused (false, nothing changed).
  bool SetSpeed(double newSpeed);
  // The duration ms asks for as the object may take it: within 0 to 3
  // hours, and a video or sound object no longer than its media plays at
  // its speed.
  int32_t AllowedDuration(int64_t ms);
  // Appends, depth first, every object of the list parented to this one,
  // each followed by its own descendants (each object once).
  bool CollectDescendants(ANObject* list, LArray<ANObject*>* out);

  // The object's chunks: 142 id, 43 name, 44 in-point, 45 start, 46
  // duration, 47 transform group, 158 effects, 49 masks, 50 volume, 143
  // blending, 152 speed, 51 selected, 52 flags, 53 own address, 177 eraser
  // centres, 178 eraser radii, 197 flips; then the kind's own chunks.
  bool SaveObject(LSdfWriter& writer, ANSaveContext* context) const;
  // The common tags; false for others (the caller skips them).
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;
  // start + inPoint <= t <= start + inPoint + duration.
  bool IsActiveAt(double t) const;

  ANTransform* GetTransform();
  ANEffectList* GetEffects();
  ANMaskList* GetMasks();
  ANPropertyNumber* GetVolume();
  ANPropertyText* GetText();
  ANPropertyShapePath* GetShapePath();
  // Id 11: the fill colour of shapes, the text colour of texts.
  ANPropertyColor* GetFillColor();
  ANPropertyColor* GetTextColor() { return GetFillColor(); }
  // Id 12: the stroke colour of shapes, the outline colour of texts.
  ANPropertyColor* GetStrokeColor();
  ANPropertyColor* GetTextStrokeColor() { return GetStrokeColor(); }
  ANPropertyNumber* GetStrokeWidth();
  ANPropertyGradient* GetFillGradient();
  // Text animation values 125 to 129.
  ANPropertyNumber* GetTextAnimationValue(int32_t id);

  // The corners of the mask-clipped bounds at the time in composition
  // coordinates: (left, top), (left, bottom), (right, bottom), (right, top).
  void GetCornersAt(double time, ANPoint corners[4]);
  void ObjectToComposition(ANPoint* point, double time);
  // Through the inverse matrix; a singular matrix is used as it stands.
  void CompositionToObject(ANPoint* point, double time);
  LRectD ClipBoundsByMasks(double time, const LRectD& bounds);
  // The frame format of the object's media item, or the default format.
  ANVideoFormat GetVideoFormat();
  // Adds the offset to the anchor and to every mask path.
  void ShiftContent(const ANPoint& offset);

  // Eraser dots: a centre per dot and its radius (size x 0.002).
  bool AddEraserDot(const ANPoint& centre, double size);
  // Removes every dot whose centre lies within the eraser size of the point;
  // returns how many went.
  int RemoveEraserDots(const ANPoint& point);
  int EraserDotCount() const { return static_cast<int>(eraserCentres.count); }

  uint32_t objectId;
  wchar_t name[260];
  int32_t inPoint = 0;
  int32_t start = 0;
  int32_t duration = 5000;
  int32_t blendMode = 0;
  double speed = 1.0;
  uint8_t isSelected = 0;
  uint32_t flags = 0;
  double eraserSize = 0.02;
  // The softness the eraser last gave the dabs' edges, (100 - smoothing) x
  // 0.1; kept for the eraser's settings, not stored in project files.
  double eraserSoftness = 0;
  LArray<ANPoint> eraserCentres;
  LArray<float> eraserRadii;
  uint32_t flipFlags = 0;
  // Pictures of image and video objects are drawn with high-quality bicubic
  // sampling whatever the renderer's mode (set on the images sketch mode adds).
  uint8_t highQuality = 0;

 protected:
  // The chunks that follow the common ones.
  virtual bool SaveOwnChunks(LSdfWriter&, ANSaveContext*) const { return true; }
};

// The union of the object's bounds at time 0 and at every key time of the
// given properties (null entries are skipped).
LRectD UnionBoundsAtKeyTimes(ANObject* object, ANNode* const* properties, int count);

// Prepends references to the keys of the object's value properties with
// these ids, in that order; properties it does not have are passed over.
void CollectPropertyKeys(ANObject* object, const int32_t* ids, int count, ANKeyRef** list);

// The smallest axis-aligned box holding the four points.
LRectD GetCornerBounds(const ANPoint corners[4]);

// The object's transform group when it has one (never created here).
ANTransform* FindTransform(ANObject* object);
// For copies of objects: each clone's parent link that names an original's
// transform is pointed at the matching clone's transform; any other link is
// first handed to unmatched(clone's transform), then cleared.
// The originals' transforms are mapped once (the first original of a
// transform wins), so that the work grows with the count, not its square.
template <class F>
void RepointParentLinks(ANObject* const* originals, ANObject* const* clones, uint32_t count,
                        F&& unmatched) {
  std::unordered_map<const ANTransform*, ANTransform*> cloneOf;
  for (uint32_t j = 0; j < count; ++j)
    if (const ANTransform* original = FindTransform(originals[j])) cloneOf.emplace(original, FindTransform(clones[j]));
  for (uint32_t i = 0; i < count; ++i) {
    ANTransform* t = FindTransform(clones[i]);
    if (!t || !t->parent) continue;
    const auto found = cloneOf.find(t->parent);
    ANTransform* mapped = found != cloneOf.end() ? found->second : nullptr;
    if (!mapped) unmatched(t);
    t->parent = mapped;
  }
}

class ANObjectComposition : public ANObject {
 public:
  explicit ANObjectComposition(ANComposition* nested);
  ANObjectComposition(const ANObjectComposition& other) = default;
  LRectD GetBoundsAt(double time) override;
  ANMediaItem* GetMediaItem() override;
  bool IsAnimated() override;
  bool HasAudio() override;

  // 100 the nested composition's address; loading keeps the saved value
  // for the project to resolve.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  ANComposition* composition;
  int64_t savedComposition = 0;

 protected:
  bool SaveOwnChunks(LSdfWriter& writer, ANSaveContext* context) const override;
};

// Image, video and sound objects: an embedded copy of their media item.
class ANObjectMedia : public ANObject {
 public:
  // Takes ownership of the item copy (may be null when out of memory).
  ANObjectMedia(int32_t kind, ANMediaItem* embedded);
  ANObjectMedia(const ANObjectMedia& other);
  ~ANObjectMedia() override;
  LRectD GetBoundsAt(double time) override;
  ANMediaItem* GetMediaItem() override { return item; }
  bool IsAnimated() override;
  bool HasAudio() override;
  // 146 image, 148 video or 147 sound: the embedded item's chunks. A second
  // such chunk loads into the same item.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  ANMediaItem* item;

 protected:
  bool SaveOwnChunks(LSdfWriter& writer, ANSaveContext* context) const override;
};

class ANObjectShape : public ANObject {
 public:
  explicit ANObjectShape(const wchar_t* objectName);
  // A shape of that kind placed at the position.
  ANObjectShape(const wchar_t* objectName, int32_t kind, const ANPoint& position);
  ANObjectShape(const ANObjectShape& other) = default;
  LRectD GetBounds() override;
  LRectD GetBoundsAt(double time) override;
  bool IsAnimated() override;
  // Rebuilds the path of a rectangle or ellipse shape (by the shape kind, so
  // that a shape read from a file behaves the same); a free path ignores it.
  virtual void SetSize(double width, double height);
  // No keys on the path and a control box without width or height.
  bool IsEmptyShape();
  // Prepends references to the keys of fill colour, path, stroke colour and
  // stroke width (the timeline's rows of a shape); creates nothing.
  void CollectKeys(ANKeyRef** list);
  // 168 shape kind, 170 fill kind (written when not solid), 75 fill colour,
  // 169 fill gradient, 165 its stops, 76 path, 77 stroke {79 colour, 80
  // width; load-only 78}.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  int32_t shapeKind = 0;
  // How the shape is drawn: AN_SHAPE_FILL_SOLID (the fill colour with the
  // outline), AN_SHAPE_FILL_GRADIENT (the fill gradient with the outline),
  // AN_SHAPE_FILL_NONE (the outline alone); any other value draws nothing.
  int32_t fillKind = 0;

 protected:
  bool SaveOwnChunks(LSdfWriter& writer, ANSaveContext* context) const override;
};

constexpr int32_t AN_SHAPE_RECTANGLE = 1;
constexpr int32_t AN_SHAPE_ELLIPSE = 2;

// Fill kinds of shapes; text objects take the same values.
constexpr int32_t AN_SHAPE_FILL_SOLID = 0;
constexpr int32_t AN_SHAPE_FILL_GRADIENT = 1;
constexpr int32_t AN_SHAPE_FILL_NONE = 3;

class ANObjectRectangle : public ANObjectShape {
 public:
  ANObjectRectangle(const wchar_t* objectName, const ANPoint& position);
};

class ANObjectEllipse : public ANObjectShape {
 public:
  ANObjectEllipse(const wchar_t* objectName, const ANPoint& position);
};

class ANObjectDummy : public ANObject {
 public:
  explicit ANObjectDummy(const ANPoint& point);
  LRectD GetBoundsAt(double) override { return LRectD{0, 0, 0.1, 0.1}; }
};

// The colour of new shapes: green, or black when the fill-colour feature
// switch selects its first variant.
ANColor DefaultShapeFillColor();

// The program-wide id counter of media items and objects.
uint32_t NextNodeId();
uint32_t GetNodeIdCounter();
void SetNodeIdCounter(uint32_t value);
