#include "gen/LParamText.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gen/LHexDigits.h"
#include "gen/LRedBlack.h"
#include "gen/LTextFormat.h"

// --- Writing numbers -----------------------------------------------------------

namespace {

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v at dst; returns the count.
int WriteDigits(uint64_t v, char* dst) {
  char scratch[20];
  char* p = scratch + sizeof scratch;
  while (v >= 100) {
    const unsigned pair = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (v >= 10) {
    *--p = kDigitPairs[v * 2 + 1];
    *--p = kDigitPairs[v * 2];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  const int n = static_cast<int>(scratch + sizeof scratch - p);
  memcpy(dst, p, n);
  return n;
}

}  // namespace

int FormatFixed6(double v, char* dst) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  // Numbers that are not finite or from 2^53 on (whole numbers of up to 309
  // digits) are rare: the formatter writes them.
  if (biased >= 1023 + 53) return FormatTextA260(dst, "%f", v);
  // |v| = m / 2^shift exactly.
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  int shift = 1074;
  if (biased) {
    m |= uint64_t(1) << 52;
    shift = 1075 - biased;
  }
  uint64_t whole = m;
  uint64_t micro = 0;  // millionths, rounded half to even as the formatter rounds
  if (shift > 0) {
    whole = shift < 64 ? m >> shift : 0;
    const uint64_t fraction = shift < 64 ? m & ((uint64_t(1) << shift) - 1) : m;
    // Beyond 74 bits of fraction, fraction x 10^6 < 2^73 is below half a
    // millionth: it rounds to 0.
    if (fraction && shift <= 74) {
      const unsigned __int128 scaled = static_cast<unsigned __int128>(fraction) * 1000000u;
      micro = static_cast<uint64_t>(scaled >> shift);
      const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(micro) << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      if (rest > half || (rest == half && (micro & 1))) ++micro;
      if (micro == 1000000) {
        micro = 0;
        ++whole;
      }
    }
  }
  char* p = dst;
  if (bits >> 63) *p++ = '-';
  p += WriteDigits(whole, p);
  *p++ = '.';
  const unsigned low = static_cast<unsigned>(micro);
  const unsigned pairs[3] = {low / 10000, low / 100 % 100, low % 100};
  for (unsigned pair : pairs) {
    *p++ = kDigitPairs[pair * 2];
    *p++ = kDigitPairs[pair * 2 + 1];
  }
  *p = 0;
  return static_cast<int>(p - dst);
}

int FormatUInt64(uint64_t v, char* dst) {
  const int n = WriteDigits(v, dst);
  dst[n] = 0;
  return n;
}

int FormatInt64(int64_t v, char* dst) {
  if (v >= 0) return FormatUInt64(static_cast<uint64_t>(v), dst);
  dst[0] = '-';
  return 1 + FormatUInt64(0 - static_cast<uint64_t>(v), dst + 1);
}

// --- Reading numbers -----------------------------------------------------------

namespace {

bool IsBlankByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigitByte(unsigned char c) { return c >= '0' && c <= '9'; }

// Powers of ten that doubles hold exactly.
const double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a number the fast route does not take: the library's exact
// reading, and the old reader's answer when the number is out of range.
double SlowNumber(const char* first, const char* last) {
  double v = 0;
  const std::from_chars_result r = std::from_chars(*first == '+' ? first + 1 : first, last, v);
  if (r.ec == std::errc()) return v;
  // Beyond the range of doubles: infinity or zero, as the C runtime gives.
  const size_t n = static_cast<size_t>(last - first);
  char local[512];
  char* copy = n < sizeof local ? local : static_cast<char*>(malloc(n + 1));
  if (!copy) return 0;
  memcpy(copy, first, n);
  copy[n] = 0;
  ParseDoubleA(copy, &v);
  if (copy != local) free(copy);
  return v;
}

}  // namespace

const char* ReadNumberPrefix(const char* text, int limit, double* value) {
  *value = 0;
  if (!text) return nullptr;
  {
    // The common form, "-123.456000": at most 15 digits, no exponent, all of
    // it inside the limit.
    const char* q = text;
    while (IsBlankByte(*q)) ++q;
    const bool negative = *q == '-';
    q += negative;
    uint64_t mantissa = 0;
    const char* first = q;
    for (; IsDigitByte(*q); ++q) mantissa = mantissa * 10 + (*q - '0');
    int digits = static_cast<int>(q - first);
    int decimals = 0;
    if (*q == '.') {
      const char* fraction = ++q;
      for (; IsDigitByte(*q); ++q) mantissa = mantissa * 10 + (*q - '0');
      decimals = static_cast<int>(q - fraction);
      digits += decimals;
    }
    if (digits > 0 && digits <= 15 && *q != 'e' && *q != 'E' && q - text <= limit) {
      const double v = static_cast<double>(static_cast<int64_t>(mantissa)) / kExactPowers[decimals];
      *value = negative ? -v : v;
      return q;
    }
  }
  // Every read stops at the terminator, so bytes past it are never touched.
  auto at = [&](int k) -> unsigned char { return k < limit ? static_cast<unsigned char>(text[k]) : 0; };
  int i = 0;
  while (IsBlankByte(at(i))) ++i;
  const int start = i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = text[i++] == '-';
  uint64_t mantissa = 0;
  int significant = 0;  // digits from the first that is not 0
  int digits = 0;
  int decimals = 0;
  auto digit = [&](unsigned char c) {
    ++digits;
    if (significant || c != '0') {
      if (++significant <= 19) mantissa = mantissa * 10 + (c - '0');
    }
  };
  for (; IsDigitByte(at(i)); ++i) digit(at(i));
  if (at(i) == '.') {
    ++i;
    for (; IsDigitByte(at(i)); ++i, ++decimals) digit(at(i));
  }
  // "inf" and "nan", as "%f" writes numbers that are not finite, are no
  // numbers here: they would pass every clamp of the values read.
  if (digits == 0) return nullptr;
  bool exponent = false;
  if (at(i) == 'e' || at(i) == 'E') {
    int e = i + 1;
    if (at(e) == '+' || at(e) == '-') ++e;
    if (IsDigitByte(at(e))) {
      while (IsDigitByte(at(e))) ++e;
      i = e;
      exponent = true;
    }
  }
  if (!exponent && (mantissa == 0 || (significant <= 15 && decimals <= 22))) {
    // Both the digits (below 2^53) and the power of ten are exact doubles, so
    // the one division rounds correctly.
    const double v = static_cast<double>(mantissa) / kExactPowers[mantissa ? decimals : 0];
    *value = negative ? -v : v;
    return text + i;
  }
  const double v = SlowNumber(text + start, text + i);
  if (!std::isfinite(v)) return nullptr;  // beyond the range of doubles
  *value = v;
  return text + i;
}

int ReadNumbers(const char* text, double* values, int n) {
  int read = 0;
  while (read < n) {
    const char* end = ReadNumberPrefix(text, 0x7FFFFFFF, &values[read]);
    if (!end) {
      values[read] = 0.0;
      break;
    }
    text = end;
    ++read;
  }
  return read;
}

int64_t ReadInt64Prefix(const char* text, int limit) {
  if (!text) return 0;
  int i = 0;
  auto at = [&](int k) -> unsigned char { return k < limit ? static_cast<unsigned char>(text[k]) : 0; };
  while (IsBlankByte(at(i))) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = text[i++] == '-';
  int64_t value = 0;
  for (; IsDigitByte(at(i)); ++i) {
    const int d = at(i) - '0';
    if (value > (INT64_MAX - d) / 10) {
      value = INT64_MAX;
      break;
    }
    value = value * 10 + d;
  }
  return negative ? -value : value;
}

// --- URL encoding ----------------------------------------------------------------

namespace {

struct UrlSafeTable {
  bool safe[256] = {};
  UrlSafeTable() {
    for (int c = 0; c < 256; ++c)
      safe[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '-' ||
                c == '.' || c == '_' || c == '~';
  }
};
const UrlSafeTable kUrlSafe;

}  // namespace

char* UrlEncodeBytesTo(char* p, const char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (kUrlSafe.safe[c]) {
      *p++ = static_cast<char>(c);
    } else {
      p[0] = '%';
      p[1] = HexDigitUpper(c >> 4);
      p[2] = HexDigitUpper(c & 15);
      p += 3;
    }
  }
  return p;
}

bool AppendUrlEncodedBytes(LStringA* target, const char* bytes, int n) {
  if (n <= 0) return true;
  const int64_t need = static_cast<int64_t>(target->length) + 3 * static_cast<int64_t>(n) + 1;
  if (need > INT32_MAX) return false;
  if (need > target->capacity) {
    const int64_t grown = 2 * static_cast<int64_t>(target->capacity);
    if (!target->Reserve(static_cast<int>(grown > need && grown <= INT32_MAX ? grown : need))) return false;
  }
  char* p = UrlEncodeBytesTo(target->buffer + target->length, bytes, n);
  *p = 0;
  target->length = static_cast<int>(p - target->buffer);
  return true;
}

// --- Parsed parameter strings -------------------------------------------------------

namespace {

uint32_t HashName(const char* name, int n) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

int HexOrZero(char c) {
  const int v = HexDigitValue(static_cast<unsigned char>(c));
  return v < 0 ? 0 : v;
}

// Bytes that end or change a name (kName) or a value (kValue) while decoding.
constexpr uint8_t kName = 1, kValue = 2;

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kOnes = 0x0101010101010101ull;
uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }  // 0x80 per zero byte
int CountMarked(uint64_t marks) { return static_cast<int>(((marks >> 7) * kOnes) >> 56); }

struct PartTable {
  uint8_t special[256] = {};
  PartTable() {
    special[0] = special[static_cast<unsigned char>('&')] = special[static_cast<unsigned char>('%')] =
        special[static_cast<unsigned char>('+')] = kName | kValue;
    special[static_cast<unsigned char>('=')] = kName;
  }
};
const PartTable kPartBytes;

// Decodes the part at *at in place: the name (up to '=' or '&') or value (up
// to '&') that starts there, to its stop or the end, terminated inside its
// own bytes (decoding never lengthens it), so a part without escapes is only
// scanned. As the string map's parser: '+' is a space, %XX a byte, a decoded
// 0 dropped, and a '%' with fewer than two bytes of the part after it ends
// the decoding of the part. Returns the stop byte and its length in *length;
// *at moves after the stop (or to the end).
template <uint8_t kPart>
char DecodeInPlace(char** at, int* length) {
  char* const start = *at;
  char* r = start;
  auto stops = [](char c) { return c == 0 || c == '&' || (kPart == kName && c == '='); };
  auto plain = [](char c) { return !(kPartBytes.special[static_cast<unsigned char>(c)] & kPart); };
  while (plain(*r)) ++r;
  char* w = r;
  for (;;) {
    const char c = *r;
    if (stops(c)) break;
    if (c == '+') {
      *w++ = ' ';
      ++r;
    } else if (stops(r[1]) || stops(r[2])) {  // '%' too near the end: the rest of the part is dropped
      ++r;
      while (!stops(*r)) ++r;
      break;
    } else {
      const char b = static_cast<char>(HexOrZero(r[1]) << 4 | HexOrZero(r[2]));
      if (b) *w++ = b;
      r += 3;
    }
    while (plain(*r)) *w++ = *r++;
  }
  const char stop = *r;
  *w = 0;
  *length = static_cast<int>(w - start);
  *at = stop ? r + 1 : r;
  return stop;
}

// The length of a text and the number of '&' in it, eight bytes at a time.

size_t MeasureText(const char* text, int64_t* ampersands) {
  const char* p = text;
  int64_t amp = 0;
  for (; reinterpret_cast<uintptr_t>(p) & 7; ++p) {
    if (!*p) {
      *ampersands = amp;
      return static_cast<size_t>(p - text);
    }
    amp += *p == '&';
  }
  // Aligned reads never cross into a page the text does not reach.
  for (;; p += 8) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    if (ZeroBytes(word)) break;
    amp += CountMarked(ZeroBytes(word ^ 0x2626262626262626ull));
  }
  for (; *p; ++p) amp += *p == '&';
  *ampersands = amp;
  return static_cast<size_t>(p - text);
}

