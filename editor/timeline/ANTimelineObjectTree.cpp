/*
 * Keeps one row per object of the composition in a linked list that follows the object order, and
 * gives windows only to rows that touch the scrolled view. SetComposition builds the list,
 * UpdateContentSize adds up the heights, and RefreshVisibleRows creates or destroys windows before
 * Layout places them. Rows outside the view are handed to a worker thread that is given the
 * address of the list head, so methods that relink or delete rows stop the worker first. Rows
 * report clicks, drags and band moves through OnNotify. Edits made here are announced to the
 * parent with 5001 before the data changes and followed by 5006 or 5003 afterwards.
 */
#include "ANTimelineObjectTree.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <unordered_map>

#include "ANTimelineEffectRow.h"
#include "ANTimelineEffectsGroup.h"
#include "ANTimelineMaskRow.h"
#include "ANTimelineMasksGroup.h"
#include "ANTimelineObjectRow.h"
#include "ANTimelineRubberBand.h"
#include "ANTimelineRuler.h"
#include "gen/LLog.h"
#include "gen/LSdf.h"
#include "model/ANMask.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANPropertyTree.h"
#include "model/ANTransform.h"
#include "ui/controls/LDialogUnits.h"

namespace {

// ExtTextOutW with ETO_OPAQUE and no text fills the box with the background colour, so no brush
// has to be created and freed. An empty or inverted box draws nothing, and the DC gets its old
// background colour back.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// The cast holds because the list under rows_ contains object rows only; group and child rows hang
// in lists of their own.
ANTimelineObjectRow* NextRow(const ANTimelineObjectRow* row) { return static_cast<ANTimelineObjectRow*>(row->next); }

// The codes rows send that travel through the tree to the panel.
constexpr UINT kForwardedCodes[] = {300,  301,  302,  2500, 2501, 2502, 2503, 2504, 5001, 5002, 5003, 5004, 5005,
                                    5006, 5010, 5011, 5014, 5015, 5017, 5019, 5020, 5021, 5040, 5041, 5042, 5068};

}  // namespace

ANTimelineObjectTree::ANTimelineObjectTree(ANTimelineRuler* ruler)
    : LScrollPanel(true), ruler_(ruler), worker_(new ANTimelineLayoutWorker) {}

ANTimelineObjectTree::~ANTimelineObjectTree() {
  // The worker was given the address of rows_, so it must have ended, however long that takes,
  // before the rows and then the worker itself are deleted.
  worker_->Stop(INFINITE);
  ClearRows();
  delete worker_;
}

// In dialog units, 4 across are one average character and 8 down are one character height, so the
// metrics follow the dialog's font. The rows are constructed with the address of metrics_, which
// must therefore outlive them.
void ANTimelineObjectTree::UpdateMetrics() {
  HWND window = Window();
  if (!window) return;
  metrics_.charWidth = DlgUnitsToPixelsX(window, 4);
  metrics_.lineHeight = DlgUnitsToPixelsY(window, 8);
  metrics_.scrollBar = GetSystemMetrics(SM_CXVSCROLL);
}

void ANTimelineObjectTree::OnInitDialog() {
  // Clipping the children keeps the tree's own painting, which fills the whole client area, from
  // drawing over the row windows.
  SetWindowLongPtrW(Window(), GWL_STYLE, GetWindowLongPtrW(Window(), GWL_STYLE) | WS_CLIPCHILDREN);
  UpdateMetrics();
  for (UINT code : kForwardedCodes) AddCommandHook(this, code, this);
}

void ANTimelineObjectTree::OnDestroy() {
  KillTimer(Window(), kBandTimer);
  Detach();
}

// Each call is counted, also when the worker is idle; the second counter takes only the calls that
// found it running. lastStopEnded_ keeps what the latest Stop returned.
void ANTimelineObjectTree::StopWorker(DWORD ms) {
  ++workerStops_;
  if (worker_->IsRunning()) ++workerStopsRunning_;
  lastStopEnded_ = worker_->Stop(ms);
}

ANTimelineObjectRow* ANTimelineObjectTree::FindRow(const ANObject* object) const {
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (r->Object() == object) return r;
  return nullptr;
}

int ANTimelineObjectTree::RowCount() const {
  int n = 0;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) ++n;
  return n;
}

int ANTimelineObjectTree::WindowCount() const {
  int n = 0;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) n += r->Window() ? 1 : 0;
  return n;
}

// Content position of the row, not reduced by the scroll offset. One pixel of separator lies above
// each row: with heights 20 and 60 the tops are 1 and 22, and a third row would start at 83. A row
// that is not in the list gives -1.
int ANTimelineObjectTree::RowTop(const ANTimelineObjectRow* row) const {
  int top = 1;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    if (r == row) return top;
    top += r->GetHeight() + 1;
  }
  return -1;
}

