#include "mainwindow/ANUndoSteps.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppArguments.h"
#include "AppInstance.h"
#include "KMainWindowHandle.h"
#include "KTestSupport.h"
#include "MainFrame.h"
#include "gen/LSettings.h"
#include "gen/LPath.h"
#include "gen/LSdf.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANUndoHistory.h"
#include "timeline/ANTimelineObjectRow.h"
#include "timeline/ANTimelinePanel.h"
#include "ui/window/LPostedNotifications.h"

namespace {

using Result = ANUndoSteps::Result;

// The clock the steps read; each row sets it.
uint32_t gUndoStepsTestNow = 0;
uint32_t UndoStepsTestClock() { return gUndoStepsTestNow; }

enum class UndoStepsOp { kRecord, kType, kEndTyping, kUndo, kRedo, kReset };
enum class UndoStepsFault { kNone, kWriteFails, kReadFails };

// A project whose whole state is one word, the snapshots it would have,
// and faults to make their writes or reads fail. Both stores below give the
// steps the same project.
class UndoStepsTestStore {
 public:
  virtual ~UndoStepsTestStore() = default;
  virtual ANUndoSnapshots* Snapshots() = 0;
  virtual void SetState(const wchar_t* state) = 0;
  virtual std::wstring State() const = 0;
  // The fault holds for the operation that follows, then ends.
  virtual void BeginFault(UndoStepsFault fault, UndoStepsOp op) = 0;
  virtual void EndFault() = 0;
};

// Snapshots in memory, following the project's undo history rule for rule.
class UndoStepsMemoryStore : public UndoStepsTestStore, public ANUndoSnapshots {
 public:
  ANUndoSnapshots* Snapshots() override { return this; }
  void SetState(const wchar_t* state) override { state_ = state; }
  std::wstring State() const override { return state_; }
  void BeginFault(UndoStepsFault fault, UndoStepsOp) override { fault_ = fault; }
  void EndFault() override { fault_ = UndoStepsFault::kNone; }

  void Clear() override {
    files_.clear();
    labels_.clear();
    p_ = n_ = 0;
  }
  bool Push(const wchar_t* label) override {
    if (fault_ == UndoStepsFault::kWriteFails) return false;
    files_[p_] = state_;
    labels_[p_] = label ? label : L"";
    n_ = ++p_;
    return true;
  }
  bool SaveCurrent() override {
    if (fault_ == UndoStepsFault::kWriteFails) return false;
    files_[p_] = state_;
    return true;
  }
  bool Undo() override {
    if (p_ <= 0) return false;
    if (p_ == n_ && fault_ != UndoStepsFault::kWriteFails) {
      files_[p_] = state_;
      ++n_;
    }
    if (fault_ == UndoStepsFault::kReadFails) return false;
    state_ = files_[--p_];
    return true;
  }
  bool Redo() override {
    if (p_ >= n_ - 1 || fault_ == UndoStepsFault::kReadFails) return false;
    state_ = files_[++p_];
    return true;
  }
  int Position() const override { return p_; }
  int Count() const override { return n_; }
  void GetLabel(int k, wchar_t* out) const override {
    auto it = labels_.find(k);
    const std::wstring label = it == labels_.end() ? L"" : it->second.substr(0, 259);
    wcscpy(out, label.c_str());
  }

 private:
  std::wstring state_;
  std::map<int, std::wstring> files_;
  std::map<int, std::wstring> labels_;
  int p_ = 0;
  int n_ = 0;
  UndoStepsFault fault_ = UndoStepsFault::kNone;
};

// The program's store: the project's undo history with its snapshot files
// in a temporary folder. A write fails because a folder stands where the
// snapshot file goes; a read fails because the snapshot is damaged (and
// mended afterwards).
class UndoStepsFileStore : public UndoStepsTestStore {
 public:
  UndoStepsFileStore()
      : folder_(dir_.File(L"autosave")),
        history_(folder_.c_str()),
        snapshots_(&history_, &project_, nullptr, nullptr) {
    composition_ = new ANComposition(L"", 5000, 16, 9, 30);
    project_.AppendItem(composition_);
    project_.SetActiveComposition(composition_);
  }
  ANUndoSnapshots* Snapshots() override { return &snapshots_; }
  void SetState(const wchar_t* state) override { project_.items->SetName(state); }
  std::wstring State() const override { return project_.items ? project_.items->name : L"(none)"; }

  void BeginFault(UndoStepsFault fault, UndoStepsOp op) override {
    const int p = history_.Index();
    if (fault == UndoStepsFault::kWriteFails) {
      ANUndoHistory::GetSnapshotPath(folder_.c_str(), blocked_, p);
      aside_ = std::wstring(blocked_) + L".aside";
      if (!MoveFileW(blocked_, aside_.c_str())) aside_.clear();
      ASSERT_TRUE(CreateDirectoryW(blocked_, nullptr));
    } else if (fault == UndoStepsFault::kReadFails) {
      ANUndoHistory::GetSnapshotPath(folder_.c_str(), damaged_, op == UndoStepsOp::kUndo ? p - 1 : p + 1);
      ASSERT_TRUE(ktest::ReadFileBytes(damaged_, &kept_));
      ASSERT_TRUE(ktest::WriteFileBytes(damaged_, "lsdf\x01\x00\x19\x00 not a whole project"));
    }
  }
  void EndFault() override {
    if (blocked_[0]) RemoveDirectoryW(blocked_);
    if (!aside_.empty()) MoveFileW(aside_.c_str(), blocked_);
    aside_.clear();
    if (damaged_[0]) ktest::WriteFileBytes(damaged_, kept_);
    blocked_[0] = damaged_[0] = 0;
  }

