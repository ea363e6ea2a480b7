// Parses and writes parameter strings for the check by Python's urllib.parse
// (tests/check_param_strings.py).
//
// Input lines:
//   "P <hex of an ASCII parameter string>": parsed by both parsers; output
//     the UTF-16 entries, a tab, the 8-bit entries, each entry as
//     "<hex key>:<hex value>" (UTF-16LE or bytes) joined by ','.
//   "S <hex key> <hex value> ..." (UTF-16LE pairs): set into a map; output
//     the hex of its parameter string.
#include "gen/LStringMap.h"

#include <cstdio>
#include <string>
#include <vector>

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

std::wstring Utf16(const std::string& bytes) {
  std::wstring wide(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return wide;
}

// Splits at every space; empty words (empty values) are kept.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end; (end = text.find(' ', start)) != std::string::npos; start = end + 1)
    words.push_back(text.substr(start, end - start));
  words.push_back(text.substr(start));
  return words;
}

template <typename Node, typename Ch>
void ListEntries(const Node* node, std::string* out) {
  if (!node) return;
  ListEntries<Node, Ch>(node->left, out);
  if (!out->empty() && out->back() != '\t') *out += ',';
  const auto& key = node->key;
  *out += Hex(key.Text(), size_t(key.buffer ? key.length : 0) * sizeof(Ch)) + ":";
  if (node->value) *out += Hex(node->value->Text(), size_t(node->value->length) * sizeof(Ch));
  ListEntries<Node, Ch>(node->right, out);
}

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
    std::string result;
    if (line[0] == 'P') {
      const std::string text = Unhex(line.substr(2));
      LStringMap wide;
      LStringMapA bytes;
      if (!ParseParamStringW(&wide, LWideText(text.c_str()).Text()) || !ParseParamStringA(&bytes, text.c_str()))
        return 1;
      ListEntries<LStringMap::Node, wchar_t>(wide.root, &result);
      result += '\t';
      ListEntries<LStringMapA::Node, char>(bytes.root, &result);
    } else {
      LStringMap map;
      const std::vector<std::string> words = Words(line.substr(2));
      for (size_t i = 0; i + 1 < words.size(); i += 2)
        if (!map.Set(Utf16(Unhex(words[i])).c_str(), Utf16(Unhex(words[i + 1])).c_str())) return 1;
      LStringA text;
      map.ToParamString(&text);
      result = Hex(text.Text(), size_t(text.length));
    }
    fprintf(out, "%s\n", result.c_str());
    line.clear();
  }
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
