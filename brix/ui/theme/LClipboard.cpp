/*
 * Moves text, RTF and raw bytes between the program and the Windows clipboard. The writers funnel
 * into PutBytes, which copies the data into a global block and gives that to the clipboard; they
 * neither open nor empty it, so the caller must hold it open around them. The readers open and
 * close it themselves and hand back private copies.
 */
#include "ui/theme/LClipboard.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "gen/LString.h"

namespace {

// SetClipboardData takes ownership of the block only when it succeeds; on a
// refusal the block is ours to free.
bool HandOver(UINT format, HGLOBAL block) {
  if (SetClipboardData(format, block)) return true;
  GlobalFree(block);
  return false;
}

// The block must be movable for SetClipboardData, and it is unlocked before the hand-over. Callers
// keep count above zero, since a movable block of zero bytes can't be locked.
bool PutBytes(UINT format, const void* bytes, size_t count) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, count);
  if (!block) return false;
  void* to = GlobalLock(block);
  if (!to) {
    GlobalFree(block);
    return false;
  }
  memcpy(to, bytes, count);
  GlobalUnlock(block);
  return HandOver(format, block);
}

// Reads the clipboard's block of that format as text of Char units: a block
// need not end in a zero unit, and may hold one early, so the text runs to
// the first zero within the block.
template <class Char, class String>
bool ReadClipboardText(UINT format, String* out) {
  if (!out || !OpenClipboard(nullptr)) return false;
  bool read = false;
  if (HANDLE block = GetClipboardData(format)) {
    // The handle stays the clipboard's, so the text is copied out before CloseClipboard and the
    // block is not freed. GlobalSize bounds the scan: 10 bytes of wchar_t give a limit of 5 units.
    const size_t bytes = GlobalSize(block);
    if (const Char* from = static_cast<const Char*>(GlobalLock(block))) {
      const size_t limit = bytes / sizeof(Char);
      size_t n = 0;
      while (n < limit && from[n]) ++n;
      String copy;
      if (copy.InitCapacity(int(n) + 1)) {
        memcpy(copy.buffer, from, n * sizeof(Char));
        copy.buffer[n] = 0;
        copy.length = int(n);
        copy.MoveTo(out);
        read = true;
      }
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return read;
}

}  // namespace

unsigned GetRtfClipboardFormat() {
  static const UINT format = RegisterClipboardFormatW(L"Rich Text Format");
  return format;
}

// Null is put as an empty string. The ending zero is counted: "Hi" is 3 units, 6 bytes.
bool SetClipboardUnicodeText(const wchar_t* text) {
  if (!text) text = L"";
  const size_t units = wcslen(text) + 1;
  return PutBytes(CF_UNICODETEXT, text, units * sizeof(wchar_t));
}

bool SetClipboardRtf(const char* bytes, size_t count) {
  if (count == 0 || !bytes) return false;
  return PutBytes(GetRtfClipboardFormat(), bytes, count);
}

bool GetClipboardUnicodeText(LString* out) { return ReadClipboardText<wchar_t>(CF_UNICODETEXT, out); }

bool IsClipboardRtfAvailable() { return IsClipboardFormatAvailable(GetRtfClipboardFormat()) != 0; }

bool GetClipboardRtf(LStringA* out) { return ReadClipboardText<char>(GetRtfClipboardFormat(), out); }

bool SetClipboardBytes(unsigned format, const void* bytes, size_t count) {
  if (count == 0 || !bytes) return false;
  return PutBytes(format, bytes, count);
}

// The caller owns the returned array and frees it with delete[]. A block over maxBytes is refused
// whole, not cut; a failure gives null and leaves the count at zero.
unsigned char* GetClipboardBytes(unsigned format, size_t maxBytes, size_t* count) {
  if (count) *count = 0;
  if (!count || !OpenClipboard(nullptr)) return nullptr;
  unsigned char* copy = nullptr;
  if (HANDLE block = GetClipboardData(format)) {
    const size_t bytes = GlobalSize(block);
    if (bytes > 0 && bytes <= maxBytes) {
      if (const void* from = GlobalLock(block)) {
        copy = new (std::nothrow) unsigned char[bytes];
        if (copy) {
          memcpy(copy, from, bytes);
          *count = bytes;
        }
        GlobalUnlock(block);
      }
    }
  }
  CloseClipboard();
  return copy;
}

unsigned GetFootageClipboardFormat() {
  static const unsigned format = RegisterClipboardFormatW(
      L"Footage drag and drop operations for Kestrova (Qorvel Software)");
  return format;
}
