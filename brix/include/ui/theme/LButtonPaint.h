// One paint of an owner-drawn push or icon button (WM_DRAWITEM): what the
// painters read from the button, the face-and-frame step they share, and
// the painters themselves. Used by the themed push buttons and the icon
// buttons.
#pragma once

#include <windows.h>

#include <string>

#include "ui/theme/LThemedButton.h"

class LButtonPaint {
 public:
  explicit LButtonPaint(const DRAWITEMSTRUCT& item);

  void Run(LButtonPainter painter);
  // The drop arrow of drop buttons, after the painter.
  void DropArrowPainter();

  HWND button;
  HDC dc;
  RECT rect;
  DWORD style;
  LONG_PTR data;
  bool dark;
  bool disabled;
  bool pressed;  // checked (user-data bit 0) or held down
  bool hot;
  bool borderFrame;
  int drop;  // the drop zone's width on a drop button, else 0
  std::wstring text;
  HFONT font;

 private:
  int AverageChar() const;
  int LineHeight() const;
  void FrameStep();
  bool VisualStylesFace();
  void FaceAndFrame();
  void DrawShortText(RECT box, UINT format);
  void TextPainter();
  void IconPainter();
  void ImagePainter(bool withText);
  void IconAndTextPainter();
  void CommandLinkPainter();

  const DRAWITEMSTRUCT& item_;
};

// Sets the drop-zone width to 11 horizontal dialog units of the window when
// it is still 0.
void SetDropZoneWidthOnce(HWND window);
