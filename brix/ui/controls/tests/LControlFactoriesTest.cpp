/*
 * Each test builds a dialog, lets the control factories fill it and then inspects the live
 * windows: class, style bits, font, text and window properties. The factory calls sit in the
 * dialog's init callback, which must be set before Create runs; afterwards the controls are found
 * again by id alone. The dialogs are dark unless Create is passed true as its third argument, so
 * the expected styles are mostly those left after theming. Other tests cover effects beyond the
 * new control itself: styles changed on the dialog, a note that follows its button, trackbars
 * elsewhere in the process, and how a modal result becomes a bool.
 */
#include "ui/controls/LControlFactories.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "KFactoryDialog.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedCombo.h"

namespace {

using ktest::FactoryDialog;
// The styles in the table below all start from these two bits. The dark scroll bars are the one
// place where the finished window is expected to have lost WS_VISIBLE.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The buffer starts zeroed, so a null or dead handle gives an empty name and a failed comparison
// instead of garbage.
std::string ClassOf(HWND control) {
  char name[64] = {};
  GetClassNameA(control, name, 64);
  return name;
}

// Window styles are 32 bits wide; the narrowing lets them be compared with DWORD masks without
// sign or width mismatches.
DWORD StyleOf(HWND control) { return static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)); }
DWORD ExStyleOf(HWND control) { return static_cast<DWORD>(GetWindowLongPtrW(control, GWL_EXSTYLE)); }

