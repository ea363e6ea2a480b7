/*
 * Parses XML text into a tree of nodes in one forward pass. ParseChildren reads the text and tags
 * inside one element and gives each opening tag to ParseElement, which reads the attributes and
 * calls ParseChildren again for the content, so the two recurse down the tree. One cursor is
 * shared by all levels and carries the position, the first error, a scratch name, the depth and
 * the stop flag. Syntax errors are recorded and the parse goes on, while stop unwinds every level.
 * The file loaders check existence, size and cancellation before they parse.
 */
#include "gen/LXml.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LHexDigits.h"
#include "gen/LMemory.h"
#include "gen/LTextFile.h"
#include "gen/LTextFormat.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Characters read between two questions to the cancel check.
constexpr int kCheckInterval = 512;
// Characters an entity name may hold before its ';'.
constexpr int kMaxEntityLength = 23;

const wchar_t kEntityError[] =
    L"Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the '&' with "
    L"'&amp;' or add a ';' at the end of the control string.";
const wchar_t kEofError[] =
    L"(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element properly.";

// The copy comes from malloc, since nodes release their name and text with free. Null comes back
// both for a null source and when memory runs out, so callers test the source to tell the two
// apart.
wchar_t* CopyText(const wchar_t* text) {
  if (!text) return nullptr;
  const size_t n = wcslen(text) + 1;
  wchar_t* copy = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
  if (copy) memcpy(copy, text, n * sizeof(wchar_t));
  return copy;
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

// A text run that grows geometrically from 32 units; a failed growth drops
// the unit (the parse goes on).
class TextRun {
 public:
  ~TextRun() { free(data_); }
  void Add(wchar_t unit) {
    // One unit is kept free for the terminator: with a capacity of 32 the 32nd character already
    // makes the run grow to 64.
    if (length_ + 1 >= capacity_) {
      const int wanted = capacity_ ? capacity_ * 2 : 32;
      wchar_t* grown = static_cast<wchar_t*>(realloc(data_, size_t(wanted) * sizeof(wchar_t)));
      if (!grown) return;
      data_ = grown;
      capacity_ = wanted;
    }
    data_[length_++] = unit;
    data_[length_] = 0;
  }
  void Add(const wchar_t* units, int n) {
    for (int i = 0; i < n; i++) Add(units[i]);
  }
  int Length() const { return length_; }
  wchar_t* Data() { return data_; }
  // Removes the last n units.
  void Cut(int n) {
    length_ = n < length_ ? length_ - n : 0;
    if (data_) data_[length_] = 0;
  }
  // Hands the text to a node as its text child (trimmed of codes below 32
  // when space is not preserved; an empty run adds nothing) and empties the
  // run.
  void FlushTo(LXmlNode* node, bool keepEmpty) {
    wchar_t* begin = data_;
    int n = length_;
    if (begin && !node->preserveSpace) {
      // Only codes below 32 are trimmed. A space is code 32, so it stays and also shields any line
      // break behind it.
      while (n > 0 && unsigned(*begin) < 32) {
        begin++;
        n--;
      }
      while (n > 0 && unsigned(begin[n - 1]) < 32) n--;
    }
    if (n > 0 || keepEmpty) {
      // The text is cut in place by a temporary terminator. begin[n] lies inside the buffer even
      // at its end, because Add keeps room for the final zero.
      wchar_t saved = 0;
      if (begin) {
        saved = begin[n];
        begin[n] = 0;
      }
      node->AppendTextChild(begin ? begin : L"");
      if (begin) begin[n] = saved;
    }
    length_ = 0;
    if (data_) data_[0] = 0;
  }

 private:
  wchar_t* data_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;
};

// Decodes the entity whose '&' was just read into up to two units; returns
// the count (0 when it decodes to nothing).
int DecodeXmlEntity(LXmlCursor& cursor, wchar_t* out) {
  wchar_t entity[kMaxEntityLength + 1];
  int n = 0;
  for (;;) {
    const wchar_t c = cursor.Peek();
    if (c == L';') {
      cursor.Next();
      break;
    }
    // A carriage return needs no test of its own, because Peek shows it as a line feed. The
    // stopping character is left unread; the characters already taken are dropped and the parse
    // goes on after them.
    if (c == 0 || c == L'\t' || c == L'\n' || c == L' ' || n >= kMaxEntityLength) {
      cursor.SetError(L"%s", kEntityError);
      return 0;
    }
    entity[n++] = cursor.Next();
  }
  entity[n] = 0;
  if (!wcscmp(entity, L"amp")) return out[0] = L'&', 1;
  if (!wcscmp(entity, L"lt")) return out[0] = L'<', 1;
  if (!wcscmp(entity, L"gt")) return out[0] = L'>', 1;
  if (!wcscmp(entity, L"quot")) return out[0] = L'"', 1;
  if (!wcscmp(entity, L"apos")) return out[0] = L'\'', 1;
  // A named entity other than the five above leaves just an ampersand; its name is dropped.
  if (entity[0] != L'#') return out[0] = L'&', 1;

  // Numeric reference; values are capped just above the last code point.
  constexpr uint32_t kBeyond = 0x110000;
  uint32_t value = 0;
  if (entity[1] == L'x') {
    for (const wchar_t* p = entity + 2; *p; p++) {
      const int digit = HexDigitValue(*p);
      // Characters that are no hex digits are skipped, while the decimal loop below stops at the
      // first one that is no digit. "&#x41;" gives 4 * 16 + 1 = 65, the letter A.
      if (digit < 0) continue;
      value = value * 16 + uint32_t(digit);
      // Capping in every round keeps the next product within 32 bits, so a long row of digits
      // cannot wrap round to a valid code.
      if (value >= kBeyond) value = kBeyond;
    }
  } else {
    const wchar_t* p = entity + 1;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    for (; *p >= L'0' && *p <= L'9'; p++) {
      value = value * 10 + uint32_t(*p - L'0');
      if (value >= kBeyond) value = kBeyond;
    }
    // A minus sign makes the reference decode to nothing, like "&#0;"; a plus sign is just
    // skipped.
    if (negative) value = 0;
  }
  if (value == 0 || value >= kBeyond) return 0;
  return EncodeUtf16(value, out);
}

bool IsNameStop(wchar_t c) {
  return c == 0 || c == L'\t' || c == L'\n' || c == L' ' || c == L'/' || c == L'=' || c == L'>';
}

// Reads a name into dst (260 units, at most 259 kept), leaving the cursor on
// the character that ended it. Returns the length kept.
int ReadXmlName(LXmlCursor& cursor, wchar_t* dst) {
  LFixedText out(dst, L_TEXT_BUFFER);
  wchar_t quote = 0;
  for (;;) {
    const wchar_t c = cursor.Peek();
    // Inside quotes only the closing quote or the end of the text matters, so a quoted name may
    // hold spaces, '=' or '>'. The quotes themselves are not kept.
    if (c == 0 || (!quote && IsNameStop(c))) break;
    cursor.Next();
    if (quote) {
      if (c == quote) quote = 0;
      else out.Put(c);
    } else if (c == L'"' || c == L'\'') {
      quote = c;
    } else if (c == L'&') {
      wchar_t units[2];
      const int n = DecodeXmlEntity(cursor, units);
      for (int i = 0; i < n; i++) out.Put(units[i]);
    } else {
      out.Put(c);
    }
    // The text must be terminated in every round, because the tests below read dst as a string.
    // They end the name right after a comment, DOCTYPE or CDATA opener, whose content may follow
    // without any stop character: "<!--x" must give "!--" and leave the x to ParseElement.
    out.Finish();
    if ((out.count == 3 && StartsWith(dst, L"!--")) ||
        (out.count == 8 && (StartsWith(dst, L"!DOCTYPE") || StartsWith(dst, L"![CDATA["))))
      break;
  }
  out.Finish();
  return out.count;
}

// Reads an attribute value after '='; returns the character that ended it.
wchar_t ReadXmlAttributeValue(LXmlCursor& cursor, TextRun& value) {
  if (cursor.Peek() == L' ') cursor.Next();
  wchar_t quote = 0;
  for (;;) {
    const wchar_t c = cursor.Peek();
    if (c == 0 || (!quote && IsNameStop(c))) return c;
    cursor.Next();
    if (quote) {
      // A closing quote does not end the value; only a stop character or the end of the text does.
      // Quoted and bare pieces standing side by side are thus joined: "a"'b' gives ab.
      if (c == quote) {
        quote = 0;
        continue;
      }
    } else if (c == L'"' || c == L'\'') {
      quote = c;
      continue;
    }
    if (c == L'&') {
      wchar_t units[2];
      value.Add(units, DecodeXmlEntity(cursor, units));
    } else {
      value.Add(c);
    }
  }
}

}  // namespace