// Blocks of parsed texts kept for the next parse on the same thread. Texts
// are parsed in long runs (a project's properties), and memory the process
// touches for the first time costs far more than memory it had: a fresh
// block per parse, with model objects taking the freed ones between parses,
// would make every parse pay for new pages. Two blocks serve a text and the
// texts nested in its values; blocks beyond 1 MB are not kept.
struct BlockCache {
  static constexpr size_t kKeptBytes = size_t(1) << 20;
  static constexpr int kKept = 4;
  void* blocks[kKept] = {};
  size_t sizes[kKept] = {};
  ~BlockCache() {
    for (void* b : blocks) free(b);
  }
  void* Take(size_t need, size_t* size) {
    for (int i = 0; i < kKept; ++i) {
      if (blocks[i] && sizes[i] >= need) {
        void* b = blocks[i];
        *size = sizes[i];
        blocks[i] = nullptr;
        return b;
      }
    }
    return nullptr;
  }
  void Give(void* block, size_t size) {
    if (!block) return;
    int slot = 0;  // an empty place, or the smallest block
    for (int i = 1; i < kKept && blocks[slot]; ++i)
      if (!blocks[i] || sizes[i] < sizes[slot]) slot = i;
    if (size > kKeptBytes || (blocks[slot] && sizes[slot] >= size)) {
      free(block);
      return;
    }
    free(blocks[slot]);
    blocks[slot] = block;
    sizes[slot] = size;
  }
};

