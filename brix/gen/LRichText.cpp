#include "gen/LRichText.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gen/LArray.h"
#include "gen/LHexDigits.h"
#include "gen/LMemory.h"
#include "gen/LNumbers.h"
#include "gen/LTextFormat.h"

// ---------------------------------------------------------------------------
// Document

LRichText::LRichText(const LRichText& other) { Assign(other); }

LRichText& LRichText::operator=(const LRichText& other) {
  if (this != &other) Assign(other);
  return *this;
}

LRichText::~LRichText() { Clear(); }

void LRichText::Clear() {
  text.Assign(nullptr);
  while (changes_) {
    LRichTextChange* c = changes_;
    changes_ = c->next;
    delete c;
  }
  lastChange_ = nullptr;
  for (int i = 0; i < fontCount_; ++i) std::free(fonts_[i]);
  std::free(fonts_);
  fonts_ = nullptr;
  fontCount_ = fontCapacity_ = 0;
  std::free(colors_);
  colors_ = nullptr;
  colorCount_ = colorCapacity_ = 0;
}

bool LRichText::Assign(const LRichText& other) {
  if (this == &other) return true;
  Clear();
  if (!text.AssignString(other.text)) return false;
  LRichTextChange** tail = &changes_;
  for (const LRichTextChange* c = other.changes_; c; c = c->next) {
    LRichTextChange* copy = new LRichTextChange(*c);
    if (!copy) return false;
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
    lastChange_ = copy;
  }
  for (int i = 0; i < other.fontCount_; ++i)
    if (other.fonts_[i] && !SetFontName(i, other.fonts_[i])) return false;
  if (other.fontCount_ > fontCount_ && !SetFontName(other.fontCount_ - 1, nullptr)) return false;
  for (int i = 0; i < other.colorCount_; ++i)
    if (!SetColor(i, other.colors_[i])) return false;
  return true;
}

void LRichText::MoveFrom(LRichText& other) {
  if (this == &other) return;
  Clear();
  other.text.MoveTo(&text);
  changes_ = other.changes_;
  lastChange_ = other.lastChange_;
  fonts_ = other.fonts_;
  fontCount_ = other.fontCount_;
  fontCapacity_ = other.fontCapacity_;
  colors_ = other.colors_;
  colorCount_ = other.colorCount_;
  colorCapacity_ = other.colorCapacity_;
  other.changes_ = other.lastChange_ = nullptr;
  other.fonts_ = nullptr;
  other.fontCount_ = other.fontCapacity_ = 0;
  other.colors_ = nullptr;
  other.colorCount_ = other.colorCapacity_ = 0;
}

const wchar_t* LRichText::GetFontName(int index) const {
  if (index < 0 || index >= fontCount_ || !fonts_[index]) return L"";
  return fonts_[index];
}

uint32_t LRichText::GetColor(int index) const {
  if (index < 0 || index >= colorCount_) return 0;
  return colors_[index];
}

bool LRichText::AddChange(int32_t kind, int32_t value) {
  return InsertChange(static_cast<uint32_t>(text.length), kind, value);
}

bool LRichText::InsertChange(uint32_t position, int32_t kind, int32_t value) {
  LRichTextChange* c = new LRichTextChange{nullptr, kind, position, value};
  if (!c) return false;
  LRichTextChange** link = &changes_;
  // Changes come in position order from the reader and AddChange: they go
  // after the last one without a walk.
  if (lastChange_ && lastChange_->position <= position) {
    link = &lastChange_->next;
  } else {
    while (*link && (*link)->position <= position) link = &(*link)->next;
  }
  c->next = *link;
  *link = c;
  if (!c->next) lastChange_ = c;
  return true;
}

// Grows a table of *count elements to at least index + 1, new entries zero.
// The room at least doubles, so that a table filled entry by entry is copied
// a bounded number of times in all.
template <class T>
static bool GrowTable(T** table, int* count, int* capacity, int index) {
  if (index < *count) return true;
  if (index >= *capacity) {
    int room = *capacity ? *capacity * 2 : 16;
    if (room <= index) room = index + 1;
    if (!GrowBlockGuarded(table, static_cast<size_t>(*count), static_cast<size_t>(room))) return false;
    *capacity = room;
  }
  std::memset(*table + *count, 0, sizeof(T) * (index + 1 - *count));
  *count = index + 1;
  return true;
}

