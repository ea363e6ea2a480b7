// Runs the XML and JSON readers, the JSON writer, base64, LZW and zlib over
// inputs chosen by tests/check_codecs.py, which checks the outputs with
// Python's own modules, coreutils and ImageMagick.
//
//   xml IN OUT          IN: lines of hex UTF-8 documents; OUT: one JSON line
//                       each: {"error":..., "tree":[...]} (elements as
//                       {"n":name,"a":{...},"c":[...]}, texts as strings)
//   json IN OUT         IN: lines of hex UTF-8 documents; OUT: one JSON line
//                       each: {"result":r,"errors":...,"a":tree,"w":tree}
//   jsonwrite IN OUT    IN: lines of hex UTF-16LE strings, written with the
//                       JSON writer into one document
//   base64 IN OUT FLAGS the encoding of the file's bytes
//   lzw IN OUT M        GIF-style LZW codes (minimum code size M) of IN
//   unlzw IN OUT M      the bytes decoded from GIF-style LZW codes
//   zlib IN OUT         the zlib stream of IN
#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LLzw.h"
#include "gen/LXml.h"
#include "gen/LZlib.h"
#include "product/LProductServices.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool ReadAll(const wchar_t* path, std::string* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes->append(buffer, n);
  fclose(f);
  return true;
}

// The file is closed even after a short write, and a failed close counts as failure because
// buffered bytes may be written only then.
bool WriteAll(const wchar_t* path, const void* data, size_t n) {
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

// Decodes each line into raw bytes. An empty line gives an empty document, while a final newline
// adds none: "3c61\n\n" gives "<a" and "".
std::vector<std::string> HexLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    // Digits are taken in pairs, so a single character left over at the end of a line is ignored.
    for (size_t i = start; i + 1 < end; i += 2) line += char(std::stoi(text.substr(i, 2), nullptr, 16));
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class ErrorLog : public LNeverCancel {
 public:
  std::wstring errors;
  void ReportError(const wchar_t* text) override { errors += text; }
};

// Walks siblings in the loop and children by recursion, so the recursion is as deep as the tree. A
// node without a name is text and becomes a bare string; a null node writes nothing, which leaves
// "c":[] for an element without children.
void WriteXml(LJsonWriter& w, const LXmlNode* node) {
  for (; node; node = node->next) {
    if (!node->name) {
      w.WriteString(nullptr, node->text);
      continue;
    }
    w.BeginObject();
    w.WriteString(L"n", node->name);
    w.BeginObject(L"a");
    LStringMapIterator it;
    for (bool more = it.Begin(node->attributes); more; more = it.Next()) w.WriteString(it.GetKey(), it.GetValue());
    // The closing brace goes straight to the target, past the writer, so the writer must be told
    // that a comma is due before the next item.
    w.target->AppendChar('}');
    w.needComma = true;
    w.BeginArray(L"c");
    WriteXml(w, node->firstChild);
    w.target->AppendChar(']');
    w.target->AppendChar('}');
    w.needComma = true;
  }
}

// Appends one parsed value as JSON, taking strings and names from the wide or the 8-bit fields as
// the flag says. Objects become lists of pairs, so member order and repeated names stay visible:
// {"k":1} gives {"object":[["k",1]],"elements":[]}.
void AppendJsonTree(LStringA* out, const LJsonValue& v, bool wide) {
  switch (v.type) {
    case L_JSON_NULL: out->Append("null"); return;
    case L_JSON_BOOLEAN: out->Append(v.value.boolean ? "true" : "false"); return;
    case L_JSON_NUMBER:
      // 64-bit integers are printed exactly, since a double cannot hold all of them.
      if (v.numberKind == L_JSON_INT64) out->AppendFormat("%lld", (long long)v.value.integer);
      else {
        char number[64];
        // 17 significant digits are enough to read back the same double.
        snprintf(number, sizeof number, "%.17g", v.value.number);
        out->Append(number);
      }
      return;
    case L_JSON_STRING:
      if (wide) {
        // The output is 8-bit text, so wide strings are turned into UTF-8 before they are
        // formatted.
        LUtf8Text utf8(v.textW.Text());
        out->AppendFormat("\"%J\"", utf8.Text());
      } else {
        out->AppendFormat("\"%J\"", v.text.Text());
      }
      return;
    case L_JSON_ARRAY:
    case L_JSON_OBJECT: {
      // Members as [name, value] pairs, then the elements.
      out->Append(v.type == L_JSON_ARRAY ? "{\"array\":[" : "{\"object\":[");
      bool first = true;
      for (const LJsonMember* m = v.members; m; m = m->next, first = false) {
        if (!first) out->AppendChar(',');
        if (wide) {
          LUtf8Text utf8(m->name.w);
          out->AppendFormat("[\"%J\",", utf8.Text());
        } else {
          out->AppendFormat("[\"%J\",", m->name.a);
        }
        AppendJsonTree(out, m->value, wide);
        out->AppendChar(']');
      }
      out->Append("],\"elements\":[");
      for (uint32_t i = 0; i < v.elements.count; i++) {
        if (i) out->AppendChar(',');
        AppendJsonTree(out, v.elements[i], wide);
      }
      out->Append("]}");
      return;
    }
    // A string keeps the output line valid JSON even for a value whose type was not set.
    default: out->Append("\"unset\"");
  }
}

// The error text and the tree are both written for every document, so what was built before a
// syntax error can be compared too.
int RunXml(const std::string& input, LStringA* out) {
  for (const std::string& doc : HexLines(input)) {
    LString text;
    // The document is passed as a C string, so a zero byte in it ends the text.
    text.AssignUtf8(doc.c_str());
    LXmlNode root;
    wchar_t error[L_TEXT_BUFFER];
    LXmlNode::ParseText(error, &root, text.Text());
    LJsonWriter w(out);
    w.BeginObject();
    w.WriteString(L"error", error);
    w.BeginArray(L"tree");
    WriteXml(w, root.firstChild);
    // Closes the array and the object by hand. The comma state need not be corrected because each
    // document gets a new writer.
    out->Append("]}\n");
  }
  return 0;
}

// Feeds the same bytes to the 8-bit and the wide parser and puts both results on one line. Each
// has its own log, and only the messages of the 8-bit parser are printed.
int RunJson(const std::string& input, LStringA* out) {
  for (const std::string& doc : HexLines(input)) {
    ErrorLog log;
    LJsonValue narrow, wide;
    const int result = LJsonValue::ParseA(&narrow, log, doc.c_str());
    ErrorLog wideLog;
    const int wideResult = LJsonValue::ParseUtf8AsWide(&wide, wideLog, doc.c_str());
    LUtf8Text errors(log.errors.c_str());
    out->AppendFormat("{\"result\":%d,\"wresult\":%d,\"errors\":\"%J\",\"a\":", result, wideResult, errors.Text());
    // A result other than 0 gives null, so a partly built tree is not mistaken for a parsed one.
    if (result == 0) AppendJsonTree(out, narrow, false);
    else out->Append("null");
    out->Append(",\"w\":");
    if (wideResult == 0) AppendJsonTree(out, wide, true);
    else out->Append("null");
    out->Append("}\n");
  }
  return 0;
}

int RunJsonWrite(const std::string& input, LStringA* out) {
  LJsonWriter w(out);
  w.BeginObject();
  w.BeginArray(L"items");
  int count = 0;
  for (const std::string& units : HexLines(input)) {
    std::wstring text(units.size() / 2, L'\0');
    // Each unit is stored low byte first: 41 00 gives 0x0041. The casts to uint8_t keep bytes from
    // 0x80 upwards from being sign-extended.
    for (size_t i = 0; i < text.size(); i++)
      text[i] = wchar_t(uint8_t(units[2 * i]) | uint8_t(units[2 * i + 1]) << 8);
    w.WriteString(nullptr, text.c_str());
    count++;
  }
  out->AppendChar(']');
  // The array was closed past the writer, so the comma before "count" has to be requested here.
  w.needComma = true;
  w.WriteUInt(L"count", uint32_t(count));
  w.WriteBool(L"flag", true);
  w.WriteLimit(-3);
  // Quotes in the name test that member names are escaped as well as values.
  w.BeginObject(L"nested \"name\"");
  w.BeginArray(L"e");
  // Closes the inner array, the nested object and the document, in that order.
  out->AppendChar(']');
  out->AppendChar('}');
  out->AppendChar('}');
  return 0;
}

}  // namespace

