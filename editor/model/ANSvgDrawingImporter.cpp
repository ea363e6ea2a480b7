/*
 * Turns an SVG file into objects of a composition. The first pass walks the loaded records; the
 * first object that succeeds becomes the root, fixes the scale factors, and later objects are
 * placed relative to it and parented to it. For files that carry the drawing namespace, a second
 * pass reads the XML again and uses names and fill colours to sort the objects into groups, adding
 * freehand strokes on the way. Until the lists are linked into the composition and handedOver_ is
 * set, the importer owns the objects and its destructor deletes them.
 */
#include "model/ANSvgDrawingImporter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LXml.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgLoad.h"
#include "image/svg/LSvgPathData.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

const wchar_t* const AN_DRAWING_NAMESPACE = L"http://ns.qorvel.com/pennavo/drawing/1.0";

namespace {

// The scale a unit-scaled object is given, in single precision.
constexpr float kUnitScaleUp = 1.38f;
// An embedded picture larger than this on a side is refused: its size comes
// from the file.
constexpr float kMaxBitmapSide = 16384.0f;

// These names are more than labels: in a drawing, ImportChildren looks up the created objects by
// the same strings, so a change here must keep both sides equal.
const wchar_t* DisplayName(int kind) {
  switch (kind) {
    case L_SVG_CIRCLE: return L"Circle";
    case L_SVG_ELLIPSE: return L"Ellipse";
    case L_SVG_LINE: return L"Line";
    case L_SVG_POLYGON: return L"Polygon";
    case L_SVG_POLYLINE: return L"Poly Line";
    case L_SVG_RECT: return L"Rectangle";
    case L_SVG_PATH: return L"Path";
    case L_SVG_IMAGE: return L"Image";
    case L_SVG_TEXT: return L"Text";
    case L_SVG_TEXT_VARIANT: return L"Text Area";
    default: return L"";
  }
}

// Gives null when the attribute is absent, which Is and the parsers below accept as "no match".
const wchar_t* Attribute(const LXmlNode& node, const wchar_t* name) {
  return node.attributes.GetString(name, nullptr);
}

// The comparison is exact and case-sensitive. Only the first argument may be null.
bool Is(const wchar_t* a, const wchar_t* b) { return a && std::wcscmp(a, b) == 0; }

void SetScale(ANObject* object, double sx, double sy) {
  if (ANTransform* t = object->GetTransform())
    if (ANPropertyPoint* p = t->GetScale()) p->track.value = ANPoint{sx, sy};
}

void SetPosition(ANObject* object, const ANPoint& position) {
  if (ANTransform* t = object->GetTransform())
    if (ANPropertyPoint* p = t->GetPosition()) p->track.value = position;
}

// A missing transform or scale property counts as a scale of 1, so callers can pass currentParent_
// before any root exists.
ANPoint GetScale(ANTransform* t) {
  ANPropertyPoint* p = t ? t->GetScale() : nullptr;
  return p ? p->track.value : ANPoint{1, 1};
}

// An object that lacks the property is left alone, so callers can hand over whatever a getter
// returned without testing it.
void SetColor(ANPropertyColor* property, uint32_t rgb) {
  if (property) property->track.value = ANColor::FromColorRef(rgb & 0xFFFFFF);
}

void SetNumber(ANPropertyNumber* property, double value) {
  if (property) property->track.value = value;
}

// Takes the item out of the list, keeping the order of the others.
bool RemoveFromList(LArray<ANObject*>& list, ANObject* object) {
  for (uint32_t i = 0; i < list.count; ++i) {
    if (list.data[i] != object) continue;
    std::memmove(list.data + i, list.data + i + 1, (list.count - i - 1) * sizeof(ANObject*));
    list.SetCountDiscarding(list.count - 1);
    return true;
  }
  return false;
}

// The slot is made at the end first, so a failed growth leaves the list as it was. By then the
// count includes the new item, hence count - 1 pointers are shifted.
bool InsertAtFront(LArray<ANObject*>& list, ANObject* object) {
  if (!list.PushBack(object)) return false;
  std::memmove(list.data + 1, list.data, (list.count - 1) * sizeof(ANObject*));
  list.data[0] = object;
  return true;
}

// P = 10 raised to the whole part of log10(c) + 1.
float PowerAbove(float c) {
  // The factor is log10(2), which turns the base-2 logarithm into base 10. For c = 800 the
  // exponent is 2.9 + 1 = 3.9, cut to 3, giving 1000; for c = 1500 it is 4.17, cut to 4, giving
  // 10000.
  const double exponent = std::log2(static_cast<double>(c)) * 0.30102999566398119 + 1;
  // Zero yields minus infinity and a negative number yields NaN; both fall back to 1, so dividing
  // by the result stays possible.
  if (!std::isfinite(exponent)) return 1.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<int>(exponent))));
}

// Builds the outline of path commands; arcs go through their centre form.
void BuildOutline(const LSvgPath* path, LSvgOutline* outline) {
  // The current point is tracked here because an arc command holds only its end point, while the
  // conversion to a centre also needs the start.
  float x = 0, y = 0;
  for (const LSvgPathCommand* c = path->first; c; c = c->next) {
    const float* v = c->values;
    switch (c->code) {
      case L_SVG_PATH_MOVE: outline->MoveTo(v[0], v[1]); x = v[0]; y = v[1]; break;
      case L_SVG_PATH_LINE: outline->LineTo(v[0], v[1]); x = v[0]; y = v[1]; break;
      case L_SVG_PATH_CUBIC: outline->CubicTo(v[0], v[1], v[2], v[3], v[4], v[5]); x = v[4]; y = v[5]; break;
      case L_SVG_PATH_QUAD: outline->QuadTo(v[0], v[1], v[2], v[3]); x = v[2]; y = v[3]; break;
      case L_SVG_PATH_ARC: {
        LSvgArc arc;
        // The values follow the SVG order: two radii, rotation, large-arc flag, sweep flag, end
        // point. When no centre form can be made, a straight line keeps the outline connected to
        // the end point.
        if (ArcEndpointToCentre(x, y, v[5], v[6], v[0], v[1], v[2], v[3] != 0, v[4] != 0, &arc))
          outline->ArcTo(arc.cx, arc.cy, arc.rx, arc.ry, v[2], arc.start, arc.sweep);
        else
          outline->LineTo(v[5], v[6]);
        x = v[5];
        y = v[6];
        break;
      }
      case L_SVG_PATH_CLOSE: {
        // Closing moves the current point back to the start of the figure, so it is read back from
        // the outline; a following arc would otherwise start from the wrong place.
        outline->Close();
        LSvgPoint p;
        if (outline->CurrentPoint(&p)) {
          x = p.x;
          y = p.y;
        }
        break;
      }
      default: break;
    }
  }
}

