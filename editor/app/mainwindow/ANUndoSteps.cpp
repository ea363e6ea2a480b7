/*
 * Drives undo and redo over a store of whole-project snapshots and words failures and captions for
 * the user. Record saves the state before a change, Type calls it once per burst of typing, and
 * Undo and Redo move between the saved states. Position and Count of the store decide what is
 * possible, for the operations and the captions alike. Each operation empties failure_ at its
 * start, so the text describes the latest one only. The functions at the end choose window and
 * command texts and keep no state.
 */
#include "ANUndoSteps.h"

#include <cwchar>

#include "model/ANUndoHistory.h"

void ANProjectUndoSnapshots::Clear() { history_->Clear(); }

bool ANProjectUndoSnapshots::Push(const wchar_t* label) { return history_->Push(label, project_, ui_); }

bool ANProjectUndoSnapshots::SaveCurrent() { return history_->SaveCurrent(project_, ui_); }

bool ANProjectUndoSnapshots::Undo() { return history_->Undo(project_, clipboard_, ui_); }

bool ANProjectUndoSnapshots::Redo() { return history_->Redo(project_, clipboard_, ui_); }

int ANProjectUndoSnapshots::Position() const { return history_->Index(); }

int ANProjectUndoSnapshots::Count() const { return history_->Top(); }

void ANProjectUndoSnapshots::GetLabel(int k, wchar_t* out) const { history_->GetStepName(k, out); }

namespace {
// Appends src to the text in dst (capacity units, always terminated).
void ANUndoStepsAppend(wchar_t* dst, size_t capacity, const wchar_t* src) {
  // The loop stops one short of the capacity to leave room for the terminator, so a long text is
  // cut: 400 units hold 399 characters. A null src adds nothing, which Fail relies on for its
  // unused parts.
  size_t used = wcslen(dst);
  while (src && *src && used + 1 < capacity) dst[used++] = *src++;
  dst[used] = 0;
}
}  // namespace

void ANUndoSteps::Fail(const wchar_t* before, const wchar_t* label, const wchar_t* after) {
  failure_[0] = 0;
  ANUndoStepsAppend(failure_, 400, before);
  ANUndoStepsAppend(failure_, 400, label);
  ANUndoStepsAppend(failure_, 400, after);
}

bool ANUndoSteps::Record(const wchar_t* name) {
  failure_[0] = 0;
  if (!started_) {
    snapshots_->Clear();
    started_ = true;
  }
  if (snapshots_->Push(name)) return true;
  Fail(L"The undo step \"", name, L"\" could not be saved: this change cannot be undone.");
  return false;
}

ANUndoSteps::Result ANUndoSteps::Type() {
  failure_[0] = 0;
  const uint32_t now = clock_();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 it gives 512
  // ms, still within the pause.
  const bool within = static_cast<uint32_t>(now - typedAt_) <= kTypingPauseMs;
  const bool goingOn = typing_ && within;
  const bool failingBurst = typingFailed_ && within;
  // Updated for each character, so the pause is measured from the previous one and not from the
  // start of the group. Characters at 0, 900 and 1800 ms make one step.
  typedAt_ = now;
  if (goingOn) return Result::kNothing;
  // Only a saved snapshot opens the group: after a failed one the next
  // character tries again, so no change goes without its undo step.
  typing_ = Record(L"Typing text");
  typingFailed_ = !typing_;
  if (typing_) return Result::kDone;
  if (!failingBurst) return Result::kFailed;
  // Reported at the burst's first failure, not at every character.
  failure_[0] = 0;
  return Result::kNothing;
}

void ANUndoSteps::Reset() {
  snapshots_->Clear();
  // The store has just been emptied, so the next Record need not clear it again.
  started_ = true;
  typing_ = false;
  typingFailed_ = false;
  failure_[0] = 0;
}

