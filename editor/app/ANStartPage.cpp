// The start page: a plain popup over the main window whose one custom child
// draws the five actions, the recent projects with their dates and the
// show-at-start box, and turns clicks into the page's commands.
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <new>

#include "ANWelcomeDialog.h"
#include "RecentFileList.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LPostedNotifications.h"

namespace {

// LayoutContent finds the panel's window by this id, and OnInitDialog uses it both to create that
// window and to attach the panel's object to it.
constexpr UINT kPanelId = 9997;
constexpr COLORREF kBackColour = RGB(32, 32, 32);
constexpr COLORREF kPanelColour = RGB(48, 48, 48);
constexpr COLORREF kSubtitleColour = RGB(205, 205, 205);
constexpr COLORREF kDateColour = RGB(125, 125, 125);

// The order is shared: entry i is drawn in tiles_[i] with picture kTilePicture + i and sends
// kTileActions[i], so a tile moved here has to move in those tables too.
const struct {
  const wchar_t* title;
  const wchar_t* subtitle;
} kTiles[5] = {
    {L"New Project", L"Create a new project"},
    {L"Open Project", L"Open an existing project from disk"},
    {L"Open Sample Project", L"Open a sample project"},
    {L"Quick Start Guide", L"Open the getting started guide"},
    {L"Video Tutorials", L"View helpful video tutorials online"},
};
// The tiles' commands in the page's numbering (OnCommand ids 1 to 5 carry
// the action of the same number).
const int kTileActions[5] = {kWelcomeNewProject, kWelcomeOpenProject, kWelcomeSampleProject, kWelcomeGettingStarted,
                             kWelcomeTutorials};

// The page's pictures (program resources, RCDATA), in the panel's order:
// the project icon twice (normal and hot), the five tiles, the close glyph
// normal and under the pointer, the logo.
const int kPictureIds[ANStartPagePanel::kPictureCount] = {620, 620, 621, 622, 623, 624, 625, 626, 627, 628};

// The path of the last choice: it outlives the page, whose notification is
// posted.
wchar_t chosenPath[260];

// All four edges are excluded, so a point on the line where a row's name ends and its date begins
// belongs to neither.
bool Inside(const RECT& r, int x, int y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }
// The edges count here, so the header also answers at the page's outermost pixels, such as 0,0.
bool InsideWithEdges(const RECT& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// An empty path is answered without asking the file system. Only attributes are looked at, so a
// folder passes as well.
bool PathExists(const wchar_t* path) { return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The result points into the given path and lives only as long as it does. A path that ends in a
// separator gives an empty name.
const wchar_t* FileNameOf(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

// The negative height asks GDI for the height of the characters without the internal leading. The
// caller owns the font and has to delete it.
HFONT PanelFont(int height, bool bold) {
  return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Arial");
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// DT_NOPREFIX keeps an ampersand in a file name from turning into an underline, and DT_VCENTER
// works only together with DT_SINGLELINE. The earlier font is selected again so that the caller
// can delete its own.
void Text(HDC dc, HFONT font, COLORREF colour, const wchar_t* text, RECT r, UINT format) {
  const HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, &r, format | DT_NOPREFIX | DT_SINGLELINE | DT_END_ELLIPSIS);
  SelectObject(dc, old);
}

// The date line of a file: its last write time in local time.
void FileDateLine(const wchar_t* path, wchar_t* text, int count) {
  // Set first, so that each early return leaves an empty line to draw.
  text[0] = 0;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return;
  FILETIME local = {};
  SYSTEMTIME saved = {}, now = {};
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &saved)) return;
  GetLocalTime(&now);
  FormatRecentDate(saved, now, text, count);
}

}  // namespace

ANStartPagePanel::ANStartPagePanel(ANStartPage* page) : page_(page) {}

ANStartPagePanel::~ANStartPagePanel() = default;

// Has to run before LayoutParts, which takes the column width and the number of rows from what is
// read here. Of the recent entries only the count is kept.
void ANStartPagePanel::Prepare() {
  showAtStart_ = IsWelcomeDialogEnabled();
  int indexes[LRecentFileList::kEntries];
  recentCount_ = ExistingRecentEntries(indexes);
  hasRecent_ = recentCount_ > 0;
}

void ANStartPagePanel::LoadPictures() {
  const int ch = CharsToPixelsX(1), line = LinesToPixelsY(1);
  // The character width serves as the cache key: a new layout at the same width loads nothing. It
  // is noted before the loading, so a picture that fails is not tried again until the width
  // changes.
  if (ch <= 0 || picturesLoadedFor_ == ch) return;
  picturesLoadedFor_ = ch;
  // With ch = 7 a tile picture is 25 pixels wide, the project icon 14 and its hot form 18.
  const int tile = int(1.8f * ch * 2), project = 2 * ch, projectHot = int(1.3f * 2 * ch);
  const int closeSide = std::min(2 * ch, 2 * line);
  // Multiplying before dividing keeps the 300:215 shape in whole numbers: with line = 16 the
  // height is 80 and the width 24000 / 215 = 111.
  const int logoHeight = 5 * line, logoWidth = logoHeight * 300 / 215;
  // Paired by index with kPictureIds, so both tables must keep the same order.
  const SIZE sizes[kPictureCount] = {{project, project}, {projectHot, projectHot}, {tile, tile},    {tile, tile},
                                     {tile, tile},       {tile, tile},             {tile, tile},    {closeSide, closeSide},
                                     {closeSide, closeSide}, {logoWidth, logoHeight}};
  for (int i = 0; i < kPictureCount; ++i)
    pictures_[i].LoadRcdataImage(MAKEINTRESOURCEW(kPictureIds[i]), sizes[i].cx, sizes[i].cy);
}

// Turns width and height into the rectangles that drawing, hover and clicks all share, so a part
// moved here moves for all three. LayoutContent sets the size first.
void ANStartPagePanel::LayoutParts() {
  LoadPictures();
  const int w = width, h = height;
  const int ch = CharsToPixelsX(1), line = LinesToPixelsY(1);
  header_ = {0, 0, w, h / 8};
  close_ = {w - 3 * ch, header_.bottom / 2 - line, w - ch, header_.bottom / 2 + line};
  // The tiles give up room when there are recent projects: at w = 780 the column is 236 wide with
  // them and 354 without.
  const int columnWidth = int(w / (hasRecent_ ? 3.3 : 2.2));
  const int tileHeight = LinesToPixelsY(5);
  int y = header_.bottom + line;
  for (int i = 0; i < 5; ++i) {
    tiles_[i] = {ch, y, ch + columnWidth, y + tileHeight};
    // The title starts 6 characters from the panel's edge, just past the icon, which starts at 2
    // and is about 3.6 wide.
    titles_[i] = {ch + 5 * ch, y + line / 2, ch + columnWidth - ch, y + line / 2 + LinesToPixelsY(1.81f)};
    y += tileHeight + line / 2;
  }
  const int checkSize = 3 * ch;
  check_ = {2 * ch, h - 2 * line - checkSize, 2 * ch + checkSize, h - 2 * line};
  // The rows stop at the first missing file, at the counted number, or
  // where the next one would reach the check box.
  visibleRows_ = 0;
  // Zero visible rows is enough to keep the row loops of HitTest, OnLButtonUp and Draw away from
  // rows_ and dates_.
  if (!hasRecent_) return;
  const int left = columnWidth + 4 * ch, right = w - 3 * ch;
  int rowTop = header_.bottom + 3 * line;
  // A name and a date of one and a half lines each: with line = 16, 24 + 24 = 48, so rows follow
  // each other without a gap.
  const int rowHeight = 3 * line;
  for (int i = 0; i < LRecentFileList::kEntries && visibleRows_ < recentCount_; ++i) {
    wchar_t path[260];
    LRecentFileList::GetEntry(i, path);
    // Ending the loop rather than skipping an entry keeps i equal to the entry's index in the
    // list, which Draw and the row commands rely on.
    if (!PathExists(path) || rowTop + rowHeight >= check_.top) break;
    rows_[i] = {left, rowTop, right, rowTop + line + line / 2};
    dates_[i] = {left + 4 * ch, rows_[i].bottom, right, rows_[i].bottom + line + line / 2};
    rowTop += rowHeight;
    ++visibleRows_;
  }
}

// The first match wins. A tile's code is its plain index, while the other parts add theirs to a
// base; Draw compares hot_ with the same codes.
int ANStartPagePanel::HitTest(int x, int y) const {
  for (int i = 0; i < 5; ++i)
    if (Inside(tiles_[i], x, y)) return i;
  for (int i = 0; i < visibleRows_; ++i)
    if (Inside(rows_[i], x, y)) return kHotRow + i;
  for (int i = 0; i < visibleRows_; ++i)
    if (Inside(dates_[i], x, y)) return kHotDate + i;
  for (int i = 0; i < 5; ++i)
    if (Inside(titles_[i], x, y)) return kHotTitle + i;
  if (InsideWithEdges(check_, x, y)) return kHotCheck;
  if (InsideWithEdges(header_, x, y)) return kHotHeader;
  return kHotNone;
}

void ANStartPagePanel::SetHot(int hot) {
  headerHot_ = hot == kHotHeader;
  // Moves within one part end here, so the panel is repainted only when the highlight changes.
  if (hot == hot_) return;
  hot_ = hot;
  if (Window()) InvalidateRect(Window(), nullptr, FALSE);
}

void ANStartPagePanel::OnMouseMove(int x, int y) {
  const int hot = HitTest(x, y);
  if (hot != kHotNone) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
  } else if (GetCapture() == Window() && page_) {
    // The anchor is in client coordinates and the window follows the pointer, so the difference
    // starts afresh after each move: pressed at x = 300 and now at 305, the page moves by 5 and
    // the pointer is at 300 again.
    page_->DragBy(x - anchor_.x, y - anchor_.y);
  }
  SetHot(hot);
}