bool LRichText::SetFontName(int index, const wchar_t* name) {
  if (index < 0 || index >= L_RICH_TEXT_MAX_FONTS) return false;
  if (!GrowTable(&fonts_, &fontCount_, &fontCapacity_, index)) return false;
  if (!name) return true;
  wchar_t* copy = static_cast<wchar_t*>(AllocGuarded(L_TEXT_BUFFER, sizeof(wchar_t)));
  if (!copy) return false;
  CopyStringBoundedW260(name, copy);
  std::free(fonts_[index]);
  fonts_[index] = copy;
  return true;
}

int LRichText::AddFont(const wchar_t* name) {
  for (int i = 0; i < fontCount_; ++i)
    if (CompareWideStrings(GetFontName(i), name ? name : L"") == 0) return i;
  if (!SetFontName(fontCount_, name ? name : L"")) return -1;
  return fontCount_ - 1;
}

bool LRichText::SetColor(int index, uint32_t color) {
  if (index < 0 || index >= L_RICH_TEXT_MAX_FONTS) return false;
  if (!GrowTable(&colors_, &colorCount_, &colorCapacity_, index)) return false;
  colors_[index] = color;
  return true;
}

int LRichText::AddColor(uint32_t color) {
  for (int i = 0; i < colorCount_; ++i)
    if (colors_[i] == color) return i;
  if (!SetColor(colorCount_, color)) return -1;
  return colorCount_ - 1;
}

void LRichText::RemoveChangesOfKind(int32_t kind) {
  LRichTextChange** link = &changes_;
  lastChange_ = nullptr;
  while (*link) {
    if ((*link)->kind == kind) {
      LRichTextChange* c = *link;
      *link = c->next;
      delete c;
    } else {
      lastChange_ = *link;
      link = &(*link)->next;
    }
  }
}

void LRichText::ShiftChanges(uint32_t from, int64_t delta) {
  for (LRichTextChange* c = changes_; c; c = c->next) {
    if (c->position < from) continue;
    int64_t moved = int64_t(c->position) + delta;
    if (moved < 0) moved = 0;
    if (moved > 0xFFFFFFFEll) moved = 0xFFFFFFFEll;
    c->position = uint32_t(moved);
  }
}

void LRichText::ClearChangesInRange(uint32_t from, uint32_t to) {
  bool remembered[LRT_KIND_COUNT] = {};
  int32_t values[LRT_KIND_COUNT] = {};
  LRichTextChange** link = &changes_;
  lastChange_ = nullptr;
  while (*link) {
    LRichTextChange* c = *link;
    bool known = c->kind >= 0 && c->kind < LRT_KIND_COUNT;
    if (c->position >= from && c->position < to) {
      if (known) {
        remembered[c->kind] = true;
        values[c->kind] = c->value;
      }
      *link = c->next;
      delete c;
      continue;
    }
    // A change exactly at the end of the range already sets its kind there.
    if (c->position == to && known) remembered[c->kind] = false;
    lastChange_ = c;
    link = &c->next;
  }
  if (to == 0xFFFFFFFFu || to >= static_cast<uint32_t>(text.length)) return;
  for (int kind = 0; kind < LRT_KIND_COUNT; ++kind)
    if (remembered[kind]) InsertChange(to, kind, values[kind]);
}

bool LRichText::Equals(const LRichText& other) const {
  if (!text.Equals(other.text)) return false;
  if (fontCount_ != other.fontCount_ || colorCount_ != other.colorCount_) return false;
  for (int i = 0; i < fontCount_; ++i)
    if (CompareWideStrings(GetFontName(i), other.GetFontName(i)) != 0) return false;
  for (int i = 0; i < colorCount_; ++i)
    if (colors_[i] != other.colors_[i]) return false;
  const LRichTextChange* a = changes_;
  const LRichTextChange* b = other.changes_;
  for (; a && b; a = a->next, b = b->next)
    if (a->kind != b->kind || a->position != b->position || a->value != b->value) return false;
  return !a && !b;
}

// ---------------------------------------------------------------------------
// Iterator

void LRichTextIterator::Begin(const LRichText& document) {
  BeginRange(document, 0, static_cast<uint32_t>(document.GetLength()));
}

