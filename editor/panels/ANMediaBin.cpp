/*
 * Keeps a list of media file paths and shows it either as painted thumbnails or as a report list
 * view. ANMediaBinList holds the paths, the selection and the used marks, while a worker thread
 * makes the pictures and posts a message for each one to be painted. The path, thumbnail and
 * pending lists share one index, so a change to the paths has to be followed by RefreshThumbnails.
 * The view reports to ANMediaBin through Notify, and the panel carries out the commands or sends
 * them on to its parent window. The mutex guards what the worker shares; paths, selection and
 * marks are used without it and belong to the window's thread.
 */
#include "panels/ANMediaBin.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

#include "gen/LDate.h"
#include "gen/LLog.h"
#include "gen/LSdf.h"
#include "gen/LSystemInfo.h"
#include "media/LVideoInput.h"
#include "model/ANProject.h"
#include "panels/ANFootageDrag.h"
#include "panels/ANMediaThumbnails.h"
#include "product/SVarTest.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/theme/LClipboard.h"
#include "ui/window/LMessageBoxes.h"

const wchar_t kMediaBinAudioList[] =
    L"*.caf;*.wav;*.mp2;*.mp3;*.ogg;*.wma;*.aif;*.aifc;*.aiff;*.au;*.moh;*.mpc;*.ra;*.ram;*.rmj;*.shn;*.spx;*.voc;*.wv;"
    L"*.flac;*.aac;*.gsm;*.mid;*.m4a;*.amr;*.ape;*.cda;*.qcp";
const wchar_t kMediaBinVideoList[] =
    L"*.264;*.3gp;*.apng;*.asf;*.asx;*.avi;*.bik;*.dat;*.div;*.divx;*.dv;*.flc;*.flv;*.gif;*.m2t;*.m2ts;*.m4v;*.mjpeg;"
    L"*.mkv;*.mov;*.mp4;*.mp4v;*.mpeg;*.mpg;*.mts;*.mtv;*.ogg;*.ogm;*.ogv;*.swf;*.ts;*.ts4;*.vob;*.webm;*.wmv;*.xvid;"
    L"*.y4m;";
const wchar_t kMediaBinPictureList[] =
    L"*.jpg;*.mtv;*.jpeg;*.gif;*.tiff;*.tif;*.png;*.pnm;*.bmp;*.jp2;*.psd;*.tga;*.pcx;*.wbmp;*.ras;*.pgf;*.dcr;*.webp;"
    L"*.dng";

namespace {

const wchar_t kEmptyText[] = L"Drag and drop media files here or click the Load Media on the toolbar.";
enum : UINT {
  kToggleButton = 100,
  kDeleteButton = 101,
  kLoadButton = 102,
  kListView = 103,
  kDragListCommand = 105,
  kAddToProjectCommand = 107,
  kRemoveCommand = 108,
  kThumbView = 1000,
  kThumbnailReady = WM_APP + 1,
};

// Returns a pointer into the given path, just behind its last separator of either kind, so the
// result lives only as long as the path. A path without a separator comes back whole, and one that
// ends in a separator gives an empty name.
const wchar_t* FileName(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

// The duration text of a video file ("" for other files or none found).
void DurationText(const wchar_t* path, wchar_t* out64) {
  out64[0] = 0;
  if (!MediaBinFileMatches(path, kMediaBinVideoList)) return;
  // The probe runs again on each call, so callers ask for it when an entry changes and not on
  // every paint or mouse move.
  const int32_t ms = ProbeMediaInfo(path);
  if (ms > 0) FormatMilliseconds(ms, out64);
}

void ShortenCaption(HDC dc, std::wstring* text, int width) {
  SIZE size = {};
  GetTextExtentPoint32W(dc, text->c_str(), int(text->size()), &size);
  if (size.cx <= width || text->empty()) return;
  double r = double(width) / size.cx;
  const std::wstring whole = *text;
  for (int guard = 0; guard < 64; ++guard) {
    size_t keep = size_t(std::floor(whole.size() * r));
    std::wstring cut = whole.substr(0, keep);
    // With fewer than three characters kept there is no room to overwrite, so the dots alone
    // remain; keep == 0 then ends the loop even if they are wider than the column.
    if (cut.size() >= 3)
      cut.replace(cut.size() - 3, 3, L"...");
    else
      cut = L"...";
    *text = cut;
    GetTextExtentPoint32W(dc, text->c_str(), int(text->size()), &size);
    if (size.cx <= width || keep == 0) return;
    r *= 0.8;
  }
}

}  // namespace

// Compares the extension, with its dot and in lower case, against the text of a pattern list. The
// dot is looked for in the file name alone, so "C:\v1.0\clip" has no extension, while
// "C:\v1.0\Clip.MP4" is looked up as ".mp4". A name that ends in a dot matches nothing.
bool MediaBinFileMatches(const wchar_t* path, const wchar_t* list) {
  if (!path || !list) return false;
  const wchar_t* name = FileName(path);
  const wchar_t* dot = wcsrchr(name, L'.');
  if (!dot || !dot[1]) return false;
  std::wstring extension(dot), text(list);
  for (wchar_t& c : extension) c = wchar_t(towlower(c));
  for (wchar_t& c : text) c = wchar_t(towlower(c));
  return text.find(extension) != std::wstring::npos;
}

// The order decides for extensions that stand in two lists: ".ogg" is in the audio and video lists
// and gives Audio, ".mtv" and ".gif" are in the picture and video lists and give Photo. Whatever
// matches neither of the first two lists is called Video, so this is no test of whether a file is
// accepted.
const wchar_t* MediaBinTypeText(const wchar_t* path) {
  if (MediaBinFileMatches(path, kMediaBinAudioList)) return L"Audio";
  if (MediaBinFileMatches(path, kMediaBinPictureList)) return L"Photo";
  return L"Video";
}

bool MediaBinAccepts(const wchar_t* path) {
  return MediaBinFileMatches(path, kMediaBinAudioList) || MediaBinFileMatches(path, kMediaBinPictureList) ||
         MediaBinFileMatches(path, kMediaBinVideoList);
}

// Only variant 1 turns the bin off; any other result leaves it on.
bool UseMediaBinVariant() { return SVarTestVariant("KESTROVAMediabinon", "KESTROVAMediabinoff") != 1; }

// Keeps a list of indices in step with the removal of one entry: the index itself goes and the
// higher ones move down. Removing 3 from {1, 3, 5} leaves {1, 4}.
void RemoveIndexFrom(std::vector<int>* indices, int index) {
  indices->erase(std::remove(indices->begin(), indices->end(), index), indices->end());
  for (int& i : *indices)
    if (i > index) --i;
}

// ------------------------------------------------------------ thumbnail view

ANMediaBinList::ANMediaBinList() : useTooltipWindow_(IsWindows8OrLater()) {}

ANMediaBinList::~ANMediaBinList() {
  // The worker has to end first: it uses the members, and destroying a std::thread that is still
  // joinable terminates the program.
  StopWorker();
  if (hoverTip_) DestroyWindow(hoverTip_);
  if (captionFont_) DeleteObject(captionFont_);
}

void ANMediaBinList::Notify(UINT code, WPARAM wParam, LPARAM lParam) {
  if (panel_) panel_->OnViewNotify(code, wParam, lParam);
}

// At most one worker exists. It stays joinable while it waits for work, so later calls return here
// and the caller's notify wakes it.
void ANMediaBinList::StartWorker() {
  if (worker_.joinable()) return;
  stop_ = false;
  worker_ = std::thread([this] { WorkerLoop(); });
}

void ANMediaBinList::StopWorker() {
  {
    // The flag is set under the mutex so that the worker can't miss the wake-up between testing
    // its condition and going to sleep. The lock is given back before the join, because the worker
    // needs it to see the flag.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Takes one path at a time under the lock, makes its picture without the lock so that painting can
// go on meanwhile, and takes the lock again to store the result. The path is copied out because
// RefreshThumbnails may empty pending_ in between.
void ANMediaBinList::WorkerLoop() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    std::wstring path;
    uint64_t generation = 0;
    size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // NextPendingLocked returns the size of pending_ when nothing is left, so the thread sleeps
      // until a refresh brings new entries or it is told to stop.
      wake_.wait(lock, [this] { return stop_ || NextPendingLocked() < pending_.size(); });
      if (stop_) break;
      index = NextPendingLocked();
      taken_[index] = 1;
      path = pending_[index];
      generation = generation_;
    }
    auto thumb = std::make_unique<ANMediaBinThumb>();
    thumb->missing = !MakeMediaFileThumbnail(path.c_str(), &thumb->image);
    thumb->ready = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A refresh during the work has raised generation_, and the index may now stand for another
      // file, so the picture is dropped. On a stop the next pass through the wait leaves the loop,
      // which keeps CoUninitialize paired with the start.
      if (generation != generation_ || stop_) continue;
      if (index < thumbs_.size()) thumbs_[index] = std::move(thumb);
    }
    // Posted rather than called, so that the repaint is asked for in the window's own thread and
    // the worker never waits for it.
    if (HWND window = Window()) PostMessageW(window, kThumbnailReady, 0, 0);
  }
  CoUninitialize();
}

