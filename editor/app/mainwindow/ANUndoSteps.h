// The main window's undo steps, apart from any window: when a step is
// recorded, what Undo and Redo ask of the snapshots, what the Undo and Redo
// commands are called, and how typing into a text object is grouped into
// steps. The snapshots are reached through ANUndoSnapshots (the project's
// undo history in the program) and time through a clock function, so the
// whole sequence runs in tests without a window and without waiting.
//
// A step that cannot be kept is never lost silently: the operation answers
// false, the history stays as it was, and FailureText() says what happened
// in words the main window shows and logs.
#pragma once

#include <cstddef>
#include <cstdint>

class ANClipboard;
class ANProject;
class ANUiState;
class ANUndoHistory;

// Whole-project snapshots: p (Position) lie before the current state, n
// (Count) exist; snapshot k is labelled with the step that was about to
// change the project when it was taken.
class ANUndoSnapshots {
 public:
  virtual ~ANUndoSnapshots() = default;
  // Empties the snapshot store: p = n = 0, no labels.
  virtual void Clear() = 0;
  // Saves the current state as snapshot p with the label; p and n become
  // p + 1. False: not saved, nothing changed.
  virtual bool Push(const wchar_t* label) = 0;
  // Saves the current state as snapshot p without starting a step, so that
  // a redo can come back to it. False: not saved.
  virtual bool SaveCurrent() = 0;
  // Loads snapshot p - 1. When p == n the caller has saved the current
  // state with SaveCurrent, and it becomes snapshot p (n grows by one) so
  // that redo returns to it. False: p unchanged, project as it was.
  virtual bool Undo() = 0;
  // Loads snapshot p + 1. False: p unchanged, project as it was.
  virtual bool Redo() = 0;
  virtual int Position() const = 0;
  virtual int Count() const = 0;
  // The label of snapshot k, "" for none; at most 259 characters.
  virtual void GetLabel(int k, wchar_t* out260) const = 0;
};

// The project's undo history as the snapshot store (snapshot files in its
// folder). The project, clipboard and UI state are those of the main window.
class ANProjectUndoSnapshots : public ANUndoSnapshots {
 public:
  ANProjectUndoSnapshots(ANUndoHistory* history, ANProject* project, ANClipboard* clipboard, ANUiState* ui)
      : history_(history),
        project_(project),
        clipboard_(clipboard),
        ui_(ui) {}
  void Clear() override;
  bool Push(const wchar_t* label) override;
  bool SaveCurrent() override;
  bool Undo() override;
  bool Redo() override;
  int Position() const override;
  int Count() const override;
  void GetLabel(int k, wchar_t* out260) const override;

 private:
  ANUndoHistory* history_;
  ANProject* project_;
  ANClipboard* clipboard_;
  ANUiState* ui_;
};

// The text and enabled state of the Undo (2013) or Redo (2014) command.
struct ANUndoCaption {
  wchar_t text[272];
  bool enabled;
};

class ANUndoSteps {
 public:
  // Milliseconds of a running clock (GetTickCount in the program); it may
  // wrap around.
  using Clock = uint32_t (*)();
  // A pause in typing longer than this starts a new "Typing text" step.
  static constexpr uint32_t kTypingPauseMs = 1000;

  ANUndoSteps(ANUndoSnapshots* snapshots, Clock clock) : snapshots_(snapshots), clock_(clock) {}

  // Announces a change before it is made (name may be null: an empty
  // label). The first step of the run empties the store, so snapshots of an
  // earlier run never mix with this one's. False when the snapshot could
  // not be saved: the history is as it was and FailureText() says so.
  bool Record(const wchar_t* name);
  enum class Result {
    kDone,     // recorded, or the project is the neighbouring snapshot now
    kNothing,  // nothing to do: typing goes on, or the end of the history
    kFailed,   // a snapshot could not be saved or read: nothing changed
  };

  // A character typed into a text object: records "Typing text" unless the
  // previous character came no more than kTypingPauseMs ago, so one burst
  // of typing is one step. A snapshot that failed opens no group: the next
  // character records again (answering kDone when that works); a failure is
  // reported once per burst, later ones of the same burst answer kNothing.
  Result Type();
  // Typing ended (the select tool was chosen): the next character starts a
  // new step.
  void EndTyping() { typing_ = typingFailed_ = false; }
  // A project was loaded, created or closed: the history is emptied.
  void Reset();

  // The state before the last step; at the top of the history the current
  // state is saved first, and when that fails nothing is undone (the
  // current state could not be redone).
  Result Undo();
  Result Redo();

  // "Undo: <label of snapshot p - 1>" enabled when p > 0, else "Undo"
  // disabled; "Redo: <label of snapshot p>" enabled when p < n - 1, else
  // "Redo" disabled. Without the shortcut (the menu adds it).
  ANUndoCaption UndoCaption() const;
  ANUndoCaption RedoCaption() const;

  bool Started() const { return started_; }
  // What the last failed operation could not do, for the user; "" after a
  // success.
  const wchar_t* FailureText() const { return failure_; }

 private:
  ANUndoCaption Caption(const wchar_t* verb, bool enabled, int label) const;
  void Fail(const wchar_t* before, const wchar_t* label, const wchar_t* after);

  ANUndoSnapshots* snapshots_;
  Clock clock_;
  bool started_ = false;
  bool typing_ = false;        // a group is open (its snapshot was saved)
  bool typingFailed_ = false;  // the burst's last snapshot failed
  uint32_t typedAt_ = 0;
  wchar_t failure_[400] = L"";
};

// The main window's title: the last component of the project path, or
// "Untitled" for a project without one, "*" appended while modified, then
// " - Kestrova". Always terminated within capacity units.
void FormatMainWindowTitle(const wchar_t* projectPath, bool modified, wchar_t* out, size_t capacity);

// What the Copy command calls the selection of the active composition:
// "objects" for two or more selected objects, else "animation keys" when
// keys are selected, "property" when a property is, "object" for one
// object, else "items".
const wchar_t* ClipboardSelectionWord(int selectedObjects, bool keysSelected, bool propertySelected);

// The command bar's look of a canvas view toggle reported by child code
// 5052: onion skin (2340), grid (2341, whiteGrid: the white grid's
// picture) and snapping to the grid (2342). False for another command.
bool GetViewToggleLook(unsigned command, bool on, bool whiteGrid, int* image, const wchar_t** text);