// --- Cursor ------------------------------------------------------------------

wchar_t LXmlCursor::Peek() const {
  // Shows a carriage return as a line feed, as Next does, so that callers test for one kind of
  // line break only.
  const wchar_t c = text[position];
  return c == L'\r' ? L'\n' : c;
}

wchar_t LXmlCursor::Next() {
  const wchar_t c = text[position];
  if (!c) return 0;
  position++;
  sinceCheck++;
  if (c == L'\r' || c == L'\n') {
    // CR LF and LF CR count as one break and come out as a single line feed, which keeps the line
    // numbers in error messages right.
    const wchar_t pair = c == L'\r' ? L'\n' : L'\r';
    if (text[position] == pair) position++;
    line++;
    column = 1;
    return L'\n';
  }
  column++;
  return c;
}

void LXmlCursor::SetError(const wchar_t* format, ...) {
  // The first error is kept, since later ones are often its consequences. Line and column are
  // those of the cursor at the time of the call, so they point behind the text that was read.
  if (error[0]) return;
  wchar_t message[780];
  LFixedText out(message, 780);
  va_list args;
  va_start(args, format);
  FormatIntoBufferW(&out, format, args);
  va_end(args);
  out.Finish();
  FormatTextW260(error, L"Ln %d, Col %d: %s", line, column, message);
}

