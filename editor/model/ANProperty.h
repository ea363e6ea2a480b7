// Value properties: the leaves of an object's property tree. Each holds a
// key track of its value type together with the range and display factor the
// editors use.
#pragma once

#include <cstdint>

#include "gen/LList.h"
#include "model/ANKey.h"
#include "model/ANNode.h"

class ANKeyRef;
struct ANKeyTimeNode;
struct ANKeyMsNode;

class ANProperty : public ANPropertyNode {
 public:
  ANProperty(int32_t typeCode, int32_t propertyId, uint8_t displayFlag, double min, double max,
             double displayFactor)
      : ANPropertyNode(typeCode, propertyId),
        minimum(min),
        maximum(max),
        factor(displayFactor),
        flag(displayFlag) {}

  // True when the key list of a value property is not empty, and for any
  // other node.
  static bool HasKeys(const ANNode* property);
  // Re-times a key of a number, point, colour, gradient, text or shape-path
  // property; other types do nothing. False when the key is not there.
  static bool MoveKey(ANNode* property, ANKeyBase* key, double t);
  // Copies the selected keys of source onto target, shifted by t0 (both of the
  // same type; otherwise nothing happens). A source without keys writes its
  // constant: as a key at t0 when the target has keys, else as the constant.
  static void PasteFrom(ANNode* target, const ANNode* source, double t0);
  // Prepends one reference per key (the list ends up in reverse key order).
  static void CollectKeys(ANNode* property, ANKeyRef** list);
  // Prepends, per key, its time rounded to whole milliseconds plus offset;
  // false when out of memory.
  static bool CollectKeyTimesMs(const ANNode* property, int offset, ANKeyMsNode** list);

  // Tags 157 id, 154 minimum, 155 maximum, 156 factor, 138 flag, 127 the
  // property's own address (for references to it), 128 the key text.
  bool Save(LSdfWriter& writer) const override;
  // The same tags back; 127 is registered with the registry (may be null),
  // 128 replaces the keys.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;
  // As Save with tag 158, the alternate key text (every text value as RTF for
  // text properties), before tag 128.
  virtual bool SaveText(LSdfWriter& writer) const;
  // As LoadChunk, and tag 158: for text properties a text holding "rtf" is
  // read as the rich key text, and a later tag 128 is then not parsed.
  virtual bool LoadChunkText(LSdfChunk& chunk, ANNodeRegistry* registry);

  double minimum;
  double maximum;
  double factor;
  uint8_t flag;
  uint8_t loadedRichText = 0;

 private:
  bool SaveHeader(LSdfWriter& writer) const;
};

// A value property of value type V and node type code TYPE.
template <class V, int32_t TYPE>
class ANValueProperty : public ANProperty {
 public:
  using Key = ANKey<V>;
  static constexpr int32_t kType = TYPE;

  ANValueProperty(int32_t propertyId, uint8_t displayFlag, const V& constant, double min,
                  double max, double displayFactor)
      : ANProperty(TYPE, propertyId, displayFlag, min, max, displayFactor), track(constant) {}

  V ValueAt(double t) const { return track.ValueAt(t); }
  Key* FindKey(double t) const { return track.FindKey(t); }
  Key* FindKeyAtMs(double t) const { return track.FindKeyAtMs(t); }
  Key* AddKey(double t, const V& v) { return track.AddKey(t, v); }
  Key* SetKey(double t, const V& v) { return track.SetKey(t, v); }
  bool RemoveKey(Key* key) { return track.RemoveKey(key); }
  bool RemoveKeyAt(double t) { return track.RemoveKeyAt(t); }
  bool MoveKey(Key* key, double t) { return track.MoveKey(key, t); }
  void ClearKeys(double t = 0) { track.ClearKeys(t); }
  bool HasKeys() const { return track.HasKeys(); }

  ANKeyTrack<V> track;
};

class ANPropertyNumber : public ANValueProperty<double, AN_TYPE_PROPERTY_NUMBER> {
 public:
  ANPropertyNumber(int32_t propertyId, uint8_t displayFlag, double constant, double min,
                   double max, double displayFactor)
      : ANValueProperty(propertyId, displayFlag, constant, min, max, displayFactor) {}
};

class ANPropertyPoint : public ANValueProperty<ANPoint, AN_TYPE_PROPERTY_POINT> {
 public:
  ANPropertyPoint(int32_t propertyId, const ANPoint& constant, double min, double max,
                  double displayFactor)
      : ANValueProperty(propertyId, 1, constant, min, max, displayFactor) {}

