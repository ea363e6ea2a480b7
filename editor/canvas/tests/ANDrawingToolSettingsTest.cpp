// The drawing tools' settings popups: their values go into the canvas's
// drawing-tool settings and the settings store, and a popup reports a
// trackbar's value once, when its drag ends.
#include "canvas/ANDrawingToolSettings.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "gen/LSettings.h"
#include "panels/ANToolPopups.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LDialog.h"

namespace {

// Each row is checked twice: popup values are copied into fresh canvas settings, then written to
// the store and read back. The rows share one store, so what a row writes stays there for the
// checks after the loop.
TEST(DrawingToolSettings, PopupValuesGoToTheCanvasAndTheStore) {
  struct Case {
    const char* what;
    int tool;
    ANToolPopupValues values;
    float brushSize;
    int smoothing;
    // From brushSize down, the fields hold what the canvas settings must contain afterwards. Where
    // a tool does not own a setting, the row expects the default from start, although the popup
    // values carry something else: the line row passes smoothing 9 and must not pass it on.
    COLORREF lineColour;
    int fillKind;
    COLORREF fillColour;
  };
  auto values = [](int size, int smoothing, COLORREF colour, int fillKind, COLORREF fill) {
    ANToolPopupValues v;
    v.brushSize = size;
    v.smoothing = smoothing;
    v.colour = colour;
    v.fillKind = fillKind;
    v.fillColour = fill;
    return v;
  };
  const ANDrawingToolSettings start;
  // The popup and the canvas number fill kinds differently: popup 0, 1 and 2 (none, solid,
  // gradient) become 3, 0 and 1 on the canvas.
  const Case cases[] = {
      {"pencil: size, smoothing, colour", 5, values(33, 44, RGB(1, 2, 3), 1, 0), 33, 44, RGB(1, 2, 3),
       start.fillKind, start.fillColour},
      {"line: size and colour, smoothing untouched", 6, values(71, 9, RGB(200, 0, 9), 1, 0), 71, start.smoothing,
       RGB(200, 0, 9), start.fillKind, start.fillColour},
      {"eraser: size and smoothing, colour untouched", 7, values(5, 90, RGB(9, 9, 9), 1, 0), 5, 90,
       start.lineColour, start.fillKind, start.fillColour},
      {"fill, solid: kind 0 on the canvas", 8, values(50, 50, 0, 1, RGB(7, 8, 9)), start.brushSize, start.smoothing,
       start.lineColour, 0, RGB(7, 8, 9)},
      {"fill, gradient: kind 1", 8, values(50, 50, 0, 2, RGB(7, 8, 9)), start.brushSize, start.smoothing,
       start.lineColour, 1, RGB(7, 8, 9)},
      {"fill, none: kind 3", 8, values(50, 50, 0, 0, RGB(7, 8, 9)), start.brushSize, start.smoothing,
       start.lineColour, 3, RGB(7, 8, 9)},
  };
  for (const Case& c : cases) {
    ANDrawingToolSettings settings;
    TakeToolPopupValues(c.tool, c.values, &settings);
    EXPECT_FLOAT_EQ(settings.brushSize, c.brushSize) << c.what;
    EXPECT_EQ(settings.smoothing, c.smoothing) << c.what;
    EXPECT_EQ(settings.lineColour, c.lineColour) << c.what;
    EXPECT_EQ(settings.fillKind, c.fillKind) << c.what;
    EXPECT_EQ(settings.fillColour, c.fillColour) << c.what;

    // Through the store and back into fresh values.
    ASSERT_TRUE(WriteToolPopupValues(c.tool, c.values)) << c.what;
    // The sizes, smoothing and colours set here differ from those the rows compare, so a read that
    // leaves such a field alone fails the check.
    ANToolPopupValues back;
    back.brushSize = back.smoothing = 1;
    back.colour = back.fillColour = RGB(255, 255, 255);
    back.fillKind = 1;
    ReadToolPopupValues(c.tool, &back);
    // Compared are just the values the tool owns: fill has no size, line no smoothing, the eraser
    // no colour.
    if (c.tool != 8) EXPECT_EQ(back.brushSize, c.values.brushSize) << c.what;
    if (c.tool == 5 || c.tool == 7) EXPECT_EQ(back.smoothing, c.values.smoothing) << c.what;
    if (c.tool == 5 || c.tool == 6) EXPECT_EQ(back.colour, c.values.colour) << c.what;
    if (c.tool == 8) {
      EXPECT_EQ(back.fillKind, c.values.fillKind) << c.what;
      EXPECT_EQ(back.fillColour, c.values.fillColour) << c.what;
    }
  }
  // The line row wrote 71 and the eraser and fill rows after it leave this key alone. A missing
  // key would give the fallback 0.
  EXPECT_EQ(ReadSettingInt(L"DrawingTools", L"LineSize", 0), 71);

  // Values out of range in the store are not taken.
  WriteSettingInt(L"DrawingTools", L"PencilSize", 0);
  WriteSettingInt(L"DrawingTools", L"PencilSmoothing", 101);
  // The pencil row had stored 33 and 44, which the two writes above replaced. With 0 and 101 both
  // refused, fresh values end at 10 and 20.
  ANToolPopupValues kept;
  ReadToolPopupValues(5, &kept);
  EXPECT_EQ(kept.brushSize, 10);
  EXPECT_EQ(kept.smoothing, 20);
  // The store is shared with the editor's checks, which start from the
  // defaults.
  DeleteSettingsSection(L"DrawingTools");
}

// The owner of the popups in these tests: what it heard.
class Owner : public LDialog {
 public:
  // Codes 5000 to 5100, both ends included, are recorded without the message base and stop here;
  // everything else goes on to LDialog.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= LWM_NOTIFY_BASE + 5000 && message <= LWM_NOTIFY_BASE + 5100) {
      heard.push_back({message - LWM_NOTIFY_BASE, wParam, lParam});
      // With 5029, lParam is the address of a colour. It is read during the message, so the test
      // need not rely on that address later; the recorded lParam is just the number.
      if (message == LWM_NOTIFY_BASE + 5029 && lParam) lineColour = *reinterpret_cast<const COLORREF*>(lParam);
      return TRUE;
    }
    return LDialog::DialogProc(message, wParam, lParam);
  }
  struct Note {
    UINT code;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Note> heard;
  COLORREF lineColour = 0;
};

