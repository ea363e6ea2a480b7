/*
 * Edits a composition's name, aspect ratio, frame rate, duration and background on two pages of
 * one property sheet. RunSheet builds a context that both pages share; the pages load their
 * controls from the composition, and their OnOK methods write back what differs. In settings mode
 * Announce, called before a name, ratio, rate or background is written, tells the main window once
 * per sheet. The aspect helpers turn the box's text into a reduced ratio and list the ratios to
 * offer. The Background page works on the gradient held by its swatch, and the composition gets it
 * on OK.
 */
#include "panels/ANCompositionProperties.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "gen/LLog.h"
#include "gen/LString.h"
#include "model/ANCompositionServices.h"
#include "model/ANProject.h"
#include "panels/ANColorSwatch.h"
#include "panels/ANCompositionViewBar.h"
#include "panels/ANCustomAspectRatioDialog.h"
#include "panels/ANFillDialog.h"
#include "product/SVarTest.h"
#include "timeline/ANTimecode.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/dialogs/LColourPicker.h"
#include "ui/dialogs/LFloatSpin.h"

namespace {

// The order has to match ViewBarAspectPreset, since AspectRatioBoxEntries uses one index for both
// the name and the ratio.
const wchar_t* const kPresetShortNames[6] = {L"16 : 9", L"4 : 3", L"1 : 1", L"9 : 16", L"21 : 9", L"4 : 5"};
const wchar_t* const kPresetLongNames[6] = {L"16 : 9 Widescreen TV", L"4 : 3 Standard TV", L"1 : 1 Square",
                                            L"9 : 16 Portrait",      L"21 : 9 Cinema",     L"4 : 5 Vertical"};
const wchar_t kAspectMessage[] = L"Type 16:10 or 16 : 10 format for the custom aspect ratio";
const wchar_t kAspectTitle[] = L"Unacceptable Character";

bool ShortAspectNames() { return SVarTestVariant("KESTROVAAspectratiotextson", "KESTROVAAspectratiotextsoff") == 0; }
bool CustomAspectOffered() {
  return SVarTestVariant("KESTROVACustomaspectratioon", "KESTROVACustomaspectratiooff") == 0;
}

// Cross products compare ratios that need not be reduced: for 16:9 and 32:18 both sides are 288.
// The 64-bit parameters hold the product of two int terms.
bool SameRatio(int64_t a, int64_t b, int64_t c, int64_t d) { return a * d == b * c; }

// Euclid's method: 1920 and 1080 become 1080 and 840, then 840 and 240, 240 and 120, and 120 and
// 0, so the answer is 120.
int Gcd(int a, int b) {
  while (b) {
    const int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// A missing composition or a rate that is not positive counts as 25, so callers can convert with
// the result directly.
double RateOf(const ANComposition* c) { return c && c->format.frameRate > 0 ? c->format.frameRate : 25; }

}  // namespace

// ------------------------------------------------------------- aspect texts

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool CheckSingleColon(const wchar_t* text) {
  int colons = 0;
  // A null text has no colon and fails, as does "16::9" with two.
  for (const wchar_t* p = text; p && *p; ++p) colons += *p == L':';
  return colons == 1;
}

namespace {

// The digits from p on as a number; 0 when there are none or it passes
// 2,147,483,647 (a refused term, never a shortened one).
int LeadingNumber(const wchar_t* p, const wchar_t* end) {
  int64_t value = 0;
  const wchar_t* start = p;
  for (; p < end && *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + (*p - L'0');
    // Tested after each digit, so value cannot outgrow 64 bits however many digits follow.
    if (value > 2147483647) return 0;
  }
  return p == start ? 0 : int(value);
}

// Trimmed and without any space.
void CompactAspectText(const wchar_t* text, wchar_t* out, size_t units) {
  size_t n = 0;
  // The last place is kept for the terminator; text beyond it is cut.
  for (const wchar_t* p = text; p && *p && n + 1 < units; ++p)
    if (*p != L' ') out[n++] = *p;
  out[n] = 0;
}

// Unless the ratio is a preset: no ASCII letter, and a digit first.
bool AspectCharsAccepted(const wchar_t* text, bool preset) {
  if (preset) return true;
  for (const wchar_t* p = text; *p; ++p)
    if (IsAsciiLetter(*p)) return false;
  return text[0] >= L'0' && text[0] <= L'9';
}

}  // namespace

// The long name of a preset has to pass as well as a typed ratio: "16 : 9 Widescreen TV" becomes
// "16:9WidescreenTV", whose numbers 16 and 9 are a preset, so its letters are let through. "1920 :
// 1080" has the common divisor 120 and comes out as 16 and 9. The outputs are written on
// acceptance alone, so a refused text leaves the caller's values as they were.
ANAspectTextVerdict ReadAspectRatioText(const wchar_t* text, int* num, int* den, bool* preset) {
  wchar_t compact[260];
  CompactAspectText(text, compact, 260);
  if (!CheckSingleColon(compact)) return kAspectTextRefused;
  const wchar_t* colon = wcschr(compact, L':');
  int digits = 0;
  for (const wchar_t* p = compact; p < colon; ++p) digits += *p >= L'0' && *p <= L'9';
  const int n = LeadingNumber(colon - digits, colon);
  const int d = LeadingNumber(colon + 1, compact + wcslen(compact));
  // LeadingNumber answers 0 for a missing term and for one that is too large, so both are refused
  // here together with a typed 0.
  if (n <= 0 || d <= 0) return kAspectTextRefused;
  const bool isPreset = IsViewBarAspectPreset(n, d);
  if (!AspectCharsAccepted(compact, isPreset)) return kAspectTextRefused;
  const int g = Gcd(n, d);
  *num = n / g;
  *den = d / g;
  if (preset) *preset = isPreset;
  return kAspectTextRatio;
}

// Presets come first, then the recent ratios, then "Custom", as far as capacity allows. The first
// entry of equal ratio is the selected one: if 8 : 5 is the first recent ratio and the current one
// is 16 : 10, the answer is 6, right after the six presets. Without a match it is 0.
int AspectRatioBoxEntries(bool shortNames, bool custom, int num, int den, wchar_t (*out)[64], int capacity,
                          int* count) {
  int n = 0, selected = -1;
  for (int i = 0; i < 6 && n < capacity; ++i, ++n) {
    swprintf(out[n], 64, L"%ls", shortNames ? kPresetShortNames[i] : kPresetLongNames[i]);
    int w = 0, h = 0;
    ViewBarAspectPreset(i, &w, &h);
    if (selected < 0 && SameRatio(w, h, num, den)) selected = n;
  }
  const ANRecentAspectRatios& recent = GetRecentAspectRatios();
  for (int i = 0; i < recent.count && n < capacity; ++i, ++n) {
    swprintf(out[n], 64, L"%i : %i", int(recent.items[i].num), int(recent.items[i].den));
    if (selected < 0 && SameRatio(recent.items[i].num, recent.items[i].den, num, den)) selected = n;
  }
  if (custom && n < capacity) swprintf(out[n++], 64, L"Custom");
  *count = n;
  return selected < 0 ? 0 : selected;
}

void SplitDurationFields(int32_t ms, double rate, int fields[4]) {
  const double frame = FrameDurationMs(rate);
  // Rounds to the nearest frame and takes a negative duration as 0. At 25 frames a second a frame
  // lasts 40 ms, so 1050 ms is 26.25 frames and becomes 26: 1 second and 1 frame.
  const int32_t frames = frame > 0 ? int32_t(std::floor(std::max(ms, 0) / frame + 0.5)) : 0;
  const ANTimecode t = TimecodeFromFrames(frames, rate);
  fields[0] = t.hours;
  fields[1] = t.minutes;
  fields[2] = t.seconds;
  fields[3] = t.frames;
}

// Has to be called before the composition is written to: SendMessageW returns after the window has
// handled the message, which therefore still finds the old values.
void ANCompositionSheetContext::Announce() {
  if (!settingsMode || announced) return;
  // Set before the message goes out, so a call made while it is being handled sends no second one.
  announced = true;
  if (notify)
    SendMessageW(notify, WM_APP + 200 + 5001, reinterpret_cast<WPARAM>(L"Change composition parameters"), 0);
}

// ---------------------------------------------------------------- Video page

void ANCompositionVideoPage::OnInitDialog() {
  ANComposition* c = context_->composition;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  AddStaticLabel(L"Name:", this, kNameLabel);
  DlgMoveItemDlgUnits(this, kNameLabel, 7, 9, 50, 8);
  AddEdit({child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0}, this, kName);
  DlgMoveItemDlgUnits(this, kName, 60, 7, 153, 13);
  DlgSetItemText(c ? c->name : L"", this, kName);

  AddStaticLabel(L"Aspect Ratio:", this, kAspectLabel);
  DlgMoveItemDlgUnits(this, kAspectLabel, 7, 28, 50, 8);
  CreateChildControl(this, WC_COMBOBOXW, L"", kAspect, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                     0);
  DlgMoveItemDlgUnits(this, kAspect, 60, 26, 153, 120);
  FillAspectRatioBox();

  AddStaticLabel(L"Framerate:", this, kRateLabel);
  DlgMoveItemDlgUnits(this, kRateLabel, 7, 47, 50, 8);
  AddEdit({child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0}, this, kRate);
  DlgMoveItemDlgUnits(this, kRate, 60, 45, 50, 13);
  // These arrows get no buddy edit and no UDS_SETBUDDYINT, which would write whole numbers over
  // the two decimals; StepRate changes the text instead.
  CreateChildControl(this, UPDOWN_CLASSW, L"", kRateUpDown, child | UDS_ARROWKEYS, 0);
  DlgMoveItemDlgUnits(this, kRateUpDown, 110, 45, 10, 13);
  wchar_t text[64];
  swprintf(text, 64, L"%.2f", RateOf(c));
  DlgSetItemText(text, this, kRate);

  AddStaticLabel(L"Duration:", this, kDurationLabel);
  DlgMoveItemDlgUnits(this, kDurationLabel, 7, 66, 50, 8);
  int fields[4];
  SplitDurationFields(c ? c->duration : 0, RateOf(c), fields);
  const UINT ids[4] = {kHours, kMinutes, kSeconds, kFrame};
  const int maxima[4] = {2147483647, 59, 59, 999};
  const wchar_t* const units[4] = {L"hr", L"min", L"sec", L"ms"};
  const wchar_t* const separators[3] = {L":", L":", L"."};
  int x = 60;
  for (int i = 0; i < 4; ++i) {
    AddEdit({child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0}, this, ids[i]);
    DlgMoveItemDlgUnits(this, ids[i], x, 64, 26, 13);
    // The arrows take the id below the field's and the unit label the one above, so the field ids
    // need free numbers on both sides. UDS_NOTHOUSANDS matters to OnOK: hours written as "1,000"
    // would be read as 1.
    HWND upDown = CreateChildControl(this, UPDOWN_CLASSW, L"", ids[i] - 1,
                                     child | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0);
    if (upDown) {
      SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(Window(), int(ids[i]))), 0);
      SendMessageW(upDown, UDM_SETRANGE32, 0, maxima[i]);
      // With UDS_SETBUDDYINT, setting the position is what writes the number into the edit, so the
      // buddy and the range have to be set first.
      SendMessageW(upDown, UDM_SETPOS32, 0, fields[i]);
    }
    AddStaticLabel(units[i], this, ids[i] + 1);
    DlgMoveItemDlgUnits(this, ids[i] + 1, x, 79, 26, 8);
    if (i < 3) {
      AddStaticLabel(separators[i], this, 230 + UINT(i));
      DlgMoveItemDlgUnits(this, 230 + UINT(i), x + 28, 66, 6, 8);
    }
    x += 38;
  }
}