// The capture keeps moves and the release coming when the pointer leaves the panel, and marks a
// drag for OnMouseMove.
void ANStartPagePanel::OnLButtonDown(int x, int y) {
  SetCapture(Window());
  anchor_ = {x, y};
}

// Acts on the point of release alone; the place of the press is not compared.
void ANStartPagePanel::OnLButtonUp(int x, int y) {
  if (GetCapture() == Window()) ReleaseCapture();
  if (InsideWithEdges(check_, x, y)) {
    // Changes only the panel's copy; ANStartPage::Close stores the setting.
    showAtStart_ = !showAtStart_;
    if (Window()) InvalidateRect(Window(), nullptr, FALSE);
    return;
  }
  // -1 stands for no hit, because 0 is already the header's command.
  int command = -1;
  for (int i = 0; i < 5 && command < 0; ++i)
    if (Inside(tiles_[i], x, y) || Inside(titles_[i], x, y)) command = kTileActions[i];
  // Recent rows follow the page's own ids 0 to 5: the third row, i = 2, sends 8, and OnCommand
  // takes the 6 off again.
  for (int i = 0; i < visibleRows_ && command < 0; ++i)
    if (Inside(rows_[i], x, y) || Inside(dates_[i], x, y)) command = i + 6;
  if (command < 0 && InsideWithEdges(header_, x, y)) command = 0;
  if (command >= 0 && page_) page_->OnCommand(UINT(command), 0);
}

