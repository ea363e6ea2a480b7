/*
 * Checks the frame filter nodes and their helpers on images of a few pixels, small enough for the
 * expected bytes to be worked out by hand. A node wraps an upstream source, here a KEffectFrames,
 * and its result is read by pulling a frame through GetFrame. The row loop and the cancel adapter
 * are driven directly, without a node. The generator test also relies on the C library's
 * process-wide rand state, which it reseeds itself.
 */
#include "effects/ANEffectFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KEffectFrames.h"
#include "effects/ANColourFilters.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

using ktest::KEffectFrames;

ANEffectParam FilterParam(double value) { return ANEffectParam(0, value, 0, 100, 0); }

TEST(ANEffectFilter, FailedUpstreamGivesStatus2AndNoFrame) {
  LFrameSourceRef node(new ANNegativeFilter(LFrameSourceRef(new KEffectFrames(uint8_t(5))), FilterParam(100)));
  EXPECT_TRUE(node->HasFailed());
  EXPECT_EQ(int(node->GetStatus()), int(L_SOURCE_UPSTREAM_FAILED));
  LVideoFrame frame;
  EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
}

// The converting form delivers BGRA32 whatever the upstream's format.
TEST(ANEffectFilter, ConvertingFormDeliversBgra32) {
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGR24, 2, 1));
  const uint8_t bgr[6] = {10, 20, 30, 200, 100, 0};
  // A single row is filled, so any padding at the end of a row doesn't matter.
  memcpy(input.GetBits(), bgr, 6);
  LFrameSourceRef node(new ANNegativeFilter(LFrameSourceRef(new KEffectFrames(input, {0})), FilterParam(100)));
  ASSERT_FALSE(node->HasFailed());
  EXPECT_EQ(node->GetFormat().frameFormat.format, L_PIXEL_FORMAT_BGRA32);
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_BGRA32);
  // Each colour byte c becomes 255 - c, so 10, 20, 30 gives 245, 235, 225. BGR24 has no alpha, so
  // the fourth byte of each pixel is expected as 255.
  const uint8_t expected[8] = {245, 235, 225, 255, 55, 155, 255, 255};
  EXPECT_EQ(0, memcmp(frame.image.GetBits(), expected, 8));
}

// Inverts alpha as well, so a row of zeros becomes 255 in every byte.
void Invert(uint8_t* row, int width, void*) {
  for (int x = 0; x < width * 4; ++x) row[x] = uint8_t(255 - row[x]);
}

TEST(ANEffectFilter, RowLoopRefusesImagesItCannotWalk) {
  LNeverCancel never;
  LImage empty;
  EXPECT_EQ(RunRowLoop(empty, never, Invert, nullptr), L_FAILED);
  LImage bgr;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
  EXPECT_EQ(RunRowLoop(bgr, never, Invert, nullptr), L_FAILED);
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  // Reports cancellation from the first question, so the loop must ask before it touches row 0.
  ktest::KCancelAfter cancelled(0);
  EXPECT_EQ(RunRowLoop(image, cancelled, Invert, nullptr), L_CANCELLED);
  EXPECT_EQ(image.GetBits()[0], 0);  // nothing done
  EXPECT_EQ(RunRowLoop(image, never, Invert, nullptr), L_DONE);
  // Last byte of the second row: 3 pixels of 4 bytes end at offset 11. It is 255 only if the loop
  // reached the final pixel.
  EXPECT_EQ(image.GetBits()[image.stride0 + 11], 255);
}

// The kernel's progress and texts stay with the adapter; only the cancel
// state comes through.
TEST(ANEffectFilter, CancelAdapterPassesOnlyCancellation) {
  struct Recorder : LNeverCancel {
    bool IsCancelled() override { return cancelled; }
    void SetProgress(double) override { ++reports; }
    void SetText(const wchar_t*, int) override { ++reports; }
    bool cancelled = false;
    int reports = 0;
  } caller;
  ANEffectCancelCheck check(&caller);
  check.SetProgress(0.5);
  check.SetText(L"x", 0);
  EXPECT_EQ(caller.reports, 0);
  EXPECT_FALSE(check.IsCancelled());
  // Changed after the adapter was built, so the adapter has to ask its caller each time and not
  // keep an early answer.
  caller.cancelled = true;
  EXPECT_TRUE(check.IsCancelled());
  ANEffectCancelCheck none(nullptr);
  EXPECT_FALSE(none.IsCancelled());
}

// Each node draws from a generator of its own: building and using nodes
// leaves the process-wide generator's sequence alone.
TEST(ANEffectFilter, NodesDrawFromTheirOwnGenerators) {
  srand(1234);
  const int first = rand();
  // Reseeding rewinds the sequence: the rand() at the end equals first only if nothing in between
  // drew from it or reseeded it.
  srand(1234);
  LImage input;
  ASSERT_TRUE(input.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1));
  ANNegativeFilter a(LFrameSourceRef(new KEffectFrames(input, {0})), FilterParam(100));
  ANNegativeFilter b(LFrameSourceRef(new KEffectFrames(input, {0})), FilterParam(100));
  uint32_t sa[4], sb[4];
  for (int i = 0; i < 4; ++i) {
    sa[i] = a.Random().Next();
    sb[i] = b.Random().Next();
  }
  EXPECT_NE(0, memcmp(sa, sb, sizeof(sa)));
  EXPECT_EQ(rand(), first);
}

TEST(ANOpaqueFrameFilter, FlattensOntoBlackUnlessAlphaIsKept) {
  const uint8_t px[2][4] = {{200, 100, 50, 128}, {1, 2, 3, 255}};
  LImage input;
  ASSERT_TRUE(ktest::MakeRow(input, px, 2));
  for (bool keep : {false, true}) {
    LFrameSourceRef node(new ANOpaqueFrameFilter(LFrameSourceRef(new KEffectFrames(input, {0})), keep));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    // Flattening scales colour by alpha: 200 * 128 / 255 is about 100, and 100 and 50 become 50
    // and 25. The opaque second pixel is unchanged.
    const uint8_t flat[8] = {100, 50, 25, 255, 1, 2, 3, 255};
    EXPECT_EQ(0, memcmp(frame.image.GetBits(), keep ? &px[0][0] : flat, 8)) << keep;
  }
}

}  // namespace
