/*
 * Implements a row of tabs that scrolls sideways under two end arrows when it is wider than the
 * strip. The tabs form an owned linked list with cached widths; Layout turns those widths, the
 * selection and offset_ into rectangles that hit testing, scrolling and painting all read, so a
 * change to any of them must be followed by Layout. offset_ is 0 at the left end and negative when
 * scrolled. Holding an arrow drives one timer in fixed steps, and letting go starts a second timer
 * that eases the row to a tab boundary. DrawBuffered paints from the same state.
 */
#include "ui/bars/LTabStrip.h"

#include <new>

#include "gen/LNumbers.h"
#include "gen/LSystemInfo.h"
#include "gen/LWindowHelpers.h"
#include "image/LImage.h"
#include "ui/controls/LTooltips.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGdiFont.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/draw/LStringFormat.h"
#include "ui/theme/LThemeApi.h"
#include "ui/window/LWindow.h"

namespace {

// Unlike ScaledAtLeastOne this may round to 0 on a very low strip. ScaledAtLeastOne(20 * 0.03),
// for example, raises 0.6 to 1.
int Scaled(int height, double factor) { return int(RoundDouble(height * factor)); }
int ScaledAtLeastOne(double value) { return int(RoundDouble(MaxDouble(value, 1.0))); }

// Pixels moved per auto-repeat tick.
constexpr int kScrollStep = 10;
constexpr UINT kTimerMs = 10;
// With kTimerMs = 10 the easing takes nominally 50 * 10 = 500 ms.
constexpr int kAnimationSteps = 50;
// How far a tab must reach into the view to count as the one the row snaps
// next to after an arrow was held.
constexpr int kSnapShift = 64;

constexpr COLORREF kDarkBackground = 0x4B4B4B;
constexpr COLORREF kStripWhite = 0xFFFFFF;
constexpr COLORREF kStripBlack = 0x000000;

}  // namespace

// ---------------------------------------------------------------------------
// Timer carriers

LTabStripTimer::LTabStripTimer(LTabStrip* strip, Kind kind) : strip_(strip), kind_(kind) {
  // A hidden window that only hosts the timer, so that ticks arrive before
  // the strip has a window of its own and after it lost it.
  record_.window = CreateWindowExW(0, L"button", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                   nullptr);
}

// The timer is stopped while its window still exists, since the record refers to that window.
LTabStripTimer::~LTabStripTimer() {
  Stop();
  if (record_.window) DestroyWindow(record_.window);
}

// Arms a single tick; whoever wants repetition calls Start again from the tick. Returns false when
// the host window could not be created.
bool LTabStripTimer::Start(UINT ms) {
  if (!record_.window) return false;
  pending_ = StartOneShotTimer(&record_, this, ms);
  return pending_;
}

void LTabStripTimer::Stop() {
  if (record_.window) StopTimerRecord(&record_);
  record_.target = nullptr;
  pending_ = false;
}

void LTabStripTimer::OnTimerTick() {
  // Cleared before the call, because the handler may start the timer again and that sets pending_
  // anew.
  pending_ = false;
  if (kind_ == kAutoRepeat)
    strip_->OnTimerTick();
  else
    strip_->AnimationTick();
}

// ---------------------------------------------------------------------------
// Construction, attachment, tabs

LTabStrip::LTabStrip()
    : repeatTimer_(this, LTabStripTimer::kAutoRepeat),
      animationTimer_(this, LTabStripTimer::kAnimation) {}

// Both timers stop first so that no tick reaches the strip while its tabs are being freed.
LTabStrip::~LTabStrip() {
  repeatTimer_.Stop();
  animationTimer_.Stop();
  while (tabs_) {
    LTabStripTab* next = tabs_->next;
    delete tabs_;
    tabs_ = next;
  }
  selected_ = hot_ = pressed_ = nullptr;
  // The tip may already have gone together with its owner window, hence the IsWindow test.
  if (tip_ && IsWindow(tip_)) DestroyWindow(tip_);
  tip_ = nullptr;
}

namespace {

// Whether the visual-styles class opens for the window (a theme is active).
bool ThemeClassOpens(HWND window, const wchar_t* themeClass) {
  // The theme functions are reached through pointers that may be null, so each is tested before
  // use.
  LThemeApi& api = ButtonThemeApi;
  if (!window || !api.OpenThemeData) return false;
  HTHEME theme = api.OpenThemeData(window, themeClass);
  if (!theme) return false;
  if (api.CloseThemeData) api.CloseThemeData(theme);
  return true;
}

}  // namespace

