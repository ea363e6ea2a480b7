// The list widget: rows of texts in equal-width columns under a header of
// column captions. Clicking a caption sorts the rows by that column (again:
// reverses the order); the rows scroll vertically in a scroll view; clicking
// a row selects it (Ctrl toggles, Shift extends) and reports the click to the
// owner as ChildNotify (2004, 0). Each row carries a 32-bit user value by
// which the owner maps it back to its own data.
#pragma once

#include "ui/draw/LFontSpec.h"
#include "ui/draw/LStringFormat.h"
#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetListRow.h"
#include "ui/widgets/LWidgetScrollView.h"

// User ids fixed by the classes.
enum : int {
  L_WIDGET_LIST_ID = 2004,
  L_WIDGET_LIST_VIEW_ID = 1,
  L_WIDGET_LIST_ROWS_ID = 10,
};

// Keys of the list. "Index in the size word": the size word points to a
// 32-bit row index. The row-list records are LWidgetListRow header nodes
// (size sizeof (LWidgetListRow)).
enum : uint32_t {
  L_WKEY_LIST_REMOVE_ALL = 0x060007E9,         // notice: every row goes, repaint
  L_WKEY_LIST_RELAYOUT = 0x060007EA,           // notice (the list's scroll view): relayout
  L_WKEY_LIST_REMOVE_SELECTED = 0x060007EB,    // notice: the selected rows go
  L_WKEY_LIST_GET_COUNT = 0x0C0007E9,          // integer get: rows
  L_WKEY_LIST_GET_SELECTED = 0x0C0007EA,       // integer get: first selected row, -1 when none
  L_WKEY_LIST_SET_COLUMNS = 0x0E0007E9,        // integer set (rows widget): column count
  L_WKEY_LIST_SET_CAPTION_ALIGN = 0x0E0007EA,  // integer set: caption alignment
  L_WKEY_LIST_SET_CELL_ALIGN = 0x0E0007EB,     // integer set: cell alignment (rows widget)
  L_WKEY_LIST_GET_ROWS = 0x100007E9,           // record (header node) get: copies of the rows appended
  L_WKEY_LIST_GET_USER_VALUE = 0x100007EA,     // record get, index in the size word: int32 user value
  L_WKEY_LIST_SET_ROWS = 0x120007E9,           // record (header node) set (rows widget): the shared rows
  L_WKEY_LIST_SET_FONT = 0x12000401,           // record (LFontSpec) set
  L_WKEY_LIST_SET_HEADER_COLOUR = 0x160007E9,  // colour set
  L_WKEY_LIST_GET_EMPTY = 0x180007E9,          // boolean get: no rows
  L_WKEY_LIST_GET_ROW_SELECTED = 0x180007EA,   // boolean get, index in the size word
  L_WKEY_LIST_GET_TOTAL_HEIGHT = 0x1C000101,   // float get (rows widget): row height x rows
  L_WKEY_LIST_SET_ROW_SPACING = 0x220007E9,    // float set: row height = font size + 2 x ScaleY (value)
  L_WKEY_LIST_ADD_ROW = 0x360007E9,            // text list set: a row with user value 0
  L_WKEY_LIST_SET_CAPTIONS = 0x360007EA,       // text list set: the column captions
  L_WKEY_LIST_ADD_ROW_VALUE = 0x360007EB,      // text list set, size word points to the int32 user value
};

// A container with the text fields of the text widgets: colours, format,
// font, and the press, focus and enabled keys; its user id is always 2004.
class LWidgetFontPanel : public LWidgetContainer {
 public:
  LWidgetFontPanel(LWidgetContainer* parent, int userId);
  LWidgetFontPanel(LWidgetContainer* parent, int userId, const LWidgetRect& bounds);

  int HandleMessage(LWidgetMessage& message) override;
  // "Segoe UI", ScaleY (1) pixels.
  void OnCreate() override;

  // ---- Data (in this order, after the container's)
  bool pressed = false;
  bool enabled = true;
  wchar_t text[260] = {};
  LStringFormat format;
  COLORREF disabledBackColour = 0x404040;
  COLORREF disabledBorderColour = 0x303030;
  COLORREF enabledTextColour = 0xFFFFFF;
  COLORREF disabledTextColour = 0xA0A0A0;
  bool focused = false;
  bool showsFocusCue = false;
  LFontSpec font;

