/*
 * Creates the tooltip windows of dialogs: hover tips for controls, balloons, tracking tips placed
 * by the caller, and tips for menu items. A balloon is tied to its LBalloonTip record in both
 * directions, by a window property and by the record's tip field, and both links must be cut
 * before either side goes. A zero-delay timer starts its run, a nested message loop that lasts
 * until the balloon window is destroyed. Runs can nest; they form a stack in g_runs and share one
 * hook, so all of this belongs to a single UI thread.
 */
#include "ui/controls/LTooltips.h"

#include <commctrl.h>

#include <cwchar>

#include "gen/LSystemInfo.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

// The balloon window's link back to the record that holds it.
const wchar_t kBalloonRecordProp[] = L"LBalloonRecord";

// In milliseconds. It is read when a run starts, so a change doesn't affect a balloon that is
// already running.
UINT g_balloonTimeout = 15000;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// The static initialiser registers the common control classes once, at the first tip window.
void InitTooltipClass() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)done;
}

// Copies at most 259 units of the text into the buffer; a text at an odd
// address is read byte by byte.
const wchar_t* CopyTipText(const wchar_t* text, wchar_t* out260) {
  out260[0] = 0;
  if (!text) return out260;
  wchar_t buffer[260];
  // The result may point into buffer, so it has to be copied out before this function returns.
  const wchar_t* aligned = AlignedText(text, buffer);
  wcsncpy(out260, aligned, 259);
  // wcsncpy writes no terminator when the text fills all 259 units.
  out260[259] = 0;
  return out260;
}

// The tool only points to the text, so the caller's buffer must live until the message has been
// sent.
TTTOOLINFOW MakeTool(UINT flags, HWND owner, UINT_PTR id, const wchar_t* text) {
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  tool.uFlags = flags;
  tool.hwnd = owner;
  tool.uId = id;
  tool.hinst = Instance();
  tool.lpszText = const_cast<wchar_t*>(text);
  return tool;
}

HWND CreateTipWindow(DWORD exStyle, DWORD style, HWND owner) {
  InitTooltipClass();
  // TTS_NOPREFIX keeps an ampersand in the text visible. The window is owned, so it is destroyed
  // together with its owner.
  return CreateWindowExW(exStyle, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | style, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, Instance(), nullptr);
}

// The system menu style of balloons and tracking tips. Wine hands a pop-up
// with a system menu to the X window manager as a framed window, which may
// then take the focus from the dialog and keeps the program waiting for it
// when the tip goes; the close button needs only TTS_CLOSE, so under Wine
// the tips go without it.
DWORD SysMenuStyle() { return IsRunningUnderWine() ? 0 : WS_SYSMENU; }

// Balloons and tracking tips: 300 pixels wide at most.
HWND CreateBalloonWindow(HWND owner) {
  const HWND tip = CreateTipWindow(0, SysMenuStyle() | TTS_BALLOON | TTS_CLOSE, owner);
  // Setting a maximum width also lets the tip wrap its text over several lines.
  if (tip) SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300);
  return tip;
}

// The shared control tip window of the slot, made on first use (again when
// the dialog that owned the old one is gone).
HWND EnsureControlTips(LWindow* window, HWND* slot) {
  if (*slot && IsWindow(*slot)) return *slot;
  *slot = nullptr;
  const HWND tip = CreateTipWindow(WS_EX_TOPMOST, TTS_ALWAYSTIP, window->Window());
  if (!tip) return nullptr;
  SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  *slot = tip;
  return tip;
}

// The first tool of a tip window (each of ours has one).
bool FirstTool(HWND tip, TTTOOLINFOW* tool) {
  *tool = MakeTool(0, nullptr, 0, nullptr);
  return SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(tool)) != 0;
}

// Tracking is switched per tool, and asking the window for its tool spares callers from keeping
// the owner and id. A window without a tool is left as it is.
void ActivateTip(HWND tip, bool active) {
  TTTOOLINFOW tool;
  if (FirstTool(tip, &tool))
    SendMessageW(tip, TTM_TRACKACTIVATE, active ? TRUE : FALSE, reinterpret_cast<LPARAM>(&tool));
}

