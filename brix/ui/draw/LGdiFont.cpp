/*
 * Creates GDI fonts from specifications, window fonts or other fonts, and measures and draws text.
 * Functions that make a font for a holder empty it first, so a failed creation leaves it empty;
 * the setters instead read the held font's LOGFONTW, change it and replace the font only once the
 * new one exists. Without a holder the caller receives the sole handle and has to delete it.
 * MeasureTextGdi goes through DrawTextAligned, which copies text at odd addresses before it calls
 * DrawTextW.
 */
#include "ui/draw/LGdiFont.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "gen/LNumbers.h"
#include "gen/LString.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LFontSpec.h"

namespace {

// The result is the same handle that the holder now has, not a second font to delete. A null font
// is not passed on.
HFONT Keep(LGdiObject* holder, HFONT font) {
  if (holder && font) holder->Replace(font);
  return font;
}

void DeleteHeld(LGdiObject* holder) {
  if (holder) holder->Replace(nullptr);
}

HFONT MakeFont(int height, int weight, bool italic, bool underline, bool strikeOut, const wchar_t* face) {
  LOGFONTW log = {};
  // GDI reads a negative lfHeight as character height and a positive one as cell height; 0 lets it
  // choose a default.
  log.lfHeight = height;
  log.lfWeight = weight;
  log.lfItalic = italic;
  log.lfUnderline = underline;
  log.lfStrikeOut = strikeOut;
  log.lfCharSet = DEFAULT_CHARSET;
  log.lfOutPrecision = OUT_DEFAULT_PRECIS;
  log.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  log.lfQuality = DEFAULT_QUALITY;
  log.lfPitchAndFamily = FF_SWISS;
  CopyStringBoundedW(face, log.lfFaceName, LF_FACESIZE);
  return CreateFontIndirectW(&log);
}

// The window's font, or the dialog face at 8 points when it has none.
LOGFONTW WindowFont(HWND window) {
  LOGFONTW log = {};
  // WM_GETFONT answers null for a window that uses the system font, which leads to the fallback
  // below.
  const HFONT font = window ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) : nullptr;
  if (font && GetObjectW(font, sizeof(log), &log) == int(sizeof(log))) return log;
  log = {};
  const HDC dc = GetDC(window);
  // At 96 dots per inch, 8 points give 8 * 96 / 72 = 10.67, rounded to 11 and negated into a
  // character height; 144 gives -16.
  log.lfHeight = -MulDiv(8, dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, 72);
  if (dc) ReleaseDC(window, dc);
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  log.lfPitchAndFamily = FF_SWISS;
  CopyStringBoundedW(L_DIALOG_FONT_FACE, log.lfFaceName, LF_FACESIZE);
  return log;
}

// The cell height (tmHeight) of the font on the screen; 0 when unknown.
int CellHeight(const LOGFONTW& log) {
  const HFONT font = CreateFontIndirectW(&log);
  if (!font) return 0;
  int height = 0;
  if (const HDC dc = GetDC(nullptr)) {
    const HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics;
    if (GetTextMetricsW(dc, &metrics)) height = metrics.tmHeight;
    // The font has to leave the DC before DeleteObject, which fails for a selected one.
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
  }
  DeleteObject(font);
  return height;
}

bool HeldFont(LGdiObject* holder, LOGFONTW* log) {
  return holder && holder->Get() && GetObjectW(holder->Get(), sizeof(*log), log) == int(sizeof(*log));
}

bool ReplaceHeld(LGdiObject* holder, const LOGFONTW& log) {
  // Made before the old font is given up, so a failure leaves the holder as it was.
  const HFONT font = CreateFontIndirectW(&log);
  if (!font) return false;
  holder->Replace(font);
  return true;
}

// The held font with one size or weight field changed; nothing is made when
// the field already has the value.
bool SetHeldNumber(LGdiObject* holder, LONG LOGFONTW::*field, LONG value) {
  LOGFONTW log;
  if (!HeldFont(holder, &log)) return false;
  if (log.*field == value) return true;
  log.*field = value;
  return ReplaceHeld(holder, log);
}

// The held font with one on/off style byte changed; any non-zero byte counts
// as on, so nothing is made when the font already has the style.
bool SetHeldFlag(LGdiObject* holder, BYTE LOGFONTW::*flag, bool on) {
  LOGFONTW log;
  if (!HeldFont(holder, &log)) return false;
  if ((log.*flag != 0) == on) return true;
  log.*flag = on;
  return ReplaceHeld(holder, log);
}

}  // namespace

HFONT CreateFontFromSpec(const LFontSpec& spec, LGdiObject* holder) {
  DeleteHeld(holder);
  // Only pixel sizes are honoured; every other unit gives an 11-pixel character height.
  const int height = spec.unit == L_FONT_UNIT_PIXEL ? -int(RoundFloat(spec.size)) : -11;
  return Keep(holder, MakeFont(height, spec.style & L_FONT_BOLD ? FW_BOLD : FW_NORMAL, spec.style & L_FONT_ITALIC,
                               spec.style & L_FONT_UNDERLINE, spec.style & L_FONT_STRIKEOUT, spec.face));
}

// Underline comes before italic in this parameter list, but after it in MakeFont's.
HFONT CreateFontFace(int height, bool bold, bool underline, bool italic, const wchar_t* face) {
  return MakeFont(height, bold ? FW_BOLD : FW_NORMAL, italic, underline, false, face);
}

HFONT CreateDialogFont(int height, int weight, int pitchAndFamily) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DWORD(pitchAndFamily), L_DIALOG_FONT_FACE);
}

