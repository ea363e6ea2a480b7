// "Qorvel Sound Library": the stock sounds of the content server's
// "stock/audio" folder. A tree of folders, each listed by its "index.csv"
// (fetched on demand and kept in the cache folder), a list of the sounds of
// the chosen folder, a preview and the download of a sound into the cache,
// from where it is handed to the caller (the main window adds it to the
// project). Sounds travel scrambled (".ns") and become ".wav" files in the
// cache; previews travel as "preview_NAME.ns" and become ".mp3" files.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gen/LString.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

class LCancelCheck;
class LSoundPlayerBase;

// The cache folder: "CacheLocation" of the current user's
// "Software\Microsoft\StockData"; the default
// "<roaming application data>\Qorvel Software\Stock\Audio". A stored value
// that is no absolute local path (drive letter and separator) is not used.
std::wstring StockDefaultCacheFolder();
std::wstring StockCacheFolder();
bool IsUsableCacheFolder(const std::wstring& folder);

class StockDialog : public LPopupDialog {
 public:
  enum : UINT {
    kTree = 105,
    kList = 106,
    kPlay = 108,
    kStop = 111,
    kDownload = 114,
    kGroup = 115,
    kTime = 116,
    kStatus = 117,
    kMeter = 118,
    kLoadRoot = 101,
    kFolderSelected = 107,
    kListChanged = 119,
    kListMenu = 120,
    kMenuDownload = 121,
    kTreeMenu = 123,
    kMenuRefresh = 124,
  };

  // The player may be null (no preview is heard then).
  explicit StockDialog(LSoundPlayerBase* player);
  ~StockDialog() override;

  void SetCollecting(bool collecting) { collecting_ = collecting; }
  // The sounds delivered in collecting mode: quoted paths with commas.
  const LString& Collected() const { return collected_; }
  // The last sound delivered outside collecting mode.
  const wchar_t* Result() const { return result_; }
  int DeliveredCount() const { return delivered_; }

  void OnInitDialog() override;
  void OnShown() override;
  void OnDestroy() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;

  // A folder's load: its index made sure of (fetched when missing or on
  // refresh), read, its sub-folders put under the item and its sounds into
  // the list; select is a folder path to find (loaded on the way down).
  // 0 done, 1 cancelled, 2 failed.
  struct LoadRequest {
    HTREEITEM item = nullptr;
    std::wstring folder;
    std::wstring select;
    HTREEITEM found = nullptr;
    bool refresh = false;
    // List the folder's sounds only (its sub-folders are in the tree).
    bool listOnly = false;
  };
  int LoadFolder(LoadRequest& request, LCancelCheck& cancel);

 private:
  struct Row {
    HTREEITEM item;
    std::wstring folder;
    std::wstring name;
  };

  void LoadRoot();
  void OnFolderSelected(bool refresh);
  int RunLoadingTask(LoadRequest& request);
  std::wstring FolderOf(HTREEITEM item) const;
  void UpdateButtons();
  void DownloadSelected();
  void PlaySelected();
  void ShowListMenu();
  void ShowTreeMenu();
  void AddRow(const std::vector<std::wstring>& fields, const std::wstring& folder, HTREEITEM item,
              const std::wstring& downloaded);
  void LogRowPlace();
  int FirstSelected() const;
  int SelectedCount() const;
  void Deliver(const std::wstring& wav);
  void ReportFolderProblem();

  LSoundPlayerBase* player_;
  HWND tree_ = nullptr;
  HWND list_ = nullptr;
  HTREEITEM root_ = nullptr;
  std::vector<Row> rows_;
  bool busy_ = false;
  bool collecting_ = false;
  // The row to select once the folder shown first is listed.
  int pendingIndex_ = -1;
  // What went wrong in the last load, told once it has ended: 0 nothing,
  // 1 a folder's index could not be fetched, 2 an index was damaged.
  int problem_ = 0;
  wchar_t result_[260] = {};
  int delivered_ = 0;
  LString collected_;
};
