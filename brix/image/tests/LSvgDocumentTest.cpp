// The corpus in tests/data/svg read into records: hand-written files, one per
// feature, and drawings saved as plain SVG by a drawing program.
#include "image/svg/LSvgDocument.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KGrowthRatio.h"
#include "KGuardedHeap.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/svg/LSvgLoad.h"
#include "image/svg/LSvgPathData.h"
#include "image/svg/LSvgServices.h"

namespace {

std::wstring SvgPath(const wchar_t* name) { return ktest::DataPath(std::wstring(L"svg\\") + name); }

LResult Load(const wchar_t* name, LSvgDocument* document) {
  LNeverCancel never;
  return LoadSvgDocumentFile(document, SvgPath(name).c_str(), never);
}

const LSvgElement* Find(const LSvgDocument& document, const wchar_t* id) {
  for (const LSvgElement* e = document.first; e; e = e->next)
    if (!wcscmp(e->id, id)) return e;
  return nullptr;
}

template <typename T>
const T* FindAs(const LSvgDocument& document, const wchar_t* id, int kind) {
  const LSvgElement* e = Find(document, id);
  if (!e || e->kind != kind) return nullptr;
  return static_cast<const T*>(e);
}

// Text measured as 10 units a character and the font size high, and glyph
// outlines as boxes, so that layout can be checked without a font engine.
class FixedMetrics : public LSvgServices {
 public:
  FixedMetrics() { previous_ = SetSvgServices(this); }
  ~FixedMetrics() { SetSvgServices(previous_); }
  bool MeasureText(const LSvgFontSpec& font, const wchar_t*, int length, float* width, float* height) override {
    *width = 10.0f * float(length);
    *height = font.size;
    return true;
  }
  bool AddTextOutline(const LSvgFontSpec& font, const wchar_t*, int length, float x, float y,
                      LSvgOutline* outline) override {
    return outline->AddRect(x, y, 10.0f * float(length), font.size);
  }
  bool PaintOutline(const LSvgOutline&, uint32_t, uint8_t, LImage*) override { return true; }

 private:
  LSvgServices* previous_ = nullptr;
};

void ExpectFinite(const LSvgDocument& document) {
  for (const LSvgElement* e = document.first; e; e = e->next) {
    for (float v : e->bounds) EXPECT_TRUE(std::isfinite(v)) << e->kind;
    for (float v : e->transform.m) EXPECT_TRUE(std::isfinite(v)) << e->kind;
  }
  EXPECT_TRUE(std::isfinite(document.width));
  EXPECT_TRUE(std::isfinite(document.height));
}

std::vector<int> Kinds(const LSvgDocument& document) {
  std::vector<int> kinds;
  for (const LSvgElement* e = document.first; e; e = e->next) kinds.push_back(e->kind);
  return kinds;
}

TEST(LSvgDocument, BasicShapes) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"shapes.svg", &d), L_DONE);
  EXPECT_EQ(d.state, 32u);
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 200);
  EXPECT_EQ(d.viewBoxWidth, 300);
  EXPECT_NEAR(d.unitX, 0.26458332f, 1e-7);
  // Document order; the polyline with an odd number of values makes nothing.
  EXPECT_EQ(Kinds(d),
            (std::vector<int>{L_SVG_CIRCLE, L_SVG_ELLIPSE, L_SVG_LINE, L_SVG_POLYGON, L_SVG_POLYLINE, L_SVG_RECT}));

  const LSvgCircle* c = FindAs<LSvgCircle>(d, L"c", L_SVG_CIRCLE);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cx, 50);
  EXPECT_EQ(c->r, 20);
  EXPECT_EQ(c->bounds[0], 30);
  EXPECT_EQ(c->bounds[3], 60);
  EXPECT_EQ(c->fillPaint.kind, L_SVG_PAINT_COLOUR);
  EXPECT_EQ(c->fillPaint.colour, 0x0000FFu);
  EXPECT_EQ(c->strokePaint.kind, L_SVG_PAINT_NONE);  // no stroke unless asked for

  const LSvgEllipse* e = FindAs<LSvgEllipse>(d, L"e", L_SVG_ELLIPSE);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->rx, 30);
  EXPECT_EQ(e->strokePaint.colour, 0xFF0000u);
  EXPECT_EQ(e->strokeWidth, 3);

  const LSvgLine* l = FindAs<LSvgLine>(d, L"l", L_SVG_LINE);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->x2, 90);
  EXPECT_EQ(l->fillPaint.kind, L_SVG_PAINT_NONE);  // lines carry no fill

  const LSvgPolyShape* pg = FindAs<LSvgPolyShape>(d, L"pg", L_SVG_POLYGON);
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->points.count, 3u);
  EXPECT_EQ(std::vector<float>(pg->bounds, pg->bounds + 4), (std::vector<float>{-5, -5, -1, -1}));
  EXPECT_EQ(pg->fillPaint.colour, 0xCCBBAAu);

  const LSvgPolyShape* pl = FindAs<LSvgPolyShape>(d, L"pl", L_SVG_POLYLINE);
  ASSERT_TRUE(pl);
  EXPECT_EQ(std::vector<float>(pl->bounds, pl->bounds + 4), (std::vector<float>{0, 0, 20, 10}));
  EXPECT_EQ(pl->strokePaint.colour, 44u);

  const LSvgRect* r = FindAs<LSvgRect>(d, L"r", L_SVG_RECT);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::vector<float>({r->x, r->y, r->width, r->height, r->rx, r->ry}),
            (std::vector<float>{10, 10, 100, 50, 5, 0}));
  EXPECT_EQ(r->fillPaint.colour, 0x800000u);
  EXPECT_EQ(r->fillPaint.alpha, 127);
}

