// Shows the codec settings dialog of a format for the check: the settings
// start from the format's defaults (with "changed" a few values of every
// group differ from them), the dialog opens through ShowEncoderSettingsDialog
// and, once it is visible, active and has the keyboard focus in it, the tool
// prints its title ("title TEXT"), the screen rectangle of each control
// ("control ID LEFT TOP RIGHT BOTTOM"), then "ready". When the dialog
// ends it prints how it ended and the values the checks look at:
//   confirmed 0|1 / wm BITS / mpeg AVERAGE MAXIMUM / audio SCALE KBPS /
//   video SCALE KBPS MAXIMUM / gif LOOPS / size WIDTH HEIGHT /
//   stored AVERAGE (MPEG, as saved)
//
//   codec_dialog_show.exe FORMAT [changed]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <thread>

#include "export/codecs/ANCodecDialogs.h"
#include "gen/LSettings.h"
#include "product/LProductServices.h"
#include "../../../../../tests/support/KInputSettler.h"

namespace {

// The dialog's own controls (not the edits inside its lists).
BOOL CALLBACK PrintControl(HWND child, LPARAM dialog) {
  if (GetParent(child) != reinterpret_cast<HWND>(dialog)) return TRUE;
  RECT r;
  GetWindowRect(child, &r);
  printf("control %d %ld %ld %ld %ld\n", GetDlgCtrlID(child), r.left, r.top, r.right, r.bottom);
  return TRUE;
}

// Whether the dialog is the visible active window and its thread's keyboard
// focus is in it: the dialog has placed its controls and taken the keys.
bool TakesKeys(HWND dialog) {
  if (!dialog || !IsWindowVisible(dialog) || GetForegroundWindow() != dialog) return false;
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus &&
         (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus));
}

void ReportControls(const wchar_t* title) {
  HWND dialog = nullptr;
  ktest::WaitUntil([&] {
    dialog = FindWindowW(nullptr, title);
    return TakesKeys(dialog);
  });
  if (dialog) {
    printf("title %ls\n", title);
    EnumChildWindows(dialog, &PrintControl, reinterpret_cast<LPARAM>(dialog));
  }
  printf("ready\n");
  fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: codec_dialog_show FORMAT [changed]\n");
    return 2;
  }
  InstallProductServices();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  const int format = _wtoi(argv[1]);
  DeleteSettingsSection(L"VideoOutput");
  LVideoOutputSettings settings(format, L"VideoOutput");
  if (argc >= 3 && wcscmp(argv[2], L"changed") == 0) {
    settings.mpgAverageKbps = 1150;
    settings.mpgMaximumKbps = 2520;
    settings.wmVideoBitrate = 1024000;
    settings.gifLoopTimes = 0;
    settings.resize = true;
    settings.keepRatio = true;
    settings.width = 1280;
    settings.height = 720;
  }
  std::thread reporter(ReportControls, CodecDialogInfoOf(format).title);
  const bool confirmed = ShowEncoderSettingsDialog(nullptr, &settings, nullptr);
  reporter.join();
  printf("confirmed %d\n", confirmed ? 1 : 0);
  printf("wm %d\n", settings.wmVideoBitrate);
  printf("mpeg %d %d\n", settings.mpgAverageKbps, settings.mpgMaximumKbps);
  printf("audio %d %d\n", settings.audio.useQualityScale ? 1 : 0, settings.audio.bitrateKbps);
  printf("video %d %d %d\n", settings.video.useQualityScale ? 1 : 0, settings.video.bitrateKbps,
         settings.maxVideoBitrateKbps);
  printf("gif %d\n", settings.gifLoopTimes);
  printf("size %d %d\n", settings.width, settings.height);
  printf("stored %d\n", ReadSettingInt(L"VideoOutput", L"MPG_AverageBitrate", -1));
  return 0;
}
