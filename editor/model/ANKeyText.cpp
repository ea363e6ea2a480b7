#include "model/ANKeyText.h"

#include <type_traits>

#include "gen/LNumbers.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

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
// Value texts per type: Write sets out to the text of a value, Parse applies a
// text to a value (zero-filling it first where the type says so).

namespace {

// A number text read through a 259-byte copy, as the readers of these texts
// always did.
bool ParseNumber(const char* text, double* v) {
  char cut[L_TEXT_BUFFER];
  CopyStringBoundedA(text, cut, L_TEXT_BUFFER);
  return ParseDoubleA(cut, v);
}

int64_t ParseInt64Cut(const char* text) {
  char cut[L_TEXT_BUFFER];
  CopyStringBoundedA(text, cut, L_TEXT_BUFFER);
  return ParseInt64A(cut);
}

template <class V>
struct ValueText;

template <>
struct ValueText<double> {
  static bool Write(double v, LStringA* out) { return out->Format("%f", v) > 0; }
  static void Parse(const char* text, double* v) {
    *v = 0;
    ParseNumber(text, v);
  }
};

template <>
struct ValueText<int32_t> {
  static bool Write(int32_t v, LStringA* out) { return out->Format("%d", v) > 0; }
  static void Parse(const char* text, int32_t* v) {
    int64_t n = ParseInt64Cut(text);
    *v = static_cast<int32_t>(ClampInt64(n, INT32_MIN, INT32_MAX));
  }
};

template <>
struct ValueText<bool> {
  static bool Write(bool v, LStringA* out) { return out->Format("%d", v ? 1 : 0) > 0; }
  static void Parse(const char* text, bool* v) { *v = ParseInt64Cut(text) == 1; }
};

template <>
struct ValueText<ANPoint> {
  static bool Write(const ANPoint& p, LStringA* out) {
    return out->Format("%lf %lf", p.x, p.y) > 0;
  }
  static void Parse(const char* text, ANPoint* p) {
    double v[2] = {0, 0};
    ParseDoublesA(text, v, 2);
    *p = ANPoint{v[0], v[1]};
  }
};

template <>
struct ValueText<ANColor> {
  static bool Write(const ANColor& c, LStringA* out) {
    return out->Format("%lf %lf %lf", c.red, c.green, c.blue) > 0;
  }
  static void Parse(const char* text, ANColor* c) {
    double v[3] = {0, 0, 0};
    ParseDoublesA(text, v, 3);
    *c = ANColor{v[0], v[1], v[2]};
  }
};

template <>
struct ValueText<ANGradient> {
  static bool Write(const ANGradient& g, LStringA* out) { return g.WriteText(out); }
  static void Parse(const char* text, ANGradient* g) { g->ParseText(text); }
};

template <>
struct ValueText<ANVertexArray> {
  static bool Write(const ANVertexArray& a, LStringA* out) { return a.ToText(out); }
  static void Parse(const char* text, ANVertexArray* a) { a->FromText(text); }
};

template <>
struct ValueText<LRichText> {
  static bool Write(const LRichText& d, LStringA* out) { return RichTextToUtf8(d, out); }
  static void Parse(const char* text, LRichText* d) { RichTextFromUtf8(text, d); }
};

// The value text of v appended URL-encoded as item name%d (or name alone
// for i < 0).
template <class V>
bool AppendValue(LStringA* text, const char* name, int i, const V& v) {
  LStringA value;
  if (!ValueText<V>::Write(v, &value)) return false;
  int before = text->length;
  if (i < 0) return text->AppendFormat("%s=%U", name, value.Text()) > before;
  return text->AppendFormat("&%s%d=%U", name, i, value.Text()) > before;
}

// The seven items of key i; values are written by writeValue.
template <class V, class WriteValue>
bool AppendKey(LStringA* text, int i, const ANKey<V>& k, WriteValue writeValue) {
  int before = text->length;
  bool ok = text->AppendFormat("&position%d=%f", i, k.time) > before;
  ok = ok && writeValue(k.value);
  before = text->length;
  ok = ok && text->AppendFormat("&userdata%d=%lld&prevcpposition%d=%f", i,
                                static_cast<long long>(k.flags), i, k.prevHandleTime) > before;
  ok = ok && AppendValue(text, "prevcpvalue", i, k.prevHandleValue);
  before = text->length;
  ok = ok && text->AppendFormat("&nextcpposition%d=%f", i, k.nextHandleTime) > before;
  ok = ok && AppendValue(text, "nextcpvalue", i, k.nextHandleValue);
  return ok;
}

// How many keys a key text may hold: its "keys" entry bounded by the number
// of entries the text has.
int KeyCountOf(const LStringMapA& map, const char* text) {
  int64_t n = ParseInt64Cut(map.GetText("keys", ""));
  int entries = CountParamEntries(text);
  if (n < 0) return 0;
  return n > entries ? entries : static_cast<int>(n);
}

// The common walk of the key-text readers; parseValue(text, V*) reads values.
template <class V, class ParseValue>
void ParseTrack(const char* text, ANKeyTrack<V>* track, ParseValue parseValue) {
  if (!text || !*text) return;
  track->DeleteKeys();
  LStringMapA map;
  ParseParamStringA(&map, text);
  parseValue(map.GetText("value", ""), &track->value);
  track->userdata = static_cast<uint64_t>(ParseInt64Cut(map.GetText("userdata", "")));
  int n = KeyCountOf(map, text);
  char name[64];
  for (int i = 0; i < n; ++i) {
    double time = 0;
    FormatTextA260(name, "position%d", i);
    if (!ParseNumber(map.GetText(name, ""), &time)) continue;
    ANKey<V>* key = new ANKey<V>;
    if (!key) return;
    key->time = time;
    FormatTextA260(name, "value%d", i);
    parseValue(map.GetText(name, ""), &key->value);
    FormatTextA260(name, "userdata%d", i);
    key->flags = static_cast<uint64_t>(ParseInt64Cut(map.GetText(name, "")));
    double handle = 0;
    FormatTextA260(name, "prevcpposition%d", i);
    if (ParseNumber(map.GetText(name, ""), &handle)) {
      key->prevHandleTime = handle;
      FormatTextA260(name, "prevcpvalue%d", i);
      ValueText<V>::Parse(map.GetText(name, ""), &key->prevHandleValue);
    }
    FormatTextA260(name, "nextcpposition%d", i);
    if (ParseNumber(map.GetText(name, ""), &handle)) {
      key->nextHandleTime = handle;
      FormatTextA260(name, "nextcpvalue%d", i);
      ValueText<V>::Parse(map.GetText(name, ""), &key->nextHandleValue);
    }
    track->AppendKey(key);
  }
}

}  // namespace

