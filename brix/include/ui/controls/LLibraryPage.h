// The library page panel and two layout variants its dialogs use.
//
// A content library shows a list of items beside a details pane. On a wide
// panel both are visible; on a narrow one the collapsible pair shows one at a
// time and the "ᐸ Back" button leads from the details back to the list.
// The panes are content parts: objects that supply a layout item and can
// show, hide and delete themselves, so the panel knows nothing of what the
// library holds.
//
// - LLayoutListItem: a report list view that hides columns as the dialog
//   gets narrower and keeps the user's column widths (ui/controls/LListViews.h).
// - LLayoutGroupBox: a layout box drawn inside a group box (or frame).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/dialogs/LScrollPanel.h"
#include "ui/draw/LLayoutBox.h"

struct LListColumn;

// ---- The list-view item

// When a column of the list hides: at size factors up to the threshold;
// 2.0 means never.
struct LLayoutListColumnRule {
  double threshold;
  uint8_t hidden;
};

class LLayoutListItem : public LLayoutControlItem {
 public:
  // The table (may be null) stays the caller's; section may be null or
  // empty (widths not saved).
  LLayoutListItem(int id, const LLayoutItemSpec& spec, const LListColumn* table, const wchar_t* section);
  ~LLayoutListItem() override;

  // Measures as a control, then marks each rule hidden exactly when its
  // threshold is not 2.0 and the factor is at most the threshold.
  void MeasureFor(double sizeFactor) override;
  // Shows or hides the ruled columns, then moves the list and fits its
  // columns; with a section the user's widths are stored and restored.
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  LLayoutItem* Clone() const override;

  // The rule count; growing keeps the rules and starts new ones at 2.0, not
  // hidden (the capacity grows to the larger of twice the old and the new
  // count). False when out of memory (the rules stay as they were).
  bool SetRuleCount(int count);
  // Sets one rule, growing the count to reach it.
  bool SetColumnThreshold(int column, double threshold);
  int RuleCount() const { return ruleCount_; }
  int RuleCapacity() const { return ruleCapacity_; }
  const LLayoutListColumnRule& Rule(int i) const { return rules_[i]; }
  const wchar_t* Section() const { return section_; }

 private:
  const LListColumn* table_;
  wchar_t section_[260] = {};
  LLayoutListColumnRule* rules_ = nullptr;
  int ruleCount_ = 0;
  int ruleCapacity_ = 0;
};

// ---- The group-box box

// The rows sit inside the frame control: side margins left and right of
// every row, a top margin for the caption and a bottom margin.
class LLayoutGroupBox : public LLayoutBox {
 public:
  LLayoutGroupBox(LWindow* owner, int frameId);

  // Margins left at 0 take the defaults here: side 6 horizontal dialog
  // units, top 11 vertical units, bottom 7; then the rows are cleared and
  // the top margin becomes the first row.
  void SetOwner(LWindow* dialog) override;
  void BeginRow() override;
  void EndRow() override;
  void Finish() override;
  void Place(LWindow* dialog, int x, int y, int width, int height) override;
  void Show(LWindow* dialog, bool visible) override;
  void CollectIds(LLayoutIdArray* ids) override;
  LLayoutItem* Clone() const override;

  void SetMargins(int side, int top, int bottom) {
    sideMargin_ = side;
    topMargin_ = top;
    bottomMargin_ = bottom;
  }
  int SideMargin() const { return sideMargin_; }
  int TopMargin() const { return topMargin_; }
  int BottomMargin() const { return bottomMargin_; }
  int FrameId() const { return frameId_; }

 protected:
  LLayoutBox* NewEmpty() const override;

 private:
  void AddMarginRow(int height);

  int sideMargin_ = 0;
  int topMargin_ = 0;
  int bottomMargin_ = 0;
  int frameId_;
};

// Adds a group-box box for the frame control to the parent on a row of its
// own, with its owner set; null when out of memory.
LLayoutGroupBox* AddGroupBoxBox(LLayoutBox* parent, int frameId);

