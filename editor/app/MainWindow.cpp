/*
 * Fills the main frame with a File menu and a single notice line when WM_INITDIALOG arrives, and
 * passes other messages on to LMainFrame. Requests from the command line and from the recent files
 * both end in ShowNotice, which rewrites that line. A plain pointer, which owns nothing, gives
 * other code the current window; whoever sets it must clear it before the window is destroyed.
 */
#include "MainWindow.h"

#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "ui/window/LDialog.h"

#include <string>

namespace {

ANMainWindow* currentMainWindow = nullptr;
constexpr UINT kNoticeId = 100;
const wchar_t kNotBuilt[] = L"The editor's panels are not built yet.";

}  // namespace

ANMainWindow* CurrentMainWindow() { return currentMainWindow; }
void SetCurrentMainWindow(ANMainWindow* window) { currentMainWindow = window; }

void ANMainWindow::ShowNotice(const wchar_t* project) {
  // The control is made in WM_INITDIALOG; a call before that has no line to write to.
  if (!notice_) return;
  std::wstring text = kNotBuilt;
  if (project) text += std::wstring(L" Opening projects is not built either: ") + project;
  SetWindowTextW(notice_, text.c_str());
}

void ANMainWindow::ProcessCommandLine(const wchar_t* const* argv, int argc) {
  std::wstring line = L"Command line:";
  for (int i = 1; i < argc; ++i) line += std::wstring(L" \"") + argv[i] + L"\"";
  LogText(line.c_str());
  // argv[0] is skipped as the program path, and only the last argument is named as the project.
  if (argc >= 2) ShowNotice(argv[argc - 1]);
}

void ANMainWindow::OpenRecentFile(const wchar_t* path) {
  LogTextWithSuffix(L"Recent file: ", path);
  ShowNotice(path);
}

void ANMainWindow::Layout(int width, int height) {
  // Margins of 16 on both sides: a width of 400 leaves 368, and 32 or less gives 0, not a negative
  // size.
  if (notice_) MoveWindow(notice_, 16, 16, width > 32 ? width - 32 : 0, height > 32 ? 40 : 0, TRUE);
}

void ANMainWindow::OnCommand(UINT id, UINT) {
  if (id == kRecentFilesClear) {
    DeleteSettingsSection(L"RecentFileList");
    Refresh();
  }
}

INT_PTR ANMainWindow::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const INT_PTR answer = LMainFrame::DialogProc(message, wParam, lParam);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    if (bar && file) {
      AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"Recent &Files");
      // With MF_POPUP the id parameter carries the submenu handle, so the item at position 0 gets
      // its command id in this second step.
      MENUITEMINFOW item = {};
      item.cbSize = sizeof item;
      item.fMask = MIIM_ID;
      item.wID = kRecentFilesMenuItem;
      SetMenuItemInfoW(file, 0, TRUE, &item);
      AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(file, MF_STRING, kCommandExit, L"E&xit\tAlt+F4");
      AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
      BuildHelpMenu(bar);
      SetMenu(Window(), bar);
    }
    AddDarkBackgroundHooks(this);
    notice_ = CreateWindowExW(0, L"STATIC", kNotBuilt, WS_CHILD | WS_VISIBLE | SS_LEFT, 16, 16, 400, 40, Window(),
                              reinterpret_cast<HMENU>(UINT_PTR(kNoticeId)), nullptr, nullptr);
    SendMessageW(notice_, WM_SETFONT, SendMessageW(Window(), WM_GETFONT, 0, 0), FALSE);
    return answer;
  }
  return LMainFrame::DialogProc(message, wParam, lParam);
}
