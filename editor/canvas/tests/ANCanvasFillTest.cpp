// The fill tool by object kind: a shape takes the settings' fill as static
// values (keys stay in charge), images and videos get the message, every
// other kind is refused with its kind name (code 5032) and left as it was.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include "canvas/ANCanvasFill.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// Every kind gets the same colour, opacity and gradient, so the solid and the gradient values are
// both there whichever is asked for. A test can then tell which of them ApplyFill took by the kind
// alone.
ANDrawingToolSettings Settings(int kind) {
  ANDrawingToolSettings s;
  s.fillKind = kind;
  s.fillColour = RGB(10, 20, 30);
  s.fillOpacity = 0.5f;
  // Clearing first leaves exactly the two stops added below, whatever stops the gradient starts
  // with.
  s.fillGradient.ClearStops();
  s.fillGradient.AppendStop(ANColor{1, 0, 0}, 0);
  s.fillGradient.AppendStop(ANColor{0, 0, 1}, 1);
  s.fillGradient.type = AN_GRADIENT_TYPE_RADIAL;
  return s;
}

// The caller owns the shape. White and full opacity differ from the colour and the 0.5 in
// Settings, so a value that was written and one left alone cannot look the same.
ANObjectShape* NewShape() {
  auto* shape = new ANObjectRectangle(L"Box", ANPoint{0, 0});
  shape->GetFillColor()->track.value = ANColor{1, 1, 1};
  shape->GetTransform()->GetOpacity()->track.value = 1;
  return shape;
}

TEST(ANCanvasFill, ShapesTakeTheFillOfTheSettings) {
  struct Case {
    const char* name;
    int kind;
    bool colourChanges, gradientChanges, opacityChanges;
  } cases[] = {
      {"solid colour", AN_SHAPE_FILL_SOLID, true, false, true},
      {"gradient", AN_SHAPE_FILL_GRADIENT, false, true, true},
      {"no fill: the kind alone", AN_SHAPE_FILL_NONE, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ANObjectShape> shape(NewShape());
    // The shape starts with another kind than the one applied: none before a solid fill, solid
    // before the other two. A fill that forgot to set the kind would otherwise pass.
    shape->fillKind = c.kind == AN_SHAPE_FILL_SOLID ? AN_SHAPE_FILL_NONE : AN_SHAPE_FILL_SOLID;
    // This has to be a copy taken before the fill, since the property's own value may be
    // overwritten by it.
    const ANGradient gradientBefore = shape->GetFillGradient()->track.value;
    const ANDrawingToolSettings s = Settings(c.kind);
    const ANFillOutcome out = ApplyFill(shape.get(), s);
    EXPECT_EQ(shape->fillKind, c.kind);
    EXPECT_EQ(out.code, 5006u);
    EXPECT_EQ(out.wParam, 1u);
    const ANColor colour = shape->GetFillColor()->track.value;
    // Each value is compared with the new and with the old one. A value that is neither, such as a
    // half-copied colour, fails in every row.
    EXPECT_EQ(colour.Equals(ANColor::FromColorRef(RGB(10, 20, 30))), c.colourChanges);
    EXPECT_EQ(colour.Equals(ANColor{1, 1, 1}), !c.colourChanges);
    EXPECT_EQ(shape->GetFillGradient()->track.value.Equals(s.fillGradient), c.gradientChanges);
    EXPECT_EQ(shape->GetFillGradient()->track.value.Equals(gradientBefore), !c.gradientChanges);
    EXPECT_DOUBLE_EQ(shape->GetTransform()->GetOpacity()->track.value, c.opacityChanges ? 0.5 : 1.0);
    // On success lParam carries the address of the changed property, and 0 when only the kind
    // changed.
    const LPARAM changed = c.kind == AN_SHAPE_FILL_SOLID      ? reinterpret_cast<LPARAM>(shape->GetFillColor())
                           : c.kind == AN_SHAPE_FILL_GRADIENT ? reinterpret_cast<LPARAM>(shape->GetFillGradient())
                                                              : 0;
    EXPECT_EQ(out.lParam, changed) << "the panels hear which property changed";
  }
}

// The fill sets static values: an animated fill colour keeps its keys, which
// still decide the colour.
TEST(ANCanvasFill, KeysOfAnAnimatedFillStay) {
  std::unique_ptr<ANObjectShape> shape(NewShape());
  ANPropertyColor* colour = shape->GetFillColor();
  ASSERT_TRUE(colour->AddKey(0, ANColor{1, 0, 0}));
  ASSERT_TRUE(colour->AddKey(1000, ANColor{0, 1, 0}));
  // The static value and the keys now disagree on purpose: red at time 0 comes from the key, while
  // track.value holds the new colour.
  ApplyFill(shape.get(), Settings(AN_SHAPE_FILL_SOLID));
  EXPECT_TRUE(colour->HasKeys());
  EXPECT_TRUE(colour->ValueAt(0).Equals(ANColor{1, 0, 0}));
  EXPECT_TRUE(colour->track.value.Equals(ANColor::FromColorRef(RGB(10, 20, 30))));
}

// The table creates the objects as raw pointers, and the loop takes each one into a unique_ptr
// when its row comes up.
TEST(ANCanvasFill, OtherKindsAreRefusedAndKeepTheirFill) {
  struct Case {
    const char* name;
    ANObject* object;
    UINT code;
    const wchar_t* text;
  } cases[] = {
      {"image", new ANObjectMedia(AN_TYPE_OBJECT_IMAGE, nullptr), 5054, kFillImageMessage},
      {"video", new ANObjectMedia(AN_TYPE_OBJECT_VIDEO, nullptr), 5054, kFillImageMessage},
      {"text", new ANObjectText(L"Hello", ANPoint{0, 0}), 5032, L"Text"},
      {"composition", new ANObjectComposition(nullptr), 5032, L"Composition"},
      {"sound", new ANObjectMedia(AN_TYPE_OBJECT_SOUND, nullptr), 5032, L"Sound"},
      {"dummy", new ANObjectDummy(ANPoint{0, 0}), 5032, L"Dummy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ANObject> object(c.object);
    // The values are read from the object itself because the kinds need not share the same
    // defaults.
    const ANColor before = object->GetFillColor()->track.value;
    const double opacity = object->GetTransform()->GetOpacity()->track.value;
    // A solid fill would change both colour and opacity on a shape, so both are checked for being
    // untouched here.
    const ANFillOutcome out = ApplyFill(object.get(), Settings(AN_SHAPE_FILL_SOLID));
    EXPECT_EQ(out.code, c.code);
    // In a refusal wParam is the address of a wide string, not the 1 of a successful fill. The
    // text must still be readable after ApplyFill has returned.
    ASSERT_NE(out.wParam, 0u);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(out.wParam), c.text);
    EXPECT_TRUE(object->GetFillColor()->track.value.Equals(before));
    EXPECT_DOUBLE_EQ(object->GetTransform()->GetOpacity()->track.value, opacity);
  }
  // The rows above compare with the constant itself and would follow any change of wording, so the
  // text is spelled out once here.
  EXPECT_STREQ(kFillImageMessage,
               L"The fill tool cannot be used on videos or images. Fill can be used on shapes and other drawn "
               L"objects.");
  EXPECT_EQ(ApplyFill(nullptr, Settings(0)).code, 0u) << "no object, nothing";
}

}  // namespace
