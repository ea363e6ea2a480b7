/*
 * Builds small compositions in memory, runs the writer of the HTML5 export's script data on them
 * and compares the text it produces. Most tests go through Build, which fills the input and
 * returns the text, and then DataJsLines, which checks the CR LF endings and turns them into "\n"
 * so that expected strings stay readable. FakeTables stands in for the export's tables: it answers
 * for one chosen object and collects the report entries as text. Ids are read from the live
 * objects, so expected strings are put together after the objects exist. The cancel test calls the
 * writer directly, and the last test calls the key-list writers on bare tracks.
 */
#include "Html5DataJs.h"

#include <gtest/gtest.h>

#include <string>

#include "../../../tests/support/KCancelAfter.h"
#include "gen/LString.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"

namespace {

// Records what the writer reports and answers for one replaced object.
class FakeTables : public Html5DataJsTables {
 public:
  uint16_t GetObjectFlags(uint32_t id) const override { return id == flaggedId ? flags : 0; }
  // The return value says whether the object has a matrix; on false, out is left as it was.
  bool GetSourceMatrix(uint32_t id, ANMatrix* out) const override {
    if (id != flaggedId) return false;
    *out = matrix;
    return true;
  }
  // Milliseconds that come on top of the object's start when its key times are written.
  double GetKeyTimeOffset(uint32_t id) const override { return id == flaggedId ? keyOffset : 0; }
  // Appends one "name|status|details" line to reports. The three fields share one buffer, so each
  // must be appended before the next conversion overwrites it. The number argument is ignored and
  // therefore not covered by any expectation.
  void AddReportEntry(const wchar_t* name, int32_t, const wchar_t* status, const wchar_t* details) override {
    char text[1040];
    WideToUtf8N(1040, text, name);
    reports += text;
    reports += "|";
    WideToUtf8N(1040, text, status);
    reports += text;
    reports += "|";
    WideToUtf8N(1040, text, details);
    reports += text;
    reports += "\n";
  }

  // The one object the answers below apply to; any other id gets flags 0, no matrix and offset 0.
  uint32_t flaggedId = 0;
  uint16_t flags = 0;
  ANMatrix matrix;
  double keyOffset = 0;
  // All entries in the order they were reported, so that one comparison checks both their content
  // and their number.
  std::string reports;
};

// Runs the writer with a fixed canvas of 640 x 360 and 2 loops, the values the golden text ends
// with. The tables may be null. The writer's return code goes to result when the caller passes
// one.
std::string Build(ANComposition** list, int count, ANComposition* active, Html5DataJsTables* tables,
                  int* result = nullptr) {
  Html5DataJsInput input;
  input.compositions = list;
  input.compositionCount = count;
  input.active = active;
  input.canvasWidth = 640;
  input.canvasHeight = 360;
  input.loops = 2;
  input.tables = tables;
  LNeverCancel cancel;
  LStringA text;
  const int r = BuildHtml5DataJs(input, cancel, &text);
  if (result) *result = r;
  // A std::string must not be built from a null pointer, so a text without a buffer becomes an
  // empty string.
  return text.Text() ? text.Text() : "";
}

// The lines of a text joined by "\n", checking that every line ends in CR LF.
std::string DataJsLines(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(at);
    // EXPECT_NE records the failure but does not stop, so the loop has to be left here; otherwise
    // npos would be used as a line end.
    if (end == std::string::npos) break;
    out += text.substr(at, end - at) + "\n";
    // Steps over both characters, the CR and the LF.
    at = end + 2;
  }
  return out;
}

std::string Id(uint32_t id) { return std::to_string(id); }

