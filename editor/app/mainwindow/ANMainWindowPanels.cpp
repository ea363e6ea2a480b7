// The left panel of the main window: the compositions panel (composition box,
// its buttons and the objects tree) and, in the media-bin variant, the media
// bin, switched by the "Compositions" / "Media" tab strip above them. The
// media bin's file list is saved with the project's UI state (group 180,
// chunk 181).
#include <new>

#include "gen/LLog.h"
#include "gen/LSdf.h"
#include "mainwindow/ANMainWindow.h"
#include "model/ANModelHooks.h"
#include "model/ANProjectFile.h"
#include "mainwindow/ANMainWindowPanels.h"
#include "panels/ANMediaThumbnails.h"
#include "ui/controls/LDialogUnits.h"

namespace {
// PlaceLeftPanel, ShowMediaTab and LogLeftPanelLayout look the strip up by this id with
// GetDlgItem; a null result means there are no tabs to lay out, switch or log.
constexpr UINT kMediaTabStrip = 2111;
constexpr UINT kMediaTabChanged = 2112;
constexpr UINT kMediaBinArea = 2413;
}  // namespace

ANMainWindowPanels::ANMainWindowPanels(ANProject* project, ANClipboard* clipboard, ANMediaCache* cache)
    : tabBar(project, clipboard, cache) {}

bool ANMainWindowPanels::HasMediaBin() const { return UseMediaBinVariant(); }

bool ANMainWindowPanels::WriteMediaBinItems(LSdfWriter& writer) {
  return WriteStringList(writer, mediaBin.List().Files());
}

bool ANMainWindowPanels::TakeMediaBinItem(LSdfChunk& chunk) { return chunk.tag == 181 && mediaBin.LoadFileList(chunk); }

void ANMainWindowPanels::ResetTimeline() {
  if (timeline) timeline->ResetTimeline();
}

void ANMainWindowPanels::ShowTimelineComposition(ANComposition* composition) {
  if (timeline) timeline->ShowTimelineComposition(composition);
}

bool ANMainWindowPanels::TakeTimelineChunk(LSdfChunk& chunk) { return timeline && timeline->TakeTimelineChunk(chunk); }

bool ANMainWindowPanels::WriteTimelineState(LSdfWriter& writer) {
  // Without a timeline, writing counts as success so that the save goes on, whereas
  // TakeTimelineChunk answers false for the same case because nothing took the chunk.
  return !timeline || timeline->WriteTimelineState(writer);
}

// The delete stands here because it needs the complete ANMainWindowPanels type, which this file
// includes.
void ANMainWindow::PanelsDeleter::operator()(ANMainWindowPanels* panels) const { delete panels; }

void ANMainWindow::CreatePanels() {
  SetThumbnailMaker(WriteMediaThumbnailFile);
  // If the allocation fails, panels_ stays null and the UI state is given no panels; the other
  // methods here that use panels_ test it first.
  panels_.reset(new (std::nothrow) ANMainWindowPanels(&project_, &clipboard_, MediaCache()));
  if (!panels_) return;
  HWND window = Window();
  if (panels_->tabBar.Create(this)) SetWindowLongPtrW(panels_->tabBar.Window(), GWLP_ID, kTabBarArea);
  if (UseMediaBinVariant()) {
    // The strip's window must exist before Attach looks for its id. The 10 by 10 size is only a
    // placeholder until PlaceLeftPanel moves it.
    CreateWindowExW(0, kCustomWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window,
                    reinterpret_cast<HMENU>(UINT_PTR(kMediaTabStrip)), nullptr, nullptr);
    panels_->strip.Attach(this, kMediaTabStrip);
    panels_->strip.AddTab(L"Compositions");
    panels_->strip.AddTab(L"Media");
    // The first tab is selected before the after-selection command is set, so this initial choice
    // is made ahead of that command.
    panels_->strip.SelectTabAt(0);
    panels_->strip.SetAfterSelectionCommand(uint16_t(kMediaTabChanged));
    if (panels_->mediaBin.Create(this)) {
      SetWindowLongPtrW(panels_->mediaBin.Window(), GWLP_ID, kMediaBinArea);
      // Hidden to match tab 0, the compositions, being selected at the start.
      ShowWindow(panels_->mediaBin.Window(), SW_HIDE);
    }
  }
  uiState_.SetPanels(panels_.get());
}

void ANMainWindow::DestroyPanels() {
  // The UI state drops its pointer before the windows go, so it can't reach panels that are being
  // taken down. The panels object itself stays in panels_.
  uiState_.SetPanels(nullptr);
  if (!panels_) return;
  if (panels_->mediaBin.Window()) DestroyWindow(panels_->mediaBin.Window());
  if (panels_->tabBar.Window()) DestroyWindow(panels_->tabBar.Window());
}

void ANMainWindow::PlaceLeftPanel(int x, int y, int width, int height) {
  if (!panels_) return;
  HWND strip = GetDlgItem(Window(), int(kMediaTabStrip));
  HWND bin = panels_->mediaBin.Window();
  HWND bar = panels_->tabBar.Window();
  int top = y;
  if (strip) {
    const int stripHeight = DlgUnitsToPixelsY(Window(), 4) + LinesToPixelsY(Window(), 1.5f);
    MoveWindow(strip, x, y, width, stripHeight, TRUE);
    top += stripHeight;
  }
  // The height left under the strip: with y 100, height 500 and a strip of 30, top is 130 and rest
  // 470. A height of 20 would give -10, which is passed on as 0.
  const int rest = height - (top - y);
  // Index 1 is the Media tab. Without a strip this is false, so the compositions panel stays
  // shown.
  const bool media = strip && panels_->strip.GetSelectedIndex() == 1;
  if (bar) {
    MoveWindow(bar, x, top, width, rest > 0 ? rest : 0, TRUE);
    ShowWindow(bar, media ? SW_HIDE : SW_SHOW);
  }
  if (bin) {
    MoveWindow(bin, x, top, width, rest > 0 ? rest : 0, TRUE);
    ShowWindow(bin, media ? SW_SHOW : SW_HIDE);
  }
}