// Walks one table twice. The init callback makes the controls with ids counted up from 300 in
// table order, and the second pass restarts the count to find each one again. With 19 rows the ids
// run from 300 to 318, and the position of a row is the only link between a case and its window.
TEST(ControlFactories, EachMakesItsClassWithItsStyleAndTheDialogsFont) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain pointer, which gives factories with different
    // parameter lists one common signature.
    HWND (*make)(LWindow*, UINT);
    const char* className;
    DWORD style;
    // Expected on the finished window, which need not be what the factory was passed: "static with
    // style" passes WS_EX_CLIENTEDGE and expects 0.
    DWORD exStyle;
    // Zero can serve as the marker because a real style here holds at least WS_CHILD.
    DWORD darkStyle;  // what the themer of a dark window made of it (0: the same)
  };
  // In the dark column the owner-draw type replaces the old type bits instead of joining them.
  // BS_AUTOCHECKBOX (3) gives way to BS_OWNERDRAW (0xB), while BS_MULTILINE lies outside the type
  // field and stays. Statics work alike: SS_CENTER is replaced by SS_OWNERDRAW, but SS_NOTIFY
  // survives.
  static const Case cases[] = {
      {"push", [](LWindow* w, UINT id) { return AddPushButton(w, L"Go", id); }, "Button",
       kChild | WS_TABSTOP | BS_CENTER, 0, kChild | WS_TABSTOP | BS_CENTER | BS_OWNERDRAW},
      {"check", [](LWindow* w, UINT id) { return AddCheckBox(w, L"Check", id); }, "Button",
       kChild | WS_TABSTOP | BS_MULTILINE | BS_AUTOCHECKBOX, 0, kChild | WS_TABSTOP | BS_MULTILINE | BS_OWNERDRAW},
      {"radio", [](LWindow* w, UINT id) { return AddRadioButton(w, L"Radio", id); }, "Button",
       kChild | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, kChild | WS_TABSTOP | BS_OWNERDRAW},
      {"group radio", [](LWindow* w, UINT id) { return AddGroupRadioButton(w, L"Radio", id); }, "Button",
       kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, kChild | WS_GROUP | WS_TABSTOP | BS_OWNERDRAW},
      {"group box", [](LWindow* w, UINT id) { return AddGroupBox(w, L"Group", id); }, "Button",
       kChild | WS_GROUP | BS_GROUPBOX, WS_EX_TRANSPARENT, kChild | WS_GROUP | BS_OWNERDRAW},
      {"icon button", [](LWindow* w, UINT id) { return AddOwnerDrawIconButton(w, id); }, "Button",
       kChild | WS_TABSTOP | BS_OWNERDRAW | BS_ICON, 0, 0},
      {"edit", [](LWindow* w, UINT id) { return AddEdit({kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE}, w, id); }, "Edit",
       kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0},
      {"read-only multi-line", [](LWindow* w, UINT id) { return AddReadOnlyMultilineEdit(w, id); }, "Edit",
       kChild | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_WANTRETURN, 0, 0},
      {"multi-line", [](LWindow* w, UINT id) { return AddMultilineEdit(w, id); }, "Edit",
       kChild | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, WS_EX_CLIENTEDGE, 0},
      {"label", [](LWindow* w, UINT id) { return AddStaticLabel(L"Label", w, id); }, "Static", kChild, 0,
       kChild | SS_OWNERDRAW},
      {"notify label", [](LWindow* w, UINT id) { return AddNotifyStaticLabel(L"Link", w, id); }, "Static",
       kChild | SS_NOTIFY, 0, kChild | SS_NOTIFY | SS_OWNERDRAW},
      {"static with style",
       [](LWindow* w, UINT id) { return AddStaticWithStyle({kChild | SS_CENTER, WS_EX_CLIENTEDGE}, L"x", w, id); },
       "Static", kChild | SS_CENTER, 0, kChild | SS_OWNERDRAW},
      {"etched", [](LWindow* w, UINT id) { return AddEtchedFrame(w, id); }, "Static", kChild | SS_ETCHEDFRAME,
       WS_EX_TRANSPARENT, kChild | SS_OWNERDRAW},
      {"etched opaque", [](LWindow* w, UINT id) { return AddEtchedFrameOpaque(w, id); }, "Static",
       kChild | SS_ETCHEDFRAME, 0, kChild | SS_OWNERDRAW},
      {"report list", [](LWindow* w, UINT id) { return AddReportListView(w, id); }, "SysListView32",
       kChild | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE, 0},
      {"tree", [](LWindow* w, UINT id) { return AddTreeView(kChild | TVS_HASLINES, w, id); }, "SysTreeView32",
       kChild | TVS_HASLINES, WS_EX_CLIENTEDGE, 0},
      {"trackbar", [](LWindow* w, UINT id) { return AddTrackbar(w, id); }, "msctls_trackbar32",
       kChild | TBS_NOTICKS | TBS_FIXEDLENGTH, 0, 0},
      // A dark bar hides under its drawn overlay.
      {"horizontal bar", [](LWindow* w, UINT id) { return AddHorizontalScrollBar(w, id); }, "ScrollBar",
       kChild | SBS_HORZ, 0, WS_CHILD | SBS_HORZ},
      {"vertical bar", [](LWindow* w, UINT id) { return AddVerticalScrollBar(w, id); }, "ScrollBar",
       kChild | SBS_VERT, 0, WS_CHILD | SBS_VERT},
  };
  FactoryDialog dialog;
  UINT id = 300;
  dialog.init = [&](FactoryDialog& d) {
    // A failed ASSERT returns from this lambda only, not from the test. The remaining rows are
    // then not made, and the second pass stops at the first missing item.
    for (const Case& c : cases) ASSERT_NE(c.make(&d, id++), nullptr) << c.name;
  };
  ASSERT_TRUE(dialog.Create(300, 200));
  // Fonts are compared by handle below, so a control must hold the dialog's own font object, not
  // one that merely looks the same.
  const LRESULT font = SendMessageW(dialog.Window(), WM_GETFONT, 0, 0);
  // The callback captured the counter by reference, so after Create it stands past the last row
  // and has to be set back.
  id = 300;
  for (const Case& c : cases) {
    const HWND control = dialog.Item(id++);
    ASSERT_NE(control, nullptr) << c.name;
    // Windows matches class names without regard to case, so the comparison does too.
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), c.className) << c.name;
    // The dialog is dark: the families with a themer are owner-drawn.
    EXPECT_EQ(StyleOf(control) & ~WS_CLIPSIBLINGS, c.darkStyle ? c.darkStyle : c.style) << c.name;
    // WS_EX_NOPARENTNOTIFY is masked out, as WS_CLIPSIBLINGS is above, so the table does not have
    // to list either bit.
    EXPECT_EQ(ExStyleOf(control) & ~WS_EX_NOPARENTNOTIFY, c.exStyle) << c.name;
    // Etched frames, bars and trackbars keep no font.
    const std::string kind = c.className;
    // Etched frames share the "Static" class with labels that do keep a font, so the type field
    // has to decide. It is taken from the table, since in the dark dialog the live type field of
    // an etched frame reads SS_OWNERDRAW.
    const bool keepsFont = kind != "msctls_trackbar32" && kind != "ScrollBar" &&
                           !(kind == "Static" && (c.style & SS_TYPEMASK) == SS_ETCHEDFRAME);
    if (keepsFont) {
      EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), font) << c.name;
    }
    RECT frame = {};
    GetWindowRect(control, &frame);
    EXPECT_EQ(frame.right - frame.left, 0) << c.name << ": placing is left to the caller";
  }
}