void SetBox(float* box, float x0, float y0, float x1, float y1) {
  box[0] = x0;
  box[1] = y0;
  box[2] = x1;
  box[3] = y1;
}

bool ReadFloat(const wchar_t* text, float* value) {
  if (!text || !*text) return false;
  wchar_t* end = nullptr;
  const double v = std::wcstod(text, &end);
  // Text after the number is ignored, so "3px" reads as 3. Text without a leading number and
  // infinite or NaN values are refused, and the output is then left untouched.
  if (end == text || !std::isfinite(v)) return false;
  *value = static_cast<float>(v);
  return true;
}

}  // namespace

// Reads a colour written as a function with three or four whole numbers, whatever letters name the
// function. The result has red in the lowest byte: rgb(10, 20, 30) gives 0x1E140A. Both outputs
// are written only on success, so callers can preset defaults and ignore a failure.
bool ParseRgbColour(const wchar_t* text, uint32_t* rgb, uint8_t* alpha) {
  if (!text) return false;
  wchar_t compact[64];
  int n = 0;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p <= 32) continue;
    // One place stays free for the terminator; longer text is refused rather than cut.
    if (n == 63) return false;
    compact[n++] = *p;
  }
  compact[n] = 0;
  const wchar_t* p = compact;
  if (!((*p >= L'a' && *p <= L'z') || (*p >= L'A' && *p <= L'Z'))) return false;
  while ((*p >= L'a' && *p <= L'z') || (*p >= L'A' && *p <= L'Z')) ++p;
  if (*p++ != L'(') return false;
  uint32_t values[4] = {0, 0, 0, 255};
  int count = 0;
  for (;;) {
    // A digit must follow the bracket and every comma, so an empty component, a sign or a fifth
    // number fails.
    if (count == 4 || *p < L'0' || *p > L'9') return false;
    uint32_t v = 0;
    while (*p >= L'0' && *p <= L'9') v = v * 10 + static_cast<uint32_t>(*p++ - L'0');
    values[count++] = v;
    if (*p == L',') {
      ++p;
      continue;
    }
    break;
  }
  // Anything but the closing bracket at the very end fails here, including a decimal: "0.5" stops
  // at the dot after reading 0.
  if (*p != L')' || p[1] != 0 || count < 3) return false;
  *rgb = (values[0] & 0xFF) | ((values[1] & 0xFF) << 8) | ((values[2] & 0xFF) << 16);
  *alpha = static_cast<uint8_t>(count == 4 ? values[3] : 255);
  return true;
}

// Replaces ".bmp" with "-Copy.bmp" in place, so "Image_3.bmp" becomes "Image_3-Copy.bmp" and, on
// the next call, "Image_3-Copy-Copy.bmp". The buffer must hold 260 characters. A name without
// ".bmp" comes back unchanged.
void MakeCopyName(wchar_t* path260) {
  wchar_t out[260];
  int n = 0;
  for (const wchar_t* p = path260; *p;) {
    const bool bmp = std::wcsncmp(p, L".bmp", 4) == 0;
    const wchar_t* piece = bmp ? L"-Copy.bmp" : nullptr;
    const int length = bmp ? 9 : 1;
    // Stops before a piece that would leave no room for the terminator.
    if (n + length >= 260) break;
    if (bmp) {
      std::wmemcpy(out + n, piece, 9);
      p += 4;
    } else {
      out[n] = *p++;
    }
    n += length;
  }
  out[n] = 0;
  std::wmemcpy(path260, out, n + 1);
}

ANSvgDrawingImporter::ANSvgDrawingImporter(ANComposition* composition, const wchar_t* path)
    : composition_(composition) {
  CopyStringBoundedW260(path ? path : L"", path_);
  // An empty folder name is the sign SaveTempBitmap uses to refuse work, so it is set before the
  // folder is asked for.
  tempFolder_[0] = 0;
  CreateAppDataSubfolder(L"Temps", tempFolder_);
  // Decided once here; Import later uses it to choose between linking the objects directly and
  // running the second pass.
  drawing_ = IsDrawingFile(path_);
}

ANSvgDrawingImporter::~ANSvgDrawingImporter() {
  for (uint32_t i = 0; i < tempFiles_.count; ++i) {
    // A bitmap survives only if the import was handed over and an object still refers to it. Files
    // whose object was never made or was dropped have a null owner and go away even after a
    // successful import. This relies on both arrays having matching indexes.
    if (!handedOver_ || !tempOwners_.data[i]) DeleteFileW(tempFiles_.data[i]);
    std::free(tempFiles_.data[i]);
  }
  // After the handover the composition's list holds these objects, so deleting them here would
  // leave it with dangling pointers.
  if (!handedOver_) {
    for (uint32_t i = 0; i < created_.count; ++i) delete created_.data[i];
    for (uint32_t i = 0; i < regrouped_.count; ++i) delete regrouped_.data[i];
    for (uint32_t i = 0; i < roots_.count; ++i) delete roots_.data[i];
  }
}

// Loads the whole XML to look at one attribute of the root element. The declaration must use this
// exact prefix, and the namespace text must match exactly; a null path or a file that cannot be
// parsed counts as no drawing.
bool ANSvgDrawingImporter::IsDrawingFile(const wchar_t* path) {
  LXmlNode document;
  wchar_t error[260];
  if (!path || !LoadXmlFile(path, &document, error)) return false;
  const LXmlNode* svg = document.FindChild(L"svg");
  return svg && Is(Attribute(*svg, L"xmlns:qorvel"), AN_DRAWING_NAMESPACE);
}

