/*
 * Walks comma-separated text one field at a time, holding the current one in field. The
 * constructor reads the first field and Next reads another from cursor. The end flag is set only
 * by the call that finds no text left, so a trailing comma adds no empty field.
 */
#include "gen/LCsvFieldReader.h"

namespace {
const wchar_t* SkipBlanks(const wchar_t* p) {
  while (*p >= 1 && *p <= 32) p++;
  return p;
}
// Units from p up to the first `stop` or the end.
int RunTo(const wchar_t* p, wchar_t stop) {
  int n = 0;
  while (p[n] && p[n] != stop) n++;
  return n;
}
}  // namespace

LCsvFieldReader::LCsvFieldReader(const wchar_t* text) : cursor(SkipBlanks(text ? text : L"")) { Next(); }

void LCsvFieldReader::Next() {
  LTextSink sink;
  LString::Reset(&field, &sink);
  const wchar_t* p = cursor;
  if (!*p) {
    end = true;
    sink.Close();
    return;
  }
  // Quoted fields keep their blanks and commas. The input "a""b"x, c gives a"b and then c, since
  // text between the closing quote and the comma is dropped.
  if (*p == L'"') {
    p++;
    int n = RunTo(p, L'"');
    LString::AppendCount(&sink, p, n);
    p += n;
    if (*p) p++;
    // A doubled quote stands for one quote inside the field.
    while (*p == L'"') {
      p++;
      LString::PushChar(&sink, L'"');
      n = RunTo(p, L'"');
      LString::AppendCount(&sink, p, n);
      p += n;
      if (*p) p++;
    }
    p += RunTo(p, L',');
    if (*p) p++;
  } else {
    int n = RunTo(p, L',');
    // Computed before the trim below shortens n.
    const wchar_t* next = p + n + (p[n] ? 1 : 0);
    while (n > 0 && p[n - 1] <= 32) n--;
    LString::AppendCount(&sink, p, n);
    p = next;
  }
  sink.Close();
  cursor = SkipBlanks(p);
}

void LCsvFieldReader::ReadFields(wchar_t* const* buffers) {
  // The buffer list ends with a null pointer.
  for (; *buffers; buffers++) {
    CopyStringBoundedW260(field.Text(), *buffers);
    Next();
  }
}