// Rows whose object is still in the composition are reused, so they keep their state and window;
// the others are created or deleted. The new chain takes the composition's object order. Content
// size and visible windows are not touched here, so the caller goes on with UpdateContentSize and
// RefreshVisibleRows, as LoadState does.
void ANTimelineObjectTree::SetComposition(ANComposition* composition) {
  composition_ = composition;
  StopWorker();
  if (!composition) {
    ClearRows();
    return;
  }
  // The object pointers serve as keys and are compared as addresses only, so an object that is
  // already gone is not read.
  std::unordered_map<const ANObject*, ANTimelineObjectRow*> old;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) old[r->Object()] = r;
  ANTimelineObjectRow* head = nullptr;
  ANTimelineObjectRow** tail = &head;
  for (ANObject* o = composition->FirstObject(); o; o = o->NextObject()) {
    ANTimelineObjectRow* row = nullptr;
    auto found = old.find(o);
    if (found != old.end()) {
      row = found->second;
      // Taking the reused row out of the map leaves there exactly the rows to delete at the end.
      old.erase(found);
    } else {
      // While this is set and the list is still empty, Paint shows the loading text instead of the
      // hint for an empty composition.
      rebuilding_ = true;
      row = new (std::nothrow) ANTimelineObjectRow(o, composition, ruler_, &metrics_, this);
      // When memory runs out the list ends with the rows made so far, and the old rows of the
      // objects not reached are deleted below.
      if (!row) break;
    }
    row->SyncGroupRows();
    row->next = nullptr;
    *tail = row;
    // tail points at the link to fill next: head at first, then the next pointer of the row just
    // added, so the first row needs no special case.
    tail = reinterpret_cast<ANTimelineObjectRow**>(&row->next);
  }
  // What is left belongs to objects no longer there: their rows go without
  // reading the objects.
  for (auto& left : old) delete left.second;
  rows_ = head;
  rebuilding_ = false;
}

void ANTimelineObjectTree::ClearRows() {
  StopWorker();
  while (ANTimelineObjectRow* r = rows_) {
    // The head moves on before the row is deleted, so rows_ does not lead to a freed row while the
    // destructor runs.
    rows_ = NextRow(r);
    delete r;
  }
  dropTarget_ = dragSourceRow_ = nullptr;
}

void ANTimelineObjectTree::Detach() {
  ClearRows();
  composition_ = nullptr;
  SetContentSize(0, 0);
  Relayout();
}

void ANTimelineObjectTree::RemoveObjectRow(ANObject* object) {
  StopWorker();
  // link is the pointer that leads to the current row, either rows_ itself or the previous row's
  // next, so unlinking the first row works like any other. Content size and the windows of the
  // other rows stay as they were.
  ANTimelineRow** link = reinterpret_cast<ANTimelineRow**>(&rows_);
  for (ANTimelineRow* r = *link; r; link = &r->next, r = *link)
    if (r->Object() == object) {
      *link = r->next;
      if (r == dropTarget_) dropTarget_ = nullptr;
      delete r;
      return;
    }
}

void ANTimelineObjectTree::CollapseObjectRow(ANObject* object) {
  StopWorker();
  if (ANTimelineObjectRow* r = FindRow(object)) r->SetCollapsed(true);
  // Collapsing changes the row's height, so the scroll range must be right before the visible rows
  // are worked out from it.
  UpdateContentSize();
  RefreshVisibleRows(true);
}

void ANTimelineObjectTree::ExpandObjectRow(ANObject* object, bool alsoGroups) {
  StopWorker();
  ANTimelineObjectRow* r = FindRow(object);
  if (!r) return;
  r->SetCollapsed(false);
  if (alsoGroups) r->SetGroupsCollapsed(false);
  UpdateContentSize();
  RefreshVisibleRows(true);
}

void ANTimelineObjectTree::CollapseAll() {
  StopWorker();
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    r->SetCollapsed(true);
    r->SetGroupsCollapsed(true);
  }
  UpdateContentSize();
  RefreshVisibleRows(true);
}

void ANTimelineObjectTree::ExpandAll() {
  StopWorker();
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    r->SetCollapsed(false);
    r->SetGroupsCollapsed(false);
  }
  UpdateContentSize();
  RefreshVisibleRows(true);
}

// An empty tree counts as collapsed.
bool ANTimelineObjectTree::AreAllRowsCollapsed() const {
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (!r->IsCollapsed()) return false;
  return true;
}

// The objects own the selection; rows keep a copy of it that is brought up to date here, together
// with the copies in the effects and masks groups.
void ANTimelineObjectTree::RefreshSelection() {
  StopWorker();
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    r->SetSelected(r->Object()->isSelected != 0);
    if (r->EffectsGroup()) r->EffectsGroup()->RefreshSelection();
    if (r->MasksGroup()) r->MasksGroup()->RefreshSelection();
  }
}