void ANCompositionVideoPage::FillAspectRatioBox() {
  const ANComposition* c = context_->composition;
  HWND box = GetDlgItem(Window(), int(kAspect));
  if (!box) return;
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  wchar_t entries[12][64];
  int count = 0;
  const int selected = AspectRatioBoxEntries(ShortAspectNames(), CustomAspectOffered(), c ? c->aspectNumerator : 16,
                                             c ? c->aspectDenominator : 9, entries, 12, &count);
  for (int i = 0; i < count; ++i) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i]));
  SendMessageW(box, CB_SETCURSEL, WPARAM(selected), 0);
}

void ANCompositionVideoPage::ChooseCustomAspectRatio() {
  HWND box = GetDlgItem(Window(), int(kAspect));
  const int index = int(SendMessageW(box, CB_GETCURSEL, 0, 0));
  wchar_t text[64] = L"";
  // CB_GETLBTEXT takes no buffer size, so the length is checked first; text has room for 63
  // characters and the terminator.
  if (index < 0 || SendMessageW(box, CB_GETLBTEXTLEN, WPARAM(index), 0) >= 64) return;
  SendMessageW(box, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
  if (wcscmp(text, L"Custom") != 0) return;
  int w = 16, h = 9;
  RunCustomAspectRatioDialog(Window(), &w, &h);
  // 16 : 9 is the value that went in and is the first preset already, so that entry is selected
  // and "Custom" stays as it is.
  if (w == 16 && h == 9) {
    SendMessageW(box, CB_SETCURSEL, 0, 0);
    return;
  }
  // The new ratio takes the place of "Custom", and a new "Custom" is added at the end so that it
  // can be chosen again: from index 6 the ratio stays at 6 and "Custom" moves to 7. The
  // composition is not touched here; OnOK reads the ratio from the box's text.
  SendMessageW(box, CB_DELETESTRING, WPARAM(index), 0);
  swprintf(text, 64, L"%i : %i", w, h);
  SendMessageW(box, CB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(text));
  SendMessageW(box, CB_SETCURSEL, WPARAM(index), 0);
  if (CustomAspectOffered()) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Custom"));
}

void ANCompositionVideoPage::StepRate(int delta) {
  wchar_t text[64] = L"";
  DlgGetItemTextN(64, this, kRate, text);
  // A text that is not a number is replaced by the composition's rate before the step. The result
  // stays within 1 to 60, so 59.50 and a step up give 60.00.
  double rate = LFloatSpin::IsTextValid(text) ? _wtof(text) : RateOf(context_->composition);
  rate = std::clamp(rate + delta, 1.0, 60.0);
  swprintf(text, 64, L"%.2f", rate);
  DlgSetItemText(text, this, kRate);
}

INT_PTR ANCompositionVideoPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == kRateUpDown && header->code == UDN_DELTAPOS) {
      // The arrow up gives a negative delta.
      StepRate(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta < 0 ? 1 : -1);
      // A nonzero result stops the control from moving its own position, as the rate is kept in
      // the edit's text. It takes effect because the procedure returns TRUE.
      SetWindowLongPtrW(Window(), DWLP_MSGRESULT, 1);
      return TRUE;
    }
  }
  return LThemedSheetPage::DialogProc(message, wParam, lParam);
}

