/*
 * Builds the modal dialog for animated text and turns its answer into a text object. OnInitDialog
 * fills the controls from preset_ and durationMs_; OnOK checks the typed seconds, writes both
 * members back and settles a conflict with a shorter composition. CreateTextObject then reads
 * those members, so it belongs after a Run that returned true; it gets the object from
 * MakeTextAnimationObject and links it into the composition. The picker draws its cells and tests
 * the mouse against them through the same CellRect.
 */
#include "panels/ANTextAnimationDialog.h"

#include <commctrl.h>

#include <cmath>
#include <cwchar>
#include <new>

#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LMessageDialog.h"

namespace {

// Indexed by the preset number, as is kPresetPictures. These are captions only: the third object
// is named "Wave", not "The Wave".
constexpr const wchar_t* kPresetNames[3] = {L"Typewriter", L"Mobilize", L"The Wave"};
constexpr int kPresetPictures[3] = {479, 480, 481};
constexpr COLORREF kPickerBackground = RGB(0x4B, 0x4B, 0x4B);

// Returns 100 or 101 for the choice taken; OnOK keeps the dialog open on any other answer.
int AskLongerAnimation(HWND parent) {
  const LMessageChoice choices[] = {
      {100, L"Yes, Match the text animation duration to the composition duration.",
       L"This will adjust the text animation duration based on the composition's duration."},
      {101, L"No, Adjust the composition duration.", L"This will change the composition duration."},
      {0, nullptr, nullptr},
  };
  LMessageDialog box(parent, L"Text Animation Duration",
                     L"Your text animation duration is more than the composition's duration.",
                     L"Do you want to adjust the text animation duration?", choices, 100);
  return box.Show();
}

}  // namespace

// *ms is written only on success. "1.2345" becomes 1234.5 and, with the fraction cut off, 1234;
// values beyond the range are held at 2147483647 or its negative.
bool ParseAnimationDurationMs(const wchar_t* text, int32_t* ms) {
  // A lone sign or point holds no digit and _wtof would read it as 0, so these texts are refused
  // one by one.
  if (!text || !LFloatSpin::IsTextValid(text) || !wcscmp(text, L"-") || !wcscmp(text, L".") || !wcscmp(text, L"-."))
    return false;
  const double value = std::trunc(_wtof(text) * 1000);
  if (!std::isfinite(value)) return false;
  *ms = value > 2147483647.0 ? 2147483647 : value < -2147483647.0 ? -2147483647 : int32_t(value);
  return true;
}

ANObjectText* MakeTextAnimationObject(int preset, int32_t durationMs, const ANPoint& at) {
  // Also guards the kObjectNames lookup below, which has entries for 0 to 2 only.
  if (preset < kTextPresetTypewriter || preset > kTextPresetWave) return nullptr;
  static const wchar_t* const kObjectNames[3] = {L"Typewriter", L"Mobilize", L"Wave"};
  ANObjectText* text = new (std::nothrow) ANObjectText(kObjectNames[preset], at);
  if (!text) return nullptr;
  // Keys are placed in milliseconds: a duration of 3000 puts the second key at 3000.0.
  const double d = durationMs;
  switch (preset) {
    case kTextPresetTypewriter:
      text->animationKind = AN_TEXT_ANIMATION_TYPEWRITER;
      text->GetTextAnimation()->SetKey(0, 0.0);
      text->GetTextAnimation()->SetKey(d, 1.0);
      break;
    case kTextPresetMobilize:
      text->animationKind = AN_TEXT_ANIMATION_SPACING;
      text->GetTextAnimation()->SetKey(0, 1.0);
      text->GetTextAnimation()->SetKey(d, 0.0);
      text->GetMinimumSpacing()->track.value = 0;
      text->GetMaximumSpacing()->track.value = 100;
      break;
    default:
      text->animationKind = AN_TEXT_ANIMATION_WAVE;
      text->GetTextAnimation()->SetKey(0, 0.0);
      text->GetTextAnimation()->SetKey(d, 1.0);
      text->GetWaveWidth()->track.value = 1;
      text->GetWaveHeight()->track.value = 1.5;
      break;
  }
  // While the text is typed it shows as it stands at the end of the
  // animation.
  text->fixedTextTime = d;
  text->editing = 1;
  return text;
}

