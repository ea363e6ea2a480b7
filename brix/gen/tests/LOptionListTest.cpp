/*
 * Exercises the option lists, string maps and INI documents that hold settings, usually by writing
 * with one object and then checking the file's bytes or reading them into another. Tests that
 * touch files work in a temporary directory of their own, so they share nothing and need no order.
 * The preset tests follow a cycle of load, change and save, where a save merges the file's present
 * content with the list's own changes. The damaged-input tests pass altered texts to a callback,
 * which demands the same entries after a write and a second read.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KDamagedInput.h"
#include "KGrowthRatio.h"
#include "KTestSupport.h"
#include "gen/LOptionList.h"
#include "gen/LStringMap.h"

namespace {

// Gives a marker text for a file that can't be read, so one string comparison can also check that
// a file is gone.
std::string ReadPreset(const ktest::TempDir& dir, const std::wstring& name) {
  std::string bytes;
  if (!ktest::ReadFileBytes(dir.File(name + L".dat"), &bytes)) return "<missing>";
  return bytes;
}

// The marker default tells an absent entry from one with an empty value.
std::wstring Value(const LOptionList& list, const wchar_t* name) {
  wchar_t text[260];
  list.GetString(text, name, L"<none>");
  return text;
}

TEST(LOptionList, SettingTracksChangesOnce) {
  LOptionList list;
  list.Reset();
  EXPECT_TRUE(list.SetString(L"a", L"1"));
  EXPECT_TRUE(list.IsDirty());
  // Clears the list's dirty flag and the changed marks of its entries, so the checks below show
  // that setting an equal value raises neither again.
  list.MarkSaved();
  EXPECT_FALSE(list.SetString(L"a", L"1")) << "same value";
  EXPECT_FALSE(list.IsDirty());
  EXPECT_FALSE(list.Find(L"a")->changed);
  EXPECT_TRUE(list.SetInt(L"a", 2));
  EXPECT_TRUE(list.Find(L"a")->changed);
  EXPECT_TRUE(list.SetBool(L"b", true));
  EXPECT_EQ(list.GetInt(L"a", 7), 2);
  EXPECT_TRUE(list.GetBool(L"b", false));
  // An empty value gives the caller's default, just as a missing name does.
  EXPECT_TRUE(list.SetString(L"empty", L""));
  EXPECT_EQ(list.GetInt(L"empty", 9), 9);
  EXPECT_EQ(list.GetInt(L"missing", 9), 9);
  EXPECT_EQ(list.GetPtsOffset(), 0);
  // -8589934592 is -2^33, which needs more than 32 bits; the offset is kept as decimal text under
  // its own name.
  list.SetPtsOffset(-8589934592LL);
  EXPECT_EQ(Value(list, L"M2TS_PTSOffset"), L"-8589934592");
  EXPECT_EQ(list.GetPtsOffset(), -8589934592LL);
  // A removed name reads as absent at once, and setting it again brings it back with the new
  // value.
  EXPECT_TRUE(list.Remove(L"a"));
  EXPECT_EQ(Value(list, L"a"), L"<none>");
  EXPECT_TRUE(list.SetString(L"a", L"back"));
  EXPECT_EQ(Value(list, L"a"), L"back");
}

TEST(LOptionList, TextsReadAsTheyAreWritten) {
  struct Case {
    const char* text;
    const wchar_t* name;
    const wchar_t* value;  // null: no such entry
  };
  const Case cases[] = {
      {"=x&a=1", L"a", L"1"},            // a pair without a name is skipped
      {"=x", L"", nullptr},
      {"a&b=2", L"a", L""},              // a name without '=' has an empty value
      {"a=1=2", L"a", L"1=2"},           // the value runs to '&'
      {"a+b=c+d", L"a b", L"c d"},       // '+' is a space
      {"k=%41%zz", L"k", L"A"},          // a non-hexadecimal digit counts as 0, a 0 byte is dropped
      {"k=ab%4", L"k", L"ab"},           // a cut escape ends the value
      {"k=%C3%A9", L"k", L"\u00e9"},     // UTF-8
      {"a=1&a=2", L"a", L"1"},           // the first of repeated names
  };
  for (const Case& c : cases) {
    LOptionList list;
    // With false the text is simply read in; with true, as further down, it is merged and the
    // list's own changes win.
    ASSERT_TRUE(list.ReadText(c.text, strlen(c.text), false)) << c.text;
    if (!c.value) {
      // When the only pair has no name, the list stays empty instead of gaining a nameless entry.
      EXPECT_EQ(list.First(), nullptr) << c.text;
      continue;
    }
    EXPECT_EQ(Value(list, c.name), c.value) << c.text;
  }
  LOptionList list;
  // Name and value both hold the characters that have a meaning in the format (space, '&', '=',
  // '+' and '%'), so the round trip fails if the writer leaves one of them bare.
  list.SetString(L"odd & = + % name", L"v\u00e9 & = + %");
  list.SetString(std::wstring(100, L'n').c_str(), L"long");
  // A name past 63 units is kept cut, and found again by its whole text.
  EXPECT_EQ(Value(list, std::wstring(100, L'n').c_str()), L"long");
  EXPECT_FALSE(list.SetString(std::wstring(100, L'n').c_str(), L"long")) << "same value";
  LStringA text;
  ASSERT_TRUE(list.WriteText(&text));
  // A space is written as %20, although the reader takes '+' as well, and the accented letter
  // becomes its two UTF-8 bytes. The long name goes out with the 63 units that were kept.
  EXPECT_STREQ(text.Text(), "odd%20%26%20%3D%20%2B%20%25%20name=v%C3%A9%20%26%20%3D%20%2B%20%25&"
                            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn=long");
  LOptionList again;
  ASSERT_TRUE(again.ReadText(text.Text(), text.length, false));
  EXPECT_EQ(Value(again, L"odd & = + % name"), L"v\u00e9 & = + %");
  EXPECT_EQ(Value(again, std::wstring(63, L'n').c_str()), L"long");
}

// The height of the list's name index, from the entry at its root.
int IndexHeight(const LOptionEntry* entry) {
  // Parent links lead to the root from any entry, so the first one of the list will do. A null
  // entry gives height 0.
  const LOptionEntry* root = entry;
  while (root && root->parent) root = root->parent;
  int height = 0;
  // An explicit stack of nodes still to visit takes the place of recursion. Each carries its
  // depth, counted from 1 at the root, so the height is in nodes, not edges.
  std::vector<std::pair<const LOptionEntry*, int>> pending;
  if (root) pending.push_back({root, 1});
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    height = std::max(height, depth);
    if (node->left) pending.push_back({node->left, depth + 1});
    if (node->right) pending.push_back({node->right, depth + 1});
  }
  return height;
}

// A parameter string of n names from the first, each with the value given
// (or its number).
std::string Pairs(int first, int n, const char* value) {
  // Each pair ends in '&', so another can be appended directly, as the caller does with
  // name5=repeated.
  std::string text;
  for (int i = first; i < first + n; ++i)
    text += "name" + std::to_string(i) + "=" + (value ? value : std::to_string(i)) + "&";
  return text;
}

// Reading appends each pair and a save's merge looks each of the file's names
// up; both once walked the list from its head, so 60,000 names took minutes.
// The lookups go through an index whose height grows with the logarithm of
// the names, and a read and merge of sixteen times the names costs about
// sixteen times as much, not 256 times.
TEST(LOptionList, LargePresetsReadAndMergeWithoutWalkingTheList) {
  const int n = 60000;
  const std::string text = Pairs(0, n, nullptr) + "name5=repeated";
  // Covers name30000 to name89999: the first half overlaps the list's own names and the second
  // half is new to it.
  const std::string file = Pairs(n / 2, n, "file");
  LOptionList list;
  ASSERT_TRUE(list.ReadText(text.data(), text.size(), false));
  list.SetString(L"name40000", L"mine");
  ASSERT_TRUE(list.ReadText(file.data(), file.size(), true));
  int count = 0;
  const LOptionEntry* last = nullptr;
  for (const LOptionEntry* e = list.First(); e; e = e->next, ++count) last = e;
  // 60000 names, 30000 new ones from the merge and 1 for the repeated name5, which keeps an entry
  // of its own: 90001.
  EXPECT_EQ(count, n + n / 2 + 1);
  ASSERT_NE(last, nullptr);
  // New names from the merge go to the end in file order, so the last entry is name89999.
  EXPECT_STREQ(last->name, (L"name" + std::to_wstring(n + n / 2 - 1)).c_str());
  EXPECT_EQ(Value(list, L"name5"), L"5") << "the first of a repeated name";
  EXPECT_EQ(Value(list, L"name40000"), L"mine") << "the list's own change wins";
  // Entries that merely came from the first read don't count as the list's own changes, so the
  // file's value replaces them.
  EXPECT_EQ(Value(list, L"name40001"), L"file");
  EXPECT_EQ(Value(list, L"name80000"), L"file");
  // A red-black tree of 90,000 names is at most 2 log2(90,001), about 33, high.
  EXPECT_LE(IndexHeight(list.First()), 33);

  const auto readAndMerge = [](int names) {
    // names is captured by value because this lambda is called after the outer one has returned; a
    // reference would dangle.
    return [names] {
      const std::string own = Pairs(0, names, nullptr), stored = Pairs(names / 2, names, "file");
      LOptionList grown;
      grown.ReadText(own.data(), own.size(), false);
      grown.ReadText(stored.data(), stored.size(), true);
    };
  };
  // Compares 3750 names with 60000.
  EXPECT_LT(ktest::GrowthRatio(readAndMerge(n / 16), readAndMerge(n)), ktest::kLinearGrowthBound) << "sixteen times the names";
}

TEST(LOptionList, NamelessPresetsTakeTheFirstFreeNumber) {
  ktest::TempDir dir;
  // The directory outlives both lists. The first save finds it empty and takes 1; the second, from
  // a new list, must leave 1.dat alone and take 2.
  for (const wchar_t* expected : {L"1", L"2"}) {
    LOptionList list;
    list.SetString(L"a", L"1");
    ASSERT_TRUE(SavePresetFile(dir.Path().c_str(), &list));
    // The chosen number becomes the list's name and its saved name, so the next save is one in
    // place and not a rename.
    EXPECT_STREQ(list.Name(), expected);
    EXPECT_STREQ(list.SavedName(), expected);
    EXPECT_EQ(ReadPreset(dir, expected), "a=1");
  }
}

TEST(LOptionList, NamesAreEncodedIntoFileNames) {
  ktest::TempDir dir;
  wchar_t path[260];
  ASSERT_TRUE(GetPresetFilePath(dir.Path().c_str(), L"..\\My: Preset", path));
  // Without a separator the leading dots are just part of a file name, so a preset name can't lead
  // out of the folder.
  EXPECT_EQ(std::wstring(path), dir.File(L"..%5CMy%3A%20Preset.dat"));
  LOptionList list;
  list.SetName(L"..\\My: Preset");
  list.SetString(L"q", L"5");
  ASSERT_TRUE(SavePresetFile(dir.Path().c_str(), &list));
  LOptionList loaded;
  ASSERT_TRUE(LoadPresetFile(dir.Path().c_str(), &loaded, L"..\\My: Preset"));
  EXPECT_EQ(loaded.GetInt(L"q", 0), 5);
  EXPECT_FALSE(LoadPresetFile(dir.Path().c_str(), &loaded, L""));
  EXPECT_FALSE(LoadPresetFile(dir.Path().c_str(), &loaded, L"absent"));
  EXPECT_EQ(loaded.GetInt(L"q", 0), 5) << "a failed load leaves the list alone";
}

// Two editors of one preset: each save keeps the other's values, and a
// list's own changes win over the file.
TEST(LOptionList, SavesMergeWithTheFile) {
  ktest::TempDir dir;
  const wchar_t* folder = dir.Path().c_str();
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"p.dat"), "shared=0&gone=1"));
  LOptionList a, b;
  // Both lists load the file before either saves, so b works from an outdated copy when its turn
  // comes.
  for (LOptionList* list : {&a, &b}) {
    ASSERT_TRUE(LoadPresetFile(folder, list, L"p"));
    list->SetName(L"p");
    // Equal name and saved name mean a save in place. Further down they differ, and the save
    // becomes a rename.
    list->SetSavedName(L"p");
  }
  a.SetString(L"fromA", L"1");
  a.SetString(L"shared", L"A");
  ASSERT_TRUE(SavePresetFile(folder, &a));
  b.SetString(L"fromB", L"2");
  // The file that a wrote still holds gone=1, so b has to remember the removal until its save or
  // the merge would bring the entry back.
  b.Remove(L"gone");
  ASSERT_TRUE(SavePresetFile(folder, &b));
  // b never touched shared and takes A from the file. Its own fromB follows, and fromA, which b
  // first meets in the merge, goes last.
  EXPECT_EQ(ReadPreset(dir, L"p"), "shared=A&fromB=2&fromA=1");
  EXPECT_EQ(Value(b, L"fromA"), L"1");
  EXPECT_EQ(Value(b, L"shared"), L"A") << "b did not change it: the file's value";
  EXPECT_EQ(b.Find(L"gone"), nullptr) << "a deleted entry goes at the save";
  EXPECT_FALSE(b.IsDirty());

  // A renamed list moves its file first; what another writer added stays.
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"p.dat"), "shared=A&fromB=2&fromA=1&late=3"));
  b.SetName(L"q");
  b.SetString(L"fromB", L"22");
  ASSERT_TRUE(SavePresetFile(folder, &b));
  EXPECT_EQ(ReadPreset(dir, L"p"), "<missing>");
  // late=3 moved along with the file and was merged behind b's entries, while b's own 22 beats the
  // file's 2.
  EXPECT_EQ(ReadPreset(dir, L"q"), "shared=A&fromB=22&fromA=1&late=3");
  EXPECT_STREQ(b.SavedName(), L"q");
  EXPECT_EQ(Value(b, L"late"), L"3");

  // A rename that fails writes under the old name.
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"r.dat"), "x=1"));
  b.SetName(L"r");
  b.SetString(L"fromB", L"23");
  ASSERT_TRUE(SavePresetFile(folder, &b));
  // r.dat already exists, so the move fails and its content stays. The save still succeeds under
  // q, which also remains the saved name.
  EXPECT_EQ(ReadPreset(dir, L"r"), "x=1");
  EXPECT_EQ(ReadPreset(dir, L"q"), "shared=A&fromB=23&fromA=1&late=3");
  EXPECT_STREQ(b.SavedName(), L"q");
}

class CountingSaver : public LOptionSaver {
 public:
  // Counts in the caller's variable, which can still be read after the list is gone.
  explicit CountingSaver(int* saves) : saves_(saves) {}
  bool Save(LOptionList& list) override {
    ++*saves_;
    list.MarkSaved();
    return true;
  }

 private:
  int* saves_;
};

TEST(LOptionList, ResetAndDestroySaveWhenDirty) {
  int saves = 0;
  {
    LOptionList list;
    list.SetSaver(new CountingSaver(&saves));
    list.Reset();  // clean: no save
    EXPECT_EQ(saves, 0);
    // The test sets a saver again after each Reset and does not rely on the earlier one still
    // being in place.
    list.SetSaver(new CountingSaver(&saves));
    list.SetString(L"a", L"1");
    list.Reset();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(list.First(), nullptr);
    list.SetSaver(new CountingSaver(&saves));
    // Left dirty on purpose: the closing brace destroys the list, and that must save a second
    // time.
    list.SetString(L"a", L"1");
  }
  EXPECT_EQ(saves, 2);
}

TEST(LParamFile, MapsReadAndWriteParameterStrings) {
  LStringMap map;
  // The value of b runs to the '&' and keeps its second '='. The pair without a name is dropped,
  // and c without '=' gets an empty value.
  ASSERT_TRUE(ParseParamStringToMap(&map, "b=2=3&=skip&a=%C3%A9&a=again&c"));
  EXPECT_STREQ(map.GetString(L"b", L"-"), L"2=3");
  std::wstring as;  // a repeated name is stored twice
  LStringMapIterator it;
  for (bool more = it.Begin(map); more; more = it.Next()) {
    if (wcscmp(it.GetKey(), L"a") == 0) as += std::wstring(it.node->value->Text()) + L";";
  }
  // The order of equal keys is left open, so either one passes.
  EXPECT_TRUE(as == L"\u00e9;again;" || as == L"again;\u00e9;") << as;
  EXPECT_STREQ(map.GetString(L"c", L"-"), L"");
  EXPECT_STREQ(map.GetString(L"", L"-"), L"-");

  ktest::TempDir dir;
  const std::wstring path = dir.File(L"state.txt");
  ASSERT_TRUE(ktest::WriteFileBytes(path, "z=1&long=0123456789"));
  {
    LParamFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_STREQ(file.Map()->GetString(L"long", L"-"), L"0123456789");
    file.Map()->Set(L"long", L"x");
    file.Map()->Set(L"new key", L"v");
    // Kept from other writers while open.
    HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    // The second open offers to share reading and writing, yet fails because the handle held by
    // file does not let others write.
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    // Close writes the map back and gives it up, so a pointer from Map() must not be used after
    // this.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Map(), nullptr);
  }
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, "long=x&new%20key=v&z=1");  // key order, cut after the shorter text
}

// A file that can't be read whole (here too large) is refused and left as it
// was: nothing of the failed read is written over it.
TEST(LParamFile, FailedOpenLeavesTheFileAlone) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"huge.txt");
  // 2^31 bytes, one more than a signed 32-bit length can hold.
  const LONGLONG size = 0x80000000LL;
  {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    // Closed before the ASSERT, so a failure there doesn't leak the handle, and before Open below,
    // since it was created without any sharing.
    CloseHandle(h);
    ASSERT_TRUE(sized);
  }
  LParamFile file;
  EXPECT_FALSE(file.Open(path.c_str()));
  EXPECT_EQ(file.Map(), nullptr);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ((static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, size);
}

using MapEntries = std::vector<std::pair<std::wstring, std::wstring>>;
// Sorted by key and then value, so two maps compare equal whatever order they hold repeated keys
// in.
MapEntries SortedEntries(const LStringMap& map) {
  MapEntries entries;
  LStringMapIterator it;
  for (bool more = it.Begin(map); more; more = it.Next()) entries.emplace_back(it.GetKey(), it.GetValue());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The reader of parameter-string files: what it takes in is written back as
// the file would be and read again to the same entries.
TEST(LParamFile, DamagedFilesAreReadSafely) {
  const std::string good =
      "LastCheck=1765700000&Channel=stable&Notice=New%20version%203.2%20%E2%80%94%20see%20%22What%27s%20new%22&"
      "Url=https%3A%2F%2Fexample.invalid%2Fnews%3Fid%3D42%26lang%3Den&Shown=0&Port=8080&Folder=C%3A%5CUsers%5C"
      "%C3%89lise%5CVideos&Empty=&Flags=a%26b%3Dc";
  auto read = [](const std::string& bytes) {
    LStringMap map;
    // c_str() ends at the first zero byte, so an altered input that contains one is read only up
    // to there.
    if (!ParseParamStringToMap(&map, bytes.c_str())) {
      ADD_FAILURE() << "out of memory";
      return ktest::ReadOutcome::kRefused;
    }
    const MapEntries entries = SortedEntries(map);
    for (const auto& e : entries) EXPECT_FALSE(e.first.empty());
    LStringA text;
    map.ToParamString(&text);
    LStringMap back;
    EXPECT_TRUE(ParseParamStringToMap(&back, text.Text()));
    // Entries are compared, not bytes, because one entry can be spelled in several ways, such as
    // '+' or %20 for a space.
    EXPECT_EQ(SortedEntries(back), entries);
    // A failed parse is treated as lack of memory, not damage, so a text that yields no entry is
    // what counts as refused.
    return entries.empty() ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "param-file";
  options.cutsRefused = false;  // a cut parameter string is a shorter one
  // Checking the number of inputs keeps the test from passing when hardly any variants were run.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\param-file"), "param-file", read);
}

TEST(LIniFile, SectionsAreWrittenInOrder) {
  ktest::TempDir dir;
  LIniFile ini;
  wcscpy(ini.path, dir.File(L"widgets.ini").c_str());
  // 500 bytes are more than the 316 written below, so any remains of the old content would show
  // behind the new text.
  ASSERT_TRUE(ktest::WriteFileBytes(ini.path, std::string(500, '#')));
  // The calls alternate between sections. The file groups them by section in order of first use,
  // and the second Width replaces the first value in its old place.
  ini.Set(L"Panel", L"Width", L"300");
  ini.Set(L"Bar", L"Shown", L"1");
  ini.Set(L"Panel", L"Title", L"\u00e9t\u00e9");
  ini.Set(L"Panel", L"Width", L"320");
  // Both the 200-unit name and the 200-unit value are expected to be cut to 130.
  ini.Set(L"Bar", std::wstring(200, L'n').c_str(), std::wstring(200, L'v').c_str());
  EXPECT_TRUE(ini.dirty);
  ASSERT_TRUE(WriteIniFile(&ini));
  EXPECT_FALSE(ini.dirty);
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(ini.path, &bytes));
  const std::string expected = "[Panel]\r\nWidth=320\r\nTitle=\xC3\xA9t\xC3\xA9\r\n\r\n[Bar]\r\nShown=1\r\n" +
                               std::string(130, 'n') + "=" + std::string(130, 'v') + "\r\n\r\n";
  EXPECT_EQ(bytes, expected);
  // The write also stores the size and time of the new file in the document.
  EXPECT_EQ(ini.size, expected.size());
  EXPECT_NE(ini.modified.dwLowDateTime | ini.modified.dwHighDateTime, 0u);
}

TEST(LOptionList, DamagedPresetTextsAreReadSafely) {
  const std::string good =
      "VideoCodec=h264&Bitrate=4000&Size=1280x720&FrameRate=29.97&Title=My%20Film%20%C3%A9t%C3%A9&"
      "M2TS_PTSOffset=-900000&Keep=&Two+Words=a%26b%3Dc";
  auto read = [](const std::string& bytes) {
    LOptionList list;
    // Takes the size explicitly, so zero bytes inside an altered text reach the reader, unlike in
    // the parameter-file test.
    if (!list.ReadText(bytes.data(), bytes.size(), false)) {
      ADD_FAILURE() << "out of memory";
      return ktest::ReadOutcome::kRefused;
    }
    int n = 0;
    for (const LOptionEntry* e = list.First(); e; e = e->next, ++n) {
      EXPECT_NE(e->name[0], 0);
      // A name has at most 63 units, which with its terminator makes 64.
      EXPECT_LT(wcslen(e->name), 64u);
    }
    // What was read is written and read back unchanged.
    LStringA text;
    EXPECT_TRUE(list.WriteText(&text));
    LOptionList again;
    EXPECT_TRUE(again.ReadText(text.Text(), text.length, false));
    const LOptionEntry* e = list.First();
    // Runs until both lists have ended. The step in the loop header reads through e and f, so the
    // loop has to be left as soon as only one of them is null.
    for (const LOptionEntry* f = again.First(); e || f; e = e->next, f = f->next) {
      if (!e || !f) {
        ADD_FAILURE() << "entry counts differ";
        break;
      }
      EXPECT_STREQ(e->name, f->name);
      EXPECT_STREQ(e->value.Text(), f->value.Text());
    }
    return n ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "preset";
  options.cutsRefused = false;  // every prefix is a shorter list
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\preset"), "preset", read);
}

}  // namespace

namespace {

TEST(LIniFile, DeletingAChangedDocumentWritesItFirst) {
  ktest::TempDir dir;
  struct {
    const char* what;
    bool changed;
    std::string file;
  } const cases[] = {
      {"a changed document is written before it goes", true, "[Panel]\r\nWidth=320\r\n\r\n"},
      {"an unchanged one leaves the file alone", false, "old"},
  };
  for (const auto& c : cases) {
    LIniFile* ini = new LIniFile;
    wcscpy(ini->path, dir.File(L"delete.ini").c_str());
    ASSERT_TRUE(ktest::WriteFileBytes(ini->path, "old"));
    ini->Set(L"Panel", L"Width", L"320");
    // Set has already marked the document as changed. Overwriting the flag gives both cases the
    // same content, so the flag alone decides whether the file is written.
    ini->dirty = c.changed;
    // Copied first, because ini must not be read after Delete.
    const std::wstring path = ini->path;
    LIniFile::Delete(ini);
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, c.file) << c.what;
  }
  // Null has to be accepted; there is no result to check beyond returning normally.
  LIniFile::Delete(nullptr);
}

}  // namespace
