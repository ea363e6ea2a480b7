// One property line of a row: in the caption column the key buttons, the
// caption and the value as one or more value labels (or a swatch); in the
// track area the property's keys, drawn by the owner row. A line is not a
// window: it lays out and draws its parts in the owner row's pixels and
// answers for them by control id (the caption is the line's first id, its
// labels and buttons the ids after it). The kinds of line (numbers, points,
// colours, paths...) decide the texts, the units and what an edit does.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ANKeyButtons.h"

class ANProperty;
class ANPropertyOwnerRow;

// A value label: its id, its box (owner row pixels) and its text.
struct ANValueLabel {
  int id = 0;
  RECT box = {0, 0, 0, 0};
  wchar_t text[48] = L"";
};

// What the inline editor opens with over a value label.
struct ANValueEditRequest {
  wchar_t text[64] = L"";
  double minimum = 0;
  double maximum = 0;
  int width = 0;
};

class ANPropertyRow {
 public:
  // idCount: the ids the line takes, the caption's among them; editMode:
  // the edit mode a caption click gives when the owner has none.
  ANPropertyRow(ANPropertyOwnerRow* owner, ANProperty* property, const wchar_t* caption, int idCount,
                int editMode);
  virtual ~ANPropertyRow() = default;
  ANPropertyRow(const ANPropertyRow&) = delete;
  ANPropertyRow& operator=(const ANPropertyRow&) = delete;

  ANPropertyRow* next = nullptr;
  ANProperty* Property() const { return property_; }
  const wchar_t* Caption() const { return caption_; }
  int FirstId() const { return firstId_; }
  int LastId() const { return firstId_ + idCount_ - 1; }
  int IdCount() const { return idCount_; }
  void SetFirstId(int id);
  int CaptionEditMode() const { return editMode_; }
  const RECT& CaptionBox() const { return captionBox_; }
  int LabelCount() const { return labelCount_; }
  const ANValueLabel& Label(int i) const { return labels_[i]; }
  // The label of that id, or null.
  const ANValueLabel* FindLabel(int id) const;
  // The id of the value label at (x, y), or 0.
  int LabelAt(int x, int y) const;
  ANKeyButtons& KeyButtons() { return keys_; }
  // The object time the line works at: the ruler's cursor minus the
  // object's start.
  double ObjectTime() const;
  bool IsCurrent() const;

  // Places the parts for the line whose top left corner is (x, y).
  virtual void Layout(int x, int y);
  // Draws the caption column part of the line as laid out.
  virtual void Paint(HDC dc);
  // The inline editor's text, limits and width for that label; false when
  // the id is none of the line's labels.
  virtual bool BeginEdit(int id, ANValueEditRequest* request) { return (void)id, (void)request, false; }
  // The accepted text of the inline editor (already clamped) on that label.
  virtual bool ApplyText(int id, const wchar_t* text) { return (void)id, (void)text, false; }
  // A drag of that many pixels (right plus down) on that label; one undo
  // step is recorded for the whole drag before the first.
  virtual bool ApplyDrag(int id, int pixels) { return (void)id, (void)pixels, false; }
  // A click on one of the line's other parts (swatch, toggle, button) at
  // (x, y); true when it was one.
  virtual bool OnClick(int x, int y) { return (void)x, (void)y, false; }
  // Re-reads the value at the current time; true when a text changed.
  virtual bool Refresh();
  virtual bool IsSelectable() const { return true; }
  virtual bool HasKeyButtons() const { return true; }
  virtual bool IsHidden() const { return property_ == nullptr; }

 protected:
  // Sets a label's text; true when it changed.
  bool SetLabelText(int index, const wchar_t* text);
  // The left of the line's parts: the indent of the owner's level.
  int LineLeft(int x) const;
  // The start of the value column.
  int ValueColumn() const;
  // Places label i at (x, top) as wide as its text.
  void PlaceLabel(int index, int x, int top);
  void PaintCaption(HDC dc);
  void PaintLabels(HDC dc);

  ANPropertyOwnerRow* owner_;
  ANProperty* property_;
  wchar_t caption_[260];
  int idCount_;
  int editMode_;
  int firstId_ = 0;
  RECT captionBox_ = {0, 0, 0, 0};
  ANValueLabel labels_[3];
  int labelCount_ = 0;
  ANKeyButtons keys_;
};