std::vector<float> Commands(const LSvgPath& path) {
  std::vector<float> out;
  for (const LSvgPathCommand* c = path.first; c; c = c->next) {
    out.push_back(float(c->code));
    for (uint32_t i = 0; i < c->count; i++) out.push_back(c->values[i]);
  }
  return out;
}

TEST(LSvgDocument, PathData) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"paths.svg", &d), L_DONE);
  struct Case {
    const wchar_t* id;
    std::vector<float> commands;  // code, then its values
  } cases[] = {
      {L"abs", {0, 10, 20, 2, 30, 40}},
      {L"rel", {0, 10, 20, 2, 40, 60}},
      {L"tight", {0, 0, 0, 2, 10, -5, 2, 1.5f, 0.5f}},
      // S reflects the last control point, T the last quadratic one.
      {L"curves",
       {0, 0, 0, 4, 10, 0, 20, 10, 20, 20, 4, 20, 30, 30, 40, 40, 40, 6, 50, 50, 60, 40, 6, 70, 30, 80, 40, 14}},
      {L"hv", {0, 5, 5, 2, 25, 5, 2, 25, 35, 2, 15, 35, 2, 15, 40}},
      // Flags other than 1 are clear.
      {L"arc", {0, 0, 0, 12, 5, 5, 0, 0, 1, 10, 10}},
      // A zero-radius arc is kept for the drawing, which draws it straight.
      {L"zeroarc", {0, 0, 0, 12, 0, 0, 0, 0, 1, 10, 10, 2, 20, 20}},
      // A letter without an action ends the data, keeping what came before.
      {L"stop", {0, 0, 0, 2, 10, 10}},
      // A close followed by bare numbers ends the data instead of repeating forever.
      {L"repeatz", {0, 0, 0, 2, 10, 10, 14}},
  };
  for (const Case& c : cases) {
    const LSvgPath* p = FindAs<LSvgPath>(d, c.id, L_SVG_PATH);
    ASSERT_TRUE(p) << std::wstring(c.id).c_str();
    EXPECT_EQ(Commands(*p), c.commands) << std::wstring(c.id).c_str();
  }
}

struct Point {
  float x, y;
};

Point Map(const LMatrix4F& m, float x, float y) {
  SvgTransformPoint(m, &x, &y);
  return {x, y};
}

TEST(LSvgDocument, StylesColoursAndTransforms) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"styles.svg", &d), L_DONE);
  struct Case {
    const wchar_t* id;
    uint32_t fillKind;
    uint32_t fill;
    int alpha;
  } fills[] = {
      {L"order", L_SVG_PAINT_COLOUR, 0xFF0000, 255},    // "style" comes after "fill"
      {L"opacity", L_SVG_PAINT_COLOUR, 0x0000FF, 255},  // a later colour resets the opacity
      {L"opacity2", L_SVG_PAINT_COLOUR, 0x0000FF, 127},
      {L"classes", L_SVG_PAINT_COLOUR, 0x0000FF, 255},  // of two rules for one class the earlier wins
      {L"inherits", L_SVG_PAINT_COLOUR, 0xFF0000, 255},
      {L"none", L_SVG_PAINT_NONE, 0, -1},
      {L"badhex", L_SVG_PAINT_COLOUR, 0x000000, 255},  // an unreadable colour keeps black
      {L"keyword", L_SVG_PAINT_COLOUR, 0x4F4F2F, 255},
  };
  for (const Case& c : fills) {
    const LSvgShape* s = FindAs<LSvgShape>(d, c.id, L_SVG_RECT);
    ASSERT_TRUE(s) << std::wstring(c.id).c_str();
    EXPECT_EQ(s->fillPaint.kind, c.fillKind) << std::wstring(c.id).c_str();
    if (c.fillKind != L_SVG_PAINT_COLOUR) continue;
    EXPECT_EQ(s->fillPaint.colour, c.fill) << std::wstring(c.id).c_str();
    EXPECT_EQ(s->fillPaint.alpha, c.alpha) << std::wstring(c.id).c_str();
  }

  const LSvgShape* classes = FindAs<LSvgShape>(d, L"classes", L_SVG_RECT);
  ASSERT_TRUE(classes);
  EXPECT_EQ(classes->strokeWidth, 0.5f);  // "rect.thin"
  EXPECT_EQ(classes->strokePaint.colour, 0x008000u);

  const LSvgShape* dash = FindAs<LSvgShape>(d, L"dash", L_SVG_RECT);
  ASSERT_TRUE(dash);
  EXPECT_EQ(dash->dashStyle, L_SVG_DASH_CUSTOM);
  EXPECT_EQ(std::vector<float>(dash->dashes.data, dash->dashes.data + dash->dashes.count),
            (std::vector<float>{5, 3, 2, 5, 3, 2}));
  EXPECT_EQ(dash->lineCap, L_SVG_CAP_ROUND);
  EXPECT_EQ(dash->lineJoin, L_SVG_JOIN_BEVEL);
  EXPECT_EQ(dash->miterLimit, 1);
  const LSvgShape* nodash = FindAs<LSvgShape>(d, L"nodash", L_SVG_RECT);
  ASSERT_TRUE(nodash);
  EXPECT_EQ(nodash->dashStyle, L_SVG_DASH_SOLID);

  const LSvgShape* inherits = FindAs<LSvgShape>(d, L"inherits", L_SVG_RECT);
  ASSERT_TRUE(inherits);
  EXPECT_EQ(inherits->strokePaint.colour, 0x0000FFu);
  EXPECT_EQ(inherits->strokeWidth, 4);

  struct TransformCase {
    const wchar_t* id;
    Point in, out;
  } transforms[] = {
      {L"moved", {1, 0}, {10, 1}},
      {L"pivot", {5, 0}, {10, 5}},
      {L"skew", {3, 4}, {3, 4}},
  };
  for (const TransformCase& c : transforms) {
    const LSvgElement* e = Find(d, c.id);
    ASSERT_TRUE(e) << std::wstring(c.id).c_str();
    const Point p = Map(e->transform, c.in.x, c.in.y);
    EXPECT_NEAR(p.x, c.out.x, 1e-4) << std::wstring(c.id).c_str();
    EXPECT_NEAR(p.y, c.out.y, 1e-4) << std::wstring(c.id).c_str();
  }
}

