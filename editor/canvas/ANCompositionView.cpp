/*
 * Stacks a hint bar, a canvas and a view bar in one panel and routes messages between them, the
 * active composition and the parent window. CreateIn makes the child windows that the layout and
 * button code later look up by id. Child notifications arrive in OnNotify, which acts on some and
 * passes others up, partly under new numbers. Zooming works on a copy of the canvas's view and
 * stores the result in the active composition. Dropped footage paths bypass OnNotify and go
 * straight to the parent.
 */
#include "canvas/ANCompositionView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gen/LLog.h"
#include "model/ANProject.h"
#include "ui/draw/LCustomWindow.h"

// Windows gives the same format id to everyone registering the same text, so a drag source must
// use exactly this string to be recognised.
const wchar_t kFootageClipboardFormat[] = L"Footage drag and drop operations for Kestrova (Qorvel Software)";

namespace {

// The codes the view hooks from its children.
const UINT kChildCodes[] = {1,    2,    3,    4,    5,    6,    7,    8,    5001, 5002, 5003, 5005, 5006,
                            5007, 5010, 5011, 5013, 5014, 5017, 5019, 5020, 5021, 5022, 5023, 5030, 5031,
                            5032, 5040, 5041, 5042, 5050, 5052, 5053, 5054, 5064, 5065, 5067, 5068};

}  // namespace

// The test of format for zero keeps an unregistered format from matching a code of 0; shell files
// are taken only once a handler is installed.
bool ANFootageDropTarget::AcceptsFormat(CLIPFORMAT f) {
  return (format && f == format) || f == 6 || (onFiles && f == CF_HDROP);
}

bool ANFootageDropTarget::AcceptsForeignBlock(CLIPFORMAT, const uint8_t* bytes, size_t size) {
  // Another program's block is taken when it holds whole path records.
  return bytes && size >= kFootageRecordBytes;
}

void ANFootageDropTarget::OnDrop(CLIPFORMAT f, const LDroppedData& data, int, int) {
  if (f == CF_HDROP) {
    if (onFiles) onFiles(data.files);
    return;
  }
  // The path points into a buffer that the next record overwrites, so a receiver that keeps it
  // must copy it.
  ForEachFootagePath(data.bytes, data.size, [this](const wchar_t* path) {
    LogTextWithSuffix(L"Canvas drop: ", path);
    SendNotifyParent(5036, view_, reinterpret_cast<WPARAM>(path), 0);
  });
}

void ZoomViewAtPoint(ANCanvasView* view, int x, int y, int direction) {
  const double old = view->zoom;
  double zoom = direction < 1 ? old * 0.5 : old * 2;
  zoom = std::clamp(zoom, 0.015, 32.0);
  // The composition point under the cursor has to be taken before the offsets and zoom change, as
  // it is the point to hold still.
  const ANPoint p = ClientToComposition(*view, x, y);
  // Offsets scale by the zoom actually reached after clamping: from 20 the doubled 40 becomes 32,
  // so an offset of 100 becomes 160. A zoom of 0 skips the division.
  if (old != 0) {
    view->offsetX *= zoom / old;
    view->offsetY *= zoom / old;
  }
  view->zoom = zoom;
  const POINT mapped = CompositionToClient(*view, p);
  // Whatever scaling left over is corrected here: if the point now maps to x 298 and the cursor is
  // at 300, the offset grows by 2.
  view->offsetX += x - mapped.x;
  view->offsetY += y - mapped.y;
}

ANCompositionView::ANCompositionView(ANProject* project)
    : LScrollPanel(false), project_(project), canvas_(project), viewBar_(project) {}

ANCompositionView::~ANCompositionView() = default;

bool ANCompositionView::CreateIn(LWindow* parent, UINT controlId) {
  if (!Create(parent)) return false;
  SetWindowLongPtrW(Window(), GWLP_ID, LONG_PTR(controlId));
  // The 10 by 10 size is provisional; LayoutContent finds the canvas by this id and gives it its
  // real size.
  HWND canvas = CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, Window(),
                                reinterpret_cast<HMENU>(UINT_PTR(kCanvasId)), nullptr, nullptr);
  if (!canvas) return false;
  for (UINT code : kChildCodes) AddCommandHook(this, code, this);
  canvas_.Attach(this, kCanvasId);
  hintBar_.CreateIn(this);
  viewBar_.CreateIn(this);
  drop_.format = RegisterClipboardFormatW(kFootageClipboardFormat);
  // A failed registration is only logged, so the view still opens without footage drops.
  if (!drop_.RegisterOnControl(this, kCanvasId)) LogText(L"The canvas takes no footage drops");
  Relayout();
  return true;
}

void ANCompositionView::OnDestroy() {
  drop_.Unregister();
  if (hintBar_.Window()) DestroyWindow(hintBar_.Window());
  if (viewBar_.Window()) DestroyWindow(viewBar_.Window());
}