LResult ANSvgDrawingImporter::Import(LCancelCheck& cancel) {
  if (!composition_) return L_FAILED;
  cancel.SetProgress(0.1);
  {
    LSvgDocument document;
    const LResult loaded = LoadSvgDocumentFile(&document, path_, cancel);
    cancel.SetProgress(0.8);
    // Cancelling is tested before the load result, so a load that was interrupted reports
    // L_CANCELLED whatever the loader returned. Objects made before a later cancel are deleted by
    // the destructor.
    if (cancel.IsCancelled()) return L_CANCELLED;
    if (loaded != L_DONE) return loaded;
    for (LSvgElement* e = document.first; e; e = e->next) {
      if (cancel.IsCancelled()) return L_CANCELLED;
      CreateObjectForRecord(e);
    }
    // Texts of a drawing without any shape stand on their own.
    for (uint32_t i = 0; i < pendingTexts_.count; ++i) ImportText(pendingTexts_.data[i]);
    // The pending pointers come from the document, which goes out of scope with this block, so
    // none may be left in the list.
    pendingTexts_.SetCountDiscarding(0);
  }
  // Nothing is linked into the composition yet, so a failure of the second pass still leaves the
  // objects to the destructor.
  if (drawing_) return ImportDrawing(cancel);
  if (created_.count == 0 && roots_.count == 0) return L_DONE;
  for (uint32_t i = 0; i < roots_.count; ++i) ScaleUpUnitObject(roots_.data[i]);
  // Each call puts its list in front of what is there, so the roots, added last, end up ahead of
  // their children in the composition.
  PutAtHead(created_);
  PutAtHead(roots_);
  handedOver_ = true;
  DeselectAll();
  return L_DONE;
}

// A record that yields no object is skipped without stopping the import. Because root_ is set only
// in Adopt, a first shape that is dropped lets the next one choose the scale and origin afresh.
void ANSvgDrawingImporter::CreateObjectForRecord(LSvgElement* record) {
  ANObject* object = nullptr;
  switch (record->kind) {
    case L_SVG_CIRCLE: {
      const LSvgCircle* c = static_cast<const LSvgCircle*>(record);
      object = ImportEllipse(c->cx, c->cy, c->r, c->r, c);
      break;
    }
    case L_SVG_ELLIPSE: {
      const LSvgEllipse* e = static_cast<const LSvgEllipse*>(record);
      object = ImportEllipse(e->cx, e->cy, e->rx, e->ry, e);
      break;
    }
    case L_SVG_LINE: object = ImportLine(static_cast<const LSvgLine*>(record)); break;
    case L_SVG_POLYGON:
    case L_SVG_POLYLINE: object = ImportPoly(static_cast<const LSvgPolyShape*>(record)); break;
    case L_SVG_RECT: object = ImportRect(static_cast<const LSvgRect*>(record)); break;
    case L_SVG_PATH: object = ImportPath(static_cast<const LSvgPath*>(record)); break;
    case L_SVG_IMAGE: object = ImportImage(static_cast<const LSvgImageElement*>(record)); break;
    case L_SVG_TEXT:
      // Texts are placed relative to the root, so they wait for it.
      if (root_)
        ImportText(static_cast<const LSvgText*>(record));
      else
        pendingTexts_.PushBack(static_cast<const LSvgText*>(record));
      break;
    default: break;
  }
  if (object) Adopt(object);
}

// Takes ownership: the object ends in roots_ if it is the first, in created_ otherwise, or is
// deleted if the list cannot grow. Its path and scale must be set before the call, because the
// first object is measured here.
void ANSvgDrawingImporter::Adopt(ANObject* object) {
  object->duration = composition_->duration;
  if (!root_) {
    ANPoint corners[4];
    object->GetCornersAt(0, corners);
    const LRectD b = GetCornerBounds(corners);
    const double halfWidth = (b.right - b.left) / 2;
    const double halfHeight = (b.bottom - b.top) / 2;
    // The factor is the planned half size over the half size the object really shows at time 0.
    // With 0.4 planned and 0.2 measured it is 2, and PlaceBox then halves later distances. A side
    // without extent keeps the former factor, which avoids a division by zero.
    if (halfWidth > 0) fx_ = static_cast<float>(firstHalfWidth_ / halfWidth);
    if (halfHeight > 0) fy_ = static_cast<float>(firstHalfHeight_ / halfHeight);
    root_ = object;
    currentParent_ = object->GetTransform();
    if (!roots_.PushBack(object)) {
      // The link must be cut before the delete; otherwise the destructor would take the bitmap for
      // one in use and leave it on disk.
      ForgetBitmapOwner(object);
      delete object;
      root_ = nullptr;
      currentParent_ = nullptr;
      return;
    }
    // Waiting texts can be placed now, after currentParent_ and the factors are set, because
    // ImportText reads all of them.
    for (uint32_t i = 0; i < pendingTexts_.count; ++i) ImportText(pendingTexts_.data[i]);
    pendingTexts_.SetCountDiscarding(0);
    return;
  }
  if (ANTransform* t = object->GetTransform()) t->SetParent(currentParent_, 0);
  if (!created_.PushBack(object)) {
    ForgetBitmapOwner(object);
    delete object;
  }
}

void ANSvgDrawingImporter::ForgetBitmapOwner(const ANObject* object) {
  for (uint32_t i = 0; i < tempOwners_.count; ++i)
    if (tempOwners_.data[i] == object) tempOwners_.data[i] = nullptr;
}

// Picks k_, the factor from SVG units to composition units, from the larger of the two far edges.
// An edge at 800 gives 1 / 1000. An edge at 1200 would give 1 / 10000, but with middleRange it
// gives 10 / 10000, so pages from 1000 to 1280 wide keep the scale of slightly smaller ones.
void ANSvgDrawingImporter::ChooseScale(float x1, float y1, bool middleRange) {
  const float c = x1 > y1 ? x1 : y1;
  const float p = PowerAbove(c);
  k_ = (middleRange ? 10.0f : 1.0f) / p;
}

// Takes a box already multiplied by k_ and returns the object's position. The first box sits at
// the origin and only leaves its half size behind. A later one gets its centre minus that half
// size: with a first box from 0 to 0.8, a box from 0.5 to 0.7 has its centre at 0.6 and lands at
// 0.2 when the factor is 1.
ANPoint ANSvgDrawingImporter::PlaceBox(float x0, float y0, float x1, float y1) {
  const float hw = (x1 - x0) / 2;
  const float hh = (y1 - y0) / 2;
  if (!root_) {
    firstHalfWidth_ = hw;
    firstHalfHeight_ = hh;
    return ANPoint{0, 0};
  }
  return ANPoint{(x0 + hw - firstHalfWidth_) / fx_, (y0 + hh - firstHalfHeight_) / fy_};
}

