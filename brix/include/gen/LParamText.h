// The pieces that key texts and other parameter strings are made of, fast:
// numbers written exactly as the formatter's "%f" writes them and read back
// as ParseDoublePrefixA reads them (without the C runtime, so without its
// locale and its cost), URL-encoded appends, and a parameter string parsed
// once for lookups (LParamTextA) that answers as an LStringMapA filled by
// ParseParamStringA would, without an allocation per entry.
#pragma once

#include <cstdint>

#include "gen/LString.h"

// The longest text FormatFixed6 writes, terminator excluded.
constexpr int L_FIXED6_MAX = L_TEXT_BUFFER - 1;

// Writes v as "%f" does (sign, digits, '.', six decimals; "inf", "-inf" and
// "nan" for numbers that are not finite; the exponent form "%.16e" for
// numbers whose text would pass 259 characters) into dst, which holds at
// least L_TEXT_BUFFER bytes; terminates it and returns the length.
int FormatFixed6(double v, char* dst);

// Decimal forms of integers into dst (at least 21 bytes), terminated;
// return the length.
int FormatInt64(int64_t v, char* dst);
int FormatUInt64(uint64_t v, char* dst);

// One number after leading blanks, read from at most `limit` bytes of the
// text (as from a copy cut there): [sign] digits [. digits] [e [sign]
// digits] with at least one digit, as ParseDoublePrefixA reads it. Returns
// the end of the number, or null (value 0) when there is none. Only finite
// numbers are read: "inf" and "nan" (what "%f" writes for numbers that are
// not finite) and digits beyond the range of doubles are no number.
const char* ReadNumberPrefix(const char* text, int limit, double* value);
// Up to n numbers, each read by ReadNumberPrefix from where the last one
// ended, into values; the count read (the value at the first failure is 0,
// later ones are left alone), as ParseDoublesA.
int ReadNumbers(const char* text, double* values, int n);
// ParseInt64A (blanks, sign, digits saturating at the 64-bit range) of at
// most `limit` bytes of the text.
int64_t ReadInt64Prefix(const char* text, int limit);

// Writes the n bytes URL-encoded at dst, which has room for 3n bytes (not
// terminated); returns the end.
char* UrlEncodeBytesTo(char* dst, const char* bytes, int n);
// Appends the n bytes URL-encoded as the formatter's 8-bit %U encodes them:
// A-Z a-z 0-9 ! - . _ ~ as they are, every other byte %XX. False when out of
// memory.
bool AppendUrlEncodedBytes(LStringA* target, const char* bytes, int n);

// A parameter string parsed for reading. Its entries, names and values are
// decoded as ParseParamStringA decodes them, and Find answers what GetText of
// an LStringMapA filled by ParseParamStringA answers, also for names that
// occur more than once.
class LParamTextA {
 public:
  LParamTextA() = default;
  ~LParamTextA();
  LParamTextA(const LParamTextA&) = delete;
  LParamTextA& operator=(const LParamTextA&) = delete;

  // Replaces the entries by those of the text (a null text has none); false,
  // and no entries, when out of memory.
  bool Parse(const char* text);
  // Entries with a name, in text order.
  int Count() const { return count_; }
  // The '&'-separated parts of the text, named or not (0 for an empty text).
  int Parts() const { return parts_; }
  const char* Name(int i) const { return entries_[i].name; }
  const char* Value(int i) const { return entries_[i].value; }
  // The value of the name, or defaultText when no entry has it.
  const char* Find(const char* name, const char* defaultText) const;
  // The same for a name of n bytes (not terminated).
  const char* FindName(const char* name, int n, const char* defaultText) const;

 private:
  struct Entry {
    const char* name;
    const char* value;
    uint32_t hash;  // once indexed
    int nameLength;
    bool repeated;  // another entry has the same name (once indexed)
  };
  // The string map's tree, made only for texts whose names repeat.
  struct TreeNode {
    const char* name;
    const char* value;
    uint8_t colour;
    TreeNode* left;
    TreeNode* right;
    TreeNode* parent;
  };
  bool Reserve(size_t textBytes, int entries);
  // Hashes the names for lookups (on the first one).
  void Index() const;

  // One block: the entries, then the table, then the text. Texts of a few
  // kilobytes use the object's own room; larger ones a block from the heap
  // (kept per thread for the next parse).
  static constexpr size_t kInlineBytes = 6144;
  alignas(8) char inline_[kInlineBytes];
  Entry* entries_ = reinterpret_cast<Entry*>(inline_);
  size_t blockSize_ = kInlineBytes;
  int32_t* table_ = nullptr;  // open addressing: entry index + 1, 0 for free
  char* text_ = nullptr;      // decoded names and values, each terminated
  uint32_t tableMask_ = 0;
  int count_ = 0;
  int parts_ = 0;
  mutable bool indexed_ = false;
  mutable TreeNode* tree_ = nullptr;
  mutable TreeNode* root_ = nullptr;
};

// The entries a reader asks for, picked from a parsed text in one pass:
// fixed names ("keys") and numbered families (a prefix followed by an index
// as "%d" writes it: "position0", "position1", ...). The answers are the
// text's own as long as none of the names asked for occurs twice: Pick says
// so, and a reader whose names repeat asks LParamTextA::Find instead.
class LParamFields {
 public:
  LParamFields() = default;
  ~LParamFields();
  LParamFields(const LParamFields&) = delete;
  LParamFields& operator=(const LParamFields&) = delete;

  // Picks the fixed names (at most 8; none of a family's numbered form) and
  // the numbered entries of the families whose index is below indexLimit; an
  // index at or beyond it only sets Beyond. One family must not be the
  // prefix of another's numbered names ("p" and "p1x" would both take "p12"). False when a name asked for repeats or
  // memory runs out; the answers are then not to be used.
  bool Pick(const LParamTextA& params, const char* const* names, int nameCount, const char* const* families,
            int familyCount, int indexLimit);
  // The value of fixed name k, or defaultText.
  const char* Named(int k, const char* defaultText) const { return named_[k] ? named_[k] : defaultText; }
  // The value of family f's entry i (below the index limit), or defaultText.
  const char* Numbered(int i, int f, const char* defaultText) const {
    const char* v = slots_[static_cast<size_t>(i) * familyCount_ + f];
    return v ? v : defaultText;
  }
  // Whether some family has an entry numbered at or beyond the limit.
  bool Beyond() const { return beyond_; }

 private:
  const char* named_[8] = {};
  static constexpr int kInlineSlots = 512;
  const char* inline_[kInlineSlots];
  const char** slots_ = inline_;
  size_t slotBytes_ = sizeof inline_;
  int familyCount_ = 0;
  bool beyond_ = false;
};

// The indexes i in [0, below) for which a parsed text has an entry named
// prefix followed by i as "%d" writes it, ascending, each once: how readers
// of numbered entries ("position%d", "pos%d") find the items a text holds
// without walking a count the text merely claims.
class LParamIndexes {
 public:
  LParamIndexes() = default;
  ~LParamIndexes();
  LParamIndexes(const LParamIndexes&) = delete;
  LParamIndexes& operator=(const LParamIndexes&) = delete;

  // Replaces the indexes; false, and none, when out of memory.
  bool Collect(const LParamTextA& params, const char* prefix, int64_t below);
  int Count() const { return count_; }
  int operator[](int i) const { return items_[i]; }

 private:
  int* items_ = inline_;
  int count_ = 0;
  int inline_[64];
};