  // A key at t when the track has keys, else the constant.
  void SetValueAt(double t, const ANPoint& p);
};

class ANPropertyColor : public ANValueProperty<ANColor, AN_TYPE_PROPERTY_COLOR> {
 public:
  ANPropertyColor(int32_t propertyId, uint8_t displayFlag, const ANColor& constant, double min,
                  double max, double displayFactor)
      : ANValueProperty(propertyId, displayFlag, constant, min, max, displayFactor) {}

  // Three number tracks on the 0..255 scale: a key per colour key (set on
  // each track), or the constants when the colour has no keys.
  static void ToByteTracks(const ANPropertyColor& color, ANKeyTrack<double>* red,
                           ANKeyTrack<double>* green, ANKeyTrack<double>* blue);
};

// An integer setting of an effect.
class ANPropertyParam : public ANValueProperty<int32_t, AN_TYPE_PROPERTY_PARAM> {
 public:
  ANPropertyParam(int32_t propertyId, int32_t constant, double min)
      : ANValueProperty(propertyId, 0, constant, min, 2147483647.0, 1) {}
};

class ANPropertyGradient : public ANValueProperty<ANGradient, AN_TYPE_PROPERTY_GRADIENT> {
 public:
  explicit ANPropertyGradient(const ANGradient& gradient = ANGradient())
      : ANValueProperty(87, 1, gradient, 0, 0, 1) {}
};

class ANMatrix;
struct ANAnimatedVertex;
class LGraphicsPath;

// The outline of a shape or a mask: a closed chain of cubic Bezier segments
// (or, in the segment form, an open chain of lines and curves), with the
// editor's vertex selection. Operations: model/ANShapePath.cpp.
class ANPropertyShapePath : public ANValueProperty<ANVertexArray, AN_TYPE_PROPERTY_SHAPE_PATH> {
 public:
  explicit ANPropertyShapePath(int32_t propertyId = 10)
      : ANValueProperty(propertyId, 1, ANVertexArray(), 0, 0, 1) {}
  ANPropertyShapePath(const ANPropertyShapePath& other);
  ~ANPropertyShapePath();

  // Replaces value and keys by four corners / an ellipse of four vertices.
  void SetRectangle(double x, double y, double width, double height);
  void SetEllipse(double cx, double cy, double rx, double ry);
  // Drops keys and value: an empty path of the same id.
  void ResetToEmpty();
  // Takes the outline of older files: when the first record's vertex has
  // keys, a key per key time built from every record's three points at that
  // time, else the value from their constants; the selection is sized to the
  // records and cleared; no records empty the path. False, leaving the path
  // unchanged, for key times out of order, a list beyond
  // AN_ANIMATED_VERTEX_LIMIT points or a lack of memory.
  bool SetFromAnimatedVertices(const ANAnimatedVertex* list);
  // Appends a corner to every key's array (or the value); returns its index.
  int AddVertex(const ANPoint& point);
  // Appends count corners at once, as count AddVertex calls would, at a cost
  // that grows with the count alone; false when out of memory.
  bool AddVertices(const ANPoint* points, int count);

  LRectD GetBounds(double time, double strokeWidth) const;
  LRectD GetControlBounds(double time) const;
  int FindNearestVertex(double time, const ANPoint& point) const;
  void GetVertexPoint(double time, int index, ANPoint* point) const;
  bool HasControlPoints(int index) const;
  int GetVertexCount() const;
  bool GetSegmentFlags(uint8_t** out, int* count) const;
  // Resets the path and adds the outline at the time in floats: a line from
  // a single vertex to itself; in the Bezier form one chain of Beziers
  // through every vertex (without the closing segment for an open figure);
  // in the segment form the open chain of lines and curves. The figure is
  // left open (filling closes it).
  void MakeGraphicsPath(LGraphicsPath* path, double time) const;
  // The first segment (the last one closing to vertex 0) whose Bezier,
  // mapped through the matrix and drawn with a pen 2 x tolerance wide, covers
  // the point (in the matrix's target space); -1 when none does or the path
  // has fewer than two vertices.
  int HitTestSegment(const ANPoint& point, const ANMatrix& matrix, double time,
                     double tolerance) const;

