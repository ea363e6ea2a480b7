/*
 * Runs a tabbed command bar that takes the place of its owner window's menu bar. Init turns the
 * caller's menu table into tabs of buttons, creates the child control and posts the request that
 * later detaches the owner's menu. The mouse handlers turn presses and releases into WM_COMMAND
 * messages to the owner, and OfferKeyMessage lets Alt open the detached menu as a popup. Owners
 * hold the bar through a pointer that Destroy clears, so operations that take this holder do
 * nothing once the bar is gone. Create comes first, then Init, which fills the tab array that the
 * other methods read.
 */
#include "ui/bars/LCommandBar.h"

#include "gen/LDate.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "product/SVarTest.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LGdiFont.h"
#include "ui/theme/LCaptionToolbar.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

#include <cwchar>
#include <new>

namespace {

constexpr COLORREF kFramePenColour = 0xa0a0a0;
// The least time between two commands sent by buttons, and between two
// overflow menus, shared by every bar.
constexpr DWORD kDebounceMs = 2;
// Stamped by a press on the Menu tab and by PressMenuButton after the owner has handled its
// command. An ordinary button click does not change it.
DWORD lastButtonCommandTick = 0;
DWORD lastOverflowMenuTick = 0;

// One record serves every bar. Until SetReleaseInfo marks it known, Init leaves a bar's beta flag
// false whatever the other fields hold.
struct LCommandBarRelease {
  bool known = false;
  int major = 0, minor = 0;
  time_t buildDate = 0;
};
LCommandBarRelease release;

// Each button owns its own pen, which the button's destructor deletes.
void InitButton(LCommandBarButton* button) { button->framePen = CreatePen(PS_SOLID, 1, kFramePenColour); }

void MakeAppendedButton(LCommandBarButton* button, uint32_t command, int16_t imageId, const wchar_t* caption,
                        const wchar_t* tip, uint32_t kind) {
  button->command = command;
  button->imageId = imageId;
  CopyStringBoundedW(caption, button->caption, 260);
  CopyStringBoundedW(tip, button->tip, 260);
  button->kind = kind;
}

// The marker command wins over every style, and a separator wins over the remaining flags.
// Otherwise the flags combine, so a check style with a split style gives both kinds, and an entry
// with none of them becomes a push button.
uint32_t KindFromStyle(const LCommandBarButtonDef& def) {
  if (def.command == kCommandBarRightGroupCommand) return L_CB_RIGHT_MARKER;
  if (def.style & L_CB_STYLE_SEPARATOR) return L_CB_SEPARATOR;
  uint32_t kind = 0;
  if (def.style & L_CB_STYLE_CHECK) kind |= L_CB_CHECK;
  if (def.style & L_CB_STYLE_SPLIT) kind |= L_CB_SPLIT;
  if (def.style & L_CB_STYLE_DROPDOWN) kind |= L_CB_DROPDOWN;
  return kind ? kind : L_CB_PUSH;
}

// The command a split button's arrow sends (its alternative command), else
// the button's own.
UINT MenuCommandOf(const LCommandBarButton& button) {
  // A button that is both split and drop-down counts as a drop-down and sends its own command.
  // PressMenuButton applies the same rule to a click on the arrow, so the two must change
  // together.
  const bool splitOnly = (button.kind & L_CB_SPLIT) && !(button.kind & L_CB_DROPDOWN);
  return splitOnly ? button.altCommand : button.command;
}

bool Live(LCommandBar** holder) { return holder && *holder; }

// AddMessageHandler was given the bar as the user value, which comes back here in user[0].
// GetKeyState is negative while a key is down, so the bar is armed only if Alt is already up when
// the menu loop ends.
INT_PTR RearmOnExitMenuLoop(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window, (void)params;
  auto* bar = reinterpret_cast<LCommandBar*>(user[0]);
  if (bar && GetKeyState(VK_MENU) >= 0) bar->altArmed = true;
  return 0;
}

}  // namespace

// ---- Records ----

LCommandBarButton::~LCommandBarButton() {
  if (framePen) DeleteObject(framePen);
  if (dimmedPicture) DeleteObject(dimmedPicture);
}

// The label is deleted only when the tab owns it, because the Menu tab points at a literal and a
// tab whose allocation failed points at the caller's table. The flags must therefore be read
// before they are cleared. The null text left behind makes TabCount stop at this record.
void LCommandBarTab::Release() {
  if (flags & L_CB_TAB_TEXT_OWNED) delete[] text;
  delete[] buttons;
  id = 0;
  text = nullptr;
  tip[0] = 0;
  buttons = nullptr;
  buttonCount = 0;
  x = width = textShrink = 0;
  flags = 0;
}

// ---- Pure rules ----

LCommandBarKeyAction CommandBarKeyStep(UINT message, WPARAM virtualKey, bool captured, bool shareShown,
                                       bool* altArmed) {
  if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_SYSKEYDOWN && message != WM_SYSKEYUP)
    return LCommandBarKeyAction::Pass;
  // While the bar has the mouse captured, every key message is swallowed, so the keyboard cannot
  // open a menu in the middle of a press.
  if (captured) return LCommandBarKeyAction::Consume;
  const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
  if (shareShown && up && virtualKey == VK_APPS) return LCommandBarKeyAction::ShowShareMenu;
  // An Alt release opens the full menu only when the flag is already set; otherwise it just sets
  // the flag and is swallowed. Other key messages that pass through set it too, including the
  // press of Alt itself, so a plain press and release of Alt opens the menu when both messages
  // arrive here.
  if (message == WM_SYSKEYUP && virtualKey == VK_MENU) {
    if (*altArmed) return LCommandBarKeyAction::ShowFullMenu;
    *altArmed = true;
    return LCommandBarKeyAction::Consume;
  }
  *altArmed = true;
  return LCommandBarKeyAction::Pass;
}

bool IsBetaRelease(int major, int minor, time_t buildDate, time_t now) {
  (void)minor;
  if (major < 1) return true;
  // The beta period is three days plus a grace time that shrinks with the major number: 3 + 14 =
  // 17 days for version 1, 10 days for version 2 and 6 days from version 3 on. The last second
  // still counts as beta.
  const int graceDays = major == 1 ? 14 : major == 2 ? 7 : 3;
  const time_t end = buildDate + static_cast<time_t>(3 + graceDays) * 86400;
  return now <= end;
}

