/*
 * Runs the JSON tree reader, the JSON writer, path queries on raw-text objects, the text cursor
 * helpers and the Base64 encoder on small inputs with known results. Reader tests turn a parsed
 * tree into a string and compare that, with the reported error texts collected in a log. For
 * damaged input there is no expected tree, so an accepted one is written back as JSON, read again
 * and compared exactly. The tree tests also check the cached tail of the member lists, which
 * appending depends on.
 */
#include "gen/LJson.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the error texts the reader reports.
class ErrorLog : public LNeverCancel {
 public:
  // Reports are appended, so a second report for one text would show up in an exact comparison.
  std::wstring errors;
  bool cancel = false;
  bool IsCancelled() override { return cancel; }
  void ReportError(const wchar_t* text) override { errors += text; }
};

// A compact picture of a tree read from 8-bit text: numbers as i:<n> or
// d:<g>, strings quoted, objects {name=value,...}, arrays [...].
std::string Dump(const LJsonValue& v) {
  char number[64];
  switch (v.type) {
    case L_JSON_NULL: return "null";
    case L_JSON_BOOLEAN: return v.value.boolean ? "true" : "false";
    case L_JSON_STRING: return "\"" + std::string(v.text.Text()) + "\"";
    case L_JSON_NUMBER:
      // The kind decides which field of value holds the number; 2.5e1 is kept as a double and
      // shows as d:25, while 42 shows as i:42.
      if (v.numberKind == L_JSON_INT64)
        snprintf(number, sizeof number, "i:%lld", (long long)v.value.integer);
      else
        snprintf(number, sizeof number, "d:%g", v.value.number);
      return number;
    case L_JSON_ARRAY:
    case L_JSON_OBJECT: {
      std::string out = v.type == L_JSON_ARRAY ? "[" : "{";
      bool first = true;
      // Both lists are walked for arrays and objects alike, because a value can hold named members
      // and unnamed elements together. The shared flag puts a comma between the last member and
      // the first element too.
      for (const LJsonMember* m = v.members; m; m = m->next, first = false)
        out += (first ? "" : ",") + std::string(m->name.a) + "=" + Dump(m->value);
      for (uint32_t i = 0; i < v.elements.count; i++, first = false) out += (first ? "" : ",") + Dump(v.elements[i]);
      return out + (v.type == L_JSON_ARRAY ? "]" : "}");
    }
    default: return "unset";
  }
}

// Every byte of a tree read from 8-bit text: doubles by their bits, strings
// with their length (they may hold 0 bytes).
std::string Exact(const LJsonValue& v) {
  char number[64];
  switch (v.type) {
    case L_JSON_NULL: return "null";
    case L_JSON_BOOLEAN: return v.value.boolean ? "true" : "false";
    // The length prefix keeps string content from being mistaken for the separators around it, and
    // carries the text past any 0 byte.
    case L_JSON_STRING: return "s" + std::to_string(v.text.length) + ":" + std::string(v.text.Text(), v.text.length);
    case L_JSON_NUMBER:
      // The double branch prints the 64 bits read through value.integer. Two doubles that differ
      // in the last bit then compare unequal, where the six digits of %g could show them alike.
      if (v.numberKind == L_JSON_INT64)
        snprintf(number, sizeof number, "i:%lld", (long long)v.value.integer);
      else
        snprintf(number, sizeof number, "d:%016llx", (unsigned long long)v.value.integer);
      return number;
    case L_JSON_ARRAY:
    case L_JSON_OBJECT: {
      std::string out = v.type == L_JSON_ARRAY ? "[" : "{";
      for (const LJsonMember* m = v.members; m; m = m->next)
        out += std::string(m->name.a) + "=" + Exact(m->value) + ";";
      // The bar is written even when a list is empty, so a value held as a member cannot look like
      // one held as an element.
      out += "|";
      for (uint32_t i = 0; i < v.elements.count; i++) out += Exact(v.elements[i]) + ";";
      return out + (v.type == L_JSON_ARRAY ? "]" : "}");
    }
    default: return "unset" + std::to_string(v.type);
  }
}

