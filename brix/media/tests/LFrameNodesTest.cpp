/*
 * Runs the frame nodes on both sides of a chain: source nodes that change frames as they are
 * pulled, and sink nodes that change them on the way to a writer. Numbered test frames enter a
 * node, and the helpers check that they leave in order, with their time and aux value intact and
 * the right pixels in the right places. PullInOrder drives the source side, while WriteAll pushes
 * frames through a sink chain into a Recorder whose copies are inspected afterwards. Frame content
 * is either a flat colour that encodes the frame index or, where exact placement matters, a
 * pattern that encodes each pixel's coordinates. Later tests cover seeking, borrowed buffers,
 * refused settings, unknown frame sizes and lasting failures.
 */
#include "media/LFrameNodes.h"
#include "media/LFrameSinkNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "KNumberedFrames.h"

namespace {

using ktest::DecoderTime;
using ktest::IndexOfColour;
using ktest::Numbered;
using ktest::NumberedColour;

// PullInOrder compares this rate exactly, so a node has to pass its upstream's rate on unchanged.
constexpr double kNodeRate = 25.0;
// Three frames give a first, a middle and a last one. KCoordinateFrames stores the index in a
// colour channel that has room for 16 values, so this must not grow past 16.
constexpr int kNodeFrames = 3;

// Returns the pixel as 0xAARRGGBB whatever the storage format, the same layout Pattern uses. The
// row offset is computed in intptr_t so that a large or negative stride does not go wrong in 32
// bits.
uint32_t ReadPixel(LImage& image, int x, int y) {
  const uint8_t* row = image.GetBits() + intptr_t(y) * image.stride0;
  return SelectPixelReader(image.format)(row + x * GetPixelStep(image.format));
}

// Reads one byte per pixel from the first plane, which is luma only in the planar formats. Callers
// therefore check the delivered format first, as in YUY2 luma and chroma share the same row.
uint8_t ReadLuma(LImage& image, int x, int y) { return image.GetBits()[intptr_t(y) * image.stride0 + x]; }

// Paints every pixel of the frames it passes with its own coordinates (blue
// the column, green the row) and the frame's index in red, so a test can
// tell exactly which source pixel landed where.
class KCoordinateFrames : public LFrameFilter {
 public:
  explicit KCoordinateFrames(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {}

  // Paints over the pulled frame in place, which is fine here because the numbered source beneath
  // it is not set to lend its buffers. Time and aux stay as the source set them.
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
    LImage& image = frame->image;
    // The index has to be read before the loop, because painting the first row destroys the stamp
    // that holds it.
    const uint32_t index = uint32_t(ktest::StampIndex(*frame));
    const LPixelWriteFn write = SelectPixelWriter(image.format);
    for (int y = 0; y < image.height; ++y) {
      uint8_t* row = image.GetBits() + intptr_t(y) * image.stride0;
      for (int x = 0; x < image.width; ++x) write(row + x * GetPixelStep(image.format), Pattern(index, x, y));
    }
    return true;
  }

  // Coordinates below 16, spread so that 16-bit formats keep them apart.
  static uint32_t Pattern(uint32_t index, int x, int y) {
    // Index 2 at x = 3, y = 1 gives red 40, green 24 and blue 56, so 0xFF281838. Neighbours differ
    // by 16, which is two steps of a five-bit channel, so they stay distinct in RGB565. A
    // coordinate of 16 would give 264 and spill into the next channel, which limits sources to 16
    // x 16.
    return 0xFF000000u | ((index * 16 + 8) << 16) | (uint32_t(y * 16 + 8) << 8) | uint32_t(x * 16 + 8);
  }
};

LFrameSourceRef CoordinateSource(int format, int width, int height) {
  // This local ends with the function, so the returned filter has to keep the source alive through
  // the reference it was given.
  Numbered numbered(format, width, height, kNodeRate, kNodeFrames);
  return LFrameSourceRef(new KCoordinateFrames(numbered.ref));
}

// Where the source pixel (sx, sy) shows up: the turned source's pixel (X, Y)
// for each right angle, as the turned copy defines it.
bool TurnedSourcePixel(int angle, int width, int height, int X, int Y, int* sx, int* sy) {
  // A quarter turn either way swaps the sides. The angle must already be normalized to 0, 90, 180
  // or 270, since whatever is not one of the first three is treated as 270 below.
  const bool quarter = angle % 180 != 0;
  const int turnedWidth = quarter ? height : width, turnedHeight = quarter ? width : height;
  // Outside the turned picture the outputs are left alone, and the caller expects padding there.
  if (X < 0 || Y < 0 || X >= turnedWidth || Y >= turnedHeight) return false;
  // Turns are clockwise. For a 9x5 source at 90 the turned frame is 5x9 and its top left pixel (0,
  // 0) comes from source (0, 4), the bottom left. At 270 it comes from (8, 0), the top right.
  switch (angle) {
    case 0: *sx = X, *sy = Y; break;
    case 90: *sx = Y, *sy = height - 1 - X; break;
    case 180: *sx = width - 1 - X, *sy = height - 1 - Y; break;
    default: *sx = width - 1 - Y, *sy = X; break;
  }
  return true;
}

// Every pixel of a framed coordinate frame: the source pixel the rectangle
// of the turned source names, or zero bytes outside the source.
void ExpectRegion(LImage& out, int sourceWidth, int sourceHeight, int angle, const LFrameRect& rect, int index,
                  const char* what) {
  // A failed ASSERT leaves only this helper and the calling test goes on. It still keeps the loops
  // below from reading an image of the wrong size.
  ASSERT_TRUE(out.IsValid()) << what;
  ASSERT_EQ(out.width, rect.Width()) << what;
  ASSERT_EQ(out.height, rect.Height()) << what;
  const int step = GetPixelStep(out.format);
  const LPixelWriteFn write = SelectPixelWriter(out.format);
  int wrong = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Padding is expected as zero bytes, alpha included, so the buffer starts cleared and is
      // filled only when the position falls on the source.
      uint8_t want[4] = {};
      int sx = 0, sy = 0;
      if (TurnedSourcePixel(angle, sourceWidth, sourceHeight, rect.left + x, rect.top + y, &sx, &sy)) {
        // The expected colour goes through the format's own writer, so any loss in a 16-bit format
        // is the same on both sides and the bytes can be compared exactly.
        write(want, KCoordinateFrames::Pattern(uint32_t(index), sx, sy));
      }
      const uint8_t* got = out.GetBits() + intptr_t(y) * out.stride0 + x * step;
      // Each mismatch is counted, but only the first three are printed in detail. The total is
      // reported after the loops, so one shifted frame does not flood the log.
      if (std::memcmp(got, want, size_t(step)) != 0 && ++wrong <= 3) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << ReadPixel(out, x, y)
                      << ", wanted source pixel (" << std::dec << sx << ", " << sy << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

// A letterboxed flat frame: the picture's edges hold the frame's colour,
// the bars beyond them zero bytes, on the centre lines.
void ExpectLetterbox(LImage& image, const LFrameRect& picture, int index, const char* what) {
  // The probes sit on the two centre lines, just inside and just outside each edge. The rectangle
  // is half open: bottom - 1 is the last picture row and bottom the first bar row.
  const int cx = (picture.left + picture.right) / 2, cy = (picture.top + picture.bottom) / 2;
  EXPECT_EQ(IndexOfColour(ReadPixel(image, cx, cy)), index) << what;
  const struct {
    int x, y;
    bool picture;
  } probes[] = {
      {cx, picture.top, true},       {cx, picture.bottom - 1, true}, {picture.left, cy, true},
      {picture.right - 1, cy, true}, {cx, picture.top - 1, false},   {cx, picture.bottom, false},
      {picture.left - 1, cy, false}, {picture.right, cy, false},
  };
  for (const auto& p : probes) {
    // A side without a bar has its outside probe beyond the image. With a picture that starts at
    // row 0, for instance, the probe above it is at -1 and is skipped.
    if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) continue;
    const uint32_t pixel = ReadPixel(image, p.x, p.y);
    if (p.picture) {
      EXPECT_EQ(IndexOfColour(pixel), index) << what << " at " << p.x << ", " << p.y;
      // Opaque; the BGRA32 frame scaler's halved row blend may leave 254.
      EXPECT_GE(pixel >> 24, 0xFEu) << what << " at " << p.x << ", " << p.y;
    } else {
      // Bars must be fully zero, so an opaque black bar would fail here.
      EXPECT_EQ(pixel, 0u) << what << " bar at " << p.x << ", " << p.y;
    }
  }
}

// Pulls every frame and checks that they come in order with their times.
template <typename Check>
void PullInOrder(LFrameSourceRef& node, const char* what, Check check) {
  // Without a good node the pulls below would only repeat the same failure, so the helper stops
  // here.
  ASSERT_TRUE(node.IsGood()) << what;
  EXPECT_EQ(node->GetFormat().frameRate, kNodeRate) << what;
  // The node must report the length of its upstream: the time at which a fourth frame would start,
  // not the time of the last one.
  EXPECT_EQ(node->GetLength(), DecoderTime(kNodeFrames, kNodeRate)) << what;
  // One frame object serves all the pulls, so a node also has to cope with a frame that still
  // holds its previous result.
  LVideoFrame frame;
  for (int i = 0; i < kNodeFrames; ++i) {
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << what << ", frame " << i;
    EXPECT_EQ(frame.time, DecoderTime(i, kNodeRate)) << what << ", frame " << i;
    // The numbered source sets aux to the index plus 1000. A node that builds a new image must
    // still carry this value across.
    EXPECT_EQ(frame.aux, i + 1000) << what << ", frame " << i;
    check(frame, i);
  }
  // The end is a plain false, and a node must not repeat its last frame there.
  EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << what << ": past the end";
}

// Covers cropping, padding and both at once. For 9x4 into 4x9 the rectangle starts at (2, -2): two
// columns are cut on the left and three on the right, with two bar rows above and three below.
TEST(LFrameNodes, CropPadPlacesEverySourcePixel) {
  struct Row {
    int format, width, height, boxWidth, boxHeight;
    const char* what;
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 9, 7, 5, 3, "crop both sides"},
      {L_PIXEL_FORMAT_BGRA32, 5, 3, 9, 7, "pad both sides"},
      {L_PIXEL_FORMAT_BGRA32, 9, 7, 8, 6, "one over: the last column and row go"},
      {L_PIXEL_FORMAT_BGRA32, 7, 5, 8, 6, "one under: padding on the right and bottom"},
      {L_PIXEL_FORMAT_BGRA32, 9, 4, 4, 9, "crop across, pad down"},
      {L_PIXEL_FORMAT_BGRA32, 2, 1, 5, 4, "a tiny picture padded"},
      {L_PIXEL_FORMAT_RGB24, 9, 7, 4, 8, "three-byte pixels"},
      {L_PIXEL_FORMAT_RGB565, 8, 8, 5, 11, "two-byte pixels"},
      {L_PIXEL_FORMAT_RGBA32, 6, 6, 3, 3, "byte order R, G, B, A"},
  };
  for (const Row& row : rows) {
    LFrameSourceRef node = CreateCropPadSource(CoordinateSource(row.format, row.width, row.height), row.boxWidth,
                                               row.boxHeight);
    EXPECT_EQ(node->GetFormat().frameFormat.width, row.boxWidth) << row.what;
    EXPECT_EQ(node->GetFormat().frameFormat.height, row.boxHeight) << row.what;
    // The expected place comes from the same geometry function that has its own hand-worked tests,
    // so this test is about copying pixels and not about rounding.
    const LFrameRect rect = GetCenteredRect(row.width, row.height, row.boxWidth, row.boxHeight);
    PullInOrder(node, row.what, [&](LVideoFrame& frame, int i) {
      EXPECT_EQ(frame.image.format, row.format) << row.what;
      ExpectRegion(frame.image, row.width, row.height, 0, rect, i, row.what);
    });
  }
}

