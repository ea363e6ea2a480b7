// The Vimeo page of the export wizard: presets, frame rates, texts, privacy
// and the sign-out button; the sign-in when it is accepted.
#include "ANVimeoSettingsPage.h"

#include <commctrl.h>

#include <cwchar>

#include "ANExportSettings.h"
#include "gen/LCancelCheck.h"
#include "gen/LNumbers.h"
#include "gen/LTextFormat.h"
#include "net/LVimeoUpload.h"
#include "product/LHelpLinks.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LProgressDialog.h"

namespace {

// FillLists adds these entries in this order and Validate turns the list position back into an
// index here. The widths must rise, because VimeoAutoFormat stops at the first preset that is
// wider than the source. The text is also what the settings store, so a renamed preset is no
// longer found there and the first list entry is selected instead.
const ANVimeoPreset kPresets[] = {
    {L"4:3 Standard Definition", 640, 480, 512, 64},
    {L"16:9 Standard Definition", 640, 360, 512, 64},
    {L"720p High Definition", 1280, 720, 1024, 64},
    {L"1080p High Definition", 1920, 1080, 2048, 64},
    {L"2k High Definition", 2560, 1440, 2048, 64},
    {L"4k Ultra High Definition", 3840, 2160, 4096, 64},
    {L"DCI 4k Ultra High Definition", 4096, 2160, 4096, 64},
};
constexpr int kPresetCount = int(sizeof kPresets / sizeof kPresets[0]);

// Positions count here too: Validate falls back to index 4, which is 30fps, so an entry put before
// it changes that fallback. FillLists looks 30 up by its value and needs it to stay in the table.
const ANVimeoFrameRate kRates[] = {
    {L"23.98fps", 23.98}, {L"24fps", 24}, {L"25fps", 25}, {L"29.97fps", 29.97},
    {L"30fps", 30},       {L"50fps", 50}, {L"59.94fps", 59.94}, {L"60fps", 60},
};
constexpr int kRateCount = int(sizeof kRates / sizeof kRates[0]);

// The index of a text is the value kept in vimeoPrivacy, so the order is part of the stored
// settings and kPasswordPrivacy has to stay the index of the password entry.
const wchar_t* const kPrivacyTexts[] = {L"Anyone", L"Only me", L"People I follow", L"People with the password"};
constexpr int kPasswordPrivacy = 3;

// The program's runner: the sign-in in a progress window "Sign in".
struct SignInTask {
  // Stays false unless VimeoSignIn sets it, so a run that ends early counts as not signed in.
  bool signedIn = false;
  int Run(LCancelCheck& check) { return VimeoSignIn(check, &signedIn); }
};

// The result of RunTaskWithProgress is ignored on purpose of the flag: only signedIn tells whether
// the user may go on.
bool SignInInProgressWindow(HWND owner) {
  SignInTask task;
  RunTaskWithProgress(owner, L"Sign in", task);
  return task.signedIn;
}

// Never null, since SetVimeoSignInRunner puts the default back for a null runner; Validate calls
// it without a test.
ANVimeoSignInRunner g_signIn = SignInInProgressWindow;

// Window class names ignore case, hence _wcsicmp. A null window, as GetFocus may return, answers
// false.
bool IsEditControl(HWND window) {
  wchar_t name[32] = {};
  return window && GetClassNameW(window, name, 32) && _wcsicmp(name, L"Edit") == 0;
}

}  // namespace

const ANVimeoPreset* VimeoPresets(int* count) {
  *count = kPresetCount;
  return kPresets;
}

const ANVimeoFrameRate* VimeoFrameRates(int* count) {
  *count = kRateCount;
  return kRates;
}

// Only a practically exact match counts. 29.97 is found at index 3, but a rate computed as
// 30000/1001 (29.97003) is not and gives -1.
int VimeoFrameRateIndex(double rate) {
  for (int i = 0; i < kRateCount; i++)
    if (NearlyEqualDouble(kRates[i].rate, rate)) return i;
  return -1;
}

