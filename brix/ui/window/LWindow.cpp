/*
 * Runs the message side of dialog windows and holds the helpers their objects share.
 * SharedDialogProc finds the object through the window's DWLP_USER slot and calls its DialogProc;
 * DefaultDialogProc offers each message to the hook list first and acts on it only when the hooks
 * answer 0. Hooks are nodes of a singly linked list which callbacks may change while it is being
 * walked, so a walk relies on node serials and a removal counter rather than on its own pointer.
 * The remaining code saves placement, keeps menu item tips, converts coordinates, creates controls
 * and copies text that is not aligned.
 */
#include "ui/window/LWindow.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cstddef>
#include <cstdlib>
#include <cwchar>

#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LMenuPictures.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LGdiFont.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LDialog.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LPostedNotifications.h"

// Set by SharedDialogProc around each dispatch and put back afterwards, so a message sent from
// inside a handler leaves the outer value intact once it returns.
volatile UINT CurrentDispatchedMessage = 0;

namespace {

// Serials grow with every node added, so a list is always in serial order.
uint64_t g_nextSerial = 1;
// Counts removals from any list: a walk whose callback left it unchanged can
// trust the node it stands on.
uint64_t g_listRemovals = 0;

LHelpTopicOpener g_helpOpener = nullptr;

}  // namespace

// Appends at the tail, so hooks run in the order they were added and serials rise along the list.
// Duplicates are not detected: a callback added twice runs twice. Returns null when memory runs
// out.
MessageHook* AddMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1,
                               INT_PTR user2, INT_PTR user3) {
  auto* node = static_cast<MessageHook*>(calloc(1, sizeof(MessageHook)));
  if (!node) return nullptr;
  node->message = message;
  node->callback = callback;
  node->user[0] = user1;
  node->user[1] = user2;
  node->user[2] = user3;
  node->serial = g_nextSerial++;
  MessageHook** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return node;
}

// Removes the first match only, so a hook added twice needs two calls. A user1 of 0 matches
// whatever the node holds.
void RemoveMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1) {
  for (MessageHook** link = list; *link; link = &(*link)->next) {
    MessageHook* node = *link;
    if (node->message != message || node->callback != callback) continue;
    if (user1 != 0 && node->user[0] != user1) continue;
    *link = node->next;
    free(node);
    // Tells a DispatchMessageHooks walk further up the stack that the node it stands on may be
    // gone.
    ++g_listRemovals;
    return;
  }
}

// Stricter than removal: a user1 of 0 must really be stored as 0, and the second user value must
// be 0. A hook from AddCommandHook with a nonzero code is therefore not found.
bool HasMessageHandler(MessageHook* const* list, UINT message, LMessageCallback callback, INT_PTR user1) {
  for (const MessageHook* n = *list; n; n = n->next)
    if (n->message == message && n->callback == callback && n->user[0] == user1 && n->user[1] == 0) return true;
  return false;
}

// Calls the matching hooks in list order. An answer of 1 ends the walk; another nonzero answer is
// kept while later hooks still run, and the latest one wins. Answers 5, 0, 1 give 5; answers 5, 7
// give 7; a lone 1 gives 1.
INT_PTR DispatchMessageHooks(MessageHook** list, LWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LMessageParams params = {wParam, lParam};
  INT_PTR kept = 0;
  MessageHook* node = *list;
  while (node) {
    if (node->message != message) {
      node = node->next;
      continue;
    }
    // Read before the call, because the callback may free this node. With serials 3, 5 and 8, a
    // hook 5 that removes itself makes the search restart at the head and stop at 8, so none is
    // skipped or called twice.
    const uint64_t serial = node->serial;
    const uint64_t removals = g_listRemovals;
    const INT_PTR answer = node->callback(window, &params, node->user);
    if (answer == 1) return kept ? kept : 1;
    if (answer != 0) kept = answer;
    if (g_listRemovals == removals) {
      node = node->next;
      continue;
    }
    // Some node was freed, perhaps this one: find the place again by serial
    // without touching the node just called.
    node = *list;
    while (node && node->serial <= serial) node = node->next;
  }
  return kept;
}