// The calling thread's cache, made on first use and freed when the thread
// ends; null when none can be had (blocks then come from the heap).
void WINAPI FreeBlockCache(void* cache) { delete static_cast<BlockCache*>(cache); }
BlockCache* ThreadBlocks() {
  static const DWORD slot = FlsAlloc(FreeBlockCache);
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  BlockCache* cache = static_cast<BlockCache*>(FlsGetValue(slot));
  if (!cache) {
    cache = new (std::nothrow) BlockCache;
    if (cache && !FlsSetValue(slot, cache)) {
      delete cache;
      cache = nullptr;
    }
  }
  return cache;
}

void GiveBlock(void* block, size_t size) {
  if (BlockCache* cache = block ? ThreadBlocks() : nullptr)
    cache->Give(block, size);
  else
    free(block);
}

// A block of at least need bytes from the thread's cache or the heap.
void* TakeBlock(size_t need, size_t* size) {
  BlockCache* cache = ThreadBlocks();
  void* block = cache ? cache->Take(need, size) : nullptr;
  if (block) return block;
  *size = need < 16384 ? 16384 : need;
  return malloc(*size);
}

}  // namespace

LParamTextA::~LParamTextA() {
  if (entries_ != reinterpret_cast<Entry*>(inline_)) GiveBlock(entries_, blockSize_);
  free(tree_);
}