void AppendQuoted(std::string* out, const char* bytes, size_t n) {
  *out += '"';
  for (size_t i = 0; i < n; i++) {
    // Where char is signed, a byte such as 0xC3 would be negative and fall into the
    // control-character branch; the unsigned copy prevents that.
    const uint8_t c = uint8_t(bytes[i]);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += char(c);
    } else if (c < 0x20) {
      // An escape takes six characters and a terminator.
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      *out += escape;
    } else {
      *out += char(c);
    }
  }
  *out += '"';
}

// Writes a tree read from 8-bit text as JSON that the reader reads back into
// the same tree: members first, then elements, each element of an object
// behind the empty name (which the reader takes for no name at all).
void Write(const LJsonValue& v, std::string* out) {
  char number[64];
  switch (v.type) {
    case L_JSON_NULL: *out += "null"; return;
    case L_JSON_BOOLEAN: *out += v.value.boolean ? "true" : "false"; return;
    case L_JSON_STRING: AppendQuoted(out, v.text.Text(), size_t(v.text.length)); return;
    case L_JSON_NUMBER:
      if (v.numberKind == L_JSON_INT64) {
        snprintf(number, sizeof number, "%lld", (long long)v.value.integer);
      } else if (std::isinf(v.value.number)) {
        // printf would write an infinity as a word that is no JSON number. 1e999 lies beyond the
        // range of a double and reads back as infinity.
        snprintf(number, sizeof number, "%s1e999", v.value.number < 0 ? "-" : "");
      } else {
        // Seventeen significant digits are enough to bring any finite double back bit for bit.
        snprintf(number, sizeof number, "%.17g", v.value.number);
        // A double of 25 prints as "25" and would come back as an integer, so it becomes "25.0".
        // The set has no minus sign, so "-25" is left as it is.
        if (strspn(number, "0123456789") == strlen(number)) strcat(number, ".0");  // digits alone are an integer
      }
      *out += number;
      return;
    case L_JSON_ARRAY:
    case L_JSON_OBJECT: {
      const bool array = v.type == L_JSON_ARRAY;
      *out += array ? '[' : '{';
      bool first = true;
      for (const LJsonMember* m = v.members; m; m = m->next, first = false) {
        if (!first) *out += ',';
        AppendQuoted(out, m->name.a, strlen(m->name.a));
        *out += ':';
        Write(m->value, out);
      }
      for (uint32_t i = 0; i < v.elements.count; i++, first = false) {
        if (!first) *out += ',';
        // The empty name keeps the object's syntax valid while the value still lands among the
        // elements when read back.
        if (!array) *out += "\"\":";
        Write(v.elements[i], out);
      }
      *out += array ? ']' : '}';
      return;
    }
    default: *out += "?";
  }
}

// Whether every value's lastMember is the last of its members, all the way
// down (so that appending never has to walk the list).
bool TailsHold(const LJsonValue& v) {
  // Finds the real last member by walking the list. It stays null for an empty list, so lastMember
  // has to be null there as well.
  const LJsonMember* last = nullptr;
  for (const LJsonMember* m = v.members; m; m = m->next) {
    if (!TailsHold(m->value)) return false;
    last = m;
  }
  for (uint32_t i = 0; i < v.elements.count; i++) {
    if (!TailsHold(v.elements[i])) return false;
  }
  return v.lastMember == last;
}

// Outcome of one 8-bit parse. The result is 0 for done, 1 for cancelled and 2 for refused; the
// tree is filled for 0 alone.
struct Parsed {
  int result;
  std::string tree;
  std::wstring errors;
};