bool OwnerShowing(HWND owner) {
  const HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  // A window inside a minimised root still counts as visible to IsWindowVisible, hence the
  // separate test of the root.
  return owner && IsWindowVisible(owner) && !(root && IsIconic(root));
}

// Places a tracking tip at the screen point and shows it while the owner
// shows; otherwise hides it.
void TrackAt(HWND tip, HWND owner, int x, int y) {
  if (!OwnerShowing(owner)) {
    ActivateTip(tip, false);
    return;
  }
  // The position is set before activation, so the tip doesn't first appear at an old place.
  SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
  ActivateTip(tip, true);
}

// ---- The balloon run ----

// The runs in progress, innermost first (the UI thread's only).
struct BalloonRun {
  HWND balloon;
  HWND owner;
  bool closeRequested;
  BalloonRun* outer;
};
BalloonRun* g_runs = nullptr;
// One hook serves all nested runs: the outermost sets it, and it is removed when the stack is
// empty.
HHOOK g_moveHook = nullptr;

// Ends a balloon: the record that holds it lets go, the window goes, and a
// run waiting for messages wakes up to see it gone.
void EndBalloon(HWND balloon) {
  if (!balloon || !IsWindow(balloon)) return;
  if (auto* record = static_cast<LBalloonTip*>(GetPropW(balloon, kBalloonRecordProp)))
    if (record->tip == balloon) record->Forget();
  RemovePropW(balloon, kBalloonRecordProp);
  DestroyWindow(balloon);
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// A move or resize of a balloon's owner (or of its root window) is sent, not
// posted, so the run's loop never sees it: this hook, set while runs are in
// progress, marks the run and wakes its loop, which ends the balloon.
LRESULT CALLBACK BalloonMoveHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_MOVE || sent->message == WM_SIZE) {
      // Each run is checked, not just the innermost, since the moved window may own an outer
      // balloon. A run already marked is skipped and isn't woken twice.
      for (BalloonRun* run = g_runs; run; run = run->outer) {
        if (!run->owner || run->closeRequested) continue;
        if (sent->hwnd == run->owner || sent->hwnd == GetAncestor(run->owner, GA_ROOT)) {
          run->closeRequested = true;
          PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
        }
      }
    }
  }
  return CallNextHookEx(g_moveHook, code, wParam, lParam);
}

// Tested on messages for all windows of the thread, because the loop reads without a window
// filter. A click or key press anywhere in the program's UI thread therefore ends the balloon,
// while a mouse move doesn't.
bool ClosesBalloon(UINT message) {
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_NCLBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_COMMAND:
    case WM_LBUTTONDOWN: return true;
    default: return false;
  }
}