// --- Nodes -------------------------------------------------------------------

LXmlNode::LXmlNode(const LXmlNode& other) { Assign(other); }

LXmlNode::~LXmlNode() { Clear(); }

// Deletes the whole subtree, each child clearing its own children through its destructor. The link
// to the next child is read before the delete. preserveSpace and the node's own next link are left
// as they are.
void LXmlNode::Clear() {
  for (LXmlNode* child = firstChild; child;) {
    LXmlNode* following = child->next;
    delete child;
    child = following;
  }
  firstChild = lastChild = nullptr;
  attributes.Clear();
  free(name);
  free(text);
  name = text = nullptr;
}

// Deep copy that replaces the content but not this node's place among its siblings. After a failed
// allocation it still copies what it can and returns false. The source must not lie below this
// node, because Clear deletes those nodes first.
bool LXmlNode::Assign(const LXmlNode& other) {
  if (this == &other) return true;
  Clear();
  preserveSpace = other.preserveSpace;
  bool ok = true;
  if (other.name && !(name = CopyText(other.name))) ok = false;
  if (other.text && !(text = CopyText(other.text))) ok = false;
  LStringMapIterator it;
  for (bool more = it.Begin(other.attributes); more; more = it.Next()) {
    if (!attributes.Set(it.GetKey(), it.GetValue())) ok = false;
  }
  return CopyChildren(other) && ok;
}

bool LXmlNode::CopyChildren(const LXmlNode& other) {
  bool ok = true;
  for (const LXmlNode* child = other.firstChild; child; child = child->next) {
    LXmlNode* copy = new LXmlNode;
    if (!copy) return false;
    if (!copy->Assign(*child)) ok = false;
    AppendChild(copy);
  }
  return ok;
}

// The parent takes ownership: Clear deletes the child, so it must come from new and belong to no
// other list. Its next link is reset, so a chain handed in is cut after its first node.
void LXmlNode::AppendChild(LXmlNode* child) {
  child->next = nullptr;
  if (!firstChild) {
    firstChild = lastChild = child;
    return;
  }
  // From the last child known; only children linked by hand are walked.
  LXmlNode* tail = lastChild ? lastChild : firstChild;
  while (tail->next) tail = tail->next;
  tail->next = child;
  lastChild = child;
}

