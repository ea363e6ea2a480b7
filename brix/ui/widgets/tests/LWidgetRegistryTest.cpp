/*
 * Exercises the table that turns widget handles into widget pointers. A handle combines a slot
 * index with a generation; Register picks a slot and issues the handle, Unregister frees the slot,
 * and Lookup answers the null widget unless both parts match a live entry. Reusing a slot changes
 * its generation, which is what keeps stale handles dead. The tests drive a table through filling,
 * reuse, growth and exhaustion, and end with the process-wide one.
 */
#include "ui/widgets/LWidgetRegistry.h"

#include "ui/widgets/LWidget.h"

#include <gtest/gtest.h>

#include "KWidgetTestSupport.h"

#include <memory>
#include <set>
#include <vector>

namespace {

// Registry tests use registries of their own over standalone test widgets,
// so the process-wide table is left alone.
struct RegistryBench {
  // The null widget occupies slot 0, so a capacity of 1024 leaves 1023 handles to issue before the
  // table has to grow.
  explicit RegistryBench(uint32_t capacity = 1024) : registry(GetNullWidget(), capacity) {}
  // Makes a widget without registering it, so each test decides when that happens. The unique_ptr
  // keeps the returned address valid when the vector reallocates.
  LWidget* Make() {
    widgets.push_back(std::make_unique<KTestWidget>(nullptr, int(widgets.size()) + 1, LWidgetRect{}, nullptr));
    return widgets.back().get();
  }
  // Members are destroyed in reverse order, so the widgets go while the registry that points at
  // them still exists.
  LWidgetRegistry registry;
  std::vector<std::unique_ptr<KTestWidget>> widgets;
};

TEST(WidgetRegistry, IssuesHandlesInOrderThenDoublesTheTable) {
  RegistryBench bench;
  for (uint32_t i = 1; i <= 1023; ++i) {
    LWidget* w = bench.Make();
    // A slot's first handle equals its index, because its generation is still 0.
    ASSERT_EQ(bench.registry.Register(w), i);
  }
  EXPECT_EQ(bench.registry.Capacity(), 1024u);
  // Full with nothing freed: the table doubles and the next handle is 1024.
  LWidget* w = bench.Make();
  EXPECT_EQ(bench.registry.Register(w), 1024u);
  EXPECT_EQ(bench.registry.Capacity(), 2048u);
  EXPECT_EQ(bench.registry.Lookup(1024), w);
  EXPECT_EQ(bench.registry.Lookup(1), bench.widgets[0].get());
  // Past the table's end nothing but the null widget is ever answered.
  EXPECT_EQ(bench.registry.Lookup(1025), GetNullWidget());
}

TEST(WidgetRegistry, ReusesAFreedSlotBeforeGrowingAndTheOldHandleStaysDead) {
  RegistryBench bench;
  std::vector<LWidgetHandle> handles;
  for (int i = 0; i < 1023; ++i) handles.push_back(bench.registry.Register(bench.Make()));
  // Handles start at 1, so element 499 holds handle 500.
  LWidgetHandle old = handles[499];
  ASSERT_EQ(old, 500u);
  bench.registry.Unregister(old);
  EXPECT_EQ(bench.registry.Lookup(old), GetNullWidget());

  LWidget* fresh = bench.Make();
  LWidgetHandle reused = bench.registry.Register(fresh);
  EXPECT_EQ(bench.registry.Capacity(), 1024u) << "a freed slot is taken before the table grows";
  EXPECT_EQ(WidgetHandleIndex(reused), 500u);
  EXPECT_NE(reused, old);
  EXPECT_EQ(bench.registry.Lookup(reused), fresh);
  // The stale handle names the same slot but not the new widget, and cannot
  // free it either.
  EXPECT_EQ(bench.registry.Lookup(old), GetNullWidget());
  // Unregister has to compare the generation as well as the index; otherwise this call would free
  // the new widget's slot.
  bench.registry.Unregister(old);
  EXPECT_EQ(bench.registry.Lookup(reused), fresh);
}

TEST(WidgetRegistry, LooksUpEveryKindOfHandle) {
  RegistryBench bench(8);
  LWidget* a = bench.Make();
  LWidgetHandle ha = bench.registry.Register(a);
  LWidgetHandle hb = bench.registry.Register(bench.Make());
  // Slot 2 is now free and slot 1 is live, which sets up the freed and the never-issued cases
  // below.
  bench.registry.Unregister(hb);
  struct Case {
    const char* what;
    LWidgetHandle handle;
    LWidget* expected;
  };
  const Case cases[] = {
      {"handle 0 is the null widget", 0, GetNullWidget()},
      {"a live handle", ha, a},
      {"a freed handle", hb, GetNullWidget()},
      {"above the highest in use", 3, GetNullWidget()},
      {"past the table", 100, GetNullWidget()},
      {"a generation the slot never had", MakeWidgetHandle(1, 7), GetNullWidget()},
  };
  for (const Case& c : cases) EXPECT_EQ(bench.registry.Lookup(c.handle), c.expected) << c.what;
}

TEST(WidgetRegistry, SearchesFreeSlotsFromTheLastOneFoundThenFromTheStart) {
  RegistryBench bench(8);
  for (int i = 0; i < 7; ++i) bench.registry.Register(bench.Make());  // handles 1..7, full
  bench.registry.Unregister(3);
  bench.registry.Unregister(5);
  // Slots 3 and 5 are both free. The first search stops at 3 and the next goes on from there to 5,
  // which leaves 5 as the starting point for what follows.
  EXPECT_EQ(WidgetHandleIndex(bench.registry.Register(bench.Make())), 3u);
  EXPECT_EQ(WidgetHandleIndex(bench.registry.Register(bench.Make())), 5u);
  bench.registry.Unregister(2);
  // From 5 up to the highest finds nothing; the search wraps to 1.
  EXPECT_EQ(WidgetHandleIndex(bench.registry.Register(bench.Make())), 2u);
  EXPECT_EQ(bench.registry.Capacity(), 8u);
  // Nothing free: the table grows.
  EXPECT_EQ(bench.registry.Register(bench.Make()), 8u);
  EXPECT_EQ(bench.registry.Capacity(), 16u);
}

TEST(WidgetRegistry, NeverIssuesAHandleTwiceEvenWhenOneSlotIsReusedForever) {
  // Slots 1-3 full: every registration after a free has to reuse slot 1 until
  // its generations run out; then the slot retires and the table grows.
  RegistryBench bench(4);
  LWidget* w = bench.Make();
  LWidgetHandle h = bench.registry.Register(w);
  bench.registry.Register(bench.Make());
  bench.registry.Register(bench.Make());
  std::set<LWidgetHandle> issued = {h};
  uint32_t slotOneIssues = 1;
  // The first issue came before the loop, so the last round is the one that finds slot 1 worn out.
  // With a limit of 3, say, rounds 1 and 2 would bring slot 1 to three issues, and round 3 would
  // have to grow the table from 4 to 8 and take slot 4.
  for (uint32_t i = 1; i <= L_WHANDLE_GENERATION_LIMIT; ++i) {
    bench.registry.Unregister(h);
    h = bench.registry.Register(w);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(issued.insert(h).second) << "handle " << h << " issued twice at round " << i;
    ASSERT_EQ(bench.registry.Lookup(h), w);
    if (WidgetHandleIndex(h) == 1) ++slotOneIssues;
  }
  EXPECT_EQ(slotOneIssues, uint32_t(L_WHANDLE_GENERATION_LIMIT)) << "one issue per generation";
  EXPECT_EQ(bench.registry.Capacity(), 8u) << "the worn-out slot is retired and the table grows";
  EXPECT_EQ(WidgetHandleIndex(h), 4u);
  // A retired slot answers for none of its generations, the last one issued included.
  for (uint32_t g = 0; g < L_WHANDLE_GENERATION_LIMIT; ++g)
    ASSERT_EQ(bench.registry.Lookup(MakeWidgetHandle(1, g)), GetNullWidget()) << "generation " << g;
}

TEST(WidgetRegistry, AWidgetTheFullTableCannotTakeIsDeletedAndNotAppended) {
  // The largest table a handle can index, every slot taken.
  LWidgetRegistry full(GetNullWidget(), L_WHANDLE_INDEX_MASK + 1);
  KTestWidget filler(nullptr, 1, {}, nullptr);
  // The registry accepts the same widget in many slots, so one filler is enough to use up every
  // index.
  for (uint32_t i = 1; i <= L_WHANDLE_INDEX_MASK; ++i) ASSERT_EQ(full.Register(&filler), i);
  // 0 reports the failure; it can't be mistaken for a new widget's handle because slot 0 belongs
  // to the null widget.
  EXPECT_EQ(full.Register(&filler), 0u) << "the table cannot grow past the handle's index bits";

  KWidgetLog log;
  KTestWidgetHost host(&log);
  // The flag lives outside the widget so that it can still be read after the widget is gone.
  bool alive = true;
  auto* w = new KTestWidget(&host, 3, {}, &log);
  w->alive = &alive;
  w->registry = &full;
  // On failure AttachNewWidget deletes the widget itself, so w must not be used or deleted after
  // this call.
  EXPECT_FALSE(AttachNewWidget(w));
  EXPECT_FALSE(alive) << "the widget that could not be registered is deleted";
  EXPECT_EQ(host.firstChild, nullptr) << "and nothing is appended";
}

TEST(WidgetRegistry, ProcessRegistryHoldsTheNullWidgetInSlotZero) {
  LWidgetRegistry* registry = GetWidgetRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, GetWidgetRegistry());
  EXPECT_EQ(registry->Lookup(0), GetNullWidget());
  EXPECT_GE(registry->Capacity(), 1024u);
  // The parent chain ends in a loop at the desktop widget, not in a null pointer, so a walk
  // upwards has to stop there.
  EXPECT_EQ(GetNullWidget()->parent, GetDesktopWidget());
  EXPECT_EQ(GetDesktopWidget()->parent, GetDesktopWidget());
  EXPECT_EQ(GetNullWidget()->handle, 0u);
  EXPECT_TRUE(IsNullWidget(GetNullWidget()));
  EXPECT_TRUE(IsNullWidget(GetDesktopWidget()));
  KTestWidget leaf(nullptr, 1, {}, nullptr);
  EXPECT_FALSE(IsNullWidget(&leaf));
}

}  // namespace