TEST(LSvgDocument, UnitsAndPercentages) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"units.svg", &d), L_DONE);
  EXPECT_EQ(d.width, 200);  // 50% of the view box's 400
  EXPECT_EQ(d.height, 200);
  struct Case {
    const wchar_t* id;
    float x, y, width, height;
  } cases[] = {
      {L"in", 96, 16, 32, 16}, {L"mm", 96, 96, 16, 5}, {L"pct", 40, 50, 100, 5},  // an unknown unit keeps the number
  };
  for (const Case& c : cases) {
    const LSvgRect* r = FindAs<LSvgRect>(d, c.id, L_SVG_RECT);
    ASSERT_TRUE(r) << std::wstring(c.id).c_str();
    EXPECT_NEAR(r->x, c.x, 1e-3) << std::wstring(c.id).c_str();
    EXPECT_NEAR(r->y, c.y, 1e-3) << std::wstring(c.id).c_str();
    EXPECT_NEAR(r->width, c.width, 1e-3) << std::wstring(c.id).c_str();
    EXPECT_NEAR(r->height, c.height, 1e-3) << std::wstring(c.id).c_str();
  }
  const LSvgCircle* diag = FindAs<LSvgCircle>(d, L"diag", L_SVG_CIRCLE);
  ASSERT_TRUE(diag);
  EXPECT_NEAR(diag->r, 0.1f * std::sqrt((400.0f * 400 + 100 * 100) / 2), 1e-3);
}

TEST(LSvgDocument, IdsAndUse) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"use.svg", &d), L_DONE);
  std::vector<std::wstring> ids;
  for (const LSvgElement* e = d.first; e; e = e->next) ids.push_back(e->id);
  // Nothing of "defs" or "mask" is drawn where it stands; a used group
  // appends its shapes once; "symbol" and "switch" children are drawn. An
  // element without an id of its own carries its nearest ancestor's.
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"dup", L"a", L"b", L"dup", L"sym", L"inswitch"}));
  const LSvgElement* a = Find(d, L"a");
  ASSERT_TRUE(a);
  const Point p = Map(a->transform, 1, 1);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  // The second "dup" is not registered: the use draws the first (5 x 5).
  const LSvgElement* used = a->next->next;
  ASSERT_EQ(used->kind, L_SVG_RECT);
  EXPECT_EQ(static_cast<const LSvgRect*>(used)->width, 5);
  EXPECT_EQ(static_cast<const LSvgRect*>(used)->x, 3);
  EXPECT_EQ(used->next->kind, L_SVG_LINE);
}

