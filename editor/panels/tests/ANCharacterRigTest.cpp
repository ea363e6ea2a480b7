/*
 * Checks the cartoon character from its tables to its finished objects, without opening a window.
 * The rig tests load a style, set slider values from 0 to 1, call Layout, and then read positions,
 * scales, parents and colours straight from the parts. The build tests hand a rig to
 * BuildCharacterObjects and compare each object in the composition with the part it came from. The
 * wizard tests drive the same rig through the dialog's Next and Back. Loading a style comes first
 * in each path, since it replaces geometry and colours but leaves the slider values alone.
 */
#include "panels/ANCharacterRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "model/ANMatrix.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "panels/ANCharacterBuild.h"
#include "panels/ANCharacterDialog.h"

namespace {

// The style constants also index the four columns of the tables below, so their values must stay 0
// to 3 in the order Male, Female, Robot, Stick-man.
constexpr int kStyles[4] = {kCharacterMale, kCharacterFemale, kCharacterRobot, kCharacterStickman};

// "P25" (a point list of 25), "V4 s o" (with handles, stroked, open), "-".
std::string Kind(const ANCharacterPart& part) {
  // Tested first, so a part without an outline reads "-" whatever its count and flags hold.
  if (!part.HasOutline()) return "-";
  // The count is the length of the source table, not of the resulting chain: the Female face is
  // "P24" although a list of 24 points yields a chain of only 22.
  std::string s = (part.withHandles ? "V" : "P") + std::to_string(part.pointCount);
  if (part.stroke) s += " s";
  if (part.open) s += " o";
  return s;
}

// Every part's outline kind and count in the four styles.
TEST(CharacterRig, OutlineKindsAndCountsPerStyle) {
  // The four strings of a row stand in style order and must match Kind's output exactly, with " s"
  // before " o".
  const struct {
    const wchar_t* part;
    const char* kinds[4];
  } rows[] = {
      {L"Face", {"P25", "P24", "V4", "V4 s"}},          {L"Head", {"P13", "P13", "V4", "-"}},
      {L"Top Hair", {"P13", "P13", "-", "-"}},          {L"Left Hair", {"P10", "P10", "-", "-"}},
      {L"Back Hair", {"P10", "V6", "-", "-"}},          {L"Left Eye", {"V4", "V4", "V4", "-"}},
      {L"Right Eye", {"V4", "V4", "V4", "-"}},          {L"Left Eyebrow", {"P10", "P10", "-", "-"}},
      {L"Right Eyebrow", {"P10", "P10", "-", "-"}},     {L"Nose", {"P7", "P7", "-", "-"}},
      {L"Mouth", {"P7", "P7", "V2 s o", "-"}},          {L"Left Cheek", {"V4", "V4", "-", "-"}},
      {L"Right Cheek", {"V4", "V4", "-", "-"}},         {L"Right Top Ear", {"P7", "P7", "V4", "-"}},
      {L"Right Bottom Ear", {"P7", "P7", "-", "-"}},    {L"Screen Eyes", {"-", "-", "V4", "-"}},
      {L"Upper Body", {"P16", "V6", "V7", "V2 s o"}},   {L"Shirt", {"P22", "V8", "-", "-"}},
      {L"Bottom Dark Shirt", {"P16", "V5", "-", "-"}},  {L"Left Shoulder", {"P16", "P16", "-", "-"}},
      {L"Right Shoulder", {"P16", "P16", "-", "-"}},    {L"Left Arm", {"P19", "P19", "V4", "V2 s o"}},
      {L"Right Arm", {"P19", "P19", "V4", "V2 s o"}},   {L"Left Elbow", {"P19", "P19", "V3", "V2 s o"}},
      {L"Right Elbow", {"P19", "P19", "V3", "V2 s o"}}, {L"Left Wrist", {"-", "-", "V4", "-"}},
      {L"Right Wrist", {"-", "-", "V4", "-"}},          {L"Left Palm", {"P13", "P13", "-", "-"}},
      {L"Right Palm", {"P13", "P13", "-", "-"}},        {L"Left Thumb", {"P19", "P19", "-", "-"}},
      {L"Right Thumb", {"P19", "P19", "-", "-"}},       {L"Left Hand", {"P19", "P19", "V4", "V4 s"}},
      {L"Right Hand", {"P19", "P19", "V4", "V4 s"}},    {L"Lower Body", {"V3", "V5", "V7", "-"}},
      {L"Left Thigh", {"P19", "V6", "V5", "V2 s o"}},   {L"Right Thigh", {"P14", "V6", "V5", "V2 s o"}},
      {L"Left Knee", {"-", "-", "V4", "-"}},            {L"Right Knee", {"-", "-", "V4", "-"}},
      {L"Left Calf", {"P16", "V5", "V5", "V2 s o"}},    {L"Right Calf", {"P16", "V5", "V5", "V2 s o"}},
      {L"Left Foot", {"-", "V7", "V5", "-"}},           {L"Right Foot", {"-", "V7", "V5", "-"}},
      {L"Left Shoe", {"P34", "V5", "-", "V4 s"}},       {L"Right Shoe", {"P34", "V5", "-", "V4 s"}},
      {L"Left Shoe sole", {"P19", "-", "-", "-"}},      {L"Right Shoe sole", {"P19", "-", "-", "-"}},
      {L"Left Shoe lace_1", {"P13", "-", "-", "-"}},    {L"Left Shoe lace_2", {"P13", "-", "-", "-"}},
      {L"Right Shoe lace_1", {"P13", "-", "-", "-"}},   {L"Right Shoe lace_2", {"P13", "-", "-", "-"}},
      {L"Right Arm Hole", {"-", "-", "V4", "-"}},       {L"Body Decoration", {"-", "-", "V4", "-"}},
  };
  // Guards against a row lost or doubled while editing; a new part with an outline needs both a
  // row and a higher number here.
  ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(52));
  // One rig serves all four styles in turn, so each load must also clear what the last one left.
  // The Male shoe laces, for example, are "P13" and must read "-" once the Female is loaded.
  ANCharacterRig rig;
  for (int style : kStyles) {
    rig.BuildStyle(style);
    for (const auto& row : rows) {
      // A name that matches no part gives a negative id, which must stop the test before it is
      // used as an index.
      const int id = FindRigPart(row.part);
      ASSERT_GE(id, 0);
      EXPECT_EQ(Kind(rig.Part(id)), row.kinds[style]) << "style " << style << " part " << id;
    }
    // The pants holder is never drawn in any style; it serves to carry the pants colour, which
    // ApplyLegColours later copies to the legs.
    EXPECT_FALSE(rig.Part(kRigPantsHolder).HasOutline());
  }
}

