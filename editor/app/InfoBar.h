// The info bar of the main window: a yellow band above the status bar with a
// one-line message, up to three link buttons and a close cross. It is the
// frame's child control 9599 (class "LPC", painted with plain GDI), hidden
// until Show; a click on a button or the cross hides it and sends the item's
// command to the frame.
#pragma once

#include <windows.h>

#include "ui/draw/LBrush.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LWindow.h"

class LMainFrame;

struct LInfoBarButton {
  wchar_t text[260] = L"";
  int command = -1;  // -1: none
  bool enabled = true;
  RECT rect = {};
};

// What the bar's geometry depends on: its size, the average character width
// of its font (4 horizontal dialog units) and the text widths in pixels.
struct LInfoBarMetrics {
  int width = 0;
  int height = 0;
  int charWidth = 0;
  int buttonTextWidth[3] = {};  // 0: the button has no text and is not drawn
};

struct LInfoBarGeometry {
  RECT text;
  RECT buttons[3];  // empty for a button without text
  RECT close;
};

// Places the close cross at the right, the buttons left of it and gives the
// message what is left: a button is the wider of 15 characters and its text
// plus 2 characters on each side; 7 dialog units come before the first
// button, 4 before each further one and 7 after the last item.
LInfoBarGeometry LayoutInfoBar(const LInfoBarMetrics& metrics);

class LInfoBar : public LCustomWindowGdi {
 public:
  static constexpr UINT kControlId = 9599;
  // Items of the bar for hot and pressed tracking.
  enum : int { kItemNone = -1, kItemClose = 3 };

  explicit LInfoBar(LMainFrame* frame);
  ~LInfoBar() override;

  // Makes the frame's control 9599, hidden and disabled, and binds the bar to
  // it. False when the window cannot be made.
  bool Create();
  // Sets the message and two buttons (a null text leaves a button without
  // one, a command of -1 or 0 sends nothing); a close command of -1 makes the
  // cross only hide the bar. A bar already shown repaints; otherwise it is
  // shown and the frame is laid out again.
  void Show(const wchar_t* text, const wchar_t* button1Text, int button1Command, const wchar_t* button2Text,
            int button2Command, int closeCommand);
  void Hide();

  bool Shown() const { return shown_; }
  const wchar_t* Text() const { return text_; }
  const LInfoBarButton& Button(int index) const { return buttons_[index]; }
  void SetButtonEnabled(int index, bool enabled);
  int CloseCommand() const { return closeCommand_; }
  int HotItem() const { return hot_; }
  int PressedItem() const { return pressed_; }
  // The item under a client point, from the last paint's rectangles.
  int HitTest(int x, int y) const;
  // The bar's height while shown: 2.375 text lines of the frame.
  int ShownHeight() const;

  void Draw(LGdiDrawContext* context) override;
  // KESTROVA_LOG_LAYOUT set: each paint logs the places of the buttons (0 to
  // 2) and the cross (3) on the screen.
  void LogItemPlaces(const LInfoBarGeometry& g) const;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  // A quick second click is a press like the first.
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }

 private:
  void SetHot(int item);
  int ItemCommand(int item) const;
  LInfoBarMetrics Measure(HDC dc, int width, int height);

  LMainFrame* frame_;
  bool shown_ = false;
  wchar_t text_[260] = L"";
  LInfoBarButton buttons_[3];
  int closeCommand_ = 0;
  RECT closeRect_ = {};
  int hot_ = kItemNone;
  int pressed_ = kItemNone;
  LGdiObject font_;
  HWND tooltip_ = nullptr;
};
