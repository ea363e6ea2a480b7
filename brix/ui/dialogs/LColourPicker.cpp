/*
 * Runs the dialog that edits one colour through a two-dimensional field, six channel rows, a hex
 * edit, stored swatches and a screen eyedropper. The colour is held in two forms, as RGB in
 * newColour_ and as whole-number channels in channels_; an input changes one form, derives the
 * other from it and then refreshes the remaining controls. Writing to a control can come back as a
 * change command, so the setting flags are raised around such writes and OnCommand ignores what
 * arrives meanwhile. Swatches are read from the settings in the constructor, and written by the
 * swatch button or when the dialog is accepted.
 */
#include "ui/dialogs/LColourPicker.h"

#include <commctrl.h>

#include <cwchar>

#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "image/LColourHelpers.h"
#include "image/LImageFile.h"
#include "ui/controls/LButtonImages.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LMessageBoxes.h"

namespace {

constexpr wchar_t kPaletteSection[] = L"ColorPalette";
constexpr wchar_t kSettingsSection[] = L"Settings";
constexpr int kFieldId = 2001;
constexpr int kPreviewId = 2038;
constexpr int kEyedropperId = 2039;
constexpr int kHexEditId = 2043;
constexpr int kHexLabelId = 2044;
// The last id itself, not one past it: loops and range tests over the swatches use <=.
constexpr int kLastSwatchId = L_COLOUR_FIRST_SWATCH_ID + L_COLOUR_SWATCH_COUNT - 1;
constexpr int kSetToSwatchId = 2061;
constexpr int kEyedropperPictureId = 676;
constexpr int kEyedropperButtonPictureId = 675;

// One channel row: radio button, slider (with the command it sends), the
// up-down (the edit is id + 1) and the command of an edit change.
struct LColourPickerRow {
  // The id doubles as the field's mode: OnCommand passes it straight to SetMode.
  int radio;
  int slider;
  // Differs from the slider's own id, as editCommand differs from the edit's, so RowOfCommand can
  // tell which kind of control changed.
  int sliderCommand;
  int upDown;
  int editCommand;
  // The top of the range for both the slider and the up-down; the bottom is 0 in every row.
  int maximum;
  const wchar_t* name;
};
// The order matters: rows 0 to 2 are the HSV group and 3 to 5 the RGB group, and the code splits
// them with i < 3. sliders_ and the value arrays in ShowChannels and OnCommand use the same index.
const LColourPickerRow kRows[6] = {
    {2002, 2003, 2004, 2005, 2007, 360, L"Hue"},   {2008, 2009, 2010, 2011, 2013, 100, L"Saturation"},
    {2014, 2015, 2016, 2017, 2019, 100, L"Value"}, {2020, 2021, 2022, 2023, 2025, 255, L"Red"},
    {2026, 2027, 2028, 2029, 2031, 255, L"Green"}, {2032, 2033, 2034, 2035, 2037, 255, L"Blue"},
};

const LControlTip kTips[] = {
    {2002, L"Select this to adjust the Hue independently of Saturation and Value"},
    {2003, L"The specific shade of color"},
    {2005, L"The specific shade of color"},
    {2006, L"The specific shade of color"},
    {2008, L"Select this to adjust the Saturation independently of the Hue and Value"},
    {2009, L"How vivid or intense the color appears"},
    {2011, L"How vivid or intense the color appears"},
    {2012, L"How vivid or intense the color appears"},
    {2014, L"Select this to adjust the Value independently of the Hue and Saturation"},
    {2015, L"How light or dark the color appears"},
    {2017, L"How light or dark the color appears"},
    {2018, L"How light or dark the color appears"},
    {2020, L"Select this to adjust the Red channel independently of Blue and Green"},
    {2021, L"The amount of Red in the color"},
    {2023, L"The amount of Red in the color"},
    {2024, L"The amount of Red in the color"},
    {2026, L"Select this to adjust the Green channel independently of Red and Blue"},
    {2027, L"The amount of Green in the color"},
    {2029, L"The amount of Green in the color"},
    {2030, L"The amount of Green in the color"},
    {2032, L"Select this to adjust the Blue channel independently of Red and Green"},
    {2033, L"The amount of Blue in the color"},
    {2035, L"The amount of Blue in the color"},
    {2036, L"The amount of Blue in the color"},
    {2038,
     L"This shows the newly selected color in this dialog, along with the current color that it will be replacing"},
    {2039, L"This will allow you to use the eyedropper to sample a color from anywhere on the screen"},
    {2043, L"The hexadecimal value of the newly selected color"},
    {2044, L"The hexadecimal value of the newly selected color"},
};
constexpr wchar_t kSwatchTip[] = L"Swatches can be used to store and retrieve commonly used colors";
constexpr wchar_t kSetToSwatchTip[] = L"Store the currently selected color in the highlighted swatch";

// The cast is unchecked, so this hook may be added only to an LColourPickerDialog, as OnInitDialog
// does.
INT_PTR ColourPickerSizeHook(LWindow* window, const LMessageParams*, INT_PTR*) {
  static_cast<LColourPickerDialog*>(window)->OnSize();
  return 0;
}

// The flag chooses which command column is searched: 2010 with slider true and 2013 with slider
// false both give row 1, Saturation. An id found in no row gives -1.
int RowOfCommand(int id, bool slider) {
  for (int i = 0; i < 6; ++i)
    if ((slider ? kRows[i].sliderCommand : kRows[i].editCommand) == id) return i;
  return -1;
}

}  // namespace

