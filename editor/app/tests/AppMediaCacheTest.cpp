/*
 * Creates the media cache from settings written to a private user hive, adds one cached sound and
 * checks that destroying the cache deletes its file when the kept size is 0.
 */
#include "AppMediaCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "model/ANMediaCache.h"

namespace {

// The cache follows the settings: its folder and the size it keeps at exit.
TEST(AppMediaCache, CacheFollowsTheSettings) {
  ktest::PrivateUserHive hive(L"KTestAppMediaCache");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  ASSERT_TRUE(WriteSetting(L"Settings", L"DefaultCacheFolder", dir.Path().c_str()));
  ASSERT_TRUE(WriteSettingInt(L"Settings", L"KeptCacheSize", 0));
  const std::wstring source = dir.File(L"song.wav");
  ASSERT_TRUE(ktest::WriteFileBytes(source, "x"));
  std::wstring cached;
  {
    // The inner block ends the cache's life before the file check, because the clean-up happens on
    // destruction.
    std::unique_ptr<ANMediaCache> cache(CreateMediaCache());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(std::wstring(cache->Folder()), dir.File(L"KestrovaCache"));
    ANMediaCacheEntry* entry = cache->MakeEntry(source.c_str(), AN_CACHE_SOUND);
    ASSERT_NE(entry, nullptr);
    // The path is copied because it is still needed after the entry is deleted, which is left to
    // the caller of MakeEntry.
    cached = entry->cached;
    ASSERT_TRUE(ktest::WriteFileBytes(cached, "pcm"));
    cache->AddEntry(*entry);
    delete entry;
  }
  EXPECT_EQ(GetFileAttributesW(cached.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing is kept at 0 MB";
}

}  // namespace
