// Turns an SVG drawing into shape, text and image objects of a composition,
// all parented to one root object so that the drawing moves as a whole.
// Drawings saved by the house drawing program carry extra markup (layer
// groups, freehand strokes, stamps and pens) in their own namespace; for
// those a second pass over the XML rebuilds the groups and the strokes.
#pragma once

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LResult.h"
#include "model/ANValueTypes.h"

class ANComposition;
class ANObject;
class ANPropertyShapePath;
class ANTransform;
class LCancelCheck;
class LImage;
class LSvgElement;
class LSvgImageElement;
class LSvgLine;
class LSvgPath;
class LSvgPolyShape;
class LSvgRect;
class LSvgShape;
class LSvgText;
class LXmlNode;

// The namespace a drawing of the house drawing program declares as
// "xmlns:qorvel" on its root element.
extern const wchar_t* const AN_DRAWING_NAMESPACE;

// Reads a function-style colour ("rgb(1, 2, 3)" or with a fourth alpha
// number) after removing spaces and control characters. Red, green and blue
// keep their low 8 bits (red in the low byte of *rgb); the alpha is 255 when
// absent. False for anything else.
bool ParseRgbColour(const wchar_t* text, uint32_t* rgb, uint8_t* alpha);

// The file name that stands for a copy: every ".bmp" becomes "-Copy.bmp".
void MakeCopyName(wchar_t* path260);

class ANSvgDrawingImporter {
 public:
  // Makes sure the "Temps" folder of the user's product folder exists and
  // finds out whether the file is a drawing of the house program.
  ANSvgDrawingImporter(ANComposition* composition, const wchar_t* path);
  // Objects that did not reach the composition are destroyed and the
  // temporary bitmaps written for them are deleted.
  ~ANSvgDrawingImporter();
  ANSvgDrawingImporter(const ANSvgDrawingImporter&) = delete;
  ANSvgDrawingImporter& operator=(const ANSvgDrawingImporter&) = delete;

  // True when the root "svg" element declares the drawing namespace.
  static bool IsDrawingFile(const wchar_t* path);
  // The whole import: L_DONE with the objects at the head of the
  // composition's list, L_CANCELLED or L_FAILED with the composition as it was.
  LResult Import(LCancelCheck& cancel);

  bool IsDrawing() const { return drawing_; }
  const wchar_t* TempFolder() const { return tempFolder_; }
  // Working units per SVG unit, as chosen by the first object.
  float CoordinateScale() const { return k_; }

 private:
  void CreateObjectForRecord(LSvgElement* record);
  // A shape object of the record kind for the box (SVG units); null for
  // kinds without a shape.
  ANObject* CreateShapeForBox(float x0, float y0, float x1, float y1, int kind);
  void ChooseScale(float x1, float y1, bool middleRange);
  ANPoint PlaceBox(float x0, float y0, float x1, float y1);
  void ApplyStyle(ANObject* object, const LSvgShape* record);
  ANObject* ImportRect(const LSvgRect* record);
  ANObject* ImportEllipse(float cx, float cy, float rx, float ry, const LSvgShape* record);
  ANObject* ImportLine(const LSvgLine* record);
  ANObject* ImportPoly(const LSvgPolyShape* record);
  ANObject* ImportPath(const LSvgPath* record);
  ANObject* ImportImage(const LSvgImageElement* record);
  void ImportText(const LSvgText* record);
  bool SaveTempBitmap(LImage& image, int width, int height, const wchar_t* displayName, wchar_t* path260);
  // The finished object: duration, root or child of the current parent.
  void Adopt(ANObject* object);
  // The bitmap of an object that is dropped is deleted with the importer.
  void ForgetBitmapOwner(const ANObject* object);

  LResult ImportDrawing(LCancelCheck& cancel);
  bool StartGroup(const wchar_t* name);
  void ImportChildren(const LXmlNode& element);
  bool MatchObject(const wchar_t* name, uint32_t rgb);
  LResult ImportFreehand(const LXmlNode& element);
  bool ParseFreehandPath(ANObject* object, const wchar_t* text);
  // The current parent's scale is the unit-scale rule's 1.38 in both axes.
  bool ParentScaledUp();

  static void ScaleUpUnitObject(ANObject* object);
  void PutAtHead(LArray<ANObject*>& list);
  void DeselectAll();

  ANComposition* composition_;
  wchar_t path_[260];
  wchar_t tempFolder_[260];
  LArray<ANObject*> created_;
  LArray<ANObject*> regrouped_;
  LArray<ANObject*> roots_;
  // Text records met before the root object exists, imported once it does.
  LArray<const LSvgText*> pendingTexts_;
  // Bitmaps written, with the object that shows each.
  LArray<wchar_t*> tempFiles_;
  LArray<ANObject*> tempOwners_;
  ANTransform* currentParent_ = nullptr;
  ANObject* root_ = nullptr;
  LRectD groupBox_{0, 0, 0, 0};
  float firstBox_[4] = {0, 0, 0, 0};
  float firstRectWidth_ = -1;
  int objectCount_ = 0;
  float k_ = 1.0f;
  float imageScale_ = 1.0f;
  float s_ = 1.0f;
  float fx_ = 1.0f;
  float fy_ = 1.0f;
  float firstHalfWidth_ = 0;
  float firstHalfHeight_ = 0;
  bool drawing_ = false;
  bool handedOver_ = false;
};