// Expects the box in unscaled SVG units. While there is no root it also settles k_, which the
// callers use afterwards for their paths and stroke widths, so it has to run before any of that.
// The count goes up even when the allocation fails.
ANObject* ANSvgDrawingImporter::CreateShapeForBox(float x0, float y0, float x1, float y1, int kind) {
  ++objectCount_;
  if (!root_) {
    const float width = x1 - x0;
    const float height = y1 - y0;
    ChooseScale(x1, y1, width <= 1280 && height <= 720 && width >= 1000);
    SetBox(firstBox_, x0, y0, x1, y1);
  }
  const ANPoint at = PlaceBox(x0 * k_, y0 * k_, x1 * k_, y1 * k_);
  const wchar_t* name = DisplayName(kind);
  switch (kind) {
    case L_SVG_CIRCLE:
    case L_SVG_ELLIPSE: return new (std::nothrow) ANObjectEllipse(name, at);
    case L_SVG_RECT: return new (std::nothrow) ANObjectRectangle(name, at);
    case L_SVG_LINE:
    case L_SVG_POLYGON:
    case L_SVG_POLYLINE:
    case L_SVG_PATH: {
      ANObjectShape* shape = new (std::nothrow) ANObjectShape(name);
      if (shape) SetPosition(shape, at);
      return shape;
    }
    default: return nullptr;
  }
}

// Must run after k_ is chosen, since the stroke width is scaled by it. A fill that is neither a
// colour nor a gradient changes nothing, so the object keeps the fill it was created with.
void ANSvgDrawingImporter::ApplyStyle(ANObject* object, const LSvgShape* record) {
  SetColor(object->GetStrokeColor(), record->strokePaint.colour);
  const double width = static_cast<double>(record->strokeWidth) * k_;
  // Thin or missing strokes are raised to 0.0001, so the width never becomes zero or negative.
  SetNumber(object->GetStrokeWidth(), width > 0.0001 ? width : 0.0001);
  const LSvgPaint& fill = record->fillPaint;
  if (fill.kind == L_SVG_PAINT_COLOUR) {
    SetColor(object->GetFillColor(), fill.colour);
  } else if (fill.kind == L_SVG_PAINT_LINEAR || fill.kind == L_SVG_PAINT_RADIAL) {
    ANPropertyGradient* property = object->GetFillGradient();
    if (!property) return;
    ANGradient gradient;
    gradient.ClearStops();
    const int count = fill.stopCount < L_SVG_MAX_STOPS ? static_cast<int>(fill.stopCount) : L_SVG_MAX_STOPS;
    // The stops are appended from last to first, which reverses their order, and only their
    // colours are taken over.
    for (int i = count - 1; i >= 0; --i)
      gradient.AppendStop(ANColor::FromColorRef(fill.stopColours[i].colour & 0xFFFFFF), 0.5f);
    property->track.value.AssignFromTemporary(gradient);
  }
}

ANObject* ANSvgDrawingImporter::ImportRect(const LSvgRect* record) {
  if (record->width == 0 || record->height == 0) return nullptr;
  // A large rectangle lowers the size at which later bitmaps are saved, fitting it into 1280 by
  // 720 with its proportions kept. For 1920 by 1080 both quotients are 0.667; for 2560 by 720 they
  // are 0.5 and 1, and the smaller one counts.
  if (record->width >= 1280 || record->height >= 720) {
    const float a = 1280 / record->width;
    const float b = 720 / record->height;
    imageScale_ = a < b ? a : b;
  }
  const bool first = !root_;
  ANObject* object =
      CreateShapeForBox(record->x, record->y, record->x + record->width, record->y + record->height, L_SVG_RECT);
  if (!object) return nullptr;
  ApplyStyle(object, record);
  if (first) firstRectWidth_ = record->width;
  // A negative firstRectWidth_ switches the comparison off. The tolerance is the float step just
  // above 1, so for widths of 2 or more only equal values pass.
  const bool sameWidth = firstRectWidth_ >= 0 && std::fabs(record->width - firstRectWidth_) <= 1.1920929e-07f;
  // A plainly coloured first rectangle, and later ones of the same width, are made fully
  // transparent but stay as objects, so the first can still serve as parent.
  if (record->fillPaint.kind == L_SVG_PAINT_COLOUR && (first || sameWidth))
    if (ANTransform* t = object->GetTransform()) SetNumber(t->GetOpacity(), 0);
  const float w = record->width * k_;
  const float h = record->height * k_;
  // The path is centred on the object's own origin, because PlaceBox returned the centre of the
  // box as position.
  if (ANPropertyShapePath* path = object->GetShapePath())
    path->SetRectangle(-w / (2 * fx_), -h / (2 * fy_), w / fx_, h / fy_);
  // A small first rectangle is enlarged. For 400 by 300 at k_ = 0.001 the sides are 0.4 and 0.3,
  // so an imageScale_ of 1 becomes 0.3 * 2 = 0.6 and s_ becomes 1.67. Bitmaps are then saved
  // smaller by the one and shown larger by the other, which cancels out.
  if (first && w > 0 && h > 0 && w < 0.5f && h < 0.5f) {
    imageScale_ = (w < h ? w : h) * imageScale_ * 2;
    s_ = 1 / imageScale_;
    SetScale(object, s_, s_);
  }
  return object;
}

ANObject* ANSvgDrawingImporter::ImportEllipse(float cx, float cy, float rx, float ry, const LSvgShape* record) {
  const float x0 = cx - rx, y0 = cy - ry, x1 = cx + rx, y1 = cy + ry;
  // Written as negated comparisons so that NaN is refused together with zero and negative radii.
  if (!(x1 > x0) || !(y1 > y0)) return nullptr;
  ANObject* object = CreateShapeForBox(x0, y0, x1, y1, record->kind);
  if (!object) return nullptr;
  ApplyStyle(object, record);
  if (ANPropertyShapePath* path = object->GetShapePath())
    path->SetEllipse(0, 0, (x1 - x0) * k_ / (2 * fx_), (y1 - y0) * k_ / (2 * fy_));
  return object;
}

ANObject* ANSvgDrawingImporter::ImportLine(const LSvgLine* record) {
  if (record->x2 <= 0 || record->y2 <= 0) return nullptr;
  ANObject* object = CreateShapeForBox(record->x1, record->y1, record->x2, record->y2, L_SVG_LINE);
  if (!object) return nullptr;
  // Half the signed vector from start to end, so a falling and a rising line keep their direction.
  // From (100, 100) to (300, 200) at k_ = 0.001 this is 0.1 and 0.05, and the ends lie at plus and
  // minus that around the centre.
  const double hx = (record->x2 - record->x1) * k_ / 2;
  const double hy = (record->y2 - record->y1) * k_ / 2;
  if (ANPropertyShapePath* path = object->GetShapePath()) {
    path->AddVertex(ANPoint{hx * fx_, hy * fy_});
    path->AddVertex(ANPoint{-hx * fx_, -hy * fy_});
  }
  // Lines set their stroke here instead of through ApplyStyle, so the width has no lower limit and
  // the fill is not touched.
  SetColor(object->GetStrokeColor(), record->strokePaint.colour);
  SetNumber(object->GetStrokeWidth(), static_cast<double>(record->strokeWidth) * k_);
  return object;
}

