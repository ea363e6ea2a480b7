// Text objects: styled text drawn as the outline of its glyphs, with a
// colour or gradient fill, an outline, a base font, paragraph settings and
// an optional text animation.
#pragma once

#include <cstdint>

#include "gen/LRichText.h"
#include "model/ANObject.h"

class LGraphicsPath;

// Text is laid out in text units: 1/100 of the object's own units.
constexpr double AN_TEXT_OBJECT_SCALE = 0.01;

// Text style bits of the base font.
constexpr int32_t AN_TEXT_STYLE_UNDERLINE = 4;

// Text animations of a text object, as the layout applies them.
constexpr int32_t AN_TEXT_ANIMATION_NONE = 0;
constexpr int32_t AN_TEXT_ANIMATION_SPACING = 1;
constexpr int32_t AN_TEXT_ANIMATION_TYPEWRITER = 2;
constexpr int32_t AN_TEXT_ANIMATION_WAVE = 3;

// The base font of a text object.
struct ANTextFont {
  ANTextFont();
  bool Equals(const ANTextFont& other) const;

  wchar_t face[260];
  float size = 20;
  int32_t style = 0;
};

// Paragraph settings: the alignment (0 left, 1 centre, 2 right), three
// further values and a flag byte, kept as they are.
struct ANTextParagraph {
  int32_t alignment = 0;
  int32_t values[3] = {0, 1, 0};
  uint8_t flag = 1;
};

// What the outline of a text object is built from. The outline is rebuilt
// only when one of these changes.
struct ANTextOutlineKey {
  // Time, text, font, alignment, animation kind and values all equal
  // (doubles within 2^-52).
  bool Matches(const ANTextOutlineKey& other) const;

  double time = 0;
  LRichText text;
  ANTextFont font;
  int32_t alignment = 0;
  int32_t animationKind = -1;
  double values[3] = {-1000, -1000, -1000};
};

// The object-space bounds of a text whose outline (in text units) has the
// given box: widened on every side by the outline width when it is
// positive, then scaled to object units.
LRectD ScaleTextBounds(const LRectD& outlineBox, double outlineWidth);

class ANObjectText : public ANObject {
 public:
  // Font "Arial" 20, paragraph defaults, fill kind 0, not being edited, no
  // fixed text time; the position property becomes the point.
  ANObjectText(const wchar_t* objectName, const ANPoint& position);
  // The object copy with the text settings (name-fixed flag, fill kind,
  // font, paragraph, animation kind); the outline cache starts empty and the
  // copy is not being edited.
  ANObjectText(const ANObjectText& other);
  ~ANObjectText() override;

  // The union of the bounds at 0 and at every key time of text and outline
  // width.
  LRectD GetBounds() override;
  // The outline's bounds at the time (see ScaleTextBounds); empty without an
  // outline.
  LRectD GetBoundsAt(double time) override;
  // A name the user gives: from now on the name no longer follows the text.
  void SetName(const wchar_t* text) override;
  // The object is, or text, colour, fill gradient, property 125, outline
  // colour or outline width has keys.
  bool IsAnimated() override;

  // Unless the user named the object: the first line of the text at the
  // time, without leading and trailing spaces, or "Text" when that is empty.
  void UpdateNameFromText(double time = 0);

  // The text animation's number properties (get-or-create).
  ANPropertyNumber* GetTextAnimation() { return GetTextAnimationValue(anprop::kTextAnimation); }
  ANPropertyNumber* GetWaveWidth() { return GetTextAnimationValue(anprop::kWaveWidth); }
  ANPropertyNumber* GetWaveHeight() { return GetTextAnimationValue(anprop::kWaveHeight); }
  ANPropertyNumber* GetMinimumSpacing() { return GetTextAnimationValue(anprop::kMinimumSpacing); }
  ANPropertyNumber* GetMaximumSpacing() { return GetTextAnimationValue(anprop::kMaximumSpacing); }

  // The time the outline is built for: the fixed text time while the text is
  // being edited and that time is not negative, else the time asked.
  double GetOutlineTime(double time) const;
  // What the outline at the time is built from; false when out of memory.
  bool GetOutlineKeyAt(double time, ANTextOutlineKey* key);
  // The outline at the time in text units, built when its key changed and
  // owned by the object; null when no outline is available.
  LGraphicsPath* GetOutlinePathAt(double time);
  // Drops the cached outline.
  void ClearOutlineCache();

  // Prepends references to the keys of text, colour, outline colour,
  // outline width and the animation properties of the object's kind.
  void CollectKeys(ANKeyRef** list);

  // 141 name fixed, 82 text (with its rich form), 170 fill kind, 83 text
  // colour, 171 fill gradient, 84 font {85 face, 86 size, 87 style}, 88
  // paragraph {89 alignment, 90-92 values, 93 flag}, 94 outline {96 colour,
  // 97 width; load-only 95}, 190 animation {191 kind, 192-196 its values}.
  bool LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) override;

  uint8_t nameFixed = 0;
  // 0 the text colour (id 11), nonzero the fill gradient (id 87).
  int32_t fillKind = 0;
  ANTextFont font;
  ANTextParagraph paragraph;
  // AN_TEXT_ANIMATION_NONE .. AN_TEXT_ANIMATION_WAVE.
  int32_t animationKind = 0;
  // Set while the text is being edited (edit mode 8).
  uint8_t editing = 0;
  double fixedTextTime = -1;

 protected:
  bool SaveOwnChunks(LSdfWriter& writer, ANSaveContext* context) const override;

 private:
  ANTextOutlineKey cacheKey_;
  LGraphicsPath* outline_ = nullptr;
  bool outlineBuilt_ = false;
};
