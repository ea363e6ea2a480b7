// Tool-tips of dialog controls, balloon tips and tracking tips, all over the
// common controls' tool-tip window ("tooltips_class32").
//
// Control tips: one shared tool-tip window per dialog, kept in a slot (a
// window handle field) that the caller owns; null until the first tip is
// added. The window is owned by the dialog and goes with it. A tip can carry
// the key of the control's command from a shortcut table: "Save (Ctrl+S)".
//
// Balloons: a window object has one balloon at a time (LWindow::Balloon).
// Every balloon runs its own message loop from a timer on the balloon window
// (the balloon run): the dialog stays usable, and the user's first click,
// key, command, or a move or resize of the owner closes the balloon, as does
// the time-out (15 s).
//
// Tracking tips: a tip with a close button at a screen point, kept until
// hidden (LTrackingTip).
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

struct LShortcutEntry;  // ui/window/LOwnLoopDialog.h

// Icons of a balloon's title (the tool-tip control's TTI_ values).
enum : int {
  L_BALLOON_ICON_NONE = 0,     // TTI_NONE
  L_BALLOON_ICON_INFO = 1,     // TTI_INFO
  L_BALLOON_ICON_WARNING = 2,  // TTI_WARNING
  L_BALLOON_ICON_ERROR = 3,    // TTI_ERROR
};

// One control's tip: its id and text.
struct LControlTip {
  UINT controlId;
  const wchar_t* text;
};

// ---- Control tips ----

// Creates the shared tool-tip window in *slot on first use and adds the
// control's tip (the tool-tip control keeps a copy of the text, at most 259
// units). False, with nothing created, when the control does not exist, and
// when the tip window cannot be made or refuses the tool.
bool DlgAddItemTooltip(LWindow* window, HWND* slot, UINT controlId, const wchar_t* text);
// The control's tip with an empty text, to be filled later.
bool DlgAddEmptyTooltip(LWindow* window, HWND* slot, UINT controlId);
// When the control id is the command of an entry of the table, the text
// becomes "text (key name)"; then DlgAddItemTooltip.
bool DlgAddItemTooltipWithKey(const LShortcutEntry* table, LWindow* window, HWND* slot, UINT controlId,
                              const wchar_t* text, int count);
// DlgAddItemTooltipWithKey for every record; the number of tips added.
int DlgAddTooltips(const LControlTip* records, LWindow* window, HWND* slot, int recordCount,
                   const LShortcutEntry* table, int tableCount);
// Replaces the control's tip text (cut to 259 units, with " (key name)"
// when the table has the control's command). Nothing, false, before the tip
// window exists or when the control does not.
bool DlgUpdateTooltipWithShortcut(LWindow* window, HWND* slot, UINT controlId, const wchar_t* text,
                                  const LShortcutEntry* table, int count);
// Empties the control's tip text.
bool DlgClearTooltipText(LWindow* window, HWND* slot, UINT controlId);
// The same under its other name.
inline bool AddTooltip(LWindow* window, HWND* slot, UINT controlId) {
  return DlgClearTooltipText(window, slot, controlId);
}
// The first entry whose command is the id; false when none.
bool FindShortcutByCommand(const LShortcutEntry* table, int count, UINT commandId, int* index);
// "text (key name)" of the command's key when the table has it, else the
// text; at most 259 units.
void FormatTipWithShortcut(const wchar_t* text, const LShortcutEntry* table, int count, UINT commandId,
                           wchar_t* out260);
// Whether the tool-tip window shows a tip now.
bool IsTooltipShowing(HWND tooltip);

// ---- Balloons ----

// Moves the focus to the control, shows the window's balloon at it and
// starts the balloon run. False when the balloon could not be shown.
bool DlgShowBalloonTip(LWindow* window, UINT controlId, const wchar_t* text, int icon, const wchar_t* title);
// The same with the warning icon.
bool DlgShowBalloonWarning(LWindow* window, UINT controlId, const wchar_t* text, const wchar_t* title);
// Hides the record's balloon, creates the balloon window owned by the window
// when there is none, points it at the control and places it at the
// control's centre (PlaceBalloon); the title (and icon) only when a title is
// given. Does not start the run. False, with no balloon, when the control
// does not exist or the window cannot be made.
bool ShowBalloonAtControl(LBalloonTip* balloon, LWindow* window, UINT controlId, const wchar_t* text, int icon,
                          const wchar_t* title);
// Keeps the record's balloon at the centre of its anchor (two pixels lower)
// while the owner is visible and its root window not minimised; otherwise
// destroys it. Nothing without a balloon and a target.
void PlaceBalloon(LBalloonTip* balloon, HWND owner);
// A centred balloon with the text at the screen point (x, y), for windows
// without controls; starts the run. False when it cannot be made.
bool ShowBalloonAtText(LWindow* owner, const wchar_t* text, int x, int y);
// Starts the balloon run of the record's balloon: a zero-delay timer on the
// balloon window; when it fires, the run's own message loop lasts as long as
// the balloon. Nothing without a balloon.
void StartBalloonRun(LBalloonTip* balloon);
// The time-out of every balloon, 15,000 ms unless changed (tests shorten
// it). Answers the previous value.
UINT SetBalloonTimeout(UINT ms);

// ---- Tracking tips ----

class LTrackingTip {
 public:
  LTrackingTip() = default;
  ~LTrackingTip() { Hide(); }
  LTrackingTip(const LTrackingTip&) = delete;
  LTrackingTip& operator=(const LTrackingTip&) = delete;

  // On first use creates the tip (owned by the window) with a tool for the
  // anchor window; nothing when the anchor is null then. Replaces a text that
  // differs, sets the title when given, and shows the tip at the screen
  // point (moved left so that its bubble stays inside the monitor's work
  // area) while the window is visible and its root not minimised; otherwise
  // hides it. False when there is no tip.
  bool Show(LWindow* window, HWND anchor, const wchar_t* text, int x, int y, const wchar_t* title);
  // Destroys the tip window.
  void Hide();
  HWND Tip() const { return tip_; }
  HWND Anchor() const { return anchor_; }

 private:
  HWND tip_ = nullptr;
  HWND anchor_ = nullptr;
};

// "Click to visit our website" for control 128 of the window, at the client
// point (below the custom caption toolbar).
bool ShowWebsiteTip(int x, int y, LWindow* window, LTrackingTip* tip);
