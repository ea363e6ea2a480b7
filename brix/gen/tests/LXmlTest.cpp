#include "gen/LXml.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A compact picture of a tree: elements as name[attr=value,...](children),
// text nodes in quotes, siblings separated by spaces.
std::wstring Dump(const LXmlNode* first) {
  std::wstring out;
  for (const LXmlNode* node = first; node; node = node->next) {
    if (!out.empty()) out += L" ";
    if (!node->name) {
      out += L"\"" + std::wstring(node->text ? node->text : L"") + L"\"";
      continue;
    }
    out += node->name;
    if (!node->attributes.IsEmpty()) {
      out += L"[";
      LStringMapIterator it;
      bool first = true;
      for (bool more = it.Begin(node->attributes); more; more = it.Next(), first = false)
        out += (first ? L"" : L",") + std::wstring(it.GetKey()) + L"=" + it.GetValue();
      out += L"]";
    }
    if (node->firstChild) out += L"(" + Dump(node->firstChild) + L")";
  }
  return out;
}

struct Parsed {
  std::wstring tree;
  std::wstring error;
};

// Whether every node's lastChild is the last of its children, all the way
// down (so that appending never has to walk the list).
bool TailsHold(const LXmlNode* node) {
  const LXmlNode* last = nullptr;
  for (const LXmlNode* child = node->firstChild; child; child = child->next) {
    if (!TailsHold(child)) return false;
    last = child;
  }
  return node->lastChild == last;
}

Parsed ParseXmlText(const wchar_t* text, uint8_t preserve = 1) {
  LXmlNode root;
  root.preserveSpace = preserve;
  LXmlCursor cursor(text);
  root.ParseChildren(cursor);
  return {Dump(root.firstChild), cursor.error};
}

