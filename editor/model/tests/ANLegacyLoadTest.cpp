#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANProject.h"
#include "model/ANModelHooks.h"
#include "model/ANParamNode.h"
#include "model/ANProjectFile.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderTarget.h"
#include "ui/draw/LGraphicsPath.h"

// The files in tests/data are written by make_legacy_fixtures.py: an 800 x
// 600 composition "Scene" whose objects were placed in pixels.
namespace {

constexpr double kLoadHeight = 600;

int LoadFixture(const wchar_t* name, ANProject* project, std::wstring* error = nullptr) {
  LNeverCancel never;
  ANProjectFile file;
  const int result = file.Load(&never, ktest::DataPath(name).c_str(), project, nullptr, nullptr);
  if (error) *error = file.ErrorText();
  return result;
}

ANComposition* FindComposition(ANProject& p, const wchar_t* name) {
  for (ANMediaItem* i = p.items; i; i = i->NextItem())
    if (i->type == AN_TYPE_MEDIA_COMPOSITION && std::wstring(i->name) == name) return static_cast<ANComposition*>(i);
  return nullptr;
}

ANObject* FindLoadedObject(ANComposition* c, const wchar_t* name) {
  for (ANObject* o = c ? c->FirstObject() : nullptr; o; o = o->NextObject())
    if (std::wstring(o->name) == name) return o;
  return nullptr;
}

void ExpectLoadedPoint(const ANPoint& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

// What both versions hold: the image (640 x 480, f = 1.6) by an older media
// reference with its mask, radius and effect lists, its child shape and a
// dummy.
void ExpectSharedContent(ANProject& p) {
  ANComposition* scene = FindComposition(p, L"Scene");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(p.active, scene);
  EXPECT_EQ(scene->aspectNumerator, 4);
  EXPECT_EQ(scene->aspectDenominator, 3);
  EXPECT_EQ(scene->viewZoom, 1.0);
  EXPECT_EQ(scene->viewOffsetX, 0.0);
  EXPECT_EQ(scene->viewOffsetY, 0.0);
  for (ANMediaItem* i = p.items; i; i = i->NextItem())
    EXPECT_EQ(i->type, AN_TYPE_MEDIA_COMPOSITION) << "the older media list is not part of the project";

  ANObject* image = FindLoadedObject(scene, L"photo");
  ASSERT_NE(image, nullptr);
  ANMediaItem* item = image->GetMediaItem();
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(static_cast<ANMediaFile*>(item)->path, L"C:\\media\\photo.png");
  EXPECT_EQ(item->format.frameFormat.width, 640);
  ANTransform* t = image->GetTransform();
  ExpectLoadedPoint(t->GetPosition()->track.value, -1.0 / 3, 0.25);
  ExpectLoadedPoint(t->GetAnchor()->track.value, 0, 0);
  ExpectLoadedPoint(t->GetScale()->track.value, 0.8, 0.8);
  ANMask* mask = image->GetMasks()->First();
  ASSERT_NE(mask, nullptr);
  ExpectLoadedPoint(mask->GetPath()->track.value[0].v, -1.0 / 3, -0.25);
  EXPECT_NEAR(mask->GetFeather()->track.value, 0.5 * 100 / (kLoadHeight * 1.6) * 1.5, 1e-12);
  EXPECT_NEAR(mask->GetExpansion()->track.value, 0.3 * 100 / (kLoadHeight * 1.6), 1e-12);

  // Effects: the radius effect of the current list, then the chain's effects
  // with their settings (the first selected), then the items' effects (the
  // one-parameter effect selected, with its keys). Blur radii are converted
  // like the current list's.
  const double radiusScale = 100 / (kLoadHeight * 1.6) * 1.5;
  struct Expected {
    int32_t effectId;
    uint8_t selected;
    int32_t childId;
    double value;
  } expected[] = {{16, 0, 40, 0.6 * radiusScale}, {16, 1, 40, 30 * radiusScale}, {1, 0, 22, 40},
                  {1, 1, 22, 12}, {16, 0, 40, 5 * radiusScale}};
  ANNode* e = image->GetEffects()->children;
  for (const Expected& x : expected) {
    ASSERT_NE(e, nullptr);
    ANEffect* effect = static_cast<ANEffect*>(e);
    EXPECT_EQ(effect->effectId, x.effectId);
    EXPECT_EQ(effect->selected, x.selected);
    auto* param = static_cast<ANPropertyNumber*>(ANPropertyNode::FindById(effect, x.childId));
    ASSERT_NE(param, nullptr);
    EXPECT_NEAR(param->track.value, x.value, 1e-12);
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);
  ANEffect* fromItems = static_cast<ANEffect*>(image->GetEffects()->children->next->next->next);
  auto* param = static_cast<ANPropertyNumber*>(fromItems->children);
  ASSERT_TRUE(param->HasKeys());
  EXPECT_EQ(param->track.keys->value, 12.0);
  EXPECT_EQ(param->track.LastKey()->value, 80.0);
  EXPECT_EQ(param->track.LastKey()->time, 2000.0);

  ANObject* shape = FindLoadedObject(scene, L"box");
  ASSERT_NE(shape, nullptr);
  ANTransform* st = shape->GetTransform();
  EXPECT_EQ(st->parent, t);
  ExpectLoadedPoint(st->GetPosition()->track.value, 0, 0);  // the image's centre
  ExpectLoadedPoint(st->GetScale()->track.value, 1 / 1.6, 1 / 1.6);
  ExpectLoadedPoint(shape->GetShapePath()->track.value[0].v, 0, 0);

  ANObject* dummy = FindLoadedObject(scene, L"Parent");
  ASSERT_NE(dummy, nullptr);
  ExpectLoadedPoint(dummy->GetTransform()->GetPosition()->track.value, (60 - 400) / kLoadHeight,
                    (30 - 300) / kLoadHeight);
}

TEST(LegacyProjectFile, Version1) {
  ANProject p;
  ASSERT_EQ(LoadFixture(L"legacy-v1.apj", &p), 0);
  ExpectSharedContent(p);
  EXPECT_GE(GetNodeIdCounter(), 40u);
  // The stroke stays (78 is 1) and its width keys become units.
  ANPropertyNumber* width = FindLoadedObject(FindComposition(p, L"Scene"), L"box")->GetStrokeWidth();
  ASSERT_TRUE(width->HasKeys());
  EXPECT_NEAR(width->track.keys->value, 6 / kLoadHeight, 1e-12);
  EXPECT_NEAR(width->track.LastKey()->value, 12 / kLoadHeight, 1e-12);
}

TEST(LegacyProjectFile, Version2) {
  ANProject p;
  ASSERT_EQ(LoadFixture(L"legacy-v2.apj", &p), 0);
  ExpectSharedContent(p);
  ANComposition* scene = FindComposition(p, L"Scene");
  ANComposition* inner = FindComposition(p, L"Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->aspectNumerator, 2);
  EXPECT_EQ(inner->aspectDenominator, 1);

  // The stroke switched off (78 is 0): no width, no keys.
  ANPropertyNumber* width = FindLoadedObject(scene, L"box")->GetStrokeWidth();
  EXPECT_FALSE(width->HasKeys());
  EXPECT_EQ(width->track.value, 0.0);

  // Text: content in hundredths, f = 1 / (H x 0.01); the outline switched
  // off (95 is 0): no width, no keys.
  ANObject* text = nullptr;
  for (ANObject* o = scene->FirstObject(); o; o = o->NextObject())
    if (o->type == AN_TYPE_OBJECT_TEXT) text = o;
  ASSERT_NE(text, nullptr);
  ExpectLoadedPoint(text->GetTransform()->GetPosition()->track.value, 0, -1.0 / 3);
  ExpectLoadedPoint(text->GetTransform()->GetAnchor()->track.value, 0.5, 0.2);
  ExpectLoadedPoint(text->GetTransform()->GetScale()->track.value, 100 / kLoadHeight, 100 / kLoadHeight);
  EXPECT_FALSE(text->GetStrokeWidth()->HasKeys());
  EXPECT_EQ(text->GetStrokeWidth()->track.value, 0.0);

  // The nested 400 x 200 composition: box 1 x 0.5, f = 2/3.
  ANObject* nested = FindLoadedObject(scene, L"inner");
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->type, AN_TYPE_OBJECT_COMPOSITION);
  EXPECT_EQ(static_cast<ANObjectComposition*>(nested)->composition, inner);
  ExpectLoadedPoint(nested->GetTransform()->GetAnchor()->track.value, 0, 0);
  ExpectLoadedPoint(nested->GetTransform()->GetScale()->track.value, 2.0 / 3, 2.0 / 3);
}

// The older media list is gone after the load, and so are its saved
// addresses: nothing that resolves references later can reach its items.
TEST(LegacyProjectFile, OlderMediaListLeavesNoReferences) {
  LNeverCancel never;
  ANProjectFile file;
  ANProject p;
  ASSERT_EQ(file.Load(&never, ktest::DataPath(L"legacy-v1.apj").c_str(), &p, nullptr, nullptr), 0);
  EXPECT_EQ(file.ResolveObjectRef(0x5000), nullptr);  // the older image item
  EXPECT_EQ(file.ResolveObjectRef(0x6000), FindComposition(p, L"Scene"));
}

// Lists and references that do not add up load what they name and nothing
// more.
TEST(LegacyProjectFile, DamagedEffectListsAndReferences) {
  ANProject p;
  ASSERT_EQ(LoadFixture(L"legacy-damaged-lists.apj", &p), 0);
  ANComposition* scene = FindComposition(p, L"Scene");
  ANObject* first = FindLoadedObject(scene, L"first");
  ANObject* second = FindLoadedObject(scene, L"second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // 74 naming a composition or nothing gives no embedded item.
  EXPECT_EQ(first->GetMediaItem(), nullptr);
  EXPECT_EQ(second->GetMediaItem(), nullptr);

  // The chain's one real entry, not selected (index 5 names no effect); the
  // item whose parameters came before its id keeps the defaults; the next
  // takes its bare key text and ignores the surplus items; the unknown
  // effect and the stray group add nothing.
  struct Expected {
    uint8_t selected;
    double value;
  };
  const Expected expected[] = {{0, 100}, {0, 100}, {0, 7}};
  ANNode* e = first->GetEffects()->children;
  for (const Expected& x : expected) {
    ASSERT_NE(e, nullptr);
    ANEffect* effect = static_cast<ANEffect*>(e);
    EXPECT_EQ(effect->effectId, 1);
    EXPECT_EQ(effect->selected, x.selected);
    ASSERT_NE(effect->children, nullptr);
    EXPECT_EQ(static_cast<ANPropertyNumber*>(effect->children)->track.value, x.value);
    EXPECT_EQ(effect->children->next, nullptr);
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);
}

// Parents that form a loop are refused like in current files.
TEST(LegacyProjectFile, ParentLoopIsRefused) {
  ANProject p;
  std::wstring error;
  EXPECT_EQ(LoadFixture(L"legacy-parent-loop.apj", &p, &error), 2);
  EXPECT_NE(error.find(L"through its parents"), std::wstring::npos) << error;
}

namespace {

// The middle pixel (B, G, R) of a 160 x 120 frame of the composition at 0 ms.
bool MiddlePixel(ANProject& p, ANComposition* c, uint8_t bgr[3]) {
  constexpr int kW = 160, kH = 120;
  ANCompositionRenderer renderer(&p);
  renderer.Cache().backgroundJobs = 0;
  ANRenderTarget target(AN_RENDER_GDIPLUS);
  LNeverCancel never;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, kW, kH);
  if (!target.BeginFrame(header)) return false;
  ANMatrix toFrame;
  toFrame.TransformCompositionToFrame(c->Aspect(), kW, kH);
  renderer.DrawCompositionFrame(never, target, c, 0, toFrame, 0, 1.0, kW, kH, false);
  LImage frame;
  if (!target.EndFrame(&frame) || !frame.GetBits()) return false;
  const uint8_t* px = frame.GetBits() + (kH / 2) * frame.stride0 + 4 * (kW / 2);
  for (int i = 0; i < 3; ++i) bgr[i] = px[i];
  return true;
}

// The box of legacy-effect-items.apj: its older effect list as the older
// program wrote it (each item with the node's own header before the effect
// id, enabled bytes, and every parameter as a whole property group) comes
// in whole, gives the renderer its settings, and draws the red box grey;
// the same holds once the project is saved in the current form and read
// again.
void ExpectOlderEffectItems(ANProject& p) {
  ANComposition* scene = FindComposition(p, L"Scene");
  ANObject* box = FindLoadedObject(scene, L"box");
  ASSERT_NE(box, nullptr);
  struct Expected {
    int32_t effectId, nodeId, childId;
    double value;
    uint8_t selected, enabled;
  } const expected[] = {{1, 21, 22, 100, 1, 1}, {2, 23, 24, 30, 0, 0}};
  ANNode* e = box->GetEffects()->children;
  for (const Expected& x : expected) {
    SCOPED_TRACE(testing::Message() << "effect " << x.effectId);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->type, AN_TYPE_PROPERTY_EFFECT);
    ANEffect* effect = static_cast<ANEffect*>(e);
    EXPECT_EQ(effect->effectId, x.effectId);
    EXPECT_EQ(effect->id, x.nodeId);
    EXPECT_EQ(effect->selected, x.selected);
    EXPECT_EQ(effect->enabled, x.enabled);
    ANPropertyNode* child = ANPropertyNode::FindById(effect, x.childId);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->type, AN_TYPE_PROPERTY_NUMBER);
    EXPECT_EQ(static_cast<ANPropertyNumber*>(child)->track.value, x.value);
    EXPECT_EQ(ANPropertyNode::FindById(box, x.childId), child);
    std::unique_ptr<ANParamNode> settings(MakeEffectSettings(effect));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->kind, x.effectId);
    EXPECT_TRUE(settings->IsActive());
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);

