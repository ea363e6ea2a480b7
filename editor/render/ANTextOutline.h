// The text layout of the renderer: turns a text object's formatted text into
// one path of glyph outlines, which is then filled and stroked like a
// shape.
//
// Not yet built: the layout itself (lines and runs, font choice, shaping,
// kerning, underline bars and the three text animations) belongs to the
// composition renderer, which does not exist yet. Until it does,
// BuildTextOutline adds nothing to the path and answers false, so text
// objects have no outline: they draw nothing and their bounds are empty.
// Text objects reach it through the model's outline-builder hook
// (model/ANModelHooks.h), which InstallRenderServices sets.
#pragma once

#include <cstdint>

class LGraphicsPath;
class LRichText;
struct ANTextFont;

// Fills path (emptied by the caller) with the laid-out outline of the text
// in text units, using the object's base font and alignment (0 left,
// 1 centre, 2 right). The animation is one of AN_TEXT_ANIMATION_*
// (model/ANObjectText.h); value1..value3 are its values at the time
// (-1000 for those the animation does not use): spacing takes the extra
// space per character, typewriter the fraction shown, wave its progress,
// width and height. False when no outline was made.
inline bool BuildTextOutline(const LRichText& /*text*/, LGraphicsPath* /*path*/,
                             const ANTextFont& /*font*/, int32_t /*alignment*/,
                             int32_t /*animation*/, double /*value1*/, double /*value2*/,
                             double /*value3*/) {
  return false;
}