// Opens the row of the edit target and, on request, the group that fits the edit mode: 1 opens the
// effects group, 4 the masks group and its selected masks. Without a composition, a target or a
// row for it nothing changes.
void ANTimelineObjectTree::RevealEditTarget(bool expandGroup) {
  if (!composition_ || !composition_->editTarget) return;
  StopWorker();
  ANTimelineObjectRow* r = FindRow(composition_->editTarget);
  if (!r) return;
  if (r->IsCollapsed()) r->SetCollapsed(false);
  if (expandGroup && composition_->editMode == 1 && r->EffectsGroup()) r->EffectsGroup()->ExpandForEditTarget();
  if (expandGroup && composition_->editMode == 4 && r->MasksGroup()) {
    r->MasksGroup()->SetCollapsed(false);
    for (ANTimelineRow* c = r->MasksGroup()->ChildRows(); c; c = c->next)
      if (c->IsSelected()) c->SetCollapsed(false);
  }
  UpdateContentSize();
  RefreshVisibleRows(true);
}

void ANTimelineObjectTree::UpdateContentSize() {
  StopWorker(INFINITE);
  // The leading 1 and the 1 per row are the separator lines that RowTop counts too: heights 20 and
  // 60 give 1 + 21 + 61 = 83. An empty tree is 1 pixel high.
  int h = 1;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) h += r->GetHeight() + 1;
  SetContentSize(0, h);
}

void ANTimelineObjectTree::ScrollToObject(ANObject* object) {
  StopWorker();
  ANTimelineObjectRow* r = FindRow(object);
  if (!r) return;
  int top = RowTop(r);
  // In edit modes 1 and 4 the view goes to the group rather than the row's header. GroupOffset
  // gives 0 for an absent or empty group, which leaves the row's own top.
  if (composition_ && composition_->editMode == 1) top += r->GroupOffset(r->EffectsGroup());
  if (composition_ && composition_->editMode == 4) top += r->GroupOffset(r->MasksGroup());
  ScrollTo(top, 0);
  RefreshVisibleRows(true);
}

// Rows touching the scrolled view get a window and are read again from their object, and rows
// outside it lose theirs. With redraw false neither layout nor repaint follows, so new windows
// have not been placed yet.
void ANTimelineObjectTree::RefreshVisibleRows(bool redraw) {
  StopWorker();
  const int bandTop = ScrollY(), bandBottom = ScrollY() + std::max(ViewHeight(), 0);
  int top = 1;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    const int h = r->GetHeight();
    // Touching the edge is not enough: at scroll position 100 a row with top 80 and height 20 ends
    // at 100 and gets no window.
    if (top + h > bandTop && top < bandBottom && Window()) {
      if (!r->Window()) {
        // Window ids count up to 60000 and then start again at kFirstRowId, so an id does not
        // identify a row for good.
        nextId_ = nextId_ >= 60000 ? UINT(kFirstRowId) : nextId_ + 1;
        r->CreateWindowIn(this, nextId_);
      }
      r->UpdateRow(false);
    } else if (r->Window() && GetCapture() != r->Window()) {
      r->DestroyRowWindow();
    }
    top += h + 1;
  }
  if (redraw && Window()) {
    Relayout();
    InvalidateRect(Window(), nullptr, TRUE);
    LogRows();
  }
}

// The lighter counterpart of RefreshVisibleRows for scrolling: only rows that come into view are
// created, placed and read. Rows that already have a window are neither moved nor updated here.
void ANTimelineObjectTree::ShowRowsInView() {
  StopWorker();
  if (!Window()) return;
  const int bandTop = ScrollY(), bandBottom = ScrollY() + std::max(ViewHeight(), 0);
  const int width = GetClientWidth();
  int top = 1;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    const int h = r->GetHeight();
    if (top + h > bandTop && top < bandBottom) {
      if (!r->Window()) {
        nextId_ = nextId_ >= 60000 ? UINT(kFirstRowId) : nextId_ + 1;
        r->CreateWindowIn(this, nextId_);
        if (HWND w = r->Window()) {
          // Content position minus scroll offset gives the place in the client area: top 140 at
          // scroll position 100 lands at 40.
          MoveWindow(w, -ScrollX(), top - bandTop, width, h, FALSE);
          r->UpdateRow(false);
        }
      }
    } else if (r->Window() && GetCapture() != r->Window()) {
      r->DestroyRowWindow();
    }
    top += h + 1;
  }
  LogRows();
}

void ANTimelineObjectTree::UpdateAllRows(bool redraw) {
  StopWorker();
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (r->Window()) r->UpdateRow(redraw);
}

void ANTimelineObjectTree::UpdateObjectRow(ANObject* object) {
  StopWorker();
  ANTimelineObjectRow* r = FindRow(object);
  if (!r) return;
  const int before = r->GetHeight();
  r->UpdateRow(true);
  // The row may gain or lose lines while it re-reads its object. Only then do the rows below it
  // move, so an unchanged height spares the new layout of the whole tree.
  if (r->GetHeight() != before) {
    UpdateContentSize();
    RefreshVisibleRows(true);
  }
}

void ANTimelineObjectTree::RepaintRows() {
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (HWND w = r->Window()) InvalidateRect(w, nullptr, FALSE);
  LogRows();
}

