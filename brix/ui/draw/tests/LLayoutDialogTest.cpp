// Layout boxes in real dialogs under the test display: the dialog lays its
// controls out through its root box when it is resized, and the controls'
// rectangles are read back from the windows.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/window/LDialog.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

// A control's rectangle in its dialog's client area.
RECT ItemRect(HWND dialog, int id) {
  RECT r = {};
  const HWND control = GetDlgItem(dialog, id);
  if (!control) return r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool ItemShown(HWND dialog, int id) { return (GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// x, y, width, height of a rectangle, for comparing.
struct Box {
  int x, y, w, h;
  bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}
Box BoxOf(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

enum { kLabel = 100, kEdit = 101, kDetails = 102 };

// A label, an edit that takes the spare width and a details text that hides
// below size factor 1.0, over the standard button row; laid out again on
// every size change.
class KFormDialog : public LDialog, public LSizeSink {
 public:
  int unit = 0;  // 4 horizontal dialog units: a character
  int rowHeight = 0;

  void OnInitDialog() override {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    CreateChildControl(this, L"Static", L"Name", kLabel, child, 0);
    CreateChildControl(this, L"Edit", L"", kEdit, child | WS_BORDER | ES_AUTOHSCROLL, 0);
    CreateChildControl(this, L"Static", L"Details", kDetails, child, 0);
    CreateChildControl(this, L"Button", L"OK", 1, child | BS_DEFPUSHBUTTON, 0);
    CreateChildControl(this, L"Button", L"Cancel", 2, child, 0);
    CreateChildControl(this, L"Button", L"Help", 9, child, 0);
    unit = DlgUnitsToPixelsX(Window(), 4);
    rowHeight = DlgUnitsToPixelsY(Window(), 12);
    LLayoutBox& root = RootBox();
    root.AddControlSized(kLabel, 10 * unit, rowHeight);
    root.AddControlStretch(kEdit, 30 * unit, rowHeight, 100, 0);
    root.AddControlSized(kDetails, 25 * unit, rowHeight);
    root.SetColumnThreshold(2, 1.0);
    root.AddStretchRow();
    root.AddButtonRow(true);
    AddMessageHandler(Hooks(), WM_SIZE, &RelayoutOnSizeHook, reinterpret_cast<INT_PTR>(static_cast<LSizeSink*>(this)));
  }
  void Layout(int width, int height) override { LayoutContent(0, 0, width, height); }
};

// Resizes the window so that its client area is width x height and answers
// the client size it got.
SIZE ResizeClient(HWND window, int width, int height) {
  RECT outer = {}, client = {};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int dx = (outer.right - outer.left) - client.right;
  const int dy = (outer.bottom - outer.top) - client.bottom;
  SetWindowPos(window, nullptr, 0, 0, width + dx, height + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

TEST(LayoutDialog, SizeFactorFollowsTheDialogFont) {
  LDialog dialog;
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  const int u = DlgUnitsToPixelsX(dialog.Window(), 4);
  ASSERT_GT(u, 0);
  struct Case {
    int characters;
    double factor;
  } const cases[] = {{30, 0.3}, {31, 0.6}, {60, 0.6}, {61, 1.0}, {100, 1.0}, {101, 1.25}, {125, 1.25}, {126, 1.5}};
  for (const Case& c : cases) {
    EXPECT_EQ(dialog.RootBox().SizeFactor(&dialog, c.characters * u), c.factor) << c.characters;
    EXPECT_EQ(dialog.RootBox().SizeFactor(&dialog, c.characters * u + u - 1), c.factor) << c.characters;
  }
  DestroyWindow(dialog.Window());
}

TEST(LayoutDialog, ResizedDialogLaysItsControlsOutByItsRootBox) {
  KFormDialog dialog;
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  const HWND window = dialog.Window();
  const int u = dialog.unit;
  ASSERT_GT(u, 0);
  const int sixty = CharsToPixelsX(window, 60.0f);  // the button row's minimum
  const int buttonWidth = CharsToPixelsX(window, 12.0f);
  const int helpWidth = DlgUnitsToPixelsX(window, 50);
  const int buttonHeight = DlgUnitsToPixelsY(window, 14);
  const int gap = DlgUnitsToPixelsX(window, 4);
  const int marginX = DlgUnitsToPixelsX(window, 7);
  const int marginY = DlgUnitsToPixelsY(window, 7);
  ASSERT_GE(65 * u, sixty) << "the first row sets the width at full size";

  struct Case {
    const char* name;
    int characters;
    bool details;  // the third column shows
    bool wideButtons;
  } const cases[] = {
      {"full size", 80, true, true},
      // Factor 1.0 but too narrow for 65 characters: the details column hides.
      {"details hidden", 62, false, true},
      // Factor 0.6 and under the button row's 60 characters: narrow buttons.
      {"narrow buttons", 50, false, false},
      {"full size again", 90, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SIZE client = ResizeClient(window, c.characters * u + u / 2, 300);
    const int w = client.cx;
    const int h = client.cy;
    ASSERT_EQ(w / u, c.characters) << "the window has the width asked for";

    // First row: label, edit, details; the edit takes the spare width.
    const int minimum = c.details ? 65 * u : (sixty > 40 * u && c.wideButtons ? sixty : 40 * u);
    const int editWidth = 30 * u + (w > minimum ? w - minimum : 0);
    EXPECT_EQ(BoxOf(ItemRect(window, kLabel)), (Box{0, 0, 10 * u, dialog.rowHeight}));
    EXPECT_EQ(BoxOf(ItemRect(window, kEdit)), (Box{10 * u, 0, editWidth, dialog.rowHeight}));
    EXPECT_EQ(ItemShown(window, kDetails), c.details);
    if (c.details) {
      EXPECT_EQ(BoxOf(ItemRect(window, kDetails)), (Box{w - 25 * u, 0, 25 * u, dialog.rowHeight}));
    }

    // The button row along the bottom, inside its margins.
    const int top = h - marginY - buttonHeight;
    Box expected[3];  // OK, Cancel, Help
    if (c.wideButtons) {
      const int helpX = w - marginX - helpWidth;
      const int cancelX = helpX - gap - buttonWidth;
      expected[2] = {helpX, top, helpWidth, buttonHeight};
      expected[1] = {cancelX, top, buttonWidth, buttonHeight};
      expected[0] = {cancelX - gap - buttonWidth, top, buttonWidth, buttonHeight};
    } else {
      // Three stretching buttons (weight 33 each) and two gaps share the
      // inner width.
      const int extra = w - 2 * marginX - 2 * gap;
      const int edges[6] = {
          0, extra * 33 / 99, gap + extra * 33 / 99, gap + extra * 66 / 99, 2 * gap + extra * 66 / 99, 2 * gap + extra};
      for (int i = 0; i < 3; ++i)
        expected[i] = {marginX + edges[2 * i], top, edges[2 * i + 1] - edges[2 * i], buttonHeight};
    }
    const int ids[3] = {1, 2, 9};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(BoxOf(ItemRect(window, ids[i])), expected[i]) << "button " << ids[i];
  }
  DestroyWindow(window);
}

TEST(LayoutDialog, ButtonRowVariantsShareTheNarrowWidth) {
  struct Case {
    bool withHelp;
    int extra;
    std::vector<int> ids;  // left to right
    int weight;            // of each button when narrow
  } const cases[] = {
      {true, 0, {1, 2, 9}, 33},
      {false, 0, {1, 2}, 50},
      {false, 3, {3, 1, 2}, 33},
      {true, 3, {3, 1, 2, 9}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.withHelp << " " << c.extra);
    LDialog dialog;
    ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
    const HWND window = dialog.Window();
    for (int id : {1, 2, 3, 9}) CreateChildControl(&dialog, L"Button", L"", id, WS_CHILD | WS_VISIBLE, 0);
    dialog.RootBox().AddButtonRow(c.withHelp, c.extra);
    const int u = DlgUnitsToPixelsX(window, 4);
    const int buttonWidth = CharsToPixelsX(window, 12.0f);
    const int gap = DlgUnitsToPixelsX(window, 4);
    const int marginX = DlgUnitsToPixelsX(window, 7);
    const int count = static_cast<int>(c.ids.size());

    // Wide: right-aligned, Help 50 dialog units wide.
    const int wide = 80 * u;
    dialog.LayoutContent(0, 0, wide, 200);
    int right = wide - marginX;
    for (int i = count - 1; i >= 0; --i) {
      const int width = c.ids[i] == 9 ? DlgUnitsToPixelsX(window, 50) : buttonWidth;
      const RECT r = ItemRect(window, c.ids[i]);
      EXPECT_EQ(r.right, right) << c.ids[i];
      EXPECT_EQ(r.right - r.left, width) << c.ids[i];
      right -= width + gap;
    }

    // Narrow (under 60 characters): buttons of equal weight between gaps.
    const int narrow = 40 * u;
    dialog.LayoutContent(0, 0, narrow, 200);
    const int extra = narrow - 2 * marginX - (count - 1) * gap;
    const int total = count * c.weight;
    for (int i = 0; i < count; ++i) {
      const int left = i * gap + extra * (i * c.weight) / total;
      const int end = i * gap + extra * ((i + 1) * c.weight) / total;
      const RECT r = ItemRect(window, c.ids[i]);
      EXPECT_EQ(r.left, marginX + left) << c.ids[i];
      EXPECT_EQ(r.right, marginX + end) << c.ids[i];
    }
    DestroyWindow(window);
  }
}

TEST(LayoutDialog, SpinAndComboItemsPlaceTheirControlPairs) {
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);
  LDialog dialog;
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  // Plain controls: shown and hidden as they are (the themed show helper
  // shows an up-down control's drawn replacement instead).
  DisableDarkTheme(&dialog);
  const HWND window = dialog.Window();
  const DWORD child = WS_CHILD | WS_VISIBLE;
  ASSERT_TRUE(CreateChildControl(&dialog, UPDOWN_CLASSW, L"", 200, child, 0));
  ASSERT_TRUE(CreateChildControl(&dialog, L"Edit", L"1", 201, child | WS_BORDER, 0));
  ASSERT_TRUE(CreateChildControl(&dialog, L"ComboBox", L"", 300, child | CBS_DROPDOWNLIST, 0));
  SendDlgItemMessageW(window, 300, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"One"));

  LLayoutBox box(&dialog);
  box.SetFreeStanding(false);
  box.AddSpinControl(200, LLayoutItemSpec::Make(100, 40));
  box.AddComboControl(300, LLayoutItemSpec::Make(120, 40));
  box.MeasureFor(1.0);
  box.Place(&dialog, 10, 20, 220, 40);

  const int arrows = GetSystemMetrics(SM_CXVSCROLL);
  const int spinHeight = DlgUnitsToPixelsY(window, 12) + 2;
  EXPECT_EQ(BoxOf(ItemRect(window, 201)), (Box{10, 20, 100 - arrows, spinHeight}));
  EXPECT_EQ(BoxOf(ItemRect(window, 200)), (Box{10 + 100 - arrows, 20, arrows, spinHeight}));
  const RECT combo = ItemRect(window, 300);
  EXPECT_EQ(combo.left, 110);
  EXPECT_EQ(combo.top, 21) << "one pixel into its cell";
  EXPECT_EQ(combo.right - combo.left, 120);
  if (ComboNeedsListHeight()) {
    // Here the height asked for is the closed box and its open list
    // together: at least 96 pixels.
    RECT dropped = {};
    SendDlgItemMessageW(window, 300, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_GE(combo.bottom - combo.top + dropped.bottom - dropped.top, L_COMBO_MIN_LIST_HEIGHT);
    // Without the rule the list gets what remains of the row's height.
    SetWindowPos(GetDlgItem(window, 300), nullptr, 0, 0, 120, 40, SWP_NOMOVE | SWP_NOZORDER);
    RECT plain = {};
    SendDlgItemMessageW(window, 300, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&plain));
    EXPECT_LT(plain.bottom - plain.top, dropped.bottom - dropped.top);
  }

  // Hiding the spin item hides both of its controls.
  box.Show(&dialog, false);
  EXPECT_FALSE(ItemShown(window, 200));
  EXPECT_FALSE(ItemShown(window, 201));
  EXPECT_FALSE(ItemShown(window, 300));
  box.Show(&dialog, true);
  EXPECT_TRUE(ItemShown(window, 200) && ItemShown(window, 201) && ItemShown(window, 300));
  DestroyWindow(window);
}

}  // namespace