// Needs mutex_ held by the caller. With entries 6 to 8 in the window and none taken, the order is
// 6, 7, 8, then 0, 1 and so on. The view's range is read anew at each pick, so scrolling changes
// the order without waking the thread. next_ only moves forward until the next refresh.
size_t ANMediaBinList::NextPendingLocked() {
  // The entries in the window first, then the rest in the bin's order.
  for (size_t i = viewFirst_; i < viewEnd_ && i < pending_.size(); ++i)
    if (!taken_[i]) return i;
  while (next_ < pending_.size() && taken_[next_]) ++next_;
  return next_;
}

// Starts all the pictures over from the present paths: the three lists are rebuilt to the same
// length under one lock, and the new generation makes the worker throw away what it is still
// making. Callers that change several paths call this once at the end.
void ANMediaBinList::RefreshThumbnails() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    pending_.clear();
    thumbs_.clear();
    taken_.assign(size_t(files_.count), 0);
    for (int i = 0; i < files_.count; ++i) {
      pending_.push_back(files_.items[i]);
      thumbs_.push_back(std::make_unique<ANMediaBinThumb>());
    }
    next_ = 0;
  }
  if (files_.count) StartWorker();
  wake_.notify_all();
  InvalidateWindow(this);
}

// The lock covers the lookup alone. The entry returned is replaced when its picture arrives and
// destroyed by a refresh, so the pointer isn't one to keep.
const ANMediaBinThumb* ANMediaBinList::Thumb(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index >= 0 && size_t(index) < thumbs_.size() ? thumbs_[size_t(index)].get() : nullptr;
}

int ANMediaBinList::ReadyCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& t : thumbs_) n += t && t->ready;
  return n;
}

bool ANMediaBinList::ThumbReady(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index >= 0 && size_t(index) < thumbs_.size() && thumbs_[size_t(index)] && thumbs_[size_t(index)]->ready;
}

LRESULT ANMediaBinList::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kThumbnailReady) {
    InvalidateWindow(this);
    return 0;
  }
  // Without this answer the dialog manager would use the arrow keys to move the focus between
  // controls.
  if (message == WM_GETDLGCODE) return DLGC_WANTARROWS;
  return LBufferedCustomWindowGdi::WindowProc(window, message, wParam, lParam);
}

void ANMediaBinList::AddFiles(const wchar_t* const* paths, int count, bool announce) {
  // The undo step is announced before the list changes, so that a receiver still finds the state
  // to go back to.
  if (announce) Notify(5001, reinterpret_cast<WPARAM>(L"Add files to media bin"), 0);
  for (int i = 0; i < count; ++i) {
    const wchar_t* path = paths[i];
    // Empty paths and those already in the list are passed over silently; a file of an unknown
    // kind gets a message of its own, and the loop goes on with the rest.
    if (!path || !path[0] || files_.Find(path) >= 0) continue;
    if (!MediaBinAccepts(path)) {
      ShowErrorMessage(Window(), L"The file type is not recognized.", L"Error");
      continue;
    }
    files_.Add(path);
    LogTextWithSuffix(L"Media bin: added ", path);
  }
  RefreshThumbnails();
}