// Call this before Init, which works out the beta flag once and does not look at the release
// again.
void LCommandBar::SetReleaseInfo(int major, int minor, time_t buildDate) {
  release.known = true;
  release.major = major;
  release.minor = minor;
  release.buildDate = buildDate;
}

// ---- Construction ----

LCommandBar::LCommandBar() {
  CreateLook();
  // Either pointer may be null when memory is short. ReleaseAll copes with that, since delete
  // accepts null.
  menus_[0] = new (std::nothrow) LPopupMenu;
  menus_[1] = new (std::nothrow) LPopupMenu;
}

LCommandBar::~LCommandBar() { ReleaseAll(); }

void LCommandBar::ReleaseAll() {
  // The window goes first, so that no message reaches a half-released bar.
  if (Window() && IsWindow(Window())) DestroyWindow(Window());
  delete menus_[0];
  delete menus_[1];
  menus_[0] = menus_[1] = nullptr;
  if (tooltip && IsWindow(tooltip)) DestroyWindow(tooltip);
  tooltip = nullptr;
  if (font) DeleteObject(font);
  font = nullptr;
  ReleaseLook();
  delete[] tabs_;
  tabs_ = nullptr;
  tabCapacity_ = 0;
  // This points into a tab's button array, so it must not outlive the tabs.
  capturedButton = nullptr;
}

bool LCommandBar::Create(LCommandBar** holder) {
  // The old value of *holder is overwritten without being released, so a bar that is still live
  // has to go through Destroy first.
  if (!holder) return false;
  *holder = new (std::nothrow) LCommandBar;
  return *holder != nullptr;
}

void LCommandBar::Destroy(LCommandBar** holder) {
  if (!Live(holder)) return;
  // The holder is cleared before the delete, so a call made through it while the window is being
  // destroyed finds no live bar.
  LCommandBar* bar = *holder;
  *holder = nullptr;
  delete bar;
}

// Makes room for count records but keeps none of the old contents, so the caller must fill the
// array again. If the allocation fails, the old array stays in place untouched.
bool LCommandBar::GrowTabs(int count) {
  if (count <= tabCapacity_) {
    for (int i = 0; i < tabCapacity_; ++i) tabs_[i].Release();
    return true;
  }
  // Growth at least doubles the array: with room for 8, a request for 9 allocates 16, while a
  // request for 20 allocates 20.
  const int capacity = count > 2 * tabCapacity_ ? count : 2 * tabCapacity_;
  auto* grown = new (std::nothrow) LCommandBarTab[capacity];
  if (!grown) return false;
  delete[] tabs_;
  tabs_ = grown;
  tabCapacity_ = capacity;
  return true;
}

// The table ends at the first entry with a null text, and a null table gives a bar with the Menu
// tab alone. The return value counts the Menu tab, and 0 means that the array could not be
// allocated.
int LCommandBar::BuildMenuModel(const LCommandBarMenuDef* menuTable) {
  int n = 0;
  while (menuTable && menuTable[n].text) ++n;
  // Two records are added, one for the Menu tab and one whose null text ends the list. Four table
  // entries need six records: tabs 0 to 4 are used, record 5 is the end mark and 5 is returned.
  if (!GrowTabs(n + 2)) return 0;

  LCommandBarTab& menuTab = tabs_[0];
  menuTab.text = const_cast<wchar_t*>(L"Menu");
  wchar_t altName[260];
  GetShortcutKeyName(VK_MENU, altName);
  swprintf(menuTab.tip, 260, L"%ls (%ls)", L"Show full menu", altName);

  for (int i = 0; i < n; ++i) {
    const LCommandBarMenuDef& def = menuTable[i];
    LCommandBarTab& tab = tabs_[i + 1];
    tab.id = def.tabId;
    // Labels are cut at 259 characters, which with the terminator makes 260, the size used for the
    // other texts here.
    const size_t length = wcslen(def.text) < 259 ? wcslen(def.text) : 259;
    tab.text = new (std::nothrow) wchar_t[length + 1];
    if (!tab.text) {
      // A tab without its label would end the list: keep the table's text.
      tab.text = const_cast<wchar_t*>(def.text);
    } else {
      wmemcpy(tab.text, def.text, length);
      tab.text[length] = 0;
      tab.flags |= L_CB_TAB_TEXT_OWNED;
    }
    // Three buttons follow the table's own: the suite link, the right-group marker and the
    // overflow button. A tab with 10 entries gets 13 buttons, and the added ones sit at 10, 11 and
    // 12.
    const int count = static_cast<int>(def.buttonCount) + 3;
    tab.buttons = new (std::nothrow) LCommandBarButton[count];
    // Without memory for its buttons the tab stays in the list with its label, so the tabs after
    // it keep their indices.
    if (!tab.buttons) continue;
    tab.buttonCount = count;
    for (int b = 0; b < count; ++b) InitButton(&tab.buttons[b]);
    for (uint32_t b = 0; b < def.buttonCount; ++b) {
      const LCommandBarButtonDef& entry = def.buttons[b];
      MakeAppendedButton(&tab.buttons[b], entry.command, entry.imageId, entry.caption, entry.tip, KindFromStyle(entry));
    }
    LCommandBarButton* tail = &tab.buttons[def.buttonCount];
    MakeAppendedButton(&tail[0], kCommandBarSuiteCommand, -633, L"Qorvel Suite",
                       L"Browse the other products that Qorvel produces", L_CB_PUSH);
    MakeAppendedButton(&tail[1], kCommandBarRightGroupCommand, 0, nullptr, nullptr, L_CB_RIGHT_MARKER);
    MakeAppendedButton(&tail[2], 0, 0, nullptr, L"Show the hidden options", L_CB_PUSH);
    // The overflow button starts hidden and has command 0. A click on it is recognised by the
    // overflow flag and opens the menu of buttons that did not fit, instead of sending a command.
    tail[2].hidden = true;
    tail[2].overflow = true;
  }
  return n + 1;
}

void LCommandBar::AssignShortcuts(const LCommandBarKeyDef* keyTable, int keyCount) {
  if (!keyTable) return;
  // Walking the table backwards lets the earliest entry win when several keys lead to one command.
  // If entries 2 and 5 name the same command, 5 is stored first and 2 then replaces it.
  for (int k = keyCount - 1; k >= 0; --k) {
    wchar_t name[260];
    GetShortcutKeyName(keyTable[k].keyCode, name);
    for (int t = 0; t < TabCount(); ++t) {
      LCommandBarButton* button = FindButton(t, keyTable[k].command);
      if (!button) continue;
      button->shortcut = keyTable[k].keyCode;
      CopyStringBoundedW(name, button->shortcutName, 260);
    }
  }
}

