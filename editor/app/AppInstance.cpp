#include "AppInstance.h"

#include "gen/LCancelCheck.h"
#include "gen/LProcess.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <vector>

namespace {

// How long the closing of running copies waits for their processes to end.
constexpr ULONGLONG kEndingWaitMs = 30000;

// Passes a second start's command line on to the main window, whose handle
// the instance window keeps in its user data.
LRESULT CALLBACK InstanceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    HWND main = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return main ? SendMessageW(main, WM_COPYDATA, wParam, lParam) : 0;
  }
  // The window goes only with the run that made it: a close request from
  // outside (the installer's, which the user may refuse at the main window)
  // must not take it, or the next start would run a second editor.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

// The installer's windows of a running copy, found before the copy's own.
HWND FindInstanceOrChainWindow() {
  HWND found = FindInstanceWindow();
  return found ? found : FindWindowW(L_INSTANCE_CHAIN_CLASS, L_INSTANCE_WINDOW_TITLE);
}

}  // namespace

std::unique_ptr<LHandOffBlock> BuildHandOffBlock(const wchar_t* const* argv, int argc) {
  std::unique_ptr<LHandOffBlock> block(new (std::nothrow) LHandOffBlock());
  if (!block) return nullptr;
  block->count = std::min(std::max(argc, 0), kHandOffSlots);
  for (int i = 0; i < block->count; ++i) {
    const wchar_t* text = argv[i] ? argv[i] : L"";
    const size_t n = std::min(wcslen(text), size_t(kHandOffSlotUnits - 1));
    wmemcpy(block->slots[i], text, n);
    block->slots[i][n] = 0;
  }
  return block;
}

int ReadHandOffBlock(const void* data, DWORD bytes, LHandOffBlock* block) {
  if (!data || bytes != kHandOffBytes) return 0;
  memcpy(block, data, kHandOffBytes);
  if (block->count < 1 || block->count > kHandOffSlots) return 0;
  for (int i = 0; i < block->count; ++i) block->slots[i][kHandOffSlotUnits - 1] = 0;
  return block->count;
}

HWND CreateInstanceWindow(HINSTANCE instance, const wchar_t* className) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = InstanceWindowProc;
  wc.cbWndExtra = 4;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // WM_COPYDATA is left to the system's message filter: a copy running at a
  // lower integrity level cannot hand this one a command line.
  return CreateWindowExW(0, className, L_INSTANCE_WINDOW_TITLE, 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

namespace {

// The user of a process's token into a buffer; false when it can't be read.
bool ReadProcessUser(HANDLE process, uint8_t* buffer, DWORD bytes) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  const bool read = GetTokenInformation(token, TokenUser, buffer, bytes, &needed) != 0;
  CloseHandle(token);
  return read;
}

}  // namespace

bool IsSameUserProcess(DWORD processId) {
  if (!processId) return false;
  if (processId == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return false;
  alignas(8) uint8_t theirs[256], ours[256];
  const bool same = ReadProcessUser(process, theirs, sizeof theirs) &&
                    ReadProcessUser(GetCurrentProcess(), ours, sizeof ours) &&
                    EqualSid(reinterpret_cast<TOKEN_USER*>(theirs)->User.Sid, reinterpret_cast<TOKEN_USER*>(ours)->User.Sid);
  CloseHandle(process);
  return same;
}

HWND FindInstanceWindow() { return FindWindowW(L_INSTANCE_WINDOW_CLASS, L_INSTANCE_WINDOW_TITLE); }

bool HandOffCommandLine(HWND instanceWindow, const wchar_t* const* argv, int argc) {
  DWORD processId = 0;
  if (GetWindowThreadProcessId(instanceWindow, &processId) && processId) {
    // A launcher that started this copy waits on the pipe for it to end; it
    // learns here which process to wait for instead.
    LPipeConnection pipe;
    if (ConnectInstancePipe(&pipe, L_INSTANCE_PIPE_NAME)) {
      DWORD available = 0;
      if (PeekNamedPipe(pipe.pipe, nullptr, 0, nullptr, &available, nullptr)) {
        LNeverCancel waiter;
        int result = 0;
        PipeWriteValue(&result, pipe, processId, waiter);
      }
      pipe.Close();
    }
    AllowSetForegroundWindow(processId);
  }
  std::unique_ptr<LHandOffBlock> block = BuildHandOffBlock(argv, argc);
  if (!block) return false;
  COPYDATASTRUCT data = {0, kHandOffBytes, block.get()};
  DWORD_PTR answer = 0;
  // The running copy copies the block before it answers; a hung copy does
  // not hold this one forever.
  return SendMessageTimeoutW(instanceWindow, WM_COPYDATA, WPARAM(GetCurrentProcessId()), reinterpret_cast<LPARAM>(&data),
                             SMTO_NORMAL, 30000, &answer) != 0;
}

bool CloseRunningInstances() {
  bool any = false;
  std::vector<DWORD> ids;
  std::vector<HANDLE> ending;
  for (int round = 0; round < 18; ++round) {
    HWND found = FindInstanceOrChainWindow();
    if (!found) break;
    any = true;
    DWORD processId = 0;
    GetWindowThreadProcessId(found, &processId);
    if (processId && processId != GetCurrentProcessId() && std::find(ids.begin(), ids.end(), processId) == ids.end()) {
      ids.push_back(processId);
      if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId)) ending.push_back(process);
    }
    HWND main = reinterpret_cast<HWND>(GetWindowLongPtrW(found, GWLP_USERDATA));
    if (main) {
      PostMessageW(main, WM_USER + 102, 0, 0);
      PostMessageW(main, WM_CLOSE, 0, 0);
    }
    PostMessageW(found, WM_USER + 102, 0, 0);
    PostMessageW(found, WM_CLOSE, 0, 0);
    Sleep(300);
  }
  if (any) Sleep(500);
  // A copy whose windows are gone is still ending (its settings, its COM
  // registrations) and holds its program file until it has: the caller,
  // which replaces or deletes that file next, goes on once the copies have
  // ended, or after 30 s.
  const ULONGLONG until = GetTickCount64() + kEndingWaitMs;
  for (HANDLE process : ending) {
    const ULONGLONG now = GetTickCount64();
    WaitForSingleObject(process, now < until ? DWORD(until - now) : 0);
    CloseHandle(process);
  }
  return true;
}
