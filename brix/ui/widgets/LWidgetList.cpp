/*
 * Shows a table with a clickable header above scrolling rows. LWidgetList owns the row chain and
 * the captions; LWidgetListScrollView sits below the header and holds LWidgetListRows, which draws
 * the same chain through a pointer to its head and applies clicks to it. When the number of rows
 * or the font changes, the list passes its count down, and the view asks the rows for their total
 * height and resizes them. Clicks travel back up as notifications, while clicks in the header sort
 * the chain.
 */
#include "ui/widgets/LWidgetList.h"

#include <string.h>

#include <algorithm>

#include "gen/LString.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetRegistry.h"
#include "ui/widgets/LWidgetText.h"

namespace {

// GetKeyState reports "down" in the high bit and the toggle state in the low one, hence the mask.
bool KeyDownNow(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

RECT ToRect(float l, float t, float r, float b) {
  return {static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
}

// The array must end with a null pointer, and texts itself must not be null; the callers test for
// that first.
int CountTexts(const wchar_t* const* texts) {
  int count = 0;
  while (texts[count]) count++;
  return count;
}

// Keys that carry a pointer in the size word: a get of a record type, with
// both pointers present. Null (status 3 for another type) otherwise.
template <class T>
T* ListRecordOut(LWidgetMessage& message, const int32_t** index) {
  if (message.Type() != L_WTYPE_RECORD || message.IsSet()) {
    message.status = L_WSTATUS_WRONG_TYPE;
    return nullptr;
  }
  *index = reinterpret_cast<const int32_t*>(message.size);
  // The message type was right here, so the status is left as it was; the caller still gets null.
  if (!*index || !message.value) return nullptr;
  return reinterpret_cast<T*>(message.value);
}

}  // namespace

// ---------------------------------------------------------------------------
// The font panel

LWidgetFontPanel::LWidgetFontPanel(LWidgetContainer* parent, int) : LWidgetContainer(parent, L_WIDGET_LIST_ID) {
  // The id given by the caller is dropped: both constructors pass L_WIDGET_LIST_ID to the base.
  InitFontPanel();
}

LWidgetFontPanel::LWidgetFontPanel(LWidgetContainer* parent, int, const LWidgetRect& bounds)
    : LWidgetContainer(parent, L_WIDGET_LIST_ID, bounds) {
  InitFontPanel();
}

void LWidgetFontPanel::InitFontPanel() {
  backColour = 0x303030;
  secondColour = 0x202020;
  InitOneLineTextFormat(format);
  font.Init(L_FONT_UNIT_NONE, L_WIDGET_FACE, 1.0f, 0, 1.0f);
}

void LWidgetFontPanel::OnCreate() { font.Init(L_FONT_UNIT_PIXEL, L_WIDGET_FACE, float(ScaleY(1)), 0, 1.0f); }

int LWidgetFontPanel::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_FOCUS_LOST:
    case L_WKEY_FOCUS_GAINED:
      focused = message.key == L_WKEY_FOCUS_GAINED;
      // The flag is updated in any case, but a repaint is needed just when the focus cue would be
      // visible.
      if (showsFocusCue && parent && parent->focusCueShown) Invalidate();
      return L_WANSWER_DONE;
    case L_WKEY_GET_TEXT: message.PutText(text); return L_WANSWER_DONE;
    case L_WKEY_SET_TEXT:
      if (StoreWidgetText(text, message.GetText())) Invalidate();
      return L_WANSWER_DONE;
    case L_WTEXT_KEY_SET_ALIGN:
    case L_WTEXT_KEY_SET_LINE_ALIGN:
    case L_WTEXT_KEY_SET_WRAP:
    case L_WTEXT_KEY_SET_TRIMMING: SetWidgetFormatValue(format, message.key, message.GetInt()); return L_WANSWER_DONE;
    case L_WTEXT_KEY_GET_FONT: {
      void* out = message.RecordOut(sizeof(LFontSpec));
      if (out) memcpy(out, &font, sizeof font);
      return L_WANSWER_DONE;
    }
    case L_WKEY_LIST_SET_FONT: return TakeWidgetFont(message, font);
    case L_WTEXT_KEY_SET_TEXT_COLOUR: enabledTextColour = message.GetColour(); return L_WANSWER_DONE;
    case L_WKEY_GET_ACCEPTS_FOCUS: message.PutBool(enabled && visible); return L_WANSWER_DONE;
    case L_WKEY_GET_USES_ENTER:
    case L_WKEY_GET_USES_TAB:
    case L_WKEY_GET_USES_ARROWS: message.PutBool(false); return L_WANSWER_DONE;
    case L_WKEY_GET_ENABLED: message.PutBool(enabled); return L_WANSWER_DONE;
    case L_WKEY_GET_ARROW_NAVIGABLE: message.PutBool(true); return L_WANSWER_DONE;
    case L_WKEY_GET_SHOWS_FOCUS_CUE: message.PutBool(showsFocusCue); return L_WANSWER_DONE;
    case L_WKEY_SET_ENABLED: {
      bool now = message.GetBool();
      if (now != enabled) {
        enabled = now;
        Invalidate();
      }
      // The container gets the message as well, whether or not the panel's own flag changed.
      return LWidgetContainer::HandleMessage(message);
    }
    default: return LWidgetContainer::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// The rows

bool (*LWidgetListRows::isKeyDown)(int virtualKey) = KeyDownNow;

LWidgetListRows::LWidgetListRows(LWidgetContainer* parent, int) : LWidget(parent, L_WIDGET_LIST_ROWS_ID) {}

void LWidgetListRows::OnCreate() {
  font.Init(L_FONT_UNIT_PIXEL, L_WIDGET_FACE, float(ScaleY(1)), 0, 1.0f);
  // Comes after the font, because SetRowSpacing reads font.size.
  SetRowSpacing(0.3f);
}

void LWidgetListRows::SetRowSpacing(float factor) {
  spacing_ = factor;
  // The spacing goes above and below the text: a font of 16 with ScaleY giving 5 makes rows of 26.
  // The factor is kept so that a new font can be given the same spacing.
  rowHeight = font.size + 2.0f * float(ScaleY(factor));
}

int LWidgetListRows::RowCount() const {
  // A negative count means that nobody has supplied one, and the chain is walked instead.
  // LWidgetList supplies it in RowsChanged.
  if (knownRowCount >= 0) return knownRowCount;
  return rows ? CountWidgetListRows(rows) : 0;
}

int LWidgetListRows::RowAt(float y) const {
  if (rowHeight <= 0) return 0;
  // With rows of 26, y 60 gives row 2. The result isn't limited to existing rows, so a point below
  // the last one gives an index past the end.
  return static_cast<int>(y / rowHeight);
}

void LWidgetListRows::RepaintRow(int row) {
  // Row -1 stands for "no row", so callers may pass hoverRow without testing it.
  if (row < 0) return;
  InvalidateArea({0, float(row) * rowHeight, Width(), float(row + 1) * rowHeight});
}

int LWidgetListRows::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_LIST_SET_COLUMNS: columnCount = message.GetInt(); return L_WANSWER_DONE;
    case L_WKEY_LIST_SET_CELL_ALIGN: cellAlign = message.GetInt(); return L_WANSWER_DONE;
    case L_WKEY_LIST_SET_FONT: {
      const LFontSpec* spec = static_cast<const LFontSpec*>(message.GetRecord(sizeof(LFontSpec)));
      if (!spec) return L_WANSWER_NO_RECORD_6;
      font.CopyFrom(*spec);
      // The rows follow the font's size at the spacing they have.
      SetRowSpacing(spacing_);
      return L_WANSWER_DONE;
    }
    case L_WKEY_LIST_SET_ROWS:
      // The pointer is stored, not a copy, so the sender's head record must live as long as the
      // rows are drawn from it.
      rows = static_cast<LWidgetListRow*>(const_cast<void*>(message.GetRecord(sizeof(LWidgetListRow))));
      return L_WANSWER_DONE;
    case L_WKEY_LIST_GET_TOTAL_HEIGHT: message.PutFloat(rowHeight * float(RowCount())); return L_WANSWER_DONE;
    case L_WKEY_LIST_SET_ROW_SPACING: SetRowSpacing(message.GetFloat()); return L_WANSWER_DONE;
    case L_WKEY_SET_ENABLED: enabled = message.GetBool(); return L_WANSWER_DONE;
    case L_WKEY_GET_ENABLED: message.PutBool(enabled); return L_WANSWER_DONE;
    default: return LWidget::HandleMessage(message);
  }
}

