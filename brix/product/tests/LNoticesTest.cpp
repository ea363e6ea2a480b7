#include "product/LNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The list shows the notices newest first; the join separates them by an
// empty line, and a short buffer gets a cut, terminated join with the full
// length answered.
TEST(LNotices, NewestFirstAndJoinedWithEmptyLines) {
  const size_t before = JoinNotices(nullptr, 0);
  ASSERT_EQ(before, 0u) << "this test program registers no notice of its own";
  RegisterNotice(L"first\r\nline two");
  RegisterNotice(nullptr);
  RegisterNotice(L"");
  RegisterNotice(L"second");
  RegisterNotice(L"third");

  std::vector<std::wstring> order;
  for (const LNoticeEntry* entry = FirstNotice(); entry; entry = entry->next) order.push_back(entry->text);
  EXPECT_EQ(order, (std::vector<std::wstring>{L"third", L"second", L"first\r\nline two"}));

  const std::wstring joined = L"third\r\n\r\nsecond\r\n\r\nfirst\r\nline two";
  ASSERT_EQ(JoinNotices(nullptr, 0), joined.size());
  std::vector<wchar_t> full(joined.size() + 1, L'#');
  EXPECT_EQ(JoinNotices(full.data(), full.size()), joined.size());
  EXPECT_EQ(std::wstring(full.data()), joined);

  wchar_t cut[8];
  EXPECT_EQ(JoinNotices(cut, 8), joined.size());
  EXPECT_EQ(std::wstring(cut), L"third\r\n");
}

}  // namespace