TEST(LFrameNodes, CropPadOfTheSameSizePassesTheFrameUntouched) {
  Numbered numbered(L_PIXEL_FORMAT_BGRA32, 64, 48, kNodeRate, kNodeFrames);
  LFrameSourceRef node = CreateCropPadSource(numbered.ref, 64, 48);
  // The stamp lies in the frame's first pixels, so reading it back shows that they came through
  // unchanged.
  PullInOrder(node, "same size", [](LVideoFrame& frame, int i) { EXPECT_EQ(ktest::StampIndex(frame), i); });
}

// Black is luma 16 in limited-range video but 0 in full range, so the bar value must follow the
// format. YUY2 has the same black but comes out as I420.
TEST(LFrameNodes, CropPadOfPlanarFramesPadsWithBlack) {
  struct Row {
    int format, width, height, boxWidth, boxHeight;
    uint8_t blackLuma;
  } rows[] = {
      {L_PIXEL_FORMAT_I420, 32, 16, 48, 24, 16},
      {L_PIXEL_FORMAT_I420_FULL, 32, 16, 48, 24, 0},
      {L_PIXEL_FORMAT_YUY2, 32, 16, 48, 24, 16},  // delivered as I420
      {L_PIXEL_FORMAT_I420, 48, 24, 32, 16, 16},
  };
  for (const Row& row : rows) {
    Numbered numbered(row.format, row.width, row.height, kNodeRate, kNodeFrames);
    LFrameSourceRef node = CreateCropPadSource(numbered.ref, row.boxWidth, row.boxHeight);
    const int deliveredFormat = row.format == L_PIXEL_FORMAT_YUY2 ? L_PIXEL_FORMAT_I420 : row.format;
    EXPECT_EQ(node->GetFormat().frameFormat.format, deliveredFormat);
    // For 32x16 in 48x24 the rectangle starts at (-8, -4), so columns 8 to 39 hold the picture and
    // the rest are bars. The last row crops instead and has no bar columns.
    const LFrameRect rect = GetCenteredRect(row.width, row.height, row.boxWidth, row.boxHeight);
    PullInOrder(node, "planar", [&](LVideoFrame& frame, int) {
      ASSERT_EQ(frame.image.format, deliveredFormat);
      ASSERT_EQ(frame.image.width, row.boxWidth);
      ASSERT_EQ(frame.image.height, row.boxHeight);
      // A row in the middle of the picture (below the stamp's first row).
      const int y = row.boxHeight / 2;
      const uint8_t picture = ReadLuma(frame.image, row.boxWidth / 2, y);
      // If the picture's own luma were equal to black, the column loop could not tell bars from
      // picture.
      EXPECT_NE(picture, row.blackLuma);
      for (int x = 0; x < row.boxWidth; ++x) {
        // Adding rect.left turns an output column into a source column. The source is flat along
        // this row, so one sample stands for every picture column.
        const bool inside = x + rect.left >= 0 && x + rect.left < row.width;
        EXPECT_EQ(ReadLuma(frame.image, x, y), inside ? picture : row.blackLuma) << "column " << x;
      }
    });
  }
}

