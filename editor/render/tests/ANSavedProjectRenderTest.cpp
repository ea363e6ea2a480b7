// A project written by the project file and read back renders byte for byte
// as it did before: one object of every kind and every blending mode, with
// keys, parents, masks, flips, eraser dots, fill kinds and the high-quality
// flag, on both roads of the renderer (the processor's compositing when an
// object blends, the drawing target when none does). A table of single
// changes shows that the comparison sees each property the file could lose.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LRichText.h"
#include "image/LImage.h"
#include "model/ANKeyText.h"
#include "model/ANMask.h"
#include "model/ANModelHooks.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANPropertyTree.h"
#include "render/ANBlendModes.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANTextOutline.h"

namespace {

// A 2:1 composition: one unit is the frame's height, 128 pixels, so that
// pixel edges are exact binary fractions.
constexpr int kSavedW = 256, kSavedH = 128;
// A double, so that dividing whole pixel counts by it gives fractions: 24 / 128 is 0.1875 here,
// where an int divisor would give 0.
constexpr double kSavedUnit = kSavedH;
// 0 and 1500 fall on the keys of the moving and parent objects and 700 between them. The
// comparison's failure message relies on there being three times.
const double kTimes[] = {0, 700, 1500};

ANColor Colour(int r, int g, int b) { return ANColor{r / 255.0, g / 255.0, b / 255.0}; }
// The origin is the middle of the frame and x runs from -1 to 1, y from -0.5 to 0.5. Pixel(0, 0)
// gives (-1, -0.5), Pixel(128, 64) gives (0, 0) and Pixel(256, 128) gives (1, 0.5).
ANPoint Pixel(double x, double y) { return ANPoint{x / kSavedUnit - 1, y / kSavedUnit - 0.5}; }

// Returns the object with its own type, so a constructor call can be wrapped in place. The length
// 3000 equals that of the compositions, which keeps the objects present at all of kTimes.
// FindObject looks objects up by this name, so it has to be unique within a composition.
template <class T>
T* Named(T* object, const wchar_t* name) {
  wcsncpy(object->name, name, 259);
  object->duration = 3000;
  return object;
}

// A rectangle from pixel (x0, y0) to (x1, y1), whole pixels, without outline.
ANObjectRectangle* Rect(const wchar_t* name, int x0, int y0, int x1, int y1, ANColor colour) {
  ANObjectRectangle* r = Named(new ANObjectRectangle(L"R", Pixel(x0, y0)), name);
  // The size is the difference of the edges in frame heights: from x 4 to x 28 it is 24 / 128 =
  // 0.1875, which a double holds exactly.
  r->SetSize((x1 - x0) / kSavedUnit, (y1 - y0) / kSavedUnit);
  r->GetFillColor()->track.value = colour;
  r->GetStrokeWidth()->track.value = 0;
  return r;
}

ANGradient ColourRamp(ANColor from, ANColor to) {
  ANGradient g;
  // Cleared first so that the ramp has exactly two stops, whatever a new gradient starts with.
  g.ClearStops();
  g.AppendStop(from, 0);
  g.AppendStop(to, 1);
  return g;
}

// Sets both a plain text colour and a gradient. Which of them fills the letters depends on
// fillKind, so losing that one field changes the picture. The outline needs the builder that the
// fixture installs.
ANObjectText* Text(const wchar_t* name, const char* utf8, double x, double y, ANColor colour) {
  ANObjectText* t = Named(new ANObjectText(L"T", Pixel(x, y)), name);
  wcscpy(t->font.face, L"DejaVu Sans");
  t->font.size = 60;
  LRichText word;
  RichTextFromUtf8(utf8, &word);
  t->GetText()->track.value.Assign(word);
  t->GetTextColor()->track.value = colour;
  t->GetTextStrokeColor()->track.value = Colour(250, 250, 0);
  t->GetStrokeWidth()->track.value = 0.5;
  t->GetFillGradient()->track.value = ColourRamp(Colour(255, 0, 128), Colour(0, 128, 255));
  return t;
}

// The scene: every object kind, and with blending on every mode (each kind
// takes one, the rest go to rectangles). The Dancing Dissolve rectangle lies
// on whole pixels, where every layer pixel is opaque or empty: only there is
// its clock-seeded pattern the same from render to render.
void AddScene(ANComposition* c, ANComposition* inner, const wchar_t* picture, bool blend) {
  // Objects are collected with their modes first and appended in one loop at the end. The order of
  // the add calls is the order of the layers from top to bottom: the ground comes last and lies
  // under the rest.
  std::vector<std::pair<ANObject*, int32_t>> objects;
  auto add = [&](ANObject* o, int32_t mode) { objects.push_back({o, mode}); };

  add(Rect(L"dancing", 4, 4, 28, 20, Colour(250, 200, 10)), AN_BLEND_DANCING_DISSOLVE);

  ANObjectText* solidText = Text(L"text", "Ab", 30, -6, Colour(200, 30, 40));
  add(solidText, AN_BLEND_NORMAL);
  ANObjectText* gradientText = Text(L"gradient text", "Z", 140, 40, Colour(20, 20, 20));
  gradientText->fillKind = 1;
  add(gradientText, AN_BLEND_SILHOUETTE_LUMA);

  ANObjectEllipse* ellipse = Named(new ANObjectEllipse(L"E", Pixel(60, 30)), L"gradient ellipse");
  ellipse->SetSize(50 / kSavedUnit, 40 / kSavedUnit);
  ellipse->fillKind = AN_SHAPE_FILL_GRADIENT;
  ellipse->GetFillGradient()->track.value = ColourRamp(Colour(0, 200, 0), Colour(0, 0, 250));
  ellipse->GetStrokeColor()->track.value = Colour(90, 0, 90);
  ellipse->GetStrokeWidth()->track.value = 0.002;
  add(ellipse, AN_BLEND_DISSOLVE);

  // The size 4 by 2 matches the bitmap that the fixture writes. The item ends with this function
  // while the object goes on in the composition, so the object has to be usable without it.
  ANMediaImage item(picture, 4, 2);
  ANObject* image = Named(item.CreateObject(), L"picture");
  // s is 10 * 1280 / 128 = 100. The picture of 4 by 2 pixels then covers 40 by 20 frame pixels
  // before it is turned.
  const double s = 10 * 1280 / kSavedUnit;  // 10 frame pixels per picture pixel
  image->GetTransform()->GetScale()->track.value = ANPoint{s, s};
  image->GetTransform()->GetPosition()->track.value = Pixel(120, 70);
  // Enlarged and turned, the picture has to be resampled, which is where the high-quality flag set
  // below can show. The change table counts on that difference.
  image->GetTransform()->GetRotation()->track.value = 12;
  image->highQuality = 1;
  add(image, AN_BLEND_DARKEN);

  ANObjectShape* triangle = Named(new ANObjectShape(L"S"), L"free path");
  // Vertices are in frame heights and are moved by the transform's position: 0.4 is 51.2 pixels to
  // the right of pixel (10, 50).
  triangle->GetShapePath()->AddVertex(ANPoint{0, 0});
  triangle->GetShapePath()->AddVertex(ANPoint{0.4, 0.1});
  triangle->GetShapePath()->AddVertex(ANPoint{0.1, 0.35});
  triangle->GetTransform()->GetPosition()->track.value = Pixel(10, 50);
  triangle->GetFillColor()->track.value = Colour(30, 160, 200);
  triangle->GetStrokeColor()->track.value = Colour(0, 0, 0);
  triangle->GetStrokeWidth()->track.value = 0.0015;
  add(triangle, AN_BLEND_MULTIPLY);

  ANObjectShape* line = Named(new ANObjectShape(L"S"), L"outline");
  line->GetShapePath()->AddVertex(ANPoint{0, 0});
  line->GetShapePath()->AddVertex(ANPoint{0.5, 0.2});
  line->GetShapePath()->AddVertex(ANPoint{0.7, 0.05});
  line->GetTransform()->GetPosition()->track.value = Pixel(90, 6);
  // The change table sets this kind back as the plain number 3, so the constant and that row have
  // to agree.
  line->fillKind = AN_SHAPE_FILL_NONE;
  line->GetStrokeColor()->track.value = Colour(255, 255, 255);
  line->GetStrokeWidth()->track.value = 0.003;
  add(line, AN_BLEND_SCREEN);

  ANObject* nested = Named(inner->CreateObject(), L"nested");
  nested->GetTransform()->GetPosition()->track.value = Pixel(150, 60);
  nested->GetTransform()->GetScale()->track.value = ANPoint{0.6, 0.6};
  // A speed other than 1 makes the inner composition show a different moment than the outer time.
  // Its moving rectangle then stands elsewhere, which the change back to speed 1 has to reveal.
  nested->speed = 2;
  add(nested, AN_BLEND_LIGHTEN);

  ANObjectRectangle* masked = Rect(L"masked", 100, 20, 150, 60, Colour(120, 60, 20));
  // The mask measures 30 by 40 pixels against the rectangle's 50 by 40, so it cuts part of the
  // rectangle away and switching it off shows.
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 30 / kSavedUnit, 40 / kSavedUnit});
  // Linked straight into the list of children, where FirstMask looks for it.
  ANPropertyNode::AppendChild(mask, &masked->GetMasks()->children);
  add(masked, AN_BLEND_OVERLAY);

  ANObjectRectangle* moving = Rect(L"moving", 0, 0, 20, 20, Colour(10, 90, 250));
  // The keys replace the corner given to Rect: the rectangle goes from pixel (20, 70) at 0 to (80,
  // 60) at 1500.
  moving->GetTransform()->GetPosition()->SetKey(0, Pixel(20, 70));
  moving->GetTransform()->GetPosition()->SetKey(1500, Pixel(80, 60));
  moving->GetTransform()->GetOpacity()->track.value = 0.7;
  // The dot's centre is half the side of 20 pixels. The radius argument is 6 / 128 / 0.002 =
  // 23.4375. The undo in the change table repeats both expressions, so a change here has to be
  // made there too.
  moving->AddEraserDot(ANPoint{10 / kSavedUnit, 10 / kSavedUnit}, 6 / kSavedUnit / 0.002);
  add(moving, AN_BLEND_NORMAL);

  ANObjectDummy* parent = Named(new ANObjectDummy(Pixel(40, 40)), L"parent");
  parent->GetTransform()->GetRotation()->SetKey(0, 0);
  parent->GetTransform()->GetRotation()->SetKey(1500, 30);
  add(parent, AN_BLEND_NORMAL);
  ANObjectRectangle* child = Rect(L"child", 40, 30, 70, 50, Colour(250, 250, 250));
  // The link is a pointer to the parent's transform, not to the parent object. A pointer means
  // nothing in a file, so saving and loading have to find the matching transform again.
  child->GetTransform()->parent = parent->GetTransform();
  child->flipFlags = AN_FLIP_HORIZONTAL;
  add(child, AN_BLEND_SILHOUETTE_ALPHA);

  // The test creates neither this clip nor the sound below. The two objects take their kinds
  // through saving and loading, and the frames have to render without the files.
  ANMediaVideo video(L"C:\\clip.mp4", 64, 32, 10000);
  add(Named(video.CreateObject(), L"video"), AN_BLEND_NORMAL);
  ANMediaSound sound(L"C:\\beep.wav", 44100, 2, 44100);
  add(Named(sound.CreateObject(), L"sound"), AN_BLEND_NORMAL);

  // The stencils keep of what lies under them only what their layer covers:
  // they lie right over the ground, so that everything else stays in sight.
  ANObjectEllipse* stencil = Named(new ANObjectEllipse(L"E", Pixel(20, 4)), L"solid ellipse");
  stencil->SetSize(200 / kSavedUnit, 120 / kSavedUnit);
  stencil->GetFillColor()->track.value = Colour(240, 120, 0);
  stencil->GetStrokeWidth()->track.value = 0;
  add(stencil, AN_BLEND_STENCIL_ALPHA);
  add(Rect(L"luma", 0, 0, 256, 128, Colour(200, 220, 180)), AN_BLEND_STENCIL_LUMA);
  add(Rect(L"ground", 0, 24, 192, 96, Colour(60, 150, 220)), AN_BLEND_NORMAL);
  // With blend off each object gets the normal mode, so the same scene takes the renderer's other
  // road. The modes listed above then have no effect in the plain composition.
  for (auto& [object, mode] : objects) {
    object->blendMode = blend ? mode : AN_BLEND_NORMAL;
    c->AppendObject(object);
  }
}

