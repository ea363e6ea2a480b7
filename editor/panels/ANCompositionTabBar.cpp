/*
 * Lets the user switch, add, copy, remove and configure a project's compositions from a combo box
 * and four buttons, above a tree of the active composition's objects. Button and menu commands
 * enter through OnCommand; tree messages enter through DialogProc, and OnTreeNotify handles them
 * or passes them to the parent window. Adding, copying, removing and switching share one order:
 * announce the undo step with code 5001, change the project, then send 5009. Drops on the tree
 * either give objects a new parent or send file paths to the parent window. The combo rows hold
 * raw item pointers, so the list is refilled after changes.
 */
#include "panels/ANCompositionTabBar.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "gen/LLog.h"
#include "image/LImage.h"
#include "model/ANClipboard.h"
#include "model/ANProject.h"
#include "panels/ANCompositionProperties.h"
#include "panels/ANFootageDrag.h"
#include "panels/ANMediaThumbnails.h"
#include "panels/ANObjectMenus.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LIcons.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

// The buttons show pictures (RCDATA, 1.3 lines square) and no caption (a
// themed button would draw a caption beside the picture); the tips name
// them.
struct TabBarButton {
  // Control id of the button, used to create it and later to find it again for its tip.
  UINT id;
  int picture;
  const wchar_t* tip;
};
// A row's index here is also its index in pictures_, so that array must have room for as many
// icons as this table has rows.
const TabBarButton kButtons[] = {
    {kTabBarSettings, 364, L"Composition settings"},
    {kTabBarNew, 363, L"New composition (Ctrl+N)"},
    {kTabBarCopy, 356, L"Make a copy of the composition"},
    {kTabBarDelete, 357, L"Delete the composition"},
};

// Tests the node itself and does not descend into children. The type is checked before the cast
// because the clipboard passes generic nodes, and null simply counts as no use.
bool ObjectUsesComposition(ANNode* node, const ANComposition* composition) {
  if (!node || node->type != AN_TYPE_OBJECT_COMPOSITION) return false;
  return static_cast<ANObjectComposition*>(node)->composition == composition;
}

