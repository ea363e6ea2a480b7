// Speed of the two JSON readers on wide documents of 25,000 to 100,000
// entries: an object of that many members and an array of that many
// elements, read into the value tree (8-bit and UTF-16) and as raw texts.
// The time per entry stays the same as the document grows when neither
// appending an entry nor finding a member by name walks the list.
#include "BenchClock.h"
#include "gen/LCancelCheck.h"
#include "gen/LJson.h"

#include <cstdio>
#include <string>

namespace {

// {"m0":0,"m1":1,...}
std::string Members(int n) {
  std::string text = "{";
  char member[48];
  for (int i = 0; i < n; i++) {
    snprintf(member, sizeof member, "%s\"m%d\":%d", i ? "," : "", i, i);
    text += member;
  }
  return text + "}";
}

// {"list":[{"i":0},{"i":1},...]}: an array of objects, the shape both readers
// keep as a list.
std::string Elements(int n) {
  std::string text = "{\"list\":[";
  char element[48];
  for (int i = 0; i < n; i++) {
    snprintf(element, sizeof element, "%s{\"i\":%d}", i ? "," : "", i);
    text += element;
  }
  return text + "]}";
}

int CountMembers(const LJsonValue& value) {
  int n = 0;
  for (const LJsonMember* m = value.members; m; m = m->next) n++;
  return n;
}

void Report(const char* what, int n, size_t bytes, double seconds) {
  printf("%-28s %6d entries (%4.0f KB): %7.3f s (%5.0f ns each)\n", what, n, static_cast<double>(bytes) / 1e3, seconds,
         seconds * 1e9 / n);
  fflush(stdout);
}

bool BenchTree(int n) {
  LNeverCancel never;
  const std::string members = Members(n);
  LJsonValue value;
  double start = Now();
  LResult result = LJsonValue::ParseA(&value, never, members.c_str());
  Report("tree, object (8-bit)", n, members.size(), Now() - start);
  if (result != L_DONE || CountMembers(value) != n) return false;

  LJsonValue wide;
  const std::wstring wideMembers(members.begin(), members.end());
  start = Now();
  result = LJsonValue::ParseW(&wide, never, wideMembers.c_str());
  Report("tree, object (UTF-16)", n, members.size(), Now() - start);
  if (result != L_DONE || CountMembers(wide) != n) return false;

  const std::string elements = Elements(n);
  LJsonValue list;
  start = Now();
  result = LJsonValue::ParseA(&list, never, elements.c_str());
  Report("tree, array (8-bit)", n, elements.size(), Now() - start);
  const LJsonValue* items = list.FindMemberA("list");
  return result == L_DONE && items && items->elements.count == uint32_t(n);
}

bool BenchRawText(int n) {
  const LStringA members(Members(n).c_str());
  double start = Now();
  const LJsonTextObject object(members);
  Report("raw text, object", n, size_t(members.length), Now() - start);
  int found = 0;
  for (const LJsonTextMember* m = object.firstMember; m; m = m->next) found++;
  if (found != n) return false;

  const LStringA elements(Elements(n).c_str());
  start = Now();
  const LJsonTextObject list(elements);
  Report("raw text, array of objects", n, size_t(elements.length), Now() - start);
  found = 0;
  const LJsonTextMember* items = list.firstMember;
  for (const LJsonTextObject* o = items && items->array ? items->array->firstObject : nullptr; o; o = o->next) found++;
  return found == n;
}

}  // namespace

int main() {
  for (int n : {25000, 50000, 100000}) {
    if (!BenchTree(n)) {
      printf("tree: %d entries not read\n", n);
      return 1;
    }
  }
  for (int n : {25000, 50000, 100000}) {
    if (!BenchRawText(n)) {
      printf("raw text: %d entries not read\n", n);
      return 1;
    }
  }
  return 0;
}
