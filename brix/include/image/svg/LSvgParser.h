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

// An id and the first element that carried it (a node of the parser's own
// tree, which lives as long as the parser: references are read in place
// rather than copied, so that a file full of ids costs no copies).
struct LSvgIdEntry {
  LSvgIdEntry* next = nullptr;
  LString id;
  const LXmlNode* element = nullptr;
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
  LSvgIdEntry* ids = nullptr;
  LStringMap styleSheet;
  LSvgDocument* document = nullptr;
  LSvgOutline collector;
  LString currentText;
  LImage scratchImage;
  LSvgOutline clipPath;
  LImage maskImage;
  float bounds[4] = {0, 0, 0, 0};  // minimum x, minimum y, maximum x, maximum y
  int32_t resolution = 96;
  LCancelCheck* cancel = nullptr;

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
  void MakeTextRun();
  void MakeTextOnPath();
  LSvgText* LayOutTextRun(LSvgStyle* frame, float* heightOut, bool makeRecord, float shiftX = 0, float shiftY = 0);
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

  LArray<const wchar_t*> expanding_;  // ids being expanded, innermost last
  int expansions_ = 0;
  int records_ = 0;
  int walkDepth_ = 0;
  int pending_ = 0;  // a refusal met inside an attribute handler
};