ANObject* ANSvgDrawingImporter::ImportPoly(const LSvgPolyShape* record) {
  if (record->points.count == 0) return nullptr;
  float box[4] = {record->points.data[0].x, record->points.data[0].y, record->points.data[0].x,
                  record->points.data[0].y};
  for (uint32_t i = 1; i < record->points.count; ++i) {
    const LSvgPoint& p = record->points.data[i];
    if (p.x < box[0]) box[0] = p.x;
    if (p.y < box[1]) box[1] = p.y;
    if (p.x > box[2]) box[2] = p.x;
    if (p.y > box[3]) box[3] = p.y;
  }
  // One extra unit keeps a purely horizontal or vertical polyline from having a box without width
  // or height. The centre below is taken from the same enlarged box, so vertices and position
  // agree.
  box[2] += 1;
  box[3] += 1;
  if (!(box[2] > 0) || !(box[3] > 0)) return nullptr;
  ANObject* object = CreateShapeForBox(box[0], box[1], box[2], box[3], record->kind);
  if (!object) return nullptr;
  const double cx = (box[0] + box[2]) * k_ / 2;
  const double cy = (box[1] + box[3]) * k_ / 2;
  if (ANPropertyShapePath* path = object->GetShapePath())
    for (uint32_t i = 0; i < record->points.count; ++i) {
      const LSvgPoint& p = record->points.data[i];
      // Vertices are stored relative to the box centre, since the object's position already
      // carries the centre.
      path->AddVertex(ANPoint{(p.x * k_ - cx) * fx_ * s_, (p.y * k_ - cy) * fy_ * s_});
    }
  if (record->kind == L_SVG_POLYGON && record->points.count == 3) object->SetName(L"Triangle");
  ApplyStyle(object, record);
  SetScale(object, s_, s_);
  return object;
}

// Flattens the path commands to an outline first, so that the bounds are known before an object is
// made. Paths without a fill or without bounds give no object.
ANObject* ANSvgDrawingImporter::ImportPath(const LSvgPath* record) {
  LSvgOutline outline;
  BuildOutline(record, &outline);
  float box[4];
  if (!outline.Bounds(box)) return nullptr;
  if (record->fillPaint.kind == L_SVG_PAINT_NONE) return nullptr;
  ANObject* object = CreateShapeForBox(box[0], box[1], box[2], box[3], L_SVG_PATH);
  if (!object) return nullptr;
  // Shapes of 10 units or less on either side are dropped, and the count raised by
  // CreateShapeForBox is taken back.
  if (box[2] - box[0] <= 10 || box[3] - box[1] <= 10) {
    delete object;
    --objectCount_;
    return nullptr;
  }
  ANPropertyShapePath* path = object->GetShapePath();
  if (!path) {
    delete object;
    return nullptr;
  }
  const double cx = (box[0] + box[2]) * k_ / 2;
  const double cy = (box[1] + box[3]) * k_ / 2;
  ANVertexArray vertices;
  // Holds one flag per vertex, in step with the vertex array. A move followed by two curves gives
  // seven vertices and the flags 1, 0, 0, 1, 0, 0, 0: the end of the first curve is also the start
  // of the second.
  LArray<uint8_t> flags;
  auto add = [&](const LSvgPoint& p) {
    vertices.Append(ANPoint{(p.x * k_ - cx) * fx_ * s_, (p.y * k_ - cy) * fy_ * s_});
  };
  int steps = 0;
  for (uint32_t i = 0; i < outline.entries.count; ++i) {
    const LSvgOutlineEntry& e = outline.entries.data[i];
    // Counts each outline entry, also those that add no vertex, because the naming below goes by
    // this number.
    ++steps;
    switch (e.step) {
      case L_SVG_OUTLINE_MOVE:
      case L_SVG_OUTLINE_LINE:
        add(e.p[0]);
        flags.PushBack(0);
        break;
      case L_SVG_OUTLINE_CUBIC:
        // The older encoding: the vertex a curve starts from carries the
        // flag, and the curve's three points follow it as plain vertices.
        if (flags.count) flags.data[flags.count - 1] = 1;
        for (int j = 0; j < 3; ++j) {
          add(e.p[j]);
          flags.PushBack(0);
        }
        break;
      default: break;
    }
  }
  path->track.value.Swap(vertices);
  // Together these two settings tell MakeGraphicsPath to read a flagged vertex and the three after
  // it as one curve.
  path->polyline = 1;
  path->controlPointsInVertices = 0;
  std::free(path->segmentFlags);
  path->segmentFlags = nullptr;
  path->segmentCount = 0;
  if (flags.count) {
    path->segmentFlags = static_cast<uint8_t*>(std::malloc(flags.count));
    // If the allocation fails, segmentCount stays 0 and the path is drawn with straight lines
    // through the same vertices.
    if (path->segmentFlags) {
      std::memcpy(path->segmentFlags, flags.data, flags.count);
      path->segmentCount = static_cast<int32_t>(flags.count);
    }
  }
  // Other outlines keep the name "Path" from DisplayName. ImportChildren tries these same three
  // names for path elements.
  if (steps == 11)
    object->SetName(L"Star");
  else if (steps < 15)
    object->SetName(L"Polygon");
  ApplyStyle(object, record);
  SetScale(object, s_, s_);
  return object;
}

// Makes one text object per piece and puts it straight into created_, without going through Adopt.
// Pieces are placed relative to the root if there is one; without it they keep their own scaled
// position and get no parent.
void ANSvgDrawingImporter::ImportText(const LSvgText* record) {
  for (const LSvgTextPiece* p = record->firstPiece; p; p = static_cast<const LSvgTextPiece*>(p->next)) {
    ++objectCount_;
    // A piece has only a point, so it is passed as a box without size, whose centre is that point.
    const ANPoint at = root_ ? PlaceBox(p->x * k_, p->y * k_, p->x * k_, p->y * k_) : ANPoint{p->x * k_, p->y * k_};
    ANObjectText* text = new (std::nothrow) ANObjectText(L"Text", at);
    if (!text) continue;
    if (ANPropertyText* value = text->GetText()) value->track.value.text.Assign(p->text);
    CopyStringBoundedW260(record->font.face, text->font.face);
    text->font.size = record->font.size;
    text->font.style = static_cast<int32_t>(record->font.style & 7);
    SetColor(text->GetTextColor(), record->fillPaint.colour);
    SetScale(text, 0.1f, 0.1f);
    text->duration = composition_->duration;
    if (currentParent_)
      if (ANTransform* t = text->GetTransform()) t->SetParent(currentParent_, 0);
    if (!created_.PushBack(text)) delete text;
  }
}

