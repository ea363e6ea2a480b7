/*
 * Checks the conversion of GDI glyph outlines into graphics paths, and the helpers around it for
 * advance widths, orientation, underline bars and whole strings. The fixture starts GDI+ and
 * selects a large font into a memory DC; AddGlyphOutline reads real glyphs from that DC, while
 * AddGlyphOutlineData is given byte buffers built with OutlineBytes or copied from GDI. Hand-built
 * outlines have exact expected steps, whereas real glyphs are compared with GDI's own answers,
 * because the font depends on the machine.
 */
#include "ui/draw/LGraphicsPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KPathSteps.h"
#include "KTestSupport.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LStringFormat.h"

namespace {

class GlyphOutline : public testing::Test {
 protected:
  // A failed assertion here skips the test body, but TearDown still runs, hence its null checks.
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Started());
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    // A face Wine's font replacement knows; it lands on whichever TrueType
    // font the machine has.
    font_ = CreateFontW(-200, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, L"Tahoma");
    ASSERT_NE(font_, nullptr);
    // Kept so that TearDown can take the font out of the DC before deleting it; GDI does not
    // delete a selected font.
    old_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    if (dc_) SelectObject(dc_, old_);
    if (font_) DeleteObject(font_);
    if (dc_) DeleteDC(dc_);
  }

  // Destroyed after TearDown and after the paths of the test body, which need GDI+ until they are
  // gone.
  ktest::GdiplusSession gdiplus_;
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// FIXED lists the fraction before the whole part, so {0, 1} is 1.0.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// With no buffer GetGlyphOutlineW returns the bytes needed, 0 for a glyph without contours and
// GDI_ERROR on failure.
DWORD OutlineSize(HDC dc, UINT c, UINT format) {
  GLYPHMETRICS gm;
  return GetGlyphOutlineW(dc, c, format, &gm, 0, nullptr, &kIdentity);
}

TEST_F(GlyphOutline, AGlyphLargerThanFourKilobytesIsReadWhole) {
  // The most complex of a few pictographs the usual fonts carry.
  UINT large = 0;
  DWORD size = 0;
  for (UINT c : {0x2603u, 0x2766u, 0x263Au, 0x00AEu, 0x0040u}) {
    const DWORD n = OutlineSize(dc_, c, GGO_NATIVE);
    // GDI_ERROR is the largest DWORD and would win the comparison, so it is ruled out first. The
    // comma keeps size and character in step.
    if (n != GDI_ERROR && n > size) size = n, large = c;
  }
  ASSERT_GT(size, 4096u) << "no glyph of this machine's fonts needs more than 4,096 bytes";
  LGraphicsPath path;
  ASSERT_TRUE(AddGlyphOutline(dc_, large, &path, 0, 0, kIdentity, GGO_NATIVE));
  // Every record became points: the path holds at least one point per
  // POINTFX of the outline's records.
  EXPECT_GT(path.GetPointCount(), int((size - 4096) / sizeof(POINTFX)));

  // The same outline read by hand from a buffer of the reported size.
  std::vector<uint8_t> bytes(size);
  GLYPHMETRICS gm;
  ASSERT_NE(GetGlyphOutlineW(dc_, large, GGO_NATIVE, &gm, size, bytes.data(), &kIdentity), GDI_ERROR);
  LGraphicsPath expected;
  ASSERT_TRUE(AddGlyphOutlineData(bytes.data(), bytes.size(), &expected, 0, 0));
  EXPECT_EQ(ktest::PathSteps(path), ktest::PathSteps(expected));
}

