/*
 * Tests the text form of a set of tone curves, their comparison and copying, and the 256-entry
 * table each curve derives from its points. Most tests run one cycle: ParseText into an object,
 * WriteText back out, ParseText of that result into another object, then a comparison of both. A
 * freshly built object already holds two points per curve, so tests that need exact points call
 * Reset before AddPoint. The last test repeats the cycle on damaged copies of a good text.
 */
#include "effects/ANToneSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KDamagedSettingsTexts.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

// Text() may give null, from which a std::string must not be built, so null becomes an empty
// string.
std::string ToneTextOf(const ANParamNode& node) {
  LStringA text;
  EXPECT_TRUE(node.WriteText(&text));
  return text.Text() ? text.Text() : "";
}

std::vector<int> Table(const ANColorCurve& curve) { return std::vector<int>(curve.table, curve.table + 256); }

// What a freshly built object writes: each curve runs from (0, 0) to (255, 255).
const char kDefaultText[] =
    "rgbcount=2&rgbx0=0&rgby0=0&rgbx1=255&rgby1=255&redcount=2&redx0=0&redy0=0&redx1=255&redy1=255"
    "&greencount=2&greenx0=0&greeny0=0&greenx1=255&greeny1=255&bluecount=2&bluex0=0&bluey0=0&bluex1=255&bluey1=255";

// Each text is parsed into a fresh object; writing gives the canonical text,
// which parses into an equal object that writes the same text again.
TEST(ANColorCurvesSettings, TextsRoundTrip) {
  struct Case {
    const char* what;
    const char* text;
    const char* canonical;
  };
  // In the sorting case the points arrive with x 200, 30, 200, 0 and leave as 0, 30, 200, 200; the
  // two at 200 keep y 10 before y 20.
  const Case cases[] = {
      {"default", kDefaultText, kDefaultText},
      {"empty text: every curve without points", "",
       "rgbcount=0&redcount=0&greencount=0&bluecount=0"},
      {"points sorted by x, equal x kept in order",
       "rgbcount=4&rgbx0=200&rgby0=10&rgbx1=30&rgby1=40&rgbx2=200&rgby2=20&rgbx3=0&rgby3=5&bluecount=1&bluex0=9&bluey0=8",
       "rgbcount=4&rgbx0=0&rgby0=5&rgbx1=30&rgby1=40&rgbx2=200&rgby2=10&rgbx3=200&rgby3=20"
       "&redcount=0&greencount=0&bluecount=1&bluex0=9&bluey0=8"},
      {"values limited to 0..255", "redcount=1&redx0=-10&redy0=300",
       "rgbcount=0&redcount=1&redx0=0&redy0=255&greencount=0&bluecount=0"},
      {"missing entries give (0, 0)", "greencount=2&greenx1=50",
       "rgbcount=0&redcount=0&greencount=2&greenx0=0&greeny0=0&greenx1=50&greeny1=0&bluecount=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ANColorCurvesSettings parsed;
    // The object starts with the default points, so the empty text shows that parsing clears
    // curves the text does not name.
    parsed.ParseText(c.text);
    const std::string written = ToneTextOf(parsed);
    EXPECT_EQ(written, c.canonical);
    // The second object comes from the catalogue, which also ties this id to settings that compare
    // equal with ANColorCurvesSettings.
    std::unique_ptr<ANParamNode> again(CreateEffectSettings(AN_FX_COLOR_CURVES));
    ASSERT_TRUE(again);
    again->ParseText(written.c_str());
    EXPECT_TRUE(again->Equals(&parsed));
    EXPECT_TRUE(parsed.Equals(again.get()));
    EXPECT_EQ(ToneTextOf(*again), written);
  }
  EXPECT_EQ(ToneTextOf(ANColorCurvesSettings()), kDefaultText);
}

// A count the text does not back with entries is damage: it must not make
// the reader add millions of points.
TEST(ANColorCurvesSettings, PointCountsAreBoundedByTheText) {
  ANColorCurvesSettings settings;
  settings.ParseText("rgbcount=2000000000&redcount=50000000&rgbx0=7&rgby0=9");
  EXPECT_LE(settings.curves[0].points.size(), 4u) << "the text holds four entries";
  EXPECT_LE(settings.curves[1].points.size(), 4u) << "the text holds four entries";
  // back() needs a point, so an empty curve has to end the test here. Points made from missing
  // entries are (0, 0) and sort before x 7, which keeps 7 last.
  ASSERT_GE(settings.curves[0].points.size(), 1u);
  EXPECT_EQ(settings.curves[0].points.back().x, 7);
}

TEST(ANColorCurvesSettings, MatchingComparesPointsNotInsertionOrder) {
  ANColorCurvesSettings a, b;
  // Without Reset the default end points would stay among the added ones.
  for (ANColorCurve& c : a.curves) c.Reset();
  for (ANColorCurve& c : b.curves) c.Reset();
  a.curves[2].AddPoint(10, 20);
  a.curves[2].AddPoint(200, 100);
  b.curves[2].AddPoint(200, 100);
  b.curves[2].AddPoint(10, 20);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(Table(a.curves[2]), Table(b.curves[2]));
  b.curves[3].AddPoint(1, 1);
  EXPECT_FALSE(a.Equals(&b));

  ANColorCurvesSettings copy;
  // The copy starts with default curves, so it equals b only if the call replaces them.
  b.CopyStaticFields(&copy, 0);
  EXPECT_TRUE(copy.Equals(&b));
  EXPECT_EQ(Table(copy.curves[3]), Table(b.curves[3]));
  EXPECT_FALSE(copy.IsTimeVarying());
  EXPECT_TRUE(copy.IsActive());
}

TEST(ANColorCurve, TablesOfSimpleCurves) {
  std::vector<int> identity(256), falling(256);
  for (int i = 0; i < 256; ++i) identity[i] = i, falling[i] = 255 - i;

  ANColorCurve curve;
  EXPECT_EQ(Table(curve), identity);
  EXPECT_TRUE(curve.IsDefault());

  curve.Reset();
  // A curve needs two points to shape its table; this one alone leaves the identity, although it
  // asks for 255 at 0.
  curve.AddPoint(0, 255);
  EXPECT_EQ(Table(curve), identity) << "one point changes nothing";
  curve.AddPoint(255, 0);
  EXPECT_EQ(Table(curve), falling);

  ANColorCurve late;
  late.Reset();
  late.AddPoint(40, 90);
  late.AddPoint(200, 150);
  // Outside its points a curve stays level: 90 before x 40 and 150 from x 200 on.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(late.table[x], 90) << x;
  for (int x = 200; x < 256; ++x) EXPECT_EQ(late.table[x], 150) << x;
}

}  // namespace