// The scaled side is rounded to the nearest pixel and the odd spare pixel goes right or below.
// 576x720 in 720x576 becomes 460.8, so 461 wide, leaving 259 columns: 129 on the left and 130 on
// the right.
TEST(LFrameNodes, LetterboxCentresThePictureOnBars) {
  struct Row {
    int width, height, boxWidth, boxHeight;
    int left, top, right, bottom;  // where the picture lands in the box
    const char* what;
  } rows[] = {
      {1920, 1080, 720, 576, 0, 85, 720, 490, "16:9 into PAL: 85 rows above, 86 below"},
      {576, 720, 720, 576, 129, 0, 590, 576, "portrait: bars left and right"},
      {1000, 801, 720, 576, 0, 0, 720, 576, "a one-pixel miss is snapped: no border"},
      {720, 576, 720, 576, 0, 0, 720, 576, "the box's size"},
      {64, 36, 128, 128, 0, 28, 128, 100, "enlarged"},
  };
  for (const Row& row : rows) {
    Numbered numbered(L_PIXEL_FORMAT_BGRA32, row.width, row.height, kNodeRate, kNodeFrames);
    LFrameSourceRef node = CreateLetterboxSource(numbered.ref, row.boxWidth, row.boxHeight);
    PullInOrder(node, row.what, [&](LVideoFrame& frame, int i) {
      LImage& image = frame.image;
      ASSERT_EQ(image.width, row.boxWidth) << row.what;
      ASSERT_EQ(image.height, row.boxHeight) << row.what;
      ExpectLetterbox(image, {row.left, row.top, row.right, row.bottom}, i, row.what);
      // With the box's own size there is nothing to scale, so the stamp must still be readable.
      // Scaled frames are not checked for it.
      if (row.width == row.boxWidth && row.height == row.boxHeight) {
        EXPECT_EQ(ktest::StampIndex(frame), i) << row.what << ": passed without a copy";
      }
    });
  }
}

// 108 x 72 / 192 is 40.5 rows, rounded to 41. The 17 spare rows split into 8 above and 9 below, so
// the picture covers rows 8 to 48.
TEST(LFrameNodes, LetterboxOfYuvFrames) {
  struct Row {
    int format, width, height, boxWidth, boxHeight, top, bottom;
  } rows[] = {
      {L_PIXEL_FORMAT_I420, 192, 108, 72, 58, 8, 49},  // 40.5 rows round to 41
      {L_PIXEL_FORMAT_YUY2, 192, 108, 72, 58, 8, 49},
  };
  for (const Row& row : rows) {
    Numbered numbered(row.format, row.width, row.height, kNodeRate, kNodeFrames);
    LFrameSourceRef node = CreateLetterboxSource(numbered.ref, row.boxWidth, row.boxHeight);
    EXPECT_EQ(node->GetFormat().frameFormat.format, L_PIXEL_FORMAT_I420);
    PullInOrder(node, "yuv", [&](LVideoFrame& frame, int) {
      ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_I420);
      ASSERT_EQ(frame.image.width, row.boxWidth);
      ASSERT_EQ(frame.image.height, row.boxHeight);
      const int x = row.boxWidth / 2;
      const uint8_t picture = ReadLuma(frame.image, x, row.boxHeight / 2);
      // The picture must not have the bars' luma, or the four probes below would prove nothing.
      EXPECT_NE(picture, 16);
      // Row 7 and row 49 must be bar, rows 9 and 47 picture. The picture's outermost rows, 8 and
      // 48, are not examined.
      EXPECT_EQ(ReadLuma(frame.image, x, row.top - 1), 16);
      EXPECT_EQ(ReadLuma(frame.image, x, row.top + 1), picture);
      EXPECT_EQ(ReadLuma(frame.image, x, row.bottom - 2), picture);
      EXPECT_EQ(ReadLuma(frame.image, x, row.bottom), 16);
    });
  }
}

// The declared format and size must already be right before the first pull, and each frame must
// then match them. The sizes mix shrinking on one side with enlarging on the other, as in 16x9 to
// 100x3.
TEST(LFrameNodes, ScaleDeliversTheNodeSizeInEveryFormat) {
  struct Row {
    int format, width, height, toWidth, toHeight, deliveredFormat;
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 1920, 1080, 1280, 720, L_PIXEL_FORMAT_BGRA32},
      {L_PIXEL_FORMAT_BGRA32, 64, 48, 64, 48, L_PIXEL_FORMAT_BGRA32},  // scaled even at its own size
      {L_PIXEL_FORMAT_BGRA32, 16, 9, 100, 3, L_PIXEL_FORMAT_BGRA32},
      {L_PIXEL_FORMAT_BGR24, 40, 30, 20, 60, L_PIXEL_FORMAT_BGR24},
      {L_PIXEL_FORMAT_RGB565, 40, 30, 80, 15, L_PIXEL_FORMAT_RGB565},
      {L_PIXEL_FORMAT_I420, 64, 48, 32, 96, L_PIXEL_FORMAT_I420},
      {L_PIXEL_FORMAT_YUY2, 64, 48, 32, 24, L_PIXEL_FORMAT_BGRA32},  // converted first
  };
  for (const Row& row : rows) {
    Numbered numbered(row.format, row.width, row.height, kNodeRate, kNodeFrames);
    LFrameSourceRef node = CreateScaleSource(numbered.ref, row.toWidth, row.toHeight);
    EXPECT_EQ(node->GetFormat().frameFormat.format, row.deliveredFormat);
    EXPECT_EQ(node->GetFormat().frameFormat.width, row.toWidth);
    EXPECT_EQ(node->GetFormat().frameFormat.height, row.toHeight);
    PullInOrder(node, "scale", [&](LVideoFrame& frame, int i) {
      ASSERT_EQ(frame.image.format, row.deliveredFormat);
      ASSERT_EQ(frame.image.width, row.toWidth);
      ASSERT_EQ(frame.image.height, row.toHeight);
      // The source is a flat colour below its stamp, so centre and bottom right corner must agree
      // after scaling; a row or column the scaler missed would show in the corner. For RGB565 and
      // the converted YUY2 frames only format, size and order are checked.
      if (row.deliveredFormat == L_PIXEL_FORMAT_I420) {
        const uint8_t centre = ReadLuma(frame.image, row.toWidth / 2, row.toHeight / 2);
        EXPECT_EQ(ReadLuma(frame.image, row.toWidth - 1, row.toHeight - 1), centre);
      } else if (row.format != L_PIXEL_FORMAT_YUY2 && row.format != L_PIXEL_FORMAT_RGB565) {
        EXPECT_EQ(IndexOfColour(ReadPixel(frame.image, row.toWidth / 2, row.toHeight / 2)), i);
        EXPECT_EQ(IndexOfColour(ReadPixel(frame.image, row.toWidth - 1, row.toHeight - 1)), i);
      }
    });
  }
}

