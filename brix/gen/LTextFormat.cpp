#include "gen/LTextFormat.h"

#include "gen/LHexDigits.h"

#include <clocale>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// One numeric conversion never gives more than this many characters.
constexpr int kNumberLimit = L_TEXT_BUFFER - 1;
// Format characters kept between '%' and the conversion letter.
constexpr int kSpecLimit = 257;

// --- Output targets -----------------------------------------------------------

template <typename T>
void Put(LBasicTextSink<T>* sink, T unit) {
  LBasicString<T>::PushChar(sink, unit);
}

template <typename T>
void Put(LBasicFixedText<T>* out, T unit) {
  out->Put(unit);
}

template <typename T, template <class> class Out>
void PutAscii(Out<T>* out, const char* text) {
  for (; *text; ++text) Put(out, static_cast<T>(*text));
}

// --- Escapers -----------------------------------------------------------------

template <typename T, template <class> class Out>
void CopyText(Out<T>* out, const T* text) {
  for (; text && *text; ++text) Put(out, *text);
}

template <typename T, template <class> class Out>
void HtmlEscape(Out<T>* out, const T* text) {
  if (!text) return;
  bool pending = false;  // a line break waits to be written
  bool second = false;   // a second one came after it
  T opener = 0;          // the character (CR or LF) that opened it
  for (;; ++text) {
    const T c = *text;
    if (c == '\r' || c == '\n') {
      if (!pending) {
        pending = true;
        opener = c;
      } else if (c == opener) {
        if (second)
          PutAscii(out, "<br>");
        else
          second = true;
      }  // the other character of a CR LF or LF CR pair is ignored
      continue;
    }
    if (pending) PutAscii(out, second ? "<p>" : "<br>");
    pending = second = false;
    switch (c) {
      case 0: return;
      case '"': PutAscii(out, "&quot;"); break;
      case '&': PutAscii(out, "&amp;"); break;
      case '\'': PutAscii(out, "&#39;"); break;
      case '<': PutAscii(out, "&lt;"); break;
      case '>': PutAscii(out, "&gt;"); break;
      default: Put(out, c);
    }
  }
}

template <typename T, template <class> class Out>
void JsonEscape(Out<T>* out, const T* text) {
  for (; text && *text; ++text) {
    const T c = *text;
    const unsigned code = static_cast<std::make_unsigned_t<T>>(c);
    switch (code) {
      case '"': PutAscii(out, "\\\""); break;
      case '\\': PutAscii(out, "\\\\"); break;
      case 8: PutAscii(out, "\\b"); break;
      case 9: PutAscii(out, "\\t"); break;
      case 10: PutAscii(out, "\\n"); break;
      case 12: PutAscii(out, "\\f"); break;
      case 13: PutAscii(out, "\\r"); break;
      default:
        if (code < 32) {
          PutAscii(out, "\\u00");
          Put(out, static_cast<T>(HexDigitUpper(code >> 4)));
          Put(out, static_cast<T>(HexDigitUpper(code & 15)));
        } else {
          Put(out, c);
        }
    }
  }
}

bool IsUrlSafe(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' ||
         b == '-' || b == '.' || b == '_' || b == '~';
}

template <typename T, template <class> class Out>
void UrlEncodeByte(Out<T>* out, uint8_t b) {
  if (IsUrlSafe(b)) {
    Put(out, static_cast<T>(b));
    return;
  }
  Put(out, static_cast<T>('%'));
  Put(out, static_cast<T>(HexDigitUpper(b >> 4)));
  Put(out, static_cast<T>(HexDigitUpper(b & 15)));
}

template <typename T, template <class> class Out>
void UrlEncodeBytes(Out<T>* out, const char* text) {
  for (; text && *text; ++text) UrlEncodeByte(out, static_cast<uint8_t>(*text));
}

// UTF-16 in: each character as its UTF-8 bytes. A surrogate goes to the
// converter together with the unit after it; one that ends the text is dropped.
template <typename T, template <class> class Out>
void UrlEncodeWide(Out<T>* out, const wchar_t* text) {
  if (!text) return;
  while (*text) {
    if (*text < 128) {
      UrlEncodeByte(out, static_cast<uint8_t>(*text++));
      continue;
    }
    int units = 1;
    if (IsSurrogate(*text)) {
      if (!text[1]) break;
      units = 2;
    }
    char bytes[16];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, units, bytes, sizeof(bytes), nullptr, nullptr);
    for (int i = 0; i < n; ++i) UrlEncodeByte(out, static_cast<uint8_t>(bytes[i]));
    text += units;
  }
}

