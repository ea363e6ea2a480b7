/*
 * Fills and copies a font description and switches its style bits. The face name is copied into
 * the record's own buffer, bounded by 260, so the source string need not outlive the call.
 */
#include "ui/draw/LFontSpec.h"

#include "gen/LString.h"

void LFontSpec::Init(int32_t unit_, const wchar_t* face_, float size_, uint32_t style_, float factor_) {
  CopyStringBoundedW(face_, face, 260);
  size = size_;
  unit = unit_;
  factor = factor_;
  style = style_;
}

void LFontSpec::CopyFrom(const LFontSpec& other) {
  // Avoids copying the face buffer onto itself.
  if (&other == this) return;
  CopyStringBoundedW(other.face, face, 260);
  size = other.size;
  unit = other.unit;
  factor = other.factor;
  style = other.style;
}

namespace {
// Changes the given bit alone, so bold, italic and underline can be switched independently and in
// any order.
void SetBit(uint32_t* style, uint32_t bit, bool on) { *style = on ? *style | bit : *style & ~bit; }
}  // namespace

void LFontSpec::SetBold(bool on) { SetBit(&style, L_FONT_BOLD, on); }
void LFontSpec::SetItalic(bool on) { SetBit(&style, L_FONT_ITALIC, on); }
void LFontSpec::SetUnderline(bool on) { SetBit(&style, L_FONT_UNDERLINE, on); }
