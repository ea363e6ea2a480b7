/*
 * Reads and writes text files and converts between UTF-8, UTF-16 and the ANSI code page. Whole
 * files go through ReadWhole into a string object, and ReadTextFile picks the encoding from the
 * leading bytes. LTextFileReader goes line by line instead: Open loads the first non-empty line,
 * and Next moves on. It reads UTF-8 lines only, so a UTF-16 file is first rewritten as a temporary
 * UTF-8 file, which belongs to the reader until Close.
 */
#include "gen/LTextFile.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "gen/LCsvFieldReader.h"
#include "gen/LPath.h"

bool ReadLineUtf8(LFile& file, wchar_t* destination) {
  char bytes[L_LINE_BYTES];
  const bool read = ReadLineBytes(file, bytes);
  Utf8ToWide260(destination, bytes);
  return read;
}

// Clears the line but keeps its buffer for reuse. The line arrives in pieces; once one cannot be
// appended the later ones are dropped, and the result is false, just as at the end of the file.
bool ReadLineA(LFile& file, LStringA* line) {
  line->length = 0;
  if (line->buffer) line->buffer[0] = 0;
  bool grown = true;
  const bool any = ReadLineBytesWith(file, [&](const char* bytes, uint32_t count) {
    grown = grown && line->AppendBytes(bytes, static_cast<int>(count));
  });
  return grown && any;
}

bool WriteTextUtf8(LFile& file, const wchar_t* text) {
  LUtf8Text utf8(text ? text : L"");
  return WriteTextA(file, utf8.Text());
}

bool WriteLineUtf8(LFile& file, const wchar_t* text) {
  return WriteTextUtf8(file, text) && file.Write("\r\n", 2) == 2;
}

// A comma goes in front unless the string is still empty. Quotes are doubled and control
// characters become spaces, so a field cannot break the row: a"b is written as "a""b".
bool AppendCsvField(LString* string, const wchar_t* text) {
  bool ok = string->IsEmpty() || string->AppendChar(L',');
  ok = ok && string->AppendChar(L'"');
  for (const wchar_t* p = text ? text : L""; ok && *p; ++p) {
    if (*p < 32) ok = string->AppendChar(L' ');
    else if (*p == L'"') ok = string->Append(L"\"\"");
    else ok = string->AppendChar(*p);
  }
  return ok && string->AppendChar(L'"');
}

// The list of buffers must end with a null wchar_t pointer, as that is the only thing that stops
// the loop.
void CopyCsvFields(LCsvFieldReader* reader, wchar_t* destination, ...) {
  va_list args;
  va_start(args, destination);
  for (wchar_t* buffer = destination; buffer; buffer = va_arg(args, wchar_t*)) {
    wchar_t* const one[] = {buffer, nullptr};
    reader->ReadFields(one);
  }
  va_end(args);
}

// ---------------------------------------------------------------------------
// Conversions into strings

bool AssignUtf8Wide(LStringA* string, const wchar_t* text, int count) {
  string->length = 0;
  if (string->buffer) string->buffer[0] = 0;
  // Empty text is a success and leaves the string empty; a negative count, or null text with a
  // count above 0, fails.
  if (!text || count <= 0) return count == 0;
  // Small texts get the worst case at once; large ones ask for the exact size.
  int bytes = count < 200000 / 6 ? 6 * count : WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr, nullptr);
  // The upper limit keeps bytes + 1, which makes room for the terminator, from overflowing an int.
  if (bytes <= 0 || bytes >= INT32_MAX || !string->Reserve(bytes + 1)) return false;
  const int written = WideCharToMultiByte(CP_UTF8, 0, text, count, string->buffer, string->capacity - 1, nullptr, nullptr);
  if (written <= 0) {
    string->buffer[0] = 0;
    return false;
  }
  string->length = written;
  string->buffer[written] = 0;
  return true;
}

