#include "ui/window/LMessageBoxes.h"

#include <cwchar>
#include <new>

#include "gen/LSystemInfo.h"
#include "product/SVarTest.h"
#include "ui/controls/LDialogUnits.h"

namespace {

// "Ld4c": information, warning and error messages as task dialogs, and task
// dialogs placed with their buttons under the mouse pointer.
bool TaskDialogSwitchOn() { return SVarIsOn(L"Ld4c"); }

int gTaskDialogMissing = 0;

lmessage_detail::TaskDialogIndirectFn LookUpTaskDialog() {
  // Loaded once and kept for the life of the process.
  static const lmessage_detail::TaskDialogIndirectFn function = [] {
    const HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    return comctl ? reinterpret_cast<lmessage_detail::TaskDialogIndirectFn>(
                        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                  : nullptr;
  }();
  return function;
}

// --- Classic message boxes ---
//
// One record per classic box, on a stack per thread: the hooks reach the
// newest box that has not found its window yet, so a box opened from a
// handler while another is open is served by its own record.
struct ClassicBox {
  ClassicBox* older = nullptr;
  const TASKDIALOG_BUTTON* buttons = nullptr;
  int count = 0;
  HHOOK cbtHook = nullptr;
  HHOOK callHook = nullptr;
  HWND box = nullptr;  // the box's window, once known
  bool initDone = false;
  bool activated = false;
  bool relabelled = false;
  // The check box variant.
  bool withCheckBox = false;
  const wchar_t* checkText = nullptr;
  bool checked = false;
  HWND checkWindow = nullptr;
};
thread_local ClassicBox* tBoxes = nullptr;

constexpr UINT kClassicCheckBoxId = 100;
constexpr int kCheckBoxRoom = 20;
constexpr size_t kPaddedLength = 112;
constexpr UINT_PTR kEscapeGuardId = 0x4C4D4247;

bool IsDialogWindow(HWND window) {
  wchar_t name[16] = {};
  return window && GetClassNameW(window, name, 16) > 0 && wcscmp(name, L"#32770") == 0;
}

// The record of a box: the one that has its window, or else the newest one
// still waiting for a window (which then takes it).
ClassicBox* RecordOfBox(HWND window) {
  for (ClassicBox* r = tBoxes; r; r = r->older)
    if (r->box == window) return r;
  if (!IsDialogWindow(window)) return nullptr;
  for (ClassicBox* r = tBoxes; r; r = r->older) {
    if (!r->box) {
      r->box = window;
      return r;
    }
  }
  return nullptr;
}

void RelabelBox(ClassicBox* record) {
  LButtonCaption captions[8];
  const int count = record->count < 8 ? record->count : 8;
  for (int i = 0; i < count; ++i) {
    captions[i].id = record->buttons[i].nButtonID;
    captions[i].caption = record->buttons[i].pszButtonText;
  }
  RelabelMessageBoxButtons(record->box, captions, count, record->withCheckBox);
  record->relabelled = true;
}

// A box without a Cancel button has no answer for Escape or the close box
// (some systems' boxes end with IDCANCEL all the same).
LRESULT CALLBACK EscapeGuardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && !GetDlgItem(window, IDCANCEL)) return 0;
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, EscapeGuardProc, id);
  return DefSubclassProc(window, message, wParam, lParam);
}

int TextHeightAndWidth(HWND window, HFONT font, const wchar_t* text, int* width) {
  SIZE size = {};
  if (const HDC dc = GetDC(window)) {
    const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(window, dc);
  }
  *width = size.cx;
  return size.cy;
}

