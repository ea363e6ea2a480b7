// The first step offered at start-up: the welcome dialog (an own-loop dialog
// with five large command buttons and the list of recent projects) and the
// start page (a borderless popup over the main window, drawn by one custom
// window, with the same five actions, the recent projects with their dates
// and a show-at-start check box). Both report one action, which the main
// window carries out; both read and edit the recent list of
// RecentFileList.h ("RecentFileList", "File0" to "File9") and honour
// "EnableWelcomeDialog" (AppSettings.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "AppSettings.h"
#include "ui/draw/LDialogBackground.h"
#include "ui/window/LDialog.h"
#include "ui/window/LOwnLoopDialog.h"

class LGdiDrawContext;

// The action chosen: the same codes in the dialog and on the start page.
enum ANWelcomeChoice : int32_t {
  kWelcomeNone = 0,            // skipped or closed
  kWelcomeNewProject = 1,      //
  kWelcomeOpenProject = 2,     // with a path: that recent project; without: the open dialog
  kWelcomeSampleProject = 3,   //
  kWelcomeGettingStarted = 4,  // the help topic "gettingstarted"
  kWelcomeTutorials = 5,       // the video tutorials page
};

// Private notification (LWM_NOTIFY_BASE + code) the start page sends its
// parent with wParam = the action and lParam = the path (or 0).
enum : UINT { kStartPageChoiceNotify = 5058 };

// Control ids of the welcome dialog.
enum : UINT {
  kWelcomeShowAtStart = 3000,
  kWelcomeSkip = 3001,
  kWelcomeNew = 3002,
  kWelcomeOpen = 3003,
  kWelcomeTutorialsButton = 3004,
  kWelcomeSample = 3005,
  kWelcomeGuide = 3006,
  kWelcomeRecentList = 3007,
  kWelcomeOpenRecent = 3008,
  kWelcomeRemoveRecent = 3009,
  kWelcomeRemoveAllRecent = 3010,
  kWelcomeListDoubleClick = 4000,
  kWelcomeListClick = 4001,
  kWelcomeListRightClick = 4002,
  kWelcomeListHover = 4003,
};

// Runs the welcome dialog on the owner (its root window is disabled while
// it runs); the chosen recent project's path goes to path260 (empty
// otherwise). Answers the action; closing the dialog answers kWelcomeNone.
int RunWelcomeDialog(HWND owner, wchar_t* path260);

// True when one of "File0" to "File9" of "RecentFileList" names an existing
// file.
bool HasExistingRecentProject();
// The recent entries whose files exist, in index order: their indexes into
// indexes (at most 10); answers the count.
int ExistingRecentEntries(int* indexes10);
// Removes entry index (0 to 9) as the dialog's "Remove" does: the later
// values move up by one and "File9" is emptied.
void RemoveRecentEntryShifting(int index);
// Empties the ten values.
void ClearRecentEntries();
// The date line of a recent project saved at `saved`, seen at `now` (local
// times): "Today at hh:mm", "Yesterday at hh:mm", else "yyyy-mm-dd".
void FormatRecentDate(const SYSTEMTIME& saved, const SYSTEMTIME& now, wchar_t* text, int count);

// The welcome dialog.
class ANWelcomeDialog : public LModalLoopDialog {
 public:
  // The caller's record: the action and the chosen path.
  struct Out {
    int32_t action = kWelcomeNone;
    wchar_t path[260] = L"";
  };
  explicit ANWelcomeDialog(Out* out) : out_(out) {}
  ~ANWelcomeDialog() override;

  // Runs the dialog in its own loop: 400 x 200 dialog units with recent
  // projects, 250 x 210 without. Answers the action.
  int Run(HWND owner);
  bool HasRecent() const { return hasRecent_; }

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void UpdateControls() override;
  void OnHelp() override;
  bool OnCancel() override;

 private:
  class Background : public LDialogBackground {
   protected:
    void DrawOverlay(LGdiDrawContext* context) override;

   public:
    int bandHeight = 0;
  };
  void Choose(int32_t action);
  // The entry index of the selected list item; -1 without a selection.
  int SelectedEntry() const;
  void FillList();
  void ShowPathTip(bool show);

  Out* out_;
  bool hasRecent_ = false;
  Background background_;
  HWND listTip_ = nullptr;
  int hoveredItem_ = -1;
};

// The start page: a plain popup whose only child is the panel 9997.
class ANStartPagePanel;
class ANStartPage : public LDialog {
 public:
  ANStartPage();
  ~ANStartPage() override;

  // Creates the popup over the owner (centred on it, never closer than 4
  // dialog units to its left or top edge) and shows it; false when it could
  // not be made. Its choice comes to the owner as kStartPageChoiceNotify.
  bool Open(HWND owner);
  ANStartPagePanel* Panel() { return panel_; }

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void Close() override;
  void EndModal(INT_PTR result) override;
  void LayoutContent(int x, int y, int width, int height) override;

 private:
  ANStartPagePanel* panel_ = nullptr;
};
