/*
 * Checks a reader that splits one line of comma-separated text into fields. The reader is used as
 * a cursor: constructing it reads the first field, Next moves on, and end tells when the fields
 * have run out. ReadFields instead copies the fields into fixed buffers in one call. The last test
 * feeds damaged lines through both ways of reading.
 */
#include "gen/LCsvFieldReader.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// The end flag is tested before the field is taken, so a text that is at its end from the start
// gives an empty list.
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
  // A null text behaves like a blank one: end is already set after construction, yet the field can
  // still be read as empty text.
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
  // The null pointer ends the list of buffers. The text has three fields for four buffers, so the
  // last is set to empty, and the 300-unit field is cut to 259 units plus the terminator.
  wchar_t* const buffers[] = {a, b, c, d, nullptr};
  r.ReadFields(buffers);
  EXPECT_STREQ(a, L"one");
  EXPECT_STREQ(b, L"two");
  EXPECT_EQ(std::wstring(c), longField.substr(0, 259));
  EXPECT_STREQ(d, L"");
  EXPECT_TRUE(r.end);
}

TEST(LCsvFieldReader, DamagedTextsAreReadToTheirEnd) {
  // The bytes of a UTF-16 line, damaged; the reader walks any text to its
  // end in at most one field per unit, each field no longer than the text.
  const std::wstring line = L"  name ,\"x, \"\"y\"\"\" tail,,\t\"\",\"open, never closed";
  const std::string good(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
  auto read = [](const std::string& bytes) {
    // The division drops an odd last byte, so the reader gets whole units.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    size_t fields = 0;
    LCsvFieldReader r(text.c_str());
    // The bound on the count ends the loop even if the reader never sets end; the check after the
    // loop then reports it.
    for (; !r.end && fields <= text.size(); r.Next()) {
      ++fields;
      EXPECT_LE(wcslen(r.field.Text()), text.size());
    }
    EXPECT_TRUE(r.end) << "more fields than units";
    wchar_t a[260], b[260];
    wchar_t* const buffers[] = {a, b, nullptr};
    LCsvFieldReader(text.c_str()).ReadFields(buffers);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "csv";
  options.cutsRefused = false;  // every text is a list of fields
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\csv"), "csv", read);
}

}  // namespace