LXmlNode* LXmlNode::AppendTextChild(const wchar_t* childText) {
  LXmlNode* child = new LXmlNode;
  if (!child) return nullptr;
  child->preserveSpace = preserveSpace;
  child->text = CopyText(childText ? childText : L"");
  if (!child->text) {
    delete child;
    return nullptr;
  }
  AppendChild(child);
  return child;
}

// Never returns null. Only the first child is looked at, so for "<a><b/>x</a>" the answer is empty
// although a text follows the element b.
const wchar_t* LXmlNode::GetText() const {
  if (text) return text;
  if (firstChild && firstChild->text) return firstChild->text;
  return L"";
}

LXmlNode* LXmlNode::FindChild(const wchar_t* childName) const {
  for (LXmlNode* child = firstChild; child; child = child->next) {
    if (child->name && CompareWideStrings(child->name, childName) == 0) return child;
  }
  return nullptr;
}

LXmlNode* LXmlNode::FindChildByCursor(const wchar_t* childName) const {
  LXmlChildIterator it;
  return it.Begin(this, childName) ? it.node : nullptr;
}

void LXmlNode::ParseChildren(LXmlCursor& cursor) {
  TextRun run;
  while (!cursor.stop) {
    // The count grows in Next, so characters inside tags count as well, but the question is asked
    // only here, between two pieces of content.
    if (cursor.sinceCheck >= kCheckInterval) {
      cursor.sinceCheck = 0;
      if (cursor.check && cursor.check->IsCancelled()) {
        cursor.stop = true;
        break;
      }
    }
    const wchar_t c = cursor.Next();
    if (!c) {
      // The root has no name, so for it the end of the text is the normal end; in a named element
      // it means a missing end tag.
      if (name) cursor.SetError(kEofError, name, name);
      break;
    }
    if (c == L'&') {
      wchar_t units[2];
      run.Add(units, DecodeXmlEntity(cursor, units));
      continue;
    }
    if (c != L'<') {
      run.Add(c);
      continue;
    }
    // ReadXmlName stops at once on '/', so "</a>" gives an empty name and goes to the end tag
    // branch below. A name of at least one character opens a child.
    if (ReadXmlName(cursor, cursor.name) > 0) {
      // The text before the tag becomes a child first, which keeps text and elements in document
      // order.
      run.FlushTo(this, false);
      LXmlNode* child = new LXmlNode;
      if (!child) {
        cursor.SetError(L"Not enough memory.");
        cursor.stop = true;
        break;
      }
      // Linked before it is parsed, so a child whose parse breaks off still belongs to the tree
      // and is freed with it.
      AppendChild(child);
      child->ParseElement(cursor.Peek(), cursor.name, cursor, preserveSpace);
      continue;
    }
    if (cursor.Peek() == L'/') {
      cursor.Next();
      const wchar_t* endName = cursor.name;
      // Overwrites the shared scratch name. The element's own name is a copy, so the two can be
      // compared.
      ReadXmlName(cursor, cursor.name);
      if (!name) {
        cursor.SetError(L"Misplaced </%s> which does not match a <%s>.", endName, endName);
      } else if (CompareWideStrings(name, endName) != 0) {
        cursor.SetError(
            L"Element <%s> should be terminated with </%s>, was with %s. Check you have terminated your "
            L"element properly.",
            name, name, endName);
      }
      // Right or wrong, the end tag closes the current element: "<a></b>" records an error and
      // goes on behind the '>' in the parent of a. At the root it ends the parse.
      wchar_t skipped = cursor.Next();
      while (skipped && skipped != L'>') skipped = cursor.Next();
      if (!skipped) cursor.SetError(L"Tag </%s> does not have a closing '>'", endName);
      break;
    }
    cursor.SetError(L"Misplaced < without name. Use &lt; instead of < if appropriate.");
    break;
  }
  run.FlushTo(this, false);
}

