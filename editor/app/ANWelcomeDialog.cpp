/*
 * Runs the welcome dialog and edits the stored list of recent projects that it shows.
 * RunWelcomeDialog makes the dialog, runs it in its own loop and hands back an action with, for a
 * recent project, its path. Buttons, list events and menu items all arrive in OnCommand, where a
 * choice goes through Choose, which records it and asks the window to close. A list row carries
 * the index of its stored entry, since entries whose file is gone are not listed and row numbers
 * therefore differ from entry numbers. After any change to the stored entries the list must be
 * filled again.
 */
#include "ANWelcomeDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "RecentFileList.h"
#include "gen/LSettings.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LPopupMenu.h"

namespace {

// Only the removals below write to this section directly; reading goes through LRecentFileList.
const wchar_t kRecentSection[] = L"RecentFileList";
constexpr COLORREF kPanelColour = RGB(75, 75, 75);
constexpr COLORREF kBandLineColour = RGB(160, 160, 160);

// Index 0 gives "File0". Sixteen characters hold the name for any int, the terminator included.
void RecentValueName(int index, wchar_t* name16) { swprintf(name16, 16, L"File%d", index); }

// An empty path fails without asking the file system. A folder passes too, as only unreadable
// attributes count as missing.
bool PathExists(const wchar_t* path) { return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The name after the last folder separator.
const wchar_t* FileNameOf(const wchar_t* path) {
  // Without a separator the whole path is the name. The result points into path and lives no
  // longer than it does.
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

// White text on the painter's pattern for the static texts and the check
// box; the painter's own hook (added after this one) answers the brush.
INT_PTR WhiteTextHook(LWindow*, const LMessageParams* params, INT_PTR*) {
  SetTextColor(reinterpret_cast<HDC>(params->wParam), RGB(255, 255, 255));
  return 0;
}

}  // namespace

// Applies the same test as the list, so a true answer means the list would have at least one row.
bool HasExistingRecentProject() {
  int indexes[LRecentFileList::kEntries];
  return ExistingRecentEntries(indexes) > 0;
}

// Packs the indexes of the entries whose file exists, in stored order: with files only for entries
// 0 and 2 it writes 0, 2 and returns 2. The array needs room for LRecentFileList::kEntries values,
// as every entry may pass.
int ExistingRecentEntries(int* indexes10) {
  int count = 0;
  for (int i = 0; i < LRecentFileList::kEntries; ++i) {
    wchar_t path[260];
    LRecentFileList::GetEntry(i, path);
    if (PathExists(path)) indexes10[count++] = i;
  }
  return count;
}

// Closes the gap by copying each later entry one place down: removing 2 puts the path of 3 into
// File2, that of 4 into File3 and so on. Going upward reads each entry before the next pass
// overwrites it. An index out of range changes nothing.
void RemoveRecentEntryShifting(int index) {
  if (index < 0 || index >= LRecentFileList::kEntries) return;
  for (int i = index; i < LRecentFileList::kEntries - 1; ++i) {
    wchar_t next[260], name[16];
    LRecentFileList::GetEntry(i + 1, next);
    RecentValueName(i, name);
    WriteSetting(kRecentSection, name, next);
  }
  // The last entry has no successor to copy; left as it was, its path would stand in the list
  // twice.
  wchar_t last[16];
  RecentValueName(LRecentFileList::kEntries - 1, last);
  WriteSetting(kRecentSection, last, L"");
}

void ClearRecentEntries() {
  for (int i = 0; i < LRecentFileList::kEntries; ++i) {
    wchar_t name[16];
    RecentValueName(i, name);
    WriteSetting(kRecentSection, name, L"");
  }
}

// Both times must be in the same time zone. Saved at 23:50 and read at 00:10 the next day gives
// "Yesterday at 23:50", though only 20 minutes have passed. A saved day later than now gives a
// negative difference and is written as a plain date.
void FormatRecentDate(const SYSTEMTIME& saved, const SYSTEMTIME& now, wchar_t* text, int count) {
  // Days are compared as calendar days: the file time of each midnight.
  auto dayNumber = [](const SYSTEMTIME& t) -> long long {
    SYSTEMTIME day = {};
    day.wYear = t.wYear;
    day.wMonth = t.wMonth;
    day.wDay = t.wDay;
    FILETIME file = {};
    // Real day numbers start at 0, so a saved date that cannot be converted lies at least 1000
    // days before a valid now and is written as a plain date.
    if (!SystemTimeToFileTime(&day, &file)) return -1000;
    const ULARGE_INTEGER value = {{file.dwLowDateTime, file.dwHighDateTime}};
    // File times count units of 100 nanoseconds: ten million to the second, 86400 seconds to the
    // day.
    return (long long)(value.QuadPart / (10000000ull * 86400ull));
  };
  const long long days = dayNumber(now) - dayNumber(saved);
  if (days == 0)
    swprintf(text, count, L"Today at %.2d:%.2d", saved.wHour, saved.wMinute);
  else if (days == 1)
    swprintf(text, count, L"Yesterday at %.2d:%.2d", saved.wHour, saved.wMinute);
  else
    swprintf(text, count, L"%.4d-%.2d-%.2d", saved.wYear, saved.wMonth, saved.wDay);
}

// The Open Project button and a picked recent project both return kWelcomeOpenProject; the path
// tells them apart, being empty for the button. path260 may be null, else it needs room for 260
// characters.
int RunWelcomeDialog(HWND owner, wchar_t* path260) {
  if (path260) path260[0] = 0;
  // The dialog writes its answer through a pointer to this, so it must outlive the dialog.
  ANWelcomeDialog::Out out;
  ANWelcomeDialog* dialog = new (std::nothrow) ANWelcomeDialog(&out);
  if (!dialog) return kWelcomeNone;
  const int action = dialog->Run(owner);
  if (path260) {
    wcsncpy(path260, out.path, 259);
    path260[259] = 0;
  }
  delete dialog;
  return action;
}

// Holds only icons loaded without LR_SHARED; shared ones belong to the system and must not be
// destroyed here.
ANWelcomeDialog::~ANWelcomeDialog() {
  for (int i = 0; i < commandIconCount_; ++i) DestroyIcon(commandIcons_[i]);
}

// hasRecent_ is settled once, before the window exists, because both the window size and the
// layout in OnInitDialog depend on it. Removing all entries later leaves an empty list, not a
// narrower dialog. Presetting the result makes closing without a choice count as kWelcomeNone.
int ANWelcomeDialog::Run(HWND owner) {
  hasRecent_ = HasExistingRecentProject();
  out_->action = kWelcomeNone;
  out_->path[0] = 0;
  RunDialogOwnLoop(this, owner, hasRecent_ ? 400 : 250, hasRecent_ ? 200 : 210);
  return out_->action;
}

void ANWelcomeDialog::Background::PaintBackground(LWindow* dialog, HDC dc, const RECT& rect) {
  const HBRUSH fill = CreateSolidBrush(kPanelColour);
  FillRect(dc, &rect, fill);
  DeleteObject(fill);
  // The height is set in OnInitDialog. The line is the band's top pixel row: with a bottom of 300
  // and a band of 40 it fills 260 to 261.
  if (bandHeight > 0) {
    const RECT line = {rect.left, rect.bottom - bandHeight, rect.right, rect.bottom - bandHeight + 1};
    const HBRUSH lineBrush = CreateSolidBrush(kBandLineColour);
    FillRect(dc, &line, lineBrush);
    DeleteObject(lineBrush);
  }
  (void)dialog;
}

// A side of 0 puts the icon into the button itself; any other side makes a separate picture of
// that size at x, y.
void ANWelcomeDialog::ShowCommandIcon(HWND button, int iconId, int side, int x, int y) {
  if (!side) {
    // A command link shows the icon in place of its arrow.
    if (const HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0,
                                       LR_DEFAULTSIZE | LR_SHARED))
      SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
    return;
  }
  // Loaded without LR_SHARED, so this copy is the dialog's own: it is destroyed below if the
  // picture fails, else by the destructor.
  const HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON, side, side, 0);
  if (!icon) return;  // a program without the icon shows the button alone
  HWND picture = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_REALSIZECONTROL, x, y, side,
                                 side, Window(), HMENU(UINT_PTR(iconId)), GetModuleHandleW(nullptr), nullptr);
  if (!picture) {
    DestroyIcon(static_cast<HICON>(icon));
    return;
  }
  SendMessageW(picture, STM_SETICON, WPARAM(icon), 0);
  // A static icon control can resize itself to its icon, so place and size are set again
  // afterwards.
  SetWindowPos(picture, nullptr, x, y, side, side, SWP_NOZORDER);
  commandIcons_[commandIconCount_++] = static_cast<HICON>(icon);
}

