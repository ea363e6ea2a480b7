#include "effects/ANGLEffectFilter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>

#include "KEffectFrames.h"
#include "image/LImage.h"

namespace {

using ktest::KCancelAfter;
using ktest::KEffectFrames;

bool gAccelerated = true;
bool GLAccelerated() { return gAccelerated; }

// Lends an answer to the acceleration probe and no surface, and puts the
// earlier services back at the end of the scope.
class FakeGLServices {
 public:
  explicit FakeGLServices(bool accelerated) {
    gAccelerated = accelerated;
    previous_ = SetGLEffectServices({GLAccelerated, nullptr});
  }
  ~FakeGLServices() { SetGLEffectServices(previous_); }

 private:
  ANGLEffectServices previous_;
};

// Fails its draws until the attempt `succeedOn` (0: always), each draw taking
// `drawMs`; a success delivers a 2 x 1 image.
class RetryNode : public ANGLEffectFilter {
 public:
  RetryNode(const LFrameSourceRef& upstream, int succeedOn, DWORD drawMs)
      : ANGLEffectFilter(upstream), succeedOn_(succeedOn), drawMs_(drawMs) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    return Pull(cancel, frame, waitMs) && RenderWithRetry(cancel, frame, waitMs);
  }
  bool RenderGL(LImage* output, LVideoFrame& input, double t) override {
    ++attempts;
    seenTime = t;
    if (drawMs_) Sleep(drawMs_);
    if (attempts != succeedOn_) return false;
    return output->Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1) && (input.image.IsValid());
  }
  int attempts = 0;
  double seenTime = -1;

 private:
  int succeedOn_;
  DWORD drawMs_;
};

LFrameSourceRef GLFrames() {
  LImage image;
  image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3);
  return LFrameSourceRef(new KEffectFrames(image, {40}));
}

TEST(ANGLEffectFilter, RenderWithRetryGivesUpAfterFiveAttempts) {
  struct Case {
    const char* name;
    bool accelerated;
    int succeedOn;
    int clearCancelAnswers;  // -1: never cancels
    uint32_t waitMs;
    DWORD drawMs;
    bool delivered;
    int attempts;
  } cases[] = {
      {"without acceleration nothing is drawn", false, 1, -1, L_NO_WAIT_LIMIT, 0, false, 0},
      {"first draw", true, 1, -1, L_NO_WAIT_LIMIT, 0, true, 1},
      {"fifth draw", true, 5, -1, L_NO_WAIT_LIMIT, 0, true, 5},
      {"sixth would be too late", true, 6, -1, L_NO_WAIT_LIMIT, 0, false, 5},
      {"never", true, 0, -1, L_NO_WAIT_LIMIT, 0, false, 5},
      // The pull asks once; the first failure's question cancels.
      {"cancelled after a failure", true, 0, 1, L_NO_WAIT_LIMIT, 0, false, 1},
      {"cancelled before the pull", true, 1, 0, L_NO_WAIT_LIMIT, 0, false, 0},
      {"budget spent", true, 0, -1, 5, 30, false, 1},
      {"budget left", true, 2, -1, 100000, 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGLServices services(c.accelerated);
    RetryNode* node = new RetryNode(GLFrames(), c.succeedOn, c.drawMs);
    LFrameSourceRef ref(node);
    KCancelAfter cancel(c.clearCancelAnswers < 0 ? 1 << 30 : c.clearCancelAnswers);
    LVideoFrame frame;
    EXPECT_EQ(node->GetFrame(&cancel, &frame, c.waitMs), c.delivered);
    EXPECT_EQ(node->attempts, c.attempts);
    if (c.delivered) {
      EXPECT_EQ(frame.image.width, 2) << "the drawn image replaces the frame's";
      EXPECT_EQ(frame.time, 40);
      EXPECT_EQ(node->seenTime, 40.0);
    }
  }
}

TEST(ANGLEffectFilter, WithoutARendererThereIsNoSurface) {
  FakeGLServices services(true);
  struct Probe : ANGLEffectFilter {
    using ANGLEffectFilter::ANGLEffectFilter;
    using ANGLEffectFilter::DrawQuad;
    bool GetFrame(LCancelCheck*, LVideoFrame*, uint32_t) override { return false; }
    bool RenderGL(LImage*, LVideoFrame&, double) override { return false; }
  };
  LFrameSourceRef ref(new Probe(GLFrames()));
  LImage input, output;
  input.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1);
  EXPECT_FALSE(static_cast<Probe*>(ref.Get())->DrawQuad(ANGLQuad(), input, &output));
}

// Half a radian in degrees.
constexpr float kHalfRadian = 0.5f * 180 / 3.14159265358979323846f;

LMatrix4F Sample() {
  LMatrix4F m;
  for (int i = 0; i < 16; ++i) m.m[i] = float((i * 7) % 11) - 4.5f;
  return m;
}

// Each pre-multiplication against the product with the matrix written out.
TEST(PreMultiplications, EqualTheProductWithTheWrittenOutMatrix) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  struct Case {
    const char* name;
    void (*apply)(LMatrix4F*);
    float left[16];
  } cases[] = {
      {"translate", [](LMatrix4F* m) { PreTranslate(m, 2, -3, 5); },
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, -3, 5, 1}},
      {"scale", [](LMatrix4F* m) { PreScale(m, 2, -0.5f); }, {2, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      // A row vector (1, 0) turns towards +y.
      {"turn about z", [](LMatrix4F* m) { PreRotateZ(m, kHalfRadian); }, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"turn about x", [](LMatrix4F* m) { PreRotateX(m, kHalfRadian); }, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}},
      {"turn about y", [](LMatrix4F* m) { PreRotateY(m, kHalfRadian); }, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}},
  };
  for (const Case& k : cases) {
    LMatrix4F m = Sample();
    k.apply(&m);
    LMatrix4F left, want;
    for (int i = 0; i < 16; ++i) left.m[i] = k.left[i];
    LMatrix4F::Multiply(left, &want, Sample());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], want.m[i], 1e-5) << k.name << " element " << i;
  }
}

}  // namespace
