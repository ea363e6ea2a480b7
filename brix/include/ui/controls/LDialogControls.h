// Helpers that act on a dialog's controls by id: show, enable and focus
// them, read and write their texts and check marks, measure texts in their
// fonts, move and size them, and lay out the standard button row. They hide
// the dark theme from their callers (a themed control is shown or hidden
// together with its companion windows; a themed push-like button keeps its
// check in its user data), texts handed in at odd addresses, dialog units
// and the combo box's height rule of older systems. A control id that does
// not exist does nothing; readers then answer empty texts or 0.
//
// Stand-ins, until the themed check boxes exist: a themed check box or
// radio button (owner-drawn, not push-like) keeps its state in Windows, so
// the check helpers read and write it there in dark windows too.
#pragma once

#include <windows.h>

class LWindow;
class LString;

// --- Placing controls (positions in the parent's client coordinates) ---

// Moves and sizes the control (no z-order change, no copied bits). Before
// Windows Vista, and under Wine, a combo box gets at least 96 pixels of
// height so that its drop-down list has room.
void SetDlgItemPosSize(LWindow* window, int id, int x, int y, int width, int height);
// Places a combo box so that its closed box is height pixels high: from
// Windows Vista on by the selection field's item height; before, and under
// Wine, the window gets at least 96 pixels (its open list).
void SetComboPosSize(LWindow* window, int height, int id, int x, int y, int width);
// Places a spin edit across the width: the edit (id + 1) on the left, the
// up-down control (id) one vertical scroll bar wide at the right edge.
void PlaceSpinEdit(int x, int id, LWindow* window, int y, int width, int height);
// The control's position in the window's client area and its outer size;
// false (all 0) when there is no such control.
bool DlgGetItemRect(LWindow* window, int id, int* x, int* y, int* width, int* height);
// The top-left corner of the control's window rectangle in the window's
// client coordinates, and on the screen.
bool DlgGetItemPosInParent(LWindow* window, int id, POINT* position);
bool DlgGetItemScreenPos(LWindow* window, int id, POINT* position);
// Outer height and width in pixels (0 without the control).
int DlgGetItemHeight(LWindow* window, int id);
int GetDlgItemWidth(LWindow* window, int id);
// Moves the control, keeping its size; sets its height, keeping its place
// and width.
void DlgMoveItem(LWindow* window, int id, int x, int y);
void DlgSetItemHeight(LWindow* window, int id, int height);
// Places the control at a rectangle given in dialog units (repainting).
void DlgMoveItemDlgUnits(LWindow* window, int id, int x, int y, int width, int height);

// The height below which the helpers raise a combo box on the systems that
// need it.
constexpr int L_COMBO_MIN_LIST_HEIGHT = 96;
// Whether this system needs that rule.
bool ComboNeedsListHeight();

// --- Showing, enabling, focus ---

// Shows the control, or hides it when hidden is true.
void DlgShowItem(LWindow* window, int id, bool hidden);
// DlgShowItem for every id from first to last, both included: the first
// shows when show is true, the second hides when hidden is true.
void ShowDlgItemRange(LWindow* window, int first, int last, bool show);
void HideDlgItemRange(LWindow* window, int first, int last, bool hidden);
// Enables or disables the control. Disabling the control that has the
// keyboard focus first posts WM_NEXTDLGCTL naming the tab stop before it, so
// the focus moves there once that message is handled.
void DlgEnableItem(LWindow* window, int id, bool enable);
void EnableDlgItemRange(LWindow* window, int first, int last, bool enable);
// In-place editors: begin shows, enables and focuses the control and
// captures the mouse for it; end releases the capture, hides and disables.
void DlgBeginItemCapture(LWindow* window, int id);
void DlgEndItemCapture(LWindow* window, int id);
bool DlgIsItemVisible(LWindow* window, int id);
// Invalidates the control without erasing.
void DlgInvalidateItem(LWindow* window, int id);
void DlgDestroyItem(LWindow* window, int id);
// WM_SETFONT with redraw.
void DlgSetItemFont(LWindow* window, int id, HFONT font);
// Posts WM_NEXTDLGCTL with the control, so the focus moves after the
// current message.
void FocusDlgItem(LWindow* window, int id);
// The focus window is an edit control (class "Edit", any case).
bool FocusIsEdit();
// GetAsyncKeyState's high byte, with bit 0 set when the key is down now.
int GetKeyStateAsync(int key);

