// The suite launcher: a dialog (resource 41, "Qorvel Software Suite") that
// presents the maker's programs of one category per tab with their tasks
// (product/LSuiteCatalog.h). An installed program runs at once, a missing
// one is installed first; a click beside an entry's button opens its page.
// Three featured tasks of the tab, a search of the maker's site and the
// maker's links sit below. It opens from the main window (command 98, tab
// "Video"), and stand-alone with "-suite" and "-extsuite [category]".
#pragma once

#include <windows.h>

#include "product/LSuiteCatalog.h"
#include "ui/window/LDialog.h"

// Control identifiers of dialog resource 41.
enum : UINT {
  L_SUITE_PRODUCT_LIST = 104,
  L_SUITE_SEPARATOR = 105,
  L_SUITE_FEATURED_LIST = 106,
  L_SUITE_TABS = 107,
  L_SUITE_SEARCH_EDIT = 113,
  L_SUITE_SEARCH = 114,
  L_SUITE_MORE_LINK = 121,
  L_SUITE_NEWSLETTER_LINK = 124,
  L_SUITE_SITE_ICON = 128,
};

class LSuiteLauncherDialog : public LDialog {
 public:
  // category: the tab to show (null or empty: the stored "SelectedTab");
  // standAlone: no editor runs beside it.
  LSuiteLauncherDialog(const wchar_t* category, bool standAlone);
  ~LSuiteLauncherDialog() override;

  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The tab shown and the lists of it.
  const wchar_t* SelectedTab() const;
  const LSuiteList& List() const { return list_; }
  // Launches the task's product: counted, installed when missing, started.
  void LaunchTask(const LSuiteTask* task);

 private:
  void FillTabs();
  void FillLists();
  void OnProductClick(int index, int x);
  void DrawEntry(const DRAWITEMSTRUCT* item);

  wchar_t category_[64] = L"";
  bool standAlone_;
  HWND marker_ = nullptr;
  ULONGLONG opened_ = 0;
  HFONT bold_ = nullptr;
  LSuiteList list_;
};

// With a parent counts "oi", without "oe"; runs the launcher modally.
void OpenSuiteLauncher(HWND parent, const wchar_t* category);
// "-suite": the stand-alone launcher on the stored tab. Exit code 0.
int RunSuiteLauncherSwitch();