// Adds paths without an undo step or messages, for a list that is being restored; empty and
// repeated paths are left out here too.
void ANMediaBinList::AppendPaths(const wchar_t* const* paths, int count) {
  for (int i = 0; i < count; ++i)
    if (paths[i] && paths[i][0] && files_.Find(paths[i]) < 0) files_.Add(paths[i]);
  RefreshThumbnails();
}

bool ANMediaBinList::IsSelected(int index) const {
  return std::find(selection_.begin(), selection_.end(), index) != selection_.end();
}

void ANMediaBinList::ClearSelection() {
  selection_.clear();
  InvalidateWindow(this);
}

// Takes out one path and moves the selection and used marks along with it. The thumbnails are left
// as they were, so the caller has to call RefreshThumbnails after its last removal.
void ANMediaBinList::RemoveAt(int index) {
  if (index < 0 || index >= files_.count) return;
  RemoveIndexFrom(&selection_, index);
  RemoveIndexFrom(&used_, index);
  files_.RemoveAt(index);
  // The hover entry's index may now name another file: its text is made
  // again on the next move.
  hover_ = -1;
}

void ANMediaBinList::RemoveSelected() {
  // Works on a copy, since RemoveAt changes selection_, and from the highest index down, so that
  // the indices still to come stay right: for {1, 4}, entry 4 goes first and 1 is still the same
  // file.
  std::vector<int> sorted = selection_;
  std::sort(sorted.begin(), sorted.end());
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) RemoveAt(*it);
  RefreshThumbnails();
}

void ANMediaBinList::ClearAll() {
  selection_.clear();
  used_.clear();
  files_.Clear();
  hover_ = -1;
  hoverText_[0] = 0;
  HideHoverInfo();
  RefreshThumbnails();
}

// Marks by exact path, case included, and returns whether a mark was added or removed. A null path
// changes nothing, and setting a mark that is already there neither doubles it nor repaints.
bool ANMediaBinList::SetFileUsed(const wchar_t* path, bool used) {
  bool changed = false;
  for (int i = 0; path && i < files_.count; ++i) {
    if (wcscmp(files_.items[i], path) != 0) continue;
    const bool marked = std::find(used_.begin(), used_.end(), i) != used_.end();
    if (used && !marked) {
      used_.push_back(i);
      changed = true;
    } else if (!used && marked) {
      used_.erase(std::remove(used_.begin(), used_.end(), i), used_.end());
      changed = true;
    }
  }
  if (changed) InvalidateWindow(this);
  return changed;
}

void ANMediaBinList::ClearUsedMarks() {
  used_.clear();
  InvalidateWindow(this);
}

// Whole columns of 16.33 characters that fit the width, with two exceptions: six or more give 6,
// and a view narrower than one column gives 2. The result is never zero, which the division in
// DrawBuffered relies on.
int ANMediaBinList::ColumnCount() const {
  const int column = std::max(CharsToPixelsX(16.33f), 1);
  int n = width / column;
  if (n > 5) n = 6;
  if (n == 0) n = 2;
  return n;
}