ANUndoSteps::Result ANUndoSteps::Undo() {
  failure_[0] = 0;
  const int p = snapshots_->Position();
  if (p < 1) return Result::kNothing;
  // The history's own undo saves the top state too but goes on when it
  // cannot; saving here first lets a failure keep the project as it is.
  if (p == snapshots_->Count() && !snapshots_->SaveCurrent()) {
    Fail(L"The current state could not be saved for redo, so nothing was undone.", nullptr, nullptr);
    return Result::kFailed;
  }
  wchar_t label[260];
  // A snapshot carries the name of the change that followed it, so p - 1 names the step being
  // undone.
  snapshots_->GetLabel(p - 1, label);
  if (snapshots_->Undo()) return Result::kDone;
  Fail(L"The state before \"", label, L"\" could not be read: the project is unchanged.");
  return Result::kFailed;
}

ANUndoSteps::Result ANUndoSteps::Redo() {
  failure_[0] = 0;
  const int p = snapshots_->Position();
  // The state to return to is snapshot p + 1, which must exist. With n = 4, a redo works at p = 2
  // and answers kNothing at p = 3.
  if (p >= snapshots_->Count() - 1) return Result::kNothing;
  wchar_t label[260];
  snapshots_->GetLabel(p, label);
  if (snapshots_->Redo()) return Result::kDone;
  Fail(L"The state after \"", label, L"\" could not be read: the project is unchanged.");
  return Result::kFailed;
}

ANUndoCaption ANUndoSteps::Caption(const wchar_t* verb, bool enabled, int label) const {
  ANUndoCaption caption{};
  caption.enabled = enabled;
  ANUndoStepsAppend(caption.text, 272, verb);
  // Leaving here keeps an index such as p - 1 = -1 from reaching GetLabel.
  if (!enabled) return caption;
  wchar_t name[260];
  snapshots_->GetLabel(label, name);
  ANUndoStepsAppend(caption.text, 272, L": ");
  ANUndoStepsAppend(caption.text, 272, name);
  return caption;
}

ANUndoCaption ANUndoSteps::UndoCaption() const {
  const int p = snapshots_->Position();
  return Caption(L"Undo", p > 0, p - 1);
}

ANUndoCaption ANUndoSteps::RedoCaption() const {
  const int p = snapshots_->Position();
  return Caption(L"Redo", p < snapshots_->Count() - 1, p);
}

void FormatMainWindowTitle(const wchar_t* projectPath, bool modified, wchar_t* out, size_t capacity) {
  if (!capacity) return;
  out[0] = 0;
  const wchar_t* name = projectPath && projectPath[0] ? projectPath : nullptr;
  // Moves name past each separator, so "C:\work\a.apj" ends as "a.apj". A path that ends in a
  // separator leaves an empty name and gets "Untitled".
  for (const wchar_t* c = name; c && *c; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  ANUndoStepsAppend(out, capacity, name && name[0] ? name : L"Untitled");
  if (modified) ANUndoStepsAppend(out, capacity, L"*");
  ANUndoStepsAppend(out, capacity, L" - Kestrova");
}

const wchar_t* ClipboardSelectionWord(int selectedObjects, bool keysSelected, bool propertySelected) {
  // The order matters: two or more objects win over selected keys, but keys and a property win
  // over a single object, which may be selected along with them.
  if (selectedObjects >= 2) return L"objects";
  if (keysSelected) return L"animation keys";
  if (propertySelected) return L"property";
  if (selectedObjects == 1) return L"object";
  return L"items";
}

// For any other command image and text are left untouched, so callers must look at the result
// first.
bool GetViewToggleLook(unsigned command, bool on, bool whiteGrid, int* image, const wchar_t** text) {
  switch (command) {
    case 2340:
      *image = on ? 593 : 592;
      *text = on ? L"Hide the previous keyframe as an overlay" : L"Show the previous keyframe as an overlay";
      return true;
    case 2341:
      *image = on ? (whiteGrid ? 609 : 610) : 611;
      *text = on ? L"Hide grid" : L"Show grid";
      return true;
    case 2342:
      *image = on ? 613 : 612;
      *text = on ? L"Disable snapping to canvas grid" : L"Enable snapping to canvas grid";
      return true;
  }
  return false;
}
