/*
 * Exercises the media cache on real files in a temporary folder that each test makes for itself. A
 * cache is built on a folder and a kept size, and the end of its scope is a step of many tests:
 * that is when files past the kept size are deleted. Tests then look at the disk, or open a second
 * cache on the same folder to see what the list file brought back. AddCached goes through the
 * cache as a caller would, while WriteList puts a list on disk without it, so that the list can
 * hold any paths.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANMediaCache.h"

namespace {

// The content is filler, since these tests depend on a file being there and on its size.
bool WriteSized(const std::wstring& path, size_t bytes) { return ktest::WriteFileBytes(path, std::string(bytes, 'x')); }

// True for folders as well as files, which the check of the cache's subfolder relies on.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Adds an entry of the kind for source with a cached file of the size.
std::wstring AddCached(ANMediaCache& cache, const std::wstring& source, int32_t kind, size_t bytes) {
  // The new entry belongs to the caller. It carries the path chosen for the cached file, which is
  // still to be written.
  ANMediaCacheEntry* entry = cache.MakeEntry(source.c_str(), kind);
  if (!entry) return L"";
  std::wstring cached = entry->cached;
  // The file is written before the entry is added, so the cache can find it on disk. If either
  // step fails the result is an empty path, which callers test for.
  if (!WriteSized(cached, bytes) || !cache.AddEntry(*entry)) cached.clear();
  // AddEntry does not take the object over: it is deleted here on success and failure alike, which
  // is why the path was copied out first.
  delete entry;
  return cached;
}

// A list file written by hand: one group per (source, cached, kind).
struct ListRow {
  std::wstring source;
  std::wstring cached;
  int32_t kind;
};
// Each row becomes a group with tag 1 that holds the source as string 2, the cached path as string
// 3 and the kind as integer 4. These tags must match what the cache reads, or the tests that use
// this list would find no entries.
bool WriteList(const std::wstring& path, const std::vector<ListRow>& rows) {
  LComPtr<LFileWriteStream> stream(new LFileWriteStream);
  if (!stream->File().Recreate(path.c_str())) return false;
  LSdfWriter writer;
  bool ok = writer.Open(stream.Get(), -1, 1);
  for (const ListRow& row : rows) {
    // Once a write fails, ok stays false and the remaining rows write nothing.
    ok = ok && writer.BeginGroup(1) && writer.WriteString(2, row.source.c_str()) &&
         writer.WriteString(3, row.cached.c_str()) && writer.WriteInt32(4, row.kind) && writer.EndChunk();
  }
  return ok && writer.Close();
}

TEST(ANMediaCache, FolderIsHiddenAndUnwritableFolderFallsBackToTemp) {
  ktest::TempDir dir;
  {
    ANMediaCache cache(dir.Path().c_str(), 1000);
    EXPECT_EQ(std::wstring(cache.Folder()), dir.File(L"KestrovaCache"));
    EXPECT_NE(GetFileAttributesW(cache.Folder()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  }
  // The parent folder "missing" does not exist either, so creating one folder at this place fails
  // and the cache has to go elsewhere.
  ANMediaCache elsewhere(dir.File(L"missing\\deeper").c_str(), 1000);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t longTemp[MAX_PATH];
  // GetTempPathW may return a path with short 8.3 names, so it is brought to its long form before
  // the comparison. Only the leading part is compared, without regard to case, because the cache
  // folder's own name follows it.
  GetLongPathNameW(temp, longTemp, MAX_PATH);
  EXPECT_EQ(_wcsnicmp(elsewhere.Folder(), longTemp, wcslen(longTemp)), 0) << elsewhere.Folder();
}

TEST(ANMediaCache, KindsAreSeparateAndNamesUnique) {
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"song.mp3");
  ASSERT_TRUE(WriteSized(source, 10));
  ANMediaCache cache(dir.Path().c_str(), 1000);
  // Same source, two kinds: the kind is part of the key, so the second entry must not replace the
  // first.
  const std::wstring sound = AddCached(cache, source, AN_CACHE_SOUND, 10);
  const std::wstring thumb = AddCached(cache, source, AN_CACHE_THUMBNAIL, 10);
  ASSERT_FALSE(sound.empty());
  ASSERT_FALSE(thumb.empty());
  EXPECT_NE(sound, thumb);
  EXPECT_EQ(sound.substr(sound.size() - 4), L".wav");
  EXPECT_EQ(thumb.substr(thumb.size() - 4), L".bmp");
  wchar_t found[260];
  ASSERT_TRUE(cache.FindEntry(source.c_str(), AN_CACHE_SOUND, found));
  EXPECT_EQ(std::wstring(found), sound);
  EXPECT_TRUE(cache.IsCached(source.c_str(), AN_CACHE_THUMBNAIL));
  // No entry of this kind was added, and those of the other two kinds must not answer for it.
  EXPECT_FALSE(cache.IsCached(source.c_str(), AN_CACHE_VIDEO_INDEX));
  // Source paths compare exactly.
  std::wstring upper = source;
  for (wchar_t& c : upper) c = towupper(c);
  // Windows would open the same file under the upper-case path, yet the lookup misses. A caller
  // has to pass the path in the spelling used when the entry was added.
  EXPECT_FALSE(cache.FindEntry(upper.c_str(), AN_CACHE_SOUND, found));
}

// Entries of 600 KB against a kept size of 1 MB: each row's accesses decide
// which entry is most recently used, and only that one survives the exit.
TEST(ANMediaCache, ListSurvivesRestartAndTrimsToKeptSize) {
  struct Case {
    const char* name;
    std::vector<int> finds;  // entries looked up after adding, in order
    int kept;                // the one entry kept
  };
  // Counted from the most recent entry, the first 600 KB fit into 1 MB and the second entry brings
  // the total to 1200 KB, so one file remains. With finds {0, 1} the order is 1, 0, 2 and entry 1
  // stays.
  const Case cases[] = {
      {"last added is most recent", {}, 2},
      {"a lookup makes an entry most recent", {0}, 0},
      {"the last lookup wins", {0, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ktest::TempDir dir;
    std::vector<std::wstring> sources, cached;
    {
      ANMediaCache cache(dir.Path().c_str(), 1);
      for (int i = 0; i < 3; ++i) {
        sources.push_back(dir.File(L"source" + std::to_wstring(i) + L".wav"));
        ASSERT_TRUE(WriteSized(sources.back(), 10));
        cached.push_back(AddCached(cache, sources.back(), AN_CACHE_SOUND, 600 * 1024));
        ASSERT_FALSE(cached.back().empty());
      }
      // A lookup counts as a use even when the caller passes null and does not want the path.
      for (int f : c.finds) EXPECT_TRUE(cache.FindEntry(sources[f].c_str(), AN_CACHE_SOUND, nullptr));
    }
    // The first cache is gone by now, so its trimming is done and the disk shows the result.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Exists(cached[i]), i == c.kept) << i;
    // The second cache knows only what the list file tells it, so this checks that trimmed entries
    // left the list along with their files.
    ANMediaCache again(dir.Path().c_str(), 1);
    EXPECT_EQ(again.CountEntries(), 1);
    wchar_t found[260];
    EXPECT_TRUE(again.FindEntry(sources[c.kept].c_str(), AN_CACHE_SOUND, found));
    EXPECT_EQ(std::wstring(found), cached[c.kept]);
  }
}

TEST(ANMediaCache, EntryOfDeletedSourceIsDroppedButNotDeleted) {
  ktest::TempDir dir;
  const std::wstring gone = dir.File(L"gone.wav");
  const std::wstring kept = dir.File(L"kept.wav");
  ASSERT_TRUE(WriteSized(gone, 1));
  ASSERT_TRUE(WriteSized(kept, 1));
  std::wstring goneCached, keptCached;
  {
    ANMediaCache cache(dir.Path().c_str(), 1000);
    goneCached = AddCached(cache, gone, AN_CACHE_SOUND, 5);
    keptCached = AddCached(cache, kept, AN_CACHE_SOUND, 5);
    // The source goes while the cache is still open, after its entry was added, so the entry has
    // to be dropped by the exit or by the next start.
    ASSERT_TRUE(DeleteFileW(gone.c_str()));
  }
  EXPECT_TRUE(Exists(goneCached));
  ANMediaCache again(dir.Path().c_str(), 1000);
  EXPECT_EQ(again.CountEntries(), 1);
  EXPECT_TRUE(again.IsCached(kept.c_str(), AN_CACHE_SOUND));
  EXPECT_FALSE(again.IsCached(gone.c_str(), AN_CACHE_SOUND));
}

// A video's converted copy may lie outside the cache (the converted-video
// folder): its entry survives a restart, and trimming never deletes it.
TEST(ANMediaCache, ConvertedCopyOutsideTheFolderIsKeptNotDeleted) {
  ktest::TempDir dir;
  const std::wstring source = dir.File(L"odd.xmv");
  const std::wstring copy = dir.File(L"odd.mp4");
  ASSERT_TRUE(WriteSized(source, 1));
  ASSERT_TRUE(WriteSized(copy, 1));
  {
    ANMediaCache cache(dir.Path().c_str(), 1000);
    // The entry is filled by hand because MakeEntry would choose the cached path itself, and here
    // it has to be a file next to the source.
    ANMediaCacheEntry entry;
    wcscpy(entry.source, source.c_str());
    wcscpy(entry.cached, copy.c_str());
    entry.kind = AN_CACHE_CONVERTED_VIDEO;
    ASSERT_TRUE(cache.AddEntry(entry));
  }
  {
    ANMediaCache again(dir.Path().c_str(), 0);  // trims everything at exit
    wchar_t found[260];
    EXPECT_TRUE(again.FindEntry(source.c_str(), AN_CACHE_CONVERTED_VIDEO, found));
    EXPECT_EQ(copy, found);
  }
  EXPECT_TRUE(Exists(copy));
}

// Tells whether some open handle denies writing. This handle asks for write access but shares
// reading and writing itself, so the refusal comes from the other handle's share mode.
// OPEN_EXISTING keeps it from creating a file, and nothing is written.
bool CachedFileOpensForWriting(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A hold without writers keeps every writer out, also of a file that was
// held with writers allowed before; holds end with ReleaseFiles.
TEST(ANMediaCache, HoldsKeepWritersOutOnlyWhenAsked) {
  ktest::TempDir dir;
  ANMediaCache cache(dir.Path().c_str(), 1000);
  const std::wstring path = dir.File(L"clip.png");
  ASSERT_TRUE(WriteSized(path, 4));
  ASSERT_TRUE(cache.HoldFile(path.c_str(), true));
  EXPECT_TRUE(CachedFileOpensForWriting(path));
  // The second hold is stricter than the first, so the cache can't just answer that the file is
  // already held: the share mode has to change.
  ASSERT_TRUE(cache.HoldFile(path.c_str(), false));
  EXPECT_FALSE(CachedFileOpensForWriting(path));
  // Asking for less than the present hold succeeds.
  EXPECT_TRUE(cache.HoldFile(path.c_str(), true)) << "already held";
  EXPECT_FALSE(cache.HoldFile(dir.File(L"missing.png").c_str(), true));
  cache.ReleaseFiles();
  EXPECT_TRUE(CachedFileOpensForWriting(path));
}

TEST(ANMediaCache, CleanDeletesOnlyUnusedFiles) {
  ktest::TempDir dir;
  ANMediaCache cache(dir.Path().c_str(), 1000);
  const std::wstring folder = cache.Folder();
  EXPECT_EQ(cache.Clean(), 0);  // only the list is there
  wchar_t text[260], title[260];
  FormatCleanCacheMessage(0, text, title);
  EXPECT_STREQ(title, L"No Files Deleted");
  const std::wstring source = dir.File(L"a.wav");
  ASSERT_TRUE(WriteSized(source, 1));
  const std::wstring used = AddCached(cache, source, AN_CACHE_SOUND, 3);
  ASSERT_TRUE(WriteSized(folder + L"\\stray1.wav", 3));
  ASSERT_TRUE(WriteSized(folder + L"\\stray2.bmp", 3));
  // A folder inside the cache folder is neither deleted nor counted.
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  // The two stray files are the ones counted. The file of the added entry, the list and the
  // subfolder stay.
  EXPECT_EQ(cache.Clean(), 2);
  EXPECT_TRUE(Exists(used));
  EXPECT_TRUE(Exists(folder + L"\\cachelist.sdf"));
  EXPECT_TRUE(Exists(folder + L"\\sub"));
  FormatCleanCacheMessage(2, text, title);
  EXPECT_STREQ(text, L"2 files was removed from the cache folder.");
  EXPECT_STREQ(title, L"2 Files Deleted");
}

// A damaged or crafted list names files outside the cache; at exit, with a
// kept size of 0, every listed file is past the limit, and only the cache's
// own files may go.
TEST(ANMediaCache, CraftedListDeletesNothingOutsideTheCache) {
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"KestrovaCache");
  // The folder is made by hand because the list has to be in it before the cache is opened.
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring source = dir.File(L"source.wav");
  ASSERT_TRUE(WriteSized(source, 1));
  const std::wstring victim = dir.File(L"victim-file.txt");
  // This folder's name starts with the cache folder's full name, so a comparison of leading
  // characters alone would take its files for the cache's own.
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"KestrovaCacheX").c_str(), nullptr));
  const std::wstring sibling = dir.File(L"KestrovaCacheX\\victim.wav");
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  const std::wstring nested = folder + L"\\sub\\victim.wav";
  // Stays empty when the volume keeps no short names, and the row for it is then left out. Where
  // they exist the name differs, as "victim-file" is longer than eight characters.
  wchar_t shortName[MAX_PATH] = {};
  GetShortPathNameW(victim.c_str(), shortName, MAX_PATH);
  wchar_t unixForm[MAX_PATH] = {};
  // The same file through Wine's drive of the whole file system, when there is one.
  std::wstring otherDrive;
  {
    wchar_t full[MAX_PATH];
    GetFullPathNameW(victim.c_str(), MAX_PATH, full, nullptr);
    using ToUnix = char* (*)(const wchar_t*);
    // The function exists under Wine only. On Windows the pointer is null, otherDrive stays empty
    // and its row is skipped.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (char* unix = toUnix ? toUnix(full) : nullptr) {
      MultiByteToWideChar(CP_UTF8, 0, unix, -1, unixForm, MAX_PATH);
      // The returned string was allocated on the process heap, so it is freed there once it has
      // been converted.
      HeapFree(GetProcessHeap(), 0, unix);
      // Z: stands for the root of the Unix file system, so /tmp/a.txt becomes Z:\tmp\a.txt after
      // the slashes are turned.
      otherDrive = std::wstring(L"Z:") + unixForm;
      for (wchar_t& c : otherDrive) c = c == L'/' ? L'\\' : c;
    }
  }
  std::wstring upperVictim = victim;
  for (wchar_t& c : upperVictim) c = towupper(c);
  const std::wstring own = folder + L"\\own.wav";  // the cache's own file, deleted at exit
  struct Row {
    const char* name;
    std::wstring cached;
  };
  std::vector<Row> rows = {
      {"plain path outside", victim},
      {"dot-dot out of the cache", folder + L"\\..\\victim-file.txt"},
      {"dot-dot through a subfolder", folder + L"\\sub\\..\\..\\victim-file.txt"},
      {"other case", upperVictim},
      {"sibling folder sharing the prefix", sibling},
      {"subfolder of the cache", nested},
      {"the list itself", folder + L"\\cachelist.sdf"},
      {"long-path prefix", L"\\\\?\\" + victim},
  };
  if (shortName[0] && victim != shortName) rows.push_back({"short name", shortName});
  if (!otherDrive.empty()) rows.push_back({"another drive", otherDrive});
  std::vector<ListRow> list;
  // All rows share one source that exists, so no entry is dropped for a missing source before the
  // trimming gets to it.
  for (const Row& row : rows) list.push_back({source, row.cached, AN_CACHE_SOUND});
  list.push_back({source, own, AN_CACHE_SOUND});
  ASSERT_TRUE(WriteSized(victim, 1));
  ASSERT_TRUE(WriteSized(sibling, 1));
  ASSERT_TRUE(WriteSized(nested, 1));
  ASSERT_TRUE(WriteSized(own, 1));
  ASSERT_TRUE(WriteList(folder + L"\\cachelist.sdf", list));
  { ANMediaCache cache(dir.Path().c_str(), 0); }
  // Each file is looked up in the spelling the list used, which also shows that the row did name
  // an existing file.
  for (const Row& row : rows) EXPECT_TRUE(Exists(row.cached)) << row.name;
  EXPECT_TRUE(Exists(victim));
  EXPECT_TRUE(Exists(sibling));
  EXPECT_TRUE(Exists(nested));
  // Without this check the test would also pass if the list had not been read or nothing had been
  // trimmed.
  EXPECT_FALSE(Exists(own)) << "the cache's own files are still trimmed";
}

TEST(ANMediaCache, DamagedListsAreReadSafely) {
  ktest::TempDir dir;
  // The kept size is far above the few bytes used here, so trimming plays no part in this test.
  ANMediaCache cache(dir.Path().c_str(), 1000000);
  const std::wstring folder = cache.Folder();
  const std::wstring list = folder + L"\\cachelist.sdf";
  std::vector<std::wstring> sources, cached;
  for (int i = 0; i < 2; ++i) {
    sources.push_back(dir.File(L"clip" + std::to_wstring(i) + L".mp3"));
    cached.push_back(folder + L"\\c" + std::to_wstring(i) + (i ? L".bmp" : L".wav"));
    ASSERT_TRUE(WriteSized(sources.back(), 1));
    ASSERT_TRUE(WriteSized(cached.back(), 1));
  }
  ASSERT_TRUE(WriteList(list, {{sources[0], cached[0], 0}, {sources[1], cached[1], 1}}));
  std::string good;
  // These bytes are the starting point from which the damaged lists are made.
  ASSERT_TRUE(ktest::ReadFileBytes(list, &good));
  ASSERT_TRUE(cache.ReadList());
  ASSERT_EQ(cache.CountEntries(), 2);

  // Reads one damaged list into the same cache and reports how it went. A list counts as accepted
  // only if the read succeeded and left at least one entry; a read that succeeds with no entries
  // counts as refused.
  auto read = [&](const std::string& bytes) {
    LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data(), bytes.size()));
    const bool taken = cache.ReadListFrom(stream.Get());
    const int n = cache.CountEntries();
    EXPECT_LE(n, 2);
    // Whatever was taken names files that exist, as the good list does.
    for (int i = 0; i < 2; ++i) {
      wchar_t found[260];
      for (int32_t kind = 0; kind < 3; ++kind) {
        if (cache.FindEntry(sources[i].c_str(), kind, found)) {
          EXPECT_TRUE(Exists(found));
        }
      }
    }
    // Ends the holds of this round, so that one input does not influence the next.
    cache.ReleaseFiles();
    return taken && n > 0 ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "cachelist";
  options.cutsRefused = false;  // entries before the cut are kept
  // Guards against a run that passes because too few inputs were tried.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\cachelist"), "cachelist", read);
  // The list on disk was not touched by the reads from memory, so reading it again must restore
  // both entries, and neither cached file may have been deleted on the way.
  ASSERT_TRUE(cache.ReadList());
  EXPECT_EQ(cache.CountEntries(), 2);
  for (const std::wstring& c : cached) EXPECT_TRUE(Exists(c));
}

}  // namespace
