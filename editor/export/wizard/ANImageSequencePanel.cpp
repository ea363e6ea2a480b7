// The image-sequence panel of "Export File Settings": the folder, the image
// format and quality, and the size.
#include <cwchar>
#include <cwctype>

#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportWizardPages.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "product/SVarTest.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LDialogTemplate.h"
#include "ui/window/LMessageDialog.h"

// ---- rules ---------------------------------------------------------------------

void TakeImageBlock(const ANExportSettings& settings, ANImageSequenceBlock* block) {
  // The panel edits this copy and leaves the settings alone; PutImageBlock carries the values
  // back.
  CopyStringBoundedW260(settings.imageSequencePath, block->folder);
  CopyStringBoundedW260(settings.imageFilePattern, block->pattern);
  block->format = settings.imageFormat;
  block->jpegQuality = settings.jpegQuality;
  block->width = settings.imageWidth;
  block->height = settings.imageHeight;
  block->writeSound = settings.writeSoundWav;
  block->folderExisted = settings.folderExisted;
}

// The mirror of TakeImageBlock, over the same eight fields. A field added to one of the two has to
// be added to the other, or its value is lost on the way through the panel.
void PutImageBlock(const ANImageSequenceBlock& block, ANExportSettings* settings) {
  CopyStringBoundedW260(block.folder, settings->imageSequencePath);
  CopyStringBoundedW260(block.pattern, settings->imageFilePattern);
  settings->imageFormat = block.format;
  settings->jpegQuality = block.jpegQuality;
  settings->imageWidth = block.width;
  settings->imageHeight = block.height;
  settings->writeSoundWav = block.writeSound;
  settings->folderExisted = block.folderExisted;
}

// Turns a stored quality into a row of the quality list. Values between two rows fall to the lower
// one: 90 gives row 1 (85%) and 84 gives row 2 (70%). Row 0 needs exactly 100. Below 30 no row
// fits and the result is -1.
int QualityEntryOfJpegQuality(int quality) {
  if (quality == 100) return 0;
  if (quality >= 85) return 1;
  if (quality >= 70) return 2;
  if (quality > 49) return 3;
  if (quality > 29) return 4;
  return -1;
}

// The way back from a row to a number. The order must match the rows that
// QualityEntryOfJpegQuality returns. A row outside 0 to 4, such as its -1, gives 85.
int JpegQualityOfEntry(int entry) {
  static const int kQualities[] = {100, 85, 70, 50, 30};
  return entry >= 0 && entry < 5 ? kQualities[entry] : 85;
}