void DeleteMessageHooks(MessageHook** list) {
  MessageHook* node = *list;
  *list = nullptr;
  // One step is enough for the whole list, since walks only compare the counter for a change.
  if (node) ++g_listRemovals;
  while (node) {
    MessageHook* next = node->next;
    free(node);
    node = next;
  }
}

// Links the object through its own releaseNext, so nothing is allocated. The queue owns the object
// from here on, and it must not be queued again before Drain, or its link would be overwritten.
void DeferredReleaseQueue::Queue(LDeferredRelease* object) {
  if (!object) return;
  object->releaseNext = head;
  head = object;
}

void DeferredReleaseQueue::Drain() {
  while (LDeferredRelease* object = head) {
    // The head moves on before the delete, so an object queued by a destructor is deleted by this
    // same loop. The last one queued goes first.
    head = object->releaseNext;
    delete object;
  }
}

// user[0] holds the sink and user[1] the code, as AddCommandHook stored them. Answering 1 ends the
// hook walk, so a second sink for the same code is not reached.
INT_PTR ForwardNotifyToSink(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* sink = reinterpret_cast<LNotifySink*>(user[0]);
  if (!sink) return 0;
  // A guarded thread's sinks never see pointers sent from elsewhere.
  const UINT code = static_cast<UINT>(user[1]);
  // A refused notification is still answered with 1 and goes no further down the list.
  if (!AcceptNotification(window ? window->Window() : nullptr, LWM_NOTIFY_BASE + code, params->wParam,
                          params->lParam))
    return 1;
  sink->OnNotify(static_cast<UINT>(user[1]), params->wParam, params->lParam);
  return 1;
}

// The hook keeps a bare pointer, so the sink must live as long as the hook. To remove it, pass the
// same message number, ForwardNotifyToSink and the sink as user1.
bool AddCommandHook(LWindow* window, UINT code, LNotifySink* sink) {
  return AddMessageHandler(window->Hooks(), LWM_NOTIFY_BASE + code, &ForwardNotifyToSink,
                           reinterpret_cast<INT_PTR>(sink), code) != nullptr;
}

// Hands back the previous opener so that the caller can restore it. With null, OpenHelpTopic does
// nothing.
LHelpTopicOpener SetHelpTopicOpener(LHelpTopicOpener opener) {
  const LHelpTopicOpener previous = g_helpOpener;
  g_helpOpener = opener;
  return previous;
}

// Detaches from the dialog window without destroying it; only the menu tip window is destroyed
// here.
LWindow::~LWindow() {
  mouseHandler_ = nullptr;
  // A window that outlives its object must not reach it through its slot.
  if (window_ && IsWindow(window_) && GetWindowLongPtrW(window_, DWLP_USER) == reinterpret_cast<LONG_PTR>(this))
    SetWindowLongPtrW(window_, DWLP_USER, 0);
  window_ = nullptr;
  // Drained before the hooks are deleted, so a destructor that removes its own hook still finds
  // the list intact.
  releaseQueue_.Drain();
  DeleteMessageHooks(&hooks_);
  while (LMenuItemTip* tip = menuTips_) {
    menuTips_ = tip->next;
    free(tip);
  }
  if (menuTipWindow_) DestroyWindow(menuTipWindow_);
  menuTipWindow_ = nullptr;
  balloon_.Hide();
}

void OpenHelpTopic(const wchar_t* topic) {
  if (g_helpOpener) g_helpOpener(topic);
}

void LWindow::OnHelp() { OpenHelpTopic(L"index"); }

bool LWindow::SavePlacement(const wchar_t* section) {
  if (!window_ || !section || !section[0]) return false;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window_, &placement)) return false;
  // The restored rectangle, even while the window is maximized or minimized, so the saved size is
  // the one to return to.
  const RECT& r = placement.rcNormalPosition;
  bool ok = WriteSettingBool(section, L"Maximized", IsZoomed(window_) != FALSE);
  // The write stands before "&& ok" so that it is still attempted after an earlier one failed.
  ok = WriteSettingInt(section, L"X", r.left) && ok;
  ok = WriteSettingInt(section, L"Y", r.top) && ok;
  ok = WriteSettingInt(section, L"Width", r.right - r.left) && ok;
  ok = WriteSettingInt(section, L"Height", r.bottom - r.top) && ok;
  return ok;
}

