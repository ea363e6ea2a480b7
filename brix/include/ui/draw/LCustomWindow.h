// Custom child windows: the owner-drawn panels of the program (rulers,
// timelines, canvases, tab strips, colour fields...) are child windows of the
// class "LPC" with an object behind them that turns the window's messages
// into calls of virtual operations (mouse, keys, focus, size, command, paint),
// tracks mouse enter, leave and hover, carries the window's cursor and paints
// through a drawing context.
//
// The windows are made as dialog controls of class "LPC" (CreateChildControl,
// a dialog template) and then attached to their object; the object neither
// creates nor destroys its window. Four paint paths share the dispatch:
//   LCustomWindow             GDI+ (Draw gets an LDrawContext with GDI+ bound)
//   LCustomWindowGdi          plain GDI (Draw gets an LGdiDrawContext)
//   LBufferedCustomWindow     GDI+ into a memory bitmap (DrawBuffered)
//   LBufferedCustomWindowGdi  plain GDI into a memory bitmap (DrawBuffered)
// A derived class overrides the operations it needs; the base versions do
// nothing (the key and focus operations answer false: not handled).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LDrawSurface.h"
#include "ui/window/LKeyCodes.h"

class LWindow;
class LDrawContext;
class LGdiDrawContext;

// The window class of every custom child window.
extern const wchar_t kCustomWindowClass[];  // "LPC"

// The dispatch and state shared by the four paint paths. Its width and
// height (LDrawSurface) hold the window's client size.
class LCustomWindowBase : public LDrawSurface {
 public:
  // Registers the window class "LPC" (once per process).
  LCustomWindowBase();
  // Clears the window's user data when attached; the window stays.
  ~LCustomWindowBase() override;
  LCustomWindowBase(const LCustomWindowBase&) = delete;
  LCustomWindowBase& operator=(const LCustomWindowBase&) = delete;

  // Binds the object to the owner dialog's control of that id: the window,
  // the owner, the client size; from then on the window's messages reach
  // WindowProc. Over this window the class cursor is no longer applied: the
  // object's cursor is shown by its own mouse handling (other "LPC" windows
  // keep the class arrow). Nothing when the owner has no such control.
  virtual void Attach(LWindow* owner, UINT id);
  // True: the object's cursor is shown over the window (on entering it and
  // over its non-client parts). False: the derived class sets the cursor
  // itself, and the first move after entering is not reported.
  virtual bool WantsCursor() { return true; }
  // The message dispatch; messages it does not answer go to DefWindowProc.
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Client coordinates in pixels, signed.
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual void OnMouseMove(int x, int y) { (void)x, (void)y; }
  virtual void OnMouseHover(int x, int y) { (void)x, (void)y; }
  virtual void OnLButtonDown(int x, int y) { (void)x, (void)y; }
  virtual void OnLButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnRButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnRButtonDown(int x, int y) { (void)x, (void)y; }
  virtual void OnMButtonUp(int x, int y) { (void)x, (void)y; }
  virtual void OnMButtonDown(int x, int y) { (void)x, (void)y; }
  // delta: the signed wheel amount (WHEEL_DELTA per notch, positive away
  // from the user or to the right).
  virtual void OnMouseWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
  virtual void OnMouseHWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
  virtual void OnLButtonDblClk(int x, int y) { (void)x, (void)y; }
  // key: the virtual-key code plus L_KEY_ALT / L_KEY_CTRL / L_KEY_SHIFT for
  // the modifiers held. OnKeyDown is asked for a first press; an auto-repeat,
  // or a first press OnKeyDown refused, goes to OnKeyRepeat. True: handled.
  virtual bool OnKeyDown(uint32_t key) { return (void)key, false; }
  virtual bool OnKeyRepeat(uint32_t key) { return (void)key, false; }
  // The bare virtual-key code.
  virtual bool OnKeyUp(uint32_t virtualKey) { return (void)virtualKey, false; }
  // One UTF-16 unit.
  virtual bool OnChar(uint32_t character) { return (void)character, false; }
  virtual bool OnSetFocus() { return false; }
  virtual bool OnKillFocus() { return false; }
  // After width and height took the new client size.
  virtual void OnSize() {}
  virtual void OnCommand(WPARAM wParam, UINT notificationCode) { (void)wParam, (void)notificationCode; }
  // The paint sequence of the variant.
  virtual void OnPaint() = 0;

