/*
 * Turns a text object's content and settings into an outline path, and from that into bounds. Each
 * request first gathers what the outline depends on at the given time into a key; if it matches
 * the cached key the stored path is returned, otherwise the path is rebuilt in place. The object
 * owns that path, and a request for another time may overwrite it, so a caller must finish with it
 * first. The object's name follows the first line of its text until SetName fixes it.
 */
#include "model/ANObjectText.h"

#include <windows.h>
#include <objidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <cwchar>

#include "gen/LNumbers.h"
#include "gen/LString.h"
#include "model/ANModelHooks.h"
#include "ui/draw/LGraphicsPath.h"

namespace {
template <class T>
T* FindProperty(ANObject* object, int32_t id, int32_t type) {
  // The type is checked before the cast, and a missing property gives null. Unlike the getters of
  // ANObject, this never creates one.
  ANPropertyNode* node = ANPropertyNode::FindById(object, id);
  return node && node->type == type ? static_cast<T*>(node) : nullptr;
}

bool IsTrimmedSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

// The animation properties each kind reads, in the order of its values.
int AnimationPropertyIds(int32_t kind, int32_t ids[3]) {
  // The caller provides room for three ids; only as many as the returned count are written.
  switch (kind) {
    case AN_TEXT_ANIMATION_SPACING:
      ids[0] = anprop::kTextAnimation;
      ids[1] = anprop::kMinimumSpacing;
      ids[2] = anprop::kMaximumSpacing;
      return 3;
    case AN_TEXT_ANIMATION_TYPEWRITER: ids[0] = anprop::kTextAnimation; return 1;
    case AN_TEXT_ANIMATION_WAVE:
      ids[0] = anprop::kTextAnimation;
      ids[1] = anprop::kWaveWidth;
      ids[2] = anprop::kWaveHeight;
      return 3;
    default: return 0;
  }
}
}  // namespace

ANTextFont::ANTextFont() { CopyStringBoundedW260(L"Arial", face); }

bool ANTextFont::Equals(const ANTextFont& other) const {
  return size == other.size && style == other.style && wcscmp(face, other.face) == 0;
}

// The text is compared last, after the cheaper fields. A cached kind of -1, left by
// ClearOutlineCache, makes the first test fail for the animation kinds in use.
bool ANTextOutlineKey::Matches(const ANTextOutlineKey& other) const {
  if (animationKind != other.animationKind || alignment != other.alignment) return false;
  if (!NearlyEqualDouble(time, other.time)) return false;
  for (int i = 0; i < 3; ++i)
    if (!NearlyEqualDouble(values[i], other.values[i])) return false;
  return font.Equals(other.font) && text.Equals(other.text);
}

LRectD ScaleTextBounds(const LRectD& outlineBox, double outlineWidth) {
  LRectD r = outlineBox;
  // The width is in the outline's units, so it is added before scaling, in full on each side. A
  // box from 0 to 100 with width 5 becomes -5 to 105 and is then scaled.
  if (outlineWidth > 0) {
    r.left -= outlineWidth;
    r.top -= outlineWidth;
    r.right += outlineWidth;
    r.bottom += outlineWidth;
  }
  r.left *= AN_TEXT_OBJECT_SCALE;
  r.top *= AN_TEXT_OBJECT_SCALE;
  r.right *= AN_TEXT_OBJECT_SCALE;
  r.bottom *= AN_TEXT_OBJECT_SCALE;
  return r;
}

ANObjectText::ANObjectText(const wchar_t* objectName, const ANPoint& position)
    : ANObject(AN_TYPE_OBJECT_TEXT) {
  // The base version is called on purpose: this class's SetName would set nameFixed, and the name
  // would no longer follow the text.
  ANObject::SetName(objectName);
  if (ANTransform* t = GetTransform())
    if (ANPropertyPoint* p = t->GetPosition()) p->track.value = position;
}

// The outline cache is left out because each object deletes its own path; the copy builds one when
// first asked. The editing state is not carried over either.
ANObjectText::ANObjectText(const ANObjectText& other)
    : ANObject(other),
      nameFixed(other.nameFixed),
      fillKind(other.fillKind),
      font(other.font),
      paragraph(other.paragraph),
      animationKind(other.animationKind) {}

ANObjectText::~ANObjectText() { ClearOutlineCache(); }

void ANObjectText::ClearOutlineCache() {
  delete outline_;
  outline_ = nullptr;
  outlineBuilt_ = false;
  // Without this the old key could still match, and GetOutlinePathAt would return null instead of
  // building a new path.
  cacheKey_.animationKind = -1;
}

void ANObjectText::SetName(const wchar_t* text) {
  ANObject::SetName(text);
  nameFixed = 1;
}

void ANObjectText::UpdateNameFromText(double time) {
  if (nameFixed) return;
  ANPropertyText* property = FindProperty<ANPropertyText>(this, anprop::kText, AN_TYPE_PROPERTY_TEXT);
  const LRichText value = property ? property->ValueAt(time) : LRichText();
  const wchar_t* s = value.GetText();
  // Only the first line counts, trimmed of spaces and tabs: "  Hello " followed by a line break
  // and "World" gives "Hello". If that line is blank, the name becomes "Text" even when later
  // lines have content.
  int end = 0;
  while (s[end] && s[end] != L'\r' && s[end] != L'\n') ++end;
  int begin = 0;
  while (begin < end && IsTrimmedSpace(s[begin])) ++begin;
  while (end > begin && IsTrimmedSpace(s[end - 1])) --end;
  if (begin == end) {
    ANObject::SetName(L"Text");
    return;
  }
  // At most 259 characters are taken, leaving the last of the 260 places for the terminator.
  const int n = std::min(end - begin, 259);
  wmemcpy(name, s + begin, n);
  name[n] = 0;
}

