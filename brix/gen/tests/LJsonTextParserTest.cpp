/*
 * Checks the forgiving JSON reader that keeps names and values as raw text and has no way to
 * refuse its input. Documents are parsed on construction, then printed in a compact form or walked
 * member by member. Two pairs of mutually recursive helpers do this, one for printing and one for
 * visiting. Because any text is accepted, the damaged-input test checks what must hold whatever
 * was read: stored text comes from the input, and the cached list ends are right.
 */
#include "gen/LJsonTextParser.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Declared ahead because objects and member lists print each other.
std::string DumpObject(const LJsonTextObject* object);

// Members as name=<raw text>, with {...} and [objects|strings] below them;
// an empty node shows as "-".
std::string DumpMembers(const LJsonTextMember* member) {
  std::string out;
  for (; member; member = member->next) {
    if (!out.empty()) out += ",";
    if (!member->name[0]) {
      out += "-";
      continue;
    }
    // Raw text comes first and is empty for a member that holds an object, so such a member prints
    // as o={...}.
    out += std::string(member->name) + "=" + member->text.Text();
    if (member->object) out += DumpObject(member->object);
    if (member->array) {
      out += "[";
      // Objects follow one another without a comma. The bar divides them from the string entries,
      // which are members themselves and print through the same function.
      for (const LJsonTextObject* o = member->array->firstObject; o; o = o->next) out += DumpObject(o);
      out += "|" + DumpMembers(member->array->firstString) + "]";
    }
  }
  return out;
}

std::string DumpObject(const LJsonTextObject* object) { return "{" + DumpMembers(object->firstMember) + "}"; }

std::string MembersOf(const char* text) {
  LJsonTextObject doc{LStringA(text)};
  return DumpMembers(doc.firstMember);
}

// Calls visit for every member of the object and of everything below it.
void VisitMembers(const LJsonTextObject* object, const std::function<void(const LJsonTextMember*)>& visit);

// Visits a member before what lies below it: its object, then the objects of its array, then the
// array's string entries.
void VisitList(const LJsonTextMember* member, const std::function<void(const LJsonTextMember*)>& visit) {
  for (; member; member = member->next) {
    visit(member);
    if (member->object) VisitMembers(member->object, visit);
    if (member->array) {
      for (const LJsonTextObject* o = member->array->firstObject; o; o = o->next) VisitMembers(o, visit);
      VisitList(member->array->firstString, visit);
    }
  }
}

void VisitMembers(const LJsonTextObject* object, const std::function<void(const LJsonTextMember*)>& visit) {
  VisitList(object->firstMember, visit);
}

// Serves members and objects alike, as both are linked through next. An empty list gives null,
// which the cached tail must then be as well.
template <typename Node>
const Node* LastOf(const Node* first) {
  const Node* last = nullptr;
  for (; first; first = first->next) last = first;
  return last;
}

// Whether every list of the document keeps its last entry, all the way down.
bool TailsHold(const LJsonTextObject* document) {
  // The visitor is called for members and not for the document itself, so the outermost list is
  // compared here.
  bool hold = document->lastMember == LastOf(document->firstMember);
  VisitMembers(document, [&](const LJsonTextMember* m) {
    if (m->object) hold = hold && m->object->lastMember == LastOf(m->object->firstMember);
    if (!m->array) return;
    // Once false, hold stays false, so a good list visited later cannot cover up a bad one.
    hold = hold && m->array->lastString == LastOf(m->array->firstString) &&
           m->array->lastObject == LastOf(m->array->firstObject);
    // Objects in an array are not the object of any member, so their own lists are checked from
    // the array that holds them.
    for (const LJsonTextObject* o = m->array->firstObject; o; o = o->next)
      hold = hold && o->lastMember == LastOf(o->firstMember);
  });
  return hold;
}

TEST(LJsonTextParserTest, KeepsRawTextsByTheForgivingGrammar) {
  struct Case {
    const char* text;
    const char* members;
  } cases[] = {
      {"", ""},
      {"junk \xEF\xBB\xBF{\"a\":\"x\"}", "a=x"},
      {"{\"s\":\"ab\\\"c\"}", "s=ab\\\"c"},
      {"{\"s\":\"a\\\\\",\"t\":\"u\"}", "s=a\\\\\","},
      {"{\"n\":3599\r\n}", "n=3599\r\n"},
      {"{\"a\":[1,2],\"b\":1}", "a=[|]"},
      {"{\"a\":[\"x\", \"y\"],\"n\":1}", "a=[|-,y=],n=1]"},
      {"{\"\":1,\"b\":2}", "-"},
      {"{\"a\" 5}", "a=5"},
      {"{\"m\":[[1,2],[3,4]],\"e\":{},\"f\":[]}", "m=[1,2],[3,4],e={},f=[|]"},
      {"{\"o\":{\"p\":{\"q\":\"r\"}},\"z\":\"\"}", "o={p={q=r}},z="},
      {"{\"l\":[{\"i\":1},{\"i\":2}]}", "l=[{i=1}{i=2}|]"},
      {"{\"v\":,\"w\":2}", "-,w=2"},
  };
  // An array inside an array is kept as raw text: [[1,2],[3,4]] gives m the text [1,2],[3,4]. Bare
  // numbers in an array are not stored, and in the row with [1,2] the b after it is not stored
  // either.
  for (const Case& c : cases) EXPECT_EQ(MembersOf(c.text), c.members) << c.text;

  const std::string longName(300, 'n');
  const std::string parsed = MembersOf(("{\"" + longName + "\":1,\"b\":2}").c_str());
  // A name is cut to 259 characters, and the rest of it is skipped so that the value and the next
  // member still read normally.
  EXPECT_EQ(parsed, std::string(259, 'n') + "=1,b=2");
}

