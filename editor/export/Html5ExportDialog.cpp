// The "HTML5 Export Parameters" sheet: the Basic page (output folder, canvas
// size, loops) and the Advanced page (codec settings and the three flags).
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <cwchar>

#include "export/Html5ExportCommand.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LPropertySheet.h"

namespace {

// Shows the two-page sheet of HTML5 export parameters and turns the user's choices into stored
// settings. Both pages fill their controls in OnInitDialog and write the values back in OnOK, so
// the caller gets only the sheet's result and a later export reads the settings again. The canvas
// size travels as text: BuildCanvasSizeEntries formats it, the list shows it and the first page's
// OnOK parses it, so both ends must agree on the leading "W x H".
struct Html5CanvasPreset {
  int width;
  int height;
  const wchar_t* name;
};
// Only one side of a row is used: the width for an aspect of 1 or more, else the height. The other
// side is computed from the composition's aspect.
const Html5CanvasPreset kCanvasPresets[] = {
    {320, 240, L"Very Low"}, {640, 480, L"Low"},         {1024, 768, L"Normal"},
    {1280, 720, L"High"},    {1920, 1080, L"Very High"},
};

// Control ids of the pages.
enum : UINT {
  kFolderEdit = 102,
  kBrowse = 104,
  kSizeList = 106,
  kCustomSize = 108,
  kLoopSpin = 111,
  kLoopEdit = 112,
  kImageSettings = 115,
  kVideoSettings = 116,
  kSoundSettings = 117,
  kSaveVideo = 118,
  kCacheFonts = 119,
  kPressToPlay = 120,
};

class Html5ExportOutputPage : public LThemedSheetPage {
 public:
  explicit Html5ExportOutputPage(double aspect) : aspect_(aspect) {}

  void OnInitDialog() override {
    SetDlgItemTextW(Sheet(), IDOK, L"Save HTML5");
    wchar_t folder[260];
    GetHtml5ExportFolder(folder);
    SetDlgItemTextW(Window(), kFolderEdit, folder);
    FillCanvasSizeCombo(GetDlgItem(Window(), kSizeList), ReadSettingInt(kHtml5ExportSection, L"CanvasWidth", 1024),
                        ReadSettingInt(kHtml5ExportSection, L"CanvasHeight", 576), aspect_);
    SendDlgItemMessageW(Window(), kLoopSpin, UDM_SETRANGE32, 0, 100000);
    SendDlgItemMessageW(Window(), kLoopSpin, UDM_SETPOS32, 0, ReadSettingInt(kHtml5ExportSection, L"LoopCount", 0));
  }

  void OnCommand(UINT id, UINT) override {
    if (id == kBrowse) {
      wchar_t folder[260];
      GetDlgItemTextW(Window(), kFolderEdit, folder, 260);
      if (ChooseFolder(Window(), folder, L"Select output folder", L"Select"))
        SetDlgItemTextW(Window(), kFolderEdit, folder);
    } else if (id == kCustomSize) {
      // The export wizard's custom size dialog is not built yet.
      LogText(L"The custom canvas size dialog is not available yet");
    }
  }

  bool OnOK() override {
    wchar_t folder[260];
    GetDlgItemTextW(Window(), kFolderEdit, folder, 260);
    if (!folder[0] || !IsFolderWritable(folder)) {
      PropSheet_SetCurSel(Sheet(), Window(), 0);
      DlgShowBalloonWarning(this, kFolderEdit, L"Unable to write to selected folder", nullptr);
      return false;
    }
    // Stored before the size is checked, so the folder is kept even when the size is then refused.
    WriteSetting(kHtml5ExportSection, L"OutputFolder", folder);
    wchar_t text[128] = {};
    GetDlgItemTextW(Window(), kSizeList, text, 128);
    int width = 0, height = 0;
    // Scanning stops after the second number, so "1024 x 576 - Normal" gives 1024 and 576 and the
    // preset's name is ignored.
    if (swscanf(text, L"%d x %d", &width, &height) != 2 || width <= 0 || height <= 0) {
      PropSheet_SetCurSel(Sheet(), Window(), 0);
      DlgShowBalloonWarning(this, kSizeList, L"Invalid resolution selected", nullptr);
      return false;
    }
    WriteSettingInt(kHtml5ExportSection, L"CanvasWidth", width);
    WriteSettingInt(kHtml5ExportSection, L"CanvasHeight", height);
    WriteSettingInt(kHtml5ExportSection, L"LoopCount",
                    int(SendDlgItemMessageW(Window(), kLoopSpin, UDM_GETPOS32, 0, 0)));
    return true;
  }