// The Male and Female eye: four vertices with their own handles, an
// ellipse 0.032 wide and 0.044 high around the part's origin.
TEST(CharacterRig, EyeTableOfMaleAndFemale) {
  // Each row is the incoming handle, the vertex and the outgoing handle, as x, y pairs. Handles
  // are absolute positions, not offsets from the vertex: the second vertex is at (0.0160, 0) and
  // its incoming handle at (0.0160, -0.0122).
  const double expected[4][6] = {
      {-0.0088, -0.0220, 0, -0.0220, 0.0088, -0.0220},
      {0.0160, -0.0122, 0.0160, 0, 0.0160, 0.0122},
      {0.0088, 0.0220, 0, 0.0220, -0.0088, 0.0220},
      {-0.0160, 0.0122, -0.0160, 0, -0.0160, -0.0122},
  };
  ANCharacterRig rig;
  for (int style : {kCharacterMale, kCharacterFemale}) {
    rig.BuildStyle(style);
    const ANVertexArray& eye = rig.Part(kRigLeftEye).outline;
    // Stops here on a wrong count, as the loop below indexes four vertices.
    ASSERT_EQ(eye.Count(), 4);
    for (int i = 0; i < 4; ++i) {
      const double got[6] = {eye[i].cp.x, eye[i].cp.y, eye[i].v.x, eye[i].v.y, eye[i].cn.x, eye[i].cn.y};
      // The table is rounded to four decimals, so the tolerance is just over half a unit of the
      // last one.
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(got[j], expected[i][j], 0.00006) << style << " " << i << " " << j;
    }
  }
}

// Point lists make one Bezier per three points after the start (leftover
// points add nothing); tables with handles chain every vertex and close
// unless open; one point or none makes no outline.
TEST(CharacterRig, BezierChainsFromTables) {
  ANRigVertex table[34];
  // The fourth number is twice the index, so a y value read back from the chain tells which table
  // entry it came from. The other y values are 0.
  for (int i = 0; i < 34; ++i) table[i] = {double(i), 0, double(i), double(i) * 2, double(i), 0};
  // A point list of n gives 1 + 3 * ((n - 1) / 3) points in whole-number division: 24 gives 1 + 3
  // * 7 = 22, and 14 gives 13. With handles, n vertices give 3n + 1 points when closed (6 gives
  // 19) and 3n - 2 when open (6 gives 16).
  const struct {
    int count;
    bool handles, open;
    int points;
  } rows[] = {
      {25, false, false, 25}, {24, false, false, 22}, {14, false, false, 13}, {4, false, false, 4},
      {1, false, false, 0},   {0, false, false, 0},   {4, true, false, 13},   {2, true, true, 4},
      {6, true, false, 19},   {6, true, true, 16},    {1, true, false, 0},
  };
  for (const auto& row : rows) {
    ANCharacterPart part;
    part.open = row.open;
    // Must succeed for counts of 0 and 1 as well: too few points mean an empty chain, not an
    // error.
    ASSERT_TRUE(part.SetGeometry(table, row.count, row.handles));
    // The count given is kept even where the chain drops leftover points, as with 24 or 14.
    EXPECT_EQ(part.pointCount, uint32_t(row.count));
    LArray<float> points;
    EXPECT_EQ(part.BezierPoints(&points), row.points) << row.count << " " << row.handles << " " << row.open;
    // The array is flat, x then y for each point, so point p has its y at index 2p + 1.
    EXPECT_EQ(points.count, uint32_t(2 * row.points));
    if (row.points && !row.handles) {
      // The chain ends on point 3k.
      const int last = (row.points - 1);
      // For 25 points the last is index 24, with y 48; for 24 points it is index 21, with y 42,
      // which shows that entries 22 and 23 were dropped.
      EXPECT_FLOAT_EQ(points[2 * (row.points - 1) + 1], float(2 * last));
    }
    // An open chain is left out because it ends on its last vertex instead of returning to the
    // first.
    if (row.points && row.handles && !row.open) {
      // Closed: back to vertex 0's point.
      EXPECT_FLOAT_EQ(points[2 * (row.points - 1) + 1], 0.0f);
    }
  }
}

// The parent of a part per style.
TEST(CharacterRig, HierarchyPerStyle) {
  // The columns follow the style order, and -1 stands for no parent. A link does not depend on an
  // outline: the Robot has no Left Hair to draw, yet its link to Top Hair is still expected.
  const struct {
    int part;
    int parents[4];
  } rows[] = {
      {kRigHead, {-1, -1, -1, -1}},
      {kRigFace, {kRigHead, kRigHead, kRigHead, kRigUpperBody}},
      {kRigLeftHair, {kRigTopHair, kRigTopHair, kRigTopHair, kRigTopHair}},
      {kRigLeftEye, {kRigFace, kRigFace, kRigScreenEyes, -1}},
      {kRigScreenEyes, {-1, -1, kRigFace, -1}},
      {kRigBottomDarkShirt, {kRigShirt, kRigShirt, kRigShirt, kRigShirt}},
      {kRigLeftArm, {kRigLeftShoulder, kRigLeftShoulder, kRigUpperBody, kRigUpperBody}},
      {kRigRightArm, {kRigRightShoulder, kRigRightShoulder, kRigUpperBody, kRigUpperBody}},
      {kRigRightElbow, {kRigRightArm, kRigRightArm, kRigRightArm, kRigRightArm}},
      {kRigLeftPalm, {kRigLeftElbow, kRigLeftElbow, kRigLeftElbow, kRigLeftElbow}},
      {kRigLeftHand, {kRigLeftPalm, kRigLeftPalm, kRigLeftWrist, kRigLeftElbow}},
      {kRigRightThumb, {kRigRightPalm, kRigRightPalm, kRigRightPalm, kRigRightPalm}},
      {kRigRightWrist, {-1, -1, kRigRightElbow, -1}},
      {kRigLeftThigh, {kRigLowerBody, kRigLowerBody, kRigLowerBody, kRigUpperBody}},
      {kRigLeftKnee, {-1, -1, kRigLeftThigh, -1}},
      {kRigRightCalf, {kRigRightThigh, kRigRightThigh, kRigRightKnee, kRigRightThigh}},
      {kRigLeftFoot, {kRigLeftCalf, kRigLeftCalf, kRigLeftCalf, kRigLeftCalf}},
      {kRigRightShoeLace2, {kRigRightShoe, kRigRightShoe, kRigRightShoe, kRigRightShoe}},
      {kRigBodyDecoration, {-1, -1, kRigUpperBody, -1}},
  };
  // Shared by all styles, so links of the previous style must not survive a load. The Robot's Left
  // Eye hangs on the Screen Eyes, and the Stick-man, loaded next, must have no parent there.
  ANCharacterRig rig;
  for (int style : kStyles) {
    rig.BuildStyle(style);
    rig.Layout();
    for (const auto& row : rows) {
      const ANCharacterPart* parent = rig.Part(row.part).parent;
      const int expected = row.parents[style];
      // Compares addresses, so the parent has to be a part of this same rig and not an equal copy.
      EXPECT_EQ(parent, expected < 0 ? nullptr : &rig.Part(expected)) << "style " << style << " part " << row.part;
    }
  }
}