void ANCompositionVideoPage::OnCommand(UINT id, UINT notificationCode) {
  if (id == kAspect && notificationCode == CBN_SELCHANGE) ChooseCustomAspectRatio();
}

bool ANCompositionVideoPage::Refuse(UINT id, const wchar_t* title, const wchar_t* text) {
  // The outcome of the balloon changes the log line alone; the answer is false either way, so OnOK
  // can return it directly.
  const bool shown = PropPageShowBalloonTip(this, id, title, text);
  LogTextWithSuffix(shown ? L"Composition Properties: balloon: " : L"Composition Properties: no balloon: ", text);
  return false;
}

// Fields are checked and stored one after the other, so a refused frame rate comes after the name
// and the ratio have been written. A new check that must stop all changes belongs before the first
// write.
bool ANCompositionVideoPage::OnOK() {
  ANComposition* c = context_->composition;
  if (!c) return true;
  // 1. The name.
  wchar_t name[260] = L"";
  DlgGetItemTextN(260, this, kName, name);
  TrimSpaces(name);
  if (!name[0]) return Refuse(kName, L"", L"Please enter a name for the composition");
  if (wcscmp(name, c->name) != 0) {
    context_->Announce();
    c->SetName(name);
  }
  // 2 to 4. The aspect ratio.
  wchar_t text[260] = L"";
  DlgGetItemTextN(260, this, kAspect, text);
  int num = 0, den = 0;
  bool preset = false;
  if (ReadAspectRatioText(text, &num, &den, &preset) != kAspectTextRatio)
    return Refuse(kAspect, kAspectTitle, kAspectMessage);
  // Compared as ratios, so a stored 1920 : 1080 counts as equal to 16 : 9 and is neither announced
  // nor rewritten.
  if (!SameRatio(num, den, c->aspectNumerator, c->aspectDenominator)) {
    context_->Announce();
    // Presets are in the box anyway, so just the other ratios are remembered.
    if (!preset) AddRecentAspectRatio(LRational{num, den});
    c->SetAspectRatio(num, den);
  }
  // 5. The frame rate.
  DlgGetItemTextN(260, this, kRate, text);
  TrimSpaces(text);
  // The three comparisons refuse texts without a digit, which _wtof would read as 0 and the clamp
  // below would turn into a rate of 1.
  if (!LFloatSpin::IsTextValid(text) || wcscmp(text, L"-") == 0 || wcscmp(text, L".") == 0 ||
      wcscmp(text, L"-.") == 0)
    return Refuse(kRate, L"Input Error", L"Only accepts numeric value");
  // A number out of range is not refused: 120 is taken as 60 and 0 as 1.
  const double rate = std::clamp(_wtof(text), 1.0, 60.0);
  if (std::fabs(rate - c->format.frameRate) > 2.220446049250313e-16) {
    context_->Announce();
    // nominalRate is derived from the rate, so the two have to change together.
    c->format.frameRate = rate;
    c->format.nominalRate = double(NominalFrameRate(rate));
  }
  // 6. The duration, read at the new rate; the main window changes it.
  int fields[4];
  const UINT ids[4] = {kHours, kMinutes, kSeconds, kFrame};
  for (int i = 0; i < 4; ++i) {
    DlgGetItemTextN(260, this, ids[i], text);
    // An empty field and a negative number become 0, and wcstol holds a number that is too large
    // at the limit of long.
    fields[i] = int(std::clamp(wcstol(text, nullptr, 10), 0L, 2147483647L));
  }
  swprintf(text, 260, L"%d:%d:%d.%d", fields[0], fields[1], fields[2], fields[3]);
  int32_t ms = 0;
  // Fields that do not form a timecode leave the duration as it is, without a refusal.
  if (ParseTimecode(text, &ms, rate) == kTimecodeParsed && ms != c->duration) {
    if (context_->notify)
      SendMessageW(context_->notify, WM_APP + 200 + 5008, reinterpret_cast<WPARAM>(c), LPARAM(ms));
    else
      c->SetDuration(ms);
  }
  return true;
}