// The rectangle counts in the turned frame. {1, 2, 4, 7} after a quarter turn of 9x5 gives 3x5
// pixels, and its first pixel is turned (1, 2), which is source (2, 3). {7, 6, -1, -2} is put in
// order first, then pads one column on the left, two rows on top and one at the bottom.
TEST(LFrameNodes, RotationTurnsEverySourcePixel) {
  struct Row {
    int format, angle;
    LFrameRect rect;
    int width, height;  // delivered
    const char* what;
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 0, {}, 9, 5, "no turn"},
      {L_PIXEL_FORMAT_BGRA32, 90, {}, 5, 9, "quarter turn"},
      {L_PIXEL_FORMAT_BGRA32, 180, {}, 9, 5, "half turn"},
      {L_PIXEL_FORMAT_BGRA32, 270, {}, 5, 9, "three quarters"},
      {L_PIXEL_FORMAT_BGRA32, -90, {}, 5, 9, "minus a quarter"},
      {L_PIXEL_FORMAT_BGRA32, 90, {1, 2, 4, 7}, 3, 5, "quarter turn, cut"},
      {L_PIXEL_FORMAT_BGRA32, 0, {7, 6, -1, -2}, 8, 8, "rectangle ordered, padded"},
      {L_PIXEL_FORMAT_RGB24, 90, {}, 5, 9, "three-byte pixels taken as they are"},
      {L_PIXEL_FORMAT_BGR24, 270, {}, 5, 9, "three-byte pixels"},
  };
  for (const Row& row : rows) {
    LFrameSourceRef node = CreateRotateSource(CoordinateSource(row.format, 9, 5), row.angle, row.rect);
    const LImageInfo& declared = node->GetFormat().frameFormat;
    EXPECT_EQ(declared.format, row.format) << row.what;
    EXPECT_EQ(declared.width, row.width) << row.what;
    EXPECT_EQ(declared.height, row.height) << row.what;
    const LFrameRect rect = GetRotateRect(row.angle, row.rect, 9, 5);
    PullInOrder(node, row.what, [&](LVideoFrame& frame, int i) {
      // The angle is normalized here because TurnedSourcePixel only knows 0 to 270: -90 becomes
      // 270.
      ExpectRegion(frame.image, 9, 5, NormalizeFrameAngle(row.angle), rect, i, row.what);
    });
  }
}

// Pixel placement is left to the test with small frames. This one checks that formats and swapped
// sizes are declared correctly and that the delivered frames keep to them, planar and 16-bit ones
// included.
TEST(LFrameNodes, RotationOfLargeAndPlanarFrames) {
  struct Row {
    int format, width, height, angle, deliveredFormat, deliveredWidth, deliveredHeight;
    const char* what;
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 1280, 720, 90, L_PIXEL_FORMAT_BGRA32, 720, 1280, "1280x720 a quarter turn"},
      {L_PIXEL_FORMAT_I420, 64, 32, 90, L_PIXEL_FORMAT_I420, 32, 64, "I420"},
      {L_PIXEL_FORMAT_I420_FULL, 64, 32, 270, L_PIXEL_FORMAT_I420_FULL, 32, 64, "full-range I420"},
      {L_PIXEL_FORMAT_YUY2, 64, 32, 180, L_PIXEL_FORMAT_I420, 64, 32, "YUY2 converted upstream"},
      {L_PIXEL_FORMAT_RGB555, 64, 32, 90, L_PIXEL_FORMAT_RGB555, 32, 64, "RGB555 taken as it is"},
  };
  for (const Row& row : rows) {
    Numbered numbered(row.format, row.width, row.height, kNodeRate, kNodeFrames);
    LFrameSourceRef node = CreateRotateSource(numbered.ref, row.angle, LFrameRect());
    const LImageInfo& declared = node->GetFormat().frameFormat;
    EXPECT_EQ(declared.format, row.deliveredFormat) << row.what;
    EXPECT_EQ(declared.width, row.deliveredWidth) << row.what;
    EXPECT_EQ(declared.height, row.deliveredHeight) << row.what;
    PullInOrder(node, row.what, [&](LVideoFrame& frame, int) {
      EXPECT_EQ(frame.image.format, row.deliveredFormat);
      EXPECT_EQ(frame.image.width, row.deliveredWidth);
      EXPECT_EQ(frame.image.height, row.deliveredHeight);
      // Square pixels stay square after a turn.
      EXPECT_EQ(frame.image.aspectNumerator, frame.image.aspectDenominator);
    });
  }
}

// Seeking goes to the upstream, and the frame for that time comes next.
TEST(LFrameNodes, SeeksGoUpstream) {
  // Captureless lambdas convert to plain function pointers, so each row can build its own node
  // over a fresh source.
  const struct {
    LFrameSourceRef (*build)(const LFrameSourceRef&);
    const char* what;
  } rows[] = {
      {[](const LFrameSourceRef& up) { return CreateLetterboxSource(up, 32, 32); }, "letterbox"},
      {[](const LFrameSourceRef& up) { return CreateCropPadSource(up, 40, 20); }, "crop and pad"},
      {[](const LFrameSourceRef& up) { return CreateScaleSource(up, 32, 18); }, "stretch"},
      {[](const LFrameSourceRef& up) { return CreateRotateSource(up, 270, LFrameRect()); }, "rotation"},
      {[](const LFrameSourceRef& up) { return CreateSquarePixelSource(up, 2, 1); }, "square pixels"},
      {[](const LFrameSourceRef& up) { return CreateFormatConverterSource(up, L_PIXEL_FORMAT_I420); }, "converter"},
  };
  for (const auto& row : rows) {
    Numbered numbered(L_PIXEL_FORMAT_BGRA32, 64, 36, kNodeRate, kNodeFrames);
    LFrameSourceRef node = row.build(numbered.ref);
    ASSERT_TRUE(node.IsGood()) << row.what;
    // The time lies one unit past the start of the last frame. The upstream must get exactly this
    // value, not one rounded to a frame, and must then deliver the frame showing at that time.
    EXPECT_TRUE(node->Seek(DecoderTime(2, kNodeRate) + 1)) << row.what;
    EXPECT_EQ(numbered.source->LastSeek(), DecoderTime(2, kNodeRate) + 1) << row.what;
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << row.what;
    EXPECT_EQ(frame.time, DecoderTime(2, kNodeRate)) << row.what;
    // Frame 2 is the last one, so a second pull also proves that the node kept no frame from
    // before the seek.
    EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << row.what;
  }
}

// Every byte of the pixel rows of two images of one format and size.
bool SameRows(LImage& a, LImage& b) {
  // Images that are invalid or differ in format or size count as different, so the row loop never
  // reads beyond the smaller one.
  if (!a.IsValid() || !b.IsValid() || a.format != b.format || !a.IsSameSize(b)) return false;
  // Only the pixels of a row are compared. The two images may have different strides, and the
  // bytes between rows carry no picture.
  const size_t bytes = size_t(GetPixelStep(a.format)) * size_t(a.width);
  for (int y = 0; y < a.height; ++y)
    if (memcmp(a.GetBits() + intptr_t(y) * a.stride0, b.GetBits() + intptr_t(y) * b.stride0, bytes) != 0) return false;
  return true;
}