 private:
  ktest::TempDir dir_;
  std::wstring folder_;
  ANProject project_;
  ANComposition* composition_ = nullptr;
  ANUndoHistory history_;
  ANProjectUndoSnapshots snapshots_;
  wchar_t blocked_[260] = L"";
  wchar_t damaged_[260] = L"";
  std::wstring aside_;  // the snapshot that stood where the folder blocks
  std::string kept_;
};

struct UndoStepsRow {
  UndoStepsOp op;
  const wchar_t* name;   // the step's name (kRecord)
  uint32_t at;           // the clock (kType)
  const wchar_t* state;  // the project before the row (null: as it is)
  UndoStepsFault fault;
  Result result;         // kRecord: kDone recorded, kFailed not
  const wchar_t* after;  // the project after the row
  const wchar_t* undo;   // the Undo command's text; enabled when it names a step
  const wchar_t* redo;
  bool reported;  // a failure text for the user
};

constexpr UndoStepsOp kRecord = UndoStepsOp::kRecord, kType = UndoStepsOp::kType, kEndTyping = UndoStepsOp::kEndTyping,
                      kUndo = UndoStepsOp::kUndo, kRedo = UndoStepsOp::kRedo, kReset = UndoStepsOp::kReset;
constexpr UndoStepsFault kOk = UndoStepsFault::kNone, kWriteFails = UndoStepsFault::kWriteFails,
                         kReadFails = UndoStepsFault::kReadFails;
constexpr Result kDone = Result::kDone, kNothing = Result::kNothing, kFailed = Result::kFailed;

void RunUndoSteps(UndoStepsTestStore* store, const std::vector<UndoStepsRow>& rows, const char* title) {
  ANUndoSteps steps(store->Snapshots(), UndoStepsTestClock);
  int n = 0;
  for (const UndoStepsRow& row : rows) {
    ++n;
    if (row.state) store->SetState(row.state);
    store->BeginFault(row.fault, row.op);
    Result result = kNothing;
    switch (row.op) {
      case UndoStepsOp::kRecord: result = steps.Record(row.name) ? kDone : kFailed; break;
      case UndoStepsOp::kType:
        gUndoStepsTestNow = row.at;
        result = steps.Type();
        break;
      case UndoStepsOp::kEndTyping: steps.EndTyping(); break;
      case UndoStepsOp::kUndo: result = steps.Undo(); break;
      case UndoStepsOp::kRedo: result = steps.Redo(); break;
      case UndoStepsOp::kReset: steps.Reset(); break;
    }
    store->EndFault();
    const std::string where = std::string(title) + ", row " + std::to_string(n);
    EXPECT_EQ(result, row.result) << where;
    EXPECT_EQ(store->State(), std::wstring(row.after)) << where;
    const ANUndoCaption undo = steps.UndoCaption();
    const ANUndoCaption redo = steps.RedoCaption();
    EXPECT_STREQ(undo.text, row.undo) << where;
    EXPECT_EQ(undo.enabled, wcschr(row.undo, L':') != nullptr) << where;
    EXPECT_STREQ(redo.text, row.redo) << where;
    EXPECT_EQ(redo.enabled, wcschr(row.redo, L':') != nullptr) << where;
    EXPECT_EQ(steps.FailureText()[0] != 0, row.reported) << where;
  }
}

struct UndoStepsScenario {
  const char* title;
  std::vector<UndoStepsRow> rows;
};

const std::vector<UndoStepsScenario>& UndoStepsScenarios() {
  static const std::vector<UndoStepsScenario> scenarios = {
      {"empty history",
       {{kUndo, nullptr, 0, L"s0", kOk, kNothing, L"s0", L"Undo", L"Redo", false},
        {kRedo, nullptr, 0, nullptr, kOk, kNothing, L"s0", L"Undo", L"Redo", false}}},
      {"record, undo, redo; a new step drops the redo steps",
       {{kRecord, L"Move object", 0, L"s0", kOk, kDone, L"s0", L"Undo: Move object", L"Redo", false},
        {kRecord, L"Change object position", 0, L"s1", kOk, kDone, L"s1", L"Undo: Change object position", L"Redo",
         false},
        // The top state is saved first, so redo comes back to s2.
        {kUndo, nullptr, 0, L"s2", kOk, kDone, L"s1", L"Undo: Move object", L"Redo: Change object position", false},
        {kUndo, nullptr, 0, nullptr, kOk, kDone, L"s0", L"Undo", L"Redo: Move object", false},
        {kUndo, nullptr, 0, nullptr, kOk, kNothing, L"s0", L"Undo", L"Redo: Move object", false},
        {kRedo, nullptr, 0, nullptr, kOk, kDone, L"s1", L"Undo: Move object", L"Redo: Change object position", false},
        {kRedo, nullptr, 0, nullptr, kOk, kDone, L"s2", L"Undo: Change object position", L"Redo", false},
        {kRedo, nullptr, 0, nullptr, kOk, kNothing, L"s2", L"Undo: Change object position", L"Redo", false},
        {kUndo, nullptr, 0, nullptr, kOk, kDone, L"s1", L"Undo: Move object", L"Redo: Change object position", false},
        {kRecord, L"Move object up", 0, L"s3", kOk, kDone, L"s3", L"Undo: Move object up", L"Redo", false},
        {kRedo, nullptr, 0, nullptr, kOk, kNothing, L"s3", L"Undo: Move object up", L"Redo", false},
        {kUndo, nullptr, 0, L"s4", kOk, kDone, L"s3", L"Undo: Move object", L"Redo: Move object up", false},
        {kRedo, nullptr, 0, nullptr, kOk, kDone, L"s4", L"Undo: Move object up", L"Redo", false}}},
      {"typing in bursts: one step per pause of more than a second",
       {{kType, nullptr, 5000, L"t0", kOk, kDone, L"t0", L"Undo: Typing text", L"Redo", false},
        {kType, nullptr, 5400, L"t1", kOk, kNothing, L"t1", L"Undo: Typing text", L"Redo", false},
        {kType, nullptr, 6400, L"t2", kOk, kNothing, L"t2", L"Undo: Typing text", L"Redo", false},  // exactly 1 s
        {kType, nullptr, 7401, L"t3", kOk, kDone, L"t3", L"Undo: Typing text", L"Redo", false},
        {kType, nullptr, 8901, L"t4", kOk, kDone, L"t4", L"Undo: Typing text", L"Redo", false},  // 1.5 s apart
        {kUndo, nullptr, 0, L"t5", kOk, kDone, L"t4", L"Undo: Typing text", L"Redo: Typing text", false},
        {kUndo, nullptr, 0, nullptr, kOk, kDone, L"t3", L"Undo: Typing text", L"Redo: Typing text", false},
        {kUndo, nullptr, 0, nullptr, kOk, kDone, L"t0", L"Undo", L"Redo: Typing text", false}}},
      {"typing goes on across the clock's wrap; choosing the select tool ends it",
       {{kType, nullptr, 0xFFFFFE00u, L"w0", kOk, kDone, L"w0", L"Undo: Typing text", L"Redo", false},
        {kType, nullptr, 0x00000100u, L"w1", kOk, kNothing, L"w1", L"Undo: Typing text", L"Redo", false},
        {kEndTyping, nullptr, 0, nullptr, kOk, kNothing, L"w1", L"Undo: Typing text", L"Redo", false},
        {kType, nullptr, 0x00000110u, nullptr, kOk, kDone, L"w1", L"Undo: Typing text", L"Redo", false},
        {kUndo, nullptr, 0, L"w2", kOk, kDone, L"w1", L"Undo: Typing text", L"Redo: Typing text", false},
        {kUndo, nullptr, 0, nullptr, kOk, kDone, L"w0", L"Undo", L"Redo: Typing text", false}}},
      {"a snapshot that cannot be written is reported and the history kept",
       {{kRecord, L"Move object", 0, L"s0", kOk, kDone, L"s0", L"Undo: Move object", L"Redo", false},
        {kRecord, L"Rotate object", 0, L"s1", kWriteFails, kFailed, L"s1", L"Undo: Move object", L"Redo", true},
        // At the top the current state cannot be kept for redo: nothing is undone.
        {kUndo, nullptr, 0, L"s2", kWriteFails, kFailed, L"s2", L"Undo: Move object", L"Redo", true},
        {kUndo, nullptr, 0, nullptr, kOk, kDone, L"s0", L"Undo", L"Redo: Move object", false},
        {kRedo, nullptr, 0, nullptr, kReadFails, kFailed, L"s0", L"Undo", L"Redo: Move object", true},
        {kRedo, nullptr, 0, nullptr, kOk, kDone, L"s2", L"Undo: Move object", L"Redo", false},
        {kUndo, nullptr, 0, nullptr, kReadFails, kFailed, L"s2", L"Undo: Move object", L"Redo", true},
        // A failing burst of typing is reported at its start, not at every character.
        {kType, nullptr, 100, L"t0", kWriteFails, kFailed, L"t0", L"Undo: Move object", L"Redo", true},
        {kType, nullptr, 200, L"t1", kWriteFails, kNothing, L"t1", L"Undo: Move object", L"Redo", false},
        // A failed snapshot opens no group: the next character that can be
        // kept records its step at once, within the burst.
        {kType, nullptr, 300, L"t2", kOk, kDone, L"t2", L"Undo: Typing text", L"Redo", false},
        {kType, nullptr, 400, L"t3", kOk, kNothing, L"t3", L"Undo: Typing text", L"Redo", false},
        {kUndo, nullptr, 0, L"t4", kOk, kDone, L"t2", L"Undo: Move object", L"Redo: Typing text", false},
        // A new burst after a failing one is reported again.
        {kType, nullptr, 5000, L"t5", kWriteFails, kFailed, L"t5", L"Undo: Move object", L"Redo: Typing text", true},
        {kEndTyping, nullptr, 0, nullptr, kOk, kNothing, L"t5", L"Undo: Move object", L"Redo: Typing text", true},
        {kType, nullptr, 5100, L"t6", kWriteFails, kFailed, L"t6", L"Undo: Move object", L"Redo: Typing text",
         true}}},
      {"a loaded or closed project empties the history",
       {{kRecord, L"Move object", 0, L"s0", kOk, kDone, L"s0", L"Undo: Move object", L"Redo", false},
        {kRecord, L"Move object", 0, L"s1", kOk, kDone, L"s1", L"Undo: Move object", L"Redo", false},
        {kUndo, nullptr, 0, L"s2", kOk, kDone, L"s1", L"Undo: Move object", L"Redo: Move object", false},
        {kReset, nullptr, 0, L"p0", kOk, kNothing, L"p0", L"Undo", L"Redo", false},
        {kUndo, nullptr, 0, nullptr, kOk, kNothing, L"p0", L"Undo", L"Redo", false},
        {kRecord, nullptr, 0, nullptr, kOk, kDone, L"p0", L"Undo: ", L"Redo", false}}},
  };
  return scenarios;
}

TEST(UndoSteps, ScenariosInMemory) {
  for (const UndoStepsScenario& s : UndoStepsScenarios()) {
    UndoStepsMemoryStore store;
    RunUndoSteps(&store, s.rows, s.title);
  }
}

// The same scenarios over the project's undo history and real files: the
// memory store above stands for it faithfully.
TEST(UndoSteps, ScenariosOverSnapshotFiles) {
  for (const UndoStepsScenario& s : UndoStepsScenarios()) {
    UndoStepsFileStore store;
    RunUndoSteps(&store, s.rows, s.title);
  }
}

TEST(UndoSteps, FirstStepOfTheRunDropsAnEarlierRunsSnapshots) {
  UndoStepsFileStore store;
  store.SetState(L"old0");
  ASSERT_TRUE(store.Snapshots()->Push(L"Earlier run"));
  store.SetState(L"old1");
  ASSERT_TRUE(store.Snapshots()->Push(L"Earlier run"));

  ANUndoSteps steps(store.Snapshots(), UndoStepsTestClock);
  EXPECT_FALSE(steps.Started());
  store.SetState(L"s0");
  ASSERT_TRUE(steps.Record(L"Move object"));
  EXPECT_TRUE(steps.Started());
  EXPECT_STREQ(steps.UndoCaption().text, L"Undo: Move object");
  store.SetState(L"s1");
  EXPECT_EQ(steps.Undo(), kDone);
  EXPECT_EQ(store.State(), L"s0");
  EXPECT_EQ(steps.Undo(), kNothing);
  EXPECT_EQ(store.State(), L"s0");
}

TEST(UndoSteps, CaptionsCarryTheStepNameUpTo259Characters) {
  struct Case {
    std::wstring name;
    std::wstring caption;
  };
  const std::wstring longName(300, L'x');
  const Case cases[] = {
      {L"Change composition duration", L"Undo: Change composition duration"},
      {std::wstring(259, L'y'), L"Undo: " + std::wstring(259, L'y')},
      {longName, L"Undo: " + std::wstring(259, L'x')},
  };
  for (const Case& c : cases) {
    UndoStepsFileStore store;
    ANUndoSteps steps(store.Snapshots(), UndoStepsTestClock);
    store.SetState(L"a");
    ASSERT_TRUE(steps.Record(c.name.c_str()));
    const ANUndoCaption undo = steps.UndoCaption();
    EXPECT_EQ(std::wstring(undo.text), c.caption) << c.name.size();
    EXPECT_TRUE(undo.enabled);
    store.SetState(L"b");
    ASSERT_EQ(steps.Undo(), kDone);
    EXPECT_EQ(std::wstring(steps.RedoCaption().text), L"Redo" + c.caption.substr(4));
  }
}

TEST(UndoSteps, FailureTextsNameTheStep) {
  UndoStepsMemoryStore store;
  ANUndoSteps steps(&store, UndoStepsTestClock);
  store.BeginFault(kWriteFails, kRecord);
  EXPECT_FALSE(steps.Record(L"Move object down"));
  EXPECT_STREQ(steps.FailureText(),
               L"The undo step \"Move object down\" could not be saved: this change cannot be undone.");
  store.EndFault();
  EXPECT_TRUE(steps.Record(L"Move object down"));
  EXPECT_STREQ(steps.FailureText(), L"");
}

TEST(UndoSteps, WindowTitleNamesTheProjectAndMarksChanges) {
  struct Case {
    const wchar_t* path;
    bool modified;
    const wchar_t* title;
  };
  const Case cases[] = {
      {L"", false, L"Untitled - Kestrova"},
      {nullptr, true, L"Untitled* - Kestrova"},
      {L"C:\\Users\\a\\Intro.apj", false, L"Intro.apj - Kestrova"},
      {L"C:\\Users\\a\\Intro.apj", true, L"Intro.apj* - Kestrova"},
      {L"D:/work/b.apj", true, L"b.apj* - Kestrova"},
      {L"C:\\folder\\", false, L"Untitled - Kestrova"},  // no file name: as a project without one
  };
  for (const Case& c : cases) {
    wchar_t title[300];
    FormatMainWindowTitle(c.path, c.modified, title, 300);
    EXPECT_STREQ(title, c.title) << (c.path ? c.path : L"(null)");
  }
  wchar_t small[8];
  FormatMainWindowTitle(L"Intro.apj", true, small, 8);
  EXPECT_STREQ(small, L"Intro.a");
}

TEST(PanelNotify, ClipboardWordFollowsTheSelection) {
  struct Case {
    int objects;
    bool keys;
    bool property;
    const wchar_t* word;
  };
  const Case cases[] = {
      {2, true, true, L"objects"},  // two objects win over keys and properties
      {1, true, false, L"animation keys"}, {0, false, true, L"property"}, {1, false, true, L"property"},
      {1, false, false, L"object"},        {0, false, false, L"items"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(ClipboardSelectionWord(c.objects, c.keys, c.property), c.word)
        << c.objects << " " << c.keys << " " << c.property;
}

TEST(PanelNotify, ViewToggleLooks) {
  struct Case {
    unsigned command;
    bool on;
    bool whiteGrid;
    int image;  // 0: not a view toggle
    const wchar_t* text;
  };
  const Case cases[] = {
      {2340, true, false, 593, L"Hide the previous keyframe as an overlay"},
      {2340, false, true, 592, L"Show the previous keyframe as an overlay"},
      {2341, true, true, 609, L"Hide grid"},
      {2341, true, false, 610, L"Hide grid"},
      {2341, false, true, 611, L"Show grid"},
      {2342, true, false, 613, L"Disable snapping to canvas grid"},
      {2342, false, false, 612, L"Enable snapping to canvas grid"},
      {2343, true, false, 0, nullptr},
      {2339, false, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    int image = 0;
    const wchar_t* text = nullptr;
    EXPECT_EQ(GetViewToggleLook(c.command, c.on, c.whiteGrid, &image, &text), c.image != 0) << c.command;
    EXPECT_EQ(image, c.image) << c.command << " " << c.on;
    EXPECT_STREQ(text, c.text) << c.command << " " << c.on;
  }
}

// The real main window, driven from another thread as its children and
// the user would: child notification 5001, the Undo and Redo commands; the
// Edit menu, the title and the info bar show the result.
class UndoStepsTestWindow : public ANMainWindow {
 public:
  const wchar_t* Info() { return InfoBar().Text(); }
};

struct UndoStepsMenuItem {
  std::wstring text;
  bool enabled;
};

UndoStepsMenuItem ReadUndoStepsMenuItem(LWindow* window, UINT command) {
  wchar_t text[300] = L"";
  HMENU menu = window->GetMenu();
  GetMenuStringW(menu, command, text, 300, MF_BYCOMMAND);
  const UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
  return {text, state != UINT(-1) && !(state & (MF_GRAYED | MF_DISABLED))};
}

std::wstring ReadUndoStepsTitle(HWND window) {
  wchar_t text[300] = L"";
  GetWindowTextW(window, text, 300);
  return text;
}

// What a main window test sets up before it makes the window: a registry
// hive of its own and the program's plain command line.
class UndoStepsWindowRun {
 public:
  explicit UndoStepsWindowRun(const wchar_t* hiveName) : hive_(hiveName) {
    static const wchar_t* const argv[] = {L"kestrova.exe"};
    SetArguments(argv, 1);
    // The window takes the test's input, not the welcome dialog.
    WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  }
  bool HiveIsActive() const { return hive_.IsActive(); }

 private:
  ktest::PrivateUserHive hive_;
};

// A shown window the main window owns (a question it asks), or null.
HWND FindOwnedUndoStepsBox(HWND main) {
  struct Search {
    HWND owner;
    HWND found;
  } search = {main, nullptr};
  EnumThreadWindows(
      GetWindowThreadProcessId(main, nullptr),
      [](HWND window, LPARAM data) -> BOOL {
        Search* s = reinterpret_cast<Search*>(data);
        wchar_t className[16] = L"";
        GetClassNameW(window, className, 16);
        if (window != s->owner && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == s->owner &&
            wcscmp(className, L"#32770") == 0) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs the window while another thread drives it: once the window is up,
// steps(its handle); then it closes the window. Answers RunMainWindow's
// result.
bool RunDrivenUndoStepsWindow(UndoStepsTestWindow* window, const std::function<void(HWND)>& steps) {
  std::thread driver([&] {
    const HWND main = WaitForMainWindowHandle();
    if (main) steps(main);
    PostMessageW(main, WM_CLOSE, 0, 0);
    // Closing a changed project asks whether to save it: "Discard",
    // answered until the window is gone (a minute at most): a box that was
    // not ready for the first answer is answered again.
    const ULONGLONG start = GetTickCount64();
    while (main && IsWindow(main) && GetTickCount64() - start < 60000) {
      if (HWND box = FindOwnedUndoStepsBox(main)) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
      Sleep(20);
    }
  });
  const bool ran = RunMainWindow(window);
  driver.join();
  return ran;
}

// A composition "Scene" added to the project and made the active one.
ANComposition* AddActiveUndoStepsScene(ANProject* project) {
  ANComposition* scene = new ANComposition(L"Scene", 5000, 16, 9, 30);
  project->AppendItem(scene);
  project->SetActiveComposition(scene);
  return scene;
}

TEST(MainWindowUndo, StepsUndoRedoAndAFailedSnapshotThroughTheWindow) {
  UndoStepsWindowRun run(L"KTestMainWindowUndo");
  ASSERT_TRUE(run.HiveIsActive());
  // The snapshot folder of the throw-away prefix's product folder; a folder
  // where the first snapshot goes makes its write fail (the history's own
  // start removes files only).
  wchar_t autosave[260];
  // It answers false when the folder exists already (an earlier run made it).
  GetAppDataFolder(autosave);
  ASSERT_TRUE(autosave[0]);
  wcscat(autosave, L"\\autosave");
  CreateFolderTree(autosave);
  const std::wstring blocker = std::wstring(autosave) + L"\\000.apj";
  DeleteFileW(blocker.c_str());
  ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));

  UndoStepsTestWindow window;
  std::wstring failureInfo;
  std::vector<UndoStepsMenuItem> seen;
  std::vector<std::wstring> titles;
  bool panelsPaused = false, panelsBack = false;
  EXPECT_TRUE(RunDrivenUndoStepsWindow(&window, [&](HWND main) {
    auto notify = [main](UINT code, const wchar_t* text) {
      SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + code, reinterpret_cast<WPARAM>(text), 0);
    };
    auto snap = [&] {
      seen.push_back(ReadUndoStepsMenuItem(&window, kCommandUndo));
      seen.push_back(ReadUndoStepsMenuItem(&window, kCommandRedo));
      titles.push_back(ReadUndoStepsTitle(main));
    };
    snap();                        // 0: fresh
    notify(5001, L"Move object");  // 1: the snapshot cannot be written
    failureInfo = window.Info();
    snap();
    RemoveDirectoryW(blocker.c_str());
    notify(5001, L"Move object");  // 2: recorded
    snap();
    notify(5001, L"Rotate object");  // 3
    snap();
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);  // 4
    snap();
    HWND view = GetDlgItem(main, kCompositionViewArea);
    panelsPaused = view && !IsWindowEnabled(view);
    const ULONGLONG paused = GetTickCount64();
    while (view && !IsWindowEnabled(view) && GetTickCount64() - paused < 60000) Sleep(10);
    panelsBack = view && IsWindowEnabled(view);
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);  // 5
    snap();
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);  // 6: nothing more
    snap();
    SendMessageW(main, WM_COMMAND, kCommandRedo, 0);  // 7
    snap();
    notify(5001, L"Scale object");  // 8: the redo step goes
    snap();
  }));
  RemoveDirectoryW(blocker.c_str());

  const UndoStepsMenuItem expected[][2] = {
      {{L"Undo\tCtrl+Z", false}, {L"Redo\tCtrl+Y", false}},
      {{L"Undo\tCtrl+Z", false}, {L"Redo\tCtrl+Y", false}},
      {{L"Undo: Move object\tCtrl+Z", true}, {L"Redo\tCtrl+Y", false}},
      {{L"Undo: Rotate object\tCtrl+Z", true}, {L"Redo\tCtrl+Y", false}},
      {{L"Undo: Move object\tCtrl+Z", true}, {L"Redo: Rotate object\tCtrl+Y", true}},
      {{L"Undo\tCtrl+Z", false}, {L"Redo: Move object\tCtrl+Y", true}},
      {{L"Undo\tCtrl+Z", false}, {L"Redo: Move object\tCtrl+Y", true}},
      {{L"Undo: Move object\tCtrl+Z", true}, {L"Redo: Rotate object\tCtrl+Y", true}},
      {{L"Undo: Scale object\tCtrl+Z", true}, {L"Redo\tCtrl+Y", false}},
  };
  ASSERT_EQ(seen.size(), 2 * (sizeof expected / sizeof expected[0]));
  for (size_t i = 0; i < seen.size(); ++i) {
    const UndoStepsMenuItem& want = expected[i / 2][i % 2];
    EXPECT_EQ(seen[i].text, want.text) << "state " << i / 2;
    EXPECT_EQ(seen[i].enabled, want.enabled) << "state " << i / 2;
  }
  EXPECT_EQ(titles.front(), L"Untitled - Kestrova");
  EXPECT_EQ(titles[1], L"Untitled* - Kestrova");  // the change goes ahead, only its undo is lost
  EXPECT_EQ(failureInfo, L"The undo step \"Move object\" could not be saved: this change cannot be undone.");
  EXPECT_TRUE(panelsPaused);
  EXPECT_TRUE(panelsBack);
}

// The active composition's objects, front to back, by name.
std::wstring UndoStepsObjectOrder(ANProject* project) {
  std::wstring order;
  for (ANObject* o = project->active ? project->active->FirstObject() : nullptr; o; o = o->NextObject())
    order += std::wstring(order.empty() ? L"" : L" ") + o->name;
  return order;
}

ANObject* FindUndoStepsObject(ANProject* project, const wchar_t* name) {
  for (ANObject* o = project->active ? project->active->FirstObject() : nullptr; o; o = o->NextObject())
    if (wcscmp(o->name, name) == 0) return o;
  return nullptr;
}

// Child codes 5020 and 5019 change the project through the model, each as
// one undo step; Undo and Redo reload the snapshots.
TEST(MainWindowUndo, ReorderedObjectsComeBackWithUndo) {
  UndoStepsWindowRun run(L"KTestMainWindowUndoOrder");
  ASSERT_TRUE(run.HiveIsActive());

  UndoStepsTestWindow window;
  ANProject* project = window.Project();
  ANComposition* inner = new ANComposition(L"Inner", 2000, 16, 9, 30);
  project->AppendItem(inner);
  ANComposition* scene = AddActiveUndoStepsScene(project);
  for (const wchar_t* name : {L"A", L"B", L"C"}) {
    ANObject* object = inner->CreateObject();
    ASSERT_TRUE(object);
    object->SetName(name);
    scene->AppendObject(object);
  }

  std::vector<std::wstring> orders;
  std::vector<UndoStepsMenuItem> undoItems;
  EXPECT_TRUE(RunDrivenUndoStepsWindow(&window, [&](HWND main) {
    auto snap = [&] {
      orders.push_back(UndoStepsObjectOrder(project));
      undoItems.push_back(ReadUndoStepsMenuItem(&window, kCommandUndo));
    };
    snap();
    // A to the bottom (with the flag), then C one place up.
    SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 5020,
                            reinterpret_cast<WPARAM>(FindUndoStepsObject(project, L"A")), 1);
    snap();
    SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 5019,
                            reinterpret_cast<WPARAM>(FindUndoStepsObject(project, L"C")), 0);
    snap();
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);
    snap();
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);
    snap();
    SendMessageW(main, WM_COMMAND, kCommandRedo, 0);
    snap();
  }));

  const std::vector<std::wstring> expectedOrders = {L"A B C", L"B C A", L"C B A", L"B C A", L"A B C", L"B C A"};
  const std::vector<std::wstring> expectedUndo = {L"Undo\tCtrl+Z",
                                                  L"Undo: Move object down\tCtrl+Z",
                                                  L"Undo: Move object up\tCtrl+Z",
                                                  L"Undo: Move object down\tCtrl+Z",
                                                  L"Undo\tCtrl+Z",
                                                  L"Undo: Move object down\tCtrl+Z"};
  EXPECT_EQ(orders, expectedOrders);
  ASSERT_EQ(undoItems.size(), expectedUndo.size());
  for (size_t i = 0; i < undoItems.size(); ++i) EXPECT_EQ(undoItems[i].text, expectedUndo[i]) << "state " << i;
}