void ANCompositionVideoPage::OnHelp() { OpenHelpTopic(L"videoproperties"); }

// ----------------------------------------------------------- Background page

void ANCompositionBackgroundPage::OnInitDialog() {
  ANComposition* c = context_->composition;
  // The kinds used here are 0 for solid, 1 for gradient and 3 for no background. Another value
  // checks none of the three buttons and is written back as it is unless the user picks one.
  kind_ = c ? c->backgroundKind : 0;
  AddGroupRadioButton(this, L"No background", kNone);
  DlgMoveItemDlgUnits(this, kNone, 7, 9, 80, 12);
  AddRadioButton(this, L"Solid", kSolid);
  DlgMoveItemDlgUnits(this, kSolid, 7, 27, 60, 12);
  AddCustomWindowControl(this, kColorSwatch);
  DlgMoveItemDlgUnits(this, kColorSwatch, 70, 26, 30, 14);
  AddRadioButton(this, L"Gradient", kGradient);
  DlgMoveItemDlgUnits(this, kGradient, 7, 45, 60, 12);
  AddCustomWindowControl(this, kGradientSwatch);
  DlgMoveItemDlgUnits(this, kGradientSwatch, 70, 44, 30, 14);
  color_.Attach(this, kColorSwatch);
  color_.SetColour(c ? c->backgroundColor.ToColorRef() : RGB(255, 255, 255));
  DlgAddItemTooltip(this, &tooltip_, kColorSwatch, L"Change the fill color");
  gradient_.Attach(this, kGradientSwatch);
  // Has to come before the gradient editor is built, since its type, direction and stops are
  // filled from the swatch's copy and not from the composition.
  if (c) gradient_.SetGradient(c->backgroundGradient);
  DlgAddItemTooltip(this, &tooltip_, kGradientSwatch, L"Gradient color");
  // The gradient editor: type, direction, stops and the selected stop.
  const ANGradient& g = gradient_.Gradient();
  HWND type = CreateChildControl(this, WC_COMBOBOXW, L"", kType, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0);
  DlgMoveItemDlgUnits(this, kType, 104, 44, 60, 60);
  if (type) {
    SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Linear"));
    // The type is stored with its entry, so OnCommand reads it from there and does not depend on
    // the order of the entries.
    SendMessageW(type, CB_SETITEMDATA, 0, AN_GRADIENT_TYPE_LINEAR);
    SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Radial"));
    SendMessageW(type, CB_SETITEMDATA, 1, AN_GRADIENT_TYPE_RADIAL);
    SendMessageW(type, CB_SETCURSEL, g.type == AN_GRADIENT_TYPE_RADIAL ? 1 : 0, 0);
  }
  AddStaticLabel(L"Direction:", this, kDirectionLabel);
  DlgMoveItemDlgUnits(this, kDirectionLabel, 7, 64, 65, 8);
  AddCustomWindowControl(this, kDirection);
  DlgMoveItemDlgUnits(this, kDirection, 7, 74, 65, 65);
  direction_.Attach(this, kDirection);
  direction_.SetPoints(LPointF{g.fromX, g.fromY}, LPointF{g.toX, g.toY});
  direction_.SetNotifyCodes(this, 3001, 3002, 3003);
  AddStaticLabel(L"Stops:", this, kStopsLabel);
  DlgMoveItemDlgUnits(this, kStopsLabel, 80, 64, 40, 8);
  AddCustomWindowControl(this, kStops);
  DlgMoveItemDlgUnits(this, kStops, 80, 74, 16, 64);
  stopBar_.Attach(this, kStops);
  stopBar_.SetNotifyCodes(this, 3004, 3005, 3006, 3007);
  StopsToBar(g, &stopBar_);
  AddStaticLabel(L"Stop Point:", this, kStopLabel);
  DlgMoveItemDlgUnits(this, kStopLabel, 7, 148, 42, 8);
  AddCustomWindowControl(this, kStopSwatch);
  DlgMoveItemDlgUnits(this, kStopSwatch, 50, 146, 14, 13);
  stop_.Attach(this, kStopSwatch);
  DlgAddItemTooltip(this, &tooltip_, kStopSwatch, L"Fill color");
  AddPushButton(this, L"Remove", kRemove);
  DlgMoveItemDlgUnits(this, kRemove, 70, 145, 50, 14);
  ShowSelectedStop();
  UpdateControls();
}

