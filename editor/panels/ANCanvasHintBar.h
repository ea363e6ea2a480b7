// The hint bar above the canvas: one line of tips about the current tool,
// right-aligned text on light yellow, the bar grey (75, 75, 75) around it.
#pragma once

#include <windows.h>

#include "gen/LString.h"
#include "ui/dialogs/LScrollPanel.h"

class ANCanvasHintBar : public LScrollPanel {
 public:
  enum : UINT { kTextId = 100 };
  ANCanvasHintBar();
  ~ANCanvasHintBar() override;

  // Makes the panel and its text control inside the parent.
  bool CreateIn(LWindow* parent);
  // Shows the text (nothing when it is the one shown); an empty text hides
  // the control.
  void SetText(const wchar_t* text);
  const wchar_t* Text() const { return text_.Text(); }
  void LayoutContent(int x, int y, int width, int height) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  LString text_;
  HBRUSH background_ = nullptr;
  HBRUSH textBackground_ = nullptr;
  HFONT font_ = nullptr;
};