bool LParamTextA::Reserve(size_t textBytes, int entries) {
  uint32_t tableSize = 16;
  while (tableSize < 2 * static_cast<uint32_t>(entries)) tableSize *= 2;
  // Entries first (pointers), then the table, then the text.
  const size_t need = sizeof(Entry) * static_cast<size_t>(entries) + sizeof(int32_t) * tableSize + textBytes;
  if (need > blockSize_) {
    if (entries_ != reinterpret_cast<Entry*>(inline_)) GiveBlock(entries_, blockSize_);
    entries_ = reinterpret_cast<Entry*>(inline_);
    blockSize_ = kInlineBytes;
    size_t size = 0;
    void* block = TakeBlock(need, &size);
    if (!block) return false;
    entries_ = static_cast<Entry*>(block);
    blockSize_ = size;
  }
  table_ = reinterpret_cast<int32_t*>(entries_ + entries);
  text_ = reinterpret_cast<char*>(table_ + tableSize);
  tableMask_ = tableSize - 1;
  return true;
}

bool LParamTextA::Parse(const char* text) {
  count_ = parts_ = 0;
  indexed_ = false;
  free(tree_);
  tree_ = nullptr;
  root_ = nullptr;
  if (!text || !*text) return true;
  int64_t ampersands = 0;
  const size_t length = MeasureText(text, &ampersands);
  if (length > INT32_MAX / 2 || !Reserve(length + 1, static_cast<int>(ampersands + 1))) return false;
  parts_ = static_cast<int>(ampersands + 1);
  // Names and values are decoded in a copy of the text, each inside its own
  // bytes.
  memcpy(text_, text, length + 1);
  char* at = text_;
  while (*at) {
    char* name = at;
    int nameLength = 0, valueLength = 0;
    const char stop = DecodeInPlace<kName>(&at, &nameLength);
    const char* value = "";
    if (stop == '=') {
      value = at;
      DecodeInPlace<kValue>(&at, &valueLength);
    }
    if (nameLength == 0) continue;  // unnamed entries are skipped
    entries_[count_++] = Entry{name, value, 0, nameLength, false};
  }
  return true;
}