void AddTip(HWND tips, HWND owner, HWND control, const wchar_t* text) {
  if (!tips || !control) return;
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the tooltip
  // control watch that window's mouse messages itself, so no relaying is needed here.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(control);
  info.lpszText = const_cast<wchar_t*>(text);
  SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace

// Leaves out empty when nothing speaks against the removal, which DeleteComposition takes as "do
// not ask". For the name Intro with 1 composition and 3 clipboard items the text is "Intro is used
// in:", "1 composition.", "3 clipboard items." and the question, on separate lines. Uses take
// precedence over the "not empty" wording. outUnits must be at least 1, since the first unit is
// written unconditionally.
void CompositionRemovalQuestion(const wchar_t* name, int compositions, int clipboardItems, bool hasObjects,
                                wchar_t* out, size_t outUnits) {
  out[0] = 0;
  if (compositions || clipboardItems) {
    std::wstring text;
    wchar_t line[400];
    swprintf(line, 400, L"%ls is used in:\n", name);
    text += line;
    if (compositions > 0) {
      swprintf(line, 400, L"%d %ls.\n", compositions, compositions == 1 ? L"composition" : L"compositions");
      text += line;
    }
    if (clipboardItems > 0) {
      swprintf(line, 400, L"%d %ls.\n", clipboardItems, clipboardItems == 1 ? L"clipboard item" : L"clipboard items");
      text += line;
    }
    text += L"Are you sure you want to remove it from the project?";
    wcsncpy(out, text.c_str(), outUnits - 1);
    // wcsncpy writes no terminator when the text fills the buffer, so the last unit is set by
    // hand.
    out[outUnits - 1] = 0;
  } else if (hasObjects) {
    swprintf(out, outUnits, L"The %ls is not empty.\nAre you sure you want to remove it from the project?", name);
  }
}

// Object ids go to the tree as a change of parent; the other two kinds are both read as footage
// paths in OnDrop.
bool ANTabBarDropTarget::AcceptsFormat(CLIPFORMAT format) {
  return format == kObjectsDragKind || format == kPathSlotsDragKind || format == GetFootageClipboardFormat();
}

bool ANTabBarDropTarget::AcceptsForeignBlock(CLIPFORMAT format, const uint8_t* bytes, size_t size) {
  // Object ids mean something only inside this program; path slots are
  // taken from anywhere once their layout holds.
  if (format == kObjectsDragKind) return false;
  // The paths are parsed just to prove the layout and then discarded; OnDrop parses the block
  // again.
  LStringArray paths;
  return ReadFootageDragData(bytes, size, &paths);
}

// Within 20 pixels of the top or bottom edge the tree scrolls by 50 per call, provided there is
// content left in that direction. Otherwise the row under the pointer is highlighted, so at scroll
// position 0 the topmost 20 pixels still work as a target.
bool ANTabBarDropTarget::OnDragOver(int x, int y) {
  ANObjectsTree& tree = bar_->tree_;
  const POINT p = bar_->TreePoint(x, y);
  if (p.y < 20 && tree.ScrollY() > 0) {
    tree.SetVertScrollPos(tree.ScrollY() - 50);
  } else if (p.y > tree.height - 20 && tree.ScrollY() + tree.PageHeight() < tree.ContentHeight()) {
    tree.SetVertScrollPos(tree.ScrollY() + 50);
  } else {
    tree.HighlightRow(p.y);
  }
  return true;
}

void ANTabBarDropTarget::OnDragLeave() { bar_->tree_.HighlightRow(-1); }

void ANTabBarDropTarget::OnDrop(CLIPFORMAT format, const LDroppedData& data, int x, int y) {
  ANObjectsTree& tree = bar_->tree_;
  // Clears the drop highlight first, so that the early returns below cannot leave it behind.
  tree.HighlightRow(-1);
  if (format == kObjectsDragKind) {
    std::vector<uint32_t> ids;
    ANComposition* active = bar_->project_->active;
    // Ids are resolved against the active composition, so a drop that did not start in this
    // program, or one without an active composition, is ignored.
    if (!data.local || !active || !ReadObjectsDragData(data.bytes, data.size, &ids)) return;
    std::vector<ANObject*> objects;
    // Turns ids back into objects in the order of the dragged ids. An id with no match in the
    // active composition is skipped, and if none match there is no change of parent.
    for (uint32_t id : ids)
      for (ANObject* o = active->objects; o; o = o->NextObject())
        if (o->objectId == id) objects.push_back(o);
    if (!objects.empty()) tree.AssignParent(bar_->TreePoint(x, y), objects.data(), int(objects.size()));
    return;
  }
  LStringArray paths;
  if (!ReadFootageDragData(data.bytes, data.size, &paths)) return;
  // SendMessageW returns after the receiver has handled the path, so the pointer into the local
  // array stays valid for the whole call. A receiver that needs the path later must copy it.
  for (int i = 0; i < paths.count; ++i)
    SendMessageW(GetParent(bar_->Window()), LWM_NOTIFY_BASE + 5036, reinterpret_cast<WPARAM>(paths.items[i]), 0);
}

ANCompositionTabBar::ANCompositionTabBar(ANProject* project, ANClipboard* clipboard, ANMediaCache* cache)
    : LScrollPanel(false), project_(project), clipboard_(clipboard), cache_(cache), tree_(project, cache) {}

// The font and icons are deleted here because WM_SETFONT and BM_SETIMAGE do not hand ownership to
// the controls. The record list is unlinked by reading next before the delete.
ANCompositionTabBar::~ANCompositionTabBar() {
  while (hidden_) {
    HiddenRecord* next = hidden_->next;
    delete hidden_;
    hidden_ = next;
  }
  if (boxFont_) DeleteObject(boxFont_);
  for (HICON icon : pictures_)
    if (icon) DestroyIcon(icon);
}

void ANCompositionTabBar::OnInitDialog() {
  HWND window = Window();
  HWND box = CreateChildControl(this, WC_COMBOBOXW, L"", kTabBarBox,
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0);
  // A negative height asks for the character height instead of the cell height, here one dialog
  // line.
  boxFont_ = CreateFontW(-LinesToPixelsY(window, 1.0f), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                         CLEARTYPE_QUALITY, 0, L"MS Shell Dlg 2");
  if (box && boxFont_) SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(boxFont_), FALSE);
  const int pictureSize = LinesToPixelsY(window, 1.3f);
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    const TabBarButton& b = kButtons[i];
    HWND button = CreateChildControl(this, WC_BUTTONW, L"", b.id,
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_ICON, 0);
    // The icon is stored even if the button could not be created, so the destructor still frees
    // it.
    pictures_[i] = LoadPictureIcon(b.picture, pictureSize);
    if (button) SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(pictures_[i]));
  }
  CreateChildControl(this, kCustomWindowClass, L"", kTabBarTree, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0);
  tree_.Attach(this, kTabBarTree);
  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, window,
                              nullptr, nullptr, nullptr);
  *TooltipSlot() = tips;
  AddTip(tips, window, box, L"Active composition (Ctrl+Tab to switch)");
  for (const TabBarButton& b : kButtons) AddTip(tips, window, Item(b.id), b.tip);
  tooltipsMade_ = true;
  drag_.SetOwner(this);
  drag_.SetOwnerWindow(window);
  // A failed registration is logged and otherwise ignored; the panel works on without drops.
  if (!drop_.RegisterOnControl(this, kTabBarTree)) LogText(L"The objects tree takes no drops");
  FillCompositionList();
}

