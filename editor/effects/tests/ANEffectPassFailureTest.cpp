// How the effect pass ends when a filter fails or the work is cancelled, and
// what the renderer draws then: a failed chain draws nothing of its layer,
// and a cancelled pass never hands back a layer as finished.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "KEffectsInstalled.h"
#include "KTestSupport.h"
#include "effects/ANColourFilters.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectSettings.h"
#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANEffectPass.h"
#include "render/ANRenderTarget.h"

namespace {

constexpr int kFailureW = 128, kFailureH = 64;
constexpr double kFailureUnit = 64;
constexpr uint32_t kFailureRed = 0xFFFF0000, kFailureBackground = 0xFF646E78;  // ARGB

// A filter whose every pull fails after pulling its upstream.
class FailingFilter : public LFrameFilter {
 public:
  explicit FailingFilter(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    PullUpstreamFrame(cancel, frame, waitMs);
    return false;
  }
};

bool MakeFailingFilter(const ANParamNode&, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                       const LImageInfo&) {
  out->Attach(new FailingFilter(upstream));
  return true;
}

bool RefuseFilter(const ANParamNode&, LFrameSourceRef*, const LFrameSourceRef&, const LImageInfo&) { return false; }

// Puts a maker in the slot of an effect id for the life of the object.
class MakerSwap {
 public:
  MakerSwap(int32_t id, ANVideoFilterMaker maker) : id_(id), previous_(SetVideoFilterMaker(id, maker)) {}
  ~MakerSwap() { SetVideoFilterMaker(id_, previous_); }

 private:
  int32_t id_;
  ANVideoFilterMaker previous_;
};

// Answers "not cancelled" to the first `clear` questions, then "cancelled";
// remembers whether it ever said so.
class CancelAfterRecording : public LNeverCancel {
 public:
  explicit CancelAfterRecording(int clear) : clear_(clear) {}
  bool IsCancelled() override {
    if (asked_++ < clear_) return false;
    said = true;
    return true;
  }
  bool said = false;

 private:
  int clear_;
  int asked_ = 0;
};

ANColor ArgbToColor(uint32_t argb) {
  return ANColor{((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0};
}

struct FailureScene {
  ANProject project;
  ANCompositionRenderer renderer{&project};
  ANRenderTarget target{AN_RENDER_GDIPLUS};
  LNeverCancel never;
  ANComposition* comp = nullptr;
  ANObjectRectangle* rect = nullptr;

  FailureScene() {
    renderer.Cache().backgroundJobs = 0;
    comp = new ANComposition(L"C", 10000, 2, 1, 30);
    comp->backgroundColor = ArgbToColor(kFailureBackground);
    project.AppendItem(comp);
    // The rectangle covers pixels (16, 8) to (80, 40).
    rect = new ANObjectRectangle(L"R", ANPoint{16 / kFailureUnit - 1, 8 / kFailureUnit - 0.5});
    rect->SetSize(64 / kFailureUnit, 32 / kFailureUnit);
    rect->GetFillColor()->track.value = ArgbToColor(kFailureRed);
    rect->GetStrokeWidth()->track.value = 0;
    rect->duration = 10000;
    comp->AppendObject(rect);
  }

  bool AddEffect(int32_t effectId) {
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(effectId));
    if (!settings) return false;
    ANEffect* effect = CreateEffectNode(settings.get(), effectId);
    if (!effect) return false;
    ANPropertyNode::AppendChild(effect, &rect->GetEffects()->children);
    return true;
  }

  bool AddMask() {
    ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 64 / kFailureUnit, 32 / kFailureUnit});
    if (!mask) return false;
    ANPropertyNode::AppendChild(mask, &rect->GetMasks()->children);
    return true;
  }

  bool Draw(LImage* out) {
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGRA32, kFailureW, kFailureH);
    if (!target.BeginFrame(header)) return false;
    ANMatrix toFrame;
    toFrame.TransformCompositionToFrame(comp->Aspect(), kFailureW, kFailureH);
    renderer.DrawCompositionFrame(never, target, comp, 0, toFrame, 0, 1.0, kFailureW, kFailureH, false);
    return target.EndFrame(out);
  }
};

