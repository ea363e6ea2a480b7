/*
 * Sets pictures, colours and backgrounds of static controls and edits the dialog's rich edit
 * control. Colours go to the themed static first if the window is themed; where that does not take
 * them, a WM_CTLCOLORSTATIC hook on the parent window answers for the control. The hooks keep raw
 * handles in the window's hook list, so brushes must outlive their use there. Rich edit text moves
 * through stream callbacks, and formatting goes to the current selection, so a caller sets the
 * selection before changing fonts or alignment.
 */
#include "ui/controls/LDialogStatics.h"

#include <richedit.h>

#include <cstring>

#include "LDialogItem.h"
#include "gen/LString.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/theme/LThemedStatic.h"
#include "ui/window/LWindow.h"

namespace {

// WM_CTLCOLORSTATIC hooks. Node values: the control, the brush, and the
// text colour + 1 (0: keep the colour). The dialog-brush form asks the
// window for its WM_CTLCOLORDLG brush (user 2 is 0).
INT_PTR StaticColourHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // The parent gets this message for all its statics, so each hook must first check that the one
  // being painted is its own.
  if (reinterpret_cast<HWND>(params->lParam) != reinterpret_cast<HWND>(user[0])) return 0;
  const HDC dc = reinterpret_cast<HDC>(params->wParam);
  SetBkMode(dc, TRANSPARENT);
  // The offset of one keeps black apart from no colour: RGB(0, 0, 0) is stored as 1 and comes out
  // as 0 again.
  if (user[2]) SetTextColor(dc, COLORREF(user[2] - 1));
  if (user[1]) return user[1];
  const HWND control = reinterpret_cast<HWND>(user[0]);
  // The request gets a DC fetched for it instead of the one just prepared above, whose text colour
  // and background mode should stay.
  const HDC controlDc = GetDC(control);
  const LRESULT brush = SendMessageW(window->Window(), WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(controlDc),
                                     reinterpret_cast<LPARAM>(window->Window()));
  ReleaseDC(control, controlDc);
  return brush;
}

// The control handle is the hook's first value and also the key for removing it. Without replace,
// an earlier hook for the same control stays in the list, so a caller that changes colours
// repeatedly needs the replacing form.
void AddColourHook(LWindow* window, HWND control, HBRUSH brush, INT_PTR colourPlusOne, bool replace) {
  if (!control) return;
  if (replace)
    RemoveMessageHandler(window->Hooks(), WM_CTLCOLORSTATIC, &StaticColourHook, reinterpret_cast<INT_PTR>(control));
  AddMessageHandler(window->Hooks(), WM_CTLCOLORSTATIC, &StaticColourHook, reinterpret_cast<INT_PTR>(control),
                    reinterpret_cast<INT_PTR>(brush), colourPlusOne);
  // The colours are asked for only while painting, so a repaint makes the new ones visible.
  InvalidateRect(control, nullptr, TRUE);
}

// The rich edit helpers all work on control 3000 and look it up on each call.
HWND RichEdit(LWindow* window) { return DlgItemHandle(window, 3000); }

constexpr COLORREF kDarkField = RGB(48, 48, 48);

// A themed static of a dark window takes its colours itself; a static that
// is not themed (or a plain window) gets the hook.
bool StaticsDark(LWindow* window) { return window && window->Themed(); }

}  // namespace

// Loads a bitmap resource into the static. If loading fails the old picture stays. The replaced
// bitmap is deleted, so it must not be in use elsewhere.
void DlgSetStaticBitmap(LWindow* window, int id, int bitmapResource) {
  const HWND control = DlgItemHandle(window, id);
  if (!control) return;
  const HBITMAP loaded = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapResource), IMAGE_BITMAP, 0, 0, 0));
  if (!loaded) return;
  const HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
      SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(loaded)));
  if (old && old != loaded) DeleteObject(old);
  // A static that keeps a copy of its own (32-bit pictures) leaves ours free.
  if (reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0)) != loaded) DeleteObject(loaded);
}