// ---- The picker

void ANTextAnimationPicker::Select(int preset) {
  if (preset < 0 || preset > 2 || preset == selected_) return;
  selected_ = preset;
  InvalidateWindow(this);
}

RECT ANTextAnimationPicker::CellRect(int cell) const {
  // One step is a 20-character cell plus a gap of 3.34 characters, so before rounding to pixels
  // the cells start at 3.33, 26.67 and 50.01 characters.
  const int left = CharsToPixelsX(3.33f) + cell * (CharsToPixelsX(20) + 2 * CharsToPixelsX(1.67f));
  const int top = LinesToPixelsY(0.77f);
  // Picture and caption heights are converted separately. Draw uses the same 6.15 lines to find
  // where the caption starts, so the two places must change together.
  return RECT{left, top, left + CharsToPixelsX(20), top + LinesToPixelsY(6.15f) + LinesToPixelsY(1.4f)};
}

int ANTextAnimationPicker::CellAt(int x, int y) const {
  for (int cell = 0; cell < 3; ++cell) {
    const RECT r = CellRect(cell);
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return cell;
  }
  return -1;
}

void ANTextAnimationPicker::Draw(LGdiDrawContext* context) {
  const HDC dc = context->Dc();
  RECT client = {0, 0, width, height};
  const HBRUSH background = CreateSolidBrush(kPickerBackground);
  FillRect(dc, &client, background);
  DeleteObject(background);
  LOGFONTW face = {};
  // A negative height asks GDI for the character height rather than the cell height; 20 pixels for
  // 1.15 lines would give -15.
  face.lfHeight = -LinesToPixelsY(1.15f) * 3 / 4;
  wcscpy(face.lfFaceName, L"MS Shell Dlg 2");
  const HFONT font = CreateFontIndirectW(&face);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  for (int cell = 0; cell < 3; ++cell) {
    const RECT r = CellRect(cell);
    const int pictureHeight = LinesToPixelsY(6.15f);
    if (cell == selected_) {
      // Painted before the picture and 4 pixels larger on each side, so it remains visible as a
      // frame and as the ground behind the caption.
      RECT mark = {r.left - 4, r.top - 4, r.right + 4, r.bottom + 4};
      const HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(dc, &mark, highlight);
      DeleteObject(highlight);
    }
    LBitmap picture;
    if (picture.LoadRcdataImage(MAKEINTRESOURCEW(kPresetPictures[cell]), r.right - r.left, pictureHeight))
      picture.AlphaBlendAt(dc, r.left, r.top);
    RECT caption = {r.left, r.top + pictureHeight, r.right, r.bottom};
    DrawTextW(dc, kPresetNames[cell], -1, &caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // The font has to leave the device context before it can be deleted.
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

// A click between the cells gives -1, which Select ignores, so one preset stays chosen.
void ANTextAnimationPicker::OnLButtonDown(int x, int y) { Select(CellAt(x, y)); }

void ANTextAnimationPicker::OnMouseMove(int x, int y) {
  SetCursor(LoadCursorW(nullptr, CellAt(x, y) >= 0 ? IDC_HAND : IDC_ARROW));
}

// ---- The dialog

TextAnimationDialog::~TextAnimationDialog() {
  // WM_SETFONT does not hand the font over to the control, so the dialog deletes it.
  if (headingFont_) DeleteObject(headingFont_);
}

bool TextAnimationDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 240, 150); }

void TextAnimationDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Preset Text Animations");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"Select a text animation", kHeading, child, 0);
  DlgMoveItemDlgUnits(this, kHeading, 7, 6, 226, 12);
  LOGFONTW bold = {};
  // MulDiv rounds to the nearest whole number: 12 * 8 / 10 is 9.6, which makes the height -10.
  bold.lfHeight = -MulDiv(12, 8, 10);
  bold.lfWeight = FW_BOLD;
  wcscpy(bold.lfFaceName, L"MS Shell Dlg 2");
  headingFont_ = CreateFontIndirectW(&bold);
  if (headingFont_) SendDlgItemMessageW(Window(), kHeading, WM_SETFONT, WPARAM(headingFont_), TRUE);
  CreateChildControl(this, kCustomWindowClass, L"", kPicker, child, 0);
  DlgMoveItemDlgUnits(this, kPicker, 7, 20, 226, 78);
  picker_.Attach(this, kPicker);
  // Shows the preset set before Run; for a number outside 0..2 the picker keeps its own selection.
  picker_.Select(preset_);
  CreateChildControl(this, L"Static", L"Animation Duration:", kDurationLabel, child, 0);
  DlgMoveItemDlgUnits(this, kDurationLabel, 7, 108, 80, 10);
  CreateChildControl(this, L"Edit", L"", kDuration, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                     WS_EX_CLIENTEDGE);
  DlgMoveItemDlgUnits(this, kDuration, 90, 106, 50, 13);
  CreateChildControl(this, UPDOWN_CLASSW, L"", kUpDown, child | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0);
  CreateChildControl(this, L"Static", L"seconds", kSecondsLabel, child, 0);
  DlgMoveItemDlgUnits(this, kSecondsLabel, 146, 108, 40, 10);
  spin_.decimals = 2;
  spin_.minimum = 0;
  spin_.maximum = 10000;
  spin_.step = 0.1;
  AttachFloatSpin(kUpDown, &spin_, this);
  spin_.SetValue(durationMs_ / 1000.0);
  CreateChildControl(this, L"Button", L"Create", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 129, 129, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 183, 129, 50, 14);
  CentreOnParent();
}

