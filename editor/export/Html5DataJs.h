// "data.js" of an HTML5 site: the converted compositions, their objects and
// every animation key, written as one JavaScript object `project` that the
// player script reads.
#pragma once

#include <cstdint>

class ANComposition;
class ANMatrix;
struct ANColor;
struct ANPoint;
template <class V>
class ANKeyTrack;
class LCancelCheck;
class LStringA;

// What the site export recorded about the objects it replaced; the writer
// asks it per object id. The defaults answer "nothing recorded".
class Html5DataJsTables {
 public:
  virtual ~Html5DataJsTables() = default;
  // Low byte set: the video holds its alpha as grey in its lower half; high
  // byte set: a full-canvas video. 0 when the object has no entry.
  virtual uint16_t GetObjectFlags(uint32_t /*objectId*/) const { return 0; }
  // The matrix that maps the media's pixels into object coordinates; false
  // when the object has none.
  virtual bool GetSourceMatrix(uint32_t /*objectId*/, ANMatrix* /*out*/) const { return false; }
  // Milliseconds added to the object's start when its key times are written.
  virtual double GetKeyTimeOffset(uint32_t /*objectId*/) const { return 0; }
  // An entry of the export report ("Modified" for what data.js leaves out).
  virtual void AddReportEntry(const wchar_t* /*objectName*/, int32_t /*objectKind*/, const wchar_t* /*status*/,
                              const wchar_t* /*details*/) {}
};

// Everything data.js is written from.
struct Html5DataJsInput {
  const wchar_t* outputFolder = L"";
  // The converted compositions in the order the export made them; nested
  // composition objects refer to them by their index in this list.
  ANComposition* const* compositions = nullptr;
  int compositionCount = 0;
  ANComposition* active = nullptr;
  int canvasWidth = 1024;
  int canvasHeight = 576;
  int loops = 0;                        // 0 plays for ever
  Html5DataJsTables* tables = nullptr;  // null: nothing recorded
};

// The whole text of data.js into out (CR LF lines, UTF-8). 0 written, 1
// cancelled (asked before every composition and every object; out keeps
// what was written so far), 2 out of memory.
int BuildHtml5DataJs(const Html5DataJsInput& input, LCancelCheck& cancel, LStringA* out);

// Creates (or replaces) "data.js" in the output folder: 0 written, 1
// cancelled (the part written so far stays in the file), 2 when the file
// cannot be written.
int WriteHtml5DataJs(const Html5DataJsInput& input, LCancelCheck& cancel);

// The values of one key joined by ", ", each "%lf" (a colour's red, green
// and blue from 0 to 1).
void WriteJsValues(LStringA* out, double v);
void WriteJsValues(LStringA* out, const ANPoint& p);
void WriteJsValues(LStringA* out, const ANColor& c);

// A key list of one, two or three values per key: "[ { time:0, value: [
// v] } ]" for a track without keys; otherwise "[ " and per key "{
// time:%lf, value:[ v], " with its non-zero handles ("cp1: { time: %lf,
// value: [ v] }, " and "cp2: { time: %lf, value: [ v] } ", offsets from the
// key) and "}, ", then " ]". Key times are shifted by base.
void WriteNumberKeysJs(LStringA* out, const ANKeyTrack<double>& track, double base);
void WritePointKeysJs(LStringA* out, const ANKeyTrack<ANPoint>& track, double base);
void WriteColorKeysJs(LStringA* out, const ANKeyTrack<ANColor>& track, double base);

// Text from the project written inside a single-quoted or double-quoted
// JavaScript string: backslash, both quotes, '<', '>', '&', control
// characters and the line and paragraph separators become \uXXXX escapes
// (so that no name can end the string or a surrounding script element);
// the rest is appended as UTF-8.
void AppendJsStringEscaped(LStringA* out, const wchar_t* text);