 private:
  void InitFontPanel();
};

// The rows of the list, drawn one under the other inside the list's scroll
// view; it reads the list's rows through the header node it was given.
class LWidgetListRows : public LWidget {
 public:
  LWidgetListRows(LWidgetContainer* parent, int userId);

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;
  int HandleEvent(LWidgetEvent& event) override;
  // Font ScaleY (1) pixels; row spacing 0.3.
  void OnCreate() override;

  // The row under a point of the own coordinates (may be past the last).
  int RowAt(float y) const;
  int RowCount() const;
  void RepaintRow(int row);
  // Modifier keys at a click; GetKeyState by default.
  static bool (*isKeyDown)(int virtualKey);

  // ---- Data (in this order, after the widget's)
  LWidgetListRow* rows = nullptr;
  LFontSpec font;
  float rowHeight = 1.0f;
  float columnWidth = 0;
  int columnCount = 0;
  int hoverRow = -1;
  int pressedRow = -1;
  COLORREF hoverColour = 0x404040;
  COLORREF selectedColour = 0x7D7D7D;
  int32_t cellAlign = 0;
  bool enabled = true;
  // The number of rows as the owning list keeps it, so that a relayout
  // after each added row does not count them all; -1: counted here.
  int knownRowCount = -1;

 private:
  void SetRowSpacing(float factor);
  float spacing_ = 0.3f;
};

// The list's scroll view: only a vertical bar, shown when the rows are taller
// than the view; the rows widget is its one content child.
class LWidgetListScrollView : public LWidgetScrollView {
 public:
  using LWidgetScrollView::LWidgetScrollView;

  int HandleMessage(LWidgetMessage& message) override;
  void NeedScrollBars(bool* vertical, bool* horizontal) override;
  void CreateContent() override;
  // The rows widget as tall as its rows and as wide as the view; the bars.
  void Relayout() override;

  LWidgetListRows* Rows() const;
};

class LWidgetList : public LWidgetFontPanel {
 public:
  LWidgetList(LWidgetContainer* parent, int userId);
  LWidgetList(LWidgetContainer* parent, int userId, const LWidgetRect& bounds);
  ~LWidgetList() override;

  // Allocates, constructs, appends, registers and creates a list in the
  // bounds; null when it cannot.
  static LWidgetList* Create(LWidgetContainer* parent, const LWidgetRect& bounds);

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;
  // The container routing; when it does not take the event, the header.
  int HandleEvent(LWidgetEvent& event) override;
  void OnCreate() override;
  // Every report from inside reaches the owner as the list's own.
  void ChildNotify(int childId, int code) override;
  // The scroll view under the header.
  void Relayout() override;

  // Orders the rows by the sort column in the sort direction; equal rows
  // keep their order.
  void SortRows();
  // Header geometry: its height, a column's width, the column at x.
  float HeaderHeight();
  float ColumnWidth() const;
  int ColumnAt(float x) const;
  int RowCount() const { return rowCount_; }
  const LWidgetListRow* FirstRow() const { return rows.next; }

  // ---- Data (in this order, after the font panel's)
  wchar_t (*captions)[260] = nullptr;
  LWidgetListRow rows;
  int columnCount = 0;
  int hoverColumn = -1;
  int pressedColumn = -1;
  LWidgetHandle scrollViewHandle = 0;
  LWidgetHandle rowsHandle = 0;
  int sortColumn = -1;
  bool ascending = true;
  int32_t captionAlign = 1;
  COLORREF headerColour = 0x303030;
  COLORREF separatorColour = 0x646464;

 private:
  LWidgetListScrollView* View() const;
  // Appends at the remembered last row (found again after rows went or
  // moved), so that adding n rows one by one takes time linear in n.
  bool AppendRow(const wchar_t* const* texts, int32_t userValue);
  // After rows came or went: the view relayouts, the list repaints.
  void RowsChanged();
  void SetCaptions(const wchar_t* const* texts);

  int rowCount_ = 0;
  LWidgetListRow* lastRow_ = nullptr;  // null: not known
};
