// A project whose objects of every kind carry effects is saved, loaded back
// and drawn before and after: the effect nodes come back equal and the
// frames are the same pixel for pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "model/ANEffectParam.h"
#include "model/ANKeyText.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANPropertyTree.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderTarget.h"
#include "render/ANTextOutline.h"

namespace {

constexpr int kRoundTripW = 128, kRoundTripH = 64;
// Frame pixels per composition unit: 128 x 64 pixels are the 2 x 1 units both compositions are
// made with.
constexpr double kRoundTripUnit = 64;
// NaN never equals itself, so this marker has to be tested with isnan, not with ==.
constexpr double kDefault = NAN;

// The project effects that objects carry here, each with the value of its
// one number (kDefault: the effect's defaults): every video effect a project
// can hold.
// Noise and Raindrops draw new grain and new drops for every chain they are
// built in, so two renders of them never agree: they are saved and loaded
// switched off.
struct EffectUse {
  int32_t id;
  double value;
  // Set for effects whose nodes are added switched off. They still count in the saved and loaded
  // lists but leave the frames repeatable.
  bool random = false;
};
const EffectUse kEffects[] = {
    {AN_FX_BLACK_AND_WHITE, 60},
    {AN_FX_SEPIA, 40},
    {AN_FX_NEGATIVE, 30},
    {AN_FX_POSTERIZE, 50},
    {AN_FX_PIXELATE, 0.2},
    {AN_FX_BLUR_SHARPEN, 0.3},
    {AN_FX_SATURATION, 70},
    {AN_FX_TEMPERATURE, -40},
    {AN_FX_HUE, 40},
    // The effects of several parameters, at their defaults.
    {AN_FX_NOISE, kDefault, true},
    {AN_FX_COLOR_ADJUSTMENTS, kDefault},
    {AN_FX_RAINDROPS, kDefault, true},
    {AN_FX_GREEN_SCREEN, kDefault},
    {AN_FX_TINT, kDefault},
    {AN_FX_TWO_TONE, kDefault},
    {AN_FX_TILES, kDefault},
    {AN_FX_EDGE_DETECTION, 20},
    // The particle effects.
    {AN_FX_BALLOONS, kDefault},
    {AN_FX_SNOWFLAKES, kDefault},
    {AN_FX_SNOW, kDefault},
    {AN_FX_PIXIE_DUST, kDefault},
    {AN_FX_FIREWORKS, kDefault},
    {AN_FX_PETALS, kDefault},
    {AN_FX_STARS, kDefault},
    {AN_FX_FIRE, kDefault},
};
constexpr int kEffectCount = int(sizeof(kEffects) / sizeof(kEffects[0]));

// Units have their origin in the middle of the frame: pixel (0, 0) becomes (-1, -0.5) and pixel
// (64, 32) becomes (0, 0).
ANPoint PixelToUnits(double x, double y) { return ANPoint{x / kRoundTripUnit - 1, y / kRoundTripUnit - 0.5}; }

// Every effect of the table, in the table's order turned by `turn`, so that
// the objects carry them in different orders.
bool AddEffects(ANObject* object, int turn) {
  for (int i = 0; i < kEffectCount; ++i) {
    // With turn 3 the list starts at entry 3, posterize, and wraps round to end with entry 2,
    // negative. Each object thus gets the whole table once.
    const EffectUse& use = kEffects[(i + turn) % kEffectCount];
    std::unique_ptr<ANParamNode> settings(CreateEffectSettings(use.id));
    if (!settings) return false;
    if (!std::isnan(use.value)) {
      // A table entry with a number needs settings that are themselves a single ANEffectParam.
      // Giving a number to an effect of several parameters fails here and so fails the build of
      // the project.
      ANEffectParam* number = dynamic_cast<ANEffectParam*>(settings.get());
      if (!number) return false;
      number->track.value = use.value;
    }
    // The settings object is freed at the end of each pass, while the node lives on in the
    // object's list, so the node has to stand on its own from here.
    ANEffect* effect = CreateEffectNode(settings.get(), use.id);
    if (!effect) return false;
    if (use.random) effect->enabled = 0;
    ANPropertyNode::AppendChild(effect, &object->GetEffects()->children);
  }
  return true;
}

// Puts an object into a composition and gives it the effects, starting at entry turn. Null is
// accepted and reported as a failure, so callers can pass on the result of CreateObject directly.
// The span of 0 to 10000 covers the whole composition, and with it the time that Draw uses.
bool Place(ANComposition* comp, ANObject* object, const wchar_t* name, int turn) {
  if (!object) return false;
  object->SetName(name);
  object->start = 0;
  object->duration = 10000;
  comp->AppendObject(object);
  return AddEffects(object, turn);
}

// Position and size are given in frame pixels and converted to units. The stroke width is 0, so
// only the fill is drawn.
ANObjectRectangle* Box(const wchar_t* name, double x, double y, double w, double h, ANColor colour) {
  ANObjectRectangle* r = new ANObjectRectangle(name, PixelToUnits(x, y));
  r->SetSize(w / kRoundTripUnit, h / kRoundTripUnit);
  r->GetFillColor()->track.value = colour;
  r->GetStrokeWidth()->track.value = 0;
  return r;
}

// Objects of every kind: shapes (rectangle, ellipse), text, picture, video
// (drawn by a stand-in until media input exists), sound, null object and a
// nested composition whose own object carries effects too.
bool BuildProject(ANProject* project, const std::wstring& picturePath, std::string* why) {
  ANComposition* main = new ANComposition(L"Main", 10000, 2, 1, 30);
  ANComposition* inner = new ANComposition(L"Inner", 10000, 2, 1, 30);
  main->backgroundColor = ANColor{0.4, 0.45, 0.5};
  inner->backgroundColor = ANColor{0.9, 0.8, 0.1};
  ANMediaImage* picture = new ANMediaImage(picturePath.c_str(), 16, 8);
  ANMediaVideo* video = new ANMediaVideo(L"C:\\media\\clip.avi", 64, 32, 7000);
  ANMediaSound* sound = new ANMediaSound(L"C:\\media\\song.wav", 44100, 1, 44100 * 3);
  project->AppendItem(main);
  project->AppendItem(inner);
  project->AppendItem(picture);
  project->AppendItem(video);
  project->AppendItem(sound);
  project->SetActiveComposition(main);

  // Grows by one with each placed object, even after a failure, so the nine objects start at
  // entries 0 to 8 and no two have the same effect order.
  int turn = 0;
  const auto place = [&](ANComposition* c, ANObject* o, const wchar_t* name) {
    // Failures are gathered instead of stopping at the first, so one run names every object that
    // could not be placed.
    if (!Place(c, o, name, turn++)) *why += "cannot place " + std::string(name, name + wcslen(name)) + "; ";
  };
  place(main, Box(L"Box", 4, 4, 40, 24, ANColor{0.9, 0.2, 0.1}), L"Box");
  ANObjectEllipse* ball = new ANObjectEllipse(L"Ball", PixelToUnits(60, 30));
  ball->SetSize(24 / kRoundTripUnit, 24 / kRoundTripUnit);
  ball->GetFillColor()->track.value = ANColor{0.1, 0.7, 0.3};
  ball->GetStrokeWidth()->track.value = 0;
  place(main, ball, L"Ball");
  ANObjectText* text = new ANObjectText(L"Title", PixelToUnits(4, 30));
  wcscpy(text->font.face, L"DejaVu Sans");
  text->font.size = 60;
  RichTextFromUtf8("Ab", &text->GetText()->track.value);
  text->GetTextColor()->track.value = ANColor{1, 1, 0};
  place(main, text, L"Title");
  ANObject* image = picture->CreateObject();
  // A null object is not an error yet: place() below reports it by name.
  if (image) {
    // 2 frame pixels per picture pixel, centred at (100, 16).
    const double s = 2 * 1280 / kRoundTripUnit;
    // The scale is 2 * 1280 / 64 = 40. The 16 x 8 picture then covers 32 x 16 frame pixels, from x
    // 84 to 116 and y 8 to 24.
    image->GetTransform()->GetScale()->track.value = ANPoint{s, s};
    image->GetTransform()->GetPosition()->track.value = PixelToUnits(100, 16);
  }
  place(main, image, L"Picture");
  place(main, video->CreateObject(), L"Clip");
  place(main, sound->CreateObject(), L"Song");
  place(main, new ANObjectDummy(PixelToUnits(64, 32)), L"Null");
  place(inner, Box(L"Inner box", 32, 16, 64, 32, ANColor{0.2, 0.3, 0.9}), L"Inner box");
  ANObjectComposition* nested = new ANObjectComposition(inner);
  // A quarter of the 2 x 1 inner composition is 0.5 x 0.25 units, or 32 x 16 frame pixels.
  nested->GetTransform()->GetScale()->track.value = ANPoint{0.25, 0.25};
  nested->GetTransform()->GetPosition()->track.value = PixelToUnits(96, 48);
  place(main, nested, L"Nested");
  return why->empty();
}

// Writes an opaque 16 x 8 gradient in which no two pixels are alike, so a moved or mirrored
// picture would change the frame. The file has to exist before the project is drawn.
bool WritePicture(const std::wstring& path) {
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 8) || !picture.GetBits()) return false;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // Rows are stride0 bytes apart, which need not equal 16 * 4.
      uint8_t* p = picture.GetBits() + y * picture.stride0 + 4 * x;
      // Bytes are in the order blue, green, red, alpha. The largest products are 240, 224 and 120,
      // so nothing wraps in a byte.
      p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 32), p[2] = uint8_t(255 - x * 8), p[3] = 255;
    }
  return LImage::SaveFile(picture, path.c_str());
}