TEST(LSvgDocument, Gradients) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"gradients.svg", &d), L_DONE);
  const LSvgShape* r1 = FindAs<LSvgShape>(d, L"r1", L_SVG_RECT);
  ASSERT_TRUE(r1);
  const LSvgPaint& lin = r1->fillPaint;
  EXPECT_EQ(lin.kind, L_SVG_PAINT_LINEAR);
  EXPECT_EQ(std::vector<float>(lin.geometry, lin.geometry + 4), (std::vector<float>{10, 10, 110, 10}));
  ASSERT_EQ(lin.stopCount, 2u);
  EXPECT_EQ(lin.stopOffsets[1], 1);
  EXPECT_EQ(lin.stopColours[0].colour, 0x0000FFu);
  EXPECT_EQ(lin.stopColours[1].colour, 0xFF0000u);
  EXPECT_EQ(lin.stopColours[1].alpha, 128);

  const LSvgShape* r2 = FindAs<LSvgShape>(d, L"r2", L_SVG_RECT);
  ASSERT_TRUE(r2);
  EXPECT_EQ(std::vector<float>(r2->fillPaint.geometry, r2->fillPaint.geometry + 4), (std::vector<float>{0, 0, 50, 0}));
  EXPECT_EQ(r2->spreadMethod, L_SVG_SPREAD_REFLECT);

  const LSvgCircle* c1 = FindAs<LSvgCircle>(d, L"c1", L_SVG_CIRCLE);
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->cx, 50);  // the gradient's lengths do not replace the circle's
  EXPECT_EQ(c1->fillPaint.kind, L_SVG_PAINT_RADIAL);
  EXPECT_EQ(std::vector<float>(c1->fillPaint.geometry, c1->fillPaint.geometry + 4),
            (std::vector<float>{50, 50, 20, 20}));
  EXPECT_EQ(c1->strokePaint.kind, L_SVG_PAINT_LINEAR);

  // A gradient that refers to another takes the other's stops after its own
  // and keeps its own transform.
  const LSvgShape* r3 = FindAs<LSvgShape>(d, L"r3", L_SVG_RECT);
  ASSERT_TRUE(r3);
  ASSERT_EQ(r3->fillPaint.stopCount, 3u);
  EXPECT_EQ(r3->fillPaint.stopColours[0].colour, 0x00FF00u);
  EXPECT_EQ(r3->fillPaint.stopOffsets[0], 0.5f);
  EXPECT_EQ(r3->fillPaint.gradientTransform.m[0], 2);

  const LSvgShape* r4 = FindAs<LSvgShape>(d, L"r4", L_SVG_RECT);
  ASSERT_TRUE(r4);
  EXPECT_EQ(r4->fillPaint.kind, L_SVG_PAINT_COLOUR);  // a missing id keeps the inherited black
}

// Gradients in bounding-box units span the box of the shape they fill,
// whatever its kind, never the drawing's.
TEST(LSvgDocument, GradientsInBoxUnitsSpanTheShapesOwnBox) {
  FixedMetrics metrics;  // 10 units a character, the font size high, ascent 4/5 of it
  const std::string text =
      "<svg width='300' height='200'>"
      "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
      "</linearGradient>"
      "<radialGradient id='rg'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
      "</radialGradient>"
      "<rect id='rect' x='10' y='10' width='100' height='50' fill='url(#g)'/>"
      "<path id='path' d='M 10 10 H 110 V 60 H 10 Z' fill='url(#g)'/>"
      "<path id='curve' d='M 20 100 C 20 80 60 80 60 100' fill='url(#g)'/>"
      "<path id='radial' d='M 40 20 h 40 v 40 h -40 z' fill='url(#rg)'/>"
      "<path id='stroke' d='M 5 150 L 105 150' stroke='url(#g)'/>"
      "<text id='text' x='20' y='50' font-size='10' fill='url(#g)'>abcd</text>"
      "<text id='span' x='100' y='50' font-size='20'><tspan fill='url(#g)'>ab</tspan></text>"
      "</svg>";
  LSvgDocument d;
  LNeverCancel never;
  ASSERT_EQ(LoadSvgDocumentMemory(&d, text.data(), text.size(), never), L_DONE);
  struct Case {
    const wchar_t* id;
    bool stroke;
    std::vector<float> geometry;
  } cases[] = {
      {L"rect", false, {10, 10, 110, 10}},   {L"path", false, {10, 10, 110, 10}},
      {L"curve", false, {20, 85, 60, 85}},   // the curve's own top, not its control points'
      {L"radial", false, {60, 40, 20, 20}},  // centred on its box, half the normalised diagonal
      {L"stroke", true, {5, 150, 105, 150}}, {L"text", false, {20, 42, 60, 42}},  // from the ascent above the baseline
      {L"span", false, {100, 34, 120, 34}},
  };
  for (const Case& c : cases) {
    const LSvgElement* e = Find(d, c.id);
    ASSERT_TRUE(e) << std::wstring(c.id).c_str();
    const LSvgPaint& paint = c.stroke ? static_cast<const LSvgShape*>(e)->strokePaint
                                      : static_cast<const LSvgShape*>(e)->fillPaint;
    EXPECT_NE(paint.kind, uint32_t(L_SVG_PAINT_NONE)) << std::wstring(c.id).c_str();
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(paint.geometry[i], c.geometry[size_t(i)], 0.2) << std::wstring(c.id).c_str() << " " << i;
  }
}

