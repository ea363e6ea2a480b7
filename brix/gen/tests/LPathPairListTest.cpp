/*
 * Follows the pair list through its life as a keyed, singly linked chain. One list goes through
 * inserts, a replacement, lookups and removals; the limit cases then each get a fresh list with
 * one known pair.
 */
#include "gen/LPathPairList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LPathPairList, SetReplacesInPlaceAndAddsAtTheHead) {
  LPathPairList list;
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(list.Set(L"C:\\a.png", L"File not found"));
  EXPECT_TRUE(list.Set(L"C:\\b.wav", L"D:\\b.wav"));
  EXPECT_TRUE(list.Set(L"C:\\a.png", L"D:\\a.png"));  // replaces, no second pair
  ASSERT_EQ(list.Count(), 2);
  // b.wav was set after a.png and so stands first; giving a.png a new value did not move it.
  EXPECT_STREQ(list.First()->key, L"C:\\b.wav");
  EXPECT_STREQ(list.First()->next->key, L"C:\\a.png");
  EXPECT_EQ(list.First()->next->next, nullptr);
  EXPECT_STREQ(list.Value(L"C:\\a.png", L"?"), L"D:\\a.png");
  EXPECT_STREQ(list.Value(L"c:\\A.png", L"?"), L"?");  // compared by code unit
  EXPECT_EQ(list.Find(nullptr), nullptr);
  EXPECT_TRUE(list.Remove(L"C:\\b.wav"));
  EXPECT_FALSE(list.Remove(L"C:\\b.wav"));
  EXPECT_STREQ(list.First()->key, L"C:\\a.png");
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(LPathPairList, TextsThatDoNotFitAreRefusedWhole) {
  // 259 units is the longest text taken, for the key and the value alike; 260 is the shortest one
  // refused.
  const std::wstring longest(259, L'x'), tooLong(260, L'x');
  struct {
    const char* what;
    const wchar_t* key;
    const wchar_t* value;
    bool taken;
  } const cases[] = {
      {"both at the limit", longest.c_str(), longest.c_str(), true},
      {"a key one unit too long", tooLong.c_str(), L"", false},
      {"a value one unit too long", L"C:\\a.png", tooLong.c_str(), false},
      {"a null key", nullptr, L"", false},
      {"a null value", L"C:\\a.png", nullptr, false},
  };
  for (const auto& c : cases) {
    LPathPairList list;
    // Two refused cases use this same key, so a half-done replacement would show in the kept
    // value.
    ASSERT_TRUE(list.Set(L"C:\\a.png", L"kept"));
    EXPECT_EQ(list.Set(c.key, c.value), c.taken) << c.what;
    if (!c.taken) {
      // Nothing changed: no pair added, the old value kept.
      EXPECT_EQ(list.Count(), 1) << c.what;
      EXPECT_STREQ(list.Value(L"C:\\a.png", L"?"), L"kept") << c.what;
    }
  }
}

}  // namespace
