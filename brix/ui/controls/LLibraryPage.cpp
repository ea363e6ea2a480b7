/*
 * Builds the dialog layouts of a page with a list side and a details side, plus two layout items
 * it can use: a list view that drops columns when space is short, and a box framed by a group box.
 * The page panel creates its controls in OnInitDialog, then BuildLayout makes the box tree and the
 * Fill functions put content into it. Setters that run before that store their values, and the
 * build picks them up. When the page is narrow one side shows at a time, and the Back button leads
 * from the details to the list.
 */
#include "ui/controls/LLibraryPage.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LListViews.h"
#include "ui/window/LWindow.h"

namespace {

HWND LibraryWindowOf(LWindow* dialog) { return dialog ? dialog->Window() : nullptr; }

LLayoutItem* NewSpacer(int width, int height, int hStretch, int vStretch) {
  return new (std::nothrow) LLayoutSpacer(LLayoutItemSpec::Make(width, height, hStretch, vStretch));
}

// The target must hold 260 characters. Longer text is cut to 259, since wcsncpy alone would leave
// it without a terminator, and null becomes an empty string.
void CopyText(wchar_t* to260, const wchar_t* from) {
  wcsncpy(to260, from ? from : L"", 259);
  to260[259] = 0;
}

// A box holding the item with fixed gaps above and below it.
LLayoutBox* AddVerticalMargins(LLayoutBox* parent, LLayoutItem* item, int above, int below) {
  LLayoutBox* box = parent->AddBox();
  if (!box) {
    // With no box to take the item, it is deleted here, so the caller must not use it after a null
    // result.
    delete item;
    return nullptr;
  }
  // The gaps stretch across, so that the column stretches as the item does.
  box->AddRow(NewSpacer(0, above, 100, 0));
  box->AddRow(item);
  box->AddRow(NewSpacer(0, below, 100, 0));
  box->Finish();
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------
// The list-view item

LLayoutListItem::LLayoutListItem(int id, const LLayoutItemSpec& spec, const LListColumn* table, const wchar_t* section)
    : LLayoutControlItem(id, spec),
      table_(table) {
  CopyText(section_, section);
}

LLayoutListItem::~LLayoutListItem() { delete[] rules_; }

// Grows the rule array at least twofold, so adding columns one by one stays cheap: with room for
// 4, a count of 5 allocates 8. On a failed allocation the old rules stay untouched.
bool LLayoutListItem::SetRuleCount(int count) {
  if (count < 0) return false;
  if (count > ruleCapacity_) {
    const int capacity = std::max(2 * ruleCapacity_, count);
    auto* grown = new (std::nothrow) LLayoutListColumnRule[size_t(capacity)];
    if (!grown) return false;
    std::copy(rules_, rules_ + ruleCount_, grown);
    delete[] rules_;
    rules_ = grown;
    ruleCapacity_ = capacity;
  }
  // A threshold of 2.0 marks a column without a rule; MeasureFor and Place leave such columns
  // alone.
  for (int i = ruleCount_; i < count; ++i) rules_[i] = {2.0, 0};
  ruleCount_ = count;
  return true;
}

bool LLayoutListItem::SetColumnThreshold(int column, double threshold) {
  if (column < 0 || column >= L_LIST_MAX_COLUMNS) return false;
  // Setting column 3 on an empty array also creates rules 0 to 2, with no threshold.
  if (column >= ruleCount_ && !SetRuleCount(column + 1)) return false;
  rules_[column].threshold = threshold;
  return true;
}

void LLayoutListItem::MeasureFor(double sizeFactor) {
  LLayoutControlItem::MeasureFor(sizeFactor);
  for (int i = 0; i < ruleCount_; ++i)
    rules_[i].hidden = rules_[i].threshold != 2.0 && sizeFactor <= rules_[i].threshold;
}

void LLayoutListItem::Place(LWindow* dialog, int x, int y, int width, int height) {
  // Columns are shown or hidden before the list is placed, because fitting the widths shares the
  // space among the visible ones.
  for (int i = 0; i < ruleCount_ && i < L_LIST_MAX_COLUMNS; ++i)
    if (rules_[i].threshold != 2.0) ListViewShowColumn(dialog, id_, i, !rules_[i].hidden);
  if (!table_)
    LLayoutControlItem::Place(dialog, x, y, width, height);
  else if (section_[0])
    ListViewSaveAndPlace(dialog, id_, table_, x, y, width, height, section_);
  else
    ListViewMoveAndFit(dialog, id_, table_, x, y, width, height);
}

LLayoutItem* LLayoutListItem::Clone() const {
  auto* copy = new (std::nothrow) LLayoutListItem(id_, Spec(), table_, section_);
  if (!copy) return nullptr;
  copy->CopyBaseFrom(*this);
  // The copy needs its own array, since the destructor deletes it.
  if (!copy->SetRuleCount(ruleCount_)) {
    delete copy;
    return nullptr;
  }
  std::copy(rules_, rules_ + ruleCount_, copy->rules_);
  return copy;
}

// ---------------------------------------------------------------------------
// The group-box box

LLayoutGroupBox::LLayoutGroupBox(LWindow* owner, int frameId) : LLayoutBox(owner), frameId_(frameId) {}

// Margins still at zero are worked out from dialog units; those already set are kept. The top
// margin then goes in as a row.
void LLayoutGroupBox::SetOwner(LWindow* dialog) {
  const HWND window = LibraryWindowOf(dialog);
  if (dialog) {
    if (!sideMargin_) sideMargin_ = DlgUnitsToPixelsX(window, 6);
    if (!topMargin_) topMargin_ = DlgUnitsToPixelsY(window, 11);
    if (!bottomMargin_) bottomMargin_ = DlgUnitsToPixelsY(window, 7);
  }
  LLayoutBox::SetOwner(dialog);
  AddMarginRow(topMargin_);
}

void LLayoutGroupBox::AddMarginRow(int height) {
  // A row of its own without the side spacers the rows get.
  if (openRow_) EndRow();
  LLayoutBox::BeginRow();
  LLayoutBox::AddItem(NewSpacer(0, height, 0, 0));
  LLayoutBox::EndRow();
}

// BeginRow and EndRow put a spacer at both ends of a row, which keeps the content off the frame's
// left and right edges.
void LLayoutGroupBox::BeginRow() {
  LLayoutBox::BeginRow();
  LLayoutBox::AddItem(NewSpacer(sideMargin_, 0, 0, 100));
}

void LLayoutGroupBox::EndRow() {
  // Without this check a second call would add a stray spacer outside any row.
  if (!openRow_) return;
  LLayoutBox::AddItem(NewSpacer(sideMargin_, 0, 0, 100));
  LLayoutBox::EndRow();
}

void LLayoutGroupBox::Finish() {
  if (openRow_) EndRow();
  AddMarginRow(bottomMargin_);
}

void LLayoutGroupBox::Place(LWindow* dialog, int x, int y, int width, int height) {
  // The frame takes the full rectangle; the margin rows and side spacers keep the content inside
  // it.
  SetDlgItemPosSize(dialog, frameId_, x, y, width, height);
  LLayoutBox::Place(dialog, x, y, width, height);
}

void LLayoutGroupBox::Show(LWindow* dialog, bool visible) {
  // DlgShowItem takes the opposite flag: true hides the control.
  DlgShowItem(dialog, frameId_, !visible);
  LLayoutBox::Show(dialog, visible);
}

void LLayoutGroupBox::CollectIds(LLayoutIdArray* ids) {
  // The frame is not an item in any row, so its ID has to be added here.
  if (ids) ids->PushBack(frameId_);
  LLayoutBox::CollectIds(ids);
}

// Carries the margins over, so a copy keeps the pixel sizes of its model. SetOwner is not called
// on it, so it starts without a top margin row.
LLayoutBox* LLayoutGroupBox::NewEmpty() const {
  auto* box = new (std::nothrow) LLayoutGroupBox(Owner(), frameId_);
  if (box) box->SetMargins(sideMargin_, topMargin_, bottomMargin_);
  return box;
}

LLayoutItem* LLayoutGroupBox::Clone() const { return LLayoutBox::Clone(); }

LLayoutGroupBox* AddGroupBoxBox(LLayoutBox* parent, int frameId) {
  if (!parent) return nullptr;
  auto* box = new (std::nothrow) LLayoutGroupBox(parent->Owner(), frameId);
  if (!box) return nullptr;
  // Called explicitly because the constructor neither computes the margins nor adds the top one.
  box->SetOwner(parent->Owner());
  return static_cast<LLayoutGroupBox*>(parent->AddRow(box));
}

// ---------------------------------------------------------------------------
// The library page panel

LContentPagePanel::LContentPagePanel() : LScrollPanel(false) { CopyText(backCaption_, L"\u1438 Back"); }

LContentPagePanel::~LContentPagePanel() {
  ReplacePart(&paneA_, nullptr);
  ReplacePart(&paneB_, nullptr);
}

// The text is stored even without a window; OnInitDialog creates the button with it.
void LContentPagePanel::SetBackCaption(const wchar_t* caption) {
  CopyText(backCaption_, caption);
  if (Window()) SetDlgItemTextW(Window(), kBackId, backCaption_);
}

void LContentPagePanel::SetHeaderText(const wchar_t* text) {
  if (Window()) SetDlgItemTextW(Window(), kHeaderId, text ? text : L"");
}

void LContentPagePanel::SetStatusText(const wchar_t* text) {
  CopyText(statusText_, text);
  if (!Window()) return;
  SetDlgItemTextW(Window(), kStatusId, statusText_);
  // The bar is rebuilt because its column differs: a control when there is status text, a spacer
  // when there is none.
  if (detailsBar_) {
    FillDetailsBar();
    Relayout();
  }
}

void LContentPagePanel::OnInitDialog() {
  // The controls must exist before BuildLayout, which measures the Back button's text to size it.
  const LStylePair centred = {WS_CHILD | SS_CENTER, 0};
  AddStaticControl(centred, L"", this, kHeaderId);
  AddStaticControl(centred, L"", this, kStatusId);
  AddPushButton(this, backCaption_, kBackId);
  BuildLayout();
}

void LContentPagePanel::OnCommand(UINT id, UINT notificationCode) {
  if (id == kBackId && notificationCode == BN_CLICKED) GoBack();
}

// Takes charge of the part in the slot: the old one is hidden and told to delete itself. Passing
// the same part again just shows it, and null empties the slot. The slot changes first, so it no
// longer points to the old part while that is going away.
void LContentPagePanel::ReplacePart(LContentPagePart** slot, LContentPagePart* part) {
  LContentPagePart* old = *slot;
  *slot = part;
  if (old && old != part) {
    old->Show(false);
    old->Delete();
  }
  if (part) part->Show(true);
}

// A null part leaves an empty row that stretches. A null box means the layout has not been built,
// and BuildLayout will do the filling.
void LContentPagePanel::FillPaneBox(LLayoutBox* box, LContentPagePart* part) {
  if (!box) return;
  box->SetOwner(this);
  LLayoutItem* item = part ? part->MakeLayoutItem() : nullptr;
  if (item)
    box->AddRow(item);
  else
    box->AddStretchRow();
  box->Finish();
}

void LContentPagePanel::FillHeaderBox() {
  if (!headerBox_) return;
  headerBox_->SetOwner(this);
  if (header_) {
    headerBox_->AddVerticalGap();
    headerBox_->AddControlRow(kHeaderId, LLayoutItemSpec::Make(0, DlgUnitsToPixelsY(Window(), 10), 100, 0));
    headerBox_->AddVerticalGap();
  } else {
    // With the header off, a spacer without height still lets the column stretch across.
    headerBox_->AddRow(NewSpacer(0, 0, 100, 0));
  }
  headerBox_->Finish();
  DlgShowItem(this, kHeaderId, !header_);
}

void LContentPagePanel::FillDetailsBar() {
  if (!detailsBar_) return;
  const HWND window = Window();
  const int margin = DlgUnitsToPixelsY(window, 7);
  detailsBar_->SetOwner(this);
  detailsBar_->AddHorizontalGap();
  backItem_ = new (std::nothrow)
      LLayoutControlItem(kBackId,
                         LLayoutItemSpec::Make(DlgMeasureItemTextPadded(this, kBackId), DlgUnitsToPixelsY(window, 14)));
  // On failure the item has already been deleted, so the pointer is cleared too.
  if (!AddVerticalMargins(detailsBar_, backItem_, margin, margin)) backItem_ = nullptr;
  const bool status = statusText_[0] != 0;
  if (status) {
    AddVerticalMargins(detailsBar_,
                       new (std::nothrow)
                           LLayoutControlItem(kStatusId,
                                              LLayoutItemSpec::Make(0, DlgUnitsToPixelsY(window, 10), 100, 0)),
                       margin, margin);
  } else {
    detailsBar_->AddHorizontalSpacer();
  }
  detailsBar_->AddHorizontalGap();
  detailsBar_->Finish();
  DlgShowItem(this, kStatusId, !status);
}

// Makes a collapsible pair with the list side as its label and the details side as its field. The
// list side stacks the header over pane A, the details side the bar over pane B.
void LContentPagePanel::BuildLayout() {
  LLayoutBoxSwitchable& root = RootBox();
  root.SetOwner(this);
  // The Fill functions skip null boxes, so a side whose allocation fails simply stays out.
  headerBox_ = paneABox_ = detailsBar_ = paneBBox_ = nullptr;
  backItem_ = nullptr;
  pair_ = new (std::nothrow) LLayoutCollapsiblePair(threshold_);
  if (!pair_) return;
  const struct {
    int weight;
    bool byContent;
    bool listSide;
  } sides[] = {{listWeight_, listByContent_, true}, {detailsWeight_, detailsByContent_, false}};
  for (const auto& side : sides) {
    auto* wrapper = new (std::nothrow) LLayoutWrapper();
    auto* box = new (std::nothrow) LLayoutBox(this);
    if (!wrapper || !box) {
      delete wrapper;
      delete box;
      break;
    }
    // The weights share out the width: 40 and 60 would give the sides a stretch of 40 to 60.
    wrapper->Spec() = LLayoutItemSpec::Make(0, 0, side.weight, 100);
    wrapper->SetKeepWidth(!side.byContent);
    if (side.listSide) {
      headerBox_ = box->AddBoxRow();
      paneABox_ = box->AddBoxRow();
    } else {
      detailsBar_ = box->AddHorizontalBoxRow(this);
      paneBBox_ = box->AddBoxRow();
    }
    box->Finish();
    wrapper->SetInner(box);
    if (side.listSide)
      pair_->SetLabel(wrapper);
    else
      pair_->SetField(wrapper);
  }
  FillHeaderBox();
  FillPaneBox(paneABox_, paneA_);
  FillDetailsBar();
  FillPaneBox(paneBBox_, paneB_);
  root.AddRow(pair_);
  root.Finish();
}

void LContentPagePanel::SetPaneA(LContentPagePart* part) {
  ReplacePart(&paneA_, part);
  FillPaneBox(paneABox_, paneA_);
  if (Window()) Relayout();
}

void LContentPagePanel::SetPaneB(LContentPagePart* part) {
  ReplacePart(&paneB_, part);
  FillPaneBox(paneBBox_, paneB_);
  if (Window()) Relayout();
}

void LContentPagePanel::ShowDetails() {
  if (!pair_) return;
  // Collapsed means that the details take over when the page is narrow; IsShowingDetailsAlone
  // needs both conditions.
  pair_->SetCollapsed(true);
  Relayout();
}

// Does no layout of its own, so the caller has to follow with Relayout, as GoBack does.
void LContentPagePanel::ResetDetails() {
  statusText_[0] = 0;
  if (Window()) SetDlgItemTextW(Window(), kStatusId, L"");
  FillDetailsBar();
  ReplacePart(&paneB_, nullptr);
  FillPaneBox(paneBBox_, nullptr);
}

// The new state is laid out before OnWentBack runs, so an override finds the list side already in
// place.
void LContentPagePanel::GoBack() {
  if (pair_) pair_->SetCollapsed(false);
  if (resetOnBack_) ResetDetails();
  Relayout();
  OnWentBack();
}

bool LContentPagePanel::IsNarrow() const { return pair_ && pair_->IsNarrow(); }

bool LContentPagePanel::IsShowingDetailsAlone() const { return pair_ && pair_->IsNarrow() && pair_->IsCollapsed(); }

void LContentPagePanel::LayoutContent(int x, int y, int width, int height) {
  LLayoutBoxSwitchable& root = RootBox();
  if (!root.HasItems()) return;
  root.MeasureFor(root.SizeFactor(this, width));
  // The narrow state follows the measuring; a root that has to step down to
  // fit while placing may change it, so the Back column is set once more
  // then.
  for (int pass = 0; pass < 2; ++pass) {
    const bool narrow = IsNarrow();
    // Column 1 is the Back button, after the gap that FillDetailsBar adds first.
    if (detailsBar_) detailsBar_->SetColumnVisible(1, narrow);
    LScrollPanel::LayoutContent(x, y, width, height);
    if (IsNarrow() == narrow) break;
  }
  // Placing shows whole columns again; the Back button and the status text
  // keep to their own rules.
  const bool detailsShown = !(IsNarrow() && !pair_->IsCollapsed());
  DlgShowItem(this, kBackId, !IsShowingDetailsAlone());
  DlgShowItem(this, kStatusId, !(detailsShown && statusText_[0]));
  DlgShowItem(this, kHeaderId, !(header_ && !IsShowingDetailsAlone()));
}