// The box has laid itself out: it grows by a line for the check box, which
// takes the message text's font.
void AddClassicCheckBox(ClassicBox* record) {
  const HWND box = record->box;
  const HWND message = GetDlgItem(box, 0xFFFF);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(message ? message : box, WM_GETFONT, 0, 0));
  int textWidth = 0;
  const int textHeight = TextHeightAndWidth(box, font, record->checkText, &textWidth);
  RECT client = {}, frame = {};
  GetClientRect(box, &client);
  GetWindowRect(box, &frame);
  // The check mark and the margins beside the text.
  const int needed = textWidth + 7 + GetSystemMetrics(SM_CXMENUCHECK) + 4 + 7;
  const int grow = needed > client.right ? needed - client.right : 0;
  SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left + grow, frame.bottom - frame.top + textHeight + 14,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(box, &client);
  record->checkWindow = CreateWindowExW(0, L"button", record->checkText,
                                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, client.left + 7,
                                        client.bottom - textHeight - 5, client.right - client.left - 7, textHeight, box,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kClassicCheckBoxId)),
                                        GetModuleHandleW(nullptr), nullptr);
  if (record->checkWindow) {
    SendMessageW(record->checkWindow, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SendMessageW(record->checkWindow, BM_SETCHECK, record->checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// The buttons are relabelled at the box's first activation, as long as the
// box has laid itself out by then; where it activates from inside its own
// WM_INITDIALOG (Wine), they are relabelled once that has returned.
void RelabelWhenReady(ClassicBox* record) {
  if (record->relabelled || !record->initDone || !record->activated) return;
  RelabelBox(record);
}

LRESULT CALLBACK MessageBoxButtonsHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    if (ClassicBox* r = RecordOfBox(reinterpret_cast<HWND>(wParam))) {
      if (r->cbtHook && !r->activated) {
        r->activated = true;
        RelabelWhenReady(r);
        const HHOOK hook = r->cbtHook;
        r->cbtHook = nullptr;
        UnhookWindowsHookEx(hook);
        return 0;
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs after the box's own handling of each message: at WM_INITDIALOG the box
// has laid itself out (on every system), so the check box goes under what it
// made; the check box reports its state by WM_COMMAND.
LRESULT CALLBACK CheckBoxHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (m->message == WM_INITDIALOG) {
      ClassicBox* r = RecordOfBox(m->hwnd);
      if (r && !r->initDone) {
        r->initDone = true;
        SetWindowSubclass(m->hwnd, EscapeGuardProc, kEscapeGuardId, 0);
        if (r->withCheckBox) AddClassicCheckBox(r);
        RelabelWhenReady(r);
      }
    } else if (m->message == WM_COMMAND && LOWORD(m->wParam) == kClassicCheckBoxId) {
      for (ClassicBox* r = tBoxes; r; r = r->older)
        if (r->box == m->hwnd && r->checkWindow) {
          r->checked = SendMessageW(r->checkWindow, BM_GETCHECK, 0, 0) == BST_CHECKED;
          break;
        }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// MessageBoxW with the record pushed for the time of the call.
int RunClassicBox(ClassicBox* record, HWND parent, const wchar_t* text, const wchar_t* caption, UINT style) {
  const DWORD thread = GetCurrentThreadId();
  record->older = tBoxes;
  tBoxes = record;
  record->cbtHook = SetWindowsHookExW(WH_CBT, MessageBoxButtonsHookProc, nullptr, thread);
  record->callHook = SetWindowsHookExW(WH_CALLWNDPROCRET, CheckBoxHookProc, nullptr, thread);
  const int answer = MessageBoxW(parent, text, caption, style);
  if (record->cbtHook) UnhookWindowsHookEx(record->cbtHook);
  if (record->callHook) UnhookWindowsHookEx(record->callHook);
  record->cbtHook = record->callHook = nullptr;
  if (record->checkWindow && IsWindow(record->checkWindow)) DestroyWindow(record->checkWindow);
  record->checkWindow = nullptr;
  // Records leave in the order they came: a nested box has returned before
  // the box it was opened from.
  tBoxes = record->older;
  return answer;
}

// --- Task dialogs ---

int RunTaskDialog(TASKDIALOGCONFIG* config, bool* verification, bool* shown) {
  *shown = false;
  const lmessage_detail::TaskDialogIndirectFn taskDialog = lmessage_detail::TaskDialogEntry();
  if (!taskDialog) return 0;
  int pressed = 0;
  BOOL ticked = FALSE;
  const HRESULT hr = taskDialog(config, &pressed, nullptr, verification ? &ticked : nullptr);
  if (FAILED(hr)) return 0;
  if (verification) *verification = ticked != FALSE;
  *shown = true;
  return pressed;
}

void InitTaskDialog(TASKDIALOGCONFIG* config, HWND parent, const wchar_t* text, const wchar_t* caption,
                    const TASKDIALOG_BUTTON* buttons, int count, PCWSTR icon, UINT style, int defaultButton) {
  *config = TASKDIALOGCONFIG();
  config->cbSize = sizeof *config;
  config->hwndParent = parent;
  config->hInstance = GetModuleHandleW(nullptr);
  config->dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  // The bit of MB_OKCANCEL (also in MB_YESNOCANCEL): Escape and the close box
  // answer IDCANCEL.
  if (style & 1) config->dwFlags |= TDF_ALLOW_DIALOG_CANCELLATION;
  config->pszWindowTitle = caption;
  config->pszMainIcon = icon;
  config->pszContent = text;
  config->cButtons = static_cast<UINT>(count);
  config->pButtons = buttons;
  config->nDefaultButton = defaultButton;
  config->pfCallback = TaskDialogCreatedCallback;
}

void PressAlt(bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_MENU;
  input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (up ? KEYEVENTF_KEYUP : 0);
  SendInput(1, &input, sizeof input);
}

// A window without owner comes up behind the active program's: it is shown
// and brought to the front, with the Alt key down so that the system lets the
// foreground change.
void ForceToForeground(HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  if (GetForegroundWindow() == window) return;
  const bool altDown = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
  if (!altDown) PressAlt(false);
  SetForegroundWindow(window);
  if (!altDown) PressAlt(true);
}

struct ButtonRects {
  RECT* rects = nullptr;
  int count = 0;
  int capacity = 0;
  bool failed = false;
};

BOOL CALLBACK CollectButtonRect(HWND child, LPARAM lParam) {
  auto* list = reinterpret_cast<ButtonRects*>(lParam);
  wchar_t name[16] = {};
  if (GetClassNameW(child, name, 16) <= 0 || _wcsicmp(name, L"Button") != 0) return TRUE;
  if (list->count == list->capacity) {
    const int needed = list->count + 1;
    const int capacity = list->capacity * 2 > needed ? list->capacity * 2 : needed;
    RECT* grown = new (std::nothrow) RECT[capacity];
    if (!grown) {
      list->failed = true;
      return FALSE;
    }
    for (int i = 0; i < list->count; ++i) grown[i] = list->rects[i];
    delete[] list->rects;
    list->rects = grown;
    list->capacity = capacity;
  }
  GetWindowRect(child, &list->rects[list->count++]);
  return TRUE;
}

// The top of the dialog's chain: owners under Wine, parents elsewhere.
HWND ReferenceWindow(HWND dialog) {
  const bool wine = IsRunningUnderWine();
  HWND window = dialog;
  for (int guard = 0; guard < 64; ++guard) {
    const HWND up = wine ? GetWindow(window, GW_OWNER) : GetParent(window);
    if (!up) break;
    window = up;
  }
  return window;
}

// The clicked button of a classic box answers its own id; the captions are
// set on the box's buttons by id.
void BoxButtons(TASKDIALOG_BUTTON* out, int id, const wchar_t* caption) {
  out->nButtonID = id;
  out->pszButtonText = caption;
}

int OkMessage(HWND parent, const wchar_t* text, const wchar_t* caption, PCWSTR icon, UINT style) {
  // With the switch off, and wherever task dialogs are missing, the system's
  // own box: its one OK button needs no relabelling, and the Escape bit that
  // the task dialog is given would add a Cancel button to a classic box.
  if (!TaskDialogSwitchOn() || !GetTaskDialogIndirect()) return MessageBoxW(parent, text, caption, style);
  TASKDIALOG_BUTTON ok;
  BoxButtons(&ok, IDOK, L"OK");
  return ShowChoiceMessage(parent, text, caption, &ok, 1, icon, style | MB_OKCANCEL, 0);
}

}  // namespace

namespace lmessage_detail {

TaskDialogIndirectFn TaskDialogEntry() { return gTaskDialogMissing > 0 ? nullptr : LookUpTaskDialog(); }

bool ComputeUnderCursorPlacement(const RECT& dialog, const RECT* buttons, int count, int twoCharsWidth, POINT cursor,
                                 const RECT& reference, bool wine, RECT* placed) {
  POINT anchor = {0, 0};
  if (count == 1) {
    anchor.x = buttons[0].right - twoCharsWidth;
    anchor.y = (buttons[0].top + buttons[0].bottom) / 2;
  } else if (count >= 2) {
    anchor.x = (buttons[0].right + buttons[1].left) / 2;
    anchor.y = (buttons[0].top + buttons[0].bottom) / 2;
  }
  RECT moved = dialog;
  OffsetRect(&moved, cursor.x - anchor.x, cursor.y - anchor.y);
  if (moved.left >= reference.left && moved.top >= reference.top && moved.right <= reference.right &&
      moved.bottom <= reference.bottom) {
    *placed = moved;
    return true;
  }
  if (!wine) return false;
  const int width = dialog.right - dialog.left, height = dialog.bottom - dialog.top;
  placed->left = reference.left + (reference.right - reference.left - width) / 2;
  placed->top = reference.top + (reference.bottom - reference.top - height) / 2;
  placed->right = placed->left + width;
  placed->bottom = placed->top + height;
  return true;
}

bool TaskDialogCheckBoxWorks() { return !IsRunningUnderWine(); }

}  // namespace lmessage_detail

bool GetTaskDialogIndirect() { return lmessage_detail::TaskDialogEntry() != nullptr; }

LTaskDialogMissingOverride::LTaskDialogMissingOverride() { ++gTaskDialogMissing; }
LTaskDialogMissingOverride::~LTaskDialogMissingOverride() { --gTaskDialogMissing; }

LRelabelResult ComputeRelabelGeometry(const LRelabelInput& in) {
  LRelabelResult out = {};
  bool overflow = false;
  int widest = 0;
  for (int i = 0; i < in.buttonCount; ++i) {
    if (in.captionWidths[i] > in.buttonWidths[i]) overflow = true;
    if (in.captionWidths[i] > widest) widest = in.captionWidths[i];
  }
  if (!overflow || in.buttonCount <= 0) return out;
  out.moved = true;
  out.buttonWidth = widest + 12;
  const int total = (out.buttonWidth + 8) * in.buttonCount;
  out.firstX = in.clientWidth - total + 3;
  if (out.firstX < 0) {
    out.resizeBox = true;
    out.boxWidth = total + 7;
    out.boxHeight = in.buttonHeights[0] + in.clientHeight + 5;
    out.firstX = 5;
  }
  return out;
}

void RelabelMessageBoxButtons(HWND box, const LButtonCaption* captions, int count, bool checkBoxRoom) {
  if (!box || !captions || count <= 0) return;
  constexpr int kMost = 8;
  HWND buttons[kMost];
  int captionWidths[kMost], buttonWidths[kMost], buttonHeights[kMost];
  int found = 0;
  for (int i = 0; i < count && found < kMost; ++i) {
    const HWND button = GetDlgItem(box, captions[i].id);
    if (!button) continue;
    const wchar_t* caption = captions[i].caption ? captions[i].caption : L"";
    SetWindowTextW(button, caption);
    // Measured in the button's own font, which is what it is drawn in.
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    TextHeightAndWidth(box, font, caption, &captionWidths[found]);
    RECT rect = {};
    GetWindowRect(button, &rect);
    buttons[found] = button;
    buttonWidths[found] = rect.right - rect.left;
    buttonHeights[found] = rect.bottom - rect.top;
    ++found;
  }
  RECT client = {};
  GetClientRect(box, &client);
  const LRelabelInput input = {client.right, client.bottom, found,       captionWidths,
                               buttonWidths, buttonHeights, checkBoxRoom};
  const LRelabelResult geometry = ComputeRelabelGeometry(input);
  if (!geometry.moved) return;
  if (geometry.resizeBox) {
    SetWindowPos(box, nullptr, 0, 0, geometry.boxWidth, geometry.boxHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const int below = checkBoxRoom ? kCheckBoxRoom : 0;
  int x = geometry.firstX;
  for (int i = 0; i < found; ++i) {
    MoveWindow(buttons[i], x, client.bottom - below - buttonHeights[i] - 12, geometry.buttonWidth, buttonHeights[i],
               TRUE);
    x += geometry.buttonWidth + 8;
  }
}

int ShowChoiceMessage(HWND parent, const wchar_t* text, const wchar_t* caption, const TASKDIALOG_BUTTON* buttons,
                      int count, PCWSTR icon, UINT style, int defaultButton) {
  TASKDIALOGCONFIG config;
  InitTaskDialog(&config, parent, text, caption, buttons, count, icon, style, defaultButton);
  bool shown = false;
  const int pressed = RunTaskDialog(&config, nullptr, &shown);
  if (shown) return pressed;
  // No task dialogs (or the call failed): the system's box, relabelled. Its
  // buttons come in the order of the lists here, so the default button is
  // kept by its place (a question whose safe answer is the second button
  // must not take the first on Return).
  if (!(style & MB_DEFMASK)) {
    for (int i = 1; i < count && i < 4; ++i)
      if (buttons[i].nButtonID == defaultButton) style |= static_cast<UINT>(i) * MB_DEFBUTTON2;
  }
  ClassicBox record;
  record.buttons = buttons;
  record.count = count;
  return RunClassicBox(&record, parent, text, caption, style);
}

int ShowChoiceMessageWithCheckBox(HWND parent, const wchar_t* text, const wchar_t* caption, const wchar_t* checkText,
                                  bool* checked, const TASKDIALOG_BUTTON* buttons, int count, UINT style) {
  bool state = checked && *checked;
  TASKDIALOGCONFIG config;
  InitTaskDialog(&config, parent, text, caption, buttons, count, TD_INFORMATION_ICON, style, 0);
  config.pszVerificationText = checkText;
  if (state) config.dwFlags |= TDF_VERIFICATION_FLAG_CHECKED;
  if (!TaskDialogSwitchOn()) config.pfCallback = nullptr;
  bool shown = false;
  // Wine's task dialog lays its check box out with no height, so it could
  // not be ticked: there the question is the classic box with our own.
  int pressed = lmessage_detail::TaskDialogCheckBoxWorks() ? RunTaskDialog(&config, &state, &shown) : 0;
  if (!shown) {
    ClassicBox record;
    record.buttons = buttons;
    record.count = count;
    record.withCheckBox = true;
    record.checkText = checkText ? checkText : L"";
    record.checked = state;
    // A short text is padded so that the box is wide enough for the check
    // box's text as well.
    wchar_t* padded = nullptr;
    const wchar_t* message = text ? text : L"";
    const size_t length = wcslen(message);
    if (length < kPaddedLength) {
      padded = new (std::nothrow) wchar_t[kPaddedLength + 1];
      if (padded) {
        _snwprintf(padded, kPaddedLength + 1, L"%s%*c", message, static_cast<int>(kPaddedLength - length), L' ');
        padded[kPaddedLength] = 0;
        message = padded;
      }
    }
    pressed = RunClassicBox(&record, parent, message, caption, style);
    delete[] padded;
    state = record.checked;
  }
  if (checked) *checked = state;
  return pressed;
}

int ShowInfoMessage(HWND parent, const wchar_t* text, const wchar_t* caption) {
  return OkMessage(parent, text, caption, TD_INFORMATION_ICON, MB_ICONINFORMATION);
}

int ShowWarningMessage(HWND parent, const wchar_t* text, const wchar_t* caption) {
  return OkMessage(parent, text, caption, TD_WARNING_ICON, MB_ICONWARNING);
}

int ShowErrorMessage(HWND parent, const wchar_t* text, const wchar_t* caption) {
  return OkMessage(parent, text, caption, TD_ERROR_ICON, MB_TASKMODAL | MB_ICONERROR);
}

int AskSaveProject(HWND parent) {
  TASKDIALOG_BUTTON buttons[3];
  BoxButtons(&buttons[0], IDYES, L"Save");
  BoxButtons(&buttons[1], IDNO, L"Discard");
  BoxButtons(&buttons[2], IDCANCEL, L"Cancel");
  return ShowChoiceMessage(parent, L"Do you want to save current project?", L"Unsaved project", buttons, 3,
                           TD_INFORMATION_ICON, MB_ICONQUESTION | MB_YESNOCANCEL, 0);
}

bool ShowYesNoQuestion(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                       const wchar_t* noCaption) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDYES, yesCaption);
  BoxButtons(&buttons[1], IDNO, noCaption);
  return ShowChoiceMessage(parent, text, caption, buttons, 2, TD_INFORMATION_ICON, MB_ICONQUESTION | MB_YESNO, 0) ==
         IDYES;
}

bool ShowYesNoWarning(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                      const wchar_t* noCaption) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDYES, yesCaption);
  BoxButtons(&buttons[1], IDNO, noCaption);
  return ShowChoiceMessage(parent, text, caption, buttons, 2, TD_WARNING_ICON, MB_ICONWARNING | MB_YESNO, 0) == IDYES;
}

bool AskOverwriteImageSequence(HWND parent) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDYES, L"Continue");
  BoxButtons(&buttons[1], IDNO, L"Cancel");
  return ShowChoiceMessage(parent,
                           L"The destination folder is not empty. Saving an image sequence to this folder may "
                           L"overwrite existing files. Continue?",
                           L"Kestrova Animation Software", buttons, 2, TD_WARNING_ICON, MB_ICONWARNING | MB_YESNO,
                           IDNO) == IDYES;
}

bool AskTwoChoices(const wchar_t* firstCaption, const wchar_t* secondCaption, HWND parent, const wchar_t* text,
                   const wchar_t* caption) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDOK, firstCaption);
  BoxButtons(&buttons[1], IDCANCEL, secondCaption);
  return ShowChoiceMessage(parent, text, caption, buttons, 2, TD_INFORMATION_ICON, MB_ICONQUESTION | MB_OKCANCEL, 0) ==
         IDOK;
}

