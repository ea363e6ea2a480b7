/*
 * Exercises the services around a composition: the canvas hint, the recent aspect ratio list, text
 * style changes, resource loading and the background image. Most tests build their own objects and
 * share nothing. The ratio list is reached through global functions and mirrored in stored
 * settings, so its test loads first, adds ratios, then loads again to see that memory and storage
 * agree.
 */
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "model/ANCompositionServices.h"
#include "model/ANProject.h"
#include "KTestSupport.h"

namespace {

TEST(CanvasHint, ByObjectKindMasksAndMode) {
  const std::wstring base = L"Hold (Ctrl) key to rotate selected object or change the anchor point.";
  ANComposition c(L"C", 1000, 16, 9, 30);
  ANObjectRectangle shape(L"R", ANPoint{0, 0});
  ANObjectDummy dummy(ANPoint{0, 0});
  ANObjectDummy masked(ANPoint{0, 0});
  // The last case needs a non-empty mask list: mode 4 adds the mask line for this object but not
  // for the rectangle, which gets none.
  ANPropertyNode::AppendChild(new ANMask, &masked.GetMasks()->children);
  struct Case {
    ANObject* object;
    int32_t mode;
    std::wstring expected;
  };
  const Case cases[] = {
      {nullptr, 0, base},
      {&dummy, 0, base},
      {&shape, 0, base + L"\nClick selected object to edit shape vertices."},
      {&shape, 4, base},
      {&masked, 4, base + L"\nClick selected object to edit masks."},
  };
  for (const Case& k : cases) {
    c.editMode = k.mode;
    LString text;
    ASSERT_TRUE(MakeCanvasHint(&text, k.object, &c));
    EXPECT_EQ(std::wstring(text.Text()), k.expected);
  }
}

class RecentRatios : public ::testing::Test {
 protected:
  ktest::PrivateUserHive hive_{L"KTestRecentRatios"};
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }
  static std::wstring List() {
    std::wstring s;
    const ANRecentAspectRatios& r = GetRecentAspectRatios();
    for (int i = 0; i < r.count; ++i)
      s += std::to_wstring(r.items[i].num) + L":" + std::to_wstring(r.items[i].den) + L" ";
    return s;
  }
};

TEST_F(RecentRatios, EqualRatiosMoveNewOnesPushTheOldestOut) {
  LoadRecentAspectRatios();
  EXPECT_EQ(List(), L"");
  AddRecentAspectRatio({16, 9});
  AddRecentAspectRatio({32, 18});  // equal to the first: unchanged
  EXPECT_EQ(List(), L"16:9 ");
  AddRecentAspectRatio({8, 6});
  AddRecentAspectRatio({1, 1});
  // 48:27 divides by 3 to 16:9, which is already listed last, so that entry moves forward and the
  // count stays at three.
  AddRecentAspectRatio({48, 27});  // moves to the front, reduced
  EXPECT_EQ(List(), L"16:9 1:1 4:3 ");
  AddRecentAspectRatio({21, 9});
  AddRecentAspectRatio({9, 16});
  // The sixth distinct ratio: the list holds five, so 4:3 at the end drops out.
  AddRecentAspectRatio({2, 1});
  EXPECT_EQ(List(), L"2:1 9:16 7:3 16:9 1:1 ");

  // What was written reads back the same.
  wchar_t value[260];
  ASSERT_TRUE(ReadSetting(L"RecentAspectRatiosList", L"AspectRatio2", L"", value));
  EXPECT_STREQ(value, L"7:3");
  LoadRecentAspectRatios();
  EXPECT_EQ(List(), L"2:1 9:16 7:3 16:9 1:1 ");

  // Reading stops at an empty value or one that is not a ratio.
  WriteSetting(L"RecentAspectRatiosList", L"AspectRatio1", L"wide");
  // Entries count from 0, so the bad one is the second; entries 2 to 4 are still stored but no
  // longer reached.
  LoadRecentAspectRatios();
  EXPECT_EQ(List(), L"2:1 ");
}

TEST(RecentRatiosCompare, CrossMultiplicationAndZeroTerms) {
  EXPECT_TRUE(AspectRatiosEqual({32, 18}, {16, 9}));
  EXPECT_FALSE(AspectRatiosEqual({16, 10}, {16, 9}));
  // The cross products here are 0 and 15, so equality comes from a separate rule: two ratios that
  // each have a zero term match.
  EXPECT_TRUE(AspectRatiosEqual({0, 5}, {3, 0}));
  EXPECT_FALSE(AspectRatiosEqual({0, 5}, {3, 4}));
  EXPECT_TRUE(AspectRatiosEqual({2000000000, 1000000000}, {2, 1}));  // 64-bit products
}

TEST(TextRunStyle, ChangesByKind) {
  ANTextRunStyle s;
  ApplyTextStyleChange(&s, 3, 0);
  ApplyTextStyleChange(&s, 24, 1);
  ApplyTextStyleChange(&s, 0x112233, 2);
  // The 7 ends up as 1 in bold. Kind 4 is not sent, so italic stays 0, and kind 6 changes none of
  // the fields checked.
  ApplyTextStyleChange(&s, 7, 3);
  ApplyTextStyleChange(&s, 1, 5);
  ApplyTextStyleChange(&s, 99, 6);
  ApplyTextStyleChange(nullptr, 1, 0);
  EXPECT_EQ(s.fontIndex, 3);
  EXPECT_EQ(s.sizePixels, 24);
  EXPECT_EQ(s.color, 0x112233);
  EXPECT_EQ(s.bold, 1);
  EXPECT_EQ(s.italic, 0);
  EXPECT_EQ(s.underline, 1);
}

}  // namespace

namespace {

TEST(ResourceBytes, ReadsTheProgramsOwnResource) {
  LArray<uint8_t> bytes;
  ASSERT_TRUE(LoadResourceBytes(MAKEINTRESOURCEW(10), 101, &bytes));  // RT_RCDATA
  const std::string text(reinterpret_cast<const char*>(bytes.data), bytes.count);
  EXPECT_EQ(text.substr(0, 23), "Kestrova resource bytes");
  // The array still holds the first resource, so a count of 0 shows that a failed load empties it.
  EXPECT_FALSE(LoadResourceBytes(MAKEINTRESOURCEW(10), 999, &bytes));
  EXPECT_EQ(bytes.count, 0u);
}

TEST(CompositionBackground, ImageIsCopied) {
  ANComposition c(L"C", 1000, 16, 9, 30);
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3));
  image.GetBits()[0] = 7;
  ASSERT_TRUE(c.SetBackgroundImage(image));
  // Written after the hand-over: a shared pixel buffer would show 9 in the composition instead of
  // 7.
  image.GetBits()[0] = 9;
  EXPECT_EQ(c.backgroundImage.width, 4);
  EXPECT_EQ(c.backgroundImage.GetBits()[0], 7);
  LImage none;
  EXPECT_FALSE(c.SetBackgroundImage(none));
}

}  // namespace
