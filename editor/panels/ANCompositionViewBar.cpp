/*
 * Runs the bar under the canvas that shows and changes the view and format of the project's active
 * composition. Clicks, popup-menu choices and Enter in a field arrive as command ids in OnCommand,
 * which calls the method that changes the composition. Most of these methods look the composition
 * up anew, send code 5001 with a step name before changing its format or quality, then send 5006
 * and call UpdateFields. UpdateFields copies the composition's state into the controls and ends in
 * a relayout, so the controls follow the model. CreateIn has to run before the rest, since it
 * makes the controls and fixes which variant of the zoom and time controls exists.
 */
#include "panels/ANCompositionViewBar.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "gen/LLog.h"
#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "media/LFfmpegLibrary.h"
#include "model/ANCompositionServices.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"
#include "panels/ANCustomAspectRatioDialog.h"
#include "product/SVarTest.h"
#include "timeline/ANTimecode.h"
#include "ui/controls/LTooltips.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LIcons.h"
#include "ui/draw/LPictureSizes.h"

namespace {

// The factors must stay in ascending order, because ViewBarSliderIndex takes the first one that is
// not below the zoom. The index is shared with the names and percentages below and with the menu
// ids; index 7 is 100 %.
const double kZoomPresets[kViewBarZoomPresetCount] = {0.015, 0.031, 0.0625, 0.125, 0.25, 0.333, 0.5, 1,
                                                       2,     4,     8,      16,    32,   64,    100};
// The trailing spaces belong to the button's caption; ShowZoomPresetMenu cuts them off for the
// menu.
const wchar_t* const kZoomPresetNames[kViewBarZoomPresetCount] = {
    L"1.5%   ", L"3.1%   ", L"6.25%   ", L"12.5%   ", L"25%   ",   L"33%   ",   L"50%   ",    L"100%   ",
    L"200%   ", L"400%   ", L"800%   ",  L"1600%   ", L"3200%   ", L"6400%   ", L"10000%   "};
// The percentages the presets show, by index (33 % is matched by rounding).
const double kZoomPresetPercents[kViewBarZoomPresetCount] = {1.5, 3.1,  6.25, 12.5, 25,   33,   50,   100,
                                                             200, 400,  800,  1600, 3200, 6400, 10000};
// ViewBarQualityIndex compares with a very small tolerance, so a stored quality must come from
// this table to be recognised: a third typed as 0.333 would not match 1.0 / 3.
const double kQualityScales[4] = {1.0, 0.5, 1.0 / 3, 0.25};
const wchar_t* const kQualityNames[4] = {L"Full", L"Half", L"Third", L"Quarter"};
// The position in this table is also the offset of the menu command from
// kViewBarAspectPresetFirst, so a changed order or count must be carried into ShowAspectMenu,
// ViewBarAspectPreset and the id range in OnCommand.
const int kAspectPresets[6][2] = {{16, 9}, {4, 3}, {1, 1}, {9, 16}, {21, 9}, {4, 5}};
// The slider's last position is preset 12, a zoom of 32 (3200 %). The two larger presets are shown
// at this end and cannot be picked with the slider.
constexpr int kSliderMax = 12;

// The bar's tool-tips of the toggles by state.
const wchar_t* ToggleTip(UINT id, bool on) {
  switch (id) {
    case kViewBarGrid: return on ? L"Hide grid" : L"Show grid";
    case kViewBarSnapping: return on ? L"Disable snapping to canvas grid" : L"Enable snapping to canvas grid";
    case kViewBarOnionSkin:
      return on ? L"Hide the previous keyframe as an overlay" : L"Show the previous keyframe as an overlay";
    default: return L"";
  }
}

// The pictures of the toggles by state and of the zoom buttons.
enum : int { kGridPicture, kSnappingPicture, kOnionPicture, kZoomOutPicture, kZoomInPicture };

// The icon resource at size x size; null when it is missing.
HICON LoadIconPicture(int id, int size) {
  // Loaded without LR_SHARED, so the caller owns the icon and has to destroy it.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

// Moves a child of the bar only when its place changes: the bar is laid out
// after every change of the composition (each frame while playing), and a
// move that changes nothing would still repaint the control.
void Place(HWND control, int x, int y, int width, int height) {
  if (!control) return;
  RECT r = {};
  if (GetWindowRect(control, &r)) {
    // Turns both corners of the screen rectangle into the parent's client coordinates, the ones
    // MoveWindow takes, so that the comparison below is between like values.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    if (r.left == x && r.top == y && r.right - r.left == width && r.bottom - r.top == height) return;
  }
  MoveWindow(control, x, y, width, height, TRUE);
}

// The frame rate the time fields count in: the composition's, 25 without.
double RateOf(const ANComposition* c) { return c && c->format.frameRate > 0 ? c->format.frameRate : 25; }

// Brings a time held as a double into the range of the 32-bit milliseconds that the timecode
// functions and code 5065 use; fractions are cut off, so 1999.9 becomes 1999.
int32_t ClampMs(double ms) { return int32_t(std::clamp(ms, 0.0, 2147483647.0)); }

// The editable fields: Enter sends the field's command to the bar (the
// property holds it); the key never reaches the dialog manager as OK.
const wchar_t kFieldProcProperty[] = L"ViewBarFieldProc";
const wchar_t kFieldCommandProperty[] = L"ViewBarFieldCommand";

// Runs in front of the edit control's own procedure, which is kept in a window property, and
// passes on whatever it does not handle itself.
LRESULT CALLBACK FieldProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const UINT command = UINT(reinterpret_cast<UINT_PTR>(GetPropW(edit, kFieldCommandProperty)));
  switch (message) {
    case WM_GETDLGCODE: {
      const auto* msg = reinterpret_cast<const MSG*>(lParam);
      const LRESULT code = CallStoredWindowProc(edit, kFieldProcProperty, message, wParam, lParam);
      // DLGC_WANTMESSAGE makes the dialog manager hand the Enter key to the edit. Without it the
      // key would be taken as the dialog's default button and the WM_KEYDOWN case below would not
      // see it.
      if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN)
        return code | DLGC_WANTMESSAGE;
      return code;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN && command) {
        // The notification code is 0, as for a menu command, so OnCommand can tell this apart by
        // the id alone. The call is synchronous: the edit's text has been judged, and perhaps
        // replaced, when it returns.
        SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(command, 0), 0);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == L'\r') return 0;  // no beep for the Enter handled above
      break;
    case WM_DESTROY: {
      // The stored procedure gets the message first, while the property that holds it is still
      // there. Both properties have to be gone before the window is, as Windows asks of any window
      // that was given properties.
      const LRESULT result = CallStoredWindowProc(edit, kFieldProcProperty, message, wParam, lParam);
      RestoreSubclass(edit, kFieldProcProperty);
      RemovePropW(edit, kFieldCommandProperty);
      return result;
    }
    default: break;
  }
  return CallStoredWindowProc(edit, kFieldProcProperty, message, wParam, lParam);
}

void MakeEnterField(HWND edit, UINT command) {
  if (!edit) return;
  // The command is stored before the procedure is installed, so FieldProc finds it from its first
  // message on.
  SetPropW(edit, kFieldCommandProperty, reinterpret_cast<HANDLE>(UINT_PTR(command)));
  InstallSubclass(edit, kFieldProcProperty, &FieldProc);
}

// Multiplies every key of the point track (or its constant) by s.
void ScalePointTrack(ANPropertyPoint* property, double s) {
  if (!property) return;
  if (property->track.keys) {
    for (ANPropertyPoint::Key* k = property->track.keys; k; k = k->next) k->value = ANPoint{k->value.x * s, k->value.y * s};
  } else {
    property->track.value = ANPoint{property->track.value.x * s, property->track.value.y * s};
  }
}