int LWidgetListRows::HandleEvent(LWidgetEvent& event) {
  int x = 0, y = 0;
  // Depends on the button codes forming one run from L_WEVENT_LEFT_DOWN to L_WEVENT_RIGHT_UP; a
  // code placed between them would be blocked for a disabled list too.
  bool button = event.code >= L_WEVENT_LEFT_DOWN && event.code <= L_WEVENT_RIGHT_UP;
  // A disabled list takes no clicks.
  if (button && !enabled) return 0;
  switch (event.code) {
    case L_WEVENT_LEFT_DOWN:
      event.GetPoint(&x, &y);
      // The press just records the row. Selection waits for the release, so dragging off the row
      // cancels it.
      hoverRow = pressedRow = RowAt(float(y));
      return 1;
    case L_WEVENT_MOUSE_MOVE: {
      event.GetPoint(&x, &y);
      int row = RowAt(float(y));
      if (row != hoverRow) {
        // The old strip is repainted before hoverRow changes and the new one after, so two rows
        // are redrawn instead of the whole list.
        RepaintRow(hoverRow);
        hoverRow = row;
        RepaintRow(hoverRow);
      }
      return 1;
    }
    case L_WEVENT_LEFT_UP: {
      event.GetPoint(&x, &y);
      hoverRow = RowAt(float(y));
      // Pressing row 3 and releasing on row 4 selects nothing, though the owner is still notified.
      // With Ctrl and Shift both down, Ctrl wins.
      if (hoverRow == pressedRow && rows) {
        LWidgetListClick how = isKeyDown(VK_CONTROL) ? L_WIDGET_LIST_CLICK_TOGGLE
                               : isKeyDown(VK_SHIFT) ? L_WIDGET_LIST_CLICK_EXTEND
                                                     : L_WIDGET_LIST_CLICK_ONLY;
        ApplyWidgetListClick(rows, hoverRow, how);
        Invalidate();
      }
      pressedRow = -1;
      // Last: the owner may change the rows when it hears of the click.
      Notify();
      return 1;
    }
    case L_WEVENT_LEFT_DOUBLE:
      event.GetPoint(&x, &y);
      // Ctrl and Shift are not looked at here: a double click selects by L_WIDGET_LIST_CLICK_ONLY.
      if (rows) ApplyWidgetListClick(rows, RowAt(float(y)), L_WIDGET_LIST_CLICK_ONLY);
      Invalidate();
      Notify();
      return 1;
    case L_WEVENT_MOUSE_LEFT:
      // The hover strip goes with the mouse.
      RepaintRow(hoverRow);
      // Must follow the repaint, since RepaintRow ignores -1 and the strip would stay on screen.
      hoverRow = -1;
      return 1;
    default: return 0;
  }
}

