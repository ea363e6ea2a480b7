/*
 * Checks the building of linked lists of file paths from text arrays and from the memory block of
 * a Windows file drop. Whatever the source, order is kept, and a text that is empty or too long
 * for a node is left out instead of being altered. The lists belong to the caller, so tests copy
 * the paths out for comparison and then delete the nodes. Drop blocks are also damaged on purpose,
 * to show that the parser stays within the given size.
 */
#include "gen/LFileList.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen/LStringArray.h"

namespace {

std::vector<std::wstring> Paths(const FileListNode* list) {
  std::vector<std::wstring> paths;
  for (; list; list = list->next) paths.push_back(list->path);
  return paths;
}

const std::wstring kLongest(259, L'p');  // fits a node whole
const std::wstring kTooLong(260, L'q');  // would be cut to another path

TEST(FileList, ListsKeepOrderAndLeaveOutWhatWouldNotBeThePath) {
  struct Case {
    std::vector<const wchar_t*> texts;
    std::vector<std::wstring> expected;
    const char* fault;
  } cases[] = {
      {{L"C:\\b.png", L"C:\\a.png", L"C:\\c.png"}, {L"C:\\b.png", L"C:\\a.png", L"C:\\c.png"}, "order changed"},
      {{L"C:\\x", nullptr, L"", L"C:\\y"}, {L"C:\\x", L"C:\\y"}, "null or empty text taken as a path"},
      {{kLongest.c_str(), kTooLong.c_str()}, {kLongest}, "an over-long path cut into another one"},
      {{}, {}, "a list made of nothing"},
      {{nullptr}, {}, "a list of only a null text"},
  };
  for (const Case& c : cases) {
    FileListNode* fromArray = FileListFromArray(c.texts.data(), int(c.texts.size()));
    EXPECT_EQ(Paths(fromArray), c.expected) << c.fault;
    LStringArray strings;
    // Null texts cannot go into the string array, but empty ones do, so the second builder has to
    // drop those itself.
    for (const wchar_t* text : c.texts)
      if (text) strings.Add(text);
    FileListNode* fromStrings = FileListFromStrings(strings);
    EXPECT_EQ(Paths(fromStrings), c.expected) << c.fault << " (string array)";
    // Cases that expect no paths pass a null list here, so deletion has to accept null.
    DeleteNodeList(fromArray);
    DeleteNodeList(fromStrings);
  }
  EXPECT_EQ(FileListFromArray(nullptr, 3), nullptr);
}

// A DROPFILES block: the 20-byte header (offset of the names, the drop
// point, the non-client flag, the wide flag) and the names.
std::string DropBlock(const std::vector<std::wstring>& names, bool wide = true, uint32_t offset = 20,
                      bool finalTerminator = true) {
  // The header starts out as zeros; just the offset at byte 0 and the wide flag at byte 16 are
  // filled in.
  std::string block(20, '\0');
  memcpy(&block[0], &offset, 4);
  const uint32_t wideFlag = wide ? 1 : 0;
  memcpy(&block[16], &wideFlag, 4);
  // An offset above 20 leaves a gap of zeros: 28 puts eight of them between the header and the
  // first name.
  block.resize(offset, '\0');
  for (const std::wstring& name : names) {
    for (wchar_t c : name) {
      if (wide)
        block.append(reinterpret_cast<const char*>(&c), 2);
      else
        block.push_back(char(c));
    }
    block.append(wide ? 2 : 1, '\0');
  }
  // An empty name, a lone terminator, marks the end of the list.
  if (finalTerminator) block.append(wide ? 2 : 1, '\0');
  return block;
}

TEST(FileList, DropBlocksAreReadWithinTheirSize) {
  const std::wstring over(300, L'z');
  // A name counts only if its terminator lies inside the block, so the two loose units "C:" are
  // left out. Offsets of 255 (beyond this 32-byte block), 8 (inside the header) and 0xffffffff all
  // give no list. The replacement offsets are built with an explicit length because they contain
  // zero bytes, which would otherwise end the string early.
  struct Case {
    const char* name;
    std::string block;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"wide names in order",
       DropBlock({L"C:\\b.png", L"C:\\a b\\\u00e9.wav"}),
       {L"C:\\b.png", L"C:\\a b\\\u00e9.wav"}},
      {"8-bit names", DropBlock({L"C:\\x.png", L"C:\\y.png"}, false), {L"C:\\x.png", L"C:\\y.png"}},
      {"names after a gap", DropBlock({L"C:\\g.png"}, true, 28), {L"C:\\g.png"}},
      {"an over-long name is left out, the rest kept", DropBlock({over, L"C:\\k.png"}), {L"C:\\k.png"}},
      {"the longest name that fits", DropBlock({kLongest}), {kLongest}},
      {"no final empty name", DropBlock({L"C:\\1", L"C:\\2"}, true, 20, false), {L"C:\\1", L"C:\\2"}},
      {"a last name running past the end",
       DropBlock({L"C:\\1"}, true, 20, false) + std::string("C\0:\0", 4),
       {L"C:\\1"}},
      {"an odd byte at the end", DropBlock({L"C:\\1"}) + std::string(1, 'x'), {L"C:\\1"}},
      {"offset past the end", DropBlock({L"C:\\1"}, true, 20).replace(0, 4, std::string("\xff\x00\x00\x00", 4)), {}},
      {"offset inside the header", DropBlock({L"C:\\1"}).replace(0, 4, std::string("\x08\x00\x00\x00", 4)), {}},
      {"offset far out", DropBlock({L"C:\\1"}).replace(0, 4, std::string("\xff\xff\xff\xff", 4)), {}},
      {"a header cut short", std::string(19, '\0'), {}},
      {"no names", DropBlock({}), {}},
  };
  for (const Case& c : cases) {
    FileListNode* list = FileListFromDropBlock(c.block.data(), c.block.size());
    EXPECT_EQ(Paths(list), c.expected) << c.name;
    DeleteNodeList(list);
  }
  // A null block gives no list even when the size claims 100 bytes.
  EXPECT_EQ(FileListFromDropBlock(nullptr, 100), nullptr);
}

TEST(FileList, DamagedDropBlocksNeverReadPastTheirEnd) {
  const std::string good = DropBlock({L"C:\\media\\clip one.mp4", L"D:\\b.wav", L"E:\\\u00fc.png"});
  auto read = [](const std::string& bytes) {
    // The block in a heap copy of its own size, so the guarded heap faults on
    // any read past it.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    FileListNode* list = FileListFromDropBlock(copy.empty() ? nullptr : copy.data(), copy.size());
    for (const FileListNode* f = list; f; f = f->next) {
      // However the block is damaged, a node that comes out must hold a path of 1 to 259 units.
      EXPECT_GT(wcslen(f->path), 0u);
      EXPECT_LT(wcslen(f->path), 260u);
    }
    // Whether there was a list is noted before the nodes are deleted, since the outcome depends on
    // it.
    const bool any = list != nullptr;
    DeleteNodeList(list);
    return any ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "drop-files";
  options.cutsRefused = false;  // a cut block keeps the names before the cut
  // The count of inputs is checked as well, so the test cannot pass by having tried too few.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\drop-files"), "drop-files", read);
}

}  // namespace
