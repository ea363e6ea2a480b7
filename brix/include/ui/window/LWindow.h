// The object behind every top-level window, dialog and panel: its window
// handle, its message-hook list (small callbacks that run before the window's
// own handling of a message), its tips, the mouse handler that currently
// grabs it and the queue of objects to delete after the current message.
// Template dialogs and the main window share one dialog procedure,
// SharedDialogProc, which finds the object of the window and calls its
// virtual DialogProc.
//
// The tips themselves (control tips, balloons, menu-item tips) are made in
// ui/controls/LTooltips.cpp; the window-menu operations live with the popup
// menus in ui/controls/LPopupMenu.cpp.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/controls/LDialogUnits.h"

class LWindow;
class LMouseHandler;
class LSizeSink;
class LGdiObject;
class LPopupMenu;

// wParam and lParam of the message being dispatched.
struct LMessageParams {
  WPARAM wParam;
  LPARAM lParam;
};

// A hook's callback gets the window object, the message parameters and the
// node's three user values. Answers: 0 not handled, 1 handled (ends the
// walk), anything else a result that the walk keeps while it goes on (the
// brush of a control-colour message, for one).
typedef INT_PTR (*LMessageCallback)(LWindow* window, const LMessageParams* params, INT_PTR* user);

struct MessageHook {
  MessageHook* next;
  UINT message;
  LMessageCallback callback;
  INT_PTR user[3];
  // Order of addition; the walk finds its place again by it after a
  // callback changed the list.
  uint64_t serial;
};

// Appends a node at the tail and answers it; null when out of memory.
MessageHook* AddMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1 = 0,
                               INT_PTR user2 = 0, INT_PTR user3 = 0);
inline MessageHook* AddMessageHandlerData(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1) {
  return AddMessageHandler(list, message, callback, user1, 0, 0);
}
// Unlinks and frees the first node of that message and callback and, when
// user1 is not 0, of that first user value; nothing when there is none.
void RemoveMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1);
// A node with that message, callback and first user value and a second user
// value of 0.
bool HasMessageHandler(MessageHook* const* list, UINT message, LMessageCallback callback, INT_PTR user1);
// Runs the hooks of one message in the order they were added. An answer of 1
// ends the walk and gives the last other non-zero answer seen before it, or
// 1; otherwise the last non-zero answer, or 0. A callback may remove any
// nodes (its own, others, the whole list) or add some while the walk runs:
// the walk goes on with the first node added after the one just called that
// is still in the list, so a removed node is never called and never touched.
INT_PTR DispatchMessageHooks(MessageHook** list, LWindow* window, UINT message, WPARAM wParam, LPARAM lParam);
// Frees every node; the head becomes null.
void DeleteMessageHooks(MessageHook** list);

// Objects that must not be deleted inside their own message handler are
// queued on their window's release queue; every message loop deletes them
// after the message it dispatched.
class LDeferredRelease {
 public:
  virtual ~LDeferredRelease() = default;
  LDeferredRelease* releaseNext = nullptr;
};
struct DeferredReleaseQueue {
  LDeferredRelease* head = nullptr;
  // Links the object in front of the queue (taking ownership).
  void Queue(LDeferredRelease* object);
  // Deletes every queued object through its virtual destructor; the queue is
  // empty afterwards, also when a destructor queues another object.
  void Drain();
};

// Private messages.
enum : UINT {
  LWM_SHOWN_REQUEST = WM_APP + 0x6A,  // the receiver posts LWM_SHOWN to itself
  LWM_SHOWN = WM_APP + 0x6B,          // calls LWindow::OnShown
  LWM_MENU_OPENED = WM_APP + 0x6C,    // a popup menu has just opened
  LWM_NOTIFY_BASE = WM_APP + 200,     // + code: a child's notification to its parent
};

// The number of the message SharedDialogProc is dispatching, 0 outside a
// dispatch; the crash reporter reads it.
extern volatile UINT CurrentDispatchedMessage;

