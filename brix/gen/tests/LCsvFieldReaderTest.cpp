#include "gen/LCsvFieldReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Fields(const wchar_t* text) {
  std::vector<std::wstring> fields;
  for (LCsvFieldReader r(text); !r.end; r.Next()) fields.push_back(r.field.Text());
  return fields;
}

TEST(LCsvFieldReader, Fields) {
  using V = std::vector<std::wstring>;
  const struct {
    const wchar_t* text;
    V fields;
  } cases[] = {
      {L"a,b,c", {L"a", L"b", L"c"}},
      {L"  a  ,\tb \r\n", {L"a", L"b"}},                   // blanks around unquoted fields go
      {L"\"x, \"\"y\"\"\",z", {L"x, \"y\"", L"z"}},        // doubled quotes give one quote
      {L"\"q\" dropped,next", {L"q", L"next"}},            // text after the closing quote
      {L"\"open, never closed", {L"open, never closed"}},
      {L"a,,b", {L"a", L"", L"b"}},
      {L"\"\",x", {L"", L"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.text), c.fields) << c.text;
}

TEST(LCsvFieldReader, EmptyTextGivesOneEmptyFieldAtTheEnd) {
  for (const wchar_t* text : {L"", L"   ", static_cast<const wchar_t*>(nullptr)}) {
    LCsvFieldReader r(text);
    EXPECT_TRUE(r.end);
    EXPECT_STREQ(r.field.Text(), L"");
  }
}

TEST(LCsvFieldReader, ReadFieldsFillsBuffersAndCuts) {
  std::wstring longField(300, L'w');
  const std::wstring text = L"one,\"two\"," + longField;
  LCsvFieldReader r(text.c_str());
  wchar_t a[260], b[260], c[260], d[260];
  wchar_t* const buffers[] = {a, b, c, d, nullptr};
  r.ReadFields(buffers);
  EXPECT_STREQ(a, L"one");
  EXPECT_STREQ(b, L"two");
  EXPECT_EQ(std::wstring(c), longField.substr(0, 259));
  EXPECT_STREQ(d, L"");
  EXPECT_TRUE(r.end);
}

}  // namespace