void ANCompositionBackgroundPage::ShowSelectedStop() {
  // When no stop is selected the swatch keeps the colour it had.
  if (const LGradientStopBarStop* s = stopBar_.Selected()) stop_.SetColour(s->colour.colour);
}

void ANCompositionBackgroundPage::TakeBarStops() {
  // A separate gradient carries the stops over, because SetStops empties the swatch's own list
  // first. The type and direction of the swatch's gradient are kept.
  ANGradient stops;
  StopsFromBar(stopBar_, &stops);
  gradient_.SetStops(stops);
}

INT_PTR ANCompositionBackgroundPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The whole range is answered here, including 3001, which needs no action; other messages go to
  // the base class.
  if (message >= LWM_NOTIFY_BASE + 3001 && message <= LWM_NOTIFY_BASE + 3007) {
    switch (message - LWM_NOTIFY_BASE) {
      case 3002:
      case 3003: {
        ANGradient& g = gradient_.MutableGradient();
        g.fromX = direction_.start.x;
        g.fromY = direction_.start.y;
        g.toX = direction_.end.x;
        g.toY = direction_.end.y;
        // A change through MutableGradient does not repaint the swatch, so the repaint is asked
        // for here.
        InvalidateWindow(&gradient_);
        break;
      }
      case 3004: ShowSelectedStop(); break;
      case 3005: TakeBarStops(); break;
      case 3006:
      case 3007:
        // Unlike 3005, these two also refresh the controls, because the state of Remove depends on
        // the number of stops.
        ShowSelectedStop();
        TakeBarStops();
        UpdateControls();
        break;
      default: break;
    }
    return TRUE;
  }
  return LThemedSheetPage::DialogProc(message, wParam, lParam);
}

