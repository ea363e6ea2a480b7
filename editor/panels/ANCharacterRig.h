// The character tool's model: four ready-made figures (Male, Female, Robot,
// Stick-man), each a rig of named vector parts with an outline, a colour and
// a transform, linked into a parent hierarchy. The wizard's sliders move the
// parts through the layout rules, its swatches recolour them, and Create
// turns every part with an outline into a shape object (ANCharacterBuild.h).
//
// Rig units are composition units: y grows downwards and the origin lies
// near the middle of the figure.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LMatrix4F.h"
#include "model/ANVertexArray.h"

class ANObject;

// The presets, in the picker's order.
enum ANCharacterStyle : int32_t {
  kCharacterMale = 0,
  kCharacterFemale = 1,
  kCharacterRobot = 2,
  kCharacterStickman = 3,
};

// The parts, in a fixed order; kRigPantsHolder has no outline and carries
// the pants colour only.
enum ANRigPartId : int32_t {
  kRigFace, kRigHead, kRigTopHair, kRigLeftHair, kRigBackHair, kRigLeftEye, kRigRightEye,
  kRigLeftEyebrow, kRigRightEyebrow, kRigNose, kRigMouth, kRigLeftCheek, kRigRightCheek,
  kRigRightTopEar, kRigRightBottomEar, kRigScreenEyes, kRigUpperBody, kRigShirt, kRigBottomDarkShirt,
  kRigLeftShoulder, kRigRightShoulder, kRigLeftArm, kRigRightArm, kRigLeftElbow, kRigRightElbow,
  kRigLeftWrist, kRigRightWrist, kRigLeftPalm, kRigRightPalm, kRigLeftThumb, kRigRightThumb,
  kRigLeftHand, kRigRightHand, kRigLowerBody, kRigLeftThigh, kRigRightThigh, kRigLeftKnee,
  kRigRightKnee, kRigLeftCalf, kRigRightCalf, kRigLeftFoot, kRigRightFoot, kRigLeftShoe,
  kRigRightShoe, kRigLeftShoeSole, kRigRightShoeSole, kRigLeftShoeLace1, kRigLeftShoeLace2,
  kRigRightShoeLace1, kRigRightShoeLace2, kRigRightArmHole, kRigBodyDecoration,
  kRigPantsHolder,
  kRigPartCount
};

// The shaping values, in the order the wizard lists them; the two spacings
// follow the fifteen sliders.
enum ANRigValue : int32_t {
  kRigHeadSize, kRigMouthSize, kRigMouthPosition, kRigNoseSize, kRigNosePosition, kRigEyesSize,
  kRigEyesPosition, kRigEyebrowsSize, kRigEyebrowsPosition, kRigBodyWidth, kRigBodyHeight,
  kRigArmsWidth, kRigArmsLength, kRigLegsWidth, kRigLegsLength, kRigEyesSpacing, kRigEyebrowsSpacing,
  kRigValueCount
};

// The part's name as the built object carries it ("" for the pants holder).
const wchar_t* RigPartName(int part);
// The part of that name, -1 for none.
int FindRigPart(const wchar_t* name);

// A vertex table entry: incoming control point, point, outgoing control
// point.
struct ANRigVertex {
  double cpx, cpy, x, y, cnx, cny;
};

class ANCharacterPart {
 public:
  // No outline, anchor, position and rotation 0, scale 1, no parent, stroke
  // and open flags 0. Colour and stroke width stay.
  void Reset();
  // Appends the table to the outline and keeps the count and the kind: with
  // handles (every record a vertex with its own control points) or a point
  // list (only the middle point of each record counts; the points form a
  // chain of cubic Beziers start, control, control, end, ...).
  bool SetGeometry(const ANRigVertex* table, int count, bool withHandles);
  // The drawing outline: for a point list a Bezier from point k through
  // k + 1 and k + 2 to k + 3 for k = 0, 3, 6 ... while k + 3 < count (one
  // point or none: nothing); with handles the chain through every vertex,
  // with the closing segment unless the part is open. Points x, y pairs;
  // returns the number of points (3 x segments + 1, or 0).
  int BezierPoints(LArray<float>* out) const;
  // The part's matrix (row vectors): minus the anchor, the scale, the
  // rotation in degrees, the position, then the parent part's matrix.
  void GetMatrix(LMatrix4F* out) const;
  bool HasOutline() const { return outline.Count() > 0; }

  ANVertexArray outline;
  uint32_t pointCount = 0;
  uint8_t withHandles = 0;
  float scaleX = 1, scaleY = 1;
  float anchorX = 0, anchorY = 0;
  float positionX = 0, positionY = 0;
  float rotation = 0;
  ANCharacterPart* parent = nullptr;
  ANObject* builtObject = nullptr;
  COLORREF colour = 0;
  uint8_t stroke = 0;
  uint8_t open = 0;
  float strokeWidth = 0.1f;
};

// Which colour the wizard's swatch sets, and for whom.
enum ANRigSwatch : int32_t {
  kSwatchSkinBody,  // the Body page's skin swatch
  kSwatchSkin,      // the Style page's
  kSwatchHair,
  kSwatchBackHair,
  kSwatchEyes,
  kSwatchEyebrows,
  kSwatchShirt,
  kSwatchPants,
  kSwatchShoes,
};

class ANCharacterRig {
 public:
  // Every part without outline, the first colours of the tool, every value
  // 0.5, style Male, an empty draw list.
  ANCharacterRig();

  // Load a style: empty the draw list, reset every part, load the style's
  // outlines, colours, stroke flags and widths and its draw list. Values are
  // left as they are.
  void BuildMale();
  void BuildFemale();
  void BuildRobot();
  void BuildStickman();
  void BuildStyle(int style);

  // Every part's transform and parent from the style and the values.
  void LayoutFace();
  void LayoutBody();
  void Layout() {
    LayoutFace();
    LayoutBody();
  }

  // Leaving the Style step: Male and Female take the pants colour into the
  // thighs and calves; the Stick-man the shirt colour into Upper Body and
  // the arms, then the pants colour into thighs and calves.
  void ApplyLegColours();
  // A swatch's colour applied to its parts (the style decides which).
  void ApplySwatch(int swatch, COLORREF colour);
  // The colour a swatch shows when its page is entered.
  COLORREF SwatchColour(int swatch) const;

  ANCharacterPart& Part(int id) { return parts_[id]; }
  const ANCharacterPart& Part(int id) const { return parts_[id]; }
  int Style() const { return style_; }
  float Value(int value) const { return values_[value]; }
  void SetValue(int value, float v) { values_[value] = v; }
  // Painter numbers, painted first to last (kRigPainterEars and
  // kRigPainterShirt stand for the two-part painters).
  const LArray<int32_t>& DrawList() const { return drawList_; }

 private:
  void LoadTables(int style);
  void ApplyPlacements(int style, bool face);

  ANCharacterPart parts_[kRigPartCount];
  int32_t style_ = kCharacterMale;
  float values_[kRigValueCount];
  LArray<int32_t> drawList_;
};

// Painter numbers beyond the part ids: both ears under Right Top Ear's
// transform; the shirt and its dark bottom.
constexpr int32_t kRigPainterEars = 1000;
constexpr int32_t kRigPainterShirt = 1001;

// Each channel halved (shifted right by one).
COLORREF HalfBrightness(COLORREF colour);