// Tabs may be added before this call; their widths are measured again here once a window exists.
// If the base class made no window, nothing further is set up.
void LTabStrip::Attach(LWindow* owner, UINT id) {
  LBufferedCustomWindow::Attach(owner, id);
  if (!Window()) return;
  id_ = id;
  DlgAddEmptyTooltip(owner, &tip_, id);
  // The plain look needs both an old or Wine system and an active theme; it is decided once, at
  // attachment.
  classicLook_ = (!IsWindowsVistaOrLater() || IsRunningUnderWine()) && ThemeClassOpens(owner->Window(), L"WINDOW");
  // Titles measured before there was an owner measured nothing.
  for (LTabStripTab* tab = tabs_; tab; tab = tab->next) tab->tabWidth = GetTabWidth(tab);
  Layout();
}

// Expects a record that is not in the list yet: next is reset, so calling it on a linked tab would
// drop the tabs behind it.
void LTabStrip::InitTab(LTabStripTab* tab, const wchar_t* title) {
  tab->next = nullptr;
  tab->flag = 1;
  tab->field = 0;
  tab->tabRect = RECT{};
  tab->closeRect = RECT{};
  // Bounded: a title longer than the record holds is cut, never written past it.
  CopyStringBoundedW(title, tab->title, 260);
  tab->text1.Assign(L"");
  tab->text2.Assign(L"");
  tab->titleRect = RECT{};
  tab->tabWidth = 0;
}

// Appends at the end, so indices follow the order of adding. The strip keeps ownership of the
// returned tab; null means no memory. The tab is not selected.
LTabStripTab* LTabStrip::AddTab(const wchar_t* title) {
  auto* tab = new (std::nothrow) LTabStripTab;
  if (!tab) return nullptr;
  InitTab(tab, title);
  tab->tabWidth = GetTabWidth(tab);
  LTabStripTab** end = &tabs_;
  while (*end) end = &(*end)->next;
  *end = tab;
  Layout();
  return tab;
}

// Null clears the selection. The owner is not told here; OnLButtonDown sends the command itself,
// so a selection made by code stays silent.
void LTabStrip::SelectTab(LTabStripTab* tab) {
  if (tab == selected_) return;
  // Only a tab of this strip (or none) is ever selected.
  LTabStripTab* own = tabs_;
  while (own && own != tab) own = own->next;
  if (tab && !own) return;
  selected_ = tab;
  // Must run before ScrollIntoView, which reads the rectangles.
  Layout();
  if (tab) ScrollIntoView(tab);
}

LTabStripTab* LTabStrip::TabAt(int index) const {
  if (index < 0) return nullptr;
  LTabStripTab* tab = tabs_;
  for (; tab && index > 0; --index) tab = tab->next;
  return tab;
}

// An index out of range leaves the selection as it is instead of clearing it.
void LTabStrip::SelectTabAt(int index) {
  if (LTabStripTab* tab = TabAt(index)) SelectTab(tab);
}

// Returns -1 when no tab is selected; otherwise the index fits TabAt.
int LTabStrip::GetSelectedIndex() const {
  int index = 0;
  for (const LTabStripTab* tab = tabs_; tab; tab = tab->next, ++index)
    if (tab == selected_) return index;
  return -1;
}

// Zero or a negative value brings back the default of 1.3 lines, chosen in MakeTitleFont. The
// cached widths depend on the font, so they are measured again before the layout.
void LTabStrip::SetTitleSize(float lines) {
  titleSize_ = lines;
  for (LTabStripTab* tab = tabs_; tab; tab = tab->next) tab->tabWidth = GetTabWidth(tab);
  Layout();
}

// ---------------------------------------------------------------------------
// Metrics

int LTabStrip::ArrowTopInset() const { return ScaledAtLeastOne(height * 0.03); }
// The arrow is narrower at the top than at the baseline, which gives it a slanted inner edge: with
// height 40 it is 36 wide above and 48 below.
int LTabStrip::ArrowTopWidth() const { return Scaled(height, 0.9); }
int LTabStrip::ArrowBottomWidth() const { return Scaled(height, 1.2); }
// With height 40 a tab is 31 high; the selected one starts at 2 and the others at 6, so the
// selected tab stands 4 pixels taller out of the row.
int LTabStrip::TabHeight() const { return ScaledAtLeastOne(height * 0.78); }
int LTabStrip::SelectedTabTop() const { return ScaledAtLeastOne(height * 0.05); }
int LTabStrip::UnselectedTabTop() const { return ScaledAtLeastOne(height * 0.15); }
int LTabStrip::BottomInset() const { return Scaled(height, 0.1); }
int LTabStrip::TabPadding() const { return ScaledAtLeastOne(height * 0.1); }
int LTabStrip::ArrowGlyphSize() const { return Scaled(height, 0.45); }
// Room kept free at both ends of the row. It is narrower than an arrow (20 against 36 at height
// 40), so arrows overlap the outer tabs.
int LTabStrip::EndMargin() const { return height / 2; }
int LTabStrip::Inset() const { return CharsToPixelsX(1.0f); }
// Takes 70 percent of the height left between the paddings: at height 40 that is 0.7 * (31 - 8),
// rounded to 16.
int LTabStrip::CloseBoxSize() const { return ScaledAtLeastOne(0.7 * (TabHeight() - 2 * TabPadding())); }
int LTabStrip::CloseBoxGap() const { return ScaledAtLeastOne(0.2 * (TabHeight() - 2 * TabPadding())); }

