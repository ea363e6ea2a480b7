/*
 * Turns SVG text into the records of an LSvgDocument. ReadFile or ReadMemory must run first to
 * fill the node tree under root; BuildDocument then takes the size from the header and walks the
 * tree. The walk pushes a style frame for a child, lets Dispatch choose a handler by element name,
 * and pops the frame again. Attributes, style declarations and class rules end in SetAttribute,
 * which writes to the top frame. Failures that a handler cannot return wait in pending_, while
 * Spend holds the memory used against a budget derived from the source size.
 */
#include "image/svg/LSvgParser.h"

#include "LSvgParserInternal.h"
#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"
#include "gen/LStream.h"
#include "gen/LTextFormat.h"
#include "image/LImageFile.h"
#include "image/svg/LSvgPathData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>

// The target must have room for L_SVG_SHORT_TEXT units. Longer text is cut to leave space for the
// zero, and an end at or before the start gives an empty string.
void SvgCopyShort(wchar_t* target, const wchar_t* start, const wchar_t* end) {
  size_t n = end > start ? size_t(end - start) : 0;
  if (n > size_t(L_SVG_SHORT_TEXT - 1)) n = L_SVG_SHORT_TEXT - 1;
  if (n) wmemcpy(target, start, n);
  target[n] = 0;
}

// A parser has one source, and the reading method must match it: ReadFile for this constructor,
// ReadMemory for the other.
LSvgParser::LSvgParser(LFileReadStream* source) : fileSource(source) { root.preserveSpace = 1; }
LSvgParser::LSvgParser(LMemoryReadStream* source) : memorySource(source) { root.preserveSpace = 1; }

LSvgParser::~LSvgParser() {
  while (top) LSvgStyle::Pop(&top);
}

// Ids.

namespace {

// Equal ids give equal hashes, and case matters. The product is meant to wrap at 32 bits. The id
// must not be null; Find and Add test that before they call.
uint32_t HashId(const wchar_t* id) {
  uint32_t h = 2166136261u;  // FNV-1a over the code units
  for (; *id; id++) h = (h ^ uint32_t(*id)) * 16777619u;
  return h;
}

}  // namespace

// Rebuilds the slots from the entries. With 40 entries the loop looks for at least 82 and stops at
// 128.
bool LSvgIdTable::Grow() {
  // Twice the entries to come, in a power of two; a failed allocation leaves
  // no slots, and the next Add starts again from the entries.
  uint64_t size = 64;
  while (size < (uint64_t(entries_.count) + 1) * 2) size *= 2;
  if (size > UINT32_MAX || !slots_.ResetCapacity(uint32_t(size)) || !slots_.SetCount(uint32_t(size))) return false;
  for (uint32_t i = 0; i < entries_.count; i++) {
    // The size is a power of two, so the mask does the work of a remainder.
    const uint32_t mask = uint32_t(size - 1);
    uint32_t slot = entries_[i].hash & mask;
    while (slots_[slot]) slot = (slot + 1) & mask;
    // Slots hold the entry's index plus one, which leaves 0 to mean a free slot.
    slots_[slot] = i + 1;
  }
  return true;
}

// Probes from the hashed slot until a free one shows up. The search ends because Add keeps at
// least half the slots free.
const LSvgIdTable::Entry* LSvgIdTable::Find(const wchar_t* id) const {
  if (!id || !slots_.count) return nullptr;
  const uint32_t hash = HashId(id);
  const uint32_t mask = slots_.count - 1;
  for (uint32_t slot = hash & mask; slots_[slot]; slot = (slot + 1) & mask) {
    const Entry& e = entries_[slots_[slot] - 1];
    // The stored hash is compared first, so the text is compared only when the two hashes agree.
    if (e.hash == hash && !wcscmp(e.id, id)) return &e;
  }
  return nullptr;
}

// The first element to register an id keeps it. Elements read again through a reference register
// again, and this refusal makes that harmless. With 64 slots the 33rd entry needs 66, so the table
// grows to 128 before it goes in.
bool LSvgIdTable::Add(const wchar_t* id, const LXmlNode* element) {
  if (!id || Find(id)) return false;
  // At most half the slots in use, so that probes stay short.
  if (uint64_t(entries_.count + 1) * 2 > slots_.count && !Grow()) return false;
  const Entry entry{id, element, HashId(id)};
  if (!entries_.PushBack(entry)) {
    slots_.Free();  // the entries went with the failed block
    return false;
  }
  const uint32_t mask = slots_.count - 1;
  uint32_t slot = entry.hash & mask;
  while (slots_[slot]) slot = (slot + 1) & mask;
  // The count after the push is the new entry's index plus one.
  slots_[slot] = entries_.count;
  return true;
}

// Reading.

namespace {

// Reads every byte of a stream into a zero-terminated block.
template <typename Stream>
bool ReadAllBytes(Stream* stream, LArray<char>* bytes) {
  if (!stream) return false;
  const uint64_t size = stream->Size();
  // One byte more than the size is allocated, and that sum must still fit in 32 bits.
  if (size >= uint64_t(UINT32_MAX - 1)) return false;
  if (!bytes->SetCountDiscarding(uint32_t(size) + 1)) return false;
  stream->SeekTo(0);
  size_t done = 0;
  while (done < size) {
    const size_t n = stream->Read(bytes->data + done, size_t(size) - done);
    // A read of nothing ends the loop even before the stated size is reached; the zero then goes
    // after the bytes that did arrive.
    if (!n) break;
    done += n;
  }
  bytes->data[done] = 0;
  return true;
}

}  // namespace

void LSvgParser::ReadText(const wchar_t* text) {
  // Callers that pass text directly have set no source size, so its length in code units serves
  // for the memory budget. ReadSource sets the size in bytes beforehand, and that figure is kept.
  if (!sourceBytes && text) sourceBytes = wcslen(text);
  wchar_t error[L_TEXT_BUFFER] = L"";
  LXmlNode::ParseText(error, &root, text ? text : L"");
}

template <typename Stream>
static void ReadSource(LSvgParser* parser, Stream* stream, LResult* status, LCancelCheck& check) {
  LArray<char> bytes;
  LString text;
  if (ReadAllBytes(stream, &bytes)) {
    parser->sourceBytes = strlen(bytes.data);
    const char* start = bytes.data;
    // Skips a UTF-8 byte order mark, which would otherwise stand before the first tag. The count
    // includes the closing zero, so 4 means at least three bytes of text.
    if (bytes.count >= 4 && (uint8_t)start[0] == 0xEF && (uint8_t)start[1] == 0xBB && (uint8_t)start[2] == 0xBF)
      start += 3;
    text.AssignUtf8(start);
  }
  // The last chance to stop before the parse, which is given no check of its own.
  if (check.IsCancelled()) {
    *status = L_CANCELLED;
    return;
  }
  parser->ReadText(text.Text());
  *status = L_DONE;
}

