#include "ANTimelineObjectTree.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "ANTimelineEffectRow.h"
#include "ANTimelineEffectsGroup.h"
#include "ANTimelineMaskRow.h"
#include "ANTimelineMasksGroup.h"
#include "ANTimelineObjectRow.h"
#include "ANTimelinePanel.h"
#include "ANTimelineRuler.h"
#include "KGuardedHeap.h"
#include "gen/LSdf.h"
#include "model/ANMask.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "model/ANTransform.h"
#include "ui/window/LDialog.h"

namespace {

ANPoint P(double x, double y) {
  ANPoint p;
  p.x = x;
  p.y = y;
  return p;
}

// A composition of rectangles named "o0", "o1", ...; the first one carries
// three effects and two masks.
struct TreeFixture {
  ANComposition composition{L"c", 10000, 16, 9, 25};
  ANTimelineRuler ruler;
  ANTimelineObjectTree tree{&ruler};

  explicit TreeFixture(int count) {
    for (int i = 0; i < count; ++i) {
      wchar_t name[16];
      swprintf(name, 16, L"o%d", i);
      composition.AppendObject(new ANObjectRectangle(name, P(i, 0)));
    }
    ANObject* first = composition.FirstObject();
    for (int id : {6, 16, 3}) {
      ANEffect* effect = new ANEffect(1000 + id);
      effect->effectId = id;
      ANPropertyNode::AppendChild(effect, &first->GetEffects()->children);
    }
    for (const wchar_t* name : {L"m0", L"m1"})
      ANPropertyNode::AppendChild(ANMask::CreateWithRectangle(name, LRectD{0, 0, 1, 1}), &first->GetMasks()->children);
    ruler.SetSize(1001, 30);
    ruler.SetLength(20000);
    ruler.SetVisibleRange(0, 10000);
    tree.SetComposition(&composition);
  }
  ANObject* Object(int i) const {
    ANObject* o = composition.FirstObject();
    while (i-- > 0) o = o->NextObject();
    return o;
  }
  std::wstring Order() const {
    std::wstring s;
    for (ANObject* o = composition.FirstObject(); o; o = o->NextObject()) s += std::wstring(o->name) + L" ";
    return s;
  }
  // The y (tree pixels) of the upper or lower quarter of object row i.
  int RowY(int i, bool upper) {
    ANTimelineObjectRow* row = tree.FindRow(Object(i));
    const int top = tree.RowTop(row);
    return top + (upper ? row->GetHeight() / 4 : row->GetHeight() * 3 / 4);
  }
};

std::wstring NodeNames(ANNode* list) {
  std::wstring s;
  for (ANNode* n = list; n; n = n->next) {
    if (n->type == AN_TYPE_PROPERTY_MASK) s += std::wstring(static_cast<ANMask*>(n)->name) + L" ";
    if (n->type == AN_TYPE_PROPERTY_EFFECT) s += std::to_wstring(static_cast<ANEffect*>(n)->effectId) + L" ";
  }
  return s;
}

TEST(ANTimelineObjectTreeTest, RowsFollowTheComposition) {
  TreeFixture f(4);
  ASSERT_EQ(f.tree.RowCount(), 4);
  ANTimelineObjectRow* first = f.tree.Rows();
  EXPECT_EQ(first->Object(), f.Object(0));
  // Groups rebuilt from the object's lists; type 6 is "Brightness".
  ASSERT_EQ(first->EffectsGroup()->ChildCount(), 3);
  EXPECT_STREQ(first->EffectsGroup()->ChildRows()->Caption(), L"Brightness");
  EXPECT_EQ(first->MasksGroup()->ChildCount(), 2);
  // An object removed, another added: the rows of the others are the same
  // rows (their state stays), in the new order.
  ANTimelineObjectRow* second = f.tree.FindRow(f.Object(1));
  second->SetCollapsed(false);
  ANObject* gone = f.Object(2);
  f.composition.RemoveObject(gone);
  f.composition.AppendObject(new ANObjectRectangle(L"new", P(0, 0)));
  f.tree.SetComposition(&f.composition);
  EXPECT_EQ(f.tree.RowCount(), 4);
  EXPECT_EQ(f.tree.FindRow(f.Object(1)), second);
  EXPECT_FALSE(second->IsCollapsed());
  // An effect added keeps the rows (and their state) of the others.
  ANTimelineRow* brightness = first->EffectsGroup()->ChildRows();
  brightness->SetCollapsed(false);
  ANEffect* added = new ANEffect(1100);
  added->effectId = 2;
  ANPropertyNode::AppendChild(added, &f.Object(0)->GetEffects()->children);
  f.tree.SetComposition(&f.composition);
  EXPECT_EQ(first->EffectsGroup()->ChildCount(), 4);
  EXPECT_EQ(first->EffectsGroup()->ChildRows(), brightness);
  EXPECT_FALSE(brightness->IsCollapsed());
  // Collapsing a row moves every row below it by the height change.
  f.tree.ExpandAll();
  const int below = f.tree.RowTop(f.tree.FindRow(f.Object(2)));
  const int height = first->GetHeight();
  f.tree.CollapseObjectRow(f.Object(0));
  EXPECT_EQ(f.tree.RowTop(f.tree.FindRow(f.Object(2))), below - (height - first->GetHeight()));
  EXPECT_FALSE(f.tree.AreAllRowsCollapsed());
  f.tree.CollapseAll();
  EXPECT_TRUE(f.tree.AreAllRowsCollapsed());
}

// The drops of the four drag kinds: each row a drag, where it ends, and
// what the model holds afterwards.
TEST(ANTimelineObjectTreeTest, DragKinds) {
  // Kind 2: the selected objects as one block above or below the target.
  const struct {
    std::vector<int> dragged;
    int target;
    bool upper;
    bool moved;
    const wchar_t* order;
    const char* what;
  } objectDrops[] = {
      {{3}, 0, true, true, L"o3 o0 o1 o2 o4 ", "one object to the top"},
      {{0}, 4, false, true, L"o1 o2 o3 o4 o0 ", "one object below the last"},
      {{1, 3}, 0, false, true, L"o0 o1 o3 o2 o4 ", "two as a block below the first"},
      {{0, 4}, 2, true, true, L"o1 o0 o4 o2 o3 ", "the block keeps its order"},
      {{1, 2}, 2, true, false, L"o0 o1 o2 o3 o4 ", "onto a dragged (selected) row: refused"},
  };
  for (const auto& c : objectDrops) {
    TreeFixture f(5);
    ANTimelineDragPayload payload;
    for (int i : c.dragged) {
      payload.objects.push_back(f.Object(i));
      f.Object(i)->isSelected = 1;
    }
    f.tree.RefreshSelection();
    const int y = f.RowY(c.target, c.upper);
    EXPECT_EQ(f.tree.OnDrop(kDragObjects, payload, y), c.moved) << c.what;
    EXPECT_EQ(f.Order(), c.order) << c.what;
    EXPECT_EQ(f.tree.DragKind(), kDragNone) << c.what;
  }
  // Kinds 4 and 3: effects and masks inside their expanded groups.
  {
    TreeFixture f(2);
    ANTimelineObjectRow* row = f.tree.Rows();
    row->SetCollapsed(false);
    row->SetGroupsCollapsed(false);
    ANTimelineEffectsGroup* effects = row->EffectsGroup();
    ANTimelineRow* third = effects->ChildRows()->next->next;
    ANTimelineDragPayload payload;
    payload.object = f.Object(0);
    payload.nodes.push_back(static_cast<ANTimelineEffectRow*>(third)->Effect());
    const int groupTop = f.tree.RowTop(row) + row->GroupOffset(effects);
    const int firstChildUpper = groupTop + row->BaseHeight() + 2;
    EXPECT_TRUE(f.tree.OnDrop(kDragEffects, payload, firstChildUpper));
    EXPECT_EQ(NodeNames(f.Object(0)->GetEffects()->children), L"3 6 16 ");
    // With the group collapsed there is no target.
    effects->SetCollapsed(true);
    EXPECT_FALSE(f.tree.OnDrop(kDragEffects, payload, firstChildUpper));
    ANTimelineMasksGroup* masks = row->MasksGroup();
    ANTimelineDragPayload maskPayload;
    maskPayload.object = f.Object(0);
    maskPayload.nodes.push_back(static_cast<ANTimelineMaskRow*>(masks->ChildRows())->Mask());
    const int masksTop = f.tree.RowTop(row) + row->GroupOffset(masks);
    const int secondMaskLower = masksTop + row->BaseHeight() + masks->ChildRows()->GetHeight() +
                                masks->ChildRows()->next->GetHeight() * 3 / 4;
    EXPECT_TRUE(f.tree.OnDrop(kDragMasks, maskPayload, secondMaskLower));
    EXPECT_EQ(NodeNames(f.Object(0)->GetMasks()->children), L"m1 m0 ");
  }
  // Kind 5: the parent is the object under the drop; empty space below the
  // last row removes it; a descendant is refused by the model.
  {
    TreeFixture f(3);
    ANTimelineDragPayload payload;
    payload.object = f.Object(2);
    EXPECT_TRUE(f.tree.OnDrop(kDragParent, payload, f.RowY(0, true)));
    EXPECT_EQ(f.Object(2)->GetTransform()->parent, f.Object(0)->GetTransform());
    EXPECT_FALSE(f.tree.OnDrop(kDragParent, payload, f.RowY(0, false))) << "the same parent again";
    ANTimelineDragPayload up;
    up.object = f.Object(0);
    EXPECT_FALSE(f.tree.OnDrop(kDragParent, up, f.RowY(2, true))) << "an object cannot descend from itself";
    EXPECT_EQ(f.Object(0)->GetTransform()->parent, nullptr);
    EXPECT_TRUE(f.tree.OnDrop(kDragParent, payload, f.RowY(2, false) + 1000));
    EXPECT_EQ(f.Object(2)->GetTransform()->parent, nullptr);
  }
  // Other kinds are not admitted.
  TreeFixture f(2);
  EXPECT_FALSE(f.tree.OnDrop(1, ANTimelineDragPayload(), 5));
  EXPECT_FALSE(f.tree.OnDrop(6, ANTimelineDragPayload(), 5));
}

struct WorkerGate {
  HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~WorkerGate() {
    CloseHandle(reached);
    CloseHandle(never);
  }
};

void HoldWorker(ANTimelineLayoutWorker* worker, int index, void* context) {
  auto* gate = static_cast<WorkerGate*>(context);
  if (index != 100) return;
  SetEvent(gate->reached);
  // Held here until the tree asks it to stop.
  worker->WaitFor(gate->never, INFINITE);
}

// The worker stops before the row list changes: it is held in the middle of
// the rows while the list is rebuilt without most of them, under the
// guarded heap (a row read after it was deleted faults).
TEST(ANTimelineObjectTreeTest, WorkerStopsBeforeTheRowsChange) {
  ktest::GuardedHeapScope heap;
  WorkerGate gate;
  TreeFixture f(2000);
  f.tree.Worker().SetRowHook(&HoldWorker, &gate);
  for (int change = 0; change < 3; ++change) {
    ResetEvent(gate.reached);
    // A layout with most rows below the area starts the worker.
    f.tree.LayoutContent(0, 0, 800, 200);
    ASSERT_EQ(WaitForSingleObject(gate.reached, 20000), WAIT_OBJECT_0) << change;
    ASSERT_TRUE(f.tree.Worker().IsRunning());
    const int before = f.tree.WorkerStopsWhileRunning();
    switch (change) {
      case 0:
        // Objects removed: their rows are deleted.
        for (int i = 0; i < 1500; ++i) f.composition.RemoveObject(f.Object(100));
        f.tree.SetComposition(&f.composition);
        break;
      case 1: f.tree.CollapseAll(); break;
      default: f.tree.ClearRows(); break;
    }
    EXPECT_EQ(f.tree.WorkerStopsWhileRunning(), before + 1) << change;
    EXPECT_TRUE(f.tree.LastStopEnded()) << "the worker ended within its 50 ms, change " << change;
    EXPECT_FALSE(f.tree.Worker().IsRunning()) << change;
    EXPECT_LE(f.tree.Worker().RowsVisited(), 101) << change;
    if (change == 0) f.tree.SetComposition(&f.composition);
  }
}

// Chunk 106 written by the panel's helper and read back into a fresh tree:
// the rows' and groups' flags, surplus records skipped, missing ones left
// at their defaults.
TEST(ANTimelineObjectTreeTest, StateChunksRoundTrip) {
  auto write = [](const ANTimelineObjectTree& tree, int extraRecords) {
    IStream* stream = nullptr;
    EXPECT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)));
    LSdfWriter writer;
    bool ok = writer.Open(stream, 77, 1) && ANTimelinePanel::SaveTreeState(writer, tree);
    for (int i = 0; ok && i < extraRecords; ++i) ok = writer.BeginGroup(5) && writer.EndChunk();
    EXPECT_TRUE(ok && writer.Close());
    return stream;
  };
  auto read = [](IStream* stream, ANTimelineObjectTree& tree) {
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    LSdfReader reader;
    ASSERT_TRUE(reader.Open(stream, 77));
    int seen = 0;
    for (LSdfChildIterator it(reader); it.IsValid(); it.Next())
      if (it.chunk.tag == 106) {
        tree.LoadState(it.chunk);
        ++seen;
      }
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(reader.Close());
  };
  TreeFixture saved(3);
  ANTimelineObjectRow* first = saved.tree.Rows();
  first->SetCollapsed(false);
  first->SetSelected(true);
  first->EffectsGroup()->SetCollapsed(false);
  first->EffectsGroup()->ChildRows()->next->SetSelected(true);
  first->MasksGroup()->ChildRows()->next->SetCollapsed(false);
  static_cast<ANTimelineObjectRow*>(first->next->next)->SetCollapsed(false);
  IStream* stream = write(saved.tree, 1);

  TreeFixture loaded(3);
  read(stream, loaded.tree);
  ANTimelineObjectRow* row = loaded.tree.Rows();
  EXPECT_FALSE(row->IsCollapsed());
  EXPECT_TRUE(row->IsSelected());
  EXPECT_FALSE(row->EffectsGroup()->IsCollapsed());
  EXPECT_TRUE(row->EffectsGroup()->ChildRows()->next->IsSelected());
  EXPECT_FALSE(row->EffectsGroup()->ChildRows()->IsSelected());
  EXPECT_TRUE(row->MasksGroup()->IsCollapsed());
  EXPECT_FALSE(row->MasksGroup()->ChildRows()->next->IsCollapsed());
  EXPECT_TRUE(static_cast<ANTimelineObjectRow*>(row->next)->IsCollapsed());
  EXPECT_FALSE(static_cast<ANTimelineObjectRow*>(row->next->next)->IsCollapsed());

  // Fewer rows than records: the extra records are ignored. More rows:
  // the rows past the records keep their defaults.
  TreeFixture fewer(2);
  read(stream, fewer.tree);
  EXPECT_FALSE(fewer.tree.Rows()->IsCollapsed());
  TreeFixture more(5);
  read(stream, more.tree);
  ANTimelineObjectRow* fifth = more.tree.FindRow(more.Object(4));
  EXPECT_TRUE(fifth->IsCollapsed());
  EXPECT_FALSE(fifth->IsSelected());
  stream->Release();
}