enum Field { kPosX, kPosY, kScaleX, kScaleY };

// The default branch returns scaleY, so a new Field value needs its own case or it would be read
// as the vertical scale.
float FieldOf(const ANCharacterPart& p, Field f) {
  switch (f) {
    case kPosX: return p.positionX;
    case kPosY: return p.positionY;
    case kScaleX: return p.scaleX;
    default: return p.scaleY;
  }
}

// The slider rules whose functions are fixed: the field is a + b x value
// at both ends of the range.
TEST(CharacterRig, SliderRulesMoveTheirFields) {
  // Each row expects field = a + b * value. For the Male head's width, 0 gives 0.8333, 0.25 gives
  // about 0.9166 and 1 gives 1.1666; the middle, 0.5, gives the scale of 1 that the Male layout
  // test expects.
  const struct {
    int style, value, part;
    Field field;
    double a, b;
  } rows[] = {
      {kCharacterMale, kRigHeadSize, kRigHead, kScaleX, 0.8333, 0.3333},
      {kCharacterFemale, kRigHeadSize, kRigHead, kScaleY, 0.7812, 0.4583},
      {kCharacterRobot, kRigHeadSize, kRigHead, kScaleX, 0.8333, 0.3333},
      {kCharacterStickman, kRigHeadSize, kRigHead, kScaleY, 0.7812, 0.4583},
      {kCharacterStickman, kRigHeadSize, kRigFace, kScaleX, 0.8, 0.45},
      {kCharacterMale, kRigEyesSize, kRigLeftEye, kScaleX, 0.5, 1},
      {kCharacterRobot, kRigEyesSize, kRigRightEye, kScaleX, 0.5455, 0.5909},
      {kCharacterRobot, kRigEyesSize, kRigRightEye, kScaleY, 0.4105, 0.4447},
      {kCharacterFemale, kRigEyebrowsSize, kRigRightEyebrow, kScaleY, 0.5, 1},
      {kCharacterMale, kRigNoseSize, kRigNose, kScaleX, 0.2857, 1.429},
      {kCharacterMale, kRigMouthSize, kRigMouth, kScaleY, 0.333, 1.334},
      {kCharacterRobot, kRigMouthSize, kRigMouth, kScaleX, 1.042, 0.4166},
      {kCharacterRobot, kRigMouthSize, kRigMouth, kScaleY, 0.8333, 0.3333},
      {kCharacterMale, kRigMouthPosition, kRigMouth, kPosY, 0.05, 0.071},
      {kCharacterRobot, kRigMouthPosition, kRigMouth, kPosY, 0.167, -0.02},
      {kCharacterMale, kRigNosePosition, kRigNose, kPosY, 0.053, -0.053},
      {kCharacterFemale, kRigEyesPosition, kRigLeftEye, kPosY, -0.03, 0.06},
      {kCharacterMale, kRigEyebrowsPosition, kRigLeftEyebrow, kPosY, -0.019, -0.03},
      {kCharacterMale, kRigBodyWidth, kRigUpperBody, kScaleX, 0.8333, 0.3333},
      {kCharacterFemale, kRigBodyWidth, kRigUpperBody, kScaleX, 1.505, 0.602},
      {kCharacterMale, kRigBodyHeight, kRigUpperBody, kScaleY, 0.8, 0.45},
      {kCharacterMale, kRigArmsWidth, kRigLeftShoulder, kScaleX, 0.8, 0.45},
      {kCharacterMale, kRigArmsLength, kRigRightShoulder, kScaleY, 0.9, 0.225},
      {kCharacterRobot, kRigArmsWidth, kRigLeftArm, kScaleX, 0.678, 0.3814},
      {kCharacterStickman, kRigArmsWidth, kRigRightArm, kScaleX, 0.8, 0.45},
      {kCharacterMale, kRigLegsWidth, kRigLeftThigh, kScaleX, 0.6528, 0.3672},
      {kCharacterRobot, kRigLegsWidth, kRigRightThigh, kScaleX, 0.8, 0.45},
      {kCharacterMale, kRigLegsLength, kRigRightThigh, kScaleY, 0.5696, 0.3204},
  };
  for (const auto& row : rows) {
    // The quarter point is tried along with the two ends, so a rule that meets both ends but is
    // not a straight line between them fails.
    for (float v : {0.0f, 0.25f, 1.0f}) {
      // A new rig for each value keeps the other sliders at their defaults, so only the slider
      // under test can move the field.
      ANCharacterRig rig;
      rig.BuildStyle(row.style);
      rig.SetValue(row.value, v);
      rig.Layout();
      // The tolerance covers the rounding of a and b, which are written to about four digits.
      EXPECT_NEAR(FieldOf(rig.Part(row.part), row.field), row.a + row.b * v, 0.0006)
          << "style " << row.style << " value " << row.value << " part " << row.part << " at " << v;
    }
  }
}