// Paints the view and, on the way, records each entry's rectangle for the hit tests and the range
// of entries in the window for the worker. Mouse handling therefore works with the places of the
// last paint. The hover box is painted last so that it lies over the entries.
void ANMediaBinList::DrawBuffered(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  RECT client = {0, 0, width, height};
  HBRUSH grey = CreateSolidBrush(RGB(64, 64, 64));
  FillRect(dc, &client, grey);
  DeleteObject(grey);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  // The caption font, made again only when the view's scaling changes it.
  const int fontHeight = LinesToPixelsY(0.95f);
  if (!captionFont_ || captionFontHeight_ != fontHeight) {
    if (captionFont_) DeleteObject(captionFont_);
    captionFont_ = CreateFontW(-fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                               CLEARTYPE_QUALITY, 0, L"MS Shell Dlg 2");
    captionFontHeight_ = fontHeight;
    // The kept captions were cut to fit the old font, so they have to be measured again.
    captions_.clear();
  }
  HGDIOBJ oldFont = SelectObject(dc, captionFont_);
  if (files_.count == 0) {
    RECT box = client;
    // The first call only measures the wrapped text; its height then centres the box, because
    // DT_VCENTER has no effect on text of several lines.
    DrawTextW(dc, kEmptyText, -1, &box, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    const int h = box.bottom - box.top;
    box = {0, (height - h) / 2, width, (height + h) / 2};
    DrawTextW(dc, kEmptyText, -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    return;
  }
  const int n = ColumnCount();
  const int rowPitch = LinesToPixelsY(7.75f);
  const int boxHeight = LinesToPixelsY(5.37f);
  const int hitWidth = CharsToPixelsX(15.0f);
  const int maxWidth = CharsToPixelsX(16.33f);
  const int captionHeight = LinesToPixelsY(1.2f);
  int bottom = 0;
  drawn_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptied first, so that the range holds only what this paint draws; with an empty range the
    // worker goes by the list's order.
    viewFirst_ = viewEnd_ = 0;
  }
  for (int i = 0; i < files_.count; ++i) {
    const int column = i % n, row = i / n;
    const int left = 10 + 104 * column;
    const int top = row * rowPitch - scroll_;
    // Held for one entry at a time, because the worker may replace this thumbnail at any moment;
    // the pointer is good only while the lock is.
    std::unique_lock<std::mutex> lock(mutex_);
    ANMediaBinThumb* thumb = size_t(i) < thumbs_.size() ? thumbs_[size_t(i)].get() : nullptr;
    int w = hitWidth, h = boxHeight;
    if (thumb && thumb->image.IsValid() && thumb->image.height > 0)
      w = std::min(int(boxHeight * double(thumb->image.width) / thumb->image.height), maxWidth);
    const int imageTop = top + (rowPitch - h - captionHeight) / 2;
    const int imageLeft = left + (hitWidth - w) / 2;
    bottom = top + rowPitch;
    // Every entry keeps its place for the hit tests and the band; only the
    // rows in the window are drawn.
    if (top + rowPitch <= 0 || top >= height) {
      if (thumb) {
        thumb->left = float(left);
        thumb->top = float(imageTop);
        thumb->right = float(left + hitWidth);
        thumb->bottom = float(imageTop + h + captionHeight);
      }
      continue;
    }
    ++drawn_;
    // The first entry drawn opens the range and each further one extends its end, so viewEnd_ is
    // one past the last entry drawn.
    if (drawn_ == 1) viewFirst_ = size_t(i);
    viewEnd_ = size_t(i) + 1;
    if (IsSelected(i)) {
      RECT band = {left, imageTop - 2, left + hitWidth, imageTop + h + captionHeight + 2};
      HBRUSH blue = CreateSolidBrush(RGB(85, 115, 175));
      FillRect(dc, &band, blue);
      DeleteObject(blue);
    }
    if (thumb && thumb->image.IsValid()) {
      DrawImageScaled(dc, thumb->image, imageLeft, imageTop, w, h, &thumb->scaled);
      if (!thumb->logged) {
        // Where the picture went on the screen, for the checks.
        thumb->logged = true;
        POINT at = {imageLeft, imageTop};
        ClientToScreen(Window(), &at);
        wchar_t line[400];
        swprintf(line, 400, L"Media bin: thumbnail %d at %ld %ld size %d %d: %ls", i, long(at.x), long(at.y), w, h,
                 files_.items[i]);
        LogText(line);
      }
    } else {
      // Not made yet, or the file gave nothing (the missing-file state).
      RECT box = {imageLeft, imageTop, imageLeft + w, imageTop + h};
      HBRUSH dark = CreateSolidBrush(RGB(40, 40, 40));
      FillRect(dc, &box, dark);
      DeleteObject(dark);
      FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      const wchar_t* state = thumb && thumb->missing ? L"Missing file" : L"...";
      if (thumb && thumb->missing && !thumb->logged) {
        thumb->logged = true;
        LogTextWithSuffix(L"Media bin: no thumbnail: ", files_.items[i]);
      }
      DrawTextW(dc, state, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (thumb) {
      thumb->left = float(left);
      thumb->top = float(imageTop);
      thumb->right = float(left + hitWidth);
      thumb->bottom = float(imageTop + h + captionHeight);
    }
    // The thumbnail isn't touched below this point. Marks and captions belong to the window's
    // thread, and measuring text needn't hold up the worker.
    lock.unlock();
    if (std::find(used_.begin(), used_.end(), i) != used_.end()) {
      // The used mark: a green tick box.
      const int s = CharsToPixelsX(2.0f);
      RECT mark = {left + CharsToPixelsX(0.5f), imageTop + LinesToPixelsY(0.5f), 0, 0};
      mark.right = mark.left + s;
      mark.bottom = mark.top + s;
      HBRUSH green = CreateSolidBrush(RGB(40, 170, 60));
      FillRect(dc, &mark, green);
      DeleteObject(green);
    }
    // The caption, shortened once for the entry's path and width.
    if (captions_.size() < size_t(files_.count)) captions_.resize(size_t(files_.count));
    KeptCaption& kept = captions_[size_t(i)];
    // The path is compared as well as the width, because after a removal the same index may stand
    // for another file.
    if (kept.width != hitWidth || kept.path != files_.items[i]) {
      kept.path = files_.items[i];
      kept.width = hitWidth;
      kept.text = FileName(files_.items[i]);
      ShortenCaption(dc, &kept.text, hitWidth);
    }
    const std::wstring& caption = kept.text;
    RECT text = {left, imageTop + h, left + hitWidth, imageTop + h + captionHeight};
    DrawTextW(dc, caption.c_str(), -1, &text, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (bandStart_.x || bandStart_.y) {
    RECT band = {std::min(bandStart_.x, bandEnd_.x), std::min(bandStart_.y, bandEnd_.y),
                 std::max(bandStart_.x, bandEnd_.x), std::max(bandStart_.y, bandEnd_.y)};
    FrameRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  PaintInfoBox(dc);
  SelectObject(dc, oldFont);
  // The scroll offset is added back, which makes this the full height of all rows wherever the
  // view stands: 7 files in 3 columns give 3 times rowPitch. The height is reported when it
  // changes; otherwise a paint with content taller than the view only asks for the bar.
  const int content = bottom + scroll_;
  if (content != contentHeight_) {
    contentHeight_ = content;
    Notify(kBinContentHeightCode, content > height, content);
  } else if (content > height) {
    Notify(kBinShowBarCode, 1, 0);
  }
}

// Finds the entry whose rectangle from the last paint holds the point, or -1. Left and top edges
// count as inside, right and bottom ones don't. Entries with an empty rectangle are passed over.
int ANMediaBinList::EntryAt(int x, int y) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < thumbs_.size(); ++i) {
    const ANMediaBinThumb* t = thumbs_[i].get();
    if (t && t->right > t->left && x >= t->left && x < t->right && y >= t->top && y < t->bottom) return int(i);
  }
  return -1;
}

// With the button down, a move either stretches the selection band or starts a drag; otherwise it
// keeps the hover information up to date. The file's text is made when the pointer enters another
// entry, while moves within the same entry only shift the box.
void ANMediaBinList::OnMouseMove(int x, int y) {
  if (pressed_) {
    if (bandStart_.x || bandStart_.y) {
      bandEnd_ = {x, y};
      InvalidateWindow(this);
    } else if (!pressSelection_.empty()) {
      // The press is ended before Notify, because the panel runs the drag straight from that call.
      // A button-up that comes afterwards finds pressed_ false and does nothing.
      selection_ = pressSelection_;
      pressSelection_.clear();
      pressed_ = false;
      ReleaseCapture();
      Notify(kBinStartDragCode, 0, 0);
    }
    return;
  }
  const int entry = EntryAt(x, y);
  SetWindowCursor(LoadCursorW(nullptr, entry >= 0 ? IDC_HAND : IDC_ARROW));
  // Windows can send a move without any change of position, and showing the tip anew each time
  // would only cause more work and flicker.
  if (entry == hover_ && (entry < 0 || (x == hoverPoint_.x && y == hoverPoint_.y))) return;
  hoverPoint_ = {x, y};
  if (entry != hover_) {
    hover_ = entry;
    if (entry >= 0) {
      wchar_t duration[64];
      DurationText(files_.items[entry], duration);
      swprintf(hoverText_, 520, L"%ls\r\nType: %ls%ls%ls", FileName(files_.items[entry]),
               MediaBinTypeText(files_.items[entry]), duration[0] ? L"\r\nDuration: " : L"", duration);
    } else {
      hoverText_[0] = 0;
    }
  }
  if (entry >= 0) {
    ShowHoverInfo();
  } else {
    HideHoverInfo();
  }
}

void ANMediaBinList::OnMouseLeave() {
  hover_ = -1;
  hoverText_[0] = 0;
  HideHoverInfo();
}

// Shows hoverText_ beside the pointer, in a tooltip window made at the first use, or in the box
// that PaintInfoBox draws. The tip is a tracking one: it appears and moves only by the messages
// sent here, and its position is in screen coordinates.
void ANMediaBinList::ShowHoverInfo() {
  if (!useTooltipWindow_) {
    // The box follows the pointer: painted by the next paint.
    infoPending_ = true;
    InvalidateWindow(this);
    return;
  }
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  info.hwnd = Window();
  // The window and this id together name the tool, so HideHoverInfo has to use the same pair to
  // reach it.
  info.uId = 1;
  info.lpszText = hoverText_;
  if (!hoverTip_) {
    hoverTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                                0, 0, Window(), nullptr, nullptr, nullptr);
    if (!hoverTip_) return;
    SendMessageW(hoverTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // A width limit makes the tip break its text at the line ends.
    SendMessageW(hoverTip_, TTM_SETMAXTIPWIDTH, 0, CharsToPixelsX(80.0f));
  }
  SendMessageW(hoverTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  POINT at = {hoverPoint_.x + CharsToPixelsX(1.0f), hoverPoint_.y + LinesToPixelsY(1.0f)};
  ClientToScreen(Window(), &at);
  SendMessageW(hoverTip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(hoverTip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
}

void ANMediaBinList::HideHoverInfo() {
  if (hoverTip_) {
    TOOLINFOW info = {};
    info.cbSize = sizeof info;
    info.hwnd = Window();
    info.uId = 1;
    SendMessageW(hoverTip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
  }
  // A box that was painted disappears only with a repaint, and infoBox_ tells that the last paint
  // drew one.
  if (infoPending_ || infoBox_.right > infoBox_.left) {
    infoPending_ = false;
    InvalidateWindow(this);
  }
}

// Paints the hover text as a white box and notes its place in infoBox_, which stays empty when
// nothing is drawn. infoPending_ is left set, so the box survives later paints until HideHoverInfo
// clears it.
void ANMediaBinList::PaintInfoBox(HDC dc) {
  infoBox_ = {0, 0, 0, 0};
  if (!infoPending_ || !hoverText_[0]) return;
  // The lines, each measured.
  std::vector<std::wstring> lines;
  for (const wchar_t* p = hoverText_; *p;) {
    const wchar_t* end = wcsstr(p, L"\r\n");
    lines.emplace_back(p, end ? size_t(end - p) : wcslen(p));
    if (!end) break;
    p = end + 2;
  }
  int widest = 0, lineHeight = 0;
  for (const auto& line : lines) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, line.c_str(), int(line.size()), &size);
    widest = std::max(widest, int(size.cx));
    lineHeight = std::max(lineHeight, int(size.cy));
  }
  // 4 dialog units are one average character.
  const int margin = CharsToPixelsX(1.0f);
  const int w = widest + margin + CharsToPixelsX(1.5f);
  const int h = lineHeight * int(lines.size()) + LinesToPixelsY(0.5f);
  int left = hoverPoint_.x + CharsToPixelsX(1.5f), top = hoverPoint_.y + LinesToPixelsY(1.5f);
  // Moves the box back inside the view: 200 wide at 400 in a view of 500, it starts at 300. A box
  // larger than the view starts at 0, so that the beginning of the text stays visible.
  if (left + w > width) left = std::max(0, width - w);
  if (top + h > height) top = std::max(0, height - h);
  RECT box = {left, top, left + w, top + h};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  int y = top + (h - lineHeight * int(lines.size())) / 2;
  for (const auto& line : lines) {
    TextOutW(dc, left + (w - widest) / 2, y, line.c_str(), int(line.size()));
    y += lineHeight;
  }
  infoBox_ = box;
}

// A press beside the entries clears the selection and starts a band; one on an entry changes the
// selection and notes in pressSelection_ what a drag would take. The capture keeps moves and the
// button-up coming when the pointer leaves the view.
void ANMediaBinList::OnLButtonDown(int x, int y) {
  SetCapture(Window());
  SetFocus(Window());
  pressed_ = true;
  pendingDeselect_ = -1;
  const int i = EntryAt(x, y);
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  if (i < 0) {
    selection_.clear();
    // A band start of (0, 0) means that there is no band, so a press exactly in that corner is
    // moved to (0, 1).
    bandStart_ = {x, y == 0 && x == 0 ? 1 : y};
    bandEnd_ = bandStart_;
    InvalidateWindow(this);
    return;
  }
  if (!shift) anchor_ = i;
  if (ctrl) {
    if (IsSelected(i)) {
      // Ctrl on a selected entry takes it out only when the button is released.
      pendingDeselect_ = i;
    } else {
      selection_.push_back(i);
      pressSelection_ = selection_;
    }
  } else {
    selection_ = {i};
    if (std::find(pressSelection_.begin(), pressSelection_.end(), i) == pressSelection_.end()) pressSelection_ = {i};
  }
  // Fills the range between the anchor and the entry just added. With the anchor at 2, a shift
  // click on 5 first selects 5 and then adds 2, 3 and 4; the anchor stays at 2 for the next shift
  // click.
  if (shift && anchor_ >= 0 && !selection_.empty()) {
    const int last = selection_.back();
    for (int k = std::min(last, anchor_); k <= std::max(last, anchor_); ++k)
      if (!IsSelected(k)) selection_.push_back(k);
  }
  InvalidateWindow(this);
}

void ANMediaBinList::OnLButtonUp(int, int) {
  if (!pressed_) return;
  pressed_ = false;
  ReleaseCapture();
  if (bandStart_.x || bandStart_.y) {
    // One is added to the right and bottom because IntersectRect finds nothing in an empty
    // rectangle, which a band without width or height would be.
    RECT band = {std::min(bandStart_.x, bandEnd_.x), std::min(bandStart_.y, bandEnd_.y),
                 std::max(bandStart_.x, bandEnd_.x) + 1, std::max(bandStart_.y, bandEnd_.y) + 1};
    std::vector<int> hits;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t k = 0; k < thumbs_.size(); ++k) {
        const ANMediaBinThumb* t = thumbs_[k].get();
        RECT r = {LONG(t->left), LONG(t->top), LONG(t->right), LONG(t->bottom)}, out;
        if (t->right > t->left && IntersectRect(&out, &r, &band)) hits.push_back(int(k));
      }
    }
    for (int k : hits)
      if (!IsSelected(k)) selection_.push_back(k);
  } else if (pendingDeselect_ >= 0) {
    selection_.erase(std::remove(selection_.begin(), selection_.end(), pendingDeselect_), selection_.end());
  }
  pendingDeselect_ = -1;
  pressSelection_.clear();
  bandStart_ = bandEnd_ = {0, 0};
  Notify(kBinSelectionCode, 0, 0);
  InvalidateWindow(this);
}

void ANMediaBinList::OnRButtonUp(int x, int y) {
  const int i = EntryAt(x, y);
  if (i < 0) return;
  // The entry joins the selection instead of replacing it, so the menu's commands also apply to
  // what was selected before.
  if (!IsSelected(i)) selection_.push_back(i);
  InvalidateWindow(this);
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kAddToProjectCommand, L"Add to Project");
  AppendMenuW(menu, MF_STRING, kRemoveCommand, L"Remove from Media Bin");
  POINT at = {};
  GetCursorPos(&at);
  // TPM_RETURNCMD makes the call return the chosen command, or 0 when the menu is dismissed. The
  // menu can thus be destroyed before the command runs.
  const UINT command =
      UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, 0, Window(), nullptr));
  DestroyMenu(menu);
  if (command && panel_) panel_->OnCommand(command, 0);
}

// A positive delta moves towards the top. With content 900 high in a view of 500 the limit is 400:
// from 350, a delta of -120 would give 470 and stops at 400. The content height is the one found
// by the last paint.
void ANMediaBinList::ScrollByWheel(int delta) {
  const int limit = std::max(contentHeight_ - height, 0);
  const int offset = std::max(std::min(scroll_ - delta, limit), 0);
  if (offset == scroll_) return;
  scroll_ = offset;
  Notify(kBinScrolledCode, 0, scroll_);
  InvalidateWindow(this);
}

void ANMediaBinList::OnMouseWheel(int, int, int delta) { ScrollByWheel(delta); }

bool ANMediaBinList::OnKeyDown(uint32_t key) {
  if (key != VK_DELETE || selection_.empty() || !panel_) return false;
  // Goes through the panel rather than RemoveSelected, so that the undo step is announced and the
  // buttons are updated.
  panel_->OnCommand(kRemoveCommand, 0);
  return true;
}

// ------------------------------------------------------------- drop target

bool ANMediaBinDropTarget::AcceptsFormat(CLIPFORMAT format) { return format == GetFootageClipboardFormat(); }

// Reads the whole block as a trial and drops the result, so a malformed block is refused before
// the drop; OnDrop then reads its data again for the paths.
bool ANMediaBinDropTarget::AcceptsForeignBlock(CLIPFORMAT, const uint8_t* bytes, size_t size) {
  LStringArray paths;
  return ReadFootageDragData(bytes, size, &paths);
}

void ANMediaBinDropTarget::OnDrop(CLIPFORMAT, const LDroppedData& data, int, int) {
  LStringArray paths;
  if (!ReadFootageDragData(data.bytes, data.size, &paths)) return;
  bin_->AddFiles(paths.items, paths.count);
}

// ------------------------------------------------------------------ panel

ANMediaBin::ANMediaBin() : LScrollPanel(false) { list_.SetOwnerPanel(this); }

ANMediaBin::~ANMediaBin() = default;

void ANMediaBin::OnInitDialog() {
  const struct {
    UINT id;
    const wchar_t* text;
  } buttons[] = {{kToggleButton, L"\u2630"}, {kDeleteButton, L"\u2715"}, {kLoadButton, L"+"}};
  for (const auto& b : buttons)
    CreateChildControl(this, WC_BUTTONW, b.text, b.id, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0);
  CreateChildControl(this, kCustomWindowClass, L"", kThumbView, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0);
  list_.Attach(this, kThumbView);
  // Made without WS_VISIBLE: the panel starts with the thumbnails, and ToggleView shows this one.
  // It has no sorting style either, as its rows have to keep the order of the file list.
  listView_ = CreateChildControl(this, WC_LISTVIEWW, L"", kListView,
                                 WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, WS_EX_CLIENTEDGE);
  if (listView_) {
    ListView_SetExtendedListViewStyle(listView_, LVS_EX_FULLROWSELECT);
    const struct {
      const wchar_t* title;
      float chars;
    } columns[] = {{L"Name", 20}, {L"Type", 10}, {L"Duration", 10}};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMNW column = {};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<wchar_t*>(columns[i].title);
      column.cx = CharsToPixelsX(Window(), columns[i].chars);
      ListView_InsertColumn(listView_, i, &column);
    }
  }
  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, Window(),
                              nullptr, nullptr, nullptr);
  *TooltipSlot() = tips;
  const struct {
    UINT id;
    const wchar_t* tip;
  } tipTexts[] = {{kToggleButton, L"Switch to list view"},
                  {kDeleteButton, L"Delete selected file(s)"},
                  {kLoadButton, L"Add media file sources (Ctrl+I)"}};
  for (const auto& t : tipTexts) {
    TOOLINFOW info = {};
    info.cbSize = sizeof info;
    // With TTF_IDISHWND the id has to be the button's window handle, and TTF_SUBCLASS lets the
    // tooltip watch the button's mouse messages by itself.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = Window();
    info.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(Window(), int(t.id)));
    info.lpszText = const_cast<wchar_t*>(t.tip);
    if (tips) SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  drag_.SetOwner(this);
  drag_.SetOwnerWindow(Window());
  if (!drop_.Register(this)) LogText(L"The media bin takes no drops");
  UpdateControls();
}

