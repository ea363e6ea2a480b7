/*
 * Keeps four figures as tables and turns them into a jointed rig of coloured outlines. BuildStyle
 * clears the parts, generates their outlines, and sets colours and paint order. ApplyPlacements
 * then works out parent, position, scale and rotation from the style's placements and the slider
 * values, starting afresh on each call. Painting combines BezierPoints, the outline in a part's
 * own space, with GetMatrix, which multiplies up the parent chain. Because BuildStyle drops the
 * parent links, both layout passes have to run after it before matrices mean anything.
 */
#include "panels/ANCharacterRig.h"

#include <cmath>
#include <cwchar>

namespace {

// Indexed by part id, so the order must follow the kRig part constants. RigPartName reads it by
// index and FindRigPart searches it by name.
constexpr const wchar_t* kPartNames[kRigPartCount] = {
    L"Face", L"Head", L"Top Hair", L"Left Hair", L"Back Hair", L"Left Eye", L"Right Eye",
    L"Left Eyebrow", L"Right Eyebrow", L"Nose", L"Mouth", L"Left Cheek", L"Right Cheek",
    L"Right Top Ear", L"Right Bottom Ear", L"Screen Eyes", L"Upper Body", L"Shirt", L"Bottom Dark Shirt",
    L"Left Shoulder", L"Right Shoulder", L"Left Arm", L"Right Arm", L"Left Elbow", L"Right Elbow",
    L"Left Wrist", L"Right Wrist", L"Left Palm", L"Right Palm", L"Left Thumb", L"Right Thumb",
    L"Left Hand", L"Right Hand", L"Lower Body", L"Left Thigh", L"Right Thigh", L"Left Knee",
    L"Right Knee", L"Left Calf", L"Right Calf", L"Left Foot", L"Right Foot", L"Left Shoe",
    L"Right Shoe", L"Left Shoe sole", L"Right Shoe sole", L"Left Shoe lace_1", L"Left Shoe lace_2",
    L"Right Shoe lace_1", L"Right Shoe lace_2", L"Right Arm Hole", L"Body Decoration", L"",
};

// Turns 0xRRGGBB as written in the tables into a COLORREF, which keeps red in the lowest byte:
// 0x4ABEE8 becomes 0xE8BE4A.
constexpr COLORREF Rgb(uint32_t hex) { return RGB((hex >> 16) & 255, (hex >> 8) & 255, hex & 255); }

// ---- Outlines. Each entry makes one table: an ellipse in the box (left,
// top, right, bottom) with count vertices (with handles) or count points (a
// point list), starting at the top and going clockwise on screen; a box
// entry puts four corner vertices on the box; a line entry runs from (left,
// top) to (right, bottom).
enum : uint8_t { kEllipse = 0, kBox = 1, kLine = 2 };
// kStroke draws the outline as a line instead of filling it. kOpen leaves out the segment from the
// last vertex back to the first.
enum : uint8_t { kStroke = 1, kOpen = 2 };

struct Outline {
  int8_t part;
  // True for vertices that carry a curve handle on both sides, false for a flat run of points:
  // start, then two controls and an end for each curve. BezierPoints reads the two forms
  // differently.
  bool withHandles;
  // Number of records made for an ellipse. A box yields four and a line two whatever stands here,
  // so their entries state those numbers.
  uint8_t count;
  uint8_t shape;
  uint8_t flags;
  // The box is in the part's own space with y growing downwards. Its origin is the joint the part
  // turns about: an arm from y 0 to 0.2 swings from its top end, while a face from -0.2 to 0.2
  // turns about its middle.
  float l, t, r, b;
};

// V makes an ellipse of n vertices with handles, P one of n flat points. A flat list of 3s + 1
// points holds s curves, so 25 means eight and 13 means four.
#define V(part, n, l, t, r, b) {part, true, n, kEllipse, 0, l, t, r, b}
#define P(part, n, l, t, r, b) {part, false, n, kEllipse, 0, l, t, r, b}

const Outline kMale[] = {
    P(kRigFace, 25, -0.16f, -0.2f, 0.16f, 0.2f),           P(kRigHead, 13, -0.045f, -0.06f, 0.045f, 0.07f),
    P(kRigTopHair, 13, -0.17f, -0.13f, 0.17f, 0.06f),      P(kRigLeftHair, 10, -0.04f, -0.09f, 0.04f, 0.09f),
    P(kRigBackHair, 10, -0.18f, -0.12f, 0.18f, 0.2f),      V(kRigLeftEye, 4, -0.016f, -0.022f, 0.016f, 0.022f),
    V(kRigRightEye, 4, -0.016f, -0.022f, 0.016f, 0.022f),  P(kRigLeftEyebrow, 10, -0.03f, -0.008f, 0.03f, 0.008f),
    P(kRigRightEyebrow, 10, -0.03f, -0.008f, 0.03f, 0.008f), P(kRigNose, 7, -0.018f, -0.025f, 0.018f, 0.025f),
    P(kRigMouth, 7, -0.045f, -0.018f, 0.045f, 0.018f),     V(kRigLeftCheek, 4, -0.025f, -0.015f, 0.025f, 0.015f),
    V(kRigRightCheek, 4, -0.025f, -0.015f, 0.025f, 0.015f), P(kRigRightTopEar, 7, -0.03f, -0.045f, 0.03f, 0.045f),
    P(kRigRightBottomEar, 7, -0.015f, -0.025f, 0.015f, 0.025f),
    P(kRigUpperBody, 16, -0.13f, -0.2f, 0.13f, 0.2f),      P(kRigShirt, 22, -0.14f, -0.19f, 0.14f, 0.19f),
    P(kRigBottomDarkShirt, 16, -0.14f, -0.05f, 0.14f, 0.05f),
    P(kRigLeftShoulder, 16, -0.05f, -0.03f, 0.05f, 0.12f), P(kRigRightShoulder, 16, -0.05f, -0.03f, 0.05f, 0.12f),
    P(kRigLeftArm, 19, -0.035f, 0, 0.035f, 0.2f),          P(kRigRightArm, 19, -0.035f, 0, 0.035f, 0.2f),
    P(kRigLeftElbow, 19, -0.03f, 0, 0.03f, 0.18f),         P(kRigRightElbow, 19, -0.03f, 0, 0.03f, 0.18f),
    P(kRigLeftPalm, 13, -0.035f, 0, 0.035f, 0.06f),        P(kRigRightPalm, 13, -0.035f, 0, 0.035f, 0.06f),
    P(kRigLeftThumb, 19, -0.012f, 0, 0.012f, 0.04f),       P(kRigRightThumb, 19, -0.012f, 0, 0.012f, 0.04f),
    P(kRigLeftHand, 19, -0.03f, 0, 0.03f, 0.07f),          P(kRigRightHand, 19, -0.03f, 0, 0.03f, 0.07f),
    V(kRigLowerBody, 3, -0.157f, -0.05f, 0.043f, 0.05f),   P(kRigLeftThigh, 19, -0.05f, -0.05f, 0.05f, 0.2f),
    P(kRigRightThigh, 14, -0.05f, -0.05f, 0.05f, 0.2f),    P(kRigLeftCalf, 16, -0.045f, -0.05f, 0.045f, 0.15f),
    P(kRigRightCalf, 16, -0.045f, -0.05f, 0.045f, 0.15f),  P(kRigLeftShoe, 34, -0.05f, -0.03f, 0.09f, 0.06f),
    P(kRigRightShoe, 34, -0.09f, -0.03f, 0.05f, 0.06f),    P(kRigLeftShoeSole, 19, -0.05f, 0.04f, 0.09f, 0.07f),
    P(kRigRightShoeSole, 19, -0.09f, 0.04f, 0.05f, 0.07f), P(kRigLeftShoeLace1, 13, -0.015f, -0.02f, 0.015f, 0),
    P(kRigLeftShoeLace2, 13, 0.01f, -0.02f, 0.04f, 0),     P(kRigRightShoeLace1, 13, -0.015f, -0.02f, 0.015f, 0),
    P(kRigRightShoeLace2, 13, -0.04f, -0.02f, -0.01f, 0),
};

// Unlike Male this figure has feet as well as shoes, and no soles or laces. The face asks for 24
// points, of which 22 form seven curves; MakeTable fills the other two.
const Outline kFemale[] = {
    P(kRigFace, 24, -0.15f, -0.19f, 0.15f, 0.19f),         P(kRigHead, 13, -0.04f, -0.06f, 0.04f, 0.07f),
    P(kRigTopHair, 13, -0.16f, -0.12f, 0.16f, 0.06f),      P(kRigLeftHair, 10, -0.04f, -0.09f, 0.04f, 0.12f),
    V(kRigBackHair, 6, -0.19f, -0.12f, 0.19f, 0.34f),      V(kRigLeftEye, 4, -0.016f, -0.022f, 0.016f, 0.022f),
    V(kRigRightEye, 4, -0.016f, -0.022f, 0.016f, 0.022f),  P(kRigLeftEyebrow, 10, -0.03f, -0.007f, 0.03f, 0.007f),
    P(kRigRightEyebrow, 10, -0.03f, -0.007f, 0.03f, 0.007f), P(kRigNose, 7, -0.015f, -0.022f, 0.015f, 0.022f),
    P(kRigMouth, 7, -0.04f, -0.016f, 0.04f, 0.016f),       V(kRigLeftCheek, 4, -0.025f, -0.015f, 0.025f, 0.015f),
    V(kRigRightCheek, 4, -0.025f, -0.015f, 0.025f, 0.015f), P(kRigRightTopEar, 7, -0.028f, -0.04f, 0.028f, 0.04f),
    P(kRigRightBottomEar, 7, -0.014f, -0.022f, 0.014f, 0.022f),
    V(kRigUpperBody, 6, -0.065f, -0.19f, 0.065f, 0.19f),   V(kRigShirt, 8, -0.07f, -0.18f, 0.07f, 0.17f),
    V(kRigBottomDarkShirt, 5, -0.07f, -0.04f, 0.07f, 0.04f),
    P(kRigLeftShoulder, 16, -0.04f, -0.03f, 0.04f, 0.11f), P(kRigRightShoulder, 16, -0.04f, -0.03f, 0.04f, 0.11f),
    P(kRigLeftArm, 19, -0.03f, 0, 0.03f, 0.19f),           P(kRigRightArm, 19, -0.03f, 0, 0.03f, 0.19f),
    P(kRigLeftElbow, 19, -0.026f, 0, 0.026f, 0.17f),       P(kRigRightElbow, 19, -0.026f, 0, 0.026f, 0.17f),
    P(kRigLeftPalm, 13, -0.03f, 0, 0.03f, 0.05f),          P(kRigRightPalm, 13, -0.03f, 0, 0.03f, 0.05f),
    P(kRigLeftThumb, 19, -0.01f, 0, 0.01f, 0.035f),        P(kRigRightThumb, 19, -0.01f, 0, 0.01f, 0.035f),
    P(kRigLeftHand, 19, -0.026f, 0, 0.026f, 0.06f),        P(kRigRightHand, 19, -0.026f, 0, 0.026f, 0.06f),
    V(kRigLowerBody, 5, -0.19f, -0.06f, 0.06f, 0.08f),     V(kRigLeftThigh, 6, -0.045f, -0.05f, 0.045f, 0.32f),
    V(kRigRightThigh, 6, -0.045f, -0.05f, 0.045f, 0.32f),    V(kRigLeftCalf, 5, -0.04f, -0.05f, 0.04f, 0.2f),
    V(kRigRightCalf, 5, -0.04f, -0.05f, 0.04f, 0.2f),   V(kRigLeftFoot, 7, -0.03f, -0.02f, 0.06f, 0.04f),
    V(kRigRightFoot, 7, -0.06f, -0.02f, 0.03f, 0.04f),     V(kRigLeftShoe, 5, -0.04f, 0, 0.07f, 0.05f),
    V(kRigRightShoe, 5, -0.07f, 0, 0.04f, 0.05f),
};

// Straight-sided parts use kBox, and the mouth is a single open line that is stroked. Wrists,
// knees, the screen, the arm hole and the decoration have outlines in this table alone.
const Outline kRobot[] = {
    {kRigFace, true, 4, kBox, 0, -0.14f, -0.14f, 0.14f, 0.2f},
    {kRigHead, true, 4, kBox, 0, -0.05f, -0.04f, 0.05f, 0.06f},
    V(kRigLeftEye, 4, -0.02f, -0.02f, 0.02f, 0.02f),       V(kRigRightEye, 4, -0.02f, -0.02f, 0.02f, 0.02f),
    {kRigMouth, true, 2, kLine, kStroke | kOpen, -0.05f, 0, 0.05f, 0},
    V(kRigRightTopEar, 4, -0.03f, -0.04f, 0.03f, 0.04f),
    {kRigScreenEyes, true, 4, kBox, 0, -0.1f, -0.05f, 0.1f, 0.05f},
    {kRigUpperBody, true, 7, kEllipse, 0, -0.15f, -0.17f, 0.15f, 0.17f},
    V(kRigLeftArm, 4, -0.03f, 0, 0.03f, 0.16f),            V(kRigRightArm, 4, -0.03f, 0, 0.03f, 0.16f),
    V(kRigLeftElbow, 3, -0.03f, 0, 0.03f, 0.15f),          V(kRigRightElbow, 3, -0.03f, 0, 0.03f, 0.15f),
    V(kRigLeftWrist, 4, -0.025f, -0.02f, 0.025f, 0.02f),   V(kRigRightWrist, 4, -0.025f, -0.02f, 0.025f, 0.02f),
    V(kRigLeftHand, 4, -0.035f, 0, 0.035f, 0.06f),         V(kRigRightHand, 4, -0.035f, 0, 0.035f, 0.06f),
    V(kRigLowerBody, 7, -0.16f, -0.05f, 0.04f, 0.05f),     V(kRigLeftThigh, 5, -0.045f, -0.03f, 0.045f, 0.15f),
    V(kRigRightThigh, 5, -0.045f, -0.03f, 0.045f, 0.15f),  V(kRigLeftKnee, 4, -0.03f, -0.03f, 0.03f, 0.03f),
    V(kRigRightKnee, 4, -0.03f, -0.03f, 0.03f, 0.03f),     V(kRigLeftCalf, 5, -0.045f, -0.02f, 0.045f, 0.15f),
    V(kRigRightCalf, 5, -0.045f, -0.02f, 0.045f, 0.15f),   V(kRigLeftFoot, 5, -0.05f, -0.02f, 0.08f, 0.04f),
    V(kRigRightFoot, 5, -0.08f, -0.02f, 0.05f, 0.04f),
    {kRigRightArmHole, true, 4, kBox, 0, -0.03f, -0.03f, 0.03f, 0.03f},
    V(kRigBodyDecoration, 4, -0.05f, -0.05f, 0.05f, 0.05f),
};

// Torso and limbs are open two-point lines. Limbs start at (0, 0) and run down, so a rotation
// bends them at the joint. Head, hands and shoes are stroked ellipses; the line widths come from
// BuildStyle.
const Outline kStickman[] = {
    {kRigFace, true, 4, kEllipse, kStroke, -0.1f, -0.11f, 0.1f, 0.11f},
    {kRigUpperBody, true, 2, kLine, kStroke | kOpen, 0, -0.18f, 0, 0.18f},
    {kRigLeftArm, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.15f},
    {kRigRightArm, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.15f},
    {kRigLeftElbow, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.14f},
    {kRigRightElbow, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.14f},
    {kRigLeftHand, true, 4, kEllipse, kStroke, -0.025f, 0, 0.025f, 0.05f},
    {kRigRightHand, true, 4, kEllipse, kStroke, -0.025f, 0, 0.025f, 0.05f},
    {kRigLeftThigh, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.2f},
    {kRigRightThigh, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.2f},
    {kRigLeftCalf, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.2f},
    {kRigRightCalf, true, 2, kLine, kStroke | kOpen, 0, 0, 0, 0.2f},
    {kRigLeftShoe, true, 4, kEllipse, kStroke, -0.02f, -0.015f, 0.06f, 0.015f},
    {kRigRightShoe, true, 4, kEllipse, kStroke, -0.06f, -0.015f, 0.02f, 0.015f},
};

#undef V
#undef P

struct StyleOutlines {
  const Outline* items;
  int count;
};

StyleOutlines OutlinesOf(int style) {
  switch (style) {
    case kCharacterFemale: return {kFemale, int(sizeof kFemale / sizeof kFemale[0])};
    case kCharacterRobot: return {kRobot, int(sizeof kRobot / sizeof kRobot[0])};
    case kCharacterStickman: return {kStickman, int(sizeof kStickman / sizeof kStickman[0])};
    default: return {kMale, int(sizeof kMale / sizeof kMale[0])};
  }
}

// The table of an outline entry (at most 34 records).
int MakeTable(const Outline& o, ANRigVertex* out) {
  const double cx = (o.l + o.r) / 2.0, cy = (o.t + o.b) / 2.0;
  const double rx = (o.r - o.l) / 2.0, ry = (o.b - o.t) / 2.0;
  const double pi = 3.14159265358979323846;
  // Both handles lie on their vertex, which makes the cubic between the two points a straight
  // line.
  if (o.shape == kLine) {
    out[0] = {o.l, o.t, o.l, o.t, o.l, o.t};
    out[1] = {o.r, o.b, o.r, o.b, o.r, o.b};
    return 2;
  }
  if (o.shape == kBox) {
    // The corners run clockwise from the top left. Handles equal to the corners keep the four
    // sides straight.
    const double xs[4] = {o.l, o.r, o.r, o.l}, ys[4] = {o.t, o.t, o.b, o.b};
    for (int i = 0; i < 4; ++i) out[i] = {xs[i], ys[i], xs[i], ys[i], xs[i], ys[i]};
    return 4;
  }
  auto at = [&](double a, double* x, double* y) {
    *x = cx + rx * std::cos(a);
    *y = cy + ry * std::sin(a);
  };
  if (o.withHandles) {
    const int n = o.count;
    const double step = 2 * pi / n;
    // Handle length, as a fraction of the radius, with which a cubic follows an arc of angle step.
    // Four vertices give step = pi / 2 and k = 4/3 * tan(pi / 8), about 0.552; three vertices give
    // about 0.77. Fewer vertices need longer handles to stay close to the ellipse.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < n; ++i) {
      const double a = -pi / 2 + i * step;
      double x, y;
      at(a, &x, &y);
      // The tangent at angle a, scaled by k. For an eye with radii 0.016 and 0.022 the first
      // vertex is (0, -0.022), dx is about 0.0088 and dy 0, so its handles lie level on both
      // sides. Lying on one line, they let neighbouring curves join without a corner.
      const double dx = -rx * std::sin(a) * k, dy = ry * std::cos(a) * k;
      out[i] = {x - dx, y - dy, x, y, x + dx, y + dy};
    }
    return n;
  }
  // A point list: segments of three points after the start; what is left
  // over repeats the last point, so it adds nothing to the outline.
  const int segments = (o.count - 1) / 3;
  const double step = 2 * pi / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  int n = 0;
  auto put = [&](double x, double y) {
    // A flat point fills all three places of the record with itself; BezierPoints reads only the
    // middle one for such lists.
    out[n++] = {x, y, x, y, x, y};
  };
  double x0, y0;
  at(-pi / 2, &x0, &y0);
  put(x0, y0);
  for (int s = 0; s < segments; ++s) {
    const double a0 = -pi / 2 + s * step, a1 = a0 + step;
    double x1, y1;
    at(a0, &x0, &y0);
    at(a1, &x1, &y1);
    // The first control leaves the start along the tangent, the second approaches the end along
    // the tangent there. For the Male face, eight segments with k about 0.265, the start (0, -0.2)
    // is followed by the control (0.042, -0.2).
    put(x0 - rx * std::sin(a0) * k, y0 + ry * std::cos(a0) * k);
    put(x1 + rx * std::sin(a1) * k, y1 - ry * std::cos(a1) * k);
    put(x1, y1);
  }
  // Fills up to the requested count, so the part has exactly the number of points its entry
  // states. For 14 points, 13 come from the curves and one is a copy; at most two copies arise,
  // too few for BezierPoints to see another curve.
  while (n < o.count) {
    const ANRigVertex last = out[n - 1];
    out[n++] = last;
  }
  return n;
}