Parsed ParseJsonText(const char* text) {
  ErrorLog log;
  LJsonValue value;
  const int result = LJsonValue::ParseA(&value, log, text);
  // The picture is taken here because the value and the log are gone once the function returns.
  return {result, result == 0 ? Dump(value) : "", log.errors};
}

TEST(LJsonTest, ReadsValuesIntoTheTree) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":-2.5}}", "{a=i:1,b=[true,null,\"x\"],c={d=d:-2.5}}"},
      {"42", "i:42"},
      {" [ 1 , 2.5e1 ,\"s\" , false ] ", "[i:1,d:25,\"s\",false]"},
      {"{ \"a\" : \"x\" , \"b\" : { } , \"c\" : [ ] }", "{a=\"x\",b={},c=[]}"},
      {"[{\"k\":1},{\"k\":2}]", "[{k=i:1},{k=i:2}]"},
      {"{\"e\":\"\\u00e9\\n\\t\\\"\\\\\\/\"}", "{e=\"\xC3\xA9\n\t\"\\/\"}"},
      {"{\"s\":\"\\ud83d\\ude00|\\u0041\"}", "{s=\"\xF0\x9F\x98\x80|A\"}"},
      {"{\"q\":\"a\\qb\"}", "{q=\"ab\"}"},
      // Forgiving: a missing ':' and a repeated name selecting the member.
      {"{\"a\" 1}", "{a=i:1}"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = ParseJsonText(c.text);
    EXPECT_EQ(parsed.result, 0) << c.text;
    EXPECT_EQ(parsed.tree, c.tree) << c.text;
    EXPECT_EQ(parsed.errors, L"") << c.text;
  }
}

TEST(LJsonTest, RefusesMalformedTruncatedAndDeepInput) {
  struct Case {
    const char* text;
    const wchar_t* error;
  } cases[] = {
      {"1 2", L"Error near(1:3): Must be exactly one root value."},
      {"", L"Error near(1:0): Must be exactly one root value."},
      {"{\n\"a\":1,\n  \"b\": tru}", L"Error near(3:7): Failed to parse value."},
      {"{\"a\":\"open", L"Error near(1:5): String isn't delimited by double quote."},
      {"[\"\\u12G4\"]", L"Error near(1:6): Character isn't in range [0; F]"},
      {"{\"a\":[1,2", L"Error near(1:9): Unexpected end of text."},
      {"{\"a\":{\"b\":1}", L"Error near(1:12): Unexpected end of text."},
      {"\"a\":1", L"Error near(1:5): The root value has a name."},
      {"{\"a\":1}}", L"Error near(1:7): Unexpected closing bracket."},
      {"{\"a\":1} \"b\"", L"Error near(1:11): Must be exactly one root value."},
  };
  for (const Case& c : cases) {
    const Parsed parsed = ParseJsonText(c.text);
    EXPECT_EQ(parsed.result, 2) << c.text;
    EXPECT_EQ(parsed.errors, c.error) << c.text;
  }

  // Builds balanced brackets, nested(2) being [[]], so that depth is the sole reason for a
  // refusal.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_EQ(ParseJsonText(nested(L_JSON_MAX_DEPTH).c_str()).result, 0);
  const Parsed deep = ParseJsonText(nested(L_JSON_MAX_DEPTH + 1).c_str());
  EXPECT_EQ(deep.result, 2);
  EXPECT_NE(deep.errors.find(L"Nesting is too deep."), std::wstring::npos);
  // This text is both far too deep and left open, so just the refusal is checked and not which
  // reason is given. Half a million levels must not be followed down to the end.
  EXPECT_EQ(ParseJsonText(std::string(500000, '[').c_str()).result, 2);
}