bool AskExitSetup(const wchar_t* secondCaption, HWND parent, const wchar_t* text) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDOK, L"Don't Install");
  BoxButtons(&buttons[1], IDCANCEL, secondCaption);
  return ShowChoiceMessage(parent, text, L"Exit Setup", buttons, 2, TD_INFORMATION_ICON, MB_ICONQUESTION | MB_OKCANCEL,
                           IDCANCEL) == IDOK;
}

int ShowMessageOneButton(const wchar_t* buttonCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                         PCWSTR icon, UINT style) {
  TASKDIALOG_BUTTON button;
  BoxButtons(&button, IDOK, buttonCaption);
  return ShowChoiceMessage(parent, text, caption, &button, 1, icon, style, 0);
}

int AskYesNoCancelWithCheckBox(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                               const wchar_t* checkText, bool* checked, const wchar_t* noCaption) {
  TASKDIALOG_BUTTON buttons[3];
  BoxButtons(&buttons[0], IDYES, yesCaption);
  BoxButtons(&buttons[1], IDNO, noCaption);
  BoxButtons(&buttons[2], IDCANCEL, L"Cancel");
  return ShowChoiceMessageWithCheckBox(parent, text, caption, checkText, checked, buttons, 3,
                                       MB_ICONQUESTION | MB_YESNOCANCEL);
}

