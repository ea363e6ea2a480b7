// What the probe programs share: texts travel in hexadecimal between them
// and the Python scripts that check them, one line per case.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline std::string Hex(const void* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::string Unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// UTF-16LE bytes as a wide text.
inline std::wstring Utf16(const std::string& bytes) {
  std::wstring wide(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return wide;
}

// Reads the input file (argv[1]) line by line and writes one result line per
// input line into the output file (argv[2]). answer(line, &result) returns
// false to stop the probe with exit code 1.
template <typename Answer>
int RunProbe(int argc, wchar_t** argv, Answer answer) {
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
    std::string result;
    if (!answer(line, &result)) return 1;
    fprintf(out, "%s\n", result.c_str());
    line.clear();
  }
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