template <class V>
bool WriteKeyText(const ANKeyTrack<V>& track, LStringA* text) {
  LStringA out;
  bool ok = AppendValue(&out, "value", -1, track.value);
  int before = out.length;
  if (ok && track.userdata)
    ok = out.AppendFormat("&userdata=%I64u", static_cast<unsigned long long>(track.userdata)) >
         before;
  if (ok && track.keys) {
    before = out.length;
    ok = out.AppendFormat("&keys=%d", track.KeyCount()) > before;
  }
  int i = 0;
  for (const ANKey<V>* k = track.keys; ok && k; k = k->next, ++i)
    ok = AppendKey(&out, i, *k, [&](const V& v) { return AppendValue(&out, "value", i, v); });
  if (!ok) return false;
  out.MoveTo(text);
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
  LStringA out;
  constexpr bool rich = std::is_same_v<V, LRichText>;
  bool ok = true;
  auto appendValue = [&](const char* name, int i, const V& v) {
    if constexpr (rich) {
      LStringA rtf;
      if (!v.WriteRtf(&rtf)) return false;
      int before = out.length;
      if (i < 0) return out.AppendFormat("%s=%U", name, rtf.Text()) > before;
      return out.AppendFormat("&%s%d=%U", name, i, rtf.Text()) > before;
    } else {
      (void)v;
      int before = out.length;
      if (i < 0) return out.AppendFormat("%s=", name) > before;
      return out.AppendFormat("&%s%d=", name, i) > before;
    }
  };
  ok = appendValue("value", -1, track.ValueAt(0));
  int before = out.length;
  ok = ok && out.AppendFormat("&userdata=%lld&keys=%d", static_cast<long long>(track.userdata),
                              track.KeyCount()) > before;
  int i = 0;
  for (const ANKey<V>* k = track.keys; ok && k; k = k->next, ++i)
    ok = AppendKey(&out, i, *k, [&](const V& v) { return appendValue("value", i, v); });
  if (!ok) return false;
  out.MoveTo(text);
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