bool AskYesNoCustom(const wchar_t* yesCaption, HWND parent, const wchar_t* text, const wchar_t* caption,
                    const wchar_t* checkText, bool* checked, const wchar_t* noCaption) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDYES, yesCaption);
  BoxButtons(&buttons[1], IDNO, noCaption);
  return ShowChoiceMessageWithCheckBox(parent, text, caption, checkText, checked, buttons, 2,
                                       MB_ICONQUESTION | MB_YESNO) == IDYES;
}

bool AskYesNoTopmost(const wchar_t* yesCaption, const wchar_t* text, const wchar_t* caption, const wchar_t* noCaption) {
  TASKDIALOG_BUTTON buttons[2];
  BoxButtons(&buttons[0], IDYES, yesCaption);
  BoxButtons(&buttons[1], IDNO, noCaption);
  ClassicBox record;
  record.buttons = buttons;
  record.count = 2;
  return RunClassicBox(&record, nullptr, text, caption,
                       MB_TOPMOST | MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONQUESTION | MB_YESNO) == IDYES;
}

HRESULT CALLBACK TaskDialogCreatedCallback(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification != TDN_CREATED) return S_OK;
  if (!GetWindow(window, GW_OWNER)) ForceToForeground(window);
  if (TaskDialogSwitchOn()) PlaceDialogUnderCursor(window);
  return S_OK;
}

void PlaceDialogUnderCursor(HWND dialog) {
  if (!dialog) return;
  ButtonRects list;
  EnumChildWindows(dialog, CollectButtonRect, reinterpret_cast<LPARAM>(&list));
  RECT rect = {}, reference = {};
  GetWindowRect(dialog, &rect);
  GetWindowRect(ReferenceWindow(dialog), &reference);
  POINT cursor = {};
  GetCursorPos(&cursor);
  int twoChars = CharsToPixelsX(dialog, 2);
  if (twoChars <= 0) twoChars = 2 * LOWORD(GetDialogBaseUnits());
  RECT placed = {};
  const int count = list.failed ? 0 : list.count;
  if (lmessage_detail::ComputeUnderCursorPlacement(rect, list.rects, count, twoChars, cursor, reference,
                                                   IsRunningUnderWine(), &placed)) {
    MoveWindow(dialog, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top, FALSE);
  }
  delete[] list.rects;
}