// Detaches the drop target and the drag source while the window still exists, and stops timer
// 1001, which DialogProc would otherwise answer by calling into the tree.
void ANCompositionTabBar::OnDestroy() {
  drop_.Unregister();
  drag_.ResetOwner();
  KillTimer(Window(), 1001);
}

POINT ANCompositionTabBar::TreePoint(int x, int y) const {
  // Drop points come in the tree's own client coordinates (the target is
  // registered on the tree's window).
  return POINT{x, y};
}

// Places the buttons from right to left and gives the box what remains. With x = 0, width = 400, e
// = 2 and f = 30, Delete lands at 368, Copy at 336, New at 304 and Settings at 272; the box then
// starts at 2 and is 268 wide.
void ANCompositionTabBar::LayoutContent(int x, int y, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int e = CharsToPixelsX(window, 0.25f);
  const int f = CharsToPixelsX(window, 3.75f);
  HWND box = Item(kTabBarBox);
  RECT boxRect = {};
  if (box) GetWindowRect(box, &boxRect);
  // The box's own height sets the height of the button row; 1.6 lines stands in when there is no
  // box or it measures zero.
  const int boxHeight = boxRect.bottom - boxRect.top > 0 ? boxRect.bottom - boxRect.top : LinesToPixelsY(window, 1.6f);
  const int buttonHeight = boxHeight + e;
  int right = x + width - e;
  const UINT order[] = {kTabBarDelete, kTabBarCopy, kTabBarNew, kTabBarSettings};
  for (UINT id : order) {
    right -= f;
    if (HWND b = Item(id)) MoveWindow(b, right, y + e, f, buttonHeight, TRUE);
    right -= e;
  }
  // For a drop-down combo box the window height includes the opened list, so 200 pixels are added
  // for it; the closed part keeps its height.
  if (box) MoveWindow(box, x + e, y + 2 * e, std::max(right - (x + e), 10), boxHeight + 200, TRUE);
  const int treeTop = y + e + buttonHeight + e;
  if (HWND tree = Item(kTabBarTree)) MoveWindow(tree, x, treeTop, width, std::max(height - treeTop, 0), TRUE);
  FillCompositionList();
}

// Rebuilds the box in project order, with the item pointer as row data, and selects the active
// composition. If that is not among the rows, they are replaced by one placeholder row. Copy and
// Delete are enabled just while something is active.
void ANCompositionTabBar::FillCompositionList() {
  HWND box = Item(kTabBarBox);
  if (!box) return;
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  int selected = -1;
  for (ANMediaItem* item = project_->items; item; item = item->NextItem()) {
    if (item->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    const LRESULT index = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item->name));
    // CB_ADDSTRING reports errors as negative values; such a row has no index to attach data to.
    if (index < 0) continue;
    SendMessageW(box, CB_SETITEMDATA, WPARAM(index), reinterpret_cast<LPARAM>(item));
    if (item == project_->active) selected = int(index);
  }
  if (selected < 0) {
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    // This row gets no item data, so ActivateSelectedComposition reads null from it and does
    // nothing.
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"No active composition"));
    selected = 0;
  }
  SendMessageW(box, CB_SETCURSEL, WPARAM(selected), 0);
  if (HWND remove = Item(kTabBarDelete)) EnableWindow(remove, project_->active != nullptr);
  if (HWND copy = Item(kTabBarCopy)) EnableWindow(copy, project_->active != nullptr);
}