// ---- Hierarchy: the parent of every part per style (-1 for a root part).
int ParentOf(int style, int part) {
  // GetMatrix follows these links recursively, so a chain must end at -1 and must not loop. The
  // left hand of Male goes through palm, elbow, arm and shoulder to the upper body. A link is
  // useful even to a part without an outline, since its matrix still counts.
  const bool robot = style == kCharacterRobot, stick = style == kCharacterStickman;
  switch (part) {
    case kRigHead: case kRigUpperBody: case kRigLowerBody: case kRigPantsHolder: return -1;
    // The Stick-man's table has no head outline, so the face hangs directly on the body line.
    case kRigFace: return stick ? kRigUpperBody : kRigHead;
    case kRigTopHair: case kRigNose: case kRigMouth: case kRigLeftCheek: case kRigRightCheek:
    case kRigRightTopEar: case kRigRightBottomEar: case kRigLeftEyebrow: case kRigRightEyebrow:
      return kRigFace;
    case kRigLeftHair: case kRigBackHair: return kRigTopHair;
    // The Robot's eyes move and scale with its screen, which itself hangs on the face.
    case kRigLeftEye: case kRigRightEye: return robot ? kRigScreenEyes : stick ? -1 : kRigFace;
    case kRigScreenEyes: return robot ? kRigFace : -1;
    case kRigShirt: case kRigLeftShoulder: case kRigRightShoulder: return kRigUpperBody;
    case kRigBottomDarkShirt: return kRigShirt;
    // Robot and Stick-man have no shoulders, so their arms start at the body. For the others the
    // shoulder's scale carries down the whole arm, which the arm rules in kRules depend on.
    case kRigLeftArm: return robot || stick ? kRigUpperBody : kRigLeftShoulder;
    case kRigRightArm: return robot || stick ? kRigUpperBody : kRigRightShoulder;
    case kRigLeftElbow: return kRigLeftArm;
    case kRigRightElbow: return kRigRightArm;
    case kRigLeftPalm: return kRigLeftElbow;
    case kRigRightPalm: return kRigRightElbow;
    case kRigLeftThumb: return kRigLeftPalm;
    case kRigRightThumb: return kRigRightPalm;
    case kRigLeftHand: return robot ? kRigLeftWrist : stick ? kRigLeftElbow : kRigLeftPalm;
    case kRigRightHand: return robot ? kRigRightWrist : stick ? kRigRightElbow : kRigRightPalm;
    case kRigLeftWrist: return robot ? kRigLeftElbow : -1;
    case kRigRightWrist: return robot ? kRigRightElbow : -1;
    case kRigLeftThigh: case kRigRightThigh: return stick ? kRigUpperBody : kRigLowerBody;
    case kRigLeftKnee: return robot ? kRigLeftThigh : -1;
    case kRigRightKnee: return robot ? kRigRightThigh : -1;
    // The Robot puts a knee between thigh and calf, as it puts a wrist between elbow and hand.
    case kRigLeftCalf: return robot ? kRigLeftKnee : kRigLeftThigh;
    case kRigRightCalf: return robot ? kRigRightKnee : kRigRightThigh;
    case kRigLeftFoot: case kRigLeftShoe: return kRigLeftCalf;
    case kRigRightFoot: case kRigRightShoe: return kRigRightCalf;
    case kRigLeftShoeSole: case kRigLeftShoeLace1: case kRigLeftShoeLace2: return kRigLeftShoe;
    case kRigRightShoeSole: case kRigRightShoeLace1: case kRigRightShoeLace2: return kRigRightShoe;
    case kRigRightArmHole: case kRigBodyDecoration: return robot ? kRigUpperBody : -1;
    default: return -1;
  }
}

