// The SVG reader: the file's text becomes an XML tree (gen/LXml.h), and one
// walk over the tree with a stack of style frames (LSvgStyle) appends the
// element records to an LSvgDocument. Anything it does not know is skipped.
//
// Hostile files are expected: references ("use", "tref", "textPath",
// gradient and clip-path references) that lead back into an element being
// expanded are refused, reference nesting is bounded, and the number of
// expansions of one load is bounded so that nested "use" fans cannot grow
// the document without end. A refused reference ends the load with 2.
#pragma once

#include "gen/LResult.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"
#include "gen/LXml.h"
#include "image/LImage.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgStyle.h"

#include <cstdint>

class LCancelCheck;
class LFileReadStream;
class LMemoryReadStream;

// References followed inside one another.
constexpr int L_SVG_MAX_REFERENCE_DEPTH = 32;
// Elements handled through references in one load.
constexpr int L_SVG_MAX_EXPANSIONS = 200000;
// Records one load may make.
constexpr int L_SVG_MAX_RECORDS = 100000;
// Elements open inside one another, references included.
constexpr int L_SVG_MAX_WALK_DEPTH = 320;
// The memory a load may give its document (records, their parts and clip
// outlines) and the clip outlines it collects on the way: this many bytes
// per byte of the file, plus a fixed allowance. A drawing's own content
// takes well under it (a short element such as "<rect/>" makes a record of
// about 1.7 KB; a character along a text path a piece of about 1.2 KB);
// files that multiply their content through references reach it and are
// refused.
constexpr uint64_t L_SVG_BYTES_PER_FILE_BYTE = 2048;
constexpr uint64_t L_SVG_BASE_BYTES = uint64_t(128) << 20;
// The memory a load of a file of that many bytes may take.
uint64_t SvgMemoryBudget(uint64_t fileBytes);

// The ids of a file and the first element that carried each, in an
// open-addressing hash table. Entries point into the parser's own tree, which
// lives as long as the parser: references are read in place rather than
// copied, so that a file full of ids costs no copies, and finding an id costs
// the same however many the file holds.
class LSvgIdTable {
 public:
  struct Entry {
    const wchar_t* id;
    const LXmlNode* element;
    uint32_t hash;
  };

  // Adds the id unless it is taken; false when it is taken or out of memory.
  bool Add(const wchar_t* id, const LXmlNode* element);
  // The entry of the id, or null.
  const Entry* Find(const wchar_t* id) const;
  uint32_t Count() const { return entries_.count; }

 private:
  bool Grow();

  LArray<Entry> entries_;
  LArray<uint32_t, LArrayFill::Zero> slots_;  // entry index + 1; 0 is free
};

// The box of a text's pieces, each from its baseline's ascent above to its
// measured height below that.
struct LSvgTextBox {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  void Add(float x, float top, float width, float height);
  // The frame's shape box becomes this one (when there is one).
  void SetFrameBox(LSvgStyle* frame) const;
};

class LSvgParser {
 public:
  LXmlNode root;
  LFileReadStream* fileSource = nullptr;
  LMemoryReadStream* memorySource = nullptr;

  uint8_t sizeValid = 0;
  int32_t width = 0;
  int32_t height = 0;
  float viewBox[4] = {0, 0, 0, 0};

  LSvgStyle* top = nullptr;
  LSvgIdTable ids;
  // The style sheets' rules: each selector key maps to its newest rule (as
  // 1 + the rule's index, in decimal); a rule holds its declaration block
  // and the key's rule before it. A block is kept once however many keys its
  // selector names, and a key named again costs one more rule, not a copy
  // of what the key held.
  struct StyleRule {
    uint32_t text = 0;  // offset of the block in styleText
    int32_t previous = -1;
  };
  LStringMap styleSheet;
  LArray<StyleRule> styleRules;
  LArray<wchar_t> styleText;  // the blocks, each terminated
  LSvgDocument* document = nullptr;
  LSvgOutline collector;
  LString currentText;
  LImage scratchImage;
  LSvgOutline clipPath;
  LImage maskImage;
  float bounds[4] = {0, 0, 0, 0};  // minimum x, minimum y, maximum x, maximum y
  int32_t resolution = 96;
  LCancelCheck* cancel = nullptr;
  uint64_t sourceBytes = 0;  // the size of the file read, for the memory budget

  explicit LSvgParser(LFileReadStream* source);
  explicit LSvgParser(LMemoryReadStream* source);
  ~LSvgParser();
  LSvgParser(const LSvgParser&) = delete;
  LSvgParser& operator=(const LSvgParser&) = delete;

  // Reads the source's text into the tree: 0 read, 1 cancelled.
  void ReadFile(LResult* status, LCancelCheck& check);
  void ReadMemory(LResult* status, LCancelCheck& check);
  // Parses UTF-16 text into the tree (what the two reads end with).
  void ReadText(const wchar_t* text);
  // Fills the document from the tree: 0 done, 1 cancelled, 2 failed.
  void BuildDocument(LResult* status, LSvgDocument* target, LCancelCheck& check);

  // The element registered under an id, or null.
  const LXmlNode* FindId(const wchar_t* id) const;