// --- Numbers ----------------------------------------------------------------

// What the collected format characters say about one conversion.
struct NumberSpec {
  bool left = false;       // '-': padded on the right
  bool plus = false;       // '+': a sign on every signed number
  bool space = false;      // ' ': a space where a plus sign would stand
  bool alternate = false;  // '#': 0x / 0X, a leading octal 0, a kept decimal point
  bool zero = false;       // '0': padded with zeros after the sign
  int width = 0;
  int precision = -1;         // -1 when none is given
  bool wide64 = false;        // ll or I64
  bool pointerSized = false;  // a bare I
};

// A decimal number of the format characters, saturated at the limit.
const char* ReadField(const char* s, int* value) {
  *value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    *value = *value * 10 + (*s - '0');
    if (*value > kNumberLimit) *value = kNumberLimit;
  }
  return s;
}

NumberSpec ParseSpec(const char* spec) {
  NumberSpec result;
  // Flags come first; a '0' among them is a flag, later zeros are digits.
  for (;; ++spec) {
    if (*spec == '-')
      result.left = true;
    else if (*spec == '+')
      result.plus = true;
    else if (*spec == ' ')
      result.space = true;
    else if (*spec == '#')
      result.alternate = true;
    else if (*spec == '0')
      result.zero = true;
    else
      break;
  }
  // Length letters may stand anywhere in the collected characters.
  for (const char* s = spec; *s;) {
    if (s[0] == 'I' && s[1] == '6' && s[2] == '4') {
      result.wide64 = true;
      s += 3;
    } else if (s[0] == 'I' && s[1] == '3' && s[2] == '2') {
      s += 3;
    } else if (s[0] == 'I') {
      result.pointerSized = true;
      ++s;
    } else if (s[0] == 'l' && s[1] == 'l') {
      result.wide64 = true;
      s += 2;
    } else {
      ++s;
    }
  }
  // Width and precision: the first run of digits, then '.' and digits (none
  // after the '.' is a precision of 0).
  char digits[kSpecLimit + 1];
  int n = 0;
  for (const char* s = spec; *s;) {
    if (s[0] == 'I' && ((s[1] == '6' && s[2] == '4') || (s[1] == '3' && s[2] == '2'))) {
      s += 3;
    } else {
      if ((*s >= '0' && *s <= '9') || *s == '.') digits[n++] = *s;
      ++s;
    }
  }
  digits[n] = 0;
  const char* s = ReadField(digits, &result.width);
  if (*s == '.') ReadField(s + 1, &result.precision);
  return result;
}

// Lays one converted number out into a buffer of 260 bytes, cut at 259: the
// lead (sign, 0x) and the digits, padded to the width with spaces before or
// after, or with zeros between the lead and the digits.
void Layout(char* text, const NumberSpec& spec, const char* lead, const char* digits, bool zeroPad) {
  int count = 0;
  auto put = [&](char c, int n) {
    for (; n > 0 && count < kNumberLimit; --n) text[count++] = c;
  };
  auto putText = [&](const char* t) {
    for (; *t; ++t) put(*t, 1);
  };
  const int fill = spec.width - static_cast<int>(strlen(lead) + strlen(digits));
  zeroPad = zeroPad && spec.zero && !spec.left;
  if (!spec.left && !zeroPad) put(' ', fill);
  putText(lead);
  if (zeroPad) put('0', fill);
  putText(digits);
  if (spec.left) put(' ', fill);
  text[count] = 0;
}

