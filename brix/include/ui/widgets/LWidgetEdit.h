// The single-line text entry of the widget layer, drawn by itself (no Win32
// edit control): a blinking caret, selection with the mouse and the keyboard,
// word-wise movement and deletion, horizontal scrolling of long texts, a grey
// cue text while empty, copy and paste through the clipboard and a read-only
// mode.
//
// Every change of the text the user makes is reported to the owner
// (ChildNotify (user id, 0)), and only a change: a key that changes nothing
// reports nothing. Losing the focus reports code 1. A disabled edit takes no
// input from the mouse and does not click.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "ui/widgets/LWidgetTextBase.h"

class LWidgetContainer;

// The user id every edit has unless its maker gives another.
constexpr int L_WIDGET_EDIT_ID = 2001;

// Codes the edit reports besides a click or change (0).
enum : int { L_WEDIT_CODE_FOCUS_LOST = 1 };

enum : uint32_t {
  L_WEDIT_KEY_SET_CUE_TEXT = 0x0A000404,    // text set
  L_WEDIT_KEY_GET_LENGTH = 0x0C000BD1,      // integer get
  L_WEDIT_KEY_GET_CARET_RECT = 0x1000010B,  // record (16) get
  L_WEDIT_KEY_SET_READ_ONLY = 0x1A000BD3,   // boolean set
  L_WEDIT_KEY_GET_STRING = 0x24000401,      // string get: into the caller's LString
  L_WEDIT_KEY_SET_STRING = 0x26000401,      // string set: caret at the end, selection cleared
};

// Blink period of the caret.
constexpr UINT L_WEDIT_BLINK_MS = 530;

class LWidgetEdit : public LWidgetTipText {
 public:
  // Makes the hidden window that receives the blink timer.
  LWidgetEdit(LWidgetContainer* parent, int userId);
  // Stops the timer and destroys its window.
  ~LWidgetEdit() override;

  static LWidgetEdit* Create(LWidgetContainer* parent, int userId = L_WIDGET_EDIT_ID);

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;
  int HandleEvent(LWidgetEvent& event) override;

  // Key down and key repeat: 1 for every key of the edit's table (also when
  // read only blocks it), 0 for any other.
  virtual int OnKey(LWidgetEvent& event);
  // A character: 0 for Tab, Enter and Shift+Tab (the host navigates with
  // them), 1 otherwise.
  virtual int OnChar(LWidgetEvent& event);
  // The selected text onto the clipboard; an empty selection empties it.
  virtual void CopyToClipboard();
  virtual const LString& GetText() const { return editText; }

  // ---- Caret and selection
  // Moves the caret to the index (at most the length), extending the
  // selection from its anchor or clearing it, scrolls so the caret shows,
  // and with restartBlink shows the caret and restarts the blink.
  void SetCaret(uint32_t index, bool extend, bool restartBlink);
  uint32_t SelectionLow() const { return selectionStart < selectionEnd ? selectionStart : selectionEnd; }
  uint32_t SelectionHigh() const { return selectionStart < selectionEnd ? selectionEnd : selectionStart; }
  bool HasSelection() const { return selectionStart != selectionEnd; }
  uint32_t Length() const { return uint32_t(editText.length); }

  // ---- Measuring (widget coordinates: relative to the left edge unless said)
  float TextStartOffset();
  // The x of index i relative to the widget's left; negative before the
  // first visible character.
  float X(uint32_t index);
  // The index nearest to x (in the parent's coordinates).
  uint32_t IndexAt(float x);
  // The characters from the first visible one that fit in the inner width.
  uint32_t VisibleCount();
  // The selection's highlighted area in the parent's coordinates (empty
  // without a selection).
  LWidgetRect ComputeSelectionRect();

  // ---- Word rules (pure; indexes into the text)
  // Where Ctrl+Left puts the caret.
  static uint32_t WordLeft(const wchar_t* text, uint32_t length, uint32_t caret);
  // Where Ctrl+Right puts the caret.
  static uint32_t WordRight(const wchar_t* text, uint32_t length, uint32_t caret);
  // Where Ctrl+Delete stops deleting: the end of the next run of non-space
  // characters and of the spaces after it.
  static uint32_t DeleteWordEnd(const wchar_t* text, uint32_t length, uint32_t caret);
  // Where Ctrl+Backspace starts deleting: after the last space before the
  // caret (of the text trimmed at its end), 0 without one.
  static uint32_t DeleteWordStart(const wchar_t* text, uint32_t length, uint32_t caret);
  // The word around the caret a double click selects: [*start, *end).
  static void WordAround(const wchar_t* text, uint32_t length, uint32_t caret, uint32_t* start, uint32_t* end);

  // The blink timer's tick (public for the timer procedure).
  void OnBlink();
  // The Ctrl and Alt bits (L_KEY_CTRL, L_KEY_ALT) of the keys held down
  // now; a test may answer for the keyboard.
  static uint32_t (*modifiersHeld)();

  // ---- Data (in this order, after the tool-tip text's)
  LString editText;
  LString cueText;
  float margin = 0;
  uint32_t firstVisible = 0;
  uint32_t caret = 0;
  uint32_t selectionStart = 0;
  uint32_t selectionEnd = 0;
  uint8_t caretShown = 0;
  uint8_t readOnly = 0;
  float caretX = 0;
  float lastClickX = 0;
  LWidgetRect selectionRect;
  struct BlinkTimer {
    LWidgetEdit* owner;
    HWND window;
  } blinkTimer = {nullptr, nullptr};
  HWND timerWindow = nullptr;
  COLORREF selectionColour = 0xFF901E;
  COLORREF cueColour = 0xCDCDCD;
  uint8_t measuringOptions[2] = {1, 0};

 private:
  // Replaces [from, to) by the units; false when the string could not grow.
  bool ReplaceRange(uint32_t from, uint32_t to, const wchar_t* units, uint32_t count);
  // Deletes the selection, caret to its low end; whether anything went.
  bool DeleteSelection();
  // After a change of the text: repaint and, when it changed, report.
  void Changed(bool changed);
  void StartBlink();
  void StopBlink();
  void InvalidateCaret();
  void InvalidateInner();
  // Recomputes the selection rectangle and invalidates what changed.
  void UpdateSelectionArea();
  float Width(uint32_t from, uint32_t count);
  void Paste();
  void FocusLost();
};
