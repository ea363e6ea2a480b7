/*
 * Edits the fill of a shape or text object: none, a solid colour or a gradient. While the dialog
 * is open, the swatches, the direction square and the stop bar hold the edited values, and
 * gradientSwatch_ collects the complete gradient from the others. gradientMode_ and noFill_ record
 * the chosen kind, and UpdateControls derives the radio buttons and enabled states from them. OnOK
 * writes the result through the caller's pointers, which RunFillDialog aims at copies so that
 * Cancel changes nothing. ChangeObjectFill surrounds this with reading the object's values at the
 * current time and storing them back.
 */
#include "panels/ANFillDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "gen/LLog.h"
#include "model/ANNode.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "product/SVarTest.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/dialogs/LColourPicker.h"

// Replaces the gradient's stops by those of the bar in order of position. The sort works on
// pointers and leaves the bar's own list alone; being stable, it keeps stops at equal positions in
// list order. Positions 0.7, 0.2, 0.7 become 0.2, then the first 0.7, then the second. Only the
// colour is carried over, not the bar's alpha value.
void StopsFromBar(const LGradientStopBar& bar, ANGradient* gradient) {
  std::vector<const LGradientStopBarStop*> stops;
  for (const LGradientStopBarStop* s = bar.Stops(); s; s = s->next) stops.push_back(s);
  std::stable_sort(stops.begin(), stops.end(),
                   [](const LGradientStopBarStop* a, const LGradientStopBarStop* b) { return a->position < b->position; });
  gradient->ClearStops();
  for (const LGradientStopBarStop* s : stops) gradient->AppendStop(ANColor::FromColorRef(s->colour.colour), s->position);
}

// Adds to whatever the bar already holds, so it is meant for an empty one. Every stop goes in with
// alpha 255. If the bar has no selection afterwards, the first stop added is selected, which gives
// the stop swatch and Remove something to work on.
void StopsToBar(const ANGradient& gradient, LGradientStopBar* bar) {
  LGradientStopBarStop* first = nullptr;
  for (const ANGradientColorStop* s = gradient.stops; s; s = s->next) {
    LGradientStopBarStop* made = bar->AddStop(s->position, LColourAlpha{COLORREF(s->color.ToColorRef()), 255});
    if (!first) first = made;
  }
  if (!bar->Selected() && first) bar->Select(first);
}

// Changing the type also resets the start point: (0.5, 0.5) for radial, (0, 0.5) otherwise. The
// end point is kept, so a control that shows both points must be reloaded after this call.
void SetGradientType(ANGradient* gradient, int32_t type) {
  gradient->type = type;
  gradient->fromX = type == AN_GRADIENT_TYPE_RADIAL ? 0.5f : 0.0f;
  gradient->fromY = 0.5f;
}

// Keeps the three pointers and reads or writes through them until OnOK, so the caller's values
// must outlive the dialog. None of them may be null, since kind is read right here.
ANFillDialog::ANFillDialog(const wchar_t* title, int32_t* kind, ANColor* colour, ANGradient* gradient)
    : kind_(kind),
      colour_(colour),
      gradient_(gradient),
      gradientMode_(*kind == AN_SHAPE_FILL_GRADIENT),
      noFill_(*kind == AN_SHAPE_FILL_NONE) {
  swprintf(title_, 260, L"%ls", title ? title : L"Object Fill");
}

bool ANFillDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 190, 185); }

