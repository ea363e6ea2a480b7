/*
 * Appends JSON straight to the target string without building a tree. Its state between calls is
 * needComma: writing a value sets it, opening a container clears it, and WriteName puts the comma
 * before the next entry.
 */
#include "gen/LJson.h"

// --- Writer ------------------------------------------------------------------

void LJsonWriter::WriteName(const wchar_t* name) {
  // Comes before the null test because array elements have no name but need the comma too: 1 and
  // then 2 give 1,2.
  if (needComma) target->AppendChar(',');
  if (!name) return;
  char utf8[L_TEXT_BUFFER];
  WideToUtf8_260(utf8, name);
  target->AppendFormat("\"%J\":", utf8);
}

void LJsonWriter::BeginObject(const wchar_t* name) {
  WriteName(name);
  target->AppendChar('{');
  needComma = false;
}

void LJsonWriter::BeginArray(const wchar_t* name) {
  WriteName(name);
  target->AppendChar('[');
  needComma = false;
}

void LJsonWriter::WriteString(const wchar_t* name, const wchar_t* value) {
  WriteName(name);
  LUtf8Text utf8(value ? value : L"");
  target->AppendFormat("\"%J\"", utf8.Text());
  needComma = true;
}

void LJsonWriter::WriteUInt(const wchar_t* name, uint32_t value) {
  WriteName(name);
  target->AppendFormat("%u", value);
  needComma = true;
}

void LJsonWriter::WriteBool(const wchar_t* name, bool value) {
  WriteName(name);
  target->Append(value ? "true" : "false");
  needComma = true;
}

void LJsonWriter::WriteLimit(int32_t value) {
  WriteName(L"limit");
  target->AppendFormat("%d", value);
  needComma = true;
}
