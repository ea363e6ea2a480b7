/*
 * Limits how often a hint appears and chooses the hint for the state of the canvas. A linked list
 * remembers what this run has shown, and a stored setting counts the showings of all runs;
 * ShowHintOnce asks the list first, then the setting, and updates both only when told to count.
 * ComputeCanvasHint names the hint that belongs to a balloon but records nothing itself, so
 * counting is left to whoever passes that name on. The ANStartPrompts methods forward to the real
 * dialogs and pages.
 */
#include "mainwindow/ANStartPrompts.h"

#include <cwchar>
#include <new>

#include "ANWelcomeDialog.h"
#include "InfoBar.h"
#include "MainFrame.h"
#include "gen/LSettings.h"
#include "product/LProductJobs.h"
#include "product/SVarTest.h"
#include "ui/window/LWindow.h"

const wchar_t kHintRegularShape[] = L"BTCanvasRegularShapeShows";
const wchar_t kHintCustomShape[] = L"BTCanvasCustomShapeShows";
const wchar_t kHintText[] = L"BTCanvasTextShows";
const wchar_t kHintPanning[] = L"BTCanvasPanningShows";
const wchar_t kHintShapeRotation[] = L"BTCanvasShapeRotationShows";

namespace {

const wchar_t kStartPromptsSettings[] = L"Settings";
// A hint is shown at most this many times over all runs.
constexpr int kHintMostShows = 3;

}  // namespace

ANRunHints::~ANRunHints() {
  while (head_) {
    // The link is read before the node is deleted, since it is gone afterwards.
    Node* next = head_->next;
    delete head_;
    head_ = next;
  }
}

bool ANRunHints::ShownThisRun(const wchar_t* name) const {
  for (const Node* node = head_; node; node = node->next)
    if (node->count >= 1 && wcscmp(node->name, name) == 0) return true;
  return false;
}

void ANRunHints::MarkHintShownThisRun(const wchar_t* name) {
  if (!name || !name[0]) return;
  for (Node* node = head_; node; node = node->next) {
    if (wcscmp(node->name, name) == 0) {
      // A known name only raises its count, so the list keeps one node per name.
      ++node->count;
      return;
    }
  }
  // Without memory the mark is simply dropped: the hint may come again in this run, but the stored
  // count still limits it. A new node starts at 1, which ShownThisRun already takes as shown.
  Node* node = new (std::nothrow) Node{head_, L"", 1};
  if (!node) return;
  wcsncpy(node->name, name, 259);
  node->name[259] = 0;
  head_ = node;
}

bool ANRunHints::ShowHintOnce(const wchar_t* name, bool count) {
  if (!name || !name[0] || ShownThisRun(name)) return false;
  const int shows = ReadSettingInt(kStartPromptsSettings, name, 0);
  if (shows >= kHintMostShows) return false;
  if (count) {
    MarkHintShownThisRun(name);
    // A negative stored value counts as no showing and becomes 1. A stored 2 becomes 3, and from
    // then on the check against kHintMostShows refuses the hint.
    WriteSettingInt(kStartPromptsSettings, name, shows < 0 ? 1 : shows + 1);
  }
  return true;
}

ANRunHints& RunHints() {
  static ANRunHints hints;
  return hints;
}

bool ShowHintOnce(const wchar_t* name, bool count) { return RunHints().ShowHintOnce(name, count); }
void MarkHintShownThisRun(const wchar_t* name) { RunHints().MarkHintShownThisRun(name); }

int ANStartPrompts::RunWelcome(HWND owner, wchar_t* path260) { return RunWelcomeDialog(owner, path260); }

bool ANStartPrompts::UseStartPage() {
  // Variant 0 selects the start page; every other result keeps the welcome dialog.
  return SVarTestVariant("KESTROVANewwelcomedlgon", "KESTROVANewwelcomedlgoff") == 0;
}

void ANStartPrompts::ShowInfoBar(LMainFrame* frame, const wchar_t* text, const wchar_t* button, int command) {
  frame->InfoBar().Show(text, button, command, nullptr, -1, -1);
}

void ANStartPrompts::OpenHelp(const wchar_t* topic) { OpenHelpTopic(topic); }

void ANStartPrompts::OpenWebPage(const wchar_t* page) { OpenMakerPage(page); }

ANStartPrompts* DefaultStartPrompts() {
  static ANStartPrompts prompts;
  return &prompts;
}

ANCanvasHint ComputeCanvasHint(const ANCanvasHintInput& in) {
  ANCanvasHint hint;
  if (!in.composition) return hint;
  constexpr wchar_t kEndText[] = L"Press (Esc) key to finish editing text.";
  // Copies at most 299 characters into zero-filled arrays of 300, so the last element stays the
  // terminator. A null balloon leaves that text empty, which means no balloon.
  auto set = [&hint](const wchar_t* text, const wchar_t* balloon, const wchar_t* name) {
    wcsncpy(hint.text, text, 299);
    if (balloon) wcsncpy(hint.balloon, balloon, 299);
    hint.hint = name;
  };
  // The order of the branches decides when several states hold. Shape tools win over text editing,
  // and text editing comes before the text tools, so during editing the user reads how to finish
  // rather than how to add text.
  if (in.tool == 1 || in.tool == 2) {
    wchar_t text[300];
    swprintf(text, 300, L"Click on the canvas and drag the cursor to add a shape.\nHold (Shift) key to add a %ls",
             in.tool == 1 ? L"square." : L"circle.");
    set(text, text, kHintRegularShape);
  } else if (in.tool == 3) {
    const wchar_t* text =
        L"Click on the canvas to add a vertex.\nClick and drag the cursor to start a curve. Press (Esc) key to "
        L"finish editing.";
    set(text, text, kHintCustomShape);
  } else if (in.editingText) {
    set(kEndText, nullptr, nullptr);
  } else if (in.tool == 4 || in.tool == 12) {
    wchar_t text[300];
    swprintf(text, 300, L"Click on the canvas to add text. %ls", kEndText);
    set(text, L"Click on the canvas to add text.", kHintText);
  } else if (in.pathEditing) {
    set(in.tool == 10 ? L"Click on the canvas to add a vertex. Press (Esc) key to finish editing."
                      : L"Hold (Ctrl) key, then click and drag a vertex to start a curve.\nRight click an edge to "
                        L"add a vertex. Press (Esc) key to finish editing.",
        nullptr, nullptr);
  } else if (in.scaling) {
    set(L"Hold (Shift) key while changing scale to use the current object proportions.", nullptr, nullptr);
  } else {
    set(in.objectSelected ? L"Hold (Ctrl) key to rotate selected object or change the anchor point."
                          : L"Hold (Space) key or (Middle) mouse button and drag with the mouse to pan the canvas "
                            L"display.",
        nullptr, nullptr);
    // Only this last branch, with no tool hint or gesture in the way, lets the idle hints follow.
    hint.armIdle = true;
  }
  return hint;
}
