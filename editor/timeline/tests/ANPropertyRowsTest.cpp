#include "ANPropertyOwnerRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ANNumericPropertyRows.h"
#include "ANPropertyValues.h"
#include "ANSwatchPropertyRows.h"
#include "ANTimelineObjectRow.h"
#include "ANTimelineRuler.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// Stands where the object tree would: records what the rows send up.
class Recorder : public ANTimelineRow {
 public:
  explicit Recorder(const ANTimelineRowMetrics* metrics)
      : ANTimelineRow(nullptr, nullptr, nullptr, metrics, L"", 0, false) {}
  LRESULT OnRowNotify(UINT code, WPARAM wParam, LPARAM) override {
    codes.push_back(code);
    if (code == 5001) steps.push_back(reinterpret_cast<const wchar_t*>(wParam));
    return 0;
  }
  std::vector<UINT> codes;
  std::vector<std::wstring> steps;
};

// An expanded row of a rectangle in a composition of 25 fps, without a
// window: the lines are laid out and driven in the row's pixels.
struct LinesFixture {
  ANComposition composition{L"c", 10000, 16, 9, 25};
  ANTimelineRuler ruler;
  ANTimelineRowMetrics metrics;
  ANObjectShape* shape;
  Recorder recorder{&metrics};
  std::unique_ptr<ANTimelineObjectRow> row;

  LinesFixture() {
    shape = new ANObjectRectangle(L"r", ANPoint{0, 0});
    composition.AppendObject(shape);
    // Every line of a shape: its properties made as a loaded shape has them.
    ANTransform* t = shape->GetTransform();
    t->GetAnchor();
    t->GetScale();
    t->GetRotation();
    t->GetOpacity();
    shape->GetFillColor();
    shape->GetFillGradient();
    shape->GetShapePath();
    shape->GetStrokeColor();
    shape->GetStrokeWidth();
    ruler.SetSize(1001, 30);
    ruler.SetLength(20000);
    row.reset(new ANTimelineObjectRow(shape, &composition, &ruler, &metrics, nullptr));
    row->SetParentRow(&recorder);
    row->SetCollapsed(false);
    row->RefreshChildren();
    row->LayoutLines();
  }
  ANPropertyRow* Line(const wchar_t* caption) {
    for (ANPropertyRow* r = row->PropertyRows(); r; r = r->next)
      if (!r->IsHidden() && std::wstring(r->Caption()) == caption) return r;
    return nullptr;
  }
  std::vector<std::wstring> Captions() {
    std::vector<std::wstring> out;
    for (ANPropertyRow* r = row->PropertyRows(); r; r = r->next)
      if (!r->IsHidden()) out.push_back(r->Caption());
    return out;
  }
  POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
};

TEST(ANPropertyRowsTest, LinesAndTheirIds) {
  LinesFixture f;
  EXPECT_EQ(f.Captions(), (std::vector<std::wstring>{L"Anchor", L"Position", L"Scale", L"Rotation", L"Opacity",
                                                     L"Fill Solid", L"Path", L"Outline", L"Thickness"}));
  // Ids from 1001 in creation order: point 3, scale 4, rotation 3, number-like 2,
  // colour and gradient 3, path 1.
  const struct {
    const wchar_t* caption;
    int first, last;
  } ids[] = {{L"Anchor", 1001, 1003},   {L"Position", 1004, 1006}, {L"Scale", 1007, 1010},
             {L"Rotation", 1011, 1013}, {L"Opacity", 1014, 1015}, {L"Fill Solid", 1016, 1018}};
  for (const auto& c : ids) {
    ANPropertyRow* r = f.Line(c.caption);
    ASSERT_NE(r, nullptr) << std::string(c.caption, c.caption + wcslen(c.caption));
    EXPECT_EQ(r->FirstId(), c.first);
    EXPECT_EQ(r->LastId(), c.last);
  }
  // A gradient fill shows the gradient line in place of the solid one; the
  // lines below move up and the hit tests count only visible lines.
  ANPropertyRow* path = f.Line(L"Path");
  const int pathIndex = f.row->IndexOfVisibleChild(path->Property());
  f.shape->fillKind = 1;
  EXPECT_EQ(f.Captions()[5], L"Fill Gradient");
  EXPECT_EQ(f.Line(L"Fill Solid"), nullptr);
  f.shape->fillKind = 3;
  EXPECT_EQ(f.Captions()[5], L"Fill Solid");
  EXPECT_EQ(f.row->IndexOfVisibleChild(path->Property()), pathIndex);
  EXPECT_EQ(f.row->VisibleRowAtLine(pathIndex + 1), path);
  EXPECT_EQ(f.row->HitTestProperty(f.row->CaptionWidth() + 5, (pathIndex + 1) * f.metrics.BaseHeight() + 2), path);
  // Rebuilding the same lines keeps them.
  ANPropertyRow* position = f.Line(L"Position");
  f.row->RefreshChildren();
  EXPECT_EQ(f.Line(L"Position"), position);
}