// Reads the two leading numbers and ignores what follows, so "1920 x 1080 - HD 1080p" gives 1920
// and 1080, while "Custom" gives false. On failure the outputs are left untouched, so callers keep
// the values they had.
bool ParseSizeText(const wchar_t* text, int32_t* width, int32_t* height) {
  int w = 0, h = 0;
  if (!text || swscanf(text, L"%d x %d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

// Finds a folder name that is not taken yet, without creating the folder. An empty or unused
// stored path is kept as it is. If "D:\Out\Seq 3" exists, the base becomes "D:\Out\Seq" and the
// tries are "Seq 1", "Seq 2" and so on. Counting restarts at 1, so a gap in the numbers is filled
// first.
void FreeSequenceFolder(const wchar_t* stored, wchar_t* folder260) {
  CopyStringBoundedW260(stored, folder260);
  if (!stored[0] || !PathExists(stored)) return;
  wchar_t base[260];
  CopyStringBoundedW260(stored, base);
  // Trailing separators go first; otherwise the digits of the folder name would not be at the end,
  // and the new number would land inside the folder instead of in its name.
  size_t n = wcslen(base);
  while (n > 0 && (base[n - 1] == L'\\' || base[n - 1] == L'/')) base[--n] = 0;
  while (n > 0 && iswdigit(base[n - 1])) base[--n] = 0;
  // One space is dropped because the format below puts one back between the base and the number.
  if (n > 0 && base[n - 1] == L' ') base[--n] = 0;
  for (int number = 1; number < 100000; ++number) {
    if (FormatTextW260(folder260, L"%s %d", base, number) <= 0) break;
    if (!PathExists(folder260)) return;
  }
  // The buffer may hold the last candidate here, so the stored folder is put back although it
  // exists. Validate then treats it like any other existing folder.
  CopyStringBoundedW260(stored, folder260);
}

// Tells whether the user would see files in the folder. Subfolders do not count, nor do hidden,
// system and temporary files, so a folder with just a hidden desktop.ini passes as empty. A search
// that cannot start also gives false.
bool FolderHasVisibleFiles(const wchar_t* folder) {
  wchar_t pattern[260];
  // Leaves room for the separator, the star and the terminating null.
  if (wcslen(folder) + 3 >= 260) return false;
  JoinPath(pattern, folder, L"*");
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool visible = false;
  do {
    const DWORD a = found.dwFileAttributes;
    // In a do-while loop, continue jumps to the condition, so the search still moves on to the
    // next entry.
    if (a & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY)) continue;
    visible = true;
  } while (!visible && FindNextFileW(search, &found));
  FindClose(search);
  return visible;
}

// ---- the panel -------------------------------------------------------------------

namespace {

// The value is what the settings store. It travels as the item data of the combo box, because a
// row number stops matching it once an entry is left out.
struct FormatEntry {
  const wchar_t* text;
  int value;
};
const FormatEntry kSequenceFormats[] = {
    {L"JPG", 0}, {L"PNG", 1}, {L"JPEG 2000", 2}, {L"GIF", 3}, {L"TIFF", 4}, {L"PNG With Transparency", 5},
};
// The row order is tied to QualityEntryOfJpegQuality and JpegQualityOfEntry, which work by
// position and do not read these texts.
const wchar_t* const kQualities[] = {L"Best - 100%", L"High - 85%", L"Average - 70%", L"Low - 50%", L"Poor - 30%"};
// ParseSizeText reads the sizes back from these texts, so a size must begin with "width x height".
// "Custom" has to stay last: SelectCustomSize and OnCommand recognise it by its position.
const wchar_t* const kResolutions[] = {
    L"854 x 480 - 480p",
    L"768 x 576 - TV PAL",
    L"640 x 480 - TV NTSC",
    L"1024 x 576 - TV Wide",
    L"1280 x 720 - 720p",
    L"1920 x 1080 - HD 1080p",
    L"2560 x 1440 - HD 1440p (2K)",
    L"3840 x 2160 - HD 2160p (4K)",
    L"Custom",
};
constexpr int kResolutionCount = 9;

// The second switch wins: with both on, JPEG 2000 is not offered.
bool Jpeg2000Offered() { return SVarIsOn(L"BRIXtest2kon") && !SVarIsOn(L"BRIXtest2koff"); }

}  // namespace

ANImageSequencePanel::ANImageSequencePanel(ANExportSettings* settings, ANExportWizardCaller* caller)
    : settings_(settings),
      caller_(caller),
      questions_(DefaultWizardQuestions()) {
  TakeImageBlock(*settings, &block_);
}

bool ANImageSequencePanel::Create(HWND parent, const RECT& rect) {
  HGLOBAL memory = nullptr;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | DS_CONTROL;
  if (!BuildDialogTemplate(style, &memory, 0, 0, nullptr, WS_EX_CONTROLPARENT, false)) return false;
  const HWND window = CreateDialogFromTemplate(memory, parent, this);
  // The template is needed just while the window is being created, so it is freed before the
  // result is checked.
  GlobalFree(memory);
  if (!window) return false;
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  // The controls are created without positions, so they have no usable place until this call.
  Layout(rect.right - rect.left, rect.bottom - rect.top);
  return true;
}

// Creates the controls before anything fills them. The resolution list must be complete before
// SelectCustomSize runs, as that method takes the last row for "Custom".
void ANImageSequencePanel::OnInitDialog() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The drop-down list style allows no typing, so the selected text is one that this panel put
  // there.
  const DWORD list = child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
  CreateChildControl(this, L"Static", L"Save Destination:", AN_SEQ_FOLDER_LABEL, child, 0);
  CreateChildControl(this, L"Edit", L"", AN_SEQ_FOLDER, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                     WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Button", L"Browse...", AN_SEQ_BROWSE, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Static", L"Format:", AN_SEQ_FORMAT_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_SEQ_FORMAT, list, 0);
  CreateChildControl(this, L"Static", L"Quality:", AN_SEQ_QUALITY_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_SEQ_QUALITY, list, 0);
  CreateChildControl(this, L"Static", L"Resolution:", AN_SEQ_RESOLUTION_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_SEQ_RESOLUTION, list, 0);
  CreateChildControl(this, L"Button", L"Detect...", AN_SEQ_DETECT, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"?", AN_SEQ_HELP, child | WS_TABSTOP, 0);
  static const struct {
    UINT id;
    const wchar_t* tip;
  } kTips[] = {
      {AN_SEQ_BROWSE, L"Click to select a new folder path destination"},
      {AN_SEQ_FORMAT, L"Click to select a different output format"},
      {AN_SEQ_QUALITY, L"Click to select a different output quality"},
      {AN_SEQ_RESOLUTION, L"Click to select a different output resolution"},
      {AN_SEQ_DETECT, L"Press to detect video output resolution"},
      {AN_SEQ_HELP, L"Click for more information on video resolution"},
  };
  for (const auto& tip : kTips) DlgAddItemTooltip(this, &tooltip_, tip.id, tip.tip);

  wchar_t folder[260];
  // The free name goes into the edit box alone; block_.folder keeps the stored path until Validate
  // accepts the page.
  FreeSequenceFolder(block_.folder, folder);
  SetDlgItemTextW(Window(), AN_SEQ_FOLDER, folder);

  // The index counts rows really added, not table entries. Without JPEG 2000, GIF has value 3 but
  // sits in row 2. A stored format that is not listed leaves row 0 selected.
  int formatIndex = 0, index = 0;
  for (const FormatEntry& format : kSequenceFormats) {
    if (format.value == 2 && !Jpeg2000Offered()) continue;
    ComboAddStringWithData(this, format.text, AN_SEQ_FORMAT, format.value);
    if (format.value == block_.format) formatIndex = index;
    ++index;
  }
  ComboSetCurSel(this, AN_SEQ_FORMAT, formatIndex);
  for (const wchar_t* quality : kQualities) ComboAddString(quality, this, AN_SEQ_QUALITY);
  ComboSetCurSel(this, AN_SEQ_QUALITY, QualityEntryOfJpegQuality(block_.jpegQuality));
  EnableWindow(GetDlgItem(Window(), AN_SEQ_QUALITY), block_.format == 0);
  for (const wchar_t* size : kResolutions) ComboAddString(size, this, AN_SEQ_RESOLUTION);
  SelectCustomSize(block_.width, block_.height);
  // Wizard pages keep the standard look.
  DisableDarkTheme(this);
}

// Selects the row with this size, or adds one for it. The comparison uses the parsed numbers, so
// 1280 by 720 selects "1280 x 720 - 720p" and no second row appears.
void ANImageSequencePanel::SelectCustomSize(int32_t width, int32_t height) {
  const int count = ComboGetCount(this, AN_SEQ_RESOLUTION);
  for (int i = 0; i < count; ++i) {
    wchar_t text[260];
    int32_t w = 0, h = 0;
    if (ComboGetItemText(this, text, AN_SEQ_RESOLUTION, i) && ParseSizeText(text, &w, &h) && w == width &&
        h == height) {
      ComboSetCurSel(this, AN_SEQ_RESOLUTION, i);
      return;
    }
  }
  // The custom entry replaces "Custom" (and a previous custom size) at the
  // list's end; "Custom" follows it again.
  int last = ComboGetCount(this, AN_SEQ_RESOLUTION) - 1;
  // With the nine starting rows and 800 x 600, "Custom" leaves row 8, the size takes row 8 and
  // "Custom" returns as row 9. A later 900 x 700 removes rows 9 and 8 and refills them, so the
  // list stays at ten rows.
  if (last >= 0) ComboDeleteString(this, AN_SEQ_RESOLUTION, last--);
  if (hasCustom_ && last >= 0) ComboDeleteString(this, AN_SEQ_RESOLUTION, last);
  wchar_t text[64];
  FormatTextW(text, 64, L"%d x %d", width, height);
  const int added = ComboAddString(text, this, AN_SEQ_RESOLUTION);
  ComboAddString(L"Custom", this, AN_SEQ_RESOLUTION);
  ComboSetCurSel(this, AN_SEQ_RESOLUTION, added);
  // From now on the row before "Custom" is a replaceable size; without this flag the next call
  // would leave the old one in the list.
  hasCustom_ = true;
}

void ANImageSequencePanel::Layout(int width, int height) {
  (void)height;
  const HWND w = Window();
  // Four horizontal dialog units mapped to pixels give the factor for turning the pixel width into
  // dialog units. If they map to 6 pixels, a width of 600 becomes 400 units.
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(w, &unit);
  const int widthDlu = width * 4 / (unit.right > 0 ? unit.right : 1);
  auto put = [&](UINT id, int x, int y, int cx, int cy) {
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(w, &r);
    if (const HWND c = GetDlgItem(w, id)) MoveWindow(c, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  };
  // The 150 units cover the 80 before the field, a gap of 4, the Browse button's 55 and a margin
  // of 11. At a width of 400 the field gets 250 and the button ends at 389.
  const int field = widthDlu - 150;
  put(AN_SEQ_FOLDER_LABEL, 8, 12, 70, 10);
  put(AN_SEQ_FOLDER, 80, 10, field, 13);
  put(AN_SEQ_BROWSE, 84 + field, 9, 55, 15);
  put(AN_SEQ_FORMAT_LABEL, 8, 34, 70, 10);
  // For a combo box the height includes the dropped list, hence 120 for a control that looks like
  // one line.
  put(AN_SEQ_FORMAT, 80, 32, field, 120);
  put(AN_SEQ_QUALITY_LABEL, 8, 56, 70, 10);
  put(AN_SEQ_QUALITY, 80, 54, field, 120);
  put(AN_SEQ_RESOLUTION_LABEL, 8, 78, 70, 10);
  put(AN_SEQ_RESOLUTION, 80, 76, field, 160);
  put(AN_SEQ_DETECT, 84 + field, 75, 40, 15);
  put(AN_SEQ_HELP, 128 + field, 75, 14, 15);
}

void ANImageSequencePanel::OnDetect() {
  int width = 0, height = 0;
  // Without a caller, or when it gives no positive size, the last accepted size is selected
  // instead.
  if (!caller_ || !caller_->CompositionSize(&width, &height) || width <= 0 || height <= 0) {
    width = block_.width;
    height = block_.height;
  }
  SelectCustomSize(width, height);
}

void ANImageSequencePanel::OnCommand(UINT id, UINT code) {
  if (id == AN_SEQ_BROWSE && code == BN_CLICKED) {
    wchar_t folder[260] = {}, parent[260] = {};
    GetDlgItemTextW(Window(), AN_SEQ_FOLDER, folder, 260);
    GetParentFolder(parent, folder);
    // The parent buffer is both the starting folder and the result. The chosen folder becomes the
    // whole destination; the old last part of the path is not added to it.
    if (ChooseFolder(Window(), parent, L"Select a folder", nullptr)) SetDlgItemTextW(Window(), AN_SEQ_FOLDER, parent);
  } else if (id == AN_SEQ_FORMAT && code == CBN_SELCHANGE) {
    LPARAM value = 0;
    ComboGetItemData(this, AN_SEQ_FORMAT, ComboGetCurSel(this, AN_SEQ_FORMAT), &value);
    // Quality applies to value 0, JPG. The item data is compared, not the row.
    EnableWindow(GetDlgItem(Window(), AN_SEQ_QUALITY), value == 0);
  } else if (id == AN_SEQ_RESOLUTION && code == CBN_SELCHANGE) {
    const int selected = ComboGetCurSel(this, AN_SEQ_RESOLUTION);
    if (selected == ComboGetCount(this, AN_SEQ_RESOLUTION) - 1) {
      CustomResolutionDialog dialog(640, 480, false);
      if (dialog.Run(Window())) {
        SelectCustomSize(dialog.Width(), dialog.Height());
      } else {
        // After a cancel the selection must leave "Custom", which holds no size for Validate to
        // read. It returns to the size in block_, not to the row selected just before.
        SelectCustomSize(block_.width, block_.height);
      }
    }
  } else if (id == AN_SEQ_DETECT && code == BN_CLICKED) {
    OnDetect();
  } else if (id == AN_SEQ_HELP && code == BN_CLICKED) {
    OpenHelpTopic(L"detectedformat");
  } else if (id == IDHELP) {
    OnHelp();
  }
}

void ANImageSequencePanel::OnHelp() { OpenHelpTopic(L"content_creatingclips"); }

bool ANImageSequencePanel::Validate(ANImageSequenceBlock* out) {
  // All changes go into a local copy, so a refusal leaves block_ and the output as they were. The
  // edit box may still show a newly chosen folder.
  ANImageSequenceBlock block = block_;
  GetDlgItemTextW(Window(), AN_SEQ_FOLDER, block.folder, 260);
  // Repeats until a folder is accepted or the user gives up. A replacement path goes through all
  // the checks again, including the one for existing files.
  for (;;) {
    wchar_t parent[260];
    GetParentFolder(parent, block.folder);
    wchar_t name[260];
    GetFileNameOfPath(name, block.folder);
    // The parent must exist already. For "D:\Gone\Seq" without "D:\Gone" the user is asked, and no
    // missing parents are created silently.
    if (!name[0] || !parent[0] || !PathExists(parent)) {
      wchar_t videos[260] = {};
      GetVideosFolder(videos);
      wchar_t content[600];
      FormatTextW(content, 600,
                  L"The save-to folder %s does not exist. Use your default video folder or select a new folder.",
                  block.folder);
      const LMessageChoice choices[] = {
          {101, videos, L"Click to use this default video folder"},
          {102, L"Browse to select a different folder", L"Click to select a new folder"},
          {0, nullptr, nullptr},
      };
      LMessageDialog dialog(Window(), L"Export File Settings", nullptr, content, choices, 101);
      const int chosen = dialog.Show();
      wchar_t base[260];
      // The last part of the path is kept under the new parent: "Seq" becomes "Seq" in the Videos
      // folder. A path without a last part gets "Image Sequence".
      CopyStringBoundedW260(name[0] ? name : L"Image Sequence", base);
      if (chosen == 101 && videos[0]) {
        JoinPath(block.folder, videos, base);
      } else if (chosen == 102 && ChooseFolder(Window(), videos, L"Select a folder", nullptr)) {
        JoinPath(block.folder, videos, base);
      } else {
        return false;
      }
      SetDlgItemTextW(Window(), AN_SEQ_FOLDER, block.folder);
      continue;
    }
    if (PathExists(block.folder)) {
      if (FolderHasVisibleFiles(block.folder) && !questions_->AskNonEmptyFolder(Window())) return false;
      block.folderExisted = true;
      break;
    }
    if (CreateFolderTree(block.folder)) {
      // Records that the folder was made by this call, as opposed to one found in place above.
      block.folderExisted = false;
      break;
    }
    wchar_t content[600];
    FormatTextW(content, 600, L"Unable to create folder %s. You may not have access to edit this folder.",
                block.folder);
    const LMessageChoice choices[] = {
        {101, L"Check the folder permissions", L"Confirm that you have the rights to edit this folder and try again"},
        {102, L"Browse to a new location", L"Select a new folder to save your image sequence "},
        {0, nullptr, nullptr},
    };
    LMessageDialog dialog(Window(), L"Export File Settings", nullptr, content, choices, 101);
    wchar_t chosenParent[260];
    CopyStringBoundedW260(parent, chosenParent);
    if (dialog.Show() != 102 || !ChooseFolder(Window(), chosenParent, L"Select a folder", nullptr)) return false;
    // The picked folder becomes the new parent and the name stays, so "D:\Work" chosen for "Seq"
    // gives "D:\Work\Seq".
    JoinPath(block.folder, chosenParent, name);
    SetDlgItemTextW(Window(), AN_SEQ_FOLDER, block.folder);
  }
  LPARAM format = 0;
  ComboGetItemData(this, AN_SEQ_FORMAT, ComboGetCurSel(this, AN_SEQ_FORMAT), &format);
  block.format = static_cast<int32_t>(format);
  block.jpegQuality = JpegQualityOfEntry(ComboGetCurSel(this, AN_SEQ_QUALITY));
  wchar_t size[260] = {};
  ComboGetItemText(this, size, AN_SEQ_RESOLUTION, ComboGetCurSel(this, AN_SEQ_RESOLUTION));
  // A text without a size, such as "Custom", falls back to 1024 x 576.
  if (!ParseSizeText(size, &block.width, &block.height)) {
    block.width = 1024;
    block.height = 576;
  }
  // The accepted values become the fallback for Detect and for a cancelled custom size.
  block_ = block;
  *out = block;
  return true;
}
