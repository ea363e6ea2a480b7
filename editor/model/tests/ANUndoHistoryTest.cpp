/*
 * Exercises the undo history, which keeps project states as numbered snapshot files in a folder
 * and reloads them on undo and redo. Most sequences run through a table of steps that compares the
 * document's state and the history's two counters after each operation. The remaining cases cover
 * step names, failed saves, the search for the latest snapshot, removal of the files, ids and the
 * clipboard. A reload replaces the compositions, so pointers taken before an undo or redo are
 * stale after it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LFile.h"
#include "model/ANClipboard.h"
#include "model/ANProject.h"
#include "model/ANUndoHistory.h"

namespace {

// A project whose state is the name of its one composition.
struct Document {
  ANProject project;
  Document() {
    ANComposition* c = new ANComposition(L"s0", 5000, 16, 9, 30);
    project.AppendItem(c);
    project.SetActiveComposition(c);
  }
  // Renames the first item, which stands for an edit of the document.
  void Set(const wchar_t* state) { project.items->SetName(state); }
  // Tolerates a project without items, so a load that empties it shows up as a failed comparison
  // and not as a crash.
  std::wstring State() const { return project.items ? project.items->name : L"(none)"; }
};

enum Op { kPush, kSaveCurrent, kUndo, kRedo, kCorrupt };

struct Step {
  Op op;
  const wchar_t* state;  // the document's state before the step (null: as it is)
  bool result;
  const wchar_t* after;  // the state after the step
  // Index is the slot that belongs to the current state, and Top is one past the newest slot
  // counted for redo. Undo needs Index above 0 and loads slot Index - 1; redo needs Index + 1
  // below Top. At Index 2 and Top 3 there is nothing newer, at Index 1 and Top 3 there is.
  int index;
  int top;
};

// Each sequence gets its own folder, history and document. The checks don't stop at a mismatch, so
// the first step number reported is the one to look at.
void RunSteps(const std::vector<Step>& steps, const char* title) {
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"autosave");
  ANUndoHistory history(folder.c_str());
  Document doc;
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    if (s.state) doc.Set(s.state);
    bool result = false;
    switch (s.op) {
      case kPush: result = history.Push(L"Step", &doc.project, nullptr); break;
      case kSaveCurrent: result = history.SaveCurrent(&doc.project, nullptr); break;
      case kUndo: result = history.Undo(&doc.project, nullptr, nullptr); break;
      case kRedo: result = history.Redo(&doc.project, nullptr, nullptr); break;
      case kCorrupt: {
        // Damage the snapshot the next undo loads.
        wchar_t path[260];
        // Undo loads slot Index - 1, so at Index 2 this overwrites 001.apj. It needs at least one
        // push before it.
        ANUndoHistory::GetSnapshotPath(folder.c_str(), path, history.Index() - 1);
        result = ktest::WriteFileBytes(path, "lsdf\x01\x00\x19\x00 not a whole project");
        break;
      }
    }
    EXPECT_EQ(result, s.result) << title << ", step " << n;
    EXPECT_EQ(doc.State(), std::wstring(s.after)) << title << ", step " << n;
    EXPECT_EQ(history.Index(), s.index) << title << ", step " << n;
    EXPECT_EQ(history.Top(), s.top) << title << ", step " << n;
  }
}

TEST(UndoHistory, PushUndoRedoSequences) {
  // A push stores the state before an edit: s0 goes to slot 0 and s1 to slot 1. The first undo
  // finds Index equal to Top, so it stores s2 in slot 2, which raises Top to 3, and then loads
  // slot 1. Later undos find their state stored already and leave Top at 3.
  RunSteps({{kPush, L"s0", true, L"s0", 1, 1},
       {kPush, L"s1", true, L"s1", 2, 2},
       {kUndo, L"s2", true, L"s1", 1, 3},  // s2 saved first so that redo comes back
       {kRedo, nullptr, true, L"s2", 2, 3},
       {kRedo, nullptr, false, L"s2", 2, 3},  // nothing newer
       {kUndo, nullptr, true, L"s1", 1, 3},
       {kUndo, nullptr, true, L"s0", 0, 3},
       {kUndo, nullptr, false, L"s0", 0, 3},  // nothing older
       {kRedo, nullptr, true, L"s1", 1, 3}},
      "push A, push B, undo, redo");

  // The push at Index 1 writes s3 over slot 1 and sets Top to 2, which puts s2 out of reach. The
  // next undo stores s4 in slot 2, so redo returns s4 and not the dropped s2.
  RunSteps({{kPush, L"s0", true, L"s0", 1, 1},
       {kPush, L"s1", true, L"s1", 2, 2},
       {kUndo, L"s2", true, L"s1", 1, 3},
       {kPush, L"s3", true, L"s3", 2, 2},  // the redo steps are dropped
       {kRedo, nullptr, false, L"s3", 2, 2},
       {kUndo, L"s4", true, L"s3", 1, 3},
       {kRedo, nullptr, true, L"s4", 2, 3}},
      "a push after undo drops redo");

  // A state saved without a step is the newest state: undo must not delete
  // it, redo comes back to it.
  RunSteps({{kPush, L"s0", true, L"s0", 1, 1},
       {kSaveCurrent, L"s1", true, L"s1", 1, 1},
       {kUndo, L"s2", true, L"s0", 0, 2},
       {kRedo, nullptr, true, L"s2", 1, 2}},
      "save current, undo, redo");
  // Saving at Index 1 replaces s1 in slot 1 with s3 but keeps Top at 3, so slot 2 still holds s2.
  // From s0, redo therefore passes s3 first and then s2.
  RunSteps({{kPush, L"s0", true, L"s0", 1, 1},
       {kPush, L"s1", true, L"s1", 2, 2},
       {kUndo, L"s2", true, L"s1", 1, 3},
       {kSaveCurrent, L"s3", true, L"s3", 1, 3},
       {kUndo, nullptr, true, L"s0", 0, 3},
       {kRedo, nullptr, true, L"s3", 1, 3},
       {kRedo, nullptr, true, L"s2", 2, 3}},
      "save current after undo, undo, redo twice");

  // A snapshot that cannot be loaded leaves the project and index as they were.
  RunSteps({{kPush, L"s0", true, L"s0", 1, 1},
       {kPush, L"s1", true, L"s1", 2, 2},
       {kCorrupt, nullptr, true, L"s1", 2, 2},
       {kUndo, L"s2", false, L"s2", 2, 3},
       {kRedo, nullptr, false, L"s2", 2, 3}},
      "damaged snapshot");
}

TEST(UndoHistory, StepNamesGrowPastTheFirstHundred) {
  ktest::TempDir dir;
  ANUndoHistory history(dir.File(L"autosave").c_str());
  Document doc;
  // Runs to 100 inclusive, which makes 101 steps and puts the last name just past the first
  // hundred.
  for (int i = 0; i <= 100; ++i) {
    const std::wstring name = L"Step " + std::to_wstring(i);
    ASSERT_TRUE(history.Push(name.c_str(), &doc.project, nullptr)) << i;
  }
  wchar_t name[260];
  history.GetStepName(100, name);
  EXPECT_STREQ(name, L"Step 100");
  history.GetStepName(0, name);
  EXPECT_STREQ(name, L"Step 0");
  // An index outside the steps, too high or negative, must empty the buffer; it still holds the
  // previous name at this point.
  history.GetStepName(5000, name);
  EXPECT_STREQ(name, L"");
  history.GetStepName(-1, name);
  EXPECT_STREQ(name, L"");
}

TEST(UndoHistory, FailedSaveDoesNotAdvance) {
  ktest::TempDir dir;
  // A file where the folder should be: nothing can be written below it.
  const std::wstring blocked = dir.File(L"blocked");
  ASSERT_TRUE(ktest::WriteFileBytes(blocked, "x"));
  ANUndoHistory history(blocked.c_str());
  Document doc;
  EXPECT_FALSE(history.Push(L"Move object", &doc.project, nullptr));
  // The counters may move only after a snapshot was written, or a later undo would look for a file
  // that doesn't exist.
  EXPECT_EQ(history.Index(), 0);
  EXPECT_EQ(history.Top(), 0);
  EXPECT_FALSE(history.SaveCurrent(&doc.project, nullptr));
  EXPECT_FALSE(history.CanUndo());

  // Without a folder nothing is written (not into the current folder either).
  ANUndoHistory nowhere(L"");
  EXPECT_FALSE(nowhere.Push(L"Move object", &doc.project, nullptr));
  EXPECT_FALSE(nowhere.SaveCurrent(&doc.project, nullptr));
  EXPECT_FALSE(PathExists(L"000.apj"));
}

// Snapshots are searched upwards from 000 and the search ends at the first gap. Files 0 and 2 give
// 000.apj, and files 1 and 2 give nothing because 000 is missing.
TEST(UndoHistory, LatestSnapshotTable) {
  struct Case {
    std::vector<int> files;
    const wchar_t* expected;  // null: none
  };
  const Case cases[] = {
      {{}, nullptr},
      {{0, 1, 2, 3, 4}, L"004.apj"},
      {{0, 2}, L"000.apj"},
      {{1, 2}, nullptr},
  };
  for (const Case& k : cases) {
    ktest::TempDir dir;
    for (int f : k.files) {
      wchar_t path[260];
      ANUndoHistory::GetSnapshotPath(dir.Path().c_str(), path, f);
      ASSERT_TRUE(ktest::WriteFileBytes(path, "x"));
    }
    wchar_t found[260];
    const bool any = ANUndoHistory::FindLatestSnapshot(dir.Path().c_str(), found);
    EXPECT_EQ(any, k.expected != nullptr);
    // The buffer is not initialized above, so the search has to write an empty string when it
    // finds nothing.
    EXPECT_EQ(std::wstring(found), k.expected ? dir.File(k.expected) : std::wstring());
  }
  wchar_t path[260];
  // Numbers are padded to three digits but not cut to them, so 1000 keeps its four digits.
  ANUndoHistory::GetSnapshotPath(L"C:\\a", path, 1000);
  EXPECT_STREQ(path, L"C:\\a\\1000.apj");
}

TEST(UndoHistory, ClearAndDestructionRemoveTheSnapshots) {
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"autosave");
  Document doc;
  {
    ANUndoHistory history(folder.c_str());
    ASSERT_TRUE(history.Push(L"A", &doc.project, nullptr));
    ASSERT_TRUE(history.Push(L"B", &doc.project, nullptr));
    history.Clear();
    EXPECT_EQ(history.Index(), 0);
    EXPECT_FALSE(PathExists((folder + L"\\000.apj").c_str()));
    // Clear removes the snapshots and step names but keeps the folder for further pushes; removing
    // the folder is left to the destructor.
    EXPECT_TRUE(PathExists(folder.c_str()));
    wchar_t name[260];
    history.GetStepName(0, name);
    EXPECT_STREQ(name, L"");
    // A push after Clear leaves a snapshot in the folder, so the destructor has to delete a file
    // before the folder can go.
    ASSERT_TRUE(history.Push(L"C", &doc.project, nullptr));
  }
  EXPECT_FALSE(PathExists(folder.c_str()));
}

// Undo and redo never hand out an id twice: reloading a snapshot leaves the
// id counter at the highest value it reached.
TEST(UndoHistory, IdsNeverRepeatAcrossUndoAndRedo) {
  ktest::TempDir dir;
  ANUndoHistory history(dir.File(L"autosave").c_str());
  Document doc;
  // The composition's own id goes in first, so an object may not repeat that one either.
  std::set<uint32_t> handedOut{doc.project.items->itemId};
  auto create = [&](const char* when) {
    ANObject* o = new ANObjectDummy(ANPoint{0, 0});
    // The composition is fetched from the project on each call, because an undo or redo replaces
    // it.
    static_cast<ANComposition*>(doc.project.items)->AppendObject(o);
    // insert reports false in `second` when the id is already in the set.
    EXPECT_TRUE(handedOut.insert(o->objectId).second) << "id " << o->objectId << " again " << when;
  };
  ASSERT_TRUE(history.Push(L"A", &doc.project, nullptr));
  create("before undo");
  ASSERT_TRUE(history.Undo(&doc.project, nullptr, nullptr));
  create("after undo");
  ASSERT_TRUE(history.Push(L"B", &doc.project, nullptr));
  create("after push");
  create("after push");
  ASSERT_TRUE(history.Push(L"C", &doc.project, nullptr));
  // Two undos return to the state saved by push B, which is older than the two objects created
  // after it. A counter restored from that snapshot would hand out their ids again.
  ASSERT_TRUE(history.Undo(&doc.project, nullptr, nullptr));
  ASSERT_TRUE(history.Undo(&doc.project, nullptr, nullptr));
  create("after two undos");
  ASSERT_TRUE(history.Redo(&doc.project, nullptr, nullptr));
  create("after redo");
}

// The clipboard survives an undo: its composition objects show the reloaded
// compositions, not the freed ones.
TEST(UndoHistory, ClipboardFollowsTheReloadedCompositions) {
  ktest::TempDir dir;
  ANUndoHistory history(dir.File(L"autosave").c_str());
  Document doc;
  ANComposition* inner = new ANComposition(L"Inner", 3000, 4, 3, 30);
  doc.project.AppendItem(inner);
  ANComposition* main = static_cast<ANComposition*>(doc.project.items);
  ANObject* nest = new ANObjectComposition(inner);
  main->AppendObject(nest);
  // Copy takes the selected objects, so the nested composition has to be selected first.
  nest->isSelected = 1;
  ANClipboard clip;
  clip.Copy(main);
  ASSERT_TRUE(history.Push(L"A", &doc.project, nullptr));
  doc.Set(L"s1");
  // The clipboard is passed along so that undo can point its entries at the reloaded compositions.
  ASSERT_TRUE(history.Undo(&doc.project, &clip, nullptr));
  ASSERT_EQ(doc.State(), L"s0");
  // The earlier composition and object pointers are stale from here on. The reloaded Inner is
  // again the second item, behind the composition that carries the state name.
  ANComposition* reloaded = static_cast<ANComposition*>(doc.project.items->NextItem());
  ASSERT_NE(reloaded, nullptr);
  ASSERT_NE(reloaded, inner);
  ASSERT_NE(clip.entries, nullptr);
  EXPECT_EQ(static_cast<ANObjectComposition*>(clip.entries->node)->composition, reloaded);
  ANComposition* active = doc.project.active;
  ASSERT_TRUE(clip.Paste(active, nullptr));
  // The pasted object is at the head of the list and must show the reloaded composition too, not
  // just the clipboard entry.
  EXPECT_EQ(static_cast<ANObjectComposition*>(active->objects)->composition, reloaded);
}

}  // namespace
