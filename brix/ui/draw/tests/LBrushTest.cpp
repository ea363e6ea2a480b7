/*
 * Checks the brush and pen wrappers against the objects they hold: GDI handles are read back with
 * GetObjectW, and GDI+ brushes through the flat GDI+ functions. The fixture keeps a GDI+ session
 * open around the brush tests; the colour mapping and pen tests do without it. A gradient, hatch
 * or texture test builds its brush through a factory, asks GDI+ for the brush type, and only then
 * casts to that type to query colours, wrap mode or geometry. Tests of replacement or clean-up
 * keep the raw handle and ask GDI afterwards whether it still names an object.
 */
#include "ui/draw/LBrush.h"

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <vector>

#include "image/LImage.h"

namespace flat = Gdiplus::DllExports;

namespace {

// The session is a member, so it starts before SetUp and ends after the test body. Brushes local
// to a test are therefore destroyed while GDI+ is still running, an order that must hold for their
// GDI+ halves.
class Brush : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no brush is created without GDI+.
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// GetObjectW returns the number of bytes written, 0 for a handle it cannot read. The expectation
// then fails and the caller gets the zeroed structure.
LOGBRUSH GdiBrushOf(const LBrush& brush) {
  LOGBRUSH log = {};
  EXPECT_EQ(GetObjectW(brush.Handle(), sizeof(log), &log), int(sizeof(log)));
  return log;
}

Gdiplus::ARGB SolidArgbOf(const LBrush& brush) {
  // A start value that no test expects. Starting at 0 would let a query that wrote nothing pass
  // for the null brush, whose colour is 0.
  Gdiplus::ARGB argb = 0x12345678;
  EXPECT_EQ(flat::GdipGetSolidFillColor(static_cast<Gdiplus::GpSolidFill*>(brush.GdiplusBrush()), &argb), Gdiplus::Ok);
  return argb;
}

Gdiplus::BrushType TypeOf(const LBrush& brush) {
  // -1 is no GDI+ brush type, so a failed query cannot match an expected type by chance.
  Gdiplus::BrushType type = Gdiplus::BrushType(-1);
  EXPECT_EQ(flat::GdipGetBrushType(brush.GdiplusBrush(), &type), Gdiplus::Ok);
  return type;
}

// A COLORREF is 0x00BBGGRR and a GDI+ colour 0xAARRGGBB. RGB(0x11, 0x22, 0x33) is stored as
// 0x00332211 and must come out, with alpha 0x44, as 0x44112233.
TEST(ColourAlpha, ArgbMapping) {
  struct Case {
    LColourAlpha colour;
    uint32_t argb;
  } const cases[] = {
      {{RGB(0x11, 0x22, 0x33), 0x44}, 0x44112233},  // red and blue swap places
      {{RGB(0xFF, 0, 0), 255}, 0xFFFF0000},
      {{RGB(0, 0, 0xFF), 0}, 0x000000FF},
      {{0xFF000000u | RGB(1, 2, 3), 128}, 0x80010203},  // the COLORREF's top byte is not alpha
  };
  for (const Case& c : cases) EXPECT_EQ(ToArgb(c.colour), c.argb) << std::hex << c.argb;
  EXPECT_EQ(ToArgb(COLORREF(RGB(0xAB, 0xCD, 0xEF))), 0xFFABCDEFu);  // a bare COLORREF is opaque
}

TEST_F(Brush, SolidKindsCarryTheSameColourInGdiAndGdiplus) {
  struct Case {
    const char* name;
    std::unique_ptr<LBrush> brush;
    COLORREF gdi;
    Gdiplus::ARGB argb;
  };
  // The plain COLORREF constructor has to give alpha 0xFF. In the second case 77 is 0x4D and 200,
  // 100, 50 are C8, 64, 32, hence 0x4DC86432, while the GDI brush carries the colour alone.
  Case cases[] = {
      {"colourref", std::make_unique<LBrush>(RGB(10, 20, 30)), RGB(10, 20, 30), 0xFF0A141E},
      {"colour with alpha", std::unique_ptr<LBrush>(LBrush::LBrushFromColourAlpha({RGB(200, 100, 50), 77})),
       RGB(200, 100, 50), 0x4DC86432},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LOGBRUSH log = GdiBrushOf(*c.brush);
    EXPECT_EQ(log.lbStyle, UINT(BS_SOLID));
    EXPECT_EQ(log.lbColor, c.gdi);
    EXPECT_EQ(TypeOf(*c.brush), Gdiplus::BrushTypeSolidColor);
    EXPECT_EQ(SolidArgbOf(*c.brush), c.argb);
    const LColourAlpha back = c.brush->GetColourAlpha();
    EXPECT_EQ(back.colour, c.gdi);
    EXPECT_EQ(back.alpha, c.argb >> 24);
    EXPECT_EQ(c.brush->GetLastStatus(), Gdiplus::Ok);
  }
}

TEST_F(Brush, SetColourReplacesBothBrushes) {
  LBrush brush(RGB(1, 2, 3));
  const HBRUSH before = brush.Handle();
  EXPECT_TRUE(brush.SetColourAlpha({RGB(9, 8, 7), 6}));
  EXPECT_NE(brush.Handle(), before);
  EXPECT_EQ(GetObjectType(before), 0u);  // the old GDI brush was deleted
  EXPECT_EQ(GdiBrushOf(brush).lbColor, RGB(9, 8, 7));
  EXPECT_EQ(SolidArgbOf(brush), 0x06090807u);
  // The same colour again, but the alpha of 6 set before must not linger: SetColour goes back to
  // opaque.
  EXPECT_TRUE(brush.SetColour(RGB(9, 8, 7)));
  EXPECT_EQ(SolidArgbOf(brush), 0xFF090807u);

  // Free empties both halves, and an empty brush reports alpha 0. The destructor then runs on a
  // holder that was already emptied.
  brush.Free();
  EXPECT_EQ(brush.Handle(), nullptr);
  EXPECT_EQ(brush.GdiplusBrush(), nullptr);
  EXPECT_EQ(brush.GetColourAlpha().alpha, 0);
}

TEST_F(Brush, NullBrushIsTheStockBrushAndTransparent) {
  const HGDIOBJ stock = GetStockObject(NULL_BRUSH);
  {
    // The block ends the holder's life, so that the check after it sees what its destructor did to
    // the shared stock handle.
    std::unique_ptr<LBrush> brush(LBrush::LBrushNull());
    EXPECT_EQ(brush->Handle(), stock);
    EXPECT_EQ(SolidArgbOf(*brush), 0u);
  }
  EXPECT_EQ(GetObjectType(stock), DWORD(OBJ_BRUSH));  // still there after the holder went
  std::unique_ptr<LBrush> brush(LBrush::LBrushNull());
  EXPECT_TRUE(brush->SetColour(RGB(4, 5, 6)));  // turns into a brush of its own
  EXPECT_NE(brush->Handle(), stock);
  // Destroys a holder that once had the stock brush and then one of its own; the stock brush must
  // survive this path too.
  brush.reset();
  EXPECT_EQ(GetObjectType(stock), DWORD(OBJ_BRUSH));
}

TEST_F(Brush, HatchColours) {
  std::unique_ptr<LBrush> brush(LBrush::LBrushHatch(RGB(0x10, 0x20, 0x30)));
  const LOGBRUSH log = GdiBrushOf(*brush);
  EXPECT_EQ(log.lbStyle, UINT(BS_HATCHED));
  EXPECT_EQ(log.lbHatch, ULONG_PTR(HS_DIAGCROSS));
  EXPECT_EQ(log.lbColor, RGB(0x10, 0x20, 0x30));
  auto* hatch = static_cast<Gdiplus::GpHatch*>(brush->GdiplusBrush());
  ASSERT_EQ(TypeOf(*brush), Gdiplus::BrushTypeHatchFill);
  // The start values of style, fore and back all differ from the expected results, so an output
  // left unwritten shows up.
  Gdiplus::HatchStyle style = Gdiplus::HatchStyleHorizontal;
  Gdiplus::ARGB fore = 0, back = 1;
  EXPECT_EQ(flat::GdipGetHatchStyle(hatch, &style), Gdiplus::Ok);
  EXPECT_EQ(flat::GdipGetHatchForegroundColor(hatch, &fore), Gdiplus::Ok);
  EXPECT_EQ(flat::GdipGetHatchBackgroundColor(hatch, &back), Gdiplus::Ok);
  EXPECT_EQ(style, Gdiplus::HatchStyleDiagonalCross);
  EXPECT_EQ(fore, 0xFF102030u);
  EXPECT_EQ(back, 0u);  // transparent black
}

// Only mode 1 flips the tiles. Mode 0 and values outside the pair, here 2 and -1, all give plain
// tiling.
TEST_F(Brush, LinearGradientEndsAndWrapModes) {
  struct Case {
    int mode;
    Gdiplus::WrapMode wrap;
  } const cases[] = {{0, Gdiplus::WrapModeTile},
                     {1, Gdiplus::WrapModeTileFlipXY},
                     {2, Gdiplus::WrapModeTile},
                     {-1, Gdiplus::WrapModeTile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<LBrush> brush(
        LBrush::LBrushLinearGradient({RGB(255, 0, 0), 128}, {RGB(0, 0, 255), 255}, {0, 0}, {10, 0}, c.mode));
    EXPECT_EQ(brush->Handle(), nullptr);  // no GDI brush for gradients
    ASSERT_EQ(TypeOf(*brush), Gdiplus::BrushTypeLinearGradient);
    auto* line = static_cast<Gdiplus::GpLineGradient*>(brush->GdiplusBrush());
    // Clamp is expected by no case, so a wrap mode that was not read back fails the comparison.
    Gdiplus::WrapMode wrap = Gdiplus::WrapModeClamp;
    EXPECT_EQ(flat::GdipGetLineWrapMode(line, &wrap), Gdiplus::Ok);
    EXPECT_EQ(wrap, c.wrap);
    Gdiplus::ARGB ends[2] = {};
    EXPECT_EQ(flat::GdipGetLineColors(line, ends), Gdiplus::Ok);
    EXPECT_EQ(ends[0], 0x80FF0000u);
    EXPECT_EQ(ends[1], 0xFF0000FFu);
  }
}

// Reads back the preset blend of a linear or path gradient.
void ReadBlend(LBrush& brush, bool linear, std::vector<Gdiplus::ARGB>* colours, std::vector<float>* positions) {
  // The count comes first because the caller must size both arrays. A failed ASSERT leaves only
  // this helper, not the calling test, whose comparisons then fail on the incomplete vectors.
  INT count = 0;
  if (linear) {
    auto* line = static_cast<Gdiplus::GpLineGradient*>(brush.GdiplusBrush());
    ASSERT_EQ(flat::GdipGetLinePresetBlendCount(line, &count), Gdiplus::Ok);
    colours->resize(count);
    positions->resize(count);
    ASSERT_EQ(flat::GdipGetLinePresetBlend(line, colours->data(), positions->data(), count), Gdiplus::Ok);
  } else {
    auto* path = static_cast<Gdiplus::GpPathGradient*>(brush.GdiplusBrush());
    ASSERT_EQ(flat::GdipGetPathGradientPresetBlendCount(path, &count), Gdiplus::Ok);
    colours->resize(count);
    positions->resize(count);
    ASSERT_EQ(flat::GdipGetPathGradientPresetBlend(path, colours->data(), positions->data(), count), Gdiplus::Ok);
  }
}

TEST_F(Brush, BlendsWriteTheirColoursOverOpaqueBlack) {
  std::unique_ptr<LBrush> linear(
      LBrush::LBrushLinearGradient({RGB(0, 0, 0), 255}, {RGB(255, 255, 255), 255}, {0, 0}, {0, 10}, 0));
  std::unique_ptr<LBrush> radial(
      LBrush::LBrushRadialGradient({5, 5}, {5, 5}, {0, 0}, {RGB(0, 0, 0), 255}, {RGB(255, 255, 255), 255}));
  const LColourAlpha colours[3] = {{RGB(1, 2, 3), 4}, {RGB(5, 6, 7), 255}, {RGB(9, 10, 11), 0}};
  const float positions[3] = {0.0f, 0.25f, 1.0f};
  // Each brush runs first with colours and then with none, so the black stops must really replace
  // the earlier blend. A null colour array means opaque black at every stop, while the positions
  // are still taken from the caller.
  struct Case {
    const char* name;
    LBrush* brush;
    bool linear;
    const LColourAlpha* colours;
    std::vector<Gdiplus::ARGB> expected;
  } const cases[] = {
      {"linear", linear.get(), true, colours, {0x04010203, 0xFF050607, 0x00090A0B}},
      {"linear, no colours", linear.get(), true, nullptr, {0xFF000000, 0xFF000000, 0xFF000000}},
      {"radial", radial.get(), false, colours, {0x04010203, 0xFF050607, 0x00090A0B}},
      {"radial, no colours", radial.get(), false, nullptr, {0xFF000000, 0xFF000000, 0xFF000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.linear ? c.brush->SetLinearBlend(3, c.colours, positions)
                         : c.brush->SetRadialBlend(3, c.colours, positions));
    // Fresh vectors for each case, so results of the previous one cannot stand in for a failed
    // read.
    std::vector<Gdiplus::ARGB> got;
    std::vector<float> at;
    ReadBlend(*c.brush, c.linear, &got, &at);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(at, std::vector<float>(positions, positions + 3));
  }
  // The wrong kind, or a blend GDI+ refuses (not starting at 0), report failure and keep the status.
  EXPECT_FALSE(linear->SetRadialBlend(3, colours, positions));
  EXPECT_NE(linear->GetLastStatus(), Gdiplus::Ok);
  // The values do ascend; what GDI+ refuses is the first stop at 0.5, since a preset blend has to
  // run from 0 to 1.
  const float unordered[3] = {0.5f, 0.75f, 1.0f};
  EXPECT_FALSE(radial->SetRadialBlend(3, colours, unordered));
  EXPECT_NE(radial->GetLastStatus(), Gdiplus::Ok);
  LBrush solid(RGB(0, 0, 0));
  EXPECT_FALSE(solid.SetLinearBlend(3, colours, positions));
  EXPECT_EQ(solid.GetLastStatus(), Gdiplus::InvalidParameter);
}

// The third argument is subtracted from the centre to place the focus: 50 - 5 = 45 and 40 - (-3) =
// 43. The first colour belongs to that point and the second to the rim.
TEST_F(Brush, RadialGradientOverTheEllipse) {
  std::unique_ptr<LBrush> brush(
      LBrush::LBrushRadialGradient({50, 40}, {20, 10}, {5, -3}, {RGB(1, 2, 3), 200}, {RGB(4, 5, 6), 100}));
  EXPECT_EQ(brush->Handle(), nullptr);
  EXPECT_EQ(brush->GetLastStatus(), Gdiplus::Ok);
  ASSERT_EQ(TypeOf(*brush), Gdiplus::BrushTypePathGradient);
  auto* path = static_cast<Gdiplus::GpPathGradient*>(brush->GdiplusBrush());
  Gdiplus::PointF centre;
  EXPECT_EQ(flat::GdipGetPathGradientCenterPoint(path, &centre), Gdiplus::Ok);
  EXPECT_FLOAT_EQ(centre.X, 45);
  EXPECT_FLOAT_EQ(centre.Y, 43);
  Gdiplus::ARGB centreColour = 0;
  EXPECT_EQ(flat::GdipGetPathGradientCenterColor(path, &centreColour), Gdiplus::Ok);
  EXPECT_EQ(centreColour, 0xC8010203u);
  // One surround colour stands for every point of the ellipse.
  INT count = 0;
  ASSERT_EQ(flat::GdipGetPathGradientSurroundColorCount(path, &count), Gdiplus::Ok);
  // With a count of 0 the comparison below would hold between two empty vectors and prove nothing.
  ASSERT_GT(count, 0);
  std::vector<Gdiplus::ARGB> surround(count);
  EXPECT_EQ(flat::GdipGetPathGradientSurroundColorsWithCount(path, surround.data(), &count), Gdiplus::Ok);
  EXPECT_EQ(surround, std::vector<Gdiplus::ARGB>(surround.size(), 0x64040506u));
  Gdiplus::WrapMode wrap = Gdiplus::WrapModeTile;
  EXPECT_EQ(flat::GdipGetPathGradientWrapMode(path, &wrap), Gdiplus::Ok);
  EXPECT_EQ(wrap, Gdiplus::WrapModeClamp);
  // The ellipse stays around the original centre whatever the focus: 50 - 20 = 30 and 40 - 10 =
  // 30, with twice the radii, 40 by 20, as its size.
  Gdiplus::RectF bounds;
  EXPECT_EQ(flat::GdipGetPathGradientRect(path, &bounds), Gdiplus::Ok);
  EXPECT_NEAR(bounds.X, 30, 0.01);
  EXPECT_NEAR(bounds.Y, 30, 0.01);
  EXPECT_NEAR(bounds.Width, 40, 0.01);
  EXPECT_NEAR(bounds.Height, 20, 0.01);
}

TEST_F(Brush, TextureFromTheImagesPixelsForFormatsUpToArgb1555) {
  struct Case {
    int format;
    bool made;
  } const cases[] = {{L_PIXEL_FORMAT_BGRA32, true},   {L_PIXEL_FORMAT_BGR24, true},   {L_PIXEL_FORMAT_RGB565, true},
                     {L_PIXEL_FORMAT_ARGB1555, true}, {L_PIXEL_FORMAT_RGB555, false}, {L_PIXEL_FORMAT_RGBA32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Declared before the brush and so destroyed after it: the pixels outlive the texture made
    // from them.
    LImage image;
    ASSERT_TRUE(image.Allocate(c.format, 3, 2));
    ASSERT_NE(image.LockBits(), nullptr);
    std::unique_ptr<LBrush> brush(LBrush::LBrushTexture(image));
    EXPECT_EQ(brush->Handle(), nullptr);
    // For a refused format the factory still returns an object, so callers must look at the status
    // or the GDI+ brush, not at the pointer.
    if (!c.made) {
      EXPECT_EQ(brush->GdiplusBrush(), nullptr);
      EXPECT_NE(brush->GetLastStatus(), Gdiplus::Ok);
      continue;
    }
    ASSERT_EQ(TypeOf(*brush), Gdiplus::BrushTypeTextureFill);
    auto* texture = static_cast<Gdiplus::GpTexture*>(brush->GdiplusBrush());
    Gdiplus::WrapMode wrap = Gdiplus::WrapModeClamp;
    EXPECT_EQ(flat::GdipGetTextureWrapMode(texture, &wrap), Gdiplus::Ok);
    EXPECT_EQ(wrap, Gdiplus::WrapModeTile);
    // The picture handed out belongs to the caller, hence the GdipDisposeImage at the end of the
    // loop.
    Gdiplus::GpImage* picture = nullptr;
    ASSERT_EQ(flat::GdipGetTextureImage(texture, &picture), Gdiplus::Ok);
    // The status of the two size queries goes unchecked because a failed one leaves 0, which
    // matches neither 3 nor 2.
    UINT width = 0, height = 0;
    flat::GdipGetImageWidth(picture, &width);
    flat::GdipGetImageHeight(picture, &height);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    flat::GdipDisposeImage(picture);
  }
}

TEST(Pen, KindsWidthsAndColourChange) {
  // The dotted factory takes no width and stores 0, which GDI draws one pixel wide. CreatePen
  // keeps dots and dashes only for widths up to 1.
  struct Case {
    const char* name;
    std::unique_ptr<LPen> pen;
    UINT style;
    int width;
  };
  Case cases[] = {
      {"solid", std::make_unique<LPen>(3, RGB(1, 2, 3)), PS_SOLID, 3},
      {"dotted", std::unique_ptr<LPen>(LPen::LPenDotted(RGB(1, 2, 3))), PS_DOT, 0},
      {"dashed", std::unique_ptr<LPen>(LPen::LPenDashed(1, RGB(1, 2, 3))), PS_DASH, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LOGPEN log = {};
    ASSERT_EQ(GetObjectW(c.pen->Handle(), sizeof(log), &log), int(sizeof(log)));
    EXPECT_EQ(log.lopnStyle, c.style);
    EXPECT_EQ(log.lopnWidth.x, c.width);
    EXPECT_EQ(log.lopnColor, RGB(1, 2, 3));
    EXPECT_EQ(c.pen->SelectedDc(), nullptr);
    EXPECT_FALSE(c.pen->SelectIntoDc(nullptr));

    // GDI does not delete a pen that is selected into a DC. This one is in none, so its old handle
    // must be gone after the colour change.
    const HPEN before = c.pen->Handle();
    EXPECT_TRUE(c.pen->SetColour(RGB(7, 8, 9)));  // always solid, of the stored width
    EXPECT_EQ(GetObjectType(before), 0u);
    ASSERT_EQ(GetObjectW(c.pen->Handle(), sizeof(log), &log), int(sizeof(log)));
    EXPECT_EQ(log.lopnStyle, UINT(PS_SOLID));
    EXPECT_EQ(log.lopnWidth.x, c.width);
    EXPECT_EQ(log.lopnColor, RGB(7, 8, 9));
  }
}

}  // namespace
