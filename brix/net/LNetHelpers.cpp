// Small text helpers of the network code.
#include "net/LNetHelpers.h"

#include <windows.h>

#include <string>

namespace {

// Other characters count as 0, so "%4z" decodes like "%40".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Converts a gathered run of high bytes in one go, since a UTF-8 character spans several of them
// and cannot be converted byte by byte.
void FlushUtf8(std::string* bytes, LString* out) {
  if (bytes->empty()) return;
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes->data(), int(bytes->size()), nullptr, 0);
  if (units > 0) {
    std::wstring wide(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes->data(), int(bytes->size()), &wide[0], units);
    out->Append(wide.c_str());
  }
  bytes->clear();
}

}  // namespace

// Returns the number of input bytes read, not the length of the output. A "%" without two
// characters after it stays as it is.
int UrlDecodeToWide(const char* text, LString* out) {
  out->Assign(L"");
  std::string high;
  int i = 0;
  for (; text && text[i]; i++) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '+') {
      byte = ' ';
    } else if (byte == '%' && text[i + 1] && text[i + 2]) {
      byte = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
      // A decoded zero would end the text early, so it is dropped.
      if (byte == 0) continue;
    }
    // "%C3%A9" gathers two bytes here and becomes one character, U+00E9, at the next flush.
    if (byte >= 0x80) {
      high.push_back(char(byte));
      continue;
    }
    FlushUtf8(&high, out);
    out->AppendChar(wchar_t(byte));
  }
  FlushUtf8(&high, out);
  return i;
}

void XmlEscapeNotificationText(wchar_t out[260], const wchar_t* text) {
  int n = 0;
  auto put = [&](const wchar_t* piece) {
    for (; *piece && n < 259; piece++) out[n++] = *piece;
  };
  for (; text && *text && n < 259; text++) {
    switch (*text) {
      case L'"': put(L"&quot;"); break;
      case L'&': put(L"&amp;"); break;
      case L'\'': put(L"&apos;"); break;
      case L'<': put(L"&lt;"); break;
      case L'>': put(L"&gt;"); break;
      default: out[n++] = *text;
    }
  }
  out[n] = 0;
}

// Null text counts as 0.
int CountLeadingCharsIn(const wchar_t* text, const wchar_t* set) {
  int n = 0;
  while (text && text[n] && wcschr(set, text[n])) n++;
  return n;
}
