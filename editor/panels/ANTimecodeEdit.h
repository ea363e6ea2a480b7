// The in-place value edit: a hidden single-line edit of a dialog that opens
// over a value shown in the dialog (a label, a row's value), takes a number,
// a label or a timecode, and reports Enter, Tab, a click outside it or the
// loss of the focus (accept) and Escape (cancel) to its dialog as commands.
#pragma once

#include <windows.h>

#include <cfloat>
#include <cstdint>

class LWindow;

// The command ids the duration and composition dialogs give the edit.
constexpr UINT kTimecodeEditAccept = 1000;
constexpr UINT kTimecodeEditCancel = 1001;

// The typed number read as "%lf" (the stored value when it is not a number),
// clamped to minimum..maximum.
double ClampEditNumber(const wchar_t* text, double stored, double minimum, double maximum);

class ANTimecodeEdit {
 public:
  LWindow* dialog = nullptr;  // owns the edit control
  int editId = -1;
  double value = 0;
  int targetId = -1;  // the control the edit is shown over; -1 while closed
  double minimum = -DBL_MAX;
  double maximum = DBL_MAX;

  // Creates the hidden, subclassed edit control; false when it can't be made.
  static bool Create(int editId, ANTimecodeEdit* holder, LWindow* dialog, UINT acceptCommand = kTimecodeEditAccept,
                     UINT cancelCommand = kTimecodeEditCancel);
  // Shows the edit over the target with the text selected: at the target's
  // left and top, width pixels wide and 1.2 lines high minus 1; with line
  // snapping the top is rounded down to whole 1.2-line rows plus 1.
  static void BeginEdit(const wchar_t* text, double minimum, double maximum, int width, bool snapToLines,
                        int targetId, ANTimecodeEdit* holder);
  // The same over control 101, without limits (row labels).
  static void BeginEditLabel(const wchar_t* text, ANTimecodeEdit* holder);
  // Closes the edit; the typed number clamped to the limits as "%lf" text in
  // text260. Answers the target's id (-1 when no edit was open).
  static int EndEditNumber(ANTimecodeEdit* holder, wchar_t* text260);
  // Reads the typed time at the frame rate: an invalid text shows its
  // balloon on the edit, puts the previous time back into it and keeps it
  // open (-1); otherwise the milliseconds, clamped to the limits, go to *ms
  // and the edit closes. Answers the target's id.
  static int EndEditTimecode(double rate, int32_t* ms, ANTimecodeEdit* holder);
  // Closes the edit without a value.
  static void Cancel(ANTimecodeEdit* holder);
  // Destroys the edit control; the holder is as new.
  static void Reset(ANTimecodeEdit* holder);

 private:
  static void Close(ANTimecodeEdit* holder);
};