void ANTimelineObjectTree::LogRows() {
  // The variable is looked up once per process; setting it later has no effect on this function.
  static const bool wanted = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  if (!wanted || !Window()) return;
  std::wstring text;
  wchar_t line[400];
  // The rows' windows reach past the tree where it clips them: what shows
  // is the tree's client area.
  RECT view = {};
  GetClientRect(Window(), &view);
  // With a null target window the two corners of the rectangle are converted to screen
  // coordinates, the same space GetWindowRect uses for the rows below.
  MapWindowPoints(Window(), nullptr, reinterpret_cast<POINT*>(&view), 2);
  swprintf(line, 400, L"Timeline rows view: %ld %ld %ld %ld\n", long(view.left), long(view.top), long(view.right),
           long(view.bottom));
  text += line;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    HWND w = r->Window();
    if (!w) continue;
    RECT box = {};
    GetWindowRect(w, &box);
    ANObject* o = r->Object();
    swprintf(line, 400, L"Timeline row: %ls at %ld %ld %ld %ld, bar %ld %ld, %ls, %d ms + %d for %d ms, toggle %ld %ld\n",
             o->name, long(box.left), long(box.top), long(box.right), long(box.bottom), long(box.left + r->BarStartX()),
             long(box.left + r->BarEndX()), r->IsCollapsed() ? L"collapsed" : L"expanded", int(o->start),
             int(o->inPoint), int(o->duration), long(box.left + (r->ExpandBox().left + r->ExpandBox().right) / 2),
             long(box.top + (r->ExpandBox().top + r->ExpandBox().bottom) / 2));
    text += line;
    if (r->IsCollapsed()) continue;
    std::vector<std::pair<ANProperty*, int>> lines;
    r->CollectBandLines(&lines);
    const int base = r->BaseHeight();
    for (const auto& l : lines) {
      std::vector<ANKeyBase*> keys;
      CollectPropertyKeyList(l.first, &keys);
      for (ANKeyBase* k : keys) {
        swprintf(line, 400, L"Timeline key: %ls line %d at %ld %ld, %ls, %.0f ms\n", o->name, l.second,
                 long(box.left + r->CaptionWidth() + r->KeyToX(k)), long(box.top + l.second * base + base / 2),
                 (k->flags & AN_KEY_SELECTED) ? L"selected" : L"not selected", k->time + o->start);
        text += line;
      }
    }
  }
  LogRowLines(text, &loggedRows_);
}

void ANTimelineObjectTree::ScrollRows(int pixels) {
  const int before = ScrollY();
  ScrollBy(pixels);
  ANTimelineRubberBand& band = TimelineRubberBand();
  // The distance really scrolled is used, not the one asked for. Scrolling from 100 to 110 moves
  // the rows up by 10 pixels, and driftY falls by the same 10 so that the band stays with the
  // content.
  if (band.IsActive()) band.driftY -= ScrollY() - before;
  ShowRowsInView();
}

void ANTimelineObjectTree::OnVScroll(int code) {
  const int before = ScrollY();
  LScrollPanel::OnVScroll(code);
  ANTimelineRubberBand& band = TimelineRubberBand();
  if (band.IsActive()) band.driftY -= ScrollY() - before;
  ShowRowsInView();
}

void ANTimelineObjectTree::CollectSnapTimes(std::vector<int32_t>* times, bool all) const {
  // Without all, selected objects are left out, so that objects being dragged do not snap to their
  // own times. Both the row's copy of the selection and the object's flag are tested, since the
  // copy changes only when it is refreshed.
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (all || (!r->IsSelected() && !r->Object()->isSelected)) r->CollectSnapTimes(times);
}

void ANTimelineObjectTree::LayoutContent(int x, int y, int width, int height) { Layout(x, y, width, height); }

// Rows in view are moved and laid out at once; a single row outside it is enough to start the
// worker for the rest. The worker is stopped first because it may still be busy with the previous
// area.
void ANTimelineObjectTree::Layout(int x, int y, int width, int height) {
  StopWorker();
  int top = y + 1;
  bool offScreen = false;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    const int h = r->GetHeight();
    if (top + h < 0 || top > height) {
      offScreen = true;
    } else if (HWND w = r->Window()) {
      MoveWindow(w, x, top, width, h, TRUE);
      r->LayoutRow(width, h);
    }
    top += h + 1;
  }
  if (offScreen) {
    // The address of rows_ is passed, not its value, so the worker depends on the live list. The
    // area starts at y + 1, below the first separator line, just as top does above.
    worker_->SetArea(reinterpret_cast<ANTimelineRow* const*>(&rows_), x, y + 1, x + width, y + 1 + height);
    worker_->StartWithPriority(THREAD_PRIORITY_NORMAL);
  }
}

