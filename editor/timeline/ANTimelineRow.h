// The base of every expandable row of the timeline's object tree: object
// rows, the effects and masks groups and their effect and mask rows. A row
// has a caption column on the left (expand toggle, caption, row buttons) and
// a key track area on the right that maps time to x through the panel's
// ruler. Object rows own a window of the tree while they are in view; the
// rows inside them (groups, effect and mask rows) are drawn into it and get
// its mouse input in their own pixels.
//
// The base carries the mouse interaction on keys: select (Shift adds), drag
// in time with one undo step, the rubber band across rows, the context
// press, double clicks and the auto-scroll timer while the mouse is held.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ANImageToggle.h"
#include "ui/draw/LCustomWindow.h"

class ANComposition;
class ANObject;
class ANProperty;
class ANTimelineRuler;
class LSdfWriter;
struct ANKeyBase;
struct LSdfChunk;
class ANPropertyRow;

// Lengths of the rows in pixels, from the tree's dialog font (an average
// character is 4 horizontal dialog units, a line 8 vertical ones).
struct ANTimelineRowMetrics {
  int charWidth = 6;
  int lineHeight = 13;
  int scrollBar = 17;

  int X(double characters) const { return int(characters * charWidth); }
  int Y(double lines) const { return int(lines * lineHeight); }
  int DlgX(int units) const { return units * charWidth / 4; }
  int DlgY(int units) const { return units * lineHeight / 8; }
  // The header line of a row: 1.2 lines.
  int BaseHeight() const { return Y(1.2); }
  // 42.5 characters and the scroll-bar width.
  int CaptionWidth() const { return X(42.5) + scrollBar; }
  // The side of a key mark and twice its hit radius: 0.6 lines.
  int KeySize() const { return Y(0.6); }
};

// One selected key of the composition as a key drag found it at the press.
struct ANDraggedKey {
  ANKeyBase* key;
  double time;  // ms from the object's start, at the press
  uint64_t flags;
  ANObject* object;
};

class ANTimelineRow {
 public:
  enum : UINT {
    kExpandToggle = 100,
    kTimerId = 1,
    // Notifications (WM_APP + 200 + code) among rows and tree.
    kRowToggled = 2500,
    kRequestSelect = 2501,
    kStartDrag = 2502,
    kBandMoved = 2503,
    kBandEnded = 2504,
  };

  ANTimelineRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                const ANTimelineRowMetrics* metrics, const wchar_t* caption, int indentLevel, bool renamable);
  virtual ~ANTimelineRow();
  ANTimelineRow(const ANTimelineRow&) = delete;
  ANTimelineRow& operator=(const ANTimelineRow&) = delete;

  ANTimelineRow* next = nullptr;

  ANObject* Object() const { return object_; }
  ANComposition* Composition() const { return composition_; }
  ANTimelineRuler* Ruler() const { return ruler_; }
  const ANTimelineRowMetrics& Metrics() const { return *metrics_; }
  // The row that draws this one and receives its notifications (null for
  // object rows, whose notifications go to the tree's window).
  ANTimelineRow* ParentRow() const { return parent_; }
  void SetParentRow(ANTimelineRow* parent) { parent_ = parent; }
  // The top of this row inside the window that shows it (0 for object rows).
  int TopInHost() const { return topInHost_; }
  void SetTopInHost(int top) { topInHost_ = top; }
  // The row whose window shows this one, and that window.
  ANTimelineRow* HostRow();
  HWND HostWindow();

  // Window of an object row: the tree's control of that id is attached to
  // the row and its children are made; Release destroys the window.
  void CreateWindowIn(LWindow* tree, UINT id);
  void DestroyRowWindow();

  // Height rules: the header line while collapsed or while the object is
  // locked, else the header and the children.
  int BaseHeight() const { return metrics_->BaseHeight(); }
  int CaptionWidth() const { return metrics_->CaptionWidth(); }
  int GetHeight() const;
  bool IsCollapsed() const { return collapsed_; }
  void SetCollapsed(bool on) { collapsed_ = on; }
  bool IsSelected() const { return selected_; }
  void SetSelected(bool on);
  int IndentLevel() const { return indent_; }
  // Where the expand toggle lies (row pixels).
  const RECT& ExpandBox() const { return expand_.Box(); }
  const wchar_t* Caption() const { return caption_; }
  void SetCaption(const wchar_t* text);
  void SetDropMarker(int value);
  int DropMarker() const { return dropMarker_; }
  bool ObjectLocked() const;

  // Flips the collapsed state (the row asks to be selected first) and tells
  // the parent (2500 with the object for object rows, else the row).
  void ToggleCollapsed();
  // 2501 with the row to the parent.
  void RequestSelect();
  // Sends the code up: through the parent row's OnRowNotify, or to the
  // tree's window.
  LRESULT Notify(UINT code, WPARAM wParam, LPARAM lParam);
  // A child row's notification; the base passes it up.
  virtual LRESULT OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) { return Notify(code, wParam, lParam); }

  // Chunks 110 (collapsed) and 111 (selected), one byte each, into the open
  // container; LoadStateChunk takes either and answers false for others.
  bool SaveState(LSdfWriter& writer) const;
  bool LoadStateChunk(LSdfChunk& chunk);

  // Operations of the row kinds.
  virtual void CreateChildren() {}
  virtual void DestroyChildren() {}
  virtual bool OnChildCommand(UINT id) { return (void)id, false; }
  virtual void LayoutChildren(int x, int y, int width, int height) { (void)x, (void)y, (void)width, (void)height; }
  virtual int ChildrenHeight() const { return 0; }
  virtual void PaintBackground(HDC dc, int width, int height);
  virtual void PaintContent(HDC dc, int width, int height) { (void)dc, (void)width, (void)height; }
  virtual bool OnPress(int x, int y) { return (void)x, (void)y, false; }
  virtual void OnContextPress(int x, int y) { (void)x, (void)y; }
  // A press the kind took for itself in OnPress (a value label): its moves
  // while the button is held (true when the kind has such a press) and its
  // release.
  virtual bool OnPressMove(int x, int y) { return (void)x, (void)y, false; }
  virtual void OnPressRelease(int x, int y) { (void)x, (void)y; }
  virtual void OnHover(int x, int y) { (void)x, (void)y; }
  virtual void OnRowMouseLeave() {}
  virtual void Rename(const wchar_t* text) { (void)text; }
  virtual COLORREF LabelColour() const;
  virtual ANKeyBase* HitTestKey(int x, int y) { return (void)x, (void)y, nullptr; }
  // The ruler x (track pixels) of the key's composition time.
  virtual int KeyToX(const ANKeyBase* key) const;
  virtual ANPropertyRow* HitTestProperty(int x, int y) { return (void)x, (void)y, nullptr; }
  virtual ANPropertyRow* HitTestPropertyCaption(int x, int y) { return (void)x, (void)y, nullptr; }
  virtual bool IsInCaption(int x, int y) const { return x < CaptionWidth() && y >= 0; }
  // The band over this row's keys (rows with keys implement it): true when
  // any key's selection changed.
  virtual bool ApplyBand() { return false; }
  // The row drawn at y (row pixels) among the children, with its top; null
  // when y lies on the row's own lines.
  virtual ANTimelineRow* ChildRowAt(int y, int* top) { return (void)y, (void)top, nullptr; }
  // Draws the child rows at their tops.
  virtual void PaintChildRows(HDC dc, int width) { (void)dc, (void)width; }
  // The row's toggles besides the expand toggle, for drawing and hit tests.
  virtual int ToggleCount() const { return 0; }
  virtual ANImageToggle* ToggleAt(int i) { return (void)i, nullptr; }

  // Lays out the header (toggle, caption) and the children.
  void LayoutRow(int width, int height);
  // Draws the row and its children with the row's top at the origin.
  void PaintRow(HDC dc, int width);
  void Repaint();

  // The mouse in row pixels (the host window routes it here).
  void SelectKey(int x, int y);
  void MoveKeys(int x, int y, bool pointChanged = false);
  void ReleaseMouse(int x, int y);
  void DoubleClick(int x, int y);
  void RightPress(int x, int y);
  // The key menu at the mouse for the key; its command runs at once.
  void ShowKeyMenu(ANKeyBase* key);
  void OnAutoScrollTimer();
  const std::vector<ANDraggedKey>& DraggedKeys() const { return dragged_; }
  bool KeyDragMoved() const { return dragMoved_; }

  // The window of an object row (null while the row is out of view) and
  // its messages, in the window's pixels.
  HWND Window() const;
  int WindowWidth() const { return windowWidth_; }
  void DrawWindow(HDC dc, int width, int height);
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);
  void OnMouseMove(int x, int y);
  void OnMouseLeave();
  void OnLButtonDblClk(int x, int y);
  void OnRButtonDown(int x, int y);
  void OnSize(int width, int height);
  void OnTimer();
  void OnCaptureLost();

  // The keys' fill: black, yellow when selected.
  static COLORREF KeyColour(bool selected) { return selected ? RGB(255, 255, 0) : RGB(0, 0, 0); }
  // A key mark (a diamond of the key size) centred at (x, y).
  static void PaintKeyMark(HDC dc, int x, int y, int size, bool selected);

 protected:
  // The deepest row under (x, y) of this row's pixels and the point in its
  // pixels.
  ANTimelineRow* RowAt(int x, int y, int* rowY);
  void PaintHeader(HDC dc, int width, int height);
  void PaintOverlays(HDC dc, int width, int height);
  bool AnnounceUndo(const wchar_t* step);
  // The row holds the mouse for a press of its own.
  bool HasRowCapture() const;
  POINT ScreenOrigin();
  // Screen-to-row pixels.
  POINT ToRow(POINT screen);

  ANObject* object_;
  ANComposition* composition_;
  ANTimelineRuler* ruler_;
  const ANTimelineRowMetrics* metrics_;
  ANTimelineRow* parent_ = nullptr;
  int topInHost_ = 0;
  ANImageToggle expand_;
  wchar_t caption_[260];
  int indent_;
  bool collapsed_ = true;
  bool selected_ = false;
  bool cacheWarning_ = false;
  bool captionPress_ = false;
  bool keyDrag_ = false;
  bool dragMoved_ = false;
  int32_t pressOffset_ = 0;
  std::vector<ANDraggedKey> dragged_;
  bool pressed_ = false;
  POINT last_ = {-1, -1};
  int dropMarker_ = 0;
  bool renamable_;
  // Object rows: the row that took the press and gets the moves and the
  // release, and the row last hovered.
  ANTimelineRow* pressedRow_ = nullptr;
  ANTimelineRow* hoverRow_ = nullptr;
  int32_t scrollSeen_ = 0;
  // A press on a toggle with a drag command, waiting for a move or release.
  ANImageToggle* pendingToggle_ = nullptr;
  ANTimelineRow* pendingToggleRow_ = nullptr;
  int windowWidth_ = 0;
  class WindowPart;
  std::unique_ptr<WindowPart> window_;
};

// The play-range mark and the frame grid of every row: the panel's
// switches. Off unless set.
struct ANTimelineRowSwitches {
  bool frameGrid = false;
  bool playRange = false;
};
ANTimelineRowSwitches& TimelineRowSwitches();

// The rows' caption font: Swiss, normal weight, that many pixels high (one
// font shared by every row, made again when the height changes).
HFONT ANTimelineRowLabelFont(int height);

// The layout log of the rows (for the checks that drive them): the lines of
// text, one log line each, unless they are the same as last time for that
// holder of *lastHash.
void LogRowLines(const std::wstring& text, size_t* lastHash);
