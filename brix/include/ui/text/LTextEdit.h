// The editing logic of styled text drawn by the program itself: caret,
// selection, keyboard commands, the clipboard with rich text, a pending
// format for what is typed next, and the painting of selection and caret over
// an LTextLayout. The owner window forwards keys, characters and mouse
// events, draws the text with LTextLayout::Draw and then the overlay with
// Paint.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/text/LTextLayout.h"

class LWindow;
class LRichText;
namespace Gdiplus {
class GpGraphics;
}  // namespace Gdiplus

class LTextEdit {
 public:
  // Makes the hidden window of the caret blink and starts its timer.
  explicit LTextEdit(LTextLayout* layout);
  ~LTextEdit();
  LTextEdit(const LTextEdit&) = delete;
  LTextEdit& operator=(const LTextEdit&) = delete;

  // A virtual-key code plus L_KEY_CTRL / L_KEY_SHIFT; true when the key is
  // one of the edit's commands.
  bool OnKeyDown(uint32_t key);
  // Places the caret at the character under the point; extend keeps (or
  // starts) the selection.
  void OnMouse(bool extend, float x, float y);
  // Replaces the selection (or inserts at the caret).
  void InsertText(const wchar_t* text);
  void InsertRichText(const LRichText& document);
  // Removes the selection, or one character back or forward; answers the
  // units removed.
  int Delete(bool backwards);
  void SelectAll();
  bool HasSelection() const { return anchor != -1 && anchor != caret; }
  // Puts the selection as RTF and plain text on the clipboard; nothing
  // without a selection.
  void Copy();
  // Inserts the clipboard's rich text, or else its plain text.
  void Paste();
  // The next typed text takes the format at the caret in this colour.
  void SetPendingColour(COLORREF colour);
  void Relayout();
  // Selection and caret over the text the layout drew at the edit rectangle.
  void Paint(Gdiplus::GpGraphics* graphics);

  // Where notifications go: LWM_NOTIFY_BASE + the code, sent to the owner's
  // window; -1 sends nothing.
  void SetOwner(LWindow* window, int caretCode, int textCode) {
    owner = window;
    caretChangedCode = caretCode;
    textChangedCode = textCode;
  }
  // The selection's ends in text order (both the caret without one).
  void GetSelection(int* start, int* end) const;
  LTextLayout* Layout() const { return layout_; }
  HWND TimerWindow() const { return timerWindow_; }
  // One blink: flips the hidden phase and tells the owner (the timer calls
  // it every 500 ms).
  void Blink();

  float left = 0, top = 0, right = 0, bottom = 0;
  int caret = 0;
  int anchor = -1;
  bool active = true;
  float caretX = 0;
  bool caretHidden = false;
  LTextFormat pending;
  bool pendingRequested = false;
  bool pendingApplied = false;
  bool pendingCaptured = false;
  LWindow* owner = nullptr;
  int caretChangedCode = -1;
  int textChangedCode = -1;
  COLORREF caretColour = 0x000000;
  COLORREF selectionColour = 0xC0C0C0;
  uint8_t selectionAlpha = 192;

 private:
  static void CALLBACK OnBlinkTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
  // Applies the selection rule of a caret move (drop without shift, anchor
  // with it), moves the caret, shows it and notifies.
  void MoveCaret(int index, bool extend, bool keepX);
  void NotifyCaret();
  void NotifyText();
  // The caret's column is remembered for moves up and down.
  void RememberCaretX();
  // After the text was edited: shows the caret, lays out again and notifies
  // (the text only when it changed).
  void FinishEdit(bool changed);
  void Notify(int code);
  int Clamp(int index) const;
  int PreviousIndex(int index) const;
  int NextIndex(int index) const;
  int WordStart(int index) const;
  int WordEnd(int index) const;
  int LineStart(int index) const;
  int LineEnd(int index) const;
  int VerticalTarget(int index, int direction);
  void DropCapturedPending();

  LTextLayout* layout_;
  HWND timerWindow_ = nullptr;
};