// Child code 1: characters typed into a text object change its text and
// name; the burst is one "Typing text" step, which Undo takes back.
TEST(MainWindowUndo, TypingIntoATextObjectIsOneStep) {
  UndoStepsWindowRun run(L"KTestMainWindowUndoTyping");
  ASSERT_TRUE(run.HiveIsActive());

  UndoStepsTestWindow window;
  ANProject* project = window.Project();
  AddActiveUndoStepsScene(project)->AppendObject(new ANObjectText(L"Text", ANPoint{10, 10}));

  auto firstText = [project]() -> std::wstring {
    ANObject* o = project->active ? project->active->FirstObject() : nullptr;
    ANPropertyText* text = o ? o->GetText() : nullptr;
    return text ? std::wstring(text->track.value.GetText()) + L"|" + o->name : L"(none)";
  };
  std::vector<std::wstring> states;
  std::vector<std::wstring> undoTexts;
  EXPECT_TRUE(RunDrivenUndoStepsWindow(&window, [&](HWND main) {
    auto snap = [&] {
      states.push_back(firstText());
      undoTexts.push_back(ReadUndoStepsMenuItem(&window, kCommandUndo).text);
    };
    for (const wchar_t* typed : {L"H", L"Hi"}) {
      LRichText value;
      value.text.Assign(typed);
      SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 1, reinterpret_cast<WPARAM>(project->active->FirstObject()),
                              reinterpret_cast<LPARAM>(&value));
    }
    SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 1, reinterpret_cast<WPARAM>(project->active->FirstObject()), 0);
    snap();
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);
    snap();
  }));

  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], L"Hi|Hi");
  EXPECT_EQ(undoTexts[0], L"Undo: Typing text\tCtrl+Z");  // both characters: one step
  EXPECT_EQ(states[1], L"|Text");
  EXPECT_EQ(undoTexts[1], L"Undo\tCtrl+Z");
}