// Frames that arrive in memory the upstream lends (a decoder's buffer) are
// never written by a node and never handed on as they are: a frame pulled
// earlier keeps its picture when the upstream reuses its buffer. Every pixel
// is compared: the lender's buffer with what the lender wrote (the stamp's
// pixels are transparent, which a node flattening alpha would change), and
// each delivered frame with the one the node makes from frames it owns.
TEST(LFrameNodes, LentFramesAreNotWrittenOrKept) {
  const struct {
    LFrameSourceRef (*build)(const LFrameSourceRef&);
    const char* what;
  } rows[] = {
      {[](const LFrameSourceRef& up) { return CreateLetterboxSource(up, 32, 32); }, "letterbox"},
      {[](const LFrameSourceRef& up) { return CreateCropPadSource(up, 40, 20); }, "crop and pad"},
      {[](const LFrameSourceRef& up) { return CreateCropPadSource(up, 64, 36); }, "crop-pad of the same size"},
      {[](const LFrameSourceRef& up) { return CreateScaleSource(up, 32, 18); }, "stretch"},
      {[](const LFrameSourceRef& up) { return CreateRotateSource(up, 90, LFrameRect()); }, "rotation"},
      {[](const LFrameSourceRef& up) { return CreateFormatConverterSource(up, L_PIXEL_FORMAT_BGR24); }, "converter"},
  };
  for (const auto& row : rows) {
    Numbered numbered(L_PIXEL_FORMAT_BGRA32, 64, 36, kNodeRate, kNodeFrames);
    // Three identical sources are used: this one lends its buffer, the next owns its frames and
    // feeds the reference node, and the third is read directly to show what the lender originally
    // wrote.
    numbered.source->LendFrames(true);
    Numbered owning(L_PIXEL_FORMAT_BGRA32, 64, 36, kNodeRate, kNodeFrames);
    Numbered raw(L_PIXEL_FORMAT_BGRA32, 64, 36, kNodeRate, kNodeFrames);
    LFrameSourceRef node = row.build(numbered.ref);
    LFrameSourceRef reference = row.build(owning.ref);
    LVideoFrame first, second, wantFirst, wantSecond, lent;
    // Pulls frame 0 through the node. Its picture is compared only at the end, after the lender
    // has reused the buffer, so a node that handed on the lent memory would show a later frame
    // here.
    ASSERT_TRUE(node->GetFrame(nullptr, &first, L_NO_WAIT_LIMIT)) << row.what;
    ASSERT_TRUE(raw.ref->GetFrame(nullptr, &lent, L_NO_WAIT_LIMIT)) << row.what;
    EXPECT_TRUE(SameRows(numbered.source->LentImage(), lent.image)) << row.what << ": the lender's frame 0 was written";
    // The caller reuses a frame that held a lent image before.
    ASSERT_TRUE(numbered.ref->GetFrame(nullptr, &second, L_NO_WAIT_LIMIT)) << row.what;
    // The direct pull above took frame 1, so the node now gets frame 2, in a frame object that
    // still refers to lent memory. Writing the result into that old image would damage the
    // lender's buffer.
    ASSERT_TRUE(node->GetFrame(nullptr, &second, L_NO_WAIT_LIMIT)) << row.what;
    // Pulled twice to skip frame 1 and reach frame 2, which is what the lender's buffer holds now.
    ASSERT_TRUE(raw.ref->GetFrame(nullptr, &lent, L_NO_WAIT_LIMIT)) << row.what;
    ASSERT_TRUE(raw.ref->GetFrame(nullptr, &lent, L_NO_WAIT_LIMIT)) << row.what;
    EXPECT_TRUE(SameRows(numbered.source->LentImage(), lent.image)) << row.what << ": the lender's frame 2 was written";

    ASSERT_TRUE(reference->GetFrame(nullptr, &wantFirst, L_NO_WAIT_LIMIT)) << row.what;
    // Takes frame 1 away from the reference node's upstream as well, so that both nodes deliver
    // frame 2 as their second result.
    ASSERT_TRUE(owning.ref->GetFrame(nullptr, &wantSecond, L_NO_WAIT_LIMIT)) << row.what;
    ASSERT_TRUE(reference->GetFrame(nullptr, &wantSecond, L_NO_WAIT_LIMIT)) << row.what;
    EXPECT_TRUE(SameRows(first.image, wantFirst.image)) << row.what;
    EXPECT_TRUE(SameRows(second.image, wantSecond.image)) << row.what;
    EXPECT_EQ(IndexOfColour(ReadPixel(second.image, second.image.width / 2, second.image.height / 2)), 2) << row.what;
    // The delivered images must have heap memory of their own. That includes crop-pad at the same
    // size, which may pass an owned frame through but has to copy a lent one.
    EXPECT_EQ(first.image.GetStore()->kind, L_IMAGE_STORE_HEAP) << row.what;
    EXPECT_EQ(second.image.GetStore()->kind, L_IMAGE_STORE_HEAP) << row.what;
  }
}

// num:den is the display aspect asked for, and 0:0 means the upstream's own pixel aspect: 720 x 64
// / 45 = 1024. In the last row the given 16:9 wins over the upstream's 2:1, and as 1920x1080
// already has that shape nothing is stretched.
TEST(LFrameNodes, SquarePixelsStretchOneSide) {
  struct Row {
    int width, height, aspectNum, aspectDen;  // the upstream's pixel aspect
    int num, den;
    int newWidth, newHeight;
    bool stretched;
    const char* what;
  } rows[] = {
      {720, 576, 1, 1, 16, 9, 1024, 576, true, "PAL wide"},
      {720, 576, 1, 1, 4, 3, 768, 576, true, "PAL"},
      {720, 576, 64, 45, 0, 0, 1024, 576, true, "the upstream's own display aspect"},
      {1920, 1080, 2, 1, 16, 9, 1920, 1080, false, "no stretch, still marked square"},
  };
  for (const Row& row : rows) {
    Numbered numbered(L_PIXEL_FORMAT_BGRA32, row.width, row.height, kNodeRate, kNodeFrames);
    // The numbered source declares square pixels; a pass-through that states
    // the stream's pixel aspect stands in for a decoder.
    struct KAspect : LFrameFilter {
      // Only the declared format changes. The frames themselves pass through as the numbered
      // source made them.
      KAspect(const LFrameSourceRef& up, int n, int d) : LFrameFilter(up) { format_.frameFormat.SetPixelAspect(n, d); }
    };
    LFrameSourceRef upstream(new KAspect(numbered.ref, row.aspectNum, row.aspectDen));
    LFrameSourceRef node = CreateSquarePixelSource(upstream, row.num, row.den);
    const LImageInfo& declared = node->GetFormat().frameFormat;
    EXPECT_EQ(declared.width, row.newWidth) << row.what;
    EXPECT_EQ(declared.height, row.newHeight) << row.what;
    EXPECT_EQ(declared.aspectNumerator, 1) << row.what;
    EXPECT_EQ(declared.aspectDenominator, 1) << row.what;
    // The node must mark its own copy of the format as square. Changing the upstream's would
    // mislead whatever else reads from it.
    EXPECT_EQ(upstream->GetFormat().frameFormat.aspectNumerator, row.aspectNum) << row.what << ": upstream kept";
    PullInOrder(node, row.what, [&](LVideoFrame& frame, int i) {
      EXPECT_EQ(frame.image.width, row.newWidth);
      EXPECT_EQ(frame.image.height, row.newHeight);
      EXPECT_EQ(IndexOfColour(ReadPixel(frame.image, row.newWidth / 2, row.newHeight / 2)), i);
      if (!row.stretched) {
        EXPECT_EQ(ktest::StampIndex(frame), i) << "no copy";
      }
    });
  }
  // Already square at its own aspect: the upstream itself.
  Numbered square(L_PIXEL_FORMAT_BGRA32, 1920, 1080, kNodeRate, kNodeFrames);
  // Comparing the pointers shows that no node is added at all when there is nothing to do.
  EXPECT_EQ(CreateSquarePixelSource(square.ref, 0, 0).Get(), square.ref.Get());
}