LColourPickerDialog::LColourPickerDialog(COLORREF colour)
    : preview_(colour, 255),
      startColour_{colour, 255},
      newColour_{colour, 255} {
  channels_ = LColourChannels::FromColour(colour);
  // A separate copy of the hue that PureHueColour reads; each path that changes channels_.hue must
  // copy it again.
  hue = channels_.hue;
  field_.SetChannels(channels_);
  // Runs before any window exists, so the swatch to be highlighted is already chosen when the
  // dialog opens.
  LoadSwatches();
}

LColourPickerDialog::~LColourPickerDialog() {
  // Covers a dialog that goes away while the eyedropper is still waiting for its click; otherwise
  // the picture cursor would stay.
  if (cursor_) {
    cursor_->Restore();
    delete cursor_;
  }
}

bool LColourPickerDialog::RunModal(LWindow* owner) { return RunModal(owner ? owner->Window() : nullptr); }

bool LColourPickerDialog::RunModal(HWND owner) { return LDialog::RunModalTemplateChars(this, owner, 65.5, 43); }

void LColourPickerDialog::PureHueColour(COLORREF* out) const {
  // Scales 0-360 to 0-255, since 255 / 360 is 0.7083333, and the last line scales that to 0-1. Hue
  // 120 becomes 85 and then 0.3333, a third of the way round the circle.
  const float rounded = RoundFloat(float(hue * 0.7083333));
  // Kept to a byte before it becomes an integer (a NaN hue counts as 0).
  const int hueByte = rounded >= 0.0f ? int(MinFloat(rounded, 255.0f)) : 0;
  *out = HsvToColour(hueByte * 0.003921569, 1.0, 1.0);
}

// ---- Initialisation and layout

void LColourPickerDialog::OnInitDialog() {
  LMouseHandler::Attach(this);
  AddCommandHook(this, 1, this);
  AddCommandHook(this, 2, this);
  AddOkCancelHelpButtons(this);
  SetTitle(L"Edit Colors");

  // Custom controls are made in two steps: the window is created under its id, then the member
  // object is attached by the same id.
  AddCustomWindowStyled(LStylePair{WS_CHILD | WS_VISIBLE, 0}, this, kFieldId);
  field_.Attach(this, kFieldId);
  for (int i = 0; i < L_COLOUR_SWATCH_COUNT; ++i) {
    AddCustomWindowStyled(LStylePair{WS_CHILD | WS_VISIBLE | WS_BORDER, 0}, this, L_COLOUR_FIRST_SWATCH_ID + i);
    swatches_[i].Attach(this, L_COLOUR_FIRST_SWATCH_ID + i);
  }
  // Repeats the refresh from the constructor, now that the swatches have windows to draw in.
  RefreshSwatches();
  AddPushButton(this, L"Set to Swatch", kSetToSwatchId);
  AddCustomWindowStyled(LStylePair{WS_CHILD | WS_VISIBLE, 0}, this, kPreviewId);
  preview_.first = newColour_;
  // Only the first colour is changed later on, so the second keeps showing the colour that would
  // be replaced.
  preview_.second = newColour_;
  preview_.Attach(this, kPreviewId);

  for (int i = 0; i < 6; ++i) {
    const LColourPickerRow& row = kRows[i];
    AddCustomWindowStyled(LStylePair{WS_CHILD | WS_VISIBLE, 0}, this, row.slider);
    LColourSlider& slider = sliders_[i];
    slider.Attach(this, row.slider);
    slider.SetCommand(row.sliderCommand);
    slider.SetRange(0, float(row.maximum));
    slider.ClearStops();
    AddSpinEdit(LStylePair{WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE}, this,
                row.upDown);
    UpDownSetup(this, row.upDown, 0, row.maximum, 1);
    DlgOnCommand(this, row.upDown + 1, row.editCommand, EN_CHANGE);
  }
  // Gradient stops: the rainbow, grey to the pure hue, black to white, and
  // black to each pure channel.
  const COLORREF rainbow[7] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0x0000FF};
  // A COLORREF has red in its low byte, so 0x0000FF is red. Seven stops spaced by sixths put each
  // colour at its hue: green, at i = 2, lands on 0.333, which is hue 120 of 360. Red stands at
  // both ends because hues 0 and 360 are the same.
  for (int i = 0; i < 7; ++i) sliders_[0].AddStop(rainbow[i], float(i) / 6);
  sliders_[1].AddStop(0x808080, 0);
  // The leading :: selects the free function; without it the member of the same name, which takes
  // other arguments, would hide it. These two stops also let UpdateSaturationStops start its work,
  // as it returns while there are fewer than two.
  sliders_[1].AddStop(::PureHueColour(channels_.hue), 1);
  sliders_[2].AddStop(0, 0);
  sliders_[2].AddStop(0xFFFFFF, 1);
  const COLORREF pure[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  for (int i = 0; i < 3; ++i) {
    sliders_[3 + i].AddStop(0, 0);
    sliders_[3 + i].AddStop(pure[i], 1);
  }

  for (int i = 0; i < 6; ++i) {
    if (i == 0)
      AddGroupRadioButton(this, kRows[i].name, kRows[i].radio);
    else
      AddRadioButton(this, kRows[i].name, kRows[i].radio);
  }
  DlgSetCheck(this, kRows[0].radio, true);
  // Must agree with the radio button checked just above, as nothing else links the two at the
  // start.
  field_.SetMode(L_COLOUR_MODE_HUE);

  UpdateHsvFromRgb();
  // Has to follow the loop that creates the rows, because it writes the starting colour into their
  // sliders and up-downs.
  UpdateFromRgb();

  // The eyedropper's picture (bitmap 675, its see-through part in the
  // button picture mask colour); the word stays only when it does not load.
  if (const HWND eyedropper = AddPushButton(this, L"Pick", kEyedropperId)) {
    DlgSetButtonBitmapResource2039(this, MAKEINTRESOURCEW(kEyedropperButtonPictureId));
    BUTTON_IMAGELIST list = {};
    // A button can hold its picture as an icon, a bitmap or an image list, so all three are asked.
    // Clearing the text without this test could leave a blank button.
    const bool pictured = SendMessageW(eyedropper, BM_GETIMAGE, IMAGE_ICON, 0) ||
                          SendMessageW(eyedropper, BM_GETIMAGE, IMAGE_BITMAP, 0) ||
                          (SendMessageW(eyedropper, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)) && list.himl);
    if (pictured) SetWindowTextW(eyedropper, L"");
  }
  AddStaticLabel(L"Hex Value:", this, kHexLabelId);
  AddEdit(LStylePair{WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE}, this, kHexEditId);
  SendDlgItemMessageW(Window(), kHexEditId, EM_LIMITTEXT, 6, 0);
  // The change is reported under the edit's own id, which is why OnCommand also has to look at the
  // notification code for this control.
  DlgOnCommand(this, kHexEditId, kHexEditId, EN_CHANGE);
  // Fills the edit just created, and through UpdateSaturationStops replaces the grey stop set
  // above by one that fits the current value.
  ShowHex();

  DlgAddTooltips(kTips, this, &tips_, int(sizeof(kTips) / sizeof(kTips[0])), nullptr, 0);
  for (int id = L_COLOUR_FIRST_SWATCH_ID; id <= kLastSwatchId; ++id) DlgAddItemTooltip(this, &tips_, id, kSwatchTip);
  DlgAddItemTooltip(this, &tips_, kSetToSwatchId, kSetToSwatchTip);

  BuildLayout();
  AddMessageHandler(Hooks(), WM_SIZE, &ColourPickerSizeHook);
  // Does the first layout directly. It must come after BuildLayout has filled the boxes, and it
  // also gives the field its first size.
  OnSize();
}