void LWidgetListRows::Paint(LDrawContext& dc) {
  if (!rows) return;
  dc.SetFont(font);
  LStringFormat cellFormat;
  cellFormat.align = cellAlign;
  cellFormat.lineAlign = 1;
  cellFormat.wrap = 0;
  cellFormat.trimming = 3;
  cellFormat.clip = true;
  // At least one column, so the division below is sound before any captions are set.
  int columns = std::max(columnCount, 1);
  columnWidth = Width() / float(columns);
  float pad = float(ScaleX(0.8f));
  LBrush white(0xFFFFFF);
  // Every row may be drawn (the view clips); those outside the paint
  // rectangle are skipped.
  const RECT& paint = dc.PaintRect();
  int index = 0;
  // rows points to a head record that is not shown itself; index 0 is the record after it.
  for (const LWidgetListRow* row = rows->next; row; row = row->next, index++) {
    float y = top + float(index) * rowHeight;
    // With rows of 26 and top 0, row 3 covers 78 to 104 and is skipped when painting starts at
    // 110. The index still advances, so later rows keep their places.
    if (y + rowHeight < float(paint.top) || y > float(paint.bottom)) continue;
    // Selection takes precedence over hover. The fill starts one pixel down, which leaves a thin
    // line between neighbouring strips.
    if (row->selected)
      dc.FillRectColour(selectedColour, left, y + 1, Width(), rowHeight - 1);
    else if (index == hoverRow)
      dc.FillRectColour(hoverColour, left, y + 1, Width(), rowHeight - 1);
    for (int c = 0; c < columns; c++) {
      float cellLeft = left + float(c) * columnWidth;
      // Padding is taken off both sides: with columns of 100 and a pad of 8, the text of column 1
      // lies between 108 and 192 from the left edge.
      dc.DrawTextFormatted(ToRect(cellLeft + pad, y, cellLeft + columnWidth - pad, y + rowHeight), row->CellText(c),
                           cellFormat, white);
    }
  }
}

