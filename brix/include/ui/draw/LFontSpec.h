// A font description, copied by value: face, size in a unit, and style bits.
#pragma once

#include <cstdint>

enum : int32_t {
  L_FONT_UNIT_NONE = 0,
  L_FONT_UNIT_POINT = 1,
  L_FONT_UNIT_PIXEL = 2,
  L_FONT_UNIT_MILLIMETRE = 3,
  L_FONT_UNIT_WORLD = 4,
};

enum : uint32_t {
  L_FONT_BOLD = 1u << 0,
  L_FONT_ITALIC = 1u << 1,
  L_FONT_UNDERLINE = 1u << 2,
  L_FONT_STRIKEOUT = 1u << 3,
};

struct LFontSpec {
  // Terminated; copies are cut to 259 units.
  wchar_t face[260] = {};
  float size = 1.0f;
  int32_t unit = L_FONT_UNIT_NONE;
  // Carried with the description for its users; no font operation reads it.
  float factor = 1.0f;
  uint32_t style = 0;

  void Init(int32_t unit, const wchar_t* face, float size, uint32_t style, float factor);
  void CopyFrom(const LFontSpec& other);
  // The same copy with the arguments the other way round.
  static void Assign(LFontSpec* to, const LFontSpec& from) { to->CopyFrom(from); }
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
};