// The first record with a null text ends the list, so a label must never be null for a tab that
// others follow. The Menu tab is included in the count.
int LCommandBar::TabCount() const {
  int count = 0;
  while (count < tabCapacity_ && tabs_[count].text) ++count;
  return count;
}

LCommandBarTab* LCommandBar::SelectedTabRecord() const {
  return selectedTab >= 0 && selectedTab < TabCount() ? &tabs_[selectedTab] : nullptr;
}

// Returns the first match in one tab only. The same command may appear in several tabs, which is
// why the operations below loop over all of them.
LCommandBarButton* LCommandBar::FindButton(int tab, UINT command) const {
  if (tab < 0 || tab >= TabCount()) return nullptr;
  for (int b = 0; b < tabs_[tab].buttonCount; ++b)
    if (tabs_[tab].buttons[b].command == command) return &tabs_[tab].buttons[b];
  return nullptr;
}

bool LCommandBar::UseSoftToolbar() const {
  // A missing value reads as 0 and passes this check. The variant test comes last, so it is asked
  // only when the run count is 0 and at least one tab exists.
  if (ReadSettingInt(L"Settings", L"Runs", 0) != 0) return false;
  if (TabCount() + 1 < 2) return false;
  return SVarTestVariant("KESTROVASofttbson", "KESTROVASofttbsoff") == 0;
}

// ---- Attachment ----

bool LCommandBar::Init(LCommandBar** holder, LWindow* owner, LCommandBar* bar, const LCommandBarMenuDef* menuTable,
                       const LCommandBarKeyDef* keyTable, int keyCount) {
  if (!holder || !bar || !owner || !owner->Window()) return false;
  bar->holder = holder;
  bar->controlId = kCommandBarId;
  time_t now = time(nullptr);
  bar->beta = release.known && IsBetaRelease(release.major, release.minor, release.buildDate, now);
  // The handle is kept because the menu is soon detached from the window. ShowFullMenu and GetMenu
  // fall back to it from then on.
  bar->ownerMenu = owner->GetMenu();
  bar->helpMenu = nullptr;
  if (bar->ownerMenu) {
    const int count = GetMenuItemCount(bar->ownerMenu);
    for (int i = 0; i < count; ++i) {
      wchar_t text[260] = {};
      // The match is on the exact text, ampersand included. If no entry matches, helpMenu stays
      // null and a click on the help arrow opens nothing, because TrackAt rejects a null menu.
      if (GetMenuStringW(bar->ownerMenu, i, text, 260, MF_BYPOSITION) > 0 && wcscmp(text, L"&Help") == 0) {
        bar->helpMenu = GetSubMenu(bar->ownerMenu, i);
        break;
      }
    }
  }
  // The tabs must exist before AssignShortcuts searches them for commands and before
  // UseSoftToolbar counts them.
  bar->BuildMenuModel(menuTable);
  HWND child = CreateChildControl(owner, kCustomWindowClass, L"", kCommandBarId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0);
  // On this failure the bar already holds its tabs, so the caller still has to call Destroy.
  if (!child) return false;
  bar->Attach(owner, kCommandBarId);
  const int helpSize = bar->LinesToPixelsY(1.25f);
  bar->helpImage.LoadRcdataImage(MAKEINTRESOURCEW(692), helpSize, helpSize);
  bar->helpHoverImage.LoadRcdataImage(MAKEINTRESOURCEW(693), helpSize, helpSize);
  bar->ComputeMetrics();
  if (bar->font) DeleteObject(bar->font);
  bar->font = MakeScaledFont(nullptr, owner->Window(), 1.0f, nullptr, 0, false, false, false);
  bar->shareStrip.Init(bar);
  DlgAddEmptyTooltip(owner, &bar->tooltip, kCommandBarId);
  // Posting delays the removal until messages are next dispatched. By then Init has finished the
  // bar, and the WM_SIZE that RemoveOwnerMenuBar sends finds it set up.
  PostMessageW(child, WM_COMMAND, kCommandBarRemoveMenuBar, 0);
  if (keyTable) bar->AssignShortcuts(keyTable, keyCount);
  if (bar->UseSoftToolbar()) bar->softToolbarTab = 1;
  return true;
}

void LCommandBar::OnCommand(WPARAM wParam, UINT notificationCode) {
  (void)notificationCode;
  if (LOWORD(wParam) == kCommandBarRemoveMenuBar) RemoveOwnerMenuBar();
}

void LCommandBar::RemoveOwnerMenuBar() {
  if (!Owner() || !Owner()->Window()) return;
  HWND owner = Owner()->Window();
  // SetMenu with null detaches the menu but does not destroy it, so the handle kept in ownerMenu
  // can still be used.
  SetMenu(owner, nullptr);
  RECT client = {};
  GetClientRect(owner, &client);
  // Losing the menu bar makes the client area taller. The owner is sent its new client size so
  // that it can lay out its children again.
  SendMessageW(owner, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  RedrawWindow(owner, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void LCommandBar::OnSize() { Repaint(); }

// ---- Owner operations ----

void LCommandBar::HideCommand(LCommandBar** holder, UINT command) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  // Hides the command in every tab that has it, unlike HideCommandInTab, which stops after one.
  for (int t = 0; t < bar->TabCount(); ++t)
    if (LCommandBarButton* button = bar->FindButton(t, command)) {
      button->hidden = true;
      if (t == bar->selectedTab) bar->RepaintButton(button);
    }
  bar->Repaint();
}

void LCommandBar::HideCommandInTab(LCommandBar** holder, int tab, UINT command) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  // Searches from the given tab onwards and hides only the first match; a negative tab starts at
  // 0. With tab 2 given and the command in tabs 1, 3 and 4, only the button in tab 3 is hidden.
  for (int t = tab < 0 ? 0 : tab; t < bar->TabCount(); ++t)
    if (LCommandBarButton* button = bar->FindButton(t, command)) {
      button->hidden = true;
      if (t == bar->selectedTab) bar->RepaintButton(button);
      break;
    }
  bar->Repaint();
}

void LCommandBar::EnableCommand(LCommandBar** holder, UINT command, bool enabled) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  for (int t = 0; t < bar->TabCount(); ++t)
    if (LCommandBarButton* button = bar->FindButton(t, command)) {
      if (button->dimmed == !enabled) continue;
      button->dimmed = !enabled;
      // A dimmed button must not keep a pressed or hot look. Dropping it as the captured button
      // also means that the coming release of the mouse will not click it.
      if (!enabled) button->pressed = button->arrowPressed = button->hot = false;
      if (bar->capturedButton == button && !enabled) bar->capturedButton = nullptr;
      if (t == bar->selectedTab) bar->RepaintButton(button);
    }
}