bool LWindow::AddMenuItemTip(UINT commandId, const wchar_t* text) {
  const size_t length = text ? wcslen(text) : 0;
  // Node and text share one block: "Open" takes 5 units after the header, 4 letters plus the
  // terminator that calloc has already zeroed. Null text gives an empty tip.
  auto* tip = static_cast<LMenuItemTip*>(calloc(1, offsetof(LMenuItemTip, text) + (length + 1) * sizeof(wchar_t)));
  if (!tip) return false;
  tip->commandId = commandId;
  if (length) wmemcpy(tip->text, text, length);
  // Put in front, so for a repeated command id FindMenuItemTip returns the newest text.
  tip->next = menuTips_;
  menuTips_ = tip;
  return true;
}

const wchar_t* LWindow::FindMenuItemTip(UINT commandId) const {
  for (const LMenuItemTip* tip = menuTips_; tip; tip = tip->next)
    if (tip->commandId == commandId) return tip->text;
  return nullptr;
}

// A minimized window has no useful client area, so the sink keeps its last layout.
void LWindow::LayoutToClient(LSizeSink* sink) {
  if (!window_ || !sink || IsIconic(window_)) return;
  RECT client = {};
  GetClientRect(window_, &client);
  sink->Layout(client.right - client.left, client.bottom - client.top);
}

// Client y 10 in a client area starting at screen y 200, with a toolbar 30 high, gives 240.
// ScreenToClientFramed undoes the steps in reverse order: 240 - 30 = 210, then back to 10.
void LWindow::ClientToScreenFramed(POINT* point) {
  ClientToScreen(window_, point);
  point->y += GetCaptionToolbarHeight(this);
}

void LWindow::ScreenToClientFramed(POINT* point) {
  point->y -= GetCaptionToolbarHeight(this);
  ScreenToClient(window_, point);
}

void LWindow::OnMoveOrSize() { PlaceBalloon(&balloon_, window_); }

int LWindow::GetClientWidth() const {
  RECT client = {};
  if (!window_ || !GetClientRect(window_, &client)) return 0;
  return client.right - client.left;
}

int LWindow::GetClientHeight() const {
  RECT client = {};
  if (!window_ || !GetClientRect(window_, &client)) return 0;
  return client.bottom - client.top;
}

// Leaves z-order and activation alone. SWP_NOCOPYBITS drops the old client pixels, so the whole
// area is repainted.
bool LWindow::SetPosSize(int x, int y, int width, int height) {
  return window_ &&
         SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS) != FALSE;
}

HFONT LWindow::MakeScaledFont(LGdiObject* holder, float scale, const wchar_t* face, int weightMode) {
  return ::MakeScaledFont(holder, window_, scale, face, weightMode, false, false, false);
}

const wchar_t* AlignedText(const wchar_t* text, wchar_t* buffer260) { return AlignedTextTo(text, buffer260, 2); }

// Returns the text itself when it is null or aligned, otherwise a copy in the buffer, so the
// result may live only as long as the buffer. The buffer must hold 260 units; longer text is cut
// to 259. An alignment of 0 counts as 1 and never copies.
const wchar_t* AlignedTextTo(const wchar_t* text, wchar_t* buffer260, unsigned alignment) {
  if (!text || reinterpret_cast<uintptr_t>(text) % (alignment ? alignment : 1) == 0) return text;
  // Copied unit by unit: the text itself may not be read as wchar_t.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int i = 0;
  for (; i < 259; ++i) {
    // Low byte first: the bytes 0x41, 0x00 give L'A'.
    const wchar_t unit = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (!unit) break;
    buffer260[i] = unit;
  }
  buffer260[i] = 0;
  return buffer260;
}