TEST(DrawingToolPopups, ATrackbarNotifiesOnceWhenItsDragEnds) {
  Owner owner;
  ASSERT_TRUE(LDialog::CreateModeless(&owner, nullptr));
  struct Case {
    const char* what;
    int tool;
    UINT trackbar;
    UINT number;
    UINT code;
    // Tells which value the trackbar changes: true for brushSize, false for smoothing. It does not
    // describe the message alone, as 5066 carries the smoothing in wParam too.
    bool sizeInWParam;
  } cases[] = {
      {"pencil size", 5, 101, 106, 5027, true},
      {"pencil smoothing", 5, 104, 107, 5027, false},
      {"line size", 6, 101, 107, 5029, true},
      {"eraser size", 7, 101, 105, 5025, true},
      {"eraser smoothing", 7, 103, 106, 5066, false},
  };
  for (const Case& c : cases) {
    // A new set for each row, because Renew hands on the values of a tool's previous popup. The
    // second pencil row would otherwise begin with the first one's 61.
    ANToolPopups popups;
    ANToolPopupValues initial;
    initial.colour = RGB(10, 20, 30);
    ANToolSettingsPopup* popup = popups.Renew(c.tool, initial, owner.Window(), true);
    ASSERT_TRUE(popup) << c.what;
    popup->Place(10, 10, 300, 160);
    HWND bar = GetDlgItem(popup->Window(), int(c.trackbar));
    ASSERT_TRUE(bar) << c.what;
    // Drops anything heard while the popup was created and placed, so the counts below cover the
    // drag alone.
    owner.heard.clear();
    // The thumb moves: only the number follows.
    for (int pos : {30, 55, 61}) {
      // TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL a real drag would
      // cause is sent by hand.
      SendMessageW(bar, TBM_SETPOS, TRUE, pos);
      SendMessageW(popup->Window(), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(bar));
    }
    wchar_t number[16] = L"";
    GetDlgItemTextW(popup->Window(), int(c.number), number, 16);
    EXPECT_STREQ(number, L"61") << c.what;
    EXPECT_TRUE(owner.heard.empty()) << c.what << ": nothing is reported while the thumb moves";
    // The drag ends: the value is stored and reported once.
    SendMessageW(popup->Window(), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(bar));
    ASSERT_EQ(owner.heard.size(), 1u) << c.what;
    EXPECT_EQ(owner.heard[0].code, c.code) << c.what;
    const ANToolPopupValues& v = popup->Values();
    EXPECT_EQ(c.sizeInWParam ? v.brushSize : v.smoothing, 61) << c.what;
    // 5027 carries both pencil values, whichever trackbar was dragged: size in wParam, smoothing
    // in lParam. The other codes carry the changed value in wParam.
    if (c.code == 5027) {
      EXPECT_EQ(int(owner.heard[0].wParam), v.brushSize);
      EXPECT_EQ(int(owner.heard[0].lParam), v.smoothing);
    } else {
      EXPECT_EQ(int(owner.heard[0].wParam), 61) << c.what;
    }
    // The line size report brings the colour along, here the one given to Renew.
    if (c.code == 5029) EXPECT_EQ(owner.lineColour, RGB(10, 20, 30));

    // The next popup of the tool starts from this one's values.
    ANToolSettingsPopup* again = popups.Renew(c.tool, ANToolPopupValues(), owner.Window(), true);
    ASSERT_TRUE(again);
    EXPECT_EQ(c.sizeInWParam ? again->Values().brushSize : again->Values().smoothing, 61) << c.what;
  }
  DestroyWindow(owner.Window());
}