TEST(LSvgDocument, TextPieces) {
  FixedMetrics metrics;
  LSvgDocument d;
  ASSERT_EQ(Load(L"text.svg", &d), L_DONE);
  struct Piece {
    std::wstring text;
    float x, y;
  };
  auto pieces = [&](const wchar_t* id) {
    std::vector<Piece> out;
    for (const LSvgElement* e = d.first; e; e = e->next) {
      if (e->kind != L_SVG_TEXT || wcscmp(e->id, id)) continue;
      for (const LSvgTextPiece* p = static_cast<const LSvgText*>(e)->firstPiece; p;
           p = static_cast<const LSvgTextPiece*>(p->next))
        out.push_back({p->text, p->x, p->y});
    }
    return out;
  };
  auto same = [](const std::vector<Piece>& got, const std::vector<Piece>& want, const wchar_t* id) {
    ASSERT_EQ(got.size(), want.size()) << std::wstring(id).c_str();
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].text, want[i].text) << std::wstring(id).c_str();
      EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << std::wstring(id).c_str();
      EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << std::wstring(id).c_str();
    }
  };
  same(pieces(L"t1"), {{L"Hello", 10, 20}}, L"t1");
  same(pieces(L"t2"), {{L"two lines here", 10, 40}}, L"t2");
  // "A", then the span after it moved down by 3, then "C" after the span,
  // each a record of its own continuing where the text before ended.
  same(pieces(L"t3"), {{L"A", 5, 60}, {L"B", 15, 63}, {L"C", 25, 63}}, L"t3");
  same(pieces(L"t4"), {{L"Referenced", 1, 80}}, L"t4");

  const LSvgText* t1 = FindAs<LSvgText>(d, L"t1", L_SVG_TEXT);
  ASSERT_TRUE(t1);
  EXPECT_STREQ(t1->font.face, L"Serif");
  EXPECT_EQ(t1->font.size, 12);
  EXPECT_EQ(t1->font.style, L_SVG_FONT_BOLD | L_SVG_FONT_ITALIC | L_SVG_FONT_UNDERLINE);

  same(pieces(L"t6"), {{L"abc", 70, 10}}, L"t6");   // ends at x
  same(pieces(L"t7"), {{L"abcd", 80, 30}}, L"t7");  // centred on x
  const std::vector<Piece> run = pieces(L"t8");
  ASSERT_EQ(run.size(), 3u);
  EXPECT_EQ(run[0].text.size(), 259u);
  EXPECT_EQ(run[1].text.size(), 259u);
  EXPECT_EQ(run[2].text.size(), 82u);
  EXPECT_EQ(run[1].x, 2590);  // where the first piece's measured width ended

  // Along a path, one piece a character, centred on its distance.
  const std::vector<Piece> along = pieces(L"t5");
  ASSERT_EQ(along.size(), 2u);
  EXPECT_NEAR(along[0].x, 0, 1e-3);
  EXPECT_NEAR(along[0].y, 100, 1e-3);
  EXPECT_NEAR(along[1].x, 10, 1e-3);
}

TEST(LSvgDocument, EmbeddedImages) {
  LSvgDocument d;
  ASSERT_EQ(Load(L"image.svg", &d), L_DONE);
  std::vector<std::wstring> ids;
  for (const LSvgElement* e = d.first; e; e = e->next) ids.push_back(e->id);
  // Damaged, oversized and empty payloads make no record.
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"meet", L"slice", L"stretch"}));
  struct Case {
    const wchar_t* id;
    float drawnWidth, drawnHeight;
    int pictureWidth, pictureHeight;
  } cases[] = {
      {L"meet", 100, 25, 400, 100},
      {L"slice", 100, 50, 100, 50},  // the top-left of the picture
      {L"stretch", 30, 40, 4, 2},
  };
  for (const Case& c : cases) {
    const LSvgImageElement* image = FindAs<LSvgImageElement>(d, c.id, L_SVG_IMAGE);
    ASSERT_TRUE(image) << std::wstring(c.id).c_str();
    EXPECT_EQ(image->drawnWidth, c.drawnWidth) << std::wstring(c.id).c_str();
    EXPECT_EQ(image->drawnHeight, c.drawnHeight) << std::wstring(c.id).c_str();
    LImage picture;
    ASSERT_NE(LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &picture, image->bytes, image->byteCount), 0u);
    EXPECT_EQ(picture.Info().width, c.pictureWidth) << std::wstring(c.id).c_str();
    EXPECT_EQ(picture.Info().height, c.pictureHeight) << std::wstring(c.id).c_str();
  }
  const LSvgImageElement* meet = FindAs<LSvgImageElement>(d, L"meet", L_SVG_IMAGE);
  EXPECT_EQ(meet->x, 5);
  EXPECT_EQ(meet->y, 6);
}

TEST(LSvgDocument, ClipPathsAndPatterns) {
  FixedMetrics metrics;
  LSvgDocument d;
  ASSERT_EQ(Load(L"clip.svg", &d), L_DONE);
  auto box = [](const LSvgOutline* outline) {
    float b[4] = {-1, -1, -1, -1};
    if (outline) outline->Bounds(b);
    return std::vector<float>(b, b + 4);
  };
  // The clip is taken before the element's own transform, and a clipped
  // element is stored in document coordinates with no transform.
  const LSvgRect* clipped = FindAs<LSvgRect>(d, L"clipped", L_SVG_RECT);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(box(clipped->clipPath), (std::vector<float>{0, 0, 10, 20}));
  EXPECT_EQ(std::vector<float>({clipped->x, clipped->y, clipped->width, clipped->height}),
            (std::vector<float>{51, 52, 3, 4}));
  EXPECT_EQ(Map(clipped->transform, 1, 1).x, 1);
  // Arcs of radius 0 in a clip outline are straight lines.
  const LSvgCircle* inside = FindAs<LSvgCircle>(d, L"inside", L_SVG_CIRCLE);
  ASSERT_TRUE(inside);
  EXPECT_EQ(box(inside->clipPath), (std::vector<float>{0, 0, 30, 40}));
  EXPECT_EQ(std::vector<float>({inside->cx, inside->cy, inside->r}), (std::vector<float>{6, 6, 1}));
  const LSvgElement* after = Find(d, L"after");
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->clipPath);  // the clip ends with the element that set it

  const LSvgShape* patterned = FindAs<LSvgShape>(d, L"patterned", L_SVG_RECT);
  ASSERT_TRUE(patterned);
  EXPECT_EQ(patterned->fillPaint.kind, L_SVG_PAINT_IMAGE);
  EXPECT_EQ(patterned->fillPaint.pattern.Info().width, 8);  // the pattern content's extent
  EXPECT_EQ(patterned->fillPaint.pattern.Info().height, 8);
}