// Dropping the alpha byte alone would make half-transparent pixels too bright, so the converter
// has to scale each colour by its alpha. One pixel of known alpha is planted in each frame to show
// it.
TEST(LFrameNodes, FormatConverterFlattensAlphaOntoBlack) {
  struct KHalfTransparent : LFrameFilter {
    explicit KHalfTransparent(const LFrameSourceRef& up) : LFrameFilter(up) {}
    bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
      if (!PullUpstreamFrame(cancel, frame, waitMs)) return false;
      // Four bytes per BGRA pixel here; the converted frame has three, so the same pixel is found
      // at 3 * 3 below.
      uint8_t* p = frame->image.GetBits() + 4 * 3;  // pixel 3 of row 0, past the stamp
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 128;
      return true;
    }
  };
  Numbered numbered(L_PIXEL_FORMAT_BGRA32, 8, 4, kNodeRate, kNodeFrames);
  LFrameSourceRef node = CreateFormatConverterSource(LFrameSourceRef(new KHalfTransparent(numbered.ref)),
                                                     L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(node->GetFormat().frameFormat.format, L_PIXEL_FORMAT_BGR24);
  PullInOrder(node, "to BGR24", [](LVideoFrame& frame, int i) {
    ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGR24);
    const uint8_t* p = frame.image.GetBits() + 3 * 3;
    // Multiplying by 257, adding 257 and shifting by 16 divides by 255 in integers. 200 x 128 x
    // 257 + 257 is 6579457, and shifted that is 100. The other two channels come to 50 and 25.
    EXPECT_EQ(p[0], (200 * 128 * 257 + 257) >> 16);  // 100: darkened, not the raw 200
    EXPECT_EQ(p[1], (100 * 128 * 257 + 257) >> 16);
    EXPECT_EQ(p[2], (50 * 128 * 257 + 257) >> 16);
    // An opaque pixel elsewhere must keep its colour, so the darkening follows each pixel's own
    // alpha.
    EXPECT_EQ(IndexOfColour(ReadPixel(frame.image, 5, 2)), i);
  });
}

// Size, order and times must survive each conversion, and the new format must be declared before
// the first pull. Only the row with equal formats must also keep the stamp.
TEST(LFrameNodes, FormatConverterConvertsOrPasses) {
  struct Row {
    int from, to;
    bool passes;  // the same format: the frame is not copied
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32, true},  {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_BGRA32, false},
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_I420, false},   {L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_BGR24, false},
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_RGB565, false},
  };
  for (const Row& row : rows) {
    Numbered numbered(row.from, 32, 16, kNodeRate, kNodeFrames);
    LFrameSourceRef node = CreateFormatConverterSource(numbered.ref, row.to);
    EXPECT_EQ(node->GetFormat().frameFormat.format, row.to);
    EXPECT_EQ(node->GetFormat().frameFormat.width, 32);
    PullInOrder(node, "convert", [&](LVideoFrame& frame, int i) {
      EXPECT_EQ(frame.image.format, row.to);
      EXPECT_EQ(frame.image.width, 32);
      EXPECT_EQ(frame.image.height, 16);
      if (row.passes) {
        EXPECT_EQ(ktest::StampIndex(frame), i);
      }
      // The index is read back only from targets with eight bits per channel. For I420 and RGB565
      // the test stops at format and size.
      if (IsRgbPixelFormat(row.to) && row.to != L_PIXEL_FORMAT_RGB565) {
        EXPECT_EQ(IndexOfColour(ReadPixel(frame.image, 20, 10)), i);
      }
    });
  }
}