// The last argument of Renew is the switch: with false the eraser popup lacks trackbar 103 and is
// 16 dialog units shorter.
TEST(DrawingToolPopups, EraserWithoutTheSwitchHasNoSmoothingRow) {
  Owner owner;
  ASSERT_TRUE(LDialog::CreateModeless(&owner, nullptr));
  ANToolPopups popups;
  ANToolSettingsPopup* without = popups.Renew(7, ANToolPopupValues(), owner.Window(), false);
  ASSERT_TRUE(without);
  EXPECT_FALSE(GetDlgItem(without->Window(), 103));
  // A vertical dialog unit is an eighth of the base height, here 16 pixels: 40 * 16 / 8 = 80, and
  // 56 units give 112 below.
  EXPECT_EQ(without->PopupSize(8, 16, 8).cy, 8 * 10) << "40 dialog units high";
  ANToolSettingsPopup* with = popups.Renew(7, ANToolPopupValues(), owner.Window(), true);
  EXPECT_TRUE(GetDlgItem(with->Window(), 103));
  EXPECT_EQ(with->PopupSize(8, 16, 8).cy, 8 * 14) << "56 dialog units high";
  wchar_t title[64] = L"";
  GetWindowTextW(with->Window(), title, 64);
  EXPECT_STREQ(title, L"Eraser Settings");

  // The fill popup's radio buttons carry the kind; a click reports 5028.
  ANToolSettingsPopup* fill = popups.Renew(8, ANToolPopupValues(), owner.Window(), true);
  ASSERT_TRUE(fill);
  EXPECT_TRUE(DlgGetCheck(fill, 1101)) << "kind 1 checks Solid";
  EXPECT_FALSE(DlgGetCheck(fill, 1102));
  fill->Place(10, 10, 300, 200);
  owner.heard.clear();
  // BM_CLICK through SendMessageW has run its course when the call returns, so the new kind and
  // the report can be checked without pumping messages.
  SendMessageW(GetDlgItem(fill->Window(), 1102), BM_CLICK, 0, 0);
  EXPECT_EQ(fill->Values().fillKind, 2);
  ASSERT_EQ(owner.heard.size(), 1u);
  EXPECT_EQ(owner.heard[0].code, 5028u);
  DestroyWindow(owner.Window());
}

}  // namespace
