#include "model/ANKeyText.h"

#include <cstring>
#include <type_traits>

#include "gen/LNumbers.h"
#include "gen/LParamText.h"

// ---------------------------------------------------------------------------
// Rich-text values

bool RichTextToUtf8(const LRichText& document, LStringA* target) {
  LUtf8Text utf8(document.text);
  return target->Assign(utf8.Text());
}

void RichTextFromUtf8(const char* text, LRichText* document) {
  wchar_t wide[L_TEXT_BUFFER];
  Utf8ToWide260(wide, text ? text : "");
  document->text.Assign(wide);
  for (int kind = 0; kind < LRT_KIND_COUNT; ++kind) document->RemoveChangesOfKind(kind);
}

bool RichTextFromRtf(const char* rtf, LRichText* document) {
  document->Clear();
  return ParseRtf(rtf, document);
}

bool RichTextEquals(const LRichText& a, const LRichText& b) { return a.Equals(b); }

// ---------------------------------------------------------------------------
// Value texts per type: Append adds the URL-encoded text of a value to a key
// text, Parse applies a text to a value (zero-filling it first where the type
// says so).

namespace {

// Number entries are read from at most this many bytes, as the readers of
// these texts always did through a 259-byte copy.
constexpr int kNumberCut = L_TEXT_BUFFER - 1;

// A key text being written: pieces are stored straight into the string's
// buffer, which grows by doubling; a failed allocation is remembered and
// Finish terminates the text. Scratch holds the texts of composite values
// before they are encoded.
struct KeyTextOut {
  LStringA* text;
  LStringA* scratch;
  bool ok = true;

  // Room for n more bytes and the terminator; null when out of memory.
  char* Room(int n) {
    if (!ok) return nullptr;
    const int64_t need = static_cast<int64_t>(text->length) + n + 1;
    if (need > text->capacity) {
      int64_t grown = 2 * static_cast<int64_t>(text->capacity);
      if (grown < need) grown = need;
      if (grown < 1024) grown = 1024;
      ok = grown <= INT32_MAX && text->Reserve(static_cast<int>(grown));
      if (!ok) return nullptr;
    }
    return text->buffer + text->length;
  }
  void Commit(const char* end) { text->length = static_cast<int>(end - text->buffer); }
  bool Finish() {
    if (ok && text->buffer) text->buffer[text->length] = 0;
    return ok && text->buffer;
  }