// ---- The library page panel

// One side of the panel: what a library shows as its list or its details.
class LContentPagePart {
 public:
  virtual ~LContentPagePart() = default;
  // A new item for the panel's layout (the panel owns it).
  virtual LLayoutItem* MakeLayoutItem() = 0;
  virtual void Show(bool visible) = 0;
  // Called once when the panel lets go of the part; by default deletes it.
  virtual void Delete() { delete this; }
};

class LContentPagePanel : public LScrollPanel {
 public:
  enum : int { kHeaderId = 1500, kStatusId = 1501, kBackId = 1502 };

  LContentPagePanel();
  // Hides and deletes both panes.
  ~LContentPagePanel() override;

  // Makes the header, status and Back controls and builds the layout.
  void OnInitDialog() override;
  // Back (1502) goes back to the list.
  void OnCommand(UINT id, UINT notificationCode) override;
  // Measures for the width's size factor, shows the Back column only while
  // the pair is narrow and the Back button only while it shows the details
  // alone, then places the layout.
  void LayoutContent(int x, int y, int width, int height) override;

  // Builds the panel's layout from its settings and panes.
  void BuildLayout();
  // Each takes the part (null: an empty stretching area); the previous one
  // is hidden and deleted.
  void SetPaneA(LContentPagePart* part);
  void SetPaneB(LContentPagePart* part);
  // Narrow: shows the details pane alone (the pair collapsed).
  void ShowDetails();
  // Shows the list side again; with reset-on-back clears the details; lays
  // out and notifies.
  void GoBack();
  // Empties the status text, rebuilds the details bar and empties pane B.
  void ResetDetails();
  bool IsNarrow() const;
  bool IsShowingDetailsAlone() const;

  // Settings (BuildLayout applies them).
  void SetWeights(int listSide, int detailsSide) {
    listWeight_ = listSide;
    detailsWeight_ = detailsSide;
  }
  void SetSizedByContent(bool listSide, bool detailsSide) {
    listByContent_ = listSide;
    detailsByContent_ = detailsSide;
  }
  void SetThreshold(double threshold) { threshold_ = threshold; }
  void SetHeader(bool on) { header_ = on; }
  // The header row's centred text (control 1500).
  void SetHeaderText(const wchar_t* text);
  void SetResetOnBack(bool on) { resetOnBack_ = on; }
  // Cut to 259 characters.
  void SetBackCaption(const wchar_t* caption);
  void SetStatusText(const wchar_t* text);
  const wchar_t* BackCaption() const { return backCaption_; }
  const wchar_t* StatusText() const { return statusText_; }
  LContentPagePart* PaneA() const { return paneA_; }
  LContentPagePart* PaneB() const { return paneB_; }
  LLayoutCollapsiblePair* Pair() const { return pair_; }

 protected:
  // Called after the panel went back to the list.
  virtual void OnWentBack() {}

 private:
  void FillPaneBox(LLayoutBox* box, LContentPagePart* part);
  void FillHeaderBox();
  void FillDetailsBar();
  void ReplacePart(LContentPagePart** slot, LContentPagePart* part);

  int listWeight_ = 50;
  int detailsWeight_ = 100;
  bool listByContent_ = false;
  bool detailsByContent_ = false;
  double threshold_ = 0.6;
  LLayoutCollapsiblePair* pair_ = nullptr;  // in the root box
  LLayoutBox* headerBox_ = nullptr;
  LLayoutBox* paneABox_ = nullptr;
  LLayoutBox* detailsBar_ = nullptr;
  LLayoutBox* paneBBox_ = nullptr;
  LLayoutItem* backItem_ = nullptr;
  LContentPagePart* paneA_ = nullptr;
  LContentPagePart* paneB_ = nullptr;
  bool header_ = false;
  bool resetOnBack_ = true;
  wchar_t backCaption_[260];
  wchar_t statusText_[260] = {};
};
