/*
 * Checks the settings objects of seven geometric effects: parameter ranges, text form, matching,
 * activity, interpolation of rotation angles, frame sizing, key operations and copying. Much of it
 * is table driven: a case names an effect id, MakeGeometry builds a fresh object for it, and the
 * test works through the common ANParamNode interface, casting with As where it needs a concrete
 * field. Since objects are built per case, nothing carries over between cases. The text tests feed
 * what WriteText produced back into ParseText and ask for an equal object and the same text.
 */
#include "effects/ANGeometrySettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

struct Deleter {
  void operator()(ANParamNode* p) const { delete p; }
};
using OwnedGeometrySettings = std::unique_ptr<ANParamNode, Deleter>;

OwnedGeometrySettings MakeGeometry(int32_t id) { return OwnedGeometrySettings(CreateEffectSettings(id)); }

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void.
// After a failed write the test is marked failed and still goes on with whatever text there is.
// The return value is a std::string copy, so it outlives the local LStringA.
std::string Text(const ANParamNode& s) {
  LStringA text;
  EXPECT_TRUE(s.WriteText(&text));
  return text.Text();
}

template <class T>
T& As(const OwnedGeometrySettings& s) {
  return *dynamic_cast<T*>(s.get());
}

TEST(GeometrySettings, ParametersHaveTheirRangesInListOrder) {
  // neutral and value are separate because a default need not be neutral: a border starts at width
  // 0.1 while its neutral width is 0, and the activity test expects a fresh border to be active.
  struct Range {
    double neutral, value, minimum, maximum;
  };
  // The length of params is also the expected GetParamCount. Zoom lists just its four edges; its
  // switch is not reached through GetParam, so other tests handle it by name.
  struct Case {
    int32_t id;
    std::vector<Range> params;
  } cases[] = {
      {AN_FX_ROTATION, {{0, 0, 0, 360}, {0, 0, 0, 360}, {0, 0, 0, 360}}},
      {AN_FX_SCALE,
       {{1, 1, 0, 3}, {1, 1, 0, 3}, {0, 0, -100, 100}, {0, 0, -100, 100}, {0, 0, -100, 100}, {0, 0, -100, 100}}},
      {AN_FX_POSITION, {{0, 0, -100, 100}, {0, 0, -100, 100}}},
      {AN_FX_CROP, {{0, 0, 0, 100}, {0, 0, 0, 100}, {100, 100, 0, 100}, {100, 100, 0, 100}}},
      {AN_FX_BORDER, {{0, 0.1, 0, 0.2}, {0, 50, 0, 255}, {0, 100, 0, 255}, {0, 255, 0, 255}}},
      {AN_FX_ZOOM, {{0, 0, 0, 100}, {0, 0, 0, 100}, {100, 100, 0, 100}, {100, 100, 0, 100}}},
      {AN_FX_MOTION,
       {{0, 0, -100, 100}, {0, 0, -100, 100}, {1, 1, 0, 3}, {0, 0, 0, 360}, {0, 0, -100, 100}, {0, 0, -100, 100}}},
  };
  for (const Case& c : cases) {
    OwnedGeometrySettings s = MakeGeometry(c.id);
    ASSERT_TRUE(s) << c.id;
    EXPECT_EQ(s->kind, c.id);
    // Stops the test on a mismatch, because the loop runs to GetParamCount and would index past
    // the end of c.params if the object had more parameters than the table.
    ASSERT_EQ(s->GetParamCount(), int(c.params.size())) << c.id;
    for (int i = 0; i < s->GetParamCount(); ++i) {
      const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(s->GetParam(i));
      ASSERT_NE(p, nullptr) << c.id << " param " << i;
      EXPECT_EQ(p->kind, 0);
      EXPECT_EQ(p->neutral, c.params[i].neutral) << c.id << " param " << i;
      EXPECT_EQ(p->track.value, c.params[i].value) << c.id << " param " << i;
      EXPECT_EQ(p->minimum, c.params[i].minimum) << c.id << " param " << i;
      EXPECT_EQ(p->maximum, c.params[i].maximum) << c.id << " param " << i;
    }
    EXPECT_EQ(s->GetParam(s->GetParamCount()), nullptr);
  }
}