// The nested composition: its own blending object and a key, so that its
// time (mapped by the object's speed) shows.
ANComposition* NewInner() {
  ANComposition* inner = new ANComposition(L"Inner", 3000, 2, 1, 30);
  inner->backgroundColor = Colour(0, 0, 0);
  ANObjectRectangle* a = Rect(L"inner a", 0, 0, 96, 96, Colour(200, 0, 200));
  a->GetTransform()->GetPosition()->SetKey(0, Pixel(0, 0));
  // The rectangle moves 96 pixels over the full 3000, so the inner picture depends on the time it
  // is asked for.
  a->GetTransform()->GetPosition()->SetKey(3000, Pixel(96, 0));
  // Set whatever the outer composition does, so the nested one blends inside the plain composition
  // as well.
  a->blendMode = AN_BLEND_MULTIPLY;
  inner->AppendObject(a);
  inner->AppendObject(Rect(L"inner b", 0, 48, 192, 96, Colour(250, 200, 100)));
  return inner;
}

// A project with pointers to its two outer compositions. Build fills both for a new project, Find
// for a loaded one. They point at items of the project and are valid only while it keeps them.
struct Scene {
  ANProject project;
  ANComposition* blending = nullptr;
  ANComposition* plain = nullptr;

  void Build(const wchar_t* picture) {
    // The project lists the inner composition once, and each AddScene call makes its own nested
    // object from it.
    ANComposition* inner = NewInner();
    project.AppendItem(inner);
    blending = new ANComposition(L"Blending", 3000, 2, 1, 30);
    blending->backgroundColor = Colour(100, 110, 120);
    project.AppendItem(blending);
    AddScene(blending, inner, picture, true);
    plain = new ANComposition(L"Plain", 3000, 2, 1, 30);
    // A gradient behind this composition and a plain colour behind the other, so that both
    // background kinds go through the file.
    plain->backgroundKind = 1;
    plain->backgroundGradient = ColourRamp(Colour(10, 10, 60), Colour(200, 220, 240));
    project.AppendItem(plain);
    AddScene(plain, inner, picture, false);
  }

