// Lists the visible controls of a window on the screen, so that a check
// probes each on a screenshot where it is: every button, the drop button of
// a combo box, the arrows of an up-down control.
//
//   window_controls TITLE
// Prints one line per visible control of the visible top-level window whose
// title is TITLE (children of children too), tab-separated:
//   class  id  style (hex)  left  top  width  height  in-front  text
// with the place on the screen, and in-front 1 when at its centre no
// sibling of it or of a parent lies over it (a user sees it there), else 0;
// nothing when there is no such window. A list view's text is its rows in
// order, " || " between rows and " | " between the first two columns.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  HWND window = nullptr;
};

BOOL CALLBACK FindWindowTitled(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t title[260];
  GetWindowTextW(window, title, 260);
  if (!IsWindowVisible(window) || lstrcmpW(title, search->title) != 0) return TRUE;
  search->window = window;
  return FALSE;
}

std::string Utf8(const wchar_t* text) {
  char out[8192];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  std::string s = n > 0 ? out : "";
  for (char& c : s)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return s;
}

// Whether the control is the topmost child at its centre in its parent, and
// so is each parent in its own, up to the top-level window.
bool InFront(HWND control, POINT centre) {
  for (HWND window = control; GetWindowLongW(window, GWL_STYLE) & WS_CHILD;) {
    const HWND parent = GetParent(window);
    if (!parent) break;
    POINT p = centre;
    ScreenToClient(parent, &p);
    if (ChildWindowFromPointEx(parent, p, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT) != window) return false;
    window = parent;
  }
  return true;
}

// The rows of a list view of another process: each item's text is asked
// into a buffer in that process and read back.
std::wstring ListViewRows(HWND list) {
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return L"";
  constexpr int kUnits = 520;
  struct Remote {
    LVITEMW item;
    wchar_t text[kUnits];
  };
  auto* remote = static_cast<Remote*>(VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
  std::wstring rows;
  const int count = remote ? int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
  for (int row = 0; row < count && row < 64; ++row) {
    for (int column = 0; column < 2; ++column) {
      LVITEMW item = {};
      item.iSubItem = column;
      item.pszText = remote->text;
      item.cchTextMax = kUnits;
      wchar_t text[kUnits] = {};
      SIZE_T moved = 0;
      if (WriteProcessMemory(process, &remote->item, &item, sizeof item, &moved) &&
          SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&remote->item)) >= 0)
        ReadProcessMemory(process, remote->text, text, sizeof text - sizeof(wchar_t), &moved);
      rows += (row || column ? (column ? L" | " : L" || ") : L"") + std::wstring(text);
    }
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return rows;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  wchar_t className[64] = {};
  wchar_t text[256] = {};
  GetClassNameW(control, className, 64);
  GetWindowTextW(control, text, 256);
  // An edit's text is asked for: GetWindowText does not read it from
  // another process.
  if (lstrcmpiW(className, L"Edit") == 0)
    SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  const std::wstring rows = lstrcmpW(className, L"SysListView32") == 0 ? ListViewRows(control) : L"";
  RECT r = {};
  GetWindowRect(control, &r);
  const POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  std::printf("%s\t%d\t%08lx\t%ld\t%ld\t%ld\t%ld\t%d\t%s\n", Utf8(className).c_str(), GetDlgCtrlID(control),
              static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)), r.left, r.top, r.right - r.left,
              r.bottom - r.top, InFront(control, centre) ? 1 : 0, Utf8(rows.empty() ? text : rows.c_str()).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_controls TITLE\n");
    return 2;
  }
  // Places in the screen's own pixels, as a screenshot has them.
  SetProcessDPIAware();
  Search search;
  search.title = argv[1];
  EnumWindows(&FindWindowTitled, reinterpret_cast<LPARAM>(&search));
  if (!search.window) return 1;
  EnumChildWindows(search.window, &PrintControl, 0);
  std::fflush(stdout);
  return 0;
}