// ---------------------------------------------------------------------------
// The list's scroll view

LWidgetListRows* LWidgetListScrollView::Rows() const {
  // The handle is looked up on each call, so a deleted widget gives null instead of a stale
  // pointer. The cast relies on contentHandle naming the widget made by CreateContent.
  LWidget* content = registry->Lookup(contentHandle);
  return IsNullWidget(content) ? nullptr : static_cast<LWidgetListRows*>(content);
}

void LWidgetListScrollView::CreateContent() {
  if (LWidgetListRows* made = CreateWidget<LWidgetListRows>(this, L_WIDGET_LIST_ROWS_ID)) contentHandle = made->handle;
}

// Relayout makes the content as wide as the view, so a horizontal bar has nothing to scroll; the
// vertical one depends on height alone.
void LWidgetListScrollView::NeedScrollBars(bool* vertical, bool* horizontal) {
  *vertical = contentExtent.bottom > Height();
  *horizontal = false;
}

void LWidgetListScrollView::Relayout() {
  if (LWidgetListRows* rows = Rows()) {
    // Starts at 0 in case no answer is written. With 100 rows of 26 the content becomes 2600 high,
    // and the bars are updated after that.
    float total = 0;
    SendWidgetMessage(L_WKEY_LIST_GET_TOTAL_HEIGHT, rows, reinterpret_cast<intptr_t>(&total));
    SetWidgetBounds({0, 0, Width(), total}, rows);
  }
  UpdateScrollBars();
}

int LWidgetListScrollView::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_LIST_RELAYOUT: Relayout(); return L_WANSWER_DONE;
    case L_WKEY_LIST_SET_CELL_ALIGN: {
      int answer = SendToChild(this, L_WIDGET_LIST_ROWS_ID, message.key, message.value);
      // Alignment changes how cells are drawn but not their height, so a repaint is enough and no
      // relayout is done.
      if (LWidgetListRows* rows = Rows()) rows->Invalidate();
      return answer;
    }
    case L_WKEY_LIST_SET_ROW_SPACING: {
      int answer = SendToChild(this, L_WIDGET_LIST_ROWS_ID, message.key, message.value);
      // Taller rows need a taller content and new bars.
      Relayout();
      return answer;
    }
    default: return LWidgetScrollView::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// The list

LWidgetList::LWidgetList(LWidgetContainer* parent, int userId) : LWidgetFontPanel(parent, userId) {
  // The base constructor has already set backColour, so the header starts in the panel's colour
  // until a message changes it.
  headerColour = backColour;
}

LWidgetList::LWidgetList(LWidgetContainer* parent, int userId, const LWidgetRect& bounds)
    : LWidgetFontPanel(parent, userId, bounds) {
  headerColour = backColour;
}

LWidgetList::~LWidgetList() {
  // The head record is a member of the list; the records chained behind it were allocated and are
  // freed here.
  FreeWidgetListRows(rows.next);
  rows.next = nullptr;
  delete[] captions;
}

LWidgetList* LWidgetList::Create(LWidgetContainer* parent, const LWidgetRect& bounds) {
  return CreateWidget<LWidgetList>(parent, L_WIDGET_LIST_ID, bounds);
}

LWidgetListScrollView* LWidgetList::View() const {
  LWidget* view = registry->Lookup(scrollViewHandle);
  return IsNullWidget(view) ? nullptr : static_cast<LWidgetListScrollView*>(view);
}

void LWidgetList::OnCreate() {
  // Goes first: it gives the font its pixel size, which is sent to the rows and used for the
  // header height further down.
  LWidgetFontPanel::OnCreate();
  LWidgetListScrollView* view = CreateWidget<LWidgetListScrollView>(this, L_WIDGET_LIST_VIEW_ID);
  if (!view) return;
  scrollViewHandle = view->handle;
  LWidgetHandle found = 0;
  // Asks the view for its rows child by id, so the view must have created its content by now. The
  // handle stays 0 if no answer is written.
  SendToChild(view, L_WIDGET_LIST_ROWS_ID, L_WKEY_GET_HANDLE, reinterpret_cast<intptr_t>(&found), sizeof found);
  rowsHandle = found;
  LWidget* rowsWidget = registry->Lookup(rowsHandle);
  // Hands over the address of the head record, so later changes to the chain are visible to the
  // rows widget without another message.
  SendWidgetRecordSized(L_WKEY_LIST_SET_ROWS, rowsWidget, &rows, sizeof rows);
  SendWidgetRecordSized(L_WKEY_LIST_SET_FONT, rowsWidget, &font, sizeof font);
  Relayout();
}