// ---- Layout. Every field is its value with all values at the middle
// (0.5) plus, per rule, slope x (value - 0.5): a linear function of the
// values, the same whatever order the sliders moved in.
struct Placement {
  int8_t part;
  // Position is measured in the parent's space and is therefore scaled and turned with the parent;
  // rotation is in degrees. The Male left elbow sits at y 0.19 of an arm 0.2 long, so the two
  // outlines overlap slightly and leave no gap when bent.
  float px, py, sx, sy, rotation;
};

// The Male figure; the other styles replace some entries.
const Placement kMalePlacements[] = {
    {kRigHead, 0, -0.3495f, 1, 1.01f, 0},          {kRigFace, -0.0205f, -0.1478f, 1, 1, 0},
    {kRigTopHair, 0, -0.12f, 1, 1, 0},             {kRigLeftHair, -0.13f, 0.08f, 1, 1, 0},
    {kRigBackHair, 0, 0.12f, 1, 1, 0},             {kRigLeftEye, -0.065f, 0, 1, 1, 0},
    {kRigRightEye, 0.065f, 0, 1, 1, 0},            {kRigLeftEyebrow, 0.065f, -0.034f, 1, 1, 0},
    {kRigRightEyebrow, -0.065f, -0.034f, 1, 1, 0}, {kRigNose, 0, 0.0265f, 1, 1, 0},
    {kRigMouth, 0, 0.0855f, 1, 1, 0},              {kRigLeftCheek, -0.1f, 0.05f, 1, 1, 0},
    {kRigRightCheek, 0.1f, 0.05f, 1, 1, 0},        {kRigRightTopEar, 0.16f, 0, 1, 1, 0},
    {kRigRightBottomEar, 0.16f, 0, 1, 1, 0},       {kRigScreenEyes, 0, -0.02f, 1, 1, 0},
    {kRigUpperBody, 0.006f, -0.0859f, 1, 1.025f, 0}, {kRigShirt, 0, 0, 1, 1, 0},
    {kRigBottomDarkShirt, 0, 0.15f, 1, 1, 0},      {kRigLeftShoulder, 0.1503f, -0.116f, 1.025f, 1.0125f, 0},
    {kRigRightShoulder, -0.162f, -0.114f, 1.025f, 1.0125f, 9.4f},
    {kRigLeftArm, 0.001f, 0.08f, 1, 1, -6.4f},     {kRigRightArm, 0.001f, 0.08f, 1, 1, -8.5f},
    {kRigLeftElbow, 0, 0.19f, 1, 1, 4},            {kRigRightElbow, 0, 0.19f, 1, 1, 6},
    {kRigLeftPalm, 0, 0.17f, 1, 1, 0},             {kRigRightPalm, 0, 0.17f, 1, 1, 0},
    {kRigLeftThumb, -0.03f, 0.015f, 1, 1, 20},     {kRigRightThumb, 0.03f, 0.015f, 1, 1, -20},
    {kRigLeftHand, 0, 0.045f, 1, 1, 0},            {kRigRightHand, 0, 0.045f, 1, 1, 0},
    {kRigLeftWrist, 0, 0.14f, 1, 1, 0},            {kRigRightWrist, 0, 0.14f, 1, 1, 0},
    {kRigLowerBody, 0.0695f, 0.1605f, 1.225f, 1.439f, 0},
    {kRigLeftThigh, 0, 0.107f, 0.8364f, 0.7298f, 0}, {kRigRightThigh, -0.115f, 0.107f, 0.8364f, 0.7298f, 0},
    {kRigLeftKnee, 0, 0.18f, 1, 1, 0},             {kRigRightKnee, 0, 0.18f, 1, 1, 0},
    {kRigLeftCalf, 0.01f, 0.251f, 1, 1, 0},        {kRigRightCalf, -0.01f, 0.251f, 1, 1, 0},
    {kRigLeftFoot, 0.008f, 0.159f, 1, 1, 0},       {kRigRightFoot, -0.008f, 0.159f, 1, 1, 0},
    {kRigLeftShoe, 0.008f, 0.159f, 1, 1, 0},       {kRigRightShoe, -0.008f, 0.159f, 1, 1, 0},
    {kRigLeftShoeSole, 0, 0, 1, 1, 0},             {kRigRightShoeSole, 0, 0, 1, 1, 0},
    {kRigLeftShoeLace1, 0, 0, 1, 1, 0},            {kRigLeftShoeLace2, 0, 0, 1, 1, 0},
    {kRigRightShoeLace1, 0, 0, 1, 1, 0},           {kRigRightShoeLace2, 0, 0, 1, 1, 0},
    {kRigRightArmHole, -0.1f, -0.1f, 1, 1, 0},     {kRigBodyDecoration, 0, 0.02f, 1, 1, 0},
};

