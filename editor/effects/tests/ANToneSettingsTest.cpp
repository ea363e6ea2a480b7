#include "effects/ANToneSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"

namespace {

std::string TextOf(const ANParamNode& node) {
  LStringA text;
  EXPECT_TRUE(node.WriteText(&text));
  return text.Text() ? text.Text() : "";
}

std::vector<int> Table(const ANColorCurve& curve) { return std::vector<int>(curve.table, curve.table + 256); }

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
    parsed.ParseText(c.text);
    const std::string written = TextOf(parsed);
    EXPECT_EQ(written, c.canonical);
    std::unique_ptr<ANParamNode> again(CreateEffectSettings(AN_FX_COLOR_CURVES));
    ASSERT_TRUE(again);
    again->ParseText(written.c_str());
    EXPECT_TRUE(again->Equals(&parsed));
    EXPECT_TRUE(parsed.Equals(again.get()));
    EXPECT_EQ(TextOf(*again), written);
  }
  EXPECT_EQ(TextOf(ANColorCurvesSettings()), kDefaultText);
}

// A count the text does not back with entries is damage: it must not make
// the reader add millions of points.
TEST(ANColorCurvesSettings, PointCountsAreBoundedByTheText) {
  ANColorCurvesSettings settings;
  settings.ParseText("rgbcount=2000000000&redcount=50000000&rgbx0=7&rgby0=9");
  EXPECT_LE(settings.curves[0].points.size(), 4u) << "the text holds four entries";
  EXPECT_LE(settings.curves[1].points.size(), 4u) << "the text holds four entries";
  ASSERT_GE(settings.curves[0].points.size(), 1u);
  EXPECT_EQ(settings.curves[0].points.back().x, 7);
}

TEST(ANColorCurvesSettings, MatchingComparesPointsNotInsertionOrder) {
  ANColorCurvesSettings a, b;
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
  curve.AddPoint(0, 255);
  EXPECT_EQ(Table(curve), identity) << "one point changes nothing";
  curve.AddPoint(255, 0);
  EXPECT_EQ(Table(curve), falling);

  ANColorCurve late;
  late.Reset();
  late.AddPoint(40, 90);
  late.AddPoint(200, 150);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(late.table[x], 90) << x;
  for (int x = 200; x < 256; ++x) EXPECT_EQ(late.table[x], 150) << x;
}

}  // namespace