TEST(LSvgDocument, HostileFilesEndCleanly) {
  struct Case {
    const wchar_t* name;
    LResult result;
  } cases[] = {
      {L"cycle-use.svg", L_FAILED},       // a group that uses itself
      {L"cycle-use-pair.svg", L_FAILED},  // two groups that use each other
      {L"cycle-clip.svg", L_FAILED},      // a clip path clipped by itself
      {L"cycle-gradient.svg", L_DONE},    // a gradient chain that loops is followed once round
      {L"cycle-pattern.svg", L_DONE},    {L"use-fan.svg", L_FAILED},  // ten levels of ten uses: refused, not expanded
      {L"deep-nesting.svg", L_DONE},     {L"huge-numbers.svg", L_DONE},
      {L"truncated.svg", L_DONE},  // what was read is kept
  };
  for (const Case& c : cases) {
    LSvgDocument d;
    EXPECT_EQ(Load(c.name, &d), c.result) << std::wstring(c.name).c_str();
    ExpectFinite(d);
    EXPECT_LE(d.Count(), 100000) << std::wstring(c.name).c_str();
  }
  LSvgDocument g;
  ASSERT_EQ(Load(L"cycle-gradient.svg", &g), L_DONE);
  const LSvgShape* r = FindAs<LSvgShape>(g, L"r", L_SVG_RECT);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fillPaint.kind, L_SVG_PAINT_LINEAR);
  EXPECT_EQ(r->fillPaint.stopCount, 2u);

  LSvgDocument deep;
  ASSERT_EQ(Load(L"deep-nesting.svg", &deep), L_DONE);
  EXPECT_TRUE(Find(deep, L"deepest"));

  LSvgDocument t;
  ASSERT_EQ(Load(L"truncated.svg", &t), L_DONE);
  EXPECT_TRUE(Find(t, L"c"));
}

// Files that once took seconds or minutes because reading them walked or
// copied what was read before: ids looked up in a list, gradient stops and
// style rules copied whole for each one added, a clip figure scanned back on
// every segment. Each took 10 s or more before. A file of each kind with
// sixteen times the items takes about sixteen times as long to read (a few
// times more under the guarded heap, whose blocks are mappings of their
// own), not 256 times.
TEST(LSvgDocument, ReadingTimeGrowsWithTheFileNotItsSquare) {
  auto repeat = [](int n, const char* format) {
    std::string out;
    char item[160];
    for (int i = 0; i < n; i++) {
      snprintf(item, sizeof item, format, i, i);
      out += item;
    }
    return out;
  };
  struct Case {
    const char* what;
    std::function<std::string(int)> text;  // of n items
    int items;
    bool recordPerItem;  // else one record
  } cases[] = {
      {"40,000 ids, each used once",
       [&](int n) {
         return "<svg width='10' height='10'><defs>" + repeat(n, "<rect id='r%d' width='%d' height='1'/>") +
                "</defs>" + repeat(n, "<use xlink:href='#r%d'/><!-- %d -->") + "</svg>";
       },
       40000, true},
      {"a gradient of 100,000 stops",
       [&](int n) {
         return "<svg width='10' height='10'><linearGradient id='g'>" +
                repeat(n, "<stop offset='0.%05d' stop-color='#%06x'/>") +
                "</linearGradient><rect width='5' height='5' fill='url(#g)'/></svg>";
       },
       100000, false},
      {"a style sheet naming one class 20,000 times",
       [&](int n) {
         return "<svg width='10' height='10'><style>" + repeat(n, ".a{fill:#%06x;stroke-width:%d}") +
                "</style><rect class='a' width='5' height='5'/></svg>";
       },
       20000, false},
      {"a clip figure of 200,000 segments",
       [&](int n) {
         return "<svg width='10' height='10'><defs><clipPath id='c'><path d='M0 0" + repeat(n, "L%d %d") +
                "'/></clipPath></defs><rect clip-path='url(#c)' width='5' height='5'/></svg>";
       },
       200000, false},
  };
  for (const Case& c : cases) {
    const std::string large = c.text(c.items), small = c.text(c.items / 16);
    LSvgDocument d;
    LNeverCancel never;
    ASSERT_EQ(LoadSvgDocumentMemory(&d, large.data(), large.size(), never), L_DONE) << c.what;
    EXPECT_EQ(d.Count(), c.recordPerItem ? c.items : 1) << c.what;
    const auto load = [](const std::string& text) {
      return [&text] {
        LSvgDocument document;
        LNeverCancel none;
        LoadSvgDocumentMemory(&document, text.data(), text.size(), none);
      };
    };
    EXPECT_LT(ktest::GrowthRatio(load(small), load(large)), ktest::kLinearGrowthBound) << c.what;
  }
}

