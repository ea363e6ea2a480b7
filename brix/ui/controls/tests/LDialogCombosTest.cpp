/*
 * Runs the combo helpers against real combo boxes in a test dialog, addressing them by dialog and
 * control id. The cases centre on results that are easily confused: item data equal to the error
 * value, a failed search against index 0, and text longer than the buffer. Two further tests put
 * two combos in one dialog, to show that separators and their hooks are kept per control and that
 * ComboBoxEx controls are served through their own messages.
 */
#include "ui/controls/LDialogCombos.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

#include "KControlDialog.h"
#include "ui/controls/LSubclassedControls.h"

namespace {

using ktest::ControlDialog;

// CB_GETITEMDATA returns CB_ERR (-1) on failure, which is also legal item data. Success therefore
// comes back as a bool and the data through a pointer, and the two rows with -1 in them must
// differ in exactly that.
TEST(DialogCombos, ItemDataTellsFailureFromZero) {
  ControlDialog dialog;
  dialog.Add(L"ComboBox", L"", 90, CBS_DROPDOWNLIST);
  EXPECT_EQ(ComboAddStringWithData(&dialog, L"zero", 90, 0), 0);
  EXPECT_EQ(ComboAddStringWithData(&dialog, L"minus one", 90, CB_ERR), 1);
  EXPECT_EQ(ComboAddStringWithData(&dialog, L"big", 90, LPARAM(0x123456789LL)), 2);
  struct Case {
    const char* what;
    int id, index;
    bool ok;
    LPARAM data;
  } const cases[] = {
      {"data 0", 90, 0, true, 0},
      {"data equal to the error value", 90, 1, true, CB_ERR},
      {"64-bit data", 90, 2, true, LPARAM(0x123456789LL)},
      {"index past the end", 90, 3, false, 0},
      {"negative index", 90, -1, false, 0},
      {"missing control", 99, 0, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 42 so that the failing rows prove something: a failed read must set the output to
    // 0, not leave it alone.
    LPARAM data = 42;
    EXPECT_EQ(ComboGetItemData(&dialog, c.id, c.index, &data), c.ok) << c.what;
    EXPECT_EQ(data, c.data) << c.what;
  }
  // Data of -1 is searched for like any other value and found at index 1; only a result of -1
  // means not found.
  EXPECT_EQ(ComboFindItemData(&dialog, 90, CB_ERR), 1);
  EXPECT_EQ(ComboFindItemData(&dialog, 90, 77), -1);
}

TEST(DialogCombos, FindSelectAndRead) {
  ControlDialog dialog;
  dialog.Add(L"ComboBox", L"", 91, CBS_DROPDOWNLIST);
  const wchar_t* const list[] = {L"alpha", L"beta", L"gamma", nullptr};
  ComboAddStrings(&dialog, list, 91);
  EXPECT_EQ(ComboGetCount(&dialog, 91), 3);
  struct Case {
    const wchar_t* text;
    // The index found and the selection afterwards differ on a miss: the search gives -1, while
    // the select call falls back to item 0. "bet" misses although "beta" is there, so the match is
    // on whole strings and not on prefixes.
    int found, selected;
  } const cases[] = {
      {L"gamma", 2, 2}, {L"beta", 1, 1}, {L"alpha", 0, 0}, {L"delta", -1, 0}, {L"bet", -1, 0},
  };
  for (const Case& c : cases) {
    // Selects item 1 before each case, so a selection of 0 after a miss comes from
    // ComboSelectString and is not left over.
    ComboSetCurSel(&dialog, 91, 1);
    EXPECT_EQ(ComboFindString(c.text, &dialog, 91), c.found);
    ComboSelectString(c.text, &dialog, 91);
    EXPECT_EQ(ComboGetCurSel(&dialog, 91), c.selected);
  }
  EXPECT_EQ(ComboFindString(L"x", &dialog, 99), -1);

  // An item longer than the buffer is cut, never written past it.
  const std::wstring longItem(400, L'q');
  ComboAddString(longItem.c_str(), &dialog, 91);
  wchar_t buffer[262];
  // The reader may fill 260 units: 259 characters and the terminator, at indexes 0 to 259. The two
  // marks just behind show whether it went further.
  buffer[260] = buffer[261] = L'#';
  // The list was three long, so the item appended above has index 3.
  ASSERT_TRUE(ComboGetItemText(&dialog, buffer, 91, 3));
  EXPECT_EQ(std::wstring(buffer), std::wstring(259, L'q'));
  EXPECT_EQ(buffer[260], L'#');
  ASSERT_TRUE(ComboGetItemText(&dialog, buffer, 91, 1));
  EXPECT_STREQ(buffer, L"beta");
  // A failed read also empties the buffer, so the "beta" of the call before does not linger.
  EXPECT_FALSE(ComboGetItemText(&dialog, buffer, 91, 9));
  EXPECT_STREQ(buffer, L"");

  ComboDeleteString(&dialog, 91, 0);
  // Four items less the one deleted.
  EXPECT_EQ(ComboGetCount(&dialog, 91), 3);
  ComboResetContent(&dialog, 91);
  EXPECT_EQ(ComboGetCount(&dialog, 91), 0);
}

// Counts the hooks one combo has in the window's list. The combos of a dialog share that list and
// the callback, so the id in the first user value is what tells them apart.
int SeparatorHooks(LWindow* window, int id) {
  int n = 0;
  for (MessageHook* node = *window->Hooks(); node; node = node->next)
    n += node->message == WM_CTLCOLORLISTBOX && node->callback == &ComboSeparatorColours && node->user[0] == id;
  return n;
}

TEST(DialogCombos, ResetRemovesSeparatorsAndTheirHooks) {
  ControlDialog dialog;
  dialog.Add(L"ComboBox", L"", 94, CBS_DROPDOWNLIST);
  dialog.Add(L"ComboBox", L"", 95, CBS_DROPDOWNLIST);
  const wchar_t* const list[] = {L"a", L"b", L"c", nullptr};
  for (int id : {94, 95}) {
    ComboAddStrings(&dialog, list, id);
    ComboAddSeparator(&dialog, UINT(id), 0);
    ComboAddSeparator(&dialog, UINT(id), 1);
  }
  // Taken after the separators are in place, so that a reset of combo 94 that disturbed the item
  // heights of 95 would show up at the end.
  const LRESULT height = SendMessageW(dialog.Item(95), CB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(ComboSeparatorCount(dialog.Item(94)), 0);
  ASSERT_GT(SeparatorHooks(&dialog, 94), 0);
  ComboResetContent(&dialog, 94);
  EXPECT_EQ(ComboGetCount(&dialog, 94), 0);
  EXPECT_EQ(ComboSeparatorCount(dialog.Item(94)), 0);
  EXPECT_EQ(SeparatorHooks(&dialog, 94), 0);
  // The other combo keeps its own.
  EXPECT_GT(ComboSeparatorCount(dialog.Item(95)), 0);
  EXPECT_GT(SeparatorHooks(&dialog, 95), 0);
  EXPECT_EQ(SendMessageW(dialog.Item(95), CB_GETITEMHEIGHT, 0, 0), height);
}

// Sends the same calls to a plain combo and a ComboBoxEx and expects the same results, then reads
// each back with the messages of its own class.
TEST(DialogCombos, ExtendedCombosUseTheirOwnMessages) {
  ASSERT_TRUE(InitExtendedComboClasses());
  ControlDialog dialog;
  const HWND plain = dialog.Add(L"ComboBox", L"", 92, CBS_DROPDOWN);
  const HWND extended = dialog.Add(WC_COMBOBOXEXW, L"", 93, CBS_DROPDOWN);
  ASSERT_TRUE(extended);
  // The mark goes on before the first helper call; the plain combo carries none.
  SetPropW(extended, L"Extended", reinterpret_cast<HANDLE>(1));
  const wchar_t* const list[] = {L"one", L"two", nullptr};
  for (int id : {92, 93}) {
    ComboAddStringsExtended(&dialog, list, id);
    EXPECT_EQ(ComboAddStringWithDataExtended(&dialog, L"three", id, 33), 2) << id;
    wchar_t text[260];
    ASSERT_TRUE(ComboGetItemText(&dialog, text, id, 2)) << id;
    EXPECT_STREQ(text, L"three");
    ComboSetNumbersOnly(&dialog, id);
  }
  EXPECT_EQ(SendMessageW(plain, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(extended, CB_GETCOUNT, 0, 0), 3);
  COMBOBOXEXITEMW item = {};
  // The mask selects which fields the control fills in; without CBEIF_LPARAM the data would not be
  // returned.
  item.mask = CBEIF_LPARAM;
  item.iItem = 2;
  ASSERT_TRUE(SendMessageW(extended, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.lParam, 33);
  LPARAM data = 0;
  ASSERT_TRUE(ComboGetItemData(&dialog, 92, 2, &data));
  EXPECT_EQ(data, 33);
  // Both edit fields take digits only.
  COMBOBOXINFO info = {};
  // GetComboBoxInfo fails unless the structure's size is set beforehand.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(plain, &info));
  EXPECT_TRUE(GetWindowLongW(info.hwndItem, GWL_STYLE) & ES_NUMBER);
  // A ComboBoxEx wraps an inner combo box, so its edit field is asked for with a message of its
  // own.
  const HWND extendedEdit = reinterpret_cast<HWND>(SendMessageW(extended, CBEM_GETEDITCONTROL, 0, 0));
  ASSERT_TRUE(extendedEdit);
  EXPECT_TRUE(GetWindowLongW(extendedEdit, GWL_STYLE) & ES_NUMBER);
}

}  // namespace