// The text commands collect their output in one string that the last line writes, while the LZW
// and zlib commands write their own block and return early. The exit code is 0 for success, 1 for
// a failed read, conversion or write, 2 for wrong arguments and 3 when zlib cannot be loaded.
int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 4) return 2;
  const std::wstring command = argv[1];
  std::string input;
  if (!ReadAll(argv[2], &input)) return 1;
  LStringA out;
  LNeverCancel never;
  if (command == L"xml") {
    RunXml(input, &out);
  } else if (command == L"json") {
    RunJson(input, &out);
  } else if (command == L"jsonwrite") {
    RunJsonWrite(input, &out);
  } else if (command == L"base64" && argc > 4) {
    if (!Base64EncodeA(&out, input.data(), input.size(), _wtoi(argv[4]))) return 1;
  } else if ((command == L"lzw" || command == L"unlzw") && argc > 4) {
    LLzwParams p;
    const int m = _wtoi(argv[4]);
    // Codes start one bit wider than the minimum size to make room for the two control codes: M =
    // 8 gives width 9, clear code 256 and end code 257.
    p.initialWidth = m + 1;
    p.clearCode = 1 << m;
    p.endCode = p.clearCode + 1;
    // Starts as a failure, so only a codec that sets 0 counts as successful.
    LResult result = LResult(-1);
    LByteBlock block;
    if (command == L"lzw") {
      LzwEncode(p, &result, never, &block, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    } else {
      LByteWriter writer;
      // Attaching the writer to the block lets both directions share the writing and freeing
      // below.
      writer.Attach(&block);
      LzwDecode(p, &result, never, reinterpret_cast<const uint8_t*>(input.data()), input.size(), writer, nullptr);
    }
    if (result != 0) return 1;
    // An empty result may have no buffer, so an empty literal gives fwrite a valid pointer for its
    // zero bytes.
    const bool ok = WriteAll(argv[3], block.data ? block.data : reinterpret_cast<const uint8_t*>(""), block.length);
    free(block.data);
    return ok ? 0 : 1;
  } else if (command == L"zlib") {
    ErrorLog log;
    LZlibLibrary zlib;
    if (!zlib.Load(log)) {
      fwprintf(stderr, L"%ls\n", log.errors.c_str());
      return 3;
    }
    LByteBlock block;
    if (!zlib.Compress(input.data(), input.size(), &block)) return 1;
    const bool ok = WriteAll(argv[3], block.data, block.length);
    free(block.data);
    return ok ? 0 : 1;
  } else {
    // Also reached when a command that needs a fourth argument is given without it.
    return 2;
  }
  // With no buffer the length is taken as 0, which still creates an empty output file.
  return WriteAll(argv[3], out.Text(), out.buffer ? size_t(out.length) : 0) ? 0 : 1;
}
