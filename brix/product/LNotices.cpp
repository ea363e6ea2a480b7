#include "product/LNotices.h"

#include <cwchar>
#include <new>

namespace {

// Registrations run from static initialisers of other files: the head is a
// zero-initialised pointer, set before any dynamic initialisation.
LNoticeEntry* noticeHead = nullptr;

constexpr wchar_t kNoticeSeparator[] = L"\r\n\r\n";

}  // namespace

void RegisterNotice(const wchar_t* text) {
  if (!text || !text[0]) return;
  LNoticeEntry* entry = new (std::nothrow) LNoticeEntry{noticeHead, text};
  if (entry) noticeHead = entry;
}

const LNoticeEntry* FirstNotice() { return noticeHead; }

size_t JoinNotices(wchar_t* buffer, size_t count) {
  size_t length = 0;
  auto append = [&](const wchar_t* text) {
    const size_t size = wcslen(text);
    for (size_t i = 0; i < size; ++i, ++length)
      if (length + 1 < count) buffer[length] = text[i];
  };
  for (const LNoticeEntry* entry = noticeHead; entry; entry = entry->next) {
    if (entry != noticeHead) append(kNoticeSeparator);
    append(entry->text);
  }
  if (count > 0) buffer[length < count ? length : count - 1] = 0;
  return length;
}