void LXmlNode::ParseElement(wchar_t end, const wchar_t* elementName, LXmlCursor& cursor, uint8_t preserve) {
  (void)end;
  preserveSpace = preserve;
  free(name);
  // Copied before anything else is read, because elementName is the cursor's scratch buffer, which
  // the attribute names reuse.
  name = CopyText(elementName);
  if (!name) {
    cursor.SetError(L"Not enough memory.");
    cursor.stop = true;
    return;
  }

  if (name[0] == L'!') {
    // Comment, CDATA section, DOCTYPE (or another declaration): the content
    // up to its end marker becomes one text child.
    const bool comment = !wcscmp(name, L"!--");
    const bool cdata = !wcscmp(name, L"![CDATA[");
    TextRun content;
    int brackets = 0;
    for (;;) {
      const wchar_t c = cursor.Next();
      if (!c) {
        cursor.SetError(kEofError, name, name);
        break;
      }
      if (comment || cdata) {
        const int n = content.Length();
        const wchar_t closer = comment ? L'-' : L']';
        // The closers are already in the content when '>' arrives: for "<!--a-->" it holds "a--",
        // and cutting two units leaves "a".
        if (c == L'>' && n >= 2 && content.Data()[n - 1] == closer && content.Data()[n - 2] == closer) {
          content.Cut(2);
          break;
        }
      } else if (c == L'[') {
        // A '>' inside the square brackets of a DOCTYPE belongs to an inner declaration and must
        // not end the outer one.
        brackets++;
      } else if (c == L']') {
        if (brackets > 0) brackets--;
      } else if (c == L'>' && brackets == 0) {
        break;
      }
      content.Add(c);
    }
    // Kept even when empty, so "<!---->" still gets its text child.
    content.FlushTo(this, true);
    return;
  }

  bool empty = false;
  TextRun value;
  // The name of this element is copied, so the cursor's scratch is free.
  wchar_t* attributeName = cursor.name;
  for (;;) {
    const wchar_t c = cursor.Peek();
    if (!c) {
      cursor.SetError(L"Tag <%s> does not have a closing '>'", name);
      return;
    }
    if (c == L'>') {
      cursor.Next();
      break;
    }
    if (c == L'/' || c == L'\t' || c == L'\n' || c == L' ') {
      if (c == L'/') empty = true;
      cursor.Next();
      continue;
    }
    const int nameStart = cursor.position;
    ReadXmlName(cursor, attributeName);
    // Allows one space before '='. Looking one unit ahead stays inside the text, since the current
    // unit is a space and not the terminator.
    if (cursor.Peek() == L' ' && cursor.text[cursor.position + 1] == L'=') cursor.Next();
    // Empties the run but keeps its buffer. An attribute without '=' is therefore stored with an
    // empty value.
    value.Cut(value.Length());
    if (cursor.Peek() == L'=') {
      cursor.Next();
      // In <?xml version="1.0"?> the '?' follows the closing quote directly and is read into the
      // value, giving "1.0?"; it is taken off again here.
      if (ReadXmlAttributeValue(cursor, value) == L'>' && value.Length() > 0 &&
          value.Data()[value.Length() - 1] == L'?')
        value.Cut(1);
    }
    if (!attributeName[0]) {
      // A name that decodes to nothing ("", &#0;) drops the attribute with
      // its value; the character after it (maybe the tag's '>') is read as
      // usual. Only a character that starts no name at all is stepped over,
      // so that the loop always moves on.
      if (cursor.position == nameStart) cursor.Next();
      continue;
    }
    // Not stored as an attribute. Its presence alone turns preserving on, for this element and for
    // those below, which inherit the flag.
    if (!_wcsicmp(attributeName, L"xml:space")) {
      preserveSpace = 1;
    } else if (!attributes.Set(attributeName, value.Data() ? value.Data() : L"")) {
      cursor.SetError(L"Not enough memory.");
      cursor.stop = true;
      return;
    }
  }

  if (empty || name[0] == L'?') return;
  // Each level of nesting costs two stack frames here, and Clear and Assign recurse as well, so
  // the depth has to be bounded.
  if (cursor.depth >= L_XML_MAX_DEPTH) {
    cursor.SetError(L"Elements are nested more than %d levels deep.", L_XML_MAX_DEPTH);
    cursor.stop = true;
    return;
  }
  cursor.depth++;
  ParseChildren(cursor);
  cursor.depth--;
}