// --- Texts (at most 259 characters in the 260-unit buffers) ---

// Empties the buffer, then reads at most 259 characters.
void DlgGetItemText(LWindow* window, int id, wchar_t* buffer260);
// Reads at most capacity - 1 characters (nothing when capacity < 1).
void DlgGetItemTextN(int capacity, LWindow* window, int id, wchar_t* buffer);
// The whole text, however long; false (string emptied) when the control is
// missing or the memory is refused. The second asks WM_GETTEXTLENGTH.
bool DlgGetItemString(LString* string, LWindow* window, int id);
bool DlgGetItemStringByMessage(LString* string, LWindow* window, int id);
// Sets the text; the first cuts a text at an odd address to 259 units, the
// second keeps it whole. A null text sets an empty one.
void DlgSetItemText(const wchar_t* text, LWindow* window, int id);
void DlgSetItemString(LWindow* window, int id, const wchar_t* text);
// DlgSetItemString, then brings the drawn scroll bar of a themed multi-line
// edit up to date.
void DlgSetItemTextAndScroll(LWindow* window, int id, const wchar_t* text);
// The number in the edit of a spin pair (control id + 1), read as far as
// it is a number; 0 when there is none.
int DlgGetItemInt(LWindow* window, int id);
double DlgGetItemFloat(LWindow* window, int id);

// --- Measuring texts in a control's or the window's font (pixels) ---

// One-line width of the control's own text.
int DlgMeasureItemText(LWindow* window, int id);
// One-line width plus 20 horizontal dialog units (room for a button frame
// or a check box), of a text in the window's font and of the control's text.
int MeasureTextWidthPadded(LWindow* window, const wchar_t* text);
int DlgMeasureItemTextPadded(LWindow* window, int id);
// The widest line of the text word-wrapped in a 32767-pixel box; the second
// adds 13 horizontal dialog units to that of the control's text.
int MeasureWrappedTextWidth(LWindow* window, const wchar_t* text);
int DlgMeasureItemWrappedWidth(LWindow* window, int id);
// Height of a text word-wrapped to a width: in the window's font, in the
// control's font, and of the control's own text.
int MeasureWrappedTextHeight(int width, LWindow* window, const wchar_t* text);
int DlgMeasureWrappedHeight(int width, LWindow* window, int id, const wchar_t* text);
int DlgFitTextHeight(LWindow* window, int id, int width);
// Ascent and descent of the control's font; false (both 0) when unknown.
bool DlgGetItemFontMetrics(LWindow* window, int id, int* ascent, int* descent);
// Shortens a text in place (a buffer of capacity units) so that it fits the
// rectangle word-wrapped, with an end ellipsis, in the font of control 1001.
// A null text does nothing.
void DlgEllipsizeText(LWindow* window, const RECT& rect, wchar_t* text, int capacity);
// Shortens a text in place to one line of the width with an end ellipsis, in
// the menu font. Empty or null texts do nothing.
void EllipsizeToWidthMenuFont(HWND window, wchar_t* text, int capacity, int width);

// --- Check boxes and radio buttons ---

// Whether the button is checked; in a dark window a themed push-like button
// answers its checked look. The second leaves push-like buttons to Windows.
bool DlgGetCheck(LWindow* window, int id);
bool DlgIsButtonChecked(LWindow* window, int id);
void DlgSetCheck(LWindow* window, int id, bool checked);

// --- The standard button row: OK (1), Cancel (2), Help (9) ---

// Widths in pixels: 50 horizontal dialog units when the button's padded text
// fits in 50, else 80.
int OkButtonWidth(LWindow* window);
int CancelButtonWidth(LWindow* window);
// Places Help, Cancel and OK (those that exist), 14 vertical units high,
// right-aligned 7 units inside the bottom right corner of the area
// (pixels), 4 horizontal units apart; missing buttons leave no gap.
void LayoutDialogButtons(LWindow* window, int left, int top, int width, int height);

// --- Helpers bound to one dialog's controls ---

// Checks one radio button of the group 113..114.
void DlgCheckRadio113Group(LWindow* window, int id);
// The dB edit 7036: limits +12 / -36 dB, default 0; its value as a signed
// byte, raised to -127 (false without the control).
void DlgSetDbEditRange(LWindow* window);
bool DlgGetDbEditValue(LWindow* window, int* value);
