// GDI fonts made from font descriptions, from a window's font and from
// other fonts, and GDI text measuring and drawing. Every maker answers a new
// HFONT (null on failure) that the caller owns; the variants that take a
// holder delete the holder's previous font first and leave the new one in
// it.
#pragma once

#include <windows.h>

class LGdiObject;
struct LFontSpec;

// The face dialogs use when a window has no font of its own.
constexpr const wchar_t* L_DIALOG_FONT_FACE = L"MS Shell Dlg 2";

// Character height 11 pixels, or the size rounded half away from zero when
// the description's unit is pixels; weight 700 or 400 and italic, underline and
// strike-out from the style bits.
HFONT CreateFontFromSpec(const LFontSpec& spec, LGdiObject* holder);
HFONT CreateFontFace(int height, bool bold, bool underline, bool italic, const wchar_t* face);
HFONT CreateDialogFont(int height, int weight, int pitchAndFamily);

// weightMode: 0 keeps the weight, 2 bold, any other normal. A face, when
// given, replaces the window font's face at the window font's cell height.
HFONT MakeScaledFont(LGdiObject* holder, HWND window, float scale, const wchar_t* face, int weightMode,
                     bool clearItalic, bool clearUnderline, bool clearStrikeOut);
// The window's font made extraPixels larger.
HFONT MakeFontFromWindow(LGdiObject* holder, HWND window, int extraPixels, bool bold, bool underline);
HFONT MakeClearTypeFont(HFONT font);
HFONT CopyFont(HFONT font);

// Each replaces the holder's font only when the value really changes; false
// when the holder has no font or the new one could not be made.
bool SetFontFace(LGdiObject* holder, const wchar_t* face);
bool SetFontHeight(LGdiObject* holder, int height);
bool SetFontWeight(LGdiObject* holder, int weight);
bool SetFontBold(LGdiObject* holder, bool bold);
bool SetFontItalic(LGdiObject* holder, bool italic);
bool SetFontUnderline(LGdiObject* holder, bool underline);

// The single-line size of the text in the font on the screen; false (and
// 0 x 0) when GDI could not measure it.
bool MeasureTextGdi(HFONT font, const wchar_t* text, int length, int* width, int* height);
// DrawTextW, with a text at an odd address first copied to an aligned
// buffer; answers DrawTextW's result (the text height, 0 on failure).
int DrawTextAligned(HDC dc, const wchar_t* text, int length, RECT* rect, UINT format);
