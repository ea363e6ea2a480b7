// Counts the test program's file reads and file-pointer moves, so that a test
// can show how a reader meets its file (in blocks, or a byte at a time)
// without timing it.
//
// The first counter made points the program's imports of ReadFile,
// SetFilePointer and SetFilePointerEx at counting functions, which stay in
// place; every thread's calls are counted. A query of the position (a move
// by 0 from the current one) is not counted as a move.
#pragma once

#include <cstdint>

namespace ktest {

struct FileCallCounts {
  uint64_t reads = 0;      // ReadFile calls
  uint64_t bytesRead = 0;  // bytes they delivered
  uint64_t seeks = 0;      // moves of a file pointer
};

// The calls made since the counter was made (or last reset).
class FileCallCounter {
 public:
  FileCallCounter();
  FileCallCounts Counts() const;
  void Reset();

 private:
  FileCallCounts start_;
};

}  // namespace ktest
