// Objects with effects drawn through the composition renderer: the effect
// chain built from the object's nodes changes its layer's pixels.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ANColourExpected.h"
#include "KEffectsInstalled.h"
#include "KTestSupport.h"
#include "effects/ANColourFilters.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectSettings.h"
#include "effects/ANEffectsServices.h"
#include "effects/ANLightSettings.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANEffectParam.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderTarget.h"

namespace {

// 128 x 64 frames of a 2:1 composition: one unit is 64 pixels.
constexpr int kGraphW = 128, kGraphH = 64;
constexpr double kGraphUnit = 64;

struct Bgra {
  uint8_t b, g, r, a;
};

// The layer colour: opaque red, the first input pixel of the colour tables.
constexpr Bgra kGraphRed{0, 0, 255, 255};
constexpr Bgra kGraphBackground{120, 110, 100, 255};

const uint8_t* TableRow(const char* effect, double amount) {
  for (const colour_reference::Case& c : colour_reference::kCases)
    if (std::string(c.effect) == effect && c.args[0] == amount) return c.expected[0];
  return nullptr;
}

Bgra FromTable(const char* effect) {
  const uint8_t* p = TableRow(effect, 100.0);
  return p ? Bgra{p[0], p[1], p[2], p[3]} : Bgra{0, 0, 0, 0};
}

// Full negative of an opaque pixel: every channel c becomes 255 - c.
Bgra NegatedBgra(Bgra p) { return Bgra{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r), p.a}; }

ANColor BgraToColor(Bgra c) { return ANColor{c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

struct GraphScene {
  ANProject project;
  ANCompositionRenderer renderer{&project};
  ANRenderTarget target{AN_RENDER_GDIPLUS};
  LNeverCancel never;
  ANComposition* comp = nullptr;
  ANObject* rect = nullptr;

  GraphScene() {
    renderer.Cache().backgroundJobs = 0;
    comp = new ANComposition(L"C", 10000, 2, 1, 30);
    comp->backgroundColor = BgraToColor(kGraphBackground);
    project.AppendItem(comp);
    // The rectangle covers pixels (16, 8) to (80, 40).
    ANObjectRectangle* r = new ANObjectRectangle(L"R", ANPoint{16 / kGraphUnit - 1, 8 / kGraphUnit - 0.5});
    r->SetSize(64 / kGraphUnit, 32 / kGraphUnit);
    r->GetFillColor()->track.value = BgraToColor(kGraphRed);
    r->GetStrokeWidth()->track.value = 0;
    r->duration = 10000;
    comp->AppendObject(r);
    rect = r;
  }

  ANEffect* AddEffect(int32_t effectId, double amount, bool enabled = true) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(effectId));
    if (!settings) return nullptr;
    static_cast<ANEffectParam*>(settings.get())->track.value = amount;
    ANEffect* effect = CreateEffectNode(settings.get(), effectId);
    if (!effect) return nullptr;
    effect->enabled = enabled ? 1 : 0;
    ANPropertyNode::AppendChild(effect, &rect->GetEffects()->children);
    return effect;
  }

  bool Draw(LImage* out) {
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, kGraphW, kGraphH);
    if (!target.BeginFrame(header)) return false;
    ANMatrix toFrame;
    toFrame.TransformCompositionToFrame(comp->Aspect(), kGraphW, kGraphH);
    renderer.DrawCompositionFrame(never, target, comp, 0, toFrame, 0, 1.0, kGraphW, kGraphH, false);
    return target.EndFrame(out);
  }
};

Bgra GraphPixelAt(LImage& frame, int x, int y) {
  Bgra p;
  memcpy(&p, frame.GetBits() + intptr_t(y) * frame.stride0 + 4 * x, 4);
  return p;
}

// Largest channel difference inside the rectangle (one pixel in from its
// edges) from inside, and outside it from the background.
int Difference(LImage& frame, Bgra inside) {
  if (!frame.IsValid() || frame.width != kGraphW || frame.height != kGraphH || !frame.GetBits()) return 256;
  int worst = 0;
  for (int y = 0; y < kGraphH; ++y)
    for (int x = 0; x < kGraphW; ++x) {
      const bool in = x >= 17 && x < 79 && y >= 9 && y < 39;
      const bool out = x < 15 || x > 80 || y < 7 || y > 40;
      if (!in && !out) continue;
      const Bgra want = in ? inside : kGraphBackground;
      const Bgra got = GraphPixelAt(frame, x, y);
      const int d[4] = {got.b - want.b, got.g - want.g, got.r - want.r, got.a - want.a};
      for (int v : d) worst = std::max(worst, std::abs(v));
    }
  return worst;
}

