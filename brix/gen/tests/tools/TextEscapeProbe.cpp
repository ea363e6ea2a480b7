// Runs the formatter's escapes and the URL decoders over the texts of an input
// file, for the check by Python's own JSON, URL and HTML code
// (tests/check_escapes.py).
//
// Input lines: "E <hex of UTF-16LE units>" (a text to escape) or
// "D <hex of bytes>" (an encoded ASCII text to decode) or "O <hex of bytes>"
// (a text to percent-encode for OAuth signing). Output: one line per
// input line with tab-separated hex fields:
//   E: %J (8-bit), %J (UTF-16LE), %U (8-bit), %U (UTF-16LE), %H (8-bit)
//   D: UrlDecodeA260 (bytes), UrlDecodeW260 (UTF-16LE)
//   O: OAuthPercentEncode (bytes)
#include "gen/LOAuth.h"
#include "gen/LTextFormat.h"

#include "ProbeText.h"

#include <cstdio>
#include <string>

namespace {

std::string HexA(const LStringA& s) { return Hex(s.Text(), s.buffer ? s.length : 0); }
std::string HexW(const LString& s) { return Hex(s.Text(), (s.buffer ? s.length : 0) * sizeof(wchar_t)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  return RunProbe(argc, argv, [](const std::string& line, std::string* result) {
    const std::string data = Unhex(line.substr(2));
    if (line[0] == 'O') {
      LStringA encoded;
      OAuthPercentEncode(data.c_str(), &encoded);
      *result += HexA(encoded);
    } else if (line[0] == 'E') {
      const std::wstring wide = Utf16(data);
      LUtf8Text utf8(wide.c_str());
      LStringA a;
      LString w;
      a.Format("\"%J\"", utf8.Text());
      *result += HexA(a) + "\t";
      w.Format(L"\"%J\"", wide.c_str());
      *result += HexW(w) + "\t";
      a.Format("%U", utf8.Text());
      *result += HexA(a) + "\t";
      w.Format(L"%U", wide.c_str());
      *result += HexW(w) + "\t";
      a.Format("%H", utf8.Text());
      *result += HexA(a);
    } else {
      char bytes[L_TEXT_BUFFER];
      UrlDecodeA260(bytes, data.c_str());
      LStringA decoded(bytes);
      *result += HexA(decoded) + "\t";
      wchar_t units[L_TEXT_BUFFER];
      LString wide;
      UrlDecodeW260(units, LWideText(data.c_str()).Text());
      wide.Assign(units);
      *result += HexW(wide);
    }
    return true;
  });
}
