/*
 * Checks how an effect's pan track becomes the points of a pan envelope, in two stages. A table
 * first compares the list MakePanPoints returns with hand-worked times and values. The same kind
 * of list then drives an LPanEnvelopeStream over a known ramp, so that a wrong sign or a wrong
 * time base shows up in the samples themselves.
 */
#include "audio/ANPanPoints.h"

#include <gtest/gtest.h>

#include <vector>

#include "KSampleStreams.h"
#include "effects/ANEffectCatalogue.h"

namespace {

struct Expected {
  int32_t ms;
  double value;
};

struct PanCase {
  const char* what;
  std::vector<Expected> keys;  // key time (ms of the object), pan -100..100
  double constant;
  // Both in ms; offset is the in-point, so a key at 100 with offset 5000 gives a point at 5100,
  // and the end point falls at 5000 + 1000 - 1 = 5999.
  int32_t duration, offset;
  std::vector<Expected> points;  // ms of the sound file, pan law value
};

TEST(PanPoints, FollowTheKeysOverTheSegment) {
  const PanCase cases[] = {
      {"no keys: the constant at 0 and at the last millisecond", {}, 50, 1000, 0, {{0, -0.5}, {999, -0.5}}},
      {"the value is minus the pan over 100", {}, -100, 200, 0, {{0, 1.0}, {199, 1.0}}},
      {"keys move by the in-point; the first point stays at 0",
       {{100, -100}, {400, 100}},
       0,
       1000,
       5000,
       {{0, 1.0}, {5100, 1.0}, {5400, -1.0}, {5999, -1.0}}},
      {"a key at the last millisecond or later is left to the end point",
       {{0, 0}, {999, 100}, {1500, 100}},
       0,
       1000,
       0,
       {{0, 0.0}, {0, 0.0}, {999, -1.0}}},
  };
  for (const PanCase& c : cases) {
    ANEffectParam pan(0, c.constant, -100, 100, AN_FX_PAN);
    for (const Expected& k : c.keys) pan.track.SetKey(k.ms, k.value);
    const std::vector<LPanPoint> points = MakePanPoints(pan, c.duration, c.offset);
    // Stops here on a mismatch, since the loop below indexes both lists by one size.
    ASSERT_EQ(points.size(), c.points.size()) << c.what;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].ms, c.points[i].ms) << c.what << " point " << i;
      EXPECT_NEAR(points[i].value, c.points[i].value, 1e-9) << c.what << " point " << i;
      EXPECT_EQ(points[i].channels, 2) << c.what;
    }
  }
}

// The points over the pan envelope, as the sound object's chain joins them:
// the project's +100 is heard on the right only, -100 on the left only,
// over the whole segment from the in-point to its last frame.
TEST(PanPoints, ThroughThePanStreamTheProjectsSignHolds) {
  constexpr int32_t kRate = 44100, kIn = 500, kDuration = 1000;
  for (double projectPan : {100.0, -100.0}) {
    ANEffectParam pan(0, projectPan, -100, 100, AN_FX_PAN);
    const LSampleStreamRef file = LSampleStreamRef::FromPointer(new ktest::RampStream(kRate, 2, 2 * kRate));
    LPanEnvelopeStream stream(file, MakePanPoints(pan, kDuration, kIn));
    const int32_t first = int32_t(MsToSamples(kIn, kRate)), frames = int32_t(MsToSamples(kDuration, kRate));
    // Point times count from the file's start, so reading begins at the in-point, frame 22050.
    stream.Seek(first);
    std::vector<float> block(2 * 4410);
    // The 44100 frames are exactly ten blocks of 4410.
    for (int32_t done = 0; done < frames; done += 4410) {
      stream.Read(block.data(), 4410);
      for (int i = 0; i < 4410; ++i) {
        const int64_t at = int64_t(first + done + i) * 2;
        const float left = ktest::RampSample(at, 0.5f), right = ktest::RampSample(at + 1, 0.5f);
        // Compared exactly: the silenced side must be 0 and the other side unscaled.
        ASSERT_EQ(block[size_t(i) * 2], projectPan > 0 ? 0.0f : left) << projectPan << ", frame " << done + i;
        ASSERT_EQ(block[size_t(i) * 2 + 1], projectPan > 0 ? right : 0.0f) << projectPan << ", frame " << done + i;
      }
    }
  }
}

}  // namespace