// Laid over the Male entries; an entry replaces the whole placement, not single fields. The upper
// body outline is narrow and widened by 1.806, from 0.065 to about 0.117 on either side. Its
// children inherit that factor, which is why the shoulders stand at 0.075 here against 0.1503 for
// Male.
const Placement kFemalePlacements[] = {
    {kRigUpperBody, 0.006f, -0.09f, 1.806f, 1.025f, 0}, {kRigHead, 0, -0.33f, 1, 1.01f, 0},
    {kRigFace, -0.015f, -0.14f, 1, 1, 0},              {kRigLeftShoulder, 0.075f, -0.12f, 1.025f, 1.0125f, 0},
    {kRigRightShoulder, -0.085f, -0.118f, 1.025f, 1.0125f, 9.4f},
    {kRigLowerBody, 0.0695f, 0.14f, 1, 1, 0},        {kRigLeftThigh, 0.03f, 0.12f, 0.8364f, 0.7298f, 0},
    {kRigRightThigh, -0.115f, 0.12f, 0.8364f, 0.7298f, 0},
    {kRigLeftCalf, 0.005f, 0.3f, 1, 1.2f, 0},         {kRigRightCalf, -0.005f, 0.3f, 1, 1.2f, 0},
    {kRigLeftFoot, 0.005f, 0.22f, 1, 1, 0},          {kRigRightFoot, -0.005f, 0.22f, 1, 1, 0},
    {kRigLeftShoe, 0.005f, 0.22f, 1, 1, 0},          {kRigRightShoe, -0.005f, 0.22f, 1, 1, 0},
};

// The left eye sits at positive x here and at negative x for Male. The eye spacing rules have
// opposite signs for the Robot for that reason, so that a larger value moves the eyes apart in
// both cases.
const Placement kRobotPlacements[] = {
    {kRigHead, 0, -0.26f, 1, 1.01f, 0},              {kRigFace, 0, -0.14f, 1, 1, 0},
    {kRigScreenEyes, 0, -0.03f, 1, 1, 0},            {kRigLeftEye, 0.05f, 0, 0.841f, 0.6329f, 0},
    {kRigRightEye, -0.05f, 0, 0.841f, 0.6329f, 0},   {kRigMouth, 0, 0.157f, 1.2503f, 1, 0},
    {kRigRightTopEar, 0.15f, 0, 1, 1, 0},            {kRigUpperBody, 0, -0.04f, 1, 1.025f, 0},
    {kRigLeftArm, 0.16f, -0.12f, 0.8687f, 1, -10},   {kRigRightArm, -0.16f, -0.12f, 0.8687f, 1, 10},
    {kRigLeftElbow, 0, 0.16f, 1, 1, 0},              {kRigRightElbow, 0, 0.16f, 1, 1, 0},
    {kRigLeftWrist, 0, 0.16f, 1, 1, 0},              {kRigRightWrist, 0, 0.16f, 1, 1, 0},
    {kRigLeftHand, 0, 0.015f, 1, 1, 0},              {kRigRightHand, 0, 0.015f, 1, 1, 0},
    {kRigLowerBody, 0.06f, 0.17f, 1, 1, 0},          {kRigLeftThigh, 0.01f, 0.06f, 1.025f, 1, 0},
    {kRigRightThigh, -0.13f, 0.06f, 1.025f, 1, 0},   {kRigLeftKnee, 0, 0.15f, 1, 1, 0},
    {kRigRightKnee, 0, 0.15f, 1, 1, 0},              {kRigLeftCalf, 0, 0.02f, 1, 1, 0},
    {kRigRightCalf, 0, 0.02f, 1, 1, 0},              {kRigLeftFoot, 0, 0.15f, 1, 1, 0},
    {kRigRightFoot, 0, 0.15f, 1, 1, 0},              {kRigRightArmHole, -0.1f, -0.11f, 1, 1, 0},
    {kRigBodyDecoration, 0, 0.03f, 1, 1, 0},
};

// Rotations add up along a chain. The left arm turns by -35 and its elbow by +15, so the forearm
// stands at about -20 degrees; the thigh at -15 with the calf at +10 ends near -5. Left and right
// carry mirrored signs.
const Placement kStickmanPlacements[] = {
    {kRigUpperBody, 0, 0, 1.025f, 1.025f, 0},        {kRigFace, 0, -0.3f, 1.025f, 1.025f, 0},
    {kRigLeftArm, 0, -0.14f, 1.025f, 1, -35},        {kRigRightArm, 0, -0.14f, 1.025f, 1, 35},
    {kRigLeftElbow, 0, 0.15f, 1, 1, 15},             {kRigRightElbow, 0, 0.15f, 1, 1, -15},
    {kRigLeftHand, 0, 0.14f, 1, 1, 0},               {kRigRightHand, 0, 0.14f, 1, 1, 0},
    {kRigLeftThigh, 0, 0.18f, 1.025f, 1, -15},       {kRigRightThigh, 0, 0.18f, 1.025f, 1, 15},
    {kRigLeftCalf, 0, 0.2f, 1, 1, 10},               {kRigRightCalf, 0, 0.2f, 1, 1, -10},
    {kRigLeftShoe, 0, 0.2f, 1, 1, -5},               {kRigRightShoe, 0, 0.2f, 1, 1, 5},
};

enum : uint8_t { kPX, kPY, kSX, kSY, kS };
// Each bit is 1 << style, the form ApplyPlacements tests. The order of the style constants and
// these bits must change together.
enum : uint8_t { kM = 1, kF = 2, kR = 4, kSt = 8, kMF = kM | kF, kAll = 15 };

