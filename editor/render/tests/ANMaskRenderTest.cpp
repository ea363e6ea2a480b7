/*
 * Checks the scale that feathering takes from an object's bounds, and the coverage image rendered
 * from an object's mask list. The scale is first tested alone against worked values. The object
 * test then renders through RenderObjectMasks and compares the pixels with a direct RenderMaskList
 * call given the scale expected for that shape, so it depends on the first result.
 */
#include "render/ANMaskRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANObject.h"
#include "model/ANProperty.h"

namespace {

TEST(MaskScaleOf, EdgesOfTheMappedBounds) {
  ANMatrix identity, turned, stretched;
  turned.Rotate(0.7);
  turned.Translate(30, -4);
  // Maps the 20 x 40 bounds of the third case to 40 x 20, hence the sum of 60 in its expected
  // scale.
  stretched.Scale(2, 0.5);
  struct Case {
    const ANMatrix* matrix;
    LRectD bounds;
    double scale;
  } cases[] = {
      {&identity, {0, 0, 1000, 500}, 0.075},  // feather 1 gives sigma 1.536 pixels
      {&turned, {0, 0, 1000, 500}, 0.075},    // lengths survive a turn
      {&stretched, {-10, -10, 10, 30}, (40 + 20) * 0.00005},
      {&identity, {5, 5, 5, 5}, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(MaskScaleOf(c.bounds, *c.matrix), c.scale, 1e-12) << c.bounds.right;
}

// Compares width * 4 bytes a row, so row padding is ignored and strides may differ; both images
// must have 4 bytes a pixel. An invalid image equals nothing, not even another invalid one.
bool SameMaskPixels(LImage& a, LImage& b) {
  if (!a.IsValid() || !b.IsValid() || !a.IsSameSize(b)) return false;
  for (int y = 0; y < a.height; ++y)
    if (memcmp(a.GetBits() + y * a.stride0, b.GetBits() + y * b.stride0, size_t(a.width) * 4))
      return false;
  return true;
}

TEST(RenderObjectMasks, UsesTheObjectsMasksAndSize) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  LNeverCancel never;
  ANMatrix identity;
  ANObjectShape shape(L"Shape");
  shape.GetShapePath()->SetRectangle(0, 0, 1000, 500);
  // With no stroke the expected scale follows from the path alone: (1000 + 500) * 0.00005 = 0.075.
  shape.GetStrokeWidth()->track.value = 0;

  LImage coverage;
  EXPECT_EQ(RenderObjectMasks(never, &shape, identity, 0, 40, 40, &coverage), AN_MASKS_NONE);
  EXPECT_EQ(ANPropertyNode::FindById(&shape, 14), nullptr);  // no list made for asking
  EXPECT_FALSE(coverage.IsValid());

  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{10, 10, 30, 25});
  ASSERT_NE(mask, nullptr);
  // The feather must not be zero, or the scale would leave no trace in the pixels compared below.
  mask->GetFeather()->track.value = 1;
  ANPropertyNode::AppendChild(mask, &shape.GetMasks()->children);
  ASSERT_EQ(RenderObjectMasks(never, &shape, identity, 0, 40, 40, &coverage), AN_MASKS_READY);
  ASSERT_EQ(coverage.width, 40);

  LImage expected, otherScale;
  ASSERT_EQ(RenderMaskList(never, shape.GetMasks(), identity, 0, 0.075, 40, 40, &expected),
            AN_MASKS_READY);
  EXPECT_TRUE(SameMaskPixels(coverage, expected));
  // Doubling the scale must change the pixels; otherwise the match above would not show which
  // scale was used.
  ASSERT_EQ(RenderMaskList(never, shape.GetMasks(), identity, 0, 0.15, 40, 40, &otherScale),
            AN_MASKS_READY);
  EXPECT_FALSE(SameMaskPixels(coverage, otherScale));

  // Failures leave the object undrawn: no room for the coverage, cancel.
  EXPECT_EQ(RenderObjectMasks(never, &shape, identity, 0, 0, 40, &coverage), AN_MASKS_FAILED);
  class Cancelled : public LNeverCancel {
    bool IsCancelled() override { return true; }
  } cancelled;
  EXPECT_EQ(RenderObjectMasks(cancelled, &shape, identity, 0, 40, 40, &coverage), AN_MASKS_FAILED);
  EXPECT_EQ(RenderObjectMasks(never, nullptr, identity, 0, 40, 40, &coverage), AN_MASKS_NONE);
}

}  // namespace