void LSvgParser::ReadFile(LResult* status, LCancelCheck& check) { ReadSource(this, fileSource, status, check); }
void LSvgParser::ReadMemory(LResult* status, LCancelCheck& check) { ReadSource(this, memorySource, status, check); }

// Building.

bool LSvgParser::Push() { return LSvgStyle::Push(&top); }
void LSvgParser::Pop() { LSvgStyle::Pop(&top); }

// Builds into a document that may already hold records; those made here are added after them. The
// status is L_DONE only if the walk returned 0, nothing is pending and the budget held.
void LSvgParser::BuildDocument(LResult* status, LSvgDocument* target, LCancelCheck& check) {
  if (!target) {
    *status = L_FAILED;
    return;
  }
  document = target;
  budget_ = SvgMemoryBudget(sourceBytes);
  // Marks where this load begins, so that going over budget removes its own records and no older
  // ones.
  LSvgElement* before = target->last;
  LSvgClip* clipsBefore = target->clips;
  // The header is read ahead of the walk so that size and view box are known before any child is
  // handled.
  if (!sizeValid) ReadHeader();
  cancel = &check;
  int result = WalkChildren(root);
  // The check belongs to the caller and must not be held after this call.
  cancel = nullptr;
  // A record still waiting to be charged is paid for now, before the budget is tested, or the last
  // one would go uncounted.
  if (unpaid_) Spend(SvgRecordBytes(*unpaid_));
  unpaid_ = nullptr;
  if (overBudget_) {
    // What was made is the problem: it goes, and the load is refused.
    DropRecordsAfter(before, clipsBefore);
    check.ReportError(L"The SVG drawing needs more memory than a file of its size may take; it was not loaded.");
    result = 2;
  }
  // Picks up a failure that was noted where no result could be returned, such as a clip path met
  // in SetAttribute.
  if (result == 0 && pending_) result = pending_;
  if (result == 0) FinishDocument();
  *status = LResult(result);
}

uint64_t SvgMemoryBudget(uint64_t fileBytes) {
  // Tested by division, since the product itself could overflow; a source that large gets the
  // highest budget there is.
  if (fileBytes > (UINT64_MAX - L_SVG_BASE_BYTES) / L_SVG_BYTES_PER_FILE_BYTE) return UINT64_MAX;
  return fileBytes * L_SVG_BYTES_PER_FILE_BYTE + L_SVG_BASE_BYTES;
}

// Adds without wrapping, as a wrapped sum would look small again and pass. A refusal is also kept
// in overBudget_ and pending_, so callers that ignore the answer still cause the load to fail.
bool LSvgParser::Spend(uint64_t bytes) {
  spent_ = bytes > UINT64_MAX - spent_ ? UINT64_MAX : spent_ + bytes;
  if (spent_ <= budget_) return true;
  overBudget_ = true;
  pending_ = 2;
  return false;
}

// Elements are appended at the end of their list and clips put at the head of theirs, so one is
// cut behind the old last element and the other emptied down to the old head. A null last or clips
// means the list was empty before, and all of it goes.
void LSvgParser::DropRecordsAfter(LSvgElement* last, LSvgClip* clips) {
  LSvgElement* e = last ? last->next : document->first;
  while (e) {
    LSvgElement* next = e->next;
    delete e;
    e = next;
  }
  if (last)
    last->next = nullptr;
  else
    document->first = nullptr;
  document->last = last;
  while (document->clips && document->clips != clips) {
    LSvgClip* next = document->clips->next;
    delete document->clips;
    document->clips = next;
  }
  // The shared copy may be among the clips just deleted.
  sharedClip_ = nullptr;
}

// Gives the current clip as one copy owned by the document, made on first request and handed out
// again while sharedClip_ stands. Null means no clip, and also a failed copy.
const LSvgOutline* LSvgParser::SharedClip() {
  if (clipPath.IsEmpty()) return nullptr;
  if (!sharedClip_) {
    if (!Spend(uint64_t(clipPath.entries.count) * sizeof(LSvgOutlineEntry))) return nullptr;
    LSvgOutline* copy = document->AddClip();
    if (!copy || !copy->Assign(clipPath)) return nullptr;
    sharedClip_ = copy;
  }
  return sharedClip_;
}

void LSvgParser::ReadHeader() {
  for (const LXmlNode* child = root.firstChild; child; child = child->next) {
    // ReadSvg writes to the top frame, and at this point there is none.
    if (!Push()) return;
    if (SvgNameIs(*child, L"svg")) ReadSvg(*child);
    Pop();
  }
}

// Percentages are resolved after all attributes are in, because they need the view box: a width of
// 100% with a view box 300 wide becomes 300. A size still zero after that is taken from the view
// box.
void LSvgParser::ReadSvg(const LXmlNode& node) {
  ApplyAttributes(node, false);
  ResolvePercentages();
  if (top->hasViewBox) {
    memcpy(viewBox, top->viewBox, sizeof(viewBox));
    if (SvgIsZero(top->width.value)) top->width.value = top->viewBox[2];
    if (SvgIsZero(top->height.value)) top->height.value = top->viewBox[3];
  }
  ResolvePaintReferences();
  if (!sizeValid && (width == 0 || height == 0)) {
    auto truncate = [](float v) {
      // Converting a float outside the integer range is undefined, so such values and NaN become 0
      // and count as missing.
      if (!(v > -2e9f && v < 2e9f)) return 0;
      return int32_t(v);
    };
    width = truncate(top->width.value);
    height = truncate(top->height.value);
    if (width != 0 && height != 0) {
      sizeValid = 1;
    } else {
      if (width == 0) width = 1024;
      if (height == 0) height = 768;
    }
  }
}

