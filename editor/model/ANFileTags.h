// The numbers of the project file: chunk tags, property ids and the effect
// types the model names itself (node type codes are in ANNode.h).
//
// A chunk tag means something only inside its parent, so tags are named in
// one namespace per group: antag::<group>::k<What> is the child of that group
// that holds <What> (antag::transform::kAnchor, 55, is the anchor inside a
// transform group). The same number can mean different things in different
// groups (73 is a shape path's vertex selection and an older vertex record's
// flag). Property ids (anprop) number the nodes of an object's property tree
// and are saved in antag::property::kId.
#pragma once

#include <cstdint>

namespace antag {

// Every list group (node lists, effects, masks, eraser dots, gradient stops,
// texts) holds one child of this tag per entry.
constexpr uint16_t kListItem = 4;
// A group of texts, each a kListItem text chunk (WriteStringList).
constexpr uint16_t kStringList = 181;

// The root of the file.
namespace root {
constexpr uint16_t kProgramVersion = 1;  // text
constexpr uint16_t kProject = 6;         // group: the project
constexpr uint16_t kUiState = 101;       // group: the editor's UI state
}  // namespace root

// The project group.
namespace project {
constexpr uint16_t kOlderMediaList = 7;  // node list of documents 1 and 2
constexpr uint16_t kItems = 26;          // node list: media items
constexpr uint16_t kActiveComposition = 27;
constexpr uint16_t kNodeIdCounter = 28;
}  // namespace project

// An item wrapper, the kListItem of a node list.
namespace wrapper {
constexpr uint16_t kTypeCode = 2;
constexpr uint16_t kBody = 3;  // group: the node's chunks
}  // namespace wrapper

// The body of every media item.
namespace media {
constexpr uint16_t kName = 8;
constexpr uint16_t kDuration = 9;
constexpr uint16_t kVideoFormat = 10;  // group
constexpr uint16_t kOwnAddress = 11;
constexpr uint16_t kId = 142;
}  // namespace media

// The body of image, video and sound items, after the media item's chunks.
namespace mediafile {
constexpr uint16_t kPath = 21;
}  // namespace mediafile

namespace video {
constexpr uint16_t kAudioTrack = 22;  // group: a sound item's chunks
}  // namespace video

namespace sound {
constexpr uint16_t kSampleRate = 23;
constexpr uint16_t kChannels = 24;
constexpr uint16_t kLength = 25;
}  // namespace sound

namespace videoformat {
constexpr uint16_t kPixelFormat = 12;
constexpr uint16_t kWidth = 13;
constexpr uint16_t kHeight = 14;
constexpr uint16_t kStride0 = 15;
constexpr uint16_t kStride1 = 16;
constexpr uint16_t kStride2 = 17;
constexpr uint16_t kFrameRate = 18;
constexpr uint16_t kAspectNumerator = 19;
constexpr uint16_t kAspectDenominator = 20;
}  // namespace videoformat

// The body of a composition, after the media item's chunks.
namespace composition {
constexpr uint16_t kObjects = 29;  // node list
constexpr uint16_t kEditTarget = 30;
constexpr uint16_t kEditMode = 31;
constexpr uint16_t kBackgroundColor = 32;  // colour group
constexpr uint16_t kViewOffset = 36;       // point group
constexpr uint16_t kOlderZoomToFit = 39;   // read only: a nonzero byte sets the zoom to 1
constexpr uint16_t kViewZoom = 40;
constexpr uint16_t kQuality = 41;
constexpr uint16_t kEditProperty = 131;
constexpr uint16_t kCurrentTime = 140;  // whole milliseconds
constexpr uint16_t kAspect = 144;
constexpr uint16_t kBackgroundKind = 159;
constexpr uint16_t kBackgroundGradient = 160;  // group of gradient chunks
constexpr uint16_t kBackgroundImage = 175;     // PNG bytes
constexpr uint16_t kOnionSkin = 179;
}  // namespace composition

namespace color {
constexpr uint16_t kRed = 33;
constexpr uint16_t kGreen = 34;
constexpr uint16_t kBlue = 35;
}  // namespace color

namespace point {
constexpr uint16_t kX = 37;
constexpr uint16_t kY = 38;
}  // namespace point

// The body of every object.
namespace object {
constexpr uint16_t kOlderDropped = 42;  // an older value, read past
constexpr uint16_t kName = 43;
constexpr uint16_t kInPoint = 44;
constexpr uint16_t kStart = 45;
constexpr uint16_t kDuration = 46;
constexpr uint16_t kTransform = 47;         // group
constexpr uint16_t kOlderEffectChain = 48;  // read only
constexpr uint16_t kMasks = 49;             // list of mask groups
constexpr uint16_t kVolume = 50;            // property group
constexpr uint16_t kSelected = 51;
constexpr uint16_t kFlags = 52;
constexpr uint16_t kOwnAddress = 53;
constexpr uint16_t kOlderEffectItems = 133;  // read only
constexpr uint16_t kId = 142;
constexpr uint16_t kBlendMode = 143;
constexpr uint16_t kSpeed = 152;
constexpr uint16_t kEffects = 158;        // list of effect groups
constexpr uint16_t kEraserCentres = 177;  // list of point groups
constexpr uint16_t kEraserRadii = 178;    // list of floats
constexpr uint16_t kFlips = 197;
constexpr uint16_t kHighQuality = 198;  // byte, written only when set
}  // namespace object

// The own chunks of each kind of object, after the object's chunks.
namespace compositionobject {
constexpr uint16_t kComposition = 100;  // the nested composition's address
}  // namespace compositionobject

namespace mediaobject {
constexpr uint16_t kOlderImage = 74;  // read only: the address of a project image
constexpr uint16_t kEmbeddedImage = 146;
constexpr uint16_t kEmbeddedSound = 147;
constexpr uint16_t kEmbeddedVideo = 148;
}  // namespace mediaobject

// The chunks of a gradient (inside a property group or a composition's
// background group).
namespace gradient {
constexpr uint16_t kFromX = 161;
constexpr uint16_t kFromY = 162;
constexpr uint16_t kToX = 163;
constexpr uint16_t kToY = 164;
constexpr uint16_t kStops = 165;  // list of stop groups
constexpr uint16_t kType = 172;
}  // namespace gradient

namespace gradientstop {
constexpr uint16_t kPosition = 166;
constexpr uint16_t kColor = 167;  // 0xRRGGBB
}  // namespace gradientstop

namespace shape {
constexpr uint16_t kFillColor = 75;  // property group
constexpr uint16_t kPath = 76;       // property group
constexpr uint16_t kStroke = 77;     // outline group
constexpr uint16_t kFillGradientStops = gradient::kStops;
constexpr uint16_t kShapeKind = 168;
constexpr uint16_t kFillGradient = 169;  // property group
constexpr uint16_t kFillKind = 170;      // written only when not solid, as texts number it
}  // namespace shape

namespace text {
constexpr uint16_t kText = 82;       // group: the text property with its rich form
constexpr uint16_t kTextColor = 83;  // property group
constexpr uint16_t kFont = 84;       // group
constexpr uint16_t kParagraph = 88;  // group
constexpr uint16_t kOutline = 94;    // outline group
constexpr uint16_t kNameFixed = 141;
constexpr uint16_t kFillKind = 170;
constexpr uint16_t kFillGradient = 171;  // property group
constexpr uint16_t kAnimation = 190;     // group
}  // namespace text

// The outline groups of shapes and texts number their children from the
// group's own tag: the group's tag plus these.
namespace outline {
constexpr uint16_t kOlderDrawn = 1;  // read only: 0 switches the line off
constexpr uint16_t kColor = 2;       // property group
constexpr uint16_t kWidth = 3;       // property group
}  // namespace outline

namespace font {
constexpr uint16_t kFace = 85;
constexpr uint16_t kSize = 86;
constexpr uint16_t kStyle = 87;
}  // namespace font

namespace paragraph {
constexpr uint16_t kAlignment = 89;
constexpr uint16_t kValue0 = 90;  // the three further values, in order
constexpr uint16_t kValue1 = 91;
constexpr uint16_t kValue2 = 92;
constexpr uint16_t kFlag = 93;
}  // namespace paragraph

// The text animation's kind and its values (property groups).
namespace textanimation {
constexpr uint16_t kKind = 191;
constexpr uint16_t kAmount = 192;
constexpr uint16_t kMinimumSpacing = 193;
constexpr uint16_t kMaximumSpacing = 194;
constexpr uint16_t kWaveWidth = 195;
constexpr uint16_t kWaveHeight = 196;
}  // namespace textanimation

// The transform group; the values are property groups.
namespace transform {
constexpr uint16_t kOwnAddress = 54;
constexpr uint16_t kAnchor = 55;
constexpr uint16_t kPosition = 56;
constexpr uint16_t kScale = 57;
constexpr uint16_t kConstrain = 58;
constexpr uint16_t kRotation = 59;
constexpr uint16_t kOpacity = 60;
constexpr uint16_t kParent = 61;  // the parent transform's address, 0 for none
}  // namespace transform

// A mask group; the values are property groups.
namespace mask {
constexpr uint16_t kPath = 64;
constexpr uint16_t kFeather = 65;
constexpr uint16_t kOpacity = 66;
constexpr uint16_t kExpansion = 67;
constexpr uint16_t kSelected = 68;
constexpr uint16_t kName = 149;
constexpr uint16_t kEnabled = 150;
}  // namespace mask

// An effect group, after the property node's chunks. The older effect items
// (object::kOlderEffectItems) use the same tags, with an older parameter list.
namespace effect {
constexpr uint16_t kEffectId = 134;
constexpr uint16_t kSelected = 135;
constexpr uint16_t kParameters = 136;  // node list
constexpr uint16_t kEnabled = 151;
}  // namespace effect

// An older effect chain (object::kOlderEffectChain).
namespace oldereffectchain {
constexpr uint16_t kChainText = 62;  // "size", then "type%d" per effect
constexpr uint16_t kSelectedIndex = 63;
}  // namespace oldereffectchain

// An item of an older parameter list.
namespace olderparameter {
constexpr uint16_t kNumberTrack = 139;  // property group or key text; three for a colour
}  // namespace olderparameter

// Every property node; value properties add the rest.
namespace property {
constexpr uint16_t kOwnAddress = 127;
constexpr uint16_t kKeyText = 128;
constexpr uint16_t kDisplayFlag = 138;
constexpr uint16_t kMinimum = 154;
constexpr uint16_t kMaximum = 155;
constexpr uint16_t kFactor = 156;
constexpr uint16_t kId = 157;
constexpr uint16_t kAltKeyText = 158;  // text properties: every value as RTF
}  // namespace property

// A shape path property, after the value property's chunks.
namespace shapepath {
constexpr uint16_t kOlderVertices = 69;  // read only: list of vertex records
constexpr uint16_t kSelection = 73;      // one byte per vertex
constexpr uint16_t kPolyline = 173;
constexpr uint16_t kSegmentFlags = 174;  // one byte per segment
constexpr uint16_t kOpenFigure = 176;
constexpr uint16_t kControlPointsInVertices = 182;
}  // namespace shapepath

// An older vertex record (shapepath::kOlderVertices); the points are
// property groups.
namespace vertexrecord {
constexpr uint16_t kVertex = 70;
constexpr uint16_t kPreviousControl = 71;
constexpr uint16_t kNextControl = 72;
constexpr uint16_t kFlag = 73;
}  // namespace vertexrecord

}  // namespace antag