// An interface that receives private notifications (LWM_NOTIFY_BASE + code).
class LNotifySink {
 public:
  virtual ~LNotifySink() = default;
  virtual void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) = 0;
};
// Hooks LWM_NOTIFY_BASE + code on the window with ForwardNotifyToSink (user
// values: the sink, the code). False when out of memory.
bool AddCommandHook(LWindow* window, UINT code, LNotifySink* sink);
// 0 for a null sink; otherwise calls the sink and answers 1.
INT_PTR ForwardNotifyToSink(LWindow* window, const LMessageParams* params, INT_PTR* user);

// The balloon tip of a window: the tip window, the control it points at and
// the anchor rectangle inside that control (right 0 or less: the control's
// client rectangle). The balloon window knows its record while the record
// holds it, so that a balloon that ends by itself clears the record, and a
// record that forgets a balloon leaves it nothing to clear (defined in
// ui/controls/LTooltips.cpp).
struct LBalloonTip {
  HWND tip = nullptr;
  HWND target = nullptr;
  RECT anchor = {};
  LBalloonTip() = default;
  LBalloonTip(const LBalloonTip&) = delete;
  LBalloonTip& operator=(const LBalloonTip&) = delete;
  // Forgets the target, kills the balloon's timer of that id (0: its run's
  // timer), destroys the balloon window and clears the record.
  void Hide(UINT_PTR timerId = 0);
  // Always a fresh balloon window owned by the window (an old one is
  // forgotten and ends through its own run) with a tool for the anchor
  // window, the title when given (no icon) and the text; placed at the
  // screen point and shown unless the window is invisible or its root
  // minimised; then the balloon run starts. False when it cannot be made.
  bool Show(LWindow* window, HWND anchorWindow, const wchar_t* text, int x, int y, const wchar_t* title);
  // Lets go of the balloon window without destroying it.
  void Forget();
};

// A tip shown for a menu item while the mouse is over it.
struct LMenuItemTip {
  LMenuItemTip* next;
  UINT commandId;
  wchar_t text[1];  // zero-terminated, allocated with the node
};

class LWindow {
 public:
  LWindow() = default;
  // Clears the mouse handler and the handle, deletes the queued objects,
  // frees the hooks and the menu-item tips, destroys the tip windows. The
  // window itself is not destroyed.
  virtual ~LWindow();
  LWindow(const LWindow&) = delete;
  LWindow& operator=(const LWindow&) = delete;