  // Attribute handlers (each writes the top frame).
  void SetAttribute(const wchar_t* name, const wchar_t* value, const wchar_t* elementName, bool stopContext);
  void ApplyAttributes(const LXmlNode& element, bool stopContext);
  // Adds the element under its id unless the id is taken.
  void RegisterId(const LXmlNode& element);
  void ApplyDeclarations(const wchar_t* text, const wchar_t* elementName, bool stopContext);
  void ApplyClasses(const wchar_t* text, const wchar_t* elementName, bool stopContext);
  void ParseStyleSheet(const wchar_t* text);
  void ParseTransformList(const wchar_t* text, bool gradient);
  void ResolvePercentages();
  void GrowBounds(float x, float y);

 private:
  struct Expansion;

  bool Push();
  void Pop();
  void ReadHeader();
  void ReadSvg(const LXmlNode& node);
  int WalkChildren(const LXmlNode& node);
  int Dispatch(const LXmlNode& node, bool* descend);
  int ReadGroup(const LXmlNode& node);
  int ReadUse(const LXmlNode& node);
  void FinishDocument();
  void ReadStyleElement(const LXmlNode& node);
  void ApplyDeclaration(const wchar_t* start, const wchar_t* end, const wchar_t* elementName, bool stopContext);
  void ApplyStyleRules(const wchar_t* key, const wchar_t* elementName, bool stopContext);

  void SetFillOrStroke(const wchar_t* value, bool fill);
  void SetOpacity(const wchar_t* value, uint8_t* alpha);
  void SetStrokeWidth(const wchar_t* value);
  void SetDashArray(const wchar_t* value);
  void SetFontWeight(const wchar_t* value);
  void SetHref(const wchar_t* value);
  void SetViewBox(const wchar_t* value);
  void SetPreserveAspectRatio(const wchar_t* value);
  void SetStopAttribute(const wchar_t* name, const wchar_t* value);
  void SetPositionList(const wchar_t* value, int list, LSvgFrameLength* single);
  bool ParseUrlReference(const wchar_t* value);

  // Shapes.
  void ApplyStyleToElement(LSvgShape* record, bool withFill);
  bool AppendRecord(LSvgElement* record);
  void ReadRect(const LXmlNode& node);
  void ReadCircle(const LXmlNode& node);
  void ReadEllipse(const LXmlNode& node);
  void ReadLine(const LXmlNode& node);
  void ReadPoly(const LXmlNode& node, bool closed);
  void ReadPath(const LXmlNode& node);
  void ParsePathData(const wchar_t* text);
  void ReadImage(const LXmlNode& node);
  bool LoadPicture(LImage* picture);
  int HandleShape(const LXmlNode& node);

  // Text.
  void ReadText(const LXmlNode& node);
  void ReadTextSpan(const LXmlNode& node);
  int ReadTref(const LXmlNode& node);
  int ReadTextPath(const LXmlNode& node);
  // Lays out the current text; with finishPaints the frame's paints are
  // finished on the run's box before its record is styled.
  void MakeTextRun(bool finishPaints);
  void MakeTextOnPath();
  // A record (not yet styled) when asked; the box grows by each piece.
  LSvgText* LayOutTextRun(LSvgStyle* frame, float* heightOut, bool makeRecord, float shiftX = 0, float shiftY = 0,
                          LSvgTextBox* box = nullptr);
  void MakeFont(LSvgFontSpec* font, bool boldFrom700) const;

  // Paint servers and clips.
  int FinishPaints();
  int ResolvePaintReferences();
  int ResolveUrlPaint(bool fill);
  int ReadGradient(const LXmlNode& node, bool radial);
  void ReadStop(const LXmlNode& node);
  int ReadPattern(const LXmlNode& node);
  int ReadClipPath(const LXmlNode& node);
  void FinishGradientPaint(LSvgPaint* paint);
  void MakePatternImage(LSvgPaint* paint, const LSvgColour& colour);
  int SetClipPath(const wchar_t* value);

  // Reference guards.
  bool EnterReference(const wchar_t* id);
  void LeaveReference();

  // The memory budget: false, with the load ending in 2, once it is spent.
  bool Spend(uint64_t bytes);
  // The records made under the current clip share one copy of it in the
  // document; null when no clip applies.
  const LSvgOutline* SharedClip();
  void ClipChanged() { sharedClip_ = nullptr; }
  // Frees what this load added to the document after `last` (and the clips
  // after `clips`).
  void DropRecordsAfter(LSvgElement* last, LSvgClip* clips);

  LArray<const wchar_t*> expanding_;  // ids being expanded, innermost last
  int expansions_ = 0;
  int records_ = 0;
  int walkDepth_ = 0;
  int pending_ = 0;         // a refusal met inside an attribute handler
  bool inClasses_ = false;  // applying a class's rules
  uint64_t budget_ = 0;
  uint64_t spent_ = 0;
  bool overBudget_ = false;
  LSvgElement* unpaid_ = nullptr;  // the last record made, its parts not yet counted
  const LSvgOutline* sharedClip_ = nullptr;
};