void LCommandBar::SetCommandTooltip(LCommandBar** holder, UINT command, const wchar_t* text) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  for (int t = 0; t < bar->TabCount(); ++t)
    if (LCommandBarButton* button = bar->FindButton(t, command)) CopyStringBoundedW(text, button->tip, 260);
}

void LCommandBar::SetCommandChecked(LCommandBar** holder, UINT command, bool checked) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  for (int t = 0; t < bar->TabCount(); ++t) {
    LCommandBarButton* button = bar->FindButton(t, command);
    // Buttons without the check kind are left alone, so a tab that shows the command as a plain
    // button never gains a check mark.
    if (!button || !(button->kind & L_CB_CHECK) || button->checked == checked) continue;
    button->checked = checked;
    if (t == bar->selectedTab) bar->RepaintButton(button);
  }
}

bool LCommandBar::IsCommandChecked(LCommandBar** holder, UINT command) {
  if (!Live(holder)) return false;
  // The first tab that has the command gives the answer, whichever tab is selected.
  for (int t = 0; t < (*holder)->TabCount(); ++t)
    if (const LCommandBarButton* button = (*holder)->FindButton(t, command)) return button->checked;
  return false;
}

void LCommandBar::SetCommandIcon(LCommandBar** holder, UINT command, int imageId) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  for (int t = 0; t < bar->TabCount(); ++t) {
    LCommandBarButton* button = bar->FindButton(t, command);
    if (!button || button->imageId == imageId) continue;
    button->imageId = static_cast<int16_t>(imageId);
    // Both stored pictures belong to the old image, so they are dropped together when the id
    // changes.
    button->picture.Free();
    if (button->dimmedPicture) DeleteObject(button->dimmedPicture);
    button->dimmedPicture = nullptr;
  }
  bar->Repaint();
}

HMENU LCommandBar::GetMenu(LCommandBar** holder) {
  if (!Live(holder)) return nullptr;
  LCommandBar* bar = *holder;
  HMENU current = bar->Owner() && bar->Owner()->Window() ? ::GetMenu(bar->Owner()->Window()) : nullptr;
  return current ? current : bar->ownerMenu;
}

void LCommandBar::PlaceInOwner(LCommandBar** holder, int* y, int width) {
  if (!Live(holder) || !y) return;
  LCommandBar* bar = *holder;
  // The metrics are worked out again before the height is read. The height is then added to *y, so
  // the caller can place the next control below: a bar 60 pixels high placed at 10 leaves *y at
  // 70.
  bar->ComputeMetrics();
  const int barHeight = bar->GetBarHeight();
  if (bar->Window()) MoveWindow(bar->Window(), 0, *y, width, barHeight, TRUE);
  *y += barHeight;
  bar->Repaint();
}

void LCommandBar::HideTab(LCommandBar** holder, int index) {
  if (!Live(holder)) return;
  LCommandBar* bar = *holder;
  if (index < 0 || index >= bar->TabCount()) return;
  // The tab keeps its index and is still counted by TabCount. Only its flag changes, and
  // HitTestTab and the hover code skip it.
  bar->tabs_[index].flags |= L_CB_TAB_HIDDEN;
  bar->Repaint();
}

// True means that the bar has used the message and the caller should not process it further. The
// menus are opened from inside this call, so it returns only after they close.
bool LCommandBar::OfferKeyMessage(LCommandBar** holder, const MSG* message) {
  if (!Live(holder) || !message) return false;
  LCommandBar* bar = *holder;
  const bool captured = bar->Window() && HasCapture(bar);
  switch (CommandBarKeyStep(message->message, message->wParam, captured, bar->shareStrip.Shown() && bar->tabRowShown,
                            &bar->altArmed)) {
    case LCommandBarKeyAction::Pass: return false;
    case LCommandBarKeyAction::Consume: return true;
    case LCommandBarKeyAction::ShowFullMenu: bar->ShowFullMenu(); return true;
    case LCommandBarKeyAction::ShowShareMenu: bar->ShowShareMenu(true); return true;
  }
  return false;
}

// ---- Menus ----

bool LCommandBar::TrackAt(HMENU menu, POINT barPoint, UINT flags) {
  if (!menu || !Owner() || !Owner()->Window() || !Window()) return false;
  ClientToScreen(Window(), &barPoint);
  // The menu's commands go to the owner window, not to the bar. Without TPM_RETURNCMD the result
  // tells only whether the menu could be shown, not what was chosen.
  return TrackPopupMenu(menu, flags, barPoint.x, barPoint.y, 0, Owner()->Window(), nullptr) != FALSE;
}

void LCommandBar::ShowFullMenu() {
  LWindow* owner = Owner();
  if (!owner || !owner->Window() || TabCount() == 0) return;
  POINT anchor = {tabs_[0].x, tabRowHeight - 1};
  HMENU source = owner->GetMenu();
  if (!source) source = ownerMenu;
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  if (source) {
    // A menu bar sends this message before it opens. Sending it here gives the owner the same
    // chance to update its items before their states are copied.
    SendMessageW(owner->Window(), WM_INITMENU, reinterpret_cast<WPARAM>(source), 0);
    const int count = GetMenuItemCount(source);
    UINT position = 0;
    for (int i = 0; i < count; ++i) {
      wchar_t text[260] = {};
      MENUITEMINFOW item = {};
      item.cbSize = sizeof(item);
      item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
      item.dwTypeData = text;
      item.cch = 260;
      if (!GetMenuItemInfoW(source, i, TRUE, &item)) continue;
      // Entries without text, such as separators, are left out, and so is the beta command. The
      // position moves on only after a successful insert, so the popup has no gaps.
      if (text[0] == 0 || item.wID == kCommandBarBetaCommand) continue;
      item.dwTypeData = text;
      if (InsertMenuItemW(popup, position, TRUE, &item)) ++position;
    }
  }
  // The handler is needed only while the menu is open. TrackAt returns after the menu loop has
  // ended, so it can be removed straight afterwards.
  AddMessageHandler(owner->Hooks(), WM_EXITMENULOOP, RearmOnExitMenuLoop, reinterpret_cast<INT_PTR>(this));
  TrackAt(popup, anchor, TPM_LEFTBUTTON);
  RemoveMessageHandler(owner->Hooks(), WM_EXITMENULOOP, RearmOnExitMenuLoop, reinterpret_cast<INT_PTR>(this));
  // The submenus are the owner's: take every entry out before the popup goes.
  while (GetMenuItemCount(popup) > 0)
    if (!RemoveMenu(popup, 0, MF_BYPOSITION)) break;
  DestroyMenu(popup);
}

