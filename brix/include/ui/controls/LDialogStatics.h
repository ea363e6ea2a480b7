// Static controls: pictures, icons and colours, and the rich-edit control
// 3000 of the in-place text editor.
// In a dark window the colour setters hand a themed static its colours; a
// static that is not themed gets the WM_CTLCOLORSTATIC hook, as in a plain
// window.
#pragma once

#include <windows.h>

class LWindow;
class LBrush;
class LStringA;
class LGdiDrawContext;

// Loads the bitmap resource of the program into the static; a resource
// that does not load does nothing.
void DlgSetStaticBitmap(LWindow* window, int id, int bitmapResource);
void DlgSetStaticIcon(HICON icon, LWindow* window, int id);
// The static draws on the brush (transparent text background); the replacer
// removes the control's earlier brush hook first.
void DlgSetStaticBrush(LBrush* brush, LWindow* window, int id);
void DlgReplaceStaticBrush(LWindow* window, int id, LBrush* brush);
// Text colour on the window's own dialog background.
void DlgSetStaticTextColourDialogBrush(LWindow* window, int id, COLORREF colour);
// Text colour on the brush; the replacer acts on control 102 after removing
// its earlier colour hook.
void DlgSetStaticColours(LWindow* window, LBrush* brush, int id, COLORREF colour);
void DlgReplaceStaticColours(LWindow* window, LBrush* brush, COLORREF colour);
// Fills the context's paint rectangle with the brush the control's parent
// answers to WM_CTLCOLORSTATIC (nothing when it answers none).
void FillWithParentBackground(LGdiDrawContext* context, HWND control);

// --- The rich-edit control 3000 ---

// Loads the rich-edit library (the newer class when present); the class
// name to create, or null.
const wchar_t* LoadRichEditClass();
// Replaces the content with an RTF text (null: empty).
bool RichEditSetRtf(const char* rtf, LWindow* window);
// The content as RTF.
bool RichEditGetRtf(LStringA* rtf, LWindow* window);
void RichEditSetSel(int start, LWindow* window, int end);
void RichEditGetSel(LWindow* window, int* start, int* end);
void RichEditSetBold(LWindow* window, bool on);
void RichEditSetItalic(LWindow* window, bool on);
void RichEditSetUnderline(LWindow* window, bool on);
void RichEditSetFontSize(int points, LWindow* window);
// 0 left, 1 centre, 2 right (anything else: left).
void RichEditSetAlignment(LWindow* window, int alignment);
void RichEditSetFontFace(LWindow* window, const wchar_t* face);
int RichEditGetLineCount(LWindow* window);
int RichEditLineIndex(LWindow* window, int line);
int RichEditLineLength(LWindow* window, int charIndex);
// The caret (an empty selection) after the last character.
void RichEditCaretToEnd(LWindow* window);
