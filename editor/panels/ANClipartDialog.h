// "Qorvel Clipart Library": PNG images of the content server's
// "components/clipart" folder, browsed through the same folder indexes as
// the stock sounds (an image row has two fields, Name and Size (Bytes)),
// previewed by a worker thread and downloaded into
// "<roaming application data>\Qorvel Software\Clipart\Clipart"; the caller
// adds the downloaded file to the project.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "gen/LNotifyWindow.h"
#include "gen/LThread.h"
#include "image/LImage.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LOwnLoopDialog.h"

class LCancelCheck;

// The clip-art cache folder (empty when there is no application-data
// folder); tests put their own.
std::wstring ClipartCacheFolder();
void SetClipartCacheFolderForTests(const wchar_t* folder);

// The preview square: the image fitted over a checkerboard, white with
// "Loading..." while its file is fetched, white when there is none. The
// file is fetched by a worker thread; a request made while one is fetched
// is fetched after it, and only the last one is shown.
class ANClipartPreview : public LCustomWindowGdi, private LNotifyWindow {
 public:
  ANClipartPreview();
  ~ANClipartPreview() override;

  // No image (white).
  void ShowNothing();
  // The image of the local file; when it does not load, the worker fetches
  // it from the URL first ("Loading..." meanwhile).
  void Show(const std::wstring& url, const std::wstring& path);
  // Stops the worker (the dialog's destruction).
  void StopWorker();
  bool IsLoading() const { return loading_; }
  bool HasImage() const { return image_.IsValid(); }

  void Draw(LGdiDrawContext* context) override;

 private:
  class Worker : public LThread {
   public:
    explicit Worker(ANClipartPreview* owner) : LThread(L"clpv"), owner_(owner) {}
    ~Worker() { Stop(); }
    void Run() override;
    void Stop();

   private:
    ANClipartPreview* owner_;
  };

  void OnNotify(uint32_t code, const void* data, uint32_t size) override;
  bool LoadFile();

  LImage image_;
  std::wstring path_;
  bool loading_ = false;
  bool noImage_ = true;
  CRITICAL_SECTION lock_;
  std::wstring pendingUrl_, pendingPath_;
  bool pending_ = false;
  Worker worker_;
};

class ClipartDialog : public LPopupDialog {
 public:
  enum : UINT {
    kTree = 100,
    kList = 101,
    kDownload = 102,
    kCancel = 103,
    kGroup = 104,
    kPreview = 105,
    kStatus = 106,
    kFolderSelected = 200,
    kListChanged = 201,
  };

  ClipartDialog();
  ~ClipartDialog() override;

  // Runs the dialog over the parent; true when result260 holds the path of
  // a downloaded image.
  bool Run(wchar_t* result260, HWND parent);

  void OnInitDialog() override;
  void OnShown() override;
  void OnDestroy() override;
  bool OnCancel() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;

  // A folder's index fetched when missing and read: its sub-folders under
  // the item (unless listOnly) and its images into the list. 0 done,
  // 1 cancelled, 2 failed.
  int LoadFolder(HTREEITEM item, const std::wstring& folder, bool listOnly, LCancelCheck& cancel);
  const ANClipartPreview& Preview() const { return preview_; }

 private:
  struct Row {
    std::wstring folder;
    std::wstring name;
  };
  class TransferCheck;

  void LoadRoot();
  void OnFolderSelected();
  void OnListChanged();
  void DownloadImage();
  void UpdateButtons();
  void LogRowPlace();
  std::wstring FolderOf(HTREEITEM item) const;
  int SelectedRow() const;

  ANClipartPreview preview_;
  HWND tree_ = nullptr;
  HWND list_ = nullptr;
  HTREEITEM root_ = nullptr;
  std::vector<Row> rows_;
  wchar_t* result_ = nullptr;
  bool busy_ = false;
  // Set while a download runs: Cancel stops it instead of closing.
  bool transferring_ = false;
  bool cancelTransfer_ = false;
  // What the last folder load met: 1 no connection, 2 a damaged index.
  int problem_ = 0;
};