bool AssignUtf8Wide(LStringA* string, const wchar_t* text) {
  const size_t n = text ? wcslen(text) : 0;
  return n < INT32_MAX && AssignUtf8Wide(string, text ? text : L"", static_cast<int>(n));
}

bool AssignUtf8Wide(LStringA* string, const LString& text) {
  return AssignUtf8Wide(string, text.Text(), text.length);
}

// ---------------------------------------------------------------------------
// Whole files

namespace {

// Reads the whole open file into buffer (size bytes); false when it reads
// short of what the size promised.
bool ReadWhole(LFile& file, void* buffer, uint64_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < size) {
    const uint64_t left = size - done;
    // Read takes a 32-bit count, so large files are read in pieces of at most 1 GiB.
    const uint32_t piece = static_cast<uint32_t>(left > 0x40000000 ? 0x40000000 : left);
    const uint32_t got = file.Read(out + done, piece);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

}  // namespace

bool ReadFileToStringA(const wchar_t* path, LStringA* string) {
  LFile file;
  if (!file.OpenForRead(path, L_RETRY_TEXT_MS)) return false;
  const uint64_t size = file.GetSize();
  // The limit is tested before the size is narrowed to int, so the order of the two conditions
  // matters.
  if (size > L_TEXT_FILE_LIMIT || !string->Reserve(static_cast<int>(size) + 1)) return false;
  if (!ReadWhole(file, string->buffer, size)) {
    string->length = 0;
    string->buffer[0] = 0;
    return false;
  }
  string->length = static_cast<int>(size);
  string->buffer[size] = 0;
  return true;
}

bool ReadFileToStringW(const wchar_t* path, LString* string) {
  LFile file;
  if (!file.OpenForRead(path, L_RETRY_TEXT_MS)) return false;
  const uint64_t size = file.GetSize();
  // An odd last byte is ignored: 7 bytes give 3 units. A byte order mark is not removed here.
  const uint64_t units = size / 2;
  if (size > L_TEXT_FILE_LIMIT || !string->Reserve(static_cast<int>(units) + 1)) return false;
  if (!ReadWhole(file, string->buffer, units * 2)) {
    string->length = 0;
    string->buffer[0] = 0;
    return false;
  }
  string->buffer[units] = 0;
  string->UpdateLength();  // the text ends at its first 0 unit
  return true;
}

bool ReadTextFile(const wchar_t* path, LString* string) {
  LStringA bytes;
  if (!ReadFileToStringA(path, &bytes)) return false;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.Text());
  const int n = bytes.length;
  if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
    // The two bytes of the mark are left out: a file of 10 bytes holds 4 units.
    const int units = (n - 2) / 2;
    if (!string->Reserve(units + 1)) return false;
    if (b[0] == 0xFE) {
      CopyBigEndianUtf16(string->buffer, b + 2, units);
    } else {
      memcpy(string->buffer, b + 2, static_cast<size_t>(units) * 2);
      string->buffer[units] = 0;
    }
    string->UpdateLength();
    return true;
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return string->AssignUtf8(bytes.Text() + 3);
  // Without a mark the bytes are taken as UTF-8 if they are valid as such, and as ANSI otherwise.
  return IsUtf8Text(bytes.Text()) ? string->AssignUtf8(bytes.Text()) : string->AssignAnsi(bytes.Text());
}

// Writes a little-endian mark and then the text without its terminator. Null or empty text leaves
// just the mark and counts as success.
bool WriteTextFileUtf16(const wchar_t* path, const wchar_t* text) {
  LFile file = LFile::InitCreateWithRetry(path, L_RETRY_LOG_MS);
  const uint8_t mark[2] = {0xFF, 0xFE};
  if (file.Write(mark, 2) != 2) return false;
  const size_t bytes = (text ? wcslen(text) : 0) * 2;
  return bytes == 0 || (bytes <= 0xFFFFFFFFu && file.Write(text, static_cast<uint32_t>(bytes)) == bytes);
}

// ---------------------------------------------------------------------------
// LTextFileReader