// Spacing moves the eyes apart and the eyebrows by their own rules.
TEST(CharacterRig, SpacingRules) {
  // Left and right of a pair move by equal amounts in opposite directions, so the middle of the
  // pair stays put. The signs differ between rules: the Male's eyes run one way, the Robot's eyes
  // and the eyebrow rows the other. The eye spacing slider also carries the Female's eyebrows.
  const struct {
    int style, value, part;
    double perUnit;
  } rows[] = {
      {kCharacterMale, kRigEyesSpacing, kRigLeftEye, -0.06},     {kCharacterMale, kRigEyesSpacing, kRigRightEye, 0.06},
      {kCharacterRobot, kRigEyesSpacing, kRigLeftEye, 0.03},     {kCharacterRobot, kRigEyesSpacing, kRigRightEye, -0.03},
      {kCharacterFemale, kRigEyesSpacing, kRigLeftEyebrow, 0.06}, {kCharacterFemale, kRigEyesSpacing, kRigRightEyebrow, -0.06},
      {kCharacterMale, kRigEyebrowsSpacing, kRigLeftEyebrow, 0.03},
      {kCharacterMale, kRigEyebrowsSpacing, kRigRightEyebrow, -0.03},
  };
  for (const auto& row : rows) {
    ANCharacterRig rig;
    rig.BuildStyle(row.style);
    rig.SetValue(row.value, 0);
    rig.Layout();
    // Only the distance between the two ends is compared, so the test does not depend on where the
    // part starts.
    const float at0 = rig.Part(row.part).positionX;
    rig.SetValue(row.value, 1);
    rig.Layout();
    EXPECT_NEAR(rig.Part(row.part).positionX - at0, row.perUnit, 1e-6) << row.style << " " << row.part;
  }
}

// The Male figure with every value at the middle.
TEST(CharacterRig, MaleLayoutAtTheMiddle) {
  // No slider is set here, so these numbers also pin the default value of 0.5. They agree with the
  // slider rules: the Left Thigh's width is 0.6528 + 0.3672 * 0.5 = 0.8364. The two sides are not
  // mirror images (the Right Shoulder is turned by 9.4, the left by 0), so each side has to be
  // changed on its own.
  const struct {
    int part, parent;
    float px, py, sx, sy, rotation;
  } rows[] = {
      {kRigHead, -1, 0, -0.3495f, 1, 1.01f, 0},
      {kRigFace, kRigHead, -0.0205f, -0.1478f, 1, 1, 0},
      {kRigUpperBody, -1, 0.006f, -0.0859f, 1, 1.025f, 0},
      {kRigLowerBody, -1, 0.0695f, 0.1605f, 1.225f, 1.439f, 0},
      {kRigLeftShoulder, kRigUpperBody, 0.1503f, -0.116f, 1.025f, 1.0125f, 0},
      {kRigRightShoulder, kRigUpperBody, -0.162f, -0.114f, 1.025f, 1.0125f, 9.4f},
      {kRigLeftArm, kRigLeftShoulder, 0.001f, 0.08f, 1, 1, -6.4f},
      {kRigLeftThigh, kRigLowerBody, 0, 0.107f, 0.8364f, 0.7298f, 0},
      {kRigLeftCalf, kRigLeftThigh, 0.01f, 0.251f, 1, 1, 0},
      {kRigLeftShoe, kRigLeftCalf, 0.008f, 0.159f, 1, 1, 0},
      {kRigRightShoe, kRigRightCalf, -0.008f, 0.159f, 1, 1, 0},
  };
  ANCharacterRig rig;
  rig.BuildMale();
  rig.Layout();
  EXPECT_NEAR(rig.Part(kRigRightArm).rotation, -8.5f, 1e-5);
  for (const auto& row : rows) {
    const ANCharacterPart& p = rig.Part(row.part);
    EXPECT_EQ(p.parent, row.parent < 0 ? nullptr : &rig.Part(row.parent)) << row.part;
    EXPECT_NEAR(p.positionX, row.px, 0.0006) << row.part;
    EXPECT_NEAR(p.positionY, row.py, 0.0006) << row.part;
    EXPECT_NEAR(p.scaleX, row.sx, 0.0006) << row.part;
    EXPECT_NEAR(p.scaleY, row.sy, 0.0006) << row.part;
    EXPECT_NEAR(p.rotation, row.rotation, 1e-5) << row.part;
  }
}

// Holds plain arrays without pointers, so that two snapshots can be compared with memcmp. Outlines
// are represented by their vertex counts alone.
struct Snapshot {
  float fields[kRigPartCount][7];
  COLORREF colours[kRigPartCount];
  int outlineCounts[kRigPartCount];
};

Snapshot Take(const ANCharacterRig& rig) {
  Snapshot s{};
  for (int i = 0; i < kRigPartCount; ++i) {
    const ANCharacterPart& p = rig.Part(i);
    // The order is free, but must be the same for every snapshot, as the arrays are compared
    // position by position.
    const float f[7] = {p.positionX, p.positionY, p.scaleX, p.scaleY, p.rotation, p.anchorX, p.anchorY};
    std::memcpy(s.fields[i], f, sizeof f);
    s.colours[i] = p.colour;
    s.outlineCounts[i] = p.outline.Count();
  }
  return s;
}

// The layout depends on the values alone, not on the order they were set
// in; sliders never touch outlines or colours.
TEST(CharacterRig, LayoutIsOrderFreeAndLeavesOutlinesAndColours) {
  // Every value is different, so a mix-up between two sliders would change the result.
  const float values[kRigValueCount] = {0.1f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f, 0.4f, 0.6f, 0.05f,
                                        0.95f, 0.35f, 0.65f, 0.15f, 0.85f, 0.45f, 0.55f, 0.0f};
  for (int style : kStyles) {
    ANCharacterRig a, b;
    a.BuildStyle(style);
    b.BuildStyle(style);
    const Snapshot before = Take(a);
    for (int i = 0; i < kRigValueCount; ++i) {
      // This rig is laid out after each single change, while the other is laid out once at the
      // end. They match only if Layout works from the stored values and does not add to its own
      // previous result.
      a.SetValue(i, values[i]);
      a.Layout();
    }
    // Every slider of the second rig first goes to its maximum, to show that an earlier value
    // leaves no trace once it is overwritten. Both loops run backwards, the opposite order to the
    // first rig.
    for (int i = kRigValueCount - 1; i >= 0; --i) b.SetValue(i, 1.0f);
    for (int i = kRigValueCount - 1; i >= 0; --i) b.SetValue(i, values[i]);
    b.Layout();
    const Snapshot sa = Take(a), sb = Take(b);
    // Compares bits, with no tolerance. Float sums depend on the order of the additions, so Layout
    // must apply its rules in an order of its own, not in the order in which the sliders were set.
    EXPECT_EQ(std::memcmp(sa.fields, sb.fields, sizeof sa.fields), 0) << style;
    EXPECT_EQ(std::memcmp(sa.colours, before.colours, sizeof sa.colours), 0) << style;
    EXPECT_EQ(std::memcmp(sa.outlineCounts, before.outlineCounts, sizeof sa.outlineCounts), 0) << style;
  }
}