  // The fifteen operations of every window object, in slot order.
  virtual void OnInitDialog() {}
  virtual void OnDestroy() {}
  virtual void OnShown() {}
  virtual bool OnOK() { return true; }
  virtual bool OnCancel() { return true; }
  // Opens the help topic "index" through the help opener the product layer
  // installs (SetHelpTopicOpener); nothing when none is installed.
  virtual void OnHelp();
  virtual void UpdateControls() {}
  virtual void OnCommand(UINT id, UINT notificationCode) {
    (void)id;
    (void)notificationCode;
  }
  virtual void Close() { EndModal(2); }
  virtual void EndModal(INT_PTR result) { (void)result; }
  // Writes "Maximized", then "X", "Y", "Width", "Height" of the normal
  // rectangle to the settings section; false when the window is gone or a
  // write failed.
  virtual bool SavePlacement(const wchar_t* section);
  virtual HMENU GetMenu() { return GetMenuOf(window_); }
  virtual HMENU GetMenuOf(HWND window) { return window ? ::GetMenu(window) : nullptr; }
  virtual bool WantsOldSystemHandling() { return false; }
  virtual INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultDialogProc(message, wParam, lParam);
  }

  // Hooks first (a non-zero answer is returned at once), then the default
  // handling of the dialog messages.
  INT_PTR DefaultDialogProc(UINT message, WPARAM wParam, LPARAM lParam);

  HWND Window() const { return window_; }
  void SetWindow(HWND window) { window_ = window; }
  MessageHook** Hooks() { return &hooks_; }
  // Runs the window's hooks for a message.
  INT_PTR DispatchHooks(UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchMessageHooks(&hooks_, this, message, wParam, lParam);
  }

  bool InInit() const { return inInit_; }
  // True when the window's children are themed controls already (a dialog
  // from a resource clears it so that its children are themed once).
  bool Themed() const { return themed_; }
  void SetThemed(bool themed) { themed_ = themed; }

  LMouseHandler* MouseHandler() const { return mouseHandler_; }
  void SetMouseHandler(LMouseHandler* handler) { mouseHandler_ = handler; }
  DeferredReleaseQueue& ReleaseQueue() { return releaseQueue_; }

  LBalloonTip& Balloon() { return balloon_; }
  // Registers a tip for a menu item (copied); false when out of memory.
  bool AddMenuItemTip(UINT commandId, const wchar_t* text);
  // The tip of a menu item, or null.
  const wchar_t* FindMenuItemTip(UINT commandId) const;
  bool HasMenuItemTips() const { return menuTips_ != nullptr; }
  // Shows the command's tip (when it has a non-empty one) in the menu tip
  // window below the mouse cursor, creating the window on first use; hides
  // it again. Defined in ui/controls/LTooltips.cpp.
  void ShowMenuItemTip(UINT commandId);
  void HideMenuItemTip();
  HWND MenuTipWindow() const { return menuTipWindow_; }
  // The shared tool-tip window of the window's controls for callers that
  // keep no slot of their own (ui/controls/LTooltips.h); null until the
  // first tip. It is owned by the window and goes with it.
  HWND* TooltipSlot() { return &controlTips_; }

  // The window's menus (defined in ui/controls/LPopupMenu.cpp). Tracking
  // shows the popup menu owned by the window (TPM_LEFTBUTTON) and answers
  // when it closes; the chosen command arrives as WM_COMMAND. False without
  // a window or a menu.
  // At the mouse cursor.
  bool TrackPopupMenuAtCursor(LPopupMenu* menu);
  // Its left edge at the client point (below the custom caption toolbar).
  bool TrackPopupMenuAt(POINT point, LPopupMenu* menu);
  // Its right edge at the client point.
  bool TrackPopupMenuRightAligned(POINT point, LPopupMenu* menu);
  // The radio mark on the command among 2100 to 2102 of the window's menu
  // (GetMenuOf the window's handle).
  bool CheckMenuRadio2100(UINT commandId);
  // A string item inserted at the position of the window's menu.
  bool InsertMenuItemAt(const wchar_t* text, UINT position, UINT commandId);
  bool InsertMenuSeparatorAt(UINT position);
  // Enables or greys every command from first to last inclusive; false when
  // some command is not in the menu.
  bool EnableMenuItemRange(UINT first, UINT last, bool enabled);
  bool EnableMenuItem(UINT commandId, bool enabled);
  // The item's text becomes "text<tab>key name" (in GetMenu's menu).
  bool SetMenuItemTextWithKey(UINT commandId, const wchar_t* text, uint32_t keyCode);

  // Calls sink's Layout with the client size; nothing when minimised.
  void LayoutToClient(LSizeSink* sink);
  // Client to screen, with the custom caption toolbar's height added (and
  // the reverse).
  void ClientToScreenFramed(POINT* point);
  void ScreenToClientFramed(POINT* point);
  // Keeps the balloon tip at its anchor while the window moves or sizes, or
  // removes it when the window is hidden or its root minimised.
  void OnMoveOrSize();
  // Sets the window's title; a text at an odd address is copied first.
  void SetTitle(const wchar_t* title);

  // The client area's size in pixels; 0 without a window.
  int GetClientWidth() const;
  int GetClientHeight() const;
  // Moves and sizes the window (parent coordinates for a child) without
  // changing its z-order or copying its bits; false without a window.
  bool SetPosSize(int x, int y, int width, int height);

  // Placement (defined with the screen queries in ui/controls/LWindowPlacement.cpp).
  // Restores the normal rectangle and show state stored under the section
  // ("Maximized", "X", "Y", "Width", "Height"); missing values fall back to
  // the default size (reduced to the work area) centred in the primary
  // work area. A child of another window whose stored rectangle lies on
  // another monitor than its parent opens centred on the parent's monitor,
  // and a rectangle that lies off every screen is brought onto the nearest
  // work area. False without a window.
  bool RestorePlacement(const wchar_t* section, int defaultWidth, int defaultHeight);
  // Raises a stored "Width" or "Height" below the minimum to it (writing the
  // setting), keeps the minimum in the sink, hooks WM_GETMINMAXINFO and
  // WM_SIZE for the sink and restores the placement.
  bool RestorePlacementWithMinimum(LSizeSink* sink, const wchar_t* section, int defaultWidth, int defaultHeight,
                                   int minWidth, int minHeight);
  // The window's font scaled (ui/draw/LGdiFont.h MakeScaledFont, keeping
  // italic, underline and strike-out); the holder keeps the new font.
  HFONT MakeScaledFont(LGdiObject* holder, float scale, const wchar_t* face, int weightMode);

  // Geometry (defined with the control helpers in ui/controls/LWindowGeometry.cpp).
  // Vertical dialog units in pixels; the width of count + 5 average
  // characters of the dialog font.
  int DlgUnitsToPixelsY(int units) const;
  // The free conversion, so that derived classes may still call it by name.
  static int DlgUnitsToPixelsY(HWND window, int units) { return ::DlgUnitsToPixelsY(window, units); }
  int CharsPlusFiveToPixelsX(int count) const;
  // The client area's size; false (0, 0) without a window.
  bool GetClientSize(int* width, int* height) const;
  // Resizes the window, keeping its position, so that its client area gets
  // the size (repainting).
  bool SetClientSize(int width, int height);
  // The same with the client size in dialog units, keeping the top-left
  // corner, the window kept on the desktop.
  bool SetClientSizeDlgUnits(int width, int height);
  // MoveWindow (repainting); with clamp on the rectangle is first fitted into
  // the desktop: cut to its size, then moved inside.
  bool MoveClamped(int x, int y, int width, int height, bool clamp);
  bool Move(int x, int y, int width, int height);
  // Moves without sizing, z-order change or activation.
  bool SetPosition(int x, int y);
  // Centres the window on the desktop (a coordinate that does not fit
  // becomes 10), kept on the desktop.
  void CentreOnDesktop();
  // Centres the window on its parent's window rectangle and raises it; on
  // the desktop without a parent or with a minimised one. It goes to the top
  // of the screen when the parent's centre is less than half its height
  // below the top.
  void CentreOnParent();
  // The window rectangle for a client rectangle, by the window's style (and
  // its menu, for a window that is not a child).
  bool AdjustRectForFrame(RECT* rect) const;
  bool IsForeground() const;
  // Close of modeless windows and panels: destroys the window.
  void CloseModeless();

 private:
  HWND window_ = nullptr;
  LBalloonTip balloon_;
  LMenuItemTip* menuTips_ = nullptr;
  HWND menuTipWindow_ = nullptr;
  HWND controlTips_ = nullptr;
  MessageHook* hooks_ = nullptr;
  bool inInit_ = false;
  bool themed_ = true;
  LMouseHandler* mouseHandler_ = nullptr;
  DeferredReleaseQueue releaseQueue_;
};