ANObject* ANSvgDrawingImporter::ImportImage(const LSvgImageElement* record) {
  if (!record->bytes || record->byteCount == 0) return nullptr;
  LImage image;
  if (LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &image, record->bytes, record->byteCount) == 0 || !image.IsValid())
    return nullptr;
  float width = record->drawnWidth > 0 ? record->drawnWidth : static_cast<float>(image.width);
  float height = record->drawnHeight > 0 ? record->drawnHeight : static_cast<float>(image.height);
  // Stated as what must hold, so that NaN fails too. It also keeps the later conversion to int in
  // range.
  if (!(width >= 1 && height >= 1 && width <= kMaxBitmapSide && height <= kMaxBitmapSide)) return nullptr;
  const bool first = !root_;
  const float x0 = record->x, y0 = record->y, x1 = record->x + width, y1 = record->y + height;
  wchar_t file[260];
  if (!SaveTempBitmap(image, static_cast<int>(width), static_cast<int>(height), L"Image", file)) return nullptr;
  // Images do not pass through CreateShapeForBox, so one that comes first has to set k_ itself,
  // before PlaceBox uses it.
  if (first) {
    k_ = 1.0f / PowerAbove(x1 > y1 ? x1 : y1);
    SetBox(firstBox_, x0, y0, x1, y1);
  }
  ANMediaImage item(file, image.width, image.height);
  ANObject* object = item.CreateObject();
  if (!object) return nullptr;
  object->SetName(L"Image");
  const uint32_t last = tempOwners_.count ? tempOwners_.count - 1 : 0;
  // SaveTempBitmap has just added its entry at the end with no owner. Naming the object here is
  // what keeps the file after the import; if no object was made, the destructor removes it.
  if (tempOwners_.count) tempOwners_.data[last] = object;
  SetPosition(object, PlaceBox(x0 * k_, y0 * k_, x1 * k_, y1 * k_));
  SetScale(object, s_, s_);
  return object;
}

// Writes the picture as a bitmap in the temp folder, scaled by imageScale_, and returns the name
// in path260. On success the file is listed in tempFiles_ with a null owner. After the name is
// claimed, each failure path deletes the file again.
bool ANSvgDrawingImporter::SaveTempBitmap(LImage& image, int width, int height, const wchar_t* displayName,
                                          wchar_t* path260) {
  if (!tempFolder_[0]) return false;
  wchar_t name[260];
  std::swprintf(name, 260, L"%ls\\%ls_%d.bmp", tempFolder_, displayName, objectCount_);
  ++objectCount_;
  // The name is claimed by creating the file: another import running at the
  // same time (another window, another instance) takes the next name
  // instead of writing over this one.
  for (;;) {
    // CREATE_NEW fails if the file exists, so testing and claiming are a single step.
    HANDLE claim = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (claim != INVALID_HANDLE_VALUE) {
      CloseHandle(claim);
      break;
    }
    const DWORD error = GetLastError();
    // Only a name already in use is worth another try; other errors would come back for each new
    // name.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    const size_t before = std::wcslen(name);
    MakeCopyName(name);
    // A name that did not change in length would be tried again without end, so the search stops
    // here.
    if (std::wcslen(name) == before) return false;
  }
  // Declared outside the block below because target may point to it until the file has been saved.
  LImage scaled;
  LImage* target = &image;
  if (imageScale_ != 1.0f) {
    const int w = static_cast<int>(width * imageScale_);
    const int h = static_cast<int>(height * imageScale_);
    if (w < 1 || h < 1 || LImage::ScaleTo(image, scaled, w, h, false, 1) != L_DONE) {
      DeleteFileW(name);
      return false;
    }
    target = &scaled;
  }
  LImageEncoderSettings settings;
  settings.BMPPixelFormat = 2;
  settings.bmpBackground[0] = settings.bmpBackground[1] = settings.bmpBackground[2] = 0xFF;
  settings.bmpBackground[3] = 0;
  LImageSaveRequest request;
  InitImageSaveRequest(&request, target, name, &settings, nullptr);
  LNeverCancel never;
  if (SaveImageFileWithProgress(request, never) != L_DONE) {
    DeleteFileW(name);
    return false;
  }
  const size_t bytes = (std::wcslen(name) + 1) * sizeof(wchar_t);
  wchar_t* kept = static_cast<wchar_t*>(std::malloc(bytes));
  // Both lists must stay equally long, since the destructor uses one index for both. If only the
  // first push worked, its entry is taken off again before the memory is freed.
  if (!kept || !tempFiles_.PushBack(kept) || !tempOwners_.PushBack(nullptr)) {
    if (kept && tempFiles_.count && tempFiles_.data[tempFiles_.count - 1] == kept)
      tempFiles_.SetCountDiscarding(tempFiles_.count - 1);
    std::free(kept);
    DeleteFileW(name);
    return false;
  }
  std::memcpy(kept, name, bytes);
  CopyStringBoundedW260(name, path260);
  return true;
}

// Only a scale of exactly 1 is changed, so an object that was already enlarged, or scaled by s_,
// is not enlarged a second time.
void ANSvgDrawingImporter::ScaleUpUnitObject(ANObject* object) {
  ANTransform* t = object->GetTransform();
  ANPropertyPoint* scale = t ? t->GetScale() : nullptr;
  if (scale && scale->track.value.x == 1.0 && scale->track.value.y == 1.0)
    scale->track.value = ANPoint{kUnitScaleUp, kUnitScaleUp};
}

void ANSvgDrawingImporter::PutAtHead(LArray<ANObject*>& list) {
  // Walking backwards keeps the order: with A and B in the list and X in the composition, B is
  // linked before X, then A before B.
  for (uint32_t i = list.count; i-- > 0;) {
    list.data[i]->next = composition_->objects;
    composition_->objects = list.data[i];
  }
}

// Clears the selection of the whole composition, including objects that were there before the
// import.
void ANSvgDrawingImporter::DeselectAll() {
  for (ANObject* o = composition_->objects; o; o = o->NextObject()) o->isSelected = 0;
  composition_->SetEditMode(nullptr, 0);
}

