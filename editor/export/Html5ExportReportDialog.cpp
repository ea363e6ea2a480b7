// The dialog "HTML5 Export Report": what the export changed or left out,
// the folder it wrote, and the port of the preview.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

#include "export/Html5ExportCommand.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LListViews.h"
#include "ui/controls/LTooltips.h"
#include "ui/dialogs/LColouredLinks.h"
#include "ui/window/LDialog.h"

namespace {

// Shows the result of an export and asks for the preview port. The controls are created in code
// when the dialog opens, and the problem list appears only if the settings hold report entries,
// which also decides the dialog's height. Confirming checks the port and stores it under
// "WebServer"/"Port", the same setting GetHtml5PreviewPort reads, so the number reaches the
// preview through the settings and not through a return value.
enum : UINT {
  kProblemsText = 100,
  kReportList = 101,
  kSavedText = 102,
  kFolderLink = 103,
  kPreviewText = 104,
  kPortText = 105,
  kPortEdit = 106,
  kSeparator = 107,
  kHelpButton = 9,
};

// The table is passed on without a count; the entry with the null title ends it.
const LListColumn kReportColumns[] = {
    {L"Object", 15, LVCFMT_LEFT, 1},
    {L"Type", 10, LVCFMT_LEFT, 1},
    {L"Status", 10, LVCFMT_LEFT, 1},
    {L"Details", 52, LVCFMT_LEFT, 1},
    {nullptr, 0, 0, 0},
};

class Html5ExportReportWindow : public LDialog {
 public:
  // Only a reference is kept, so the settings and their report must outlive the modal run.
  explicit Html5ExportReportWindow(Html5ExportSettings& settings) : settings_(settings) {}

  // Positions are in dialog units, with y running down the sheet. With the list the saved-folder
  // line starts at 7 + 11 + 96 = 114, without it at 7.
  void OnInitDialog() override {
    SetWindowTextW(Window(), L"HTML5 Export Report");
    const bool rows = settings_.report != nullptr;
    int y = 7;
    if (rows) {
      Make(L"STATIC", kProblemsText, L"There were some problems during export:", 0, 7, y, 386, 8);
      y += 11;
      Make(WC_LISTVIEWW, kReportList, L"", LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP, 7, y,
           386, 90);
      // The list view must already exist here, since FillList finds it by its id.
      FillList();
      y += 96;
    }
    Make(L"STATIC", kSavedText, L"HTML5 files successfully saved into folder: ", 0, 7, y, 150, 8);
    // SS_NOTIFY is what makes a static control send STN_CLICKED, which OnCommand needs to open the
    // folder.
    Make(L"STATIC", kFolderLink, settings_.outputFolder, SS_NOTIFY | SS_PATHELLIPSIS, 157, y, 236, 8);
    MakeColouredLink(this, kFolderLink, RGB(103, 193, 207));
    y += 13;
    Make(L"STATIC", kPreviewText, L"Do you want to open the preview in the browser?", 0, 7, y, 386, 8);
    y += 11;
    Make(L"STATIC", kSeparator, L"", SS_ETCHEDHORZ, 7, y, 386, 1);
    y += 5;
    Make(L"STATIC", kPortText, L"Port Number:", 0, 7, y + 2, 60, 8);
    Make(L"EDIT", kPortEdit, L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 70, y, 50, 12);
    SetDlgItemInt(Window(), kPortEdit, GetHtml5PreviewPort(), FALSE);
    // 180 and 65 repeat the heights passed by Html5ExportReportDialog and must change with them.
    // Subtracting 21 leaves the 14-unit buttons a margin of 7 below.
    const int buttons = rows ? 180 - 21 : 65 - 21;
    Make(L"BUTTON", IDOK, L"Open Preview", BS_DEFPUSHBUTTON | WS_TABSTOP, 232, buttons, 60, 14);
    Make(L"BUTTON", IDCANCEL, L"Close", BS_PUSHBUTTON | WS_TABSTOP, 296, buttons, 46, 14);
    Make(L"BUTTON", kHelpButton, L"Help", BS_PUSHBUTTON | WS_TABSTOP, 346, buttons, 46, 14);
    CentreOnParent();
  }