// Adds the same offset to each key, or to the constant of a track without keys, so an animated
// path keeps its shape and timing and is only shifted. A null property is ignored.
void MovePointTrack(ANPropertyPoint* property, double dx, double dy) {
  if (!property) return;
  if (property->track.keys) {
    for (ANPropertyPoint::Key* k = property->track.keys; k; k = k->next) k->value = ANPoint{k->value.x + dx, k->value.y + dy};
  } else {
    property->track.value = ANPoint{property->track.value.x + dx, property->track.value.y + dy};
  }
}

}  // namespace

// An index outside the table is clamped to the nearer end: 20 gives the factor 100, -1 gives
// 0.015.
double ViewBarZoomPreset(int index) { return kZoomPresets[std::clamp(index, 0, kViewBarZoomPresetCount - 1)]; }

// Unlike ViewBarZoomPreset, this gives the first name for an index outside the table at either
// end.
const wchar_t* ViewBarZoomPresetName(int index) {
  return index >= 0 && index < kViewBarZoomPresetCount ? kZoomPresetNames[index] : kZoomPresetNames[0];
}

// Gives the preset whose percentage the zoom equals, or -1 for a zoom between presets.
// UpdateFields relies on the -1 to show the zoom itself on the button.
int ViewBarZoomPresetOf(double zoom) {
  const double p = zoom * 100;
  for (int i = 0; i < kViewBarZoomPresetCount; ++i) {
    if (i == 5) {
      // The preset factor is 0.333 while its label says 33 %, so equality would fail. Rounding
      // accepts 33.3 and also 33.33 from an exact third; 32.5 up to just below 33.5 all count as
      // this preset.
      if (std::lround(p) == 33) return i;
      continue;
    }
    // Within the double's precision of the percentage (0.015 x 100 is not
    // exactly 1.5).
    if (std::fabs(p - kZoomPresetPercents[i]) <= 2.220446049250313e-16 * std::max(1.0, kZoomPresetPercents[i]) * 4)
      return i;
  }
  return -1;
}

// Gives the first preset that is not below the zoom, so a zoom between two presets goes to the
// upper one: 0.3 gives index 5 (0.333), 0.5 gives index 6. Beyond the largest preset it gives
// index 14, which is more than the slider holds, so UpdateFields limits the result to kSliderMax.
int ViewBarSliderIndex(double zoom) {
  for (int i = 0; i < kViewBarZoomPresetCount; ++i)
    if (!(kZoomPresets[i] < zoom)) return i;
  return kViewBarZoomPresetCount - 1;
}

// Smaller zooms get more decimals: 0.0625 gives "6.25%", 0.333 gives "33.3%", 1.5 gives "150%".
// From 100 % on the fraction is cut off, not rounded, so 1.239 gives "123%".
void FormatViewBarZoom(double zoom, wchar_t* out, int size) {
  const double p = zoom * 100;
  if (p >= 100)
    swprintf(out, size_t(size), L"%d%%", int(p));
  else if (p >= 10)
    swprintf(out, size_t(size), L"%.1lf%%", p);
  else
    swprintf(out, size_t(size), L"%.2lf%%", p);
}

// Gives -1 for a scale that is not in the table. The menu then marks nothing, and UpdateFields
// puts the composition back to full quality.
int ViewBarQualityIndex(double scale) {
  for (int i = 0; i < 4; ++i)
    if (std::fabs(kQualityScales[i] - scale) <= 2.220446049250313e-16) return i;
  return -1;
}

double ViewBarQualityScale(int index) { return kQualityScales[std::clamp(index, 0, 3)]; }
const wchar_t* ViewBarQualityName(int index) { return kQualityNames[std::clamp(index, 0, 3)]; }

void ViewBarAspectPreset(int index, int* w, int* h) {
  index = std::clamp(index, 0, 5);
  *w = kAspectPresets[index][0];
  *h = kAspectPresets[index][1];
}

// Compares by cross-multiplication in 64 bits, so unreduced ratios count as well and large terms
// do not overflow: 32:18 is 16:9 because 16 x 18 = 9 x 32. The test for positive terms is needed
// because 0:0 would satisfy the equation for each preset.
bool IsViewBarAspectPreset(int w, int h) {
  for (const auto& preset : kAspectPresets)
    if (int64_t(preset[0]) * h == int64_t(preset[1]) * w && w > 0 && h > 0) return true;
  return false;
}

// Both limits are themselves accepted, so 1 and 60 pass. The lower test is written as a negation
// so that a value that is not a number also ends up as too low.
ANViewBarRateEdit JudgeViewBarFrameRate(double typed, double current) {
  if (typed > 60) return kViewBarRateTooHigh;
  if (!(typed >= 1)) return kViewBarRateTooLow;
  if (NearlyEqualDouble(typed, current)) return kViewBarRateSame;
  return kViewBarRateSet;
}

const wchar_t* ViewBarFrameRateMessage(ANViewBarRateEdit verdict) {
  switch (verdict) {
    case kViewBarRateTooHigh: return L"The maximum frame rate is 60";
    case kViewBarRateTooLow: return L"The minimum frame rate is 1";
    default: return L"";
  }
}

// Finds a fraction close to x with both terms from 1 to max. The outputs are written only on
// success, so on false the caller keeps what it had.
bool NearestViewBarRatio(double x, int max, int* num, int* den) {
  if (!(x > 0) || !std::isfinite(x) || max < 1) return false;
  // FFmpeg's own approximation; 0/1 when the library is missing. For a
  // value that rounds to 0 at the bound it answers past the bound instead.
  const AVRational q = FfD2Q(x, max);
  // Rejects both unusable answers: 0/1, and a term past the bound. With max 10000, an x of 0.00001
  // has no fitting fraction and ends here.
  if (q.num <= 0 || q.den <= 0 || q.num > max || q.den > max) return false;
  *num = q.num;
  *den = q.den;
  return true;
}

ANCompositionViewBar::ANCompositionViewBar(ANProject* project) : LScrollPanel(false), project_(project) {
  rate_.decimals = 2;
  // The spin's range is wider than the 1 to 60 that JudgeViewBarFrameRate accepts, which leaves it
  // to that function to explain a rate such as 75 in a balloon.
  rate_.minimum = 0;
  rate_.maximum = 100;
  rate_.step = 1;
}

// The buttons merely borrow their icons, which belong to the bar, so they are destroyed here.
ANCompositionViewBar::~ANCompositionViewBar() {
  for (HICON& icon : pictures_) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
}

// Null without a project or without an active composition. Callers ask again after sending code
// 5001, because the receiver runs in between and the earlier pointer must not be relied on.
ANComposition* ANCompositionViewBar::Composition() const { return project_ ? project_->active : nullptr; }