void LRichTextIterator::BeginRange(const LRichText& document, uint32_t from, uint32_t to) {
  text = document.GetText();
  next = document.GetChanges();
  while (next && next->position < from) next = next->next;
  position = from;
  uint32_t length = static_cast<uint32_t>(document.GetLength());
  end = to < length ? to : length;
  unit[0] = unit[1] = 0;
  isAscii = false;
}

const LRichTextChange* LRichTextIterator::NextChange() {
  if (!next || next->position > position) return nullptr;
  const LRichTextChange* c = next;
  next = next->next;
  return c;
}

bool LRichTextIterator::Load() {
  if (position >= end) return false;
  unit[0] = text[position];
  unit[1] = 0;
  isAscii = unit[0] < 128;
  return true;
}

// ---------------------------------------------------------------------------
// RTF writer

// The character set the system chooses for a font of that name.
static int FontCharset(const wchar_t* name) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return 0;
  int charset = 0;
  HFONT font = CreateFontW(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           FF_SWISS, name);
  if (font) {
    HGDIOBJ old = SelectObject(dc, font);
    charset = GetTextCharset(dc);
    if (charset < 0) charset = 0;
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return charset;
}

static const char* const kChangeWords[LRT_KIND_COUNT] = {
    "f",    "fs",   "cf",   "b",        "i",        "ul",       "hl",
    "pict", "picw", "pich", "picwgoal", "pichgoal", "highlight"};

static bool WriteChange(LStringA* out, const LRichTextChange* c) {
  if (c->kind < 0 || c->kind >= LRT_KIND_COUNT) return true;
  // Only what a bare word reads back as goes without a number: 0 for f and
  // cf, on (1) for a switch.
  bool bare = c->kind == LRT_FONT || c->kind == LRT_COLOR ? c->value == 0 : c->kind > LRT_COLOR && c->value == 1;
  if (bare) return out->AppendFormat("\\%s", kChangeWords[c->kind]) >= 0;
  return out->AppendFormat("\\%s%i", kChangeWords[c->kind], c->value) >= 0;
}

// One unit of a font name. Printable ASCII goes as is (the RTF specials after
// a backslash); any other unit as its bytes in the entry's code page when
// they convert back to it alone, else as \u with '?' for readers without
// Unicode. RTF ends a name at ';' and has no escape for it, so a ';' is left
// out.
static bool WriteFontNameUnit(LStringA* out, wchar_t u, int codePage) {
  if (u == L';' || u == 0) return true;
  if (u == L'\\' || u == L'{' || u == L'}') return out->AppendChar('\\') && out->AppendChar(static_cast<char>(u));
  if (u >= 32 && u < 127) return out->AppendChar(static_cast<char>(u));
  char bytes[8];
  int n = WideCharToMultiByte(codePage, 0, &u, 1, bytes, sizeof(bytes), nullptr, nullptr);
  wchar_t back[2];
  if (n > 0 && MultiByteToWideChar(codePage, 0, bytes, n, back, 2) == 1 && back[0] == u) {
    bool ok = true;
    for (int b = 0; ok && b < n; ++b) {
      unsigned char byte = static_cast<unsigned char>(bytes[b]);
      ok = out->Append("\\'") && out->AppendChar("0123456789abcdef"[byte >> 4]) &&
           out->AppendChar("0123456789abcdef"[byte & 15]);
    }
    return ok;
  }
  return out->AppendFormat("\\u%i?", static_cast<int>(u)) >= 0;
}

