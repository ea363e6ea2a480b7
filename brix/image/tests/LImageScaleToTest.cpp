/*
 * Runs LImage::ScaleTo and checks the size, header, pixels and result code it leaves in the
 * destination. The arguments after the two images are the box, the flag that keeps the aspect, and
 * the method: 0 is tested as nearest sampling, 1 as bicubic, and the neighbours -1 and 2 are
 * refused. An empty box returns L_DONE but still clears the destination, so validity has to be
 * checked apart from the result.
 */
#include "image/LImage.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

namespace {

using image_test::Pixel;
using image_test::SetPixel;

TEST(LImageScaleTo, FitKeepsTheAspectAndTheHeaderFollowsTheSource) {
  const struct {
    int sourceWidth, sourceHeight, boxWidth, boxHeight, width, height;
  } cases[] = {
      {640, 480, 100, 100, 100, 75},  // the width binds
      {480, 640, 100, 100, 75, 100},  // the height binds
      {300, 3, 10, 10, 100, 1},       // the height rounds to 0: height 1, width 300 / 3
      {4, 4, 8, 2, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " into " << c.boxWidth << "x"
                                    << c.boxHeight);
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, c.sourceWidth, c.sourceHeight));
    // Four different values, so that a swap of the two resolutions or of the two aspect terms
    // would show.
    source.resolutionX = 2835;
    source.resolutionY = 1417;
    source.aspectNumerator = 10;
    source.aspectDenominator = 11;
    // The tighter side sets the size: 4 x 4 into 8 x 2 is bound by the height, and the width
    // follows as 4 x 2 / 4 = 2.
    ASSERT_EQ(LImage::ScaleTo(source, destination, c.boxWidth, c.boxHeight, true, 0), L_DONE);
    EXPECT_EQ(destination.width, c.width);
    EXPECT_EQ(destination.height, c.height);
    EXPECT_EQ(destination.format, L_PIXEL_FORMAT_BGR24);
    EXPECT_EQ(destination.resolutionX, 2835);
    EXPECT_EQ(destination.resolutionY, 1417);
    EXPECT_EQ(destination.aspectNumerator, 10);
    EXPECT_EQ(destination.aspectDenominator, 11);
  }
}

// Nearest sampling halves a 4 x 2 picture to 2 x 1 by taking the pixel at
// each destination centre, in both byte orders.
TEST(LImageScaleTo, NearestTakesThePixelUnderEachCentre) {
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB24}) {
    SCOPED_TRACE(format);
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(format, 4, 2));
    // Red carries x and blue carries y, so each source pixel is unique: (3, 1) is 0xFF780050.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) SetPixel(source, x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 80));
    // A destination index i samples (int)(size x (i + 0.5) / new size): columns 4 x 0.5 / 2 = 1
    // and 4 x 1.5 / 2 = 3, row 2 x 0.5 / 1 = 1.
    ASSERT_EQ(LImage::ScaleTo(source, destination, 2, 1, false, 0), L_DONE);
    // Centres at source x = 1 and 3, y = 1.
    EXPECT_EQ(Pixel(destination, 0, 0), Pixel(source, 1, 1));
    EXPECT_EQ(Pixel(destination, 1, 0), Pixel(source, 3, 1));
  }
}

TEST(LImageScaleTo, BicubicKeepsAFlatColourFlat) {
  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_RGBA32, 9, 7));
  ASSERT_EQ(source.Fill(0xFF336699u), L_DONE);
  // The width grows from 9 to 20 while the height shrinks from 7 to 3, so one call covers both
  // directions.
  ASSERT_EQ(LImage::ScaleTo(source, destination, 20, 3, false, 1), L_DONE);
  ASSERT_EQ(destination.width, 20);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Pixel(destination, x, y), 0xFF336699u) << x << "," << y;
}

// What cannot be scaled clears the destination: a caller never gets
// unscaled pixels of the new size.
TEST(LImageScaleTo, WhatCannotBeScaledLeavesNoPixels) {
  LImage rgb, yuv;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 8));
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 8, 8));
  const struct {
    LImage* source;
    int width, height, method;
    LResult result;
  } cases[] = {
      {&rgb, 4, 4, 2, L_FAILED},                              // no such method
      {&rgb, 4, 4, -1, L_FAILED}, {&yuv, 4, 4, 0, L_FAILED},  // the methods scale RGB formats only
      {&yuv, 4, 4, 1, L_FAILED},  {&rgb, 0, 4, 0, L_DONE},    // nothing to make
      {&rgb, 4, -3, 1, L_DONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.source->format << ", " << c.width << "x" << c.height
                                    << ", method " << c.method);
    LImage destination;
    // Starting with valid pixels shows that the call itself cleared them.
    ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 5, 5));
    EXPECT_EQ(LImage::ScaleTo(*c.source, destination, c.width, c.height, false, c.method), c.result);
    EXPECT_FALSE(destination.IsValid());
  }
  LImage empty, destination;
  // A source without pixels is a failure, unlike a box without area.
  EXPECT_EQ(LImage::ScaleTo(empty, destination, 4, 4, false, 0), L_FAILED);
}

}  // namespace