// An outline buffer as GetGlyphOutline writes it: polygons, each a
// TTPOLYGONHEADER followed by TTPOLYCURVE records.
class OutlineBytes {
 public:
  void Polygon(float x, float y) {
    polygon_ = bytes_.size();
    TTPOLYGONHEADER header = {};
    header.cb = sizeof header;
    header.dwType = TT_POLYGON_TYPE;
    header.pfxStart = {Fixed(x), Fixed(y)};
    Append(&header, sizeof header);
  }
  // Appends the type, the count and the points, then updates the polygon's length. Needs a Polygon
  // call before it, since it rewrites the header at polygon_.
  void Curve(WORD type, std::initializer_list<LPointF> points) {
    const WORD n = WORD(points.size());
    Append(&type, sizeof type);
    Append(&n, sizeof n);
    for (const LPointF& p : points) {
      const POINTFX q = {Fixed(p.x), Fixed(p.y)};
      Append(&q, sizeof q);
    }
    // Copied out and back with memcpy, because the string promises no alignment for a header and
    // appending may have moved the bytes.
    TTPOLYGONHEADER header;
    memcpy(&header, bytes_.data() + polygon_, sizeof header);
    // The length covers the header and all records so far: a header of 16 bytes and one record
    // with two points give 16 + 4 + 16 = 36.
    header.cb = DWORD(bytes_.size() - polygon_);
    memcpy(&bytes_[polygon_], &header, sizeof header);
  }
  const std::string& Bytes() const { return bytes_; }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

 private:
  // Rounding down first keeps the fraction from going negative, as the format needs: -0.25 becomes
  // whole -1 and fraction 0.75 * 65536 = 49152.
  static FIXED Fixed(float v) {
    const long whole = long(std::floor(v));
    return FIXED{WORD(std::lround((v - whole) * 65536)), short(whole)};
  }
  void Append(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  std::string bytes_;
  size_t polygon_ = 0;
};

TEST_F(GlyphOutline, RecordsBecomeClosedFiguresOffsetByTheOrigin) {
  OutlineBytes o;
  o.Polygon(0.5f, -2);  // 16.16 fixed point, no axis flipped
  // Two control points: one cubic ending exactly on the second.
  o.Curve(TT_PRIM_QSPLINE, {{3.5f, -2}, {3.5f, 1}});
  o.Curve(TT_PRIM_LINE, {{0.5f, 1}, {0.5f, -2}});
  o.Polygon(10, 10);
  // Three control points: the first piece ends halfway between the first two.
  o.Curve(TT_PRIM_QSPLINE, {{16, 10}, {16, 16}, {10, 16}});
  o.Curve(TT_PRIM_CSPLINE, {{8, 14}, {8, 12}, {10, 10}});
  LGraphicsPath path;
  ASSERT_TRUE(AddGlyphOutlineData(o.Data(), o.Bytes().size(), &path, 100, 200));
  // A step is its point type, a colon and its points: 0 starts a figure, 1 is a line, 3 a cubic,
  // 128 closes. The first spline's control point is 3.5,-2, and the cubic's lie two thirds of the
  // way to it from both ends, at 2.5,-2 and 3.5,-1; the origin moves them to 102.5,198 and
  // 103.5,199. In the second polygon the halfway point is 16,13, seen as 116,213.
  EXPECT_EQ(ktest::PathSteps(path),
            "0:100.5,198|3:102.5,198 103.5,199 103.5,201|1:100.5,201|1:100.5,198|128:|"
            "0:110,210|3:114,210 116,211 116,213|3:116,215 114,216 110,216|3:108,214 108,212 110,210|128:|");

  // A glyph without contours adds nothing and is read.
  LGraphicsPath none;
  EXPECT_TRUE(AddGlyphOutlineData(nullptr, 0, &none, 0, 0));
  EXPECT_EQ(none.GetPointCount(), 0);
}

TEST_F(GlyphOutline, HostileRecordsAreRefused) {
  const auto make = [](const std::function<void(OutlineBytes&)>& build) {
    OutlineBytes o;
    build(o);
    return o.Bytes();
  };
  // Overwrites width bytes with the low bytes of value, in the machine's little-endian order. The
  // bytes are taken by value, so the good outline stays unchanged for the next case.
  const auto patch = [](std::string bytes, size_t offset, uint32_t value, size_t width) {
    bytes.replace(offset, width, reinterpret_cast<const char*>(&value), width);
    return bytes;
  };
  // Layout in bytes: polygon length at 0, type at 4, start point at 8, record type at 16, point
  // count at 18, points at 20 and 28, 36 in all. The patches aim at these offsets; a count of 3,
  // for example, would need 20 + 24 = 44 bytes.
  const std::string good = make([](OutlineBytes& o) {
    o.Polygon(0, 0);
    o.Curve(TT_PRIM_LINE, {{1, 0}, {1, 1}});
  });
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"polygon type not 24", patch(good, 4, 25, 4)},
      {"polygon longer than the buffer", patch(good, 0, uint32_t(good.size() + 1), 4)},
      {"polygon shorter than its header", patch(good, 0, 15, 4)},
      {"header cut short", good.substr(0, 12)},
      {"record header cut short", patch(good, 0, 18, 4).substr(0, 18)},
      {"more points than the polygon holds", patch(good, 18, 3, 2)},
      {"record without points", patch(good, 18, 0, 2)},
      {"unknown record type", patch(good, 16, 7, 2)},
      {"quadratic spline of one point", patch(patch(good, 16, TT_PRIM_QSPLINE, 2), 18, 1, 2).substr(0, 28)},
      {"cubic spline of two points", patch(good, 16, TT_PRIM_CSPLINE, 2)},
  };
  for (const auto& c : cases) {
    LGraphicsPath path;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_FALSE(AddGlyphOutlineData(data, c.bytes.size(), &path, 0, 0)) << c.what;
  }
  LGraphicsPath path;
  EXPECT_TRUE(AddGlyphOutlineData(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &path, 0, 0));
}

