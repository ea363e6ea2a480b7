// A small, forgiving XML reader: an XML text becomes a tree of LXmlNode
// elements with their attributes, text runs and children. It does not
// validate: comments, the DOCTYPE declaration, CDATA sections and processing
// instructions become nodes named "!--", "!DOCTYPE", "![CDATA[" and by their
// target ("?xml"); the five predefined entities and numeric character
// references are decoded. The first problem met is recorded as one error
// text "Ln %d, Col %d: %s"; the tree built so far is kept.
//
// Elements nested deeper than L_XML_MAX_DEPTH levels are refused with an
// error and end the parse, so hostile input cannot exhaust the stack.
#pragma once

#include "gen/LResult.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

#include <cstdint>

class LCancelCheck;

constexpr int L_XML_MAX_DEPTH = 256;

// The reading state of one parse.
struct LXmlCursor {
  const wchar_t* text = L"";
  int position = 0;
  int line = 1;
  int column = 1;
  wchar_t error[L_TEXT_BUFFER] = L"";
  LCancelCheck* check = nullptr;  // optional

  // Parse state: characters read since the last cancel check, the element
  // depth, and whether the whole parse must stop (cancelled, too deep).
  int sinceCheck = 0;
  int depth = 0;
  bool stop = false;
  // Scratch for names, so that nested elements do not each hold one.
  wchar_t name[L_TEXT_BUFFER] = L"";

  LXmlCursor() = default;
  explicit LXmlCursor(const wchar_t* source, LCancelCheck* cancel = nullptr)
      : text(source ? source : L""), check(cancel) {}

  // The character at the position (CR as LF), without advancing.
  wchar_t Peek() const;
  // The character at the position, advancing past it: 0 at the end (no
  // advance); CR, LF, CR LF and LF CR are one line break, returned as LF.
  wchar_t Next();
  // Records "Ln %d, Col %d: <message>" when no error was recorded yet.
  void SetError(const wchar_t* format, ...);
};

class LXmlNode {
 public:
  LXmlNode* next = nullptr;
  uint8_t preserveSpace = 0;
  LStringMap attributes;
  LXmlNode* firstChild = nullptr;
  LXmlNode* lastChild = nullptr;  // the last of the children, so that appending does not walk them
  wchar_t* name = nullptr;  // null for text nodes and the document root
  wchar_t* text = nullptr;  // text of a text node, null for elements

  LXmlNode() = default;
  // Deep copy (the copy's next link is null). A copy that ran out of memory
  // misses the parts it could not allocate.
  LXmlNode(const LXmlNode& other);
  LXmlNode& operator=(const LXmlNode& other) {
    Assign(other);
    return *this;
  }
  ~LXmlNode();

  // Replaces everything but the next link by a deep copy; false when some
  // part could not be allocated.
  bool Assign(const LXmlNode& other);
  // Appends deep copies of the other node's children; false on lack of memory.
  bool CopyChildren(const LXmlNode& other);
  // Frees children, attributes, name and text.
  void Clear();

  // Parses element content from the cursor up to this element's end tag (or
  // the end of the text for a node without name) and appends the children.
  void ParseChildren(LXmlCursor& cursor);
  // Builds this element, whose start-tag name (`elementName`) has just been
  // read and was ended by `end` (the character now at the cursor).
  void ParseElement(wchar_t end, const wchar_t* elementName, LXmlCursor& cursor, uint8_t preserve);

  // The node's text, else the text of its first child, else "".
  const wchar_t* GetText() const;
  // The first child whose name equals the text (ordinal), or null.
  LXmlNode* FindChild(const wchar_t* childName) const;
  LXmlNode* FindChildByCursor(const wchar_t* childName) const;
  // Appends a text node holding a copy of the text and this node's
  // preserve-space value; null when out of memory.
  LXmlNode* AppendTextChild(const wchar_t* childText);
  // Appends a node (taking it over) at the end of the children.
  void AppendChild(LXmlNode* child);

  // Parses an in-memory text into the node (preserve space 1, no cancel
  // check). The error text (260 units, "" when none) is written to error.
  static void ParseText(wchar_t* error, LXmlNode* node, const wchar_t* source);
};

// Visits the children of a node that have a given name, in order:
//   LXmlChildIterator it;
//   for (bool more = it.Begin(node, L"g"); more; more = it.Next()) use(it.node);
class LXmlChildIterator {
 public:
  LXmlNode* node = nullptr;
  bool Begin(const LXmlNode* parent, const wchar_t* childName);
  bool Next();

 private:
  const wchar_t* name_ = nullptr;
};

// Loads an XML file into root (emptied first, preserve space 1) with a
// never-cancelling check; true when the text was read (the error text may
// still report a syntax problem), false when the file could not be loaded
// (the error text says why). error holds 260 units.
bool LoadXmlFile(const wchar_t* path, LXmlNode* root, wchar_t* error);
// The full operation into the caller's root: L_DONE when read (the error
// text may report a syntax problem), L_FAILED when the file cannot be loaded.
void LoadXmlFileCancellable(const wchar_t* path, LCancelCheck& check, LXmlNode* root, LResult* result, wchar_t* error);
// LoadXmlFile's messages and parse into the node without emptying it first.
void LoadXmlFileSimple(wchar_t* error, LXmlNode* node, const wchar_t* path);

namespace lxml_detail {
// Whether a file of that size may be read with that much memory available.
bool FileFitsMemory(uint64_t fileSize, uint64_t available);
}
