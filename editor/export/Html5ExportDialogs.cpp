// The HTML5 export's browser preview.
#include "export/Html5ExportDialogs.h"

#include "export/Html5Export.h"
#include "export/Html5ExportCommand.h"
#include "export/codecs/ANCodecDialogs.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LTextFormat.h"
#include "net/LWebletServer.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LButtonImages.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LListViews.h"
#include "ui/controls/LTooltips.h"
#include "ui/dialogs/LColouredLinks.h"
#include "ui/text/LTextInputDialog.h"
#include "ui/window/LDialog.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LPropertySheet.h"
#include "ui/window/LWindow.h"

#include <commctrl.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace html5_dialogs_detail {

// Previews an exported site in the browser and runs the dialogs around the export. The preview
// copies the site into a folder of its own, adds an icon file, starts the local web server on that
// folder and opens its address. The report dialog lists the export's problems and stores the port
// which the preview later reads, so it has to close before the preview starts. The parameters
// sheet likewise passes its results on through the stored settings, and its canvas size goes
// through the text of the size list.
bool MakeIconFile(const void* image, size_t length, LByteBlock* icon) {
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  // 40 bytes cover both headers read below: a BITMAPINFOHEADER is 40 bytes long, and the PNG size
  // fields end at byte 24. The upper limit keeps the length within the entry's 32-bit size field.
  if (!bytes || length < 40 || length > 0x7FFFFFFF) return false;
  uint32_t width = 0, height = 0, bits = 32;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (memcmp(bytes, kPng, 8) == 0) {
    // PNG stores its sizes with the high byte first, the width at byte 16 and the height at byte
    // 20: the bytes 0, 0, 1, 0 give 256.
    width = static_cast<uint32_t>(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    height = static_cast<uint32_t>(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
  } else {
    BITMAPINFOHEADER header;
    // Copied into a local header, so the resource bytes need no particular alignment.
    memcpy(&header, bytes, sizeof header);
    if (header.biSize < 40 || header.biSize > length || header.biWidth <= 0 || header.biHeight <= 0) return false;
    width = static_cast<uint32_t>(header.biWidth);
    // The height of an icon image counts the colour and the mask rows.
    height = static_cast<uint32_t>(header.biHeight) / 2;
    bits = header.biBitCount;
  }
  // An icon entry has one byte per side, which ends at 256. The zero test also catches a bitmap
  // height of 1, which was halved to 0 above.
  if (!width || !height || width > 256 || height > 256) return false;
  // 6 bytes of file header, 16 bytes for the single entry, then the image as it is. After a true
  // result the caller has to release icon->data with free.
  icon->length = 6 + 16 + length;
  icon->data = static_cast<uint8_t*>(malloc(icon->length));
  if (!icon->data) {
    icon->length = 0;
    return false;
  }
  uint8_t* out = icon->data;
  // Three 16-bit values, low byte first: reserved 0, type 1 for an icon, and one image.
  const uint8_t directory[6] = {0, 0, 1, 0, 1, 0};
  memcpy(out, directory, 6);
  uint8_t* entry = out + 6;
  memset(entry, 0, 16);
  entry[0] = static_cast<uint8_t>(width & 255);  // 256 is written as 0
  entry[1] = static_cast<uint8_t>(height & 255);
  entry[4] = 1;  // planes
  // A PNG keeps the preset 32, as its own depth is not read; a bitmap gives the depth of its
  // header.
  entry[6] = static_cast<uint8_t>(bits);
  const uint32_t size = static_cast<uint32_t>(length);
  // The image starts right after the file header and the entry: 6 + 16.
  const uint32_t offset = 22;
  // Both fields are stored low byte first, whatever the machine's own order: a size of 1000
  // becomes the bytes 232, 3, 0, 0.
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    entry[12 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  memcpy(out + 22, bytes, length);
  return true;
}

}  // namespace html5_dialogs_detail

namespace {

// favicon.ico in the folder from the program's icon image resource 1;
// nothing when the program carries none.
void WriteFavicon(const wchar_t* folder) {
  HMODULE module = GetModuleHandleW(nullptr);
  // This resource type holds a bare image without the directory an .ico file starts with;
  // MakeIconFile puts that in front.
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3));  // RT_ICON
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  LByteBlock icon;
  if (!bytes || !html5_dialogs_detail::MakeIconFile(bytes, SizeofResource(module, resource), &icon)) return;
  wchar_t path[MAX_PATH];
  FormatTextW(path, MAX_PATH, L"%s\\favicon.ico", folder);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be created is passed over, and the preview goes on without the icon. The
  // block is freed below in either case.
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, icon.data, static_cast<DWORD>(icon.length), &written, nullptr);
    CloseHandle(file);
  }
  free(icon.data);
}

}  // namespace

