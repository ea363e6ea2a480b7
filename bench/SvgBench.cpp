// Speed of the SVG reader on files that grow one feature: ids used once each,
// the stops of one gradient, rules naming one class, the segments of one
// clip figure, and records under one clip. Each size doubles the last, so the
// time per item stays the same when reading is linear and doubles with the
// size when it is quadratic.
#include "BenchClock.h"
#include "gen/LCancelCheck.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgLoad.h"

#include <cstdio>
#include <string>

namespace {

std::string Repeat(int n, const char* format) {
  std::string out;
  char item[160];
  for (int i = 0; i < n; i++) {
    snprintf(item, sizeof item, format, i, i);
    out += item;
  }
  return out;
}

std::string Ids(int n) {
  return "<svg width='10' height='10'><defs>" + Repeat(n, "<rect id='r%d' width='%d' height='1'/>") + "</defs>" +
         Repeat(n, "<use xlink:href='#r%d'/><!-- %d -->") + "</svg>";
}

std::string Stops(int n) {
  return "<svg width='10' height='10'><linearGradient id='g'>" +
         Repeat(n, "<stop offset='0.%05d' stop-color='#%06x'/>") +
         "</linearGradient><rect width='5' height='5' fill='url(#g)'/></svg>";
}

std::string Rules(int n) {
  return "<svg width='10' height='10'><style>" + Repeat(n, ".a{fill:#%06x;stroke-width:%d}") +
         "</style><rect class='a' width='5' height='5'/></svg>";
}

std::string ClipSegments(int n) {
  return "<svg width='10' height='10'><defs><clipPath id='c'><path d='M0 0" + Repeat(n, "L%d %d") +
         "'/></clipPath></defs><rect clip-path='url(#c)' width='5' height='5'/></svg>";
}

// A clip of 20,000 segments over n records.
std::string ClippedRecords(int n) {
  return "<svg width='10' height='10'><defs><clipPath id='c'><path d='M0 0" + Repeat(20000, "L%d %d") +
         "'/></clipPath></defs><g clip-path='url(#c)'>" + Repeat(n, "<rect width='%d' height='%d'/>") + "</g></svg>";
}

bool Bench(const char* what, std::string (*make)(int), int n) {
  const std::string text = make(n);
  LSvgDocument document;
  LNeverCancel never;
  const double start = Now();
  const LResult result = LoadSvgDocumentMemory(&document, text.data(), text.size(), never);
  const double took = Now() - start;
  if (result != L_DONE) {
    printf("%s, %d: not read\n", what, n);
    return false;
  }
  printf("%-28s %7d (%6.0f KB): %7.3f s (%6.0f ns each)\n", what, n, double(text.size()) / 1e3, took, took * 1e9 / n);
  fflush(stdout);
  return true;
}

}  // namespace

int main() {
  struct {
    const char* what;
    std::string (*make)(int);
    int sizes[3];
  } const cases[] = {
      {"ids used once", Ids, {10000, 20000, 40000}},
      {"stops of one gradient", Stops, {5000, 10000, 20000}},
      {"rules naming one class", Rules, {5000, 10000, 20000}},
      {"segments of a clip figure", ClipSegments, {50000, 100000, 200000}},
      {"records under one clip", ClippedRecords, {500, 1000, 2000}},
  };
  for (const auto& c : cases)
    for (int n : c.sizes)
      if (!Bench(c.what, c.make, n)) return 1;
  return 0;
}
