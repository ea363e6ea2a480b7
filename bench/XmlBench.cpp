// Speed of the XML reader on wide documents: one element with 25,000 to
// 100,000 empty child elements, loaded from memory and then deep-copied. Each
// child is appended at the end of its parent's list, so the time per child
// stays the same as the document grows when appending does not walk the list.
#include "BenchClock.h"
#include "gen/LXml.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// <list><item n="0"/><item n="1"/>...</list>
std::wstring Siblings(int n) {
  std::wstring text = L"<list>";
  wchar_t item[48];
  for (int i = 0; i < n; i++) {
    swprintf(item, 48, L"<item n=\"%d\"/>", i);
    text += item;
  }
  return text + L"</list>";
}

int CountChildren(const LXmlNode* node) {
  int n = 0;
  for (const LXmlNode* child = node ? node->firstChild : nullptr; child; child = child->next) n++;
  return n;
}

bool BenchSiblings(int n) {
  const std::wstring text = Siblings(n);
  LXmlNode root;
  wchar_t error[L_TEXT_BUFFER];
  double start = Now();
  LXmlNode::ParseText(error, &root, text.c_str());
  const double load = Now() - start;
  const LXmlNode* list = root.FindChild(L"list");
  if (error[0] || CountChildren(list) != n) {
    printf("%d siblings: not read (%ls)\n", n, error);
    return false;
  }
  start = Now();
  LXmlNode copy(root);
  const double copying = Now() - start;
  if (CountChildren(copy.FindChild(L"list")) != n) {
    printf("%d siblings: not copied\n", n);
    return false;
  }
  printf("%6d siblings (%4.0f KB): load %7.3f s (%5.0f ns each), copy %7.3f s (%5.0f ns each)\n", n,
         static_cast<double>(text.size()) / 1e3, load, load * 1e9 / n, copying, copying * 1e9 / n);
  fflush(stdout);
  return true;
}

}  // namespace

int main() {
  for (int n : {25000, 50000, 100000}) {
    if (!BenchSiblings(n)) return 1;
  }
  return 0;
}
