// Dialogs that run a message loop of their own, so that their key handler
// sees keys before the dialog manager translates them: LModalLoopDialog (made
// modelessly from an in-memory template, its owner disabled while it runs)
// and LPopupDialog (a resizable tool window that remembers its size under its
// title). Also the key handler, the size sink, shortcut names and tables and
// the hooks that close a popup when it loses the focus.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/window/LDialog.h"
#include "ui/window/LKeyCodes.h"

// Turns key messages into key codes with modifiers; each operation answers
// true when it used the key.
class LKeyHandler {
 public:
  virtual ~LKeyHandler() = default;
  virtual bool OnChar(WPARAM character) {
    (void)character;
    return false;
  }
  virtual bool OnKeyDown(uint32_t keyCode) {
    (void)keyCode;
    return false;
  }
  virtual bool OnKeyRepeat(uint32_t keyCode) {
    (void)keyCode;
    return false;
  }
  virtual bool OnKeyUp(uint32_t virtualKey) {
    (void)virtualKey;
    return false;
  }
  // Key down (or system key down): OnKeyRepeat when lParam bit 30 says the
  // key was down already, else OnKeyDown, with the modifiers down now; key
  // up: OnKeyUp with the plain key; WM_CHAR: OnChar; anything else false.
  bool TranslateKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The repeat count of the last key down; 1 after a key up.
  uint16_t lastRepeatCount = 0;
};

// Lays a window's content out at a new client size, and its minimum size in
// pixels.
class LSizeSink {
 public:
  virtual ~LSizeSink() = default;
  virtual void Layout(int width, int height) = 0;
  virtual void GetMinimumSize(int* width, int* height) {
    *width = minWidth;
    *height = minHeight;
  }
  int minWidth = 0;
  int minHeight = 0;
};
// Sizing hooks (user value 1: the LSizeSink). WM_GETMINMAXINFO: the minimum
// track size becomes the sink's minimum and the maximum at least it. WM_SIZE:
// the sink lays out the new client size and the window is invalidated,
// unless it was minimised. Both answer 0.
INT_PTR MinTrackSizeHook(LWindow* window, const LMessageParams* params, INT_PTR* user);
INT_PTR RelayoutOnSizeHook(LWindow* window, const LMessageParams* params, INT_PTR* user);

// "Ctrl+", "Alt+", "Shift+" (each unless the key is that modifier) and the
// system's name of the key; "Pause" when the system has none for it.
void GetShortcutKeyName(uint32_t keyCode, wchar_t* text260);
struct LShortcutEntry {
  uint32_t keyCode;
  UINT commandId;
};
// The first entry of that key code (a table ends at count entries) sends its
// command (WM_COMMAND, lParam 0) to the window: true; false when none.
bool DispatchShortcut(const LShortcutEntry* table, HWND window, uint32_t keyCode, int count);

class LPopupDialog;

class LModalLoopDialog : public LDialog, public LKeyHandler {
 public:
  // Re-enables the parent window when there is one, keeps the result and
  // destroys the window.
  void EndModal(INT_PTR result) override;

  // Runs a popup in its own loop: its owner's root window is disabled, the
  // popup made (tool-window template, minimise box taken out), its size
  // restored under the title; true when it ended with 1.
  static bool RunModal(const wchar_t* title, LPopupDialog* popup, HWND owner, double widthChars, double heightLines,
                       double minWidthChars, double minHeightLines);
};

// Runs the dialog from an own-loop template (the modal style with DS_CENTER,
// cx x cy dialog units) on the owner, whose root window is disabled while it
// runs; true when it ended with 1.
bool RunDialogOwnLoop(LModalLoopDialog* dialog, HWND owner, int cx, int cy);
// The loop, while the dialog's window exists: each message goes to the key
// handler (taken: UpdateControls), else IsDialogMessage of the active window
// or TranslateMessage and DispatchMessage, then the release queue is
// drained. When GetMessage ends (WM_QUIT) or fails, the dialog's window is
// destroyed and a WM_QUIT is posted again with its exit code, so that the
// caller's loop ends as well.
void DialogOwnLoop(LModalLoopDialog* dialog);

// The window size in pixels, frame included, of a client area of cx x cy
// dialog units.
SIZE WindowSizeOfDialogUnits(HWND window, int cx, int cy);

class LPopupDialog : public LModalLoopDialog, public LSizeSink {
 public:
  // Ends with result 1.
  void Close() override;
  const wchar_t* Title() const { return title_; }

  // Creates the tool window modelessly on the owner; true when created.
  static bool Create(LPopupDialog* popup, HWND owner, double widthChars, double heightLines);
  // Default and minimum sizes (x 4, x 8 dialog units of the popup's font) to
  // pixels; the placement stored under the title, raised to the minimum;
  // the two sizing hooks.
  static void RestoreSize(LPopupDialog* popup, const wchar_t* title, double widthChars, double heightLines,
                          double minWidthChars, double minHeightLines);
  // For the derived popups' OnDestroy: saves the placement under the title
  // and frees all hooks of the window.
  void OnPopupDestroy();
  // A size grip at the bottom-right corner (class "scrollbar", id 0xFFFF).
  HWND AddSizeGrip();

 private:
  friend class LModalLoopDialog;
  const wchar_t* title_ = L"";
};

// Adds (on) or removes (off) the hooks that close a popup with a posted
// IDCANCEL when the focus or activation leaves it for a window that is not
// its own, or the program is deactivated.
void DlgSetCloseOnFocusLoss(LWindow* window, bool on);
