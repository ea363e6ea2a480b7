// Speed of file reading: small values through the 8,192-byte buffer against
// one ReadFile each, large requests that bypass the buffer, and the line
// readers, through the buffered reader and on a plain LFile.
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LQpcClock.h"
#include "gen/LTextFile.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// Seconds of wall-clock time, so waits for the disk count as well as processor work.
double Now() { return static_cast<double>(QpcMicroseconds()) / 1e6; }

// Megabytes are decimal: the 8,388,608-byte file read in 0.5 s prints as 16.8 MB/s.
void Report(const char* what, double bytes, double seconds) {
  printf("%-44s %8.1f MB/s\n", what, bytes / 1e6 / seconds);
}

}  // namespace

int main() {
  wchar_t path[L_PATH_UNITS];
  if (!MakeTempFilePath(path)) return 1;
  // A multiple of both 4 and 65,536, so the fixed-size reads below end exactly at the end of the
  // file.
  const size_t size = 8 << 20;
  {
    std::vector<char> data(size);
    // 60 letters and a newline make each 61-byte line; the last 10 bytes of the file have no
    // newline.
    for (size_t i = 0; i < size; ++i) data[i] = (i % 61 == 60) ? '\n' : static_cast<char>('a' + i % 26);
    LFile file = LFile::InitCreate(path);
    if (file.Write(data.data(), static_cast<uint32_t>(size)) != size) return 1;
  }

  // The sum wraps modulo 2^32; printing it at the end keeps the values read in use.
  uint32_t value, sum = 0;
  double start = Now();
  {
    LFile file = LFile::OpenForReadNoRetry(path);
    for (size_t i = 0; i < size / 4; ++i) sum += file.ReadUInt32();
  }
  // The clock is read after the block closes, so opening the file and destroying its object are
  // timed too.
  Report("LFile::ReadUInt32 (one ReadFile each)", size, Now() - start);

  start = Now();
  {
    LBufferedFileReader reader;
    reader.Open(path, 0);
    while (reader.Read(&value, 4) == 4) sum += value;
  }
  Report("LBufferedFileReader::Read of 4 bytes", size, Now() - start);

  start = Now();
  {
    LBufferedFileReader reader;
    reader.Open(path, 0);
    // The file is 128 such blocks, so the loop ends on the read after the last full one, with no
    // partial block left out.
    std::vector<char> block(65536);
    while (reader.Read(block.data(), block.size()) == block.size()) sum += static_cast<uint8_t>(block[7]);
  }
  Report("LBufferedFileReader::Read of 64 KB", size, Now() - start);

  // Runs on through several of the tests below, so the printed total is not the line count of the
  // file.
  int lines = 0;
  start = Now();
  {
    LBufferedFileReader reader;
    reader.Open(path, 0);
    std::vector<char> line(LBufferedFileReader::kLineSize);
    while (reader.ReadLine(line.data())) ++lines;
  }
  Report("LBufferedFileReader::ReadLine", size, Now() - start);

  start = Now();
  {
    LFile file = LFile::OpenForReadNoRetry(path);
    char line[L_LINE_BYTES];
    for (int i = 0; i < 20000 && ReadLineBytes(file, line); ++i) ++lines;
  }
  // Only 20,000 x 61 = 1,220,000 bytes were read here, so the rate uses that instead of the file
  // size.
  Report("ReadLineBytes (first 20,000 lines)", 20000.0 * 61, Now() - start);

  // The line readers on an LFile over the whole file: short lines, and lines
  // longer than the 8,192-byte block.
  start = Now();
  {
    LFile file = LFile::OpenForReadNoRetry(path);
    char line[L_LINE_BYTES];
    while (ReadLineBytes(file, line)) ++lines;
  }
  Report("ReadLineBytes (61-byte lines)", size, Now() - start);

  start = Now();
  {
    LFile file = LFile::OpenForReadNoRetry(path);
    wchar_t line[L_PATH_UNITS];
    while (ReadLineUtf8(file, line)) ++lines;
  }
  Report("ReadLineUtf8 (61-byte lines)", size, Now() - start);

  start = Now();
  {
    LFile file = LFile::OpenForReadNoRetry(path);
    LStringA line;
    while (ReadLineA(file, &line)) sum += static_cast<uint32_t>(line.length);
  }
  Report("ReadLineA (61-byte lines)", size, Now() - start);

  {
    std::vector<char> data(size);
    // 19,999 letters and a newline per line. The total size is unchanged, so the report can still
    // use it.
    for (size_t i = 0; i < size; ++i) data[i] = (i % 20000 == 19999) ? '\n' : static_cast<char>('a' + i % 26);
    LFile file = LFile::InitCreate(path);
    if (file.Write(data.data(), static_cast<uint32_t>(size)) != size) return 1;
  }
  start = Now();
  {
    LFile file = LFile::OpenForReadNoRetry(path);
    LStringA line;
    while (ReadLineA(file, &line)) sum += static_cast<uint32_t>(line.length);
  }
  Report("ReadLineA (20,000-byte lines)", size, Now() - start);

  // The file objects are all out of scope by now; a handle still open could make the deletion
  // fail.
  DeleteFileW(path);
  printf("(checksum %u, %d lines)\n", sum, lines);
  return 0;
}
