/*
 * Checks the plain data of a font description: its defaults, the bounded copy of the face name and
 * the style bits. Face names are cut to 259 units plus a terminator, whether they arrive through
 * Init or through a copy from another spec.
 */
#include "ui/draw/LFontSpec.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(FontSpec, DefaultsInitAndBoundedCopies) {
  const LFontSpec fresh;
  EXPECT_STREQ(fresh.face, L"");
  EXPECT_EQ(fresh.size, 1.0f);
  EXPECT_EQ(fresh.unit, L_FONT_UNIT_NONE);
  EXPECT_EQ(fresh.factor, 1.0f);
  EXPECT_EQ(fresh.style, 0u);

  const std::wstring longFace(300, L'x');
  LFontSpec spec;
  spec.Init(L_FONT_UNIT_PIXEL, longFace.c_str(), 12.5f, L_FONT_BOLD | L_FONT_STRIKEOUT, 2.0f);
  EXPECT_EQ(std::wcslen(spec.face), 259u);  // cut, still terminated
  EXPECT_EQ(spec.unit, L_FONT_UNIT_PIXEL);
  EXPECT_EQ(spec.size, 12.5f);
  EXPECT_EQ(spec.factor, 2.0f);
  EXPECT_EQ(spec.style, uint32_t(L_FONT_BOLD | L_FONT_STRIKEOUT));

  // A source whose face fills all 260 units is still copied as 259 and terminated.
  LFontSpec full = spec;
  // Leaves no terminator in the source, so a copy that looked for one would read past the array.
  std::fill(full.face, full.face + 260, L'y');
  // Both ways of copying must give the same result.
  for (int order = 0; order < 2; order++) {
    LFontSpec copy;
    if (order == 0)
      copy.CopyFrom(full);
    else
      LFontSpec::Assign(&copy, full);
    EXPECT_EQ(std::wstring(copy.face), std::wstring(259, L'y'));
    EXPECT_EQ(copy.size, 12.5f);
    EXPECT_EQ(copy.unit, L_FONT_UNIT_PIXEL);
    EXPECT_EQ(copy.factor, 2.0f);
    EXPECT_EQ(copy.style, spec.style);
  }
}

TEST(FontSpec, StyleSettersTouchOnlyTheirBit) {
  struct Case {
    void (LFontSpec::*set)(bool);
    uint32_t bit;
  } const cases[] = {{&LFontSpec::SetBold, L_FONT_BOLD},
                     {&LFontSpec::SetItalic, L_FONT_ITALIC},
                     {&LFontSpec::SetUnderline, L_FONT_UNDERLINE}};
  for (const Case& c : cases) {
    // Starting from 0 shows that setting adds no other bit; starting from 0xF shows that clearing
    // leaves the other bits alone.
    for (const uint32_t start : {0u, 0xFu}) {
      LFontSpec spec;
      spec.style = start;
      (spec.*c.set)(true);
      EXPECT_EQ(spec.style, start | c.bit);
      (spec.*c.set)(false);
      EXPECT_EQ(spec.style, start & ~c.bit);
    }
  }
}

}  // namespace