// Answers 0 when all went well, 1 when cancelled and 2 on failure. The depth limit keeps deeply
// nested input from using up the call stack.
int LSvgParser::WalkChildren(const LXmlNode& node) {
  if (cancel && cancel->IsCancelled()) return 1;
  if (walkDepth_ >= L_SVG_MAX_WALK_DEPTH) return 2;
  walkDepth_++;
  int result = 0;
  for (const LXmlNode* child = node.firstChild; child; child = child->next) {
    if (!child->name || !child->name[0]) {
      // A text node of white space only is skipped.
      const wchar_t* t = child->GetText();
      while (*t && *t <= 32) t++;
      if (!*t) continue;
    }
    if (!Push()) {
      // Leaves the loop instead of returning, so that walkDepth_ is still counted down.
      result = 2;
      break;
    }
    bool descend = false;
    const int handled = Dispatch(*child, &descend);
    if (handled >= 0) result = handled;
    if (pending_ && result == 0) result = pending_;
    // Only elements whose handler has not walked their children come here; a second walk would
    // draw them twice.
    if (descend && result == 0) result = WalkChildren(*child);
    // Read before the pop, as the frame is gone after it.
    const uint8_t clipActive = top->clipActive;
    const uint8_t masked = top->mask;
    Pop();
    LSvgStyle* below = top;
    if (below) {
      // Text that follows a closed span, like the c in a<tspan>b</tspan>c, is a separate node.
      // This flag tells Dispatch to read it as a span of its own.
      if (SvgNameIs(*child, L"tspan") && below->inText) below->spanClosed = 1;
      if (SvgNameIs(*child, L"textPath")) collector.Clear();
      // The parent has no clip, so the clip began at the child just closed and ends with it. A
      // clip begun further out stays.
      if (clipActive && !below->clipActive) {
        clipPath.Clear();
        ClipChanged();
      }
      if (SvgNameIs(*child, L"text") && below->clipActive) below->textInClip = 1;
      // The mask ends by the same rule as the clip.
      if (masked && !below->mask) maskImage.Clear();
    }
  }
  walkDepth_--;
  return result;
}

// Answers the handler's result, or -1 when the handler has none.
int LSvgParser::Dispatch(const LXmlNode& node, bool* descend) {
  // Elements read inside a reference are counted, because references multiply: five levels of ten
  // uses each make 100,000 elements from some fifty lines.
  if (expanding_.count > 0 && ++expansions_ > L_SVG_MAX_EXPANSIONS) {
    pending_ = 2;
    return 2;
  }
  const wchar_t* name = SvgName(node);
  *descend = true;
  if (!wcscmp(name, L"svg")) {
    ReadSvg(node);
  } else if (!wcscmp(name, L"title") || !wcscmp(name, L"metadata")) {
  } else if (!wcscmp(name, L"defs")) {
    // Set before the children are walked. In this mode SetAttribute keeps only the id, so
    // definitions become known without being drawn.
    top->mode = L_SVG_MODE_DEFS;
  } else if (!wcscmp(name, L"style")) {
    ReadStyleElement(node);
  } else if (!wcscmp(name, L"use")) {
    *descend = false;
    return ReadUse(node);
  } else if (!wcscmp(name, L"path") || !wcscmp(name, L"line") || !wcscmp(name, L"rect") || !wcscmp(name, L"circle") ||
             !wcscmp(name, L"ellipse") || !wcscmp(name, L"polyline") || !wcscmp(name, L"polygon")) {
    HandleShape(node);
  } else if (!wcscmp(name, L"image")) {
    ReadImage(node);
  } else if (!wcscmp(name, L"g") || !wcscmp(name, L"symbol")) {
    *descend = false;
    return ReadGroup(node);
  } else if (!wcscmp(name, L"text")) {
    top->inText = 1;
    top->spanClosed = 0;
    ReadText(node);
  } else if (!wcscmp(name, L"tspan")) {
    top->inText = 1;
    top->spanClosed = 0;
    ReadTextSpan(node);
  } else if (!wcscmp(name, L"tref")) {
    return ReadTref(node);
  } else if (!wcscmp(name, L"textPath")) {
    top->inTextPath = 1;
    return ReadTextPath(node);
  } else if (!wcscmp(name, L"clipPath")) {
    *descend = top->mode == L_SVG_MODE_DEFS;
    return ReadClipPath(node);
  } else if (!wcscmp(name, L"linearGradient") || !wcscmp(name, L"radialGradient")) {
    *descend = false;
    return ReadGradient(node, !wcscmp(name, L"radialGradient"));
  } else if (!wcscmp(name, L"stop")) {
    ReadStop(node);
  } else if (!wcscmp(name, L"pattern")) {
    *descend = false;
    ReadPattern(node);
  } else if (!wcscmp(name, L"mask")) {
    *descend = false;
  } else if (!node.name) {
    // A nameless node is text. It is read here only after a span has closed.
    if (top->inText && top->spanClosed && node.GetText()[0]) ReadTextSpan(node);
  }
  return -1;
}

// The answer tells whether the name was a shape and is not a load result: 1 here does not mean
// cancelled. Failures of the shape readers have to go through pending_.
int LSvgParser::HandleShape(const LXmlNode& node) {
  const wchar_t* name = SvgName(node);
  if (!wcscmp(name, L"path"))
    ReadPath(node);
  else if (!wcscmp(name, L"line"))
    ReadLine(node);
  else if (!wcscmp(name, L"rect"))
    ReadRect(node);
  else if (!wcscmp(name, L"circle"))
    ReadCircle(node);
  else if (!wcscmp(name, L"ellipse"))
    ReadEllipse(node);
  else if (!wcscmp(name, L"polyline"))
    ReadPoly(node, false);
  else if (!wcscmp(name, L"polygon"))
    ReadPoly(node, true);
  else
    return 0;
  return 1;
}

int LSvgParser::ReadGroup(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (top->mode == L_SVG_MODE_DEFS) return 0;
  // Percentages come first, as FinishPaints works with resolved lengths; the paints come before
  // the children, which are read while this group's frame is still on the stack.
  ResolvePercentages();
  FinishPaints();
  return WalkChildren(node);
}

// Opens a reference, and a true answer must be matched by LeaveReference; after false there is
// nothing to close. It refuses when references are nested too deep, when the id is already open,
// and when the load has expanded too much. That last count is not reduced when a reference closes.
bool LSvgParser::EnterReference(const wchar_t* id) {
  if (int(expanding_.count) >= L_SVG_MAX_REFERENCE_DEPTH) return false;
  for (uint32_t i = 0; i < expanding_.count; i++)
    if (!wcscmp(expanding_[i], id)) return false;  // the reference leads back into itself
  if (++expansions_ > L_SVG_MAX_EXPANSIONS) return false;
  return expanding_.PushBack(id);
}

void LSvgParser::LeaveReference() {
  if (expanding_.count) expanding_.SetCount(expanding_.count - 1);
}

// Draws the target under the frame of the use element, so its position and style apply to the
// target. Unlike a missing paint, a missing target is a failure.
int LSvgParser::ReadUse(const LXmlNode& node) {
  ApplyAttributes(node, false);
  // A clip path among the attributes may have failed, and SetAttribute returns nothing.
  if (pending_) return pending_;
  if (top->mode == L_SVG_MODE_DEFS) return 0;
  ResolvePercentages();
  const LSvgIdTable::Entry* entry = ids.Find(top->referenceId.Text());
  if (!entry || !entry->element) return 2;
  if (!EnterReference(entry->id)) return 2;
  const LXmlNode& target = *entry->element;
  int result = 0;
  const wchar_t* name = SvgName(target);
  if (!wcscmp(name, L"g")) {
    result = ReadGroup(target);
  } else if (!wcscmp(name, L"text")) {
    top->inText = 1;
    top->spanClosed = 0;
    ReadText(target);
  } else if (!wcscmp(name, L"textPath")) {
    top->inTextPath = 1;
    result = ReadTextPath(target);
  } else {
    HandleShape(target);
  }
  LeaveReference();
  // The shape and text readers called above give no result, so their failures are fetched from
  // pending_.
  if (result == 0 && pending_) result = pending_;
  return result;
}

