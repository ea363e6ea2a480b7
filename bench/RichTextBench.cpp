// Speed of the RTF reader and writer on documents full of tables and styles:
// a font table and a colour table of thousands of entries, then short runs
// that each switch font, size, colour, bold and italic. The documents grow
// 250 KB, 500 KB, 1 MB: reading and writing should take time in proportion.
// Writing asks the system for each font's character set, which is most of its
// time (and more on the first call).
#include "BenchClock.h"
#include "gen/LRichText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// About `size` bytes of RTF: a third font table, a sixth colour table, the
// rest styled text.
std::string MakeRtf(size_t size) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  char entry[160];
  int fonts = 0;
  while (rtf.size() < size / 3) {
    snprintf(entry, sizeof entry, "{\\f%d\\fswiss\\fcharset0 Face %d;}", fonts, fonts);
    rtf += entry;
    ++fonts;
  }
  rtf += "}{\\colortbl;";
  int colors = 1;
  while (rtf.size() < size / 2) {
    snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", colors & 255, (colors >> 8) & 255, colors * 7 & 255);
    rtf += entry;
    ++colors;
  }
  rtf += "}";
  for (int i = 0; rtf.size() + 128 < size; ++i) {
    snprintf(entry, sizeof entry, "{\\f%d\\fs%d\\cf%d\\b run %d} plain \\i italic\\i0  caf\\u233?\\par\n", i % fonts,
             16 + i % 40, i % colors, i);
    rtf += entry;
  }
  rtf += "}";
  return rtf;
}

int CountChanges(const LRichText& doc) {
  int n = 0;
  for (const LRichTextChange* c = doc.GetChanges(); c; c = c->next) ++n;
  return n;
}

void Bench(size_t size) {
  const std::string rtf = MakeRtf(size);
  LRichText doc;
  bool parsed = true;
  double reading = 1e9;
  for (int round = 0; round < 3; ++round) {  // the best of three
    doc.Clear();
    const double start = Now();
    parsed = ParseRtf(rtf.c_str(), &doc) && parsed;
    const double seconds = Now() - start;
    if (seconds < reading) reading = seconds;
  }
  LStringA written;
  double start = Now();
  const bool wrote = doc.WriteRtf(&written);
  const double writing = Now() - start;
  LRichText back;
  start = Now();
  const bool reread = ParseRtf(written.Text(), &back);
  const double rereading = Now() - start;
  if (!parsed || !wrote || !reread) {
    printf("%zu bytes: failed\n", rtf.size());
    return;
  }
  printf(
      "%7zu bytes (%d fonts, %d colours, %d changes): read %8.1f ms, write %8.1f ms (%d bytes), read back %8.1f ms%s\n",
      rtf.size(), doc.GetFontCount(), doc.GetColorCount(), CountChanges(doc), reading * 1e3, writing * 1e3,
      written.length, rereading * 1e3, back.Equals(doc) ? "" : ", NOT EQUAL");
}

}  // namespace

int main() {
  for (size_t size : {250000, 500000, 1000000}) Bench(size);
  return 0;
}