bool GetHtml5PreviewRoot(wchar_t* folder260) {
  CreateAppDataSubfolder(L"Html5Preview", folder260);
  // An empty name and a folder that does not exist both count as failure, so a true result means
  // that the path can be used.
  return folder260[0] && GetFileAttributesW(folder260) != INVALID_FILE_ATTRIBUTES;
}

int GetHtml5PreviewPort() { return GetWebServerPort(); }

namespace {

void SetPreviewMessage(wchar_t* message, const wchar_t* text) {
  if (!message) return;
  // The message buffer must hold 260 characters. wcsncpy writes no end mark when the text fills
  // all 259 places, so the last one is set by hand.
  wcsncpy(message, text, 259);
  message[259] = 0;
}

}  // namespace

// Returns true once the browser was asked to open the page. The message may be null; otherwise it
// is emptied first and gets a text on every false result. The server belongs to the caller and is
// left running on success, since the browser loads the site from it, so it must outlive this call.
bool PreviewHtml5InBrowser(LWebletServer& server, const wchar_t* exportFolder, wchar_t* message) {
  SetPreviewMessage(message, L"");
  // Stopped before its root folder is emptied and filled again below.
  server.Stop();
  // The preview answers this computer only.
  WriteSettingBool(L"WebServer", L"PublicEnabled", false);

  // The preview's own folder, emptied of the previous preview's site; a
  // folder that could not be named is never touched.
  wchar_t root[260];
  const wchar_t kLeaf[] = L"\\Html5Preview";
  const size_t leaf = wcslen(kLeaf);
  // DeleteFolderTree below removes whatever root names, so the path must end in this exact leaf
  // and have something in front of it. The length test comes before the comparison because root +
  // wcslen(root) - leaf would otherwise point before the buffer for a short path.
  if (!GetHtml5PreviewRoot(root) || wcslen(root) <= leaf || _wcsicmp(root + wcslen(root) - leaf, kLeaf) != 0) {
    SetPreviewMessage(message, L"The preview folder could not be made.");
    return false;
  }
  // Failures here are not reported: the browser shows what the server finds.
  DeleteFolderTree(root);
  CreateFolderTree(root);
  if (exportFolder && exportFolder[0]) CopyFolderTree(exportFolder, root);
  // Written after the copy, so it replaces a favicon.ico that came with the site.
  WriteFavicon(root);

  if (!IsWebServerEnabled()) {
    SetPreviewMessage(message, L"The preview's web server is switched off.");
    return false;
  }
  // The root and the port have to be set before Start.
  server.SetRoot(root, GetHtml5PreviewPort());
  // The server engine's events reach this server while it starts.
  LIgnoreAppEvents ignore;
  LServerEngineEvents engine(&server, &ignore);
  // The engine object lives on this stack frame, so the earlier registration is put back as soon
  // as the wait ends; otherwise a pointer to a dead object would stay registered.
  LServerEngineEvents* previous = RegisterServerEngineEvents(&engine);
  server.Start();
  // Waits at most 100 x 50 ms, about 5 seconds, and ends early once the server listens or reports
  // that it could not bind.
  for (int i = 0; i < 100 && !server.ListeningPort() && !server.BindFailed(); ++i) Sleep(50);
  RegisterServerEngineEvents(previous);
  // Zero covers both a failed bind and a wait that ran out. The address below uses the port the
  // server really listens on, not the stored one.
  const int port = server.ListeningPort();
  if (!port) {
    wchar_t text[260];
    FormatTextW(text, 260, L"The preview's web server cannot listen on port %d; another program may be using it.",
                server.Port());
    SetPreviewMessage(message, text);
    return false;
  }
  wchar_t address[64];
  FormatTextW(address, 64, L"http://127.0.0.1:%d/index.html", port);
  if (!OpenLinkTarget(address)) {
    SetPreviewMessage(message, L"The browser could not be opened.");
    return false;
  }
  return true;
}

// ---- canvas sizes ---------------------------------------------------------