// The main window whose timeline shows its rows to the test: on its own
// thread it writes the UI state (group 101 as a project file holds it) and
// says whether the timeline's rows are those of the active composition's
// objects, in order; it adds an object as a drawing tool does.
class RowsUndoTestWindow : public UndoStepsTestWindow {
 public:
  static constexpr UINT kRead = WM_APP + 0x120;
  static constexpr UINT kAddObject = WM_APP + 0x121;
  struct Reading {
    std::string ui;
    int rows = -1;
    bool rowsFollow = false;
  };

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kRead) {
      *reinterpret_cast<Reading*>(lParam) = Read();
      return TRUE;
    }
    if (message == kAddObject) {
      ANComposition* scene = Project()->active;
      ANObject* object = scene ? reinterpret_cast<ANComposition*>(wParam)->CreateObject() : nullptr;
      if (!object) return TRUE;
      object->SetName(L"Added");
      object->next = scene->objects;  // the front, as a new shape goes
      scene->objects = object;
      *reinterpret_cast<ANObject**>(lParam) = object;
      return TRUE;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

 private:
  Reading Read() {
    Reading reading;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return reading;
    LSdfWriter writer;
    if (writer.Open(stream, 77, 1) && EditorUiState()->Save(writer) && writer.Close()) {
      STATSTG stat = {};
      LARGE_INTEGER zero = {};
      ULONG got = 0;
      stream->Stat(&stat, STATFLAG_NONAME);
      reading.ui.resize(size_t(stat.cbSize.QuadPart));
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      stream->Read(&reading.ui[0], ULONG(reading.ui.size()), &got);
      reading.ui.resize(got);
    }
    stream->Release();
    ANTimelinePanel* panel = Timeline().Panel();
    if (!panel || !Project()->active) return reading;
    reading.rows = panel->Tree().RowCount();
    ANTimelineRow* row = panel->Tree().Rows();
    ANObject* o = Project()->active->FirstObject();
    for (; row && o && row->Object() == o; row = row->next, o = o->NextObject()) {
    }
    reading.rowsFollow = !row && !o;
    return reading;
  }
};