// Makes the controls of the chosen variants at a dummy place and size; the relayout at the end of
// UpdateFields puts them where they belong. False only when the panel window itself cannot be
// made.
bool ANCompositionViewBar::CreateIn(LWindow* parent) {
  if (!Create(parent)) return false;
  HWND bar = Window();
  // The parent's font is borrowed: the bar uses it for its controls and for measuring text, and
  // does not delete it. Null is possible, and the measuring code then falls back to the stock
  // dialog font.
  font_ = reinterpret_cast<HFONT>(SendMessageW(parent->Window(), WM_GETFONT, 0, 0));
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, UINT id) {
    HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, bar,
                             reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr, nullptr);
    if (w && font_) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return w;
  };
  make(L"BUTTON", L"16 : 9", BS_PUSHBUTTON, kViewBarAspect);
  make(L"BUTTON", L"Full Quality", BS_PUSHBUTTON, kViewBarQuality);
  // The toggles show pictures (their captions are their accessible names).
  make(L"BUTTON", L"Grid", BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_ICON, kViewBarGrid);
  make(L"BUTTON", L"Snapping", BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_ICON, kViewBarSnapping);
  make(L"BUTTON", L"Onion skin", BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_ICON, kViewBarOnionSkin);
  // Has to be known before the first makeZoom call, which hides what it makes in the preset
  // variant. The hidden text and slider still exist, so UpdateFields can fill them without asking
  // for the variant.
  presets_ = SVarIsOn(L"I5bb");
  // The preset variant hides the zoom text and slider behind the preset
  // button and the zoom-out and zoom-in buttons.
  const DWORD zoomShown = presets_ ? 0 : WS_VISIBLE;
  auto makeZoom = [&](const wchar_t* cls, const wchar_t* text, DWORD style, UINT id) {
    HWND w = make(cls, text, style, id);
    // The make helper adds WS_VISIBLE to each control, so leaving the style out is not enough and
    // the control is hidden after it is made.
    if (w && !zoomShown) ShowWindow(w, SW_HIDE);
    return w;
  };
  makeZoom(L"STATIC", L"100%", SS_LEFT, kViewBarZoomText);
  HWND slider = makeZoom(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS, kViewBarZoomSlider);
  if (slider) {
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderMax));
    SendMessageW(slider, TBM_SETPOS, TRUE, 6);
  }
  if (presets_) {
    make(L"BUTTON", ViewBarZoomPresetName(presetIndex_), BS_PUSHBUTTON, kViewBarZoomPresets);
    make(L"BUTTON", L"Zoom out", BS_PUSHBUTTON | BS_ICON, kViewBarZoomOut);
    make(L"BUTTON", L"Zoom in", BS_PUSHBUTTON | BS_ICON, kViewBarZoomIn);
    LoadZoomButtonPictures();
  }
  // Decided once for the life of the bar. The time control has the same id in both variants but is
  // an edit here and a static below, which is why OnCommand tests editable_.
  editable_ = UseCursorDurationRateFieldsVariant();
  if (editable_) {
    // The editable variant: "Cursor:", the time, "Duration:", the duration,
    // "Frame Rate:" and the frame-rate spin; Enter in a field applies it.
    make(L"STATIC", L"Cursor:", SS_RIGHT, kViewBarTimeLabel);
    MakeEnterField(make(L"EDIT", L"00:00:00.00", ES_CENTER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kViewBarTime),
                   kViewBarTimeEdited);
    make(L"STATIC", L"Duration:", SS_RIGHT, kViewBarDurationLabel);
    MakeEnterField(
        make(L"EDIT", L"00:00:00.00", ES_CENTER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kViewBarDuration),
        kViewBarDurationEdited);
    make(L"STATIC", L"Frame Rate:", SS_RIGHT, kViewBarRateLabel);
    HWND edit = make(L"EDIT", L"", ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kViewBarRateEdit);
    make(UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS, kViewBarRateUpDown);
    AttachFloatSpin(kViewBarRateUpDown, &rate_, this);
    MakeEnterField(edit, kViewBarRateEdited);
    ANComposition* c = Composition();
    rate_.SetValue(c && c->format.frameRate > 0 ? c->format.frameRate : 25);
  } else {
    make(L"STATIC", L"00:00:00.00", SS_CENTER | SS_NOTIFY | WS_BORDER, kViewBarTime);
  }
  DlgAddItemTooltip(this, &tips_, kViewBarAspect, L"Aspect ratio of the composition");
  DlgAddItemTooltip(this, &tips_, kViewBarQuality, L"Preview quality of the composition display");
  DlgAddItemTooltip(this, &tips_, kViewBarZoomSlider, L"Scale of the composition display");
  DlgAddItemTooltip(this, &tips_, kViewBarTime, L"Click to edit timeline position");
  // The toggles' tips depend on their state, so they are made empty here and filled by the toggle
  // methods called below.
  for (UINT id : {kViewBarGrid, kViewBarSnapping, kViewBarOnionSkin}) DlgAddEmptyTooltip(this, &tips_, id);
  // The stored states are put on the buttons before ToggleGrid and ToggleSnapping run, as both
  // read the button and write what they find back to the settings. Called earlier, they would
  // overwrite the stored states with "off".
  SendMessageW(Control(kViewBarGrid), BM_SETCHECK,
               ReadSettingBool(L"Settings", L"EnableCanvasGrid", false) ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(Control(kViewBarSnapping), BM_SETCHECK,
               ReadSettingBool(L"Settings", L"EnableCanvasSnapping", false) ? BST_CHECKED : BST_UNCHECKED, 0);
  ToggleGrid(true);
  ToggleSnapping();
  SetOnionSkinButton(false);
  UpdateFields();
  return true;
}