void ANFillDialog::OnInitDialog() {
  SetWindowTextW(Window(), title_);
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The "No Fill" button exists only for variant 0, so code that touches kNoFill checks
  // showNoFill_ first. Without the button, a fill that is already none opens with neither radio
  // button checked, and OK keeps it as none unless the user picks another kind.
  showNoFill_ = SVarTestVariant("KESTROVANofillradiobtnv2on", "KESTROVANofillradiobtnv2off") == 0;
  // WS_GROUP on the first radio button alone puts the following ones into its group, so checking
  // one clears the others.
  CreateChildControl(this, L"Button", L"Solid", kSolid, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0);
  CreateChildControl(this, L"Button", L"Gradient", kGradient, child | BS_AUTORADIOBUTTON, 0);
  if (showNoFill_) CreateChildControl(this, L"Button", L"No Fill", kNoFill, child | BS_AUTORADIOBUTTON, 0);
  // These windows are created first; each control object below is then attached to its own by id.
  for (UINT id : {kColorSwatch, kGradientSwatch, kDirection, kStops, kStopSwatch}) AddCustomWindowControl(this, id);
  colorSwatch_.Attach(this, kColorSwatch);
  colorSwatch_.SetFrameColour(RGB(200, 200, 200));
  colorSwatch_.SetColour(COLORREF(colour_->ToColorRef()));
  DlgAddItemTooltip(this, &tooltip_, kColorSwatch, L"Fill color");
  gradientSwatch_.Attach(this, kGradientSwatch);
  gradientSwatch_.SetFrameColour(RGB(200, 200, 200));
  gradientSwatch_.SetGradient(*gradient_);
  DlgAddItemTooltip(this, &tooltip_, kGradientSwatch, L"Gradient color");
  HWND type = CreateChildControl(this, WC_COMBOBOXW, L"", kType, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
  if (type) {
    SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Linear"));
    // The type travels as item data, so the kType handler reads it from the chosen row without
    // relying on row numbers matching the type constants.
    SendMessageW(type, CB_SETITEMDATA, 0, AN_GRADIENT_TYPE_LINEAR);
    SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Radial"));
    SendMessageW(type, CB_SETITEMDATA, 1, AN_GRADIENT_TYPE_RADIAL);
    SendMessageW(type, CB_SETCURSEL, gradient_->type == AN_GRADIENT_TYPE_RADIAL ? 1 : 0, 0);
  }
  AddStaticLabel(L"Direction:", this, kDirectionLabel);
  direction_.Attach(this, kDirection);
  direction_.SetPoints(LPointF{gradient_->fromX, gradient_->fromY}, LPointF{gradient_->toX, gradient_->toY});
  // The codes given here and to the stop bar, 3001 to 3007, are the range DialogProc forwards to
  // OnGradientNotify; a new code must fit into that range too.
  direction_.SetNotifyCodes(this, 3001, 3002, 3003);
  AddStaticLabel(L"Stops:", this, kStopsLabel);
  stopBar_.Attach(this, kStops);
  stopBar_.SetNotifyCodes(this, 3004, 3005, 3006, 3007);
  StopsToBar(*gradient_, &stopBar_);
  AddStaticLabel(L"Stop Point:", this, kStopLabel);
  stopSwatch_.Attach(this, kStopSwatch);
  DlgAddItemTooltip(this, &tooltip_, kStopSwatch, L"Fill color");
  CreateChildControl(this, L"Button", L"Remove", kRemove, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  // The order matters: Layout and UpdateControls address the controls made above, and
  // ShowSelectedStop needs the stops already in the bar.
  Layout();
  UpdateControls();
  ShowSelectedStop();
  // At the cursor, kept inside the work area.
  RECT area = {}, self = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(Window(), &self);
  POINT at = {};
  GetCursorPos(&at);
  const int w = self.right - self.left, h = self.bottom - self.top;
  // The dialog opens to the right of the cursor, or to its left when it would cross the right
  // edge: with the cursor at 1800, a width of 300 and an edge at 1920, x becomes 1500.
  const int x = at.x + w > area.right ? at.x - w : at.x;
  // Centred vertically on the cursor, or wholly above it when the lower half would not fit: with
  // the cursor at 900, a height of 400 and a bottom edge at 1040, y becomes 500.
  const int y = at.y + h / 2 > area.bottom ? at.y - h : at.y - h / 2;
  // The lower bounds come last, so on a small screen the top left corner, with the title, stays
  // visible.
  SetWindowPos(Window(), nullptr, std::max<int>(x, area.left), std::max<int>(y, area.top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ANFillDialog::Layout() {
  // Dialog units: a left column of radio buttons with the swatches beside
  // them, the direction square and the stop bar below, the stop point row,
  // then the separator and the buttons.
  DlgMoveItemDlgUnits(this, kSolid, 7, 8, 50, 12);
  DlgMoveItemDlgUnits(this, kColorSwatch, 60, 7, 30, 14);
  DlgMoveItemDlgUnits(this, kGradient, 7, 24, 50, 12);
  DlgMoveItemDlgUnits(this, kGradientSwatch, 60, 23, 30, 14);
  DlgMoveItemDlgUnits(this, kType, 94, 23, 60, 60);
  if (showNoFill_) DlgMoveItemDlgUnits(this, kNoFill, 7, 40, 50, 12);
  // Everything below the radio buttons hangs from this value and moves up 14 units when there is
  // no third button. With 56 the stop row ends at 56 + 93 = 149, just above the fixed separator at
  // 156; anything added in between needs that line and the buttons moved.
  const int top = showNoFill_ ? 56 : 42;
  DlgMoveItemDlgUnits(this, kDirectionLabel, 7, top, 65, 8);
  DlgMoveItemDlgUnits(this, kDirection, 7, top + 10, 65, 65);
  DlgMoveItemDlgUnits(this, kStopsLabel, 80, top, 40, 8);
  DlgMoveItemDlgUnits(this, kStops, 80, top + 10, 16, 64);
  DlgMoveItemDlgUnits(this, kStopLabel, 7, top + 82, 42, 8);
  DlgMoveItemDlgUnits(this, kStopSwatch, 50, top + 80, 14, 13);
  DlgMoveItemDlgUnits(this, kRemove, 70, top + 79, 50, 14);
  DlgMoveItemDlgUnits(this, kSeparator, 7, 156, 176, 1);
  DlgMoveItemDlgUnits(this, IDOK, 25, 164, 50, 14);
  DlgMoveItemDlgUnits(this, IDCANCEL, 79, 164, 50, 14);
  DlgMoveItemDlgUnits(this, IDHELP, 133, 164, 50, 14);
}

// Brings the controls in line with the two mode flags, so each change of a flag has to be followed
// by this call. noFill_ outranks gradientMode_: while it is set, both the solid and the gradient
// controls are disabled, whatever the other flag says.
void ANFillDialog::UpdateControls() {
  const bool solid = !gradientMode_ && !noFill_;
  const bool gradient = gradientMode_ && !noFill_;
  DlgSetCheck(this, kSolid, solid);
  DlgSetCheck(this, kGradient, gradient);
  if (showNoFill_) DlgSetCheck(this, kNoFill, noFill_);
  colorSwatch_.SetEnabled(solid);
  gradientSwatch_.SetEnabled(gradient);
  stopSwatch_.SetEnabled(gradient);
  for (UINT id : {kType, kDirectionLabel, kDirection, kStopsLabel, kStops, kStopLabel}) DlgEnableItem(this, id, gradient);
  // Two stops are required so that a removal leaves at least one.
  DlgEnableItem(this, kRemove, gradient && stopBar_.StopCount() >= 2);
}

// Without a selected stop, the swatch keeps its last colour and Remove stays as UpdateControls
// left it.
void ANFillDialog::ShowSelectedStop() {
  if (const LGradientStopBarStop* s = stopBar_.Selected()) {
    stopSwatch_.SetColour(s->colour.colour);
    DlgEnableItem(this, kRemove, stopBar_.StopCount() >= 2 && gradientMode_ && !noFill_);
  }
}

void ANFillDialog::OnSwatchClick(ANColorSwatch* swatch) {
  if (swatch == &colorSwatch_) {
    LColourPickerDialog picker(colorSwatch_.Colour());
    if (picker.RunModal(Window())) colorSwatch_.SetColour(picker.NewColour());
    // Clicking the colour swatch selects the solid fill even when the picker is cancelled.
    gradientMode_ = false;
    noFill_ = false;
  } else if (swatch == &gradientSwatch_) {
    gradientMode_ = true;
    noFill_ = false;
  } else if (swatch == &stopSwatch_) {
    LColourPickerDialog picker(stopSwatch_.Colour());
    if (picker.RunModal(Window())) {
      stopSwatch_.SetColour(picker.NewColour());
      // The stop is changed in place, so the bar has to be redrawn and the gradient swatch given
      // the new stops by hand.
      if (LGradientStopBarStop* s = stopBar_.Selected()) s->colour = LColourAlpha{picker.NewColour(), 255};
      InvalidateWindow(&stopBar_);
      // A temporary gradient that carries just the stops; its type and points are defaults, which
      // is why SetStops is used here and not SetGradient.
      ANGradient stops;
      StopsFromBar(stopBar_, &stops);
      gradientSwatch_.SetStops(stops);
    }
  }
  UpdateControls();
}

void ANFillDialog::OnGradientNotify(UINT code) {
  switch (code) {
    case 3002:
    case 3003: {
      // The points are written into the swatch's own gradient, the one OnOK returns, so the
      // preview and the result can't differ.
      ANGradient& g = gradientSwatch_.MutableGradient();
      g.fromX = direction_.start.x;
      g.fromY = direction_.start.y;
      g.toX = direction_.end.x;
      g.toY = direction_.end.y;
      InvalidateWindow(&gradientSwatch_);
      return;
    }
    case 3004: ShowSelectedStop(); return;
    case 3005:
    case 3006:
    case 3007: {
      // Code 3005 leaves the stop swatch alone; the other two may have changed which stop is
      // selected or how it looks. All three go on to rebuild the gradient's stops.
      if (code != 3005 && stopBar_.Selected()) ShowSelectedStop();
      ANGradient stops;
      StopsFromBar(stopBar_, &stops);
      gradientSwatch_.SetStops(stops);
      UpdateControls();
      return;
    }
    default: return;
  }
}

INT_PTR ANFillDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The controls report by window message and not by WM_COMMAND. The whole range is consumed here,
  // including 3001, for which OnGradientNotify does nothing.
  if (message >= LWM_NOTIFY_BASE + 3001 && message <= LWM_NOTIFY_BASE + 3007) {
    OnGradientNotify(message - LWM_NOTIFY_BASE);
    return TRUE;
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

void ANFillDialog::OnCommand(UINT id, UINT notificationCode) {
  switch (id) {
    case kSolid:
    case kGradient:
      if (notificationCode != BN_CLICKED) return;
      // Automatic radio buttons have already switched when BN_CLICKED arrives, so this one state
      // answers for both buttons.
      gradientMode_ = DlgGetCheck(this, kGradient);
      noFill_ = false;
      break;
    case kNoFill:
      if (notificationCode != BN_CLICKED) return;
      noFill_ = true;
      break;
    case kRemove:
      // The count is tested again here, so the last stop survives even if the command comes while
      // the button's state is out of date.
      if (stopBar_.Selected() && stopBar_.StopCount() >= 2 && stopBar_.RemoveSelected()) {
        InvalidateWindow(&stopBar_);
        ShowSelectedStop();
        ANGradient stops;
        StopsFromBar(stopBar_, &stops);
        gradientSwatch_.SetStops(stops);
      }
      break;
    case kType: {
      if (notificationCode != CBN_SELCHANGE) return;
      HWND box = GetDlgItem(Window(), int(kType));
      const int index = int(SendMessageW(box, CB_GETCURSEL, 0, 0));
      if (index < 0) return;
      ANGradient& g = gradientSwatch_.MutableGradient();
      SetGradientType(&g, int32_t(SendMessageW(box, CB_GETITEMDATA, WPARAM(index), 0)));
      // SetGradientType has moved the start point, so the direction square must be given both
      // points again; otherwise its next notification would write the old start back.
      direction_.SetPoints(LPointF{g.fromX, g.fromY}, LPointF{g.toX, g.toY});
      InvalidateWindow(&direction_);
      InvalidateWindow(&gradientSwatch_);
      break;
    }
    default: return;
  }
  UpdateControls();
}

bool ANFillDialog::OnOK() {
  *kind_ = noFill_ ? AN_SHAPE_FILL_NONE : gradientMode_ ? AN_SHAPE_FILL_GRADIENT : AN_SHAPE_FILL_SOLID;
  *colour_ = ANColor::FromColorRef(colorSwatch_.Colour());
  // Colour and gradient are both returned whatever the kind, so the caller decides which of them
  // counts.
  gradient_->Assign(gradientSwatch_.Gradient());
  return true;
}

void ANFillDialog::OnHelp() { OpenHelpTopic(L"objectfill"); }

// Works on copies of all three values and writes them back together after OK. When it answers
// false, the caller's values are exactly as before.
bool RunFillDialog(HWND parent, int32_t* kind, ANColor* colour, ANGradient* gradient) {
  if (!kind || !colour || !gradient) return false;
  int32_t k = *kind;
  ANColor c = *colour;
  ANGradient g(*gradient);
  ANFillDialog dialog(L"Object Fill", &k, &c, &g);
  if (!dialog.Run(parent)) return false;
  *kind = k;
  *colour = c;
  gradient->Assign(g);
  return true;
}

// ------------------------------------------------------------ Change Fill

namespace {

// An animated property gets the value as a key at time t; one without keys has its single constant
// value replaced.
template <class P, class V>
void StoreAt(P* property, double t, const V& value) {
  if (property->HasKeys())
    property->SetKey(t, value);
  else
    property->track.value = value;
}

}  // namespace

bool ChangeObjectFill(HWND parent, HWND notify, ANComposition* composition, ANObject* object) {
  if (!composition || !object) return false;
  const bool shape = object->type == AN_TYPE_OBJECT_SHAPE;
  const bool text = object->type == AN_TYPE_OBJECT_TEXT;
  ANPropertyColor* colourProperty = object->GetFillColor();
  ANPropertyGradient* gradientProperty = object->GetFillGradient();
  if ((!shape && !text) || !colourProperty || !gradientProperty) return false;
  // Property times count from the object's start: at composition time 5.0, an object starting at
  // 3.5 is read and stored at 1.5.
  const double t = composition->currentTime - object->start;
  // Shapes and texts each have a fillKind of their own in unrelated places, so the type checked
  // above picks the cast.
  int32_t* fillKind = shape ? &static_cast<ANObjectShape*>(object)->fillKind : &static_cast<ANObjectText*>(object)->fillKind;
  int32_t kind = *fillKind;
  ANColor colour = colourProperty->ValueAt(t);
  ANGradient gradient = gradientProperty->ValueAt(t);
  const int32_t kindBefore = kind;
  const ANColor colourBefore = colour;
  const ANGradient gradientBefore(gradient);
  if (!RunFillDialog(parent, &kind, &colour, &gradient)) return false;
  // Compares just the value that the chosen kind uses. Editing gradient stops and then confirming
  // an unchanged solid colour is no change, and the gradient edits are dropped.
  const bool changed = kind != kindBefore || (kind == AN_SHAPE_FILL_GRADIENT && !gradient.Equals(gradientBefore)) ||
                       (kind != AN_SHAPE_FILL_GRADIENT && !colour.Equals(colourBefore));
  if (!changed) return false;
  // One undo step, announced once the dialog's answer is known: a Cancel
  // leaves no empty step behind.
  if (notify) SendMessageW(notify, LWM_NOTIFY_BASE + 5001, reinterpret_cast<WPARAM>(L"Change color"), 0);
  if (kind == AN_SHAPE_FILL_GRADIENT) {
    StoreAt(gradientProperty, t, gradient);
    composition->editProperty = gradientProperty;
  } else if (kind == AN_SHAPE_FILL_SOLID || text) {
    // Reached by a text for every kind but gradient, by a shape for solid alone; a shape set to no
    // fill keeps its stored colour for later.
    StoreAt(colourProperty, t, colour);
    composition->editProperty = colourProperty;
  }
  *fillKind = kind;
  composition->SetEditMode(object, 16);
  // Sent last, when value, kind and edit mode are all in place, so the receiver sees the finished
  // state.
  if (notify) SendMessageW(notify, LWM_NOTIFY_BASE + 5006, 0, 0);
  return true;
}
