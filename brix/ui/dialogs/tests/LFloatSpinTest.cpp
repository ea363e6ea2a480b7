/*
 * Checks the number spin alone and then tied to an edit and an up-down on a dialog. Without an
 * edit, LFloatSpin formats numbers and holds a stored value; after AttachFloatSpin the edit's text
 * is the source, and Value reads it back clamped to the range. Changes of the text and steps
 * through OnSpin both reach the listener as OnChanged, and the tests count those calls to see that
 * none is doubled. SpinDialog supplies the controls, the spin and the counting listener, but each
 * test does the attaching itself.
 */
#include "ui/dialogs/LFloatSpin.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "KMouseInput.h"
#include "../../draw/tests/KCustomWindowFixture.h"
#include "ui/controls/LWindowSubclass.h"

namespace {

std::wstring Formatted(const LFloatSpin& spin, double value) {
  // The largest double has 309 digits before the point, so 400 characters leave room for the sign,
  // the point and the decimals used here.
  wchar_t text[400];
  spin.Format(value, text, 400);
  return text;
}

TEST(FloatSpin, Defaults) {
  const LFloatSpin spin;
  EXPECT_EQ(spin.listener, nullptr);
  EXPECT_EQ(spin.decimals, 3);
  EXPECT_DOUBLE_EQ(spin.minimum, 0.002);
  EXPECT_DOUBLE_EQ(spin.maximum, 3600.0);
  EXPECT_DOUBLE_EQ(spin.step, 0.1);
  // A new spin's value of 0.0 lies below its minimum of 0.002: the range is applied when a value
  // is read or stepped, not to the field.
  EXPECT_DOUBLE_EQ(spin.value, 0.0);
  EXPECT_STREQ(spin.decimalPoint, L".");
  EXPECT_STREQ(spin.minus, L"-");
}

TEST(FloatSpin, Format) {
  // Values within 2^-52 (about 2.2e-16) of zero are written as plain zero. Without that, -1e-17
  // with two decimals would come out of printf as -0.00.
  const struct {
    int decimals;
    double value;
    const wchar_t* text;
    const char* what;
  } cases[] = {
      {2, 0.0, L"0.00", "zero with two decimals"},
      {0, 0.0, L"0", "zero without decimals"},
      {3, -0.0, L"0.000", "negative zero"},
      {2, 1e-17, L"0.00", "within 2^-52 of zero"},
      {2, -1e-17, L"0.00", "never -0.00"},
      {2, 1.6, L"1.60", ""},
      {3, 3600.0, L"3600.000", ""},
      {1, -2.25, L"-2.2", "rounded as printf rounds (2.25 is below the half in binary)"},
      {0, 7.5, L"8", ""},
      {12, 0.0, L"0.000000000000", "more decimals than the zero text had"},
  };
  LFloatSpin spin;
  for (const auto& c : cases) {
    spin.decimals = uint8_t(c.decimals);
    EXPECT_EQ(Formatted(spin, c.value), c.text) << c.what << " " << c.value;
  }
  spin.decimals = 2;
  // Format takes the point from this field, so one spin can show 1,50 where another shows 1.50.
  wcscpy(spin.decimalPoint, L",");
  EXPECT_EQ(Formatted(spin, -1.5), L"-1,50") << "the point text the edit shows";
}

TEST(FloatSpin, TextValidity) {
  // The check runs while the user types, so unfinished texts such as a lone minus or point must
  // pass. A minus may stand only at the front and the point may come once; exponents, spaces and a
  // plus are refused. The function belongs to no single spin, so decimalPoint has no say in it and
  // 1,5 fails.
  const struct {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"1.5", true}, {L"-1.5", true}, {L"-", true},    {L".", true},     {L"-.", true},   {L"15", true},
      {L".5", true},  {L"5.", true},   {L"", false},    {L"1.5.", false}, {L"1-5", false}, {L"--1", false},
      {L" 1", false}, {L"1e5", false}, {L"1,5", false}, {L"+1", false},   {L"1 ", false},  {L"0x1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LFloatSpin::IsTextValid(c.text), c.valid) << testing::PrintToString(std::wstring(c.text));
  EXPECT_FALSE(LFloatSpin::IsTextValid(nullptr));
}

TEST(FloatSpin, ParseValueWithoutAnEditIsTheStoredValue) {
  LFloatSpin spin;
  spin.value = 42.5;
  // The text passed in is ignored as long as no edit is attached.
  EXPECT_DOUBLE_EQ(spin.ParseValue(L"7"), 42.5);
}

// Counts the listener's calls.
struct CountingSpinListener : LFloatSpinListener {
  int enters = 0, changes = 0;
  void OnEnter(LFloatSpin*) override { ++enters; }
  void OnChanged(LFloatSpin*) override { ++changes; }
};

// An up-down (id 400) and its edit (401) on a shown dialog.
struct SpinDialog {
  ktest::ShownDialog shown{false, 300, 160};
  HWND upDown = nullptr, edit = nullptr;
  LFloatSpin spin;
  CountingSpinListener listener;
  SpinDialog() {
    DisableDarkTheme(&shown.dialog);
    // ES_NUMBER lets only digits be typed. It is given here so that the attach test can see it
    // taken away.
    edit = CreateChildControl(&shown.dialog, L"Edit", L"", 401, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER,
                              WS_EX_CLIENTEDGE);
    SetWindowPos(edit, nullptr, 20, 20, 100, 24, SWP_NOZORDER);
    upDown = CreateChildControl(&shown.dialog, UPDOWN_CLASSW, L"", 400, WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT, 0);
    spin.listener = &listener;
    // The step keeps its default of 0.1, on which the numbers in the step tests rest.
    spin.minimum = 0;
    spin.maximum = 10;
    spin.decimals = 2;
  }
  std::wstring Text() const {
    wchar_t text[64] = {};
    GetWindowTextW(edit, text, 64);
    return text;
  }
};

TEST(FloatSpin, AttachBindsTheEditAndItsUpDown) {
  SpinDialog d;
  // Only the up-down's id is passed in; the attach finds the edit by itself.
  ASSERT_TRUE(AttachFloatSpin(400, &d.spin, &d.shown.dialog));
  EXPECT_EQ(d.spin.edit, d.edit);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(d.upDown, UDM_GETBUDDY, 0, 0)), d.edit);
  EXPECT_FALSE(GetWindowLongW(d.edit, GWL_STYLE) & ES_NUMBER) << "a point and a minus may be typed";
  EXPECT_EQ(FloatSpinOfEdit(d.edit), &d.spin);
  EXPECT_NE(StoredWindowProc(d.edit, kFloatSpinOldProcProperty), nullptr);
  EXPECT_FALSE(AttachFloatSpin(410, &d.spin, &d.shown.dialog)) << "no such up-down";