// Integers: the C library writes the magnitude's digits with a format of
// its own; sign, prefix, precision and padding are laid out here.
void PrintInteger(char* text, const NumberSpec& spec, char letter, bool negative, unsigned long long magnitude) {
  char raw[32];
  switch (letter) {
    case 'x': snprintf(raw, sizeof raw, "%llx", magnitude); break;
    case 'X': snprintf(raw, sizeof raw, "%llX", magnitude); break;
    case 'o': snprintf(raw, sizeof raw, "%llo", magnitude); break;
    default: snprintf(raw, sizeof raw, "%llu", magnitude); break;
  }
  // The precision is the least count of digits; 0 writes no digit for 0.
  char digits[kNumberLimit + sizeof raw + 2];
  int n = 0;
  const int rawLength = spec.precision == 0 && magnitude == 0 ? 0 : static_cast<int>(strlen(raw));
  if (letter == 'o' && spec.alternate && (rawLength == 0 || raw[0] != '0') && spec.precision <= rawLength)
    digits[n++] = '0';
  for (int zeros = spec.precision - rawLength; zeros > 0; --zeros) digits[n++] = '0';
  memcpy(digits + n, raw, rawLength);
  digits[n + rawLength] = 0;

  const char* lead = "";
  if (letter == 'd' || letter == 'i')
    lead = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  else if (spec.alternate && magnitude != 0 && (letter == 'x' || letter == 'X'))
    lead = letter == 'x' ? "0x" : "0X";
  Layout(text, spec, lead, digits, spec.precision < 0);
}

void PrintSigned(char* text, const NumberSpec& spec, char letter, long long value) {
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  PrintInteger(text, spec, letter, value < 0, magnitude);
}

// The C runtime writes and reads numbers with the decimal point of its
// current locale, which a library or a caller may have changed for the whole
// process. Texts of this program always use '.'.
const char* LocaleDecimalPoint() {
  const lconv* conv = localeconv();
  return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point : ".";
}

// Doubles: the C library writes the signed number with its precision and
// '#'; the sign flags and the padding are laid out here.
void PrintDouble(char* text, const NumberSpec& spec, char letter, double value) {
  char raw[kNumberLimit + 1];
  const int p = spec.precision;  // negative: the C library's default
  const int n = static_cast<int>(sizeof raw);
  int needed;
  switch (letter) {
    case 'e': needed = spec.alternate ? snprintf(raw, n, "%#.*e", p, value) : snprintf(raw, n, "%.*e", p, value); break;
    case 'g': needed = spec.alternate ? snprintf(raw, n, "%#.*g", p, value) : snprintf(raw, n, "%.*g", p, value); break;
    default: needed = spec.alternate ? snprintf(raw, n, "%#.*f", p, value) : snprintf(raw, n, "%.*f", p, value); break;
  }
  // A fixed-point number too long for one conversion (1e300 and the like)
  // keeps its value in exponent form instead of being cut.
  if (needed > kNumberLimit && letter == 'f') snprintf(raw, n, "%.16e", value);
  if (needed < 0) raw[0] = 0;
  const char* point = LocaleDecimalPoint();
  if (strcmp(point, ".") != 0) {
    if (char* at = strstr(raw, point)) {
      *at = '.';
      const size_t extra = strlen(point) - 1;
      if (extra) memmove(at + 1, at + 1 + extra, strlen(at + 1 + extra) + 1);
    }
  }
  const bool negative = raw[0] == '-';
  const char* lead = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  // Infinities and NaNs are padded with spaces, as the C library does.
  Layout(text, spec, lead, negative ? raw + 1 : raw, std::isfinite(value));
}