TEST_F(GlyphOutline, DamagedOutlinesAreReadOrRefusedSafely) {
  const DWORD size = OutlineSize(dc_, L'g', GGO_NATIVE);
  ASSERT_NE(size, GDI_ERROR);
  std::string good(size, '\0');
  GLYPHMETRICS gm;
  ASSERT_NE(GetGlyphOutlineW(dc_, L'g', GGO_NATIVE, &gm, size, &good[0], &kIdentity), GDI_ERROR);
  ktest::DamagedInputOptions options;
  options.reader = "glyph-outline";
  options.cutsRefused = false;  // a cut between polygons is a shorter outline
  // Parses a damaged copy into its own path and reports whether it was taken; either outcome is
  // allowed, as some changes just move a point.
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, [](const std::string& bytes) {
    LGraphicsPath path;
    const bool read = AddGlyphOutlineData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &path, 0, 0);
    return read ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_GE(tally.inputs, options.minimumInputs);
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
}

TEST_F(GlyphOutline, RealGlyphsLandOnTheirBlackBox) {
  // y grows upwards in glyph space; the matrix decides nothing is flipped.
  for (UINT format : {UINT(GGO_NATIVE), UINT(GGO_BEZIER)}) {
    GLYPHMETRICS gm;
    ASSERT_NE(GetGlyphOutlineW(dc_, L'O', GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    LGraphicsPath path;
    ASSERT_TRUE(AddGlyphOutline(dc_, L'O', &path, 1000, 2000, kIdentity, format)) << format;
    const LRectF box = path.GetFlatBounds();
    // gmptGlyphOrigin is the upper left corner of the black box with y growing upwards. Without a
    // flip the glyph's top has the largest y, so it is compared with box.bottom, and box.top lies
    // gmBlackBoxY below that value.
    const float left = 1000.0f + gm.gmptGlyphOrigin.x, top = 2000.0f + gm.gmptGlyphOrigin.y;
    // The black box is in whole pixels and the outline need not be, hence the tolerance.
    EXPECT_NEAR(box.left, left, 1.5) << format;
    EXPECT_NEAR(box.bottom, top, 1.5) << format;
    EXPECT_NEAR(box.right, left + gm.gmBlackBoxX, 1.5) << format;
    EXPECT_NEAR(box.top, top - float(gm.gmBlackBoxY), 1.5) << format;
    EXPECT_EQ(ktest::PathSteps(path).find("128:|0:") != std::string::npos, true) << "two closed contours";
  }
  LGraphicsPath space;
  EXPECT_TRUE(AddGlyphOutline(dc_, L' ', &space, 0, 0, kIdentity, GGO_NATIVE));
  EXPECT_EQ(space.GetPointCount(), 0);
  LGraphicsPath unread;
  EXPECT_FALSE(AddGlyphOutline(nullptr, L'O', &unread, 0, 0, kIdentity, GGO_NATIVE));
}

TEST_F(GlyphOutline, AdvanceAddsTheFirstMatchingKerningPair) {
  GLYPHMETRICS gm;
  ASSERT_NE(GetGlyphOutlineW(dc_, L'A', GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  const int cell = gm.gmCellIncX;
  ASSERT_GT(cell, 0);
  // The reversed pair V, A and the second A, V pair are traps: neither may be used for A followed
  // by V.
  const KERNINGPAIR pairs[] = {{L'V', L'A', -7}, {L'A', L'V', -12}, {L'A', L'V', -30}, {L'A', L'T', 4}};
  const struct {
    UINT next;
    const KERNINGPAIR* table;
    int count, advance;
  } rows[] = {
      {L'V', pairs, 4, cell - 12},  // the first of two pairs counts
      {L'T', pairs, 4, cell + 4},  {L'B', pairs, 4, cell},
      {L'T', pairs, 3, cell},  // the table's count bounds the search
      {L'V', nullptr, 0, cell},
  };
  for (const auto& r : rows) EXPECT_EQ(GetGlyphAdvance(dc_, L'A', r.next, r.table, r.count), r.advance) << r.next;
  EXPECT_EQ(GetGlyphAdvance(nullptr, L'A', L'V', pairs, 4), 0);
}

TEST_F(GlyphOutline, FirstSubpathOrientation) {
  const struct {
    std::vector<LPointF> first;
    bool positive;
  } rows[] = {
      // On screen (y down): counter-clockwise is positive.
      {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false},
      {{{5, 5}, {5, 5}}, false},  // no area
  };
  for (const auto& r : rows) {
    LGraphicsPath path;
    path.AddLines(r.first.data(), int(r.first.size()));
    path.CloseFigure();
    // A later figure turning the other way does not count.
    path.AddRectangle(100, 100, r.positive ? 10.0f : -10.0f, 10);
    EXPECT_EQ(IsFirstSubpathPositive(path), r.positive) << r.first.size();
  }
  // A curved first figure is flattened first: a circle drawn clockwise.
  LGraphicsPath circle;
  circle.AddEllipticArc(0, 0, 100, 100, 0, 360, 0);
  EXPECT_FALSE(IsFirstSubpathPositive(circle));
  LGraphicsPath backwards;
  backwards.AddEllipticArc(0, 0, 100, 100, 0, -360, 0);
  EXPECT_TRUE(IsFirstSubpathPositive(backwards));

  LGraphicsPath empty;
  // With no figure to judge the answer is true, unlike the figure without area above.
  EXPECT_TRUE(IsFirstSubpathPositive(empty));
}

TEST_F(GlyphOutline, UnderlineAndStrikeoutBars) {
  // Without outline metrics (no DC): thickness 0.05 size, underline offset
  // = thickness, strike-out offset = ascent - (ascent + descent) / 2.
  LTextLineMetrics metrics;
  // Size 40 gives a thickness of 2. With the origin at 5,7 the baseline is at 7 + 30 = 37, so the
  // underline spans 39 to 41; the strike-out offset is 30 - 20 = 10, so that bar spans 27 to 29.
  metrics.size = 40;
  metrics.ascent = 30;
  metrics.descent = 10;
  // The expected text has the type and first point of each segment. Positive bars go down first
  // and then right, the others right first.
  const struct {
    bool underline, strikeout, positive;
    const char* ends;
  } rows[] = {
      {false, false, true, ""},
      {true, false, true, "0:5,39 1:5,41 1:105,41 1:105,39 128"},
      {true, false, false, "0:5,39 1:105,39 1:105,41 1:5,41 128"},
      {false, true, true, "0:5,27 1:5,29 1:105,29 1:105,27 128"},
      {true, true, false, "0:5,39 1:105,39 1:105,41 1:5,41 128 0:5,27 1:105,27 1:105,29 1:5,29 128"},
  };
  for (const auto& r : rows) {
    metrics.underline = r.underline;
    metrics.strikeout = r.strikeout;
    LGraphicsPath path;
    EXPECT_TRUE(AddUnderlineStrikeout(metrics, &path, 100, {5, 7}, nullptr, r.positive));
    std::string ends;
    for (LPathIterator walk(path); !walk.AtEnd(); walk.Next()) {
      char text[40];
      const int n = walk.SegmentPointCount();
      if (n == 0)
        snprintf(text, sizeof text, "%s%d", ends.empty() ? "" : " ", walk.SegmentType());
      else
        snprintf(text, sizeof text, "%s%d:%g,%g", ends.empty() ? "" : " ", walk.SegmentType(),
                 walk.SegmentPoints()[0].x, walk.SegmentPoints()[0].y);
      ends += text;
    }
    EXPECT_EQ(ends, r.ends) << r.underline << r.strikeout << r.positive;
    if (path.GetPointCount() > 0) {
      EXPECT_EQ(IsFirstSubpathPositive(path), r.positive);
    }
  }

  // With a TrueType font in the DC its outline metrics decide.
  const UINT size = GetOutlineTextMetricsW(dc_, 0, nullptr);
  ASSERT_GE(size, sizeof(OUTLINETEXTMETRICW));
  std::vector<uint8_t> buffer(size);
  auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
  ASSERT_NE(GetOutlineTextMetricsW(dc_, size, otm), 0u);
  metrics.underline = metrics.strikeout = true;
  LGraphicsPath path;
  EXPECT_TRUE(AddUnderlineStrikeout(metrics, &path, 100, {0, 0}, dc_, true));
  const LRectF all = path.GetBounds();
  const float under = std::max(1, otm->otmsUnderscoreSize);
  // The baseline is at 30, the ascent. GDI reports an underline below it with a negative position,
  // hence the absolute value; the bar ends one thickness further down.
  EXPECT_FLOAT_EQ(all.bottom, 30.0f + std::abs(otm->otmsUnderscorePosition) + under);
  EXPECT_FLOAT_EQ(all.top, 30.0f - std::abs(otm->otmsStrikeoutPosition));
  EXPECT_FLOAT_EQ(all.right, 100);
}

}  // namespace

namespace {

TEST_F(GlyphOutline, StringOutlinesStartAtTheOriginInTheFontsFace) {
  // The DC may hold a replacement for the requested face, so the name it reports is read and
  // passed to GDI+.
  wchar_t face[LF_FACESIZE] = {};
  ASSERT_GT(GetTextFaceW(dc_, LF_FACESIZE, face), 0);
  LFontSpec font;
  font.Init(L_FONT_UNIT_PIXEL, face, 40, 0, 1);
  const LStringFormat format;
  LGraphicsPath text;
  ASSERT_TRUE(text.AddString(format, L"Hill", font, {100, 50})) << text.GetLastStatus();
  const LRectF box = text.GetFlatBounds();
  EXPECT_GE(box.left, 100);
  EXPECT_LT(box.left, 110);
  EXPECT_GE(box.top, 50);
  EXPECT_LT(box.bottom, 50 + 40 * 1.3f);
  EXPECT_GT(box.right - box.left, 40);  // four letters, not one

  // The style bits reach the font: bold letters are wider.
  font.SetBold(true);
  LGraphicsPath bold;
  ASSERT_TRUE(bold.AddString(format, L"Hill", font, {100, 50}));
  EXPECT_GT(bold.GetFlatBounds().right, box.right);

  // The size is the em size: twice the size, twice the height.
  font.SetBold(false);
  font.size = 80;
  LGraphicsPath large;
  ASSERT_TRUE(large.AddString(format, L"Hill", font, {0, 0}));
  const LRectF big = large.GetFlatBounds();
  // Heights are compared as differences, so the changed origin does not matter.
  EXPECT_NEAR(big.bottom - big.top, 2 * (box.bottom - box.top), 2);

  // A face GDI+ cannot find is reported and adds nothing.
  font.Init(L_FONT_UNIT_PIXEL, L"No Such Face Kestrova", 40, 0, 1);
  LGraphicsPath missing;
  EXPECT_FALSE(missing.AddString(format, L"Hill", font, {0, 0}));
  EXPECT_NE(missing.GetLastStatus(), 0);
  EXPECT_EQ(missing.GetPointCount(), 0);
}

}  // namespace