// ---------------------------------------------------------------------------
// Layout and view tests

HFONT LTabStrip::MakeTitleFont() const {
  // The caller owns the returned font and must delete it. Null comes back while there is no owner
  // window.
  LWindow* owner = Owner();
  if (!owner || !owner->Window()) return nullptr;
  const float lines = titleSize_ > 0.0f ? titleSize_ : 1.3f;
  const int tenUnits = owner->DlgUnitsToPixelsY(10);
  // Expresses the wanted line height relative to ten dialog units: 26 pixels against 20 give a
  // scale of 1.3. A zero unit height falls back to 1 instead of dividing.
  const float scale = tenUnits ? float(LinesToPixelsY(lines)) / float(tenUnits) : 1.0f;
  return ::MakeScaledFont(nullptr, owner->Window(), scale, L_DIALOG_FONT_FACE, 0, false, false, false);
}

// Measures with the same kind of drawing context that paints the title, so that the width agrees
// with the output. The 2 by 2 image exists only to provide that context. Any failure gives 0.
int LTabStrip::MeasureTitle(const wchar_t* title) {
  const HFONT font = MakeTitleFont();
  if (!font) return 0;
  int width = 0;
  LImage image;
  if (image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2)) {
    LOffscreenSurface surface(&image);
    if (surface.IsValid() && surface.Context().SetFontFromGdi(font)) width = surface.Context().MeasureTextWidth(title);
  }
  // Deleted only after the surface that had it selected has gone out of scope.
  DeleteObject(font);
  return width;
}

// Title width plus an inset on both sides. Measuring creates a font and a surface, so callers
// store the result in tabWidth rather than ask again for each layout.
int LTabStrip::GetTabWidth(const LTabStripTab* tab) {
  const int p = Inset();
  return p + MeasureTitle(tab->title) + p;
}

// Recomputes all rectangles from the cached widths and repaints. Does nothing while the strip has
// no size, in which case the old rectangles stay.
void LTabStrip::Layout() {
  if (width <= 0 || height <= 0) return;
  const int margin = EndMargin();
  const int p = Inset();
  const int tabHeight = TabHeight();
  const int spacing = TabPadding();
  const int selectedTop = SelectedTabTop();
  const int unselectedTop = UnselectedTabTop();
  // A positive offset is treated as 0, so the row never starts right of the margin. With margin 20
  // and offset -30 it starts at -10.
  int x = margin + offset_ < margin ? margin + offset_ : margin;
  for (LTabStripTab* tab = tabs_; tab; tab = tab->next) {
    const bool selected = tab == selected_;
    const int top = selected ? selectedTop : unselectedTop;
    int titleTop = spacing + top;
    // Gives back half of the raise, so the title moves less than its tab: at height 40 the
    // unselected title starts at 10 and the selected one at 8 instead of 6.
    if (selected) titleTop += (unselectedTop - selectedTop) / 2;
    // Leaves half an inset of slack beyond the measured text. With p = 8 and a title of 60,
    // tabWidth is 76 and the title area 76 - 16 + 4 = 64.
    const int titleWidth = tab->tabWidth - 2 * p + p / 2;
    tab->titleRect = RECT{x + p, titleTop, x + titleWidth + p, top + tabHeight - spacing};
    tab->tabRect = RECT{x, top, x + tab->tabWidth, top + tabHeight};
    x += tab->tabWidth;
  }
  Repaint();
  // Remembered for OnSize, which needs to know whether the selected tab was visible before the
  // size changed.
  selectedInView_ = selected_ && !IsTabOutOfView(selected_, 0);
}

// With shift 0, a tab is out of view when it lies wholly beyond a margin. A positive shift asks
// that at least that many pixels reach in: with margin 20, a tab ending at 70 is in view for shift
// 0 but out for shift 64, as 70 - 64 is below 20.
bool LTabStrip::IsTabOutOfView(const LTabStripTab* tab, int shift) const {
  const int margin = EndMargin();
  return tab->tabRect.right - shift < margin || tab->tabRect.left + shift > width - margin;
}