const LXmlNode* LSvgParser::FindId(const wchar_t* id) const {
  const LSvgIdTable::Entry* entry = ids.Find(id);
  return entry ? entry->element : nullptr;
}

void LSvgParser::FinishDocument() {
  // No usable size was stated, so the right and bottom edges of the drawing serve as width and
  // height: edges at 199.6 and 80.2 give 200 by 80.
  if (!sizeValid) {
    auto round = [](float v) {
      // Halves round away from zero, 2.5 to 3 and -2.5 to -3; the limits keep the conversion
      // within the integer range.
      const double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
      return r > 2e9 ? 2000000000 : r < -2e9 ? -2000000000 : int32_t(r);
    };
    width = round(bounds[2]);
    height = round(bounds[3]);
    sizeValid = 1;
  }
  document->width = float(width);
  document->height = float(height);
  document->viewBoxX = viewBox[0];
  document->viewBoxY = viewBox[1];
  document->viewBoxWidth = viewBox[2];
  document->viewBoxHeight = viewBox[3];
  document->unitX = 0.26458332f;
  document->unitY = 0.26458332f;
}

// Attributes.

void LSvgParser::RegisterId(const LXmlNode& element) {
  // Registration does not depend on the mode, so it also works inside defs. An id already taken
  // stays with its first element.
  if (const LString* id = element.attributes.Find(L"id")) ids.Add(id->Text(), &element);
}

// The transform attribute is applied last, whatever order the map gives. Code that reads the
// frame's transform while attributes are set, such as SetStrokeWidth, therefore sees it without
// the element's own part.
void LSvgParser::ApplyAttributes(const LXmlNode& element, bool stopContext) {
  const wchar_t* elementName = SvgName(element);
  LStringMapIterator it;
  for (bool more = it.Begin(element.attributes); more; more = it.Next()) {
    const wchar_t* name = it.GetKey();
    if (!wcscmp(name, L"transform")) continue;
    if (!wcscmp(name, L"id")) RegisterId(element);
    SetAttribute(name, it.GetValue(), elementName, stopContext);
  }
  for (bool more = it.Begin(element.attributes); more; more = it.Next())
    if (!wcscmp(it.GetKey(), L"transform")) SetAttribute(it.GetKey(), it.GetValue(), elementName, stopContext);
}

namespace {

bool IsOneOf(const wchar_t* name, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* n : names)
    if (!wcscmp(name, n)) return true;
  return false;
}

// The value trimmed of spaces at both ends, at most 259 units.
void TrimmedWord(wchar_t* target, const wchar_t* value) {
  while (*value == L' ') value++;
  const wchar_t* end = value + wcslen(value);
  while (end > value && end[-1] == L' ') end--;
  SvgCopyShort(target, value, end);
}

}  // namespace

