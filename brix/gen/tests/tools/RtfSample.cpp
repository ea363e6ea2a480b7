// The RTF exchange with another word processor (tests/check_rtf_libreoffice.py):
//   RtfSample write OUT.rtf EXPECTED.txt  writes a styled sample document as
//                                         RTF and its plain text as UTF-8
//   RtfSample check IN.rtf                reads RTF written by the other
//                                         program and checks that it holds
//                                         the sample's text and styles
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "gen/LRichText.h"

namespace {

// "Plain bold italic under red café 中 {braces} back\slash" CR LF "Second line"
const wchar_t kText[] =
    L"Plain bold italic under red caf\u00e9 \u4e2d {braces} back\\slash\r\nSecond line";

struct Span {
  int kind;
  uint32_t from, to;
  int32_t value;
};
const Span kSpans[] = {{LRT_BOLD, 6, 10, 1},      {LRT_ITALIC, 11, 17, 1},
                       {LRT_UNDERLINE, 18, 23, 1}, {LRT_COLOR, 24, 27, 1},
                       {LRT_SIZE, 0, 62, 28}};

void BuildSample(LRichText* doc) {
  doc->text.Assign(kText);
  doc->AddFont(L"Arial");
  doc->AddColor(0x000000);
  doc->AddColor(0x0000FF);  // red
  doc->InsertChange(0, LRT_FONT, 0);
  for (const Span& s : kSpans) {
    doc->InsertChange(s.from, s.kind, s.value);
    doc->InsertChange(s.to, s.kind, s.kind == LRT_SIZE ? 24 : 0);
  }
}

// The attribute values in effect at a position.
int32_t ValueAt(const LRichText& doc, int kind, uint32_t position) {
  int32_t value = kind == LRT_SIZE ? 10 : 0;
  for (const LRichTextChange* c = doc.GetChanges(); c; c = c->next)
    if (c->kind == kind && c->position <= position) value = c->value;
  return value;
}

bool WriteFile(const wchar_t* path, const char* data, size_t n) {
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

int Write(const wchar_t* rtfPath, const wchar_t* textPath) {
  LRichText doc;
  BuildSample(&doc);
  LStringA rtf;
  if (!doc.WriteRtf(&rtf)) return 1;
  char utf8[512];
  int n = WideCharToMultiByte(CP_UTF8, 0, kText, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) return 1;
  return WriteFile(rtfPath, rtf.Text(), rtf.length) && WriteFile(textPath, utf8, n - 1) ? 0 : 1;
}

int Check(const wchar_t* rtfPath) {
  FILE* f = _wfopen(rtfPath, L"rb");
  if (!f) return 1;
  std::string bytes;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
  fclose(f);
  LRichText read;
  if (!ParseRtf(bytes.c_str(), &read)) {
    printf("the RTF does not parse\n");
    return 1;
  }
  LRichText sample;
  BuildSample(&sample);
  // Paragraphs come back as single line breaks, and the last one may end
  // with one.
  std::wstring expected(kText), got16(read.GetText());
  expected.replace(expected.find(L"\r\n"), 2, L"\n");
  if (!got16.empty() && got16.back() == L'\n') got16.pop_back();
  int failures = 0;
  if (got16 != expected) {
    printf("text differs\n");
    ++failures;
  }
  uint32_t length = static_cast<uint32_t>(expected.size());
  for (uint32_t pos = 0; pos < length && !failures; ++pos) {
    if (expected[pos] == L'\n') continue;  // a paragraph mark carries no style of ours
    uint32_t samplePos = pos > expected.find(L'\n') ? pos + 1 : pos;  // skip the CR
    for (int kind : {LRT_BOLD, LRT_ITALIC, LRT_UNDERLINE, LRT_SIZE}) {
      // Writer sizes a double-byte character and the blank after it through
      // the associated font size (\afs), which the reader does not take: sizes
      // are compared on ASCII letters.
      if (kind == LRT_SIZE && !(expected[pos] < 128 && iswalpha(expected[pos]))) continue;
      if ((ValueAt(read, kind, pos) != 0) != (ValueAt(sample, kind, samplePos) != 0) ||
          (kind == LRT_SIZE && ValueAt(read, kind, pos) != ValueAt(sample, kind, samplePos))) {
        printf("kind %d differs at %u\n", kind, pos);
        ++failures;
      }
    }
    if (read.GetColor(ValueAt(read, LRT_COLOR, pos)) !=
        sample.GetColor(ValueAt(sample, LRT_COLOR, samplePos))) {
      printf("colour differs at %u\n", pos);
      ++failures;
    }
    if (wcscmp(read.GetFontName(ValueAt(read, LRT_FONT, pos)), L"Arial") != 0) {
      printf("font differs at %u\n", pos);
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && wcscmp(argv[1], L"write") == 0) return Write(argv[2], argv[3]);
  if (argc == 3 && wcscmp(argv[1], L"check") == 0) return Check(argv[2]);
  return 2;
}