// Shift selects the range between currentObject and the clicked object, Ctrl toggles the clicked
// one, and a plain click on an unselected object makes it the only selected one. The parent hears
// 5001 with the step's name before the flags change, so it can still see the old state.
void ANTimelineObjectTree::SelectObjectRow(ANTimelineRow* row) {
  if (!composition_ || !row || !row->Object()) return;
  ANObject* clicked = row->Object();
  composition_->editProperty = nullptr;
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  ANObject* anchor = composition_->currentObject;
  bool anchorPresent = false;
  // currentObject is trusted as the range's start only if it is found in the composition;
  // otherwise a Shift click is handled as a Ctrl or plain click.
  for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) anchorPresent = anchorPresent || o == anchor;
  auto announce = [&](const wchar_t* step) { SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(step), 0); };
  if (shift && anchor && anchorPresent) {
    bool inside = false, announced = false;
    for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) {
      const bool edge = o == anchor || o == clicked;
      const bool in = inside || edge;
      // Each end of the range flips inside, so it works in both directions. For objects A B C D
      // with anchor B and a click on D, B switches it on, C is inside and D switches it off: B, C
      // and D are selected. When anchor and clicked are the same object nothing flips and only
      // that object is in the range.
      if (edge && anchor != clicked) inside = !inside;
      // Objects outside the range are deselected, but keep their state if Ctrl is held as well.
      const uint8_t want = in ? 1 : (ctrl ? o->isSelected : 0);
      // The step is announced once, just before the first flag that really changes; a range that
      // is already selected creates no step. currentObject stays as it is, so the next Shift click
      // starts from the same anchor.
      if (want != o->isSelected && !announced) {
        announce(L"Select objects");
        composition_->DeselectAllKeys();
        announced = true;
      }
      o->isSelected = want;
    }
  } else if (ctrl) {
    if (clicked->isSelected) {
      announce(L"Deselect object");
      composition_->DeselectAllKeys();
      clicked->isSelected = 0;
    } else {
      announce(L"Select object");
      // Asked before the clicked object is flagged, so it tells whether other objects are
      // selected. Adding to a selection ends the editing of a single target.
      if (composition_->HasSelectedObject()) {
        composition_->editTarget = nullptr;
        composition_->editMode = 0;
      }
      clicked->isSelected = 1;
    }
    composition_->currentObject = clicked;
  } else if (!clicked->isSelected) {
    announce(L"Select object");
    composition_->DeselectAllKeys();
    if (composition_->HasSelectedObject())
      for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) o->isSelected = 0;
    clicked->isSelected = 1;
    composition_->currentObject = clicked;
  } else {
    // A plain click on a selected object only deselects that one. Others stay selected, and
    // without currentObject the next Shift click has no range to extend.
    clicked->isSelected = 0;
    composition_->currentObject = nullptr;
  }
  // The rows must take over the new flags before they are repainted, and the parent is told last,
  // when data and rows agree.
  RefreshSelection();
  RepaintRows();
  SendNotifyParent(5006, this, 1, 0);
}

void ANTimelineObjectTree::UpdateBandSelection() {
  bool changed = false;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (r->Window()) changed = r->ApplyBand() || changed;
  RepaintRows();
  if (changed) SendNotifyParent(5006, this, 1, 0);
  AutoScrollBand();
}

void ANTimelineObjectTree::AutoScrollBand() {
  ANTimelineRubberBand& band = TimelineRubberBand();
  if (!band.IsActive() || !Window()) {
    KillTimer(Window(), kBandTimer);
    return;
  }
  // The band's position is kept in screen coordinates. While the pointer is above or below the
  // view, the rows scroll 10 pixels and a 50 ms timer calls this method again through DialogProc;
  // back inside the view, the timer ends.
  POINT p = band.current;
  ScreenToClient(Window(), &p);
  int step = 0;
  if (p.y < 0) step = -10;
  if (p.y > ViewHeight()) step = 10;
  if (!step) {
    KillTimer(Window(), kBandTimer);
    return;
  }
  ScrollRows(step);
  SetTimer(Window(), kBandTimer, 50, nullptr);
}

// Drags.

void ANTimelineObjectTree::StartRowDrag(ANObject* object) {
  if (!composition_) return;
  ANTimelineDragPayload payload;
  int kind = kDragParent;
  // A given object is dragged to choose its parent; a null object means that all selected objects
  // are dragged to a new place in the order.
  if (object) {
    payload.object = object;
  } else {
    for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject())
      if (o->isSelected) payload.objects.push_back(o);
    if (payload.objects.empty()) return;
    kind = kDragObjects;
  }
  OnDragEnter(kind, payload);
  // With the capture, mouse moves and the button release reach DialogProc even outside the tree,
  // so the drag can be ended from there.
  if (Window()) SetCapture(Window());
}

void ANTimelineObjectTree::StartItemsDrag(ANTimelineRow* group, int kind) {
  // The group must be of the type that matches kind, because the casts below are made from kind
  // alone.
  if (!group || !group->Object() || (kind != kDragEffects && kind != kDragMasks)) return;
  ANTimelineDragPayload payload;
  payload.object = group->Object();
  for (ANTimelineRow* c = static_cast<ANTimelineGroupRow*>(group)->ChildRows(); c; c = c->next) {
    if (!c->IsSelected()) continue;
    if (kind == kDragEffects)
      payload.nodes.push_back(static_cast<ANTimelineEffectRow*>(c)->Effect());
    else
      payload.nodes.push_back(static_cast<ANTimelineMaskRow*>(c)->Mask());
  }
  if (payload.nodes.empty()) return;
  OnDragEnter(kind, payload);
  if (Window()) SetCapture(Window());
}