// True for a tab that is partly visible, crossing one of the margins.
bool LTabStrip::IsTabCut(const LTabStripTab* tab) const {
  const int margin = EndMargin();
  return !IsTabOutOfView(tab, 0) && (tab->tabRect.left < margin || tab->tabRect.right > width - margin);
}

int LTabStrip::TotalTabWidth() const {
  int total = 0;
  for (const LTabStripTab* tab = tabs_; tab; tab = tab->next) total += tab->tabWidth;
  return total;
}

// A row that fits exactly does not scroll.
bool LTabStrip::NeedsScrolling() const { return width - 2 * EndMargin() < TotalTabWidth(); }

// The valid range of offset_ is -MaxScroll() to 0. With width 300, margins of 20 and tabs
// totalling 400, the row can scroll 400 - 260 = 140 pixels.
int LTabStrip::MaxScroll() const {
  const int over = TotalTabWidth() - (width - 2 * EndMargin());
  return over > 0 ? over : 0;
}

bool LTabStrip::LeftArrowActive() const { return NeedsScrolling() && offset_ < 0; }

bool LTabStrip::RightArrowActive() const { return NeedsScrolling() && offset_ > -MaxScroll(); }

// The hit area is the rectangle below the arrow's top edge; the slanted part beyond it still
// belongs to the tabs. An inactive arrow takes no hits.
bool LTabStrip::HitLeftArrow(int x, int y) const {
  return LeftArrowActive() && 0 < x && x < ArrowTopWidth() && 0 < y && y < Baseline();
}

bool LTabStrip::HitRightArrow(int x, int y) const {
  return RightArrowActive() && width - ArrowTopWidth() < x && x < width && 0 < y && y < Baseline();
}