TEST(LJsonTest, EveryRefusalHasAnErrorText) {
  // Each row is refused, in 8-bit and in UTF-16 text, and says why.
  const char* cases[] = {
      "\"a\": 1",         // a named value where the root value belongs
      "\"a\":1,\"b\":2",  // two named values
      "\"a\"",            // a name alone
      "\"a\":",           // a name without its value
      "{\"a\":1} \"b\"",  // a name after the root value
      "{\"a\":1} x",      // a token after the root value
      "{\"a\":1} {}",     // a second root value
      "[1]]",             // a closing bracket after the root value
      "{}}",              // the same after an object
      "] [1]",            // a closing bracket first
      "}",                // a closing bracket alone
      "{\"a\":1",         // an object left open
      "[1,[2]",           // an array left open
      "[\"\\u12\"]",      // a cut \u escape
      "{\"a\":\"b}",      // a string left open
      "[tru]",            // a bad token
      "   ",              // blanks only
  };
  for (const char* text : cases) {
    const Parsed parsed = ParseJsonText(text);
    EXPECT_EQ(parsed.result, 2) << text;
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    EXPECT_EQ(parsed.errors.rfind(L"Error near(", 0), 0u)
        << text << ": " << std::string(parsed.errors.begin(), parsed.errors.end());
    EXPECT_GT(parsed.errors.size(), wcslen(L"Error near(1:1): ")) << text;
    ErrorLog wide;
    LJsonValue value;
    EXPECT_EQ(LJsonValue::ParseUtf8AsWide(&value, wide, text), 2) << text;
    // The rows are plain ASCII, where one byte is one UTF-16 unit, so both readings must name the
    // same reason and the same column.
    EXPECT_EQ(wide.errors, parsed.errors) << text;
  }
}

TEST(LJsonTest, FindsRepeatedNamesAmongManyMembers) {
  // 1,000 members, then every name again in reverse order with a new value:
  // each repeat selects its member, whose place stays.
  std::string text = "{";
  for (int i = 0; i < 1000; i++) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The repeats carry one-element arrays in place of plain numbers, so a member that kept its
  // first value would be seen below.
  for (int i = 999; i >= 0; i--) text += "\"m" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  text += "\"last\":true}";
  ErrorLog log;
  LJsonValue narrow, wide;
  ASSERT_EQ(LJsonValue::ParseA(&narrow, log, text.c_str()), 0) << std::string(log.errors.begin(), log.errors.end());
  ASSERT_EQ(LJsonValue::ParseUtf8AsWide(&wide, log, text.c_str()), 0);
  EXPECT_TRUE(TailsHold(narrow));
  EXPECT_TRUE(TailsHold(wide));
  int i = 0;
  const LJsonMember* w = wide.members;
  for (const LJsonMember* m = narrow.members; m && w; m = m->next, w = w->next, i++) {
    // The name that was not repeated comes after the thousand numbered ones and has no array to
    // look into.
    if (i == 1000) {
      EXPECT_STREQ(m->name.a, "last");
      continue;
    }
    EXPECT_EQ(m->name.a, "m" + std::to_string(i));
    EXPECT_EQ(Dump(m->value), "[i:" + std::to_string(i) + "]");
    EXPECT_EQ(std::wstring(w->name.w), L"m" + std::to_wstring(i));
    ASSERT_EQ(w->value.elements.count, 1u);
    EXPECT_EQ(w->value.elements[0].value.integer, i);
  }
  // 1,000 numbered members and "last"; a repeat stored as a new member would raise the count.
  EXPECT_EQ(i, 1001);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(narrow.FindMemberA("m500")->elements[0].value.integer, 500);
}

