/*
 * Runs the auto levels and colour curves filters on small reference images and expects their
 * output to match byte for byte. MakeToneImage loads the reference pixels, ToneFrames turns them
 * into a frame source, the filter node under test pulls from that source when GetFrame is called,
 * and Differences lists what does not match. Further tests look at how the curves filter shares
 * its work among threads, at cancelled frames, and at building both nodes from settings objects.
 */
#include "effects/ANToneFilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ANToneExpected.h"
#include "KEffectFrames.h"
#include "effects/ANEffectCatalogue.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;
namespace ref = tone_reference;

bool MakeToneImage(LImage& image, const uint8_t (*pixels)[4]) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, ref::kWidth, ref::kHeight) || !image.GetBits()) return false;
  // The reference pixels lie tightly packed, while the rows of the image are stride0 bytes apart,
  // so each row is copied by itself.
  for (int y = 0; y < ref::kHeight; ++y)
    std::memcpy(image.GetBits() + size_t(y) * image.stride0, pixels + y * ref::kWidth, size_t(ref::kWidth) * 4);
  return true;
}

// Pixels that differ from the expected ones, as "pixel i byte k: got/want".
std::string Differences(LImage& image, const uint8_t (*want)[4]) {
  // An empty result means the images match. Nothing more is added once the text has reached 400
  // characters, which keeps the message readable when a whole image is wrong. The image must have
  // the reference size, because the loops run over kWidth by kHeight.
  std::string out;
  for (int y = 0; y < ref::kHeight; ++y)
    for (int x = 0; x < ref::kWidth; ++x)
      for (int k = 0; k < 4; ++k) {
        const int got = image.GetBits()[size_t(y) * image.stride0 + size_t(x) * 4 + k];
        const int expected = want[y * ref::kWidth + x][k];
        if (got != expected && out.size() < 400)
          out += "pixel " + std::to_string(y * ref::kWidth + x) + " byte " + std::to_string(k) + ": " +
                 std::to_string(got) + "/" + std::to_string(expected) + "; ";
      }
  return out;
}

void SetCurve(ANColorCurve* curve, const std::vector<ref::Point>& points) {
  curve->Reset();
  for (const ref::Point& p : points) curve->AddPoint(p.x, p.y);
}

ANColorCurvesSettings SettingsOf(const ref::CurveSet& set) {
  ANColorCurvesSettings settings;
  for (int c = 0; c < 4; ++c) SetCurve(&settings.curves[c], set.curves[c]);
  return settings;
}

LFrameSourceRef ToneFrames(const LImage& image, int count) {
  std::vector<int32_t> times;
  // A count of 3 gives frames at 0, 40 and 80, all made from the one image.
  for (int i = 0; i < count; ++i) times.push_back(i * 40);
  return LFrameSourceRef(new KEffectFrames(image, times));
}