void LColourPickerDialog::AddChannelRow(LLayoutBox* column, int radioId) {
  const HWND window = Window();
  const LColourPickerRow* row = nullptr;
  for (const LColourPickerRow& r : kRows)
    if (r.radio == radioId) row = &r;
  // A radio id that is in no row adds nothing to the column.
  LLayoutBox* box = row ? column->AddHorizontalBox(this) : nullptr;
  if (!box) return;
  // Every row uses the width of this one word, whatever its own label is, so the sliders in the
  // six rows start at the same place.
  const int radioWidth = MeasureTextWidthPadded(this, L"Saturation") - DlgUnitsToPixelsX(window, 20) +
                         DlgUnitsToPixelsX(window, 12);
  box->AddHorizontalGap();
  box->AddControl(row->radio, LLayoutItemSpec::Make(radioWidth, DlgUnitsToPixelsY(window, 14), 0, 0, 1, 1));
  box->AddHorizontalGap();
  box->AddControl(row->slider,
                  LLayoutItemSpec::Make(field_.CharsToPixelsX(5.0f), DlgUnitsToPixelsY(window, 15), 100, 0, 1, 1));
  box->AddHorizontalGap();
  box->AddSpinControl(row->upDown, LLayoutItemSpec::Make(field_.CharsToPixelsX(10.0f),
                                                         DlgUnitsToPixelsY(window, 12) + 2, 0, 0, 0, 1));
  box->AddHorizontalGap();
}