template <typename T, template <class> class Out>
void FormatCore(Out<T>* out, const T* format, va_list args) {
  if (!format) return;
  const T* p = format;
  while (*p) {
    const T c = *p++;
    if (c != '%') {
      Put(out, c);
      continue;
    }
    char spec[kSpecLimit + 1];
    int n = 0;
    for (; *p == '.' || (*p >= '0' && *p <= '9') || *p == 'l' || *p == 'L' || *p == 'I' || *p == '-' || *p == '+' ||
           *p == ' ' || *p == '#';
         ++p)
      if (n < kSpecLimit) spec[n++] = static_cast<char>(*p);
    spec[n] = 0;
    const T letter = *p;
    if (!letter) return;
    ++p;

    char number[kNumberLimit + 1];
    number[0] = 0;
    const NumberSpec parsed = ParseSpec(spec);
    switch (letter) {
      case '%':
        Put(out, letter);
        continue;
      case 's':
        CopyText(out, va_arg(args, const T*));
        continue;
      case 'H':
        HtmlEscape(out, va_arg(args, const T*));
        continue;
      case 'J':
        JsonEscape(out, va_arg(args, const T*));
        continue;
      case 'U':
        if constexpr (sizeof(T) == 1)
          UrlEncodeBytes(out, va_arg(args, const char*));
        else
          UrlEncodeWide(out, va_arg(args, const wchar_t*));
        continue;
      case 'e':
      case 'f':
      case 'g':
        PrintDouble(number, parsed, static_cast<char>(letter), va_arg(args, double));
        break;
      case 'd':
      case 'i':
        if (parsed.wide64 || parsed.pointerSized)
          PrintSigned(number, parsed, static_cast<char>(letter), va_arg(args, long long));
        else
          PrintSigned(number, parsed, static_cast<char>(letter), va_arg(args, int));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (parsed.wide64 || parsed.pointerSized)
          PrintInteger(number, parsed, static_cast<char>(letter), false, va_arg(args, unsigned long long));
        else
          PrintInteger(number, parsed, static_cast<char>(letter), false, va_arg(args, unsigned));
        break;
      case 'c':
        Put(out, static_cast<T>(va_arg(args, int)));
        continue;
      case 'p':
        snprintf(number, sizeof number, "%016llX",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
        break;
      case 'n':
        va_arg(args, void*);  // never written through
        continue;
      default:
        // Outside the grammar: the argument is taken, nothing is written.
        va_arg(args, int);
        continue;
    }
    PutAscii(out, number);
  }
}

// --- URL decoding -----------------------------------------------------------

// A character that is not a hexadecimal digit counts as 0.
template <typename T>
int HexValue(T c) {
  const int value = HexDigitValue(c);
  return value < 0 ? 0 : value;
}

// Walks the encoded text; hands decoded bytes and other characters to the
// callbacks. Returns the units consumed.
template <typename T, typename ByteFn, typename CharFn>
int UrlDecodeWalk(const T* text, ByteFn onByte, CharFn onChar) {
  if (!text) return 0;
  const T* p = text;
  while (*p) {
    if (*p == '+') {
      onByte(static_cast<uint8_t>(' '));
      ++p;
    } else if (*p == '%') {
      if (!p[1] || !p[2]) break;
      const uint8_t b = static_cast<uint8_t>(HexValue(p[1]) << 4 | HexValue(p[2]));
      if (b) onByte(b);
      p += 3;
    } else {
      onChar(*p++);
    }
  }
  return static_cast<int>(p - text);
}

// Decoded bytes from 0x80 up waiting to be read as UTF-8.
class PendingUtf8 {
 public:
  explicit PendingUtf8(LFixedText* out) : out_(out) {}
  void Add(uint8_t b) {
    if (count_ == sizeof(bytes_)) Flush(false);
    bytes_[count_++] = b;
  }
  // Converts the collected bytes; when not at the end of the run, an
  // unfinished sequence at the end is kept for the next bytes.
  void Flush(bool all) {
    if (!count_) return;
    int cut = count_;
    if (!all) {
      while (cut > 0 && (bytes_[cut - 1] & 0xC0) == 0x80) --cut;
      if (cut > 0) --cut;  // the lead byte of the last sequence
      if (cut == 0) cut = count_;
    }
    wchar_t units[sizeof(bytes_)];
    const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes_), cut, units,
                                      static_cast<int>(sizeof(bytes_)));
    for (int i = 0; i < n; ++i) out_->Put(units[i]);
    memmove(bytes_, bytes_ + cut, count_ - cut);
    count_ -= cut;
  }

 private:
  LFixedText* out_;
  uint8_t bytes_[256];
  int count_ = 0;
};

}  // namespace

// --- Entry points ---------------------------------------------------------------

int FormatIntoLString(LTextSink* sink, const wchar_t* format, va_list args) {
  FormatCore(sink, format, args);
  return sink->str->length;
}

int FormatIntoLStringA(LTextSinkA* sink, const char* format, va_list args) {
  FormatCore(sink, format, args);
  return sink->str->length;
}

int FormatIntoBufferW(LFixedText* out, const wchar_t* format, va_list args) {
  FormatCore(out, format, args);
  return out->count;
}

int FormatIntoBufferA(LFixedTextA* out, const char* format, va_list args) {
  FormatCore(out, format, args);
  return out->count;
}

namespace {

// Formats into a growable string: emptied first, or appended to.
template <typename T>
int FormatString(LBasicString<T>* string, bool append, const T* format, va_list args) {
  LBasicTextSink<T> sink;
  if (append) {
    sink.str = string;
    string->Reserve(L_TEXT_BUFFER);
  } else {
    LBasicString<T>::Reset(string, &sink);
  }
  FormatCore(&sink, format, args);
  sink.Close();
  return string->length;
}

// Formats into a caller's buffer of n units, terminated.
template <typename T>
int FormatBuffer(T* dst, int n, const T* format, va_list args) {
  LBasicFixedText<T> out(dst, n);
  FormatCore(&out, format, args);
  out.Finish();
  return out.count;
}

}  // namespace