// The icon that was shown before is not destroyed, so the caller keeps charge of both handles.
void DlgSetStaticIcon(HICON icon, LWindow* window, int id) {
  if (const HWND control = DlgItemHandle(window, id))
    SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// Falls back to the hook when the window is not themed or the themed static does not accept the
// brush. Only the handle is stored, so the brush object has to live as long as the control paints.
void DlgSetStaticBrush(LBrush* brush, LWindow* window, int id) {
  if (!brush || (StaticsDark(window) && ThemeStaticSetBrush(window, UINT(id), *brush))) return;
  AddColourHook(window, DlgItemHandle(window, id), brush->Handle(), 0, false);
}

void DlgReplaceStaticBrush(LWindow* window, int id, LBrush* brush) {
  if (!brush || (StaticsDark(window) && ThemeStaticSetBrush(window, UINT(id), *brush))) return;
  AddColourHook(window, DlgItemHandle(window, id), brush->Handle(), 0, true);
}

// The null brush makes the hook ask the window for its dialog brush at each paint, so a later
// change of that brush is followed. A themed static gets the dark field colour as background
// instead.
void DlgSetStaticTextColourDialogBrush(LWindow* window, int id, COLORREF colour) {
  if (StaticsDark(window) && ThemeStaticSetColours(window, UINT(id), colour, kDarkField)) return;
  AddColourHook(window, DlgItemHandle(window, id), nullptr, INT_PTR(colour) + 1, false);
}

// In a themed static the given brush is not used; the background is the dark field colour. Without
// a brush the hook takes the dialog's.
void DlgSetStaticColours(LWindow* window, LBrush* brush, int id, COLORREF colour) {
  if (StaticsDark(window) && ThemeStaticSetColours(window, UINT(id), colour, kDarkField)) return;
  AddColourHook(window, DlgItemHandle(window, id), brush ? brush->Handle() : nullptr, INT_PTR(colour) + 1, false);
}

// The same for control 102, but an earlier hook is removed first, so repeated colour changes do
// not pile up.
void DlgReplaceStaticColours(LWindow* window, LBrush* brush, COLORREF colour) {
  if (StaticsDark(window) && ThemeStaticSetColours(window, 102, colour, kDarkField)) return;
  AddColourHook(window, DlgItemHandle(window, 102), brush ? brush->Handle() : nullptr, INT_PTR(colour) + 1, true);
}

// Asks the parent for the background just as the control itself would when painting, so the colour
// hooks above answer here too. The parent may also change text colour and mode of the context's
// DC. The brush is only borrowed and must not be deleted.
void FillWithParentBackground(LGdiDrawContext* context, HWND control) {
  const HWND parent = control ? GetParent(control) : nullptr;
  if (!context || !context->Dc() || !parent) return;
  const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC,
                                                           reinterpret_cast<WPARAM>(context->Dc()),
                                                           reinterpret_cast<LPARAM>(control)));
  if (brush) FillRect(context->Dc(), &context->PaintRect(), brush);
}

// --- Rich edit ---

const wchar_t* LoadRichEditClass() {
  // Must run before a rich edit window is created, since loading the library registers its class.
  // The newer library is preferred. A library loaded here stays loaded, as the window class lives
  // in it; null means neither was found.
  if (GetModuleHandleW(L"Msftedit.dll") || LoadLibraryW(L"Msftedit.dll")) return L"RICHEDIT50W";
  if (GetModuleHandleW(L"riched20.dll") || LoadLibraryW(L"riched20.dll")) return L"RichEdit20W";
  return nullptr;
}

namespace {

// The part of the text not yet handed to the control; ReadRtf moves it forward.
struct RtfSource {
  const char* text;
  size_t left;
};

// The control calls this until it is given 0 bytes. With 10 bytes left and 4 wanted per call, it
// gives 4, 4, 2 and then 0.
DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto* source = reinterpret_cast<RtfSource*>(cookie);
  const size_t n = source->left < size_t(wanted) ? source->left : size_t(wanted);
  memcpy(buffer, source->text, n);
  source->text += n;
  source->left -= n;
  *given = LONG(n);
  return 0;
}

DWORD CALLBACK WriteRtf(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* taken) {
  auto* target = reinterpret_cast<LStringA*>(cookie);
  // A nonzero answer stops the stream and shows up as its error, so a failed append makes
  // RichEditGetRtf return false.
  if (!target->AppendBytes(buffer, int(size))) return 1;
  *taken = size;
  return 0;
}

// Only the effect named by the mask changes, so making text bold keeps its italics. With an empty
// selection the format applies to what is typed next.
void SetCharEffect(LWindow* window, DWORD mask, bool on) {
  CHARFORMAT2W format = {};
  format.cbSize = sizeof format;
  format.dwMask = mask;
  format.dwEffects = on ? mask : 0;  // CFM_BOLD = CFE_BOLD, and so on
  if (const HWND edit = RichEdit(window))
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

}  // namespace

// Replaces the whole content. The source can live on the stack because the message returns only
// after the stream has ended.
bool RichEditSetRtf(const char* rtf, LWindow* window) {
  const HWND edit = RichEdit(window);
  if (!edit) return false;
  // An empty stream is no RTF document: an empty text empties the control.
  if (!rtf || !*rtf) return SetWindowTextW(edit, L"") != FALSE;
  RtfSource source = {rtf, strlen(rtf) + 1};
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = &ReadRtf;
  SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0;
}