// A new object and Undo through the real window: the timeline's rows follow
// the added object, and Undo, which reloads every object, gives back the
// rows of the objects before, the UI state byte for byte as it was; Redo
// the state after. (Rows left over from before the reload would show freed
// objects and save records of them.)
TEST(MainWindowUndo, TimelineRowsComeBackWithUndoOfANewObject) {
  UndoStepsWindowRun run(L"KTestMainWindowUndoRows");
  ASSERT_TRUE(run.HiveIsActive());

  RowsUndoTestWindow window;
  ANProject* project = window.Project();
  ANComposition* inner = new ANComposition(L"Inner", 2000, 16, 9, 30);
  project->AppendItem(inner);
  ANComposition* scene = AddActiveUndoStepsScene(project);
  for (const wchar_t* name : {L"A", L"B"}) {
    ANObject* object = inner->CreateObject();
    ASSERT_TRUE(object);
    object->SetName(name);
    scene->AppendObject(object);
  }

  std::vector<RowsUndoTestWindow::Reading> readings;
  EXPECT_TRUE(RunDrivenUndoStepsWindow(&window, [&](HWND main) {
    auto read = [&] {
      readings.emplace_back();
      SendMessageW(main, RowsUndoTestWindow::kRead, 0, reinterpret_cast<LPARAM>(&readings.back()));
    };
    SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 5006, 0, 0);
    // 0: before, once the rows have settled (on a loaded machine their
    // layout may still be under way at the first reading).
    read();
    for (int tries = 0; tries < 100; ++tries) {
      RowsUndoTestWindow::Reading again;
      SendMessageW(main, RowsUndoTestWindow::kRead, 0, reinterpret_cast<LPARAM>(&again));
      const bool settled = again.ui == readings.back().ui;
      readings.back() = again;
      if (settled) break;
    }
    SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 5001, reinterpret_cast<WPARAM>(L"Add a new custom shape"), 0);
    ANObject* added = nullptr;
    SendMessageW(main, RowsUndoTestWindow::kAddObject, reinterpret_cast<WPARAM>(inner),
                 reinterpret_cast<LPARAM>(&added));
    SendNotifyMessageAcross(main, LWM_NOTIFY_BASE + 5007, reinterpret_cast<WPARAM>(added), 1);
    read();  // 1: after
    SendMessageW(main, WM_COMMAND, kCommandUndo, 0);
    read();  // 2: undone
    SendMessageW(main, WM_COMMAND, kCommandRedo, 0);
    read();  // 3: redone
  }));

  ASSERT_EQ(readings.size(), 4u);
  const int rows[] = {2, 3, 2, 3};
  for (size_t i = 0; i < readings.size(); ++i) {
    EXPECT_EQ(readings[i].rows, rows[i]) << "state " << i;
    EXPECT_TRUE(readings[i].rowsFollow) << "state " << i;
    EXPECT_FALSE(readings[i].ui.empty()) << "state " << i;
  }
  // Compared as booleans: the bytes themselves say little.
  EXPECT_TRUE(readings[1].ui != readings[0].ui) << "the added object's row is in the UI state";
  const auto firstDifference = [](const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
  };
  EXPECT_TRUE(readings[2].ui == readings[0].ui) << "Undo gives back the UI state of before (" << readings[2].ui.size()
                                                << " bytes, " << readings[0].ui.size() << " before, first difference at "
                                                << firstDifference(readings[2].ui, readings[0].ui) << ")";
  EXPECT_TRUE(readings[3].ui == readings[1].ui) << "Redo gives back the UI state of after (" << readings[3].ui.size()
                                                << " bytes, " << readings[1].ui.size() << " after)";
}

}  // namespace
