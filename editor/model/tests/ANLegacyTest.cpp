#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANFileTags.h"
#include "model/ANLegacy.h"
#include "model/ANModelHooks.h"
#include "model/ANParamNode.h"
#include "model/ANProject.h"

namespace {

constexpr double kW = 800;
constexpr double kLegacyHeight = 600;

// An 800 x 600 composition as an older document leaves it: pixel units,
// 16:9 aspect, a zoomed and scrolled view.
ANComposition* MakeOldComposition() {
  ANComposition* c = new ANComposition(L"Old", 5000, 16, 9, 30);
  c->format.frameFormat.width = static_cast<int32_t>(kW);
  c->format.frameFormat.height = static_cast<int32_t>(kLegacyHeight);
  c->viewZoom = 2;
  c->viewOffsetX = 30;
  c->viewOffsetY = -12;
  return c;
}

ANObject* MakeImage(int w, int h) {
  return new ANObjectMedia(AN_TYPE_OBJECT_IMAGE, new ANMediaImage(L"C:\\m\\a.png", w, h));
}

void Place(ANObject* o, ANPoint position, ANPoint anchor, ANPoint scale) {
  ANTransform* t = o->GetTransform();
  t->GetPosition()->track.value = position;
  t->GetAnchor()->track.value = anchor;
  t->GetScale()->track.value = scale;
}

void ExpectLegacyPoint(const ANPoint& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

TEST(LegacyConversion, CompositionTakesItsFrameAspectAndAResetView) {
  ANComposition* c = MakeOldComposition();
  ConvertLegacyComposition(c);
  EXPECT_EQ(c->aspectNumerator, 4);
  EXPECT_EQ(c->aspectDenominator, 3);
  EXPECT_EQ(c->viewZoom, 1.0);
  EXPECT_EQ(c->viewOffsetX, 0.0);
  EXPECT_EQ(c->viewOffsetY, 0.0);

  // Without a frame size nothing can be converted: the composition stays.
  c->format.frameFormat.height = 0;
  c->viewZoom = 3;
  ANObject* shape = new ANObjectShape(L"s");
  Place(shape, {400, 300}, {10, 10}, {2, 2});
  c->AppendObject(shape);
  ConvertLegacyComposition(c);
  EXPECT_EQ(c->viewZoom, 3.0);
  ExpectLegacyPoint(shape->GetTransform()->GetPosition()->track.value, 400, 300);
  delete c;
}

// Each kind maps its anchor from its former pixel content and grows its
// scale so that it keeps its size on screen. Composition 800 x 600.
TEST(LegacyConversion, ObjectKindsWithoutParent) {
  struct Case {
    const char* name;
    std::function<ANObject*()> make;
    ANPoint anchor, expectedAnchor;
    double factor;  // expected scale growth
  };
  ANComposition* nested = new ANComposition(L"N", 5000, 2, 1, 30);
  nested->format.frameFormat.width = 400;
  nested->format.frameFormat.height = 200;
  ANComposition* empty = new ANComposition(L"E", 5000, 2, 1, 30);
  const Case cases[] = {
      // Frame pixels to units: ((x - W/2) / H, (y - H/2) / H).
      {"shape", [] { return new ANObjectShape(L"s"); }, {100, 150}, {-0.5, -0.25}, 1},
      {"sound", [] { return new ANObjectMedia(AN_TYPE_OBJECT_SOUND, nullptr); }, {400, 0}, {0, -0.5}, 1},
      // 640 x 480 fits 1280 x 720: r = max(0.5, 0.667), f = (640 / 600) / r.
      {"small image", [] { return MakeImage(640, 480); }, {0, 0}, {-1.0 / 3, -0.25}, 1.6},
      // Larger than 1280 x 720: r = 1, f = 1920 / 600.
      {"large image", [] { return MakeImage(1920, 1080); }, {960, 540}, {0, 0}, 3.2},
      {"video", [] { return new ANObjectMedia(AN_TYPE_OBJECT_VIDEO, new ANMediaVideo(L"v.mp4", 640, 480, 1000)); },
       {320, 240}, {0, 0}, 1.6},
      // Text: content in hundredths; f = 1 / (H x 0.01).
      {"text", [] { return new ANObject(AN_TYPE_OBJECT_TEXT); }, {50, 20}, {0.5, 0.2}, 1 / 6.0},
      {"dummy", [] { return new ANObjectDummy(ANPoint{0, 0}); }, {60, 30}, {0.1, 0.05}, 1},
      // 400 x 200 nested: box 1 x 0.5, f = ((400/600)/1 + (200/600)/0.5) / 2.
      {"composition", [nested] { return new ANObjectComposition(nested); }, {0, 0}, {-0.5, -0.25}, 2.0 / 3},
      // A nested composition without a frame size: the object is left alone.
      {"empty composition", [empty] { return new ANObjectComposition(empty); }, {7, 9}, {7, 9}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ANComposition* c = MakeOldComposition();
    ANObject* o = k.make();
    Place(o, {200, 450}, k.anchor, {0.5, 2});
    c->AppendObject(o);
    ConvertLegacyComposition(c);
    ANTransform* t = o->GetTransform();
    const bool skipped = std::string(k.name) == "empty composition";
    ExpectLegacyPoint(t->GetPosition()->track.value, skipped ? 200 : -1.0 / 3, skipped ? 450 : 0.25);
    ExpectLegacyPoint(t->GetAnchor()->track.value, k.expectedAnchor.x, k.expectedAnchor.y);
    ExpectLegacyPoint(t->GetScale()->track.value, 0.5 * k.factor, 2 * k.factor);
    delete c;
  }
  delete nested;
  delete empty;
}

// With a parent, the position is in the parent's former content space and
// the scale growth is relative to the parent's own.
TEST(LegacyConversion, ChildrenFollowTheirParentsSpace) {
  struct Case {
    const char* name;
    std::function<ANObject*()> parent;
    ANPoint position, expected;
    double factor;
  };
  const Case cases[] = {
      // Image parent 640 x 480: its media matrix, f = 1 / 1.6.
      {"image parent", [] { return MakeImage(640, 480); }, {320, 240}, {0, 0}, 1 / 1.6},
      {"image parent corner", [] { return MakeImage(640, 480); }, {0, 0}, {-1.0 / 3, -0.25}, 1 / 1.6},
      // Any other parent: a scale by 1 / H.
      {"dummy parent", [] { return new ANObjectDummy(ANPoint{0, 0}); }, {60, -30}, {0.1, -0.05}, 1},
      {"shape parent", [] { return new ANObjectShape(L"p"); }, {300, 0}, {0.5, 0}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ANComposition* c = MakeOldComposition();
    ANObject* parent = k.parent();
    ANObject* child = new ANObjectShape(L"c");
    Place(child, k.position, {0, 0}, {1, 1});
    c->AppendObject(child);
    c->AppendObject(parent);
    child->GetTransform()->parent = parent->GetTransform();
    ConvertLegacyComposition(c);
    ExpectLegacyPoint(child->GetTransform()->GetPosition()->track.value, k.expected.x, k.expected.y);
    ExpectLegacyPoint(child->GetTransform()->GetScale()->track.value, k.factor, k.factor);
    delete c;
  }
}

TEST(LegacyConversion, ParentLinksOutsideTheCompositionOrLoopsAreNoParent) {
  ANComposition* c = MakeOldComposition();
  ANObject* a = new ANObjectShape(L"a");
  ANObject* b = new ANObjectShape(L"b");
  Place(a, {400, 300}, {0, 0}, {1, 1});
  Place(b, {400, 300}, {0, 0}, {1, 1});
  c->AppendObject(a);
  c->AppendObject(b);
  ANObjectDummy outside(ANPoint{0, 0});
  a->GetTransform()->parent = outside.GetTransform();
  b->GetTransform()->parent = b->GetTransform();
  ConvertLegacyComposition(c);
  ExpectLegacyPoint(a->GetTransform()->GetPosition()->track.value, 0, 0);
  ExpectLegacyPoint(b->GetTransform()->GetPosition()->track.value, 0, 0);
  b->GetTransform()->parent = nullptr;
  delete c;
}

// Animated values convert key by key; handles follow the same linear map, so
// the value between two keys is the converted value of the old curve.
TEST(LegacyConversion, KeysAndHandlesKeepTheCurveShape) {
  ANComposition* c = MakeOldComposition();
  ANObject* parent = MakeImage(640, 480);
  ANObject* o = MakeImage(1920, 1080);
  c->AppendObject(o);
  c->AppendObject(parent);
  o->GetTransform()->parent = parent->GetTransform();
  ANTransform* t = o->GetTransform();
  auto animate = [](ANPropertyPoint* p, ANPoint a, ANPoint b) {
    auto* k0 = p->AddKey(0, a);
    auto* k1 = p->AddKey(1000, b);
    k0->nextHandleTime = 300;
    k0->nextHandleValue = ANPoint{120, -80};
    k1->prevHandleTime = -300;
    k1->prevHandleValue = ANPoint{-40, 200};
  };
  animate(t->GetPosition(), {0, 0}, {640, 480});
  animate(t->GetAnchor(), {100, 50}, {900, 700});
  animate(t->GetScale(), {1, 1}, {2, 3});
  const ANPoint oldPosition = t->GetPosition()->ValueAt(400);
  const ANPoint oldAnchor = t->GetAnchor()->ValueAt(400);
  const ANPoint oldScale = t->GetScale()->ValueAt(400);
  ConvertLegacyComposition(c);

  ANMatrix parentSpace, content;
  BuildMediaMatrix(640, 480, &parentSpace);
  BuildMediaMatrix(1920, 1080, &content);
  ANPoint expected = oldPosition;
  parentSpace.TransformPoint(&expected);
  ExpectLegacyPoint(t->GetPosition()->ValueAt(400), expected.x, expected.y);
  expected = oldAnchor;
  content.TransformPoint(&expected);
  ExpectLegacyPoint(t->GetAnchor()->ValueAt(400), expected.x, expected.y);
  const double f = 3.2 / 1.6;
  ExpectLegacyPoint(t->GetScale()->ValueAt(400), oldScale.x * f, oldScale.y * f);
  ExpectLegacyPoint(t->GetPosition()->track.keys->next->value, 1.0 / 3, 0.25);
  delete c;
}

TEST(LegacyConversion, MasksShapesAndBlurRadius) {
  ANComposition* c = MakeOldComposition();
  ANObjectShape* shape = new ANObjectShape(L"s");
  shape->GetShapePath()->SetRectangle(400, 300, 60, 30);
  shape->GetStrokeWidth()->track.value = 6;
  ANObject* image = MakeImage(640, 480);
  ANObject* text = new ANObject(AN_TYPE_OBJECT_TEXT);
  for (ANObject* o : {static_cast<ANObject*>(shape), image, text}) {
    ANMask* m = ANMask::CreateWithRectangle(L"m", LRectD{400, 300, 460, 330});
    m->GetFeather()->track.value = 0.5;
    m->GetExpansion()->AddKey(0, 0.3);
    m->GetExpansion()->AddKey(500, -0.6);
    ANPropertyNode::AppendChild(m, &o->GetMasks()->children);
    c->AppendObject(o);
  }
  // Effect 16's parameter 40 is a radius; other effects keep theirs.
  for (int32_t effectId : {16, 15}) {
    ANEffect* e = new ANEffect(30);
    e->effectId = effectId;
    AddNumberParam(e, 40, 0.6, 0);
    ANPropertyNode::AppendChild(e, &image->GetEffects()->children);
  }
  ConvertLegacyComposition(c);

  // Shape (f = 1): path through frame-to-units; stroke width / H.
  ANPoint v = shape->GetShapePath()->track.value[0].v;
  ExpectLegacyPoint(v, 0, 0);
  EXPECT_NEAR(shape->GetStrokeWidth()->track.value, 0.01, 1e-12);
  ANMask* m = shape->GetMasks()->First();
  ExpectLegacyPoint(m->GetPath()->track.value[0].v, 0, 0);
  EXPECT_NEAR(m->GetFeather()->track.value, 0.5 * 100 / 600 * 1.5, 1e-12);
  EXPECT_NEAR(m->GetExpansion()->track.keys->value, 0.3 * 100 / 600, 1e-12);
  EXPECT_NEAR(m->GetExpansion()->track.keys->next->value, -0.6 * 100 / 600, 1e-12);

  // Image 640 x 480 (f = 1.6): mask path through its media matrix.
  m = image->GetMasks()->First();
  ANMatrix media;
  BuildMediaMatrix(640, 480, &media);
  ANPoint corner{400, 300};
  media.TransformPoint(&corner);
  ExpectLegacyPoint(m->GetPath()->track.value[0].v, corner.x, corner.y);
  EXPECT_NEAR(m->GetFeather()->track.value, 0.5 * 100 / (600 * 1.6) * 1.5, 1e-12);
  ANEffect* blur = static_cast<ANEffect*>(image->GetEffects()->children);
  EXPECT_NEAR(static_cast<ANPropertyNumber*>(blur->children)->track.value, 0.6 * 100 / (600 * 1.6) * 1.5, 1e-12);
  EXPECT_EQ(static_cast<ANPropertyNumber*>(static_cast<ANEffect*>(blur->next)->children)->track.value, 0.6);

  // Text: expansion kept, feather with f before the text's own division.
  m = text->GetMasks()->First();
  ExpectLegacyPoint(m->GetPath()->track.value[0].v, 4, 3);
  EXPECT_EQ(m->GetExpansion()->track.keys->value, 0.3);
  EXPECT_NEAR(m->GetFeather()->track.value, 0.5 * 100 / 600 * 1.5, 1e-12);
  delete c;
}

TEST(LegacyConversion, ByteTracksMergeIntoColourKeys) {
  ANKeyTrack<double> red(0), green(0), blue(255);
  red.AddKey(0, 0);
  red.AddKey(100, 255);
  green.AddKey(50, 51);
  green.AddKey(100, 102);
  ANPropertyColor color(11, 1, ANColor{}, 0, 1, 1);
  color.AddKey(999, ANColor{1, 1, 1});
  ASSERT_TRUE(MergeByteTracksToColor(red, green, blue, &color));
  const double times[] = {0, 50, 100};
  const ANColor values[] = {{0, 0.2, 1}, {red.ValueAt(50) / 255, 0.2, 1}, {1, 0.4, 1}};
  const ANKey<ANColor>* k = color.track.keys;
  for (int i = 0; i < 3; ++i, k = k->next) {
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->time, times[i]);
    EXPECT_NEAR(k->value.red, values[i].red, 1e-12);
    EXPECT_NEAR(k->value.green, values[i].green, 1e-12);
    EXPECT_NEAR(k->value.blue, values[i].blue, 1e-12);
  }
  EXPECT_EQ(k, nullptr);

  // No keys anywhere: the constants.
  ANKeyTrack<double> r(51), g(102), b(255);
  ASSERT_TRUE(MergeByteTracksToColor(r, g, b, &color));
  EXPECT_FALSE(color.HasKeys());
  EXPECT_TRUE(color.track.value.Equals(ANColor{0.2, 0.4, 1}));
}

}  // namespace

namespace {

// Writes group 4 of a container with what write adds and hands each chunk
// of the group, read back, to load.
bool ThroughContainer(const std::function<bool(LSdfWriter&)>& write, const std::function<void(LSdfChunk&)>& load) {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  LSdfWriter w;
  const bool written = w.Open(out, 25, 4) && w.BeginGroup(4) && write(w) && w.EndChunk() && w.Close();
  out->Release();
  bool read = false;
  LMemoryReadStream* in = new LMemoryReadStream(block.data, block.length);
  LSdfReader r;
  if (written && r.Open(in, 25)) {
    for (LSdfChildIterator group(r); group.IsValid(); group.Next())
      for (LSdfChildIterator it(r, group.chunk); it.IsValid(); it.Next()) load(it.chunk);
    read = r.Close();
  }
  in->Release();
  std::free(block.data);
  return written && read;
}

// One item of an older effect list: the effect id and one older parameter
// item whose number track is a property group.
bool WriteOlderEffectItem(LSdfWriter& w, int32_t effectId, int32_t parameterId, const wchar_t* keyText) {
  return w.BeginGroup(antag::kListItem) && w.WriteInt32(antag::effect::kEffectId, effectId) &&
         w.BeginGroup(antag::effect::kParameters) && w.BeginGroup(antag::kListItem) && w.WriteInt32(137, parameterId) &&
         w.BeginGroup(antag::olderparameter::kNumberTrack) && w.WriteInt32(antag::property::kId, 0) &&
         w.WriteString(antag::property::kKeyText, keyText) && w.EndChunk() && w.EndChunk() && w.EndChunk() &&
         w.EndChunk();
}

}  // namespace

// An older effect list holding Black and White (and Sepia beside it) is
// read into effect nodes, which are saved in the current form and read back
// with the same effects and values, and each still gives its settings to
// the renderer.
TEST(LegacyConversion, OlderEffectItemsRoundTripThroughTheCurrentForm) {
  struct Expected {
    int32_t effectId;
    int32_t childId;
    double value;
  } const expected[] = {{1, 22, 40}, {2, 24, 30}};
  ANObjectDummy older(ANPoint{0.5, 0.5});
  ASSERT_TRUE(ThroughContainer(
      [](LSdfWriter& w) {
        return w.BeginGroup(antag::object::kOlderEffectItems) &&
               WriteOlderEffectItem(w, 1, 22, L"value=40.000000") && WriteOlderEffectItem(w, 2, 24, L"value=30.000000") &&
               w.EndChunk();
      },
      [&](LSdfChunk& c) { EXPECT_TRUE(LoadOlderEffectList(&older, c, nullptr)); }));
  ANObjectDummy current(ANPoint{0.5, 0.5});
  ANSaveContext context;
  ASSERT_TRUE(ThroughContainer([&](LSdfWriter& w) { return older.SaveObject(w, &context); },
                               [&](LSdfChunk& c) { current.LoadChunk(c, nullptr); }));
  for (ANObject* o : {static_cast<ANObject*>(&older), static_cast<ANObject*>(&current)}) {
    SCOPED_TRACE(o == &older ? "read from the older list" : "saved and read again");
    ANNode* e = o->GetEffects()->children;
    for (const Expected& x : expected) {
      ASSERT_NE(e, nullptr) << "effect " << x.effectId;
      ASSERT_EQ(e->type, AN_TYPE_PROPERTY_EFFECT);
      ANEffect* effect = static_cast<ANEffect*>(e);
      EXPECT_EQ(effect->effectId, x.effectId);
      EXPECT_EQ(effect->enabled, 1);
      auto* param = static_cast<ANPropertyNumber*>(ANPropertyNode::FindById(effect, x.childId));
      ASSERT_NE(param, nullptr) << "effect " << x.effectId;
      EXPECT_EQ(param->track.value, x.value);
      std::unique_ptr<ANParamNode> settings(MakeEffectSettings(effect));
      EXPECT_NE(settings, nullptr) << "effect " << x.effectId;
      e = e->next;
    }
    EXPECT_EQ(e, nullptr);
  }
}