// Pass refill when names, items or the active composition changed; without it the box keeps its
// rows and just the tree is updated.
void ANCompositionTabBar::Refresh(bool refill) {
  if (refill) FillCompositionList();
  tree_.UpdateScrollBars();
  InvalidateWindow(&tree_);
}

void ANCompositionTabBar::HideControls(bool hide) {
  for (UINT id : {kTabBarBox, kTabBarSettings, kTabBarNew, kTabBarCopy, kTabBarDelete, kTabBarTree})
    if (HWND item = Item(id)) ShowWindow(item, hide ? SW_HIDE : SW_SHOW);
}

// Updates the object's record or adds one at the head of the list, so an object has at most one
// record. If the allocation fails the request is dropped and PropertiesHidden keeps answering
// false.
void ANCompositionTabBar::SetPropertiesHidden(ANObject* object, bool hidden) {
  for (HiddenRecord* r = hidden_; r; r = r->next)
    if (r->object == object) {
      r->hidden = hidden;
      return;
    }
  HiddenRecord* record = new (std::nothrow) HiddenRecord{hidden_, object, hidden};
  if (record) hidden_ = record;
}

// An object without a record counts as shown.
bool ANCompositionTabBar::PropertiesHidden(ANObject* object) const {
  for (HiddenRecord* r = hidden_; r; r = r->next)
    if (r->object == object) return r->hidden;
  return false;
}

// Returns false just when the allocation fails; a cancelled dialog returns true. The new
// composition belongs to this method until AppendItem, which is why cancelling deletes it.
bool ANCompositionTabBar::NewComposition(bool withoutDialog) {
  wchar_t name[260];
  project_->MakeCompositionName(name);
  ANComposition* made = new (std::nothrow) ANComposition(name, 30000, 16, 9, 30.0);
  if (!made) return false;
  if (project_->active) made->onionSkin = project_->active->onionSkin;
  if (!withoutDialog && !RunNewCompositionProperties(GetParent(Window()), made)) {
    delete made;
    LogText(L"New composition cancelled");
    return true;
  }
  // The dialog may have changed the name, so it is read back from the composition for the log
  // line.
  swprintf(name, 260, L"%ls", made->name);
  NotifyText(5001, L"Add new composition");
  project_->AppendItem(made);
  project_->SetActiveComposition(made);
  LogTextWithSuffix(L"Composition added: ", name);
  Notify(5009, 0);
  return true;
}

namespace {

// A composition of more objects than this is copied or opened under a
// progress window, whose Cancel leaves the project as it was.
constexpr int kProgressObjectCount = 10;

int CountObjects(const ANComposition* composition) {
  int count = 0;
  for (ANObject* o = composition->objects; o; o = o->NextObject()) ++count;
  return count;
}

// Opens the progress window with its two lines and pumps it once: false
// when the user cancelled (or the window could not open).
bool OpenProgress(std::unique_ptr<LScopedProgressDialog>* progress, HWND owner, const wchar_t* line0,
                  const wchar_t* line1) {
  progress->reset(new (std::nothrow) LScopedProgressDialog(owner, line0));
  if (!*progress) return false;
  LCancelCheck& check = **progress;
  check.SetText(line0, 0);
  check.SetText(line1, 1);
  return !check.IsCancelled();
}

}  // namespace

void ANCompositionTabBar::ShowCompositionProperties(int page) {
  ANComposition* active = project_->active;
  if (!active) return;
  // The sheet announces its own undo step, so none is sent here. On OK the list is refilled
  // because the name may have changed.
  if (!RunCompositionProperties(GetParent(Window()), active, page)) return;
  LogTextWithSuffix(L"Composition Properties applied: ", active->name);
  FillCompositionList();
  Notify(5006, 0);
}

void ANCompositionTabBar::CopyComposition() {
  ANComposition* active = project_->active;
  if (!active) return;
  std::unique_ptr<LScopedProgressDialog> progress;
  // The limit is exclusive: 10 objects are copied without a window, 11 open one.
  if (CountObjects(active) > kProgressObjectCount &&
      !OpenProgress(&progress, Window(), L"Making a copy of the composition...", L"Adding objects")) {
    LogText(L"Composition copy cancelled");
    return;
  }
  std::unique_ptr<ANComposition> clone(new (std::nothrow) ANComposition(*active));
  if (!clone) return;
  wchar_t name[260];
  project_->MakeCompositionName(name);
  clone->SetName(name);
  // Last chance to cancel: nothing in the project has changed yet, and returning here destroys the
  // clone through its unique_ptr.
  if (progress && static_cast<LCancelCheck&>(*progress).IsCancelled()) {
    LogText(L"Composition copy cancelled");
    return;
  }
  NotifyText(5001, L"Add a composition copy");
  project_->AppendItem(clone.get());
  // release() comes after AppendItem, so from here on the unique_ptr no longer deletes a
  // composition that the project lists.
  project_->SetActiveComposition(clone.release());
  LogTextWithSuffix(L"Composition copied: ", name);
  Notify(5009, 0);
}