using EffectGraphRenderTest = ktest::KEffectsInstalledTest;

TEST_F(EffectGraphRenderTest, ColourEffectsChangeTheLayer) {
  ASSERT_TRUE(gdiplus.Started());
  // Black and White at full strength: every channel becomes the grey
  // (25 B + 155 G + 76 R) >> 8.
  const uint8_t grey = uint8_t((25 * kGraphRed.b + 155 * kGraphRed.g + 76 * kGraphRed.r) >> 8);
  struct Case {
    const char* what;
    std::vector<int32_t> effects;  // each at 100
    std::vector<bool> enabled;
    Bgra inside;
  } cases[] = {
      {"black and white", {AN_EFFECT_ID_BLACK_AND_WHITE}, {true}, Bgra{grey, grey, grey, 255}},
      {"sepia", {AN_EFFECT_ID_SEPIA}, {true}, FromTable("Sepia")},
      {"negative", {AN_EFFECT_ID_NEGATIVE}, {true}, FromTable("Negative")},
      {"disabled", {AN_EFFECT_ID_NEGATIVE}, {false}, kGraphRed},
      {"disabled before enabled", {AN_EFFECT_ID_NEGATIVE, AN_EFFECT_ID_SEPIA}, {false, true}, FromTable("Sepia")},
      // Chains apply in list order: the two orders give different colours.
      {"sepia then negative",
       {AN_EFFECT_ID_SEPIA, AN_EFFECT_ID_NEGATIVE},
       {true, true},
       NegatedBgra(FromTable("Sepia"))},
      {"negative then sepia", {AN_EFFECT_ID_NEGATIVE, AN_EFFECT_ID_SEPIA}, {true, true}, Bgra{120, 183, 198, 255}},
  };
  ASSERT_EQ(FromTable("BlackAndWhite").r, grey);  // the table agrees with the formula
  for (const Case& c : cases) {
    GraphScene scene;
    for (size_t i = 0; i < c.effects.size(); ++i) ASSERT_NE(scene.AddEffect(c.effects[i], 100, c.enabled[i]), nullptr);
    LImage frame;
    ASSERT_TRUE(scene.Draw(&frame)) << c.what;
    EXPECT_LE(Difference(frame, c.inside), 1) << c.what;
  }
}

TEST_F(EffectGraphRenderTest, EffectsWithoutAFilterAreSkipped) {
  ASSERT_TRUE(gdiplus.Started());
  // Without its filter maker Black and White builds nothing: alone it leaves
  // the layer as it is, and the Negative after it still applies.
  const ANVideoFilterMaker maker = SetVideoFilterMaker(AN_EFFECT_ID_BLACK_AND_WHITE, nullptr);
  for (bool withNegative : {false, true}) {
    GraphScene scene;
    ASSERT_NE(scene.AddEffect(AN_EFFECT_ID_BLACK_AND_WHITE, 100), nullptr);
    if (withNegative) {
      ASSERT_NE(scene.AddEffect(AN_EFFECT_ID_NEGATIVE, 100), nullptr);
    }
    LImage frame;
    ASSERT_TRUE(scene.Draw(&frame));
    EXPECT_LE(Difference(frame, withNegative ? NegatedBgra(kGraphRed) : kGraphRed), 1) << withNegative;
  }
  SetVideoFilterMaker(AN_EFFECT_ID_BLACK_AND_WHITE, maker);
}

TEST_F(EffectGraphRenderTest, GreenScreenKeysOutTheLayerOfItsColour) {
  ASSERT_TRUE(gdiplus.Started());
  // Keyed on the layer's own red the rectangle disappears; keyed on green it stays.
  struct Case {
    double r, g;
    Bgra inside;
  } cases[] = {{255, 0, kGraphBackground}, {0, 255, kGraphRed}};
  for (const Case& c : cases) {
    GraphScene scene;
    ANGreenScreenSettings key;
    key.r.track.value = c.r;
    key.g.track.value = c.g;
    ANEffect* effect = CreateEffectNode(&key, AN_FX_GREEN_SCREEN);
    ASSERT_NE(effect, nullptr);
    ANPropertyNode::AppendChild(effect, &scene.rect->GetEffects()->children);
    LImage frame;
    ASSERT_TRUE(scene.Draw(&frame));
    EXPECT_LE(Difference(frame, c.inside), 1) << c.r;
  }
}

}  // namespace