  void OnHelp() override { OpenHelpTopic(L"html5export"); }

 private:
  double aspect_;
};

class Html5ExportMediaPage : public LThemedSheetPage {
 public:
  void OnInitDialog() override {
    // Loaded without a project and with zero sizes, because only the codec settings and the three
    // flags are taken from it.
    Html5ExportSettings loaded;
    LoadHtml5ExportSettings(&loaded, nullptr, L"", nullptr, 0, 0, 0);
    image_ = loaded.imageSettings;
    video_ = loaded.videoSettings;
    mp3_ = loaded.mp3Settings;
    DlgSetCheck(this, kSaveVideo, loaded.saveVideo);
    DlgSetCheck(this, kCacheFonts, loaded.cacheUnsafeFonts);
    DlgSetCheck(this, kPressToPlay, loaded.usePressToPlay);
  }

  void OnCommand(UINT id, UINT) override {
    // The still-image, MP4 and MP3 settings dialogs are not built yet.
    if (id == kImageSettings || id == kVideoSettings || id == kSoundSettings)
      LogText(L"The codec settings dialogs of the HTML5 export are not available yet");
  }

  bool OnOK() override {
    // Nothing on this page edits the codec settings, so they are written back as they were loaded.
    image_.Save();
    video_.Save(AN_HTML5_VIDEO_FORMAT);
    mp3_.Save();
    WriteSettingBool(kHtml5ExportSection, L"SaveVideo", DlgGetCheck(this, kSaveVideo));
    WriteSettingBool(kHtml5ExportSection, L"CacheUnsafeFonts", DlgGetCheck(this, kCacheFonts));
    WriteSettingBool(kHtml5ExportSection, L"UsePressToPlay", DlgGetCheck(this, kPressToPlay));
    return true;
  }

  void OnHelp() override { OpenHelpTopic(L"html5export"); }

 private:
  LImageEncoderSettings image_;
  LVideoOutputSettings video_;
  LMp3Settings mp3_;
};

}  // namespace

// Fills out6 from its start and returns the count. The sixth entry is used only when no preset
// matches, so the array needs room for six and *selected ends as a valid index.
int BuildCanvasSizeEntries(int width, int height, double aspect, Html5CanvasSizeEntry* out6, int* selected) {
  int count = 0;
  *selected = -1;
  for (const Html5CanvasPreset& p : kCanvasPresets) {
    Html5CanvasSizeEntry& e = out6[count];
    if (aspect >= 1) {
      e.width = p.width;
      // With an aspect of 16:9 the 1024 x 768 row becomes 1024 x 576.
      e.height = int(std::lround(p.width / aspect));
    } else {
      e.width = int(std::lround(p.height * aspect));
      e.height = p.height;
    }
    swprintf(e.text, 64, L"%d x %d - %ls", e.width, e.height, p.name);
    // One equal side is enough, and a later match replaces an earlier one: at 4:3 a stored 1280 x
    // 768 matches Normal by its height, then High by its width, and High stays selected.
    if (e.width == width || e.height == height) *selected = count;
    ++count;
  }
  if (*selected < 0) {
    Html5CanvasSizeEntry& e = out6[count];
    e.width = width;
    e.height = height;
    swprintf(e.text, 64, L"%d x %d - Custom", width, height);
    *selected = count++;
  }
  return count;
}

void FillCanvasSizeCombo(HWND combo, int width, int height, double aspect) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  Html5CanvasSizeEntry entries[6];
  int selected = 0;
  const int count = BuildCanvasSizeEntries(width, height, aspect, entries, &selected);
  // Added in array order, because the index in selected is used as the list's index below.
  for (int i = 0; i < count; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i].text));
  SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

bool ShowHtml5ExportDialog(HWND parent, double aspect) {
  LThemedPropertySheet sheet;
  Html5ExportOutputPage basic(aspect);
  Html5ExportMediaPage media;
  if (!sheet.AddPage(&basic, 150) || !sheet.AddPage(&media, 151)) {
    LogText(L"The HTML5 export parameters dialog could not be made");
    return false;
  }
  return sheet.Run(0, parent, L"HTML5 Export Parameters");
}
