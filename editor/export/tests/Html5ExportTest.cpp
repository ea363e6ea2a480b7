// The HTML5 exporter: settings, the conversion rules with their report,
// the site's index.html and script.js, and the dated folder names.
#include "export/Html5Export.h"
#include "export/html5/Html5PlayerResources.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LSettings.h"
#include "image/LImageFile.h"
#include "model/ANFileTags.h"
#include "model/ANMask.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/LProductServices.h"
#include "render/ANRenderServices.h"

namespace {

// Checks the HTML5 export stage by stage and as a whole: the values it loads, the conversion of
// objects with its report, and the files of the finished site. The fixture gives each of its tests
// a private hive, a temporary folder and a project with one active composition; a test fills the
// composition, calls Load, and makes an Html5ExportJob from the settings. It then runs
// WriteHtml5Site in full or calls single stages, and in the latter case has to create the site
// folder itself before a writer runs. Results are mostly read back from disk and compared with
// values listed or computed here.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  // A folder that can't be searched gives the same empty list as an empty one.
  if (find != INVALID_HANDLE_VALUE) {
    do
      if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // The search promises no order, so the names are sorted to be comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Splits at CR LF only, so a bare LF stays inside its line and spoils the comparison. A last line
// without an ending gets a marker: "a\r\nb" gives "a" and "b<no line end>", while a text that ends
// in CR LF gives no extra empty line.
std::vector<std::string> ExportLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A 24 x 16 picture, opaque blue with a white left half, saved as PNG.
bool WritePicture(const std::wstring& path) {
  LImage image;
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, 24, 16)) return false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
      p[0] = 255;
      // The bytes run blue, green, red, alpha. Blue is 255 in both halves, so green and red alone
      // make columns 0 to 11 white and 12 to 23 blue.
      p[1] = p[2] = x < 12 ? 255 : 0;
      p[3] = 255;
    }
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &image, path.c_str(), nullptr, nullptr);
  LNeverCancel never;
  return SaveImageFileWithProgress(request, never) == L_DONE;
}

// The player scripts of the ids, as script.js holds them.
std::string Scripts(const std::vector<int>& ids) {
  std::string all;
  for (int id : ids) {
    // The position in this table is the id less 334, so the order must not change: 336 is core.js,
    // 340 is frameloop.js. An id outside 334 to 343 would index past the table.
    static const wchar_t* const kFiles[] = {L"bitmaps.js", L"effects.js",   L"core.js",   L"loader.js", L"media.js",
                                            L"nomedia.js", L"frameloop.js", L"shapes.js", L"text.js",   L"testloop.js"};
    std::string bytes;
    EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"..\\..\\html5\\") + kFiles[id - 334]), &bytes))
        << id;
    all += bytes;
  }
  return all;
}

ANObject* AddRectangle(ANComposition* c, const wchar_t* name) {
  ANObjectRectangle* r = new ANObjectRectangle(name, ANPoint{0, 0});
  r->SetSize(0.2, 0.2);
  r->duration = c->duration;
  c->AppendObject(r);
  return r;
}

// The words are stored as the plain value of the text track, without a key, so a test that wants
// an animated text adds keys itself.
ANObjectText* AddText(ANComposition* c, const wchar_t* name, const wchar_t* face) {
  ANObjectText* t = new ANObjectText(name, ANPoint{0, 0});
  t->GetText()->track.value.text.Assign(L"Hello");
  wcscpy(t->font.face, face);
  t->duration = c->duration;
  c->AppendObject(t);
  return t;
}

// Takes over the item: the object is made from it and the item is deleted at once, so callers pass
// a fresh one and must not touch it afterwards.
ANObject* AddMedia(ANComposition* c, ANMediaItem* item, const wchar_t* name) {
  ANObject* o = item->CreateObject();
  delete item;
  o->SetName(name);
  o->duration = c->duration;
  c->AppendObject(o);
  return o;
}