TEST(LJsonTest, KeepsTheLastMemberOfEveryValue) {
  ErrorLog log;
  LJsonValue value;
  ASSERT_EQ(LJsonValue::ParseA(&value, log, "{\"a\":{\"b\":1,\"c\":[{\"d\":2},{}]},\"e\":[],\"f\":{\"g\":{}}}"), 0);
  EXPECT_TRUE(TailsHold(value));
  // The returned pointer is the value inside the new member, which the address comparison below
  // relies on.
  LJsonValue* added = value.AddMemberA("h");
  ASSERT_NE(added, nullptr);
  ASSERT_NE(value.lastMember, nullptr);
  EXPECT_EQ(&value.lastMember->value, added);
  EXPECT_TRUE(TailsHold(value));
  // Moving takes the list whole; resetting empties it.
  LJsonValue moved;
  moved = std::move(value);
  // The moved-from value must drop its tail pointer as well, since the member it pointed to now
  // belongs to the other tree.
  EXPECT_EQ(value.lastMember, nullptr);
  EXPECT_TRUE(TailsHold(moved));
  EXPECT_NE(moved.AddMemberW(L"i"), nullptr);
  EXPECT_TRUE(TailsHold(moved));
  moved.Reset();
  EXPECT_EQ(moved.lastMember, nullptr);
  EXPECT_NE(moved.AddMemberA("j"), nullptr);
  // The first member added to an empty list is its head and its tail at once.
  EXPECT_EQ(moved.members, moved.lastMember);
}

TEST(LJsonTest, DamagedRepliesAreReadOrRefusedCleanly) {
  // A web-service reply: nested objects and arrays, strings with escapes,
  // \\u escapes with a surrogate pair, integers, doubles, true, false, null.
  std::string good;
  // The blanks after the closing brace are trimmed next, because a cut inside them would still
  // leave a whole object and break the rule that cuts are refused.
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"codecs\\reply.json"), &good));
  while (!good.empty() && uint8_t(good.back()) <= ' ') good.pop_back();  // it ends at its closing brace
  // An accepted text has no error text and its tree, written back, reads
  // into the same tree; a refused one says why. The UTF-16 reading of the
  // same text obeys the same rule.
  auto read = [](const std::string& bytes) {
    ErrorLog wideLog;
    LJsonValue wide;
    // The UTF-16 outcome is checked for consistency in itself. It is not compared with the 8-bit
    // outcome, which alone decides what is returned.
    const LResult wideResult = LJsonValue::ParseUtf8AsWide(&wide, wideLog, bytes.c_str());
    if (wideResult == L_DONE) {
      EXPECT_EQ(wideLog.errors, L"");
      EXPECT_TRUE(TailsHold(wide));
    } else {
      EXPECT_EQ(wideResult, L_FAILED);
      EXPECT_NE(wideLog.errors, L"") << "refused (UTF-16) without an error text";
    }
    ErrorLog log;
    LJsonValue value;
    const LResult result = LJsonValue::ParseA(&value, log, bytes.c_str());
    // Both outcomes are legal for damaged bytes. What is not allowed is a refusal without a
    // reason, or a result other than done and failed, as nothing cancels here.
    if (result != L_DONE) {
      EXPECT_EQ(result, L_FAILED);
      EXPECT_NE(log.errors, L"") << "refused without an error text";
      return ktest::ReadOutcome::kRefused;
    }
    EXPECT_EQ(log.errors, L"");
    EXPECT_TRUE(TailsHold(value));
    std::string written;
    Write(value, &written);
    ErrorLog again;
    LJsonValue reread;
    EXPECT_EQ(LJsonValue::ParseA(&reread, again, written.c_str()), 0)
        << written << std::string(again.errors.begin(), again.errors.end());
    // The comparison uses Exact, because Dump rounds doubles and ends strings at a 0 byte.
    EXPECT_EQ(Exact(reread), Exact(value)) << written;
    return ktest::ReadOutcome::kAccepted;
  };
  // The undamaged text has to pass first; the damaged inputs are all derived from it.
  ASSERT_EQ(read(good), ktest::ReadOutcome::kAccepted);
  ktest::DamagedInputOptions options;
  options.reader = "json";
  // Every proper prefix leaves the root object open.
  options.cutsRefused = true;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  // Both counts must be above zero, otherwise one half of the rule in the lambda was never
  // exercised.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\json"), "json", read);
}