// Damaged curve texts: no curve takes more points than the text has entries,
// points stay within 0..255 in ascending x, each table is the one its points
// give, and what is written reads back equal and writes the same text.
TEST(ANColorCurvesSettings, DamagedTextsReadIntoValidCurves) {
  // Points are added to the defaults except in curve 2, so the good text holds curves of 3, 4, 1
  // and 3 points.
  ANColorCurvesSettings source;
  source.curves[0].AddPoint(64, 90);
  source.curves[1].AddPoint(40, 20);
  source.curves[1].AddPoint(200, 240);
  source.curves[2].Reset();
  source.curves[2].AddPoint(30, 200);
  source.curves[3].AddPoint(128, 128);
  const std::string good = ToneTextOf(source);
  auto read = [](const std::string& bytes) {
    ANColorCurvesSettings s;
    s.ParseText(bytes.c_str());
    // Entries are separated by '&', so three separators make four entries. A zero byte ends the
    // text for ParseText but not for this count, which can only loosen the bound.
    size_t entries = 1;
    for (char c : bytes) entries += c == '&';
    for (const ANColorCurve& curve : s.curves) {
      EXPECT_LE(curve.points.size(), entries);
      for (size_t i = 0; i < curve.points.size(); ++i) {
        EXPECT_GE(curve.points[i].x, 0);
        EXPECT_LE(curve.points[i].x, 255);
        EXPECT_GE(curve.points[i].y, 0);
        EXPECT_LE(curve.points[i].y, 255);
        if (i > 0) {
          EXPECT_LE(curve.points[i - 1].x, curve.points[i].x);
        }
      }
      // Adding the points again in their stored order must give the same table, which shows up a
      // table not updated after the last point.
      ANColorCurve rebuilt;
      rebuilt.Reset();
      for (const ANCurvePoint& p : curve.points) rebuilt.AddPoint(p.x, p.y);
      EXPECT_EQ(Table(curve), Table(rebuilt));
    }
    const std::string text = ToneTextOf(s);
    ANColorCurvesSettings again;
    again.ParseText(text.c_str());
    EXPECT_TRUE(again.Equals(&s));
    EXPECT_EQ(ToneTextOf(again), text);
    ktest::CheckReadWriteRead([] { return new ANColorCurvesSettings; }, bytes);
    // Every text counts as accepted, since ParseText refuses none here; faults show through the
    // expectations above.
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "curves_text";
  options.cutsRefused = false;  // a shortened text is a text with fewer names
  options.numberWords = true;
  // The count of inputs is checked too, so that a run that tried hardly anything does not pass.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\curves_text"), "curves_text", read);
}
