// The small helpers beside the network code.
#include <gtest/gtest.h>

#include <string>

#include "net/LNetHelpers.h"

namespace {

// The cases cover multi-byte runs and odd escapes. C3 A9 joins into one character, a plus becomes
// a space, a zero byte is left out, %zz vanishes whole, and an escape cut short by the end of the
// text is copied as it stands.
TEST(NetHelpers, UrlDecodingReadsUtf8Runs) {
  struct Case {
    const char* in;
    const wchar_t* out;
  } cases[] = {
      {"a%C3%A9b+c", L"a\u00e9b c"},
      {"%e2%82%ac%41", L"\u20acA"},
      {"x%00y", L"xy"},
      {"%zz1", L"1"},
      {"%4", L"%4"},
  };
  for (const Case& c : cases) {
    LString out;
    // The result counts input bytes read, not characters written: the first case reads 10 and
    // yields 5.
    const int consumed = UrlDecodeToWide(c.in, &out);
    EXPECT_EQ(int(strlen(c.in)), consumed) << c.in;
    EXPECT_EQ(std::wstring(c.out), std::wstring(out.Text(), size_t(out.length))) << c.in;
  }
}

TEST(NetHelpers, XmlEscapingAndItsLimit) {
  wchar_t out[260];
  XmlEscapeNotificationText(out, L"\"a&b'<c>");
  EXPECT_STREQ(L"&quot;a&amp;b&apos;&lt;c&gt;", out);
  // 300 ampersands would need 1500 characters, so the output stops at 259, leaving room for the
  // terminator in the 260-character buffer.
  XmlEscapeNotificationText(out, std::wstring(300, L'&').c_str());
  EXPECT_EQ(259u, wcslen(out));
  EXPECT_EQ(3, CountLeadingCharsIn(L"  \tx ", L" \t"));
  EXPECT_EQ(0, CountLeadingCharsIn(L"", L" "));
}

struct KeyNode {
  KeyNode* next;
  int sortKey;
  int id;
};

struct NamedNode {
  NamedNode* next;
  bool marked;
  const wchar_t* name;
};

TEST(NetHelpers, SortedInsertions) {
  KeyNode nodes[5] = {{nullptr, 1, 0}, {nullptr, 3, 1}, {nullptr, 3, 2}, {nullptr, 5, 3}, {nullptr, 3, 9}};
  KeyNode* head = nullptr;
  for (int i = 0; i < 4; i++) InsertSortedByKey(&nodes[i], &head);
  // Key 3 is already there twice; a newcomer goes behind its equals and before key 5, so id 9
  // follows 1 and 2.
  InsertSortedByKey(&nodes[4], &head);
  std::string ids;
  for (KeyNode* n = head; n; n = n->next) ids += std::to_string(n->id);
  EXPECT_EQ("01293", ids);

  NamedNode named[4] = {{nullptr, false, L"b"}, {nullptr, true, L"z"}, {nullptr, false, L"a"}, {nullptr, true, L"c"}};
  NamedNode* list = nullptr;
  // Marked nodes come first, and names sort within each group: c and z, then a and b.
  for (NamedNode& n : named) InsertSortedByFlagThenName(&n, &list);
  std::wstring names;
  for (NamedNode* n = list; n; n = n->next) names += n->name;
  EXPECT_EQ(L"czab", names);
}

}  // namespace