int BuildCanvasSizeEntries(int storedWidth, int storedHeight, double aspect, Html5CanvasSizeEntry* entries,
                           int* selected) {
  // Only one side of a preset reaches the list; the other is worked out from the aspect.
  struct Preset {
    int width, height;
    const wchar_t* name;
  };
  static const Preset presets[] = {{320, 240, L"Very Low"},
                                   {640, 480, L"Low"},
                                   {1024, 768, L"Normal"},
                                   {1280, 720, L"High"},
                                   {1920, 1080, L"Very High"}};
  // Written as a negated test so that a NaN is caught along with zero and negative values. An
  // aspect of 0 would otherwise give entries with a width of 0.
  if (!(aspect > 0)) aspect = 4.0 / 3.0;
  *selected = -1;
  int count = 0;
  for (const Preset& preset : presets) {
    Html5CanvasSizeEntry& entry = entries[count];
    // At 16:9 the Normal preset becomes 1024 x 576, from the width. At 9:16 it becomes 432 x 768,
    // from the height.
    if (aspect >= 1) {
      entry.width = preset.width;
      entry.height = static_cast<int>(std::lround(preset.width / aspect));
    } else {
      entry.width = static_cast<int>(std::lround(preset.height * aspect));
      entry.height = preset.height;
    }
    FormatTextW(entry.text, 64, L"%d x %d - %s", entry.width, entry.height, preset.name);
    // There is no break, so the last preset that shares a side with the stored size wins.
    if (entry.width == storedWidth || entry.height == storedHeight) *selected = count;
    ++count;
  }
  // Without a match the stored size gets an entry of its own, which is why callers must provide
  // six places.
  if (*selected < 0) {
    Html5CanvasSizeEntry& entry = entries[count];
    entry.width = storedWidth;
    entry.height = storedHeight;
    FormatTextW(entry.text, 64, L"%d x %d - Custom", storedWidth, storedHeight);
    *selected = count++;
  }
  return count;
}

void FillCanvasSizeCombo(HWND combo, int storedWidth, int storedHeight, double aspect) {
  Html5CanvasSizeEntry entries[6];
  int selected = -1;
  const int count = BuildCanvasSizeEntries(storedWidth, storedHeight, aspect, entries, &selected);
  // The list is filled again after a custom size was typed, so the old entries have to go first.
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i].text));
  // The entries were added in array order, so the array index serves as the list index; a combo
  // box that sorts its items would break this.
  SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

// ---- the report dialog ----------------------------------------------------

namespace {

enum : UINT {
  kReportProblemsId = 100,
  kReportListId = 101,
  kReportSavedId = 102,
  kReportFolderId = 103,
  kReportQuestionId = 104,
  kReportPortLabelId = 105,
  kReportPortId = 106,
  kReportLineId = 107,
};

// The order has to match the texts given to ListViewAddRow and the shares below; the entry with a
// null title ends the table.
const LListColumn kReportColumns[] = {{L"Object", 0, LVCFMT_LEFT, 0},
                                      {L"Type", 0, LVCFMT_LEFT, 0},
                                      {L"Status", 0, LVCFMT_LEFT, 0},
                                      {L"Details", 0, LVCFMT_LEFT, 0},
                                      {nullptr, 0, 0, 0}};
// Relative widths of the columns.
const int kReportColumnShares[] = {15, 10, 10, 52};

// Builds its controls in code, since the layout depends on whether the report has entries. The
// dialog only reads the settings it refers to; the one value it changes is the stored port,
// written by OnOK. Opening the folder link leaves the dialog open.
class Html5ExportReport : public LDialog {
 public:
  explicit Html5ExportReport(Html5ExportSettings& settings) : settings_(settings) {}