  // Red (0, 0, 255) at intensity 100 is (75, 75, 75); Sepia is off.
  uint8_t bgr[3] = {};
  ASSERT_TRUE(MiddlePixel(p, scene, bgr));
  EXPECT_NEAR(bgr[0], 75, 2);
  EXPECT_NEAR(bgr[1], 75, 2);
  EXPECT_NEAR(bgr[2], 75, 2);
}

}  // namespace

TEST(LegacyProjectFile, OlderEffectItemsAsTheOlderProgramWroteThem) {
  ANProject p;
  ASSERT_EQ(LoadFixture(L"legacy-effect-items.apj", &p), 0);
  {
    SCOPED_TRACE("read from the older file");
    ExpectOlderEffectItems(p);
  }
  ktest::TempDir dir;
  ANProjectFile file;
  ASSERT_TRUE(file.Save(dir.File(L"current.apj").c_str(), &p, nullptr, false)) << file.ErrorText();
  ANProject again;
  LNeverCancel never;
  ANProjectFile reader;
  ASSERT_EQ(reader.Load(&never, dir.File(L"current.apj").c_str(), &again, nullptr, nullptr), 0);
  SCOPED_TRACE("saved in the current form and read again");
  ExpectOlderEffectItems(again);
}

// Every damaged copy of a version 2 file loads, or fails cleanly: 2, an error
// text, and the caller's project untouched. Every prefix fails.
TEST(LegacyProjectFile, DamagedFilesFailCleanly) {
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"legacy-v2.apj"), &good));
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"damaged.apj");
  size_t inputs = 0;  // the first are read from a file, the rest from memory
  auto read = [&](const std::string& bytes) {
    const bool onFile = inputs++ < ktest::kInputsOnFile;
    if (onFile && !ktest::OverwriteFileBytes(path, bytes)) {
      ADD_FAILURE() << "can't write the damaged file";
      return ktest::ReadOutcome::kRefused;
    }
    ANProject p;
    p.AppendItem(new ANComposition(L"Kept", 1000, 16, 9, 30));
    LNeverCancel never;
    ANProjectFile file;
    LMemoryReadStream* memory = onFile ? nullptr : new LMemoryReadStream(bytes.data(), bytes.size());
    const int result = onFile ? file.Load(&never, path.c_str(), &p, nullptr, nullptr)
                              : file.LoadFromStream(&never, memory, path.c_str(), &p, nullptr, nullptr);
    if (memory) memory->Release();
    if (result == 0) return ktest::ReadOutcome::kAccepted;
    EXPECT_EQ(result, 2);
    EXPECT_STRNE(file.ErrorText(), L"");
    if (p.items) {
      EXPECT_STREQ(p.items->name, L"Kept");
    } else {
      ADD_FAILURE() << "the caller's project lost its items";
    }
    return ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "legacy-v2";
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\legacy-v2"), "legacy-v2", read);
}

}  // namespace