void ANMediaBin::OnDestroy() {
  drop_.Unregister();
  drag_.ResetOwner();
}

void ANMediaBin::LayoutContent(int x, int y, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int f = CharsToPixelsX(window, 3.75f);
  RECT gap = {0, 0, 4, 4};
  // Turns 4 dialog units each way into pixels, so the gaps follow the dialog's font.
  MapDialogRect(window, &gap);
  int right = x + width - gap.right;
  // The buttons are placed from the right edge inwards, so the first id ends up rightmost. With an
  // edge at 300, buttons of 30 and gaps of 8, they start at 262, 224 and 186.
  for (UINT id : {kToggleButton, kDeleteButton, kLoadButton}) {
    right -= f;
    if (HWND b = GetDlgItem(window, int(id))) MoveWindow(b, right, y + gap.bottom / 2, f, f, TRUE);
    right -= gap.right;
  }
  const int top = y + f + gap.bottom;
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  if (HWND view = GetDlgItem(window, int(kThumbView)))
    MoveWindow(view, x, top, std::max(width - bar, 0), std::max(height - top, 0), TRUE);
  if (listView_) MoveWindow(listView_, x, top, width, std::max(height - top, 0), TRUE);
}

void ANMediaBin::AddProjectFiles(ANMediaItem* const* items, int count) {
  if (!list_.Window()) return;
  std::vector<const wchar_t*> paths;
  for (int i = 0; i < count; ++i)
    if (items[i] && items[i]->type != AN_TYPE_MEDIA_COMPOSITION) paths.push_back(static_cast<ANMediaFile*>(items[i])->path);
  list_.AddFiles(paths.data(), int(paths.size()), true);
  if (listMode_) FillListView();
  UpdateControls();
}