// Looks a composition up by name, since the loaded project has objects of its own and pointers
// from the first project cannot be used in it. The type is checked before the cast; null means
// there is no such composition.
ANComposition* FindComposition(ANProject* project, const wchar_t* name) {
  for (ANMediaItem* i = project->items; i; i = i->NextItem())
    if (i->type == AN_TYPE_MEDIA_COMPOSITION && wcscmp(i->name, name) == 0) return static_cast<ANComposition*>(i);
  return nullptr;
}

// Cuts each character to one byte, which is enough for the plain ASCII names and messages printed
// here.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += char(*text);
  return out;
}

std::string SettingsText(const ANParamNode& settings) {
  LStringA text;
  if (!settings.WriteText(&text)) return "<no text>";
  // Text() may be null when nothing was written, and a std::string must not be built from null.
  return text.Text() ? text.Text() : "";
}

// The effect nodes of the two lists, one by one: id, enabled flag, and the
// settings made from them (equal, with the same text).
void ExpectSameEffects(ANObject* a, ANObject* b) {
  // Adds the object's name to any failure reported below, since the effect index alone would not
  // tell which object it belongs to.
  SCOPED_TRACE(Narrow(a->name));
  ANNode* x = a->GetEffects()->children;
  ANNode* y = b->GetEffects()->children;
  int index = 0;
  for (; x && y; x = x->next, y = y->next, ++index) {
    // The types have to be checked before the casts below. A failure ends this helper only, and
    // the test goes on to the next object.
    ASSERT_EQ(x->type, AN_TYPE_PROPERTY_EFFECT);
    ASSERT_EQ(y->type, AN_TYPE_PROPERTY_EFFECT);
    const ANEffect* e = static_cast<const ANEffect*>(x);
    const ANEffect* f = static_cast<const ANEffect*>(y);
    EXPECT_EQ(e->effectId, f->effectId) << "effect " << index;
    EXPECT_EQ(e->enabled, f->enabled) << "effect " << index;
    // Both sides go through the same conversion from node to settings, so a difference comes from
    // the nodes and not from how they are read.
    std::unique_ptr<ANParamNode> before(CreateEffectSettingsFromNode(e));
    std::unique_ptr<ANParamNode> after(CreateEffectSettingsFromNode(f));
    ASSERT_TRUE(before && after) << "effect " << index << " id " << e->effectId;
    EXPECT_TRUE(after->Equals(before.get())) << "effect " << index << " id " << e->effectId;
    EXPECT_EQ(SettingsText(*after), SettingsText(*before)) << "effect " << index;
  }
  // The loop stops at the shorter list; a pointer left over here means the other list is longer.
  EXPECT_FALSE(x || y) << "effect counts differ";
  // Without this check two empty lists would pass as equal.
  EXPECT_EQ(index, kEffectCount);
}

