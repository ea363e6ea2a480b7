/*
 * Shows a message with a list of choices and gives back the id of the one picked, or -1 when there
 * is none. Show decides between two forms: the system task dialog, where the choices are command
 * links, and a form built from plain controls, where they are radio buttons confirmed by OK. Both
 * read the same fields and write the tick back to checkBoxState. In the second form OnInitDialog
 * makes the controls, BuildLayout describes their rows, and LayoutContent fits the text heights
 * again for each new size.
 */
#include "ui/window/LMessageDialog.h"

#include <commctrl.h>

#include <cwchar>
#include <new>

#include "gen/LSystemInfo.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/window/LMessageBoxes.h"

namespace {

// One id ties together the control made in OnInitDialog, its row in BuildLayout and the height
// refitted in LayoutContent, so all three must use the same number. With at most 100 choices the
// radio buttons stay within 200 to 299 and the notes within 300 to 399, clear of each other and of
// the separator.
enum : int {
  kMainInstructionId = 101,
  kContentId = 102,
  kCheckBoxId = 104,
  kFirstRadioId = 200,
  kFirstNoteId = 300,
  kSeparatorId = 583,
};
// Room for the choices' ids: radio buttons 200 + i and notes 300 + i.
constexpr int kMostChoices = 100;
// Holds one command link's caption, line break, note and terminator together, so longer text is
// cut after 519 units.
constexpr int kButtonTextUnits = 520;

bool HasText(const wchar_t* text) { return text && text[0]; }

// Height of a text word-wrapped to the width, in the font.
int WrappedHeight(HWND window, HFONT font, const wchar_t* text, int width) {
  if (!HasText(text) || width <= 0) return 0;
  const HDC dc = GetDC(window);
  if (!dc) return 0;
  // A fresh DC carries the system font, so the control's own font has to be selected or the
  // measured height would not match what is drawn. The old one goes back before the DC is
  // released.
  const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  RECT rect = {0, 0, width, 0};
  // DT_CALCRECT draws nothing and only grows the rectangle to the wrapped height; DT_NOPREFIX
  // measures an ampersand as an ordinary character.
  DrawTextW(dc, text, -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return rect.bottom;
}

// Width of the text as one unwrapped line; empty text or a missing DC counts as 0.
int MessageLineWidth(HWND window, HFONT font, const wchar_t* text) {
  if (!HasText(text)) return 0;
  const HDC dc = GetDC(window);
  if (!dc) return 0;
  const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

// The window keeps ownership of this font, so callers must not delete it. Null means the window
// uses the system font.
HFONT DialogFont(HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); }

// The dialog font one pixel larger and bold.
HFONT MakeBoldFont(HWND window) {
  LOGFONTW font = {};
  const HFONT base = DialogFont(window);
  if (!base || !GetObjectW(base, sizeof font, &font)) return nullptr;
  // LOGFONT heights may be negative (character height) or positive (cell height), so the step goes
  // away from zero: -12 becomes -13 and 16 becomes 17.
  font.lfHeight += font.lfHeight < 0 ? -1 : 1;
  font.lfWeight = FW_BOLD;
  return CreateFontIndirectW(&font);
}

// WM_SIZE carries the client width and height in the two halves of lParam. A minimised window
// reports no useful size, so the layout is left as it was.
INT_PTR RelayoutOnSize(LWindow* window, const LMessageParams* params, INT_PTR*) {
  if (params->wParam != SIZE_MINIMIZED)
    static_cast<LDialog*>(window)->LayoutContent(0, 0, LOWORD(params->lParam), HIWORD(params->lParam));
  return 0;
}

}  // namespace

// Only the pointers are kept, so the texts and the choices must outlive the dialog. The choice
// list ends at the first entry whose id is zero or less, which means real choices need positive
// ids; those past the limit are ignored.
LMessageDialog::LMessageDialog(HWND parent, const wchar_t* title, const wchar_t* mainInstruction,
                               const wchar_t* content, const LMessageChoice* choices, int defaultChoiceId)
    : parent_(parent),
      title_(title),
      mainInstruction_(mainInstruction),
      content_(content),
      choices_(choices),
      defaultChoiceId_(defaultChoiceId) {
  while (choices_ && choices_[choiceCount_].id > 0 && choiceCount_ < kMostChoices) ++choiceCount_;
  wcscpy(checkBoxText, L"Show this dialog again");
}

LMessageDialog::~LMessageDialog() {
  if (boldFont_) DeleteObject(boldFont_);
}

// Both forms call this once their window exists: the task dialog through TDN_CREATED, the template
// form at the end of OnInitDialog, when controls and layout are in place.
void LMessageDialog::OnCreated(HWND window) { (void)window; }

int LMessageDialog::Show() {
  // This changes the field itself, so both forms then see no Cancel button, and so does a later
  // Show.
  if (!allowCancel) showCancelButton = false;
  // A check box needs the template form where the task dialog's own cannot
  // be ticked (Wine).
  taskDialogUsed = GetTaskDialogIndirect() && (!showCheckBox || lmessage_detail::TaskDialogCheckBoxWorks());
  return taskDialogUsed ? ShowTaskDialog() : ShowTemplateForm();
}

// Answers -1 for a missing entry point, lack of memory, a failed call or a cancel alike. The
// config only points at the buttons and their texts, so both arrays must live until the call
// returns.
int LMessageDialog::ShowTaskDialog() {
  const lmessage_detail::TaskDialogIndirectFn taskDialog = lmessage_detail::TaskDialogEntry();
  if (!taskDialog) return -1;
  const int count = choiceCount_;
  TASKDIALOG_BUTTON* buttons = new (std::nothrow) TASKDIALOG_BUTTON[count > 0 ? count : 1];
  wchar_t(*texts)[kButtonTextUnits] = new (std::nothrow) wchar_t[count > 0 ? count : 1][kButtonTextUnits];
  if (!buttons || !texts) {
    delete[] buttons;
    delete[] texts;
    return -1;
  }
  // A task dialog shows the line after a break as the command link's note;
  // Wine's shows it as part of the caption, so there the notes stay out.
  const bool notes = !IsRunningUnderWine();
  for (int i = 0; i < count; ++i) {
    const LMessageChoice& choice = choices_[i];
    const wchar_t* caption = choice.caption ? choice.caption : L"";
    if (notes && HasText(choice.note))
      _snwprintf(texts[i], kButtonTextUnits, L"%s\n%s", caption, choice.note);
    else
      _snwprintf(texts[i], kButtonTextUnits, L"%s", caption);
    // _snwprintf writes no terminator when the text fills the buffer, so the last unit is set by
    // hand.
    texts[i][kButtonTextUnits - 1] = 0;
    // The button carries the choice's own id, so the answer needs no translation back.
    buttons[i].nButtonID = choice.id;
    buttons[i].pszButtonText = texts[i];
  }
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  config.hwndParent = parent_;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_USE_COMMAND_LINKS;
  if (allowCancel) config.dwFlags |= TDF_ALLOW_DIALOG_CANCELLATION;
  if (checkBoxState) config.dwFlags |= TDF_VERIFICATION_FLAG_CHECKED;
  if (showCheckBox) {
    config.dwFlags |= TDF_EXPAND_FOOTER_AREA;
    config.pszVerificationText = checkBoxText;
  }
  // A Close button takes precedence over Cancel when both are asked for.
  config.dwCommonButtons = closeButton ? TDCBF_CLOSE_BUTTON : showCancelButton ? TDCBF_CANCEL_BUTTON : 0;
  config.pszWindowTitle = title_;
  config.pszMainInstruction = mainInstruction_;
  config.pszContent = content_;
  config.cButtons = static_cast<UINT>(count);
  config.pButtons = buttons;
  config.nDefaultButton = defaultChoiceId_;
  // The width is wanted in dialog units, four to an average character: 60 characters give 240.
  // Zero lets the task dialog pick its own width.
  config.cxWidth = static_cast<UINT>(widthChars > 0 ? widthChars * 4 : 0);
  config.pfCallback = &LMessageDialog::TaskDialogCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
  int chosen = -1;
  BOOL ticked = checkBoxState ? TRUE : FALSE;
  const HRESULT hr = taskDialog(&config, &chosen, nullptr, &ticked);
  delete[] buttons;
  delete[] texts;
  if (FAILED(hr)) return -1;
  // Stored before the answer is examined, so the tick is kept even when the user cancels. A failed
  // call leaves it unchanged.
  checkBoxState = ticked != FALSE;
  // Escape and the close box answer IDCANCEL as the Cancel button does, so a choice must not use
  // that id.
  if (chosen == IDCANCEL || chosen < 0) return -1;
  // The close button answers IDCLOSE, which is no choice of the list.
  if (closeButton && chosen == IDCLOSE && !IsChoiceId(IDCLOSE)) return -1;
  return chosen;
}

// A static callback, so the object arrives through lpCallbackData. S_OK for the other
// notifications lets a clicked button close the dialog.
HRESULT CALLBACK LMessageDialog::TaskDialogCallback(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  auto* dialog = reinterpret_cast<LMessageDialog*>(data);
  if (!dialog) return S_OK;
  switch (notification) {
    case TDN_CREATED: dialog->OnCreated(window); return S_OK;
    case TDN_HELP: dialog->OnHelp(); return S_FALSE;
    default: return S_OK;
  }
}

// Lets a choice use IDCLOSE as its own id and still be told apart from the plain close button.
bool LMessageDialog::IsChoiceId(int id) const {
  for (int i = 0; i < choiceCount_; ++i)
    if (choices_[i].id == id) return true;
  return false;
}

int LMessageDialog::ShowTemplateForm() {
  // Cleared first so that an answer from an earlier Show cannot come back.
  chosen_ = -1;
  const bool ok = widthChars != 0 && heightLines != 0
                      ? LDialog::RunModalTemplateChars(this, parent_, widthChars, heightLines)
                      : LDialog::RunModalTemplate(this, parent_);
  return ok ? chosen_ : -1;
}

// Starts from 278 dialog units less a margin of 7 on each side, about 264, and widens until the
// longest caption fits on one line. The other texts wrap, so they do not count here.
int LMessageDialog::MeasureContentWidth() {
  const HWND window = Window();
  int width = DlgUnitsToPixelsX(window, 278) - 2 * DlgUnitsToPixelsX(window, 7);
  const int indent = CharsToPixelsX(window, 1.29f);
  const HFONT font = DialogFont(window);
  for (int i = 0; i < choiceCount_; ++i) {
    const int wanted = DlgUnitsToPixelsX(window, 13) + MessageLineWidth(window, font, choices_[i].caption) + indent;
    if (wanted > width) width = wanted;
  }
  return width;
}

// Adds rows from top to bottom under the same conditions OnInitDialog uses to create the controls;
// change both together. The heights are first values for the given width.
void LMessageDialog::BuildLayout(int contentWidth) {
  const HWND window = Window();
  const int x7 = DlgUnitsToPixelsX(window, 7);
  const int y4 = DlgUnitsToPixelsY(window, 4);
  const int indent = CharsToPixelsX(window, 1.29f);
  const int noteIndent = indent + DlgUnitsToPixelsX(window, 13);
  const int narrowest = DlgUnitsToPixelsX(window, 40);
  LLayoutBoxSwitchable& root = RootBox();
  root.SetResponsiveMode(0);
  LLayoutBox* stack = root.SetMargins(this, x7, DlgUnitsToPixelsY(window, 7), x7, y4);
  if (!stack) return;
  // Texts take the whole width and their heights follow it (LayoutContent
  // measures them again at each width).
  const auto text = [&](int id, int height) {
    stack->AddControlRow(id, LLayoutItemSpec::Make(narrowest, height, 100, 0, 0, 0));
  };
  if (HasText(mainInstruction_)) {
    text(kMainInstructionId, WrappedHeight(window, boldFont_, mainInstruction_, contentWidth));
    stack->AddVerticalSpacer(2 * y4);
  }
  if (HasText(content_)) {
    text(kContentId, WrappedHeight(window, DialogFont(window), content_, contentWidth));
    stack->AddVerticalSpacer(y4);
  }
  const int radioHeight = DlgUnitsToPixelsY(window, 10);
  for (int i = 0; i < choiceCount_; ++i) {
    if (LLayoutBox* row = stack->AddHorizontalBoxRow(this)) {
      row->AddHorizontalGap(indent);
      row->AddControl(kFirstRadioId + i, LLayoutItemSpec::Make(narrowest, radioHeight, 100, 0, 0, 0));
    }
    if (HasText(choices_[i].note)) {
      if (LLayoutBox* row = stack->AddHorizontalBoxRow(this)) {
        row->AddHorizontalGap(noteIndent);
        // The note starts further in than its radio button, so it has that much less width to wrap
        // in.
        const int height = WrappedHeight(window, DialogFont(window), choices_[i].note, contentWidth - noteIndent);
        row->AddControl(kFirstNoteId + i, LLayoutItemSpec::Make(narrowest, height, 100, 0, 0, 0));
      }
    }
  }
  stack->AddVerticalSpacer(LinesToPixelsY(window, 0.36f));
  stack->AddControlRow(kSeparatorId, LLayoutItemSpec::Make(narrowest, DlgUnitsToPixelsY(window, 1), 100, 0, 0, 0));
  if (showCheckBox) {
    stack->AddVerticalSpacer(y4);
    stack->AddControlRow(kCheckBoxId, LLayoutItemSpec::Make(DlgUnitsToPixelsX(window, 120),
                                                            DlgUnitsToPixelsY(window, 10), 0, 0, 0, 0));
  }
  stack->Finish();
  root.Finish();
}

// The order matters: the bold font must exist before BuildLayout measures with it, and the
// controls are created in the order the Tab key follows.
void LMessageDialog::OnInitDialog() {
  // The template form keeps the system's colours.
  DisableDarkTheme(this);
  const HWND window = Window();
  SetTitle(title_ ? title_ : L"");
  if (HasText(mainInstruction_)) {
    AddStaticLabel(mainInstruction_, this, kMainInstructionId);
    boldFont_ = MakeBoldFont(window);
    if (boldFont_) DlgSetItemFont(this, kMainInstructionId, boldFont_);
  }
  if (HasText(content_)) AddStaticLabel(content_, this, kContentId);
  // The first choice is selected when no id matches the default; if several match, the last one
  // wins.
  int selected = 0;
  for (int i = 0; i < choiceCount_; ++i) {
    const LMessageChoice& choice = choices_[i];
    if (i == 0)
      AddGroupRadioButton(this, choice.caption ? choice.caption : L"", kFirstRadioId + i);
    else
      AddRadioButton(this, choice.caption ? choice.caption : L"", kFirstRadioId + i);
    if (HasText(choice.note)) AddStaticLabel(choice.note, this, kFirstNoteId + i);
    if (choice.id == defaultChoiceId_) selected = i;
  }
  // Ticks one button and clears the rest of the range. Three choices with the second as default
  // give the range 200 to 202 and tick 201.
  if (choiceCount_ > 0)
    CheckRadioButton(window, kFirstRadioId, kFirstRadioId + choiceCount_ - 1, kFirstRadioId + selected);
  AddEtchedFrame(this, kSeparatorId);
  if (showCheckBox) {
    if (const HWND box = AddCheckBox(this, checkBoxText, kCheckBoxId)) {
      // WS_GROUP starts a new group here, so the arrow keys moving among the radio buttons stop
      // before the check box.
      SetWindowLongPtrW(box, GWL_STYLE, GetWindowLongPtrW(box, GWL_STYLE) | WS_GROUP);
      DlgSetCheck(this, kCheckBoxId, checkBoxState);
    }
  }
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP;
  CreateChildControl(this, L"Button", L"OK", IDOK, button | BS_DEFPUSHBUTTON, 0);
  if (showCancelButton) CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, button, 0);
  // Without cancelling the close box is of no use.
  if (!allowCancel) ::EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