// Counts the uses, asks if needed, removes the active composition and activates a neighbour.
// declined_ is cleared at the start and set if the user says no; code 5056 goes out with 0 before
// the question and with 1 after a refusal.
void ANCompositionTabBar::DeleteComposition() {
  ANComposition* c = project_->active;
  if (!c) return;
  declined_ = false;
  Notify(5056, 0);
  int n = 0;
  for (ANMediaItem* item = project_->items; item; item = item->NextItem()) {
    if (item->type != AN_TYPE_MEDIA_COMPOSITION || item == c) continue;
    for (ANObject* o = static_cast<ANComposition*>(item)->objects; o; o = o->NextObject())
      if (ObjectUsesComposition(o, c)) {
        ++n;
        // Counts compositions, not objects: one that uses c three times adds 1.
        break;
      }
  }
  int m = 0;
  for (ANClipboardEntry* e = clipboard_ ? clipboard_->entries : nullptr; e; e = e->next)
    if (ObjectUsesComposition(e->node, c)) ++m;
  wchar_t question[1200];
  CompositionRemovalQuestion(c->name, n, m, c->objects != nullptr, question, 1200);
  // An empty question means unused and without objects, so the removal goes ahead unasked.
  if (question[0] && !AskTwoChoices(L"Remove", L"No", Window(), question, L"Remove composition?")) {
    declined_ = true;
    Notify(5056, 1);
    return;
  }
  Notify(5053, 0);
  // Finds the nearest composition before c while c is still in the list to mark the place. With A,
  // B, C, removing B activates A. Removing A finds no predecessor, so the search after the removal
  // takes the first one left, B. With none left, null is made active.
  ANMediaItem* predecessor = nullptr;
  for (ANMediaItem* item = project_->items; item && item != c; item = item->NextItem())
    if (item->type == AN_TYPE_MEDIA_COMPOSITION) predecessor = item;
  NotifyText(5001, L"Remove composition");
  if (clipboard_) clipboard_->RemoveReferencesTo(c);
  // The name is copied because the log line comes after RemoveItem, when c should no longer be
  // read.
  wchar_t name[260];
  wcscpy(name, c->name);
  project_->RemoveItem(c);
  ANMediaItem* next = predecessor;
  if (!next)
    for (ANMediaItem* item = project_->items; item && !next; item = item->NextItem())
      if (item->type == AN_TYPE_MEDIA_COMPOSITION) next = item;
  project_->SetActiveComposition(next);
  LogTextWithSuffix(L"Composition removed: ", name);
  Notify(5009, 0);
}