struct Rule {
  uint8_t styles;
  int8_t value;
  int8_t part;
  uint8_t field;  // kS: both scales
  // The change over the full range of the value, half of it to either side of 0.5. A slope of
  // 0.3333 moves the field by about 0.167 at either end.
  float slope;
};

// Several rules may add to one field: the nose's y answers to mouth size and position, nose
// position, eye size and eye position. Scales pass to children, so for Male the arm sliders act on
// the shoulder and the leg sliders on the thigh, and the rest follows. Head, upper body and lower
// body are separate roots, so body height needs its own rule for the head: at value 1 it rises by
// 0.04.
const Rule kRules[] = {
    // head size
    {kAll, kRigHeadSize, kRigHead, kSX, 0.3333f},  {kAll, kRigHeadSize, kRigHead, kSY, 0.4583f},
    {kMF, kRigHeadSize, kRigHead, kPY, -0.05f},     {kMF, kRigHeadSize, kRigFace, kPX, -0.01f},
    {kMF, kRigHeadSize, kRigFace, kPY, -0.03f},     {kM, kRigHeadSize, kRigTopHair, kS, 0.3f},
    {kM, kRigHeadSize, kRigTopHair, kPX, 0.005f},   {kM, kRigHeadSize, kRigTopHair, kPY, -0.03f},
    {kM, kRigHeadSize, kRigLeftHair, kS, 0.3f},     {kM, kRigHeadSize, kRigLeftHair, kPX, -0.02f},
    {kM, kRigHeadSize, kRigLeftHair, kPY, 0.01f},   {kM, kRigHeadSize, kRigBackHair, kPX, 0.005f},
    {kM, kRigHeadSize, kRigBackHair, kPY, 0.02f},   {kSt, kRigHeadSize, kRigFace, kS, 0.45f},
    // mouth size and position
    {kMF, kRigMouthSize, kRigMouth, kS, 1.334f},    {kMF, kRigMouthSize, kRigMouth, kPY, 0.01f},
    {kR, kRigMouthSize, kRigMouth, kSX, 0.4166f},   {kR, kRigMouthSize, kRigMouth, kSY, 0.3333f},
    {kAll, kRigMouthSize, kRigNose, kPY, -0.01f},
    {kMF, kRigMouthPosition, kRigMouth, kPY, 0.071f}, {kR, kRigMouthPosition, kRigMouth, kPY, -0.02f},
    {kMF | kR, kRigMouthPosition, kRigNose, kPY, 0.02f},
    // nose
    {kAll, kRigNoseSize, kRigNose, kS, 1.429f},     {kAll, kRigNosePosition, kRigNose, kPY, -0.053f},
    // eyes
    {kMF, kRigEyesSize, kRigLeftEye, kS, 1},        {kMF, kRigEyesSize, kRigRightEye, kS, 1},
    {kR, kRigEyesSize, kRigLeftEye, kSX, 0.5909f},  {kR, kRigEyesSize, kRigLeftEye, kSY, 0.4447f},
    {kR, kRigEyesSize, kRigRightEye, kSX, 0.5909f}, {kR, kRigEyesSize, kRigRightEye, kSY, 0.4447f},
    {kMF, kRigEyesSize, kRigNose, kPY, 0.01f},      {kMF, kRigEyesSize, kRigMouth, kPY, 0.01f},
    {kMF | kR, kRigEyesPosition, kRigLeftEye, kPY, 0.06f}, {kMF | kR, kRigEyesPosition, kRigRightEye, kPY, 0.06f},
    {kMF | kR, kRigEyesPosition, kRigLeftEyebrow, kPY, 0.06f},
    {kMF | kR, kRigEyesPosition, kRigRightEyebrow, kPY, 0.06f},
    {kMF | kR, kRigEyesPosition, kRigNose, kPY, 0.02f}, {kMF, kRigEyesPosition, kRigMouth, kPY, 0.02f},
    // eyebrows
    {kAll, kRigEyebrowsSize, kRigLeftEyebrow, kS, 1}, {kAll, kRigEyebrowsSize, kRigRightEyebrow, kS, 1},
    {kAll, kRigEyebrowsPosition, kRigLeftEyebrow, kPY, -0.03f},
    {kAll, kRigEyebrowsPosition, kRigRightEyebrow, kPY, -0.03f},
    // spacings
    {kMF | kSt, kRigEyesSpacing, kRigLeftEye, kPX, -0.06f}, {kMF | kSt, kRigEyesSpacing, kRigRightEye, kPX, 0.06f},
    {kR, kRigEyesSpacing, kRigLeftEye, kPX, 0.03f}, {kR, kRigEyesSpacing, kRigRightEye, kPX, -0.03f},
    {kAll, kRigEyesSpacing, kRigLeftEyebrow, kPX, 0.06f}, {kAll, kRigEyesSpacing, kRigRightEyebrow, kPX, -0.06f},
    {kAll, kRigEyebrowsSpacing, kRigLeftEyebrow, kPX, 0.03f},
    {kAll, kRigEyebrowsSpacing, kRigRightEyebrow, kPX, -0.03f},
    // body
    {kM | kR, kRigBodyWidth, kRigUpperBody, kSX, 0.3333f}, {kF, kRigBodyWidth, kRigUpperBody, kSX, 0.602f},
    {kSt, kRigBodyWidth, kRigUpperBody, kSX, 0.45f},  {kM | kR, kRigBodyWidth, kRigLowerBody, kSX, 0.3f},
    {kM, kRigBodyWidth, kRigLowerBody, kPX, 0.02f},
    {kAll, kRigBodyHeight, kRigUpperBody, kSY, 0.45f}, {kM, kRigBodyHeight, kRigUpperBody, kPX, 0.005f},
    {kMF, kRigBodyHeight, kRigUpperBody, kPY, -0.05f}, {kM | kR, kRigBodyHeight, kRigLowerBody, kSY, 0.3f},
    {kM, kRigBodyHeight, kRigLowerBody, kPY, 0.03f},   {kMF | kR, kRigBodyHeight, kRigHead, kPY, -0.08f},
    // arms
    {kMF, kRigArmsWidth, kRigLeftShoulder, kSX, 0.45f}, {kMF, kRigArmsWidth, kRigRightShoulder, kSX, 0.45f},
    {kR, kRigArmsWidth, kRigLeftArm, kSX, 0.3814f},  {kR, kRigArmsWidth, kRigRightArm, kSX, 0.3814f},
    {kSt, kRigArmsWidth, kRigLeftArm, kSX, 0.45f},   {kSt, kRigArmsWidth, kRigRightArm, kSX, 0.45f},
    {kMF, kRigArmsLength, kRigLeftShoulder, kSY, 0.225f}, {kMF, kRigArmsLength, kRigRightShoulder, kSY, 0.225f},
    {kF, kRigArmsLength, kRigLeftShoulder, kPY, -0.01f}, {kF, kRigArmsLength, kRigRightShoulder, kPY, -0.01f},
    {kR | kSt, kRigArmsLength, kRigLeftArm, kSY, 0.45f}, {kR | kSt, kRigArmsLength, kRigRightArm, kSY, 0.45f},
    // legs
    {kMF, kRigLegsWidth, kRigLeftThigh, kSX, 0.3672f}, {kMF, kRigLegsWidth, kRigRightThigh, kSX, 0.3672f},
    {kMF, kRigLegsWidth, kRigRightThigh, kPX, -0.03f},
    {kR | kSt, kRigLegsWidth, kRigLeftThigh, kSX, 0.45f}, {kR | kSt, kRigLegsWidth, kRigRightThigh, kSX, 0.45f},
    {kAll, kRigLegsLength, kRigLeftThigh, kSY, 0.3204f}, {kAll, kRigLegsLength, kRigRightThigh, kSY, 0.3204f},
};