// The common end of attributes, style declarations and class rules, which is why the name may come
// from any of the three. Unknown names are ignored, and for keyword properties an unknown word
// leaves the frame's value as it was.
void LSvgParser::SetAttribute(const wchar_t* name, const wchar_t* value, const wchar_t* elementName, bool stopContext) {
  if (!name || !value || !top) return;
  LSvgStyle& f = *top;
  // Handled before the mode test, so elements in defs keep their id too.
  if (!wcscmp(name, L"id")) {
    f.id.Assign(value);
    return;
  }
  if (f.mode == L_SVG_MODE_DEFS) return;
  LSvgLength length;
  auto readLength = [&](LSvgFrameLength* target) {
    // The present value is put in first and stands unless the parser writes another. The
    // percentage flag is always rewritten, and ResolvePercentages acts on it later.
    length.value = target->value;
    ParseSvgLength(value, f.fontSize, &length);
    target->value = length.value;
    target->percentage = length.percentage ? 1 : 0;
  };
  if (!wcscmp(name, L"width")) {
    readLength(&f.width);
  } else if (!wcscmp(name, L"height")) {
    readLength(&f.height);
  } else if (!wcscmp(name, L"x")) {
    // In text, x and y may hold a whole list of positions; elsewhere they are one length.
    if (f.inText)
      SetPositionList(value, L_SVG_LIST_X, &f.x);
    else
      readLength(&f.x);
  } else if (!wcscmp(name, L"y")) {
    if (f.inText)
      SetPositionList(value, L_SVG_LIST_Y, &f.y);
    else
      readLength(&f.y);
  } else if (!wcscmp(name, L"cx")) {
    readLength(&f.cx);
  } else if (!wcscmp(name, L"cy")) {
    readLength(&f.cy);
  } else if (!wcscmp(name, L"r")) {
    readLength(&f.r);
  } else if (!wcscmp(name, L"fx")) {
    readLength(&f.fx);
  } else if (!wcscmp(name, L"fy")) {
    readLength(&f.fy);
  } else if (!wcscmp(name, L"rx")) {
    readLength(&f.rx);
  } else if (!wcscmp(name, L"ry")) {
    readLength(&f.ry);
  } else if (!wcscmp(name, L"x1")) {
    readLength(&f.x1);
  } else if (!wcscmp(name, L"y1")) {
    readLength(&f.y1);
  } else if (!wcscmp(name, L"x2")) {
    readLength(&f.x2);
  } else if (!wcscmp(name, L"y2")) {
    readLength(&f.y2);
  } else if (!wcscmp(name, L"viewBox")) {
    SetViewBox(value);
  } else if (!wcscmp(name, L"preserveAspectRatio")) {
    SetPreserveAspectRatio(value);
  } else if (!wcscmp(name, L"style")) {
    ApplyDeclarations(value, elementName, stopContext);
  } else if (!wcscmp(name, L"class")) {
    ApplyClasses(value, elementName, stopContext);
  } else if (!wcscmp(name, L"fill")) {
    SetFillOrStroke(value, true);
  } else if (!wcscmp(name, L"stroke")) {
    SetFillOrStroke(value, false);
  } else if (!wcscmp(name, L"fill-opacity") || !wcscmp(name, L"opacity")) {
    SetOpacity(value, &f.fill.alpha);
  } else if (!wcscmp(name, L"stroke-opacity")) {
    SetOpacity(value, &f.stroke.alpha);
  } else if (!wcscmp(name, L"fill-rule")) {
    if (!wcscmp(value, L"nonzero")) f.fillRule = L_SVG_FILL_NONZERO;
    if (!wcscmp(value, L"evenodd")) f.fillRule = L_SVG_FILL_EVENODD;
  } else if (!wcscmp(name, L"stroke-width")) {
    SetStrokeWidth(value);
  } else if (!wcscmp(name, L"stroke-linecap")) {
    if (!wcscmp(value, L"butt")) f.lineCap = L_SVG_CAP_BUTT;
    if (!wcscmp(value, L"square")) f.lineCap = L_SVG_CAP_SQUARE;
    if (!wcscmp(value, L"round")) f.lineCap = L_SVG_CAP_ROUND;
  } else if (!wcscmp(name, L"stroke-linejoin")) {
    if (!wcscmp(value, L"miter")) f.lineJoin = L_SVG_JOIN_MITER;
    if (!wcscmp(value, L"bevel")) f.lineJoin = L_SVG_JOIN_BEVEL;
    if (!wcscmp(value, L"round")) f.lineJoin = L_SVG_JOIN_ROUND;
  } else if (!wcscmp(name, L"stroke-miterlimit")) {
    LSvgFrameLength limit{f.miterLimit, 0};
    readLength(&limit);
    // A limit below 1 is raised to 1, the smallest value SVG permits.
    f.miterLimit = limit.value < 1 ? 1 : limit.value;
  } else if (!wcscmp(name, L"stroke-dasharray")) {
    SetDashArray(value);
  } else if (!wcscmp(name, L"transform")) {
    ParseTransformList(value, false);
  } else if (!wcscmp(name, L"gradientTransform")) {
    ParseTransformList(value, true);
  } else if (!wcscmp(name, L"font-family")) {
    SvgCopyShort(f.fontFace, value, value + wcslen(value));
  } else if (!wcscmp(name, L"font-size")) {
    LSvgFrameLength size{0, 0};
    readLength(&size);
    f.fontSize = size.value;
  } else if (!wcscmp(name, L"font-weight")) {
    SetFontWeight(value);
  } else if (!wcscmp(name, L"font-style")) {
    if (!wcscmp(value, L"normal")) f.italic = 0;
    if (!wcscmp(value, L"italic") || !wcscmp(value, L"oblique")) f.italic = 1;
  } else if (!wcscmp(name, L"text-anchor")) {
    if (!wcscmp(value, L"start")) f.textAnchor = 0;
    if (!wcscmp(value, L"middle")) f.textAnchor = 1;
    if (!wcscmp(value, L"end")) f.textAnchor = 2;
  } else if (!wcscmp(name, L"text-decoration")) {
    if (!wcscmp(value, L"none")) f.underline = f.lineThrough = 0;
    if (!wcscmp(value, L"underline")) f.underline = 1;
    if (!wcscmp(value, L"line-through")) f.lineThrough = 1;
  } else if (!wcscmp(name, L"dx")) {
    SetPositionList(value, L_SVG_LIST_DX, nullptr);
  } else if (!wcscmp(name, L"dy")) {
    SetPositionList(value, L_SVG_LIST_DY, nullptr);
  } else if (!wcscmp(name, L"rotate")) {
    if (f.inText) {
      SetPositionList(value, L_SVG_LIST_ROTATE, nullptr);
      if (!f.own[L_SVG_LIST_ROTATE].IsEmpty()) f.rotation = f.own[L_SVG_LIST_ROTATE].values[0];
    } else {
      LSvgFrameLength turn{f.rotation, 0};
      readLength(&turn);
      f.rotation = turn.value;
    }
  } else if (!wcscmp(name, L"xlink:href")) {
    SetHref(value);
  } else if (!wcscmp(name, L"clip-path")) {
    const int result = SetClipPath(value);
    // This method returns nothing, so the failure waits here for WalkChildren or ReadUse. The
    // first one is kept.
    if (result && !pending_) pending_ = result;
  } else if (!wcscmp(name, L"mask")) {
    f.mask = 1;
  } else if (!wcscmp(name, L"gradientUnits") || !wcscmp(name, L"maskUnits")) {
    wchar_t word[L_SVG_SHORT_TEXT];
    TrimmedWord(word, value);
    // Any word but userSpaceOnUse means box units. NONE is left to mean that the attribute was
    // absent, which ReadGradient relies on for its default.
    f.units = !wcscmp(word, L"userSpaceOnUse") ? L_SVG_UNITS_USER : L_SVG_UNITS_BOX;
  } else if (!wcscmp(name, L"spreadMethod")) {
    wchar_t word[L_SVG_SHORT_TEXT];
    TrimmedWord(word, value);
    if (!wcscmp(word, L"pad")) f.spreadMethod = L_SVG_SPREAD_PAD;
    if (!wcscmp(word, L"reflect")) f.spreadMethod = L_SVG_SPREAD_REFLECT;
    if (!wcscmp(word, L"repeat")) f.spreadMethod = L_SVG_SPREAD_REPEAT;
  } else if (stopContext && IsOneOf(name, {L"offset", L"stop-color", L"stop-opacity"})) {
    SetStopAttribute(name, value);
  }
}

// Replaces the list with the lengths read from the text. For "10 20 30" the list holds all three
// and the single field gets 10.
void LSvgParser::SetPositionList(const wchar_t* value, int list, LSvgFrameLength* single) {
  LSvgValueList& own = top->own[list];
  own.Clear();
  const wchar_t* s = value;
  for (;;) {
    LSvgLength length;
    const int used = ParseSvgLength(s, top->fontSize, &length);
    // Stops at the first thing that is no length. A use of 0 must end the loop, since it would not
    // move forward.
    if (!used || !length.read) break;
    if (!own.Push(length.value)) break;
    s += used;
  }
  if (single && !own.IsEmpty()) single->Set(own.values[0]);
}

// Sets which of three kinds of paint the frame has: none, reference or colour. hasColour is not
// cleared by a reference, because FinishPaints looks at isReference first.
void LSvgParser::SetFillOrStroke(const wchar_t* value, bool fill) {
  LSvgStyle& f = *top;
  uint8_t& hasColour = fill ? f.fillHasColour : f.strokeHasColour;
  uint8_t& isReference = fill ? f.fillIsReference : f.strokeIsReference;
  LString& reference = fill ? f.fillReference : f.strokeReference;
  LSvgColour& colour = fill ? f.fill : f.stroke;
  if (!wcscmp(value, L"none")) {
    hasColour = 0;
    isReference = 0;
    return;
  }
  if (!wcsncmp(value, L"url", 3)) {
    ParseUrlReference(value);
    // An id that is not in the table yet leaves the frame's paint as it was.
    if (FindId(f.scratchId.Text())) {
      reference.AssignString(f.scratchId);
      isReference = 1;
    }
    return;
  }
  hasColour = 1;
  isReference = 0;
  ParseSvgColour(&colour, value);
}