  // The type is tested before the cast, since the list may hold items that are not compositions.
  // The inner composition matches neither name and is passed over. A pointer stays null when its
  // name is missing, which the test checks.
  void Find() {
    for (ANMediaItem* i = project.items; i; i = i->NextItem()) {
      if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
      if (wcscmp(i->name, L"Blending") == 0) blending = static_cast<ANComposition*>(i);
      if (wcscmp(i->name, L"Plain") == 0) plain = static_cast<ANComposition*>(i);
    }
  }
};

// Every frame of both compositions, each from a renderer of its own so that
// nothing cached carries over.
std::vector<std::vector<uint8_t>> RenderAll(Scene& scene) {
  // Six entries: the blending composition at the three times, then the plain one. An entry stays
  // empty when its frame could not be rendered in the expected format and size.
  std::vector<std::vector<uint8_t>> frames;
  LNeverCancel never;
  for (ANComposition* c : {scene.blending, scene.plain}) {
    for (double t : kTimes) {
      ANCompositionRenderer renderer(&scene.project);
      // Set before the first frame, so that the cache starts no background work for it.
      renderer.Cache().backgroundJobs = 0;
      LImage frame;
      std::vector<uint8_t> bytes;
      // The copy below takes 4 * 256 bytes from each of 128 rows, so format and size have to be
      // right before any row is read.
      if (c && renderer.RenderFrame(never, c, t, kSavedW, kSavedH, &frame) && frame.format == L_PIXEL_FORMAT_BGRA32 &&
          frame.width == kSavedW && frame.height == kSavedH) {
        for (int y = 0; y < kSavedH; ++y) {
          // Copied row by row because a stride may be longer than the 1024 bytes of pixels, and
          // padding must not enter the comparison. The cast keeps the offset signed and wide
          // enough for any stride.
          const uint8_t* row = frame.GetBits() + intptr_t(y) * frame.stride0;
          bytes.insert(bytes.end(), row, row + 4 * kSavedW);
        }
      }
      // Pushed even when empty, so that an index means the same composition and time in each
      // result.
      frames.push_back(std::move(bytes));
    }
  }
  return frames;
}