// Stacks the field, a pair of columns (channel rows on the left; hex edit, preview and eyedropper
// on the right), two rows of swatches and the button row. The controls must exist already, since
// the hex label is measured here. A box that could not be made is skipped with its contents.
void LColourPickerDialog::BuildLayout() {
  const HWND window = Window();
  auto dluX = [window](int n) { return DlgUnitsToPixelsX(window, n); };
  auto dluY = [window](int n) { return DlgUnitsToPixelsY(window, n); };
  auto ch = [this](float n) { return field_.CharsToPixelsX(n); };
  LLayoutBox& root = RootBox();
  root.AddStretchControlRow(kFieldId, dluX(140), dluX(140), 50);
  root.AddVerticalGap();

  LLayoutBox* columns = root.AddHorizontalBoxRow(this);
  LLayoutBox* left = columns ? columns->AddVerticalBox(this) : nullptr;
  LLayoutBox* right = columns ? columns->AddVerticalBox(this) : nullptr;
  if (left) {
    for (int i = 0; i < 6; ++i) {
      // Two gaps instead of one set the RGB rows apart from the HSV rows; the first row gets none.
      if (i == 3) {
        left->AddGapItem();
        left->AddGapItem();
      } else if (i > 0) {
        left->AddGapItem();
      }
      AddChannelRow(left, kRows[i].radio);
    }
  }
  if (right) {
    if (LLayoutBox* hex = right->AddHorizontalBox(this)) {
      hex->AddControl(kHexLabelId, LLayoutItemSpec::Make(DlgMeasureItemText(this, kHexLabelId), dluY(12), 0, 0, 0, 1));
      hex->AddHorizontalGap();
      hex->AddControl(kHexEditId, LLayoutItemSpec::Make(ch(10.0f), dluY(12), 100, 100, 1, 1));
      hex->AddHorizontalGap(dluX(7));
    }
    right->AddGapItem();
    if (LLayoutBox* previewRow = right->AddHorizontalBox(this)) {
      previewRow->AddControl(kPreviewId, LLayoutItemSpec::Make(ch(14.0f), ch(14.0f), 0, 0, 1, 1));
      previewRow->AddHorizontalGap();
      previewRow->AddControl(kEyedropperId, LLayoutItemSpec::Make(ch(7.0f), ch(7.0f), 0, 0, 1, 1));
      previewRow->AddHorizontalGap(dluX(7));
    }
    right->AddGapItem();
    // The opacity row would stand here; no caller enables it.
    right->AddGapItem(0, 100);
  }
  root.AddVerticalGap();

  LLayoutBox* grid = root.AddBoxRow();
  if (grid) {
    const LLayoutItemSpec swatch = LLayoutItemSpec::Make(ch(5.0f), dluY(14), 100, 100, 1, 1);
    grid->BeginRow();
    // Seven swatches fill the first row; the others share the second row with the button.
    for (int i = 0; i < 7; ++i) {
      grid->AddHorizontalGap();
      grid->AddControl(L_COLOUR_FIRST_SWATCH_ID + i, swatch);
    }
    grid->AddHorizontalGap(dluX(7));
    grid->EndRow();
    grid->AddVerticalGap();
    grid->BeginRow();
    for (int i = 7; i < L_COLOUR_SWATCH_COUNT; ++i) {
      grid->AddHorizontalGap();
      grid->AddControl(L_COLOUR_FIRST_SWATCH_ID + i, swatch);
    }
    grid->AddHorizontalGap();
    LLayoutItemSpec button = swatch;
    // Gaps take up columns too, so a span of 3 covers two swatch columns and the gap between them.
    button.columnSpan = 3;
    grid->AddControl(kSetToSwatchId, button);
    grid->AddHorizontalGap(dluX(7));
    grid->EndRow();
  }
  root.AddButtonRow(true);
}

void LColourPickerDialog::OnSize() {
  if (!Window()) return;
  // The controls are moved first, because the field's client area read below depends on the new
  // layout.
  LayoutContent(0, 0, GetClientWidth(), GetClientHeight());
  const HWND field = field_.Window();
  if (!field) return;
  RECT rect = {};
  GetClientRect(field, &rect);
  const int byHeight = rect.bottom - ::LinesToPixelsY(Window(), 2.0f);
  const int byWidth = rect.right - field_.PointerWidth() - ::CharsToPixelsX(Window(), 13.5f);
  // The field is square, so the smaller side decides: with 240 pixels left by height and 260 by
  // width it becomes 240. The width first gives up room for the pointer and 13.5 characters beside
  // the square.
  field_.SetSize(byHeight < byWidth ? byHeight : byWidth);
}

// Pairs with the Attach at the start of OnInitDialog.
void LColourPickerDialog::OnDestroy() { LMouseHandler::Detach(); }

// ---- Showing the colour

void LColourPickerDialog::ShowChannels(bool rgb, bool hsv) {
  const int values[6] = {channels_.hue, channels_.saturation, channels_.value,
                         channels_.red, channels_.green,      channels_.blue};
  for (int i = 0; i < 6; ++i) {
    if ((i < 3 && !hsv) || (i >= 3 && !rgb)) continue;
    bool& sliders = i < 3 ? settingHsvSliders_ : settingRgbSliders_;
    bool& edits = i < 3 ? settingHsvEdits_ : settingRgbEdits_;
    // OnCommand drops slider commands of this group while the flag is up. Without it, setting the
    // first slider could make OnCommand read the other two, still old, back into channels_.
    sliders = true;
    sliders_[i].SetValue(float(values[i]));
    sliders = false;
    edits = true;
    // Before the dialog opens there is no up-down to set; the slider objects still receive their
    // values.
    if (Window()) UpDownSetPos(this, kRows[i].upDown, values[i]);
    edits = false;
  }
}