// What a load may keep: 2,048 bytes a byte of the file and an allowance of
// 128 MB (tighter for the small inputs of the damaged-input runs, which a
// drawing's own content never comes near).
uint64_t Budget(size_t fileBytes, uint64_t allowance = uint64_t(128) << 20) {
  return uint64_t(fileBytes) * 2048 + allowance;
}

// A document takes memory in proportion to its file: records under one clip
// share the clip's outline (this file of 185 KB once asked for more than a
// gigabyte, a copy of the outline for each record), and a file that
// multiplies a large path through references is refused with a message
// rather than kept.
TEST(LSvgDocument, DocumentsTakeMemoryInProportionToTheirFile) {
  std::string clipped = "<svg width='100' height='100'><defs><clipPath id='c'><path d='M0 0";
  for (int i = 0; i < 20000; i++) clipped += "L" + std::to_string(i % 97) + " " + std::to_string(i % 89);
  clipped += "'/></clipPath></defs><g clip-path='url(#c)'>";
  for (int i = 0; i < 2000; i++) clipped += "<rect width='" + std::to_string(i % 50) + "' height='9'/>";
  clipped += "</g></svg>";
  ASSERT_GT(clipped.size(), 150000u);
  ASSERT_LT(clipped.size(), 200000u);

  // A path of 1,000 segments, used 40 times by a group used 60 times.
  std::string fanned = "<svg width='100' height='100'><defs><path id='p' d='M0 0";
  for (int i = 0; i < 1000; i++) fanned += "L" + std::to_string(i % 97) + " " + std::to_string(i % 89);
  fanned += "'/><g id='g'>";
  for (int i = 0; i < 40; i++) fanned += "<use xlink:href='#p'/>";
  fanned += "</g></defs>";
  for (int i = 0; i < 60; i++) fanned += "<use xlink:href='#g'/>";
  fanned += "</svg>";

  {
    // Held, not committed: the guarded heap's pages for the slots the load
    // used and freed would count a page a block until its slots are all in
    // use, some 60 MB when this is the first test of its process.
    const uint64_t before = ktest::HeldPrivateBytes();
    LSvgDocument d;
    LNeverCancel never;
    ASSERT_EQ(LoadSvgDocumentMemory(&d, clipped.data(), clipped.size(), never), L_DONE);
    const int64_t kept = int64_t(ktest::HeldPrivateBytes()) - int64_t(before);
    EXPECT_EQ(d.Count(), 2000);
    EXPECT_LE(kept, int64_t(Budget(clipped.size()))) << kept / 1000000 << " MB for a file of " << clipped.size();
    EXPECT_LE(kept, int64_t(20) << 20) << "one outline, shared";
  }
  {
    LSvgDocument d;
    ktest::RecordingCheck check;
    EXPECT_EQ(LoadSvgDocumentMemory(&d, fanned.data(), fanned.size(), check), L_FAILED);
    EXPECT_EQ(d.Count(), 0) << "what was made is let go";
    ASSERT_EQ(check.errors.size(), 1u);
    EXPECT_EQ(check.errors[0],
              L"The SVG drawing needs more memory than a file of its size may take; it was not loaded.");
  }
}

TEST(LSvgDocument, LoadingReportsCancelAndMissingFiles) {
  LSvgDocument d;
  ktest::CancelAfter cancelAtOnce(0);
  EXPECT_EQ(LoadSvgDocumentFile(&d, SvgPath(L"shapes.svg").c_str(), cancelAtOnce), L_CANCELLED);
  EXPECT_EQ(d.state, 0u);
  ktest::CancelAfter cancelWhileWalking(1);
  EXPECT_EQ(LoadSvgDocumentFile(&d, SvgPath(L"shapes.svg").c_str(), cancelWhileWalking), L_CANCELLED);
  EXPECT_EQ(d.state, 0u);
  LNeverCancel never;
  EXPECT_EQ(LoadSvgDocumentFile(&d, SvgPath(L"no-such-file.svg").c_str(), never), L_FAILED);
  EXPECT_EQ(LoadSvgDocumentMemory(&d, "", 0, never), L_FAILED);
  const char text[] = "<svg width='4' height='3'><rect width='1' height='1'/></svg>";
  EXPECT_EQ(LoadSvgDocumentMemory(&d, text, sizeof(text) - 1, never), L_DONE);
  EXPECT_EQ(d.width, 4);
  EXPECT_EQ(d.Count(), 1);
  // The program's own drawing (resource 333 of the test program).
  LSvgDocument resource;
  EXPECT_EQ(LoadSvgDocumentResource(&resource, never), L_DONE);
  EXPECT_EQ(resource.Count(), 6);
}