  SetWindowTextW(d.edit, L"1.5");
  // Exactly 1, so the attach itself reported no change.
  EXPECT_EQ(d.listener.changes, 1) << "the edit's change reaches the listener";
  SetWindowTextW(d.edit, L"25");
  EXPECT_DOUBLE_EQ(d.spin.Value(), 10.0) << "read back clamped";
  SetWindowTextW(d.edit, L"-3");
  EXPECT_DOUBLE_EQ(d.spin.Value(), 0.0);

  // A dialog takes Enter for its default button, so the edit would not get the key. WM_GETDLGCODE
  // comes first and carries the pending message in lParam, and this is where the spin notices
  // Enter; any other key there must not count.
  MSG enter = {d.edit, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  SendMessageW(d.edit, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter));
  EXPECT_EQ(d.listener.enters, 1) << "Enter in the edit";
  MSG character = {d.edit, WM_CHAR, L'5', 0, 0, {0, 0}};
  SendMessageW(d.edit, WM_GETDLGCODE, L'5', reinterpret_cast<LPARAM>(&character));
  EXPECT_EQ(d.listener.enters, 1);

  // The spin outlives its edit here, so the pointer has to be cleared, or later reads would go to
  // a dead window.
  DestroyWindow(d.edit);
  EXPECT_EQ(d.spin.edit, nullptr) << "the spin forgets the edit that went";
  EXPECT_EQ(GetPropW(d.edit, kFloatSpinPointerProperty), nullptr);
}