bool LRichText::WriteRtf(LStringA* target) const {
  LStringA out;
  bool ok = out.Append("{\\rtf1\\deff0");
  // Text right after a control word would extend its number or lose its
  // first space: the word is ended with a space, which readers take as part
  // of it.
  bool wordOpen = true;
  if (fontCount_ > 0) {
    ok = ok && out.Append("{\\fonttbl");
    for (int i = 0; ok && i < fontCount_; ++i) {
      const wchar_t* name = GetFontName(i);
      int charset = FontCharset(name);
      int codePage = RtfCharsetToCodePage(charset);  // as the reader decodes the name
      ok = out.AppendFormat("{\\f%Iu\\fcharset%i ", static_cast<size_t>(i), charset) >= 0;
      for (const wchar_t* p = name; ok && *p; ++p) ok = WriteFontNameUnit(&out, *p, codePage ? codePage : CP_ACP);
      ok = ok && out.Append(";}");
    }
    ok = ok && out.AppendChar('}');
    wordOpen = false;
  }
  if (colorCount_ > 0) {
    ok = ok && out.Append("{\\colortbl ");
    for (int i = 0; ok && i < colorCount_; ++i)
      ok = out.AppendFormat("\\red%i\\green%i\\blue%i;", colors_[i] & 0xFF,
                            (colors_[i] >> 8) & 0xFF, (colors_[i] >> 16) & 0xFF) >= 0;
    ok = ok && out.AppendChar('}');
    wordOpen = false;
  }
  LRichTextIterator it;
  it.Begin(*this);
  bool unicodeMarked = false;
  wchar_t paragraphMark = 0;  // the first line-break unit met
  for (;;) {
    while (const LRichTextChange* c = it.NextChange()) {
      ok = ok && WriteChange(&out, c);
      wordOpen = true;
    }
    if (!it.Load()) break;
    wchar_t u = it.unit[0];
    if (u == 0) {  // a NUL would end the RTF for most readers
      it.Advance();
      continue;
    }
    if (wordOpen) ok = ok && out.AppendChar(' ');
    wordOpen = false;
    if (u == 10 || u == 13) {
      if (!paragraphMark) paragraphMark = u;
      if (u == paragraphMark) ok = ok && out.Append("\\par ");
    } else if (u == '\\' || u == '{' || u == '}') {
      ok = ok && out.AppendChar('\\') && out.AppendChar(static_cast<char>(u));
    } else if (u >= 128) {
      if (!unicodeMarked) ok = ok && out.Append("\\uc0");
      unicodeMarked = true;
      ok = ok && out.AppendFormat("\\u%i ", static_cast<int>(u)) >= 0;
    } else {
      ok = ok && out.AppendChar(static_cast<char>(u));
    }
    it.Advance();
  }
  ok = ok && out.AppendChar('}');
  if (!ok) return false;
  out.MoveTo(target);
  return true;
}

// ---------------------------------------------------------------------------
// RTF reader

int RtfCharsetToCodePage(int charset) {
  static const int table[][2] = {
      {0, 1252},    {2, 42},     {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008},
      {81, 10002},  {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021},
      {88, 10029},  {89, 10007}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},
      {136, 950},   {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
      {186, 1257},  {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850}};
  for (const auto& e : table)
    if (e[0] == charset) return e[1];
  return 0;
}

namespace {

enum Destination { kText = 0, kFontTable = 1, kColorTable = 2, kSkipped = 3 };
constexpr int kAttributes = 6;  // kinds 0 to 5
constexpr int kMaxDepth = 1024;
constexpr int kHexBuffer = 1024;

struct RtfState {
  int destination;
  int32_t attributes[kAttributes];
  bool skip;
  int fallback;  // characters that stand in for a \u character (\uc)
};

// The RTF numbers of the fonts read and the table indexes they were given:
// the fonts take indexes in the order the input defines them, so that a
// number far beyond the fonts defined (\f32767 in a table of one) takes one
// entry, never a table sized by the number. A table numbered 0, 1, 2... in
// order keeps its numbers.
class LRtfFontNumbers {
 public:
  // The index given to the number, -1 when none.
  int Find(int32_t number) const;
  // The index of the number, the next free one for a new number; -1 when the
  // table is full or memory ran out.
  int Add(int32_t number);

 private:
  static uint32_t Hash(int32_t number);
  bool Rehash(uint32_t slots);