double ANObjectText::GetOutlineTime(double time) const {
  // While the text is being edited, a fixed time of 0 or more replaces whatever time was asked
  // for; a negative one has no effect.
  return editing && fixedTextTime >= 0 ? fixedTextTime : time;
}

bool ANObjectText::GetOutlineKeyAt(double time, ANTextOutlineKey* key) {
  const double t = GetOutlineTime(time);
  key->time = t;
  ANPropertyText* text = GetText();
  if (text) {
    if (!key->text.Assign(text->ValueAt(t))) return false;
  } else {
    key->text.Clear();
  }
  key->font = font;
  key->alignment = paragraph.alignment;
  key->animationKind = animationKind;
  int32_t ids[3];
  const int n = AnimationPropertyIds(animationKind, ids);
  // Places the kind does not use keep this filler, so they compare equal between two keys of the
  // same kind.
  double v[3] = {-1000, -1000, -1000};
  for (int i = 0; i < n; ++i) {
    ANPropertyNumber* p = GetTextAnimationValue(ids[i]);
    v[i] = p ? p->ValueAt(t) : -1000;
  }
  if (animationKind == AN_TEXT_ANIMATION_SPACING) {
    // Minimum spacing + (maximum - minimum) x amount.
    key->values[0] = v[1] + (v[2] - v[1]) * v[0];
    key->values[1] = key->values[2] = -1000;
  } else {
    for (int i = 0; i < 3; ++i) key->values[i] = v[i];
  }
  return true;
}

LGraphicsPath* ANObjectText::GetOutlinePathAt(double time) {
  ANTextOutlineKey key;
  if (!GetOutlineKeyAt(time, &key)) return nullptr;
  // A failed build is remembered as well: the same key then gives null at once without another
  // attempt.
  if (cacheKey_.Matches(key)) return outlineBuilt_ ? outline_ : nullptr;
  if (!outline_) {
    outline_ = new LGraphicsPath;
    if (!outline_) return nullptr;
    if (outline_->GetLastStatus() != 0) {
      ClearOutlineCache();
      return nullptr;
    }
  }
  outline_->Reset();
  outlineBuilt_ = MakeTextOutline(key.text, outline_, key.font, key.alignment, key.animationKind, key.values[0],
                                  key.values[1], key.values[2]);
  // The text is moved out of the local key, so this has to come after MakeTextOutline has read it.
  cacheKey_.text.MoveFrom(key.text);
  cacheKey_.time = key.time;
  cacheKey_.font = key.font;
  cacheKey_.alignment = key.alignment;
  cacheKey_.animationKind = key.animationKind;
  for (int i = 0; i < 3; ++i) cacheKey_.values[i] = key.values[i];
  return outlineBuilt_ ? outline_ : nullptr;
}

LRectD ANObjectText::GetBoundsAt(double time) {
  LGraphicsPath* path = GetOutlinePathAt(time);
  if (!path) return LRectD{0, 0, 0, 0};
  Gdiplus::RectF box;
  // No pen is passed, so the box covers the bare outline; ScaleTextBounds adds the stroke width
  // afterwards.
  if (Gdiplus::DllExports::GdipGetPathWorldBounds(path->Handle(), &box, nullptr, nullptr) !=
      Gdiplus::Ok)
    return LRectD{0, 0, 0, 0};
  ANPropertyNumber* width = GetStrokeWidth();
  const LRectD outlineBox{box.X, box.Y, static_cast<double>(box.X) + box.Width,
                          static_cast<double>(box.Y) + box.Height};
  // The width is read at the outline's time, so that box and path agree while editing holds the
  // time fixed.
  return ScaleTextBounds(outlineBox, width ? width->ValueAt(GetOutlineTime(time)) : 0);
}

LRectD ANObjectText::GetBounds() {
  // Either entry may be null, which UnionBoundsAtKeyTimes skips; looking up rather than getting
  // keeps this query from adding properties.
  ANNode* props[2] = {FindProperty<ANPropertyText>(this, anprop::kText, AN_TYPE_PROPERTY_TEXT),
                      FindProperty<ANPropertyNumber>(this, anprop::kStrokeWidth, AN_TYPE_PROPERTY_NUMBER)};
  return UnionBoundsAtKeyTimes(this, props, 2);
}

bool ANObjectText::IsAnimated() {
  if (ANObject::IsAnimated()) return true;
  const int32_t ids[6] = {anprop::kText,          anprop::kFillColor,   anprop::kFillGradient,
                          anprop::kTextAnimation, anprop::kStrokeColor, anprop::kStrokeWidth};
  for (int32_t id : ids) {
    ANPropertyNode* p = ANPropertyNode::FindById(this, id);
    if (p && (ANNode::IsValueProperty(p) || p->type == AN_TYPE_PROPERTY_GRADIENT) &&
        ANProperty::HasKeys(p))
      return true;
  }
  return false;
}

void ANObjectText::CollectKeys(ANKeyRef** list) {
  // Four fixed ids leave room for the three an animation kind can add. Only the current kind's
  // properties are listed, so typewriter gives five ids, and keys kept from another kind do not
  // show.
  int32_t ids[7] = {anprop::kText, anprop::kFillColor, anprop::kStrokeColor, anprop::kStrokeWidth};
  const int n = 4 + AnimationPropertyIds(animationKind, ids + 4);
  CollectPropertyKeys(this, ids, n, list);
}