  int InsertVertexAt(const ANPoint& point, double time, int index);
  void RemoveSecondVertex();
  void SetVertexControlPoints(int index, const ANPoint& cp, const ANPoint& cn, double time);
  void SetMirroredControlPoints(int index, double time, const ANPoint& point);
  // which: 0 previous, 1 next control point.
  void MoveControlPoint(int index, int which, double time, const ANPoint& point, bool independent);
  void SetDefaultControlPoints(int index, double time);
  void RemoveControlPoints(int index);
  void Transform(const ANMatrix& matrix);

  int GetFirstSelectedVertex() const;
  bool IsVertexSelected(int index) const;
  bool AreAllVerticesSelected() const;
  bool SelectVertex(int index, bool exclusive);
  bool SelectAllVertices();
  bool DeselectAllVertices();
  void MoveSelectedVertices(const ANPoint& offset, double time);
  void RemoveSelectedVertices();
  void SmoothPencilStroke(double scale, double tolerance);
  void ConvertToBezierForm();

  // The value-property chunks, then 73 selection flags, 174 segment flags
  // (blobs), 173 polyline, 176 open figure, 182 control points in vertices.
  // Loading also takes the older list chunk 69 of animated vertex records.
  bool Save(LSdfWriter& writer) const override;
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  // One byte per vertex.
  uint8_t* selection = nullptr;
  int32_t selectionCount = 0;
  uint8_t polyline = 0;
  uint8_t openFigure = 0;
  uint8_t newVertexSelection = 0;
  uint8_t controlPointsInVertices = 0;
  // One byte per segment of the segment form (1 = curved).
  uint8_t* segmentFlags = nullptr;
  int32_t segmentCount = 0;

 private:
  bool SetSelectionCount(int n, uint8_t fill);
  // Calls f(array) on every key's array, or on the value without keys.
  template <class F>
  void ForEachArray(F&& f) {
    if (track.HasKeys()) {
      for (Key* k = track.keys; k; k = k->next) f(k->value);
    } else {
      f(track.value);
    }
  }
  template <class F>
  void ForEachArray(F&& f) const {
    if (track.HasKeys()) {
      for (const Key* k = track.keys; k; k = k->next) f(k->value);
    } else {
      f(track.value);
    }
  }
  friend class ANShapePathAccess;
};

// Styled text of a text object.
class ANPropertyText : public ANValueProperty<LRichText, AN_TYPE_PROPERTY_TEXT> {
 public:
  ANPropertyText() : ANValueProperty(9, 1, LRichText(), 0, 0, 1) {}
};

// A reference to one key of a property, as editors and the clipboard keep them.
class ANKeyRef {
 public:
  ANKeyRef* next = nullptr;
  ANKeyBase* key = nullptr;
  ANProperty* owner = nullptr;

  // Flag bit 0 of the referenced key.
  bool IsSelected() const;
  // The property of the first reference to that key, or null.
  static ANProperty* FindOwner(const ANKeyRef* list, const ANKeyBase* key);
  // "Ease In/Out" for keys of number, point, colour and gradient properties.
  void ApplyEase();
  // Deletes a whole list.
  static void DeleteList(ANKeyRef** list);
};

struct ANKeyTimeNode {
  ANKeyTimeNode* next;
  double time;
};

struct ANKeyMsNode {
  ANKeyMsNode* next;
  int ms;
};

// Replaces the list with one node per key time, in key order; false when out
// of memory.
bool GetKeyTimes(const ANNode* property, ANKeyTimeNode** list);

// Calls f(track) with the typed key track of a value property; false for
// other nodes.
template <class F>
bool VisitKeyTrack(ANNode* node, F&& f) {
  if (!node) return false;
  switch (node->type) {
    case AN_TYPE_PROPERTY_NUMBER:
      f(static_cast<ANPropertyNumber*>(node)->track);
      return true;
    case AN_TYPE_PROPERTY_POINT:
      f(static_cast<ANPropertyPoint*>(node)->track);
      return true;
    case AN_TYPE_PROPERTY_COLOR:
      f(static_cast<ANPropertyColor*>(node)->track);
      return true;
    case AN_TYPE_PROPERTY_TEXT:
      f(static_cast<ANPropertyText*>(node)->track);
      return true;
    case AN_TYPE_PROPERTY_SHAPE_PATH:
      f(static_cast<ANPropertyShapePath*>(node)->track);
      return true;
    case AN_TYPE_PROPERTY_PARAM:
      f(static_cast<ANPropertyParam*>(node)->track);
      return true;
    case AN_TYPE_PROPERTY_GRADIENT:
      f(static_cast<ANPropertyGradient*>(node)->track);
      return true;
    default:
      return false;
  }
}