// Draws the composition named Main once and gives the frame in out; false means that the
// composition is missing or the target could not begin or end the frame. Renderer and target are
// new for each call, so no state is carried from one drawing to the next.
bool Draw(ANProject* project, LImage* out) {
  ANComposition* main = FindComposition(project, L"Main");
  if (!main) return false;
  ANCompositionRenderer renderer(project);
  renderer.Cache().backgroundJobs = 0;
  ANRenderTarget target(AN_RENDER_GDIPLUS);
  LNeverCancel never;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, kRoundTripW, kRoundTripH);
  if (!target.BeginFrame(header)) return false;
  ANMatrix toFrame;
  toFrame.TransformCompositionToFrame(main->Aspect(), kRoundTripW, kRoundTripH);
  // The time 500 lies inside the span of every placed object. It is the same for each drawing,
  // without which moving effects could not be compared.
  renderer.DrawCompositionFrame(never, target, main, 500, toFrame, 0, 1.0, kRoundTripW, kRoundTripH, false);
  return target.EndFrame(out);
}

// Bytes that differ between two frames of kRoundTripW x kRoundTripH.
int DifferentBytes(LImage& a, LImage& b) {
  int n = 0;
  // Only the 512 pixel bytes of each row are compared, each image stepping by its own stride, so
  // padding never counts. The result can be at most 512 * 64 = 32768.
  for (int y = 0; y < kRoundTripH; ++y)
    for (int i = 0; i < kRoundTripW * 4; ++i)
      if (a.GetBits()[y * a.stride0 + i] != b.GetBits()[y * b.stride0 + i]) ++n;
  return n;
}

