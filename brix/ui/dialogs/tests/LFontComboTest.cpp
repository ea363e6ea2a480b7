/*
 * Exercises the font list in three stages: the name filter and its linked lists alone, a real
 * combo box filled from the system, and single items drawn into a bitmap. The first stage needs no
 * window. The other two put a combo box on a shown dialog before they call InitFontCombo, which is
 * given just the dialog and so has to find the control there. The LFontLists object outlives the
 * filling, because its symbol list is asked again about the names read back from the control.
 */
#include "ui/dialogs/LFontCombo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../draw/tests/KCustomWindowFixture.h"

namespace {

// Follows the next links from the head, so the vector keeps the list's own order and a null head
// gives an empty vector.
std::vector<std::wstring> Names(const LFontNameNode* node) {
  std::vector<std::wstring> out;
  for (; node; node = node->next) out.push_back(node->name);
  return out;
}

TEST(FontCombo, WhichFamiliesAreListed) {
  LFontLists lists;
  const struct {
    const wchar_t* name;
    const wchar_t* script;
    DWORD type;
    bool taken;
    const char* what;
  } cases[] = {
      {L"Verdana", L"Western", TRUETYPE_FONTTYPE, true, "a TrueType family"},
      {L"@Verdana", L"Western", TRUETYPE_FONTTYPE, false, "a vertical face"},
      {L".Hidden", L"Western", TRUETYPE_FONTTYPE, false, "a hidden face"},
      {L"Courier", L"Western", RASTER_FONTTYPE, false, "a raster font"},
      {L"Modern", L"OEM/DOS", DEVICE_FONTTYPE, false, "a device font"},
      {L"Verdana", L"Cyrillic", TRUETYPE_FONTTYPE, false, "the same family under another character set"},
      {L"verdana", L"Greek", TRUETYPE_FONTTYPE, false, "names compare without case"},
      {L"Wingdings", L"Symbol", TRUETYPE_FONTTYPE, true, "a symbol family"},
      {L"arial", L"Western", TRUETYPE_FONTTYPE, true, ""},
      {L"", L"Western", TRUETYPE_FONTTYPE, false, "no name"},
  };
  // One list takes the rows in order, and the order matters: the Cyrillic and Greek rows are
  // refused because the first row has already added Verdana.
  for (const auto& c : cases) EXPECT_EQ(lists.AddFamily(c.name, c.script, c.type), c.taken) << c.what;
  // The families went in as Verdana, Wingdings, arial. Comparing without case puts arial first,
  // whereas comparing character codes would put the lower-case name last.
  lists.Sort();
  EXPECT_EQ(Names(lists.all), (std::vector<std::wstring>{L"arial", L"Verdana", L"Wingdings"}));
  // A symbol family sits in both lists, so it counts among all the families as well.
  EXPECT_EQ(Names(lists.symbols), (std::vector<std::wstring>{L"Wingdings"}));
  EXPECT_TRUE(lists.IsSymbol(L"wingdings"));
  EXPECT_FALSE(lists.IsSymbol(L"Verdana"));
  lists.Clear();
  EXPECT_EQ(lists.Count(), 0);
  EXPECT_EQ(lists.symbols, nullptr);
}

// The last parameter carries the address of a bool. The flag is only ever raised, so a later font
// of another type can't undo it, and returning 1 keeps the enumeration going.
int CALLBACK FindTrueType(const LOGFONTW*, const TEXTMETRICW*, DWORD type, LPARAM found) {
  if (type & TRUETYPE_FONTTYPE) *reinterpret_cast<bool*>(found) = true;
  return 1;
}

// The families the system has, in a real combo box of a shown dialog.
TEST(FontCombo, ListsTheSystemsTrueTypeFamiliesOnce) {
  ktest::ShownDialog shown(false, 320, 200);
  DisableDarkTheme(&shown.dialog);
  const HWND combo = CreateChildControl(&shown.dialog, L"ComboBox", L"", L_FONT_COMBO_ID,
                                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                                            CBS_HASSTRINGS,
                                        0);
  ASSERT_NE(combo, nullptr);
  // For a drop-down combo box the height of 300 includes the opened list, not just the closed
  // field.
  SetWindowPos(combo, nullptr, 10, 10, 250, 300, SWP_NOZORDER);
  LFontLists lists;
  ASSERT_TRUE(InitFontCombo(&lists, &shown.dialog));
  const int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  ASSERT_GT(count, 0) << "Wine lists the machine's TrueType fonts";
  EXPECT_EQ(count, lists.Count());
  std::set<std::wstring> seen;
  std::wstring previous;
  const HDC dc = GetDC(nullptr);
  for (int i = 0; i < count; ++i) {
    // CB_GETLBTEXT takes no buffer size, so the array has to be large enough beforehand; a face
    // name has at most LF_FACESIZE characters with its terminator.
    wchar_t name[LF_FACESIZE * 2] = {};
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
    ASSERT_NE(name[0], L'@') << "no vertical faces";
    ASSERT_TRUE(seen.insert(name).second) << "listed once";
    if (i) {
      EXPECT_LE(_wcsicmp(previous.c_str(), name), 0) << "sorted";
    }
    previous = name;
    // The item data marks the symbol families with 1 and the others with 0.
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, i, 0), lists.IsSymbol(name) ? 1 : 0);
    LOGFONTW query = {};
    query.lfCharSet = DEFAULT_CHARSET;
    // The structure was zeroed, so copying at most LF_FACESIZE - 1 characters leaves a terminator
    // in place.
    wcsncpy(query.lfFaceName, name, LF_FACESIZE - 1);
    bool trueType = false;
    EnumFontFamiliesExW(dc, &query, &FindTrueType, reinterpret_cast<LPARAM>(&trueType), 0);
    EXPECT_TRUE(trueType) << "a TrueType family";
  }
  ReleaseDC(nullptr, dc);

  // Each item draws in its own face: the selected one paints.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  RedrawWindow(combo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // A second fill has to replace the items; if it appended them, the count would double.
  EXPECT_EQ(FillFontCombo(&lists, &shown.dialog), count) << "filling again lists the same families";
  EXPECT_EQ(FillFontCombo(&lists, nullptr), -1);
}