void ANTimelineObjectTree::OnDragEnter(int kind, const ANTimelineDragPayload& payload) {
  // A kind that is not accepted leaves the tree without a drag, and the mouse handlers then ignore
  // it.
  dragKind_ = AcceptsDragKind(kind) ? kind : kDragNone;
  payload_ = payload;
  dropTarget_ = dragSourceRow_ = nullptr;
  if (kind == kDragEffects || kind == kDragMasks) {
    dragSourceRow_ = FindRow(payload.object);
    dragSourceTop_ = dragSourceRow_ ? RowTop(dragSourceRow_) - 1 : 0;
  }
}

// Each row's slot is its separator line plus its height, starting at content position 0. With
// heights 20 and 60 the slots are 0 to 20 and 21 to 81; position 5 is the upper half of the first
// row, 15 its lower half. Outside the rows the result is the first row with above set, or the last
// one without it, unless noneOutside asks for null.
ANTimelineObjectRow* ANTimelineObjectTree::RowAtY(int y, bool* above, bool noneOutside) const {
  *above = false;
  const int content = y + ScrollY();
  int top = 0;
  ANTimelineObjectRow* last = nullptr;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r)) {
    const int h = r->GetHeight() + 1;
    if (content < top) break;
    if (content < top + h) {
      *above = content < top + h / 2;
      return r;
    }
    top += h;
    last = r;
  }
  if (!rows_ || noneOutside) return nullptr;
  if (content < 0) {
    *above = true;
    return rows_;
  }
  *above = false;
  return last;
}

namespace {

// Gives the group only when its items can be seen: the row and the group must be expanded and the
// offset not 0, which stands for an absent or empty group.
ANTimelineGroupRow* SourceGroup(ANTimelineObjectRow* row, int kind) {
  if (!row || row->IsCollapsed()) return nullptr;
  ANTimelineGroupRow* group = kind == kDragEffects ? static_cast<ANTimelineGroupRow*>(row->EffectsGroup())
                                                   : static_cast<ANTimelineGroupRow*>(row->MasksGroup());
  return group && !group->IsCollapsed() && row->GroupOffset(group) ? group : nullptr;
}

}  // namespace

void ANTimelineObjectTree::UpdateDropTarget(int y) {
  if (dragKind_ == kDragObjects) {
    bool above = false;
    ANTimelineObjectRow* target = RowAtY(y, &above, false);
    // Selected rows are the ones being dragged, so none of them can be the place to drop on.
    if (target && target->IsSelected()) target = nullptr;
    dropTarget_ = target;
    dropAbove_ = above;
    if (Window()) InvalidateRect(Window(), nullptr, TRUE);
    return;
  }
  if (dragKind_ == kDragEffects || dragKind_ == kDragMasks) {
    // Effects and masks are only reordered within the object they come from, so the search is
    // limited to the source row's group.
    ANTimelineGroupRow* group = SourceGroup(dragSourceRow_, dragKind_);
    if (!group) return;
    group->ClearDropMarkers();
    bool above = false;
    const int inGroup = y + ScrollY() - dragSourceTop_ - dragSourceRow_->GroupOffset(group);
    ANPropertyOwnerRow* child = group->ChildAtY(inGroup, &above);
    if (child && !child->IsSelected()) child->SetDropMarker(above ? -1 : 1);
  }
}