  void OnInitDialog() override {
    SetTitle(L"HTML5 Export Report");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const bool problems = settings_.report != nullptr;
    // Rows of the dialog in dialog units; without entries the rows below the
    // list move up.
    const int top = problems ? 115 : 0;
    // The heading and the list end at unit 108, so the rows that follow start below 115. Without
    // entries neither control exists and top is 0.
    if (problems) {
      Put(CreateChildControl(this, L"Static", L"There were some problems during export:", kReportProblemsId,
                             child | SS_NOPREFIX, 0),
          7, 7, 386, 9);
      Put(CreateChildControl(this, WC_LISTVIEWW, L"", kReportListId,
                             child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0),
          7, 18, 386, 90);
      ListViewInsertColumns(kReportColumns, this, kReportListId);
      for (Html5ReportEntry* entry = settings_.report; entry; entry = entry->next) {
        ListViewAddRow(this, kReportListId, entry->objectName, GetHtml5ObjectKindName(entry->objectKind), entry->status,
                       entry->details.c_str(), static_cast<const wchar_t*>(nullptr));
      }
      HWND list = GetDlgItem(Window(), kReportListId);
      RECT client = {};
      GetClientRect(list, &client);
      // Room for the vertical scroll bar is kept free, so that a long report does not also need a
      // horizontal one.
      const int width = client.right - GetSystemMetrics(SM_CXVSCROLL);
      // 87 is the sum of the four shares and must change with them. A width of 870 gives 150, 100,
      // 100 and 520 pixels; the division rounds down, so the columns never exceed the width.
      for (int i = 0; i < 4; ++i) ListView_SetColumnWidth(list, i, width * kReportColumnShares[i] / 87);
    }
    const wchar_t kSaved[] = L"HTML5 files successfully saved into folder: ";
    HWND saved = CreateChildControl(this, L"Static", kSaved, kReportSavedId, child | SS_NOPREFIX, 0);
    // The folder link starts where this text ends, and the two together fill 386 units. As the
    // measured width stops at 300, the link keeps at least 86.
    const int savedWidth = TextWidthDlu(saved, kSaved);
    Put(saved, 7, top + 7, savedWidth, 9);
    // SS_NOTIFY makes the static control send the click that OnCommand waits for, SS_NOPREFIX
    // shows an & in the path as it is, and SS_PATHELLIPSIS shortens a path that is too long.
    Put(CreateChildControl(this, L"Static", settings_.outputFolder, kReportFolderId,
                           child | SS_NOTIFY | SS_NOPREFIX | SS_PATHELLIPSIS, 0),
        7 + savedWidth, top + 7, 386 - savedWidth, 9);
    MakeColouredLink(this, kReportFolderId, RGB(103, 193, 207));
    Put(CreateChildControl(this, L"Static", L"Do you want to open the preview in the browser?", kReportQuestionId,
                           child | SS_NOPREFIX, 0),
        7, top + 20, 386, 9);
    Put(CreateChildControl(this, L"Static", L"", kReportLineId, child | SS_ETCHEDHORZ, 0), 7, top + 32, 386, 1);
    Put(CreateChildControl(this, L"Static", L"Port Number:", kReportPortLabelId, child | SS_NOPREFIX, 0), 7, top + 40,
        50, 9);
    wchar_t port[16];
    FormatTextW(port, 16, L"%d", static_cast<int>(GetWebServerPort()));
    HWND edit = CreateChildControl(this, L"Edit", port, kReportPortId,
                                   child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER, WS_EX_CLIENTEDGE);
    // Six digits still fit the 16-character buffer in OnOK, which refuses a value such as 100000.
    SendMessageW(edit, EM_LIMITTEXT, 6, 0);
    Put(edit, 60, top + 38, 40, 12);
    Put(CreateChildControl(this, L"Button", L"Open Preview", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0), 223,
        top + 46, 55, 14);
    Put(CreateChildControl(this, L"Button", L"Close", IDCANCEL, child | WS_TABSTOP, 0), 283, top + 46, 50, 14);
    Put(CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0), 338, top + 46, 55, 14);
    CentreOnParent();
  }

  // The port is the one thing to decide here: it takes the keys at once
  // (after the dialog manager has given the focus to the first control).
  void OnShown() override {
    HWND edit = GetDlgItem(Window(), kReportPortId);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }

  bool OnOK() override {
    wchar_t text[16] = {};
    GetDlgItemTextW(Window(), kReportPortId, text, 16);
    // An empty field gives 0 and is refused by the range test like any other low number.
    const long port = wcstol(text, nullptr, 10);
    if (port < 10 || port > 65535) {
      DlgShowBalloonWarning(this, kReportPortId, L"Please enter a port number between 10 and 65535.", L"Invalid port");
      return false;
    }
    // PreviewHtml5InBrowser gets no port argument; it reads this stored value when it sets up the
    // server.
    WriteSettingInt(L"WebServer", L"Port", static_cast<int>(port));
    return true;
  }

  void OnCommand(UINT id, UINT code) override {
    if (id == kReportFolderId && code == STN_CLICKED) OpenLinkTarget(settings_.outputFolder);
  }

  void OnHelp() override { OpenHelpTopic(L"html5exportreport"); }