float LWidgetList::HeaderHeight() { return float(ScaleY(0.7f)) + font.size; }

float LWidgetList::ColumnWidth() const { return Width() / float(std::max(columnCount, 1)); }

int LWidgetList::ColumnAt(float x) const {
  int column = static_cast<int>(x / ColumnWidth());
  // In a list 300 wide with three columns, x 250 gives column 2, and x 310 gives 3, which is cut
  // back to 2. A list without columns gives 0.
  return std::min(std::max(column, 0), std::max(columnCount - 1, 0));
}

void LWidgetList::Relayout() {
  // The view starts under the header and stops one pixel short at the right and bottom, where
  // Paint draws the frame.
  if (LWidgetListScrollView* view = View()) SetWidgetBounds({0, HeaderHeight(), Width() - 1, Height() - 1}, view);
}

// The child's id is dropped, so the parent hears the code as coming from the list itself.
void LWidgetList::ChildNotify(int, int code) { NotifyCode(code); }

void LWidgetList::SortRows() {
  SortWidgetListRows(&rows, sortColumn, ascending);
  // Sorting may put another record last, so the remembered tail is dropped and AppendRow finds it
  // again.
  lastRow_ = nullptr;
}

void LWidgetList::RowsChanged() {
  if (LWidgetListScrollView* view = View()) {
    // The count goes down before the relayout, which multiplies it by the row height. An old count
    // would give the wrong scroll range.
    if (LWidgetListRows* shown = view->Rows()) shown->knownRowCount = rowCount_;
    SendWidgetMessage(L_WKEY_LIST_RELAYOUT, view, 0);
  }
  Invalidate();
}

bool LWidgetList::AppendRow(const wchar_t* const* texts, int32_t userValue) {
  // The number of texts must match the columns exactly: with three captions, a row of two texts is
  // refused. Before captions are set no row can be added.
  if (!texts || columnCount < 1 || CountTexts(texts) != columnCount) return false;
  LWidgetListRow* row = MakeWidgetListRow(texts, columnCount, userValue);
  if (!row) return false;
  // The tail is remembered, so repeated appends needn't walk the chain. It is null after a sort or
  // a removal; in an empty list the head itself is the tail.
  if (!lastRow_) {
    lastRow_ = &rows;
    while (lastRow_->next) lastRow_ = lastRow_->next;
  }
  AppendWidgetListRow(lastRow_, row);
  lastRow_ = row;
  ++rowCount_;
  RowsChanged();
  return true;
}

void LWidgetList::SetCaptions(const wchar_t* const* texts) {
  int count = texts ? CountTexts(texts) : 0;
  wchar_t(*made)[260] = count > 0 ? new (std::nothrow) wchar_t[count][260] : nullptr;
  // The new array is made before the old one is deleted, so a failed allocation leaves the
  // captions and column count as they were. A null or empty list clears them.
  if (count > 0 && !made) return;
  for (int i = 0; i < count; i++) CopyStringBoundedW260(texts[i], made[i]);
  delete[] captions;
  captions = made;
  columnCount = count;
  // Going from three captions to two while sorted by column 2 leaves the list with no sort column.
  if (sortColumn >= columnCount) sortColumn = -1;
  SendWidgetMessage(L_WKEY_LIST_SET_COLUMNS, registry->Lookup(rowsHandle), columnCount);
  Invalidate();
}