// Installs the effect services and the text outline builder for the test and puts the earlier ones
// back afterwards, because these hooks are global and would otherwise carry over into other tests.
class EffectsProjectRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting empty hooks is the way to get the earlier ones. It has to come before
    // InstallEffectsServices, or the hooks that this installs would be saved as the earlier ones.
    previous_ = SetEffectFactory({nullptr, nullptr});
    InstallEffectsServices();
    previousOutline_ = SetTextOutlineBuilder(BuildTextOutline);
  }
  void TearDown() override {
    SetTextOutlineBuilder(previousOutline_);
    SetEffectFactory(previous_);
  }

  // As a member of the fixture, the session starts before SetUp and ends after TearDown, so it
  // outlives every image and render target in the test body.
  ktest::GdiplusSession gdiplus;
  ANEffectFactoryHooks previous_{nullptr, nullptr};
  ANTextOutlineBuilder previousOutline_ = nullptr;
};

TEST_F(EffectsProjectRoundTripTest, EffectsOnEveryKindOfObjectSaveLoadAndRenderTheSame) {
  ASSERT_TRUE(gdiplus.Started());
  ktest::TempDir dir;
  const std::wstring picture = dir.File(L"picture.bmp");
  ASSERT_TRUE(WritePicture(picture));
  ANProject project;
  std::string why;
  ASSERT_TRUE(BuildProject(&project, picture, &why)) << why;

  LImage before;
  ASSERT_TRUE(Draw(&project, &before));

  const std::wstring path = dir.File(L"effects.apj");
  {
    ANProjectFile writer;
    // The writer has a scope of its own, so it is destroyed before the reader opens the same file.
    ASSERT_TRUE(writer.Save(path.c_str(), &project, nullptr, false)) << Narrow(writer.ErrorText());
  }
  ANProject loaded;
  {
    ANProjectFile reader;
    ASSERT_EQ(reader.Load(nullptr, path.c_str(), &loaded, nullptr, nullptr), L_DONE) << Narrow(reader.ErrorText());
  }

  for (const wchar_t* name : {L"Main", L"Inner"}) {
    ANComposition* a = FindComposition(&project, name);
    ANComposition* b = FindComposition(&loaded, name);
    ASSERT_TRUE(a && b) << Narrow(name);
    ANObject* x = a->FirstObject();
    ANObject* y = b->FirstObject();
    // Objects are paired by position, so a changed order after loading shows up as a type or
    // effect mismatch.
    for (; x && y; x = x->NextObject(), y = y->NextObject()) {
      EXPECT_EQ(x->type, y->type) << Narrow(x->name);
      ExpectSameEffects(x, y);
    }
    EXPECT_FALSE(x || y) << "object counts differ in " << Narrow(name);
  }

  LImage after;
  ASSERT_TRUE(Draw(&loaded, &after));
  // Not one byte may differ; this is possible only because the effects that draw at random are
  // switched off.
  EXPECT_EQ(DifferentBytes(before, after), 0);

  // The effects do show: without them the frame is another.
  for (ANComposition* c : {FindComposition(&loaded, L"Main"), FindComposition(&loaded, L"Inner")})
    for (ANObject* o = c->FirstObject(); o; o = o->NextObject())
      for (ANNode* e = o->GetEffects()->children; e; e = e->next) static_cast<ANEffect*>(e)->enabled = 0;
  LImage plain;
  ASSERT_TRUE(Draw(&loaded, &plain));
  // Guards against an empty success: if effects were not drawn at all, the comparison above would
  // pass too. More than 1000 of the 32768 bytes must change.
  EXPECT_GT(DifferentBytes(before, plain), 1000);
}

}  // namespace