// Each variadic entry point hands its argument list to one of the helpers.
#define L_FORMAT_WITH_ARGS(call) \
  va_list args;                  \
  va_start(args, format);        \
  const int result = call;       \
  va_end(args);                  \
  return result

int LString::Format(const wchar_t* format, ...) { L_FORMAT_WITH_ARGS(FormatString(this, false, format, args)); }
int LString::AppendFormat(const wchar_t* format, ...) { L_FORMAT_WITH_ARGS(FormatString(this, true, format, args)); }
int LStringA::Format(const char* format, ...) { L_FORMAT_WITH_ARGS(FormatString(this, false, format, args)); }
int LStringA::AppendFormat(const char* format, ...) { L_FORMAT_WITH_ARGS(FormatString(this, true, format, args)); }

template <>
int LFixedText::Format(const wchar_t* format, ...) {
  L_FORMAT_WITH_ARGS(FormatIntoBufferW(this, format, args));
}

template <>
int LFixedTextA::Format(const char* format, ...) {
  L_FORMAT_WITH_ARGS(FormatIntoBufferA(this, format, args));
}

int FormatTextW(wchar_t* dst, int n, const wchar_t* format, ...) {
  L_FORMAT_WITH_ARGS(FormatBuffer(dst, n, format, args));
}

int FormatTextW260(wchar_t* dst, const wchar_t* format, ...) {
  L_FORMAT_WITH_ARGS(FormatBuffer(dst, L_TEXT_BUFFER, format, args));
}

int FormatTextA260(char* dst, const char* format, ...) {
  L_FORMAT_WITH_ARGS(FormatBuffer(dst, L_TEXT_BUFFER, format, args));
}

#undef L_FORMAT_WITH_ARGS

namespace {

template <typename Char>
int FormatFixed(int count, Char* destination, const Char* format, va_list args,
                int (*core)(LBasicFixedText<Char>*, const Char*, va_list)) {
  if (count < 1 || !destination) return 0;
  LBasicFixedText<Char> out(destination, count);
  core(&out, format, args);
  out.Finish();
  return out.count;
}

}  // namespace

int FormatStringW(int count, wchar_t* destination, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatFixed(count, destination, format, args, FormatIntoBufferW);
  va_end(args);
  return n;
}

int FormatStringA(int count, char* destination, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatFixed(count, destination, format, args, FormatIntoBufferA);
  va_end(args);
  return n;
}

void AppendText(LTextSink* sink, const wchar_t* text) { CopyText(sink, text); }
void AppendTextA(LTextSinkA* sink, const char* text) { CopyText(sink, text); }
void AppendTextFixed(LFixedText* out, const wchar_t* text) { CopyText(out, text); }
void AppendTextFixedA(LFixedTextA* out, const char* text) { CopyText(out, text); }

void AppendHtmlEscaped(LTextSink* sink, const wchar_t* text) { HtmlEscape(sink, text); }
void AppendHtmlEscapedA(LTextSinkA* sink, const char* text) { HtmlEscape(sink, text); }
void AppendHtmlEscapedFixed(LFixedText* out, const wchar_t* text) { HtmlEscape(out, text); }
void AppendHtmlEscapedFixedA(LFixedTextA* out, const char* text) { HtmlEscape(out, text); }

void AppendJsonEscaped(LTextSink* sink, const wchar_t* text) { JsonEscape(sink, text); }
void AppendJsonEscapedA(LTextSinkA* sink, const char* text) { JsonEscape(sink, text); }
void AppendJsonEscapedFixed(LFixedText* out, const wchar_t* text) { JsonEscape(out, text); }
void AppendJsonEscapedFixedA(LFixedTextA* out, const char* text) { JsonEscape(out, text); }