// Covers factories that make several windows or change the dialog as well, and the ids they hand
// out to the extra windows.
TEST(ControlFactories, CompoundControlsAndTheirSideEffects) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    // Sets the bit first so that its absence after Create is evidence: AddTabControl must have
    // cleared it. Otherwise a dialog that never had the bit would pass too.
    SetWindowLongPtrW(d.Window(), GWL_STYLE, GetWindowLongPtrW(d.Window(), GWL_STYLE) | WS_CLIPCHILDREN);
    // The id given goes to the up-down control and the edit takes the next one, 201. The style
    // pair is meant for the edit, which is why ES_NUMBER is looked for there.
    AddSpinEdit({kChild | ES_NUMBER, 0}, &d, 200);
    AddTabControl(&d, 210);
    AddComboBox(&d, 220);
    AddOkCancelHelpButtons(&d);
    AddIconStatic(&d, 230, 77);
  };
  ASSERT_TRUE(dialog.Create(300, 200));
  EXPECT_EQ(ClassOf(dialog.Item(200)), "msctls_updown32");
  EXPECT_EQ(StyleOf(dialog.Item(200)) & ~WS_CLIPSIBLINGS,
            kChild | WS_TABSTOP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK);
  EXPECT_EQ(ClassOf(dialog.Item(201)), "Edit");
  EXPECT_TRUE(StyleOf(dialog.Item(201)) & ES_NUMBER);
  EXPECT_FALSE(StyleOf(dialog.Window()) & WS_CLIPCHILDREN) << "the tab control's page controls must be drawn";
  const DWORD combo = StyleOf(dialog.Item(220));
  // The combo type fills the low two bits and CBS_DROPDOWNLIST is 3, both of them. A plain bit
  // test would also accept CBS_SIMPLE (1) or CBS_DROPDOWN (2), hence the comparison of the whole
  // field.
  EXPECT_EQ(combo & 3, DWORD(CBS_DROPDOWNLIST));
  // Whether the painter is available depends on the system, so the expectation is asked for at run
  // time and not fixed.
  EXPECT_EQ((combo & CBS_OWNERDRAWFIXED) != 0, DarkDropDownListAvailable())
      << "owner-drawn only where a painter draws the items";
  struct Button {
    UINT id;
    const wchar_t* text;
    bool isDefault;
  } const buttons[] = {{IDOK, L"OK", true}, {IDCANCEL, L"Cancel", false}, {IDHELP, L"Help", false}};
  for (const Button& b : buttons) {
    // Emptied for each button, so a missing one cannot pass on the text of the one before.
    wchar_t text[32] = {};
    GetWindowTextW(dialog.Item(b.id), text, 32);
    EXPECT_STREQ(text, b.text);
    // Owner-drawn in the dark dialog, the default button says so when asked.
    EXPECT_EQ((SendMessageW(dialog.Item(b.id), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0, b.isDefault) << b.id;
  }
  // The icon static asks for icon 77 of the program, which it does not hold:
  // the control exists all the same, without an icon.
  EXPECT_EQ(StyleOf(dialog.Item(230)) & SS_TYPEMASK, DWORD(SS_ICON));
}

// The counterpart of the dark case: true as Create's third argument gives the plain window. Apart
// from the two masked bits the whole style is compared, so a stray CBS_OWNERDRAWFIXED would fail
// here.
TEST(ControlFactories, AComboBoxIsAPlainDropDownListInAPlainWindow) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) { AddComboBox(&d, 220); };
  ASSERT_TRUE(dialog.Create(200, 100, true));
  // The system may move the combo's scroll bar style to its list.
  EXPECT_EQ(StyleOf(dialog.Item(220)) & ~(WS_CLIPSIBLINGS | WS_VSCROLL), kChild | WS_TABSTOP | CBS_DROPDOWNLIST);
}