// The larger side decides, so portrait and landscape get the same rate: 1920 x 1080 and 1080 x
// 1920 both pass the 1920 preset, stop at 2560 and get 2048. 1600 x 900 stops at 1920 and gets
// 1024. The size is returned as it came in, and the text is null because this format is no entry
// of the table.
ANVimeoPreset VimeoAutoFormat(int32_t sourceWidth, int32_t sourceHeight) {
  const int32_t larger = sourceWidth > sourceHeight ? sourceWidth : sourceHeight;
  int32_t kbps = 512;
  for (const ANVimeoPreset& preset : kPresets) {
    // Stopping here instead of searching on is right only while the widths in kPresets rise.
    if (preset.width > larger) break;
    kbps = preset.videoKbps;
  }
  return ANVimeoPreset{nullptr, sourceWidth, sourceHeight, kbps, 64};
}

// Only the blank itself is trimmed and paired; tabs and line breaks stay. Pairs do not collapse
// fully: "a", three blanks, "b" keeps two blanks, because the first pair becomes one and the third
// stands alone. A null text gives an empty result. The cleaned text is left in out even when the
// answer is false, and exactly 5000 units still pass.
bool CleanVimeoDescription(const wchar_t* text, LString* out) {
  out->Assign(L"");
  const wchar_t* start = text ? text : L"";
  while (*start == L' ') start++;
  const wchar_t* end = start + wcslen(start);
  while (end > start && end[-1] == L' ') end--;
  for (const wchar_t* c = start; c < end; c++) {
    out->AppendChar(*c);
    // This step and the loop's own step together pass both blanks, so the next pair is looked for
    // after them.
    if (*c == L' ' && c + 1 < end && c[1] == L' ') c++;  // a pair becomes one
  }
  return out->length <= AN_VIMEO_MAX_DESCRIPTION;
}

void SetVimeoSignInRunner(ANVimeoSignInRunner runner) { g_signIn = runner ? runner : SignInInProgressWindow; }

// A size counts only as a whole: 1920 x 0 is stored as 0 x 0, so no half-known size reaches the
// format list or VimeoAutoFormat. A negative rate becomes 0, which means unknown.
VimeoSettingsPage::VimeoSettingsPage(ANExportSettings* settings, int32_t sourceWidth, int32_t sourceHeight,
                                     double sourceRate)
    : settings_(settings),
      sourceWidth_(sourceWidth > 0 && sourceHeight > 0 ? sourceWidth : 0),
      sourceHeight_(sourceWidth > 0 && sourceHeight > 0 ? sourceHeight : 0),
      sourceRate_(sourceRate > 0 ? sourceRate : 0) {}

VimeoSettingsPage::~VimeoSettingsPage() = default;