LTabStripTab* LTabStrip::HitTestTab(int x, int y) const {
  // Arrows are drawn over the tabs, so they take the hit first.
  if (HitLeftArrow(x, y) || HitRightArrow(x, y)) return nullptr;
  for (LTabStripTab* tab = tabs_; tab; tab = tab->next) {
    const RECT& r = tab->tabRect;
    // Edges are inclusive, so an x shared by two neighbours goes to the left one, which comes
    // first in the list.
    if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return tab;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Scrolling

void LTabStrip::SetOffset(int offset) {
  offset_ = offset;
  Layout();
}

void LTabStrip::ScrollLeft() {
  // The last step is shortened to stop at the end: from -7 it goes to 0, not to 3.
  const int offset = offset_ + kScrollStep < 0 ? offset_ + kScrollStep : 0;
  if (offset == offset_) return;
  SetOffset(offset);
  // At the end the arrow disappears, and OnMouseMove no longer updates the hover flag of an
  // inactive arrow, so it is cleared here.
  if (!LeftArrowActive() && leftHot_) {
    leftHot_ = false;
    Repaint();
  }
}

void LTabStrip::ScrollRight() {
  const int limit = -MaxScroll();
  // Stops at the right end in the same way: with a limit of -140, a step from -135 goes to -140.
  const int offset = offset_ - kScrollStep > limit ? offset_ - kScrollStep : limit;
  if (offset == offset_) return;
  SetOffset(offset);
  if (!RightArrowActive() && rightHot_) {
    rightHot_ = false;
    Repaint();
  }
}

// Moves the row just far enough. SetOffset lays out again, so the second test sees the new
// rectangles; as the left edge is handled last, it wins for a tab wider than the view. With width
// 300, margin 20 and a right edge at 330, the offset changes by -50.
void LTabStrip::ScrollIntoView(const LTabStripTab* tab) {
  if (!tab || width <= 0 || height <= 0) return;
  const int margin = EndMargin();
  if (tab->tabRect.right > width - margin) SetOffset(offset_ + (width - margin - tab->tabRect.right));
  if (tab->tabRect.left < margin) SetOffset(offset_ + (margin - tab->tabRect.left));
}

int LTabStrip::EasedOffset(int start, int target, int step, int steps) {
  if (steps <= 0 || step >= steps) return target;
  const double t = double(step) / double(steps) - 1.0;
  const double e = t * t * t + 1.0;
  return int(start * (1.0 - e) + e * target);
}

void LTabStrip::AnimateScrollTo(const LTabStripTab* tab) {
  if (!tab) return;
  const int margin = EndMargin();
  // A tab ending right of the middle is aligned to the right margin, others to the left one. The
  // rectangles already contain offset_, so it is added back: with width 300, offset -40, margin 20
  // and a right edge at 330 the target is -90.
  int target = tab->tabRect.right > width / 2 ? width + offset_ - margin - tab->tabRect.right
                                              : margin + offset_ - tab->tabRect.left;
  // The row never eases past its ends, which would leave an empty stretch
  // beside the arrows.
  if (target < -MaxScroll()) target = -MaxScroll();
  if (target > 0) target = 0;
  animationStart_ = offset_;
  animationTarget_ = target;
  animationSteps_ = kAnimationSteps;
  // Step 0 would only repeat the starting offset.
  animationStep_ = 1;
  animationTimer_.Start(kTimerMs);
}

void LTabStrip::AnimationTick() {
  const int step = animationStep_;
  offset_ = EasedOffset(animationStart_, animationTarget_, step, animationSteps_);
  animationStep_ = step + 1;
  // The timer fires once per start. Steps run from 1 to animationSteps_, and the last one lands on
  // the target without starting it again.
  if (step < animationSteps_) animationTimer_.Start(kTimerMs);
  Layout();
}

bool LTabStrip::StartRepeatTimer() { return repeatTimer_.Start(kTimerMs); }

void LTabStrip::StopRepeatTimer() { repeatTimer_.Stop(); }

void LTabStrip::OnTimerTick() { AutoRepeatStep(); }

// Runs once directly from the button press and then from each repeat tick. It goes on while the
// arrow's pressed flag is set; the first tick that finds it cleared ends the repeat and snaps the
// row.
void LTabStrip::AutoRepeatStep() {
  const bool left = repeatLeft_;
  if (left ? leftPressed_ : rightPressed_) {
    (left ? leftRepeat_ : rightRepeat_) = true;
    if (left)
      ScrollLeft();
    else
      ScrollRight();
    // A snap still easing from an earlier release would pull the row against the arrow.
    animationTimer_.Stop();
    StartRepeatTimer();
    return;
  }
  SnapAfterRepeat(left);
}

// Finds the first tab, counted from the released arrow's side, that reaches at least kSnapShift
// pixels into view, and animates to its neighbour beyond, which is the one cut off. If there is no
// such neighbour, the tab itself is the target.
void LTabStrip::SnapAfterRepeat(bool left) {
  if (left) {
    LTabStripTab* found = tabs_;
    LTabStripTab* before = nullptr;
    if (LeftArrowActive()) {
      while (found && IsTabOutOfView(found, kSnapShift)) {
        before = found;
        found = found->next;
      }
    }
    if (found) AnimateScrollTo(before ? before : found);
    return;
  }
  LTabStripTab* last = nullptr;
  for (LTabStripTab* tab = tabs_; tab; tab = tab->next) {
    // With the right arrow inactive the row is at its end, so the loop finishes on the last tab.
    if (!RightArrowActive() || !IsTabOutOfView(tab, kSnapShift)) last = tab;
  }
  if (last) AnimateScrollTo(last->next ? last->next : last);
}

// ---------------------------------------------------------------------------
// Input

void LTabStrip::Repaint() { InvalidateWindow(this); }

void LTabStrip::ClearTip() {
  if (Owner() && tip_) DlgClearTooltipText(Owner(), &tip_, id_);
}

// An arrow press scrolls at once and starts the repeat. A tab press selects the tab, tells the
// owner and captures the mouse.
void LTabStrip::OnLButtonDown(int x, int y) {
  leftRepeat_ = rightRepeat_ = false;
  if (HitLeftArrow(x, y) || HitRightArrow(x, y)) {
    repeatLeft_ = HitLeftArrow(x, y);
    (repeatLeft_ ? leftPressed_ : rightPressed_) = true;
    // Reads repeatLeft_ and the pressed flag, so both have to be set before this call.
    AutoRepeatStep();
    return;
  }
  LTabStripTab* tab = HitTestTab(x, y);
  if (tab) {
    if (tab == selected_) {
      // A click on the selected tab sends no command and only brings it fully into view.
      ScrollIntoView(tab);
    } else {
      SelectTab(tab);
      // Sent after the selection changed, so the handler can read the new index.
      if (command_ && Owner()) Owner()->OnCommand(command_, 0);
      // Selecting may have scrolled the row, and the handler may have changed the strip, so the
      // tab under the pointer is looked up again.
      tab = HitTestTab(x, y);
    }
  }
  if (tab == pressed_) return;
  pressed_ = tab;
  // Capture brings the button-up here even when it happens outside the window.
  if (tab && Window()) SetCapture(Window());
  Repaint();
}

// The repeat timer is left running: its next tick finds the pressed flags cleared and snaps the
// row.
void LTabStrip::OnLButtonUp(int x, int y) {
  if (HasCapture(this)) ReleaseCapture();
  const bool overArrow = HitLeftArrow(x, y) || HitRightArrow(x, y);
  // The button is up, so no arrow is held any more, also one that reached
  // its end (and so no longer takes hits) while it was held.
  leftPressed_ = rightPressed_ = false;
  if (!overArrow && pressed_) {
    pressed_ = nullptr;
    Repaint();
  }
}

void LTabStrip::OnMButtonUp(int x, int y) {
  (void)x, (void)y;
  pressed_ = nullptr;
  if (HasCapture(this)) ReleaseCapture();
}

// In a fast series of clicks Windows sends this message in place of every second button-down, so
// the arrow has to scroll here too.
void LTabStrip::OnLButtonDblClk(int x, int y) {
  if (HitLeftArrow(x, y))
    ScrollLeft();
  else if (HitRightArrow(x, y))
    ScrollRight();
}

void LTabStrip::OnMouseMove(int x, int y) {
  if (LeftArrowActive()) {
    const bool over = HitLeftArrow(x, y);
    // Sliding off a held arrow ends its repeat at the next tick; coming back does not resume it.
    if (!over) leftPressed_ = false;
    if (over != leftHot_) {
      leftHot_ = over;
      Repaint();
      // When an arrow's hover changes, the tab hover waits for the next mouse move.
      return;
    }
  }
  if (RightArrowActive()) {
    const bool over = HitRightArrow(x, y);
    if (!over) rightPressed_ = false;
    if (over != rightHot_) {
      rightHot_ = over;
      Repaint();
      return;
    }
  }
  LTabStripTab* tab = HitTestTab(x, y);
  if (tab != hot_) {
    hot_ = tab;
    // The tip belonged to the tab that was hot before.
    ClearTip();
    Repaint();
  }
}

void LTabStrip::OnMouseLeave() {
  leftHot_ = rightHot_ = false;
  leftPressed_ = rightPressed_ = false;
  leftRepeat_ = rightRepeat_ = false;
  hot_ = nullptr;
  Repaint();
  ClearTip();
}

// Drops a press in progress, so that the tab does not stay drawn as pressed.
bool LTabStrip::OnKillFocus() {
  if (pressed_) {
    pressed_ = nullptr;
    Repaint();
  }
  return false;
}

void LTabStrip::OnSize() {
  // Read first, because the Layout calls below overwrite selectedInView_.
  const bool wasInView = selectedInView_;
  const int limit = -MaxScroll();
  // A wider strip scrolls less far. If the limit goes from -140 to -80, an offset of -140 is
  // pulled back to -80 so that no empty stretch appears at the right.
  if (offset_ < limit) SetOffset(limit);
  if (offset_ > 0) SetOffset(0);
  Layout();
  // A selected tab that was visible stays visible; one the user had scrolled away is left alone
  // unless it is now cut by a margin.
  if (selected_ && (wasInView || IsTabCut(selected_))) ScrollIntoView(selected_);
}

// ---------------------------------------------------------------------------
// Colours

bool LTabStrip::Dark() const { return Owner() && Owner()->Themed(); }
bool LTabStrip::Enabled() const { return IsWindowEnabledStrict(Window()); }

namespace {

// The four cases in the order dark enabled, dark disabled, light enabled,
// light disabled; a negative entry is a system colour index.
COLORREF Pick(bool dark, bool enabled, const long long (&colours)[4]) {
  // Dark and enabled selects entry 0, light and disabled entry 2 + 1 = 3.
  const long long c = colours[(dark ? 0 : 2) + (enabled ? 0 : 1)];
  return c < 0 ? GetSysColor(int(-c - 1)) : COLORREF(c);
}

// Stored as minus (index + 1) so that index 0 would be negative too; Pick undoes it.
// COLOR_BTNFACE, which is 15, becomes -16 and back.
constexpr long long kFace = -(COLOR_BTNFACE + 1);
constexpr long long kGrey = -(COLOR_GRAYTEXT + 1);

}  // namespace

COLORREF LTabStrip::ArrowFaceColour() const { return Pick(Dark(), Enabled(), {0x4B4B4B, 0x5C5C5C, kFace, kGrey}); }
COLORREF LTabStrip::ArrowGlyphColour() const { return Pick(Dark(), Enabled(), {0xCDCDCD, 0x5C5C5C, 0xBEBEBE, kGrey}); }
COLORREF LTabStrip::TabFaceColour() const { return Pick(Dark(), Enabled(), {0x303030, 0x4B4B4B, kFace, kGrey}); }
COLORREF LTabStrip::SelectedTabStartColour() const {
  // A COLORREF has red in its lowest byte, so 0x2A7A26 is red 0x26, green 0x7A and blue 0x2A.
  return Pick(Dark(), Enabled(), {0x2A7A26, 0x4B4B4B, kFace, 0xFBEEE3});
}
COLORREF LTabStrip::SelectedTabEndColour() const {
  return Pick(Dark(), Enabled(), {0x2A7A26, 0x5C5C5C, 0xFFFFFF, 0xD2D2D2});
}
COLORREF LTabStrip::TextColour() const { return Pick(Dark(), Enabled(), {0xCDCDCD, 0xA0A0A0, 0x000000, 0x808080}); }
COLORREF LTabStrip::BackgroundColour() const { return Dark() ? kDarkBackground : GetSysColor(COLOR_BTNFACE); }
COLORREF LTabStrip::OutlineColour() const { return Dark() ? 0x7D7D7D : 0x808080; }

// The order of the tests is the precedence: pressed, then selected, then hot, so hovering over the
// selected tab does not change its face. Equal colours make FillVerticalGradient fill plainly.
void LTabStrip::GetTabColours(const LTabStripTab* tab, COLORREF* top, COLORREF* bottom) const {
  const bool dark = Dark();
  COLORREF t = TabFaceColour(), b = t;
  // The classic look has no gradients: every state is plain.
  if (classicLook_) {
    t = b = TabFaceColour();
  } else if (tab == pressed_) {
    t = dark ? 0x4B4B4B : 0xFBEEE3;
    b = dark ? 0x404040 : 0xFFE7D2;
  } else if (tab == selected_) {
    t = SelectedTabStartColour();
    b = SelectedTabEndColour();
  } else if (tab == hot_) {
    t = dark ? 0x404040 : GetSysColor(COLOR_BTNFACE);
    b = dark ? 0x404040 : 0xF8C9A3;
  }
  *top = t;
  *bottom = b;
}

COLORREF LTabStrip::TitleColour(const LTabStripTab* tab) const {
  const bool dark = Dark();
  // Pressed and hot come before selected here, so a hovered title gets full contrast even if its
  // tab is selected.
  if (tab == pressed_ || tab == hot_) return dark ? kStripWhite : kStripBlack;
  if (tab == selected_) return dark ? (Enabled() ? kStripWhite : 0xCDCDCD) : kStripBlack;
  return TextColour();
}

// ---------------------------------------------------------------------------
// Painting

namespace {

// The outline of a tab from the baseline up its left edge, along its top
// and down to the baseline; the classic look cuts the two top corners.
void AddTabOutline(LGraphicsPath* path, int left, int top, int right, int baseline, bool classic) {
  // The points leave the bottom edge open; callers that fill close the figure themselves.
  const auto f = [](int v) { return float(v); };
  if (classic) {
    const LPointF points[] = {{f(left), f(baseline)}, {f(left), f(top + 2)},  {f(left + 2), f(top)},
                              {f(right - 2), f(top)}, {f(right), f(top + 2)}, {f(right), f(baseline)}};
    path->AddLines(points, 6);
  } else {
    const LPointF points[] = {{f(left), f(baseline)}, {f(left), f(top)}, {f(right), f(top)}, {f(right), f(baseline)}};
    path->AddLines(points, 4);
  }
}

void FillVerticalGradient(LDrawContext* context, const LGraphicsPath& path, COLORREF top, COLORREF bottom, float from,
                          float to) {
  if (top == bottom) {
    context->FillPathColour(path, top);
    return;
  }
  // Mirrored beyond its ends, so the rows at the very top and bottom keep
  // their end colours.
  LBrush* brush = LBrush::LBrushLinearGradient(LColourAlpha{top, 255}, LColourAlpha{bottom, 255}, LPointF{0, from},
                                               LPointF{0, to}, 1);
  // Without a brush nothing is filled, and the background already painted below shows.
  if (brush) context->FillPath(path, *brush);
  delete brush;
}

}  // namespace

// Relies on the title font that DrawBuffered has set in the context. Filling, outline and title
// are painted in that order, so the later ones stay on top.
void LTabStrip::DrawTab(LDrawContext* context, const LTabStripTab* tab) {
  const RECT& r = tab->tabRect;
  const int baseline = Baseline();
  const COLORREF background = BackgroundColour();

  LGraphicsPath shape;
  AddTabOutline(&shape, r.left, r.top, r.right, baseline, classicLook_);
  shape.CloseFigure();
  // Clears what lies beneath first, so that the one-pixel rim around the inner shape does not show
  // a neighbour.
  context->FillPathColour(shape, background);

  LGraphicsPath inner;
  AddTabOutline(&inner, r.left + 1, r.top + 1, r.right - 1, baseline, classicLook_);
  inner.CloseFigure();
  COLORREF top, bottom;
  GetTabColours(tab, &top, &bottom);
  FillVerticalGradient(context, inner, top, bottom, float(r.top), float(r.top + TabHeight()));

  LGraphicsPath outline;
  const bool selected = tab == selected_;
  // The selected tab's outline continues along the baseline to both ends of the strip. It is a
  // single open path, so no line is drawn between the tab and the area below it.
  if (selected) outline.AddLineXY(0.0f, float(baseline), float(r.left), float(baseline));
  AddTabOutline(&outline, r.left, r.top, r.right, baseline, classicLook_);
  if (selected) outline.LineToPoint(LPointF{float(width), float(baseline)});
  context->StrokePath1(OutlineColour(), outline);

  if (classicLook_ && (tab == hot_ || selected)) {
    // Three accent rows under the top edge, the third one pixel wider on both sides to follow the
    // cut corners.
    const LBrush deep(0x2C8CE6), light(0x3CC7FE);
    context->DrawLine(deep, float(r.left + 2), float(r.top), float(r.right - 2), float(r.top), 1.0f, nullptr);
    context->DrawLine(light, float(r.left + 2), float(r.top + 1), float(r.right - 2), float(r.top + 1), 1.0f, nullptr);
    context->DrawLine(light, float(r.left + 1), float(r.top + 2), float(r.right - 1), float(r.top + 2), 1.0f, nullptr);
  }

  LStringFormat format;
  format.lineAlign = 1;
  format.trimming = 3;
  format.clip = true;
  const LBrush text(TitleColour(tab));
  context->SetClearType(true);
  context->DrawTextFormatted(tab->titleRect, tab->title, format, text);
  context->SetClearType(false);
}

// Draws only the arrows that can still scroll, both through one loop that mirrors the left shape
// for the right side. With width 300, x = 0 maps to 299 and 36 to 263.
void LTabStrip::DrawArrows(LDrawContext* context) {
  const bool dark = Dark();
  const int baseline = Baseline();
  const int arrowWidth = ArrowTopWidth();
  const int shapeTop = ArrowTopInset();
  const int slantEnd = ArrowBottomWidth();
  const float s = float(ArrowGlyphSize());
  const float cy = float(baseline) / 2.0f;
  for (int side = 0; side < 2; ++side) {
    const bool left = side == 0;
    if (left ? !LeftArrowActive() : !RightArrowActive()) continue;
    const bool hot = left ? leftHot_ : rightHot_;
    // x of the left arrow's shape; the right arrow mirrors it from width - 1.
    const auto mx = [&](int x) { return float(left ? x : width - 1 - x); };
    LGraphicsPath shape;
    const LPointF points[] = {{mx(0), float(baseline)},
                              {mx(0), float(shapeTop)},
                              {mx(arrowWidth), float(shapeTop)},
                              {mx(slantEnd), float(baseline)}};
    shape.AddLines(points, 4);
    shape.CloseFigure();
    const COLORREF face = hot ? (dark ? 0x646464 : 0xF8C9A3) : ArrowFaceColour();
    // Fades from the strip's background at the top to the face colour at the baseline.
    FillVerticalGradient(context, shape, BackgroundColour(), face, 0.0f, float(baseline + 1));

    const float cx = left ? float(arrowWidth) / 2.0f : float(width) - float(arrowWidth) / 2.0f;
    const float d = left ? -1.0f : 1.0f;  // the direction the glyph points
    const COLORREF glyph = hot ? (dark ? kStripWhite : GetSysColor(COLOR_HIGHLIGHT)) : ArrowGlyphColour();
    const LBrush glyphBrush(glyph);
    // The triangle is s high and s / 2 wide. For the left arrow at height 40, s is 18 and cx is
    // 18, so its base lies at 22.5 and its tip at 13.5.
    context->FillTriangle(glyphBrush, cx - d * s / 4.0f, cy - s / 2.0f, cx + d * s / 4.0f, cy, cx - d * s / 4.0f,
                          cy + s / 2.0f);
    context->StrokePath1(OutlineColour(), shape);
  }
}

// The order of painting matters: unselected tabs, the band below them, the selected tab, then the
// arrows over the row's ends.
void LTabStrip::DrawBuffered(LDrawContext* context) {
  const COLORREF background = BackgroundColour();
  context->SetAntialias(false);
  context->FillRectColourInt(background, 0, 0, width, height);
  const HFONT font = MakeTitleFont();
  if (font) context->SetFontFromGdi(font);
  for (const LTabStripTab* tab = tabs_; tab; tab = tab->next)
    if (tab != selected_) DrawTab(context, tab);
  const int margin = BottomInset();
  // Covers what the unselected tabs drew into the bottom band. The selected tab follows, so its
  // baseline is not wiped out.
  context->FillRectColourInt(background, 0, height - margin, width, margin);
  if (selected_) DrawTab(context, selected_);
  if (NeedsScrolling()) DrawArrows(context);
  // Kept until here because the DrawTab calls above draw their titles with it.
  if (font) DeleteObject(font);
}