void ANCompositionTabBar::ActivateSelectedComposition() {
  HWND box = Item(kTabBarBox);
  const LRESULT index = box ? SendMessageW(box, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (index == CB_ERR) return;
  ANMediaItem* item = reinterpret_cast<ANMediaItem*>(SendMessageW(box, CB_GETITEMDATA, WPARAM(index), 0));
  // Contains is asked before the item's fields are read, because a row may hold a pointer to an
  // item that has left the project.
  if (!item || item == project_->active || !project_->Contains(item)) return;
  std::unique_ptr<LScopedProgressDialog> progress;
  if (item->type == AN_TYPE_MEDIA_COMPOSITION &&
      CountObjects(static_cast<ANComposition*>(item)) > kProgressObjectCount) {
    wchar_t line[300];
    swprintf(line, 300, L"Opening %ls", item->name);
    if (!OpenProgress(&progress, Window(), line, L"Loading objects")) {
      LogText(L"Composition activation cancelled");
      // The box already shows the user's new choice; refilling puts the selection back on the
      // active composition.
      FillCompositionList();
      return;
    }
  }
  NotifyText(5001, L"Change active composition");
  project_->SetActiveComposition(item);
  Notify(5009, 0);
}

void ANCompositionTabBar::ShowObjectMenu(ANObject* object) {
  ANComposition* active = project_->active;
  if (!active) return;
  // Remembered for OnCommand, which rebuilds the menu state from these two when the chosen command
  // arrives.
  menuComposition_ = active;
  menuObject_ = object;
  ANObjectMenuState state;
  state.owner = this;
  state.composition = active;
  state.object = object;
  // Without an object the menu acts on the selection.
  if (object) {
    ShowObjectTreeMenu(active, &state, object, PropertiesHidden(object));
  } else {
    ShowSelectionMenu(&state);
  }
}

void ANCompositionTabBar::DragSelectedObjects() {
  ANComposition* active = project_->active;
  if (!active) return;
  std::vector<ANObject*> objects;
  std::vector<uint32_t> ids;
  // The count lets the walk stop at the last selected object instead of running through the rest
  // of the composition.
  const int limit = active->CountSelectedObjects();
  for (ANObject* o = active->objects; o && int(objects.size()) < limit; o = o->NextObject())
    if (o->isSelected) {
      objects.push_back(o);
      ids.push_back(o->objectId);
    }
  if (objects.empty()) return;
  LImage image;
  MakeObjectsDragImage(&image, objects.data(), int(objects.size()), cache_);
  std::vector<uint8_t> data;
  // The data carries ids, not pointers; OnDrop looks them up again in the composition active at
  // that time.
  MakeObjectsDragData(ids.data(), ids.size(), &data);
  LogText(L"Objects tree: dragging the selected objects");
  drag_.DoDrag(kObjectsDragKind, data.data(), data.size(), &image);
}

void ANCompositionTabBar::OnTreeNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  switch (code) {
    case kTreeStartDragCode: DragSelectedObjects(); return;
    case kTreeObjectMenuCode: ShowObjectMenu(reinterpret_cast<ANObject*>(wParam)); return;
    // Other codes travel on to the parent with their number and parameters unchanged.
    default: SendMessageW(GetParent(Window()), LWM_NOTIFY_BASE + code, wParam, lParam); return;
  }
}

void ANCompositionTabBar::OnCommand(UINT id, UINT notificationCode) {
  // While a menu is remembered, its handler sees the command first. The memory is cleared after
  // one command whether or not it was taken, and an untaken one falls through to the buttons
  // below.
  if (menuComposition_) {
    ANObjectMenuState state;
    state.owner = this;
    state.composition = menuComposition_;
    state.object = menuObject_;
    const bool taken = OnObjectRowMenuCommand(&state, id);
    menuComposition_ = nullptr;
    menuObject_ = nullptr;
    if (taken) return;
  }
  switch (id) {
    case kTabBarSettings: ShowCompositionProperties(0); return;
    case kTabBarCopy: CopyComposition(); return;
    case kTabBarDelete: DeleteComposition(); return;
    case kTabBarNew: NewComposition(false); return;
    case kTabBarBox:
      // The box sends other notifications too, such as opening its list; a changed selection is
      // what switches the composition.
      if (notificationCode == CBN_SELCHANGE) ActivateSelectedComposition();
      return;
    case kTabBarActivate: ActivateSelectedComposition(); return;
  }
}

INT_PTR ANCompositionTabBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages in this range of 10000 carry a notification code as their offset from the base; the
  // subtraction recovers it.
  if (message >= LWM_NOTIFY_BASE && message < LWM_NOTIFY_BASE + 10000) {
    OnTreeNotify(message - LWM_NOTIFY_BASE, wParam, lParam);
    return 1;
  }
  switch (message) {
    case WM_TIMER:
      if (wParam == 1001) {
        // Windows timers repeat until killed, so this one is stopped on its first tick to act
        // once.
        KillTimer(Window(), 1001);
        tree_.ClearRightPress();
        return 1;
      }
      break;
    // For this message a dialog procedure returns the brush itself as its result. A stock brush
    // needs no deletion.
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(GetStockObject(DKGRAY_BRUSH));
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

// Sends synchronously, so the parent has finished with the code when this returns; the order of
// the calls above depends on that. Without a window or parent the result is 0.
LRESULT ANCompositionTabBar::Notify(UINT code, WPARAM wParam, LPARAM lParam) {
  HWND parent = Window() ? GetParent(Window()) : nullptr;
  return parent ? SendMessageW(parent, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}