namespace anprop {

constexpr int32_t kObject = 1;
constexpr int32_t kTransform = 2;
constexpr int32_t kAnchor = 3;
constexpr int32_t kPosition = 4;
constexpr int32_t kScale = 5;
constexpr int32_t kRotation = 6;
constexpr int32_t kOpacity = 7;
constexpr int32_t kVolume = 8;
constexpr int32_t kText = 9;
constexpr int32_t kShapePath = 10;
constexpr int32_t kFillColor = 11;    // and the text colour of texts
constexpr int32_t kStrokeColor = 12;  // and the outline colour of texts
constexpr int32_t kStrokeWidth = 13;  // and the outline width of texts
constexpr int32_t kMaskList = 14;
constexpr int32_t kMask = 15;
constexpr int32_t kMaskPath = 16;
constexpr int32_t kMaskOpacity = 17;
constexpr int32_t kMaskFeather = 18;
constexpr int32_t kMaskExpansion = 19;
constexpr int32_t kEffectList = 20;
constexpr int32_t kFillGradient = 87;

// The text animation's values.
constexpr int32_t kTextAnimation = 125;
constexpr int32_t kWaveWidth = 126;
constexpr int32_t kWaveHeight = 127;
constexpr int32_t kMinimumSpacing = 128;
constexpr int32_t kMaximumSpacing = 129;

// The blur effect's radius.
constexpr int32_t kBlurRadius = 40;

}  // namespace anprop

// The blur effect, whose radius older documents keep in pixels.
constexpr int32_t AN_EFFECT_BLUR = 16;