 private:
  // Takes dialog units and converts them with the dialog's own font, so the layout scales with it.
  // A control that could not be created is skipped. Nothing is repainted, as the placing is done
  // while the dialog is being set up.
  void Put(HWND control, int x, int y, int width, int height) {
    if (!control) return;
    RECT r = {x, y, x + width, y + height};
    MapDialogRect(Window(), &r);
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  }
  // The text's width in dialog units in the control's font, plus a blank.
  int TextWidthDlu(HWND control, const wchar_t* text) {
    HDC dc = GetDC(control);
    // A fresh device context does not carry the control's font, so it is selected for the
    // measuring and the old one is put back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    // Four horizontal dialog units are mapped to learn their width in pixels, which gives the
    // scale for the way back. If they are 7 pixels wide, a text of 210 pixels takes 120 units,
    // rounded up, plus 2 for the gap. When the mapping gives nothing, 150 is used.
    RECT unit = {0, 0, 4, 8};
    MapDialogRect(Window(), &unit);
    const int width = unit.right > 0 ? (size.cx * 4 + unit.right - 1) / unit.right + 2 : 150;
    return width < 300 ? width : 300;
  }

  Html5ExportSettings& settings_;
};

}  // namespace

bool Html5ExportReportDialog(Html5ExportSettings& settings, HWND parent) {
  Html5ExportReport dialog(settings);
  DisableDarkTheme(&dialog);
  // The two heights differ by the 115 units of the problem rows. The buttons end at top + 60,
  // which leaves 5 units below them in both layouts.
  return LDialog::RunModalTemplateDlu(&dialog, parent, 400, settings.report ? 180 : 65);
}

// ---- the parameters sheet -------------------------------------------------

namespace {

enum : UINT {
  kOutputFolderId = 102,
  kBrowseId = 104,
  kSizeListId = 106,
  kCustomSizeId = 108,
  kLoopSpinId = 111,
  kLoopEditId = 112,
  kImageSettingsId = 115,
  kVideoSettingsId = 116,
  kSoundSettingsId = 117,
  kSaveVideoId = 118,
  kCacheFontsId = 119,
  kPressToPlayId = 120,
};

// Reads "W x H" at the start of a size entry; false unless both are positive.
bool ParseCanvasSize(const wchar_t* text, int* width, int* height) {
  // The numbers are tested only after both were read. Scanning ends after the second one, so a
  // preset's name may follow, and the blanks around the x are optional: "800x600" works too.
  return swscanf(text, L"%d x %d", width, height) == 2 && *width > 0 && *height > 0;
}

// Edits the output folder, the canvas size and the loop count. width_ and height_ hold the stored
// or last typed custom size, not the entry picked in the list; OnOK therefore takes the size from
// the list's text.
class Html5ExportOutputPage : public LThemedSheetPage {
 public:
  explicit Html5ExportOutputPage(double aspect) : aspect_(aspect) {}

  void OnInitDialog() override {
    // The sheet's OK button starts the export.
    SetDlgItemTextW(Sheet(), IDOK, L"Save HTML5");
    wchar_t folder[260];
    GetHtml5ExportFolder(folder);
    SetDlgItemTextW(Window(), kOutputFolderId, folder);
    width_ = ReadSettingInt(kHtml5ExportSection, L"CanvasWidth", 1024);
    height_ = ReadSettingInt(kHtml5ExportSection, L"CanvasHeight", 576);
    FillCanvasSizeCombo(GetDlgItem(Window(), kSizeListId), width_, height_, aspect_);
    SendDlgItemMessageW(Window(), kLoopSpinId, UDM_SETRANGE32, 0, 100000);
    SendDlgItemMessageW(Window(), kLoopSpinId, UDM_SETPOS32, 0, ReadSettingInt(kHtml5ExportSection, L"LoopCount", 0));
  }

  void OnCommand(UINT id, UINT code) override {
    // Edit fields and the size list report their changes through this method too, with other
    // codes; only button clicks matter here.
    if (code != BN_CLICKED) return;
    if (id == kBrowseId) {
      wchar_t folder[260] = {};
      GetDlgItemTextW(Window(), kOutputFolderId, folder, 260);
      if (ChooseFolder(Window(), folder, L"Select output folder", L"Select"))
        SetDlgItemTextW(Window(), kOutputFolderId, folder);
    } else if (id == kCustomSizeId) {
      wchar_t text[260];
      FormatTextW(text, 260, L"%d x %d", width_, height_);
      int width = 0, height = 0;
      // text goes in as the proposal and comes back as the answer. A cancelled dialog or an
      // unreadable size leaves the members and the list as they were.
      if (AskText(text, L"Custom size (width x height)", Window(), L"html5export") &&
          ParseCanvasSize(text, &width, &height)) {
        width_ = width;
        height_ = height;
        FillCanvasSizeCombo(GetDlgItem(Window(), kSizeListId), width_, height_, aspect_);
      }
    }
  }

