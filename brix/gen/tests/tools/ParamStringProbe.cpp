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

#include "ProbeText.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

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
  return RunProbe(argc, argv, [](const std::string& line, std::string* result) {
    if (line[0] == 'P') {
      const std::string text = Unhex(line.substr(2));
      LStringMap wide;
      LStringMapA bytes;
      if (!ParseParamStringW(&wide, LWideText(text.c_str()).Text()) || !ParseParamStringA(&bytes, text.c_str()))
        return false;
      ListEntries<LStringMap::Node, wchar_t>(wide.root, result);
      *result += '\t';
      ListEntries<LStringMapA::Node, char>(bytes.root, result);
    } else {
      LStringMap map;
      const std::vector<std::string> words = Words(line.substr(2));
      for (size_t i = 0; i + 1 < words.size(); i += 2)
        if (!map.Set(Utf16(Unhex(words[i])).c_str(), Utf16(Unhex(words[i + 1])).c_str())) return false;
      LStringA text;
      map.ToParamString(&text);
      *result = Hex(text.Text(), size_t(text.length));
    }
    return true;
  });
}
