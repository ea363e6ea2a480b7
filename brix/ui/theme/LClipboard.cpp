#include "ui/theme/LClipboard.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

UINT RtfFormat() {
  static const UINT format = RegisterClipboardFormatW(L"Rich Text Format");
  return format;
}

}  // namespace

void SetClipboardUnicodeText(const wchar_t* text) {
  if (!text) text = L"";
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_DDESHARE, bytes);
  if (!block) return;
  void* data = GlobalLock(block);
  if (!data) {
    GlobalFree(block);
    return;
  }
  std::memcpy(data, text, bytes);
  GlobalUnlock(block);
  if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
}

bool SetClipboardRtf(const char* bytes, int count) {
  if (!bytes || count <= 0) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(count));
  if (!block) return false;
  void* data = GlobalLock(block);
  if (!data) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(data, bytes, size_t(count));
  GlobalUnlock(block);
  if (!SetClipboardData(RtfFormat(), block)) {
    GlobalFree(block);
    return false;
  }
  return true;
}

bool GetClipboardUnicodeText(LString* text) {
  if (!OpenClipboard(nullptr)) return false;
  bool read = false;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (block) {
    const size_t bytes = GlobalSize(block);
    const wchar_t* data = static_cast<const wchar_t*>(GlobalLock(block));
    if (data) {
      const int units = int(bytes / sizeof(wchar_t));
      int length = units > 0 ? units - 1 : 0;
      // A block may carry more than its text: stop at the first terminator.
      for (int i = 0; i < length; ++i)
        if (data[i] == 0) {
          length = i;
          break;
        }
      if (text->InitCapacity(length + 1)) {
        std::memcpy(text->buffer, data, size_t(length) * sizeof(wchar_t));
        text->buffer[length] = 0;
        text->length = length;
        read = true;
      }
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return read;
}

bool IsClipboardRtfAvailable() { return IsClipboardFormatAvailable(RtfFormat()) != FALSE; }

bool GetClipboardRtf(LStringA* rtf) {
  if (!OpenClipboard(nullptr)) return false;
  bool read = false;
  HANDLE block = IsClipboardFormatAvailable(RtfFormat()) ? GetClipboardData(RtfFormat()) : nullptr;
  if (block) {
    const size_t bytes = GlobalSize(block);
    const char* data = static_cast<const char*>(GlobalLock(block));
    if (data) {
      size_t length = 0;
      while (length < bytes && data[length]) ++length;
      if (rtf->InitCapacity(int(length) + 1)) {
        std::memcpy(rtf->buffer, data, length);
        rtf->buffer[length] = 0;
        rtf->length = int(length);
        read = true;
      }
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return read;
}