TEST(LXmlTest, ParsesTheForgivingGrammar) {
  struct Case {
    const wchar_t* text;
    const wchar_t* tree;
  } cases[] = {
      {L"", L""},
      {L"<a x=\"1\" y='t\"q'>hi</a>", L"a[x=1,y=t\"q](\"hi\")"},
      {L"<a v=abc w/>", L"a[v=abc,w=]"},
      {L"<a v=ab\"c d\"e/>", L"a[v=abc de]"},
      {L"<a v =\"1\"></a>", L"a[v=1]"},
      {L"<a>&amp;lt; &#65;&#x41;&nbsp;&quot;&apos;&gt;</a>", L"a(\"&lt; AA&\"'>\")"},
      {L"<a>&#x1F600;&#128512;&#0;</a>", L"a(\"\xD83D\xDE00\xD83D\xDE00\")"},
      {L"<?xml version=\"1.0\"?><r/>", L"?xml[version=1.0] r"},
      {L"<r><![CDATA[a<b]]></r>", L"r(![CDATA[(\"a<b\"))"},
      {L"<r><!-- c -- d --></r>", L"r(!--(\" c -- d \"))"},
      {L"<!DOCTYPE x [<!ENTITY a \"b>\">]><x/>", L"!DOCTYPE(\" x [<!ENTITY a \"b>\">]\") x"},
      {L"<a xml:space=\"preserve\"> t </a>", L"a(\" t \")"},
      {L"<\"q a\">x</\"q a\">", L"q a(\"x\")"},
      {L"<a>1<b/>2<c>3</c></a>", L"a(\"1\" b \"2\" c(\"3\"))"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = ParseXmlText(c.text);
    EXPECT_EQ(parsed.tree, c.tree) << c.text;
    EXPECT_EQ(parsed.error, L"") << c.text;
  }
}

TEST(LXmlTest, SkipsAttributesWhoseNameDecodesToNothing) {
  // A start tag ends at its '>' however its attributes read; an attribute
  // whose name comes to nothing is dropped with its value.
  struct Case {
    const wchar_t* text;
    const wchar_t* tree;
  } cases[] = {
      {L"<a \"\">x</a>", L"a(\"x\")"},
      {L"<a &#0;>x</a>", L"a(\"x\")"},
      {L"<a ''>x</a><b/>", L"a(\"x\") b"},
      {L"<a k='1' \"\"><b/></a>", L"a[k=1](b)"},
      {L"<a \"\"=v k='1'>x</a>", L"a[k=1](\"x\")"},
      {L"<a &#0;='v'/>x", L"a \"x\""},
      {L"<a \"\"/><b/>", L"a b"},
      {L"<a \"\" \"\" &#0;>x</a>", L"a(\"x\")"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = ParseXmlText(c.text);
    EXPECT_EQ(parsed.tree, c.tree) << c.text;
    EXPECT_EQ(parsed.error, L"") << c.text;
  }
}

TEST(LXmlTest, TrimsControlCharactersUnlessSpaceIsPreserved) {
  EXPECT_EQ(ParseXmlText(L"<a>\n  \t</a>", 0).tree, L"a(\"  \")");
  EXPECT_EQ(ParseXmlText(L"<a>\n\t</a><b> x </b>", 0).tree, L"a b(\" x \")");
  EXPECT_EQ(ParseXmlText(L"<a>\n\t</a>", 1).tree, L"a(\"\n\t\")");
  // xml:space turns preserving on for the element and its children.
  EXPECT_EQ(ParseXmlText(L"<a xml:space='x'><b>\n</b></a>", 0).tree, L"a(b(\"\n\"))");
}

TEST(LXmlTest, ReportsTheFirstErrorWithItsPosition) {
  struct Case {
    const wchar_t* text;
    const wchar_t* error;
  } cases[] = {
      {L"<a>\r\n<b></a>",
       L"Ln 2, Col 7: Element <b> should be terminated with </b>, was with a. Check you have terminated your "
       L"element properly."},
      {L"<a>\n\n<b>",
       L"Ln 3, Col 4: (EOF) Element <b> should be terminated with </b>. Check you have terminated your element "
       L"properly."},
      {L"</a>", L"Ln 1, Col 4: Misplaced </a> which does not match a <a>."},
      {L"<a>< b</a>", L"Ln 1, Col 5: Misplaced < without name. Use &lt; instead of < if appropriate."},
      {L"<a b='1'", L"Ln 1, Col 9: Tag <a> does not have a closing '>'"},
      {L"<a></a", L"Ln 1, Col 7: Tag </a> does not have a closing '>'"},
      {L"<!-- open", L"Ln 1, Col 10: (EOF) Element <!--> should be terminated with </!-->. Check you have "
                     L"terminated your element properly."},
      // Two faults: only the first (the entity) is reported.
      {L"<a>&x y</b>",
       L"Ln 1, Col 6: Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the "
       L"'&' with '&amp;' or add a ';' at the end of the control string."},
      {L"<a>&abcdefghijklmnopqrstuvwxyz;</a>",
       L"Ln 1, Col 28: Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the "
       L"'&' with '&amp;' or add a ';' at the end of the control string."},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseXmlText(c.text).error, c.error) << c.text;
  // The tree built before the fault stays.
  EXPECT_EQ(ParseXmlText(L"<a><b>x</b><c>").tree, L"a(b(\"x\") c)");
}

TEST(LXmlTest, RefusesElementsNestedTooDeeply) {
  auto nested = [](int levels) {
    std::wstring text;
    for (int i = 0; i < levels; i++) text += L"<a>";
    for (int i = 0; i < levels; i++) text += L"</a>";
    return text;
  };
  EXPECT_EQ(ParseXmlText(nested(L_XML_MAX_DEPTH).c_str()).error, L"");
  const Parsed deep = ParseXmlText(nested(L_XML_MAX_DEPTH + 1).c_str());
  EXPECT_NE(deep.error.find(L"nested more than 256 levels"), std::wstring::npos) << deep.error;
  // Far deeper input (where unbounded recursion would overflow the stack)
  // fails the same way.
  EXPECT_NE(ParseXmlText(nested(200000).c_str()).error.find(L"nested more than"), std::wstring::npos);
}

TEST(LXmlTest, LooksUpCopiesAndIterates) {
  LXmlNode root;
  wchar_t error[L_TEXT_BUFFER];
  LXmlNode::ParseText(error, &root, L"<r k='v'><g>1</g><h/><g>2</g></r>");
  ASSERT_STREQ(error, L"");
  LXmlNode* r = root.FindChild(L"r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FindChild(L"x"), nullptr);
  EXPECT_EQ(r->FindChildByCursor(L"h"), r->FindChild(L"h"));
  EXPECT_STREQ(r->FindChild(L"g")->GetText(), L"1");
  EXPECT_STREQ(r->FindChild(L"h")->GetText(), L"");
  std::wstring seen;
  LXmlChildIterator it;
  for (bool more = it.Begin(r, L"g"); more; more = it.Next()) seen += it.node->GetText();
  EXPECT_EQ(seen, L"12");

  LXmlNode copy(*r);
  r->FindChild(L"g")->firstChild->text[0] = L'9';
  EXPECT_EQ(copy.next, nullptr);
  EXPECT_EQ(Dump(&copy), L"r[k=v](g(\"1\") h g(\"2\"))");
  ASSERT_NE(copy.AppendTextChild(L"t"), nullptr);
  EXPECT_EQ(Dump(copy.firstChild), L"g(\"1\") h g(\"2\") \"t\"");
}

TEST(LXmlTest, KeepsTheLastChildOfEveryList) {
  LXmlNode root;
  wchar_t error[L_TEXT_BUFFER];
  LXmlNode::ParseText(error, &root, L"<r><a>1<b/>2</a><c/>t<!-- n --><d><e/></d></r>tail");
  ASSERT_STREQ(error, L"");
  EXPECT_TRUE(TailsHold(&root));
  // Parsing into a node that has children appends after them.
  LXmlNode::ParseText(error, &root, L"<s/>");
  EXPECT_EQ(Dump(root.firstChild), L"r(a(\"1\" b \"2\") c \"t\" !--(\" n \") d(e)) \"tail\" s");
  EXPECT_TRUE(TailsHold(&root));

  LXmlNode copy(root);
  EXPECT_EQ(Dump(copy.firstChild), Dump(root.firstChild));
  EXPECT_TRUE(TailsHold(&copy));
  LXmlNode* more = copy.AppendTextChild(L"more");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(copy.lastChild, more);
  EXPECT_TRUE(TailsHold(&copy));
  copy.Clear();
  EXPECT_EQ(copy.lastChild, nullptr);
  LXmlNode* only = copy.AppendTextChild(L"only");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(copy.lastChild, only);

  // A child linked by hand after the last one is still found.
  LXmlNode* extra = new LXmlNode;
  only->next = extra;
  LXmlNode* appended = copy.AppendTextChild(L"after");
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(extra->next, appended);
  EXPECT_TRUE(TailsHold(&copy));
}

TEST(LXmlTest, DamagedDocumentsAreReadOrRefusedCleanly) {
  // A drawing with a declaration, a comment, nesting, attributes in both
  // quotes, entities and a CDATA section.
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"codecs\\drawing.svg"), &good));
  const size_t rootEnd = good.rfind("</svg>") + 6;
  ASSERT_GT(rootEnd, 6u);
  // Read as the file loader reads UTF-8 text. A document that is accepted
  // has no error text; every node's tail is right and the copy is the same
  // tree. The text ends in the middle of the root element in any cut before
  // its end tag, and that is refused.
  auto read = [&](const std::string& bytes) {
    LString text;
    if (!text.AssignUtf8(bytes.c_str())) {
      ADD_FAILURE() << "no memory for the text";
      return ktest::ReadOutcome::kRefused;
    }
    LXmlNode root;
    wchar_t error[L_TEXT_BUFFER];
    LXmlNode::ParseText(error, &root, text.Text());
    EXPECT_TRUE(TailsHold(&root));
    const LXmlNode copy(root);
    EXPECT_EQ(Dump(copy.firstChild), Dump(root.firstChild));
    const bool cutInsideRoot = bytes.size() < rootEnd && good.compare(0, bytes.size(), bytes) == 0 &&
                               bytes.find("<svg") != std::string::npos;
    if (cutInsideRoot) {
      EXPECT_NE(error[0], 0) << "a document cut inside its root element was accepted";
    }
    return error[0] ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "xml";
  // Text between top-level nodes may end anywhere: only cuts inside the root
  // element must be refused (checked above).
  options.cutsRefused = false;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\xml"), "xml", read);
}

class CancelAtOnce : public LNeverCancel {
 public:
  bool IsCancelled() override { return true; }
};

TEST(LXmlTest, LoadsFilesAndRefusesWhatItCannotLoad) {
  ktest::TempDir dir;
  wchar_t error[L_TEXT_BUFFER];
  LXmlNode root;

  const std::wstring missing = dir.File(L"missing.xml");
  EXPECT_FALSE(LoadXmlFile(missing.c_str(), &root, error));
  EXPECT_EQ(std::wstring(error), L"File does not exist: " + missing);

  const std::wstring empty = dir.File(L"empty.xml");
  ASSERT_TRUE(ktest::WriteFileBytes(empty, ""));
  EXPECT_TRUE(LoadXmlFile(empty.c_str(), &root, error));
  EXPECT_STREQ(error, L"");
  EXPECT_EQ(root.firstChild, nullptr);

  // UTF-16 with its byte-order mark, and a syntax error still counts as read.
  const std::wstring wide = dir.File(L"wide.xml");
  ASSERT_TRUE(ktest::WriteFileBytes(wide, std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0b\0>\0", 18)));
  EXPECT_TRUE(LoadXmlFile(wide.c_str(), &root, error));
  EXPECT_EQ(Dump(root.firstChild), L"a(\"\xE9\")");
  EXPECT_NE(std::wstring(error).find(L"was with b"), std::wstring::npos);

  CancelAtOnce cancel;
  LResult result = LResult(-1);
  LXmlNode other;
  LoadXmlFileCancellable(wide.c_str(), cancel, &other, &result, error);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(other.firstChild, nullptr);

  // A 300 MB file is refused before anything is read.
  const std::wstring big = dir.File(L"big.xml");
  HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 300LL * 1000 * 1000;
  ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
  CloseHandle(file);
  LoadXmlFileCancellable(big.c_str(), cancel, &other, &result, error);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(std::wstring(error), L"Not enough memory available to load " + big);

  EXPECT_TRUE(lxml_detail::FileFitsMemory(1000, 20001));
  EXPECT_FALSE(lxml_detail::FileFitsMemory(1000, 20000));
  EXPECT_FALSE(lxml_detail::FileFitsMemory(214748365, UINT64_MAX));
}

}  // namespace