bool ANCompositionViewBar::IsChecked(UINT id) const {
  // A missing button counts as unchecked, since a message to a null window returns 0.
  return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Loads the picture for the state and swaps it with the one on the button. Each toggle has its own
// slot in pictures_, so the bar holds at most one icon for each.
void ANCompositionViewBar::ShowTogglePicture(UINT id, bool on) {
  HWND button = Control(id);
  if (!button) return;
  HDC dc = GetDC(Window());
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(Window(), dc);
  int slot = kGridPicture;
  HICON icon = nullptr;
  if (id == kViewBarGrid) {
    const bool white = SVarTestVariant("KESTROVAWhitegridon", "KESTROVAWhitegridoff") == 0;
    icon = LoadIconPicture(on ? (white ? 376 : 377) : 375, ScaledPictureSize(16, dpi));
  } else if (id == kViewBarSnapping) {
    slot = kSnappingPicture;
    icon = LoadIconPicture(on ? 379 : 378, ScaledPictureSize(16, dpi));
  } else {
    // The onion skin's picture is 1.3 lines square.
    slot = kOnionPicture;
    // Eight vertical dialog units are the height of one text line in the bar's font, so the
    // picture grows with the font: a line of 16 pixels gives int(20.8) = 20.
    RECT line = {0, 0, 0, 8};
    MapDialogRect(Window(), &line);
    icon = LoadPictureIcon(on ? 407 : 406, int(1.3 * line.bottom));
  }
  // The button gets the new icon before the old one is destroyed, so it does not hold a dead
  // handle in between. If loading failed, the icon is null and the button's picture is cleared.
  SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  if (pictures_[slot]) DestroyIcon(pictures_[slot]);
  pictures_[slot] = icon;
}

void ANCompositionViewBar::LoadZoomButtonPictures() {
  RECT line = {0, 0, 0, 8};
  MapDialogRect(Window(), &line);
  const int size = int(1.3 * line.bottom);
  const struct {
    UINT id;
    int slot, picture;
  } buttons[] = {{kViewBarZoomOut, kZoomOutPicture, 409}, {kViewBarZoomIn, kZoomInPicture, 408}};
  for (const auto& b : buttons) {
    const HICON icon = LoadPictureIcon(b.picture, size);
    // The same order as in ShowTogglePicture: set the new picture, destroy the previous one, then
    // remember the new one.
    SendMessageW(Control(b.id), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    if (pictures_[b.slot]) DestroyIcon(pictures_[b.slot]);
    pictures_[b.slot] = icon;
  }
}

// The button is an auto check box and has already flipped when its command arrives, so this reads
// the new state rather than changing it.
void ANCompositionViewBar::ToggleGrid(bool notify) {
  const bool on = IsChecked(kViewBarGrid);
  ShowTogglePicture(kViewBarGrid, on);
  DlgUpdateTooltipWithShortcut(this, &tips_, kViewBarGrid, ToggleTip(kViewBarGrid, on), nullptr, 0);
  WriteSettingBool(L"Settings", L"EnableCanvasGrid", on);
  if (notify) PostNotifyParent(5022, this, on ? 1 : 0, 0);
}

// Other than for the grid, the parent is not told; the new state is just saved in the settings.
void ANCompositionViewBar::ToggleSnapping() {
  const bool on = IsChecked(kViewBarSnapping);
  ShowTogglePicture(kViewBarSnapping, on);
  DlgUpdateTooltipWithShortcut(this, &tips_, kViewBarSnapping, ToggleTip(kViewBarSnapping, on), nullptr, 0);
  WriteSettingBool(L"Settings", L"EnableCanvasSnapping", on);
}

// This state is not saved in the settings: it goes to the parent with code 5030, and UpdateFields
// later sets the button from the composition's onionSkin.
void ANCompositionViewBar::ToggleOnionSkin() {
  const bool on = IsChecked(kViewBarOnionSkin);
  SetOnionSkinButton(on);
  PostNotifyParent(5030, this, on ? 1 : 0, 0);
}

// Changes just the button and sends nothing to the parent, so UpdateFields can call it to follow
// the composition without setting off another round of notifications.
void ANCompositionViewBar::SetOnionSkinButton(bool on) {
  HWND button = Control(kViewBarOnionSkin);
  if (!button) return;
  SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  ShowTogglePicture(kViewBarOnionSkin, on);
  DlgUpdateTooltipWithShortcut(this, &tips_, kViewBarOnionSkin, ToggleTip(kViewBarOnionSkin, on), nullptr, 0);
  Relayout();
}

void ANCompositionViewBar::SetTransportWindow(HWND window, HWND receiver) {
  transport_ = window;
  transportReceiver_ = receiver;
  // The layout places the transport window only while it is a child of the bar, so it is moved
  // over here. A null window makes the bar stop placing one.
  if (window && Window() && GetParent(window) != Window()) SetParent(window, Window());
  Relayout();
}

void ANCompositionViewBar::ShowCursorTime() {
  ANComposition* c = Composition();
  wchar_t text[260];
  FormatTimecode(text, c ? ClampMs(c->currentTime) : 0, RateOf(c));
  wchar_t shown[260] = L"";
  GetWindowTextW(Control(kViewBarTime), shown, 260);
  // Written only when the text differs: this runs often, and setting the same text would repaint
  // the control and, in the edit variant, move the caret.
  if (wcscmp(shown, text) != 0) SetWindowTextW(Control(kViewBarTime), text);
}

void ANCompositionViewBar::ShowDuration() {
  ANComposition* c = Composition();
  HWND field = Control(kViewBarDuration);
  if (!field) return;
  const double rate = RateOf(c);
  const int32_t duration = c ? c->duration : 0;
  wchar_t shown[260] = L"";
  GetWindowTextW(field, shown, 260);
  int32_t ms = -1;
  // Compares the time the field stands for, not its spelling, so a text that parses to the current
  // duration is left as the user typed it.
  if (ParseTimecode(shown, &ms, rate) == kTimecodeParsed && ms == duration) return;
  wchar_t text[260];
  FormatTimecode(text, duration, rate);
  SetWindowTextW(field, text);
}

// Takes the keyboard focus out of an edit once its value is accepted, by giving it to the label
// beside it, or to the bar when there is no such label.
void ANCompositionViewBar::MoveFocusOn(UINT labelId) {
  HWND label = Control(labelId);
  SetFocus(label ? label : Window());
}

// Brings the cursor into 0 to the duration: at 7200 ms in a composition of 5000 ms it goes to
// 5000. With notify, code 5065 carries the resulting time in whole milliseconds.
void ANCompositionViewBar::ClampTimeToDuration(bool notify) {
  ANComposition* c = Composition();
  if (!c) return;
  if (c->currentTime > c->duration) c->currentTime = c->duration;
  if (c->currentTime < 0) c->currentTime = 0;
  ShowCursorTime();
  if (notify) SendNotifyParent(5065, this, WPARAM(ClampMs(c->currentTime)), 0);
}

bool ANCompositionViewBar::ReadTimeField(int id, const ANComposition& c, int32_t* ms) {
  HWND field = Control(id);
  wchar_t text[260] = L"";
  GetWindowTextW(field, text, 260);
  if (ValidateTimecodeText(text, this, id, ms, RateOf(&c))) return true;
  // The rejected text is cleared, so the caller's ShowCursorTime or ShowDuration sees a difference
  // and writes the current value back.
  SetWindowTextW(field, L"");
  return false;
}

void ANCompositionViewBar::OnTimeEdited() {
  ANComposition* c = Composition();
  if (!c || !Control(kViewBarTime)) return;
  int32_t ms = 0;
  if (!ReadTimeField(kViewBarTime, *c, &ms)) {
    // The balloon tells what was wrong; the field shows the time again.
    ShowCursorTime();
    return;
  }
  // Nothing new was typed, so there is no timer and no notification; Enter just leaves the field.
  if (ms == ClampMs(c->currentTime)) {
    ClampTimeToDuration(false);
    MoveFocusOn(kViewBarTimeLabel);
    return;
  }
  // The typed time may lie past the duration for now. The clamp timer brings it back and tells the
  // parent.
  c->currentTime = ms;
  ShowCursorTime();
  // Setting a running timer again restarts it, so several entries in quick succession lead to one
  // clamp and one notification, 500 ms after the last.
  SetTimer(Window(), kViewBarClampTimer, 500, nullptr);
}

void ANCompositionViewBar::OnDurationEdited() {
  ANComposition* c = Composition();
  HWND field = Control(kViewBarDuration);
  if (!c || !field) return;
  int32_t ms = 0;
  if (!ReadTimeField(kViewBarDuration, *c, &ms)) {
    ShowDuration();
    return;
  }
  if (ms == c->duration) {
    MoveFocusOn(kViewBarDurationLabel);
    return;
  }
  if (ms <= 0) {
    // A composition lasts at least one frame: the field shows the duration
    // again.
    DlgShowBalloonTip(this, kViewBarDuration, L"Input time format is invalid", 0, nullptr);
    SetWindowTextW(field, L"");
    ShowDuration();
    return;
  }
  // Sent before the change, so that the receiver still sees the old duration for the step it
  // records. The checks above come first so that a rejected or unchanged entry makes no step.
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change composition duration"), 0);
  c = Composition();  // the step's snapshot leaves the composition as it was
  if (!c) return;
  if (project_)
    project_->SetCompositionDuration(c, ms);
  else
    c->SetDuration(ms);
  ShowDuration();
  // The parent gets code 5006 from the timer rather than at once, so repeated edits within 500 ms
  // cause a single refresh.
  SetTimer(Window(), kViewBarRefreshTimer, 500, nullptr);
}

void ANCompositionViewBar::OnFrameRateEdited() {
  ANComposition* c = Composition();
  // The spin has an edit only in the editable variant.
  if (!c || !rate_.edit) return;
  const ANViewBarRateEdit verdict = JudgeViewBarFrameRate(rate_.Value(), c->format.frameRate);
  switch (verdict) {
    case kViewBarRateTooHigh:
    case kViewBarRateTooLow:
      DlgShowBalloonTip(this, kViewBarRateEdit, ViewBarFrameRateMessage(verdict), 0, nullptr);
      rate_.SetValue(RateOf(c));
      return;
    case kViewBarRateSame:
      // Rewrites the field with the composition's own rate, so a different spelling of the same
      // number does not stay there.
      rate_.SetValue(RateOf(c));
      MoveFocusOn(kViewBarRateLabel);
      return;
    case kViewBarRateSet: break;
  }
  // The typed rate is read before the parent is notified, because an UpdateFields run by the
  // receiver would put the composition's old rate back into the field.
  const double rate = rate_.Value();
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change composition frame rate"), 0);
  c = Composition();
  if (!c) return;
  c->format.frameRate = rate;
  c->format.nominalRate = double(NominalFrameRate(rate));
  rate_.SetValue(rate);
  // Timecodes count frames at the composition's rate, so both texts have to be made again although
  // the times in milliseconds are unchanged.
  ShowCursorTime();
  ShowDuration();
  SetTimer(Window(), kViewBarRefreshTimer, 500, nullptr);
}

// Copies the active composition into the controls, or the default captions when there is none,
// then enables what can be used. It may be called at any time after CreateIn; controls of the
// other variant are missing and are skipped.
void ANCompositionViewBar::UpdateFields() {
  ANComposition* c = Composition();
  wchar_t text[64];
  if (!c) {
    SetWindowTextW(Control(kViewBarAspect), L"16 : 9");
    SetWindowTextW(Control(kViewBarQuality), L"Full Quality");
  } else {
    swprintf(text, 64, L"%d : %d", int(c->aspectNumerator), int(c->aspectDenominator));
    SetWindowTextW(Control(kViewBarAspect), text);
    FormatViewBarZoom(c->viewZoom, text, 64);
    SetWindowTextW(Control(kViewBarZoomText), text);
    if (presets_) {
      // The preset the zoom shows, or the zoom itself on the button (the
      // index then goes back to 100 %).
      const int preset = ViewBarZoomPresetOf(c->viewZoom);
      if (preset < 0) {
        wchar_t shown[80];
        swprintf(shown, 80, L"%ls   ", text);
        SetWindowTextW(Control(kViewBarZoomPresets), shown);
        // The next step of the zoom buttons therefore starts from 100 %: at a zoom of 0.7 the
        // button reads "70.0%", zoom in goes to 200 % and zoom out to 50 %.
        presetIndex_ = 7;
      } else {
        presetIndex_ = preset;
        SetWindowTextW(Control(kViewBarZoomPresets), ViewBarZoomPresetName(preset));
      }
    }
    SendMessageW(Control(kViewBarZoomSlider), TBM_SETPOS, TRUE, std::min(ViewBarSliderIndex(c->viewZoom), kSliderMax));
    int quality = ViewBarQualityIndex(c->quality);
    if (quality < 0) {
      quality = 0;
      // The one place where this method changes the composition. The quality is corrected before
      // code 5006 is sent, so if the receiver calls UpdateFields again, it finds a known quality
      // and does not send once more.
      c->quality = 1.0;
      SendNotifyParent(5006, this, 0, 0);
    }
    swprintf(text, 64, L"%ls Quality", ViewBarQualityName(quality));
    SetWindowTextW(Control(kViewBarQuality), text);
    SetOnionSkinButton(c->onionSkin != 0);
  }
  ShowCursorTime();
  if (editable_) {
    ShowDuration();
    if (c && c->format.frameRate > 0 && !NearlyEqualDouble(c->format.frameRate, rate_.Value()))
      rate_.SetValue(c->format.frameRate);
  }
  for (UINT id : {kViewBarAspect, kViewBarQuality, kViewBarGrid, kViewBarSnapping, kViewBarZoomText,
                  kViewBarZoomSlider, kViewBarOnionSkin, kViewBarTime, kViewBarTimeLabel, kViewBarDuration,
                  kViewBarDurationLabel, kViewBarRateUpDown, kViewBarRateEdit, kViewBarRateLabel, kViewBarZoomPresets})
    if (Control(id)) EnableWindow(Control(id), c != nullptr);
  if (presets_) {
    // After the loop above, because these two also depend on whether a preset is left in their
    // direction. The index was set further up, in this same call.
    EnableWindow(Control(kViewBarZoomOut), c && presetIndex_ > 0);
    EnableWindow(Control(kViewBarZoomIn), c && presetIndex_ < kViewBarZoomPresetLast);
  }
  Relayout();
}

void ANCompositionViewBar::SetZoom(double zoom) {
  ANComposition* c = Composition();
  if (!c) return;
  // A new zoom centres the view again by dropping the pan offset. No code 5001 is sent, so a zoom
  // change is not announced as a step.
  c->viewOffsetX = c->viewOffsetY = 0;
  c->SetViewZoom(zoom);
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::SetZoomPreset(int index) {
  // The refresh after the zoom is set takes the index and the button's
  // text from the new zoom.
  SetZoom(ViewBarZoomPreset(std::clamp(index, 0, kViewBarZoomPresetLast)));
}

void ANCompositionViewBar::ShowZoomPresetMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (int i = 0; i <= kViewBarZoomPresetLast; ++i) {
    // The names without the button's trailing spaces.
    wchar_t name[32];
    swprintf(name, 32, L"%ls", ViewBarZoomPresetName(i));
    // Walks back from the end, replacing spaces until another character is met, so "100%   "
    // becomes "100%".
    for (size_t n = wcslen(name); n > 0 && name[n - 1] == L' '; --n) name[n - 1] = 0;
    AppendMenuW(menu, MF_STRING, kViewBarZoomPresetFirst + UINT(i), name);
  }
  RECT r;
  GetWindowRect(Control(kViewBarZoomPresets), &r);
  // Without TPM_RETURNCMD the choice comes to the bar as a WM_COMMAND with the item's id and is
  // handled in OnCommand. The menu's bottom edge is put at the button's top, so it opens upwards.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN, r.left, r.top, 0, Window(), nullptr);
  DestroyMenu(menu);
}

void ANCompositionViewBar::SetPreviewQuality(int index) {
  ANComposition* c = Composition();
  const double scale = ViewBarQualityScale(index);
  // Choosing the quality already in use ends here, before a step is announced.
  if (!c || std::fabs(c->quality - scale) <= 2.220446049250313e-16) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change composition preview quality"), 0);
  c = Composition();  // the step's snapshot leaves the composition as it was
  if (!c) return;
  c->quality = scale;
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::SetAspectRatio(int w, int h) {
  ANComposition* c = Composition();
  // The ratios are compared by cross-multiplication, so 32:18 on a 16:9 composition changes
  // nothing and makes no step. Zero or negative terms are refused as well.
  if (!c || w <= 0 || h <= 0 || int64_t(w) * c->aspectDenominator == int64_t(h) * c->aspectNumerator) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change composition aspect ratio"), 0);
  c = Composition();
  if (!c) return;
  // The ratio is remembered with the terms that were asked for, before the composition has a
  // chance to reduce them. Presets are left out, since they have menu items of their own.
  if (!IsViewBarAspectPreset(w, h)) AddRecentAspectRatio(LRational{w, h});
  c->SetAspectRatio(w, h);
  // A different numerator means the composition kept the ratio in other terms, for example 20:10
  // as 2:1, and the balloon says so. The timer hides it after two seconds.
  if (c->aspectNumerator != w) {
    DlgShowBalloonTip(this, kViewBarAspect, L"Aspect ratio is simplified", 0, nullptr);
    SetTimer(Window(), kViewBarBalloonTimer, 2000, nullptr);
  }
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::ChooseCustomAspectRatio() {
  ANComposition* c = Composition();
  if (!c) return;
  // The dialog starts from the current ratio; if it leaves both numbers alone, SetAspectRatio
  // finds them equal and does nothing.
  int w = c->aspectNumerator, h = c->aspectDenominator;
  RunCustomAspectRatioDialog(Window(), &w, &h);
  SetAspectRatio(w, h);
}

// Makes the frame as wide and high in proportion as the box around the objects at the cursor's
// time, then scales and moves the objects to fill it. The target box is 1 high, r wide and centred
// on the origin. Keys at other times get the same factor and offset, but are not measured.
void ANCompositionViewBar::FitContent() {
  ANComposition* c = Composition();
  if (!c || !c->FirstObject()) return;
  LRectD box = c->GetObjectsBoundsAt(c->currentTime);
  const double a = box.right - box.left, b = box.bottom - box.top;
  // Written as negations so that a box with a size that is not a number is refused along with an
  // empty one.
  if (!(a > 0) || !(b > 0)) return;
  int num = 0, den = 0;
  // Done before code 5001 is sent, so a box too long or too flat for terms up to 10000 leaves no
  // step behind.
  if (!NearestViewBarRatio(a / b, 10000, &num, &den)) return;
  SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Fit composition aspect ratio"), 0);
  c = Composition();
  if (!c) return;
  c->SetAspectRatio(num, den);
  const double r = a / b;
  // The factor that makes the box r wide and 1 high. A box of 0.8 x 0.4 has r = 2 and s = min(2 /
  // 0.8, 1 / 0.4) = 2.5, which makes it 2 x 1.
  const double s = std::min(r / a, 1 / b);
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) {
    ANTransform* t = o->GetTransform();
    // An object with a parent takes on the parent's scaling and movement; changing its own tracks
    // too would apply them twice.
    if (!t || t->parent) continue;
    ScalePointTrack(t->GetPosition(), s);
    ScalePointTrack(t->GetScale(), s);
  }
  // Scaling the positions about the origin has moved the box, so it is measured again before
  // centring.
  box = c->GetObjectsBoundsAt(c->currentTime);
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) {
    ANTransform* t = o->GetTransform();
    if (!t || t->parent) continue;
    // Moves the centre of the scaled box to the origin. With r = 2, left 0.3 and top -0.2 the
    // offset is (-1.3, -0.3), and the box then runs from -1 to 1 and from -0.5 to 0.5.
    MovePointTrack(t->GetPosition(), -(box.left + r / 2), -(box.top + 0.5));
  }
  SendNotifyParent(5006, this, 0, 0);
  UpdateFields();
}

void ANCompositionViewBar::ShowQualityMenu() {
  ANComposition* c = Composition();
  HMENU menu = CreatePopupMenu();
  if (!menu || !c) {
    if (menu) DestroyMenu(menu);
    return;
  }
  wchar_t text[64];
  for (int i = 0; i < 4; ++i) {
    swprintf(text, 64, L"%ls Quality", kQualityNames[i]);
    AppendMenuW(menu, MF_STRING, kViewBarQualityFirst + UINT(i), text);
  }
  const int current = ViewBarQualityIndex(c->quality);
  if (current >= 0)
    CheckMenuRadioItem(menu, kViewBarQualityFirst, kViewBarQualityFirst + 3, kViewBarQualityFirst + UINT(current),
                       MF_BYCOMMAND);
  RECT r;
  GetWindowRect(Control(kViewBarQuality), &r);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN, r.left, r.top, 0, Window(), nullptr);
  DestroyMenu(menu);
}

void ANCompositionViewBar::ShowAspectMenu() {
  ANComposition* c = Composition();
  HMENU menu = CreatePopupMenu();
  if (!menu || !c) {
    if (menu) DestroyMenu(menu);
    return;
  }
  wchar_t text[32];
  // Stands for "no match yet" while the items are added, so the first matching ratio keeps the
  // mark. If none matches, the mark ends up on "Fit content".
  UINT marked = kViewBarFitContent;
  for (int i = 0; i < 6; ++i) {
    swprintf(text, 32, L"%d : %d", kAspectPresets[i][0], kAspectPresets[i][1]);
    AppendMenuW(menu, MF_STRING, kViewBarAspectPresetFirst + UINT(i), text);
    if (marked == kViewBarFitContent && int64_t(kAspectPresets[i][0]) * c->aspectDenominator ==
                                            int64_t(kAspectPresets[i][1]) * c->aspectNumerator)
      marked = kViewBarAspectPresetFirst + UINT(i);
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kViewBarAspectCustom, L"Custom");
  const ANRecentAspectRatios& recent = GetRecentAspectRatios();
  // At most five, the number of ids that OnCommand accepts from kViewBarAspectRecentFirst on.
  for (int i = 0; i < recent.count && i < 5; ++i) {
    swprintf(text, 32, L"%i : %i", int(recent.items[i].num), int(recent.items[i].den));
    AppendMenuW(menu, MF_STRING, kViewBarAspectRecentFirst + UINT(i), text);
    if (marked == kViewBarFitContent &&
        int64_t(recent.items[i].num) * c->aspectDenominator == int64_t(recent.items[i].den) * c->aspectNumerator)
      marked = kViewBarAspectRecentFirst + UINT(i);
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kViewBarFitContent, L"Fit content");
  // Marks one item and clears the others whose ids lie in the range, so the ids of the presets,
  // the custom item, the recent ratios and "Fit content" must stay within it.
  CheckMenuRadioItem(menu, kViewBarAspectCustom, kViewBarAspectRecentFirst + 4, marked, MF_BYCOMMAND);
  RECT r;
  GetWindowRect(Control(kViewBarAspect), &r);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN, r.left, r.top, 0, Window(), nullptr);
  DestroyMenu(menu);
}