TEST(LJsonTextParserTest, KeepsTheLastEntryOfEveryList) {
  LJsonTextObject doc{
      LStringA("{\"a\":1,\"o\":{\"p\":{\"q\":\"r\"},\"s\":2},\"l\":[{\"i\":1},{\"i\":2,\"j\":[\"x\","
               "\"y\"]},{}],\"e\":[],\"z\":\"\"}")};
  ASSERT_NE(doc.lastMember, nullptr);
  EXPECT_STREQ(doc.lastMember->name, "z");
  EXPECT_TRUE(TailsHold(&doc));
  // Parsing more into a list appends after what it holds.
  const char* more = "{\"b\":2}";
  // The same object takes the members of a second text, with its cached tail as the place to
  // append.
  ParseJsonTextObject(&more, &doc, &doc);
  ASSERT_NE(doc.lastMember, nullptr);
  EXPECT_STREQ(doc.lastMember->name, "b");
  EXPECT_TRUE(TailsHold(&doc));
  char fixed[8];
  // What was read before the second parse must still be reachable.
  EXPECT_TRUE(doc.QueryFixed("l[1]/i", fixed, sizeof fixed));
  EXPECT_STREQ(fixed, "2");
}

TEST(LJsonTextParserTest, DamagedRepliesStoreOnlyWhatTheTextHolds) {
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"codecs\\reply.json"), &good));
  // The reader has no refusal: any text is read up to where it stops making
  // sense. Whatever it stores is a run of the text's own bytes (names and raw
  // values), every list keeps its last entry, and path queries answer.
  auto read = [](const std::string& bytes) {
    const std::string text(bytes.c_str());  // the text the reader sees ends at its first 0 byte
    const LJsonTextObject doc{LStringA(text.c_str())};
    EXPECT_TRUE(TailsHold(&doc));
    VisitMembers(&doc, [&](const LJsonTextMember* m) {
      // Searching the whole text is enough here, as names and values are stored without decoding
      // escapes.
      EXPECT_NE(text.find(m->name), std::string::npos) << m->name;
      EXPECT_NE(text.find(std::string(m->text.Text(), size_t(m->text.length))), std::string::npos) << m->text.Text();
    });
    char fixed[L_TEXT_BUFFER];
    // Damage may have removed any of these, so the answers are not looked at; the last path asks
    // for an index that may lie past the end. The queries just have to return.
    for (const char* path : {"kind", "items[1]/title", "items[0]/labels/starred", "mixed[5]/seven", "items[9]/x"})
      doc.QueryFixed(path, fixed, sizeof fixed);
    return ktest::ReadOutcome::kAccepted;
  };
  {
    const LJsonTextObject doc{LStringA(good.c_str())};
    char fixed[L_TEXT_BUFFER];
    // On the undamaged text the answers are known, and the escapes come back exactly as written.
    ASSERT_TRUE(doc.QueryFixed("items[1]/title", fixed, sizeof fixed));
    EXPECT_STREQ(fixed, "Emoji \\ud83d\\ude00 \\\"quoted\\\" \\\\ back");
    ASSERT_TRUE(doc.QueryFixed("items[0]/labels/starred", fixed, sizeof fixed));
    EXPECT_STREQ(fixed, "true");
  }
  ktest::DamagedInputOptions options;
  options.reader = "json-text";
  options.cutsRefused = false;  // a text cut short keeps what was read before the cut
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\json-text"), "json-text", read);
}

TEST(LJsonTextParserTest, DeepNestingEndsTheParse) {
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "{\"a\":";
  LJsonTextObject doc{LStringA(deep.c_str())};
  int depth = 0;
  // Each level has one member, so following the first member's object reaches the deepest one. The
  // text goes down 100,000 levels, but storing stops at the limit and what was read up to there
  // stays.
  for (const LJsonTextObject* o = &doc; o->firstMember && o->firstMember->object; o = o->firstMember->object) depth++;
  EXPECT_EQ(depth, L_JSON_TEXT_MAX_DEPTH);
}

}  // namespace
