// Text files: line reading and writing in UTF-8 on an LFile, the line reader
// for UTF-8 and UTF-16 files, whole text files and CSV fields.
#pragma once

#include <cstdint>

#include "gen/LFile.h"
#include "gen/LString.h"

class LCsvFieldReader;

// One line (ReadLineBytes rule, at most 1,039 bytes) converted from UTF-8
// into a 260-unit destination; the result of ReadLineBytes.
bool ReadLineUtf8(LFile& file, wchar_t* destination);
// The same line rule into a string of any length; true when a line end was
// met or some text was read.
bool ReadLineA(LFile& file, LStringA* line);
// A UTF-16 text written as UTF-8, without / with a CR LF line end.
bool WriteTextUtf8(LFile& file, const wchar_t* text);
bool WriteLineUtf8(LFile& file, const wchar_t* text);

// Appends one field: a comma unless the string is empty, then the text in
// double quotes with characters below 32 as spaces and quotes doubled.
bool AppendCsvField(LString* string, const wchar_t* text);
// Copies successive fields of the reader into 260-unit buffers, one each, the
// list ending with a null pointer; buffers past the last field get "".
void CopyCsvFields(LCsvFieldReader* reader, wchar_t* destination, ...);

// UTF-16 to UTF-8 into the string (count units, the zero-terminated text, or
// the whole string). On failure the string is left empty and false answered.
bool AssignUtf8Wide(LStringA* string, const wchar_t* text, int count);
bool AssignUtf8Wide(LStringA* string, const wchar_t* text);
bool AssignUtf8Wide(LStringA* string, const LString& text);

// Whole files. ReadFileToStringA refuses files of 1,000,000,001 bytes or more;
// ReadFileToStringW reads raw UTF-16 (an odd last byte ignored).
constexpr uint64_t L_TEXT_FILE_LIMIT = 1000000000;
bool ReadFileToStringA(const wchar_t* path, LStringA* string);
bool ReadFileToStringW(const wchar_t* path, LString* string);
// The file as text by its byte-order mark (UTF-16 either way, UTF-8), else
// UTF-8 when the bytes are well-formed UTF-8, else the ANSI code page.
bool ReadTextFile(const wchar_t* path, LString* string);
// Creates the file with the mark FF FE and the text's UTF-16 units.
bool WriteTextFileUtf16(const wchar_t* path, const wchar_t* text);

// Reads the non-empty lines of a UTF-8 (with or without mark) or UTF-16
// little-endian text file:
//   LTextFileReader r;
//   for (bool more = r.Open(path); more; more = r.Next()) use(r.Line());
// A UTF-16 file is read through a temporary UTF-8 copy, deleted by Close().
class LTextFileReader {
 public:
  static constexpr int kLineUnits = 8000;

  LTextFileReader() = default;
  LTextFileReader(const LTextFileReader&) = delete;
  LTextFileReader& operator=(const LTextFileReader&) = delete;
  ~LTextFileReader() { Close(); }

  // Opens the file and reads the first line; false when the file cannot be
  // opened, or has no line.
  bool Open(const wchar_t* path);
  // The next non-empty line; false (and an empty line) at the end.
  bool Next();
  void Close();
  const wchar_t* Line() const { return wide_; }
  const char* LineUtf8() const { return utf8_; }
  // The temporary UTF-8 copy, empty when none was made.
  const wchar_t* TempPath() const { return tempPath_; }

 private:
  bool ConvertUtf16ToTemp();

  LBufferedFileReader reader_;
  char utf8_[LBufferedFileReader::kLineSize] = "";
  wchar_t wide_[kLineUnits] = L"";
  wchar_t tempPath_[MAX_PATH] = L"";
};