TEST(LJsonTest, StopsWhenCancelled) {
  ErrorLog log;
  log.cancel = true;
  LJsonValue value;
  // Cancelling has a result of its own and is no error, so the text that would otherwise parse
  // leaves the log empty.
  EXPECT_EQ(LJsonValue::ParseA(&value, log, "[1,2,3]"), 1);
  EXPECT_EQ(log.errors, L"");
}

TEST(LJsonTest, WideTreesAndAccessors) {
  ErrorLog log;
  LJsonValue value;
  ASSERT_EQ(LJsonValue::ParseUtf8AsWide(&value, log, "{\"n\":\"\xC3\xA9\\ud83d\\ude00\",\"i\":7}"), 0);
  LString text;
  value.GetMemberText(L"n", &text);
  // Three UTF-16 units: the two UTF-8 bytes become one, and the escaped pair stays two.
  EXPECT_STREQ(text.Text(), L"\xE9\xD83D\xDE00");
  // The string still holds the text from the call before, so this also shows that a member of
  // another type empties the output and does not leave it alone.
  value.GetMemberText(L"i", &text);  // not a string
  EXPECT_STREQ(text.Text(), L"");
  wchar_t fixed[L_TEXT_BUFFER];
  // The buffer has not been initialised, so a missing member must still write a terminator.
  value.GetMemberTextW260(L"missing", fixed);
  EXPECT_STREQ(fixed, L"");
  ASSERT_NE(value.FindMemberW(L"i"), nullptr);
  EXPECT_EQ(value.FindMemberW(L"i")->value.integer, 7);

  LJsonValue narrow;
  ASSERT_EQ(LJsonValue::ParseA(&narrow, log, "{\"n\":\"\xC3\xA9\"}"), 0);
  narrow.GetMemberText("n", &text);
  // A tree read as 8-bit text keeps UTF-8, and the accessor converts on the way out: C3 A9 becomes
  // the single unit E9.
  EXPECT_STREQ(text.Text(), L"\xE9");
  narrow.GetMemberTextW260("n", fixed);
  EXPECT_STREQ(fixed, L"\xE9");

  LJsonValue list;
  list.type = L_JSON_ARRAY;
  for (int i = 0; i < 5; i++) {
    LJsonValue item;
    item.type = L_JSON_NUMBER;
    item.numberKind = L_JSON_INT64;
    item.value.integer = i;
    ASSERT_TRUE(list.PushElement(item));
    // Pushing moves the item into the list and leaves the source unset.
    EXPECT_EQ(item.type, L_JSON_UNSET);
  }
  // Removal hands the element over to the caller, who has to delete it.
  LJsonValue* taken = list.RemoveElement(1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->value.integer, 1);
  delete taken;
  // Four elements are left, so index 4 is one past the end and yields null. The rest have closed
  // up in their old order.
  EXPECT_EQ(list.RemoveElement(4), nullptr);
  EXPECT_EQ(Dump(list), "[i:0,i:2,i:3,i:4]");
  // A named member can be added to an array value too, and lookup returns the very same value.
  LJsonValue* member = list.AddMemberA("m");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(list.FindMemberA("m"), member);
  EXPECT_EQ(list.FindMemberA("x"), nullptr);
  list.Reset();
  EXPECT_EQ(list.type, L_JSON_UNSET);
  EXPECT_EQ(list.elements.count, 0u);
  EXPECT_EQ(list.members, nullptr);
}