int LWidgetList::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_LIST_REMOVE_ALL:
      // An empty list needs neither a relayout nor a repaint.
      if (!rows.next) return L_WANSWER_DONE;
      FreeWidgetListRows(rows.next);
      rows.next = nullptr;
      rowCount_ = 0;
      // The old tail has just been freed; keeping the pointer would make the next append write
      // into released memory.
      lastRow_ = nullptr;
      RowsChanged();
      return L_WANSWER_DONE;
    case L_WKEY_LIST_REMOVE_SELECTED:
      // The rows widget and the bar follow the shorter list at once.
      if (const int removed = RemoveSelectedWidgetListRows(&rows)) {
        rowCount_ -= removed;
        // The tail may have been among the removed rows.
        lastRow_ = nullptr;
        RowsChanged();
      }
      return L_WANSWER_DONE;
    case L_WKEY_LIST_GET_COUNT: message.PutInt(RowCount()); return L_WANSWER_DONE;
    case L_WKEY_LIST_GET_SELECTED: message.PutInt(FirstSelectedWidgetListRow(&rows)); return L_WANSWER_DONE;
    case L_WKEY_LIST_SET_CAPTION_ALIGN: captionAlign = message.GetInt(); return L_WANSWER_DONE;
    case L_WKEY_LIST_SET_CELL_ALIGN:
    case L_WKEY_LIST_SET_ROW_SPACING:
      if (LWidgetListScrollView* view = View()) view->HandleMessage(message);
      return L_WANSWER_DONE;
    case L_WKEY_LIST_GET_ROWS: {
      LWidgetListRow* header = static_cast<LWidgetListRow*>(message.RecordOut(sizeof(LWidgetListRow)));
      if (!header) return L_WANSWER_NO_RECORD_6;
      // The copies are hung behind whatever the caller's record already links to, so its next must
      // be null or a valid chain. The caller receives copies, not the list's own rows.
      LWidgetListRow* last = header;
      while (last->next) last = last->next;
      last->next = CopyWidgetListRows(rows.next);
      return L_WANSWER_DONE;
    }
    case L_WKEY_LIST_GET_USER_VALUE: {
      const int32_t* index = nullptr;
      int32_t* out = ListRecordOut<int32_t>(message, &index);
      if (!out) return L_WANSWER_NO_RECORD_6;
      // When no row is found the output is left untouched and the answer is still L_WANSWER_DONE,
      // so a caller should preset the value.
      if (const LWidgetListRow* row = WidgetListRowAt(&rows, *index)) *out = row->userValue;
      return L_WANSWER_DONE;
    }
    case L_WKEY_LIST_GET_ROW_SELECTED: {
      if (message.Type() != L_WTYPE_BOOL || message.IsSet()) {
        message.status = L_WSTATUS_WRONG_TYPE;
        return L_WANSWER_NO_RECORD_6;
      }
      // Same arrangement as in ListRecordOut, with the index address in the size word, but for a
      // bool message.
      const int32_t* index = reinterpret_cast<const int32_t*>(message.size);
      uint8_t* out = reinterpret_cast<uint8_t*>(message.value);
      if (!index || !out) return L_WANSWER_NO_RECORD_6;
      if (const LWidgetListRow* row = WidgetListRowAt(&rows, *index)) *out = row->selected ? 1 : 0;
      return L_WANSWER_DONE;
    }
    case L_WKEY_LIST_SET_FONT: {
      int answer = LWidgetFontPanel::HandleMessage(message);
      // A font that the panel didn't accept isn't passed on to the rows.
      if (answer != L_WANSWER_DONE) return answer;
      SendWidgetRecordSized(L_WKEY_LIST_SET_FONT, registry->Lookup(rowsHandle), &font, sizeof font);
      // A new font changes the row height, so the content height and the bars have to be worked
      // out again.
      RowsChanged();
      return answer;
    }
    case L_WKEY_LIST_SET_HEADER_COLOUR: headerColour = message.GetColour(); return L_WANSWER_DONE;
    case L_WKEY_LIST_GET_EMPTY: message.PutBool(rows.next == nullptr); return L_WANSWER_DONE;
    case L_WKEY_LIST_ADD_ROW: return AppendRow(message.GetTextList(), 0) ? L_WANSWER_DONE : L_WANSWER_UNKNOWN;
    case L_WKEY_LIST_SET_CAPTIONS: SetCaptions(message.GetTextList()); return L_WANSWER_DONE;
    case L_WKEY_LIST_ADD_ROW_VALUE: {
      const wchar_t* const* texts = message.GetTextList();
      const int32_t* user = reinterpret_cast<const int32_t*>(message.size);
      // The size word carries the address of the user value here. It is tested before any row is
      // made.
      if (!user) return L_WANSWER_UNKNOWN;
      return AppendRow(texts, *user) ? L_WANSWER_DONE : L_WANSWER_UNKNOWN;
    }
    default: return LWidgetFontPanel::HandleMessage(message);
  }
}

