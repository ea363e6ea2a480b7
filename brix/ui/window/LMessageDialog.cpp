#include "ui/window/LMessageDialog.h"

#include <commctrl.h>

#include <cwchar>

#include "gen/LStringArray.h"
#include "gen/LSystemInfo.h"

namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

TaskDialogIndirectFn FindTaskDialog() {
  static TaskDialogIndirectFn function = [] {
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    return comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                  : nullptr;
  }();
  return function;
}

// The captions of the two buttons of the current warning; one question at a
// time, as message boxes are modal.
struct Relabel {
  const wchar_t* yes;
  const wchar_t* no;
  HHOOK hook;
};
Relabel* gRelabel = nullptr;

LRESULT CALLBACK RelabelHook(int code, WPARAM wParam, LPARAM lParam) {
  Relabel* relabel = gRelabel;
  if (code == HCBT_ACTIVATE && relabel && relabel->hook) {
    HWND box = reinterpret_cast<HWND>(wParam);
    SetDlgItemTextW(box, IDYES, relabel->yes);
    SetDlgItemTextW(box, IDNO, relabel->no);
    UnhookWindowsHookEx(relabel->hook);
    relabel->hook = nullptr;
    return 0;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

LMessageDialog::LMessageDialog(HWND owner, const wchar_t* title, const wchar_t* heading, const wchar_t* text,
                               const LMessageChoice* choices)
    : owner_(owner),
      title_(title),
      heading_(heading),
      text_(text),
      choices_(choices) {}

int LMessageDialog::Show() {
  const TaskDialogIndirectFn taskDialog = FindTaskDialog();
  if (!taskDialog || !choices_) return -1;
  int count = 0;
  while (choices_[count].id != -1) ++count;
  TASKDIALOG_BUTTON* buttons = new TASKDIALOG_BUTTON[count > 0 ? count : 1];
  wchar_t(*texts)[520] = new wchar_t[count > 0 ? count : 1][520];
  if (!buttons || !texts) {
    delete[] buttons;
    delete[] texts;
    return -1;
  }
  const bool wine = IsRunningUnderWine();
  for (int i = 0; i < count; ++i) {
    const LMessageChoice& c = choices_[i];
    if (c.note && c.note[0] && !wine) {
      _snwprintf(texts[i], 520, L"%ls\n%ls", c.caption, c.note);
    } else {
      _snwprintf(texts[i], 520, L"%ls", c.caption);
    }
    texts[i][519] = 0;
    buttons[i].nButtonID = c.id;
    buttons[i].pszButtonText = texts[i];
  }
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  config.hwndParent = owner_;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_USE_COMMAND_LINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = title_;
  config.pszMainInstruction = heading_;
  config.pszContent = text_;
  config.cButtons = static_cast<UINT>(count);
  config.pButtons = buttons;
  int chosen = -1;
  const HRESULT hr = taskDialog(&config, &chosen, nullptr, nullptr);
  delete[] buttons;
  delete[] texts;
  if (FAILED(hr) || chosen == IDCANCEL || chosen < 0) return -1;
  return chosen;
}

bool ShowYesNoWarning(const wchar_t* yesText, HWND owner, const wchar_t* text, const wchar_t* caption,
                      const wchar_t* noText) {
  Relabel relabel = {yesText, noText, nullptr};
  relabel.hook = SetWindowsHookExW(WH_CBT, RelabelHook, nullptr, GetCurrentThreadId());
  gRelabel = &relabel;
  const int answer = MessageBoxW(owner, text, caption, MB_ICONWARNING | MB_YESNO);
  if (relabel.hook) UnhookWindowsHookEx(relabel.hook);
  gRelabel = nullptr;
  return answer == IDYES;
}

int ShowFileItemDialog(HWND owner, LStringArray* chosen, const wchar_t* title, const wchar_t* startFolder,
                       const LFilterPair* pairs, int pairCount, const wchar_t* defaultExtension, bool multiple) {
  (void)owner;
  (void)chosen;
  (void)title;
  (void)startFolder;
  (void)pairs;
  (void)pairCount;
  (void)defaultExtension;
  (void)multiple;
  return L_ITEM_DIALOG_UNAVAILABLE;
}

int ShowFolderItemDialog(HWND owner, wchar_t* folder260, const wchar_t* title, UINT options,
                         const wchar_t* buttonText) {
  (void)owner;
  (void)folder260;
  (void)title;
  (void)options;
  (void)buttonText;
  return L_ITEM_DIALOG_UNAVAILABLE;
}