  LArray<int32_t> numbers_;  // index -> RTF number
  LArray<int32_t> slots_;    // open addressing: index + 1, 0 when free; at most half full
};

uint32_t LRtfFontNumbers::Hash(int32_t number) {
  uint32_t x = static_cast<uint32_t>(number);
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

int LRtfFontNumbers::Find(int32_t number) const {
  if (slots_.count == 0) return -1;
  const uint32_t mask = slots_.count - 1;
  for (uint32_t h = Hash(number) & mask;; h = (h + 1) & mask) {
    const int32_t slot = slots_[h];
    if (slot == 0) return -1;
    if (numbers_[slot - 1] == number) return slot - 1;
  }
}

bool LRtfFontNumbers::Rehash(uint32_t slots) {
  if (!slots_.ResetCapacity(slots) || !slots_.SetCount(slots)) return false;
  const uint32_t mask = slots - 1;
  for (uint32_t i = 0; i < numbers_.count; ++i) {
    uint32_t h = Hash(numbers_[i]) & mask;
    while (slots_[h]) h = (h + 1) & mask;
    slots_[h] = static_cast<int32_t>(i + 1);
  }
  return true;
}

int LRtfFontNumbers::Add(int32_t number) {
  int index = Find(number);
  if (index >= 0) return index;
  if (numbers_.count >= static_cast<uint32_t>(L_RICH_TEXT_MAX_FONTS)) return -1;
  if ((numbers_.count + 1) * 2 > slots_.count && !Rehash(slots_.count ? slots_.count * 2 : 64)) {
    slots_.Free();
    numbers_.Free();
    return -1;
  }
  if (!numbers_.PushBack(number)) {
    slots_.Free();  // it indexes numbers that are gone
    return -1;
  }
  const uint32_t mask = slots_.count - 1;
  uint32_t h = Hash(number) & mask;
  while (slots_[h]) h = (h + 1) & mask;
  slots_[h] = static_cast<int32_t>(numbers_.count);
  return static_cast<int>(numbers_.count - 1);
}

class LRtfReader {
 public:
  explicit LRtfReader(LRichText* document) : doc_(document) {
    state_.destination = kText;
    for (int& a : state_.attributes) a = 0;
    state_.attributes[LRT_SIZE] = 10;
    state_.skip = false;
    state_.fallback = 1;
  }
  ~LRtfReader() { std::free(stack_); }

  bool Parse(const char* p);

 private:
  bool Push();
  bool Pop();
  bool Control(const char** p);
  void Word(const char* word, bool hasNumber, int32_t number);
  void Emit(wchar_t unit);
  void EmitBytes(const char* bytes, int n, int codePage);
  void FlushHex();
  void SetAttribute(int kind, int32_t value);
  void StoreFont();
  int CurrentCodePage() const;

  LRichText* doc_;
  RtfState state_;
  RtfState* stack_ = nullptr;
  int depth_ = 0;
  int stackCapacity_ = 0;
  // Hex escapes: the pending one and the bytes of the run so far.
  bool hexPending_ = false;
  bool hexDropped_ = false;  // the pending escape is a \u fallback
  int hexDigits_ = 0;
  int hexValue_ = 0;
  char hexBytes_[kHexBuffer];
  int hexCount_ = 0;
  int fallbackLeft_ = 0;
  // Font table builder: the entry being read, then the fonts stored.
  wchar_t fontName_[L_TEXT_BUFFER];
  int fontNameLength_ = 0;
  int32_t fontNumber_ = 0;
  int fontCodePage_ = 0;
  LRtfFontNumbers fontNumbers_;
  LArray<int32_t, LArrayFill::Zero> codePages_;  // per table index
  // Colour table builder.
  uint32_t color_ = 0;
  int colorIndex_ = 0;
};

bool LRtfReader::Push() {
  if (depth_ >= kMaxDepth) return false;
  if (depth_ == stackCapacity_) {
    int capacity = stackCapacity_ ? stackCapacity_ * 2 : 16;
    if (!GrowBlockGuarded(&stack_, static_cast<size_t>(depth_), static_cast<size_t>(capacity))) return false;
    stackCapacity_ = capacity;
  }
  stack_[depth_++] = state_;
  fallbackLeft_ = 0;
  return true;
}

bool LRtfReader::Pop() {
  if (depth_ == 0) return false;
  RtfState restored = stack_[--depth_];
  // Closing the outermost group ends the document: formatting restored after
  // its last character would apply to nothing.
  bool inText = restored.destination == kText && !restored.skip && depth_ > 0;
  for (int kind = 0; kind < kAttributes; ++kind)
    if (inText && restored.attributes[kind] != state_.attributes[kind])
      doc_->AddChange(kind, restored.attributes[kind]);
  state_ = restored;
  fallbackLeft_ = 0;
  return true;
}

int LRtfReader::CurrentCodePage() const {
  if (state_.destination == kFontTable) return fontCodePage_ ? fontCodePage_ : CP_ACP;
  int font = state_.attributes[LRT_FONT];
  if (font >= 0 && static_cast<uint32_t>(font) < codePages_.count && codePages_[font]) return codePages_[font];
  return CP_ACP;
}

void LRtfReader::SetAttribute(int kind, int32_t value) {
  if (state_.destination != kText || state_.skip) return;
  if (kind == LRT_FONT) {
    int index = fontNumbers_.Find(value);
    if (index >= 0) value = index;
  }
  state_.attributes[kind] = value;
  doc_->AddChange(kind, value);
}

void LRtfReader::StoreFont() {
  fontName_[fontNameLength_] = 0;
  int index = fontNumbers_.Add(fontNumber_);
  if (index >= 0 && doc_->SetFontName(index, fontNameLength_ ? fontName_ : L"Arial") &&
      (static_cast<uint32_t>(index) < codePages_.count || codePages_.SetCount(index + 1)))
    codePages_[index] = fontCodePage_;
  fontNameLength_ = 0;
  fontCodePage_ = 0;
  if (fontNumber_ < INT32_MAX) ++fontNumber_;
}

void LRtfReader::Emit(wchar_t unit) {
  // A NUL would end the text for every reader of the RTF written from it.
  if (state_.skip || unit == 0) return;
  switch (state_.destination) {
    case kText:
      // A paragraph break is one LF, as \par reads and the writer writes it.
      doc_->text.AppendChar(unit == 13 ? 10 : unit);
      break;
    case kFontTable:
      if (unit == L';') {
        StoreFont();
      } else if (fontNameLength_ < L_TEXT_BUFFER - 1) {
        fontName_[fontNameLength_++] = unit;
      }
      break;
    case kColorTable:
      if (unit == L';') {
        doc_->SetColor(colorIndex_, color_);
        if (colorIndex_ < L_RICH_TEXT_MAX_FONTS) ++colorIndex_;
        color_ = 0;
      }
      break;
    default:
      break;
  }
}

void LRtfReader::EmitBytes(const char* bytes, int n, int codePage) {
  wchar_t units[kHexBuffer];
  int count = MultiByteToWideChar(codePage, 0, bytes, n, units, kHexBuffer);
  for (int i = 0; i < count; ++i) Emit(units[i]);
}

void LRtfReader::FlushHex() {
  if (hexCount_) EmitBytes(hexBytes_, hexCount_, CurrentCodePage());
  hexCount_ = 0;
}

void LRtfReader::Word(const char* word, bool hasNumber, int32_t number) {
  struct Attribute {
    const char* word;
    int kind;
    int32_t fallback;
  };
  static const Attribute attributes[] = {{"f", LRT_FONT, 0},      {"fs", LRT_SIZE, 10},
                                         {"cf", LRT_COLOR, 0},    {"b", LRT_BOLD, 1},
                                         {"i", LRT_ITALIC, 1},    {"ul", LRT_UNDERLINE, 1}};
  if (state_.destination == kFontTable) {
    if (std::strcmp(word, "f") == 0) {
      if (hasNumber && number >= 0) {
        fontNumber_ = number;
        fontNameLength_ = 0;
      }
      return;
    }
    if (std::strcmp(word, "fcharset") == 0) {
      fontCodePage_ = RtfCharsetToCodePage(number);
      return;
    }
  }
  for (const Attribute& a : attributes)
    if (std::strcmp(word, a.word) == 0) {
      SetAttribute(a.kind, hasNumber ? number : a.fallback);
      return;
    }
  struct Unit {
    const char* word;
    wchar_t unit;
  };
  static const Unit units[] = {{"par", 10},         {"line", 10},        {"tab", 9},
                               {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C},
                               {"rdblquote", 0x201D}};
  for (const Unit& u : units)
    if (std::strcmp(word, u.word) == 0) {
      Emit(u.unit);
      return;
    }
  if (std::strcmp(word, "ulnone") == 0) {
    SetAttribute(LRT_UNDERLINE, 0);
  } else if (std::strcmp(word, "u") == 0) {
    Emit(static_cast<wchar_t>(static_cast<uint32_t>(number) & 0xFFFF));
    fallbackLeft_ = state_.fallback;
  } else if (std::strcmp(word, "uc") == 0) {
    state_.fallback = ClampInt(number, 0, 16);
  } else if (std::strcmp(word, "fonttbl") == 0) {
    state_.destination = kFontTable;
  } else if (std::strcmp(word, "colortbl") == 0) {
    state_.destination = kColorTable;
  } else if (std::strcmp(word, "stylesheet") == 0) {
    state_.destination = kSkipped;
  } else if (std::strcmp(word, "pict") == 0) {
    state_.skip = true;
  } else if (std::strcmp(word, "red") == 0) {
    color_ = (color_ & 0xFFFF00) | (static_cast<uint32_t>(number) & 0xFF);
  } else if (std::strcmp(word, "green") == 0) {
    color_ = (color_ & 0xFF00FF) | ((static_cast<uint32_t>(number) & 0xFF) << 8);
  } else if (std::strcmp(word, "blue") == 0) {
    color_ = (color_ & 0x00FFFF) | ((static_cast<uint32_t>(number) & 0xFF) << 16);
  }
}

// After the backslash: a control word with its number, or a control symbol.
bool LRtfReader::Control(const char** cursor) {
  const char* p = *cursor;
  if (!*p) return false;
  if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
    char word[32];
    int n = 0;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
      if (n >= 29) return false;
      word[n++] = *p++;
    }
    word[n] = 0;
    bool hasNumber = false;
    int32_t number = 0;
    if (std::strcmp(word, "deff") == 0 && p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
      // Written before the writer ended the word: "\deff0" and then text
      // that starts with a digit. No RTF number starts with 0.
      *cursor = p + 1;
      return true;
    }
    if (*p == '-' || (*p >= '0' && *p <= '9')) {
      char digits[24];
      int d = 0;
      while (d < 20 && (p[0] == '-' ? d == 0 : (*p >= '0' && *p <= '9'))) digits[d++] = *p++;
      digits[d] = 0;
      if (*p >= '0' && *p <= '9') {
        hasNumber = false;  // too long: the rest of the digits is text
      } else {
        hasNumber = d > (digits[0] == '-' ? 1 : 0);
        number = static_cast<int32_t>(ParseInt64A(digits));
      }
    }
    if (*p == ' ') ++p;
    *cursor = p;
    Word(word, hasNumber, number);
    return true;
  }
  char symbol = *p++;
  *cursor = p;
  switch (symbol) {
    case '\'':
      hexPending_ = true;
      hexDigits_ = 0;
      hexValue_ = 0;
      hexDropped_ = fallbackLeft_ > 0;
      if (hexDropped_) --fallbackLeft_;
      break;
    case '{':
    case '}':
    case '\\':
      if (fallbackLeft_ > 0)
        --fallbackLeft_;
      else
        Emit(static_cast<wchar_t>(symbol));
      break;
    case '*':
      state_.destination = kSkipped;
      break;
    case '\n':
      Emit(10);
      break;
    case '\r':
      Emit(13);
      break;
    default:
      break;
  }
  return true;
}