// The target is emptied first and given a terminator, so old text cannot survive a missing control
// or an empty stream. The target itself must not be null.
bool RichEditGetRtf(LStringA* rtf, LWindow* window) {
  const HWND edit = RichEdit(window);
  rtf->length = 0;
  if (!edit || !rtf->Reserve(260)) return false;
  rtf->buffer[0] = 0;
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(rtf);
  stream.pfnCallback = &WriteRtf;
  SendMessageW(edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0;
}

// The end is exclusive; 0 and -1 select everything.
void RichEditSetSel(int start, LWindow* window, int end) {
  CHARRANGE range = {start, end};
  if (const HWND edit = RichEdit(window)) SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

void RichEditGetSel(LWindow* window, int* start, int* end) {
  CHARRANGE range = {};
  if (const HWND edit = RichEdit(window)) SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
  *start = range.cpMin;
  *end = range.cpMax;
}

void RichEditSetBold(LWindow* window, bool on) { SetCharEffect(window, CFM_BOLD, on); }
void RichEditSetItalic(LWindow* window, bool on) { SetCharEffect(window, CFM_ITALIC, on); }
void RichEditSetUnderline(LWindow* window, bool on) { SetCharEffect(window, CFM_UNDERLINE, on); }

void RichEditSetFontSize(int points, LWindow* window) {
  CHARFORMAT2W format = {};
  format.cbSize = sizeof format;
  format.dwMask = CFM_SIZE;
  // Heights are in twips, 20 to a point: 12 points become 240.
  format.yHeight = points * 20;
  if (const HWND edit = RichEdit(window))
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

// Takes 0 for left, 1 for centre and 2 for right; other values fall back to left. It acts on the
// paragraphs the selection touches.
void RichEditSetAlignment(LWindow* window, int alignment) {
  static const WORD kAlign[] = {PFA_LEFT, PFA_CENTER, PFA_RIGHT};
  PARAFORMAT2 format = {};
  format.cbSize = sizeof format;
  format.dwMask = PFM_ALIGNMENT;
  format.wAlignment = alignment >= 0 && alignment <= 2 ? kAlign[alignment] : PFA_LEFT;
  if (const HWND edit = RichEdit(window)) SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
}

// Face and character set go together, because a symbol font with the wrong set would show other
// characters. The set is found by selecting a test font into a memory DC; if that cannot be made,
// DEFAULT_CHARSET is used.
void RichEditSetFontFace(LWindow* window, const wchar_t* face) {
  const HWND edit = RichEdit(window);
  if (!edit || !face) return;
  CHARFORMAT2W format = {};
  format.cbSize = sizeof format;
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  lstrcpynW(format.szFaceName, face, LF_FACESIZE);
  // The character set the face gives a normal Swiss font.
  const HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, format.szFaceName);
  const HDC dc = CreateCompatibleDC(nullptr);
  BYTE charset = DEFAULT_CHARSET;
  if (font && dc) {
    const HGDIOBJ previous = SelectObject(dc, font);
    charset = BYTE(GetTextCharset(dc));
    // A font must not be deleted while it is selected in a DC, so the previous one goes back
    // first.
    SelectObject(dc, previous);
  }
  if (dc) DeleteDC(dc);
  if (font) DeleteObject(font);
  // The mask is narrowed from what the control reported, so size and effects of the selection are
  // left alone.
  format.dwMask = CFM_FACE | CFM_CHARSET;
  format.bCharSet = charset;
  SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

int RichEditGetLineCount(LWindow* window) {
  const HWND edit = RichEdit(window);
  return edit ? int(SendMessageW(edit, EM_GETLINECOUNT, 0, 0)) : 0;
}

int RichEditLineIndex(LWindow* window, int line) {
  const HWND edit = RichEdit(window);
  return edit ? int(SendMessageW(edit, EM_LINEINDEX, WPARAM(line), 0)) : -1;
}

// Wants the index of a character in the line, not a line number; RichEditLineIndex turns one into
// the other.
int RichEditLineLength(LWindow* window, int charIndex) {
  const HWND edit = RichEdit(window);
  return edit ? int(SendMessageW(edit, EM_LINELENGTH, WPARAM(charIndex), 0)) : 0;
}

// For the lines "ab" and "cde" the last line starts at 3 and has length 3, so the position asked
// for is 7 and the control cuts it to 6.
void RichEditCaretToEnd(LWindow* window) {
  const int last = RichEditLineIndex(window, RichEditGetLineCount(window) - 1);
  // An empty range, so that typing appends instead of replacing the text;
  // the control cuts a position past the end to the end.
  const int end = last + RichEditLineLength(window, last) + 1;
  RichEditSetSel(end, window, end);
}
