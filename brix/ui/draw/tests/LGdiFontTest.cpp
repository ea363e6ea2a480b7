/*
 * Creates and alters GDI fonts through the helpers and reads them back as LOGFONTs, so the checks
 * see what GDI holds and not what was asked for. Fonts that go into an LGdiObject belong to it and
 * vanish when a later call replaces them; fonts returned without a holder are deleted by the test.
 * Window supplies a control that has no font until SetFont, which lets the window-based helpers be
 * tried with the dialog font fallback first and a known font afterwards.
 */
#include "ui/draw/LGdiFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "ui/draw/LBrush.h"
#include "ui/draw/LFontSpec.h"

namespace {

// The check is not an ASSERT because this function returns a value: a bad handle is reported as a
// failure and an all-zero LOGFONTW comes back.
LOGFONTW Log(HGDIOBJ font) {
  LOGFONTW log = {};
  EXPECT_EQ(GetObjectW(font, sizeof(log), &log), int(sizeof(log)));
  return log;
}

int ScreenDpiY() {
  const HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

// A static control: it has no font until one is set.
class Window {
 public:
  Window() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr)) {}
  ~Window() { DestroyWindow(window_); }
  HWND Get() const { return window_; }
  // The control does not take ownership, so the caller still has to delete the font.
  void SetFont(HFONT font) { SendMessageW(window_, WM_SETFONT, WPARAM(font), 0); }

 private:
  HWND window_;
};

TEST(GdiFont, FromSpecHeightsWeightsAndStyles) {
  struct Case {
    int32_t unit;
    float size;
    uint32_t style;
    int height;
  } const cases[] = {
      {L_FONT_UNIT_POINT, 12, 0, -11},  // only pixel sizes count
      {L_FONT_UNIT_NONE, 30, 0, -11},
      {L_FONT_UNIT_PIXEL, 12.5f, L_FONT_BOLD, -13},  // half away from zero
      {L_FONT_UNIT_PIXEL, 12.4f, L_FONT_ITALIC | L_FONT_UNDERLINE, -12},
      {L_FONT_UNIT_PIXEL, 20, L_FONT_STRIKEOUT, -20},
  };
  // Shared by the cases, so from the second one on the call replaces a live font.
  LGdiObject holder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << c.size);
    LFontSpec spec;
    spec.Init(c.unit, L"Arial", c.size, c.style, 1.0f);
    const HGDIOBJ previous = holder.Get();
    const HFONT font = CreateFontFromSpec(spec, &holder);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(holder.Get(), font);
    if (previous) {
      // GetObjectType answers 0 for a handle that no longer names an object.
      EXPECT_EQ(GetObjectType(previous), 0u);  // the holder's old font is gone
    }
    const LOGFONTW log = Log(font);
    EXPECT_EQ(log.lfHeight, c.height);
    EXPECT_EQ(log.lfWeight, c.style & L_FONT_BOLD ? 700 : 400);
    // Both sides are reduced to bool, since LOGFONT stores a byte and the style a flag bit.
    EXPECT_EQ(log.lfItalic != 0, (c.style & L_FONT_ITALIC) != 0);
    EXPECT_EQ(log.lfUnderline != 0, (c.style & L_FONT_UNDERLINE) != 0);
    EXPECT_EQ(log.lfStrikeOut != 0, (c.style & L_FONT_STRIKEOUT) != 0);
    EXPECT_EQ(log.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(log.lfPitchAndFamily, FF_SWISS);
    EXPECT_STREQ(log.lfFaceName, L"Arial");
  }
  const HFONT loose = CreateFontFromSpec(LFontSpec(), nullptr);  // without a holder the caller owns it
  EXPECT_NE(loose, nullptr);
  DeleteObject(loose);
}

TEST(GdiFont, FaceAndDialogFonts) {
  // The three flags are bold, underline and italic, in that order; strike-out has none and stays
  // off.
  const HFONT face = CreateFontFace(-15, true, true, false, L"Tahoma");
  LOGFONTW log = Log(face);
  EXPECT_EQ(log.lfHeight, -15);
  EXPECT_EQ(log.lfWeight, 700);
  EXPECT_TRUE(log.lfUnderline);
  EXPECT_FALSE(log.lfItalic);
  EXPECT_FALSE(log.lfStrikeOut);
  EXPECT_STREQ(log.lfFaceName, L"Tahoma");
  DeleteObject(face);

  const HFONT dialog = CreateDialogFont(-9, 600, FF_ROMAN | VARIABLE_PITCH);
  log = Log(dialog);
  EXPECT_EQ(log.lfHeight, -9);
  EXPECT_EQ(log.lfWeight, 600);
  EXPECT_EQ(log.lfPitchAndFamily, FF_ROMAN | VARIABLE_PITCH);
  EXPECT_STREQ(log.lfFaceName, L"MS Shell Dlg 2");
  DeleteObject(dialog);
}