class TreeHost : public LDialog {};

// Wheel steps through expanded rows in a shown tree: the scroll moves the
// row windows with the drawn rows, and only the rows coming into view get
// windows (placed where the layout puts them); the rows that stay in view
// keep theirs, those gone out of view lose them.
TEST(ANTimelineObjectTreeTest, ScrollingGivesWindowsToTheRowsInViewOnly) {
  TreeHost host;
  ASSERT_TRUE(LDialog::CreateModelessEmpty(&host, nullptr));
  MoveWindow(host.Window(), 0, 0, 900, 400, TRUE);
  ShowWindow(host.Window(), SW_SHOW);
  TreeFixture f(40);
  ASSERT_TRUE(f.tree.Create(&host));
  MoveWindow(f.tree.Window(), 0, 0, 800, 300, TRUE);
  f.tree.ExpandAll();
  f.tree.UpdateContentSize();
  f.tree.RefreshVisibleRows(true);
  auto windows = [&] {
    std::vector<HWND> out;
    for (ANTimelineRow* r = f.tree.Rows(); r; r = r->next) out.push_back(r->Window());
    return out;
  };
  int steps = 0;
  for (int before = -1; f.tree.ScrollY() != before && steps < 200; ++steps) {
    before = f.tree.ScrollY();
    const std::vector<HWND> was = windows();
    SendMessageW(f.tree.Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    const int top = f.tree.ScrollY(), bottom = top + f.tree.ViewHeight();
    size_t i = 0;
    for (ANTimelineObjectRow* r = f.tree.Rows(); r; r = static_cast<ANTimelineObjectRow*>(r->next), ++i) {
      const int rowTop = f.tree.RowTop(r), h = r->GetHeight();
      const bool inView = rowTop + h > top && rowTop < bottom;
      ASSERT_EQ(r->Window() != nullptr, inView) << "row " << i << " at scroll " << top;
      if (!inView) continue;
      if (was[i]) EXPECT_EQ(r->Window(), was[i]) << "row " << i << " keeps its window";
      RECT box = {};
      GetWindowRect(r->Window(), &box);
      MapWindowPoints(nullptr, f.tree.Window(), reinterpret_cast<POINT*>(&box), 2);
      EXPECT_EQ(box.top, rowTop - top) << "row " << i << " at scroll " << top;
      EXPECT_EQ(box.bottom - box.top, h) << "row " << i;
    }
  }
  EXPECT_GT(steps, 10);
  EXPECT_EQ(f.tree.ScrollY(), f.tree.ContentHeight() - f.tree.ViewHeight());
  DestroyWindow(f.tree.Window());
  DestroyWindow(host.Window());
}

TEST(ANTimelinePanelTest, KeyTimeCopiesAppendInOrder) {
  ANKeyTimeNode c = {nullptr, 30}, b = {&c, 20}, a = {&b, 10};
  ANKeyTimeNode* list = nullptr;
  AppendKeyTimeCopies(&list, &a);
  AppendKeyTimeCopies(&list, &b);
  std::vector<double> times;
  for (ANKeyTimeNode* n = list; n; n = n->next) times.push_back(n->time);
  EXPECT_EQ(times, (std::vector<double>{10, 20, 30, 20, 30}));
  while (list) {
    ANKeyTimeNode* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace
