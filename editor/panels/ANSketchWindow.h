// The sketch window: a free-hand drawing pad run modally over the main
// window, with a soft pencil and an eraser; "Create" hands the drawing to
// the main window, which saves it as a PNG file and adds it as an image
// object. The pad keeps every finished stroke as a numbered state in a
// temporary folder, so that Ctrl+Z and Ctrl+Y walk through them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "image/LImage.h"
#include "image/LImageStateFiles.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LOwnLoopDialog.h"

struct LCommandBarKeyDef;

// The drawing's size for a composition of that aspect ratio (width /
// height, single precision): 1280 x (1280 / a) when that is at most 720
// high, else (a x 720) x 720, computed in double precision and truncated.
void SketchImageSize(float aspectRatio, int* width, int* height);

// The pad: the drawing in a BGRA image with alpha, drawn scaled to the
// whole client area over a white background.
class ANSketchCanvas : public LCustomWindowGdi {
 public:
  explicit ANSketchCanvas(float aspectRatio);
  ~ANSketchCanvas() override;

  // The blank drawing and history state 1 (done by the first paint).
  bool Prepare();
  // A dab of the current tool at a client point.
  void Dab(float x, float y);
  // The dab radius in image pixels and the spacing of dabs in window pixels.
  float DabRadius() const;
  float DabSpacing() const;
  // Writes the drawing as the next history state; false (and nothing
  // counted) when the file could not be written whole.
  bool StoreState();
  // Shows the previous or next stored state; false at either end.
  bool Undo();
  bool Redo();
  // The drawing erased to transparent (no state stored).
  void Clear();
  // The drawing at its size: moved out when it has it, else a copy.
  bool CopyImage(LImage* target);

  int CurrentState() const { return current_; }
  int LastState() const { return next_ - 1; }
  LImage& Image() { return image_; }

  void Draw(LGdiDrawContext* context) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseLeave() override;

  float brushSize = 10;
  float spacingScale = 1;
  int tool = 0;  // 0 pencil, 1 eraser
  COLORREF pencilColour = RGB(0, 0, 0);

 private:
  bool LoadState(int number);

  float aspect_;
  LImage image_;
  float lastX_ = 0, lastY_ = 0, carried_ = 0;
  bool drawing_ = false;
  int next_ = 1;
  int current_ = 0;
  LImageStateRecord history_;
};

class ANSketchWindow : public LModalLoopDialog {
 public:
  enum : UINT {
    kPencil = 10017,
    kEraser = 10018,
    kClear = 10019,
    kUndo = 10020,
    kRedo = 10024,
    kSmaller = 10025,
    kLarger = 10026,
    kCanvas = 10016,
  };

  // The shortcut table of the window (the program's sketch keys).
  ANSketchWindow(float aspectRatio, const LCommandBarKeyDef* keys, int keyCount);
  bool Accepted() const { return accepted_; }
  ANSketchCanvas& Canvas() { return canvas_; }

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  bool OnOK() override;
  void OnHelp() override;
  bool OnKeyDown(uint32_t keyCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void UpdateButtons();
  void ShowEmptyTip();

  ANSketchCanvas canvas_;
  float aspect_;
  const LCommandBarKeyDef* keys_;
  int keyCount_;
  bool accepted_ = false;
  bool hasContent_ = false;
};

// Runs the pad for a picture of that aspect ratio (width / height) with the
// sketch keys; true with the drawing in the image when the user created one.
bool RunSketchWindow(HWND parent, float aspectRatio, LImage* sketch, const LCommandBarKeyDef* keys, int keyCount);