class Html5ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallProductServices();
    InstallRenderServices();
    InstallEffectsServices();
  }
  void SetUp() override {
    ASSERT_TRUE(hive.IsActive());
    ASSERT_TRUE(gdiplus.Started());
    active = new ANComposition(L"Main", 4000, 16, 9, 10);
    project.AppendItem(active);
    project.SetActiveComposition(active);
  }
  // The folder "site" is only named here, not created. saveVideo is set after loading and so
  // overrides what the hive holds; a test of the stored value has to call LoadHtml5ExportSettings
  // directly.
  void Load(bool saveVideo = false) {
    const std::wstring site = out.File(L"site");
    LoadHtml5ExportSettings(&settings, &project, site.c_str(), project.items, 320, 180, 0);
    settings.saveVideo = saveVideo;
  }
  std::wstring Site(const std::wstring& name = L"") const {
    return name.empty() ? out.File(L"site") : out.File(L"site\\" + name);
  }

  // Members are built in this order and destroyed in reverse, so the hive and the GDI+ session
  // exist before the project and the settings and outlast them.
  ktest::PrivateUserHive hive{L"Html5ExportTest"};
  ktest::GdiplusSession gdiplus;
  ktest::TempDir out;
  ANProject project;
  ANComposition* active = nullptr;
  Html5ExportSettings settings;
};

TEST_F(Html5ExportTest, SettingsComeFromTheirSectionsWithTheirDefaults) {
  Load();
  EXPECT_EQ(settings.imageSettings.JPEGQuality, 80);
  EXPECT_FALSE(settings.saveVideo);
  EXPECT_TRUE(settings.cacheUnsafeFonts);
  EXPECT_TRUE(settings.usePressToPlay);
  EXPECT_EQ(settings.canvasWidth, 320);
  EXPECT_EQ(settings.canvasHeight, 180);

  // Each value written here differs from the one checked above, so the second load passes only if
  // it really reads the hive.
  ASSERT_TRUE(WriteSettingInt(L"HTML5ImageSettings", L"JPEGQuality", 55));
  ASSERT_TRUE(WriteSettingBool(L"HTML5Export", L"SaveVideo", true));
  ASSERT_TRUE(WriteSettingBool(L"HTML5Export", L"CacheUnsafeFonts", false));
  ASSERT_TRUE(WriteSettingBool(L"HTML5Export", L"UsePressToPlay", false));
  // Gives the next load an entry to drop; with an empty report the last check would prove nothing.
  AddHtml5Report(&settings.report, L"x", AN_TYPE_OBJECT_SHAPE, L"Modified", nullptr);
  LoadHtml5ExportSettings(&settings, &project, L"C:\\out", project.items, 640, 360, 3);
  EXPECT_EQ(settings.imageSettings.JPEGQuality, 55);
  EXPECT_TRUE(settings.saveVideo);
  EXPECT_FALSE(settings.cacheUnsafeFonts);
  EXPECT_FALSE(settings.usePressToPlay);
  EXPECT_EQ(settings.loopCount, 3);
  EXPECT_STREQ(settings.outputFolder, L"C:\\out");
  EXPECT_EQ(settings.report, nullptr) << "a new export starts with an empty report";
}