// The node is not cleared, so the parsed nodes come after any children it already has. The error
// buffer is emptied when the parse finds nothing wrong.
void LXmlNode::ParseText(wchar_t* error, LXmlNode* node, const wchar_t* source) {
  node->preserveSpace = 1;
  LXmlCursor* cursor = new LXmlCursor(source);
  if (!cursor) {
    CopyStringBoundedW260(L"Not enough memory.", error);
    return;
  }
  node->ParseChildren(*cursor);
  CopyStringBoundedW260(cursor->error, error);
  delete cursor;
}

// --- Child iterator ----------------------------------------------------------

bool LXmlChildIterator::Begin(const LXmlNode* parent, const wchar_t* childName) {
  name_ = childName;
  node = parent ? parent->firstChild : nullptr;
  while (node && !(node->name && CompareWideStrings(node->name, name_) == 0)) node = node->next;
  return node != nullptr;
}

bool LXmlChildIterator::Next() {
  if (node) node = node->next;
  while (node && !(node->name && CompareWideStrings(node->name, name_) == 0)) node = node->next;
  return node != nullptr;
}

// --- Files -------------------------------------------------------------------

bool lxml_detail::FileFitsMemory(uint64_t fileSize, uint64_t available) {
  // The text and its tree are allowed for with twenty times the file size: a 10 MB file needs more
  // than 200 MB available. The first test keeps the product below 4 GB, as 214748364 * 20 =
  // 4294967280.
  return fileSize < 214748365 && fileSize * 20 < available;
}

namespace {

// Loads and parses; L_FAILED when the file is not loaded.
LResult LoadInto(const wchar_t* path, LCancelCheck* check, LXmlNode* root, wchar_t* error) {
  error[0] = 0;
  if (!path || !PathExists(path)) {
    FormatTextW260(error, L"File does not exist: %s", path);
    return L_FAILED;
  }
  if (!lxml_detail::FileFitsMemory(GetFileSizeByName(path), GetAvailableMemory())) {
    FormatTextW260(error, L"Not enough memory available to load %s", path);
    return L_FAILED;
  }
  if (check && check->IsCancelled()) return L_CANCELLED;
  LString text;
  if (!ReadTextFile(path, &text)) {
    FormatTextW260(error, L"Cannot open xml file: %s", path);
    return L_FAILED;
  }
  LXmlCursor* cursor = new LXmlCursor(text.Text(), check);
  if (!cursor) {
    FormatTextW260(error, L"Not enough memory available to load %s", path);
    return L_FAILED;
  }
  root->ParseChildren(*cursor);
  CopyStringBoundedW260(cursor->error, error);
  delete cursor;
  // A parse that met syntax errors still counts as L_DONE, and the message in error is the only
  // sign of them. After a cancellation root may hold part of the tree.
  return check && check->IsCancelled() ? L_CANCELLED : L_DONE;
}

}  // namespace

void LoadXmlFileCancellable(const wchar_t* path, LCancelCheck& check, LXmlNode* root, LResult* result, wchar_t* error) {
  *result = LoadInto(path, &check, root, error);
}

// Replaces whatever root held. True means that the file was read and parsed to its end or to an
// error, so callers who need well-formed input must look at error too.
bool LoadXmlFile(const wchar_t* path, LXmlNode* root, wchar_t* error) {
  root->Clear();
  root->preserveSpace = 1;
  LNeverCancel never;
  LResult result = L_FAILED;
  LoadXmlFileCancellable(path, never, root, &result, error);
  return result == L_DONE;
}

// Adds to the node without clearing it. The result code is dropped, so the caller learns of a
// failure through error alone.
void LoadXmlFileSimple(wchar_t* error, LXmlNode* node, const wchar_t* path) {
  node->preserveSpace = 1;
  LoadInto(path, nullptr, node, error);
}