// Receives button clicks, menu choices and the commands FieldProc sends. Apart from the time
// control, the id alone decides, as the ids of the menu items and of the edited fields are
// separate from those of the controls.
void ANCompositionViewBar::OnCommand(UINT id, UINT notificationCode) {
  switch (id) {
    case kViewBarAspect: ShowAspectMenu(); return;
    case kViewBarQuality: ShowQualityMenu(); return;
    case kViewBarGrid: ToggleGrid(true); return;
    case kViewBarSnapping: ToggleSnapping(); return;
    case kViewBarOnionSkin: ToggleOnionSkin(); return;
    case kViewBarTime:
      // In the editable variant the same id belongs to an edit, whose notifications on changes and
      // focus arrive here too and must not count as clicks.
      if (!editable_ && notificationCode == STN_CLICKED) SendNotifyParent(5013, this, 0, 0);
      return;
    case kViewBarTimeClicked: SendNotifyParent(5013, this, 0, 0); return;
    case kViewBarTimeEdited: OnTimeEdited(); return;
    case kViewBarDurationEdited: OnDurationEdited(); return;
    case kViewBarRateEdited: OnFrameRateEdited(); return;
    case kViewBarAspectCustom: ChooseCustomAspectRatio(); return;
    case kViewBarFitContent: FitContent(); return;
    case kViewBarZoomPresets:
      if (presets_) ShowZoomPresetMenu();
      return;
    case kViewBarZoomOut:
      if (presets_) SetZoomPreset(std::max(presetIndex_ - 1, 0));
      return;
    case kViewBarZoomIn:
      if (presets_) SetZoomPreset(std::min(presetIndex_ + 1, kViewBarZoomPresetLast));
      return;
    default: break;
  }
  if (presets_ && id >= kViewBarZoomPresetFirst && id <= kViewBarZoomPresetFirst + kViewBarZoomPresetLast) {
    SetZoomPreset(int(id - kViewBarZoomPresetFirst));
    return;
  }
  if (id >= kViewBarQualityFirst && id < kViewBarQualityFirst + 4) {
    SetPreviewQuality(int(id - kViewBarQualityFirst));
  } else if (id >= kViewBarAspectPresetFirst && id < kViewBarAspectPresetFirst + 6) {
    int w = 0, h = 0;
    ViewBarAspectPreset(int(id - kViewBarAspectPresetFirst), &w, &h);
    SetAspectRatio(w, h);
  } else if (id >= kViewBarAspectRecentFirst && id < kViewBarAspectRecentFirst + 5) {
    const ANRecentAspectRatios& recent = GetRecentAspectRatios();
    const int i = int(id - kViewBarAspectRecentFirst);
    // The list is read again when the command arrives, so the index is checked against its present
    // count.
    if (i < recent.count) SetAspectRatio(int(recent.items[i].num), int(recent.items[i].den));
  }
}

