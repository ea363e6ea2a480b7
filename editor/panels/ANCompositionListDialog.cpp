/*
 * Fills a list with the compositions that may go into the active one and returns the one picked.
 * NestableCompositions selects the candidates, OnInitDialog keeps them in listed_ and makes a row
 * for each, and OnOK turns the selected row back into a pointer. Row i has to stay entry i of
 * listed_, so the list must not be sorted or filtered on its own. The pointers lead to the
 * project's own items; the dialog neither copies nor deletes them.
 */
#include "panels/ANCompositionListDialog.h"

#include <commctrl.h>

#include "gen/LLog.h"
#include "model/ANNode.h"
#include "model/ANProject.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"

// If A shows B and B is current, A is left out, because B would then show itself through A; with A
// current, B is listed. A null current leaves no composition out.
std::vector<ANComposition*> NestableCompositions(const ANProject* project, const ANComposition* current) {
  std::vector<ANComposition*> out;
  if (!project) return out;
  for (ANMediaItem* item = project->items; item; item = item->NextItem()) {
    // The type has to be tested first, as the cast below checks nothing.
    if (item->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    ANComposition* c = static_cast<ANComposition*>(item);
    // ContainsComposition answers true for the composition itself too.
    if (current && c->ContainsComposition(current)) continue;
    out.push_back(c);
  }
  return out;
}

bool ANCompositionListDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 300, 215); }

void ANCompositionListDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Composition List");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  AddStaticLabel(L"Select a composition to add to the current composition:", this, kLabel);
  DlgMoveItemDlgUnits(this, kLabel, 7, 7, 286, 9);
  HWND list = CreateChildControl(this, WC_LISTVIEWW, L"", kList,
                                 child | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                 0);
  DlgMoveItemDlgUnits(this, kList, 7, 19, 286, 164);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  DlgMoveItemDlgUnits(this, kSeparator, 7, 189, 286, 1);
  CreateChildControl(this, L"Button", L"Add", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 139, 194, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 193, 194, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 247, 194, 46, 14);
  if (list) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    RECT client;
    GetClientRect(list, &client);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(L"Composition Name");
    column.cx = client.right - client.left;
    ListView_InsertColumn(list, 0, &column);
    listed_ = NestableCompositions(project_, project_ ? project_->active : nullptr);
    for (size_t i = 0; i < listed_.size(); ++i) {
      LVITEMW row = {};
      row.mask = LVIF_TEXT;
      row.iItem = int(i);
      row.pszText = listed_[i]->name;
      ListView_InsertItem(list, &row);
    }
  }
  // No row is selected yet; DialogProc enables Add once one is.
  DlgEnableItem(this, IDOK, false);
  CentreOnParent();
}

int ANCompositionListDialog::SelectedRow() const {
  HWND list = GetDlgItem(Window(), int(kList));
  return list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
}

INT_PTR ANCompositionListDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == kList && header->code == LVN_ITEMCHANGED) {
      // A row that loses its selection is reported as well, so the state is read from the list
      // again instead of being assumed.
      DlgEnableItem(this, IDOK, SelectedRow() >= 0);
    } else if (header->idFrom == kList && header->code == NM_DBLCLK && SelectedRow() >= 0) {
      // Posted as a click on Add, so it is handled after the list is done with the double-click.
      PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

bool ANCompositionListDialog::OnOK() {
  const int row = SelectedRow();
  if (row < 0 || size_t(row) >= listed_.size()) return false;
  // Set nowhere else, so Chosen() stays null until a row has been accepted.
  chosen_ = listed_[size_t(row)];
  return true;
}

void ANCompositionListDialog::OnHelp() { OpenHelpTopic(L"compositionlist"); }

ANComposition* RunCompositionListDialog(HWND parent, ANProject* project) {
  ANCompositionListDialog dialog(project);
  if (!dialog.Run(parent)) return nullptr;
  return dialog.Chosen();
}
