/*
 * Checks the 4 x 4 matrices that place things on screen: composition to frame, media pixels to
 * composition units, and an object's own transform composed through its parents. The matrix tests
 * push points and rectangles through one matrix and compare the numbers. The object tests set
 * track values or keys on a transform, then read back composed points, corners or bounds at a time
 * in the same units as the keys. Where an edit such as reparenting or centring the anchor must not
 * move the object, corners are taken before and after it and compared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/ANMatrix.h"
#include "model/ANProject.h"

namespace {

// An input point and the place where it must land.
struct PointCase {
  double x, y, ex, ey;
};

TEST(ANMatrix, CompositionToFrameMapsCornersAndCentre) {
  ANMatrix m;
  m.TransformCompositionToFrame(16.0 / 9.0, 1280, 720);
  // Composition space has its origin in the centre, a height of 1 and a width equal to the aspect
  // ratio. Both axes therefore scale by 720 here: 8/9 x 720 + 640 = 1280.
  const PointCase cases[] = {{0, 0, 640, 360}, {-8.0 / 9.0, -0.5, 0, 0}, {8.0 / 9.0, 0.5, 1280, 720}};
  for (const PointCase& c : cases) {
    double x = c.x, y = c.y;
    m.TransformPoint(&x, &y);
    EXPECT_NEAR(x, c.ex, 1e-9);
    EXPECT_NEAR(y, c.ey, 1e-9);
  }
  const ANMatrix identity;
  // A zero or negative aspect or size must give the identity. The matrix still holds the mapping
  // from above when the first case runs, so leaving it untouched would fail.
  const double degenerate[][3] = {{0, 1280, 720}, {16.0 / 9.0, 0, 720}, {16.0 / 9.0, 1280, -1}};
  for (const auto& d : degenerate) {
    m.TransformCompositionToFrame(d[0], d[1], d[2]);
    EXPECT_TRUE(m.IsEqual(identity));
  }
}

TEST(ANMatrix, MediaMatrixSizesTable) {
  struct Case {
    int w, h;
    double width, height;
  } cases[] = {
      {1920, 1080, 1.0, 0.5625}, {1280, 720, 1.0, 0.5625}, {640, 360, 0.5, 0.28125},
      {720, 1280, 1.0, 1280.0 / 720.0},
  };
  for (const Case& c : cases) {
    ANMatrix m;
    BuildMediaMatrix(c.w, c.h, &m);
    // The rectangle starts as the whole picture in pixels. 640 x 360 comes out at 1/1280 unit a
    // pixel, while the upright 720 x 1280 gets 1/720, so its width is 1 and its height exceeds 1.
    LRectD r{0, 0, double(c.w), double(c.h)};
    m.TransformRect(&r);
    EXPECT_NEAR(r.right - r.left, c.width, 1e-12) << c.w << "x" << c.h;
    EXPECT_NEAR(r.bottom - r.top, c.height, 1e-12) << c.w << "x" << c.h;
    // Opposite edges that sum to zero mean that the picture is centred on the origin.
    EXPECT_NEAR(r.left + r.right, 0, 1e-12);
    EXPECT_NEAR(r.top + r.bottom, 0, 1e-12);
  }
  ANMatrix m;
  BuildMediaMatrix(1280, 720, &m);
  double x = 0, y = 0;
  m.TransformPoint(&x, &y);
  EXPECT_NEAR(x, -0.5, 1e-12);
  EXPECT_NEAR(y, -0.28125, 1e-12);
  // A zero width resets the matrix to the identity instead of keeping the mapping built just
  // before.
  BuildMediaMatrix(0, 720, &m);
  EXPECT_TRUE(m.IsEqual(ANMatrix()));
}

TEST(ANMatrix, InvertRefusesOnlyAnExactlySingularMatrix) {
  ANMatrix singular;
  // A zero x scale makes the determinant exactly 0. Invert must report that and leave the matrix
  // as it was, so a caller may go on using it after a failure.
  singular.Scale(0, 1);
  ANMatrix before = singular;
  EXPECT_FALSE(singular.Invert());
  EXPECT_TRUE(singular.IsEqual(before));

  ANMatrix tiny;
  // The determinant is 1e-300, tiny but not zero. A test against a small threshold in Invert would
  // refuse this matrix, although its inverse can be represented.
  tiny.m[0] = 1e-300;
  EXPECT_TRUE(tiny.Invert());
  EXPECT_DOUBLE_EQ(tiny.m[0], 1e300);

  ANMatrix m;
  m.Scale(2, 3);
  m.Rotate(0.3);
  m.Translate(5, -7);
  ANMatrix inv = m;
  ASSERT_TRUE(inv.Invert());
  ANMatrix product;
  ANMatrix::Multiply(m, inv, &product);
  // Of the 16 elements, indices 0, 5, 10 and 15 are the diagonal, hence the test for multiples of
  // 5.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1 : 0, 1e-12);
}

TEST(ANMatrix, ScaleAndPreScaleActAfterAndBefore) {
  ANMatrix a;
  a.Translate(1, 1);
  a.Scale(2, 3);  // translation scaled too
  double x = 0, y = 0;
  a.TransformPoint(&x, &y);
  EXPECT_DOUBLE_EQ(x, 2);
  EXPECT_DOUBLE_EQ(y, 3);
  ANMatrix b;
  b.Translate(1, 1);
  b.PreScale(2, 3);  // translation untouched
  x = 1, y = 1;
  b.TransformPoint(&x, &y);
  EXPECT_DOUBLE_EQ(x, 3);
  EXPECT_DOUBLE_EQ(y, 4);
}

TEST(ANMatrix, NormalizeAngleNearTable) {
  // Each row is the reference angle, the angle to normalize and the result: whole turns are added
  // until the angle lies within 180 degrees of the reference. 5 near 720 becomes 725. At exactly
  // half a turn the result is on the other side, so 180 near 0 gives -180 and -180 gives 180.
  const double cases[][3] = {{10, 370, 10}, {350, -10, 350}, {0, 180, -180}, {0, -180, 180},
                             {720, 5, 725}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NormalizeAngleNear(c[0], c[1]), c[2]);
}

TEST(ObjectMatrix, AnchorScaleRotationPositionOrder) {
  ANObjectDummy o(ANPoint{0, 0});
  ANTransform* t = o.GetTransform();
  t->GetAnchor()->track.value = {0.1, 0};
  t->GetScale()->track.value = {2, 2};
  t->GetRotation()->track.value = 90;
  t->GetPosition()->track.value = {0.5, 0};
  // The anchor itself lands on the position. For the second point, 0.2 - 0.1 = 0.1, scaled to 0.2,
  // turned by 90 degrees from +x to +y, then moved by 0.5, giving (0.5, 0.2). Any other order of
  // the steps gives another point.
  const PointCase cases[] = {{0.1, 0, 0.5, 0}, {0.2, 0, 0.5, 0.2}};
  ANMatrix m;
  ComposeObjectMatrix(t, 0, &m);
  for (const PointCase& c : cases) {
    ANPoint p{c.x, c.y};
    m.TransformPoint(&p);
    EXPECT_NEAR(p.x, c.ex, 1e-9);
    EXPECT_NEAR(p.y, c.ey, 1e-9);
  }
}

// Parent links: the chain composes nearest first; a loop in the links (as a
// damaged file can hold) ends the walk instead of recursing forever.
TEST(ObjectMatrix, ParentChainAndLoopGuard) {
  ANObjectDummy child(ANPoint{0, 0}), parent(ANPoint{0, 0});
  ANTransform* c = child.GetTransform();
  ANTransform* p = parent.GetTransform();
  // A new dummy has an anchor away from its point, so both are zeroed to keep the sums below
  // simple.
  c->GetAnchor()->track.value = {0, 0};
  p->GetAnchor()->track.value = {0, 0};
  c->GetPosition()->track.value = {1, 0};
  p->GetPosition()->track.value = {0, 2};
  p->GetScale()->track.value = {2, 2};
  c->parent = p;
  ANMatrix m;
  ComposeObjectMatrix(c, 0, &m);
  // The child's origin goes to (1, 0) in the parent's space. The parent doubles that to (2, 0) and
  // adds (0, 2).
  ANPoint q{0, 0};
  m.TransformPoint(&q);
  EXPECT_NEAR(q.x, 2, 1e-12);
  EXPECT_NEAR(q.y, 2, 1e-12);

  p->parent = c;  // a loop
  EXPECT_TRUE(c->ParentChainHasLoop());
  ComposeObjectMatrix(c, 0, &m);  // must end
  EXPECT_FALSE(c->IsAnimated());
  // The key is on the parent only, yet the child counts as animated, because its placement depends
  // on the whole chain. The walk has to end here too, as the loop is still in place.
  p->GetRotation()->AddKey(0, 1);
  EXPECT_TRUE(c->IsAnimated());
  p->parent = nullptr;
  EXPECT_FALSE(c->ParentChainHasLoop());
}

TEST(ObjectMatrix, SetParentRefusesDescendantsAndKeepsPlacement) {
  ANObjectDummy a(ANPoint{0, 0}), b(ANPoint{0, 0}), c(ANPoint{0, 0});
  ANTransform* ta = a.GetTransform();
  ANTransform* tb = b.GetTransform();
  ANTransform* tc = c.GetTransform();
  tb->parent = ta;
  tc->parent = tb;
  // A transform cannot be parented to itself, its child or its grandchild, as each would close a
  // loop. A refused call leaves the parent unchanged.
  for (ANTransform* refused : {ta, tb, tc}) {
    ta->SetParent(refused, 0);
    EXPECT_EQ(ta->parent, nullptr);
  }

  ANObjectDummy obj(ANPoint{0.3, -0.2}), dad(ANPoint{0.1, 0.1});
  ANTransform* to = obj.GetTransform();
  ANTransform* td = dad.GetTransform();
  td->GetRotation()->track.value = 170;
  // Uneven scale under a turned child gives skew, which position, rotation and scale cannot
  // express. So this part checks the values after attaching and detaching, not the corners while
  // attached.
  td->GetScale()->track.value = {2, 0.5};
  to->GetRotation()->track.value = 30;
  ANPoint before[4];
  obj.GetCornersAt(0, before);
  to->SetParent(td, 0);
  EXPECT_EQ(to->parent, td);
  to->SetParent(nullptr, 0);
  EXPECT_EQ(to->parent, nullptr);
  EXPECT_NEAR(to->GetPosition()->track.value.x, 0.3, 1e-9);
  EXPECT_NEAR(to->GetPosition()->track.value.y, -0.2, 1e-9);
  EXPECT_NEAR(to->GetRotation()->track.value, 30, 1e-6);
  EXPECT_NEAR(to->GetScale()->track.value.x, 1, 1e-8);

  // Under parents without skew the object stays where it was at every time
  // of its keyed position, also through a grandparent.
  const struct {
    double rotation, scale, grandRotation;
  } parents[] = {{170, 2, 0}, {-45, 0.5, 200}, {0, -1.5, 90}};
  for (const auto& c : parents) {
    ANObjectDummy moving(ANPoint{0.3, -0.2}), father(ANPoint{0.1, 0.4}), grand(ANPoint{-0.2, 0});
    ANTransform* tm = moving.GetTransform();
    ANTransform* tf = father.GetTransform();
    tm->GetRotation()->track.value = 30;
    tm->GetScale()->track.value = {1.5, 0.75};
    tm->GetPosition()->AddKey(0, ANPoint{0.3, -0.2});
    // The second key lies away from time 0, at which SetParent is called, so it shows that every
    // position key is converted and not just the value at that time.
    tm->GetPosition()->AddKey(1000, ANPoint{-0.4, 0.1});
    tf->GetRotation()->track.value = c.rotation;
    tf->GetScale()->track.value = {c.scale, c.scale};
    grand.GetTransform()->GetRotation()->track.value = c.grandRotation;
    tf->parent = grand.GetTransform();
    ANPoint was[2][4], now[2][4];
    for (int k = 0; k < 2; ++k) moving.GetCornersAt(k * 1000, was[k]);
    tm->SetParent(tf, 0);
    ASSERT_EQ(tm->parent, tf);
    for (int k = 0; k < 2; ++k) moving.GetCornersAt(k * 1000, now[k]);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(now[k][i].x, was[k][i].x, 1e-9) << c.rotation << " " << k << " " << i;
        EXPECT_NEAR(now[k][i].y, was[k][i].y, 1e-9) << c.rotation << " " << k << " " << i;
      }
    // The converted rotation may differ by whole turns and still look the same. It must stay
    // within half a turn of the old 30 degrees.
    EXPECT_LE(std::fabs(tm->GetRotation()->track.value - 30), 180) << c.rotation;
  }
}

TEST(ObjectMatrix, RebaseWithZeroScaleMovesOnlyThePosition) {
  ANObjectDummy o(ANPoint{0.5, 0.5});
  ANTransform* t = o.GetTransform();
  t->GetRotation()->track.value = 12;
  ANMatrix m;
  // This matrix flattens x, so no usable rotation or scale can be taken from it. The position
  // still goes through it, 0.5 x 0 = 0, while rotation and scale keep their values.
  m.Scale(0, 1);
  t->Rebase(m, 0);
  EXPECT_DOUBLE_EQ(t->GetPosition()->track.value.x, 0);
  EXPECT_DOUBLE_EQ(t->GetRotation()->track.value, 12);
  EXPECT_DOUBLE_EQ(t->GetScale()->track.value.x, 1);
}

TEST(ObjectBounds, KindsAndCorners) {
  ANComposition tall(L"Tall", 1000, 9, 16, 30);
  ANObjectComposition nested(&tall);
  LRectD b = nested.GetBoundsAt(0);
  // The nested composition is 1 high and 9/16 = 0.5625 wide, so its edges lie at half of that on
  // each side of the centre.
  EXPECT_DOUBLE_EQ(b.left, -0.28125);
  EXPECT_DOUBLE_EQ(b.right, 0.28125);
  EXPECT_DOUBLE_EQ(b.top, -0.5);
  EXPECT_DOUBLE_EQ(b.bottom, 0.5);
  ANObjectComposition empty(nullptr);
  b = empty.GetBoundsAt(0);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 0);

  ANMediaImage image(L"wide.png", 1920, 1080);
  ANObject* shown = image.CreateObject();
  ASSERT_NE(shown, nullptr);
  b = shown->GetBoundsAt(0);
  EXPECT_NEAR(b.left, -0.5, 1e-12);
  EXPECT_NEAR(b.bottom, 0.28125, 1e-12);
  EXPECT_EQ(shown->GetVideoFormat().frameFormat.width, 1920);
  // The caller owns what CreateObject returns.
  delete shown;
  ANMediaSound sound(L"s.wav", 44100, 2, 100);
  ANObject* heard = sound.CreateObject();
  ASSERT_NE(heard, nullptr);
  b = heard->GetBoundsAt(0);
  EXPECT_EQ(b.right, 0);
  EXPECT_TRUE(heard->HasAudio());
  delete heard;

  ANObjectDummy d(ANPoint{1, 1});  // anchor (1.05, 1.05), position (1, 1)
  ANPoint corners[4];
  d.GetCornersAt(0, corners);
  // The corners run top left, bottom left, bottom right, top right, with y pointing down. The
  // local box is 0 to 0.1, so 0 - 1.05 + 1 = -0.05 and 0.1 - 1.05 + 1 = 0.05.
  const ANPoint expected[4] = {{-0.05, -0.05}, {-0.05, 0.05}, {0.05, 0.05}, {0.05, -0.05}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[i].x, expected[i].x + 0, 1e-12) << i;
    EXPECT_NEAR(corners[i].y, expected[i].y + 0, 1e-12) << i;
  }
  LRectD cb = GetCornerBounds(corners);
  EXPECT_NEAR(cb.right - cb.left, 0.1, 1e-12);
}

TEST(ObjectBounds, MasksClipAndCentringKeepsCorners) {
  ANObjectRectangle r(L"Rectangle", ANPoint{0.2, 0.1});
  r.SetSize(0.5, 0.25);
  r.GetTransform()->GetRotation()->track.value = 33;
  ANPoint before[4], after[4];
  r.GetCornersAt(0, before);
  r.CenterAnchorPoint(0);
  r.GetCornersAt(0, after);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(before[i].x, after[i].x, 1e-9);
    EXPECT_NEAR(before[i].y, after[i].y, 1e-9);
  }
  // The anchor is now the middle of the 0.5 wide box. The position had to move along with it,
  // through the 33 degree rotation, for the corners to stay.
  EXPECT_NEAR(r.GetTransform()->GetAnchor()->track.value.x, 0.25, 1e-9);

  // With keys the anchor and position get (selected) keys at the time; under
  // a parent the position is in the parent's space. Corners stay put.
  for (bool withParent : {false, true}) {
    ANObjectEllipse e(L"Ellipse", ANPoint{0.1, 0.2});
    e.SetSize(0.4, 0.2);
    ANObjectDummy dad(ANPoint{0.3, 0.3});
    dad.GetTransform()->GetRotation()->track.value = 40;
    dad.GetTransform()->GetScale()->track.value = {2, 2};
    ANTransform* te = e.GetTransform();
    // The link is set directly, without SetParent, so the position values are not converted and
    // are read in the parent's space.
    if (withParent) te->parent = dad.GetTransform();
    te->GetPosition()->AddKey(0, ANPoint{0.1, 0.2});
    te->GetPosition()->AddKey(1000, ANPoint{0.5, 0.2});
    ANPoint was[4], now[4];
    e.GetCornersAt(500, was);
    // Time 500 lies between the position keys, so the call has to add a key there.
    e.CenterAnchorPoint(500);
    e.GetCornersAt(500, now);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(now[i].x, was[i].x, 1e-9) << withParent << " " << i;
      EXPECT_NEAR(now[i].y, was[i].y, 1e-9) << withParent << " " << i;
    }
    ANPropertyPoint::Key* anchorKey = te->GetAnchor()->track.FindKey(500);
    ANPropertyPoint::Key* positionKey = te->GetPosition()->track.FindKey(500);
    ASSERT_NE(anchorKey, nullptr);
    ASSERT_NE(positionKey, nullptr);
    EXPECT_NEAR(anchorKey->value.x, 0.2, 1e-3);
    EXPECT_NEAR(anchorKey->value.y, 0.1, 1e-3);
    EXPECT_TRUE(anchorKey->flags & AN_KEY_SELECTED);
    EXPECT_TRUE(positionKey->flags & AN_KEY_SELECTED);
  }

  ANMask* outside = ANMask::CreateWithRectangle(L"Mask 1", LRectD{2, 2, 3, 3});
  ASSERT_NE(outside, nullptr);
  ANPropertyNode::AppendChild(outside, &r.GetMasks()->children);
  const LRectD clipped = r.ClipBoundsByMasks(0, r.GetBoundsAt(0));
  // The mask does not overlap the rectangle. The clipped bounds show this by being inverted, so
  // callers must compare the edges before using them as a size.
  EXPECT_GT(clipped.left, clipped.right);
}

}  // namespace
