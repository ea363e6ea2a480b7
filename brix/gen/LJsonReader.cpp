/*
 * Parses JSON text, 8-bit or wide, into an LJsonValue tree with one reader template. The traits
 * supply what depends on the character type. ParseContainer walks the text and calls itself for
 * each nested object or array, using a MemberIndex to find repeated names quickly. Run gathers
 * everything under a temporary top value, checks that there is exactly one unnamed root and moves
 * it to the caller. The first failure is remembered with its position and reported once at the
 * end, while cancellation ends the read without a message.
 */
#include "gen/LJson.h"

#include "gen/LCancelCheck.h"
#include "gen/LHexDigits.h"
#include "gen/LTextFormat.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

// --- Reader ------------------------------------------------------------------

namespace {

// What differs between reading 8-bit and UTF-16 text.
template <typename Ch>
struct JsonTraits;

template <>
struct JsonTraits<char> {
  static LJsonValue* AddMember(LJsonValue* v, const char* name) { return v->AddMemberA(name); }
  static const char* Name(const LJsonMember* m) { return m->name.a; }
  static bool SameName(const char* a, const char* b) { return !strcmp(a, b); }
  static LStringA& Text(LJsonValue* v) { return v->text; }
  // Appends one UTF-16 unit or a joined pair as UTF-8.
  static bool AppendUnit(LStringA& s, uint32_t code) {
    char bytes[4];
    return s.AppendBytes(bytes, EncodeUtf8(code, bytes));
  }
  static int64_t ParseInt(const char* t) { return ParseInt64A(t); }
  static bool ParseDouble(const char* t, double* d) { return ParseDoubleA(t, d); }
};

template <>
struct JsonTraits<wchar_t> {
  static LJsonValue* AddMember(LJsonValue* v, const wchar_t* name) { return v->AddMemberW(name); }
  static const wchar_t* Name(const LJsonMember* m) { return m->name.w; }
  static bool SameName(const wchar_t* a, const wchar_t* b) { return !CompareWideStrings(a, b); }
  static LString& Text(LJsonValue* v) { return v->textW; }
  static bool AppendUnit(LString& s, uint32_t code) {
    wchar_t units[2];
    const int n = EncodeUtf16(code, units);
    // The second unit exists only when the code needs a surrogate pair.
    return s.AppendChar(units[0]) && (n == 1 || s.AppendChar(units[1]));
  }
  static int64_t ParseInt(const wchar_t* t) { return ParseInt64W(t); }
  static bool ParseDouble(const wchar_t* t, double* d) { return swscanf(t, L"%lf", d) == 1; }
};

template <typename Ch>
bool IsBlank(Ch c) {
  // Zero is excluded, which is what stops the skipping loops at the end of the text.
  return c >= 1 && c <= 32;
}

template <typename Ch>
bool IsTokenStop(Ch c) {
  // The terminator counts as a stop, so token loops need no separate end test.
  return c == 0 || c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The members of one container by name, so that a repeated name is found
// without walking the list and an object of n members reads in time linear
// in n. A few members are walked; past that an open-addressing table holds
// them, rebuilt from the list at twice the size when half full. Without
// memory for the table, lookups walk the list.
template <typename Ch>
class MemberIndex {
 public:
  using T = JsonTraits<Ch>;

  MemberIndex() = default;
  ~MemberIndex() { free(slots_); }
  // The table is released with free in the destructor, so a copied index would release it twice.
  MemberIndex(const MemberIndex&) = delete;
  MemberIndex& operator=(const MemberIndex&) = delete;

  LJsonMember* Find(const LJsonValue* container, const Ch* name) const {
    if (!slots_) {
      for (LJsonMember* m = container->members; m; m = m->next)
        if (T::SameName(T::Name(m), name)) return m;
      return nullptr;
    }
    // The mask replaces a modulo because the capacity is a power of two. Probing ends at an empty
    // slot, and one exists because the table is never more than half full.
    for (uint32_t i = Hash(name) & (capacity_ - 1); slots_[i]; i = (i + 1) & (capacity_ - 1))
      if (T::SameName(T::Name(slots_[i]), name)) return slots_[i];
    return nullptr;
  }

  // Takes note of the member just appended to the container.
  void Added(const LJsonValue* container, LJsonMember* member) {
    count_++;
    // Eight members are still walked. The ninth builds a table of 32 slots, which lasts through
    // the sixteenth; the seventeenth doubles it to 64.
    if (noTable_ || (!slots_ && count_ <= kWalked)) return;
    if (uint64_t(count_) * 2 > capacity_) {
      // The new member is already in the container's list, so the rebuild picks it up and
      // inserting it again would duplicate it.
      Rebuild(container);
      return;
    }
    Insert(member);
  }

 private:
  static constexpr uint32_t kWalked = 8;

  static uint32_t Hash(const Ch* name) {
    uint32_t h = 2166136261u;
    for (; *name; name++) h = (h ^ uint32_t(std::make_unsigned_t<Ch>(*name))) * 16777619u;
    return h;
  }

  // No equal name is looked for: a member is appended only after Find has missed its name.
  void Insert(LJsonMember* member) {
    uint32_t i = Hash(T::Name(member)) & (capacity_ - 1);
    while (slots_[i]) i = (i + 1) & (capacity_ - 1);
    slots_[i] = member;
  }

  void Rebuild(const LJsonValue* container) {
    uint64_t capacity = capacity_ ? uint64_t(capacity_) * 2 : 32;
    while (uint64_t(count_) * 2 > capacity) capacity *= 2;
    // The old table can go first, since it holds only pointers and the list can refill a new one.
    free(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    if (capacity > (uint64_t(1) << 31)) {
      // From here on slots_ stays null, so Find walks the list and parsing goes on, just more
      // slowly.
      noTable_ = true;
      return;
    }
    slots_ = static_cast<LJsonMember**>(calloc(size_t(capacity), sizeof(LJsonMember*)));
    if (!slots_) {
      noTable_ = true;
      return;
    }
    capacity_ = uint32_t(capacity);
    for (LJsonMember* m = container->members; m; m = m->next) Insert(m);
  }

  LJsonMember** slots_ = nullptr;
  uint32_t capacity_ = 0;  // a power of two once there is a table
  uint32_t count_ = 0;
  bool noTable_ = false;
};

template <typename Ch>
class JsonReader {
 public:
  using T = JsonTraits<Ch>;
  using Str = typename std::conditional<sizeof(Ch) == 1, LStringA, LString>::type;

  JsonReader(const Ch* text, LCancelCheck& check) : start_(text), p_(text), check_(check) {}

  // The value is filled on failure too: it then receives the temporary top with whatever was read,
  // so only the result tells whether it is a proper root.
  LResult Run(LJsonValue* value) {
    LJsonValue* top = new LJsonValue;
    if (!top) return Report(L"Not enough memory.");
    LResult result = ParseContainer(top, false, 0);
    if (result == L_DONE) {
      // Unnamed values are kept as elements and named ones as members, so both are counted to find
      // the number of roots.
      uint32_t count = top->elements.count;
      for (LJsonMember* m = top->members; m; m = m->next) count++;
      if (count == 1 && top->elements.count == 1) {
        value->MoveFrom(top->elements[0]);
      } else {
        value->MoveFrom(*top);
        result = Fail(count == 1 ? L"The root value has a name." : L"Must be exactly one root value.");
      }
    } else {
      value->MoveFrom(*top);
    }
    delete top;
    // Reporting waits until here so that one failure passing up through several levels yields one
    // message.
    if (result == L_FAILED && error_[0]) Report(error_);
    return result;
  }

 private:
  LResult Fail(const wchar_t* message) {
    // The first failure wins. It also fixes the position, since the cursor may move afterwards.
    if (!error_[0]) {
      CopyStringBoundedW260(message, error_);
      errorAt_ = p_;
    }
    return L_FAILED;
  }

  // Lines count from 1, and the column is the number of units before the error on its line. In
  // "a\r\nbc" an error at c gives 2:1, because "\r\n" is one line break and a lone '\r' is one
  // too.
  LResult Report(const wchar_t* message) {
    int line = 1, column = 0;
    const Ch* end = errorAt_ ? errorAt_ : p_;
    for (const Ch* q = start_; q < end; q++) {
      if (*q == '\n' || (*q == '\r' && q[1] != '\n')) {
        line++;
        column = 0;
      } else if (*q != '\r') {
        column++;
      }
    }
    ReportErrorFormat(check_, L"Error near(%d:%d): %s", line, column, message);
    return L_FAILED;
  }

  void SkipBlanks() {
    while (IsBlank(*p_)) p_++;
  }
  // After a value: blanks, then one ','.
  void AfterValue() {
    SkipBlanks();
    // The comma is optional, so "[1 2]" reads as two elements.
    if (*p_ == ',') p_++;
  }

  // Reads a string token at the opening quote into the decoded text.
  LResult ReadString(Str* out) {
    const Ch* q = p_ + 1;
    // Find the closing quote first, so that an unterminated string fails
    // before anything is decoded.
    const Ch* close = q;
    while (*close && *close != '"') {
      if (*close == '\\') {
        // The backslash takes the next character with it, or 'u' and four more, so an escaped
        // quote does not end the string. The test of close[1] keeps the skip from running past the
        // terminator.
        const int escaped = close[1] == 'u' ? 5 : 1;
        for (int i = 0; i < escaped && close[1]; i++) close++;
      }
      close++;
    }
    if (*close != '"') return Fail(L"String isn't delimited by double quote.");
    *out = Str();
    // An escape never decodes to more units than it occupies, so the source length is enough for
    // the whole result.
    out->Reserve(int(close - q) + 1);
    while (q < close) {
      uint32_t c = uint32_t(sizeof(Ch) == 1 ? uint8_t(*q) : uint16_t(*q));
      if (c != '\\') {
        if (!out->AppendChar(*q)) return Fail(L"Not enough memory.");
        q++;
        continue;
      }
      const Ch kind = q[1];
      q += 2;
      uint32_t unit;
      switch (kind) {
        case '"': unit = '"'; break;
        case '/': unit = '/'; break;
        case '\\': unit = '\\'; break;
        case 'b': unit = 8; break;
        case 'f': unit = 12; break;
        case 'n': unit = 10; break;
        case 'r': unit = 13; break;
        case 't': unit = 9; break;
        case 'u': {
          // ReadHex4 has already recorded the message and the position of the bad digit.
          if (!ReadHex4(q, &unit)) return L_FAILED;
          q += 4;
          if (IsHighSurrogate(unit) && q[0] == '\\' && q[1] == 'u') {
            uint32_t low;
            const Ch* after = q + 2;
            if (!ReadHex4(after, &low)) return L_FAILED;
            if (IsLowSurrogate(low)) {
              unit = CombineSurrogates(unit, low);
              q = after + 4;
            }
          }
          break;
        }
        default: continue;  // an unknown escape drops both characters
      }
      if (!T::AppendUnit(*out, unit)) return Fail(L"Not enough memory.");
    }
    p_ = close + 1;
    return L_DONE;
  }

  bool ReadHex4(const Ch* q, uint32_t* unit) {
    *unit = 0;
    for (int i = 0; i < 4; i++) {
      const int digit = HexDigitValue(uint32_t(q[i]));
      if (digit < 0) {
        // Moving the cursor to the offending character makes the reported position point at it.
        p_ = q + i;
        Fail(L"Character isn't in range [0; F]");
        return false;
      }
      *unit = *unit * 16 + uint32_t(digit);
    }
    return true;
  }

  // Reads a value token at the cursor into the target.
  LResult ReadValue(LJsonValue* target) {
    // Callers pass the result of Select or AddElement unchecked, so a failed allocation is caught
    // here.
    if (!target) return Fail(L"Not enough memory.");
    // For a repeated name the target is the existing member, so the later value replaces the
    // earlier one.
    target->Reset();
    if (*p_ == '"') {
      Str decoded;
      if (ReadString(&decoded) != L_DONE) return L_FAILED;
      target->type = L_JSON_STRING;
      decoded.MoveTo(&T::Text(target));
      while (!IsTokenStop(*p_)) p_++;  // anything glued to the closing quote
      return L_DONE;
    }
    const Ch* tokenStart = p_;
    Ch token[L_TEXT_BUFFER];
    int n = 0;
    while (!IsTokenStop(*p_)) {
      // Characters beyond the buffer are dropped but still consumed, so the cursor ends behind the
      // whole token.
      if (n < L_TEXT_BUFFER - 1) token[n++] = *p_;
      p_++;
    }
    token[n] = 0;
    auto startsWith = [&](const char* word) {
      // A token shorter than the word differs at its own terminator, so the comparison stays
      // within the part that was written.
      for (int i = 0; word[i]; i++)
        if (token[i] != Ch(word[i])) return false;
      return true;
    };
    if (startsWith("true") || startsWith("false")) {
      target->type = L_JSON_BOOLEAN;
      target->value.boolean = token[0] == 't';
      return L_DONE;
    }
    if (startsWith("null")) {
      target->type = L_JSON_NULL;
      return L_DONE;
    }
    // An empty token must not pass as an integer.
    bool digits = n > 0;
    for (int i = 0; i < n; i++) digits = digits && token[i] >= '0' && token[i] <= '9';
    target->type = L_JSON_NUMBER;
    // Only plain digits become integers: 12 is stored as a 64-bit integer, while -12, 1.5 and 1e3
    // are stored as doubles.
    if (digits) {
      target->numberKind = L_JSON_INT64;
      target->value.integer = T::ParseInt(token);
      return L_DONE;
    }
    target->numberKind = L_JSON_DOUBLE;
    if (T::ParseDouble(token, &target->value.number)) return L_DONE;
    // The cursor goes back so that the error names the start of the token, not its end.
    p_ = tokenStart;
    return Fail(L"Failed to parse value.");
  }

  // The member the name selects (found, or appended), a new element for
  // the empty name.
  LJsonValue* Select(LJsonValue* container, const Ch* name, MemberIndex<Ch>& index) {
    if (!name[0]) return container->AddElement();
    if (LJsonMember* member = index.Find(container, name)) return &member->value;
    LJsonValue* added = T::AddMember(container, name);
    // The index needs the member, not its value, and relies on the new one being the last in the
    // list.
    if (added) index.Added(container, container->lastMember);
    return added;
  }

  // Each turn handles one token, and a name read in one turn waits in name until the next turn
  // supplies its value. For {"a":[1]}, the top adds an object, level 1 stores "a" and selects an
  // array for it, and level 2 adds 1. The two closing brackets return level by level, and the top
  // then meets the end of the text.
  LResult ParseContainer(LJsonValue* container, bool isArray, int depth) {
    Ch name[L_TEXT_BUFFER];
    bool named = false;
    MemberIndex<Ch> index;
    for (;;) {
      // Testing on every turn lets a cancel take effect inside deep nesting; each outer level
      // passes the result on.
      if (check_.IsCancelled()) return L_CANCELLED;
      SkipBlanks();
      const Ch c = *p_;
      if (!c) {
        if (depth > 0) return Fail(L"Unexpected end of text.");
        // A name left at the top is text after the root value, or a name
        // where the root value belongs.
        return named ? Fail(L"Must be exactly one root value.") : L_DONE;
      }
      if (c == '}' || c == ']') {
        // The top level has no bracket to close: the bracket would end the
        // read and leave the rest of the text unread.
        if (depth == 0) return Fail(L"Unexpected closing bracket.");
        p_++;
        AfterValue();
        return L_DONE;
      }
      if (c == '{' || c == '[') {
        p_++;
        LJsonValue* target = named ? Select(container, name, index) : container->AddElement();
        // The name is used up here; left set, it would be given to the next value as well.
        named = false;
        if (!target) return Fail(L"Not enough memory.");
        // Each level is a recursive call with its own name buffer and index, so the limit bounds
        // the stack used by nested input.
        if (depth + 1 > L_JSON_MAX_DEPTH) return Fail(L"Nesting is too deep.");
        // A repeated name selects a value that may already hold content, which must go before the
        // new container is filled.
        target->Reset();
        target->type = c == '{' ? L_JSON_OBJECT : L_JSON_ARRAY;
        const LResult result = ParseContainer(target, c == '[', depth + 1);
        if (result != L_DONE) return result;
        continue;
      }
      if (named) {
        named = false;
        if (ReadValue(Select(container, name, index)) != L_DONE) return L_FAILED;
        AfterValue();
        continue;
      }
      if (c == '"') {
        const Ch* tokenStart = p_;
        Str token;
        if (ReadString(&token) != L_DONE) return L_FAILED;
        SkipBlanks();
        // In an array a string is a value unless a colon follows. The cursor is then set back and
        // ReadValue reads the same string again into a new element.
        if (isArray && *p_ != ':') {
          p_ = tokenStart;
          if (ReadValue(container->AddElement()) != L_DONE) return L_FAILED;
          AfterValue();
          continue;
        }
        CopyName(token, name);
        named = true;
        // The colon may be missing; the name is kept either way.
        if (*p_ == ':') p_++;
        continue;
      }
      // A bare value with no name waiting becomes an element, in an object as well as in an array.
      if (ReadValue(container->AddElement()) != L_DONE) return L_FAILED;
      AfterValue();
    }
  }

  static void CopyName(const LStringA& token, char* name) { CopyStringBoundedA(token.Text(), name, L_TEXT_BUFFER); }
  static void CopyName(const LString& token, wchar_t* name) { CopyStringBoundedW(token.Text(), name, L_TEXT_BUFFER); }

  const Ch* start_;
  const Ch* p_;
  const Ch* errorAt_ = nullptr;
  // Held by reference, so the caller's check must outlive the reader.
  LCancelCheck& check_;
  wchar_t error_[L_TEXT_BUFFER] = L"";
};

}  // namespace

LResult LJsonValue::ParseA(LJsonValue* value, LCancelCheck& check, const char* text) {
  // Null is read as empty text, which then fails for lack of a root value.
  JsonReader<char> reader(text ? text : "", check);
  return reader.Run(value);
}

LResult LJsonValue::ParseW(LJsonValue* value, LCancelCheck& check, const wchar_t* text) {
  JsonReader<wchar_t> reader(text ? text : L"", check);
  return reader.Run(value);
}

LResult LJsonValue::ParseUtf8AsWide(LJsonValue* value, LCancelCheck& check, const char* text) {
  LString wide;
  if (text && *text && !wide.AssignUtf8(text)) {
    // There is no reader yet to report through, so the message is written out in the same form.
    check.ReportError(L"Error near(1:0): Not enough memory.");
    return L_FAILED;
  }
  // Positions in later errors count wide units of the converted text, not bytes of the input.
  return ParseW(value, check, wide.Text());
}