TEST_F(Html5ExportTest, PredicatesOfFontsEffectsAndScale) {
  ANObjectText* safe = AddText(active, L"Safe", L"TIMES new Roman");
  ANObjectText* unsafe = AddText(active, L"Unsafe", L"Papyrus");
  EXPECT_FALSE(IsUnsafeWebFont(safe)) << "the list is compared without regard to case";
  EXPECT_TRUE(IsUnsafeWebFont(unsafe));
  EXPECT_FALSE(IsUnsafeWebFont(AddRectangle(active, L"Box"))) << "only texts have fonts";
  // Going through the ids 0 to 49 also shows that the neighbours of the four supported effects are
  // refused.
  for (int id = 0; id < 50; ++id) EXPECT_EQ(IsHtml5SupportedEffect(id), id == 1 || id == 2 || id == 3 || id == 6) << id;

  // The largest per-axis product over the key times of the chain's scales.
  ANObject* parent = AddRectangle(active, L"Parent");
  ANObject* child = AddRectangle(active, L"Child");
  child->GetTransform()->SetParent(parent->GetTransform(), 0);
  child->GetTransform()->GetScale()->track.value = ANPoint{2, 0.5};
  parent->GetTransform()->GetScale()->SetKey(0, ANPoint{1, 1});
  parent->GetTransform()->GetScale()->SetKey(1000, ANPoint{1, 3});
  // The child's scale (2, 0.5) has no keys, so the times come from the parent. The x product is 2
  // x 1 = 2 at both keys, the y product 0.5 at time 0 and 0.5 x 3 = 1.5 at 1000; the expected
  // value is therefore 2.
  EXPECT_DOUBLE_EQ(GetMaxObjectScale(child->GetTransform()), 2.0 * 1.0 > 0.5 * 3 ? 2.0 : 1.5);
  // With this key the y product reaches 0.5 x 8 = 4 and overtakes the x product, so the result
  // must cover later keys and both axes.
  parent->GetTransform()->GetScale()->SetKey(2000, ANPoint{1, 8});
  EXPECT_DOUBLE_EQ(GetMaxObjectScale(child->GetTransform()), 4.0);
}