  void Raw(const char* bytes, int n) {
    if (char* p = Room(n)) {
      memcpy(p, bytes, n);
      Commit(p + n);
    }
  }
  template <int N>
  void Literal(const char (&bytes)[N]) {
    Raw(bytes, N - 1);
  }
  void Encoded(const char* bytes, int n) {
    if (char* p = Room(3 * n)) Commit(UrlEncodeBytesTo(p, bytes, n));
  }
  // "&name<i>=" (or "name=" for i < 0).
  template <int N>
  void Item(const char (&name)[N], int i) {
    char* p = Room(N + 24);
    if (!p) return;
    if (i >= 0) *p++ = '&';
    memcpy(p, name, N - 1);
    p += N - 1;
    if (i >= 0) p += FormatUInt64(static_cast<uint64_t>(i), p);
    *p++ = '=';
    Commit(p);
  }
  // A number as "%f" writes it at p, URL-encoded (only the exponent form,
  // from 1e252 on, has a byte to encode: its '+'); the end.
  static char* PutNumber(char* p, double v) {
    const int n = FormatFixed6(v, p);
    for (int k = 0; k < n; ++k) {
      if (p[k] != '+') continue;
      char number[L_TEXT_BUFFER];
      memcpy(number, p, n);
      return UrlEncodeBytesTo(p, number, n);
    }
    return p + n;
  }
  void Number(double v) {
    if (char* p = Room(3 * L_TEXT_BUFFER)) Commit(PutNumber(p, v));
  }
  // Numbers as "%lf %lf..." writes them, URL-encoded.
  void Numbers(const double* v, int count) {
    char* p = Room(count * (3 * L_TEXT_BUFFER + 3));
    if (!p) return;
    for (int i = 0; i < count; ++i) {
      if (i) {
        memcpy(p, "%20", 3);
        p += 3;
      }
      p = PutNumber(p, v[i]);
    }
    Commit(p);
  }
  void Int(int64_t v) {
    if (char* p = Room(24)) Commit(p + FormatInt64(v, p));
  }
  void Word(uint64_t v) {
    if (char* p = Room(24)) Commit(p + FormatUInt64(v, p));
  }
  // The text in scratch, encoded.
  void EncodedScratch(bool written) {
    ok = ok && written;
    Encoded(scratch->Text(), scratch->length);
  }
};

int64_t ReadInt(const char* text) { return ReadInt64Prefix(text, kNumberCut); }

bool ReadNumber(const char* text, double* v) { return ReadNumberPrefix(text, kNumberCut, v) != nullptr; }

// The track's flag word as written, unsigned ("%I64u"); a negative text (the
// alternate form writes it signed) is its two's complement. Saturates beyond
// 64 bits, at 2^64 - 1 (or -(2^63 - 1) for negative texts).
uint64_t ReadFlagWord(const char* text) {
  int i = 0;
  auto at = [&](int k) -> unsigned char { return k < kNumberCut ? static_cast<unsigned char>(text[k]) : 0; };
  while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = text[i++] == '-';
  const uint64_t limit = negative ? INT64_MAX : UINT64_MAX;
  uint64_t value = 0;
  for (; at(i) >= '0' && at(i) <= '9'; ++i) {
    const unsigned d = at(i) - '0';
    if (value > (limit - d) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + d;
  }
  return negative ? 0 - value : value;
}

template <class V>
struct ValueText;

template <>
struct ValueText<double> {
  static void Append(double v, KeyTextOut& out) { out.Number(v); }
  static void Parse(const char* text, double* v) {
    *v = 0;
    ReadNumber(text, v);
  }
};

template <>
struct ValueText<int32_t> {
  static void Append(int32_t v, KeyTextOut& out) { out.Int(v); }
  static void Parse(const char* text, int32_t* v) {
    *v = static_cast<int32_t>(ClampInt64(ReadInt(text), INT32_MIN, INT32_MAX));
  }
};

template <>
struct ValueText<bool> {
  static void Append(bool v, KeyTextOut& out) { out.Raw(v ? "1" : "0", 1); }
  static void Parse(const char* text, bool* v) { *v = ReadInt(text) == 1; }
};

template <>
struct ValueText<ANPoint> {
  static void Append(const ANPoint& p, KeyTextOut& out) {
    const double v[2] = {p.x, p.y};
    out.Numbers(v, 2);
  }
  static void Parse(const char* text, ANPoint* p) {
    double v[2] = {0, 0};
    ReadNumbers(text, v, 2);
    *p = ANPoint{v[0], v[1]};
  }
};

template <>
struct ValueText<ANColor> {
  static void Append(const ANColor& c, KeyTextOut& out) {
    const double v[3] = {c.red, c.green, c.blue};
    out.Numbers(v, 3);
  }
  static void Parse(const char* text, ANColor* c) {
    double v[3] = {0, 0, 0};
    ReadNumbers(text, v, 3);
    *c = ANColor{v[0], v[1], v[2]};
  }
};

template <>
struct ValueText<ANGradient> {
  static void Append(const ANGradient& g, KeyTextOut& out) { out.EncodedScratch(g.WriteText(out.scratch)); }
  static void Parse(const char* text, ANGradient* g) { g->ParseText(text); }
};

template <>
struct ValueText<ANVertexArray> {
  static void Append(const ANVertexArray& a, KeyTextOut& out) { out.EncodedScratch(a.ToText(out.scratch)); }
  static void Parse(const char* text, ANVertexArray* a) { a->FromText(text); }
};

template <>
struct ValueText<LRichText> {
  static void Append(const LRichText& d, KeyTextOut& out) { out.EncodedScratch(RichTextToUtf8(d, out.scratch)); }
  static void Parse(const char* text, LRichText* d) { RichTextFromUtf8(text, d); }
};

// The seven items of key i; key values are written by appendValue. Times are
// URL-encoded like the values, which changes nothing but the '+' of the
// exponent form of numbers from 1e252 on (a raw '+' would read as a space).
template <class V, class AppendValue>
void AppendKey(KeyTextOut& out, int i, const ANKey<V>& k, AppendValue appendValue) {
  out.Item("position", i);
  out.Number(k.time);
  out.Item("value", i);
  appendValue(k.value);
  out.Item("userdata", i);
  out.Int(static_cast<int64_t>(k.flags));
  out.Item("prevcpposition", i);
  out.Number(k.prevHandleTime);
  out.Item("prevcpvalue", i);
  ValueText<V>::Append(k.prevHandleValue, out);
  out.Item("nextcpposition", i);
  out.Number(k.nextHandleTime);
  out.Item("nextcpvalue", i);
  ValueText<V>::Append(k.nextHandleValue, out);
}

// "prefix<i>" into name; its length.
int IndexedName(char* name, const char* prefix, int i) {
  const size_t length = strlen(prefix);
  memcpy(name, prefix, length);
  return static_cast<int>(length) + FormatUInt64(static_cast<uint64_t>(i), name + length);
}

// The fields of a key in a key text, in the order of the family names below.
enum KeyField { kPosition, kValue, kFlags, kPrevTime, kPrevValue, kNextTime, kNextValue, kKeyFields };
const char* const kKeyFamilies[kKeyFields] = {"position",    "value",          "userdata",   "prevcpposition",
                                              "prevcpvalue", "nextcpposition", "nextcpvalue"};

// Links the key whose field texts entry(field) gives after *tail (the last
// key read, so that reading stays linear in the number of keys), unless its
// position does not read as a number.
template <class V, class ParseValue, class Entry>
bool ReadKey(ANKeyTrack<V>* track, ANKey<V>** tail, ParseValue& parseValue, Entry entry) {
  double time = 0;
  if (!ReadNumber(entry(kPosition), &time)) return true;
  ANKey<V>* key = new ANKey<V>;
  if (!key) return false;
  key->time = time;
  parseValue(entry(kValue), &key->value);
  key->flags = static_cast<uint64_t>(ReadInt(entry(kFlags)));
  double handle = 0;
  if (ReadNumber(entry(kPrevTime), &handle)) {
    key->prevHandleTime = handle;
    ValueText<V>::Parse(entry(kPrevValue), &key->prevHandleValue);
  }
  if (ReadNumber(entry(kNextTime), &handle)) {
    key->nextHandleTime = handle;
    ValueText<V>::Parse(entry(kNextValue), &key->nextHandleValue);
  }
  if (*tail)
    (*tail)->next = key;
  else
    track->keys = key;
  *tail = key;
  return true;
}

// The common walk of the key-text readers; parseValue(text, V*) reads values.
// The keys are those whose "position%d" entry is present below the "keys"
// count, in index order: a gap in the numbering loses nothing, and a huge
// count costs nothing.
template <class V, class ParseValue>
void ParseTrack(const char* text, ANKeyTrack<V>* track, ParseValue parseValue) {
  if (!text || !*text) return;
  track->DeleteKeys();
  LParamTextA params;
  params.Parse(text);  // out of memory: read as a text without entries
  // Texts as the writer writes them are read in one pass over their entries.
  static const char* const kNames[3] = {"value", "userdata", "keys"};
  ANKey<V>* tail = nullptr;  // the track's keys were deleted above
  LParamFields fields;
  if (fields.Pick(params, kNames, 3, kKeyFamilies, kKeyFields, params.Count()) && !fields.Beyond()) {
    parseValue(fields.Named(0, ""), &track->value);
    track->userdata = ReadFlagWord(fields.Named(1, ""));
    const int64_t count = ReadInt(fields.Named(2, ""));
    for (int i = 0; i < params.Count() && i < count; ++i)
      if (!ReadKey(track, &tail, parseValue, [&](int f) { return fields.Numbered(i, f, ""); })) return;
    return;
  }
  // Repeated names (the string map's lookups decide) or indexes beyond the
  // entry count.
  parseValue(params.Find("value", ""), &track->value);
  track->userdata = ReadFlagWord(params.Find("userdata", ""));
  LParamIndexes indexes;
  if (!indexes.Collect(params, "position", ReadInt(params.Find("keys", "")))) return;
  char name[48];
  for (int n = 0; n < indexes.Count(); ++n) {
    const int i = indexes[n];
    auto entry = [&](int f) { return params.FindName(name, IndexedName(name, kKeyFamilies[f], i), ""); };
    if (!ReadKey(track, &tail, parseValue, entry)) return;
  }
}

}  // namespace

template <class V>
bool WriteKeyText(const ANKeyTrack<V>& track, LStringA* text) {
  LStringA result, scratch;
  KeyTextOut out{&result, &scratch};
  out.Item("value", -1);
  ValueText<V>::Append(track.value, out);
  if (track.userdata) {
    out.Literal("&userdata=");
    out.Word(track.userdata);
  }
  if (track.keys) {
    out.Literal("&keys=");
    out.Int(track.KeyCount());
  }
  int i = 0;
  for (const ANKey<V>* k = track.keys; out.ok && k; k = k->next, ++i)
    AppendKey(out, i, *k, [&](const V& v) { ValueText<V>::Append(v, out); });
  if (!out.Finish()) return false;
  result.MoveTo(text);
  return true;
}

template <class V>
void ParseKeyText(const char* text, ANKeyTrack<V>* track) {
  // Keys and handles start from the zero value; the constant is parsed over
  // the existing one (gradients, shape paths and text keep what the text
  // does not give).
  bool constant = true;
  ParseTrack(text, track, [&](const char* valueText, V* v) {
    if (!constant) *v = ANValueOps<V>::Zero();
    constant = false;
    ValueText<V>::Parse(valueText, v);
  });
}

template <class V>
bool WriteAltKeyText(const ANKeyTrack<V>& track, LStringA* text) {
  LStringA result, scratch;
  KeyTextOut out{&result, &scratch};
  constexpr bool rich = std::is_same_v<V, LRichText>;
  auto appendValue = [&](const V& v) {
    if constexpr (rich) out.EncodedScratch(v.WriteRtf(&scratch));
    (void)v;
  };
  out.Item("value", -1);
  appendValue(track.ValueAt(0));
  out.Literal("&userdata=");
  out.Int(static_cast<int64_t>(track.userdata));
  out.Literal("&keys=");
  out.Int(track.KeyCount());
  int i = 0;
  for (const ANKey<V>* k = track.keys; out.ok && k; k = k->next, ++i) AppendKey(out, i, *k, appendValue);
  if (!out.Finish()) return false;
  result.MoveTo(text);
  return true;
}

void ParseRichKeyText(const char* text, ANKeyTrack<LRichText>* track) {
  ParseTrack(text, track, [](const char* rtf, LRichText* d) { RichTextFromRtf(rtf, d); });
}

#define AN_KEY_TEXT_TYPES(V)                                               \
  template bool WriteKeyText<V>(const ANKeyTrack<V>&, LStringA*);         \
  template void ParseKeyText<V>(const char*, ANKeyTrack<V>*);             \
  template bool WriteAltKeyText<V>(const ANKeyTrack<V>&, LStringA*);

AN_KEY_TEXT_TYPES(double)
AN_KEY_TEXT_TYPES(int32_t)
AN_KEY_TEXT_TYPES(bool)
AN_KEY_TEXT_TYPES(ANPoint)
AN_KEY_TEXT_TYPES(ANColor)
AN_KEY_TEXT_TYPES(ANGradient)
AN_KEY_TEXT_TYPES(ANVertexArray)
AN_KEY_TEXT_TYPES(LRichText)