// Draw lists.
const int32_t kMaleDraw[] = {
    kRigLeftThigh, kRigRightThigh, kRigBackHair, kRigFace, kRigLeftHair, kRigTopHair, kRigHead, kRigMouth,
    kRigNose, kRigLeftEye, kRigRightEye, kRigLeftEyebrow, kRigRightEyebrow, kRigLeftCheek, kRigRightCheek,
    kRigPainterEars, kRigLeftArm, kRigUpperBody, kRigLeftShoulder, kRigLeftElbow, kRigLowerBody,
    kRigPainterShirt, kRigRightArm, kRigRightShoulder, kRigRightElbow, kRigLeftCalf, kRigLeftShoeSole,
    kRigLeftShoe, kRigLeftShoeLace1, kRigLeftShoeLace2, kRigRightCalf, kRigRightShoeSole, kRigRightShoe,
    kRigRightShoeLace1, kRigRightShoeLace2, kRigLeftPalm, kRigLeftHand, kRigLeftThumb, kRigRightPalm,
    kRigRightThumb, kRigRightHand,
};
// Painted from back to front. The left arm comes before the body and the right arm after it, which
// gives depth. Foot and shoe precede the calf here, so the calf covers their top edge; in the Male
// list the shoe follows the calf and covers it instead.
const int32_t kFemaleDraw[] = {
    kRigBackHair, kRigFace, kRigLeftHair, kRigTopHair, kRigHead, kRigMouth, kRigNose, kRigLeftEye,
    kRigRightEye, kRigLeftEyebrow, kRigRightEyebrow, kRigLeftCheek, kRigRightCheek, kRigPainterEars,
    kRigLeftArm, kRigUpperBody, kRigLeftShoulder, kRigLeftElbow, kRigLowerBody, kRigPainterShirt,
    kRigLeftThigh, kRigLeftFoot, kRigLeftShoe, kRigLeftCalf, kRigRightThigh, kRigRightFoot, kRigRightShoe,
    kRigRightCalf, kRigRightArm, kRigRightShoulder, kRigRightElbow, kRigLeftPalm, kRigLeftThumb,
    kRigLeftHand, kRigRightPalm, kRigRightThumb, kRigRightHand,
};
// The left arm and thigh come before the body, the right ones after it. The arm hole lies on the
// body but under the right arm, and both hands are painted last.
const int32_t kRobotDraw[] = {
    kRigHead, kRigFace, kRigMouth, kRigScreenEyes, kRigLeftEye, kRigRightEye, kRigPainterEars,
    kRigLeftArm, kRigLeftWrist, kRigLeftThigh, kRigLowerBody, kRigUpperBody, kRigRightArmHole,
    kRigLeftElbow, kRigRightArm, kRigRightWrist, kRigRightElbow, kRigBodyDecoration, kRigLeftKnee,
    kRigLeftCalf, kRigLeftFoot, kRigRightThigh, kRigRightKnee, kRigRightCalf, kRigRightFoot, kRigLeftHand,
    kRigRightHand,
};
// Head, lower body and palms have no outline in the Stick-man's table, so DrawPart passes over
// them.
const int32_t kStickmanDraw[] = {
    kRigFace, kRigHead, kRigLeftArm, kRigUpperBody, kRigLeftElbow, kRigLowerBody, kRigRightArm,
    kRigRightElbow, kRigLeftThigh, kRigLeftCalf, kRigLeftShoe, kRigRightThigh, kRigRightCalf,
    kRigRightShoe, kRigLeftPalm, kRigRightPalm, kRigLeftHand, kRigRightHand,
};

void SetColours(ANCharacterPart* parts, const int* ids, int count, COLORREF colour) {
  for (int i = 0; i < count; ++i) parts[ids[i]].colour = colour;
}

// Lets callers write the parts as a braced list; N is deduced from it, so the count cannot
// disagree with the list.
template <int N>
void SetColours(ANCharacterPart* parts, const int (&ids)[N], COLORREF colour) {
  SetColours(parts, ids, N, colour);
}

// The parts that take the skin colour as a group. Feet, wrists and knees are missing on purpose of
// use: BuildStyle and ApplySwatch add them where a style or swatch needs them.
const int kSkinParts[] = {kRigFace, kRigHead, kRigUpperBody, kRigLeftArm, kRigRightArm, kRigLeftElbow,
                          kRigRightElbow, kRigLeftPalm, kRigRightPalm, kRigLeftHand, kRigRightHand,
                          kRigLeftThumb, kRigRightThumb};

}  // namespace

const wchar_t* RigPartName(int part) { return part >= 0 && part < kRigPartCount ? kPartNames[part] : L""; }

int FindRigPart(const wchar_t* name) {
  // Null and empty names give -1 before the search. The comparison is exact and distinguishes
  // upper and lower case.
  if (!name || !name[0]) return -1;
  for (int i = 0; i < kRigPartCount; ++i)
    if (!wcscmp(kPartNames[i], name)) return i;
  return -1;
}

COLORREF HalfBrightness(COLORREF colour) {
  // Each channel is halved and rounded down: (0x4A, 0xBE, 0xE8) becomes (0x25, 0x5F, 0x74).
  return RGB(GetRValue(colour) >> 1, GetGValue(colour) >> 1, GetBValue(colour) >> 1);
}

// ---- Parts

void ANCharacterPart::Reset() {
  // Colour and stroke width are not touched. Parts that BuildStyle does not recolour, such as
  // soles and laces, therefore keep the colour they had. The parent link is cleared and comes back
  // with the next layout.
  outline.Clear();
  pointCount = 0;
  withHandles = 0;
  scaleX = scaleY = 1;
  anchorX = anchorY = positionX = positionY = rotation = 0;
  parent = nullptr;
  builtObject = nullptr;
  stroke = open = 0;
}

// Appends to the outline and does not clear it, so the part must have been Reset before. If
// growing the outline fails it returns false with the vertices added so far, while pointCount and
// withHandles keep their earlier values.
bool ANCharacterPart::SetGeometry(const ANRigVertex* table, int count, bool handles) {
  for (int i = 0; i < count; ++i) {
    const int n = outline.Count();
    if (!outline.SetCount(n + 1)) return false;
    ANVertex& v = outline[n];
    v.cp = ANPoint{table[i].cpx, table[i].cpy};
    v.v = ANPoint{table[i].x, table[i].y};
    v.cn = ANPoint{table[i].cnx, table[i].cny};
  }
  pointCount = uint32_t(count);
  withHandles = handles ? 1 : 0;
  return true;
}

// Writes x and y by turns and returns the number of points, half the number of floats. The result
// has the form of a chain of cubics, one start and three points per curve, or is empty with 0 when
// there is no curve.
int ANCharacterPart::BezierPoints(LArray<float>* out) const {
  out->SetCount(0);
  const int n = outline.Count();
  auto put = [&](const ANPoint& p) {
    out->PushBack(float(p.x));
    out->PushBack(float(p.y));
  };
  if (!withHandles) {
    if (n <= 1) return 0;
    int points = 0;
    // Three points at a time, the end of one curve being the start of the next, so the start is
    // written once. With 14 points k takes 0, 3, 6 and 9 and 13 points come out; the spare one is
    // ignored.
    for (int k = 0; k + 3 < n; k += 3) {
      if (!points) {
        put(outline[k].v);
        points = 1;
      }
      put(outline[k + 1].v);
      put(outline[k + 2].v);
      put(outline[k + 3].v);
      points += 3;
    }
    return points;
  }
  if (n <= 1) return 0;
  // An open line with two vertices has one segment and gives 4 points. A closed outline with four
  // vertices has four segments and gives 13.
  const int segments = open ? n - 1 : n;
  put(outline[0].v);
  for (int i = 0; i < segments; ++i) {
    // The modulo leads the last segment of a closed outline back to vertex 0. An open one stops
    // before that happens.
    const int j = (i + 1) % n;
    put(outline[i].cn);
    put(outline[j].cp);
    put(outline[j].v);
  }
  return 3 * segments + 1;
}

void ANCharacterPart::GetMatrix(LMatrix4F* out) const {
  LMatrix4F m;
  m.SetIdentity();
  // ApplyPlacements leaves the anchor at zero, so scaling and turning take place about the
  // outline's own origin, the joint chosen in the outline tables.
  m.m[12] = -anchorX;
  m.m[13] = -anchorY;
  m.Scale(scaleX, scaleY);
  // The factor is pi / 180: the layout works in degrees, RotateZ is given radians.
  m.RotateZ(float(rotation * 0.017453292));
  // Added after scaling and turning, so the part's own scale and rotation do not shift its
  // position; those of the parent do.
  m.m[12] += positionX;
  m.m[13] += positionY;
  // The Female left shoulder at (0.075, -0.12) hangs on a body scaled by 1.806 and 1.025 at
  // (0.006, -0.09). With the sliders in the middle its joint lands on about (0.141, -0.213). The
  // parent's matrix is worked out anew on each call, so a changed placement needs no cache to be
  // refreshed.
  if (parent) {
    LMatrix4F p;
    parent->GetMatrix(&p);
    LMatrix4F::Multiply(m, out, p);
  } else {
    *out = m;
  }
}

// ---- The rig