void LParamTextA::Index() const {
  indexed_ = true;
  memset(table_, 0, sizeof(int32_t) * (tableMask_ + 1));
  bool repeats = false;
  for (int i = 0; i < count_; ++i) {
    Entry& e = entries_[i];
    e.hash = HashName(e.name, e.nameLength);
    for (uint32_t slot = e.hash & tableMask_;; slot = (slot + 1) & tableMask_) {
      const int32_t held = table_[slot];
      if (!held) {
        table_[slot] = i + 1;
        break;
      }
      Entry& other = entries_[held - 1];
      if (other.hash == e.hash && other.nameLength == e.nameLength && memcmp(other.name, e.name, e.nameLength) == 0) {
        other.repeated = e.repeated = repeats = true;
        break;
      }
    }
  }
  if (!repeats) return;
  // Only a string map's own tree says which of the equal names a lookup
  // meets first: built the same way, in the same order.
  tree_ = static_cast<TreeNode*>(malloc(sizeof(TreeNode) * static_cast<size_t>(count_)));
  if (!tree_) return;  // lookups of repeated names then answer the first in text order
  for (int i = 0; i < count_; ++i) {
    tree_[i] = TreeNode{entries_[i].name, entries_[i].value, 0, nullptr, nullptr, nullptr};
    RedBlackInsert(root_, &tree_[i], [](const TreeNode* a, const TreeNode* b) { return strcmp(a->name, b->name); });
  }
}

const char* LParamTextA::FindName(const char* name, int n, const char* defaultText) const {
  if (!count_) return defaultText;
  if (!indexed_) Index();
  const uint32_t hash = HashName(name, n);
  for (uint32_t slot = hash & tableMask_;; slot = (slot + 1) & tableMask_) {
    const int32_t held = table_[slot];
    if (!held) return defaultText;
    const Entry& e = entries_[held - 1];
    if (e.hash != hash || e.nameLength != n || memcmp(e.name, name, n) != 0) continue;
    if (!e.repeated || !root_) return e.value;
    for (const TreeNode* node = root_; node;) {
      const int c = strcmp(e.name, node->name);
      if (c == 0) return node->value;
      node = c < 0 ? node->left : node->right;
    }
    return e.value;
  }
}

const char* LParamTextA::Find(const char* name, const char* defaultText) const {
  return FindName(name, static_cast<int>(strlen(name)), defaultText);
}

// --- Numbered entries -----------------------------------------------------------------