TEST(FloatSpin, SpinSteps) {
  // The delta's sign is turned round: the new value is the text's number minus delta times the
  // step. For 2.5 and -3 that is 2.5 + 3 x 0.1 = 2.80; for 9.95 and -1 it is 10.05, clamped to
  // 10.00. A step that ends where it began is not reported.
  const struct {
    const wchar_t* before;
    int delta;
    const wchar_t* after;
    int changes;
    const char* what;
  } cases[] = {
      {L"1.50", -1, L"1.60", 1, "the up arrow reports -1"},
      {L"1.50", 1, L"1.40", 1, "the down arrow"},
      {L"", -1, L"0.10", 1, "an empty edit gets the step"},
      {L"", 0, L"", 0, "an empty edit and no delta"},
      {L"9.95", -1, L"10.00", 1, "clamped to the maximum"},
      {L"10.00", -1, L"10.00", 0, "at the maximum nothing changes"},
      {L"0.00", 1, L"0.00", 0, "at the minimum"},
      {L"abc", -1, L"0.10", 1, "unreadable text counts as 0"},
      {L"2.5", -3, L"2.80", 1, "three steps at once"},
  };
  SpinDialog d;
  ASSERT_TRUE(AttachFloatSpin(400, &d.spin, &d.shown.dialog));
  for (const auto& c : cases) {
    SetWindowTextW(d.edit, c.before);
    // Setting the text above already raised a change, so the count starts again only after it.
    d.listener.changes = 0;
    d.spin.OnSpin(c.delta);
    EXPECT_EQ(d.Text(), c.after) << c.what;
    EXPECT_EQ(d.listener.changes, c.changes) << c.what << ": the listener hears of a step once";
  }
}

TEST(FloatSpin, AClickOnTheUpArrowStepsTheEdit) {
  SpinDialog d;
  ASSERT_TRUE(AttachFloatSpin(400, &d.spin, &d.shown.dialog));
  SetWindowTextW(d.edit, L"1.50");
  d.listener.changes = 0;
  ktest::ShowOnTop(d.shown.dialog.Window(), 80, 80);
  RECT r = {};
  GetWindowRect(d.upDown, &r);
  // The up arrow is the upper half of the control, so a quarter of the height down is its middle.
  ktest::ClickAt({(r.left + r.right) / 2, r.top + (r.bottom - r.top) / 4});
  ASSERT_TRUE(ktest::PumpUntil([&] { return d.Text() != L"1.50"; })) << "the click did not reach the up-down";
  // A button that stayed down would repeat the step; the wait gives such a repeat time to show.
  ktest::PumpFor(300);
  EXPECT_EQ(d.Text(), L"1.60") << "one click, one step";
  EXPECT_EQ(d.listener.changes, 1);
}

// In the dark theme the edit draws its own three-line border.
TEST(FloatSpin, TheDarkEditDrawsItsBorder) {
  ktest::ShownDialog shown(true, 300, 160);
  const HWND edit = CreateChildControl(&shown.dialog, L"Edit", L"1.00", 401, WS_CHILD | WS_VISIBLE, WS_EX_CLIENTEDGE);
  SetWindowPos(edit, nullptr, 20, 20, 100, 24, SWP_NOZORDER);
  CreateChildControl(&shown.dialog, UPDOWN_CLASSW, L"", 400, WS_CHILD | WS_VISIBLE, 0);
  LFloatSpin spin;
  ASSERT_TRUE(AttachFloatSpin(400, &spin, &shown.dialog));
  // SWP_FRAMECHANGED makes the edit work out and draw its frame again, also after it has been
  // disabled. The window DC covers the frame, so row 0 is the window's top edge, and column 30
  // keeps clear of the corners.
  const auto border = [&](int at) {
    SetWindowPos(edit, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    ktest::DispatchMessagesFor(50);
    const HDC dc = GetWindowDC(edit);
    const COLORREF colour = GetPixel(dc, 30, at);
    ReleaseDC(edit, dc);
    return colour;
  };
  EXPECT_EQ(border(0), 0x646464u) << "the outer frame";
  EXPECT_EQ(border(1), 0x000000u) << "the inner line";
  EXPECT_EQ(border(2), 0x303030u) << "the second line";
  EnableWindow(edit, FALSE);
  EXPECT_EQ(border(0), 0x5C5C5Cu) << "disabled";
  EXPECT_EQ(border(1), 0x303030u);
  EXPECT_EQ(border(2), 0x4B4B4Bu);
}

}  // namespace