bool LTextFileReader::Open(const wchar_t* path) {
  // Drops the previous file together with its temporary copy, so one reader can be used again.
  Close();
  if (!reader_.Open(path, L_RETRY_TEXT_MS)) return false;
  uint8_t mark[3] = {};
  // A UTF-8 mark needs no further step, because these three bytes have now been read past. Without
  // a mark they belong to the text, and the reader goes back to the start.
  const size_t n = reader_.Read(mark, 3);
  if (n >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    if (!ConvertUtf16ToTemp()) {
      Close();
      return false;
    }
  } else if (!(n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)) {
    reader_.SeekTo(0);
  }
  // False also means that the file opened but has no line with text in it.
  return Next();
}

bool LTextFileReader::ConvertUtf16ToTemp() {
  if (!MakeTempFilePath(tempPath_)) return false;
  LFile temp = LFile::InitCreate(tempPath_);
  if (!temp.IsOpen()) {
    tempPath_[0] = 0;
    return false;
  }
  reader_.SeekTo(2);
  // Blocks of 2,048 bytes. A block that ends inside a character (an odd byte
  // or the first unit of a surrogate pair) keeps that part for the next one,
  // so pairs split at a block edge come out whole. 0 units are dropped.
  constexpr size_t kBlock = 2048;
  // The spare bytes hold what is carried over, at most 3: the first unit of a pair and an odd
  // byte.
  uint8_t bytes[kBlock + 4];
  size_t carried = 0;
  bool ok = true;
  for (;;) {
    const size_t got = reader_.Read(bytes + carried, kBlock);
    const size_t total = carried + got;
    size_t units = total / 2;
    wchar_t text[kBlock / 2 + 3];
    memcpy(text, bytes, units * 2);
    const bool last = got == 0;
    // At the end of the file no second half can follow, so a lone first unit is converted rather
    // than held back.
    if (!last && units > 0 && IsHighSurrogate(text[units - 1])) --units;
    // Convert the runs between 0 units.
    for (size_t start = 0; ok && start < units;) {
      size_t end = start;
      while (end < units && text[end]) ++end;
      if (end > start) {
        // One UTF-16 unit needs at most 3 bytes in UTF-8, so a full block always fits.
        char utf8[(kBlock / 2 + 3) * 3 + 1];
        const int written = WideCharToMultiByte(CP_UTF8, 0, text + start, static_cast<int>(end - start), utf8,
                                                sizeof utf8, nullptr, nullptr);
        ok = written > 0 && temp.Write(utf8, static_cast<uint32_t>(written)) == static_cast<uint32_t>(written);
      }
      start = end + 1;
    }
    if (!ok || last) break;
    // After 2,048 bytes ending in the first unit of a pair, units drops from 1,024 to 1,023 and 2
    // bytes are carried.
    carried = total - units * 2;
    memmove(bytes, bytes + units * 2, carried);
  }
  // The copy has to be closed before the reader opens it, so that all of it is written and no
  // write handle stands in the way.
  temp.Close();
  if (ok) ok = reader_.Open(tempPath_, L_RETRY_LOG_MS);
  if (!ok) {
    // Clearing the path as well keeps Close from deleting the same file a second time.
    DeleteFileW(tempPath_);
    tempPath_[0] = 0;
  }
  return ok;
}

// Skips empty lines, so callers never see them and cannot count lines by their calls. At the end
// both line buffers are emptied.
bool LTextFileReader::Next() {
  while (reader_.ReadLine(utf8_)) {
    if (!utf8_[0]) continue;
    Utf8ToWideBuf(utf8_, wide_, kLineUnits);
    return true;
  }
  utf8_[0] = 0;
  wide_[0] = 0;
  return false;
}

void LTextFileReader::Close() {
  // The reader lets go of the file first, since Windows may refuse to delete one that is still
  // open.
  reader_.Close();
  if (tempPath_[0]) DeleteFileW(tempPath_);
  tempPath_[0] = 0;
  utf8_[0] = 0;
  wide_[0] = 0;
}