bool ANTimelineObjectTree::OnDrop(int kind, const ANTimelineDragPayload& payload, int y) {
  // Every drop first clears the drag and its markers.
  const int sourceTop = dragSourceTop_;
  // The row is looked up again from the payload's object, and its top is measured anew, because
  // rows may have changed since the drag began.
  ANTimelineObjectRow* sourceRow = kind == kDragEffects || kind == kDragMasks ? FindRow(payload.object) : nullptr;
  if (sourceRow && sourceRow != dragSourceRow_) {
    dragSourceRow_ = sourceRow;
  }
  const int rowTop = sourceRow ? RowTop(sourceRow) - 1 : sourceTop;
  dragKind_ = kDragNone;
  dropTarget_ = nullptr;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    for (ANTimelineGroupRow* g : {static_cast<ANTimelineGroupRow*>(r->EffectsGroup()),
                                  static_cast<ANTimelineGroupRow*>(r->MasksGroup())})
      if (g) g->ClearDropMarkers();
  if (Window()) InvalidateRect(Window(), nullptr, TRUE);
  if (!composition_ || !AcceptsDragKind(kind)) return false;
  switch (kind) {
    case kDragObjects: {
      bool above = false;
      ANTimelineObjectRow* target = RowAtY(y, &above, false);
      if (!target || target->IsSelected() || payload.objects.empty()) return false;
      SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Change objects order"), 0);
      // MoveNodesBeside works on plain nodes and may change the first one, so it gets a local head
      // that is written back as the composition's first object.
      std::vector<ANNode*> dragged(payload.objects.begin(), payload.objects.end());
      ANNode* head = composition_->objects;
      const bool moved = MoveNodesBeside(&head, dragged, target->Object(), above);
      composition_->objects = static_cast<ANObject*>(head);
      SendNotifyParent(5006, this, 0, 0);
      return moved;
    }
    case kDragEffects:
    case kDragMasks: {
      ANTimelineGroupRow* group = SourceGroup(sourceRow, kind);
      if (!group) return false;
      bool above = false;
      const int inGroup = y + ScrollY() - rowTop - sourceRow->GroupOffset(group);
      ANPropertyOwnerRow* target = group->ChildAtY(inGroup, &above);
      if (!target || target->IsSelected()) return false;
      ANNode* targetNode = kind == kDragEffects ? static_cast<ANNode*>(static_cast<ANTimelineEffectRow*>(target)->Effect())
                                                : static_cast<ANNode*>(static_cast<ANTimelineMaskRow*>(target)->Mask());
      ANPropertyContainer* list =
          kind == kDragEffects ? static_cast<ANPropertyContainer*>(static_cast<ANTimelineEffectsGroup*>(group)->List())
                               : static_cast<ANPropertyContainer*>(static_cast<ANTimelineMasksGroup*>(group)->List());
      if (!list) return false;
      SendNotifyParent(5001, this,
                       reinterpret_cast<WPARAM>(kind == kDragEffects ? L"Change effects order" : L"Change masks order"),
                       0);
      const bool moved = MoveNodesBeside(&list->children, payload.nodes, targetNode, above);
      SendNotifyParent(5003, this, reinterpret_cast<WPARAM>(payload.object), 0);
      return moved;
    }
    case kDragParent: {
      if (!payload.object) return false;
      bool above = false;
      // Outside the rows the target is null here, not the nearest row, so dropping there takes the
      // parent away. Dropping on the parent the object already has changes nothing and creates no
      // step.
      ANTimelineObjectRow* row = RowAtY(y, &above, true);
      ANObject* parent = row ? row->Object() : nullptr;
      ANTransform* own = payload.object->GetTransform();
      ANTransform* target = parent ? parent->GetTransform() : nullptr;
      if (!own || own->parent == target) return false;
      SendNotifyParent(5001, this, reinterpret_cast<WPARAM>(L"Assign parent object"), 0);
      own->SetParent(target, composition_->currentTime);
      SendNotifyParent(5006, this, 0, 0);
      return own->parent == target;
    }
    default: return false;
  }
}

void ANTimelineObjectTree::EndDrag(bool drop, int y) {
  if (dragKind_ == kDragNone) return;
  // ReleaseCapture sends WM_CAPTURECHANGED at once, and its handler enters EndDrag again with drop
  // false, which clears dragKind_. The copies taken here let the outer call still carry out the
  // drop.
  const int kind = dragKind_;
  const ANTimelineDragPayload payload = payload_;
  if (GetCapture() == Window()) ReleaseCapture();
  if (drop) {
    OnDrop(kind, payload, y);
  } else {
    dragKind_ = kDragNone;
    dropTarget_ = nullptr;
    if (Window()) InvalidateRect(Window(), nullptr, TRUE);
  }
}

// State.

bool ANTimelineObjectTree::SaveRowRecords(LSdfWriter& writer) const {
  // One group 4 per row is written in list order. No object is named at this level, so LoadState
  // matches the records by position. The first failed write ends the saving with false.
  if (!writer.BeginGroup(107)) return false;
  for (ANTimelineObjectRow* r = rows_; r; r = NextRow(r))
    if (!writer.BeginGroup(4) || !r->SaveRowState(writer) || !writer.EndChunk()) return false;
  return writer.EndChunk();
}

void ANTimelineObjectTree::LoadState(LSdfChunk& chunk) {
  // The rows are brought in line with the objects first, since the records are given out by
  // position. With three rows and two records, the third row keeps the state it has.
  if (composition_) SetComposition(composition_);
  int32_t scroll = -1;
  if (chunk.type == L_SDF_GROUP && chunk.reader) {
    for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next()) {
      if (it.chunk.tag == 108) {
        if (!it.chunk.ReadInt32(&scroll)) scroll = -1;
        continue;
      }
      if (it.chunk.tag != 107 || it.chunk.type != L_SDF_GROUP) continue;
      ANTimelineObjectRow* row = rows_;
      for (LSdfChildIterator record(*chunk.reader, it.chunk); record.IsValid(); record.Next()) {
        if (record.chunk.tag != 4 || record.chunk.type != L_SDF_GROUP) continue;
        if (!row) continue;  // surplus records are skipped
        for (LSdfChildIterator part(*chunk.reader, record.chunk); part.IsValid(); part.Next())
          row->LoadRowChunk(part.chunk);
        row = NextRow(row);
      }
    }
  }
  // Restored rows may have other heights, so the content size must be known before the saved
  // scroll position is applied; -1 means none was read.
  UpdateContentSize();
  if (scroll >= 0) ScrollTo(scroll, 0);
  RefreshVisibleRows(true);
}

