// Shows the narration dialog over a parent window of its own, for a check
// that drives it as a user would. Prints, one line each:
//   item <id> <x> <y> <width> <height>   screen rectangles, once shown
//   ready
//   state <record> <pause> <stop> <file open> <phase> <mixer button shown>
//         <volume shown> <name field>
//                                        after every change of the buttons
//   recorded <path>                      each notification the parent gets
//   time <h:mm:ss.ttt>                   each recorded time the dialog shows
//   closed
// With the argument "refuse" every capture device refuses to open.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "audio/LNarrationDialog.h"
#include "ui/window/LWindow.h"

namespace {

class NarrationDialogShow : public LNarrationDialog {
 public:
  void OnShown() override {
    LNarrationDialog::OnShown();
    shown_ = true;
    UpdateControls();
    const UINT ids[] = {L_NARRATION_RECORD, L_NARRATION_PAUSE, L_NARRATION_STOP,  L_NARRATION_NAME,
                        L_NARRATION_FOLDER, L_NARRATION_TIME,  L_NARRATION_METER, IDCANCEL};
    for (UINT id : ids) {
      RECT r = {};
      GetWindowRect(GetDlgItem(Window(), id), &r);
      printf("item %u %ld %ld %ld %ld\n", id, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    printf("ready\n");
    fflush(stdout);
  }
  void UpdateControls() override {
    LNarrationDialog::UpdateControls();
    if (!shown_) return;
    HWND dialog = Window();
    wchar_t name[260] = {};
    GetDlgItemTextW(dialog, L_NARRATION_NAME, name, 260);
    printf("state %d %d %d %d %ld %d %d %ls\n", IsWindowEnabled(GetDlgItem(dialog, L_NARRATION_RECORD)) ? 1 : 0,
           IsWindowEnabled(GetDlgItem(dialog, L_NARRATION_PAUSE)) ? 1 : 0,
           IsWindowEnabled(GetDlgItem(dialog, L_NARRATION_STOP)) ? 1 : 0, HasOpenFile() ? 1 : 0,
           long(Recorder().Phase()), IsWindowVisible(GetDlgItem(dialog, L_NARRATION_MIXER)) ? 1 : 0,
           IsWindowVisible(GetDlgItem(dialog, L_NARRATION_VOLUME)) ? 1 : 0, name);
    fflush(stdout);
  }

 private:
  bool shown_ = false;
};

// Sees the dialog's messages once handled: the recorded time it shows.
LRESULT CALLBACK WatchTime(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_SETTEXT && message->lParam &&
      GetDlgCtrlID(message->hwnd) == int(L_NARRATION_TIME)) {
    printf("time %ls\n", reinterpret_cast<const wchar_t*>(message->lParam));
    fflush(stdout);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LWM_NOTIFY_BASE + L_NARRATION_RECORDED_CODE) {
    printf("recorded %ls\n", wParam ? reinterpret_cast<const wchar_t*>(wParam) : L"(none)");
    fflush(stdout);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

MMRESULT WINAPI RefuseOpen(HWAVEIN*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) {
  return MMSYSERR_ALLOCATED;
}

int wmain(int argc, wchar_t** argv) {
  static LCaptureApi refusing = CaptureApi();
  if (argc > 1 && !wcscmp(argv[1], L"refuse")) {
    refusing.waveInOpen = RefuseOpen;
    SetCaptureApiHook(&refusing);
  }
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = ParentProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"NarrationDialogParent";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  HWND parent = CreateWindowExW(0, L"NarrationDialogParent", L"Narration parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                50, 700, 600, nullptr, nullptr, windowClass.hInstance, nullptr);
  NarrationDialogShow dialog;
  const HHOOK watch = SetWindowsHookExW(WH_CALLWNDPROCRET, &WatchTime, nullptr, GetCurrentThreadId());
  dialog.RunModal(parent);
  if (watch) UnhookWindowsHookEx(watch);
  printf("closed\n");
  fflush(stdout);
  DestroyWindow(parent);
  return 0;
}