void ANCompositionView::LayoutContent(int x, int y, int w, int h) {
  const int e = LinesToPixelsY(Window(), 2.38f), f = LinesToPixelsY(Window(), 2.54f);
  if (hintBar_.Window()) MoveWindow(hintBar_.Window(), x, y, w, e, TRUE);
  HWND canvas = GetDlgItem(Window(), kCanvasId);
  // The canvas takes what the bars leave: with h 600, e 30 and f 32 it is 538 high, and never
  // below 0.
  if (canvas) MoveWindow(canvas, x, y + e, w, std::max(0, h - e - f), TRUE);
  if (viewBar_.Window()) MoveWindow(viewBar_.Window(), x, y + h - f, w, f, TRUE);
}

void ANCompositionView::Refresh(bool repaintNow) {
  if (project_ && project_->active) {
    canvas_.Refresh(repaintNow);
    viewBar_.UpdateFields();
  } else {
    ResetCanvas();
  }
}

bool ANCompositionView::ShowFrame(const LImage& image) {
  // Only the time moves during playback: the bar's time field follows it,
  // its other fields stay as they are.
  if (!project_ || !project_->active || !canvas_.ShowFrame(image)) return false;
  viewBar_.ShowCursorTime();
  return true;
}

void ANCompositionView::ResetCanvas() {
  viewBar_.UpdateFields();
  canvas_.Reset();
  Relayout();
}

void ANCompositionView::SetTool(int tool, bool checkSelection) {
  canvas_.SetTool(tool);
  (void)checkSelection;
  canvas_.UpdateCursor();
}

void ANCompositionView::ZoomAtPoint(int screenX, int screenY, int direction) {
  ANComposition* c = project_ ? project_->active : nullptr;
  HWND canvas = canvas_.Window();
  if (!c || !canvas) return;
  POINT p = {screenX, screenY};
  ScreenToClient(canvas, &p);
  // View() is changed as a local copy; the new zoom and offsets persist only through the
  // composition fields written below.
  ANCanvasView view = canvas_.View();
  ZoomViewAtPoint(&view, p.x, p.y, direction);
  c->SetViewZoom(view.zoom);
  c->viewOffsetX = view.offsetX;
  c->viewOffsetY = view.offsetY;
  viewBar_.UpdateFields();
  SendNotifyParent(5005, this, 1, 0);
}

void ANCompositionView::SetOnionSkinAllowed(bool allowed) {
  canvas_.SetOnionSkinAllowed(allowed);
  ANComposition* c = project_ ? project_->active : nullptr;
  // The button changes only when the composition's own setting agrees with the new permission;
  // otherwise it keeps its state.
  if (c && (c->onionSkin != 0) == allowed) viewBar_.SetOnionSkinButton(allowed);
}

void ANCompositionView::ToggleViewBarCheck(UINT id) {
  HWND button = GetDlgItem(viewBar_.Window(), int(id));
  if (!button) return;
  const bool on = SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
  SendMessageW(button, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
  // BM_SETCHECK sends no click notification, so the bar's handler is called by hand, after the
  // flip so that it finds the new state.
  viewBar_.OnCommand(id, BN_CLICKED);
}

// Codes 3 to 6 go up one lower, as 2 to 5, and 8 goes up as 6. Codes 2, 7 and 5022 end here.
void ANCompositionView::OnNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  ANComposition* c = project_ ? project_->active : nullptr;
  switch (code) {
    case 1: SendNotifyParent(1, this, wParam, lParam); return;
    case 2: viewBar_.UpdateFields(); return;
    case 3: SendNotifyParent(2, this, wParam, lParam); return;
    case 4: SendNotifyParent(3, this, wParam, lParam); return;
    case 5: SendNotifyParent(4, this, wParam, lParam); return;
    case 6: SendNotifyParent(5, this, 0, 0); return;
    case 7: LogText(L"Choosing a fill colour from the view bar is not available yet"); return;
    case 8:
      SendNotifyParent(6, this, wParam, 0);
      // The parent hears of the change first, then the 5030 branch applies it to the composition;
      // without an active composition that branch does nothing.
      OnNotify(5030, wParam, 0);
      return;
    case 5030:
      if (!c) return;
      c->onionSkin = wParam != 0;
      if (c->onionSkin) canvas_.RenderOnionSkin();
      viewBar_.SetOnionSkinButton(c->onionSkin != 0);
      // The toggle's state as the settings checks read it back.
      LogText(c->onionSkin ? L"Canvas onion skin: on" : L"Canvas onion skin: off");
      SendNotifyParent(5009, this, 1, 0);
      return;
    case 5022: {
      const bool shown = wParam != 0;
      // Comparing first avoids a canvas refresh when the grid is already in the wanted state.
      if (shown != canvas_.GridShown()) {
        canvas_.SetGridShown(shown);
        canvas_.Refresh(false);
      }
      return;
    }
    case 5031:
    case 5053: SendNotifyParent(code, this, 0, 0); return;
    case 5032:
    case 5054: SendNotifyParent(code, this, wParam, 0); return;
    default: SendNotifyParent(code, this, wParam, lParam); return;
  }
}
