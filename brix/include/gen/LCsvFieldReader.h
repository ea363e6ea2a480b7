// Reads the comma-separated fields of a zero-terminated UTF-16 text one by
// one. A field in double quotes may hold commas and doubled quotes; text
// between its closing quote and the next comma is ignored. Unquoted fields
// lose their trailing blanks; blanks before a field are skipped.
#pragma once

#include "gen/LString.h"

class LCsvFieldReader {
 public:
  const wchar_t* cursor;
  LString field;     // the current field
  bool end = false;  // set when a read found the text used up

  // Skips leading units with codes 1 to 32 and reads the first field.
  explicit LCsvFieldReader(const wchar_t* text);
  // Reads the next field, or sets the end flag and an empty field.
  void Next();
  // For each 260-unit buffer of a null-terminated list: copies the current
  // field (cut at 259 units) and reads the next one.
  void ReadFields(wchar_t* const* buffers);
};