// Messages.

void ANTimelineObjectTree::Paint(HDC dc) {
  RECT client = {};
  GetClientRect(Window(), &client);
  const int w = client.right, h = client.bottom;
  Fill(dc, 0, 0, w, h, RGB(64, 64, 64));
  if (!rows_) {
    const wchar_t* text =
        rebuilding_ ? L"Loading composition..."
                    : L"The composition is empty.\nClick Load Media, New Object or Add Text on the toolbar.";
    // Without a composition only the grey background is shown, with no text.
    if (!composition_) return;
    RECT box = {0, DlgUnitsToPixelsY(Window(), 4), w, h};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, text, -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    return;
  }
  // Painting walks the same slots as RowAtY, shifted by the scroll offset: a black separator line
  // first, then the row's height.
  int y = -ScrollY();
  for (ANTimelineObjectRow* r = rows_; r && y < h; r = NextRow(r)) {
    const int rowHeight = r->GetHeight();
    if (y + rowHeight + 1 >= 0) {
      Fill(dc, 0, y, w, y + 1, RGB(0, 0, 0));
      if (dragKind_ == kDragObjects && r == dropTarget_) {
        const int line = dropAbove_ ? y : y + rowHeight + 1;
        Fill(dc, 0, line, w, line + 1, RGB(255, 0, 0));
      }
    }
    y += rowHeight + 1;
  }
  Fill(dc, 0, y, w, y + 2, RGB(0, 0, 0));
}

INT_PTR ANTimelineObjectTree::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Paint fills the whole client area itself, so erasing it before would only add flicker.
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Window(), &ps);
      if (dc) Paint(dc);
      EndPaint(Window(), &ps);
      LogRows();
      return TRUE;
    }
    case WM_SIZE: {
      const INT_PTR r = LScrollPanel::DialogProc(message, wParam, lParam);
      RefreshVisibleRows(true);
      return r;
    }
    case WM_MOUSEWHEEL:
      // One notch away from the user is a delta of 120 and gives -3 base heights: with a base
      // height of 20 the rows scroll up by 60 pixels.
      ScrollRows(-GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3 * metrics_.BaseHeight());
      return TRUE;
    case WM_TIMER:
      if (wParam == kBandTimer) {
        // The timer is stopped first; AutoScrollBand sets it again only while the pointer is still
        // outside the view.
        KillTimer(Window(), kBandTimer);
        AutoScrollBand();
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      if (dragKind_ != kDragNone) {
        UpdateDropTarget(GET_Y_LPARAM(lParam));
        return TRUE;
      }
      break;
    case WM_LBUTTONUP:
      if (dragKind_ != kDragNone) {
        EndDrag(true, GET_Y_LPARAM(lParam));
        return TRUE;
      }
      break;
    case WM_CAPTURECHANGED:
      // lParam is the window that takes the capture. If it is not the tree, the drag is cancelled
      // without a drop.
      if (dragKind_ != kDragNone && HWND(lParam) != Window()) EndDrag(false, 0);
      break;
    default: break;
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

void ANTimelineObjectTree::OnNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  // Without a composition there are no rows to act on, so each code goes to the parent unchanged.
  if (!composition_) {
    SendNotifyParent(code, this, wParam, lParam);
    return;
  }
  switch (code) {
    case 300:
      if (wParam && lParam) SendNotifyParent(5004, this, wParam, 0);
      return;
    case 301: CollapseAll(); return;
    case 302: ExpandAll(); return;
    case ANTimelineRow::kRowToggled:
      // Expanding or collapsing changes the height, so the tree is measured and laid out before
      // the parent hears of it.
      UpdateContentSize();
      RefreshVisibleRows(true);
      SendNotifyParent(lParam ? 5023 : 5014, this, wParam, lParam);
      return;
    case ANTimelineRow::kRequestSelect: SelectObjectRow(reinterpret_cast<ANTimelineRow*>(wParam)); return;
    case ANTimelineRow::kStartDrag:
      // wParam holds the group for an item drag, with the kind in lParam. Without a group, lParam
      // is the object to give a parent, or null to move the selected objects.
      if (wParam)
        StartItemsDrag(reinterpret_cast<ANTimelineRow*>(wParam), int(lParam));
      else
        StartRowDrag(reinterpret_cast<ANObject*>(lParam));
      return;
    case ANTimelineRow::kBandMoved: UpdateBandSelection(); return;
    case ANTimelineRow::kBandEnded:
      KillTimer(Window(), kBandTimer);
      RepaintRows();
      // The rows logged last are where the band left them: a check takes
      // the keys' places from there.
      if (_wgetenv(L"KESTROVA_LOG_LAYOUT")) LogText(L"Timeline band ended");
      return;
    case 5005:
      RepaintRows();
      SendNotifyParent(code, this, wParam, lParam);
      return;
    default: SendNotifyParent(code, this, wParam, lParam); return;
  }
}