TEST(LSvgDocument, SizeFromContentWhenTheRootGivesNone) {
  struct Case {
    const char* text;
    float width, height;
  } cases[] = {
      {"<svg><rect x='10' y='20' width='30.4' height='40.6'/></svg>", 41, 61},
      {"<svg width='300'><rect width='30' height='40'/></svg>", 31, 41},  // a width alone is not kept
      {"<svg width='300' height='200'><rect width='1000' height='1000'/></svg>", 300, 200},
  };
  for (const Case& c : cases) {
    LSvgDocument d;
    LNeverCancel never;
    ASSERT_EQ(LoadSvgDocumentMemory(&d, c.text, strlen(c.text), never), L_DONE) << c.text;
    EXPECT_EQ(d.width, c.width) << c.text;
    EXPECT_EQ(d.height, c.height) << c.text;
  }
}

TEST(LSvgDocument, DrawingsSavedByADrawingProgram) {
  // Files saved as plain SVG from sample drawings; see data/svg/README.txt.
  FixedMetrics metrics;
  struct Case {
    const wchar_t* name;
    int minimumRecords;
    int kind;  // a kind the drawing must hold
  } cases[] = {
      {L"inkscape-data_uri.svg", 1, L_SVG_IMAGE},    {L"inkscape-tref.svg", 4, L_SVG_TEXT},
      {L"inkscape-glass.svg", 5, L_SVG_PATH},        {L"inkscape-gradient.svg", 5, L_SVG_RECT},
      {L"inkscape-text-on-path.svg", 3, L_SVG_TEXT},
  };
  auto allText = [](const LSvgDocument& d) {
    std::wstring text;
    for (const LSvgElement* e = d.first; e; e = e->next)
      if (e->kind == L_SVG_TEXT)
        for (const LSvgTextPiece* p = static_cast<const LSvgText*>(e)->firstPiece; p;
             p = static_cast<const LSvgTextPiece*>(p->next))
          text += std::wstring(p->text) + L"|";
    return text;
  };
  for (const Case& c : cases) {
    LSvgDocument d;
    ASSERT_EQ(Load(c.name, &d), L_DONE) << std::wstring(c.name).c_str();
    EXPECT_GE(d.Count(), c.minimumRecords) << std::wstring(c.name).c_str();
    if (!wcscmp(c.name, L"inkscape-tref.svg")) {
      const std::wstring text = allText(d);
      EXPECT_NE(text.find(L"Inline character data|"), std::wstring::npos);
      EXPECT_NE(text.find(L"Referenced character data|"), std::wstring::npos);  // through "tref"
      EXPECT_NE(text.find(L"The tref element allows you to refer"), std::wstring::npos);
    }
    if (!wcscmp(c.name, L"inkscape-text-on-path.svg")) {
      // Text along a path: one character a piece.
      const std::wstring text = allText(d);
      EXPECT_GT(text.size(), 40u);
      for (size_t i = 1; i < text.size(); i += 2) EXPECT_EQ(text[i], L'|');
    }
    const std::vector<int> kinds = Kinds(d);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), c.kind), kinds.end()) << std::wstring(c.name).c_str();
    ExpectFinite(d);
  }
}

// The memory a document holds, counted from its records as they stand: each
// record and its parts, and each clip outline once however many records
// share it.
uint64_t DocumentFootprint(const LSvgDocument& document) {
  uint64_t bytes = 0;
  std::vector<const LSvgOutline*> clips;
  for (const LSvgElement* e = document.first; e; e = e->next) {
    bytes += 1024;  // the record with its two paints and texts, at least
    if (e->kind == L_SVG_PATH) {
      for (const LSvgPathCommand* c = static_cast<const LSvgPath*>(e)->first; c; c = c->next)
        bytes += sizeof(LSvgPathCommand);
    } else if (e->kind == L_SVG_POLYGON || e->kind == L_SVG_POLYLINE) {
      bytes += static_cast<const LSvgPolyShape*>(e)->points.count * sizeof(LSvgPoint);
    } else if (e->kind == L_SVG_TEXT) {
      bytes += uint64_t(static_cast<const LSvgText*>(e)->PieceCount()) * sizeof(LSvgTextPiece);
    } else if (e->kind == L_SVG_IMAGE) {
      bytes += static_cast<const LSvgImageElement*>(e)->byteCount;
    }
    if (e->clipPath && std::find(clips.begin(), clips.end(), e->clipPath) == clips.end()) {
      clips.push_back(e->clipPath);
      bytes += e->clipPath->entries.count * sizeof(LSvgOutlineEntry);
    }
  }
  return bytes;
}

TEST(LSvgDocument, DamagedFilesAreReadOrRefused) {
  std::string good;
  for (const wchar_t* name : {L"gradients.svg", L"styles.svg", L"clip.svg"}) {
    std::string bytes;
    ASSERT_TRUE(ktest::ReadFileBytes(SvgPath(name), &bytes));
    good += bytes;
  }
  auto read = [](const std::string& bytes) {
    LSvgDocument d;
    LNeverCancel never;
    const LResult result = LoadSvgDocumentMemory(&d, bytes.data(), bytes.size(), never);
    EXPECT_TRUE(result == L_DONE || result == L_FAILED);
    EXPECT_LE(DocumentFootprint(d), Budget(bytes.size(), uint64_t(1) << 20));
    ExpectFinite(d);
    return result == L_DONE ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "svg";
  options.cutsRefused = false;  // a cut file is read as far as it goes
  options.allBitFlipsUpTo = 0;
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\svg"), "svg", read);
}

}  // namespace
