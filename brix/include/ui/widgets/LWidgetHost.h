// The widget host: the root container of a widget tree and the only part of
// it that owns a real window. Its "LPC" window is a control of an owner
// dialog; the window's mouse, keyboard, focus and size messages become
// LWidgetEvents for the tree, and the requests widgets pass up the parent
// chain (capture, focus, invalidation, scrolling, scaling, screen
// coordinates, notifications) become Win32 calls and commands of the owner.
// The window's accessible name follows the widget under the mouse.
//
// The host's coordinates are the window's client coordinates: its left and
// top are 0, its right and bottom follow the client size. Its parent is the
// desktop root; it is registered at construction and its handle is freed
// when it detaches.
//
// Everything runs on the UI thread of the owner dialog.
#pragma once

#include <windows.h>

#include "ui/dialogs/LAccessibleProxy.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/widgets/LWidgetContainer.h"

class LWidgetHost;

// The host's "LPC" window object: each message it uses goes to the host's
// HandleEvent as the matching event; painting calls the host's Paint.
class LWidgetHostWindow : public LCustomWindow {
 public:
  explicit LWidgetHostWindow(LWidgetHost* host) : host_(host) {}

  // The base attach, then the window asks for all keys.
  void Attach(LWindow* owner, UINT id) override;
  bool WantsCursor() override { return true; }
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;
  // True when the host answered 1; a key down refused goes on as a repeat,
  // and one refused twice to the default window procedure.
  bool OnKeyDown(uint32_t key) override;
  bool OnKeyRepeat(uint32_t key) override;
  bool OnKeyUp(uint32_t virtualKey) override;
  bool OnChar(uint32_t character) override;
  // Regaining the keyboard focus tells the focused widget again (after a
  // loss the window reported), so that it shows its caret and focus mark.
  bool OnSetFocus() override;
  bool OnKillFocus() override;
  void OnSize() override;
  void Draw(LDrawContext* context) override;

  LWidgetHost* Host() const { return host_; }

 private:
  LWidgetHost* host_;
};

class LWidgetHost : public LWidgetContainer {
 public:
  // Parent: the desktop root; registered; no owner; no window yet.
  LWidgetHost();
  // Detaches when still attached, deletes the children left and releases
  // the accessible object.
  ~LWidgetHost() override;

  // ---- Overrides of the widget and container operations
  // The paint rectangle filled with the back colour (no anti-aliasing),
  // then the children.
  void Paint(LDrawContext& dc) override;
  // Owner's OnCommand (control id, 0 / code); dropped without an owner.
  void Notify() override;
  void NotifyCode(int code) override;
  // Characters x 4 horizontal and lines x 8 vertical dialog units of the
  // owner in pixels; 0 without an owner.
  int ScaleX(float chars) override;
  int ScaleY(float lines) override;
  // The bounds moved by the window's client origin on the screen; empty
  // without an owner.
  LWidgetRect GetScreenBounds() override;
  // False while a capture is active (the first capture child stays); else
  // records the child and takes the Win32 capture for the window.
  bool SetCapture(LWidgetHandle handle) override;
  bool ReleaseCapture() override;
  bool HasCapture(LWidgetHandle handle) override;
  // The old focus widget hears "focus lost", the window takes the keyboard
  // focus, the focus becomes the handle (take) or none, and the new focus
  // widget hears "focus gained".
  void SetFocus(LWidgetHandle handle, bool take) override;
  int HandleMessage(LWidgetMessage& message) override;
  int HandleEvent(LWidgetEvent& event) override;
  void OnCreate() override;
  void DeleteChildren() override;
  // Window invalidations without erasing: the whole host enlarged by one
  // pixel, an area by two; the parent (the root) is never asked.
  void Invalidate() override;
  void InvalidateInParent(const LWidgetRect& rect) override;
  void InvalidateInParentUnclipped(const LWidgetRect& rect) override;
  void InvalidateUnclipped() override;
  void InvalidateArea(const LWidgetRect& rect) override;
  void InvalidateAreaUnclipped(const LWidgetRect& rect) override;
  // Owner's OnCommand (child id, code); dropped without an owner.
  void ChildNotify(int childId, int code) override;
  // Scrolls the window area of the rect (both scroll and clip rectangle),
  // invalidating what is uncovered, and paints at once; nothing without a
  // window.
  void ScrollArea(bool horizontal, int distance, const LWidgetRect& rect) override;
  int GetScrollX() override { return 0; }
  int GetScrollY() override { return 0; }
  void SetClipChildren(bool on) override { clipChildren = on ? 1 : 0; }

  // ---- The owner's side
  // The owner becomes the dialog, its control 1 the host's window; then
  // OnCreate runs and the accessible object goes onto the control.
  virtual void AttachToDialog(LWindow* dialog);
  // Puts the control's window procedure back, releases the accessible
  // object, deletes every child, frees the host's handle and forgets the
  // owner. Nothing the second time.
  virtual void Detach();

  LWindow* Owner() const { return owner_; }
  LWidgetHostWindow& HostWindow() { return window_; }
  HWND Window() const { return window_.Window(); }
  UINT ControlId() const { return controlId_; }
  const wchar_t* AccessibleName() const { return accessible_.name; }
  const LAccessibleHolder& Accessible() const { return accessible_; }

 protected:
  // For AttachToDialog variants: binds the window object to the control and
  // takes the owner.
  void AttachWindow(LWindow* dialog, UINT controlId);

 private:
  friend class LWidgetHostWindow;
  // Sends "focus lost" to the focused widget; remembers that the window's
  // loss did it, so that regaining the focus reports "gained" again.
  void FocusLostWithWindow();
  void FocusRegainedWithWindow();

  LAccessibleHolder accessible_;
  LWindow* owner_ = nullptr;
  LWidgetHostWindow window_{this};
  UINT controlId_ = 0;
  bool focusLostWithWindow_ = false;
  bool takingFocus_ = false;
};