// Bad settings must be caught when the node is built, before memory is reserved for a frame. 65536
// x 16384 x 4 is exactly 2^32, which a 32-bit product would see as 0 bytes and let through.
TEST(LFrameNodes, BadSettingsAndFailedUpstreamsAreRefused) {
  Numbered numbered(L_PIXEL_FORMAT_BGRA32, 64, 48, kNodeRate, kNodeFrames);
  const LFrameSourceRef failed;  // the shared null source
  const struct {
    LFrameSourceRef node;
    const char* what;
  } rows[] = {
      {CreateFormatConverterSource(numbered.ref, L_PIXEL_FORMAT_COUNT), "unknown pixel format"},
      {CreateFormatConverterSource(numbered.ref, -1), "no pixel format"},
      {CreateLetterboxSource(numbered.ref, 0, 576), "empty box"},
      {CreateLetterboxSource(numbered.ref, 720, -576), "negative box"},
      {CreateLetterboxSource(numbered.ref, 65536, 65536), "a box whose 32-bit byte count wraps to 0"},
      {CreateCropPadSource(numbered.ref, 0, 0), "crop to nothing"},
      {CreateCropPadSource(numbered.ref, 100000, 100000), "pad beyond the memory limit"},
      {CreateCropPadSource(failed, 64, 48), "crop over a failed upstream"},
      {CreateScaleSource(numbered.ref, -1, 48), "negative stretch"},
      {CreateScaleSource(numbered.ref, 65536, 16384), "a stretch of 4 GiB"},
      {CreateScaleSource(failed, 64, 48), "stretch over a failed upstream"},
      {CreateRotateSource(numbered.ref, 45, LFrameRect()), "not a right angle"},
      {CreateRotateSource(numbered.ref, 90, {0, 0, 70000, 70000}), "a rectangle beyond the memory limit"},
      {CreateRotateSource(failed, 90, LFrameRect()), "rotate over a failed upstream"},
      {CreateSquarePixelSource(numbered.ref, -16, 9), "negative aspect"},
      {CreateSquarePixelSource(numbered.ref, 1000000000, 1), "an aspect past every frame size"},
      {CreateSquarePixelSource(failed, 16, 9), "square pixels over a failed upstream"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(row.node.IsGood()) << row.what;
    LVideoFrame frame;
    // A refused node can still be used like a good one: the pull simply gives false, so a caller
    // that skipped the status check gets no frame.
    EXPECT_FALSE(row.node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << row.what;
  }
  // Neither building the refused nodes nor pulling from them may take a frame from the source they
  // were given.
  EXPECT_EQ(numbered.source->Pulls(), 0);

  // Built directly, the rotation node refuses the angle through its status.
  LFrameSourceRef direct(new LRotateSource(numbered.ref, 30, LFrameRect()));
  EXPECT_EQ(direct->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
}

// A writer at the end of a sink chain: keeps a copy of every frame.
class KRecordingSink : public LVideoSink {
 public:
  // The format set here is what the sink nodes read to learn the size and pixel format they have
  // to deliver.
  KRecordingSink(int format, int width, int height) { format_.frameFormat.Init(format, width, height); }
  bool WriteFrame(LCancelCheck*, LVideoFrame* frame) override {
    // The writer's frame is reused for the next picture, so what has to be examined later is
    // copied here.
    frames.push_back(std::make_unique<LVideoFrame>());
    frames.back()->CopyFrom(*frame);
    // The length is the time of the last frame written, not the end of that frame. WriteAll relies
    // on this when it checks the length seen through the chain.
    length_ = frame->time;
    return true;
  }
  std::vector<std::unique_ptr<LVideoFrame>> frames;
};

// Holds the recording sink twice: ref keeps it alive and is what the chains are built on, while
// sink gives access to the recorded frames. The pointer is declared first because ref is
// initialized from it, and it must not be used once the references are gone.
struct Recorder {
  Recorder(int format, int width, int height) : sink(new KRecordingSink(format, width, height)), ref(sink) {}
  KRecordingSink* sink;
  LVideoSinkRef ref;
};

// Writes the frames of a source into a sink chain and checks that every one
// arrived, in order, with its time.
void WriteAll(LFrameSourceRef source, LVideoSinkRef& chain, Recorder& recorder, const char* what) {
  // The chain is refused or accepted when it is built, so a bad status ends the helper before a
  // frame is written.
  ASSERT_TRUE(chain.IsGood()) << what;
  LVideoFrame frame;
  for (int i = 0; i < kNodeFrames; ++i) {
    ASSERT_TRUE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << what;
    EXPECT_TRUE(chain->WriteFrame(nullptr, &frame)) << what << ", frame " << i;
  }
  // The count must match exactly, so each call needs a Recorder that has not been written to
  // before.
  ASSERT_EQ(recorder.sink->frames.size(), size_t(kNodeFrames)) << what;
  for (int i = 0; i < kNodeFrames; ++i) {
    EXPECT_EQ(recorder.sink->frames[size_t(i)]->time, DecoderTime(i, kNodeRate)) << what;
    EXPECT_EQ(recorder.sink->frames[size_t(i)]->aux, i + 1000) << what;
  }
  // The chain has no length of its own and must report the recorder's, which is the time of frame
  // 2.
  EXPECT_EQ(chain->GetLength(), DecoderTime(kNodeFrames - 1, kNodeRate)) << what << ": the downstream's length";
}

// A picture framed by the crop-pad sink lands on the pixels the crop-pad
// source puts it on, for every parity of the two sizes.
TEST(LFrameSinkNodes, CropPadSinkPlacesPicturesLikeTheSource) {
  // The sizes give odd and even differences in both directions. 8x6 into 5x9 cuts one column on
  // the left and two on the right, and puts one empty row above and two below.
  struct Row {
    int format, width, height, boxWidth, boxHeight;
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 7, 5, 8, 6},  {L_PIXEL_FORMAT_BGRA32, 9, 7, 8, 6}, {L_PIXEL_FORMAT_BGRA32, 5, 3, 8, 6},
      {L_PIXEL_FORMAT_BGRA32, 11, 9, 8, 6}, {L_PIXEL_FORMAT_BGRA32, 8, 6, 5, 9}, {L_PIXEL_FORMAT_RGB24, 7, 5, 10, 4},
      {L_PIXEL_FORMAT_RGB565, 9, 4, 6, 7},
  };
  for (const Row& row : rows) {
    Recorder recorder(row.format, row.boxWidth, row.boxHeight);
    // The size given is that of the frames to be written, and the box is the downstream's format.
    // The chain must therefore declare the written size, not the box.
    LVideoSinkRef chain = CreateCropPadSink(recorder.ref, row.width, row.height);
    EXPECT_EQ(chain->GetFormat().frameFormat.width, row.width);
    WriteAll(CoordinateSource(row.format, row.width, row.height), chain, recorder, "crop-pad sink");
    LFrameSourceRef node = CreateCropPadSource(CoordinateSource(row.format, row.width, row.height), row.boxWidth,
                                               row.boxHeight);
    const LFrameRect rect = GetCenteredRect(row.width, row.height, row.boxWidth, row.boxHeight);
    // The recorded frames are held against two things: the placement worked out from the geometry,
    // and the bytes the source node delivers for the same input, padding included.
    PullInOrder(node, "crop-pad source", [&](LVideoFrame& frame, int i) {
      LImage& written = recorder.sink->frames[size_t(i)]->image;
      ExpectRegion(written, row.width, row.height, 0, rect, i, "sink");
      ASSERT_EQ(written.width, frame.image.width);
      for (int y = 0; y < written.height; ++y) {
        EXPECT_EQ(std::memcmp(written.GetBits() + intptr_t(y) * written.stride0,
                              frame.image.GetBits() + intptr_t(y) * frame.image.stride0,
                              size_t(written.width * GetPixelStep(written.format))),
                  0)
            << row.width << "x" << row.height << " into " << row.boxWidth << "x" << row.boxHeight << ", row " << y;
      }
    });
  }
}

// The downstream's size is the box and the chain declares the size of the written frames. The
// picture rectangles equal those of the letterbox source test, as both sides of a chain must frame
// alike.
TEST(LFrameSinkNodes, LetterboxSinkCentresThePicture) {
  struct Row {
    int width, height, boxWidth, boxHeight;
    LFrameRect picture;
  } rows[] = {
      {1920, 1080, 720, 576, {0, 85, 720, 490}},
      {576, 720, 720, 576, {129, 0, 590, 576}},
      {64, 36, 128, 128, {0, 28, 128, 100}},
  };
  for (const Row& row : rows) {
    Recorder recorder(L_PIXEL_FORMAT_BGRA32, row.boxWidth, row.boxHeight);
    LVideoSinkRef chain = CreateLetterboxSink(recorder.ref, row.width, row.height);
    EXPECT_EQ(chain->GetFormat().frameFormat.width, row.width);
    EXPECT_EQ(chain->GetFormat().frameFormat.height, row.height);
    Numbered numbered(L_PIXEL_FORMAT_BGRA32, row.width, row.height, kNodeRate, kNodeFrames);
    WriteAll(numbered.ref, chain, recorder, "letterbox sink");
    for (int i = 0; i < int(recorder.sink->frames.size()); ++i) {
      LImage& image = recorder.sink->frames[size_t(i)]->image;
      ASSERT_EQ(image.width, row.boxWidth);
      ASSERT_EQ(image.height, row.boxHeight);
      ExpectLetterbox(image, row.picture, i, "letterbox sink");
    }
  }
}

// In each row the chain has to accept the written format and size and hand the recorder its own.
// For the scale and square-pixel rows the sizes differ, for the convert rows only the format.
TEST(LFrameSinkNodes, ScaleConvertAndSquarePixelSinks) {
  struct Row {
    const char* what;
    int writtenFormat, writtenWidth, writtenHeight;
    int downstreamFormat, downstreamWidth, downstreamHeight;
    int aspectNum, aspectDen;  // pixel aspect of the written frames (square pixel rows)
    int acceptedWidth;         // what the chain says it takes
    int kind;                  // 0 scale, 1 convert, 2 square pixels
  } rows[] = {
      {"scale BGRA32", L_PIXEL_FORMAT_BGRA32, 64, 48, L_PIXEL_FORMAT_BGRA32, 32, 96, 1, 1, 64, 0},
      {"scale I420", L_PIXEL_FORMAT_I420, 64, 48, L_PIXEL_FORMAT_I420, 128, 24, 1, 1, 64, 0},
      {"scale BGR24", L_PIXEL_FORMAT_BGR24, 30, 20, L_PIXEL_FORMAT_BGR24, 45, 20, 1, 1, 30, 0},
      {"convert to I420", L_PIXEL_FORMAT_BGRA32, 32, 16, L_PIXEL_FORMAT_I420, 32, 16, 1, 1, 32, 1},
      {"convert to BGR24", L_PIXEL_FORMAT_I420, 32, 16, L_PIXEL_FORMAT_BGR24, 32, 16, 1, 1, 32, 1},
      {"square pixels, PAL wide", L_PIXEL_FORMAT_BGRA32, 1024, 576, L_PIXEL_FORMAT_BGRA32, 720, 576, 64, 45, 1024, 2},
  };
  for (const Row& row : rows) {
    Recorder recorder(row.downstreamFormat, row.downstreamWidth, row.downstreamHeight);
    LVideoSinkRef chain;
    if (row.kind == 0) {
      chain = CreateScaleSink(recorder.ref, row.writtenWidth, row.writtenHeight);
    } else if (row.kind == 1) {
      chain = CreateFormatConverterSink(recorder.ref, row.writtenFormat);
      EXPECT_EQ(chain->GetFormat().frameFormat.format, row.writtenFormat) << row.what;
    } else {
      LImageInfo written;
      // This describes the downstream picture: 720 columns with a pixel aspect of 64:45. The chain
      // then takes 720 x 64 / 45 = 1024 square columns and squeezes them back to 720 for the
      // recorder.
      written.Init(row.writtenFormat, 720, 576);
      written.SetPixelAspect(row.aspectNum, row.aspectDen);
      chain = CreateSquarePixelSink(recorder.ref, written);
      EXPECT_EQ(chain->GetFormat().frameFormat.aspectNumerator, 1) << row.what;
      EXPECT_EQ(chain->GetFormat().frameFormat.aspectDenominator, 1) << row.what;
    }
    EXPECT_EQ(chain->GetFormat().frameFormat.width, row.acceptedWidth) << row.what;
    Numbered numbered(row.writtenFormat, row.writtenWidth, row.writtenHeight, kNodeRate, kNodeFrames);
    WriteAll(numbered.ref, chain, recorder, row.what);
    for (int i = 0; i < int(recorder.sink->frames.size()); ++i) {
      LImage& image = recorder.sink->frames[size_t(i)]->image;
      EXPECT_EQ(image.format, row.downstreamFormat) << row.what;
      EXPECT_EQ(image.width, row.downstreamWidth) << row.what;
      EXPECT_EQ(image.height, row.downstreamHeight) << row.what;
      // The index is read from the centre pixel of RGB results. I420 results are checked for
      // format and size only.
      if (IsRgbPixelFormat(row.downstreamFormat)) {
        EXPECT_EQ(IndexOfColour(ReadPixel(image, image.width / 2, image.height / 2)), i) << row.what;
      }
    }
  }
}

// Where the written frames already fit the downstream, the factory must return the downstream
// itself, so no frame passes through an idle node. The rest of the test lists what must be
// refused.
TEST(LFrameSinkNodes, ShortcutsAndRefusals) {
  Recorder recorder(L_PIXEL_FORMAT_BGRA32, 720, 576);
  EXPECT_EQ(CreateCropPadSink(recorder.ref, 720, 576).Get(), recorder.ref.Get());
  EXPECT_EQ(CreateLetterboxSink(recorder.ref, 720, 576).Get(), recorder.ref.Get());
  LImageInfo square;
  square.Init(L_PIXEL_FORMAT_BGRA32, 720, 576);
  EXPECT_EQ(CreateSquarePixelSink(recorder.ref, square).Get(), recorder.ref.Get());

  // A reference built from a status alone stands for a sink that has already failed.
  const LVideoSinkRef failed{uint8_t(L_SOURCE_UPSTREAM_FAILED)};
  LImageInfo wide = square;
  wide.SetPixelAspect(64, 45);
  LImageInfo negative = square;
  negative.aspectNumerator = -4;
  const struct {
    LVideoSinkRef chain;
    const char* what;
  } rows[] = {
      {CreateFormatConverterSink(recorder.ref, L_PIXEL_FORMAT_COUNT), "unknown pixel format"},
      {CreateCropPadSink(recorder.ref, 0, 576), "crop to nothing"},
      {CreateCropPadSink(recorder.ref, 65536, 65536), "a size whose 32-bit byte count wraps to 0"},
      {CreateCropPadSink(failed, 640, 480), "crop over a failed downstream"},
      {CreateScaleSink(recorder.ref, -640, 480), "negative stretch"},
      {CreateScaleSink(failed, 640, 480), "stretch over a failed downstream"},
      {CreateLetterboxSink(recorder.ref, 0, 480), "letterbox of nothing"},
      {CreateLetterboxSink(failed, 640, 480), "letterbox over a failed downstream"},
      {CreateSquarePixelSink(failed, wide), "square pixels over a failed downstream"},
      {CreateSquarePixelSink(recorder.ref, negative), "negative pixel aspect"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(row.chain.IsGood()) << row.what;
    // Bad settings and a failed downstream give the same status, so a caller cannot tell the two
    // apart by it.
    EXPECT_EQ(row.chain->GetStatus(), L_SOURCE_UPSTREAM_FAILED) << row.what;
  }
  EXPECT_TRUE(recorder.sink->frames.empty());
}

// An upstream that does not know its frame size when the chain is built (a
// stream still opening) declares 0 x 0.
struct KUnknownSize : LFrameFilter {
  // Only the declaration is cleared; the frames that come through still have their real size.
  explicit KUnknownSize(const LFrameSourceRef& up) : LFrameFilter(up) {
    format_.frameFormat.width = 0;
    format_.frameFormat.height = 0;
  }
};

// With no size and no rectangle given, the node has to be accepted and declare 0 until it sees a
// frame. The 16x8 frame then turns into 8x16, and the declared format follows, so a caller must
// read the format again after the first pull.
TEST(LFrameNodes, RotationLearnsAnUnknownSizeFromTheFirstFrame) {
  Numbered numbered(L_PIXEL_FORMAT_BGRA32, 16, 8, kNodeRate, kNodeFrames);
  LFrameSourceRef node = CreateRotateSource(LFrameSourceRef(new KUnknownSize(numbered.ref)), 90, LFrameRect());
  ASSERT_TRUE(node.IsGood());
  EXPECT_EQ(node->GetFormat().frameFormat.width, 0);
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frame.image.width, 8);
  EXPECT_EQ(frame.image.height, 16);
  EXPECT_EQ(node->GetFormat().frameFormat.width, 8);
  EXPECT_EQ(node->GetFormat().frameFormat.height, 16);
}

// A stretch to 16:9 would need the real size, which is not known when the node is built. The node
// must stay usable and let the frame pass at its 16 columns.
TEST(LFrameNodes, SquarePixelsOverAnUnknownSizeOnlyMark) {
  Numbered numbered(L_PIXEL_FORMAT_BGRA32, 16, 8, kNodeRate, kNodeFrames);
  LFrameSourceRef upstream(new KUnknownSize(numbered.ref));
  LFrameSourceRef node = CreateSquarePixelSource(upstream, 16, 9);
  ASSERT_TRUE(node.IsGood());
  EXPECT_EQ(node->GetFormat().frameFormat.width, 0);
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(frame.image.width, 16) << "no stretch to a guessed size";
}

// A frame the converter cannot convert fails the node for good with status 7.
TEST(LFrameNodes, UnconvertibleFramesSetStatus7) {
  // The chain takes its size from this recorder, so it expects frames 32 columns wide.
  Recorder recorder(L_PIXEL_FORMAT_I420, 32, 16);
  LVideoSinkRef sink = CreateFormatConverterSink(recorder.ref, L_PIXEL_FORMAT_BGRA32);
  Numbered wrongSize(L_PIXEL_FORMAT_BGRA32, 30, 16, kNodeRate, kNodeFrames);
  LVideoFrame frame;
  ASSERT_TRUE(wrongSize.ref->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  // The frame is 30 columns wide. It must be refused before it reaches the recorder, and the
  // status must keep the reason.
  EXPECT_FALSE(sink->WriteFrame(nullptr, &frame));
  EXPECT_EQ(sink->GetStatus(), L_SOURCE_CONVERT_FAILED);
  EXPECT_TRUE(recorder.sink->frames.empty());

  Numbered numbered(L_PIXEL_FORMAT_BGRA32, 32, 16, kNodeRate, kNodeFrames);
  // A known format is accepted here even though no frame can be converted to it, so the failure
  // appears at the first pull. An unknown format is refused when the node is built.
  LFrameSourceRef node = CreateFormatConverterSource(numbered.ref, L_PIXEL_FORMAT_INDEX4);
  EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(node->GetStatus(), L_SOURCE_CONVERT_FAILED);
  // Frames are left in the source, but after a failed conversion the node must not deliver again.
  EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
}

}  // namespace
