/*
 * Copies, appends and compares raw wide and narrow text, and copies memory blocks. The bounded
 * copies share one template that cuts the source to fit, while the wcscpy and wcscat wrappers take
 * no size and leave the room to the caller. A null source or comparison operand counts as empty
 * text.
 */
#include "gen/LString.h"

#include <emmintrin.h>
#include <cstring>
#include <cwchar>

// --- Fixed buffers, copies and comparisons ------------------------------------

namespace {

template <typename T>
int CopyBounded(const T* src, T* dst, int count) {
  // Without room for a terminator dst stays untouched. Otherwise at most count - 1 units are
  // copied: count 4 turns "abcdef" into "abc" and returns 3.
  if (count <= 0) return 0;
  int n = 0;
  if (src)
    for (; n < count - 1 && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
  return n;
}

}  // namespace

int CopyStringBoundedW(const wchar_t* src, wchar_t* dst, int count) { return CopyBounded(src, dst, count); }
int CopyStringBoundedA(const char* src, char* dst, int count) { return CopyBounded(src, dst, count); }
int CopyStringBoundedW260(const wchar_t* src, wchar_t* dst) { return CopyBounded(src, dst, L_TEXT_BUFFER); }

wchar_t* CopyStringW(wchar_t* dst, const wchar_t* src) { return wcscpy(dst, src ? src : L""); }
wchar_t* ConcatStringW(wchar_t* dst, const wchar_t* src) { return wcscat(dst, src ? src : L""); }

int CompareWideStringsN(const wchar_t* a, const wchar_t* b, int n) {
  if (!a) a = L"";
  if (!b) b = L"";
  for (int i = 0; i < n; ++i) {
    // Unsigned 16-bit values give an order by code unit, independent of the locale.
    const unsigned x = static_cast<uint16_t>(a[i]);
    const unsigned y = static_cast<uint16_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) break;
  }
  return 0;
}

int CompareWideStrings(const wchar_t* a, const wchar_t* b) { return CompareWideStringsN(a, b, INT32_MAX); }

void CopyMemoryFast(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  // Every x86-64 processor has SSE2.
  if (!d || n < 1024 || (reinterpret_cast<uintptr_t>(d) & 15) != (reinterpret_cast<uintptr_t>(s) & 15)) {
    if (n) memcpy(d, s, n);
    return;
  }
  size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
  // Still a multiple of 16, so d and s stay aligned for the loop.
  if (head == 0 && n % 128 != 0) head = 16;
  memcpy(d, s, head);
  d += head;
  s += head;
  n -= head;
  for (; n >= 128; n -= 128, d += 128, s += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(s + 512), _MM_HINT_NTA);
    const __m128i* from = reinterpret_cast<const __m128i*>(s);
    __m128i* to = reinterpret_cast<__m128i*>(d);
    for (int i = 0; i < 8; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
  }
  // Streaming stores are weakly ordered; the fence puts them before any later store.
  _mm_sfence();
  if (n) memcpy(d, s, n);
}