// Each object of one composition meets one rule; the converted list runs
// bottom-most first, and the report holds exactly the entries of the rules.
TEST_F(Html5ExportTest, ConversionRulesAndTheirReport) {
  const std::wstring picture = out.File(L"photo.png");
  ASSERT_TRUE(WritePicture(picture));
  ANObject* clip = AddMedia(active, new ANMediaVideo(L"C:\\none\\clip.mp4", 64, 36, 4000), L"Clip");
  ANObject* child = AddRectangle(active, L"Child");
  child->GetTransform()->SetParent(clip->GetTransform(), 0);
  AddRectangle(active, L"Blend")->blendMode = 3;
  ANObjectText* title = AddText(active, L"Title", L"Papyrus");
  // The moving position is what makes this text animated. It can't be replaced by a picture then,
  // which leads to the exchange of its font.
  title->GetTransform()->GetPosition()->SetKey(0, ANPoint{0, 0});
  title->GetTransform()->GetPosition()->SetKey(1000, ANPoint{0.2, 0});
  ANObject* photo = AddMedia(active, new ANMediaImage(picture.c_str(), 24, 16), L"Photo");
  ANEffect* blur = CreateEffectNode(nullptr, 16);
  ASSERT_NE(blur, nullptr);
  // Puts a key of 3 at time 500 on a number property of the effect. Other property types answer
  // false, so the assertion fails if the effect has no number property at all.
  ASSERT_TRUE(AnyValueProperty(blur, [](ANProperty* p) {
    if (p->type != AN_TYPE_PROPERTY_NUMBER) return false;
    static_cast<ANPropertyNumber*>(p)->SetKey(500, 3);
    return true;
  }));
  ANPropertyNode::AppendChild(blur, &photo->GetEffects()->children);
  // Hidden and Late are expected neither in the converted list nor in the report: one carries the
  // hidden flag, the other starts at 5000, after the 4000 the composition was made with.
  AddRectangle(active, L"Hidden")->flags |= AN_OBJECT_HIDDEN;
  AddRectangle(active, L"Late")->start = 5000;
  AddText(active, L"Caption", L"Arial");

  Load();
  // The job works on the fixture's settings through the pointer, which is why the report is read
  // from settings.report further down.
  Html5ExportJob job(&settings);
  ktest::RecordingCheck check;
  ASSERT_EQ(PrepareHtml5Compositions(job, check), L_DONE);
  ASSERT_NE(job.compositions.active, nullptr);
  EXPECT_EQ(job.compositions.active->itemId, active->itemId);

  struct Expected {
    const wchar_t* name;
    int32_t type;
  };
  // The objects were added from Clip to Caption and come out in the opposite order. The checks by
  // index below rely on these positions.
  const Expected objects[] = {
      {L"Caption", AN_TYPE_OBJECT_TEXT}, {L"Photo", AN_TYPE_OBJECT_IMAGE}, {L"Title", AN_TYPE_OBJECT_TEXT},
      {L"Blend", AN_TYPE_OBJECT_SHAPE},  {L"Child", AN_TYPE_OBJECT_SHAPE}, {L"Clip", AN_TYPE_OBJECT_DUMMY},
  };
  std::vector<ANObject*> converted;
  for (ANObject* o = job.compositions.active->objects; o; o = o->NextObject()) converted.push_back(o);
  ASSERT_EQ(converted.size(), std::size(objects));
  for (size_t i = 0; i < converted.size(); ++i) {
    EXPECT_STREQ(converted[i]->name, objects[i].name) << i;
    EXPECT_EQ(converted[i]->type, objects[i].type) << objects[i].name;
  }
  EXPECT_EQ(FindTransform(converted[4])->parent, FindTransform(converted[5]))
      << "the child follows the dummy that stands in for its dropped parent";
  // The face put in for Papyrus is spelled in lower case, whereas a face that is web-safe already
  // keeps its own spelling, so the two comparisons differ in case.
  EXPECT_STREQ(static_cast<ANObjectText*>(converted[2])->font.face, L"arial");
  EXPECT_STREQ(static_cast<ANObjectText*>(converted[0])->font.face, L"Arial");
  // The expected size is 20 x 0.97 = 19.4; AddText sets no size of its own.
  EXPECT_FLOAT_EQ(static_cast<ANObjectText*>(converted[0])->font.size, 20 * 0.97f);
  // Two outcomes pass: the converted photo has no effect list, or it has one without an enabled
  // effect. The null test must come first because the second half reads the list.
  EXPECT_EQ(ANPropertyNode::FindById(converted[1], anprop::kEffectList) == nullptr ||
                !HasEnabledEffect(
                    static_cast<ANEffectList*>(ANPropertyNode::FindById(converted[1], anprop::kEffectList))),
            true)
      << "the discarded blur is not handed to the player";

  struct Entry {
    const wchar_t* name;
    int32_t kind;
    const wchar_t* status;
    const wchar_t* details;
  };
  const std::wstring blurText = std::wstring(L"Blur / Sharpen effect is not supported by HTML5 and was discarded.");
  // The entries follow the order in which the objects were added, not that of the converted list,
  // and name the kind of the source object: Clip is reported as a video although it was converted
  // to a dummy. Child and Caption pass without an entry.
  const Entry report[] = {
      {L"Clip", AN_TYPE_OBJECT_VIDEO, L"Skipped", L"Video export is disabled"},
      {L"Blend", AN_TYPE_OBJECT_SHAPE, L"Modified", L"Blending mode is not supported by HTML5 and was ignored"},
      {L"Title", AN_TYPE_OBJECT_TEXT, L"Modified",
       L"Text object has animated parameters and can't be cached as an image. Font changed to 'Arial' to make "
       L"sure it is supported by HTML5."},
      {L"Photo", AN_TYPE_OBJECT_IMAGE, L"Modified", blurText.c_str()},
  };
  size_t n = 0;
  for (Html5ReportEntry* e = settings.report; e; e = e->next, ++n) {
    // Stops before the table is read past its end if the report is too long; the count after the
    // loop catches one that is too short.
    ASSERT_LT(n, std::size(report));
    EXPECT_STREQ(e->objectName, report[n].name) << n;
    EXPECT_EQ(e->objectKind, report[n].kind) << n;
    EXPECT_STREQ(e->status, report[n].status) << n;
    EXPECT_EQ(e->details, report[n].details) << n;
  }
  EXPECT_EQ(n, std::size(report));
  EXPECT_STREQ(GetHtml5ObjectKindName(AN_TYPE_OBJECT_SOUND), L"Sound");
}

