// Runs the formatter's escapes and the URL decoders over the texts of an input
// file, for the check by Python's own JSON, URL and HTML code
// (tests/check_escapes.py).
//
// Input lines: "E <hex of UTF-16LE units>" (a text to escape) or
// "D <hex of bytes>" (an encoded ASCII text to decode). Output: one line per
// input line with tab-separated hex fields:
//   E: %J (8-bit), %J (UTF-16LE), %U (8-bit), %U (UTF-16LE), %H (8-bit)
//   D: UrlDecodeA260 (bytes), UrlDecodeW260 (UTF-16LE)
#include "gen/LTextFormat.h"

#include <cstdio>
#include <string>

namespace {

std::string Hex(const void* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string HexA(const LStringA& s) { return Hex(s.Text(), s.buffer ? s.length : 0); }
std::string HexW(const LString& s) { return Hex(s.Text(), (s.buffer ? s.length : 0) * sizeof(wchar_t)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  FILE* in = _wfopen(argv[1], L"rb");
  FILE* out = _wfopen(argv[2], L"wb");
  if (!in || !out) return 1;
  std::string line;
  for (int c; (c = fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    const std::string data = Unhex(line.substr(2));
    std::string result;
    if (line[0] == 'E') {
      std::wstring wide(data.size() / 2, L'\0');
      for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(data[2 * i]) |
                                       static_cast<unsigned char>(data[2 * i + 1]) << 8);
      LUtf8Text utf8(wide.c_str());
      LStringA a;
      LString w;
      a.Format("\"%J\"", utf8.Text());
      result += HexA(a) + "\t";
      w.Format(L"\"%J\"", wide.c_str());
      result += HexW(w) + "\t";
      a.Format("%U", utf8.Text());
      result += HexA(a) + "\t";
      w.Format(L"%U", wide.c_str());
      result += HexW(w) + "\t";
      a.Format("%H", utf8.Text());
      result += HexA(a);
    } else {
      char bytes[L_TEXT_BUFFER];
      UrlDecodeA260(bytes, data.c_str());
      LStringA decoded(bytes);
      result += HexA(decoded) + "\t";
      wchar_t units[L_TEXT_BUFFER];
      LString wide;
      UrlDecodeW260(units, LWideText(data.c_str()).Text());
      wide.Assign(units);
      result += HexW(wide);
    }
    fprintf(out, "%s\n", result.c_str());
    line.clear();
  }
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