// Holds only under Wine, so the first assertion ends the test on other systems. Three links are
// made, with a note, with an empty one and with a null one; only the first may get a label, whose
// id is the link's plus 1000, and the subclass that keeps the two together.
TEST(ControlFactories, ACommandLinkUnderWineIsARadioButtonWhoseNoteFollowsIt) {
  ASSERT_TRUE(IsRunningUnderWine());
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    AddCommandLink(&d, 400, L"Caption", L"A longer note");
    AddCommandLink(&d, 410, L"Alone", L"");
    AddCommandLink(&d, 420, L"No note", nullptr);
  };
  ASSERT_TRUE(dialog.Create(400, 300));
  const HWND link = dialog.Item(400);
  // A themed radio button in the dark dialog.
  EXPECT_EQ(StyleOf(link) & ~WS_CLIPSIBLINGS, kChild | WS_TABSTOP | BS_TOP | BS_OWNERDRAW);
  // The type bits of the live style now read BS_OWNERDRAW, so the kind of button can be told only
  // from this property.
  EXPECT_EQ(GetPropW(link, L"Style"), reinterpret_cast<HANDLE>(BS_AUTORADIOBUTTON));
  const HWND note = dialog.Item(1400);
  ASSERT_NE(note, nullptr);
  wchar_t text[64] = {};
  GetWindowTextW(note, text, 64);
  EXPECT_STREQ(text, L"A longer note");
  // An empty and a null note must come to the same result: a lone button.
  for (UINT id : {410u, 420u}) {
    EXPECT_EQ(dialog.Item(id + 1000), nullptr) << id << ": no label without a note";
    EXPECT_EQ(GetPropW(dialog.Item(id), L"DialogParent"), nullptr) << id << ": not subclassed";
  }
  // The property stores an untyped pointer. The cast picks the LWindow part of the dialog, the
  // address that has to match whoever reads the property back as an LWindow.
  EXPECT_EQ(GetPropW(link, L"DialogParent"), static_cast<LWindow*>(&dialog));
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropW(link, L"ControlId")), 400u);
  EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropW(link, L"SubControlId")), 1400u);

  // Placed as a layout places it: the note takes the lower part of the
  // cell, indented, and the button keeps 10 dialog units of height.
  const HWND window = dialog.Window();
  // Only the button is moved; the note must follow by itself. If 12 units across were 18 pixels
  // and 17 units down were 28, the note would land at (38, 58) with a size of 182 by 52, ending at
  // the cell's own right and bottom edges, 220 and 110.
  SetWindowPos(link, nullptr, 20, 30, 200, 80, SWP_NOZORDER | SWP_NOACTIVATE);
  const int dx = DlgUnitsToPixelsX(window, 12), dy = DlgUnitsToPixelsY(window, 17);
  RECT noteFrame = {}, linkFrame = {};
  GetWindowRect(note, &noteFrame);
  // A RECT is two POINTs in a row, hence the count of 2. The mapping turns screen coordinates into
  // the dialog's client coordinates, the ones SetWindowPos was given.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&noteFrame), 2);
  GetWindowRect(link, &linkFrame);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&linkFrame), 2);
  EXPECT_EQ(noteFrame.left, 20 + dx);
  EXPECT_EQ(noteFrame.top, 30 + dy);
  EXPECT_EQ(noteFrame.right - noteFrame.left, 200 - dx);
  EXPECT_EQ(noteFrame.bottom - noteFrame.top, 80 - dy);
  EXPECT_EQ(linkFrame.left, 20);
  EXPECT_EQ(linkFrame.right - linkFrame.left, 200);
  EXPECT_EQ(linkFrame.bottom - linkFrame.top, DlgUnitsToPixelsY(window, 10));

  DestroyWindow(link);
  EXPECT_EQ(GetPropW(link, L"DialogParent"), nullptr);
}

