#include <gtest/gtest.h>

#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "gen/LSettingsStore.h"

namespace {

// The two stores read the same encodings: the registry store through the
// settings functions, the memory store on its own.
TEST(SettingsStore, BothStoresKeepTheEncodings) {
  ktest::PrivateUserHive hive(L"KTestSettingsStore");
  ASSERT_TRUE(hive.IsActive());
  LMemorySettingsStore memory;
  LSettingsStore* stores[] = {&UserSettingsStore(), &memory};
  for (LSettingsStore* store : stores) {
    const wchar_t* s = L"KStoreSection";
    EXPECT_FALSE(store->Exists(s, L"n"));
    EXPECT_EQ(store->ReadInt(s, L"n", 7), 7);
    EXPECT_TRUE(store->ReadBool(s, L"b", true));
    ASSERT_TRUE(store->WriteInt(s, L"n", -42));
    ASSERT_TRUE(store->WriteBool(s, L"b", false));
    ASSERT_TRUE(store->WriteText(s, L"empty", L""));
    ASSERT_TRUE(store->WriteText(s, L"yes", L"yes"));
    EXPECT_TRUE(store->Exists(s, L"n"));
    EXPECT_EQ(store->ReadInt(s, L"n", 7), -42);
    EXPECT_FALSE(store->ReadBool(s, L"b", true));
    EXPECT_TRUE(store->ReadBool(s, L"yes", false));  // any text but "0" is true
    // An empty value exists but reads as the default.
    EXPECT_TRUE(store->Exists(s, L"empty"));
    EXPECT_EQ(store->ReadInt(s, L"empty", 9), 9);
    wchar_t text[260];
    EXPECT_FALSE(store->ReadText(s, L"empty", text));
    EXPECT_STREQ(text, L"");
  }
  EXPECT_EQ(ReadSettingInt(L"KStoreSection", L"n", 0), -42);
  EXPECT_EQ(memory.WriteCount(), 4u);
}

}  // namespace