// Has to run before FillLists and ShowPassword, which send messages to these controls.
void VimeoSettingsPage::MakeControls() {
  // Made row by row: the keyboard goes through them in this order.
  const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  AddStaticLabel(L"Format: ", this, AN_VIMEO_FORMAT_LABEL);
  AddComboBox(this, AN_VIMEO_FORMAT);
  AddOwnerDrawIconButton(this, AN_VIMEO_HELP_FORMAT);
  AddStaticLabel(L"Frame Rate:", this, AN_VIMEO_RATE_LABEL);
  AddComboBox(this, AN_VIMEO_RATE);
  AddOwnerDrawIconButton(this, AN_VIMEO_HELP_RATE);
  AddStaticLabel(L"Title (optional):", this, AN_VIMEO_TITLE_LABEL);
  AddEdit(LStylePair{edit, WS_EX_CLIENTEDGE}, this, AN_VIMEO_TITLE);
  AddStaticLabel(L"Description (optional):", this, AN_VIMEO_DESCRIPTION_LABEL);
  // ES_WANTRETURN makes Enter start a new line in the description instead of pressing the dialog's
  // default button.
  AddEdit(LStylePair{WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                     WS_EX_CLIENTEDGE},
          this, AN_VIMEO_DESCRIPTION);
  AddStaticLabel(L"Privacy Mode:", this, AN_VIMEO_PRIVACY_LABEL);
  AddComboBox(this, AN_VIMEO_PRIVACY);
  AddStaticLabel(L"View Password:", this, AN_VIMEO_PASSWORD_LABEL);
  AddEdit(LStylePair{edit | ES_PASSWORD, WS_EX_CLIENTEDGE}, this, AN_VIMEO_PASSWORD);
  AddPushButton(this, L"Log Out of Vimeo", AN_VIMEO_LOG_OUT);
  // 259 units and the terminator fill the 260-unit buffers that Validate reads into. The
  // description gets no such limit here; Validate measures it and checks it after cleaning.
  SendDlgItemMessageW(Window(), AN_VIMEO_TITLE, EM_LIMITTEXT, 259, 0);
  SendDlgItemMessageW(Window(), AN_VIMEO_PASSWORD, EM_LIMITTEXT, 259, 0);

  const LControlTip tips[] = {
      {AN_VIMEO_FORMAT, L"Choose an encoding preset for your video"},
      {AN_VIMEO_RATE, L"Choose a frame rate for your video"},
      {AN_VIMEO_TITLE, L"The title of the video as it will appear on Vimeo"},
      {AN_VIMEO_DESCRIPTION, L"The description of the video as it will appear on Vimeo"},
      {AN_VIMEO_PRIVACY, L"Select Vimeo privacy options"},
      {AN_VIMEO_PASSWORD, L"Password to view the video on Vimeo"},
      {AN_VIMEO_HELP_FORMAT, L"Click to open the help topic on this item"},
      {AN_VIMEO_HELP_RATE, L"Click to open the help topic on this item"},
      {AN_VIMEO_LOG_OUT, L"Deauthorize Kestrova from uploading videos to your Vimeo account"},
  };
  for (const LControlTip& tip : tips) DlgAddItemTooltip(this, &tips_, tip.controlId, tip.text);
}

// An automatic entry, when listed, always takes position 0 and moves the table entries down by
// one. OnCommand and Validate subtract that one again, so the three must agree on AutoFormatListed
// and AutoRateListed.
void VimeoSettingsPage::FillLists() {
  const HWND window = Window();
  wchar_t text[260];
  if (AutoFormatListed()) {
    FormatTextW260(text, L"Auto Match Content (%d x %d)", sourceWidth_, sourceHeight_);
    ComboAddString(text, this, AN_VIMEO_FORMAT);
  }
  for (const ANVimeoPreset& preset : kPresets) ComboAddString(preset.text, this, AN_VIMEO_FORMAT);
  // The stored format name, else the first entry.
  LRESULT format = SendDlgItemMessageW(window, AN_VIMEO_FORMAT, CB_FINDSTRINGEXACT, WPARAM(-1),
                                       reinterpret_cast<LPARAM>(settings_->vimeoResolution));
  // The automatic entry's text contains the source size, so a name stored for a 1280 x 720 source
  // is not found when the source is now 1920 x 1080. Position 0 is then the new automatic entry.
  if (!settings_->vimeoResolution[0] || format == CB_ERR) format = 0;
  SendDlgItemMessageW(window, AN_VIMEO_FORMAT, CB_SETCURSEL, WPARAM(format), 0);

  if (AutoRateListed()) {
    FormatTextW260(text, L"Auto Match Content (%.3ffps)", sourceRate_);
    ComboAddString(text, this, AN_VIMEO_RATE);
  }
  for (const ANVimeoFrameRate& rate : kRates) ComboAddString(rate.text, this, AN_VIMEO_RATE);
  const int first = AutoRateListed() ? 1 : 0;
  int rate = 0;
  // The automatic entry is selected only when it is listed and the settings ask for it. Otherwise,
  // with an automatic entry listed, a stored rate of 25 has index 2 and gets position 3; a rate
  // that is not in the table gets 1 + 4 = 5, the 30fps entry.
  if (!(AutoRateListed() && settings_->vimeoAutoDetectedFrameRate)) {
    const int index = VimeoFrameRateIndex(settings_->vimeoFrameRate);
    rate = index >= 0 ? first + index : first + VimeoFrameRateIndex(30);
  }
  SendDlgItemMessageW(window, AN_VIMEO_RATE, CB_SETCURSEL, WPARAM(rate), 0);

  for (const wchar_t* privacy : kPrivacyTexts) ComboAddString(privacy, this, AN_VIMEO_PRIVACY);
  // A stored value outside 0 to 3 is shown as "Anyone".
  const int32_t privacy = settings_->vimeoPrivacy >= 0 && settings_->vimeoPrivacy <= kPasswordPrivacy
                              ? settings_->vimeoPrivacy
                              : 0;
  SendDlgItemMessageW(window, AN_VIMEO_PRIVACY, CB_SETCURSEL, WPARAM(privacy), 0);
  SetDlgItemTextW(window, AN_VIMEO_TITLE, settings_->vimeoTitle);
  SetDlgItemTextW(window, AN_VIMEO_DESCRIPTION, settings_->vimeoDescription.Text());
  SetDlgItemTextW(window, AN_VIMEO_PASSWORD, settings_->vimeoPassword);
}