// The colour at the middle of the rectangle, as ARGB.
uint32_t Middle(LImage& frame) {
  uint8_t p[4];
  std::memcpy(p, frame.GetBits() + intptr_t(24) * frame.stride0 + 4 * 48, 4);
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint32_t NegatedArgb(uint32_t argb) { return (argb & 0xFF000000) | (~argb & 0x00FFFFFF); }

using EffectPassFailureTest = ktest::KEffectsInstalledTest;

TEST_F(EffectPassFailureTest, AFailedChainDrawsNothingOfItsLayer) {
  ASSERT_TRUE(gdiplus.Started());
  struct Case {
    const char* what;
    ANVideoFilterMaker maker;  // for Negative; null keeps the real one
    bool mask;
    int jobs;
    uint32_t middle;
  } cases[] = {
      {"working filter", nullptr, false, 0, NegatedArgb(kFailureRed)},
      {"filter not available: skipped", RefuseFilter, false, 0, kFailureRed},
      {"failing filter", MakeFailingFilter, false, 0, kFailureBackground},
      {"failing filter with a mask", MakeFailingFilter, true, 0, kFailureBackground},
      {"failing filter, background jobs on", MakeFailingFilter, false, 1, kFailureBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<MakerSwap> swap;
    if (c.maker) swap.reset(new MakerSwap(AN_EFFECT_ID_NEGATIVE, c.maker));
    FailureScene scene;
    scene.renderer.Cache().backgroundJobs = uint8_t(c.jobs);
    ASSERT_TRUE(scene.AddEffect(AN_EFFECT_ID_NEGATIVE));
    if (c.mask) {
      ASSERT_TRUE(scene.AddMask());
    }
    // Twice: the second frame must not show a layer the first one left.
    for (int pass = 0; pass < 2; ++pass) {
      LImage frame;
      ASSERT_TRUE(scene.Draw(&frame));
      EXPECT_EQ(Middle(frame), c.middle) << "pass " << pass;
    }
  }
}

// Every point at which the check may say "cancelled" during a pass with
// effects and a mask: once it has, the pass answers cancelled; if it never
// did, the pass is done.
TEST_F(EffectPassFailureTest, ACancelledPassNeverAnswersDone) {
  FailureScene scene;
  // Filters of the renderer and of the effects.
  for (int32_t id : {AN_FX_NEGATIVE, AN_FX_PIXELATE, AN_FX_BLUR_SHARPEN, AN_FX_SEPIA}) {
    ASSERT_TRUE(scene.AddEffect(id)) << id;
  }
  ASSERT_TRUE(scene.AddMask());
  LImage layer;
  // A small layer keeps the number of questions (one per masked pixel) low.
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 8));
  std::memset(layer.GetBits(), 0x80, size_t(layer.stride0) * 8);
  ANMatrix toLayer;
  toLayer.Scale(16, 16);
  const LRectD bounds{0, 0, 1, 0.5};
  bool finished = false;
  for (int clear = 0; clear < 100000 && !finished; ++clear) {
    CancelAfterRecording cancel(clear);
    LImage result;
    const ANEffectPassResult r = RunObjectEffectPass(layer, cancel, &result, 0, scene.rect->GetEffects(),
                                                     scene.rect->GetMasks(), toLayer, bounds);
    if (cancel.said) {
      ASSERT_EQ(r, AN_EFFECT_PASS_CANCELLED) << "cancelled after " << clear << " questions";
      ASSERT_FALSE(ApplyObjectEffectsAndMasks(layer, cancel, &result, 0, scene.rect->GetEffects(),
                                              scene.rect->GetMasks(), toLayer, bounds));
    } else {
      ASSERT_EQ(r, AN_EFFECT_PASS_DONE) << clear;
      finished = true;
    }
  }
  EXPECT_TRUE(finished);

  LImage result;
  EXPECT_EQ(RunObjectEffectPass(layer, scene.never, &result, 0, nullptr, nullptr, toLayer, bounds),
            AN_EFFECT_PASS_NOTHING);
  MakerSwap failing(AN_EFFECT_ID_NEGATIVE, MakeFailingFilter);
  EXPECT_EQ(RunObjectEffectPass(layer, scene.never, &result, 0, scene.rect->GetEffects(), nullptr, toLayer, bounds),
            AN_EFFECT_PASS_FAILED);
}

}  // namespace
