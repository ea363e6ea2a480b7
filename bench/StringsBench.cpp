// Speed of the string layer: large block copies (CopyMemoryFast against
// memcpy), building long texts through the formatter, and one-call UTF-8
// conversions of short texts.
#include "BenchClock.h"
#include "gen/LMemory.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void BenchCopies() {
  const size_t size = 32 << 20;
  uint8_t* src = static_cast<uint8_t*>(AlignedAlloc16(size));
  uint8_t* dst = static_cast<uint8_t*>(AlignedAlloc16(size));
  if (!src || !dst) {
    printf("copy: no memory\n");
    FreeAligned(src);
    FreeAligned(dst);
    return;
  }
  // Writing both buffers before the clock starts makes the system commit their pages now;
  // otherwise the memcpy run, which comes first, would be charged for the page faults.
  memset(src, 0x5A, size);
  memset(dst, 0, size);
  const int rounds = 20;
  double start = Now();
  for (int i = 0; i < rounds; ++i) memcpy(dst, src, size);
  const double plain = Now() - start;
  start = Now();
  for (int i = 0; i < rounds; ++i) CopyMemoryFast(dst, src, size);
  const double fast = Now() - start;
  // Decimal gigabytes: 33,554,432 bytes x 20 rounds is about 0.671, so a run of 0.1 s prints 6.71
  // GB/s.
  const double gb = static_cast<double>(size) * rounds / 1e9;
  printf("copy 32 MB x %d: memcpy %.2f GB/s, CopyMemoryFast %.2f GB/s\n", rounds, gb / plain, gb / fast);
  FreeAligned(src);
  FreeAligned(dst);
}

void BenchFormatting() {
  const int lines = 200000;
  LStringA text;
  int growths = 0, capacity = 0;
  const double start = Now();
  text.Format("");
  for (int i = 0; i < lines; ++i) {
    text.AppendFormat("%d,%.3f,%U\n", i, i * 0.5, "key text");
    // Capacity is compared once per append, starting from 0, so the first nonzero buffer counts as
    // a size and several growths inside one append would count as one.
    if (text.capacity != capacity) {
      capacity = text.capacity;
      ++growths;
    }
  }
  const double seconds = Now() - start;
  printf("format %d lines (%d bytes): %.1f ms, %d buffer sizes\n", lines, text.length, seconds * 1e3, growths);
}

void BenchConversions() {
  const int calls = 1000000;
  size_t total = 0;
  const double start = Now();
  for (int i = 0; i < calls; ++i) {
    // Constructed and destroyed on each pass, so the time per call includes the cleanup.
    LUtf8Text utf8(L"C:\\Users\\someone\\Documents\\Projekt \x00FC\x00E4.apj");
    // Summing a byte that is printed later keeps the conversion from being optimized away; i % 8
    // stays within the eight ASCII characters "C:\Users".
    total += utf8.Text()[i % 8];
  }
  const double seconds = Now() - start;
  printf("LUtf8Text of a short path: %.0f ns per call (%zu)\n", seconds * 1e9 / calls, total);
}

}  // namespace

int main() {
  BenchCopies();
  BenchFormatting();
  BenchConversions();
  return 0;
}