  const int contentWidth = MeasureContentWidth();
  BuildLayout(contentWidth);
  // Hooked in only after the rows exist, since the resizing below can already raise WM_SIZE.
  AddMessageHandler(Hooks(), WM_SIZE, &RelayoutOnSize);
  if (widthChars != 0 && heightLines != 0) {
    LayoutContent(0, 0, GetClientWidth(), GetClientHeight());
  } else {
    const int width = contentWidth + 2 * DlgUnitsToPixelsX(window, 7);
    RootBox().Measure();
    // The rows' height plus 14 and 7 units for the button row, the same amount LayoutContent takes
    // off again.
    const int height = RootBox().Spec().height + DlgUnitsToPixelsY(window, 14) + DlgUnitsToPixelsY(window, 7);
    SetClientSize(width, height);
    // Called directly as well, because setting a size the window already has raises no WM_SIZE.
    LayoutContent(0, 0, GetClientWidth(), GetClientHeight());
  }
  CentreOnParent();
  OnCreated(window);
  if (choiceCount_ > 0) FocusDlgItem(this, kFirstRadioId + selected);
}

// Wrapped heights depend on the width, so they are renewed before the base class places the rows.
// Texts without a row are skipped by the lookup. The buttons are placed last, against the full
// height.
void LMessageDialog::LayoutContent(int x, int y, int width, int height) {
  const HWND window = Window();
  if (!window) return;
  const int contentWidth = width - 2 * DlgUnitsToPixelsX(window, 7);
  const int noteWidth = contentWidth - CharsToPixelsX(window, 1.29f) - DlgUnitsToPixelsX(window, 13);
  LLayoutBoxSwitchable& root = RootBox();
  const auto fit = [&](int id, HFONT font, const wchar_t* text, int textWidth) {
    if (LLayoutItem* item = root.FindById(id)) item->Spec().height = WrappedHeight(window, font, text, textWidth);
  };
  fit(kMainInstructionId, boldFont_, mainInstruction_, contentWidth);
  fit(kContentId, DialogFont(window), content_, contentWidth);
  for (int i = 0; i < choiceCount_; ++i) fit(kFirstNoteId + i, DialogFont(window), choices_[i].note, noteWidth);
  const int buttonRow = DlgUnitsToPixelsY(window, 14) + DlgUnitsToPixelsY(window, 7);
  // A window lower than the button row leaves the rows a height of 0 rather than a negative one.
  LDialog::LayoutContent(x, y, width, height > buttonRow ? height - buttonRow : 0);
  LayoutDialogButtons(this, x, y, width, height);
}