// Loading a style twice gives the same rig; colours chosen before a style
// change are lost; values stay.
TEST(CharacterRig, StyleReloadResets) {
  ANCharacterRig rig;
  rig.BuildFemale();
  rig.Layout();
  const Snapshot first = Take(rig);
  // Changes a colour and a slider before the reload, to tell apart what a style load resets from
  // what it keeps.
  rig.ApplySwatch(kSwatchShirt, RGB(1, 2, 3));
  rig.SetValue(kRigBodyWidth, 0.9f);
  // Goes through another style first, so the second Female load has to replace the Male's tables,
  // not merely its own.
  rig.BuildMale();
  rig.BuildFemale();
  EXPECT_FLOAT_EQ(rig.Value(kRigBodyWidth), 0.9f);
  // The slider kept its 0.9, so it has to go back to the default by hand; otherwise the body's
  // width would differ from the first snapshot.
  rig.SetValue(kRigBodyWidth, 0.5f);
  rig.Layout();
  const Snapshot again = Take(rig);
  EXPECT_EQ(std::memcmp(first.colours, again.colours, sizeof first.colours), 0);
  EXPECT_EQ(std::memcmp(first.outlineCounts, again.outlineCounts, sizeof first.outlineCounts), 0);
  EXPECT_EQ(std::memcmp(first.fields, again.fields, sizeof first.fields), 0);
  EXPECT_EQ(rig.Part(kRigShirt).colour, RGB(0xFC, 0xED, 0x86));
}

// Which parts a swatch recolours, per style.
TEST(CharacterRig, SwatchTargets) {
  const COLORREF c = RGB(0x42, 0x81, 0xC4);
  // Each channel of c halved and rounded down: 0x42 gives 0x21, 0x81 (129) gives 0x40 (64) and
  // 0xC4 gives 0x62. It is the darker shade some parts take from the same swatch.
  const COLORREF half = RGB(0x21, 0x40, 0x62);
  // The same swatch reaches different parts in different styles. The hair swatch covers the Male's
  // Back Hair, while the Female's has a swatch of its own. Parts without an outline in a style,
  // such as the Male's Left Wrist, can still take a colour.
  const struct {
    int style, swatch, part;
    // RGB() leaves the top byte zero, so this marker can never equal a real colour.
    COLORREF expected;  // 0xFFFFFFFF: unchanged
  } rows[] = {
      {kCharacterMale, kSwatchSkinBody, kRigLeftThumb, c},    {kCharacterMale, kSwatchSkinBody, kRigLeftWrist, 0xFFFFFFFF},
      {kCharacterMale, kSwatchSkin, kRigLeftWrist, c},        {kCharacterMale, kSwatchSkin, kRigShirt, 0xFFFFFFFF},
      {kCharacterStickman, kSwatchSkinBody, kRigShirt, c},    {kCharacterStickman, kSwatchSkinBody, kRigPantsHolder, c},
      {kCharacterStickman, kSwatchSkinBody, kRigRightShoe, c},
      {kCharacterRobot, kSwatchSkinBody, kRigPantsHolder, c}, {kCharacterRobot, kSwatchSkinBody, kRigLeftCalf, c},
      {kCharacterRobot, kSwatchSkinBody, kRigHead, half},     {kCharacterRobot, kSwatchSkin, kRigRightKnee, half},
      {kCharacterRobot, kSwatchSkinBody, kRigLowerBody, half},
      {kCharacterMale, kSwatchHair, kRigBackHair, c},         {kCharacterFemale, kSwatchHair, kRigBackHair, 0xFFFFFFFF},
      {kCharacterFemale, kSwatchHair, kRigLeftHair, c},       {kCharacterRobot, kSwatchHair, kRigTopHair, 0xFFFFFFFF},
      {kCharacterFemale, kSwatchBackHair, kRigBackHair, c},   {kCharacterMale, kSwatchBackHair, kRigBackHair, 0xFFFFFFFF},
      {kCharacterRobot, kSwatchEyes, kRigLeftEye, c},         {kCharacterMale, kSwatchEyebrows, kRigRightEyebrow, c},
      {kCharacterMale, kSwatchShirt, kRigRightShoulder, c},   {kCharacterMale, kSwatchShirt, kRigBottomDarkShirt, half},
      {kCharacterFemale, kSwatchPants, kRigLowerBody, c},     {kCharacterFemale, kSwatchPants, kRigLeftThigh, 0xFFFFFFFF},
      {kCharacterMale, kSwatchShoes, kRigRightShoe, c},
  };
  for (const auto& row : rows) {
    ANCharacterRig rig;
    rig.BuildStyle(row.style);
    // Read after the style load, since that sets the part's own colour, and before the swatch, so
    // that an unchanged part can be recognised.
    const COLORREF before = rig.Part(row.part).colour;
    rig.ApplySwatch(row.swatch, c);
    EXPECT_EQ(rig.Part(row.part).colour, row.expected == 0xFFFFFFFF ? before : row.expected)
        << "style " << row.style << " swatch " << row.swatch << " part " << row.part;
  }
}

