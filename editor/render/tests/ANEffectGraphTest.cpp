#include "render/ANEffectGraph.h"

#include <gtest/gtest.h>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "media/LFrameSource.h"
#include "model/ANModelHooks.h"
#include "model/ANPropertyTree.h"

namespace {

// Passes frames on and notes the wait limit of each pull.
class WaitRecorder : public LFrameFilter {
 public:
  explicit WaitRecorder(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    ++pulls;
    lastWait = waitMs;
    return PullUpstreamFrame(cancel, frame, waitMs);
  }
  static int pulls;
  static uint32_t lastWait;
};
int WaitRecorder::pulls = 0;
uint32_t WaitRecorder::lastWait = 0;

// The Snowflakes node is the one the renderer places on top of the chain:
// a recorder there sees the pull the effect pass makes.
bool MakeRecorder(const ANEffect*, const LFrameSourceRef& upstream, LFrameSourceRef* out) {
  out->Attach(new WaitRecorder(upstream));
  return true;
}

class SnowflakeHooksSwap {
 public:
  explicit SnowflakeHooksSwap(const ANSnowflakeNodeHooks& hooks) : previous_(SetSnowflakeNodeHooks(hooks)) {}
  ~SnowflakeHooksSwap() { SetSnowflakeNodeHooks(previous_); }

 private:
  ANSnowflakeNodeHooks previous_;
};

// The effect pass waits as long as the chain needs: a node that hands its
// work to another thread must not give up at once.
TEST(RunObjectEffectGraph, PullsWithoutAWaitLimit) {
  ANSnowflakeNodeHooks hooks;
  hooks.makeNode = MakeRecorder;
  SnowflakeHooksSwap swap(hooks);
  ANEffectList effects;
  ANEffect* snowflakes = new ANEffect(21);
  snowflakes->effectId = 83;
  ANPropertyNode::AppendChild(snowflakes, &effects.children);
  LImage layer, result;
  ASSERT_TRUE(layer.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 4));
  layer.Fill(0xFF204060u);
  LNeverCancel never;
  WaitRecorder::pulls = 0;
  WaitRecorder::lastWait = 0;
  ASSERT_TRUE(RunObjectEffectGraph(never, layer, &effects, 40, 1.0, &result));
  EXPECT_EQ(WaitRecorder::pulls, 1);
  EXPECT_EQ(WaitRecorder::lastWait, L_NO_WAIT_LIMIT);
  EXPECT_EQ(result.width, 8);
}

}  // namespace