void ANStartPagePanel::OnMouseLeave() {
  SetHot(kHotNone);
  if (GetCapture() == Window()) ReleaseCapture();
}

void ANStartPagePanel::OnPaint() {
  PAINTSTRUCT paint = {};
  HDC target = BeginPaint(Window(), &paint);
  if (!target) return;
  HDC dc = CreateCompatibleDC(target);
  // Made from the window's DC, since a new memory DC holds a monochrome bitmap and would give a
  // buffer without colours. The size is kept at 1 or more for a panel that has not been laid out.
  HBITMAP buffer = CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1);
  if (dc && buffer) {
    const HGDIOBJ old = SelectObject(dc, buffer);
    Draw(dc);
    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old);
  }
  if (buffer) DeleteObject(buffer);
  if (dc) DeleteDC(dc);
  // Also reached when the buffer could not be made: without EndPaint the area would stay invalid
  // and WM_PAINT would keep coming.
  EndPaint(Window(), &paint);
}

void ANStartPagePanel::Draw(HDC dc) {
  const int ch = CharsToPixelsX(1), line = LinesToPixelsY(1);
  const RECT all = {0, 0, width, height};
  Fill(dc, all, kBackColour);
  // Without this each text would paint a box of the background colour over a highlighted tile.
  SetBkMode(dc, TRANSPARENT);
  // The header with the product name and the close glyph.
  Fill(dc, header_, kBackColour);
  const HFONT heading = PanelFont(LinesToPixelsY(1.81f), true);
  const HFONT titleFont = PanelFont(LinesToPixelsY(1.81f), false);
  const HFONT titleBold = PanelFont(LinesToPixelsY(1.81f), true);
  const HFONT textFont = PanelFont(line, false);
  const HFONT textBold = PanelFont(line, true);
  const HFONT dateFont = PanelFont(LinesToPixelsY(0.9f), false);
  const HFONT checkFont = PanelFont(LinesToPixelsY(0.95f), false);
  Text(dc, heading, RGB(255, 255, 255), L"Kestrova", {ch * 3 / 2, 0, width / 2, header_.bottom}, DT_VCENTER);
  const LBitmap& close = pictures_[headerHot_ ? kCloseHotPicture : kClosePicture];
  if (close.Handle()) {
    int side = 0, unused = 0;
    // The picture is square, so its width serves to centre it both ways: a side of 14 in a 14 by
    // 32 area sits 9 pixels down.
    GetBitmapSize(close.Handle(), &side, &unused);
    close.AlphaBlendAt(dc, (close_.left + close_.right - side) / 2, (close_.top + close_.bottom - side) / 2);
  } else {
    // A program without the glyph still shows where the page closes.
    const HPEN pen = CreatePen(PS_SOLID, 2, headerHot_ ? RGB(255, 255, 255) : kSubtitleColour);
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, close_.left, close_.top, nullptr);
    LineTo(dc, close_.right, close_.bottom);
    MoveToEx(dc, close_.right, close_.top, nullptr);
    LineTo(dc, close_.left, close_.bottom);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // The tiles: an icon square, the title, the subtitle.
  for (int i = 0; i < 5; ++i) {
    const RECT& tile = tiles_[i];
    Fill(dc, tile, hot_ == i ? kPanelColour : kBackColour);
    pictures_[kTilePicture + i].AlphaBlendAt(dc, tile.left + ch, tile.top + line);
    Text(dc, hot_ == kHotTitle + i ? titleBold : titleFont, RGB(255, 255, 255), kTiles[i].title, titles_[i],
         DT_LEFT | DT_TOP);
    const RECT sub = {titles_[i].left, titles_[i].bottom, tile.right - ch, titles_[i].bottom + line + line / 2};
    Text(dc, textFont, kSubtitleColour, kTiles[i].subtitle, sub, DT_LEFT | DT_TOP);
  }
  // The recent projects.
  if (hasRecent_) {
    const RECT headingRect = {rows_[0].left, header_.bottom + line, width - ch, header_.bottom + 5 * line / 2};
    Text(dc, textBold, RGB(255, 255, 255), L"Recent Projects", headingRect, DT_LEFT | DT_TOP);
    for (int i = 0; i < visibleRows_; ++i) {
      wchar_t path[260], date[64];
      LRecentFileList::GetEntry(i, path);
      FileDateLine(path, date, 64);
      // The name and the date light up together, whichever of them the pointer is on.
      const bool hot = hot_ == kHotRow + i || hot_ == kHotDate + i;
      pictures_[hot ? kProjectHotPicture : kProjectPicture].AlphaBlendAt(dc, rows_[i].left, rows_[i].top);
      const RECT name = {rows_[i].left + 4 * ch, rows_[i].top, rows_[i].right, rows_[i].bottom};
      Text(dc, hot ? textBold : textFont, RGB(255, 255, 255), FileNameOf(path), name, DT_LEFT | DT_TOP);
      Text(dc, dateFont, kDateColour, date, dates_[i], DT_LEFT | DT_TOP);
    }
  }
  // The logo, 20 characters from the right and 6 lines from the bottom.
  pictures_[kLogoPicture].AlphaBlendAt(dc, width - 20 * ch, height - 6 * line);
  // The show-at-start box.
  Fill(dc, check_, hot_ == kHotCheck ? kPanelColour : kBackColour);
  FrameRect(dc, &check_, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  if (showAtStart_) {
    const HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    const HGDIOBJ old = SelectObject(dc, pen);
    // The box is square, so its width measures both directions: at w = 21 the tick runs from 4,10
    // down to 8,17 and up to 18,4.
    const int w = check_.right - check_.left;
    MoveToEx(dc, check_.left + w / 5, check_.top + w / 2, nullptr);
    LineTo(dc, check_.left + w * 2 / 5, check_.bottom - w / 5);
    LineTo(dc, check_.right - w / 6, check_.top + w / 5);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  const RECT checkText = {check_.right + ch, check_.top, width - ch, check_.bottom};
  Text(dc, checkFont, kSubtitleColour, L"Show this dialog when Kestrova starts", checkText, DT_LEFT | DT_VCENTER);
  // None of the fonts is still selected, as Text puts the earlier one back after each use.
  for (HFONT font : {heading, titleFont, titleBold, textFont, textBold, dateFont, checkFont}) DeleteObject(font);
}

ANStartPage::ANStartPage() = default;

// Close reads the panel's check box, so the panel is deleted only after it.
ANStartPage::~ANStartPage() {
  if (Window()) Close();
  delete panel_;
}

bool ANStartPage::Open(HWND owner) {
  owner_ = owner;
  // Lets a page that is opened again report a new choice.
  reported_ = false;
  if (!CreatePlainPopup(this, owner) || !Window()) return false;
  HWND window = Window();
  const bool wide = HasExistingRecentProject();
  // Dialog units are a quarter of a character wide and an eighth high, so the page is 195
  // characters wide with recent projects, 153 without, and about 47 high.
  const int width = DlgUnitsToPixelsX(window, int((wide ? 195 : 153) * 4));
  const int height = DlgUnitsToPixelsY(window, int(47.15 * 8));
  RECT area = {};
  if (owner)
    GetWindowRect(owner, &area);
  else
    SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // Centred over the owner, but at least 4 units inside its left edge: an owner 600 wide and a
  // page of 780 give -90, and the margin is used instead.
  const int x = area.left + std::max(int(DlgUnitsToPixelsX(window, 4)), int((area.right - area.left - width) / 2));
  const int y = area.top + std::max(int(DlgUnitsToPixelsY(window, 4)), int((area.bottom - area.top - height) / 2));
  SetWindowPos(window, HWND_TOP, x, y, width, height, SWP_NOACTIVATE);
  // The layout is done before the window is shown, so the first paint already has its rectangles.
  LayoutContent(0, 0, width, height);
  ShowWindow(window, SW_SHOW);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return true;
}

void ANStartPage::OnInitDialog() {
  DlgSetCloseOnFocusLoss(this, true);
  // The panel's object registers the window class "LPC" its window is of.
  panel_ = new (std::nothrow) ANStartPagePanel(this);
  if (!panel_) return;
  if (!CreateChildControl(this, kCustomWindowClass, L"", kPanelId,
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) {
    delete panel_;
    // LayoutContent and Close test for null, so the page lives on without a panel.
    panel_ = nullptr;
    return;
  }
  panel_->Prepare();
  panel_->Attach(this, kPanelId);
}

// The panel draws and lays out by its own width and height fields, so these are set along with the
// size of its window.
void ANStartPage::LayoutContent(int x, int y, int width, int height) {
  if (HWND panel = GetDlgItem(Window(), kPanelId)) SetWindowPos(panel, nullptr, x, y, width, height, SWP_NOZORDER);
  if (panel_) {
    panel_->width = width;
    panel_->height = height;
    panel_->LayoutParts();
  }
}

void ANStartPage::Report(int action, const wchar_t* path) {
  // The first report wins: after a choice, the one that Close makes is dropped.
  if (reported_) return;
  reported_ = true;
  chosenPath[0] = 0;
  if (path) {
    wcsncpy(chosenPath, path, 259);
    chosenPath[259] = 0;
  }
  if (owner_)
    PostNotifyMessage(owner_, LWM_NOTIFY_BASE + kStartPageChoiceNotify, WPARAM(action),
                      path ? LPARAM(chosenPath) : 0);
}

// Ids 0 to 5 are reported as actions of the same number, 6 to 15 open recent entries 0 to 9, and
// higher ones are ignored.
void ANStartPage::OnCommand(UINT id, UINT) {
  if (id <= 5) {
    Report(int(id), nullptr);
  } else if (id <= 15) {
    wchar_t path[260];
    LRecentFileList::GetEntry(int(id - 6), path);
    // The file may have gone since the layout; then nothing is reported and the page stays open
    // for another choice.
    if (PathExists(path)) Report(kWelcomeOpenProject, path);
  }
}

void ANStartPage::DragBy(int dx, int dy) {
  HWND window = Window();
  if (!window || (dx == 0 && dy == 0)) return;
  RECT r = {};
  GetWindowRect(window, &r);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner_ ? owner_ : window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& m = monitor.rcMonitor;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Keeps the page on its owner's monitor: with one from 0 to 1920 and a page of 780, x stays
  // within 0 to 1140. The outer max lets the left edge win when the page is wider than the
  // monitor.
  const int x = std::max(int(m.left), std::min(int(r.left + dx), int(m.right - w)));
  const int y = std::max(int(m.top), std::min(int(r.top + dy), int(m.bottom - h)));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The result is dropped, as the owner learns the outcome from the notification.
void ANStartPage::EndModal(INT_PTR) { Close(); }

void ANStartPage::Close() {
  HWND window = Window();
  if (!window) return;
  // The box's state is kept when the page goes, once.
  if (panel_ && IsWindowEnabled(window)) SetWelcomeDialogEnabled(panel_->ShowAtStart());
  // A page that goes without a choice still tells its owner, whose timeline
  // waits for it.
  Report(kWelcomeNone, nullptr);
  DlgSetCloseOnFocusLoss(this, false);
  // Detached before the window is destroyed, so a Close that arrives during the destruction finds
  // no window and returns.
  SetWindow(nullptr);
  DestroyWindow(window);
}