// The background brush belongs to the window class, so changing it for one trackbar would change
// it for each trackbar of that class in the process. The class value is therefore read through two
// unrelated windows, one older and one newer than the dialog's own.
TEST(ControlFactories, ATrackbarLeavesTheOtherTrackbarsOfTheProcessAlone) {
  // A trackbar of some other window, made before and after ours.
  const HWND other = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_POPUP, 0, 0, 100, 30, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  const ULONG_PTR classBrush = GetClassLongPtrW(other, GCLP_HBRBACKGROUND);
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) { AddTrackbar(&d, 500); };
  ASSERT_TRUE(dialog.Create(200, 100));
  const HWND ours = dialog.Item(500);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(GetClassLongPtrW(other, GCLP_HBRBACKGROUND), classBrush);
  const HWND later = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_POPUP, 0, 0, 100, 30, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetClassLongPtrW(later, GCLP_HBRBACKGROUND), classBrush);
  // Ours is not erased with that brush, and a second install is refused.
  const HDC dc = GetDC(ours);
  // A nonzero answer tells Windows that the background is dealt with, so nothing more is filled
  // in.
  EXPECT_EQ(SendMessageW(ours, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  ReleaseDC(ours, dc);
  EXPECT_FALSE(TrackbarSkipErase(ours));
  // A thumb length can be set only on a trackbar with TBS_FIXEDLENGTH, one of the styles the table
  // above expects.
  EXPECT_EQ(SendMessageW(ours, TBM_GETTHUMBLENGTH, 0, 0), 20);
  DestroyWindow(other);
  DestroyWindow(later);
}

// No control 77 is made here: the item is looked up among the box's own items, so it can be found
// without a window behind it.
TEST(ControlFactories, AppendControlItemAddsAControlItem) {
  FactoryDialog dialog;
  ASSERT_TRUE(dialog.Create(100, 100));
  LLayoutBox box(&dialog);
  AppendControlItem(&box, 77, LLayoutItemSpec::Make(10, 10));
  box.Finish();
  LLayoutItem* item = box.FindById(77);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetId(), 77);
}

TEST(ControlFactories, ResourceRunnersAnswerTrueOnlyForOk) {
  // Closes itself as soon as it is shown, with the code the case chose; a modal run would
  // otherwise wait for a user.
  struct Ending : LDialog {
    INT_PTR code = 0;
    // Recorded inside OnInitDialog, because the dialog is over by the time the runner returns.
    bool themedAtInit = false;
    void OnInitDialog() override { themedAtInit = Themed(); }
    void OnShown() override { EndModal(code); }
  };
  // IDOK alone counts as success. Code 7 shows that the runner does not simply turn any nonzero
  // code into true.
  struct Case {
    INT_PTR code;
    bool byName;
    bool result;
  } const cases[] = {{IDOK, false, true}, {IDCANCEL, false, false}, {7, false, false},
                     {IDOK, true, true},  {IDCANCEL, true, false}};
  for (const Case& c : cases) {
    Ending dialog;
    dialog.code = c.code;
    // Both branches load template 101. MAKEINTRESOURCEW packs the number into the name parameter,
    // so no named template is needed.
    const bool result = c.byName ? LDialog::RunTemplateName(&dialog, nullptr, MAKEINTRESOURCEW(101))
                                 : LDialog::RunFromResource(&dialog, nullptr, 101);
    EXPECT_EQ(result, c.result) << c.code << " " << c.byName;
    EXPECT_TRUE(dialog.themedAtInit) << "the runner cleared the flag, WM_INITDIALOG set it again";
  }
  LDialog empty;
  ASSERT_TRUE(LDialog::CreateModelessEmpty(&empty, nullptr));
  const DWORD style = StyleOf(empty.Window());
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared in
  // full and not just tested for nonzero.
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(GetWindow(empty.Window(), GW_CHILD), nullptr) << "no controls";
  // No modal loop ends this dialog, so the test has to destroy it.
  DestroyWindow(empty.Window());
}

}  // namespace