// Returns the first object of that name, or null when there is none.
ANObject* FindObject(ANComposition* c, const wchar_t* name) {
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject())
    if (wcscmp(o->name, name) == 0) return o;
  return nullptr;
}

// Null for an object without masks. The rows that use the result do not test it, so they may only
// name an object that has a mask.
ANMask* FirstMask(ANObject* o) {
  ANMaskList* masks = o->GetMasks();
  return masks && masks->children ? static_cast<ANMask*>(masks->children) : nullptr;
}

// Keeps the temporary folder, and with it the picture file, until the test is over, since the
// loaded project is rendered from it again.
class SavedProjectRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the first assertion: TearDown runs even when SetUp stops early, and it then
    // needs the real previous builder to put back.
    previous_ = SetTextOutlineBuilder(BuildTextOutline);
    LImage picture;
    ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 2));
    // Eight different opaque pixels, so a mirrored or shifted picture cannot look the same. On
    // this platform's byte order 0xFF0000FF is stored as blue, green, red, alpha, which makes it
    // blue.
    const uint32_t colours[8] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080,
                                 0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFF405060};
    // Pixel i goes to row i / 4 and column i % 4: i = 6 is the third pixel of the second row. The
    // stride is used because rows may be padded.
    for (int i = 0; i < 8; ++i) memcpy(picture.GetBits() + (i / 4) * picture.stride0 + 4 * (i % 4), &colours[i], 4);
    picturePath_ = dir_.File(L"picture.bmp");
    ASSERT_TRUE(LImage::SaveFile(picture, picturePath_.c_str()));
  }
  void TearDown() override { SetTextOutlineBuilder(previous_); }

  ktest::GdiplusSession gdiplus_;
  ktest::TempDir dir_;
  std::wstring picturePath_;
  ANTextOutlineBuilder previous_ = nullptr;
};