HFONT MakeScaledFont(LGdiObject* holder, HWND window, float scale, const wchar_t* face, int weightMode,
                     bool clearItalic, bool clearUnderline, bool clearStrikeOut) {
  DeleteHeld(holder);
  LOGFONTW log = WindowFont(window);
  if (face) {
    // The new face keeps the window font's cell height rather than its character height.
    if (log.lfHeight < 0) {
      // A positive height asks for the cell height: a window font of -11 whose cell measures 13
      // goes on as 13, and a scale of 2 then makes it 26.
      const int cell = CellHeight(log);
      if (cell > 0) log.lfHeight = cell;
    }
    CopyStringBoundedW(face, log.lfFaceName, LF_FACESIZE);
  }
  log.lfHeight = LONG(RoundFloat(float(log.lfHeight) * scale));
  // Mode 0 keeps the window font's weight, 2 makes it bold and other values normal. The clear
  // flags below can only remove a style.
  if (weightMode == 2)
    log.lfWeight = FW_BOLD;
  else if (weightMode != 0)
    log.lfWeight = FW_NORMAL;
  if (clearItalic) log.lfItalic = 0;
  if (clearUnderline) log.lfUnderline = 0;
  if (clearStrikeOut) log.lfStrikeOut = 0;
  return Keep(holder, CreateFontIndirectW(&log));
}

HFONT MakeFontFromWindow(LGdiObject* holder, HWND window, int extraPixels, bool bold, bool underline) {
  DeleteHeld(holder);
  LOGFONTW log = WindowFont(window);
  // The pixels are added to the magnitude whichever way the height is given: with 2 extra, -11
  // becomes -13 and 13 becomes 15.
  log.lfHeight = log.lfHeight < 0 ? log.lfHeight - extraPixels : log.lfHeight + extraPixels;
  if (bold) log.lfWeight = FW_BOLD;
  if (underline) log.lfUnderline = TRUE;
  return Keep(holder, CreateFontIndirectW(&log));
}

HFONT MakeClearTypeFont(HFONT font) {
  LOGFONTW log;
  if (!font || GetObjectW(font, sizeof(log), &log) != int(sizeof(log))) return nullptr;
  log.lfQuality = CLEARTYPE_QUALITY;
  return CreateFontIndirectW(&log);
}

HFONT CopyFont(HFONT font) {
  LOGFONTW log;
  if (!font || GetObjectW(font, sizeof(log), &log) != int(sizeof(log))) return nullptr;
  return CreateFontIndirectW(&log);
}

bool SetFontFace(LGdiObject* holder, const wchar_t* face) {
  LOGFONTW log;
  if (!HeldFont(holder, &log) || !face) return false;
  // The comparison is case-sensitive, so a name that differs in case still makes a new font.
  if (std::wcscmp(log.lfFaceName, face) == 0) return true;
  CopyStringBoundedW(face, log.lfFaceName, LF_FACESIZE);
  return ReplaceHeld(holder, log);
}

bool SetFontHeight(LGdiObject* holder, int height) { return SetHeldNumber(holder, &LOGFONTW::lfHeight, height); }

bool SetFontWeight(LGdiObject* holder, int weight) { return SetHeldNumber(holder, &LOGFONTW::lfWeight, weight); }

// Weights are compared exactly: a font of 600 is replaced by one of FW_BOLD, 700.
bool SetFontBold(LGdiObject* holder, bool bold) { return SetFontWeight(holder, bold ? FW_BOLD : FW_NORMAL); }

bool SetFontItalic(LGdiObject* holder, bool italic) { return SetHeldFlag(holder, &LOGFONTW::lfItalic, italic); }

bool SetFontUnderline(LGdiObject* holder, bool underline) {
  return SetHeldFlag(holder, &LOGFONTW::lfUnderline, underline);
}

bool MeasureTextGdi(HFONT font, const wchar_t* text, int length, int* width, int* height) {
  *width = *height = 0;
  const HDC dc = GetDC(nullptr);
  if (!dc) return false;
  const HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  RECT rect = {0, 0, 0x7FFF, 0x7FFF};
  // DT_NOPREFIX is not given, so a single ampersand is taken as a prefix mark and not measured as
  // a character.
  const bool measured = DrawTextAligned(dc, text, length, &rect, DT_CALCRECT | DT_SINGLELINE) != 0;
  if (previous) SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  if (!measured) return false;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return true;
}

int DrawTextAligned(HDC dc, const wchar_t* text, int length, RECT* rect, UINT format) {
  if (!text) return 0;
  // Older systems and Wine misread texts at odd addresses; the copy costs little, so it is made everywhere.
  if ((reinterpret_cast<uintptr_t>(text) & 1) == 0) return DrawTextW(dc, text, length, rect, format);
  const size_t units = length < 0 ? std::wcslen(text) : size_t(length);
  wchar_t small[260];
  std::vector<wchar_t> large;
  wchar_t* copy = small;
  // One unit is kept for the terminator: 259 units still fit in the array of 260.
  if (units >= 260) {
    large.resize(units + 1);
    copy = large.data();
  }
  std::memcpy(copy, text, units * sizeof(wchar_t));
  copy[units] = 0;
  // DT_MODIFYSTRING lets DrawTextW write an ellipsis into the text and lengthen it by up to four
  // units, for which the copy has no room; the caller would not see the change either.
  return DrawTextW(dc, copy, int(units), rect, format & ~UINT(DT_MODIFYSTRING));
}