bool ANSvgDrawingImporter::ParentScaledUp() {
  const ANPoint scale = GetScale(currentParent_);
  // The constant must be the same float widened to double. 1.38f differs from the double 1.38 by
  // about 5e-9, far more than the tolerance, so a double literal here would never match.
  const double up = kUnitScaleUp;
  return std::fabs(scale.x - up) <= 2.220446049250313e-16 && std::fabs(scale.y - up) <= 2.220446049250313e-16;
}

// The second pass for drawings. It creates no ordinary shapes but spreads those from the first
// pass over the groups found in the XML. Its failures come before anything is linked, so the
// destructor can still clean up.
LResult ANSvgDrawingImporter::ImportDrawing(LCancelCheck& cancel) {
  LXmlNode document;
  wchar_t error[260];
  if (!LoadXmlFile(path_, &document, error)) return L_FAILED;
  const LXmlNode* svg = document.FindChild(L"svg");
  if (!svg) return L_FAILED;
  cancel.SetProgress(0.95);
  bool firstGroup = true;
  bool rootChildrenDone = false;
  for (const LXmlNode* child = svg->firstChild; child; child = child->next) {
    if (!child->name) continue;
    const wchar_t* layer = Attribute(*child, L"class");
    if (Is(child->name, L"g") && layer && *layer) {
      // The first named group reuses the existing root and records its bounds; each later one gets
      // a new rectangle of that same size from StartGroup.
      if (firstGroup) {
        if (roots_.count == 0) continue;
        ANObject* last = roots_.data[roots_.count - 1];
        groupBox_ = last->GetBoundsAt(0);
        last->SetName(layer);
        firstGroup = false;
      } else if (!StartGroup(layer)) {
        continue;
      }
      ImportChildren(*child);
    } else if (!rootChildrenDone) {
      // Loose children of the root are all taken in one go.
      rootChildrenDone = true;
      ImportChildren(*svg);
    }
  }
  // Linked from back to front: the final order is roots, then objects that matched no element,
  // then the regrouped ones, then what the composition held before.
  PutAtHead(regrouped_);
  if (created_.count) PutAtHead(created_);
  for (uint32_t i = 0; i < roots_.count; ++i) ScaleUpUnitObject(roots_.data[i]);
  PutAtHead(roots_);
  handedOver_ = true;
  DeselectAll();
  return L_DONE;
}

// Opens a further group: the previous group object moves to regrouped_, and a new transparent
// rectangle takes its place as the last root and as parent for what follows.
bool ANSvgDrawingImporter::StartGroup(const wchar_t* name) {
  if (roots_.count == 0) return false;
  ANObjectRectangle* group = new (std::nothrow) ANObjectRectangle(name, ANPoint{0, 0});
  if (!group) return false;
  if (!regrouped_.PushBack(roots_.data[roots_.count - 1]) || !roots_.PushBack(group)) {
    delete group;
    return false;
  }
  ANObject* previous = roots_.data[roots_.count - 2];
  // This has to come before currentParent_ is read below, because both refer to the same group.
  // The new group then copies the enlarged scale, and the final ScaleUpUnitObject leaves it alone.
  ScaleUpUnitObject(previous);
  roots_.data[roots_.count - 2] = group;
  // The new group was pushed at the end and then copied over the previous one, so cutting the last
  // entry restores the old length.
  roots_.SetCountDiscarding(roots_.count - 1);
  if (ANPropertyShapePath* path = group->GetShapePath())
    path->SetRectangle(groupBox_.left, groupBox_.top, groupBox_.right - groupBox_.left,
                       groupBox_.bottom - groupBox_.top);
  const ANPoint scale = GetScale(currentParent_);
  SetScale(group, scale.x, scale.y);
  if (ANTransform* t = group->GetTransform()) SetNumber(t->GetOpacity(), 0);
  group->duration = composition_->duration;
  currentParent_ = group->GetTransform();
  return true;
}

// Looks only at the direct children of the element. Simple shapes and texts are matched to objects
// from the first pass by name and fill colour; freehand strokes are built anew from their own
// attribute.
void ANSvgDrawingImporter::ImportChildren(const LXmlNode& element) {
  static const struct {
    const wchar_t* element;
    int kind;
  } kMatched[] = {{L"text", L_SVG_TEXT}, {L"rect", L_SVG_RECT},   {L"ellipse", L_SVG_ELLIPSE},
                  {L"polygon", L_SVG_POLYGON}, {L"line", L_SVG_LINE}, {L"image", L_SVG_IMAGE}};
  for (const LXmlNode* child = element.firstChild; child; child = child->next) {
    if (!child->name) continue;
    const wchar_t* accessory = Attribute(*child, L"qorvel:accessory");
    // Elements marked as accessories are left out, except for the path fill.
    if (accessory && !Is(accessory, L"pathfill")) continue;
    uint32_t rgb = 0;
    uint8_t alpha = 0;
    bool handled = false;
    for (const auto& m : kMatched) {
      if (!Is(child->name, m.element)) continue;
      // Set even when no object matches, so such an element is not tried as a path below.
      handled = true;
      if (ParseRgbColour(Attribute(*child, L"fill"), &rgb, &alpha)) MatchObject(DisplayName(m.kind), rgb);
    }
    if (handled) continue;
    if (!Is(child->name, L"g") && !Is(child->name, L"path")) continue;
    const wchar_t* freehand = Attribute(*child, L"qorvel:path");
    const bool hasFreehand = freehand && *freehand;
    if (hasFreehand && ImportFreehand(*child) == L_DONE) continue;
    // A freehand element whose import failed ends here and is not matched as an ordinary path.
    if (Is(Attribute(*child, L"qorvel:stamp"), L"pixel") || hasFreehand) continue;
    if (!Is(child->name, L"path")) continue;
    if (!ParseRgbColour(Attribute(*child, L"fill"), &rgb, &alpha)) continue;
    // The order runs from the special names to the general one, as ImportPath may have renamed the
    // object by its number of steps.
    if (!MatchObject(L"Star", rgb) && !MatchObject(L"Polygon", rgb)) MatchObject(L"Path", rgb);
  }
}

// Takes the first object that fits and removes it from created_, so several elements of the same
// kind and colour are paired with different objects in document order.
bool ANSvgDrawingImporter::MatchObject(const wchar_t* name, uint32_t rgb) {
  for (uint32_t i = 0; i < created_.count; ++i) {
    ANObject* o = created_.data[i];
    if (!Is(o->name, name)) continue;
    ANPropertyColor* fill = o->GetFillColor();
    if (!fill || fill->track.value.ToColorRef() != rgb) continue;
    // Added to the new list before it leaves the old one, so a failed growth leaves the object in
    // created_.
    if (!regrouped_.PushBack(o)) return false;
    RemoveFromList(created_, o);
    if (ANTransform* t = o->GetTransform()) t->SetParent(currentParent_, 0);
    return true;
  }
  return false;
}