bool TextAnimationDialog::OnOK() {
  wchar_t text[64] = L"";
  GetDlgItemTextW(Window(), kDuration, text, 64);
  int32_t ms = 0;
  if (!ParseAnimationDurationMs(text, &ms)) {
    DlgShowBalloonWarning(this, kDuration, L"Invalid character(s) found in the field", nullptr);
    return false;
  }
  // Negative input ends here too: "-5" parses to -5000.
  if (ms < 100) {
    DlgShowBalloonWarning(this, kDuration, L"Animation duration must be at least 0.1 seconds", nullptr);
    return false;
  }
  // Both members are stored before the question below, so they keep these values even when it is
  // closed without a choice and the dialog stays open.
  preset_ = picker_.Selected();
  durationMs_ = ms;
  // Without a composition there is nothing to compare. An animation of 3000 passes against a
  // composition of 5000, while one of 2000 brings up the question.
  if (!composition_ || composition_->duration >= ms) return true;
  // Either choice leaves both durations equal: with 3000 against 2000, answer 100 ends at 2000 and
  // answer 101 at 3000.
  const int answer = (askLonger ? askLonger : AskLongerAnimation)(Window());
  if (answer == 100) {
    durationMs_ = composition_->duration;
    return true;
  }
  if (answer == 101) {
    composition_->SetDuration(ms);
    return true;
  }
  return false;
}

void TextAnimationDialog::OnHelp() { OpenHelpTopic(L"textanimation"); }

ANObjectText* TextAnimationDialog::CreateTextObject(const ANPoint& at) {
  if (!composition_) return nullptr;
  ANObjectText* text = MakeTextAnimationObject(preset_, durationMs_, at);
  if (!text) return nullptr;
  // OnOK may have lengthened the composition by now. The object lasts for all of it, not just for
  // the animation.
  text->duration = composition_->duration;
  // The front of the list is the top of the stacking order.
  text->next = composition_->objects;
  composition_->objects = text;
  composition_->SetEditMode(text, 8);
  return text;
}
