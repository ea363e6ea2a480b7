// Speed of the containers: pushing onto an LArray (amortised by doubling),
// string-map insertions and lookups, parameter-string parsing and writing,
// and the ordered string tree fed keys in order: its worst case, where the
// rule "rebuild under the highest node whose children's heights differ by
// more than 3" rebuilds the whole tree every few insertions (the time per
// key grows with the tree). Option lists (presets) read a 128 KB text and
// merge another into it, as a save merges with the preset file.
#include "gen/LArray.h"
#include "gen/LOptionList.h"
#include "gen/LQpcClock.h"
#include "gen/LStringMap.h"
#include "gen/LStringTree.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

double Now() { return static_cast<double>(QpcMicroseconds()) / 1e6; }

void BenchPush() {
  const uint32_t n = 20000000;
  LArrayInt a;
  int reallocations = 0;
  uint32_t capacity = 0;
  const double start = Now();
  for (uint32_t i = 0; i < n; i++) {
    if (!a.PushBack(int32_t(i))) {
      printf("push: no memory at %u\n", i);
      return;
    }
    if (a.capacity != capacity) {
      capacity = a.capacity;
      reallocations++;
    }
  }
  const double t = Now() - start;
  printf("LArray push %u ints: %.1f ns each, %d reallocations\n", n, t * 1e9 / n, reallocations);
  // The same pushes into a block reserved and touched up front: the
  // difference is what growing (copies and fresh pages) costs.
  LArrayInt reserved;
  if (!reserved.SetCapacity(n)) return;
  memset(reserved.data, 0, size_t(n) * sizeof(int32_t));  // pages touched before timing
  const double start2 = Now();
  for (uint32_t i = 0; i < n; i++) reserved.PushBack(int32_t(i));
  const double t2 = Now() - start2;
  printf("LArray push %u ints into a reserved, touched block: %.1f ns each\n", n, t2 * 1e9 / n);
}

void BenchMap() {
  const int n = 200000;
  static wchar_t keys[200000][16];
  for (int i = 0; i < n; i++) swprintf(keys[i], 16, L"key%07d", (i * 7919) % n);
  LStringMap map;
  double start = Now();
  for (int i = 0; i < n; i++) map.Set(keys[i], L"value");
  const double insert = Now() - start;
  start = Now();
  int found = 0;
  for (int i = 0; i < n; i++) found += map.Find(keys[i]) != nullptr;
  const double lookup = Now() - start;
  printf("LStringMap %d keys: Set %.0f ns, Find %.0f ns (%d found)\n", n, insert * 1e9 / n, lookup * 1e9 / n,
         found);
}

void BenchParamStrings() {
  LStringMap source;
  wchar_t key[32], value[64];
  for (int i = 0; i < 5000; i++) {
    swprintf(key, 32, L"name %d", i);
    swprintf(value, 64, L"value %d = \u00e9\u20ac & more", i);
    source.Set(key, value);
  }
  LStringA text;
  double start = Now();
  const int rounds = 20;
  for (int r = 0; r < rounds; r++) source.ToParamString(&text);
  const double write = (Now() - start) / rounds;
  LWideText wide(text);
  start = Now();
  for (int r = 0; r < rounds; r++) {
    LStringMap parsed;
    ParseParamStringW(&parsed, wide.Text());
  }
  const double parse = (Now() - start) / rounds;
  printf("parameter string of 5000 entries (%d bytes): write %.2f ms, parse %.2f ms\n", text.length, write * 1e3,
         parse * 1e3);
}

void BenchStringTree(int n) {
  static wchar_t keys[200000][16];
  static LStringTreeNode nodes[200000];
  LStringTree tree;
  const double start = Now();
  for (int i = 0; i < n; i++) {
    swprintf(keys[i], 16, L"k%07d", i);
    nodes[i].key = keys[i];
    tree.Insert(&nodes[i]);
  }
  const double t = Now() - start;
  printf("LStringTree %d keys in order: %.0f ns each, height %d\n", n, t * 1e9 / n, tree.root->height);
  fflush(stdout);
}

void BenchOptionList() {
  LStringA text, file;
  for (int i = 0; text.length < 128 * 1024; ++i) text.AppendFormat("%soption%d=%d", i ? "&" : "", i, i);
  for (int i = 0; file.length < 128 * 1024; ++i) file.AppendFormat("%soption%d=file", i ? "&" : "", i * 2);
  LOptionList list;
  const double start = Now();
  const bool read = list.ReadText(text.Text(), text.length, false);
  const double merged = Now();
  const bool merge = list.ReadText(file.Text(), file.length, true);
  const double end = Now();
  if (!read || !merge) {
    printf("option list: out of memory\n");
    return;
  }
  printf("option list of %d KB: read %.2f ms, merge %d KB %.2f ms\n", text.length / 1024, (merged - start) * 1e3,
         file.length / 1024, (end - merged) * 1e3);
  fflush(stdout);
}

}  // namespace

int main() {
  BenchPush();
  BenchMap();
  BenchParamStrings();
  BenchOptionList();
  for (int n : {5000, 10000, 20000}) BenchStringTree(n);
  return 0;
}