void AppendUrlEncoded(LTextSink* sink, const wchar_t* text) { UrlEncodeWide(sink, text); }
void AppendUrlEncodedA(LTextSinkA* sink, const char* text) { UrlEncodeBytes(sink, text); }
void AppendUrlEncodedA(LTextSinkA* sink, const wchar_t* text) { UrlEncodeWide(sink, text); }
void AppendUrlEncodedFixed(LFixedText* out, const wchar_t* text) { UrlEncodeWide(out, text); }
void AppendUrlEncodedFixedA(LFixedTextA* out, const char* text) { UrlEncodeBytes(out, text); }
void AppendUrlEncodedByte(LTextSink* sink, uint8_t byte) { UrlEncodeByte(sink, byte); }
void AppendUrlEncodedByteA(LTextSinkA* sink, uint8_t byte) { UrlEncodeByte(sink, byte); }
void AppendUrlEncodedByteFixed(LFixedText* out, uint8_t byte) { UrlEncodeByte(out, byte); }
void AppendUrlEncodedByteFixedA(LFixedTextA* out, uint8_t byte) { UrlEncodeByte(out, byte); }

bool LString::AssignUrlEncoded(const wchar_t* text) {
  LTextSink sink;
  Reset(this, &sink);
  AppendUrlEncoded(&sink, text);
  sink.Close();
  return buffer != nullptr;
}

wchar_t* UrlEncodeW260(wchar_t* dst, const wchar_t* text) {
  LFixedText out(dst, L_TEXT_BUFFER);
  AppendUrlEncodedFixed(&out, text);
  out.Finish();
  return dst;
}

char* UrlEncodeA260(char* dst, const char* text) {
  LFixedTextA out(dst, L_TEXT_BUFFER);
  AppendUrlEncodedFixedA(&out, text);
  out.Finish();
  return dst;
}

void FormatDoubleA(double value, LStringA* target) { target->Format("%f", value); }

const char* ParseDoublePrefixA(const char* text, double* value) {
  *value = 0.0;
  if (!text) return nullptr;
  const char* s = text;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  // [sign] digits [. digits] [e [sign] digits], at least one mantissa digit.
  const char* start = s;
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  const char* dot = nullptr;
  if (*p == '.') {
    dot = p++;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  if (digits == 0) return nullptr;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      p = e;
    }
  }
  // strtod reads the locale's decimal point: hand it a copy that has it.
  const char* point = LocaleDecimalPoint();
  const size_t pointLength = strlen(point);
  const size_t n = static_cast<size_t>(p - start);
  char local[512];
  char* copy = n + pointLength < sizeof local ? local : static_cast<char*>(malloc(n + pointLength + 1));
  if (!copy) return nullptr;
  size_t k = 0;
  for (const char* q = start; q < p; ++q) {
    if (q == dot) {
      memcpy(copy + k, point, pointLength);
      k += pointLength;
    } else {
      copy[k++] = *q;
    }
  }
  copy[k] = 0;
  *value = strtod(copy, nullptr);
  if (copy != local) free(copy);
  return p;
}

bool ParseDoubleA(const char* text, double* value) { return ParseDoublePrefixA(text, value) != nullptr; }

int ParseDoublesA(const char* text, double* values, int n) {
  int read = 0;
  while (read < n) {
    const char* end = ParseDoublePrefixA(text, &values[read]);
    if (!end) {
      values[read] = 0.0;
      break;
    }
    text = end;
    ++read;
  }
  return read;
}

int UrlDecodeFixedA(const char* text, LFixedTextA* out) {
  return UrlDecodeWalk(
      text, [out](uint8_t b) { out->Put(static_cast<char>(b)); }, [out](char c) { out->Put(c); });
}

int UrlDecodeA260(char* dst, const char* text) {
  LFixedTextA out(dst, L_TEXT_BUFFER);
  const int consumed = UrlDecodeFixedA(text, &out);
  out.Finish();
  return consumed;
}

int UrlDecodeFixedW(const wchar_t* text, LFixedText* out) {
  PendingUtf8 pending(out);
  const int consumed = UrlDecodeWalk(
      text,
      [&](uint8_t b) {
        if (b >= 0x80) {
          pending.Add(b);
          return;
        }
        pending.Flush(true);
        out->Put(static_cast<wchar_t>(b));
      },
      [&](wchar_t c) {
        pending.Flush(true);
        out->Put(c);
      });
  pending.Flush(true);
  return consumed;
}

int UrlDecodeW260(wchar_t* dst, const wchar_t* text) {
  LFixedText out(dst, L_TEXT_BUFFER);
  const int consumed = UrlDecodeFixedW(text, &out);
  out.Finish();
  return consumed;
}