INT_PTR ANCompositionViewBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == Control(kViewBarZoomSlider)) {
    const int position = int(SendMessageW(Control(kViewBarZoomSlider), TBM_GETPOS, 0, 0));
    // TB_THUMBTRACK is left out, so dragging the thumb changes the zoom when it is let go and not
    // at each movement. Letting go may bring more than one of these codes; the comparison below
    // drops those that change nothing.
    if (LOWORD(wParam) == TB_ENDTRACK || LOWORD(wParam) == TB_THUMBPOSITION || LOWORD(wParam) == TB_LINEUP ||
        LOWORD(wParam) == TB_LINEDOWN || LOWORD(wParam) == TB_PAGEUP || LOWORD(wParam) == TB_PAGEDOWN) {
      ANComposition* c = Composition();
      // The slider knows only presets: a zoom of 0.7 is shown at position 7, and letting the thumb
      // go there sets 100 %.
      const double zoom = ViewBarZoomPreset(std::min(position, kSliderMax));
      if (c && !NearlyEqualDouble(c->viewZoom, zoom)) SetZoom(zoom);
    }
    return TRUE;
  }
  // The transport bar's codes go on to the timeline panel.
  if (message >= LWM_NOTIFY_BASE + 500 && message <= LWM_NOTIFY_BASE + 506) {
    // Passed on unchanged. Without a receiver the codes still count as handled.
    if (transportReceiver_) SendMessageW(transportReceiver_, message, wParam, lParam);
    return TRUE;
  }
  if (message == WM_TIMER && (wParam == kViewBarBalloonTimer || wParam == kViewBarRefreshTimer ||
                              wParam == kViewBarClampTimer)) {
    // Windows timers repeat until they are stopped, and each of these is meant to fire once. It is
    // stopped before the work, so a longer action cannot be entered a second time by the same
    // timer.
    KillTimer(Window(), wParam);
    if (wParam == kViewBarBalloonTimer) {
      Balloon().Hide();
    } else if (wParam == kViewBarRefreshTimer) {
      SendNotifyParent(5006, this, 0, 0);
    } else {
      ClampTimeToDuration(true);
      MoveFocusOn(kViewBarTimeLabel);
    }
    return TRUE;
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

// Places the controls from the right edge leftwards: zoom, quality, aspect ratio, toggles. The
// transport bar starts at the left, and the time fields take the room between. Here c and d are
// the width and height of the area and x0, y0 its corner; `right` is the left edge of what has
// been placed so far.
void ANCompositionViewBar::LayoutContent(int x0, int y0, int c, int d) {
  HWND bar = Window();
  if (!bar) return;
  struct Size {
    int x, y;
  };
  // Converts dialog units with the bar's font, so the distances follow font size and screen
  // resolution.
  auto du = [bar](int x, int y) {
    RECT r = {0, 0, x, y};
    MapDialogRect(bar, &r);
    return Size{int(r.right), int(r.bottom)};
  };
  auto textWidth = [this, bar](HWND control) {
    wchar_t text[64] = L"";
    GetWindowTextW(control, text, 64);
    HDC dc = GetDC(bar);
    SIZE size = {0, 0};
    if (dc) {
      HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
      GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
      SelectObject(dc, old);
      ReleaseDC(bar, dc);
    }
    return int(size.cx);
  };
  TEXTMETRICW tm = {};
  HDC dc = GetDC(bar);
  if (dc) {
    HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
  }
  const int line = du(0, 8).y, charWidth = du(4, 0).x;
  const int t = int(0.38 * line);
  // The height left under the top offset, never below 1. With d = 40 and a line of 16 pixels, t is
  // 6, the bottom margin 4 and h 30.
  const int h = std::max(1, d - du(0, 4).y / 2 - t);
  int right = x0 + c - du(7, 0).x;
  const int zoomWidth = du(28, 0).x;
  const int sliderWidth = du(60, 0).x;
  const int sliderX = right - zoomWidth - sliderWidth;
  if (presets_) {
    // The preset button over two thirds of the slider's place, zoom out
    // over the last third, zoom in (as wide) right after it.
    const int third = du(20, 0).x, twoThirds = du(40, 0).x;
    Place(Control(kViewBarZoomPresets), sliderX, y0 + t, twoThirds, h);
    Place(Control(kViewBarZoomOut), sliderX + twoThirds, y0 + t, third, h);
    Place(Control(kViewBarZoomIn), sliderX + sliderWidth, y0 + t, third, h);
  } else {
    Place(Control(kViewBarZoomText), right - zoomWidth, y0 + t + h / 4, zoomWidth, h);
    Place(Control(kViewBarZoomSlider), sliderX, y0 + t, sliderWidth, h);
  }
  right = sliderX;
  const int gap = du(4, 0).x;
  const int quality = textWidth(Control(kViewBarQuality)) + du(20, 0).x;
  right -= gap + quality;
  Place(Control(kViewBarQuality), right, y0 + t, quality, h);
  // At least as wide as the quality button: with a padding of 35 and a quality button of 120, a
  // ratio text of 40 gives max(40, 85) + 35 = 120. A short ratio therefore does not change the
  // button's width or shift the toggles.
  const int aspect = std::max(textWidth(Control(kViewBarAspect)), quality - du(20, 0).x) + du(20, 0).x;
  right -= gap + aspect;
  Place(Control(kViewBarAspect), right, y0 + t, aspect, h);
  // The toggles, h x h each.
  for (UINT id : {kViewBarSnapping, kViewBarGrid, kViewBarOnionSkin}) {
    right -= gap + h;
    Place(Control(id), right, y0 + t, h, h);
  }
  const int onionLeft = right;
  // The transport bar: 27.5 characters at the left (37.83 with the wide
  // switch), at most to the onion toggle.
  const double transportChars = SVarIsOn(L"WNDi") ? 37.83 : 27.5;
  // The inner max keeps the width from going negative when the controls on the right leave no
  // room.
  const int transportWidth = std::min(int(transportChars * charWidth), std::max(0, onionLeft - x0));
  if (transport_ && GetParent(transport_) == bar) Place(transport_, x0, y0, transportWidth, d);
  HWND time = Control(kViewBarTime);
  if (editable_) {
    LayoutTimeFields(x0, y0, c, d, t, onionLeft);
  } else {
    // The read-only time field, centred or left of the toggles.
    const int tw = textWidth(time) + du(8, 0).x, th = du(0, 12).y;
    // Relative to x0: the centred place, unless the field would then reach the toggles, in which
    // case it ends one gap before them.
    const int tx = std::min(c / 2 - tw / 2, onionLeft - x0 - tw - gap);
    Place(time, x0 + tx, y0 + t + (d - th) / 2, tw, th);
  }
  RECT field = {};
  // Reads back where the time field ended up, as either branch above may have placed it, and
  // decides by that what has to be hidden in a narrow bar.
  GetWindowRect(time, &field);
  MapWindowPoints(nullptr, bar, reinterpret_cast<POINT*>(&field), 2);
  // The field would lie under the transport bar, so the transport bar wins.
  if (field.left < x0 + transportWidth) {
    ShowWindow(time, SW_HIDE);
  } else {
    ShowWindow(time, SW_SHOW);
    ShowWindow(Control(kViewBarOnionSkin), onionLeft < field.right ? SW_HIDE : SW_SHOW);
  }
  LogLayout();
}

// Places the fields of the editable variant in three stages as the room shrinks: all groups, then
// without the frame rate, then the time field alone. R is the left edge of the toggles, which
// nothing here should pass. Each stage has to set the visibility of all groups, because an earlier
// layout may have left them hidden or shown.
void ANCompositionViewBar::LayoutTimeFields(int x0, int y0, int c, int d, int t, int R) {
  HWND bar = Window();
  auto duX = [bar](int x) {
    RECT r = {0, 0, x, 0};
    MapDialogRect(bar, &r);
    return int(r.right);
  };
  auto duY = [bar](int y) {
    RECT r = {0, 0, 0, y};
    MapDialogRect(bar, &r);
    return int(r.bottom);
  };
  auto textWidth = [this, bar](const wchar_t* text) {
    HDC dc = GetDC(bar);
    SIZE size = {0, 0};
    if (dc) {
      HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
      GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
      SelectObject(dc, old);
      ReleaseDC(bar, dc);
    }
    return int(size.cx);
  };
  auto controlText = [this](UINT id, wchar_t* text) {
    text[0] = 0;
    GetWindowTextW(Control(id), text, 64);
    return text;
  };
  const int g = duX(4), line = duY(8), charWidth = duX(4);
  const int fieldHeight = duY(12), labelHeight = duY(10);
  const int fieldY = y0 + (t + d - fieldHeight) / 2;
  const int labelY = y0 + int(0.23 * line) + (d + fieldHeight) / 2 - labelHeight;
  wchar_t text[64];
  // Starts just right of the transport bar. With a character width of 7, g is 7 too and the start
  // is x0 + 203, while the transport bar ends at x0 + 192; the wide switch moves both.
  const int start = x0 - g + int((SVarIsOn(L"WNDi") ? 40 : 30) * charWidth);
  const int labelWidth = textWidth(controlText(kViewBarTimeLabel, text)) + g;
  const int timeWidth = textWidth(controlText(kViewBarTime, text)) + 2 * g;
  int timeX = start + labelWidth;
  const UINT groups[] = {kViewBarTimeLabel,     kViewBarDuration,   kViewBarDurationLabel,
                         kViewBarRateUpDown,    kViewBarRateEdit,   kViewBarRateLabel};
  auto show = [this](UINT id, bool on) { ShowWindow(Control(id), on ? SW_SHOW : SW_HIDE); };
  // There is no room even for the label, so the time field takes the label's place and the other
  // groups are hidden.
  if (timeX + timeWidth + g >= R) {
    for (UINT id : groups) show(id, false);
    Place(Control(kViewBarTime), start, fieldY, timeWidth, fieldHeight);
    return;
  }
  Place(Control(kViewBarTimeLabel), start, labelY, labelWidth, labelHeight);
  show(kViewBarTimeLabel, true);
  Place(Control(kViewBarTime), timeX, fieldY, timeWidth, fieldHeight);
  const int timeRight = timeX + timeWidth;
  // The duration group, then the frame-rate group 2g after it.
  const int durationLabel = textWidth(controlText(kViewBarDurationLabel, text));
  // Measured on a fixed sample rather than the field's text, so the field's width does not change
  // while the user types.
  const int durationField = textWidth(L"00:00:00.00") + 2 * g;
  const int durationWidth = durationLabel + g + durationField;
  const int rateLabel = textWidth(controlText(kViewBarRateLabel, text));
  const int rateField = 9 * charWidth + g;
  const int rateWidth = rateLabel + g + rateField;
  // Centres a group of this width in the bar, or moves it left until it ends g before the toggles.
  // With x0 = 0, c = 1000, width 300, R = 600 and g = 7, the centred 350 would end at 650, so x
  // becomes 293.
  auto place = [&](int width) {
    int x = x0 + (c - width) / 2;
    if (x + width > R) x = R - width - g;
    return x;
  };
  auto placeDuration = [&](int x) {
    Place(Control(kViewBarDurationLabel), x, labelY, durationLabel, labelHeight);
    Place(Control(kViewBarDuration), x + durationLabel + g, fieldY, durationField, fieldHeight);
    return x + durationWidth;
  };
  const int both = durationWidth + 2 * g + rateWidth;
  int x = place(both);
  if (x > timeRight) {
    x = placeDuration(x) + 2 * g;
    Place(Control(kViewBarRateLabel), x, labelY, rateLabel, labelHeight);
    x += rateLabel + g;
    Place(Control(kViewBarRateEdit), x, fieldY, rateField, fieldHeight);
    // The up-down sits at the edit's right end, inside its width.
    const int arrows = GetSystemMetrics(SM_CXVSCROLL);
    // The edit gives up the width of the arrows, so edit and up-down together fill rateField and
    // do not overlap. The width stays at least 1.
    Place(Control(kViewBarRateEdit), x, fieldY, std::max(rateField - arrows, 1), fieldHeight);
    Place(Control(kViewBarRateUpDown), x + std::max(rateField - arrows, 1), fieldY, arrows, fieldHeight);
    for (UINT id : {kViewBarDurationLabel, kViewBarDuration, kViewBarRateLabel, kViewBarRateEdit, kViewBarRateUpDown})
      show(id, true);
    return;
  }
  // Both groups together would touch the time field: the frame rate goes and the duration is
  // centred on its own.
  for (UINT id : {kViewBarRateLabel, kViewBarRateEdit, kViewBarRateUpDown}) show(id, false);
  x = place(durationWidth);
  placeDuration(x);
  // The duration group is placed in either case and shown only if it clears the time field.
  const bool fits = x > timeRight;
  show(kViewBarDurationLabel, fits);
  show(kViewBarDuration, fits);
}

void ANCompositionViewBar::LogLayout() {
  // With KESTROVA_LOG_LAYOUT set, where the toggles lie on the screen (for
  // the checks that click them), logged when that changes.
  static const bool wanted = GetEnvironmentVariableW(L"KESTROVA_LOG_LAYOUT", nullptr, 0) > 0;
  if (!wanted) return;
  wchar_t text[1000] = L"View bar:";
  for (UINT id : {kViewBarGrid, kViewBarSnapping, kViewBarOnionSkin, kViewBarQuality, kViewBarAspect, kViewBarTime,
                  kViewBarDuration, kViewBarRateEdit, kViewBarZoomPresets, kViewBarZoomOut, kViewBarZoomIn}) {
    RECT r = {};
    HWND control = Control(id);
    if (!control || !IsWindowVisible(control) || !GetWindowRect(control, &r)) continue;
    const size_t n = wcslen(text);
    // Appends after the text so far, with the rest of the buffer as the limit.
    swprintf(text + n, 1000 - n, L" %u at %ld %ld size %ld %ld;", id, long(r.left), long(r.top), long(r.right - r.left),
             long(r.bottom - r.top));
  }
  // The transport bar's play button (its id 100) when the bar hosts it.
  RECT play = {};
  HWND button = transport_ && GetParent(transport_) == Window() ? GetDlgItem(transport_, 100) : nullptr;
  if (button && IsWindowVisible(button) && GetWindowRect(button, &play)) {
    const size_t n = wcslen(text);
    swprintf(text + n, 1000 - n, L" play at %ld %ld size %ld %ld;", long(play.left), long(play.top),
             long(play.right - play.left), long(play.bottom - play.top));
  }
  if (loggedLayout_.EqualsText(text)) return;
  loggedLayout_.Assign(text);
  LogText(text);
}
