#include "panels/ANSearchBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/window/LKeyCodes.h"

namespace {

std::vector<std::wstring> RowTexts(const ANSearchItemList& results, const wchar_t* text,
                                   std::vector<const ANSearchItem*>* items = nullptr) {
  ANSearchPopupRow rows[6];
  const int count = SearchPopupRows(results, text, rows);
  std::vector<std::wstring> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(rows[i].text);
    if (items) items->push_back(rows[i].item);
  }
  return out;
}

// The popup lists at most five results, each with its location, then the row
// that opens every result; without results it offers the online search.
TEST(SearchPopupRows, FiveResultsThenMoreOrTheOnlineSearch) {
  ANSearchItemList results;
  for (int i = 0; i < 7; ++i) results.Append(2000 + i, (L"Tool " + std::to_wstring(i)).c_str(), L"", L"Toolbar - Home");
  std::vector<const ANSearchItem*> items;
  const auto rows = RowTexts(results, L"tool", &items);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], L"Tool 0 [Toolbar - Home]");
  EXPECT_EQ(rows[4], L"Tool 4 [Toolbar - Home]");
  EXPECT_EQ(rows[5], L"See more results...");
  EXPECT_EQ(items[4], results.At(4));
  EXPECT_EQ(items[5], nullptr);

  ANSearchItemList one;
  one.Append(3204, L"Multiply", L"Blending Mode", L"Blending Mode");
  EXPECT_EQ(RowTexts(one, L"mult"), (std::vector<std::wstring>{L"Multiply [Blending Mode]", L"See more results..."}));

  ANSearchItemList none;
  items.clear();
  EXPECT_EQ(RowTexts(none, L"zebra", &items), (std::vector<std::wstring>{L"No results found for 'zebra'",
                                                                         L"Search for 'zebra' in online help..."}));
  EXPECT_EQ(items, (std::vector<const ANSearchItem*>{nullptr, nullptr}));
}

// The box's one line: typing, caret moves, selection and deletion, and the
// 259-unit bound that no insertion passes.
TEST(SearchBoxText, EditingKeysAndBounds) {
  struct Step {
    const wchar_t* insert;  // typed, or null for the key
    uint32_t key;
    const wchar_t* text;
    int caret;
  };
  const Step steps[] = {
      {L"blur", 0, L"blur", 4},
      {nullptr, VK_LEFT, L"blur", 3},
      {nullptr, VK_BACK, L"blr", 2},
      {nullptr, VK_HOME, L"blr", 0},
      {nullptr, VK_DELETE, L"lr", 0},
      {nullptr, VK_BACK, L"lr", 0},  // nothing before the caret
      {nullptr, VK_END | L_KEY_SHIFT, L"lr", 2},
      {L"x", 0, L"x", 1},  // the selection is replaced
      {nullptr, L_KEY_CTRL | 'A', L"x", 1},
      {nullptr, VK_BACK, L"", 0},
  };
  ANSearchBoxText edit;
  for (const Step& step : steps) {
    if (step.insert)
      edit.Insert(step.insert);
    else
      EXPECT_TRUE(edit.OnKey(step.key));
    EXPECT_EQ(std::wstring(edit.text), step.text) << (step.insert ? step.insert : L"key");
    EXPECT_EQ(edit.caret, step.caret) << (step.insert ? step.insert : L"key");
  }
  EXPECT_FALSE(edit.OnKey('Q'));  // letters come as typed characters

  const std::wstring longText(300, L'a');
  edit.Insert(longText.c_str());
  EXPECT_EQ(edit.Length(), 259);
  edit.MoveTo(10, false);
  edit.Insert(L"bb");
  EXPECT_EQ(edit.Length(), 259);
  EXPECT_EQ(edit.text[10], L'a');
}

}  // namespace