void ANMediaBin::AddFiles(const wchar_t* const* paths, int count) {
  if (!list_.Window()) return;
  list_.AddFiles(paths, count, true);
  if (listMode_) FillListView();
  UpdateControls();
}

void ANMediaBin::Clear() {
  list_.ClearAll();
  if (listMode_) FillListView();
  UpdateControls();
}

void ANMediaBin::SetFileUsed(const wchar_t* path, bool used) { list_.SetFileUsed(path, used); }
void ANMediaBin::ClearUsedMarks() { list_.ClearUsedMarks(); }

void ANMediaBin::ScrollByWheel(int delta) {
  if (!listMode_) {
    list_.ScrollByWheel(delta);
  } else if (delta && listView_) {
    SendMessageW(listView_, WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
  }
}

void ANMediaBin::ClearSelection() {
  list_.ClearSelection();
  if (listMode_ && listView_) ListView_SetItemState(listView_, -1, 0, LVIS_SELECTED);
}

// Replaces the list with the saved one. The old list goes first, so a chunk with another tag, or
// none of the expected children, leaves the bin empty, and the result is still true.
bool ANMediaBin::LoadFileList(LSdfChunk& chunk) {
  list_.ClearAll();
  if (chunk.tag == 181 && chunk.reader) {
    std::vector<std::wstring> paths;
    for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next()) {
      if (it.chunk.tag != 4) continue;
      wchar_t path[260];
      if (it.chunk.ReadString(path) && path[0]) paths.push_back(path);
    }
    // The pointers are taken only when all strings are in place: while paths grows its strings may
    // move, and a short string keeps its characters inside the object itself.
    std::vector<const wchar_t*> pointers;
    for (const auto& p : paths) pointers.push_back(p.c_str());
    // The list as saved: known kinds only, without the undo step.
    list_.AppendPaths(pointers.data(), int(pointers.size()));
  }
  if (listMode_) FillListView();
  UpdateControls();
  return true;
}