// An outline of three corners in spite of the name. Colours and stroke width are set explicitly so
// that the golden text does not rest on defaults. The shape is allocated here; the tests pass it
// to AppendObject and do not delete it.
ANObjectShape* MakeSquare(const wchar_t* name) {
  ANObjectShape* shape = new ANObjectShape(name);
  ANPropertyShapePath* path = shape->GetShapePath();
  ANVertexArray a;
  a.Append(ANPoint{-0.1, -0.1});
  a.Append(ANPoint{0.1, -0.1});
  a.Append(ANPoint{0.1, 0.1});
  path->track.value = a;
  // Only the third vertex gets a cn away from its point. It is expected in the output as the
  // position 0.2, 0.15, not as an offset, while the other vertices repeat their own point for cp
  // and cn.
  path->track.value[2].cn = ANPoint{0.2, 0.15};
  shape->GetFillColor()->track.value = ANColor{1, 0, 0.5};
  shape->GetStrokeColor()->track.value = ANColor{0, 0, 0};
  shape->GetStrokeWidth()->track.value = 0;
  return shape;
}

// One composition, annotated member by member: colour background, a sound
// (id, type, start and stop only), a shape with a keyed opacity whose keys
// have a Bezier handle, a composition-level parent link and a static outline.
TEST(Html5DataJs, GoldenCompositionWithShapeAndSound) {
  ANComposition comp(L"Main", 4000, 16, 9, 25);
  // Components are scaled to 255 and rounded: 0.5 gives 127.5, written as 128.
  comp.backgroundColor = ANColor{0, 0.5, 1};
  ANObjectShape* shape = MakeSquare(L"Square");
  // The output holds start and stop, not a duration: 1000 + 2000 gives stop 3000.
  shape->start = 1000;
  shape->duration = 2000;
  ANPropertyNumber* opacity = shape->GetTransform()->GetOpacity();
  opacity->AddKey(0, 0.25);
  ANKey<double>* second = opacity->AddKey(500, 1.0);
  // The handle time is an offset from its key, so it stays -100 in the output while the key itself
  // moves from 500 to 1500.
  second->prevHandleTime = -100;  // a handle with a zero value offset
  ANObject* sound = new ANObjectMedia(AN_TYPE_OBJECT_SOUND, nullptr);
  sound->start = 0;
  sound->duration = 4000;
  comp.AppendObject(shape);
  comp.AppendObject(sound);
  shape->GetTransform()->parent = nullptr;

  ANComposition* list[] = {&comp};
  const std::string expected =
      "var project = {\n"
      "   compositions : [\n"
      "   {\n"
      "      id: '" +
      Id(comp.itemId) +
      "',\n"
      "      aspect: 1.777778,\n"
      "      color: 'rgba(0, 128, 255, 255)',\n"
      "      duration: 4000,\n"
      "      objects : [\n"
      "      {\n"
      "         id: \"" +
      Id(shape->objectId) +
      "\",\n"
      "         type: 1003,\n"
      "         start: 1000,\n"
      "         stop: 3000,\n"
      // Key times are on the composition's time line: the object's start added.
      "         opacity: [ { time:1000.000000, value:[ 0.250000], }, "
      "{ time:1500.000000, value:[ 1.000000], cp1: { time: -100.000000, value: [ 0.000000] }, },  ],\n"
      "         transform: {\n"
      "            anchor: [ { time:0, value: [ 0.000000, 0.000000] } ],\n"
      "            position: [ { time:0, value: [ 0.000000, 0.000000] } ],\n"
      "            scale: [ { time:0, value: [ 1.000000, 1.000000] } ],\n"
      "            rotation: [ { time:0, value: [ 0.000000] } ],\n"
      "         },\n"
      "         shape: {\n"
      "            color: [ { time:0, value: [ 1.000000, 0.000000, 0.500000] } ],\n"
      "            strokeColor: [ { time:0, value: [ 0.000000, 0.000000, 0.000000] } ],\n"
      "            strokeWidth: [ { time:0, value: [ 0.000000] } ],\n"
      "            vertexList: [\n"
      "               { cp: [ { time: 0, value: [ -0.100000, -0.100000 ] } ], v: [ { time: 0, value: [ "
      "-0.100000, -0.100000 ] } ], cn: [ { time: 0, value: [ -0.100000, -0.100000 ] } ] },\n"
      "               { cp: [ { time: 0, value: [ 0.100000, -0.100000 ] } ], v: [ { time: 0, value: [ "
      "0.100000, -0.100000 ] } ], cn: [ { time: 0, value: [ 0.100000, -0.100000 ] } ] },\n"
      "               { cp: [ { time: 0, value: [ 0.100000, 0.100000 ] } ], v: [ { time: 0, value: [ "
      "0.100000, 0.100000 ] } ], cn: [ { time: 0, value: [ 0.200000, 0.150000 ] } ] },\n"
      "            ]\n"
      "         },\n"
      "      },\n"
      "      {\n"
      "         id: \"" +
      Id(sound->objectId) +
      "\",\n"
      "         type: 1005,\n"
      "         start: 0,\n"
      "         stop: 4000,\n"
      "      },\n"
      "      ]\n"
      "   },\n"
      "   ],\n"
      "   active: function() { return this.compositions[0]; },\n"
      "   width: 640,\n"
      "   height: 360,\n"
      "   loops: 2\n"
      "}\n";
  // Without tables there is no source matrix or flag line, and key times are shifted by the
  // object's start alone.
  EXPECT_EQ(DataJsLines(Build(list, 1, &comp, nullptr)), expected);
}

