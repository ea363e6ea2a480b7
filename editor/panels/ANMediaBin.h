// The media bin: the panel of the main window's "Media" tab, a list of the
// media files the user gathered for the project, shown as a grid of
// thumbnails or as a report list (Name, Type, Duration). Files come in by
// Load Media, by being added to the project, by drops of the footage format
// and from the project file; they go out by "Add to Project" and by drags
// onto the canvas or the objects tree. The bin holds paths only.
//
// Thumbnails are made by a worker thread from the files themselves (the
// image readers, the video decoders, the audio readers); a file that gives
// none shows the missing-file state, and the window never waits for them.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gen/LStringArray.h"
#include "image/LImage.h"
#include "panels/ANMediaThumbnails.h"
#include "ui/dialogs/LScrollPanel.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LOleDragDrop.h"

class ANMediaBin;
class ANMediaItem;
struct LSdfChunk;

// The extension lists; an extension matches a list when it occurs in the
// list's text, ignoring case (a plain substring test).
extern const wchar_t kMediaBinAudioList[];
extern const wchar_t kMediaBinVideoList[];
extern const wchar_t kMediaBinPictureList[];
// The extension (from the last dot of the file name) occurs in the list;
// a name without a dot matches nothing.
bool MediaBinFileMatches(const wchar_t* path, const wchar_t* list);
// "Audio", "Photo" or "Video" (type text of the hover information and list).
const wchar_t* MediaBinTypeText(const wchar_t* path);
// Accepted when any list matches.
bool MediaBinAccepts(const wchar_t* path);
// Whether the media-bin variant is on (the bin and its tab exist): on unless
// its feature switch chooses the variant without it.
bool UseMediaBinVariant();

// Codes of the thumbnail view to its panel.
enum : UINT {
  kBinSetViewCode = 5037,
  kBinStartDragCode = 5038,
  kBinRemoveListSelectionCode = 5039,
  kBinContentHeightCode = 5045,
  kBinScrolledCode = 5046,
  kBinShowBarCode = 5047,
  kBinSelectionCode = 5048,
};

struct ANMediaBinThumb {
  float left = 0, top = 0, right = 0, bottom = 0;
  LImage image;
  ANScaledPicture scaled;  // the image at the size the view draws it
  bool ready = false;    // the worker has been through the entry
  bool missing = false;  // the file gave no thumbnail
  bool logged = false;
};

// The removal rule: selection and used marks lose the index, higher indices
// move down by one (exposed for the tests).
void RemoveIndexFrom(std::vector<int>* indices, int index);

class ANMediaBinList : public LBufferedCustomWindowGdi {
 public:
  ANMediaBinList();
  ~ANMediaBinList() override;

  void SetOwnerPanel(ANMediaBin* panel) { panel_ = panel; }
  void DrawBuffered(LGdiDrawContext* context) override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  bool OnKeyDown(uint32_t key) override;

  // Appends the paths not yet present whose kind is known (one error box
  // for each other), announcing the undo step first; rebuilds thumbnails.
  void AddFiles(const wchar_t* const* paths, int count, bool announce);
  // The paths not yet present, as they are (the project file's list).
  void AppendPaths(const wchar_t* const* paths, int count);
  void RemoveSelected();
  void RemoveAt(int index);
  void ClearSelection();
  void RefreshThumbnails();
  bool IsSelected(int index) const;
  void ClearAll();
  bool SetFileUsed(const wchar_t* path, bool used);
  void ClearUsedMarks();
  void ScrollByWheel(int delta);

  const LStringArray& Files() const { return files_; }
  const std::vector<int>& Selection() const { return selection_; }
  std::vector<int>& SelectionForList() { return selection_; }
  const std::vector<int>& UsedMarks() const { return used_; }
  // The thumbnail of the entry (valid once the worker made it).
  const ANMediaBinThumb* Thumb(int index) const;
  // The number of entries the worker has finished (for the checks).
  int ReadyCount() const;
  bool ThumbReady(int index) const;
  // The number of entries the last paint drew (those in the window).
  int DrawnCount() const { return drawn_; }
  int EntryAt(int x, int y) const;
  // The hover information of the entry under the pointer (empty when none),
  // its tooltip window (null in the painted variant or while hidden) and the
  // box the last paint drew it in (empty when none).
  const wchar_t* HoverText() const { return hoverText_; }
  HWND HoverTip() const { return hoverTip_ && IsWindowVisible(hoverTip_) ? hoverTip_ : nullptr; }
  RECT InfoBox() const { return infoBox_; }
  // Geometry of the grid: column count for the client width.
  int ColumnCount() const;

