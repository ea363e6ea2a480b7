// Shows the raw-audio settings dialog as a user meets it, for a script that
// types and clicks on the display.
//
//   raw_dialog_show [vox] [preset]
// "vox" shows the VOX variant; "preset" stores 8000 Hz, stereo, codec 7
// before the dialog (otherwise the section is emptied). Once the dialog is
// shown it prints, in screen coordinates:
//   shown X Y WIDTH HEIGHT        the dialog's client area
//   control ID X Y WIDTH HEIGHT   the lists, Restore Defaults, OK, Cancel
//   ready
// then "focus ID" for the control that has the keyboard focus, once and
// whenever it moves, "balloonrect X Y WIDTH HEIGHT" and "balloon TEXT"
// whenever a balloon tip appears on the dialog, and at
// the end "result R RATE CHANNELS CODEC MATCHRATE MATCHCHANNELS": the
// dialog's answer (1 OK, 2 dismissed) and the section read back.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>

#include "../../../ui/window/tests/KShownReport.h"
#include "audio/LRawAudio.h"
#include "gen/LSettings.h"

namespace {

const wchar_t* title = L"Raw Encoder Options";
const wchar_t* section = kRawAudioSection;

HWND FindBalloon(HWND dialog) {
  HWND found = nullptr;
  for (HWND w = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); w;
       w = FindWindowExW(nullptr, w, TOOLTIPS_CLASSW, nullptr)) {
    if (IsWindowVisible(w) && GetWindow(w, GW_OWNER) == dialog && (GetWindowLongW(w, GWL_STYLE) & TTS_BALLOON))
      found = w;
  }
  return found;
}

// The dialog's control that holds the keyboard focus (or a child of it,
// such as a list's edit field); 0 when none does.
int FocusedControl(HWND dialog) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) return 0;
  for (HWND w = info.hwndFocus; w && w != dialog; w = GetParent(w)) {
    if (GetParent(w) == dialog) return GetDlgCtrlID(w);
  }
  return 0;
}

// The watch polls the dialog's state; the script waits for the lines.
DWORD WINAPI Watch(void*) {
  HWND dialog = nullptr;
  while (!(dialog = FindWindowW(L"#32770", title)) || !IsWindowVisible(dialog)) Sleep(10);
  // Shown and active: the keyboard goes to it from now on.
  const ULONGLONG start = GetTickCount64();
  while (GetForegroundWindow() != dialog && IsWindow(dialog) && GetTickCount64() - start < 60000) Sleep(10);
  ktest::PrintShown(dialog);
  for (int id : {101, 103, 105, 108, IDOK, IDCANCEL}) {
    RECT rect;
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    printf("control %d %ld %ld %ld %ld\n", id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  }
  printf("ready\n");
  fflush(stdout);
  HWND shown = nullptr;
  int focus = -1;
  while (IsWindow(dialog)) {
    const int focused = FocusedControl(dialog);
    if (focused != focus) {
      focus = focused;
      printf("focus %d\n", focus);
      fflush(stdout);
    }
    const HWND balloon = FindBalloon(dialog);
    if (balloon && balloon != shown) {
      wchar_t text[260] = {};
      TTTOOLINFOW tool = {};
      tool.cbSize = sizeof(tool);
      tool.lpszText = text;
      SendMessageW(balloon, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool));
      RECT rect;
      GetWindowRect(balloon, &rect);
      printf("balloonrect %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
      printf("balloon %ls\n", text);
      fflush(stdout);
    }
    shown = balloon;
    Sleep(10);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  bool vox = false, preset = false;
  for (int i = 1; i < argc; ++i) {
    vox = vox || wcscmp(argv[i], L"vox") == 0;
    preset = preset || wcscmp(argv[i], L"preset") == 0;
  }
  if (vox) {
    title = L"Vox Encoder Options";
    section = kVoxAudioSection;
  }
  DeleteSettingsSection(section);
  if (preset) {
    LRawAudioSettings stored;
    stored.sampleRate = 8000;
    stored.channels = 2;
    stored.codec = L_RAW_CODEC_FLOAT32_LE;
    SaveRawAudioSettings(section, stored);
  }
  LRawAudioSettings settings = vox ? LoadRawAudioSettings(section, 8000, L_RAW_CODEC_VOX_ADPCM)
                                   : LoadRawAudioSettings(section, 44100, L_RAW_CODEC_PCM16_LE);
  CloseHandle(CreateThread(nullptr, 0, &Watch, nullptr, 0, nullptr));
  const bool ok = vox ? AskVoxAudioSettings(settings, nullptr) : AskRawAudioSettings(settings, nullptr);
  const LRawAudioSettings back = LoadRawAudioSettings(section, -1, -1);
  printf("result %d %d %d %d %d %d\n", ok ? 1 : 2, back.sampleRate, back.channels, back.codec,
         back.matchSourceSampleRate ? 1 : 0, back.matchSourceChannels ? 1 : 0);
  fflush(stdout);
  return ok ? 1 : 2;
}