bool LRtfReader::Parse(const char* p) {
  while (*p) {
    char c = *p;
    if (c == '\n' || c == '\r') {
      ++p;
      continue;
    }
    if (hexPending_) {
      int v = HexDigitValue(static_cast<unsigned char>(c));
      if (v < 0) return false;
      ++p;
      hexValue_ = hexValue_ * 16 + v;
      if (++hexDigits_ < 2) continue;
      hexPending_ = false;
      if (!hexDropped_) {
        if (hexCount_ == kHexBuffer) FlushHex();
        hexBytes_[hexCount_++] = static_cast<char>(hexValue_);
      }
      // A run of escapes is converted as one byte sequence.
      if (!(p[0] == '\\' && p[1] == '\'')) FlushHex();
      continue;
    }
    ++p;
    if (c == '{') {
      if (!Push()) return false;
    } else if (c == '}') {
      if (!Pop()) return false;
    } else if (c == '\\') {
      if (!Control(&p)) return false;
    } else if (fallbackLeft_ > 0) {
      --fallbackLeft_;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      Emit(static_cast<wchar_t>(c));
    } else {
      // Bytes outside ASCII: UTF-8 when they form it, else the font's code page.
      const char* start = p - 1;
      while (static_cast<unsigned char>(*p) >= 0x80 && p - start < kHexBuffer) ++p;
      int n = static_cast<int>(p - start);
      if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, start, n, nullptr, 0) > 0)
        EmitBytes(start, n, CP_UTF8);
      else
        EmitBytes(start, n, CurrentCodePage());
    }
  }
  return !hexPending_;
}

}  // namespace

bool ParseRtf(const char* rtf, LRichText* document) {
  if (!rtf || !document) return false;
  LRtfReader reader(document);
  return reader.Parse(rtf);
}