// A damaged project's mask (legacy-huge-mask.apj: a circle a hundred
// million frames around the frame, an expansion and a feather far past
// their ranges) costs what the picture does: its outline is flattened within
// the picture grown by its diagonal, in no more points than the picture
// allows (it took seconds and hundreds of megabytes), and the picture comes
// out covered, as the circle says.
TEST(LegacyProjectFile, DamagedMaskCostsWhatThePictureDoes) {
  ANProject p;
  ASSERT_EQ(LoadFixture(L"legacy-huge-mask.apj", &p), 0);
  ANObject* masked = FindLoadedObject(FindComposition(p, L"Scene"), L"masked");
  ASSERT_NE(masked, nullptr);
  ANMask* mask = masked->GetMasks()->First();
  ASSERT_NE(mask, nullptr);
  ASSERT_GT(mask->GetExpansion()->track.value, 1e200);  // past its range, converted from pixels

  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  ANMatrix toPixels;
  toPixels.Scale(60, 60);
  LGraphicsPath path, fill, band;
  mask->GetPath()->MakeGraphicsPath(&path, 0);
  const double reach = 0.5 * 60 * std::sqrt(2.0);  // the expansion at its largest, 100
  ASSERT_TRUE(BoundMaskOutline(path, toPixels, 80, 60, reach, &fill, &band));
  EXPECT_LE(size_t(fill.GetPointCount()), 2 * MaskOutlineSplitLimit(80, 60));
  EXPECT_LE(size_t(band.GetPointCount()), 2 * MaskOutlineSplitLimit(80, 60));

  LImage target;
  ASSERT_TRUE(target.Allocate(L_PIXEL_FORMAT_BGRA32, 80, 60));
  LNeverCancel never;
  ASSERT_TRUE(mask->Render(never, &target, toPixels, 0, 0.01));
  for (int y = 0; y < 60; y += 7)
    for (int x = 0; x < 80; x += 7) {
      const uint8_t* px = target.GetBits() + intptr_t(y) * target.stride0 + x * 4;
      EXPECT_EQ(px[0] + px[1] + px[2] + px[3], 4 * 255) << x << ", " << y;
    }
}