int LCommandBar::FillHiddenButtonsMenu(LPopupMenu* menu) const {
  const LCommandBarTab* tab = SelectedTabRecord();
  if (!tab || !menu) return 0;
  int items = 0;
  bool separatorPending = false;
  for (int b = 0; b < tab->buttonCount; ++b) {
    const LCommandBarButton& button = tab->buttons[b];
    // What remains are the buttons that the layout had no room for. Those hidden on purpose and
    // the overflow button itself do not belong in the menu.
    if (button.laidOut || button.hidden || button.overflow) continue;
    if (!button.IsReal()) {
      // A separator is only noted here and added before the next real item. Separator, A, two
      // separators, B, separator therefore gives A, one separator, B, with none at either end.
      separatorPending = items > 0;
      continue;
    }
    if (separatorPending) menu->AppendSeparator();
    separatorPending = false;
    wchar_t text[260];
    swprintf(text, 260, (button.kind & L_CB_SPLIT) ? L"%ls..." : L"%ls", button.caption);
    const UINT command = MenuCommandOf(button);
    if (button.shortcut)
      menu->AppendItemWithKey(command, text, button.shortcut);
    else
      menu->AppendItem(command, text);
    menu->EnableItem(command, !button.dimmed);
    menu->CheckItem(button.checked, command);
    ++items;
  }
  return items;
}

void LCommandBar::ShowHiddenButtonsMenu() {
  if (!Owner()) return;
  LPopupMenu menu;
  if (FillHiddenButtonsMenu(&menu) == 0) return;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps. The stamp is taken after the
  // menu closes: closed at 1000, a click at 1001 is ignored and one at 1002 opens the menu again.
  if (now - lastOverflowMenuTick < kDebounceMs) return;
  TrackAt(menu.Handle(), toolbarBottomRight, TPM_LEFTBUTTON | TPM_RIGHTALIGN);
  lastOverflowMenuTick = GetTickCount();
}

void LCommandBar::ShowShareMenu(bool atStrip) {
  if (!Owner() || !Window()) return;
  HMENU options = shareStrip.OptionsMenu();
  if (!options) return;
  POINT at = {};
  // The strip's position is in bar coordinates and has to be converted, while GetCursorPos already
  // gives screen coordinates. The keyboard opens the menu at the strip and the right mouse button
  // opens it at the pointer.
  if (atStrip) {
    at = {shareStrip.Left(), shareStrip.Top()};
    ClientToScreen(Window(), &at);
  } else {
    GetCursorPos(&at);
  }
  ClearTooltip();
  TrackPopupMenu(shareStrip.Menu().Handle(), TPM_LEFTBUTTON, at.x, at.y, 0, Owner()->Window(), nullptr);
}

// ---- Balloons and button rectangles ----

bool LCommandBar::ShowCommandTip(LCommandBar* bar, UINT command, const wchar_t* text, const wchar_t* title) {
  if (!bar || !bar->Owner() || bar->TabCount() == 0) return false;
  LCommandBarTab* tab = bar->SelectedTabRecord();
  if (!tab) return false;
  LCommandBarButton* button = bar->FindButton(bar->selectedTab, command);
  if (!button || button->hidden) return false;
  // A button that did not fit has no place to point at, so the balloon goes to the visible
  // overflow button instead. If there is none, nothing is shown.
  if (!button->laidOut) {
    button = nullptr;
    for (int b = 0; b < tab->buttonCount; ++b)
      if (tab->buttons[b].overflow && tab->buttons[b].laidOut && !tab->buttons[b].hidden) button = &tab->buttons[b];
    if (!button) return false;
  }
  bar->ShowBalloonAtButton(button, text, title);
  return true;
}

void LCommandBar::ShowBalloonAtButton(LCommandBarButton* button, const wchar_t* text, const wchar_t* title) {
  LWindow* owner = Owner();
  if (!owner || !Window()) return;
  int x = button->x + button->width / 2;
  // The balloon points at the button's centre but stays four dialog units away from the bar's
  // right edge. With a width of 400 and a margin of 8 pixels, a centre at 400 moves back to 392.
  const int rightmost = width - DlgUnitsToPixelsX(owner->Window(), 4);
  if (x > rightmost) x = rightmost;
  POINT anchor = {x, ToolbarTop() + toolbarHeight / 2};
  ClientToScreen(Window(), &anchor);
  owner->Balloon().Hide();
  // The balloon is placed in screen coordinates, but the rectangle stored with it is the button's
  // own in bar coordinates.
  if (owner->Balloon().Show(owner, Window(), text, anchor.x, anchor.y, title))
    owner->Balloon().anchor = {button->x, ToolbarTop(), button->x + button->width, ToolbarTop() + toolbarHeight};
}

// Looks only in the selected tab, and each output pointer may be null. The position is meant for
// the owner: the vertical part adds the bar's own offset and takes off the caption toolbar, while
// the horizontal part needs no offset because PlaceInOwner puts the bar at 0.
bool LCommandBar::GetCommandButtonRect(LCommandBar* bar, UINT command, int* x, int* y, int* width, int* height) {
  if (!bar) return false;
  const LCommandBarButton* button = bar->FindButton(bar->selectedTab, command);
  if (!button) return false;
  RECT control = {};
  if (bar->Window() && bar->Owner()) {
    GetWindowRect(bar->Window(), &control);
    MapWindowPoints(nullptr, bar->Owner()->Window(), reinterpret_cast<POINT*>(&control), 2);
  }
  if (x) *x = button->x + 1;
  if (y) *y = bar->ToolbarTop() + control.top - GetCaptionToolbarHeight(bar->Owner());
  if (width) *width = button->width;
  if (height) *height = bar->toolbarHeight;
  return true;
}