void LColourPickerDialog::UpdateHsvFromRgb() {
  // Takes over only the HSV part; red, green and blue in channels_ are left to the caller.
  const LColourChannels fresh = LColourChannels::FromColour(newColour_.colour);
  channels_.hue = fresh.hue;
  channels_.saturation = fresh.saturation;
  channels_.value = fresh.value;
  ShowChannels(false, true);
}

// Used when the new colour arrives as RGB. The RGB rows are shown first, then the HSV values are
// worked out from the same colour.
void LColourPickerDialog::UpdateFromRgb() {
  channels_.red = GetRValue(newColour_.colour);
  channels_.green = GetGValue(newColour_.colour);
  channels_.blue = GetBValue(newColour_.colour);
  ShowChannels(true, false);
  UpdateHsvFromRgb();
}

void LColourPickerDialog::UpdateRgbFromHsv() {
  newColour_.colour = HsvWholeToRgb(channels_.hue, channels_.saturation, channels_.value);
  channels_.red = GetRValue(newColour_.colour);
  channels_.green = GetGValue(newColour_.colour);
  channels_.blue = GetBValue(newColour_.colour);
  // The HSV values are deliberately not derived again. Hue 200 at saturation 0 gives a plain grey,
  // from which the hue could not be recovered, so the hue slider would jump while another one is
  // moved.
  ShowChannels(true, false);
}

// The closing step after a change. newColour_ and channels_ must agree by now, since the field is
// drawn from one and the preview and hex text from the other.
void LColourPickerDialog::AfterChannelChange() {
  hue = channels_.hue;
  field_.SetChannels(channels_);
  preview_.first = newColour_;
  InvalidateWindow(&preview_);
  ShowHex();
}

void LColourPickerDialog::SetNewColour(COLORREF colour) {
  // Only the 24 colour bits are kept, so 0x02123456 becomes 0x123456. The alpha stored beside it
  // does not change.
  newColour_.colour = colour & 0xFFFFFF;
  UpdateFromRgb();
  AfterChannelChange();
}

void LColourPickerDialog::ShowHex() {
  // Six digits and the terminator.
  wchar_t text[7];
  FormatHexColour(newColour_.colour, text);
  // Keeps the edit's change command from sending this text back through ParseHex.
  settingHex_ = true;
  if (Window()) DlgSetItemText(text, this, kHexEditId);
  settingHex_ = false;
  UpdateSaturationStops();
}

// The saturation slider runs from the grey of the current value to the
// pure hue.
void LColourPickerDialog::UpdateSaturationStops() {
  LColourSlider& saturation = sliders_[1];
  if (saturation.StopCount() < 2) return;  // before the dialog made its stops
  // Value runs from 0 to 100 and grey from 0 to 255, rounded down: a value of 50 gives 127.
  const int grey = channels_.value * 255 / 100;
  saturation.ClearStops();
  saturation.AddStop(RGB(grey, grey, grey), 0);
  saturation.AddStop(::PureHueColour(channels_.hue), 1);
  InvalidateWindow(&saturation);
}

// Runs on each change of the hex edit. Good text goes through the same steps as AfterChannelChange
// except ShowHex, which would rewrite the edit under the user's typing.
void LColourPickerDialog::ParseHex(const wchar_t* text) {
  COLORREF colour = 0;
  wchar_t bad = 0;
  if (!ParseHexColour(text, &colour, &bad)) {
    wchar_t message[160];
    swprintf(message, 160, L"'%lc' is not a valid hexadecimal value. Hex digits must be numbers 0-9 or letters A-F.",
             wint_t(bad));
    ShowBalloon(kHexEditId, message, L_BALLOON_ICON_ERROR, nullptr);
    // newColour_ has not been touched yet, so this puts back the digits of the last good colour.
    ShowHex();
    return;
  }
  newColour_.colour = colour;
  preview_.first = newColour_;
  InvalidateWindow(&preview_);
  UpdateFromRgb();
  // Comes after UpdateFromRgb, which is what brings channels_.hue up to date.
  hue = channels_.hue;
  field_.SetChannels(channels_);
  // The saturation slider's stops follow; the text stays as typed.
  UpdateSaturationStops();
}

// ---- Commands