void ANWelcomeDialog::OnInitDialog() {
  HWND window = Window();
  SetTitle(L"Welcome to Kestrova");
  const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (icon) {
    SendMessageW(window, WM_SETICON, ICON_BIG, LPARAM(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, LPARAM(icon));
  }
  for (UINT message : {WM_CTLCOLORSTATIC, WM_CTLCOLORBTN}) AddMessageHandler(Hooks(), message, &WhiteTextHook);
  background_.fillKind = L_BACKGROUND_SOLID;
  background_.colour1 = RGB(64, 64, 64);
  AttachPatternBackground(&background_, this);

  RECT client = {};
  GetClientRect(window, &client);
  const int margin = DlgUnitsToPixelsX(window, 7);
  const int marginY = DlgUnitsToPixelsY(window, 7);
  const int buttonHeight = DlgUnitsToPixelsY(window, 14);
  // One margin above and one below the buttons, which centres them in the band.
  const int band = buttonHeight + 2 * marginY;
  background_.bandHeight = band;
  const int buttonY = client.bottom - marginY - buttonHeight;

  // The bottom band: Open (with recent projects) and Skip at the right, the
  // show-at-start check box at the left.
  auto buttonWidth = [&](const wchar_t* text) {
    HDC dc = GetDC(window);
    // Without the dialog's font selected, the text would be measured in the device context's
    // default font.
    const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx + DlgUnitsToPixelsX(window, 7) + 2 * DlgUnitsToPixelsX(window, 4);
  };
  // The right edge still free; it moves left past each button as it is placed.
  int right = client.right - margin;
  if (hasRecent_) {
    const int width = buttonWidth(L"Open");
    if (HWND open = AddPushButton(this, L"Open", kWelcomeOpenRecent)) {
      SetWindowPos(open, nullptr, right - width, buttonY, width, buttonHeight, SWP_NOZORDER);
      // Nothing is selected yet; UpdateControls enables the button once a row is.
      EnableWindow(open, FALSE);
    }
    right -= width + DlgUnitsToPixelsX(window, 4);
  }
  {
    const int width = buttonWidth(L"Skip");
    if (HWND skip = AddPushButton(this, L"Skip", kWelcomeSkip))
      SetWindowPos(skip, nullptr, right - width, buttonY, width, buttonHeight, SWP_NOZORDER);
    right -= width + DlgUnitsToPixelsX(window, 4);
  }
  if (HWND check = AddCheckBox(this, L"Show this dialog when Kestrova starts", kWelcomeShowAtStart)) {
    // Ends one margin short of the free edge: with right at 300 and a margin of 10 it runs from 10
    // to 290.
    SetWindowPos(check, nullptr, margin, buttonY, right - 2 * margin, buttonHeight, SWP_NOZORDER);
    DlgSetCheck(this, kWelcomeShowAtStart, IsWelcomeDialogEnabled());
  }

  // The five command buttons, one under the other in the left column.
  const int areaHeight = client.bottom - band - marginY;
  const int gap = DlgUnitsToPixelsY(window, 4);
  const int columnWidth = hasRecent_ ? (client.right - 2 * margin - DlgUnitsToPixelsX(window, 4)) / 2
                                     : client.right - 2 * margin;
  const int commandHeight = (areaHeight - 3 * gap) / 5;
  const struct {
    UINT id;
    const wchar_t* title;
    const wchar_t* note;
    int icon;
  } commands[] = {
      {kWelcomeNew, L"New Project", L"Create a new project", kWelcomeNewIcon},
      {kWelcomeOpen, L"Open Project", L"Open an existing project from disk", kWelcomeOpenIcon},
      {kWelcomeSample, L"Open Sample Project", L"Open a sample animation project", kWelcomeSampleIcon},
      {kWelcomeTutorialsButton, L"Video Tutorials", L"View helpful video tutorials online", kWelcomeTutorialsIcon},
      {kWelcomeGuide, L"Getting Started Guide", L"Open the getting started guide", kWelcomeGuideIcon},
  };
  int y = marginY;
  // The step exceeds the button height by a small gap. With an area of 314, a margin of 14 and a
  // gap of 8, buttons are 58 high and 60 apart, and the last ends at 312, inside the area.
  const int step = (areaHeight - marginY) / 5;
  for (const auto& command : commands) {
    if (HWND button = AddCommandLink(this, command.id, command.title, command.note)) {
      // Under Wine the note is a label of its own below the caption, and the
      // icon a picture of its own at the left: the stand-in button is a
      // radio button, whose text an icon style would replace.
      HWND note = GetDlgItem(window, int(command.id + 1000));
      const int captionHeight = note ? commandHeight / 2 : commandHeight;
      // Side 0 makes ShowCommandIcon use the button's own icon.
      const int iconSide = note ? std::min(commandHeight, DlgUnitsToPixelsY(window, 20)) : 0;
      const int left = margin + (iconSide ? iconSide + DlgUnitsToPixelsX(window, 4) : 0);
      // What the icon takes at the left comes off the width, so all right edges stay in line.
      SetWindowPos(button, nullptr, left, y, columnWidth - (left - margin), captionHeight, SWP_NOZORDER);
      if (note)
        SetWindowPos(note, nullptr, left + DlgUnitsToPixelsX(window, 12), y + captionHeight,
                     columnWidth - (left - margin) - DlgUnitsToPixelsX(window, 12), commandHeight - captionHeight,
                     SWP_NOZORDER);
      ShowCommandIcon(button, command.icon, iconSide, margin, y);
    }
    y += step;
  }

  // The recent projects in the right column.
  if (hasRecent_) {
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | LVS_REPORT | LVS_SINGLESEL |
                                    LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                                client.right - margin - columnWidth, marginY, columnWidth, areaHeight - marginY, window,
                                HMENU(UINT_PTR(kWelcomeRecentList)), GetModuleHandleW(nullptr), nullptr);
    if (list) {
      SendMessageW(list, WM_SETFONT, SendMessageW(window, WM_GETFONT, 0, 0), FALSE);
      ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
      LVCOLUMNW column = {};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<wchar_t*>(L"Recent Projects");
      // Leaves room for a vertical scroll bar, so that its appearance does not bring a horizontal
      // one.
      column.cx = columnWidth - GetSystemMetrics(SM_CXVSCROLL) - 4;
      ListView_InsertColumn(list, 0, &column);
      FillList();
      DlgOnNotify(this, kWelcomeRecentList, kWelcomeListDoubleClick, NM_DBLCLK);
      DlgOnListRightClick(this, kWelcomeRecentList, kWelcomeListRightClick);
      // OnCommand has no case for this id; it arrives there only to reach UpdateControls, which
      // follows the new selection.
      DlgOnListItemChanged(this, kWelcomeRecentList, kWelcomeListHover);
      AddMessageHandler(Hooks(), WM_NOTIFY, &ANWelcomeDialog::InfoTipHook);
    }
  }
  // DS_CENTER placed the dialog on the screen; it belongs over its owner.
  HWND owner = GetWindow(window, GW_OWNER);
  // Without a visible owner the dialog keeps its place on the screen.
  if (owner && IsWindowVisible(owner)) {
    RECT outer = {}, mine = {};
    GetWindowRect(owner, &outer);
    GetWindowRect(window, &mine);
    const int w = mine.right - mine.left, h = mine.bottom - mine.top;
    SetWindowPos(window, nullptr, outer.left + (outer.right - outer.left - w) / 2,
                 outer.top + (outer.bottom - outer.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
}

// Answers the list's request for tip text with the full path, as the rows show only file names.
// Returning 0 leaves other notifications unanswered.
INT_PTR ANWelcomeDialog::InfoTipHook(LWindow* window, const LMessageParams* params, INT_PTR*) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(params->lParam);
  if (!header || header->idFrom != kWelcomeRecentList || header->code != LVN_GETINFOTIPW) return 0;
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(params->lParam);
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = tip->iItem;
  if (!ListView_GetItem(header->hwndFrom, &item) || !tip->pszText || tip->cchTextMax <= 0) return 0;
  wchar_t path[260];
  LRecentFileList::GetEntry(int(item.lParam), path);
  // wcsncpy adds no terminator when the path fills the buffer, so the last place is set by hand.
  wcsncpy(tip->pszText, path, size_t(tip->cchTextMax) - 1);
  tip->pszText[tip->cchTextMax - 1] = 0;
  (void)window;
  return 1;
}

// With files only for entries 0 and 2, row 1 carries 2 in lParam. Those numbers go stale when
// entries shift, so a removal must be followed by this call. Emptying the list also drops the
// selection.
void ANWelcomeDialog::FillList() {
  HWND list = GetDlgItem(Window(), kWelcomeRecentList);
  if (!list) return;
  ListView_DeleteAllItems(list);
  int indexes[LRecentFileList::kEntries];
  const int count = ExistingRecentEntries(indexes);
  for (int i = 0; i < count; ++i) {
    wchar_t path[260];
    LRecentFileList::GetEntry(indexes[i], path);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    // The list keeps its own copy of the text, so the local path may go out of scope.
    item.pszText = const_cast<wchar_t*>(FileNameOf(path));
    item.lParam = indexes[i];
    ListView_InsertItem(list, &item);
  }
}

// Gives the stored entry's index, not the row, or -1 without a list or a selection.
int ANWelcomeDialog::SelectedEntry() const {
  HWND list = GetDlgItem(Window(), kWelcomeRecentList);
  const int selected = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
  if (selected < 0) return -1;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = selected;
  return ListView_GetItem(list, &item) ? int(item.lParam) : -1;
}

// The close is posted, not sent, so OnCommand can finish and update the controls while the window
// still exists.
void ANWelcomeDialog::Choose(int32_t action) {
  out_->action = action;
  PostMessageW(Window(), WM_COMMAND, IDCANCEL, 0);
}

void ANWelcomeDialog::OnCommand(UINT id, UINT) {
  switch (id) {
    // Stored at each click, so the setting holds however the dialog is closed.
    case kWelcomeShowAtStart: SetWelcomeDialogEnabled(DlgGetCheck(this, kWelcomeShowAtStart)); break;
    case kWelcomeSkip: Choose(kWelcomeNone); break;
    case kWelcomeNew: Choose(kWelcomeNewProject); break;
    case kWelcomeOpen: Choose(kWelcomeOpenProject); break;
    case kWelcomeTutorialsButton: Choose(kWelcomeTutorials); break;
    case kWelcomeSample: Choose(kWelcomeSampleProject); break;
    case kWelcomeGuide: Choose(kWelcomeGettingStarted); break;
    case kWelcomeOpenRecent:
    case kWelcomeListDoubleClick: {
      const int entry = SelectedEntry();
      if (entry < 0) break;
      LRecentFileList::GetEntry(entry, out_->path);
      Choose(kWelcomeOpenProject);
      break;
    }
    case kWelcomeListRightClick: {
      LPopupMenu menu;
      menu.AppendItemEnabled(kWelcomeRemoveRecent, L"Remove", SelectedEntry() >= 0);
      menu.AppendItem(kWelcomeRemoveAllRecent, L"Remove all");
      TrackPopupMenuAtCursor(&menu);
      break;
    }
    case kWelcomeRemoveRecent: {
      const int entry = SelectedEntry();
      if (entry < 0) break;
      // Only the list entry goes; the project file stays on disk.
      RemoveRecentEntryShifting(entry);
      FillList();
      break;
    }
    case kWelcomeRemoveAllRecent:
      // Also clears entries not shown because their file is missing.
      ClearRecentEntries();
      FillList();
      break;
    default: break;
  }
  UpdateControls();
}

void ANWelcomeDialog::UpdateControls() {
  // The button exists only if there were recent projects at the start.
  if (HWND open = GetDlgItem(Window(), kWelcomeOpenRecent)) EnableWindow(open, SelectedEntry() >= 0);
}

bool ANWelcomeDialog::OnOK() {
  // Enter opens the selected recent project, as "Open" does; without a
  // selection the dialog stays.
  OnCommand(kWelcomeOpenRecent, 0);
  // False keeps the default close from happening; a successful pick closes through the message
  // Choose has posted.
  return false;
}

void ANWelcomeDialog::OnHelp() { OpenHelpTopic(L"welcome"); }

void ANWelcomeDialog::OnDestroy() { background_.Detach(this); }