TEST(GdiFont, FromWindowAndScaledWithTheDialogFallback) {
  Window window;
  // The fallback height follows from this: 8 * 96 / 72 = 10.67, rounded to 11. Below, 2 more
  // pixels make 13 and a scale of 1.5 makes 16.5.
  ASSERT_EQ(ScreenDpiY(), 96);  // the test prefix's screen: 8 points are 11 pixels
  LGdiObject holder;
  LOGFONTW log = Log(MakeFontFromWindow(&holder, window.Get(), 2, true, true));
  EXPECT_STREQ(log.lfFaceName, L"MS Shell Dlg 2");
  EXPECT_EQ(log.lfHeight, -13);  // a character height grows more negative
  EXPECT_EQ(log.lfWeight, 700);
  EXPECT_TRUE(log.lfUnderline);

  log = Log(MakeScaledFont(&holder, window.Get(), 1.5f, nullptr, 0, false, false, false));
  EXPECT_STREQ(log.lfFaceName, L"MS Shell Dlg 2");
  EXPECT_EQ(log.lfHeight, -17);  // -16.5 rounded away from zero
  EXPECT_EQ(log.lfWeight, 400);

  const HFONT own = CreateFontFace(20, false, false, true, L"Arial");  // a positive (cell) height
  window.SetFont(own);
  log = Log(MakeFontFromWindow(&holder, window.Get(), 3, false, false));
  // The sign is kept while the size grows: 20 + 3 = 23 here, where the negative height above went
  // from -11 to -13.
  EXPECT_EQ(log.lfHeight, 23);
  EXPECT_EQ(log.lfWeight, 400);
  // Italic has no argument in this call and comes from the window's font.
  EXPECT_TRUE(log.lfItalic);
  EXPECT_STREQ(log.lfFaceName, L"Arial");
  DeleteObject(own);
}

TEST(GdiFont, ScaledFontRoundsAndAppliesItsModes) {
  Window window;
  LOGFONTW base = {};
  base.lfHeight = -11;
  // Neither 400 nor 700, so a kept weight can be told from one that was set.
  base.lfWeight = 500;
  base.lfItalic = base.lfUnderline = base.lfStrikeOut = TRUE;
  std::wcscpy(base.lfFaceName, L"Arial");
  const HFONT own = CreateFontIndirectW(&base);
  window.SetFont(own);
  // Mode 0 keeps the weight, 2 makes it 700, and both 1 and 7 give 400. Halving -11 gives -5.5,
  // which rounds to -6.
  struct Case {
    float scale;
    int weightMode;
    bool clear;
    int height, weight;
  } const cases[] = {
      {1.5f, 0, false, -17, 500},  // -16.5 rounds away from zero
      {1.0f, 2, true, -11, 700},
      {2.0f, 1, false, -22, 400},
      {0.5f, 7, true, -6, 400},
  };
  LGdiObject holder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const LOGFONTW log = Log(
        MakeScaledFont(&holder, window.Get(), c.scale, nullptr, c.weightMode, c.clear, c.clear, c.clear));
    EXPECT_EQ(log.lfHeight, c.height);
    EXPECT_EQ(log.lfWeight, c.weight);
    EXPECT_EQ(log.lfItalic != 0, !c.clear);
    EXPECT_EQ(log.lfUnderline != 0, !c.clear);
    EXPECT_EQ(log.lfStrikeOut != 0, !c.clear);
  }
  // A new face keeps the window font's cell height, scaled.
  const HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, own);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(screen, &metrics);
  // The font must leave the DC before the DC is released and the font deleted.
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  // Makes the cell height differ from the 11 pixel character height, so the check below can tell
  // which one was doubled.
  ASSERT_GT(metrics.tmHeight, 11);
  const LOGFONTW log = Log(MakeScaledFont(&holder, window.Get(), 2.0f, L"Tahoma", 0, false, false, false));
  EXPECT_STREQ(log.lfFaceName, L"Tahoma");
  // Positive, because a cell height and not a character height is asked for.
  EXPECT_EQ(log.lfHeight, 2 * metrics.tmHeight);
  DeleteObject(own);
}

