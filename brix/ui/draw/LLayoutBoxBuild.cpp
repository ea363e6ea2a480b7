// The builders of a layout box: controls, spacers, nested boxes, margins and
// the dialog's button row.
#include <new>

#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LLayoutBox.h"
#include "ui/window/LWindow.h"

namespace {

// A null dialog gives a null window handle, so the default gap builders can still run on a box
// without an owner; they then convert dialog units against that null handle.
HWND BuildWindowOf(LWindow* dialog) { return dialog ? dialog->Window() : nullptr; }

// Sizes are in pixels; a stretch of 0 keeps the given size in that direction, 100 lets it grow.
// The result is null when memory runs out, which most builders below check before adding it.
LLayoutItem* Spacer(int width, int height, int hStretch, int vStretch) {
  return new (std::nothrow) LLayoutSpacer(LLayoutItemSpec::Make(width, height, hStretch, vStretch));
}

}  // namespace

LLayoutItem* LLayoutBox::AddRow(LLayoutItem* item) { return AddOnRowOfItsOwn(item); }

LLayoutItem* LLayoutBox::AddControl(int id, const LLayoutItemSpec& spec) {
  LLayoutItem* item = new (std::nothrow) LLayoutControlItem(id, spec);
  // A null result means that nothing was added, so callers can tell a failed allocation from a
  // placed control.
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddControlSized(int id, int width, int height) {
  return AddControl(id, LLayoutItemSpec::Make(width, height, 0, 0, 1, 1));
}

LLayoutItem* LLayoutBox::AddControlStretch(int id, int width, int height, int hStretch, int vStretch) {
  return AddControl(id, LLayoutItemSpec::Make(width, height, hStretch, vStretch, 1, 1));
}

LLayoutItem* LLayoutBox::AddComboControl(int id, const LLayoutItemSpec& spec) {
  LLayoutItem* item = new (std::nothrow) LLayoutComboItem(id, spec);
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddSpinControl(int id, const LLayoutItemSpec& spec) {
  LLayoutItem* item = new (std::nothrow) LLayoutSpinItem(id, spec);
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddControlRow(int id, const LLayoutItemSpec& spec) {
  BeginRow();
  LLayoutItem* item = AddControl(id, spec);
  // The row is closed even when the control could not be created, so later items do not land in
  // it.
  EndRow();
  return item;
}

LLayoutItem* LLayoutBox::AddStretchControlRow(int id, int width, int height, int vStretch) {
  return AddControlRow(id, LLayoutItemSpec::Make(width, height, 100, vStretch, 1, 1));
}

LLayoutItem* LLayoutBox::AddHorizontalGap() { return AddHorizontalGap(DlgUnitsToPixelsX(BuildWindowOf(owner_), 4)); }

LLayoutItem* LLayoutBox::AddHorizontalGap(int width) {
  LLayoutItem* item = Spacer(width, 0, 0, 0);
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddHorizontalSpacer(int width) {
  LLayoutItem* item = Spacer(width, 0, 100, 0);
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddVerticalStretchItem() {
  // The spacer stretches downwards, but the value converted here is its width, hence the
  // horizontal units.
  return AddVerticalStretchItem(DlgUnitsToPixelsX(BuildWindowOf(owner_), 4));
}

LLayoutItem* LLayoutBox::AddVerticalStretchItem(int width) {
  LLayoutItem* item = Spacer(width, 0, 0, 100);
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddGapItem() { return AddGapItem(DlgUnitsToPixelsY(BuildWindowOf(owner_), 4), 0); }

// Joins the current row, unlike AddVerticalSpacer and AddStretchRow, which put their spacer on a
// row of its own.
LLayoutItem* LLayoutBox::AddGapItem(int height, int vStretch) {
  LLayoutItem* item = Spacer(0, height, 100, vStretch);
  return item ? AddItem(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddVerticalSpacer(int height) {
  LLayoutItem* item = Spacer(0, height, 100, 0);
  return item ? AddRow(item) : nullptr;
}

LLayoutItem* LLayoutBox::AddVerticalGap() { return AddVerticalSpacer(DlgUnitsToPixelsY(BuildWindowOf(owner_), 4)); }

LLayoutItem* LLayoutBox::AddStretchRow(int height) {
  LLayoutItem* item = Spacer(0, height, 100, 100);
  return item ? AddRow(item) : nullptr;
}

LLayoutBox* LLayoutBox::AddBox() {
  auto* box = new (std::nothrow) LLayoutBox(owner_);
  // The box pointer itself is returned rather than AddItem's result, so that callers keep the box
  // type and can fill it.
  return box && AddItem(box) ? box : nullptr;
}

LLayoutBox* LLayoutBox::AddBoxRow() {
  BeginRow();
  LLayoutBox* box = AddBox();
  EndRow();
  return box;
}

// The nested box gets the owner passed in here, whereas AddBox hands down this box's own owner.
LLayoutBox* LLayoutBox::AddHorizontalBox(LWindow* owner) {
  auto* box = new (std::nothrow) LLayoutBoxHorizontal(owner);
  return box && AddItem(box) ? box : nullptr;
}

LLayoutBox* LLayoutBox::AddHorizontalBoxRow(LWindow* owner) {
  BeginRow();
  LLayoutBox* box = AddHorizontalBox(owner);
  EndRow();
  return box;
}

LLayoutBox* LLayoutBox::AddVerticalBox(LWindow* owner) {
  auto* box = new (std::nothrow) LLayoutBoxVertical(owner);
  return box && AddItem(box) ? box : nullptr;
}

LLayoutAlternative* LLayoutBox::AddAlternative(double threshold) {
  auto* alternative = new (std::nothrow) LLayoutAlternative(threshold);
  return alternative && AddItem(alternative) ? alternative : nullptr;
}

// Builds a frame of three rows: the top spacer, then left spacer, inner box and right spacer, then
// the bottom spacer. The caller gets the inner box and puts the content there. Without an owner
// the margins are dropped and a plain box is returned.
LLayoutBox* LLayoutBox::AddMarginBox(int left, int top, int right, int bottom) {
  if (!owner_) return AddBox();
  LLayoutBox* frame = AddBox();
  if (!frame) return nullptr;
  frame->AddVerticalSpacer(top);
  frame->BeginRow();
  // The side margins keep their width and stretch only downwards, so they follow the height of the
  // inner box.
  frame->AddItem(Spacer(left, 0, 0, 100));
  LLayoutBox* inner = frame->AddBox();
  frame->AddItem(Spacer(right, 0, 0, 100));
  frame->EndRow();
  frame->AddVerticalSpacer(bottom);
  return inner;
}

LLayoutBox* LLayoutBox::SetMargins(LWindow* dialog, int left, int top, int right, int bottom) {
  // The owner has to be set before AddBox below, which passes it on to the inner box.
  SetOwner(dialog);
  AddVerticalSpacer(top);
  BeginRow();
  AddItem(Spacer(left, 0, 0, 100));
  LLayoutBox* inner = AddBox();
  AddItem(Spacer(right, 0, 0, 100));
  EndRow();
  AddVerticalSpacer(bottom);
  // The inner box is finished before the box around it. It can still take rows afterwards, as
  // AddButtonRow does with the box returned here.
  if (inner) inner->Finish();
  Finish();
  return inner;
}

LLayoutBox* LLayoutBox::SetMargins(LWindow* dialog) {
  const HWND window = BuildWindowOf(dialog);
  const int across = DlgUnitsToPixelsX(window, 7);
  const int down = DlgUnitsToPixelsY(window, 7);
  return SetMargins(dialog, across, down, across, down);
}

void LLayoutBox::AddButtonRow(bool withHelp, int extraButtonId) {
  if (!owner_) return;
  const HWND window = owner_->Window();
  const int buttonWidth = CharsToPixelsX(window, 12.0f);
  const int buttonHeight = DlgUnitsToPixelsY(window, 14);
  const int gap = DlgUnitsToPixelsX(window, 4);
  const int helpWidth = DlgUnitsToPixelsX(window, 50);

  // At most four buttons: the extra one, 1, 2 and 9, which match the Win32 ids IDOK, IDCANCEL and
  // IDHELP. One more button would need larger arrays and another entry in kShares.
  int ids[4];
  int widths[4];
  int count = 0;
  if (extraButtonId > 0) {
    ids[count] = extraButtonId;
    widths[count++] = buttonWidth;
  }
  ids[count] = 1;
  widths[count++] = buttonWidth;
  ids[count] = 2;
  widths[count++] = buttonWidth;
  if (withHelp) {
    ids[count] = 9;
    widths[count++] = helpWidth;
  }

  // The row spans every column of the box.
  int span = 1;
  // Keeps the largest number of items found in one row. Rows of 2 and 4 items give a span of 4; an
  // empty box stays at 1.
  auto countItems = [&span](const LLayoutRow* row) {
    int items = 0;
    for (const LLayoutItem* item = row->First(); item; item = item->Next()) ++items;
    if (items > span) span = items;
  };
  for (const LLayoutRow* row = FirstRow(); row; row = row->Next()) countItems(row);
  // A row that is still open may not be in the list yet, so it is counted separately.
  if (openRow_ && !RowListed(openRow_)) countItems(openRow_);

  auto* frame = new (std::nothrow) LLayoutBox(owner_);
  if (!frame) return;
  frame->Spec().columnSpan = span;
  BeginRow();
  AddItem(frame);
  EndRow();
  LLayoutBox* inner = frame->SetMargins(owner_);
  if (!inner) return;
  // The alternative takes its second item once the size factor is 0.3 or less: a factor of 0.5
  // gives the wide row, 0.3 the narrow one.
  LLayoutAlternative* alternative = new (std::nothrow) LLayoutAlternative(0.3);
  if (!alternative) return;
  inner->BeginRow();
  inner->AddItem(alternative);
  inner->EndRow();

  // Wide: right-aligned behind a spacer that keeps the dialog at least 60
  // characters wide.
  auto* wide = new (std::nothrow) LLayoutBox(owner_);
  if (wide) {
    // The two 7-unit margins are those SetMargins adds, so both places must agree. With 60
    // characters at 420 pixels, margins of 12, a gap of 7 and two buttons of 84, the spacer gets
    // 420 - 24 - 7 - 168 = 221.
    int leading = CharsToPixelsX(window, 60.0f) - 2 * DlgUnitsToPixelsX(window, 7) - gap * (count - 1);
    for (int i = 0; i < count; ++i) leading -= widths[i];
    // Wide buttons can use up the whole 60 characters; the spacer then starts at 0 and only
    // stretches.
    wide->AddItem(Spacer(leading > 0 ? leading : 0, 0, 100, 0));
    for (int i = 0; i < count; ++i) {
      if (i > 0) wide->AddHorizontalGap(gap);
      wide->AddControlSized(ids[i], widths[i], buttonHeight);
    }
    wide->Finish();
    alternative->SetFirst(wide);
  }
  // Narrow: the buttons share the width.
  auto* narrow = new (std::nothrow) LLayoutBox(owner_);
  if (narrow) {
    static const int kShares[] = {100, 50, 33, 25};
    // These items name the same control ids as the wide row; the alternative places only the
    // version it has chosen.
    for (int i = 0; i < count; ++i) {
      if (i > 0) narrow->AddHorizontalGap(gap);
      // Each button has no width of its own and an equal stretch. The table is indexed by the
      // number of buttons, so three buttons get 33 each.
      narrow->AddControl(ids[i], LLayoutItemSpec::Make(0, buttonHeight, kShares[count - 1], 0, 1, 1));
    }
    narrow->Finish();
    alternative->SetSecond(narrow);
  }
}