namespace {

bool SameText(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (!*a) return true;
  return false;
}

// The index of a name that is prefix followed by an index as "%d" writes it
// (no sign, no leading zero, within an int), or -1.
int64_t IndexAfter(const char* name, const char* prefix) {
  const char* d = name;
  for (const char* p = prefix; *p; ++p, ++d)
    if (*d != *p) return -1;
  if (!IsDigitByte(*d) || (d[0] == '0' && d[1])) return -1;
  int64_t index = 0;
  for (; IsDigitByte(*d) && index <= INT32_MAX; ++d) index = index * 10 + (*d - '0');
  return *d || index > INT32_MAX ? -1 : index;
}

}  // namespace

LParamFields::~LParamFields() {
  if (slots_ != inline_) GiveBlock(slots_, slotBytes_);
}

bool LParamFields::Pick(const LParamTextA& params, const char* const* names, int nameCount, const char* const* families,
                        int familyCount, int indexLimit) {
  for (const char*& n : named_) n = nullptr;
  beyond_ = false;
  if (nameCount > 8) return false;
  familyCount_ = familyCount;
  const size_t need = sizeof(const char*) * static_cast<size_t>(indexLimit > 0 ? indexLimit : 1) * familyCount;
  if (need > slotBytes_) {
    if (slots_ != inline_) GiveBlock(slots_, slotBytes_);
    slots_ = inline_;
    slotBytes_ = sizeof inline_;
    size_t size = 0;
    void* block = TakeBlock(need, &size);
    if (!block) return false;
    slotBytes_ = size;
    slots_ = static_cast<const char**>(block);
  }
  memset(slots_, 0, need);
  // Writers put a family's entries in the order of the families, so the
  // family after the last one met is tried first.
  int expected = 0;
  for (int e = 0; e < params.Count(); ++e) {
    const char* name = params.Name(e);
    const char* value = params.Value(e);
    int family = -1;
    int64_t i = -1;
    for (int n = 0, f = expected; n < familyCount && family < 0; ++n, f = f + 1 == familyCount ? 0 : f + 1) {
      if (name[0] != families[f][0]) continue;
      i = IndexAfter(name, families[f]);
      if (i >= 0) family = f;
    }
    if (family >= 0) {
      expected = family + 1 == familyCount ? 0 : family + 1;
      if (i >= indexLimit) {
        beyond_ = true;
        continue;
      }
      const char*& slot = slots_[static_cast<size_t>(i) * familyCount + family];
      if (slot) return false;
      slot = value;
      continue;
    }
    for (int k = 0; k < nameCount; ++k) {
      if (name[0] != names[k][0] || !SameText(name, names[k])) continue;
      if (named_[k]) return false;
      named_[k] = value;
    }
  }
  return true;
}

LParamIndexes::~LParamIndexes() {
  if (items_ != inline_) free(items_);
}

bool LParamIndexes::Collect(const LParamTextA& params, const char* prefix, int64_t below) {
  count_ = 0;
  const size_t prefixLength = strlen(prefix);
  if (params.Count() > static_cast<int>(sizeof inline_ / sizeof inline_[0]) && items_ == inline_) {
    int* grown = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(params.Count())));
    if (!grown) return false;
    items_ = grown;
  } else if (items_ != inline_) {
    int* grown = static_cast<int*>(realloc(items_, sizeof(int) * static_cast<size_t>(params.Count() + 1)));
    if (!grown) return false;
    items_ = grown;
  }
  for (int e = 0; e < params.Count(); ++e) {
    const char* name = params.Name(e);
    if (strncmp(name, prefix, prefixLength) != 0) continue;
    const char* digits = name + prefixLength;
    // Only the form "%d" writes: no sign, no leading zero, within an int.
    if (!IsDigitByte(digits[0]) || (digits[0] == '0' && digits[1])) continue;
    int64_t index = 0;
    const char* d = digits;
    for (; IsDigitByte(*d) && index <= INT32_MAX; ++d) index = index * 10 + (*d - '0');
    if (*d || index > INT32_MAX || index >= below) continue;
    items_[count_++] = static_cast<int>(index);
  }
  std::sort(items_, items_ + count_);
  count_ = static_cast<int>(std::unique(items_, items_ + count_) - items_);
  return true;
}