// ShowPassword comes after FillLists because it reads the selection that FillLists makes in the
// privacy list.
void VimeoSettingsPage::OnInitDialog() {
  DisableDarkTheme(this);
  MakeControls();
  FillLists();
  wchar_t code[260], token[260];
  VimeoReadAuth(code, token);
  // Both parts of the stored sign-in are needed; one alone counts as signed out, and Validate then
  // signs in again.
  signedIn_ = code[0] && token[0];
  ShowWindow(GetDlgItem(Window(), AN_VIMEO_LOG_OUT), signedIn_ ? SW_SHOW : SW_HIDE);
  ShowPassword();
}

// Only the visibility changes. A password already typed stays in the hidden box and returns with
// the password mode, while Validate leaves it out of the settings for the other modes.
void VimeoSettingsPage::ShowPassword() {
  const bool show = Selected(AN_VIMEO_PRIVACY) == kPasswordPrivacy;
  for (UINT id : {AN_VIMEO_PASSWORD_LABEL, AN_VIMEO_PASSWORD})
    ShowWindow(GetDlgItem(Window(), id), show ? SW_SHOW : SW_HIDE);
}

// The raw list position, with an automatic entry still counted; -1 when nothing is selected.
int VimeoSettingsPage::Selected(UINT id) const {
  const LRESULT index = SendDlgItemMessageW(Window(), id, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : int(index);
}

// Places the controls from top to bottom with y as the running position. All sizes start as dialog
// units, so they follow the dialog's font.
void VimeoSettingsPage::Layout(int width, int height) {
  (void)height;
  const HWND window = Window();
  if (!window) return;
  // The rectangle only carries four sizes: MapDialogRect scales left and right by the horizontal
  // unit, top and bottom by the vertical one, so a width must sit in the first or third place and
  // a height in the second or fourth.
  RECT units = {4, 8, 76, 14};  // a gap, a line, the label column, a control's height
  MapDialogRect(window, &units);
  RECT wide = {150 + 10, 60, 0, 0};  // the narrowest fields beside the labels, and the description's height
  MapDialogRect(window, &wide);
  const int gap = units.left, line = units.top, labelWidth = units.right, rowHeight = units.bottom;
  const int help = rowHeight;
  // Labels beside their fields when there is room, else above them.
  const bool beside = width >= labelWidth + wide.left;
  const int field = beside ? gap + labelWidth : gap;
  // Takes off the help button, the gap before it and the gap at the right edge. The lower limit of
  // 40 pixels keeps the width positive in a very narrow page, where the row then runs over the
  // edge.
  int fieldWidth = width - field - help - 2 * gap;
  if (fieldWidth < 40) fieldWidth = 40;
  const auto place = [window](UINT id, int px, int py, int pw, int ph) {
    // WM_SIZE can arrive before MakeControls has run, so controls that do not exist yet are passed
    // over.
    if (HWND control = GetDlgItem(window, id)) MoveWindow(control, px, py, pw, ph, TRUE);
  };
  int y = gap;
  // Adds one row and moves y below it. With the labels above, the label first uses up a line of
  // its own; a helpId of 0 means no help button.
  const auto row = [&](UINT label, UINT control, UINT helpId, int controlHeight, int dropHeight) {
    if (beside) {
      place(label, gap, y + 3, labelWidth - gap, line);
    } else {
      place(label, gap, y, fieldWidth, line);
      y += line;
    }
    // The window height of a combo box includes its dropped list, so dropHeight goes into the
    // control's size but not into y. The next row follows directly under the closed box.
    place(control, field, y, fieldWidth, controlHeight + dropHeight);
    if (helpId) place(helpId, field + fieldWidth + gap, y, help, rowHeight);
    y += controlHeight + gap;
  };
  row(AN_VIMEO_FORMAT_LABEL, AN_VIMEO_FORMAT, AN_VIMEO_HELP_FORMAT, rowHeight, 200);
  row(AN_VIMEO_RATE_LABEL, AN_VIMEO_RATE, AN_VIMEO_HELP_RATE, rowHeight, 200);
  row(AN_VIMEO_TITLE_LABEL, AN_VIMEO_TITLE, 0, rowHeight, 0);
  row(AN_VIMEO_DESCRIPTION_LABEL, AN_VIMEO_DESCRIPTION, 0, wide.top, 0);
  row(AN_VIMEO_PRIVACY_LABEL, AN_VIMEO_PRIVACY, 0, rowHeight, 120);
  // The row keeps its space while the password is hidden, so the button below does not jump when
  // the privacy mode changes.
  row(AN_VIMEO_PASSWORD_LABEL, AN_VIMEO_PASSWORD, 0, rowHeight, 0);
  RECT button = {0, 0, 90, 14};
  MapDialogRect(window, &button);
  place(AN_VIMEO_LOG_OUT, field, y, button.right, button.bottom);
}

// List selections go into the page's own settings at once. The texts and the values derived from
// the format are stored only by Validate.
void VimeoSettingsPage::OnCommand(UINT id, UINT code) {
  switch (id) {
    case AN_VIMEO_LOG_OUT:
      if (code == BN_CLICKED) {
        // Empties the stored sign-in. With signedIn_ cleared as well, the next Validate runs the
        // sign-in again.
        VimeoWriteAuth(L"", L"");
        signedIn_ = false;
        ShowWindow(GetDlgItem(Window(), AN_VIMEO_LOG_OUT), SW_HIDE);
      }
      break;
    case AN_VIMEO_FORMAT:
      if (code == CBN_SELCHANGE) {
        const int index = Selected(AN_VIMEO_FORMAT);
        // CB_GETLBTEXT takes no buffer size, so the length is asked first; below 260 leaves room
        // for the terminator.
        if (index >= 0 && SendDlgItemMessageW(Window(), AN_VIMEO_FORMAT, CB_GETLBTEXTLEN, WPARAM(index), 0) < 260)
          SendDlgItemMessageW(Window(), AN_VIMEO_FORMAT, CB_GETLBTEXT, WPARAM(index),
                              reinterpret_cast<LPARAM>(settings_->vimeoResolution));
      }
      break;
    case AN_VIMEO_RATE:
      if (code == CBN_SELCHANGE) {
        // With the automatic entry listed, position 3 becomes index 2 (25fps) and position 0
        // becomes -1, for which the source's rate is stored. The mark for an automatic rate itself
        // is set in Validate.
        const int index = Selected(AN_VIMEO_RATE) - (AutoRateListed() ? 1 : 0);
        if (index < 0 && AutoRateListed()) settings_->vimeoFrameRate = sourceRate_;
        if (index >= 0 && index < kRateCount) settings_->vimeoFrameRate = kRates[index].rate;
      }
      break;
    case AN_VIMEO_PRIVACY:
      if (code == CBN_SELCHANGE) {
        const int index = Selected(AN_VIMEO_PRIVACY);
        if (index >= 0) settings_->vimeoPrivacy = index;
        ShowPassword();
      }
      break;
    case AN_VIMEO_HELP_FORMAT:
    case AN_VIMEO_HELP_RATE:
      if (code == BN_CLICKED) OpenKnowledgeBaseArticle(id == AN_VIMEO_HELP_FORMAT ? 10231 : 10232);
      break;
    default: break;
  }
}

void VimeoSettingsPage::OnHelp() { OpenHelpTopic(L"upload_vimeo"); }

// Goes from the sign-in over the lists to the texts and leaves at the first thing that fails, with
// the target settings untouched. A sign-in that worked is remembered in signedIn_, so a later try
// after a text error does not ask again.
bool VimeoSettingsPage::Validate(ANExportSettings* settings) {
  ANExportSettings* const out = settings ? settings : settings_;
  const HWND window = Window();
  // Enter inside a text box does not leave the page.
  if (IsEditControl(GetFocus()) && IsChild(window, GetFocus())) return false;
  if (!signedIn_) {
    signedIn_ = g_signIn(window);
    ShowWindow(GetDlgItem(window, AN_VIMEO_LOG_OUT), signedIn_ ? SW_SHOW : SW_HIDE);
    if (!signedIn_) return false;
  }
  // Everything is read and checked before anything is stored.
  ANVimeoPreset format;
  const int formatIndex = Selected(AN_VIMEO_FORMAT);
  // Covers both the automatic entry at position 0 and no selection at all (-1).
  if (AutoFormatListed() && formatIndex <= 0) {
    format = VimeoAutoFormat(sourceWidth_, sourceHeight_);
  } else {
    // With an automatic entry, position 4 becomes index 3, the 1080p preset. An index outside the
    // table falls back to the first preset.
    const int index = formatIndex - (AutoFormatListed() ? 1 : 0);
    format = kPresets[index >= 0 && index < kPresetCount ? index : 0];
  }
  wchar_t formatName[260] = {};
  if (formatIndex >= 0 && SendDlgItemMessageW(window, AN_VIMEO_FORMAT, CB_GETLBTEXTLEN, WPARAM(formatIndex), 0) < 260)
    SendDlgItemMessageW(window, AN_VIMEO_FORMAT, CB_GETLBTEXT, WPARAM(formatIndex),
                        reinterpret_cast<LPARAM>(formatName));
  const int rateIndex = Selected(AN_VIMEO_RATE) - (AutoRateListed() ? 1 : 0);
  const bool autoRate = AutoRateListed() && rateIndex < 0;
  // Index 4 is 30fps, used when no valid entry is selected.
  const double rate = autoRate ? sourceRate_ : kRates[rateIndex >= 0 && rateIndex < kRateCount ? rateIndex : 4].rate;

  wchar_t title[260] = {};
  GetDlgItemTextW(window, AN_VIMEO_TITLE, title, 260);
  // The description can be longer than a fixed buffer, so the buffer is sized from the control,
  // with one unit more for the terminator.
  const int length = GetWindowTextLengthW(GetDlgItem(window, AN_VIMEO_DESCRIPTION));
  LString raw, description;
  raw.Assign(L"");
  if (length > 0 && raw.Reserve(length + 1)) {
    GetDlgItemTextW(window, AN_VIMEO_DESCRIPTION, raw.buffer, length + 1);
    // The text was written straight into the buffer, so the length has to be set by hand. It is
    // counted anew because GetWindowTextLengthW may answer more than the text really has.
    raw.length = int(wcslen(raw.buffer));
  }
  // Line breaks in a multiline edit are two units, and both count towards the limit.
  if (!CleanVimeoDescription(raw.Text(), &description)) {
    DlgShowBalloonWarning(this, AN_VIMEO_DESCRIPTION, L"Description too long", nullptr);
    return false;
  }
  const int privacy = Selected(AN_VIMEO_PRIVACY) >= 0 ? Selected(AN_VIMEO_PRIVACY) : 0;
  wchar_t password[260] = {};
  GetDlgItemTextW(window, AN_VIMEO_PASSWORD, password, 260);
  if (privacy == kPasswordPrivacy && !password[0]) {
    DlgShowBalloonWarning(this, AN_VIMEO_PASSWORD, L"Password required.", nullptr);
    return false;
  }

  // No check follows from here on, so the values are stored together or not at all.
  out->vimeoWidth = format.width;
  out->vimeoHeight = format.height;
  out->vimeoVideoKbps = format.videoKbps;
  out->vimeoAudioKbps = format.audioKbps;
  wcscpy(out->vimeoResolution, formatName);
  // Without an automatic entry the user had no choice to make, so the stored mark is left alone.
  if (AutoRateListed()) out->vimeoAutoDetectedFrameRate = autoRate;
  out->vimeoFrameRate = rate;
  wcscpy(out->vimeoTitle, title);
  out->vimeoDescription.AssignString(description);
  out->vimeoPrivacy = privacy;
  wcscpy(out->vimeoPassword, privacy == kPasswordPrivacy ? password : L"");
  return true;
}

// WM_SIZE and WM_SETCURSOR are handled here and still go on to the base class; only a drawn help
// button ends the handling.
INT_PTR VimeoSettingsPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: Layout(LOWORD(lParam), HIWORD(lParam)); break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || (item->CtlID != AN_VIMEO_HELP_FORMAT && item->CtlID != AN_VIMEO_HELP_RATE)) break;
      // The program's help icons: 724 under the pointer, else 725; a plain
      // button with a sign where the program has none.
      RECT r = item->rcItem;
      // LR_SHARED leaves the loaded icon to the system, so it is not destroyed here although each
      // paint asks for it.
      HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                 MAKEINTRESOURCEW(item->CtlID == hotButton_ ? 724 : 725), IMAGE_ICON,
                                                 r.right - r.left, r.bottom - r.top, LR_SHARED));
      if (icon) {
        DrawIconEx(item->hDC, r.left, r.top, icon, r.right - r.left, r.bottom - r.top, 0, nullptr, DI_NORMAL);
      } else {
        const bool pressed = (item->itemState & ODS_SELECTED) != 0;
        DrawFrameControl(item->hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        SetBkMode(item->hDC, TRANSPARENT);
        DrawTextW(item->hDC, L"?", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
      // A dialog procedure's own return value only says that the message was handled; the
      // message's result is passed through DWLP_MSGRESULT.
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_SETCURSOR: {
      // wParam is the window under the pointer, which may be a child, so the dialog learns here
      // when the pointer enters or leaves a help button.
      const UINT over = wParam ? UINT(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))) : 0;
      const UINT hot = over == AN_VIMEO_HELP_FORMAT || over == AN_VIMEO_HELP_RATE ? over : 0;
      if (hot != hotButton_) {
        // Both the button left and the one entered need a new icon. InvalidateRect only asks for a
        // later paint, which then sees the new hotButton_.
        for (UINT id : {hotButton_, hot})
          if (id) InvalidateRect(GetDlgItem(Window(), id), nullptr, FALSE);
        hotButton_ = hot;
      }
      break;
    }
    default: break;
  }
  return ANUploadServicePage::DialogProc(message, wParam, lParam);
}