void LWindow::SetTitle(const wchar_t* title) {
  wchar_t buffer[260];
  if (window_) SetWindowTextW(window_, AlignedText(title ? title : L"", buffer));
}

namespace {

void SquareMenuCorners() {
  // "#32768" is the window class of system menus.
  const HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu || !FrameThemeApi.DwmSetWindowAttribute) return;
  const DWORD doNotRound = 1;
  FrameThemeApi.DwmSetWindowAttribute(menu, 33 /* corner preference */, &doNotRound, sizeof doNotRound);
}

// Wine's menus never mark a selection as the mouse's (MF_MOUSESELECT): there
// the item under the pointer counts as selected by the mouse.
bool SelectedByPointer(HMENU menu, UINT commandId) {
  if (!menu || !IsRunningUnderWine()) return false;
  POINT cursor = {};
  GetCursorPos(&cursor);
  const int index = MenuItemFromPoint(nullptr, menu, cursor);
  // WM_MENUSELECT carries only 16 bits of the command id, so the item's id is cut to the same
  // width before comparing.
  return index >= 0 && (GetMenuItemID(menu, index) & 0xFFFF) == commandId;
}

}  // namespace

// A nonzero hook answer replaces the built-in handling altogether, even for WM_INITDIALOG and
// WM_DESTROY.
INT_PTR LWindow::DefaultDialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const INT_PTR answer = DispatchHooks(message, wParam, lParam)) return answer;
  const HWND window = window_;
  switch (message) {
    case WM_INITDIALOG:
      inInit_ = true;
      ApplyDarkCaption(FrameThemeApi, window);
      if (!themed_) {
        themed_ = true;
        EnumChildWindows(window, &ThemeChildControlProc, reinterpret_cast<LPARAM>(window));
      }
      AddDarkBackgroundHooks(this);
      OnInitDialog();
      // OnInitDialog may have let go of the window, so the member is tested again. Sent this late,
      // the message also reaches hooks which OnInitDialog added.
      if (window_) SendMessageW(window_, WM_THEMECHANGED, 0, 0);
      UpdateControls();
      inInit_ = false;
      return 1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // A true answer closes the dialog with 1, and OnCancel with 2; false keeps it open and
          // refreshes the controls. After EndModal the controls are not touched again.
          if (OnOK()) {
            EndModal(1);
            return 1;
          }
          UpdateControls();
          return 0;
        case IDCANCEL:
          if (OnCancel()) {
            EndModal(2);
            return 1;
          }
          UpdateControls();
          return 0;
        case IDHELP: OnHelp(); return 1;
        default:
          OnCommand(LOWORD(wParam), HIWORD(wParam));
          UpdateControls();
          return 0;
      }
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      // Ends the menu's own message loop before help opens.
      if (!info || info->iContextType == HELPINFO_MENUITEM) EndMenu();
      OnHelp();
      return 1;
    }
    case WM_DESTROY:
      if (themed_) RemoveDarkBackgroundHooks(this);
      OnDestroy();
      // Cleared only after OnDestroy, which can still use the window. SharedDialogProc then
      // ignores later messages such as WM_NCDESTROY.
      window_ = nullptr;
      return 0;
    case WM_WINDOWPOSCHANGING:
    case WM_SIZING:
    case WM_MOVING:
    // Before a move the target is still at its old place: the balloon
    // follows again once the window stands where it goes.
    case WM_WINDOWPOSCHANGED: OnMoveOrSize(); return 0;
    // Posted, because the menu's window is not on the screen yet; the menu's own loop delivers the
    // message later.
    case WM_INITMENUPOPUP: PostMessageW(window, LWM_MENU_OPENED, 0, 0); return 0;
    case WM_MENUSELECT:
      if (menuTips_) {
        HideMenuItemTip();
        const UINT flags = HIWORD(wParam);
        const bool byMouse = (flags & MF_MOUSESELECT) ||
                             SelectedByPointer(reinterpret_cast<HMENU>(lParam), LOWORD(wParam));
        // For a submenu the low word is a position, not a command id. When a menu closes the flags
        // are 0xFFFF, which includes MF_POPUP, so the old tip is hidden and no new one appears.
        if (byMouse && !(flags & MF_POPUP)) ShowMenuItemTip(LOWORD(wParam));
      }
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      // An owned dialog keeps its default colours; a child dialog asks its parent.
      if (GetWindow(window, GW_OWNER)) return 0;
      return SendMessageW(GetParent(window), message, wParam, lParam);
    case WM_PRINTCLIENT: return (lParam & PRF_CLIENT) ? 1 : 0;
    case LWM_SHOWN_REQUEST: PostMessageW(window, LWM_SHOWN, 0, 0); return 0;
    case LWM_SHOWN: OnShown(); return 0;
    case LWM_MENU_OPENED: SquareMenuCorners(); return 0;
    default: return 0;
  }
}