// Returns when the balloon is gone, whoever destroyed it. An outer run whose balloon has ended
// still has to wait for the inner ones to return, which keeps the stack in order.
void RunBalloonLoop(HWND balloon) {
  BalloonRun run = {balloon, GetWindow(balloon, GW_OWNER), false, g_runs};
  g_runs = &run;
  if (!g_moveHook) g_moveHook = SetWindowsHookExW(WH_CALLWNDPROC, BalloonMoveHook, nullptr, GetCurrentThreadId());
  MSG message;
  while (IsWindow(balloon)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error; either way the balloon must not outlive its loop.
    if (got <= 0) {
      EndBalloon(balloon);
      // The quit is the outer loop's: it must still end.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    // The message that ends the balloon is still handled below, so a click closes the balloon and
    // also reaches the button under it.
    if (run.closeRequested || ClosesBalloon(message.message)) EndBalloon(balloon);
    if (!run.owner || !IsDialogMessageW(run.owner, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Runs return innermost first, so this run is at the top and can simply be taken off.
  g_runs = run.outer;
  if (!g_runs && g_moveHook) {
    UnhookWindowsHookEx(g_moveHook);
    g_moveHook = nullptr;
  }
}

void CALLBACK BalloonTimeoutProc(HWND balloon, UINT, UINT_PTR id, DWORD) {
  KillTimer(balloon, id);
  EndBalloon(balloon);
}

// Runs from the timer, after the code that showed the balloon has gone back to its message loop.
// Replacing the timer also stops it from repeating: its next tick would be dispatched by the new
// loop and start a second run.
void CALLBACK BalloonRunProc(HWND balloon, UINT, UINT_PTR id, DWORD) {
  // The same id: the zero-delay timer becomes the time-out.
  SetTimer(balloon, id, g_balloonTimeout, BalloonTimeoutProc);
  RunBalloonLoop(balloon);
}

// The record's address serves as the id, so Hide can stop the timer without anything having been
// stored.
UINT_PTR RunTimerId(const LBalloonTip* record) { return reinterpret_cast<UINT_PTR>(record); }

// A new balloon window for the record, which it now holds.
HWND TakeNewBalloon(LBalloonTip* record, HWND owner) {
  // The record must have dropped its previous balloon by now; the callers use Hide or Forget for
  // that.
  const HWND tip = CreateBalloonWindow(owner);
  if (!tip) return nullptr;
  SetPropW(tip, kBalloonRecordProp, record);
  record->tip = tip;
  return tip;
}

}  // namespace

// ---- Control tips ----

bool FindShortcutByCommand(const LShortcutEntry* table, int count, UINT commandId, int* index) {
  // The first match wins. A null table counts as empty, and index is written only on success.
  for (int i = 0; table && i < count; ++i) {
    if (table[i].commandId != commandId) continue;
    if (index) *index = i;
    return true;
  }
  return false;
}

void FormatTipWithShortcut(const wchar_t* text, const LShortcutEntry* table, int count, UINT commandId,
                           wchar_t* out260) {
  wchar_t plain[260];
  CopyTipText(text, plain);
  int index = 0;
  if (!FindShortcutByCommand(table, count, commandId, &index)) {
    wcscpy(out260, plain);
    return;
  }
  wchar_t key[260];
  GetShortcutKeyName(table[index].keyCode, key);
  // The text "Open" with a key named "Ctrl+O" becomes "Open (Ctrl+O)". When the result fills the
  // buffer, _snwprintf adds no terminator, so the next line sets one.
  _snwprintf(out260, 260, L"%ls (%ls)", plain, key);
  out260[259] = 0;
}

// All controls given the same slot share one tip window. False means that the window, the control
// or the tip window is lacking, or that the tool was refused.
bool DlgAddItemTooltip(LWindow* window, HWND* slot, UINT controlId, const wchar_t* text) {
  const HWND owner = window ? window->Window() : nullptr;
  if (!owner || !slot) return false;
  const HWND control = GetDlgItem(owner, static_cast<int>(controlId));
  if (!control) return false;
  const HWND tips = EnsureControlTips(window, slot);
  if (!tips) return false;
  wchar_t copy[260];
  // TTF_IDISHWND makes the control's handle the id, and TTF_SUBCLASS lets the tip window watch the
  // control's mouse messages itself, so the dialog needn't relay them.
  TTTOOLINFOW tool = MakeTool(TTF_IDISHWND | TTF_SUBCLASS, owner, reinterpret_cast<UINT_PTR>(control),
                              CopyTipText(text, copy));
  return SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
}

// Registers the control without showing anything; DlgUpdateTooltipWithShortcut can give it a text
// later.
bool DlgAddEmptyTooltip(LWindow* window, HWND* slot, UINT controlId) {
  return DlgAddItemTooltip(window, slot, controlId, L"");
}

bool DlgAddItemTooltipWithKey(const LShortcutEntry* table, LWindow* window, HWND* slot, UINT controlId,
                              const wchar_t* text, int count) {
  wchar_t tip[260];
  // The control id doubles as the command id for the shortcut lookup.
  FormatTipWithShortcut(text, table, count, controlId, tip);
  return DlgAddItemTooltip(window, slot, controlId, tip);
}

// Returns how many tips were added. A record whose control doesn't exist is skipped and the rest
// go on.
int DlgAddTooltips(const LControlTip* records, LWindow* window, HWND* slot, int recordCount,
                   const LShortcutEntry* table, int tableCount) {
  int added = 0;
  for (int i = 0; records && i < recordCount; ++i)
    if (DlgAddItemTooltipWithKey(table, window, slot, records[i].controlId, records[i].text, tableCount)) ++added;
  return added;
}

// Never creates the tip window; the control must have been added before. The update message
// returns nothing, so true only says that window and control were found.
bool DlgUpdateTooltipWithShortcut(LWindow* window, HWND* slot, UINT controlId, const wchar_t* text,
                                  const LShortcutEntry* table, int count) {
  const HWND owner = window ? window->Window() : nullptr;
  if (!owner || !slot || !*slot || !IsWindow(*slot)) return false;
  const HWND control = GetDlgItem(owner, static_cast<int>(controlId));
  if (!control) return false;
  wchar_t tip[260];
  FormatTipWithShortcut(text, table, count, controlId, tip);
  // Owner and control handle are enough to find the tool again, so the subclass flag isn't
  // repeated.
  TTTOOLINFOW tool = MakeTool(TTF_IDISHWND, owner, reinterpret_cast<UINT_PTR>(control), tip);
  SendMessageW(*slot, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  return true;
}

bool DlgClearTooltipText(LWindow* window, HWND* slot, UINT controlId) {
  return DlgUpdateTooltipWithShortcut(window, slot, controlId, L"", nullptr, 0);
}

// With a null tool pointer the message only answers whether there is a current tool.
bool IsTooltipShowing(HWND tooltip) { return tooltip && SendMessageW(tooltip, TTM_GETCURRENTTOOLW, 0, 0) != 0; }

// ---- Balloons ----

void LBalloonTip::Forget() {
  if (tip && IsWindow(tip) && GetPropW(tip, kBalloonRecordProp) == this) RemovePropW(tip, kBalloonRecordProp);
  tip = nullptr;
  target = nullptr;
  anchor = RECT{};
}

void LBalloonTip::Hide(UINT_PTR timerId) {
  if (!tip) return;
  // Kept because Forget clears the field. The timer is stopped as well, so a run that was
  // requested but hasn't begun won't begin.
  const HWND old = tip;
  Forget();
  if (!IsWindow(old)) return;
  KillTimer(old, timerId ? timerId : RunTimerId(this));
  EndBalloon(old);
}

void PlaceBalloon(LBalloonTip* balloon, HWND owner) {
  if (!balloon || !balloon->tip || !balloon->target) return;
  if (!OwnerShowing(owner)) {
    ActivateTip(balloon->tip, false);
    balloon->Hide();
    return;
  }
  RECT area = balloon->anchor;
  // An anchor whose right edge isn't positive counts as unset, and the whole control is used. The
  // balloon points 2 pixels below the middle: an area of 100 by 20 gives (50, 12).
  if (area.right <= 0) GetClientRect(balloon->target, &area);
  POINT point = {(area.left + area.right) / 2, (area.top + area.bottom) / 2 + 2};
  ClientToScreen(balloon->target, &point);
  SendMessageW(balloon->tip, TTM_TRACKPOSITION, 0, MAKELPARAM(point.x, point.y));
  ActivateTip(balloon->tip, true);
}

// Replaces the record's balloon and shows the new one, but starts no run. Until StartBalloonRun is
// called, neither the time-out nor a click ends it.
bool ShowBalloonAtControl(LBalloonTip* balloon, LWindow* window, UINT controlId, const wchar_t* text, int icon,
                          const wchar_t* title) {
  if (!balloon) return false;
  balloon->Hide();
  const HWND owner = window ? window->Window() : nullptr;
  const HWND control = owner ? GetDlgItem(owner, static_cast<int>(controlId)) : nullptr;
  if (!control) return false;
  if (!TakeNewBalloon(balloon, owner)) return false;
  balloon->target = control;
  wchar_t copy[260];
  TTTOOLINFOW tool = MakeTool(TTF_IDISHWND | TTF_TRACK | TTF_PARSELINKS, owner, reinterpret_cast<UINT_PTR>(control),
                              CopyTipText(text, copy));
  SendMessageW(balloon->tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (title && title[0]) {
    wchar_t titleCopy[260];
    SendMessageW(balloon->tip, TTM_SETTITLEW, static_cast<WPARAM>(icon),
                 reinterpret_cast<LPARAM>(CopyTipText(title, titleCopy)));
  }
  PlaceBalloon(balloon, owner);
  // PlaceBalloon hides the balloon again when the owner isn't showing, which clears the field and
  // makes this false.
  return balloon->tip != nullptr;
}

void StartBalloonRun(LBalloonTip* balloon) {
  // A timer, not a direct call, so that the caller returns before the nested loop starts.
  if (balloon && balloon->tip) SetTimer(balloon->tip, RunTimerId(balloon), 0, BalloonRunProc);
}

bool DlgShowBalloonTip(LWindow* window, UINT controlId, const wchar_t* text, int icon, const wchar_t* title) {
  const HWND owner = window ? window->Window() : nullptr;
  if (!owner) return false;
  if (const HWND control = GetDlgItem(owner, static_cast<int>(controlId)))
    SendMessageW(owner, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  if (!ShowBalloonAtControl(&window->Balloon(), window, controlId, text, icon, title)) return false;
  StartBalloonRun(&window->Balloon());
  return true;
}

bool DlgShowBalloonWarning(LWindow* window, UINT controlId, const wchar_t* text, const wchar_t* title) {
  return DlgShowBalloonTip(window, controlId, text, L_BALLOON_ICON_WARNING, title);
}

// Makes a new balloon on each call, unlike LTrackingTip::Show, which reuses its window. The anchor
// window only supplies the tool's id; the place comes from x and y in screen coordinates.
bool LBalloonTip::Show(LWindow* window, HWND anchorWindow, const wchar_t* text, int x, int y, const wchar_t* title) {
  // The old balloon is no longer this record's; its own run ends it.
  Forget();
  const HWND owner = window ? window->Window() : nullptr;
  if (!owner || !TakeNewBalloon(this, owner)) return false;
  const UINT_PTR id = reinterpret_cast<UINT_PTR>(anchorWindow ? anchorWindow : owner);
  TTTOOLINFOW tool = MakeTool(TTF_IDISHWND | TTF_TRACK | TTF_PARSELINKS, owner, id, L"");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  wchar_t copy[260];
  if (title && title[0]) SendMessageW(tip, TTM_SETTITLEW, TTI_NONE, reinterpret_cast<LPARAM>(CopyTipText(title, copy)));
  if (text && text[0]) {
    tool.lpszText = const_cast<wchar_t*>(CopyTipText(text, copy));
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  TrackAt(tip, owner, x, y);
  StartBalloonRun(this);
  return true;
}

bool ShowBalloonAtText(LWindow* owner, const wchar_t* text, int x, int y) {
  const HWND window = owner ? owner->Window() : nullptr;
  if (!window) return false;
  LBalloonTip& balloon = owner->Balloon();
  balloon.Hide();
  if (!TakeNewBalloon(&balloon, window)) return false;
  wchar_t copy[260];
  CopyTipText(text, copy);
  // The width is measured first because the height of the wrapped text depends on it.
  const int width = MeasureWrappedTextWidth(owner, copy);
  const int height = MeasureWrappedTextHeight(width, owner, copy);
  POINT at = {x, y};
  // The tool's rectangle is in client coordinates, while the tracking position stays in screen
  // coordinates.
  ScreenToClient(window, &at);
  TTTOOLINFOW tool = MakeTool(TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE | TTF_PARSELINKS, window, 0, copy);
  tool.rect = RECT{at.x, at.y, at.x + width, at.y + height};
  SendMessageW(balloon.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  TrackAt(balloon.tip, window, x, y);
  StartBalloonRun(&balloon);
  return true;
}

// Returns the old value so that a caller can restore it.
UINT SetBalloonTimeout(UINT ms) {
  const UINT previous = g_balloonTimeout;
  g_balloonTimeout = ms;
  return previous;
}

// ---- Tracking tips ----

bool LTrackingTip::Show(LWindow* window, HWND anchor, const wchar_t* text, int x, int y, const wchar_t* title) {
  const HWND owner = window ? window->Window() : nullptr;
  // The tip is destroyed along with its owner, so an old handle may be dead and must not be used
  // again.
  if (tip_ && !IsWindow(tip_)) tip_ = anchor_ = nullptr;
  if (!tip_) {
    if (!anchor || !owner) return false;
    tip_ = CreateTipWindow(WS_EX_TRANSPARENT, SysMenuStyle() | TTS_CLOSE, owner);
    if (!tip_) return false;
    SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 300);
    anchor_ = anchor;
    wchar_t copy[260];
    TTTOOLINFOW tool = MakeTool(TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE | TTF_PARSELINKS, owner,
                                reinterpret_cast<UINT_PTR>(anchor), CopyTipText(text, copy));
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  TTTOOLINFOW tool;
  if (FirstTool(tip_, &tool)) {
    wchar_t current[260] = {};
    tool.lpszText = current;
    SendMessageW(tip_, TTM_GETTEXTW, 260, reinterpret_cast<LPARAM>(&tool));
    current[259] = 0;
    wchar_t wanted[260];
    CopyTipText(text, wanted);
    // An unchanged text isn't sent again, which matters when the tip follows the pointer.
    if (wcscmp(current, wanted) != 0) {
      tool.lpszText = wanted;
      SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  wchar_t copy[260];
  if (title && title[0])
    SendMessageW(tip_, TTM_SETTITLEW, TTI_NONE, reinterpret_cast<LPARAM>(CopyTipText(title, copy)));
  if (!OwnerShowing(owner)) {
    ActivateTip(tip_, false);
    return true;
  }
  ActivateTip(tip_, true);
  int width = LOWORD(SendMessageW(tip_, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&tool)));
  // Falls back to the maximum width set above when the bubble can't be measured.
  if (width == 0) width = 300;
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &monitor)) {
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
    return true;
  }
  // Only the right edge of the work area is respected: with the edge at 1920 and a width of 200, x
  // = 1800 becomes 1720.
  if (x + width > monitor.rcWork.right) x = monitor.rcWork.right - width;
  SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
  // The bubble's size leaves out the window's border: what still sticks out
  // moves left as well.
  RECT placed = {};
  if (GetWindowRect(tip_, &placed) && placed.right > monitor.rcWork.right) {
    x -= placed.right - monitor.rcWork.right;
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
  }
  return true;
}

// Destroys the window instead of hiding it, so the next Show builds a new one and needs an anchor
// again.
void LTrackingTip::Hide() {
  if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
  tip_ = nullptr;
  anchor_ = nullptr;
}

bool ShowWebsiteTip(int x, int y, LWindow* window, LTrackingTip* tip) {
  if (!window || !window->Window() || !tip) return false;
  POINT at = {x, y};
  // Show expects screen coordinates. If the control isn't found, Show fails only when it would
  // have to create the tip window.
  window->ClientToScreenFramed(&at);
  return tip->Show(window, GetDlgItem(window->Window(), 128), L"Click to visit our website", at.x, at.y, nullptr);
}

// ---- Menu-item tips ----

void LWindow::ShowMenuItemTip(UINT commandId) {
  const wchar_t* text = FindMenuItemTip(commandId);
  if (!text || !text[0] || !window_) return;
  if (menuTipWindow_ && !IsWindow(menuTipWindow_)) menuTipWindow_ = nullptr;
  if (!menuTipWindow_) {
    menuTipWindow_ = CreateTipWindow(WS_EX_TOPMOST, TTS_ALWAYSTIP, window_);
    if (!menuTipWindow_) return;
    SendMessageW(menuTipWindow_, TTM_SETMAXTIPWIDTH, 0, 300);
    // The single tool starts with an empty text; each call fills in the text of the current item
    // and reuses the window.
    TTTOOLINFOW tool = MakeTool(TTF_CENTERTIP | TTF_SUBCLASS | TTF_TRACK | TTF_ABSOLUTE, window_, 0, L"");
    SendMessageW(menuTipWindow_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  TTTOOLINFOW tool;
  if (!FirstTool(menuTipWindow_, &tool)) return;
  wchar_t copy[260];
  tool.lpszText = const_cast<wchar_t*>(CopyTipText(text, copy));
  SendMessageW(menuTipWindow_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  // Centred below the pointer, above the open menu.
  POINT cursor = {};
  GetCursorPos(&cursor);
  SendMessageW(menuTipWindow_, TTM_TRACKPOSITION, 0, MAKELPARAM(cursor.x, cursor.y + GetSystemMetrics(SM_CYCURSOR)));
  SendMessageW(menuTipWindow_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  // Raised again after it shows, since the open menu is topmost too. SWP_NOACTIVATE leaves
  // activation as it is.
  SetWindowPos(menuTipWindow_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Only hides the tip; the window stays for the next menu item.
void LWindow::HideMenuItemTip() {
  if (menuTipWindow_ && IsWindow(menuTipWindow_)) ActivateTip(menuTipWindow_, false);
}