TEST(LJsonTest, WriterWritesCompactJson) {
  LStringA text;
  LJsonWriter writer(&text);
  writer.BeginObject();
  writer.WriteString(L"a", L"x");
  writer.WriteUInt(L"b", 2);
  // The closing bracket is put into the text directly, so the writer does not know about it. The
  // caller sets needComma afterwards to have the next item separated.
  text.AppendChar('}');
  writer.needComma = true;
  EXPECT_STREQ(text.Text(), "{\"a\":\"x\",\"b\":2}");

  LStringA more;
  LJsonWriter w2(&more);
  w2.BeginObject();
  w2.BeginArray(L"l\"st");
  // A null name writes a bare array element. The wide E9 comes out as the UTF-8 bytes C3 A9.
  w2.WriteString(nullptr, L"q\"\\\n\xE9");
  w2.WriteBool(nullptr, false);
  more.AppendChar(']');
  // Without this the "limit" member would follow the closing bracket with no comma between them.
  w2.needComma = true;
  w2.WriteLimit(-3);
  w2.BeginObject(L"o");
  more.AppendChar('}');
  w2.needComma = true;
  more.AppendChar('}');
  EXPECT_STREQ(more.Text(), "{\"l\\\"st\":[\"q\\\"\\\\\\n\xC3\xA9\",false],\"limit\":-3,\"o\":{}}");
}

TEST(LJsonTest, RawTextObjectsAnswerPathQueries) {
  // The text opens with a UTF-8 byte order mark, which must not hide the object behind it.
  LJsonTextObject doc(
      LStringA("\xEF\xBB\xBF{\"access_token\":\"t\\\"k\",\"items\":[{\"id\":\"a\"},{\"id\":7,\"sub\":"
               "{\"x\":\"y\"}}],\"n\": 3599\r\n}"));
  char fixed[8];
  // Indexes count from 0, so items[1] is the second object. Numbers are answered as their raw
  // text.
  EXPECT_TRUE(doc.QueryFixed("items[1]/id", fixed, sizeof fixed));
  EXPECT_STREQ(fixed, "7");
  EXPECT_TRUE(doc.QueryFixed("items[1]/sub/x", fixed, sizeof fixed));
  EXPECT_STREQ(fixed, "y");
  EXPECT_FALSE(doc.QueryFixed("items[2]/id", fixed, sizeof fixed));
  EXPECT_FALSE(doc.QueryFixed("missing", fixed, sizeof fixed));
  // An array needs an index before the path can go on to a name inside its objects.
  EXPECT_FALSE(doc.QueryFixed("items/id", fixed, sizeof fixed));

  LStringA token;
  doc.GetAccessToken(&token);
  // Values are kept as written, so the backslash of the escaped quote is still there.
  EXPECT_STREQ(token.Text(), "t\\\"k");
  LStringA appended("<");
  LTextSinkA sink;
  sink.str = &appended;
  // The sink appends to what its string already holds, hence the leading "<". A bare number runs
  // up to the closing brace and takes the line end with it.
  EXPECT_TRUE(doc.Query("n", &sink));
  EXPECT_STREQ(appended.Text(), "<3599\r\n");
  wchar_t wide[L_TEXT_BUFFER];
  doc.QueryW260(L"items[0]/id", wide);
  EXPECT_STREQ(wide, L"a");
  LString string;
  doc.QueryString(L"nope", &string);
  EXPECT_STREQ(string.Text(), L"");
}