 private:
  void StartWorker();
  void StopWorker();
  void WorkerLoop();
  // The next entry for the worker (the mutex held): pending_.size() when
  // every one is taken.
  size_t NextPendingLocked();
  void Notify(UINT code, WPARAM wParam, LPARAM lParam);

  ANMediaBin* panel_ = nullptr;
  std::vector<int> selection_;
  std::vector<int> used_;
  std::vector<int> pressSelection_;
  int pendingDeselect_ = -1;
  LStringArray files_;
  std::vector<std::unique_ptr<ANMediaBinThumb>> thumbs_;
  int scroll_ = 0;
  int contentHeight_ = 0;
  int drawn_ = 0;
  int anchor_ = -1;
  POINT bandStart_ = {0, 0};
  POINT bandEnd_ = {0, 0};
  bool pressed_ = false;
  // Painting keeps its font and each entry's shortened caption.
  struct KeptCaption {
    std::wstring path;
    int width = -1;
    std::wstring text;
  };
  HFONT captionFont_ = nullptr;
  int captionFontHeight_ = 0;
  std::vector<KeptCaption> captions_;
  // Hover information: the entry under the pointer and its text, shown in
  // a tooltip window from Windows 8 on, else painted as a box by the view.
  void ShowHoverInfo();
  void HideHoverInfo();
  void PaintInfoBox(HDC dc);
  wchar_t hoverText_[520] = {};
  int hover_ = -1;
  bool useTooltipWindow_ = false;
  HWND hoverTip_ = nullptr;
  POINT hoverPoint_ = {0, 0};
  bool infoPending_ = false;
  RECT infoBox_ = {0, 0, 0, 0};

  // The worker: a generation counter makes stale results go unused.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  bool stop_ = false;
  uint64_t generation_ = 0;
  std::vector<std::wstring> pending_;  // the paths of the current generation
  std::vector<char> taken_;            // the worker has begun the entry
  size_t next_ = 0;
  // The entries the last paint drew: the worker makes theirs first.
  size_t viewFirst_ = 0, viewEnd_ = 0;
};

class ANMediaBinDropTarget : public LDropTarget {
 public:
  explicit ANMediaBinDropTarget(ANMediaBin* bin) : bin_(bin) {}
  bool AcceptsFormat(CLIPFORMAT format) override;
  bool AcceptsForeignBlock(CLIPFORMAT format, const uint8_t* bytes, size_t size) override;
  void OnDrop(CLIPFORMAT format, const LDroppedData& data, int x, int y) override;

 private:
  ANMediaBin* bin_;
};

class ANMediaBin : public LScrollPanel {
 public:
  ANMediaBin();
  ~ANMediaBin() override;

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;

  // Entry points of the main window.
  void AddProjectFiles(ANMediaItem* const* items, int count);
  void AddFiles(const wchar_t* const* paths, int count);
  void Clear();
  void SetFileUsed(const wchar_t* path, bool used);
  void ClearUsedMarks();
  void ScrollByWheel(int delta);
  void ClearSelection();
  // Reads chunk 181 (path children of tag 4); true.
  bool LoadFileList(LSdfChunk& chunk);
  bool HasSelection() const;
  // Removes the selected files (the Delete key and command 101).
  void RemoveSelectedFiles();

  // The view's codes.
  void OnViewNotify(UINT code, WPARAM wParam, LPARAM lParam);
  void ToggleView();
  void FillListView();
  void UpdateControls() override;
  // Drags the selected files with the footage format.
  void DragSelection();
  bool ListMode() const { return listMode_; }
  ANMediaBinList& List() { return list_; }

 private:
  ANMediaBinList list_;
  ANMediaBinDropTarget drop_{this};
  LDragSource drag_;
  bool listMode_ = false;
  HWND listView_ = nullptr;
};
