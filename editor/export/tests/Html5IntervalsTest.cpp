// The full-canvas intervals: cut to the composition, sorted and merged.
#include <gtest/gtest.h>

#include "export/Html5Export.h"

namespace {

// Both lists hold {start, duration} pairs, not {start, end}: {2000, 3000} ends at 5000, so with
// {0, 3000} it gives {0, 5000}.
struct IntervalCase {
  const char* what;
  std::vector<Html5Interval> in;
  int32_t compositionDuration;
  // Compared index by index, so it must be listed in ascending start order; empty means no
  // interval survives the cut.
  std::vector<Html5Interval> out;
};

TEST(Html5Intervals, MergesAndCutsToTheComposition) {
  const IntervalCase cases[] = {
      {"overlapping become one", {{0, 3000}, {2000, 3000}}, 10000, {{0, 5000}}},
      {"touching become one", {{0, 1000}, {1000, 500}}, 10000, {{0, 1500}}},
      {"a contained one keeps the longer end", {{0, 5000}, {1000, 1000}}, 10000, {{0, 5000}}},
      {"unsorted apart stay apart, sorted", {{4000, 500}, {0, 1000}}, 10000, {{0, 1000}, {4000, 500}}},
      {"a negative start is cut at 0", {{-500, 2000}}, 10000, {{0, 1500}}},
      {"cut at the composition's end", {{-500, 20000}}, 10000, {{0, 10000}}},
      {"nothing left is dropped", {{-800, 500}, {12000, 100}}, 10000, {}},
      {"a chain merges through", {{0, 1000}, {900, 1000}, {1800, 1000}}, 10000, {{0, 2800}}},
  };
  for (const IntervalCase& c : cases) {
    LArray<Html5Interval> list;
    for (const Html5Interval& v : c.in) list.PushBack(v);
    // Rewrites the list in place. A cut start keeps its end: {-500, 2000} ends at 1500 and becomes
    // {0, 1500}.
    MergeFullscreenIntervals(&list, c.compositionDuration);
    // Must stop here on a mismatch, or a longer list would index past c.out; the remaining cases
    // are then not run.
    ASSERT_EQ(list.count, c.out.size()) << c.what;
    for (uint32_t i = 0; i < list.count; ++i) {
      EXPECT_EQ(list[i].start, c.out[i].start) << c.what;
      EXPECT_EQ(list[i].duration, c.out[i].duration) << c.what;
    }
  }
}

}  // namespace