// Each text is read into a fresh object; what that writes is `written` (when
// given), reads back into an equal object and writes the same text again.
TEST(GeometrySettings, TextsRoundTrip) {
  // In the texts %3D is an escaped '=', so z=value%3D30 nests the pair value=30 in the field z.
  // Numbers come out with six decimals and a parameter at its default comes out empty, even border
  // width, whose default 0.1 is not neutral. The zoom switch is written in full even at its
  // default. Out of range input is clamped: x1=250 is written as 100.000000.
  struct Case {
    const char* name;
    int32_t id;
    const char* text;
    const char* written;  // null: only the round trip is checked
    std::function<void(const OwnedGeometrySettings&)> check;
  } cases[] = {
      {"rotation default", AN_FX_ROTATION, "", "x=&y=&z=&xpath=0&ypath=0&zpath=0", nullptr},
      {"rotation paths", AN_FX_ROTATION, "xpath=1&ypath=2&zpath=-4&z=value%3D30",
       "x=&y=&z=value%3D30.000000&xpath=1&ypath=2&zpath=-4", nullptr},
      {"scale default", AN_FX_SCALE, "", "x=&y=&lockaspect=1&originx=&originy=&offsetx=&offsety=", nullptr},
      {"scale lockaspect 0", AN_FX_SCALE, "lockaspect=0",
       "x=&y=&lockaspect=0&originx=&originy=&offsetx=&offsety=", nullptr},
      {"scale lockaspect only a leading 1 counts", AN_FX_SCALE, "lockaspect=yes&x=value%3D9", nullptr,
       [](const OwnedGeometrySettings& s) {
         EXPECT_EQ(As<ANScaleSettings>(s).lockaspect, 0);
         EXPECT_EQ(As<ANScaleSettings>(s).x.track.value, 3) << "clamped to the range";
       }},
      {"position default", AN_FX_POSITION, "", "x=&y=&adaptAR=0", nullptr},
      {"position adapt", AN_FX_POSITION, "adaptAR=1&y=value%3D-20", "x=&y=value%3D-20.000000&adaptAR=1", nullptr},
      {"crop default", AN_FX_CROP, "", "x1=&y1=&x2=&y2=&restraint2=0", nullptr},
      {"crop clamped", AN_FX_CROP, "x1=value%3D250&y2=value%3D-5&restraint2=3",
       "x1=value%3D100.000000&y1=&x2=&y2=value%3D0.000000&restraint2=3", nullptr},
      {"border default", AN_FX_BORDER, "", "w=&r=&g=&b=", nullptr},
      {"border", AN_FX_BORDER, "w=value%3D0.15&g=value%3D7", "w=value%3D0.150000&r=&g=value%3D7.000000&b=", nullptr},
      {"zoom default", AN_FX_ZOOM, "", "x1=&y1=&x2=&y2=&restraint2=0&maintainaspect=0&zoomSwitch2=value%3D1", nullptr},
      {"zoom switch off", AN_FX_ZOOM, "zoomSwitch2=value%3D0&maintainaspect=1&restraint2=2&x2=value%3D50",
       "x1=&y1=&x2=value%3D50.000000&y2=&restraint2=2&maintainaspect=1&zoomSwitch2=value%3D0",
       [](const OwnedGeometrySettings& s) { EXPECT_FALSE(As<ANZoomSettings>(s).zoomSwitch.track.value); }},
      {"zoom switch of older texts", AN_FX_ZOOM, "zoomSwitch=value%3D0", nullptr,
       [](const OwnedGeometrySettings& s) { EXPECT_FALSE(As<ANZoomSettings>(s).zoomSwitch.track.value); }},
      {"motion default", AN_FX_MOTION, "", "positionx=&positiony=&scale=&rotation=&originx=&originy=", nullptr},
      {"motion", AN_FX_MOTION, "rotation=value%3D90&scale=value%3D2&originx=value%3D-10",
       "positionx=&positiony=&scale=value%3D2.000000&rotation=value%3D90.000000&originx=value%3D-10.000000"
       "&originy=",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedGeometrySettings read = MakeGeometry(c.id);
    read->ParseText(c.text);
    const std::string text = Text(*read);
    if (c.written) {
      EXPECT_EQ(text, c.written);
    }
    if (c.check) c.check(read);
    OwnedGeometrySettings again = MakeGeometry(c.id);
    again->ParseText(text.c_str());
    EXPECT_TRUE(again->Equals(read.get()));
    EXPECT_TRUE(read->Equals(again.get()));
    EXPECT_EQ(Text(*again), text);
  }
}

TEST(GeometrySettings, KeyedTextsRoundTrip) {
  for (int32_t id : {AN_FX_ROTATION, AN_FX_SCALE, AN_FX_POSITION, AN_FX_CROP, AN_FX_BORDER, AN_FX_ZOOM,
                     AN_FX_MOTION}) {
    OwnedGeometrySettings s = MakeGeometry(id);
    for (int i = 0; i < s->GetParamCount(); ++i) {
      ANEffectParam* p = dynamic_cast<ANEffectParam*>(s->GetParam(i));
      p->track.AddKey(0.25 * i, p->minimum + i * 0.1);
      p->track.AddKey(0.9, p->maximum);
    }
    // The switch is not in the parameter list that the loop walks, so it gets its key separately.
    if (id == AN_FX_ZOOM) As<ANZoomSettings>(s).zoomSwitch.track.AddKey(0.5, false);
    const std::string text = Text(*s);
    OwnedGeometrySettings read = MakeGeometry(id);
    read->ParseText(text.c_str());
    EXPECT_TRUE(read->Equals(s.get())) << id << ": " << text;
    EXPECT_EQ(Text(*read), text);
    EXPECT_TRUE(read->IsTimeVarying()) << id;
  }
}

// Absent and empty fields differ here: the text has no originx, so its key at 0.5 is dropped and
// its value becomes 0, while originy= is present and keeps its 30.
TEST(GeometrySettings, MotionTextWithoutOriginSetsItToZeroWithoutKeys) {
  OwnedGeometrySettings s = MakeGeometry(AN_FX_MOTION);
  ANMotionSettings& m = As<ANMotionSettings>(s);
  m.originx.track.AddKey(0.5, 40);
  m.originy.track.value = 30;
  m.ParseText("originy=");
  EXPECT_FALSE(m.originx.HasKeys());
  EXPECT_EQ(m.originx.track.value, 0);
  EXPECT_EQ(m.originy.track.value, 30) << "an empty value leaves the parameter";
}

// Settings that differ in one field only: they never match.
TEST(GeometrySettings, PlainFieldsAndSwitchTakePartInMatching) {
  struct Case {
    const char* name;
    int32_t id;
    // Applied to one of two fresh objects. The angle case moves z by just 0.02, so matching has to
    // notice small differences too.
    std::function<void(const OwnedGeometrySettings&)> change;
  } cases[] = {
      {"rotation path", AN_FX_ROTATION, [](const OwnedGeometrySettings& s) { As<ANRotationSettings>(s).ypath = 1; }},
      {"rotation angle", AN_FX_ROTATION,
       [](const OwnedGeometrySettings& s) { As<ANRotationSettings>(s).z.track.value = 0.02; }},
      {"scale lockaspect", AN_FX_SCALE, [](const OwnedGeometrySettings& s) { As<ANScaleSettings>(s).lockaspect = 0; }},
      {"position adaptAR", AN_FX_POSITION,
       [](const OwnedGeometrySettings& s) { As<ANPositionSettings>(s).adaptAR = 1; }},
      {"crop restraint2", AN_FX_CROP, [](const OwnedGeometrySettings& s) { As<ANCropSettings>(s).restraint2 = 1; }},
      {"border colour", AN_FX_BORDER,
       [](const OwnedGeometrySettings& s) { As<ANBorderSettings>(s).g.track.value = 3; }},
      {"zoom restraint2", AN_FX_ZOOM, [](const OwnedGeometrySettings& s) { As<ANZoomSettings>(s).restraint2 = 1; }},
      {"zoom maintainaspect", AN_FX_ZOOM,
       [](const OwnedGeometrySettings& s) { As<ANZoomSettings>(s).maintainaspect = 1; }},
      {"zoom switch", AN_FX_ZOOM,
       [](const OwnedGeometrySettings& s) { As<ANZoomSettings>(s).zoomSwitch.track.value = false; }},
      {"zoom edge", AN_FX_ZOOM, [](const OwnedGeometrySettings& s) { As<ANZoomSettings>(s).y2.track.value = 90; }},
      {"motion origin", AN_FX_MOTION,
       [](const OwnedGeometrySettings& s) { As<ANMotionSettings>(s).originy.track.value = 5; }},
  };
  for (const Case& c : cases) {
    OwnedGeometrySettings a = MakeGeometry(c.id), b = MakeGeometry(c.id);
    EXPECT_TRUE(a->Equals(b.get())) << c.name;
    c.change(b);
    EXPECT_FALSE(a->Equals(b.get())) << c.name;
    EXPECT_FALSE(b->Equals(a.get())) << c.name;
  }
  // Crop and Zoom have four edges with the same ranges and defaults, and both have a restraint2;
  // the effect itself must still keep them apart.
  OwnedGeometrySettings crop = MakeGeometry(AN_FX_CROP), zoom = MakeGeometry(AN_FX_ZOOM);
  EXPECT_FALSE(crop->Equals(zoom.get()));
  EXPECT_FALSE(zoom->Equals(crop.get()));
}

TEST(GeometrySettings, ActivityFollowsEachEffectsRule) {
  // A null change tests the object as created. Zoom rests on its switch: at its default edges it
  // is active, though Crop with the same edges is not. Rotation turns active through a key alone.
  struct Case {
    const char* name;
    int32_t id;
    std::function<void(const OwnedGeometrySettings&)> change;
    bool active;
  } cases[] = {
      {"rotation at 0", AN_FX_ROTATION, nullptr, false},
      {"rotation keyed away from 0", AN_FX_ROTATION,
       [](const OwnedGeometrySettings& s) { As<ANRotationSettings>(s).y.track.AddKey(0.5, 20); }, true},
      {"scale always", AN_FX_SCALE, nullptr, true},
      {"position always", AN_FX_POSITION, nullptr, true},
      {"motion always", AN_FX_MOTION, nullptr, true},
      {"crop whole frame", AN_FX_CROP, nullptr, false},
      {"crop edge", AN_FX_CROP, [](const OwnedGeometrySettings& s) { As<ANCropSettings>(s).x1.track.value = 1; }, true},
      {"border default width", AN_FX_BORDER, nullptr, true},
      {"border at neutral", AN_FX_BORDER,
       [](const OwnedGeometrySettings& s) {
         ANBorderSettings& b = As<ANBorderSettings>(s);
         b.w.track.value = b.r.track.value = b.g.track.value = b.b.track.value = 0;
       },
       false},
      {"zoom switch on", AN_FX_ZOOM, nullptr, true},
      {"zoom switch off", AN_FX_ZOOM,
       [](const OwnedGeometrySettings& s) { As<ANZoomSettings>(s).zoomSwitch.track.value = false; }, false},
  };
  for (const Case& c : cases) {
    OwnedGeometrySettings s = MakeGeometry(c.id);
    if (c.change) c.change(s);
    EXPECT_EQ(s->IsActive(), c.active) << c.name;
    EXPECT_EQ(s->IsTimeVarying(), s->HasKeys()) << c.name;
  }
}

// Mode 1 takes the turn of at most 180 degrees, mode 2 the longer one, and mode 0 interpolates the
// raw numbers. From 350 to 10 in mode 1 the start counts as -10, so a quarter of the way is -10 +
// 0.25 * 20 = -5. From 10 to 20 in mode 2 the start counts as 370, and halfway to 20 is 195. A
// difference of 270 is already the long way: halfway is 135.
TEST(ANRotationSettings, AngleAtFollowsThePathMode) {
  struct Case {
    const char* name;
    double first, second;  // linear keys at 0 and 1
    int mode;
    double t, angle;
  } cases[] = {
      {"short turn across 0, midpoint", 350, 10, 1, 0.5, 0},
      {"short turn across 0, a quarter", 350, 10, 1, 0.25, -5},
      {"short turn within 180", 10, 100, 1, 0.5, 55},
      {"long turn, midpoint", 10, 20, 2, 0.5, 195},
      {"long turn downwards", 20, 10, 2, 0.5, 195},
      {"long turn beyond 180", 0, 270, 2, 0.5, 135},
      {"exactly 180, mode 1", 0, 180, 1, 0.5, 90},
      {"exactly 180, mode 2", 0, 180, 2, 0.5, 90},
      {"plain mode", 350, 10, 0, 0.5, 180},
      {"before the first key", 350, 10, 1, -1, 350},
      {"after the last key", 350, 10, 1, 2, 10},
  };
  for (const Case& c : cases) {
    ANRotationSettings r;
    r.x.track.AddKey(0, c.first);
    r.x.track.AddKey(1, c.second);
    EXPECT_NEAR(r.RotationAngleAt(c.t, c.mode, r.x), c.angle, 1e-9) << c.name;
  }
  // Without keys of its own the parameter's constant, even while another
  // parameter is keyed.
  ANRotationSettings r;
  r.y.track.value = 40;
  r.x.track.AddKey(0, 10);
  EXPECT_EQ(r.RotationAngleAt(0.5, 1, r.y), 40);
}

// Zoom edges are percentages of the frame, so 25 to 75 of 1920 is 960. Rows 10 to 11 of 480 are
// 4.8, which becomes 5, in either order of the edges. Equal edges on one axis leave both
// dimensions unchanged. Scale, Position and Motion answer 0 x 0, while Crop and Rotation keep the
// size given.
TEST(GeometrySettings, AdjustFrameSize) {
  struct Case {
    const char* name;
    int32_t id;
    double x1, y1, x2, y2;  // Zoom only
    int width, height, wantWidth, wantHeight;
  } cases[] = {
      {"zoom keeps the height", AN_FX_ZOOM, 25, 0, 75, 100, 1920, 1080, 960, 1080},
      {"zoom left half", AN_FX_ZOOM, 0, 0, 50, 100, 640, 480, 320, 480},
      {"zoom wide strip rounds the height up", AN_FX_ZOOM, 0, 0, 100, 33, 100, 100, 100, 33},
      {"zoom thin strip", AN_FX_ZOOM, 0, 10, 100, 11, 640, 480, 640, 5},
      {"zoom empty region", AN_FX_ZOOM, 0, 0, 0, 0, 640, 480, 640, 480},
      // The filter swaps reversed edges, so the size follows the swapped region.
      {"zoom of reversed edges", AN_FX_ZOOM, 75, 100, 25, 0, 1920, 1080, 960, 1080},
      {"zoom of reversed rows", AN_FX_ZOOM, 0, 11, 100, 10, 640, 480, 640, 5},
      // A region without width or height draws nothing: the frame keeps a usable size.
      {"zoom of a zero-width strip", AN_FX_ZOOM, 30, 0, 30, 100, 640, 480, 640, 480},
      {"zoom of a zero-height strip", AN_FX_ZOOM, 0, 40, 100, 40, 640, 480, 640, 480},
      {"zoom of size 0", AN_FX_ZOOM, 25, 0, 75, 100, 0, 480, 0, 480},
      {"scale", AN_FX_SCALE, 0, 0, 0, 0, 640, 480, 0, 0},
      {"position", AN_FX_POSITION, 0, 0, 0, 0, 640, 480, 0, 0},
      {"motion", AN_FX_MOTION, 0, 0, 0, 0, 640, 480, 0, 0},
      {"crop", AN_FX_CROP, 0, 0, 0, 0, 640, 480, 640, 480},
      {"rotation", AN_FX_ROTATION, 0, 0, 0, 0, 640, 480, 640, 480},
  };
  for (const Case& c : cases) {
    OwnedGeometrySettings s = MakeGeometry(c.id);
    if (c.id == AN_FX_ZOOM) {
      ANZoomSettings& z = As<ANZoomSettings>(s);
      z.x1.track.value = c.x1;
      z.y1.track.value = c.y1;
      z.x2.track.value = c.x2;
      z.y2.track.value = c.y2;
      // Only the edges at time 0 count.
      z.x2.track.AddKey(0, c.x2);
      // Makes a wrong time show up: with x2 = 3 the first case would span 3 to 25, about 422
      // pixels, instead of 960.
      z.x2.track.AddKey(1, 3);
    }
    int w = c.width, h = c.height;
    s->AdjustFrameSize(&w, &h);
    EXPECT_EQ(w, c.wantWidth) << c.name;
    EXPECT_EQ(h, c.wantHeight) << c.name;
  }
}

// The switch lies outside the numbered parameters, so an operation that walked just that list
// would leave its keys behind. Its key goes from 0.4 to 0.5 by the shift and to 1.0 by the
// scaling; the trim must then leave a last key at 0.5, although the one key lay beyond it.
TEST(ANZoomSettings, KeyOperationsIncludeTheSwitch) {
  ANZoomSettings z;
  z.x1.track.AddKey(0.2, 10);
  z.zoomSwitch.track.AddKey(0.4, false);
  z.ShiftKeys(0.1);
  EXPECT_DOUBLE_EQ(z.x1.track.keys->time, 0.3);
  EXPECT_DOUBLE_EQ(z.zoomSwitch.track.keys->time, 0.5);
  z.ScaleKeyTimes(2);
  EXPECT_DOUBLE_EQ(z.zoomSwitch.track.keys->time, 1.0);
  z.TrimKeys(0.5, true);
  EXPECT_DOUBLE_EQ(z.zoomSwitch.track.LastKey()->time, 0.5);
  EXPECT_TRUE(z.HasKeys());
  z.ClearKeys();
  EXPECT_FALSE(z.zoomSwitch.HasKeys());
  EXPECT_FALSE(z.HasKeys());

  // Only the switch keyed: the settings vary in time.
  ANZoomSettings keyed;
  keyed.zoomSwitch.track.AddKey(0.5, false);
  EXPECT_TRUE(keyed.IsTimeVarying());
}

// Static fields are the plain fields plus the zoom switch with its key; numbered parameters such
// as x1 stay at the target's own values.
TEST(GeometrySettings, CopyStaticFieldsGivesThePlainFields) {
  ANZoomSettings zoom;
  zoom.restraint2 = 4;
  zoom.maintainaspect = 1;
  zoom.extra = 9;
  zoom.zoomSwitch.track.value = false;
  zoom.zoomSwitch.track.AddKey(0.3, true);
  zoom.x1.track.value = 20;
  ANZoomSettings other;
  zoom.CopyStaticFields(&other, 0);
  EXPECT_EQ(other.restraint2, 4);
  EXPECT_EQ(other.maintainaspect, 1);
  EXPECT_EQ(other.extra, 9);
  EXPECT_TRUE(other.zoomSwitch.Equals(&zoom.zoomSwitch));
  EXPECT_EQ(other.x1.track.value, 0) << "parameters are not static fields";
  ANZoomSettings copy(zoom);
  EXPECT_EQ(copy.extra, 9);
  EXPECT_TRUE(copy.Equals(&zoom));

  ANScaleSettings scale;
  scale.lockaspect = 0;
  ANScaleSettings scaleOther;
  scale.CopyStaticFields(&scaleOther, 0);
  EXPECT_EQ(scaleOther.lockaspect, 0);

  ANCropSettings crop;
  crop.restraint2 = 7;
  ANCropSettings cropOther;
  crop.CopyStaticFields(&cropOther, 0);
  EXPECT_EQ(cropOther.restraint2, 7);
}

// Both entries have type 17; zoom=1 in the data of the first is what makes it Zoom settings
// instead of Crop.
TEST(GeometrySettings, ChainTextCropWithZoomFlagGivesZoomSettings) {
  ANEffectChainRecord r;
  // The data is escaped twice: %253D unescapes to %3D for the chain and then to '=' for the
  // settings, so data0 becomes zoom=1&x1=value%3D25 and x1 ends up as 25.
  ASSERT_TRUE(ParseEffectChain(&r, "size=2&type0=17&data0=zoom%3D1%26x1%3Dvalue%253D25&type1=17&data1=y1%3D"
                                   "value%253D30"));
  ASSERT_NE(r.effects, nullptr);
  ANZoomSettings* zoom = dynamic_cast<ANZoomSettings*>(r.effects);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->kind, AN_FX_ZOOM);
  EXPECT_EQ(zoom->x1.track.value, 25);
  ANCropSettings* crop = dynamic_cast<ANCropSettings*>(r.effects->next);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->y1.track.value, 30);
}

}  // namespace

namespace {
// The text stores this flag as on or off, unlike restraint2, whose 3 is written back as 3 in the
// crop case.
TEST(ANPositionSettings, WritesAnyNonZeroAdaptFlagAsOne) {
  ANPositionSettings p;
  p.adaptAR = 5;
  EXPECT_EQ(Text(p), "x=&y=&adaptAR=1");
}
}  // namespace

namespace {
// Damaged settings texts: every parsed value lies in its parameter's range,
// and once written and read again the settings write the text they read.
TEST(GeometrySettings, DamagedTextsReadIntoValidSettings) {
  for (int32_t id : {AN_FX_ROTATION, AN_FX_SCALE, AN_FX_POSITION, AN_FX_CROP, AN_FX_BORDER, AN_FX_ZOOM, AN_FX_MOTION})
    ktest::CheckDamagedSettingsTexts(id, "geometry_settings", L"damaged\\geometry_settings", [](ANParamNode* s) {
      // For the other six ids the cast gives null and nothing happens. Zoom gets a keyed switch
      // here, since the switch is not one of its numbered parameters.
      if (ANZoomSettings* zoom = dynamic_cast<ANZoomSettings*>(s)) zoom->zoomSwitch.track.AddKey(0.5, false);
    });
}
}  // namespace