void LSvgParser::SetOpacity(const wchar_t* value, uint8_t* alpha) {
  LSvgLength length;
  length.value = 1;
  ParseSvgLength(value, top->fontSize, &length);
  // Text that gives no number counts as fully opaque.
  float v = length.read ? length.value : 1;
  // The negated test also catches NaN. The result below is cut, not rounded: 0.5 gives 127.
  if (!(v >= 0)) v = 0;
  if (v > 1) v = 1;
  *alpha = uint8_t(v * 255);
}

void LSvgParser::SetStrokeWidth(const wchar_t* value) {
  LSvgStyle& f = *top;
  LSvgLength length;
  length.value = f.strokeWidth.value;
  ParseSvgLength(value, f.fontSize, &length);
  float width = length.value;
  if (f.clipActive) {
    // Inside a clip the width is scaled at once by the mean of the two axis scales: under
    // scale(2), a width of 3 becomes 6.
    const float k = (std::fabs(f.transform.m[0]) + std::fabs(f.transform.m[5])) / 2;
    if (k > 0) width *= k;
  }
  f.strokeWidth.value = width;
  f.strokeWidth.percentage = length.percentage ? 1 : 0;
}

void LSvgParser::SetDashArray(const wchar_t* value) {
  LSvgStyle& f = *top;
  if (!wcscmp(value, L"none")) {
    f.dashStyle = L_SVG_DASH_SOLID;
    return;
  }
  // Room for 100 numbers; a longer list is cut there.
  float numbers[100];
  int n = 0;
  const wchar_t* s = value;
  float v;
  while (n < 100 && ReadSvgPathNumber(&s, &v)) numbers[n++] = v;
  double sum = 0;
  for (int i = 0; i < n; i++) sum += numbers[i];
  // Dashes that add up to nothing, like "0 0", would never advance along the line and are drawn
  // solid.
  if (n > 0 && std::fabs(sum) > kSvgEpsilon) {
    // An odd list is written twice so that dashes and gaps pair up: "5 3 2" becomes 5 3 2 5 3 2.
    const int total = n % 2 ? 2 * n : n;
    if (!f.dashes.SetCountDiscarding(uint32_t(total))) return;
    for (int i = 0; i < total; i++) f.dashes[uint32_t(i)] = numbers[i % n];
    f.dashStyle = L_SVG_DASH_CUSTOM;
  } else {
    f.dashStyle = L_SVG_DASH_SOLID;
  }
}

void LSvgParser::SetFontWeight(const wchar_t* value) {
  LSvgStyle& f = *top;
  if (!wcscmp(value, L"normal")) {
    f.fontWeight = 400;
  } else if (!wcscmp(value, L"bold")) {
    f.fontWeight = 700;
  } else if (!wcscmp(value, L"bolder")) {
    f.fontWeight = f.fontWeight + 100 > 900 ? 900 : f.fontWeight + 100;
  } else if (!wcscmp(value, L"lighter")) {
    // The weight is unsigned, so small values are set to 100 instead of being lowered past zero.
    f.fontWeight = f.fontWeight < 200 ? 100 : f.fontWeight - 100;
  } else {
    wchar_t* end = nullptr;
    const long w = wcstol(value, &end, 10);
    // Numeric weights must be hundreds from 100 to 900; 350 is ignored.
    if (end != value && w > 0 && w <= 900 && w % 100 == 0) f.fontWeight = uint32_t(w);
  }
}

// Tells three kinds of target apart: embedded image data, an id after a hash, and any other text,
// which is kept whole. For data:image/png;base64,AAAA the type is looked up as .png and
// referenceId receives AAAA.
void LSvgParser::SetHref(const wchar_t* value) {
  LSvgStyle& f = *top;
  const wchar_t* data = wcsstr(value, L"data:image");
  if (data) {
    f.embeddedImage = 1;
    const wchar_t* subtype = data + 10;
    if (*subtype) subtype++;  // the slash
    const wchar_t* semicolon = wcschr(subtype, L';');
    // One unit longer than usual, because the copy starts behind the dot and may fill
    // L_SVG_SHORT_TEXT units.
    wchar_t extension[L_SVG_SHORT_TEXT + 1] = L".";
    SvgCopyShort(extension + 1, subtype, semicolon ? semicolon : subtype + wcslen(subtype));
    int type = -1;
    // An unknown type is stored as -1, and the data is kept all the same.
    if (!GetImageFileTypeFromExtension(extension, &type) || type >= L_IMAGE_FILE_TYPE_COUNT) type = -1;
    f.embeddedType = type;
    if (semicolon && !wcsncmp(semicolon + 1, L"base64", 6)) {
      // The payload starts after "base64,"; a value that ends at "base64"
      // carries none.
      const wchar_t* payload = semicolon[7] ? semicolon + 8 : semicolon + 7;
      f.referenceId.Assign(payload);
    }
    return;
  }
  const wchar_t* hash = wcschr(value, L'#');
  if (hash) {
    if (hash[1]) {
      f.referenceId.Assign(hash + 1);
      // Marks referenceId as an id of this document, the condition under which ReadGradient
      // follows it.
      f.localReference = 1;
    }
    return;
  }
  f.referenceId.Assign(value);
}

// Cuts the id out of a value like url( #a ), which leaves "a" in scratchId. The parts are searched
// for in order, each from where the last was found, so a bracket before the hash cannot be taken
// for the closing one.
bool LSvgParser::ParseUrlReference(const wchar_t* value) {
  if (wcsncmp(value, L"url", 3)) return false;
  const wchar_t* open = wcschr(value, L'(');
  if (!open) return false;
  const wchar_t* hash = wcschr(open, L'#');
  if (!hash) return false;
  const wchar_t* close = wcschr(hash, L')');
  if (!close) return false;
  const wchar_t* start = hash + 1;
  const wchar_t* end = close;
  while (start < end && *start == L' ') start++;
  while (end > start && end[-1] == L' ') end--;
  if (start == end) return false;
  wchar_t id[L_SVG_SHORT_TEXT];
  SvgCopyShort(id, start, end);
  return top->scratchId.Assign(id);
}

void LSvgParser::SetViewBox(const wchar_t* value) {
  // Read into a local array first, so a list with fewer than four numbers changes nothing in the
  // frame.
  float v[4];
  const wchar_t* s = value;
  for (int i = 0; i < 4; i++)
    if (!ReadSvgPathNumber(&s, &v[i])) return;
  memcpy(top->viewBox, v, sizeof(v));
  top->hasViewBox = 1;
}

