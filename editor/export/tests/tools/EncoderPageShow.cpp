// Shows the encoder settings page in a small host dialog for the check: the
// remembered custom size 800 x 600 and the export's duration are written
// first, the page takes the free space of the folder, and the host prints,
// when Enter ends it and the page accepts:
//   confirmed 1
//   extension E               (the last format the page told its owner)
//   formats T|T|...           (the format list)
//   resolutions T|T|...       (the resolution list)
//   preset KEY (what Validate wrote out) / resolution T / framerate T /
//   estimate T / free T / link T
//   output FORMAT WIDTH HEIGHT RATE RESIZETYPE / loop GIF_LOOPTIMES
// or "confirmed 0" after Escape. "shown X Y W H N" (the fit preview's
// screen rectangle and the number of presets listed) is printed once the
// page is up. With "presets" the preset catalogues are written first (where
// they are built) and the page opens on "Widescreen TV". A press of the
// right Shift key, which no control here heeds, prints "marker TITLE" once
// the keys before it have been handled, with the title of the window that
// is active then (a dialog the keys opened, or the host).
//
//   encoder_page_show.exe FOLDER DURATION_MS [FORMAT_ID [presets]]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "export/ANEncoderSettingsPage.h"
#include "export/ANExportPresets.h"
#include "export/ANExportSettings.h"
#include "gen/LSettings.h"
#include "product/LProductServices.h"
#include "ui/window/LDialog.h"

namespace {

constexpr UINT kRightShiftScanCode = 0x36;

// Sees each message the thread takes, in whatever loop takes it: the right
// Shift key's release is taken only after every key before it was handled.
LRESULT CALLBACK WatchKeys(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_KEYUP && message->wParam == VK_SHIFT &&
      ((message->lParam >> 16) & 0xFF) == kRightShiftScanCode) {
    wchar_t title[260] = {};
    if (const HWND active = GetActiveWindow()) GetWindowTextW(active, title, 260);
    printf("marker %ls\n", title);
    fflush(stdout);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class EncoderPageHost : public LDialog, public ANEncoderSettingsPageOwner, public ANEncoderLosslessSource {
 public:
  EncoderPageHost(const wchar_t* folder, int32_t format, bool presets)
      : folder_(folder),
        format_(format),
        presets_(presets) {}
  ~EncoderPageHost() override { delete page_; }

  void OnInitDialog() override {
    SetTitle(L"Encoder Settings Page Check");
    if (format_ >= 0) settings_.output.SetFormat(format_, L_VIDEO_OUTPUT_SECTION);
    settings_.type = AN_EXPORT_VIDEO_FILE;
    page_ = CreateEncoderSettingsPage(L"ComputerPresets", &settings_, this, this);
    RECT rect;
    GetClientRect(Window(), &rect);
    if (!page_->Create(Window(), rect)) {
      printf("the page could not be made\n");
      fflush(stdout);
      EndModal(2);
      return;
    }
    page_->ShowFreeSpace(folder_);
    // As the wizard opens it; only with "presets", so that a catalogue left
    // by an earlier run never chooses the format of the other scenarios.
    wchar_t key[260] = L"Widescreen TV";
    if (presets_) page_->SelectPreset(key);
  }

  void OnShown() override {
    // The keys of the check start at the page's first list.
    SetFocus(GetDlgItem(page_->Window(), AN_ENC_PRESET));
    RECT preview;
    GetWindowRect(GetDlgItem(page_->Window(), AN_ENC_FIT_PREVIEW), &preview);
    printf("shown %ld %ld %ld %ld %d\n", preview.left, preview.top, preview.right - preview.left,
           preview.bottom - preview.top, int(SendDlgItemMessageW(page_->Window(), AN_ENC_PRESET, CB_GETCOUNT, 0, 0)));
    fflush(stdout);
  }

  bool OnOK() override {
    wchar_t preset[260];
    if (!page_->Validate(preset)) return false;
    const HWND page = page_->Window();
    printf("confirmed 1\n");
    printf("extension %ls\n", extension_);
    printf("formats %ls\n", ListTexts(page, AN_ENC_FORMAT).c_str());
    printf("resolutions %ls\n", ListTexts(page, AN_ENC_RESOLUTION).c_str());
    printf("preset %ls\n", preset);
    printf("resolution %ls\n", Selected(page, AN_ENC_RESOLUTION).c_str());
    printf("framerate %ls\n", Selected(page, AN_ENC_FRAME_RATE).c_str());
    printf("estimate %ls\n", Text(page, AN_ENC_ESTIMATE).c_str());
    printf("free %ls\n", Text(page, AN_ENC_FREE_SPACE).c_str());
    printf("link %ls\n", Text(page, AN_ENC_ADVANCED_LINK).c_str());
    const LVideoOutputSettings& out = settings_.output;
    printf("output %d %d %d %.3f %d\n", out.formatId, out.width, out.height, out.frameRate, out.resizeType);
    printf("loop %d\n", out.gifLoopTimes);
    fflush(stdout);
    return true;
  }

  bool OnCancel() override {
    printf("confirmed 0\n");
    fflush(stdout);
    return true;
  }

  void OnEncoderFormatChanged(const wchar_t* extension) override { wcsncpy(extension_, extension, 31); }
  bool AllowsLosslessExport(ANExportSettings*) override { return false; }

 private:
  static std::wstring ListTexts(HWND page, UINT id) {
    std::wstring all;
    const int count = int(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t text[260] = {};
      if (SendDlgItemMessageW(page, id, CB_GETLBTEXTLEN, i, 0) < 260)
        SendDlgItemMessageW(page, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      all += std::wstring(i ? L"|" : L"") + text;
    }
    return all;
  }
  static std::wstring Selected(HWND page, UINT id) {
    wchar_t text[260] = {};
    const LRESULT index = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    if (index >= 0 && SendDlgItemMessageW(page, id, CB_GETLBTEXTLEN, index, 0) < 260)
      SendDlgItemMessageW(page, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
  }
  static std::wstring Text(HWND page, UINT id) {
    wchar_t text[260] = {};
    GetDlgItemTextW(page, id, text, 260);
    return text;
  }

  const wchar_t* folder_;
  int32_t format_;
  bool presets_;
  ANExportSettings settings_;
  EncoderSettingsPage* page_ = nullptr;
  wchar_t extension_[32] = L"(none)";
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fwprintf(stderr, L"usage: encoder_page_show FOLDER DURATION_MS [FORMAT_ID [presets]]\n");
    return 2;
  }
  InstallProductServices();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  DeleteSettingsSection(L"ExportDialog");
  DeleteSettingsSection(L"VideoOutput");
  WriteSetting(L"ExportDialog", L"ExportedVideoDuration", argv[2]);
  WriteSettingInt(L"ExportDialog", L"CustomWidth1", 800);
  WriteSettingInt(L"ExportDialog", L"CustomHeight1", 600);
  const bool presets = argc > 4 && wcscmp(argv[4], L"presets") == 0;
  if (presets) WriteAllPresetCatalogues();
  EncoderPageHost host(argv[1], argc > 3 ? _wtoi(argv[3]) : -1, presets);
  const HHOOK watch = SetWindowsHookExW(WH_GETMESSAGE, &WatchKeys, nullptr, GetCurrentThreadId());
  LDialog::RunModalTemplateDlu(&host, nullptr, 300, 150);
  if (watch) UnhookWindowsHookEx(watch);
  return 0;
}