  bool OnOK() override {
    wchar_t folder[260] = {};
    GetDlgItemTextW(Window(), kOutputFolderId, folder, 260);
    // Each refused value returns false before anything after it is stored, so the folder is saved
    // only once it can be written to.
    if (!folder[0] || !IsFolderWritable(folder)) {
      PropPageShowBalloonTip(this, kOutputFolderId, L"Output folder", L"Unable to write to selected folder");
      return false;
    }
    WriteSetting(kHtml5ExportSection, L"OutputFolder", folder);
    wchar_t size[260] = {};
    GetDlgItemTextW(Window(), kSizeListId, size, 260);
    int width = 0, height = 0;
    if (!ParseCanvasSize(size, &width, &height)) {
      PropPageShowBalloonTip(this, kSizeListId, L"Resolution", L"Invalid resolution selected");
      return false;
    }
    WriteSettingInt(kHtml5ExportSection, L"CanvasWidth", width);
    WriteSettingInt(kHtml5ExportSection, L"CanvasHeight", height);
    WriteSettingInt(kHtml5ExportSection, L"LoopCount",
                    static_cast<int>(SendDlgItemMessageW(Window(), kLoopSpinId, UDM_GETPOS32, 0, 0)));
    return true;
  }

  void OnHelp() override { OpenHelpTopic(L"html5export"); }

 private:
  double aspect_;
  int width_ = 1024;
  int height_ = 576;
};

// Holds its own copies of the three codec settings from OnInitDialog until OnOK stores them
// together with the flags.
class Html5ExportMediaPage : public LThemedSheetPage {
 public:
  void OnInitDialog() override {
    Html5ExportSettings loaded;
    // No project, folder or size is needed, as only the stored codec settings and flags are copied
    // out.
    LoadHtml5ExportSettings(&loaded, nullptr, L"", nullptr, 0, 0, 0);
    image_ = loaded.imageSettings;
    video_ = loaded.videoSettings;
    mp3_ = loaded.mp3Settings;
    DlgSetCheck(this, kSaveVideoId, loaded.saveVideo);
    DlgSetCheck(this, kCacheFontsId, loaded.cacheUnsafeFonts);
    DlgSetCheck(this, kPressToPlayId, loaded.usePressToPlay);
  }

  void OnCommand(UINT id, UINT) override {
    // The MP4 settings open the codec settings dialog (which saves them on
    // OK). The still-image and MP3 settings dialogs are not part of this
    // program yet; the export uses the stored (or default) settings.
    if (id == kVideoSettingsId) {
      // The dialog works on this page's own copy. OnOK saves video_ again, so a separate copy
      // would have its new values overwritten with the old ones.
      ShowEncoderSettingsDialog(Window(), &video_, nullptr);
    } else if (id == kImageSettingsId || id == kSoundSettingsId) {
      LogText(L"The codec settings dialogs of the HTML5 export are not available yet");
    }
  }

  // Runs for this page only when it was shown; the settings are then stored.
  bool OnOK() override {
    image_.Save();
    video_.Save(AN_HTML5_VIDEO_FORMAT);
    mp3_.Save();
    WriteSettingBool(kHtml5ExportSection, L"SaveVideo", DlgGetCheck(this, kSaveVideoId));
    WriteSettingBool(kHtml5ExportSection, L"CacheUnsafeFonts", DlgGetCheck(this, kCacheFontsId));
    WriteSettingBool(kHtml5ExportSection, L"UsePressToPlay", DlgGetCheck(this, kPressToPlayId));
    return true;
  }

  void OnHelp() override { OpenHelpTopic(L"html5export"); }

 private:
  LImageEncoderSettings image_;
  LVideoOutputSettings video_;
  LMp3Settings mp3_;
};

}  // namespace

bool ShowHtml5ExportDialog(HWND parent, double aspect) {
  Html5ExportOutputPage basic(aspect);
  Html5ExportMediaPage advanced;
  // Declared after the pages, so it is destroyed before the page objects it was given.
  LThemedPropertySheet sheet;
  // 150 and 151 are the dialog resources of the two pages; if either cannot be added, the sheet is
  // not shown and the result is the same as for a cancel.
  if (!sheet.AddPage(&basic, 150) || !sheet.AddPage(&advanced, 151)) {
    LogText(L"HTML5 export: the parameters pages are missing from the program");
    return false;
  }
  return sheet.Run(0, parent, L"HTML5 Export Parameters");
}