int LCommandBar::ListCommandsForSearch(LCommandBar* bar, LCommandBarSearchSink sink, void* context) {
  if (!bar || !sink) return 0;
  int listed = 0;
  for (int t = 0; t < bar->TabCount(); ++t) {
    const LCommandBarTab& tab = bar->tabs_[t];
    for (int b = 0; b < tab.buttonCount; ++b) {
      const LCommandBarButton& button = tab.buttons[b];
      // Only hidden buttons are skipped, so commands that did not fit in the row can still be
      // found. The Menu tab has no buttons and adds nothing.
      if (button.hidden) continue;
      LCommandBarSearchEntry entry = {button.command, button.caption, button.tip, {}, -1};
      swprintf(entry.location, 260, L"Toolbar - %ls", tab.text);
      sink(entry, context);
      ++listed;
    }
  }
  return listed;
}

// ---- Tool-tips and repaint ----

void LCommandBar::RepaintButton(LCommandBarButton* button) {
  if (!Window() || !button) return;
  RECT rect = {button->x, button->y, button->x + button->width, button->y + button->height};
  InvalidateRect(Window(), &rect, FALSE);
}

void LCommandBar::ClearTooltip() {
  if (Owner() && tooltip) DlgClearTooltipText(Owner(), &tooltip, controlId);
}

void LCommandBar::ShowTooltip(const wchar_t* text) {
  if (!Owner() || !tooltip) return;
  if (!text || !text[0])
    ClearTooltip();
  else
    DlgUpdateTooltipWithShortcut(Owner(), &tooltip, controlId, text, nullptr, 0);
}

// ---- Hit tests ----

int LCommandBar::HitTestTab(int x, int y) const {
  if (x >= tabRowLimit) return -1;
  for (int i = 0; i < TabCount(); ++i) {
    const LCommandBarTab& tab = tabs_[i];
    if (tab.flags & L_CB_TAB_HIDDEN) continue;
    // The right and bottom edges are outside, so two adjoining tabs never claim the same point. A
    // tab at 10 with width 50 covers 10 to 59.
    if (x >= tab.x && x < tab.x + tab.width && y >= tabTop && y < tabBottom) return i;
  }
  return -1;
}

int LCommandBar::HitTestHelpArea(int x, int y) const {
  const POINT point = {x, y};
  if (tabRowShown && PtInRect(&helpIconRect, point)) return L_CB_HELP_ICON;
  if (tabRowShown && PtInRect(&helpArrowRect, point)) return L_CB_HELP_ARROW;
  if (tabRowShown && badgeShown && PtInRect(&badgeRect, point)) return L_CB_HELP_BETA;
  return L_CB_HELP_NONE;
}

bool LCommandBar::InSplitArrow(const LCommandBarButton& button, int x) const {
  if (!(button.kind & L_CB_SPLIT)) return false;
  // The arrow is a strip 1.875 characters wide at the button's right end. If that is 15 pixels, a
  // button at 100 with width 60 has its arrow from 145 to 159.
  const int arrow = CharsToPixelsX(1.875f);
  const int right = button.x + button.width;
  return x >= right - arrow && x < right;
}

// ---- Mouse ----

void LCommandBar::SelectTab(int index) {
  if (index < 0 || index >= TabCount()) return;
  // The Menu tab never becomes the selected tab here; it only opens its menu. For another tab the
  // owner is told through the tab's id, and only when the selection really changes.
  if (index != 0 && index != selectedTab) {
    selectedTab = index;
    if (Owner() && Owner()->Window()) SendMessageW(Owner()->Window(), WM_COMMAND, tabs_[index].id, 0);
  }
  Repaint();
  // The menu opens only if a press armed the tab, and the armed flag is lost when the mouse leaves
  // or enters the bar.
  if (index == 0 && (tabs_[0].flags & L_CB_TAB_ARMED)) ShowFullMenu();
}

void LCommandBar::OnMouseEnter() {
  for (int i = 0; i < TabCount(); ++i) tabs_[i].flags &= ~L_CB_TAB_ARMED;
}

void LCommandBar::OnLButtonDown(int x, int y) {
  if (!Owner()) return;
  hotTab = -1;
  hotHelpPart = L_CB_HELP_NONE;
  if (tabRowShown) {
    pressedTab = HitTestTab(x, y);
    if (pressedTab == 0) {
      const DWORD now = GetTickCount();
      // A press on the Menu tab that comes less than 2 ms after the last stamp is dropped before
      // it arms the tab.
      if (now - lastButtonCommandTick < kDebounceMs) return;
      lastButtonCommandTick = now;
    }
    if (pressedTab >= 0) {
      tabs_[pressedTab].flags |= L_CB_TAB_ARMED;
      // Once the user presses a tab, the soft toolbar tab chosen by Init is given up.
      if (UseSoftToolbar()) softToolbarTab = -1;
      return;
    }
  }
  pressedHelpPart = HitTestHelpArea(x, y);
  pressedInside = pressedHelpPart != L_CB_HELP_NONE;
  if (pressedHelpPart == L_CB_HELP_BETA) {
    PostMessageW(Owner()->Window(), WM_COMMAND, kCommandBarBetaCommand, 0);
    pressedHelpPart = L_CB_HELP_NONE;
    pressedInside = false;
  } else if (pressedHelpPart == L_CB_HELP_ARROW) {
    Repaint();
    // shownMenu is set only while the menu is open, since TrackAt returns after it closes. The
    // press is then cleared here, because the arrow acts on the press and not on the release.
    shownMenu = helpMenu;
    TrackAt(shownMenu, toolbarTopRight, TPM_LEFTBUTTON | TPM_RIGHTALIGN);
    shownMenu = nullptr;
    pressedHelpPart = L_CB_HELP_NONE;
    pressedInside = false;
  }
  // Drop-downs and split arrows act on the press, so they are tried first. After sending a command
  // this stamps the tick, and the check below then keeps the same press from going on to
  // PressButton.
  PressMenuButton(x, y);
  if (GetTickCount() - lastButtonCommandTick > kDebounceMs) PressButton(x, y);
  if (tabRowShown && shareStrip.OnButtonDown(x, y)) {
    SetCapture(Window());
    Repaint();
  }
}