void LColourPickerDialog::OnCommand(UINT id, UINT notificationCode) {
  const int command = int(id);
  for (const LColourPickerRow& row : kRows) {
    if (command == row.radio) {
      // Other notifications from a radio button end here and change nothing.
      if (notificationCode != BN_CLICKED) return;
      for (const LColourPickerRow& other : kRows) DlgSetCheck(this, other.radio, other.radio == command);
      field_.SetMode(command);
      return;
    }
  }
  const int sliderRow = RowOfCommand(command, true);
  if (sliderRow >= 0) {
    const bool hsv = sliderRow < 3;
    // The change came from the dialog's own write, not from the user.
    if (hsv ? settingHsvSliders_ : settingRgbSliders_) return;
    int* fields[6] = {&channels_.hue, &channels_.saturation, &channels_.value,
                      &channels_.red, &channels_.green,      &channels_.blue};
    const int first = hsv ? 0 : 3;
    // All three sliders of the group are read, not just the one that moved. The conversion cuts
    // the fraction, so 99.7 counts as 99.
    for (int i = first; i < first + 3; ++i) *fields[i] = int(sliders_[i].Value());
    if (hsv) {
      // Writes the whole numbers back, so slider and edit show exactly what is stored, before the
      // RGB group is derived from them.
      ShowChannels(false, true);
      UpdateRgbFromHsv();
    } else {
      newColour_.colour = channels_.Colour();
      ShowChannels(true, false);
      UpdateHsvFromRgb();
    }
    AfterChannelChange();
    return;
  }
  const int editRow = RowOfCommand(command, false);
  if (editRow >= 0) {
    const bool hsv = editRow < 3;
    // Edits have flags of their own; this one stops a position written by ShowChannels from being
    // taken for typing.
    if (hsv ? settingHsvEdits_ : settingRgbEdits_) return;
    int* fields[6] = {&channels_.hue, &channels_.saturation, &channels_.value,
                      &channels_.red, &channels_.green,      &channels_.blue};
    const int first = hsv ? 0 : 3;
    for (int i = first; i < first + 3; ++i) {
      const int typed = DlgGetItemInt(this, kRows[i].upDown);
      // For Hue 360 is accepted and 361 is not. The slider still has the previous value at this
      // point, so it serves as the one to return to.
      if (typed < 0 || typed > kRows[i].maximum) {
        // Out of range: the edit shows the slider's value again.
        bool& edits = hsv ? settingHsvEdits_ : settingRgbEdits_;
        edits = true;
        UpDownSetPos(this, kRows[i].upDown, int(sliders_[i].Value()));
        edits = false;
        *fields[i] = int(sliders_[i].Value());
      } else {
        *fields[i] = typed;
      }
    }
    bool& sliders = hsv ? settingHsvSliders_ : settingRgbSliders_;
    sliders = true;
    // The sliders follow the typed numbers, while valid edits are not written again, which leaves
    // the text being typed alone.
    for (int i = first; i < first + 3; ++i) sliders_[i].SetValue(float(*fields[i]));
    sliders = false;
    if (hsv) {
      UpdateRgbFromHsv();
    } else {
      newColour_.colour = channels_.Colour();
      UpdateHsvFromRgb();
    }
    AfterChannelChange();
    return;
  }
  if (command == kEyedropperId) {
    StartEyedropper();
    return;
  }
  if (command == kHexEditId) {
    // The edit's own notifications, such as EN_SETFOCUS, arrive under the same id with codes other
    // than 0 and must not start a parse.
    if (notificationCode != 0 || settingHex_) return;
    wchar_t text[260];
    DlgGetItemText(this, kHexEditId, text);
    ParseHex(text);
    return;
  }
  if (command >= L_COLOUR_FIRST_SWATCH_ID && command <= kLastSwatchId) {
    SelectSwatch(command - L_COLOUR_FIRST_SWATCH_ID);
    return;
  }
  if (command == kSetToSwatchId && notificationCode == BN_CLICKED) SetToSwatch();
}

void LColourPickerDialog::OnNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  // Code 1 carries a position in two directions, code 2 only a vertical one, so its x is passed as
  // 0.
  if (code == 1) OnFieldNotify(1, int(wParam), int(lParam));
  if (code == 2) OnFieldNotify(2, 0, int(lParam));
}

void LColourPickerDialog::OnFieldNotify(UINT code, int x, int y) {
  // The drag is written into channels_, and the result tells which group it changed. That group is
  // the source and the other one is derived from it.
  const bool hsv = ApplyFieldDrag(field_.Mode(), field_.Size(), int(code), x, y, &channels_);
  if (hsv) {
    ShowChannels(false, true);
    UpdateRgbFromHsv();
  } else {
    newColour_.colour = channels_.Colour();
    UpdateFromRgb();
  }
  AfterChannelChange();
}

// ---- Help

void LColourPickerDialog::OnHelp() {
  POINT cursor = {};
  // WindowFromPoint expects screen coordinates, which is what GetCursorPos gives. With the pointer
  // over the field a balloon explains the current axes; anywhere else the help topic opens.
  GetCursorPos(&cursor);
  const HWND under = WindowFromPoint(cursor);
  if (under && under == field_.Window()) {
    const wchar_t *slider, *horizontal, *vertical;
    ColourFieldModeNames(field_.Mode(), &slider, &horizontal, &vertical);
    wchar_t text[400];
    swprintf(text, 400,
             L"The color slider on the right allows you to adjust the %ls.\nThe box on the left has %ls on the "
             L"horizontal axis, and %ls on the vertical axis.\nThe radio buttons below determine what value is "
             L"edited by the slider.",
             slider, horizontal, vertical);
    ShowBalloon(kFieldId, text, L_BALLOON_ICON_INFO, nullptr);
    return;
  }
  OpenHelpTopic(L"colorpickerdlgadvanced");
}

void LColourPickerDialog::ShowBalloon(UINT controlId, const wchar_t* text, int icon, const wchar_t* title) {
  if (Window()) DlgShowBalloonTip(this, controlId, text, icon, title);
}

bool LColourPickerDialog::AskReplaceSwatch(bool* doNotAsk) {
  return AskYesNoCustom(L"Replace Swatch", Window(), L"Do you want to replace the first swatch?", L"No Empty Swatches",
                        L"Do not ask me again", doNotAsk, L"Do Not Set Swatch");
}

