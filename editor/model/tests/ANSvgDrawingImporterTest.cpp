/*
 * Drives the SVG importer with sample drawings and checks the names, order, parents, scales,
 * colours, paths and words of the objects it makes. Most cases go through ImportAndReload, so what
 * they inspect has been written to a project file and read back; the cancel and copy-name cases
 * look at the live composition instead. Objects are looked up by name and position in the
 * composition's list, whose head is the root in a generic drawing that starts with a shape.
 * Pictures land in a temporary folder shared between processes, so the fixture holds a named mutex
 * for the length of a case, and cases that import pictures delete the bitmaps afterwards.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANProperty.h"
#include "model/ANSvgDrawingImporter.h"

namespace {

std::wstring SvgPath(const wchar_t* name) { return ktest::DataPath(std::wstring(L"svg\\") + name); }

// A project with one empty composition; the import goes into it, the project
// is saved and read back into `loaded`.
struct ImportRun {
  LResult result = L_FAILED;
  float k = 0;
  std::wstring tempFolder;
  ANProject loaded;
  // Points into `loaded`, so it is usable only while this struct lives.
  ANComposition* composition = nullptr;
};

// The ASSERT macros return from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE. A
// failed import is not an error here: the project is saved and reloaded all the same, and the
// caller judges run->result. A null check means the import is never cancelled.
void ImportAndReload(const std::wstring& svg, ImportRun* run, LCancelCheck* check = nullptr) {
  ANProject project;
  ANComposition* c = new ANComposition(L"Main", 8000, 16, 9, 25);
  project.AppendItem(c);
  // The reload finds its composition through `loaded.active`, so the composition has to be made
  // active before the save.
  project.SetActiveComposition(c);
  {
    // The importer has a scope of its own and is gone before the project is saved. Its scale and
    // temporary folder are therefore copied out first, the scale after Import because the first
    // shape decides it.
    ANSvgDrawingImporter importer(c, svg.c_str());
    LNeverCancel never;
    run->result = importer.Import(check ? *check : never);
    run->k = importer.CoordinateScale();
    run->tempFolder = importer.TempFolder();
  }
  ktest::TempDir dir;
  const std::wstring file = dir.File(L"imported.apj");
  ANProjectFile writer;
  ASSERT_TRUE(writer.Save(file.c_str(), &project, nullptr, false)) << writer.ErrorText();
  ANProjectFile reader;
  ASSERT_EQ(L_DONE, reader.Load(nullptr, file.c_str(), &run->loaded, nullptr, nullptr)) << reader.ErrorText();
  run->composition = static_cast<ANComposition*>(run->loaded.active);
  ASSERT_NE(nullptr, run->composition);
}

// Returns the objects from the head of the list on, the order that the name and parent checks rely
// on.
std::vector<ANObject*> Objects(ANComposition* c) {
  std::vector<ANObject*> out;
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) out.push_back(o);
  return out;
}

std::wstring ImportedNames(ANComposition* c) {
  std::wstring out;
  for (ANObject* o : Objects(c)) out += std::wstring(out.empty() ? L"" : L", ") + o->name;
  return out;
}

// The index counts matches from the head, starting at 0. It is lowered only when the name fits,
// since && skips the right side otherwise: in "Rectangle, Text, Text", asking for Text with index
// 1 passes the first Text and returns the third object. With too few matches the result is null.
ANObject* Find(ANComposition* c, const wchar_t* name, int index = 0) {
  for (ANObject* o : Objects(c))
    if (wcscmp(o->name, name) == 0 && index-- == 0) return o;
  return nullptr;
}

ANTransform* ParentOf(ANObject* o) { return o->GetTransform()->parent; }

ANPoint ScaleOf(ANObject* o) { return o->GetTransform()->GetScale()->track.value; }

// Copies the flags into a vector so that a whole path can be compared with one expected list.
std::vector<uint8_t> SegmentFlags(ANObject* o) {
  ANPropertyShapePath* path = o->GetShapePath();
  return std::vector<uint8_t>(path->segmentFlags, path->segmentFlags + path->segmentCount);
}

void WriteText(const std::wstring& path, const std::string& text) { ASSERT_TRUE(ktest::WriteFileBytes(path, text)); }

}  // namespace

// Imports write their pictures into the program's one temporary folder, which
// the shards of this test program share while they run side by side: the
// cases take turns, so that one case's listing never meets another's files.
class ANSvgDrawingImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mutex is created without taking it, so the wait below is the one place where ownership
    // is gained, whether this process created the mutex or opened one that another shard had made.
    turn_ = CreateMutexW(nullptr, FALSE, L"Local\\kestrova-tests-svg-temporary-folder");
    ASSERT_NE(nullptr, turn_);
    const DWORD waited = WaitForSingleObject(turn_, INFINITE);
    // WAIT_ABANDONED also grants ownership: it means that a shard ended while holding the mutex.
    // Refusing it would let one crashed shard fail the next case as well.
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
  }
  // Runs even when SetUp stopped on a failed assertion, hence the null check. A mutex can be
  // released only by the thread that owns it, which holds here because googletest runs SetUp, the
  // body and TearDown on the same thread.
  void TearDown() override {
    if (!turn_) return;
    ReleaseMutex(turn_);
    CloseHandle(turn_);
  }

 private:
  HANDLE turn_ = nullptr;
};

namespace {

TEST_F(ANSvgDrawingImporterTest, GenericDrawingsBecomeObjectsUnderOneRoot) {
  const struct {
    const wchar_t* file;
    const wchar_t* names;  // from the head of the list
    // Ten slots for at most nine objects leave a 0 at the end even for shapes.svg, and that 0
    // stops the type check.
    int32_t kinds[10];     // object types in the same order, 0 ends
  } kCases[] = {
      {L"shapes.svg", L"Rectangle, Circle, Ellipse, Line, Triangle, Poly Line, Star, Polygon, Path",
       {AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE,
        AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE,
        AN_TYPE_OBJECT_SHAPE}},
      {L"text.svg", L"Rectangle, Text, Text", {AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_TEXT, AN_TYPE_OBJECT_TEXT}},
      // A text before every shape still reaches the composition with the
      // shapes after it, under the first shape.
      {L"text-first.svg", L"Rectangle, Text, Circle",
       {AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_TEXT, AN_TYPE_OBJECT_SHAPE}},
      // A damaged picture and one of an absurd size are passed over.
      {L"image.svg", L"Rectangle, Image", {AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_IMAGE}},
      {L"gradient.svg", L"Rectangle, Circle", {AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE}},
      {L"curves.svg", L"Rectangle, Polygon", {AN_TYPE_OBJECT_SHAPE, AN_TYPE_OBJECT_SHAPE}},
  };
  for (const auto& t : kCases) {
    SCOPED_TRACE(testing::Message() << "file " << std::string(t.file, t.file + wcslen(t.file)));
    ImportRun run;
    ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(t.file), &run));
    ASSERT_EQ(L_DONE, run.result);
    EXPECT_EQ(std::wstring(t.names), ImportedNames(run.composition));
    const std::vector<ANObject*> objects = Objects(run.composition);
    // The name comparison above already covers the number of objects, so this loop may stop at
    // whichever list ends first.
    for (size_t i = 0; i < objects.size() && t.kinds[i]; ++i) EXPECT_EQ(t.kinds[i], objects[i]->type) << i;
    // Stops the case before objects[0] is read from an empty list.
    ASSERT_FALSE(objects.empty());
    ANObject* root = objects[0];
    EXPECT_EQ(nullptr, ParentOf(root));
    for (size_t i = 1; i < objects.size(); ++i)
      EXPECT_EQ(root->GetTransform(), ParentOf(objects[i])) << objects[i]->name;
    // The page background is invisible and scaled up from unit scale.
    EXPECT_EQ(0.0, root->GetTransform()->GetOpacity()->track.value);
    EXPECT_NEAR(1.38, ScaleOf(root).x, 1e-6);
    // Objects last as long as the composition they were imported into, which ImportAndReload
    // creates with 8000.
    for (ANObject* o : objects) {
      EXPECT_EQ(8000, o->duration) << o->name;
      // The bitmap stays in the shared temporary folder after the import, so the case removes it
      // itself.
      if (o->type == AN_TYPE_OBJECT_IMAGE) DeleteFileW(static_cast<ANMediaFile*>(o->GetMediaItem())->path);
    }
  }
}

// Every drawing of the reader's corpus (hostile ones included) imports
// without harm: a generic drawing hangs under its first object and the
// project it lands in saves and reads back.
TEST_F(ANSvgDrawingImporterTest, ReaderCorpusImportsUnderOneRoot) {
  const std::wstring folder = ktest::DataPath(L"..\\..\\..\\..\\brix\\image\\tests\\data\\svg");
  WIN32_FIND_DATAW found;
  // FindFirstFileW already delivers the first match, which is why the loop below tests for the
  // next file at its end.
  HANDLE h = FindFirstFileW((folder + L"\\*.svg").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  int files = 0;
  do {
    const std::wstring file = folder + L"\\" + found.cFileName;
    SCOPED_TRACE(testing::Message() << std::string(file.begin(), file.end()));
    ++files;
    ImportRun run;
    ASSERT_NO_FATAL_FAILURE(ImportAndReload(file, &run));
    // Damaged files may fail, but a cancelled result would be wrong because nothing here asks for
    // a cancel.
    EXPECT_TRUE(run.result == L_DONE || run.result == L_FAILED) << run.result;
    const std::vector<ANObject*> objects = Objects(run.composition);
    // A failed import must not leave a half-built drawing behind in the composition.
    if (run.result != L_DONE) {
      EXPECT_TRUE(objects.empty());
    }
    // Drawings with layers are regrouped under several roots, so the single-root check below
    // applies to the other files only.
    const bool drawing = ANSvgDrawingImporter::IsDrawingFile(file.c_str());
    // Texts never become the root: a drawing of texts alone has none.
    ANTransform* root =
        objects.empty() || objects[0]->type == AN_TYPE_OBJECT_TEXT ? nullptr : objects[0]->GetTransform();
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!drawing) {
        // The first object must have no parent and the later ones must hang under it. When the
        // list starts with a text, root is null and the same line demands that no object has a
        // parent.
        EXPECT_EQ(i ? root : nullptr, ParentOf(objects[i])) << objects[i]->name;
      }
      if (objects[i]->type == AN_TYPE_OBJECT_IMAGE)
        DeleteFileW(static_cast<ANMediaFile*>(objects[i]->GetMediaItem())->path);
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  EXPECT_GT(files, 0);
}

// The page rectangle is the first shape, so its size picks the factor k that turns drawing units
// into stored path units. A width of 1920 with k = 0.0001 is stored as 0.192, while 1200 and 800
// with k = 0.001 become 1.2 and 0.8. A rootScale of 0 in the table marks the row whose scale is
// worked out in the check itself.
TEST_F(ANSvgDrawingImporterTest, FirstShapeChoosesTheCoordinateScale) {
  const struct {
    int width, height;
    float k;
    double rootScale;
  } kCases[] = {
      {1920, 1080, 1.0f / 10000, 0},  // scaled up to fit the picture scale
      {1200, 700, 10.0f / 10000, 1.38f},
      {800, 600, 1.0f / 1000, 1.38f},
  };
  ktest::TempDir dir;
  for (const auto& t : kCases) {
    SCOPED_TRACE(testing::Message() << t.width << " x " << t.height);
    const std::wstring file = dir.File(L"page.svg");
    WriteText(file, "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"0\" y=\"0\" width=\"" +
                        std::to_string(t.width) + "\" height=\"" + std::to_string(t.height) +
                        "\" fill=\"#ffffff\"/><circle cx=\"50\" cy=\"50\" r=\"20\" fill=\"#ff0000\"/></svg>");
    ImportRun run;
    ASSERT_NO_FATAL_FAILURE(ImportAndReload(file, &run));
    ASSERT_EQ(L_DONE, run.result);
    EXPECT_FLOAT_EQ(t.k, run.k);
    ANObject* root = Find(run.composition, L"Rectangle");
    ASSERT_NE(nullptr, root);
    // These bounds are in path units, before the object's own scale, so they test k alone; the
    // scale is tested separately below.
    const LRectD box = root->GetShapePath()->GetControlBounds(0);
    EXPECT_NEAR(t.width * t.k, box.right - box.left, 1e-6);
    EXPECT_NEAR(t.height * t.k, box.bottom - box.top, 1e-6);
    // For 1920 x 1080 the smaller side 0.108 times 2/3 times 2 gives 0.144, and the root is
    // enlarged by its inverse, about 6.944. The other rows expect 1.38; 1.38f widened to double is
    // off by less than 1e-7, well inside the tolerance.
    if (t.rootScale)
      EXPECT_NEAR(t.rootScale, ScaleOf(root).x, 1e-6);
    else  // min(0.192, 0.108) x min(1280 / 1920, 720 / 1080) x 2 = 0.144
      EXPECT_NEAR(1 / 0.144, ScaleOf(root).x, 1e-4);
  }
}

TEST_F(ANSvgDrawingImporterTest, FillsStrokesTextsAndImagesSurviveTheProjectFile) {
  ImportRun shapes;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"shapes.svg"), &shapes));
  ANObject* circle = Find(shapes.composition, L"Circle");
  ASSERT_NE(nullptr, circle);
  // ToColorRef has red in the lowest byte, the reverse of SVG's notation: 0x0000FF is red,
  // 0xFF0000 is blue, and the line's 0x563412 further down is #123456.
  EXPECT_EQ(0x0000FFu, circle->GetFillColor()->track.value.ToColorRef());
  EXPECT_EQ(0xFF0000u, circle->GetStrokeColor()->track.value.ToColorRef());
  // Stroke widths are multiplied by the same k as the coordinates, so a width of 2 stays in
  // proportion to the shape.
  EXPECT_NEAR(2 * shapes.k, circle->GetStrokeWidth()->track.value, 1e-9);
  EXPECT_EQ(4, circle->GetShapePath()->GetVertexCount());
  ANObject* triangle = Find(shapes.composition, L"Triangle");
  ASSERT_NE(nullptr, triangle);
  EXPECT_EQ(3, triangle->GetShapePath()->GetVertexCount());
  ANObject* line = Find(shapes.composition, L"Line");
  ASSERT_NE(nullptr, line);
  EXPECT_EQ(0x563412u, line->GetStrokeColor()->track.value.ToColorRef());
  EXPECT_EQ(2, line->GetShapePath()->GetVertexCount());

  ImportRun gradient;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"gradient.svg"), &gradient));
  ANObject* filled = Find(gradient.composition, L"Circle");
  ASSERT_NE(nullptr, filled);
  const ANGradient& g = filled->GetFillGradient()->track.value;
  // Must stop the case on a mismatch, because the checks below follow stops->next without a null
  // test.
  ASSERT_EQ(2, g.StopCount());
  EXPECT_EQ(0xFF0000u, g.stops->color.ToColorRef());  // the last colour first
  EXPECT_EQ(0x0000FFu, g.stops->next->color.ToColorRef());
  EXPECT_EQ(0.5f, g.stops->position);
  EXPECT_EQ(0.5f, g.stops->next->position);

  // Each span of a text is an object of its own holding its own words.
  ImportRun text;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"text.svg"), &text));
  const wchar_t* kWords[] = {L"Hello", L"World"};
  for (int i = 0; i < 2; ++i) {
    ANObjectText* t = static_cast<ANObjectText*>(Find(text.composition, L"Text", i));
    // The cast relies on the name alone: objects called Text are text objects in this drawing.
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ(kWords[i], t->GetText()->track.value.GetText());
    EXPECT_STREQ(L"Georgia", t->font.face);
    EXPECT_EQ(24.0f, t->font.size);
    EXPECT_EQ(7, t->font.style);
    EXPECT_EQ(0xFF0000u, t->GetTextColor()->track.value.ToColorRef());
    EXPECT_NEAR(0.1, ScaleOf(t).x, 1e-6);
  }
  // A run too long for one piece of the layout gives an object per piece,
  // each with the characters of its own piece.
  ImportRun longText;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"long-text.svg"), &longText));
  EXPECT_EQ(L"Rectangle, Text, Text", ImportedNames(longText.composition));
  // The run has 300 characters, 259 of one letter and 41 of another, with the letter changing
  // exactly where the layout splits. An object that took its characters from the start of the run
  // instead of its own piece would show the wrong letter.
  const std::wstring pieces[] = {std::wstring(259, L'a'), std::wstring(41, L'b')};
  for (int i = 0; i < 2; ++i) {
    ANObject* t = Find(longText.composition, L"Text", i);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(pieces[i], t->GetText()->track.value.GetText());
  }

  ImportRun image;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"image.svg"), &image));
  ANObject* picture = Find(image.composition, L"Image");
  ASSERT_NE(nullptr, picture);
  ANMediaFile* item = static_cast<ANMediaFile*>(picture->GetMediaItem());
  ASSERT_NE(nullptr, item);
  // The path read back from the project must begin with the importer's temporary folder. Only as
  // many characters as the folder has are compared, ignoring case.
  EXPECT_EQ(0, _wcsnicmp(image.tempFolder.c_str(), item->path, image.tempFolder.size())) << item->path;
  // The bitmap has to outlive both the importer and the project that was saved, since the reloaded
  // project refers to it by path.
  EXPECT_TRUE(PathExists(item->path));
  DeleteFileW(item->path);
}

TEST_F(ANSvgDrawingImporterTest, PathsKeepCornersAndCurvesApart) {
  ImportRun run;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"curves.svg"), &run));
  ANObject* path = Find(run.composition, L"Polygon");
  ASSERT_NE(nullptr, path);
  ANPropertyShapePath* p = path->GetShapePath();
  EXPECT_EQ(1, p->polyline);
  // One vertex for the move, one for the line and three for each of the two cubic runs make 8. A
  // flag of 1 marks a vertex where a curve starts: index 1 is the line's end, and index 1 + 3 = 4
  // is the first curve's end. Vertex 7 ends the path and starts nothing.
  ASSERT_EQ(8, p->GetVertexCount());
  // M, L, then two cubic runs: a curve begins at the line's end and at the
  // first run's end.
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0, 0}), SegmentFlags(path));
  // The points around the centre of the drawn box (100..237.5 wide); the
  // root's stroke makes the placement factor a little below 1.
  const ANVertexArray& v = p->track.value;
  // Vertices are stored relative to the centre of the drawn box, (100 + 237.5) / 2 = 168.75
  // across. The point at x = 250 lies outside that box, so a centre taken from the control points
  // as well would shift these values.
  EXPECT_NEAR((100 - 168.75) * run.k, v[0].v.x, 2e-4);
  EXPECT_NEAR((250 - 168.75) * run.k, v[2].v.x, 2e-4);
  EXPECT_NEAR((300 - 200) * run.k, v[7].v.y, 2e-4);
}

TEST_F(ANSvgDrawingImporterTest, DrawingsRegroupLayersAndImportFreehandStrokes) {
  ASSERT_TRUE(ANSvgDrawingImporter::IsDrawingFile(SvgPath(L"drawing-layers.svg").c_str()));
  ASSERT_FALSE(ANSvgDrawingImporter::IsDrawingFile(SvgPath(L"shapes.svg").c_str()));
  ImportRun run;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"drawing-layers.svg"), &run));
  ASSERT_EQ(L_DONE, run.result);
  // The last layer's rectangle, the unmatched rectangle (fill "none"), then
  // the regrouped objects with the strokes first; the stroke of opacity 0 is
  // left out.
  EXPECT_EQ(L"Ink, Rectangle, Pen, Brush, Rectangle, Paper, Ellipse", ImportedNames(run.composition));
  // Ink and Paper come from separate layers and are both roots, unlike the single root of a
  // generic drawing. Ink is invisible.
  ANObject* ink = Find(run.composition, L"Ink");
  ANObject* paper = Find(run.composition, L"Paper");
  ASSERT_TRUE(ink && paper);
  EXPECT_EQ(0.0, ink->GetTransform()->GetOpacity()->track.value);
  EXPECT_EQ(nullptr, ParentOf(ink));
  EXPECT_EQ(nullptr, ParentOf(paper));
  EXPECT_NEAR(1.38, ScaleOf(paper).x, 1e-6);
  EXPECT_EQ(ink->GetTransform(), ParentOf(Find(run.composition, L"Ellipse")));
  // Index 1 picks the second Rectangle from the head, the one listed just before Paper; index 0
  // would be the unmatched one.
  EXPECT_EQ(paper->GetTransform(), ParentOf(Find(run.composition, L"Rectangle", 1)));
  EXPECT_EQ(0x0000FFu, Find(run.composition, L"Rectangle", 1)->GetFillColor()->track.value.ToColorRef());

  ANObject* brush = Find(run.composition, L"Brush");
  ASSERT_NE(nullptr, brush);
  EXPECT_EQ(3, static_cast<ANObjectShape*>(brush)->shapeKind);
  EXPECT_EQ(ink->GetTransform(), ParentOf(brush));
  EXPECT_EQ(0x008000u, brush->GetStrokeColor()->track.value.ToColorRef());
  EXPECT_NEAR(4 * run.k, brush->GetStrokeWidth()->track.value, 1e-9);
  // A start point and two cubic runs give 1 + 2 * 3 = 7 vertices. The stroke has no line in front,
  // so the curves start at vertices 0 and 3 and the flags begin with 1.
  EXPECT_EQ(7, brush->GetShapePath()->GetVertexCount());
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 0}), SegmentFlags(brush));

  ANObject* pen = Find(run.composition, L"Pen");
  ASSERT_NE(nullptr, pen);
  // With red in the low byte this is rgb(1,2,3), and the fill below is rgb(9,8,7). Unequal
  // channels make a swapped byte order or a mix-up of stroke and fill visible.
  EXPECT_EQ(0x030201u, pen->GetStrokeColor()->track.value.ToColorRef());
  EXPECT_EQ(0x070809u, pen->GetFillColor()->track.value.ToColorRef());
}

// A stroke that hangs directly under the root could be met both in the search for layers and in
// the search for strokes, so a second Marker must not exist. The recording check also shows that
// progress starts at 0.1 and ends at 0.95.
TEST_F(ANSvgDrawingImporterTest, StrokesUnderTheRootAreImportedOnce) {
  ImportRun run;
  ktest::RecordingCheck check;
  ASSERT_NO_FATAL_FAILURE(ImportAndReload(SvgPath(L"drawing-root-strokes.svg"), &run, &check));
  ASSERT_EQ(L_DONE, run.result);
  EXPECT_EQ(0.1, check.progress.front());
  EXPECT_EQ(0.95, check.progress.back());
  EXPECT_NE(nullptr, Find(run.composition, L"Marker"));
  EXPECT_EQ(nullptr, Find(run.composition, L"Marker", 1)) << ImportedNames(run.composition);
}

// Cancels at the given poll after the document was read.
class CancelAfterParse : public ktest::RecordingCheck {
 public:
  // That many polls after reading are answered with no, and the next one cancels.
  explicit CancelAfterParse(int polls) : left_(polls) {}
  bool IsCancelled() override {
    bool read = false;
    for (double p : progress) read = read || p == 0.8;
    // Polls before progress 0.8 was recorded don't count, because && leaves left_ alone until
    // then. With 3, the counted polls see 3, 2 and 1 and go on, the fourth sees 0 and cancels, and
    // later ones see negative numbers and stay cancelled.
    return read && left_-- <= 0;
  }

 private:
  int left_;
};

// Returns bare file names in the order the file system lists them, and an empty list when there is
// no match.
std::vector<std::wstring> ListBitmaps(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*.bmp").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return out;
  do out.push_back(found.cFileName);
  while (FindNextFileW(h, &found));
  FindClose(h);
  return out;
}

TEST_F(ANSvgDrawingImporterTest, CancelledImportLeavesNoObjectsOrBitmaps) {
  ANProject project;
  ANComposition* c = new ANComposition(L"Main", 8000, 16, 9, 25);
  project.AppendItem(c);
  std::wstring folder;
  std::vector<std::wstring> before;
  {
    ANSvgDrawingImporter importer(c, SvgPath(L"image.svg").c_str());
    folder = importer.TempFolder();
    // Taken before Import, as bitmaps from elsewhere may already lie in the shared folder.
    before = ListBitmaps(folder);
    // Past the check after reading, the rectangle and the first image.
    CancelAfterParse cancel(3);
    EXPECT_EQ(L_CANCELLED, importer.Import(cancel));
  }
  EXPECT_EQ(0, c->ObjectCount());
  // Compared with the earlier listing rather than with an empty one, and only after the importer
  // is gone, so whatever it removes on destruction counts too.
  EXPECT_EQ(before, ListBitmaps(folder));
}

TEST_F(ANSvgDrawingImporterTest, RepeatedImagesGetCopyNames) {
  ANProject project;
  ANComposition* c = new ANComposition(L"Main", 8000, 16, 9, 25);
  project.AppendItem(c);
  LNeverCancel never;
  for (int i = 0; i < 2; ++i) {
    // A new importer for each pass, while the first bitmap still exists, makes the second import
    // meet a name that is already taken.
    ANSvgDrawingImporter importer(c, SvgPath(L"image.svg").c_str());
    ASSERT_EQ(L_DONE, importer.Import(never));
  }
  std::vector<std::wstring> paths;
  for (ANObject* o : Objects(c))
    if (o->type == AN_TYPE_OBJECT_IMAGE) paths.push_back(static_cast<ANMediaFile*>(o->GetMediaItem())->path);
  ASSERT_EQ(2u, paths.size());
  // The later import is at the head of the list.
  EXPECT_EQ(paths[1].substr(0, paths[1].size() - 4) + L"-Copy.bmp", paths[0]);
  // Both files must exist: the second import may not overwrite or move the bitmap that the first
  // object refers to.
  EXPECT_TRUE(PathExists(paths[0].c_str()) && PathExists(paths[1].c_str()));
  for (const std::wstring& p : paths) DeleteFileW(p.c_str());
}

TEST_F(ANSvgDrawingImporterTest, ParsesFunctionColours) {
  // The expected rgb has red in the low byte, so rgb(1,2,3) gives 0x030201. A fourth number is the
  // alpha on a scale to 255, taken with either function name, and without it alpha is 255. A
  // channel of 256 comes out as 0 and is not clamped to 255. Blanks and tabs around numbers are
  // accepted, but anything after the closing bracket is not.
  const struct {
    const wchar_t* text;
    bool ok;
    uint32_t rgb;
    uint8_t alpha;
  } kCases[] = {
      {L"rgb(1,2,3)", true, 0x030201, 255},
      {L" rgb( 255 , 0 ,\t0 , 128 ) ", true, 0x0000FF, 128},
      {L"rgb(256,0,0)", true, 0x000000, 255},
      {L"rgba(0,0,255,0)", true, 0xFF0000, 0},
      {L"none", false, 0, 0},
      {L"#ff0000", false, 0, 0},
      {L"rgb(1,2)", false, 0, 0},
      {L"rgb(1,2,3", false, 0, 0},
      {L"rgb(1,2,3)x", false, 0, 0},
      {L"(1,2,3)", false, 0, 0},
      {L"rgb(1,-2,3)", false, 0, 0},
      {L"rgb(1,2,3,4,5)", false, 0, 0},
  };
  for (const auto& t : kCases) {
    // Start values that no accepted row expects, so a parser that reports success without writing
    // its outputs is caught. After a refusal the outputs are not looked at.
    uint32_t rgb = 0x12345678;
    uint8_t alpha = 7;
    EXPECT_EQ(t.ok, ParseRgbColour(t.text, &rgb, &alpha)) << t.text;
    if (!t.ok) continue;
    EXPECT_EQ(t.rgb, rgb) << t.text;
    EXPECT_EQ(t.alpha, alpha) << t.text;
  }
}

}  // namespace