void ANCompositionBackgroundPage::UpdateControls() {
  DlgSetCheck(this, kNone, kind_ == 3);
  DlgSetCheck(this, kSolid, kind_ == 0);
  DlgSetCheck(this, kGradient, kind_ == 1);
  // A disabled swatch is painted in the button colour and ignores clicks, so the colour can be
  // picked just while "Solid" is chosen, and the radio buttons are the way to another kind.
  color_.SetEnabled(kind_ == 0);
  gradient_.SetEnabled(kind_ == 1);
  DlgEnableItem(this, kType, kind_ == 1);
  // The direction, stops and stop-point controls show only for a gradient.
  for (UINT id : {kDirectionLabel, kDirection, kStopsLabel, kStops, kStopLabel, kStopSwatch, kRemove})
    DlgShowItem(this, int(id), kind_ != 1);
  // A gradient keeps at least one stop: with two Remove is enabled, with one it is not.
  DlgEnableItem(this, kRemove, kind_ == 1 && stopBar_.StopCount() >= 2);
}

void ANCompositionBackgroundPage::OnSwatchClick(ANColorSwatch* swatch) {
  if (swatch == &color_) {
    LColourPickerDialog picker(color_.Colour());
    if (picker.RunModal(Window())) color_.SetColour(picker.NewColour());
    kind_ = 0;
  } else if (swatch == &gradient_) {
    kind_ = 1;
  } else if (swatch == &stop_) {
    LColourPickerDialog picker(stop_.Colour());
    if (picker.RunModal(Window())) {
      stop_.SetColour(picker.NewColour());
      // The picker returns a colour without alpha, so the stop becomes fully opaque. The bar has
      // to be changed before TakeBarStops, which copies the bar's stops into the gradient swatch.
      if (LGradientStopBarStop* s = stopBar_.Selected()) s->colour = LColourAlpha{picker.NewColour(), 255};
      InvalidateWindow(&stopBar_);
      TakeBarStops();
    }
  }
  UpdateControls();
}