ANCharacterRig::ANCharacterRig() {
  // 0.5 is the neutral value of the rules, so a new rig shows the plain placements.
  for (float& v : values_) v = 0.5f;
  const struct {
    int part;
    uint32_t colour;
  } firstColours[] = {
      {kRigLeftEye, 0x5C3202},      {kRigRightEye, 0x5C3202},      {kRigLeftEyebrow, 0x5C3202},
      {kRigRightEyebrow, 0x5C3202}, {kRigFace, 0xFAD3A7},          {kRigHead, 0xFAD3A7},
      {kRigUpperBody, 0xFAD3A7},    {kRigShirt, 0x4ABEE8},         {kRigLeftShoulder, 0x4ABEE8},
      {kRigRightShoulder, 0x4ABEE8}, {kRigBottomDarkShirt, 0x3086A6}, {kRigPantsHolder, 0x0A4466},
      {kRigLowerBody, 0x0A4466},    {kRigLeftThigh, 0x0A4466},     {kRigRightThigh, 0x0A4466},
      {kRigLeftCalf, 0x0A4466},     {kRigRightCalf, 0x0A4466},     {kRigLeftShoe, 0xE12323},
      {kRigRightShoe, 0xE12323},    {kRigScreenEyes, 0x000000},    {kRigRightArmHole, 0x000000},
      {kRigNose, 0xBF9360},         {kRigRightTopEar, 0xBF9360},   {kRigRightBottomEar, 0xBF9360},
      {kRigMouth, 0xFFFFFF},        {kRigBodyDecoration, 0xFFFFFF}, {kRigLeftCheek, 0xFAB8A7},
      {kRigRightCheek, 0xFAB8A7},   {kRigLeftHair, 0x5C3202},      {kRigTopHair, 0x5C3202},
      {kRigBackHair, 0x5C3202},     {kRigLeftArm, 0xFAD3A7},       {kRigRightArm, 0xFAD3A7},
      {kRigLeftElbow, 0xFAD3A7},    {kRigRightElbow, 0xFAD3A7},    {kRigLeftHand, 0xFAD3A7},
      {kRigRightHand, 0xFAD3A7},    {kRigLeftPalm, 0xFAD3A7},      {kRigRightPalm, 0xFAD3A7},
      {kRigLeftThumb, 0xFAD3A7},    {kRigRightThumb, 0xFAD3A7},    {kRigLeftFoot, 0xFAD3A7},
      {kRigRightFoot, 0xFAD3A7},    {kRigLeftWrist, 0x222F38},     {kRigRightWrist, 0x222F38},
      {kRigLeftKnee, 0x222F38},     {kRigRightKnee, 0x222F38},     {kRigLeftShoeSole, 0xE1E1E1},
      {kRigRightShoeSole, 0xE1E1E1}, {kRigLeftShoeLace1, 0xE1E1E1}, {kRigLeftShoeLace2, 0xE1E1E1},
      {kRigRightShoeLace1, 0xE1E1E1}, {kRigRightShoeLace2, 0xE1E1E1},
  };
  // Gives the parts a colour before a style is built. BuildStyle replaces those its style cares
  // about; nose, cheeks, soles and laces are not among them and keep the colour from here.
  for (const auto& c : firstColours) parts_[c.part].colour = Rgb(c.colour);
}

void ANCharacterRig::BuildMale() { BuildStyle(kCharacterMale); }
void ANCharacterRig::BuildFemale() { BuildStyle(kCharacterFemale); }
void ANCharacterRig::BuildRobot() { BuildStyle(kCharacterRobot); }
void ANCharacterRig::BuildStickman() { BuildStyle(kCharacterStickman); }

void ANCharacterRig::BuildStyle(int style) {
  if (style < kCharacterMale || style > kCharacterStickman) style = kCharacterMale;
  style_ = style;
  drawList_.SetCount(0);
  // Must come before LoadTables, because SetGeometry appends and the outlines of the previous
  // style would remain in front. The slider values in values_ are left alone, so they carry over
  // to the new style.
  for (ANCharacterPart& part : parts_) part.Reset();
  LoadTables(style);
  ANCharacterPart* p = parts_;
  switch (style) {
    case kCharacterMale:
    case kCharacterFemale: {
      const bool male = style == kCharacterMale;
      SetColours(p, kSkinParts, Rgb(0xFAD3A7));
      // Feet have an outline for Female but not for Male, whose shoes cover that place.
      if (!male) SetColours(p, {kRigLeftFoot, kRigRightFoot}, Rgb(0xFAD3A7));
      SetColours(p, {kRigLeftEye, kRigRightEye, kRigLeftEyebrow, kRigRightEyebrow}, Rgb(0x5C3202));
      if (male) {
        SetColours(p, {kRigTopHair, kRigLeftHair, kRigBackHair}, Rgb(0x5C3202));
        SetColours(p, {kRigShirt, kRigLeftShoulder, kRigRightShoulder}, Rgb(0x4ABEE8));
        p[kRigBottomDarkShirt].colour = Rgb(0x3086A6);
        SetColours(p, {kRigLeftShoe, kRigRightShoe}, Rgb(0xE12323));
        SetColours(p, {kRigPantsHolder, kRigLowerBody, kRigLeftThigh, kRigLeftCalf}, Rgb(0x0A4466));
      } else {
        SetColours(p, {kRigShirt, kRigLeftShoulder, kRigRightShoulder}, Rgb(0xFCED86));
        p[kRigBottomDarkShirt].colour = Rgb(0xCFBF59);
        SetColours(p, {kRigTopHair, kRigLeftHair}, Rgb(0xD1AA73));
        p[kRigBackHair].colour = Rgb(0xBA8E5F);
        SetColours(p, {kRigLeftShoe, kRigRightShoe}, Rgb(0xFA6041));
        SetColours(p, {kRigPantsHolder, kRigLowerBody}, Rgb(0x0A4466));
        SetColours(p, {kRigLeftThigh, kRigLeftCalf}, Rgb(0x0D425E));
      }
      SetColours(p, {kRigRightTopEar, kRigRightBottomEar}, Rgb(0xBF9360));
      p[kRigMouth].colour = Rgb(0xFFFFFF);
      // The right leg starts in a lighter shade than the left. The preview paints both legs from
      // kRigPantsHolder, and ApplyLegColours later stores that colour in the parts as well.
      SetColours(p, {kRigRightThigh, kRigRightCalf}, Rgb(0x0F5075));
      if (male)
        drawList_.Assign(kMaleDraw, sizeof kMaleDraw / sizeof kMaleDraw[0]);
      else
        drawList_.Assign(kFemaleDraw, sizeof kFemaleDraw / sizeof kFemaleDraw[0]);
      break;
    }
    case kCharacterRobot:
      // kRigPantsHolder gets the colour of the legs although the Robot wears no pants, because
      // DrawPart paints thighs and calves from it.
      SetColours(p,
                 {kRigFace, kRigUpperBody, kRigLeftElbow, kRigRightElbow, kRigLeftHand, kRigRightHand,
                  kRigLeftThigh, kRigRightThigh, kRigLeftCalf, kRigRightCalf, kRigLeftFoot, kRigRightFoot,
                  kRigPantsHolder},
                 Rgb(0x658394));
      SetColours(p,
                 {kRigHead, kRigLeftArm, kRigRightArm, kRigLeftWrist, kRigRightWrist, kRigLowerBody,
                  kRigLeftKnee, kRigRightKnee},
                 Rgb(0x222F38));
      SetColours(p, {kRigLeftEye, kRigRightEye}, Rgb(0xFCFCFC));
      SetColours(p, {kRigMouth, kRigRightTopEar}, Rgb(0x000000));
      // The mouth is the Robot's one stroked outline, so it alone needs a line width.
      p[kRigMouth].strokeWidth = 0.005f;
      drawList_.Assign(kRobotDraw, sizeof kRobotDraw / sizeof kRobotDraw[0]);
      break;
    default:
      // Walking the outline table reaches exactly the parts the Stick-man has. Shoes get a
      // slightly thinner line than the rest.
      for (const Outline& o : kStickman) {
        p[o.part].colour = Rgb(0x999999);
        p[o.part].strokeWidth = o.part == kRigLeftShoe || o.part == kRigRightShoe ? 0.02f : 0.025f;
      }
      // Neither has an outline here, but DrawPart takes the colour of body and arms from the shirt
      // and that of the legs from the holder.
      SetColours(p, {kRigShirt, kRigPantsHolder}, Rgb(0x999999));
      drawList_.Assign(kStickmanDraw, sizeof kStickmanDraw / sizeof kStickmanDraw[0]);
      break;
  }
}

