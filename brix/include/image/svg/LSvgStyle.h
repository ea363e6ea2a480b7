// The style frame the SVG parser keeps per open element: everything an
// element inherits from its parent. Entering an element pushes a copy of the
// frame below; leaving pops it, carrying text positions and gradient stops
// back to the parent.
#pragma once

#include "gen/LArray.h"
#include "gen/LMatrix4F.h"
#include "gen/LString.h"
#include "image/svg/LSvgDocument.h"

#include <cstdint>

enum LSvgMode : uint32_t { L_SVG_MODE_DEFS = 0, L_SVG_MODE_COLLECT = 1, L_SVG_MODE_DRAW = 2 };
enum LSvgUnits : int32_t { L_SVG_UNITS_NONE = -1, L_SVG_UNITS_USER = 0, L_SVG_UNITS_BOX = 1 };

// A length read from the file: value and whether it is still a fraction of
// a reference size.
struct LSvgFrameLength {
  float value = 0;
  uint8_t percentage = 0;
  void Set(float v, bool isPercentage = false) {
    value = v;
    percentage = isPercentage ? 1 : 0;
  }
};

struct LSvgStop {
  uint32_t colour = 0;
  float offset = 0;
  float opacity = 1;
};

// The text-position lists: x, y, dx, dy, rotate.
enum { L_SVG_LIST_X = 0, L_SVG_LIST_Y, L_SVG_LIST_DX, L_SVG_LIST_DY, L_SVG_LIST_ROTATE, L_SVG_LIST_COUNT };

// A queue of values taken from the front.
struct LSvgValueList {
  LArray<float> values;
  uint32_t head = 0;
  bool IsEmpty() const { return head >= values.count; }
  uint32_t Remaining() const { return IsEmpty() ? 0 : values.count - head; }
  bool Take(float* value);
  bool Push(float value) { return values.PushBack(value); }
  void Clear() {
    values.SetCountDiscarding(0);
    head = 0;
  }
  // The values not yet taken.
  bool AssignRest(const LSvgValueList& other);
  bool AppendRest(const LSvgValueList& other);
};

class LSvgStyle {
 public:
  LSvgStyle* below = nullptr;

  uint32_t mode = L_SVG_MODE_DRAW;
  int32_t units = L_SVG_UNITS_NONE;

  // Geometry lengths.
  LSvgFrameLength width, height, x, y, cx, cy, r, fx, fy, rx, ry, x1, y1, x2, y2;
  float viewBox[4] = {0, 0, 0, 0};
  uint8_t hasViewBox = 0;
  float box[4] = {0, 0, 0, 0};  // bounding box of the current shape: x, y, width, height

  LString id;
  LString referenceId;  // xlink:href: a local id, a file path or a base64 payload
  uint8_t localReference = 0;
  LString scratchId;  // the last id read from url(#id)

  // Fill and stroke.
  uint8_t fillHasColour = 1;
  uint8_t fillIsReference = 0;
  LString fillReference;
  LSvgColour fill;
  uint32_t fillRule = L_SVG_FILL_NONZERO;
  uint8_t strokeHasColour = 0;
  uint8_t strokeIsReference = 0;
  LString strokeReference;
  LSvgColour stroke;
  LSvgFrameLength strokeWidth{1.0f, 0};
  uint32_t lineJoin = L_SVG_JOIN_MITER;
  float miterLimit = 4.0f;
  uint32_t lineCap = L_SVG_CAP_BUTT;
  uint32_t dashStyle = L_SVG_DASH_SOLID;
  LArray<float> dashes;

  // Fonts and text.
  wchar_t fontFace[L_SVG_SHORT_TEXT] = L"MS Shell Dlg 2";
  uint32_t fontWeight = 400;
  float fontSize = 16.0f;
  uint8_t underline = 0, italic = 0, lineThrough = 0;
  uint32_t textAnchor = 0;  // 0 start, 1 middle, 2 end
  uint8_t inText = 0, spanClosed = 0, inTextPath = 0;
  float rotation = 0;
  float pathDx = 0, pathDy = 0, pathDistance = 0;
  LSvgValueList own[L_SVG_LIST_COUNT];
  LSvgValueList inherited[L_SVG_LIST_COUNT];
  LSvgValueList remaining[L_SVG_LIST_COUNT];

  // Transforms.
  LMatrix4F transform = SvgIdentity();
  LMatrix4F gradientTransform = SvgIdentity();

  // Paint servers, clips and masks.
  LArray<LSvgStop> stops;
  uint32_t spreadMethod = L_SVG_SPREAD_PAD;
  uint32_t paintServer = 0;  // 0 none, 2 linear, 3 radial, 4 pattern
  uint8_t clipActive = 0;
  uint8_t textInClip = 0;
  uint8_t mask = 0;
  LSvgPaint fillPaint;
  LSvgPaint strokePaint;
  LSvgPaint patternFill;
  LSvgPaint patternStroke;

  // Images.
  uint32_t alignment = 0;  // 0 none, 1 xMinYMin .. 9 xMaxYMax
  uint8_t meet = 1;
  uint8_t embeddedImage = 0;
  int32_t embeddedType = -1;

  LSvgStyle() = default;
  LSvgStyle(const LSvgStyle&) = delete;
  LSvgStyle& operator=(const LSvgStyle&) = delete;

  // Copies every inherited field (paints are not copied; they start empty,
  // and the stop list is handed over by Push). False when out of memory.
  bool Assign(const LSvgStyle& other);

  // A new frame copying *top, linked below it, becomes *top and takes over
  // its stop list; false (and *top unchanged) when out of memory.
  static bool Push(LSvgStyle** top);
  // Drops the top frame, handing text positions and stops back to the frame
  // below.
  static void Pop(LSvgStyle** top);
};