void LCommandBar::PressMenuButton(int x, int y) {
  // The signed difference keeps working when the tick count wraps. With the last stamp at 1000, a
  // press at 1002 gives 0 and is ignored, while one at 1003 gives 1 and goes on.
  if (static_cast<int32_t>(GetTickCount() - (lastButtonCommandTick + kDebounceMs)) <= 0) return;
  if (!InToolbarRow(y)) return;
  LCommandBarTab* tab = SelectedTabRecord();
  if (!tab) return;
  for (int b = 0; b < tab->buttonCount; ++b) {
    LCommandBarButton* button = &tab->buttons[b];
    const bool candidate = button->laidOut && !button->hidden && button->IsReal() && !button->dimmed &&
                           button->Contains(x) && Owner();
    if (!candidate) {
      if (button->hot) {
        button->hot = false;
        RepaintButton(button);
      }
      continue;
    }
    const bool arrow = InSplitArrow(*button, x);
    if (!(button->kind & L_CB_DROPDOWN) && !button->overflow && !arrow) continue;
    if (arrow)
      button->arrowPressed = true;
    else
      button->pressed = true;
    // While latched, the button keeps its pressed look even if the mouse leaves. It is painted at
    // once, because the owner's handler or the overflow menu may run for a long time before normal
    // painting resumes.
    button->latched = true;
    RepaintButton(button);
    UpdateWindow(Window());
    if (button->overflow) {
      ShowHiddenButtonsMenu();
      button->latched = false;
      button->pressed = false;
      RepaintButton(button);
      continue;
    }
    const UINT command = (arrow && !(button->kind & L_CB_DROPDOWN)) ? button->altCommand : button->command;
    SendMessageW(Owner()->Window(), WM_COMMAND, command, 0);
    lastButtonCommandTick = GetTickCount();
    // The latch must be cleared before OnMouseLeave, which resets the pressed state only of
    // buttons that are not latched.
    button->latched = false;
    OnMouseLeave();
    return;
  }
}

void LCommandBar::PressButton(int x, int y) {
  if (!InToolbarRow(y)) return;
  LCommandBarTab* tab = SelectedTabRecord();
  if (!tab) return;
  for (int b = 0; b < tab->buttonCount; ++b) {
    LCommandBarButton* button = &tab->buttons[b];
    const bool candidate = button->laidOut && !button->hidden && button->IsReal() && !button->dimmed &&
                           button->Contains(x);
    if (!candidate) {
      if (button->hot) {
        button->hot = false;
        RepaintButton(button);
      }
      continue;
    }
    if ((button->kind & L_CB_DROPDOWN) || button->overflow || InSplitArrow(*button, x)) continue;
    // The command is sent on release, not here. With the capture set, that release reaches the bar
    // even when the pointer has left it.
    SetCapture(Window());
    capturedButton = button;
    button->pressed = true;
    button->hot = false;
    RepaintButton(button);
  }
}

void LCommandBar::OnLButtonUp(int x, int y) {
  if (Window() && GetCapture() == Window()) ReleaseCapture();
  if (!Owner()) return;
  if (tabRowShown && pressedTab >= 0 && pressedTab < TabCount()) {
    const LCommandBarTab& tab = tabs_[pressedTab];
    const int grow = CharsToPixelsX(1.0f);
    const int index = pressedTab;
    pressedTab = -1;
    // The release may miss the tab by up to one character width on each side. With 8 pixels of
    // tolerance, a tab at 50 with width 60 accepts 42 to 117. pressedTab is already reset, because
    // SelectTab may run a whole menu loop.
    if (x >= tab.x - grow && x < tab.x + tab.width + grow && y >= tabTop - grow && y < tabBottom + grow) {
      SelectTab(index);
      return;
    }
  }
  pressedTab = -1;
  const int shareCommand = tabRowShown ? shareStrip.OnButtonUp(x, y) : -1;
  if (shareCommand >= 0) {
    SendMessageW(Owner()->Window(), WM_COMMAND, static_cast<WPARAM>(shareCommand), 0);
    Repaint();
  }
  if (pressedHelpPart != L_CB_HELP_NONE) {
    // Only the help icon acts on release; the arrow and the beta badge have already acted on the
    // press.
    if (HitTestHelpArea(x, y) == pressedHelpPart && pressedHelpPart == L_CB_HELP_ICON) Owner()->OnHelp();
    pressedHelpPart = L_CB_HELP_NONE;
    pressedInside = false;
    Repaint();
  }
  // Only a release over the very button the press went down on clicks it.
  LCommandBarButton* clicked = capturedButton;
  if (clicked && InToolbarRow(y) && clicked->Contains(x) && clicked->laidOut && !clicked->dimmed &&
      !(clicked->kind & L_CB_DROPDOWN) && !InSplitArrow(*clicked, x)) {
    const bool check = (clicked->kind & L_CB_CHECK) != 0;
    // The state changes before the command is posted, so the owner's handler sees the new value.
    // Posting also means that the handler runs after this method has finished with the button.
    if (check) clicked->checked = !clicked->checked;
    clicked->latched = true;
    if (clicked->command > 0) PostMessageW(Owner()->Window(), WM_COMMAND, clicked->command, 0);
    if (!(check && clicked->checked)) clicked->pressed = false;
    RepaintButton(clicked);
  }
  // This runs whether or not the release counted as a click, so a press that was dragged off the
  // button leaves no pressed look behind.
  if (capturedButton) {
    capturedButton->pressed = false;
    capturedButton->latched = false;
    RepaintButton(capturedButton);
  }
  capturedButton = nullptr;
  Repaint();
}

void LCommandBar::MouseMoveInTabRow(int x, int y, bool* done) {
  *done = false;
  if (!tabRowShown || y < tabTop || y >= tabRowHeight) return;
  if (LCommandBarTab* tab = SelectedTabRecord())
    for (int b = 0; b < tab->buttonCount; ++b)
      if (tab->buttons[b].tipShown) {
        // Forgetting that the tip was shown lets it appear again when the pointer comes back to
        // that button.
        tab->buttons[b].tipShown = false;
        break;
      }
  for (int i = 0; i < TabCount(); ++i) {
    const LCommandBarTab& tab = tabs_[i];
    if ((tab.flags & L_CB_TAB_HIDDEN) || x < tab.x || x > tab.x + tab.width) continue;
    // The selected tab has no hover state. Leaving *done false lets OnMouseMove continue, and it
    // then clears the hot tab and its tooltip.
    if (i == selectedTab) return;
    *done = true;
    if (hotTab == i) return;
    hotTab = i;
    Repaint();
    ShowTooltip(tab.tip);
    return;
  }
}