// L_DONE means that the element is dealt with, which includes a stroke dropped for its opacity. On
// each failure and on a drop the stroke is deleted here; otherwise regrouped_ takes it over.
LResult ANSvgDrawingImporter::ImportFreehand(const LXmlNode& element) {
  const wchar_t* points = Attribute(element, L"qorvel:path");
  if (!points) return L_FAILED;
  ANObjectShape* stroke = new (std::nothrow) ANObjectShape(L"Pencil", 3, ANPoint{0, 0});
  if (!stroke) return L_FAILED;
  if (!ParseFreehandPath(stroke, points)) {
    delete stroke;
    return L_FAILED;
  }
  float width = 0;
  // The stamp width wins over the stroke width; without a readable number in either there is no
  // stroke.
  if (!ReadFloat(Attribute(element, L"qorvel:stampwidth"), &width) &&
      !ReadFloat(Attribute(element, L"stroke-width"), &width)) {
    delete stroke;
    return L_FAILED;
  }
  uint32_t colour = 0;
  uint8_t alpha = 255;
  // The colour comes from the stroke attribute for a width of exactly 1 and from the fill
  // otherwise. If it cannot be read, the preset 0 stays, which is black.
  ParseRgbColour(Attribute(element, width == 1.0f ? L"stroke" : L"fill"), &colour, &alpha);
  float opacity = 0;
  // A missing or zero opacity drops the stroke and takes back the count that ParseFreehandPath
  // added.
  if (!ReadFloat(Attribute(element, L"qorvel:path-opacity"), &opacity) || opacity == 0) {
    delete stroke;
    --objectCount_;
    return L_DONE;
  }
  const wchar_t* stamp = Attribute(element, L"qorvel:stamp");
  static const struct {
    const wchar_t* stamp;
    const wchar_t* name;
  } kStamps[] = {{L"pencil", L"Pencil"}, {L"spray", L"Spray"},   {L"brush", L"Brush"},
                 {L"crayon", L"Crayon"}, {L"marker", L"Marker"}, {L"pen", L"Pen"}};
  for (const auto& s : kStamps)
    if (Is(stamp, s.stamp)) stroke->SetName(s.name);
  if (Is(stamp, L"pen")) {
    uint32_t fill = 0;
    uint8_t fillAlpha = 255;
    if (ParseRgbColour(Attribute(element, L"qorvel:penfill"), &fill, &fillAlpha))
      SetColor(stroke->GetFillColor(), fill);
  }
  SetColor(stroke->GetStrokeColor(), colour);
  const double w = static_cast<double>(width) * k_;
  SetNumber(stroke->GetStrokeWidth(), w > 0.0001 ? w : 0.0001);
  if (ANTransform* t = stroke->GetTransform()) t->SetParent(currentParent_, 0);
  // ParseFreehandPath divided the vertices by this same factor, so the two cancel out: an offset
  // of 69 is stored as 50 and shown at 1.38 times that.
  const double scale = ParentScaledUp() ? kUnitScaleUp : 1.0;
  SetScale(stroke, scale, scale);
  // Each stroke goes to the front, so later strokes stand before earlier ones and before the
  // matched shapes.
  if (!InsertAtFront(regrouped_, stroke)) {
    delete stroke;
    return L_FAILED;
  }
  return L_DONE;
}

// Fills the object's path from "x,y" pairs parted by spaces, commas or control characters. The
// comma must follow x directly. Reading stops at the first malformed pair, and the points before
// it are kept. On false the caller still owns the object.
bool ANSvgDrawingImporter::ParseFreehandPath(ANObject* object, const wchar_t* text) {
  LArray<LSvgPoint> points;
  LArray<uint8_t> flags;
  float minX = 10000, minY = 10000, maxX = 0, maxY = 0;
  const wchar_t* p = text;
  for (;;) {
    while (*p == L' ' || *p == L',' || (*p > 0 && *p < 32)) ++p;
    if (!*p) break;
    wchar_t* end = nullptr;
    const double x = std::wcstod(p, &end);
    if (end == p) break;
    p = end;
    if (*p != L',') break;
    ++p;
    const double y = std::wcstod(p, &end);
    if (end == p) break;
    p = end;
    if (!std::isfinite(x) || !std::isfinite(y)) break;
    const LSvgPoint point{static_cast<float>(x), static_cast<float>(y)};
    // Each fourth point starts a new curve. Seven points get the flags 1, 0, 0, 1, 0, 0, 0, as in
    // ImportPath; a curve left without its three points is drawn with lines by MakeGraphicsPath.
    if (points.count % 3 == 1 && flags.count) flags.data[flags.count - 1] = 1;
    if (!points.PushBack(point) || !flags.PushBack(0)) return false;
    if (point.x < minX) minX = point.x;
    if (point.y < minY) minY = point.y;
    if (point.x > maxX) maxX = point.x;
    if (point.y > maxY) maxY = point.y;
  }
  ++objectCount_;
  const float cx = (minX + maxX) / 2;
  const float cy = (minY + maxY) / 2;
  // The position is multiplied by the parent's enlargement and the vertices are divided by it, to
  // go with the scale that ImportFreehand sets afterwards.
  const double a = ParentScaledUp() ? kUnitScaleUp : 1.0;
  const ANPoint at = PlaceBox(minX * k_, minY * k_, maxX * k_, maxY * k_);
  SetPosition(object, ANPoint{at.x * a, at.y * a});
  object->duration = composition_->duration;
  ANPropertyShapePath* path = object->GetShapePath();
  if (!path) return false;
  ANVertexArray vertices;
  for (uint32_t i = 0; i < points.count; ++i)
    vertices.Append(ANPoint{(points.data[i].x - cx) / a * fx_ * s_ * k_, (points.data[i].y - cy) / a * fy_ * s_ * k_});
  path->track.value.Swap(vertices);
  path->polyline = 1;
  std::free(path->segmentFlags);
  path->segmentFlags = nullptr;
  path->segmentCount = 0;
  if (flags.count) {
    path->segmentFlags = static_cast<uint8_t*>(std::malloc(flags.count));
    if (!path->segmentFlags) return false;
    std::memcpy(path->segmentFlags, flags.data, flags.count);
    path->segmentCount = static_cast<int32_t>(flags.count);
  }
  return true;
}