// A missing active composition is reported in words and nothing is written.
TEST_F(Html5ExportTest, WithoutAnActiveCompositionTheExportFailsWithAMessage) {
  project.SetActiveComposition(nullptr);
  Load();
  Html5ExportJob job(&settings);
  ktest::RecordingCheck check;
  EXPECT_EQ(WriteHtml5Site(job, check), L_FAILED);
  ASSERT_EQ(check.errors.size(), 1u);
  EXPECT_NE(check.errors[0].find(L"no active composition"), std::wstring::npos);
  // The folder itself has to be absent, not merely empty.
  EXPECT_EQ(GetFileAttributesW(Site().c_str()), INVALID_FILE_ATTRIBUTES);
}

// Static shapes and a text in a web-safe font need no media: the site holds
// its own files only, and the player script is made of the resources the
// composition needs, in the player's order.
TEST_F(Html5ExportTest, StaticCompositionNeedsNoMedia) {
  AddRectangle(active, L"Box");
  AddText(active, L"Words", L"Verdana");
  Load();
  Html5ExportJob job(&settings);
  ktest::RecordingCheck check;
  ASSERT_EQ(WriteHtml5Site(job, check), L_DONE);
  // An empty temporary folder shows that neither object was rendered to a picture on the way.
  EXPECT_TRUE(FilesIn(job.tempFolder).empty());
  EXPECT_EQ(FilesIn(Site()), (std::vector<std::wstring>{L"data.js", L"index.html", L"script.js"}));

  std::string script, index;
  ASSERT_TRUE(ktest::ReadFileBytes(Site(L"script.js"), &script));
  // In order: core, shapes, text, nomedia, loader, frameloop. nomedia.js (339) takes the place of
  // media.js (338), and the scripts for bitmaps and effects are left out.
  EXPECT_EQ(script, Scripts({336, 341, 342, 339, 337, 340}));

  ASSERT_TRUE(ktest::ReadFileBytes(Site(L"index.html"), &index));
  const std::vector<std::string> lines = {
      "<!DOCTYPE html>",
      "<html>",
      "<body>",
      "<canvas id=\"mainCanvas\" width=\"320\" height=\"180\" style = \"border:1px solid #d3d3d3;\">",
      "Your browser does not support the HTML5 canvas tag.",
      "</canvas>",
      "<script src=\"data.js\"></script>",
      "<script src=\"script.js\"></script>",
      "<script>",
      "   window.onload = function() { loadMedia(); }",
      "</script>",
      "</body>",
      "</html>",
  };
  EXPECT_EQ(ExportLines(index), lines);
}

// script.js: core first, the feature scripts of what the composition holds,
// then the loader and the frame loop; a missing resource fails.
TEST_F(Html5ExportTest, ScriptResourcesFollowTheFeatures) {
  // The first row sets all feature flags but has no active composition: the flags then count for
  // nothing and even nomedia.js is left out. In the other rows exactly one of 338 and 339 appears,
  // depending on the media flag.
  struct Case {
    bool active, bitmaps, effects, media, shapes, text;
    std::vector<int> ids;
  } cases[] = {
      {false, true, true, true, true, true, {336, 337, 340}},
      {true, false, false, false, false, false, {336, 339, 337, 340}},
      {true, true, true, true, true, true, {336, 334, 335, 341, 342, 338, 337, 340}},
      {true, true, false, true, false, false, {336, 334, 338, 337, 340}},
  };
  Load();
  ASSERT_TRUE(CreateDirectoryW(Site().c_str(), nullptr));
  for (const Case& c : cases) {
    Html5ExportJob job(&settings);
    job.compositions.active = c.active ? active : nullptr;
    job.hasBitmaps = c.bitmaps;
    job.hasEffects = c.effects;
    job.hasMedia = c.media;
    job.hasShapes = c.shapes;
    job.hasText = c.text;
    EXPECT_TRUE(WriteHtml5ScriptJs(job));
    // The composition belongs to the fixture's project and is only lent to the job, so the pointer
    // is taken back before the job goes out of scope.
    job.compositions.active = nullptr;
    std::string script;
    // All cases write the same path, so this also requires that each write replaces the former
    // content instead of adding to it.
    ASSERT_TRUE(ktest::ReadFileBytes(Site(L"script.js"), &script));
    EXPECT_EQ(script, Scripts(c.ids));
  }
  LFile file;
  ASSERT_TRUE(file.Create(Site(L"extra.js").c_str()));
  EXPECT_TRUE(AppendScriptResource(file, IDR_HTML5_TEST_LOOP));
  // 333 lies just below the first script id, 334.
  EXPECT_FALSE(AppendScriptResource(file, 333)) << "a missing resource is a failure";
}