TEST(GdiFont, CopiesAndModifiersReplaceOnlyRealChanges) {
  LGdiObject holder(CreateFontFace(-12, false, false, false, L"Arial"));
  const HFONT copy = CopyFont(static_cast<HFONT>(holder.Get()));
  const LOGFONTW copied = Log(copy), original = Log(holder.Get());
  EXPECT_EQ(std::memcmp(&copied, &original, sizeof(LOGFONTW)), 0);
  // Returns another new font and leaves the source alone, so both are deleted.
  const HFONT clear = MakeClearTypeFont(copy);
  EXPECT_EQ(Log(clear).lfQuality, CLEARTYPE_QUALITY);
  DeleteObject(copy);
  DeleteObject(clear);
  EXPECT_EQ(CopyFont(nullptr), nullptr);

  struct Case {
    const char* name;
    // The first function sets the value the font already has, the second a different one, and the
    // third looks for the latter. Lambdas without captures convert to these plain function
    // pointers.
    bool (*same)(LGdiObject*);
    bool (*changed)(LGdiObject*);
    bool (*check)(const LOGFONTW&);
  } const cases[] = {
      {"face", [](LGdiObject* h) { return SetFontFace(h, L"Arial"); },
       [](LGdiObject* h) { return SetFontFace(h, L"Tahoma"); },
       [](const LOGFONTW& l) { return std::wcscmp(l.lfFaceName, L"Tahoma") == 0; }},
      {"height", [](LGdiObject* h) { return SetFontHeight(h, -12); },
       [](LGdiObject* h) { return SetFontHeight(h, 30); }, [](const LOGFONTW& l) { return l.lfHeight == 30; }},
      {"weight", [](LGdiObject* h) { return SetFontWeight(h, 400); },
       [](LGdiObject* h) { return SetFontWeight(h, 300); }, [](const LOGFONTW& l) { return l.lfWeight == 300; }},
      {"bold", [](LGdiObject* h) { return SetFontBold(h, false); }, [](LGdiObject* h) { return SetFontBold(h, true); },
       [](const LOGFONTW& l) { return l.lfWeight == 700; }},
      {"italic", [](LGdiObject* h) { return SetFontItalic(h, false); },
       [](LGdiObject* h) { return SetFontItalic(h, true); }, [](const LOGFONTW& l) { return l.lfItalic != 0; }},
      {"underline", [](LGdiObject* h) { return SetFontUnderline(h, false); },
       [](LGdiObject* h) { return SetFontUnderline(h, true); }, [](const LOGFONTW& l) { return l.lfUnderline != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LGdiObject font(CreateFontFace(-12, false, false, false, L"Arial"));
    const HGDIOBJ before = font.Get();
    // Nothing to change still counts as success, so true does not mean that the handle is new.
    EXPECT_TRUE(c.same(&font));
    EXPECT_EQ(font.Get(), before);  // not recreated
    EXPECT_TRUE(c.changed(&font));
    EXPECT_NE(font.Get(), before);
    EXPECT_EQ(GetObjectType(before), 0u);
    EXPECT_TRUE(c.check(Log(font.Get())));
    // An empty holder has no font to start from, so the call fails.
    LGdiObject empty;
    EXPECT_FALSE(c.changed(&empty));
  }
  // Faces are cut to the 31 units a LOGFONT holds.
  const std::wstring longFace(40, L'f');
  EXPECT_TRUE(SetFontFace(&holder, longFace.c_str()));
  // LF_FACESIZE is 32 units with the terminator, so 31 of the 40 remain.
  EXPECT_EQ(std::wstring(Log(holder.Get()).lfFaceName), std::wstring(31, L'f'));
}

TEST(GdiFont, MeasureTextAtAnyAddress) {
  LGdiObject font(CreateFontFace(-20, false, false, false, L"Arial"));
  int width = 0, height = 0;
  // A length of -1 means the text ends at its terminator.
  ASSERT_TRUE(MeasureTextGdi(static_cast<HFONT>(font.Get()), L"WWW", -1, &width, &height));
  EXPECT_GT(width, 20);
  EXPECT_GE(height, 20);
  int narrow = 0, narrowHeight = 0;
  ASSERT_TRUE(MeasureTextGdi(static_cast<HFONT>(font.Get()), L"WWWiii", 3, &narrow, &narrowHeight));
  EXPECT_EQ(narrow, width);  // the length counts

  // The same text at an odd address measures the same, short or long.
  for (const size_t units : {size_t(3), size_t(300)}) {
    SCOPED_TRACE(units);
    const std::wstring text(units, L'W');
    int alignedWidth = 0, alignedHeight = 0;
    ASSERT_TRUE(
        MeasureTextGdi(static_cast<HFONT>(font.Get()), text.c_str(), int(units), &alignedWidth, &alignedHeight));
    // Four spare bytes leave room for the one or two bytes skipped to reach an odd address.
    std::string bytes(units * 2 + 4, '\0');
    char* odd = &bytes[1];
    if ((reinterpret_cast<uintptr_t>(odd) & 1) == 0) odd++;
    // The terminator is left out, as the length is passed with the text.
    std::memcpy(odd, text.c_str(), units * 2);
    int oddWidth = 0, oddHeight = 0;
    ASSERT_TRUE(MeasureTextGdi(static_cast<HFONT>(font.Get()), reinterpret_cast<const wchar_t*>(odd), int(units),
                               &oddWidth, &oddHeight));
    EXPECT_EQ(oddWidth, alignedWidth);
    EXPECT_EQ(oddHeight, alignedHeight);
  }
}

}  // namespace
