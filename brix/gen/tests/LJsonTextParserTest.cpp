#include "gen/LJsonTextParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    out += std::string(member->name) + "=" + member->text.Text();
    if (member->object) out += DumpObject(member->object);
    if (member->array) {
      out += "[";
      for (const LJsonTextObject* o = member->array->firstObject; o; o = o->next) out += DumpObject(o);
      out += "|" + DumpMembers(member->array->firstString) + "]";
    }
  }
  return out;
}

std::string DumpObject(const LJsonTextObject* object) { return "{" + DumpMembers(object->firstMember) + "}"; }

std::string Parse(const char* text) {
  LJsonTextObject doc{LStringA(text)};
  return DumpMembers(doc.firstMember);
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
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.members) << c.text;

  const std::string longName(300, 'n');
  const std::string parsed = Parse(("{\"" + longName + "\":1,\"b\":2}").c_str());
  EXPECT_EQ(parsed, std::string(259, 'n') + "=1,b=2");
}

TEST(LJsonTextParserTest, DeepNestingEndsTheParse) {
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "{\"a\":";
  LJsonTextObject doc{LStringA(deep.c_str())};
  int depth = 0;
  for (const LJsonTextObject* o = &doc; o->firstMember && o->firstMember->object; o = o->firstMember->object) depth++;
  EXPECT_EQ(depth, L_JSON_TEXT_MAX_DEPTH);
}

}  // namespace
