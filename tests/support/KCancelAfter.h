// A cancel check for tests: answers "not cancelled" to the first polls and
// "cancelled" from then on, so a test can cancel a long operation at each of
// its cancel points in turn.
#pragma once

#include "gen/LCancelCheck.h"

namespace ktest {

class CancelAfter : public LNeverCancel {
 public:
  explicit CancelAfter(int polls) : left_(polls) {}
  bool IsCancelled() override { return left_-- <= 0; }

 private:
  int left_;
};

}  // namespace ktest
