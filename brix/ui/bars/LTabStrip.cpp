#include "ui/bars/LTabStrip.h"

#include "gen/LNumbers.h"
#include "gen/LWindowHelpers.h"
#include "ui/window/LWindow.h"

namespace {

int Scaled(int height, double factor) { return int(RoundDouble(height * factor)); }
int ScaledAtLeastOne(double value) { return int(RoundDouble(MaxDouble(value, 1.0))); }

}  // namespace

LTabStrip::~LTabStrip() { StopRepeatTimer(); }

void LTabStrip::SetWindow(HWND window, LWindow* owner, int height) {
  StopRepeatTimer();
  window_ = window;
  owner_ = owner;
  height_ = height;
  repeatTimer_.window = window;
}

int LTabStrip::ArrowTopInset() const { return ScaledAtLeastOne(height_ * 0.03); }
int LTabStrip::ArrowTopWidth() const { return Scaled(height_, 0.9); }
int LTabStrip::ArrowBottomWidth() const { return Scaled(height_, 1.2); }
int LTabStrip::TabHeight() const { return ScaledAtLeastOne(height_ * 0.78); }
int LTabStrip::SelectedTabTop() const { return ScaledAtLeastOne(height_ * 0.05); }
int LTabStrip::BottomInset() const { return Scaled(height_, 0.1); }
int LTabStrip::TabPadding() const { return ScaledAtLeastOne(height_ * 0.1); }
int LTabStrip::CloseBoxSize() const { return ScaledAtLeastOne(0.7 * (TabHeight() - 2 * TabPadding())); }
int LTabStrip::CloseBoxGap() const { return ScaledAtLeastOne(0.2 * (TabHeight() - 2 * TabPadding())); }

bool LTabStrip::Dark() const { return owner_ && owner_->Themed(); }
bool LTabStrip::Enabled() const { return IsWindowEnabledStrict(window_); }

namespace {

// The four cases in the order dark enabled, dark disabled, light enabled,
// light disabled; a negative entry is a system colour index.
COLORREF Pick(bool dark, bool enabled, const long long (&colours)[4]) {
  const long long c = colours[(dark ? 0 : 2) + (enabled ? 0 : 1)];
  return c < 0 ? GetSysColor(int(-c - 1)) : COLORREF(c);
}

constexpr long long kFace = -(COLOR_BTNFACE + 1);
constexpr long long kGrey = -(COLOR_GRAYTEXT + 1);

}  // namespace

COLORREF LTabStrip::ArrowFaceColour() const { return Pick(Dark(), Enabled(), {0x4B4B4B, 0x5C5C5C, kFace, kGrey}); }
COLORREF LTabStrip::ArrowGlyphColour() const { return Pick(Dark(), Enabled(), {0xCDCDCD, 0x5C5C5C, 0xBEBEBE, kGrey}); }
COLORREF LTabStrip::TabFaceColour() const { return Pick(Dark(), Enabled(), {0x303030, 0x4B4B4B, kFace, kGrey}); }
COLORREF LTabStrip::SelectedTabStartColour() const {
  return Pick(Dark(), Enabled(), {0x2A7A26, 0x4B4B4B, kFace, 0xFBEEE3});
}
COLORREF LTabStrip::SelectedTabEndColour() const {
  return Pick(Dark(), Enabled(), {0x2A7A26, 0x5C5C5C, 0xFFFFFF, 0xD2D2D2});
}
COLORREF LTabStrip::TextColour() const { return Pick(Dark(), Enabled(), {0xCDCDCD, 0xA0A0A0, 0x000000, 0x808080}); }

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
}

bool LTabStrip::StartRepeatTimer() { return StartOneShotTimer(&repeatTimer_, this, 10); }

void LTabStrip::StopRepeatTimer() { StopTimerRecord(&repeatTimer_); }

void LTabStrip::OnTimerTick() { AutoRepeatStep(); }