void ANMainWindow::ShowMediaTab() {
  if (!panels_ || !GetDlgItem(Window(), int(kMediaTabStrip)) || panels_->strip.GetSelectedIndex() == 1) return;
  panels_->strip.SelectTabAt(1);
  // PlaceLeftPanel reads the selected index to choose the visible panel, so the layout has to
  // follow the selection.
  LayoutToClient(this);
}

// The items remain the caller's: AddFilesToProject deletes them after a true result. On false it
// adds them to the composition instead.
bool ANMainWindow::AddToMediaBin(ANMediaItem* const* items, int count) {
  if (!panels_ || !panels_->mediaBin.Window()) return false;
  panels_->mediaBin.AddProjectFiles(items, count);
  ShowMediaTab();
  return true;
}

void ANMainWindow::RefreshPanelSet(bool refill) {
  if (!panels_) return;
  panels_->tabBar.Refresh(refill);
  ANMediaBin& bin = panels_->mediaBin;
  if (!bin.Window()) return;
  // The marks are rebuilt from nothing on each refresh, so a file whose last object was removed
  // loses its mark. Only the active composition's objects count; with none active, the marks stay
  // cleared.
  bin.ClearUsedMarks();
  if (!project_.active) return;
  for (ANObject* o = project_.active->objects; o; o = o->NextObject()) {
    ANMediaItem* item = o->GetMediaItem();
    // The type test must come before the cast, since a composition item is not an ANMediaFile and
    // has no path to mark.
    if (item && item->type != AN_TYPE_MEDIA_COMPOSITION) bin.SetFileUsed(static_cast<ANMediaFile*>(item)->path, true);
  }
}

void ANMainWindow::ClearMediaBin() {
  if (panels_ && panels_->mediaBin.Window()) panels_->mediaBin.Clear();
}

bool ANMainWindow::DeleteMediaBinSelection() {
  // A selection left in the bin while the Compositions tab hides it must not be deleted, hence the
  // visibility test.
  if (!panels_ || !panels_->mediaBin.Window() || !IsWindowVisible(panels_->mediaBin.Window()) ||
      !panels_->mediaBin.HasSelection())
    return false;
  panels_->mediaBin.RemoveSelectedFiles();
  return true;
}

bool ANMainWindow::NewCompositionFromPanel(bool withoutDialog) {
  return panels_ && panels_->tabBar.Window() && panels_->tabBar.NewComposition(withoutDialog);
}

void ANMainWindow::ShowCompositionProperties(int page) {
  if (panels_ && panels_->tabBar.Window()) panels_->tabBar.ShowCompositionProperties(page);
}

void ANMainWindow::LogLeftPanelLayout() {
  if (!panels_) return;
  // Screen rectangles of the left panel's controls, for the checks that
  // click them.
  struct Named {
    HWND window;
    const wchar_t* name;
  };
  HWND bar = panels_->tabBar.Window(), bin = panels_->mediaBin.Window();
  const Named controls[] = {
      {GetDlgItem(bar, int(kTabBarSettings)), L"composition settings"},
      {GetDlgItem(bar, int(kTabBarNew)), L"new composition"},
      {GetDlgItem(bar, int(kTabBarCopy)), L"copy composition"},
      {GetDlgItem(bar, int(kTabBarDelete)), L"delete composition"},
      {GetDlgItem(bar, int(kTabBarBox)), L"composition box"},
      {GetDlgItem(bar, int(kTabBarTree)), L"objects tree"},
      {bin ? GetDlgItem(bin, 1000) : nullptr, L"media bin view"},
      {bin ? GetDlgItem(bin, 102) : nullptr, L"load media"}};
  wchar_t text[200];
  for (const Named& c : controls) {
    RECT r;
    // Controls that don't exist are skipped, but hidden ones are still logged, as GetWindowRect
    // also answers for them.
    if (!c.window || !GetWindowRect(c.window, &r)) continue;
    swprintf(text, 200, L"Layout: %ls at %ld %ld size %ld %ld", c.name, long(r.left), long(r.top),
             long(r.right - r.left), long(r.bottom - r.top));
    LogText(text);
  }
  HWND strip = GetDlgItem(Window(), int(kMediaTabStrip));
  for (int i = 0; strip && i < 2; ++i) {
    LTabStripTab* tab = panels_->strip.TabAt(i);
    if (!tab) continue;
    // The tab's centre in the strip's client coordinates, turned into screen ones below: a tab
    // from 0 to 80 across and 0 to 24 down gives 40, 12.
    POINT at = {(tab->tabRect.left + tab->tabRect.right) / 2, (tab->tabRect.top + tab->tabRect.bottom) / 2};
    ClientToScreen(strip, &at);
    swprintf(text, 200, L"Layout: tab %d at %ld %ld", i, long(at.x), long(at.y));
    LogText(text);
  }
}
