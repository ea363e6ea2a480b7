// An object that takes over the mouse input of a window through the window's
// hook list (a drag, a tool's input mode), and the routing by which the main
// loop gives it the mouse messages of the whole program first while it is
// attached to the main window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/window/LWindow.h"

// Each operation answers true when it used the message (coordinates in
// pixels: client coordinates through the hooks, screen coordinates through
// RouteMouseToGrabber).
class LMouseHandler {
 public:
  virtual ~LMouseHandler() = default;
  virtual bool OnLButtonDown(int x, int y) { return Unused(x, y); }
  virtual bool OnLButtonUp(int x, int y) { return Unused(x, y); }
  virtual bool OnLButtonDblClk(int x, int y) { return Unused(x, y); }
  virtual bool OnMouseMove(int x, int y) { return Unused(x, y); }
  virtual bool OnMouseEnter() { return false; }
  virtual bool OnMouseLeave() { return false; }
  virtual bool OnRButtonDown(int x, int y) { return Unused(x, y); }
  virtual bool OnRButtonUp(int x, int y) { return Unused(x, y); }
  virtual bool OnMButtonDown(int x, int y) { return Unused(x, y); }
  virtual bool OnMButtonUp(int x, int y) { return Unused(x, y); }
  virtual bool OnMouseWheel(int x, int y, int delta) { return Unused(x, y + delta); }
  virtual bool OnMouseHWheel(int x, int y, int delta) { return Unused(x, y + delta); }

  // Hooks the eleven mouse messages of the window (user value 1: this) and
  // becomes its current mouse handler. False when a hook could not be added
  // (none is left then).
  bool Attach(LWindow* window);
  // Removes the hooks and clears the window's current mouse handler.
  void Detach();
  LWindow* Attached() const { return window_; }
  bool Hovering() const { return hovering_; }

 private:
  static bool Unused(int, int) { return false; }
  static INT_PTR Hook(LWindow* window, const LMessageParams* params, INT_PTR* user);
  bool hovering_ = false;
  LWindow* window_ = nullptr;
};

// For a message the loop took out of the queue: a mouse message goes to the
// handler's operation with the message's own screen point (not lParam);
// true when the handler consumed it (the loop then does not dispatch it).
// False for a handler that is not attached and for other messages.
bool RouteMouseToGrabber(LMouseHandler* handler, const MSG& message);

// Rectangles of a window that act as links: a click sends the area's
// command, hovering shows the hand cursor and sends its hover command.
struct LLinkArea {
  LLinkArea* next;
  int id;
  int left, top, width, height;
  UINT command;
  UINT hoverCommand;  // 0: none
};
class LLinkAreaHandler : public LMouseHandler {
 public:
  explicit LLinkAreaHandler(LWindow* target) : target_(target) {}
  // Restores the saved cursor, frees the areas and the tip window.
  ~LLinkAreaHandler() override;
  // Appends an area; false when out of memory.
  bool AddArea(int id, int left, int top, int width, int height, UINT command, UINT hoverCommand);
  bool OnLButtonDown(int x, int y) override;
  bool OnMouseMove(int x, int y) override;
  int HotArea() const { return hotId_; }
  LBalloonTip& Balloon() { return balloon_; }

 private:
  const LLinkArea* AreaAt(int x, int y) const;
  LBalloonTip balloon_;
  LLinkArea* areas_ = nullptr;
  LWindow* target_;
  HCURSOR savedCursor_ = nullptr;
  bool hoveringArea_ = false;
  int hotId_ = 0;
};