TEST(ANToneFilters, AutoLevelsMatchesTheReference) {
  for (const ref::Image& image : ref::kImages) {
    SCOPED_TRACE(image.name);
    LImage input;
    ASSERT_TRUE(MakeToneImage(input, image.input));
    ANSwitchEffect on(AN_FX_AUTO_LEVELS, false);
    LFrameSourceRef node(new ANAutoLevelsFilter(ToneFrames(input, 1), on));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(Differences(frame.image, image.autoLevels), "");

    // Switched off, the filter still has to deliver a frame, and its pixels must be those of the
    // input.
    ANSwitchEffect off(AN_FX_AUTO_LEVELS, false);
    off.track.value = false;
    LFrameSourceRef plain(new ANAutoLevelsFilter(ToneFrames(input, 1), off));
    ASSERT_TRUE(plain->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(Differences(frame.image, image.input), "") << "switched off";
  }
}

TEST(ANToneFilters, CurveTablesMatchTheReference) {
  for (const ref::CurveCase& c : ref::kCurves) {
    ANColorCurve curve;
    SetCurve(&curve, c.points);
    // The table is read straight after the last point was added, so it has to be up to date
    // without a separate call to build it. The loop stops at the first wrong entry, since later
    // ones would mostly repeat the same error.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(int(curve.table[i]), int(c.table[i])) << c.name << " entry " << i;
  }
}

// The image must not depend on how the rows are shared: one band, several,
// and more workers than rows.
TEST(ANToneFilters, ColorCurvesMatchesTheReferenceForAnyWorkerCount) {
  LImage input;
  ASSERT_TRUE(MakeToneImage(input, ref::kImages[0].input));
  for (const ref::CurveSet& set : ref::kCurveSets) {
    for (int workers : {1, 3, 7, 16}) {
      SCOPED_TRACE(std::string(set.name) + ", workers " + std::to_string(workers));
      LFrameSourceRef node(new ANColorCurvesFilter(ToneFrames(input, 1), SettingsOf(set), workers));
      LVideoFrame frame;
      ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
      EXPECT_EQ(Differences(frame.image, set.output), "");
    }
  }
}

// The workers are made with the node and reused: many frames start no more
// threads than the node has workers, and every frame comes out the same.
TEST(ANToneFilters, ColorCurvesReusesItsWorkerThreads) {
  LImage input;
  ASSERT_TRUE(MakeToneImage(input, ref::kImages[0].input));
  const ref::CurveSet& set = ref::kCurveSets[2];
  const int kFrames = 40;
  // The plain pointer is kept only to ask for the worker count; node owns the filter, so the
  // pointer is good for as long as node lives.
  ANColorCurvesFilter* curves = new ANColorCurvesFilter(ToneFrames(input, kFrames), SettingsOf(set), 4);
  LFrameSourceRef node(curves);
  ASSERT_EQ(curves->WorkerCount(), 4);
  // Read after the node was built, so the four starts expected at the end are those made while
  // frames are fetched. Only the difference counts, because earlier tests may have started workers
  // too. Starting new threads for every frame would give 40 * 4 = 160.
  const int64_t before = CurveWorkerThreadStarts();
  for (int i = 0; i < kFrames; ++i) {
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << "frame " << i;
    ASSERT_EQ(Differences(frame.image, set.output), "") << "frame " << i;
  }
  EXPECT_EQ(CurveWorkerThreadStarts() - before, 4);
}

// A cancelled frame is never delivered; the next frame starts the stopped
// workers again and is complete.
TEST(ANToneFilters, CancelledFramesFailAndTheNextFrameIsWhole) {
  LImage input;
  ASSERT_TRUE(MakeToneImage(input, ref::kImages[0].input));
  const ref::CurveSet& set = ref::kCurveSets[0];
  // One node serves all the cancelled fetches and the whole one after them, since the point is
  // that it recovers; a new node would prove nothing about that.
  LFrameSourceRef node(new ANColorCurvesFilter(ToneFrames(input, 3), SettingsOf(set), 3));
  for (int clear : {0, 1, 2}) {
    KCancelAfter cancel(clear);
    LVideoFrame frame;
    EXPECT_FALSE(node->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT)) << clear;
    // Going back to the first frame makes the next fetch independent of how far the cancelled one
    // got in the source.
    node->Seek(0);
  }
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(Differences(frame.image, set.output), "");

  for (int clear : {0, 1, 2, 3}) {
    KCancelAfter cancel(clear);
    // Auto levels gets a new node for each count, as only the failure is checked here and not the
    // recovery.
    LFrameSourceRef levels(new ANAutoLevelsFilter(ToneFrames(input, 1), ANSwitchEffect(AN_FX_AUTO_LEVELS, false)));
    EXPECT_FALSE(levels->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT)) << clear;
  }
}

// The settings objects build these nodes through the installed makers.
TEST(ANToneFilters, SettingsBuildTheirNodes) {
  // Has to come before the CreateVideoFilter calls, because the settings objects reach the filter
  // nodes through these makers.
  InstallToneFilterMakers();
  LImage input;
  ASSERT_TRUE(MakeToneImage(input, ref::kImages[1].input));
  std::unique_ptr<ANParamNode> levels(CreateEffectSettings(AN_FX_AUTO_LEVELS));
  ASSERT_TRUE(levels);
  LFrameSourceRef node;
  ASSERT_TRUE(levels->CreateVideoFilter(&node, ToneFrames(input, 1), input.Info()));
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(Differences(frame.image, ref::kImages[1].autoLevels), "");

  ASSERT_TRUE(MakeToneImage(input, ref::kImages[0].input));
  const ref::CurveSet& set = ref::kCurveSets[1];
  std::unique_ptr<ANParamNode> curves(CreateEffectSettings(AN_FX_COLOR_CURVES));
  ASSERT_TRUE(curves);
  LStringA text;
  // The catalogue returns only the base type, so the curves are handed over as text: one settings
  // object writes them, the other reads them. The exact match at the end thus also shows that the
  // text carries the curves without loss that matters to the picture.
  ASSERT_TRUE(SettingsOf(set).WriteText(&text));
  curves->ParseText(text.Text());
  LFrameSourceRef curvesNode;
  ASSERT_TRUE(curves->CreateVideoFilter(&curvesNode, ToneFrames(input, 1), input.Info()));
  ASSERT_TRUE(curvesNode->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(Differences(frame.image, set.output), "");
}

}  // namespace