int LWidgetList::HandleEvent(LWidgetEvent& event) {
  // Children come first, so an event that the rows have handled doesn't reach the header code.
  if (LWidgetContainer::HandleEvent(event) == 1) return 1;
  // A disabled list neither sorts nor reports clicks.
  if (!enabled) return 0;
  int x = 0, y = 0;
  if (!event.GetPoint(&x, &y)) return 0;
  float h = HeaderHeight();
  // With a header height of 27, y from 1 to 27 counts as the header.
  bool inHeader = y > 0 && float(y) <= h;
  switch (event.code) {
    // A press outside the header stores -1, so a release over a caption afterwards doesn't sort.
    case L_WEVENT_LEFT_DOWN: pressedColumn = hoverColumn = inHeader ? ColumnAt(float(x)) : -1; break;
    case L_WEVENT_MOUSE_MOVE: hoverColumn = ColumnAt(float(x)); break;
    case L_WEVENT_LEFT_UP:
      if (inHeader) {
        hoverColumn = ColumnAt(float(x));
        if (hoverColumn == pressedColumn && pressedColumn >= 0 && columnCount > 0) {
          // A second click on the sorted column turns the order round; another column starts
          // ascending.
          if (sortColumn == hoverColumn) {
            ascending = !ascending;
          } else {
            sortColumn = hoverColumn;
            ascending = true;
          }
          SortRows();
          Invalidate();
        }
      }
      pressedColumn = -1;
      break;
    default: break;
  }
  // The answer is 0 even after a sort, so header clicks are not reported as handled.
  return 0;
}

void LWidgetList::Paint(LDrawContext& dc) {
  dc.FillRectColour(enabled ? backColour : disabledBackColour, left, top, Width(), Height());
  // Without captions just the background is drawn: no header, rows or frame.
  if (columnCount < 1) return;
  COLORREF textColour = enabled ? enabledTextColour : disabledTextColour;
  COLORREF penColour = enabled ? secondColour : disabledBorderColour;
  dc.textColour = {textColour, 255};
  dc.penColour = {penColour, 255};
  dc.SetFont(font);
  float h = HeaderHeight();
  dc.FillRectColour(headerColour, left, top, Width(), h);

  PaintChildren(dc);

  // The rows set their own font in the shared context while painting, so the list's font is
  // selected again for the captions.
  dc.SetFont(font);
  LStringFormat captionFormat;
  captionFormat.align = captionAlign;
  captionFormat.lineAlign = 1;
  captionFormat.wrap = 1;
  captionFormat.trimming = 3;
  captionFormat.clip = true;
  float pad = float(ScaleX(0.8f));
  float arrow = float(ScaleX(2));
  float columnWidth = ColumnWidth();
  LBrush textBrush(textColour);
  LBrush separator(separatorColour);
  for (int i = 0; i < columnCount; i++) {
    float columnLeft = left + float(i) * columnWidth;
    // The sorted column gives up room for its arrow: with a width of 100, pad 8 and arrow 20, the
    // caption of column 0 runs from 8 to 72 and the arrow from 72 to 92.
    float captionRight = columnLeft + columnWidth - pad - (i == sortColumn ? arrow : 0);
    dc.DrawTextFormatted(ToRect(columnLeft + pad, top, captionRight, top + h), captions ? captions[i] : L"",
                         captionFormat, textBrush);
    if (i == sortColumn) {
      float middle = top + h / 2;
      // The triangle's base lies on the middle line and its tip a quarter of the height away: in a
      // header of 28 the tip is at 7 for ascending and at 21 for descending.
      float apex = ascending ? middle - h / 4 : middle + h / 4;
      dc.FillTriangle(textBrush, captionRight, middle, captionRight + arrow, middle, captionRight + arrow / 2, apex);
    }
    // Drawn after the children and down to the bottom edge, so the lines divide the rows as well
    // as the captions. The first column needs none on its left.
    if (i > 0) dc.DrawLine(separator, columnLeft, top, columnLeft, bottom, 1, nullptr);
  }
  LBrush pen(penColour);
  dc.DrawLine(pen, left, top + h - 1, right, top + h - 1, 1, nullptr);
  // The frame comes last, so that neither the rows nor the separators cover it.
  dc.StrokeRectInside(ToRect(left, top, right, bottom), pen);
}