  HWND Window() const { return window_; }
  LWindow* Owner() const { return owner_; }
  bool MouseInside() const { return mouseInside_; }
  HCURSOR Cursor() const { return cursor_; }
  void SetWindowCursor(HCURSOR cursor) { cursor_ = cursor; }
  // WM_GETDLGCODE adds DLGC_WANTALLKEYS while set.
  bool WantsAllKeys() const { return wantsAllKeys_; }
  void SetWantsAllKeys(bool on) { wantsAllKeys_ = on; }

  // Lengths in the owner dialog's font (4 horizontal dialog units to a
  // character, 8 vertical to a line); without an owner 6 and 13 pixels,
  // truncated.
  int CharsToPixelsX(float characters) const;
  int LinesToPixelsY(float lines) const;

  // WM_APP + 200 + code to the parent of the window (sent: the answer; posted:
  // whether it was posted); NotifyGrandparent sends it to the parent's
  // parent. 0 without a window.
  LRESULT NotifyParent(UINT code, WPARAM wParam, LPARAM lParam);
  bool PostNotifyParent(UINT code, WPARAM wParam, LPARAM lParam);
  LRESULT NotifyGrandparent(UINT code, WPARAM wParam, LPARAM lParam);
  // The same sent to the owner's window when there is one (a control that
  // reports to the dialog that set it up), else to the parent.
  LRESULT NotifyOwnerOrParent(LWindow* owner, UINT code, WPARAM wParam, LPARAM lParam);
  // A popup menu at the mouse position, right-button tracking, owned by the
  // window; the system's answer.
  BOOL TrackPopupMenuAtCursor(HMENU menu);

 protected:
  // DefWindowProc of the attached window, for the messages a derived
  // dispatch answers itself.
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT OnMouseMoveMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  LWindow* owner_ = nullptr;
  bool mouseInside_ = false;
  HCURSOR cursor_ = nullptr;
  bool wantsAllKeys_ = false;
};

// GDI+ painting: BeginPaint, GDI+ bound, Draw, GDI+ released, EndPaint.
class LCustomWindow : public LCustomWindowBase {
 public:
  void OnPaint() override;
  // rcPaint of the context is kept to the client width on the right and to
  // 0 on the left; the background mode is TRANSPARENT.
  virtual void Draw(LDrawContext* context) = 0;
};

// The same with GDI+ bound on a memory bitmap: DrawBuffered paints into it,
// then the paint rectangle is copied to the window.
class LBufferedCustomWindow : public LCustomWindow {
 public:
  // Draw without GDI+ on the window's DC; the buffered context binds it.
  void OnPaint() override;
  void Draw(LDrawContext* context) override;
  virtual void DrawBuffered(LDrawContext* context) = 0;
};

// Plain-GDI painting.
class LCustomWindowGdi : public LCustomWindowBase {
 public:
  void OnPaint() override;
  virtual void Draw(LGdiDrawContext* context) = 0;
};

class LBufferedCustomWindowGdi : public LCustomWindowGdi {
 public:
  void Draw(LGdiDrawContext* context) override;
  virtual void DrawBuffered(LGdiDrawContext* context) = 0;
};

// The class's window procedure: messages of a window whose user data holds
// an object go to its WindowProc, others to DefWindowProc.
LRESULT CALLBACK LCustomWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Invalidates the whole client area without erasing; nothing without a window.
void InvalidateWindow(LCustomWindowBase* window);
// InvalidateWindow, then UpdateWindow.
void RepaintNow(LCustomWindowBase* window);
// The window holds the mouse capture.
bool HasCapture(const LCustomWindowBase* window);
// The key is down now, with VK_LBUTTON and VK_RBUTTON exchanged. For callers
// on a system whose mouse buttons are swapped (SM_SWAPBUTTON), so that the
// left button always means the logical primary one.
bool IsKeyDownButtonsSwapped(int virtualKey);
// WM_APP + 200 + code sent (the answer) or posted (whether it was) to the
// parent of any window object's window; 0 / false without a window.
LRESULT SendNotifyParent(UINT code, LWindow* window, WPARAM wParam, LPARAM lParam);
bool PostNotifyParent(UINT code, LWindow* window, WPARAM wParam, LPARAM lParam);
