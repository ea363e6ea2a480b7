// The composition view: the canvas area of the main window. A panel that
// stacks the hint bar, the canvas and the view bar, owns them and the
// footage drop target on the canvas, lays them out and passes the canvas's
// and the bar's notifications up to the main window, mapping some of them.
#pragma once

#include <functional>

#include <windows.h>

#include <cstdint>

#include "canvas/ANCanvas.h"
#include "panels/ANCanvasHintBar.h"
#include "panels/ANCompositionViewBar.h"
#include "ui/dialogs/LScrollPanel.h"
#include "ui/window/LOleDragDrop.h"
#include "ui/window/LWindow.h"

class ANCompositionView;
class ANProject;

// The clipboard format of footage drags: consecutive records of 260 UTF-16
// units (520 bytes), each a file path.
extern const wchar_t kFootageClipboardFormat[];
constexpr size_t kFootageRecordBytes = 520;

// Calls add(path) for every whole record of the block whose path is not
// empty (a record without its terminating zero is cut at 259 units); a size
// that is not a multiple of 520 yields its whole records only. Answers how
// many paths it gave.
template <class Add>
int ForEachFootagePath(const uint8_t* bytes, size_t size, Add&& add) {
  int count = 0;
  for (size_t at = 0; bytes && at + kFootageRecordBytes <= size; at += kFootageRecordBytes) {
    wchar_t path[260];
    memcpy(path, bytes + at, kFootageRecordBytes);
    path[259] = 0;
    if (!path[0]) continue;
    add(static_cast<const wchar_t*>(path));
    ++count;
  }
  return count;
}

// Drops of footage on the canvas: each path goes to the main window as code
// 5036 (wParam the path). Files dragged from the shell (CF_HDROP) go to
// onFiles, which the main window installs: the canvas is the registered
// target under the pointer there, so the main window's own never sees them.
class ANFootageDropTarget : public LDropTarget {
 public:
  explicit ANFootageDropTarget(ANCompositionView* view) : view_(view) {}
  bool AcceptsFormat(CLIPFORMAT format) override;
  bool AcceptsForeignBlock(CLIPFORMAT format, const uint8_t* bytes, size_t size) override;
  void OnDrop(CLIPFORMAT format, const LDroppedData& data, int x, int y) override;
  UINT format = 0;
  std::function<void(const FileListNode*)> onFiles;

 private:
  ANCompositionView* view_;
};

class ANCompositionView : public LScrollPanel, public LNotifySink {
 public:
  enum : UINT { kCanvasId = 100 };
  explicit ANCompositionView(ANProject* project);
  ~ANCompositionView() override;

  // Makes the panel inside the parent with the control id, then the canvas,
  // the bars, the drop target and the notification hooks.
  bool CreateIn(LWindow* parent, UINT controlId);
  void OnDestroy() override;
  void LayoutContent(int x, int y, int width, int height) override;
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override;

  // With an active composition the canvas renders again, else the view is
  // emptied.
  void Refresh(bool repaintNow);
  // Preview playback: the canvas shows the frame drawn for the current time
  // (ANCanvas::ShowFrame) in place of rendering it and the view bar the
  // time; false when it cannot, and the caller refreshes.
  bool ShowFrame(const LImage& image);
  void ResetCanvas();
  void SetTool(int tool, bool checkSelection);
  // The wheel at a screen point: zoom in (direction >= 1) or out around it.
  void ZoomAtPoint(int screenX, int screenY, int direction);
  void SetHintText(const wchar_t* text) { hintBar_.SetText(text); }
  void SetOnionSkinAllowed(bool allowed);
  void ToggleViewBarCheck(UINT id);

  ANCanvas& Canvas() { return canvas_; }
  // The canvas's drop target (the main window gives it its shell-file handler).
  ANFootageDropTarget& FootageDrop() { return drop_; }
  ANCompositionViewBar& ViewBar() { return viewBar_; }
  ANCanvasHintBar& HintBar() { return hintBar_; }

 private:
  friend class ANFootageDropTarget;
  ANProject* project_;
  ANFootageDropTarget drop_{this};
  ANCanvas canvas_;
  ANCompositionViewBar viewBar_;
  ANCanvasHintBar hintBar_;
};

// Wheel zoom: the new zoom (halved below direction 1, else doubled, within
// 0.015 .. 32) and the offsets that keep the composition point under the
// client point.
void ZoomViewAtPoint(ANCanvasView* view, int x, int y, int direction);