// Leaving the Style step: the legs take the pants (and the Stick-man's
// body the shirt); the Robot keeps its colours.
TEST(CharacterRig, LegColoursWhenStyleStepIsLeft) {
  const COLORREF pants = RGB(10, 20, 30), shirt = RGB(200, 100, 50);
  for (int style : kStyles) {
    ANCharacterRig rig;
    rig.BuildStyle(style);
    // The two source colours are written directly, not through swatches, because a swatch reaches
    // different parts in each style and would disturb the colours being compared.
    rig.Part(kRigPantsHolder).colour = pants;
    rig.Part(kRigShirt).colour = shirt;
    // Taken after the two writes and before the call, so any difference on the legs, body or arms
    // comes from ApplyLegColours.
    const Snapshot before = Take(rig);
    rig.ApplyLegColours();
    for (int part : {kRigLeftThigh, kRigRightThigh, kRigLeftCalf, kRigRightCalf})
      EXPECT_EQ(rig.Part(part).colour, style == kCharacterRobot ? before.colours[part] : pants) << style;
    for (int part : {kRigUpperBody, kRigLeftArm, kRigRightArm})
      EXPECT_EQ(rig.Part(part).colour, style == kCharacterStickman ? shirt : before.colours[part]) << style;
  }
}

// The drawn figures' heights with every value at the middle.
TEST(CharacterRig, FigureSpans) {
  // The y axis points down, so the top is the smaller number and the feet are positive.
  const struct {
    int style;
    double top, bottom, tolerance;
  } rows[] = {
      {kCharacterMale, -0.75, 0.82, 0.03},
      {kCharacterFemale, -0.69, 0.72, 0.08},
      {kCharacterRobot, -0.53, 0.70, 0.12},
      {kCharacterStickman, -0.46, 0.61, 0.12},
  };
  for (const auto& row : rows) {
    ANCharacterRig rig;
    rig.BuildStyle(row.style);
    rig.Layout();
    // Both start beyond any real coordinate, so the first vertex replaces them.
    double top = 1e9, bottom = -1e9;
    for (int i = 0; i < kRigPartCount; ++i) {
      const ANCharacterPart& p = rig.Part(i);
      if (!p.HasOutline()) continue;
      LMatrix4F m;
      // The matrix already includes the part's parents, so the result is in the figure's own space
      // and needs no walk up the links.
      p.GetMatrix(&m);
      for (int j = 0; j < p.outline.Count(); ++j) {
        // Only the vertices are measured. Handles, the bulge of a curve between vertices and the
        // width of a line do not count towards the span.
        const ANPoint v = p.outline[j].v;
        // The y row of the transform: m[1] and m[5] weigh x and y, and m[13] is the vertical
        // shift.
        const double y = m.m[1] * v.x + m.m[5] * v.y + m.m[13];
        top = std::fmin(top, y);
        bottom = std::fmax(bottom, y);
      }
    }
    EXPECT_NEAR(top, row.top, row.tolerance) << row.style;
    EXPECT_NEAR(bottom, row.bottom, row.tolerance) << row.style;
  }
}

// ---- Building

int CountObjects(ANComposition* c) {
  // The list runs from the topmost object downwards, and an empty composition gives 0.
  int n = 0;
  for (ANObject* o = c->objects; o; o = o->NextObject()) ++n;
  return n;
}

// Matches the exact name, case included, and returns the topmost match, or null when there is
// none, so callers check the result before using it.
ANObject* FindObject(ANComposition* c, const wchar_t* name) {
  for (ANObject* o = c->objects; o; o = o->NextObject())
    if (!wcscmp(o->name, name)) return o;
  return nullptr;
}