void ANCompositionBackgroundPage::OnCommand(UINT id, UINT notificationCode) {
  if (id == kType && notificationCode == CBN_SELCHANGE) {
    HWND box = GetDlgItem(Window(), int(kType));
    const int index = int(SendMessageW(box, CB_GETCURSEL, 0, 0));
    if (index < 0) return;
    ANGradient& g = gradient_.MutableGradient();
    SetGradientType(&g, int32_t(SendMessageW(box, CB_GETITEMDATA, WPARAM(index), 0)));
    // The direction control holds points of its own, so it is filled again from the gradient after
    // the type change to keep the two in step.
    direction_.SetPoints(LPointF{g.fromX, g.fromY}, LPointF{g.toX, g.toY});
    InvalidateWindow(&direction_);
    InvalidateWindow(&gradient_);
    return;
  }
  if (notificationCode != BN_CLICKED) return;
  if (id == kRemove) {
    // The count is tested here as well as in UpdateControls, so the last stop stays even if the
    // command arrives another way.
    if (stopBar_.Selected() && stopBar_.StopCount() >= 2 && stopBar_.RemoveSelected()) {
      InvalidateWindow(&stopBar_);
      ShowSelectedStop();
      TakeBarStops();
    }
    UpdateControls();
    return;
  }
  switch (id) {
    case kSolid: kind_ = 0; break;
    case kGradient: kind_ = 1; break;
    case kNone: kind_ = 3; break;
    default: return;
  }
  UpdateControls();
}