void LCommandBar::OnMouseMove(int x, int y) {
  if (capturedButton) {
    if (Window() && HasCapture(this)) {
      // While a button is captured, its pressed look follows the pointer in and out, and no other
      // part of the bar reacts. If the capture has been lost, the press is dropped, so a later
      // release clicks nothing.
      const bool inside = InToolbarRow(y) && capturedButton->Contains(x);
      if (capturedButton->pressed != inside) {
        capturedButton->pressed = inside;
        RepaintButton(capturedButton);
      }
    } else {
      capturedButton->pressed = false;
      RepaintButton(capturedButton);
      capturedButton = nullptr;
    }
    return;
  }
  LCommandBarTab* tab = SelectedTabRecord();
  const bool inRow = InToolbarRow(y);
  if (tab)
    for (int b = 0; b < tab->buttonCount; ++b) {
      LCommandBarButton* button = &tab->buttons[b];
      const bool over = inRow && button->Contains(x);
      if (button->pressed || button->arrowPressed) {
        if (button->hot) {
          button->hot = false;
          RepaintButton(button);
        }
        if (over) return;
        // A latched button stays pressed, because its command or menu is still running.
        if (!button->latched && button->pressed) {
          button->pressed = false;
          RepaintButton(button);
        }
      }
      if (button->hot) {
        if (over) return;
        button->hot = false;
        RepaintButton(button);
      }
    }
  bool done = false;
  MouseMoveInTabRow(x, y, &done);
  if (done) return;
  if (pressedHelpPart != L_CB_HELP_NONE) {
    pressedInside = HitTestHelpArea(x, y) == pressedHelpPart;
    Repaint();
    return;
  }
  const int part = HitTestHelpArea(x, y);
  if (part != hotHelpPart) {
    hotHelpPart = part;
    Repaint();
  }
  if (hotTab >= 0) {
    hotTab = -1;
    Repaint();
    ClearTooltip();
  }
  // tipHelpPart remembers which help part has its tip up, so moving within that part does not set
  // the same tip again.
  if (tipHelpPart == hotHelpPart && hotHelpPart != L_CB_HELP_NONE) return;
  if (tipHelpPart == L_CB_HELP_NONE && hotHelpPart != L_CB_HELP_NONE) {
    tipHelpPart = hotHelpPart;
    if (hotHelpPart == L_CB_HELP_ICON) {
      const LShortcutEntry f1[] = {{VK_F1, controlId}};
      if (Owner() && tooltip)
        DlgUpdateTooltipWithShortcut(Owner(), &tooltip, controlId, L"Show the program help pages", f1, 1);
    } else if (hotHelpPart == L_CB_HELP_ARROW) {
      ShowTooltip(L"Show the help menu");
    } else if (hotHelpPart == L_CB_HELP_BETA) {
      ShowTooltip(L"This is a new beta release of Kestrova. Click to find out more or report problems.");
    }
    return;
  }
  if (tipHelpPart != L_CB_HELP_NONE && hotHelpPart == L_CB_HELP_NONE) {
    tipHelpPart = L_CB_HELP_NONE;
    ClearTooltip();
    return;
  }
  if (inRow && tab) {
    LCommandBarButton* remembered = nullptr;
    const bool buttonDown = IsKeyDownButtonsSwapped(VK_LBUTTON);
    for (int b = 0; b < tab->buttonCount; ++b) {
      LCommandBarButton* button = &tab->buttons[b];
      if (!button->IsReal()) continue;
      if (!button->laidOut || button->hidden || !button->Contains(x)) {
        // Leaving a button clears its mark, so the tip is set once for each visit and not on every
        // mouse move.
        button->tipShown = false;
        continue;
      }
      // No button turns hot while the left mouse button is held down, for instance during a drag
      // that began elsewhere.
      if (!buttonDown && !button->pressed && !button->hot) {
        button->hot = true;
        RepaintButton(button);
      }
      if (!remembered && !button->tipShown) {
        button->tipShown = true;
        remembered = button;
      }
    }
    if (remembered) {
      wchar_t text[260];
      // A button with a shortcut shows it after the tip, so a tip of Save with the key name Ctrl+S
      // reads Save (Ctrl+S).
      if (remembered->shortcutName[0])
        swprintf(text, 260, L"%ls (%ls)", remembered->tip, remembered->shortcutName);
      else
        CopyStringBoundedW(remembered->tip, text, 260);
      ShowTooltip(text);
      return;
    }
    return;
  }
  if (tabRowShown && shareStrip.Shown()) {
    if (shareStrip.OnMouseMove(x, y)) Repaint();
    const int hot = shareStrip.HotIndex();
    // The tip changes only when the pointer reaches a different icon. When it leaves the icons,
    // the remembered index goes back to -1, so the same icon can show its tip again.
    if (hot >= 0 && hot != shareStrip.PreviousHotIndex()) {
      if (const LShareIcon* icon = shareStrip.IconAt(hot)) ShowTooltip(icon->tip);
      shareStrip.SetPreviousHotIndex(hot);
    } else if (hot < 0 && tipHelpPart == L_CB_HELP_NONE && shareStrip.PreviousHotIndex() >= 0) {
      shareStrip.SetPreviousHotIndex(-1);
      ClearTooltip();
    }
    return;
  }
  ClearTooltip();
}

// Also called by PressMenuButton after its command, to clear the pressed and hot looks that the
// press left behind.
void LCommandBar::OnMouseLeave() {
  if (hotTab >= 0) {
    hotTab = -1;
    Repaint();
  }
  for (int i = 0; i < TabCount(); ++i) tabs_[i].flags &= ~L_CB_TAB_ARMED;
  if (LCommandBarTab* tab = SelectedTabRecord())
    for (int b = 0; b < tab->buttonCount; ++b) {
      LCommandBarButton* button = &tab->buttons[b];
      bool changed = button->hot;
      button->hot = false;
      if (!button->latched && (button->pressed || button->arrowPressed)) {
        button->pressed = button->arrowPressed = false;
        changed = true;
      }
      if (button->tipShown) {
        button->tipShown = false;
        ClearTooltip();
      }
      if (changed) RepaintButton(button);
    }
  if (hotHelpPart != L_CB_HELP_NONE) {
    // The pressed help part is dropped along with the hover, so a release after the mouse has left
    // and come back does not open the help.
    hotHelpPart = pressedHelpPart = tipHelpPart = L_CB_HELP_NONE;
    pressedInside = false;
    Repaint();
  }
  if (shareStrip.ClearHoverAndPress()) Repaint();
}

void LCommandBar::OnRButtonDown(int x, int y) {
  if (!Owner() || !tabRowShown || !shareStrip.Shown()) return;
  // Passing false opens the menu at the pointer, and only a click on one of the strip's icons gets
  // this far.
  if (shareStrip.HitTest(x, y) >= 0) ShowShareMenu(false);
}