// An image object is drawn again into a picture of its own, named by the
// converted object's id in the site, never copied from its source file.
TEST_F(Html5ExportTest, ImageObjectsAreAlwaysRenderedAgain) {
  const std::wstring picture = out.File(L"photo.png");
  ASSERT_TRUE(WritePicture(picture));
  ANObject* photo = AddMedia(active, new ANMediaImage(picture.c_str(), 24, 16), L"Photo");
  Load();
  // Press to play is switched on explicitly, yet the page must still call loadMedia straight from
  // onload, because a picture doesn't count as media.
  settings.usePressToPlay = true;
  Html5ExportJob job(&settings);
  ktest::RecordingCheck check;
  ASSERT_EQ(PrepareHtml5Compositions(job, check), L_DONE);
  ANObject* converted = job.compositions.active->objects;
  ASSERT_NE(converted, nullptr);
  ASSERT_EQ(converted->type, AN_TYPE_OBJECT_IMAGE);
  const std::wstring cached = static_cast<ANMediaFile*>(converted->GetMediaItem())->path;
  // The file in the temporary folder bears the id of the source object, while its copy in the site
  // bears that of the converted one. Either extension is accepted here, and the later checks take
  // theirs from the path found.
  const std::wstring id = std::to_wstring(photo->objectId);
  EXPECT_TRUE(cached == std::wstring(job.tempFolder) + L"\\" + id + L".jpg" ||
              cached == std::wstring(job.tempFolder) + L"\\" + id + L".png")
      << cached;

  // The stages are called singly instead of through WriteHtml5Site, so the folder has to be made
  // before the index writer copies the picture into it.
  ASSERT_TRUE(CreateDirectoryW(Site().c_str(), nullptr));
  ScanHtml5Features(job, job.compositions.active);
  EXPECT_TRUE(job.hasBitmaps);
  EXPECT_FALSE(job.hasMedia);
  ASSERT_EQ(WriteHtml5Index(job, check, nullptr), L_DONE);
  const std::wstring extension = cached.substr(cached.size() - 4);
  const std::wstring name = std::to_wstring(converted->objectId) + extension;
  EXPECT_EQ(FilesIn(Site()), (std::vector<std::wstring>{name, L"index.html"}));
  std::string source, copied, index;
  ASSERT_TRUE(ktest::ReadFileBytes(picture, &source));
  ASSERT_TRUE(ktest::ReadFileBytes(Site(name), &copied));
  // Different bytes show that the picture was encoded anew and not copied.
  EXPECT_NE(source, copied);
  ASSERT_TRUE(ktest::ReadFileBytes(Site(L"index.html"), &index));
  const std::vector<std::string> lines = ExportLines(index);
  // The page without pictures has 13 lines. The one img line goes in at index 6, between the
  // closing canvas tag and the first script, and moves the onload line from 9 to 10.
  ASSERT_EQ(lines.size(), 14u);
  std::string narrow(name.begin(), name.end());
  EXPECT_EQ(lines[6],
            "<img id=\"" + std::to_string(converted->objectId) + "\" width=\"0\" height=\"0\" src=\"" + narrow + "\">");
  EXPECT_EQ(lines[10], "   window.onload = function() { loadMedia(); }") << "pictures alone are no media";
}