  // The port is what the user is asked for: it has the focus once shown.
  void OnShown() override {
    SetFocus(GetDlgItem(Window(), kPortEdit));
    SendDlgItemMessageW(Window(), kPortEdit, EM_SETSEL, 0, -1);
  }

  void OnCommand(UINT id, UINT code) override {
    if (id == kFolderLink && code == STN_CLICKED) OpenFolderInExplorer(settings_.outputFolder);
    if (id == kHelpButton) OnHelp();
  }

  bool OnOK() override {
    BOOL valid = FALSE;
    const UINT port = GetDlgItemInt(Window(), kPortEdit, &valid, FALSE);
    // An empty field or a number too large for the conversion clears valid. 9 is refused and 10
    // accepted; after a refusal nothing is stored.
    if (!valid || port < 10 || port > 65535) {
      DlgShowBalloonWarning(this, kPortEdit, L"Please enter a port number between 10 and 65535.", nullptr);
      return false;
    }
    WriteSettingInt(L"WebServer", L"Port", int(port));
    return true;
  }

  void OnHelp() override { OpenHelpTopic(L"html5exportreport"); }

 private:
  // Takes dialog units and maps the rectangle to pixels using the dialog's font.
  HWND Make(const wchar_t* kind, UINT id, const wchar_t* text, DWORD style, int x, int y, int cx, int cy) {
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(Window(), &r);
    HWND control = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, Window(), reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr, nullptr);
    // A control made with CreateWindowExW does not take over the dialog's font, so it is handed on
    // explicitly.
    SendMessageW(control, WM_SETFONT, SendMessageW(Window(), WM_GETFONT, 0, 0), TRUE);
    return control;
  }

  void FillList() {
    HWND list = GetDlgItem(Window(), kReportList);
    ListViewInsertColumns(kReportColumns, this, kReportList);
    ListViewFitColumns(kReportColumns, this, list);
    int row = 0;
    for (Html5ReportEntry* e = settings_.report; e; e = e->next, ++row) {
      LVITEMW item = {};
      item.mask = LVIF_TEXT;
      item.iItem = row;
      item.pszText = e->objectName;
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // The object name became the item itself, so these three texts fill subitems 1 to 3, in the
      // order of kReportColumns.
      const wchar_t* cells[] = {GetHtml5ObjectKindName(e->objectKind), e->status, e->details.c_str()};
      for (int c = 0; c < 3; ++c) {
        item.iSubItem = c + 1;
        // The structure's text pointer is not const, but the control only reads it when setting
        // text.
        item.pszText = const_cast<wchar_t*>(cells[c]);
        SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      }
    }
  }

  void CentreOnParent() {
    HWND owner = GetWindow(Window(), GW_OWNER);
    RECT area, own;
    // Without a usable owner the dialog is centred in the work area of the primary monitor.
    if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(Window(), &own);
    const int w = own.right - own.left, h = own.bottom - own.top;
    // For an owner 1000 pixels wide at left 200 and a dialog 600 wide, the left edge becomes 200 +
    // 400 / 2 = 400.
    SetWindowPos(Window(), nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }

  Html5ExportSettings& settings_;
};

}  // namespace

int GetHtml5PreviewPort() {
  const int port = ReadSettingInt(L"WebServer", L"Port", 0);
  // 0 stands for no stored port. The Wine default lies above 1023, since lower ports are normally
  // reserved for privileged processes on its host systems.
  if (port != 0) return port;
  return IsRunningUnderWine() ? 1150 : 150;
}

bool Html5ExportReportDialog(Html5ExportSettings& settings, HWND parent) {
  Html5ExportReportWindow dialog(settings);
  // The height depends on the same test of the report that OnInitDialog makes, so the report must
  // not change between the two.
  return LDialog::RunModalTemplateDlu(&dialog, parent, 400, settings.report ? 180 : 65);
}