// The dialog must be created with the object's address as its init parameter. Messages that come
// before WM_INITDIALOG find the slot empty and go unhandled.
INT_PTR CALLBACK SharedDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  if (message == WM_INITDIALOG && lParam) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<LWindow*>(lParam)->SetWindow(window);
  }
  auto* object = reinterpret_cast<LWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages after the object let go of its window (the WM_DESTROY after
  // EndModal) or before it took it are not the object's.
  if (!object || object->Window() != window) return 0;
  // The pictures of the menus this window shows (ui/controls/LMenuPictures.h).
  if ((message == WM_MEASUREITEM || message == WM_DRAWITEM) && wParam == 0 &&
      HandleMenuPictureMessage(message, lParam))
    return TRUE;
  // Kept on the stack, since a handler that sends a message to a dialog re-enters this procedure.
  // The object is not used after its DialogProc returns.
  const UINT outer = CurrentDispatchedMessage;
  CurrentDispatchedMessage = message;
  const INT_PTR answer = object->DialogProc(message, wParam, lParam);
  CurrentDispatchedMessage = outer;
  return answer;
}

// The control starts at 0, 0 with no size, so the caller has to place it. The style must contain
// WS_CHILD for controlId to be taken as an id and not as a menu handle.
HWND CreateChildControl(LWindow* window, const wchar_t* className, const wchar_t* text, UINT controlId, DWORD style,
                        DWORD exStyle) {
  const HWND parent = window ? window->Window() : nullptr;
  if (!parent) return nullptr;
  wchar_t buffer[260];
  const HWND child = CreateWindowExW(exStyle, className, AlignedText(text, buffer), style, 0, 0, 0, 0, parent,
                                     reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)),
                                     GetModuleHandleW(nullptr), nullptr);
  // A new control starts with the system font, so it is given its parent's.
  if (child) SendMessageW(child, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), TRUE);
  return child;
}

// user[0] packs the combo id in its high word and the command id in its low word: 0x03E90065 means
// combo 1001 and command 101. user[1] is the notification code to react to; anything else is left
// to later hooks.
INT_PTR DlgOnComboSelChangeCallback(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const UINT comboId = static_cast<UINT>((user[0] >> 16) & 0xFFFF);
  const UINT commandId = static_cast<UINT>(user[0] & 0xFFFF);
  if (LOWORD(params->wParam) != comboId || HIWORD(params->wParam) != static_cast<UINT>(user[1])) return 0;
  const HWND combo = GetDlgItem(window->Window(), static_cast<int>(comboId));
  if (!combo) return 0;
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // Stays empty when nothing is selected, and for a plain combo when the item does not fit 259
  // characters and the terminator.
  wchar_t text[260] = {};
  if (index >= 0) {
    if (GetPropW(combo, L"Extended")) {
      COMBOBOXEXITEMW item = {};
      item.mask = CBEIF_TEXT;
      item.iItem = index;
      item.pszText = text;
      item.cchTextMax = 260;
      SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    } else if (SendMessageW(combo, CB_GETLBTEXTLEN, index, 0) < 260) {
      SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    }
  }
  // Set before the command is sent, so that its handler reads the new choice from the combo's
  // text.
  SetWindowTextW(combo, text);
  SendMessageW(window->Window(), WM_COMMAND, commandId, 0);
  return 1;
}