// Mask feathers become canvas pixels: twice the renderer's blur radius for
// the object's size on the canvas, at every key time of placement and
// feather; none stays none.
TEST_F(Html5ExportTest, MaskFeathersBecomeCanvasPixels) {
  ANMatrix base;
  base.TransformCompositionToFrame(16.0 / 9, 320, 180);  // 180 pixels per unit
  // Computes the expected feather separately from the exporter, for a square whose width and
  // height are both size. Example: the box of 0.2 units is 0.2 x 180 = 36 pixels, so a feather of
  // 50 gives x = 72 x 0.00005 x 0.5 x 2048 = 3.6864 and a result of about 7.44.
  auto pixels = [](double size, double feather) {
    const double x = (size + size) * 0.00005 * (feather / 100) * 2048;
    return std::sqrt(4 * x * x + 1);
  };
  // A feather of zero or less must give exactly 0. The formula itself would give 1 for a feather
  // of 0, so these rows show that such values bypass it. Doubling the scale doubles the size that
  // goes into the formula.
  struct Case {
    double feather;
    double scale;
    double expected;
  } cases[] = {
      {50, 1, pixels(0.2 * 180, 50)},
      {50, 2, pixels(0.4 * 180, 50)},
      {100, 1, pixels(0.2 * 180, 100)},
      {0, 1, 0},
      {-5, 1, 0},
  };
  for (const Case& c : cases) {
    ANObject* box = AddRectangle(active, L"Box");
    box->GetTransform()->GetScale()->track.value = ANPoint{c.scale, c.scale};
    ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 0.1, 0.1});
    mask->GetFeather()->track.value = c.feather;
    ANPropertyNode::AppendChild(mask, &box->GetMasks()->children);
    ConvertMaskFeathers(box, base);
    EXPECT_FALSE(mask->GetFeather()->HasKeys()) << c.feather;
    EXPECT_NEAR(mask->GetFeather()->track.value, c.expected, 1e-9) << c.feather << " x" << c.scale;
  }

  // Keys of the position and of the feather each give the feather a key.
  ANObject* moving = AddRectangle(active, L"Moving");
  moving->GetTransform()->GetPosition()->SetKey(0, ANPoint{0, 0});
  moving->GetTransform()->GetPosition()->SetKey(1000, ANPoint{0.5, 0});
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{0, 0, 0.1, 0.1});
  mask->GetFeather()->SetKey(500, 50);
  mask->GetFeather()->SetKey(2000, 100);
  ANPropertyNode::AppendChild(mask, &moving->GetMasks()->children);
  ConvertMaskFeathers(moving, base);
  std::vector<std::pair<double, double>> keys;
  for (auto* k = mask->GetFeather()->track.keys; k; k = k->next) keys.push_back({k->time, k->value});
  // The times are the union of the position's 0 and 1000 and the feather's 500 and 2000. Before
  // its first key the feather holds 50; at 1000 it is a third of the way from 50 to 100, about
  // 66.7. Moving doesn't change the size, so 36 pixels apply throughout.
  const std::vector<std::pair<double, double>> expected = {{0, pixels(36, 50)},
                                                           {500, pixels(36, 50)},
                                                           {1000, pixels(36, 50 + 50 * 500.0 / 1500)},
                                                           {2000, pixels(36, 100)}};
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].first, expected[i].first);
    EXPECT_NEAR(keys[i].second, expected[i].second, 1e-6) << keys[i].first;
  }
}