// Every part with an outline becomes a shape of the same outline, colour
// and transform; its matrix through the parent links is the rig's matrix
// under the root, which halves the figure.
TEST(CharacterBuild, ObjectsCarryTheRigPerStyle) {
  for (int style : kStyles) {
    ANCharacterRig rig;
    rig.BuildStyle(style);
    // Two sliders are moved off the middle so that uneven scales have to pass correctly through
    // the parent links.
    rig.SetValue(kRigBodyWidth, 0.8f);
    rig.SetValue(kRigHeadSize, 0.3f);
    ANComposition composition(L"C", 7000, 16, 9, 25);
    ANNamedBoxList boxes;
    // The build also records the object it makes in each part's builtObject, which is how the
    // checks below pair parts with objects.
    const int made = BuildCharacterObjects(&rig, &boxes, &composition);
    int outlined = 0;
    for (int i = 0; i < kRigPartCount; ++i) outlined += rig.Part(i).HasOutline();
    // The extra one is the root, which is made in addition to the parts.
    EXPECT_EQ(made, outlined + 1) << style;
    EXPECT_EQ(CountObjects(&composition), outlined + 1) << style;

    ANObject* root = FindObject(&composition, CharacterRootName(style));
    ASSERT_TRUE(root) << style;
    EXPECT_EQ(root->GetTransform()->parent, nullptr);
    EXPECT_EQ(root->duration, 7000);
    const ANPoint at = root->GetTransform()->GetPosition()->track.value;
    EXPECT_NEAR(at.x, 0.001, 1e-12);
    // Comes to 0.002268. The same position is expected in every style although two sliders have
    // moved, so it depends on neither.
    EXPECT_NEAR(at.y, (-0.329 + 0.333536) / 2, 1e-12);
    EXPECT_DOUBLE_EQ(root->GetTransform()->GetScale()->track.value.x, 0.5);
    // The root takes the Upper Body's colour.
    EXPECT_EQ(root->GetFillColor()->track.value.ToColorRef(), uint32_t(rig.Part(kRigUpperBody).colour));
    // The root lies right above the Upper Body.
    EXPECT_EQ(root->NextObject(), rig.Part(kRigUpperBody).builtObject) << style;
    ANMatrix rootMatrix;
    ComposeLocalMatrix(root->GetTransform(), 0, &rootMatrix);

    for (int i = 0; i < kRigPartCount; ++i) {
      const ANCharacterPart& part = rig.Part(i);
      ANObject* object = part.builtObject;
      // Holds in both directions: an outline must have an object, and a part without one must have
      // none.
      ASSERT_EQ(object != nullptr, part.HasOutline()) << style << " " << i;
      if (!object) continue;
      EXPECT_EQ(std::wstring(object->name), RigPartName(i));
      EXPECT_EQ(object->duration, 7000);
      ANTransform* t = object->GetTransform();
      // There are three cases. A part whose parent was built hangs on that object, and a part
      // without a parent hangs on the root. A part whose parent has no outline gets no parent
      // transform at all, not even the root.
      const ANTransform* expectedParent =
          part.parent ? (part.parent->builtObject ? part.parent->builtObject->GetTransform() : nullptr)
                      : root->GetTransform();
      EXPECT_EQ(t->parent, expectedParent) << style << " " << i;

      ANMatrix composed;
      ComposeObjectMatrix(t, 0, &composed);
      LMatrix4F rigMatrix;
      part.GetMatrix(&rigMatrix);
      // Such a part is not under the root, so the comparison with the root's matrix does not
      // apply; the checks further down are passed over for it too.
      if (part.parent && !part.parent->builtObject) continue;
      // The origin shows the shift alone; the second point, off both axes, brings in scale and
      // rotation.
      for (const ANPoint& probe : {ANPoint{0, 0}, ANPoint{0.1, -0.2}}) {
        ANPoint a = probe, b = probe;
        composed.TransformPoint(&a);
        b = ANPoint{rigMatrix.m[0] * probe.x + rigMatrix.m[4] * probe.y + rigMatrix.m[12],
                    rigMatrix.m[1] * probe.x + rigMatrix.m[5] * probe.y + rigMatrix.m[13]};
        // The root is the outermost transform, so it is applied last, after the part's own matrix
        // and its parents.
        rootMatrix.TransformPoint(&b);
        EXPECT_NEAR(a.x, b.x, 1e-5) << style << " " << i;
        EXPECT_NEAR(a.y, b.y, 1e-5) << style << " " << i;
      }

      auto* shape = static_cast<ANObjectShape*>(object);
      ANPropertyShapePath* path = object->GetShapePath();
      EXPECT_TRUE(ANVertexArray::IsEqual(path->track.value, part.outline)) << style << " " << i;
      ASSERT_EQ(path->selectionCount, part.outline.Count());
      // The arrays have one entry per vertex, and a freshly built shape starts with no vertex
      // selected.
      for (int j = 0; j < path->selectionCount; ++j) EXPECT_EQ(path->selection[j], 0);
      // A part from a point list is marked as a polyline with one flag per vertex, all set. A part
      // with handles has neither the mark nor any segment flags.
      if (!part.withHandles) {
        EXPECT_EQ(path->polyline, 1);
        ASSERT_EQ(path->segmentCount, part.outline.Count());
        for (int j = 0; j < path->segmentCount; ++j) EXPECT_EQ(path->segmentFlags[j], 1);
      } else {
        EXPECT_EQ(path->polyline, 0);
        EXPECT_EQ(path->segmentCount, 0);
      }
      const uint32_t colour = uint32_t(part.colour);
      // A stroked part puts its colour on the line and has no fill. Only a stroked part can be an
      // open figure; a filled one is expected closed.
      if (part.stroke) {
        EXPECT_EQ(shape->fillKind, AN_SHAPE_FILL_NONE);
        EXPECT_EQ(object->GetStrokeColor()->track.value.ToColorRef(), colour);
        EXPECT_NEAR(object->GetStrokeWidth()->track.value, part.strokeWidth, 1e-7);
        EXPECT_EQ(path->openFigure, part.open);
      } else {
        EXPECT_EQ(shape->fillKind, AN_SHAPE_FILL_SOLID);
        EXPECT_EQ(object->GetFillColor()->track.value.ToColorRef(), colour);
        EXPECT_EQ(path->openFigure, 0);
      }
    }
  }
}

// Stroked parts: the Stick-man's lines at 0.025 (shoes 0.02), the Robot's
// open mouth at 0.005.
TEST(CharacterBuild, StrokedPartsBecomeOutlines) {
  // Stroked does not imply open: the Stick-man's Face and Left Shoe are closed lines, while the
  // body, the calf and the Robot's mouth are open.
  const struct {
    int style;
    const wchar_t* name;
    double width;
    int open;
  } rows[] = {
      {kCharacterStickman, L"Upper Body", 0.025, 1}, {kCharacterStickman, L"Face", 0.025, 0},
      {kCharacterStickman, L"Left Shoe", 0.02, 0},   {kCharacterStickman, L"Right Calf", 0.025, 1},
      {kCharacterRobot, L"Mouth", 0.005, 1},
  };
  for (const auto& row : rows) {
    ANCharacterRig rig;
    rig.BuildStyle(row.style);
    ANComposition composition(L"C", 5000, 16, 9, 25);
    ANNamedBoxList boxes;
    BuildCharacterObjects(&rig, &boxes, &composition);
    auto* object = static_cast<ANObjectShape*>(FindObject(&composition, row.name));
    ASSERT_TRUE(object) << row.style;
    EXPECT_EQ(object->fillKind, AN_SHAPE_FILL_NONE);
    EXPECT_NEAR(object->GetStrokeWidth()->track.value, row.width, 1e-7);
    EXPECT_EQ(object->GetShapePath()->openFigure, row.open);
  }
}

// The stacking: later objects above earlier ones, with the one-place moves
// (a shoe sole under its shoe, the Left Foot under the Left Shoe, the
// Robot's Head under its Face).
TEST(CharacterBuild, StackingOrder) {
  // Each pair must be direct neighbours, not merely in the right order. For the Male this places
  // the root exactly between two parts: Shirt, then Man, then Upper Body.
  const struct {
    int style;
    const wchar_t* above;
    const wchar_t* below;
  } rows[] = {
      {kCharacterMale, L"Left Shoe", L"Left Shoe sole"},  {kCharacterMale, L"Right Shoe", L"Right Shoe sole"},
      {kCharacterFemale, L"Left Shoe", L"Left Foot"},     {kCharacterRobot, L"Face", L"Head"},
      {kCharacterMale, L"Head", L"Top Hair"},             {kCharacterMale, L"Man", L"Upper Body"},
      {kCharacterMale, L"Shirt", L"Man"},                 {kCharacterStickman, L"Stick-man", L"Upper Body"},
  };
  for (const auto& row : rows) {
    ANCharacterRig rig;
    rig.BuildStyle(row.style);
    ANComposition composition(L"C", 5000, 16, 9, 25);
    ANNamedBoxList boxes;
    BuildCharacterObjects(&rig, &boxes, &composition);
    ANObject* above = FindObject(&composition, row.above);
    ASSERT_TRUE(above) << row.style;
    // The bottom object has no next one, so this must hold before its name is read.
    ASSERT_TRUE(above->NextObject()) << row.style;
    EXPECT_EQ(std::wstring(above->NextObject()->name), row.below) << row.style;
  }
  // The top of the stacking order is the last part made.
  ANCharacterRig rig;
  rig.BuildMale();
  ANComposition composition(L"C", 5000, 16, 9, 25);
  ANNamedBoxList boxes;
  BuildCharacterObjects(&rig, &boxes, &composition);
  EXPECT_EQ(std::wstring(composition.objects->name), L"Left Hand");
}