// Each view has its own selection, and only the visible one counts; ToggleView carries it over to
// the other.
bool ANMediaBin::HasSelection() const {
  if (listMode_) return listView_ && ListView_GetSelectedCount(listView_) > 0;
  return !list_.Selection().empty();
}

void ANMediaBin::RemoveSelectedFiles() {
  // Sent before anything is removed, so the parent is told of the undo step while the list is
  // still complete.
  SendMessageW(GetParent(Window()), LWM_NOTIFY_BASE + 5001, reinterpret_cast<WPARAM>(L"Remove files from media bin"),
               0);
  if (listMode_ && listView_) {
    int removed = 0;
    for (int row = ListView_GetNextItem(listView_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(listView_, row, LVNI_SELECTED))
      list_.RemoveAt(row - removed++);
    list_.RefreshThumbnails();
    FillListView();
  } else {
    list_.RemoveSelected();
  }
  UpdateControls();
}

// Builds the rows anew so that row i is file i, which removing, dragging and the selection's
// transfer rely on. Redrawing is off meanwhile to avoid flicker. The rows' selection is lost with
// the old rows, and the duration of each video file is probed again.
void ANMediaBin::FillListView() {
  if (!listView_) return;
  SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(listView_);
  const LStringArray& files = list_.Files();
  for (int i = 0; i < files.count; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<wchar_t*>(FileName(files.items[i]));
    const int row = ListView_InsertItem(listView_, &item);
    ListView_SetItemText(listView_, row, 1, const_cast<wchar_t*>(MediaBinTypeText(files.items[i])));
    wchar_t duration[64];
    DurationText(files.items[i], duration);
    ListView_SetItemText(listView_, row, 2, duration);
  }
  SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
}

// Switches the view and copies the selection into the one about to be shown. The rows have to be
// filled before they can be selected. The button's tip always names the view that the next click
// brings.
void ANMediaBin::ToggleView() {
  listMode_ = !listMode_;
  if (listMode_) {
    FillListView();
    for (int i : list_.Selection()) ListView_SetItemState(listView_, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(listView_);
  } else {
    list_.ClearSelection();
    for (int row = listView_ ? ListView_GetNextItem(listView_, -1, LVNI_SELECTED) : -1; row >= 0;
         row = ListView_GetNextItem(listView_, row, LVNI_SELECTED))
      list_.SelectionForList().push_back(row);
  }
  ShowWindow(list_.Window(), listMode_ ? SW_HIDE : SW_SHOW);
  if (listView_) ShowWindow(listView_, listMode_ ? SW_SHOW : SW_HIDE);
  if (HWND tips = *TooltipSlot()) {
    TOOLINFOW info = {};
    info.cbSize = sizeof info;
    info.hwnd = Window();
    info.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(Window(), int(kToggleButton)));
    info.lpszText = const_cast<wchar_t*>(listMode_ ? L"Switch to thumbnail view" : L"Switch to list view");
    SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  }
  UpdateControls();
}

void ANMediaBin::UpdateControls() {
  const bool files = list_.Files().count > 0;
  if (HWND remove = GetDlgItem(Window(), int(kDeleteButton))) EnableWindow(remove, files && HasSelection());
}

void ANMediaBin::DragSelection() {
  std::vector<const wchar_t*> paths;
  const LStringArray& files = list_.Files();
  if (listMode_ && listView_) {
    for (int row = ListView_GetNextItem(listView_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(listView_, row, LVNI_SELECTED))
      if (row < files.count) paths.push_back(files.items[row]);
  } else {
    for (int i : list_.Selection())
      if (i >= 0 && i < files.count) paths.push_back(files.items[i]);
  }
  std::vector<uint8_t> data;
  // Fails for an empty selection or when one path doesn't fit its slot, in which case nothing is
  // dragged at all. Past this line paths[0] therefore exists.
  if (!MakeFootageDragData(paths.data(), paths.size(), &data)) return;
  LImage image;
  if (!MakeMediaFileThumbnail(paths[0], &image)) {
    // The drag needs a picture: a plain grey one for a file that gives none.
    image.Allocate(L_PIXEL_FORMAT_BGR24, kThumbnailWidth, kThumbnailHeight);
    if (uint8_t* bits = image.GetBits())
      for (int y = 0; y < image.height; ++y) memset(bits + intptr_t(y) * image.stride0, 128, size_t(image.width) * 3);
  }
  wchar_t line[80];
  swprintf(line, 80, L"Media bin: dragging %d file(s), %d bytes", int(paths.size()), int(data.size()));
  LogText(line);
  drag_.DoDrag(GetFootageClipboardFormat(), data.data(), data.size(), &image);
}

void ANMediaBin::OnViewNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  switch (code) {
    case 5001:
    case 5036:
    case 5043: SendMessageW(GetParent(Window()), LWM_NOTIFY_BASE + code, wParam, lParam); return;
    case kBinSetViewCode:
      // The code asks for a particular view, so the toggle runs only when the other one is
      // showing.
      if ((wParam != 0) != listMode_) ToggleView();
      return;
    case kBinStartDragCode: DragSelection(); return;
    case kBinRemoveListSelectionCode: RemoveSelectedFiles(); return;
    case kBinSelectionCode: UpdateControls(); return;
    default: return;
  }
}

void ANMediaBin::OnCommand(UINT id, UINT) {
  const LStringArray& files = list_.Files();
  switch (id) {
    case kToggleButton: ToggleView(); return;
    case kDeleteButton:
    case kRemoveCommand:
      if (HasSelection()) RemoveSelectedFiles();
      return;
    case kLoadButton: SendMessageW(GetParent(Window()), LWM_NOTIFY_BASE + 5043, 0, 0); return;
    case kDragListCommand: DragSelection(); return;
    case kAddToProjectCommand: {
      int first = -1;
      if (listMode_ && listView_)
        first = ListView_GetNextItem(listView_, -1, LVNI_SELECTED);
      else if (!list_.Selection().empty())
        first = list_.Selection().front();
      if (first >= 0 && first < files.count)
        SendMessageW(GetParent(Window()), LWM_NOTIFY_BASE + 5036, reinterpret_cast<WPARAM>(files.items[first]), 0);
      return;
    }
  }
}

INT_PTR ANMediaBin::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == kListView) {
        if (header->code == LVN_BEGINDRAG) OnCommand(kDragListCommand, 0);
        // Selecting rows changes nothing in list_, so this notification is what keeps the delete
        // button in step while the list view is shown.
        if (header->code == LVN_ITEMCHANGED) UpdateControls();
        if (header->code == NM_RCLICK && ListView_GetSelectedCount(listView_) > 0) {
          HMENU menu = CreatePopupMenu();
          AppendMenuW(menu, MF_STRING, kAddToProjectCommand, L"Add to Project");
          AppendMenuW(menu, MF_STRING, kRemoveCommand, L"Remove from Media Bin");
          POINT at = {};
          GetCursorPos(&at);
          const UINT command = UINT(
              TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, 0, Window(), nullptr));
          DestroyMenu(menu);
          if (command) OnCommand(command, 0);
        }
      }
      break;
    }
    // This is one of the messages whose result a dialog procedure returns directly, here the brush
    // for the dialog's background.
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(GetStockObject(DKGRAY_BRUSH));
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}