void ANCharacterRig::LoadTables(int style) {
  const StyleOutlines outlines = OutlinesOf(style);
  // Must hold the largest entry of the tables, the 34 points of a Male shoe. MakeTable does not
  // check the size, so a longer outline needs more room here.
  ANRigVertex table[40];
  for (int i = 0; i < outlines.count; ++i) {
    const Outline& o = outlines.items[i];
    const int n = MakeTable(o, table);
    ANCharacterPart& part = parts_[o.part];
    part.stroke = (o.flags & kStroke) ? 1 : 0;
    part.open = (o.flags & kOpen) ? 1 : 0;
    part.SetGeometry(table, n, o.withHandles);
  }
}

void ANCharacterRig::ApplyPlacements(int style, bool face) {
  // The two passes split the parts by id at kRigUpperBody, so the face parts have to come before
  // it among the part constants. Parents, placements and rules go through the same test, and one
  // pass leaves the other's parts untouched.
  auto inPass = [&](int part) { return face ? part < kRigUpperBody : part >= kRigUpperBody; };
  for (int part = 0; part < kRigPartCount; ++part) {
    if (!inPass(part)) continue;
    ANCharacterPart& p = parts_[part];
    // Clearing first makes the result depend on style and values alone. Without it the rule
    // offsets would pile up with each repaint.
    p.scaleX = p.scaleY = 1;
    p.anchorX = p.anchorY = p.positionX = p.positionY = p.rotation = 0;
    const int parent = ParentOf(style, part);
    // Points into this rig's own array, so the links hold as long as the rig stays where it is.
    // The parent may belong to the other pass.
    p.parent = parent >= 0 ? &parts_[parent] : nullptr;
  }
  auto place = [&](const Placement* list, int count) {
    for (int i = 0; i < count; ++i) {
      if (!inPass(list[i].part)) continue;
      ANCharacterPart& p = parts_[list[i].part];
      p.positionX = list[i].px;
      p.positionY = list[i].py;
      p.scaleX = list[i].sx;
      p.scaleY = list[i].sy;
      p.rotation = list[i].rotation;
    }
  };
  // The Male list comes first as the common base, then the style's own entries overwrite theirs.
  // Reversing the order would undo the style.
  place(kMalePlacements, sizeof kMalePlacements / sizeof kMalePlacements[0]);
  if (style == kCharacterFemale) place(kFemalePlacements, sizeof kFemalePlacements / sizeof kFemalePlacements[0]);
  if (style == kCharacterRobot) place(kRobotPlacements, sizeof kRobotPlacements / sizeof kRobotPlacements[0]);
  if (style == kCharacterStickman)
    place(kStickmanPlacements, sizeof kStickmanPlacements / sizeof kStickmanPlacements[0]);
  const uint8_t bit = uint8_t(1u << style);
  for (const Rule& rule : kRules) {
    if (!(rule.styles & bit) || !inPass(rule.part)) continue;
    ANCharacterPart& p = parts_[rule.part];
    // Zero at the middle value. For Male with head size 1 the head's x scale gains 0.3333 * 0.5,
    // from 1 to about 1.167; with size 0 it drops to about 0.833.
    const float d = rule.slope * (values_[rule.value] - 0.5f);
    switch (rule.field) {
      case kPX: p.positionX += d; break;
      case kPY: p.positionY += d; break;
      case kSX: p.scaleX += d; break;
      case kSY: p.scaleY += d; break;
      default:
        p.scaleX += d;
        p.scaleY += d;
        break;
    }
  }
}

// The two passes may run in either order, since matrices are worked out later from the links. Both
// are needed for a complete figure: the Stick-man's face, for one, hangs on the upper body of the
// other pass.
void ANCharacterRig::LayoutFace() { ApplyPlacements(style_, true); }
void ANCharacterRig::LayoutBody() { ApplyPlacements(style_, false); }

void ANCharacterRig::ApplyLegColours() {
  ANCharacterPart* p = parts_;
  // Stores in the parts what DrawPart already shows through substitution, so that code reading the
  // parts' own colours sees the same figure. The Stick-man's body and arms take the shirt colour
  // too. The Robot needs nothing, since ApplySwatch writes its leg parts directly.
  const COLORREF pants = p[kRigPantsHolder].colour;
  switch (style_) {
    case kCharacterMale:
    case kCharacterFemale: SetColours(p, {kRigLeftThigh, kRigRightThigh, kRigLeftCalf, kRigRightCalf}, pants); break;
    case kCharacterStickman:
      SetColours(p, {kRigUpperBody, kRigLeftArm, kRigRightArm}, p[kRigShirt].colour);
      SetColours(p, {kRigLeftThigh, kRigRightThigh, kRigLeftCalf, kRigRightCalf}, pants);
      break;
    default: break;
  }
}

void ANCharacterRig::ApplySwatch(int swatch, COLORREF colour) {
  ANCharacterPart* p = parts_;
  switch (swatch) {
    case kSwatchSkinBody:
    case kSwatchSkin:
      SetColours(p, kSkinParts, colour);
      SetColours(p, {kRigLeftFoot, kRigRightFoot}, colour);
      // The Style page's swatch also reaches wrists and knees; the Body page's leaves them out.
      // For the Robot the block further down sets them again with either swatch.
      if (swatch == kSwatchSkin)
        SetColours(p, {kRigLeftWrist, kRigRightWrist, kRigLeftKnee, kRigRightKnee}, colour);
      // This figure has one colour. Shirt and pants holder must change with the skin, because
      // body, arms and legs are painted from them.
      if (style_ == kCharacterStickman)
        SetColours(p, {kRigShirt, kRigBottomDarkShirt, kRigPantsHolder, kRigLeftShoe, kRigRightShoe}, colour);
      if (style_ == kCharacterRobot) {
        p[kRigPantsHolder].colour = colour;
        SetColours(p,
                   {kRigFace, kRigUpperBody, kRigLeftElbow, kRigRightElbow, kRigLeftHand, kRigRightHand,
                    kRigLeftThigh, kRigRightThigh, kRigLeftCalf, kRigRightCalf, kRigLeftFoot, kRigRightFoot},
                   colour);
        // Must follow the general skin colours above, which have just given the head and arms the
        // full colour. These parts end at half brightness, so the Robot keeps its two tones: 0x80
        // in a channel becomes 0x40.
        SetColours(p,
                   {kRigHead, kRigLowerBody, kRigLeftArm, kRigRightArm, kRigLeftWrist, kRigRightWrist,
                    kRigLeftKnee, kRigRightKnee},
                   HalfBrightness(colour));
      }
      break;
    case kSwatchHair:
      // Male has one swatch for all three hair parts. Female keeps the back hair apart, with a
      // swatch and a colour of its own.
      if (style_ == kCharacterMale) SetColours(p, {kRigTopHair, kRigLeftHair, kRigBackHair}, colour);
      if (style_ == kCharacterFemale) SetColours(p, {kRigTopHair, kRigLeftHair}, colour);
      break;
    case kSwatchBackHair:
      if (style_ == kCharacterFemale) p[kRigBackHair].colour = colour;
      break;
    case kSwatchEyes: SetColours(p, {kRigLeftEye, kRigRightEye}, colour); break;
    case kSwatchEyebrows: SetColours(p, {kRigLeftEyebrow, kRigRightEyebrow}, colour); break;
    case kSwatchShirt:
      SetColours(p, {kRigShirt, kRigLeftShoulder, kRigRightShoulder}, colour);
      // The band is derived from the shirt colour at half brightness, so it has no swatch of its
      // own.
      p[kRigBottomDarkShirt].colour = HalfBrightness(colour);
      break;
    // Thighs and calves are not written here. The preview picks the colour up from
    // kRigPantsHolder, and ApplyLegColours copies it to the legs when the wizard leaves the Style
    // page.
    case kSwatchPants: SetColours(p, {kRigPantsHolder, kRigLowerBody}, colour); break;
    case kSwatchShoes: SetColours(p, {kRigLeftShoe, kRigRightShoe}, colour); break;
    default: break;
  }
}

COLORREF ANCharacterRig::SwatchColour(int swatch) const {
  // One part answers for the group its swatch colours. Both skin swatches fall to the default and
  // read the face, which for the Robot holds the full colour and not the halved one. The shirt
  // answers with its main colour, not that of the darker band.
  switch (swatch) {
    case kSwatchHair: return parts_[kRigTopHair].colour;
    case kSwatchBackHair: return parts_[kRigBackHair].colour;
    case kSwatchEyes: return parts_[kRigRightEye].colour;
    case kSwatchEyebrows: return parts_[kRigRightEyebrow].colour;
    case kSwatchShirt: return parts_[kRigShirt].colour;
    case kSwatchPants: return parts_[kRigPantsHolder].colour;
    case kSwatchShoes: return parts_[kRigLeftShoe].colour;
    default: return parts_[kRigFace].colour;
  }
}