// Members that depend on the background kind, the export's tables, nesting,
// parents, fills, effects and masks, each checked as the exact line (or
// its absence).
TEST(Html5DataJs, MembersByCase) {
  ANComposition nested(L"Inner", 3000, 1, 1, 30);
  // The three compositions take one background kind each: 1 is written as a gradient, 2 as a
  // picture object at the head of the object list, and 3 as nothing.
  nested.backgroundKind = 1;
  nested.backgroundGradient.ClearStops();
  nested.backgroundGradient.AppendStop(ANColor{1, 1, 1}, 0.0f);
  nested.backgroundGradient.AppendStop(ANColor{0, 0, 0.5}, 1.0f);
  ANComposition main(L"Main", 5000, 4, 3, 30);
  main.backgroundKind = 2;
  ANComposition clear(L"Clear", 1000, 1, 1, 30);
  clear.backgroundKind = 3;

  ANObjectComposition* holder = new ANObjectComposition(&nested);
  holder->start = 200;
  // Written unchanged as inpoint 300; the holder's start of 200 is not added.
  holder->inPoint = 300;
  ANObjectShape* unfilled = MakeSquare(L"Outline");
  unfilled->fillKind = AN_SHAPE_FILL_NONE;
  unfilled->GetShapePath()->openFigure = 1;
  // The link is made between transforms, but the output names the id of the object that owns the
  // parent transform.
  unfilled->GetTransform()->parent = holder->GetTransform();
  // Two points on one horizontal line enclose no area, and the entry is expected to have no shape
  // member at all.
  ANObjectShape* flat = new ANObjectShape(L"Flat");
  flat->GetShapePath()->track.value.Append(ANPoint{0, 0});
  flat->GetShapePath()->track.value.Append(ANPoint{0.5, 0});
  ANObject* image = new ANObjectMedia(AN_TYPE_OBJECT_IMAGE, nullptr);
  // The report entry begins with this name, so the comparison at the end depends on it.
  image->SetName(L"Image");
  // Together with the key offset of 50 set below, this puts the key of time 0 at 150 and the key
  // of time 1000 at 1150.
  image->start = 100;
  image->GetTransform()->GetRotation()->AddKey(0, 0);
  image->GetTransform()->GetRotation()->AddKey(1000, 90);
  // An outgoing handle at time 0 with a value is still a handle.
  ANKey<ANPoint>* flatHandle = image->GetTransform()->GetScale()->AddKey(0, ANPoint{1, 1});
  flatHandle->nextHandleValue = ANPoint{0, 0.5};
  // The three effects cover three outcomes: effect 2 is written with its parameter 0.75, effect 16
  // is dropped with a report entry, and effect 3, being disabled, is dropped without one.
  ANEffect* sepia = new ANEffect(1001);
  sepia->effectId = 2;
  AddNumberParam(sepia, 1002, 0.75, 0);
  ANEffect* blur = new ANEffect(1003);
  blur->effectId = 16;
  ANEffect* off = new ANEffect(1004);
  off->effectId = 3;
  off->enabled = 0;
  ANPropertyNode::AppendChild(sepia, &image->GetEffects()->children);
  ANPropertyNode::AppendChild(blur, &image->GetEffects()->children);
  ANPropertyNode::AppendChild(off, &image->GetEffects()->children);
  ANMask* mask = ANMask::CreateWithRectangle(L"Mask 1", LRectD{-0.1, -0.1, 0.1, 0.1});
  mask->GetFeather()->track.value = 3.5;
  ANPropertyNode::AppendChild(mask, &image->GetMasks()->children);
  // The casts give all elements of the braced list the same type, which the range-for needs to
  // deduce it; image is already an ANObject pointer.
  for (ANObject* o :
       {static_cast<ANObject*>(holder), static_cast<ANObject*>(unfilled), static_cast<ANObject*>(flat), image})
    main.AppendObject(o);

  FakeTables tables;
  tables.flaggedId = image->objectId;
  tables.flags = 0x0001;
  tables.keyOffset = 50;
  // The output takes six elements of the matrix. Those set here land in places one, four, five and
  // six, and the zeros between them come from the matrix's initial state.
  tables.matrix.m[0] = 0.5;
  tables.matrix.m[5] = 0.25;
  tables.matrix.m[12] = -1;
  tables.matrix.m[13] = 2;

  // The order decides the indexes in the output: the nested composition is 0, as the holder's
  // reference expects, and the active one is 1.
  ANComposition* list[] = {&nested, &main, &clear};
  const std::string text = DataJsLines(Build(list, 3, &main, &tables));
  // Kept in a named string because a row below stores its c_str pointer, which must stay valid
  // until the loop has run.
  const std::string parentLine = "            parent: \"" + Id(holder->objectId) + "\",\n";
  // Each text is searched for anywhere in the output. Rows of several lines also prove that
  // nothing stands between them: the aspect followed directly by the duration shows that no colour
  // or gradient was written.
  struct Row {
    const char* line;
    bool present;
    const char* fault;
  } rows[] = {
      {"      gradient: { type: 0, from: [ 0.00, 0.50 ], to: [ 1.00, 0.50 ], stops : [ { position: 0.00, "
       "color: 'rgba(255, 255, 255, 255)' }, { position: 1.00, color: 'rgba(0, 0, 128, 255)' }, ],      },\n",
       true, "gradient background"},
      {"      aspect: 1.333333,\n", true, "aspect of 4:3"},
      // Picture and no background: neither colour nor gradient.
      {"      aspect: 1.333333,\n      duration: 5000,\n", true, "picture background without colour"},
      {"      aspect: 1.000000,\n      duration: 1000,\n      objects : [\n      ]\n", true,
       "no background, no objects"},
      // Picture background: the element 0 of index.html drawn first.
      {"      objects : [\n      {\n         id: \"0\",\n         type: 1001,\n         start: 0,\n"
       "         stop: 5000,\n         opacity: [ { time:0, value: [ 1.000000] } ],\n"
       "         sourceMatrix: [1.0, 0.0, 0.0, 1.0, 0.0, 0.0],\n      },\n",
       true, "picture background object"},
      {"         composition: 0,\n         inpoint: 300,\n", true, "nested composition index"},
      {"   active: function() { return this.compositions[1]; },\n", true, "active index"},
      {parentLine.c_str(), true, "parent link"},
      {"         shape: {\n            strokeColor:", true, "no fill line without fill"},
      {"            openfigure: 1,\n", true, "open figure"},
      {"         isAlphaStacked: true,\n", true, "alpha-stacked flag"},
      {"         sourceMatrix: [0.500000,0.000000,0.000000,0.250000,-1.000000,2.000000],\n", true, "source matrix"},
      // The key time offset of a replaced object is added to its start.
      {"            rotation: [ { time:150.000000, value:[ 0.000000], }, { time:1150.000000, value:[ "
       "90.000000], },  ],\n",
       true, "key time base"},
      {"         effect: [\n         {\n            type: 2,\n            parameters: [\n"
       "               [ { time:0, value: [ 0.750000] } ]\n            ]\n         },\n         ],\n",
       true, "supported effect alone, disabled one left out"},
      {"            scale: [ { time:150.000000, value:[ 1.000000, 1.000000], cp2: { time: 0.000000, value: [ "
       "0.000000, 0.500000] } },  ],\n",
       true, "handle of time 0 with a value"},
      {"            feather: [ { time:0, value: [ 3.500000] } ],\n", true, "mask feather"},
      {"        }\n         ]\n", true, "last mask closed without comma"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(text.find(row.line) != std::string::npos, row.present) << row.fault << "\n" << row.line;
  // The flat outline: its entry closes right after the transform.
  const std::string flatEntry = "         id: \"" + Id(flat->objectId) + "\",";
  const size_t at = text.find(flatEntry);
  // Must stop the test on failure, since substr with npos as its start would throw.
  ASSERT_NE(at, std::string::npos);
  // Finds the first place where a transform's end is followed directly by the object's end. Had a
  // shape been written, it would stand between the two, the match would come later and the
  // searched range would contain the word.
  const size_t close = text.find("         },\n      },\n", at);
  EXPECT_EQ(text.substr(at, close - at).find("shape"), std::string::npos);
  // Comparing the whole text also shows that neither the supported nor the disabled effect left an
  // entry.
  EXPECT_EQ(tables.reports, "Image|Modified|Blur / Sharpen effect is not supported by HTML5 and was discarded.\n");
}

TEST(Html5DataJs, TextRunsFontsTabsAndEscapes) {
  ANComposition comp(L"Main", 2000, 16, 9, 30);
  ANObjectText* text = new ANObjectText(L"Title", ANPoint{0, 0});
  // A face name crafted to end the string and the script element.
  wcscpy(text->font.face, L"Evil'</script><b>\\\"");
  // Expected as 39 pixels in the text's own font line, while the run's 80 half points, the same
  // nominal size, come out as 38. The two results are pinned separately.
  text->font.size = 40;
  text->paragraph.alignment = 1;
  LRichText rich;
  rich.text.Assign(L"\tA\tB");
  rich.AddFont(L"Evil'</script><b>\\\"");
  // Position 3 is the "B", so the first run is the tab, "A" and tab before it, and the second run
  // is the single letter.
  rich.InsertChange(3, LRT_BOLD, 1);
  rich.InsertChange(3, LRT_SIZE, 80);
  text->GetText()->track.value = rich;
  comp.AppendObject(text);
  ANComposition* list[] = {&comp};
  const std::string out = DataJsLines(Build(list, 1, &comp, nullptr));
  // A tab at the start of a run is seven blanks; "A" and a tab is "A" and
  // six. Only the second run, bold at 80 half points x 0.485 = 38 pixels,
  // states its font.
  EXPECT_NE(out.find(
                "            strings: [{ time: 0, text: [ { subtext: '%20%20%20%20%20%20%20A%20%20%20%20%20%20' }, "
                "{ subtext: 'B', font: 'bold 38px Evil\\u0027\\u003C/script\\u003E\\u003Cb\\u003E\\u005C\\u0022' }, "
                " ] }, ],\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("            font: '39px Evil\\u0027\\u003C/script\\u003E\\u003Cb\\u003E\\u005C\\u0022',\n"),
            std::string::npos);
  // An HTML parser ends a script element at this tag even inside a string literal, so it must not
  // occur anywhere in the output.
  EXPECT_EQ(out.find("</script>"), std::string::npos);
  EXPECT_NE(out.find("            alignment: 'center',\n"), std::string::npos);
  EXPECT_NE(out.find("            underline: 0.000000,\n"), std::string::npos);
}

// A run longer than the run buffer is written as runs of the same format
// (only the first states nothing new either); text keys and gradient keys
// are whole milliseconds on the composition's time line.
TEST(Html5DataJs, LongRunsTextKeysAndGradientKeys) {
  ANComposition comp(L"Main", 2000, 16, 9, 30);
  ANObjectText* text = new ANObjectText(L"Long", ANPoint{0, 0});
  // Added to the key times before the fraction is cut off: 250 + 10.75 is written as 260, and 250
  // + 500 as 750.
  text->start = 250;
  LRichText longText;
  longText.text.Assign(std::wstring(300, L'x').c_str());
  text->GetText()->track.AddKey(10.75, longText);
  LRichText shortText;
  shortText.text.Assign(L"y");
  text->GetText()->track.AddKey(500, shortText);
  text->fillKind = 1;
  ANGradient g;
  g.ClearStops();
  g.AppendStop(ANColor{1, 0, 0}, 0.25f);
  // 250 + 100.9 is 350.9 and is written as 350, so the time is truncated, not rounded.
  text->GetFillGradient()->track.AddKey(100.9, g);
  comp.AppendObject(text);
  ANComposition* list[] = {&comp};
  const std::string out = DataJsLines(Build(list, 1, &comp, nullptr));
  // The 300 characters are split into 259 and 41. The second piece has the same format and so
  // carries no font of its own.
  const std::string runs = "            strings: [{ time: 260, text: [ { subtext: '" + std::string(259, 'x') +
                           "' }, { subtext: '" + std::string(41, 'x') +
                           "' },  ] }, { time: 750, text: [ "
                           "{ subtext: 'y' },  ] }, ],\n";
  EXPECT_NE(out.find(runs), std::string::npos) << out;
  EXPECT_NE(out.find("            gradient: [{ time: 350, value: {type: 0, from: [ 0.00, 0.50 ], to: [ 1.00, 0.50 ], "
                     "stops : [ { position: 0.25, color: 'rgba(255, 0, 0, 255)' }, ], },},],\n"),
            std::string::npos)
      << out;
}

TEST(Html5DataJs, CancelLeavesWhatWasWritten) {
  ANComposition comp(L"Main", 2000, 16, 9, 30);
  comp.AppendObject(MakeSquare(L"One"));
  comp.AppendObject(MakeSquare(L"Two"));
  ANComposition* list[] = {&comp};
  // Filled in by hand because Build always passes a cancel object that never fires.
  Html5DataJsInput input;
  input.compositions = list;
  input.compositionCount = 1;
  input.active = &comp;
  // Moves the cancellation to a later poll in each round, with a new counter and an empty text
  // each time. Every round must return 1 and still leave the header line at the very start of the
  // text.
  for (int polls = 0; polls < 3; ++polls) {
    ktest::CancelAfter cancel(polls);
    LStringA text;
    EXPECT_EQ(BuildHtml5DataJs(input, cancel, &text), 1) << polls;
    EXPECT_EQ(std::string(text.Text()).find("var project = {\r\n"), 0u);
  }
  // A limit this build does not reach, so the same input now runs to its end and returns 0.
  ktest::CancelAfter never(1000);
  LStringA whole;
  EXPECT_EQ(BuildHtml5DataJs(input, never, &whole), 0);
}

}  // namespace

// The key-list writers of one, two and three values per key: a track
// without keys, keys shifted by the base, handles written only when not zero
// (as offsets from their key).
TEST(Html5DataJs, KeyListWritersByValueKind) {
  ANKeyTrack<double> number;
  number.value = 0.5;
  ANKeyTrack<ANPoint> point;
  point.value = ANPoint{1, -2};
  ANKeyTrack<ANColor> color;
  color.value = ANColor{1, 0.5, 0};
  ANKeyTrack<double> keyedNumber;
  keyedNumber.AddKey(0, 0.25);
  keyedNumber.AddKey(400, 1.0)->prevHandleTime = -100;
  ANKeyTrack<ANPoint> keyedPoint;
  keyedPoint.AddKey(0, ANPoint{-0.8, 0.25});
  ANKey<ANPoint>* last = keyedPoint.AddKey(4000, ANPoint{0.8, -0.2});
  last->prevHandleValue = ANPoint{0, 0.1};
  // The keys member is the head of the list, here the key of time 0. This key has a handle with a
  // time only, and the last key has one with a value only; each must be enough for the handle to
  // be written.
  keyedPoint.keys->nextHandleTime = 1000;
  ANKeyTrack<ANColor> keyedColor;
  keyedColor.AddKey(10, ANColor{0, 0, 1});

  // Tracks of three types share one table through a void pointer. Each lambda captures nothing, so
  // it converts to a plain function pointer, and it casts back to the type its writer takes; a
  // row's track must be of exactly that type.
  const struct {
    const char* what;
    void (*write)(LStringA*, const void*, double);
    const void* track;
    double base;
    const char* expected;
  } rows[] = {
      {"static number",
       [](LStringA* o, const void* t, double b) { WriteNumberKeysJs(o, *static_cast<const ANKeyTrack<double>*>(t), b); },
       &number, 100, "[ { time:0, value: [ 0.500000] } ]"},
      {"static point",
       [](LStringA* o, const void* t, double b) { WritePointKeysJs(o, *static_cast<const ANKeyTrack<ANPoint>*>(t), b); },
       &point, 0, "[ { time:0, value: [ 1.000000, -2.000000] } ]"},
      {"static colour",
       [](LStringA* o, const void* t, double b) { WriteColorKeysJs(o, *static_cast<const ANKeyTrack<ANColor>*>(t), b); },
       &color, 0, "[ { time:0, value: [ 1.000000, 0.500000, 0.000000] } ]"},
      {"number keys on the base, a time-only handle",
       [](LStringA* o, const void* t, double b) { WriteNumberKeysJs(o, *static_cast<const ANKeyTrack<double>*>(t), b); },
       &keyedNumber, 1000,
       "[ { time:1000.000000, value:[ 0.250000], }, "
       "{ time:1400.000000, value:[ 1.000000], cp1: { time: -100.000000, value: [ 0.000000] }, },  ]"},
      {"point keys with both handles",
       [](LStringA* o, const void* t, double b) { WritePointKeysJs(o, *static_cast<const ANKeyTrack<ANPoint>*>(t), b); },
       &keyedPoint, 0,
       "[ { time:0.000000, value:[ -0.800000, 0.250000], cp2: { time: 1000.000000, value: [ 0.000000, 0.000000] } "
       "}, { time:4000.000000, value:[ 0.800000, -0.200000], cp1: { time: 0.000000, value: [ 0.000000, 0.100000] }, "
       "},  ]"},
      {"one colour key",
       [](LStringA* o, const void* t, double b) { WriteColorKeysJs(o, *static_cast<const ANKeyTrack<ANColor>*>(t), b); },
       &keyedColor, 5, "[ { time:15.000000, value:[ 0.000000, 0.000000, 1.000000], },  ]"},
  };
  for (const auto& row : rows) {
    LStringA text;
    row.write(&text, row.track, row.base);
    EXPECT_EQ(std::string(text.Text() ? text.Text() : ""), row.expected) << row.what;
  }
}