bool ANCompositionBackgroundPage::OnOK() {
  ANComposition* c = context_->composition;
  if (!c) return true;
  // Announce may be reached several times below, or have been reached on the Video page; the
  // shared context lets just the first call send the message.
  if (kind_ != c->backgroundKind) context_->Announce();
  // Just the value of the chosen kind is written: a colour picked before a switch to "Gradient" is
  // dropped. The comparisons keep OK without a change from being announced.
  if (kind_ == 0) {
    const ANColor picked = ANColor::FromColorRef(color_.Colour());
    if (!picked.Equals(c->backgroundColor)) {
      context_->Announce();
      c->backgroundColor = picked;
    }
  }
  if (kind_ == 1 && !gradient_.Gradient().Equals(c->backgroundGradient)) {
    context_->Announce();
    c->backgroundGradient.Assign(gradient_.Gradient());
  }
  c->backgroundKind = kind_;
  return true;
}

void ANCompositionBackgroundPage::OnHelp() { OpenHelpTopic(L"backgroundfill"); }

// -------------------------------------------------------------------- sheet

namespace {

bool RunSheet(HWND parent, ANComposition* composition, int startPage, bool settingsMode) {
  if (!composition) return false;
  ANCompositionSheetContext context;
  context.composition = composition;
  // A new composition has no window to notify, so the Video page then sets the duration on it
  // directly.
  context.notify = settingsMode ? parent : nullptr;
  context.settingsMode = settingsMode;
  // Both pages keep the address of the context, which therefore is declared before them and lives
  // until the sheet has closed.
  ANCompositionVideoPage video(&context);
  ANCompositionBackgroundPage background(&context);
  LThemedPropertySheet sheet;
  // The order gives the pages their numbers, 0 for Video and 1 for Background, which startPage
  // refers to.
  if (!sheet.AddPage(&video, 152) || !sheet.AddPage(&background, 153)) {
    LogText(L"Composition Properties: the pages are missing from the program");
    return false;
  }
  // A start page out of range opens the nearest one, so 5 shows Background.
  return sheet.Run(std::clamp(startPage, 0, 1), parent, L"Composition Properties");
}

}  // namespace

bool RunNewCompositionProperties(HWND parent, ANComposition* composition) {
  return RunSheet(parent, composition, 0, false);
}

bool RunCompositionProperties(HWND parent, ANComposition* composition, int startPage) {
  return RunSheet(parent, composition, startPage, true);
}
