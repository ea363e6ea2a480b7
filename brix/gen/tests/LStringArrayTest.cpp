/*
 * Checks a table of copied wide strings that keeps a null pointer after its last entry. The tests
 * add, look up and remove strings, and then fill the table until it must grow.
 */
#include "gen/LStringArray.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

TEST(LStringArray, AddFindAndRemoveKeepTheNullEnd) {
  LStringArray a;
  EXPECT_EQ(a.capacity, 255);
  EXPECT_EQ(a.Find(L"x"), -1);
  const wchar_t* source = L"alpha";
  wchar_t* copy = a.Add(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  a.Add(L"Beta");
  a.Add(L"gamma");
  a.Add(L"beta");
  EXPECT_EQ(a.Add(nullptr), nullptr);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.Find(L"beta"), 3);  // exact: "Beta" does not match
  EXPECT_EQ(a.Find(L"bet"), -1);
  // Later entries move down, so "gamma" goes from 2 to 1 and the null end from 4 to 3.
  a.RemoveAt(1);
  a.RemoveAt(4);   // past the end: nothing
  a.RemoveAt(-1);
  EXPECT_EQ(a.count, 3);
  EXPECT_STREQ(a.items[1], L"gamma");
  EXPECT_EQ(a.items[3], nullptr);
  a.Clear();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.items[0], nullptr);
  EXPECT_EQ(a.Find(L"gamma"), -1);
}

TEST(LStringArray, TableGrowsEightFold) {
  LStringArray a;
  wchar_t text[16];
  for (int i = 0; i < 255; i++) {
    swprintf(text, 16, L"s%d", i);
    ASSERT_NE(a.Add(text), nullptr);
  }
  EXPECT_EQ(a.capacity, 255);
  ASSERT_NE(a.Add(L"s255"), nullptr);  // the 256th string
  // The 256 slots become 8 x 256 = 2048, and one of them stays reserved for the null end.
  EXPECT_EQ(a.capacity, 2047);           // 2,048 slots
  EXPECT_EQ(a.Find(L"s0"), 0);
  EXPECT_EQ(a.Find(L"s255"), 255);
  EXPECT_EQ(a.items[256], nullptr);
}

}  // namespace