TEST(ANPropertyRowsTest, DragOnAValueLabelIsOneUndoStep) {
  LinesFixture f;
  ANPropertyRow* line = f.Line(L"Position");
  ASSERT_NE(line, nullptr);
  ANPropertyPoint* position = f.shape->GetTransform()->GetPosition();
  const ANPoint before = position->ValueAt(0);
  f.row->LayoutLines();
  const POINT at = f.Centre(line->Label(0).box);
  ASSERT_TRUE(f.row->OnPress(at.x, at.y));
  for (int step = 1; step <= 4; ++step) EXPECT_TRUE(f.row->OnPressMove(at.x + 5 * step, at.y));
  f.row->OnPressMove(at.x + 25, at.y - 5);  // 5 right and 5 up: nothing
  f.row->OnPressRelease(at.x + 25, at.y - 5);
  EXPECT_EQ(f.recorder.steps, std::vector<std::wstring>{L"Change object's parameter"});
  EXPECT_NEAR(position->ValueAt(0).x, before.x + 20 / position->factor * 0.1, 1e-12) << "20 pixels";
  EXPECT_DOUBLE_EQ(position->ValueAt(0).y, before.y) << "the other component stays";
  EXPECT_EQ(std::count(f.recorder.codes.begin(), f.recorder.codes.end(), 5003u), 4) << "a static change per step";
  // A press and release without a move opens the editor, changing nothing.
  f.recorder.codes.clear();
  f.recorder.steps.clear();
  ASSERT_TRUE(f.row->OnPress(at.x, at.y));
  f.row->OnPressRelease(at.x, at.y);
  EXPECT_TRUE(f.recorder.steps.empty());
}

TEST(ANPropertyRowsTest, TypedValues) {
  LinesFixture f;
  const struct {
    const wchar_t* caption;
    int label;
    const wchar_t* typed;
    double expected;
    const char* what;
  } cases[] = {
      {L"Opacity", 0, L"50", 0.5, "opacity in percent"},
      {L"Opacity", 0, L"250", 1, "the editor clamps to 100"},
      {L"Opacity", 0, L"abc", 1, "letters leave the value"},
      {L"Rotation", 0, L"2", 720, "two turns"},
      {L"Rotation", 1, L"10", 10, "the rest of the turn"},
  };
  for (const auto& c : cases) {
    LinesFixture g;
    ANPropertyRow* line = g.Line(c.caption);
    ASSERT_NE(line, nullptr) << c.what;
    const int id = line->Label(c.label).id;
    ANValueEditRequest request;
    ASSERT_TRUE(line->BeginEdit(id, &request)) << c.what;
    wchar_t accepted[64];
    FormatAcceptedEdit(c.typed, ParseEditNumber(request.text, 0), request.minimum, request.maximum, accepted, 64);
    auto* number = static_cast<ANPropertyNumber*>(line->Property());
    const double before = number->ValueAt(0);
    ASSERT_TRUE(line->ApplyText(id, accepted)) << c.what;
    EXPECT_DOUBLE_EQ(number->ValueAt(0), c.expected) << c.what;
    // A change records its step and tells of the static value; none, nothing.
    const bool changes = before != c.expected;
    EXPECT_EQ(g.recorder.steps, changes ? std::vector<std::wstring>{L"Change an object parameter"}
                                        : std::vector<std::wstring>{})
        << c.what;
    const std::vector<UINT> codes = changes ? std::vector<UINT>{5001, 5003} : std::vector<UINT>{};
    EXPECT_EQ(g.recorder.codes, codes) << c.what;
  }
  // A number line reads the typed text at its display factor.
  ANPropertyRow* thickness = f.Line(L"Thickness");
  auto* width = static_cast<ANPropertyNumber*>(thickness->Property());
  ASSERT_TRUE(thickness->ApplyText(thickness->Label(0).id, L"3.000000"));
  EXPECT_DOUBLE_EQ(width->ValueAt(0) * width->factor, 3);
  EXPECT_FALSE(f.Line(L"Opacity")->ApplyText(1, L"5")) << "an id the line does not own";
}

TEST(ANPropertyRowsTest, ToggleKeyButtonAndCaption) {
  LinesFixture f;
  ANPropertyRow* line = f.Line(L"Position");
  f.row->LayoutLines();
  // The key button adds a key at the cursor, then removes it.
  f.ruler.SetCursorTime(400, false);
  f.row->LayoutLines();
  const POINT key = f.Centre(line->KeyButtons().At(ANKeyButtons::kToggle).Box());
  ASSERT_TRUE(f.row->OnPress(key.x, key.y));
  auto* position = static_cast<ANPropertyPoint*>(line->Property());
  EXPECT_NE(position->FindKey(400), nullptr);
  EXPECT_EQ(f.recorder.steps.back(), L"Add animation key");
  f.row->LayoutLines();
  EXPECT_TRUE(line->KeyButtons().State().keyAtCursor);
  ASSERT_TRUE(f.row->OnPress(key.x, key.y));
  EXPECT_FALSE(position->HasKeys());
  EXPECT_EQ(f.recorder.steps.back(), L"Remove animation key");
  // The scale's constrain toggle.
  ANScalePropertyRow* scale = static_cast<ANScalePropertyRow*>(f.Line(L"Scale"));
  const uint8_t constrain = f.shape->GetTransform()->constrain;
  const POINT chain = f.Centre(scale->ConstrainToggle().Box());
  ASSERT_TRUE(f.row->OnPress(chain.x, chain.y));
  EXPECT_NE(f.shape->GetTransform()->constrain, constrain);
  EXPECT_EQ(f.recorder.steps.back(), L"Toggle constrain proportions");
  // A caption makes its property current; a path caption puts the shape in
  // path editing.
  const POINT caption = f.Centre(f.Line(L"Opacity")->CaptionBox());
  EXPECT_TRUE(f.row->OnPress(caption.x, caption.y));
  EXPECT_EQ(f.composition.editProperty, f.Line(L"Opacity")->Property());
  const POINT path = f.Centre(f.Line(L"Path")->CaptionBox());
  EXPECT_TRUE(f.row->OnPress(path.x, path.y));
  EXPECT_EQ(f.composition.editMode, 2);
  EXPECT_EQ(f.composition.editProperty, f.Line(L"Path")->Property());
}

}  // namespace