TEST_F(SavedProjectRender, EveryKindAndModeRendersTheSameAfterSaveAndLoad) {
  ASSERT_TRUE(gdiplus_.Started());
  Scene original;
  original.Build(picturePath_.c_str());
  const std::vector<std::vector<uint8_t>> before = RenderAll(original);
  // Each frame must hold 4 * 256 * 128 = 131072 bytes. Without this check, two renders that both
  // failed would compare as equal.
  for (const auto& frame : before) ASSERT_EQ(frame.size(), size_t(4 * kSavedW * kSavedH));
  const std::wstring path = dir_.File(L"scene.apj");
  ANProjectFile writer;
  ASSERT_TRUE(writer.Save(path.c_str(), &original.project, nullptr, false)) << writer.ErrorText();
  // Build is not called here: whatever this scene shows was read from the file.
  Scene loaded;
  ANProjectFile reader;
  ASSERT_EQ(reader.Load(nullptr, path.c_str(), &loaded.project, nullptr, nullptr), L_DONE) << reader.ErrorText();
  loaded.Find();
  ASSERT_NE(loaded.blending, nullptr);
  ASSERT_NE(loaded.plain, nullptr);
  const std::vector<std::vector<uint8_t>> after = RenderAll(loaded);
  ASSERT_EQ(after.size(), before.size());
  // Compared with == inside EXPECT_TRUE, so that a difference does not print whole frames. Index
  // 4, for example, is the plain composition at 700.
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(after[i] == before[i]) << (i < 3 ? "blending" : "plain") << " frame at " << kTimes[i % 3];

  // Each row changes one property of the loaded project the way a file that
  // lost it would; the frames must then differ from the saved ones.
  struct Change {
    const wchar_t* composition;
    const wchar_t* object;
    // undo may be empty. The loop then puts back the parent pointer, which a table written
    // beforehand cannot know.
    std::function<void(ANObject*)> apply, undo;
  } changes[] = {
      {L"Blending", L"gradient ellipse", [](ANObject* o) { static_cast<ANObjectShape*>(o)->fillKind = 0; },
       [](ANObject* o) { static_cast<ANObjectShape*>(o)->fillKind = 1; }},
      {L"Plain", L"gradient ellipse", [](ANObject* o) { static_cast<ANObjectShape*>(o)->fillKind = 0; },
       [](ANObject* o) { static_cast<ANObjectShape*>(o)->fillKind = 1; }},
      {L"Plain", L"outline", [](ANObject* o) { static_cast<ANObjectShape*>(o)->fillKind = 0; },
       [](ANObject* o) { static_cast<ANObjectShape*>(o)->fillKind = 3; }},
      {L"Plain", L"picture", [](ANObject* o) { o->highQuality = 0; }, [](ANObject* o) { o->highQuality = 1; }},
      {L"Plain", L"gradient text", [](ANObject* o) { static_cast<ANObjectText*>(o)->fillKind = 0; },
       [](ANObject* o) { static_cast<ANObjectText*>(o)->fillKind = 1; }},
      {L"Blending", L"masked", [](ANObject* o) { o->blendMode = AN_BLEND_NORMAL; },
       [](ANObject* o) { o->blendMode = AN_BLEND_OVERLAY; }},
      {L"Blending", L"solid ellipse", [](ANObject* o) { o->blendMode = AN_BLEND_NORMAL; },
       [](ANObject* o) { o->blendMode = AN_BLEND_STENCIL_ALPHA; }},
      {L"Blending", L"luma", [](ANObject* o) { o->blendMode = AN_BLEND_SILHOUETTE_LUMA; },
       [](ANObject* o) { o->blendMode = AN_BLEND_STENCIL_LUMA; }},
      {L"Blending", L"free path", [](ANObject* o) { o->blendMode = AN_BLEND_NORMAL; },
       [](ANObject* o) { o->blendMode = AN_BLEND_MULTIPLY; }},
      {L"Plain", L"child", [](ANObject* o) { o->flipFlags = 0; },
       [](ANObject* o) { o->flipFlags = AN_FLIP_HORIZONTAL; }},
      {L"Plain", L"moving",
       [](ANObject* o) {
         // Centres and radii are separate arrays that belong together by index, so both are
         // emptied.
         o->eraserCentres.SetCount(0);
         o->eraserRadii.SetCount(0);
       },
       [](ANObject* o) {
         o->AddEraserDot(ANPoint{10 / kSavedUnit, 10 / kSavedUnit}, 6 / kSavedUnit / 0.002);
       }},
      {L"Plain", L"masked", [](ANObject* o) { FirstMask(o)->enabled = 0; },
       [](ANObject* o) { FirstMask(o)->enabled = 1; }},
      {L"Plain", L"nested", [](ANObject* o) { o->speed = 1; }, [](ANObject* o) { o->speed = 2; }},
      {L"Plain", L"child", [](ANObject* o) { o->GetTransform()->parent = nullptr; }, nullptr},
  };
  // All rows work on the same loaded project. Each undo has to restore its property fully, or
  // later rows would differ because of an earlier change.
  for (Change& change : changes) {
    ANComposition* c = wcscmp(change.composition, L"Blending") == 0 ? loaded.blending : loaded.plain;
    ANObject* o = FindObject(c, change.object);
    ASSERT_NE(o, nullptr) << std::string(change.object, change.object + wcslen(change.object));
    // Read before the change, which may set it to null.
    ANTransform* savedParent = o->GetTransform()->parent;
    change.apply(o);
    const std::vector<std::vector<uint8_t>> changed = RenderAll(loaded);
    bool differs = false;
    // A difference in one of the six frames is enough, since a row touches a single composition
    // and may show at only some of the times.
    for (size_t i = 0; i < before.size(); ++i) differs = differs || changed[i] != before[i];
    EXPECT_TRUE(differs) << "a change of " << std::string(change.object, change.object + wcslen(change.object))
                         << " goes unseen";
    if (change.undo)
      change.undo(o);
    else
      o->GetTransform()->parent = savedParent;
  }
}

}  // namespace
