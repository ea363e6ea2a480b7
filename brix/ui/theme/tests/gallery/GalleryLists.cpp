// The lists section of the themed gallery: a tab strip, a trackbar, a report
// list with more rows than fit, a tree and a status bar, with the colours a
// user should see in each state.
#include "LThemedGallery.h"

#include <commctrl.h>

#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedListView.h"
#include "ui/theme/LThemedStatusBar.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedTrackbar.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The sections share one dialog and AddControl refuses an id already in use, so these must stay
// apart from the ids of the other sections.
constexpr UINT kTabs = 3001, kTrackbar = 3002, kList = 3003, kTree = 3004, kStatus = 3005;

void AddTabs(HWND tab) {
  // Three tabs of one width: the control's centre, where the pointer goes
  // for the hot and pressed states, lies on the middle one.
  SendMessageW(tab, TCM_SETITEMSIZE, 0, MAKELPARAM(80, 22));
  const wchar_t* const names[] = {L"Scene", L"Layers", L"Audio"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(names[i]);
    SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
  }
}

// The columns take 100 + 80 = 180 pixels of a list 280 wide, which leaves bare field to their
// right for the probes at x = 220. Twenty rows are more than a height of 100 can show.
void FillList(HWND list) {
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 100;
  column.pszText = const_cast<wchar_t*>(L"Name");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.cx = 80;
  column.pszText = const_cast<wchar_t*>(L"Size");
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 20; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // Each index equals the number of rows already there, so every row is appended.
    item.iItem = i;
    item.pszText = const_cast<wchar_t*>(L"Clip");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

void FillTree(HWND tree) {
  TVINSERTSTRUCTW insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<wchar_t*>(L"Composition");
  // The handle of the root is needed twice: as the parent of the three children and to expand the
  // branch.
  const auto root = reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  insert.hParent = root;
  for (const wchar_t* name : {L"Camera", L"Light", L"Title"}) {
    insert.item.pszText = const_cast<wchar_t*>(name);
    SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
  }
  // Expanding comes last, because an item without children has nothing to expand.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
}

}  // namespace

void AddListSection(LThemedGallery& gallery) {
  gallery.BeginSection("lists", 300, 340);

  const HWND tab = gallery.AddControl(WC_TABCONTROLW, nullptr, kChild | WS_CLIPSIBLINGS | TCS_FIXEDWIDTH, 0, kTabs, 10,
                                      10, 280, 26, &ThemeTabControl);
  // AddControl has already run the themer, so the tabs go into a themed control. The probes below
  // are recorded even if the control was not made; Describe then marks them as not found.
  if (tab) AddTabs(tab);
  gallery.Probe("selected tab", kTabs, L_GALLERY_ENABLED, 10, 8, L_DARK_BACKGROUND);
  // With tabs 80 wide, x = 10 falls on the first tab and x = 110 on the middle one.
  gallery.Probe("other tab", kTabs, L_GALLERY_ENABLED, 110, 8, L_DARK_LIGHT_LINE);
  gallery.Probe("hot tab", kTabs, L_GALLERY_HOT, 110, 8, L_DARK_HOT_TAB);
  // A press in the centre of the strip selects the middle tab, so it must take the colour of a
  // selected tab.
  gallery.Probe("clicked tab", kTabs, L_GALLERY_PRESSED, 110, 8, L_DARK_BACKGROUND);

  const HWND trackbar = gallery.AddControl(TRACKBAR_CLASSW, nullptr, kChild | TBS_NOTICKS, 0, kTrackbar, 10, 50, 280,
                                           30, &ThemeTrackbar);
  if (trackbar) {
    SendMessageW(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    // Position 90 of 100 puts the thumb near the right end and leaves the left part of the channel
    // free for the probe.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, 90);
    RECT channel = {};
    // The control is asked where its channel lies rather than the place being assumed; these
    // probes are therefore recorded only if the trackbar exists.
    SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The classic channel's dark outline just above it, far from the thumb.
    gallery.Probe("channel outline", kTrackbar, L_GALLERY_ENABLED, channel.left + 30, channel.top - 1,
                  RGB(0x20, 0x20, 0x20));
    gallery.Probe("trackbar ground", kTrackbar, L_GALLERY_ENABLED, 2, 1, L_DARK_BACKGROUND);
  }

  const HWND list = gallery.AddControl(WC_LISTVIEWW, nullptr, kChild | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
                                       kList, 10, 90, 280, 100, &ThemeReportListView);
  if (list) FillList(list);
  gallery.Probe("list field", kList, L_GALLERY_ENABLED, 220, 40, L_DARK_FIELD);
  gallery.Probe("disabled list field", kList, L_GALLERY_DISABLED, 220, 40, L_DARK_FIELD);
  // x = 90 is still inside the first column, which is 100 wide, but to the right of its short
  // caption.
  gallery.Probe("header face", kList, L_GALLERY_ENABLED, 90, 8, 0x4E4E4E, 12);

  const HWND tree = gallery.AddControl(WC_TREEVIEWW, nullptr,
                                       kChild | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                       WS_EX_CLIENTEDGE, kTree, 10, 200, 280, 90, &ThemeTreeView);
  if (tree) FillTree(tree);
  gallery.Probe("tree field", kTree, L_GALLERY_ENABLED, 240, 30, L_DARK_FIELD);

  // Without CCS_NOPARENTALIGN and CCS_NORESIZE a status bar moves itself to the bottom edge of its
  // parent and takes its width, and the rectangle given here would not hold.
  const HWND status = gallery.AddControl(STATUSCLASSNAMEW, nullptr,
                                         WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE, 0, kStatus, 10, 305,
                                         280, 22);
  if (status) {
    // These are the right edges of the parts: the first ends at 140, and -1 lets the second run to
    // the end of the bar.
    const int edges[2] = {140, -1};
    SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    InstallThemedStatusBar(status, &gallery);
    // A status bar sends WM_DRAWITEM for owner-drawn parts to its parent, so the handler goes into
    // the gallery's hooks, with the bar's handle as its user value.
    AddMessageHandler(gallery.Hooks(), WM_DRAWITEM, &DrawThemedStatusPart, reinterpret_cast<INT_PTR>(status));
    SetThemedStatusText(status, 0, L"Ready");
    SetThemedStatusText(status, 1, L"Frame 12");
  }
  gallery.Probe("status ground", kStatus, L_GALLERY_ENABLED, 120, 11, L_DARK_FIELD);
}