// The dialog procedure of every template dialog and of the main window.
INT_PTR CALLBACK SharedDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The routine that opens a help topic in the browser; the product layer
// installs it. Answers the one it replaced.
typedef void (*LHelpTopicOpener)(const wchar_t* topic);
LHelpTopicOpener SetHelpTopicOpener(LHelpTopicOpener opener);
// Opens a named help topic through the installed opener; nothing when none
// is installed.
void OpenHelpTopic(const wchar_t* topic);

// Creates a child control of that class at (0, 0, 0, 0) with the window's
// font; null when it cannot be made.
HWND CreateChildControl(LWindow* window, const wchar_t* className, const wchar_t* text, UINT controlId, DWORD style,
                        DWORD exStyle);

// A text a Windows call may take: itself when aligned, else a copy in buffer
// (at most 259 units).
const wchar_t* AlignedText(const wchar_t* text, wchar_t* buffer260);
// The same for calls that want the text at a multiple of alignment bytes
// (2 or 4); the buffer is the caller's, so the copy is the call's own.
const wchar_t* AlignedTextTo(const wchar_t* text, wchar_t* buffer260, unsigned alignment);

// The combo-to-command link: user1 = (combo id << 16) | command id, user2 =
// the notification code. On a matching WM_COMMAND it copies the chosen
// item's text into the combo's own text, sends WM_COMMAND (command id) to
// the window and answers 1.
INT_PTR DlgOnComboSelChangeCallback(LWindow* window, const LMessageParams* params, INT_PTR* user);