// Nothing without a composition; the Stick-man's root takes the body's
// line as its outline.
TEST(CharacterBuild, EdgeCases) {
  ANCharacterRig rig;
  rig.BuildStickman();
  ANNamedBoxList boxes;
  // Returns 0 for a null composition, and the same rig and box list must still work for the real
  // build that follows.
  EXPECT_EQ(BuildCharacterObjects(&rig, &boxes, nullptr), 0);
  ANComposition composition(L"C", 5000, 16, 9, 25);
  BuildCharacterObjects(&rig, &boxes, &composition);
  ANObject* root = FindObject(&composition, L"Stick-man");
  ASSERT_TRUE(root);
  EXPECT_TRUE(ANVertexArray::IsEqual(root->GetShapePath()->track.value, rig.Part(kRigUpperBody).outline));
  // The root is marked as a polyline even though the Upper Body, whose outline it shares, comes
  // from a table with handles and is not.
  EXPECT_EQ(root->GetShapePath()->polyline, 1);
  double face[4];
  // Building fills the box list under the part names, so a box can be looked up afterwards without
  // the rig.
  ASSERT_TRUE(boxes.Find(L"Face", face));
  EXPECT_DOUBLE_EQ(face[2], 0.32075);
  // Set replaces the entry of the same name.
  boxes.Set(L"Face", 1, 2, 3, 4);
  ASSERT_TRUE(boxes.Find(L"Face", face));
  EXPECT_DOUBLE_EQ(face[0], 1);
  // An unknown name gives false; the part is called "Upper Body", and a piece of a name does not
  // match.
  EXPECT_FALSE(boxes.Find(L"Body", face));
}

}  // namespace

// ---- The wizard's steps (without its window)

namespace {

// Next and Back through the steps per figure: the Stick-man skips the Face
// page both ways; the back picture is locked past the picker; Next past
// the last step answers true.
TEST(CharacterWizard, StepsPerFigure) {
  // The steps are 0 picker, 1 Face, 2 Body and 3 Style. The Stick-man goes 0, 2, 3, and -1 ends
  // his shorter row.
  const struct {
    int style;
    int stepsAfterNext[3];
  } rows[] = {
      {kCharacterMale, {1, 2, 3}},
      {kCharacterFemale, {1, 2, 3}},
      {kCharacterRobot, {1, 2, 3}},
      {kCharacterStickman, {2, 3, -1}},
  };
  for (const auto& row : rows) {
    CharacterAnimationDialog dialog;
    dialog.Picker().Select(row.style);
    EXPECT_FALSE(dialog.BackLocked());
    for (int expected : row.stepsAfterNext) {
      if (expected < 0) break;
      // Next answers false as long as it moved to another step; true is kept for the press that
      // finishes the wizard.
      EXPECT_FALSE(dialog.Next()) << row.style;
      EXPECT_EQ(dialog.Step(), expected) << row.style;
      EXPECT_TRUE(dialog.BackLocked()) << row.style;
    }
    EXPECT_EQ(dialog.ChosenStyle(), row.style);
    EXPECT_EQ(dialog.Rig().Style(), row.style);
    // Back to the picker: the Stick-man from the Body page in one step.
    const int backs = row.style == kCharacterStickman ? 2 : 3;
    for (int i = 0; i < backs; ++i) dialog.Back();
    EXPECT_EQ(dialog.Step(), 0) << row.style;
    EXPECT_FALSE(dialog.BackLocked()) << row.style;
    // Walked again to the end: Create.
    int nexts = 0;
    while (!dialog.Next() && nexts < 5) ++nexts;
    // Counts the presses that moved on, without the final one that answered true: three from
    // picker to Style, two for the Stick-man. The limit of 5 in the loop ends the test if Next
    // never finishes.
    EXPECT_EQ(nexts, row.style == kCharacterStickman ? 2 : 3) << row.style;
  }
}

// Leaving the Style step gives the legs the pants colour; leaving the
// picker again reloads the figure (its colours back), sliders stay.
TEST(CharacterWizard, LeavingStepsAppliesAndReloads) {
  CharacterAnimationDialog dialog;
  dialog.Picker().Select(kCharacterMale);
  dialog.Next();
  dialog.Rig().SetValue(kRigHeadSize, 0.9f);
  dialog.Next();
  dialog.Next();
  // By now the wizard stands on the Style step, where the pants colour is picked; the Next below
  // leaves that step and so brings the colour to the legs.
  dialog.Rig().ApplySwatch(kSwatchPants, RGB(1, 2, 3));
  EXPECT_TRUE(dialog.Next());
  EXPECT_EQ(dialog.Rig().Part(kRigRightCalf).colour, RGB(1, 2, 3));

  CharacterAnimationDialog again;
  // Nothing is selected first, so the picker's default figure is loaded when this leaves step 0.
  again.Next();
  again.Rig().ApplySwatch(kSwatchShirt, RGB(9, 9, 9));
  again.Rig().SetValue(kRigBodyWidth, 0.2f);
  again.Back();
  // Leaving the picker loads the figure again even though the choice has not changed, which brings
  // back the shirt's own colour while the slider keeps its 0.2.
  again.Next();
  EXPECT_EQ(again.Rig().Part(kRigShirt).colour, RGB(0x4A, 0xBE, 0xE8));
  EXPECT_FLOAT_EQ(again.Rig().Value(kRigBodyWidth), 0.2f);
  // Cancel at any step: nothing is built unless BuildCharacter runs.
  ANComposition composition(L"C", 5000, 16, 9, 25);
  EXPECT_EQ(composition.objects, nullptr);
  // A null composition must be harmless and must not use up the dialog: the next call still builds
  // the figure.
  again.BuildCharacter(nullptr);
  again.BuildCharacter(&composition);
  EXPECT_NE(composition.objects, nullptr);
}

}  // namespace