void LSvgParser::SetPreserveAspectRatio(const wchar_t* value) {
  static const wchar_t* const kAlignments[] = {L"none",     L"xMinYMin", L"xMidYMin", L"xMaxYMin", L"xMinYMid",
                                               L"xMidYMid", L"xMaxYMid", L"xMinYMax", L"xMidYMax", L"xMaxYMax"};
  const wchar_t* s = value;
  // Takes the next word and moves s past it; at the end of the text the word is empty.
  auto word = [&](wchar_t* target) {
    while (*s && SvgIsSeparator(*s)) s++;
    const wchar_t* start = s;
    while (*s && !SvgIsSeparator(*s)) s++;
    SvgCopyShort(target, start, s);
  };
  wchar_t w[L_SVG_SHORT_TEXT];
  word(w);
  if (!wcscmp(w, L"defer")) word(w);
  top->alignment = 0;
  // The number stored is the place in the table: "xMidYMid slice" gives 5, with meet 0. "none" and
  // unknown words stay at 0.
  for (uint32_t i = 1; i < 10; i++)
    if (!wcscmp(w, kAlignments[i])) top->alignment = i;
  word(w);
  // Everything but "slice" counts as meet, including a missing second word.
  top->meet = wcscmp(w, L"slice") ? 1 : 0;
}

void LSvgParser::SetStopAttribute(const wchar_t* name, const wchar_t* value) {
  LSvgStyle& f = *top;
  // With no stop in the list there is nothing to write to.
  if (!f.stops.count) return;
  LSvgStop& stop = f.stops[f.stops.count - 1];
  LSvgLength length;
  if (!wcscmp(name, L"offset")) {
    length.value = 0;
    ParseSvgLength(value, f.fontSize, &length);
    stop.offset = length.value;
  } else if (!wcscmp(name, L"stop-color")) {
    LSvgColour colour;
    colour.colour = 0;
    ParseSvgColour(&colour, value);
    // Only the three colour bytes are kept, as the stop's opacity is held separately.
    stop.colour = colour.colour & 0xFFFFFF;
  } else {
    length.value = 1;
    ParseSvgLength(value, f.fontSize, &length);
    float v = length.value;
    if (!(v >= 0)) v = 0;
    if (v > 1) v = 1;
    // Stays a fraction here; FinishGradientPaint makes it a byte.
    stop.opacity = v;
  }
}

// Style.

void LSvgParser::ApplyDeclarations(const wchar_t* text, const wchar_t* elementName, bool stopContext) {
  const wchar_t* s = text;
  while (s && *s) {
    while (*s && iswspace(*s)) s++;
    const wchar_t* end = wcschr(s, L';');
    if (!end) end = s + wcslen(s);
    const wchar_t* last = end;
    while (last > s && iswspace(last[-1])) last--;
    if (last > s) ApplyDeclaration(s, last, elementName, stopContext);
    s = *end ? end + 1 : end;
  }
}

// Splits at the first colon, so "fill : red" gives "fill" and "red". Text without a colon is
// dropped. Name and value are cut to the short text length.
void LSvgParser::ApplyDeclaration(const wchar_t* start, const wchar_t* end, const wchar_t* elementName,
                                  bool stopContext) {
  const wchar_t* colon = start;
  while (colon < end && *colon != L':') colon++;
  if (colon >= end) return;
  const wchar_t* nameEnd = colon;
  while (nameEnd > start && (nameEnd[-1] == L':' || iswspace(nameEnd[-1]))) nameEnd--;
  const wchar_t* value = colon;
  while (value < end && (*value == L':' || iswspace(*value))) value++;
  const wchar_t* valueEnd = end;
  while (valueEnd > value && valueEnd[-1] <= 32) valueEnd--;
  wchar_t name[L_SVG_SHORT_TEXT], text[L_SVG_SHORT_TEXT];
  SvgCopyShort(name, start, nameEnd);
  SvgCopyShort(text, value, valueEnd);
  SetAttribute(name, text, elementName, stopContext);
}

// Follows the rules stored under one key. The map holds the newest rule's number plus one, so a
// key with none gives -1 and the loop ends at once. A rule's previous number is lower than its
// own, so the chain cannot run in a circle.
void LSvgParser::ApplyStyleRules(const wchar_t* key, const wchar_t* elementName, bool stopContext) {
  // Newest rule first, so that where two rules set one property the
  // earlier rule's value is applied last and wins.
  for (int32_t rule = styleSheet.GetInt(key) - 1; rule >= 0 && uint32_t(rule) < styleRules.count;
       rule = styleRules[uint32_t(rule)].previous) {
    // A copy: a clip path the declarations name may read another style
    // sheet, which moves the blocks.
    LString block(styleText.data + styleRules[uint32_t(rule)].text);
    ApplyDeclarations(block.Text(), elementName, stopContext);
  }
}

void LSvgParser::ApplyClasses(const wchar_t* text, const wchar_t* elementName, bool stopContext) {
  // A "class" among a rule's declarations is not followed: rules naming
  // each other would otherwise apply without end.
  if (inClasses_) return;
  inClasses_ = true;
  const wchar_t* s = text;
  while (*s) {
    while (*s == L' ') s++;
    const wchar_t* start = s;
    while (*s && *s != L' ') s++;
    if (s == start) break;
    wchar_t className[L_SVG_SHORT_TEXT];
    SvgCopyShort(className, start, s);
    // For class "a" on a rect, the rules for .a go first and those for rect.a second, so the more
    // specific ones win.
    ApplyStyleRules(className, elementName, stopContext);
    if (elementName && elementName[0]) {
      LString key;
      key.Format(L"%s.%s", elementName, className);
      ApplyStyleRules(key.Text(), elementName, stopContext);
    }
  }
  inClasses_ = false;
}

void LSvgParser::ReadStyleElement(const LXmlNode& node) {
  // A style element without a type is read as CSS; another type is passed over.
  if (const LString* type = node.attributes.Find(L"type"))
    if (wcscmp(type->Text(), L"text/css")) return;
  ParseStyleSheet(node.GetText());
  for (const LXmlNode* child = node.firstChild; child; child = child->next)
    if (SvgNameIs(*child, L"![CDATA[")) ParseStyleSheet(child->GetText());
}