// ---- Swatches

void LColourPickerDialog::RefreshSwatches() {
  for (int i = 0; i < L_COLOUR_SWATCH_COUNT; ++i) {
    // With selectedSwatch_ at -1 no index matches, so no swatch is highlighted.
    swatches_[i].SetHighlighted(i == selectedSwatch_);
    InvalidateWindow(&swatches_[i]);
  }
}

// Names follow the pattern Swatch0_R, Swatch0_G, Swatch0_B. The red entry alone decides whether a
// swatch counts as filled; a missing green or blue entry reads as 255, and stored numbers outside
// 0-255 are clamped.
void LColourPickerDialog::LoadSwatches() {
  selectedSwatch_ = -1;
  for (int i = 0; i < L_COLOUR_SWATCH_COUNT; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"Swatch%d_R", i);
    LColourPreview& swatch = swatches_[i];
    if (SettingExists(kPaletteSection, name)) {
      const int red = ClampInt(ReadSettingInt(kPaletteSection, name, 255), 0, 255);
      swprintf(name, 32, L"Swatch%d_G", i);
      const int green = ClampInt(ReadSettingInt(kPaletteSection, name, 255), 0, 255);
      swprintf(name, 32, L"Swatch%d_B", i);
      const int blue = ClampInt(ReadSettingInt(kPaletteSection, name, 255), 0, 255);
      int alpha = 255;
      // SaveSwatch writes the alpha entry in any case, but without opacity it is ignored here and
      // the swatch is opaque.
      if (opacityEnabled_) {
        swprintf(name, 32, L"Swatch%d_A", i);
        alpha = ClampInt(ReadSettingInt(kPaletteSection, name, 255), 0, 255);
      }
      swatch.first = LColourAlpha{RGB(red, green, blue), uint8_t(alpha)};
      swatch.SetFilled(true);
    } else {
      swatch.first = LColourAlpha{0xFFFFFF, 255};
      swatch.SetFilled(false);
      // The first empty swatch becomes the target of the swatch button. When all are filled the
      // selection stays -1, and SetToSwatch asks the user to choose one.
      if (selectedSwatch_ < 0) selectedSwatch_ = i;
    }
    swatch.second = swatch.first;
  }
  RefreshSwatches();
}

// Writes to the settings at once, without waiting for the dialog to be accepted. An index outside
// the swatches is ignored.
void LColourPickerDialog::SaveSwatch(int index, const LColourAlpha& colour) {
  if (index < 0 || index >= L_COLOUR_SWATCH_COUNT) return;
  const int values[4] = {GetRValue(colour.colour), GetGValue(colour.colour), GetBValue(colour.colour), colour.alpha};
  const wchar_t* suffixes[4] = {L"R", L"G", L"B", L"A"};
  for (int k = 0; k < 4; ++k) {
    wchar_t name[32];
    swprintf(name, 32, L"Swatch%u_%ls", unsigned(index), suffixes[k]);
    WriteSettingInt(kPaletteSection, name, values[k]);
  }
  LColourPreview& swatch = swatches_[index];
  swatch.first = colour;
  swatch.second = colour;
  swatch.SetFilled(true);
  InvalidateWindow(&swatch);
}

int LColourPickerDialog::FindSwatch(const LColourAlpha& colour) const {
  for (int i = 0; i < L_COLOUR_SWATCH_COUNT; ++i) {
    const LColourPreview& swatch = swatches_[i];
    // Empty swatches hold white, so without this test a white colour would seem to be stored
    // already.
    if (!swatch.Filled()) continue;
    // Two fully transparent colours count as equal whatever their RGB values are.
    if ((swatch.first.colour == colour.colour && swatch.first.alpha == colour.alpha) ||
        (swatch.first.alpha == 0 && colour.alpha == 0))
      return i;
  }
  return -1;
}

int LColourPickerDialog::FirstEmptySwatch() const {
  for (int i = 0; i < L_COLOUR_SWATCH_COUNT; ++i)
    if (!swatches_[i].Filled()) return i;
  return -1;
}

void LColourPickerDialog::SelectSwatch(int index) {
  if (index < 0 || index >= L_COLOUR_SWATCH_COUNT) return;
  // Clicking the selected swatch again keeps the colour being edited.
  const bool again = index == selectedSwatch_ && index != 0;
  // An empty swatch has no colour to give, so only the selection moves. Swatch 0 is treated
  // differently from the others: clicking it while selected loads its colour again.
  if (!again && swatches_[index].Filled()) newColour_ = swatches_[index].first;
  selectedSwatch_ = index;
  RefreshSwatches();
  UpdateFromRgb();
  AfterChannelChange();
}

