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

  double minimum;
  double maximum;
  double factor;
  uint8_t flag;
  uint8_t loadedRichText = 0;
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

class ANPropertyShapePath : public ANValueProperty<ANVertexArray, AN_TYPE_PROPERTY_SHAPE_PATH> {
 public:
  explicit ANPropertyShapePath(int32_t propertyId = 10)
      : ANValueProperty(propertyId, 1, ANVertexArray(), 0, 0, 1) {}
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