// A picture background smaller than the canvas is tiled into a canvas-sized
// "0.png" from the top-left corner; index.html shows it as element 0.
TEST_F(Html5ExportTest, PictureBackgroundIsTiledToTheCanvas) {
  const std::wstring picture = out.File(L"tile.png");
  ASSERT_TRUE(WritePicture(picture));
  LImage tile;
  LImageLoadRequest load;
  InitImageLoadRequest(&load, picture.c_str(), 0, nullptr, &tile);
  LNeverCancel never;
  ASSERT_EQ(LoadImageFileWithProgress(load, never), L_DONE);
  active->backgroundKind = 2;
  ASSERT_TRUE(active->SetBackgroundImage(tile));
  AddRectangle(active, L"Box");
  Load();
  Html5ExportJob job(&settings);
  ktest::RecordingCheck check;
  ASSERT_EQ(WriteHtml5Site(job, check), L_DONE);
  std::string index;
  ASSERT_TRUE(ktest::ReadFileBytes(Site(L"index.html"), &index));
  EXPECT_EQ(ExportLines(index)[6], "<img id=\"0\" width=\"0\" height=\"0\" src=\"0.png\">");
  LImage written;
  // The request is filled in again for the new path and target before it is reused.
  InitImageLoadRequest(&load, Site(L"0.png").c_str(), 0, nullptr, &written);
  ASSERT_EQ(LoadImageFileWithProgress(load, never), L_DONE);
  ASSERT_EQ(written.width, 320);
  ASSERT_EQ(written.height, 180);
  ASSERT_EQ(written.format, L_PIXEL_FORMAT_BGRA32);
  // The points lie on both sides of each change: 11 and 12 for the colour, 23 and 24 for the seam
  // between tiles, 15 and 16 for the seam between rows. 319 and 179 are the last column and row,
  // where the tiles are cut off: 320 is 13 x 24 + 8, so column 319 is column 7 of its tile and
  // white.
  for (int y : {0, 15, 16, 179})
    for (int x : {0, 11, 12, 23, 24, 35, 36, 319}) {
      const uint8_t* p = written.GetBits() + y * written.stride0 + x * 4;
      const bool white = x % 24 < 12;
      EXPECT_EQ(p[2], white ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[0], 255) << x << "," << y;
    }
}

// The ampersand case also shows that each character is replaced once: the "&" that begins "&#39;"
// must not be escaped again.
TEST(Html5Text, IndexTextIsEscaped) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"12.png", L"12.png"},
      {L"a\"b", L"a&quot;b"},
      {L"<script>", L"&lt;script&gt;"},
      {L"x&y'z", L"x&amp;y&#39;z"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeHtml5Text(c.in), c.out) << c.in;
}

// "html5 <date> <time>", then " 1", " 2" while the name is taken.
TEST(Html5Folder, TakenNamesGetNumbers) {
  ktest::TempDir dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    wchar_t first[260], second[260], third[260];
    ASSERT_TRUE(MakeHtml5FolderName(dir.Path().c_str(), first));
    const std::wstring base = first;
    const std::wstring name = base.substr(dir.Path().size() + 1);
    // Only the length and the prefix are compared, because the digits depend on the clock.
    ASSERT_EQ(name.size(), std::wstring(L"html5 2026-12-16 04-30-00").size()) << name;
    EXPECT_EQ(name.substr(0, 6), L"html5 ");
    // A name counts as taken once something of that name exists, so each folder is created before
    // the next name is asked for.
    ASSERT_TRUE(CreateDirectoryW(first, nullptr));
    ASSERT_TRUE(MakeHtml5FolderName(dir.Path().c_str(), second));
    ASSERT_TRUE(CreateDirectoryW(second, nullptr));
    ASSERT_TRUE(MakeHtml5FolderName(dir.Path().c_str(), third));
    // The date and time go down to the second. If the third name doesn't begin with the first, the
    // clock has moved on between the calls and the numbers can't be compared in this round.
    if (std::wstring(third).compare(0, base.size(), base) != 0) continue;  // the second changed meanwhile
    EXPECT_EQ(std::wstring(second), base + L" 1");
    EXPECT_EQ(std::wstring(third), base + L" 2");
    return;
  }
  FAIL() << "the clock never held still for three names";
}

}  // namespace
