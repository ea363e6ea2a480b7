// What the main window shows a new user after it appears: the welcome dialog
// or the start page, the sample-project and tutorial prompts in the info bar,
// and the canvas hints, each shown a limited number of times. The main window
// asks through ANStartPrompts so that tests can answer for the user.
#pragma once

#include <windows.h>

class LMainFrame;

// The show-once hints: settings values of "Settings" that count how often
// each hint was shown in all runs.
extern const wchar_t kHintRegularShape[];   // "BTCanvasRegularShapeShows"
extern const wchar_t kHintCustomShape[];    // "BTCanvasCustomShapeShows"
extern const wchar_t kHintText[];           // "BTCanvasTextShows"
extern const wchar_t kHintPanning[];        // "BTCanvasPanningShows"
extern const wchar_t kHintShapeRotation[];  // "BTCanvasShapeRotationShows"

// The hints shown in one run, with the stored counts of all runs behind them.
class ANRunHints {
 public:
  ANRunHints() = default;
  ~ANRunHints();
  ANRunHints(const ANRunHints&) = delete;
  ANRunHints& operator=(const ANRunHints&) = delete;

  // A hint is shown at most once per run and at most three times in all:
  // true when it may be shown now. With count, the showing is recorded (in
  // this run's list and in the stored count); without, it is only a test.
  bool ShowHintOnce(const wchar_t* name, bool count);
  // Enters the name in this run's list (a hint shown by other means).
  void MarkHintShownThisRun(const wchar_t* name);
  bool ShownThisRun(const wchar_t* name) const;

 private:
  struct Node {
    Node* next;
    wchar_t name[260];
    int count;
  };
  Node* head_ = nullptr;
};

// The run's hints of the program (user-interface thread only).
ANRunHints& RunHints();
bool ShowHintOnce(const wchar_t* name, bool count);
void MarkHintShownThisRun(const wchar_t* name);

// The start-up prompts and the pages they open.
class ANStartPrompts {
 public:
  virtual ~ANStartPrompts() = default;
  // The welcome dialog (RunWelcomeDialog): its choice (ANWelcomeChoice),
  // with the project chosen for "open" (empty: the Open dialog is to ask)
  // in path.
  virtual int RunWelcome(HWND owner, wchar_t* path260);
  // The start page variant of the welcome ("KESTROVANewwelcomedlgon").
  virtual bool UseStartPage();
  // The frame's info bar with a message and one button.
  virtual void ShowInfoBar(LMainFrame* frame, const wchar_t* text, const wchar_t* button, int command);
  virtual void OpenHelp(const wchar_t* topic);
  virtual void OpenWebPage(const wchar_t* page);
};

// The prompts that show the real dialogs.
ANStartPrompts* DefaultStartPrompts();

// What the hint line under the canvas says for the canvas state, and the
// balloon shown with it the first times.
struct ANCanvasHintInput {
  bool composition = false;  // an active composition
  int tool = 0;              // the current canvas tool
  bool editingText = false;  // a text object edited in place
  bool pathEditing = false;  // shape-path or mask editing with a target
  bool scaling = false;      // a scaling gesture
  bool objectSelected = false;
};
struct ANCanvasHint {
  wchar_t text[300] = L"";
  wchar_t balloon[300] = L"";     // empty: no balloon
  const wchar_t* hint = nullptr;  // the show-once name of the balloon
  bool armIdle = false;           // the idle hints may follow
};
ANCanvasHint ComputeCanvasHint(const ANCanvasHintInput& input);
