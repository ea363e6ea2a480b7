// A row that carries property lines below its header: object rows and the
// effect and mask rows of the groups. It owns the lines and one inline
// value editor, lays the lines out, draws their captions, values and key
// tracks, and routes the mouse on them: key buttons, a click on a value
// label (the inline editor opens over it), a drag on a value label (one
// undo step for the whole drag), swatches and toggles, a click on a
// caption (the property becomes current), and the track menu.
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "ANPropertyEdits.h"
#include "ANPropertyRow.h"
#include "ANTimelineRow.h"

struct ANColor;

class ANPropertyOwnerRow : public ANTimelineRow, public ANPropertyEditHost {
 public:
  enum : UINT {
    kInlineEditor = 1000,
    kFirstPropertyId = 1001,
    kEditAccept = 1900,
    kEditCancel = 1901,
    // Track menu commands.
    kRemoveSelectedKeys = 3005,
    kClearAnimation = 3006,
    kEaseInOut = 3007,
    kLinear = 3018,
    kBezierCurve = 3019,
    kAddKey = 30021,
  };

  using ANTimelineRow::ANTimelineRow;
  ~ANPropertyOwnerRow() override;

  // The lines are built by the row kinds: ClearPropertyRows, then AddRow
  // in display order. A line of the same kind, property and caption as one
  // shown before is kept (with its state) in place of the new one, so that
  // rebuilding the same lines changes nothing.
  template <class Row, class... Args>
  Row* AddRow(Args&&... args) {
    return static_cast<Row*>(AppendPropertyRow(new (std::nothrow) Row(this, std::forward<Args>(args)...)));
  }
  ANPropertyRow* AppendPropertyRow(ANPropertyRow* row);
  void ClearPropertyRows();
  ANPropertyRow* PropertyRows() const { return properties_; }
  int VisiblePropertyCount() const;
  int CountVisibleChildren() const { return VisiblePropertyCount(); }
  // The index (from 0) among the visible lines of the line of the property;
  // -1 when none shows it.
  int IndexOfVisibleChild(const ANProperty* property) const;
  int PropertyLinesHeight() const { return VisiblePropertyCount() * BaseHeight(); }
  // Re-reads the lines from the object (the kinds fill them).
  virtual void RefreshChildren() {}
  // The effect the row shows (effect rows), else 0.
  virtual int32_t EffectId() const { return 0; }
  // The edit mode a caption click gives (0: the line's own).
  void SetCaptionEditMode(int mode) { captionEditMode_ = mode; }

  // Width of a text in the lines' font.
  int TextWidth(const wchar_t* text) const;
  // The value label the inline editor lies over (0: closed).
  int EditedLabel() const { return editorTarget_; }
  // The colour picker over the row's window; true with a new colour.
  bool PickColour(ANColor* colour);
  // The line owning that control id (visible lines only), or null.
  ANPropertyRow* RowOwningId(int id) const;
  // Lays every visible line out at its place (row pixels).
  void LayoutLines();
  // The visible line n (1 the first below the header), or null.
  ANPropertyRow* VisibleRowAtLine(int n) const;

  // ANPropertyEditHost.
  ANComposition* EditComposition() override { return composition_; }
  ANObject* EditObject() override { return object_; }
  void NotifyEdit(UINT code, WPARAM wParam, LPARAM lParam) override { Notify(code, wParam, lParam); }
  bool DecideEnableAnimation() override;

  // ANTimelineRow.
  void DestroyChildren() override;
  bool OnChildCommand(UINT id) override;
  int ChildrenHeight() const override { return PropertyLinesHeight(); }
  void PaintContent(HDC dc, int width, int height) override;
  bool OnPress(int x, int y) override;
  bool OnPressMove(int x, int y) override;
  void OnPressRelease(int x, int y) override;
  void OnContextPress(int x, int y) override;
  ANKeyBase* HitTestKey(int x, int y) override;
  ANPropertyRow* HitTestProperty(int x, int y) override;
  ANPropertyRow* HitTestPropertyCaption(int x, int y) override;

  // The key buttons of a line: 0 previous key, 1 add or remove the key at
  // the cursor, 2 next key.
  void RunKeyButton(ANPropertyRow* row, int button);
  // The track menu of the line at (x, y) in the track area; false when no
  // line lies there.
  bool ShowTrackMenuAt(int x, int y);
  // A track menu command for the line, clicked at that composition time.
  bool RunTrackCommand(UINT id, ANPropertyRow* row, int32_t clickTime);

  // The first key of the property (time order) whose mark centre lies within
  // half the key size of x (row pixels); null when none.
  ANKeyBase* HitTestTrackKey(ANProperty* property, int x) const;
  // Appends (property, line) for each visible line: line 1 is the first
  // below the header, offset by firstLine.
  void CollectPropertyLines(int firstLine, std::vector<std::pair<ANProperty*, int>>* lines) const;
  // Draws the lines (captions, values, key buttons and key tracks) from y
  // (row pixels).
  void PaintPropertyLines(HDC dc, int width, int y);

 private:
  bool OpenInlineEditor(int id, const ANValueEditRequest& request);
  void AcceptInlineEdit();
  void CancelInlineEdit();
  void CloseInlineEditor();
  void LogLines();
  static LRESULT CALLBACK EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  ANPropertyRow* properties_ = nullptr;
  ANPropertyRow* kept_ = nullptr;  // the lines before the last rebuild
  int captionEditMode_ = 0;
  HWND editor_ = nullptr;
  WNDPROC editorProc_ = nullptr;
  int editorTarget_ = 0;
  double editorStart_ = 0;
  double editorMinimum_ = 0;
  double editorMaximum_ = 0;
  int pressedLabel_ = 0;
  POINT labelLast_ = {0, 0};
  bool labelDragged_ = false;
  size_t logged_ = 0;
};

// The keys of a value property, in time order.
void CollectPropertyKeyList(ANProperty* property, std::vector<ANKeyBase*>* keys);