// Takes "selector { block }" pairs until a brace is missing. A second style element adds to the
// rules of the first.
void LSvgParser::ParseStyleSheet(const wchar_t* text) {
  const wchar_t* s = text;
  while (s && *s) {
    while (*s >= 1 && *s <= 32) s++;
    const wchar_t* open = wcschr(s, L'{');
    if (!open) return;
    const wchar_t* close = wcschr(open, L'}');
    if (!close) return;
    wchar_t selector[L_SVG_SHORT_TEXT];
    const wchar_t* selectorEnd = open;
    while (selectorEnd > s && selectorEnd[-1] == L' ') selectorEnd--;
    SvgCopyShort(selector, s, selectorEnd);
    // The block is kept once, for every key of the selector.
    const uint32_t blockLength = uint32_t(close - open - 1);
    // Blocks are remembered by offset and not by address, since styleText can move when it grows.
    const uint32_t blockStart = styleText.count;
    if (uint64_t(blockStart) + blockLength + 1 > UINT32_MAX || !styleText.SetCount(blockStart + blockLength + 1)) {
      styleRules.Free();  // the offsets would name lost text
      styleSheet.Clear();
      return;
    }
    wmemcpy(styleText.data + blockStart, open + 1, blockLength);
    styleText[blockStart + blockLength] = 0;
    const wchar_t* p = selector;
    while (*p) {
      while (*p && *p <= 32) p++;
      const wchar_t* partStart = p;
      while (*p && *p != L',') p++;
      wchar_t part[L_SVG_SHORT_TEXT];
      SvgCopyShort(part, partStart, p);
      // The selector list is split at commas: ".a, rect.b" gives the keys "a" and "rect.b", both
      // naming the same block.
      if (*p == L',') p++;
      if (wcslen(part) < 2) continue;
      const wchar_t* key = nullptr;
      if (part[0] == L'.')
        key = part + 1;
      else if (part[0] == L'*')
        key = part + 2;
      else if ((part[0] >= L'a' && part[0] <= L'z') || (part[0] >= L'A' && part[0] <= L'Z'))
        key = part;
      if (!key) continue;
      StyleRule rule;
      rule.text = blockStart;
      // Links the rule to the one before it under the same key. When .a is set twice, rule 0 gets
      // previous -1 and rule 1 gets previous 0, and the map goes from 1 to 2.
      rule.previous = styleSheet.GetInt(key) - 1;
      if (styleRules.count >= uint32_t(INT32_MAX) || !styleRules.PushBack(rule)) {
        styleSheet.Clear();  // the rules went with the failed block
        return;
      }
      styleSheet.SetInt(key, int32_t(styleRules.count));
    }
    s = close + 1;
  }
}

// Transforms.

void LSvgParser::ParseTransformList(const wchar_t* text, bool gradient) {
  LMatrix4F* t = gradient ? &top->gradientTransform : &top->transform;
  const wchar_t* s = text;
  while (*s) {
    if (!(*s >= L'a' && *s <= L'z')) {
      s++;
      continue;
    }
    static const struct {
      const wchar_t* name;
      int limit;
    } kFunctions[] = {{L"matrix", 6}, {L"translate", 2}, {L"rotate", 3}, {L"scale", 2}, {L"skewX", 1}, {L"skewY", 1}};
    int which = -1;
    for (int i = 0; i < 6; i++)
      if (!wcsncmp(s, kFunctions[i].name, wcslen(kFunctions[i].name))) {
        which = i;
        break;
      }
    if (which < 0) {
      s++;
      continue;
    }
    float v[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    const int close = ParseNumbersInParens(s, v, kFunctions[which].limit, &count);
    if (close < 0) {
      // No parentheses, or more numbers than the function takes: the
      // function is dropped and the scan moves past its name.
      s += wcslen(kFunctions[which].name);
      continue;
    }
    switch (which) {
      case 0: {
        // The six numbers of matrix(a b c d e f) go into a 4 by 4 matrix, with the shift in
        // elements 12 and 13.
        LMatrix4F f = SvgIdentity();
        f.m[0] = v[0];
        f.m[1] = v[1];
        f.m[4] = v[2];
        f.m[5] = v[3];
        f.m[12] = v[4];
        f.m[13] = v[5];
        SvgPreMultiply(t, f);
        break;
      }
      // A single number shifts along x alone.
      case 1: SvgPreTranslate(t, v[0], count == 1 ? 0 : v[1]); break;
      case 2:
        if (count == 1 || count == 0) {
          SvgPreRotateZ(t, v[0] * 0.017453292f);
        } else if (count == 3) {
          // Turning about a point: the function added last reaches the point first. The centre is
          // thus moved to the origin, turned and moved back, and rotate(90 50 50) leaves 50, 50
          // where it is.
          SvgPreTranslate(t, v[1], v[2]);
          SvgPreRotateZ(t, v[0] * 0.017453292f);
          SvgPreTranslate(t, -v[1], -v[2]);
        }
        break;
      // A single number scales both axes alike.
      case 3: SvgPreScale(t, v[0], count == 1 ? v[0] : v[1]); break;
      default: break;  // skews are recognised and change nothing
    }
    s += close + 1;
  }
}

// Lengths.

void LSvgParser::ResolvePercentages() {
  LSvgStyle& f = *top;
  LSvgFrameLength* horizontal[] = {&f.width, &f.x, &f.cx, &f.fx, &f.rx, &f.x1, &f.x2};
  LSvgFrameLength* vertical[] = {&f.height, &f.y, &f.cy, &f.fy, &f.ry, &f.y1, &f.y2};
  LSvgFrameLength* diagonal[] = {&f.r, &f.strokeWidth};
  bool any = false;
  for (auto* l : horizontal) any = any || l->percentage;
  for (auto* l : vertical) any = any || l->percentage;
  for (auto* l : diagonal) any = any || l->percentage;
  if (!any) return;
  float w, h;
  if (f.units == L_SVG_UNITS_BOX) {
    w = f.box[2];
    h = f.box[3];
    // An empty box gives no scale, so the frame's own width and height are used. They are copied
    // before the loops below, which may change those same fields.
    if (w == 0 && h == 0) {
      w = f.width.value;
      h = f.height.value;
    }
  } else {
    w = f.viewBox[2];
    h = f.viewBox[3];
  }
  // Lengths with no direction use this mean of both sides: for 300 by 400 it is about 353.6, so a
  // radius of 10% becomes about 35.4.
  const float d = float(std::sqrt((double(w) * w + double(h) * h) / 2));
  for (auto* l : horizontal)
    if (l->percentage) l->Set(l->value * w);
  for (auto* l : vertical)
    if (l->percentage) l->Set(l->value * h);
  for (auto* l : diagonal)
    if (l->percentage) l->Set(l->value * d);
}

// Widens the drawing's bounds by a point and half the stroke around it. At 10, 10 with a stroke of
// 4 the corners run from 8 to 12, and under scale(2) from 16 to 24.
void LSvgParser::GrowBounds(float px, float py) {
  const float half = top ? top->strokeWidth.value / 2 : 0;
  const float corners[4][2] = {{px - half, py - half},
                               {px + half, py - half},
                               {px - half, py + half},
                               {px + half, py + half}};
  for (const auto& c : corners) {
    float x = c[0], y = c[1];
    // All four corners are transformed, since after a turn any of them can be the outermost.
    if (top) SvgTransformPoint(top->transform, &x, &y);
    // An infinite or NaN corner would spoil the bounds, from which FinishDocument may take the
    // size.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    bounds[0] = std::fmin(bounds[0], x);
    bounds[1] = std::fmin(bounds[1], y);
    bounds[2] = std::fmax(bounds[2], x);
    bounds[3] = std::fmax(bounds[3], y);
  }
}