TEST(LJsonTest, CursorHelpers) {
  const char* text = "  ab,c}d";
  const char* cursor = text;
  SkipWhitespaceA(&cursor);
  LStringA token;
  ReadBareTokenA(&token, &cursor);
  EXPECT_STREQ(token.Text(), "ab");
  EXPECT_EQ(*cursor, ',');
  char buffer[L_TEXT_BUFFER];
  // The count covers the copied characters without the delimiter, which is skipped: ",c" is 2 and
  // the cursor stands behind the brace.
  EXPECT_EQ(CopyUntilCharAndSkip(&cursor, '}', buffer), 2);
  EXPECT_STREQ(buffer, ",c");
  EXPECT_STREQ(cursor, "d");
  // A character that does not occur moves the cursor to the end of the text.
  SkipPastCharA(&cursor, 'z');
  EXPECT_STREQ(cursor, "");

  cursor = "https://host/p";
  SplitUrlScheme(&cursor, buffer);
  EXPECT_STREQ(buffer, "https");
  EXPECT_STREQ(cursor, "host/p");
  // A text that is not found leaves the cursor where it was, unlike the search for a single
  // character above.
  EXPECT_FALSE(SkipPastTextA(&cursor, "://"));
  EXPECT_STREQ(cursor, "host/p");
  EXPECT_TRUE(SkipPastTextA(&cursor, "/"));
  // After the slash just "p" is left. It matches none of the stop characters, so the copy ends at
  // the terminator.
  EXPECT_EQ(CopyUntilAnyCharA(&cursor, "xyz", buffer), 1);
  EXPECT_EQ(CopyWordA("word rest", buffer), 4);
  EXPECT_STREQ(buffer, "word");
  const std::string longWord(400, 'w');
  // An overlong word is cut: of 400 letters, 259 are copied.
  EXPECT_EQ(CopyWordA(longWord.c_str(), buffer), 259);
  LStringA assigned;
  EXPECT_TRUE(AssignUntilCharA(&assigned, "key=value", '='));
  EXPECT_STREQ(assigned.Text(), "key");

  const wchar_t* w = L"ab,cd";
  // Asking for 10 characters of a 5-character text stops at the terminator.
  SkipCharsW(&w, 10);
  EXPECT_STREQ(w, L"");
  w = L"12 ]";
  SkipToValueEndW(&w);
  EXPECT_STREQ(w, L" ]");
  EXPECT_TRUE(SkipPastTextW(&w, L"]"));
  // The first call moved past the bracket to the end of the text, so there is nothing left to
  // find.
  EXPECT_FALSE(SkipPastTextW(&w, L"]"));
}

TEST(LBase64Test, EncodesWithPaddingAndLineBreaks) {
  // Unless breaks are turned off, 57 bytes fill one line: 19 groups of three make 76 characters.
  // The texts of the last three rows are filled in below.
  struct Case {
    std::string data;
    int flags;
    std::string text;
  } cases[] = {
      {"abc", 0, "YWJj"},
      {"ab", 0, "YWI="},
      {"ab", L_BASE64_NO_PADDING, "YWI"},
      {"a", 0, "YQ=="},
      {"\xFF\xFE\xFD\x00", 0, std::string("//79AA==")},
      {std::string(57, 'x'), 0, std::string(19, ' ')},
      {std::string(58, 'x'), 0, ""},
      {std::string(57, 'x'), L_BASE64_NO_LINE_BREAKS, ""},
  };
  // Built from the plain literal, the string ends at its 0 byte and holds three bytes; the
  // explicit length brings in the fourth.
  cases[4].data = std::string("\xFF\xFE\xFD\x00", 4);
  std::string xline;
  for (int i = 0; i < 19; i++) xline += "eHh4";
  // A full line gets its break even when nothing follows, so 57 bytes end in CR LF. A 58th byte
  // starts a new line with "eA==", which gets none.
  cases[5].text = xline + "\r\n";
  cases[6].text = xline + "\r\neA==";
  cases[7].text = xline;
  for (const Case& c : cases) {
    LStringA text;
    ASSERT_TRUE(Base64EncodeA(&text, c.data.data(), c.data.size(), c.flags));
    EXPECT_EQ(std::string(text.Text()), c.text) << c.data.size() << " bytes, flags " << c.flags;
    // The predicted length has to count padding and line breaks as well.
    EXPECT_EQ(size_t(text.length), Base64EncodedLength(c.data.size(), c.flags));
  }
  LStringA text("old");
  // Null data with a nonzero size counts as empty input: the call succeeds and the old text is
  // replaced.
  EXPECT_TRUE(Base64EncodeA(&text, nullptr, 5, 0));
  EXPECT_STREQ(text.Text(), "");
  EXPECT_TRUE(Base64EncodeA(&text, "x", 0, 0));
  EXPECT_STREQ(text.Text(), "");
}

}  // namespace