// One item drawn into a bitmap: the background of its state, and its name in
// some other colour.
TEST(FontCombo, ItemColoursFollowTheStateAndTheTheme) {
  for (const bool dark : {false, true}) {
    ktest::ShownDialog shown(dark, 320, 200);
    if (!dark) DisableDarkTheme(&shown.dialog);
    // The expected colours below depend on this state, so a pass whose theme didn't take effect
    // stops here.
    ASSERT_EQ(shown.dialog.Themed(), dark);
    const HWND combo = CreateChildControl(&shown.dialog, L"ComboBox", L"", L_FONT_COMBO_ID,
                                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                                              CBS_HASSTRINGS,
                                          0);
    ASSERT_NE(combo, nullptr);
    LFontLists lists;
    ASSERT_TRUE(InitFontCombo(&lists, &shown.dialog));
    ASSERT_GT(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    const struct {
      UINT state;
      COLORREF light, darkColour;
      const char* what;
    } cases[] = {
        {0, GetSysColor(COLOR_WINDOW), 0x303030, "plain"},
        {ODS_SELECTED, GetSysColor(COLOR_HIGHLIGHT), 0x303030, "selected"},
        {ODS_DISABLED, GetSysColor(COLOR_WINDOW), 0x303030, "disabled"},
        {ODS_COMBOBOXEDIT, GetSysColor(COLOR_WINDOW), 0x303030, "the closed field"},
    };
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's context, because a new memory context holds a
    // monochrome bitmap and one compatible with it would lose the colours.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 240, 24);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    for (const auto& c : cases) {
      DRAWITEMSTRUCT item = {};
      item.CtlType = ODT_COMBOBOX;
      item.CtlID = L_FONT_COMBO_ID;
      item.itemID = 0;
      item.itemState = c.state;
      item.hwndItem = combo;
      item.hDC = dc;
      item.rcItem = {0, 0, 240, 24};
      ASSERT_TRUE(DrawFontComboItem(&shown.dialog, &item)) << c.what;
      const COLORREF background = dark ? c.darkColour : c.light;
      EXPECT_EQ(GetPixel(dc, 1, 1), background) << c.what << (dark ? " dark" : " light");
      // The scan ends at the first pixel that differs from the background, which is enough to show
      // that something was drawn over it.
      bool text = false;
      for (int x = 0; x < 240 && !text; ++x)
        for (int y = 0; y < 24 && !text; ++y) text = GetPixel(dc, x, y) != background;
      EXPECT_TRUE(text) << c.what << ": the name is drawn";
    }
    DRAWITEMSTRUCT other = {};
    other.CtlID = 1001;
    other.hDC = dc;
    EXPECT_FALSE(DrawFontComboItem(&shown.dialog, &other)) << "another control";
    // The original bitmap goes back first, since a bitmap can't be deleted while it is selected
    // into a context.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
}

}  // namespace