void LColourPickerDialog::SetToSwatch() {
  // A colour is not stored twice; the balloon points to the swatch that already has it.
  const int found = FindSwatch(newColour_);
  if (found >= 0) {
    ShowBalloon(UINT(L_COLOUR_FIRST_SWATCH_ID + found), L"Selected color already set here.", L_BALLOON_ICON_WARNING,
                nullptr);
    return;
  }
  if (selectedSwatch_ >= 0) {
    SaveSwatch(selectedSwatch_, newColour_);
    // Tells StoreInSwatches that the user chose this place, so a later colour goes there too when
    // the dialog is accepted.
    swatchSetByUser_ = true;
    return;
  }
  ShowBalloon(UINT(kLastSwatchId), L"Please select which swatch you want to replace.", L_BALLOON_ICON_WARNING,
              L"No Empty Swatches");
}

bool LColourPickerDialog::OnOK() {
  const bool doNotWarn = ReadSettingBool(kSettingsSection, L"SwatchesFullDoNotWarn", false);
  const bool replace = ReadSettingBool(kSettingsSection, L"SwatchesFullReplace", false);
  const bool full = FirstEmptySwatch() < 0;
  // Nothing is stored when the colour is already in a swatch, or when all are full and the user
  // once chose not to be asked and not to replace. The dialog closes in either case, as the result
  // is always true.
  if (FindSwatch(newColour_) < 0 && (!full || !doNotWarn || replace)) StoreInSwatches(full, doNotWarn);
  return true;
}

// Tries three places in turn: the swatch the user has set, the first empty one, and the end of the
// row after dropping the first swatch. Only the last may ask.
void LColourPickerDialog::StoreInSwatches(bool full, bool doNotWarn) {
  if (swatchSetByUser_ && selectedSwatch_ >= 0) {
    SaveSwatch(selectedSwatch_, newColour_);
    return;
  }
  const int empty = FirstEmptySwatch();
  if (!full && empty >= 0) {
    SaveSwatch(empty, newColour_);
    return;
  }
  if (!doNotWarn) {
    bool doNotAsk = false;
    const bool replace = AskReplaceSwatch(&doNotAsk);
    WriteSettingBool(kSettingsSection, L"SwatchesFullDoNotWarn", doNotAsk);
    // The answer is remembered only together with the wish not to be asked again; otherwise it
    // counts for this time alone.
    if (doNotAsk) WriteSettingBool(kSettingsSection, L"SwatchesFullReplace", replace);
    if (!replace) return;
  }
  // Each swatch takes the colour of the next, so with three swatches A B C and a new colour D the
  // result is B C D. Going upwards matters, because each colour is read before its own place is
  // overwritten.
  for (int i = 0; i + 1 < L_COLOUR_SWATCH_COUNT; ++i) {
    const LColourAlpha next = swatches_[i + 1].first;
    SaveSwatch(i, next);
  }
  SaveSwatch(L_COLOUR_SWATCH_COUNT - 1, newColour_);
}

// ---- Eyedropper

void LColourPickerDialog::StartEyedropper() {
  if (!Window()) return;
  // With the capture the dialog receives the button release even when the pointer is over another
  // window, which is how a colour outside the dialog can be picked.
  SetCapture(Window());
  eyedropperActive_ = true;
  // The picture is decoded on the first use and kept for later ones.
  if (!eyedropperPicture_.IsValid()) {
    const HMODULE module = GetModuleHandleW(nullptr);
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kEyedropperPictureId), MAKEINTRESOURCEW(10))) {
      const HGLOBAL loaded = LoadResource(module, found);
      const void* data = loaded ? LockResource(loaded) : nullptr;
      if (data) LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &eyedropperPicture_, data, SizeofResource(module, found));
    }
  }
  LCursor* cursor = new (std::nothrow) LCursor();
  if (cursor && eyedropperPicture_.IsValid() && cursor->CreateFromImage(eyedropperPicture_, 1, 22)) {
    // A cursor left from an earlier start is taken down before the new one replaces it, so that it
    // is neither leaked nor left showing.
    if (cursor_) {
      cursor_->Restore();
      delete cursor_;
    }
    cursor_ = cursor;
    cursor_->Show();
  } else {
    // No picture: the cross shows that the next click samples the screen.
    delete cursor;
    SetCursor(LoadCursorW(nullptr, IDC_CROSS));
  }
}

bool LColourPickerDialog::OnLButtonUp(int x, int y) { return OnEyedropperUp(x, y); }

bool LColourPickerDialog::OnEyedropperUp(int x, int y) {
  // Returning false leaves ordinary releases to others; only one that ends a running eyedropper is
  // used up here.
  if (!Window() || !eyedropperActive_ || GetCapture() != Window()) return false;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once, so anything run by that
  // message finds the eyedropper already ended.
  eyedropperActive_ = false;
  ReleaseCapture();
  if (cursor_) {
    cursor_->Restore();
    delete cursor_;
    cursor_ = nullptr;
  } else {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  POINT point = {x, y};
  // The position is relative to the client area and may lie outside it: with that area's corner at
  // (300, 200) on the screen, (-50, 10) becomes (250, 210).
  ClientToScreen(Window(), &point);
  COLORREF colour = 0;
  // If the pixel cannot be read the old colour stays, but the click has still been used.
  if (!SampleScreenPixel(point, &colour)) return true;
  // Only the RGB part is replaced; the alpha stays as it was.
  newColour_.colour = colour;
  UpdateFromRgb();
  AfterChannelChange();
  return true;
}