// Without a window or check box the earlier state stays.
void LMessageDialog::ReadCheckBox() {
  if (showCheckBox && Window() && GetDlgItem(Window(), kCheckBoxId)) checkBoxState = DlgGetCheck(this, kCheckBoxId);
}

// Turns the ticked button's position back into the choice's id. With no choices chosen_ stays -1,
// so Show answers -1 even after OK.
bool LMessageDialog::OnOK() {
  for (int i = 0; i < choiceCount_; ++i) {
    if (IsDlgButtonChecked(Window(), kFirstRadioId + i) == BST_CHECKED) {
      chosen_ = choices_[i].id;
      break;
    }
  }
  ReadCheckBox();
  return true;
}

// Refuses while cancelling is not allowed. Otherwise the tick is kept, as in the task dialog, and
// chosen_ is left at -1.
bool LMessageDialog::OnCancel() {
  if (!allowCancel) return false;
  ReadCheckBox();
  return true;
}

// Shows nothing and leaves the chosen list untouched, so callers must handle the unavailable
// answer.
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

// Answers the same way, without writing to the folder buffer.
int ShowFolderItemDialog(HWND owner, wchar_t* folder260, const wchar_t* title, UINT options,
                         const wchar_t* buttonText) {
  (void)owner;
  (void)folder260;
  (void)title;
  (void)options;
  (void)buttonText;
  return L_ITEM_DIALOG_UNAVAILABLE;
}
